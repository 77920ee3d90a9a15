// Between the window layer's core and its display mirror. The core owns every window and
// its pixels; the mirror only shows top-level windows and turns display input into the
// core's messages. Without Xlib (or without a display) every x11_* call does nothing and
// answers false or 0.
#pragma once

#include "platform/window.h"

#include <string>

namespace zu::platform::win::backend {

// Opens the display once (DISPLAY set, a 24- or 32-bit true-colour screen); true when it is
// open. ZU_HEADLESS=1 keeps the layer headless even under a display.
bool x11_open();
bool x11_built();
bool x11_screen(int32_t *width, int32_t *height);
void x11_create(hwnd w, int32_t x, int32_t y, int32_t cw, int32_t ch, const char *title);
void x11_destroy(hwnd w);
void x11_title(hwnd w, const char *title);
void x11_move(hwnd w, int32_t x, int32_t y, int32_t cw, int32_t ch);
// Shows part r of a top-level window's client area (children composed on it).
void x11_present(hwnd w, const rect &r);
// Takes the display's pending events; answers how many became messages or repaints.
size_t x11_events();
// Waits up to ms milliseconds for display input.
void x11_wait(int ms);
unsigned long x11_native(hwnd w);

// The core's side, for the mirror. compose calls put with the composed pixels of r (stride
// in pixels); labels lists the texts of a top-level window's controls; button_at finds the
// enabled push button under a point of the client area.
void compose(hwnd top, const rect &r,
             void (*put)(const rect &, const uint32_t *, int32_t stride, void *), void *ctx);
struct label {
  int32_t x, y, w, h;
  bool button;
  std::string text;
};
size_t labels(hwnd top, label *out, size_t max);
hwnd button_at(hwnd top, int32_t x, int32_t y);

}  // namespace zu::platform::win::backend
