// Compiled code blocks for the tests. zutest_block1 declares one parameter, zutest_block2
// two; each runs the body set below with the count word and its arguments.
#pragma once

#include <zuleno/usual.h>

extern "C" void zutest_block1(void);
extern "C" void zutest_block2(void);

namespace zutest {
using block_body = ZU_RESULT (*)(uint32_t count, const USUAL *args);
extern block_body block1_body;
extern block_body block2_body;
inline USUAL block_value(void (*entry)(void)) {
  return USUAL{reinterpret_cast<uint32_t>(entry), ZU_T_CODEBLOCK};
}
}  // namespace zutest
