// The operators on USUAL values (_PAD ... _PNOT), their _REF twins, and the string routines
// of compiled code (_CCS, _SAS, _CPSE).
//
// A binary operator is one descriptor: its symbol, the type its errors name as expected,
// its text, and a square matrix of handlers indexed by the two type codes, each capped at
// the matrix's last row. A handler receives the two value words in registers (regparm) and
// returns the result pair, or one of the outcome words below in the type half when the
// operation cannot finish by itself (overflow of a DATE or mixed result, a zero divisor, an
// OBJECT where a number or string was wanted). The common LONGINT cells therefore neither
// touch memory nor allocate; everything that raises lives in settle(), off the fast path.
//
// Order of an operator call:
//   1. record the caller's frame (current-frame cell);
//   2. (_REF twins) replace by-reference operands by what they refer to;
//   3. cap both type codes and call the cell's handler;
//   4. a result goes back as it is; an outcome or a missing handler goes to settle(), which
//      raises the error of the outcome and, for an argument error whose substitute has an
//      accepted type, carries the operation out again with the substitute in its place.
//      Without a handler an OBJECT on the left receives the operator's message and the
//      result is NIL (FALSE for = and ==); any other left operand raises the operator error.
//
// Invariants:
//  1. Outcome words lie at 0xFFFF0000 and above, where no type word ever does.
//  2. A handler reads its operands' doubles, decimals and characters before it allocates;
//     across any call that can allocate or raise, settle() and the unary operators keep the
//     operands in rooted slots and read them back from there.
//  3. The x87 unit is in its working state whenever a handler returns; a flagged mixed
//     operation resets it before its outcome is reported.
//  4. A substitute is taken only when its type is accepted by the cell it fills (LONGINT or
//     FLOAT for a number, STRING for a string), so the retry after a substitution always
//     reaches a cell that has a handler and the loop ends.
//  5. The caller's frame goes into the current-frame cell before anything that can raise,
//     allocate or send (settle, dereferencing, every handler that allocates or calls the
//     FLOAT family); the cells that only compute (LONGINT sums, comparisons) skip the store,
//     which is half the cost of the whole call.
#include <zuleno/errors.h>
#include <zuleno/math.h>
#include <zuleno/operators.h>

