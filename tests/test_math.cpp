// The numeric library through its exported functions: rounding, powers and logarithms,
// trigonometry, the factorial, the generator, absolute values, minimum and maximum; their
// errors as the error handler sees them; their agreement with the C library's libm; and the
// state they leave the x87 unit in.
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/math.h>
#include <zuleno/typedarith.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace zutest;

namespace {

// --- error capture: the generator copies each record, the block answers NIL --------------
using zutest::seen_error;
std::vector<seen_error> &seen = zutest::errors;

struct {
  uint32_t syms[1];
  uint32_t pairs[2];
} function_table = {{zutest::kAtomDefErrorGen}, {0, 1}};

// Predefined symbols the functions name in their errors.
enum : uint32_t {
  kPow = 40, kGtrEqu = 43, kAbs = 53, kRound = 57, kLog = 58, kExp = 59, kSqrt = 60,
  kFloor = 158, kCeil = 159, kSin = 160, kCot = 164, kAtan = 163, kLog10 = 166,
  kAbsLong = 182, kFact = 371
};

// A FLOAT block in test memory (kind 0x88: never moved), so that a sweep does not allocate
// its arguments.
struct TestFloat {
  alignas(4) unsigned char bytes[16];
  TestFloat(double v, uint16_t decimals = 2) { set(v, decimals); }
  void set(double v, uint16_t decimals = 2) {
    const ZU_FLOATHDR h{decimals, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &v, 8);
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(bytes + 8); }
  USUAL usual() const { return USUAL{value(), ZU_T_FLOAT}; }
};

double value_of(uint32_t flt) {
  double d;
  memcpy(&d, reinterpret_cast<const void *>(flt), 8);
  return d;
}
uint64_t bits_of(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
const ZU_FLOATHDR &header_of(uint32_t flt) { return *reinterpret_cast<const ZU_FLOATHDR *>(flt - 8); }

// Distance in units in the last place, on the ordered integer line of doubles.
double ulps(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : 1e300;
  auto ordered = [](double d) {
    const int64_t i = static_cast<int64_t>(bits_of(d));
    return i < 0 ? INT64_MIN - i : i;
  };
  const int64_t d = ordered(a) - ordered(b);
  return static_cast<double>(d < 0 ? -d : d);
}
double ulp_of(double r) { return std::nextafter(std::fabs(r), INFINITY) - std::fabs(r); }

uint16_t control_word_now() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
// The tag word of the unit's environment: 0xFFFF when the register stack is empty.
uint16_t tag_word_now() {
  uint32_t env[7];
  __asm__ volatile("fnstenv %0\n\tfldcw %0" : "=m"(env));
  return static_cast<uint16_t>(env[2]);
}

class Math : public ::testing::Test {
 protected:
  void SetUp() override {
    function_table.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &function_table}));
    seen.clear();
    block1_body = [](uint32_t, const USUAL *) { return ZuResult(0, ZU_T_NIL); };
    ErrorBlock(1, block_value(zutest_block1));
  }
  void TearDown() override { RTExit(); }

  // The one error raised since the last call, or a failure.
  const seen_error &only_error() {
    EXPECT_EQ(1u, seen.size());
    static seen_error none{};
    if (seen.size() != 1) return none;
    return seen[0];
  }
};

// --- Round, Floor, Ceil, Frac, Fact ------------------------------------------------------

struct RoundCase {
  double in;
  bool is_long_in;
  int32_t places;
  uint32_t type;
  double expected;
  uint16_t decimals;
};

TEST_F(Math, RoundAtThePlaceHalfAwayFromZero) {
  const RoundCase cases[] = {
      {2.5, false, 0, ZU_T_LONGINT, 3, 0},
      {-2.5, false, 0, ZU_T_LONGINT, -3, 0},
      {0.5, false, 0, ZU_T_LONGINT, 1, 0},
      {0.4999999999999999, false, 0, ZU_T_LONGINT, 0, 0},
      {1.2345, false, 2, ZU_T_FLOAT, 1.23, 2},
      {-1.2355, false, 3, ZU_T_FLOAT, -1.236, 3},
      {150, true, -2, ZU_T_LONGINT, 200, 0},
      {-150, true, -2, ZU_T_LONGINT, -200, 0},
      {17, true, 2, ZU_T_LONGINT, 17, 0},
      {1234.5678, false, -2, ZU_T_LONGINT, 1200, 0},
      {3e12, false, 0, ZU_T_FLOAT, 3e12, 0},
      {1.6e12, false, -12, ZU_T_FLOAT, 2e12, 0},
      {2147483647.4, false, 0, ZU_T_LONGINT, 2147483647, 0},
      {2147483647.5, false, 0, ZU_T_FLOAT, 2147483648.0, 0},
      {-2147483647.5, false, 0, ZU_T_FLOAT, -2147483648.0, 0},
      // Ties at places left of the point: 10^-6 as a double lies below 10^-6, so scaling
      // by the reciprocal would take 500000 to just below one half and round it to 0.
      {500000, true, -6, ZU_T_LONGINT, 1000000, 0},
      {5000000, true, -7, ZU_T_LONGINT, 10000000, 0},
      // More than 10 places round at the requested place.
      {1.23456789012345678, false, 15, ZU_T_FLOAT, 1.234567890123457, 15},
      {1.23456789012345678, false, 11, ZU_T_FLOAT, 1.23456789012, 11},
      {1.26e-12, false, 12, ZU_T_FLOAT, 1e-12, 12},
      {1.26e-12, false, 13, ZU_T_FLOAT, 1.3e-12, 13},
      {1.23456e-20, false, 24, ZU_T_FLOAT, 1.2346e-20, 24},
      {123456789012345.0, false, -11, ZU_T_FLOAT, 123500000000000.0, 0},
      {123456789.0, false, -500, ZU_T_LONGINT, 0, 0},
      {0.1, false, 500, ZU_T_FLOAT, 0.1, 500},
  };
  for (const RoundCase &c : cases) {
    TestFloat f(c.in, 4);
    const USUAL in = c.is_long_in ? Long(static_cast<int32_t>(c.in)) : f.usual();
    const USUAL r = ZuUsualOf(Round(in, c.places));
    const std::string what = std::to_string(c.in) + " at " + std::to_string(c.places);
    ASSERT_EQ(c.type, r.type) << what;
    if (r.type == ZU_T_LONGINT) {
      EXPECT_EQ(static_cast<int32_t>(c.expected), static_cast<int32_t>(r.value)) << what;
    } else {
      EXPECT_EQ(c.expected, value_of(r.value)) << what;
      EXPECT_EQ(c.decimals, header_of(r.value).decimals) << what;
    }
  }
  EXPECT_TRUE(seen.empty());
}

