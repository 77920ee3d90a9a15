// The exported array operations, the sends to every element, the collection accessors, and
// the hooks through which the message send, the calling support and the p-code machine
// reach the arrays.
//
// Every entry stores its caller's frame in the current-frame cell first; that frame is also
// the caller position that protection is checked against, kept in a local for the whole
// call, because nested calls (sends, error handlers) overwrite the cell.
//
// Counted entries copy their arguments into rooted storage before anything can allocate or
// raise, and read them from there afterwards: the caller's argument area is not a root.
#include "arrays/arrays.h"

#include "arrays/arrays_internal.h"
#include "base/frame.h"
#include "errors/errors.h"
#include "exec/callconv.h"
#include "exec/pcode.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"
#include "objects/objects.h"

#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/runtime.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zu::arrays {
namespace {

// Turns calls from compiled code, message sends and p-code instructions into checked operations on
// arrays. An entry typically fixes the caller position, checks argument types, and then reaches
// elements through access(), which applies the null, protection and bound checks and yields null
// after an error. Values needed after a possible allocation or error sit in rooted slots and are
// read again from there. The hook functions feed the same helpers as the exported entries but pass
// a null raiser frame. startup() must run before sends and p-code reach these hooks, and
// shutdown() undoes it.
constexpr USUAL kNil{0, ZU_T_NIL};
inline ZU_RESULT result(USUAL u) { return ZuResult(u.value, u.type); }
inline ZU_RESULT array_result(uint32_t a) { return ZuResult(a, ZU_T_ARRAY); }

// A root-stack entry over n USUALs that lie somewhere else (the caller's table, a copy).
class area_root {
 public:
  // Saves the root-stack top before pushing, so the destructor can drop the entry by restoring it.
  // These objects must therefore end in reverse order of creation, as scoped locals do. With a
  // null area or n of 0 nothing is pushed and the restore changes nothing.
  area_root(const USUAL *area, uint32_t n) : saved_(zu::gc::root_top()) {
    if (!area || !n) return;
    const void *d;
    if (n <= zu::gc::kGuardMax) {
      d = zu::gc::guard_descriptor(n, true);
    } else {
      // Descriptors must not lie on the machine stack (addresses there read as markers).
      desc_.assign({1u, 4u, n | ZU_ROOT_USUAL});
      d = desc_.data();
    }
    // The descriptor places its values at offset 4, as the hand-built one shows, so the base
    // passed is 4 bytes below the area and base plus 4 is the first USUAL.
    zu::gc::push_root(reinterpret_cast<uint32_t>(area) - 4, d);
  }
  ~area_root() { zu::gc::set_root_top(saved_); }
  area_root(const area_root &) = delete;
  area_root &operator=(const area_root &) = delete;

 private:
  // Root-stack top from before the push. Copying is deleted because a second destructor would
  // reset the stack to this point again.
  ZU_KIDSTACKENTRY *saved_;
  std::vector<uint32_t> desc_;
};

// A rooted copy of n USUALs. Copying allocates no dynamic memory, so the source is still
// valid when it is read.
class rooted_usuals {
 public:
  // Initialisation follows the declaration order of the members: small_ and big_ must exist before
  // fill() uses them, and p_ must be set before root_ registers it. Being last, root_ is also
  // destroyed first, so the root is gone before the storage is.
  rooted_usuals(const USUAL *src, uint32_t n) : n_(n), p_(fill(src, n)), root_(p_, n) {}
  USUAL &operator[](uint32_t i) { return p_[i]; }
  USUAL *data() { return p_; }
  uint32_t size() const { return n_; }

 private:
  USUAL *fill(const USUAL *src, uint32_t n) {
    // Up to 16 values stay inside the object and 17 or more go to the vector. Neither buffer may
    // be resized or moved later, because p_ and the root entry hold its address.
    if (n > kSmall) {
      big_.assign(src, src + n);
      return big_.data();
    }
    std::copy(src, src + n, small_);
    return small_;
  }
  static constexpr uint32_t kSmall = 16;
  USUAL small_[kSmall];
  std::vector<USUAL> big_;
  uint32_t n_;
  USUAL *p_;
  area_root root_;
};

// The counted convention: count word at frame+8, the USUALs from frame+12.
inline const USUAL *counted_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint32_t *>(frame) + 3);
}
// The count is the low 16 bits of the word; a word of 0x00010003 gives 3.
inline uint32_t counted_n(void *frame) { return static_cast<uint32_t *>(frame)[2] & 0xFFFFu; }

