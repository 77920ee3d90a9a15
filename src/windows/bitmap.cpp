// ShowBitmap and StretchBitmap: a BMP file read whole (through the file search), decoded by
// the checked reader and drawn into a window of the window layer inside one begin/end
// paint. The decoded picture already holds the colours of the file's table, so the window
// gets the same pixels as through a palette of those colours.
//
// Invariants:
//  1. The file is closed and the picture freed on every way out, a BREAK from the error
//     block included (both are held by guards).
//  2. The error record names a bounded copy of the file name (at most 260 characters).
#include "platform/window.h"
#include "windows/bmp.h"
#include "windows/windows.h"

#include "errors/errors.h"

#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <cstring>
#include <new>
#include <vector>

namespace zu::windows {

namespace win = zu::platform::win;

namespace {

char file_name[kMaxFileName + 1];  // the file of the current call, for its error record
char window_title[1024];

struct file_guard {
  uint32_t h;
  ~file_guard() {
    if (h != ZU_FILE_BAD) FClose(h);
  }
};

uint32_t raise(uint32_t gen, uint32_t os) {
  ErrInfo &r = zu::errors::current();
  r = zu::errors::record("BASE", gen, 0, 2);
  r.dwOsCode = os;
  r.pszFileName = file_name;
  r.dwTries = 1;
  ErrorExec(&r);
  return 0;
}

// Reads and decodes the file; answers 0 or the general error code, with the file closed.
uint32_t load(const char *name, zu::bmp::picture *pic, uint32_t *os) {
  file_guard f{FxOpen(name, ZU_FO_READ, nullptr)};
  if (f.h == ZU_FILE_BAD) {
    *os = uiTxError_RT;
    return ZU_EG_OPEN;
  }
  const uint32_t size = FSeek3(f.h, 0, 2);
  if (size == ZU_FILE_BAD || FSeek3(f.h, 0, 0) != 0) {
    *os = uiTxError_RT;
    return ZU_EG_READ;
  }
  if (size > zu::bmp::kMaxFile) return ZU_EG_WRONGOPS;
  std::vector<uint8_t> data;
  try {
    data.resize(size);
  } catch (const std::bad_alloc &) {
    return ZU_EG_MEM;
  }
  uint32_t got = 0;
  while (got < size) {
    const uint32_t n = FRead3(f.h, data.data() + got, size - got);
    if (n == 0 || n == ZU_FILE_BAD) break;
    got += n;
  }
  switch (zu::bmp::decode(data.data(), got, pic)) {
    case zu::bmp::status::ok: return 0;
    case zu::bmp::status::truncated: return ZU_EG_READ;
    case zu::bmp::status::memory: return ZU_EG_MEM;
    default: return ZU_EG_WRONGOPS;
  }
}

uint32_t show(uint32_t hwnd, const char *name, const char *title, bool stretch) {
  copy_bounded(file_name, sizeof file_name, name);
  copy_bounded(window_title, sizeof window_title, title);
  if (!hwnd) hwnd = win::focus();
  if (!hwnd) hwnd = own_window();
  if (!win::is_window(hwnd)) return 0;
  zu::bmp::picture pic;
  uint32_t os = 0;
  if (const uint32_t gen = load(name ? name : "", &pic, &os)) return raise(gen, os);
  win::set_title(hwnd, window_title);
  win::rect wr, cr;
  if (!stretch && win::window_rect(hwnd, &wr) && win::client_rect(hwnd, &cr))
    win::move_window(hwnd, wr.left, wr.top, pic.width + wr.width() - cr.width(),
                     wr.height() - cr.height() + pic.height + 1);
  win::invalidate(hwnd, nullptr, true);
  win::paint_info p;
  if (!win::begin_paint(hwnd, &p)) return 0;
  win::rect dst{0, 0, pic.width, pic.height};
  if (stretch) win::client_rect(hwnd, &dst);
  const bool drawn = win::draw_pixels(hwnd, dst, pic.pixels.data(), pic.width, pic.height);
  win::end_paint(hwnd, &p);
  return drawn ? 1 : 0;
}

}  // namespace

}  // namespace zu::windows

ZU_API uint32_t ZU_STDCALL ShowBitmap(uint32_t hwnd, const char *file, const char *title) {
  return zu::windows::show(hwnd, file, title, false);
}

ZU_API uint32_t ZU_STDCALL StretchBitmap(uint32_t hwnd, const char *file, const char *title) {
  return zu::windows::show(hwnd, file, title, true);
}
