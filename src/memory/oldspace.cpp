// Old space: copies of FLOAT, STRING, ARRAY and OBJECT values in static memory that keep
// their address until the program frees them. Each copy has the payload layout and the
// 8-byte block header of a dynamic value, with kind bit 0x80 set (STRING 0x80, OBJECT 0x82,
// ARRAY 0x84, FLOAT 0x88, array page 0x8A). The static block's data is the block header,
// so a payload lies 8 bytes after the address static memory handed out.
//
// Order of calls: DynToOldSpace* (copy) ... collections ... OldSpaceFree* (free), then at
// the final stop of dynamic memory reset() frees whatever is left.
//
// Why a registry: constants of compiled code also carry kind bit 0x80, so the kind alone
// cannot tell an old-space block from a constant, and the header of a freed block must
// never be read again. Every old-space block (pages included) is recorded with its kind;
// the inquiries, the frees and the collector go by the record alone.
//
// Invariants:
//  1. A payload is in the registry exactly while its static block is live; the block's
//     header kind equals the recorded kind, and the header's space stamp is 0.
//  2. A freed payload is never read: its record goes first, then the header kind is
//     cleared (a stale reference no longer looks like an old-space block), then the block
//     is given back. A second free finds no record and is refused with the pointer error.
//  3. Every collection reaches every live old-space ARRAY and OBJECT (the root walk calls
//     for_each_container), so the dynamic values they hold stay alive and their references
//     are updated when those values move; an old-space block itself never moves.
//  4. The registry changes only under the allocation lock (cs_guard), so a collection on
//     another thread never sees it half changed; walking it allocates nothing.
//  5. A copy that cannot be completed gives back every block made for it: no half copy is
//     ever left in the registry.
//
// Test switch: ZU_OLDSPACE_REFUSE=N lets the next N static blocks of old space be made
// and refuses every block after them (as if static memory were exhausted), read when the
// registry is created after each start.
#include "memory/oldspace.h"

#include "memory/dynmem.h"
#include "memory/gc_internal.h"
#include "memory/staticmem.h"
#include "platform/file_services.h"
#include "symbols/predefined.h"
#include "symbols/atom_numbers.h"

#include <zuleno/errors.h>
#include <zuleno/oldspace.h>
#include <zuleno/staticmem.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unordered_map>
#include <vector>

namespace zu::oldspace {
namespace {

constexpr uint8_t kOldString = 0x80, kOldObject = 0x82, kOldArray = 0x84, kOldFloat = 0x88,
                  kOldPage = 0x8A;

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
static_assert(zu::atoms::predefined_is(kSymFree, "OLDSPACEFREE"));
static_assert(zu::atoms::predefined_is(kSymFreeFloat, "OLDSPACEFREEFLOAT"));
static_assert(zu::atoms::predefined_is(kSymFreeString, "OLDSPACEFREESTRING"));
static_assert(zu::atoms::predefined_is(kSymFreeArray, "OLDSPACEFREEARRAY"));
static_assert(zu::atoms::predefined_is(kSymFreeObject, "OLDSPACEFREEOBJECT"));

using registry_map = std::unordered_map<uint32_t, uint8_t>;  // payload -> kind
registry_map *registry;
// Blocks that may still be made under the test switch; -1 without it.
int64_t grants_left = -1;

registry_map *the_registry() {
  if (!registry) {
    registry = new (std::nothrow) registry_map;
    std::string s;
    grants_left = zu::platform::env_get("ZU_OLDSPACE_REFUSE", &s) && !s.empty() ? strtoll(s.c_str(), nullptr, 10) : -1;
  }
  return registry;
}

inline ZU_BLOCKHDR *header(uint32_t p) { return zu::gc::header(p); }

uint8_t kind_of_type(uint32_t type) {
  switch (type) {
    case ZU_T_FLOAT: return kOldFloat;
    case ZU_T_STRING: return kOldString;
    case ZU_T_ARRAY: return kOldArray;
    case ZU_T_OBJECT: return kOldObject;
    default: return 0;
  }
}

uint8_t lookup(uint32_t p) {
  if (!p || !registry) return 0;
  auto it = registry->find(p);
  return it == registry->end() ? 0 : it->second;
}

// A new old-space block of `payload` bytes (header included in the static block) with its
// header written; 0 when static memory or the registry refuses.
uint32_t new_block(uint8_t kind, uint32_t length, uint32_t payload) {
  registry_map *r = the_registry();
  if (!r || payload > 0x7FFFFF00u) return 0;
  if (grants_left == 0) return 0;
  void *data = MemAlloc(payload + 8);
  if (!data) return 0;
  uint32_t p = reinterpret_cast<uint32_t>(data) + 8;
  try {
    r->emplace(p, kind);
  } catch (const std::bad_alloc &) {
    MemFree(data);
    return 0;
  }
  if (grants_left > 0) --grants_left;
  ZU_BLOCKHDR *h = header(p);
  h->length = length;
  h->kind = kind;
  h->flags = 0;
  h->space = 0;
  return p;
}

// Gives one block back whose record is gone already (invariant 2).
void release_block(uint32_t p) {
  ZU_BLOCKHDR *h = header(p);
  h->kind = 0;
  h->flags = 0;
  MemFree(reinterpret_cast<void *>(p - 8));
}

void drop_block(uint32_t p) {
  registry->erase(p);
  release_block(p);
}

// --- copying -----------------------------------------------------------------------------

// One copy operation: the blocks it made (for the roll-back of invariant 5) and the copy
// made for each source block, so that shared and cyclic references inside an object are
// copied once.
struct copy_job {
  std::vector<uint32_t> made;
  std::unordered_map<uint32_t, uint32_t> copies;
  std::vector<uint32_t> objects;  // copied objects whose instance areas are still to do
  bool failed = false;

