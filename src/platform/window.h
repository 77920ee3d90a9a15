// The window layer: window handles, window procedures, synchronous sends and posted
// messages, replacing a window's procedure, focus, titles, rectangles, update regions with
// begin/end paint, modal dialogs with static texts and push buttons.
//
// Every window lives in this process as a surface of 0x00RRGGBB pixels (client area only,
// top row first) whatever the backend. The headless backend stops there: a test reads the
// pixels back. The X11 backend (when built with Xlib and a display opens) mirrors each
// top-level window as an X window: end_paint copies the painted part of the surface to it,
// exposure becomes an update request, a click on a push button becomes its command.
//
// Order of calls: create_window, then sends and posts; pump() delivers the posted messages
// of the calling thread and then one paint request to each of its windows with a pending
// update; destroy_window sends the destroy message, then the window is gone.
//
// Invariants:
//  1. A handle is never reused while the process runs; a destroyed handle answers false or
//     0 everywhere, so stale handles are harmless.
//  2. Window procedures run without the layer's lock held: a procedure may create, destroy,
//     send and post freely.
//  3. A window's update rectangle, when present, lies inside its client rectangle.
//  4. Only the thread that created a window pumps its posted messages and paints it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform::win {

using hwnd = uint32_t;
using wndproc = uint32_t(__attribute__((stdcall)) *)(hwnd, uint32_t msg, uint32_t wparam,
                                                     uint32_t lparam);
// Dialog procedures answer whether they handled the message.
using dlgproc = wndproc;

// The messages the runtime sends or handles (the numbers of the documented window system).
#define ZU_WINDOW_MESSAGES(X)   \
  X(WM_DESTROY, 0x0002)         \
  X(WM_MOVE, 0x0003)            \
  X(WM_SIZE, 0x0005)            \
  X(WM_SETFOCUS, 0x0007)        \
  X(WM_SETTEXT, 0x000C)         \
  X(WM_GETTEXT, 0x000D)         \
  X(WM_PAINT, 0x000F)           \
  X(WM_CLOSE, 0x0010)           \
  X(WM_ERASEBKGND, 0x0014)      \
  X(WM_INITDIALOG, 0x0110)      \
  X(WM_COMMAND, 0x0111)         \
  X(WM_SYSCOMMAND, 0x0112)      \
  X(WM_HSCROLL, 0x0114)         \
  X(WM_VSCROLL, 0x0115)         \
  X(WM_USER, 0x0400)
enum : uint32_t {
#define ZU_WM_ENUM(name, value) name = value,
  ZU_WINDOW_MESSAGES(ZU_WM_ENUM)
#undef ZU_WM_ENUM
};
// System commands (the wparam of WM_SYSCOMMAND, low four bits masked off).
enum : uint32_t {
  SC_SIZE = 0xF000, SC_MOVE = 0xF010, SC_MINIMIZE = 0xF020, SC_MAXIMIZE = 0xF030,
  SC_VSCROLL = 0xF070, SC_HSCROLL = 0xF080, SC_CLOSE = 0xF060, SC_RESTORE = 0xF120
};

struct rect {
  int32_t left, top, right, bottom;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
};

// Kinds of window: plain windows with a procedure of their own, and the two controls that
// dialogs use (their procedure is the layer's).
enum class kind : uint8_t { plain, dialog, static_text, push_button };

// --- windows -------------------------------------------------------------------------
// A top-level window (parent 0) gets a frame around its client area; a child has none.
// x, y, width, height are the outer rectangle. Answers 0 when the size is absurd.
hwnd create_window(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                   hwnd parent, wndproc proc);
bool destroy_window(hwnd w);
bool is_window(hwnd w);
hwnd parent_of(hwnd w);
// True when the calling thread created w.
bool owned_by_caller(hwnd w);
// The top-level windows the calling thread created, then (children_of) the direct children.
size_t thread_windows(hwnd *out, size_t max);
size_t children_of(hwnd w, hwnd *out, size_t max);

// The window's procedure, and its replacement (answers the previous one, 0 on failure).
wndproc get_proc(hwnd w);
wndproc set_proc(hwnd w, wndproc proc);

