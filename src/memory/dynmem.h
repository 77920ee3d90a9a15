// Internal interface of dynamic memory for the other subsystems: allocation of the value
// blocks, the root guards that keep a value across an allocation, axit registration, and
// the hooks through which later subsystems plug into the collector.
//
// The rule for callers: anything that can allocate may move every dynamic value. A value
// word or USUAL that must survive an allocation is either in a registered area, in an
// instance or array that is itself reachable, or covered by a root_guard; after the
// allocation it is read back from that slot, never from a copy kept in a local.
#pragma once

#include <zuleno/dynmem.h>
#include <zuleno/runtime.h>

#include "core/threads.h"

#include <cstdint>
#include <cstring>
#include "symbols/atom_numbers.h"

namespace zu::gc {

// --- blocks ------------------------------------------------------------------------------
// New STRING of n zero characters (and the zero byte after them); payload address.
uint32_t alloc_string(uint32_t n);
// New STRING holding n bytes from src; src may lie in dynamic memory. n may be 0: a new
// empty STRING (its own block, never the null string).
uint32_t alloc_string_copy(const void *src, uint32_t n);
// A request that dynamic memory cannot meet (larger than a semispace can hold, or still
// without room after a full collection) is the program's runtime error: memory (generic
// code 11), naming the function of the innermost request_scope. The allocators above
// cannot answer without a block, so when the handler returns instead of leaving through
// BREAK the process ends with the internal error "Dynamic Memory Low"; try_alloc_string
// answers 0 instead, for the functions that take a size from the program and can answer
// without the string (its callers check for 0 and return the handler's value).
uint32_t try_alloc_string(uint32_t n);
// The longest STRING a request could ever get (the reservation of a semispace, less the
// block header): readers of files of unknown length stop there.
uint32_t max_string_length();
struct request_scope {
  request_scope(uint32_t sym, const char *name);
  ~request_scope();
  request_scope(const request_scope &) = delete;
  request_scope &operator=(const request_scope &) = delete;
  uint32_t saved_sym;
  const char *saved_name;
};
// New FLOAT block; a width above 30 is stored as 0.
uint32_t alloc_float(double value, uint16_t decimals, uint16_t digits);
uint32_t alloc_float_bits(uint64_t bits, uint16_t decimals, uint16_t digits);
// New zero-filled block of a payload size with its kind written (OBJECT 2, ARRAY 4, array
// page 10, ...). The length word holds the payload size.
uint32_t alloc_block(uint8_t kind, uint32_t payload);
// New ARRAY of n NIL elements in a single first page (capacity n, or 39 for n = 0).
// n must not exceed kMaxPage. The arrays subsystem replaces this with its own creation.
constexpr uint32_t kMaxPage = 8186;
uint32_t alloc_array(uint32_t n);

// Payload words of an ARRAY and of its pages.
constexpr uint32_t kArrLength = 0, kArrElemSize = 1, kArrCursor = 2, kArrProtect = 3,
                   kArrElemType = 4,
                   kArrPage = 5,  // first page descriptor: end, base, last, link
                   kArrFirstElem = 9;
constexpr uint32_t kPageEnd = 0, kPageBase = 1, kPageLast = 2, kPageLink = 3, kPageElems = 4;
// Address of element i (zero-based, below the length) of an array, by its pages.
USUAL *array_slot(uint32_t arr, uint32_t i);

inline ZU_BLOCKHDR *header(uint32_t payload) {
  return reinterpret_cast<ZU_BLOCKHDR *>(payload - 8);
}

// --- state -------------------------------------------------------------------------------
bool started();
// True when p lies in the allocated part of the active semispace.
bool in_active(uint32_t p);
bool in_collection();
bool in_axit_phase();
uint32_t active_index();
// The old-space mark that a new old-space object takes.
uint32_t old_space_mark();

// --- locks -------------------------------------------------------------------------------
// While the lock count is not 0 no collection starts.
void lock_count_raise();
void lock_count_lower();
uint32_t lock_count();

// A critical-section guard for allocation and the registry: a no-op in single-thread mode.
struct cs_guard {
  bool held;
  cs_guard();
  ~cs_guard();
  cs_guard(const cs_guard &) = delete;
  cs_guard &operator=(const cs_guard &) = delete;
};

// --- roots -------------------------------------------------------------------------------
// Pushes an entry on the calling thread's root stack; pop restores the top it had before.
// The _slow forms serve every case (several threads, the overflow error); the in-line
// forms take the single-thread case themselves, where the top cell is the exported
// lpKIDSP_RT and the stack lies in the scratch block (each block evaluation pushes and
// pops entries, so a call per entry is a large part of its cost).
ZU_KIDSTACKENTRY *push_root_slow(uint32_t frame, const void *descriptor);
void set_root_top_slow(ZU_KIDSTACKENTRY *top);
inline ZU_KIDSTACKENTRY *push_root(uint32_t frame, const void *descriptor) {
  ZU_KIDSTACKENTRY *const top = static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT);
  ZU_KIDSTACKENTRY *const start = zu::threads::main_stack_start();
  if (__builtin_expect(zu::threads::multi() || !top || !start ||
                           top >= start + ZU_ROOTSTACK_BYTES / sizeof(ZU_KIDSTACKENTRY),
                       0))
    return push_root_slow(frame, descriptor);
  top->frame = frame;
  top->descriptor = reinterpret_cast<uint32_t>(descriptor);
  lpKIDSP_RT = top + 1;
  return top + 1;
}
inline void set_root_top(ZU_KIDSTACKENTRY *top) {
  if (__builtin_expect(zu::threads::multi(), 0)) return set_root_top_slow(top);
  lpKIDSP_RT = top;
}
ZU_KIDSTACKENTRY *root_top();

