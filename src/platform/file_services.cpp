// File services: descriptors with access and sharing, transfers, positions, byte-range
// locks, names, directory listing, the current directory and the environment.
//
// The sharing scheme. Every opener announces itself with shared (read) open-file-
// description locks on single bytes of a lock area that starts at kShareBase, far past
// any offset a program can reach with 32-bit positions:
//   kShareBase + 0  "reader"      held by an opener with read access
//   kShareBase + 1  "writer"      held by an opener with write access
//   kShareBase + 2  "deny-read"   held by an opener that lets no one else read
//   kShareBase + 3  "deny-write"  held by an opener that lets no one else write
// A new opener first takes its own bytes, then asks (F_OFD_GETLK with an exclusive lock)
// whether any other description holds a byte it conflicts with: reading against
// deny-read, writing against deny-write, denying read against reader, denying write
// against writer. On a conflict it drops its bytes and the open fails with 32. Taking the
// bytes before looking means two openers racing each other may both be refused, but never
// both admitted, and no opener needs write access to the file (only shared locks are
// taken). Description locks belong to the open file description, so they separate handles
// of one process as well as processes, and they go away with the last close. Files that
// cannot be locked (some devices and pseudo-files) are opened without sharing checks.
#define _FILE_OFFSET_BITS 64
#include "platform/file_services.h"
#include "platform/interrupt.h"
#include "platform/transfer_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::platform {
namespace {

constexpr off_t kShareBase = off_t(1) << 62;
enum : int { kReader = 0, kWriter = 1, kDenyRead = 2, kDenyWrite = 3, kShareBytes = 4 };

// Transfers above the signed range of ssize_t are not portable; larger ones go in pieces.
constexpr uint32_t kChunk = 1u << 30;

int fd_of(uint32_t h) { return static_cast<int>(h); }

bool lock_byte(int fd, int which, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + which;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// True when another description holds the byte (a lock that an exclusive lock would meet).
bool byte_held(int fd, int which) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase + which;
  fl.l_len = 1;
  while (fcntl(fd, F_OFD_GETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return fl.l_type != F_UNLCK;
}

void drop_share_bytes(int fd) {
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareBase;
  fl.l_len = kShareBytes;
  while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
  }
}

// Takes the opener's bytes and checks the others'; false on a sharing conflict.
bool enter_sharing(int fd, const open_params &p, bool can_hold) {
  const bool own[kShareBytes] = {p.read, p.write, !p.share_read, !p.share_write};
  if (can_hold) {
    for (int i = 0; i < kShareBytes; ++i) {
      if (!own[i]) continue;
      if (!lock_byte(fd, i, F_RDLCK)) {
        // The file takes no locks at all: it is opened without sharing checks.
        if (errno == EINVAL || errno == ENOLCK || errno == EOPNOTSUPP || errno == EBADF) {
          drop_share_bytes(fd);
          return true;
        }
      }
    }
  }
  const bool conflict = (p.read && byte_held(fd, kDenyRead)) ||
                        (p.write && byte_held(fd, kDenyWrite)) ||
                        (!p.share_read && byte_held(fd, kReader)) ||
                        (!p.share_write && byte_held(fd, kWriter));
  if (conflict) {
    drop_share_bytes(fd);
    return false;
  }
  return true;
}

int open_retry(const char *path, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// 2 when the directory that should hold path exists, else 3.
uint32_t missing_code(const char *path) {
  std::string dir(path);
  const size_t slash = dir.find_last_of('/');
  if (slash == std::string::npos) return kErrFileNotFound;
  dir.resize(slash == 0 ? 1 : slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrFileNotFound;
  return kErrPathNotFound;
}

uint32_t open_failure(const char *path, int e) {
  if (e == ENOENT) return missing_code(path);
  return file_error_code(e);
}

// A transfer refused on an open descriptor is a handle without that access right.
uint32_t transfer_failure(int fd) {
  if (errno == EBADF && fcntl(fd, F_GETFL) >= 0) return kErrAccessDenied;
  return file_error_code(errno);
}

struct fd_closer {
  int fd;
  ~fd_closer() {
    if (fd >= 0) ::close(fd);
  }
};

// The byte ranges each handle has locked. Record locks keep the semantics programs of the
// language rely on, which POSIX locks alone do not give: a handle cannot lock a range that
// overlaps one it holds already (33), and an unlock must name exactly a range the handle
// locked (158), so a failed or mistaken unlock is reported instead of silently succeeding
// or splitting another lock. Entries go when their handle is closed.
struct held_range {
  int fd;
  uint64_t offset, length;
};
std::mutex held_lock;
std::vector<held_range> held;

bool overlaps(const held_range &r, int fd, uint64_t offset, uint64_t length) {
  return r.fd == fd && offset < r.offset + r.length && r.offset < offset + length;
}

void forget_ranges(int fd) {
  std::lock_guard<std::mutex> g(held_lock);
  held.erase(std::remove_if(held.begin(), held.end(), [fd](const held_range &r) { return r.fd == fd; }),
             held.end());
}

}  // namespace

uint32_t file_error_code(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpen;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrAccessDenied;
    case EBADF: return kErrBadHandle;
    case ENOMEM: return kErrNoMemory;
    case EXDEV: return kErrNotSameDevice;
    case ETXTBSY:
    case EBUSY: return kErrSharing;
    case EAGAIN: return kErrLock;
    case EEXIST: return kErrFileExists;
    case EINVAL:
    case ESPIPE: return kErrInvalidParameter;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return kErrDiskFull;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case ENAMETOOLONG: return kErrNameTooLong;
    default: return kErrGeneral;
  }
}

uint32_t last_file_error() { return file_error_code(errno); }

uint32_t file_open(const char *path, const open_params &p, uint32_t *err) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (p.disp) {
    case disposition::create_new: flags |= O_CREAT | O_EXCL; break;
    case disposition::create_always:
    case disposition::open_always: flags |= O_CREAT; break;
    default: break;
  }
  const mode_t mode = p.read_only_file ? 0444 : 0666;
  // Write-only handles are opened for reading too where the permissions allow: a shared
  // description lock needs read access, and the sharing scheme is made of them.
  int fd = open_retry(path, flags | (p.write ? O_RDWR : O_RDONLY), mode);
  bool can_hold = true;
  if (fd < 0 && p.write && !p.read && errno == EACCES) {
    fd = open_retry(path, flags | O_WRONLY, mode);
    can_hold = false;
  }
  if (fd < 0) {
    *err = open_failure(path, errno);
    return 0xFFFFFFFFu;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *err = last_file_error();
    ::close(fd);
    return 0xFFFFFFFFu;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = kErrAccessDenied;
    ::close(fd);
    return 0xFFFFFFFFu;
  }
  if (!enter_sharing(fd, p, can_hold)) {
    ::close(fd);
    *err = kErrSharing;
    return 0xFFFFFFFFu;
  }
  if ((p.disp == disposition::create_always || p.disp == disposition::truncate_existing) &&
      S_ISREG(st.st_mode) && st.st_size != 0) {
    if (ftruncate(fd, 0) != 0) {
      *err = last_file_error();
      ::close(fd);
      return 0xFFFFFFFFu;
    }
  }
  *err = kErrNone;
  return static_cast<uint32_t>(fd);
}

bool file_close(uint32_t h, uint32_t *err) {
  forget_ranges(fd_of(h));
  // close is not retried on EINTR: on Linux the descriptor is gone either way.
  if (::close(fd_of(h)) != 0 && errno != EINTR) {
    *err = last_file_error();
    return false;
  }
  *err = kErrNone;
  return true;
}

uint32_t file_read(uint32_t h, void *buf, uint32_t n, uint32_t *err) {
  char *p = static_cast<char *>(buf);
  *err = kErrNone;
  // An interrupt key request ends the read with what it has; the caller stops there.
  return transfer_all(
      n, err, kErrNone, kErrNone,
      [&](uint32_t done) { return ::read(fd_of(h), p + done, std::min(n - done, kChunk)); },
      [&] { return transfer_failure(fd_of(h)); }, [] { return !interrupt_pending; });
}

uint32_t file_write(uint32_t h, const void *buf, uint32_t n, uint32_t *err) {
  const char *p = static_cast<const char *>(buf);
  *err = kErrNone;
  return transfer_all(
      n, err, kErrNone, kErrDiskFull,
      [&](uint32_t done) { return ::write(fd_of(h), p + done, std::min(n - done, kChunk)); },
      [&] { return transfer_failure(fd_of(h)); }, [] { return true; });
}

bool file_seek(uint32_t h, int64_t offset, uint32_t origin, uint64_t *pos, uint32_t *err) {
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0) {
    *err = kErrInvalidParameter;
    return false;
  }
  const off_t r = ::lseek(fd_of(h), static_cast<off_t>(offset), whence);
  if (r < 0) {
    *err = last_file_error();
    return false;
  }
  *pos = static_cast<uint64_t>(r);
  *err = kErrNone;
  return true;
}

