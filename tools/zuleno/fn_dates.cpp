// fn_dates.cpp: the host's functions of dates and times.
//
// The counted settings (SetDateCountry, SetCentury, SetEpoch) are listed as they are; the
// standard-call functions are declared by their arguments' kinds, which are checked. A
// one-character STRING stands for a character (SETTIMESEP), and the 1/0 answer of
// SetDateFrmt is shown as a LOGIC. Counts that the library takes as unsigned words are
// count_or_max: a negative one is out of every range.
#include "host.h"

namespace {

using namespace zuhost;

// DATE and TODAY both run this function, so the two names cannot drift apart; the DATE row names
// "TODAY" as its third template argument and must follow if that row is renamed. date_result marks
// the bare value from Today as a date, so that a script can pass it straight on to YEAR, DTOC and
// the other functions here that take a date_arg.
ZU_RESULT today() { return date_result(Today()); }

// The time separator as a one-character STRING.
ZU_RESULT time_sep(char c) { return str_result(Mem2String(&c, 1)); }

// SETTIMESEP([char]): the previous separator.
ZU_RESULT set_time_sep(optional<string_arg> s) {
  // The old separator has to be read before the next line stores a new one; read afterwards, the
  // answer would be the new separator and a script could not put the earlier one back.
  const char old = static_cast<char>(GetTimeSep());
  // Without an argument nothing is stored, which makes the call a plain query. Only the first byte
  // of the text counts, so "-:" sets "-". The test of s.v comes before chars() is read, and a null
  // string stores code 0. The cast to uint8_t keeps bytes above 127 positive: where char is
  // signed, byte 0xB7 would otherwise arrive as -73 instead of 183.
  if (s.given) SetTimeSep(s.v ? static_cast<uint8_t>(*s.v.chars()) : 0);
  // The answer is built from the saved character, not from the setting. If ":" is in force,
  // SetTimeSep("-") answers ":" and a following SetTimeSep() answers "-". Because time_sep passes
  // a length of 1, the result has one character even when the code is 0.
  return time_sep(old);
}

// Unlike set_time_sep, this does not answer the previous text. A script that wants to restore it
// later has to call GETAMEXT first and keep what it gets.
ZU_RESULT h_setamext(maybe<string_arg> s) {
  // The library is called whether or not the script gave a text, since nothing here tests for a
  // missing one. Calling SetAmExt() is therefore no way to ask for the current text; GETAMEXT is.
  SetAMExt(s.v);
  return nil();
}
// The afternoon twin of h_setamext, with the same handling of its argument and the same NIL
// answer. Keep the two alike when changing either, or the morning and afternoon settings will
// behave differently for scripts.
ZU_RESULT h_setpmext(maybe<string_arg> s) {
  SetPMExt(s.v);
  return nil();
}
// Frequency comes first and duration second, as in the call form shown for TONE. Both have the
// same kind, so the compiler would accept them in the wrong order without a word.
ZU_RESULT h_tone(count_or_max f, count_or_max d) {
  Tone(f, d);
  // There is no value to report, but each host function has to answer a ZU_RESULT, so the script
  // receives NIL.
  return nil();
}

// The first four rows read their own argument lists; the def rows receive arguments already
// converted to the kinds in their parameter lists. CTOD and DTOC follow the format that
// SETDATEFORMAT sets, so the same text can mean different dates before and after that call. DTOS,
// STOD and CTODANSI use a fixed layout and suit stored or compared dates better. Some rows bind a
// library function of a slightly different name, such as SETDATEFORMAT to SetDateFrmt; scripts see
// only the name in the row.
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
    // Standard-call functions, declared by their arguments' kinds.
    def<"DATE", today, "TODAY">("Date()", "Today's date"),
    def<"TODAY", today>("Today()", "Today's date"),
    def<"CONDATE", [](count_or_max y, count_or_max m, count_or_max d) { return date_result(ConDate(y, m, d)); }>("ConDate(nYear, nMonth, nDay)", "The date of a year, month and day"),
    def<"CTOD", [](string_arg s) { return date_result(CToD(s)); }>("CToD(cDate)", "The date a text shows in the date format"),
    def<"DTOC", [](date_arg d) { return str_result(DToC(d)); }>("DToC(dDate)", "The date as text in the date format"),
    def<"DTOS", [](date_arg d) { return str_result(DToS(d)); }>("DToS(dDate)", "The date as YYYYMMDD"),
    def<"STOD", [](string_arg s) { return date_result(SToD(s)); }>("SToD(cYYYYMMDD)", "The date of a YYYYMMDD text"),
    def<"CTODANSI", [](string_arg s) { return date_result(CToDAnsi(s)); }>("CToDAnsi(cYYYY.MM.DD)", "The date of a YYYY.MM.DD text"),
    def<"YEAR", [](date_arg d) { return long_result(Year(d)); }>("Year(dDate)", "The year of the date"),
    def<"MONTH", [](date_arg d) { return long_result(Month(d)); }>("Month(dDate)", "The month of the date (1 to 12)"),
    def<"DAY", [](date_arg d) { return long_result(Day(d)); }>("Day(dDate)", "The day of the month"),
    def<"DOW", [](date_arg d) { return long_result(DoW(d)); }>("DoW(dDate)", "The day of the week (1 is Sunday)"),
    def<"CDOW", [](date_arg d) { return str_result(CDoW(d)); }>("CDoW(dDate)", "The name of the day of the week"),
    def<"CMONTH", [](date_arg d) { return str_result(CMonth(d)); }>("CMonth(dDate)", "The name of the month"),
    def<"NTOCDOW", [](count_or_max n) { return str_result(NToCDoW(n)); }>("NToCDoW(nDay)", "The name of a day of the week by number"),
    def<"NTOCMONTH", [](count_or_max n) { return str_result(NToCMonth(n)); }>("NToCMonth(nMonth)", "The name of a month by number"),
    def<"TIME", [] { return str_result(Time()); }>("Time()", "The time of day as HH:MM:SS"),
    def<"TIME24", [] { return str_result(Time24()); }>("Time24()", "The time of day as HH:MM:SS on the 24-hour clock"),
    def<"SECONDS", [] { return float_result(Seconds()); }>("Seconds()", "The seconds since midnight, with hundredths"),
    def<"SECS", [](string_arg s) { return long_result(Secs(s)); }>("Secs(cTime)", "The seconds a HH:MM:SS text stands for"),
    def<"ELAPTIME", [](string_arg a, string_arg b) { return str_result(ElapTime(a, b)); }>("ElapTime(cStart, cEnd)", "The time between two HH:MM:SS texts"),
    def<"TSTRING", [](count_or_max n) { return str_result(TString(n)); }>("TString(nSeconds)", "The time of a number of seconds as text"),
    def<"TSTRING24", [](count_or_max n) { return str_result(TString24(n)); }>("TString24(nSeconds)", "As TString, on the 24-hour clock"),
    def<"CONTIME", [](count_or_max h, count_or_max m, count_or_max s) { return str_result(ConTime(h, m, s)); }>("ConTime(nHours, nMinutes, nSeconds)", "The time text of hours, minutes and seconds"),
    def<"AMPM", [](string_arg s) { return str_result(AmPm(s)); }>("AmPm(cTime)", "A 24-hour time text in 12-hour form"),
    def<"SETDATEFORMAT", [](string_arg s) { return logic_result(SetDateFrmt(s)); }>("SetDateFormat(cFormat)", "Sets the date format (such as \"DD.MM.YYYY\")"),
    def<"GETDATEFORMAT", [] { return str_result(GetDateFrmt()); }>("GetDateFormat()", "The date format"),
    def<"SETTIMESEP", set_time_sep>("SetTimeSep(cChar)", "Sets the separator of time texts"),
    def<"GETTIMESEP", [] { return time_sep(static_cast<char>(GetTimeSep())); }>("GetTimeSep()", "The separator of time texts"),
    def<"SETAMEXT", h_setamext>("SetAmExt(cText)", "Sets the text after morning times"),
    def<"SETPMEXT", h_setpmext>("SetPmExt(cText)", "Sets the text after afternoon times"),
    def<"GETAMEXT", [] { return str_result(GetAMExt()); }>("GetAmExt()", "The text after morning times"),
    def<"GETPMEXT", [] { return str_result(GetPMExt()); }>("GetPmExt()", "The text after afternoon times"),
    def<"GETTICKCOUNTLOW", [] { return long_result(GetTickCountLow()); }>("GetTickCountLow()", "The milliseconds since the system started"),
    def<"TONE", h_tone>("Tone(nFrequency, nDuration)", "Sounds a tone"),
};

}  // namespace

// Passes the date table to the host in the same way as the other function files do, and must
// follow the definition of kDates. A row added to the table needs no further step here.
ZU_HOST_FUNCTIONS(kDates);
