// Conversions between USUAL values and typed values through the exported entry points: the
// accepted sources, the type errors with their symbols and the substitutes used, the range
// checks of the narrow integers, dereferencing, the generic converter called with EBX as
// compiled code does, _P2Buff, and the by-reference checks.
#include "helpers/arith_fixture.h"

#include <zuleno/runtime.h>

#include <cmath>

using namespace zutest;

namespace {

// The fixture adds nothing to ArithErrors beyond the suite's name. Raised errors are read back
// through seen() or only_error(), and what the handler gives back is set through answer() or
// answer_fn(). Errors add up in seen() across calls, so a test that counts them for one row of a
// table clears it before that row.
class Convert : public ArithErrors {};

using conv = uint32_t (*)(uint32_t, uint32_t);
// Gives the conversions one signature, so that a table can hold them as plain function pointers; a
// lambda without captures converts to `conv`. The cast keeps the bits of a signed result: -5 from
// _P2I arrives as 0xFFFFFFFB.
#define CONV(fn) [](uint32_t v, uint32_t t) { return static_cast<uint32_t>(fn(v, t)); }

// A compiled code block value and a static ARRAY/OBJECT payload to pass around.
alignas(4) uint32_t array_block[2 + 9] = {36, 0x80 | ZU_K_ARRAY, 0, 0};
// The first word is the payload's length in bytes: two payload words give 8 here, nine give 36 in
// the array block. Change the array size and this word together.
alignas(4) uint32_t object_block[2 + 2] = {8, 0x80 | ZU_K_OBJECT, 0, 0};
// The value handed around is the address of the payload, just behind the two header words. Casting
// a pointer to uint32_t compiles only where pointers have 32 bits, which these tests rely on
// throughout.
uint32_t array_value() { return reinterpret_cast<uint32_t>(&array_block[2]); }
uint32_t object_value() { return reinterpret_cast<uint32_t>(&object_block[2]); }

TEST_F(Convert, AcceptedSourcesPassWithoutError) {
  TestString s("abc");
  static const char psz[] = "xyz";
  const uint32_t pszv = reinterpret_cast<uint32_t>(psz);
  uint32_t code = block_value(zutest_block1).value;
  // Every FLOAT source is made just before its call, from `real` and `decimals`: one made
  // while the table is built would have moved by the time its row runs.
  const USUAL made_float = U(0, ZU_T_FLOAT);
  // Only the FLOAT rows use `real` and `decimals`; the default initialisers let the other rows
  // leave them out. `out` is the raw 32-bit result, so negative numbers stand in two's complement
  // and a REAL4 as its bit pattern.
  struct Case {
    const char *name;
    conv fn;
    USUAL in;
    uint32_t out;
    double real = 0;
    uint16_t decimals = 0;
  } cases[] = {
      {"array", CONV(_P2Array), U(array_value(), ZU_T_ARRAY), array_value()},
      {"array from NIL", CONV(_P2Array), Nil(), 0},
      {"object", CONV(_P2Object), U(object_value(), ZU_T_OBJECT), object_value()},
      {"object from NIL", CONV(_P2Object), Nil(), 0},
      {"code block", CONV(_P2Code), U(code, ZU_T_CODEBLOCK), code},
      {"date", CONV(_P2Date), U(2451545, ZU_T_DATE), 2451545},
      {"logic", CONV(_P2Logic), Logic(true), 1},
      {"logic from a number", CONV(_P2Logic), Long(7), 7},
      {"string", CONV(_P2String), s.usual(), s.value()},
      {"psz", CONV(_P2Psz), U(pszv, ZU_T_PSZ), pszv},
      {"psz from a string", CONV(_P2Psz), s.usual(), s.value()},
      {"ptr", CONV(_P2Ptr), U(0x1234, ZU_T_PTR), 0x1234},
      {"ptr from a psz", CONV(_P2Ptr), U(pszv, ZU_T_PSZ), pszv},
      {"symbol", CONV(_P2Symbol), U(77, ZU_T_SYMBOL), 77},
      {"long", CONV(_P2L), Long(-9), static_cast<uint32_t>(-9)},
      {"long from shortint", CONV(_P2L), U(static_cast<uint32_t>(-2), ZU_T_SHORTINT), static_cast<uint32_t>(-2)},
      {"long from logic", CONV(_P2L), Logic(true), 1},
      {"long from float truncates", CONV(_P2L), made_float, static_cast<uint32_t>(-2), -2.7, 1},
      {"long from a small dword", CONV(_P2L), U(0x7FFFFFFF, ZU_T_DWORD), 0x7FFFFFFF},
      {"dword from long", CONV(_P2DW), Long(-1), 0xFFFFFFFF},
      {"dword from word", CONV(_P2DW), U(65535, ZU_T_WORD), 65535},
      {"dword from float rounds", CONV(_P2DW), made_float, 3, 2.7, 1},
      {"short", CONV(_P2I), Long(-32768), static_cast<uint32_t>(-32768)},
      {"short negative", CONV(_P2I), Long(-5), static_cast<uint32_t>(-5)},
      {"word", CONV(_P2W), Long(65535), 65535},
      {"byte", CONV(_P2B), Long(255), 255},
      {"real4 from long", CONV(_P2F), Long(3), bits(3.0f)},
      {"real4 from float", CONV(_P2F), made_float, bits(0.5f), 0.5, 0},
      {"real4 as it is", CONV(_P2F), U(bits(1.25f), ZU_T_REAL4), bits(1.25f)},
  };
  for (const Case &c : cases) {
    // The payload 0 in made_float is only a marker and does not reach a conversion, because a
    // FLOAT row is replaced here by a fresh value. The rows differ on purpose in how they drop
    // decimals: -2.7 becomes -2 for _P2L, while 2.7 becomes 3 for _P2DW.
    USUAL in = c.in.type == ZU_T_FLOAT ? UF(c.real, c.decimals) : c.in;
    EXPECT_EQ(c.out, c.fn(in.value, in.type)) << c.name;
  }
  // The loop does not clear seen(), so this one check covers all the rows together.
  EXPECT_TRUE(seen().empty());

  EXPECT_EQ(-4.0, dbl(_P2D(static_cast<uint32_t>(-4), ZU_T_LONGINT)));
  EXPECT_EQ(0.25, dbl(_P2D(F(0.25), ZU_T_FLOAT)));
  // _P2T answers a FLOAT payload, so the number and its decimals are read through fval and fdec. A
  // LONGINT source has to give 0 decimals.
  uint32_t f = _P2T(static_cast<uint32_t>(-6), ZU_T_LONGINT);
  EXPECT_EQ(-6.0, fval(f));
  EXPECT_EQ(0, fdec(f));
  uint32_t g = F(1.5, 1);
  EXPECT_EQ(g, _P2T(g, ZU_T_FLOAT)) << "a FLOAT passes as it is";
}

TEST_F(Convert, StringFromPszIsANewCopy) {
  // The text lies in static storage, so a conversion that merely passed the pointer on would fail
  // both the address comparison and the IsDynPtr check below.
  static const char psz[] = "hello";
  uint32_t s = _P2String(reinterpret_cast<uint32_t>(psz), ZU_T_PSZ);
  EXPECT_NE(reinterpret_cast<uint32_t>(psz), s);
  EXPECT_EQ("hello", Str(s));
  EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(s)));
}

