// The array record and its pages: creation, the page lookup, element access with the
// protection and bound checks, growth and shrinking, shallow and deep clones, the shape
// walks of ADim and ADimPic, and protection by the caller's frame.
//
// Invariants (the page invariants of zuleno/arrays.h hold between any two calls here):
//  1. A page is linked into the chain in the same step that fills its descriptor, after
//     its allocation; nothing allocates between reading a record and writing it.
//  2. Every function that allocates holds the arrays and values it needs in rooted slots
//     and re-reads them after the allocation; raw pointers are used across allocations only
//     inside a DynAllocStart/DynAllocEnd bracket (clones), where nothing moves.
//  3. The page cursor names a further page of the array's own chain or is 0. Shrinking and
//     every collection clear it; a shallow clone starts with it clear.
//  4. A protecting frame is honoured only while the activation that set it runs: its frame
//     must lie on the frame chain of the nested caller and still hold the saved frame and
//     return address it held when ArrayProtect ran. Anything else counts as returned.
//  5. Clones, ADim and ADimPic terminate on arrays that contain themselves: the clone walk
//     keeps the arrays of its current path and links back to their clones; the first-element
//     walks count each array of the chain once.
//  6. A page index (the pages of one array in order, and for each granule of elements the
//     page that holds its first element) is used only while the collection count and the
//     chain epoch it was built under are unchanged and the index lies below the length it
//     covers. Every change of a page chain made here bumps the epoch; the collector changes
//     chains only in a collection. Indexes are built only for arrays in the active space
//     (whose addresses are not reused before a collection) and used in single-thread mode.
#include "arrays/arrays.h"

#include "arrays/arrays_internal.h"
#include "base/frame.h"
#include "core/threads.h"
#include "errors/errors.h"
#include "memory/dynmem.h"
#include "platform/platform.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/runtime.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zu::arrays {

static_assert(zu::gc::kMaxPage == ZU_ARRAY_MAX_PAGE, "one largest page capacity");
static_assert(zu::gc::kArrFirstElem * 4 == ZU_ARRAY_HEADER_BYTES, "the collector's record layout");
static_assert(zu::gc::kArrPage * 4 == offsetof(ZU_ARRAY, first), "first descriptor");
static_assert(zu::gc::kArrCursor * 4 == offsetof(ZU_ARRAY, pageCursor), "page cursor");
static_assert(zu::gc::kArrProtect * 4 == offsetof(ZU_ARRAY, protectFrame), "protecting frame");
static_assert(zu::gc::kPageElems * 4 == ZU_ARRAYPAGE_HEADER_BYTES, "the collector's page layout");

namespace {

using desc = ZU_ARRAYPAGEDESC;

inline desc *page_desc(uint32_t p) { return reinterpret_cast<desc *>(p); }
// The elements of a page follow its descriptor, in the record as in a page block.
inline USUAL *elems(desc *d) { return reinterpret_cast<USUAL *>(d + 1); }
inline desc *next(const desc *d) { return page_desc(d->link); }
inline uint32_t capacity_end(const desc *d) { return d->last ? d->link : d->end; }

// Bumped by every change of a page chain (a page added, pages dropped by a shrink).
uint32_t chain_epoch;

// The last page; the page cursor is used when it names it, and set when the walk finds a
// further page.
desc *last_page(uint32_t a) {
  ZU_ARRAY *r = record(a);
  if (r->pageCursor && page_desc(r->pageCursor)->last) return page_desc(r->pageCursor);
  desc *d = &r->first;
  while (!d->last) {
    r->pageCursor = d->link;
    d = next(d);
  }
  return d;
}

// Appends a page of `cap` slots holding `count` elements (NIL) after the last page, which
// must be full. *arr is a rooted slot: it is re-read after the allocation.
void append_page(uint32_t *arr, uint32_t cap, uint32_t count) {
  const uint32_t p = zu::gc::alloc_block(ZU_K_ARRAYPAGE, ZU_ARRAYPAGE_HEADER_BYTES + cap * 8);
  const uint32_t a = *arr;
  desc *l = last_page(a);
  desc *d = page_desc(p);
  d->base = l->end;
  d->end = l->end + count;
  d->last = 1;
  d->link = l->end + cap;
  l->last = 0;
  l->link = p;
  record(a)->pageCursor = p;
  ++chain_epoch;
}

uint32_t alloc_record(uint32_t cap) {
  const uint32_t a = zu::gc::alloc_block(ZU_K_ARRAY, ZU_ARRAY_HEADER_BYTES + cap * 8);
  ZU_ARRAY *r = record(a);
  r->elemSize = 8;
  r->elemType = ZU_T_USUAL;
  r->first.last = 1;
  r->first.link = cap;
  return a;
}

uint32_t create(uint32_t n) {
  uint32_t c = n ? n : ZU_ARRAY_GROW_PAGE;
  if (c > ZU_ARRAY_MAX_PAGE) c = ZU_ARRAY_MAX_PAGE;
  uint32_t a = alloc_record(c);
  record(a)->length = n;
  if (c >= n) {
    record(a)->first.end = n;
    return a;
  }
  record(a)->first.end = c;
  zu::gc::root_guard g(&a);
  for (uint32_t done = c; done < n;) {
    const uint32_t k = n - done < c ? n - done : c;
    append_page(&a, c, k);
    done += k;
  }
  return a;
}

}  // namespace

