// The macro compiler: a table of texts and the values they run to, a table of texts that
// must not compile, the exact code of a few constructs, the cache (keyed on content and
// length), MAssign, MCSHORT, StrEvaluate, Evaluate, and values surviving collections.
#include "helpers/macro_fixture.h"

#include <cstring>

using namespace zutest;

namespace {

using Macro = MacroRuntime;

TEST_F(Macro, TextsRunToTheirValues) {
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      // Arithmetic and precedence.
      {"1+2*3", "N:7"},
      {"10-2-3", "N:5"},
      {"(1+2)*3", "N:9"},
      {"2^3^2", "N:64"},
      {"2**3", "N:8"},
      {"7%3", "N:1"},
      {"7/2", "N:3.5"},
      {"-5+2", "N:-3"},
      {"- -5", "N:5"},
      {"+-+3", "N:-3"},
      {"1 - -2", "N:3"},
      {"1.25 * 4", "N:5"},
      {"100000 * 3", "N:300000"},
      {"3 > 2", "L:T"},
      {"3 < = 2", "L:F"},
      {"3 >= 3", "L:T"},
      {"3 <> 3", "L:F"},
      {"3 # 4", "L:T"},
      {"3 != 4", "L:T"},
      {"1 + 1 = 2", "L:T"},
      // Strings.
      {"'ab' + \"cd\" + [ef]", "C:abcdef"},
      {"'MiXeD'", "C:MiXeD"},
      {"''", "C:"},
      {"'b' $ 'abc'", "L:T"},
      {"'abc' == 'abc'", "L:T"},
      {"Len('hello')", "N:5"},
      {"len ( 'x' + 'yz' )", "N:3"},
      {"ValType('a')", "C:C"},
      // Dates.
      {"2000.01.01", "D:2451545"},
      {"99.12.31", "D:2451544"},
      {"2000.02.29", "D:2451604"},
      {"1999.02.29", "D:0"},
      {"2000.13.01", "D:0"},
      {"ValType(2000.1.1)", "C:D"},
      // Logic, with short-circuit: the undefined name is never read.
      {".T. .AND. .F.", "L:F"},
      {".F. .OR. .T.", "L:T"},
      {"!.T.", "L:F"},
      {".NOT. .NOT. .T.", "L:T"},
      {"!!!.F.", "L:T"},
      {"_TRUE .AND. !_FALSE", "L:T"},
      {".F. .AND. NEVERDEFINED", "L:F"},
      {".T. .OR. NEVERDEFINED", "L:T"},
      {"1 = 1 .AND. 2 = 2 .OR. .F.", "L:T"},
      {"IIF(.T., 1, 2)", "N:1"},
      {"IF(1 > 2, 'a', 'b')", "C:b"},
      {"IIF(.F., 1, )", "U"},
      {"NIL", "U"},
      {"Empty(NIL)", "L:T"},
      // Functions by name and built-in instructions.
      {"Abs(-3)", "N:3"},
      {"Max(2, 9)", "N:9"},
      {"Round(2.567, 1)", "N:2.6"},
      {"TWICE(21)", "N:42"},
      {"DIFF(10, 3)", "N:7"},
      {"NARGS(1, , 3)", "N:3"},
      {"NARGS()", "N:0"},
      {"TWICE(TWICE(TWICE(1)))", "N:8"},
      {"DIFF(TWICE(5), DIFF(4, 1))", "N:7"},
      {"SKEL(5)", "N:105"},
      // Arrays.
      {"{1, 'a', .T.}", "A:3"},
      {"{}", "A:0"},
      {"{1, 2, 3}[2]", "N:2"},
      {"{{1, 2}, {3, 4}}[2, 1]", "N:3"},
      {"{{1, 2}, {3, 4}}[2][2]", "N:4"},
      {"Len({1, , 3})", "N:3"},
      {"({1, 2, 3})[3]", "N:3"},
      // Code blocks evaluated with arguments.
      {"{|a, b| a * b}", "B"},
      {"Eval({|a, b| a * b}, 6, 7)", "N:42"},
      {"Eval({|a, b| DIFF(a, b)}, 6, 7)", "N:-1"},
      {"Eval({|x| x := x + 1, x * 10}, 4)", "N:50"},
      {"Eval({|x| x += 2}, 4)", "N:6"},
      {"Eval({||})", "U"},
      {"Eval({|x| x}, )", "U"},
      {"Eval({|| {|y| y + 1}})", "B"},
      {"Eval(Eval({|| {|y| y + 1}}), 1)", "N:2"},
      {"Eval({|s| Len(s)}, 'abcd')", "N:4"},
      // Sends.
      {"{|x| x * 2}:Eval(21)", "N:42"},
      {"{|a, b| a - b}:eval(10, 4)", "N:6"},
      // Assignments and memory variables (each case in the same process: order matters).
      {"v1 := 5", "N:5"},
      {"v1 * 2", "N:10"},
      {"v1 += 3", "N:8"},
      {"v1 -= 1", "N:7"},
      {"v1 *= 2", "N:14"},
      {"v1 /= 7", "N:2"},
      {"M->v1", "N:2"},
      {"MEMVAR->v1 + 1", "N:3"},
      {"M->v1 := 11", "N:11"},
      {"v1", "N:11"},
      {"v2 := v3 := 'x'", "C:x"},
      {"v2 + v3", "C:xx"},
      {"(arr := {1, 2, 3}, arr[2] := 9, arr[2])", "N:9"},
      {"(arr[3] += 5, arr[3])", "N:8"},
      {"Eval({|| v1 := 'blk'}) + v1", "C:blkblk"},
      // Nested macros.
      {"(m1 := '1+1', &m1 * 3)", "N:6"},
      {"&('2' + '3')", "N:23"},
      {"(t1 := 'target', &t1 := 4, target)", "N:4"},
      {"(t2 := 'arr[1]', &t2 := 'first', arr[1])", "C:first"},
      {"(m2 := 'TWICE(m3)', m3 := 8, &m2.)", "N:16"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    mc_errors.clear();
    const uint32_t code = compile(c.text);
    EXPECT_NE(0u, code) << "does not compile";
    if (!code) continue;
    EXPECT_EQ(c.expected, show(ZuUsualOf(MExec(code))));
    EXPECT_TRUE(mc_errors.empty()) << "error " << (mc_errors.empty() ? 0 : mc_errors[0].dwGenCode);
  }
}

TEST_F(Macro, TextsThatDoNotCompile) {
  std::string long_sum = "1";
  for (int i = 0; i < 300; ++i) long_sum += "+1";
  std::string many_params = "{|";
  for (int i = 0; i < 40; ++i) many_params += (i ? ",p" : "p") + std::to_string(i);
  many_params += "| 1}";
  const std::string cases[] = {
      "", "   ", "1+", "(1", "1)", "*2", "1 2", "TWICE(", "TWICE(1", "NOSUCHFUNCTION(1)",
      ".F. .AND. NOSUCHFUNCTION()",  // functions are bound when the text compiles
      "IIF(1, 2)", "IIF(1, 2, 3, 4)", "IIF()", "Len(1, 2)", "Len()", "'abc", "[abc", "1 // c",
      "1 /* c */", "1 && c", "a ; b", "x++", "--x", "a => b", "a .. b", ".X.", "{|x, x| x}",
      "{|a| {|b| a + b}}",  // an outer block's parameter inside an inner block
      "{|1| 1}", "{|a b| 1}", "{1, 2", "a[1", "a[]", "&(1, 2)", "&1", "a :=", ":= 1", "1 := 2",
      "TWICE(1) := 2", "(a) := 1", "a + b := 1", "&a += 1", "@1", "o:", "o:1", "SELF", "Eval()",
      "2000.01.01.5", long_sum, many_params, std::string("1\0+1", 4), "1 + \x01"};
  for (const std::string &t : cases) {
    SCOPED_TRACE(t);
    EXPECT_EQ(0u, compile(t));
  }
  EXPECT_EQ(0u, MCompile(0));
  // Not compiling raises nothing; running the 0 is the invalid p-code error.
  EXPECT_TRUE(mc_errors.empty());
  MExec(0);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(7u, mc_errors[0].dwGenCode);
  EXPECT_STREQ("&", mc_errors[0].pszOperation);
}

TEST_F(Macro, LimitsOfBufferAndParameterTable) {
  // 37 parameters fit the table, 38 do not; the limit never turns into an endless probe.
  for (int n : {36, 37, 38}) {
    std::string t = "Eval({|";
    for (int i = 0; i < n; ++i) t += (i ? ",q" : "q") + std::to_string(i);
    t += "| q0}, 5)";
    SCOPED_TRACE(n);
    if (n <= 37) EXPECT_EQ("N:5", show(eval(t)));
    else EXPECT_EQ(0u, compile(t));
  }
  // Just under and just over the 1,024-byte buffer: 1 + 203 "+1" pairs is 3 + 203*4 + 1
  // bytes of code after the header.
  auto sum = [](int n) {
    std::string s = "1";
    for (int i = 0; i < n; ++i) s += "+1";
    return s;
  };
  const uint32_t fits = compile(sum(200));
  ASSERT_NE(0u, fits);
  EXPECT_LE(SLen(fits), 1024u);
  EXPECT_EQ("N:201", show(ZuUsualOf(MExec(fits))));
  EXPECT_EQ(0u, compile(sum(260)));
}

// The exact bytes of a few constructs, as the machine and the database layer expect them.
TEST_F(Macro, CodeIsLaidOutAsSpecified) {
  auto bytes = [](uint32_t code) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t *>(code) + 8,
                                reinterpret_cast<const uint8_t *>(code) + SLen(code));
  };
  auto le16 = [](uint16_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  // 1+2*3: the product first, then the sum's operands exchanged.
  EXPECT_EQ((std::vector<uint8_t>{4, 1, 0, 4, 2, 0, 4, 3, 0, 22, 2, 20, 109}), bytes(compile("1+2*3")));
  // 10-2-3: left association.
  EXPECT_EQ((std::vector<uint8_t>{4, 10, 0, 4, 2, 0, 2, 21, 4, 3, 0, 2, 21, 109}),
            bytes(compile("10-2-3")));
  // Odd minus signs: 0, operand, SWAP, SUB.
  EXPECT_EQ((std::vector<uint8_t>{4, 0, 0, 4, 5, 0, 2, 21, 109}), bytes(compile("-5")));
  // .T. .AND. .F. with short-circuit: DUP, JUMPFALSE over the right part and pcAND.
  EXPECT_EQ((std::vector<uint8_t>{74, 1, 68, 2, 0, 75, 26, 109}), bytes(compile(".T. .AND. .F.")));
  // A final IIF's jump to the end is replaced by pcEND.
  std::vector<uint8_t> iif = {74, 68, 6, 0, 4, 1, 0, 109, 0, 0, 4, 2, 0, 109};
  EXPECT_EQ(iif, bytes(compile("IIF(.T., 1, 2)")));
  // A string literal: PUSHSTRCOPY, a jump over the aligned inline string (length, 0x80,
  // characters, zero byte).
  const std::vector<uint8_t> s = bytes(compile("'ab'"));
  ASSERT_GE(s.size(), 6u);
  EXPECT_EQ(148, s[0]);
  EXPECT_EQ(66, s[3]);
  const uint32_t chars = 3 + le16(0)[0] + (s[1] | s[2] << 8);  // operand end + offset
  ASSERT_LT(chars + 3, s.size());
  EXPECT_EQ(0u, (chars + 8) % 4) << "inline strings are aligned in the p-code string";
  EXPECT_EQ('a', s[chars]);
  EXPECT_EQ('b', s[chars + 1]);
  EXPECT_EQ(0, s[chars + 2]);
  EXPECT_EQ(2, s[chars - 8]);
  EXPECT_EQ(0x80, s[chars - 4]);
  EXPECT_EQ(109, s.back());
  // An empty literal is the null STRING.
  EXPECT_EQ((std::vector<uint8_t>{5, 0, 0, 0, 0, 109}), bytes(compile("''")));
  // A variable and its assignment.
  const uint32_t x = SysAddAtom("XVAR");
  std::vector<uint8_t> var = {8};
  var.insert(var.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + 4);
  var.push_back(109);
  EXPECT_EQ(var, bytes(compile("xVar")));
  std::vector<uint8_t> asg = {4, 7, 0, 9};
  asg.insert(asg.end(), reinterpret_cast<const uint8_t *>(&x), reinterpret_cast<const uint8_t *>(&x) + 4);
  asg.push_back(109);
  EXPECT_EQ(asg, bytes(compile("XVAR := 7")));
  // A call by name: the arguments last first, the count word, the function's address.
  const std::vector<uint8_t> call = bytes(compile("DIFF(1, 2)"));
  ASSERT_EQ(16u, call.size());
  EXPECT_EQ(4, call[0]);
  EXPECT_EQ(2, call[1]);
  EXPECT_EQ(4, call[3]);
  EXPECT_EQ(1, call[4]);
  EXPECT_EQ(55, call[6]);
  uint32_t cw, addr;
  std::memcpy(&cw, &call[7], 4);
  std::memcpy(&addr, &call[11], 4);
  EXPECT_EQ(0x20002u, cw);
  EXPECT_EQ(reinterpret_cast<uint32_t>(&mc_diff), addr);
}

