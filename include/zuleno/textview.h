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

ZU_END_DECLS

#endif
