// Day numbers and the date settings: the conversion between calendar dates and Julian day
// numbers, the epoch window, the date format with its derived positions and blank
// template, the country table, and the exported setters and getters of these settings
// together with the plain day-number functions (ConDate, Year, Month, Day, DoW, Today).
//
// Invariants:
//  1. The settings are changed only through apply_format and the epoch setter; see
//     dates.h for what apply_format keeps true of the format.
//  2. Day numbers and calendar dates convert through base/calendar.h, whose invariant
//     says where the two are inverse.
//  3. Counted entries store their caller's frame first and give their own to the raiser.
#include "dates/dates.h"

#include "arith/arith.h"
#include "memory/dynmem.h"
#include "platform/clock.h"
#include "nation/nation.h"
#include "symbols/atom_numbers.h"

#include <zuleno/callconv.h>
#include <zuleno/dates.h>
#include <zuleno/errors.h>

#include <cstdarg>
#include <cstring>

namespace zu::dates {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// The defaults, in force from the time the library is loaded.
constexpr date_settings kDefaults = {"MM/DD/YY", "  /  /  ", 8, 0, 3, 6, false, 0, 1900, 0, 2000};
date_settings cells = kDefaults;

// Country formats, without and with century.
constexpr const char *kCountries[9][2] = {
    {"MM/DD/YY", "MM/DD/YYYY"},  // 0 stands for entry 1
    {"MM/DD/YY", "MM/DD/YYYY"}, {"YY.MM.DD", "YYYY.MM.DD"}, {"DD/MM/YY", "DD/MM/YYYY"},
    {"DD/MM/YY", "DD/MM/YYYY"}, {"DD.MM.YY", "DD.MM.YYYY"}, {"DD-MM-YY", "DD-MM-YYYY"},
    {"YY/MM/DD", "YYYY/MM/DD"}, {"MM-DD-YY", "MM-DD-YYYY"}};

void set_window(uint32_t epoch) {
  cells.epoch_low = static_cast<int32_t>(epoch % 100);
  cells.epoch_base = static_cast<int32_t>((epoch / 100 + 1) * 100);
}

// A whole number of a numeric argument (LONGINT, FLOAT truncated, the small integer types);
// false for any other type.
bool number_of(USUAL u, int64_t *out) {
  switch (u.type) {
    case ZU_T_LONGINT:
    case ZU_T_SHORTINT: *out = static_cast<int32_t>(u.value); return true;
    case ZU_T_BYTE:
    case ZU_T_WORD:
    case ZU_T_DWORD: *out = u.value; return true;
    case ZU_T_FLOAT: {
      if (!u.value) return false;
      double d;
      std::memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
      if (!(d > -2147483648.0 && d < 4294967296.0)) return false;
      *out = static_cast<int64_t>(d);
      return true;
    }
    default: return false;
  }
}

// The one argument of a counted call; false unless exactly one was passed.
bool single_argument(uint32_t count, va_list ap, USUAL *out) {
  if (ZU_COUNT_ARGS(count) != 1) return false;
  *out = va_arg(ap, USUAL);
  return true;
}

// Turns century on or off by putting two year letters in before the year digits or taking
// the two before them out. False when the format would grow past kFormatMax: the setting
// then stays as it is.
bool change_century(bool on) {
  if (on == cells.century) return true;
  char text[kFormatMax + 3];
  uint32_t len = cells.len;
  std::memcpy(text, cells.fmt, len);
  const uint32_t at = cells.year_pos;
  if (on) {
    if (len + 2 > kFormatMax) return false;
    const uint32_t from = at < len ? at : len;
    std::memmove(text + from + 2, text + from, len - from);
    text[from] = 'Y';
    text[from + 1] = 'Y';
    len += 2;
  } else {
    // With century on the year digits start at year_pos - 2 >= 0 (dates.h, invariant 4).
    const uint32_t from = at - 2;
    if (from >= len) return false;
    const uint32_t cut = len - from < 2 ? len - from : 2;
    std::memmove(text + from, text + from + cut, len - from - cut);
    len -= cut;
  }
  return apply_format(text, len, false);
}

}  // namespace

// --- day numbers ------------------------------------------------------------------------------
int64_t window_year(int64_t y) {
  if (y < 0 || y >= 100) return y;
  if (y >= cells.epoch_low) y -= 100;
  return y + cells.epoch_base;
}

uint32_t day_number(int64_t y, int64_t m, int64_t d) {
  if (m < 1 || m > 12 || y < 0) return 0;
  return civil_day_number(window_year(y), m, d);
}

uint32_t day_of_week(uint32_t n) {
  const uint32_t w = static_cast<uint32_t>((static_cast<uint64_t>(n) + 2) % 7);
  return w ? w : 7;
}

// --- settings ---------------------------------------------------------------------------------
const date_settings &settings() { return cells; }

void reset_settings() { cells = kDefaults; }

