// The error dialog: a modal dialog with the message, a caption and up to three buttons,
// shown while every other window of the calling thread is frozen.
//
// Order of a call: freeze the thread's windows (SubClassWnd over each top-level window and,
// recursively, its children), run the dialog (ErrDlgProc), unfreeze (restore the recorded
// procedures, invalidate what needed painting meanwhile); after a press of an added Debug
// button, once more without it.
//
// Invariants:
//  1. The frozen list exists only while a dialog runs; every record is released, and every
//     window still alive whose subclassing succeeded gets its previous procedure back.
//  2. A frozen window never reaches its own procedure: its paint requests only grow its
//     record's update rectangle, commands, close and moving or sizing are dropped.
//  3. The texts the dialog shows are bounded copies; the caller's buffers are not kept.
#include "platform/window.h"
#include "windows/windows.h"

#include "core/startup.h"

#include <zuleno/callconv.h>
#include <zuleno/sequence.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zu::windows {

namespace win = zu::platform::win;

namespace {

const char *const kLabels[] = {
#define ZU_BTN_LABEL(name, value, label) label,
    ZU_BUTTON_LABELS(ZU_BTN_LABEL)
#undef ZU_BTN_LABEL
};
constexpr uint32_t kDefault = 0x80000000u;
constexpr uint32_t kDebugCode = ZU_BTN_DEBUG;

struct frozen {
  win::hwnd w;
  win::wndproc previous;
  bool had_update;
  win::rect update;
  bool subclassed;
};

std::vector<frozen> frozen_list;

// What the running dialog shows.
char dialog_text[2048];
char dialog_title[256];
uint32_t codes[3];
bool debug_disabled;

frozen *record_of(win::hwnd w) {
  for (frozen &f : frozen_list)
    if (f.w == w) return &f;
  return nullptr;
}

void grow(frozen &f, const win::rect &r) {
  if (!f.had_update) {
    f.update = r;
    f.had_update = true;
    return;
  }
  f.update = {std::min(f.update.left, r.left), std::min(f.update.top, r.top),
              std::max(f.update.right, r.right), std::max(f.update.bottom, r.bottom)};
}

// Dialog units of the template to pixels (8-point system font: 6 x 13 pixels a unit cell).
int32_t dx(int32_t u) { return u * 6 / 4; }
int32_t dy(int32_t u) { return u * 13 / 8; }

int32_t run(uint32_t b1, uint32_t b2, uint32_t b3) {
  codes[0] = b1;
  codes[1] = b2;
  codes[2] = b3;
  const win::control controls[] = {
      {win::kind::static_text, 110, dx(12), dy(9), dx(242), dy(110), ""},
      {win::kind::push_button, 102, dx(12), dy(128), dx(50), dy(14), ""},
      {win::kind::push_button, 103, dx(111), dy(128), dx(50), dy(14), ""},
      {win::kind::push_button, 104, dx(204), dy(128), dx(50), dy(14), ""},
      {win::kind::static_text, 11, dx(11), dy(245), dx(112), dy(5), ""},
  };
  const win::dialog_template t{"ERROR", dx(267), dy(154), controls,
                               sizeof controls / sizeof controls[0]};
  // Freeze, show, unfreeze.
  win::hwnd tops[256];
  const size_t n = win::thread_windows(tops, 256);
  for (size_t i = 0; i < n; ++i) SubClassWnd(tops[i], 0);
  const int32_t answer = win::run_dialog(t, ErrDlgProc, 0);
  for (const frozen &f : frozen_list) {
    if (!win::is_window(f.w)) continue;
    if (f.subclassed) win::set_proc(f.w, f.previous);
    if (f.had_update) win::invalidate(f.w, &f.update, true);
  }
  frozen_list.clear();
  return answer;
}

}  // namespace

