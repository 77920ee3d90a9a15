// The copying collector and its allocator: two semispaces of reserved address space,
// committed step by step, a bump allocator, the collection, the size functions and the
// exported allocation wrappers.
//
// Order of a collection (collect_request, inside the critical section):
//   stop the other threads (multi-thread mode); refuse when collecting, in the axit
//   phase, locked or fDynLock_RT; count, start notifications; strong roots, then weak
//   areas; objects registered for an axit and now unreachable are tagged and copied with
//   everything they reach, so that their axits see whole instance variables; flip; after
//   an allocation-triggered collection, grow by the growth rule; let the other threads
//   go; axit phase; end notifications; then report damage found on the way.
//
// The growth rule: after a collection that an allocation triggered, both semispaces are
// committed to at least live + max(live * growth / 100, the request, one step) bytes
// (live: the bytes that survived), as far as the reservation allows. The growth percentage
// is ZU_GC_GROWTH (default 100: the free space after a collection is at least the live
// size, so the space doubles with a growing live set and the work of the collections stays
// proportional to the work of the program). An allocation that still does not fit, or one
// made while collections are refused, grows by the same rule from the bytes in use. A
// collection that leaves less than a step (or less than the request) free and cannot grow
// at all raises "Dynamic Memory Low". Shrinking happens only through DynSize and
// DynShrink.
//
// The reservation of each semispace: ZU_MAX_DYN_SPACE (bytes) when set, else 512 MB; when
// the address space has no room for two reservations of that size, it is halved until
// they fit (not below 16 MB).
//
// Invariants:
//  1. Both semispaces have the same committed size, a whole number of growth steps.
//  2. [base[active], alloc) holds only blocks of the active stamp or forwarded blocks;
//     every block is at least 12 bytes, so a forwarding address never leaves its block.
//  3. During a collection nothing allocates and nothing runs language code until the
//     flip is done; the work stack and the visited list live in memory reserved at start.
//  4. A FIXED value is never followed; a block outside the semispaces is never moved and
//     counts as alive; an old-space array or object is scanned once per collection (its
//     mark bit means "visited by the collection now running" and is cleared afterwards).
#include "memory/dynmem.h"
#include "memory/failalloc.h"
#include "memory/gc_internal.h"

#include "memory/modules.h"
#include "core/threads.h"
#include "memory/internal_exit.h"
#include "platform/file_services.h"
#include "platform/platform.h"
#include "platform/settings_store.h"
#include "platform/threads.h"

#include <zuleno/errors.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cstdio>
#include <cstdlib>

