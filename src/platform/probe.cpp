// Fault-free probes of the address space: can these bytes be read, can they be written,
// and how far does the mapping that holds an address reach.
//
// Invariants:
//  1. No probe dereferences the address it is asked about; the kernel does every access
//     and reports a bad address as an error instead of a signal.
//  2. No probe changes memory. The write probe is an atomic add of 0 done by the kernel,
//     so it cannot lose a store that another thread makes at the same moment (a read
//     followed by a write-back could).
//  3. Nothing here is visible to AddressSanitizer: redzones and freed memory may be
//     probed without a report.
#include "platform/platform.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zu::platform {

namespace {

// True when [addr, addr + n) does not wrap around the end of the address space.
bool range_ok(const void *addr, size_t n) {
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  return n == 0 || a + n - 1 >= a;
}

// Readability through a pipe, for kernels or sandboxes that refuse process_vm_readv:
// write() copies from the address and fails with EFAULT instead of faulting.
bool readable_by_pipe(const char *a, size_t n) {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  bool ok = true;
  char sink[512];
  while (ok && n > 0) {
    size_t chunk = n < sizeof sink ? n : sizeof sink;
    ssize_t w = write(fds[1], a, chunk);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    ssize_t r;
    do r = read(fds[0], sink, static_cast<size_t>(w));
    while (r < 0 && errno == EINTR);
    a += w;
    n -= static_cast<size_t>(w);
  }
  close(fds[0]);
  close(fds[1]);
  return ok;
}

// Word the write probe names as its (unused) wake address; nobody waits on it.
int probe_anchor;

// One atomic "add 0" by the kernel on the aligned word at w. It needs write access to the
// page and leaves the word's value as it was, whatever other threads do meanwhile. The
// comparison only decides whether a waiter on w would be woken, and nobody waits on the
// words probed here; a spurious wake-up is allowed by the futex contract anyway.
bool word_writable(uintptr_t w) {
  long r;
  do {
    r = syscall(SYS_futex, &probe_anchor, FUTEX_WAKE_OP_PRIVATE, 0, static_cast<void *>(nullptr),
                reinterpret_cast<void *>(w), FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_LT, -2048));
  } while (r < 0 && errno == EINTR);
  return r >= 0;
}

}  // namespace

bool readable(const void *addr, size_t n) {
  if (n == 0) return true;
  if (!range_ok(addr, n)) return false;
  const char *a = static_cast<const char *>(addr);
  char buf[512];
  // Asked each time: a cached pid would name the parent after a fork.
  const pid_t self = getpid();
  while (n > 0) {
    size_t chunk = n < sizeof buf ? n : sizeof buf;
    iovec local{buf, chunk};
    iovec remote{const_cast<char *>(a), chunk};
    ssize_t got = process_vm_readv(self, &local, 1, &remote, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) return readable_by_pipe(a, n);
    // A partial count means the range runs into an unreadable page.
    if (got != static_cast<ssize_t>(chunk)) return false;
    a += chunk;
    n -= chunk;
  }
  return true;
}

bool writable(const void *addr, size_t n) {
  if (n == 0) return true;
  if (!range_ok(addr, n)) return false;
  // Protection is per page: one probe of an aligned word in every page the range touches.
  const uintptr_t page = page_size();
  uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  const uintptr_t last = a + n - 1;
  for (;;) {
    if (!word_writable(a & ~uintptr_t{3})) return false;
    uintptr_t next_page = (a | (page - 1)) + 1;
    if (next_page == 0 || next_page > last) return true;
    a = next_page;
  }
}

size_t region_rest(const void *addr, bool *writable_out) {
  if (writable_out) *writable_out = false;
  FILE *maps = std::fopen("/proc/self/maps", "re");
  if (!maps) return 0;
  const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
  size_t rest = 0;
  char *line = nullptr;
  size_t cap = 0;
  while (getline(&line, &cap, maps) > 0) {
    uintptr_t lo = 0, hi = 0;
    char perms[5] = {0};
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %4s", &lo, &hi, perms) != 3) continue;
    if (a < lo) break;  // the lines are sorted; a lies in a hole
    if (a < hi) {
      rest = hi - a;
      if (writable_out) *writable_out = perms[0] == 'r' && perms[1] == 'w';
      break;
    }
  }
  std::free(line);
  std::fclose(maps);
  return rest;
}

}  // namespace zu::platform
