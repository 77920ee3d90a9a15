// The atom table: the region of names, its buckets and side tables, the predefined atoms,
// properties, the table files, and the conversions between STRING and SYMBOL values.
//
// Order of calls: AtomInit (counts, reads the page size); CreateAtomTable or ReadAtomTable
// builds a complete new table and only then replaces the current one; adds, lookups,
// properties and WriteAtomTable work on the current table; KillAtomTable or the last
// AtomExit releases it. Without a table every function gives its failure value.
//
// Invariants of a table (validate() checks all of them; every file passes it before it
// is used, and check() runs it over the live table):
//  1. Header: magic "ATOM"; 172 <= used <= committed <= reserved, used a multiple of 4;
//     base + reserved fits the address space (so the negated base is never an offset of
//     the region); the base word of a live table is its own address.
//  2. 443 <= maxAtom, and capacity is the smallest multiple of 256 above maxAtom: adding
//     atom n first grows the side tables when n reaches the capacity.
//  3. Each bucket chain is a list of whole 520-byte blocks at 4-aligned offsets in
//     [172, used); the last link is the negated base. No two blocks or names share a
//     byte, so no chain meets another or itself.
//  4. A slot is all zero, or holds an atom from 33 to maxAtom, a length n >= 1 and a name
//     at a 4-aligned offset whose n bytes (none of them zero) and zero byte lie below
//     used; the name hashes to this bucket and this slot. The empty name is never
//     stored: a slot of length 0 is free. Texts given with a length end at a zero byte.
//  5. Every atom from 33 to maxAtom sits in exactly one slot and is what a lookup of its
//     name finds (no name twice); 33 to 443 hold the predefined names.
//  6. nameTable[a] is the region address of atom a's name for 33 <= a <= maxAtom; the
//     property list of a is propTable[a] (nodes in the table's static-memory group).
// Lookups write nothing and allocate nothing; an add that fails (side tables or region
// refused) leaves the table exactly as it was, because all room is secured before any
// byte of the table changes.
#include "base/frame.h"
#include "symbols/atoms.h"
#include "symbols/atom_numbers.h"

#include "base/values.h"
#include "memory/dynmem.h"
#include "platform/handle_io.h"
#include "platform/platform.h"

#include <zuleno/errors.h>
#include <zuleno/staticmem.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <iterator>
#include <vector>