namespace zu::gc {
namespace {

constexpr uint32_t kDefaultReserve = 0x20000000;
constexpr uint32_t kMinDefaultReserve = 0x1000000;
constexpr uint32_t kDefaultGrowthPercent = 100;
constexpr uint16_t kForwarded = ZU_SPACE_FORWARDED;
constexpr uint32_t kMinBlock = 12;
constexpr uint32_t kMaxPayload = 0x7FFFFF00u;
constexpr uint32_t kDefaultStepPages = 16;

struct damage_info {
  bool found;
  uint8_t kind;
  uint32_t slot, content;
  bool content_active;
  uint32_t active;
};

struct dyn_state {
  uint32_t refcount;
  uint32_t step, reserve;
  uint8_t *base[2];
  uint32_t active;
  uint8_t *alloc, *limit;     // active semispace
  uint8_t *copy, *copy_limit; // the other one
  uint32_t committed;         // bytes committed in each semispace
  uint8_t *last_pos;
  volatile uint32_t locks;
  bool in_collection, axit_phase, pending, alloc_triggered;
  uint32_t want;              // bytes of the allocation that triggered the collection
  uint32_t growth;            // the growth rule's percentage
  uint32_t count;
  bool stress;
  bool inactive_writable;  // the protection setting of DynProtect
  // Collection scratch: from-space bounds, the work stack (from the bottom) and the
  // visited old-space blocks (from the top) of one region.
  uint32_t from_lo, from_hi;
  uint32_t *work;
  uint32_t work_cap, work_top, visited_bottom;
  uint32_t work_bytes;
  damage_info damage;
  bool low_after_collection;
};

dyn_state g{};
error_raiser the_raiser = nullptr;
instance_layout the_layout = nullptr;

[[noreturn]] void dyn_mem_low() {
  zu::mem::internal_error(ZU_EG_INTERNAL, "OSTLER", "Dynamic Memory Low");
}

// The function on whose behalf this thread allocates, for the memory error (request_scope).
thread_local uint32_t request_sym;
thread_local const char *request_name;

// A request that cannot be met: the memory error, raised with no lock or critical section
// held so that the handler may run language code. Returns when the handler returns.
void refuse_request(uint64_t bytes) {
  if (!the_raiser) dyn_mem_low();
  static thread_local char text[80];
  snprintf(text, sizeof text, "Dynamic Memory Low: %llu bytes requested",
           static_cast<unsigned long long>(bytes));
  const error_report r{11, request_sym, request_name, text, nullptr, 0, false, 0};
  the_raiser(r);
}
[[noreturn]] void refuse_and_end(uint64_t bytes) {
  refuse_request(bytes);
  dyn_mem_low();
}

inline uint32_t stamp(uint32_t index) { return index; }

// --- growth ----------------------------------------------------------------------------

bool grow_step() {
  if (g.committed + g.step > g.reserve) return false;
  uint8_t *a = g.base[g.active] + g.committed, *b = g.base[g.active ^ 1] + g.committed;
  if (!zu::platform::commit(a, g.step)) return false;
  if (!zu::platform::commit(b, g.step)) return false;
  if (!g.inactive_writable) zu::platform::protect(b, g.step, true, false);
  g.committed += g.step;
  g.limit = g.base[g.active] + g.committed;
  g.copy_limit = g.base[g.active ^ 1] + g.committed;
  return true;
}

// The committed size the growth rule asks for when `used` bytes are in use and `want`
// more are needed: used + max(used * growth / 100, want, one step), at most the
// reservation.
uint32_t rule_target(uint32_t used, uint32_t want) {
  uint64_t extra = uint64_t(used) * g.growth / 100;
  if (extra < want) extra = want;
  if (extra < g.step) extra = g.step;
  const uint64_t t = uint64_t(used) + extra;
  return t > g.reserve ? g.reserve : static_cast<uint32_t>(t);
}

// Grows step by step until `bytes` are committed or growth fails; the number of steps won.
uint32_t grow_to(uint32_t bytes) {
  uint32_t n = 0;
  while (g.committed < bytes && grow_step()) ++n;
  return n;
}

bool shrink_step() {
  if (g.committed <= g.step) return false;
  uint32_t keep = g.committed - g.step;
  if (static_cast<uint32_t>(g.alloc - g.base[g.active]) > keep) return false;
  if (!zu::platform::decommit(g.base[0] + keep, g.step)) return false;
  if (!zu::platform::decommit(g.base[1] + keep, g.step)) return false;
  g.committed = keep;
  g.limit = g.base[g.active] + g.committed;
  g.copy_limit = g.base[g.active ^ 1] + g.committed;
  return true;
}

// --- the copying walk ------------------------------------------------------------------

inline bool in_from(uint32_t p) { return p - g.from_lo < g.from_hi - g.from_lo; }

void record_damage(uint8_t kind, uint32_t slot, uint32_t content) {
  if (g.damage.found) return;
  g.damage = damage_info{true, kind, slot, content, in_from(content), g.active};
}

inline void push_work(uint32_t p) {
  if (g.work_top >= g.visited_bottom) {
    zu::platform::write_stderr("***Internal Error***: collector work stack exhausted\n");
    zu::platform::exit_now(3);
  }
  g.work[g.work_top++] = p;
}

inline void push_visited(uint32_t p) {
  if (g.visited_bottom <= g.work_top) {
    zu::platform::write_stderr("***Internal Error***: collector work stack exhausted\n");
    zu::platform::exit_now(3);
  }
  g.work[--g.visited_bottom] = p;
}

inline uint32_t block_size(const ZU_BLOCKHDR *h, uint8_t kind) {
  switch (kind) {
    case ZU_K_STRING: return h->length > kMaxPayload ? 0 : (h->length + 12) & ~3u;
    case ZU_K_FLOAT: return 16;
    default: return h->length > kMaxPayload ? 0 : (h->length + 8 + 3) & ~3u;
  }
}

// Copies the from-space block at payload p (stamp already checked) to the to-space.
// Returns the new payload, or 0 when the block does not fit where it claims to be.
uint32_t copy_block(uint32_t p, uint8_t kind, uint32_t slot) {
  ZU_BLOCKHDR *h = header(p);
  uint32_t size = block_size(h, kind);
  if (size < kMinBlock || size > g.from_hi - (p - 8)) {
    record_damage(h->kind, slot, p);
    return 0;
  }
  uint8_t *dst = g.copy;
  memcpy(dst, h, size);
  reinterpret_cast<ZU_BLOCKHDR *>(dst)->space = static_cast<uint16_t>(stamp(g.active ^ 1));
  g.copy += size;
  uint32_t np = reinterpret_cast<uint32_t>(dst) + 8;
  h->space = kForwarded;
  *reinterpret_cast<uint32_t *>(p) = np;
  return np;
}

// An array or object outside the semispaces: scanned in place, once per collection.
void visit_outside(uint32_t p, uint8_t kind) {
  if (p < 65536 || (p & 3) || !zu::platform::readable(reinterpret_cast<void *>(p - 8), 12)) return;
  ZU_BLOCKHDR *h = header(p);
  if (!(h->kind & ZU_K_FIXED) || (h->kind & 0x7F) != kind) return;
  if (h->flags & ZU_BF_OLD_MARK) return;
  h->flags |= ZU_BF_OLD_MARK;
  push_visited(p);
  push_work(p);
}

// The value word of a slot that refers to a block of the given kind: its new value.
uint32_t trace_ref(uint32_t v, uint8_t kind, uint32_t slot) {
  if (in_from(v) && v - 8 >= g.from_lo) {
    ZU_BLOCKHDR *h = header(v);
    if (h->space == kForwarded) return *reinterpret_cast<uint32_t *>(v);
    if (h->space != stamp(g.active) || h->kind != kind) {
      record_damage(h->kind, slot, v);
      return 0;
    }
    uint32_t np = copy_block(v, kind, slot);
    if (np && (kind == ZU_K_ARRAY || kind == ZU_K_OBJECT)) push_work(np);
    return np;
  }
  if (kind == ZU_K_ARRAY || kind == ZU_K_OBJECT) visit_outside(v, kind);
  return v;
}

inline uint8_t kind_of_type(uint32_t type) {
  switch (type) {
    case ZU_T_FLOAT: return ZU_K_FLOAT;
    case ZU_T_ARRAY: return ZU_K_ARRAY;
    case ZU_T_OBJECT: return ZU_K_OBJECT;
    case ZU_T_STRING: return ZU_K_STRING;
    default: return 0xFF;
  }
}

inline void trace_usual(USUAL *u) {
  uint8_t kind = kind_of_type(u->type);
  if (kind == 0xFF || u->value == 0) return;
  u->value = trace_ref(u->value, kind, reinterpret_cast<uint32_t>(u));
}

void trace_pointer(uint32_t *slot) {
  uint32_t v = *slot;
  if (!in_from(v) || v - 8 < g.from_lo) return;
  ZU_BLOCKHDR *h = header(v);
  if (h->space == kForwarded) {
    *slot = *reinterpret_cast<uint32_t *>(v);
    return;
  }
  uint8_t kind = h->kind & 0x7F;
  switch (kind) {
    case ZU_K_STRING: case ZU_K_OBJECT: case ZU_K_ARRAY: case ZU_K_FLOAT:
      *slot = trace_ref(v, h->kind, reinterpret_cast<uint32_t>(slot));
      return;
    case 6: return;
    default:
      record_damage(h->kind, reinterpret_cast<uint32_t>(slot), v);
      *slot = 0;
  }
}

void trace_elements(USUAL *e, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) trace_usual(e + i);
}

inline uint32_t held(const uint32_t *desc, uint32_t capacity) {
  uint32_t n = desc[kPageEnd] >= desc[kPageBase] ? desc[kPageEnd] - desc[kPageBase] : 0;
  return n < capacity ? n : capacity;
}

void scan_array(uint32_t p) {
  uint32_t *w = reinterpret_cast<uint32_t *>(p);
  uint32_t len = header(p)->length;
  w[kArrCursor] = 0;
  uint32_t cap = len >= kArrFirstElem * 4 ? (len - kArrFirstElem * 4) / 8 : 0;
  trace_elements(reinterpret_cast<USUAL *>(w + kArrFirstElem), held(w + kArrPage, cap));
  uint32_t *desc = w + kArrPage;
  while (!desc[kPageLast]) {
    uint32_t *link = desc + kPageLink;
    uint32_t page = *link;
    if (!page) break;
    if (in_from(page) && page - 8 >= g.from_lo) {
      ZU_BLOCKHDR *h = header(page);
      if (h->space == kForwarded) {  // reached before: its elements are done
        *link = *reinterpret_cast<uint32_t *>(page);
        break;
      }
      if (h->space != stamp(g.active) || h->kind != ZU_K_ARRAYPAGE) {
        record_damage(h->kind, reinterpret_cast<uint32_t>(link), page);
        *link = 0;
        desc[kPageLast] = 1;
        break;
      }
      page = copy_block(page, ZU_K_ARRAYPAGE, reinterpret_cast<uint32_t>(link));
      *link = page;
      if (!page) {
        desc[kPageLast] = 1;
        break;
      }
    } else if (page < 65536 || !zu::platform::readable(reinterpret_cast<void *>(page - 8), 24) ||
               header(page)->kind != (ZU_K_FIXED | ZU_K_ARRAYPAGE)) {
      break;
    }
    uint32_t plen = header(page)->length;
    uint32_t *pw = reinterpret_cast<uint32_t *>(page);
    uint32_t pcap = plen >= kPageElems * 4 ? (plen - kPageElems * 4) / 8 : 0;
    trace_elements(reinterpret_cast<USUAL *>(pw + kPageElems), held(pw, pcap));
    desc = pw;
  }
}

void scan_object(uint32_t p) {
  for_each_instance_slot(
      p, the_layout, [](USUAL *u) { trace_usual(u); }, [](uint32_t *s) { trace_pointer(s); });
}

void drain() {
  while (g.work_top) {
    uint32_t p = g.work[--g.work_top];
    if ((header(p)->kind & 0x7F) == ZU_K_ARRAY) scan_array(p);
    else scan_object(p);
  }
}

void strong_usual(USUAL *u, void *) {
  trace_usual(u);
  drain();
}
void strong_pointer(uint32_t *s, void *) {
  trace_pointer(s);
  drain();
}

// A weak slot: updated when its block was moved, cleared when it was not; a block
// outside the semispaces counts as alive.
inline uint32_t weak_ref(uint32_t v) {
  if (!in_from(v) || v - 8 < g.from_lo) return v;
  ZU_BLOCKHDR *h = header(v);
  return h->space == kForwarded ? *reinterpret_cast<uint32_t *>(v) : 0;
}
void weak_usual(USUAL *u, void *) {
  if (kind_of_type(u->type) != 0xFF && u->value) u->value = weak_ref(u->value);
}
void weak_pointer(uint32_t *s, void *) {
  if (*s) *s = weak_ref(*s);
}

// Objects registered for an axit that no root reached are tagged and then copied with
// everything they reach: their axits run on whole copies after the flip.
void keep_axit_objects() {
  uint32_t n = zu::roots::axit_count();
  uint32_t *e = zu::roots::axit_entries();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = e[i];
    if (!in_from(p) || p - 8 < g.from_lo) continue;  // outside: alive
    ZU_BLOCKHDR *h = header(p);
    if (h->space == kForwarded) e[i] = *reinterpret_cast<uint32_t *>(p);
    else e[i] = p | 1;
  }
  for (uint32_t i = 0; i < n; ++i) {
    if (!(e[i] & 1)) continue;
    uint32_t p = e[i] & ~1u;
    ZU_BLOCKHDR *h = header(p);
    uint32_t np;
    if (h->space == kForwarded) np = *reinterpret_cast<uint32_t *>(p);
    else if (h->space == stamp(g.active) && h->kind == ZU_K_OBJECT) {
      np = copy_block(p, ZU_K_OBJECT, reinterpret_cast<uint32_t>(e + i));
      if (np) push_work(np);
      drain();
    } else {
      record_damage(h->kind, reinterpret_cast<uint32_t>(e + i), p);
      np = 0;
    }
    e[i] = np ? (np | 1) : 0;
  }
  // Entries of damaged blocks are dropped.
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; ++i)
    if (e[i]) e[k++] = e[i];
  zu::roots::set_axit_count(k);
}

