// fn_base.cpp: the host's functions of values, numbers, strings and arrays.
//
// Counted library functions are listed as they are; standard-call ones through the counted
// wrappers of host.h.
#include "host.h"

#include <cctype>

namespace {

using namespace zuhost;
// Functions of one USUAL.
USUAL_FN(h_len, "LEN", long_result(Len(u)))
USUAL_FN(h_empty, "EMPTY", ZuResult(Empty(u) ? 1 : 0, ZU_T_LOGIC))
USUAL_FN(h_valtype, "VALTYPE", str_result(ValType(u)))
USUAL_FN(h_abs, "ABS", Abs(u))
USUAL_FN(h_sqrt, "SQRT", ZuResult(SQRT(u), ZU_T_FLOAT))
USUAL_FN(h_exp, "EXP", ZuResult(EXP(u), ZU_T_FLOAT))
USUAL_FN(h_log, "LOG", ZuResult(LOG(u), ZU_T_FLOAT))
USUAL_FN(h_floor, "FLOOR", Floor(u))
USUAL_FN(h_ceil, "CEIL", Ceil(u))
USUAL_FN(h_integer, "INTEGER", Integer(u))
USUAL_FN(h_asstring, "ASSTRING", str_result(AsString(u)))

// Functions of two USUALs.
USUAL2_FN(h_max, "MAX", Max)
USUAL2_FN(h_min, "MIN", Min)

extern "C" ZU_RESULT ZU_CDECL h_round(uint32_t count, ...) {
  // The number of places is optional. With one argument, places stays 0 and the library's Round
  // gets 0. A second argument counts as soon as it is passed and must then be a number, or the
  // answer is NIL.
  ZU_ARGS("ROUND");
  int32_t places = 0;
  if (A.n >= 2 && !need_number(A, 1, fn_name, &places)) return nil();
  // The first argument goes on as a whole USUAL without a type check here. Round answers a
  // complete ZU_RESULT, so the type of the result is its choice and not the wrapper's.
  return Round(arg(A, 0), places);
}

// Functions of one STRING.

// Number texts and characters.
USUAL_FN(h_ntrim, "NTRIM", str_result(NTrim(u)))
extern "C" ZU_RESULT ZU_CDECL h_val(uint32_t count, ...) {
  // s has no value until need has accepted the argument, so the early return must stay ahead of
  // the call.
  ZU_ARGS("VAL");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  // Val answers a complete ZU_RESULT with its own type, so it is returned as it is. Asc below
  // gives a bare number that needs long_result around it.
  return Val(s);
}
extern "C" ZU_RESULT ZU_CDECL h_asc(uint32_t count, ...) {
  ZU_ARGS("ASC");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return long_result(Asc(s));
}
// The code is read as a signed number and handed on as an unsigned word without a range check
// here: 65 arrives as 65, -1 as 0xFFFFFFFF.
extern "C" ZU_RESULT ZU_CDECL h_chr(uint32_t count, ...) {
  ZU_ARGS("CHR");
  int32_t code = 0;
  if (!need_number(A, 0, fn_name, &code)) return nil();
  return str_result(Chr(static_cast<uint32_t>(code)));
}
// The table at the end lists this one wrapper under both TRIM and RTRIM, so a change here changes
// both names.
STR_FN(h_trim, "TRIM", Trim)
STR_FN(h_ltrim, "LTRIM", LTrim)
STR_FN(h_alltrim, "ALLTRIM", AllTrim)
STR_FN(h_proper, "PROPER", Proper)

// Upper and Lower change their STRING in place: the host's UPPER and LOWER work on a copy.
uint32_t upper_copy(uint32_t s) { return Upper(SClone(s)); }
// SClone must run first, because Lower writes into the string it is given. Without the copy,
// lowering one variable would also change every other holder of the same string.
uint32_t lower_copy(uint32_t s) { return Lower(SClone(s)); }
// The copying helpers are passed here in place of Upper and Lower. Naming the library functions
// directly would compile just as well but would change the caller's string.
STR_FN(h_upper, "UPPER", upper_copy)
STR_FN(h_lower, "LOWER", lower_copy)

// A STRING and a count.
STR_N_FN(h_left, "LEFT", Left)
STR_N_FN(h_right, "RIGHT", Right)
STR_N_FN(h_replicate, "REPLICATE", Replicate)

// The runtime's version line and the operating system.
extern "C" ZU_RESULT ZU_CDECL h_version(uint32_t, ...) { return str_result(Version()); }
// The parameters are unnamed and never read, so whatever a script passes to OS or VERSION is
// ignored.
extern "C" ZU_RESULT ZU_CDECL h_os(uint32_t, ...) { return str_result(OS()); }

// A negative count is raised to 0 before the cast. SPACE(-3) therefore asks for Space(0); a plain
// cast would turn -3 into 4294967293 characters.
extern "C" ZU_RESULT ZU_CDECL h_space(uint32_t count, ...) {
  ZU_ARGS("SPACE");
  int32_t n;
  if (!need_number(A, 0, fn_name, &n)) return nil();
  return str_result(Space(n < 0 ? 0 : static_cast<uint32_t>(n)));
}

// Two STRINGs answering a number.
STR2_FN(h_at, "AT", At)
STR2_FN(h_rat, "RAT", RAt)
STR2_FN(h_occurs, "OCCURS", Occurs)

STR2_FN(h_atc, "ATC", AtC)
STR2_FN(h_atline, "ATLINE", ATLine)
STR2_FN(h_ratline, "RATLINE", RATLine)
STR2_FN(h_atcline, "ATCLINE", ATCLine)
STR_FN(h_charodd, "CHARODD", CharOdd)
STR_FN(h_chareven, "CHAREVEN", CharEven)
STR_FN(h_hardcr, "HARDCR", HardCR)
STR_FN(h_soundex, "SOUNDEX", SoundEx)
STR_FN(h_sclone, "SCLONE", SClone)
STR_N_FN(h_substr2, "SUBSTR2", SubStr2)

// Two STRINGs answering a LOGIC.
STR2_LOGIC_FN(h_instring, "INSTRING", InString)
STR2_LOGIC_FN(h_like, "LIKE", _Like)

// Two STRINGs and a position answering a number.
STR2_N_FN(h_at3, "AT3", At3)
STR2_N_FN(h_rat3, "RAT3", RAt3)
STR2_N_FN(h_occurs3, "OCCURS3", Occurs3)

extern "C" ZU_RESULT ZU_CDECL h_charmix(uint32_t count, ...) {
  // Both arguments must be STRINGs before CharMix sees either of them; the check runs from left to
  // right and stops at the first that fails.
  ZU_ARGS("CHARMIX");
  uint32_t a, b;
  if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) return nil();
  return str_result(CharMix(a, b));
}

