// The numeric library: Round, Floor, Ceil, Frac, Fact, POW, EXP, LOG, Log10, SQRT, the
// trigonometric functions, Rand, Abs with its typed forms, Min and Max.
//
// Every computation is one x87 sequence written out in inline assembly: clear the flags,
// compute, store the double, read the status word, clear the flags again. Written out, the
// compiler cannot move the store or the status read, and the overflow of the double range
// (which shows only when the value is stored) is seen.
//
// Invariants:
//  1. A sequence leaves the register stack empty, the exception flags clear and the working
//     control word loaded. A sequence that loads the round-down, round-up, truncating or
//     53-bit word reloads the working word before it ends, so C++ code never runs under
//     another word.
//  2. Operand doubles, decimals and types are read before a result is allocated (an
//     allocation may move every dynamic value, the arguments included). An argument that is
//     handed back after an error is rooted across the raiser, which may collect.
//  3. After an error each function returns the fallback of its row (the argument, NIL, the
//     FLOAT 0.0 constant or a static FLOAT), never a half-computed value.
//  4. The Rand state changes only on success.
#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/math.h>
#include <zuleno/operators.h>
#include <zuleno/runtime.h>

#include "arith/arith.h"
#include "base/frame.h"
#include "core/startup.h"
#include "base/values.h"
#include "memory/dynmem.h"
#include "platform/exec_services.h"
#include "symbols/atom_numbers.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// The nation library's collation; the built-in byte collation stands in while it is absent.

namespace zu::math {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

constexpr uint16_t kSwInvalid = 0x01, kSwZeroDiv = 0x04, kSwOverflow = 0x08;
constexpr uint16_t kSwErrors = kSwInvalid | kSwZeroDiv | kSwOverflow;
constexpr uint16_t kSwC2 = 0x0400;  // "partial remainder incomplete" after fprem
// Round to nearest, 53-bit precision, exceptions masked: one rounding of an extended
// quotient or product to a double, where two roundings (64 bits, then 53) could miss the
// nearest double.
constexpr uint16_t kCwDouble = 0x027F;

// The control words held by start-up (the fixed values before it has run).
uint16_t cw_working() { uint16_t w = zu::startup::control_word(0); return w ? w : ZU_CW_WORKING; }
uint16_t cw_truncate() { uint16_t w = zu::startup::control_word(1); return w ? w : ZU_CW_TRUNCATE; }
uint16_t cw_up() { uint16_t w = zu::startup::control_word(2); return w ? w : ZU_CW_UP; }
uint16_t cw_down() { uint16_t w = zu::startup::control_word(3); return w ? w : ZU_CW_DOWN; }

const double kHalf = 0.5;
const double kOne = 1.0;
const long double kSqrt2 = 1.41421356237309504880168872420969808L;
const long double kSqrt1_2 = 0.707106781186547524400844362104849039L;

// Rand: the multiplier, the seed scale, the state and the last tick count used as a seed.
const double kRandMultiplier = 997.0;
const double kRandSeedScale = 5.284163e-06;
double rand_state = 0.5284163;
uint32_t rand_last_tick = 0;

// Fact beyond 12: a static FLOAT (0 decimals) holding 2147516415.0, high word 0x41E0000F.
alignas(4) uint32_t fact_overflow_block[4] = {0, 0x80u | ZU_K_FLOAT, 0xFFE00000u, 0x41E0000Fu};

// Powers of ten that the rounding scales by; exact in the extended format up to 10^27.
constexpr int kExactPowers = 28;
constexpr auto make_powers() {
  struct table {
    long double p[kExactPowers];
  } t{};
  long double v = 1.0L;
  for (int i = 0; i < kExactPowers; ++i, v *= 10.0L) t.p[i] = v;
  return t;
}
constexpr auto kPowersOfTen = make_powers();

// 10^n in the extended format: exact to 10^27, within a few extended units beyond.
long double power_of_ten(uint32_t n) {
  if (n < kExactPowers) return kPowersOfTen.p[n];
  long double r = kPowersOfTen.p[kExactPowers - 1];
  long double b = 10.0L;
  for (n -= kExactPowers - 1; n; n >>= 1, b *= b)
    if (n & 1) r *= b;
  return r;
}

#define ZU_X87_CLOBBERS "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)"

// One x87 computation whose only input is the memory operand %[x] (the variable input):
// the exception flags cleared, body run, its result popped into r.value by store (fstpl
// for a double, fstpt for the extended format) with the status word into r.status, and
// the flags cleared again.
#define ZU_X87_RUN(store, input, body)                                                      \
  __asm__ volatile("fnclex\n\t" body "\n\t" store " %[out]\n\tfnstsw %[sw]\n\tfnclex" \
                   : [out] "=m"(r.value), [sw] "=m"(r.status)                              \
                   : [x] "m"(input)                                                         \
                   : ZU_X87_CLOBBERS)

// What a sequence hands back: the stored result and the status word read after the store.
struct fpu_out {
  double value;
  uint16_t status;
};
struct fpu_ext {
  long double value;
  uint16_t status;
};

bool failed(uint16_t status) { return (status & kSwErrors) != 0; }

// Re-initialises the unit and loads the working word (only at a call boundary, where the
// register stack is empty).
void reset_unit() {
  const uint16_t w = cw_working();
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(w) : ZU_X87_CLOBBERS);
}