namespace zu::atoms {
namespace detail {
ZU_ATOMTABLE *live = nullptr;
}
namespace {

constexpr uint32_t kHeaderSize = sizeof(ZU_ATOMTABLE);
constexpr uint32_t kBlockSize = sizeof(ZU_ATOMBLOCK);
constexpr uint32_t kEmptyAtoms = kFirstPredefined - 1;  // 1 to 32 name the empty string
constexpr uint32_t kCapacityStep = ZU_ATOM_CAPACITY_STEP;
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
// The 48 bytes before the bucket heads are read first and checked before anything else.
constexpr uint32_t kFixedHeader = offsetof(ZU_ATOMTABLE, buckets);
static_assert(kHeaderSize == 172 && kBlockSize == 520 && kFixedHeader == 48);

// --- the predefined names ------------------------------------------------------------------
// The runtime's own constants: STRING blocks, so that the length lies before the text.
#define ZU_ATOM(n, id, s) constexpr values::static_string<sizeof(s)> predefined_##n{s};
#include "symbols/predefined_atoms.inc"
#undef ZU_ATOM

const char *const predefined_texts[] = {
#define ZU_ATOM(n, id, s) predefined_##n.text,
#include "symbols/predefined_atoms.inc"
#undef ZU_ATOM
};

constexpr uint32_t predefined_numbers[] = {
#define ZU_ATOM(n, id, s) n,
#include "symbols/predefined_atoms.inc"
#undef ZU_ATOM
};

constexpr bool numbered_without_gap() {
  for (uint32_t i = 0; i < std::size(predefined_numbers); ++i)
    if (predefined_numbers[i] != kFirstPredefined + i) return false;
  return std::size(predefined_numbers) == kPredefinedCount;
}
static_assert(numbered_without_gap(), "the predefined atoms run from 33 to 443 in order");

constexpr values::static_string<1> empty_name{""};

uint32_t predefined_length(uint32_t atom) {
  return values::header(reinterpret_cast<uint32_t>(predefined_texts[atom - kFirstPredefined]))
      ->length;
}

// --- upper-casing --------------------------------------------------------------------------
// Windows-1252: a-z, the accented small letters E0-FE (but F7, the division sign), and
// the four letters whose capitals lie in 80-9F.
struct upper_table {
  uint8_t map[256];
  constexpr upper_table() : map{} {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
    for (int c = 'a'; c <= 'z'; ++c) map[c] = static_cast<uint8_t>(c - 32);
    for (int c = 0xE0; c <= 0xFE; ++c)
      if (c != 0xF7) map[c] = static_cast<uint8_t>(c - 32);
    map[0x9A] = 0x8A;
    map[0x9C] = 0x8C;
    map[0x9E] = 0x8E;
    map[0xFF] = 0x9F;
  }
};
constexpr upper_table upper{};

// --- hash ----------------------------------------------------------------------------------
// Each byte is taken as a signed char widened to 32 bits; position i rotates it by i mod 32.
struct hasher {
  uint32_t h1 = 0, h2 = 0, i = 0;
  void add(uint8_t byte) {
    const uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
    const int r = static_cast<int>(i & 31);
    h1 += std::rotl(c, r);
    h2 += std::rotr(~c, r);
    ++i;
  }
};

struct key {
  uint32_t n;       // name length
  uint32_t bucket;  // h1 % 31
  uint32_t slot;    // h2 % 43
};

key key_of(const hasher &h) { return key{h.i, h.h1 % ZU_ATOM_BUCKETS, h.h2 % ZU_ATOM_SLOTS}; }

// The key of at most n bytes: a name ends at its first zero byte, so that every name can
// be given and returned as a zero-terminated text.
key key_of_bytes(const char *p, uint32_t n) {
  hasher h;
  for (uint32_t i = 0; i < n && p[i]; ++i) h.add(static_cast<uint8_t>(p[i]));
  return key_of(h);
}

// --- the sources of a name -----------------------------------------------------------------
// A name to intern is compared against the stored names and copied into the region
// without building it anywhere first: lookups of upper-cased and joined names need no
// room and write nothing.
struct plain_name {
  const char *p;
  bool same(const char *stored, uint32_t n) const { return std::memcmp(stored, p, n) == 0; }
  void copy(char *dst, uint32_t n) const { std::memcpy(dst, p, n); }
};

struct upper_name {
  const uint8_t *p;
  bool same(const char *stored, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i)
      if (static_cast<uint8_t>(stored[i]) != upper.map[p[i]]) return false;
    return true;
  }
  void copy(char *dst, uint32_t n) const {
    for (uint32_t i = 0; i < n; ++i) dst[i] = static_cast<char>(upper.map[p[i]]);
  }
};

struct joined_name {
  const char *part[5];
  uint32_t len[5];
  uint32_t count;
  bool same(const char *stored, uint32_t) const {
    for (uint32_t k = 0; k < count; ++k) {
      if (std::memcmp(stored, part[k], len[k]) != 0) return false;
      stored += len[k];
    }
    return true;
  }
  void copy(char *dst, uint32_t) const {
    for (uint32_t k = 0; k < count; ++k) {
      std::memcpy(dst, part[k], len[k]);
      dst += len[k];
    }
  }
};

// --- the process-wide state ----------------------------------------------------------------
// The current table lives in detail::live so that property() reads it in line.
ZU_ATOMTABLE *&current = detail::live;
uint32_t init_count = 0;
uint32_t page = 0;

uint32_t page_bytes() {
  if (!page) page = platform::page_size();
  return page;
}

uint64_t round_up(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

uint32_t base_of(const ZU_ATOMTABLE *t) { return reinterpret_cast<uint32_t>(t); }

ZU_ATOMBLOCK *block_at(uint32_t address) { return reinterpret_cast<ZU_ATOMBLOCK *>(address); }

// Releases a table that is not (or no longer) the current one.
void destroy(ZU_ATOMTABLE *t) {
  if (!t) return;
  if (t->group) MemGrpClose(t->group);
  platform::release(t, t->reservedSize);
}

// --- room in the region --------------------------------------------------------------------
// Makes sure that bytes more can be taken: commits further commit steps at the end of
// the committed part, the last one cut to the reservation. False when the reservation
// cannot hold them or the system refuses.
bool ensure_room(ZU_ATOMTABLE *t, uint64_t bytes) {
  const uint64_t need = static_cast<uint64_t>(t->usedSize) + bytes;
  if (need <= t->committedSize) return true;
  if (need > t->reservedSize) return false;
  uint64_t grown = t->committedSize + round_up(need - t->committedSize, t->commitStep);
  if (grown > t->reservedSize) grown = t->reservedSize;
  char *at = reinterpret_cast<char *>(t) + t->committedSize;
  if (!platform::commit(at, static_cast<size_t>(grown - t->committedSize))) return false;
  t->committedSize = static_cast<uint32_t>(grown);
  return true;
}

// Takes bytes (a multiple of 4) that ensure_room has secured; they read zero.
char *take(ZU_ATOMTABLE *t, uint32_t bytes) {
  char *p = reinterpret_cast<char *>(t) + t->usedSize;
  std::memset(p, 0, bytes);
  t->usedSize += bytes;
  return p;
}

bool grow_side_tables(ZU_ATOMTABLE *t) {
  const uint32_t old_bytes = t->capacity * 4;
  const uint32_t new_bytes = old_bytes + kCapacityStep * 4;
  // Each table is replaced as soon as it has moved; a capacity that stays behind only
  // leaves a table larger than it needs to be.
  void *names = MemRealloc(t->nameTable, new_bytes);
  if (!names) return false;
  t->nameTable = static_cast<const char **>(names);
  std::memset(static_cast<char *>(names) + old_bytes, 0, new_bytes - old_bytes);
  void *props = MemRealloc(t->propTable, new_bytes);
  if (!props) return false;
  t->propTable = static_cast<ZU_ATOMPROP **>(props);
  std::memset(static_cast<char *>(props) + old_bytes, 0, new_bytes - old_bytes);
  t->capacity += kCapacityStep;
  return true;
}

// --- lookup and add ------------------------------------------------------------------------
// The atom of the name in t, or 0; *free gets the first free slot of the chain (the
// chosen slot of each block), where an add puts the name.
template <class Name>
uint32_t lookup(const ZU_ATOMTABLE *t, const Name &name, const key &k, ZU_ATOMSLOT **free) {
  const uint32_t base = base_of(t);
  for (uint32_t b = t->buckets[k.bucket]; b != 0;) {
    ZU_ATOMBLOCK *blk = block_at(b);
    ZU_ATOMSLOT &s = blk->slots[k.slot];
    if (s.length == k.n) {
      if (name.same(reinterpret_cast<const char *>(base + s.nameOffset), k.n)) return s.atom;
    } else if (s.length == 0 && free && !*free) {
      *free = &s;
    }
    b = base + blk->link;  // the last link is the negated base
  }
  return 0;
}

template <class Name>
uint32_t insert(ZU_ATOMTABLE *t, const Name &name, const key &k, ZU_ATOMSLOT *slot) {
  const uint32_t atom = t->maxAtom + 1;
  if (atom >= t->capacity && !grow_side_tables(t)) return 0;
  const uint64_t name_bytes = round_up(static_cast<uint64_t>(k.n) + 1, 4);
  if (!ensure_room(t, name_bytes + (slot ? 0 : kBlockSize))) return 0;
  const uint32_t base = base_of(t);
  if (!slot) {
    ZU_ATOMBLOCK *blk = reinterpret_cast<ZU_ATOMBLOCK *>(take(t, kBlockSize));
    blk->link = t->buckets[k.bucket] - base;  // an empty bucket gives the negated base
    t->buckets[k.bucket] = reinterpret_cast<uint32_t>(blk);
    slot = &blk->slots[k.slot];
  }
  char *text = take(t, static_cast<uint32_t>(name_bytes));
  name.copy(text, k.n);
  slot->atom = atom;
  slot->length = k.n;
  slot->nameOffset = reinterpret_cast<uint32_t>(text) - base;
  t->maxAtom = atom;
  t->dirty = 1;
  t->nameTable[atom] = text;
  t->propTable[atom] = nullptr;
  return atom;
}

template <class Name>
uint32_t intern(ZU_ATOMTABLE *t, const Name &name, const key &k, bool add) {
  if (!t || k.n == 0) return 0;
  ZU_ATOMSLOT *free = nullptr;
  const uint32_t atom = lookup(t, name, k, add ? &free : nullptr);
  if (atom || !add) return atom;
  return insert(t, name, k, free);
}

// A zero-terminated name: its length and hash in one pass.
uint32_t intern_psz(const char *psz, bool add) {
  if (!psz || !current) return 0;
  hasher h;
  for (const char *p = psz; *p; ++p) h.add(static_cast<uint8_t>(*p));
  return intern(current, plain_name{psz}, key_of(h), add);
}

uint32_t intern_upper(const char *p, uint32_t n, bool add) {
  if (!p || !current) return 0;
  const uint8_t *u = reinterpret_cast<const uint8_t *>(p);
  hasher h;
  for (uint32_t i = 0; i < n && u[i]; ++i) h.add(upper.map[u[i]]);
  return intern(current, upper_name{u}, key_of(h), add);
}

uint32_t concat(const uint32_t *atoms, uint32_t count) {
  if (!current) return 0;
  joined_name j{};
  j.count = count;
  hasher h;
  for (uint32_t k = 0; k < count; ++k) {
    const char *text = name(atoms[k], &j.len[k]);
    if (!text) return 0;
    j.part[k] = text;
    for (uint32_t i = 0; i < j.len[k]; ++i) h.add(static_cast<uint8_t>(text[i]));
  }
  return intern(current, j, key_of(h), true);
}

// --- building a table ----------------------------------------------------------------------
// A new region with its header written, not yet the current table.
ZU_ATOMTABLE *new_region(uint32_t reserve_size, uint32_t commit_size) {
  const uint64_t p = page_bytes();
  const uint64_t reserve = round_up(std::max<uint64_t>(reserve_size, p + kHeaderSize), p);
  const uint64_t commit = round_up(std::max<uint64_t>(commit_size, 2 * p), p);
  if (reserve <= commit || reserve > UINT32_MAX) return nullptr;
  void *mem = platform::reserve(static_cast<size_t>(reserve));
  if (!mem) return nullptr;
  if (!platform::commit(mem, static_cast<size_t>(commit))) {
    platform::release(mem, static_cast<size_t>(reserve));
    return nullptr;
  }
  ZU_ATOMTABLE *t = static_cast<ZU_ATOMTABLE *>(mem);
  std::memcpy(t->magic, ZU_ATOM_MAGIC, 4);
  t->usedSize = kHeaderSize;
  t->committedSize = static_cast<uint32_t>(commit);
  t->reservedSize = static_cast<uint32_t>(reserve);
  t->commitStep = static_cast<uint32_t>(commit);
  t->maxAtom = kEmptyAtoms;
  t->dirty = 1;
  t->base = base_of(t);
  return t;
}

// The static-memory group and the two side tables of capacity entries.
bool open_side_tables(ZU_ATOMTABLE *t, uint32_t capacity) {
  t->group = MemGrpOpen();
  if (!t->group) return false;
  t->nameTable = static_cast<const char **>(MemGrpCAlloc(t->group, capacity, 4));
  t->propTable = static_cast<ZU_ATOMPROP **>(MemGrpCAlloc(t->group, capacity, 4));
  if (!t->nameTable || !t->propTable) return false;
  t->capacity = capacity;
  return true;
}

void make_current(ZU_ATOMTABLE *t) {
  ZU_ATOMTABLE *old = current;
  current = t;
  destroy(old);
}

// --- validation ----------------------------------------------------------------------------
// The header fields that a file and a live table must satisfy (invariants 1 and 2).
bool header_ok(const ZU_ATOMTABLE &h) {
  if (std::memcmp(h.magic, ZU_ATOM_MAGIC, 4) != 0) return false;
  if (h.usedSize < kHeaderSize || h.usedSize % 4 != 0) return false;
  if (h.usedSize > h.committedSize || h.committedSize > h.reservedSize) return false;
  if (h.commitStep == 0) return false;
  if (h.base == 0 || h.base % 4 != 0) return false;
  if (static_cast<uint64_t>(h.base) + h.reservedSize > (uint64_t{1} << 32)) return false;
  if (h.maxAtom < kLastPredefined) return false;
  // Every atom needs a slot (over 12 bytes of a block) and at least 4 bytes of name.
  if (h.maxAtom - kEmptyAtoms > (h.usedSize - kHeaderSize) / 16) return false;
  return h.capacity == (h.maxAtom / kCapacityStep + 1) * kCapacityStep;
}

// Walks every chain of t, whose links were made for a region at recorded_base, and checks
// invariants 3 to 5. With relocate, bucket heads and chain ends are moved to t's own
// address and the name table is filled; without it, the name table must already agree.
bool validate(ZU_ATOMTABLE *t, uint32_t recorded_base, bool relocate) {
  const uint32_t used = t->usedSize;
  const uint32_t base = base_of(t);
  const uint32_t recorded_end = 0u - recorded_base;
  // One bit per word of the region: which words a block or a name already owns.
  std::vector<bool> owned(used / 4);
  auto claim = [&](uint32_t offset, uint32_t bytes) {
    for (uint32_t w = offset / 4, e = (offset + bytes) / 4; w < e; ++w) {
      if (owned[w]) return false;
      owned[w] = true;
    }
    return true;
  };
  claim(0, kHeaderSize);
  std::vector<bool> seen(static_cast<size_t>(t->maxAtom) + 1);
  uint32_t found = 0;

  for (uint32_t b = 0; b < ZU_ATOM_BUCKETS; ++b) {
    const uint32_t head = t->buckets[b];
    if (head == 0) continue;
    uint32_t offset = head - recorded_base;
    for (;;) {
      if (offset < kHeaderSize || offset % 4 != 0 ||
          static_cast<uint64_t>(offset) + kBlockSize > used || !claim(offset, kBlockSize))
        return false;
      ZU_ATOMBLOCK *blk = block_at(base + offset);
      for (uint32_t s = 0; s < ZU_ATOM_SLOTS; ++s) {
        const ZU_ATOMSLOT &slot = blk->slots[s];
        if (slot.atom == 0) {
          if (slot.length != 0 || slot.nameOffset != 0) return false;
          continue;
        }
        const uint32_t atom = slot.atom, n = slot.length, at = slot.nameOffset;
        if (atom < kFirstPredefined || atom > t->maxAtom || seen[atom]) return false;
        seen[atom] = true;
        ++found;
        if (n == 0 || at < kHeaderSize || at % 4 != 0 || at >= used || n >= used - at)
          return false;
        const char *text = reinterpret_cast<const char *>(base + at);
        if (text[n] != 0 || std::memchr(text, 0, n) != nullptr ||
            !claim(at, static_cast<uint32_t>(round_up(n + 1, 4))))
          return false;
        const key k = key_of_bytes(text, n);
        if (k.bucket != b || k.slot != s) return false;
        if (atom <= kLastPredefined &&
            (n != predefined_length(atom) ||
             std::memcmp(text, predefined_texts[atom - kFirstPredefined], n) != 0))
          return false;
        if (relocate) {
          t->nameTable[atom] = text;
        } else if (t->nameTable[atom] != text) {
          return false;
        }
      }
      if (blk->link == recorded_end) {
        if (relocate) blk->link = 0u - base;
        break;
      }
      offset = blk->link;
    }
    if (relocate) t->buckets[b] = head - recorded_base + base;
  }
  if (found != t->maxAtom - kEmptyAtoms) return false;
  // Every name leads back to its atom: no name is stored twice along one chain.
  for (uint32_t atom = kFirstPredefined; atom <= t->maxAtom; ++atom) {
    const char *text = t->nameTable[atom];
    const uint32_t n = static_cast<uint32_t>(std::strlen(text));
    if (lookup(t, plain_name{text}, key_of_bytes(text, n), nullptr) != atom) return false;
  }
  return true;
}

// Builds a table from the image at the handle's position; nullptr when the image is
// short or breaks an invariant. Nothing of the current table is touched.
ZU_ATOMTABLE *read_image(uint32_t handle) {
  ZU_ATOMTABLE head{};
  if (platform::handle_read_full(handle, &head, kFixedHeader) != kFixedHeader) return nullptr;
  if (!header_ok(head)) return nullptr;
  const uint64_t p = page_bytes();
  const uint64_t reserve = round_up(head.reservedSize, p);
  const uint64_t commit = round_up(head.committedSize, p);
  const uint64_t step = round_up(head.commitStep, p);
  if (reserve > UINT32_MAX || step > UINT32_MAX) return nullptr;

  void *mem = platform::reserve(static_cast<size_t>(reserve));
  if (!mem) return nullptr;
  if (!platform::commit(mem, static_cast<size_t>(commit))) {
    platform::release(mem, static_cast<size_t>(reserve));
    return nullptr;
  }
  ZU_ATOMTABLE *t = static_cast<ZU_ATOMTABLE *>(mem);
  std::memcpy(t, &head, kFixedHeader);
  // From here on destroy(t) releases what has been built so far.
  t->reservedSize = static_cast<uint32_t>(reserve);
  t->committedSize = static_cast<uint32_t>(commit);
  t->commitStep = static_cast<uint32_t>(step);
  t->group = 0;
  t->nameTable = nullptr;
  t->propTable = nullptr;
  char *rest = reinterpret_cast<char *>(t) + kFixedHeader;
  const uint32_t rest_bytes = head.usedSize - kFixedHeader;
  if (platform::handle_read_full(handle, rest, rest_bytes) != rest_bytes ||
      !open_side_tables(t, head.capacity) || !validate(t, head.base, true)) {
    destroy(t);
    return nullptr;
  }
  t->dirty = 0;
  t->base = base_of(t);
  return t;
}

}  // namespace

// --- internal interface --------------------------------------------------------------------
uint32_t find(const char *name, uint32_t n) {
  return name ? intern(current, plain_name{name}, key_of_bytes(name, n), false) : 0;
}
uint32_t add(const char *name, uint32_t n) {
  return name ? intern(current, plain_name{name}, key_of_bytes(name, n), true) : 0;
}
uint32_t find_upper(const char *name, uint32_t n) { return intern_upper(name, n, false); }
uint32_t add_upper(const char *name, uint32_t n) { return intern_upper(name, n, true); }

const char *name(uint32_t atom, uint32_t *length) {
  uint32_t len = 0;
  const char *text = nullptr;
  if (current && atom <= current->maxAtom) {
    if (atom <= kEmptyAtoms) {
      text = empty_name.text;
    } else if (atom <= kLastPredefined) {
      text = predefined_texts[atom - kFirstPredefined];
      len = predefined_length(atom);
    } else {
      text = current->nameTable[atom];
      len = static_cast<uint32_t>(std::strlen(text));
    }
  }
  if (length) *length = len;
  return text;
}

const char *predefined_name(uint32_t atom) {
  if (atom < kFirstPredefined || atom > kLastPredefined) return nullptr;
  return predefined_texts[atom - kFirstPredefined];
}

uint8_t ansi_upper(uint8_t c) { return upper.map[c]; }

uint32_t max_atom() { return current ? current->maxAtom : 0; }

bool check() {
  if (!current) return true;
  return header_ok(*current) && current->base == base_of(current) &&
         validate(current, current->base, false);
}

}  // namespace zu::atoms

