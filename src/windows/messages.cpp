// Window messages with dynamic values as parameters, the computer's name, mail through the
// mail library MAPI32.DLL, and debug output to the system log and the debug monitor.
//
// Invariants:
//  1. Every old-space copy ZUSendMessage makes is freed before it returns, also when the
//     receiver leaves through BREAK (the copies are held by a guard).
//  2. Texts of the program go into messages only as data: the path list and the error code
//     fill the placeholders of the nation text; nothing of theirs is read as a format.
//  3. The mail library is loaded at most once at a time; FreeMAPILib forgets it.
#include "platform/modules.h"
#include "platform/platform.h"
#include "platform/sysmsg.h"
#include "platform/window.h"
#include "windows/windows.h"

#include "core/subsystems.h"
#include "memory/dynmem.h"

#include <zuleno/nation.h>
#include <zuleno/oldspace.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zu::windows {

namespace win = zu::platform::win;

namespace {

// An old-space copy of a parameter that is a dynamic FLOAT, STRING, ARRAY or OBJECT.
struct copied {
  uint32_t value = 0, type = 0;
  ~copied() {
    if (type) OldSpaceFree(USUAL{value, type});
  }
};

uint32_t stable(uint32_t p, copied *c) {
  if (!zu::gc::started() || (p & 3) != 0 || !zu::gc::in_active(p)) return p;
  uint32_t type;
  switch (zu::gc::header(p)->kind & 0x7F) {
    case ZU_K_STRING: type = ZU_T_STRING; break;
    case ZU_K_OBJECT: type = ZU_T_OBJECT; break;
    case ZU_K_ARRAY: type = ZU_T_ARRAY; break;
    case ZU_K_FLOAT: type = ZU_T_FLOAT; break;
    default: return p;
  }
  const uint32_t copy = static_cast<uint32_t>(DynToOldSpace(USUAL{p, type}));
  if (!copy) return p;  // static memory refused: the receiver sees the dynamic value
  c->value = copy;
  c->type = type;
  return copy;
}

// --- mail ------------------------------------------------------------------------------

using send_documents_fn = uint32_t(__attribute__((stdcall)) *)(uint32_t ui, const char *delim,
                                                               const char *paths,
                                                               const char *names,
                                                               uint32_t reserved);
using client_ready_fn = uint32_t(__attribute__((stdcall)) *)(void);

void *mail_lib = nullptr;
send_documents_fn send_documents = nullptr;

void box(uint32_t message) {
  zu::platform::message_box("", zu::nation::message_text(message), 0);
}

// The library and its send function; one message box when either is missing. Our library
// also says whether a mail client is there to hand the documents to; without one the
// library counts as missing.
bool load_mail() {
  if (mail_lib && send_documents) return true;
  mail_lib = zu::platform::library_load("MAPI32.DLL");
  if (mail_lib) {
    auto ready = reinterpret_cast<client_ready_fn>(
        zu::platform::library_symbol(mail_lib, "MAPIClientReady"));
    if (ready && !ready()) {
      zu::platform::library_free(mail_lib);
      mail_lib = nullptr;
    }
  }
  if (!mail_lib) {
    box(ZU_NMSG_MAIL_NOLIB);
    return false;
  }
  send_documents = reinterpret_cast<send_documents_fn>(
      zu::platform::library_symbol(mail_lib, "MAPISendDocuments"));
  if (!send_documents) {
    box(ZU_NMSG_MAIL_NOFUNC);
    zu::platform::library_free(mail_lib);
    mail_lib = nullptr;
    return false;
  }
  return true;
}

uint32_t free_mail() {
  if (!mail_lib) return 0;
  const bool freed = zu::platform::library_free(mail_lib);
  mail_lib = nullptr;
  send_documents = nullptr;
  return freed ? 1 : 0;
}

}  // namespace

