// Directory services of the platform layer: reading a directory entry by entry with the
// attribute word and stamps the runtime's file search reports, the volume and space of the
// file system that holds a path, making and removing directories, and the local time of a
// file stamp. The current directory and the mapping of system errors are file_services.h's.
//
// How a Linux entry becomes an attribute word (the search and the listings rely on it):
//   - a directory is 16 (DIRECTORY);
//   - a regular file is 32 (ARCHIVE), as a file freshly written is everywhere; so a plain
//     file always reports 32, never 128, and 128 only ever appears in words a caller makes;
//   - anything else that is not a directory (device, pipe, socket) is 4 (SYSTEM), so that a
//     plain listing leaves it out;
//   - 1 (READONLY) is added when the owner has no write permission;
//   - 2 (HIDDEN) is added for names that start with "." except the entries "." and "..",
//     which are plain directories (16);
//   - a symbolic link reports what it points to; a dangling one reports itself as a plain
//     file (32) of the link's size.
//
// Paths given here are native ('/' separators); the callers translate a program's names
// first. Error results are the runtime's file error numbers of file_error_code(), except
// that a directory that already exists is 183 and a missing parent directory is 3, as the
// directory functions report them.
//
// Invariants: nothing here raises or allocates dynamic values; every text written into a
// caller's buffer is zero-terminated and bounded by the size given; system calls are retried
// on EINTR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform {

// Bytes kept of an entry's name (and the zero byte) and of its short name.
constexpr size_t kDirNameMax = 260;
constexpr size_t kDirShortMax = 14;

// One entry of a directory as the file search sees it. Stamps are seconds since
// 1970-01-01 UTC; 0 means none.
struct dir_entry {
  uint32_t attributes;
  int64_t create_time;
  int64_t access_time;
  int64_t write_time;
  uint64_t size;
  char name[kDirNameMax];
  char short_name[kDirShortMax];
};

struct dir_reader;

// Opens the directory at path for reading; 0 and the reader, or an error number (3 when
// the path or one of its directories is missing, 5 when it may not be read, ...).
uint32_t dir_open(const char *path, dir_reader **out);
// The next entry, "." and ".." included; false at the end (or on a read error).
bool dir_read(dir_reader *r, dir_entry *e);
void dir_close(dir_reader *r);

// True when path names something; *is_dir tells whether it is a directory (symbolic links
// followed). is_dir may be null.
bool path_exists(const char *path, bool *is_dir);

// The volume information of the file system that holds the directory path: the label is
// the last name of its mount point (for the root mount, the last name of the mount's
// source, e.g. "sda1" or "overlay"); the file-system name is the mount's type ("ext4",
// "tmpfs", ...). False when path is not a directory or the mounts cannot be read.
bool volume_info(const char *path, char *label, size_t label_size, char *fs_name,
                 size_t fs_size);

// Size of the file system that holds path and the bytes an unprivileged user may still
// write there, both in 64 bits. False when path cannot be measured.
bool disk_space(const char *path, uint64_t *total, uint64_t *available);

// 0 on success, else the error number.
uint32_t make_directory(const char *path);
uint32_t remove_directory(const char *path);

// A stamp as local calendar time. False when the system cannot convert it.
struct civil_time {
  int32_t year;  // e.g. 2024
  int32_t month, day, hour, minute, second;
};
bool local_time(int64_t stamp, civil_time *out);

}  // namespace zu::platform
