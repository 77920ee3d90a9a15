/* Start-up and shutdown of the runtime, the exit tables, the exported settings variables
   and their setter functions, the numeric-unit set-up and the stack probe.

   Setters use the counted convention: a count word (its low 16 bits are the number of
   arguments passed), then the USUAL arguments by value; cdecl, the caller pops. Each
   returns the previous value and changes the setting only when exactly one argument of
   the setting's type was passed. */
#ifndef ZULENO_RUNTIME_H
#define ZULENO_RUNTIME_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* The scratch block taken from static memory at start-up: a 512-byte scratch area shared by
   the runtime's text builders, a guard word, then the main thread's root stack. */
#define ZU_SCRATCH_GUARD 0x12345678u
typedef struct ZU_SCRATCHBLOCK {
  uint8_t scratch[512];
  uint32_t guard;
  uint8_t rootstack[8192];
} ZU_SCRATCHBLOCK;
ZU_STATIC_ASSERT(sizeof(ZU_SCRATCHBLOCK) == 8708, "scratch block is 8708 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_SCRATCHBLOCK, guard) == 512, "guard word at 512");
ZU_STATIC_ASSERT(offsetof(ZU_SCRATCHBLOCK, rootstack) == 516, "root stack at 516");

/* Floating-point control words. */
#define ZU_CW_WORKING 0x037Fu  /* round to nearest, 64-bit precision, exceptions masked */
#define ZU_CW_TRUNCATE 0x0F7Fu /* toward zero */
#define ZU_CW_UP 0x0B7Fu
#define ZU_CW_DOWN 0x077Fu

typedef void(ZU_STDCALL *ZU_EXITPROC)(void);
typedef int32_t(ZU_STDCALL *ZU_WEPPROC)(void);

/* Start-up and shutdown. */
ZU_API int32_t ZU_STDCALL RTInit(void *exitProc, uint32_t classCount, uint32_t funcCount,
                                 void *funcTable, const char *cmdLine, uint32_t cmdShow,
                                 void *prevInst, void *hInst, void *rootTable, uint32_t unused10,
                                 uint32_t growPages, uint32_t unused12, uint32_t unused13,
                                 uint32_t stackA, uint32_t stackB);
ZU_API int32_t ZU_STDCALL RTExit(void);
ZU_API int32_t ZU_STDCALL RTExitForced(void);
ZU_API int32_t ZU_STDCALL WEP(uint32_t word);
ZU_API uint32_t ZU_STDCALL _GetRTCount(void);
ZU_API uint32_t ZU_STDCALL _GetRTNum(void);
ZU_API void *ZU_STDCALL _GetInst(void);
ZU_API void *ZU_STDCALL _GetPrevInst(void);
ZU_API uint32_t ZU_STDCALL _GetCmdShow(void);
ZU_API const char *ZU_STDCALL _GetCmdLine(void);
ZU_API ZU_LOGIC ZU_STDCALL _RegisterExit(ZU_EXITPROC proc);
ZU_API ZU_LOGIC ZU_STDCALL _RegisterWEP(ZU_WEPPROC proc, void *module);
ZU_API uint32_t ZU_STDCALL OS(void);
ZU_API uint32_t ZU_STDCALL Version(void);
ZU_API void ZU_STDCALL Pause(void);
ZU_API void ZU_STDCALL AltD(void);
ZU_API void ZU_STDCALL _InvokeDbg(void);
ZU_API int32_t ZU_STDCALL __ConvertResult(USUAL u);
ZU_API int32_t ZU_STDCALL StackInit(uint32_t a, uint32_t b);
/* __chkstk takes the frame size in ECX and returns with ESP lowered by it; only assembly
   or compiled code can call it. */
ZU_API void __chkstk(void);
ZU_API void ZU_STDCALL MathInit(void);
ZU_API ZU_LOGIC ZU_STDCALL MathCheck(void);

/* Settings by number: ZU_SET_NAME from settings.inc. */
enum {
#define ZU_SETTING(number, name) ZU_SET_##name = number,
#include "settings.inc"
#undef ZU_SETTING
};
ZU_API void ZU_STDCALL ZuSetting(uint32_t number, USUAL *pu);

/* LOGIC setters. */
ZU_API ZU_RESULT ZU_CDECL SetExclusive(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetDeleted(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetSoftSeek(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetUnique(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetYield(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetAnsi(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetBeep(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetErrorLog(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetAmPm(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetHPLock(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _SetIntl(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _SetDict(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL NetErr(uint32_t count, ...);
/* LONGINT setters. */
ZU_API ZU_RESULT ZU_CDECL FError(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL DosError(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetMath(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetCpu(uint32_t count, ...);
/* Numeric text settings. */
ZU_API ZU_RESULT ZU_CDECL SetDecimal(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetDigit(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL SetFixed(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL GetDosError(void);
ZU_API uint32_t ZU_STDCALL GetDecimals(void);
ZU_API uint32_t ZU_STDCALL SetDecimals(uint32_t decimals);

/* Process-wide state set by start-up. */
ZU_API extern void *hInst_RT;
ZU_API extern void *hPrevInst_RT;
ZU_API extern uint32_t uiCmdShow_RT;
ZU_API extern const char *pszCmdLine_RT;
ZU_API extern void *lpvExitProc_RT;
ZU_API extern ZU_LOGIC fRtInitOK_RT;
ZU_API extern uint32_t uiDynMem_RT;
ZU_API extern void *lpvDebFuncs_RT;
ZU_API extern uint8_t *lpbScratchData_RT;
ZU_API extern uint32_t uiScratchSize_RT;
ZU_API extern uint32_t uiCpuType_RT;
ZU_API extern uint32_t uiMathType_RT;

/* Settings variables. */
ZU_API extern ZU_LOGIC fEXCLUSIVE_RT;
ZU_API extern ZU_LOGIC fDELETED_RT;
ZU_API extern ZU_LOGIC fSOFTSEEK_RT;
ZU_API extern ZU_LOGIC fUNIQUE_RT;
ZU_API extern ZU_LOGIC fHPLOCK_RT;
ZU_API extern ZU_LOGIC fYIELD_RT;
ZU_API extern ZU_LOGIC fBEEP_RT;
ZU_API extern ZU_LOGIC fERRORLOG_RT;
ZU_API extern ZU_LOGIC fANSI_RT;
ZU_API extern ZU_LOGIC fAMPM_RT;
ZU_API extern ZU_LOGIC fIntl_RT;
ZU_API extern ZU_LOGIC fDict_RT;
ZU_API extern ZU_LOGIC fNeterror_RT;
ZU_API extern uint32_t uiTError_RT;
ZU_API extern uint32_t uiTxError_RT;
ZU_API extern uint32_t uiTxLocus_RT;
ZU_API extern uint32_t uiErrorLevel_RT;
ZU_API extern uint32_t uiErrorCount_RT;

/* Variables for compiled code that the runtime itself never sets. */
ZU_API extern uint32_t lpvMyTypeErrorFar_RT, lpvMyDalFloatFar_RT, lpvMyDalFar_RT,
    lpvMyPtrErrorFar_RT, uiSelCHR_RT, lpvSelAuxStack_RT, lpvSendPtrEnd_RT, lpvSendPtrSP_RT,
    uiTxAaction_RT, uiTxClass_RT, uiFarBss_RT, uiSave87_RT, uiCb87_RT, fDISKIOREAD_RT,
    uiRoundDown_RT, uiRoundUp_RT, uiRound0_RT, uiRoundDef_RT, fForeign_RT, uiStackMin_RT,
    uiStackBot_RT, lpErrInfo_RT, lpvQovePtr_RT, lpvOsPtr_RT, fIgnoreNonSpace_RT, lpvDosCall_RT,
    uiTrapINI_RT, itemDefObject_RT, fAsString_RT, fMemMode_RT, symNoMethod_RT;
/* Cells owned by other subsystems. */
ZU_API extern uint32_t uiTempForQove_RT, uiTries_RT, dwLocaleID_RT, dwCmpFlags_RT,
    uiKidCount_RT, uiStackTop_RT, uiLineNum_RT, uiIErrStatOff_RT, fDynLock_RT;
ZU_API extern void *lpKIDSP_RT;
ZU_API extern char __achResultBuffer[128];

ZU_END_DECLS

#endif
