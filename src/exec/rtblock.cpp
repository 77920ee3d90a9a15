// Run-time code blocks (objects of class _CODEBLOCK), evaluation of text, and evaluation
// of a block over the characters of a string.
//
// A _CODEBLOCK instance holds, after the two header words, the body (a p-code STRING) at
// offset 8 and the declared parameter count (a LONGINT) at offset 16; both are USUALs, so
// the collector traces them as any instance variable.
//
// CBRTEval runs the body with a frame of its own as host frame: the count word at +8,
// Self at +12 and one USUAL slot per argument from +16, as many as were passed or as the
// block declares (missing ones NIL). That frame is on the root stack for the whole run
// (Self as a payload pointer, the slots as USUALs), and it is the window untrusted p-code
// may address (pcode.h, frame_window). Eval, CEval and the EVAL instruction build the same
// frame through eval_runtime_block without sending EVAL, as long as _CODEBLOCK's EVAL is
// CBRTEval; a redeclared EVAL is sent as for any object.
#include "base/frame.h"
#include "exec/pcode.h"

#include "arith/arith.h"
#include "errors/errors.h"
#include "exec/callconv.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"

#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/staticmem.h>

#include <cstring>

namespace zu::pcode {
namespace {


constexpr uint32_t kBodyWord = 2, kParamsWord = 4;  // word offsets in the instance (pcode.h)
constexpr uint32_t kInstanceSize = 24;

inline USUAL *instance_slot(uint32_t obj, uint32_t word) {
  return reinterpret_cast<USUAL *>(obj + 4 * word);
}

const USUAL *method_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint8_t *>(frame) + 16);
}
const USUAL *counted_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint8_t *>(frame) + 12);
}

// Argument i of an incoming argument area. The area was built by the caller (often the
// trampoline, in assembly), so the sanitizer's view of that stack memory is not to be
// trusted; the read is a plain load.
__attribute__((no_sanitize_address, noinline)) USUAL arg(const USUAL *args, uint32_t i) {
  const uint32_t *w = reinterpret_cast<const uint32_t *>(args + i);
  return USUAL{w[0], w[1]};
}

// Root-stack descriptors of block frames by slot count: Self as one payload pointer at
// +12, the slots as USUALs from +16. Static, since the root walk skips descriptors at
// stack addresses of this platform.
uint32_t block_descriptors[256][5];

const uint32_t *block_descriptor(uint32_t slots) {
  uint32_t *d = block_descriptors[slots];
  if (!d[0]) {
    d[0] = slots ? 2 : 1;
    d[1] = 12;
    d[2] = 1;
    d[3] = 16;
    d[4] = slots | ZU_ROOT_USUAL;
  }
  return d;
}

// A host frame for CBRTEval: [0] [1] unused (saved frame, return address), [2] the count
// word, [3] Self, then the argument slots; and its root-stack descriptor.
struct block_frame {
  uint32_t small[4 + 2 * 16];
  uint32_t *words;
  ZU_KIDSTACKENTRY *saved_top;
  bool ok;

  block_frame(uint32_t self, uint32_t count_word, const USUAL *args, uint32_t passed,
              uint32_t slots)
      : words(small), saved_top(nullptr), ok(true) {
    if (slots > 16) {
      words = static_cast<uint32_t *>(MemAlloc((4 + 2 * slots) * 4));
      if (!words) {
        ok = false;
        return;
      }
    }
    words[0] = words[1] = 0;
    words[2] = count_word;
    words[3] = self;
    USUAL *slot = reinterpret_cast<USUAL *>(words + 4);
    for (uint32_t i = 0; i < slots; ++i) slot[i] = i < passed ? arg(args, i) : USUAL{0, ZU_T_NIL};
    // The entry pushed is the one below the new top: the top to restore.
    saved_top = zu::gc::push_root(reinterpret_cast<uint32_t>(words), block_descriptor(slots)) - 1;
  }
  ~block_frame() {
    if (saved_top) zu::gc::set_root_top(saved_top);
    if (words != small && words) MemFree(words);
  }
  block_frame(const block_frame &) = delete;
  block_frame &operator=(const block_frame &) = delete;
};

bool is_runtime_block(USUAL v) {
  return v.type == ZU_T_OBJECT && v.value && IsCodeBlock(v);
}

}  // namespace

// The class _CODEBLOCK and its EVAL entry, found at the first evaluation after start-up.
// Method entries are never freed while the class lives and a redeclared method is changed
// in place, so the entry's current address tells whether EVAL is still CBRTEval.
const ClassDesc *block_class;
const MethodEntry *block_eval;

