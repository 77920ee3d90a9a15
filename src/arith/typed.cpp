// The typed numeric families: FLOAT (payload addresses), REAL4 (32-bit patterns), REAL8,
// LONGINT and DWORD; the float delta with SetFloatDelta, FloatFormat and FloatNext; CompPoly
// and Integer. The exported names are register-convention shells (regparm: EAX, EDX) or
// standard-call functions over the zu::arith functions; the members that answer in the flags
// or on the x87 stack are assembly stubs (arith_stubs.S) over the hidden zu_arith_* helpers.
//
// Every x87 sequence is written out in assembly so that the order "clear flags, compute,
// store, read the status word" cannot be rearranged by the compiler: the status word must be
// read after the store, since overflow of the double or single range shows only there.
#include "base/frame.h"
#include "symbols/predefined.h"
#include "arith/arith.h"

#include "core/settings.h"
#include "core/startup.h"
#include "base/values.h"
#include "errors/errors.h"
#include "memory/dynmem.h"
#include "platform/platform.h"
#include "symbols/atoms.h"

#include <zuleno/callconv.h>
#include <zuleno/nation.h>
#include <zuleno/runtime.h>
#include <zuleno/typedarith.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace zu::arith {
namespace {

// Number of quiet_scope objects alive. A counter rather than a flag lets scopes nest: leaving an
// inner one must not switch error raising back on for the outer one.
int quiet_depth;

const float kOneF = 1.0f;
const double kOneD = 1.0;

void clear_flags() { __asm__ volatile("fnclex"); }

// The call operand of the caller's call instruction, as the raisers record it.
void note_call_operand(ErrInfo &r, void *frame) {
  // No frame means no call site to record; the error record then keeps whatever operand
  // start_error left in it.
  if (!frame) return;
  const uint32_t *f = static_cast<const uint32_t *>(frame);
  if (!zu::platform::readable(f + 1, 4)) return;
  // The word above the saved frame pointer is the return address. A direct near call is the opcode
  // E8 and a four-byte operand, so with return address 0x1005 the opcode lies at 0x1000 and the
  // operand at 0x1001. Calls encoded in another way, such as through a register, leave the record
  // untouched. Both reads are probed first because the frame need not belong to a direct call.
  const uint8_t *ret = reinterpret_cast<const uint8_t *>(f[1]);
  if (zu::platform::readable(ret - 5, 5) && ret[-5] == 0xE8) memcpy(&r.dwCallOperand, ret - 4, 4);
}

// The conversion error of a typed value that does not fit its target: numeric overflow with
// substitution allowed (the raiser resets the unit first).
void conversion_error(uint32_t sym, const char *text, uint32_t subst, void *frame) {
  // Nothing is raised in a quiet scope, but the failed store or fistp has left its exception flags
  // set. They are cleared here so that a later status check does not take them for its own.
  if (quiet()) {
    clear_flags();
    return;
  }
  MyNumOverSubstError(sym, text, subst, frame);
}

// Shows the value with the decimals of the FLOAT itself, while the REAL variant below has no such
// header and uses the current setting. 400 bytes are enough: the largest double has 309 integer
// digits, plus sign, point, 15 decimals and the terminator, 327 in all.
void float_conversion_error(uint32_t flt, double v, uint32_t subst, void *frame) {
  char text[400];
  number_text(v, float_decimals(flt), text, sizeof text);
  conversion_error(atom_of("FLOAT=>"), text, subst, frame);
}

void real_conversion_error(uint32_t sym, double v, uint32_t subst, void *frame) {
  char text[400];
  number_text(v, set_decimals(), text, sizeof text);
  conversion_error(sym, text, subst, frame);
}

// Saturated fallbacks of failed conversions.
int32_t saturate_signed(double v, int32_t lo, int32_t hi) {
  // NaN is the one value that differs from itself. It lies at neither end of the range, so it
  // becomes 0.
  if (v != v) return 0;
  return v < 0 ? lo : hi;
}
// Negative values and NaN become 0, and anything else that failed was too large and becomes hi.
// For a 16-bit target, -5 gives 0 and 70000 gives 65535.
uint32_t saturate_unsigned(double v, uint32_t hi) {
  if (v != v || v < 0) return 0;
  return hi;
}

// The substitute of a numeric error as a double: a FLOAT or LONGINT answer, else fallback.
double answer_or(ZU_RESULT answer, double fallback) {
  // A LONGINT answer must pass through int32_t, since the value cell is unsigned: 0xFFFFFFFF has
  // to become -1.0 and not 4294967295.0. An answer of any other type, such as the NIL of a quiet
  // raise, selects the fallback.
  USUAL u = ZuUsualOf(answer);
  if (u.type == ZU_T_FLOAT) return float_value(u.value);
  if (u.type == ZU_T_LONGINT) return static_cast<int32_t>(u.value);
  return fallback;
}

// One checked REAL4 or REAL8 outcome: error flags raise the numeric error of the named
// operation and the handler's answer replaces the value.
double real_checked(double value, uint16_t status, uint32_t sym, void *frame) {
  if (!(status & kSwErrors)) return value;
  // In a quiet scope the caller gets what the unit stored, and the unit is reset so that the error
  // flags do not outlive this operation.
  if (quiet()) {
    reset_unit();
    return value;
  }
  char text[400];
  number_text(value, set_decimals(), text, sizeof text);
  // The computed value is also the fallback, so an answer that is neither FLOAT nor LONGINT leaves
  // the operation's own result in place.
  return answer_or(raise_numeric(sym, gen_code_of(status), text, ZU_T_FLOAT, ZU_T_FLOAT, frame),
                   value);
}

// Result of a single precision operation together with the status word read after the store. The
// two travel together because the flags belong to exactly this value and the next operation clears
// them.
struct fpu_out4 {
  float value;
  uint16_t status;
};

// A binary operation of the x87 unit under the working control word on two values of
// type in: a loaded by load, b the memory operand of insn, the result stored by store as
// type out's value, with the status word (overflow, zero divide, invalid) after it.
#define ZU_X87_BINOP(out, in, load, store, name, insn)                                \
  out name(in a, in b) {                                                                \
    out r;                                                                              \
    uint16_t cw = working_cw();                                                         \
    __asm__ volatile("fnclex\n\tfldcw %3\n\t" load " %2\n\t" insn " %4\n\t" store  \
                     " %0\n\tfnstsw %1"                                                  \
                     : "=m"(r.value), "=m"(r.status)                                    \
                     : "m"(a), "m"(cw), "m"(b));                                        \
    return r;                                                                           \
  }

// The remainder a - b * trunc(a / b): fprem reduces by at most 2^63 per step, so it is
// repeated until the status word says the reduction is complete.
#define ZU_X87_MOD(out, in, load, store, name)                                          \
  out name(in a, in b) {                                                                \
    out r;                                                                              \
    uint16_t cw = working_cw();                                                         \
    __asm__ volatile("fnclex\n\tfldcw %3\n\t" load " %4\n\t" load " %2\n"            \
                     "1:\tfprem\n\tfnstsw %%ax\n\ttestw $0x400, %%ax\n\tjnz 1b\n"        \
                     "\tfstp %%st(1)\n\t" store " %0\n\tfnstsw %1"                       \
                     : "=m"(r.value), "=m"(r.status)                                    \
                     : "m"(a), "m"(cw), "m"(b)                                          \
                     : "eax", "cc");                                                    \
    return r;                                                                           \
  }

// The single store is what limits these to the REAL4 range. 3e38 + 3e38 is 6e38, which a register
// of the unit still holds, so the overflow flag appears only at fstps. Subtraction and division
// take a as the left operand, since a is loaded and b is the memory operand.
ZU_X87_BINOP(fpu_out4, float, "flds", "fstps", fpu4_add, "fadds")
ZU_X87_BINOP(fpu_out4, float, "flds", "fstps", fpu4_sub, "fsubs")
ZU_X87_BINOP(fpu_out4, float, "flds", "fstps", fpu4_mul, "fmuls")
ZU_X87_BINOP(fpu_out4, float, "flds", "fstps", fpu4_div, "fdivs")
ZU_X87_MOD(fpu_out4, float, "flds", "fstps", fpu4_mod)

// The REAL4 symbols: "REAL4=" joined with the operation or the target type.
uint32_t real4_sym(const char *what) {
  char name[32];
  snprintf(name, sizeof name, "REAL4=%s", what);
  return atom_of(name);
}
uint32_t real8_sym(const char *what) {
  char name[32];
  snprintf(name, sizeof name, "REAL8:%s", what);
  return atom_of(name);
}

// The status is tested before real4_sym is called, so the atom name is built only when an error
// occurred. Widening the value to double for the report is exact, and only a substitute may be
// rounded on the way back to float.
float real4_checked(fpu_out4 r, const char *op, void *frame) {
  if (!(r.status & kSwErrors)) return r.value;
  return static_cast<float>(real_checked(r.value, r.status, real4_sym(op), frame));
}

// Integer text of a 64-bit value for the overflow records.
void int_text(int64_t v, char *out, uint32_t size) {
  snprintf(out, size, "%lld", static_cast<long long>(v));
}

}  // namespace