using namespace zu::atoms;
using zu::atoms::current;

// The name and its length for the register-result entry point SysGetAtomNameLen (an
// assembly stub that moves the length into ECX).
extern "C" __attribute__((visibility("hidden"))) uint64_t zu_atom_name_with_length(
    uint32_t atom) {
  uint32_t len = 0;
  const char *text = zu::atoms::name(atom, &len);
  return (static_cast<uint64_t>(len) << 32) | reinterpret_cast<uint32_t>(text);
}

// --- start-up and shutdown -------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL AtomInit(void) {
  if (init_count++ == 0) page = zu::platform::page_size();
  return 0;
}

ZU_API int32_t ZU_STDCALL AtomExit(void) {
  if (init_count > 0 && --init_count == 0) KillAtomTable();
  return 0;
}

ZU_API int32_t ZU_STDCALL CreateAtomTable(uint32_t reserveSize, uint32_t commitSize) {
  ZU_ATOMTABLE *t = new_region(reserveSize, commitSize);
  if (!t) return -1;
  bool ok = open_side_tables(t, kCapacityStep);
  for (uint32_t i = 0; ok && i < kPredefinedCount; ++i) {
    const char *text = predefined_texts[i];
    const uint32_t n = predefined_length(kFirstPredefined + i);
    ok = intern(t, plain_name{text}, key_of_bytes(text, n), true) == kFirstPredefined + i;
  }
  if (!ok) {
    destroy(t);
    return -1;
  }
  t->dirty = 1;
  make_current(t);
  assert(check());
  return 0;
}

