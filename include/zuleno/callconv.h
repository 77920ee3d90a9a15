/* Calling conventions of compiled code: the counted convention and its count word, the
   method frame, by-reference arguments and the stores through them, typed variable
   argument lists, the activation stack behind ProcName and its kin, the evaluation stack,
   the stack entry points and the evaluation of code blocks.

   The counted convention. The caller pushes the USUAL arguments last to first, then one
   count word, calls, and removes what it pushed (cdecl). In the callee's frame the count
   word lies at frame+8 and argument n (1-based) at frame+4+8n (value) and frame+8+8n
   (type). Byte 0 of the count word is the number of arguments passed, byte 2 the number of
   parameters the callee declares; readers that need more take the whole low 16 bits as the
   passed count. Counts above 255 are not supported.

   The method frame. The count word at frame+8 (low 16 bits: arguments after Self; high 16
   bits: declared parameters), the Self object pointer as one dword at frame+12, argument n
   at frame+8+8n (value) and frame+12+8n (type).

   Register conventions. Entry points documented as taking registers are declared here as
   void(void) and are called from assembly:
     _PASS          EAX:EDX the value, EDI the address of the target USUAL
     _SAP .. _SWP   EAX (EAX:EDX for _SR8P) the typed value, EDI the target
     _GAS           EAX function symbol, EDX module symbol; preserves every register
     _PAS           preserves EAX:EDX (the function's result) and every other register
     _Call          the function address on the stack; jumps to it
     _Exec          counted: a PTR first, the arguments after it; jumps to the PTR
     _AddESP        n on the stack; removes it and n further bytes of the caller's stack
   The stores return the stored value in EAX:EDX (see _PASS below). Those that take EAX and
   EDX only are ordinary regparm functions.

   Eval leaves the caller's stack pointer displaced (it may remove the block argument and
   jump): every caller restores its stack pointer from its own frame after the call. CEval is
   the entry for C code: it restores its own stack. */
#ifndef ZULENO_CALLCONV_H
#define ZULENO_CALLCONV_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#ifndef ZU_REGPARM
#define ZU_REGPARM(n) __attribute__((regparm(n)))
#endif

/* The count word: byte 0 the arguments passed (PCount), byte 2 the parameters declared
   (ArgCount). The frame readers, the send and the evaluation entries take the whole low
   16 bits as the passed count (ZU_COUNT_ARGS) and the high 16 bits as the declared count
   (ZU_COUNT_PARAMS); for the counts supported (up to 255) both readings agree. */
#define ZU_COUNT_PASSED(w) ((uint32_t)(w) & 0xFFu)
#define ZU_COUNT_DECLARED(w) (((uint32_t)(w) >> 16) & 0xFFu)
#define ZU_COUNT_ARGS(w) ((uint32_t)(w) & 0xFFFFu)
#define ZU_COUNT_PARAMS(w) ((uint32_t)(w) >> 16)
#define ZU_COUNT_WORD(passed, declared) \
  (((uint32_t)(passed) & 0xFFFFu) | ((uint32_t)(declared) << 16))

/* One running language function that declared itself with _GAS. The six documented fields
   come first; the last two words keep the record at 32 bytes and are always 0. */
