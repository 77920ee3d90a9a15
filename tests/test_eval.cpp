// Evaluation of compiled code blocks through Eval (called as compiled code calls it) and
// CEval (as library code calls it): the declared-count word, missing and surplus
// arguments, the evaluation stack, the errors and unwinding through the evaluator.
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>

#include <stdexcept>
#include <vector>

using namespace zutest;

extern "C" {
void zutest_cb0(void);
// The digits in these entry names match the parameter counts that the tests expect: 2 here, 40 for
// zutest_cb40.
void zutest_cb2(void);
void zutest_cb40(void);
void zutest_cbcc(void);
// Takes a full count word, unlike CEval, which the tests give a plain number. Both count the block
// itself as the first argument.
uint64_t zutest_eval3(uint32_t count, const USUAL four[4], int32_t *esp_moved);
}

namespace {

// What the block implementation saw, per call.
struct Seen {
  uint32_t count, pcount, argcount;
  USUAL params[4];
  // Read while the block runs, so its distance from the fixture's base is the number of pairs held
  // at that moment.
  ZU_EVALPAIR *eval_position;
};
std::vector<Seen> calls;
// Optional behaviour of the block: nested evaluations or an exception.
int nest_limit;
bool throw_inside;

USUAL cb(void (*entry)(void)) { return USUAL{reinterpret_cast<uint32_t>(entry), ZU_T_CODEBLOCK}; }

}  // namespace

// Records what it sees before it throws or nests, so calls also counts runs that end in an
// exception. The result carries the passed count: two arguments give 102, none gives 100.
extern "C" __attribute__((visibility("hidden"))) ZU_RESULT zutest_cb_impl(uint32_t count, ...) {
  Seen s{count, PCount(), ArgCount(), {}, _GetEvalStack()};
  // Reads four parameters however many were passed or declared; the tests rely on NIL for those
  // the block does not have.
  for (uint32_t i = 0; i < 4; ++i) s.params[i] = ZuUsualOf(_GetFParam(i + 1));
  calls.push_back(s);
  if (throw_inside) throw std::runtime_error("out of the block");
  // The size already includes this call. With nest_limit 0 nothing nests; a positive limit stops
  // the recursion once that many calls are recorded.
  if (static_cast<int>(calls.size()) < nest_limit) CEval(1, cb(zutest_cb2));
  return ZuResult(100 + s.pcount, ZU_T_LONGINT);
}

namespace {

std::vector<zutest::seen_error> &errors_seen = zutest::errors;
USUAL answer = {0, ZU_T_NIL};

// Reads answer at the time of the error, so a test must set it before the evaluation that fails.
ZU_RESULT answering_block(uint32_t, const USUAL *) { return ZuResult(answer.value, answer.type); }

struct {
  uint32_t syms[1];
  // The address stays 0 until SetUp fills it in, which must happen before start_runtime receives
  // the table. The 1 is the generator's parameter count.
  uint32_t pairs[2];
} function_table = {{zutest::kAtomDefErrorGen}, {0, 1}};

class Evaluation : public ::testing::Test {
 protected:
  void SetUp() override {
    function_table.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &function_table}));
    ASSERT_EQ(0u, _PII());
    calls.clear();
    errors_seen.clear();
    nest_limit = 0;
    throw_inside = false;
    answer = Nil();
    block1_body = answering_block;
    ErrorBlock(1, block_value(zutest_block1));
    // Taken last, as the reference for every position check; the tests compare distances from it,
    // not absolute addresses.
    base = _GetEvalStack();
  }
  void TearDown() override {
    // Reverses the order of SetUp, where _PII follows the start of the runtime.
    _PIX();
    RTExit();
  }
  ZU_EVALPAIR *base = nullptr;
};

}  // namespace

TEST_F(Evaluation, SurplusArgumentsAreLeftUnreadAndTheStackIsDisplaced) {
  // The block and three arguments, one more than zutest_cb2 declares. The block therefore sees the
  // count word (2, 2) although the caller passed (4, 4).
  const USUAL four[4] = {cb(zutest_cb2), Long(1), Long(2), Long(3)};
  int32_t moved = 0;
  const USUAL r = ZuUsualOf(zutest_eval3(ZU_COUNT_WORD(4, 4), four, &moved));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(ZU_COUNT_WORD(2, 2), calls[0].count);
  EXPECT_EQ(2u, calls[0].pcount);
  EXPECT_EQ(2u, calls[0].argcount);
  EXPECT_EQ(1u, calls[0].params[0].value);
  EXPECT_EQ(2u, calls[0].params[1].value);
  EXPECT_EQ(ZU_T_NIL, calls[0].params[2].type) << "the third argument is not seen";
  EXPECT_EQ(base, calls[0].eval_position) << "no pair for a block entered by a jump";
  // One USUAL is two 32-bit words, a value and a type, hence 8 bytes.
  EXPECT_EQ(8, moved) << "the block argument was dropped from the caller's stack";
  EXPECT_EQ(ZuResult(102, ZU_T_LONGINT), ZuResult(r.value, r.type));

  // Exactly the declared number: also entered by a jump.
  calls.clear();
  // The same four values are handed over, but the count covers only the block and two arguments,
  // so Long(3) is not part of the call.
  zutest_eval3(ZU_COUNT_WORD(3, 3), four, &moved);
  EXPECT_EQ(8, moved);
  EXPECT_EQ(2u, calls.at(0).pcount);
}

