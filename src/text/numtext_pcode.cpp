// The p-code built-ins of numbers as text: VAL, STR, CHR and ASC, put into the machine's
// table of library functions by numtext_startup().
//
// The arguments lie on the machine's rooted stack, first argument first. A wrong argument
// type raises the type error naming the built-in, with substitution allowed; when the
// handler's value is still of the wrong type it becomes the instruction's result.
#include "text/numtext.h"

#include "exec/pcode.h"
#include "symbols/atom_numbers.h"

#include <zuleno/errors.h>
#include <zuleno/numtext.h>

namespace zu::text {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

ZU_RESULT bi_val(USUAL *args, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!zu::pcode::want_arg(args, 0, ZU_T_STRING, kSymVal, &r)) return r;
  return Val(args[0].value);
}

ZU_RESULT bi_str(USUAL *args, uint32_t n, const uint32_t *) {
  switch (n) {
    case 0: return _Str(0);
    case 1: return _Str(1, args[0]);
    case 2: return _Str(2, args[0], args[1]);
    default: return _Str(3, args[0], args[1], args[2]);
  }
}

ZU_RESULT bi_chr(USUAL *args, uint32_t, const uint32_t *) {
  uint32_t code = 0;
  if (args[0].type == ZU_T_LONGINT) {
    code = args[0].value;
  } else {
    ZU_RESULT r;
    if (!zu::pcode::want_arg(args, 0, ZU_T_LONGINT, kSymChr, &r)) return r;
    code = args[0].value;
  }
  return ZuResult(Chr(code & 0xFFFF), ZU_T_STRING);
}

ZU_RESULT bi_asc(USUAL *args, uint32_t, const uint32_t *) {
  if (args[0].type == ZU_T_PSZ) {
    const auto *p = reinterpret_cast<const unsigned char *>(args[0].value);
    return ZuResult(p ? *p : 0, ZU_T_LONGINT);
  }
  ZU_RESULT r;
  if (!zu::pcode::want_arg(args, 0, ZU_T_STRING, kSymAsc, &r)) return r;
  return ZuResult(Asc(args[0].value), ZU_T_LONGINT);
}

}  // namespace

void numtext_startup() {
  using namespace zu::pcode;
  set_external(op_VAL, bi_val);
  set_external(op_STR, bi_str);
  set_external(op_CHR, bi_chr);
  set_external(op_ASC, bi_asc);
}

}  // namespace zu::text