#include "arith/arith.h"
#include "base/values.h"
#include "errors/errors.h"
#include "exec/callconv.h"
#include "memory/dynmem.h"
#include "platform/platform.h"
#include "symbols/atom_numbers.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace zu::ops {
namespace {

using zu::arith::float_compare;
using zu::arith::float_decimals;
using zu::arith::float_result;
using zu::arith::float_value;
using zu::arith::fpu_out;
using zu::arith::new_float;

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// Outcomes a handler reports in place of a result type (invariant 1).
enum : uint32_t {
  kOutFirst = 0xFFFF0000u,
  kOutOverflow = 0xFFFF0001u,  // the result does not fit: numeric overflow error
  kOutZeroDiv = 0xFFFF0002u,   // LONGINT divisor 0: zero-divide error
  kOutArgNum1 = 0xFFFF0003u,   // argument 1 must be LONGINT or FLOAT
  kOutArgNum2 = 0xFFFF0004u,
  kOutArgStr1 = 0xFFFF0005u,   // argument 1 must be STRING
  kOutArgStr2 = 0xFFFF0006u,
  kOutNone = 0xFFFF00FFu       // the cell has no handler
};

using handler = ZU_RESULT(ZU_REGPARM(3) *)(uint32_t a, uint32_t b, void *frame);

// What a cell without a handler means.
enum class absent : uint8_t {
  nil,          // send to an OBJECT on the left or raise; NIL
  no,           // the same, but FALSE
  quiet_false,  // FALSE, no message, no error
  quiet_true    // TRUE, no message, no error
};

constexpr uint32_t kMaxCells = 11 * 11;

struct op_desc {
  uint32_t sym;
  uint32_t expected;  // the type an operator error names (0, LONGINT or LOGIC)
  const char *text;
  const char *name;
  uint32_t last;      // the matrix's last row and column
  absent none;
  handler cell[kMaxCells];
};

inline ZU_RESULT outcome(uint32_t o) { return ZuResult(0, o); }
inline ZU_RESULT logic(bool b) { return ZuResult(b ? 1u : 0u, ZU_T_LOGIC); }
inline ZU_RESULT nil() { return ZuResult(0, ZU_T_NIL); }
inline uint32_t type_of(ZU_RESULT r) { return static_cast<uint32_t>(r >> 32); }
inline int32_t sl(uint32_t v) { return static_cast<int32_t>(v); }

// --- strings -----------------------------------------------------------------------------
inline uint32_t slen(uint32_t s) { return zu::values::string_length(s); }

// The collation of the comparisons: the nation library's CompString where it is present,
// the built-in byte collation of the arithmetic layer otherwise.
inline int collate(uint32_t a, uint32_t b) {
  return zu::arith::comp_poly(USUAL{a, ZU_T_STRING}, USUAL{b, ZU_T_STRING});
}

uint32_t concat(uint32_t a, uint32_t b) {
  if (!a) return b;
  if (!b) return a;
  const uint32_t la = slen(a), lb = slen(b);
  if (la + lb == 0) return a;
  uint32_t w[2] = {a, b};
  zu::gc::root_guard keep(w, 2);
  const uint32_t s = zu::gc::alloc_string(la + lb);
  char *p = reinterpret_cast<char *>(s);
  memcpy(p, reinterpret_cast<const void *>(w[0]), la);
  memcpy(p + la, reinterpret_cast<const void *>(w[1]), lb);
  return s;
}

uint32_t concat_blanks_moved(uint32_t a, uint32_t b) {
  if (!a) return b;
  if (!b) return a;
  const uint32_t la = slen(a), lb = slen(b);
  if (la + lb == 0) return a;
  uint32_t kept = la;
  const char *pa = reinterpret_cast<const char *>(a);
  while (kept && pa[kept - 1] == ' ') --kept;
  uint32_t w[2] = {a, b};
  zu::gc::root_guard keep(w, 2);
  const uint32_t s = zu::gc::alloc_string(la + lb);
  char *p = reinterpret_cast<char *>(s);
  memcpy(p, reinterpret_cast<const void *>(w[0]), kept);
  memcpy(p + kept, reinterpret_cast<const void *>(w[1]), lb);
  memset(p + kept + lb, ' ', la - kept);
  return s;
}

bool exactly_equal(uint32_t a, uint32_t b) {
  if (a == b) return true;
  if (!a || !b) return false;
  const uint32_t la = slen(a);
  return la == slen(b) &&
         memcmp(reinterpret_cast<const void *>(a), reinterpret_cast<const void *>(b), la) == 0;
}

// --- numeric building blocks -------------------------------------------------------------
// The caller's frame into the current-frame cell (frame is the entry's own frame).
inline void record(void *frame) { zu::arith::enter_frame(frame); }

inline ZU_RESULT exact_float(double v, void *frame) {
  record(frame);
  return ZuResult(new_float(v, 0), ZU_T_FLOAT);
}

// A mixed LONGINT/FLOAT outcome: an error flag is an overflow of the operator.
inline ZU_RESULT mixed(fpu_out r, uint16_t decimals, void *frame) {
  if (r.status & zu::arith::kSwErrors) {
    zu::arith::reset_unit();
    return outcome(kOutOverflow);
  }
  record(frame);
  return ZuResult(new_float(r.value, decimals), ZU_T_FLOAT);
}

inline ZU_RESULT date_unsigned_add(uint32_t a, uint32_t b) {
  uint32_t s;
  if (__builtin_add_overflow(a, b, &s)) return outcome(kOutOverflow);
  return ZuResult(s, ZU_T_DATE);
}
inline ZU_RESULT date_signed_add(uint32_t a, uint32_t b) {
  int32_t s;
  if (__builtin_add_overflow(sl(a), sl(b), &s)) return outcome(kOutOverflow);
  return ZuResult(static_cast<uint32_t>(s), ZU_T_DATE);
}
inline ZU_RESULT date_unsigned_sub(uint32_t a, uint32_t b) {
  uint32_t d;
  if (__builtin_sub_overflow(a, b, &d)) return outcome(kOutOverflow);
  return ZuResult(d, ZU_T_DATE);
}
// A FLOAT operand of DATE arithmetic: truncated toward zero to a LONGINT.
inline uint32_t truncated(uint32_t flt, void *frame) {
  record(frame);
  return static_cast<uint32_t>(zu::arith::t2l(flt, frame));
}

// A FLOAT remainder (both operands as doubles): a divisor whose upper 16 bits are 0 is a
// zero divisor, as for FLOAT % FLOAT.
uint32_t float_mod(double x, double y, void *frame) {
  record(frame);
  if ((zu::arith::bits_of(y) >> 48) == 0)
    return float_result(fpu_out{y, zu::arith::kSwZeroDiv}, zu::arith::set_decimals(),
                        zu::arith::kSymFloatMod, frame);
  return float_result(zu::arith::fpu_mod(x, y), zu::arith::set_decimals(),
                      zu::arith::kSymFloatMod, frame);
}

#define ZU_HANDLER(name) \
  ZU_RESULT ZU_REGPARM(3) name(uint32_t a, uint32_t b, [[maybe_unused]] void *frame)

// --- addition ------------------------------------------------------------------------------
ZU_HANDLER(add_ll) {
  int32_t s;
  if (!__builtin_add_overflow(sl(a), sl(b), &s)) return ZuResult(static_cast<uint32_t>(s), ZU_T_LONGINT);
  return exact_float(static_cast<double>(sl(a)) + static_cast<double>(sl(b)), frame);
}
ZU_HANDLER(add_ld) { return date_unsigned_add(a, b); }
ZU_HANDLER(add_dl) { return date_signed_add(a, b); }
ZU_HANDLER(add_dd) { return date_signed_add(a, b); }
ZU_HANDLER(add_lf) { return mixed(zu::arith::fpu_add(sl(a), float_value(b)), float_decimals(b), frame); }
ZU_HANDLER(add_fl) { return mixed(zu::arith::fpu_add(float_value(a), sl(b)), float_decimals(a), frame); }
ZU_HANDLER(add_ff) { record(frame); return ZuResult(zu::arith::tad(a, b, frame), ZU_T_FLOAT); }
ZU_HANDLER(add_df) { return date_unsigned_add(a, truncated(b, frame)); }
ZU_HANDLER(add_fd) { return date_unsigned_add(truncated(a, frame), b); }
ZU_HANDLER(add_ss) { record(frame); return ZuResult(concat(a, b), ZU_T_STRING); }

// Cells that raise an argument error with substitution.
ZU_HANDLER(arg1_num) { return outcome(kOutArgNum1); }
ZU_HANDLER(arg2_num) { return outcome(kOutArgNum2); }
ZU_HANDLER(arg1_str) { return outcome(kOutArgStr1); }
ZU_HANDLER(arg2_str) { return outcome(kOutArgStr2); }

// --- subtraction ---------------------------------------------------------------------------
ZU_HANDLER(sub_ll) {
  int32_t d;
  if (!__builtin_sub_overflow(sl(a), sl(b), &d)) return ZuResult(static_cast<uint32_t>(d), ZU_T_LONGINT);
  return exact_float(static_cast<double>(sl(a)) - static_cast<double>(sl(b)), frame);
}
ZU_HANDLER(sub_lf) { return mixed(zu::arith::fpu_sub(sl(a), float_value(b)), float_decimals(b), frame); }
ZU_HANDLER(sub_fl) { return mixed(zu::arith::fpu_sub(float_value(a), sl(b)), float_decimals(a), frame); }
ZU_HANDLER(sub_ff) { record(frame); return ZuResult(zu::arith::tsb(a, b, frame), ZU_T_FLOAT); }
ZU_HANDLER(sub_date) { return date_unsigned_sub(a, b); }  // DATE - LONGINT, LONGINT - DATE
ZU_HANDLER(sub_df) { return date_unsigned_sub(a, truncated(b, frame)); }
ZU_HANDLER(sub_fd) { return date_unsigned_sub(truncated(a, frame), b); }
ZU_HANDLER(sub_dd) { return exact_float(static_cast<double>(sl(a)) - static_cast<double>(sl(b)), frame); }
ZU_HANDLER(sub_ss) { record(frame); return ZuResult(concat_blanks_moved(a, b), ZU_T_STRING); }

// --- multiplication, division, remainder ---------------------------------------------------
ZU_HANDLER(mul_ll) {
  const int64_t p = static_cast<int64_t>(sl(a)) * sl(b);
  if (p >= INT32_MIN && p <= INT32_MAX) return ZuResult(static_cast<uint32_t>(p), ZU_T_LONGINT);
  return exact_float(static_cast<double>(p), frame);
}
ZU_HANDLER(mul_lf) { return mixed(zu::arith::fpu_mul(sl(a), float_value(b)), float_decimals(b), frame); }
ZU_HANDLER(mul_fl) { return mixed(zu::arith::fpu_mul(float_value(a), sl(b)), float_decimals(a), frame); }
ZU_HANDLER(mul_ff) { record(frame); return ZuResult(zu::arith::tml(a, b, frame), ZU_T_FLOAT); }

ZU_HANDLER(div_ll) {
  if (b == 0) return outcome(kOutZeroDiv);
  record(frame);  // an inexact quotient is a new FLOAT
  return zu::arith::long_quotient(sl(a), sl(b));
}
ZU_HANDLER(div_lf) {
  record(frame);
  return ZuResult(float_result(zu::arith::fpu_div(sl(a), float_value(b)), float_decimals(b),
                               zu::arith::kSymFloatDiv, frame),
                  ZU_T_FLOAT);
}
ZU_HANDLER(div_fl) {
  record(frame);
  return ZuResult(float_result(zu::arith::fpu_div(float_value(a), sl(b)), float_decimals(a),
                               zu::arith::kSymFloatDiv, frame),
                  ZU_T_FLOAT);
}
ZU_HANDLER(div_ff) { record(frame); return ZuResult(zu::arith::tdv(a, b, frame), ZU_T_FLOAT); }

ZU_HANDLER(mod_ll) {
  if (b == 0) return outcome(kOutZeroDiv);
  return ZuResult(static_cast<uint32_t>(zu::arith::long_remainder(sl(a), sl(b))), ZU_T_LONGINT);
}
ZU_HANDLER(mod_lf) { return ZuResult(float_mod(sl(a), float_value(b), frame), ZU_T_FLOAT); }
ZU_HANDLER(mod_fl) { return ZuResult(float_mod(float_value(a), sl(b), frame), ZU_T_FLOAT); }
ZU_HANDLER(mod_ff) { record(frame); return ZuResult(zu::arith::tmo(a, b, frame), ZU_T_FLOAT); }

// The power operator delegates to the numeric library for every LONGINT/FLOAT pair.
template <uint32_t TA, uint32_t TB>
ZU_HANDLER(pow_nn) {
  record(frame);
  return POW(USUAL{a, TA}, USUAL{b, TB});
}

// --- ordering ------------------------------------------------------------------------------
enum class rel { gt, lt, ge, le };
template <rel R>
constexpr bool holds(int c) {
  return R == rel::gt ? c > 0 : R == rel::lt ? c < 0 : R == rel::ge ? c >= 0 : c <= 0;
}
inline int order(int32_t x, int32_t y) { return x < y ? -1 : (x > y ? 1 : 0); }

template <rel R> ZU_HANDLER(ord_ii) { return logic(holds<R>(order(sl(a), sl(b)))); }
template <rel R> ZU_HANDLER(ord_if) { return logic(holds<R>(float_compare(sl(a), float_value(b)))); }
template <rel R> ZU_HANDLER(ord_fi) { return logic(holds<R>(float_compare(float_value(a), sl(b)))); }
template <rel R> ZU_HANDLER(ord_ff) { return logic(holds<R>(float_compare(float_value(a), float_value(b)))); }
template <rel R> ZU_HANDLER(ord_ss) { return logic(holds<R>(collate(a, b))); }

// --- equality ------------------------------------------------------------------------------
// Eq: the answer of =, == and exact ==; !Eq: the answer of <>.
ZU_HANDLER(yes) { return logic(true); }
ZU_HANDLER(no) { return logic(false); }
template <bool Eq> ZU_HANDLER(words) { return logic((a == b) == Eq); }
template <bool Eq> ZU_HANDLER(eq_if) { return logic((float_compare(sl(a), float_value(b)) == 0) == Eq); }
template <bool Eq> ZU_HANDLER(eq_fi) { return logic((float_compare(float_value(a), sl(b)) == 0) == Eq); }
template <bool Eq> ZU_HANDLER(eq_ff) { return logic((float_compare(float_value(a), float_value(b)) == 0) == Eq); }
template <bool Eq> ZU_HANDLER(eq_ss) { return logic((collate(a, b) == 0) == Eq); }
ZU_HANDLER(eeq_ss) { return logic(exactly_equal(a, b)); }
ZU_HANDLER(dequ_ss) { return logic(exactly_equal(a, b) || (slen(a) == 0 && slen(b) == 0)); }
// NIL against a value that is "nothing" only when its word is 0.
ZU_HANDLER(nil_ne_right) { return logic(b != 0); }
ZU_HANDLER(nil_ne_left) { return logic(a != 0); }
template <bool Eq> ZU_HANDLER(nil_obj_right) { return logic((b == 0) == Eq); }
template <bool Eq> ZU_HANDLER(nil_obj_left) { return logic((a == 0) == Eq); }

// --- the matrices ----------------------------------------------------------------------------
enum : uint32_t { N = 0, L = 1, D = 2, F = 3, X = 4, A = 5, O = 6, S = 7, G = 8, C = 9 };

struct builder {
  op_desc d;
  constexpr void set(uint32_t r, uint32_t c, handler h) { d.cell[r * (d.last + 1) + c] = h; }
  // Both orders of a pair.
  constexpr void both(uint32_t r, uint32_t c, handler h) {
    set(r, c, h);
    set(c, r, h);
  }
};

constexpr op_desc base(uint32_t sym, uint32_t expected, const char *text, const char *name,
                       uint32_t last, absent none) {
  op_desc d{sym, expected, text, name, last, none, {}};
  return d;
}

constexpr op_desc make_add() {
  builder b{base(kSymAdd, 0, "+ ", "ADD", 10, absent::nil)};
  b.set(L, L, add_ll), b.set(L, D, add_ld), b.set(L, F, add_lf), b.set(L, O, arg2_num);
  b.set(D, L, add_dl), b.set(D, D, add_dd), b.set(D, F, add_df), b.set(D, O, arg2_num);
  b.set(F, L, add_fl), b.set(F, D, add_fd), b.set(F, F, add_ff), b.set(F, O, arg2_num);
  b.set(O, L, arg1_num), b.set(O, D, arg1_num), b.set(O, F, arg1_num), b.set(O, S, arg1_str);
  b.set(S, O, arg2_str), b.set(S, S, add_ss);
  return b.d;
}

constexpr op_desc make_sub() {
  builder b{base(kSymSub, 0, "- ", "SUB", 10, absent::nil)};
  b.set(L, L, sub_ll), b.set(L, D, sub_date), b.set(L, F, sub_lf);
  b.set(D, L, sub_date), b.set(D, D, sub_dd), b.set(D, F, sub_df);
  b.set(F, L, sub_fl), b.set(F, D, sub_fd), b.set(F, F, sub_ff);
  b.set(S, S, sub_ss);
  return b.d;
}

constexpr op_desc make_numeric(uint32_t sym, const char *text, const char *name, handler ll,
                               handler lf, handler fl, handler ff) {
  builder b{base(sym, ZU_T_LONGINT, text, name, 4, absent::nil)};
  b.set(L, L, ll), b.set(L, F, lf), b.set(F, L, fl), b.set(F, F, ff);
  return b.d;
}

template <rel R>
constexpr op_desc make_order(uint32_t sym, const char *text, const char *name) {
  builder b{base(sym, ZU_T_LOGIC, text, name, 8, absent::nil)};
  for (uint32_t x : {L, D})
    for (uint32_t y : {L, D}) b.set(x, y, ord_ii<R>);
  for (uint32_t x : {L, D}) b.set(x, F, ord_if<R>), b.set(F, x, ord_fi<R>);
  b.set(F, F, ord_ff<R>);
  b.set(S, S, ord_ss<R>);
  return b.d;
}

// = (and ==, exact ==) with Eq; <> without. Exact: strings byte for byte.
template <bool Eq, bool Exact>
constexpr op_desc make_equality(uint32_t sym, const char *text, const char *name, absent none) {
  builder b{base(sym, ZU_T_LOGIC, text, name, 9, none)};
  b.set(N, N, Eq ? yes : no);
  for (uint32_t t : {L, D, X, G}) b.both(N, t, Eq ? no : yes);
  for (uint32_t t : {F, A, S, C}) {
    b.set(N, t, Eq ? no : nil_ne_right);
    b.set(t, N, Eq ? no : nil_ne_left);
  }
  b.set(N, O, nil_obj_right<Eq>), b.set(O, N, nil_obj_left<Eq>);
  for (uint32_t t : {L, D, X, A, O, G, C}) b.set(t, t, words<Eq>);
  b.both(L, D, words<Eq>);
  if (Eq) {
    // A code block against a number is compared by its word; <> has no such cells.
    b.both(C, L, words<true>);
    b.set(C, F, eq_if<true>), b.set(F, C, eq_fi<true>);
  }
  for (uint32_t t : {L, D}) b.set(t, F, eq_if<Eq>), b.set(F, t, eq_fi<Eq>);
  b.set(F, F, eq_ff<Eq>);
  b.set(S, S, Exact ? eeq_ss : eq_ss<Eq>);
  return b.d;
}

constexpr op_desc make_pow() {
  builder b{base(kSymPow, ZU_T_LONGINT, "^ ", "POW", 4, absent::nil)};
  b.set(L, L, pow_nn<ZU_T_LONGINT, ZU_T_LONGINT>), b.set(L, F, pow_nn<ZU_T_LONGINT, ZU_T_FLOAT>);
  b.set(F, L, pow_nn<ZU_T_FLOAT, ZU_T_LONGINT>), b.set(F, F, pow_nn<ZU_T_FLOAT, ZU_T_FLOAT>);
  return b.d;
}

constexpr op_desc kAdd = make_add();
constexpr op_desc kSub = make_sub();
constexpr op_desc kMul = make_numeric(kSymMul, "+ ", "MUL", mul_ll, mul_lf, mul_fl, mul_ff);
constexpr op_desc kDiv = make_numeric(kSymDiv, "/ ", "DIV", div_ll, div_lf, div_fl, div_ff);
constexpr op_desc kMod = make_numeric(kSymMod, "% ", "MOD", mod_ll, mod_lf, mod_fl, mod_ff);
constexpr op_desc kPow = make_pow();
constexpr op_desc kGtr = make_order<rel::gt>(kSymGtr, "> ", "GTR");
constexpr op_desc kLess = make_order<rel::lt>(kSymLess, "< ", "LESS");
constexpr op_desc kGtrEqu = make_order<rel::ge>(kSymGtrEqu, ">=", "GTREQU");
constexpr op_desc kLessEqu = make_order<rel::le>(kSymLessEqu, "<=", "LESSEQU");
constexpr op_desc kEqu = make_equality<true, false>(kSymEqu, "= ", "EQU", absent::no);
// == is the language's exact equality: a string against a string byte for byte whatever
// SET EXACT says, every other cell (errors included) as =. Unlike _CPSE it takes the null
// string and an allocated empty string as equal: both are "" to a program.
constexpr op_desc make_dequ() {
  builder b{make_equality<true, false>(kSymDequ, "==", "DEQU", absent::no)};
  b.set(S, S, dequ_ss);
  return b.d;
}
constexpr op_desc kDequ = make_dequ();
constexpr op_desc kExact = make_equality<true, true>(kSymDequ, "==", "DEQU", absent::quiet_false);
constexpr op_desc kUnequ = make_equality<false, false>(kSymUnequ, "<>", "UNEQU", absent::quiet_true);

// --- errors ----------------------------------------------------------------------------------
// The call operand of the caller's call instruction, as the raisers record it.
void note_call_operand(ErrInfo &r, void *frame) {
  if (!frame) return;
  const uint32_t *f = static_cast<const uint32_t *>(frame);
  if (!zu::platform::readable(f + 1, 4)) return;
  const uint8_t *ret = reinterpret_cast<const uint8_t *>(f[1]);
  if (zu::platform::readable(ret - 5, 5) && ret[-5] == 0xE8) memcpy(&r.dwCallOperand, ret - 4, 4);
}

// The operator text area and the argument list of the operator errors: static, like the
// raisers' own, so that the current error record stays readable after the handler returns.
char operator_text[32];
struct operator_args {
  uint16_t count1, count2;
  USUAL values[2];
} error_args;

// The operator type error with both operands, as the two-operand operator raiser fills it,
// raised so that the handler's answer comes back (a substitute is the operator's result).
USUAL raise_operator(const op_desc &op, const USUAL operands[2], void *frame) {
  operator_args &args = error_args;
  args = operator_args{2, 2, {operands[0], operands[1]}};
  zu::gc::root_guard keep(args.values, 2);
  char right_text[256];
  zu::values::text_form(args.values[1], right_text, sizeof right_text);
  const uint32_t type_name = TypeString(args.values[1].type);  // may allocate (references)
  // The area is small: the text is cut at its end.
  uint32_t n = 0;
  for (const char *part : {op.text, ", Arg:", static_cast<const char *>(right_text), ", Type:",
                           zu::values::string_text(type_name)})
    for (const char *c = part; *c && n + 1 < sizeof operator_text; ++c) operator_text[n++] = *c;
  operator_text[n] = '\0';
  ErrInfo &r = zu::errors::start_error(ZU_EG_WRONGOPS, op.sym, operator_text);
  r.fCanSubstitute = 1;
  r.dwTypeRequired = args.values[0].type;
  r.dwArgType = args.values[1].type;
  r.pArgs = &args;
  r.dwArgNum = 2;
  r.dwSubstType = op.expected;
  note_call_operand(r, frame);
  return ZuUsualOf(MyArgPszErrorExec(right_text));
}

// The text of an overflowing operation: "left op right".
void operation_text(const op_desc &op, const USUAL v[2], char *out, uint32_t size) {
  char l[128], r[128];
  zu::values::text_form(v[0], l, sizeof l);
  zu::values::text_form(v[1], r, sizeof r);
  char sign[3] = {op.text[0], op.text[1] == ' ' ? '\0' : op.text[1], '\0'};
  snprintf(out, size, "%s %s %s", l, sign, r);
}

bool numeric(uint32_t t) { return t == ZU_T_LONGINT || t == ZU_T_FLOAT; }

// One lookup in an operator's matrix; kOutNone when the cell is empty.
__attribute__((always_inline)) inline ZU_RESULT dispatch(const op_desc &op, USUAL l, USUAL r,
                                                         void *frame) {
  const uint32_t tl = l.type < op.last ? l.type : op.last;
  const uint32_t tr = r.type < op.last ? r.type : op.last;
  const handler h = op.cell[tl * (op.last + 1) + tr];
  if (!h) return outcome(kOutNone);
  return h(l.value, r.value, frame);
}

// Everything that does not finish in a handler (see the head of the file, step 4).
// An operator on an OBJECT sends the operator's message through the calling support's send
// hook, which the class system fills when it starts.
ZU_RESULT send_to_object(USUAL receiver, uint32_t selector, const USUAL *args, uint32_t n) {
  const zu::exec::send_hook send = zu::exec::current_send_hook();
  return send ? send(receiver, selector, args, n) : ZuResult(0, ZU_T_NIL);
}

__attribute__((noinline)) ZU_RESULT settle(const op_desc &op, USUAL l, USUAL r, ZU_RESULT out,
                                           void *frame) {
  record(frame);
  USUAL v[2] = {l, r};
  zu::gc::root_guard keep(v, 2);
  for (;;) {
    switch (type_of(out)) {
      case kOutNone: {
        if (op.none == absent::quiet_false) return logic(false);
        if (op.none == absent::quiet_true) return logic(true);
        const ZU_RESULT fallback = op.none == absent::no ? logic(false) : nil();
        if (v[0].type == ZU_T_OBJECT) {
          send_to_object(v[0], op.sym, &v[1], 1);
          return fallback;
        }
        const USUAL answer = raise_operator(op, v, frame);
        return answer.type == ZU_T_NIL ? fallback : ZuResult(answer.value, answer.type);
      }
      case kOutOverflow: {
        char text[300];
        operation_text(op, v, text, sizeof text);
        return zu::arith::raise_numeric(op.sym, ZU_EG_NUMOVERFLOW, text, ZU_T_FLOAT, ZU_T_FLOAT,
                                        frame);
      }
      case kOutZeroDiv: {
        char text[16];
        snprintf(text, sizeof text, "%d", sl(v[0].value));
        return zu::arith::raise_numeric(op.sym, ZU_EG_ZERODIV, text, 0, ZU_T_LONGINT, frame);
      }
      case kOutArgNum1:
      case kOutArgNum2:
      case kOutArgStr1:
      case kOutArgStr2: {
        const uint32_t o = type_of(out);
        const uint32_t i = (o == kOutArgNum1 || o == kOutArgStr1) ? 0 : 1;
        const bool wants_string = o == kOutArgStr1 || o == kOutArgStr2;
        // No substitute type: the answer comes back as the handler gave it and is taken
        // only when it fits the cell (a conversion could raise a second error).
        const USUAL answer = ZuUsualOf(MyTypeError(
            op.sym, v[i], i + 1, wants_string ? ZU_T_STRING : ZU_T_LONGINT, 0, 0, frame));
        if (wants_string ? answer.type != ZU_T_STRING : !numeric(answer.type)) return nil();
        v[i] = answer;
        break;  // carried out again with the substitute (invariant 4)
      }
      default: return out;
    }
    out = dispatch(op, v[0], v[1], frame);
  }
}

__attribute__((always_inline)) inline ZU_RESULT binary(const op_desc &op, USUAL l, USUAL r,
                                                       void *frame) {
  const ZU_RESULT out = dispatch(op, l, r, frame);
  if (__builtin_expect(type_of(out) < kOutFirst, 1)) return out;
  return settle(op, l, r, out, frame);
}

__attribute__((noinline)) ZU_RESULT binary_deref(const op_desc &op, USUAL l, USUAL r,
                                                 void *frame) {
  record(frame);
  USUAL v[2] = {l, r};
  {
    zu::gc::root_guard keep(v, 2);
    v[0] = zu::arith::deref(v[0]);
    const USUAL right = zu::arith::deref(v[1]);  // may allocate and move v[0]
    v[1] = right;
  }
  return binary(op, v[0], v[1], frame);
}

__attribute__((always_inline)) inline ZU_RESULT binary_ref(const op_desc &op, USUAL l, USUAL r,
                                                           void *frame) {
  if (__builtin_expect(((l.type | r.type) & ZU_T_REF) == 0, 1)) return binary(op, l, r, frame);
  return binary_deref(op, l, r, frame);
}

// --- unary operators ---------------------------------------------------------------------------
enum class unop { inc, dec, neg, bnot };

struct unary_desc {
  uint32_t sym;
  uint32_t expected;
  const char *text;
};
constexpr unary_desc kUnary[] = {
    {kSymAdd, 0, "+ "}, {kSymSub, 0, "- "}, {kSymNeg, ZU_T_LONGINT, "+ "}, {kSymNot, ZU_T_LOGIC, "/ "}};

// The operator error of one operand; the operand comes back as it was.
ZU_RESULT unary_error(unop u, USUAL v, void *frame) {
  const unary_desc &d = kUnary[static_cast<int>(u)];
  zu::gc::root_guard keep(&v);
  MyEulerError1(d.sym, v, d.expected, d.text, frame);
  return ZuResult(v.value, v.type);
}

// An OBJECT receives the operator's message; the object itself is the result.
ZU_RESULT unary_send(unop u, USUAL v) {
  zu::gc::root_guard keep(&v);
  const USUAL one{1, ZU_T_LONGINT};
  const uint32_t sym = kUnary[static_cast<int>(u)].sym;
  send_to_object(v, sym, u == unop::neg ? nullptr : &one, u == unop::neg ? 0 : 1);
  return ZuResult(v.value, v.type);
}

ZU_RESULT unary(unop u, USUAL v, void *frame) {
  const int32_t n = sl(v.value);
  if (v.type != ZU_T_LONGINT && v.type != ZU_T_LOGIC) record(frame);
  switch (v.type) {
    case ZU_T_LONGINT:
      switch (u) {
        case unop::inc:
          if (n == INT32_MAX) return exact_float(2147483648.0, frame);
          return ZuResult(static_cast<uint32_t>(n + 1), ZU_T_LONGINT);
        case unop::dec:
          if (n == INT32_MIN) return exact_float(-2147483649.0, frame);
          return ZuResult(static_cast<uint32_t>(n - 1), ZU_T_LONGINT);
        case unop::neg:
          if (n == INT32_MIN) return exact_float(2147483648.0, frame);
          return ZuResult(static_cast<uint32_t>(-n), ZU_T_LONGINT);
        case unop::bnot: return ZuResult(v.value ^ 1u, v.type);
      }
      break;
    case ZU_T_DATE: {
      // As DATE + 1 (signed check) and DATE - 1 (unsigned, a borrow overflows).
      ZU_RESULT r = u == unop::inc   ? date_signed_add(v.value, 1)
                    : u == unop::dec ? date_unsigned_sub(v.value, 1)
                                     : outcome(kOutOverflow);
      if (type_of(r) < kOutFirst) return r;
      return unary_error(u, v, frame);
    }
    case ZU_T_FLOAT:
      switch (u) {
        case unop::inc: return ZuResult(zu::arith::tinc(v.value), ZU_T_FLOAT);
        case unop::dec: return ZuResult(zu::arith::tdec(v.value), ZU_T_FLOAT);
        case unop::neg: return ZuResult(zu::arith::tng(v.value), ZU_T_FLOAT);
        case unop::bnot: return unary_error(u, v, frame);
      }
      break;
    case ZU_T_OBJECT: return unary_send(u, v);
    case ZU_T_LOGIC:
      if (u == unop::bnot) return ZuResult(v.value ^ 1u, v.type);
      break;
    default: break;
  }
  return unary_error(u, v, frame);
}

ZU_RESULT unary_ref(unop u, USUAL v, void *frame) {
  if (v.type & ZU_T_REF) {
    record(frame);
    v = zu::arith::deref(v);
  }
  return unary(u, v, frame);
}

}  // namespace
}  // namespace zu::ops

