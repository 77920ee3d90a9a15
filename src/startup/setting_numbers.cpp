// ZuSetting: the settings of every subsystem by their numbers (include/zuleno/settings.inc).
// It stands above all of them, since each number reaches its own subsystem's setter.
#include "dates/dates.h"
#include "files/files.h"

#include <zuleno/rdd.h>
#include <zuleno/runtime.h>

ZU_API void ZU_STDCALL ZuSetting(uint32_t number, USUAL *pu) {
  ZU_RESULT (*setter)(uint32_t, ...) = nullptr;
  switch (number) {
    case ZU_SET_FIXED: setter = SetFixed; break;
    case ZU_SET_DECIMALS: setter = SetDecimal; break;
    case ZU_SET_DATEFORMAT: zu::dates::date_format_setting(pu); return;
    case ZU_SET_EPOCH: setter = SetEpoch; break;
    case ZU_SET_PATH: zu::files::setting_path(pu); return;
    case ZU_SET_DEFAULT: zu::files::setting_default(pu); return;
    case ZU_SET_EXCLUSIVE: setter = SetExclusive; break;
    case ZU_SET_SOFTSEEK: setter = SetSoftSeek; break;
    case ZU_SET_UNIQUE: setter = SetUnique; break;
    case ZU_SET_DELETED: setter = SetDeleted; break;
    case ZU_SET_DIGITS: setter = SetDigit; break;
    case ZU_SET_NONE: return;  // the USUAL stays as it was given
    case ZU_SET_ANSI: setter = SetAnsi; break;
    case ZU_SET_YIELD: setter = SetYield; break;
    case ZU_SET_DICT: setter = _SetDict; break;
    case ZU_SET_INTL: setter = _SetIntl; break;
    default:
      // Numbers above 100 belong to the database layer; every other unassigned number
      // makes the USUAL NIL.
      if (number > 100) {
        ZUDBRDDInfo(number, pu);
        return;
      }
      *pu = USUAL{0, ZU_T_NIL};
      return;
  }
  *pu = ZuUsualOf(setter(1, *pu));
}
