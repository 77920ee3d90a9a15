// Pictures through XTransform: the function letters alone and with templates for each kind
// of value, negative numbers with the parenthesis, credit and debit letters, blank when
// zero, numbers too wide for their template, the default widths and the fixed setting, the
// date formats with D and E, the separators of the settings, the nation characters of a
// test nation library, and the cuts at the work buffer's capacity.
#include "helpers/runtime.h"

#include <zuleno/textview.h>

#include <cstdlib>
#include <string>

using namespace zutest;

namespace {

// A FLOAT block in test memory (never moved).
struct TestFloat {
  alignas(8) unsigned char bytes[16];
  TestFloat(double v, uint16_t decimals, uint16_t digits = 0) {
    ZU_FLOATHDR h{decimals, digits, 0x80 | ZU_K_FLOAT, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &v, 8);
  }
  USUAL usual() const { return USUAL{reinterpret_cast<uint32_t>(bytes + 8), ZU_T_FLOAT}; }
};

// A value of a case: a LONGINT, a FLOAT (value, decimals), a STRING, a LOGIC or a DATE.
struct Val {
  enum { L, F, S, B, D, N } kind;
  double num = 0;
  uint16_t dec = 0;
  const char *text = "";
};
Val Li(int32_t n) { return {Val::L, double(n)}; }
Val Fl(double v, uint16_t d) { return {Val::F, v, d}; }
Val St(const char *s) { return {Val::S, 0, 0, s}; }
Val Lo(bool b) { return {Val::B, b ? 1.0 : 0.0}; }
Val Da(int y, int m, int d) { return {Val::D, double(ConDate(y, m, d))}; }

std::string transform(const Val &v, const std::string &picture) {
  TestString pic(picture), str(v.text);
  TestFloat flt(v.num, v.dec);
  USUAL u;
  switch (v.kind) {
    case Val::L: u = Long(static_cast<int32_t>(v.num)); break;
    case Val::F: u = flt.usual(); break;
    case Val::S: u = str.usual(); break;
    case Val::B: u = Logic(v.num != 0); break;
    case Val::D: u = U(static_cast<uint32_t>(v.num), ZU_T_DATE); break;
    default: u = Nil(); break;
  }
  const uint32_t r = XTransform(u, pic.usual());
  EXPECT_NE(0u, r) << "the result is always a new STRING";
  return Str(r);
}

struct Case {
  Val v;
  const char *picture;
  const char *want;
};

void run(const Case *cases, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(cases[i].want, transform(cases[i].v, cases[i].picture))
        << "case " << i << ": picture \"" << cases[i].picture << "\"";
}

class Picture : public Runtime {};

TEST_F(Picture, NumbersWithTemplates) {
  const Case cases[] = {
      {Fl(1234.5, 1), "9,999.99", "1,234.50"},
      {Fl(5.5, 1), "9,999.99", "    5.50"},
      {Li(-123), "9,999.99", " -123.00"},   // the sign moves right past the comma
      {Li(-1234), "99,999", "-1,234"},
      {Li(-1234), "9,999", "*****"},
      {Li(5), "***9", "***5"},
      {Li(5), "$$$9", "$$$5"},
      {Li(123456), "***,***", "123,456"},
      {Li(5), "***,**9", "******5"},      // the fill goes on across the comma
      {Fl(0.5, 1), ".99", ".50"},           // no position for the leading zero
      {Fl(0.5, 1), "9.99", "0.50"},
      {Li(5551234), "999-9999", "555-1234"},  // literals never take a digit of a number
      {Li(42), "999 USD", " 42 USD"},
      {Li(42), "Total: 9999", "Total:   42"},
      {Fl(1234.5678, 4), "9999.99", "1234.57"},
      {Fl(1.25, 2), "9.9", "1.2"},          // rounded to nearest, ties to even
      {Li(7), "#9", " 7"},
      {Li(-7), "99", "-7"},
      // Too wide for the template: asterisks, with the point in place.
      {Li(12345), "999", "***"},
      {Fl(1234.5, 1), "99.99", "**.**"},
      {Li(12345678), "99,999", "******"},
      {Li(-100), "99", "**"},
      // Without a template: the value's own width (10 for a LONGINT, 20 beyond nine digits).
      {Li(5), "", "         5"},
      {Li(2000000000), "", "          2000000000"},
      {Fl(1.5, 1), "", "         1.5"},
      {Li(5), "@", "         5"},
      // The letters that change nothing here.
      {Li(5), "@A 99", " 5"},
      {Li(5), "@K 99", " 5"},
      {Li(5), "@! 99", " 5"},
      {Li(5), "@Q 99", " 5"},
      {Li(1234), "@R 99-99", "12-34"},
      {Li(5), "@B 9999", "5   "},
      {Li(12345), "@S3 99999", "123"},
      {Li(12345), "@S 99999", "12345"},     // S without digits: no scroll width
      {Li(123456), "@D", "12/34/56"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, NegativeNumbersAndTheirLetters) {
  const Case cases[] = {
      {Li(-5), "@( 999", "( 5)"},
      {Li(-5), "@) 999", " (5)"},
      {Li(-5), "@X 999", "  5 DB"},
      {Li(5), "@X 999", "  5"},
      {Li(5), "@C 999", "  5 CR"},
      {Li(-5), "@C 999", " -5"},
      {Li(0), "@C 999", "  0"},
      {Li(5), "@( 999", "  5"},
      {Li(-12), "@) 999", "(12)"},
      {Fl(-1234.5, 1), "@( 99,999.99", "(1,234.50)"},
      {Fl(-1234.5, 1), "@) 999,999.99", " (1,234.50)"},
      {Fl(-1234.5, 1), "@( 9,999.99", "*********"},
      {Li(-5), "@(X 999", "( 5) DB"},
      {Li(-5), "@B( 9999", "(5)  "},      // the blanks move after the parenthesis
      {Li(-5), "@B) 9999", "(5)  "},
      {Li(-5), "@BX 999", "5 DB  "},
      {Li(-5), "@(", "(        5)"},
      // The parenthesis would take a digit: asterisks in the width of the result.
      {Li(-123), "@( 999", "****"},
      {Li(-123), "@) 999", "****"},
      {Fl(-0.5, 1), "@( .99", "****"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, BlankWhenZero) {
  const Case cases[] = {
      {Li(0), "@Z 99.99", "     "},
      {Fl(0.5, 1), "@Z 99.99", "  .50"},
      {Fl(10.05, 2), "@Z 99.99", "10.05"},
      {Fl(0.0, 2), "@Z", "             "},
      {Li(0), "@Z 9,999", "     "},
      {Li(1000), "@Z 9,999", "1,000"},
      {Li(-5), "@Z 999", " -5"},
      // Only numbers are zero: strings, dates and logicals keep their text.
      {St("abc"), "@Z", "abc"},
      {Lo(false), "@Z", "F"},
      {Da(2024, 3, 15), "@Z", "03/15/24"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, Strings) {
  const Case cases[] = {
      {St("abcdef"), "@! XX", "AB"},
      {St("abc"), "@!", "ABC"},
      {St("abc"), "!XX", "Abc"},
      {St("abc"), "", "abc"},
      {St(""), "", ""},
      {St("5551234"), "@R 999-9999", "555-1234"},
      {St("5551234"), "999-9999", "555-234"},  // the literal takes the place of a character
      {St("abcd"), "XX-XX", "ab-d"},
      {St("abcd"), "@R XX-XX", "ab-cd"},
      {St("abcd"), "@R! XX-XX", "AB-CD"},
      {St("ab"), "@R XX-XX", "ab-  "},        // the rest of the template, template places blank
      {St("abcdefghijk"), "@S4", "abcd"},
      {St("abcdefghijk"), "@S4 XXXXXXXX", "abcd"},
      {St("  ab"), "@B", "ab  "},
      {St("y"), "Y", "Y"},
      {St("t"), "Y", "Y"},
      {St("x"), "Y", "N"},
      {St("abc"), "@A", "abc"},
      {St("12/31/99"), "@E", "31/12/99"},
      {St("abcdef"), "@D", "ab/de/"},         // the date template: 99/99/99
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, Logicals) {
  const Case cases[] = {
      {Lo(true), "@Y", "Y"},  {Lo(false), "@Y", "N"}, {Lo(false), "Y", "N"},
      {Lo(true), "Y", "Y"},   {Lo(true), "", "T"},    {Lo(false), "L", "F"},
      {Lo(true), "#", "T"},   {Lo(true), "@R [L]", "[T]"}, {Lo(true), "@Y L", "Y"},
      {Lo(true), "@B", "T"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, OtherTypesGiveTheEmptyString) {
  TestString pic("999");
  EXPECT_EQ("", Str(XTransform(Nil(), pic.usual())));
  EXPECT_EQ("", Str(XTransform(U(0, ZU_T_CODEBLOCK), pic.usual())));
  EXPECT_EQ("", Str(XTransform(U(0, ZU_T_PTR), pic.usual())));
  EXPECT_NE(0u, XTransform(Nil(), pic.usual()));
  // A picture that is not a STRING is the empty picture.
  EXPECT_EQ("         5", Str(XTransform(Long(5), Long(999))));
}

TEST_F(Picture, DatesInEveryFormat) {
  struct F {
    int country;
    bool century;
    const char *d, *e;
  } const forms[] = {
      {1, false, "03/15/24", "15/03/24"},     {2, false, "24.03.15", "15.03.24"},
      {3, false, "15/03/24", "15/03/24"},     {4, false, "15/03/24", "15/03/24"},
      {5, false, "15.03.24", "15.03.24"},     {6, false, "15-03-24", "15-03-24"},
      {7, false, "24/03/15", "15/03/24"},     {8, false, "03-15-24", "15-03-24"},
      {1, true, "03/15/2024", "15/03/2024"},  {2, true, "2024.03.15", "15.03.2024"},
      {3, true, "15/03/2024", "15/03/2024"},  {7, true, "2024/03/15", "15/03/2024"},
  };
  for (const F &f : forms) {
    SetCentury(1, Logic(f.century));
    SetDateCountry(1, Long(f.country));
    const Val d = Da(2024, 3, 15);
    EXPECT_EQ(f.d, transform(d, "@D")) << f.country << " " << f.century;
    EXPECT_EQ(f.d, transform(d, "")) << f.country;
    EXPECT_EQ(f.d, transform(d, "@D 9999999999999")) << "a template is replaced";
    EXPECT_EQ(f.e, transform(d, "@E")) << f.country << " " << f.century;
    EXPECT_EQ(f.e, transform(d, "@DE")) << f.country;
  }
  SetCentury(1, Logic(false));
  SetDateCountry(1, Long(1));
  EXPECT_EQ("  /  /  ", transform({Val::D, 0}, "@E"));
  // A format of its own, year first with dashes.
  TestString fmt("yyyy-mm-dd");
  ASSERT_EQ(1u, SetDateFrmt(fmt.value()));
  EXPECT_EQ("2024-03-15", transform(Da(2024, 3, 15), "@D"));
  EXPECT_EQ("15-03-2024", transform(Da(2024, 3, 15), "@E"));
  EXPECT_EQ("1234-56-78", transform(Li(12345678), "@D"));
  EXPECT_EQ("2024-03-15", transform(St("2024-03-15"), "@D"));
  EXPECT_EQ("15-03-2024", transform(St("2024-03-15"), "@E"));
}

TEST_F(Picture, EuropeanNumbers) {
  const Case cases[] = {
      {Fl(1234.5, 1), "@E 999,999.99", "  1.234,50"},
      {Fl(-1234.5, 1), "@E 999,999.99", " -1.234,50"},
      {Fl(1234.5, 1), "@E", "      1234,5"},
      {Li(1234567), "@E 9,999,999", "1.234.567"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
}

TEST_F(Picture, SeparatorsOfTheSettings) {
  SetDecimalSep(1, Long(','));
  SetThousandSep(1, Long('.'));
  EXPECT_EQ("1.234,50", transform(Fl(1234.5, 1), "9,999.99"));
  EXPECT_EQ("   12,50", transform(Fl(12.5, 1), "9,999.99"));
  // E names the European form whatever the settings.
  EXPECT_EQ("1.234,50", transform(Fl(1234.5, 1), "@E 9,999.99"));
  // Z keeps a zero after a separator of the settings.
  EXPECT_EQ("  ,05", transform(Fl(0.05, 2), "@Z 99.99"));
  SetThousandSep(1, Long(' '));
  EXPECT_EQ("1 234,50", transform(Fl(1234.5, 1), "9,999.99"));
}

TEST_F(Picture, FixedSettingWidensNumbersWithoutTemplate) {
  SetFixed(1, Logic(true));
  SetDecimal(1, Long(2));
  EXPECT_EQ("            5", transform(Li(5), ""));          // 10 + 3, printed without decimals
  EXPECT_EQ("         1.50", transform(Fl(1.5, 1), ""));   // 10 + 3 with the 2 decimals
  TestFloat wide(1.5, 1, 8);
  TestString empty("");
  EXPECT_EQ("     1.50", Str(XTransform(wide.usual(), empty.usual())));  // 8 - 2 + 3
  EXPECT_EQ("1.50", transform(Fl(1.5, 1), "9.99"));         // a template decides alone
  SetFixed(1, Logic(false));
  EXPECT_EQ("     1.5", Str(XTransform(wide.usual(), empty.usual())));  // its own width 8
}

TEST_F(Picture, NationCharactersOfATestLibrary) {
  ASSERT_TRUE(SetNatDLL("NATTEXT.DLL"));
  const Case cases[] = {
      {Li(5), "\xA3\xA3\xA3" "9", "\xA3\xA3\xA3" "5"},   // the first byte of the currency text
      {Li(5), "$$9", "$$5"},                              // "$" is now a literal
      {Lo(true), "@Y", "J"},
      {Lo(false), "@Y", "N"},
      {Lo(true), "Y", "J"},
      // The yes/no text "J" has no third character: the default's stands in.
      {Lo(false), "Y", "N"},
      {St("w"), "Y", "J"},                                // the true character W
      {St("j"), "Y", "J"},
      {St("y"), "Y", "N"},
      // A double-byte character of the picture is a literal as a whole, even when its
      // trail byte is a template character.
      {St("abc"), "@R X\x83" "9X", "a\x83" "9b"},
  };
  run(cases, sizeof cases / sizeof cases[0]);
  // Back to the default library: the characters follow.
  ASSERT_TRUE(SetNatDLL("ZULENATN.DLL"));
  EXPECT_EQ("$$5", transform(Li(5), "$$9"));
  EXPECT_EQ("Y", transform(Lo(true), "@Y"));
}

// The cuts at the capacity of the work buffer, reached with ZU_PICTURE_CAPACITY in a child
// process: an output cut at the capacity, and a parenthesis or suffix that does not fit is
// left out; the result never holds bytes the merge did not write.
// The child runs this test alone in a new process, so the switch is read afresh there.
TEST_F(Picture, OutputsCutAtTheCapacity) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZU_PICTURE_CAPACITY", "5", 1);
        bool ok = transform(Li(-5), "@( 99999") == "    5" &&  // no room for both parentheses
                  transform(Li(-5), "@( 9999") == "(  5)" &&
                  transform(Li(5), "@C 999") == "  5" &&        // 3 + 3 > 5
                  transform(Li(5), "@C 99") == " 5 CR" &&
                  transform(Li(5), "@C 9") == "5 CR" &&
                  transform(St("abcdefghij"), "") == "abcde" &&
                  transform(St("ab"), "@R XXXXXXXX") == "ab   ";
        std::exit(ok && !::testing::Test::HasFailure() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
