/* The error record, the error handler and the raisers of runtime errors.

   ErrInfo is shared with compiled code and the database drivers: 25 fields of 32 bits,
   100 bytes, no gaps. The runtime keeps one process-wide current record; raisers clear and
   fill it and hand it to ErrorExec, which builds an error object through the application's
   generator function (DEFERRORGEN) and evaluates the application's error block with it. */
#ifndef ZULENO_ERRORS_H
#define ZULENO_ERRORS_H

#include <zuleno/usual.h>

/* Fixes the memory layout of the error record, numbers the general error codes and declares the
   entry points that report a failure. Control runs from the failing function to a raiser, which
   turns its arguments into fields of the shared record, and from there to ErrorExec, which takes
   the record by pointer. Code that fills the record itself gets it from _ZUDBErrInfoPtr. Since
   there is one record for the process, its contents last until the next raiser clears it. */
ZU_BEGIN_DECLS

typedef struct ErrInfo {
  /* The record holds addresses, not characters, so the texts behind the psz fields must stay valid
     until the last reader is done. The offsets also need 4-byte pointers: with 8-byte ones
     dwSubCode would start at 8, not 4. */
  const char *pszSubSystem;   /* 0x00 */
  uint32_t dwSubCode;         /* 0x04 */
  uint32_t dwGenCode;         /* 0x08 */
  uint32_t dwOsCode;          /* 0x0C */
  uint32_t dwSeverity;        /* 0x10 */
  /* The flags are full 32-bit words on purpose of the layout: three one-byte flags from 0x14 would
     end at 0x17, and alignment would then put pszOperation at 0x18 instead of 0x20. */
  uint32_t fCanDefault;       /* 0x14 */
  uint32_t fCanRetry;         /* 0x18 */
  uint32_t fCanSubstitute;    /* 0x1C */
  const char *pszOperation;   /* 0x20 */
  const char *pszFuncName;    /* 0x24 */
  const char *pszFileName;    /* 0x28 */
  /* Untyped, so the compiler cannot check what is stored here; writer and reader must agree on it. */
  void *pArgs;                /* 0x2C */
  uint32_t dwTries;           /* 0x30 */
  uint32_t symFunc;           /* 0x34 */
  /* Must stay although it is reserved: without it dwArgNum would move from 0x3C to 0x38, and the
     fields after it would shift too. */
  uint32_t dwReserved1;       /* 0x38 */
  uint32_t dwArgNum;          /* 0x3C */
  uint32_t dwCallOperand;     /* 0x40 */
  const char *pszDescription; /* 0x44 */
  const char *pszArg;         /* 0x48 */
  uint32_t dwArgType;         /* 0x4C */
  uint32_t dwTypeRequired;    /* 0x50 */
  uint32_t dwMaxSize;         /* 0x54 */
  uint32_t dwSubstType;       /* 0x58 */
  uint32_t dwReserved2;       /* 0x5C */
  uint32_t symExtra;          /* 0x60 */
} ErrInfo;

ZU_STATIC_ASSERT(sizeof(ErrInfo) == 100, "ErrInfo is 100 bytes");
/* The size check alone would miss two swapped fields of equal width, so the offsets are checked
   one by one. For example, 24 fields of 4 bytes precede symExtra, which gives 96 or 0x60, and its
   own 4 bytes complete the 100. */
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszSubSystem) == 0x00, "pszSubSystem");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwSubCode) == 0x04, "dwSubCode");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwGenCode) == 0x08, "dwGenCode");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwOsCode) == 0x0C, "dwOsCode");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwSeverity) == 0x10, "dwSeverity");
ZU_STATIC_ASSERT(offsetof(ErrInfo, fCanDefault) == 0x14, "fCanDefault");
ZU_STATIC_ASSERT(offsetof(ErrInfo, fCanRetry) == 0x18, "fCanRetry");
ZU_STATIC_ASSERT(offsetof(ErrInfo, fCanSubstitute) == 0x1C, "fCanSubstitute");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszOperation) == 0x20, "pszOperation");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszFuncName) == 0x24, "pszFuncName");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszFileName) == 0x28, "pszFileName");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pArgs) == 0x2C, "pArgs");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwTries) == 0x30, "dwTries");
ZU_STATIC_ASSERT(offsetof(ErrInfo, symFunc) == 0x34, "symFunc");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwReserved1) == 0x38, "reserved");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwArgNum) == 0x3C, "dwArgNum");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwCallOperand) == 0x40, "dwCallOperand");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszDescription) == 0x44, "pszDescription");
ZU_STATIC_ASSERT(offsetof(ErrInfo, pszArg) == 0x48, "pszArg");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwArgType) == 0x4C, "dwArgType");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwTypeRequired) == 0x50, "dwTypeRequired");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwMaxSize) == 0x54, "dwMaxSize");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwSubstType) == 0x58, "dwSubstType");
ZU_STATIC_ASSERT(offsetof(ErrInfo, dwReserved2) == 0x5C, "reserved");
ZU_STATIC_ASSERT(offsetof(ErrInfo, symExtra) == 0x60, "symExtra");

/* General error codes: ZU_EG_NAME from gencodes.inc. */
enum {
#define ZU_GENCODE(code, name, text) ZU_EG_##name = code,
#include "gencodes.inc"
#undef ZU_GENCODE
};

/* Error-record subcodes of the database layer and its drivers: ZU_DBSUB_NAME from
   dbcodes.inc. */
enum {
#define ZU_DBSUB(name, number, text) ZU_DBSUB_##name = number,
#define ZU_DBSUB_OWN(name, number) ZU_DBSUB_##name = number,
#include "dbcodes.inc"
#undef ZU_DBSUB
#undef ZU_DBSUB_OWN
};

