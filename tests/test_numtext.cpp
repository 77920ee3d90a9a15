// Numbers as text through the exported functions: the _Str family with its widths, rounding,
// overflow and trimming rules, StrZero, the typed converters, the scientific form, the
// settings, the writers and the readers; a randomised comparison of the fixed-point
// formatter with the C library's %f and of StrToFloat with strtod; the STR type error.
#include "helpers/arith_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/numtext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace zutest;

namespace {

// A FLOAT block in test memory (never moved); the value can be changed between calls.
struct TestFloat {
  alignas(8) unsigned char bytes[16];
  TestFloat(double v, uint16_t decimals, uint16_t digits = 0) { set(v, decimals, digits); }
  void set(double v, uint16_t decimals, uint16_t digits = 0) {
    ZU_FLOATHDR h{decimals, digits, 0x80 | ZU_K_FLOAT, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &v, 8);
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(bytes + 8); }
  USUAL usual() const { return USUAL{value(), ZU_T_FLOAT}; }
};

std::string S(ZU_RESULT r) {
  USUAL u = ZuUsualOf(r);
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_STRING), u.type);
  return Str(u.value);
}

class NumText : public ArithErrors {};

TEST_F(NumText, StrOfLongint) {
  struct Case { int32_t n; int args; int32_t w, d; const char *want; } cases[] = {
      {42, 1, 0, 0, "        42"},     {42, 2, 3, 0, " 42"},        {42, 2, 1, 0, "*"},
      {1234, 2, 3, 0, "***"},          {-5, 2, 2, 0, "-5"},         {-5, 2, 1, 0, "*"},
      {42, 2, -7, 0, "42"},            {-2147483647 - 1, 1, 0, 0, "**********"},
      {-2147483647 - 1, 2, 11, 0, "-2147483648"},
      {42, 3, 6, 2, " 42.00"},         {42, 3, 3, 2, "***"},        {654, 3, 5, 2, "**.**"},
      {7, 3, 4, 0, "   7"},            {7, 3, -1, 2, "         7.00"},  // negative width: digits + decimals + 1
  };
  for (const Case &c : cases) {
    std::string got = c.args == 1   ? S(_Str(1, Long(c.n)))
                      : c.args == 2 ? S(_Str(2, Long(c.n), Long(c.w)))
                                    : S(_Str(3, Long(c.n), Long(c.w), Long(c.d)));
    EXPECT_EQ(c.want, got) << c.n << " w" << c.w << " d" << c.d;
  }
  EXPECT_TRUE(seen().empty());
}

TEST_F(NumText, StrOfFloatRoundsTruncatesAndTrims) {
  struct Case { double v; uint16_t own; int args; int32_t w, d; const char *want; } cases[] = {
      {3.14159, 5, 3, 6, 2, "  3.14"},   {3.14159, 5, 3, 6, 4, "3.1416"},
      {0.125, 3, 3, 4, 2, "0.12"},       {0.375, 3, 3, 4, 2, "0.38"},   // ties to even
      {9.996, 3, 3, 6, 2, " 10.00"},     {-9.996, 3, 3, 6, 2, "-10.00"},
      {0.996, 3, 3, 4, 2, "1.00"},       {-0.996, 3, 3, 5, 2, "-1.00"},
      {99.995, 3, 3, 5, 1, "100.0"},     {-99.96, 2, 3, 4, 1, "-100"},  // cut on the right
      {2.7, 1, 3, 5, 0, "    2"},        {-0.4, 1, 3, 5, 0, "   -0"},   // dropped, not rounded
      {654.32, 2, 3, 3, 2, "654"},       {-1.5, 1, 3, 3, 1, "-1."},
      {123456.0, 0, 3, 4, 0, "****"},    {1e300, 0, 3, 6, 2, "******"},
      {-0.0, 1, 3, 4, 1, " 0.0"},        {1.25, 2, 1, 0, 0, "         1.25"},  // no own width: digits + 3
      {1.25, 2, 2, 5, 0, " 1.25"},       {1.25, 2, 2, -1, 0, "1.25"},
      {1.5, 1, 2, 40, 0, "                           1.5"},  // width above 29 is 30
      {0.1, 1, 3, 25, 20, "0.10000000000000000555"},  // 15 computed decimals at most
  };
  for (const Case &c : cases) {
    TestFloat f(c.v, c.own);
    std::string got = c.args == 1   ? S(_Str(1, f.usual()))
                      : c.args == 2 ? S(_Str(2, f.usual(), Long(c.w)))
                                    : S(_Str(3, f.usual(), Long(c.w), Long(c.d)));
    if (c.d == 20) {
      EXPECT_EQ("0.10000000000000000000", got.substr(got.size() - 22)) << got;
      continue;
    }
    EXPECT_EQ(c.want, got) << c.v << " w" << c.w << " d" << c.d;
  }
}

