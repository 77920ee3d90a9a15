// Verified p-code strings are remembered by their bytes: a block runs its body without
// verifying it again, a body changed in place after a run is verified afresh (and refused
// when it no longer passes), and the remembered verdict of one window is not used for
// another. Run-time blocks are evaluated without a send while their class answers EVAL
// with CBRTEval, and through the send once EVAL is redeclared.
#include "helpers/pcode_fixture.h"

#include <cstdlib>
#include <cstring>
#include <string>

using namespace zutest;

namespace {

// Every case runs with the cache (the default) and without it (ZU_PCODE_CACHE=0: each run
// verifies a copy of its own), which must give the same answers.
class PcodeCache : public PcodeRuntime, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) unsetenv("ZU_PCODE_CACHE");
    else setenv("ZU_PCODE_CACHE", "0", 1);
    PcodeRuntime::SetUp();
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    unsetenv("ZU_PCODE_CACHE");
  }
  // Writes another program of the same length over a block body in place.
  void overwrite(PcodeString &body, const std::string &program) {
    const std::vector<uint8_t> code = pcode_assemble(program, names);
    ASSERT_EQ(body.size(), code.size() + 8);
    std::memcpy(body.bytes() + 8, code.data(), code.size());
  }
};

TEST_P(PcodeCache, ABodyChangedAfterARunIsVerifiedAgain) {
  const USUAL b = block(1, "PUSHFRAMEX 16\nPUSHONE\nADD\nEND");  // {|a| a + 1}
  PcodeString &body = bodies.back();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(Long(8), ZuUsualOf(CEval(2, b, Long(7)))));

  struct {
    const char *program;  // written over the body, same length
    bool runs;
    USUAL result;         // when it runs
    uint32_t gen_code;    // of the refusal otherwise
  } cases[] = {
      {"PUSHFRAMEX 16\nPUSHZERO\nADD\nEND", true, Long(7), 0},
      // Outside the block's window (one parameter: slots up to +24): refused every time.
      {"PUSHFRAMEX 40\nPUSHONE\nADD\nEND", false, Nil(), 7},
      // Another instruction where ADD was: the run follows the new bytes.
      {"PUSHFRAMEX 16\nPUSHONE\nNOP\nEND", true, Long(1), 0},
      {"PUSHFRAMEX 16\nPUSHONE\nADD\nEND", true, Long(8), 0},
  };
  for (auto &c : cases) {
    overwrite(body, c.program);
    for (int round = 0; round < 2; ++round) {
      pc_errors.clear();
      pc_answer = Nil();
      const USUAL r = ZuUsualOf(CEval(2, b, Long(7)));
      if (c.runs) {
        EXPECT_TRUE(same(c.result, r)) << c.program << " round " << round;
        EXPECT_TRUE(pc_errors.empty()) << c.program;
      } else {
        ASSERT_EQ(1u, pc_errors.size()) << c.program << " round " << round;
        EXPECT_EQ(c.gen_code, pc_errors[0].dwGenCode) << c.program;
      }
    }
  }
  // A byte that is no instruction at all: the "OpCode" refusal, at every run.
  body.bytes()[8 + 6] = 12;
  for (int round = 0; round < 2; ++round) {
    pc_errors.clear();
    CEval(2, b, Long(7));
    ASSERT_EQ(1u, pc_errors.size()) << round;
    EXPECT_EQ(30u, pc_errors[0].dwGenCode);
  }
}

TEST_P(PcodeCache, TheSameBytesInAnotherWindowAreVerifiedForThatWindow) {
  // The body reads the block's second parameter slot: fine for a block of two parameters,
  // outside the window of a block of one, even after the first block ran the same bytes.
  const USUAL two = block(2, "PUSHFRAMEX 24\nEND");
  const USUAL one = block(1, "PUSHFRAMEX 24\nEND");
  EXPECT_TRUE(same(Long(5), ZuUsualOf(CEval(3, two, Long(4), Long(5)))));
  pc_errors.clear();
  CEval(2, one, Long(4));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(7u, pc_errors[0].dwGenCode);
  // And MExec (no window at all) refuses it too.
  pc_errors.clear();
  MExec(bodies.back().value());
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(7u, pc_errors[0].dwGenCode);
}

extern "C" ZU_RESULT ZU_CDECL eval_override(uint32_t, uint32_t, USUAL a1) {
  return ZuResult(a1.value + 1000, ZU_T_LONGINT);
}

TEST_P(PcodeCache, ARedeclaredEvalOfTheBlockClassIsSent) {
  const USUAL b = block(1, "PUSHFRAMEX 16\nEND");  // {|a| a}
  EXPECT_TRUE(same(Long(5), ZuUsualOf(CEval(2, b, Long(5)))));
  const uint32_t kind = ZU_METHOD_KIND(ZU_MK_METHOD, 0);
  ASSERT_EQ(0, DeclareMethod(116, 86, kind, reinterpret_cast<void *>(&eval_override), 1));
  EXPECT_TRUE(same(Long(1005), ZuUsualOf(CEval(2, b, Long(5))))) << "the new EVAL answers";
  ASSERT_EQ(0, DeclareMethod(116, 86, kind, reinterpret_cast<void *>(&CBRTEval), 0));
  EXPECT_TRUE(same(Long(5), ZuUsualOf(CEval(2, b, Long(5)))));
  EXPECT_TRUE(pc_errors.empty());
}

INSTANTIATE_TEST_SUITE_P(CacheOnAndOff, PcodeCache, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "Cached" : "Uncached");
                         });

}  // namespace