// --- x87 discipline ------------------------------------------------------------------------
uint16_t working_cw() {
  uint16_t w = zu::startup::control_word(0);
  return w ? w : ZU_CW_WORKING;
}
uint16_t truncating_cw() {
  uint16_t t = zu::startup::control_word(1);
  return t ? t : ZU_CW_TRUNCATE;
}

// fninit empties the register stack and clears the flags, but it also installs the processor's
// default control word. The fldcw must follow it, or later arithmetic would run with another
// rounding, precision and exception mask.
__attribute__((noinline)) void reset_unit() {
  uint16_t w = working_cw();
  __asm__ volatile("fninit\n\tfldcw %0" : : "m"(w));
}

// Cuts toward zero by switching the control word just for the fistp and loading the working one
// again in the same sequence, so no other operation runs in truncating mode. A NaN or a value
// beyond 64 bits stores the integer indefinite, INT64_MIN, and sets the invalid flag; callers that
// need a precise error test the range first.
int64_t truncate_i64(double d) {
  int64_t r;
  uint16_t t = truncating_cw(), w = working_cw();
  __asm__ volatile("fldl %1\n\tfldcw %2\n\tfistpll %0\n\tfldcw %3"
                   : "=m"(r)
                   : "m"(d), "m"(t), "m"(w));
  return r;
}

// Rounds as the working control word says. Callers range-check the result afterwards: NaN and
// values beyond 64 bits store INT64_MIN, which lies outside each of the narrower target ranges and
// so lands in their error path.
int64_t round_i64(double d) {
  int64_t r;
  uint16_t w = working_cw();
  __asm__ volatile("fldcw %2\n\tfldl %1\n\tfistpll %0" : "=m"(r) : "m"(d), "m"(w));
  return r;
}

// Several flags may be set at once, so the order is a priority: zero divide, then overflow, then
// the general numeric error. The unit reports 0/0 as invalid and not as zero divide, so it gets
// the general code unless the caller tested the divisor itself.
uint32_t gen_code_of(uint16_t status) {
  if (status & kSwZeroDiv) return ZU_EG_ZERODIV;
  if (status & kSwOverflow) return ZU_EG_NUMOVERFLOW;
  return ZU_EG_NUMERR;
}

// Quiet mode lasts for the lifetime of the object, so it also ends on an early return. Within it
// the arithmetic functions hand back their fallback values instead of raising.
quiet_scope::quiet_scope() { ++quiet_depth; }
quiet_scope::~quiet_scope() { --quiet_depth; }
bool quiet() { return quiet_depth > 0; }

// The same sequences with double operands and results. The store to double is where overflow
// shows: 1e308 times 10 fits a register of the unit and sets the flag only at fstpl. In the
// remainder the divisor is loaded first, so that the dividend is on top of the stack as fprem
// requires, and the final fstp drops the divisor.
ZU_X87_BINOP(fpu_out, double, "fldl", "fstpl", fpu_add, "faddl")
ZU_X87_BINOP(fpu_out, double, "fldl", "fstpl", fpu_sub, "fsubl")
ZU_X87_BINOP(fpu_out, double, "fldl", "fstpl", fpu_mul, "fmull")
ZU_X87_BINOP(fpu_out, double, "fldl", "fstpl", fpu_div, "fdivl")
ZU_X87_MOD(fpu_out, double, "fldl", "fstpl", fpu_mod)

ZU_RESULT raise_numeric(uint32_t sym, uint32_t gen, const char *text, uint32_t required,
                        uint32_t subst, void *frame) {
  // The unit is reset before anything else, also in quiet mode, so that the error handler and the
  // code after it start with an empty stack, no pending flags and the working control word.
  reset_unit();
  // The NIL result makes answer_or and float_result fall back to the computed value.
  if (quiet()) return ZuResult(0, ZU_T_NIL);
  // The record has to be complete before MyArgPszErrorExec is called: the substitution flag, both
  // types and the call operand are written into the record that start_error has just begun.
  ErrInfo &r = zu::errors::start_error(gen, sym, nullptr);
  r.fCanSubstitute = 1;
  r.dwSubstType = subst;
  r.dwTypeRequired = required;
  note_call_operand(r, frame);
  return MyArgPszErrorExec(text ? text : "");
}

