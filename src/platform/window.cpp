// The window layer's core: the window table, messages, update regions, surfaces and modal
// dialogs. The X11 mirror (window_x11.cpp) is reached through the x11_* hooks below; when
// it is not built or no display opens they do nothing.
#include "platform/window.h"
#include "platform/window_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>
#include <cassert>
#include <cctype>
#include <cerrno>

namespace zu::platform::win {

namespace {

constexpr uint32_t kBackground = 0xFFFFFF;  // what erasing paints
constexpr uint32_t kDialogFace = 0xD4D0C8;  // dialogs and their controls
// The limit also lets WM_SIZE carry both client sides in 16 bits each, as move_window packs them.
constexpr int32_t kMaxSide = 16384;         // no surface side beyond this

// One entry of the window table. pixels holds cw * ch values row by row, so pixel (x, y) is at y *
// cw + x; code that changes cw or ch must replace pixels under the same lock.
struct window {
  hwnd parent = 0;
  pthread_t owner{};
  kind type = kind::plain;
  uint32_t id = 0;  // control id in a dialog
  // For a child, x and y count from the parent's client area, which is how end_paint and compose
  // use them.
  int32_t x = 0, y = 0, cw = 0, ch = 0;  // outer position; client size
  std::string title;
  wndproc proc = nullptr;
  dlgproc dialog = nullptr;  // dialogs: the procedure of the template
  bool enabled = true;
  bool ended = false;  // dialogs: end_dialog was called
  int32_t result = 0;
  // update has a meaning only while has_update is set; a stale rectangle may remain after validate
  // or begin_paint.
  bool has_update = false, erase = false;
  rect update{};
  std::vector<uint32_t> pixels;
};

// One queue serves all threads; pump picks out the entries whose window belongs to its caller.
struct posted {
  hwnd w;
  uint32_t msg, wparam, lparam;
};

// Held for table access but released before a window procedure is called, so a procedure may take
// as long as it likes. It is recursive: compose keeps it while calling put, which may then call
// back into this layer.
std::recursive_mutex lock;
// The map's order is the order of creation, because handles only grow. Painting, the numbering of
// dialog buttons and the stacking of children rest on it.
std::map<hwnd, window> windows;
std::deque<posted> queue;
hwnd next_handle = 0x100;
hwnd focused = 0;
dialog_input_fn input_fn = nullptr;
void *input_ctx = nullptr;

// The caller must hold the lock and must not keep the pointer after releasing it, since another
// thread may erase the entry.
window *find(hwnd w) {
  auto it = windows.find(w);
  return it == windows.end() ? nullptr : &it->second;
}

bool framed(const window &wi) { return wi.parent == 0; }
int32_t outer_w(const window &wi) { return wi.cw + (framed(wi) ? 2 * kFrameSide : 0); }
int32_t outer_h(const window &wi) {
  return wi.ch + (framed(wi) ? kFrameTop + kFrameBottom : 0);
}

// A rectangle wholly outside becomes empty instead of inverted: left 50 and right 60 clipped to
// width 40 give right 40, which is then raised to 50, so the width is 0.
rect clip(rect r, int32_t w, int32_t h) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, w);
  r.bottom = std::min(r.bottom, h);
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The bounding box of both, which may cover pixels that neither had: {0,0,10,10} with
// {20,20,30,30} gives {0,0,30,30}.
rect unite(const rect &a, const rect &b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Controls: a button is the dialog face with a dark border (three pixels for the focused
// one); a static text is the dialog face. Their texts are drawn by the display mirror.
uint32_t __attribute__((stdcall)) control_proc(hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  if (msg != WM_PAINT) return default_proc(w, msg, wp, lp);
  paint_info p;
  if (!begin_paint(w, &p)) return 0;
  rect all;
  client_rect(w, &all);
  fill(w, all, kDialogFace);
  kind type;
  {
    // The kind is copied out under the lock. If the window has gone meanwhile, it counts as a
    // static text and gets no border.
    std::lock_guard g(lock);
    window *wi = find(w);
    type = wi ? wi->type : kind::static_text;
  }
  if (type == kind::push_button) {
    // set_focus invalidates both the old and the new holder, so each one is repainted with its new
    // border width.
    const int32_t b = focus() == w ? 3 : 1;
    const uint32_t edge = is_enabled(w) ? 0x404040 : 0xA0A0A0;
    fill(w, {0, 0, all.right, b}, edge);
    fill(w, {0, all.bottom - b, all.right, all.bottom}, edge);
    fill(w, {0, 0, b, all.bottom}, edge);
    fill(w, {all.right - b, 0, all.right, all.bottom}, edge);
  }
  end_paint(w, &p);
  return 0;
}

// A dialog's own procedure: messages go to the template's procedure first; what it leaves
// goes to the default handling.
uint32_t __attribute__((stdcall)) dialog_proc(hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  // Copied under the lock and called without it, because the template's procedure may send
  // messages or open another dialog. It is null until run_dialog has filled it in.
  dlgproc d = nullptr;
  {
    std::lock_guard g(lock);
    if (window *wi = find(w)) d = wi->dialog;
  }
  if (d && d(w, msg, wp, lp)) return 1;
  if (msg == WM_PAINT) {
    paint_info p;
    if (begin_paint(w, &p)) {
      fill(w, p.area, kDialogFace);
      end_paint(w, &p);
    }
    return 0;
  }
  // Passing this on would let default_proc destroy the window, and run_dialog would then return
  // -1.
  if (msg == WM_CLOSE) return 0;  // a modal dialog closes only through its buttons
  return default_proc(w, msg, wp, lp);
}

}  // namespace

// --- windows ---------------------------------------------------------------------------

hwnd create_window(const char *title, int32_t x, int32_t y, int32_t width, int32_t height,
                   hwnd parent, wndproc proc) {
  hwnd h;
  {
    std::lock_guard g(lock);
    if (parent && !find(parent)) return 0;
    window wi;
    wi.parent = parent;
    wi.owner = pthread_self();
    wi.title = title ? title : "";
    wi.proc = proc ? proc : default_proc;
    wi.x = x;
    wi.y = y;
    // Only a top-level window has a frame. A child's width and height are its client size already.
    const int32_t fw = parent ? 0 : 2 * kFrameSide, fh = parent ? 0 : kFrameTop + kFrameBottom;
    // The frame is checked first, so no client side becomes negative. A side of exactly zero is
    // allowed and gives an empty surface.
    if (width < fw || height < fh || width - fw > kMaxSide || height - fh > kMaxSide) return 0;
    wi.cw = width - fw;
    wi.ch = height - fh;
    wi.pixels.assign(static_cast<size_t>(wi.cw) * wi.ch, kBackground);
    // A window without client area starts with no paint request; any other is painted and erased
    // by the owner's next pump.
    wi.has_update = wi.cw > 0 && wi.ch > 0;
    wi.erase = true;
    wi.update = {0, 0, wi.cw, wi.ch};
    h = next_handle;
    // Handles run 0x100, 0x104, 0x108 and are not given out again after a window is destroyed.
    next_handle += 4;
    windows.emplace(h, std::move(wi));
  }
  check();
  // Called after the lock is released, as the mirror takes its own lock before the core's. It gets
  // the client size, without the frame.
  if (!parent) backend::x11_create(h, x, y, width - 2 * kFrameSide, height - kFrameTop - kFrameBottom,
                                   title ? title : "");
  return h;
}

// Children go first, so that no entry is left naming an erased parent. Each window receives
// WM_DESTROY while it is still in the table, and its procedure can still query it.
bool destroy_window(hwnd w) {
  if (!is_window(w)) return false;
  hwnd kids[256];
  size_t n = children_of(w, kids, 256);
  for (size_t i = 0; i < n; ++i) destroy_window(kids[i]);
  send(w, WM_DESTROY, 0, 0);
  {
    std::lock_guard g(lock);
    window *wi = find(w);
    // The WM_DESTROY handler may itself have destroyed the window; that counts as success.
    if (!wi) return true;
    const bool top = wi->parent == 0;
    windows.erase(w);
    if (focused == w) focused = 0;
    // Messages still waiting for the window are dropped with it, so the queue never names an
    // erased window.
    std::erase_if(queue, [w](const posted &p) { return p.w == w; });
    if (!top) return true;
  }
  check();
  backend::x11_destroy(w);  // never under the core's lock: the mirror locks first
  return true;
}

bool is_window(hwnd w) {
  std::lock_guard g(lock);
  return find(w) != nullptr;
}

hwnd parent_of(hwnd w) {
  std::lock_guard g(lock);
  window *wi = find(w);
  return wi ? wi->parent : 0;
}

bool owned_by_caller(hwnd w) {
  std::lock_guard g(lock);
  window *wi = find(w);
  return wi && pthread_equal(wi->owner, pthread_self());
}

// Lists top-level windows only. Those beyond max are left out without notice, so a result equal to
// max may be incomplete.
size_t thread_windows(hwnd *out, size_t max) {
  std::lock_guard g(lock);
  size_t n = 0;
  for (auto &[h, wi] : windows)
    if (wi.parent == 0 && pthread_equal(wi.owner, pthread_self()) && n < max) out[n++] = h;
  return n;
}

// Direct children only, oldest first. Handle 0 yields nothing; without that test it would match
// every top-level window, whose parent is 0.
size_t children_of(hwnd w, hwnd *out, size_t max) {
  std::lock_guard g(lock);
  size_t n = 0;
  for (auto &[h, wi] : windows)
    if (w && wi.parent == w && n < max) out[n++] = h;
  return n;
}

wndproc get_proc(hwnd w) {
  std::lock_guard g(lock);
  window *wi = find(w);
  return wi ? wi->proc : nullptr;
}

// Returns the previous procedure so that the new one can pass messages on to it. Null is refused,
// which keeps every window's procedure callable; nullptr therefore means that nothing was changed.
wndproc set_proc(hwnd w, wndproc proc) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi || !proc) return nullptr;
  wndproc old = wi->proc;
  wi->proc = proc;
  return old;
}