// The result is the double nearest to the rounded decimal (k / 10^n), as the literal k e-n
// would be read: the scaled integer is divided by the exact power of ten with one rounding.
// Multiplying by the reciprocal instead misses the nearest double in 13 to 55 % of cases.
TEST_F(Math, RoundGivesTheDoubleNearestToTheRoundedDecimal) {
  std::mt19937_64 gen(11);
  int checked = 0;
  for (int n = 1; n <= 10; ++n) {
    for (int i = 0; i < 2000; ++i) {
      const int64_t k = static_cast<int64_t>(gen() % 2000000000ull) - 1000000000;
      char text[64];
      snprintf(text, sizeof text, "%lld.3e-%d", static_cast<long long>(k), n);
      TestFloat v(strtod(text, nullptr));
      snprintf(text, sizeof text, "%llde-%d", static_cast<long long>(k), n);
      const double expected = strtod(text, nullptr);
      const USUAL r = ZuUsualOf(Round(v.usual(), n));
      ASSERT_EQ(ZU_T_FLOAT, r.type);
      ASSERT_EQ(expected, value_of(r.value)) << text;
      ++checked;
    }
  }
  EXPECT_EQ(20000, checked);
}

TEST_F(Math, RoundOfAWrongTypeReturnsTheArgument) {
  TestString s("abc");
  const USUAL r = ZuUsualOf(Round(s.usual(), 2));
  EXPECT_EQ(ZU_T_STRING, r.type);
  EXPECT_EQ(s.value(), r.value);
  const ErrInfo &e = only_error();
  EXPECT_EQ(33u, e.dwGenCode);
  EXPECT_EQ(kRound, e.symFunc);
  EXPECT_EQ(1u, e.dwArgNum);
  EXPECT_EQ(ZU_T_FLOAT, e.dwTypeRequired);
  EXPECT_EQ(ZU_T_STRING, e.dwArgType);
}

TEST_F(Math, RoundPastTheDoubleRangeIsANumericError) {
  TestFloat big(1.7e308, 0);
  const USUAL r = ZuUsualOf(Round(big.usual(), -308));
  EXPECT_EQ(big.value(), r.value) << "the argument comes back";
  const ErrInfo &e = only_error();
  EXPECT_EQ(4u, e.dwGenCode);
  EXPECT_EQ(kRound, e.symFunc);
}

TEST_F(Math, FloorAndCeil) {
  struct Case {
    bool ceil;
    double in;
    uint32_t type;
    double expected;
  } cases[] = {
      {false, -0.5, ZU_T_LONGINT, -1},       {false, 0.7, ZU_T_FLOAT, 0},
      {true, 0.2, ZU_T_LONGINT, 1},          {true, -2.1, ZU_T_LONGINT, -2},
      {false, 2.9999, ZU_T_LONGINT, 2},      {true, -0.5, ZU_T_FLOAT, -0.0},
      {false, 3e10, ZU_T_FLOAT, 3e10},       {true, 2147483647.5, ZU_T_FLOAT, 2147483648.0},
      {false, -2147483648.0, ZU_T_LONGINT, -2147483648.0},
      {false, -2147483648.5, ZU_T_FLOAT, -2147483649.0},
  };
  for (const Case &c : cases) {
    TestFloat f(c.in, 3);
    const USUAL r = ZuUsualOf(c.ceil ? Ceil(f.usual()) : Floor(f.usual()));
    const std::string what = (c.ceil ? "Ceil " : "Floor ") + std::to_string(c.in);
    ASSERT_EQ(c.type, r.type) << what;
    if (r.type == ZU_T_LONGINT) {
      EXPECT_EQ(static_cast<int32_t>(c.expected), static_cast<int32_t>(r.value)) << what;
    } else {
      EXPECT_EQ(bits_of(c.expected), bits_of(value_of(r.value))) << what;
      EXPECT_EQ(0, header_of(r.value).decimals) << what;
    }
  }
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), Floor(Long(5)));
  EXPECT_EQ(ZuResult(static_cast<uint32_t>(-5), ZU_T_LONGINT), Ceil(Long(-5)));
  EXPECT_TRUE(seen.empty());
  // A wrong type is an argument error; the argument comes back.
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), Floor(Logic(true)));
  EXPECT_EQ(kFloor, only_error().symFunc);
  seen.clear();
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), Ceil(Nil()));
  EXPECT_EQ(kCeil, only_error().symFunc);
}

