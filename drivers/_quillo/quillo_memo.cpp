// quillo_memo.cpp: _QUILLO.RDD, the middle driver of the QUILLO chain. It follows the table
// driver, which already reads and writes tables whose memos are in the block form with a
// header block size (.FPT); this driver names itself and reports that memo extension. It
// keeps no state of its own and so does not raise the area size.
#include <zuleno/zuleno.h>
#include <zuleno/rdd.h>

#include <cstring>

#define DRV_API extern "C" __attribute__((visibility("default")))

namespace {
ZU_RDDFUNC g_super[ZU_RDD_TABLE_WORDS];

int32_t ZU_STDCALL op_SysName(ZU_AREA *, char *buffer) {
  std::strcpy(buffer, "_QUILLO");
  return 0;
}
int32_t ZU_STDCALL op_Info(ZU_AREA *a, uint32_t code, USUAL *v) {
  if (code == 37) {  // the memo file extension of new tables
    *v = USUAL{Mem2String(".FPT", 4), ZU_T_STRING};
    return 0;
  }
  return reinterpret_cast<ZU_RDDOP_Info>(g_super[ZU_RDDS_Info])(a, code, v);
}
}  // namespace

DRV_API int32_t ZU_STDCALL RDDINIT(uint32_t version, ZU_RDDFUNC *table, uint32_t *, uint32_t,
                                   ErrInfo *error) {
  if (version != ZU_RDD_VERSION) {
    error->dwGenCode = ZU_EG_WRONGOPS;
    error->dwSubCode = 1039;
    error->dwSeverity = 2;
    error->pszSubSystem = "_QUILLO";
    error->pszDescription = "Driver interface version not supported";
    return -1;
  }
  std::memcpy(g_super, table, sizeof g_super);
  table[ZU_RDDS_SysName] = reinterpret_cast<ZU_RDDFUNC>(&op_SysName);
  table[ZU_RDDS_Info] = reinterpret_cast<ZU_RDDFUNC>(&op_Info);
  return 0;
}