// Runs the procedure at once on the calling thread, even when another thread owns the window. The
// 0 for an unknown window looks the same as a procedure's own 0.
uint32_t send(hwnd w, uint32_t msg, uint32_t wparam, uint32_t lparam) {
  wndproc p = get_proc(w);
  return p ? p(w, msg, wparam, lparam) : 0;
}

// Only queues the message; it is delivered when the owning thread next calls pump.
bool post(hwnd w, uint32_t msg, uint32_t wparam, uint32_t lparam) {
  std::lock_guard g(lock);
  if (!find(w)) return false;
  queue.push_back({w, msg, wparam, lparam});
  return true;
}

// Delivers in three steps: display events, then the caller's queued messages, then paint requests.
// Painting comes last so that invalidations made by the messages are merged into one WM_PAINT per
// window.
size_t pump() {
  size_t delivered = backend::x11_events();
  for (;;) {
    posted p{};
    {
      std::lock_guard g(lock);
      // Takes the oldest message for a window of this thread and leaves other threads' messages in
      // their order. The search restarts after each delivery, so messages posted by a procedure
      // are delivered in the same call.
      auto it = std::find_if(queue.begin(), queue.end(), [](const posted &q) {
        window *wi = find(q.w);
        return wi && pthread_equal(wi->owner, pthread_self());
      });
      if (it == queue.end()) break;
      p = *it;
      // Removed before it is sent: a procedure that pumps again, as a nested dialog does, must not
      // receive it twice.
      queue.erase(it);
    }
    send(p.w, p.msg, p.wparam, p.lparam);
    ++delivered;
  }
  // Paint requests: parents before children (handles grow with creation).
  std::vector<hwnd> dirty;
  {
    // Handles are collected, not pointers, because a paint procedure may destroy windows. The
    // request is looked up again before each WM_PAINT.
    std::lock_guard g(lock);
    for (auto &[h, wi] : windows)
      if (wi.has_update && pthread_equal(wi.owner, pthread_self())) dirty.push_back(h);
  }
  for (hwnd h : dirty) {
    rect r;
    if (!update_rect(h, &r)) continue;
    // An area that the window invalidates in itself during this call is dropped by the validate
    // below. Windows that become dirty now but are not in the list wait for the next pump.
    send(h, WM_PAINT, 0, 0);
    ++delivered;
    // A procedure that did not paint leaves the request; drop it so pumping ends.
    validate(h);
  }
  return delivered;
}