const uint32_t *block_frame_descriptor(uint32_t slots) { return block_descriptor(slots); }

bool plain_runtime_block(USUAL v) {
  if (v.type != ZU_T_OBJECT || !v.value) return false;
  const uint32_t desc = reinterpret_cast<const uint32_t *>(v.value)[1];
  if (!block_class) {
    block_class = __GetClassPtr(kSymCodeblock);
    if (!block_class || !block_class->methodTable) return false;
    for (uint32_t b = 0; b < block_class->methodBuckets && !block_eval; ++b)
      for (const MethodEntry *e = block_class->methodTable[b]; e; e = e->next)
        if (e->symMethod == kSymEval) block_eval = e;
  }
  return desc == reinterpret_cast<uint32_t>(block_class) && block_eval &&
         block_eval->entry == reinterpret_cast<void *>(&CBRTEval) && block_eval->level == 0;
}

void forget_codeblock_class() {
  block_class = nullptr;
  block_eval = nullptr;
}

ZU_RESULT eval_runtime_block(uint32_t self, const USUAL *args, uint32_t passed) {
  if (!self) return run_string(0, nullptr, frame_window{});
  const USUAL params = *instance_slot(self, kParamsWord);
  const uint32_t declared = params.type == ZU_T_LONGINT && params.value <= 255 ? params.value : 0;
  const uint32_t slots = passed > declared ? (passed > 255 ? 255 : passed) : declared;
  block_frame host(self, (declared << 16) | passed, args, passed, slots);
  if (!host.ok) return run_string(0, nullptr, frame_window{});
  const uint32_t obj = host.words[3];
  const USUAL body = *instance_slot(obj, kBodyWord);
  const frame_window window{true, true, static_cast<int32_t>(16 + 8 * slots)};
  return run_string(body.type == ZU_T_STRING ? body.value : 0,
                    reinterpret_cast<uint8_t *>(host.words), window);
}

bool declare_codeblock_class() {
  if (IsClass(kSymCodeblock)) return true;
  if (DeclareClass(kSymCodeblock, 0, kInstanceSize, 0, nullptr, 0, 0) != 0) return false;
  if (DeclareMethod(kSymCodeblock, 33 /* INIT */, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                    reinterpret_cast<void *>(&CBRTInit), 2) != 0)
    return false;
  return DeclareMethod(kSymCodeblock, kSymEval, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                       reinterpret_cast<void *>(&CBRTEval), 0) == 0;
}

}  // namespace zu::pcode

using namespace zu::pcode;

namespace {

// The bodies of the two methods. A method may be entered by a jump from the send or the
// instance creation with the stack pointer only 4-byte aligned; the bodies realign it, so
// that everything below them (and the sanitizer's view of their frames) sees an ordinary
// stack.
__attribute__((force_align_arg_pointer, noinline)) ZU_RESULT init_body(void *frame,
                                                                         uint32_t count,
                                                                         uint32_t self) {
  zu::base::set_current_frame(*static_cast<void **>(frame));
  const uint32_t passed = ZU_COUNT_ARGS(count);
  const USUAL *args = method_args(frame);
  if (!self) return ZuResult(0, ZU_T_OBJECT);

  uint32_t params = 0;
  const USUAL first = passed >= 1 ? arg(args, 0) : USUAL{0, ZU_T_NIL};
  USUAL body = passed >= 2 ? arg(args, 1) : USUAL{0, ZU_T_NIL};
  if (passed >= 2) {
    if (first.type == ZU_T_LONGINT) params = first.value;
    else if (first.type == ZU_T_FLOAT) params = static_cast<uint32_t>(zu::arith::t2l(first.value));
  }
  uint32_t obj = self;
  if (body.type != ZU_T_STRING) {
    // No body given: the body of {||NIL}, made here (the p-code itself, not a block).
    zu::gc::root_guard keep(&obj);
    static const uint8_t nil_body[] = {op_PUSHNIL, op_END};
    body = USUAL{build_string(nil_body, sizeof nil_body), ZU_T_STRING};
  }
  *instance_slot(obj, kBodyWord) = body;
  *instance_slot(obj, kParamsWord) = USUAL{params, ZU_T_LONGINT};
  return ZuResult(obj, ZU_T_OBJECT);
}

__attribute__((force_align_arg_pointer, noinline)) ZU_RESULT eval_body(void *frame,
                                                                         uint32_t count,
                                                                         uint32_t self) {
  zu::base::set_current_frame(*static_cast<void **>(frame));
  return eval_runtime_block(self, method_args(frame), ZU_COUNT_ARGS(count));
}

}  // namespace