TEST_F(Evaluation, MissingArgumentsAreNil) {
  struct Case {
    uint32_t passed;
    USUAL a1;
  } cases[] = {{0, Nil()}, {1, Long(5)}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.passed);
    calls.clear();
    // CEval counts the block too, so passing one argument means a count of 2. The block then sees
    // the count word (1, 2): one passed, two declared, and the second reads as NIL.
    const USUAL r = ZuUsualOf(c.passed ? CEval(2, cb(zutest_cb2), c.a1) : CEval(1, cb(zutest_cb2)));
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(ZU_COUNT_WORD(c.passed, 2), calls[0].count);
    EXPECT_EQ(c.passed, calls[0].pcount);
    EXPECT_EQ(2u, calls[0].argcount);
    EXPECT_EQ(c.a1.type, calls[0].params[0].type);
    EXPECT_EQ(c.a1.value, calls[0].params[0].value);
    EXPECT_EQ(ZU_T_NIL, calls[0].params[1].type);
    EXPECT_EQ(base + 1, calls[0].eval_position) << "one pair while the block runs";
    EXPECT_EQ(base, _GetEvalStack()) << "and given back afterwards";
    EXPECT_EQ(ZuResult(100 + c.passed, ZU_T_LONGINT), ZuResult(r.value, r.type));
  }

  // Many declared parameters, few passed: all of them are there and NIL.
  calls.clear();
  CEval(2, cb(zutest_cb40), Long(9));
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(ZU_COUNT_WORD(1, 40), calls[0].count);
  EXPECT_EQ(9u, calls[0].params[0].value);
  // Seen keeps only four parameters, so the fourth stands for the 39 that were not passed.
  EXPECT_EQ(ZU_T_NIL, calls[0].params[3].type);
}

TEST_F(Evaluation, DeclaredCountWordAndFiller) {
  // 0xCC before the entry: no parameters declared, so every argument is surplus.
  CEval(3, cb(zutest_cbcc), Long(1), Long(2));
  CEval(2, cb(zutest_cb0), Long(1));
  ASSERT_EQ(2u, calls.size());
  for (const Seen &s : calls) {
    // The whole count word is 0: surplus arguments appear neither in the passed nor in the
    // declared half.
    EXPECT_EQ(0u, s.count);
    EXPECT_EQ(0u, s.pcount);
    EXPECT_EQ(ZU_T_NIL, s.params[0].type);
  }
}

TEST_F(Evaluation, WrongBlockTypesRaiseTheTypeErrorNamingEval) {
  answer = Long(31);
  // The second value has the right type but a null address, so it fails although dwArgType equals
  // dwTypeRequired.
  const USUAL wrong[] = {Long(4), U(0, ZU_T_CODEBLOCK), Nil(), Logic(true)};
  for (const USUAL &w : wrong) {
    SCOPED_TRACE(w.type);
    errors_seen.clear();
    const USUAL r = ZuUsualOf(CEval(2, w, Long(1)));
    EXPECT_EQ(ZuResult(31, ZU_T_LONGINT), ZuResult(r.value, r.type)) << "the handler's value";
    ASSERT_EQ(1u, errors_seen.size());
    EXPECT_EQ(33u, errors_seen[0].dwGenCode);
    EXPECT_EQ(zutest::kAtomEval, errors_seen[0].symFunc);
    EXPECT_EQ(1u, errors_seen[0].dwArgNum);
    EXPECT_EQ(ZU_T_CODEBLOCK, errors_seen[0].dwTypeRequired);
    EXPECT_EQ(w.type, errors_seen[0].dwArgType);
  }
  // No block at all.
  errors_seen.clear();
  // With a count of 0 there is not even a first argument to examine; it must still raise one error
  // and enter no block.
  CEval(0);
  EXPECT_EQ(1u, errors_seen.size());
  EXPECT_TRUE(calls.empty());
}

