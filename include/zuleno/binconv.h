/* Bit-level services: numbers and their binary images in STRINGs, bytes and words, swaps,
   colour values, single-character tests, the register-convention argument helpers of
   compiled code, the scrambler Crypt, and the Base64 and UU encoders between files and
   strings. Standard call unless noted.

   Images are little-endian: LONGINT 4 bytes, SHORTINT 2, REAL8 8, FLOAT 12 (bytes 0-9 the
   value as an x87 80-bit extended number, bytes 10-11 its decimals), LOGIC 1 (non-zero is
   TRUE). The readers take the first bytes of the string and give 0 (FALSE, or the null FLOAT
   constant for Bin2F) for a null string or one too short.

   The argument helpers take the address of a USUAL in EBX (and for _MAK_LONG, _MAK_WORD and
   _MAK_SHORT a default in ECX) and keep every register but EAX:
     _GET_LONG, _GET_WORD, _GET_SHORT  EAX = the value as a number; CF set for NIL (EAX 0) and
                                       after a numeric overflow (_GET_WORD: upper 16 bits
                                       not 0; _GET_SHORT: not all 0 or all 1)
     _GET_FLOAT                        EAX = the address of a FLOAT's value; CF set for NIL
                                       (EAX 0). A LONGINT gives a new FLOAT of its own, which
                                       lives as any dynamic value does (until the next
                                       allocation unless the caller keeps it rooted).
     _MAK_LONG, _MAK_WORD, _MAK_SHORT  rewrite the USUAL's value word as a number (NIL takes
                                       the default, CF set); _MAK_SHORT clears the upper 16
                                       bits of a negative SHORTINT; EAX = the value word
                                       written; CF set after a numeric overflow
     _MAK_FLOAT                        rewrites the value word as the address of a FLOAT's
                                       value: NIL takes the null FLOAT constant (CF set); a
                                       LONGINT becomes a new FLOAT of its own
   The type word of a rewritten USUAL follows its value word (LONGINT for a number, FLOAT for
   a FLOAT), so that the collector never follows a number as a reference and keeps a FLOAT
   made for it; a NIL stays NIL.
   A FLOAT in a LONGINT helper is truncated; other types raise the argument type error with
   the helper's symbol (default allowed), and the handler's answer is used in their place. */
#ifndef ZULENO_BINCONV_H
#define ZULENO_BINCONV_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- images ------------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL L2Bin(int32_t n);
ZU_API uint32_t ZU_STDCALL I2Bin(int16_t n);
ZU_API uint32_t ZU_STDCALL Real82Bin(double d);
ZU_API uint32_t ZU_STDCALL F2Bin(uint32_t flt);
ZU_API int32_t ZU_STDCALL Bin2L(uint32_t str);
/* The 16 bits zero-extended. */
ZU_API uint32_t ZU_STDCALL Bin2I(uint32_t str);
/* The REAL8's bits in EDX:EAX. */
ZU_API uint64_t ZU_STDCALL Bin2Real8(uint32_t str);
/* A new FLOAT with the image's decimals and digits 0. */
ZU_API uint32_t ZU_STDCALL Bin2F(uint32_t str);
ZU_API ZU_LOGIC ZU_STDCALL Bin2Logic(uint32_t str);

/* --- bytes, words, colours ------------------------------------------------------------ */
ZU_API uint32_t ZU_STDCALL LoByte(uint32_t n);
ZU_API uint32_t ZU_STDCALL HiByte(uint32_t n);
ZU_API uint32_t ZU_STDCALL LoWord(uint32_t n);
ZU_API uint32_t ZU_STDCALL HiWord(uint32_t n);
/* A LONGINT of 0 to 65535 as it is, a FLOAT by _T2W; a larger LONGINT raises the numeric
   overflow error and is given back; another type raises the type error and gives
   4294967295. */
ZU_API uint32_t ZU_STDCALL ToWord(USUAL value);
/* The two halves exchanged: the 4-bit halves of a byte, the bytes of a 16-bit value, the
   16-bit halves of a 32-bit value. */
ZU_API uint32_t ZU_STDCALL SwapByte(uint8_t b);
ZU_API uint32_t ZU_STDCALL SwapShort(uint16_t w);
ZU_API uint32_t ZU_STDCALL SwapLong(uint32_t dw);
ZU_API uint32_t ZU_STDCALL Rgb(uint8_t red, uint8_t green, uint8_t blue);
ZU_API uint32_t ZU_STDCALL PaletteRGB(uint8_t red, uint8_t green, uint8_t blue);

/* --- the first character of a text (null: FALSE) ---------------------------------------- */
ZU_API ZU_LOGIC ZU_STDCALL IsDigit(const char *text);
ZU_API ZU_LOGIC ZU_STDCALL IsSpace(const char *text);
ZU_API ZU_LOGIC ZU_STDCALL IsXDigit(const char *text);
ZU_API ZU_LOGIC ZU_STDCALL IsBDigit(const char *text);
ZU_API ZU_LOGIC ZU_STDCALL IsAlNum(const char *text);

/* --- argument helpers (register convention, see above) ---------------------------------- */
ZU_API void _GET_LONG(void);
ZU_API void _GET_WORD(void);
ZU_API void _GET_SHORT(void);
ZU_API void _GET_FLOAT(void);
ZU_API void _MAK_LONG(void);
ZU_API void _MAK_WORD(void);
ZU_API void _MAK_SHORT(void);
ZU_API void _MAK_FLOAT(void);

/* --- Crypt ------------------------------------------------------------------------------ */
/* Scrambles the text in place with the key and returns it; the same call again restores
   it. A text or key of fewer than 2 bytes leaves the text as it is. */
ZU_API uint32_t ZU_STDCALL Crypt(uint32_t text, uint32_t key);

/* --- Base64 and UU ---------------------------------------------------------------------- */
/* Base64 is the standard alphabet with "=" padding, in lines of 72 characters each ended by
   CR LF (the last, shorter line too). The file functions read and write in large blocks;
   the results are those of byte-by-byte transfers. */
/* Encodes the rest of the input file into the output file; the number of bytes written,
   line ends included (0 for an empty input). */
ZU_API uint32_t ZU_STDCALL EncodeBase64(uint32_t in, uint32_t out);
/* Decodes a text into the output file: characters outside the alphabet are skipped, a "="
   ends the data (and the rest of the text is ignored), a last group of two or three
   characters without padding gives one or two bytes. The output file's position after the
   writes. */
ZU_API uint32_t ZU_STDCALL DecodeBase64(uint32_t text, uint32_t out);
/* One group: padding 0 gives four characters of the three bytes, 1 three characters and
   "=", 2 (or more) two characters and "=="; a new 4-character STRING. */
ZU_API uint32_t ZU_STDCALL GetChunkBase64(uint8_t b0, uint8_t b1, uint8_t b2, uint32_t padding);
/* Decodes one UU line (its first character the byte count) into the output file; the
   number of bytes written. Decoding stops at the count or at the end of the line, whichever
   comes first: a byte is made only from characters the line holds. */
ZU_API uint32_t ZU_STDCALL UUDecodeLine(const char *line, uint32_t out);

ZU_END_DECLS

#endif
