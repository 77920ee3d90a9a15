// fn_nation.cpp: the host's nation functions: Descend, the character classes, the code-page
// conversions, collation, the library's texts and the switch of the nation library.
//
// The counted library functions (SETDICT, SETWINCOMPFUNC, SETSKELCOMPFUNC) are listed as
// they are; the standard-call ones are declared by their arguments' kinds, which are
// checked.
#include "host.h"

namespace {

using namespace zuhost;

// Each def entry names a function and a lambda whose parameter types say what the script must
// pass; the body hands the value on and wraps the bare answer as a logic, number or string, so the
// wrapper has to match what the library function returns. DESCEND takes a USUAL because it accepts
// more than one type. SETNATDLL passes s.chars(), a character pointer, where the other text
// entries pass the string itself. The codes of ERRSTRING and DOSERRSTRING arrive signed and are
// cast to unsigned, so -1 reaches the library as 4294967295. The last three entries bypass def and
// read their own arguments.
const function nation_functions[] = {
    def<"DESCEND", [](USUAL u) { return Descend(u); }>("Descend(uValue)", "The value turned so that it sorts in descending order"),
    def<"ISUPPER", [](string_arg s) { return logic_result(IsUpper(s)); }>("IsUpper(cText)", "Whether the first character is an upper-case letter"),
    def<"ISLOWER", [](string_arg s) { return logic_result(IsLower(s)); }>("IsLower(cText)", "Whether the first character is a lower-case letter"),
    def<"ISALPHA", [](string_arg s) { return logic_result(IsAlpha(s)); }>("IsAlpha(cText)", "Whether the first character is a letter"),
    def<"ISALPHANUM", [](string_arg s) { return logic_result(IsAlphaNum(s)); }>("IsAlphaNum(cText)", "Whether the first character is a letter or a digit"),
    def<"ANSI2OEM", [](string_arg s) { return str_result(Ansi2Oem(s)); }>("Ansi2Oem(cText)", "The text converted from the ANSI to the OEM code page"),
    def<"OEM2ANSI", [](string_arg s) { return str_result(Oem2Ansi(s)); }>("Oem2Ansi(cText)", "The text converted from the OEM to the ANSI code page"),
    def<"COMPSTRING", [](string_arg a, string_arg b) { return long_result(CompString(a, b)); }>("CompString(cText1, cText2)", "-1, 0 or 1 as the texts compare in the collation"),
    def<"NVERSION", [] { return str_result(NVersion()); }>("NVersion()", "The version of the nation library"),
    def<"GETNATDLL", [] { return str_result(GetNatDLL()); }>("GetNatDLL()", "The name of the nation library in use"),
    def<"ERRSTRING", [](int32_t n) { return str_result(ErrString(static_cast<uint32_t>(n))); }>("ErrString(nCode)", "The description of a general error code"),
    def<"DOSERRSTRING", [](int32_t n) { return str_result(DosErrString(static_cast<uint32_t>(n))); }>("DosErrString(nCode)", "The description of an operating-system error code"),
    def<"SETNATDLL", [](string_arg s) { return logic_result(SetNatDLL(s.chars())); }>("SetNatDLL(cName)", "Loads another nation library; whether it worked"),
    {"SETDICT", _SetDict, "SetDict([lOn])",
     "Whether strings compare in dictionary order; lOn sets it"},
    {"SETWINCOMPFUNC", SetWinCompFunc, "SetWinCompFunc([pFunction])",
     "The collation function of the system; pFunction replaces it"},
    {"SETSKELCOMPFUNC", SetSkelCompFunc, "SetSkelCompFunc([pFunction])",
     "The collation function of the library; pFunction replaces it"},
};
// The table is handed over by name and without a count, so a new function needs just an entry
// above; this line has to stay below the definition and in reach of its unnamed namespace.
ZU_HOST_FUNCTIONS(nation_functions);

}  // namespace
