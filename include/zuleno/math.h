/* The numeric library of the language: rounding, powers and logarithms, trigonometry, the
   factorial, the pseudo-random generator and the absolute values, minimum and maximum.

   Arguments written USUAL are passed by value (two words, value first). A FLOAT in a typed
   position travels as its payload address, and the functions typed to answer a FLOAT return
   the payload address of a new FLOAT block (or of a static one after an error). A REAL4
   travels as its 32-bit pattern; a REAL8 result comes back in the register pair.

   Every function works on the x87 unit and leaves it with an empty register stack, the
   working control word loaded and its exception flags clear. Wrong argument types raise the
   argument type error (expected type FLOAT) with the function's symbol; results that the
   unit flags as invalid, divided by zero or overflowed raise the numeric overflow error. */
#ifndef ZULENO_MATH_H
#define ZULENO_MATH_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* Rounding. Round answers a LONGINT for 0 or fewer places when the result fits in
   -2147483647..2147483647, otherwise a FLOAT (0 decimals for places <= 0, the places as its
   decimals above 0). Floor and Ceil answer a LONGINT, or a FLOAT with 0 decimals when the
   rounded value is 0 or does not fit in 32 bits. */
ZU_API ZU_RESULT ZU_STDCALL Round(USUAL value, int32_t places);
ZU_API ZU_RESULT ZU_STDCALL Floor(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL Ceil(USUAL value);
ZU_API uint32_t ZU_STDCALL Frac(uint32_t flt);
ZU_API uint32_t ZU_STDCALL Fact(uint32_t n);

/* Powers and logarithms; FLOAT results with the SET DECIMALS decimals. */
ZU_API ZU_RESULT ZU_STDCALL POW(USUAL base, USUAL exponent);
ZU_API uint32_t ZU_STDCALL EXP(USUAL x);
ZU_API uint32_t ZU_STDCALL LOG(USUAL x);
ZU_API uint32_t ZU_STDCALL Log10(USUAL x);
ZU_API uint32_t ZU_STDCALL SQRT(USUAL x);

/* Trigonometry in radians; 0 decimals for a LONGINT argument, SET DECIMALS for a FLOAT. */
ZU_API uint32_t ZU_STDCALL Sin(USUAL x);
ZU_API uint32_t ZU_STDCALL Cos(USUAL x);
ZU_API uint32_t ZU_STDCALL Tan(USUAL x);
ZU_API uint32_t ZU_STDCALL Cot(USUAL x);
ZU_API uint32_t ZU_STDCALL ATan(USUAL x);
ZU_API uint32_t ZU_STDCALL ACot(USUAL x);

/* Counted convention: an optional seed (a number above 0 seeds, 0 or below seeds from the
   tick count, anything else continues the sequence). Answers a FLOAT in [0, 1). */
ZU_API ZU_RESULT ZU_CDECL Rand(uint32_t count, ...);

/* Absolute values, minimum and maximum. Min and Max answer one of their arguments. */
ZU_API ZU_RESULT ZU_STDCALL Abs(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL Min(USUAL a, USUAL b);
ZU_API ZU_RESULT ZU_STDCALL Max(USUAL a, USUAL b);
ZU_API int32_t ZU_STDCALL AbsLong(int32_t n);
ZU_API int32_t ZU_STDCALL AbsShort(int16_t n);
ZU_API uint32_t ZU_STDCALL AbsReal4(uint32_t bits);
ZU_API uint64_t ZU_STDCALL AbsReal8(double value);
ZU_API uint32_t ZU_STDCALL AbsFloat(uint32_t flt);

ZU_END_DECLS

#endif
