// Directory services over POSIX: readdir with fstatat for the entries, /proc/self/mountinfo
// for the volume information, statvfs for the space, getcwd/chdir/mkdir/rmdir, and
// localtime_r for stamps. Sizes and stamps are 64-bit whatever the C library's defaults.
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64

#include "platform/dir_services.h"
#include "platform/file_services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zu::platform {

namespace {

// Copies src into dst of size bytes, cut to fit, always zero-terminated.
void copy_bounded(char *dst, size_t size, const char *src, size_t n) {
  if (size == 0) return;
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

uint32_t attributes_of(const char *name, const struct stat &st) {
  uint32_t a;
  if (S_ISDIR(st.st_mode)) {
    a = 16;
  } else if (S_ISREG(st.st_mode)) {
    a = 32;
  } else {
    a = 4;
  }
  if (!(st.st_mode & S_IWUSR)) a |= 1;
  const bool dot_entry = std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
  if (name[0] == '.' && !dot_entry) a |= 2;
  return a;
}

// Decodes the octal escapes (\040 and kin) of a mountinfo field in place.
void unescape(char *s) {
  char *w = s;
  for (char *r = s; *r;) {
    if (r[0] == '\\' && r[1] >= '0' && r[1] <= '7' && r[2] >= '0' && r[2] <= '7' &&
        r[3] >= '0' && r[3] <= '7') {
      *w++ = static_cast<char>(((r[1] - '0') << 6) | ((r[2] - '0') << 3) | (r[3] - '0'));
      r += 4;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
}

// True when mount point m holds the absolute path p (m is "/" or a component prefix of p).
bool mount_holds(const char *m, const char *p) {
  const size_t n = std::strlen(m);
  if (n == 1 && m[0] == '/') return true;
  return std::strncmp(m, p, n) == 0 && (p[n] == 0 || p[n] == '/');
}

const char *last_name(const char *p) {
  const char *s = std::strrchr(p, '/');
  return s ? s + 1 : p;
}

// Closes a FILE on every way out.
struct file_closer {
  FILE *f;
  ~file_closer() {
    if (f) std::fclose(f);
  }
};

}  // namespace

struct dir_reader {
  DIR *dir;
};

uint32_t dir_open(const char *path, dir_reader **out) {
  *out = nullptr;
  DIR *d;
  do {
    d = opendir(path);
  } while (!d && errno == EINTR);
  if (!d) {
    // A directory that is not there (or a file where a directory was expected) is a
    // missing path, as the search reports it.
    if (errno == ENOENT || errno == ENOTDIR) return kErrPathNotFound;
    return file_error_code(errno);
  }
  dir_reader *r = static_cast<dir_reader *>(std::malloc(sizeof(dir_reader)));
  if (!r) {
    closedir(d);
    return kErrNoMemory;
  }
  r->dir = d;
  *out = r;
  return 0;
}

bool dir_read(dir_reader *r, dir_entry *e) {
  if (!r) return false;
  errno = 0;
  struct dirent *de = readdir(r->dir);
  if (!de) return false;
  std::memset(e, 0, sizeof *e);
  copy_bounded(e->name, sizeof e->name, de->d_name, std::strlen(de->d_name));
  struct stat st;
  int rc;
  do {
    rc = fstatat(dirfd(r->dir), de->d_name, &st, 0);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // A dangling link (or an entry removed meanwhile): describe the link itself.
    if (fstatat(dirfd(r->dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      e->attributes = 32;
      return true;
    }
    e->attributes = attributes_of(e->name, st);
    if (S_ISLNK(st.st_mode)) e->attributes = (e->attributes & ~4u) | 32u;
  } else {
    e->attributes = attributes_of(e->name, st);
  }
  e->size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  e->write_time = static_cast<int64_t>(st.st_mtim.tv_sec);
  e->access_time = static_cast<int64_t>(st.st_atim.tv_sec);
  // Linux keeps no creation stamp in struct stat; the status change is the nearest.
  e->create_time = static_cast<int64_t>(st.st_ctim.tv_sec);
  return true;
}

void dir_close(dir_reader *r) {
  if (!r) return;
  closedir(r->dir);
  std::free(r);
}

bool path_exists(const char *path, bool *is_dir) {
  struct stat st;
  int rc;
  do {
    rc = stat(path, &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  if (is_dir) *is_dir = S_ISDIR(st.st_mode);
  return true;
}

bool volume_info(const char *path, char *label, size_t label_size, char *fs_name,
                 size_t fs_size) {
  bool is_dir = false;
  if (!path_exists(path, &is_dir) || !is_dir) return false;
  char real[PATH_MAX];
  if (!realpath(path, real)) return false;
  file_closer f{std::fopen("/proc/self/mountinfo", "re")};
  if (!f.f) return false;
  // The innermost mount that holds the path is the one with the longest mount point; a
  // later line with the same mount point is mounted over the earlier one.
  char best_point[PATH_MAX] = "";
  char best_type[64] = "";
  char best_source[PATH_MAX] = "";
  size_t best_len = 0;
  bool found = false;
  char line[3 * PATH_MAX];
  while (std::fgets(line, sizeof line, f.f)) {
    // id parent major:minor root mount-point options [optional...] - type source super
    char *save = nullptr;
    char *field[5] = {};
    char *tok = strtok_r(line, " \n", &save);
    for (int i = 0; i < 5 && tok; ++i) {
      field[i] = tok;
      if (i < 4) tok = strtok_r(nullptr, " \n", &save);
    }
    if (!field[4]) continue;
    char *type = nullptr, *source = nullptr;
    while ((tok = strtok_r(nullptr, " \n", &save))) {
      if (std::strcmp(tok, "-") == 0) {
        type = strtok_r(nullptr, " \n", &save);
        source = type ? strtok_r(nullptr, " \n", &save) : nullptr;
        break;
      }
    }
    if (!type) continue;
    unescape(field[4]);
    if (!mount_holds(field[4], real)) continue;
    const size_t len = std::strlen(field[4]);
    if (found && len < best_len) continue;
    found = true;
    best_len = len;
    copy_bounded(best_point, sizeof best_point, field[4], len);
    copy_bounded(best_type, sizeof best_type, type, std::strlen(type));
    if (source) {
      unescape(source);
      copy_bounded(best_source, sizeof best_source, source, std::strlen(source));
    } else {
      best_source[0] = 0;
    }
  }
  if (!found) return false;
  const char *name = last_name(best_point);
  if (!*name) name = last_name(best_source);
  copy_bounded(label, label_size, name, std::strlen(name));
  copy_bounded(fs_name, fs_size, best_type, std::strlen(best_type));
  return true;
}

bool disk_space(const char *path, uint64_t *total, uint64_t *available) {
  struct statvfs sv;
  int rc;
  do {
    rc = statvfs(path, &sv);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return false;
  const uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  *total = unit * static_cast<uint64_t>(sv.f_blocks);
  *available = unit * static_cast<uint64_t>(sv.f_bavail);
  return true;
}

uint32_t make_directory(const char *path) {
  int rc;
  do {
    rc = mkdir(path, 0777);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  if (errno == EEXIST) return 183;
  return errno == ENOENT ? kErrPathNotFound : file_error_code(errno);
}

uint32_t remove_directory(const char *path) {
  int rc;
  do {
    rc = rmdir(path);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  // rmdir of a directory that is not empty may say EEXIST as well as ENOTEMPTY.
  if (errno == EEXIST) return kErrDirNotEmpty;
  return file_error_code(errno);
}

bool local_time(int64_t stamp, civil_time *out) {
  const time_t t = static_cast<time_t>(stamp);
  if (static_cast<int64_t>(t) != stamp) return false;
  struct tm tm;
  if (!localtime_r(&t, &tm)) return false;
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  return true;
}

}  // namespace zu::platform
