// fn_dates.cpp: the host's functions of dates and times.
//
// The counted settings (SetDateCountry, SetCentury, SetEpoch) are listed as they are; the
// standard-call functions go through counted wrappers that check the argument types the
// library takes on trust. A one-character STRING stands for a character (SETTIMESEP), and
// the 1/0 answer of SetDateFrmt is shown as a LOGIC.
#include "host.h"

namespace {

using namespace zuhost;

ZU_RESULT date_result(uint32_t d) { return ZuResult(d, ZU_T_DATE); }

// A whole number argument that must not be negative (the library takes unsigned words).
bool need_count(const args &A, uint32_t i, const char *fn, uint32_t *out) {
  int32_t n;
  if (!need_number(A, i, fn, &n)) return false;
  *out = n < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
  return true;
}

#define DATE_FN(wrapper, name, fn, result)                      \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {  \
    ZU_ARGS(name);                                              \
    uint32_t d;                                                 \
    if (!need(A, 0, ZU_T_DATE, fn_name, &d)) return nil();      \
    return result(fn(d));                                       \
  }
#define STRING_FN(wrapper, name, fn, result)                    \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {  \
    ZU_ARGS(name);                                              \
    uint32_t s;                                                 \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();    \
    return result(fn(s));                                       \
  }
#define NUMBER_FN(wrapper, name, fn, result)                    \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {  \
    ZU_ARGS(name);                                              \
    uint32_t n;                                                 \
    if (!need_count(A, 0, fn_name, &n)) return nil();           \
    return result(fn(n));                                       \
  }
#define NONE_FN(wrapper, fn, result) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t, ...) { return result(fn()); }

DATE_FN(hd_dtoc, "DTOC", DToC, str_result)
DATE_FN(hd_dtos, "DTOS", DToS, str_result)
DATE_FN(hd_year, "YEAR", Year, long_result)
DATE_FN(hd_month, "MONTH", Month, long_result)
DATE_FN(hd_day, "DAY", Day, long_result)
DATE_FN(hd_dow, "DOW", DoW, long_result)
DATE_FN(hd_cdow, "CDOW", CDoW, str_result)
DATE_FN(hd_cmonth, "CMONTH", CMonth, str_result)
STRING_FN(hd_ctod, "CTOD", CToD, date_result)
STRING_FN(hd_stod, "STOD", SToD, date_result)
STRING_FN(hd_ctodansi, "CTODANSI", CToDAnsi, date_result)
STRING_FN(hd_secs, "SECS", Secs, long_result)
STRING_FN(hd_ampm, "AMPM", AmPm, str_result)
STRING_FN(hd_setdateformat, "SETDATEFORMAT", SetDateFrmt, logic_result)
NUMBER_FN(hd_ntocdow, "NTOCDOW", NToCDoW, str_result)
NUMBER_FN(hd_ntocmonth, "NTOCMONTH", NToCMonth, str_result)
NUMBER_FN(hd_tstring, "TSTRING", TString, str_result)
NUMBER_FN(hd_tstring24, "TSTRING24", TString24, str_result)
NONE_FN(hd_today, Today, date_result)
NONE_FN(hd_time, Time, str_result)
NONE_FN(hd_time24, Time24, str_result)
NONE_FN(hd_getdateformat, GetDateFrmt, str_result)
NONE_FN(hd_getamext, GetAMExt, str_result)
NONE_FN(hd_getpmext, GetPMExt, str_result)
NONE_FN(hd_ticks, GetTickCountLow, long_result)

extern "C" ZU_RESULT ZU_CDECL hd_seconds(uint32_t, ...) { return ZuResult(Seconds(), ZU_T_FLOAT); }

extern "C" ZU_RESULT ZU_CDECL hd_condate(uint32_t count, ...) {
  ZU_ARGS("CONDATE");
  uint32_t y, m, d;
  if (!need_count(A, 0, fn_name, &y) || !need_count(A, 1, fn_name, &m) ||
      !need_count(A, 2, fn_name, &d))
    return nil();
  return date_result(ConDate(y, m, d));
}

extern "C" ZU_RESULT ZU_CDECL hd_contime(uint32_t count, ...) {
  ZU_ARGS("CONTIME");
  uint32_t h, m, s;
  if (!need_count(A, 0, fn_name, &h) || !need_count(A, 1, fn_name, &m) ||
      !need_count(A, 2, fn_name, &s))
    return nil();
  return str_result(ConTime(h, m, s));
}

extern "C" ZU_RESULT ZU_CDECL hd_elaptime(uint32_t count, ...) {
  ZU_ARGS("ELAPTIME");
  uint32_t a, b;
  if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b))
    return nil();
  return str_result(ElapTime(a, b));
}

// SETTIMESEP([char]): the previous separator as a one-character STRING.
extern "C" ZU_RESULT ZU_CDECL hd_settimesep(uint32_t count, ...) {
  ZU_ARGS("SETTIMESEP");
  const char old = static_cast<char>(GetTimeSep());
  if (A.n >= 1) {
    uint32_t s;
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
    SetTimeSep(s ? static_cast<uint8_t>(*reinterpret_cast<const char *>(s)) : 0);
  }
  return str_result(Mem2String(&old, 1));
}
extern "C" ZU_RESULT ZU_CDECL hd_gettimesep(uint32_t, ...) {
  const char c = static_cast<char>(GetTimeSep());
  return str_result(Mem2String(&c, 1));
}

