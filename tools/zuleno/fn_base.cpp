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
  ZU_ARGS("ROUND");
  int32_t places = 0;
  if (A.n >= 2 && !need_number(A, 1, fn_name, &places)) return nil();
  return Round(arg(A, 0), places);
}

// Functions of one STRING.

// Number texts and characters.
USUAL_FN(h_ntrim, "NTRIM", str_result(NTrim(u)))
extern "C" ZU_RESULT ZU_CDECL h_val(uint32_t count, ...) {
  ZU_ARGS("VAL");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return Val(s);
}
extern "C" ZU_RESULT ZU_CDECL h_asc(uint32_t count, ...) {
  ZU_ARGS("ASC");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return long_result(Asc(s));
}
extern "C" ZU_RESULT ZU_CDECL h_chr(uint32_t count, ...) {
  ZU_ARGS("CHR");
  int32_t code = 0;
  if (!need_number(A, 0, fn_name, &code)) return nil();
  return str_result(Chr(static_cast<uint32_t>(code)));
}
STR_FN(h_trim, "TRIM", Trim)
STR_FN(h_ltrim, "LTRIM", LTrim)
STR_FN(h_alltrim, "ALLTRIM", AllTrim)
STR_FN(h_proper, "PROPER", Proper)

// Upper and Lower change their STRING in place: the host's UPPER and LOWER work on a copy.
uint32_t upper_copy(uint32_t s) { return Upper(SClone(s)); }
uint32_t lower_copy(uint32_t s) { return Lower(SClone(s)); }
STR_FN(h_upper, "UPPER", upper_copy)
STR_FN(h_lower, "LOWER", lower_copy)

// A STRING and a count.
STR_N_FN(h_left, "LEFT", Left)
STR_N_FN(h_right, "RIGHT", Right)
STR_N_FN(h_replicate, "REPLICATE", Replicate)

// The runtime's version line and the operating system.
extern "C" ZU_RESULT ZU_CDECL h_version(uint32_t, ...) { return str_result(Version()); }
extern "C" ZU_RESULT ZU_CDECL h_os(uint32_t, ...) { return str_result(OS()); }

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
  ZU_ARGS("CHARMIX");
  uint32_t a, b;
  if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) return nil();
  return str_result(CharMix(a, b));
}

