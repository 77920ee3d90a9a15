// The error record, ErrorExec with its generator and error block, and the raisers, seen
// through the exported functions as compiled code uses them.
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/nation.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

using namespace zutest;

// Raises runtime errors through the exported functions and compares the records they build with
// the expected fields. A raiser fills a record and passes it to error_generator, which stores a
// copy in seen and returns a fixed error object; the installed block then receives that object,
// and its answer decides what the raiser returns. The generator is registered by the fixture
// through function_table, but the block is not, so a test calls install_block before it raises
// anything it wants to survive. The globals seen, block_runs and answer carry data between these
// callbacks and the test bodies.
extern "C" void zutest_regs_across(void (ZU_STDCALL *fn)(void), const uint32_t in[6], uint32_t out[6]);

namespace {

// The error object the generator hands out, and the errors it recorded.
uint32_t error_object_value() { return reinterpret_cast<uint32_t>(&generator_object[2]); }
std::vector<seen_error> &seen = zutest::errors;
int generator_calls;

// The recording generator, called as the error subsystem calls DEFERRORGEN: one argument,
// the current record's PTR.
extern "C" ZU_RESULT error_generator(uint32_t count, USUAL info) {
  ++generator_calls;
  EXPECT_EQ(0x10001u, count);
  EXPECT_EQ(ZU_T_PTR, info.type);
  return zutest_error_generator(count, info);
}

// The module's function table: n atom numbers, then n (address, parameter count) pairs.
struct {
  uint32_t syms[1];
  // The address is 0 here and is filled in by SetUp; the 1 is the generator's parameter count.
  uint32_t pairs[2];
} function_table = {{zutest::kAtomDefErrorGen}, {0, 1}};

// SetUp resets this to NIL, so a test that needs another answer sets it before raising.
USUAL answer = {0, ZU_T_NIL};  // what the error block returns
int block_runs;

// The checks on args[0] prove that the object returned by the generator is the one that reaches
// the block.
ZU_RESULT answering_block(uint32_t count, const USUAL *args) {
  ++block_runs;
  EXPECT_EQ(ZU_T_OBJECT, args[0].type);
  EXPECT_EQ(error_object_value(), args[0].value);
  return ZuResult(answer.value, answer.type);
}

class Errors : public ::testing::Test {
 protected:
  void SetUp() override {
    function_table.pairs[0] = reinterpret_cast<uint32_t>(&error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &function_table}));
    seen.clear();
    generator_calls = 0;
    block_runs = 0;
    answer = Nil();
    block1_body = answering_block;
  }
  void TearDown() override { RTExit(); }
  void install_block() { ErrorBlock(1, block_value(zutest_block1)); }
};

}  // namespace

TEST_F(Errors, TypeErrorReachesTheBlockAndTheSubstituteIsUsed) {
  install_block();
  answer = Long(77);
  USUAL r = ZuUsualOf(MyTypeError(142, Logic(true), 3, ZU_T_LONGINT, ZU_T_LONGINT, 0, nullptr));
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(77u, r.value);
  ASSERT_EQ(1u, seen.size());
  const ErrInfo &e = seen[0];
  EXPECT_STREQ("BASE", e.pszSubSystem);
  EXPECT_EQ(33u, e.dwGenCode);
  EXPECT_EQ(zutest::kAtomRefLong, e.symFunc);
  EXPECT_EQ(3u, e.dwArgNum);
  EXPECT_EQ(ZU_T_LONGINT, e.dwTypeRequired);
  EXPECT_EQ(ZU_T_LOGIC, e.dwArgType);
  EXPECT_TRUE(e.fCanSubstitute);
  EXPECT_FALSE(e.fCanDefault);
  EXPECT_EQ(ZU_T_LONGINT, e.dwSubstType);
  EXPECT_STREQ(".T.", e.pszArg);
  // The runtime argument list: both counts 3, only the third entry set.
  const uint16_t *counts = static_cast<const uint16_t *>(e.pArgs);
  EXPECT_EQ(3, counts[0]);
  EXPECT_EQ(3, counts[1]);
  const USUAL *args = reinterpret_cast<const USUAL *>(counts + 2);
  EXPECT_EQ(ZU_T_NIL, args[0].type);
  EXPECT_EQ(ZU_T_NIL, args[1].type);
  EXPECT_EQ(ZU_T_LOGIC, args[2].type);
  EXPECT_EQ(1u, uiErrorCount_RT);
  EXPECT_EQ(1, block_runs);
}

