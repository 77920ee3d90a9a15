// The collector's roots and what hangs off them: registered areas, the root stacks, the
// root walk in its fixed order, the axit table and phase, the collection notifications,
// the lock family, and the diagnostics (_DynCheck, _CreateGCDump, DynStack2Array,
// Memory).
//
// Root walk order: dynamic-variable tables, module root tables, the ArrayInit root and
// the root stacks (top entry first), registered areas, then the live old-space arrays and
// objects (except for the dump). A real collection walks it twice:
// strong areas first, then the weak areas, so that a weak slot is cleared only when no
// strong root at all reached its block.
//
// Invariants:
//  - The tables are changed only by the thread that owns the value; a collection reads
//    them with every other registered thread stopped.
//  - Diagnostic walks move nothing, skip weak areas and leave every header bit as it was.
//  - An axit entry carries tag bit 0 only between the collector's tagging and the axit
//    phase that follows it in the same collection.
#include "memory/dynmem.h"
#include "memory/gc_internal.h"
#include "memory/oldspace.h"

#include "memory/modules.h"
#include "core/threads.h"
#include "base/values.h"
#include "memory/internal_exit.h"
#include "platform/platform.h"
#include "platform/threads.h"

#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <array>
#include <cstdio>
#include <utility>

namespace zu::gc {
// Visited only while uiKidCount_RT is non-zero, so a stale area left here after the count has
// dropped to zero is not read by the walk.
ZU_ROOTDESC array_init_root;
}

