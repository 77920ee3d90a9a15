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
    {"DESCEND", h_descend, "Descend(uValue)",
     "The value turned so that it sorts in descending order"},
    {"ISUPPER", h_isupper, "IsUpper(cText)",
     "Whether the first character is an upper-case letter"},
    {"ISLOWER", h_islower, "IsLower(cText)",
     "Whether the first character is a lower-case letter"},
    {"ISALPHA", h_isalpha, "IsAlpha(cText)",
     "Whether the first character is a letter"},
    {"ISALPHANUM", h_isalphanum, "IsAlphaNum(cText)",
     "Whether the first character is a letter or a digit"},
    {"ANSI2OEM", h_ansi2oem, "Ansi2Oem(cText)",
     "The text converted from the ANSI to the OEM code page"},
    {"OEM2ANSI", h_oem2ansi, "Oem2Ansi(cText)",
     "The text converted from the OEM to the ANSI code page"},
    {"COMPSTRING", h_compstring, "CompString(cText1, cText2)",
     "-1, 0 or 1 as the texts compare in the collation"},
    {"NVERSION", h_nversion, "NVersion()",
     "The version of the nation library"},
    {"GETNATDLL", h_getnatdll, "GetNatDLL()",
     "The name of the nation library in use"},
    {"ERRSTRING", h_errstring, "ErrString(nCode)",
     "The description of a general error code"},
    {"DOSERRSTRING", h_doserrstring, "DosErrString(nCode)",
     "The description of an operating-system error code"},
    {"SETNATDLL", h_setnatdll, "SetNatDLL(cName)",
     "Loads another nation library; whether it worked"},
    {"SETDICT", _SetDict, "SetDict([lOn])",
     "Whether strings compare in dictionary order; lOn sets it"},
    {"SETWINCOMPFUNC", SetWinCompFunc, "SetWinCompFunc([pFunction])",
     "The collation function of the system; pFunction replaces it"},
    {"SETSKELCOMPFUNC", SetSkelCompFunc, "SetSkelCompFunc([pFunction])",
     "The collation function of the library; pFunction replaces it"},
};
ZU_HOST_FUNCTIONS(nation_functions);

}  // namespace
