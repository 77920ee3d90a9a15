// Whole-buffer reads and writes on a file handle. Partial transfers are continued and
// interrupted calls retried, so a caller sees either the full count or a real failure.
#include "platform/handle_io.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

namespace zu::platform {

// Counts above the signed range of ssize_t are not portable; larger transfers go in pieces.
constexpr uint32_t kChunk = 1u << 30;

uint32_t handle_read_full(uint32_t handle, void *buf, uint32_t n) {
  char *p = static_cast<char *>(buf);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(static_cast<int>(handle), p + done, std::min(n - done, kChunk));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint32_t>(got);
  }
  return done;
}

bool handle_write_full(uint32_t handle, const void *buf, uint32_t n) {
  const char *p = static_cast<const char *>(buf);
  uint32_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(static_cast<int>(handle), p + done, std::min(n - done, kChunk));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<uint32_t>(put);
  }
  return true;
}

}  // namespace zu::platform
