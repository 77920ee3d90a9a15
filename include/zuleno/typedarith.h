/* The typed numeric families that compiled code calls when it knows its operand types:
   FLOAT (the USUAL's floating type with display decimals), REAL4, REAL8, LONGINT and DWORD;
   the float delta, FloatFormat, FloatNext, CompPoly and Integer.

   Register conventions (regparm: the first argument in EAX, the second in EDX):
   - Integers travel in EAX (left) and EDX (right); the result comes back in EAX.
   - A FLOAT travels as the address of its payload (the double; decimals and digits in the
     header before it); a FLOAT result is a new FLOAT's payload address in EAX.
   - A REAL4 travels as its 32-bit pattern in an integer register, REAL4 results likewise in
     EAX; only _FAD and _FSB take their two REAL4 operands on the stack (standard call).
   - REAL8 arithmetic, increment, decrement, negation, zero test and comparison take their
     operands by value on the stack (standard call); the REAL8 conversions to integers and to
     REAL4 (and _D2T) take their operand in EAX:EDX; every REAL8 result is its 64-bit pattern
     in EAX:EDX.
   - Comparisons answer in the flags: signed-style (JL/JE/JG) for LONGINT, REAL4, REAL8 and
     FLOAT, unsigned-style (JB/JE/JA) for DWORD; zero tests set ZF when the value is zero.
     They preserve EAX, ECX and EDX. Only assembly can call them; they are declared here as
     labels.

   Errors go through the raisers with substitution allowed: a FLOAT conversion that does not
   fit raises the conversion error of "FLOAT=>"; FLOAT arithmetic raises FLOAT:ADD ... with
   general code 5 (zero divide), 4 (overflow) or 6 (invalid); REAL4 arithmetic names
   "REAL4=" and the operation, REAL4 conversions "REAL4=" and the target (SHORT, WORD, LONG,
   DWORD); REAL8 conversions REAL8=>SHORT or REAL8=>LONG; the integer families LONG:MUL ...
   DWORD:MOD. Every truncating conversion runs under the truncating control word for its
   store only; the working word is in force again when it returns. */
#ifndef ZULENO_TYPEDARITH_H
#define ZULENO_TYPEDARITH_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#ifndef ZU_REGPARM
#define ZU_REGPARM(n) __attribute__((regparm(n)))
#endif

/* --- FLOAT ------------------------------------------------------------------------------ */
/* EAX = SHORTINT (low 16 bits, signed), WORD (low 16, unsigned), LONGINT, DWORD -> EAX FLOAT
   with 0 decimals. */
ZU_API uint32_t ZU_REGPARM(1) _I2T(uint32_t v);
ZU_API uint32_t ZU_REGPARM(1) _W2T(uint32_t v);
ZU_API uint32_t ZU_REGPARM(1) _L2T(int32_t v);
ZU_API uint32_t ZU_REGPARM(1) _DW2T(uint32_t v);
/* EAX = REAL4, EAX:EDX = REAL8 -> EAX FLOAT with the SET DECIMALS decimals. */
ZU_API uint32_t ZU_REGPARM(1) _F2T(uint32_t real4);
ZU_API uint32_t ZU_REGPARM(2) _D2T(uint64_t real8);
/* EAX = FLOAT -> EAX. _T2L truncates (LONGINT range), _T2I truncates (-32768..32767), _T2DW
   rounds (0..4294967295), _T2W rounds (0..65535); outside: the conversion error. */
ZU_API int32_t ZU_REGPARM(1) _T2L(uint32_t flt);
ZU_API int32_t ZU_REGPARM(1) _T2I(uint32_t flt);
ZU_API uint32_t ZU_REGPARM(1) _T2DW(uint32_t flt);
ZU_API uint32_t ZU_REGPARM(1) _T2W(uint32_t flt);
/* EAX = FLOAT -> EAX REAL4 (overflow or invalid: conversion error), EAX:EDX REAL8. */
ZU_API uint32_t ZU_REGPARM(1) _T2F(uint32_t flt);
ZU_API uint64_t ZU_REGPARM(1) _T2D(uint32_t flt);
/* EAX = left FLOAT, EDX = right FLOAT -> EAX new FLOAT. Decimals: sum and difference the
   larger of the two, product their sum, quotient and remainder the SET DECIMALS value. */
