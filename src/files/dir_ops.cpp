// The current drive and directory, the application directory, changing, making and
// removing directories, the space of a disk, and the clean-up of file names typed with
// stray spaces (AdjustFName).
//
// Drives: this system has one tree and no drive letters. The current drive is the empty
// text; a drive letter given to DiskSpace or DiskFree names the root file system, and no
// drive (NIL, the null string) the file system of the current directory.
//
// Invariants: byte counts are formed in 64 bits and handed out as FLOATs of the true count;
// names are turned into native paths (drive dropped, backslashes as "/") and looked up
// without regard to case before the system sees them; nothing here keeps a dynamic value
// across an allocation.
#include "arith/arith.h"
#include "core/startup.h"
#include "base/values.h"
#include "files/dirs.h"
#include "files/files.h"
#include "memory/dynmem.h"
#include "platform/dir_services.h"
#include "platform/file_services.h"
#include "platform/platform.h"

#include <zuleno/callconv.h>
#include <zuleno/dirs.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

namespace pf = zu::platform;
using zu::files::native_name;
using zu::files::resolve_case;

uint32_t new_text(const std::string &s) {
  if (s.empty()) return zu::gc::alloc_string(0);
  return zu::gc::alloc_string_copy(s.data(), static_cast<uint32_t>(s.size()));
}

// The common start of DirChange, DirMake and DirRemove: a null name is the pointer error
// (with 258 in the file error number); false then.
bool name_given(const char *dir, uint32_t sym, void *frame) {
  if (dir) return true;
  uiTError_RT = ZU_FERR_NOTRIED;
  MyPtrError(sym, 0, 1, frame);
  uiTError_RT = ZU_FERR_NOTRIED;
  return false;
}

bool is_letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// DiskSpace and DiskFree: the drive argument (count says whether there is one) decides what
// is measured; NIL when it cannot be.
ZU_RESULT disk_bytes(uint32_t count, USUAL drive, uint32_t sym, bool total, void *frame) {
  bool current = false;
  uint8_t letter = 'A';
  if (ZU_COUNT_ARGS(count) == 0) drive = USUAL{0, ZU_T_NIL};
  switch (drive.type) {
    case ZU_T_NIL: current = true; break;
    case ZU_T_LONGINT:
      // 0 and 1 name the first two drives, not the current one.
      if (drive.value != 0) letter = static_cast<uint8_t>('A' + (drive.value & 0xFF));
      break;
    case ZU_T_STRING:
      if (zu::values::string_length(drive.value) == 0)
        current = true;
      else
        letter = static_cast<uint8_t>(reinterpret_cast<const char *>(drive.value)[0]);
      break;
    default:
      MyTypeError(sym, drive, 1, ZU_T_STRING, ZU_T_STRING, 0, frame);
      break;
  }
  const char *path = current ? "." : is_letter(letter) ? "/" : nullptr;
  uint64_t size = 0, available = 0;
  if (!path || !pf::disk_space(path, &size, &available)) return ZuResult(0, ZU_T_NIL);
  const uint64_t bytes = total ? size : available;
  return ZuResult(zu::gc::alloc_float(static_cast<double>(bytes), 0, 0), ZU_T_FLOAT);
}

USUAL first_arg(uint32_t count, va_list ap) {
  return ZU_COUNT_ARGS(count) ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The clean-up of AdjustFName on n bytes at p; returns the new length. Every byte is one
// character: the runtime's ANSI code page is single-byte, so there are no trail bytes to
// mistake for a space, a separator or a dot.
uint32_t adjust_name(char *p, uint32_t n) {
  std::string s(p, n);
  std::string out;
  out.reserve(n);
  // Spaces at the start of every component, and directly before every separator.
  bool at_start = true;
  for (char c : s) {
    if (at_start && c == ' ') continue;
    if (is_separator(c)) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += c;
      at_start = true;
      continue;
    }
    out += c;
    at_start = false;
  }
  // Spaces before the extension's dot, or at the end of a name without an extension. Only
  // the last component is looked at: a dot in a directory's name is no extension.
  size_t comp = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (is_separator(out[i])) comp = i + 1;
  const size_t dot = out.rfind('.');
  if (dot != std::string::npos && dot >= comp) {
    size_t b = dot;
    while (b > comp && out[b - 1] == ' ') --b;
    out.erase(b, dot - b);
  } else {
    while (out.size() > comp && out.back() == ' ') out.pop_back();
  }
  std::memcpy(p, out.data(), out.size());
  p[out.size()] = 0;
  return static_cast<uint32_t>(out.size());
}

}  // namespace