// The size-limit error of creation; the handler may substitute an ARRAY.
uint32_t size_limit_error(uint32_t sym, uint32_t limit) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT_ARRAY, sym, nullptr);
  r.dwMaxSize = limit;
  r.fCanSubstitute = 1;
  r.dwSubstType = ZU_T_ARRAY;
  const USUAL answer = ZuUsualOf(MyErrorExec());
  return answer.type == ZU_T_ARRAY ? answer.value : 0;
}

uint32_t new_single_page(uint32_t n) {
  const uint32_t a = alloc_record(n);
  record(a)->length = n;
  record(a)->first.end = n;
  return a;
}

namespace {

// Whether n more elements could ever be held: their slots and page headers within the
// reserve of one semispace. Larger requests are refused with an error instead of ending the
// process in the allocator.
bool can_hold(uint64_t n) {
  const uint64_t bytes = n * sizeof(USUAL) + (n / ZU_ARRAY_MAX_PAGE + 2) * 32;
  return bytes <= DynInfoFree();
}

// The allocation bracket of the clones: no collection starts inside it.
struct alloc_bracket {
  alloc_bracket() { DynAllocStart(); }
  ~alloc_bracket() { DynAllocEnd(); }
  alloc_bracket(const alloc_bracket &) = delete;
  alloc_bracket &operator=(const alloc_bracket &) = delete;
};

// Inside a bracket: copies the record and each page, links the copies in order.
uint32_t shallow_copy(uint32_t arr) {
  const uint32_t bytes = zu::gc::header(arr)->length;
  const uint32_t c = zu::gc::alloc_block(ZU_K_ARRAY, bytes);
  memcpy(reinterpret_cast<void *>(c), reinterpret_cast<const void *>(arr), bytes);
  ZU_ARRAY *r = record(c);
  r->pageCursor = 0;
  r->protectFrame = 0;  // a copy belongs to nobody's activation
  desc *d = &r->first;
  while (!d->last) {
    const uint32_t src = d->link;
    const uint32_t pb = zu::gc::header(src)->length;
    const uint32_t p = zu::gc::alloc_block(ZU_K_ARRAYPAGE, pb);
    memcpy(reinterpret_cast<void *>(p), reinterpret_cast<const void *>(src), pb);
    d->link = p;
    d = page_desc(p);
  }
  return c;
}

// --- protection ------------------------------------------------------------------------
// The activations that protected something: their frame and the two words at it (saved
// frame, return address) when they did. A frame whose words changed belongs to another
// activation now.
struct protector {
  uint32_t frame, saved, ret;
};
constexpr uint32_t kProtectors = 64;
protector protectors[kProtectors];
uint32_t protector_count;

// Loads a word of the stack. Chain words of frames without a frame pointer can be anything,
// so the loads are not instrumented, and are probed first when other threads' stacks may
// lie in between.
__attribute__((no_sanitize_address)) bool load_word(uint32_t addr, uint32_t *out) {
  if ((addr & 3) || addr < 65536) return false;
  if (zu::threads::multi() && !zu::platform::readable(reinterpret_cast<const void *>(addr), 8))
    return false;
  *out = *reinterpret_cast<const volatile uint32_t *>(addr);
  return true;
}

// True when `target` is on the frame chain that starts at `from` (from < target).
bool chain_reaches(uint32_t from, uint32_t target) {
  uint32_t f = from;
  for (uint32_t steps = 0; f < target && steps < (1u << 20); ++steps) {
    uint32_t nf;
    if (!load_word(f, &nf) || nf <= f) return false;
    f = nf;
  }
  return f == target;
}

bool same_activation(uint32_t frame) {
  uint32_t saved, ret;
  if (!load_word(frame, &saved) || !load_word(frame + 4, &ret)) return false;
  for (uint32_t i = 0; i < protector_count; ++i)
    if (protectors[i].frame == frame) return protectors[i].saved == saved && protectors[i].ret == ret;
  return false;
}

// The protector p still runs and pos is nested inside it.
bool protector_running(uint32_t p, uint32_t pos) {
  return pos < p && chain_reaches(pos, p) && same_activation(p);
}

void note_protector(uint32_t frame) {
  uint32_t saved, ret;
  if (!load_word(frame, &saved) || !load_word(frame + 4, &ret)) return;
  // Frames below the caller's have returned; the caller's own entry is renewed.
  uint32_t k = 0;
  for (uint32_t i = 0; i < protector_count; ++i)
    if (protectors[i].frame > frame) protectors[k++] = protectors[i];
  if (k == kProtectors) {
    memmove(protectors, protectors + 1, (kProtectors - 1) * sizeof(protector));
    --k;
  }
  protectors[k++] = protector{frame, saved, ret};
  protector_count = k;
}

// --- first-element chains --------------------------------------------------------------
constexpr uint32_t kEnd = 1;  // never a payload address; 0 is the null array

uint32_t chain_next(uint32_t a) {
  if (!a || !record(a)->length) return kEnd;
  const USUAL *e = slot(a, 0);
  return e && e->type == ZU_T_ARRAY ? e->value : kEnd;
}

// The number of distinct arrays on the first-element chain from a (the null array counts
// as the one that ends it). Brent's cycle finding: constant memory, linear time.
uint32_t chain_nodes(uint32_t a) {
  uint32_t power = 1, lam = 1, tortoise = a, hare = chain_next(a), index = 1;
  while (hare != kEnd && hare != tortoise) {
    if (power == lam) {
      tortoise = hare;
      power *= 2;
      lam = 0;
    }
    hare = chain_next(hare);
    ++lam;
    ++index;
  }
  if (hare == kEnd) return index;
  // A cycle of length lam: find where it starts.
  uint32_t mu = 0;
  tortoise = hare = a;
  for (uint32_t i = 0; i < lam; ++i) hare = chain_next(hare);
  while (tortoise != hare) {
    tortoise = chain_next(tortoise);
    hare = chain_next(hare);
    ++mu;
  }
  return mu + lam;
}

}  // namespace

