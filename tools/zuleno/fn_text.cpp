// fn_text.cpp: the host's functions of text as users see it: TRANSFORM, the memo line
// functions and the character-counting functions for Shift JIS text.
//
// TRANSFORM takes any value and answers a STRING itself; the standard-call functions that
// take strings on trust go through counted wrappers that check their argument types.
// SJISTOUTF8 and UTF8TOSJIS are the host's own: they convert Shift JIS texts to the
// terminal's UTF-8 for display, and UTF-8 literals of a script to Shift JIS, through iconv;
// a byte sequence the other side lacks stops the conversion there.
#include "host.h"

#include <iconv.h>

namespace {

using namespace zuhost;

USUAL2_FN(ht_transform, "TRANSFORM", [](USUAL v, USUAL p) { return str_result(XTransform(v, p)); })

extern "C" ZU_RESULT ZU_CDECL ht_memlines(uint32_t count, ...) {
  ZU_ARGS("MEMLINES");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return long_result(MemLines(s));
}

extern "C" ZU_RESULT ZU_CDECL ht_charpos(uint32_t count, ...) {
  ZU_ARGS("CHARPOS");
  uint32_t s;
  int32_t n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &n)) return nil();
  return str_result(CharPos(s, n < 0 ? 0 : static_cast<uint32_t>(n)));
}

// --- Shift JIS ---------------------------------------------------------------------------
STR_FN(ht_mbtrim, "MBTRIM", MBTrim)
STR_FN(ht_mbrtrim, "MBRTRIM", MBRTrim)
STR_FN(ht_mbltrim, "MBLTRIM", MBLTrim)
STR_FN(ht_mballtrim, "MBALLTRIM", MBAllTrim)
STR_FN(ht_sbtodb, "SBTODB", SBToDB)
STR_FN(ht_dbtosb, "DBTOSB", DBToSB)
STR_FN(ht_tohira, "TOHIRA", ToHira)
STR_FN(ht_tokata, "TOKATA", ToKata)
STR_FN(ht_tojnum, "TOJNUM", ToJNum)
STR_N_FN(ht_mbleft, "MBLEFT", MBLeft)
STR_N_FN(ht_mbright, "MBRIGHT", MBRight)
STR2_FN(ht_mbat, "MBAT", MBAT)
STR2_FN(ht_mbatc, "MBATC", MBATC)
STR2_FN(ht_mbatline, "MBATLINE", MBAtLine)
STR2_FN(ht_mbrat, "MBRAT", MBRAT)
STR2_N_FN(ht_mbat3, "MBAT3", MBAT3)
STR2_N_FN(ht_mbrat3, "MBRAT3", MBRAT3)

extern "C" ZU_RESULT ZU_CDECL ht_mblen(uint32_t count, ...) {
  ZU_ARGS("MBLEN");
  (void)fn_name;
  const USUAL u = arg(A, 0);
  return long_result(MBLen(u.value, u.type));
}

extern "C" ZU_RESULT ZU_CDECL ht_iskanji(uint32_t count, ...) {
  ZU_ARGS("ISKANJI");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return logic_result(IsKanji(reinterpret_cast<const char *>(s)));
}

extern "C" ZU_RESULT ZU_CDECL ht_mbstuff(uint32_t count, ...) {
  ZU_ARGS("MBSTUFF");
  uint32_t s, ins = 0;
  int32_t start, n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &n))
    return nil();
  if (arg(A, 3).type != ZU_T_NIL && !need(A, 3, ZU_T_STRING, fn_name, &ins)) return nil();
  return str_result(MBSTUFF(s, start < 0 ? 0 : static_cast<uint32_t>(start),
                            n < 0 ? 0 : static_cast<uint32_t>(n), ins));
}

#define DATE_TEXT_FN(wrapper, name, fn)                         \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {  \
    ZU_ARGS(name);                                              \
    uint32_t d;                                                 \
    if (!need(A, 0, ZU_T_DATE, fn_name, &d)) return nil();      \
    return str_result(fn(d));                                   \
  }