TEST_F(Evaluation, FullEvaluationStackRaisesCode48) {
  // Each level evaluates the next with too few arguments, so each holds a pair.
  nest_limit = 100;
  CEval(1, cb(zutest_cb2));
  EXPECT_EQ(64u, calls.size()) << "64 pairs, then the 65th evaluation fails";
  ASSERT_EQ(1u, errors_seen.size());
  EXPECT_EQ(48u, errors_seen[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomEval, errors_seen[0].symFunc);
  EXPECT_STREQ("EVAL", errors_seen[0].pszOperation);
  EXPECT_EQ(base + 64, calls.back().eval_position);
  EXPECT_EQ(base, _GetEvalStack());
}

TEST_F(Evaluation, UnwindingThroughTheEvaluatorAndResettingItsStack) {
  throw_inside = true;
  // Too few arguments, so the exception passes an evaluation that holds a pair. The next call
  // passes exactly two, which enters the block by a jump without a pair. Both must end at base.
  EXPECT_THROW(CEval(1, cb(zutest_cb2)), std::runtime_error);
  EXPECT_THROW(CEval(3, cb(zutest_cb2), Long(1), Long(2)), std::runtime_error);
  EXPECT_EQ(2u, calls.size());
  EXPECT_EQ(base, _GetEvalStack());

  // Sequences put the position back themselves; only positions inside the stack count.
  _ResetEvalStack(base + 5);
  EXPECT_EQ(base + 5, _GetEvalStack());
  // One past the position of a full stack, base + 64, so the request is ignored and base + 5
  // remains.
  _ResetEvalStack(base + 65);
  EXPECT_EQ(base + 5, _GetEvalStack());
  _ResetEvalStack(base);
  EXPECT_EQ(base, _GetEvalStack());
}

namespace {
struct MethodCall {
  uint32_t count, self;
  USUAL a1, a2;
  ZU_EVALPAIR *eval_position;
};
std::vector<MethodCall> method_calls;
}  // namespace

// Send enters a method with the stack 4 bytes off the alignment a C function expects (it
// removes 12 bytes of its caller's stack); the method realigns, or sanitizer builds misplace
// its frame.
extern "C" __attribute__((visibility("hidden"), force_align_arg_pointer)) ZU_RESULT
eval_method(uint32_t count, uint32_t self, USUAL a1, USUAL a2) {
  method_calls.push_back(MethodCall{count, self, a1, a2, _GetEvalStack()});
  return ZuResult(a1.value + a2.value, ZU_T_LONGINT);
}

TEST_F(Evaluation, ObjectAnswersEvalThroughItsMethod) {
  // The order matters: the atom table must exist before the class name is added, the class before
  // its method, and both before an instance is created.
  AtomInit();
  ASSERT_EQ(0, CreateAtomTable(1 << 20, 1 << 16));
  const uint32_t cls = SysAddAtom("EVALUATOR");
  ASSERT_EQ(0, DeclareClass(cls, 0, 8, 0, nullptr, 0, 0));
  // The parameter count of 2 leaves out Self, as does the count word the method receives.
  ASSERT_EQ(0, DeclareMethod(cls, 86 /* EVAL */, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                             reinterpret_cast<void *>(&eval_method), 2));
  USUAL obj = ZuUsualOf(CCreateInstance(1, U(cls, ZU_T_SYMBOL)));
  ASSERT_EQ(ZU_T_OBJECT, obj.type);
  // Registers the address of a local variable, so it has to be unregistered before the test
  // returns.
  RegisterKid(&obj, 1, 1);

  const USUAL r = ZuUsualOf(CEval(3, obj, Long(2), Long(40)));
  EXPECT_EQ(ZuResult(42, ZU_T_LONGINT), ZuResult(r.value, r.type));
  ASSERT_EQ(1u, method_calls.size());
  EXPECT_EQ(2u, ZU_COUNT_ARGS(method_calls[0].count)) << "the arguments after Self";
  EXPECT_EQ(obj.value, method_calls[0].self);
  EXPECT_EQ(2u, method_calls[0].a1.value);
  EXPECT_EQ(40u, method_calls[0].a2.value);
  // Unlike a compiled block given its exact number of arguments, a method holds a pair even though
  // none is missing.
  EXPECT_EQ(base + 1, method_calls[0].eval_position) << "a pair while the method runs";
  EXPECT_EQ(base, _GetEvalStack());
  EXPECT_TRUE(errors_seen.empty());
  UnRegisterKid(&obj);
  AtomExit();
}