ZU_RESULT type_error(uint32_t sym, USUAL value, uint32_t arg, uint32_t required, void *frame) {
  return MyTypeError(sym, value, arg, required, 0, ZU_TE_DEFAULT, frame);
}

// --- pieces of the entries -------------------------------------------------------------
// ArrayNew of the dimensions dims[0..k).
uint32_t new_dimensions(const int32_t *dims, uint32_t k) {
  uint32_t d0 = static_cast<uint32_t>(dims[0]);
  if (d0 == 0 && k > 1) {
    ErrInfo &r = zu::errors::start_error(ZU_EG_ARG, kSymArrayNew, nullptr);
    r.pszArg = "[0][n]";
    r.fCanSubstitute = 1;
    r.dwSubstType = ZU_T_ARRAY;
    const USUAL answer = ZuUsualOf(MyErrorExec());
    if (answer.type == ZU_T_ARRAY) return answer.value;
  }
  uint32_t a = new_array(d0);
  if (k == 1 || !a) return a;
  // Every element has the same dimensions below it: the first is built (raising the error
  // of a wrong dimension below, if any), the others are copies of it. An error of the
  // dimensions is so raised once per call, not once per element.
  zu::gc::root_guard g(&a);
  for (uint32_t i = 0; i < length(a); ++i) {
    uint32_t sub;
    if (i == 0) {
      sub = new_dimensions(dims + 1, k - 1);
    } else {
      const uint32_t first = slot(a, 0)->value;
      sub = first ? clone(first) : 0;
    }
    *slot(a, i) = USUAL{sub, ZU_T_ARRAY};
  }
  return a;
}

// The exchange of ArraySwap on rooted slots: s[0] the array, s[1] the value going in,
// which becomes the element's previous value (NIL after an error).
void swap_into(USUAL *s, uint32_t index, uint32_t pos, void *frame) {
  // The pointer is used before anything else can allocate. After an error the carried value
  // becomes NIL, so a caller that loops goes on with NIL instead of a stale value.
  USUAL *e = access(s[0].value, index, kSymArraySwap, pos, frame);
  if (!e) {
    s[1] = kNil;
    return;
  }
  const USUAL old = *e;
  *e = s[1];
  s[1] = old;
}

// start and end of AFill and ACopy from the optional arguments (LONGINT only).
uint32_t range_end(uint32_t start, uint32_t len, const USUAL *count) {
  // A missing count, or one that is not a LONGINT, means up to the last element. A positive count
  // ends at start + count - 1, capped at len: start 3, count 2, len 10 gives 4. Otherwise the same
  // sum is floored at 1: start 8, count -3 gives 4.
  if (!count || count->type != ZU_T_LONGINT) return len;
  // The sum is formed in 64 bits so that a count near the LONGINT limits cannot overflow before it
  // is clamped.
  const int64_t c = static_cast<int32_t>(count->value);
  const int64_t e = static_cast<int64_t>(start) + c - 1;
  if (c >= 1) return static_cast<uint32_t>(std::min<int64_t>(e, len));
  return static_cast<uint32_t>(std::max<int64_t>(e, 1));
}

// The arrays a send to an array is going through on this thread, outermost first. A send
// goes to every element, so an array nested in itself or nested very deep would recurse
// until the stacks end; the walk stops at an array already on the path and below
// kMaxSendNesting levels (the depth of the evaluation stack) with a runtime error. Each
// entry points at its level's rooted copy of the array, which the collector keeps current.
constexpr uint32_t kMaxSendNesting = 64;
thread_local const USUAL *send_path[kMaxSendNesting];
thread_local uint32_t send_depth;

