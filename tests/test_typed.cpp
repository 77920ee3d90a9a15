// The typed numeric families through their exported entry points: FLOAT, REAL4, REAL8,
// LONGINT and DWORD, their errors, the flags and x87 results read by assembly callers, the
// float delta, FloatFormat, FloatNext, CompPoly and Integer.
#include "helpers/arith_fixture.h"

#include <zuleno/runtime.h>

#include <cfloat>
#include <climits>
#include <cmath>

using namespace zutest;

namespace {

// Calls the typed arithmetic, conversion and comparison entry points directly and checks the raw
// result, the stored decimals and the errors raised. Most tests are tables whose lambdas give
// differently typed entry points one pointer type. A loop clears seen(), makes the call and then
// reads what the error handler recorded. answer() sets what that handler returns, so it has to be
// set before the failing call. REAL4 and REAL8 values travel as bit patterns through bits, flt and
// dbl, while a FLOAT is a handle to allocated storage, which is why operands that must outlive
// another allocation sit in keep/kept slots.
class Typed : public ArithErrors {};

// The leading 1 is the number of USUAL arguments that follow, as in SetFloatDelta(0) and
// SetFloatDelta(2, a, b) further down.
void set_decimals(int32_t d) { SetDecimal(1, Long(d)); }

// --- FLOAT family ----------------------------------------------------------------------

TEST_F(Typed, FloatFromIntegersHasNoDecimals) {
  struct Case {
    // _L2T takes a signed argument and the others unsigned ones, so each row wraps its call to fit
    // this type. For the SHORTINT row 0x12348000 the high half 0x1234 must be ignored: the low
    // half 0x8000 alone gives -32768.
    uint32_t (*fn)(uint32_t);
    uint32_t in;
    double out;
  } cases[] = {
      {[](uint32_t v) { return _I2T(v); }, 0xFFFF, -1.0},  // SHORTINT is the signed low half
      {[](uint32_t v) { return _I2T(v); }, 0x12348000, -32768.0},
      {[](uint32_t v) { return _W2T(v); }, 65535, 65535.0},  // WORD unsigned
      {[](uint32_t v) { return _W2T(v); }, 0xFFFF0001, 1.0},
      {[](uint32_t v) { return _L2T(static_cast<int32_t>(v)); }, static_cast<uint32_t>(-5), -5.0},
      {[](uint32_t v) { return _DW2T(v); }, 0xFFFFFFFF, 4294967295.0},
  };
  for (const Case &c : cases) {
    uint32_t f = c.fn(c.in);
    EXPECT_EQ(c.out, fval(f)) << c.in;
    EXPECT_EQ(0, fdec(f));
    EXPECT_EQ(0, fdig(f));
  }
}

TEST_F(Typed, FloatFromRealsTakesSetDecimals) {
  // A REAL4 or REAL8 carries no count of decimals, so the new FLOAT takes the current setting.
  // Both inputs are exact in binary, which allows an exact comparison of the values.
  set_decimals(3);
  uint32_t a = _F2T(bits(2.5f));
  uint32_t b = _D2T(bits(-0.125));
  EXPECT_EQ(2.5, fval(a));
  EXPECT_EQ(3, fdec(a));
  EXPECT_EQ(-0.125, fval(b));
  EXPECT_EQ(3, fdec(b));
}

TEST_F(Typed, FloatArithmeticValuesAndDecimals) {
  // The 4 matches no operand, so it shows which operations use the setting: division and modulus
  // do. A sum or difference takes the larger count, max(2, 1) = 2, and a product adds them, 2 + 1
  // = 3, just enough for 1.25 * 1.5 = 1.875.
  set_decimals(4);
  struct Operand {
    double value;
    uint16_t decimals;
  };
  // Each case builds its operands in kept slots (the second allocation may move the first)
  // and checks its result before anything else allocates.
  struct Case {
    const char *name;
    // The unary operations share this signature and ignore their second operand, which is why
    // their rows carry {0, 0} for y.
    uint32_t (*fn)(uint32_t, uint32_t);
    Operand x, y;
    double value;
    uint16_t decimals;
  } cases[] = {
      {"add", [](uint32_t x, uint32_t y) { return _TAD(x, y); }, {1.25, 2}, {1.5, 1}, 2.75, 2},
      {"sub", [](uint32_t x, uint32_t y) { return _TSB(x, y); }, {1.25, 2}, {1.5, 1}, -0.25, 2},
      {"mul", [](uint32_t x, uint32_t y) { return _TML(x, y); }, {1.25, 2}, {1.5, 1}, 1.875, 3},
      {"div", [](uint32_t x, uint32_t y) { return _TDV(x, y); }, {3, 0}, {4, 1}, 0.75, 4},
      {"mod sign of left", [](uint32_t x, uint32_t y) { return _TMO(x, y); }, {-7, 0}, {2, 0}, -1.0, 4},
      {"mod fraction", [](uint32_t x, uint32_t y) { return _TMO(x, y); }, {7.5, 1}, {-2, 0}, 1.5, 4},
      {"inc", [](uint32_t x, uint32_t) { return _TINC(x); }, {3.5, 1}, {0, 0}, 4.5, 1},
      {"dec", [](uint32_t x, uint32_t) { return _TDEC(x); }, {3.5, 1}, {0, 0}, 2.5, 1},
      {"neg", [](uint32_t x, uint32_t) { return _TNG(x); }, {3.5, 1}, {0, 0}, -3.5, 1},
  };
  for (const Case &c : cases) {
    keep(0, c.x.value, c.x.decimals);
    keep(1, c.y.value, c.y.decimals);
    uint32_t r = c.fn(kept(0), kept(1));
    EXPECT_EQ(c.value, fval(r)) << c.name;
    EXPECT_EQ(c.decimals, fdec(r)) << c.name;
  }
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(0u, _TNG(0)) << "a null FLOAT negates to null";
  uint32_t zero = _TNG(F(0.0));
  // 0.0 == -0.0 is true in C++, so comparing values would miss a wrong sign. The sign is the top
  // bit of the high word, which is 0 only for +0 and 0x80000000 for -0.
  EXPECT_EQ(0u, bits(fval(zero)) >> 32) << "negating 0 must not make -0 (which is not zero)";
}

TEST_F(Typed, FloatDecrementLeavesTheX87StackAsFound) {
  double marker_after = 0;
  uint32_t depth_ok = 0;
  // 42.25 goes in as a marker and must come back unchanged. If _TDEC left a value of its own on
  // the x87 stack, or popped one of the caller's, the marker or the depth check would show it.
  uint32_t r = zutest_x87_around(&_TDEC, F(3.5, 1), 42.25, &marker_after, &depth_ok);
  EXPECT_EQ(2.5, fval(r));
  EXPECT_EQ(42.25, marker_after);
  EXPECT_EQ(1u, depth_ok);
}

TEST_F(Typed, FloatArithmeticErrorsReachTheHandler) {
  set_decimals(2);
  struct Case {
    const char *name;
    uint32_t (*fn)(uint32_t, uint32_t);
    double a, b;
    // sym belongs to the operation and gen to the kind of failure: 4 is overflow, 5 zero divide, 6
    // invalid. Both _TDV rows therefore expect 332, while 1 / 0 gives 5 and 0 / 0 gives 6.
    uint32_t sym, gen;
  } cases[] = {
      {"zero divide", [](uint32_t a, uint32_t b) { return _TDV(a, b); }, 1.0, 0.0, 332, 5},
      {"overflow", [](uint32_t a, uint32_t b) { return _TML(a, b); }, 1e308, 1e308, 370, 4},
      {"overflow of a sum", [](uint32_t a, uint32_t b) { return _TAD(a, b); }, 1.7e308, 1.7e308, 368, 4},
      {"invalid", [](uint32_t a, uint32_t b) { return _TSB(a, b); }, INFINITY, INFINITY, 369, 6},
      {"zero divisor of mod", [](uint32_t a, uint32_t b) { return _TMO(a, b); }, 5.0, 0.0, 336, 5},
      {"0 / 0 is invalid", [](uint32_t a, uint32_t b) { return _TDV(a, b); }, 0.0, 0.0, 332, 6},
  };
  for (const Case &c : cases) {
    seen().clear();
    // None of the rows can compute 9.5, so finding it in r proves that the handler's answer
    // replaced the computed value.
    answer() = UF(9.5, 1);
    keep(0, c.a);
    keep(1, c.b);
    uint32_t r = c.fn(kept(0), kept(1));
    // This has to be fatal, because the lines below read seen()[0], which does not exist when no
    // error was raised.
    ASSERT_EQ(1u, seen().size()) << c.name;
    const ErrInfo &e = seen()[0].info;
    EXPECT_EQ(c.sym, e.symFunc) << c.name;
    EXPECT_EQ(c.gen, e.dwGenCode) << c.name;
    EXPECT_EQ(ZU_T_FLOAT, e.dwTypeRequired) << c.name;
    EXPECT_TRUE(e.fCanSubstitute) << c.name;
    EXPECT_EQ(ZU_T_FLOAT, e.dwSubstType) << c.name;
    // 0x37F is the x87 control word that FNINIT sets: exceptions masked, extended precision, round
    // to nearest. The handler has to find it in place, since it may do arithmetic of its own.
    EXPECT_EQ(0x37F, seen()[0].cw) << c.name;
    EXPECT_EQ(9.5, fval(r)) << c.name << ": the handler's FLOAT is the result";
  }
  // Without a substitute the computed value stands.
  seen().clear();
  // NIL stands for no substitute. Exceptions are masked, so 1 / 0 has already produced an
  // infinity, and that is what comes back.
  answer() = Nil();
  keep(0, 1.0);
  keep(1, 0.0);
  EXPECT_TRUE(std::isinf(fval(_TDV(kept(0), kept(1)))));
  // A LONGINT answer is brought to FLOAT by the handler's converter.
  answer() = Long(7);
  // The slots still hold 1.0 and 0.0, so this is the same zero divide again and only the answer
  // differs.
  EXPECT_EQ(7.0, fval(_TDV(kept(0), kept(1))));
}

TEST_F(Typed, AFlagLeftByEarlierCodeIsNotThisOperationsError) {
  // volatile forces the multiplication to happen at run time. A product folded by the compiler
  // would set no flag and the test would prove nothing. Floating-point exception flags are sticky,
  // so this one is still set when _TML starts.
  volatile double big = 1e308;
  volatile double r = big * big;  // leaves the overflow flag set
  (void)r;
  uint32_t p = _TML(F(2.0), F(3.0));
  EXPECT_EQ(6.0, fval(p));
  EXPECT_TRUE(seen().empty());
}

TEST_F(Typed, ConversionsFromFloat) {
  struct Case {
    const char *name;
    // Results are widened to 64 bits so that signed and unsigned ones fit one table: -2 stays
    // negative, while the largest DWORD stays 4294967295 instead of turning into -1.
    int64_t (*fn)(uint32_t);
    double in;
    // The range is judged after truncating or rounding. -2147483648.9 truncates to INT_MIN and
    // fits, while 65535.6 rounds to 65536 and does not fit a WORD. A value out of range yields the
    // nearest limit together with the error, and NaN yields 0.
    int64_t out;
    bool error;
  } cases[] = {
      {"T2L truncates", [](uint32_t f) -> int64_t { return _T2L(f); }, -2.7, -2, false},
      {"T2L truncates up", [](uint32_t f) -> int64_t { return _T2L(f); }, 2.999, 2, false},
      {"T2L smallest", [](uint32_t f) -> int64_t { return _T2L(f); }, -2147483648.9, INT_MIN, false},
      {"T2L too big", [](uint32_t f) -> int64_t { return _T2L(f); }, 2147483648.0, INT_MAX, true},
      {"T2L NaN", [](uint32_t f) -> int64_t { return _T2L(f); }, NAN, 0, true},
      {"T2I negative", [](uint32_t f) -> int64_t { return _T2I(f); }, -1.0, -1, false},
      {"T2I smallest", [](uint32_t f) -> int64_t { return _T2I(f); }, -32768.5, -32768, false},
      {"T2I 65535 does not fit", [](uint32_t f) -> int64_t { return _T2I(f); }, 65535.0, 32767, true},
      {"T2DW rounds", [](uint32_t f) -> int64_t { return _T2DW(f); }, 2.7, 3, false},
      {"T2DW ties to even", [](uint32_t f) -> int64_t { return _T2DW(f); }, 2.5, 2, false},
      {"T2DW largest", [](uint32_t f) -> int64_t { return _T2DW(f); }, 4294967295.0, 4294967295ll, false},
      {"T2DW negative", [](uint32_t f) -> int64_t { return _T2DW(f); }, -1.0, 0, true},
      {"T2W rounds", [](uint32_t f) -> int64_t { return _T2W(f); }, 65534.6, 65535, false},
      {"T2W too big", [](uint32_t f) -> int64_t { return _T2W(f); }, 65535.6, 65535, true},
  };
  for (const Case &c : cases) {
    seen().clear();
    EXPECT_EQ(c.out, c.fn(F(c.in, 1))) << c.name;
    EXPECT_EQ(0x37F, control_word()) << c.name;
    ASSERT_EQ(c.error ? 1u : 0u, seen().size()) << c.name;
    if (c.error) {
      EXPECT_EQ("FLOAT=>", seen()[0].sym) << c.name;
      EXPECT_EQ(ZU_EG_NUMOVERFLOW, seen()[0].info.dwGenCode) << c.name;
      EXPECT_TRUE(seen()[0].info.fCanSubstitute) << c.name;
      EXPECT_EQ(0x37F, seen()[0].cw) << c.name;
    }
  }
  seen().clear();
  _T2L(F(1e10, 1));
  ASSERT_EQ(1u, seen().size());
  EXPECT_EQ("10000000000.0", seen()[0].arg) << "the number's text with its decimals";
}

TEST_F(Typed, FloatToReals) {
  EXPECT_EQ(1.5f, flt(_T2F(F(1.5))));
  // Checked before the overflow below, so that the single error counted there can only come from
  // 1e300, which is far above the REAL4 maximum of about 3.4e38.
  EXPECT_TRUE(seen().empty());
  uint64_t d = _T2D(F(-3.25));
  EXPECT_EQ(-3.25, dbl(d));
  flt(_T2F(F(1e300)));
  ASSERT_EQ(1u, seen().size()) << "REAL4 overflow is a conversion error";
  EXPECT_EQ("FLOAT=>", seen()[0].sym);
}

// A control word left at the truncating value changes ordinary arithmetic: 1/10 rounds up to
// ...99A under the working word and is cut to ...999 under truncation.
TEST_F(Typed, TruncatingConversionsRestoreTheWorkingControlWord) {
  struct Case {
    const char *name;
    // The results are dropped on purpose, as only the state left behind matters. Rows for REAL4
    // ignore the FLOAT argument and build their own input. The error rows are there because a
    // failing conversion takes another way out and has to restore the word there too.
    void (*run)(uint32_t flt);
  } cases[] = {
      {"_T2L", [](uint32_t f) { _T2L(f); }},
      {"_T2I", [](uint32_t f) { _T2I(f); }},
      {"_T2L error", [](uint32_t) { _T2L(MyDalFloatVal(1e12, 0)); }},
      {"_F2I", [](uint32_t) { _F2I(bits(-7.9f)); }},
      {"_F2W", [](uint32_t) { _F2W(bits(7.9f)); }},
      {"_F2L", [](uint32_t) { _F2L(bits(7.9f)); }},
      {"_F2DW", [](uint32_t) { _F2DW(bits(7.9f)); }},
      {"_F2L error", [](uint32_t) { _F2L(bits(1e20f)); }},
      {"Integer", [](uint32_t f) { Integer(USUAL{f, ZU_T_FLOAT}); }},
      {"_P2L", [](uint32_t f) { _P2L(f, ZU_T_FLOAT); }},
      {"_P2I", [](uint32_t f) { _P2I(f, ZU_T_FLOAT); }},
  };
  for (const Case &c : cases) {
    c.run(F(-7.9, 1));
    EXPECT_EQ(0x37F, control_word()) << c.name;
    // volatile keeps the compiler from folding 1/10, so the division really runs under whatever
    // control word the conversion left.
    volatile double one = 1.0, ten = 10.0;
    volatile double q = one / ten;
    EXPECT_EQ(0x3FB999999999999Aull, bits(static_cast<double>(q))) << c.name;
  }
  // The loop above sees the word only after the return. This one checks that it was already
  // restored when the error was raised, before the handler ran.
  for (const SeenError &e : seen()) EXPECT_EQ(0x37F, e.cw) << "inside the handler";
}

TEST_F(Typed, FloatCompareAndZeroTestAnswerInTheFlags) {
  // regs receives registers as they stand after the call: the first operand, a marker value and
  // the second operand. A comparison answers in the flags alone, so callers may go on using these
  // registers and the entry point must preserve them.
  uint32_t regs[3];
  keep(0, 1.0, 3);
  keep(1, 1.005, 3);
  EXPECT_EQ(-1, signed_order(zutest_flags_regs(_TCP, kept(0), kept(1), regs)));
  EXPECT_EQ(kept(0), regs[0]);
  EXPECT_EQ(0x5A5A5A5Au, regs[1]);
  EXPECT_EQ(kept(1), regs[2]);
  EXPECT_EQ(1, signed_order(zutest_flags_regs(_TCP, kept(1), kept(0), regs)));
  // The operands differ by 0.005, which is inside a delta of 0.01, so they now compare equal. The
  // third operand differs from the first by 0.02 and is still ordered.
  SetFloatDelta(1, UF(0.01, 2));
  EXPECT_EQ(0, signed_order(zutest_flags_regs(_TCP, kept(0), kept(1), regs))) << "within the delta";
  keep(2, 1.02);
  EXPECT_EQ(-1, signed_order(zutest_flags_regs(_TCP, kept(0), kept(2), regs)));

  EXPECT_TRUE(zutest_flags_regs(_TZR, F(0.0), 0, regs) & kZF);
  EXPECT_TRUE(zutest_flags_regs(_TZR, 0, 0, regs) & kZF) << "a null FLOAT";
  EXPECT_FALSE(zutest_flags_regs(_TZR, F(-0.0), 0, regs) & kZF) << "-0 is not zero";
  EXPECT_FALSE(zutest_flags_regs(_TZR, F(1e-300), 0, regs) & kZF);
}

TEST_F(Typed, SetFloatDeltaTakesOneLongOrFloat) {
  // The function returns the previous delta even when it sets a new one, so this result is the
  // starting 0 and the 2 shows up in the next call. A LONGINT is stored as a FLOAT with no
  // decimals.
  USUAL before = ZuUsualOf(SetFloatDelta(1, Long(2)));
  ASSERT_EQ(ZU_T_FLOAT, before.type);
  EXPECT_EQ(0.0, fval(before.value));
  USUAL now = ZuUsualOf(SetFloatDelta(0));
  EXPECT_EQ(2.0, fval(now.value));
  EXPECT_EQ(0, fdec(now.value));
  SetFloatDelta(1, TestString("x").usual());   // wrong type: unchanged
  SetFloatDelta(2, UF(5.0), UF(6.0));          // two arguments: unchanged
  // One call checks two things: the returned 2.0 shows that both refused calls left the delta
  // alone, and 0.5 is installed for the next step.
  EXPECT_EQ(2.0, fval(ZuUsualOf(SetFloatDelta(1, UF(0.5, 1))).value));
  now = ZuUsualOf(SetFloatDelta(0));
  EXPECT_EQ(0.5, fval(now.value));
  EXPECT_EQ(1, fdec(now.value));
  // held refers to the FLOAT handed out by the call above. Setting a new delta must not write into
  // that storage, or values already held by callers would change.
  uint32_t held = now.value;
  SetFloatDelta(1, Long(0));
  EXPECT_EQ(0.5, fval(held)) << "a returned FLOAT never changes afterwards";
}

TEST_F(Typed, FloatFormatAndFloatNext) {
  keep(0, 3.14159, 5);  // each FloatFormat allocates: the source is read back every time
  struct Case {
    int32_t length, decimals;
    // A negative length takes the width from the number's text, so 3.14 needs 4 and 3 needs 1. A
    // given length below decimals + 2 is raised, 3 to 4 here, except that 0 stays 0.
    uint16_t dec_out, digits_out;
  } cases[] = {
      {-1, 2, 2, 4},    // "3.14"
      {3, 2, 2, 4},     // raised to decimals + 2
      {8, 2, 2, 8},
      {0, 2, 2, 0},
      {10, -1, 5, 10},  // decimals kept
      {-1, 0, 0, 1},    // "3"
      {40, 1, 1, 0},    // a width above 30 is not kept
  };
  for (const Case &c : cases) {
    uint32_t r = FloatFormat(kept(0), c.length, c.decimals);
    // Only the display attributes change. Even with 0 decimals the value stays 3.14159 and is not
    // rounded.
    EXPECT_EQ(3.14159, fval(r));
    EXPECT_EQ(c.dec_out, fdec(r)) << c.length << "," << c.decimals;
    EXPECT_EQ(c.digits_out, fdig(r)) << c.length << "," << c.decimals;
  }
  EXPECT_EQ(5, fdec(kept(0))) << "the source is not changed";

  // With a delta of 0 the step is one unit of the last decimal place: 0.01 for two decimals, 1 for
  // none. A delta other than 0 is the step itself, so 1.0 goes to 1.25 at the end.
  set_decimals(2);
  uint32_t n = FloatNext(F(1.0, 2));
  EXPECT_NEAR(1.01, fval(n), 1e-12);
  EXPECT_EQ(2, fdec(n));
  set_decimals(0);
  EXPECT_EQ(2.0, fval(FloatNext(F(1.0))));
  SetFloatDelta(1, UF(0.25, 2));
  EXPECT_EQ(1.25, fval(FloatNext(F(1.0))));
}

// --- REAL4 family ------------------------------------------------------------------------

TEST_F(Typed, Real4ConversionsTruncate) {
  EXPECT_EQ(65535.0f, flt(_W2F(65535)));
  EXPECT_EQ(-1.0f, flt(_I2F(0xFFFF)));
  EXPECT_EQ(-7.0f, flt(_L2F(-7)));
  // A REAL4 has 24 significant bits, so 4294967295 cannot be held exactly and rounds up to
  // 4294967296.
  EXPECT_EQ(4294967296.0f, flt(_DW2F(0xFFFFFFFF)));
  struct Case {
    const char *name;
    int64_t (*fn)(uint32_t);
    float in;
    // Truncation comes before the range check: 65535.9 becomes 65535 and fits a WORD, although
    // _T2W, which rounds, refuses 65535.6. Values out of range give the nearest limit, such as
    // 40000 to 32767 or -1 to 0 for a WORD.
    int64_t out;
    const char *sym;  // nullptr: no error
  } cases[] = {
      {"F2I", [](uint32_t v) -> int64_t { return _F2I(v); }, -2.7f, -2, nullptr},
      {"F2I range", [](uint32_t v) -> int64_t { return _F2I(v); }, 40000.0f, 32767, "REAL4=SHORT"},
      {"F2W", [](uint32_t v) -> int64_t { return _F2W(v); }, 65535.9f, 65535, nullptr},
      {"F2W negative", [](uint32_t v) -> int64_t { return _F2W(v); }, -1.0f, 0, "REAL4=WORD"},
      {"F2L", [](uint32_t v) -> int64_t { return _F2L(v); }, -123456.9f, -123456, nullptr},
      {"F2L range", [](uint32_t v) -> int64_t { return _F2L(v); }, 3e9f, INT_MAX, "REAL4=LONG"},
      {"F2DW", [](uint32_t v) -> int64_t { return _F2DW(v); }, 3e9f, 3000000000ll, nullptr},
      {"F2DW range", [](uint32_t v) -> int64_t { return _F2DW(v); }, 5e9f, 0xFFFFFFFFll, "REAL4=DWORD"},
  };
  for (const Case &c : cases) {
    seen().clear();
    EXPECT_EQ(c.out, c.fn(bits(c.in))) << c.name;
    ASSERT_EQ(c.sym ? 1u : 0u, seen().size()) << c.name;
    if (c.sym) {
      // In this family the symbol names the target type, whereas the conversions from FLOAT tested
      // above all report "FLOAT=>".
      EXPECT_EQ(c.sym, seen()[0].sym) << c.name;
    }
  }
}

TEST_F(Typed, Real4Arithmetic) {
  EXPECT_EQ(3.5f, flt(_FAD(bits(1.25f), bits(2.25f))));
  EXPECT_EQ(-1.0f, flt(_FSB(bits(1.25f), bits(2.25f))));
  EXPECT_EQ(2.8125f, flt(_FML(bits(1.25f), bits(2.25f))));
  EXPECT_EQ(0.5f, flt(_FDV(bits(1.25f), bits(2.5f))));
  // The remainder takes the sign of the dividend: -7 = -3 * 2 - 1.
  EXPECT_EQ(-1.0f, flt(_FMO(bits(-7.0f), bits(2.0f))));
  EXPECT_EQ(2.5f, flt(_FINC(bits(1.5f))));
  EXPECT_EQ(0.5f, flt(_FDEC(bits(1.5f))));
  EXPECT_EQ(bits(-1.5f), _FNG(bits(1.5f)));
  // Compared as bits, because 0.0f == -0.0f would hide a flipped sign. This differs from _TNG,
  // which is tested on a FLOAT and turns 0 into +0 as well, but the denormal below comes back
  // without its sign changed.
  EXPECT_EQ(bits(0.0f), _FNG(bits(0.0f))) << "zeros keep their sign";
  EXPECT_EQ(0x00000001u, _FNG(0x00000001u)) << "so do denormals";
  EXPECT_TRUE(seen().empty());
}

TEST_F(Typed, Real4ErrorsUseTheGeneralCodes) {
  struct Case {
    const char *name;
    uint32_t (*fn)(uint32_t, uint32_t);
    float a, b;
    const char *sym;
    uint32_t gen;
  } cases[] = {
      {"overflow", [](uint32_t a, uint32_t b) { return _FML(a, b); }, 3e38f, 10.0f, "REAL4=MUL", 4},
      {"zero divide", [](uint32_t a, uint32_t b) { return _FDV(a, b); }, 1.0f, 0.0f, "REAL4=DIV", 5},
      {"invalid is not zero divide", [](uint32_t a, uint32_t b) { return _FDV(a, b); }, 0.0f, 0.0f, "REAL4=DIV", 6},
      {"sum overflow", [](uint32_t a, uint32_t b) { return _FAD(a, b); }, 3e38f, 3e38f, "REAL4=ADD", 4},
      {"zero divisor of mod", [](uint32_t a, uint32_t b) { return _FMO(a, b); }, 5.0f, -0.0f, "REAL4=MOD", 5},
  };
  for (const Case &c : cases) {
    seen().clear();
    // The handler answers with a LONGINT, and the caller still has to receive a REAL4: the result
    // is read as the bits of 3.0.
    answer() = Long(3);
    uint32_t r = c.fn(bits(c.a), bits(c.b));
    ASSERT_EQ(1u, seen().size()) << c.name;
    EXPECT_EQ(c.sym, seen()[0].sym) << c.name;
    EXPECT_EQ(c.gen, seen()[0].info.dwGenCode) << c.name;
    EXPECT_EQ(3.0f, flt(r)) << c.name << ": the substitute";
  }
}

TEST_F(Typed, Real4CompareAndZeroTest) {
  uint32_t regs[3];
  EXPECT_EQ(-1, signed_order(zutest_flags_regs(_FCP, bits(-2.0f), bits(1.0f), regs)));
  EXPECT_EQ(bits(-2.0f), regs[0]);
  EXPECT_EQ(0, signed_order(zutest_flags_regs(_FCP, bits(1.0f), bits(1.0f), regs)));
  EXPECT_EQ(1, signed_order(zutest_flags_regs(_FCP, bits(3.0f), bits(1.0f), regs)));
  // The zero tests differ by family. Here -0 counts as zero and the denormal 1e-40 does not, _TZR
  // refuses -0, and _DZR accepts even a denormal. Code moved from one family to another cannot
  // rely on the same answer.
  EXPECT_TRUE(zutest_flags_regs(_FZR, bits(-0.0f), 0, regs) & kZF);
  EXPECT_FALSE(zutest_flags_regs(_FZR, bits(1e-40f), 0, regs) & kZF);
}

// --- REAL8 family ------------------------------------------------------------------------

TEST_F(Typed, Real8ConversionsRound) {
  EXPECT_EQ(-1.0, dbl(_I2D(0xFFFF)));
  EXPECT_EQ(65535.0, dbl(_W2D(0xFFFF)));
  EXPECT_EQ(-3.0, dbl(_L2D(-3)));
  EXPECT_EQ(4294967295.0, dbl(_DW2D(0xFFFFFFFF)));
  // Widening a REAL4 to REAL8 is exact, so narrowing the result again must give the very same
  // 0.1f.
  EXPECT_EQ(0.1f, static_cast<float>(dbl(_F2D(bits(0.1f)))));
  EXPECT_EQ(0.5f, flt(_D2F(bits(0.5))));
  struct Case {
    const char *name;
    int64_t (*fn)(uint64_t);
    double in;
    // Ties go to the even neighbour, so 2.5 becomes 2, but 65535.5 becomes 65536 and no longer
    // fits a WORD, while 65535.4 still does.
    int64_t out;
    // The unsigned conversions report the symbol of the signed type of the same width: _D2DW gives
    // "REAL8=>LONG" and _D2W gives "REAL8=>SHORT".
    const char *sym;
  } cases[] = {
      {"D2L rounds", [](uint64_t v) -> int64_t { return _D2L(v); }, -2.7, -3, nullptr},
      {"D2L ties to even", [](uint64_t v) -> int64_t { return _D2L(v); }, 2.5, 2, nullptr},
      {"D2L range", [](uint64_t v) -> int64_t { return _D2L(v); }, 3e9, INT_MAX, "REAL8=>LONG"},
      {"D2DW", [](uint64_t v) -> int64_t { return _D2DW(v); }, 3e9, 3000000000ll, nullptr},
      {"D2DW negative", [](uint64_t v) -> int64_t { return _D2DW(v); }, -1.0, 0, "REAL8=>LONG"},
      {"D2I", [](uint64_t v) -> int64_t { return _D2I(v); }, -32768.4, -32768, nullptr},
      {"D2I range", [](uint64_t v) -> int64_t { return _D2I(v); }, 40000.0, 32767, "REAL8=>SHORT"},
      {"D2W", [](uint64_t v) -> int64_t { return _D2W(v); }, 65535.4, 65535, nullptr},
      {"D2W range", [](uint64_t v) -> int64_t { return _D2W(v); }, 65535.5, 65535, "REAL8=>SHORT"},
  };
  for (const Case &c : cases) {
    seen().clear();
    EXPECT_EQ(c.out, c.fn(bits(c.in))) << c.name;
    ASSERT_EQ(c.sym ? 1u : 0u, seen().size()) << c.name;
    if (c.sym) {
      EXPECT_EQ(c.sym, seen()[0].sym) << c.name;
    }
  }
}

TEST_F(Typed, Real8ArithmeticAndErrors) {
  EXPECT_EQ(4.0, dbl(_DAD(1.5, 2.5)));
  EXPECT_EQ(-1.0, dbl(_DSB(1.5, 2.5)));
  EXPECT_EQ(3.75, dbl(_DML(1.5, 2.5)));
  // 0.6 has no exact binary form, so this comparison allows a few units in the last place. The
  // other results here are exact.
  EXPECT_DOUBLE_EQ(0.6, dbl(_DDV(1.5, 2.5)));
  EXPECT_EQ(-1.0, dbl(_DMO(-8.5, -2.5))) << "the sign follows the dividend";
  EXPECT_EQ(2.5, dbl(_DINC(1.5)));
  EXPECT_EQ(0.5, dbl(_DDEC(1.5)));
  EXPECT_EQ(bits(-1.5), _DNG(1.5));
  EXPECT_EQ(bits(-0.0), _DNG(-0.0)) << "zeros keep their sign";
  EXPECT_TRUE(seen().empty());

  // A zero divisor is found before dividing; without a substitute the result is the divisor.
  uint64_t r = _DDV(1.0, -0.0);
  ASSERT_EQ(1u, seen().size());
  EXPECT_EQ(ZU_EG_ZERODIV, seen()[0].info.dwGenCode);
  EXPECT_EQ(zutest::kAtomReal8Div, seen()[0].info.symFunc);
  EXPECT_EQ(bits(-0.0), r);
  seen().clear();
  answer() = UF(7.0);
  EXPECT_EQ(7.0, dbl(_DMO(1.0, 0.0)));
  ASSERT_EQ(1u, seen().size());
  EXPECT_EQ(ZU_EG_ZERODIV, seen()[0].info.dwGenCode);

  struct Case {
    const char *name;
    uint64_t result;
    uint32_t gen;
  };
  seen().clear();
  // Both operations run while the array is initialised, from left to right, so seen()[i] belongs
  // to cases[i]. That is why seen() is cleared first, and the handler still answers the 7.0 set
  // above for both.
  Case cases[] = {{"overflow", _DML(1e308, 10.0), 4}, {"invalid", _DSB(INFINITY, INFINITY), 6}};
  ASSERT_EQ(2u, seen().size());
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(cases[i].gen, seen()[i].info.dwGenCode) << cases[i].name;
    EXPECT_EQ(7.0, dbl(cases[i].result)) << cases[i].name;
  }
}

