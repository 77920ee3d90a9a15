// Guarded static memory: blocks that never move and are freed explicitly, one private heap
// per group, every block framed by a header ("QOVE", group, size) and a trailer ("ZIRT").
// Also the size inquiries on arrays, objects and raw addresses.
//
// Call order: MemInit (counted) ... allocations, checks, group work ... MemExit (counted);
// only the first MemInit builds the group table and only the last MemExit tears it down.
//
// Invariants (all under state_lock):
//  1. While init_count > 0, groups[0].h is a heap; a slot's heap is null exactly when the
//     slot is free.
//  2. live maps the data address of every block handed out and not yet freed to its group
//     and size; the block's header repeats them. A pointer that is not in live is never
//     read as a header, so checking a freed, foreign or stack pointer reads nothing freed
//     and nothing outside a block.
//  3. total is the sum of the group totals; a group total is the sum of the sizes of the
//     group's live blocks.
//  4. Allocation by group never changes the current group (group 0 for MemAlloc), so
//     group allocations from several threads do not steer each other's blocks.
//  5. No lock is held while a message box is shown (a host's box may allocate).
#include "memory/staticmem.h"

#include <zuleno/staticmem.h>
#include <zuleno/usual.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "memory/failalloc.h"
#include "platform/platform.h"

namespace zu::mem {

namespace {

constexpr uint32_t header_bytes = 12;
constexpr uint32_t guard_bytes = 16;          // header + trailer
constexpr uint32_t size_limit = 0xFFFFFFEFu;  // n + 16 must stay below 2^32 - 1
constexpr uint32_t initial_heap_size = 32768;
constexpr uint32_t group_0 = 0;

struct group_slot {
  platform::heap *h;
  uint32_t total;
};

struct block_record {
  uint32_t group;
  uint32_t size;
};

using live_map = std::unordered_map<uintptr_t, block_record>;

std::mutex state_lock;
uint32_t init_count;
uint32_t total;
group_slot groups[ZU_MEM_GROUPS];
live_map *live;  // exists exactly while init_count > 0

inline ZU_MEMHDR *header_of(void *data) {
  return reinterpret_cast<ZU_MEMHDR *>(static_cast<char *>(data) - header_bytes);
}

inline bool group_open(uint32_t group) { return group < ZU_MEM_GROUPS && groups[group].h; }

// The block check; the caller holds state_lock. On success *rec is the block's record.
int check_locked(const void *p, block_record *rec) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < header_bytes || !platform::writable(reinterpret_cast<const char *>(a - header_bytes),
                                              header_bytes + 1))
    return block_no_write_access;
  if (!live) return block_header_corrupt;
  auto it = live->find(a);
  if (it == live->end()) return block_header_corrupt;
  const block_record r = it->second;
  const ZU_MEMHDR *hdr = header_of(const_cast<void *>(p));
  if (std::memcmp(hdr->magic, ZU_MEM_HEADER_MAGIC, 4) != 0 || hdr->group != r.group ||
      hdr->size != r.size)
    return block_header_corrupt;
  // The size agrees with the record, so the trailer lies inside the block.
  if (std::memcmp(static_cast<const char *>(p) + r.size, ZU_MEM_TRAILER_MAGIC, 4) != 0)
    return block_end_corrupt;
  if (rec) *rec = r;
  return block_ok;
}

void write_guards(void *data, uint32_t group, uint32_t n) {
  ZU_MEMHDR *hdr = header_of(data);
  std::memcpy(hdr->magic, ZU_MEM_HEADER_MAGIC, 4);
  hdr->group = group;
  hdr->size = n;
  std::memcpy(static_cast<char *>(data) + n, ZU_MEM_TRAILER_MAGIC, 4);
}

void *alloc_locked(uint32_t group, uint32_t n) {
  if (init_count == 0 || !group_open(group) || n == 0 || n >= size_limit) return nullptr;
  if (failalloc::fail_now()) return nullptr;
  platform::heap *h = groups[group].h;
  char *block = static_cast<char *>(platform::heap_alloc(h, n + guard_bytes));
  if (!block) return nullptr;
  char *data = block + header_bytes;
  try {
    live->emplace(reinterpret_cast<uintptr_t>(data), block_record{group, n});
  } catch (const std::bad_alloc &) {  // the record can't be kept: the block can't be either
    platform::heap_free(h, block);
    return nullptr;
  }
  total += n;
  groups[group].total += n;
  write_guards(data, group, n);
  return data;
}

// count * size as the allocation size; false when it does not fit in 32 bits.
bool product(uint32_t count, uint32_t size, uint32_t *n) {
  if (size == 1) {
    *n = count;
    return true;
  }
  uint64_t p = static_cast<uint64_t>(count) * size;
  if (p > UINT32_MAX) return false;
  *n = static_cast<uint32_t>(p);
  return true;
}

bool forget_block(void *block, size_t, void *) {
  live->erase(reinterpret_cast<uintptr_t>(static_cast<char *>(block) + header_bytes));
  return true;
}

