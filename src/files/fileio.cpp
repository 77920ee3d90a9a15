// The file functions on handles and names: open and create, reads (bytes, text, lines),
// writes, positioning, size, locks, flushing, closing, erasing, renaming and copying.
//
// Invariants:
//  1. Every function leaves its outcome in the file error number: 0, a system code, 257
//     for a read that gave no bytes, 258 for an operation that could not be attempted.
//  2. No dynamic value is kept across an allocation: a program's STRING arguments are
//     copied (or read from a rooted slot) before anything allocates, and the bytes a read
//     returns as a new STRING are read into a buffer of our own first.
//  3. Positions are cut to 32 bits, as the handle functions report them; 4294967295 means
//     failure.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "arith/arith.h"
#include "core/subsystems.h"
#include "errors/errors.h"
#include "errors/interrupt.h"
#include "files/files.h"
#include "memory/dynmem.h"
#include "symbols/atom_numbers.h"
#include "text/strings.h"

#include <zuleno/callconv.h>
#include <zuleno/runtime.h>

using namespace zu::files;
namespace plat = zu::platform;

namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// Addresses below this are taken as values put where a buffer address belongs.
constexpr uint32_t kLowestBuffer = 65535;
// One value marks both a bad handle and a failed 32-bit position, so position_of and FSeek3 return
// it as well as the open functions.
constexpr uint32_t kBad = ZU_FILE_BAD;

// This has to be a macro: __builtin_frame_address(0) gives the frame of the function it is
// expanded in, and the error calls need the exported function's frame, not a helper's.
#define ZU_OWN_FRAME (zu::arith::enter_frame(__builtin_frame_address(0)))

using zu::text::read_args;

// The first n arguments of the counted entry whose count word is count into a (NIL for
// those not passed); used in the entry itself, which owns the argument list.
#define ZU_READ_ARGS(count, a, n) \
  do {                            \
    va_list ap;                   \
    va_start(ap, count);          \
    read_args(count, ap, a, n);   \
    va_end(ap);                   \
  } while (0)

// The USUAL of a FLOAT holds the address of the double, not its bits. A null address reads as 0.
double float_of(USUAL u) {
  double d = 0;
  if (u.value) std::memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
  return d;
}

// A handle given as PTR, a whole number or a FLOAT; anything else is no handle.
uint32_t handle_of(USUAL u) {
  switch (u.type) {
    case ZU_T_PTR:
    case ZU_T_LONGINT:
    case ZU_T_DWORD: return u.value;
    // The step through int64_t lets negative numbers wrap in a defined way: -1.0 becomes -1 and
    // then 4294967295, which is kBad.
    case ZU_T_FLOAT: return static_cast<uint32_t>(static_cast<int64_t>(float_of(u)));
    default: return kBad;
  }
}

// A whole number given as LONGINT or FLOAT; dflt for NIL and other types.
int32_t long_of(USUAL u, int32_t dflt) {
  switch (u.type) {
    case ZU_T_LONGINT:
    case ZU_T_DWORD: return static_cast<int32_t>(u.value);
    case ZU_T_FLOAT: {
      const double d = float_of(u);
      // Written as a negation so that a NaN also yields dflt. Values up to 4294967295 pass because
      // callers may want unsigned numbers: 3000000000.0 comes back as -1294967296, and a cast to
      // uint32_t restores it.
      if (!(d > -2147483649.0 && d < 4294967296.0)) return dflt;
      return static_cast<int32_t>(static_cast<int64_t>(d));
    }
    default: return dflt;
  }
}

// The length comes from the block header, so zero bytes inside a STRING count as characters. The
// null STRING is the empty one.
uint32_t str_len(uint32_t s) { return s ? ZuBlockHeader(s)->length : 0; }

ZU_RESULT ptr_result(uint32_t h) { return ZuResult(h, ZU_T_PTR); }
ZU_RESULT long_result(uint32_t v) { return ZuResult(v, ZU_T_LONGINT); }

// The read core: bytes read; the error number 0, the system code, or 257 for none.
uint32_t read_core(uint32_t h, void *buf, uint32_t n) {
  uint32_t err;
  const uint32_t got = plat::file_read(h, buf, n, &err);
  zu::errors::check_interrupt();
  set_error(err ? err : got == 0 ? ZU_FERR_EOF : 0);
  return got;
}