TEST_F(Math, FracKeepsTheSignAndTheDecimals) {
  const double in[] = {-2.75, 3.25, 1e300, -0.0, 123456789.125};
  const double out[] = {-0.75, 0.25, 0.0, -0.0, 0.125};
  for (int i = 0; i < 5; ++i) {
    TestFloat f(in[i], 3);
    const uint32_t r = Frac(f.value());
    EXPECT_EQ(bits_of(out[i]), bits_of(value_of(r))) << in[i];
    EXPECT_EQ(3, header_of(r).decimals);
  }
  EXPECT_TRUE(seen.empty());
  TestFloat inf(INFINITY, 1);
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), Frac(inf.value()));
  EXPECT_EQ(4u, only_error().dwGenCode);
}

TEST_F(Math, Fact) {
  const double expected[] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880, 3628800,
                             39916800, 479001600};
  for (uint32_t n = 0; n <= 12; ++n) {
    const uint32_t r = Fact(n);
    EXPECT_EQ(expected[n], value_of(r)) << n;
    EXPECT_EQ(0, header_of(r).decimals);
  }
  EXPECT_TRUE(seen.empty());
  for (uint32_t n : {13u, 0xFFFFFFFFu}) {
    seen.clear();
    const uint32_t r = Fact(n);
    EXPECT_EQ(0x41E0000FFFE00000ull, bits_of(value_of(r)));
    EXPECT_EQ(0x80 | ZU_K_FLOAT, header_of(r).kind) << "a static FLOAT";
    EXPECT_EQ(0, header_of(r).decimals);
    const seen_error &e = only_error();
    EXPECT_EQ(4u, e.dwGenCode);
    EXPECT_EQ(kFact, e.symFunc);
    EXPECT_EQ(std::to_string(n), e.arg);
  }
}

// --- POW, EXP, LOG, Log10, SQRT ----------------------------------------------------------

TEST_F(Math, PowCases) {
  TestFloat zero(0.0), negzero(-0.0), half(0.5), two_f(2.0), m8(-8.0), m3(-3.0);
  struct Case {
    USUAL base, exponent;
    double expected;
  } cases[] = {
      {Long(0), Long(-1), 0.0},      {Long(0), Long(0), 0.0},
      {negzero.usual(), Nil(), 0.0},  // a zero base wins before the exponent is looked at
      {zero.usual(), half.usual(), 0.0},
      {Long(2), Long(3), 8.0},       {Long(2), Long(0), 1.0},
      {Long(-2), Long(3), -8.0},     {Long(10), Long(-3), 0.001},
      {Long(-2), Long(-1), -0.5},    {Long(-2), Long(-2), 0.25},
      {m3.usual(), two_f.usual(), 9.0}, {Long(2), half.usual(), M_SQRT2},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    const USUAL r = ZuUsualOf(POW(c.base, c.exponent));
    ASSERT_EQ(ZU_T_FLOAT, r.type) << i;
    EXPECT_EQ(c.expected, value_of(r.value)) << i;
    EXPECT_EQ(2, header_of(r.value).decimals) << i;
  }
  EXPECT_TRUE(seen.empty());

  // A negative base with a fractional exponent, and a result past the double range.
  const USUAL bad[][2] = {{m8.usual(), half.usual()}, {Long(10), Long(400)},
                          {Long(2), Long(100000)}};
  for (const auto &b : bad) {
    seen.clear();
    EXPECT_EQ(ZuResult(0, ZU_T_NIL), POW(b[0], b[1]));
    const ErrInfo &e = only_error();
    EXPECT_EQ(4u, e.dwGenCode);
    EXPECT_EQ(kPow, e.symFunc);
    EXPECT_TRUE(e.fCanSubstitute);
    EXPECT_EQ(ZU_T_FLOAT, e.dwSubstType);
  }
  // Argument 1 for a wrong base, else argument 2.
  TestString s("x");
  seen.clear();
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), POW(s.usual(), s.usual()));
  EXPECT_EQ(1u, only_error().dwArgNum);
  seen.clear();
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), POW(Long(2), s.usual()));
  EXPECT_EQ(2u, only_error().dwArgNum);
  EXPECT_EQ(kPow, only_error().symFunc);
}

