// Functions of the test host zuleno_dbtest (never installed): the zuleno host with these
// few entries more, so that lines of the language can open tables of the in-memory test
// driver MEMRDD before the database commands exist.
//   MEMUSE(file [, alias])   opens the MEMRDD table in a new area: TRUE / FALSE
//   MEMSELECT(alias)         selects the area of an alias: its number
//   MEMALIAS()               the alias of the current area, "" when none
//   MEMERROR()               "general/description" of the current error record
#include "host.h"

#include <cstdio>
#include <string>

namespace {

using namespace zuhost;

extern "C" ZU_RESULT ZU_CDECL h_memuse(uint32_t count, ...) {
  ZU_ARGS("MEMUSE");
  uint32_t file, alias = 0;
  if (!need(A, 0, ZU_T_STRING, fn_name, &file)) return nil();
  if (A.n > 1 && !need(A, 1, ZU_T_STRING, fn_name, &alias)) return nil();
  const uint32_t list[2] = {1, SysAddAtom("MEMRDD")};
  std::string name(reinterpret_cast<const char *>(file), SLen(file));
  const std::string al = alias ? std::string(reinterpret_cast<const char *>(alias), SLen(alias)) : "";
  return logic_result(ZUDBUseArea(1, list, name.data(), alias ? al.c_str() : nullptr, 0, 0));
}

extern "C" ZU_RESULT ZU_CDECL h_memselect(uint32_t count, ...) {
  ZU_ARGS("MEMSELECT");
  uint32_t alias;
  if (!need(A, 0, ZU_T_STRING, fn_name, &alias)) return nil();
  return long_result(ZUDBSymSelect(SysAddAtomUpperBuff(reinterpret_cast<const char *>(alias), SLen(alias))));
}

extern "C" ZU_RESULT ZU_CDECL h_memalias(uint32_t, ...) {
  const uint32_t s = Alias0();
  return str_result(s ? s : Psz2String(""));
}

extern "C" ZU_RESULT ZU_CDECL h_memerror(uint32_t, ...) {
  const ErrInfo *e = _ZUDBErrInfoPtr();
  char text[32];
  snprintf(text, sizeof text, "%u/%u", e->dwGenCode, e->dwSubCode);
  return str_result(Psz2String(text));
}

const function memdb_functions[] = {
    {"MEMUSE", h_memuse},
    {"MEMSELECT", h_memselect},
    {"MEMALIAS", h_memalias},
    {"MEMERROR", h_memerror},
};
ZU_HOST_FUNCTIONS(memdb_functions);

}  // namespace
