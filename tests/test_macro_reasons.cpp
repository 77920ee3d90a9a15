// Why a text does not compile: MCompileError's reason and column for each kind of failure,
// the first failure of a text being the one reported, and a success clearing what an
// earlier failure left. The results of MCompile itself do not change (0 for a failure).
#include "helpers/macro_fixture.h"

#include <string>

using namespace zutest;

namespace {

using MacroReasons = MacroRuntime;

TEST_F(MacroReasons, EachFailureHasItsReasonAndColumn) {
  struct Case {
    std::string text;
    const char *reason;
    uint32_t column;
  } cases[] = {
      {"NoSuchFunction(1)", "unknown function NOSUCHFUNCTION", 1},
      {"1 + Nope(2) + Nope2()", "unknown function NOPE", 5},
      {"Len(1, 2)", "wrong number of arguments to LEN: 2 given, 1 expected", 1},
      {"  Left('abc')", "wrong number of arguments to LEFT: 1 given, 2 expected", 3},
      {"Eval()", "wrong number of arguments to EVAL: 0 given, 1 expected", 1},
      // The column is the call's, not that of a name among its arguments.
      {"x + Left(Len('abc'))", "wrong number of arguments to LEFT: 1 given, 2 expected", 5},
      {"1 + * 2", "unexpected '*' at column 5", 5},
      {"1 2", "unexpected '2' at column 3", 3},
      {"a ; b", "unexpected ';' at column 3", 3},
      {"x := Len('abc", "unterminated string", 10},
      {"\"abc", "unterminated string", 1},
      {"[abc", "unterminated string", 1},
      {"(1 + 2", "unbalanced brackets: missing ')'", 7},
      {"{1, {2, 3}", "unbalanced brackets: missing '}'", 11},
      {"a[1", "unbalanced brackets: missing ']'", 4},
      {"1 + 2)", "unbalanced brackets: unexpected ')'", 6},
      {"{1, 2)", "unbalanced brackets: unexpected ')'", 6},
      {"1 +", "unexpected end of the expression", 4},
      {"", "unexpected end of the expression", 1},
      {"{|a| {|b| a + b}}", "the parameter A of an enclosing block cannot be used here", 11},
      // Control bytes are not copied into the reason.
      {"1 + \x01", "unexpected '\\x01' at column 5", 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(0u, compile(c.text));
    uint32_t column = 99;
    EXPECT_EQ(std::string(c.reason), MCompileError(&column));
    EXPECT_EQ(c.column, column);
  }
}

TEST_F(MacroReasons, LimitsAreNamed) {
  std::string deep(500, '(');
  deep += "1";
  std::string sum = "1";
  for (int i = 0; i < 300; ++i) sum += "+1";
  EXPECT_EQ(0u, compile(deep));
  EXPECT_STREQ("the expression is nested too deeply", MCompileError(nullptr));
  EXPECT_EQ(0u, compile(sum));
  EXPECT_STREQ("the expression is too long", MCompileError(nullptr));
}

TEST_F(MacroReasons, ASuccessClearsTheReason) {
  EXPECT_EQ(0u, compile("Nope()"));
  EXPECT_STRNE("", MCompileError(nullptr));
  // Compiled afresh, then the same text again from the cache: both clear it.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(0u, compile("1 +"));
    ASSERT_NE(0u, compile("1 + 1"));
    uint32_t column = 99;
    EXPECT_STREQ("", MCompileError(&column));
    EXPECT_EQ(0u, column);
  }
  // MAssign and Type compile too, and report the same way.
  MAssign(S("1 +"), USUAL{1, ZU_T_LONGINT});
  EXPECT_STREQ("unexpected end of the expression", MCompileError(nullptr));
  EXPECT_EQ("UE", Str(Type(S("Nope(1)"))));
  EXPECT_STREQ("unknown function NOPE", MCompileError(nullptr));
}

}  // namespace
