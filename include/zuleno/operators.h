/* The operators on dynamically typed values: what compiled code calls when it cannot see the
   types of an expression's operands.

   Every binary operator takes two USUALs (left, right) by value, standard call, and returns a
   USUAL (value word in EAX, type word in EDX); the unary ones take one USUAL. Each operator
   picks a handler by the two type codes from its own matrix (codes above the matrix's last
   row share that row). Where there is no handler, an OBJECT on the left receives the
   operator's message (ADD, SUB, ... with the right operand as the argument) and the result
   is NIL (FALSE for = and ==); otherwise the operator error is raised, and the error block's
   substitute, if any, is the result.

   Numbers: LONGINT results that overflow become the exact value as a FLOAT with 0 decimals;
   LONGINT and FLOAT mixed give a FLOAT with the FLOAT operand's decimals; DATE plus or minus
   a number is a DATE (a result out of the 32-bit range raises the numeric overflow error);
   DATE minus DATE is a FLOAT number of days. 7 / 2 is the FLOAT 3.5 with the SET DECIMALS
   decimals, 6 / 3 the LONGINT 2, and -2147483648 / -1 the FLOAT 2147483648. FLOAT
   comparisons honour the float delta (SetFloatDelta).

   Strings: + concatenates, - moves the left operand's trailing blanks behind the right one,
   the comparisons use the nation collation (CompString); == (_PEEQ) compares exactly.

   The _REF twins first replace every operand passed by reference (type bit 0x80) by the
   value it refers to. */
#ifndef ZULENO_OPERATORS_H
#define ZULENO_OPERATORS_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#ifndef ZU_REGPARM
#define ZU_REGPARM(n) __attribute__((regparm(n)))
#endif

/* Arithmetic. */
ZU_API ZU_RESULT ZU_STDCALL _PAD(USUAL left, USUAL right);  /* +  */
ZU_API ZU_RESULT ZU_STDCALL _PSB(USUAL left, USUAL right);  /* -  */
ZU_API ZU_RESULT ZU_STDCALL _PML(USUAL left, USUAL right);  /* *  */
ZU_API ZU_RESULT ZU_STDCALL _PDV(USUAL left, USUAL right);  /* /  */
ZU_API ZU_RESULT ZU_STDCALL _PMO(USUAL left, USUAL right);  /* %  */
ZU_API ZU_RESULT ZU_STDCALL _PPO(USUAL left, USUAL right);  /* ^  */
/* Ordering: LOGIC, or NIL where the types have no order. */
ZU_API ZU_RESULT ZU_STDCALL _PGT(USUAL left, USUAL right);  /* >  */
ZU_API ZU_RESULT ZU_STDCALL _PLS(USUAL left, USUAL right);  /* <  */
ZU_API ZU_RESULT ZU_STDCALL _PGE(USUAL left, USUAL right);  /* >= */
ZU_API ZU_RESULT ZU_STDCALL _PLE(USUAL left, USUAL right);  /* <= */
/* Equality: LOGIC. _PEEQ is exact (strings byte for byte) and never raises; _PUE is TRUE
   for types that cannot be compared. */
ZU_API ZU_RESULT ZU_STDCALL _PEQ(USUAL left, USUAL right);   /* =  */
ZU_API ZU_RESULT ZU_STDCALL _PUE(USUAL left, USUAL right);   /* <> */
ZU_API ZU_RESULT ZU_STDCALL _PDE(USUAL left, USUAL right);   /* == as named in errors */
ZU_API ZU_RESULT ZU_STDCALL _PEEQ(USUAL left, USUAL right);  /* exact equality */
/* Unary. */
ZU_API ZU_RESULT ZU_STDCALL _PINC(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PDEC(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PNEG(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PNOT(USUAL value);

/* The same with by-reference operands dereferenced first. */
ZU_API ZU_RESULT ZU_STDCALL _PAD_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PSB_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PML_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PDV_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PMO_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PPO_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PGT_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PLS_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PGE_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PLE_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PEQ_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PUE_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PDE_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PEEQ_REF(USUAL left, USUAL right);
ZU_API ZU_RESULT ZU_STDCALL _PINC_REF(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PDEC_REF(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PNEG_REF(USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _PNOT_REF(USUAL value);

/* String routines of compiled code: left STRING in EAX, right in EDX, result in EAX.
   _CCS concatenates (a null operand gives the other operand itself, two empty operands the
   left one); _SAS joins the left string without its trailing blanks, the right string and
   the removed blanks (a null operand gives the other); _CPSE is 0 when both strings hold
   the same bytes (two null strings are equal, a null and a non-null one are not), else 1. */
ZU_API uint32_t ZU_REGPARM(2) _CCS(uint32_t left, uint32_t right);
ZU_API uint32_t ZU_REGPARM(2) _SAS(uint32_t left, uint32_t right);
ZU_API uint32_t ZU_REGPARM(2) _CPSE(uint32_t left, uint32_t right);

ZU_END_DECLS

#endif
