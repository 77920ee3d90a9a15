/* The string library of the language: substrings, trimming, padding, building, searching,
   replacing, wildcard and phonetic matching, strings loaded from a module's numbered
   texts, and the raw memory-buffer functions that native code uses beside them.

   STRING arguments and results travel as value words: the address of the first character,
   0 for the null string, which is the empty string. Unless a function is documented to
   give a new empty string (a block of length 0), an empty result is the null string.
   Strings are never changed in place, except by HardCR, PszTrim, PszAllTrim and the Mem*
   functions. Functions that give back an argument unchanged return that very value word
   (Left, Right, Trim, LTrim, AllTrim, Replicate by 1, StrTran without a replacement).

   Positions are 1-based. The typed functions take 32-bit integers as unsigned words where
   the algorithm says so (a negative count passed to Left is a huge count). The counted
   functions (ZU_CDECL, a count word then USUALs) check their argument types and raise the
   argument type error with their predefined symbol; after the handler returns they answer
   the empty string. Replicate and CharMix refuse results above 65528 characters with the
   string-overflow error.

   Searching compares bytes. A needle is matched up to its first zero byte (so an empty
   needle, or one that starts with a zero byte, is never found); a match may start anywhere
   in the searched range and never runs past the haystack's terminating zero. */
#ifndef ZULENO_STRINGS_H
#define ZULENO_STRINGS_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* The longest string Replicate and CharMix build. */
#define ZU_STRING_MAX 65528u

/* --- substrings ------------------------------------------------------------------- */
/* Counted: string, [start], [count]. A negative start counts from the end; a count that is
   absent, NIL, negative or beyond the end means to the end; a count of 0 gives a new empty
   string. */
