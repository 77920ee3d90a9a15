/* The p-code machine and run-time code blocks.

   A p-code string is a STRING whose bytes are the 32-bit magic 0xFEFFFFFF, the 32-bit stamp
   of the process that made it (_GetMRandID), then instructions: one opcode byte and its
   operands, little-endian. It is valid only in the process that made it. Before a string
   runs, the machine verifies its whole copy (assigned opcodes, operands and jump targets
   inside it, calls only of registered functions); instructions that use raw addresses run
   only in p-code this process produced itself. A refused string raises generic code 7
   with operation "&" (an unassigned opcode: code 30, operation "OpCode").

   Register-convention entry points:
     _PIE    EAX = length of the p-code that follows the call instruction; runs it with the
             caller's frame as host frame and returns after it, result in EAX:EDX
     _PIES   EAX = a p-code string; runs it with the caller's frame as host frame, result
             in EAX:EDX

   Run-time code blocks are objects of class _CODEBLOCK: after the two header words the
   body (a p-code STRING) and the declared parameter count, both USUALs. CBRTInit is their
   INIT method (nParams, body), CBRTEval their EVAL method: the body runs with the method's
   frame as host frame, so argument k (from 1) is at host frame + 8 + 8k. */
#ifndef ZULENO_PCODE_H
#define ZULENO_PCODE_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#define ZU_PCODE_MAGIC 0xFEFFFFFFu

ZU_API void _PIE(void);  /* register convention, see above */
ZU_API void _PIES(void); /* register convention, see above */
ZU_API ZU_RESULT ZU_STDCALL MExec(uint32_t pcode);
/* The stamp of this process's p-code strings (random, chosen once per process). */
ZU_API uint32_t ZU_STDCALL _GetMRandID(void);
ZU_API uint32_t ZU_STDCALL _NumPCode(void);
ZU_API uint32_t ZU_STDCALL _NumMacro(void);
ZU_API uint32_t ZU_STDCALL _PCodeTable(void);

/* Methods of _CODEBLOCK (method frame: count word, Self, arguments). */
ZU_API ZU_RESULT ZU_CDECL CBRTInit(uint32_t count, uint32_t self, ...);
ZU_API ZU_RESULT ZU_CDECL CBRTEval(uint32_t count, uint32_t self, ...);

/* Counted: the text of an expression; compiles it with the macro compiler and runs it. */
ZU_API ZU_RESULT ZU_CDECL Evaluate(uint32_t count, ...);
/* Counted: string, block, [start], [count]. */
ZU_API ZU_RESULT ZU_CDECL SEval(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SEvalA(uint32_t count, ...);

ZU_END_DECLS

#endif
