// MemoRead and MemoWrit: a whole file read into one new STRING, and one STRING written as
// a whole file, through the file layer's opens, reads and writes (so names are looked up
// as every file name is, and the ANSI setting converts the bytes as the text reads and
// writes do).
//
// Invariants: the read buffer lives in static memory and never moves, so the file's bytes
// are copied into dynamic memory only once, at the end; the file is closed and the buffer
// freed on every way out, a BREAK from the error handler included.
#include "arith/arith.h"
#include "base/values.h"
#include "errors/errors.h"
#include "files/dirs.h"
#include "memory/dynmem.h"

#include <zuleno/dirs.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cstring>

namespace {

// The size of the first read buffer.
constexpr uint32_t kMemoChunk = 65520;

struct open_file {
  uint32_t handle = ZU_FILE_BAD;
  ~open_file() { close(); }
  void close() {
    if (handle != ZU_FILE_BAD) FClose(handle);
    handle = ZU_FILE_BAD;
  }
};

struct static_buffer {
  char *p = nullptr;
  ~static_buffer() { release(); }
  void release() {
    if (p) MemFree(p);
    p = nullptr;
  }
};

// The memory error of MemoRead for a buffer of size bytes that could not be had.
void memo_memory_error(uint32_t size) {
  ErrInfo *e = &zu::errors::start_error(ZU_EG_MEM, zu::files::kSymMemoRead, nullptr);
  e->dwMaxSize = size;
  MyErrorExec();
}

}  // namespace

ZU_API uint32_t ZU_STDCALL MemoRead(const char *name) {
  zu::arith::enter_frame(__builtin_frame_address(0));
  open_file f;
  f.handle = FOpen2(name, 0);
  if (f.handle == ZU_FILE_BAD) return 0;
  static_buffer buf;
  buf.p = static_cast<char *>(MemAlloc(kMemoChunk));
  if (!buf.p) {
    f.close();
    memo_memory_error(kMemoChunk);
    return 0;
  }
  // Reads fill the buffer; while they come back full it doubles, so a long file costs a
  // number of copies logarithmic in its size. A file longer than the longest string
  // dynamic memory can ever hold is the memory error at once, without reading on.
  const uint32_t limit = zu::gc::max_string_length();
  uint32_t size = kMemoChunk, total = 0;
  for (;;) {
    const uint32_t want = size - total;
    const uint32_t got = FRead4(f.handle, buf.p + total, want, fANSI_RT);
    total += got;
    if (got != want) break;
    if (size > limit) {
      f.close();
      buf.release();
      memo_memory_error(size);
      return 0;
    }
    // Never more than one byte past the longest string: a buffer that fills then is the
    // memory error, and no larger buffer is asked of static memory for nothing.
    const uint32_t doubled = size > UINT32_MAX / 2 ? UINT32_MAX : size * 2;
    const uint32_t grown_size = limit < UINT32_MAX && doubled > limit + 1 ? limit + 1 : doubled;
    char *grown = static_cast<char *>(MemRealloc(buf.p, grown_size));
    if (!grown) {
      f.close();
      buf.release();
      memo_memory_error(grown_size);
      return 0;
    }
    buf.p = grown;
    size = grown_size;
  }
  f.close();
  // The buffer does not move, so the copy may allocate freely; a text too long for what
  // dynamic memory has left is the memory error of MEMOREAD, and the result the null string.
  const zu::gc::request_scope named(zu::files::kSymMemoRead, "MEMOREAD");
  const uint32_t r = zu::gc::try_alloc_string(total);
  if (r && total) std::memcpy(reinterpret_cast<void *>(r), buf.p, total);
  return r;
}

ZU_API ZU_LOGIC ZU_STDCALL MemoWrit(const char *name, uint32_t text) {
  zu::arith::enter_frame(__builtin_frame_address(0));
  if (!name) return 0;
  open_file f;
  f.handle = FCreate2(name, ZU_FATTR_NORMAL);
  if (f.handle == ZU_FILE_BAD) return 0;
  const uint32_t len = zu::values::string_length(text);
  // A write of 0 bytes would truncate at the position, which is 0 anyway: skip it.
  const uint32_t written =
      len ? FWrite4(f.handle, reinterpret_cast<const void *>(text), len, fANSI_RT) : 0;
  f.close();
  return written == len ? 1 : 0;
}
