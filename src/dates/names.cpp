// Day and month names: CDoW, CMonth, NToCDoW and NToCMonth.
//
// A name comes from the first of these that gives a text: with the international setting
// on, the system locale named by the locale setting; with it off, the nation library's
// numbered texts (ZU_NMSG_DAY and ZU_NMSG_MONTH onward); then the built-in English names
// of zuleno/calnames.inc. Names are at most kNameMax bytes.
//
// A DATE without a calendar date (the empty date among them) has neither a day nor a
// month name: CDoW and CMonth give the null string for it.
#include "dates/dates.h"

#include "core/subsystems.h"
#include "memory/dynmem.h"
#include "platform/clock.h"

#include <zuleno/nation.h>
#include <zuleno/runtime.h>

#include <cstring>

namespace zu::dates {
namespace {

constexpr uint32_t kNameMax = 64;
// Day k and month k (from 1) are nation texts kDayText + k and kMonthText + k.
constexpr uint32_t kDayText = ZU_NMSG_DAY - 1, kMonthText = ZU_NMSG_MONTH - 1;

#define ZU_MONTH_NAME(n, text)
#define ZU_DAY_NAME(n, text) text,
constexpr const char *kDays[] = {
#include <zuleno/calnames.inc>
};
#undef ZU_DAY_NAME
#undef ZU_MONTH_NAME
#define ZU_MONTH_NAME(n, text) text,
#define ZU_DAY_NAME(n, text)
constexpr const char *kMonths[] = {
#include <zuleno/calnames.inc>
};
#undef ZU_DAY_NAME
#undef ZU_MONTH_NAME
static_assert(sizeof kDays / sizeof *kDays == 7 && sizeof kMonths / sizeof *kMonths == 12);

uint32_t make(const char *text) {
  const size_t n = strnlen(text, kNameMax);
  return zu::gc::alloc_string_copy(text, static_cast<uint32_t>(n));
}

// k is already known to be in range.
uint32_t name(uint32_t k, bool day) {
  char buf[kNameMax + 1];
  if (fIntl_RT) {
    const bool got = day ? zu::platform::locale_day_name(dwLocaleID_RT, k, buf, sizeof buf)
                         : zu::platform::locale_month_name(dwLocaleID_RT, k, buf, sizeof buf);
    if (got && buf[0]) return make(buf);
  } else {
    const char *t = zu::nation::message_text((day ? kDayText : kMonthText) + k);
    if (t && *t) return make(t);
  }
  return make(day ? kDays[k - 1] : kMonths[k - 1]);
}

}  // namespace

uint32_t day_name(uint32_t day) { return day >= 1 && day <= 7 ? name(day, true) : 0; }
uint32_t month_name(uint32_t month) {
  return month >= 1 && month <= 12 ? name(month, false) : 0;
}

}  // namespace zu::dates

using namespace zu::dates;

ZU_API uint32_t ZU_STDCALL CDoW(uint32_t date) {
  return civil_of(date).year ? day_name(day_of_week(date)) : 0;
}
ZU_API uint32_t ZU_STDCALL CMonth(uint32_t date) { return month_name(civil_of(date).month); }
ZU_API uint32_t ZU_STDCALL NToCDoW(uint32_t day) { return day_name(day); }
ZU_API uint32_t ZU_STDCALL NToCMonth(uint32_t month) { return month_name(month); }