// --- sequences ---------------------------------------------------------------------------

// Rounds half away from zero at a scale s. With up (places > 0): the multiple of 1/s
// nearest to v, taken as floor(v*s + 0.5)/s (ceil(v*s - 0.5)/s below 0). Without (places
// <= 0): floor(v/s + 0.5)*s likewise. The final quotient or product is rounded once.
fpu_out round_scaled(double v, const long double &s, bool up) {
  const bool below = v < 0;
  const double half = below ? -kHalf : kHalf;
  const uint16_t cr = below ? cw_up() : cw_down(), cd = kCwDouble, cw = cw_working();
  fpu_out r;
  if (up)
    __asm__ volatile(
        "fnclex\n\t"
        "fldt %[s]\n\t"
        "fldl %[v]\n\t"
        "fmul %%st(1), %%st\n\t"
        "faddl %[h]\n\t"
        "fldcw %[cr]\n\t"
        "frndint\n\t"
        "fldcw %[cd]\n\t"
        "fdiv %%st(1), %%st\n\t"
        "fldcw %[cw]\n\t"
        "fstp %%st(1)\n\t"
        "fstpl %[out]\n\t"
        "fnstsw %[sw]\n\t"
        "fnclex"
        : [out] "=m"(r.value), [sw] "=m"(r.status)
        : [s] "m"(s), [v] "m"(v), [h] "m"(half), [cr] "m"(cr), [cd] "m"(cd), [cw] "m"(cw)
        : ZU_X87_CLOBBERS);
  else
    __asm__ volatile(
        "fnclex\n\t"
        "fldt %[s]\n\t"
        "fldl %[v]\n\t"
        "fdiv %%st(1), %%st\n\t"
        "faddl %[h]\n\t"
        "fldcw %[cr]\n\t"
        "frndint\n\t"
        "fldcw %[cd]\n\t"
        "fmul %%st(1), %%st\n\t"
        "fldcw %[cw]\n\t"
        "fstp %%st(1)\n\t"
        "fstpl %[out]\n\t"
        "fnstsw %[sw]\n\t"
        "fnclex"
        : [out] "=m"(r.value), [sw] "=m"(r.status)
        : [s] "m"(s), [v] "m"(v), [h] "m"(half), [cr] "m"(cr), [cd] "m"(cd), [cw] "m"(cw)
        : ZU_X87_CLOBBERS);
  return r;
}

// v rounded to an integer under a rounding word, and its conversion to 32 bits (the status
// shows invalid when it does not fit).
struct rounded {
  double value;
  int32_t integer;
  uint16_t status;
};
rounded round_integral(double v, uint16_t cr) {
  const uint16_t cw = cw_working();
  rounded r;
  __asm__ volatile(
      "fnclex\n\t"
      "fldl %[v]\n\t"
      "fldcw %[cr]\n\t"
      "frndint\n\t"
      "fldcw %[cw]\n\t"
      "fstl %[out]\n\t"
      "fistpl %[i]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [i] "=m"(r.integer), [sw] "=m"(r.status)
      : [v] "m"(v), [cr] "m"(cr), [cw] "m"(cw)
      : ZU_X87_CLOBBERS);
  return r;
}

