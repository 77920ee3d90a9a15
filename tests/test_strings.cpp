// The string library through its exported functions: a table of cases over substrings,
// trims, padding, building, searching and replacing, telling apart results that are the
// argument itself, new copies, new empty strings and the null string; the argument type and
// string-overflow errors as the error handler sees them; arguments that move while a
// function allocates (the collector runs at every allocation here); the memory-buffer
// functions; and the string built-ins of the p-code machine.
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/macro.h>
#include <zuleno/numtext.h>
#include <zuleno/strings.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

using namespace zutest;

namespace {

// Numbers the error checks below compare with symFunc of a recorded error, so each one must equal
// what the library reports for that function. Changing one here breaks the comparison, not the
// library.
enum : uint32_t {
  kTrim = 63, kSpace = 68, kReplicate = 69, kAt = 71, kSubstr = 73, kLeft = 84, kRat = 106,
  kStuff = 108, kInstr = 129, kStrTran = 218, kCharMix = 358
};

// Test strings that never move: blocks in test memory, kept for the whole test.
std::deque<TestString> test_strings;
// Stores the text and answers its 32-bit string value. The container is a deque because adding at
// its end leaves the existing elements where they are: in At(T("cd"), T("abcdef")) the second call
// must not spoil the value that the first one gave. The values hold until TearDown clears the
// deque, so none may be kept beyond its test.
uint32_t T(const std::string &s) {
  test_strings.emplace_back(s);
  return test_strings.back().value();
}
USUAL TS(const std::string &s) { return USUAL{T(s), ZU_T_STRING}; }
// Takes the length explicitly so that zero bytes inside the text survive. A plain literal
// converted to std::string ends at its first zero: "a\0b" would become "a", while Z("a\0b", 3)
// keeps all three bytes.
const std::string Z(const char *s, size_t n) { return std::string(s, n); }

class Strings : public PcodeRuntime {
 protected:
  // The base is torn down first and the strings are freed after it, so whatever the runtime still
  // refers to during its own teardown has not been released yet.
  void TearDown() override {
    PcodeRuntime::TearDown();
    test_strings.clear();
  }
};

// --- the table ------------------------------------------------------------------------------
enum class kind { null, new_empty, same, copy };
// One row of the table. The call sits in a function object and runs in the loop, not while the
// table is built, so its allocations and the value noted in the arg_holder belong to that row. The
// expected kind decides which checks are made; the text matters for a copy only.
struct string_case {
  const char *what;
  std::function<uint32_t()> run;
  kind expect;
  std::string text;          // for copy
  uint32_t same_as = 0;      // for same: filled by the case itself through `arg`
};

// Makes a string as T does and remembers its value, so that a row expecting its own argument back
// has something to compare with. It remembers just the last string made, so a row should pass one
// argument through it.
struct arg_holder {
  uint32_t value = 0;
  uint32_t operator()(const std::string &s) { return value = T(s); }
};

// Splits the 64-bit result of a counted function: the type is in the upper 32 bits, the string
// value in the lower 32. A wrong type is reported but the value is still returned, so the checks
// on the value run too.
uint32_t counted_string(ZU_RESULT r) {
  EXPECT_EQ(uint32_t(ZU_T_STRING), uint32_t(r >> 32));
  return static_cast<uint32_t>(r);
}

// Rows hold lambdas that capture the holder and the NIL value by reference, so both are declared
// before the table and outlive it. A new row has to pick its kind with care: Left 3 of "abc" has
// the same text as its argument but must be a copy, whereas Left 5 must be the argument.
TEST_F(Strings, CaseTable) {
  arg_holder a;
  const USUAL nil = Nil();
  // Some numbers behind the rows. With six characters, start -2 becomes 6 - 2 + 1 = 5 and gives
  // "ef"; -7 becomes 0, which counts as 1; -8 becomes -1, which read as unsigned lies past the end
  // and gives the null string. PadC of "ab" to 5 has three fill characters to place, one before
  // and two after. Seven characters taken 9 and 10 times make 63 and 70 bytes, one on each side of
  // the 64-byte step, and 33 characters are just over the 32-byte pattern limit.
  std::vector<string_case> cases = {
      // SubStr, counted: start from the end, start 0, beyond, counts.
      {"SubStr -2", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(-2))); }, kind::copy, "ef"},
      {"SubStr 0", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(0))); }, kind::copy, "abcdef"},
      {"SubStr 7", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(7))); }, kind::null, ""},
      {"SubStr 2,100", [&] { return counted_string(SubStr(3, TS("abcdef"), Long(2), Long(100))); }, kind::copy, "bcdef"},
      {"SubStr 3,0", [&] { return counted_string(SubStr(3, TS("abcdef"), Long(3), Long(0))); }, kind::new_empty, ""},
      {"SubStr -1", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(-1))); }, kind::copy, "f"},
      {"SubStr -7 is start 0", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(-7))); }, kind::copy, "abcdef"},
      {"SubStr -8 wraps", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(-8))); }, kind::null, ""},
      {"SubStr 2,-1", [&] { return counted_string(SubStr(3, TS("abcdef"), Long(2), Long(-1))); }, kind::copy, "bcdef"},
      {"SubStr 5,-2 (rest)", [&] { return counted_string(SubStr(3, TS("abcdef"), Long(5), Long(-2))); }, kind::copy, "ef"},
      {"SubStr NIL,2", [&] { return counted_string(SubStr(3, TS("abcdef"), nil, Long(2))); }, kind::copy, "ab"},
      {"SubStr 4", [&] { return counted_string(SubStr(2, TS("abcdef"), Long(4))); }, kind::copy, "def"},
      {"SubStr whole", [&] { return counted_string(SubStr(1, TS("abc"))); }, kind::copy, "abc"},
      {"SubStr null", [&] { return counted_string(SubStr(2, U(0, ZU_T_STRING), Long(1))); }, kind::null, ""},
      {"SubStr zero byte", [&] { return counted_string(SubStr(2, TS(Z("a\0b", 3)), Long(2))); }, kind::copy, Z("\0b", 2)},
      // SubStr3 and SubStr2: unsigned, no counting from the end.
      {"SubStr3 0,2", [&] { return SubStr3(T("abcdef"), 0, 2); }, kind::copy, "ab"},
      {"SubStr3 2,all", [&] { return SubStr3(T("abcdef"), 2, 0xFFFFFFFFu); }, kind::copy, "bcdef"},
      {"SubStr3 -2 unsigned", [&] { return SubStr3(T("abcdef"), 0xFFFFFFFEu, 1); }, kind::null, ""},
      {"SubStr3 6,5", [&] { return SubStr3(T("abcdef"), 6, 5); }, kind::copy, "f"},
      {"SubStr3 3,0", [&] { return SubStr3(T("abcdef"), 3, 0); }, kind::new_empty, ""},
      {"SubStr2 0", [&] { return SubStr2(T("abcdef"), 0); }, kind::copy, "abcdef"},
      {"SubStr2 7", [&] { return SubStr2(T("abcdef"), 7); }, kind::null, ""},
      {"SubStr2 3", [&] { return SubStr2(T("abcdef"), 3); }, kind::copy, "cdef"},
      // Left and Right.
      {"Left 5", [&] { return Left(a("abc"), 5); }, kind::same, ""},
      {"Left -1", [&] { return Left(a("abc"), 0xFFFFFFFFu); }, kind::same, ""},
      {"Left 0", [&] { return Left(T("abc"), 0); }, kind::null, ""},
      {"Left 3 copies", [&] { return Left(T("abc"), 3); }, kind::copy, "abc"},
      {"Left 2", [&] { return Left(T("abc"), 2); }, kind::copy, "ab"},
      {"Left null", [&] { return Left(0, 2); }, kind::null, ""},
      {"Right 2", [&] { return Right(T("abc"), 2); }, kind::copy, "bc"},
      {"Right 4", [&] { return Right(a("abc"), 4); }, kind::same, ""},
      {"Right 0", [&] { return Right(T("abc"), 0); }, kind::null, ""},
      // Trims: only the blank; untouched arguments come back themselves.
      {"Trim blanks", [&] { return Trim(T("   ")); }, kind::null, ""},
      {"Trim nothing", [&] { return Trim(a("abc")); }, kind::same, ""},
      {"Trim trailing", [&] { return Trim(T(" ab  ")); }, kind::copy, " ab"},
      {"Trim leading kept", [&] { return Trim(a("  ab")); }, kind::same, ""},
      {"Trim tab stays", [&] { return Trim(a("ab \t")); }, kind::same, ""},
      {"Trim empty", [&] { return Trim(a("")); }, kind::same, ""},
      {"LTrim", [&] { return LTrim(T("  ab ")); }, kind::copy, "ab "},
      {"LTrim nothing", [&] { return LTrim(a("ab ")); }, kind::same, ""},
      {"AllTrim", [&] { return AllTrim(T("  a b  ")); }, kind::copy, "a b"},
      {"AllTrim blanks", [&] { return AllTrim(T("    ")); }, kind::null, ""},
      {"AllTrim nothing", [&] { return AllTrim(a("x")); }, kind::same, ""},
      {"AllTrim zero bytes", [&] { return AllTrim(T(Z(" \0a\0 ", 5))); }, kind::copy, Z("\0a\0", 3)},
      // Building.
      {"Replicate 3", [&] { return Replicate(T("ab"), 3); }, kind::copy, "ababab"},
      {"Replicate 1", [&] { return Replicate(a("ab"), 1); }, kind::same, ""},
      {"Replicate 0", [&] { return Replicate(T("ab"), 0); }, kind::new_empty, ""},
      {"Replicate null", [&] { return Replicate(0, 3); }, kind::null, ""},
      {"Replicate 3-char 4", [&] { return Replicate(T("xyz"), 4); }, kind::copy, "xyzxyzxyzxyz"},
      // Short patterns are filled byte by byte up to 64 bytes and doubled beyond; a pattern
      // of more than 32 bytes takes the rooted path.
      {"Replicate 7-char 9", [&] { return Replicate(T("abcdefg"), 9); }, kind::copy, "abcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefg"},
      {"Replicate 7-char 10", [&] { return Replicate(T("abcdefg"), 10); }, kind::copy, "abcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefgabcdefg"},
      {"Replicate 33-char 2", [&] { return Replicate(T("0123456789abcdefghijklmnopqrstuvw"), 2); }, kind::copy, "0123456789abcdefghijklmnopqrstuvw0123456789abcdefghijklmnopqrstuvw"},
      {"Replicate zero bytes", [&] { return Replicate(T(Z("a\0", 2)), 3); }, kind::copy, Z("a\0a\0a\0", 6)},
      {"SClone", [&] { return SClone(T(Z("a\0", 2))); }, kind::copy, Z("a\0", 2)},
      {"SClone empty", [&] { return SClone(T("")); }, kind::new_empty, ""},
      {"SClone null", [&] { return SClone(0); }, kind::null, ""},
      {"Stuff 3,2", [&] { return Stuff(T("abcdef"), 3, 2, T("XYZ")); }, kind::copy, "abXYZef"},
      {"Stuff 0 as 1", [&] { return Stuff(T("abcdef"), 0, 2, T("XYZ")); }, kind::copy, "XYZcdef"},
      {"Stuff 1", [&] { return Stuff(T("abcdef"), 1, 2, T("XYZ")); }, kind::copy, "XYZcdef"},
      {"Stuff delete 100", [&] { return Stuff(T("abcdef"), 3, 100, 0); }, kind::copy, "ab"},
      {"Stuff negative start appends", [&] { return Stuff(T("abc"), 0xFFFFFFFFu, 0, T("gh")); }, kind::copy, "abcgh"},
      {"Stuff negative delete", [&] { return Stuff(T("abcdef"), 2, 0xFFFFFFFFu, T("Z")); }, kind::copy, "aZ"},
      {"Stuff all gone", [&] { return Stuff(T("abc"), 1, 3, 0); }, kind::null, ""},
      // Padding.
      {"PadL cut", [&] { return counted_string(PadL(2, TS("abcdef"), Long(3))); }, kind::copy, "abc"},
      {"PadC cut", [&] { return counted_string(PadC(2, TS("abcdef"), Long(2))); }, kind::copy, "cd"},
      {"PadC fill", [&] { return counted_string(PadC(3, TS("ab"), Long(5), TS("*"))); }, kind::copy, "*ab**"},
      {"PadR negative", [&] { return counted_string(PadR(2, TS("ab"), Long(-1))); }, kind::new_empty, ""},
      {"PadR same length copies", [&] { return counted_string(PadR(2, TS("ab"), Long(2))); }, kind::copy, "ab"},
      {"PadR", [&] { return counted_string(PadR(2, TS("ab"), Long(4))); }, kind::copy, "ab  "},
      {"PadL fill", [&] { return counted_string(PadL(3, TS("ab"), Long(4), TS("-x"))); }, kind::copy, "--ab"},
      {"PadR number", [&] { return counted_string(PadR(2, Long(42), Long(5))); }, kind::copy, "42   "},
      {"PadL number", [&] { return counted_string(PadL(3, Long(-7), Long(4), TS("0"))); }, kind::copy, "00-7"},
      {"PadR empty fill is zero", [&] { return counted_string(PadR(3, TS("ab"), Long(4), TS(""))); }, kind::copy, Z("ab\0\0", 4)},
      {"PadR null fill is blank", [&] { return counted_string(PadR(3, TS("ab"), Long(3), U(0, ZU_T_STRING))); }, kind::copy, "ab "},
      {"PadR fill needs exactly 3", [&] { return counted_string(PadR(4, TS("ab"), Long(3), TS("*"), nil)); }, kind::copy, "ab "},
      // Interleaving.
      {"CharOdd", [&] { return CharOdd(T("abcde")); }, kind::copy, "ace"},
      {"CharEven", [&] { return CharEven(T("abcde")); }, kind::copy, "bd"},
      {"CharEven short", [&] { return CharEven(T("a")); }, kind::null, ""},
      {"CharOdd empty", [&] { return CharOdd(T("")); }, kind::new_empty, ""},
      {"CharOdd stops at zero", [&] { return CharOdd(T(Z("ab\0dxf", 6))); }, kind::copy, Z("a\0\0", 3)},
      {"CharMix", [&] { return CharMix(T("abc"), T("12")); }, kind::copy, "a1b2"},
      {"CharMix null", [&] { return CharMix(0, T("12")); }, kind::null, ""},
      {"CharMix empty", [&] { return CharMix(T(""), T("12")); }, kind::null, ""},
      // Replacing.
      {"StrTran from 2nd", [&] { return counted_string(StrTran(4, TS("a.b.c"), TS("."), TS("-"), Long(2))); }, kind::copy, "a.b-c"},
      {"StrTran count 1", [&] { return counted_string(StrTran(5, TS("a.b.c"), TS("."), TS("-"), Long(1), Long(1))); }, kind::copy, "a-b.c"},
      {"StrTran all", [&] { return counted_string(StrTran(3, TS("a.b.c"), TS("."), TS("--"))); }, kind::copy, "a--b--c"},
      {"StrTran delete", [&] { return counted_string(StrTran(2, TS("a.b.c"), TS("."))); }, kind::copy, "abc"},
      {"StrTran NIL deletes", [&] { return counted_string(StrTran(3, TS("a.b.c"), TS("."), nil)); }, kind::copy, "abc"},
      {"StrTran no match", [&] { return counted_string(StrTran(3, U(a("abc"), ZU_T_STRING), TS("x"), TS("y"))); }, kind::same, ""},
      {"StrTran count 0 copies", [&] { return counted_string(StrTran(5, TS("a.b"), TS("."), TS("-"), Long(1), Long(0))); }, kind::copy, "a.b"},
      {"StrTran start beyond", [&] { return counted_string(StrTran(4, U(a("a.b"), ZU_T_STRING), TS("."), TS("-"), Long(2))); }, kind::same, ""},
      {"StrTran negative count", [&] { return counted_string(StrTran(5, TS("a.b.c"), TS("."), TS("-"), Long(1), Long(-1))); }, kind::copy, "a-b-c"},
      {"StrTran negative start", [&] { return counted_string(StrTran(4, U(a("a.b"), ZU_T_STRING), TS("."), TS("-"), Long(-1))); }, kind::same, ""},
      {"StrTran non-overlapping", [&] { return counted_string(StrTran(3, TS("aaaaa"), TS("aa"), TS("b"))); }, kind::copy, "bba"},
      {"StrTran search longer", [&] { return counted_string(StrTran(3, U(a("ab"), ZU_T_STRING), TS("abc"), TS("x"))); }, kind::same, ""},
      {"StrTran null search", [&] { return counted_string(StrTran(3, U(a("ab"), ZU_T_STRING), U(0, ZU_T_STRING), TS("x"))); }, kind::same, ""},
      {"StrTran start 0 as 1", [&] { return counted_string(StrTran(4, TS("a.b"), TS("."), TS("-"), Long(0))); }, kind::copy, "a-b"},
      {"StrTran zero bytes kept", [&] { return counted_string(StrTran(3, TS(Z("\0.\0", 3)), TS("."), TS(Z("\0\0", 2)))); }, kind::copy, Z("\0\0\0\0", 4)},
      {"MemoTran", [&] { return counted_string(MemoTran(1, TS("a\r\nb"))); }, kind::copy, "a; b"},
      {"MemoTran own", [&] { return counted_string(MemoTran(2, TS("a\r\nb\x8d\nc"), TS("|"))); }, kind::copy, "a| b  c"},
      {"MemoTran non-string", [&] { return counted_string(MemoTran(1, Long(1))); }, kind::null, ""},
      {"Proper", [&] { return Proper(T("hello WORLD-foo 2nd")); }, kind::copy, "Hello World-Foo 2nd"},
      {"Proper null", [&] { return Proper(0); }, kind::null, ""},
      {"SoundEx Robert", [&] { return SoundEx(T("Robert")); }, kind::copy, "R163"},
      {"SoundEx empty", [&] { return SoundEx(T("")); }, kind::copy, "0000"},
      {"SoundEx Tymczak", [&] { return SoundEx(T("Tymczak")); }, kind::copy, "T522"},
      {"SoundEx Pfister", [&] { return SoundEx(T("pfister")); }, kind::copy, "P236"},
      {"SoundEx skips others", [&] { return SoundEx(T("1-L!ee")); }, kind::copy, "L000"},
  };
  for (string_case &c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each row, so that a row expecting its argument back but not passing it through
    // the holder fails the check for zero below instead of being compared with the argument of an
    // earlier row.
    a.value = 0;
    const uint32_t r = c.run();
    switch (c.expect) {
      case kind::null: EXPECT_EQ(0u, r); break;
      case kind::new_empty:
        // A null result must not reach the next two lines, which read memory through it. ASSERT
        // leaves the whole test, so the rows after a failure here are not run.
        ASSERT_NE(0u, r);
        EXPECT_EQ(0u, SLen(r));
        // The value is the address of the characters, and even an empty string has its terminating
        // zero there. This and the non-zero value tell a new empty string from the null string.
        EXPECT_EQ(0, reinterpret_cast<const char *>(r)[0]);
        break;
      case kind::same:
        ASSERT_NE(0u, a.value);
        // Equal addresses, not equal texts: a copy with the same contents would be wrong here.
        EXPECT_EQ(a.value, r);
        break;
      case kind::copy:
        ASSERT_NE(0u, r);
        EXPECT_EQ(c.text, Str(r));
        EXPECT_EQ(0, reinterpret_cast<const char *>(r)[SLen(r)]) << "terminating zero";
        // The strings made by T lie in test memory, not in dynamic memory. A function that wrongly
        // returned its argument would pass the text comparison in a row such as "Left 3 copies"
        // and be caught by this line.
        EXPECT_TRUE(IsDynPtr(reinterpret_cast<const void *>(r))) << "a new block";
        break;
    }
  }
  // Checked once after the loop, so an unexpected error shows up here without the name of the row
  // that raised it.
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Strings, SearchTable) {
  struct search_case {
    const char *what;
    std::function<uint32_t()> run;
    uint32_t expect;
  };
  const search_case cases[] = {
      {"At", [] { return At(T("cd"), T("abcdef")); }, 3},
      {"At empty needle", [] { return At(T(""), T("abc")); }, 0},
      {"At null", [] { return At(0, T("abc")) + At(T("a"), 0); }, 0},
      {"At not found", [] { return At(T("x"), T("abc")); }, 0},
      {"At past the end", [] { return At(T("cde"), T("abcd")); }, 0},
      {"At needle to its zero", [] { return At(T(Z("a\0x", 3)), T("xxa")); }, 3},
      {"At needle starting with zero", [] { return At(T(Z("\0a", 2)), T(Z("x\0a", 3))); }, 0},
      {"At through zero bytes", [] { return At(T("b"), T(Z("a\0b", 3))); }, 3},
      {"At3", [] { return At3(T("b"), T("abcb"), 2); }, 4},
      {"At3 offset at length", [] { return At3(T("b"), T("abcb"), 4); }, 0},
      {"AtC", [] { return AtC(T("CD"), T("abcdef")); }, 3},
      {"AtC 1252", [] { return AtC(T("\xc9"), T("x\xe9")); }, 2},
      {"RAt", [] { return RAt(T("b"), T("abcb")); }, 4},
      {"RAt to first zero", [] { return RAt(T("b"), T(Z("ab\0b", 4))); }, 2},
      {"RAt needle at end", [] { return RAt(T("cd"), T("abcdcd")); }, 5},
      {"RAt3", [] { return RAt3(T("b"), T("abcb"), 3); }, 4},
      {"RAt3 none after", [] { return RAt3(T("a"), T("abcb"), 1); }, 0},
      {"RAt3 offset at length", [] { return RAt3(T("b"), T("abcb"), 4); }, 0},
      {"__At", [] { return __At("lo", "hello"); }, 4},
      {"__Rat", [] { return __Rat("l", "hello"); }, 4},
      {"__At null", [] { return __At(nullptr, "x"); }, 0},
      {"InString", [] { return InString(T("ell"), T("hello")); }, 1},
      {"_INSTR", [] { return _INSTR(T("z"), T("hello")); }, 0},
      {"Occurs", [] { return Occurs(T("aa"), T("aaaa")); }, 2},
      {"Occurs none", [] { return Occurs(T(""), T("aaaa")); }, 0},
      {"Occurs3 from 2", [] { return Occurs3(T("a"), T("abab"), 2); }, 1},
      {"Occurs3 from 0", [] { return Occurs3(T("a"), T("abab"), 0); }, 2},
      {"ATLine second", [] { return ATLine(T("d"), T("ab\r\ncd\r\nef")); }, 2},
      {"ATLine third", [] { return ATLine(T("ef"), T("ab\r\ncd\r\nef")); }, 3},
      {"ATLine none", [] { return ATLine(T("x"), T("ab\r\ncd")); }, 0},
      {"ATLine last of a wrapped line", [] { return ATLine(T("Z"), T(std::string(78, 'a') + "Z" + std::string(10, 'b'))); }, 1},
      {"ATLine first after wrapping", [] { return ATLine(T("Z"), T(std::string(79, 'a') + "Z")); }, 2},
      {"ATLine word wrap", [] { return ATLine(T("w"), T(std::string(75, 'a') + " wxyzwxyz")); }, 2},
      {"RATLine", [] { return RATLine(T("a"), T("a\r\nb\r\na")); }, 3},
      {"ATCLine", [] { return ATCLine(T("B"), T("a\r\nb")); }, 2},
      {"_Like a*c", [] { return _Like(T("a*c"), T("abbbc")); }, 1},
      {"_Like text used up", [] { return _Like(T("abc"), T("ab")); }, 1},
      {"_Like pattern used up", [] { return _Like(T("ab"), T("abc")); }, 0},
      {"_Like empty text", [] { return _Like(T("x"), T("")); }, 1},
      {"_Like ?", [] { return _Like(T("a?c"), T("abc")); }, 1},
      {"_Like trailing *", [] { return _Like(T("a*"), T("axyz")); }, 1},
      {"_Like mismatch", [] { return _Like(T("a?d"), T("abc")); }, 0},
      {"_Like no backtracking", [] { return _Like(T("*aac"), T("aabaac")); }, 0},
  };
  for (const search_case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expect, c.run());
  }
}

