/* Values as text: the one rule that turns any USUAL into readable text, for error
   descriptions, debugging output and native code.

   Arrays, objects, code blocks and pointers show identity (length, instance size,
   address), never contents. An object whose class has an ASSTRING method is sent
   ASSTRING and shows the answer's text, except in plain mode, which _AsString and _AsPsz
   switch on for the duration of their call (so an ASSTRING method can format its own
   object through them). An address that cannot be read gives "*** err ptr: 0x........ ***".

   Texts that are not the value's own characters are copied, cut to fit, into the
   512-byte scratch area (AsPsz) or the output buffer (_QOutPtr); the next call overwrites
   them. */
#ifndef ZULENO_TEXTFORM_H
#define ZULENO_TEXTFORM_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* A STRING: the value itself when it is one, else a new STRING of its text form. */
ZU_API uint32_t ZU_STDCALL AsString(USUAL u);
ZU_API uint32_t ZU_STDCALL _AsString(USUAL u); /* plain mode */
/* A zero-terminated text: the STRING's or PSZ's own characters, else the text form in
   the scratch area (a null STRING or PSZ gives an empty text there). */
ZU_API const char *ZU_STDCALL AsPsz(USUAL u);
ZU_API const char *ZU_STDCALL _AsPsz(USUAL u); /* plain mode */
/* Records the output buffer of _QOutPtr; returns its end (buffer + size). */
ZU_API char *ZU_STDCALL _SetQOutPtr(char *buffer, uint32_t size);
/* Counted: writes the text forms of its arguments from the start of the output buffer,
   separated by single spaces, without a zero; the LONGINT number of bytes written, or -1
   when they do not fit (the text that does not fit is not written, those before it are). */
ZU_API ZU_RESULT ZU_CDECL _QOutPtr(uint32_t count, ...);
/* The value itself, or the referenced value when it is a reference. */
ZU_API ZU_RESULT ZU_STDCALL UsualVal(USUAL u);
ZU_API uint32_t ZU_STDCALL AsPadr(uint32_t a, uint32_t b, uint32_t c); /* 0 */

ZU_END_DECLS

#endif