/* Option bits of MyTypeError. */
enum { ZU_TE_DEFAULT = 1, ZU_TE_NOSUBST = 2 };

/* The current error record (compiled code and database drivers read and fill it). */
ZU_API ErrInfo *ZU_STDCALL _ZUDBErrInfoPtr(void);

/* Handler. */
ZU_API ZU_RESULT ZU_STDCALL ErrorExec(ErrInfo *info);
ZU_API uint32_t ZU_STDCALL ErrorBuild(ErrInfo *info);
/* Counted convention: count says how many arguments follow. The compiler checks neither their
   number nor their types, so the caller must keep count in step with what it passes. */
ZU_API ZU_RESULT ZU_CDECL ErrorBlock(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL ErrorFunc(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL ErrorCount(uint32_t count, ...);
ZU_API void ZU_STDCALL _ResetErrorExecInfo(void);
ZU_API uint32_t ZU_STDCALL MsgEntryInit(uint32_t count);
ZU_API void ZU_STDCALL MsgEntryExit(void);
ZU_API const char *ZU_STDCALL MsgGetString(const char *text);

/* Raisers. sym is a predefined symbol (bit 31: attach the caller's arguments); frame is the
   saved frame pointer of the failing counted-convention function, or 0. */
ZU_API ZU_RESULT ZU_STDCALL MyTypeError(uint32_t sym, USUAL value, uint32_t argNum,
                                        uint32_t typeRequired, uint32_t substType,
                                        uint32_t options, void *frame);
ZU_API void ZU_STDCALL MyNullArrayError(uint32_t sym, uint32_t argNum, uint32_t substType,
                                        void *frame);
ZU_API void ZU_STDCALL MyNoVarGetError(uint32_t sym, uint32_t varSym, void *frame);
ZU_API void ZU_STDCALL MyNoVarPutError(uint32_t sym, uint32_t varSym, void *frame);
ZU_API void ZU_STDCALL MyNoClassError(uint32_t sym, uint32_t classSym, uint32_t substType,
                                      void *frame);
/* Takes the array's USUAL by address, whereas MyTypeError takes its value as a copy, so the
   variable must still exist during the call. */
ZU_API void ZU_STDCALL MyBoundError(uint32_t sym, USUAL *array, uint32_t index, void *frame);
ZU_API void ZU_STDCALL MyStrOverError(uint32_t sym, void *frame);
ZU_API void ZU_STDCALL MyNumOverError(uint32_t sym, const char *text, void *frame);
ZU_API void ZU_STDCALL MyNumOverSubstError(uint32_t sym, const char *text, uint32_t substType,
                                           void *frame);
/* Signed and unsigned dividends have separate raisers because the same bits mean different
   numbers: 0xFFFFFFFF is -1 here and 4294967295 in MyZeroDivDwordError. */
ZU_API void ZU_STDCALL MyZeroDivLongError(uint32_t sym, int32_t dividend, void *frame);
ZU_API void ZU_STDCALL MyZeroDivDwordError(uint32_t sym, uint32_t dividend, void *frame);
ZU_API void ZU_STDCALL MyRoErrorArray(uint32_t sym, void *frame);
ZU_API void ZU_STDCALL MyPtrError(uint32_t sym, uint32_t ptr, uint32_t argNum, void *frame);
ZU_API void ZU_STDCALL MyDynPtrErrorExec(const char *text);
ZU_API void ZU_STDCALL MyEulerError1(uint32_t sym, USUAL operand, uint32_t substType,
                                     const char *op, void *frame);
/* Each USUAL takes two words on the stack, so this standard call removes 32 bytes, against 24 for
   MyEulerError1. A caller built with another parameter list would be left with a misplaced stack
   pointer. */
ZU_API void ZU_STDCALL MyEulerError2(uint32_t sym, USUAL left, USUAL right, uint32_t substType,
                                     const char *op, void *frame);
ZU_API void ZU_STDCALL _RefErr(void);
ZU_API void ZU_STDCALL _OverFlowErr(void);
ZU_API void ZU_STDCALL _DivZeroErr(void);
ZU_API void ZU_STDCALL _OverFlowErrConv(void);
ZU_API void ZU_STDCALL MyProtError(void);
/* Belongs before the fields are filled: a field that the new error does not set would otherwise
   keep its value from the previous one. */
ZU_API void ZU_STDCALL MyErrorClear(void);
ZU_API ZU_RESULT ZU_STDCALL MyErrorExec(void);
ZU_API ZU_RESULT ZU_STDCALL MyArgPszErrorExec(const char *text);
ZU_API void ZU_STDCALL MyStackError(uint32_t sym, void *frame);
ZU_API void ZU_STDCALL MyStackErrorFar(void);
ZU_API void ZU_STDCALL _StackErr(void);

/* Database and file helpers. */
ZU_API int32_t ZU_STDCALL PutError(const ErrInfo *info);
ZU_API int32_t ZU_STDCALL ArgError(USUAL *value, uint32_t subCode, uint32_t raise);
ZU_API int32_t ZU_STDCALL xNoTableError(uint32_t raise);
ZU_API int32_t ZU_STDCALL _eError(void);
ZU_API ZU_RESULT ZU_STDCALL Afail(const char *expr, const char *situation, const char *file,
                                  uint32_t line);
ZU_API int32_t ZU_STDCALL ErrMsg(const char *text);
/* The value is a bare 32-bit word, not a USUAL, and is passed apart from its type argument. */
ZU_API int32_t ZU_STDCALL ErrMsgN(const char *text, uint32_t value, uint32_t type);

ZU_END_DECLS

#endif