TEST_F(Math, ResultsTakeTheSetDecimals) {
  SetDecimal(1, Long(5));
  TestFloat f(2.0, 1);
  for (uint32_t r : {EXP(f.usual()), LOG(f.usual()), Log10(f.usual()), SQRT(f.usual()),
                     Sin(f.usual()), ATan(f.usual()), static_cast<uint32_t>(POW(f.usual(), f.usual())),
                     static_cast<uint32_t>(Rand(1, Long(3)))})
    EXPECT_EQ(5, header_of(r).decimals);
  // Trigonometry of a LONGINT has 0 decimals.
  for (uint32_t r : {Sin(Long(2)), Cos(Long(2)), Tan(Long(2)), Cot(Long(2)), ATan(Long(2)),
                     ACot(Long(2))})
    EXPECT_EQ(0, header_of(r).decimals);
}

TEST_F(Math, NumericFailuresOfExpLogSqrt) {
  TestFloat zero(0.0), m1(-1.0), big(1000.0), m4(-4.0);
  struct Case {
    uint32_t (ZU_STDCALL *fn)(USUAL);
    USUAL arg;
    uint32_t sym;
    bool subst;
  } cases[] = {
      {LOG, zero.usual(), kLog, false},     {LOG, m1.usual(), kLog, false},
      {LOG, Long(0), kLog, false},          {Log10, m1.usual(), kLog10, false},
      {Log10, Long(0), kLog10, false},      {SQRT, m4.usual(), kSqrt, false},
      {EXP, big.usual(), kExp, true},       {EXP, Long(710), kExp, true},
  };
  for (const Case &c : cases) {
    seen.clear();
    EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), c.fn(c.arg)) << c.sym;
    const ErrInfo &e = only_error();
    EXPECT_EQ(4u, e.dwGenCode) << c.sym;
    EXPECT_EQ(c.sym, e.symFunc);
    EXPECT_EQ(c.subst, e.fCanSubstitute != 0) << c.sym;
    EXPECT_EQ(!c.subst, e.fCanDefault != 0) << c.sym;
  }
  // The text of the argument goes with the error.
  seen.clear();
  LOG(Long(-7));
  EXPECT_EQ("-7", only_error().arg);
  // The root of 0 and an underflowing power are no failures.
  seen.clear();
  TestFloat tiny(-1000.0);
  EXPECT_EQ(0.0, value_of(SQRT(zero.usual())));
  EXPECT_EQ(0.0, value_of(EXP(tiny.usual())));
  EXPECT_EQ(1.0, value_of(EXP(Long(0))));
  EXPECT_TRUE(seen.empty());
  // A wrong type: the argument error and the FLOAT 0.0.
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), SQRT(Logic(false)));
  EXPECT_EQ(33u, only_error().dwGenCode);
  EXPECT_EQ(kSqrt, only_error().symFunc);
}

// --- trigonometry ------------------------------------------------------------------------

TEST_F(Math, TrigonometricValuesAndFailures) {
  TestFloat one(1.0), zero(0.0), m1(-1.0), inf(INFINITY), big(1e22);
  EXPECT_EQ(M_PI_4, value_of(ATan(one.usual())));
  EXPECT_EQ(M_PI_2, value_of(ACot(zero.usual())));
  EXPECT_EQ(M_PI_2, value_of(ACot(Long(0))));
  EXPECT_EQ(std::atan2(1.0, -1.0), value_of(ACot(m1.usual()))) << "the angle of (-1, 1)";
  EXPECT_EQ(-M_PI_4, value_of(ATan(m1.usual())));
  EXPECT_EQ(0.0, value_of(Sin(zero.usual())));
  EXPECT_EQ(1.0, value_of(Cos(Long(0))));
  // A FLOAT of 30 or more is reduced first: 1e22 is far beyond the unit's own range.
  const double s = value_of(Sin(big.usual()));
  EXPECT_LE(std::fabs(s), 1.0);
  EXPECT_TRUE(seen.empty());

  // Failures: the reduction of an infinity, the cotangent of 0 (a zero divide).
  struct Case {
    uint32_t (ZU_STDCALL *fn)(USUAL);
    USUAL arg;
    uint32_t sym;
  } cases[] = {{Sin, inf.usual(), kSin}, {Cot, zero.usual(), kCot}, {Cot, Long(0), kCot}};
  for (const Case &c : cases) {
    seen.clear();
    EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), c.fn(c.arg));
    EXPECT_EQ(4u, only_error().dwGenCode);
    EXPECT_EQ(c.sym, only_error().symFunc);
  }
  seen.clear();
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), ATan(Nil()));
  EXPECT_EQ(kAtan, only_error().symFunc);
  EXPECT_EQ(33u, only_error().dwGenCode);
}