// The block answers Long(5) in all three cases, so a difference in the result comes from the
// options alone. With ZU_TE_DEFAULT that answer is turned into NIL; with ZU_TE_NOSUBST both flags
// are clear and the 5 still comes through.
TEST_F(Errors, TypeErrorOptionBits) {
  install_block();
  answer = Long(5);
  struct Case {
    uint32_t options;
    bool subst, deflt;
    uint32_t result_type;
  } cases[] = {{0, true, false, ZU_T_LONGINT},
               {ZU_TE_DEFAULT, false, true, ZU_T_NIL},
               {ZU_TE_NOSUBST, false, false, ZU_T_LONGINT}};
  for (const Case &c : cases) {
    seen.clear();
    USUAL r = ZuUsualOf(MyTypeError(142, Nil(), 1, ZU_T_LONGINT, ZU_T_LONGINT, c.options, nullptr));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(c.subst, seen[0].fCanSubstitute != 0) << c.options;
    EXPECT_EQ(c.deflt, seen[0].fCanDefault != 0) << c.options;
    EXPECT_EQ(c.result_type, r.type) << "only a default-only error turns every answer to NIL";
  }
}

TEST_F(Errors, RetryCountsUntilAnErrorThatCannotRetry) {
  install_block();
  answer = Logic(true);
  MyNoVarGetError(295, 33, nullptr);
  MyNoVarPutError(297, 33, nullptr);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(1u, seen[0].dwTries);
  EXPECT_EQ(2u, seen[1].dwTries);
  EXPECT_EQ("GET", seen[0].operation);
  EXPECT_EQ(14u, seen[0].dwGenCode);
  EXPECT_EQ(27u, seen[1].dwGenCode);
  EXPECT_EQ(2u, uiTries_RT);
  MyStrOverError(0, nullptr);
  EXPECT_EQ(0u, uiTries_RT);
  EXPECT_EQ(0u, seen.back().dwTries);
  // A retryable error answered FALSE resets the count as well.
  MyNoVarGetError(295, 33, nullptr);
  answer = Logic(false);
  MyNoVarGetError(295, 33, nullptr);
  EXPECT_EQ(2u, seen.back().dwTries);
  EXPECT_EQ(0u, uiTries_RT);
}

TEST_F(Errors, RaiserFieldsByKind) {
  install_block();
  USUAL null_array = U(0, ZU_T_ARRAY);
  MyBoundError(348, &null_array, 7, nullptr);
  MyNullArrayError(348, 2, ZU_T_ARRAY, nullptr);
  MyZeroDivLongError(38, -12, nullptr);
  MyZeroDivDwordError(38, 4000000000u, nullptr);
  MyRoErrorArray(0, nullptr);
  MyPtrError(179, 0xABCD, 1, nullptr);
  MyNumOverError(195, "123456", nullptr);
  ASSERT_EQ(7u, seen.size());
  EXPECT_EQ(2u, seen[0].dwGenCode);
  EXPECT_EQ(0u, seen[0].dwMaxSize);
  EXPECT_EQ("7", seen[0].arg);
  EXPECT_EQ(1u, seen[1].dwGenCode);
  EXPECT_EQ("NULL_ARRAY", seen[1].operation);
  EXPECT_EQ(ZU_T_ARRAY, seen[1].dwSubstType);
  EXPECT_EQ("-12", seen[2].arg);
  EXPECT_EQ(ZU_T_LONGINT, seen[2].dwSubstType);
  EXPECT_EQ("4000000000", seen[3].arg);
  EXPECT_EQ(ZU_T_DWORD, seen[3].dwSubstType);
  EXPECT_EQ(39u, seen[4].dwGenCode);
  EXPECT_EQ("ArrayProtect()", seen[4].function);
  EXPECT_EQ(51u, seen[5].dwGenCode);
  EXPECT_EQ(ZU_T_PTR, seen[5].dwArgType);
  EXPECT_FALSE(seen[5].fCanDefault);
  EXPECT_EQ(4u, seen[6].dwGenCode);
  EXPECT_TRUE(seen[6].fCanDefault);
  EXPECT_EQ("123456", seen[6].arg);
}

