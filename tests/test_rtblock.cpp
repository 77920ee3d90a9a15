// Run-time code blocks: CBRTInit and CBRTEval through CreateInstance and Eval, their
// parameters, Self and sends from block bodies; Evaluate without a macro compiler; SEval
// and SEvalA over the characters of a string.
#include "helpers/pcode_fixture.h"

using namespace zutest;

namespace {

class RtBlock : public PcodeRuntime {
 protected:
  USUAL body_of(USUAL blk) { return reinterpret_cast<const USUAL *>(blk.value)[1]; }
  USUAL params_of(USUAL blk) { return reinterpret_cast<const USUAL *>(blk.value)[2]; }
};

// A method of a test class: (count, self, a1) -> a1 * 2 for a LONGINT.
extern "C" ZU_RESULT ZU_CDECL twice_method(uint32_t, uint32_t, USUAL a1) {
  return ZuResult(a1.value * 2, ZU_T_LONGINT);
}

TEST_F(RtBlock, InitStoresTheBodyAndTheParameterCount) {
  PcodeString body(stamp, pcode_assemble("PUSHNIL\nEND"));
  const USUAL b = ZuUsualOf(CCreateInstance(3, U(116, ZU_T_SYMBOL), Long(2), body.usual()));
  ASSERT_EQ(ZU_T_OBJECT, b.type);
  EXPECT_TRUE(IsCodeBlock(b));
  EXPECT_EQ("B", Str(ValType(b)));
  EXPECT_EQ(body.value(), body_of(b).value) << "a STRING body is stored unchanged";
  EXPECT_TRUE(same(Long(2), params_of(b)));

  // The count is 0 unless the first of at least two arguments is numeric.
  const USUAL one = ZuUsualOf(CCreateInstance(2, U(116, ZU_T_SYMBOL), Long(3)));
  EXPECT_TRUE(same(Long(0), params_of(one)));

  // No body: the p-code of {||NIL} itself is stored, not a block object, and it runs.
  const USUAL nil_block = ZuUsualOf(CCreateInstance(1, U(116, ZU_T_SYMBOL)));
  ASSERT_EQ(ZU_T_STRING, body_of(nil_block).type);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(body_of(nil_block).value);
  EXPECT_EQ(0xFEFFFFFFu, *reinterpret_cast<const uint32_t *>(p));
  EXPECT_EQ(stamp, *reinterpret_cast<const uint32_t *>(p + 4));
  pc_answer = Long(5);
  EXPECT_TRUE(same(Nil(), ZuUsualOf(CEval(1, nil_block))));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(RtBlock, EvalSeesArgumentsAsParametersOfItsFrame) {
  // {|a, b| b}: a missing trailing parameter is NIL.
  const USUAL second = block(2, "PUSHFRAMEX 24\nEND");
  EXPECT_TRUE(same(Long(8), ZuUsualOf(CEval(3, second, Long(7), Long(8)))));
  EXPECT_TRUE(same(Nil(), ZuUsualOf(CEval(2, second, Long(7)))));

  // Parameters can be assigned; PCount is what was passed; Self is the block.
  const USUAL assign = block(1, "PUSHSHORT 40\nSTOREFRAME 16\nPUSHFRAMEX 16\nEND");
  EXPECT_TRUE(same(Long(40), ZuUsualOf(CEval(2, assign, Long(1)))));
  const USUAL pcount = block(1, "PUSHPCOUNT\nEND");
  EXPECT_TRUE(same(Long(3), ZuUsualOf(CEval(4, pcount, Long(1), Long(2), Long(3)))));
  EXPECT_TRUE(same(Long(0), ZuUsualOf(CEval(1, pcount))));
  const USUAL self = block(0, "PUSHSELF\nEND");
  EXPECT_TRUE(same(self, ZuUsualOf(CEval(1, self))));

  // Extra arguments are reachable: {|a| } called with three sees the third at +32.
  const USUAL third = block(1, "PUSHFRAMEX 32\nEND");
  EXPECT_TRUE(same(Long(3), ZuUsualOf(CEval(4, third, Long(1), Long(2), Long(3)))));
  EXPECT_TRUE(pc_errors.empty());

  // Beyond the slots the block has, the frame is out of the window: refused, not read.
  const USUAL beyond = block(1, "PUSHFRAMEX 24\nEND");
  CEval(2, beyond, Long(1));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(7u, pc_errors[0].dwGenCode);
}

TEST_F(RtBlock, BodiesSendCallAndEvaluate) {
  const uint32_t cls = SysAddAtom("ZUTESTPCODE");
  const uint32_t twice = SysAddAtom("TWICE");
  ASSERT_EQ(0, DeclareClass(cls, 0, 8, 0, nullptr, 0, 0));
  ASSERT_EQ(0, DeclareMethod(cls, twice, 0, reinterpret_cast<void *>(&twice_method), 1));
  names["twice"] = twice;
  names["cls"] = cls;

  // {|o| o:TWICE(21)}: receiver on top, the selector below it, then the argument.
  const USUAL send = block(1, "PUSHSHORT 21\nPUSHSYM =twice\nPUSHFRAMEX 16\nSEND 3\nEND");
  const USUAL obj = ZuUsualOf(CCreateInstance(1, U(cls, ZU_T_SYMBOL)));
  EXPECT_TRUE(same(Long(42), ZuUsualOf(CEval(2, send, obj))));

  // A new object from p-code, then a send to it.
  const USUAL made = block(0, "PUSHSHORT 5\nPUSHSYM =twice\nPUSHSYM =cls\nNEWOBJECT 1\nSEND 3\nEND");
  EXPECT_TRUE(same(Long(10), ZuUsualOf(CEval(1, made))));

  // {|b, x| Eval(b, x)} with a compiled block and with a run-time block.
  block1_body = [](uint32_t, const USUAL *a) { return ZuResult(a[0].value + 1, ZU_T_LONGINT); };
  const USUAL apply = block(2, "PUSHFRAMEX 24\nPUSHFRAMEX 16\nEVAL 2\nEND");
  EXPECT_TRUE(same(Long(8), ZuUsualOf(CEval(3, apply, block_value(zutest_block1), Long(7)))));
  const USUAL inner = block(1, "PUSHFRAMEX 16\nPUSHFRAMEX 16\nARRAYBUILD 2\nEND");
  const USUAL pair = ZuUsualOf(CEval(3, apply, inner, Long(6)));
  ASSERT_EQ(ZU_T_ARRAY, pair.type);
  EXPECT_TRUE(same(Long(6), element(pair, 2)));

  // A block calling itself through Eval until its argument runs out (nested runs).
  const USUAL count = block(2,
                            "PUSHFRAMEX 24\nJUMPFALSE done\nPUSHNIL\nCALL 0x10001 =rec\nPOP\n"
                            "PUSHFALSE\nPUSHFRAMEX 16\nPUSHFRAMEX 16\nEVAL 3\nEND\n"
                            "done: PUSHSHORT 99\nEND");
  pc_calls.clear();
  EXPECT_TRUE(same(Long(99), ZuUsualOf(CEval(3, count, count, Logic(true)))));
  EXPECT_EQ(1u, pc_calls.size());
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(RtBlock, BodiesThatAreNotPcodeAreRefused) {
  TestString text("not p-code at all");
  const USUAL b = ZuUsualOf(CCreateInstance(3, U(116, ZU_T_SYMBOL), Long(0), text.usual()));
  pc_answer = Long(3);
  EXPECT_TRUE(same(Nil(), ZuUsualOf(CEval(1, b)))) << "defaulted: the result is NIL";
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(7u, pc_errors[0].dwGenCode);
  EXPECT_STREQ("&", pc_errors[0].pszOperation);

  // Evaluate compiles its text with the macro compiler and runs it.
  pc_errors.clear();
  TestString expr("1+2");
  EXPECT_TRUE(same(Long(3), ZuUsualOf(Evaluate(1, expr.usual()))));
  EXPECT_TRUE(pc_errors.empty());
}

struct Visit {
  uint32_t ch, pos;
};
std::vector<Visit> visits;
ZU_RESULT record_visit(uint32_t, const USUAL *a) {
  visits.push_back({a[0].value, a[1].value});
  return ZuResult(a[0].value + 1, ZU_T_LONGINT);
}

TEST_F(RtBlock, SEvalWalksTheCharacters) {
  block2_body = record_visit;
  const USUAL blk = block_value(zutest_block2);
  TestString abc("abc");
  struct Case {
    int start, count;  // 0: not passed
    std::vector<uint32_t> positions;
    const char *result;
  } cases[] = {
      {0, 0, {1, 2, 3}, "abc"},
      {2, 0, {2, 3}, "bc"},
      {3, -1, {3, 2, 1}, "abc"},
      {1, 2, {1, 2}, "ab"},
      {9, 5, {3}, "c"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start * 100 + c.count);
    visits.clear();
    USUAL r;
    if (c.count) r = ZuUsualOf(SEval(4, abc.usual(), blk, Long(c.start), Long(c.count)));
    else if (c.start) r = ZuUsualOf(SEval(3, abc.usual(), blk, Long(c.start)));
    else r = ZuUsualOf(SEval(2, abc.usual(), blk));
    ASSERT_EQ(c.positions.size(), visits.size());
    for (size_t i = 0; i < visits.size(); ++i) {
      EXPECT_EQ(c.positions[i], visits[i].pos);
      EXPECT_EQ(static_cast<uint32_t>("abc"[c.positions[i] - 1]), visits[i].ch);
    }
    EXPECT_EQ(c.result, text_of(r));
  }

  // SEvalA writes each answer's low byte back.
  visits.clear();
  const USUAL r = ZuUsualOf(SEvalA(2, abc.usual(), blk));
  EXPECT_EQ("bcd", Str(abc.value()));
  EXPECT_EQ("bcd", text_of(r));

  // An empty or null string: nothing is evaluated.
  TestString empty("");
  visits.clear();
  SEval(2, empty.usual(), blk);
  SEvalA(2, U(0, ZU_T_STRING), blk);
  EXPECT_TRUE(visits.empty());
  EXPECT_TRUE(pc_errors.empty());

  // Wrong types name SEVAL with the argument's position.
  SEval(2, Long(1), blk);
  SEvalA(2, abc.usual(), Long(1));
  ASSERT_EQ(2u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomSEval, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
  EXPECT_EQ(2u, pc_errors[1].dwArgNum);
  EXPECT_EQ(ZU_T_CODEBLOCK, pc_errors[1].dwTypeRequired);
  EXPECT_TRUE(visits.empty());
}

TEST_F(RtBlock, SEvalWithARunTimeBlock) {
  TestString abc("abc");
  // {|c, p| c} as p-code: SEvalA leaves the string as it was.
  const USUAL same_char = block(2, "PUSHFRAMEX 16\nEND");
  const USUAL r = ZuUsualOf(SEvalA(2, abc.usual(), same_char));
  EXPECT_EQ("abc", Str(abc.value()));
  EXPECT_EQ("abc", text_of(r));
  EXPECT_TRUE(pc_errors.empty());
}

}  // namespace
