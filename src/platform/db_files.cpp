// Positioned transfers, handle names and sort files for the database layer (see
// db_files.h for the invariants).
#define _FILE_OFFSET_BITS 64
#include "platform/db_files.h"

#include "platform/file_services.h"
#include "platform/transfer_loop.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::platform {
namespace {

std::atomic<uint64_t> read_calls{0};

uint32_t transfer_error(int fd) {
  // A descriptor open without the access the transfer needs reports EBADF; name it as a
  // refused access, as the file functions do.
  if (errno == EBADF && fcntl(fd, F_GETFL) >= 0) return kErrAccessDenied;
  return file_error_code(errno);
}

// The directory for sort files: TMPDIR when it names a directory and its path leaves room
// for the file name within max bytes, else /tmp.
const char *sort_directory(uint32_t max) {
  const char *t = std::getenv("TMPDIR");
  if (t && *t && std::strlen(t) + sizeof "/SRTXXXXXX" <= max) {
    struct stat st;
    if (::stat(t, &st) == 0 && S_ISDIR(st.st_mode)) return t;
  }
  return "/tmp";
}

}  // namespace

uint32_t page_read_at(uint32_t h, void *buf, uint32_t n, int64_t off, uint32_t *err) {
  char *p = static_cast<char *>(buf);
  *err = kErrNone;
  if (off < 0) {
    *err = kErrInvalidParameter;
    return 0;
  }
  return transfer_all(
      n, err, kErrNone, kErrNone,
      [&](uint32_t done) {
        read_calls.fetch_add(1, std::memory_order_relaxed);
        return ::pread(static_cast<int>(h), p + done, n - done, off + done);
      },
      [&] { return transfer_error(static_cast<int>(h)); }, [] { return true; });
}

uint32_t page_write_at(uint32_t h, const void *buf, uint32_t n, int64_t off, uint32_t *err) {
  const char *p = static_cast<const char *>(buf);
  *err = kErrNone;
  if (off < 0) {
    *err = kErrInvalidParameter;
    return 0;
  }
  return transfer_all(
      n, err, kErrNone, kErrDiskFull,
      [&](uint32_t done) { return ::pwrite(static_cast<int>(h), p + done, n - done, off + done); },
      [&] { return transfer_error(static_cast<int>(h)); }, [] { return true; });
}

uint64_t page_read_calls() { return read_calls.load(std::memory_order_relaxed); }

void handle_path(uint32_t h, char *buf, uint32_t size) {
  if (!size) return;
  buf[0] = 0;
  char link[32];
  std::snprintf(link, sizeof link, "/proc/self/fd/%u", h);
  const ssize_t n = ::readlink(link, buf, size - 1);
  buf[n > 0 ? n : 0] = 0;
}

uint32_t sort_file_create(char *name, uint32_t name_size, uint32_t *err) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s/SRTXXXXXX", sort_directory(name_size));
  // mkstemp opens with mode 0600 and O_EXCL; close-on-exec keeps the file out of children.
  const int fd = ::mkostemp(path, O_CLOEXEC);
  if (fd < 0) {
    *err = file_error_code(errno);
    std::snprintf(name, name_size, "%s", path);
    return 0xFFFFFFFFu;
  }
  ::unlink(path);
  std::snprintf(name, name_size, "%s", path);
  *err = kErrNone;
  return static_cast<uint32_t>(fd);
}

void sort_file_close(uint32_t h) {
  if (h != 0xFFFFFFFFu) ::close(static_cast<int>(h));
}

}  // namespace zu::platform