ZU_API void ZU_STDCALL KillAtomTable(void) {
  ZU_ATOMTABLE *t = current;
  current = nullptr;
  destroy(t);
}

// --- interning -------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL SysAddAtom(const char *name) { return intern_psz(name, true); }

ZU_API uint32_t ZU_STDCALL SysFindAtom(const char *name) { return intern_psz(name, false); }

// The caller's text is left as it is: it may be a constant, and a name that is found must
// not cost a write.
ZU_API uint32_t ZU_STDCALL SysAddAtomUpperA(const char *name) {
  return add_upper(name, UINT32_MAX);  // up to its zero byte
}

ZU_API uint32_t ZU_STDCALL SysAddAtomUpperBuff(const char *buffer, uint32_t length) {
  return add_upper(buffer, length);
}

// --- names -----------------------------------------------------------------------------------
ZU_API const char *ZU_STDCALL SysGetAtomName(uint32_t atom) { return name(atom); }

ZU_API int32_t ZU_STDCALL SysCompAtom(uint32_t a, uint32_t b) {
  if (a == b) return 0;
  const uint32_t top = max_atom();
  if (a > top) return -1;
  if (b > top) return 1;
  const int c = std::strcmp(name(a), name(b));  // compares as unsigned bytes
  return (c > 0) - (c < 0);
}