// The heap of a closing group goes with all its blocks.
void drop_group(uint32_t group) {
  platform::heap *h = groups[group].h;
  platform::heap_walk(h, forget_block, nullptr);
  platform::heap_destroy(h);
  total -= groups[group].total;
  groups[group] = group_slot{nullptr, 0};
}

struct walk_state {
  uintptr_t bad;  // data address of the first damaged block
  int reason;
};

bool check_entry(void *block, size_t, void *ctx) {
  walk_state *ws = static_cast<walk_state *>(ctx);
  const char *data = static_cast<const char *>(block) + header_bytes;
  int reason = check_locked(data, nullptr);
  if (reason == block_ok) return true;
  ws->bad = reinterpret_cast<uintptr_t>(data);
  ws->reason = reason;
  return false;
}

void report_damage(const walk_state &ws) {
  const char *format;
  switch (ws.reason) {
    case block_no_write_access: format = "No write access: %08lX"; break;
    case block_header_corrupt: format = "Block header corrupt: %08lX"; break;
    case block_end_corrupt: format = "Block end corrupt: %08lX"; break;
    default: format = "Unkown error: %08lX"; break;
  }
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(ws.bad));
  platform::message_box("MemWalk", text, 0);
}

}  // namespace

void *alloc_in_group(uint32_t group, uint32_t n) {
  std::lock_guard<std::mutex> g(state_lock);
  return alloc_locked(group, n);
}

void *calloc_in_group(uint32_t group, uint32_t count, uint32_t size) {
  uint32_t n;
  if (!product(count, size, &n)) return nullptr;
  return alloc_in_group(group, n);
}

int check_block(const void *p) {
  std::lock_guard<std::mutex> g(state_lock);
  return check_locked(p, nullptr);
}

}  // namespace zu::mem

using namespace zu;
using mem::state_lock;

extern "C" {

ZU_API int32_t ZU_CDECL MemInit(void) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) {
    mem::failalloc::arm();
    mem::live = new (std::nothrow) mem::live_map;
    if (!mem::live) return -1;
    platform::heap *h = platform::heap_create(mem::initial_heap_size);
    if (!h) {
      delete mem::live;
      mem::live = nullptr;
      return -1;
    }
    for (auto &slot : mem::groups) slot = mem::group_slot{nullptr, 0};
    mem::groups[mem::group_0] = mem::group_slot{h, 0};
    mem::total = 0;
  }
  ++mem::init_count;
  return 0;
}

ZU_API int32_t ZU_CDECL MemExit(void) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0 || --mem::init_count > 0) return 0;
  for (auto &slot : mem::groups) {
    if (slot.h) platform::heap_destroy(slot.h);
    slot = mem::group_slot{nullptr, 0};
  }
  delete mem::live;
  mem::live = nullptr;
  mem::total = 0;
  return 0;
}

// MemAlloc draws from the current group. Group allocations name their group explicitly
// and never switch it, so the current group stays group 0.
ZU_API void *ZU_CDECL MemAlloc(uint32_t size) { return mem::alloc_in_group(mem::group_0, size); }

ZU_API void *ZU_CDECL MemCAlloc(uint32_t count, uint32_t size) {
  return mem::calloc_in_group(mem::group_0, count, size);
}

ZU_API void *ZU_CDECL MemRealloc(void *p, uint32_t size) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return nullptr;
  mem::block_record rec;
  if (mem::check_locked(p, &rec) != mem::block_ok) return nullptr;
  // A block of size 0 is never handed out: a request for 0 fails and keeps the block.
  if (size == 0 || size >= mem::size_limit) return nullptr;
  if (mem::failalloc::fail_now()) return nullptr;
  // Room for the moved record first, so that nothing can fail once the heap has moved
  // the block.
  try {
    mem::live->reserve(mem::live->size() + 1);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  platform::heap *h = mem::groups[rec.group].h;
  char *block = static_cast<char *>(
      platform::heap_realloc(h, static_cast<char *>(p) - mem::header_bytes, size + mem::guard_bytes));
  if (!block) return nullptr;  // the heap left the block as it was
  char *data = block + mem::header_bytes;
  auto node = mem::live->extract(reinterpret_cast<uintptr_t>(p));
  node.key() = reinterpret_cast<uintptr_t>(data);
  node.mapped().size = size;
  mem::live->insert(std::move(node));

  const uint32_t old = rec.size;
  mem::total += size - old;  // modular: a shrink subtracts
  mem::groups[rec.group].total += size - old;
  // After a shrink the old trailer lies beyond the block; after a growth it lies in the
  // new data, which must read zero.
  if (size > old) std::memset(data + old, 0, 4);
  mem::write_guards(data, rec.group, size);
  return data;
}

