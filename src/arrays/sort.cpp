// ASort: sorts a range of an array in place, by CompPoly or by a block.
//
// The algorithm is a quicksort over an explicit stack of pending segments; its sequence of
// ordered() calls is observable through a block, so it is kept as follows. A segment is
// taken from the top of the stack:
//   - one element (or none): nothing;
//   - two: exchanged when not ordered(lo, hi);
//   - three: the pairs (lo, lo+1), (lo+1, hi), (lo, lo+1), each exchanged when not ordered;
//   - more than seven while fewer than kWaitLimit segments wait: left alone when every
//     neighbouring pair is ordered (checked up to the first pair that is not); otherwise
//     partitioned around its last element: i rises from lo while ordered(i, hi), j falls
//     from hi while ordered(hi, j); while i < j the two are exchanged and both scans go on
//     past them; then element i and the pivot are exchanged (unless i is hi) and the
//     segments [lo, i) and [i, hi] are pushed, in that order;
//   - any other (four to seven elements, or any size while kWaitLimit segments wait):
//     for each i < hi and each j from i to hi, exchanged when not ordered(i, j).
//
// Invariants:
//  1. The i scan never passes hi and the j scan never passes lo, whatever ordered()
//     answers: no element outside the segment is read or written.
//  2. At most kStack segments are ever pending: a partition pushes two only when at most
//     kWaitLimit - 1 wait, so the stack holds kWaitLimit + 1 = kStack at most.
//  3. The sort ends whatever a block answers. A partition pushes the segment below its pivot,
//     which is smaller than the one taken, and then the segment from the pivot on, which
//     may be as large but is taken with one more segment waiting; segments taken while
//     kWaitLimit wait push nothing. So every step along a chain of pushes either takes a
//     smaller segment or waits one level deeper, and the latter at most kWaitLimit times.
//  4. The state of a sort (array, range, block, stop flag, stack) belongs to the call, so a
//     block may sort other arrays, or this one, while it runs.
//  5. Without a block nothing runs but CompPoly, which neither allocates nor runs language
//     code: the range is copied out and back with the collector held off (DynLock), and
//     the copy is merge-sorted (no call is observable, and duplicates stay cheap). With a
//     block the collector is not held off, since a block that allocates would then grow
//     the heap without bound: the array and the block stay rooted, and every element is
//     looked up afresh after each block call that called out of the p-code machine (a
//     block may allocate, collect, change or resize the array); after quiet calls only the
//     element addresses taken before stay in use. Positions the array no longer has are
//     neither read nor written.
#include "arrays/arrays.h"
#include "base/frame.h"
#include "errors/interrupt.h"

#include "arith/arith.h"
#include "core/threads.h"
#include "exec/callconv.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "symbols/atom_numbers.h"

#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace zu::arrays {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

constexpr USUAL kNil{0, ZU_T_NIL};
constexpr uint32_t kStack = 30;
constexpr uint32_t kWaitLimit = 29;
static_assert(kWaitLimit + 1 == kStack, "a partition pushes two segments onto at most 28");

inline ZU_RESULT array_result(uint32_t a) { return ZuResult(a, ZU_T_ARRAY); }

inline const USUAL *counted_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint32_t *>(frame) + 3);
}
inline uint32_t counted_n(void *frame) { return static_cast<uint32_t *>(frame)[2] & 0xFFFFu; }

inline bool is_block(USUAL u) {
  if (u.type == ZU_T_CODEBLOCK) return u.value != 0;
  return u.type == ZU_T_OBJECT && u.value && IsCodeBlock(u);
}

struct dyn_lock {
  dyn_lock() { DynLock(); }
  ~dyn_lock() { DynUnLock(); }
  dyn_lock(const dyn_lock &) = delete;
  dyn_lock &operator=(const dyn_lock &) = delete;
};