// --- FLOAT blocks and the delta --------------------------------------------------------------
uint32_t new_float(double value, uint16_t decimals, uint16_t digits) {
  return zu::gc::alloc_float(value, decimals, digits);
}

// The setting is clamped to 0 through 15 before it is narrowed, so a negative setting cannot turn
// into a huge unsigned count in a FLOAT header or in the power computed by FloatNext.
uint16_t set_decimals() {
  int32_t d = zu::settings::numeric().decimals;
  if (d < 0) d = 0;
  if (d > 15) d = 15;
  return static_cast<uint16_t>(d);
}

// The delta lives in a FLOAT cell shared with the values module, so it is read afresh on each use
// and a change takes effect with the next comparison.
double float_delta() { return *zu::values::float_temp3(); }
// Tests only the top 16 bits: sign, exponent and the four highest fraction bits. A positive delta
// too small to set one of these counts as zero as well, the same measure tmo applies to its
// divisor.
bool delta_is_zero() { return (bits_of(float_delta()) >> 48) == 0; }

// The cell is the payload of a FLOAT block, whose header starts 8 bytes before it. Value and
// decimals are written together so that SetFloatDelta can later return the old delta with its own
// format.
void set_float_delta(double value, uint16_t decimals) {
  double *cell = zu::values::float_temp3();
  *cell = value;
  reinterpret_cast<ZU_FLOATHDR *>(reinterpret_cast<uint8_t *>(cell) - 8)->decimals = decimals;
}

