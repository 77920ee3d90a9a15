// Openerr: the open of a table, index or memo file for a database driver. It opens the
// name with an extension, directly when the name is absolute and through the search
// otherwise, and on failure describes the failure in the driver's error record without
// raising it, so that the driver decides whether to raise, retry or give up.
//
// The name buffer is bounded: a name and extension that do not fit are refused as a name
// too long (operating-system code 206) instead of being cut, since a cut name could open a
// different file. The record's file name points at a static copy of the full name (the
// caller's STRING may move at the next allocation); it is valid until the next Openerr.
#include <algorithm>
#include <cstring>
#include <string>

#include "files/files.h"
#include "memory/dynmem.h"

using namespace zu::files;

namespace {
constexpr size_t kNameBuffer = 1024;
char g_name[kNameBuffer];
char g_full[kLastPathMax + 1];

void put_string(uint32_t *out, const std::string &s) {
  if (out) *out = s.empty() ? 0 : zu::gc::alloc_string_copy(s.data(), static_cast<uint32_t>(s.size()));
}
}  // namespace

ZU_API int32_t ZU_STDCALL Openerr(const char *name, const char *ext, uint32_t mode,
                                  ErrInfo *info, uint32_t *fullName) {
  info->dwSeverity = 2;
  info->fCanDefault = 1;
  info->fCanRetry = 1;
  info->dwTries = 1;
  const size_t nlen = name ? std::strlen(name) : 0;
  const size_t xlen = ext ? std::strlen(ext) : 0;
  if (nlen == 0) {
    std::memcpy(g_name, ext ? ext : "", std::min(xlen, kNameBuffer - 1));
    g_name[std::min(xlen, kNameBuffer - 1)] = 0;
    info->dwGenCode = ZU_EG_OPEN;
    info->dwOsCode = zu::platform::kErrFileNotFound;
    info->fCanDefault = 0;
    info->fCanRetry = 0;
    info->pszFileName = g_name;
    return -1;
  }
  if (nlen + xlen >= kNameBuffer) {
    std::memcpy(g_name, name, kNameBuffer - 1);
    g_name[kNameBuffer - 1] = 0;
    set_error(zu::platform::kErrNameTooLong);
    info->dwGenCode = ZU_EG_OPEN;
    info->dwOsCode = zu::platform::kErrNameTooLong;
    info->fCanDefault = 0;
    info->pszFileName = g_name;
    put_string(fullName, std::string());  // no path was found: the caller keeps no stale one
    return -1;
  }
  std::memcpy(g_name, name, nlen);
  if (xlen) std::memcpy(g_name + nlen, ext, xlen);
  g_name[nlen + xlen] = 0;

  uint32_t h;
  std::string full;
  if (is_absolute(native_name(g_name))) {
    h = FOpen2(g_name, mode);
    full = g_name;
  } else {
    h = FxOpen(g_name, mode, nullptr);
    full = last_path();
  }
  // The error number is read before the STRING for the caller is made.
  const uint32_t os = error();
  const size_t n = std::min(full.size(), kLastPathMax);
  std::memcpy(g_full, full.data(), n);
  g_full[n] = 0;
  put_string(fullName, full);
  if (h != ZU_FILE_BAD) return static_cast<int32_t>(h);
  info->dwOsCode = os;
  info->dwGenCode = ZU_EG_OPEN;
  info->pszFileName = g_full;
  info->fCanRetry = 1;
  info->fCanDefault = os == zu::platform::kErrSharing ? 1 : 0;
  return -1;
}