// Moves by 0 from the current position to learn it. The error number is left alone; each caller
// stores err itself.
uint32_t position_of(uint32_t h, uint32_t *err) {
  uint64_t pos;
  if (!plat::file_seek(h, 0, 1, &pos, err)) return kBad;
  return static_cast<uint32_t>(pos);
}

// The write core; a count of 0 truncates the file at the current position and answers it.
uint32_t write_core(uint32_t h, const void *buf, uint32_t n) {
  uint32_t err;
  if (n == 0) {
    const uint32_t pos = position_of(h, &err);
    // Truncation runs only when the position is known, so err still holds the seek's code if that
    // step failed.
    if (pos != kBad) plat::file_truncate(h, pos, &err);
    set_error(err);
    // At position 500 the answer is 500, although nothing was written. A 0 can mean a failure or a
    // truncation at the start; the error number tells them apart.
    return err ? 0 : pos;
  }
  const uint32_t put = plat::file_write(h, buf, n, &err);
  set_error(err);
  return put;
}

// Converts a copy, so the program's own STRING stays ANSI. The conversion keeps the length, so the
// count returned can be compared with n. Callers send null buffers and zero counts to write_core
// instead, since a std::string cannot be built from a null pointer with a length.
uint32_t write_converted(uint32_t h, const void *buf, uint32_t n) {
  std::string copy(static_cast<const char *>(buf), n);
  zu::nation::ansi_to_oem(copy.data(), n);
  return write_core(h, copy.data(), n);
}

// Text and line end go out in one write, and the count returned includes the two bytes of the line
// end: 5 characters give 7. As at least two bytes are always written, an empty line never reaches
// the truncating case of write_core.
uint32_t puts_core(uint32_t h, const void *buf, uint32_t n) {
  std::string line;
  line.reserve(size_t(n) + 2);
  if (n) line.assign(static_cast<const char *>(buf), n);
  line += "\r\n";
  return write_core(h, line.data(), static_cast<uint32_t>(line.size()));
}

// FRead and FReadText on a STRING variable.
// text: the variable is cut to the bytes read, converted from OEM when the ANSI setting is
// off.
uint32_t read_variable(uint32_t h, uint32_t *var, uint32_t n, bool text, void *frame) {
  if (!var) {
    set_error(ZU_FERR_NOTRIED);
    return 0;
  }
  const uint32_t s = *var;
  if (s && s < kLowestBuffer) {
    MyPtrError(kSymFRead3, s, 2, frame);
    return 0;
  }
  uint32_t got;
  if (!s || str_len(s) < n) {
    // The variable is too short for the count: read in pieces into a buffer of our own, so
    // that a huge count costs only what the file gives, then make the variable that long
    // (never shorter than it was; the bytes after those read are zeros).
    constexpr uint32_t kPiece = 64 * 1024;
    std::string bytes;
    uint32_t err = 0;
    while (bytes.size() < n) {
      const uint32_t want = std::min<uint32_t>(kPiece, n - static_cast<uint32_t>(bytes.size()));
      const size_t at = bytes.size();
      bytes.resize(at + want);
      const uint32_t part = plat::file_read(h, bytes.data() + at, want, &err);
      bytes.resize(at + part);
      if (err || part < want) break;
    }
    got = static_cast<uint32_t>(bytes.size());
    set_error(err ? err : got == 0 ? ZU_FERR_EOF : 0);
    const uint32_t len = std::max(got, s ? str_len(s) : 0u);
    const uint32_t r = zu::gc::alloc_string(len);
    if (got) std::memcpy(reinterpret_cast<void *>(r), bytes.data(), got);
    *var = r;
  } else {
    got = read_core(h, reinterpret_cast<void *>(*var), n);
  }
  if (text) {
    if (!fANSI_RT) zu::nation::oem_to_ansi(reinterpret_cast<char *>(*var), got);
    if (str_len(*var) != got)
      *var = got ? zu::gc::alloc_string_copy(reinterpret_cast<const void *>(*var), got) : 0;
  }
  return got;
}

uint32_t read_buffer(uint32_t h, void *buf, uint32_t n, uint32_t sym, void *frame) {
  // The limit catches a null pointer as well as small numbers passed as an address. Nothing is
  // read then, so the file position does not move.
  if (reinterpret_cast<uintptr_t>(buf) < kLowestBuffer) {
    MyPtrError(sym, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buf)), 2, frame);
    return 0;
  }
  return read_core(h, buf, n);
}