TEST_F(NumText, NegativeWidthWithDigitsAsNeededIsAutomatic) {
  // Digits -1 asks for as many characters as the number needs: a negative width in the
  // three-argument form must neither cut nor star the number.
  SetDigit(1, Long(-1));
  TestFloat f(2.5, 1), big(-12345.678, 3);
  EXPECT_EQ("5.00", S(_Str(3, Long(5), Long(-1), Long(2))));
  EXPECT_EQ("-123456.0", S(_Str(3, Long(-123456), Long(-1), Long(1))));
  EXPECT_EQ("5", S(_Str(3, Long(5), Long(-1), Long(0))));
  EXPECT_EQ("2.50", S(_Str(3, f.usual(), Long(-1), Long(-1))));
  EXPECT_EQ("-12345.678", S(_Str(3, big.usual(), Long(-1), Long(3))));
  EXPECT_EQ("-12345.678", Str(_Str3(big.value(), -1, 3)));
  EXPECT_EQ("2.50", S(_Str(3, f.usual(), Long(0), Long(2))));  // width 0 already was
}

TEST_F(NumText, StrZeroAndSeparators) {
  EXPECT_EQ("-005", S(StrZero(2, Long(-5), Long(4))));
  EXPECT_EQ("0000000042", S(StrZero(1, Long(42))));
  TestFloat f(-3.5, 1);
  EXPECT_EQ("-03.50", S(StrZero(3, f.usual(), Long(6), Long(2))));
  EXPECT_EQ(46u, ZuUsualOf(SetDecimalSep(1, Long(','))).value);
  EXPECT_EQ("  -3,50", S(_Str(3, f.usual(), Long(7), Long(2))));
  EXPECT_EQ("  -3.50", S(__Str(3, f.usual(), Long(7), Long(2))));
  EXPECT_EQ("  -3.5", S(__Str(2, f.usual(), Long(6))));
  EXPECT_EQ("-3.50", std::string(StrFloat(f.value(), 5, 2)));  // always "."
  EXPECT_EQ(44u, ZuUsualOf(SetDecimalSep(0)).value);
  EXPECT_EQ(44u, ZuUsualOf(SetThousandSep(1, Long('.'))).value);
  EXPECT_EQ(46u, ZuUsualOf(SetThousandSep(0)).value);
}

TEST_F(NumText, TypedConvertersFollowTheSettings) {
  EXPECT_STREQ("        42", _L2C(42));
  EXPECT_STREQ("-42", _L2CS(-42));
  EXPECT_STREQ("        42.00", _L2CF(42));
  EXPECT_STREQ("        -7", _I2C(-7));
  TestFloat f(2.5, 1, 6);
  EXPECT_STREQ("   2.5", _T2C(f.value()));  // own width and decimals
  EXPECT_STREQ("   2.5", _T2CS(f.value()));
  SetFixed(1, Logic(true));                 // decimals setting (2) instead of the own
  EXPECT_STREQ("  2.50", _T2C(f.value()));
  SetDigitFixed(1, Logic(true));            // digits (10) + 2 + 1
  EXPECT_STREQ("         2.50", _T2C(f.value()));
  EXPECT_STREQ("         2.50", _D2C(2.5));
  EXPECT_STREQ("         0.10", _F2C(0.1f));
  SetDigit(1, Long(3));
  EXPECT_STREQ("***", _L2C(1234));
  EXPECT_STREQ("***.00", _L2CF(1234));
  SetDigit(1, Long(-1));
  EXPECT_STREQ("1234", _L2C(1234));
  SetDecimal(1, Long(0));
  EXPECT_STREQ("1234", _L2CF(1234));
  EXPECT_STREQ("***", StrLong(654, 3, 2));
  EXPECT_STREQ("**.**", StrLong(654, 5, 2));
  EXPECT_STREQ("654.00", StrLong(654, 6, 2));
  EXPECT_STREQ("  654", StrLong(654, 5, 0));
  USUAL nil = Nil(), fl = f.usual();
  EXPECT_STREQ("", Float2Psz(&nil, 5, 1));
  EXPECT_STREQ("  2.5", Float2Psz(&fl, 5, 1));
  // Widths far beyond the scratch area are clamped, never written past it.
  EXPECT_EQ(500u, strlen(StrLong(1, 100000, 2)));
  EXPECT_EQ(500u, strlen(StrFloat(f.value(), 100000, 90000)));
  SetDigit(1, Long(100000));
  EXPECT_EQ(500u, strlen(_L2C(5)));
  SetDecimal(1, Long(15));
  EXPECT_LE(strlen(_L2CF(5)), 511u);
  EXPECT_GE(S(_Str(3, Long(5), Long(100000), Long(3))).size(), 300u);
}