ZU_API ZU_RESULT ZU_CDECL CBRTInit(uint32_t count, uint32_t self, ...) {
  return init_body(__builtin_frame_address(0), count, self);
}
ZU_API ZU_RESULT ZU_CDECL CBRTEval(uint32_t count, uint32_t self, ...) {
  return eval_body(__builtin_frame_address(0), count, self);
}

ZU_API ZU_RESULT ZU_CDECL Evaluate(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(frame));
  const USUAL text = ZU_COUNT_ARGS(count) ? arg(counted_args(frame), 0) : USUAL{0, ZU_T_NIL};
  const compile_fn compile = macro_compiler();
  const uint32_t code = compile && text.type == ZU_T_STRING ? compile(text.value) : 0;
  return MExec(code);
}

namespace {

// SEval and SEvalA: the walk over positions first..last (backwards when last < first).
ZU_RESULT string_eval(void *frame, uint32_t count, bool assign) {
  zu::base::set_current_frame(*static_cast<void **>(frame));
  const uint32_t passed = ZU_COUNT_ARGS(count);
  const USUAL *args = counted_args(frame);
  USUAL keep[2] = {passed >= 1 ? arg(args, 0) : USUAL{0, ZU_T_NIL},
                   passed >= 2 ? arg(args, 1) : USUAL{0, ZU_T_NIL}};
  const USUAL start = passed >= 3 ? arg(args, 2) : USUAL{0, ZU_T_NIL};
  const USUAL n = passed >= 4 ? arg(args, 3) : USUAL{0, ZU_T_NIL};
  zu::gc::root_guard roots(keep, 2);

  if (keep[0].type != ZU_T_STRING)
    return MyTypeError(kSymSEval, keep[0], 1, ZU_T_STRING, ZU_T_STRING, 0, frame);
  const uint32_t len = keep[0].value ? SLen(keep[0].value) : 0;
  if (len == 0) return ZuResult(keep[0].value, ZU_T_STRING);
  const bool block_ok = (keep[1].type == ZU_T_CODEBLOCK && keep[1].value) || is_runtime_block(keep[1]);
  if (!block_ok) return MyTypeError(kSymSEval, keep[1], 2, ZU_T_CODEBLOCK, ZU_T_CODEBLOCK, 0, frame);

  const int32_t last_pos = static_cast<int32_t>(len) - 1;
  int32_t first = 0;
  if (start.type == ZU_T_LONGINT) {
    first = static_cast<int32_t>(start.value) - 1;
    if (first < 0) first = 0;
    if (first > last_pos) first = last_pos;
  }
  int32_t last = last_pos;
  if (n.type == ZU_T_LONGINT) {
    const int64_t k = static_cast<int32_t>(n.value);
    int64_t l = int64_t(first) + k - 1;
    if (k > 0 && l > last_pos) l = last_pos;
    if (k <= 0 && l < 0) l = 0;
    last = static_cast<int32_t>(l);
  }
  const int32_t step = last >= first ? 1 : -1;
  uint32_t visited = 0;
  for (int32_t pos = first;; pos += step) {
    const uint8_t c = reinterpret_cast<const uint8_t *>(keep[0].value)[pos];
    const USUAL r = ZuUsualOf(CEval(3, keep[1], USUAL{c, ZU_T_LONGINT},
                                    USUAL{static_cast<uint32_t>(pos + 1), ZU_T_LONGINT}));
    if (assign) reinterpret_cast<uint8_t *>(keep[0].value)[pos] = static_cast<uint8_t>(r.value);
    ++visited;
    if (pos == last) break;
  }
  const int32_t low = first < last ? first : last;
  const uint32_t result = zu::gc::alloc_string_copy(
      reinterpret_cast<const uint8_t *>(keep[0].value) + low, visited);
  return ZuResult(result, ZU_T_STRING);
}

}  // namespace

ZU_API ZU_RESULT ZU_CDECL SEval(uint32_t count, ...) {
  return string_eval(__builtin_frame_address(0), count, false);
}
ZU_API ZU_RESULT ZU_CDECL SEvalA(uint32_t count, ...) {
  return string_eval(__builtin_frame_address(0), count, true);
}
