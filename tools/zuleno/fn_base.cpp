// fn_base.cpp: the host's functions of values, numbers, strings and arrays.
//
// Counted library functions are listed as they are; standard-call ones through entries
// declared by their arguments' kinds (host.h).
#include "host.h"

namespace {

using namespace zuhost;

// INTEGER and INT both name this function, so the two spellings give the same answer and a change
// here reaches both. It has a name because two lambdas with the same body would still be two
// different functions to the compiler. The INT row also carries "INTEGER" as its third template
// argument, so renaming the INTEGER row means changing that text too. What Integer yields is
// handed on without a wrapper such as long_result, so the library decides the type of the number
// that the script sees, as it does for ABS, FLOOR and CEIL.
ZU_RESULT integer_of(USUAL u) { return Integer(u); }
// TRIM and RTRIM share this function in the way INTEGER and INT share theirs, with "TRIM" as the
// third template argument of the RTRIM row. Only the right end is cut: for "  ab  " the answer is
// "  ab", while LTRIM gives "ab  " and ALLTRIM gives "ab". Trim returns a bare string, which
// str_result turns into a typed ZU_RESULT. The argument goes to Trim itself and not to a clone,
// because the copy made for UPPER and LOWER is needed only where the library function writes into
// its argument.
ZU_RESULT trim_of(string_arg s) { return str_result(Trim(s)); }

// Upper and Lower change their STRING in place: the host's UPPER and LOWER work on a copy.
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
    def<"NTRIM", [](USUAL u) { return str_result(NTrim(u)); }>(
        "NTrim(nNumber)",
        "The number as text without leading blanks"),
    def<"VAL", [](string_arg s) { return Val(s); }>(
        "Val(cText)",
        "The number a text shows"),
    def<"ASC", [](string_arg s) { return long_result(Asc(s)); }>(
        "Asc(cText)",
        "The code of the first character"),
    def<"CHR", [](int32_t code) { return str_result(Chr(static_cast<uint32_t>(code))); }>(
        "Chr(nCode)",
        "The character of a code"),
    def<"ATC", [](string_arg a, string_arg b) { return long_result(AtC(a, b)); }>(
        "AtC(cSearch, cText)",
        "As At, without regard to case"),
    def<"ATLINE", [](string_arg a, string_arg b) { return long_result(ATLine(a, b)); }>(
        "ATLine(cSearch, cText)",
        "The memo line of the first occurrence"),
    def<"RATLINE", [](string_arg a, string_arg b) { return long_result(RATLine(a, b)); }>(
        "RATLine(cSearch, cText)",
        "The memo line of the last occurrence"),
    def<"ATCLINE", [](string_arg a, string_arg b) { return long_result(ATCLine(a, b)); }>(
        "ATCLine(cSearch, cText)",
        "As ATLine, without regard to case"),
    def<"CHARODD", [](string_arg s) { return str_result(CharOdd(s)); }>(
        "CharOdd(cText)",
        "The characters at odd positions"),
    def<"CHAREVEN", [](string_arg s) { return str_result(CharEven(s)); }>(
        "CharEven(cText)",
        "The characters at even positions"),
    def<"CHARMIX", [](string_arg a, string_arg b) { return str_result(CharMix(a, b)); }>(
        "CharMix(cText1, cText2)",
        "The characters of the two texts taken in turn"),
    def<"HARDCR", [](string_arg s) { return str_result(HardCR(s)); }>(
        "HardCR(cText)",
        "cText with soft line ends made hard"),
    def<"SOUNDEX", [](string_arg s) { return str_result(SoundEx(s)); }>(
        "SoundEx(cText)",
        "The four-character sound code of the text"),
    def<"SCLONE", [](string_arg s) { return str_result(SClone(s)); }>(
        "SClone(cText)",
        "A copy of the string"),
    def<"SUBSTR2", [](string_arg s, count n) { return str_result(SubStr2(s, n)); }>(
        "SubStr2(cText, nStart)",
        "The characters of cText from nStart to the end"),
    def<"SUBSTR3", [](string_arg s, count start, count n) { return str_result(SubStr3(s, start, n)); }>(
        "SubStr3(cText, nStart, nCount)",
        "The nCount characters of cText from nStart"),
    def<"INSTRING", [](string_arg a, string_arg b) { return logic_result(InString(a, b)); }>(
        "InString(cSearch, cText)",
        "Whether cSearch occurs in cText"),
    def<"LIKE", [](string_arg a, string_arg b) { return logic_result(_Like(a, b)); }>(
        "Like(cPattern, cText)",
        "Whether cText matches the wildcard pattern (* and ?)"),
    def<"AT3", [](string_arg a, string_arg b, count n) { return long_result(At3(a, b, n)); }>(
        "At3(cSearch, cText, nSkip)",
        "As At, after skipping the first nSkip characters"),
    def<"RAT3", [](string_arg a, string_arg b, count n) { return long_result(RAt3(a, b, n)); }>(
        "RAt3(cSearch, cText, nSkip)",
        "As RAt, after skipping the first nSkip characters"),
    def<"OCCURS3", [](string_arg a, string_arg b, count n) { return long_result(Occurs3(a, b, n)); }>(
        "Occurs3(cSearch, cText, nStart)",
        "As Occurs, from position nStart"),
    def<"VERSION", [] { return str_result(Version()); }>(
        "Version()",
        "The runtime's version line"),
    def<"OS", [] { return str_result(OS()); }>(
        "OS()",
        "The name and version of the operating system"),
    // Standard-call functions through their counted wrappers.
    def<"LEN", [](USUAL u) { return long_result(Len(u)); }>(
        "Len(uValue)",
        "The length of a string or an array"),
    def<"EMPTY", [](USUAL u) { return logic_result(Empty(u)); }>(
        "Empty(uValue)",
        "Whether the value is empty: NIL, 0, \"\", blanks, {}, .F. or an empty date"),
    def<"VALTYPE", [](USUAL u) { return str_result(ValType(u)); }>(
        "ValType(uValue)",
        "The one-letter type of the value (N, C, L, D, A, B, O, U, ...)"),
    def<"ABS", [](USUAL u) { return Abs(u); }>(
        "Abs(nNumber)",
        "The absolute value"),
    def<"SQRT", [](USUAL u) { return float_result(SQRT(u)); }>(
        "Sqrt(nNumber)",
        "The square root"),
    def<"EXP", [](USUAL u) { return float_result(EXP(u)); }>(
        "Exp(nNumber)",
        "e raised to the number"),
    def<"LOG", [](USUAL u) { return float_result(LOG(u)); }>(
        "Log(nNumber)",
        "The natural logarithm"),
    def<"FLOOR", [](USUAL u) { return Floor(u); }>(
        "Floor(nNumber)",
        "The largest whole number not above the number"),
    def<"CEIL", [](USUAL u) { return Ceil(u); }>(
        "Ceil(nNumber)",
        "The smallest whole number not below the number"),
    def<"INTEGER", integer_of>(
        "Integer(nNumber)",
        "The whole part of the number"),
    def<"INT", integer_of, "INTEGER">(
        "Int(nNumber)",
        "The whole part of the number"),
    def<"ASSTRING", [](USUAL u) { return str_result(AsString(u)); }>(
        "AsString(uValue)",
        "The value as a string"),
    def<"MAX", [](USUAL a, USUAL b) { return Max(a, b); }>(
        "Max(uValue1, uValue2)",
        "The larger of two numbers, dates or strings"),
    def<"MIN", [](USUAL a, USUAL b) { return Min(a, b); }>(
        "Min(uValue1, uValue2)",
        "The smaller of two numbers, dates or strings"),
    def<"ROUND", [](USUAL v, optional<int32_t> places) { return Round(v, places.given ? places.v : 0); }>(
        "Round(nNumber, [nDecimals])",
        "The number rounded to nDecimals places (0 by default)"),
    def<"TRIM", trim_of>(
        "Trim(cText)",
        "cText without trailing blanks"),
    def<"RTRIM", trim_of, "TRIM">(
        "RTrim(cText)",
        "cText without trailing blanks"),
    def<"LTRIM", [](string_arg s) { return str_result(LTrim(s)); }>(
        "LTrim(cText)",
        "cText without leading blanks"),
    def<"ALLTRIM", [](string_arg s) { return str_result(AllTrim(s)); }>(
        "AllTrim(cText)",
        "cText without leading and trailing blanks"),
    def<"PROPER", [](string_arg s) { return str_result(Proper(s)); }>(
        "Proper(cText)",
        "cText with each word capitalised"),
    def<"UPPER", [](string_arg s) { return str_result(Upper(SClone(s))); }>(
        "Upper(cText)",
        "cText in upper case"),
    def<"LOWER", [](string_arg s) { return str_result(Lower(SClone(s))); }>(
        "Lower(cText)",
        "cText in lower case"),
    def<"LEFT", [](string_arg s, count n) { return str_result(Left(s, n)); }>(
        "Left(cText, nCount)",
        "The first nCount characters"),
    def<"RIGHT", [](string_arg s, count n) { return str_result(Right(s, n)); }>(
        "Right(cText, nCount)",
        "The last nCount characters"),
    def<"REPLICATE", [](string_arg s, count n) { return str_result(Replicate(s, n)); }>(
        "Replicate(cText, nTimes)",
        "cText repeated nTimes"),
    def<"SPACE", [](count n) { return str_result(Space(n)); }>(
        "Space(nCount)",
        "A string of nCount blanks"),
    def<"AT", [](string_arg a, string_arg b) { return long_result(At(a, b)); }>(
        "At(cSearch, cText)",
        "The position of the first cSearch in cText, 0 for none"),
    def<"RAT", [](string_arg a, string_arg b) { return long_result(RAt(a, b)); }>(
        "RAt(cSearch, cText)",
        "The position of the last cSearch in cText, 0 for none"),
    def<"OCCURS", [](string_arg a, string_arg b) { return long_result(Occurs(a, b)); }>(
        "Occurs(cSearch, cText)",
        "How often cSearch occurs in cText, without overlaps"),
    def<"STUFF", [](string_arg s, count start, count del, string_arg ins) {
       // The arguments go to the library in the order the script gives them: text, start, number
       // to delete, text to insert. start and del are both of kind count, so the compiler would
       // not notice if they were exchanged. Positions count from 1: Stuff("ABCDE", 2, 3, "X")
       // drops "BCD", puts "X" in its place and gives "AXE". With nDelete 0 nothing is dropped and
       // the call only inserts, so Stuff("ABCDE", 2, 0, "X") gives "AXBCDE". With an empty cInsert
       // it only deletes, so the same start with nDelete 3 gives "AE".
       return str_result(Stuff(s, start, del, ins));
     }>(
        "Stuff(cText, nStart, nDelete, cInsert)",
        "cText with nDelete characters at nStart replaced by cInsert"),
    def<"ALEN", [](array_arg a) { return long_result(ALen(a)); }>(
        "ALen(aArray)",
        "The number of elements"),
    def<"AADD", [](array_arg a, USUAL v) { return AAdd(a, v); }>(
        "AAdd(aArray, uValue)",
        "Appends the value to the array; answers the value"),
    def<"ACLONE", [](array_arg a) { return array_result(AClone(a)); }>(
        "AClone(aArray)",
        "A copy of the array and of the arrays inside it"),
    def<"ATAIL", [](array_arg a) { return ATail(a); }>(
        "ATail(aArray)",
        "The last element"),
    def<"ASIZE", [](array_arg a, count n) { return array_result(ASize(a, n)); }>(
        "ASize(aArray, nLength)",
        "The array grown or shrunk to nLength elements"),
    def<"AINS", [](array_arg a, count n) { return array_result(AIns(a, n)); }>(
        "AIns(aArray, nPos)",
        "Inserts a NIL at nPos, dropping the last element"),
    def<"ADEL", [](array_arg a, count n) { return array_result(ADel(a, n)); }>(
        "ADel(aArray, nPos)",
        "Deletes the element at nPos, leaving a NIL at the end"),
};

}  // namespace

// Hands the finished table to the host, so it has to stand after kBase. A new function needs just
// a row in the table: the name in capitals, the function, the call form and a one-line
// description. A braced row suits a library function that reads its own argument list and fills in
// its own defaults. A def row needs the result wrapper that fits what the library returns:
// str_result, long_result, float_result, logic_result or array_result, and none where it already
// returns a typed value, as Max and AAdd do. Defaults in def rows are set in the lambda: ROUND
// without nDecimals passes 0.
ZU_HOST_FUNCTIONS(kBase);