// Each conversion's type error: symbol, required and substitute types, argument 0 with
// substitution allowed; the handler's answer (of the substitute type) is the result.
TEST_F(Convert, TypeErrorsNameTheConversionAndUseTheSubstitute) {
  TestString s("no");
  uint32_t code = block_value(zutest_block1).value;
  // `sym`, `required` and `subst` are matched with symFunc, dwTypeRequired and dwSubstType of the
  // error. `answer` is what the handler returns and `out` what the conversion then makes of it: a
  // STRING given to _P2L raises 195, the handler answers the FLOAT 8.9, and the result is 8.
  struct Case {
    const char *name;
    conv fn;
    USUAL wrong;
    uint32_t sym, required, subst;
    USUAL answer;
    uint32_t out;
  } cases[] = {
      {"array", CONV(_P2Array), Long(1), 201, ZU_T_ARRAY, ZU_T_ARRAY, U(array_value(), ZU_T_ARRAY), array_value()},
      {"code NIL is refused", CONV(_P2Code), Nil(), 207, ZU_T_CODEBLOCK, ZU_T_CODEBLOCK, U(code, ZU_T_CODEBLOCK), code},
      {"object", CONV(_P2Object), s.usual(), 206, ZU_T_OBJECT, ZU_T_OBJECT, U(object_value(), ZU_T_OBJECT), object_value()},
      {"date", CONV(_P2Date), Long(5), 209, ZU_T_DATE, ZU_T_DATE, U(2451545, ZU_T_DATE), 2451545},
      {"logic", CONV(_P2Logic), s.usual(), 208, ZU_T_LOGIC, ZU_T_LOGIC, Logic(true), 1},
      {"string", CONV(_P2String), Long(1), 200, ZU_T_STRING, ZU_T_STRING, s.usual(), s.value()},
      {"psz keeps the answer", CONV(_P2Psz), Long(1), 199, ZU_T_PSZ, 0, s.usual(), s.value()},
      {"ptr", CONV(_P2Ptr), Long(1), 210, ZU_T_PTR, ZU_T_PTR, U(0x4444, ZU_T_PTR), 0x4444},
      {"symbol", CONV(_P2Symbol), Long(1), 211, ZU_T_SYMBOL, ZU_T_SYMBOL, U(9, ZU_T_SYMBOL), 9},
      {"long, answer FLOAT", CONV(_P2L), s.usual(), 195, ZU_T_LONGINT, ZU_T_FLOAT, UF(8.9, 1), 8},
      {"long, answer LONGINT", CONV(_P2L), U(2451545, ZU_T_DATE), 195, ZU_T_LONGINT, ZU_T_FLOAT, Long(4), 4},
      {"dword", CONV(_P2DW), s.usual(), 193, ZU_T_DWORD, ZU_T_FLOAT, UF(6.0), 6},
      {"short names =>LONG", CONV(_P2I), s.usual(), 195, ZU_T_LONGINT, ZU_T_FLOAT, Long(-3), static_cast<uint32_t>(-3)},
      {"word names =>DWORD", CONV(_P2W), s.usual(), 193, ZU_T_DWORD, ZU_T_FLOAT, Long(3), 3},
      {"byte names =>LONG", CONV(_P2B), s.usual(), 195, ZU_T_LONGINT, ZU_T_FLOAT, Long(3), 3},
      {"real4", CONV(_P2F), s.usual(), 197, ZU_T_FLOAT, ZU_T_REAL4, Long(2), bits(2.0f)},
  };
  for (const Case &c : cases) {
    seen().clear();
    // The answer has to be in place before the conversion runs, because the handler is asked
    // during the call.
    answer() = c.answer;
    EXPECT_EQ(c.out, c.fn(c.wrong.value, c.wrong.type)) << c.name;
    // Exactly one error also shows that the answer was taken without a second complaint, even
    // where its type differs from the one required, such as the LONGINT 2 that becomes the REAL4
    // 2.0.
    ASSERT_EQ(1u, seen().size()) << c.name;
    const ErrInfo &e = seen()[0].info;
    EXPECT_EQ(c.sym, e.symFunc) << c.name;
    EXPECT_EQ(ZU_EG_DATATYPE, e.dwGenCode) << c.name;
    EXPECT_EQ(0u, e.dwArgNum) << c.name;
    EXPECT_EQ(c.required, e.dwTypeRequired) << c.name;
    EXPECT_EQ(c.subst, e.dwSubstType) << c.name;
    EXPECT_TRUE(e.fCanSubstitute) << c.name;
    EXPECT_EQ(c.wrong.type, e.dwArgType) << c.name;
  }

  // _P2T and _P2D: a LONGINT answer becomes a FLOAT; no answer gives 0.
  seen().clear();
  // The two conversions announce different substitute types, LONGINT for _P2T and REAL8 for _P2D,
  // so they are checked apart from the table. Their results also need fval and dbl, as they do not
  // fit the table's 32-bit comparison.
  answer() = Long(3);
  uint32_t f = _P2T(s.value(), ZU_T_STRING);
  EXPECT_EQ(3.0, fval(f));
  EXPECT_EQ(zutest::kAtomConvFloat, only_error().info.symFunc);
  EXPECT_EQ(ZU_T_LONGINT, only_error().info.dwSubstType);
  seen().clear();
  // A NIL answer must still yield a FLOAT that can be read: fval follows the payload, so a plain 0
  // in its place would not do.
  answer() = Nil();
  EXPECT_EQ(0.0, fval(_P2T(s.value(), ZU_T_STRING))) << "never a null FLOAT payload";
  seen().clear();
  answer() = UF(1.5);
  EXPECT_EQ(1.5, dbl(_P2D(s.value(), ZU_T_STRING)));
  EXPECT_EQ(zutest::kAtomConvReal8, only_error().info.symFunc);
  EXPECT_EQ(ZU_T_REAL8, only_error().info.dwSubstType);
}

