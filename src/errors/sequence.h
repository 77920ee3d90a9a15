// Internal view of the sequence machinery for runtime code that must run language code
// on trial (Type, CheckBlock, the p-code machine's own sequences).
#pragma once

#include <zuleno/sequence.h>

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

}  // namespace zu::seq