// --- agreement with libm -----------------------------------------------------------------
//
// Measured on this machine against glibc's libm (double functions; the cotangent against
// 1/tanl rounded to a double), with the fixed seeds below:
//  - EXP, LOG, Log10, SQRT, ATan, ACot: at most 1 ulp (LOG, Log10, SQRT, ATan and ACot gave
//    0: the library's i386 versions use the same instructions).
//  - POW with a fractional exponent (log2 and 2^x in the extended format): at most 1 ulp.
//  - POW with an integral exponent 0..65535 (repeated squaring in the extended format): each
//    squaring doubles the relative error of the one before, so the error grows with the
//    exponent: 0 ulp up to 1023, 3 ulp up to 8191, 24 ulp at 65499; about e/1000 ulp.
//  - Sin, Cos, Tan, Cot below 30: the unit reduces the argument by its own 66-bit pi, so the
//    reduced argument is off by up to 2^-64.8. Where 1/64 <= |result| <= 64 that is within
//    1 ulp; near a zero (a pole for Tan and Cot) the same absolute error is many ulps of the
//    small result: 9 ulp for Sin, 840 for Cos, 1147 for Tan, 841 for Cot.
//  - FLOAT arguments of 30 or more are reduced by the remainder of division by 2*pi held in
//    the extended format, whose rounding error puts the reduced argument off by up to
//    |x| * 2^-65.76: sin(1e6) is off by 1.6e-14 absolute (4600 ulp), sin(1e12) by 1.6e-8.
//  - LONGINT arguments go to the unit unreduced; its reduction is off by |x| * 2^-69.4.
// The checks below assert these bounds: 2 ulp, plus the argument error times |f'(x)|
// where the argument reduction is the cause.

template <typename Arg, typename Ref>
void expect_within(const char *name, uint32_t (ZU_STDCALL *fn)(USUAL), Arg make_arg, Ref ref,
                   double lo, double hi, bool log_spaced, bool both_signs, double max_ulps) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> dist(log_spaced ? std::log(lo) : lo,
                                              log_spaced ? std::log(hi) : hi);
  double worst = 0, worst_x = 0;
  TestFloat f(0);
  for (int i = 0; i < 20000; ++i) {
    double x = dist(gen);
    if (log_spaced) x = std::exp(x);
    if (both_signs && (gen() & 1)) x = -x;
    const double got = value_of(fn(make_arg(f, x)));
    const double u = ulps(got, ref(x));
    if (u > worst) worst = u, worst_x = x;
  }
  EXPECT_LE(worst, max_ulps) << name << " worst at " << worst_x;
}

USUAL float_arg(TestFloat &f, double x) {
  f.set(x);
  return f.usual();
}

TEST_F(Math, ExpLogSqrtAtanAgreeWithLibmWithin2Ulp) {
  expect_within("EXP", EXP, float_arg, [](double x) { return std::exp(x); }, -745, 709.7,
                false, false, 2);
  expect_within("EXP small", EXP, float_arg, [](double x) { return std::exp(x); }, 1e-20, 1,
                true, true, 2);
  expect_within("LOG", LOG, float_arg, [](double x) { return std::log(x); }, 1e-300, 1e300,
                true, false, 2);
  expect_within("LOG near 1", LOG, float_arg, [](double x) { return std::log(x); }, 0.5, 2,
                false, false, 2);
  expect_within("Log10", Log10, float_arg, [](double x) { return std::log10(x); }, 1e-300,
                1e300, true, false, 2);
  expect_within("SQRT", SQRT, float_arg, [](double x) { return std::sqrt(x); }, 1e-300, 1e300,
                true, false, 2);
  expect_within("ATan", ATan, float_arg, [](double x) { return std::atan(x); }, 1e-20, 1e20,
                true, true, 2);
  expect_within("ACot", ACot, float_arg, [](double x) { return std::atan2(1.0, x); }, 1e-20,
                1e20, true, true, 2);
}

TEST_F(Math, PowAgreesWithLibm) {
  std::mt19937_64 gen(7);
  TestFloat b(0), e(0);
  double worst = 0;
  for (int i = 0; i < 20000; ++i) {
    const double base = std::exp(std::uniform_real_distribution<double>(-11.5, 11.5)(gen));
    const double ex = std::uniform_real_distribution<double>(-60, 60)(gen);
    b.set(base);
    e.set(ex);
    const USUAL r = ZuUsualOf(POW(b.usual(), e.usual()));
    ASSERT_EQ(ZU_T_FLOAT, r.type);
    worst = std::max(worst, ulps(value_of(r.value), std::pow(base, ex)));
  }
  EXPECT_LE(worst, 2) << "fractional exponents";
  // Integral exponents by repeated squaring: 2 ulp plus the drift of about e/1000 ulp.
  worst = 0;
  for (int i = 0; i < 20000; ++i) {
    uint32_t ex = static_cast<uint32_t>(gen() % 65536);
    if (i & 1) ex %= 1024;
    if (ex == 0) ex = 1;
    // A base whose power stays within the double range; negative for half of them.
    double base = std::exp2(std::uniform_real_distribution<double>(-1000, 1000)(gen) / ex);
    if (gen() & 1) base = -base;
    b.set(base);
    const USUAL r = ZuUsualOf(POW(b.usual(), Long(static_cast<int32_t>(ex))));
    ASSERT_EQ(ZU_T_FLOAT, r.type);
    const double u = ulps(value_of(r.value), std::pow(base, static_cast<double>(ex)));
    EXPECT_LE(u, 2 + ex / 1000.0) << base << "^" << ex;
    worst = std::max(worst, u);
  }
  EXPECT_TRUE(seen.empty());
}