void copy_bounded(char *dst, size_t size, const char *src) {
  if (!size) return;
  size_t n = 0;
  if (src)
    while (n + 1 < size && src[n]) ++n;
  if (n) memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace zu::windows

using namespace zu::windows;

ZU_API uint32_t ZU_STDCALL SubClassWnd(uint32_t hwnd, uint32_t lparam) {
  if (!win::is_window(hwnd) || record_of(hwnd)) return 1;
  frozen f{hwnd, nullptr, false, {}, false};
  f.had_update = win::update_rect(hwnd, &f.update);
  f.previous = win::set_proc(hwnd, SubClassWndProc);
  f.subclassed = f.previous != nullptr;
  frozen_list.push_back(f);
  win::hwnd kids[256];
  const size_t n = win::children_of(hwnd, kids, 256);
  for (size_t i = 0; i < n; ++i) SubClassWnd(kids[i], lparam);
  return 1;  // go on with the next window
}

ZU_API uint32_t ZU_STDCALL SubClassWndProc(uint32_t hwnd, uint32_t msg, uint32_t wparam,
                                           uint32_t lparam) {
  switch (msg) {
    case win::WM_PAINT: {
      win::rect r;
      if (win::update_rect(hwnd, &r))
        if (frozen *f = record_of(hwnd)) grow(*f, r);
      win::validate(hwnd);
      return 0;
    }
    case win::WM_COMMAND:
    case win::WM_CLOSE:
      return 0;
    case win::WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case win::SC_MOVE: case win::SC_SIZE: case win::SC_MINIMIZE: case win::SC_MAXIMIZE:
        case win::SC_CLOSE: case win::SC_RESTORE: case win::SC_HSCROLL: case win::SC_VSCROLL:
          return 0;
      }
      break;
  }
  return win::default_proc(hwnd, msg, wparam, lparam);
}

ZU_API uint32_t ZU_STDCALL ErrDlgProc(uint32_t hwnd, uint32_t msg, uint32_t wparam,
                                      uint32_t lparam) {
  switch (msg) {
    case win::WM_INITDIALOG: {
      win::centre_on_screen(hwnd);
      win::set_title(hwnd, dialog_title);
      win::set_title(win::dialog_item(hwnd, 110), dialog_text);
      for (uint32_t i = 0; i < 3; ++i) {
        const win::hwnd b = win::dialog_item(hwnd, 102 + i);
        const uint32_t code = codes[i];
        if (code == 0) {
          win::destroy_window(b);
          continue;
        }
        const uint32_t label = std::min(code & ~kDefault, kDebugCode);
        win::set_title(b, kLabels[label]);
        if (label == kDebugCode && debug_disabled) win::enable_window(b, false);
        if (code & kDefault) win::set_focus(b);
      }
      return 1;
    }
    case win::WM_COMMAND:
      if (wparam >= 102 && wparam <= 104) {
        win::end_dialog(hwnd, static_cast<int32_t>(wparam - 101));
        return 1;
      }
      return 0;
    default:
      return 0;  // paint and new texts get the default handling; the rest is ignored
  }
}

ZU_API void ZU_STDCALL __InvokeDbg(void) {}

ZU_API uint32_t ZU_STDCALL ErrorMessageBox(const char *text, const char *title, uint32_t b1,
                                           uint32_t b2, uint32_t b3) {
  copy_bounded(dialog_text, sizeof dialog_text, text);
  copy_bounded(dialog_title, sizeof dialog_title, title);
  const uint32_t flag_before = GetIntError();
  if (flag_before == 0) SetIntError(3);
  // The Debug button of a debug build, when the current procedure has a line number.
  bool debug_added = false;
  uint32_t *debug_slot = nullptr;
  if (zu::startup::is_debug_build() && static_cast<uint32_t>(ProcLine(0)) != 0) {
    if (b1 == 0 || (b2 != 0 && b3 != 0)) debug_slot = &b1;
    else if (b2 == 0) debug_slot = &b2;
    else debug_slot = &b3;
    *debug_slot = kDebugCode;
    debug_added = true;
  }
  debug_disabled = false;
  int32_t answer = run(b1, b2, b3);
  const uint32_t debug_number = debug_slot == &b1 ? 1 : debug_slot == &b2 ? 2 : 3;
  if (debug_added && answer == static_cast<int32_t>(debug_number)) {
    __InvokeDbg();
    debug_disabled = true;
    answer = run(b1, b2, b3);
    debug_disabled = false;
  }
  if (flag_before == 0) SetIntError(0);
  return answer > 0 ? static_cast<uint32_t>(answer) : 0;
}
