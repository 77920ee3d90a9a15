// Evaluation of code blocks: the slow paths of Eval (a compiled block given fewer
// arguments than it declares, an object answering EVAL, the errors) and CEval, the entry
// through which library code evaluates blocks. The fast path is assembly (eval.S). A
// run-time block whose class still answers EVAL with CBRTEval is run without the send
// (eval_plain), holding the same evaluation-stack pair as the send would.
//
// Invariants:
//  - Every evaluation that runs code here holds one evaluation-stack pair for as long as
//    that code runs; the pair is given back on return and on unwinding.
//  - The arguments handed on are copied from the caller's frame immediately before the
//    call, with no allocation in between, so no copy can go stale.
#include "base/frame.h"
#include "exec/callconv.h"

#include "exec/pcode.h"
#include "base/trampoline.h"
#include "errors/errors.h"

#include <zuleno/errors.h>

#include <vector>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

namespace zu::exec {
namespace {

// The parameter count a compiled block declares in the word before its entry.
uint32_t declared_count(uint32_t entry) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(entry);
  if (p[-2] == 0xCC) return 0;
  return static_cast<uint32_t>(p[-2]) | static_cast<uint32_t>(p[-1]) << 8;
}

// Holds one pair of the evaluation stack while code runs.
struct eval_pair_guard {
  bool held;
  eval_pair_guard(uint32_t ret, uint32_t sp) : held(eval_push(ret, sp)) {}
  ~eval_pair_guard() {
    if (held) eval_pop();
  }
  eval_pair_guard(const eval_pair_guard &) = delete;
  eval_pair_guard &operator=(const eval_pair_guard &) = delete;
};

ZU_RESULT eval_stack_full() {
  zu::errors::start_error(ZU_EG_EVALSTACK, kSymEval, "EVAL");
  return MyErrorExec();
}

// A compiled block with fewer arguments than it declares: the missing trailing ones are
// NIL, the count word carries d declared and n passed.
ZU_RESULT call_short(uint32_t entry, uint32_t d, const USUAL *args, uint32_t n) {
  USUAL small[32];
  std::vector<USUAL> large;
  USUAL *list = small;
  if (d > 32) {
    large.resize(d);
    list = large.data();
  }
  for (uint32_t i = 0; i < d; ++i) list[i] = i < n ? args[i] : USUAL{0, ZU_T_NIL};
  return zu_exec_call_counted(reinterpret_cast<const void *>(entry), (d << 16) | n, list, d);
}

}  // namespace

// frame: Eval's own frame; frame[0] the caller's frame, frame[1] the return address,
// frame[2] the count word, the block USUAL and its arguments from frame + 3.
ZU_HIDDEN_C uint64_t zu_exec_eval_slow(uint32_t *frame) {
  zu::base::set_current_frame(reinterpret_cast<void *>(frame[0]));
  const uint32_t passed = frame[2] & 0xFFFFu;
  const USUAL *args = reinterpret_cast<const USUAL *>(frame + 3);
  const USUAL block = passed ? args[0] : USUAL{0, ZU_T_NIL};
  const uint32_t n = passed ? passed - 1 : 0;
  const uint32_t type = block.type & 0xFFu;

  if ((type == ZU_T_CODEBLOCK && block.value) || type == ZU_T_OBJECT) {
    eval_pair_guard pair(frame[1], reinterpret_cast<uint32_t>(frame + 1));
    if (!pair.held) return eval_stack_full();
    if (type == ZU_T_OBJECT) {
      if (zu::pcode::plain_runtime_block(block))
        return zu::pcode::eval_runtime_block(block.value, args + 1, n);
      send_hook send = current_send_hook();
      return send ? send(block, kSymEval, args + 1, n) : ZuResult(0, ZU_T_NIL);
    }
    const uint32_t d = declared_count(block.value);
    if (n >= d)  // only reached when the fast path was bypassed; same result
      return zu_exec_call_counted(reinterpret_cast<const void *>(block.value), (d << 16) | d,
                                  args + 1, d);
    return call_short(block.value, d, args + 1, n);
  }
  return MyTypeError(kSymEval, block, 1, ZU_T_CODEBLOCK, 0, 0, frame);
}

}  // namespace zu::exec

namespace zu::pcode {
// A plain run-time block is run here as the slow path of Eval would run it after the send
// (one evaluation-stack pair held meanwhile); anything else takes the counted call of Eval.
namespace {
ZU_RESULT eval_plain(const USUAL *args, uint32_t n) {
  zu::exec::eval_pair_guard pair(reinterpret_cast<uint32_t>(__builtin_return_address(0)),
                                 reinterpret_cast<uint32_t>(__builtin_frame_address(0)));
  if (!pair.held) return zu::exec::eval_stack_full();
  return eval_runtime_block(args[0].value, args + 1, n - 1);
}
}  // namespace

ZU_RESULT eval_values(uint32_t cw, const USUAL *args, uint32_t n) {
  if (n && plain_runtime_block(args[0])) return eval_plain(args, n);
  return zu_exec_call_counted(reinterpret_cast<const void *>(&Eval), cw, args, n);
}
}  // namespace zu::pcode

// The count word and the USUALs lie in CEval's own incoming frame; the trampoline pushes
// them again for Eval and restores the stack pointer however Eval leaves it.
ZU_API ZU_RESULT ZU_CDECL CEval(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  const USUAL *args = reinterpret_cast<const USUAL *>(static_cast<uint8_t *>(frame) + 12);
  const uint32_t n = ZU_COUNT_ARGS(count);
  if (n && zu::pcode::plain_runtime_block(args[0])) {
    zu::base::set_current_frame(*static_cast<void **>(frame));
    return zu::pcode::eval_plain(args, n);
  }
  return zu_exec_call_counted(reinterpret_cast<const void *>(&Eval), count, args, n);
}