namespace zu::roots {
namespace {

constexpr uint32_t kKidGrow = 32, kKidMax = 10000;
// Both maxima are tested before a table is grown. The axit table reaches its maximum after exactly
// 500 steps of 32; the area table may have room for 10016 entries but stops taking them at 10000.
constexpr uint32_t kAxitGrow = 32, kAxitMax = 16000;
constexpr int kNotifyMax = 8;
constexpr uint32_t kStackEntries = ZU_ROOTSTACK_BYTES / sizeof(ZU_KIDSTACKENTRY);

// Kept in registration order. _SetRegisterKids cuts the table back to an earlier count, so an
// insertion or removal that reordered entries would make it drop the wrong ones.
ZU_ROOTDESC *kids;
uint32_t kid_count, kid_cap;
// Block addresses, at least 2-aligned in effect because bit 0 is used as a tag. A zero entry is
// one already taken for delivery; zeros stay until compact_axits closes the gaps.
uint32_t *axits;
uint32_t axit_n, axit_cap;
// Index 0 holds the start procedures and index 1 the end procedures, in the order they were added.
ZU_NOTIFYPROC notify_lists[2][kNotifyMax];
int notify_counts[2];
zu::gc::axit_sender the_sender;
zu::gc::dynvar_source the_dynvars;
// Names the activity that an error report raised from inside a walk callback is charged to. Only
// phase_scope changes the pair.
uint32_t current_phase = zu::gc::kSymCollect;
const char *current_phase_name = "COLLECT";
uint32_t check_code, check_sub, check_sym;

// Saves and restores the pair, so scopes nest: the walk's sections replace the name set by
// _DynCheck, and that name is back once the walk returns.
struct phase_scope {
  uint32_t saved;
  const char *saved_name;
  phase_scope(uint32_t sym, const char *name) : saved(current_phase), saved_name(current_phase_name) {
    current_phase = sym;
    current_phase_name = name;
  }
  ~phase_scope() {
    current_phase = saved;
    current_phase_name = saved_name;
  }
};

// Strong and diagnostic walks both take exactly the areas without the weak flag; a weak walk takes
// exactly the others.
bool visit_this(uint32_t count, walk_mode mode) {
  bool weak = count & ZU_ROOT_WEAK;
  return mode == walk_mode::weak ? weak : !weak;
}

// The count word carries flags in its upper part, so it must be masked before use as a length. The
// usual flag decides the step: whole USUALs go to ops.usual, single 32-bit words to ops.pointer.
void visit_area(walk_ops &ops, uint32_t addr, uint32_t count, walk_mode mode) {
  if (!visit_this(count, mode)) return;
  uint32_t n = count & ZU_ROOT_COUNT_MASK;
  if (!addr || !n) return;
  if (count & ZU_ROOT_USUAL) {
    USUAL *u = reinterpret_cast<USUAL *>(addr);
    for (uint32_t i = 0; i < n; ++i) ops.usual(u + i, ops.ctx);
  } else {
    uint32_t *p = reinterpret_cast<uint32_t *>(addr);
    for (uint32_t i = 0; i < n; ++i) ops.pointer(p + i, ops.ctx);
  }
}

// A descriptor is a head word followed by as many area records as its low bits say. Area addresses
// in it are offsets from the frame, so one constant descriptor serves every activation of a
// function. Entries whose descriptor is zero or at least 0xFF000000 are not dereferenced.
void visit_frame(walk_ops &ops, const ZU_KIDSTACKENTRY &e, walk_mode mode) {
  if (e.descriptor == 0 || e.descriptor >= 0xFF000000u) return;
  const uint32_t *d = reinterpret_cast<const uint32_t *>(e.descriptor);
  uint32_t head = d[0], frame = e.frame;
  if (mode != walk_mode::weak) {
    // The two flags shift each other's slots. With both set and a frame at 0x1000, the counts word
    // is at 0x1008, the pointer at 0x100C and the USUALs start at 0x1010. With locals alone the
    // USUALs start at 0x100C; with a pointer alone the pointer is at 0x1008.
    bool locals = head & ZU_FRAME_LOCALS, pointer = head & ZU_FRAME_POINTER;
    if (pointer) ops.pointer(reinterpret_cast<uint32_t *>(frame + (locals ? 12 : 8)), ops.ctx);
    if (locals) {
      uint32_t counts = *reinterpret_cast<const uint32_t *>(frame + 8);
      uint32_t a = ZU_COUNT_ARGS(counts), b = ZU_COUNT_PARAMS(counts);
      // The larger count wins, so no slot is missed when the numbers differ: 2 arguments for 3
      // parameters visits 3 USUALs, 4 arguments for 3 parameters visits 4.
      uint32_t n = a > b ? a : b;
      USUAL *u = reinterpret_cast<USUAL *>(frame + (pointer ? 16 : 12));
      for (uint32_t i = 0; i < n; ++i) ops.usual(u + i, ops.ctx);
    }
  }
  uint32_t n = head & ZU_FRAME_COUNT_MASK;
  const ZU_ROOTDESC *areas = reinterpret_cast<const ZU_ROOTDESC *>(d + 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (areas[i].area == 0) {
      // A p-code evaluation stack: the USUALs from its first one up to the frame base.
      if (mode == walk_mode::weak) continue;
      // Here count is an absolute address, not a length. With the frame at 0x2000 and first at
      // 0x1FF0, the USUALs at 0x1FF0 and 0x1FF8 are visited. The test below makes sure that the
      // loop, stepping by 8, ends exactly on the frame.
      uint32_t first = areas[i].count;
      if (first > frame || (frame - first) % 8 != 0)
        zu::mem::internal_error(ZU_EG_INTERNAL, "OSTLER", "PCode");
      for (uint32_t p = first; p < frame; p += 8) ops.usual(reinterpret_cast<USUAL *>(p), ops.ctx);
      continue;
    }
    // The addition is unsigned and wraps, so an area below the frame is given by an offset such as
    // 0xFFFFFFF8, meaning frame minus 8.
    visit_area(ops, frame + areas[i].area, areas[i].count, mode);
  }
}

// top points one past the last entry in use, hence the decrement before each visit; equal pointers
// mean an empty stack. A null start or top means there is nothing to walk.
void visit_stack(walk_ops &ops, ZU_KIDSTACKENTRY *start, ZU_KIDSTACKENTRY *top, walk_mode mode) {
  if (!start || !top) return;
  for (ZU_KIDSTACKENTRY *e = top; e > start;) visit_frame(ops, *--e, mode);
}

// Entries are 16 bytes apart with the USUAL at the start of each, so the table can't be indexed as
// a plain USUAL array. The whole table is strong, and a weak walk therefore skips it.
void visit_table(walk_ops &ops, const zu::gc::usual_table &t, walk_mode mode) {
  if (mode == walk_mode::weak || !t.base) return;
  for (uint32_t i = t.count; i-- > 0;) ops.usual(reinterpret_cast<USUAL *>(t.base + i * 16), ops.ctx);
}

// The calling thread's root stack.
ZU_KIDSTACKENTRY **top_cell(ZU_KIDSTACKENTRY **start) {
  // Returns the address of the top pointer rather than its value, so that callers can both read
  // and move the top. The stack's first entry comes back through start.
  if (zu::threads::multi()) return zu::threads::current_top_cell(start);
  *start = zu::threads::main_stack_start();
  return reinterpret_cast<ZU_KIDSTACKENTRY **>(&lpKIDSP_RT);
}

// Table and capacity change only after the allocation has succeeded, so on failure the caller
// still has its old entries and can report the old capacity as the limit. For the axit table the
// first call asks for 32 * 4 = 128 bytes, the second for 64 * 4 = 256.
bool grow_table(void **table, uint32_t *cap, uint32_t grow, uint32_t width) {
  void *p = *table ? MemRealloc(*table, (*cap + grow) * width) : MemAlloc(grow * width);
  if (!p) return false;
  *table = p;
  *cap += grow;
  return true;
}

// The raise may come back to this point; the internal error after it is what keeps the promise not
// to return.
[[noreturn]] void limit_error(uint32_t sym, const char *name, uint32_t limit) {
  zu::gc::error_report r{31, sym, name, "Limit exceeded", nullptr, 0, true, limit};
  zu::gc::raise(r);
  zu::mem::internal_error(ZU_EG_LIMIT, "OSTLER", name);
}

}  // namespace

// Each section runs in its own phase_scope so that a bad pointer met by a callback is reported
// under the section that held it. Callbacks get the address of the slot, not its value, which lets
// a caller rewrite the slot in place.
void walk(walk_ops &ops, walk_mode mode) {
  {
    phase_scope ph(zu::gc::kSymCollectUndeclared, "COLLECT_UNDECLARED");
    if (the_dynvars) {
      zu::gc::usual_table publics{}, privates{};
      the_dynvars(&publics, &privates);
      visit_table(ops, publics, mode);
      visit_table(ops, privates, mode);
    }
  }
  {
    phase_scope ph(zu::gc::kSymCollectGlobal, "COLLECT_GLOBAL");
    uint32_t n = zu::modules::count();
    for (uint32_t m = 0; m < n; ++m) {
      const ZU_ROOTTABLE *t = zu::modules::root_table(m);
      if (!t) continue;
      for (uint32_t i = 0; i < t->count; ++i) visit_area(ops, t->areas[i].area, t->areas[i].count, mode);
    }
  }
  {
    phase_scope ph(zu::gc::kSymCollect, "COLLECT");
    // The area is passed on with its flags, so visit_area still decides between USUALs and
    // pointers and between strong and weak.
    if (uiKidCount_RT)
      visit_area(ops, zu::gc::array_init_root.area, zu::gc::array_init_root.count, mode);
    // Covers the stacks of all threads that root_stacks reports, unlike top_cell, which answers
    // for the calling thread only.
    if (zu::threads::multi()) {
      zu::threads::stack_range stacks[zu::threads::kSlots];
      int n = zu::threads::root_stacks(stacks, zu::threads::kSlots);
      for (int i = 0; i < n; ++i) visit_stack(ops, stacks[i].start, stacks[i].top, mode);
    } else {
      visit_stack(ops, zu::threads::main_stack_start(), static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT),
                  mode);
    }
  }
  {
    phase_scope ph(zu::gc::kSymCollectRegisterKid, "COLLECT_REGISTERKID");
    // Lets a callback tell registered areas from other roots; the dump records origin 2 while this
    // is set. It must be cleared before old space is walked, or those slots would count as
    // registered too.
    ops.in_registered = 1;
    for (uint32_t i = 0; i < kid_count; ++i) visit_area(ops, kids[i].area, kids[i].count, mode);
    ops.in_registered = 0;
  }
  // The containers' slots are treated as strong roots, so they have no part in the weak pass. The
  // dump asks to leave them out through skip_old_space.
  if (mode != walk_mode::weak && !ops.skip_old_space) {
    phase_scope ph(zu::gc::kSymCollect, "COLLECT");
    zu::oldspace::for_each_container([](USUAL *u, void *ctx) {
      walk_ops &o = *static_cast<walk_ops *>(ctx);
      o.usual(u, o.ctx);
    }, &ops);
  }
}

uint32_t phase_sym() { return current_phase; }
const char *phase_name() { return current_phase_name; }

uint32_t axit_count() { return axit_n; }
uint32_t *axit_entries() { return axits; }
void set_axit_count(uint32_t n) { axit_n = n; }