// --- creation ------------------------------------------------------------------------------
uint32_t new_array(uint32_t n) {
  if (n > ZU_ARRAY_MAX_LENGTH || !can_hold(n))
    return size_limit_error(kSymArrayNew, ZU_ARRAY_MAX_LENGTH);
  return create(n);
}

uint32_t new_array_of(const USUAL *values, uint32_t n) {
  const uint32_t a = new_array(n);
  if (!a || record(a)->length != n) return a;
  for (uint32_t i = 0; i < n; ++i) *slot(a, i) = values[i];
  return a;
}

uint32_t clone_shallow(uint32_t arr) {
  if (!arr) return 0;
  alloc_bracket b;
  return shallow_copy(arr);
}

uint32_t clone(uint32_t arr) {
  if (!arr) return 0;
  alloc_bracket b;
  struct level {
    uint32_t src, copy, next;
  };
  std::vector<level> stack;
  std::unordered_map<uint32_t, uint32_t> on_path;  // source array -> its clone
  const uint32_t root = shallow_copy(arr);
  stack.push_back(level{arr, root, 0});
  on_path.emplace(arr, root);
  while (!stack.empty()) {
    level &top = stack.back();
    if (top.next >= record(top.copy)->length) {
      on_path.erase(top.src);
      stack.pop_back();
      continue;
    }
    USUAL *e = slot(top.copy, top.next++);
    if (e->type != ZU_T_ARRAY || !e->value) continue;
    const auto seen = on_path.find(e->value);
    if (seen != on_path.end()) {
      e->value = seen->second;
      continue;
    }
    const uint32_t src = e->value;
    const uint32_t c = shallow_copy(src);  // nothing moves inside the bracket: e stays valid
    e->value = c;
    stack.push_back(level{src, c, 0});
    on_path.emplace(src, c);
  }
  return root;
}