struct send_level {
  bool held = false;
  explicit send_level(const USUAL *arr) {
    if (send_depth == kMaxSendNesting) return;
    send_path[send_depth++] = arr;
    held = true;
  }
  ~send_level() {
    if (held) --send_depth;
  }
  send_level(const send_level &) = delete;
  send_level &operator=(const send_level &) = delete;
};

bool on_send_path(uint32_t arr) {
  for (uint32_t i = 0; i < send_depth; ++i)
    if (send_path[i]->value == arr) return true;
  return false;
}

void send_nesting_error(uint32_t func, bool with_class, const char *description) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT, func, with_class ? "ASENDCLASS" : "ASEND");
  r.pszDescription = description;
  r.fCanDefault = 1;
  MyErrorExec();
}

ZU_RESULT send_all(const USUAL *args, uint32_t n, bool with_class, void *frame) {
  const uint32_t func = with_class ? kSymASendClass : kSymASend;
  if (n < 1 || args[0].type != ZU_T_ARRAY) {
    type_error(func, n ? args[0] : kNil, 1, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  if (!args[0].value) return array_result(0);
  const uint32_t pos = caller_position();
  void *const cell = zu::base::current_frame();
  rooted_usuals a(args, n);
  if (n < 2 || a[1].type != ZU_T_SYMBOL) {
    type_error(func, n >= 2 ? a[1] : kNil, 2, ZU_T_SYMBOL, frame);
    return array_result(a[0].value);
  }
  if (with_class && (n < 3 || a[2].type != ZU_T_SYMBOL)) {
    type_error(func, n >= 3 ? a[2] : kNil, 3, ZU_T_SYMBOL, frame);
    return array_result(a[0].value);
  }
  if (on_send_path(a[0].value)) {
    send_nesting_error(func, with_class, "Array contains itself");
    return array_result(a[0].value);
  }
  const send_level level(&a[0]);
  if (!level.held) {
    send_nesting_error(func, with_class, "Arrays nested too deeply");
    return array_result(a[0].value);
  }
  const uint32_t fixed = with_class ? 3 : 2;
  uint32_t limit = length(a[0].value);
  std::vector<USUAL> call;
  for (uint32_t i = 1; i <= limit; ++i) {
    const USUAL *e = access(a[0].value, i, kSymArrayGet, pos, frame);
    const USUAL elem = e ? *e : kNil;
    // From here to the call nothing allocates: the element and the arguments are copied
    // into the callee's argument list as they are.
    if (!with_class) {
      zu::objects::send(elem, a[1].value, a.data() + fixed, n - fixed);
    } else {
      call.assign(a.data(), a.data() + n);
      call[0] = elem;
      zu_exec_call_counted(reinterpret_cast<const void *>(&CSendClass), n, call.data(), n);
    }
    zu::base::set_current_frame(cell);
    limit = std::min(limit, length(a[0].value));
  }
  return array_result(a[0].value);
}

// The walk of the collection accessors through all indices a[1..last): true with the
// array that the last index goes into in cur[0]; false (result NIL) otherwise.
bool walk_indices(rooted_usuals &a, uint32_t last, USUAL *cur, uint32_t pos, void *frame) {
  // The caller must root cur, since converting an index or raising an error can move the arrays.
  // For a read with (array, 2, 3, 1), last is 3: indices 2 and 3 are followed here and the final 1
  // is left to the caller.
  cur[0] = a[0];
  for (uint32_t k = 1; k < last; ++k) {
    // The conversion comes before cur[0] is read for the access, so an array moved by it is still
    // found through the rooted slot.
    const int32_t idx = _P2L(a[k].value, a[k].type);
    const USUAL *e = access(cur[0].value, static_cast<uint32_t>(idx), kSymArrayGet, pos, frame);
    if (!e) return false;
    cur[0] = *e;
    // An element that is not an array ends the walk without raising an error; the caller then
    // answers NIL.
    if (cur[0].type != ZU_T_ARRAY) return false;
  }
  return true;
}

// Rearranges the arguments for the object accessors. In a put the value moves from the end to just
// behind DEFAULT: (obj, 2, 3, v) becomes (obj, DEFAULT, v, 2, 3).
ZU_RESULT ivar_collection(const void *fn, rooted_usuals &a, bool put) {
  // object, DEFAULT, (the value,) the indices
  const uint32_t n = a.size();
  std::vector<USUAL> call;
  call.reserve(n + 1);
  call.push_back(a[0]);
  call.push_back(USUAL{kSymDefault, ZU_T_SYMBOL});
  if (put) call.push_back(a[n - 1]);
  for (uint32_t k = 1; k < (put ? n - 1 : n); ++k) call.push_back(a[k]);
  return zu_exec_call_counted(fn, static_cast<uint32_t>(call.size()), call.data(),
                              static_cast<uint32_t>(call.size()));
}

// --- hooks -------------------------------------------------------------------------------
ZU_RESULT asend_hook_fn(uint32_t, const USUAL *args, uint32_t n) {
  return send_all(args, n, false, nullptr);
}

uint32_t clone_hook_fn(uint32_t arr) { return clone(arr); }

// The p-code machine's array instructions. Their operands lie on the machine's rooted
// stack and are re-read after every allocation.
ZU_RESULT pc_create(USUAL *args, uint32_t, const uint32_t *) {
  return array_result(new_array(args[0].value));
}
ZU_RESULT pc_build(USUAL *args, uint32_t n, const uint32_t *) {
  const uint32_t a = new_array(n);
  if (a && length(a) == n)
    for (uint32_t i = 0; i < n; ++i) *slot(a, i) = args[i];
  return array_result(a);
}
ZU_RESULT pc_get(USUAL *args, uint32_t, const uint32_t *) {
  const USUAL *e = access(args[0].value, args[1].value, kSymArrayGet, caller_position(), nullptr);
  return result(e ? *e : kNil);
}
ZU_RESULT pc_put(USUAL *args, uint32_t, const uint32_t *) {
  USUAL *e = access(args[0].value, args[1].value, kSymArrayPut, caller_position(), nullptr);
  if (!e) return result(kNil);
  *e = args[2];
  return result(args[2]);
}
// As ARRAYGET and ARRAYPUT and the string built-ins: a first argument that is no array is
// a type error whose answer takes its place; an answer that is no array either is the
// instruction's value.
ZU_RESULT pc_aadd(USUAL *args, uint32_t, const uint32_t *) {
  if (args[0].type != ZU_T_ARRAY) {
    args[0] = ZuUsualOf(MyTypeError(kSymAAdd, args[0], 1, ZU_T_ARRAY, ZU_T_ARRAY, 0, nullptr));
    if (args[0].type != ZU_T_ARRAY) return result(args[0]);
  }
  return result(append_at(args[0].value, args[1], caller_position(), nullptr));
}

// One p-code instruction with the handler installed for it and, while the hooks are in place, the
// handler that was there before.
struct saved_external {
  uint8_t op;
  zu::pcode::external_fn fn;
  zu::pcode::external_fn before;
};
saved_external externals[] = {
    {zu::pcode::op_ARRAYCREATE, pc_create, nullptr}, {zu::pcode::op_ARRAYBUILD, pc_build, nullptr},
    {zu::pcode::op_ARRAYGET, pc_get, nullptr},       {zu::pcode::op_ARRAYPUT, pc_put, nullptr},
    {zu::pcode::op_AADD, pc_aadd, nullptr}};
bool hooks_installed;

}  // namespace

void startup() {
  forget_page_indexes();
  if (hooks_installed) return;
  zu::objects::set_asend_hook(asend_hook_fn);
  zu::exec::set_array_clone_hook(clone_hook_fn);
  for (saved_external &e : externals) e.before = zu::pcode::set_external(e.op, e.fn);
  hooks_installed = true;
}

void shutdown() {
  forget_page_indexes();
  if (!hooks_installed) return;
  zu::objects::set_asend_hook(nullptr);
  zu::exec::set_array_clone_hook(nullptr);
  for (saved_external &e : externals) zu::pcode::set_external(e.op, e.before);
  hooks_installed = false;
}

}  // namespace zu::arrays