TEST_F(Typed, Real8FlagsAndX87Stack) {
  uint32_t kept = 0;
  // A REAL8 argument takes two stack words, the low one first, so two operands make four words or
  // 16 bytes.
  uint32_t cmp_less[4] = {static_cast<uint32_t>(bits(-1.0)), static_cast<uint32_t>(bits(-1.0) >> 32),
                          static_cast<uint32_t>(bits(2.0)), static_cast<uint32_t>(bits(2.0) >> 32)};
  EXPECT_EQ(-1, signed_order(zutest_flags_stack(_DCP, cmp_less, 4, &kept)));
  EXPECT_EQ(1u, kept) << "the callee removes its 16 bytes";
  uint32_t cmp_greater[4] = {cmp_less[2], cmp_less[3], cmp_less[0], cmp_less[1]};
  EXPECT_EQ(1, signed_order(zutest_flags_stack(_DCP, cmp_greater, 4, &kept)));
  uint32_t cmp_equal[4] = {cmp_less[2], cmp_less[3], cmp_less[2], cmp_less[3]};
  EXPECT_EQ(0, signed_order(zutest_flags_stack(_DCP, cmp_equal, 4, &kept)));

  // The bit pattern 1 is the smallest denormal: its value is not 0, but its exponent field is.
  uint64_t denormal = 1;
  uint32_t zr[2] = {static_cast<uint32_t>(denormal), static_cast<uint32_t>(denormal >> 32)};
  EXPECT_TRUE(zutest_flags_stack(_DZR, zr, 2, &kept) & kZF) << "exponent bits all 0";
  EXPECT_EQ(1u, kept);
  uint32_t one[2] = {static_cast<uint32_t>(bits(1.0)), static_cast<uint32_t>(bits(1.0) >> 32)};
  EXPECT_FALSE(zutest_flags_stack(_DZR, one, 2, &kept) & kZF);

  uint32_t depth_ok = 0;
  EXPECT_EQ(bits(-6.125), zutest_push_pop_real8(_PushI87Real8, _PopI87Real8, -6.125, &depth_ok));
  EXPECT_EQ(1u, depth_ok);
}

