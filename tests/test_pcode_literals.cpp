// String literals of p-code: pushed as fresh copies, except where the next instruction only
// compares or searches them against another string, which leaves nothing that could see
// or change the literal afterwards.
#include "helpers/pcode_fixture.h"

#include <cstdlib>
#include <cstring>

using namespace zutest;

namespace {

class PcodeLiterals : public PcodeRuntime {
 protected:
  // A block comparing its argument with a literal, evaluated with a LONGINT: the type
  // error's record holds the literal as a copy in dynamic memory.
  void check_error_copy(USUAL cmp, const char *program);
};

TEST_F(PcodeLiterals, LiteralsReadAtOnceGiveTheSameAnswersWithoutAllocating) {
  TestString abc("abc"), other("xyz");
  struct {
    const char *program;  // a block of one parameter (+16), the literal t = "abc"
    USUAL with_abc, with_xyz;
  } cases[] = {
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nEEQ\nEND", Logic(true), Logic(false)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nSWAP\nEEQ\nEND", Logic(true), Logic(false)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nNE\nEND", Logic(false), Logic(true)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nSWAP\nLT\nEND", Logic(false), Logic(false)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nSWAP\nGT\nEND", Logic(false), Logic(true)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nSWAP\nINSTR\nEND", Logic(true), Logic(false)},
      {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nAT\nEND", Long(1), Long(0)},
      // The literal first, the value pushed after it.
      {"PUSHSTRCOPY t\nPUSHFRAMEX 16\nAT\nEND", Long(1), Long(0)},
      {"PUSHSTRCOPY t\nPUSHFRAMEX 16\nSWAP\nINSTR\nEND", Logic(true), Logic(false)},
      {"PUSHSTRCOPY t\nPUSHFRAMEX 16\nEEQ\nEND", Logic(true), Logic(false)},
      // As the macro compiler lays it out: a jump over the literal's data comes first.
      {"PUSHSTRCOPY t\nJUMP past\n.string t \"abc\"\npast: PUSHFRAMEX 16\nAT\nEND",
       Long(1), Long(0)},
  };
  for (auto &c : cases) {
    std::string program = c.program;
    if (program.find(".string") == std::string::npos) program += "\n.string t \"abc\"";
    const USUAL b = block(1, program);
    EXPECT_TRUE(same(c.with_abc, ZuUsualOf(CEval(2, b, abc.usual())))) << c.program;
    EXPECT_TRUE(same(c.with_xyz, ZuUsualOf(CEval(2, b, other.usual())))) << c.program;
    if (getenv("ZU_GC_STRESS") && strcmp(getenv("ZU_GC_STRESS"), "0") != 0) continue;  // collects anyway
    const uint32_t used = DynInfoUsed();
    for (int i = 0; i < 100; ++i) CEval(2, b, abc.usual());
    EXPECT_EQ(used, DynInfoUsed()) << "no copy per evaluation: " << c.program;
  }
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(PcodeLiterals, CompiledBlocksReadTheirLiteralsWithoutCopies) {
  struct {
    const char *text;
    USUAL with_lazy;  // evaluated with "a lazy dog"
  } cases[] = {
      {"{|s| At('lazy', s)}", Long(3)},
      {"{|s| 'dog' $ s}", Logic(true)},
      {"{|s| s == 'a lazy dog'}", Logic(true)},
  };
  TestString arg("a lazy dog");
  for (auto &c : cases) {
    TestString text(c.text);
    const USUAL b = ZuUsualOf(MExec(MCompile(text.value())));
    ASSERT_EQ(ZU_T_OBJECT, b.type) << c.text;
    EXPECT_TRUE(same(c.with_lazy, ZuUsualOf(CEval(2, b, arg.usual())))) << c.text;
    if (getenv("ZU_GC_STRESS") && strcmp(getenv("ZU_GC_STRESS"), "0") != 0) continue;
    const uint32_t used = DynInfoUsed();
    for (int i = 0; i < 100; ++i) CEval(2, b, arg.usual());
    EXPECT_EQ(used, DynInfoUsed()) << "no copy per evaluation: " << c.text;
  }
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(PcodeLiterals, ALiteralThatMayBeKeptIsAFreshCopyEveryTime) {
  // Returned, or compared with a value that is not a string (the type error's record may
  // keep both operands), the literal is copied into dynamic memory each time.
  const USUAL ret = block(0, "PUSHSTRCOPY t\nEND\n.string t \"abc\"");
  const USUAL first = ZuUsualOf(CEval(1, ret));
  ASSERT_EQ(ZU_T_STRING, first.type);
  EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(first.value)));
  reinterpret_cast<char *>(first.value)[0] = 'X';  // changed in place by the program
  const USUAL second = ZuUsualOf(CEval(1, ret));
  EXPECT_NE(first.value, second.value);
  EXPECT_EQ("abc", text_of(second)) << "the change does not reach the next evaluation";

  for (const char *program : {"PUSHFRAMEX 16\nPUSHSTRCOPY t\nEEQ\nEND\n.string t \"abc\"",
                              "PUSHSTRCOPY t\nPUSHFRAMEX 16\nEEQ\nEND\n.string t \"abc\""}) {
    pc_errors.clear();
    check_error_copy(block(1, program), program);
  }
}

void PcodeLiterals::check_error_copy(USUAL cmp, const char *program) {
  pc_answer = Logic(false);
  CEval(2, cmp, Long(5));
  ASSERT_EQ(1u, pc_errors.size()) << program;
  // The operator's argument list: two 16-bit counts, then the operands.
  struct arg_list {
    uint16_t count1, count2;
    USUAL values[2];
  };
  const arg_list *list = static_cast<const arg_list *>(pc_errors[0].pArgs);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2u, list->count1);
  int strings = 0;
  for (const USUAL &v : list->values)
    if (v.type == ZU_T_STRING) {
      ++strings;
      EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(v.value)))
          << "the error record holds a copy, not the literal's bytes: " << program;
    }
  EXPECT_EQ(1, strings) << program;
}

}  // namespace