uint32_t __attribute__((stdcall)) default_proc(hwnd w, uint32_t msg, uint32_t wparam,
                                               uint32_t lparam) {
  switch (msg) {
    case WM_PAINT: {
      paint_info p;
      if (begin_paint(w, &p)) end_paint(w, &p);
      return 0;
    }
    case WM_SETTEXT:
      // The text's address travels in the 32-bit lparam, so this relies on pointers of that size.
      return set_title(w, reinterpret_cast<const char *>(lparam)) ? 1 : 0;
    case WM_GETTEXT:
      return static_cast<uint32_t>(get_title(w, reinterpret_cast<char *>(lparam), wparam));
    case WM_CLOSE:
      destroy_window(w);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits are ignored in the comparison: 0xF063 is treated as 0xF060. The close is
      // posted, so the window is not destroyed inside this handler.
      if ((wparam & 0xFFF0) == SC_CLOSE) post(w, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

hwnd focus() {
  std::lock_guard g(lock);
  return focused && find(focused) ? focused : 0;
}

// Handle 0 takes the focus away from all windows. An unknown handle returns 0 and leaves the focus
// as it was.
hwnd set_focus(hwnd w) {
  hwnd old;
  {
    std::lock_guard g(lock);
    if (w && !find(w)) return 0;
    old = focused;
    focused = w;
  }
  if (old && old != w) invalidate(old, nullptr, false);
  if (w) {
    invalidate(w, nullptr, false);
    // Sent outside the lock, after the change, so the procedure already sees the new focus.
    // Setting the focus again on its holder sends the message again.
    send(w, WM_SETFOCUS, old, 0);
  }
  return old;
}

bool set_title(hwnd w, const char *title) {
  {
    std::lock_guard g(lock);
    window *wi = find(w);
    if (!wi) return false;
    wi->title = title ? title : "";
    // A child has no native window, so its title is only stored; the mirror reads control texts
    // through labels.
    if (wi->parent != 0) return true;
  }
  backend::x11_title(w, title ? title : "");
  return true;
}

// Returns the full length even when the text was cut: "Hello" with size 4 writes "Hel" and a zero
// and returns 5. A null buffer or size 0 just asks for the length.
size_t get_title(hwnd w, char *buf, size_t size) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) {
    if (buf && size) buf[0] = 0;
    return 0;
  }
  if (buf && size) {
    size_t n = std::min(size - 1, wi->title.size());
    memcpy(buf, wi->title.data(), n);
    buf[n] = 0;
  }
  return wi->title.size();
}

bool client_rect(hwnd w, rect *r) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  *r = {0, 0, wi->cw, wi->ch};
  return true;
}