// --- elements ------------------------------------------------------------------------------
namespace {

// --- page index --------------------------------------------------------------------------
// A random walk over a long array (a sort) would otherwise walk half the chain per lookup.
// The index lists the pages that hold elements, in order; granules of 2^shift elements,
// no larger than any listed page but the last, each start in a page named by `granule`,
// so an element lies in that page or the next one.
struct page_index {
  uint32_t arr = 0;
  uint32_t collections = 0, epoch = 0;
  uint32_t covered = 0;  // the length it was built for
  uint32_t shift = 0;
  uint32_t npages = 0, ngranules = 0;
  desc **pages = nullptr;
  uint32_t *granule = nullptr;
};
constexpr uint32_t kIndexes = 4;
constexpr uint32_t kWalkBeforeIndex = 2;  // pages walked in one lookup before one is built
page_index indexes[kIndexes];
uint32_t index_victim;

inline bool index_valid(const page_index &x, uint32_t arr) {
  return x.arr == arr && x.epoch == chain_epoch && x.collections == CollectCount();
}

// Grows a table of static memory to n entries; false (the table as it was) when refused.
template <class T>
bool reserve(T *&table, uint32_t &have, uint32_t n) {
  if (n <= have) return true;
  void *p = realloc(table, static_cast<size_t>(n) * sizeof(T));
  if (!p) return false;
  table = static_cast<T *>(p);
  have = n;
  return true;
}

struct index_tables {
  uint32_t pages_cap = 0, granules_cap = 0;
};
index_tables tables_of[kIndexes];

void build_index(uint32_t arr) {
  ZU_ARRAY *r = record(arr);
  const uint32_t len = r->length;
  if (!len) return;
  page_index &x = indexes[index_victim];
  index_tables &t = tables_of[index_victim];
  index_victim = (index_victim + 1) % kIndexes;
  x.arr = 0;
  uint32_t n = 0, min_cap = ZU_ARRAY_MAX_PAGE;
  for (desc *d = &r->first;; d = next(d)) {  // counted first: the table is sized once
    n += d->end > d->base;
    if (d->last) break;
  }
  if (!reserve(x.pages, t.pages_cap, n)) return;
  n = 0;
  for (desc *d = &r->first;; d = next(d)) {
    if (d->end > d->base) x.pages[n++] = d;
    if (d->last) break;
  }
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint32_t cap = x.pages[i]->end - x.pages[i]->base;
    if (cap < min_cap) min_cap = cap;
  }
  uint32_t shift = 0;
  while ((2u << shift) <= min_cap) ++shift;
  const uint32_t granules = ((len - 1) >> shift) + 1;
  if (!reserve(x.granule, t.granules_cap, granules)) return;
  for (uint32_t g = 0, i = 0; g < granules; ++g) {
    while ((g << shift) >= x.pages[i]->end) ++i;
    x.granule[g] = i;
  }
  x.npages = n;
  x.ngranules = granules;
  x.shift = shift;
  x.covered = len;
  x.collections = CollectCount();
  x.epoch = chain_epoch;
  x.arr = arr;
}

// The lookup of an element past the first page and the cursor's page: by an index when
// one is valid, else by walking on from d (a page at or before the element's).
USUAL *slot_far(uint32_t arr, desc *d, uint32_t k) {
  ZU_ARRAY *r = record(arr);
  const bool single = !zu::threads::multi();
  if (single) {
    for (page_index &x : indexes) {
      if (!index_valid(x, arr) || k >= x.covered) continue;
      const uint32_t i = x.granule[k >> x.shift];
      desc *p = x.pages[i];
      if (k >= p->end) p = x.pages[i + 1];
      if (p != &r->first) r->pageCursor = reinterpret_cast<uint32_t>(p);
      return elems(p) + (k - p->base);
    }
  }
  uint32_t walked = 0;
  while (!d->last) {
    const uint32_t p = d->link;
    d = page_desc(p);
    ++walked;
    if (k < d->end) {
      r->pageCursor = p;
      if (walked > kWalkBeforeIndex && single && zu::gc::in_active(arr)) build_index(arr);
      return elems(d) + (k - d->base);
    }
  }
  return nullptr;
}

}  // namespace

