/* Text as users see it: values rendered through pictures (TRANSFORM), memo texts shown as
   lines of a given width, and the character-counting functions for Shift JIS text.

   STRING arguments and results travel as value words (the address of the first character,
   0 for the null string). Every function that returns a string builds a new STRING unless
   it says it gives the null string; arguments are never changed. */
#ifndef ZULENO_TEXTVIEW_H
#define ZULENO_TEXTVIEW_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- pictures ------------------------------------------------------------------------ */
/* The value (LONGINT, FLOAT, DATE, STRING or LOGIC) through the picture: an optional
   function part "@" + letters up to a space, then the template. A picture that is not a
   STRING counts as empty; any other type of value gives a new empty string. */
ZU_API uint32_t ZU_STDCALL XTransform(USUAL value, USUAL picture);

/* --- memo lines ---------------------------------------------------------------------- */
/* A memo is read by characters: CR LF is a hard line end, 141 LF a soft one (inserted by
   word wrapping; ignored while wrapping is on), a lead byte of the nation's character
   stepping forms one character with the byte after it. Lines have a width of 1 to 254
   columns (default 79), a tab size (default 4; below 1 counts as 1, above the width as
   the width) and word wrap (default on: lines break after the last blank or tab that
   fits). A double-byte character is never split between lines or by the padding.

   The counted functions take: a text that is not a STRING, a width outside 1 to 254 or a
   line number below 1 give 0 lines, the null string or offset 0. The wrap argument is on
   when absent or NIL, else its value word decides. */

/* Bytes of the next line (its line end included); 0 when the text is used up. */
ZU_API uint32_t ZU_STDCALL LineLen(const char *text, uint32_t length, uint32_t width,
                                   uint32_t tab, ZU_LOGIC wrap);
/* The character at offset: its code (CR LF 3338, 141 LF 36106, lead * 256 + trail) and in
   *size its bytes (0 at the end). */
ZU_API uint32_t ZU_STDCALL FetChar(const char *text, uint32_t length, uint32_t offset,
                                   uint32_t *size);
/* Counted: text, [width], [tab size], [wrap]: the number of lines. */
ZU_API ZU_RESULT ZU_CDECL MLCount(uint32_t count, ...);
/* Counted: text, [width], [line number], [tab size], [wrap]: the line padded with blanks to
   the width. */
ZU_API ZU_RESULT ZU_CDECL MemoLine(uint32_t count, ...);
/* Counted: text, [line number], [offset by reference]: as MemoLine with width 79, tab size
   4, wrap on; the offset of the line is stored in the referenced variable. */