// A value that is not a STRING is padded as NTrim shows it: the decimal separator of the
// settings for a FLOAT, the date format for a DATE.
TEST_F(Strings, PadShowsNumbersAndDatesAsNTrimDoes) {
  SetDecimalSep(1, Long(','));
  // The text has a point although the separator was just set to a comma. The expected "2,5" shows
  // that the setting governs how the number is displayed, not how this text is read.
  const uint32_t two_and_a_half = StrToFloat(T("2.5"));
  EXPECT_EQ("2,5   ", Str(counted_string(PadR(2, U(two_and_a_half, ZU_T_FLOAT), Long(6)))));
  EXPECT_EQ("**2,5", Str(counted_string(PadL(3, U(StrToFloat(T("2.5")), ZU_T_FLOAT), Long(5),
                                              TS("*")))));
  const USUAL day = U(2451545, ZU_T_DATE);
  // The expected text is taken from NTrim itself, so the test does not depend on the date format
  // in force. The two checks below then add two blanks to it and cut it to its first three
  // characters.
  const std::string shown = Str(NTrim(day));
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown + "  ", Str(counted_string(PadR(2, day, Long(shown.size() + 2)))));
  EXPECT_EQ(shown.substr(0, 3), Str(counted_string(PadR(2, day, Long(3)))));
  EXPECT_TRUE(pc_errors.empty());
  // Any other type is NTrim's type error; the padding is then of nothing.
  EXPECT_EQ("   ", Str(counted_string(PadR(2, Logic(true), Long(3)))));
  // ASSERT rather than EXPECT, because the next lines index the first error and must not do so on
  // an empty list. The same guard stands before the other uses of the first error in these tests.
  ASSERT_EQ(1u, pc_errors.size());
  // The error carries NTrim's name, not PadR's, since it arises in the conversion that the padding
  // function calls on its value.
  EXPECT_EQ(zutest::kAtomNTrim, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
}