TEST_F(NumText, SettersTakeOnlyOneArgumentOfTheirType) {
  EXPECT_EQ(2u, ZuUsualOf(SetDecimal(1, Long(-3))).value);
  EXPECT_EQ(15u, ZuUsualOf(SetDecimal(0)).value);
  EXPECT_EQ(0u, ZuUsualOf(SetScience(1, Long(1))).value);  // wrong type: unchanged
  EXPECT_EQ(0u, ZuUsualOf(SetScience(2, Logic(true), Logic(true))).value);
  USUAL prev = ZuUsualOf(SetScience(0));
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_LOGIC), prev.type);
  EXPECT_EQ(0u, prev.value);
}

TEST_F(NumText, ScientificForm) {
  SetScience(1, Logic(true));
  struct Case { double v; int32_t w, d; const char *want; } cases[] = {
      {123.45, 10, 2, "1.2345E+02"},  {0.00123, 10, 5, "1.23E-0003"},
      {-123.45, 11, 2, "-1.2345E+02"}, {5.0, 8, 0, "5.E+0000"},
      {123.456, 8, 3, "1.23E+02"},    {129.996, 8, 3, "1.30E+02"},  // cut and rounded
      {999.96, 7, 2, "1.0E+03"},      // the carry passes the leading digit
      {0.0, 6, 2, "  0.00"},          {1e7, 4, 0, "****"},
  };
  for (const Case &c : cases) {
    TestFloat f(c.v, static_cast<uint16_t>(c.d));
    EXPECT_STREQ(c.want, StrFloat(f.value(), c.w, c.d)) << c.v;
  }
  // _Str and StrZero never cut the exponent off a scientific text, nor go past the width:
  // the text is written in the requested width, its mantissa rounded to what fits.
  struct Fit { double v; uint16_t own_d; int32_t w, d; const char *want; } const fits[] = {
      {123.45, 2, 10, 2, "1.2345E+02"}, {123.45, 2, 7, 2, "1.2E+02"},
      {3.5, 1, 5, 1, "4E+00"},          {-123.45, 2, 10, 2, "-1.235E+02"},
      {9.99, 2, 5, 2, "1E+01"},         {0.001234, 6, 10, 6, "1.234E-003"},
      {123.45, 2, -1, 2, "1.2345E+00002"},  // the width of the digits setting: 10 + 3
      {3.5, 1, 3, 1, "***"},            // no room for a digit and a whole exponent
  };
  for (const Fit &c : fits) {
    TestFloat f(c.v, c.own_d);
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, S(_Str(3, f.usual(), Long(c.w), Long(c.d))));
    EXPECT_EQ(c.want, S(StrZero(3, f.usual(), Long(c.w), Long(c.d))));
  }
  TestFloat f(123.45, 2);
  EXPECT_EQ("1.2E+02", S(_Str(2, f.usual(), Long(7))));
}

TEST_F(NumText, WritersAndCharacters) {
  char buf[12];
  memset(buf, '#', sizeof buf);
  _Hex(0xBEEF01u, buf);
  _HexByte(0x1A5, buf + 8);
  EXPECT_EQ("00BEEF01A5##", std::string(buf, 12));
  _HexWord(0x12345, buf);
  _DecByte(1234, buf + 4);
  _DecWord(7, buf + 7);
  EXPECT_EQ("2345234000", std::string(buf, 10));
  _Dec(4294967295u, buf);
  EXPECT_EQ("4294967295", std::string(buf, 10));
  EXPECT_EQ("A", Str(Chr(321)));
  EXPECT_EQ("A", Str(ChrStatic(65)));
  EXPECT_EQ(std::string(1, '\0'), Str(Chr(256)));
  EXPECT_EQ("T", Str(LTOC(1)));
  EXPECT_EQ("F", Str(LTOC(0)));
  EXPECT_EQ("?", Str(LTOC(2)));
  TestString abc("\xE9x"), empty("");
  EXPECT_EQ(0xE9u, Asc(abc.value()));
  EXPECT_EQ(0u, Asc(empty.value()));
  EXPECT_EQ(0u, Asc(0));
}

