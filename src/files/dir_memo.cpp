// MemoRead and MemoWrit: a whole file read into one new STRING, and one STRING written as
// a whole file, through the file layer's opens, reads and writes (so names are looked up
// as every file name is, and the ANSI setting converts the bytes as the text reads and
// writes do).
//
// Invariants: the read buffer lives in static memory and never moves, so the file's bytes
// are copied into dynamic memory only once, at the end; the file is closed and the buffer
// freed on every way out, a BREAK from the error handler included.
#include "arith/arith.h"
#include "core/values.h"
#include "files/dirs.h"
#include "memory/dynmem.h"

#include <zuleno/dirs.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

namespace {

// Bytes read at a time, and the step by which the buffer grows while reads come back full.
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
  MyErrorClear();
  ErrInfo *e = _ZUDBErrInfoPtr();
  e->dwGenCode = ZU_EG_MEM;
  e->symFunc = zu::files::kSymMemoRead;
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
  uint32_t size = kMemoChunk, total = 0;
  for (;;) {
    const uint32_t got = FRead4(f.handle, buf.p + total, kMemoChunk, fANSI_RT);
    total += got;
    if (got != kMemoChunk) break;
    // A full read may have more behind it: make room for another chunk. The sizes are
    // checked so that a file near 4 GiB fails as memory, not by wrapping.
    if (size > UINT32_MAX - kMemoChunk) {
      f.close();
      buf.release();
      memo_memory_error(UINT32_MAX);
      return 0;
    }
    char *grown = static_cast<char *>(MemRealloc(buf.p, size + kMemoChunk));
    if (!grown) {
      f.close();
      buf.release();
      memo_memory_error(size + kMemoChunk);
      return 0;
    }
    buf.p = grown;
    size += kMemoChunk;
  }
  f.close();
  // The buffer does not move, so the copy may allocate freely.
  return zu::gc::alloc_string_copy(buf.p, total);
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