// --- errors ------------------------------------------------------------------------------
TEST_F(Strings, CountedFunctionsRaiseTheTypeErrorAndAnswerTheEmptyString) {
  // The last two fields are the function and the position of the argument, counted from 1, that
  // the error must name. The three StrTran rows put the wrong type in each position in turn while
  // the arguments before it are valid.
  struct error_case {
    const char *what;
    std::function<ZU_RESULT()> run;
    uint32_t sym, arg;
  };
  const error_case cases[] = {
      {"SubStr", [] { return SubStr(2, Long(5), Long(1)); }, kSubstr, 1},
      {"StrTran 1", [] { return StrTran(2, Long(5), TS("a")); }, kStrTran, 1},
      {"StrTran 2", [] { return StrTran(2, TS("a"), Long(5)); }, kStrTran, 2},
      {"StrTran 3", [] { return StrTran(3, TS("a"), TS("a"), Long(5)); }, kStrTran, 3},
  };
  for (const error_case &c : cases) {
    SCOPED_TRACE(c.what);
    // The list is emptied for each row because the check below wants exactly one error from this
    // call.
    pc_errors.clear();
    pc_answer = TS("substitute");  // an answer the function must not use
    const USUAL r = ZuUsualOf(c.run());
    // The expected result is a STRING with value 0. Had the function taken the handler's answer,
    // the value would be the address of "substitute" and this check would fail.
    EXPECT_TRUE(same(U(0, ZU_T_STRING), r));
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(uint32_t(ZU_EG_DATATYPE), pc_errors[0].dwGenCode);
    EXPECT_EQ(c.sym, pc_errors[0].symFunc);
    EXPECT_EQ(c.arg, pc_errors[0].dwArgNum);
    EXPECT_EQ(uint32_t(ZU_T_STRING), pc_errors[0].dwTypeRequired);
  }
}