using namespace zu::arrays;

// The frame of the function that called the running entry, as compiled code leaves it.
#define ZU_ARRAY_CALLER() (*static_cast<void **>(__builtin_frame_address(0)))
// Records the caller in the current-frame cell; pos is the caller position.
#define ZU_ARRAY_ENTER()                        \
  void *const caller_ = ZU_ARRAY_CALLER();      \
  zu::base::set_current_frame(caller_);         \
  const uint32_t pos = reinterpret_cast<uint32_t>(caller_)

// --- creation ------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL ArrayCreate(uint32_t n) {
  ZU_ARRAY_ENTER();
  (void)pos;
  return new_array(n);
}

ZU_API ZU_RESULT ZU_CDECL ArrayNew(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  const uint32_t n = counted_n(frame);
  if (n == 0) return array_result(new_array(0));
  rooted_usuals a(counted_args(frame), n);
  std::vector<int32_t> dims(n);
  for (uint32_t i = 0; i < n; ++i) dims[i] = _P2L(a[i].value, a[i].type);
  // The arrays of all levels together: when every dimension is one an array may have but
  // all of them can never fit in dynamic memory, the call is one size-limit error rather
  // than an allocation that fails part-way (the elements, and a record for each array).
  uint64_t count = 1, bytes = 0;
  bool each_valid = true;
  constexpr uint64_t kCap = uint64_t(1) << 40;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t d = static_cast<uint32_t>(dims[i]);
    if (d > ZU_ARRAY_MAX_LENGTH) each_valid = false;
    bytes = std::min(kCap, bytes + count * 64);
    count = std::min(kCap, count * d);
    bytes = std::min(kCap, bytes + count * sizeof(USUAL));
  }
  if (each_valid && bytes > DynInfoFree())
    return array_result(size_limit_error(kSymArrayNew, ZU_ARRAY_MAX_LENGTH));
  return array_result(new_dimensions(dims.data(), n));
}

