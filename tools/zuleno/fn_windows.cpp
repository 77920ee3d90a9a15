// fn_windows.cpp: the host's functions of the window services: pictures, the error dialog,
// window messages, the computer's name, mail and debug output.
//
// Window handles are numbers (0: the window with the focus, or the runtime's own picture
// window when none has it). A STRING given to ZUSENDMESSAGE is passed as its address, so
// that the library's old-space copy is what the window sees.
#include "host.h"

#include <zuleno/callconv.h>

namespace {

using namespace zuhost;

// A 32-bit word: a number (a FLOAT from -2^31 to below 2^32, so that button codes with
// bit 31 can be written as numbers), or 0 for NIL (an omitted argument).
bool number_or_0(const args &A, uint32_t i, const char *fn, uint32_t *out) {
  const USUAL u = arg(A, i);
  if (u.type == ZU_T_NIL) {
    *out = 0;
    return true;
  }
  if (u.type == ZU_T_FLOAT && u.value) {
    double d;
    memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
    if (d >= -2147483648.0 && d < 4294967296.0) {
      *out = static_cast<uint32_t>(static_cast<int64_t>(d));
      return true;
    }
  }
  int32_t n;
  if (!need_number(A, i, fn, &n)) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

// A STRING's characters, or the empty text for NIL.
bool text_or_empty(const args &A, uint32_t i, const char *fn, const char **out) {
  if (arg(A, i).type == ZU_T_NIL) {
    *out = "";
    return true;
  }
  uint32_t s;
  if (!need(A, i, ZU_T_STRING, fn, &s)) return false;
  *out = reinterpret_cast<const char *>(s);
  return true;
}

// A message parameter: a number as it is, a STRING as its address.
bool parameter(const args &A, uint32_t i, const char *fn, uint32_t *out) {
  if (arg(A, i).type == ZU_T_STRING) {
    *out = arg(A, i).value;
    return true;
  }
  return number_or_0(A, i, fn, out);
}

template <uint32_t(ZU_STDCALL *show)(uint32_t, const char *, const char *)>
ZU_RESULT picture(uint32_t count, va_list ap, const char *name) {
  args A{};
  A.n = ZU_COUNT_ARGS(count);
  for (uint32_t i = 0; i < A.n && i < 4; ++i) A.a[i] = va_arg(ap, USUAL);
  uint32_t w;
  const char *file, *title;
  if (!number_or_0(A, 0, name, &w) || !need_name(A, 1, name, &file) ||
      !text_or_empty(A, 2, name, &title))
    return nil();
  return logic_result(show(w, file ? file : "", title));
}

extern "C" ZU_RESULT ZU_CDECL h_showbitmap(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  ZU_RESULT r = picture<ShowBitmap>(count, ap, "SHOWBITMAP");
  va_end(ap);
  return r;
}
extern "C" ZU_RESULT ZU_CDECL h_stretchbitmap(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  ZU_RESULT r = picture<StretchBitmap>(count, ap, "STRETCHBITMAP");
  va_end(ap);
  return r;
}

// ERRORMESSAGEBOX(text, title, button1, button2, button3): five arguments.
extern "C" ZU_RESULT ZU_CDECL h_errormessagebox(uint32_t count, ...) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  USUAL a[5] = {};
  va_list ap;
  va_start(ap, count);
  for (uint32_t i = 0; i < n && i < 5; ++i) a[i] = va_arg(ap, USUAL);
  va_end(ap);
  args first{n < 4 ? n : 4, {a[0], a[1], a[2], a[3]}};
  args last{n > 4 ? 1u : 0u, {a[4]}};
  const char *text, *title;
  uint32_t b1, b2, b3;
  const char *fn = "ERRORMESSAGEBOX";
  if (!text_or_empty(first, 0, fn, &text) || !text_or_empty(first, 1, fn, &title) ||
      !number_or_0(first, 2, fn, &b1) || !number_or_0(first, 3, fn, &b2) ||
      !number_or_0(last, 0, fn, &b3))
    return nil();
  return long_result(ErrorMessageBox(text, title, b1, b2, b3));
}

extern "C" ZU_RESULT ZU_CDECL h_zusendmessage(uint32_t count, ...) {
  ZU_ARGS("ZUSENDMESSAGE");
  uint32_t w, msg, p1, p2;
  if (!number_or_0(A, 0, fn_name, &w) || !number_or_0(A, 1, fn_name, &msg) ||
      !parameter(A, 2, fn_name, &p1) || !parameter(A, 3, fn_name, &p2))
    return nil();
  return long_result(ZUSendMessage(w, msg, p1, p2));
}

extern "C" ZU_RESULT ZU_CDECL h_netname(uint32_t, ...) { return str_result(NetName()); }

extern "C" ZU_RESULT ZU_CDECL h_debout32(uint32_t count, ...) {
  ZU_ARGS("DEBOUT32");
  const char *text;
  if (!text_or_empty(A, 0, fn_name, &text)) return nil();
  DebOut32(text);
  return nil();
}

extern "C" ZU_RESULT ZU_CDECL h_initmapifunctions(uint32_t count, ...) {
  ZU_ARGS("INITMAPIFUNCTIONS");
  uint32_t w;
  if (!number_or_0(A, 0, fn_name, &w)) return nil();
  return long_result(InitMAPIFunctions(w));
}
extern "C" ZU_RESULT ZU_CDECL h_dosendmail(uint32_t count, ...) {
  ZU_ARGS("DOSENDMAIL");
  uint32_t w;
  const char *paths;
  if (!number_or_0(A, 0, fn_name, &w) || !text_or_empty(A, 1, fn_name, &paths)) return nil();
  return long_result(DoSendMail(w, paths, 0));
}
extern "C" ZU_RESULT ZU_CDECL h_freemapilib(uint32_t, ...) { return long_result(FreeMAPILib()); }

const function windows_functions[] = {
    {"SHOWBITMAP", h_showbitmap, "ShowBitmap([nWindow], cFile, [cTitle])",
     "Shows a bitmap file in a window sized to it"},
    {"STRETCHBITMAP", h_stretchbitmap, "StretchBitmap([nWindow], cFile, [cTitle])",
     "Shows a bitmap file stretched over a window"},
    {"ERRORMESSAGEBOX", h_errormessagebox, "ErrorMessageBox(cText, [cTitle], [nButton1], [nButton2], [nButton3])",
     "Shows the error dialog; the number of the button pressed"},
    {"ZUSENDMESSAGE", h_zusendmessage, "ZUSendMessage(nWindow, nMessage, [xParam1], [xParam2])",
     "Sends a window message, strings passed as fixed copies"},
    {"NETNAME", h_netname, "NetName()",
     "The name of this computer"},
    {"DEBOUT32", h_debout32, "DebOut32(cText)",
     "Writes a line to the system log and the debug monitor"},
    {"INITMAPIFUNCTIONS", h_initmapifunctions, "InitMAPIFunctions([nWindow])",
     "Loads the mail library; whether a mail client is there"},
    {"DOSENDMAIL", h_dosendmail, "DoSendMail([nWindow], cFiles)",
     "Hands files (separated by \";\") to the mail client"},
    {"FREEMAPILIB", h_freemapilib, "FreeMAPILib()",
     "Unloads the mail library"},
};
ZU_HOST_FUNCTIONS(windows_functions);

}  // namespace