struct TrigCase {
  const char *name;
  uint32_t (ZU_STDCALL *fn)(USUAL);
  double (*ref)(double);
  double (*slope)(double);  // |f'(x)|
};
const TrigCase kTrig[] = {
    {"Sin", Sin, [](double x) { return std::sin(x); }, [](double x) { return std::fabs(std::cos(x)); }},
    {"Cos", Cos, [](double x) { return std::cos(x); }, [](double x) { return std::fabs(std::sin(x)); }},
    {"Tan", Tan, [](double x) { return std::tan(x); },
     [](double x) { const double t = std::tan(x); return 1 + t * t; }},
    {"Cot", Cot, [](double x) { return static_cast<double>(1.0L / tanl(x)); },
     [](double x) { const double t = 1 / std::tan(x); return 1 + t * t; }},
};

TEST_F(Math, TrigonometryAgreesWithLibmUpToItsArgumentReduction) {
  std::mt19937_64 gen(1);
  TestFloat f(0);
  for (const TrigCase &t : kTrig) {
    double far_from_zero = 0;
    for (int i = 0; i < 20000; ++i) {
      // Below 30: the unit's own reduction.
      double x = std::uniform_real_distribution<double>(-29.999, 29.999)(gen);
      f.set(x);
      double got = value_of(t.fn(f.usual())), want = t.ref(x);
      EXPECT_LE(std::fabs(got - want), 2 * ulp_of(want) + std::ldexp(t.slope(x), -64))
          << t.name << " " << x;
      if (std::fabs(want) >= 1.0 / 64 && std::fabs(want) <= 64)
        far_from_zero = std::max(far_from_zero, ulps(got, want));
      // 30 and more: reduced by 2*pi in the extended format.
      x = std::exp(std::uniform_real_distribution<double>(std::log(30.0), std::log(1e12))(gen));
      f.set(x);
      got = value_of(t.fn(f.usual()));
      want = t.ref(x);
      EXPECT_LE(std::fabs(got - want), 2 * ulp_of(want) + x * std::ldexp(t.slope(x), -65))
          << t.name << " " << x;
      // LONGINT arguments, unreduced.
      const int32_t n = static_cast<int32_t>(gen());
      got = value_of(t.fn(Long(n)));
      want = t.ref(n);
      EXPECT_LE(std::fabs(got - want),
                2 * ulp_of(want) + std::fabs(static_cast<double>(n)) * std::ldexp(t.slope(n), -68))
          << t.name << " " << n;
    }
    EXPECT_LE(far_from_zero, 2) << t.name << " away from its zeros and poles";
  }
  EXPECT_TRUE(seen.empty());
}

// --- Rand --------------------------------------------------------------------------------

// The documented recurrence, computed here exactly with integers: x = M * 2^-k with M the
// 53-bit significand; x * 997 = M*997 * 2^-k exactly (63 bits); its fractional part is the
// low k bits; one rounding to the nearest double at the end.
double rand_step(double x) {
  if (x == 0) return 0;
  int e;
  const double m = std::frexp(x, &e);
  const uint64_t M = static_cast<uint64_t>(std::ldexp(m, 53));
  const int k = 53 - e;
  const uint64_t P = M * 997u;
  if (k <= 0) return 0;  // x * 997 is an integer
  const uint64_t fraction = k >= 64 ? P : P & ((1ull << k) - 1);
  return std::ldexp(static_cast<double>(fraction), -k);
}
// The seed times the seed scale, rounded once (fma rounds the exact product once).
double seeded(double seed) { return std::fma(seed, 5.284163e-06, 0.0); }

double rand_value(ZU_RESULT r) {
  const USUAL u = ZuUsualOf(r);
  EXPECT_EQ(ZU_T_FLOAT, u.type);
  return value_of(u.value);
}

// The state is process-wide: this holds in a process of its own, as ctest runs each case.
TEST_F(Math, RandWithoutASeedStartsFromItsInitialState) {
  double expected = 0.5284163;
  for (int i = 0; i < 5; ++i) {
    expected = rand_step(expected);
    EXPECT_EQ(expected, rand_value(Rand(0))) << i;
  }
}

TEST_F(Math, RandReproducesItsRecurrence) {
  // Seed 1, twice: the same number; then the sequence continues from it.
  const double first = rand_value(Rand(1, Long(1)));
  EXPECT_EQ(rand_step(seeded(1)), first);
  EXPECT_EQ(first, rand_value(Rand(1, Long(1))));
  double expected = first;
  for (int i = 0; i < 1000; ++i) {
    expected = rand_step(expected);
    const double got = rand_value(Rand(0));
    ASSERT_EQ(expected, got) << i;
    ASSERT_GE(got, 0.0);
    ASSERT_LT(got, 1.0);
  }
  // LONGINT and FLOAT seeds; a non-numeric argument continues the sequence.
  TestFloat fseed(12345.678, 3);
  const double seeds[] = {12345, 2147483647, 0.001};
  for (double s : seeds) {
    TestFloat f(s);
    const USUAL arg = s == std::trunc(s) ? Long(static_cast<int32_t>(s)) : f.usual();
    EXPECT_EQ(rand_step(seeded(s)), rand_value(Rand(1, arg))) << s;
  }
  EXPECT_EQ(rand_step(seeded(12345.678)), rand_value(Rand(1, fseed.usual())));
  const double next = rand_step(rand_step(seeded(12345.678)));
  TestString text("x");
  EXPECT_EQ(next, rand_value(Rand(1, text.usual())));
  EXPECT_TRUE(seen.empty());
}