// An answer that does not fit the conversion is tried once more through the handler's
// converter and then given up: the recursion ends with the conversion's null value.
TEST_F(Convert, AHandlerThatKeepsAnsweringTheWrongTypeDoesNotRecurse) {
  TestString s("wrong");
  // The same STRING is the answer to each error, so the handler's reply can never satisfy the
  // conversion.
  answer() = s.usual();
  EXPECT_EQ(0, _P2L(s.value(), ZU_T_STRING));
  // The bounds only prove that the chain ends. The exact count for _P2L, two errors, is asserted
  // in the last test of this suite.
  EXPECT_LE(seen().size(), 3u);
  EXPECT_GE(seen().size(), 1u);
  seen().clear();
  EXPECT_EQ(0u, _P2Array(s.value(), ZU_T_STRING)) << "not the string's address";
  EXPECT_LE(seen().size(), 3u);
}

TEST_F(Convert, NarrowIntegersCheckTheirRange) {
  // `out` is the fallback of the target, its largest value, even when the input lies below the
  // range: -40000 gives 32767 and -1 as a BYTE gives 255. The DWORD row differs: _P2L reports
  // 0xFFFFFFFF as "-1" but still returns the same bits.
  struct Case {
    const char *name;
    conv fn;
    USUAL in;
    uint32_t out;
    uint32_t sym;  // 0: no error
    const char *text;
  } cases[] = {
      {"65535 is not a SHORTINT", CONV(_P2I), Long(65535), 32767, 190, "65535"},
      {"65536", CONV(_P2I), Long(65536), 32767, 190, "65536"},
      {"-40000 is not a SHORTINT", CONV(_P2I), Long(-40000), 32767, 190, "-40000"},
      {"32767", CONV(_P2I), Long(32767), 32767, 0, nullptr},
      {"-1 as WORD", CONV(_P2W), Long(-1), 65535, 191, "-1"},
      {"65536 as WORD", CONV(_P2W), U(65536, ZU_T_DWORD), 65535, 191, "65536"},
      {"256 as BYTE", CONV(_P2B), Long(256), 255, 192, "256"},
      {"-1 as BYTE", CONV(_P2B), Long(-1), 255, 192, "-1"},
      {"a DWORD above 2^31", CONV(_P2L), U(0xFFFFFFFF, ZU_T_DWORD), 0xFFFFFFFF, 195, "-1"},
      {"a big FLOAT as WORD", CONV(_P2W), UF(70000.0), 65535, 191, "70000"},
  };
  for (const Case &c : cases) {
    seen().clear();
    answer() = Long(1);  // ignored: the range checks use their fallback
    EXPECT_EQ(c.out, c.fn(c.in.value, c.in.type)) << c.name;
    ASSERT_EQ(c.sym ? 1u : 0u, seen().size()) << c.name;
    // A row that passes has left seen() empty, so there is no first entry to look at.
    if (!c.sym) continue;
    const ErrInfo &e = seen()[0].info;
    EXPECT_EQ(c.sym, e.symFunc) << c.name;
    EXPECT_EQ(ZU_EG_NUMOVERFLOW, e.dwGenCode) << c.name;
    EXPECT_EQ(c.text, seen()[0].arg) << c.name;
  }
}