// The remainder of v*k divided by 1.0, sign of the dividend. With k = 1 it is Frac; with
// k = 997 the step of Rand, where the product of a double and 997 is exact in the extended
// format, so the remainder is exact and only its store rounds.
fpu_out fraction_of_product(double v, double k) {
  fpu_out r;
  __asm__ volatile(
      "fnclex\n\t"
      "fld1\n\t"
      "fldl %[v]\n\t"
      "fmull %[k]\n\t"
      "1:\n\t"
      "fprem\n\t"
      "fnstsw %%ax\n\t"
      "testw %[c2], %%ax\n\t"
      "jnz 1b\n\t"
      "fstp %%st(1)\n\t"
      "fstpl %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [v] "m"(v), [k] "m"(k), [c2] "i"(kSwC2)
      : "eax", "cc", ZU_X87_CLOBBERS);
  return r;
}

// a*b rounded once to a double.
fpu_out product_double(double a, double b) {
  const uint16_t cd = kCwDouble, cw = cw_working();
  fpu_out r;
  __asm__ volatile(
      "fnclex\n\t"
      "fldl %[a]\n\t"
      "fldcw %[cd]\n\t"
      "fmull %[b]\n\t"
      "fldcw %[cw]\n\t"
      "fstpl %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [a] "m"(a), [b] "m"(b), [cd] "m"(cd), [cw] "m"(cw)
      : ZU_X87_CLOBBERS);
  return r;
}

// b^e by repeated squaring in the extended format (e = 0 gives 1).
fpu_out power_by_squaring(double b, uint32_t e) {
  fpu_out r;
  __asm__ volatile(
      "fnclex\n\t"
      "fld1\n\t"
      "fldl %[b]\n\t"
      "movl %[e], %%ecx\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 3f\n\t"
      "1:\n\t"
      "testl $1, %%ecx\n\t"
      "jz 2f\n\t"
      "fmul %%st, %%st(1)\n\t"
      "2:\n\t"
      "shrl $1, %%ecx\n\t"
      "jz 3f\n\t"
      "fmul %%st(0), %%st\n\t"
      "jmp 1b\n\t"
      "3:\n\t"
      "fstp %%st(0)\n\t"
      "fstpl %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [b] "m"(b), [e] "m"(e)
      : "ecx", "cc", ZU_X87_CLOBBERS);
  return r;
}

// e * log2(b), kept in the extended format for the power of 2 that follows.
fpu_ext exponent_of_two(double b, double e) {
  fpu_ext r;
  __asm__ volatile(
      "fnclex\n\t"
      "fldl %[e]\n\t"
      "fldl %[b]\n\t"
      "fyl2x\n\t"
      "fstpt %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [b] "m"(b), [e] "m"(e)
      : ZU_X87_CLOBBERS);
  return r;
}

// x * log2(e) in the extended format.
fpu_ext exponent_of_e(double x) {
  fpu_ext r;
  ZU_X87_RUN("fstpt", x, "fldl2e\n\tfmull %[x]");
  return r;
}