TEST_F(Errors, OperatorErrorDescribesTheRightOperand) {
  install_block();
  TestString x("x");
  MyEulerError2(35, Long(1), x.usual(), ZU_T_LONGINT, "+", nullptr);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("+, Arg:x, Type:STRING", seen[0].operation);
  EXPECT_EQ(30u, seen[0].dwGenCode);
  EXPECT_EQ(ZU_T_LONGINT, seen[0].dwTypeRequired);
  EXPECT_EQ(ZU_T_STRING, seen[0].dwArgType);
  EXPECT_EQ(2u, seen[0].dwArgNum);
  EXPECT_EQ("x", seen[0].arg);
  // A long operand text is cut to the operator text area, never written past it.
  TestString big(std::string(200, 'y'));
  MyEulerError2(35, Long(1), big.usual(), ZU_T_LONGINT, "+", nullptr);
  EXPECT_EQ(31u, seen[1].operation.size());
}

TEST_F(Errors, ProcessorLevelRaisersKeepEveryRegister) {
  install_block();
  void (ZU_STDCALL *raisers[])(void) = {_RefErr, _OverFlowErr, _DivZeroErr, _OverFlowErrConv, MyProtError};
  const uint32_t gen[] = {29, 4, 5, 4, 50};
  for (int i = 0; i < 5; ++i) {
    const uint32_t in[6] = {0x11111111, 0x22222222, 0x33333333,
                            0x44444444, 0x55555555, 0x66666666};
    uint32_t out[6] = {};
    zutest_regs_across(raisers[i], in, out);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(in[k], out[k]) << "raiser " << i << " register " << k;
  }
  ASSERT_EQ(5u, seen.size());
  for (int i = 0; i < 5; ++i) {
    EXPECT_STREQ("ZU-CODE", seen[i].pszSubSystem);
    EXPECT_EQ(2u, seen[i].dwSeverity);
    EXPECT_EQ(gen[i], seen[i].dwGenCode);
    EXPECT_TRUE(seen[i].fCanDefault);
  }
  EXPECT_EQ(zutest::kAtomConv, seen[3].symFunc);
}

TEST_F(Errors, ErrorBlockAndErrorCountSetters) {
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), ErrorBlock(0));
  install_block();
  USUAL installed = block_value(zutest_block1);
  EXPECT_EQ(ZuResult(installed.value, installed.type), ErrorBlock(0));
  EXPECT_EQ(ZuResult(installed.value, installed.type), ErrorBlock(1, Nil()));
  // A wrong type is a type error for ERRORBLOCK, answered by the block still installed.
  answer = Long(1);
  EXPECT_EQ(ZuResult(installed.value, installed.type), ErrorBlock(1, Long(5)));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(zutest::kAtomErrorBlock, seen[0].symFunc);
  EXPECT_EQ(ZU_T_CODEBLOCK, seen[0].dwTypeRequired);
  EXPECT_TRUE(seen[0].fCanDefault);
  EXPECT_EQ(ZuResult(installed.value, installed.type), ErrorBlock(0));

  answer = Nil();
  MyStrOverError(0, nullptr);
  MyStrOverError(0, nullptr);
  EXPECT_EQ(ZuResult(3, ZU_T_LONGINT), ErrorCount(0));
  EXPECT_EQ(ZuResult(3, ZU_T_LONGINT), ErrorCount(1, Long(0)));
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ErrorCount(1, Nil()));
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ErrorCount(1, Long(70000)));  // overflow, kept
  EXPECT_EQ(4u, seen.back().dwGenCode);
  EXPECT_EQ(1u, uiErrorCount_RT) << "only the overflow error itself was counted";
}

