// fn_nation.cpp: the host's nation functions: Descend, the character classes, the code-page
// conversions, collation, the library's texts and the switch of the nation library.
//
// The counted library functions (SETDICT, SETWINCOMPFUNC, SETSKELCOMPFUNC) are listed as
// they are; the standard-call ones go through wrappers that check their argument types.
#include "host.h"

namespace {

using namespace zuhost;


USUAL_FN(h_descend, "DESCEND", Descend(u))

#define CLASS_FN(wrapper, name, fn)                           \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();   \
    return logic_result(fn(s));                                \
  }
CLASS_FN(h_isupper, "ISUPPER", IsUpper)
CLASS_FN(h_islower, "ISLOWER", IsLower)
CLASS_FN(h_isalpha, "ISALPHA", IsAlpha)
CLASS_FN(h_isalphanum, "ISALPHANUM", IsAlphaNum)

STR_FN(h_ansi2oem, "ANSI2OEM", Ansi2Oem)
STR_FN(h_oem2ansi, "OEM2ANSI", Oem2Ansi)
STR2_FN(h_compstring, "COMPSTRING", CompString)

extern "C" ZU_RESULT ZU_CDECL h_nversion(uint32_t, ...) { return str_result(NVersion()); }
extern "C" ZU_RESULT ZU_CDECL h_getnatdll(uint32_t, ...) { return str_result(GetNatDLL()); }

extern "C" ZU_RESULT ZU_CDECL h_errstring(uint32_t count, ...) {
  ZU_ARGS("ERRSTRING");
  int32_t n;
  if (!need_number(A, 0, fn_name, &n)) return nil();
  return str_result(ErrString(static_cast<uint32_t>(n)));
}
extern "C" ZU_RESULT ZU_CDECL h_doserrstring(uint32_t count, ...) {
  ZU_ARGS("DOSERRSTRING");
  int32_t n;
  if (!need_number(A, 0, fn_name, &n)) return nil();
  return str_result(DosErrString(static_cast<uint32_t>(n)));
}

extern "C" ZU_RESULT ZU_CDECL h_setnatdll(uint32_t count, ...) {
  ZU_ARGS("SETNATDLL");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return logic_result(SetNatDLL(reinterpret_cast<const char *>(s)));
}

const function nation_functions[] = {
    {"DESCEND", h_descend},        {"ISUPPER", h_isupper},
    {"ISLOWER", h_islower},        {"ISALPHA", h_isalpha},
    {"ISALPHANUM", h_isalphanum},  {"ANSI2OEM", h_ansi2oem},
    {"OEM2ANSI", h_oem2ansi},      {"COMPSTRING", h_compstring},
    {"NVERSION", h_nversion},      {"GETNATDLL", h_getnatdll},
    {"ERRSTRING", h_errstring},    {"DOSERRSTRING", h_doserrstring},
    {"SETNATDLL", h_setnatdll},    {"SETDICT", _SetDict},
    {"SETWINCOMPFUNC", SetWinCompFunc}, {"SETSKELCOMPFUNC", SetSkelCompFunc},
};
ZU_HOST_FUNCTIONS(nation_functions);

}  // namespace
