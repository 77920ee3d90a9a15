// The display mirror of the window layer through Xlib. Each top-level window of the layer
// has one X window of its client area's size; the layer's surface is its backing store, so
// exposure is answered from the surface without asking the window's procedure. Control
// texts are drawn with the server's default font over the composed pixels.
//
// Invariants:
//  1. The display is opened at most once per process; all Xlib calls happen under the
//     mirror's own lock (Xlib is not made thread-safe here).
//  2. natives maps exactly the live top-level windows created while the display was open.
#include "platform/window_backend.h"

#include <cstdlib>
#include <cstring>

#if ZU_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <vector>
#endif

namespace zu::platform::win::backend {

#if ZU_HAVE_X11

namespace {

std::recursive_mutex xlock;
Display *dpy = nullptr;
bool tried = false;
int screen = 0;
Atom wm_delete = 0;
std::map<hwnd, Window> natives;

hwnd hwnd_of(Window x) {
  for (auto &[h, n] : natives)
    if (n == x) return h;
  return 0;
}

struct put_ctx {
  Window win;
};

void put(const rect &r, const uint32_t *px, int32_t stride, void *ctx) {
  const Window win = static_cast<put_ctx *>(ctx)->win;
  const int32_t w = r.width(), h = r.height();
  // A 32-bit ZPixmap of the screen's true-colour visual: 0x00RRGGBB is its pixel value.
  std::vector<uint32_t> buf(static_cast<size_t>(w) * h);
  for (int32_t row = 0; row < h; ++row)
    memcpy(&buf[static_cast<size_t>(row) * w], px + static_cast<size_t>(row) * stride,
           sizeof(uint32_t) * w);
  XImage *img = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap,
                             0, reinterpret_cast<char *>(buf.data()), w, h, 32, w * 4);
  if (!img) return;
  XPutImage(dpy, win, DefaultGC(dpy, screen), img, 0, 0, r.left, r.top, w, h);
  img->data = nullptr;  // the buffer is ours
  XDestroyImage(img);
}

void draw_labels(hwnd w, Window win) {
  label l[32];
  size_t n = labels(w, l, 32);
  GC gc = DefaultGC(dpy, screen);
  XSetForeground(dpy, gc, BlackPixel(dpy, screen));
  for (size_t i = 0; i < n; ++i) {
    // Lines of the text (its own line ends, and long lines wrapped at blanks to the
    // control's width, 6 pixels a character), centred in the control; 14 pixels a line.
    std::vector<std::string> lines;
    const size_t width = static_cast<size_t>(l[i].w > 12 ? l[i].w / 6 - 1 : 1);
    const std::string &t = l[i].text;
    for (size_t start = 0; start <= t.size();) {
      size_t end = t.find('\n', start);
      if (end == std::string::npos) end = t.size();
      std::string s = t.substr(start, end - start);
      if (!s.empty() && s.back() == '\r') s.pop_back();
      while (s.size() > width) {
        size_t cut = s.rfind(' ', width);
        if (cut == std::string::npos || cut == 0) cut = width;
        lines.push_back(s.substr(0, cut));
        s.erase(0, cut + (s[cut] == ' ' ? 1 : 0));
      }
      lines.push_back(s);
      start = end + 1;
    }
    const int n_lines = static_cast<int>(lines.size());
    for (int line = 0; line < n_lines; ++line) {
      const std::string &s = lines[line];
      const int tw = static_cast<int>(s.size()) * 6;
      const int x = l[i].x + (l[i].w - tw) / 2;
      const int y = l[i].y + (l[i].h - n_lines * 14) / 2 + 11 + line * 14;
      XDrawString(dpy, win, gc, x, y, s.c_str(), static_cast<int>(s.size()));
    }
  }
}

void show(hwnd w, const rect &r) {
  auto it = natives.find(w);
  if (it == natives.end()) return;
  put_ctx c{it->second};
  compose(w, r, put, &c);
  draw_labels(w, it->second);
  XSync(dpy, False);
}

}  // namespace

bool x11_built() { return true; }

bool x11_open() {
  std::lock_guard g(xlock);
  if (tried) return dpy != nullptr;
  tried = true;
  const char *headless = getenv("ZU_HEADLESS");
  if (headless && *headless && strcmp(headless, "0") != 0) return false;
  if (!getenv("DISPLAY")) return false;
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  screen = DefaultScreen(dpy);
  Visual *v = DefaultVisual(dpy, screen);
  if (DefaultDepth(dpy, screen) < 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF) {
    XCloseDisplay(dpy);  // not a true-colour screen our pixels can go to as they are
    dpy = nullptr;
    return false;
  }
  wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  return true;
}

