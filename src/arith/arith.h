// Internal interface of the arithmetic layer: the x87 discipline, the typed numeric families
// (FLOAT, REAL4, REAL8, LONGINT, DWORD), the float delta, and the conversions between USUAL
// values and typed values. The exported register-convention entry points are thin shells over
// these functions; the operators, the calling-convention support, the error handler and the
// text formatters call them directly.
//
// Invariants:
//  1. The x87 control word is the working word (round to nearest, 64-bit precision, all
//     exceptions masked) whenever C++ code runs. A truncating conversion loads the truncating
//     word for its one store instruction and reloads the working word right after it, before
//     anything can raise or return.
//  2. An operation that checks the status word clears the exception flags first, so that a
//     flag left behind by earlier code is never reported as this operation's error. Only
//     invalid operation, zero divide and overflow are errors; precision, underflow and
//     denormal are not.
//  3. FLOAT values are never changed in place: every FLOAT result is a new block. Operand
//     doubles and decimals are read before the result is allocated (an allocation may move
//     every dynamic value, the operands included).
//  4. Every raising function takes the frame of the entry point that compiled code called
//     (or nullptr) and hands it to the raiser, so that the error record names the caller's
//     call site; the entry point first stores its caller's frame in the current-frame cell
//     (enter_frame). A function called from C++ passes its own entry's frame or nullptr.
//  5. A conversion that accepts a handler's substitute never raises a second type error for
//     it: a value that still does not fit gives the conversion's fallback. The converter the
//     error handler uses for substitutes stops raising below its first level, so a handler
//     that keeps answering the wrong type cannot recurse without end.
#pragma once

#include <zuleno/errors.h>
#include <zuleno/usual.h>

#include <cstdint>
#include <cstring>
#include "symbols/atom_numbers.h"