// 2^y for a finite y: the integer part i (truncated) by scaling, the fraction f (|f| < 1)
// through 2^f - 1. When |f| is above one half, half a step is taken off f and made up by a
// factor of the square root of 2, which keeps f2xm1 on its most accurate range.
fpu_out two_to_finite(const long double &y) {
  const uint16_t ct = cw_truncate(), cw = cw_working();
  fpu_out r;
  __asm__ volatile(
      "fnclex\n\t"
      "fldt %[y]\n\t"
      "fld %%st(0)\n\t"
      "fldcw %[ct]\n\t"
      "frndint\n\t"
      "fldcw %[cw]\n\t"
      "fxch\n\t"
      "fsub %%st(1), %%st\n\t"
      "fld %%st(0)\n\t"
      "fabs\n\t"
      "fcompl %[h]\n\t"
      "fnstsw %%ax\n\t"
      "sahf\n\t"
      "jbe 2f\n\t"
      "ftst\n\t"
      "fnstsw %%ax\n\t"
      "sahf\n\t"
      "jb 1f\n\t"
      "fsubl %[h]\n\t"
      "f2xm1\n\t"
      "fld1\n\t"
      "faddp\n\t"
      "fldt %[sq2]\n\t"
      "fmulp\n\t"
      "jmp 3f\n\t"
      "1:\n\t"
      "faddl %[h]\n\t"
      "f2xm1\n\t"
      "fld1\n\t"
      "faddp\n\t"
      "fldt %[isq2]\n\t"
      "fmulp\n\t"
      "jmp 3f\n\t"
      "2:\n\t"
      "f2xm1\n\t"
      "fld1\n\t"
      "faddp\n\t"
      "3:\n\t"
      "fscale\n\t"
      "fstp %%st(1)\n\t"
      "fstpl %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [y] "m"(y), [ct] "m"(ct), [cw] "m"(cw), [h] "m"(kHalf), [sq2] "m"(kSqrt2),
        [isq2] "m"(kSqrt1_2)
      : "eax", "cc", ZU_X87_CLOBBERS);
  return r;
}

// 2^y for any y: infinities give +inf and 0 without a flag, a NaN gives itself.
fpu_out two_to(const fpu_ext &y) {
  fpu_out r;
  if (std::isnan(y.value)) {
    r.value = static_cast<double>(y.value);
    r.status = y.status;
    return r;
  }
  if (std::isinf(y.value)) {
    r.value = y.value > 0 ? HUGE_VAL : 0.0;
    r.status = y.status;
    return r;
  }
  r = two_to_finite(y.value);
  r.status |= y.status;
  return r;
}

enum class log_base { natural, ten };
fpu_out logarithm(double x, log_base base) {
  fpu_out r;
  if (base == log_base::natural) ZU_X87_RUN("fstpl", x, "fldln2\n\tfldl %[x]\n\tfyl2x");
  else ZU_X87_RUN("fstpl", x, "fldlg2\n\tfldl %[x]\n\tfyl2x");
  return r;
}

fpu_out square_root(double x) {
  fpu_out r;
  ZU_X87_RUN("fstpl", x, "fldl %[x]\n\tfsqrt");
  return r;
}

// The remainder of x divided by 2*pi (pi in the extended format, doubled exactly), kept in
// the extended format. fprem reduces by at most 2^63 per step, so it is repeated.
fpu_ext reduce_two_pi(double x) {
  fpu_ext r;
  __asm__ volatile(
      "fnclex\n\t"
      "fldpi\n\t"
      "fadd %%st(0), %%st\n\t"
      "fldl %[x]\n\t"
      "1:\n\t"
      "fprem\n\t"
      "fnstsw %%ax\n\t"
      "testw %[c2], %%ax\n\t"
      "jnz 1b\n\t"
      "fstp %%st(1)\n\t"
      "fstpt %[out]\n\t"
      "fnstsw %[sw]\n\t"
      "fnclex"
      : [out] "=m"(r.value), [sw] "=m"(r.status)
      : [x] "m"(x), [c2] "i"(kSwC2)
      : "eax", "cc", ZU_X87_CLOBBERS);
  return r;
}

enum class trig { sin, cos, tan, cot, atan, acot };

// One trigonometric instruction on an extended argument (|x| below 2^63).
fpu_out trigonometric(const long double &x, trig op) {
  fpu_out r;
  switch (op) {
    case trig::sin: ZU_X87_RUN("fstpl", x, "fldt %[x]\n\tfsin"); break;
    case trig::cos: ZU_X87_RUN("fstpl", x, "fldt %[x]\n\tfcos"); break;
    // fptan leaves tan(x) under a 1.0.
    case trig::tan: ZU_X87_RUN("fstpl", x, "fldt %[x]\n\tfptan\n\tfstp %%st(0)"); break;
    // The 1.0 that fptan pushes is the dividend.
    case trig::cot:
      ZU_X87_RUN("fstpl", x, "fldt %[x]\n\tfptan\n\tfdiv %%st(1), %%st\n\tfstp %%st(1)");
      break;
    // fpatan: the angle of the point (st0, st1), here (1, x).
    case trig::atan: ZU_X87_RUN("fstpl", x, "fldt %[x]\n\tfld1\n\tfpatan"); break;
    // The angle of the point (x, 1): pi/2 at 0, between 0 and pi.
    case trig::acot: ZU_X87_RUN("fstpl", x, "fld1\n\tfldt %[x]\n\tfpatan"); break;
  }
  return r;
}

