// Internal view of the thread registry: 32 slots, slot 0 the thread that made the first
// further thread (the main thread), slots 1 to 31 threads made with CreateZUThread. Each
// slot holds the thread's identifier, handle and root stack (start and current top).
//
// While the counter of registered threads besides slot 0 is 0 the runtime runs in
// single-thread mode: no locks, the root-stack top is lpKIDSP_RT.
#pragma once

#include <zuleno/dynmem.h>
#include <zuleno/runtime.h>

#include <atomic>
#include <cstdint>

namespace zu::threads {

extern std::atomic<uint32_t> counter;
inline bool multi() { return counter.load(std::memory_order_relaxed) != 0; }

constexpr int kSlots = 32;

// The calling thread's root-stack top cell and start in multi-thread mode.
ZU_KIDSTACKENTRY **current_top_cell(ZU_KIDSTACKENTRY **start);

struct stack_range {
  ZU_KIDSTACKENTRY *start;
  ZU_KIDSTACKENTRY *top;
};
// The root stacks of every slot that holds a thread, in slot order; returns the count.
int root_stacks(stack_range *out, int max);

// Stops every registered thread other than the caller (multi-thread mode), and lets
// them go again. The caller holds the critical section.
void stop_world();
void resume_world();

// The main thread's root stack (in the scratch block), or nullptr before start-up.
inline ZU_KIDSTACKENTRY *main_stack_start() {
  return lpbScratchData_RT ? reinterpret_cast<ZU_KIDSTACKENTRY *>(lpbScratchData_RT + 516)
                           : nullptr;
}

}  // namespace zu::threads