TEST_F(NumText, ValReadsOneLiteral) {
  struct Case { const char *text; uint32_t type; double v; uint16_t decimals; } cases[] = {
      {"12", ZU_T_LONGINT, 12, 0},         {"-12", ZU_T_LONGINT, -12, 0},
      {"  +7", ZU_T_LONGINT, 7, 0},        {"1.5", ZU_T_FLOAT, 1.5, 1},
      {"-.25", ZU_T_FLOAT, -0.25, 2},      {"1234567890", ZU_T_FLOAT, 1234567890, 0},
      {"3000000000", ZU_T_FLOAT, 3e9, 0},  {"abc", ZU_T_LONGINT, 0, 0},
      {"", ZU_T_LONGINT, 0, 0},            {"12\r34", ZU_T_LONGINT, 12, 0},
      {"12abc", ZU_T_LONGINT, 12, 0},
  };
  for (const Case &c : cases) {
    TestString s(c.text);
    USUAL u = ZuUsualOf(Val(s.value()));
    ASSERT_EQ(c.type, u.type) << c.text;
    if (u.type == ZU_T_LONGINT) EXPECT_EQ(static_cast<int32_t>(c.v), static_cast<int32_t>(u.value));
    else {
      EXPECT_EQ(c.v, fval(u.value)) << c.text;
      EXPECT_EQ(c.decimals, fdec(u.value)) << c.text;
    }
  }
  TestString hundred(std::string(100, '1'));
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), Val(hundred.value()));
  SetDecimalSep(1, Long(','));
  TestString comma("1,5");
  USUAL u = ZuUsualOf(Val(comma.value()));
  ASSERT_EQ(static_cast<uint32_t>(ZU_T_FLOAT), u.type);
  EXPECT_EQ(1.5, fval(u.value));
  EXPECT_EQ(ZuResult(1, ZU_T_LONGINT), _Val(comma.value()));  // "1" then a comma
}

TEST_F(NumText, StrToLongAndStrToFloat) {
  struct LCase { const char *text; uint32_t base; int32_t want; } lcases[] = {
      {" -17 ", 10, -17}, {"12a", 10, 0}, {"12 3", 10, 0}, {"+ 101", 2, 5},
      {"1.5", 10, 0},     {"", 10, 0},    {"19", 8, 17},    {"4294967297", 10, 1},
  };
  for (const LCase &c : lcases) {
    TestString s(c.text);
    EXPECT_EQ(c.want, StrToLong(s.value(), c.base)) << c.text;
  }
  struct FCase { const char *text; double v; uint16_t decimals; } fcases[] = {
      {"1.25", 1.25, 2},  {" -3.5  ", -3.5, 1}, {".5", 0.5, 1},   {"1.5.5", 2.0, 2},
      {"12-", 0, 0},      {"1*2", 0, 0},        {"", 0, 0},        {"  7", 7, 0},
      {"1 2", 0, 0},      {"-0.00", 0, 2},
  };
  for (const FCase &c : fcases) {
    TestString s(c.text);
    uint32_t f = StrToFloat(s.value());
    EXPECT_EQ(c.v, fval(f)) << c.text;
    if (c.v == 0) {
      EXPECT_FALSE(std::signbit(fval(f))) << c.text;  // -0.00 reads as +0
    }
    if (c.v != 0) {
      EXPECT_EQ(c.decimals, fdec(f)) << c.text;
    }
    EXPECT_EQ(strlen(c.text), fdig(f)) << c.text;
  }
  TestString marker("*****");
  EXPECT_EQ(0x7FEE42D100000000ull, bits(fval(StrToFloat(marker.value()))));
}