ZU_API ZU_RESULT ZU_CDECL MLine(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL MLine3(uint32_t text, uint32_t line, uint32_t *offset);
/* Counted: text, [width], [line number], [tab size], [wrap]: the bytes before the line (all
   of the text when it ends before the line). */
ZU_API ZU_RESULT ZU_CDECL MLPos(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL MLPos2(uint32_t text, uint32_t line);
/* Counted: text, width, offset, [tab size], [wrap]: ARRAY {line, column} of the character
   after offset bytes, the column from 0; {1, 0} for invalid arguments. */
ZU_API ZU_RESULT ZU_CDECL MPosToLc(uint32_t count, ...);
/* Counted: text, [width], [line], column, [tab size], [wrap]: the 1-based byte position of
   line and column; 1 for invalid arguments (here the width must be 5 to 254). */
ZU_API ZU_RESULT ZU_CDECL MLcToPos(uint32_t count, ...);
/* 1 + the number of carriage returns; 0 for the null string. */
ZU_API uint32_t ZU_STDCALL MemLines(uint32_t text);
/* The character at the 1-based position as a new STRING; null for 0 or beyond the end. */
ZU_API uint32_t ZU_STDCALL CharPos(uint32_t text, uint32_t position);
/* TRUE for the blank (32) only. */
ZU_API ZU_LOGIC ZU_STDCALL __IsWhite(uint32_t c);

/* --- Shift JIS text -------------------------------------------------------------------- */
/* Text in code page 932 whatever the system's code page: a byte from 129 to 159 or from
   224 to 252 forms one character with the byte after it (a lead byte at the very end is a
   character by itself). Counts, positions and lengths are 32-bit: strings of any length
   work whole. A null string argument gives the null string; every other string result is
   a new STRING. */
ZU_API uint32_t ZU_STDCALL MBSLen(uint32_t str);
ZU_API uint32_t ZU_STDCALL MBPszLen(const char *psz);
/* ARRAY: ALen; STRING: MBSLen; PSZ: MBPszLen; any other type: Len. */
ZU_API uint32_t ZU_STDCALL MBLen(uint32_t value, uint32_t type);
ZU_API ZU_LOGIC ZU_STDCALL IsKanji(const char *psz);
/* Characters from start (1-based; 0 as 1; negative from the end), count of them (a
   negative count: to the end); a start beyond the end gives a new empty string. */
ZU_API uint32_t ZU_STDCALL MBSubstr3(uint32_t str, int32_t start, int32_t count);
ZU_API uint32_t ZU_STDCALL MBSubstr2(uint32_t str, int32_t start);
/* Counted: string, start, [count]; a first argument that is not a STRING goes to SubStr
   (and its type error); with another number of arguments the string itself. */
ZU_API ZU_RESULT ZU_CDECL MBSUBSTR(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL MBLeft(uint32_t str, uint32_t n);
ZU_API uint32_t ZU_STDCALL MBRight(uint32_t str, uint32_t n);
/* Blanks and double-byte blanks (129, 64) off the end, the start, or both. */
ZU_API uint32_t ZU_STDCALL MBTrim(uint32_t str);
ZU_API uint32_t ZU_STDCALL MBRTrim(uint32_t str);
ZU_API uint32_t ZU_STDCALL MBLTrim(uint32_t str);
ZU_API uint32_t ZU_STDCALL MBAllTrim(uint32_t str);
/* 1-based character positions, 0 when absent; matches start at character boundaries.
   MBAT3 skips skip characters first; MBATC folds a-z to A-Z; MBAtLine answers the line
   (1 + carriage returns before the match); MBRAT3 looks within the first n characters. */
ZU_API uint32_t ZU_STDCALL MBAT(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBAT2(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBAT3(uint32_t needle, uint32_t haystack, uint32_t skip);
ZU_API uint32_t ZU_STDCALL MBATC(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBATC2(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBAtLine(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBAtLine2(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBRAT(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBRAT2(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL MBRAT3(uint32_t needle, uint32_t haystack, uint32_t n);
/* The string with count characters from start replaced by insert (start 0 as 1, and then
   one character fewer is deleted). */
ZU_API uint32_t ZU_STDCALL MBSTUFF(uint32_t str, uint32_t start, uint32_t count, uint32_t insert);
/* Half-width to full-width (ASCII and katakana, voicing marks folded in) and back;
   katakana to hiragana and back; digits to kanji numerals. */
ZU_API uint32_t ZU_STDCALL SBToDB(uint32_t str);
ZU_API uint32_t ZU_STDCALL DBToSB(uint32_t str);
ZU_API uint32_t ZU_STDCALL ToHira(uint32_t str);
ZU_API uint32_t ZU_STDCALL ToKata(uint32_t str);
ZU_API uint32_t ZU_STDCALL ToJNum(uint32_t str);
/* Era year texts (era, year of the era, year mark), month and weekday texts. A date's era
   is decided by its day; a year or date before 1868 gives the null string. */
ZU_API uint32_t ZU_STDCALL JCYear(uint32_t date);
ZU_API uint32_t ZU_STDCALL JCMonth(uint32_t date);
ZU_API uint32_t ZU_STDCALL JCDoW(uint32_t date);
ZU_API uint32_t ZU_STDCALL JNtoCYear(uint32_t year);
ZU_API uint32_t ZU_STDCALL JNtoCMonth(uint32_t month);
ZU_API uint32_t ZU_STDCALL JNtoCDoW(uint32_t day);

ZU_END_DECLS

#endif