namespace {
// Drops the entries emptied by an axit phase. An entry still tagged was left by a break
// out of an axit: it loses its tag, and the next collection finds it unreachable again.
void compact_axits() {
  // Works in place: k never passes i, so no unread entry is overwritten, and the order is kept.
  // For example, {0, B, C tagged} becomes {B, C} with a count of 2.
  uint32_t k = 0;
  for (uint32_t i = 0; i < axit_n; ++i)
    if (axits[i]) axits[k++] = axits[i] & ~1u;
  axit_n = k;
}

// Holds the dynamic memory lock for the whole phase, so an allocation made by an axit grows the
// space instead of moving blocks. On leaving, the table is compacted before the flag drops,
// because the flag is what stops UnRegisterAxit from shifting entries under the loop.
struct axit_phase_scope {
  axit_phase_scope() {
    DynLock();
    zu::gc::set_axit_phase_flag(true);
  }
  ~axit_phase_scope() {
    compact_axits();
    zu::gc::set_axit_phase_flag(false);
    DynUnLock();
  }
};

// Marks the object's axit as run and sends it; the entry is already emptied.
void deliver(uint32_t obj) {
  ZU_BLOCKHDR *h = zu::gc::header(obj);
  // Must be read before the next statement sets the done flag. Clearing the registered flag lets
  // the axit register its object again, but since done stays set, a later delivery of that object
  // sends nothing. The flags change even when no sender is installed.
  bool run = !(h->flags & ZU_BF_AXIT_DONE);
  h->flags = static_cast<uint8_t>((h->flags & ~ZU_BF_AXIT_REGISTERED) | ZU_BF_AXIT_DONE);
  if (run && the_sender) the_sender(obj);
}
}  // namespace

// Runs from the newest entry to the oldest. Each entry is emptied before its axit is sent, so it
// can't be delivered a second time if the axit doesn't return normally. The table is indexed
// afresh on each turn because an axit that registers an object may cause it to be reallocated.
void run_axit_phase() {
  axit_phase_scope scope;
  // Entries registered by an axit are appended untagged and left alone.
  for (uint32_t i = axit_n; i-- > 0;) {
    uint32_t e = axits[i];
    if (!(e & 1)) continue;
    axits[i] = 0;
    deliver(e & ~1u);
  }
}

// Delivers the axits of objects whose class belongs to one module, whether or not they are still
// reachable, newest first. The module may be recorded by either its base or its handle. Objects
// registered while this runs land above the index and are not visited.
void run_module_axits(uint32_t base, uint32_t handle) {
  axit_phase_scope scope;
  for (uint32_t i = axit_n; i-- > 0;) {
    uint32_t obj = axits[i] & ~1u;
    if (!obj) continue;
    // The object's second word is its class descriptor, and the word at offset 36 there identifies
    // the module. An object with no descriptor, an unreadable one or a zero module matches nothing
    // and stays registered.
    uint32_t desc = reinterpret_cast<uint32_t *>(obj)[1];
    if (!desc || !zu::platform::readable(reinterpret_cast<void *>(desc + 36), 4)) continue;
    uint32_t module = *reinterpret_cast<uint32_t *>(desc + 36);
    if (module == 0 || (module != base && module != handle)) continue;
    axits[i] = 0;
    deliver(obj);
  }
}

// Calls the newest procedure first. Going downwards also lets a procedure registered once remove
// itself during its call: only entries already called move down.
void notify_start() {
  for (int i = notify_counts[0]; i-- > 0;) notify_lists[0][i]();
}
void notify_end() {
  for (int i = notify_counts[1]; i-- > 0;) notify_lists[1][i]();
}

// Pointers and capacities must be cleared together, since grow_table allocates anew on a null
// pointer but adds to the old capacity. The axit sender and the dynamic-variable source are kept.
void reset() {
  zu::oldspace::reset();
  if (kids) MemFree(kids);
  if (axits) MemFree(axits);
  kids = nullptr;
  axits = nullptr;
  kid_count = kid_cap = axit_n = axit_cap = 0;
  notify_counts[0] = notify_counts[1] = 0;
  check_code = check_sub = check_sym = 0;
}

}  // namespace zu::roots

// --- internal interface of root stacks and axits ----------------------------------------

namespace zu::gc {

namespace {
// Has the layout visit_frame expects: a head of 1 means one area and no frame flags, and the area
// starts 4 bytes above the address pushed as the frame. A guard for 3 USUALs is {1, {4, 3 |
// ZU_ROOT_USUAL}}.
struct guard_desc {
  uint32_t head;
  ZU_ROOTDESC area;
};
constexpr guard_desc make_guard(uint32_t n, uint32_t flags) { return guard_desc{1, {4, n | flags}}; }
template <uint32_t Flags, size_t... I>
constexpr std::array<guard_desc, sizeof...(I)> guard_table(std::index_sequence<I...>) {
  return {make_guard(I + 1, Flags)...};
}
constexpr auto guard_usuals = guard_table<ZU_ROOT_USUAL>(std::make_index_sequence<kGuardMax>());
constexpr auto guard_pointers = guard_table<0>(std::make_index_sequence<kGuardMax>());
}  // namespace

// Returns a pointer into static constant data, so it stays valid for as long as an entry using it
// is on a root stack. Accepts 1 to kGuardMax; anything else is an internal error.
const void *guard_descriptor(uint32_t n, bool usuals) {
  if (n == 0 || n > kGuardMax) zu::mem::internal_error(ZU_EG_INTERNAL, "OSTLER", "Root guard too large");
  return usuals ? &guard_usuals[n - 1] : &guard_pointers[n - 1];
}

ZU_KIDSTACKENTRY *push_root_slow(uint32_t frame, const void *descriptor) {
  ZU_KIDSTACKENTRY *start;
  ZU_KIDSTACKENTRY **cell;
  if (!zu::threads::multi()) {
    // top_cell's single-thread answer in line (every block evaluation pushes two entries).
    cell = reinterpret_cast<ZU_KIDSTACKENTRY **>(&lpKIDSP_RT);
    start = zu::threads::main_stack_start();
  } else {
    cell = zu::roots::top_cell(&start);
  }
  // A null top means that the thread has no root stack and is reported as an overflow as well. The
  // upper bound can be tested only when the start is known.
  ZU_KIDSTACKENTRY *top = *cell;
  if (!top || (start && top >= start + zu::roots::kStackEntries))
    zu::mem::internal_error(ZU_EG_INTERNAL, "OSTLER", "Root stack overflow");
  // The entry is filled in before the top moves past it, so the walk can't reach an entry that
  // still holds old contents.
  top->frame = frame;
  top->descriptor = reinterpret_cast<uint32_t>(descriptor);
  *cell = top + 1;
  return top + 1;
}

// Sets the top outright, so one call can drop several entries. The value is not checked against
// the start of the stack.
void set_root_top_slow(ZU_KIDSTACKENTRY *top) {
  // One thread: the cell is the exported pointer itself (top_cell without the start).
  if (!zu::threads::multi()) {
    lpKIDSP_RT = top;
    return;
  }
  ZU_KIDSTACKENTRY *start;
  *zu::roots::top_cell(&start) = top;
}

ZU_KIDSTACKENTRY *root_top() {
  ZU_KIDSTACKENTRY *start;
  return *zu::roots::top_cell(&start);
}

void register_axit(uint32_t obj) { RegisterAxit(obj); }

// Returns the previous sender so that a caller can put it back. A null sender makes deliver mark
// objects as done without sending anything.
axit_sender set_axit_sender(axit_sender fn) {
  axit_sender old = zu::roots::the_sender;
  zu::roots::the_sender = fn;
  return old;
}

// A null source makes the walk skip the dynamic-variable tables.
void set_dynvar_source(dynvar_source fn) { zu::roots::the_dynvars = fn; }

}  // namespace zu::gc

