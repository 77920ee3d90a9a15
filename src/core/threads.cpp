// The thread registry and the thread functions CreateZUThread, ExitZUThread and
// GetThreadCount; the stop-the-world that a collection uses in multi-thread mode.
//
// Invariants:
//  - The registry changes only inside the critical section; the counter changes
//    atomically and equals the number of used slots among 1 to 31.
//  - A slot is used from CreateZUThread until its thread leaves (ExitZUThread, or the end
//    notice of a thread that returned or exited otherwise); a thread that has left the
//    registry is never signalled by a collection.
//  - A thread is refused (null handle) before anything changes when slots 1 to 31 are
//    all taken.
#include "core/threads.h"

#include "platform/platform.h"
#include "platform/threads.h"

#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

namespace zu::threads {

std::atomic<uint32_t> counter{0};

namespace {

struct slot {
  bool used;
  uint32_t tid;
  zu::platform::thread *handle;
  ZU_KIDSTACKENTRY *start;
  ZU_KIDSTACKENTRY *top;
};

slot slots[kSlots];
zu::platform::thread *stopped[kSlots];
int stopped_count;

// Leaves the registry for slot i (1..31); the caller holds the critical section.
void leave_slot(int i) {
  MemFree(slots[i].start);
  slots[i] = slot{};
  if (zu::platform::atomic_dec(reinterpret_cast<volatile uint32_t *>(&counter)) == 0) {
    // Single-thread mode again: the main thread's top goes back to the global cell.
    lpKIDSP_RT = slots[0].top;
    slots[0] = slot{};
  }
}

int find_self() {
  zu::platform::thread *me = zu::platform::thread_self();
  uint32_t tid = zu::platform::current_thread_id();
  for (int i = 1; i < kSlots; ++i)
    if (slots[i].used && (slots[i].handle == me || slots[i].tid == tid)) return i;
  return -1;
}

// A thread that ends without ExitZUThread still leaves the registry.
void thread_ended() {
  zu::platform::cs_enter();
  int i = find_self();
  if (i > 0) leave_slot(i);
  zu::platform::cs_leave();
}

struct hook_installer {
  hook_installer() { zu::platform::set_thread_end_hook(thread_ended); }
} install_hook;

}  // namespace


ZU_KIDSTACKENTRY **current_top_cell(ZU_KIDSTACKENTRY **start) {
  uint32_t s = zu::platform::tls_slot();
  int i = 0;
  if (s != 0) {
    i = static_cast<int>(s - 1);
  } else {
    uint32_t tid = zu::platform::current_thread_id();
    for (int k = 1; k < kSlots; ++k) {
      if (slots[k].used && slots[k].tid == tid) {
        i = k;
        zu::platform::tls_set_slot(static_cast<uint32_t>(k + 1));
        break;
      }
    }
  }
  // A slot left by a thread whose number is still cached: that thread uses slot 0.
  if (!slots[i].used) i = 0;
  *start = slots[i].start;
  return &slots[i].top;
}

int root_stacks(stack_range *out, int max) {
  int n = 0;
  for (int i = 0; i < kSlots && n < max; ++i)
    if (slots[i].used && slots[i].start) out[n++] = stack_range{slots[i].start, slots[i].top};
  return n;
}

void stop_world() {
  stopped_count = 0;
  zu::platform::thread *me = zu::platform::current_thread_handle();
  for (int i = 0; i < kSlots; ++i) {
    zu::platform::thread *t = slots[i].handle;
    if (slots[i].used && t && t != me && zu::platform::thread_started(t)) stopped[stopped_count++] = t;
  }
  if (!zu::platform::stop_threads(stopped, stopped_count)) {
    // Nothing can be moved safely and nothing may be resumed: end the process without
    // touching a lock that a stopped thread may hold.
    zu::platform::write_stderr(
        "***Internal Error***: a registered thread did not stop for the collector\n");
    zu::platform::exit_now(3);
  }
}

void resume_world() {
  zu::platform::resume_threads(stopped, stopped_count);
  stopped_count = 0;
}

}  // namespace zu::threads

using namespace zu::threads;

ZU_API void *ZU_STDCALL CreateZUThread(void *, uint32_t stackSize, ZU_THREADPROC start,
                                       void *arg, uint32_t flags, uint32_t *threadId) {
  if (!start) return nullptr;
  zu::platform::cs_enter();
  int free_slot = -1;
  for (int i = 1; i < kSlots; ++i) {
    if (!slots[i].used) {
      free_slot = i;
      break;
    }
  }
  void *stack = free_slot > 0 ? MemAlloc(ZU_ROOTSTACK_BYTES) : nullptr;
  if (!stack) {
    zu::platform::cs_leave();
    return nullptr;
  }
  uint32_t tid = 0;
  zu::platform::thread *t = zu::platform::thread_create(stackSize, start, arg, &tid);
  if (!t) {
    MemFree(stack);
    zu::platform::cs_leave();
    return nullptr;
  }
  if (counter.load() == 0) {
    // The calling thread takes slot 0 with the global root stack as it stands.
    slots[0] = slot{true, zu::platform::current_thread_id(), zu::platform::current_thread_handle(),
                    main_stack_start(), static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT)};
    zu::platform::tls_set_slot(1);
  }
  auto *entries = static_cast<ZU_KIDSTACKENTRY *>(stack);
  slots[free_slot] = slot{true, tid, t, entries, entries};
  zu::platform::atomic_inc(reinterpret_cast<volatile uint32_t *>(&counter));
  if (!(flags & ZU_CREATE_SUSPENDED)) zu::platform::thread_start(t);
  if (threadId) *threadId = tid;
  zu::platform::cs_leave();
  return t;
}

ZU_API void ZU_STDCALL ExitZUThread(uint32_t code) {
  zu::platform::cs_enter();
  int i = find_self();
  if (i > 0) leave_slot(i);
  zu::platform::cs_leave();
  zu::platform::thread_exit(code);
}

ZU_API uint32_t ZU_STDCALL GetThreadCount(void) {
  zu::platform::cs_enter();
  uint32_t n = counter.load();
  zu::platform::cs_leave();
  return n;
}