// --- the algorithm -------------------------------------------------------------------------
// Order is a policy with bool ordered(i, j) and void exchange(i, j) on positions 0 ..
// count - 1 of the range, and void safe_point() taken before each segment.
template <class Order>
void sort_range(Order &o, uint32_t count) {
  struct segment {
    uint32_t lo, end;  // positions [lo, end)
  };
  segment stack[kStack];
  uint32_t top = 0;
  stack[top++] = segment{0, count};
  auto pair = [&o](uint32_t a, uint32_t b) {
    if (!o.ordered(a, b)) o.exchange(a, b);
  };
  while (top) {
    o.safe_point();
    const segment sg = stack[--top];
    if (sg.end - sg.lo <= 1) continue;
    const uint32_t lo = sg.lo, hi = sg.end - 1, n = sg.end - sg.lo;
    if (n == 2) {
      pair(lo, hi);
      continue;
    }
    if (n == 3) {
      pair(lo, lo + 1);
      pair(lo + 1, hi);
      pair(lo, lo + 1);
      continue;
    }
    if (n > 7 && top < kWaitLimit) {
      uint32_t k = lo;
      while (k < hi && o.ordered(k, k + 1)) ++k;
      if (k == hi) continue;  // already in order
      uint32_t i = lo, j = hi;
      for (;;) {
        while (i < hi && o.ordered(i, hi)) ++i;
        while (j > lo && o.ordered(hi, j)) --j;
        if (i >= j) break;
        o.exchange(i, j);
        ++i;
        --j;
      }
      if (i != hi) o.exchange(i, hi);
      assert(top + 2 <= kStack);
      stack[top++] = segment{lo, i};
      stack[top++] = segment{i, sg.end};
      continue;
    }
    for (uint32_t i = lo; i < hi; ++i)
      for (uint32_t j = i; j <= hi; ++j) pair(i, j);
  }
}

inline bool integral(uint32_t t) { return t == ZU_T_LONGINT || t == ZU_T_DATE; }

// Without a block: whether a may stand before b by CompPoly (whose answer for two LONGINTs
// or DATEs, the common case, is the signed comparison made here in line).
inline bool value_ordered(const USUAL &a, const USUAL &b) {
  if (integral(a.type) && integral(b.type))
    return static_cast<int32_t>(a.value) <= static_cast<int32_t>(b.value);
  return zu::arith::comp_poly(a, b) <= 0;
}

// With a block: the elements of the array itself. Each is looked up afresh after a block
// call that may have moved or changed the array; while every call returns quietly (see
// block_loop::last_quiet) in single-thread mode nothing can move or resize it, so the
// element addresses of the range are taken once into `at` and used directly. A call that
// is not quiet drops them; they are taken again only after as many quiet calls as the
// range has elements, so a block that often calls out costs no more than one lookup per
// element read.
struct block_order {
  USUAL *keep;      // rooted: the array, the block
  uint32_t offset;  // zero-based index of the range's first element
  uint32_t count;   // elements in the range
  void *caller;
  zu::pcode::block_loop *block;  // evaluates keep[1]
  bool stop = false;  // set by an answer of TRUE with all bits set; the sort goes on
  std::vector<USUAL *> at;   // the range's element addresses while `direct`
  bool direct = false;
  bool taken_before = false;
  uint32_t quiet_calls = 0;  // quiet calls since `at` was last dropped

  USUAL *element(uint32_t i) const {
    if (direct) return at[i];
    const uint32_t k = offset + i;
    return k < length(keep[0].value) ? slot(keep[0].value, k) : nullptr;
  }
  void drop() {
    direct = false;
    quiet_calls = 0;
  }
  // After each block call.
  __attribute__((always_inline)) void after_call() {
    if (!block->last_quiet() || zu::threads::multi()) {
      drop();
      return;
    }
    if (direct || ++quiet_calls < (taken_before ? count : 1)) return;
    const uint32_t a = keep[0].value;
    if (offset + count > length(a)) return;  // shortened by the block: looked up each time
    at.resize(count);
    for (uint32_t i = 0; i < count; ++i) at[i] = slot(a, offset + i);
    direct = taken_before = true;
  }
  // Between segments: an interrupt taken there may run language code.
  void safe_point() {
    if (__builtin_expect(zu::platform::interrupt_pending != 0, 0)) drop();
    zu::errors::check_interrupt();
  }
  __attribute__((always_inline)) bool ordered(uint32_t i, uint32_t j) {
    const USUAL *pa = element(i), *pb = element(j);
    if (!pa || !pb) return true;  // removed by the block: nothing to order
    const USUAL ab[2] = {*pa, *pb};  // copied into the call before anything can move
    // Equal elements are ordered without asking the block (CompPoly's answer for two
    // LONGINTs or DATEs is made here in line).
    if (integral(ab[0].type) && integral(ab[1].type) ? ab[0].value == ab[1].value
                                                      : zu::arith::comp_poly(ab[0], ab[1]) == 0)
      return true;
    const USUAL r = ZuUsualOf(block->call(ab));
    zu::base::set_current_frame(caller);
    after_call();
    if (r.type == ZU_T_LONGINT) return static_cast<int32_t>(r.value) <= 0;
    if (r.type == ZU_T_LOGIC) {
      if (r.value == 0xFFFFFFFFu) stop = true;
      return r.value != 0;
    }
    return true;
  }
  void exchange(uint32_t i, uint32_t j) {
    USUAL *pa = element(i), *pb = element(j);
    if (pa && pb) std::swap(*pa, *pb);
  }
};