// --- values and errors -------------------------------------------------------------------

constexpr uint64_t kSign = 0x8000000000000000ull;

// A LONGINT or FLOAT argument as a double; false for any other type.
bool number_of(USUAL v, double *out) {
  if (v.type == ZU_T_LONGINT) {
    *out = static_cast<int32_t>(v.value);
    return true;
  }
  if (v.type == ZU_T_FLOAT) {
    *out = zu::arith::float_value(v.value);
    return true;
  }
  return false;
}

ZU_RESULT new_float(double v, uint32_t decimals) {
  if (decimals > 0xFFFF) decimals = 0xFFFF;
  return ZuResult(zu::gc::alloc_float(v, static_cast<uint16_t>(decimals), 0), ZU_T_FLOAT);
}
uint32_t float_null() { return reinterpret_cast<uint32_t>(zuflFloatNull_RT); }

// The text of an argument for a numeric error: a LONGINT in decimal, a FLOAT with its
// decimals.
struct arg_text {
  char text[64];
  explicit arg_text(USUAL v) {
    if (v.type == ZU_T_LONGINT)
      snprintf(text, sizeof text, "%d", static_cast<int32_t>(v.value));
    else if (v.type == ZU_T_FLOAT)
      zu::arith::number_text(zu::arith::float_value(v.value),
                             zu::arith::float_decimals(v.value), text, sizeof text);
    else
      zu::values::text_form(v, text, sizeof text);
  }
  explicit arg_text(double v, int decimals) { zu::arith::number_text(v, decimals, text, sizeof text); }
};

// The argument type error: argument n, expected FLOAT. The function goes on with the
// fallback of its row, so the handler is offered a default, not a substitute.
void type_error(uint32_t sym, USUAL v, uint32_t n) {
  MyTypeError(sym, v, n, ZU_T_FLOAT, ZU_T_FLOAT, ZU_TE_DEFAULT, nullptr);
}

// The entry of an exported function that can raise: the caller's frame is recorded first.
#define ZU_MATH_ENTER() \
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)))

// --- the functions -----------------------------------------------------------------------

// v rounded half away from zero at `places` decimal places (left of the point below 0).
fpu_out round_at(double v, int32_t places) {
  // Beyond 400 places either way the scaled value has no digit left to round (above) or
  // lies below one half (below), so the result is the one for 400 places.
  uint32_t n = places < 0 ? 0u - static_cast<uint32_t>(places) : static_cast<uint32_t>(places);
  if (n > 400) n = 400;
  const long double scale = power_of_ten(n);
  return round_scaled(v, scale, places > 0);
}

ZU_RESULT floor_or_ceil(USUAL value, bool up, uint32_t sym) {
  if (value.type == ZU_T_LONGINT) return ZuResult(value.value, value.type);
  if (value.type != ZU_T_FLOAT) {
    zu::gc::root_guard keep(&value);
    type_error(sym, value, 1);
    return ZuResult(value.value, value.type);
  }
  const rounded r = round_integral(zu::arith::float_value(value.value), up ? cw_up() : cw_down());
  if (!(r.status & kSwInvalid) && r.integer != 0)
    return ZuResult(static_cast<uint32_t>(r.integer), ZU_T_LONGINT);
  return new_float(r.value, 0);
}

bool is_integral(double e) { return std::isfinite(e) && std::trunc(e) == e; }
bool is_odd(double e) { return std::fabs(e) < 9007199254740992.0 && std::fmod(e, 2.0) != 0.0; }