ZU_API uint32_t ZU_STDCALL ConcatAtom(uint32_t a, uint32_t b) {
  const uint32_t atoms[] = {a, b};
  return concat(atoms, 2);
}

ZU_API uint32_t ZU_STDCALL ConcatAtom3(uint32_t a, uint32_t b, uint32_t c) {
  const uint32_t atoms[] = {a, b, c};
  return concat(atoms, 3);
}

ZU_API uint32_t ZU_STDCALL ConcatAtom5(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                       uint32_t e) {
  const uint32_t atoms[] = {a, b, c, d, e};
  return concat(atoms, 5);
}

ZU_API uint32_t ZU_STDCALL GetMaxAtom(void) { return max_atom(); }
ZU_API uint32_t ZU_STDCALL MaxAtom(void) { return max_atom(); }

ZU_API uint32_t ZU_STDCALL AtomTableGetDirty(void) { return current ? current->dirty : 0; }

ZU_API int32_t ZU_STDCALL AtomTableSetDirty(uint32_t flag) {
  if (!current) return -1;
  current->dirty = flag ? 1 : 0;
  return 0;
}

// --- files -----------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL WriteAtomTable(uint32_t handle) {
  if (!current) return -1;
  if (!zu::platform::handle_write_full(handle, current, current->usedSize)) return -1;
  current->dirty = 0;
  return 0;
}

