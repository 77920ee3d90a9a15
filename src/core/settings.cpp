// The exported settings variables and their setter functions (ZuSetting, which reaches the
// settings of every subsystem by number, is the start-up layer's: setting_numbers.cpp).
//
// Every setter returns the previous value and changes its setting only when it was called
// with exactly one argument (low 16 bits of the count word) of the setting's type.
#include "core/settings.h"

#include <cstdarg>
#include <cstring>

#include <zuleno/callconv.h>
#include <zuleno/numtext.h>

// --- exported variables ----------------------------------------------------------------
ZU_API ZU_LOGIC fEXCLUSIVE_RT, fDELETED_RT, fSOFTSEEK_RT, fUNIQUE_RT, fHPLOCK_RT, fYIELD_RT,
    fBEEP_RT, fERRORLOG_RT, fANSI_RT, fAMPM_RT, fIntl_RT, fDict_RT, fNeterror_RT;
ZU_API uint32_t uiTError_RT, uiTxError_RT, uiTxLocus_RT, uiErrorLevel_RT, uiErrorCount_RT;
// Start-up fills these after its processor check, with the maths type one above the processor type
// (586 gives 587). set_defaults leaves both alone, and MathInit skips fninit while uiMathType_RT
// is 0.
ZU_API uint32_t uiCpuType_RT, uiMathType_RT;

ZU_API uint32_t lpvMyTypeErrorFar_RT, lpvMyDalFloatFar_RT, lpvMyDalFar_RT, lpvMyPtrErrorFar_RT,
    uiSelCHR_RT, lpvSelAuxStack_RT, lpvSendPtrEnd_RT, lpvSendPtrSP_RT, uiTxAaction_RT,
    uiTxClass_RT, uiFarBss_RT, uiSave87_RT, uiCb87_RT, fDISKIOREAD_RT, uiRoundDown_RT,
    uiRoundUp_RT, uiRound0_RT, uiRoundDef_RT, fForeign_RT, uiStackMin_RT, uiStackBot_RT,
    lpErrInfo_RT, lpvQovePtr_RT, lpvOsPtr_RT, fIgnoreNonSpace_RT, lpvDosCall_RT, uiTrapINI_RT,
    itemDefObject_RT, fAsString_RT, fMemMode_RT, symNoMethod_RT;
ZU_API uint32_t uiTempForQove_RT, uiTries_RT, dwLocaleID_RT, dwCmpFlags_RT, uiKidCount_RT,
    uiStackTop_RT, uiLineNum_RT, uiIErrStatOff_RT, fDynLock_RT;
// Points into the scratch block from start-up until free_scratch sets it back to null, so it must
// not be kept across a shutdown.
ZU_API void *lpKIDSP_RT;
// One buffer shared by all callers: __ConvertResult writes its text here, so the next conversion
// overwrites the previous one.
ZU_API char __achResultBuffer[128];

namespace zu::settings {
namespace {
numeric_text numeric_cells;
uint32_t decimals_cell;  // GetDecimals/SetDecimals keep their own cell

// Reads the single argument of a setter; false unless exactly one was passed.
bool single_argument(uint32_t count, va_list ap, USUAL *out) {
  if (ZU_COUNT_ARGS(count) != 1) return false;
  *out = va_arg(ap, USUAL);
  return true;
}

// Takes the cell by reference and reads it before any store, so the old value comes back even when
// the argument is rejected. A call with a count of 0 is therefore a plain query.
ZU_RESULT logic_setting(ZU_LOGIC &cell, uint32_t count, va_list ap) {
  ZU_LOGIC old = cell;
  USUAL u;
  // The count test must come first: u is uninitialised unless single_argument succeeded. Any
  // nonzero value is stored as 1.
  if (single_argument(count, ap, &u) && u.type == ZU_T_LOGIC) cell = u.value ? 1 : 0;
  return ZuResult(old, ZU_T_LOGIC);
}

// A LONGINT setting held in a cell of type T (the old value answered as its 32 bits).
template <class T>
ZU_RESULT long_setting(T &cell, uint32_t count, va_list ap) {
  const uint32_t old = static_cast<uint32_t>(cell);
  USUAL u;
  if (single_argument(count, ap, &u) && u.type == ZU_T_LONGINT) cell = static_cast<T>(u.value);
  return ZuResult(old, ZU_T_LONGINT);
}

ZU_RESULT bool_setting(bool &cell, uint32_t count, va_list ap) {
  bool old = cell;
  USUAL u;
  if (single_argument(count, ap, &u) && u.type == ZU_T_LOGIC) cell = u.value != 0;
  return ZuResult(old ? 1 : 0, ZU_T_LOGIC);
}

// The separators are character codes; only the low byte is kept.
ZU_RESULT separator_setting(char &cell, uint32_t count, va_list ap) {
  const uint32_t old = static_cast<uint8_t>(cell);
  USUAL u;
  if (single_argument(count, ap, &u) && u.type == ZU_T_LONGINT) cell = static_cast<char>(u.value);
  return ZuResult(old, ZU_T_LONGINT);
}
}  // namespace

// Hands out the live cells, not a copy, so a reader sees each setter's change at once and could
// also write through the reference.
numeric_text &numeric() { return numeric_cells; }

// RTInit calls this on the first start only, before SetAnsi and the processor check; a library
// that registers later keeps the settings then in force.
void set_defaults() {
  fEXCLUSIVE_RT = 1;
  fDELETED_RT = 0;
  fSOFTSEEK_RT = 0;
  fUNIQUE_RT = 0;
  fHPLOCK_RT = 0;
  fYIELD_RT = 0;
  fBEEP_RT = 0;
  fERRORLOG_RT = 1;
  fANSI_RT = 1;
  fAMPM_RT = 0;
  fIntl_RT = 0;
  fDict_RT = 1;
  fNeterror_RT = 0;
  uiTError_RT = 0;
  uiTxError_RT = 0;
  uiTxLocus_RT = 0;
  uiErrorLevel_RT = 0;
  uiErrorCount_RT = 0;
  // The values are positional and must follow the field order of numeric_text: decimals 2, digits
  // 10, fixed, the two separators, digit_fixed, science.
  numeric_cells = numeric_text{2, 10, false, '.', ',', false, false};
  // Independent of the 2 decimals above: after start-up GetDecimals gives 0 while SetDecimal
  // without an argument gives 2.
  decimals_cell = 0;
}

}  // namespace zu::settings

