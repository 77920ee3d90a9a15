// Internal interface of the calling support for the other subsystems: the activation
// stack, the evaluation stack, the by-reference helpers and the hooks through which later
// subsystems (message send, PRIVATE variables, arrays) plug in. The current-frame cell is
// the base layer's (base/frame.h).
//
// Invariants:
//  - depth() records are live, records()[depth()-1] is the innermost; the array always has
//    room for one more record than the depth, so a push never writes past it.
//  - The evaluation stack position lies between its base and base + 64 pairs.
//  - Nothing here is locked: language code runs on one thread at a time.
#pragma once

#include <zuleno/callconv.h>

#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::exec {

// --- activation stack --------------------------------------------------------------------
uint32_t depth();
ZU_ACTIVATION *records();
// The record n levels up (0 = innermost), or nullptr when n is not below the depth.
ZU_ACTIVATION *record_at(uint32_t n);
// Pops records (as _PAS does: line number and PRIVATE depth restored) until the depth is
// d; a depth at or above the current one changes nothing. Used when unwinding.
void pop_to(uint32_t d);
// The tick count recorded by _PII.
uint32_t start_ticks();

// --- evaluation stack --------------------------------------------------------------------
ZU_EVALPAIR *eval_base();
ZU_EVALPAIR *eval_position();

// --- by-reference helpers ----------------------------------------------------------------
// _NCArg_Deref and the typed store of _PASS, for C++ callers.
USUAL deref(USUAL ref);
USUAL store(USUAL value, USUAL *target);

// --- hooks -------------------------------------------------------------------------------
// Message send: sends `selector` to `receiver` with n arguments and returns the result.
// Used for EVAL of an object and by _SendClassParams. Until one is set, both return NIL.
using send_hook = ZU_RESULT (*)(USUAL receiver, uint32_t selector, const USUAL *args,
                                uint32_t n);
send_hook set_send_hook(send_hook fn);

// PRIVATE variables: the current depth of the PRIVATE stack (read by _GAS), and the
// release of every PRIVATE above a depth, top down, giving each symbol back its previous
// binding (run by _PAS; a binding that cannot be restored is internal error 121, raised by
// the hook itself). release_to must not allocate dynamic memory: _PAS holds the returning
// function's result in registers that the collector does not see. Until set, the depth
// reads 0 and nothing is released.
struct private_hooks {
  uint32_t (*depth)();
  void (*release_to)(uint32_t depth);
};
private_hooks set_private_hooks(private_hooks hooks);

// Array clone for _PDPCO: a new ARRAY of the same elements. Until set, an ARRAY passes
// unchanged.
using array_clone_hook = uint32_t (*)(uint32_t array);
array_clone_hook set_array_clone_hook(array_clone_hook fn);

// The message send in use (nullptr until the class system starts): EVAL of an object,
// _SendClassParams and the operators on objects send through it.
send_hook current_send_hook();

// --- shared by the calling support's own files (callconv.cpp, eval.cpp) -------------------
// Pushes a pair; false when the 64 pairs are in use. In line: every block call pushes one.
extern ZU_EVALPAIR eval_stack[ZU_EVAL_STACK_PAIRS];
extern ZU_EVALPAIR *eval_pos;
inline bool eval_push(uint32_t ret, uint32_t sp) {
  if (eval_pos == eval_stack + ZU_EVAL_STACK_PAIRS) return false;
  *eval_pos++ = ZU_EVALPAIR{ret, sp};
  return true;
}
inline void eval_pop() {
  if (eval_pos > eval_stack) --eval_pos;
}
void eval_reset(ZU_EVALPAIR *position);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::exec