void clear_visited() {
  for (uint32_t i = g.visited_bottom; i < g.work_cap; ++i)
    header(g.work[i])->flags &= static_cast<uint8_t>(~ZU_BF_OLD_MARK);
  g.visited_bottom = g.work_cap;
  g.work_top = 0;
}

// Steps 1 to 6 of a collection: the part that runs with the other threads stopped.
void collect_moving() {
  ++g.count;
  g.in_collection = true;
  zu::roots::notify_start();

  uint32_t to = g.active ^ 1;
  if (!g.inactive_writable) zu::platform::protect(g.base[to], g.committed, true, true);
  g.from_lo = reinterpret_cast<uint32_t>(g.base[g.active]);
  g.from_hi = reinterpret_cast<uint32_t>(g.alloc);
  g.copy = g.base[to];
  g.work_top = 0;
  g.visited_bottom = g.work_cap;

  zu::roots::walk_ops strong{strong_usual, strong_pointer, nullptr, 0};
  zu::roots::walk(strong, zu::roots::walk_mode::strong);
  zu::roots::walk_ops weak{weak_usual, weak_pointer, nullptr, 0};
  zu::roots::walk(weak, zu::roots::walk_mode::weak);
  keep_axit_objects();
  clear_visited();

  // Flip.
  uint32_t from = g.active;
  g.alloc = g.copy;
  g.last_pos = g.alloc;
  g.limit = g.base[to] + g.committed;
  g.copy = g.base[from];
  g.copy_limit = g.base[from] + g.committed;
  g.active = to;
  g.from_lo = g.from_hi = 0;
  if (!g.inactive_writable) zu::platform::protect(g.base[from], g.committed, true, false);

  if (g.alloc_triggered) {
    const uint32_t live = static_cast<uint32_t>(g.alloc - g.base[g.active]);
    const uint32_t grown = grow_to(rule_target(live, g.want));
    const uint32_t free_bytes = static_cast<uint32_t>(g.limit - g.alloc);
    if (!grown && free_bytes < (g.want > g.step ? g.want : g.step)) g.low_after_collection = true;
  }
}

