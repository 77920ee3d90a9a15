// Internal interface of the dates subsystem: the day-number arithmetic, the date settings
// with the derived positions of the format, and the time-of-day text, for the other files
// of the subsystem and for the runtime's text forms (textform, the macro compiler).
//
// Invariants of the date format (kept by apply_format, the only writer):
//  1. 1 <= len <= kFormatMax; fmt and blank are zero-terminated at len.
//  2. fmt holds upper-case text; blank is fmt with the month, day and year digit places
//     that lie inside the text turned into blanks.
//  3. month_pos, day_pos, year_pos are the 0-based places of the first of two digits;
//     year_pos names the last two year digits. A place may lie partly or wholly past len
//     (a format such as "DD/MM/Y"): writers skip those digits and readers treat them as
//     missing, so nothing is ever read or written outside the text.
//  4. century is on exactly when the format holds YYYY (two more year digits before
//     year_pos, which is then at least 2).
#pragma once

#include <zuleno/dates.h>

#include "base/calendar.h"

#include <cstdint>

namespace zu::dates {

// The longest date format.
constexpr uint32_t kFormatMax = 40;

// The first and last day numbers that have a calendar date (base/calendar.h).
using zu::base::kFirstDay;
using zu::base::kLastDay;

// --- day numbers --------------------------------------------------------------------------
// The day number of a calendar date, 0 when it has none. Years below 100 are placed in the
// epoch window; negative years and years above 7900 give 0.
uint32_t day_number(int64_t y, int64_t m, int64_t d);
// The same without the epoch window (years 1 to 7900 as they are).
using zu::base::civil_day_number;
// A year below 100 placed in the current epoch window; other years unchanged.
int64_t window_year(int64_t y);

using zu::base::civil;
using zu::base::civil_of;
// 1 Sunday .. 7 Saturday; the empty date gives 2.
uint32_t day_of_week(uint32_t n);

// --- the date settings ----------------------------------------------------------------------
struct date_settings {
  char fmt[kFormatMax + 1];
  char blank[kFormatMax + 1];
  uint32_t len;
  uint32_t month_pos, day_pos, year_pos;
  bool century;
  uint32_t country;  // 0 until a country format was chosen
  uint32_t epoch;    // as last set (also values of 7800 and above)
  int32_t epoch_low;  // epoch mod 100 of the window in force
  int32_t epoch_base; // (epoch div 100 + 1) * 100 of the window in force
};
const date_settings &settings();
void reset_settings();

// Makes text (len characters, any case) the date format. False, with nothing changed,
// when it lacks an M, a D or a Y, or is empty or longer than kFormatMax. When
// match_country is set, a format equal to a country format of the new century setting
// makes that country current.
bool apply_format(const char *text, uint32_t len, bool match_country);

// ZuSetting's date format: *pu becomes the previous format (a STRING); a STRING given in
// *pu is made the format first, as SetDateFrmt does.
void date_format_setting(USUAL *pu);

// The date as DToC shows it, written into out (at most size - 1 characters and a zero);
// returns the length written.
uint32_t date_text(uint32_t n, char *out, uint32_t size);

// --- time text ------------------------------------------------------------------------------
void reset_time_settings();
// Writes the time text of h:m:s into the static time buffer and returns it. twelve: the
// 12-hour form with the AM/PM extension (applied to hours 0 to 23 only; see timetext.cpp).
const char *time_text(uint32_t h, uint32_t m, uint32_t s, bool twelve);
// Whether the current settings ask for the 12-hour form.
bool twelve_hour_form();

// --- names ----------------------------------------------------------------------------------
// The name of day 1..7 or month 1..12 as a new STRING; the null string for any other number.
uint32_t day_name(uint32_t day);
uint32_t month_name(uint32_t month);

// --- p-code ---------------------------------------------------------------------------------
// Puts the date built-ins into the p-code machine's table of library functions.
void pcode_startup();

}  // namespace zu::dates