// A type word with 0x80 set says that the value is the address of a variable of that type. The
// conversion loads the variable first and then treats it like a value passed directly.
TEST_F(Convert, ReferencesAreReadFirst) {
  uint8_t byte = 200;
  uint16_t word = 65535;
  int16_t shortint = -2;
  uint32_t dword = 4000000000u;
  float real4 = 2.5f;
  double real8 = -0.75;
  int32_t longint = -12;
  USUAL usual = Long(44);
  auto ref = [](const void *p, uint32_t t) { return reinterpret_cast<uint32_t>(p); };
  // 200 has the top bit of its byte set, so a sign-extending load would show up here as -56.
  EXPECT_EQ(200, _P2L(ref(&byte, 0), 0x80 | ZU_T_BYTE));
  EXPECT_EQ(65535, _P2L(ref(&word, 0), 0x80 | ZU_T_WORD)) << "WORD zero-extended";
  EXPECT_EQ(-2, _P2L(ref(&shortint, 0), 0x80 | ZU_T_SHORTINT));
  EXPECT_EQ(-2, _P2I(ref(&shortint, 0), 0x80 | ZU_T_SHORTINT));
  // 4000000000 lies above 2147483647, the largest LONGINT. It keeps its value as a FLOAT and must
  // not turn negative on the way.
  EXPECT_EQ(4000000000.0, fval(_P2T(ref(&dword, 0), 0x80 | ZU_T_DWORD))) << "DWORD as a FLOAT";
  EXPECT_EQ(4000000000u, _P2DW(ref(&dword, 0), 0x80 | ZU_T_DWORD));
  EXPECT_EQ(2.5, fval(_P2T(ref(&real4, 0), 0x80 | ZU_T_REAL4)));
  EXPECT_EQ(-0.75, dbl(_P2D(ref(&real8, 0), 0x80 | ZU_T_REAL8)));
  EXPECT_EQ(-12, _P2L(ref(&longint, 0), 0x80 | ZU_T_LONGINT));
  // Here the address leads to a whole USUAL, so the type to convert from is the one stored inside
  // it, LONGINT.
  EXPECT_EQ(44, _P2L(ref(&usual, 0), 0x80 | ZU_T_USUAL));
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(0u, _P2Array(0, 0x80 | ZU_T_ARRAY)) << "a null reference reads as NIL";
  EXPECT_TRUE(seen().empty());
}

