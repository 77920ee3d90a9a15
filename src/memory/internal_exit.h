// The exit of the collector's and the allocators' internal errors (a heap found broken, a
// table of roots that cannot grow). The error layer, which shows the message and ends the
// process, stands above memory: it hands its exit over with set_internal_error at start-up,
// before dynamic memory starts, and the exit stays in place after shutdown.
//
// Invariants:
//  1. internal_error never returns.
//  2. Nothing on this path allocates dynamic memory: the caller may be the collector with a
//     half-copied heap.
#pragma once

#include <cstdint>

namespace zu::mem {

// Shows the message (module, then text) under the general code and ends the process.
using internal_error_fn = void (*)(uint32_t code, const char *module, const char *text);
void set_internal_error(internal_error_fn fn);

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text);

}  // namespace zu::mem