bool window_rect(hwnd w, rect *r) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  *r = {wi->x, wi->y, wi->x + outer_w(*wi), wi->y + outer_h(*wi)};
  return true;
}

// width and height are outer sizes. The size is checked before anything changes, so a refused move
// leaves the window untouched.
bool move_window(hwnd w, int32_t x, int32_t y, int32_t width, int32_t height) {
  int32_t cw, ch;
  {
    std::lock_guard g(lock);
    window *wi = find(w);
    if (!wi) return false;
    // Outer minus client size gives the frame, which is zero for a child.
    const int32_t fw = outer_w(*wi) - wi->cw, fh = outer_h(*wi) - wi->ch;
    cw = width - fw;
    ch = height - fh;
    if (cw < 0 || ch < 0 || cw > kMaxSide || ch > kMaxSide) return false;
    // The overlapping top-left part of the old surface is copied row by row, since the row length
    // may differ. Newly uncovered pixels are background, and no paint request is made for them.
    std::vector<uint32_t> px(static_cast<size_t>(cw) * ch, kBackground);
    for (int32_t row = 0; row < std::min(ch, wi->ch); ++row)
      memcpy(&px[static_cast<size_t>(row) * cw], &wi->pixels[static_cast<size_t>(row) * wi->cw],
             sizeof(uint32_t) * std::min(cw, wi->cw));
    wi->pixels.swap(px);
    wi->x = x;
    wi->y = y;
    wi->cw = cw;
    wi->ch = ch;
    if (wi->has_update) wi->update = clip(wi->update, cw, ch);
  }
  check();
  if (!parent_of(w)) backend::x11_move(w, x, y, cw, ch);
  // Height goes in the upper half and width in the lower: 300 by 200 is sent as 0x00C8012C. It is
  // sent for a plain move too.
  send(w, WM_SIZE, 0, (static_cast<uint32_t>(ch) << 16) | (static_cast<uint32_t>(cw) & 0xFFFF));
  return true;
}

// Only records the area; pump later turns it into WM_PAINT. A null r means the whole client area,
// and an area that is empty after clipping succeeds without a request.
bool invalidate(hwnd w, const rect *r, bool erase) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  rect add = clip(r ? *r : rect{0, 0, wi->cw, wi->ch}, wi->cw, wi->ch);
  if (add.width() <= 0 || add.height() <= 0) return true;
  wi->update = wi->has_update ? unite(wi->update, add) : add;
  wi->has_update = true;
  // Once one caller has asked for erasing, it stays asked until the next begin_paint or validate.
  wi->erase = wi->erase || erase;
  return true;
}

