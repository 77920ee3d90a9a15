// BEGIN SEQUENCE and BREAK, SetJmp/LongJmp, ErrorLevel and the internal-error path, driven
// the way compiled code drives them (tests/helpers/sequence_caller.S enters a sequence as
// compiled code does).
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/nation.h>
#include <zuleno/sequence.h>

#include <vector>

using namespace zutest;

extern "C" uint32_t zutest_sequence(void (*fn)(void *), void *ctx, USUAL *out);

namespace {

std::vector<zutest::seen_error> &seen = zutest::errors;
ErrInfo *record;  // the current error record, as the generator receives it
extern "C" ZU_RESULT seq_generator(uint32_t count, USUAL info) {
  record = reinterpret_cast<ErrInfo *>(info.value);
  return zutest_error_generator(count, info);
}
struct {
  uint32_t syms[1];
  uint32_t pairs[2];
} functions = {{zutest::kAtomDefErrorGen}, {0, 1}};

class Sequence : public ::testing::Test {
 protected:
  void SetUp() override {
    functions.pairs[0] = reinterpret_cast<uint32_t>(&seq_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &functions}));
    seen.clear();
    block1_body = nullptr;
    ErrorBlock(1, block_value(zutest_block1));
  }
  void TearDown() override { RTExit(); }
};

// A resource a frame between the BREAK and the sequence holds.
struct held {
  int *released;
  ~held() { ++*released; }
};

void break_with_five(void *) { LabelJump(Long(5)); }

struct nest {
  int levels;
  int released;
  USUAL value;
};
__attribute__((noinline)) void nested(nest *n, int level) {
  held h{&n->released};
  if (level == n->levels) LabelJump(n->value);
  else nested(n, level + 1);
  n->released += 100;  // never reached
}
void run_nested(void *ctx) { nested(static_cast<nest *>(ctx), 1); }

}  // namespace

TEST_F(Sequence, BreakResumesAtTheRecoverWithItsValue) {
  EXPECT_EQ(0u, CanBreak());
  EXPECT_EQ(0u, __BreakAddr());
  USUAL v = Nil();
  ZU_KIDSTACKENTRY *roots = GetKidStackPtr();
  EXPECT_EQ(1u, zutest_sequence(break_with_five, nullptr, &v));
  EXPECT_EQ(ZU_T_LONGINT, v.type);
  EXPECT_EQ(5u, v.value);
  EXPECT_EQ(0u, CanBreak()) << "the recover code popped the label";
  EXPECT_EQ(roots, GetKidStackPtr());
}

TEST_F(Sequence, BreakRunsTheCleanupsOfEveryFrameOnTheWay) {
  nest n{3, 0, Long(9)};
  USUAL v = Nil();
  ZU_KIDSTACKENTRY *roots = GetKidStackPtr();
  EXPECT_EQ(1u, zutest_sequence(run_nested, &n, &v));
  EXPECT_EQ(3, n.released) << "each of the three frames released what it held, once";
  EXPECT_EQ(9u, v.value);
  EXPECT_EQ(roots, GetKidStackPtr());
}

namespace {
int block_calls;
ZU_RESULT breaking_block(uint32_t, const USUAL *) {
  ++block_calls;
  LabelJump(Long(42));
  return ZuResult(0, ZU_T_NIL);
}
__attribute__((noinline)) void level3(void *) {
  // A root entry the BREAK must drop (a null descriptor: the collector skips it).
  INCKidStackPtr(reinterpret_cast<uint32_t>(__builtin_frame_address(0)), nullptr);
  MyNoVarGetError(295, 33, nullptr);  // retryable: counts a try
}
__attribute__((noinline)) void level2(void *c) { level3(c); }
__attribute__((noinline)) void level1(void *c) { level2(c); }
}  // namespace

TEST_F(Sequence, BreakFromTheErrorBlockThreeCallsDown) {
  block1_body = breaking_block;
  block_calls = 0;
  USUAL v = Nil();
  ZU_KIDSTACKENTRY *roots = GetKidStackPtr();
  EXPECT_EQ(1u, zutest_sequence(level1, nullptr, &v));
  EXPECT_EQ(42u, v.value);
  EXPECT_EQ(1, block_calls);
  EXPECT_EQ(0u, uiTries_RT);
  EXPECT_EQ(roots, GetKidStackPtr());
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0u, record->dwGenCode) << "a BREAK clears the general code";
  // The handler's recursion state was cleared: the next error runs the block afresh (a
  // stale state would take it for an error inside the block).
  EXPECT_EQ(1u, zutest_sequence(level1, nullptr, &v));
  EXPECT_EQ(2, block_calls);
}