  ~copy_job() {
    if (!failed) return;
    for (uint32_t p : made)
      if (lookup(p)) drop_block(p);
  }

  uint32_t keep(uint32_t p) {
    if (!p) {
      failed = true;
      return 0;
    }
    try {
      made.push_back(p);
    } catch (const std::bad_alloc &) {
      drop_block(p);
      failed = true;
      return 0;
    }
    return p;
  }
};

uint32_t copy_float(copy_job &job, uint32_t f) {
  uint32_t p = job.keep(new_block(kOldFloat, 0, 8));
  if (!p) return 0;
  memcpy(reinterpret_cast<void *>(p - 8), reinterpret_cast<const void *>(f - 8), 16);
  ZU_BLOCKHDR *h = header(p);
  h->kind = kOldFloat;
  h->flags = 0;
  h->space = 0;
  return p;
}

uint32_t copy_string(copy_job &job, uint32_t s) {
  uint32_t n = header(s)->length;
  if (n > 0x7FFFFF00u) return job.keep(0);
  uint32_t p = job.keep(new_block(kOldString, n, n + 1));
  if (!p) return 0;
  memcpy(reinterpret_cast<void *>(p), reinterpret_cast<const void *>(s), n);
  return p;
}

uint32_t copy_array(copy_job &job, uint32_t a) {
  uint32_t len = header(a)->length;
  if (len < zu::gc::kArrFirstElem * 4) return job.keep(0);
  uint32_t p = job.keep(new_block(kOldArray, len, len));
  if (!p) return 0;
  memcpy(reinterpret_cast<void *>(p), reinterpret_cast<const void *>(a), len);
  uint32_t *w = reinterpret_cast<uint32_t *>(p);
  w[zu::gc::kArrCursor] = 0;
  // Further pages, copied in the order of the chain; each copy's link is set as it is made.
  uint32_t *desc = w + zu::gc::kArrPage;
  while (!desc[zu::gc::kPageLast] && desc[zu::gc::kPageLink]) {
    uint32_t src = desc[zu::gc::kPageLink];
    uint32_t plen = header(src)->length;
    if (plen < zu::gc::kPageElems * 4) {
      job.failed = true;
      return 0;
    }
    uint32_t np = job.keep(new_block(kOldPage, plen, plen));
    if (!np) return 0;
    memcpy(reinterpret_cast<void *>(np), reinterpret_cast<const void *>(src), plen);
    desc[zu::gc::kPageLink] = np;
    desc = reinterpret_cast<uint32_t *>(np);
  }
  return p;
}

uint32_t copy_object_block(copy_job &job, uint32_t o) {
  uint32_t len = header(o)->length;
  if (len < 8) return job.keep(0);
  uint32_t p = job.keep(new_block(kOldObject, len, len));
  if (!p) return 0;
  memcpy(reinterpret_cast<void *>(p), reinterpret_cast<const void *>(o), len);
  // Not registered for an axit; the mark a new old-space object takes.
  header(p)->flags = zu::gc::old_space_mark() ? ZU_BF_OLD_MARK : 0;
  try {
    job.objects.push_back(p);
  } catch (const std::bad_alloc &) {
    job.failed = true;
    return 0;
  }
  return p;
}

// The old-space copy of a source block of the given kind (low 7 bits), made once per job.
uint32_t copy_of(copy_job &job, uint32_t src, uint8_t kind) {
  if (!src || job.failed) return 0;
  auto it = job.copies.find(src);
  if (it != job.copies.end()) return it->second;
  uint32_t p = 0;
  switch (kind) {
    case ZU_K_FLOAT: p = copy_float(job, src); break;
    case ZU_K_STRING: p = copy_string(job, src); break;
    case ZU_K_ARRAY: p = copy_array(job, src); break;
    case ZU_K_OBJECT: p = copy_object_block(job, src); break;
    default: return 0;
  }
  if (!p) return 0;
  try {
    job.copies.emplace(src, p);
  } catch (const std::bad_alloc &) {
    job.failed = true;
    return 0;
  }
  return p;
}

// The instance areas of an object under the class layout installed now.
template <typename Usual, typename Pointer>
void for_each_slot(uint32_t obj, Usual on_usual, Pointer on_pointer) {
  zu::gc::for_each_instance_slot(obj, zu::gc::current_instance_layout(), on_usual, on_pointer);
}

// Replaces every value held in the copied objects' instance areas by its own copy.
void finish_objects(copy_job &job) {
  while (!job.objects.empty() && !job.failed) {
    uint32_t obj = job.objects.back();
    job.objects.pop_back();
    for_each_slot(
        obj,
        [&](USUAL *u) {
          uint8_t k = kind_of_type(u->type);
          if (!k || !u->value || job.failed) return;
          uint32_t c = copy_of(job, u->value, k & 0x7F);
          if (c) u->value = c;
        },
        [&](uint32_t *slot) {
          uint32_t v = *slot;
          if (!v || job.failed) return;
          uint8_t k = header(v)->kind & 0x7F;
          if (k != ZU_K_FLOAT && k != ZU_K_STRING && k != ZU_K_ARRAY && k != ZU_K_OBJECT) return;
          uint32_t c = copy_of(job, v, k);
          if (c) *slot = c;
        });
  }
}

uint32_t copy_value(uint32_t src, uint8_t kind) {
  if (!src || !zu::gc::started()) return 0;
  zu::gc::cs_guard cs;
  copy_job job;
  uint32_t p = copy_of(job, src, kind);
  if (kind == ZU_K_OBJECT) finish_objects(job);
  if (!p) job.failed = true;
  assert(job.failed || check());
  return job.failed ? 0 : p;
}

// --- freeing -------------------------------------------------------------------------------

// Frees one value and, for an object, the old-space values its areas hold (for an array,
// its pages). A record goes as soon as its block is queued, before anything that block
// leads to is looked at, so cycles and values held twice are freed once.
void free_value(uint32_t p, uint8_t kind) {
  std::vector<std::pair<uint32_t, uint8_t>> todo;
  registry->erase(p);
  todo.emplace_back(p, kind);
  while (!todo.empty()) {
    auto [v, k] = todo.back();
    todo.pop_back();
    if (k == kOldArray) {
      uint32_t *desc = reinterpret_cast<uint32_t *>(v) + zu::gc::kArrPage;
      std::vector<uint32_t> pages;
      while (!desc[zu::gc::kPageLast] && desc[zu::gc::kPageLink]) {
        uint32_t page = desc[zu::gc::kPageLink];
        // A page linked in by a later growth lies in dynamic memory: it is not ours.
        if (lookup(page) != kOldPage) break;
        registry->erase(page);
        pages.push_back(page);
        desc = reinterpret_cast<uint32_t *>(page);
      }
      for (uint32_t page : pages) release_block(page);
    } else if (k == kOldObject) {
      if (header(v)->flags & ZU_BF_AXIT_REGISTERED) UnRegisterAxit(v);
      for_each_slot(
          v,
          [&](USUAL *u) {
            uint8_t want = kind_of_type(u->type);
            if (want && u->value && lookup(u->value) == want) {
              registry->erase(u->value);
              todo.emplace_back(u->value, want);
            }
          },
          [&](uint32_t *slot) {
            uint8_t got = lookup(*slot);
            if (got && got != kOldPage) {
              registry->erase(*slot);
              todo.emplace_back(*slot, got);
            }
          });
    }
    release_block(v);
  }
}

const char *free_name(uint32_t sym) {
  switch (sym) {
    case kSymFreeFloat: return "OLDSPACEFREEFLOAT";
    case kSymFreeString: return "OLDSPACEFREESTRING";
    case kSymFreeArray: return "OLDSPACEFREEARRAY";
    case kSymFreeObject: return "OLDSPACEFREEOBJECT";
    default: return "OLDSPACEFREE";
  }
}

// The checked free of the exported entries: kind 0 accepts any old-space value.
void checked_free(uint32_t p, uint8_t kind, uint32_t sym) {
  if (!p) return;
  uint8_t got;
  {
    zu::gc::cs_guard cs;
    got = lookup(p);
    if (got && got != kOldPage && (kind == 0 || got == kind)) {
      free_value(p, got);
      assert(check());
      return;
    }
  }
  static char text[16];
  snprintf(text, sizeof text, "%08X", p);
  zu::gc::error_report r{ZU_EG_BADPTR, sym, free_name(sym), nullptr, text, 1, false, 0};
  zu::gc::raise(r);
}

}  // namespace

// --- internal interface ----------------------------------------------------------------------

void for_each_container(void (*fn)(USUAL *value, void *ctx), void *ctx) {
  if (!registry) return;
  for (const auto &[p, kind] : *registry) {
    if (kind != kOldArray && kind != kOldObject) continue;
    USUAL u{p, kind == kOldArray ? static_cast<uint32_t>(ZU_T_ARRAY) : static_cast<uint32_t>(ZU_T_OBJECT)};
    fn(&u, ctx);
  }
}

bool is_live(uint32_t payload, uint8_t kind) {
  zu::gc::cs_guard cs;  // another thread may be changing the registry
  return kind && lookup(payload) == kind;
}

uint32_t block_count() { return registry ? static_cast<uint32_t>(registry->size()) : 0; }

void reset() {
  if (!registry) return;
  for (const auto &[p, kind] : *registry) {
    header(p)->kind = 0;
    MemFree(reinterpret_cast<void *>(p - 8));
  }
  delete registry;
  registry = nullptr;
  grants_left = -1;
}

bool check() {
  if (!registry) return true;
  for (const auto &[p, kind] : *registry) {
    if (zu::mem::check_block(reinterpret_cast<void *>(p - 8)) != zu::mem::block_ok) return false;
    const ZU_BLOCKHDR *h = header(p);
    if (h->kind != kind || h->space != 0) return false;
    if (zu::gc::in_active_reservation(p)) return false;
  }
  return true;
}

}  // namespace zu::oldspace