// --- current drive and directory -----------------------------------------------------------
ZU_API uint32_t ZU_STDCALL CurDrive(void) { return zu::gc::alloc_string(0); }
ZU_API uint32_t ZU_STDCALL DiskName(void) { return zu::gc::alloc_string(0); }

ZU_API uint32_t ZU_STDCALL CurDir(void) {
  const std::string cwd = pf::current_directory();
  if (cwd.empty() || cwd[0] != '/') return 0;  // not readable
  return new_text(cwd[0] == '/' ? cwd.substr(1) : cwd);
}

ZU_API uint32_t ZU_STDCALL WorkDir(void) {
  const char *dir = zu::startup::application_directory();
  return new_text(dir ? dir : "");
}

// --- directory changes ---------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL DirChange(const char *dir) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  if (!name_given(dir, zu::files::kSymDirChange, own)) return 0xFFFFFFFFu;
  uint32_t err = 0;
  if (pf::change_directory(resolve_case(native_name(dir)).c_str(), &err)) return 0;
  return err ? err : pf::kErrGeneral;
}

ZU_API uint32_t ZU_STDCALL DirMake(const char *dir) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  if (!name_given(dir, zu::files::kSymDirMake, own)) return 0xFFFFFFFFu;
  // A name that exists under another case is the directory that already exists.
  return pf::make_directory(resolve_case(native_name(dir)).c_str());
}

ZU_API uint32_t ZU_STDCALL DirRemove(const char *dir) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  if (!name_given(dir, zu::files::kSymDirRemove, own)) return 0xFFFFFFFFu;
  return pf::remove_directory(resolve_case(native_name(dir)).c_str());
}

// --- disks ---------------------------------------------------------------------------------
// DiskSpace and DiskFree: the bytes of the disk named by the optional first argument,
// in all or free.
#define ZU_DISK_ENTRY(name, sym, total)                             \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) {             \
    void *own = zu::arith::enter_frame(__builtin_frame_address(0)); \
    va_list ap;                                                     \
    va_start(ap, count);                                            \
    const USUAL drive = first_arg(count, ap);                       \
    va_end(ap);                                                     \
    return disk_bytes(count, drive, sym, total, own);               \
  }
ZU_DISK_ENTRY(DiskSpace, zu::files::kSymDiskSpace, true)
ZU_DISK_ENTRY(DiskFree, zu::files::kSymDiskFree, false)
#undef ZU_DISK_ENTRY

// --- names ---------------------------------------------------------------------------------
ZU_API char *ZU_STDCALL AdjustFNamePSZ(char *name) {
  if (!name) return name;
  adjust_name(name, static_cast<uint32_t>(std::strlen(name)));
  return name;
}

ZU_API uint32_t ZU_STDCALL AdjustFName(uint32_t name) {
  const uint32_t len = zu::values::string_length(name);
  if (len == 0) return name;
  // Header, characters and the zero byte must be writable to clean in place; a constant in
  // read-only memory is cleaned in a new copy instead.
  if (!pf::writable(reinterpret_cast<const void *>(name - 8), len + 9)) {
    name = zu::gc::alloc_string_copy(reinterpret_cast<const char *>(name), len);
    if (!name) return name;
  }
  const uint32_t n = adjust_name(reinterpret_cast<char *>(name), len);
  zu::gc::header(name)->length = n;
  return name;
}