TEST_F(Strings, InstrOperatorChecksBothOperands) {
  EXPECT_TRUE(same(Logic(true), ZuUsualOf(_PINSTR(TS("b"), TS("abc")))));
  EXPECT_TRUE(same(Logic(false), ZuUsualOf(_PINSTR(TS("x"), TS("abc")))));
  EXPECT_TRUE(pc_errors.empty());
  // The handler offers true while false is expected, so a result taken from the handler's answer
  // would be noticed. The built-in instructions tested further down behave differently and do use
  // the answer.
  pc_answer = Logic(true);
  EXPECT_TRUE(same(Logic(false), ZuUsualOf(_PINSTR(TS("b"), Long(1)))));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kInstr, pc_errors[0].symFunc);
  EXPECT_EQ(2u, pc_errors[0].dwArgNum);
  EXPECT_NE(0u, pc_errors[0].dwCallOperand) << "the call site of the failing operation";
  // By reference: the referenced values are the operands.
  USUAL needle = TS("c"), hay = TS("abc");
  // Each operand is the address of a local USUAL, tagged with type 0x93. The operator reads
  // through that address, so both locals must stay alive until the call has returned.
  EXPECT_TRUE(same(Logic(true), ZuUsualOf(_PINSTR_REF(U(reinterpret_cast<uint32_t>(&needle), 0x93),
                                                      U(reinterpret_cast<uint32_t>(&hay), 0x93)))));
  // The list still holds the error from the numeric second operand above, so it is cleared before
  // the check that the next call raises one error, this time for operand 1.
  pc_errors.clear();
  EXPECT_TRUE(same(Logic(false), ZuUsualOf(_PINSTR(Long(1), TS("abc")))));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
}