#define NUMBER_TEXT_FN(wrapper, name, fn)                       \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {  \
    ZU_ARGS(name);                                              \
    int32_t n;                                                  \
    if (!need_number(A, 0, fn_name, &n)) return nil();          \
    return str_result(fn(n < 0 ? 0 : static_cast<uint32_t>(n))); \
  }
DATE_TEXT_FN(ht_jcyear, "JCYEAR", JCYear)
DATE_TEXT_FN(ht_jcmonth, "JCMONTH", JCMonth)
DATE_TEXT_FN(ht_jcdow, "JCDOW", JCDoW)
NUMBER_TEXT_FN(ht_jntocyear, "JNTOCYEAR", JNtoCYear)
NUMBER_TEXT_FN(ht_jntocmonth, "JNTOCMONTH", JNtoCMonth)
NUMBER_TEXT_FN(ht_jntocdow, "JNTOCDOW", JNtoCDoW)

// A text converted between code pages; what does not convert ends it.
uint32_t convert(uint32_t s, const char *to, const char *from) {
  const char *p = reinterpret_cast<const char *>(s);
  size_t in_left = s ? SLen(s) : 0;
  std::string out(in_left * 4 + 4, '\0');
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return Mem2String("", 0);
  char *in = const_cast<char *>(p), *o = out.data();
  size_t out_left = out.size();
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  return Mem2String(out.data(), static_cast<uint32_t>(out.size() - out_left));
}

extern "C" ZU_RESULT ZU_CDECL ht_sjis_to_utf8(uint32_t count, ...) {
  ZU_ARGS("SJISTOUTF8");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return str_result(convert(s, "UTF-8", "CP932"));
}
extern "C" ZU_RESULT ZU_CDECL ht_utf8_to_sjis(uint32_t count, ...) {
  ZU_ARGS("UTF8TOSJIS");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return str_result(convert(s, "CP932", "UTF-8"));
}