TEST_F(Math, RandFailureReturnsZeroAndKeepsTheState) {
  const double first = rand_value(Rand(1, Long(77)));
  TestFloat inf(INFINITY);
  const USUAL r = ZuUsualOf(Rand(1, inf.usual()));
  EXPECT_EQ(ZU_T_FLOAT, r.type);
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), r.value);
  EXPECT_EQ(4u, only_error().dwGenCode);
  EXPECT_EQ(rand_step(first), rand_value(Rand(0)));
}

TEST_F(Math, RandSeededFromTheTickCountNeverReusesATick) {
  // Each seed of 0 or below waits for a tick count that differs from the last one used, so
  // two such calls in a row never give the same number.
  std::vector<double> got;
  for (int i = 0; i < 4; ++i) got.push_back(rand_value(Rand(1, Long(i % 2 ? -1 : 0))));
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(got[i], 0.0);
    EXPECT_LT(got[i], 1.0);
    if (i) {
      EXPECT_NE(got[i - 1], got[i]);
    }
  }
}

// --- Abs and the typed absolute values -----------------------------------------------------

TEST_F(Math, AbsOfUsuals) {
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), Abs(Long(-5)));
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), Abs(Long(0)));
  const USUAL min = ZuUsualOf(Abs(Long(INT32_MIN)));
  ASSERT_EQ(ZU_T_FLOAT, min.type);
  EXPECT_EQ(2147483648.0, value_of(min.value));
  EXPECT_EQ(0, header_of(min.value).decimals);
  TestFloat neg(-2.5, 1), pos(2.5, 1);
  const USUAL r = ZuUsualOf(Abs(neg.usual()));
  EXPECT_EQ(2.5, value_of(r.value));
  EXPECT_EQ(1, header_of(r.value).decimals);
  EXPECT_EQ(pos.value(), ZuUsualOf(Abs(pos.usual())).value) << "a positive FLOAT is kept";
  EXPECT_TRUE(seen.empty());
  TestString s("x");
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), Abs(s.usual()));
  EXPECT_EQ(kAbs, only_error().symFunc);
}

TEST_F(Math, TypedAbsoluteValues) {
  EXPECT_EQ(7, AbsLong(-7));
  EXPECT_EQ(INT32_MAX, AbsLong(INT32_MAX));
  EXPECT_EQ(32768, AbsShort(-32768));
  EXPECT_EQ(5, AbsShort(5));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(INT32_MAX, AbsLong(INT32_MIN));
  const seen_error &e = only_error();
  EXPECT_EQ(4u, e.dwGenCode);
  EXPECT_EQ(kAbsLong, e.symFunc);
  EXPECT_EQ("-2147483648", e.arg);

  float m15 = -1.5f;
  uint32_t m15_bits;
  memcpy(&m15_bits, &m15, 4);
  EXPECT_EQ(0x3FC00000u, AbsReal4(m15_bits));
  EXPECT_EQ(0x7FC00001u, AbsReal4(0xFFC00001u));
  struct Case {
    uint64_t in, out;
  } cases[] = {
      {bits_of(-2.0), bits_of(2.0)},
      {bits_of(3.0), bits_of(3.0)},
      {bits_of(-0.0), bits_of(-0.0)},                   // not below 0
      {0xFFF0000000000001ull, 0xFFF0000000000001ull},   // a NaN, signalling: untouched
      {0xFFF0000000000000ull, 0x7FF0000000000000ull},   // -inf
      {0x8000000000000001ull, 0x0000000000000001ull},   // the smallest denormal
  };
  // Called with the argument's bit pattern on the stack, as compiled code passes a REAL8:
  // a double argument built by C++ code here would go through the unit, which quietens a
  // signalling NaN before the function sees it.
  auto abs_real8 = reinterpret_cast<uint64_t(ZU_STDCALL *)(uint64_t)>(
      reinterpret_cast<void (*)(void)>(&AbsReal8));
  for (const Case &c : cases) EXPECT_EQ(c.out, abs_real8(c.in)) << std::hex << c.in;

  TestFloat neg(-4.25, 2), pos(4.25, 2);
  const uint32_t r = AbsFloat(neg.value());
  EXPECT_NE(neg.value(), r);
  EXPECT_EQ(4.25, value_of(r));
  EXPECT_EQ(2, header_of(r).decimals);
  EXPECT_EQ(0, header_of(r).digits);
  EXPECT_EQ(pos.value(), AbsFloat(pos.value()));
}

// --- Min and Max -----------------------------------------------------------------------------