ZU_API uint32_t ZU_STDCALL ArrayInit(uint32_t n, const USUAL *values) {
  ZU_ARRAY_ENTER();
  (void)pos;
  // The values are copied as one block into a single page, so the limit here is the size of a page
  // and not the maximum length of an array.
  if (n > ZU_ARRAY_MAX_PAGE) return size_limit_error(kSymArrayInit, ZU_ARRAY_MAX_PAGE);
  // The source table is a root while the record is allocated: through the collector's own
  // cell (uiKidCount_RT) and through a root-stack entry, which also holds when an axit run
  // by the collection makes an ArrayInit of its own.
  struct init_root {
    ZU_ROOTDESC saved_desc;
    uint32_t saved_count;
    // Saves both collector cells and points them at this table. The destructor restores them, so a
    // nested ArrayInit leaves the outer call's table registered.
    init_root(const USUAL *v, uint32_t k)
        : saved_desc(zu::gc::array_init_root), saved_count(uiKidCount_RT) {
      zu::gc::array_init_root = ZU_ROOTDESC{reinterpret_cast<uint32_t>(v), k | ZU_ROOT_USUAL};
      uiKidCount_RT = v ? (k | 0x80000000u) : 0;
    }
    ~init_root() {
      uiKidCount_RT = saved_count;
      zu::gc::array_init_root = saved_desc;
    }
  } cell(values, n);
  area_root stack_root(values, n);
  const uint32_t a = new_single_page(n);
  // The copy comes after the allocation, so values updated through the roots are the ones stored.
  // Without a table the elements stay NIL.
  if (values) memcpy(record(a)->elems, values, n * sizeof(USUAL));
  return a;
}

ZU_API ZU_RESULT ZU_CDECL ArrayBuild(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  const uint32_t n = counted_n(frame);
  rooted_usuals a(counted_args(frame), n);
  const uint32_t arr = new_array(n);
  if (arr && length(arr) == n)
    for (uint32_t i = 0; i < n; ++i) *slot(arr, i) = a[i];
  return array_result(arr);
}