using namespace zu::settings;

// A counted setter: one optional argument, the old value answered; setting checks the
// argument's type and stores it in cell.
#define ZU_SETTER(name, setting, cell)                  \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) { \
    va_list ap;                                         \
    va_start(ap, count);                                \
    ZU_RESULT r = setting(cell, count, ap);             \
    va_end(ap);                                         \
    return r;                                           \
  }
#define ZU_LOGIC_SETTER(name, cell) ZU_SETTER(name, logic_setting, cell)
#define ZU_LONG_SETTER(name, cell) ZU_SETTER(name, long_setting, cell)

ZU_LOGIC_SETTER(SetExclusive, fEXCLUSIVE_RT)
ZU_LOGIC_SETTER(SetDeleted, fDELETED_RT)
ZU_LOGIC_SETTER(SetSoftSeek, fSOFTSEEK_RT)
ZU_LOGIC_SETTER(SetUnique, fUNIQUE_RT)
ZU_LOGIC_SETTER(SetYield, fYIELD_RT)
ZU_LOGIC_SETTER(SetAnsi, fANSI_RT)
ZU_LOGIC_SETTER(SetBeep, fBEEP_RT)
ZU_LOGIC_SETTER(SetErrorLog, fERRORLOG_RT)
ZU_LOGIC_SETTER(SetAmPm, fAMPM_RT)
ZU_LOGIC_SETTER(SetHPLock, fHPLOCK_RT)
ZU_LOGIC_SETTER(_SetIntl, fIntl_RT)
ZU_LOGIC_SETTER(_SetDict, fDict_RT)
ZU_LOGIC_SETTER(NetErr, fNeterror_RT)
ZU_LONG_SETTER(FError, uiTError_RT)
ZU_LONG_SETTER(DosError, uiTxError_RT)
ZU_LONG_SETTER(SetMath, uiMathType_RT)
ZU_LONG_SETTER(SetCpu, uiCpuType_RT)

ZU_API ZU_RESULT ZU_CDECL SetDecimal(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  int32_t old = numeric_cells.decimals;
  USUAL u;
  if (single_argument(count, ap, &u) && u.type == ZU_T_LONGINT) {
    int32_t d = static_cast<int32_t>(u.value);
    // Out-of-range values become 15 rather than being refused: 16 gives 15, and so does
    // 0xFFFFFFFF, which the signed cast turns into -1. 0 stays 0.
    numeric_cells.decimals = (d < 0 || d > 15) ? 15 : d;
  }
  va_end(ap);
  return ZuResult(static_cast<uint32_t>(old), ZU_T_LONGINT);
}

ZU_LONG_SETTER(SetDigit, numeric_cells.digits)
ZU_SETTER(SetFixed, bool_setting, numeric_cells.fixed)
ZU_SETTER(SetDecimalSep, separator_setting, numeric_cells.decimal_sep)
ZU_SETTER(SetThousandSep, separator_setting, numeric_cells.thousand_sep)
ZU_SETTER(SetDigitFixed, bool_setting, numeric_cells.digit_fixed)
ZU_SETTER(SetScience, bool_setting, numeric_cells.science)

ZU_API uint32_t ZU_STDCALL GetDosError(void) { return uiTxError_RT; }
ZU_API uint32_t ZU_STDCALL GetDecimals(void) { return decimals_cell; }
// Stores any value unchecked and leaves numeric_cells.decimals, and so number formatting,
// untouched.
ZU_API uint32_t ZU_STDCALL SetDecimals(uint32_t decimals) {
  uint32_t old = decimals_cell;
  decimals_cell = decimals;
  return old;
}