TEST_F(Macro, TheCacheIsKeyedOnContentAndLength) {
  USUAL text{S("1+2"), ZU_T_STRING};
  RegisterKid(&text, 1, 1);
  USUAL first{MCompile(text.value), ZU_T_STRING};
  RegisterKid(&first, 1, 1);
  const uint32_t again = MCompile(text.value);
  ASSERT_NE(0u, first.value);
  ASSERT_NE(0u, again);
  EXPECT_NE(first.value, again) << "each call gets a string of its own";
  EXPECT_EQ(Str(first.value), Str(again));
  EXPECT_EQ("N:3", show(ZuUsualOf(MExec(again))));

  // The same string object with other contents compiles to other code.
  reinterpret_cast<char *>(text.value)[0] = '5';
  EXPECT_EQ("N:7", show(ZuUsualOf(MExec(MCompile(text.value)))));
  // The same bytes with a shorter length: "5+" does not compile.
  reinterpret_cast<ZU_BLOCKHDR *>(text.value - 8)->length = 2;
  EXPECT_EQ(0u, MCompile(text.value));
  reinterpret_cast<ZU_BLOCKHDR *>(text.value - 8)->length = 3;

  // The short-circuit setting is part of the key.
  const uint32_t sc_on = MCompile(S(".F. .AND. .T."));
  const std::string on = Str(sc_on);
  MCSHORT(1, Logic(false));
  const std::string off = Str(MCompile(S(".F. .AND. .T.")));
  MCSHORT(1, Logic(true));
  EXPECT_NE(on, off);

  // After a collection (which runs RLP) the text compiles again to the same code.
  const std::string before = Str(MCompile(text.value));
  CollectForced();
  EXPECT_EQ(before, Str(MCompile(text.value)));
  RLP();
  EXPECT_EQ(before, Str(MCompile(text.value)));
  UnRegisterKid(&first);
  UnRegisterKid(&text);
}

