// The database instructions of the p-code machine for positions (RECNO, BOF, EOF): each
// answers for the current area as the commands do. FIELDNAME and FIELDPOS belong to field
// access (fields.cpp).
#include "db/db.h"

#include "exec/pcode.h"

#include <zuleno/dbcmd.h>

namespace zu::db {
namespace {

ZU_RESULT bi_recno(USUAL *, uint32_t, const uint32_t *) { return ZUDBRecno(); }
ZU_RESULT bi_bof(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(open[0] ? ZUDBBof() : 1u, ZU_T_LOGIC);
}
ZU_RESULT bi_eof(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(open[0] ? ZUDBEof() : 1u, ZU_T_LOGIC);
}
}  // namespace

void commands_startup() {
  using namespace zu::pcode;
  set_external(op_RECNO, bi_recno);
  set_external(op_BOF, bi_bof);
  set_external(op_EOF, bi_eof);
}

}  // namespace zu::db