// start or count: absent, NIL and 0 give `otherwise`; other values are converted to a long
// and taken as unsigned (so negative values become huge and are limited by the caller).
uint32_t range_argument(USUAL u, uint32_t otherwise, void *frame) {
  if (u.type == ZU_T_NIL) return otherwise;
  const uint32_t v = static_cast<uint32_t>(zu::arith::p2l(u, frame));
  return v ? v : otherwise;
}

ZU_RESULT sort(void *frame) {
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  const USUAL *args = counted_args(frame);
  USUAL keep[4] = {kNil, kNil, kNil, kNil};  // array, block, start, count
  for (uint32_t i = 0; i < n && i < 4; ++i) keep[i < 1 ? 0 : (i == 3 ? 1 : i + 1)] = args[i];
  zu::gc::root_guard g(keep, 4);
  if (keep[0].type != ZU_T_ARRAY) {
    MyTypeError(kSymASort, keep[0], 1, ZU_T_ARRAY, 0, ZU_TE_DEFAULT, frame);
    return array_result(0);
  }
  if (!keep[0].value) return array_result(0);
  const uint32_t s = range_argument(keep[2], 1, frame) - 1;
  zu::base::set_current_frame(caller);
  if (s >= length(keep[0].value)) return array_result(keep[0].value);
  uint32_t count = range_argument(keep[3], 0, frame);
  zu::base::set_current_frame(caller);
  const uint32_t len = length(keep[0].value);
  if (s >= len) return array_result(keep[0].value);
  if (count == 0 || count > len - s) count = len - s;
  const bool by_block = is_block(keep[1]);
  if (!by_block && keep[1].type != ZU_T_NIL) {
    MyTypeError(kSymASort, keep[1], 4, ZU_T_CODEBLOCK, 0, ZU_TE_DEFAULT, frame);
    return array_result(0);
  }
  if (refused(keep[0].value, pos)) {
    MyRoErrorArray(kSymASort, frame);
    return array_result(keep[0].value);
  }
  if (count < 2) return array_result(keep[0].value);
  if (by_block) {
    zu::pcode::block_loop block(&keep[1], 2, __builtin_frame_address(0));
    block_order o{keep, s, count, caller, &block, false, {}};
    sort_range(o, count);
    return array_result(keep[0].value);
  }
  // Without a block no ordered() call is observable, so the copy is sorted with a merge
  // sort, which stays n log n when many elements are equal: the quicksort's scans step
  // over elements equal to the pivot, which makes it quadratic on few distinct values (a
  // million LOGICs would take minutes). Elements that CompPoly finds equal may come out
  // in any order, as with the quicksort.
  // One safe point before: the sort of the copy is short and runs under the lock.
  zu::errors::check_interrupt();
  std::vector<USUAL> v(count);
  dyn_lock lock;
  const uint32_t a = keep[0].value;
  for (uint32_t i = 0; i < count; ++i) v[i] = *slot(a, s + i);
  std::stable_sort(v.begin(), v.end(),
                   [](const USUAL &x, const USUAL &y) { return !value_ordered(y, x); });
  for (uint32_t i = 0; i < count; ++i) *slot(a, s + i) = v[i];
  return array_result(a);
}

}  // namespace
}  // namespace zu::arrays

ZU_API ZU_RESULT ZU_CDECL ASort(uint32_t, ...) { return zu::arrays::sort(__builtin_frame_address(0)); }
