// Threads for the runtime: creation held back until the registry has taken the thread,
// the stop-the-world handshake of the collector, the thread's slot number in thread-local
// storage, and a notice when a thread ends however it ends. Also the system's memory and
// stack figures that the diagnostics report.
//
// Invariants:
//  - A thread made by thread_create runs none of its start routine before thread_start.
//  - stop_threads returns only when every listed thread sits in the suspend handler, or
//    it returns false and leaves every thread it reached stopped (they are never resumed
//    after a time-out: a late acknowledgement could arrive after the resume).
//  - Nothing here allocates while threads are stopped; the handler itself only touches
//    atomics and semaphores.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform {

struct thread;

// Start routine of a language thread: standard call, one argument, a 32-bit result.
using thread_start_fn = uint32_t(__attribute__((stdcall)) *)(void *arg);

// Creates a thread that waits before its start routine until thread_start; nullptr on
// failure. *tid receives the system's thread identifier. stack_size 0 means the default.
thread *thread_create(size_t stack_size, thread_start_fn fn, void *arg, uint32_t *tid);
void thread_start(thread *t);
// True once thread_start was called for t.
bool thread_started(const thread *t);
// The calling thread's record, or nullptr when it was not made by thread_create.
thread *thread_self();
uint32_t thread_id(const thread *t);
uint32_t current_thread_id();
// Opaque handle of the calling thread, usable with stop_threads (every thread has one).
thread *current_thread_handle();
// Ends the calling thread; the end notice runs first.
[[noreturn]] void thread_exit(uint32_t code);

// Called on a thread that ends (by returning, by thread_exit or by pthread_exit) while
// its stack still exists. Installed once.
using thread_end_fn = void (*)();
void set_thread_end_hook(thread_end_fn fn);

// Stop-the-world. The threads must be live and must not be the caller.
bool stop_threads(thread *const *list, int n);
void resume_threads(thread *const *list, int n);

// Thread-local slot number of the runtime's thread registry; 0 until set.
uint32_t tls_slot();
void tls_set_slot(uint32_t v);

// Atomic increment and decrement with the new value.
uint32_t atomic_inc(volatile uint32_t *p);
uint32_t atomic_dec(volatile uint32_t *p);

// --- system figures for the diagnostics ------------------------------------------------
struct memory_status {
  uint64_t total_phys, avail_phys, total_swap, avail_swap;
  uint32_t load;  // percent of physical memory in use
};
memory_status memory_info();
// Bytes of stack between the calling thread's stack end and addr (0 when unknown).
uint32_t stack_space_below(const void *addr);

}  // namespace zu::platform