ZU_API int32_t ZU_STDCALL ReadAtomTable(uint32_t handle) {
  ZU_ATOMTABLE *t = read_image(handle);
  if (!t) return -1;
  make_current(t);
  return 0;
}

// --- properties ------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL SetAtomProperty(uint32_t atom, uint32_t key, uint32_t value) {
  if (!current || atom > current->maxAtom) return -1;
  ZU_ATOMPROP **list = &current->propTable[atom];
  for (ZU_ATOMPROP *p = *list; p; p = p->next) {
    if (p->key == key) {
      p->value = value;
      return 0;
    }
  }
  ZU_ATOMPROP *node = static_cast<ZU_ATOMPROP *>(MemGrpAlloc(current->group, sizeof(ZU_ATOMPROP)));
  if (!node) return -1;
  node->next = *list;
  node->key = key;
  node->value = value;
  *list = node;
  return 0;
}

ZU_API int32_t ZU_STDCALL GetAtomProperty(uint32_t atom, uint32_t key, uint32_t *value) {
  if (current && atom <= current->maxAtom) {
    for (const ZU_ATOMPROP *p = current->propTable[atom]; p; p = p->next) {
      if (p->key == key) {
        if (value) *value = p->value;
        return 0;
      }
    }
  }
  if (value) *value = 0;
  return -1;
}

