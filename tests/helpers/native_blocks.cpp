// Bodies of the test code blocks: the entry stubs jump here with the evaluator's stack.
#include "helpers/native_blocks.h"

namespace zutest {
block_body block1_body = nullptr;
block_body block2_body = nullptr;
}  // namespace zutest

namespace {
ZU_RESULT run(zutest::block_body body, uint32_t count, const USUAL *args) {
  return body ? body(count, args) : ZuResult(0, ZU_T_NIL);
}
}  // namespace

extern "C" ZU_RESULT zutest_block1_impl(uint32_t count, USUAL a1) {
  return run(zutest::block1_body, count, &a1);
}
extern "C" ZU_RESULT zutest_block2_impl(uint32_t count, USUAL a1, USUAL a2) {
  USUAL args[2] = {a1, a2};
  return run(zutest::block2_body, count, args);
}
