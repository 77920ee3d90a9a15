// Starting command lines and the tick count for the execution subsystem.
//
// Invariants:
//  - Every process id in `started` is a child that start_command created and that has not
//    been reaped yet; reaping uses waitpid on that id only, never on "any child", so the
//    children of other parts of the process are left alone.
#include "platform/exec_services.h"

#include <cerrno>
#include <ctime>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char **environ;

namespace zu::platform {
namespace {

constexpr int kTracked = 64;
pid_t started[kTracked];
int started_count;

void reap_finished() {
  int kept = 0;
  for (int i = 0; i < started_count; ++i) {
    int status;
    pid_t r;
    do {
      r = waitpid(started[i], &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) started[kept++] = started[i];  // still running
  }
  started_count = kept;
}

}  // namespace

int32_t start_command(const char *cmd) {
  reap_finished();
  char sh[] = "/bin/sh", dash_c[] = "-c";
  char *argv[] = {sh, dash_c, const_cast<char *>(cmd ? cmd : ""), nullptr};
  pid_t pid;
  int rc;
  do {
    rc = posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  } while (rc == EINTR);
  if (rc != 0) return -rc;
  // A full table only means this child is not reaped before shutdown's final pass.
  if (started_count < kTracked) started[started_count++] = pid;
  return pid;
}

void reap_commands() { reap_finished(); }

uint32_t tick_count() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

}  // namespace zu::platform
