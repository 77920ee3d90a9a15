/* Nation support: collation, case mapping, character classes, the ANSI and OEM code pages,
   the record order of the external sort and the numbered message texts, all through one
   replaceable table of 24 functions.

   The runtime fills the table at start-up from the nation library ZULENATN.DLL (an ELF
   shared object installed beside libzulerunt.so) or, when that library is absent, with its
   own built-in functions. Every exported function of the table section below calls its
   slot with its own arguments. SetNatDLL switches to another library while the program
   runs: a function address read from the table before the switch must not be kept.

   Texts and strings. A STRING travels as its value word (the address of its characters,
   0 for the null string); the classification functions read only the first byte and so
   take a STRING or a zero-terminated text alike, while _NGet, _NPut and _NNextI take a
   STRING: its length bounds the position. The ANSI code page of the built-in functions is
   Windows-1252, the OEM code page 850.

   Collation. CompString(a, b) answers -1, 0 or 1 over the shorter length, and a string
   equals every string it begins with ("abc" against "ab" is 0, "ab" against "abc" is -1).
   With fDict_RT TRUE the texts go to the locale comparison hook (locale dwLocaleID_RT,
   flags dwCmpFlags_RT); with FALSE to the compatible hook, which by default compares
   unsigned bytes.

   A nation library exports, by these names:
     NATINIT(module, table)  standard call; fills every slot of the table it is given and
                              answers 0, or nonzero to refuse (the table then is ignored
                              and the previous one stays in force);
     NATEXIT()               standard call; releases what NATINIT set up; answers 0;
     NATSETWINFUNC(fn)       optional; replaces the library's locale comparison hook when
     NATSETSKELFUNC(fn)      fn is not 0 (the compatible hook), answers the previous one;
     NATMSGTABLE             optional data: a ZU_NATMSGTABLE of its numbered texts, sorted
                              by number (the runtime copies a text into a 256-byte buffer,
                              so texts longer than 255 bytes are cut).
   A library may fill its slots from NationBuiltinTable and leave its hooks to the runtime
   (NationBuiltinHook): the built-in functions collate through the runtime's hooks. */
#ifndef ZULENO_NATION_H
#define ZULENO_NATION_H

#include <zuleno/faults.h>
#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- the function table ------------------------------------------------------------- */
/* One field of the record order: the field's offset in the record, its length, and the
   flag word. The kind is the lowest flag byte (ZU_SF_SIGNED, ZU_SF_BYTES, ZU_SF_NOCASE;
   none of them: text compared with _Tcmp); ZU_SF_DESCEND reverses the field. */
