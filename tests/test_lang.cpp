// Programs compiled and run by the runtime: compile errors with their positions, the
// results of small programs, and whether a text is complete (the session's continuation).
#include "helpers/runtime.h"

#include <zuleno/lang.h>

#include <cstdlib>
#include <string>

using namespace zutest;

namespace {

// Compiles small program texts through ZuLangCompile and checks either the refusal or the value
// the program returns. A text goes in with its length and a file name; a 0 comes back for a
// refusal, with ZuLangMessage giving the position and reason, and any other number is an id that
// ZuLangRun executes. Functions defined by a text are also reached from macro code through
// MCompile and MExec, and a later text can replace them. ZuLangComplete is checked separately,
// since it judges a text without an id or a message being involved.
class Lang : public Runtime {};

struct error_case {
  const char *text;
  const char *message;  // the first line of ZuLangMessage
};

TEST_F(Lang, CompileErrorsNameFileLineAndColumn) {
  // Columns count from 1, and a text that stops too early is reported one past its end: "x := 1 +"
  // has 8 characters, so the error is at column 9. A block left open is reported where it opens,
  // not where the text ends or where the wrong closer stands.
  const error_case cases[] = {
      {"x := 1 +", "t.zu:1:9: an expression expected"},
      {"IF .T.\n  x := 1", "t.zu:1:1: IF without its end"},
      {"ENDIF", "t.zu:1:1: ENDIF without the statement that opens its block"},
      {"FOR i := 1 TO 2\n  IF i\nNEXT", "t.zu:2:3: IF without its end (NEXT at line 3 does not close it)"},
      {"EXIT", "t.zu:1:1: EXIT outside a loop"},
      {"FUNCTION F()\nRETURN 1\nFUNCTION F()\nRETURN 2", "t.zu:3:10: function F is defined twice"},
      {"LOCAL a, a", "t.zu:1:10: A is declared twice"},
      {"b := {|x| {|| x}}", "t.zu:1:15: a code block cannot use X, a parameter of the block around it"},
      {"? \"abc", "t.zu:1:3: string not closed"},
      {"x := 1 /* open", "t.zu:1:8: comment not closed"},
      {"SET NOSUCH ON", "t.zu:1:5: SET NOSUCH is not a setting this language knows"},
      {"SET EXACT ON", "t.zu:1:5: SET EXACT is not a setting this language knows"},
      {"FOR 1 := 2 TO 3\nNEXT", "t.zu:1:5: the name of the loop's variable expected"},
      {"BEGIN SEQUENCE\n  x := 1", "t.zu:1:1: BEGIN SEQUENCE without its end"},
      {"LOCATE WHILE .T.", "t.zu:1:1: LOCATE needs a FOR condition"},
      {"FUNCTION F\n  LOCAL a\n  PARAMETERS b", "t.zu:3:3: PARAMETERS must come before the local variables"},
      {"x := Foo(1,", "t.zu:1:12: an expression expected"},
  };
  for (const error_case &c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(0, ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "t.zu")) << c.text;
    std::string msg = ZuLangMessage();
    // Only the first line is compared, because the source line and caret follow it. Without a
    // newline, find gives npos and substr keeps the whole message.
    EXPECT_EQ(c.message, msg.substr(0, msg.find('\n'))) << c.text;
  }
}

TEST_F(Lang, CompileErrorShowsTheLineWithACaret) {
  const std::string text = "x := 1\n\ty := (2 +\n";
  ASSERT_EQ(0, ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "c.zu"));
  // The tab counts as one column, so the end of the ten-character second line is column 11. The
  // caret line repeats the tab and then has nine spaces, which keeps the caret aligned at any tab
  // width.
  EXPECT_EQ("c.zu:2:11: an expression expected\n  \ty := (2 +\n  \t         ^", std::string(ZuLangMessage()));
}

struct run_case {
  const char *text;
  int32_t result;
};

