// Fault injection for the allocators: ZU_FAIL_ALLOC=N makes the N-th allocation of static
// or dynamic memory after the runtime's start fail, so that tests can drive every
// out-of-memory path (a start-up that fails part-way, an operation that cannot get its
// block) on demand.
//
// Call order: arm() at the first MemInit of a run of the runtime (it reads ZU_FAIL_ALLOC
// and restarts the count); fail_now() once per allocation attempt, before the allocator
// takes anything. The count outlives MemExit, so that a test can still ask after a
// start-up that failed and undid itself whether the failure was handed out.
//
// Invariants:
//  1. Without ZU_FAIL_ALLOC (or with 0 or a value that is no number) fail_now() is always
//     false and armed() is false: the allocators behave exactly as they do without the
//     switch.
//  2. fail_now() answers true at most once per arming, for the N-th call exactly; every
//     other allocation is served as usual, so the failure path runs on its own.
#pragma once

#include <cstdint>

namespace zu::mem::failalloc {

// True from an arming with a count until disarm(): the allocators' fast paths, which do not
// count, step aside while it is set. A plain flag, read on every dynamic allocation.
inline bool active = false;

void arm();
void disarm();
// Arms the count afresh so that the n-th allocation from now fails (0 disarms).
void fail_after(uint32_t n);
// Whether a failure is pending (the N-th allocation has not been reached yet).
bool armed();
// Whether this allocation attempt is the one that must fail; counts the attempt.
bool fail_now();
// Whether the armed failure has been handed out since the last arming.
bool hit();
// Allocation attempts counted since the last arming.
uint32_t count();

}  // namespace zu::mem::failalloc
