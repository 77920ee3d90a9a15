// fn_text.cpp: the host's functions of text as users see it: TRANSFORM, the memo line
// functions and the character-counting functions for Shift JIS text.
//
// TRANSFORM takes any value and answers a STRING itself; the standard-call functions that
// take strings on trust are declared by their arguments' kinds, which are checked.
// SJISTOUTF8 and UTF8TOSJIS are the host's own: they convert Shift JIS texts to the
// terminal's UTF-8 for display, and UTF-8 literals of a script to Shift JIS, through iconv;
// a byte sequence the other side lacks stops the conversion there.
#include "host.h"

#include <iconv.h>

namespace {

using namespace zuhost;

// A text converted between code pages; what does not convert ends it.
uint32_t convert(uint32_t s, const char *to, const char *from) {
  // A string's 32-bit value is also the address of its bytes. An allocation in the runtime may
  // move strings, so p is good only until the next one; that is why the output is built in a
  // std::string and Mem2String is called last, once the input has been read.
  const char *p = reinterpret_cast<const char *>(s);
  // The null string has the value 0 and no length to read, so it counts as zero bytes and comes
  // out as an empty text.
  size_t in_left = s ? SLen(s) : 0;
  // Room for the worst growth, so that iconv does not stop for lack of space: a half-width
  // katakana is one byte in CP932 and three in UTF-8, a double-byte character goes from two to
  // three, and the other direction does not grow. Ten half-width katakana get 10 * 4 + 4 = 44
  // bytes and use 30. The extra 4 keep the buffer from being empty for an empty input.
  std::string out(in_left * 4 + 4, '\0');
  // iconv_open wants the target first and the source second, the same order as this function's
  // parameters; swapping them would still compile.
  iconv_t cd = iconv_open(to, from);
  // Failure is reported as -1 cast to the handle type, not as a null pointer. A system without
  // this conversion therefore gives an empty text, which the script cannot tell from the result of
  // an empty input. Nothing was opened, so there is nothing to close on this path.
  if (cd == reinterpret_cast<iconv_t>(-1)) return Mem2String("", 0);
  // The cast is there because iconv takes a char ** for its input, though it only reads the bytes.
  // Both pointers are advanced by the call, so the start of the result is taken from out again
  // below, not from o.
  char *in = const_cast<char *>(p), *o = out.data();
  size_t out_left = out.size();
  // The return value is not looked at: on an invalid or incomplete sequence iconv stops in front
  // of it and leaves out_left matching what was written so far. "AB" followed by a lone lead byte
  // thus yields the two bytes of "AB".
  iconv(cd, &in, &in_left, &o, &out_left);
  iconv_close(cd);
  // The bytes written are the buffer's size less what is left of it: 44 - 14 = 30 in the case of
  // the ten katakana. Passing out.size() alone would append the unused zero bytes to the text.
  return Mem2String(out.data(), static_cast<uint32_t>(out.size() - out_left));
}

// The text, the start and the number to delete are required; just the inserted text may be left
// out, and ins.v carries it or its absence to the library.
ZU_RESULT h_mbstuff(string_arg s, count start, count n, maybe<string_arg> ins) {
  return str_result(MBSTUFF(s, start, n, ins.v));
}

// Entries in braces name a library function that reads its own counted arguments, so optional and
// by-reference ones such as @nOffset are its business; def entries have theirs converted first.
// TRANSFORM and MBLEN take USUALs because they accept more than strings, and MBLEN passes value
// and type separately so that the library can tell an array from a text. The JC functions want a
// date, their JNTOC counterparts a plain number. SJISTOUTF8 and UTF8TOSJIS share convert with the
// code pages exchanged, target first.
const function kText[] = {
    def<"TRANSFORM", [](USUAL v, USUAL p) { return str_result(XTransform(v, p)); }>("Transform(uValue, cPicture)", "The value as text through a picture"),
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
    def<"MEMLINES", [](string_arg s) { return long_result(MemLines(s)); }>("MemLines(cText)", "1 plus the number of carriage returns; 0 for the null string"),
    def<"CHARPOS", [](string_arg s, count n) { return str_result(CharPos(s, n)); }>("CharPos(cText, nPos)", "The character at position nPos; empty for 0 or beyond the end"),
    // Shift JIS text.
    {"MBSUBSTR", MBSUBSTR, "MBSubStr(cText, nStart, [nCount])",
     "As SubStr, counting Shift JIS characters"},
    def<"MBLEFT", [](string_arg s, count n) { return str_result(MBLeft(s, n)); }>("MBLeft(cText, nCount)", "The first nCount Shift JIS characters"),
    def<"MBRIGHT", [](string_arg s, count n) { return str_result(MBRight(s, n)); }>("MBRight(cText, nCount)", "The last nCount Shift JIS characters"),
    def<"MBLEN", [](USUAL u) { return long_result(MBLen(u.value, u.type)); }>("MBLen(uValue)", "The length in Shift JIS characters (of an array, its elements)"),
    def<"ISKANJI", [](string_arg s) { return logic_result(IsKanji(s.chars())); }>("IsKanji(cText)", "Whether the text starts with a double-byte character"),
    def<"MBTRIM", [](string_arg s) { return str_result(MBTrim(s)); }>("MBTrim(cText)", "cText without trailing blanks and double-byte blanks"),
    def<"MBRTRIM", [](string_arg s) { return str_result(MBRTrim(s)); }>("MBRTrim(cText)", "cText without trailing blanks and double-byte blanks"),
    def<"MBLTRIM", [](string_arg s) { return str_result(MBLTrim(s)); }>("MBLTrim(cText)", "cText without leading blanks and double-byte blanks"),
    def<"MBALLTRIM", [](string_arg s) { return str_result(MBAllTrim(s)); }>("MBAllTrim(cText)", "cText without blanks and double-byte blanks at either end"),
    def<"MBAT", [](string_arg a, string_arg b) { return long_result(MBAT(a, b)); }>("MBAt(cSearch, cText)", "The character position of the first cSearch in cText, 0 for none"),
    def<"MBAT3", [](string_arg a, string_arg b, count n) { return long_result(MBAT3(a, b, n)); }>("MBAt3(cSearch, cText, nSkip)", "As MBAt, after skipping the first nSkip characters"),
    def<"MBATC", [](string_arg a, string_arg b) { return long_result(MBATC(a, b)); }>("MBAtC(cSearch, cText)", "As MBAt, letters a to z matching A to Z"),
    def<"MBATLINE", [](string_arg a, string_arg b) { return long_result(MBAtLine(a, b)); }>("MBAtLine(cSearch, cText)", "The line of the first cSearch in cText, 0 for none"),
    def<"MBRAT", [](string_arg a, string_arg b) { return long_result(MBRAT(a, b)); }>("MBRAt(cSearch, cText)", "The character position of the last cSearch in cText, 0 for none"),
    def<"MBRAT3", [](string_arg a, string_arg b, count n) { return long_result(MBRAT3(a, b, n)); }>("MBRAt3(cSearch, cText, nCount)", "As MBRAt, within the first nCount characters"),
    def<"MBSTUFF", h_mbstuff>("MBStuff(cText, nStart, nDelete, [cInsert])", "cText with nDelete characters at nStart replaced by cInsert"),
    def<"SBTODB", [](string_arg s) { return str_result(SBToDB(s)); }>("SBToDB(cText)", "cText with half-width characters made full-width"),
    def<"DBTOSB", [](string_arg s) { return str_result(DBToSB(s)); }>("DBToSB(cText)", "cText with full-width characters made half-width"),
    def<"TOHIRA", [](string_arg s) { return str_result(ToHira(s)); }>("ToHira(cText)", "cText with katakana made hiragana"),
    def<"TOKATA", [](string_arg s) { return str_result(ToKata(s)); }>("ToKata(cText)", "cText with hiragana and half-width katakana made full-width katakana"),
    def<"TOJNUM", [](string_arg s) { return str_result(ToJNum(s)); }>("ToJNum(cText)", "cText with its digits made kanji numerals"),
    def<"JCYEAR", [](date_arg d) { return str_result(JCYear(d)); }>("JCYear(dDate)", "The year of the date as era, year of the era and year mark"),
    def<"JCMONTH", [](date_arg d) { return str_result(JCMonth(d)); }>("JCMonth(dDate)", "The month of the date with the month mark"),
    def<"JCDOW", [](date_arg d) { return str_result(JCDoW(d)); }>("JCDoW(dDate)", "The Japanese name of the day of the week"),
    def<"JNTOCYEAR", [](count n) { return str_result(JNtoCYear(n)); }>("JNToCYear(nYear)", "A year as era, year of the era and year mark"),
    def<"JNTOCMONTH", [](count n) { return str_result(JNtoCMonth(n)); }>("JNToCMonth(nMonth)", "A month (1 to 12) with the month mark"),
    def<"JNTOCDOW", [](count n) { return str_result(JNtoCDoW(n)); }>("JNToCDoW(nDay)", "The Japanese name of a day of the week by number (1 is Sunday)"),
    def<"SJISTOUTF8", [](string_arg s) { return str_result(convert(s, "UTF-8", "CP932")); }>("SJISToUTF8(cText)", "Shift JIS text in UTF-8, up to the first byte that does not convert"),
    def<"UTF8TOSJIS", [](string_arg s) { return str_result(convert(s, "CP932", "UTF-8")); }>("UTF8ToSJIS(cText)", "UTF-8 text in Shift JIS, up to the first character that does not convert"),
};

}  // namespace

// This stands outside the unnamed namespace, yet kText is still visible here because its members
// can be used throughout the same source file.
ZU_HOST_FUNCTIONS(kText);