ZU_API uint32_t ZU_STDCALL AReplicate(USUAL value, uint32_t n) {
  ZU_ARRAY_ENTER();
  (void)pos;
  USUAL v[1] = {value};
  zu::gc::root_guard g(v);
  const uint32_t a = new_array(n);
  // New elements are already NIL, so a NIL value needs no loop. Otherwise the same USUAL goes into
  // each slot; if it is an array, all elements refer to that one array, not to clones.
  if (a && v[0].type != ZU_T_NIL)
    for (uint32_t i = 0; i < length(a); ++i) *slot(a, i) = v[0];
  return a;
}

ZU_API uint32_t ZU_STDCALL ACloneShallow(uint32_t array) {
  ZU_ARRAY_ENTER();
  (void)pos;
  return clone_shallow(array);
}

ZU_API uint32_t ZU_STDCALL AClone(uint32_t array) {
  ZU_ARRAY_ENTER();
  (void)pos;
  return clone(array);
}

// --- elements ------------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_STDCALL ArrayGet(uint32_t array, uint32_t index) {
  ZU_ARRAY_ENTER();
  const USUAL *e = access(array, index, kSymArrayGet, pos, nullptr);
  return result(e ? *e : kNil);
}

// The pointer goes straight into the array's storage, so it holds only until the next call that
// can allocate or raise. It is null after an error.
ZU_API USUAL *ZU_STDCALL ArrayGetPtr(uint32_t array, uint32_t index) {
  ZU_ARRAY_ENTER();
  return access(array, index, kSymArrayGet, pos, nullptr);
}

// value is not rooted: it is used only after a successful access, when no error handler has run.
ZU_API ZU_RESULT ZU_STDCALL ArrayPut(uint32_t array, uint32_t index, USUAL value) {
  ZU_ARRAY_ENTER();
  USUAL *e = access(array, index, kSymArrayPut, pos, nullptr);
  if (!e) return result(kNil);
  *e = value;
  return result(value);
}

ZU_API ZU_RESULT ZU_STDCALL ArraySwap(uint32_t array, uint32_t index, USUAL value) {
  ZU_ARRAY_ENTER();
  USUAL *e = access(array, index, kSymArraySwap, pos, nullptr);
  if (!e) return result(kNil);
  const USUAL old = *e;
  *e = value;
  return result(old);
}

ZU_API ZU_RESULT ZU_STDCALL ATail(uint32_t array) {
  ZU_ARRAY_ENTER();
  // A null or empty array gives NIL without an error, and this is decided before protection is
  // checked.
  if (!array || !length(array)) return result(kNil);
  const USUAL *e = access(array, length(array), kSymArrayGet, pos, nullptr);
  return result(e ? *e : kNil);
}

// Does no checks and does not record the caller's frame. The caller must pass a non-null array and
// a zero-based index below its length.
ZU_API USUAL *ZU_STDCALL ArrCacheGet(uint32_t array, uint32_t index0) { return slot(array, index0); }

ZU_API uint32_t ZU_STDCALL ArrayStore(uint32_t array, void *buffer, uint32_t bytes) {
  ZU_ARRAY_ENTER();
  if (!array) return 0;
  if (refused(array, pos)) {
    MyRoErrorArray(kSymArrayStore, nullptr);
    return 0;
  }
  if (!buffer) {
    MyPtrError(kSymArrayStore, 0, 2, nullptr);
    return 0;
  }
  // The size is in bytes and a partial element is dropped: 20 bytes take at most 2 elements of 8
  // bytes.
  return store_to(array, static_cast<USUAL *>(buffer), bytes);
}

// --- changes -------------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_STDCALL AAdd(uint32_t array, USUAL value) {
  ZU_ARRAY_ENTER();
  return result(append_at(array, value, pos, nullptr));
}

ZU_API uint32_t ZU_STDCALL ASize(uint32_t array, uint32_t n) {
  ZU_ARRAY_ENTER();
  return resize_at(array, n, pos, nullptr);
}