// --- LONGINT and DWORD families ----------------------------------------------------------

TEST_F(Typed, IntegerFamilies) {
  struct Case {
    const char *name;
    // The calls run while the table is built, so the check for no errors after the loop covers all
    // of them. Division truncates toward zero, 7 / -2 = -3, and remainders follow the dividend.
    // INT_MIN % -1 needs its own care, because the processor's signed divide faults on that
    // quotient even though the remainder is 0.
    int64_t result;
    int64_t expected;
  } cases[] = {
      {"7 / -2", _LDV(7, -2), -3},
      {"-7 % 2", _LMO(-7, 2), -1},
      {"7 % -2", _LMO(7, -2), 1},
      {"product", _LML(-46341, 46340), -2147441940ll},
      {"-2147483648 % -1", _LMO(INT_MIN, -1), 0},
      {"DWORD quotient", _DWDV(0xFFFFFFFF, 2), 0x7FFFFFFF},
      {"DWORD remainder", _DWMO(0xFFFFFFFF, 10), 5},
      {"DWORD product", _DWML(65535, 65537), 0xFFFFFFFFll},
  };
  for (const Case &c : cases) EXPECT_EQ(c.expected, c.result) << c.name;
  EXPECT_TRUE(seen().empty());
}

TEST_F(Typed, IntegerFamilyErrors) {
  struct Case {
    const char *name;
    // Unlike in the table above, the call is deferred, so that each one runs after seen() is
    // cleared and its error can be told from the others.
    int64_t (*run)();
    // The result without a substitute: 0x7FFFFFFF for an overflow, even in the DWORD family, and 0
    // for a zero divisor.
    int64_t fallback;
    uint32_t sym, gen;
    // For an overflow this is the exact result that did not fit, 65536 * 65536 = 4294967296. For a
    // zero divisor it is the dividend, printed as signed or unsigned to suit the family.
    const char *arg;
  } cases[] = {
      {"LONG overflow", [] { return int64_t{_LML(65536, 65536)}; }, 0x7FFFFFFF, 248, 4, "4294967296"},
      {"the one quotient that does not fit", [] { return int64_t{_LDV(INT_MIN, -1)}; }, 0x7FFFFFFF, 249, 4, "2147483648"},
      {"LONG zero divide", [] { return int64_t{_LDV(5, 0)}; }, 0, 249, 5, "5"},
      {"LONG zero remainder", [] { return int64_t{_LMO(-5, 0)}; }, 0, 337, 5, "-5"},
      {"DWORD overflow", [] { return int64_t{_DWML(0x10000, 0x10000)}; }, 0x7FFFFFFF, 372, 4, "4294967296"},
      {"DWORD zero divide", [] { return int64_t{_DWDV(0xFFFFFFFF, 0)}; }, 0, 373, 5, "4294967295"},
      {"DWORD zero remainder", [] { return int64_t{_DWMO(1, 0)}; }, 0, 374, 5, "1"},
  };
  for (const Case &c : cases) {
    seen().clear();
    EXPECT_EQ(c.fallback, c.run()) << c.name;
    ASSERT_EQ(1u, seen().size()) << c.name;
    EXPECT_EQ(c.sym, seen()[0].info.symFunc) << c.name;
    EXPECT_EQ(c.gen, seen()[0].info.dwGenCode) << c.name;
    EXPECT_EQ(c.arg, seen()[0].arg) << c.name;
  }
}