bool validate(hwnd w) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  wi->has_update = false;
  wi->erase = false;
  return true;
}

bool update_rect(hwnd w, rect *r) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi || !wi->has_update) return false;
  *r = wi->update;
  return true;
}

bool begin_paint(hwnd w, paint_info *p) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  p->window = w;
  // With no request pending the whole client area is given without erasing, so painting also works
  // outside WM_PAINT.
  p->area = wi->has_update ? wi->update : rect{0, 0, wi->cw, wi->ch};
  p->erase = wi->has_update && wi->erase;
  // The request is taken over here, before the painting, so even a procedure that draws nothing
  // after begin_paint has answered it.
  wi->has_update = false;
  wi->erase = false;
  if (p->erase)
    for (int32_t row = p->area.top; row < p->area.bottom; ++row)
      std::fill_n(&wi->pixels[static_cast<size_t>(row) * wi->cw + p->area.left],
                  p->area.width(), kBackground);
  return true;
}

void end_paint(hwnd w, const paint_info *p) {
  // The mirror shows the top-level window with its children composed on it.
  hwnd top = w;
  // Each step up adds the child's place in its parent. A button at (160, 118) that painted
  // {0,0,80,24} is presented as {160,118,240,142} of the top-level window.
  int32_t ox = 0, oy = 0;
  {
    std::lock_guard g(lock);
    if (!find(w)) return;
    while (window *t = find(top)) {
      if (!t->parent) break;
      ox += t->x;
      oy += t->y;
      top = t->parent;
    }
  }
  backend::x11_present(top, {p->area.left + ox, p->area.top + oy, p->area.right + ox,
                             p->area.bottom + oy});
}

bool fill(hwnd w, const rect &r, uint32_t rgb) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return false;
  rect c = clip(r, wi->cw, wi->ch);
  for (int32_t row = c.top; row < c.bottom; ++row)
    std::fill_n(&wi->pixels[static_cast<size_t>(row) * wi->cw + c.left], c.width(), rgb);
  return true;
}

// Scales src to dst by nearest pixel: with sw 2 and a dst width of 4, columns 0 to 3 read source
// columns 0, 0, 1, 1. src must hold sw * sh pixels without padding.
bool draw_pixels(hwnd w, const rect &dst, const uint32_t *src, int32_t sw, int32_t sh) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi || !src || sw <= 0 || sh <= 0 || dst.width() <= 0 || dst.height() <= 0) return false;
  // Clipping limits only the loops. The scale still comes from the full dst, so a picture partly
  // outside the window is cut off and not squeezed.
  rect c = clip(dst, wi->cw, wi->ch);
  const int64_t dw = dst.width(), dh = dst.height();
  for (int32_t row = c.top; row < c.bottom; ++row) {
    const int64_t sy = (static_cast<int64_t>(row - dst.top) * sh) / dh;
    uint32_t *out = &wi->pixels[static_cast<size_t>(row) * wi->cw];
    const uint32_t *in = src + static_cast<size_t>(sy) * sw;
    for (int32_t col = c.left; col < c.right; ++col)
      out[col] = in[(static_cast<int64_t>(col - dst.left) * sw) / dw] & 0xFFFFFF;
  }
  return true;
}

// Copies the window's own surface from the top left, without its children, and returns the number
// of pixels copied.
size_t read_pixels(hwnd w, uint32_t *out, size_t max) {
  std::lock_guard g(lock);
  window *wi = find(w);
  if (!wi) return 0;
  size_t n = std::min(max, wi->pixels.size());
  std::copy_n(wi->pixels.begin(), n, out);
  return n;
}

// --- the mirror's view of the table -------------------------------------------------------