fpu_out power(double b, double e) {
  if (is_integral(e) && e >= 0 && e <= 65535) return power_by_squaring(b, static_cast<uint32_t>(e));
  // A negative base has a real power only for an integral exponent: |b|^e, negated for an
  // odd one. For any other exponent the logarithm of the negative base flags invalid.
  const bool odd_negative = b < 0 && is_integral(e) && is_odd(e);
  const double magnitude = b < 0 && is_integral(e) ? -b : b;
  fpu_out r = two_to(exponent_of_two(magnitude, e));
  if (odd_negative) r.value = -r.value;
  return r;
}

// The numeric functions of one argument: the argument's double or the type error.
enum class unary { exp, log, log10, sqrt };

uint32_t unary_function(USUAL x, unary fn) {
  static const uint32_t syms[] = {kSymExp, kSymLog, kSymLog10, kSymSqrt};
  const uint32_t sym = syms[static_cast<int>(fn)];
  double v;
  if (!number_of(x, &v)) {
    type_error(sym, x, 1);
    return float_null();
  }
  fpu_out r;
  switch (fn) {
    case unary::exp: r = two_to(exponent_of_e(v)); break;
    case unary::log: r = logarithm(v, log_base::natural); break;
    case unary::log10: r = logarithm(v, log_base::ten); break;
    case unary::sqrt: r = square_root(v); break;
  }
  if (failed(r.status)) {
    const arg_text t(x);
    if (fn == unary::exp)
      MyNumOverSubstError(sym, t.text, ZU_T_FLOAT, nullptr);
    else
      MyNumOverError(sym, t.text, nullptr);
    return float_null();
  }
  return static_cast<uint32_t>(new_float(r.value, zu::arith::set_decimals()));
}

uint32_t trig_function(USUAL x, trig op) {
  static const uint32_t syms[] = {kSymSin, kSymCos, kSymTan, kSymCot, kSymAtan, kSymAcot};
  const uint32_t sym = syms[static_cast<int>(op)];
  double v;
  if (!number_of(x, &v)) {
    type_error(sym, x, 1);
    return float_null();
  }
  const uint32_t decimals = x.type == ZU_T_LONGINT ? 0 : zu::arith::set_decimals();
  long double arg = v;
  const bool periodic = op != trig::atan && op != trig::acot;
  if (periodic && x.type == ZU_T_FLOAT && std::fabs(v) >= 30.0) {
    const fpu_ext reduced = reduce_two_pi(v);
    if (failed(reduced.status)) {
      const arg_text t(x);
      MyNumOverError(sym, t.text, nullptr);
      return float_null();
    }
    arg = reduced.value;
  }
  const fpu_out r = trigonometric(arg, op);
  if (failed(r.status)) {
    const arg_text t(x);
    MyNumOverError(sym, t.text, nullptr);
    return float_null();
  }
  return static_cast<uint32_t>(new_float(r.value, decimals));
}

int32_t abs_long(int32_t n) {
  if (n != INT32_MIN) return n < 0 ? -n : n;
  MyNumOverError(kSymAbsLong, "-2147483648", nullptr);
  return INT32_MAX;
}

// --- a >= b for Min and Max ----------------------------------------------------------------
// Min and Max compare through the >= operator (_PGE).
USUAL greater_or_equal(USUAL a, USUAL b) {
  // The >= operator itself: an OBJECT on the left gets the GTREQU message (NIL), a pair
  // without an order raises the operator error (NIL unless the handler substitutes).
  return ZuUsualOf(_PGE(a, b));
}

// Min (want_min) or Max of a and b; equal arguments give b from Min and a from Max.
ZU_RESULT min_or_max(USUAL a, USUAL b, bool want_min) {
  // The operator may raise and collect; the arguments handed back are read after it.
  USUAL args[2] = {a, b};
  zu::gc::root_guard keep(args, 2);
  const USUAL ge = greater_or_equal(args[0], args[1]);
  if (ge.type != ZU_T_LOGIC) return ZuResult(ge.value, ge.type);
  const USUAL &r = (ge.value != 0) == want_min ? args[1] : args[0];
  return ZuResult(r.value, r.type);
}

}  // namespace
}  // namespace zu::math

using namespace zu::math;