TEST_F(Strings, ReplicateAndCharMixStopAt65528Characters) {
  uint32_t area[2] = {0, 0};
  // The slots are registered because the strings in them are dynamic and the collector may move
  // them at any later allocation; it then updates the slots. The last argument is 0 for an array
  // of plain string values, whereas MovingStrings passes 1 for an array of USUALs.
  RegisterKid(area, 2, 0);
  // 32764 copies of two characters make exactly 65528, the longest result allowed. One copy more,
  // tested below, would make 65530 and has to raise the overflow error.
  area[0] = Replicate(T("ab"), 65528 / 2);
  EXPECT_EQ(65528u, SLen(area[0]));
  // The two replacements turn "aaaa" into "abaa" and then "abab", which must be the last four
  // characters, from offset 65524. This shows that the fill reaches the very end of the block.
  EXPECT_EQ(std::string(4, 'a').replace(1, 1, "b").replace(3, 1, "b"), Str(area[0]).substr(65524));
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_EQ(0u, Replicate(T("ab"), 65528 / 2 + 1));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_STROVERFLOW), pc_errors[0].dwGenCode);
  EXPECT_EQ(kReplicate, pc_errors[0].symFunc);
  pc_errors.clear();
  EXPECT_EQ(0u, Replicate(T("ab"), 0xFFFFFFFFu));  // negative count
  // Eight characters times 0x40000000 is 2 to the power of 33, which is 0 in 32 bits. A limit
  // check on the wrapped product would let this count through, so the length has to be tested
  // before or without that multiplication.
  EXPECT_EQ(0u, Replicate(T("abcdefgh"), 0x40000000u));  // the product overflows 32 bits
  EXPECT_EQ(2u, pc_errors.size());
  EXPECT_EQ(0u, SLen(Replicate(T(""), 0xFFFFFFFFu))) << "an empty pattern never overflows";

  pc_errors.clear();
  // Both strings go into registered slots, because making the second one can move the first.
  // CharMix then gets the slots' current contents.
  area[1] = Space(65528 / 2);
  area[0] = Replicate(T("x"), 65528 / 2);
  // The result is held in an unregistered local, so it has to be read before the next allocation,
  // the Space call below.
  const uint32_t mixed = CharMix(area[0], area[1]);
  EXPECT_EQ(65528u, SLen(mixed));
  EXPECT_EQ("x x ", Str(mixed).substr(0, 4));
  EXPECT_TRUE(pc_errors.empty());
  // 32765 characters from each side make 65530, the first even length beyond the limit.
  area[1] = Space(65528 / 2 + 1);
  area[0] = Replicate(T("x"), 65528 / 2 + 1);
  EXPECT_EQ(0u, CharMix(area[0], area[1]));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kCharMix, pc_errors[0].symFunc);
  EXPECT_EQ(uint32_t(ZU_EG_STROVERFLOW), pc_errors[0].dwGenCode);
  // The array is on the stack, so it must be unregistered before the function returns; otherwise
  // the collector would go on reading and updating slots that no longer exist.
  UnRegisterKid(area);
}

TEST_F(Strings, InPlaceFunctionsChangeOnlyTheirBuffer) {
  TestString soft("a\x8d\nb\x8d");
  const std::string before = Str(soft.value());
  // HardCR writes into the string it is given, so it gets a dynamic copy. The array is initialised
  // before it is registered, so the collector never meets an undefined slot.
  uint32_t area[1] = {Mem2String(before.data(), before.size())};
  RegisterKid(area, 1, 0);
  EXPECT_EQ(area[0], HardCR(area[0]));
  // Each 0x8D byte becomes a carriage return in place. The line feed after the first one stays and
  // the length remains 5.
  EXPECT_EQ("a\r\nb\r", Str(area[0]));
  EXPECT_EQ(0u, HardCR(0));
  // MemoTran leaves its argument alone.
  area[0] = Mem2String("x\r\ny", 4);
  EXPECT_EQ("x; y", Str(counted_string(MemoTran(1, U(area[0], ZU_T_STRING)))));
  // Read through the slot again rather than from a saved value, since MemoTran has allocated its
  // result in between and the string may have moved.
  EXPECT_EQ("x\r\ny", Str(area[0]));
  UnRegisterKid(area);

  // Arrays, not pointers to literals, because these functions write into the buffer they are
  // given.
  char b1[] = "   a b  ";
  // The returned pointer must be the start of the buffer, so the leading blanks are removed by
  // moving the text down, not by answering a pointer further in.
  EXPECT_EQ(b1, PszAllTrim(b1));
  EXPECT_STREQ("a b", b1);
  char b2[] = "  a b  ";
  // PszTrim drops the leading blanks and keeps the trailing ones, the reverse of Trim in the table
  // above.
  EXPECT_EQ(b2, PszTrim(b2));
  EXPECT_STREQ("a b  ", b2);
  char b3[] = "    ";
  EXPECT_STREQ("", PszAllTrim(b3));
  EXPECT_EQ(nullptr, PszTrim(nullptr));
}

