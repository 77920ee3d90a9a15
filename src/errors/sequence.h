// Internal view of the sequence machinery for runtime code that must run language code
// on trial (Type, CheckBlock, the p-code machine's own sequences).
#pragma once

#include <zuleno/callconv.h>
#include <zuleno/sequence.h>

#include <cstdint>

namespace zu::seq {

// Runs fn(ctx) inside a sequence of its own. Returns false when fn returned normally;
// true when a BREAK reached the sequence, with the BREAK value in *value.
extern "C" uint32_t zu_seq_call(void (*fn)(void *), void *ctx, USUAL *value);
inline bool run_in_sequence(void (*fn)(void *), void *ctx, USUAL *value) {
  return zu_seq_call(fn, ctx, value) != 0;
}

// BREAK with a value (what LabelJump does for compiled code); returns NIL only when the
// innermost sequence belongs to a function that has returned.
ZU_RESULT label_jump(USUAL v, uint32_t caller_stack);
uint32_t label_depth();
// The label stack back to empty (shutdown).
void reset();

// The activation and evaluation stacks that a sequence records and a BREAK unwinds belong
// to the calling support above: it hands these over when its stacks start, and they stay
// in place after shutdown. Until then the stacks read as the calling support's are before
// their start: no activation, no evaluation position, nothing to pop or reset.
struct stack_ops {
  uint32_t (*depth)();
  ZU_ACTIVATION *(*record_at)(uint32_t n);  // 0 = innermost; nullptr at or past the depth
  void (*pop_to)(uint32_t depth);
  ZU_EVALPAIR *(*eval_position)();
  void (*eval_reset)(ZU_EVALPAIR *position);
};
void set_stack_ops(const stack_ops &ops);

}  // namespace zu::seq