// The text with its placeholders filled: the first string conversion takes text, the
// first number conversion takes number ("%%" is a percent sign). Any other conversion, and
// a second one of a kind, stays as it is written; the arguments are never read as format.
std::string fill_message(const char *form, const char *text, uint32_t number) {
  std::string out;
  bool text_used = false, number_used = false;
  for (const char *p = form ? form : ""; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      ++p;
      continue;
    }
    const char *q = p + 1;
    while (*q && strchr("-+ #0123456789.", *q)) ++q;
    while (*q == 'l' || *q == 'h') ++q;
    if (*q == 's' && !text_used) {
      out += text ? text : "";
      text_used = true;
      p = q;
    } else if (*q && strchr("udix", *q) && !number_used) {
      char b[16];
      if (*q == 'x') snprintf(b, sizeof b, "%x", number);
      else if (*q == 'u') snprintf(b, sizeof b, "%u", number);
      else snprintf(b, sizeof b, "%d", static_cast<int32_t>(number));
      out += b;
      number_used = true;
      p = q;
    } else {
      out += '%';
    }
  }
  return out;
}

std::string title_list(const char *paths) {
  char list[kMaxPathList + 1];
  copy_bounded(list, sizeof list, paths);
  std::string titles;
  for (char *part = list; part && *part;) {
    char *end = strpbrk(part, ";\n");
    if (end) *end = 0;
    while (*part == ' ') ++part;
    if (*part) {
      std::string t = std::string(zu::platform::file_title(part)).substr(0, 256) + ";";
      if (titles.size() + t.size() <= kMaxTitleList) titles += t;
    }
    part = end ? end + 1 : nullptr;
  }
  return titles;
}

uint32_t own_window() {
  static win::hwnd mine = 0;
  if (!win::is_window(mine)) {
    mine = win::create_window("", 64, 64, 320 + 2 * win::kFrameSide,
                              240 + win::kFrameTop + win::kFrameBottom, 0, nullptr);
    if (mine) win::set_focus(mine);
  }
  return mine;
}

}  // namespace zu::windows

using namespace zu::windows;

ZU_API uint32_t ZU_STDCALL ZUSendMessage(uint32_t hwnd, uint32_t msg, uint32_t p1, uint32_t p2) {
  copied c1, c2;
  const uint32_t a = stable(p1, &c1);
  const uint32_t b = stable(p2, &c2);
  return win::send(hwnd, msg, a, b);
}

ZU_API uint32_t ZU_STDCALL NetName(void) {
  char name[kComputerName];
  if (!zu::platform::host_name(name, sizeof name)) name[0] = 0;
  return zu::gc::alloc_string_copy(name, static_cast<uint32_t>(strlen(name)));
}

ZU_API uint32_t ZU_STDCALL InitMAPIFunctions(uint32_t owner) { return load_mail() ? 1 : 0; }

ZU_API uint32_t ZU_STDCALL FreeMAPILib(void) { return free_mail(); }

ZU_API uint32_t ZU_STDCALL DoSendMail(uint32_t owner, const char *paths, uint32_t unused) {
  if (!load_mail()) return 0;
  const std::string titles = title_list(paths);
  const uint32_t err = send_documents(owner, ";", paths ? paths : "", titles.c_str(), 0);
  if (err) {
    const std::string text =
        fill_message(zu::nation::message_text(ZU_NMSG_MAIL_FAILED), paths, err);
    zu::platform::message_box("", text.c_str(), 0);
  }
  free_mail();
  return 1;
}

ZU_API void ZU_STDCALL DebOut32(const char *text) {
  char line[kMaxDebugText + 3];
  copy_bounded(line, kMaxDebugText + 1, text);
  char exe[4096];
  const size_t n = zu::platform::module_file_name(exe, sizeof exe);
  zu::platform::syslog_debug(n ? zu::platform::file_title(exe) : "zuleno", line);
  strcat(line, "\r\n");
  zu::platform::debugmon_send(line, strlen(line));
}
