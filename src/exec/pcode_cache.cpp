// The cache of verified p-code strings: a string run looks its bytes up here and, when
// they were verified before with the same host-frame window, runs the cached copy without
// verifying or copying again.
//
// Order of a lookup (code_ref's constructor): hash the whole string (header included);
// look in the two ways of its set for an entry of the same hash, length and window whose
// copy holds the same bytes; on a hit, pin the entry. On a miss, copy the bytes into static
// memory, verify the copy, and enter it in an unpinned way of the set (the older one is
// freed); when both ways are pinned by running code, the copy belongs to the run alone and
// is freed when the run ends.
//
// Invariants:
//  1. An entry's copy is exactly the bytes that were verified; it never changes and never
//     moves while the entry lives, so a run may execute it in place. The key is the content,
//     not the address of the string: a string that moved with a collection finds its entry
//     again, and a string changed in place no longer matches and is verified afresh.
//  2. A verdict depends on the bytes, the window, the process's trust registry (content
//     keyed as well) and tables that only grow while the machine runs (atoms, module
//     function tables); the cache is emptied when the machine stops.
//  3. An entry is pinned while a run executes it; a pinned entry is never replaced.
//  4. Refused strings are never entered: they are verified (and refused) at every run.
//
// ZU_PCODE_CACHE=0 turns the cache off (every run copies and verifies, as a string without
// an entry does), so that the suite can compare both paths.
#include "exec/pcode.h"
#include "platform/file_services.h"

#include <zuleno/staticmem.h>

#include <cstdlib>
#include <cstring>

namespace zu::pcode {
namespace {

struct entry {
  uint32_t hash;
  uint32_t len;
  frame_window window;
  uint32_t depth;
  uint32_t pins;
  uint32_t age;  // the tick of its last use; the older unpinned way is replaced
  uint8_t *bytes;  // static memory: header and instructions
};

constexpr uint32_t kSets = 512;
entry table[kSets][2];
uint32_t tick;
int enabled = -1;

bool cache_on() {
  if (enabled < 0) {
    std::string s;
    enabled = !(zu::platform::env_get("ZU_PCODE_CACHE", &s) && s == "0");
  }
  return enabled == 1;
}

// A 32-bit hash of the bytes, a word at a time (the strings are short).
uint32_t hash_bytes(const uint8_t *p, uint32_t n) {
  uint32_t h = 0x9E3779B9u ^ n;
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    w *= 0xCC9E2D51u;
    w = (w << 15) | (w >> 17);
    h ^= w * 0x1B873593u;
    h = ((h << 13) | (h >> 19)) * 5 + 0xE6546B64u;
  }
  uint32_t t = 0;
  for (uint32_t k = 0; i + k < n; ++k) t |= uint32_t(p[i + k]) << (8 * k);
  h ^= t * 0xCC9E2D51u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  return h;
}

inline bool same_window(const frame_window &a, const frame_window &b) {
  return a.count == b.count && a.self == b.self && a.args_end == b.args_end;
}

struct ctx_bytes {
  const uint8_t *bytes;
  uint32_t len;
};
bool bytes_trusted(const void *ctx) {
  const ctx_bytes *c = static_cast<const ctx_bytes *>(ctx);
  return is_trusted(c->bytes, c->len);
}

}  // namespace

// The entry of the last hit: a block evaluated over and over (a sort's comparison) finds
// its entry again without hashing. It is only a hint; the bytes are compared as for any hit.
entry *last_hit;

// Lengths are at least the header's (the caller checked it), so same_code applies.
inline bool matches(const entry &e, const uint8_t *str, uint32_t len, const frame_window &w) {
  return e.bytes && e.len == len && same_window(e.window, w) && same_code(e.bytes, str, len);
}

code_ref::code_ref(const uint8_t *str, uint32_t len, const frame_window &window)
    : len(len), slot(nullptr), owned(nullptr), code(nullptr), depth(0),
      result{verdict::ok, 0, 0, 0} {
  const bool use_cache = cache_on();
  if (use_cache && last_hit && matches(*last_hit, str, len, window)) {
    entry &e = *last_hit;
    ++e.pins;
    e.age = ++tick;
    slot = &e;
    code = e.bytes + kHeader;
    depth = e.depth;
    return;
  }
  const uint32_t h = use_cache ? hash_bytes(str, len) : 0;
  entry *set = use_cache ? table[h & (kSets - 1)] : nullptr;
  if (set) {
    for (int w = 0; w < 2; ++w) {
      entry &e = set[w];
      if (e.hash == h && matches(e, str, len, window)) {
        last_hit = &e;
        ++e.pins;
        e.age = ++tick;
        slot = &e;
        code = e.bytes + kHeader;
        depth = e.depth;
        return;
      }
    }
  }
  // Verified and run from a copy: the string itself may move or change while it runs.
  uint8_t *copy = static_cast<uint8_t *>(MemAlloc(len));
  if (!copy) {
    memory_low = true;
    return;
  }
  std::memcpy(copy, str, len);
  const ctx_bytes ctx{copy, len};
  result = verify(copy + kHeader, len - kHeader, window, true, bytes_trusted, &ctx);
  if (result.v != verdict::ok) {
    MemFree(copy);
    return;
  }
  code = copy + kHeader;
  depth = result.depth;
  entry *victim = nullptr;
  if (set) {
    for (int w = 0; w < 2; ++w)
      if (!set[w].pins && (!victim || set[w].age < victim->age)) victim = &set[w];
  }
  if (!victim) {
    owned = copy;
    return;
  }
  if (victim->bytes) MemFree(victim->bytes);
  *victim = entry{h, len, window, depth, 1, ++tick, copy};
  slot = victim;
}

code_ref::~code_ref() {
  if (slot) --static_cast<entry *>(slot)->pins;
  if (owned) MemFree(owned);
}

void clear_code_cache() {
  for (auto &set : table)
    for (entry &e : set) {
      // Entries pinned by a run still under way are left to it (only at a final stop,
      // when nothing runs).
      if (e.bytes && !e.pins) MemFree(e.bytes);
      if (!e.pins) e = entry{};
    }
  enabled = -1;
  last_hit = nullptr;
}

uint32_t code_cache_entries() {
  uint32_t n = 0;
  for (auto &set : table)
    for (entry &e : set) n += e.bytes != nullptr;
  return n;
}

}  // namespace zu::pcode