ZU_API ZU_RESULT ZU_STDCALL Round(USUAL value, int32_t places) {
  ZU_MATH_ENTER();
  reset_unit();
  double v;
  if (value.type == ZU_T_LONGINT) {
    if (places >= 0) return ZuResult(value.value, value.type);
    v = static_cast<int32_t>(value.value);
  } else if (value.type == ZU_T_FLOAT) {
    v = zu::arith::float_value(value.value);
  } else {
    zu::gc::root_guard keep(&value);
    type_error(kSymRound, value, 1);
    return ZuResult(value.value, value.type);
  }
  const fpu_out r = round_at(v, places);
  if (failed(r.status)) {
    // Only a result beyond the double range gets here (rounding 1.7e308 up a place left).
    zu::gc::root_guard keep(&value);
    const arg_text t(value);
    MyNumOverError(kSymRound, t.text, nullptr);
    return ZuResult(value.value, value.type);
  }
  if (places > 0) return new_float(r.value, static_cast<uint32_t>(places));
  if (r.value >= -2147483647.0 && r.value <= 2147483647.0)
    return ZuResult(static_cast<uint32_t>(static_cast<int32_t>(r.value)), ZU_T_LONGINT);
  return new_float(r.value, 0);
}

ZU_API ZU_RESULT ZU_STDCALL Floor(USUAL value) {
  ZU_MATH_ENTER();
  return floor_or_ceil(value, false, kSymFloor);
}

ZU_API ZU_RESULT ZU_STDCALL Ceil(USUAL value) {
  ZU_MATH_ENTER();
  return floor_or_ceil(value, true, kSymCeil);
}

ZU_API uint32_t ZU_STDCALL Frac(uint32_t flt) {
  ZU_MATH_ENTER();
  const double v = zu::arith::float_value(flt);
  const uint16_t decimals = zu::arith::float_decimals(flt);
  const fpu_out r = fraction_of_product(v, kOne);
  if (failed(r.status)) {
    const arg_text t(v, decimals);
    MyNumOverError(zu::arith::atom_of("FLOAT=>"), t.text, nullptr);
    return float_null();
  }
  return static_cast<uint32_t>(new_float(r.value, decimals));
}

ZU_API uint32_t ZU_STDCALL Fact(uint32_t n) {
  ZU_MATH_ENTER();
  if (n > 12) {
    char text[16];
    snprintf(text, sizeof text, "%u", n);
    MyNumOverError(kSymFact, text, nullptr);
    return reinterpret_cast<uint32_t>(&fact_overflow_block[2]);
  }
  double product = 1.0;  // exact: 12! has 29 bits
  for (uint32_t i = 2; i <= n; ++i) product *= i;
  return static_cast<uint32_t>(new_float(product, 0));
}

ZU_API ZU_RESULT ZU_STDCALL POW(USUAL base, USUAL exponent) {
  ZU_MATH_ENTER();
  if ((base.type == ZU_T_LONGINT && base.value == 0) ||
      (base.type == ZU_T_FLOAT && (zu::arith::float_bits(base.value) & ~kSign) == 0))
    return new_float(0.0, zu::arith::set_decimals());
  double b, e;
  if (!number_of(base, &b)) {
    type_error(kSymPow, base, 1);
    return ZuResult(0, ZU_T_NIL);
  }
  if (!number_of(exponent, &e)) {
    type_error(kSymPow, exponent, 2);
    return ZuResult(0, ZU_T_NIL);
  }
  const fpu_out r = power(b, e);
  if (failed(r.status)) {
    const arg_text t(base);
    MyNumOverSubstError(kSymPow, t.text, ZU_T_FLOAT, nullptr);
    return ZuResult(0, ZU_T_NIL);
  }
  return new_float(r.value, zu::arith::set_decimals());
}

// The one-argument functions: each records its caller's frame, then its family's body
// computes.
#define ZU_MATH_ONE(name, body, op) \
  ZU_API uint32_t ZU_STDCALL name(USUAL x) {   \
    ZU_MATH_ENTER();                            \
    return body(x, op);                         \
  }
