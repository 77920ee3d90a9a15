// File services of the platform layer for the files and directory subsystems: opening with
// access and sharing, reads and writes that report the runtime's error codes, positioning,
// byte-range locks, names (exists, erase, rename, copy), directory listing for the
// case-insensitive lookup, the current directory and environment variables.
//
// Invariants:
//  1. Every failing call reports the runtime's file error code through *err, computed from
//     errno by file_error_code(), the one mapping of system errors to those codes.
//  2. Handles are file descriptors as 32-bit words; 0xFFFFFFFF means failure. Descriptors
//     are opened close-on-exec, so child processes never inherit them.
//  3. Sharing modes are kept between every pair of openers (processes, or handles of one
//     process) with open-file-description locks on a lock area far past any data; see
//     file_services.cpp for the scheme. They are advisory: a program that does not take
//     part is not stopped.
//  4. Positions and sizes are 64-bit here; the file functions cut them to 32 bits.
#pragma once

#include <cstdint>
#include <string>

namespace zu::platform {

// --- error codes ---------------------------------------------------------------------------
enum : uint32_t {
  kErrNone = 0,
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpen = 4,
  kErrAccessDenied = 5,
  kErrBadHandle = 6,
  kErrNoMemory = 8,
  kErrNotSameDevice = 17,
  kErrGeneral = 31,
  kErrSharing = 32,
  kErrLock = 33,
  kErrFileExists = 80,
  kErrInvalidParameter = 87,
  kErrDiskFull = 112,
  kErrDirNotEmpty = 145,
  kErrNotLocked = 158,
  kErrNameTooLong = 206
};

// The runtime's code of a system error number (errno).
uint32_t file_error_code(int err);
// The code of errno as the last failed call left it.
uint32_t last_file_error();

// --- opening -------------------------------------------------------------------------------
enum class disposition : uint32_t {
  create_new = 1,         // fails with 80 when the file exists
  create_always = 2,      // created, or truncated when it exists
  open_existing = 3,      // fails with 2 when it does not exist
  open_always = 4,        // opened, or created when missing
  truncate_existing = 5   // opened and truncated; fails when missing
};

struct open_params {
  bool read = true;
  bool write = false;
  bool share_read = true;   // others may open for reading
  bool share_write = false; // others may open for writing
  disposition disp = disposition::open_existing;
  bool read_only_file = false;  // a created file gets no write permission
};

// Opens path; a directory is refused with 5, an opener whose access or sharing conflicts
// with another opener's with 32. Truncation happens only after the sharing check passed.
uint32_t file_open(const char *path, const open_params &p, uint32_t *err);
bool file_close(uint32_t h, uint32_t *err);

// --- transfers (short transfers are continued; EINTR retried) -----------------------------
uint32_t file_read(uint32_t h, void *buf, uint32_t n, uint32_t *err);
uint32_t file_write(uint32_t h, const void *buf, uint32_t n, uint32_t *err);
// origin 0 start, 1 current, 2 end.
bool file_seek(uint32_t h, int64_t offset, uint32_t origin, uint64_t *pos, uint32_t *err);
bool file_size(uint32_t h, uint64_t *size, uint32_t *err);
// Sets the file's size; the position is left alone.
bool file_truncate(uint32_t h, uint64_t size, uint32_t *err);
bool file_sync(uint32_t h, uint32_t *err);
// Locks (or unlocks) a byte range; a range another opener has locked gives 33. A handle
// with write access takes an exclusive lock; a read-only handle can only take a shared one,
// and refuses it (33) when any other description holds a lock on part of the range.
bool file_lock(uint32_t h, uint64_t offset, uint64_t length, bool lock, uint32_t *err);

// --- names ---------------------------------------------------------------------------------
enum class path_kind { none, file, directory, other };
// What path names; for none, *err is 2 (missing file) or 3 (missing directory on the way).
path_kind path_query(const char *path, uint32_t *err);
// True when some opener holds path open under the sharing scheme.
bool file_in_use(const char *path);
// True when both names lead to the same file.
bool same_file(const char *a, const char *b);
// True when the file's owner may not write it.
bool file_read_only(const char *path);
bool file_remove(const char *path, uint32_t *err);
bool file_rename(const char *from, const char *to, uint32_t *err);
// Copies the regular file src to target through a temporary file in target's directory,
// which is renamed over target at the end: on any failure target is left as it was and
// the temporary file removed. The copy takes the source's permissions and times.
bool file_copy_replace(const char *src, const char *target, uint32_t *err);

// Calls fn for each name in directory dir (not "." and ".."), until fn returns false.
// False when the directory cannot be read.
bool dir_list(const char *dir, bool (*fn)(const char *name, void *ctx), void *ctx);
// The current directory, without a trailing "/" (except for the root).
std::string current_directory();
bool change_directory(const char *dir, uint32_t *err);

// --- environment ---------------------------------------------------------------------------
// False when the variable is not set.
bool env_get(const char *name, std::string *out);
// A null value removes the variable.
bool env_set(const char *name, const char *value);

}  // namespace zu::platform