// SETAMEXT(text) and SETPMEXT(text); NIL clears the extension.
extern "C" ZU_RESULT ZU_CDECL hd_setamext(uint32_t count, ...) {
  ZU_ARGS("SETAMEXT");
  uint32_t s = 0;
  if (arg(A, 0).type != ZU_T_NIL && !need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  SetAMExt(s);
  return nil();
}
extern "C" ZU_RESULT ZU_CDECL hd_setpmext(uint32_t count, ...) {
  ZU_ARGS("SETPMEXT");
  uint32_t s = 0;
  if (arg(A, 0).type != ZU_T_NIL && !need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  SetPMExt(s);
  return nil();
}

extern "C" ZU_RESULT ZU_CDECL hd_tone(uint32_t count, ...) {
  ZU_ARGS("TONE");
  uint32_t f, d;
  if (!need_count(A, 0, fn_name, &f) || !need_count(A, 1, fn_name, &d)) return nil();
  Tone(f, d);
  return nil();
}

const function kDates[] = {
    // Counted functions of the library, called as they are.
    {"SETDATECOUNTRY", SetDateCountry, "SetDateCountry([nCountry])",
     "The date format by country number; nCountry sets it"},
    {"SETCENTURY", SetCentury, "SetCentury([lOn])",
     "Whether dates show four-digit years; lOn sets it"},
    {"SETEPOCH", SetEpoch, "SetEpoch([nYear])",
     "The first year of two-digit years' century; nYear sets it"},
    {"_SETINTL", _SetIntl, "_SetIntl([lOn])",
     "Whether date and number settings follow the system's; lOn sets it"},
    // Standard-call functions through their counted wrappers.
    {"DATE", hd_today, "Date()",
     "Today's date"},
    {"TODAY", hd_today, "Today()",
     "Today's date"},
    {"CONDATE", hd_condate, "ConDate(nYear, nMonth, nDay)",
     "The date of a year, month and day"},
    {"CTOD", hd_ctod, "CToD(cDate)",
     "The date a text shows in the date format"},
    {"DTOC", hd_dtoc, "DToC(dDate)",
     "The date as text in the date format"},
    {"DTOS", hd_dtos, "DToS(dDate)",
     "The date as YYYYMMDD"},
    {"STOD", hd_stod, "SToD(cYYYYMMDD)",
     "The date of a YYYYMMDD text"},
    {"CTODANSI", hd_ctodansi, "CToDAnsi(cYYYY.MM.DD)",
     "The date of a YYYY.MM.DD text"},
    {"YEAR", hd_year, "Year(dDate)",
     "The year of the date"},
    {"MONTH", hd_month, "Month(dDate)",
     "The month of the date (1 to 12)"},
    {"DAY", hd_day, "Day(dDate)",
     "The day of the month"},
    {"DOW", hd_dow, "DoW(dDate)",
     "The day of the week (1 is Sunday)"},
    {"CDOW", hd_cdow, "CDoW(dDate)",
     "The name of the day of the week"},
    {"CMONTH", hd_cmonth, "CMonth(dDate)",
     "The name of the month"},
    {"NTOCDOW", hd_ntocdow, "NToCDoW(nDay)",
     "The name of a day of the week by number"},
    {"NTOCMONTH", hd_ntocmonth, "NToCMonth(nMonth)",
     "The name of a month by number"},
    {"TIME", hd_time, "Time()",
     "The time of day as HH:MM:SS"},
    {"TIME24", hd_time24, "Time24()",
     "The time of day as HH:MM:SS on the 24-hour clock"},
    {"SECONDS", hd_seconds, "Seconds()",
     "The seconds since midnight, with hundredths"},
    {"SECS", hd_secs, "Secs(cTime)",
     "The seconds a HH:MM:SS text stands for"},
    {"ELAPTIME", hd_elaptime, "ElapTime(cStart, cEnd)",
     "The time between two HH:MM:SS texts"},
    {"TSTRING", hd_tstring, "TString(nSeconds)",
     "The time of a number of seconds as text"},
    {"TSTRING24", hd_tstring24, "TString24(nSeconds)",
     "As TString, on the 24-hour clock"},
    {"CONTIME", hd_contime, "ConTime(nHours, nMinutes, nSeconds)",
     "The time text of hours, minutes and seconds"},
    {"AMPM", hd_ampm, "AmPm(cTime)",
     "A 24-hour time text in 12-hour form"},
    {"SETDATEFORMAT", hd_setdateformat, "SetDateFormat(cFormat)",
     "Sets the date format (such as \"DD.MM.YYYY\")"},
    {"GETDATEFORMAT", hd_getdateformat, "GetDateFormat()",
     "The date format"},
    {"SETTIMESEP", hd_settimesep, "SetTimeSep(cChar)",
     "Sets the separator of time texts"},
    {"GETTIMESEP", hd_gettimesep, "GetTimeSep()",
     "The separator of time texts"},
    {"SETAMEXT", hd_setamext, "SetAmExt(cText)",
     "Sets the text after morning times"},
    {"SETPMEXT", hd_setpmext, "SetPmExt(cText)",
     "Sets the text after afternoon times"},
    {"GETAMEXT", hd_getamext, "GetAmExt()",
     "The text after morning times"},
    {"GETPMEXT", hd_getpmext, "GetPmExt()",
     "The text after afternoon times"},
    {"GETTICKCOUNTLOW", hd_ticks, "GetTickCountLow()",
     "The milliseconds since the system started"},
    {"TONE", hd_tone, "Tone(nFrequency, nDuration)",
     "Sounds a tone"},
};

}  // namespace

ZU_HOST_FUNCTIONS(kDates);