TEST_F(Lang, ProgramsGiveTheirResults) {
  // Several results depend on order or on kept state. STEP 7 visits 1, 8, ... 99, 15 values
  // averaging 50, hence 750. H keeps its STATIC total between calls, giving 1, 3 and 6. The two
  // blocks sharing n give 21 + 21 only if the left one runs first; the other order would give 43.
  const run_case cases[] = {
      {"RETURN 6 * 7", 42},
      {"LOCAL s := 0, i\nFOR i := 1 TO 100 STEP 7\n  s += i\nNEXT\nRETURN s", 750},
      {"LOCAL s := 0, i\nFOR i := 10 TO 1 STEP -2\n  s := s * 10 + i % 10\nNEXT\nRETURN s", 8642},
      {"RETURN F(10)\nFUNCTION F(n)\nRETURN IIf(n < 2, n, F(n - 1) + F(n - 2))", 55},
      {"LOCAL i := 0\nDO WHILE .T.\n  i++\n  IF i == 7\n    EXIT\n  ENDIF\nENDDO\nRETURN i", 7},
      {"LOCAL i, n := 0\nFOR i := 1 TO 10\n  IF i % 2 == 0\n    LOOP\n  ENDIF\n  n++\nNEXT\nRETURN n", 5},
      {"LOCAL v\nBEGIN SEQUENCE\n  BREAK 9\nRECOVER USING v\nEND\nRETURN v * 2", 18},
      {"LOCAL i\nFOR i := 1 TO 5\n  BEGIN SEQUENCE\n    IF i == 3\n      RETURN i * 100\n    ENDIF\n"
       "  END SEQUENCE\nNEXT\nRETURN -1",
       300},
      {"PRIVATE p := 4\nRETURN G()\nFUNCTION G()\nRETURN p * p", 16},
      {"RETURN H(1) + H(2) + H(3)\nFUNCTION H(n)\n  STATIC total := 0\n  total += n\nRETURN total", 1 + 3 + 6},
      {"RETURN Eval({|a, b| K(a) * b}, 3, 5)\nFUNCTION K(x)\nRETURN x + 1", 20},
      {"LOCAL a := {1, {2, 3}}\na[2][1] += 40\nRETURN a[2][1]", 42},
      {"DO CASE\nCASE .F.\n  RETURN 1\nCASE 1 > 0\n  RETURN 2\nOTHERWISE\n  RETURN 3\nENDCASE", 2},
      {"IF .F.\n  RETURN 1\nELSEIF .T.\n  RETURN 2\nELSE\n  RETURN 3\nENDIF", 2},
      // Locals that blocks use, read and written by the blocks while the function runs.
      {"LOCAL n := 20\nRETURN Eval({|| n + 1}) + Eval({|x| n := n + x}, 1)", 42},
      {"RETURN S({4, 5})\nFUNCTION S(a)\n  LOCAL t := 0, b := {|x| t += x * Len(a)}, i\n"
       "  FOR i := 1 TO Len(a)\n    Eval(b, a[i])\n  NEXT\nRETURN t",
       18},
  };
  for (const run_case &c : cases) {
    const std::string text = c.text;
    const int32_t id = ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "r.zu");
    // ASSERT ends the test here, so an id of 0 is never passed to ZuLangRun.
    ASSERT_NE(0, id) << c.text << "\n" << ZuLangMessage();
    const USUAL r = ZuUsualOf(ZuLangRun(id));
    EXPECT_EQ(static_cast<uint32_t>(ZU_T_LONGINT), r.type) << c.text;
    EXPECT_EQ(c.result, static_cast<int32_t>(r.value)) << c.text;
  }
}

TEST_F(Lang, FunctionsOfAProgramAreFoundByName) {
  const std::string text = "FUNCTION Triple(n)\nRETURN n * 3";
  ASSERT_NE(0, ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "f.zu"));
  // The program is never run: compiling alone makes Triple known, and it is found under its
  // upper-case name.
  EXPECT_NE(0u, FunctionSym2Ptr(SysAddAtom("TRIPLE")));
  const uint32_t code = MCompile(Psz2String("Triple(14)"));
  ASSERT_NE(0u, code);
  const USUAL r = ZuUsualOf(MExec(code));
  EXPECT_EQ(42u, r.value);
}

// As a session does: a function typed again replaces the first definition for every caller,
// and a text that does not compile leaves the definitions as they were.
TEST_F(Lang, AFunctionDefinedAgainReplacesTheFirstForEveryCaller) {
  auto compile = [](const std::string &text) {
    return ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "session");
  };
  auto result = [&](const std::string &text) {
    const int32_t id = compile(text);
    // EXPECT is used because ASSERT needs a function returning void, and this lambda returns a
    // value.
    EXPECT_NE(0, id) << ZuLangMessage();
    return static_cast<int32_t>(ZuUsualOf(ZuLangRun(id)).value);
  };
  ASSERT_NE(0, compile("FUNCTION R()\nRETURN 1"));
  ASSERT_NE(0, compile("FUNCTION C()\nRETURN R() * 10"));
  EXPECT_EQ(10, result("RETURN C()"));
  ASSERT_NE(0, compile("FUNCTION R()\nRETURN 2"));
  // C is not compiled again, so 20 shows that its existing code now reaches the new R.
  EXPECT_EQ(20, result("RETURN C()"));
  EXPECT_EQ(2, static_cast<int32_t>(ZuUsualOf(MExec(MCompile(Psz2String("R()")))).value));
  EXPECT_EQ(0, compile("FUNCTION R()\nRETURN 3 +"));
  // Had the refused text replaced R, this would be 30 or an error.
  EXPECT_EQ(20, result("RETURN C()"));
}

TEST_F(Lang, RunningOutOfEntryStubsIsACompileError) {
  setenv("ZU_LANG_STUBS", "1", 1);
  const std::string text = "FUNCTION A()\nRETURN 1";
  const int32_t id = ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), "s.zu");
  // The message is copied and the variable removed before the checks, so the limit does not carry
  // over to later tests.
  const std::string msg = ZuLangMessage();
  unsetenv("ZU_LANG_STUBS");
  EXPECT_EQ(0, id);
  EXPECT_EQ("s.zu:1:1: too many functions", msg.substr(0, msg.find('\n')));
}

TEST_F(Lang, CompletenessOfTypedText) {
  const struct {
    const char *text;
    // 1 means complete, 0 that further lines could finish the text, and -1 that it is already
    // wrong, as with an ENDIF that closes nothing. In "next := 1" the word is a variable, not the
    // end of a loop.
    int32_t complete;
  } cases[] = {
      {"x := 1", 1},         {"IF .T.", 0},         {"IF .T.\nENDIF", 1},
      {"ENDIF", -1},         {"FUNCTION F()", 0},   {"FUNCTION F()\nRETURN 1", 1},
      {"x := 1 /* a", 0},    {"DO WHILE .T.\n  IF x\n  ENDIF", 0},
      {"FOR i := 1 TO 3 ; ? i ; NEXT", 1}, {"BEGIN SEQUENCE\nRECOVER\nEND", 1},
      {"next := 1", 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.complete, ZuLangComplete(c.text, static_cast<uint32_t>(strlen(c.text)))) << c.text;
}

}  // namespace
