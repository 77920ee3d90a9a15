// Walks over a range of an array: evaluation of a block for each element (AEval, AEvalOld,
// AEvalA), the linear scans by value or by block (AScan, AScanExact) and the halving scans
// of a sorted array (AScanBin, AScanBinExact).
//
// Invariants:
//  1. The array and the value or block of a walk live in rooted slots for the whole walk.
//     Anything that runs language code (a block, an operator that raises or sends a
//     message) may allocate, collect, resize the array or change its elements, so every
//     element is looked up afresh after such a call; an element address is never kept
//     across one.
//  2. A walk never reads past the array's current length: elements that a block removed
//     are not visited (and not reported as errors); index 0, which a start of 0 names, goes
//     through the element access and gets its bound error.
//  3. The halving scan by value holds the collector off (DynLock) while it runs: its
//     comparisons neither allocate nor run language code, so the lock cannot make the heap
//     grow. The scan by block does not take the lock, since a block that allocates under it
//     would grow the heap instead of collecting; it relies on invariant 1 instead.
//  4. An activation nested inside the one that protected the array gets one read-only error
//     at the start of a walk, and the walk does not run.
//  5. Every entry records its caller's frame in the current-frame cell on entry and again
//     after each nested call, which overwrites the cell; the caller's position is also the
//     position that protection is checked against.
#include "base/frame.h"
#include "symbols/predefined.h"
#include "arrays/arrays.h"
#include "errors/interrupt.h"

#include "arith/arith.h"
#include "base/values.h"
#include "exec/callconv.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "symbols/atom_numbers.h"

#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/operators.h>

#include <algorithm>
#include <cstring>

namespace zu::arrays {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// The numbers above are checked against the table of predefined atoms (ASort's lives in
// sort.cpp, with the same number).
constexpr auto names = zu::atoms::predefined_is;
static_assert(names(kSymAScan, "ASCAN") && names(kSymAScanBin, "ASCANBIN") &&
              names(kSymASort, "ASORT") && names(kSymAEval, "AEVAL"));

constexpr USUAL kNil{0, ZU_T_NIL};
inline ZU_RESULT result(USUAL u) { return ZuResult(u.value, u.type); }
inline ZU_RESULT long_result(uint32_t v) { return ZuResult(v, ZU_T_LONGINT); }

// The counted convention: count word at frame+8, the USUALs from frame+12.
inline const USUAL *counted_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint32_t *>(frame) + 3);
}
inline uint32_t counted_n(void *frame) { return static_cast<uint32_t *>(frame)[2] & 0xFFFFu; }
inline USUAL arg_at(const USUAL *args, uint32_t n, uint32_t i) { return i < n ? args[i] : kNil; }

// A block that can be evaluated: a CODEBLOCK with an entry, or a run-time block object.
inline bool is_block(USUAL u) {
  if (u.type == ZU_T_CODEBLOCK) return u.value != 0;
  return u.type == ZU_T_OBJECT && u.value && IsCodeBlock(u);
}

// The end of a range from its start and the optional count (LONGINT only).
uint32_t range_end(uint32_t start, uint32_t len, USUAL count) {
  if (count.type != ZU_T_LONGINT) return len;
  const int64_t c = static_cast<int32_t>(count.value);
  const int64_t e = static_cast<int64_t>(start) + c - 1;
  if (c >= 1) return static_cast<uint32_t>(std::min<int64_t>(e, len));
  return static_cast<uint32_t>(std::max<int64_t>(e, 1));
}

// Holds the collector off for a scope.
struct dyn_lock {
  dyn_lock() { DynLock(); }
  ~dyn_lock() { DynUnLock(); }
  dyn_lock(const dyn_lock &) = delete;
  dyn_lock &operator=(const dyn_lock &) = delete;
};

// --- evaluation ----------------------------------------------------------------------------
enum class eval_kind { plain, with_index, assign };