namespace {
extern "C" void zutest_with_activation(uint32_t sym, uint32_t module, void (*body)(void *),
                                       void *ctx);
struct deep {
  uint32_t sym;
  int levels;
  std::string innermost;  // the routine seen just before the BREAK
};
void activation_level(void *ctx) {
  auto *d = static_cast<deep *>(ctx);
  if (--d->levels > 0) {
    zutest_with_activation(d->sym, d->sym + 1, activation_level, ctx);
    return;
  }
  d->innermost = Str(ZuUsualOf(ProcName(0)).value);
  _ResetEvalStack(_GetEvalStack() + 2);  // two block calls still open
  LabelJump(Long(7));
}
}  // namespace

TEST_F(Sequence, BreakPopsTheActivationsAndTheEvaluationStackOfTheFramesItLeaves) {
  deep d{SysAddAtom("DEEPFN"), 3, ""};
  SysAddAtom("DEEPMOD");  // the module atom is the next number
  const std::string before = Str(ZuUsualOf(ProcName(0)).value);
  ZU_EVALPAIR *const eval_before = _GetEvalStack();
  USUAL v = Nil();
  EXPECT_EQ(1u, zutest_sequence(
                    [](void *c) {
                      auto *dp = static_cast<deep *>(c);
                      zutest_with_activation(dp->sym, dp->sym + 1, activation_level, c);
                    },
                    &d, &v));
  EXPECT_EQ(7u, v.value);
  EXPECT_EQ("DEEPFN", d.innermost);
  EXPECT_EQ(before, Str(ZuUsualOf(ProcName(0)).value)) << "the three activations were popped";
  EXPECT_EQ(eval_before, _GetEvalStack());
}

namespace {
uint32_t stale_stack_label;
__attribute__((noinline)) void push_and_return() { LabelPush(0x1234); }
}  // namespace

TEST_F(Sequence, StaleLabelIsASequenceError) {
  block1_body = [](uint32_t, const USUAL *) { return ZuResult(0, ZU_T_NIL); };
  push_and_return();  // its function returns while the label stays
  (void)stale_stack_label;
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), LabelJump(Long(1)));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(10u, seen[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomLabelJump, seen[0].symFunc);
  EXPECT_STREQ("BREAK", seen[0].pszFuncName);
  EXPECT_TRUE(seen[0].fCanSubstitute);
  LabelPop();
  LabelPop();  // one too many
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(zutest::kAtomLabelPop, seen[1].symFunc);
  EXPECT_STREQ("END SEQUENCE", seen[1].pszFuncName);
  EXPECT_TRUE(seen[1].fCanDefault);
}

TEST_F(Sequence, LabelStackHolds1820) {
  block1_body = [](uint32_t, const USUAL *) { return ZuResult(0, ZU_T_NIL); };
  for (int i = 0; i < ZU_LABEL_CAPACITY; ++i) LabelPush(0x1000 + i);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(1u, CanBreak());
  EXPECT_EQ(0x1000u + ZU_LABEL_CAPACITY - 1, __BreakAddr());
  LabelPush(0x9999);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(10u, seen[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomLabelPush, seen[0].symFunc);
  EXPECT_STREQ("BEGIN SEQUENCE", seen[0].pszFuncName);
  EXPECT_EQ(0x1000u + ZU_LABEL_CAPACITY - 1, __BreakAddr()) << "the refused label is not kept";
  for (int i = 0; i < ZU_LABEL_CAPACITY; ++i) LabelPop();
  EXPECT_EQ(0u, CanBreak());
  EXPECT_EQ(1u, seen.size());
}

namespace {
__attribute__((noinline)) void jump_back(ZU_JMPBUF *b, int v, int *released) {
  held h{released};
  LongJmp(b, v);
}
}  // namespace

TEST_F(Sequence, SetJmpAndLongJmp) {
  // The loop index lives in memory (static), so resuming after SetJmp cannot find it stale.
  static const int values[2] = {7, 0};
  static int k;
  for (k = 0; k < 2; ++k) {
    const int value = values[k];
    ZU_JMPBUF buf;
    volatile int rounds = 0;
    int released = 0;
    int32_t r = SetJmp(&buf);
    rounds = rounds + 1;
    if (rounds == 1) {
      EXPECT_EQ(0, r);
      jump_back(&buf, value, &released);
      ADD_FAILURE() << "LongJmp returned";
    }
    EXPECT_EQ(2, rounds);
    EXPECT_EQ(value ? value : -1, r);
    EXPECT_EQ(1, released);
  }
}

TEST_F(Sequence, ErrorLevelAndTheInternalErrorFlag) {
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ErrorLevel(1, Long(4)));
  EXPECT_EQ(ZuResult(4, ZU_T_LONGINT), ErrorLevel(0));
  SetIntError(2);
  EXPECT_EQ(1u, GetIntError());
  EXPECT_EQ(ZuResult(2, ZU_T_LONGINT), ErrorLevel(1, Long(9)));
  EXPECT_EQ(2u, uiErrorLevel_RT);
  SetIntError(0);
  _IError(0, 2, "mode two returns");  // shows the message and comes back
  EXPECT_EQ(3u, uiErrorLevel_RT);
  EXPECT_EQ(0u, GetIntError());
  EXPECT_EQ(ZuResult(3, ZU_T_LONGINT), ErrorLevel(0));
  // The current error record (its address comes with any raised error) names QUIT.
  MyStrOverError(0, nullptr);
  ASSERT_NE(nullptr, record);
  _IError(0, 2, "again");
  EXPECT_EQ(381u, record->symExtra);
}