// Raises an open or create error of FCopy; true when the handler asks for a retry.
bool copy_error(uint32_t gen) {
  ErrInfo *e = &zu::errors::start_error(gen, kSymCopyFile, nullptr);
  e->dwSubCode = ZU_DBSUB_COPY_FILE;
  e->pszFuncName = "COPYFILE";
  static char name[kLastPathMax + 1];
  const std::string &lp = last_path();
  std::memcpy(name, lp.c_str(), lp.size() + 1);
  e->pszFileName = name;
  e->dwOsCode = error();
  e->fCanDefault = 1;
  e->fCanRetry = 1;
  const USUAL answer = ZuUsualOf(MyErrorExec());
  return answer.type == ZU_T_LOGIC && answer.value;
}

}  // namespace

namespace {
// True when the first argument of a counted entry has the type it needs; otherwise the
// file error "not tried" and the type error of the function sym (no substitute).
bool first_is(const USUAL &a, uint32_t type, uint32_t sym, void *own) {
  if (a.type == type) return true;
  set_error(ZU_FERR_NOTRIED);
  MyTypeError(sym, a, 1, type, 0, ZU_TE_NOSUBST, own);
  return false;
}
}  // namespace

// --- opening --------------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL FOpen(uint32_t count, ...) {
  void *own = ZU_OWN_FRAME;
  USUAL a[2];
  ZU_READ_ARGS(count, a, 2);
  if (!first_is(a[0], ZU_T_STRING, kSymFOpen, own)) return ptr_result(kBad);
  const std::string name(reinterpret_cast<const char *>(a[0].value), str_len(a[0].value));
  return ptr_result(FOpen2(name.c_str(), static_cast<uint32_t>(long_of(a[1], 0))));
}

ZU_API uint32_t ZU_STDCALL FOpen2(const char *name, uint32_t mode) {
  // A null name fails quietly here with 258, whereas FCreate2 raises a type error for it.
  if (!name) {
    set_error(ZU_FERR_NOTRIED);
    return kBad;
  }
  return open_name(native_name(name), mode_params(mode), false);
}

namespace {
// Shared by FCreate and FCreate2. The handle can read and write and shares the file with no one;
// of the attributes only the read-only bit has an effect.
uint32_t create_core(const char *name, uint32_t attributes) {
  plat::open_params p;
  p.read = p.write = true;
  p.share_read = p.share_write = false;
  p.disp = plat::disposition::create_always;
  p.read_only_file = (attributes & ZU_FATTR_READONLY) != 0;
  return open_name(native_name(name), p, false);
}
}  // namespace

ZU_API ZU_RESULT ZU_CDECL FCreate(uint32_t count, ...) {
  void *own = ZU_OWN_FRAME;
  USUAL a[2];
  ZU_READ_ARGS(count, a, 2);
  if (!first_is(a[0], ZU_T_STRING, kSymFCreate, own)) return ptr_result(kBad);
  uint32_t attributes = 0;
  if (a[1].type == ZU_T_LONGINT) {
    attributes = a[1].value;
  } else if (a[1].type == ZU_T_FLOAT) {
    const double d = float_of(a[1]);
    attributes = d > 0 && d < 4294967296.0 ? static_cast<uint32_t>(d) : 0;
  } else if (a[1].type == ZU_T_STRING) {
    attributes = String2FAttr(reinterpret_cast<const char *>(a[1].value));
  }
  const std::string name(reinterpret_cast<const char *>(a[0].value), str_len(a[0].value));
  return ptr_result(create_core(name.c_str(), attributes));
}

ZU_API uint32_t ZU_STDCALL FCreate2(const char *name, uint32_t attributes) {
  void *own = ZU_OWN_FRAME;
  if (!name) {
    set_error(ZU_FERR_NOTRIED);
    MyTypeError(kSymFCreate, USUAL{0, ZU_T_PTR}, 1, ZU_T_STRING, 0, ZU_TE_NOSUBST, own);
    return kBad;
  }
  return create_core(name, attributes);
}

ZU_API uint32_t ZU_STDCALL FxOpen(const char *name, uint32_t mode, const char *path) {
  return search_open(name, mode_params(mode), path, false);
}