namespace backend {

// put runs with the core's lock held and gets a pointer into a temporary copy, valid only during
// the call.
void compose(hwnd top, const rect &r, void (*put)(const rect &, const uint32_t *, int32_t stride,
                                                   void *), void *ctx) {
  std::lock_guard g(lock);
  window *wi = find(top);
  if (!wi) return;
  rect c = clip(r, wi->cw, wi->ch);
  if (c.width() <= 0 || c.height() <= 0) return;
  // The top-level surface with each child's surface copied over it, at its place.
  std::vector<uint32_t> px(wi->pixels);
  // Direct children are drawn in order of creation, so a later one covers an earlier one where
  // they overlap.
  for (auto &[h, ch] : windows) {
    if (ch.parent != top) continue;
    for (int32_t row = 0; row < ch.ch; ++row) {
      const int32_t y = ch.y + row;
      if (y < 0 || y >= wi->ch) continue;
      for (int32_t col = 0; col < ch.cw; ++col) {
        const int32_t x = ch.x + col;
        if (x >= 0 && x < wi->cw)
          px[static_cast<size_t>(y) * wi->cw + x] = ch.pixels[static_cast<size_t>(row) * ch.cw + col];
      }
    }
  }
  // The pointer is to the top-left pixel of c, while the stride is the full surface width in
  // pixels.
  put(c, px.data() + static_cast<size_t>(c.top) * wi->cw + c.left, wi->cw, ctx);
}

size_t labels(hwnd top, label *out, size_t max) {
  std::lock_guard g(lock);
  size_t n = 0;
  for (auto &[h, ch] : windows) {
    if (ch.parent != top || (ch.type != kind::push_button && ch.type != kind::static_text)) continue;
    if (n < max) out[n++] = {ch.x, ch.y, ch.cw, ch.ch, ch.type == kind::push_button, ch.title};
  }
  return n;
}

// Right and bottom edges are exclusive: a button at x 160 with width 80 is hit from 160 to 239.
// Disabled buttons are passed over.
hwnd button_at(hwnd top, int32_t x, int32_t y) {
  std::lock_guard g(lock);
  for (auto &[h, ch] : windows)
    if (ch.parent == top && ch.type == kind::push_button && ch.enabled && x >= ch.x &&
        x < ch.x + ch.cw && y >= ch.y && y < ch.y + ch.ch)
      return h;
  return 0;
}

}  // namespace backend

// --- dialogs -----------------------------------------------------------------------------

namespace {

struct dialog_button {
  hwnd w;
  std::string label;
};

// Enabled buttons in order of creation, which run_dialog makes the order of the template; prompt
// numbers them by it.
std::vector<dialog_button> buttons_of(hwnd dlg) {
  std::vector<dialog_button> out;
  std::lock_guard g(lock);
  for (auto &[h, wi] : windows)
    if (wi.parent == dlg && wi.type == kind::push_button && wi.enabled)
      out.push_back({h, wi.title});
  return out;
}

std::string texts_of(hwnd dlg) {
  std::string out;
  std::lock_guard g(lock);
  for (auto &[h, wi] : windows)
    if (wi.parent == dlg && wi.type == kind::static_text && !wi.title.empty() && wi.cw > 0) {
      if (!out.empty()) out += "\n";
      out += wi.title;
    }
  return out;
}

// The key of button i: its number, or the first letter of its label when no other
// button's label starts with the same letter.
char letter_of(const std::vector<dialog_button> &b, size_t i) {
  if (b[i].label.empty()) return 0;
  // Compared in upper case. For "Yes", "No", "Never" the first gets Y, while the other two share N
  // and are left with their numbers only. The unsigned char cast is needed because toupper is
  // undefined for negative values other than EOF.
  const char c = static_cast<char>(toupper(static_cast<unsigned char>(b[i].label[0])));
  for (size_t j = 0; j < b.size(); ++j)
    if (j != i && !b[j].label.empty() &&
        toupper(static_cast<unsigned char>(b[j].label[0])) == c)
      return 0;
  return c;
}

// One key from the terminal, unbuffered and unechoed; -1 at end of input.
int read_key() {
  termios old{};
  const bool tty = tcgetattr(0, &old) == 0;
  if (tty) {
    termios raw = old;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // One byte is enough for read to return, and there is no time limit.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &raw);
  }
  unsigned char c = 0;
  ssize_t got;
  do got = read(0, &c, 1);
  while (got < 0 && errno == EINTR);
  // Restored after each key, so the terminal is in its normal mode whenever no read is in
  // progress.
  if (tty) tcsetattr(0, TCSANOW, &old);
  return got == 1 ? c : -1;
}

// The terminal's answer: the button chosen (the focused one on Enter or at end of input).
hwnd prompt(hwnd dlg) {
  auto b = buttons_of(dlg);
  if (b.empty()) return 0;
  hwnd def = focus();
  // The focus may be nowhere, in another window or on a disabled button; then the first enabled
  // button is the default.
  if (std::none_of(b.begin(), b.end(), [def](auto &x) { return x.w == def; })) def = b[0].w;
  char title[256];
  get_title(dlg, title, sizeof title);
  std::string text = "\n" + std::string(title) + "\n" + texts_of(dlg) + "\n";
  for (size_t i = 0; i < b.size(); ++i) {
    char key[64];
    const char l = letter_of(b, i);
    // A first button "Ok" with a free letter shows as [1/O]; a second button without one shows as
    // [2 ].
    snprintf(key, sizeof key, "  [%zu%s%c] ", i + 1, l ? "/" : "", l ? l : ' ');
    text += key;
    text += b[i].label;
    if (b[i].w == def) text += " (Enter)";
  }
  text += "\n> ";
  fputs(text.c_str(), stderr);
  fflush(stderr);
  for (;;) {
    // A key that matches no button is ignored and the next one is read.
    const int k = read_key();
    if (k < 0 || k == '\n' || k == '\r') {
      fputs("\n", stderr);
      return def;
    }
    for (size_t i = 0; i < b.size(); ++i)
      if (k == static_cast<int>('1' + i) || (letter_of(b, i) && toupper(k) == letter_of(b, i))) {
        fputs("\n", stderr);
        return b[i].w;
      }
  }
}

// Both are needed: prompt reads keys from descriptor 0 and writes its text to stderr.
bool interactive_terminal() { return isatty(0) && isatty(2); }

}  // namespace