TEST_F(Convert, GenericConverterWithTargetInEbx) {
  TestString s("s");
  // `out` is the complete USUAL, since the type matters as much as the value: BYTE, SHORTINT and
  // WORD targets all answer a LONGINT. A range error keeps its fallback, so 70000 to WORD gives
  // 65535 with error 191, whereas an impossible conversion gives NIL with error 194.
  struct Case {
    const char *name;
    USUAL in;
    uint32_t target;
    USUAL out;
    uint32_t sym;  // error raised, 0 for none
  } cases[] = {
      {"same type", s.usual(), ZU_T_STRING, s.usual(), 0},
      {"to LONGINT", UF(9.99, 2), ZU_T_LONGINT, Long(9), 0},
      {"to LOGIC", Long(1), ZU_T_LOGIC, Logic(true), 0},
      {"to BYTE gives LONGINT", Long(7), ZU_T_BYTE, Long(7), 0},
      {"to SHORTINT gives LONGINT", Long(-7), ZU_T_SHORTINT, Long(-7), 0},
      {"to WORD gives LONGINT", Long(70000), ZU_T_WORD, Long(65535), 191},
      {"to DWORD", Long(-1), ZU_T_DWORD, U(0xFFFFFFFF, ZU_T_DWORD), 0},
      {"to PSZ", s.usual(), ZU_T_PSZ, U(s.value(), ZU_T_PSZ), 0},
      {"NIL to STRING", Nil(), ZU_T_STRING, U(0, ZU_T_STRING), 0},
      {"NIL to ARRAY", Nil(), ZU_T_ARRAY, U(0, ZU_T_ARRAY), 0},
      {"LONGINT 0 to OBJECT", Long(0), ZU_T_OBJECT, U(0, ZU_T_OBJECT), 0},
      {"LONGINT to STRING", Long(3), ZU_T_STRING, Nil(), 194},
      {"LONGINT to DATE", Long(3), ZU_T_DATE, Nil(), 194},
      {"to USUAL", Long(3), ZU_T_USUAL, Nil(), 194},
  };
  for (const Case &c : cases) {
    seen().clear();
    answer() = Long(42);  // "=>Typed" allows only the default: the answer is not used
    uint32_t kept = 0;
    // _PCNV takes its target in EBX, which a C++ call cannot express, so the helper makes the call
    // and reports through `kept` whether the registers came back intact.
    USUAL r = ZuUsualOf(zutest_pcnv(_PCNV, c.in.value, c.in.type, c.target, &kept));
    EXPECT_EQ(1u, kept) << c.name << ": EBX and ECX survive";
    EXPECT_EQ(c.out.type, r.type) << c.name;
    EXPECT_EQ(c.out.value, r.value) << c.name;
    ASSERT_EQ(c.sym ? 1u : 0u, seen().size()) << c.name;
    // Only the 194 rows have these fields. The other failing row carries the range error of the
    // narrow conversion, already covered by NarrowIntegersCheckTheirRange.
    if (c.sym == 194) {
      const ErrInfo &e = seen()[0].info;
      EXPECT_EQ(zutest::kAtomConvTyped, e.symFunc);
      EXPECT_EQ(c.target, e.dwTypeRequired) << c.name;
      EXPECT_EQ(0u, e.dwSubstType) << c.name;
      EXPECT_TRUE(e.fCanDefault) << c.name;
      EXPECT_FALSE(e.fCanSubstitute) << c.name;
    }
    // Any2Usual takes the target as an ordinary argument. It runs after the error checks, so that
    // whatever it raises itself cannot disturb the count for _PCNV.
    USUAL a = ZuUsualOf(Any2Usual(c.in.value, c.in.type, c.target));
    EXPECT_EQ(r.type, a.type) << c.name << ": Any2Usual agrees";
    // The value of a FLOAT is the address of its payload, and two conversions may make two
    // payloads, so only other types can be compared by value.
    if (r.type != ZU_T_FLOAT) {
      EXPECT_EQ(r.value, a.value) << c.name;
    }
  }
  // All three real targets answer a FLOAT, so the number is read through fval instead of being
  // compared as a raw word.
  for (uint32_t target : {ZU_T_FLOAT, ZU_T_REAL4, ZU_T_REAL8}) {
    USUAL r = ZuUsualOf(Any2Usual(static_cast<uint32_t>(-3), ZU_T_LONGINT, target));
    EXPECT_EQ(ZU_T_FLOAT, r.type) << target;
    EXPECT_EQ(-3.0, fval(r.value)) << target;
  }
}

