// The computer's name, the system log and the debug monitor's socket (see sysmsg.h).
#include "platform/sysmsg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace zu::platform {

bool host_name(char *buf, size_t size) {
  if (!size) return false;
  char name[256];
  if (gethostname(name, sizeof name) != 0) {
    buf[0] = 0;
    return false;
  }
  name[sizeof name - 1] = 0;
  snprintf(buf, size, "%s", name);
  return buf[0] != 0;
}

namespace {

// Sends one datagram to a Unix socket path; false when nothing listens there.
bool send_datagram(const char *path, const void *data, size_t n) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (strlen(path) >= sizeof a.sun_path) return false;
  strcpy(a.sun_path, path);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do sent = sendto(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&a),
                   sizeof a);
  while (sent < 0 && errno == EINTR);
  close(fd);
  return sent == static_cast<ssize_t>(n);
}

}  // namespace

bool syslog_debug(const char *ident, const char *text) {
  const char *path = getenv("ZU_SYSLOG_SOCKET");
  if (!path || !*path) path = "/dev/log";
  char stamp[32];
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &t);
  char line[1024];
  const int n = snprintf(line, sizeof line, "<%d>%s %s[%d]: %s", 1 * 8 + 7, stamp,
                         ident ? ident : "zuleno", static_cast<int>(getpid()), text ? text : "");
  if (n < 0) return false;
  return send_datagram(path, line, std::min(static_cast<size_t>(n), sizeof line - 1));
}

std::string debugmon_directory() {
  const char *d = getenv("ZU_DEBUGMON_DIR");
  if (d && *d) return d;
  const char *run = getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/zuleno";
  return "/tmp/zuleno-" + std::to_string(getuid());
}

bool debugmon_send(const char *text, size_t length) {
  const std::string dir = debugmon_directory();
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return false;
  std::string msg(4, '\0');
  const uint32_t pid = static_cast<uint32_t>(getpid());
  for (int i = 0; i < 4; ++i) msg[i] = static_cast<char>(pid >> (8 * i));
  msg.append(text, length);
  return send_datagram((dir + "/debugmon").c_str(), msg.data(), msg.size());
}

const char *file_title(const char *path) {
  const char *t = path;
  for (const char *p = path; *p; ++p)
    if (*p == '/' || *p == '\\') t = p + 1;
  return t;
}

}  // namespace zu::platform
