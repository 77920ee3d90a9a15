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

// MEMUSE's alias is checked when the call has it, even as NIL.
ZU_RESULT mem_use(string_arg file, optional<string_arg> alias) {
  const uint32_t list[2] = {1, SysAddAtom("MEMRDD")};
  std::string name(file.chars(), SLen(file));
  const std::string al = alias.v ? std::string(alias.v.chars(), SLen(alias.v)) : "";
  return logic_result(ZUDBUseArea(1, list, name.data(), alias.v ? al.c_str() : nullptr, 0, 0));
}

ZU_RESULT mem_error() {
  const ErrInfo *e = _ZUDBErrInfoPtr();
  char text[32];
  snprintf(text, sizeof text, "%u/%u", e->dwGenCode, e->dwSubCode);
  return str_result(Psz2String(text));
}

ZU_RESULT mem_alias() {
  const uint32_t s = Alias0();
  return str_result(s ? s : Psz2String(""));
}

const function memdb_functions[] = {
    def<"MEMUSE", mem_use>(nullptr, nullptr),
    def<"MEMSELECT", [](string_arg a) { return long_result(ZUDBSymSelect(SysAddAtomUpperBuff(a.chars(), SLen(a)))); }>(nullptr, nullptr),
    def<"MEMALIAS", mem_alias>(nullptr, nullptr),
    def<"MEMERROR", mem_error>(nullptr, nullptr),
};
ZU_HOST_FUNCTIONS(memdb_functions);

}  // namespace
