/* The macro compiler: the text of an expression turned into a p-code string at run time,
   and the functions built on it (TYPE, text substitution, assignment to a named target).

   MCompile never raises an error: a text that does not compile gives 0, which the p-code
   machine refuses (generic code 7, operation "&") when it is run. A compiled string holds
   addresses of this process's functions and its stamp, so it is valid only here.
   Compilations are cached by the text's content and length (and the compiler's mode and
   short-circuit setting); RLP forgets the cache and runs whenever a collection starts.

   Evaluate (counted: the text) is declared in <zuleno/pcode.h>. */
#ifndef ZULENO_MACRO_H
#define ZULENO_MACRO_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

ZU_API uint32_t ZU_STDCALL MCInit(void);
/* A STRING in; the p-code STRING, or 0. */
ZU_API uint32_t ZU_STDCALL MCompile(uint32_t text);
ZU_API void ZU_STDCALL RLP(void);
/* Why the last compilation (MCompile, MAssign, _cType, Type) failed, for hosts that show
   it: a text such as "unknown function FOO", valid until the next compilation, and at
   column the 1-based position in the text it refers to. After a compilation that
   succeeded: "" and 0. column may be null. */
ZU_API const char *ZU_STDCALL MCompileError(uint32_t *column);
/* Stores the value into the target the text names (a variable, an element, an instance
   variable, a field, a macro); returns the value, NIL when the text is no target. */
ZU_API ZU_RESULT ZU_STDCALL MAssign(uint32_t text, USUAL value);
/* Counted: the previous short-circuit setting as LOGIC; a LOGIC argument sets it. */
ZU_API ZU_RESULT ZU_CDECL MCSHORT(uint32_t count, ...);
/* "UE" when the text does not compile, "UI" when it calls a function other than EVAL,
   else the p-code STRING. */
ZU_API uint32_t ZU_STDCALL _cType(uint32_t text);
/* The type letter of the text's value, "U" when it reads an undefined variable, "UE" for
   a text that does not compile or raises any other error, "UI" when it calls a function
   other than EVAL. */
ZU_API uint32_t ZU_STDCALL Type(uint32_t text);
/* The text with every "&name" (optionally ended by a period) naming a memory variable
   that holds a STRING replaced by that string. */
ZU_API uint32_t ZU_STDCALL StrEvaluate(uint32_t text);

ZU_END_DECLS

#endif
