// Type: the type letter of a text's value, "U" for an undefined variable, "UE" for a text
// that does not compile or raises another error, "UI" for a call of a function other than
// EVAL; and _cType. After every answer the application's own error generator is back.
#include "helpers/macro_fixture.h"

using namespace zutest;

namespace {

using TypeOf = MacroRuntime;

uint32_t current_generator() { return ZuUsualOf(ErrorFunc(0)).value; }

TEST_F(TypeOf, AnswersAndRestoresTheHandler) {
  eval("known := 'text'");
  eval("num := 3");
  struct Case {
    const char *text, *answer;
  } cases[] = {
      {"1", "N"},
      {"1.5 * 2", "N"},
      {"'a'", "C"},
      {"known", "C"},
      {"num + 1", "N"},
      {".T.", "L"},
      {"2000.01.01", "D"},
      {"{1, 2}", "A"},
      {"{|| 1}", "B"},
      {"NIL", "U"},
      {"undefinedname", "U"},           // error 14 inside the run
      {"undefinedname + 1", "U"},
      {"Eval({|| undefinedname})", "U"},  // EVAL runs
      {"Eval({|x| x}, 'a')", "C"},
      {"1+", "UE"},                     // does not compile
      {"NOSUCHFUNCTION(1)", "UE"},      // an undeclared function does not compile
      {"TWICE(1)", "UI"},               // a call is not run
      {"Len('abc')", "UI"},
      {"{|x| x}:Eval(1)", "UI"},
      {"1 + 'a'", "UE"},                // a type error (not 14) inside the run
      {"", "UE"},
  };
  ErrorFunc(1, USUAL{reinterpret_cast<uint32_t>(&zutest_error_generator), ZU_T_PTR});
  const uint32_t before = current_generator();
  ASSERT_EQ(reinterpret_cast<uint32_t>(&zutest_error_generator), before);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    mc_errors.clear();
    EXPECT_EQ(c.answer, Str(Type(S(c.text))));
    EXPECT_EQ(before, current_generator()) << "the previous error generator is back";
    EXPECT_TRUE(mc_errors.empty()) << "errors inside Type never reach the application";
  }
  // And the application's handler sees the next error again.
  eval("undefinedname");
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
}

TEST_F(TypeOf, TypeInstructionAndCType) {
  // TYPE inside a macro is the built-in instruction; it answers like the function.
  EXPECT_EQ("C:N", show(eval("Type('1 + 1')")));
  EXPECT_EQ("C:U", show(eval("Type('nothere')")));
  EXPECT_EQ("UE", Str(_cType(S("1+"))));
  EXPECT_EQ("UI", Str(_cType(S("TWICE(2)"))));
  const uint32_t code = _cType(S("2 * 3"));
  ASSERT_GT(SLen(code), 8u);
  EXPECT_EQ("N:6", show(ZuUsualOf(MExec(code))));
  // Type of the same text twice, the second from the cache, gives the same answer.
  EXPECT_EQ("UI", Str(Type(S("TWICE(2)"))));
  EXPECT_EQ("UI", Str(Type(S("TWICE(2)"))));
}

TEST_F(TypeOf, AnErrorGeneratorOfNoneIsRestoredToo) {
  // With no generator installed (0) Type restores 0, and the default generator is found
  // again by the next error.
  ErrorFunc(1, USUAL{0, ZU_T_PTR});
  ASSERT_EQ(0u, current_generator());
  EXPECT_EQ("U", Str(Type(S("undefinedname"))));
  EXPECT_EQ(0u, current_generator());
  eval("undefinedname");
  EXPECT_EQ(1u, mc_errors.size());
}

}  // namespace