using namespace zu::oldspace;

// --- exported entries ----------------------------------------------------------------------

ZU_API ZU_RESULT ZU_STDCALL DynToOldSpace(USUAL u) {
  uint8_t k = kind_of_type(u.type);
  if (!k) return ZuResult(0, ZU_T_NIL);
  return ZuResult(copy_value(u.value, k & 0x7F), u.type);
}
ZU_API uint32_t ZU_STDCALL DynToOldSpaceFloat(uint32_t f) { return copy_value(f, ZU_K_FLOAT); }
ZU_API uint32_t ZU_STDCALL DynToOldSpaceString(uint32_t s) { return copy_value(s, ZU_K_STRING); }
ZU_API uint32_t ZU_STDCALL DynToOldSpaceArray(uint32_t a) { return copy_value(a, ZU_K_ARRAY); }
ZU_API uint32_t ZU_STDCALL DynToOldSpaceObject(uint32_t o) { return copy_value(o, ZU_K_OBJECT); }

ZU_API ZU_LOGIC ZU_STDCALL IsOldSpace(USUAL u) {
  if (u.type == ZU_T_PTR) return u.value && !zu::gc::in_active_reservation(u.value) ? 1 : 0;
  uint8_t k = kind_of_type(u.type);
  return k && is_live(u.value, k) ? 1 : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceFloat(uint32_t f) { return is_live(f, kOldFloat) ? 1 : 0; }
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceString(uint32_t s) { return is_live(s, kOldString) ? 1 : 0; }
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceArray(uint32_t a) { return is_live(a, kOldArray) ? 1 : 0; }
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceObject(uint32_t o) { return is_live(o, kOldObject) ? 1 : 0; }

ZU_API void ZU_STDCALL OldSpaceFree(USUAL u) {
  // Any old-space kind; a value word that is no old-space block is refused whatever its
  // type word says.
  checked_free(u.value, 0, kSymFree);
}
ZU_API void ZU_STDCALL OldSpaceFreeFloat(uint32_t f) { checked_free(f, kOldFloat, kSymFreeFloat); }
ZU_API void ZU_STDCALL OldSpaceFreeString(uint32_t s) { checked_free(s, kOldString, kSymFreeString); }
ZU_API void ZU_STDCALL OldSpaceFreeArray(uint32_t a) { checked_free(a, kOldArray, kSymFreeArray); }
ZU_API void ZU_STDCALL OldSpaceFreeObject(uint32_t o) { checked_free(o, kOldObject, kSymFreeObject); }