ZU_API ZU_RESULT ZU_CDECL SubStr(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL SubStr2(uint32_t str, uint32_t start);
/* count 0xFFFFFFFF (and any count beyond the end) means to the end. */
ZU_API uint32_t ZU_STDCALL SubStr3(uint32_t str, uint32_t start, uint32_t count);
ZU_API uint32_t ZU_STDCALL Left(uint32_t str, uint32_t n);
ZU_API uint32_t ZU_STDCALL Right(uint32_t str, uint32_t n);

/* --- trimming (only the blank, code 32) --------------------------------------------- */
ZU_API uint32_t ZU_STDCALL Trim(uint32_t str);
ZU_API uint32_t ZU_STDCALL LTrim(uint32_t str);
ZU_API uint32_t ZU_STDCALL AllTrim(uint32_t str);
/* In place in a zero-terminated buffer; PszTrim removes leading blanks only. */
ZU_API char *ZU_STDCALL PszTrim(char *psz);
ZU_API char *ZU_STDCALL PszAllTrim(char *psz);

/* --- building (Space and Buffer are in dynmem.h) ------------------------------------ */
ZU_API uint32_t ZU_STDCALL Replicate(uint32_t str, uint32_t n);
ZU_API uint32_t ZU_STDCALL SClone(uint32_t str);
ZU_API uint32_t ZU_STDCALL Stuff(uint32_t str, uint32_t start, uint32_t del, uint32_t insert);
/* Counted: value, length, [fill]. A value that is not a STRING is shown as NTrim shows it.
   The result is always a new string of exactly the length (0 for a negative length). */
ZU_API ZU_RESULT ZU_CDECL PadR(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL PadL(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL PadC(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL CharEven(uint32_t str);
ZU_API uint32_t ZU_STDCALL CharOdd(uint32_t str);
ZU_API uint32_t ZU_STDCALL CharMix(uint32_t a, uint32_t b);

/* --- searching ---------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL At(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL AtC(uint32_t needle, uint32_t haystack);
/* offset: characters skipped before the search starts (0-based). */
ZU_API uint32_t ZU_STDCALL At3(uint32_t needle, uint32_t haystack, uint32_t offset);
/* The haystack up to its first zero byte. */
ZU_API uint32_t ZU_STDCALL RAt(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL RAt3(uint32_t needle, uint32_t haystack, uint32_t offset);
ZU_API uint32_t ZU_STDCALL __At(const char *needle, const char *haystack);
ZU_API uint32_t ZU_STDCALL __Rat(const char *needle, const char *haystack);
ZU_API ZU_LOGIC ZU_STDCALL InString(uint32_t needle, uint32_t haystack);
ZU_API ZU_LOGIC ZU_STDCALL _INSTR(uint32_t needle, uint32_t haystack);
/* The $ operator: needle $ haystack, both STRING; a LOGIC result. _PINSTR_REF takes
   by-reference operands too. */
ZU_API ZU_RESULT ZU_STDCALL _PINSTR(USUAL needle, USUAL haystack);
ZU_API ZU_RESULT ZU_STDCALL _PINSTR_REF(USUAL needle, USUAL haystack);
/* Non-overlapping occurrences; Occurs3 starts at position start (0 or 1: the beginning). */
ZU_API uint32_t ZU_STDCALL Occurs(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL Occurs3(uint32_t needle, uint32_t haystack, uint32_t start);
/* The memo line (width 79, tab size 4, word wrap) of the first / last occurrence. */
ZU_API uint32_t ZU_STDCALL ATLine(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL RATLine(uint32_t needle, uint32_t haystack);
ZU_API uint32_t ZU_STDCALL ATCLine(uint32_t needle, uint32_t haystack);

/* --- replacing ---------------------------------------------------------------------- */
/* Counted: string, search, [replace], [first occurrence to replace], [how many]. */
ZU_API ZU_RESULT ZU_CDECL StrTran(uint32_t count, ...);
/* Counted: string, [hard-return replacement]. A further argument is not used. */
ZU_API ZU_RESULT ZU_CDECL MemoTran(uint32_t count, ...);
/* Soft returns (141) become carriage returns, in place; the string itself is returned. */
ZU_API uint32_t ZU_STDCALL HardCR(uint32_t str);

/* --- matching ----------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL _Like(uint32_t pattern, uint32_t text);
ZU_API uint32_t ZU_STDCALL SoundEx(uint32_t str);
ZU_API uint32_t ZU_STDCALL Proper(uint32_t str);

/* --- numbered texts ----------------------------------------------------------------- */
/* A module that supplies numbered texts exports, under the name ZU_TEXT_TABLE_NAME, an
   array of entries sorted by number and ended by an entry whose text is null. */
typedef struct ZU_TEXTENTRY {
  uint32_t number;
  const char *text;
} ZU_TEXTENTRY;
ZU_STATIC_ASSERT(sizeof(ZU_TEXTENTRY) == 8, "text entry is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_TEXTENTRY, number) == 0, "number at 0");
ZU_STATIC_ASSERT(offsetof(ZU_TEXTENTRY, text) == 4, "text at 4");
#define ZU_TEXT_TABLE_NAME "ZuTextTable"
/* The longest text LoadResString reads. */
#define ZU_TEXT_MAX 1024u

/* Counted: default, id, [module]: the module's text number id (at most 1023 bytes), else the
   default. The module is hInst_RT, a loaded library's name (STRING) or its handle (PTR). */
ZU_API ZU_RESULT ZU_CDECL LoadResString(uint32_t count, ...);

/* --- memory buffers (raw addresses, no checks) --------------------------------------- */
ZU_API void *ZU_STDCALL MemSet(void *buffer, uint32_t byte, uint32_t n);
ZU_API void *ZU_STDCALL MemClear(void *buffer, uint32_t n);
ZU_API void *ZU_STDCALL MemCopy(void *target, const void *source, uint32_t n);
ZU_API void *ZU_STDCALL MemMove(void *target, const void *source, uint32_t n);
/* min(n, length) bytes of a STRING, no terminator; nothing for a null string or target. */
ZU_API void *ZU_STDCALL MemCopyString(void *target, uint32_t str, uint32_t n);
ZU_API int32_t ZU_STDCALL MemComp(const void *a, const void *b, uint32_t n);
ZU_API void *ZU_STDCALL MemUpper(void *buffer, uint32_t n);
ZU_API void *ZU_STDCALL MemChr(const void *buffer, uint32_t byte, uint32_t n);
/* count elements of 16 / 32 bits. */
ZU_API void *ZU_STDCALL MemWord(const void *buffer, uint32_t value, uint32_t count);
ZU_API void *ZU_STDCALL MemShort(const void *buffer, uint32_t value, uint32_t count);
ZU_API void *ZU_STDCALL MemDWord(const void *buffer, uint32_t value, uint32_t count);
ZU_API void *ZU_STDCALL MemInt(const void *buffer, uint32_t value, uint32_t count);
ZU_API void *ZU_STDCALL MemLong(const void *buffer, uint32_t value, uint32_t count);
/* Copies up to and including the first byte equal to `byte`, at most n bytes; the target
   address after the copied byte, or null when it did not occur. */
ZU_API void *ZU_STDCALL MemCCopy(void *target, const void *source, uint32_t byte, uint32_t n);
/* 1-based position of the first carriage return (13) in the first n bytes, or 0. */
ZU_API uint32_t ZU_STDCALL MemAtSpecial(const void *buffer, uint32_t n);

ZU_END_DECLS

#endif