TEST_F(Convert, P2BuffCopiesTheTextWithoutATerminator) {
  TestString s("abcdef");
  // A null `out` means that the expected text is not spelled out but taken from __ConvertResult,
  // so the row demands that both produce the same text.
  struct Case {
    const char *name;
    USUAL in;
    uint32_t size;
    const char *out;
  } cases[] = {
      {"cut to the size", s.usual(), 4, "abcd"},
      {"whole string", s.usual(), 10, "abcdef"},
      {"a number", Long(-12), 20, nullptr},
      {"nothing", s.usual(), 0, ""},
  };
  for (const Case &c : cases) {
    // The buffer is larger than the biggest `size` in the table, 20, so buf[n] below stays inside
    // it even if all of that size were used. The '#' filling reveals any byte written past the
    // text.
    char buf[24];
    memset(buf, '#', sizeof buf);
    uint32_t kept = 0;
    // The answer is the number of characters copied, the smaller of the size and the text's
    // length: "abcdef" gives 4 for a size of 4 and 6 for a size of 10. With size 0 even buf[0]
    // must keep its '#'.
    uint32_t n = zutest_p2buff(_P2Buff, c.in.value, c.in.type, c.size, buf, &kept);
    EXPECT_EQ(1u, kept) << c.name;
    std::string expected;
    if (c.out) {
      expected = c.out;
    } else {
      // The text arrives in the shared __achResultBuffer, so it is copied into `expected` at once.
      __ConvertResult(c.in);  // the value's text form
      expected = __achResultBuffer;
    }
    ASSERT_EQ(expected.size(), n) << c.name;
    EXPECT_EQ(expected, std::string(buf, n)) << c.name;
    EXPECT_EQ('#', buf[n]) << c.name << ": no terminating zero";
  }
}

