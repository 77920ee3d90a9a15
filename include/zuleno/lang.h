/* Programs of the language: text of statements, functions and procedures compiled to
   p-code by the runtime and run by it.

   ZuLangCompile compiles a program text and loads it: its functions are registered by
   name (so that other programs, code blocks and macros call them) and every code unit has
   passed the p-code verifier. It answers the program's number, or 0 when the text does not
   compile; ZuLangMessage then holds "FILE:LINE:COLUMN: what", the line and a caret under
   the column. ZuLangRun runs the program's main procedure (its statements outside any
   function). ZuLangWhere writes "FILE:LINE (FUNCTION)" of the innermost running program
   function and answers 1, or 0 when none runs. ZuLangComplete tells whether a text ends
   with every block it opens closed (1), needs more lines (0), or closes a block it never
   opened (-1). ZuLangGuard runs fn(context) inside a sequence of its own and answers 0
   when fn returned, or 1 when a BREAK reached that sequence, its value stored at *value
   (which may be null); the label depth is the same after it either way. */
#ifndef ZULENO_LANG_H
#define ZULENO_LANG_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

ZU_API int32_t ZU_STDCALL ZuLangCompile(const char *text, uint32_t length, const char *file);
ZU_API const char *ZU_STDCALL ZuLangMessage(void);
ZU_API ZU_RESULT ZU_STDCALL ZuLangRun(int32_t program);
ZU_API uint32_t ZU_STDCALL ZuLangWhere(char *buffer, uint32_t size);
ZU_API int32_t ZU_STDCALL ZuLangComplete(const char *text, uint32_t length);
ZU_API uint32_t ZU_STDCALL ZuLangGuard(void (*fn)(void *context), void *context, USUAL *value);

ZU_END_DECLS

#endif