TEST_F(Errors, ErrorFuncReplacesTheGenerator) {
  USUAL before = ZuUsualOf(ErrorFunc(0));
  EXPECT_EQ(ZU_T_PTR, before.type);
  EXPECT_EQ(0u, before.value) << "no generator is set until the first error";
  install_block();
  MyStrOverError(0, nullptr);
  EXPECT_EQ(1, generator_calls);
  USUAL found = ZuUsualOf(ErrorFunc(1, U(reinterpret_cast<uint32_t>(&error_generator), ZU_T_PTR)));
  EXPECT_EQ(reinterpret_cast<uint32_t>(&error_generator), found.value);
  // A value that is not a PTR is a pointer error and changes nothing.
  ErrorFunc(1, Long(3));
  EXPECT_EQ(51u, seen.back().dwGenCode);
  EXPECT_EQ(zutest::kAtomErrorFunc, seen.back().symFunc);
}

TEST_F(Errors, PostedTextsSurviveRecycling) {
  ErrInfo r{};
  r.pszSubSystem = "DRIVER";
  r.pszArg = "kept text";
  PutError(&r);
  for (int i = 0; i < 120; ++i) MsgGetString("filler");
  install_block();
  EXPECT_EQ(-1, _eError());
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("kept text", seen[0].arg);
  EXPECT_EQ("DRIVER", seen[0].subsystem);
  EXPECT_EQ(3u, seen[0].dwSeverity);
}

TEST_F(Errors, DatabaseHelpersPostAndAnswer) {
  install_block();
  USUAL v = Long(12);
  EXPECT_EQ(-1, ArgError(&v, 1001, 0));
  EXPECT_EQ(0, block_runs) << "a posted record is not raised";
  struct Case {
    USUAL answer;
    int32_t code;
  } cases[] = {{Logic(false), -1}, {Logic(true), -1}, {Long(1), -1}, {Nil(), -1}};
  // A default-only record: ErrorExec answers NIL whatever the block says, so the code is -1.
  for (const Case &c : cases) {
    answer = c.answer;
    EXPECT_EQ(c.code, ArgError(&v, 1001, 1)) << c.answer.type << "/" << c.answer.value;
  }
  EXPECT_EQ("DBCMD", seen.back().subsystem);
  EXPECT_EQ(1u, seen.back().dwGenCode);
  EXPECT_EQ(1001u, seen.back().dwSubCode);
  EXPECT_EQ(3u, seen.back().dwSeverity);
  EXPECT_EQ("        12", seen.back().arg);
  EXPECT_EQ(-1, xNoTableError(1));
  EXPECT_EQ(35u, seen.back().dwGenCode);
  EXPECT_EQ(1050u, seen.back().dwSubCode);
  // A record that may be retried or defaulted (as a driver's open error is): FALSE is 0,
  // TRUE is 1, anything else -1.
  struct Retry {
    USUAL answer;
    int32_t code;
  } retries[] = {{Logic(false), 0}, {Logic(true), 1}, {Long(0), 0}, {Nil(), -1}};
  for (const Retry &c : retries) {
    ErrInfo r{};
    r.pszSubSystem = "DRIVER";
    r.dwGenCode = ZU_EG_OPEN;
    r.fCanDefault = r.fCanRetry = 1;
    PutError(&r);
    answer = c.answer;
    EXPECT_EQ(c.code, _eError()) << c.answer.type << "/" << c.answer.value;
  }
}

namespace {
// A counted-convention function that fails on its second argument and names its caller's
// frame, as compiled code does.
uint32_t failing_return;
// Must not be inlined: the test needs a real call instruction, a return address and a frame of its
// own.
__attribute__((noinline)) ZU_RESULT failing_function(uint32_t count, USUAL a, USUAL b) {
  // A near call stores its target relative to the address after it. With a return address of
  // 0x1005 and an operand of 0xFFB, the function lies at 0x2000. Unsigned addition wraps, so a
  // backward call works too.
  failing_return = reinterpret_cast<uint32_t>(__builtin_return_address(0));
  // The high bit marks that a frame is passed in the last argument; it is stripped from the symbol
  // in the record.
  return MyTypeError(142 | 0x80000000u, b, 2, ZU_T_LONGINT, ZU_T_LONGINT, ZU_TE_NOSUBST,
                     __builtin_frame_address(0));
}
}  // namespace