// --- moving arguments ----------------------------------------------------------------------
// Every allocation collects here, so every dynamic argument moves while the function that
// holds it allocates its result.
class MovingStrings : public Strings {
 protected:
  void SetUp() override {
    // Set before the base set-up, so that the variable is already in the environment when the
    // runtime is prepared. Without it the arguments need not move, and these tests would prove
    // little.
    setenv("ZU_GC_STRESS", "1", 1);
    Strings::SetUp();
    RegisterKid(area, kSlots, 1);
  }
  void TearDown() override {
    // Unregistered while the runtime is still up, in the reverse order of SetUp, and before the
    // member array disappears with the fixture.
    UnRegisterKid(area);
    Strings::TearDown();
  }
  // A dynamic string in a registered slot; read it back with arg(i) at the call.
  void hold(uint32_t i, const std::string &s) {
    // The allocation here can itself move the strings in the other slots. They are registered and
    // get updated, so the slots can be filled in any order.
    area[i] = U(Mem2String(s.data(), s.size()), ZU_T_STRING);
  }
  // Answers where the string is at this moment. The value is out of date after the next
  // allocation, so it must be fetched in the call itself and not stored beforehand.
  uint32_t arg(uint32_t i) const { return area[i].value; }
  static constexpr uint32_t kSlots = 4;
  // Initialised to zero because all four slots are registered in SetUp, before any test has filled
  // them, and the collector looks at every registered slot.
  USUAL area[kSlots] = {};
};

TEST_F(MovingStrings, ArgumentsAreReadBackAfterEveryAllocation) {
  const uint32_t collections = CollectCount();
  struct moving_case {
    const char *what;
    std::function<uint32_t()> run;
    std::string expect;
  };
  // The functions receive plain copies of the slots' contents, which the collector does not
  // update. A correct result therefore shows that the function itself finds its arguments again
  // after allocating. In the first StrTran row the slot with "-" has no match in "abcdef", so the
  // text comes back unchanged.
  const moving_case cases[] = {
      {"SubStr", [&] { return counted_string(SubStr(3, area[0], Long(2), Long(3))); }, "bcd"},
      {"SubStr3", [&] { return SubStr3(arg(0), 3, 2); }, "cd"},
      {"Left", [&] { return Left(arg(0), 4); }, "abcd"},
      {"Right", [&] { return Right(arg(0), 1); }, "f"},
      {"Trim", [&] { return Trim(arg(2)); }, "  pad"},
      {"AllTrim", [&] { return AllTrim(arg(2)); }, "pad"},
      {"Replicate", [&] { return Replicate(arg(1), 3); }, "XYZXYZXYZ"},
      {"SClone", [&] { return SClone(arg(0)); }, "abcdef"},
      {"Stuff", [&] { return Stuff(arg(0), 2, 1, arg(1)); }, "aXYZcdef"},
      {"PadC", [&] { return counted_string(PadC(3, area[1], Long(7), area[3])); }, "--XYZ--"},
      {"PadR number", [&] { return counted_string(PadR(3, Long(12), Long(4), area[3])); }, "12--"},
      {"CharOdd", [&] { return CharOdd(arg(0)); }, "ace"},
      {"CharEven", [&] { return CharEven(arg(0)); }, "bdf"},
      {"CharMix", [&] { return CharMix(arg(0), arg(1)); }, "aXbYcZ"},
      {"StrTran", [&] { return counted_string(StrTran(3, area[0], area[3], area[1])); }, "abcdef"},
      {"StrTran replacing", [&] {
         // Replaces the "-" in slot 3 so that the search finds something. It allocates and so
         // moves the others, which is why the slots are read after it. The loop puts "-" back for
         // the next row.
         hold(3, "cd");
         return counted_string(StrTran(3, area[0], area[3], area[1]));
       }, "abXYZef"},
      {"MemoTran", [&] { return counted_string(MemoTran(2, area[0], area[1])); }, "abcdef"},
      {"Proper", [&] { return Proper(arg(1)); }, "Xyz"},
      {"SoundEx", [&] { return SoundEx(arg(0)); }, "A123"},
  };
  for (const moving_case &c : cases) {
    SCOPED_TRACE(c.what);
    // All four slots are filled anew for each row, so a row may change them without affecting the
    // ones that follow.
    hold(0, "abcdef");
    hold(1, "XYZ");
    hold(2, "  pad  ");
    hold(3, "-");
    const uint32_t r = c.run();
    // The result is not registered, so it is read at once, before anything else allocates.
    EXPECT_EQ(c.expect, Str(r));
  }
  // Each row makes four strings before its call, so with a collection at every allocation there
  // are more than three a row. Falling short would mean that the stress setting is not in effect
  // and the rows above tested nothing about moving.
  EXPECT_GT(CollectCount(), collections + 3 * (sizeof cases / sizeof cases[0]))
      << "the collector ran at the allocations";
  EXPECT_TRUE(_DynCheck());
}

TEST_F(MovingStrings, ArgumentsSurviveAHandlerThatCollects) {
  // The conversion of a wrong start or length runs the error block, which collects: the
  // strings are read again after it.
  block1_body = [](uint32_t, const USUAL *) {
    // Forces a collection in the middle of the function under test, after it has received its
    // arguments and before it uses them.
    CollectForced();
    return ZuResult(0, ZU_T_NIL);
  };
  hold(0, "abcdef");
  hold(1, ".");
  // TS("x") is no number, so converting the start calls the handler above and moves both dynamic
  // strings. A start of 0 counts as 1, yet "." does not occur in the text, so the first argument
  // is the expected result.
  const uint32_t r = counted_string(StrTran(4, area[0], area[1], TS("-"), TS("x")));
  EXPECT_EQ(area[0].value, r) << "no occurrence: the string itself, where it is now";
  EXPECT_EQ("abcdef", Str(r));
  // A start that fails to convert is 0, the first character.
  EXPECT_EQ("abc", Str(counted_string(SubStr(3, area[0], TS("x"), Long(3)))));
  // EXPECT_EQ takes its arguments by reference, so the slot is read when the two are compared,
  // after the call has moved the string. A value saved before the call would be out of date.
  EXPECT_EQ(area[0].value, counted_string(LoadResString(2, area[0], TS("x"))))
      << "the default, where it is now";
  // One error for each of the three failed conversions: the start in StrTran, the start in SubStr
  // and the number in LoadResString.
  EXPECT_EQ(3u, pc_errors.size());
}