uint32_t send(hwnd w, uint32_t msg, uint32_t wparam, uint32_t lparam);
bool post(hwnd w, uint32_t msg, uint32_t wparam, uint32_t lparam);
// Delivers the calling thread's posted messages, then the paint requests of its windows;
// answers the number of messages delivered. Also takes the backend's input.
size_t pump();
// What a window without its own handling does: paints (validating), takes a new title,
// destroys on close.
uint32_t __attribute__((stdcall)) default_proc(hwnd w, uint32_t msg, uint32_t wparam,
                                               uint32_t lparam);

hwnd focus();
hwnd set_focus(hwnd w);  // answers the previous focus

bool set_title(hwnd w, const char *title);
// Copies the title into buf (bounded, always terminated); answers the title's length.
size_t get_title(hwnd w, char *buf, size_t size);

// Client rectangle: (0, 0, width, height). Window rectangle: outer, in its parent's
// coordinates (the screen's for a top-level window).
bool client_rect(hwnd w, rect *r);
bool window_rect(hwnd w, rect *r);
// New outer rectangle; the client area follows (frame excluded). Sends WM_SIZE.
bool move_window(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height);
// Adds r (the whole client area when null) to the pending update; erase asks for the
// background to be cleared at the next begin_paint.
bool invalidate(hwnd w, const rect *r, bool erase);
// Drops the pending update.
bool validate(hwnd w);
// The pending update rectangle; false when there is none.
bool update_rect(hwnd w, rect *r);

struct paint_info {
  hwnd window;
  rect area;   // what needs painting (the whole client area when nothing was pending)
  bool erase;  // the background was cleared
};
bool begin_paint(hwnd w, paint_info *p);
void end_paint(hwnd w, const paint_info *p);

// Fills r of the client area with one colour; draws a picture of sw x sh pixels
// (0x00RRGGBB, top row first) stretched over dst, nearest pixel, clipped to the client.
bool fill(hwnd w, const rect &r, uint32_t rgb);
bool draw_pixels(hwnd w, const rect &dst, const uint32_t *src, int32_t sw, int32_t sh);
// Copies the client area's pixels (row by row, width x height of the client rectangle)
// into out, at most max pixels; answers the number copied.
size_t read_pixels(hwnd w, uint32_t *out, size_t max);

// --- dialogs -------------------------------------------------------------------------
// A control of a dialog template, in pixels of the dialog's client area.
struct control {
  kind type;  // static_text or push_button
  uint32_t id;
  int32_t x, y, width, height;
  const char *text;
};
struct dialog_template {
  const char *caption;
  int32_t width, height;  // client area
  const control *controls;
  size_t count;
};
// Runs a modal dialog: creates it with its controls, sends WM_INITDIALOG (lparam given) to
// proc, then runs until end_dialog; a click on a push button sends WM_COMMAND (its id) to
// proc. Answers the result given to end_dialog, or -1 when the dialog cannot be made.
// Input comes from the display under X11; else from the dialog input hook when one is set;
// else, on a terminal, from a prompt (the texts, the caption, the buttons as keys, Enter for
// the focused one); else the focused button is pressed at once and the texts go to
// standard error.
int32_t run_dialog(const dialog_template &t, dlgproc proc, uint32_t lparam);
bool end_dialog(hwnd dlg, int32_t result);
hwnd dialog_item(hwnd dlg, uint32_t id);
bool enable_window(hwnd w, bool enabled);
bool is_enabled(hwnd w);
bool centre_on_screen(hwnd w);
// Called by run_dialog at each turn while a dialog is up (tests drive dialogs with it).
using dialog_input_fn = void (*)(hwnd dlg, void *ctx);
void set_dialog_input(dialog_input_fn fn, void *ctx);
// Presses a dialog's push button as a user would (the command goes to the dialog).
bool click(hwnd button);

// The foundation's message box: a dialog with the text and an "Ok" button under a display,
// the prompt on a terminal, else "title: text" on standard error. Answers defbutton.
int standard_box(const char *title, const char *text, int defbutton);

// --- backend ---------------------------------------------------------------------------
// True when the layer was built with the X11 mirror.
bool display_built();
// True when the X11 backend runs (built with Xlib, and the display opened at first use).
bool has_display();
// The X window that mirrors a top-level window; 0 when headless.
unsigned long native_window(hwnd w);
// Screen size in pixels (a fixed 1024 x 768 when headless).
void screen_size(int32_t *width, int32_t *height);
// The frame a top-level window has around its client area.
constexpr int32_t kFrameSide = 4, kFrameTop = 24, kFrameBottom = 4;

// Checks the invariants above (debug builds assert them).
void check();

}  // namespace zu::platform::win
