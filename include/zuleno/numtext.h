/* Numbers as text and text as numbers: the _Str family, the typed converters that write into
   the shared scratch area, the fixed-width hexadecimal and decimal writers, Chr, Asc, LTOC,
   the numeric text settings and the readers Val, StrToLong, StrToFloat and Psz2Float.

   A FLOAT travels as the payload address of its block, a STRING as the address of its first
   character. The converters that return `const char *` give the address of the scratch area
   (zero-terminated); the text is valid until the next formatting call. */
#ifndef ZULENO_NUMTEXT_H
#define ZULENO_NUMTEXT_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* Counted convention: number, [width], [decimals]. */
ZU_API ZU_RESULT ZU_CDECL _Str(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL __Str(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL StrZero(uint32_t count, ...);

ZU_API uint32_t ZU_STDCALL _Str1(uint32_t flt);
ZU_API uint32_t ZU_STDCALL _Str2(uint32_t flt, int32_t width);
ZU_API uint32_t ZU_STDCALL _Str3(uint32_t flt, int32_t width, int32_t decimals);
ZU_API uint32_t ZU_STDCALL __Str3(uint32_t flt, int32_t width, int32_t decimals);
ZU_API uint32_t ZU_STDCALL NTrim(USUAL u);
ZU_API uint32_t ZU_STDCALL NTrimLong(int32_t n);

ZU_API const char *ZU_STDCALL _L2C(int32_t n);
ZU_API const char *ZU_STDCALL _L2CS(int32_t n);
ZU_API const char *ZU_STDCALL _L2CF(int32_t n);
ZU_API const char *ZU_STDCALL _I2C(int16_t n);
ZU_API const char *ZU_STDCALL _I2CS(int16_t n);
ZU_API const char *ZU_STDCALL _I2CF(int16_t n);
ZU_API const char *ZU_STDCALL _T2C(uint32_t flt);
ZU_API const char *ZU_STDCALL _T2CS(uint32_t flt);
ZU_API const char *ZU_STDCALL _F2C(float v);
ZU_API const char *ZU_STDCALL _D2C(double v);
ZU_API const char *ZU_STDCALL StrLong(int32_t n, int32_t width, int32_t decimals);
ZU_API const char *ZU_STDCALL StrFloat(uint32_t flt, int32_t width, int32_t decimals);
ZU_API const char *ZU_STDCALL Float2Psz(const USUAL *u, int32_t width, int32_t decimals);
/* Appends the decimal separator and decimals-setting zeros at pos (inside the scratch area);
   returns the new end. */
ZU_API char *ZU_STDCALL I2LongDec(char *pos);

ZU_API void ZU_STDCALL _HexByte(uint32_t v, char *out);
ZU_API void ZU_STDCALL _HexWord(uint32_t v, char *out);
ZU_API void ZU_STDCALL _Hex(uint32_t v, char *out);
ZU_API void ZU_STDCALL _DecByte(uint32_t v, char *out);
ZU_API void ZU_STDCALL _DecWord(uint32_t v, char *out);
ZU_API void ZU_STDCALL _Dec(uint32_t v, char *out);

ZU_API uint32_t ZU_STDCALL Chr(uint32_t code);
ZU_API uint32_t ZU_STDCALL ChrStatic(uint32_t code);
ZU_API uint32_t ZU_STDCALL LTOC(ZU_LOGIC l);
ZU_API uint32_t ZU_STDCALL Asc(uint32_t str);

ZU_API ZU_RESULT ZU_STDCALL Val(uint32_t str);
ZU_API ZU_RESULT ZU_STDCALL _Val(uint32_t str);
ZU_API uint32_t ZU_STDCALL StrToFloat(uint32_t str);
ZU_API int32_t ZU_STDCALL StrToLong(uint32_t str, uint32_t base);
ZU_API uint32_t ZU_STDCALL Psz2Float(const char *psz, int32_t width, int32_t decimals);

/* Settings (counted convention, previous value returned). SetDecimal, SetDigit and SetFixed
   are declared with the other settings in runtime.h. */
ZU_API ZU_RESULT ZU_CDECL SetDecimalSep(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetThousandSep(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetDigitFixed(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetScience(uint32_t count, ...);

ZU_END_DECLS

#endif