int32_t run_dialog(const dialog_template &t, dlgproc proc, uint32_t lparam) {
  int32_t sw, sh;
  screen_size(&sw, &sh);
  const int32_t w = t.width + 2 * kFrameSide, h = t.height + kFrameTop + kFrameBottom;
  hwnd dlg = create_window(t.caption, (sw - w) / 2, (sh - h) / 2, w, h, 0, dialog_proc);
  if (!dlg) return -1;
  {
    std::lock_guard g(lock);
    window *wi = find(dlg);
    // create_window makes a plain window, so the kind and procedure are set afterwards. end_dialog
    // refuses a window that is not of this kind.
    wi->type = kind::dialog;
    wi->dialog = proc;
  }
  for (size_t i = 0; i < t.count; ++i) {
    const control &c = t.controls[i];
    hwnd k = create_window(c.text, c.x, c.y, c.width, c.height, dlg, control_proc);
    // A control that cannot be made is left out, and the dialog runs with the others.
    if (!k) continue;
    std::lock_guard g(lock);
    window *wi = find(k);
    wi->type = c.type;
    wi->id = c.id;
  }
  // Remembered before WM_INITDIALOG, whose handler may move the focus into the dialog.
  const hwnd before = focus();
  if (proc) proc(dlg, WM_INITDIALOG, 0, lparam);
  bool answered_once = false;
  for (;;) {
    // A click only posts WM_COMMAND, so its effect comes at the next turn: pump delivers it, the
    // procedure calls end_dialog, and the test below leaves the loop.
    pump();
    {
      std::lock_guard g(lock);
      window *wi = find(dlg);
      if (!wi || wi->ended) break;
    }
    // An installed input function goes before both the display and the terminal.
    if (input_fn) {
      input_fn(dlg, input_ctx);
      continue;
    }
    if (has_display()) {
      backend::x11_wait(50);
      continue;
    }
    hwnd b;
    if (interactive_terminal()) {
      b = prompt(dlg);
    } else {
      auto list = buttons_of(dlg);
      // With nobody to ask, the focused button is pressed, or the first enabled one if the focus
      // is elsewhere. The text is printed only once, even if several presses are needed.
      b = focus();
      if (std::none_of(list.begin(), list.end(), [b](auto &x) { return x.w == b; }))
        b = list.empty() ? 0 : list[0].w;
      if (!answered_once) {
        char title[256];
        get_title(dlg, title, sizeof title);
        fprintf(stderr, "%s: %s\n", title, texts_of(dlg).c_str());
        fflush(stderr);
      }
    }
    answered_once = true;
    if (!b || !click(b)) {
      end_dialog(dlg, -1);  // nothing left to press: the dialog cannot be answered
    }
  }
  int32_t result = -1;
  {
    std::lock_guard g(lock);
    // Read before the window is destroyed. If a procedure has already destroyed it, the result
    // stays -1.
    if (window *wi = find(dlg)) result = wi->result;
  }
  destroy_window(dlg);
  if (before && is_window(before)) set_focus(before);
  return result;
}

// Only marks the dialog. run_dialog destroys it later, so the calling procedure can go on using
// the window; a second call before that replaces the result.
bool end_dialog(hwnd dlg, int32_t result) {
  std::lock_guard g(lock);
  window *wi = find(dlg);
  if (!wi || wi->type != kind::dialog) return false;
  wi->ended = true;
  wi->result = result;
  return true;
}