void report_damage() {
  if (!g.damage.found) return;
  damage_info d = g.damage;
  g.damage = damage_info{};
  static char text[96];
  snprintf(text, sizeof text, "DynType: 0x%02X, Ref: %08X -> %08X, DYNAMIC MEMORY: %s", d.kind,
           d.slot, d.content, !d.content_active ? "!NO!" : d.active == 0 ? "DYN " : "DYN2");
  error_report r{54, kSymCollect, "COLLECT", text, nullptr, 0, false, 0};
  raise(r);
}

// The reservation of each semispace asked for by ZU_MAX_DYN_SPACE (bytes), read in 64
// bits: a value that is no number is refused and one outside [one growth step,
// kMaxReserve] is clamped (0 stands for the default), each with a message on standard error, so that a large value
// never wraps to a tiny heap. Both semispaces and the work area (half a semispace) must fit
// the 32-bit address space beside the program.
constexpr uint64_t kMaxReserve = 0x20000000;
uint32_t reserve_setting(uint32_t step, uint32_t fallback) {
  std::string text;
  if (!zu::platform::env_get("ZU_MAX_DYN_SPACE", &text) || text.empty()) return fallback;
  const char *s = text.c_str();
  char *end = nullptr;
  const unsigned long long v = strtoull(s, &end, 0);
  if (!end || *end != 0 || *s == '-') {
    fprintf(stderr, "ZU_MAX_DYN_SPACE=%s is not a number of bytes: %u bytes are reserved\n", s,
            fallback);
    return fallback;
  }
  if (v == 0) return fallback;  // as when it is not set
  if (v < step || v > kMaxReserve) {
    const uint32_t clamped = v < step ? step : static_cast<uint32_t>(kMaxReserve);
    fprintf(stderr, "ZU_MAX_DYN_SPACE=%s is out of range [%u, %llu]: %u bytes are reserved\n", s,
            step, static_cast<unsigned long long>(kMaxReserve), clamped);
    return clamped;
  }
  return static_cast<uint32_t>(v);
}

uint32_t env_number(const char *name, uint32_t fallback) {
  std::string text;
  if (!zu::platform::env_get(name, &text) || text.empty()) return fallback;
  const char *s = text.c_str();
  char *end = nullptr;
  unsigned long v = strtoul(s, &end, 0);
  return end && *end == 0 && v ? static_cast<uint32_t>(v) : fallback;
}

// Reserves both semispaces (g.reserve bytes each, rounded to whole steps) and the
// collector's work stack. With may_halve, a reservation the address space refuses is
// retried at half the size down to kMinDefaultReserve.
bool reserve_spaces(uint32_t page, bool may_halve) {
  for (;;) {
    g.reserve = (g.reserve + g.step - 1) / g.step * g.step;
    if (g.reserve < g.step) g.reserve = g.step;
    g.base[0] = static_cast<uint8_t *>(zu::platform::reserve(g.reserve));
    g.base[1] = g.base[0] ? static_cast<uint8_t *>(zu::platform::reserve(g.reserve)) : nullptr;
    // Work stack and visited list: at most one entry per 8 bytes of a semispace.
    g.work_bytes = (g.reserve / 2 + page - 1) / page * page;
    g.work = g.base[1] ? static_cast<uint32_t *>(zu::platform::reserve(g.work_bytes)) : nullptr;
    if (g.work && zu::platform::commit(g.work, g.work_bytes)) return true;
    if (g.work) zu::platform::release(g.work, g.work_bytes);
    if (g.base[1]) zu::platform::release(g.base[1], g.reserve);
    if (g.base[0]) zu::platform::release(g.base[0], g.reserve);
    g.base[0] = g.base[1] = nullptr;
    g.work = nullptr;
    if (!may_halve || g.reserve / 2 < kMinDefaultReserve) return false;
    g.reserve /= 2;
  }
}