// --- memory buffers ----------------------------------------------------------------------
TEST(MemoryBuffers, FillCopyCompareAndFind) {
  char b[16];
  // The fill value is cut to its low byte: 0x141 becomes 0x41, the letter A.
  EXPECT_EQ(b, MemSet(b, 0x141, 8));
  EXPECT_EQ(std::string(8, 'A'), std::string(b, 8));
  EXPECT_EQ(b, MemClear(b + 0, 4));
  EXPECT_EQ(std::string(4, '\0') + "AAAA", std::string(b, 8));

  char m[] = "0123456789";
  // The source 0 to 4 overlaps the target 2 to 6. Copying upwards byte by byte would read places
  // already overwritten and give "0101010789"; the expected "0101234789" needs a copy that starts
  // at the top or goes through a buffer.
  EXPECT_EQ(m + 2, MemMove(m + 2, m, 5));  // target above the source, overlapping
  EXPECT_STREQ("0101234789", m);
  // Now the target lies below the source: "01234" at offset 2 moves to the start, and the bytes
  // from offset 5 on remain, which gives "0123434789".
  EXPECT_EQ(m, MemMove(m, m + 2, 5));  // target below
  EXPECT_STREQ("0123434789", m);
  char c[8] = {};
  EXPECT_EQ(c, MemCopy(c, "abc", 3));
  EXPECT_STREQ("abc", c);

  TestString s("hello");
  char t[8] = "xxxxxxx";
  // Three bytes are copied and no zero is added, so the x characters behind them remain visible.
  // The array's own last byte ends the text for the comparison.
  EXPECT_EQ(t, MemCopyString(t, s.value(), 3));
  EXPECT_STREQ("helxxxx", t);
  MemCopyString(t, s.value(), 100);  // at most the string's length, no terminator
  EXPECT_STREQ("helloxx", t);
  // A null string copies nothing and still answers the target, while a null target in the next
  // line answers null.
  EXPECT_EQ(t, MemCopyString(t, 0, 5));
  EXPECT_EQ(nullptr, MemCopyString(nullptr, s.value(), 5));

  EXPECT_EQ(0, MemComp("abc", "abd", 2));
  EXPECT_EQ(-1, MemComp("abc", "abd", 3));
  // 0x80 is greater than 0x01 when bytes are unsigned. Compared as signed characters it would be
  // -128 and the answer would have the opposite sign.
  EXPECT_EQ(1, MemComp("\x80", "\x01", 1)) << "unsigned bytes";

  char u[] = "ab\xe9z";
  EXPECT_EQ(u, MemUpper(u, 4));
  EXPECT_STREQ("AB\xe9Z", u) << "only a-z";

  const char h[] = "abcabc";
  EXPECT_EQ(h + 2, MemChr(h, 'c', 6));
  // The length bounds the search: the first "c" is the third byte, just outside a length of 2.
  EXPECT_EQ(nullptr, MemChr(h, 'c', 2));
  EXPECT_EQ(nullptr, MemChr(h, 'x', 6));

  const uint16_t w[] = {1, 2, 0xFFFF, 2};
  // The count is in elements, not bytes. The next line shows it: the match at index 2 starts at
  // byte 4 and would be out of reach if 4 were a byte count.
  EXPECT_EQ(&w[1], MemWord(w, 2, 4));
  EXPECT_EQ(&w[2], MemShort(w, 0xFFFFFFFFu, 4)) << "the low 16 bits";
  EXPECT_EQ(nullptr, MemWord(w, 3, 4));
  const uint32_t d[] = {5, 7, 0xFFFFFFFFu};
  EXPECT_EQ(&d[1], MemDWord(d, 7, 3));
  EXPECT_EQ(&d[2], MemLong(d, 0xFFFFFFFFu, 3));
  EXPECT_EQ(nullptr, MemInt(d, 7, 1));

  char cc[8] = "-------";
  // Copies up to and including the stop byte and answers the place behind it in the target: "ab:"
  // is three bytes, hence cc + 3. The "cd" after it is not copied.
  EXPECT_EQ(cc + 3, MemCCopy(cc, "ab:cd", ':', 5));
  EXPECT_STREQ("ab:----", cc);
  // No stop byte within the two bytes gives null, but those two bytes have been copied all the
  // same, as the next line checks.
  EXPECT_EQ(nullptr, MemCCopy(cc, "wxyz", ':', 2));
  EXPECT_STREQ("wx:----", cc);

  // Answers a position counted from 1, here that of the first carriage return; the second one at 5
  // is not reached. With a length of 2 the search ends before it and answers 0.
  EXPECT_EQ(3u, MemAtSpecial("ab\rc\r", 5));
  EXPECT_EQ(0u, MemAtSpecial("ab\rc", 2));
}

// --- numbered texts ----------------------------------------------------------------------
TEST_F(Strings, LoadResStringFallsBackToTheDefault) {
  // The default lies in test memory and does not move, so comparing its value after each call is
  // valid without registering it.
  const USUAL def = TS("default");
  EXPECT_EQ(def.value, counted_string(LoadResString(1, def)));
  EXPECT_EQ(def.value, counted_string(LoadResString(2, def, Long(0))));
  // No application module in this test (hInst_RT is null), an unknown library, a wrong
  // module type.
  EXPECT_EQ(def.value, counted_string(LoadResString(2, def, Long(5))));
  EXPECT_EQ(def.value, counted_string(LoadResString(3, def, Long(5), TS("NOSUCHLIB.DLL"))));
  EXPECT_EQ(def.value, counted_string(LoadResString(3, def, Long(5), Long(1))));
  // A default that is not a STRING cannot be handed back as the text, so the result is the null
  // string.
  EXPECT_EQ(0u, counted_string(LoadResString(2, Long(3), Long(5))));
}