typedef struct ZU_SORTFIELD {
  uint32_t offset;
  uint32_t length;
  uint32_t flags;
} ZU_SORTFIELD;
ZU_STATIC_ASSERT(sizeof(ZU_SORTFIELD) == 12, "a sort field is 12 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_SORTFIELD, offset) == 0, "offset first");
ZU_STATIC_ASSERT(offsetof(ZU_SORTFIELD, length) == 4, "length second");
ZU_STATIC_ASSERT(offsetof(ZU_SORTFIELD, flags) == 8, "flags third");

enum {
  ZU_SF_SIGNED = 0x80,  /* a signed 32-bit number (the field length is not used) */
  ZU_SF_BYTES = 0x04,   /* raw bytes, unsigned */
  ZU_SF_NOCASE = 0x01,  /* text, case ignored */
  ZU_SF_DESCEND = 0x100 /* the field sorts in reverse */
};

/* The locale comparison: locale, flags (ZU_CMP_IGNORECASE), first text and its length,
   second text and its length (a negative length: up to the zero byte); answers 1, 2 or 3
   for less, equal, greater, and 0 when it cannot compare. */
enum { ZU_CMP_LESS = 1, ZU_CMP_EQUAL = 2, ZU_CMP_GREATER = 3 };
enum { ZU_CMP_IGNORECASE = 1 };
typedef int32_t(ZU_STDCALL *ZU_LOCALECOMPFN)(uint32_t locale, uint32_t flags, const char *a,
                                             int32_t la, const char *b, int32_t lb);
/* The compatible comparison: first text, its length, second text, its length; -1, 0, 1. */
typedef int32_t(ZU_STDCALL *ZU_BYTECOMPFN)(const char *a, uint32_t la, const char *b,
                                           uint32_t lb);

typedef struct ZU_NATIONTABLE {
  ZU_RESULT(ZU_STDCALL *Descend)(USUAL value);                                  /*  0 */
  int32_t(ZU_STDCALL *CompString)(uint32_t a, uint32_t b);                      /*  1 */
  int32_t(ZU_STDCALL *Tcmp)(const char *a, const char *b, uint32_t n);          /*  2 */
  ZU_LOGIC(ZU_STDCALL *SOrder)(const void *a, const void *b);                   /*  3 */
  void(ZU_STDCALL *SOrderInit)(const ZU_SORTFIELD *fields, uint32_t count);     /*  4 */
  char *(ZU_STDCALL *UpperPsz)(char *psz);                                      /*  5 */
  ZU_LOGIC(ZU_STDCALL *IsUpper)(uint32_t text);                                 /*  6 */
  ZU_LOGIC(ZU_STDCALL *IsLower)(uint32_t text);                                 /*  7 */
  ZU_LOGIC(ZU_STDCALL *IsAlpha)(uint32_t text);                                 /*  8 */
  uint32_t(ZU_STDCALL *Upper)(uint32_t str);                                    /*  9 */
  uint32_t(ZU_STDCALL *Lower)(uint32_t str);                                    /* 10 */
  uint32_t(ZU_STDCALL *UpCase)(uint32_t c);                                     /* 11 */
  uint32_t(ZU_STDCALL *LowCase)(uint32_t c);                                    /* 12 */
  uint32_t(ZU_STDCALL *NGet)(uint32_t text, uint32_t pos);                      /* 13 */
  uint32_t(ZU_STDCALL *NPut)(uint32_t text, uint32_t pos, uint32_t c);          /* 14 */
  uint32_t(ZU_STDCALL *NPrevI)(uint32_t pos);                                   /* 15 */
  uint32_t(ZU_STDCALL *NNextI)(uint32_t text, uint32_t pos);                    /* 16 */
  uint32_t(ZU_STDCALL *Ansi2Oem)(uint32_t str);                                 /* 17 */
  char *(ZU_STDCALL *Ansi2OemBuff)(char *target, const char *source, uint32_t n); /* 18 */
  uint32_t(ZU_STDCALL *Oem2Ansi)(uint32_t str);                                 /* 19 */
  char *(ZU_STDCALL *Oem2AnsiBuff)(char *target, const char *source, uint32_t n); /* 20 */
  ZU_LOGIC(ZU_STDCALL *IsAlphaNum)(uint32_t text);                              /* 21 */
  char *(ZU_STDCALL *DbcsNext)(const char *p);                                  /* 22 */
  char *(ZU_STDCALL *DbcsPrev)(const char *start, const char *p);               /* 23 */
} ZU_NATIONTABLE;
ZU_STATIC_ASSERT(sizeof(ZU_NATIONTABLE) == 24 * 4, "the nation table has 24 slots");
ZU_STATIC_ASSERT(offsetof(ZU_NATIONTABLE, DbcsPrev) == 23 * 4, "slot order");

/* The entry points of a nation library. */
typedef int32_t(ZU_STDCALL *ZU_NATINITFN)(void *module, ZU_NATIONTABLE *table);
typedef int32_t(ZU_STDCALL *ZU_NATEXITFN)(void);
typedef void *(ZU_STDCALL *ZU_NATSETFUNCFN)(void *fn);

/* --- numbered texts ------------------------------------------------------------------- */
typedef struct ZU_NATMSG {
  uint32_t number;
  const char *text;
} ZU_NATMSG;
typedef struct ZU_NATMSGTABLE {
  uint32_t count;
  const ZU_NATMSG *messages; /* ascending numbers */
} ZU_NATMSGTABLE;
ZU_STATIC_ASSERT(sizeof(ZU_NATMSG) == 8, "a message entry is 8 bytes");
ZU_STATIC_ASSERT(sizeof(ZU_NATMSGTABLE) == 8, "the message table header is 8 bytes");

/* The numbers the runtime asks a nation library for: the bases of the numbered ranges
   here, the single texts from natmsgs.inc. */
enum {
  ZU_NMSG_MONTH = 4096,       /* + 0 to 11: January to December (calnames.inc) */
  ZU_NMSG_DAY = 4108,         /* + 0 to 6: Sunday to Saturday (calnames.inc) */
  ZU_NMSG_GENERAL = 16384,    /* + general error code g, for g below ZU_NMSG_GENERAL_COUNT */
  ZU_NMSG_GENERAL_COUNT = 55,
  ZU_NMSG_OS = 16448,         /* + operating-system code e, for e below ZU_NMSG_OS_COUNT */
  ZU_NMSG_OS_COUNT = 259,
  ZU_NMSG_FAULT = 17349,      /* + row of faults.inc, access violation first */
  ZU_NMSG_FAULT_LAST = ZU_NMSG_FAULT + ZU_FAULT_COUNT - 1,
#define ZU_NATMSG(name, number, text) ZU_NMSG_##name = number,
#include "natmsgs.inc"
#undef ZU_NATMSG
};

/* --- the exported functions of the table ------------------------------------------------ */
/* LONGINT: -v; DATE: 6364425 - v; FLOAT: a new FLOAT of -v; STRING: a copy with every byte
   replaced by its mirror in the collation (fDict_RT TRUE) or by 255 - c; LOGIC: negated;
   any other value unchanged. Applied twice it gives back an equal value. */
ZU_API ZU_RESULT ZU_STDCALL Descend(USUAL value);
ZU_API int32_t ZU_STDCALL CompString(uint32_t a, uint32_t b);
/* Both texts over n bytes. */
ZU_API int32_t ZU_STDCALL _Tcmp(const char *a, const char *b, uint32_t n);
/* TRUE when record a sorts strictly before record b over the fields of _SOrderInit (so
   with no fields, or equal records, the answer is FALSE). */
ZU_API ZU_LOGIC ZU_STDCALL _SOrder(const void *a, const void *b);
/* Keeps a copy of the fields. */
ZU_API void ZU_STDCALL _SOrderInit(const ZU_SORTFIELD *fields, uint32_t count);
ZU_API char *ZU_STDCALL __UpperPsz(char *psz);
/* LOGIC for the first character; a null text is FALSE. */
ZU_API ZU_LOGIC ZU_STDCALL IsUpper(uint32_t text);
ZU_API ZU_LOGIC ZU_STDCALL IsLower(uint32_t text);
ZU_API ZU_LOGIC ZU_STDCALL IsAlpha(uint32_t text);
ZU_API ZU_LOGIC ZU_STDCALL IsAlphaNum(uint32_t text);
/* In place over the STRING's length; the STRING itself is the result. Callers that need a
   new string copy first. */
ZU_API uint32_t ZU_STDCALL Upper(uint32_t str);
ZU_API uint32_t ZU_STDCALL UpperA(uint32_t str);
ZU_API uint32_t ZU_STDCALL Lower(uint32_t str);
ZU_API uint32_t ZU_STDCALL LowerA(uint32_t str);
/* One character; with fDict_RT FALSE only a-z and A-Z change. */
ZU_API uint32_t ZU_STDCALL _UpCase(uint32_t c);
ZU_API uint32_t ZU_STDCALL _LowCase(uint32_t c);
/* Character stepping with 0-based positions: the character at pos (0 beyond the end); the
   text with c stored at pos (nothing stored beyond the end); pos - 1 and 0 for 0;
   pos + 1 but at most the length. */
ZU_API uint32_t ZU_STDCALL _NGet(uint32_t text, uint32_t pos);
ZU_API uint32_t ZU_STDCALL _NPut(uint32_t text, uint32_t pos, uint32_t c);
ZU_API uint32_t ZU_STDCALL _NPrevI(uint32_t pos);
ZU_API uint32_t ZU_STDCALL _NNextI(uint32_t text, uint32_t pos);
/* New STRINGs in the other code page; the ...Buff forms convert n bytes into target (which
   may be the source) and answer target; the ...A forms convert a STRING in place. */
ZU_API uint32_t ZU_STDCALL Ansi2Oem(uint32_t str);
ZU_API char *ZU_STDCALL Ansi2OemBuff(char *target, const char *source, uint32_t n);
ZU_API uint32_t ZU_STDCALL Ansi2OemA(uint32_t str);
ZU_API uint32_t ZU_STDCALL Oem2Ansi(uint32_t str);
ZU_API char *ZU_STDCALL Oem2AnsiBuff(char *target, const char *source, uint32_t n);
ZU_API uint32_t ZU_STDCALL Oem2AnsiA(uint32_t str);
/* The next character (p itself at the zero byte) and the previous one (start at most). */
ZU_API char *ZU_STDCALL DbcsNext(const char *p);
ZU_API char *ZU_STDCALL DbcsPrev(const char *start, const char *p);

/* --- loading and texts --------------------------------------------------------------------- */
/* Loads the library by its current name with the start-up parameter (kept for SetNatDLL):
   0 on success (also when there is no library: the built-in table is used), -1 when the
   library lacks NATINIT (an error is raised), and NATINIT's own nonzero answer when it
   refuses (the built-in table is then in use). */
ZU_API int32_t ZU_STDCALL NationInit(uint32_t param);
/* 0, or -1 when the library lacks NATEXIT (it then stays in use). */
ZU_API int32_t ZU_STDCALL NationExit(void);
/* TRUE when the named library was found, loaded and initialised and is now in use. A name
   without a directory is looked for beside the runtime first, then by the file search. On
   failure the default library (or the built-in table) is in use again. */
ZU_API ZU_LOGIC ZU_STDCALL SetNatDLL(const char *name);
/* New STRINGs: the library name; the version text ("US ASCII (Internal)" without a
   library); the text of a general error code; the text of an operating-system error code
   (both empty without a library). */
ZU_API uint32_t ZU_STDCALL GetNatDLL(void);
ZU_API uint32_t ZU_STDCALL NVersion(void);
ZU_API uint32_t ZU_STDCALL ErrString(uint32_t genCode);
ZU_API uint32_t ZU_STDCALL DosErrString(uint32_t osCode);
/* The library's text n in a 256-byte static buffer; empty without a library or text. */
ZU_API const char *ZU_STDCALL _GetStringDXAX(uint32_t number);
/* Counted: [PTR]. The previous comparison hook as a PTR; see the hook rules above. */
ZU_API ZU_RESULT ZU_CDECL SetWinCompFunc(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetSkelCompFunc(uint32_t count, ...);

/* --- for nation libraries -------------------------------------------------------------------- */
/* Fills the 24 slots with the runtime's built-in functions. */
ZU_API void ZU_STDCALL NationBuiltinTable(ZU_NATIONTABLE *table);
/* The hooks through which the built-in functions collate: which 0 is the locale
   comparison, 1 the compatible one. A fn that is not 0 replaces the hook. Answers the
   previous hook (0 for another which). The hooks go back to their defaults whenever the
   built-in table is installed. */
ZU_API void *ZU_STDCALL NationBuiltinHook(uint32_t which, void *fn);

/* --- for index drivers ------------------------------------------------------------------------ */
/* The sort key of n bytes of text under the collation _Tcmp applies now: for two texts of
   the same length, unsigned byte order of their keys (a key that is a prefix of another
   sorting first) is _Tcmp's order, and equal keys stand for texts _Tcmp calls equal. The key
   is written into out when it fits in cap bytes; the answer is its length either way, or
   0xFFFFFFFF when the collation in force has no sort key (a library's own functions or a
   replaced comparison hook): the caller then compares with _Tcmp. */
ZU_API uint32_t ZU_STDCALL NationSortKey(const char *text, uint32_t n, void *out, uint32_t cap);

ZU_END_DECLS
#endif