using namespace zu::roots;

// --- registered areas ------------------------------------------------------------------

ZU_API void ZU_STDCALL RegisterKid(void *area, uint32_t count, ZU_LOGIC usuals) {
  // The address is stored as given and is never updated by this code, so the area must stay in
  // place and readable until it is unregistered. Registering the same address twice makes two
  // entries.
  uint32_t a = reinterpret_cast<uint32_t>(area);
  if (!a) {
    zu::gc::error_report r{1, zu::gc::kSymRegisterKid, "REGISTERKID", "Zero PTR", "0x00000000", 0,
                           false, 0};
    zu::gc::raise(r);
    return;
  }
  // Blocks in dynamic memory can move, which would leave the table pointing at the wrong place.
  // The report shows the address and the first word found there.
  if (zu::gc::in_active_reservation(a)) {
    char text[32];
    snprintf(text, sizeof text, "0x%08X -> 0x%08X", a, *static_cast<uint32_t *>(area));
    zu::gc::error_report r{1, zu::gc::kSymRegisterKid, "REGISTERKID",
                           "PTR belongs to Dynamic Memory", text, 0, false, 0};
    zu::gc::raise(r);
    return;
  }
  uint32_t n = count & ZU_ROOT_COUNT_MASK;
  if (n == 0) return;
  if (kid_count >= kKidMax) limit_error(zu::gc::kSymRegisterKid, "REGISTERKID", kKidMax);
  if (kid_count == kid_cap &&
      !grow_table(reinterpret_cast<void **>(&kids), &kid_cap, kKidGrow, sizeof(ZU_ROOTDESC)))
    limit_error(zu::gc::kSymRegisterKid, "REGISTERKID", kid_cap);
  // Of the caller's flags only the weak one is kept; the usual flag comes from the third argument
  // alone. A count of 5 | ZU_ROOT_WEAK with usuals set is stored as 5 | ZU_ROOT_WEAK |
  // ZU_ROOT_USUAL.
  kids[kid_count++] = ZU_ROOTDESC{a, n | (count & ZU_ROOT_WEAK) | (usuals ? ZU_ROOT_USUAL : 0)};
}

// Removes only the first entry for the address, so an area registered twice needs two calls.
// Returns 0 if there is none.
ZU_API ZU_LOGIC ZU_STDCALL UnRegisterKid(void *area) {
  uint32_t a = reinterpret_cast<uint32_t>(area);
  for (uint32_t i = 0; i < kid_count; ++i) {
    if (kids[i].area == a) {
      memmove(kids + i, kids + i + 1, (kid_count - i - 1) * sizeof(ZU_ROOTDESC));
      --kid_count;
      return 1;
    }
  }
  return 0;
}

ZU_API uint32_t ZU_STDCALL _GetRegisterKids(void) { return kid_count; }

// Drops the newest registrations down to n, normally a count read earlier with _GetRegisterKids.
// With 7 entries and n = 5 the last two go; with n = 7 or more nothing changes and the result is
// 0.
ZU_API ZU_LOGIC ZU_STDCALL _SetRegisterKids(uint32_t n) {
  if (kid_count <= n) return 0;
  kid_count = n;
  return 1;
}

// --- root stacks -----------------------------------------------------------------------

ZU_API ZU_KIDSTACKENTRY *ZU_REGPARM(2) INCKidStackPtr(uint32_t frame, const void *descriptor) {
  return zu::gc::push_root(frame, descriptor);
}

ZU_API void ZU_STDCALL DECKidStackPtr(void) {
  ZU_KIDSTACKENTRY *start;
  ZU_KIDSTACKENTRY **cell = top_cell(&start);
  // An empty stack is left as it is, so an extra call can't move the top below the start when the
  // start is known.
  if (*cell && (!start || *cell > start)) --*cell;
}

ZU_API ZU_KIDSTACKENTRY *ZU_STDCALL GetKidStackPtr(void) { return zu::gc::root_top(); }

ZU_API ZU_KIDSTACKENTRY *ZU_STDCALL GetKidStackStart(void) {
  ZU_KIDSTACKENTRY *start;
  top_cell(&start);
  return start;
}

// --- axits and notifications -----------------------------------------------------------

ZU_API void ZU_STDCALL RegisterAxit(uint32_t obj) {
  if (!obj) return;
  ZU_BLOCKHDR *h = zu::gc::header(obj);
  // The flag in the block header keeps an object from being entered twice without a search of the
  // table.
  if (h->flags & ZU_BF_AXIT_REGISTERED) return;
  if (axit_n >= kAxitMax) limit_error(zu::gc::kSymRegisterAxit, "REGISTERAXIT", kAxitMax);
  if (axit_n == axit_cap &&
      !grow_table(reinterpret_cast<void **>(&axits), &axit_cap, kAxitGrow, sizeof(uint32_t)))
    limit_error(zu::gc::kSymRegisterAxit, "REGISTERAXIT", axit_cap);
  // The flag is set only after the entry is stored, so a failed growth doesn't leave an object
  // marked as registered but missing from the table.
  axits[axit_n++] = obj;
  h->flags |= ZU_BF_AXIT_REGISTERED;
}