TEST_F(Macro, ShortCircuitCanBeSwitchedOff) {
  EXPECT_TRUE(show(ZuUsualOf(MCSHORT(0))) == "L:T") << "on by default";
  EXPECT_EQ("L:F", show(eval(".F. .AND. UNDEFINEDNAME")));
  EXPECT_TRUE(mc_errors.empty());
  EXPECT_EQ("L:T", show(ZuUsualOf(MCSHORT(1, Logic(false)))));
  EXPECT_EQ("L:F", show(ZuUsualOf(MCSHORT(1, USUAL{1, ZU_T_LONGINT})))) << "only a LOGIC sets it";
  eval(".F. .AND. UNDEFINEDNAME");
  ASSERT_FALSE(mc_errors.empty()) << "the right operand is read now";
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
  MCSHORT(1, Logic(true));
}

TEST_F(Macro, MAssignStoresIntoTargets) {
  EXPECT_EQ("N:5", show(ZuUsualOf(MAssign(S("ZA"), Long(5)))));
  EXPECT_EQ("N:5", show(eval("ZA")));
  eval("zb := {1, 2, 3}");
  USUAL x{S("x"), ZU_T_STRING};
  RegisterKid(&x, 1, 1);  // the target's STRING is made after it
  EXPECT_EQ("C:x", show(ZuUsualOf(MAssign(S("zb[2]"), x))));
  UnRegisterKid(&x);
  EXPECT_EQ("C:x", show(eval("zb[2]")));
  EXPECT_EQ("N:9", show(ZuUsualOf(MAssign(S("M->zc"), Long(9)))));
  EXPECT_EQ("N:9", show(eval("zc")));
  eval("zd := 'ze'");
  EXPECT_EQ("N:1", show(ZuUsualOf(MAssign(S("&zd"), Long(1)))));
  EXPECT_EQ("N:1", show(eval("ze")));
  // A text that is no target gives NIL and assigns nothing.
  for (const char *t : {"1+", "ZA + 1", "TWICE(1)", "", "5"})
    EXPECT_EQ("U", show(ZuUsualOf(MAssign(S(t), Long(77))))) << t;
  EXPECT_EQ("N:5", show(eval("ZA")));
  EXPECT_TRUE(mc_errors.empty());
}