// Start and length are each raised to 0 when negative, independently of each other: SUBSTR3(s, -2,
// 5) calls SubStr3(s, 0, 5), so the length is not shortened by the part cut off in front. Any
// other meaning of a start of 0 or one past the end is left to the library.
extern "C" ZU_RESULT ZU_CDECL h_substr3(uint32_t count, ...) {
  ZU_ARGS("SUBSTR3");
  uint32_t s;
  int32_t start, n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &n))
    return nil();
  return str_result(SubStr3(s, start < 0 ? 0 : start, n < 0 ? 0 : n));
}

// The script's order is string, start, number to delete, string to insert, and the checks follow
// it. Start and delete count are raised to 0 when negative, as in SUBSTR3, so STUFF(s, 2, -1, x)
// deletes nothing and calls Stuff(s, 2, 0, x).
extern "C" ZU_RESULT ZU_CDECL h_stuff(uint32_t count, ...) {
  ZU_ARGS("STUFF");
  uint32_t s, ins;
  int32_t start, del;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &del) || !need(A, 3, ZU_T_STRING, fn_name, &ins))
    return nil();
  return str_result(Stuff(s, start < 0 ? 0 : start, del < 0 ? 0 : del, ins));
}

// Arrays.
extern "C" ZU_RESULT ZU_CDECL h_alen(uint32_t count, ...) {
  // ALen takes the bare array word and trusts it, so the type check has to come before the call.
  ZU_ARGS("ALEN");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return long_result(ALen(a));
}
// Only the array is checked. The new element may be of any type and is handed on as a whole USUAL,
// so its type travels with its value.
extern "C" ZU_RESULT ZU_CDECL h_aadd(uint32_t count, ...) {
  ZU_ARGS("AADD");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return AAdd(a, arg(A, 1));
}
// AClone answers a bare array word; the type ZU_T_ARRAY is added here, since without it a script
// could not use the result as an array.
extern "C" ZU_RESULT ZU_CDECL h_aclone(uint32_t count, ...) {
  ZU_ARGS("ACLONE");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return ZuResult(AClone(a), ZU_T_ARRAY);
}
// The last element can be of any type, so ATail's own ZU_RESULT is passed through unchanged.
extern "C" ZU_RESULT ZU_CDECL h_atail(uint32_t count, ...) {
  ZU_ARGS("ATAIL");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return ATail(a);
}
ARRAY_N_FN(h_asize, "ASIZE", ASize)
ARRAY_N_FN(h_ains, "AINS", AIns)
ARRAY_N_FN(h_adel, "ADEL", ADel)

