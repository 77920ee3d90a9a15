// Day numbers of the calendar: a DATE value holds the Julian day number of a date of the
// Gregorian calendar (counted back beyond its adoption). These are the pure conversions
// between the two, for every layer that reads or writes a date; the date settings, the
// epoch window and the texts of dates are the dates subsystem's.
//
// Invariant: a day number has a calendar date exactly when it lies in [kFirstDay,
// kLastDay]; civil_of gives zeros for every other number, civil_day_number gives 0 for
// every date outside the years 1 to 7900, so the two are inverse on that range.
#pragma once

#include <cstdint>

namespace zu::base {

// The first and last day numbers that have a calendar date (0001-01-01, 7900-12-31).
constexpr uint32_t kFirstDay = 1721426;
constexpr uint32_t kLastDay = 4606840;

// The day number of a calendar date (years 1 to 7900 as they are), 0 when it has none.
uint32_t civil_day_number(int64_t y, int64_t m, int64_t d);

struct civil {
  uint32_t year, month, day;  // all 0 for a number without a calendar date
};
civil civil_of(uint32_t n);

}  // namespace zu::base