// --- the allocator ---------------------------------------------------------------------

struct trigger_guard {
  trigger_guard() { g.alloc_triggered = true; }
  ~trigger_guard() { g.alloc_triggered = false; }
};

inline void stamp_block(uint8_t *p, uint32_t b) {
  memset(p, 0, b);
  reinterpret_cast<ZU_BLOCKHDR *>(p)->space = static_cast<uint16_t>(stamp(g.active));
}

// The slow path: locks in multi-thread mode, may collect, grows. The block is zeroed and
// stamped before the lock is left, so that a collection by another thread never finds a
// half-made block in the allocated part of the space.
// nullptr when the request cannot be met: larger than the reservation (no collection can
// help), or without room after the collection and all growth.
uint8_t *alloc_slow_try(uint32_t b) {
  cs_guard cs;
  if (!g.refcount) dyn_mem_low();
  if (b > g.reserve) return nullptr;
  if (zu::mem::failalloc::fail_now()) return nullptr;
  if (g.stress) {
    trigger_guard t;
    if (b <= static_cast<uint32_t>(g.limit - g.alloc)) g.alloc_triggered = false;
    g.want = b;
    collect_request();
  } else if (b > static_cast<uint32_t>(g.limit - g.alloc)) {
    trigger_guard t;
    g.want = b;
    collect_request();
  }
  lock_count_raise();
  // Still no room (the collection was refused or the rule could not be met in full):
  // grow by the rule as far as it goes, then step by step as far as the block needs.
  if (b > static_cast<uint32_t>(g.limit - g.alloc))
    grow_to(rule_target(static_cast<uint32_t>(g.alloc - g.base[g.active]), b));
  while (b > static_cast<uint32_t>(g.limit - g.alloc)) {
    if (!grow_step()) {
      lock_count_lower();
      return nullptr;
    }
  }
  uint8_t *p = g.alloc;
  g.alloc += b;
  stamp_block(p, b);
  lock_count_lower();
  return p;
}

uint8_t *alloc_slow(uint32_t b) {
  uint8_t *p = alloc_slow_try(b);
  if (!p) refuse_and_end(b);
  return p;
}

// Takes b bytes (already rounded): the block start, zero-filled, its stamp written.
inline uint8_t *alloc_raw(uint32_t b) {
  if (__builtin_expect(!g.stress && !zu::mem::failalloc::active && !zu::threads::multi() &&
                           b <= static_cast<uint32_t>(g.limit - g.alloc),
                       1)) {
    uint8_t *p = g.alloc;
    g.alloc += b;
    stamp_block(p, b);
    return p;
  }
  return alloc_slow(b);
}

inline uint32_t finish(uint8_t *p, uint32_t length, uint8_t kind) {
  ZU_BLOCKHDR *h = reinterpret_cast<ZU_BLOCKHDR *>(p);
  h->length = length;
  h->kind = kind;
  return reinterpret_cast<uint32_t>(p) + 8;
}

inline uint32_t rounded(uint32_t payload_plus) {
  uint32_t b = (payload_plus + 3) & ~3u;
  return b < kMinBlock ? kMinBlock : b;
}

}  // namespace

// --- internal interface ----------------------------------------------------------------

cs_guard::cs_guard() : held(zu::threads::multi()) {
  if (held) zu::platform::cs_enter();
}
cs_guard::~cs_guard() {
  if (held) zu::platform::cs_leave();
}

void lock_count_raise() {
  if (zu::threads::multi()) zu::platform::atomic_inc(&g.locks);
  else g.locks = g.locks + 1u;
}
void lock_count_lower() {
  uint32_t n;
  if (g.locks == 0) return;
  if (zu::threads::multi()) n = zu::platform::atomic_dec(&g.locks);
  else {
    n = g.locks - 1;
    g.locks = n;
  }
  if (n == 0) fDynLock_RT = 0;
}
uint32_t lock_count() { return g.locks; }

bool started() { return g.refcount != 0; }
bool in_active(uint32_t p) {
  return g.refcount && p - reinterpret_cast<uint32_t>(g.base[g.active]) <
                           static_cast<uint32_t>(g.alloc - g.base[g.active]);
}
bool in_active_reservation(uint32_t p) {
  uint32_t b = reinterpret_cast<uint32_t>(g.base[g.active]);
  return g.refcount && p > b && p - b < g.reserve;
}
bool in_collection() { return g.in_collection; }
bool in_axit_phase() { return g.axit_phase; }
uint32_t active_index() { return g.active; }
uint32_t old_space_mark() { return 0; }
uint32_t committed_steps() { return g.step ? g.committed / g.step : 0; }
uint32_t used_bytes() { return g.refcount ? static_cast<uint32_t>(g.alloc - g.base[g.active]) : 0; }
uint32_t reserve_bytes() { return g.reserve; }

request_scope::request_scope(uint32_t sym, const char *name)
    : saved_sym(request_sym), saved_name(request_name) {
  request_sym = sym;
  request_name = name;
}
request_scope::~request_scope() {
  request_sym = saved_sym;
  request_name = saved_name;
}

uint32_t max_string_length() {
  const uint32_t room = g.reserve > 12 ? g.reserve - 12 : 0;
  return room < kMaxPayload ? room : kMaxPayload;
}

