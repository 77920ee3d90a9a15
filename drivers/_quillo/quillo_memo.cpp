// quillo_memo.cpp: _QUILLO.RDD, the middle driver of the QUILLO chain. It follows the table
// driver, which reads and writes tables whose memos are in the block form with a header
// block size (.FPT); this driver makes new tables with memo fields in that form (version
// byte 0xF5, an .FPT of 64-byte blocks), names itself and reports that memo extension, and
// leaves everything else to the table driver. It keeps no state of its own and so does not
// raise the area size.
#include "dbf_format.h"

#include <zuleno/zuleno.h>
#include <zuleno/rdd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#define DRV_API extern "C" __attribute__((visibility("default")))

namespace {
ZU_RDDFUNC g_super[ZU_RDD_TABLE_WORDS];

int32_t ZU_STDCALL op_SysName(ZU_AREA *, char *buffer) {
  std::strcpy(buffer, "_QUILLO");
  return 0;
}
char g_error_file[ZU_RDD_NAME + 16];

int32_t post(ZU_AREA *a, uint32_t gen, const char *desc, const std::string &file) {
  ErrInfo *e = _ZUDBErrInfoPtr();
  std::memset(e, 0, sizeof *e);
  e->pszSubSystem = "_QUILLO";
  e->dwGenCode = gen;
  e->dwSubCode = ZU_DBSUB_FILE_CREATE;
  e->dwSeverity = 2;
  e->fCanDefault = 1;
  e->pszDescription = desc;
  std::snprintf(g_error_file, sizeof g_error_file, "%s", file.c_str());
  e->pszFileName = g_error_file;
  ZU_RDD_SELF(a, Error)(a, e, 0);
  return -1;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  const uint32_t h = FCreate2(path.c_str(), 0);
  if (h == ZU_FILE_BAD || h == 0) return false;
  const bool ok = FWrite3(h, bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size() && FCommit(h);
  FClose(h);
  return ok;
}

// Writes the new table's files from the fields CreateFields defined, then opens it through
// the table driver (which defines the fields again from the file).
int32_t ZU_STDCALL op_Create(ZU_AREA *a, ZU_OPENINFO *r) {
  zudbf::header h;
  for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
    const ZU_FIELD &af = a->fields[i];
    zudbf::field_desc f{};
    const char *name = SysGetAtomName(af.name);
    std::snprintf(f.name, sizeof f.name, "%.10s", name ? name : "");
    for (char *c = f.name; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    f.type = static_cast<char>(af.type >= 'a' && af.type <= 'z' ? af.type - 32 : af.type);
    f.length = af.length;
    f.decimals = af.decimals;
    h.fields.push_back(f);
  }
  const char *why = nullptr;
  std::string path = std::string(r->name) + (r->ext[0] ? r->ext : ".DBF");
  if (!zudbf::layout_fields(h, &why)) return post(a, ZU_EG_CREATE, why, path);
  if (h.memo == zudbf::memo_kind::none)  // no memo field: the table driver's own table
    return reinterpret_cast<ZU_RDDOP_Create>(g_super[ZU_RDDS_Create])(a, r);
  h.version = 0xF5;
  h.memo = zudbf::memo_kind::fpt;
  const uint32_t today = Today();
  h.year = static_cast<uint8_t>(Year(today) - 1900);
  h.month = static_cast<uint8_t>(Month(today));
  h.day = static_cast<uint8_t>(Day(today));
  h.codepage = fANSI_RT ? 0x03 : 0x02;
  std::vector<uint8_t> bytes = zudbf::build_header(h);
  bytes.push_back(0x1A);
  if (!write_file(path, bytes)) return post(a, ZU_EG_CREATE, "Cannot create the table", path);
  const std::string memo = std::string(r->name) + ".FPT";
  if (!write_file(memo, zudbf::memo_file::new_file(zudbf::memo_kind::fpt, 64)))
    return post(a, ZU_EG_CREATE, "Cannot create the memo file", memo);
  return ZU_RDD_SELF(a, Open)(a, r);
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
    error->dwSubCode = ZU_DBSUB_DRIVER_NOINIT;
    error->dwSeverity = 2;
    error->pszSubSystem = "_QUILLO";
    error->pszDescription = "Driver interface version not supported";
    return -1;
  }
  std::memcpy(g_super, table, sizeof g_super);
  table[ZU_RDDS_SysName] = reinterpret_cast<ZU_RDDFUNC>(&op_SysName);
  table[ZU_RDDS_Info] = reinterpret_cast<ZU_RDDFUNC>(&op_Info);
  table[ZU_RDDS_Create] = reinterpret_cast<ZU_RDDFUNC>(&op_Create);
  return 0;
}
