/* PRIVATE and PUBLIC variables: names bound at run time through each symbol's binding
   word (atom property 443), the private stack, the public table, the declaration and
   access entry points, release and enumeration, and the blocks over a variable or field.

   Resolution of an unqualified name: a field of the current work area, then the innermost
   PRIVATE, then the PUBLIC. A PRIVATE lives until the routine that created it returns
   (_PAS); a PUBLIC until _MClear.

   Register-convention entry points (compiled code calls them from assembly; each keeps
   every register but EAX, ECX and EDX, and the current-frame cell):
     _CPR    EAX symbol                          PRIVATE, NIL
     _CPRI   EAX:EDX value, EBX symbol            PRIVATE with a value
     _CPRIN  stack: n, then n pairs (value USUAL, symbol)   n PRIVATEs; caller pops
     _CPRA   EAX symbol, EDX size                  PRIVATE holding a new ARRAY
     _CPU    EAX symbol                          PUBLIC, FALSE
     _CPUI   EAX:EDX value, EBX symbol            PUBLIC with a value
     _CPUN   stack: n, then n pairs (value USUAL, symbol)   n PUBLICs; caller pops
     _CPA    EBX symbol                          PARAMETERS: one name
     _CPAN   stack: n, then n symbols            PARAMETERS: n names; caller pops
     _CPAM, _CPAMN                               the same for a method frame
   The PARAMETERS entries take their arguments from the frame of the innermost activation
   (_GAS). */
#ifndef ZULENO_MEMVAR_H
#define ZULENO_MEMVAR_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* One entry of the private stack or the public table. */
typedef struct ZU_MEMVAR {
  USUAL value;
  uint32_t symbol;
  uint32_t previous; /* private: index bound before this one (0: none); public: unused */
} ZU_MEMVAR;
ZU_STATIC_ASSERT(sizeof(ZU_MEMVAR) == 16, "memory variable entry is 16 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_MEMVAR, value) == 0, "value");
ZU_STATIC_ASSERT(offsetof(ZU_MEMVAR, symbol) == 8, "symbol");
ZU_STATIC_ASSERT(offsetof(ZU_MEMVAR, previous) == 12, "previous");

#define ZU_MEMVAR_BINDING_KEY 443u
#define ZU_BIND_PRIVATE(w) ((uint32_t)(w) & 0x3FFu)
#define ZU_BIND_PUBLIC(w) (((uint32_t)(w) >> 10) & 0x7FFu)
#define ZU_BIND_FIELD(w) ((uint32_t)(w) >> 21)

/* Declarations (register conventions, see above). */
ZU_API void _CPR(void);
ZU_API void _CPRI(void);
ZU_API void _CPRIN(void);
ZU_API void _CPRA(void);
ZU_API void _CPU(void);
ZU_API void _CPUI(void);
ZU_API void _CPUN(void);
ZU_API void _CPA(void);
ZU_API void _CPAN(void);
ZU_API void _CPAM(void);
ZU_API void _CPAMN(void);

/* Access by symbol. */
ZU_API ZU_RESULT ZU_STDCALL _GSM(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL _SSM(uint32_t sym, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _GSMM(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL _SSMM(uint32_t sym, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _GSMF(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL _SSMF(uint32_t sym, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL GSG9(uint32_t sym);

/* Access by name (upper-cased into a symbol). */
ZU_API ZU_RESULT ZU_STDCALL VarGet(uint32_t name);
ZU_API ZU_RESULT ZU_STDCALL VarPut(uint32_t name, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL MemVarGet(uint32_t name);
ZU_API ZU_RESULT ZU_STDCALL MemVarPut(uint32_t name, USUAL value);

/* References. _PGenRef takes the address of a USUAL in EDI (register convention). */
ZU_API void _PGenRef(void);
ZU_API ZU_RESULT ZU_STDCALL _PGenSymRef(uint32_t sym);

/* Release, enumeration and maintenance. */
ZU_API ZU_RESULT ZU_CDECL _MxRelease(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL _MClear(void);
ZU_API void ZU_STDCALL NClear(void);
ZU_API uint32_t ZU_CDECL PrivateFirst(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL _PrivateNext(void);
ZU_API uint32_t ZU_STDCALL _PublicFirst(void);
ZU_API uint32_t ZU_STDCALL _PublicNext(void);
ZU_API ZU_MEMVAR *ZU_STDCALL _PrivatePtr(uint32_t i);
ZU_API ZU_MEMVAR *ZU_STDCALL _PublicPtr(uint32_t i);
ZU_API int32_t ZU_CDECL PrivateCount(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL _MaxAS(void);

/* Blocks over a variable or field: evaluated without an argument they read it, with one
   they assign it and return the value. A null name gives NIL. */
ZU_API ZU_RESULT ZU_STDCALL MemVarBlock(uint32_t name);
ZU_API ZU_RESULT ZU_STDCALL MemVarBlockSym(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL FieldBlock(uint32_t name);
ZU_API ZU_RESULT ZU_STDCALL FieldBlockSym(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL FieldWBlock(uint32_t name, uint32_t area);
ZU_API ZU_RESULT ZU_STDCALL FieldWBlockSym(uint32_t sym, uint32_t area);

ZU_END_DECLS

#endif
