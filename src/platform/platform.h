// The platform layer: the only part of the runtime that includes operating-system headers.
// It offers the rest of the runtime the services it needs in the shape it needs them;
// everything here is internal (hidden) and lives in zu::platform.
//
// Invariants:
//  - No function here raises a runtime error; failures are reported by the return value.
//  - Functions documented as fault-free never touch memory they have not verified.
//  - System calls are retried on EINTR.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform {

// --- processor and system -------------------------------------------------------------
uint32_t page_size();
// Processor type as the runtime names it: 386, 486 or 586 (586 for every later processor).
uint32_t processor_type();
// Operating-system name and version numbers for OS().
struct os_version {
  const char *name;  // "Linux"
  uint32_t major, minor;
};
os_version os_version_info();

// --- address space ---------------------------------------------------------------------
// Reserve address space without committing memory; nullptr on failure.
void *reserve(size_t bytes);
bool commit(void *addr, size_t bytes);    // readable, writable, zero-filled
bool decommit(void *addr, size_t bytes);  // pages give their memory back, stay reserved
bool protect(void *addr, size_t bytes, bool readable, bool writable);
bool release(void *addr, size_t bytes);
// Bytes from addr to the end of the mapping that holds it; 0 when it is not mapped.
// *writable tells whether the mapping allows writing.
size_t region_rest(const void *addr, bool *writable);

// --- fault-free probes -----------------------------------------------------------------
// True when n bytes at addr can be read (never faults).
bool readable(const void *addr, size_t n);
// True when n bytes at addr can be written (never faults, never changes them).
bool writable(const void *addr, size_t n);

// --- private heaps ---------------------------------------------------------------------
// A heap hands out zero-filled blocks, resizes them (new bytes zeroed), frees them, walks
// over the blocks in use and is destroyed with everything in it. Each heap serialises
// its own operations.
struct heap;
heap *heap_create(size_t initial);
void heap_destroy(heap *h);
void *heap_alloc(heap *h, size_t n);
void *heap_realloc(heap *h, void *p, size_t n);
bool heap_free(heap *h, void *p);
bool heap_compact(heap *h);
void heap_lock(heap *h);
void heap_unlock(heap *h);
// Calls fn(block, size) for each block in use, in an unspecified order, until fn returns
// false. The caller holds the heap's lock.
void heap_walk(heap *h, bool (*fn)(void *block, size_t size, void *ctx), void *ctx);

// --- the one process-wide critical section ---------------------------------------------
void cs_enter();
void cs_leave();

// --- modules and paths -----------------------------------------------------------------
// The application's module file name (the executable).
size_t module_file_name(char *buf, size_t size);
// The directory of the runtime library's own file, with a trailing '/'.
const char *runtime_directory();
// True when a shared object of that file name is already loaded in the process.
bool module_loaded(const char *name);

// --- user interface --------------------------------------------------------------------
// Shows a message; returns the button chosen. Under a display it is a dialog box, on a
// terminal a prompt; otherwise the text goes to standard error. The default button
// (defbutton) is the answer. A host may install its own.
using message_box_fn = int (*)(const char *title, const char *text, int defbutton);
int message_box(const char *title, const char *text, int defbutton);
message_box_fn set_message_box(message_box_fn fn);

// --- processor faults ------------------------------------------------------------------
// Exception codes of the runtime's exception table, with the processor state of the fault.
struct fault_info {
  uint32_t code;       // 0xC0000005 and its kin
  uint32_t flags;      // 0 continuable, 1 not continuable
  uint32_t address;    // instruction address
  uint32_t nparams;    // number of parameters
  uint32_t param0;     // first parameter (for access violations: 0 read, 1 write)
  uint32_t fault_addr; // the data address involved, where there is one
};
// Called on the faulting thread from the signal handler; it must not allocate or lock.
// It answers 0 to end the process, or the address of code to run in place of the
// faulting instruction once the handler has returned: that code starts as if the
// faulting instruction had called it (its return address is the faulting instruction),
// so it runs outside the signal handler, at a point where the runtime can raise an
// error, and unwinding from it passes through the faulting function.
using fault_fn = uint32_t (*)(const fault_info &);
void install_fault_handler(fault_fn fn);
void remove_fault_handler();

// --- process ---------------------------------------------------------------------------
// Async-signal-safe write of a text to standard error.
void write_stderr(const char *text);
[[noreturn]] void exit_now(int code);

}  // namespace zu::platform