ZU_API uint32_t ZU_STDCALL FxCreate(const char *name, uint32_t access, uint32_t sharing,
                                    uint32_t disposition, uint32_t flags, const char *path) {
  // Checked before the cast to plat::disposition below, so a number outside 1 to 5 never gets into
  // the open parameters.
  if (disposition < 1 || disposition > 5) {
    set_error(plat::kErrInvalidParameter);
    return kBad;
  }
  plat::open_params p;
  constexpr uint32_t kGenericAll = 0x10000000u;
  // Reading is implied unless only writing is asked for: an access of 0 gives a read-only handle,
  // ZU_FA_WRITE alone a write-only one, and kGenericAll both.
  p.read = (access & (ZU_FA_READ | kGenericAll)) != 0 || (access & ZU_FA_WRITE) == 0;
  p.write = (access & (ZU_FA_WRITE | kGenericAll)) != 0;
  p.share_read = (sharing & ZU_FS_READ) != 0;
  p.share_write = (sharing & ZU_FS_WRITE) != 0;
  p.disp = static_cast<plat::disposition>(disposition);
  p.read_only_file = (flags & ZU_FATTR_READONLY) != 0;
  return search_open(name, p, path, false);
}

ZU_API ZU_LOGIC ZU_STDCALL File(const char *name) {
  if (!name) return 0;
  // A file that another opener holds fails with kErrSharing, yet it was found, so it counts as
  // existing. error() must be read after the search, which the order of || ensures.
  return search_open(name, plat::open_params{}, nullptr, true) != kBad ||
                 error() == plat::kErrSharing
             ? 1
             : 0;
}

// Hands out the path left in last_path(), or the null STRING when there is none.
ZU_API uint32_t ZU_STDCALL FPathName(void) {
  const std::string &p = last_path();
  return p.empty() ? 0 : zu::gc::alloc_string_copy(p.data(), static_cast<uint32_t>(p.size()));
}

namespace {
close_hook_fn close_hook;
}  // namespace
void zu::files::set_close_hook(close_hook_fn fn) { close_hook = fn; }

ZU_API ZU_LOGIC ZU_STDCALL FClose(uint32_t handle) {
  if (close_hook) close_hook(handle);
  uint32_t err;
  const bool ok = plat::file_close(handle, &err);
  set_error(err);
  return ok ? 1 : 0;
}

// --- reading --------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL FRead(uint32_t handle, uint32_t *str, uint32_t n) {
  return read_variable(handle, str, n, false, ZU_OWN_FRAME);
}

ZU_API uint32_t ZU_STDCALL FRead3(uint32_t handle, void *buf, uint32_t n) {
  return read_buffer(handle, buf, n, kSymFRead3, ZU_OWN_FRAME);
}

ZU_API uint32_t ZU_STDCALL FRead4(uint32_t handle, void *buf, uint32_t n, ZU_LOGIC ansi) {
  const uint32_t got = read_buffer(handle, buf, n, kSymFRead4, ZU_OWN_FRAME);
  // The ansi argument decides here, not the global setting as in FReadText3. The bytes are
  // converted in place in the caller's buffer.
  if (got && !ansi) zu::nation::oem_to_ansi(static_cast<char *>(buf), got);
  return got;
}

ZU_API uint32_t ZU_STDCALL FReadStr(uint32_t handle, uint32_t n) {
  // Read in pieces into a buffer of our own: a huge count costs only what the file holds.
  constexpr uint32_t kPiece = 64 * 1024;
  std::string bytes;
  uint32_t err = 0;
  while (bytes.size() < n) {
    const uint32_t want = std::min<uint32_t>(kPiece, n - static_cast<uint32_t>(bytes.size()));
    const size_t at = bytes.size();
    bytes.resize(at + want);
    const uint32_t got = plat::file_read(handle, bytes.data() + at, want, &err);
    zu::errors::check_interrupt();
    bytes.resize(at + got);
    if (err || got < want) break;
  }
  const uint32_t total = static_cast<uint32_t>(bytes.size());
  set_error(err ? err : total == 0 ? ZU_FERR_EOF : 0);
  if (!fANSI_RT) zu::nation::oem_to_ansi(bytes.data(), total);
  return total ? zu::gc::alloc_string_copy(bytes.data(), total) : 0;
}

