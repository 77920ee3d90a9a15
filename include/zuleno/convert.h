/* Conversions between USUAL values and typed values, called by compiled code when a USUAL
   is assigned to a typed variable or passed to a typed parameter, and the checks of
   by-reference arguments.

   Register convention of the _P2* conversions (regparm): the USUAL's value word in EAX, its
   type word in EDX; the typed result in EAX (REAL8 results in EAX:EDX). A by-reference
   source (type bit 0x80) is first replaced by the value it refers to. Every other source type
   raises the type error of the conversion's symbol ("=>LONG", "=>STRING", ...; argument 0,
   substitution allowed) and the handler's substitute, converted, is the result.

   The narrow integers check their range after the 32-bit conversion and raise the numeric
   overflow error of "=>SHORT", "=>WORD" or "=>BYTE": _P2I accepts -32768..32767 (result
   32767 otherwise), _P2W 0..65535 (65535), _P2B 0..255 (255).

   The by-reference checks (regparm): EAX the address of the referenced variable, EDX its
   flagged type word; both come back unchanged in EAX:EDX, after the type error (or, for the
   integer members, the numeric overflow error) when the check fails.

   _PCNV and _P2Buff use further registers and are assembly stubs (declared as labels):
     _PCNV    EAX value, EDX type, EBX target type code -> EAX:EDX the converted USUAL
     _P2Buff  EAX value, EDX type, EBX buffer size, EDI buffer -> the first min(length,
              size) characters of the value's text in the buffer, no terminating zero;
              EAX the number of characters written */
#ifndef ZULENO_CONVERT_H
#define ZULENO_CONVERT_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#ifndef ZU_REGPARM
#define ZU_REGPARM(n) __attribute__((regparm(n)))
#endif

/* EAX value, EDX type -> EAX. */
ZU_API uint32_t ZU_REGPARM(2) _P2Array(uint32_t value, uint32_t type);  /* ARRAY; NIL: 0 */
ZU_API uint32_t ZU_REGPARM(2) _P2Code(uint32_t value, uint32_t type);   /* CODEBLOCK */
ZU_API uint32_t ZU_REGPARM(2) _P2Object(uint32_t value, uint32_t type); /* OBJECT; NIL: 0 */
ZU_API uint32_t ZU_REGPARM(2) _P2Date(uint32_t value, uint32_t type);   /* DATE */
ZU_API uint32_t ZU_REGPARM(2) _P2Logic(uint32_t value, uint32_t type);  /* LOGIC, LONGINT */
ZU_API uint32_t ZU_REGPARM(2) _P2String(uint32_t value, uint32_t type); /* STRING; PSZ copied */
ZU_API uint32_t ZU_REGPARM(2) _P2Psz(uint32_t value, uint32_t type);    /* PSZ, STRING */
ZU_API uint32_t ZU_REGPARM(2) _P2Ptr(uint32_t value, uint32_t type);    /* PTR, PSZ */
ZU_API uint32_t ZU_REGPARM(2) _P2Symbol(uint32_t value, uint32_t type); /* SYMBOL */
/* LONGINT, SHORTINT, LOGIC; FLOAT truncated; DWORD below 2^31 (else overflow, -1). */
ZU_API int32_t ZU_REGPARM(2) _P2L(uint32_t value, uint32_t type);
/* LONGINT, SHORTINT, WORD, DWORD as they are; FLOAT rounded. */
ZU_API uint32_t ZU_REGPARM(2) _P2DW(uint32_t value, uint32_t type);
/* FLOAT; LONGINT as a new FLOAT with 0 decimals. */
ZU_API uint32_t ZU_REGPARM(2) _P2T(uint32_t value, uint32_t type);
/* FLOAT, LONGINT -> EAX:EDX REAL8. */
ZU_API uint64_t ZU_REGPARM(2) _P2D(uint32_t value, uint32_t type);
/* FLOAT, LONGINT, REAL4 -> EAX REAL4. */
ZU_API uint32_t ZU_REGPARM(2) _P2F(uint32_t value, uint32_t type);
/* As _P2L, then -32768..32767; the result sign-extended in EAX. */
ZU_API int32_t ZU_REGPARM(2) _P2I(uint32_t value, uint32_t type);
/* As _P2DW, then 0..65535. */
ZU_API uint32_t ZU_REGPARM(2) _P2W(uint32_t value, uint32_t type);
/* As _P2L, then 0..255. */
ZU_API uint32_t ZU_REGPARM(2) _P2B(uint32_t value, uint32_t type);

/* The generic converter: target LONGINT, FLOAT (REAL4 and REAL8 give FLOAT), LOGIC, BYTE,
   SHORTINT and WORD (as LONGINT), DWORD, PSZ; ARRAY, OBJECT and STRING only from a value word
   of 0. Any other target raises the type error of "=>Typed" (default allowed) and gives NIL.
   The source is returned unchanged when its type word already is the target. */
ZU_API void _PCNV(void);
ZU_API ZU_RESULT ZU_STDCALL Any2Usual(uint32_t value, uint32_t type, uint32_t target);

ZU_API void _P2Buff(void);

/* EAX address, EDX flagged type -> EAX:EDX unchanged. A reference passes when its type is
   the wanted type with 0x80, or 0x93 (a USUAL variable) holding the wanted type. */
ZU_API uint64_t ZU_REGPARM(2) _P2RefArray(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefCode(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefD(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefDate(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefF(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefL(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefLogic(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefObject(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefPtr(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefString(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefSymbol(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefT(uint32_t addr, uint32_t type);
/* PSZ; also a reference to a STRING. */
ZU_API uint64_t ZU_REGPARM(2) _P2RefPsz(uint32_t addr, uint32_t type);
/* The integer members also take references to other integer kinds with a range check of
   the referenced value (a failed check is a numeric overflow):
     _P2RefB   BYTE; SHORTINT and WORD up to 255; LONGINT and DWORD never
     _P2RefI   SHORTINT; LONGINT within -32768..32767; WORD and DWORD never
     _P2RefW   WORD and DWORD up to 65535; LONGINT and SHORTINT never
     _P2RefDW  DWORD; LONGINT never */
ZU_API uint64_t ZU_REGPARM(2) _P2RefB(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefI(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefW(uint32_t addr, uint32_t type);
ZU_API uint64_t ZU_REGPARM(2) _P2RefDW(uint32_t addr, uint32_t type);

ZU_END_DECLS

#endif
