// Dates as text and text as dates: DToC and DToS, the readers CToD (the current format),
// SToD (YYYYMMDD) and CToDAnsi (YYYY.MM.DD), and date_text for the text forms of values.
//
// Invariants:
//  1. No reader looks at a character outside its text: every place is checked against the
//     text's length (from the STRING header) before it is read. SToD and CToDAnsi give the
//     empty date for a text shorter than their layout; CToD gives it when a digit it needs
//     lies outside the text or is not a digit, or when the year's place, moved by a text
//     shorter or longer than the format, falls on the month's or the day's digits.
//  2. A four-digit year is taken as it stands; only two-digit years go through the epoch
//     window. So DToS/SToD and DToC/CToD with century on give back every day number of
//     the years 1 to 7900.
//  3. Writers put digits only at places inside the format (see dates.h, invariant 3).
#include "dates/dates.h"

#include "memory/dynmem.h"

#include <cstring>

namespace zu::dates {
namespace {

inline const char *chars(uint32_t s) { return reinterpret_cast<const char *>(s); }
inline uint32_t length(uint32_t s) { return s ? zu::gc::header(s)->length : 0; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two characters taken as digits without a test (a fixed layout's reading).
int64_t raw2(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The value of the two digits at place p of a text of n characters; false when either is
// outside the text or not a digit.
bool digits2(const char *t, int64_t n, int64_t p, int64_t *out) {
  if (p < 0 || p + 2 > n || !is_digit(t[p]) || !is_digit(t[p + 1])) return false;
  *out = (t[p] - '0') * 10 + (t[p + 1] - '0');
  return true;
}

// True when the character at place p is not a digit (a place past the end is none).
bool no_digit_at(const char *t, int64_t n, int64_t p) {
  return p < 0 || p >= n || !is_digit(t[p]);
}

void put2(char *out, uint32_t len, uint32_t p, uint32_t v) {
  if (p < len) out[p] = static_cast<char>('0' + v / 10 % 10);
  if (p + 1 < len) out[p + 1] = static_cast<char>('0' + v % 10);
}

// The date in the current format into out (kFormatMax + 1 bytes); returns the length.
uint32_t format_date(uint32_t n, char *out) {
  const date_settings &f = settings();
  const civil c = civil_of(n);
  if (!c.year) {
    std::memcpy(out, f.blank, f.len + 1);
    return f.len;
  }
  std::memcpy(out, f.fmt, f.len + 1);
  put2(out, f.len, f.month_pos, c.month);
  put2(out, f.len, f.day_pos, c.day);
  put2(out, f.len, f.year_pos, c.year % 100);
  if (f.century) put2(out, f.len, f.year_pos - 2, c.year / 100);
  return f.len;
}

}  // namespace

uint32_t date_text(uint32_t n, char *out, uint32_t size) {
  if (!size) return 0;
  char buf[kFormatMax + 1];
  uint32_t len = format_date(n, buf);
  if (len >= size) len = size - 1;
  std::memcpy(out, buf, len);
  out[len] = 0;
  return len;
}

}  // namespace zu::dates

using namespace zu::dates;

ZU_API uint32_t ZU_STDCALL DToC(uint32_t date) {
  char buf[kFormatMax + 1];
  const uint32_t len = format_date(date, buf);
  return zu::gc::alloc_string_copy(buf, len);
}

ZU_API uint32_t ZU_STDCALL DToS(uint32_t date) {
  char buf[9];
  const civil c = civil_of(date);
  if (!c.year) {
    std::memset(buf, ' ', 8);
  } else {
    put2(buf, 8, 0, c.year / 100);
    put2(buf, 8, 2, c.year % 100);
    put2(buf, 8, 4, c.month);
    put2(buf, 8, 6, c.day);
  }
  return zu::gc::alloc_string_copy(buf, 8);
}

ZU_API uint32_t ZU_STDCALL SToD(uint32_t str) {
  if (length(str) < 8) return 0;
  const char *t = chars(str);
  return civil_day_number(raw2(t) * 100 + raw2(t + 2), raw2(t + 4), raw2(t + 6));
}

ZU_API uint32_t ZU_STDCALL CToDAnsi(uint32_t str) {
  if (length(str) < 10) return 0;
  const char *t = chars(str);
  return civil_day_number(raw2(t) * 100 + raw2(t + 2), raw2(t + 5), raw2(t + 8));
}

ZU_API uint32_t ZU_STDCALL CToD(uint32_t str) {
  const date_settings &f = settings();
  const char *s = chars(str);
  uint32_t b = 0, e = length(str);
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  if (b == e) return 0;

  // A text shorter than the format may leave out the leading zero of a single digit: every
  // digit with no digit beside it gets one. The copy is at most twice the text, which is
  // shorter than kFormatMax here.
  char work[2 * kFormatMax];
  const char *t = s + b;
  int64_t n = e - b;
  if (n < static_cast<int64_t>(f.len)) {
    int64_t k = 0;
    for (int64_t i = 0; i < n; ++i) {
      const bool alone = is_digit(t[i]) && !(i > 0 && is_digit(t[i - 1])) &&
                         !(i + 1 < n && is_digit(t[i + 1]));
      if (alone) work[k++] = '0';
      work[k++] = t[i];
    }
    t = work;
    n = k;
  }

  const int64_t shift = n - static_cast<int64_t>(f.len);
  const int64_t year_at = f.year_pos + shift;
  const bool four = shift > 0 || (shift == 0 && f.century);
  int64_t yy, cc = 0, mm, dd;
  if (!digits2(t, n, year_at, &yy) || (four && !digits2(t, n, year_at - 2, &cc)) ||
      !digits2(t, n, f.month_pos, &mm) || !digits2(t, n, f.day_pos, &dd))
    return 0;
  if (!no_digit_at(t, n, year_at + 2) || !no_digit_at(t, n, f.month_pos + 2) ||
      !no_digit_at(t, n, f.day_pos + 2))
    return 0;
  // A year moved onto the month or day digits (a short text such as "1/2") is not a date.
  const int64_t year_from = four ? year_at - 2 : year_at;
  auto overlaps = [&](int64_t p) { return year_from < p + 2 && p < year_at + 2; };
  if (overlaps(f.month_pos) || overlaps(f.day_pos)) return 0;
  return four ? civil_day_number(cc * 100 + yy, mm, dd) : day_number(yy, mm, dd);
}