TEST_F(Convert, ReferenceChecks) {
  int32_t longint = 5;
  int32_t big = 40000, minus = -5;
  int16_t shortint = 255, short_big = 256;
  uint16_t word = 65535;
  // These values sit on the edges: 65535 is the last DWORD that passes as a WORD and 65536 the
  // first that does not. The one with the top bit set shows that @DWORD accepts the full unsigned
  // range.
  uint32_t dword_small = 65535, dword_big = 65536, dword_sign = 0x80000000u;
  uint8_t byte = 9;
  USUAL holds_long = Long(1), holds_float = UF(1.0), holds_psz{0, ZU_T_PSZ};
  TestString s("s");
  USUAL holds_string = s.usual();
  auto a = [](const void *p) { return reinterpret_cast<uint32_t>(p); };
  using check = uint64_t (*)(uint32_t, uint32_t);
// There is no cast here: a lambda converts to `check` only if it returns exactly uint64_t. That
// result carries the value in EAX and the type in EDX, and ZuUsualOf splits it into a USUAL again.
#define CHECK(fn) [](uint32_t x, uint32_t t) { return fn(x, t); }
  // The verdict depends on the variable's type as well as on its value. @BYTE accepts a SHORTINT
  // of 255 and refuses 256, yet refuses a LONGINT even when it holds 5. @DWORD refuses the LONGINT
  // -5 and reports it unsigned, as 4294967291. Type 0x93 points to a USUAL, whose content is then
  // checked.
  struct Case {
    const char *name;
    check fn;
    uint32_t addr, type;
    uint32_t sym;   // 0: passes
    uint32_t gen;   // 33 type error, 4 overflow
    const char *text;
  } cases[] = {
      {"@LONG", CHECK(_P2RefL), a(&longint), 0x81, 0, 0, nullptr},
      {"@LONG through a USUAL", CHECK(_P2RefL), a(&holds_long), 0x93, 0, 0, nullptr},
      {"@LONG, USUAL holds a FLOAT", CHECK(_P2RefL), a(&holds_float), 0x93, 142, 33, nullptr},
      {"@LONG, a WORD", CHECK(_P2RefL), a(&word), 0x8D, 142, 33, nullptr},
      {"@FLOAT", CHECK(_P2RefT), a(&holds_float), 0x93, 0, 0, nullptr},
      {"@PSZ from a STRING reference", CHECK(_P2RefPsz), a(&holds_string), 0x87, 0, 0, nullptr},
      {"@PSZ", CHECK(_P2RefPsz), a(&holds_psz), 0x93, 0, 0, nullptr},
      {"@STRING, a LONGINT", CHECK(_P2RefString), a(&longint), 0x81, 134, 33, nullptr},
      {"@SHORT, negative LONGINT", CHECK(_P2RefI), a(&minus), 0x81, 0, 0, nullptr},
      {"@SHORT, LONGINT too big", CHECK(_P2RefI), a(&big), 0x81, 147, 4, "40000"},
      {"@SHORT, a WORD", CHECK(_P2RefI), a(&word), 0x8D, 147, 4, "65535"},
      {"@SHORT", CHECK(_P2RefI), a(&shortint), 0x8C, 0, 0, nullptr},
      {"@BYTE", CHECK(_P2RefB), a(&byte), 0x8B, 0, 0, nullptr},
      {"@BYTE, SHORTINT 255", CHECK(_P2RefB), a(&shortint), 0x8C, 0, 0, nullptr},
      {"@BYTE, SHORTINT 256", CHECK(_P2RefB), a(&short_big), 0x8C, 150, 4, "256"},
      {"@BYTE, LONGINT", CHECK(_P2RefB), a(&longint), 0x81, 150, 4, "5"},
      {"@WORD, WORD", CHECK(_P2RefW), a(&word), 0x8D, 0, 0, nullptr},
      {"@WORD, small DWORD", CHECK(_P2RefW), a(&dword_small), 0x8E, 0, 0, nullptr},
      {"@WORD, big DWORD", CHECK(_P2RefW), a(&dword_big), 0x8E, 148, 4, "65536"},
      {"@WORD, LONGINT", CHECK(_P2RefW), a(&longint), 0x81, 148, 4, "5"},
      {"@DWORD", CHECK(_P2RefDW), a(&dword_sign), 0x8E, 0, 0, nullptr},
      {"@DWORD, LONGINT", CHECK(_P2RefDW), a(&minus), 0x81, 149, 4, "4294967291"},
      {"@DWORD, a STRING", CHECK(_P2RefDW), a(&holds_string), 0x87, 149, 33, nullptr},
  };
  for (const Case &c : cases) {
    seen().clear();
    USUAL r = ZuUsualOf(c.fn(c.addr, c.type));
    // The reference itself must come back untouched in the failing rows too: these functions check
    // what the address leads to and do not convert it.
    EXPECT_EQ(c.addr, r.value) << c.name << ": EAX unchanged";
    EXPECT_EQ(c.type, r.type) << c.name << ": EDX unchanged";
    ASSERT_EQ(c.sym ? 1u : 0u, seen().size()) << c.name;
    if (!c.sym) continue;
    const ErrInfo &e = seen()[0].info;
    EXPECT_EQ(c.sym, e.symFunc) << c.name;
    EXPECT_EQ(c.gen, e.dwGenCode) << c.name;
    // A type error offers PTR as its substitute, while an overflow is recognised by the text of
    // the refused number, so each kind has its own checks.
    if (c.gen == ZU_EG_DATATYPE) {
      EXPECT_EQ(ZU_T_PTR, e.dwSubstType) << c.name;
      EXPECT_EQ(0u, e.dwArgNum) << c.name;
    } else {
      EXPECT_EQ(c.text, seen()[0].arg) << c.name;
    }
  }
  // The required types of the integer members' type errors.
  struct Req {
    check fn;
    uint32_t required;
  } reqs[] = {{CHECK(_P2RefB), ZU_T_BYTE}, {CHECK(_P2RefI), ZU_T_LONGINT},
              {CHECK(_P2RefW), ZU_T_WORD}, {CHECK(_P2RefDW), ZU_T_LONGINT},
              {CHECK(_P2RefD), ZU_T_REAL8}};
  // One STRING reference is wrong for all of these functions, so each raises a type error and only
  // the required type differs. _P2RefI and _P2RefDW both name LONGINT, not their own type.
  for (const Req &q : reqs) {
    seen().clear();
    q.fn(a(&holds_string), 0x87);
    ASSERT_EQ(1u, seen().size());
    EXPECT_EQ(q.required, seen()[0].info.dwTypeRequired);
  }
}

}  // namespace

