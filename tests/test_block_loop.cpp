// One run-time block evaluated over a whole array (AEval and its kin, AScan, ASort): the
// frame, code and stack made for the first element serve the later ones only while the
// block's body keeps the bytes verified then; a body changed in the middle of the walk is
// verified again (and refused when it no longer passes), a redeclared EVAL is sent, and a
// walk left by an exception gives back its root-stack entries and evaluation-stack pairs.
#include "helpers/pcode_fixture.h"

#include <zuleno/arrays.h>
#include <zuleno/dynmem.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zutest;

namespace {

// The compiled test block of two parameters runs this.
std::function<ZU_RESULT()> native;
ZU_RESULT run_native(uint32_t, const USUAL *) { return native(); }

class BlockLoop : public PcodeRuntime {
 protected:
  // The blocks and arrays of a case, registered with the collector: an allocation may move
  // them, and they are read back from here after every call.
  static inline USUAL kept[4];
  void SetUp() override {
    PcodeRuntime::SetUp();
    for (USUAL &u : kept) u = Nil();
    RegisterKid(kept, 4, 1);
  }
  // A new array of n elements, each the given value.
  static USUAL array_of(uint32_t n, USUAL v) {
    const uint32_t a = ArrayCreate(n);
    for (uint32_t i = 1; i <= n; ++i) ArrayPut(a, i, v);
    return USUAL{a, ZU_T_ARRAY};
  }
  void overwrite(PcodeString &body, const std::string &program) {
    const std::vector<uint8_t> code = pcode_assemble(program, names);
    ASSERT_EQ(body.size(), code.size() + 8);
    std::memcpy(body.bytes() + 8, code.data(), code.size());
  }
  static std::vector<USUAL> elements(USUAL arr, uint32_t n) {
    std::vector<USUAL> v;
    for (uint32_t i = 1; i <= n; ++i) v.push_back(ZuUsualOf(ArrayGet(arr.value, i)));
    return v;
  }
};

TEST_F(BlockLoop, ABodyChangedDuringTheWalkIsVerifiedAgain) {
  // {|x| Eval(x), 1}: each element is the compiled block, which rewrites the body.
  kept[0] = block(1, "PUSHFRAMEX 16\nEVAL 1\nPOP\nPUSHSHORT 1\nEND");
  PcodeString &body = bodies.back();
  int calls = 0;
  native = [&] {
    ++calls;
    if (calls == 2) overwrite(body, "PUSHFRAMEX 16\nEVAL 1\nPOP\nPUSHSHORT 2\nEND");
    if (calls == 3) overwrite(body, "PUSHFRAMEX 48\nEVAL 1\nPOP\nPUSHSHORT 3\nEND");
    return ZuResult(0, ZU_T_NIL);
  };
  block2_body = run_native;
  kept[1] = array_of(4, block_value(zutest_block2));
  pc_answer = Long(99);  // the handler defaults the refusal: the result is NIL
  AEvalA(2, kept[1], kept[0]);
  const std::vector<USUAL> got = elements(kept[1], 4);
  // The second run was under way when the body changed: it finishes the code it verified.
  EXPECT_TRUE(same(Long(1), got[0]));
  EXPECT_TRUE(same(Long(1), got[1]));
  EXPECT_TRUE(same(Long(2), got[2])) << "the new body runs";
  EXPECT_TRUE(same(Nil(), got[3])) << "a body out of the window is refused";
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(7u, pc_errors[0].dwGenCode);
  EXPECT_EQ(3, calls) << "the refused body never ran";
}

std::vector<uint32_t> sent_indices;
// A method may be entered by the send's jump with the stack only 4-byte aligned; the
// body realigns it, as the runtime's own methods do.
extern "C" __attribute__((force_align_arg_pointer)) ZU_RESULT ZU_CDECL
sent_eval(uint32_t, uint32_t, USUAL, USUAL index) {
  sent_indices.push_back(index.value);
  return ZuResult(0, ZU_T_NIL);
}

TEST_F(BlockLoop, EvalRedeclaredDuringTheWalkIsSent) {
  // {|x, i| Eval(x), Rec(i)}; the element's compiled block redeclares EVAL of _CODEBLOCK
  // at its second evaluation, while the second run of the body is under way.
  kept[0] = block(2, "PUSHFRAMEX 16\nEVAL 1\nPOP\nPUSHFRAMEX 24\nCALL 0x10001 =rec\nEND");
  int calls = 0;
  native = [&] {
    if (++calls == 2)
      DeclareMethod(116, 86, ZU_METHOD_KIND(ZU_MK_METHOD, 0), reinterpret_cast<void *>(&sent_eval), 2);
    return ZuResult(0, ZU_T_NIL);
  };
  block2_body = run_native;
  sent_indices.clear();
  kept[1] = array_of(4, block_value(zutest_block2));
  AEvalOld(2, kept[1], kept[0]);  // passes the element and its index
  ASSERT_EQ(2u, pc_calls.size());
  EXPECT_EQ(1u, pc_calls[0].args.at(0).value);
  EXPECT_EQ(2u, pc_calls[1].args.at(0).value);
  EXPECT_EQ((std::vector<uint32_t>{3, 4}), sent_indices) << "then the new EVAL answers";
  EXPECT_TRUE(pc_errors.empty());
  DeclareMethod(116, 86, ZU_METHOD_KIND(ZU_MK_METHOD, 0), reinterpret_cast<void *>(&CBRTEval), 0);
}

TEST_F(BlockLoop, AWalkLeftByAnExceptionGivesEverythingBack) {
  ZU_KIDSTACKENTRY *top = GetKidStackPtr();
  ZU_EVALPAIR *eval = _GetEvalStack();
  int calls = 0;
  native = [&]() -> ZU_RESULT {
    if (++calls == 3) throw std::runtime_error("out of the walk");
    return ZuResult(0, ZU_T_NIL);
  };
  block2_body = run_native;
  kept[0] = block(1, "PUSHFRAMEX 16\nEVAL 1\nEND");
  kept[1] = array_of(5, block_value(zutest_block2));
  EXPECT_THROW(AEval(2, kept[1], kept[0]), std::runtime_error);
  EXPECT_EQ(top, GetKidStackPtr());
  EXPECT_EQ(eval, _GetEvalStack());
  // The machine still runs and nests as before, and the same walk completes.
  calls = -100;
  EXPECT_TRUE(same(Long(1), run("PUSHONE\nEND")));
  AEval(2, kept[1], kept[0]);
  EXPECT_EQ(-95, calls);
}

TEST_F(BlockLoop, SortAndScanGiveTheAnswersOfSeparateEvaluations) {
  // {|a, b| a < b} and {|x| x == 7} over numbers, with collections during the walk.
  kept[0] = block(2, "PUSHFRAMEX 24\nPUSHFRAMEX 16\nLT\nPUSHNIL\nCALL 0x10001 =collect\nPOP\nEND");
  kept[1] = USUAL{ArrayCreate(50), ZU_T_ARRAY};
  for (uint32_t i = 1; i <= 50; ++i)
    ArrayPut(kept[1].value, i, Long(static_cast<int32_t>((i * 37) % 50)));
  ASort(4, kept[1], Nil(), Nil(), kept[0]);
  const std::vector<USUAL> got = elements(kept[1], 50);
  for (uint32_t i = 0; i < 50; ++i) EXPECT_TRUE(same(Long(static_cast<int32_t>(i)), got[i])) << i;
  kept[2] = block(1, "PUSHFRAMEX 16\nPUSHSHORT 7\nEQ\nEND");
  EXPECT_TRUE(same(Long(8), ZuUsualOf(AScan(2, kept[1], kept[2]))));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(BlockLoop, SortStaysRightWhenSomeComparisonsCollect) {
  // {|a, b| a < b}, and the same with a forced collection whenever a is 0: the calls that
  // stay in the machine leave the array where it is, the others may move it, so element
  // addresses kept across quiet calls must not outlive a collecting one.
  struct row {
    const char *name;
    const char *program;
    bool collects;
  } rows[] = {
      {"quiet", "PUSHFRAMEX 24\nPUSHFRAMEX 16\nLT\nEND", false},
      {"collects on 0",
       "PUSHFRAMEX 16\nPUSHSHORT 0\nEQ\nJUMPFALSESHORT q\nPUSHNIL\nCALL 0x10001 =collect\nPOP\n"
       "q: PUSHFRAMEX 24\nPUSHFRAMEX 16\nLT\nEND",
       true},
  };
  constexpr uint32_t n = 20000;
  for (const row &r : rows) {
    kept[0] = block(2, r.program);
    kept[1] = USUAL{ArrayCreate(n), ZU_T_ARRAY};
    for (uint32_t i = 1; i <= n; ++i)
      ArrayPut(kept[1].value, i, Long(static_cast<int32_t>((i * 37) % n)));
    ASSERT_GT(APageCount(kept[1].value), 1u) << "the range spans pages";
    const uint32_t before = CollectCount();
    ASort(4, kept[1], Nil(), Nil(), kept[0]);
    if (r.collects) {
      EXPECT_GT(CollectCount(), before) << r.name;
    }
    ASSERT_EQ(n, ALen(kept[1].value)) << r.name;
    const std::vector<USUAL> got = elements(kept[1], n);
    for (uint32_t i = 0; i < n; ++i)
      ASSERT_TRUE(same(Long(static_cast<int32_t>(i)), got[i])) << r.name << " at " << i;
    EXPECT_TRUE(pc_errors.empty()) << r.name;
  }
}

}  // namespace