using namespace zu::ops;

// The entry's own frame: its return address is the compiled caller's call site, and its
// first word the caller's frame, which goes into the current-frame cell (invariant 5).
#define ZU_OP_FRAME (__builtin_frame_address(0))

#define ZU_BINARY_OPERATOR(name, desc)                                        \
  ZU_API ZU_RESULT ZU_STDCALL name(USUAL left, USUAL right) {                 \
    return binary(desc, left, right, ZU_OP_FRAME);                            \
  }                                                                           \
  ZU_API ZU_RESULT ZU_STDCALL name##_REF(USUAL left, USUAL right) {           \
    return binary_ref(desc, left, right, ZU_OP_FRAME);                        \
  }
ZU_BINARY_OPERATOR(_PAD, kAdd)
ZU_BINARY_OPERATOR(_PSB, kSub)
ZU_BINARY_OPERATOR(_PML, kMul)
ZU_BINARY_OPERATOR(_PDV, kDiv)
ZU_BINARY_OPERATOR(_PMO, kMod)
ZU_BINARY_OPERATOR(_PPO, kPow)
ZU_BINARY_OPERATOR(_PGT, kGtr)
ZU_BINARY_OPERATOR(_PLS, kLess)
ZU_BINARY_OPERATOR(_PGE, kGtrEqu)
ZU_BINARY_OPERATOR(_PLE, kLessEqu)
ZU_BINARY_OPERATOR(_PEQ, kEqu)
ZU_BINARY_OPERATOR(_PUE, kUnequ)
ZU_BINARY_OPERATOR(_PDE, kDequ)
ZU_BINARY_OPERATOR(_PEEQ, kExact)

#define ZU_UNARY_OPERATOR(name, op)                                                        \
  ZU_API ZU_RESULT ZU_STDCALL name(USUAL value) { return unary(op, value, ZU_OP_FRAME); } \
  ZU_API ZU_RESULT ZU_STDCALL name##_REF(USUAL value) { return unary_ref(op, value, ZU_OP_FRAME); }
ZU_UNARY_OPERATOR(_PINC, unop::inc)
ZU_UNARY_OPERATOR(_PDEC, unop::dec)
ZU_UNARY_OPERATOR(_PNEG, unop::neg)
ZU_UNARY_OPERATOR(_PNOT, unop::bnot)

ZU_API uint32_t ZU_REGPARM(2) _CCS(uint32_t left, uint32_t right) { return concat(left, right); }
ZU_API uint32_t ZU_REGPARM(2) _SAS(uint32_t left, uint32_t right) {
  return concat_blanks_moved(left, right);
}
ZU_API uint32_t ZU_REGPARM(2) _CPSE(uint32_t left, uint32_t right) {
  return exactly_equal(left, right) ? 0u : 1u;
}
