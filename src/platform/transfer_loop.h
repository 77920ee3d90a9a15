// The loop of a whole-buffer read or write: one system call after another until n bytes
// have moved, the stop or the failure of a call deciding the error number.
#pragma once

#include <cerrno>
#include <cstdint>
#include <sys/types.h>

namespace zu::platform {

// call(done) makes one system call for the bytes from done on and answers what it moved
// (-1 with errno on failure). A call interrupted by a signal (EINTR) is made again while
// retry() says so, and otherwise ends the loop without an error; any other failure ends it
// with *err = fail(). A call that moves nothing ends it with *err = at_zero (kErrNone at
// the end of a file being read, a full disk for a write). *err starts as none.
template <typename Call, typename Fail, typename Retry>
uint32_t transfer_all(uint32_t n, uint32_t *err, uint32_t none, uint32_t at_zero, Call call,
                      Fail fail, Retry retry) {
  uint32_t done = 0;
  *err = none;
  while (done < n) {
    const ssize_t moved = call(done);
    if (moved < 0) {
      if (errno == EINTR && retry()) continue;
      if (errno != EINTR) *err = fail();
      break;
    }
    if (moved == 0) {
      *err = at_zero;
      break;
    }
    done += static_cast<uint32_t>(moved);
  }
  return done;
}

}  // namespace zu::platform