// --- the p-code built-ins -------------------------------------------------------------------
TEST_F(Strings, PcodeBuiltinsCallTheStringFunctions) {
  struct pcode_case {
    const char *program;
    USUAL expect;  // a STRING is compared by its text
  };
  // Begins with a line break because the programs end in END without one. The data is appended to
  // every program, including those that use just one of the strings.
  const std::string data = "\n.string s \"  abcb  \"\n.string t \"b\"\n.string u \"x\x8dy\"\n";
  // The order of pushing differs between the instructions. SUBSTR and INSTR expect their first
  // operand on top, so it is pushed last; AT, LEFT and STUFF take theirs in reading order. A start
  // of -3 in SUBSTR counts from the end, 8 - 3 + 1 = 6, and gives "b  ", while SUBSTRNN treats it
  // as a huge unsigned start and gives the null string.
  const pcode_case cases[] = {
      {"PUSHSTRCOPY s\nTRIM\nEND", TS("  abcb")},
      {"PUSHSTRCOPY s\nLTRIM\nEND", TS("abcb  ")},
      {"PUSHSTRCOPY s\nALLTRIM\nEND", TS("abcb")},
      {"PUSHSTRCOPY s\nUPPER\nEND", TS("  ABCB  ")},
      {"PUSHSTRCOPY s\nUPPER\nLOWER\nEND", TS("  abcb  ")},
      {"PUSHSHORT 3\nSPACE\nEND", TS("   ")},
      {"PUSHSTRCOPY t\nPUSHSHORT 3\nREPLICATE\nEND", TS("bbb")},
      {"PUSHSTRCOPY t\nPUSHSTRCOPY s\nAT\nEND", Long(4)},
      {"PUSHSTRCOPY t\nPUSHSTRCOPY s\nRAT\nEND", Long(6)},
      {"PUSHSHORT 2\nPUSHSHORT 3\nPUSHSTRCOPY s\nSUBSTR 3\nEND", TS("ab")},  // first on top
      {"PUSHSHORT -3\nPUSHSTRCOPY s\nSUBSTR 2\nEND", TS("b  ")},
      {"PUSHSTRCOPY s\nSUBSTRNN 3, 2\nEND", TS("ab")},
      {"PUSHSTRCOPY s\nSUBSTRNN -3, 2\nEND", U(0, ZU_T_STRING)},
      {"PUSHSTRCOPY s\nPUSHSHORT 3\nLEFT\nEND", TS("  a")},
      {"PUSHSTRCOPY s\nPUSHSHORT 3\nRIGHT\nEND", TS("b  ")},
      {"PUSHSTRCOPY s\nLEFTN 4\nEND", TS("  ab")},
      {"PUSHSTRCOPY s\nRIGHTN 2\nEND", TS("  ")},
      {"PUSHSTRCOPY s\nPUSHSHORT 3\nPUSHSHORT 2\nPUSHSTRCOPY t\nSTUFF\nEND", TS("  bcb  ")},
      {"PUSHSTRCOPY s\nSOUNDEX\nEND", TS("A121")},
      {"PUSHSTRCOPY u\nHARDCR\nEND", TS("x\ry")},
      {"PUSHSTRCOPY t\nISALPHA\nEND", Logic(true)},
      {"PUSHSTRCOPY t\nISDIGIT\nEND", Logic(false)},
      {"PUSHSTRCOPY t\nISLOWER\nEND", Logic(true)},
      {"PUSHSTRCOPY t\nISUPPER\nEND", Logic(false)},
      {"PUSHSTRCOPY s\nPUSHSTRCOPY t\nINSTR\nEND", Logic(true)},  // left operand on top
      {"PUSHSTRCOPY t\nPUSHSTRCOPY s\nINSTR\nEND", Logic(false)},
  };
  for (const pcode_case &c : cases) {
    SCOPED_TRACE(c.program);
    const USUAL r = run(c.program + data);
    // Strings are compared by text because the result lies at another address than the expected
    // one. The null string has no text to compare and goes to the other branch, where value and
    // type are checked.
    if (c.expect.type == ZU_T_STRING && c.expect.value) {
      EXPECT_EQ(Str(c.expect.value), text_of(r));
    } else {
      EXPECT_TRUE(same(c.expect, r)) << r.type << " " << r.value;
    }
    EXPECT_TRUE(pc_errors.empty()) << (pc_errors.empty() ? 0 : pc_errors[0].dwGenCode);
    // Cleared so that an error in one program is not reported again for the next.
    pc_errors.clear();
  }
}

TEST_F(Strings, PcodeBuiltinsSubstituteWrongArguments) {
  // The handler's value replaces the wrong argument and the function runs on it.
  pc_answer = TS("  xy  ");
  // The number 1 is replaced by the handler's "  xy  ", and TRIM then works on that, leaving "
  // xy".
  EXPECT_EQ("  xy", text_of(run("PUSHSHORT 1\nTRIM\nEND")));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kTrim, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
  EXPECT_EQ(1u, pc_errors[0].fCanSubstitute);
  // A second wrong argument is named by its position.
  pc_errors.clear();
  pc_answer = TS("y");
  // The text argument 9 is replaced by "y"; "x" does not occur in it, hence 0.
  EXPECT_TRUE(same(Long(0), run("PUSHSTRCOPY t\nPUSHSHORT 9\nRAT\nEND\n.string t \"x\"")));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kRat, pc_errors[0].symFunc);
  EXPECT_EQ(2u, pc_errors[0].dwArgNum);
  pc_errors.clear();
  pc_answer = TS("Q");
  // With "Q" in place of NIL, the call inserts at position 2 of "a", which is just behind its end,
  // and deletes nothing: "aQ".
  EXPECT_EQ("aQ", text_of(run("PUSHSTRCOPY t\nPUSHSHORT 2\nPUSHSHORT 0\nPUSHNIL\nSTUFF\nEND\n"
                              ".string t \"a\"")));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kStuff, pc_errors[0].symFunc);
  EXPECT_EQ(4u, pc_errors[0].dwArgNum);
  // An answer that is still no STRING (NIL passes unconverted) is the instruction's value.
  pc_errors.clear();
  pc_answer = Nil();
  // Here the wrong argument is the string itself. The answer NIL is no string either, so LEFT does
  // not run on it and NIL becomes the result.
  EXPECT_TRUE(same(Nil(), run("PUSHNIL\nPUSHSHORT 1\nLEFT\nEND")));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kLeft, pc_errors[0].symFunc);
  // SUBSTR is a call of SubStr: its own error, and the empty string.
  pc_errors.clear();
  pc_answer = TS("unused");
  // The value on top, 1, is the string argument and the 5 below it is the start. The null string
  // comes back although the handler offered "unused", as in the direct calls above.
  EXPECT_TRUE(same(U(0, ZU_T_STRING), run("PUSHSHORT 5\nPUSHSHORT 1\nSUBSTR 2\nEND")));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kSubstr, pc_errors[0].symFunc);
  // SPACE takes a number; after the error (default allowed) the count is 0.
  pc_errors.clear();
  pc_answer = Long(2);
  // The handler's answer of 2 is not used as the count: the result has length 0, not two blanks.
  const USUAL spaces = run("PUSHSTRCOPY t\nSPACE\nEND\n.string t \"a\"");
  ASSERT_EQ(uint32_t(ZU_T_STRING), spaces.type);
  EXPECT_EQ(0u, SLen(spaces.value));
  ASSERT_EQ(1u, pc_errors.size());
  // The error names the number conversion, not SPACE, because that is where the wrong argument is
  // found.
  EXPECT_EQ(zutest::kAtomGetWord, pc_errors[0].symFunc);
  (void)kAt;
  (void)kSpace;
}

}  // namespace

namespace {
// The macro language compiles calls of these functions to the built-ins above.
USUAL macro(const char *text) { return ZuUsualOf(MExec(MCompile(T(text)))); }

TEST_F(Strings, MacroCallsOfStringFunctions) {
  struct macro_case {
    const char *text;
    const char *expect;
  };
  // The nested rows check that the result of one built-in is a proper argument for the next:
  // ALLTRIM gives "abc", of which LEFT takes "ab".
  const macro_case cases[] = {
      {"SUBSTR('abcdef', -2)", "ef"},
      {"SUBSTR('abcdef', 2, 3)", "bcd"},
      {"LEFT(ALLTRIM('  abc  '), 2)", "ab"},
      {"RIGHT(LTRIM('  abc'), 1)", "c"},
      {"UPPER(TRIM('xy  '))", "XY"},
      {"STUFF('abcdef', 3, 2, 'XYZ')", "abXYZef"},
      {"REPLICATE('ab', 2)", "abab"},
      {"SOUNDEX('Robert')", "R163"},
  };
  for (const macro_case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.expect, text_of(macro(c.text)));
  }
  // Positions come back as numbers, not strings, so they are compared as whole values outside the
  // table: "cd" starts at 5 in "xxabcd", and the last "a" of "aba" is at 3.
  EXPECT_TRUE(same(Long(5), macro("AT('cd', 'xxabcd')")));
  EXPECT_TRUE(same(Long(3), macro("RAT('a', 'aba')")));
  EXPECT_TRUE(pc_errors.empty());
}
}  // namespace