ZU_API uint32_t ZU_STDCALL AIns(uint32_t array, uint32_t position) {
  ZU_ARRAY_ENTER();
  if (!array) return array;
  // Checked once up front, so a refused call raises one error instead of one for each element the
  // loop would touch.
  if (refused(array, pos)) {
    MyRoErrorArray(kSymAIns, nullptr);
    return array;
  }
  USUAL s[2] = {{array, ZU_T_ARRAY}, kNil};
  zu::gc::root_guard g(s, 2);
  // Carries a value upwards through s[1], beginning with NIL. Inserting at 2 in {A, B, C} gives
  // {A, NIL, B}, and C is left in s[1] and dropped: the length does not change. A position beyond
  // the end does nothing, while 0 reaches the bound check in access().
  for (uint32_t i = position; s[0].value && i <= length(s[0].value); ++i) swap_into(s, i, pos, nullptr);
  return s[0].value;
}

ZU_API uint32_t ZU_STDCALL ADel(uint32_t array, uint32_t position) {
  ZU_ARRAY_ENTER();
  if (!array) return array;
  if (refused(array, pos)) {
    MyRoErrorArray(kSymADel, nullptr);
    return array;
  }
  USUAL s[2] = {{array, ZU_T_ARRAY}, kNil};
  zu::gc::root_guard g(s, 2);
  const uint32_t len = length(array);
  if (position > len) return array;
  // Visits len down to position, carrying NIL in from the end. Deleting 2 from {A, B, C} first
  // gives {A, B, NIL} with C carried, then {A, C, NIL} with B dropped. The length stays the same;
  // shortening the array is left to ASize.
  for (uint32_t i = len + 1; i-- > position && s[0].value;) swap_into(s, i, pos, nullptr);
  return s[0].value;
}