ZU_API uint32_t ZU_STDCALL FReadText(uint32_t handle, uint32_t *str, uint32_t n) {
  return read_variable(handle, str, n, true, ZU_OWN_FRAME);
}

ZU_API uint32_t ZU_STDCALL FReadText3(uint32_t handle, void *buf, uint32_t n) {
  const uint32_t got = read_buffer(handle, buf, n, kSymFReadText3, ZU_OWN_FRAME);
  if (got && !fANSI_RT) zu::nation::oem_to_ansi(static_cast<char *>(buf), got);
  return got;
}

ZU_API uint32_t ZU_STDCALL FGetS2(uint32_t handle, uint32_t max) {
  if (max == 0) max = 254;
  const uint32_t want = max > 0xFFFFFFFDu ? 0xFFFFFFFFu : max + 2;
  uint32_t err;
  const uint32_t start = position_of(handle, &err);
  if (start == kBad) {
    set_error(err);
    return 0;
  }
  std::string buf(std::min<uint32_t>(want, 1u << 20), '\0');
  const uint32_t got = plat::file_read(handle, buf.data(), static_cast<uint32_t>(buf.size()), &err);
  zu::errors::check_interrupt();
  if (err || got == 0) {
    set_error(err ? err : uint32_t(ZU_FERR_EOF));
    return 0;
  }
  uint32_t line = got;
  bool ended = false;
  for (uint32_t i = 0; i + 1 < got; ++i) {
    if (buf[i] == '\r' && buf[i + 1] == '\n') {
      line = i;
      ended = true;
      uint64_t pos;
      plat::file_seek(handle, int64_t(start) + i + 2, 0, &pos, &err);
      break;
    }
  }
  if (!ended && buf[got - 1] == '\r') {
    // The read stopped between a carriage return and what follows it: a line feed next
    // ends the line there; anything else leaves the carriage return in the line.
    char next = 0;
    const uint32_t more = plat::file_read(handle, &next, 1, &err);
    if (more == 1 && next == '\n') {
      line = got - 1;
    } else if (more == 1) {
      uint64_t pos;
      plat::file_seek(handle, -1, 1, &pos, &err);
    }
  } else if (!ended && buf[got - 1] == 26) {
    line = got - 1;
  }
  set_error(0);
  return line ? zu::gc::alloc_string_copy(buf.data(), line) : 0;
}

ZU_API ZU_RESULT ZU_CDECL FGetS(uint32_t count, ...) {
  void *own = ZU_OWN_FRAME;
  USUAL a[2];
  ZU_READ_ARGS(count, a, 2);
  if (!first_is(a[0], ZU_T_PTR, kSymFReadLine, own)) return ZuResult(0, ZU_T_STRING);
  const int32_t max = long_of(a[1], 0);
  return ZuResult(FGetS2(a[0].value, max < 0 ? 0 : static_cast<uint32_t>(max)), ZU_T_STRING);
}

// --- writing --------------------------------------------------------------------------------
namespace {
// FWrite, FWriteText and FPutS over their counted arguments: handle, STRING, [count].
ZU_RESULT write_entry(uint32_t count, va_list ap, uint32_t sym, int kind, void *frame) {
  USUAL a[3];
  read_args(count, ap, a, 3);
  if (a[1].type != ZU_T_STRING) {
    set_error(ZU_FERR_NOTRIED);
    MyTypeError(sym, a[1], 2, ZU_T_STRING, 0, ZU_TE_NOSUBST, frame);
    return long_result(0);
  }
  const uint32_t len = str_len(a[1].value);
  uint32_t n = len;
  if (a[2].type != ZU_T_NIL) n = std::min(static_cast<uint32_t>(long_of(a[2], int32_t(len))), len);
  const uint32_t h = handle_of(a[0]);
  const void *bytes = reinterpret_cast<const void *>(a[1].value);
  switch (kind) {
    case 0: return long_result(write_core(h, bytes, n));
    case 1: return long_result(fANSI_RT || n == 0 ? write_core(h, bytes, n) : write_converted(h, bytes, n));
    default: return long_result(puts_core(h, bytes, n));
  }
}
}  // namespace