extern "C" ZU_RESULT ZU_CDECL h_substr3(uint32_t count, ...) {
  ZU_ARGS("SUBSTR3");
  uint32_t s;
  int32_t start, n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &n))
    return nil();
  return str_result(SubStr3(s, start < 0 ? 0 : start, n < 0 ? 0 : n));
}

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
  ZU_ARGS("ALEN");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return long_result(ALen(a));
}
extern "C" ZU_RESULT ZU_CDECL h_aadd(uint32_t count, ...) {
  ZU_ARGS("AADD");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return AAdd(a, arg(A, 1));
}
extern "C" ZU_RESULT ZU_CDECL h_aclone(uint32_t count, ...) {
  ZU_ARGS("ACLONE");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return ZuResult(AClone(a), ZU_T_ARRAY);
}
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
    {"SUBSTR", SubStr, "SubStr(cText, nStart, [nCount])",
     "The nCount characters of cText from nStart (to the end by default)"},
    {"PADR", PadR, "PadR(uValue, nLength, [cFill])",
     "The value as text, filled on the right to nLength characters"},
    {"PADL", PadL, "PadL(uValue, nLength, [cFill])",
     "The value as text, filled on the left to nLength characters"},
    {"PADC", PadC, "PadC(uValue, nLength, [cFill])",
     "The value as text, centred in nLength characters"},
    {"STRTRAN", StrTran, "StrTran(cText, cSearch, [cReplace], [nStart], [nCount])",
     "cText with occurrences of cSearch replaced"},
    {"ARRAYNEW", ArrayNew, "ArrayNew(nCount, [nCount2...])",
     "A new array of nCount NILs; more counts make nested arrays"},
    {"AFILL", AFill, "AFill(aArray, uValue, [nStart], [nCount])",
     "Fills elements with the value; answers the array"},
    {"ACOPY", ACopy, "ACopy(aSource, aTarget, [nStart], [nCount], [nTargetPos])",
     "Copies elements into another array; answers the target"},
    {"EVAL", Eval, "Eval(bBlock, [uArg...])",
     "The value of the code block for the arguments"},
    {"EVALUATE", Evaluate, "Evaluate(cExpression)",
     "The value of an expression given as text"},
    {"RAND", Rand, "Rand([nSeed])",
     "A pseudo-random number between 0 and 1"},
    {"STR", _Str, "Str(nNumber, [nLength], [nDecimals])",
     "The number as text, right-aligned in nLength characters"},
    {"STRZERO", StrZero, "StrZero(nNumber, [nLength], [nDecimals])",
     "The number as text padded with leading zeros"},
    {"MEMOTRAN", MemoTran, "MemoTran(cText, [cHard])",
     "cText with its line ends replaced"},
    {"SEVAL", SEval, "SEval(cText, bBlock, [nStart], [nCount])",
     "Evaluates bBlock with the code of each character of cText"},
    {"SEVALA", SEvalA, "SEvalA(cText, bBlock, [nStart], [nCount])",
     "As SEval, storing the codes the block answers as the characters"},
    {"PROCNAME", ProcName, "ProcName([nLevel])",
     "The name of the routine nLevel levels up"},
    {"PROCLINE", ProcLine, "ProcLine([nLevel])",
     "The line of the routine nLevel levels up"},
    {"PROCFILE", ProcFile, "ProcFile([nLevel])",
     "The source file of the routine nLevel levels up"},
    {"ERRORCOUNT", ErrorCount, "ErrorCount([nCount])",
     "The number of errors raised; nCount sets it"},
    {"ERRORLEVEL", ErrorLevel, "ErrorLevel([nLevel])",
     "The exit status the program ends with; nLevel sets it"},
    {"DOSERROR", DosError, "DosError([nCode])",
     "The last operating-system error code; nCode sets it"},
    {"FERROR", FError, "FError([nCode])",
     "The error code of the last file function; nCode sets it"},
    {"NETERR", NetErr, "NetErr([lError])",
     "The network error flag; lError sets it"},
    {"SETDECIMAL", SetDecimal, "SetDecimal([nDecimals])",
     "The decimals of computed numbers; nDecimals sets them"},
    {"SETDIGIT", SetDigit, "SetDigit([nDigits])",
     "The width of the whole part of numbers as text; nDigits sets it"},
    {"SETFIXED", SetFixed, "SetFixed([lFixed])",
     "Whether numbers show a fixed number of decimals; lFixed sets it"},
    {"SETDECIMALSEP", SetDecimalSep, "SetDecimalSep([nChar])",
     "The decimal separator's code; nChar sets it"},
    {"SETTHOUSANDSEP", SetThousandSep, "SetThousandSep([nChar])",
     "The thousands separator's code; nChar sets it"},
    {"SETDIGITFIXED", SetDigitFixed, "SetDigitFixed([lFixed])",
     "Whether the digits width is fixed; lFixed sets it"},
    {"SETSCIENCE", SetScience, "SetScience([lScience])",
     "Whether large numbers show in scientific notation; lScience sets it"},
    {"SETFLOATDELTA", SetFloatDelta, "SetFloatDelta([nDelta])",
     "The tolerance of float comparisons; nDelta sets it"},
    {"SETEXCLUSIVE", SetExclusive, "SetExclusive([lOn])",
     "Whether files open exclusively; lOn sets it"},
    {"SETDELETED", SetDeleted, "SetDeleted([lOn])",
     "Whether deleted records are hidden; lOn sets it"},
    {"SETSOFTSEEK", SetSoftSeek, "SetSoftSeek([lOn])",
     "Whether a failed seek stops at the next key; lOn sets it"},
    {"SETUNIQUE", SetUnique, "SetUnique([lOn])",
     "Whether new indexes keep unique keys only; lOn sets it"},
    {"SETYIELD", SetYield, "SetYield([lOn])",
     "The yield setting; lOn sets it"},
    {"SETANSI", SetAnsi, "SetAnsi([lOn])",
     "Whether files hold the ANSI code page; lOn sets it"},
    {"SETBEEP", SetBeep, "SetBeep([lOn])",
     "The beep setting; lOn sets it"},
    {"SETERRORLOG", SetErrorLog, "SetErrorLog([lOn])",
     "Whether errors are logged; lOn sets it"},
    {"SETAMPM", SetAmPm, "SetAmPm([lOn])",
     "Whether times show in 12-hour form; lOn sets it"},
    {"SETHPLOCK", SetHPLock, "SetHPLock([lOn])",
     "The lock-scheme setting; lOn sets it"},
    {"SETMATH", SetMath, "SetMath([nValue])",
     "The maths setting; nValue sets it"},
    {"SETCPU", SetCpu, "SetCpu([nValue])",
     "The processor setting; nValue sets it"},
    {"NTRIM", h_ntrim, "NTrim(nNumber)",
     "The number as text without leading blanks"},
    {"VAL", h_val, "Val(cText)",
     "The number a text shows"},
    {"ASC", h_asc, "Asc(cText)",
     "The code of the first character"},
    {"CHR", h_chr, "Chr(nCode)",
     "The character of a code"},
    {"ATC", h_atc, "AtC(cSearch, cText)",
     "As At, without regard to case"},
    {"ATLINE", h_atline, "ATLine(cSearch, cText)",
     "The memo line of the first occurrence"},
    {"RATLINE", h_ratline, "RATLine(cSearch, cText)",
     "The memo line of the last occurrence"},
    {"ATCLINE", h_atcline, "ATCLine(cSearch, cText)",
     "As ATLine, without regard to case"},
    {"CHARODD", h_charodd, "CharOdd(cText)",
     "The characters at odd positions"},
    {"CHAREVEN", h_chareven, "CharEven(cText)",
     "The characters at even positions"},
    {"CHARMIX", h_charmix, "CharMix(cText1, cText2)",
     "The characters of the two texts taken in turn"},
    {"HARDCR", h_hardcr, "HardCR(cText)",
     "cText with soft line ends made hard"},
    {"SOUNDEX", h_soundex, "SoundEx(cText)",
     "The four-character sound code of the text"},
    {"SCLONE", h_sclone, "SClone(cText)",
     "A copy of the string"},
    {"SUBSTR2", h_substr2, "SubStr2(cText, nStart)",
     "The characters of cText from nStart to the end"},
    {"SUBSTR3", h_substr3, "SubStr3(cText, nStart, nCount)",
     "The nCount characters of cText from nStart"},
    {"INSTRING", h_instring, "InString(cSearch, cText)",
     "Whether cSearch occurs in cText"},
    {"LIKE", h_like, "Like(cPattern, cText)",
     "Whether cText matches the wildcard pattern (* and ?)"},
    {"AT3", h_at3, "At3(cSearch, cText, nSkip)",
     "As At, after skipping the first nSkip characters"},
    {"RAT3", h_rat3, "RAt3(cSearch, cText, nSkip)",
     "As RAt, after skipping the first nSkip characters"},
    {"OCCURS3", h_occurs3, "Occurs3(cSearch, cText, nStart)",
     "As Occurs, from position nStart"},
    {"VERSION", h_version, "Version()",
     "The runtime's version line"},
    {"OS", h_os, "OS()",
     "The name and version of the operating system"},
    // Standard-call functions through their counted wrappers.
    {"LEN", h_len, "Len(uValue)",
     "The length of a string or an array"},
    {"EMPTY", h_empty, "Empty(uValue)",
     "Whether the value is empty: NIL, 0, \"\", blanks, {}, .F. or an empty date"},
    {"VALTYPE", h_valtype, "ValType(uValue)",
     "The one-letter type of the value (N, C, L, D, A, B, O, U, ...)"},
    {"ABS", h_abs, "Abs(nNumber)",
     "The absolute value"},
    {"SQRT", h_sqrt, "Sqrt(nNumber)",
     "The square root"},
    {"EXP", h_exp, "Exp(nNumber)",
     "e raised to the number"},
    {"LOG", h_log, "Log(nNumber)",
     "The natural logarithm"},
    {"FLOOR", h_floor, "Floor(nNumber)",
     "The largest whole number not above the number"},
    {"CEIL", h_ceil, "Ceil(nNumber)",
     "The smallest whole number not below the number"},
    {"INTEGER", h_integer, "Integer(nNumber)",
     "The whole part of the number"},
    {"INT", h_integer, "Int(nNumber)",
     "The whole part of the number"},
    {"ASSTRING", h_asstring, "AsString(uValue)",
     "The value as a string"},
    {"MAX", h_max, "Max(uValue1, uValue2)",
     "The larger of two numbers, dates or strings"},
    {"MIN", h_min, "Min(uValue1, uValue2)",
     "The smaller of two numbers, dates or strings"},
    {"ROUND", h_round, "Round(nNumber, [nDecimals])",
     "The number rounded to nDecimals places (0 by default)"},
    {"TRIM", h_trim, "Trim(cText)",
     "cText without trailing blanks"},
    {"RTRIM", h_trim, "RTrim(cText)",
     "cText without trailing blanks"},
    {"LTRIM", h_ltrim, "LTrim(cText)",
     "cText without leading blanks"},
    {"ALLTRIM", h_alltrim, "AllTrim(cText)",
     "cText without leading and trailing blanks"},
    {"PROPER", h_proper, "Proper(cText)",
     "cText with each word capitalised"},
    {"UPPER", h_upper, "Upper(cText)",
     "cText in upper case"},
    {"LOWER", h_lower, "Lower(cText)",
     "cText in lower case"},
    {"LEFT", h_left, "Left(cText, nCount)",
     "The first nCount characters"},
    {"RIGHT", h_right, "Right(cText, nCount)",
     "The last nCount characters"},
    {"REPLICATE", h_replicate, "Replicate(cText, nTimes)",
     "cText repeated nTimes"},
    {"SPACE", h_space, "Space(nCount)",
     "A string of nCount blanks"},
    {"AT", h_at, "At(cSearch, cText)",
     "The position of the first cSearch in cText, 0 for none"},
    {"RAT", h_rat, "RAt(cSearch, cText)",
     "The position of the last cSearch in cText, 0 for none"},
    {"OCCURS", h_occurs, "Occurs(cSearch, cText)",
     "How often cSearch occurs in cText, without overlaps"},
    {"STUFF", h_stuff, "Stuff(cText, nStart, nDelete, cInsert)",
     "cText with nDelete characters at nStart replaced by cInsert"},
    {"ALEN", h_alen, "ALen(aArray)",
     "The number of elements"},
    {"AADD", h_aadd, "AAdd(aArray, uValue)",
     "Appends the value to the array; answers the value"},
    {"ACLONE", h_aclone, "AClone(aArray)",
     "A copy of the array and of the arrays inside it"},
    {"ATAIL", h_atail, "ATail(aArray)",
     "The last element"},
    {"ASIZE", h_asize, "ASize(aArray, nLength)",
     "The array grown or shrunk to nLength elements"},
    {"AINS", h_ains, "AIns(aArray, nPos)",
     "Inserts a NIL at nPos, dropping the last element"},
    {"ADEL", h_adel, "ADel(aArray, nPos)",
     "Deletes the element at nPos, leaving a NIL at the end"},
};

}  // namespace

ZU_HOST_FUNCTIONS(kBase);