ZU_MATH_ONE(EXP, unary_function, unary::exp)
ZU_MATH_ONE(LOG, unary_function, unary::log)
ZU_MATH_ONE(Log10, unary_function, unary::log10)
ZU_MATH_ONE(SQRT, unary_function, unary::sqrt)
ZU_MATH_ONE(Sin, trig_function, trig::sin)
ZU_MATH_ONE(Cos, trig_function, trig::cos)
ZU_MATH_ONE(Tan, trig_function, trig::tan)
ZU_MATH_ONE(Cot, trig_function, trig::cot)
ZU_MATH_ONE(ATan, trig_function, trig::atan)
ZU_MATH_ONE(ACot, trig_function, trig::acot)
#undef ZU_MATH_ONE

// The generator: x is the seed times the seed scale (rounded once to a double), the tick
// count times the seed scale, or the state; the new state is the fractional part of
// x * 997, computed exactly and rounded once to a double.
ZU_API ZU_RESULT ZU_CDECL Rand(uint32_t count, ...) {
  void *own = __builtin_frame_address(0);
  zu::base::set_current_frame(*static_cast<void **>(own));
  USUAL seed{0, ZU_T_NIL};
  if (ZU_COUNT_ARGS(count) >= 1) {
    va_list ap;
    va_start(ap, count);
    seed = va_arg(ap, USUAL);
    va_end(ap);
  }
  double s;
  uint16_t status = 0;
  double x = rand_state;
  if (number_of(seed, &s)) {
    if (!(s > 0)) {
      uint32_t tick;
      do tick = zu::platform::tick_count();
      while (tick == rand_last_tick);
      rand_last_tick = tick;
      s = tick;
    }
    const fpu_out p = product_double(s, kRandSeedScale);
    x = p.value;
    status = p.status;
  }
  fpu_out r = fraction_of_product(x, kRandMultiplier);
  status |= r.status;
  if (failed(status)) {
    const arg_text t(x, zu::arith::set_decimals());
    MyNumOverError(zu::arith::atom_of("FLOAT=>"), t.text, own);
    return ZuResult(float_null(), ZU_T_FLOAT);
  }
  // A fraction within 2^-54 of 1 would round up to 1.0 when stored; it stays below.
  if (r.value >= 1.0) r.value = 0.99999999999999988898;
  rand_state = r.value;
  return new_float(r.value, zu::arith::set_decimals());
}

ZU_API ZU_RESULT ZU_STDCALL Abs(USUAL value) {
  ZU_MATH_ENTER();
  if (value.type == ZU_T_LONGINT) {
    const int32_t n = static_cast<int32_t>(value.value);
    if (n == INT32_MIN) return new_float(2147483648.0, 0);
    return ZuResult(static_cast<uint32_t>(n < 0 ? -n : n), ZU_T_LONGINT);
  }
  if (value.type == ZU_T_FLOAT) return ZuResult(AbsFloat(value.value), ZU_T_FLOAT);
  type_error(kSymAbs, value, 1);
  return ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL Min(USUAL a, USUAL b) {
  ZU_MATH_ENTER();
  return min_or_max(a, b, true);
}

ZU_API ZU_RESULT ZU_STDCALL Max(USUAL a, USUAL b) {
  ZU_MATH_ENTER();
  return min_or_max(a, b, false);
}

ZU_API int32_t ZU_STDCALL AbsLong(int32_t n) {
  ZU_MATH_ENTER();
  return abs_long(n);
}

ZU_API int32_t ZU_STDCALL AbsShort(int16_t n) {
  ZU_MATH_ENTER();
  return abs_long(n);
}

// On the bit pattern, so that no NaN passes through the unit (which would quieten it).
ZU_API uint32_t ZU_STDCALL AbsReal4(uint32_t bits) { return bits & 0x7FFFFFFFu; }

// AbsReal8 is in mathfn.S: it must not load its argument into the unit.

ZU_API uint32_t ZU_STDCALL AbsFloat(uint32_t flt) {
  const uint64_t bits = zu::arith::float_bits(flt);
  if (!(bits & kSign)) return flt;
  const uint16_t decimals = zu::arith::float_decimals(flt);
  return zu::gc::alloc_float_bits(bits ^ kSign, decimals, 0);
}