TEST_F(NumText, Psz2FloatNormalisesTheField) {
  struct Case { const char *text; int32_t w, d; double v; uint16_t decimals; } cases[] = {
      {"1.5", 5, 2, 1.5, 2},    {"15", 5, 2, 15, 2},      {"1.567", 5, 2, 1.56, 2},
      {".5", 4, 2, 0.5, 2},     {" 12  ", 6, 0, 12, 0},   {"-1 5", 6, 1, -105, 1},
      {"  -3.2", 6, 2, -3.2, 2}, {"123456", 3, 0, 123, 0}, {nullptr, 5, 2, 0, 0},
      {"9.99", 40, 2, 9.99, 2},
      // Decimals far beyond the field: all of it is the zeros after the text.
      {"15", 5, 2000000000, 0, 0}, {"1234567890123456789012345.7", 29, 2147483647, 0, 0},
  };
  for (const Case &c : cases) {
    uint32_t f = Psz2Float(c.text, c.w, c.d);
    EXPECT_EQ(c.v, fval(f)) << (c.text ? c.text : "null");
    if (c.v != 0) {
      EXPECT_EQ(c.decimals, fdec(f)) << c.text;
    }
    EXPECT_EQ(static_cast<uint16_t>(c.w > 29 ? 29 : c.w), fdig(f));
  }
}

TEST_F(NumText, TypeErrorOfStrAndNTrim) {
  TestString s("x");
  EXPECT_EQ(ZuResult(0, ZU_T_STRING), _Str(1, s.usual()));
  EXPECT_EQ("STR", only_error().sym);
  EXPECT_EQ(1u, only_error().info.dwArgNum);
  seen().clear();
  EXPECT_EQ(0u, NTrim(s.usual()));
  EXPECT_EQ("NTRIM", only_error().sym);
  TestFloat f(-2.5, 1);
  EXPECT_EQ("-2.5", Str(NTrim(f.usual())));
  EXPECT_EQ("-42", Str(NTrim(Long(-42))));
  EXPECT_EQ("7", Str(NTrimLong(7)));
}

// One million random FLOATs against the C library: with decimals d >= 1 the text must be
// printf's "%30.*f"; with 0 decimals, printf's text of the truncated value. A mismatch is
// allowed only when the value lies within 1e-8 (relative to the last digit) of a tie,
// where the extended-precision fraction may round the other way; such cases are counted.
// Each text with decimals is read back with StrToFloat and must be within one unit in the
// last place of strtod's value.
TEST_F(NumText, RandomFloatsAgreeWithTheCLibrary) {
  std::mt19937_64 rng(20261222);
  std::uniform_real_distribution<double> expo(-4.0, 9.0), mant(1.0, 10.0);
  constexpr int kPerSetting = 100000;
  TestFloat f(0, 0);
  int near_ties = 0, bad = 0, bad_read = 0;
  char want[64], exact[96];
  for (int d = 0; d <= 9; ++d) {
    for (int i = 0; i < kPerSetting; ++i) {
      double v = mant(rng) * std::pow(10.0, std::floor(expo(rng))) * ((rng() & 1) ? -1 : 1);
      f.set(v, static_cast<uint16_t>(d));
      std::string got = StrFloat(f.value(), 30, d);
      if (d == 0) snprintf(want, sizeof want, "%30.0f", std::trunc(v));
      else snprintf(want, sizeof want, "%30.*f", d, v);
      if (got != want) {
        snprintf(exact, sizeof exact, "%.*f", d + 40, std::fabs(v));
        std::string tail = strchr(exact, '.') + 1 + d;
        if (tail.compare(0, 8, "49999999") == 0 || tail.compare(0, 8, "50000000") == 0) {
          ++near_ties;
        } else if (++bad < 10) {
          ADD_FAILURE() << "value " << exact << " d " << d << ": got [" << got << "] want ["
                        << want << "]";
        }
      }
      if (d > 0) {
        TestString text(got);
        const double back = fval(StrToFloat(text.value()));
        const double ref = std::strtod(got.c_str(), nullptr);
        if (back != ref && std::nextafter(back, ref) != ref && ++bad_read < 10)
          ADD_FAILURE() << "read back [" << got << "]: " << back << " vs " << ref;
      }
    }
  }
  EXPECT_EQ(0, bad);
  EXPECT_EQ(0, bad_read);
  EXPECT_EQ(0x37F, control_word());  // the working word is back after every truncation
  RecordProperty("near_ties", near_ties);
  printf("mismatches at near ties: %d of %d\n", near_ties, 10 * kPerSetting);
}

}  // namespace