ZU_API int32_t ZU_STDCALL RemoveAtomProperty(uint32_t atom, uint32_t key) {
  if (!current || atom > current->maxAtom) return -1;
  for (ZU_ATOMPROP **link = &current->propTable[atom]; *link; link = &(*link)->next) {
    ZU_ATOMPROP *p = *link;
    if (p->key == key) {
      *link = p->next;
      MemFree(p);
      return 0;
    }
  }
  return -1;
}

// --- STRING and SYMBOL -----------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL String2Symbol(uint32_t str) {
  return str ? add_upper(zu::values::string_text(str), zu::values::string_length(str)) : 0;
}

ZU_API uint32_t ZU_STDCALL String2Atom(uint32_t str) {
  return str ? add(zu::values::string_text(str), zu::values::string_length(str)) : 0;
}

ZU_API uint32_t ZU_STDCALL Symbol2String(uint32_t sym) {
  uint32_t len = 0;
  const char *text = name(sym, &len);
  // The name lies in the region or in static data: the allocation cannot move it.
  return text && len ? zu::gc::alloc_string_copy(text, len) : 0;
}

ZU_API uint32_t ZU_STDCALL AsSymbol(USUAL value) {
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
  switch (value.type) {
    case ZU_T_SYMBOL:
      return value.value;
    case ZU_T_STRING:
      return String2Symbol(value.value);
    case ZU_T_PSZ:
      return add_upper(reinterpret_cast<const char *>(value.value), UINT32_MAX);
    default:
      // Whatever the handler answers, the result is the null symbol.
      MyTypeError(kSymAsSymbol, value, 1, ZU_T_STRING, ZU_T_SYMBOL, ZU_TE_DEFAULT, nullptr);
      return 0;
  }
}