bool x11_screen(int32_t *width, int32_t *height) {
  if (!x11_open()) return false;
  std::lock_guard g(xlock);
  *width = DisplayWidth(dpy, screen);
  *height = DisplayHeight(dpy, screen);
  return true;
}

void x11_create(hwnd w, int32_t x, int32_t y, int32_t cw, int32_t ch, const char *title) {
  if (!x11_open()) return;
  std::lock_guard g(xlock);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x + kFrameSide, y + kFrameTop,
                                   cw > 0 ? cw : 1, ch > 0 ? ch : 1, 0, BlackPixel(dpy, screen),
                                   WhitePixel(dpy, screen));
  XSelectInput(dpy, win, ExposureMask | ButtonPressMask | StructureNotifyMask);
  XSetWMProtocols(dpy, win, &wm_delete, 1);
  XStoreName(dpy, win, title);
  XSizeHints hints{};
  hints.flags = PPosition | USPosition;
  hints.x = x + kFrameSide;
  hints.y = y + kFrameTop;
  XSetWMNormalHints(dpy, win, &hints);
  XMapWindow(dpy, win);
  natives[w] = win;
  // Wait until the server shows it, so that the first paint reaches the screen.
  XEvent e;
  do XWindowEvent(dpy, win, StructureNotifyMask, &e);
  while (e.type != MapNotify);
}

void x11_destroy(hwnd w) {
  std::lock_guard g(xlock);
  auto it = natives.find(w);
  if (it == natives.end() || !dpy) return;
  XDestroyWindow(dpy, it->second);
  XSync(dpy, False);
  natives.erase(it);
}

void x11_title(hwnd w, const char *title) {
  std::lock_guard g(xlock);
  auto it = natives.find(w);
  if (it == natives.end() || !dpy) return;
  XStoreName(dpy, it->second, title);
  XFlush(dpy);
}

void x11_move(hwnd w, int32_t x, int32_t y, int32_t cw, int32_t ch) {
  std::lock_guard g(xlock);
  auto it = natives.find(w);
  if (it == natives.end() || !dpy) return;
  XMoveResizeWindow(dpy, it->second, x + kFrameSide, y + kFrameTop, cw > 0 ? cw : 1,
                    ch > 0 ? ch : 1);
  XSync(dpy, False);
}

void x11_present(hwnd w, const rect &r) {
  std::lock_guard g(xlock);
  if (!dpy) return;
  show(w, r);
}

size_t x11_events() {
  if (!dpy) return 0;
  size_t n = 0;
  for (;;) {
    hwnd w = 0, pressed = 0;
    bool closing = false;
    rect area{};
    {
      std::lock_guard g(xlock);
      if (!XPending(dpy)) break;
      XEvent e;
      XNextEvent(dpy, &e);
      w = hwnd_of(e.xany.window);
      if (!w) continue;
      if (e.type == Expose) {
        area = {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                e.xexpose.y + e.xexpose.height};
        show(w, area);
        ++n;
        continue;
      }
      if (e.type == ButtonPress && e.xbutton.button == Button1)
        pressed = button_at(w, e.xbutton.x, e.xbutton.y);
      else if (e.type == ClientMessage &&
               static_cast<Atom>(e.xclient.data.l[0]) == wm_delete)
        closing = true;
      else
        continue;
    }
    // Outside the mirror's lock: these reach window procedures.
    if (pressed && click(pressed)) ++n;
    if (closing && post(w, WM_SYSCOMMAND, SC_CLOSE, 0)) ++n;
  }
  return n;
}

void x11_wait(int ms) {
  int fd;
  {
    std::lock_guard g(xlock);
    if (!dpy) return;
    if (XPending(dpy)) return;
    fd = ConnectionNumber(dpy);
  }
  pollfd p{fd, POLLIN, 0};
  poll(&p, 1, ms);
}

unsigned long x11_native(hwnd w) {
  std::lock_guard g(xlock);
  auto it = natives.find(w);
  return it == natives.end() ? 0 : it->second;
}

#else  // built without Xlib: headless only

bool x11_built() { return false; }
bool x11_open() { return false; }
bool x11_screen(int32_t *, int32_t *) { return false; }
void x11_create(hwnd, int32_t, int32_t, int32_t, int32_t, const char *) {}
void x11_destroy(hwnd) {}
void x11_title(hwnd, const char *) {}
void x11_move(hwnd, int32_t, int32_t, int32_t, int32_t) {}
void x11_present(hwnd, const rect &) {}
size_t x11_events() { return 0; }
void x11_wait(int) {}
unsigned long x11_native(hwnd) { return 0; }

#endif

}  // namespace zu::platform::win::backend
