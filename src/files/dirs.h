// Internal interface of the directory functions: the reset of the process-wide search at
// start-up, and the pieces the listings, the disk and directory functions share. Names are
// turned into native paths and looked up by the rules of files.h (native_name,
// resolve_case).
#pragma once

#include <cstdint>

namespace zu::files {

// Closes a search left open and brings the search state back to that of a fresh process:
// no search open (handle and filter all bits set), current entry all zero. Called at every
// first RTInit.
void directory_startup();

// Whether name matches the search pattern (`*`, `?`, without regard to case; a pattern
// ending in ".*" also matches the names without a dot, one ending in "." only those).
bool pattern_matches(const char *pattern, const char *name);

// Predefined symbols of the directory functions.
enum : uint32_t {
  kSymDiskSpace = 127, kSymADir = 289, kSymDirectory = 290, kSymMemoWrit = 291,
  kSymMemoRead = 292, kSymDirChange = 300, kSymDirMake = 301, kSymDirRemove = 302,
  kSymDiskFree = 339
};

}  // namespace zu::files