void forget_page_indexes() {
  for (page_index &x : indexes) x.arr = 0;
  ++chain_epoch;
}

USUAL *slot_beyond(uint32_t arr, uint32_t k) {
  ZU_ARRAY *r = record(arr);
  if (k < r->first.end) return r->elems + k;
  desc *d = &r->first;
  if (r->pageCursor) {
    desc *c = page_desc(r->pageCursor);
    if (c->base <= k && k < c->end) return elems(c) + (k - c->base);
    // Pages are chained in index order: an index past the cursor's page is found by
    // walking on from it, so a walk from the first element to the last visits each page
    // once instead of restarting at the first page every time.
    if (k >= c->end) {
      if (!c->last) {
        desc *n = next(c);
        if (k < n->end) {
          r->pageCursor = c->link;
          return elems(n) + (k - n->base);
        }
      }
      d = c;
    }
  }
  return slot_far(arr, d, k);
}

USUAL *access(uint32_t arr, uint32_t index, uint32_t sym, uint32_t pos, void *frame) {
  if (!arr) {
    MyNullArrayError(sym, 1, 0, frame);
    return nullptr;
  }
  if (refused(arr, pos)) {
    MyRoErrorArray(sym, frame);
    return nullptr;
  }
  const uint32_t k = index - 1;
  ZU_ARRAY *r = record(arr);
  if (k < r->first.end) return r->elems + k;
  if (k >= r->length) {
    USUAL u{arr, ZU_T_ARRAY};
    MyBoundError(sym, &u, index, frame);
    return nullptr;
  }
  return slot(arr, k);
}

USUAL get(uint32_t arr, uint32_t index, uint32_t sym) {
  const USUAL *e = access(arr, index, sym, caller_position(), nullptr);
  return e ? *e : USUAL{0, ZU_T_NIL};
}

USUAL put(uint32_t arr, uint32_t index, USUAL value, uint32_t sym) {
  USUAL *e = access(arr, index, sym, caller_position(), nullptr);
  if (!e) return USUAL{0, ZU_T_NIL};
  *e = value;
  return value;
}

USUAL append_at(uint32_t arr, USUAL value, uint32_t pos, void *frame) {
  if (!arr) {
    MyNullArrayError(kSymAAdd, 1, 0, frame);
    return USUAL{0, ZU_T_NIL};
  }
  if (refused(arr, pos)) {
    MyRoErrorArray(kSymAAdd, frame);
    return USUAL{0, ZU_T_NIL};
  }
  ZU_ARRAY *r = record(arr);
  const uint32_t len = r->length;
  if (len >= ZU_ARRAY_MAX_LENGTH) {
    USUAL u{arr, ZU_T_ARRAY};
    MyBoundError(kSymAAdd, &u, len + 1, frame);
    return USUAL{0, ZU_T_NIL};
  }
  desc *d = r->first.end == len ? &r->first : last_page(arr);
  if (d->end < capacity_end(d)) {
    elems(d)[d->end - d->base] = value;
    ++d->end;
    r->length = len + 1;
    return value;
  }
  // The last page is full: a page of 39 holding the new element.
  uint32_t a = arr;
  USUAL v[1] = {value};
  zu::gc::root_guard ga(&a);
  zu::gc::root_guard gv(v);
  append_page(&a, ZU_ARRAY_GROW_PAGE, 1);
  r = record(a);
  elems(page_desc(r->pageCursor))[0] = v[0];
  r->length = len + 1;
  return v[0];
}

USUAL append(uint32_t arr, USUAL value) { return append_at(arr, value, caller_position(), nullptr); }