// FWrite, FWriteText and FPutS: write_entry in its three modes.
#define ZU_WRITE_ENTRY(name, sym, mode)                                   \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) {                    \
    void *own = ZU_OWN_FRAME;                                             \
    va_list ap;                                                           \
    va_start(ap, count);                                                  \
    const ZU_RESULT r = write_entry(count, ap, sym, mode, own);           \
    va_end(ap);                                                           \
    return r;                                                             \
  }
ZU_WRITE_ENTRY(FWrite, kSymFWrite, 0)
ZU_WRITE_ENTRY(FWriteText, kSymFWriteText, 1)
ZU_WRITE_ENTRY(FPutS, kSymFWriteLine, 2)
#undef ZU_WRITE_ENTRY

ZU_API uint32_t ZU_STDCALL FWrite3(uint32_t handle, const void *buf, uint32_t n) {
  return write_core(handle, buf, n);
}

ZU_API uint32_t ZU_STDCALL FWriteText3(uint32_t handle, void *buf, uint32_t n) {
  // Converts the caller's buffer itself, which holds OEM bytes afterwards; writing the same buffer
  // again would convert it twice. FWrite4 works on a copy.
  if (!fANSI_RT && buf && n) zu::nation::ansi_to_oem(static_cast<char *>(buf), n);
  return write_core(handle, buf, n);
}

ZU_API uint32_t ZU_STDCALL FWrite4(uint32_t handle, const void *buf, uint32_t n, ZU_LOGIC ansi) {
  if (ansi || !buf || n == 0) return write_core(handle, buf, n);
  return write_converted(handle, buf, n);
}

ZU_API uint32_t ZU_STDCALL FPutS3(uint32_t handle, const void *buf, uint32_t n) {
  // A null buffer writes just the line end, whatever count was given.
  if (!buf) n = 0;
  return puts_core(handle, buf, n);
}

// --- positioning, size, locks ---------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL FSeek3(uint32_t handle, int32_t offset, uint32_t origin) {
  uint32_t err;
  uint64_t pos;
  const bool ok = plat::file_seek(handle, offset, origin, &pos, &err);
  set_error(err);
  return ok ? static_cast<uint32_t>(pos) : kBad;
}

ZU_API ZU_RESULT ZU_CDECL FSeek(uint32_t count, ...) {
  (void)ZU_OWN_FRAME;
  USUAL a[3];
  ZU_READ_ARGS(count, a, 3);
  return long_result(FSeek3(handle_of(a[0]), long_of(a[1], 0),
                            static_cast<uint32_t>(long_of(a[2], 0))));
}

ZU_API uint32_t ZU_STDCALL FTell(uint32_t handle) { return FSeek3(handle, 0, 1); }

ZU_API uint32_t ZU_STDCALL FRewind(uint32_t handle) {
  const uint32_t r = FSeek3(handle, 0, 0);
  // Success gives 0, the new position; a failure gives the error number instead of the 4294967295
  // that FSeek3 returns.
  return r == kBad ? error() : r;
}

