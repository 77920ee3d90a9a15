// The database instructions of the p-code machine (RECNO, BOF, EOF, FIELDNAME, FIELDPOS):
// each answers for the current area as the commands and field functions do.
//
// An argument of the wrong type goes to the type error, whose substitute is used when it
// has the right type (the machine's slots are rooted, so the answer stays current).
#include "db/db.h"

#include "exec/pcode.h"

#include <zuleno/atoms.h>
#include <zuleno/dbcmd.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>

#include <cstring>

namespace zu::db {
namespace {

bool want(USUAL *args, uint32_t type, const char *fn, ZU_RESULT *result) {
  if (args[0].type == type) return true;
  if (type == ZU_T_LONGINT && args[0].type == ZU_T_FLOAT) {
    double d;
    std::memcpy(&d, reinterpret_cast<const void *>(args[0].value), 8);
    args[0] = USUAL{d >= 0 && d < 4294967296.0 ? static_cast<uint32_t>(d) : 0u, ZU_T_LONGINT};
    return true;
  }
  const USUAL answer = ZuUsualOf(MyTypeError(SysAddAtom(fn), args[0], 1, type, type, 0, nullptr));
  args[0] = answer;
  if (answer.type == type) return true;
  *result = ZuResult(answer.value, answer.type);
  return false;
}

ZU_RESULT bi_recno(USUAL *, uint32_t, const uint32_t *) { return ZUDBRecno(); }
ZU_RESULT bi_bof(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(open[0] ? ZUDBBof() : 1u, ZU_T_LOGIC);
}
ZU_RESULT bi_eof(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(open[0] ? ZUDBEof() : 1u, ZU_T_LOGIC);
}
ZU_RESULT bi_fieldname(USUAL *args, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!want(args, ZU_T_LONGINT, "FIELDNAME", &r)) return r;
  return ZuResult(FieldName(args[0].value), ZU_T_STRING);
}
ZU_RESULT bi_fieldpos(USUAL *args, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!want(args, ZU_T_STRING, "FIELDPOS", &r)) return r;
  return ZuResult(FieldPos(args[0].value), ZU_T_LONGINT);
}

}  // namespace

void commands_startup() {
  using namespace zu::pcode;
  set_external(op_RECNO, bi_recno);
  set_external(op_BOF, bi_bof);
  set_external(op_EOF, bi_eof);
  set_external(op_FIELDNAME, bi_fieldname);
  set_external(op_FIELDPOS, bi_fieldpos);
}

}  // namespace zu::db
