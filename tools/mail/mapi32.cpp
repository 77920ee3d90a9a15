// MAPI32.DLL: the simple mail interface of the runtime, installed beside libzulerunt.so. It
// hands documents to the desktop's mail client, xdg-email, found through PATH, one
// --attach per file; the client is started without a shell, so no file name is read as a
// command.
//
// MAPIClientReady answers whether a client is there at all; the runtime counts the library
// as missing without one.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t kSuccess = 0, kFailure = 2, kAttachmentNotFound = 11;

bool client_on_path() {
  const char *path = getenv("PATH");
  if (!path) return false;
  std::string p = path;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string dir = p.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/xdg-email";
    struct stat st{};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

extern "C" __attribute__((visibility("default"), stdcall)) uint32_t MAPIClientReady(void) {
  return client_on_path() ? 1 : 0;
}

// paths: the files, separated by the delimiter (and line feeds); names: their titles
// (unused: the client names attachments by their files).
extern "C" __attribute__((visibility("default"), stdcall)) uint32_t MAPISendDocuments(
    uint32_t ui, const char *delim, const char *paths, const char *names, uint32_t reserved) {
  if (!paths || !client_on_path()) return kFailure;
  const char d = delim && *delim ? *delim : ';';
  std::vector<std::string> files;
  std::string cur;
  for (const char *p = paths;; ++p) {
    if (*p == d || *p == '\n' || *p == 0) {
      size_t s = cur.find_first_not_of(' ');
      if (s != std::string::npos) files.push_back(cur.substr(s));
      cur.clear();
      if (!*p) break;
    } else {
      cur += *p;
    }
  }
  if (files.empty()) return kFailure;
  std::vector<std::string> args{"xdg-email"};
  for (const std::string &f : files) {
    if (access(f.c_str(), R_OK) != 0) return kAttachmentNotFound;
    args.push_back("--attach");
    args.push_back(f);
  }
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, "xdg-email", nullptr, nullptr, argv.data(), environ) != 0)
    return kFailure;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return kFailure;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kSuccess : kFailure;
}