uint32_t try_alloc_string(uint32_t n) {
  if (n > kMaxPayload) {
    refuse_request(n);
    return 0;
  }
  const uint32_t b = rounded(n + 9);
  uint8_t *p = alloc_slow_try(b);
  if (!p) {
    refuse_request(n);
    return 0;
  }
  return finish(p, n, ZU_K_STRING);
}

uint32_t alloc_string(uint32_t n) {
  if (n > kMaxPayload) refuse_and_end(n);
  return finish(alloc_raw(rounded(n + 9)), n, ZU_K_STRING);
}

uint32_t alloc_string_copy(const void *src, uint32_t n) {
  if (n > kMaxPayload) refuse_and_end(n);
  cs_guard cs;
  uint32_t b = rounded(n + 9);
  uint32_t s = reinterpret_cast<uint32_t>(src);
  bool may_move = g.refcount && s - reinterpret_cast<uint32_t>(g.base[g.active]) < g.reserve &&
                  (g.stress || zu::threads::multi() || b > static_cast<uint32_t>(g.limit - g.alloc));
  if (!may_move) {
    uint32_t p = finish(alloc_raw(b), n, ZU_K_STRING);
    memcpy(reinterpret_cast<void *>(p), src, n);
    return p;
  }
  // The source lies in dynamic memory and this allocation may collect: copy it aside.
  char small[512];
  char *tmp = n <= sizeof small ? small : static_cast<char *>(MemAlloc(n));
  if (!tmp) {
    // No static memory for the copy: keep the source in place by growing instead.
    lock_count_raise();
    uint32_t p = finish(alloc_raw(b), n, ZU_K_STRING);
    memcpy(reinterpret_cast<void *>(p), src, n);
    lock_count_lower();
    return p;
  }
  memcpy(tmp, src, n);
  uint32_t p = finish(alloc_raw(b), n, ZU_K_STRING);
  memcpy(reinterpret_cast<void *>(p), tmp, n);
  if (tmp != small) MemFree(tmp);
  return p;
}

uint32_t alloc_float_bits(uint64_t bits, uint16_t decimals, uint16_t digits) {
  uint8_t *p = alloc_raw(16);
  ZU_FLOATHDR *h = reinterpret_cast<ZU_FLOATHDR *>(p);
  h->decimals = decimals;
  h->digits = digits > 30 ? 0 : digits;
  h->kind = ZU_K_FLOAT;
  memcpy(p + 8, &bits, 8);
  return reinterpret_cast<uint32_t>(p) + 8;
}

uint32_t alloc_float(double value, uint16_t decimals, uint16_t digits) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  return alloc_float_bits(bits, decimals, digits);
}

uint32_t alloc_block(uint8_t kind, uint32_t payload) {
  if (payload > kMaxPayload) refuse_and_end(payload);
  return finish(alloc_raw(rounded(payload + 8)), payload, kind);
}

uint32_t alloc_array(uint32_t n) {
  uint32_t cap = n ? n : 39;
  if (cap > kMaxPage) cap = kMaxPage;
  uint32_t a = alloc_block(ZU_K_ARRAY, kArrFirstElem * 4 + cap * 8);
  uint32_t *w = reinterpret_cast<uint32_t *>(a);
  w[kArrLength] = n;
  w[kArrElemSize] = 8;
  w[kArrElemType] = ZU_T_USUAL;
  w[kArrPage + kPageEnd] = n;
  w[kArrPage + kPageBase] = 0;
  w[kArrPage + kPageLast] = 1;
  w[kArrPage + kPageLink] = cap;
  return a;
}

USUAL *array_slot(uint32_t arr, uint32_t i) {
  uint32_t *desc = reinterpret_cast<uint32_t *>(arr) + kArrPage;
  USUAL *elems = reinterpret_cast<USUAL *>(desc + 4);
  for (;;) {
    if (i < desc[kPageEnd]) return elems + (i - desc[kPageBase]);
    if (desc[kPageLast] || !desc[kPageLink]) return nullptr;
    desc = reinterpret_cast<uint32_t *>(desc[kPageLink]);
    elems = reinterpret_cast<USUAL *>(desc + kPageElems);
  }
}

error_raiser set_error_raiser(error_raiser fn) {
  error_raiser old = the_raiser;
  the_raiser = fn;
  return old;
}

void raise(const error_report &r) {
  if (the_raiser) {
    the_raiser(r);
    return;
  }
  char text[256];
  snprintf(text, sizeof text, "%s: %s%s%s", r.func_name ? r.func_name : "",
           r.description ? r.description : "", r.arg ? " " : "", r.arg ? r.arg : "");
  zu::mem::internal_error(r.gen_code, "OSTLER", text);
}

void set_instance_layout(instance_layout fn) { the_layout = fn; }
instance_layout current_instance_layout() { return the_layout; }

void collect_request() {
  if (!g.refcount) return;
  cs_guard cs;
  bool mt = zu::threads::multi();
  if (mt) zu::threads::stop_world();
  g.pending = true;
  if (g.in_collection || g.axit_phase || fDynLock_RT || g.locks != 0) {
    if (mt) zu::threads::resume_world();
    return;
  }
  collect_moving();
  if (mt) zu::threads::resume_world();
  struct end_guard {
    ~end_guard() {
      g.in_collection = false;
      g.pending = false;
    }
  } end;
  if (g.low_after_collection) {
    g.low_after_collection = false;
    dyn_mem_low();
  }
  if (zu::roots::axit_count()) zu::roots::run_axit_phase();
  zu::roots::notify_end();
  g.in_collection = false;
  g.pending = false;
  report_damage();
}

}  // namespace zu::gc

using namespace zu::gc;

// --- start and stop --------------------------------------------------------------------