uint32_t resize_at(uint32_t arr, uint32_t n, uint32_t pos, void *frame) {
  if (!arr) {
    MyNullArrayError(kSymASize, 1, 0, frame);
    return arr;
  }
  if (refused(arr, pos)) {
    MyRoErrorArray(kSymASize, frame);
    return arr;
  }
  if (n > ZU_ARRAY_MAX_LENGTH || (n > record(arr)->length && !can_hold(n - record(arr)->length))) {
    USUAL u{arr, ZU_T_ARRAY};
    MyBoundError(kSymASize, &u, n, frame);
    return arr;
  }
  ZU_ARRAY *r = record(arr);
  r->pageCursor = 0;
  ++chain_epoch;
  const uint32_t len = r->length;
  if (n <= len) {
    desc *d = &r->first;
    while (d->end < n) d = next(d);
    if (!d->last) {  // a full page: its capacity end is its end; the pages after it go
      d->link = d->end;
      d->last = 1;
    }
    d->end = n;
    r->length = n;
    return arr;
  }
  desc *d = &r->first;
  while (!d->last) d = next(d);
  const uint32_t cap_end = capacity_end(d);
  const uint32_t upto = n < cap_end ? n : cap_end;
  // Slots past the old end may hold what a shrink left there: cleared up to the capacity.
  memset(elems(d) + (len - d->base), 0, (cap_end - len) * sizeof(USUAL));
  d->end = upto;
  r->length = n;  // set before the pages are allocated
  if (upto == n) return arr;
  uint32_t remaining = n - cap_end;
  const uint32_t cap = remaining <= ZU_ARRAY_MAX_PAGE ? ZU_ARRAY_GROW_PAGE : ZU_ARRAY_MAX_PAGE;
  uint32_t a = arr;
  zu::gc::root_guard g(&a);
  while (remaining) {
    const uint32_t k = remaining < cap ? remaining : cap;
    append_page(&a, cap, k);
    remaining -= k;
  }
  return a;
}

uint32_t resize(uint32_t arr, uint32_t n) { return resize_at(arr, n, caller_position(), nullptr); }

uint32_t page_count(uint32_t arr) {
  if (!arr) return 0;
  uint32_t n = 1;
  for (const desc *d = &record(arr)->first; !d->last; d = next(d)) ++n;
  return n;
}

uint32_t store_to(uint32_t arr, USUAL *buffer, uint32_t bytes) {
  uint32_t n = bytes / sizeof(USUAL);
  if (n > record(arr)->length) n = record(arr)->length;
  uint32_t done = 0;
  for (desc *d = &record(arr)->first; done < n; d = next(d)) {
    uint32_t k = d->end - d->base;
    if (k > n - done) k = n - done;
    memcpy(buffer + done, elems(d), k * sizeof(USUAL));
    done += k;
    if (d->last) break;
  }
  return done;
}

// --- shape -----------------------------------------------------------------------------------
uint32_t dimensions(uint32_t arr) { return chain_nodes(arr); }

uint32_t dimension_text(uint32_t arr, char *out, uint32_t size) {
  if (size < 3) {
    if (size) out[0] = 0;
    return 0;
  }
  uint32_t n = 0;
  out[n++] = '[';
  const uint32_t levels = chain_nodes(arr);
  uint32_t a = arr;
  for (uint32_t level = 0; level < levels; ++level) {
    if (level) a = chain_next(a);
    const uint32_t len = a ? record(a)->length : 0;
    char digits[12];
    uint32_t nd = 0;
    if (a && !len) digits[nd++] = '0';
    for (uint32_t v = len; v; v /= 10) digits[nd++] = static_cast<char>('0' + v % 10);
    const uint32_t sep = level ? 2 : 0;
    // The level, the closing bracket and the zero byte must fit; otherwise the text ends.
    if (n + sep + nd + 2 > size) break;
    if (sep) {
      out[n++] = ']';
      out[n++] = '[';
    }
    while (nd) out[n++] = digits[--nd];
    if (!a || !len) break;
  }
  out[n++] = ']';
  out[n] = 0;
  return n;
}

// --- protection --------------------------------------------------------------------------
uint32_t caller_position() { return reinterpret_cast<uint32_t>(zu::base::current_frame()); }

bool refused(uint32_t arr, uint32_t pos) {
  ZU_ARRAY *r = record(arr);
  const uint32_t p = r->protectFrame;
  if (!p || !pos || pos >= p) return false;
  if (protector_running(p, pos)) return true;
  r->protectFrame = 0;  // its activation has returned
  return false;
}

bool protect(uint32_t arr, uint32_t pos, bool on) {
  if (!arr) return false;
  ZU_ARRAY *r = record(arr);
  const uint32_t p = r->protectFrame;
  if (p && pos && pos < p && protector_running(p, pos)) return false;
  if (on && pos) {
    r->protectFrame = pos;
    note_protector(pos);
  } else {
    r->protectFrame = 0;
  }
  return true;
}

}  // namespace zu::arrays