hwnd dialog_item(hwnd dlg, uint32_t id) {
  std::lock_guard g(lock);
  // Plain children are skipped because their id is left at 0 and would match a search for 0.
  for (auto &[h, wi] : windows)
    if (wi.parent == dlg && wi.id == id && wi.type != kind::plain) return h;
  return 0;
}

bool enable_window(hwnd w, bool enabled) {
  {
    std::lock_guard g(lock);
    window *wi = find(w);
    if (!wi) return false;
    wi->enabled = enabled;
  }
  // The repaint shows the new state, as control_proc picks the border colour by it. The focus is
  // not moved away from a disabled window.
  return invalidate(w, nullptr, false);
}

bool is_enabled(hwnd w) {
  std::lock_guard g(lock);
  window *wi = find(w);
  return wi && wi->enabled;
}

bool centre_on_screen(hwnd w) {
  rect r;
  if (!window_rect(w, &r)) return false;
  int32_t sw, sh;
  screen_size(&sw, &sh);
  // The outer size is passed back unchanged. A window larger than the screen gets a negative
  // position: width 1200 on 1024 gives x = -88.
  return move_window(w, (sw - r.width()) / 2, (sh - r.height()) / 2, r.width(), r.height());
}

// A null fn hands the choice back to the display or the terminal.
void set_dialog_input(dialog_input_fn fn, void *ctx) {
  std::lock_guard g(lock);
  input_fn = fn;
  input_ctx = ctx;
}

bool click(hwnd button) {
  hwnd dlg;
  uint32_t id;
  {
    std::lock_guard g(lock);
    window *wi = find(button);
    if (!wi || wi->type != kind::push_button || !wi->enabled) return false;
    dlg = wi->parent;
    id = wi->id;
  }
  // Posted to the dialog with the button's id and handle, as a real press would be. True means
  // queued, not yet handled.
  return post(dlg, WM_COMMAND, id, button);
}

namespace {
uint32_t __attribute__((stdcall)) box_proc(hwnd w, uint32_t msg, uint32_t wp, uint32_t lp) {
  if (msg == WM_INITDIALOG) {
    set_focus(dialog_item(w, 1));
    return 1;
  }
  // The box has a single button, so any command ends it.
  if (msg == WM_COMMAND) {
    end_dialog(w, 1);
    return 1;
  }
  return 0;
}
}  // namespace

// Returns defbutton whatever happens in the box; the dialog's own result is not used.
int standard_box(const char *title, const char *text, int defbutton) {
  if (!has_display() && !input_fn && !interactive_terminal()) {
    fprintf(stderr, "%s: %s\n", title ? title : "", text ? text : "");
    fflush(stderr);
    return defbutton;
  }
  // The array must outlive run_dialog, as the template points to it. The button is centred, (400 -
  // 80) / 2 = 160, and ends at 142, which leaves 12 of the 154 rows below it.
  const control controls[] = {
      {kind::static_text, 100, 12, 12, 376, 96, text ? text : ""},
      {kind::push_button, 1, 160, 118, 80, 24, "Ok"},
  };
  const dialog_template t{title ? title : "", 400, 154, controls, 2};
  run_dialog(t, box_proc, 0);
  return defbutton;
}

// --- backend ---------------------------------------------------------------------------

bool has_display() { return backend::x11_open(); }

bool display_built() { return backend::x11_built(); }

unsigned long native_window(hwnd w) { return backend::x11_native(w); }

void screen_size(int32_t *width, int32_t *height) {
  // Without a screen a fixed size is given, so dialogs can still be placed and centred.
  if (!backend::x11_screen(width, height)) {
    *width = 1024;
    *height = 768;
  }
}

// Debug builds only. It takes the lock itself and is called after each change of the table's
// shape: a window made, removed or resized.
void check() {
#ifndef NDEBUG
  std::lock_guard g(lock);
  for (auto &[h, wi] : windows) {
    assert(wi.pixels.size() == static_cast<size_t>(wi.cw) * wi.ch);
    if (wi.has_update)
      assert(wi.update.left >= 0 && wi.update.top >= 0 && wi.update.right <= wi.cw &&
             wi.update.bottom <= wi.ch);
    assert(!wi.parent || find(wi.parent));
    assert(h < next_handle);
  }
#endif
}

}  // namespace zu::platform::win