TEST_F(Macro, StrEvaluateSubstitutesStringVariables) {
  eval("who := 'World'");
  eval("num := 5");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"Hello &who.!", "Hello World!"},
      {"Hello &who!", "Hello World!"},
      {"&who.&who", "WorldWorld"},
      {"x&num.y", "x&num.y"},     // a number is left in place
      {"a &nobody. b", "a &nobody. b"},
      {"& who", "& who"},
      {"plain", "plain"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, Str(StrEvaluate(S(c.in)))) << c.in;
  const uint32_t amp = S("&&");
  EXPECT_EQ(amp, StrEvaluate(amp));
  EXPECT_EQ(0u, StrEvaluate(0));
  EXPECT_TRUE(mc_errors.empty());
}

TEST_F(Macro, StringLiteralsWithReferencesAreSubstitutedWhenTheCodeRuns) {
  eval("who := 'World'");
  eval("num := 5");
  // The compiled code (kept by the cache) substitutes the value of the moment it runs.
  const char *text = "'Hello &who.!' + ' ' + 'x&num.y'";
  uint32_t code = MCompile(S(text));
  ASSERT_NE(0u, code);
  EXPECT_EQ("C:Hello World! x&num.y", show(ZuUsualOf(MExec(code))));
  eval("who := 'there'");
  code = MCompile(S(text));  // the code may have moved: fetch it again
  EXPECT_EQ("C:Hello there! x&num.y", show(ZuUsualOf(MExec(code))));
  // Texts without a reference stay plain literals; Type still sees a string.
  EXPECT_EQ("C:a & b", show(eval("'a & b'")));
  EXPECT_EQ("C:&&", show(eval("'&&'")));
  EXPECT_EQ("C", Str(Type(S("'Hi &who.'"))));
  EXPECT_TRUE(mc_errors.empty());
}