TEST_F(Errors, FrameOfTheFailingCallIsDescribed) {
  install_block();
  ZU_KIDSTACKENTRY *before = GetKidStackPtr();
  failing_function(0x20002, Long(1), Logic(true));
  EXPECT_EQ(before, GetKidStackPtr()) << "the raiser leaves the root stack as it found it";
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(zutest::kAtomRefLong, seen[0].symFunc) << "the frame flag is not part of the symbol";
  // The runtime argument list replaces the caller's area in pArgs.
  const uint16_t *counts = static_cast<const uint16_t *>(seen[0].pArgs);
  EXPECT_EQ(2, counts[0]);
  // The call into failing_function was a direct near call: its operand leads to it.
  EXPECT_EQ(reinterpret_cast<uint32_t>(&failing_function),
            failing_return + seen[0].dwCallOperand);
}

using ErrorsDeathTest = Errors;

// install_block is left out on purpose: with nothing to answer the error, the process exits with
// code 3. EXPECT_EXIT runs the statement in a child process, so the test process itself carries
// on.
TEST_F(ErrorsDeathTest, NoErrorBlockEndsTheProgram) {
  // Internal error 49: the nation text of the code (the number alone without a library).
  std::string general = Str(ErrString(49));
  if (general.empty()) general = "Internal Error 49";
  EXPECT_EXIT(MyStrOverError(0, nullptr), ::testing::ExitedWithCode(3), general + "\r\n");
}

namespace {
// Raises a new error from inside the handler, so the first error leads to run 1 and the nested one
// to run 2. The error raised in run 2 ends the program. The progress lines go to stderr because
// that is the output EXPECT_EXIT matches.
ZU_RESULT failing_block(uint32_t, const USUAL *) {
  ++block_runs;
  fprintf(stderr, "block run %d\n", block_runs);
  MyStrOverError(0, nullptr);
  return ZuResult(0, ZU_T_NIL);
}
}  // namespace

TEST_F(ErrorsDeathTest, ErrorInsideTheSecondRunOfTheBlockEndsTheProgram) {
  // Replaces the body set by SetUp; the installed block value stays the same.
  block1_body = failing_block;
  install_block();
  EXPECT_EXIT(MyStrOverError(0, nullptr), ::testing::ExitedWithCode(3),
              "block run 1\nblock run 2\n(.|\n)*Error in Errorhandler");
}

namespace {
ZU_RESULT throwing_block(uint32_t, const USUAL *) {
  ++block_runs;
  throw std::runtime_error("native code failed");
}
// Raises one error of its own in its first run; the second run answers.
ZU_RESULT raising_once_block(uint32_t, const USUAL *) {
  if (++block_runs == 2) MyStrOverError(0, nullptr);
  return ZuResult(0, ZU_T_NIL);
}
}  // namespace

// An exception of native code that leaves the error block leaves the recursion guard as it
// was: the next error is a fresh one, whose block may still raise once inside itself.
TEST_F(ErrorsDeathTest, AnExceptionLeavingTheBlockEndsItsRun) {
  block1_body = throwing_block;
  install_block();
  EXPECT_EXIT(
      {
        try {
          MyStrOverError(0, nullptr);
        } catch (const std::runtime_error &) {
          fprintf(stderr, "caught\n");
        }
        block1_body = raising_once_block;
        MyStrOverError(0, nullptr);
        fprintf(stderr, "block runs: %d\n", block_runs);
        exit(0);
      },
      ::testing::ExitedWithCode(0), "caught\nblock runs: 3\n");
}

TEST_F(Errors, LenOfAnotherTypeIsAnArgumentError) {
  install_block();
  answer = Long(99);
  EXPECT_EQ(0u, Len(Long(12))) << "the result is 0 whatever the handler answers";
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(zutest::kAtomLen, seen[0].symFunc);
  EXPECT_EQ(1u, seen[0].dwArgNum);
  EXPECT_EQ(33u, seen[0].dwGenCode);
  EXPECT_EQ(ZU_T_LONGINT, seen[0].dwArgType);
}