bool file_size(uint32_t h, uint64_t *size, uint32_t *err) {
  struct stat st;
  if (fstat(fd_of(h), &st) != 0) {
    *err = last_file_error();
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  *err = kErrNone;
  return true;
}

bool file_truncate(uint32_t h, uint64_t size, uint32_t *err) {
  for (;;) {
    if (ftruncate(fd_of(h), static_cast<off_t>(size)) == 0) break;
    if (errno == EINTR) continue;
    *err = last_file_error();
    return false;
  }
  *err = kErrNone;
  return true;
}

bool file_sync(uint32_t h, uint32_t *err) {
  if (fsync(fd_of(h)) != 0 && errno != EINVAL) {  // EINVAL: a pipe or device, nothing to flush
    *err = last_file_error();
    return false;
  }
  *err = kErrNone;
  return true;
}

bool file_lock(uint32_t h, uint64_t offset, uint64_t length, bool lock, uint32_t *err) {
  *err = kErrNone;
  if (length == 0) return true;  // a length of 0 would mean "to the end of the file" here
  const int fd = fd_of(h);
  short type = F_UNLCK;
  if (lock) {
    const int acc = fcntl(fd, F_GETFL);
    if (acc < 0) {
      *err = last_file_error();
      return false;
    }
    type = (acc & O_ACCMODE) == O_RDONLY ? F_RDLCK : F_WRLCK;
  }
  std::lock_guard<std::mutex> g(held_lock);
  auto exact = std::find_if(held.begin(), held.end(), [&](const held_range &r) {
    return r.fd == fd && r.offset == offset && r.length == length;
  });
  if (lock) {
    for (const held_range &r : held)
      if (overlaps(r, fd, offset, length)) {
        *err = kErrLock;
        return false;
      }
  } else if (exact == held.end()) {
    *err = kErrNotLocked;
    return false;
  }
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  for (;;) {
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) {
      // A read-only handle holds only a shared lock, which other shared locks do not meet:
      // it asks whether any other description holds part of the range and gives the range
      // back when one does, so that its lock excludes every other one, as a write lock
      // would. (Two such lockers racing may both be refused, never both admitted.)
      if (type == F_RDLCK) {
        struct flock probe = fl;
        probe.l_type = F_WRLCK;
        int r;
        while ((r = fcntl(fd, F_OFD_GETLK, &probe)) != 0 && errno == EINTR) {
        }
        if (r == 0 && probe.l_type != F_UNLCK) {
          fl.l_type = F_UNLCK;
          while (fcntl(fd, F_OFD_SETLK, &fl) != 0 && errno == EINTR) {
          }
          *err = kErrLock;
          return false;
        }
      }
      if (lock) held.push_back(held_range{fd, offset, length});
      else held.erase(exact);
      return true;
    }
    if (errno == EINTR) continue;
    // A conflicting lock is reported as EACCES or EAGAIN, depending on the system.
    *err = file_error_code(errno == EACCES ? EAGAIN : errno);
    return false;
  }
}