bool apply_format(const char *text, uint32_t len, bool match_country) {
  if (len == 0 || len > kFormatMax) return false;
  char up[kFormatMax + 1];
  int m = -1, d = -1, y = -1;
  for (uint32_t i = 0; i < len; ++i) {
    up[i] = static_cast<char>(zu::nation::char_upper(static_cast<uint8_t>(text[i])));
    if (up[i] == 'M' && m < 0) m = static_cast<int>(i);
    if (up[i] == 'D' && d < 0) d = static_cast<int>(i);
    if (up[i] == 'Y' && y < 0) y = static_cast<int>(i);
  }
  up[len] = 0;
  if (m < 0 || d < 0 || y < 0) return false;
  const bool century = static_cast<uint32_t>(y) + 2 < len && up[y + 2] == 'Y';
  const uint32_t year_pos = static_cast<uint32_t>(y) + (century ? 2 : 0);

  std::memcpy(cells.fmt, up, len + 1);
  std::memcpy(cells.blank, up, len + 1);
  cells.len = len;
  cells.month_pos = static_cast<uint32_t>(m);
  cells.day_pos = static_cast<uint32_t>(d);
  cells.year_pos = year_pos;
  cells.century = century;
  auto blank_pair = [&](uint32_t p) {
    for (uint32_t i = p; i < p + 2; ++i)
      if (i < len) cells.blank[i] = ' ';
  };
  blank_pair(cells.month_pos);
  blank_pair(cells.day_pos);
  blank_pair(year_pos);
  if (century) blank_pair(year_pos - 2);

  if (match_country) {
    // Countries 3 and 4 share their formats: the current one is kept when it matches.
    const int c = century ? 1 : 0;
    const uint32_t cur = cells.country;
    if (!(cur >= 1 && cur <= 8 && !std::strcmp(kCountries[cur][c], cells.fmt))) {
      for (uint32_t k = 1; k <= 8; ++k)
        if (!std::strcmp(kCountries[k][c], cells.fmt)) {
          cells.country = k;
          break;
        }
    }
  }
  return true;
}

// The previous format as a STRING, and a STRING argument made the format: the text is
// read before the one allocation, so the argument need not be rooted.
void date_format_setting(USUAL *pu) {
  char old[kFormatMax + 1];
  const uint32_t len = cells.len;
  std::memcpy(old, cells.blank, len + 1);
  auto put = [&](uint32_t p, char c) {
    for (uint32_t i = p; i < p + 2; ++i)
      if (i < len) old[i] = c;
  };
  put(cells.month_pos, 'M');
  put(cells.day_pos, 'D');
  put(cells.year_pos, 'Y');
  if (cells.century) put(cells.year_pos - 2, 'Y');
  if (pu->type == ZU_T_STRING && pu->value)
    apply_format(reinterpret_cast<const char *>(pu->value),
                 zu::gc::header(pu->value)->length, true);
  *pu = USUAL{zu::gc::alloc_string_copy(old, len), ZU_T_STRING};
}

}  // namespace zu::dates

using namespace zu::dates;

// --- exported: day numbers ---------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL ConDate(uint32_t year, uint32_t month, uint32_t day) {
  return day_number(year, month, day);
}

ZU_API uint32_t ZU_STDCALL Today(void) {
  const zu::platform::clock_fields t = zu::platform::local_now();
  return civil_day_number(t.year, t.month, t.day);
}

ZU_API uint32_t ZU_STDCALL Year(uint32_t date) { return civil_of(date).year; }
ZU_API uint32_t ZU_STDCALL Month(uint32_t date) { return civil_of(date).month; }
ZU_API uint32_t ZU_STDCALL Day(uint32_t date) { return civil_of(date).day; }
ZU_API uint32_t ZU_STDCALL DoW(uint32_t date) { return day_of_week(date); }

// --- exported: date settings ------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL SetDateFrmt(uint32_t str) {
  if (!str) return 0;
  return apply_format(reinterpret_cast<const char *>(str), zu::gc::header(str)->length, true)
             ? 1
             : 0;
}

ZU_API uint32_t ZU_STDCALL GetDateFrmt(void) {
  USUAL u{0, ZU_T_NIL};
  date_format_setting(&u);
  return u.value;
}

ZU_API ZU_RESULT ZU_CDECL SetDateCountry(uint32_t count, ...) {
  const uint32_t old = cells.country;
  va_list ap;
  va_start(ap, count);
  USUAL u;
  int64_t n;
  if (single_argument(count, ap, &u) && number_of(u, &n)) {
    const uint32_t k = static_cast<uint16_t>(n);
    if (k <= 8 && k != old) {
      const char *f = kCountries[k][cells.century ? 1 : 0];
      apply_format(f, static_cast<uint32_t>(std::strlen(f)), false);
      cells.country = k;
    }
  }
  va_end(ap);
  return ZuResult(old, ZU_T_LONGINT);
}

ZU_API ZU_RESULT ZU_CDECL SetCentury(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  const bool old = cells.century;
  va_list ap;
  va_start(ap, count);
  USUAL u;
  const bool one = single_argument(count, ap, &u);
  va_end(ap);
  if (one) {
    if (u.type != ZU_T_LOGIC)
      u = ZuUsualOf(MyTypeError(kSymSetCentury, u, 1, ZU_T_LOGIC, ZU_T_LOGIC, 0, own));
    if (u.type == ZU_T_LOGIC) change_century(u.value != 0);
  }
  return ZuResult(old ? 1 : 0, ZU_T_LOGIC);
}

ZU_API ZU_RESULT ZU_CDECL SetEpoch(uint32_t count, ...) {
  const uint32_t old = cells.epoch;
  va_list ap;
  va_start(ap, count);
  USUAL u;
  int64_t n;
  if (single_argument(count, ap, &u) && number_of(u, &n)) {
    const uint32_t e = static_cast<uint16_t>(n);
    cells.epoch = e;
    // Epochs from 7800 up are kept (and answered later) but leave the window alone: their
    // window would reach past the last year that has day numbers.
    if (e < 7800) set_window(e);
  }
  va_end(ap);
  return ZuResult(old, ZU_T_LONGINT);
}