TEST_F(Typed, IntegerComparisonsSignedAndUnsigned) {
  uint32_t regs[3];
  // The same bits are -1 as a LONGINT and the largest DWORD, so the order against 1 turns round
  // between _LCP and _DWCP. The caller has to read the flags with the matching signedness.
  uint32_t minus_one = 0xFFFFFFFF;
  EXPECT_EQ(-1, signed_order(zutest_flags_regs(_LCP, minus_one, 1, regs)));
  EXPECT_EQ(minus_one, regs[0]);
  EXPECT_EQ(1u, regs[2]);
  EXPECT_EQ(1, unsigned_order(zutest_flags_regs(_DWCP, minus_one, 1, regs)));
  EXPECT_EQ(-1, unsigned_order(zutest_flags_regs(_DWCP, 1, minus_one, regs)));
  EXPECT_EQ(0, signed_order(zutest_flags_regs(_LCP, 5, 5, regs)));
}

// --- CompPoly and Integer --------------------------------------------------------------

TEST_F(Typed, CompPolyOrdersByTheTable) {
  TestString ab("ab"), abc("abc"), b("b");
  USUAL arr1{0, ZU_T_ARRAY}, arr2{0, ZU_T_ARRAY};
  struct Case {
    const char *name;
    USUAL a, b;
    // The order of the operands matters for strings: "abc" against "ab" gives 0 because only the
    // length of the right operand is compared, while "ab" against "abc" gives -1. Two arrays give
    // -1 even when both are null, so 0 cannot be expected for them.
    int32_t out;
  } cases[] = {
      {"longs", Long(-1), Long(1), -1},
      {"long and date", U(2451545, ZU_T_DATE), Long(2451544), 1},
      {"nil nil", Nil(), Nil(), 0},
      {"nil first", Nil(), Long(-5), -1},
      {"nil last", TestString("").usual(), Nil(), 1},
      {"long and float", Long(2), UF(2.5), -1},
      {"float and float", UF(3.0), UF(3.0), 0},
      {"strings", abc.usual(), ab.usual(), 0},
      {"strings less", ab.usual(), abc.usual(), -1},
      {"strings greater", b.usual(), ab.usual(), 1},
      {"logic", Logic(false), Logic(true), -1},
      {"two arrays", arr1, arr2, -1},
      {"by type code", ab.usual(), Long(9), 1},
      {"by type code, reverse", Long(9), ab.usual(), -1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.out, CompPoly(c.a, c.b)) << c.name;
  SetFloatDelta(1, UF(0.1, 1));
  EXPECT_EQ(0, CompPoly(Long(1), UF(1.05))) << "the delta applies";
}

TEST_F(Typed, IntegerOfAUsual) {
  USUAL r = ZuUsualOf(Integer(UF(-2.7, 1)));
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(-2, static_cast<int32_t>(r.value));
  r = ZuUsualOf(Integer(Long(9)));
  EXPECT_EQ(9u, r.value);
  EXPECT_TRUE(seen().empty());
  TestString s("12");
  // This answer must have no effect. Integer reports the wrong type but hands back the original
  // string, not the 5.
  answer() = Long(5);
  r = ZuUsualOf(Integer(s.usual()));
  EXPECT_EQ(ZU_T_STRING, r.type) << "the argument comes back as it came";
  EXPECT_EQ(s.value(), r.value);
  const SeenError &e = only_error();
  EXPECT_EQ(zutest::kAtomInteger, e.info.symFunc);
  EXPECT_EQ(1u, e.info.dwArgNum);
  EXPECT_EQ(ZU_EG_DATATYPE, e.info.dwGenCode);
}

}  // namespace