ZU_API int32_t ZU_STDCALL OstlerInit(const ZU_ROOTTABLE *roots, const void *funcTable,
                                     uint32_t funcCount, uint32_t, void *module) {
  if (g.refcount == 0) {
    uint32_t page = zu::platform::page_size();
    uint32_t pages = uiDynMem_RT ? uiDynMem_RT : kDefaultStepPages;
    dyn_state fresh{};
    g = fresh;
    g.step = page * pages;
    // The reservation of each semispace: the MaxDynSpace setting (bytes), which the
    // environment variable ZU_MAX_DYN_SPACE overrides; without either the default, halved
    // while the address space refuses it.
    const uint32_t asked = reserve_setting(g.step, zu::platform::settings::max_dyn_space(0));
    g.reserve = asked ? asked : kDefaultReserve;
    if (!reserve_spaces(page, asked == 0)) {
      g = fresh;
      return -1;
    }
    g.work_cap = g.work_bytes / 4;
    g.visited_bottom = g.work_cap;
    g.active = 0;
    g.alloc = g.base[0];
    g.copy = g.base[1];
    g.limit = g.base[0];
    g.copy_limit = g.base[1];
    g.last_pos = g.alloc;
    g.inactive_writable = true;
    // Every allocation collects first when ZU_GC_STRESS is set to a non-zero number.
    g.stress = env_number("ZU_GC_STRESS", 0) != 0;
    g.growth = env_number("ZU_GC_GROWTH", kDefaultGrowthPercent);
    g.refcount = 1;
    if (!grow_step()) {
      zu::platform::release(g.base[0], g.reserve);
      zu::platform::release(g.base[1], g.reserve);
      zu::platform::release(g.work, g.work_bytes);
      g = fresh;
      return -1;
    }
    fDynLock_RT = 0;
    // The application's registration comes before any error handler: a table that cannot
    // grow fails the start-up, which then stops dynamic memory again.
    if (!zu::modules::register_module(roots, static_cast<const uint32_t *>(funcTable), funcCount,
                                      module, false))
      return -1;
    return 0;
  }
  ++g.refcount;
  zu::modules::register_module(roots, static_cast<const uint32_t *>(funcTable), funcCount, module);
  return 0;
}

ZU_API int32_t ZU_STDCALL OstlerExit(ZU_LOGIC runAxits) {
  if (g.refcount == 0) return 0;
  g.in_collection = true;
  if (runAxits) {
    // Nothing moves any more: every registered object receives its axit. They may still
    // allocate, so the count drops only afterwards.
    uint32_t n = zu::roots::axit_count();
    uint32_t *e = zu::roots::axit_entries();
    for (uint32_t i = 0; i < n; ++i) e[i] |= 1;
    zu::roots::run_axit_phase();
  }
  --g.refcount;
  if (g.refcount == 0) {
    zu::modules::reset();
    zu::roots::reset();
    zu::platform::release(g.base[0], g.reserve);
    zu::platform::release(g.base[1], g.reserve);
    zu::platform::release(g.work, g.work_bytes);
    dyn_state fresh{};
    g = fresh;
    fDynLock_RT = 0;
    return 0;
  }
  g.in_collection = false;
  return -1;
}

// --- allocation entry points -----------------------------------------------------------

extern "C" __attribute__((visibility("hidden"))) uint32_t zu_gc_dal_string(uint32_t n) {
  return alloc_string(n);
}
extern "C" __attribute__((visibility("hidden"))) uint32_t zu_gc_dal_block(uint32_t n) {
  return alloc_block(ZU_K_STRING, n);
}
extern "C" __attribute__((visibility("hidden"))) uint32_t zu_gc_dal_float(uint32_t lo, uint32_t hi,
                                                                          uint32_t dec_digits) {
  uint64_t bits = (static_cast<uint64_t>(hi) << 32) | lo;
  return alloc_float_bits(bits, static_cast<uint16_t>(dec_digits),
                          static_cast<uint16_t>(dec_digits >> 16));
}

ZU_API uint32_t ZU_STDCALL _DAL(uint32_t n) { return alloc_string(n); }
ZU_API uint32_t ZU_STDCALL MyDalFloat(void) { return alloc_float_bits(0, 0, 0); }
ZU_API uint32_t ZU_STDCALL MyDalFloatVal(double value, uint32_t decimals) {
  uint64_t bits;
  memcpy(&bits, &value, 8);
  return alloc_float_bits(bits, static_cast<uint16_t>(decimals), 0);
}

namespace {
// Shortens a string in place; a string is never lengthened and a constant never written.
uint32_t shorten(uint32_t str, uint32_t len, bool give_back) {
  if (!str) return 0;
  ZU_BLOCKHDR *h = header(str);
  uint32_t cur = h->length;
  bool dynamic = in_active(str);
  if (len == 0 && give_back) {
    if (dynamic) {
      cs_guard cs;
      if (reinterpret_cast<uint8_t *>(h) + rounded(cur + 9) == g.alloc)
        g.alloc = reinterpret_cast<uint8_t *>(h);
    }
    return 0;
  }
  if (len >= cur || !dynamic) return str;
  if (give_back) {
    cs_guard cs;
    if (reinterpret_cast<uint8_t *>(h) + rounded(cur + 9) == g.alloc)
      g.alloc = reinterpret_cast<uint8_t *>(h) + rounded(len + 9);
  }
  h->length = len;
  reinterpret_cast<char *>(str)[len] = 0;
  return str;
}
}  // namespace