path_kind path_query(const char *path, uint32_t *err) {
  struct stat st;
  if (::stat(path, &st) != 0) {
    *err = open_failure(path, errno);
    return path_kind::none;
  }
  *err = kErrNone;
  if (S_ISREG(st.st_mode)) return path_kind::file;
  if (S_ISDIR(st.st_mode)) return path_kind::directory;
  return path_kind::other;
}

bool file_in_use(const char *path) {
  const int fd = open_retry(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  if (fd < 0) return false;
  fd_closer c{fd};
  for (int i = 0; i < kShareBytes; ++i)
    if (byte_held(fd, i)) return true;
  return false;
}

bool same_file(const char *a, const char *b) {
  struct stat sa, sb;
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool file_read_only(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

bool file_remove(const char *path, uint32_t *err) {
  if (::unlink(path) != 0) {
    *err = open_failure(path, errno);
    return false;
  }
  *err = kErrNone;
  return true;
}

bool file_rename(const char *from, const char *to, uint32_t *err) {
  if (::rename(from, to) == 0) {
    *err = kErrNone;
    return true;
  }
  if (errno != EXDEV) {
    *err = open_failure(from, errno);
    return false;
  }
  // Another file system: a file moves by a copy and the erase of the original; a
  // directory does not move.
  struct stat st;
  if (::stat(from, &st) != 0) {
    *err = open_failure(from, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = kErrNotSameDevice;
    return false;
  }
  if (!file_copy_replace(from, to, err)) return false;
  if (::unlink(from) != 0) {
    *err = open_failure(from, errno);
    ::unlink(to);  // the original stays where it was
    return false;
  }
  *err = kErrNone;
  return true;
}

bool file_copy_replace(const char *src, const char *target, uint32_t *err) {
  const int in = open_retry(src, O_RDONLY | O_CLOEXEC | O_NOCTTY, 0);
  if (in < 0) {
    *err = open_failure(src, errno);
    return false;
  }
  fd_closer in_closer{in};
  struct stat st;
  if (fstat(in, &st) != 0) {
    *err = last_file_error();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *err = kErrAccessDenied;
    return false;
  }
  // The copy reads the source as a reader that shares everything: an opener that lets no
  // one else read keeps it from being copied. The reader byte goes with the descriptor.
  open_params reader;
  reader.share_write = true;
  if (!enter_sharing(in, reader, true)) {
    *err = kErrSharing;
    return false;
  }
  std::string tmp(target);
  const size_t slash = tmp.find_last_of('/');
  tmp.resize(slash == std::string::npos ? 0 : slash + 1);
  tmp += ".zucopy-XXXXXX";
  const int out = mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    *err = open_failure(target, errno);
    return false;
  }
  fd_closer out_closer{out};
  bool ok = true;
  static constexpr uint32_t kBuf = 64 * 1024;
  char *buf = static_cast<char *>(std::malloc(kBuf));
  if (!buf) {
    *err = kErrNoMemory;
    ok = false;
  }
  while (ok) {
    const uint32_t got = file_read(static_cast<uint32_t>(in), buf, kBuf, err);
    if (*err != kErrNone) ok = false;
    if (!ok || got == 0) break;
    if (file_write(static_cast<uint32_t>(out), buf, got, err) != got) ok = false;
  }
  std::free(buf);
  if (ok) {
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0 || fsync(out) != 0) {
      *err = last_file_error();
      ok = false;
    }
  }
  if (ok) {
    out_closer.fd = -1;
    if (::close(out) != 0 && errno != EINTR) {
      *err = last_file_error();
      ok = false;
    }
  }
  if (ok && ::rename(tmp.c_str(), target) != 0) {
    *err = open_failure(target, errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  *err = kErrNone;
  return true;
}

bool dir_list(const char *dir, bool (*fn)(const char *name, void *ctx), void *ctx) {
  DIR *d = ::opendir(dir && *dir ? dir : ".");
  if (!d) return false;
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (!fn(e->d_name, ctx)) break;
  }
  ::closedir(d);
  return true;
}

std::string current_directory() {
  std::string s(256, '\0');
  for (;;) {
    if (::getcwd(s.data(), s.size())) {
      s.resize(std::strlen(s.c_str()));
      return s;
    }
    if (errno != ERANGE) return ".";
    s.resize(s.size() * 2);
  }
}

bool change_directory(const char *dir, uint32_t *err) {
  if (::chdir(dir) != 0) {
    *err = file_error_code(errno == ENOENT ? ENOTDIR : errno);
    return false;
  }
  *err = kErrNone;
  return true;
}

bool env_get(const char *name, std::string *out) {
  const char *v = std::getenv(name);
  if (!v) return false;
  out->assign(v);
  return true;
}

bool env_set(const char *name, const char *value) {
  if (!value) return ::unsetenv(name) == 0;
  return ::setenv(name, value, 1) == 0;
}

}  // namespace zu::platform
