// The fixture of the p-code tests: the runtime started with an error generator and error
// block that record every error and answer a chosen value, three registered functions
// that p-code may call (a recorder, a forced collection, a thrower), and short ways to run
// assembled p-code as a string (MExec) and as the body of a run-time block (CBRTEval).
#pragma once

#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/pcode_asm.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/pcode.h>

#include <stdexcept>
#include <vector>

namespace zutest {

struct PcodeCall {
  uint32_t count;
  std::vector<USUAL> args;
};

inline std::vector<seen_error> &pc_errors = errors;
inline std::vector<PcodeCall> pc_calls;
inline USUAL pc_answer{0, ZU_T_NIL};
inline ZU_RESULT pc_answering_block(uint32_t, const USUAL *) {
  return ZuResult(pc_answer.value, pc_answer.type);
}

// Registered functions of the counted convention.
extern "C" inline ZU_RESULT ZU_CDECL pc_recorder(uint32_t count, ...) {
  const USUAL *a = reinterpret_cast<const USUAL *>(static_cast<uint8_t *>(__builtin_frame_address(0)) + 12);
  PcodeCall c{count, {}};
  for (uint32_t i = 0; i < ZU_COUNT_ARGS(count); ++i) c.args.push_back(a[i]);
  pc_calls.push_back(c);
  return ZuResult(100 + ZU_COUNT_ARGS(count), ZU_T_LONGINT);
}
extern "C" inline ZU_RESULT ZU_CDECL pc_collect(uint32_t, ...) {
  CollectForced();
  return ZuResult(0, ZU_T_NIL);
}
extern "C" inline ZU_RESULT ZU_CDECL pc_thrower(uint32_t, ...) {
  throw std::runtime_error("out of the p-code");
}

struct PcodeFunctionTable {
  uint32_t syms[4];
  uint32_t pairs[8];
};
inline PcodeFunctionTable pc_functions = {
    {zutest::kAtomDefErrorGen, zutest::kAtomSubstoragename, zutest::kAtomItem, zutest::kAtomSymoff},
    {0, 1, 0, 0, 0, 0, 0, 0}};

class PcodeRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    pc_functions.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    pc_functions.pairs[2] = reinterpret_cast<uint32_t>(&pc_recorder);
    pc_functions.pairs[4] = reinterpret_cast<uint32_t>(&pc_collect);
    pc_functions.pairs[6] = reinterpret_cast<uint32_t>(&pc_thrower);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 4, .table = &pc_functions}));
    ASSERT_EQ(0u, _PII());
    pc_errors.clear();
    pc_calls.clear();
    pc_answer = Nil();
    block1_body = pc_answering_block;
    ErrorBlock(1, block_value(zutest_block1));
    stamp = _GetMRandID();
    names["rec"] = pc_functions.pairs[2];
    names["collect"] = pc_functions.pairs[4];
    names["throw"] = pc_functions.pairs[6];
  }
  void TearDown() override {
    _PIX();
    RTExit();
  }

  // Runs the program as a p-code string with MExec.
  USUAL run(const std::string &program) {
    PcodeString s(stamp, pcode_assemble(program, names));
    return ZuUsualOf(MExec(s.value()));
  }
  // A run-time block of n parameters whose body is the program.
  USUAL block(uint32_t params, const std::string &program) {
    bodies.emplace_back(stamp, pcode_assemble(program, names));
    return ZuUsualOf(CCreateInstance(3, U(zutest::kAtomCodeblock, ZU_T_SYMBOL),
                                     Long(static_cast<int32_t>(params)), bodies.back().usual()));
  }

  uint32_t stamp = 0;
  PcodeNames names;
  std::vector<PcodeString> bodies;
};

inline bool same(USUAL a, USUAL b) { return a.value == b.value && a.type == b.type; }
inline std::string text_of(USUAL u) { return u.type == ZU_T_STRING ? Str(u.value) : "<not a string>"; }
inline USUAL element(USUAL arr, uint32_t i) {  // 1-based, first page only
  return reinterpret_cast<const USUAL *>(arr.value + 36)[i - 1];
}

}  // namespace zutest