typedef struct ZU_ACTIVATION {
  uint32_t symFunc;      /* SYMBOL of the function; CLASS:METHOD for a method */
  uint32_t symModule;    /* SYMBOL of the source module (ProcFile) */
  uint32_t dwCount;      /* the function's count word; bits 16-31 then index the next
                            argument that a PARAMETERS declaration takes */
  uint32_t dwPrivDepth;  /* PRIVATE depth at entry */
  uint32_t dwCallerLine; /* uiLineNum_RT at entry: the line of the caller */
  uint32_t dwFrame;      /* the function's frame (the current-frame cell at entry) */
  uint32_t dwReserved[2];
} ZU_ACTIVATION;
ZU_STATIC_ASSERT(sizeof(ZU_ACTIVATION) == 32, "activation record is 32 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, symFunc) == 0, "symFunc");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, symModule) == 4, "symModule");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, dwCount) == 8, "dwCount");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, dwPrivDepth) == 12, "dwPrivDepth");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, dwCallerLine) == 16, "dwCallerLine");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, dwFrame) == 20, "dwFrame");
ZU_STATIC_ASSERT(offsetof(ZU_ACTIVATION, dwReserved) == 24, "reserved words");

/* One entry of the evaluation stack: where an evaluation returns to and the stack pointer
   it restores. */
typedef struct ZU_EVALPAIR {
  uint32_t ret;
  uint32_t sp;
} ZU_EVALPAIR;
ZU_STATIC_ASSERT(sizeof(ZU_EVALPAIR) == 8, "evaluation pair is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_EVALPAIR, ret) == 0, "return address first");
ZU_STATIC_ASSERT(offsetof(ZU_EVALPAIR, sp) == 4, "stack pointer second");
#define ZU_EVAL_STACK_PAIRS 64

/* --- arguments and Self: read the caller's frame ------------------------------------ */
ZU_API uint32_t ZU_STDCALL PCount(void);
ZU_API uint32_t ZU_STDCALL ArgCount(void);
/* Argument n (1-based); NIL when n is 0 or above the passed count. */
ZU_API ZU_RESULT ZU_STDCALL _GetFParam(uint32_t n);
ZU_API ZU_RESULT ZU_STDCALL _GetMParam(uint32_t n);
ZU_API uint32_t ZU_STDCALL _GetSelf(void);
/* Class symbol of the superclass of Self's class; 0 for a null Self or a root class. */
ZU_API uint32_t ZU_STDCALL _GetSuperSymbol(void);

/* --- by-reference arguments ---------------------------------------------------------- */
/* The value itself when it is not a reference, else _NCArg_Deref of it. */
ZU_API ZU_RESULT ZU_REGPARM(2) _NCARG(uint32_t value, uint32_t type);
/* The referenced value: BYTE and WORD variables as LONGINT, DWORD, REAL4 and REAL8 as a
   new FLOAT, a USUAL variable as that USUAL, SHORTINT sign-extended from its 16 bits,
   other types the referenced dword with the flag removed. */
ZU_API ZU_RESULT ZU_REGPARM(2) _NCArg_Deref(uint32_t value, uint32_t type);
/* EAX unchanged, NIL type. */
ZU_API ZU_RESULT ZU_REGPARM(1) _CGU(uint32_t value);
ZU_API ZU_RESULT ZU_REGPARM(1) _CPUA(uint32_t value);

/* Stores through the target USUAL in EDI (register convention, see above). A target that
   is not a reference is overwritten; a reference to a USUAL (0x93) overwrites the
   referenced USUAL; a reference to a typed variable stores the value converted, with the
   variable's width. Result in EAX:EDX: the value itself for the first two; for a typed
   store the stored value with the variable's type (NIL type when it is 0), or for a REAL8
   variable the eight stored bytes. A PSZ variable receives a pointer to a zero-terminated
   copy in the scratch area (at most 511 characters). */
ZU_API void _PASS(void);
ZU_API void _SAP(void);  /* ARRAY */
ZU_API void _SBP(void);  /* BYTE: LONGINT of the low 8 bits */
ZU_API void _SCP(void);  /* CODEBLOCK */
ZU_API void _SDAP(void); /* DATE */
ZU_API void _SDWP(void); /* DWORD: LONGINT below 2^31, else FLOAT */
ZU_API void _SFP(void);  /* REAL4: FLOAT */
ZU_API void _SIP(void);  /* SHORTINT: LONGINT sign-extended from 16 bits */
ZU_API void _SLOP(void); /* LOGIC */
ZU_API void _SLP(void);  /* LONGINT */
ZU_API void _SOP(void);  /* OBJECT */
ZU_API void _SPOP(void); /* PTR */
ZU_API void _SPP(void);  /* PSZ: a new STRING copied from it */
ZU_API void _SR8P(void); /* REAL8 in EAX:EDX: FLOAT */
ZU_API void _SSP(void);  /* STRING */
ZU_API void _SSYP(void); /* SYMBOL */
ZU_API void _STP(void);  /* FLOAT */
ZU_API void _SWP(void);  /* WORD: LONGINT zero-extended from 16 bits */

/* Values prepared for passing on by value. _PDP and _PDPARG: a STRING becomes a fresh
   copy, a reference is read through (a STRING read through is copied too); _PDPCO: a
   STRING is copied and an ARRAY cloned, everything else passes unchanged. */
ZU_API ZU_RESULT ZU_REGPARM(2) _PDP(uint32_t value, uint32_t type);
ZU_API ZU_RESULT ZU_REGPARM(2) _PDPARG(uint32_t value, uint32_t type);
ZU_API ZU_RESULT ZU_REGPARM(2) _PDPCO(uint32_t value, uint32_t type);

/* --- typed variable argument lists (standard call) ------------------------------------ */
/* The slot sizes: REAL8 and USUAL 8 bytes, every other type 4. */
ZU_API ZU_RESULT ZU_STDCALL _GetFirstParam(uint8_t **cursor, void *lastFixed,
                                           uint32_t lastFixedType, uint32_t type);
ZU_API ZU_RESULT ZU_STDCALL _GetNextParam(uint8_t **cursor, uint32_t type);

/* --- activation stack ----------------------------------------------------------------- */
ZU_API void _GAS(void); /* register convention, see above */
ZU_API void _PAS(void); /* register convention, see above */
ZU_API ZU_RESULT ZU_CDECL ProcName(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL ProcLine(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL ProcFile(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _ProcEBP(uint32_t count, ...);

/* --- evaluation stack ----------------------------------------------------------------- */
ZU_API ZU_EVALPAIR *ZU_STDCALL _GetEvalStack(void);
ZU_API void ZU_STDCALL _ResetEvalStack(ZU_EVALPAIR *position);

/* --- stack entry points --------------------------------------------------------------- */
ZU_API void _Call(void);   /* register/stack convention, see above */
ZU_API void _Exec(void);   /* counted, jumps; see above */
ZU_API void _AddESP(void); /* see above */
ZU_API void _PushUsual(void);
ZU_API void _PushDWord(void);
/* Starts a command line through /bin/sh -c without waiting for it. Result: above 31 when
   it was started (the process id, or 32 for a smaller one), 0 when the system was out of
   resources, 2 when the shell could not be run. */
ZU_API uint32_t ZU_STDCALL _Run(const char *cmd);
ZU_API ZU_RESULT ZU_STDCALL _SendClassParams(uint32_t obj, uint32_t sym, uint32_t args);
/* How many of the eight x87 registers hold a value. */
ZU_API uint32_t ZU_STDCALL _Stack87Pos(void);
/* Start-up and shutdown of these stacks; _PII returns 0, or 11 when memory is short. Both
   may be called again: a second _PII keeps what is there, a second _PIX does nothing. */
ZU_API uint32_t ZU_STDCALL _PII(void);
ZU_API void ZU_STDCALL _PIX(void);

/* --- code blocks ---------------------------------------------------------------------- */
/* Counted: the block first, then its arguments. A compiled block (CODEBLOCK) declares its
   parameter count in the 16-bit word before its entry (none when the first byte of that
   word is 0xCC). */
ZU_API ZU_RESULT ZU_CDECL Eval(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL CEval(uint32_t count, ...);

ZU_END_DECLS

#endif