namespace {

// A type of its own makes sure that the catch below takes only the exception thrown by this test's
// handler.
struct Leave {};

// A handler that leaves by an exception (as a BREAK does) unwinds through _PCNV and the
// conversions, and leaves no substitute conversion marked as running behind it.
TEST_F(Convert, AnExceptionFromTheHandlerUnwindsThroughTheStub) {
  TestString s("x");
  // Two errors are needed to get inside the substitute's conversion. The STRING "x" to LONGINT
  // raises the first, the handler answers another STRING, and converting that raises 198, where
  // the handler throws.
  answer_fn() = [](const ErrInfo &e) -> USUAL {
    if (e.symFunc == 198) throw Leave{};  // the second error: the substitute's conversion
    return USUAL{0, ZU_T_STRING};         // a STRING answer for =>LONG: converted again
  };
  uint32_t kept = 0;
  bool left = false;
  try {
    zutest_pcnv(_PCNV, s.value(), ZU_T_STRING, ZU_T_LONGINT, &kept);
  } catch (const Leave &) {
    left = true;
  }
  EXPECT_TRUE(left);
  EXPECT_EQ(2u, seen().size());
  // 0x37F is the value that FNINIT loads into the x87 control word. Leaving by an exception must
  // not leave another rounding or precision setting behind for later arithmetic.
  EXPECT_EQ(0x37F, control_word());

  // Nothing is left marked as running: a STRING answer for =>LONG is again converted with
  // its own error (=>FLOAT), not dropped quietly as below the first level.
  seen().clear();
  // With the function removed, the fixed answer() decides again, so the same failure can be
  // repeated without an exception.
  answer_fn() = nullptr;
  TestString y("y");
  answer() = y.usual();
  EXPECT_EQ(0, _P2L(s.value(), ZU_T_STRING));
  // If the abandoned conversion were still marked as running, the second error, =>FLOAT, would be
  // missing here.
  ASSERT_EQ(2u, seen().size());
  EXPECT_EQ(zutest::kAtomConvLong, seen()[0].info.symFunc);
  EXPECT_EQ(zutest::kAtomConvFloat, seen()[1].info.symFunc);
}

}  // namespace