TEST_F(Macro, EvaluateAndTheMacroInstruction) {
  EXPECT_EQ("N:12", show(ZuUsualOf(Evaluate(1, USUAL{S("TWICE(6)"), ZU_T_STRING}))));
  // A text that does not compile surfaces as the invalid p-code error when it runs.
  mc_errors.clear();
  Evaluate(1, USUAL{S("1+"), ZU_T_STRING});
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(7u, mc_errors[0].dwGenCode);
  // A macro that expands to itself stops at the machine's nesting limit with an error.
  mc_errors.clear();
  eval("self1 := '&self1'");
  eval("&self1");
  EXPECT_FALSE(mc_errors.empty());
}

TEST_F(Macro, ValuesSurviveCollectionsInsideRuns) {
  // Strings and blocks made by the run stay valid across a collection between their uses.
  EXPECT_EQ("C:abcdef", show(eval("'abc' + IIF(COLLECTNOW() == NIL, 'def', '')")));
  EXPECT_EQ("N:30", show(eval("Eval({|a, b| COLLECTNOW(), a * b}, 5, 6)")));
  eval("keep := 'kept' + 'text'");
  CollectForced();
  CollectForced();
  EXPECT_EQ("C:kepttext", show(eval("keep")));
  EXPECT_EQ("N:8", show(eval("Len(keep)")));
}

}  // namespace