int float_compare(double a, double b) {
  double d = a - b;
  if (!delta_is_zero() && std::fabs(d) < float_delta()) return 0;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Writes fixed notation without an exponent, so the length grows with the magnitude of the value.
// The output is cut to size and stays terminated; FloatFormat relies on this text to measure a
// width.
void number_text(double v, int decimals, char *out, uint32_t size) {
  if (decimals < 0) decimals = 0;
  if (decimals > 15) decimals = 15;
  snprintf(out, size, "%.*f", decimals, v);
}

// The first word at a frame address is the saved frame pointer of the caller, and that becomes the
// current frame. The entry's own frame is returned, since the raisers find the call site through
// the return address next to it. A null frame clears the cell.
void *enter_frame(void *own) {
  zu::base::set_current_frame(own ? *static_cast<void **>(own) : nullptr);
  return own;
}

uint32_t atom_of(const char *name) {
  return zu::atoms::add(name, static_cast<uint32_t>(strlen(name)));
}

// --- FLOAT family ------------------------------------------------------------------------
uint32_t i2t(int16_t v) { return new_float(v, 0); }
uint32_t w2t(uint16_t v) { return new_float(v, 0); }
uint32_t l2t(int32_t v) { return new_float(v, 0); }
uint32_t dw2t(uint32_t v) { return new_float(v, 0); }
uint32_t f2t(float v) { return new_float(v, set_decimals()); }
uint32_t d2t(double v) { return new_float(v, set_decimals()); }
// The pattern reaches the block as an integer. Loading it on the x87 stack would turn a signalling
// NaN into a quiet one and so change the bits.
uint32_t d2t_bits(uint64_t bits) { return zu::gc::alloc_float_bits(bits, set_decimals(), 0); }

int32_t t2l(uint32_t flt, void *frame) {
  double v = float_value(flt);
  // The bounds are one beyond the LONGINT range because truncation follows: 2147483647.9 passes
  // and gives 2147483647, while 2147483648.0 fails. NaN fails both comparisons and takes the error
  // path, so the cast sees only values that fit.
  if (v > -2147483649.0 && v < 2147483648.0) return static_cast<int32_t>(truncate_i64(v));
  // The raiser's result is not used. If it returns, the function yields the saturated limit, or 0
  // for NaN.
  float_conversion_error(flt, v, ZU_T_LONGINT, frame);
  return saturate_signed(v, INT32_MIN, INT32_MAX);
}

int32_t t2i(uint32_t flt, void *frame) {
  double v = float_value(flt);
  if (v > -32769.0 && v < 32768.0) return static_cast<int32_t>(truncate_i64(v));
  float_conversion_error(flt, v, ZU_T_LONGINT, frame);
  return saturate_signed(v, -32768, 32767);
}

// Unlike t2l, this rounds first and checks the integer afterwards, so what is accepted near the
// limits depends on the working rounding mode. The 64-bit intermediate is needed because results
// above 2147483647 do not fit a signed 32-bit integer.
uint32_t t2dw(uint32_t flt, void *frame) {
  double v = float_value(flt);
  int64_t r = round_i64(v);
  if (r >= 0 && r <= 0xFFFFFFFFll) return static_cast<uint32_t>(r);
  float_conversion_error(flt, v, ZU_T_DWORD, frame);
  return saturate_unsigned(v, 0xFFFFFFFFu);
}

uint32_t t2w(uint32_t flt, void *frame) {
  double v = float_value(flt);
  int64_t r = round_i64(v);
  // The check is on the rounded integer, so no bits are lost in the narrowing: 65535 passes, while
  // 65536 goes to the error path and ends as 65535.
  if (r >= 0 && r <= 0xFFFF) return static_cast<uint32_t>(r);
  float_conversion_error(flt, v, ZU_T_DWORD, frame);
  return saturate_unsigned(v, 0xFFFF);
}

float t2f(uint32_t flt, void *frame) {
  double v = float_value(flt);
  float f;
  uint16_t sw, cw = working_cw();
  // Flags are cleared first and read after the single store, so they describe just this narrowing.
  // 1e300 is a valid double and sets overflow only at fstps.
  __asm__ volatile("fnclex\n\tfldcw %3\n\tfldl %2\n\tfstps %0\n\tfnstsw %1"
                   : "=m"(f), "=m"(sw)
                   : "m"(v), "m"(cw));
  // Only invalid and overflow count as failure; a value too small for a REAL4 passes with what the
  // unit stored. After an error the stored f is still returned.
  if (sw & (kSwInvalid | kSwOverflow)) float_conversion_error(flt, v, ZU_T_REAL4, frame);
  return f;
}

double t2d(uint32_t flt) { return float_value(flt); }
uint64_t t2d_bits(uint32_t flt) { return float_bits(flt); }

// Common end of the FLOAT operations: turns value and status into a new block. On an error the
// handler's FLOAT block is returned as it is, a LONGINT answer becomes a FLOAT with 0 decimals,
// and any other answer falls through to a block with the computed value.
uint32_t float_result(fpu_out r, uint16_t decimals, uint32_t sym, void *frame) {
  if (r.status & kSwErrors) {
    if (quiet()) {
      reset_unit();
    } else {
      char text[400];
      number_text(r.value, decimals, text, sizeof text);
      USUAL a = ZuUsualOf(
          raise_numeric(sym, gen_code_of(r.status), text, ZU_T_FLOAT, ZU_T_FLOAT, frame));
      if (a.type == ZU_T_FLOAT && a.value) return a.value;
      if (a.type == ZU_T_LONGINT) return new_float(static_cast<int32_t>(a.value), 0);
    }
  }
  return new_float(r.value, decimals);
}

// Sum and difference keep the larger number of decimals: 1.5 with one decimal plus 2.25 with two
// gives 3.75 with two. Only the format is affected, the value itself is not rounded.
uint32_t tad(uint32_t a, uint32_t b, void *frame) {
  uint16_t dec = std::max(float_decimals(a), float_decimals(b));
  return float_result(fpu_add(float_value(a), float_value(b)), dec, kSymFloatAdd, frame);
}
uint32_t tsb(uint32_t a, uint32_t b, void *frame) {
  uint16_t dec = std::max(float_decimals(a), float_decimals(b));
  return float_result(fpu_sub(float_value(a), float_value(b)), dec, kSymFloatSub, frame);
}
// A product needs the decimals of both factors: 1.5 times 2.25 is 3.375, and 1 + 2 decimals show
// it in full.
uint32_t tml(uint32_t a, uint32_t b, void *frame) {
  uint16_t dec = static_cast<uint16_t>(float_decimals(a) + float_decimals(b));
  return float_result(fpu_mul(float_value(a), float_value(b)), dec, kSymFloatMul, frame);
}
// A quotient has no natural number of decimals, so the current setting decides. A zero divisor
// needs no test here, because the unit sets the zero divide or the invalid flag and float_result
// handles both.
uint32_t tdv(uint32_t a, uint32_t b, void *frame) {
  return float_result(fpu_div(float_value(a), float_value(b)), set_decimals(), kSymFloatDiv,
                      frame);
}
uint32_t tmo(uint32_t a, uint32_t b, void *frame) {
  if ((float_bits(b) >> 48) == 0) {
    // A divisor this small is taken as zero; without a substitute the result is the divisor.
    fpu_out z{float_value(b), kSwZeroDiv};
    return float_result(z, set_decimals(), kSymFloatMod, frame);
  }
  // The remainder takes the sign of the dividend, since the quotient is cut toward zero: -7 and 3
  // give -1, because -7 - 3 * (-2) is -1.
  return float_result(fpu_mod(float_value(a), float_value(b)), set_decimals(), kSymFloatMod,
                      frame);
}
// The step is one whole unit whatever the decimals of the operand, which the result keeps. These
// two do not pass through float_result, so they raise nothing and need no frame.
uint32_t tinc(uint32_t a) { return new_float(float_value(a) + 1.0, float_decimals(a)); }
uint32_t tdec(uint32_t a) { return new_float(float_value(a) - 1.0, float_decimals(a)); }
// A null FLOAT is handed back as null, with no block allocated. Otherwise the sign is changed on
// the bit pattern, without the unit, and the decimals are kept.
uint32_t tng(uint32_t a) {
  if (!a) return 0;
  uint16_t dec = float_decimals(a);
  return zu::gc::alloc_float_bits(d_neg(float_bits(a)), dec, 0);
}

// --- REAL4 family ------------------------------------------------------------------------
int16_t f2i(float v, void *frame) {
  double d = v;
  // Because the value is truncated after the check, fractions just beyond the range are valid:
  // -32768.9 gives -32768. NaN fails both comparisons.
  if (d > -32769.0 && d < 32768.0) return static_cast<int16_t>(truncate_i64(d));
  real_conversion_error(real4_sym("SHORT"), d, ZU_T_LONGINT, frame);
  return static_cast<int16_t>(saturate_signed(d, -32768, 32767));
}
uint16_t f2w(float v, void *frame) {
  double d = v;
  // The lower bound is -1.0 and not 0, since values such as -0.5 truncate to 0 and are accepted.
  if (d > -1.0 && d < 65536.0) return static_cast<uint16_t>(truncate_i64(d));
  real_conversion_error(real4_sym("WORD"), d, ZU_T_LONGINT, frame);
  return static_cast<uint16_t>(saturate_unsigned(d, 0xFFFF));
}
int32_t f2l(float v, void *frame) {
  double d = v;
  if (d > -2147483649.0 && d < 2147483648.0) return static_cast<int32_t>(truncate_i64(d));
  real_conversion_error(real4_sym("LONG"), d, ZU_T_LONGINT, frame);
  return saturate_signed(d, INT32_MIN, INT32_MAX);
}
uint32_t f2dw(float v, void *frame) {
  double d = v;
  // Goes through 64 bits because values from 2147483648 to 4294967295 are valid here but do not
  // fit a signed 32-bit integer.
  if (d > -1.0 && d < 4294967296.0) return static_cast<uint32_t>(truncate_i64(d));
  real_conversion_error(real4_sym("DWORD"), d, ZU_T_DWORD, frame);
  return saturate_unsigned(d, 0xFFFFFFFFu);
}

float f_add(float a, float b, void *frame) { return real4_checked(fpu4_add(a, b), "ADD", frame); }
float f_sub(float a, float b, void *frame) { return real4_checked(fpu4_sub(a, b), "SUB", frame); }
float f_mul(float a, float b, void *frame) { return real4_checked(fpu4_mul(a, b), "MUL", frame); }
float f_div(float a, float b, void *frame) { return real4_checked(fpu4_div(a, b), "DIV", frame); }
float f_mod(float a, float b, void *frame) {
  // The remainder has no zero divide flag of its own, as fprem reports a zero divisor as invalid.
  // Building the status by hand gives the zero divide code, with the divisor as the value to fall
  // back on.
  if (f_zero(bits_of(b))) return real4_checked(fpu_out4{b, kSwZeroDiv}, "MOD", frame);
  return real4_checked(fpu4_mod(a, b), "MOD", frame);
}
float f_inc(float a, void *frame) { return real4_checked(fpu4_add(a, kOneF), "INC", frame); }
float f_dec(float a, void *frame) { return real4_checked(fpu4_sub(a, kOneF), "DEC", frame); }
uint32_t f_neg(uint32_t bits) { return (bits & 0x7F800000u) ? bits ^ 0x80000000u : bits; }
// Compares exactly, without the float delta that float_compare applies. A NaN operand is neither
// less nor greater and gives 0.
int f_compare(float a, float b) { return a < b ? -1 : (a > b ? 1 : 0); }

// --- REAL8 family ------------------------------------------------------------------------
int16_t d2i(double v, void *frame) {
  // Rounds where the REAL4 conversion f2i truncates, so the same number can convert differently:
  // 2.75 gives 2 from a REAL4 but 3 from a REAL8 when the working mode rounds to nearest.
  int64_t r = round_i64(v);
  if (r >= -32768 && r <= 32767) return static_cast<int16_t>(r);
  real_conversion_error(kSymReal8Short, v, ZU_T_LONGINT, frame);
  return static_cast<int16_t>(saturate_signed(v, -32768, 32767));
}
uint16_t d2w(double v, void *frame) {
  int64_t r = round_i64(v);
  if (r >= 0 && r <= 0xFFFF) return static_cast<uint16_t>(r);
  real_conversion_error(kSymReal8Short, v, ZU_T_LONGINT, frame);
  return static_cast<uint16_t>(saturate_unsigned(v, 0xFFFF));
}
int32_t d2l(double v, void *frame) {
  int64_t r = round_i64(v);
  if (r >= INT32_MIN && r <= INT32_MAX) return static_cast<int32_t>(r);
  real_conversion_error(kSymReal8Long, v, ZU_T_LONGINT, frame);
  return saturate_signed(v, INT32_MIN, INT32_MAX);
}
uint32_t d2dw(double v, void *frame) {
  // A NaN comes back from round_i64 as INT64_MIN, fails the lower bound and ends as 0 through
  // saturate_unsigned.
  int64_t r = round_i64(v);
  if (r >= 0 && r <= 0xFFFFFFFFll) return static_cast<uint32_t>(r);
  real_conversion_error(kSymReal8Long, v, ZU_T_DWORD, frame);
  return saturate_unsigned(v, 0xFFFFFFFFu);
}
// Raises nothing, unlike t2f. The flags are cleared after the store, so an overflow in the
// narrowing leaves no trace that a later check could pick up; frame is not used.
float d2f(double v, void *frame) {
  float f;
  uint16_t cw = working_cw();
  __asm__ volatile("fldcw %2\n\tfldl %1\n\tfstps %0\n\tfnclex" : "=m"(f) : "m"(v), "m"(cw));
  return f;
}

double d_add(double a, double b, void *frame) {
  fpu_out r = fpu_add(a, b);
  return real_checked(r.value, r.status, real8_sym("ADD"), frame);
}
double d_sub(double a, double b, void *frame) {
  fpu_out r = fpu_sub(a, b);
  return real_checked(r.value, r.status, real8_sym("SUB"), frame);
}
double d_mul(double a, double b, void *frame) {
  fpu_out r = fpu_mul(a, b);
  return real_checked(r.value, r.status, real8_sym("MUL"), frame);
}
double d_div(double a, double b, void *frame) {
  // Masking out the sign bit catches 0.0 and -0.0 alike. Without this test 0/0 would set only the
  // invalid flag and be reported as a general numeric error; here any zero divisor is a zero
  // divide.
  if ((bits_of(b) & 0x7FFFFFFFFFFFFFFFull) == 0)
    return real_checked(b, kSwZeroDiv, kSymReal8Div, frame);
  fpu_out r = fpu_div(a, b);
  return real_checked(r.value, r.status, kSymReal8Div, frame);
}
double d_mod(double a, double b, void *frame) {
  if ((bits_of(b) & 0x7FFFFFFFFFFFFFFFull) == 0)
    return real_checked(b, kSwZeroDiv, real8_sym("MOD"), frame);
  fpu_out r = fpu_mod(a, b);
  return real_checked(r.value, r.status, real8_sym("MOD"), frame);
}
double d_inc(double a, void *frame) {
  fpu_out r = fpu_add(a, kOneD);
  return real_checked(r.value, r.status, real8_sym("INC"), frame);
}
double d_dec(double a, void *frame) {
  fpu_out r = fpu_sub(a, kOneD);
  return real_checked(r.value, r.status, real8_sym("DEC"), frame);
}
// The REAL8 counterpart of f_neg, shared with the FLOAT negation in tng: zero and denormals keep
// their pattern, everything else has its sign bit flipped.
uint64_t d_neg(uint64_t bits) {
  return (bits & 0x7FF0000000000000ull) ? bits ^ 0x8000000000000000ull : bits;
}
int d_compare(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

// --- LONGINT and DWORD families ----------------------------------------------------------
int32_t l_mul(int32_t a, int32_t b, void *frame) {
  // The 64-bit product cannot overflow, as its magnitude is at most 2^62. 100000 * 100000 gives
  // 10000000000, which fails the range check and appears in full in the error text.
  int64_t p = static_cast<int64_t>(a) * b;
  if (p >= INT32_MIN && p <= INT32_MAX) return static_cast<int32_t>(p);
  if (!quiet()) {
    char text[32];
    int_text(p, text, sizeof text);
    MyNumOverSubstError(kSymLongMul, text, ZU_T_LONGINT, frame);
  }
  // Returned after an overflow in either direction, also when the true product is negative.
  return 0x7FFFFFFF;
}

int32_t l_div(int32_t a, int32_t b, void *frame) {
  if (b == 0) {
    if (!quiet()) MyZeroDivLongError(kSymLongDiv, a, frame);
    return 0;
  }
  // The quotient would be 2147483648, one more than a LONGINT holds, and the processor's divide
  // instruction faults on it. The case must be caught before the division.
  if (b == -1 && a == INT32_MIN) {
    if (!quiet()) MyNumOverSubstError(kSymLongDiv, "2147483648", ZU_T_LONGINT, frame);
    return 0x7FFFFFFF;
  }
  return a / b;
}

int32_t l_mod(int32_t a, int32_t b, void *frame) {
  if (b == 0) {
    if (!quiet()) MyZeroDivLongError(kSymLongMod, a, frame);
    return 0;
  }
  // Only the zero divisor is handled here; every other pair, INT32_MIN with -1 included, is left
  // to long_remainder.
  return long_remainder(a, b);
}

uint32_t dw_mul(uint32_t a, uint32_t b, void *frame) {
  uint64_t p = static_cast<uint64_t>(a) * b;
  if (p <= 0xFFFFFFFFull) return static_cast<uint32_t>(p);
  if (!quiet()) {
    char text[32];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(p));
    MyNumOverSubstError(kSymDwordMul, text, ZU_T_DWORD, frame);
  }
  // The fallback is the largest LONGINT, the same as in l_mul, and not the largest DWORD.
  return 0x7FFFFFFF;
}

uint32_t dw_div(uint32_t a, uint32_t b, void *frame) {
  if (b == 0) {
    if (!quiet()) MyZeroDivDwordError(kSymDwordDiv, a, frame);
    return 0;
  }
  return a / b;
}

uint32_t dw_mod(uint32_t a, uint32_t b, void *frame) {
  if (b == 0) {
    if (!quiet()) MyZeroDivDwordError(kSymDwordMod, a, frame);
    return 0;
  }
  return a % b;
}

// Division that stays LONGINT when it is exact and becomes FLOAT otherwise: 6 / 3 gives 2, while 7
// / 2 truncates to 3, 3 * 2 is not 7, and the result is the FLOAT 3.5. The caller must have ruled
// out a zero divisor. INT32_MIN / -1 is answered first as a FLOAT, since the integer division
// would fault.
ZU_RESULT long_quotient(int32_t a, int32_t b) {
  if (b == -1 && a == INT32_MIN) return ZuResult(new_float(2147483648.0, 0), ZU_T_FLOAT);
  int32_t q = a / b;
  if (q * b == a) return ZuResult(static_cast<uint32_t>(q), ZU_T_LONGINT);
  return ZuResult(new_float(static_cast<double>(a) / b, set_decimals()), ZU_T_FLOAT);
}

// --- USUAL helpers ---------------------------------------------------------------------------
bool to_double(USUAL v, double *out) {
  switch (v.type) {
    case ZU_T_LONGINT:
    case ZU_T_DATE: *out = static_cast<int32_t>(v.value); return true;
    case ZU_T_FLOAT: *out = float_value(v.value); return true;
    default: return false;
  }
}

namespace {
// The collation of the nation support (its built-in one without a nation library).
int compare_strings(uint32_t a, uint32_t b) { return CompString(a, b); }
}  // namespace

int comp_poly(USUAL a, USUAL b) {
  // Types numbered above LOGIC are folded into LOGIC, so two such values are compared below only
  // by whether their value cell is zero.
  uint32_t ta = a.type > ZU_T_LOGIC ? uint32_t{ZU_T_LOGIC} : a.type;
  uint32_t tb = b.type > ZU_T_LOGIC ? uint32_t{ZU_T_LOGIC} : b.type;
  // NIL sorts before everything else and equals only NIL. Settling this first keeps it out of the
  // type comparison at the end.
  if (ta == ZU_T_NIL) return tb == ZU_T_NIL ? 0 : -1;
  if (tb == ZU_T_NIL) return 1;
  auto integral = [](uint32_t t) { return t == ZU_T_LONGINT || t == ZU_T_DATE; };
  // Two integers, or dates, are compared exactly and without the delta. As soon as one side is a
  // FLOAT the pair goes through float_compare, so 1 and 1.005 are equal at a delta of 0.01.
  if (integral(ta) && integral(tb)) {
    int32_t x = static_cast<int32_t>(a.value), y = static_cast<int32_t>(b.value);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if ((integral(ta) || ta == ZU_T_FLOAT) && (integral(tb) || tb == ZU_T_FLOAT)) {
    double x, y;
    // The result of to_double can be ignored, because the condition above admits only types it
    // converts.
    to_double(USUAL{a.value, ta}, &x);
    to_double(USUAL{b.value, tb}, &y);
    return float_compare(x, y);
  }
  if (ta == ZU_T_STRING && tb == ZU_T_STRING) return compare_strings(a.value, b.value);
  if (ta == ZU_T_LOGIC && tb == ZU_T_LOGIC) {
    bool x = a.value != 0, y = b.value != 0;
    return x == y ? 0 : (x ? 1 : -1);
  }
  // Types with no common comparison are ordered by type number. They are never equal, since each
  // pair with the same type has been answered above.
  return ta > tb ? 1 : -1;
}

}  // namespace zu::arith

namespace zu::arith {
// The symbol numbers named in arith.h are checked against the table of predefined atoms.
namespace {
// The checks run at compile time: if a constant and the atom table drift apart, the build stops
// instead of an error record naming the wrong symbol.
constexpr auto names = zu::atoms::predefined_is;
static_assert(names(kSymInteger, "INTEGER"));
static_assert(names(kSymRefString, "=>@STRING") && names(kSymRefArray, "=>@ARRAY") &&
              names(kSymRefObject, "=>@OBJECT") && names(kSymRefCodeblock, "=>@CODEBLOCK") &&
              names(kSymRefLogic, "=>@LOGIC") && names(kSymRefDate, "=>@DATE") &&
              names(kSymRefPtr, "=>@PTR") && names(kSymRefSymbol, "=>@SYMBOL") &&
              names(kSymRefLong, "=>@LONG") && names(kSymRefFloat, "=>@FLOAT") &&
              names(kSymRefReal4, "=>@REAL4") && names(kSymRefReal8, "=>@REAL8") &&
              names(kSymRefPsz, "=>@PSZ") && names(kSymRefShort, "=>@SHORT") &&
              names(kSymRefWord, "=>@WORD") && names(kSymRefDword, "=>@DWORD") &&
              names(kSymRefByte, "=>@BYTE"));
// Names of conversions by target alone. The REAL8 conversions checked further down have symbols
// that name the source as well.
static_assert(names(kSymConvShort, "=>SHORT") && names(kSymConvWord, "=>WORD") &&
              names(kSymConvByte, "=>BYTE") && names(kSymConvDword, "=>DWORD") &&
              names(kSymConvTyped, "=>Typed") && names(kSymConvLong, "=>LONG") &&
              names(kSymConvReal8, "=>REAL8") && names(kSymConvReal4, "=>REAL4") &&
              names(kSymConvFloat, "=>FLOAT") && names(kSymConvPsz, "=>PSZ") &&
              names(kSymConvString, "=>STRING") && names(kSymConvArray, "=>ARRAY") &&
              names(kSymConvObject, "=>OBJECT") && names(kSymConvCodeblock, "=>CODEBLOCK") &&
              names(kSymConvLogic, "=>LOGIC") && names(kSymConvDate, "=>DATE") &&
              names(kSymConvPtr, "=>PTR") && names(kSymConvSymbol, "=>SYMBOL"));
static_assert(names(kSymReal8Short, "REAL8=>SHORT") && names(kSymReal8Long, "REAL8=>LONG") &&
              names(kSymLongMul, "LONG:MUL") && names(kSymLongDiv, "LONG:DIV") &&
              names(kSymFloatDiv, "FLOAT:DIV") && names(kSymReal8Div, "REAL8:DIV") &&
              names(kSymFloatMod, "FLOAT:MOD") && names(kSymLongMod, "LONG:MOD") &&
              names(kSymFloatAdd, "FLOAT:ADD") && names(kSymFloatSub, "FLOAT:SUB") &&
              names(kSymFloatMul, "FLOAT:MUL") && names(kSymDwordMul, "DWORD:MUL") &&
              names(kSymDwordDiv, "DWORD:DIV") && names(kSymDwordMod, "DWORD:MOD") &&
              names(kSymSetFloatDelta, "SETFLOATDELTA"));
}  // namespace

}  // namespace zu::arith

using namespace zu::arith;

// The entry's own frame (its return address is the compiled caller's call site), with the
// current-frame cell set to the caller's frame first.
#define ZU_FRAME (zu::arith::enter_frame(__builtin_frame_address(0)))

// --- exported FLOAT family -------------------------------------------------------------------
ZU_API uint32_t ZU_REGPARM(1) _I2T(uint32_t v) { return i2t(static_cast<int16_t>(v)); }
ZU_API uint32_t ZU_REGPARM(1) _W2T(uint32_t v) { return w2t(static_cast<uint16_t>(v)); }
ZU_API uint32_t ZU_REGPARM(1) _L2T(int32_t v) { return l2t(v); }
ZU_API uint32_t ZU_REGPARM(1) _DW2T(uint32_t v) { return dw2t(v); }
// The REAL4 travels as its 32-bit pattern in a general register. f_of and bits_of reinterpret the
// bits and do not convert the number.
ZU_API uint32_t ZU_REGPARM(1) _F2T(uint32_t bits) { return f2t(f_of(bits)); }
// A 64-bit argument fills both registers, EAX with the low half and EDX with the high half, hence
// regparm 2 for one parameter.
ZU_API uint32_t ZU_REGPARM(2) _D2T(uint64_t bits) { return d2t_bits(bits); }
// ZU_FRAME has to be expanded in the exported shell itself. Inside t2l, __builtin_frame_address
// would give the frame of the helper, and the error would record the wrong call site. The shells
// without it call functions that raise nothing.
ZU_API int32_t ZU_REGPARM(1) _T2L(uint32_t flt) { return t2l(flt, ZU_FRAME); }
ZU_API int32_t ZU_REGPARM(1) _T2I(uint32_t flt) { return t2i(flt, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _T2DW(uint32_t flt) { return t2dw(flt, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _T2W(uint32_t flt) { return t2w(flt, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _T2F(uint32_t flt) { return bits_of(t2f(flt, ZU_FRAME)); }
// Returned as an integer in EDX:EAX and not on the x87 stack, so the pattern arrives unchanged.
ZU_API uint64_t ZU_REGPARM(1) _T2D(uint32_t flt) { return t2d_bits(flt); }
ZU_API uint32_t ZU_REGPARM(2) _TAD(uint32_t a, uint32_t b) { return tad(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _TSB(uint32_t a, uint32_t b) { return tsb(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _TML(uint32_t a, uint32_t b) { return tml(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _TDV(uint32_t a, uint32_t b) { return tdv(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _TMO(uint32_t a, uint32_t b) { return tmo(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _TINC(uint32_t a) { return tinc(a); }
ZU_API uint32_t ZU_REGPARM(1) _TDEC(uint32_t a) { return tdec(a); }
ZU_API uint32_t ZU_REGPARM(1) _TNG(uint32_t a) { return tng(a); }

// --- exported REAL4 family -------------------------------------------------------------------
ZU_API uint32_t ZU_REGPARM(1) _I2F(uint32_t v) { return bits_of(static_cast<float>(static_cast<int16_t>(v))); }
ZU_API uint32_t ZU_REGPARM(1) _W2F(uint32_t v) { return bits_of(static_cast<float>(static_cast<uint16_t>(v))); }
ZU_API uint32_t ZU_REGPARM(1) _L2F(int32_t v) { return bits_of(static_cast<float>(v)); }
ZU_API uint32_t ZU_REGPARM(1) _DW2F(uint32_t v) { return bits_of(static_cast<float>(v)); }
ZU_API int32_t ZU_REGPARM(1) _F2I(uint32_t bits) { return f2i(f_of(bits), ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _F2W(uint32_t bits) { return f2w(f_of(bits), ZU_FRAME); }
ZU_API int32_t ZU_REGPARM(1) _F2L(uint32_t bits) { return f2l(f_of(bits), ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(1) _F2DW(uint32_t bits) { return f2dw(f_of(bits), ZU_FRAME); }
// FAD and FSB take their operands on the stack, while the other REAL4 operations take them in
// registers. The convention is part of the interface to compiled callers and must not be unified.
ZU_API uint32_t ZU_STDCALL _FAD(uint32_t a, uint32_t b) { return bits_of(f_add(f_of(a), f_of(b), ZU_FRAME)); }
ZU_API uint32_t ZU_STDCALL _FSB(uint32_t a, uint32_t b) { return bits_of(f_sub(f_of(a), f_of(b), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(2) _FML(uint32_t a, uint32_t b) { return bits_of(f_mul(f_of(a), f_of(b), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(2) _FDV(uint32_t a, uint32_t b) { return bits_of(f_div(f_of(a), f_of(b), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(2) _FMO(uint32_t a, uint32_t b) { return bits_of(f_mod(f_of(a), f_of(b), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(1) _FINC(uint32_t a) { return bits_of(f_inc(f_of(a), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(1) _FDEC(uint32_t a) { return bits_of(f_dec(f_of(a), ZU_FRAME)); }
ZU_API uint32_t ZU_REGPARM(1) _FNG(uint32_t a) { return f_neg(a); }

// --- exported REAL8 family -------------------------------------------------------------------
ZU_API uint64_t ZU_REGPARM(1) _I2D(uint32_t v) { return bits_of(static_cast<double>(static_cast<int16_t>(v))); }
ZU_API uint64_t ZU_REGPARM(1) _W2D(uint32_t v) { return bits_of(static_cast<double>(static_cast<uint16_t>(v))); }
ZU_API uint64_t ZU_REGPARM(1) _L2D(int32_t v) { return bits_of(static_cast<double>(v)); }
ZU_API uint64_t ZU_REGPARM(1) _DW2D(uint32_t v) { return bits_of(static_cast<double>(v)); }
ZU_API uint64_t ZU_REGPARM(1) _F2D(uint32_t bits) { return bits_of(static_cast<double>(f_of(bits))); }
ZU_API int32_t ZU_REGPARM(2) _D2I(uint64_t bits) { return d2i(d_of(bits), ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _D2W(uint64_t bits) { return d2w(d_of(bits), ZU_FRAME); }
ZU_API int32_t ZU_REGPARM(2) _D2L(uint64_t bits) { return d2l(d_of(bits), ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _D2DW(uint64_t bits) { return d2dw(d_of(bits), ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _D2F(uint64_t bits) { return bits_of(d2f(d_of(bits), ZU_FRAME)); }
// The operands come on the stack as doubles, but the result goes back as a bit pattern in EDX:EAX,
// so callers must not look for it in st(0).
ZU_API uint64_t ZU_STDCALL _DAD(double a, double b) { return bits_of(d_add(a, b, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DSB(double a, double b) { return bits_of(d_sub(a, b, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DML(double a, double b) { return bits_of(d_mul(a, b, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DDV(double a, double b) { return bits_of(d_div(a, b, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DMO(double a, double b) { return bits_of(d_mod(a, b, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DINC(double a) { return bits_of(d_inc(a, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DDEC(double a) { return bits_of(d_dec(a, ZU_FRAME)); }
ZU_API uint64_t ZU_STDCALL _DNG(double a) { return d_neg(bits_of(a)); }

// --- exported LONGINT and DWORD families -------------------------------------------------
ZU_API int32_t ZU_REGPARM(2) _LML(int32_t a, int32_t b) { return l_mul(a, b, ZU_FRAME); }
ZU_API int32_t ZU_REGPARM(2) _LDV(int32_t a, int32_t b) { return l_div(a, b, ZU_FRAME); }
ZU_API int32_t ZU_REGPARM(2) _LMO(int32_t a, int32_t b) { return l_mod(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _DWML(uint32_t a, uint32_t b) { return dw_mul(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _DWDV(uint32_t a, uint32_t b) { return dw_div(a, b, ZU_FRAME); }
ZU_API uint32_t ZU_REGPARM(2) _DWMO(uint32_t a, uint32_t b) { return dw_mod(a, b, ZU_FRAME); }

// --- helpers of the assembly stubs (hidden) ---------------------------------------------------
extern "C" int32_t ZU_REGPARM(2) zu_arith_tcp(uint32_t a, uint32_t b) { return tcp(a, b); }
// The arguments are bit patterns. Comparing them as integers would order negative numbers the
// wrong way round, so they become floats first.
extern "C" int32_t ZU_REGPARM(2) zu_arith_fcp(uint32_t a, uint32_t b) {
  return f_compare(f_of(a), f_of(b));
}
extern "C" int32_t zu_arith_dcp(double a, double b) { return d_compare(a, b); }

// --- the delta, FloatFormat, FloatNext ---------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL SetFloatDelta(uint32_t count, ...) {
  // Value and decimals of the old delta are copied out before the cell is overwritten, because the
  // function returns the previous setting.
  double before = float_delta();
  uint16_t before_dec =
      reinterpret_cast<const ZU_FLOATHDR *>(reinterpret_cast<const uint8_t *>(
                                                 zu::values::float_temp3()) - 8)->decimals;
  // Without exactly one argument the function only reports the delta. An argument that is neither
  // LONGINT nor FLOAT is ignored and leaves the delta as it was.
  if (ZU_COUNT_ARGS(count) == 1) {
    va_list ap;
    va_start(ap, count);
    USUAL u = va_arg(ap, USUAL);
    va_end(ap);
    if (u.type == ZU_T_LONGINT) set_float_delta(static_cast<int32_t>(u.value), 0);
    else if (u.type == ZU_T_FLOAT) set_float_delta(float_value(u.value), float_decimals(u.value));
  }
  return ZuResult(new_float(before, before_dec), ZU_T_FLOAT);
}

ZU_API uint32_t ZU_STDCALL FloatFormat(uint32_t flt, int32_t length, int32_t decimals) {
  double v = float_value(flt);
  // Negative decimals mean that the FLOAT keeps its own.
  int32_t dec = decimals < 0 ? float_decimals(flt) : decimals;
  int32_t digits;
  // A negative length asks for the width the text really needs: 3.14159 with 2 decimals is written
  // as 3.14, which gives 4 digits.
  if (length < 0) {
    char text[400];
    number_text(v, dec, text, sizeof text);
    digits = static_cast<int32_t>(strlen(text));
  } else {
    digits = length;
    // A fixed width must leave room for a leading digit and the point, so length 3 with 2 decimals
    // is raised to 4. A length of 0 is left alone.
    if (dec != 0 && digits != 0 && digits < dec + 2) digits = dec + 2;
  }
  // Both header fields have 16 bits. Too many decimals are capped, whereas a width that does not
  // fit is dropped to 0 rather than cut to its low bits.
  if (dec > 0xFFFF) dec = 0xFFFF;
  if (digits > 0xFFFF) digits = 0;
  return new_float(v, static_cast<uint16_t>(dec), static_cast<uint16_t>(digits));
}

ZU_API uint32_t ZU_STDCALL FloatNext(uint32_t flt) {
  double step;
  if (!delta_is_zero()) {
    step = float_delta();
  } else {
    step = std::pow(10.0, -static_cast<double>(set_decimals()));
  }
  return new_float(float_value(flt) + step, float_decimals(flt));
}

// --- CompPoly and Integer ----------------------------------------------------------------
ZU_API int32_t ZU_STDCALL CompPoly(USUAL a, USUAL b) { return comp_poly(a, b); }

ZU_API ZU_RESULT ZU_STDCALL Integer(USUAL u) {
  // A LONGINT is returned unchanged, and a FLOAT is cut toward zero by t2l: 2.9 gives 2 and -2.9
  // gives -2. A FLOAT outside the LONGINT range goes through t2l's overflow error and saturation.
  if (u.type == ZU_T_LONGINT) return ZuResult(u.value, u.type);
  if (u.type == ZU_T_FLOAT)
    return ZuResult(static_cast<uint32_t>(t2l(u.value, ZU_FRAME)), ZU_T_LONGINT);
  // The argument is handed back after the raiser, which may collect: rooted meanwhile.
  zu::gc::root_guard keep(&u);
  MyTypeError(kSymInteger, u, 1, ZU_T_LONGINT, 0, ZU_TE_DEFAULT, ZU_FRAME);
  return ZuResult(u.value, u.type);
}