const function kText[] = {
    {"TRANSFORM", ht_transform, "Transform(uValue, cPicture)",
     "The value as text through a picture"},
    // The memo line functions take their arguments as they come (counted).
    {"MEMOLINE", MemoLine, "MemoLine(cText, [nWidth], [nLine], [nTabSize], [lWrap])",
     "Line nLine of the memo, padded with blanks to nWidth"},
    {"MLCOUNT", MLCount, "MLCount(cText, [nWidth], [nTabSize], [lWrap])",
     "The number of lines of the memo at that width"},
    {"MLINE", MLine, "MLine(cText, [nLine], [@nOffset])",
     "Line nLine at width 79; the bytes before it go into nOffset"},
    {"MLPOS", MLPos, "MLPos(cText, [nWidth], [nLine], [nTabSize], [lWrap])",
     "The number of bytes before line nLine"},
    {"MPOSTOLC", MPosToLc, "MPosToLc(cText, nWidth, nOffset, [nTabSize], [lWrap])",
     "{nLine, nColumn} of the character after nOffset bytes, the column from 0"},
    {"MLCTOPOS", MLcToPos, "MLcToPos(cText, [nWidth], [nLine], nColumn, [nTabSize], [lWrap])",
     "The byte position (from 1) of a line and column"},
    {"MEMLINES", ht_memlines, "MemLines(cText)",
     "1 plus the number of carriage returns; 0 for the null string"},
    {"CHARPOS", ht_charpos, "CharPos(cText, nPos)",
     "The character at position nPos; empty for 0 or beyond the end"},
    // Shift JIS text.
    {"MBSUBSTR", MBSUBSTR, "MBSubStr(cText, nStart, [nCount])",
     "As SubStr, counting Shift JIS characters"},
    {"MBLEFT", ht_mbleft, "MBLeft(cText, nCount)",
     "The first nCount Shift JIS characters"},
    {"MBRIGHT", ht_mbright, "MBRight(cText, nCount)",
     "The last nCount Shift JIS characters"},
    {"MBLEN", ht_mblen, "MBLen(uValue)",
     "The length in Shift JIS characters (of an array, its elements)"},
    {"ISKANJI", ht_iskanji, "IsKanji(cText)",
     "Whether the text starts with a double-byte character"},
    {"MBTRIM", ht_mbtrim, "MBTrim(cText)",
     "cText without trailing blanks and double-byte blanks"},
    {"MBRTRIM", ht_mbrtrim, "MBRTrim(cText)",
     "cText without trailing blanks and double-byte blanks"},
    {"MBLTRIM", ht_mbltrim, "MBLTrim(cText)",
     "cText without leading blanks and double-byte blanks"},
    {"MBALLTRIM", ht_mballtrim, "MBAllTrim(cText)",
     "cText without blanks and double-byte blanks at either end"},
    {"MBAT", ht_mbat, "MBAt(cSearch, cText)",
     "The character position of the first cSearch in cText, 0 for none"},
    {"MBAT3", ht_mbat3, "MBAt3(cSearch, cText, nSkip)",
     "As MBAt, after skipping the first nSkip characters"},
    {"MBATC", ht_mbatc, "MBAtC(cSearch, cText)",
     "As MBAt, letters a to z matching A to Z"},
    {"MBATLINE", ht_mbatline, "MBAtLine(cSearch, cText)",
     "The line of the first cSearch in cText, 0 for none"},
    {"MBRAT", ht_mbrat, "MBRAt(cSearch, cText)",
     "The character position of the last cSearch in cText, 0 for none"},
    {"MBRAT3", ht_mbrat3, "MBRAt3(cSearch, cText, nCount)",
     "As MBRAt, within the first nCount characters"},
    {"MBSTUFF", ht_mbstuff, "MBStuff(cText, nStart, nDelete, [cInsert])",
     "cText with nDelete characters at nStart replaced by cInsert"},
    {"SBTODB", ht_sbtodb, "SBToDB(cText)",
     "cText with half-width characters made full-width"},
    {"DBTOSB", ht_dbtosb, "DBToSB(cText)",
     "cText with full-width characters made half-width"},
    {"TOHIRA", ht_tohira, "ToHira(cText)",
     "cText with katakana made hiragana"},
    {"TOKATA", ht_tokata, "ToKata(cText)",
     "cText with hiragana and half-width katakana made full-width katakana"},
    {"TOJNUM", ht_tojnum, "ToJNum(cText)",
     "cText with its digits made kanji numerals"},
    {"JCYEAR", ht_jcyear, "JCYear(dDate)",
     "The year of the date as era, year of the era and year mark"},
    {"JCMONTH", ht_jcmonth, "JCMonth(dDate)",
     "The month of the date with the month mark"},
    {"JCDOW", ht_jcdow, "JCDoW(dDate)",
     "The Japanese name of the day of the week"},
    {"JNTOCYEAR", ht_jntocyear, "JNToCYear(nYear)",
     "A year as era, year of the era and year mark"},
    {"JNTOCMONTH", ht_jntocmonth, "JNToCMonth(nMonth)",
     "A month (1 to 12) with the month mark"},
    {"JNTOCDOW", ht_jntocdow, "JNToCDoW(nDay)",
     "The Japanese name of a day of the week by number (1 is Sunday)"},
    {"SJISTOUTF8", ht_sjis_to_utf8, "SJISToUTF8(cText)",
     "Shift JIS text in UTF-8, up to the first byte that does not convert"},
    {"UTF8TOSJIS", ht_utf8_to_sjis, "UTF8ToSJIS(cText)",
     "UTF-8 text in Shift JIS, up to the first character that does not convert"},
};

}  // namespace

ZU_HOST_FUNCTIONS(kText);