ZU_API int32_t ZU_CDECL MemFree(void *p) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return -1;
  if (!p) return 0;
  mem::block_record rec;
  if (mem::check_locked(p, &rec) != mem::block_ok) return -1;
  ZU_MEMHDR *hdr = mem::header_of(p);
  // Cleared first, so that a pointer kept by mistake no longer looks like a block.
  std::memset(hdr->magic, 0, 4);
  if (!platform::heap_free(mem::groups[rec.group].h, hdr)) {
    std::memcpy(hdr->magic, ZU_MEM_HEADER_MAGIC, 4);
    return -1;
  }
  mem::live->erase(reinterpret_cast<uintptr_t>(p));
  mem::total -= rec.size;
  mem::groups[rec.group].total -= rec.size;
  return 0;
}

ZU_API uint32_t ZU_CDECL MemGrpOpen(void) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return 0;
  for (uint32_t i = 1; i < ZU_MEM_GROUPS; ++i) {
    if (mem::groups[i].h) continue;
    platform::heap *h = platform::heap_create(mem::initial_heap_size);
    if (!h) return 0;
    mem::groups[i] = mem::group_slot{h, 0};
    return i;
  }
  return 0;
}

ZU_API int32_t ZU_CDECL MemGrpClose(uint32_t group) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0 || group == mem::group_0 || !mem::group_open(group)) return -1;
  mem::drop_group(group);
  return 0;
}

ZU_API void *ZU_CDECL MemGrpAlloc(uint32_t group, uint32_t size) {
  return mem::alloc_in_group(group, size);
}

ZU_API void *ZU_CDECL MemGrpCAlloc(uint32_t group, uint32_t count, uint32_t size) {
  return mem::calloc_in_group(group, count, size);
}

ZU_API int32_t ZU_CDECL MemGrpCompact(uint32_t group) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0 || !mem::group_open(group)) return -1;
  return platform::heap_compact(mem::groups[group].h) ? 0 : -1;
}

ZU_API int32_t ZU_CDECL MemCompact(void) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return -1;
  int32_t result = 0;
  for (auto &slot : mem::groups)
    if (slot.h && !platform::heap_compact(slot.h)) result = -1;
  return result;
}

ZU_API ZU_LOGIC ZU_CDECL MemWalk(void) {
  for (uint32_t group = 0; group < ZU_MEM_GROUPS; ++group) {
    mem::walk_state ws{0, mem::block_ok};
    bool compacted;
    {
      std::lock_guard<std::mutex> g(state_lock);
      if (mem::init_count == 0) return 0;
      platform::heap *h = mem::groups[group].h;
      if (!h) continue;
      platform::heap_lock(h);
      platform::heap_walk(h, mem::check_entry, &ws);
      platform::heap_unlock(h);
      compacted = platform::heap_compact(h);
    }
    if (ws.reason != mem::block_ok) mem::report_damage(ws);
    if (!compacted || ws.reason != mem::block_ok) return 0;
  }
  return 1;
}

ZU_API uint32_t ZU_CDECL MemTotal(void) {
  std::lock_guard<std::mutex> g(state_lock);
  return mem::init_count ? mem::total : 0;
}

ZU_API ZU_LOGIC ZU_CDECL MemCheckPtr(void *p, uint32_t size) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return 0;
  mem::block_record rec;
  return mem::check_locked(p, &rec) == mem::block_ok && rec.size >= size;
}

ZU_API uint32_t ZU_CDECL MemLen(void *p) {
  std::lock_guard<std::mutex> g(state_lock);
  if (mem::init_count == 0) return 0;
  mem::block_record rec;
  return mem::check_locked(p, &rec) == mem::block_ok ? rec.size : 0;
}

ZU_API void *ZU_STDCALL MemAllocBlk(uint32_t size) { return MemAlloc(size); }
ZU_API void *ZU_STDCALL MemReallocBlk(void *p, uint32_t size) { return MemRealloc(p, size); }
ZU_API int32_t ZU_STDCALL MemFreeBlk(void *p) { return MemFree(p); }

// The record's length word plus that of every further page in its chain. The words of a
// page descriptor are end, base, last and link; link is the next page's payload while
// last is 0. Every further page holds at least one element, so a chain of more pages than
// elements is damaged and is not followed further.
ZU_API uint32_t ZU_CDECL AMemSize(uint32_t arr) {
  if (!arr) return 0;
  const uint32_t *record = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(arr));
  const uint32_t count = record[0];
  uint32_t bytes = ZuBlockHeader(arr)->length;
  const uint32_t *desc = record + 5;
  for (uint32_t pages = 0; desc[2] == 0 && desc[3] != 0 && pages < count; ++pages) {
    bytes += ZuBlockHeader(desc[3])->length;
    desc = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(desc[3]));
  }
  return bytes;
}

ZU_API uint32_t ZU_CDECL OMemSize(uint32_t obj) { return obj ? ZuBlockHeader(obj)->length : 0; }

ZU_API uint32_t ZU_CDECL PtrLen(const void *p) {
  bool writable;
  return static_cast<uint32_t>(platform::region_rest(p, &writable));
}

ZU_API uint32_t ZU_CDECL PtrLenWrite(const void *p) {
  bool writable;
  size_t rest = platform::region_rest(p, &writable);
  return writable ? static_cast<uint32_t>(rest) : 0;
}

}  // extern "C"
