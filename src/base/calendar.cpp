// Day numbers of the calendar (see calendar.h).
#include "base/calendar.h"

namespace zu::base {
namespace {

// Offsets belong to a year that starts in March: January and February are counted from the year
// before, so theirs include 365 days of that year. For 0001-01-01 the year becomes 0 and 1721060 +
// 1 + 365 gives 1721426, which is kFirstDay.
constexpr int64_t kMonthOffset[12] = {365, 396, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

uint32_t month_length(int64_t y, int64_t m) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return days[m - 1] + (m == 2 && leap(y) ? 1 : 0);
}

}  // namespace

uint32_t civil_day_number(int64_t y, int64_t m, int64_t d) {
  // The month is checked before month_length, which indexes its table with m - 1.
  if (m < 1 || m > 12 || y < 1 || y > 7900) return 0;
  if (d < 1 || d > month_length(y, m)) return 0;
  if (m <= 2) --y;
  return static_cast<uint32_t>(365 * y + y / 4 - y / 100 + y / 400 + 1721060 + d +
                               kMonthOffset[m - 1]);
}

civil civil_of(uint32_t n) {
  if (n < kFirstDay || n > kLastDay) return civil{0, 0, 0};
  // The Gregorian calendar counted in 400-year cycles from a March-based year.
  const int64_t a = static_cast<int64_t>(n) + 32044;
  const int64_t b = (4 * a + 3) / 146097;
  const int64_t c = a - 146097 * b / 4;
  const int64_t d = (4 * c + 3) / 1461;
  const int64_t e = c - 1461 * d / 4;
  const int64_t m = (5 * e + 2) / 153;
  // Month m counts from March as 0, so 10 and 11 are January and February: m / 10 is then 1, which
  // moves the year on and wraps the month.
  return civil{static_cast<uint32_t>(100 * b + d - 4800 + m / 10),
               static_cast<uint32_t>(m + 3 - 12 * (m / 10)),
               static_cast<uint32_t>(e - (153 * m + 2) / 5 + 1)};
}

}  // namespace zu::base