ZU_API ZU_LOGIC ZU_STDCALL UnRegisterAxit(uint32_t obj) {
  // Refused during an axit phase: removing an entry shifts the later ones down, and the running
  // loop could then miss or misplace entries.
  if (!obj || zu::gc::in_axit_phase()) return 0;
  for (uint32_t i = 0; i < axit_n; ++i) {
    if ((axits[i] & ~1u) == obj) {
      memmove(axits + i, axits + i + 1, (axit_n - i - 1) * sizeof(uint32_t));
      --axit_n;
      // Clears all flags of the block, the done flag included, so AxitCalled answers 0 afterwards
      // and a new registration can send the axit again.
      zu::gc::header(obj)->flags = 0;
      return 1;
    }
  }
  return 0;
}

// Answers 1 for an object that is merely registered as well as for one whose axit has been sent.
ZU_API ZU_LOGIC ZU_STDCALL AxitCalled(uint32_t obj) {
  return obj && (zu::gc::header(obj)->flags & (ZU_BF_AXIT_REGISTERED | ZU_BF_AXIT_DONE)) ? 1 : 0;
}

namespace {
// Adding doesn't look for duplicates, so a procedure added twice is called twice and must be
// removed twice. A ninth entry is refused with 0. Removal keeps the order of the rest.
ZU_LOGIC change_notify(int list, ZU_NOTIFYPROC proc, ZU_LOGIC add) {
  ZU_NOTIFYPROC *l = notify_lists[list];
  int &n = notify_counts[list];
  if (add) {
    if (n >= kNotifyMax) return 0;
    l[n++] = proc;
    return 1;
  }
  for (int i = 0; i < n; ++i) {
    if (l[i] == proc) {
      for (int k = i + 1; k < n; ++k) l[k - 1] = l[k];
      --n;
      return 1;
    }
  }
  return 0;
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL RegCollNotifyStart(ZU_NOTIFYPROC proc, ZU_LOGIC add) {
  return change_notify(0, proc, add);
}
ZU_API ZU_LOGIC ZU_STDCALL RegCollNotifyEnd(ZU_NOTIFYPROC proc, ZU_LOGIC add) {
  return change_notify(1, proc, add);
}

// --- locks -----------------------------------------------------------------------------

ZU_API void ZU_STDCALL DynLock(void) {
  fDynLock_RT = 1;
  // DynLock and DynAllocStart raise the same counter, so their calls nest with each other and
  // _DynLocks reports the sum. Each raise needs its own matching DynUnLock or DynAllocEnd.
  zu::gc::lock_count_raise();
}
ZU_API void ZU_STDCALL DynUnLock(void) { zu::gc::lock_count_lower(); }
ZU_API uint32_t ZU_STDCALL _DynLocks(void) { return zu::gc::lock_count(); }
ZU_API void ZU_STDCALL DynAllocStart(void) { zu::gc::lock_count_raise(); }
ZU_API void ZU_STDCALL DynAllocEnd(void) { zu::gc::lock_count_lower(); }

// --- diagnostics -----------------------------------------------------------------------

namespace {

struct lock_scope {
  lock_scope() { DynLock(); }
  ~lock_scope() { DynUnLock(); }
};

// Reports the slot's address and what it holds, then ends in an internal error. Unlike fail, it
// doesn't return, so _DynCheck yields no result code for an unreadable pointer.
[[noreturn]] void bad_ptr(uint32_t addr, uint32_t content) {
  char text[32];
  snprintf(text, sizeof text, "0x%08X -> 0x%08X", addr, content);
  zu::gc::error_report r{1, current_phase, current_phase_name, "Bad PTR", text, 0, false, 0};
  zu::gc::raise(r);
  zu::mem::internal_error(ZU_EG_ARG, "OSTLER", "Bad PTR");
}

struct check_state {
  bool failed;
  uint32_t code, sub;
};

// Keeps the first failure only, so codes found later can't hide the original one. The constant
// false lets a check record its failure and leave in one statement.
bool fail(check_state &s, uint32_t code, uint32_t sub) {
  if (!s.failed) {
    s.failed = true;
    s.code = code;
    s.sub = sub;
  }
  return false;
}

bool check_block(check_state &s, uint32_t slot, uint32_t v, uint8_t kind, int arr_depth, int obj_depth);

// The slot's type selects the kind the block header must show. Types that hold no block pointer
// pass, and so does a null value.
bool check_usual(check_state &s, const USUAL *u, int arr_depth, int obj_depth) {
  uint8_t kind;
  switch (u->type) {
    case ZU_T_FLOAT: kind = ZU_K_FLOAT; break;
    case ZU_T_ARRAY: kind = ZU_K_ARRAY; break;
    case ZU_T_OBJECT: kind = ZU_K_OBJECT; break;
    case ZU_T_STRING: kind = ZU_K_STRING; break;
    default: return true;
  }
  if (!u->value) return true;
  return check_block(s, reinterpret_cast<uint32_t>(u), u->value, kind, arr_depth, obj_depth);
}

bool check_elements(check_state &s, const uint32_t *desc, const USUAL *e, uint32_t cap, int arr_depth,
                    int obj_depth) {
  uint32_t n = desc[zu::gc::kPageEnd] >= desc[zu::gc::kPageBase]
                   ? desc[zu::gc::kPageEnd] - desc[zu::gc::kPageBase]
                   : 0;
  // Element count is page end minus page base, for example 5 - 2 = 3. It is cut to what the block
  // can hold, so a damaged descriptor can't lead the loop past the end of the block.
  if (n > cap) n = cap;
  for (uint32_t i = 0; i < n; ++i)
    if (!check_usual(s, e + i, arr_depth, obj_depth)) return false;
  return true;
}

// Checks the 8-byte header in front of the payload first, then the rules for the expected kind,
// then the contents. The depths limit the recursion through check_usual, which also ends it when
// objects or arrays refer back to themselves.
bool check_block(check_state &s, uint32_t slot, uint32_t v, uint8_t kind, int arr_depth, int obj_depth) {
  if (v <= 65535 || !zu::platform::readable(reinterpret_cast<void *>(v - 8), 8)) bad_ptr(slot, v);
  const ZU_BLOCKHDR *h = zu::gc::header(v);
  bool dynamic = zu::gc::in_active(v);
  switch (kind) {
    case ZU_K_STRING:
      // Only the two top bits of the kind may be set for a string. Alignment is demanded only of
      // strings in active dynamic memory, since others may lie at any address.
      if ((h->kind & ~0xC0) != 0) return fail(s, 1, 1);
      if (dynamic && ((v - 8) & 3)) return fail(s, 1, 2);
      return true;
    case ZU_K_FLOAT:
      if (!(h->kind & 0x08) && !(h->kind & 0x80)) return fail(s, 5, 1);
      if ((v - 8) & 3) return fail(s, 5, 2);
      return true;
    case ZU_K_OBJECT: {
      if ((h->kind & 0x7F) != ZU_K_OBJECT) return fail(s, 2, 1);
      if ((v - 8) & 3) return fail(s, 2, 2);
      if (h->length == 0) return fail(s, 2, 5);
      if (!zu::platform::readable(reinterpret_cast<void *>(v), h->length)) bad_ptr(slot, v);
      uint32_t desc = reinterpret_cast<const uint32_t *>(v)[1];
      // When the class descriptor is readable, the size it records at offset 8 must equal the
      // block's length. A missing or unreadable descriptor skips this comparison without failing.
      if (desc && zu::platform::readable(reinterpret_cast<void *>(desc + 8), 4) &&
          *reinterpret_cast<const uint32_t *>(desc + 8) != h->length)
        return fail(s, 2, 9);
      // Objects at depths 0 to 3 have their contents followed; at depth 4 only the block itself is
      // checked.
      if (obj_depth >= 4) return true;
      // Starts after the two leading words and treats each following 8 bytes as a USUAL. A length
      // of 24 gives offsets 8 and 16; a tail shorter than 8 bytes is not read.
      for (uint32_t off = 8; off + 8 <= h->length; off += 8)
        if (!check_usual(s, reinterpret_cast<const USUAL *>(v + off), arr_depth, obj_depth + 1))
          return false;
      return true;
    }
    case ZU_K_ARRAY: {
      if ((h->kind & 0x7F) != ZU_K_ARRAY) return fail(s, 3, 1);
      if ((v - 8) & 3) return fail(s, 3, 2);
      // Tested before the size and readability checks so that this length gets its own sub-code,
      // 5, instead of the general 9.
      if (h->length == 0xFFFFFFF8u) return fail(s, 3, 5);
      if (h->length < zu::gc::kArrFirstElem * 4 ||
          !zu::platform::readable(reinterpret_cast<void *>(v), h->length))
        return fail(s, 3, 9);
      const uint32_t *w = reinterpret_cast<const uint32_t *>(v);
      const uint32_t *desc = w + zu::gc::kArrPage;
      if (desc[zu::gc::kPageBase] > desc[zu::gc::kPageEnd] || desc[zu::gc::kPageEnd] > w[zu::gc::kArrLength])
        return fail(s, 3, 9);
      if (arr_depth >= 3) return true;
      // The length check above guarantees that this subtraction can't wrap.
      uint32_t cap = (h->length - zu::gc::kArrFirstElem * 4) / 8;
      if (!check_elements(s, desc, reinterpret_cast<const USUAL *>(w + zu::gc::kArrFirstElem), cap,
                          arr_depth + 1, obj_depth))
        return false;
      // Follows the chain until a page marks itself as last. The 24 bytes tested are the block
      // header plus the page's 16-byte descriptor, which must be readable before the length can be
      // trusted to size the rest. A page of 48 bytes has room for (48 - 16) / 8 = 4 elements.
      while (!desc[zu::gc::kPageLast]) {
        uint32_t page = desc[zu::gc::kPageLink];
        if (page <= 65535 || !zu::platform::readable(reinterpret_cast<void *>(page - 8), 24))
          bad_ptr(reinterpret_cast<uint32_t>(desc + zu::gc::kPageLink), page);
        const ZU_BLOCKHDR *ph = zu::gc::header(page);
        if ((ph->kind & 0x7F) != ZU_K_ARRAYPAGE || ph->length < 16 ||
            !zu::platform::readable(reinterpret_cast<void *>(page), ph->length))
          return fail(s, 3, 9);
        desc = reinterpret_cast<const uint32_t *>(page);
        if (!check_elements(s, desc, reinterpret_cast<const USUAL *>(desc + zu::gc::kPageElems),
                            (ph->length - 16) / 8, arr_depth + 1, obj_depth))
          return false;
      }
      return true;
    }
  }
  return true;
}

struct check_ctx {
  check_state s;
};

void check_usual_slot(USUAL *u, void *ctx) {
  auto *c = static_cast<check_ctx *>(ctx);
  // The walk can't be stopped early, so after the first failure the remaining slots are passed
  // over here.
  if (!c->s.failed) check_usual(c->s, u, 0, 0);
}

void check_pointer_slot(uint32_t *slot, void *ctx) {
  auto *c = static_cast<check_ctx *>(ctx);
  uint32_t v = *slot;
  if (c->s.failed || !v) return;
  if (v <= 65535 || !zu::platform::readable(reinterpret_cast<void *>(v - 8), 8))
    bad_ptr(reinterpret_cast<uint32_t>(slot), v);
  uint8_t kind = zu::gc::header(v)->kind & 0x7F;
  // A typed slot gives no expected kind, so the header's own kind is used. Odd values and values
  // from 16 up are rejected with code 9; an accepted kind other than the four below gets no
  // further check.
  if ((kind & 1) || kind >= 16) {
    fail(c->s, 9, 0);
    return;
  }
  if (kind == ZU_K_STRING || kind == ZU_K_OBJECT || kind == ZU_K_ARRAY || kind == ZU_K_FLOAT)
    check_block(c->s, reinterpret_cast<uint32_t>(slot), v, kind, 0, 0);
}

}  // namespace

// The stack is checked before anything walks it, because the walk reads frames and descriptors
// through its entries. Registered areas come next, and the full walk under the lock comes last.
// Returns 1 if no check failed; otherwise 0, with the codes left for the DynCheckError functions.
ZU_API ZU_LOGIC ZU_STDCALL _DynCheck(void) {
  phase_scope ph(zu::gc::kSymDynCheck, "_DYNCHECK");
  check_code = check_sub = check_sym = 0;
  // Root stack of the calling thread: no entry may lie below this frame (it would belong to
  // a function that returned without popping it), and the main stack's guard is intact.
  uint32_t here = reinterpret_cast<uint32_t>(__builtin_frame_address(0));
  ZU_KIDSTACKENTRY *start;
  ZU_KIDSTACKENTRY *top = *top_cell(&start);
  bool stack_ok = true;
  if (start && top)
    for (ZU_KIDSTACKENTRY *e = start; e < top; ++e)
      if (e->descriptor && e->descriptor < 0xFF000000u && e->frame < here) stack_ok = false;
  if (lpbScratchData_RT && *reinterpret_cast<uint32_t *>(lpbScratchData_RT + 512) != ZU_SCRATCH_GUARD)
    stack_ok = false;
  if (!stack_ok) {
    check_code = 10;
    check_sym = current_phase;
    return 0;
  }
  for (uint32_t i = 0; i < kid_count; ++i) {
    uint32_t a = kids[i].area;
    if (!a) continue;
    bool ok = a > 65535 && zu::platform::readable(reinterpret_cast<void *>(a), 8);
    // The content is read only if the first 4 bytes are readable; otherwise the report shows 0.
    if (!ok) bad_ptr(a, a > 65535 && zu::platform::readable(reinterpret_cast<void *>(a), 4)
                            ? *reinterpret_cast<uint32_t *>(a) : 0);
  }
  check_ctx ctx{};
  {
    lock_scope lock;
    walk_ops ops{check_usual_slot, check_pointer_slot, &ctx, 0};
    walk(ops, walk_mode::diagnostic);
  }
  if (ctx.s.failed) {
    check_code = ctx.s.code;
    check_sub = ctx.s.sub;
    check_sym = current_phase;
    return 0;
  }
  return 1;
}

// These three describe the latest _DynCheck, which clears them at its start, so after a successful
// check they are all 0.
ZU_API uint32_t ZU_STDCALL DynCheckError(void) { return check_code; }
ZU_API uint32_t ZU_STDCALL DynCheckErrorInfo(void) { return check_sub; }
ZU_API uint32_t ZU_STDCALL DynCheckErrorSym(void) { return check_sym; }

namespace {
// Indexed by the codes passed to fail and set in _DynCheck. Code 2 with sub-code 9 reads as OBJECT
// followed by CORRUPTION. Each text is padded to 16 characters so the columns line up.
const char *const code_texts[13] = {
    "                ", "STRING       :  ", "OBJECT       :  ", "ARRAY        :  ",
    "                ", "FLOAT        :  ", "ARRAY element:  ", "USUAL        :  ",
    "USUAL<->TYPED:  ", "TYPED        :  ", "STACK        :  ", "REGISTERKID  :  ",
    "PCODE STACK  :  "};
const char *const sub_texts[13] = {
    "                ", "USUAL<->TYPED:  ", "ALIGN        :  ", "PROTECT      :  ",
    "NOT DYNMEM   :  ", "LEN ZERO     :  ", "MAX_ALLOC    :  ", "LEN OVERFLOW :  ",
    "PSZ          :  ", "CORRUPTION   :  ", "TYPE OF ARRAY:  ", "USUAL        :  ",
    "DYNPTR       :  "};
const char *sym_name(uint32_t sym) {
  switch (sym) {
    case zu::gc::kSymCollect: return "COLLECT";
    case zu::gc::kSymDynCheck: return "_DYNCHECK";
    case zu::gc::kSymCollectRegisterKid: return "COLLECT_REGISTERKID";
    case zu::gc::kSymCollectUndeclared: return "COLLECT_UNDECLARED";
    case zu::gc::kSymCollectGlobal: return "COLLECT_GLOBAL";
    default: return "";
  }
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL DynCheckErrorBox(void) {
  // Runs a fresh check rather than showing the last result, and shows a box only on failure.
  if (_DynCheck()) return 1;
  uint32_t c = check_code > 12 ? 0 : check_code, s = check_sub > 12 ? 0 : check_sub;
  char text[128];
  snprintf(text, sizeof text, "%s%s%s", code_texts[c], sub_texts[s], sym_name(check_sym));
  zu::platform::message_box("***Internal Error***", text, 0);
  return 0;
}

namespace {
struct dump_ctx {
  ZU_GCDUMPREC *recs;
  uint32_t cap, n, filter;
  walk_ops *ops;
};

// A slot is recorded once per payload, though the walk may meet it through several roots. If one
// of those is a registered area, origin 2 replaces the earlier value. The search is linear, so
// large dumps grow slow.
void dump_add(dump_ctx &d, uint32_t type, uint32_t payload, uint32_t slot, uint32_t origin) {
  if (d.filter && d.filter != type) return;
  for (uint32_t i = 0; i < d.n; ++i) {
    if (d.recs[i].payload == payload && d.recs[i].slot == slot) {
      if (origin == 2) d.recs[i].origin = 2;
      return;
    }
  }
  // A full buffer only stops new records; the walk goes on, and later visits can still change the
  // origin of a record already made.
  if (d.n >= d.cap) return;
  ZU_GCDUMPREC &r = d.recs[d.n++];
  memset(&r, 0, sizeof r);
  r.origin = origin;
  r.type = type;
  r.payload = payload;
  r.slot = slot;
  r.size = type == ZU_T_FLOAT ? 8 : zu::gc::header(payload)->length;
  zu::values::text_form(USUAL{payload, type}, r.text, sizeof r.text);
}

void dump_usual(USUAL *u, void *ctx) {
  auto *d = static_cast<dump_ctx *>(ctx);
  if (u->value && (u->type == ZU_T_FLOAT || u->type == ZU_T_ARRAY || u->type == ZU_T_OBJECT ||
                   u->type == ZU_T_STRING))
    dump_add(*d, u->type, u->value, reinterpret_cast<uint32_t>(u), d->ops->in_registered ? 2 : 1);
}

void dump_pointer(uint32_t *slot, void *ctx) {
  auto *d = static_cast<dump_ctx *>(ctx);
  uint32_t v = *slot;
  // An unreadable pointer is skipped here, where the check would raise an error, so a dump can
  // still be completed.
  if (!v || v <= 65535 || !zu::platform::readable(reinterpret_cast<void *>(v - 8), 8)) return;
  uint32_t type;
  switch (zu::gc::header(v)->kind & 0x7F) {
    case ZU_K_STRING: type = ZU_T_STRING; break;
    case ZU_K_FLOAT: type = ZU_T_FLOAT; break;
    case ZU_K_ARRAY: type = ZU_T_ARRAY; break;
    case ZU_K_OBJECT: type = ZU_T_OBJECT; break;
    default: return;
  }
  dump_add(*d, type, v, reinterpret_cast<uint32_t>(slot), d->ops->in_registered ? 2 : 1);
}

// Serves two passes over the stacks: one with out null to learn the number, one to store the
// values.
struct collect_values_ctx {
  uint32_t n;
  USUAL *out;  // nullptr while counting
  uint32_t cap;
};

void stack_usual(USUAL *u, void *ctx) {
  auto *c = static_cast<collect_values_ctx *>(ctx);
  if (!u->value || !(u->type == ZU_T_FLOAT || u->type == ZU_T_ARRAY || u->type == ZU_T_OBJECT ||
                     u->type == ZU_T_STRING))
    return;
  if (c->out && c->n < c->cap) c->out[c->n] = *u;
  // Counts even what didn't fit or wasn't stored, so n is the number found, not the number
  // written.
  ++c->n;
}

void stack_pointer(uint32_t *slot, void *ctx) {
  uint32_t v = *slot;
  if (!v || !zu::platform::readable(reinterpret_cast<void *>(v - 8), 8)) return;
  // The slot has no type of its own, so a USUAL is built from the block's kind and then handled
  // like any other.
  USUAL u{v, 0};
  switch (zu::gc::header(v)->kind & 0x7F) {
    case ZU_K_STRING: u.type = ZU_T_STRING; break;
    case ZU_K_FLOAT: u.type = ZU_T_FLOAT; break;
    case ZU_K_ARRAY: u.type = ZU_T_ARRAY; break;
    case ZU_K_OBJECT: u.type = ZU_T_OBJECT; break;
    default: return;
  }
  stack_usual(&u, ctx);
}

void walk_stacks(walk_ops &ops) {
  if (zu::threads::multi()) {
    zu::threads::stack_range stacks[zu::threads::kSlots];
    int n = zu::threads::root_stacks(stacks, zu::threads::kSlots);
    for (int i = 0; i < n; ++i) visit_stack(ops, stacks[i].start, stacks[i].top, walk_mode::diagnostic);
  } else {
    visit_stack(ops, zu::threads::main_stack_start(), static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT),
                walk_mode::diagnostic);
  }
}
}  // namespace

// The buffer's first word is the capacity in records on entry and the number written on return;
// the records follow directly after it. A type of 0 takes all four kinds. Root slots alone are
// listed, without the contents of old-space containers.
ZU_API uint32_t ZU_STDCALL _CreateGCDump(void *buffer, uint32_t type) {
  if (!buffer) return 0;
  uint32_t *head = static_cast<uint32_t *>(buffer);
  dump_ctx d{reinterpret_cast<ZU_GCDUMPREC *>(head + 1), head[0], 0, type, nullptr};
  if (d.cap > 0) {
    lock_scope lock;
    walk_ops ops{dump_usual, dump_pointer, &d, 0, true};
    d.ops = &ops;
    walk(ops, walk_mode::diagnostic);
  }
  head[0] = d.n;
  return d.n;
}

ZU_API uint32_t ZU_STDCALL DynStack2Array(void) {
  lock_scope lock;
  collect_values_ctx c{0, nullptr, 0};
  walk_ops ops{stack_usual, stack_pointer, &c, 0};
  walk_stacks(ops);
  // The second pass writes consecutive USUALs from slot 0, so all of them must fit in the array's
  // first page. Larger numbers give 0; an empty stack gives an empty array.
  if (c.n > zu::gc::kMaxPage) return 0;
  // Locked: the allocation grows the space instead of collecting, so nothing moves.
  uint32_t arr = zu::gc::alloc_array(c.n);
  collect_values_ctx fill{0, zu::gc::array_slot(arr, 0), c.n};
  if (c.n) {
    walk_ops ops2{stack_usual, stack_pointer, &fill, 0};
    walk_stacks(ops2);
  }
  return arr;
}

ZU_API uint32_t ZU_STDCALL Memory(int32_t selector) {
  zu::platform::memory_status m{};
  auto total = [&] { return m.total_phys + m.total_swap; };
  // Divides before multiplying to keep the product small. A total of 8000 with a load of 25 gives
  // 80 * 75 = 6000.
  auto avail_total = [&] { return total() / 100 * (100 - m.load); };
  // Results are 32 bits wide, so larger sizes are reported as 0xFFFFFFFF instead of wrapping.
  auto clamp = [](uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
  // The platform is asked only for selectors that use the figures; for the rest m stays zero.
  if (selector == 0 || selector == 1 || selector >= 36) m = zu::platform::memory_info();
  switch (selector) {
    case -1: CollectForced(); return 0;
    case 0: return clamp(m.total_phys);
    case 1:
      if (m.avail_phys) return clamp(m.avail_phys);
      // Without a direct figure, the available total is scaled by the physical share. With 4000
      // physical of 8000 in total and 6000 available, the result is 3000. A zero total gives 0 and
      // avoids the division.
      return total() ? clamp(avail_total() * m.total_phys / total()) : 0;
    case 2: return DynInfoFree();
    case 3: return DynInfoMax();
    case 6: return 0x110000;
    case 7: return zu::platform::stack_space_below(__builtin_frame_address(0));
    case 12: return DynInfoUsed();
    case 13: return MemTotal();
    case 17: return static_cast<uint32_t>(notify_counts[0]);
    case 18: return static_cast<uint32_t>(notify_counts[1]);
    case 19: return kid_count;
    case 20: return axit_n;
    case 21: return CollectCount();
    case 22: return DynInfoSize();
    case 29: {
      ZU_KIDSTACKENTRY *start;
      ZU_KIDSTACKENTRY *top = *top_cell(&start);
      // Number of entries on the calling thread's root stack, not bytes.
      return start && top ? static_cast<uint32_t>(top - start) : 0;
    }
    case 30: return *static_cast<uint32_t *>(__builtin_frame_address(0)) + 12;
    case 32: return FunctionCount();
    case 36: return clamp(total());
    case 37: return clamp(avail_total());
    case 38: {
      // A load of 0 or 100 is not taken at face value but worked out from the totals: 8000 in
      // total with 2000 available gives 75.
      if (m.load != 0 && m.load != 100) return m.load;
      uint64_t t = total(), a = m.avail_phys + m.avail_swap;
      return t ? static_cast<uint32_t>((t - a) * 100 / t) : 0;
    }
    case 100:
      if (!m.avail_phys || !m.total_phys) return 100 - m.load;
      return static_cast<uint32_t>(100 - m.load * m.avail_phys / m.total_phys);
    default: return 0;
  }
}