// The frame descriptor of a root_guard for n slots (n from 1 to kGuardMax): one area at
// offset 4 from the frame base. Descriptors live in static data: an entry whose
// descriptor address is 0xFF000000 or above is a marker, and the stack lies there.
constexpr uint32_t kGuardMax = 16;
const void *guard_descriptor(uint32_t n, bool usuals);

// Keeps n USUALs (or n payload pointers) alive and up to date while it exists; the slots
// are usually locals of the function that holds the guard. The frame base it pushes is
// the first slot's address minus 4.
struct root_guard {
  ZU_KIDSTACKENTRY *saved_top;
  explicit root_guard(USUAL *slots, uint32_t n = 1) { init(reinterpret_cast<uint32_t>(slots), n, true); }
  explicit root_guard(uint32_t *value_words, uint32_t n = 1) {
    init(reinterpret_cast<uint32_t>(value_words), n, false);
  }
  ~root_guard() { set_root_top(saved_top); }
  root_guard(const root_guard &) = delete;
  root_guard &operator=(const root_guard &) = delete;

 private:
  void init(uint32_t addr, uint32_t n, bool usuals) {
    saved_top = root_top();
    push_root(addr - 4, guard_descriptor(n, usuals));
  }
};

// --- axits -------------------------------------------------------------------------------
void register_axit(uint32_t obj);
// The message send delivers "AXIT" to an object through this hook; without one, axits
// are counted as run but nothing is sent. The sender may raise (a BREAK leaves the axit
// phase with its lock released and the table consistent).
using axit_sender = void (*)(uint32_t obj);
axit_sender set_axit_sender(axit_sender fn);

// --- errors ------------------------------------------------------------------------------
// A runtime error found by dynamic memory. The error subsystem installs the raiser that
// fills the error record and runs the handler; until then the report ends the process
// through the internal-error exit.
struct error_report {
  uint32_t gen_code;      // generic error code
  uint32_t func_sym;      // predefined symbol of the function or phase
  const char *func_name;  // its name
  const char *description;
  const char *arg;        // argument text or nullptr
  uint32_t arg_num;
  bool has_value;
  uint32_t value;
};
using error_raiser = void (*)(const error_report &);
error_raiser set_error_raiser(error_raiser fn);
void raise(const error_report &r);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// --- plug-ins of later subsystems --------------------------------------------------------
// The dynamic-variable tables (public first, then private): entries of 16 bytes whose
// first 8 are a USUAL, walked from the last entry to the first.
struct usual_table {
  uint8_t *base;
  uint32_t count;
};
using dynvar_source = void (*)(usual_table *publics, usual_table *privates);
void set_dynvar_source(dynvar_source fn);

// Where the USUALs of an instance are: a list of root descriptors (offsets from the
// instance payload) for a class descriptor, or nullptr to treat every 8-byte slot after
// the two header words as a USUAL.
struct instance_roots {
  uint32_t count;
  const ZU_ROOTDESC *areas;
};
using instance_layout = bool (*)(uint32_t class_desc, instance_roots *out);
void set_instance_layout(instance_layout fn);
// The layout installed now (nullptr before the class system starts).
instance_layout current_instance_layout();

// The temporary root of ArrayInit: covers its source table while uiKidCount_RT is set.
extern ZU_ROOTDESC array_init_root;

}  // namespace zu::gc

namespace zu::roots {

// Sends "AXIT" to every registered object whose class descriptor names the module (its
// module word equals base or handle), last registered first, and unregisters them. Called
// by the module registry when a library goes.
void run_module_axits(uint32_t base, uint32_t handle);

}  // namespace zu::roots