const function kBase[] = {
    // Counted functions of the library, called as they are.
    {"SUBSTR", SubStr},       {"PADR", PadR},         {"PADL", PadL},
    {"PADC", PadC},           {"STRTRAN", StrTran},   {"ARRAYNEW", ArrayNew},
    {"AFILL", AFill},         {"ACOPY", ACopy},       {"EVAL", Eval},
    {"EVALUATE", Evaluate},   {"RAND", Rand},         {"STR", _Str},
    {"STRZERO", StrZero},     {"MEMOTRAN", MemoTran}, {"SEVAL", SEval},
    {"SEVALA", SEvalA},       {"PROCNAME", ProcName}, {"PROCLINE", ProcLine},
    {"PROCFILE", ProcFile},   {"ERRORCOUNT", ErrorCount}, {"ERRORLEVEL", ErrorLevel},
    {"DOSERROR", DosError},   {"FERROR", FError},     {"NETERR", NetErr},
    {"SETDECIMAL", SetDecimal}, {"SETDIGIT", SetDigit}, {"SETFIXED", SetFixed},
    {"SETDECIMALSEP", SetDecimalSep}, {"SETTHOUSANDSEP", SetThousandSep},
    {"SETDIGITFIXED", SetDigitFixed}, {"SETSCIENCE", SetScience},
    {"SETFLOATDELTA", SetFloatDelta}, {"SETEXCLUSIVE", SetExclusive},
    {"SETDELETED", SetDeleted}, {"SETSOFTSEEK", SetSoftSeek}, {"SETUNIQUE", SetUnique},
    {"SETYIELD", SetYield},   {"SETANSI", SetAnsi},   {"SETBEEP", SetBeep},
    {"SETERRORLOG", SetErrorLog}, {"SETAMPM", SetAmPm}, {"SETHPLOCK", SetHPLock},
    {"SETMATH", SetMath},     {"SETCPU", SetCpu},
    {"NTRIM", h_ntrim},       {"VAL", h_val},         {"ASC", h_asc},
    {"CHR", h_chr},           {"ATC", h_atc},         {"ATLINE", h_atline},
    {"RATLINE", h_ratline},   {"ATCLINE", h_atcline}, {"CHARODD", h_charodd},
    {"CHAREVEN", h_chareven}, {"CHARMIX", h_charmix}, {"HARDCR", h_hardcr},
    {"SOUNDEX", h_soundex},   {"SCLONE", h_sclone},   {"SUBSTR2", h_substr2},
    {"SUBSTR3", h_substr3},   {"INSTRING", h_instring}, {"LIKE", h_like},
    {"AT3", h_at3},           {"RAT3", h_rat3},       {"OCCURS3", h_occurs3},
    {"VERSION", h_version},   {"OS", h_os},
    // Standard-call functions through their counted wrappers.
    {"LEN", h_len},           {"EMPTY", h_empty},     {"VALTYPE", h_valtype},
    {"ABS", h_abs},           {"SQRT", h_sqrt},       {"EXP", h_exp},
    {"LOG", h_log},           {"FLOOR", h_floor},     {"CEIL", h_ceil},
    {"INTEGER", h_integer},   {"INT", h_integer},     {"ASSTRING", h_asstring},
    {"MAX", h_max},           {"MIN", h_min},         {"ROUND", h_round},
    {"TRIM", h_trim},         {"RTRIM", h_trim},      {"LTRIM", h_ltrim},
    {"ALLTRIM", h_alltrim},   {"PROPER", h_proper},   {"UPPER", h_upper},
    {"LOWER", h_lower},       {"LEFT", h_left},       {"RIGHT", h_right},
    {"REPLICATE", h_replicate}, {"SPACE", h_space},   {"AT", h_at},
    {"RAT", h_rat},           {"OCCURS", h_occurs},   {"STUFF", h_stuff},
    {"ALEN", h_alen},         {"AADD", h_aadd},       {"ACLONE", h_aclone},
    {"ATAIL", h_atail},       {"ASIZE", h_asize},     {"AINS", h_ains},
    {"ADEL", h_adel},
};

}  // namespace

// kBase is local to this file through the unnamed namespace, so this line must stay in the same
// file and below the table. A new wrapper also needs its row in kBase; defining it alone does not
// list it.
ZU_HOST_FUNCTIONS(kBase);