ZU_API ZU_RESULT ZU_CDECL AFill(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  const USUAL *args = counted_args(frame);
  if (n < 1 || args[0].type != ZU_T_ARRAY) {
    type_error(kSymAFill, n ? args[0] : kNil, 1, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  const uint32_t len = length(args[0].value);
  if (!len) return result(args[0]);
  uint32_t start = 1;
  if (n >= 3 && args[2].type == ZU_T_LONGINT) start = std::min(args[2].value, len);
  const uint32_t end = range_end(start, len, n >= 4 ? &args[3] : nullptr);
  USUAL s[2] = {args[0], n >= 2 ? args[1] : kNil};
  zu::gc::root_guard g(s, 2);
  auto put_one = [&](uint32_t i) {
    USUAL *e = access(s[0].value, i, kSymArrayPut, pos, frame);
    if (e) *e = s[1];
  };
  if (start < end) {
    for (uint32_t i = start; i <= end; ++i) put_one(i);
  } else if (start == end) {
    put_one(start);
  }
  return result(s[0]);
}

ZU_API ZU_RESULT ZU_CDECL ACopy(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  const USUAL *args = counted_args(frame);
  if (n < 1 || args[0].type != ZU_T_ARRAY) {
    type_error(kSymACopy, n ? args[0] : kNil, 1, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  if (n < 2 || args[1].type != ZU_T_ARRAY) {
    type_error(kSymACopy, n >= 2 ? args[1] : kNil, 2, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  const uint32_t slen = length(args[0].value);
  if (!slen || !args[1].value) return result(args[1]);
  uint32_t start = 1;
  if (n >= 3 && args[2].type == ZU_T_LONGINT)
    start = static_cast<int32_t>(args[2].value) < 0 ? slen : std::min(args[2].value, slen);
  const uint32_t end = range_end(start, slen, n >= 4 ? &args[3] : nullptr);
  uint32_t tstart = 1;
  if (n >= 5 && args[4].type == ZU_T_LONGINT)
    tstart = std::max(std::min(args[4].value, length(args[1].value)), 1u);
  USUAL s[2] = {args[0], args[1]};
  zu::gc::root_guard g(s, 2);
  auto copy_one = [&](uint32_t i, uint32_t t) {
    const USUAL *e = access(s[0].value, i, kSymACopy, pos, frame);
    const USUAL v = e ? *e : kNil;
    USUAL *f = access(s[1].value, t, kSymACopy, pos, frame);
    if (f) *f = v;
  };
  uint32_t t = tstart;
  if (start < end) {
    for (uint32_t i = start; i <= end && t <= length(s[1].value); ++i, ++t) copy_one(i, t);
  } else {
    for (uint32_t i = start; i >= end && t <= length(s[1].value); --i, ++t) {
      copy_one(i, t);
      if (i == 0) break;
    }
  }
  return result(s[1]);
}

// --- shape -----------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL ADim(uint32_t array) { return dimensions(array); }

ZU_API uint32_t ZU_STDCALL ADimPic(uint32_t array) {
  ZU_ARRAY_ENTER();
  (void)pos;
  char local[32];
  // The text is built in the runtime's scratch area, of which at most 512 bytes are used, or in 32
  // local bytes when there is none. A longer picture is cut to fit before it becomes a string.
  char *buf = lpbScratchData_RT ? reinterpret_cast<char *>(lpbScratchData_RT) : local;
  uint32_t size = lpbScratchData_RT ? std::min<uint32_t>(uiScratchSize_RT, 512) : sizeof local;
  const uint32_t n = dimension_text(array, buf, size);
  return zu::gc::alloc_string_copy(buf, n);
}

ZU_API uint32_t ZU_STDCALL APageCount(uint32_t array) { return page_count(array); }

// --- protection ------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL ArrayProtect(uint32_t array) {
  ZU_ARRAY_ENTER();
  return protect(array, pos, true) ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL ArrayDeProtect(uint32_t array) {
  ZU_ARRAY_ENTER();
  return protect(array, pos, false) ? 1 : 0;
}

// --- sends and collections ----------------------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL ASend(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  return send_all(counted_args(frame), counted_n(frame), false, frame);
}

ZU_API ZU_RESULT ZU_CDECL ASendClass(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  return send_all(counted_args(frame), counted_n(frame), true, frame);
}

ZU_API ZU_RESULT ZU_CDECL _ArrayGetCollection(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  if (n < 1) return result(kNil);
  rooted_usuals a(counted_args(frame), n);
  if (a[0].type == ZU_T_OBJECT)
    return ivar_collection(reinterpret_cast<const void *>(&_IVarGetCollection), a, false);
  if (a[0].type != ZU_T_ARRAY) {
    type_error(kSymArrayGet, a[0], 1, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  if (n == 1) return result(a[0]);
  USUAL cur[1];
  zu::gc::root_guard g(cur);
  if (!walk_indices(a, n - 1, cur, pos, frame)) return result(kNil);
  const int32_t idx = _P2L(a[n - 1].value, a[n - 1].type);
  const USUAL *e = access(cur[0].value, static_cast<uint32_t>(idx), kSymArrayGet, pos, frame);
  return result(e ? *e : kNil);
}

ZU_API ZU_RESULT ZU_CDECL _ArrayPutCollection(uint32_t, ...) {
  void *frame = __builtin_frame_address(0);
  void *const caller = *static_cast<void **>(frame);
  zu::base::set_current_frame(caller);
  const uint32_t pos = reinterpret_cast<uint32_t>(caller);
  const uint32_t n = counted_n(frame);
  if (n < 2) return result(kNil);
  rooted_usuals a(counted_args(frame), n);
  if (a[0].type == ZU_T_OBJECT)
    return ivar_collection(reinterpret_cast<const void *>(&_IVarPutCollection), a, true);
  if (a[0].type != ZU_T_ARRAY) {
    type_error(kSymArrayGet, a[0], 1, ZU_T_ARRAY, frame);
    return result(kNil);
  }
  if (n == 2) return result(kNil);  // no index: nothing to store into
  USUAL cur[1];
  zu::gc::root_guard g(cur);
  if (!walk_indices(a, n - 2, cur, pos, frame)) return result(kNil);
  const int32_t idx = _P2L(a[n - 2].value, a[n - 2].type);
  USUAL *e = access(cur[0].value, static_cast<uint32_t>(idx), kSymArrayGet, pos, frame);
  if (!e) return result(kNil);
  *e = a[n - 1];
  return result(a[n - 1]);
}