ZU_RESULT evaluate(void *frame, eval_kind kind) {
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  const USUAL *args = counted_args(frame);
  const USUAL start_arg = arg_at(args, n, 2), count_arg = arg_at(args, n, 3);
  // array, block, the block's last result (kept until it is stored)
  USUAL keep[3] = {arg_at(args, n, 0), arg_at(args, n, 1), kNil};
  zu::gc::root_guard g(keep, 3);
  if (keep[0].type != ZU_T_ARRAY) {
    MyTypeError(kSymAEval, keep[0], 1, ZU_T_ARRAY, 0, ZU_TE_DEFAULT, frame);
    return result(keep[0]);
  }
  if (!keep[0].value) return result(keep[0]);
  if (!is_block(keep[1])) {
    MyTypeError(kSymAEval, keep[1], 2, ZU_T_CODEBLOCK, 0, ZU_TE_DEFAULT, frame);
    zu::base::set_current_frame(caller);
    return result(keep[0]);
  }
  const uint32_t len = length(keep[0].value);
  if (!len) return result(keep[0]);
  if (refused(keep[0].value, pos)) {
    MyRoErrorArray(kSymAEval, frame);
    return result(keep[0]);
  }
  const uint32_t start = start_arg.type == ZU_T_LONGINT ? std::min(start_arg.value, len) : 1;
  const uint32_t end = range_end(start, len, count_arg);
  const bool up = start < end;
  zu::pcode::block_loop block(&keep[1], kind == eval_kind::with_index ? 2 : 1,
                              __builtin_frame_address(0));
  for (uint32_t i = start;; i = up ? i + 1 : i - 1) {
    zu::errors::check_interrupt();
    if (i <= length(keep[0].value)) {
      const USUAL *e = access(keep[0].value, i, kSymAEval, pos, frame);
      if (e) {
        // copied into the call before anything can move it
        const USUAL call_args[2] = {*e, USUAL{i, ZU_T_LONGINT}};
        const ZU_RESULT r = block.call(call_args);
        zu::base::set_current_frame(caller);
        if (kind == eval_kind::assign) {
          keep[2] = ZuUsualOf(r);
          if (i <= length(keep[0].value)) {
            USUAL *t = access(keep[0].value, i, kSymAEval, pos, frame);
            if (t) *t = keep[2];
          }
          keep[2] = kNil;
        }
      }
    } else if (up) {
      break;  // the block shortened the array: nothing is left above
    }
    if (i == end) break;
  }
  return result(keep[0]);
}

// --- linear scan -----------------------------------------------------------------------------
bool scan_value_type(uint32_t t) {
  switch (t) {
    case ZU_T_LONGINT:
    case ZU_T_DATE:
    case ZU_T_FLOAT:
    case ZU_T_ARRAY:
    case ZU_T_STRING:
    case ZU_T_LOGIC:
    case ZU_T_SYMBOL:
    case ZU_T_OBJECT: return true;
    default: return false;
  }
}

ZU_RESULT scan(void *frame, bool exact) {
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  const USUAL *args = counted_args(frame);
  const USUAL start_arg = arg_at(args, n, 2), count_arg = arg_at(args, n, 3);
  USUAL keep[2] = {arg_at(args, n, 0), arg_at(args, n, 1)};  // array, value or block
  zu::gc::root_guard g(keep, 2);
  if (keep[0].type != ZU_T_ARRAY) {
    MyTypeError(kSymAScan, keep[0], 1, ZU_T_ARRAY, 0, ZU_TE_DEFAULT, frame);
    return long_result(0);
  }
  const bool by_block = is_block(keep[1]);
  if (!by_block) {
    if (keep[1].type == ZU_T_OBJECT && !keep[1].value) return long_result(0);
    if (!scan_value_type(keep[1].type)) {
      // After the handler returns the scan goes on, comparing with the value as given.
      MyTypeError(kSymAScan, keep[1], 2, 0, 0, ZU_TE_DEFAULT, frame);
      zu::base::set_current_frame(caller);
    }
  }
  if (!keep[0].value) return long_result(0);
  const uint32_t len = length(keep[0].value);
  if (start_arg.type == ZU_T_LONGINT && start_arg.value > len) return long_result(0);
  const uint32_t start = start_arg.type == ZU_T_LONGINT ? start_arg.value : 1;
  const uint32_t end = range_end(start, len, count_arg);
  if (start > end) return long_result(0);
  if (refused(keep[0].value, pos)) {
    MyRoErrorArray(kSymAScan, frame);
    return long_result(0);
  }
  zu::pcode::block_loop block(&keep[1], 1, __builtin_frame_address(0));
  for (uint32_t i = start; i <= end; ++i) {
    zu::errors::check_interrupt();
    if (i > length(keep[0].value)) break;  // shortened by a block or a message
    const USUAL *e = access(keep[0].value, i, kSymAScan, pos, frame);
    if (!e) continue;
    const USUAL elem = *e;
    bool hit;
    if (by_block) {
      hit = ZuUsualOf(block.call(&elem)).value != 0;
    } else {
      const USUAL r = ZuUsualOf(exact ? _PEEQ(elem, keep[1]) : _PEQ(elem, keep[1]));
      hit = r.type == ZU_T_LOGIC && r.value;
    }
    zu::base::set_current_frame(caller);
    if (hit) return long_result(i);
  }
  return long_result(0);
}

// --- halving scan ----------------------------------------------------------------------------
inline uint32_t capped(uint32_t t) { return t > ZU_T_LOGIC ? uint32_t{ZU_T_LOGIC} : t; }
inline bool numeric(uint32_t t) { return t == ZU_T_LONGINT || t == ZU_T_DATE || t == ZU_T_FLOAT; }