ZU_API ZU_LOGIC ZU_STDCALL FEof(uint32_t handle) {
  uint32_t err;
  uint64_t size;
  const uint32_t pos = position_of(handle, &err);
  // A failure answers true, so a loop that reads until FEof ends on a bad handle. The error number
  // tells this from a real end of file.
  if (pos == kBad || !plat::file_size(handle, &size, &err)) {
    set_error(err);
    return 1;
  }
  set_error(0);
  return pos >= size ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL FChSize(uint32_t handle, uint32_t size) {
  uint32_t err;
  uint64_t pos;
  // The seek comes first, and if it fails the size is not touched. On success the position is left
  // at the new end.
  if (!plat::file_seek(handle, size, 0, &pos, &err) || !plat::file_truncate(handle, size, &err)) {
    set_error(err);
    return kBad;
  }
  set_error(0);
  return size;
}

ZU_API ZU_LOGIC ZU_STDCALL FFLock(uint32_t handle, uint32_t offset, uint32_t length) {
  uint32_t err;
  const bool ok = plat::file_lock(handle, offset, length, true, &err);
  set_error(err);
  return ok ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL FFUnLock(uint32_t handle, uint32_t offset, uint32_t length) {
  uint32_t err;
  const bool ok = plat::file_lock(handle, offset, length, false, &err);
  set_error(err);
  return ok ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL FCommit(uint32_t handle) {
  set_error(0);
  uint32_t err;
  const bool ok = plat::file_sync(handle, &err);
  set_error(err);
  return ok ? 1 : 0;
}

// --- names ----------------------------------------------------------------------------------
// A file that another opener holds open cannot be erased, renamed or replaced: the handles
// of the runtime keep their files as long as they are open.
ZU_API ZU_LOGIC ZU_STDCALL FErase(const char *name) {
  void *own = ZU_OWN_FRAME;
  if (!name) {
    set_error(ZU_FERR_NOTRIED);
    MyPtrError(kSymFErase, 0, 1, own);
    return 0;
  }
  const std::string path = resolve_case(native_name(name));
  // Linux would remove the name of an open file without complaint, so the refusal has to be made
  // here, before the call.
  if (plat::file_in_use(path.c_str())) {
    set_error(plat::kErrSharing);
    return 0;
  }
  uint32_t err;
  const bool ok = plat::file_remove(path.c_str(), &err);
  set_error(err);
  return ok ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL FRename(const char *oldName, const char *newName) {
  if (!oldName || !newName) {
    set_error(ZU_FERR_NOTRIED);
    return 0;
  }
  const std::string from = resolve_case(native_name(oldName));
  const std::string to_native = native_name(newName);
  // The form looked up without regard to case serves only the test for an existing target; the
  // rename itself uses the name built below.
  const std::string to_found = resolve_case(to_native);
  // The new name keeps the case it was given; only its directories are looked up.
  std::string to = to_native;
  const size_t slash = to_native.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string dir = resolve_case(to_native.substr(0, slash + 1));
    // With a directory stored as "docs", the new name "DOCS/New.TXT" becomes "docs/New.TXT".
    to = dir + to_native.substr(slash + 1);
  }
  uint32_t err = 0;
  // An existing target blocks the rename unless it is the source itself. That exception allows a
  // change of case only: for "a.txt" to "A.TXT" the lookup finds "a.txt", the same file.
  if (plat::path_query(to_found.c_str(), &err) != plat::path_kind::none &&
      !plat::same_file(from.c_str(), to_found.c_str())) {
    set_error(plat::kErrFileExists);
    return 0;
  }
  if (plat::file_in_use(from.c_str())) {
    set_error(plat::kErrSharing);
    return 0;
  }
  const bool ok = plat::file_rename(from.c_str(), to.c_str(), &err);
  set_error(err);
  return ok ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL FCopy(const char *source, const char *target) {
  (void)ZU_OWN_FRAME;
  if (!source || !target) {
    set_error(ZU_FERR_NOTRIED);
    return 0;
  }
  const plat::open_params query{};
  for (;;) {
    if (search_open(source, query, nullptr, true) != kBad) break;
    // A source held by another opener was still found, and its path is in last_path(), so the copy
    // goes on.
    if (error() == plat::kErrSharing) break;
    if (!copy_error(ZU_EG_OPEN)) return 0;
  }
  // Has to be a copy, since the search for the target overwrites last_path().
  const std::string from = last_path();
  for (;;) {
    // The target: the file the search finds, else the name as given.
    std::string to;
    if (search_open(target, query, nullptr, true) != kBad || error() == plat::kErrSharing)
      to = last_path();
    else
      to = resolve_case(native_name(target));
    uint32_t err = 0;
    // Only an existing file can be refused here. Read-only is tested before in use, so a target
    // that is both reports access denied.
    if (plat::path_query(to.c_str(), &err) == plat::path_kind::file) {
      if (plat::file_read_only(to.c_str()))
        err = plat::kErrAccessDenied;
      else if (plat::file_in_use(to.c_str()))
        err = plat::kErrSharing;
    } else {
      // path_query may have set a code for a target that does not exist yet, which is no failure
      // for a copy.
      err = 0;
    }
    if (!err) plat::file_copy_replace(from.c_str(), to.c_str(), &err);
    set_error(err);
    if (!err) return 1;
    // Names the target for the error raised below and for FPathName, as the search may have left
    // another path there.
    set_last_path(full_path(to));
    // Access denied, the read-only target included, returns without raising an error; the code is
    // in the error number.
    if (err == plat::kErrAccessDenied) return 0;
    // On a retry the loop searches for the target afresh, so whatever the handler changed on disk
    // is taken into account; the source is not searched again.
    if (!copy_error(ZU_EG_CREATE)) return 0;
  }
}