ZU_API uint32_t ZU_REGPARM(2) _TAD(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _TSB(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _TML(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _TDV(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _TMO(uint32_t a, uint32_t b);
/* EAX = FLOAT -> EAX new FLOAT, decimals kept; _TNG of a null FLOAT is null. */
ZU_API uint32_t ZU_REGPARM(1) _TINC(uint32_t a);
ZU_API uint32_t ZU_REGPARM(1) _TDEC(uint32_t a);
ZU_API uint32_t ZU_REGPARM(1) _TNG(uint32_t a);
/* EAX = FLOAT -> ZF set when the upper 32 bits of the double are 0. */
ZU_API void _TZR(void);
/* EAX = left, EDX = right FLOAT -> signed-style flags, the float delta honoured. */
ZU_API void _TCP(void);

/* --- REAL4 ------------------------------------------------------------------------------ */
ZU_API uint32_t ZU_REGPARM(1) _I2F(uint32_t v);
ZU_API uint32_t ZU_REGPARM(1) _W2F(uint32_t v);
ZU_API uint32_t ZU_REGPARM(1) _L2F(int32_t v);
ZU_API uint32_t ZU_REGPARM(1) _DW2F(uint32_t v);
/* EAX = REAL4 -> EAX, all truncating toward zero; outside the range: conversion error. */
ZU_API int32_t ZU_REGPARM(1) _F2I(uint32_t real4);
ZU_API uint32_t ZU_REGPARM(1) _F2W(uint32_t real4);
ZU_API int32_t ZU_REGPARM(1) _F2L(uint32_t real4);
ZU_API uint32_t ZU_REGPARM(1) _F2DW(uint32_t real4);
/* Standard call, both REAL4 on the stack -> EAX. */
ZU_API uint32_t ZU_STDCALL _FAD(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_STDCALL _FSB(uint32_t a, uint32_t b);
/* EAX = left, EDX = right REAL4 -> EAX. _FML multiplies in double precision and rounds. */
ZU_API uint32_t ZU_REGPARM(2) _FML(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _FDV(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _FMO(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(1) _FINC(uint32_t a);
ZU_API uint32_t ZU_REGPARM(1) _FDEC(uint32_t a);
/* The sign flips unless the exponent bits are all 0 (zeros and denormals keep theirs). */
ZU_API uint32_t ZU_REGPARM(1) _FNG(uint32_t a);
/* EAX = REAL4 -> ZF set for +0 and -0. */
ZU_API void _FZR(void);
/* EAX = left, EDX = right REAL4 -> signed-style flags. */
ZU_API void _FCP(void);

/* --- REAL8 ------------------------------------------------------------------------------ */
/* EAX = integer -> EAX:EDX REAL8. */
ZU_API uint64_t ZU_REGPARM(1) _I2D(uint32_t v);
ZU_API uint64_t ZU_REGPARM(1) _W2D(uint32_t v);
ZU_API uint64_t ZU_REGPARM(1) _L2D(int32_t v);
ZU_API uint64_t ZU_REGPARM(1) _DW2D(uint32_t v);
ZU_API uint64_t ZU_REGPARM(1) _F2D(uint32_t real4);
/* EAX:EDX = REAL8 -> EAX, all rounding to nearest; outside the range: conversion error. */
ZU_API int32_t ZU_REGPARM(2) _D2I(uint64_t real8);
ZU_API uint32_t ZU_REGPARM(2) _D2W(uint64_t real8);
ZU_API int32_t ZU_REGPARM(2) _D2L(uint64_t real8);
ZU_API uint32_t ZU_REGPARM(2) _D2DW(uint64_t real8);
ZU_API uint32_t ZU_REGPARM(2) _D2F(uint64_t real8);
/* Standard call, operands by value on the stack -> EAX:EDX. A zero divisor of _DDV and _DMO
   raises the zero-divide error; without a substitute the result is the divisor. */
ZU_API uint64_t ZU_STDCALL _DAD(double a, double b);
ZU_API uint64_t ZU_STDCALL _DSB(double a, double b);
ZU_API uint64_t ZU_STDCALL _DML(double a, double b);
ZU_API uint64_t ZU_STDCALL _DDV(double a, double b);
ZU_API uint64_t ZU_STDCALL _DMO(double a, double b);
ZU_API uint64_t ZU_STDCALL _DINC(double a);
ZU_API uint64_t ZU_STDCALL _DDEC(double a);
ZU_API uint64_t ZU_STDCALL _DNG(double a);
/* Standard call, one REAL8 on the stack -> ZF set when its exponent bits are all 0. */
ZU_API void _DZR(void);
/* Standard call, two REAL8 on the stack -> signed-style flags. */
ZU_API void _DCP(void);
/* Standard call, one REAL8 on the stack: pushed onto the x87 stack. */
ZU_API void _PushI87Real8(void);
/* The top of the x87 stack popped into EAX:EDX as a REAL8. */
ZU_API void _PopI87Real8(void);

/* --- LONGINT and DWORD ------------------------------------------------------------------ */
/* EAX = left, EDX = right -> EAX. Overflow: numeric overflow error, result 0x7FFFFFFF.
   Zero divisor: zero-divide error, result 0. -2147483648 / -1 overflows; its remainder is 0. */
ZU_API int32_t ZU_REGPARM(2) _LML(int32_t a, int32_t b);
ZU_API int32_t ZU_REGPARM(2) _LDV(int32_t a, int32_t b);
ZU_API int32_t ZU_REGPARM(2) _LMO(int32_t a, int32_t b);
ZU_API uint32_t ZU_REGPARM(2) _DWML(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _DWDV(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_REGPARM(2) _DWMO(uint32_t a, uint32_t b);
/* EAX = left, EDX = right -> flags (signed for _LCP, unsigned for _DWCP). */
ZU_API void _LCP(void);
ZU_API void _DWCP(void);

/* --- the float delta and friends ---------------------------------------------------------- */
/* Counted convention: with exactly one LONGINT or FLOAT argument the delta takes its value;
   the result is a new FLOAT holding the delta in force before the call. */
ZU_API ZU_RESULT ZU_CDECL SetFloatDelta(uint32_t count, ...);
/* A new FLOAT of the value with the given decimals (negative: kept) and display width
   (negative: the length of the number's text with those decimals). */
ZU_API uint32_t ZU_STDCALL FloatFormat(uint32_t flt, int32_t length, int32_t decimals);
/* A new FLOAT of the value plus the delta (or 10 to the minus SET DECIMALS when it is 0). */
ZU_API uint32_t ZU_STDCALL FloatNext(uint32_t flt);
/* -1, 0 or 1 by the type-ordered comparison of two USUALs. */
ZU_API int32_t ZU_STDCALL CompPoly(USUAL a, USUAL b);
/* A LONGINT unchanged, a FLOAT truncated to a LONGINT; any other type raises the argument
   error of INTEGER and comes back as it was. */
ZU_API ZU_RESULT ZU_STDCALL Integer(USUAL u);

ZU_END_DECLS

#endif