ZU_API uint32_t ZU_REGPARM(2) MyReDal(uint32_t str, uint32_t len) { return shorten(str, len, false); }
ZU_API uint32_t ZU_STDCALL ReDal(uint32_t str, uint32_t len) { return shorten(str, len, true); }
ZU_API uint32_t ZU_STDCALL Buffer(uint32_t n) { return alloc_string(n); }
ZU_API uint32_t ZU_STDCALL Space(uint32_t n) {
  uint32_t s = alloc_string(n);
  memset(reinterpret_cast<void *>(s), ' ', n);
  return s;
}
ZU_API uint32_t ZU_STDCALL Mem2String(const void *src, uint32_t n) {
  return n ? alloc_string_copy(src, n) : 0;
}
ZU_API uint32_t ZU_REGPARM(2) MyMem2String(const void *src, uint32_t n) {
  return n ? alloc_string_copy(src, n) : 0;
}
ZU_API uint32_t ZU_STDCALL Psz2String(const char *psz) {
  return psz ? alloc_string_copy(psz, static_cast<uint32_t>(strlen(psz))) : 0;
}
ZU_API uint32_t ZU_REGPARM(1) MyPsz2String(const char *psz) { return Psz2String(psz); }
ZU_API ZU_RESULT ZU_STDCALL Psz2Usual(const char *psz) {
  return ZuResult(reinterpret_cast<uint32_t>(psz), ZU_T_PSZ);
}
namespace {
const char empty_text[1] = {0};
char *static_copy(const char *s) {
  size_t n = s ? strlen(s) : 0;
  char *p = static_cast<char *>(MemAlloc(static_cast<uint32_t>(n + 1)));
  if (p && n) memcpy(p, s, n);
  return p;
}
}  // namespace
ZU_API const char *ZU_STDCALL String2Psz(uint32_t str) {
  return str ? reinterpret_cast<const char *>(str) : empty_text;
}
ZU_API char *ZU_STDCALL StringAlloc(uint32_t str) {
  return static_copy(reinterpret_cast<const char *>(str));
}
ZU_API char *ZU_STDCALL PszAlloc(const char *psz) { return static_copy(psz); }
ZU_API uint32_t ZU_REGPARM(1) _SDP(uint32_t str) {
  return str ? alloc_string_copy(reinterpret_cast<const void *>(str), header(str)->length) : 0;
}
ZU_API uint32_t ZU_REGPARM(1) _FDP(uint32_t flt) {
  if (!flt) return alloc_float_bits(0, 0, 0);
  uint64_t bits;
  memcpy(&bits, reinterpret_cast<const void *>(flt), 8);
  uint16_t dec = reinterpret_cast<const ZU_FLOATHDR *>(flt - 8)->decimals;
  return alloc_float_bits(bits, dec, 0);
}
ZU_API const char *ZU_REGPARM(1) _S2P(uint32_t str) { return String2Psz(str); }

// --- collection and sizes --------------------------------------------------------------

ZU_API void ZU_STDCALL CollectForced(void) { collect_request(); }
ZU_API void ZU_STDCALL Collect(void) {
  if (g.refcount && g.alloc != g.last_pos) collect_request();
}
ZU_API uint32_t ZU_STDCALL CollectCount(void) { return g.count; }
ZU_API ZU_LOGIC ZU_STDCALL CollectAttempt(void) { return g.pending; }
ZU_API ZU_LOGIC ZU_STDCALL InCollect(void) { return g.in_collection; }
ZU_API ZU_LOGIC ZU_STDCALL IsDynPtr(const void *p) {
  return in_active_reservation(reinterpret_cast<uint32_t>(p));
}
ZU_API uint32_t ZU_STDCALL DynInfoSize(void) { return committed_steps(); }
ZU_API uint32_t ZU_STDCALL DynInfoUsed(void) { return used_bytes(); }
ZU_API uint32_t ZU_STDCALL DynInfoFree(void) { return g.reserve; }
ZU_API uint32_t ZU_STDCALL DynInfoMax(void) { return g.reserve - used_bytes(); }

ZU_API uint32_t ZU_STDCALL DynSize(uint32_t w) {
  if (!g.refcount) return 0;
  cs_guard cs;
  uint32_t c = committed_steps();
  if (w == 0 || g.locks != 0) return c;
  if (c > w) {
    collect_request();
    uint32_t used_steps = used_bytes() / g.step + 1;
    uint32_t committed = committed_steps();
    uint32_t free_steps = committed > used_steps ? committed - used_steps : 0;
    while (free_steps > 0 && committed_steps() > w) {
      if (!shrink_step()) break;
      --free_steps;
    }
    return committed_steps();
  }
  while (committed_steps() < w)
    if (!grow_step()) dyn_mem_low();
  return committed_steps();
}

ZU_API uint32_t ZU_STDCALL DynShrink(void) {
  if (!g.refcount || g.locks != 0) return 0;
  cs_guard cs;
  collect_request();
  uint32_t c = committed_steps();
  if (c < 2) return c;
  uint32_t used_steps = used_bytes() / g.step + 1;
  uint32_t n = c > used_steps ? c - used_steps : 0;
  while (n-- > 0)
    if (!shrink_step()) break;
  return committed_steps();
}

ZU_API int32_t ZU_STDCALL _DynWipe(void) {
  if (!g.refcount || !g.inactive_writable) return -1;
  memset(g.base[g.active ^ 1], 0xFF, g.committed);
  return 0;
}

ZU_API ZU_LOGIC ZU_STDCALL DynProtect(ZU_LOGIC flag) {
  if (!g.refcount || g.axit_phase) return flag;
  g.inactive_writable = flag != 0;
  zu::platform::protect(g.base[g.active ^ 1], g.committed, true, g.inactive_writable);
  return flag;
}

namespace zu::gc {
void set_axit_phase_flag(bool on) { g.axit_phase = on; }
}  // namespace zu::gc
