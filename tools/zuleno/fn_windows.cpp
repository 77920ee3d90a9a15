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
struct number_or_0 : kind_value<uint32_t> {
  static bool take(const call &c, uint32_t i, number_or_0 *out) {
    const USUAL u = c[i];
    if (u.type == ZU_T_NIL) return true;
    double d;
    if (float_value(u, &d) && d >= -2147483648.0 && d < 4294967296.0) {
      out->v = static_cast<uint32_t>(static_cast<int64_t>(d));
      return true;
    }
    word w;
    if (!word::take(c, i, &w)) return false;
    out->v = w;
    return true;
  }
};

// A message parameter: a STRING as its address, else a number as it is.
using parameter = word_or<ZU_T_STRING, number_or_0>;

template <uint32_t(ZU_STDCALL *show)(uint32_t, const char *, const char *)>
ZU_RESULT picture(number_or_0 w, name_arg file, text_or_empty title) {
  return logic_result(show(w, file ? file : "", title));
}

ZU_RESULT h_errormessagebox(text_or_empty text, text_or_empty title, number_or_0 b1, number_or_0 b2, number_or_0 b3) {
  return long_result(ErrorMessageBox(text, title, b1, b2, b3));
}
ZU_RESULT h_zusendmessage(number_or_0 w, number_or_0 msg, parameter p1, parameter p2) {
  return long_result(ZUSendMessage(w, msg, p1, p2));
}
ZU_RESULT h_debout32(text_or_empty text) {
  DebOut32(text);
  return nil();
}

const function windows_functions[] = {
    def<"SHOWBITMAP", picture<ShowBitmap>>("ShowBitmap([nWindow], cFile, [cTitle])", "Shows a bitmap file in a window sized to it"),
    def<"STRETCHBITMAP", picture<StretchBitmap>>("StretchBitmap([nWindow], cFile, [cTitle])", "Shows a bitmap file stretched over a window"),
    def<"ERRORMESSAGEBOX", h_errormessagebox>("ErrorMessageBox(cText, [cTitle], [nButton1], [nButton2], [nButton3])", "Shows the error dialog; the number of the button pressed"),
    def<"ZUSENDMESSAGE", h_zusendmessage>("ZUSendMessage(nWindow, nMessage, [xParam1], [xParam2])", "Sends a window message, strings passed as fixed copies"),
    def<"NETNAME", [] { return str_result(NetName()); }>("NetName()", "The name of this computer"),
    def<"DEBOUT32", h_debout32>("DebOut32(cText)", "Writes a line to the system log and the debug monitor"),
    def<"INITMAPIFUNCTIONS", [](number_or_0 w) { return long_result(InitMAPIFunctions(w)); }>("InitMAPIFunctions([nWindow])", "Loads the mail library; whether a mail client is there"),
    def<"DOSENDMAIL", [](number_or_0 w, text_or_empty paths) { return long_result(DoSendMail(w, paths, 0)); }>("DoSendMail([nWindow], cFiles)", "Hands files (separated by \";\") to the mail client"),
    def<"FREEMAPILIB", [] { return long_result(FreeMAPILib()); }>("FreeMAPILib()", "Unloads the mail library"),
};
ZU_HOST_FUNCTIONS(windows_functions);

}  // namespace