// Byte order over the shorter length; when those bytes agree the shorter string is less.
int exact_strings(uint32_t a, uint32_t b) {
  const uint32_t la = zu::values::string_length(a), lb = zu::values::string_length(b);
  const uint32_t m = std::min(la, lb);
  const int c = m ? memcmp(reinterpret_cast<const void *>(a), reinterpret_cast<const void *>(b), m) : 0;
  if (c) return c < 0 ? -1 : 1;
  return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The value v against an element e: the ordering comparisons for numbers among themselves
// and strings with strings; any other pair by type code, v first when its code is not above
// e's.
int compare_value(USUAL v, USUAL e, bool exact) {
  const uint32_t tv = capped(v.type), te = capped(e.type);
  if (numeric(tv) && numeric(te)) return zu::arith::comp_poly(USUAL{v.value, tv}, USUAL{e.value, te});
  if (tv == ZU_T_STRING && te == ZU_T_STRING) {
    if (!exact) return zu::arith::comp_poly(v, e);
    return exact_strings(v.value, e.value);
  }
  return tv <= te ? -1 : 1;
}

struct bin_scan {
  USUAL keep[2];  // array, value or block: rooted by the caller of run()
  bool by_block, exact;
  void *caller;
  int previous = -1;  // the comparison a block answer of the wrong type stands for
  bool gone = false;  // an element the search needed was removed by the block

  // The comparison of the value with element i (1-based).
  int compare(uint32_t i) {
    if (i > length(keep[0].value)) {
      gone = true;
      return 0;
    }
    const USUAL e = *slot(keep[0].value, i - 1);
    if (!by_block) return compare_value(keep[1], e, exact);
    const USUAL r = ZuUsualOf(CEval(2, keep[1], e));
    zu::base::set_current_frame(caller);
    if (r.type != ZU_T_LONGINT) {
      MyTypeError(kSymAScanBin, r, 2, ZU_T_LONGINT, 0, ZU_TE_DEFAULT, nullptr);
      zu::base::set_current_frame(caller);
      return previous;
    }
    const int32_t c = static_cast<int32_t>(r.value);
    previous = c < 0 ? -1 : (c > 0 ? 1 : 0);
    return previous;
  }

  uint32_t run() {
    uint32_t lo = 1, hi = length(keep[0].value), prev = 0, mid = 0;
    bool found = false;
    while (lo <= hi) {
      mid = lo + (hi - lo) / 2;
      if (mid == prev) {
        if (hi - lo != 1) break;
        ++mid;
        ++lo;
      }
      const int c = compare(mid);
      if (gone) return 0;
      if (c < 0) {
        hi = mid;
      } else if (c > 0) {
        lo = mid;
      } else {
        found = true;
        break;
      }
      prev = mid;
    }
    if (!found) return 0;
    while (mid > lo) {
      const int c = compare(mid - 1);
      if (gone || c != 0) break;
      --mid;
    }
    return mid <= length(keep[0].value) ? mid : 0;
  }
};

uint32_t scan_sorted(USUAL array, USUAL value, bool exact, void *caller) {
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  bin_scan s{{array, value}, false, exact, caller};
  zu::gc::root_guard g(s.keep, 2);
  if (s.keep[0].type != ZU_T_ARRAY) {
    MyTypeError(kSymAScanBin, s.keep[0], 1, ZU_T_ARRAY, 0, ZU_TE_DEFAULT, nullptr);
    return 0;
  }
  if (!s.keep[0].value) {
    MyNullArrayError(kSymAScanBin, 1, 0, nullptr);
    return 0;
  }
  if (!length(s.keep[0].value)) return 0;
  s.by_block = is_block(s.keep[1]);
  if (!s.by_block) {
    const uint32_t t = s.keep[1].type;
    if (!(numeric(t) || t == ZU_T_ARRAY || t == ZU_T_STRING || t == ZU_T_SYMBOL)) {
      MyTypeError(kSymAScanBin, s.keep[1], 2, 0, 0, ZU_TE_DEFAULT, nullptr);
      return 0;
    }
  }
  if (refused(s.keep[0].value, pos)) {
    MyRoErrorArray(kSymAScanBin, nullptr);
    return 0;
  }
  if (s.by_block) return s.run();
  dyn_lock lock;
  return s.run();
}

}  // namespace
}  // namespace zu::arrays

using namespace zu::arrays;

ZU_API ZU_RESULT ZU_CDECL AEval(uint32_t, ...) {
  return evaluate(__builtin_frame_address(0), eval_kind::plain);
}

ZU_API ZU_RESULT ZU_CDECL AEvalOld(uint32_t, ...) {
  return evaluate(__builtin_frame_address(0), eval_kind::with_index);
}

ZU_API ZU_RESULT ZU_CDECL AEvalA(uint32_t, ...) {
  return evaluate(__builtin_frame_address(0), eval_kind::assign);
}

ZU_API ZU_RESULT ZU_CDECL AScan(uint32_t, ...) { return scan(__builtin_frame_address(0), false); }

ZU_API ZU_RESULT ZU_CDECL AScanExact(uint32_t, ...) {
  return scan(__builtin_frame_address(0), true);
}

ZU_API uint32_t ZU_STDCALL AScanBin(USUAL array, USUAL value) {
  void *const caller = *static_cast<void **>(__builtin_frame_address(0));
  zu::base::set_current_frame(caller);
  return scan_sorted(array, value, false, caller);
}

ZU_API uint32_t ZU_STDCALL AScanBinExact(USUAL array, USUAL value) {
  void *const caller = *static_cast<void **>(__builtin_frame_address(0));
  zu::base::set_current_frame(caller);
  return scan_sorted(array, value, true, caller);
}
