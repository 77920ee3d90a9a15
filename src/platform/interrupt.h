// The interrupt key (Ctrl-C, SIGINT) for hosts that ask for it.
//
// The signal handler does one thing: it sets interrupt_pending. Nothing else happens in
// the handler, since it may have interrupted the allocator or a lock holder; the stop
// itself is made by the running thread at a safe point (zu::errors::check_interrupt).
//
// Invariants:
//  1. interrupt_pending is written by the handler (to 1) and cleared only by
//     take_interrupt_request; readers treat it as a hint and read it with one load.
//  2. The handler is installed without SA_RESTART, so that a blocking read returns with
//     EINTR and the reader can look at the flag instead of waiting on.
#pragma once

#include <cstdint>

namespace zu::platform {

extern volatile int interrupt_pending;

// Installs (on) or removes (off) the handler of SIGINT; false when the system refuses. A
// SIGINT ignored when it is asked for stays ignored.
bool interrupt_handling(bool on);
// Whether an interrupt was requested since the last call; forgets it.
bool take_interrupt_request();

}  // namespace zu::platform
