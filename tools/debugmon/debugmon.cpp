// zuleno-debugmon: shows the debug output (DebOut32) of this user's programs. It listens
// on the datagram socket "debugmon" in the user's own directory ($ZU_DEBUGMON_DIR, else
// $XDG_RUNTIME_DIR/zuleno, else /tmp/zuleno-UID), which it makes with mode 0700 and refuses
// when it belongs to someone else or others may enter it. Each line is printed as
// "[PID] TEXT". With -n N it ends after N lines.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

std::string directory() {
  const char *d = getenv("ZU_DEBUGMON_DIR");
  if (d && *d) return d;
  const char *run = getenv("XDG_RUNTIME_DIR");
  if (run && *run) return std::string(run) + "/zuleno";
  return "/tmp/zuleno-" + std::to_string(getuid());
}

std::string socket_path;
void on_signal(int) {
  unlink(socket_path.c_str());
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  long limit = -1;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-n") && i + 1 < argc) limit = strtol(argv[++i], nullptr, 10);
    else {
      fprintf(stderr, "usage: zuleno-debugmon [-n LINES]\n");
      return 2;
    }
  }
  const std::string dir = directory();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "zuleno-debugmon: cannot make %s: %s\n", dir.c_str(), strerror(errno));
    return 1;
  }
  struct stat st{};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    fprintf(stderr, "zuleno-debugmon: %s must be a directory of yours that no one else may enter\n",
            dir.c_str());
    return 1;
  }
  socket_path = dir + "/debugmon";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (socket_path.size() >= sizeof a.sun_path) {
    fprintf(stderr, "zuleno-debugmon: socket path too long\n");
    return 1;
  }
  strcpy(a.sun_path, socket_path.c_str());
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  unlink(socket_path.c_str());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    fprintf(stderr, "zuleno-debugmon: cannot listen on %s: %s\n", socket_path.c_str(),
            strerror(errno));
    return 1;
  }
  signal(SIGINT, on_signal);
  signal(SIGTERM, on_signal);
  printf("listening on %s\n", socket_path.c_str());
  fflush(stdout);
  char buf[4096];
  for (long lines = 0; limit < 0 || lines < limit;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n < 4) continue;
    uint32_t pid = 0;
    for (int i = 0; i < 4; ++i) pid |= static_cast<uint32_t>(static_cast<unsigned char>(buf[i])) << (8 * i);
    std::string text(buf + 4, static_cast<size_t>(n - 4));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    printf("[%u] %s\n", pid, text.c_str());
    fflush(stdout);
    ++lines;
  }
  unlink(socket_path.c_str());
  return 0;
}
