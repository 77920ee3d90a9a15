// The p-code built-ins of dates and times: YEAR, MONTH, DAY, DOW, CMONTH, CDOW, DTOC, CTOD,
// DTOS, TODAY, TIME, SECONDS and TONE, put into the machine's table of library functions by
// pcode_startup().
//
// The arguments lie on the machine's rooted stack, first argument first. A wrong argument
// type raises the type error naming the built-in, with substitution allowed; when the
// handler's value is still of the wrong type it becomes the instruction's result. TONE is
// the exception: its counts go through the word conversion, which raises its own errors.
#include "dates/dates.h"

#include "arith/arith.h"
#include "exec/pcode.h"
#include "symbols/atom_numbers.h"

#include <zuleno/errors.h>

namespace zu::dates {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

#define ZU_DATE_BUILTIN(name, sym, arg_type, result_type, call)   \
  ZU_RESULT name(USUAL *args, uint32_t, const uint32_t *) {       \
    ZU_RESULT r;                                                  \
    if (!zu::pcode::want_arg(args, 0, arg_type, sym, &r)) return r;                 \
    return ZuResult(call(args[0].value), result_type);            \
  }

ZU_DATE_BUILTIN(bi_year, kSymYear, ZU_T_DATE, ZU_T_LONGINT, Year)
ZU_DATE_BUILTIN(bi_month, kSymMonth, ZU_T_DATE, ZU_T_LONGINT, Month)
ZU_DATE_BUILTIN(bi_day, kSymDay, ZU_T_DATE, ZU_T_LONGINT, Day)
ZU_DATE_BUILTIN(bi_dow, kSymDow, ZU_T_DATE, ZU_T_LONGINT, DoW)
ZU_DATE_BUILTIN(bi_cmonth, kSymCMonth, ZU_T_DATE, ZU_T_STRING, CMonth)
ZU_DATE_BUILTIN(bi_cdow, kSymCDow, ZU_T_DATE, ZU_T_STRING, CDoW)
ZU_DATE_BUILTIN(bi_dtoc, kSymDToC, ZU_T_DATE, ZU_T_STRING, DToC)
ZU_DATE_BUILTIN(bi_ctod, kSymCToD, ZU_T_STRING, ZU_T_DATE, CToD)
ZU_DATE_BUILTIN(bi_dtos, kSymDToS, ZU_T_DATE, ZU_T_STRING, DToS)
#undef ZU_DATE_BUILTIN

ZU_RESULT bi_today(USUAL *, uint32_t, const uint32_t *) { return ZuResult(Today(), ZU_T_DATE); }
ZU_RESULT bi_time(USUAL *, uint32_t, const uint32_t *) { return ZuResult(Time(), ZU_T_STRING); }
ZU_RESULT bi_seconds(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(Seconds(), ZU_T_FLOAT);
}

// TONE converts both counts as words (the p-code machine's _P2W): the conversion raises
// the type or overflow error itself. The second argument is read from its rooted slot only
// after the first conversion, whose error handler may have moved it.
ZU_RESULT bi_tone(USUAL *args, uint32_t, const uint32_t *) {
  const uint32_t f = zu::arith::p2w(args[0]);
  const uint32_t d = zu::arith::p2w(args[1]);
  Tone(f, d);
  return ZuResult(0, ZU_T_NIL);
}

}  // namespace

void pcode_startup() {
  using namespace zu::pcode;
  set_external(op_YEAR, bi_year);
  set_external(op_MONTH, bi_month);
  set_external(op_DAY, bi_day);
  set_external(op_DOW, bi_dow);
  set_external(op_CMONTH, bi_cmonth);
  set_external(op_CDOW, bi_cdow);
  set_external(op_DTOC, bi_dtoc);
  set_external(op_CTOD, bi_ctod);
  set_external(op_DTOS, bi_dtos);
  set_external(op_TODAY, bi_today);
  set_external(op_TIME, bi_time);
  set_external(op_SECONDS, bi_seconds);
  set_external(op_TONE, bi_tone);
}

}  // namespace zu::dates