using SequenceDeathTest = Sequence;

TEST_F(SequenceDeathTest, BreakWithoutASequenceEndsTheProgram) {
  EXPECT_EXIT(LabelJump(Long(1)), ::testing::ExitedWithCode(5333 & 0xFF), "");
}

TEST_F(SequenceDeathTest, InternalErrorEndsTheProgram) {
  // The message starts with the nation text of the general code (the number alone without
  // a nation library), then the caller's text; the nation library's closing text follows.
  std::string general = Str(ErrString(32));
  if (general.empty()) general = "Internal Error 32";
  const std::string closing = _GetStringDXAX(16441);
  EXPECT_EXIT(_IError(32, 0, "broken state"), ::testing::ExitedWithCode(3),
              general + "\r\nbroken state\r\n(.|\n)*" + closing);
}

TEST_F(SequenceDeathTest, QuitEndsWithItsCode) {
  EXPECT_EXIT(_Quit(), ::testing::ExitedWithCode(5333 & 0xFF), "");
}

namespace {
ZU_RESULT breaking_with_code(uint32_t, const USUAL *) {
  LabelJump(Long(static_cast<int32_t>(record->dwGenCode)));
  return ZuResult(0, ZU_T_NIL);
}
__attribute__((noinline)) void fault_here(void *) {
  volatile uintptr_t address = 16;  // computed, so the compiler cannot see it is bad
  *reinterpret_cast<volatile int *>(address) = 1;
}
__attribute__((noinline)) void divide_here(void *) {
  int zero = 0, lo = 10, hi = 0;
  __asm__ volatile("idivl %2" : "+a"(lo), "+d"(hi) : "r"(zero));
}
}  // namespace

TEST_F(Sequence, ProcessorFaultsBecomeRuntimeErrorsThatCanBreak) {
  block1_body = breaking_with_code;
  struct Case {
    void (*fn)(void *);
    uint32_t os_code, gen_code;
  } cases[] = {{fault_here, 0xC0000005u, 50}, {divide_here, 0xC0000094u, 5}};
  for (const Case &c : cases) {
    seen.clear();
    USUAL v = Nil();
    ZU_KIDSTACKENTRY *roots = GetKidStackPtr();
    EXPECT_EQ(1u, zutest_sequence(c.fn, nullptr, &v));
    EXPECT_EQ(c.gen_code, v.value);
    ASSERT_EQ(1u, seen.size());
    EXPECT_STREQ("ZU-CODE", seen[0].pszSubSystem);
    EXPECT_EQ(c.os_code, seen[0].dwOsCode);
    EXPECT_EQ(4660u, seen[0].dwSubCode);
    EXPECT_EQ(2u, seen[0].dwSeverity);
    EXPECT_EQ(roots, GetKidStackPtr());
  }
  // A third fault after two recovered ones is handled just the same.
  USUAL v = Nil();
  EXPECT_EQ(1u, zutest_sequence(fault_here, nullptr, &v));
  EXPECT_EQ(50u, v.value);
}

TEST_F(Sequence, AFaultOutsideKnownCodeEndsTheProgram) {
  // A jump to an address no loaded object holds: nothing there could be carried on from.
  block1_body = breaking_with_code;
  EXPECT_EXIT(
      {
        USUAL v = Nil();
        volatile uintptr_t address = 16;  // computed: the compiler cannot see it is bad
        zutest_sequence(reinterpret_cast<void (*)(void *)>(address), nullptr, &v);
      },
      ::testing::ExitedWithCode(255), "outside the code of the runtime and the program");
}