namespace zu::arith {

// --- x87 discipline ------------------------------------------------------------------------
enum : uint16_t {
  kSwInvalid = 0x01,
  kSwDenormal = 0x02,
  kSwZeroDiv = 0x04,
  kSwOverflow = 0x08,
  kSwUnderflow = 0x10,
  kSwPrecision = 0x20,
  kSwErrors = kSwInvalid | kSwZeroDiv | kSwOverflow
};

// The working and truncating control words held by start-up (their fixed values before it).
uint16_t working_cw();
uint16_t truncating_cw();

// Re-initialises the unit (empty register stack, flags clear) and loads the working word.
// Only at a call boundary, where the register stack is empty by the calling convention.
void reset_unit();

inline uint16_t control_word_now() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
inline uint16_t status_word_now() {
  uint16_t sw;
  __asm__ volatile("fnstsw %0" : "=m"(sw));
  return sw;
}

// Truncation toward zero under the truncating word; the working word is back on return.
// Out of the 64-bit range (or NaN) the result is the integer indefinite 0x8000000000000000.
int64_t truncate_i64(double d);
// Rounding to nearest (ties to even) under the working word.
int64_t round_i64(double d);

// While a quiet scope is open, no error of this layer is raised: each failure takes its
// fallback result. Used when a conversion takes a handler's substitute (invariant 5).
struct quiet_scope {
  quiet_scope();
  ~quiet_scope();
  quiet_scope(const quiet_scope &) = delete;
  quiet_scope &operator=(const quiet_scope &) = delete;
};
bool quiet();

// The general error code of a status word with an error flag: 5 zero divide, 4 overflow,
// 6 any other (invalid operation). The same mapping serves the FLOAT, REAL4 and REAL8
// families.
uint32_t gen_code_of(uint16_t status);

// --- FLOAT blocks ----------------------------------------------------------------------------
// A FLOAT travels as its payload address; 0 (a null FLOAT) reads as 0.0 with 0 decimals.
inline double float_value(uint32_t flt) {
  double d = 0.0;
  if (flt) memcpy(&d, reinterpret_cast<const void *>(flt), 8);
  return d;
}
inline uint64_t float_bits(uint32_t flt) {
  uint64_t b = 0;
  if (flt) memcpy(&b, reinterpret_cast<const void *>(flt), 8);
  return b;
}
inline uint16_t float_decimals(uint32_t flt) {
  return flt ? reinterpret_cast<const ZU_FLOATHDR *>(flt - 8)->decimals : 0;
}
inline uint16_t float_digits(uint32_t flt) {
  return flt ? reinterpret_cast<const ZU_FLOATHDR *>(flt - 8)->digits : 0;
}
// A new FLOAT block (may move every dynamic value).
uint32_t new_float(double value, uint16_t decimals, uint16_t digits = 0);
// The SET DECIMALS value that FLOATs made from REAL4/REAL8 and quotients take.
uint16_t set_decimals();

// --- the float delta ---------------------------------------------------------------------
// The delta cell is a static FLOAT (the third scratch cell); 0.0 at start-up. Its value is
// "zero" when the upper 16 bits of the double are 0, and FLOAT comparisons are then exact.
double float_delta();
bool delta_is_zero();
void set_float_delta(double value, uint16_t decimals);
// Three-way FLOAT comparison honouring the delta: -1, 0 or 1.
int float_compare(double a, double b);

// --- FLOAT family ------------------------------------------------------------------------
uint32_t i2t(int16_t v);
uint32_t w2t(uint16_t v);
uint32_t l2t(int32_t v);
uint32_t dw2t(uint32_t v);
uint32_t f2t(float v);
uint32_t d2t(double v);
uint32_t d2t_bits(uint64_t bits);  // keeps the exact bit pattern (NaN payloads included)

// Conversions from FLOAT raise the conversion error of "FLOAT=>" with the number's text and
// give a saturated fallback (0 for NaN).
int32_t t2l(uint32_t flt, void *frame = nullptr);   // truncates
int32_t t2i(uint32_t flt, void *frame = nullptr);   // truncates; -32768..32767
uint32_t t2dw(uint32_t flt, void *frame = nullptr); // rounds; 0..4294967295
uint32_t t2w(uint32_t flt, void *frame = nullptr);  // rounds; 0..65535
float t2f(uint32_t flt, void *frame = nullptr);
double t2d(uint32_t flt);
uint64_t t2d_bits(uint32_t flt);

// Arithmetic: a new FLOAT; an error flag raises the numeric error of the operation's symbol
// (FLOAT:ADD, ...) with substitution; the handler's FLOAT (or LONGINT) answer becomes the
// result, otherwise the computed value does.
uint32_t tad(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t tsb(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t tml(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t tdv(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t tmo(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t tinc(uint32_t a);
uint32_t tdec(uint32_t a);
uint32_t tng(uint32_t a);
inline bool tzr(uint32_t a) { return (float_bits(a) >> 32) == 0; }
inline int tcp(uint32_t a, uint32_t b) { return float_compare(float_value(a), float_value(b)); }

// Building blocks for the mixed operators: one x87 operation on two doubles, flags cleared
// before it, the result stored as a double and the status word read after the store (so an
// overflow of the double range is seen). fpu_mod is the partial remainder repeated until
// complete (the sign follows the dividend).
struct fpu_out {
  double value;
  uint16_t status;
};
fpu_out fpu_add(double a, double b);
fpu_out fpu_sub(double a, double b);
fpu_out fpu_mul(double a, double b);
fpu_out fpu_div(double a, double b);
fpu_out fpu_mod(double a, double b);
// A new FLOAT of an operation's outcome: with an error flag, the unit is reset and the
// numeric error of sym (expected FLOAT, substitution allowed, general code by the flag) is
// raised; the handler's FLOAT or LONGINT answer replaces the value.
uint32_t float_result(fpu_out r, uint16_t decimals, uint32_t sym, void *frame);
// The numeric error with a general code: substitution allowed, the unit reset first. The
// result is the handler's answer brought to the substitute type (NIL when none).
ZU_RESULT raise_numeric(uint32_t sym, uint32_t gen, const char *text, uint32_t required,
                        uint32_t subst, void *frame);

// --- REAL4 family ------------------------------------------------------------------------
// REAL4 values travel as their 32-bit patterns in the integer registers.
inline float f_of(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t bits_of(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
inline double d_of(uint64_t bits) {
  double d;
  memcpy(&d, &bits, 8);
  return d;
}
inline uint64_t bits_of(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

int16_t f2i(float v, void *frame = nullptr);   // all four truncate
uint16_t f2w(float v, void *frame = nullptr);
int32_t f2l(float v, void *frame = nullptr);
uint32_t f2dw(float v, void *frame = nullptr);
float f_add(float a, float b, void *frame = nullptr);
float f_sub(float a, float b, void *frame = nullptr);
float f_mul(float a, float b, void *frame = nullptr);  // double product, then rounded
float f_div(float a, float b, void *frame = nullptr);
float f_mod(float a, float b, void *frame = nullptr);
float f_inc(float a, void *frame = nullptr);
float f_dec(float a, void *frame = nullptr);
uint32_t f_neg(uint32_t bits);  // the sign flips unless the exponent bits are all 0
inline bool f_zero(uint32_t bits) { return (bits & 0x7FFFFFFFu) == 0; }
int f_compare(float a, float b);

// --- REAL8 family ------------------------------------------------------------------------
int16_t d2i(double v, void *frame = nullptr);  // all four round to nearest
uint16_t d2w(double v, void *frame = nullptr);
int32_t d2l(double v, void *frame = nullptr);
uint32_t d2dw(double v, void *frame = nullptr);
float d2f(double v, void *frame = nullptr);
double d_add(double a, double b, void *frame = nullptr);
double d_sub(double a, double b, void *frame = nullptr);
double d_mul(double a, double b, void *frame = nullptr);
double d_div(double a, double b, void *frame = nullptr);  // zero divisor checked first
double d_mod(double a, double b, void *frame = nullptr);
double d_inc(double a, void *frame = nullptr);
double d_dec(double a, void *frame = nullptr);
uint64_t d_neg(uint64_t bits);
inline bool d_zero(uint64_t bits) { return (bits & 0x7FF0000000000000ull) == 0; }
int d_compare(double a, double b);

// --- LONGINT and DWORD families ----------------------------------------------------------
// The typed entries: an overflow raises the numeric overflow error (result 0x7FFFFFFF), a
// zero divisor the zero-divide error (result 0). -2147483648 / -1 never reaches the
// processor's divide: the quotient overflows, the remainder is 0.
int32_t l_mul(int32_t a, int32_t b, void *frame = nullptr);
int32_t l_div(int32_t a, int32_t b, void *frame = nullptr);
int32_t l_mod(int32_t a, int32_t b, void *frame = nullptr);
uint32_t dw_mul(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t dw_div(uint32_t a, uint32_t b, void *frame = nullptr);
uint32_t dw_mod(uint32_t a, uint32_t b, void *frame = nullptr);

// For the operators, without raising: the quotient of a LONGINT division as a USUAL. b must
// not be 0. An exact quotient that fits is a LONGINT; -2147483648 / -1 is the FLOAT
// 2147483648 with 0 decimals; an inexact quotient is a FLOAT with the SET DECIMALS decimals.
ZU_RESULT long_quotient(int32_t a, int32_t b);
// The remainder with the sign of the dividend; b must not be 0 (-2147483648 % -1 is 0).
inline int32_t long_remainder(int32_t a, int32_t b) {
  if (b == -1) return 0;
  return a % b;
}

// --- USUAL and typed values --------------------------------------------------------------
// The value a by-reference USUAL refers to: BYTE and WORD variables as LONGINT, DWORD, REAL4
// and REAL8 variables as a new FLOAT, a USUAL variable as itself, a SHORTINT variable
// sign-extended from its 16 bits, any other the referenced word with the flag removed. A
// null reference reads as NIL. A value without the flag comes back unchanged.
USUAL deref(USUAL v);

// The USUAL-to-typed conversions: each accepts its source types, raises the type error of
// its predefined symbol for any other and returns the handler's substitute, converted.
uint32_t p2array(USUAL v, void *frame = nullptr);
uint32_t p2code(USUAL v, void *frame = nullptr);
uint32_t p2object(USUAL v, void *frame = nullptr);
uint32_t p2date(USUAL v, void *frame = nullptr);
uint32_t p2logic(USUAL v, void *frame = nullptr);
uint32_t p2string(USUAL v, void *frame = nullptr);
uint32_t p2psz(USUAL v, void *frame = nullptr);
uint32_t p2ptr(USUAL v, void *frame = nullptr);
uint32_t p2symbol(USUAL v, void *frame = nullptr);
int32_t p2l(USUAL v, void *frame = nullptr);
uint32_t p2dw(USUAL v, void *frame = nullptr);
uint32_t p2t(USUAL v, void *frame = nullptr);
double p2d(USUAL v, void *frame = nullptr);
float p2f(USUAL v, void *frame = nullptr);
int32_t p2i(USUAL v, void *frame = nullptr);   // -32768..32767, sign-extended
uint32_t p2w(USUAL v, void *frame = nullptr);  // 0..65535
uint32_t p2b(USUAL v, void *frame = nullptr);  // 0..255

// The generic converter: a USUAL brought to the type named by a code.
ZU_RESULT pcnv(USUAL v, uint32_t target, void *frame = nullptr);
// The converter the error handler uses for substitutes (installed at load time).
ZU_RESULT substitute_converter(USUAL v, uint32_t target);

// The by-reference checks: true when the reference passes (no error raised).
bool ref_check(uint32_t wanted, uint32_t addr, uint32_t type, void *frame = nullptr);

// A numeric USUAL (LONGINT, DATE or FLOAT) as a double; false for any other type.
bool to_double(USUAL v, double *out);
// Three-way ordering of two USUALs by the CompPoly table.
int comp_poly(USUAL a, USUAL b);

// Text of a number for error records (decimals 0..15; trimmed).
void number_text(double v, int decimals, char *out, uint32_t size);

// Records an entry point's caller in the current-frame cell; returns the entry's frame.
void *enter_frame(void *own);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
// The atom of a name that is not predefined ("FLOAT=>", "REAL4=ADD", ...), added when new;
// 0 while there is no atom table.
uint32_t atom_of(const char *name);

}  // namespace zu::arith