TEST_F(Math, MinAndMaxReturnOneArgumentUnchanged) {
  TestFloat one(1.0), two(2.0), close(1.005);
  TestString abc("abc"), abd("abd"), ab("ab");
  struct Case {
    USUAL a, b;
    bool min_gives_b, max_gives_a;
  } cases[] = {
      {Long(1), one.usual(), true, true},  // equal: Min gives b, Max gives a
      {Long(3), Long(2), true, true},
      {Long(2), Long(3), false, false},
      {two.usual(), Long(3), false, false},
      {U(2451545, ZU_T_DATE), Long(2451544), true, true},
      {abc.usual(), abd.usual(), false, false},
      {abc.usual(), ab.usual(), true, true},  // a string equals every string it begins with
      {one.usual(), close.usual(), false, false},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case &c = cases[i];
    const USUAL mn = ZuUsualOf(Min(c.a, c.b)), mx = ZuUsualOf(Max(c.a, c.b));
    const USUAL &want_min = c.min_gives_b ? c.b : c.a, &want_max = c.max_gives_a ? c.a : c.b;
    EXPECT_EQ(want_min.type, mn.type) << i;
    EXPECT_EQ(want_min.value, mn.value) << i;
    EXPECT_EQ(want_max.type, mx.type) << i;
    EXPECT_EQ(want_max.value, mx.value) << i;
  }
  // With a float delta of 0.01, 1.0 and 1.005 are equal: Min gives the second.
  TestFloat delta(0.01);
  SetFloatDelta(1, delta.usual());
  EXPECT_EQ(close.value(), ZuUsualOf(Min(one.usual(), close.usual())).value);
  EXPECT_EQ(one.value(), ZuUsualOf(Max(one.usual(), close.usual())).value);
  EXPECT_TRUE(seen.empty());
  // No comparison of NIL with a number: the operator's error, and NIL.
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), Min(Nil(), Long(1)));
  const ErrInfo &e = only_error();
  EXPECT_EQ(30u, e.dwGenCode);
  EXPECT_EQ(kGtrEqu, e.symFunc);
}

// --- the unit after every function -----------------------------------------------------------

TEST_F(Math, EveryFunctionLeavesTheWorkingWordAndAnEmptyStack) {
  TestFloat f(-2.5, 2), inf(INFINITY), zero(0.0);
  TestString s("x");
  const struct {
    const char *what;
    void (*call)(TestFloat &, TestFloat &, TestFloat &, TestString &);
  } calls[] = {
      {"Round", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Round(f.usual(), 1); }},
      {"Round left", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Round(f.usual(), -1); }},
      {"Round error", [](TestFloat &, TestFloat &, TestFloat &, TestString &s) { Round(s.usual(), 1); }},
      {"Floor", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Floor(f.usual()); }},
      {"Ceil of inf", [](TestFloat &, TestFloat &i, TestFloat &, TestString &) { Ceil(i.usual()); }},
      {"Frac error", [](TestFloat &, TestFloat &i, TestFloat &, TestString &) { Frac(i.value()); }},
      {"Fact error", [](TestFloat &, TestFloat &, TestFloat &, TestString &) { Fact(13); }},
      {"POW squaring", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { POW(f.usual(), Long(3)); }},
      {"POW error", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { POW(f.usual(), f.usual()); }},
      {"POW log", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { POW(Long(3), f.usual()); }},
      {"EXP", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { EXP(f.usual()); }},
      {"EXP error", [](TestFloat &, TestFloat &, TestFloat &, TestString &) { EXP(Long(1000)); }},
      {"LOG error", [](TestFloat &, TestFloat &, TestFloat &z, TestString &) { LOG(z.usual()); }},
      {"Log10 error", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Log10(f.usual()); }},
      {"SQRT", [](TestFloat &, TestFloat &, TestFloat &, TestString &) { SQRT(Long(2)); }},
      {"Sin error", [](TestFloat &, TestFloat &i, TestFloat &, TestString &) { Sin(i.usual()); }},
      {"Cos", [](TestFloat &, TestFloat &, TestFloat &, TestString &) { Cos(Long(100)); }},
      {"Tan", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Tan(f.usual()); }},
      {"Cot error", [](TestFloat &, TestFloat &, TestFloat &z, TestString &) { Cot(z.usual()); }},
      {"ATan", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { ATan(f.usual()); }},
      {"ACot", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { ACot(f.usual()); }},
      {"Rand", [](TestFloat &, TestFloat &, TestFloat &, TestString &) { Rand(1, Long(5)); }},
      {"Rand error", [](TestFloat &, TestFloat &i, TestFloat &, TestString &) { Rand(1, i.usual()); }},
      {"Abs", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Abs(f.usual()); }},
      {"Min", [](TestFloat &f, TestFloat &, TestFloat &, TestString &) { Min(f.usual(), Long(1)); }},
  };
  for (const auto &c : calls) {
    c.call(f, inf, zero, s);
    EXPECT_EQ(0x37F, control_word_now()) << c.what;
    EXPECT_EQ(0xFFFF, tag_word_now()) << c.what;
  }
  EXPECT_FALSE(seen.empty());
}

}  // namespace
