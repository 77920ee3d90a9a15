// Text as numbers: Val, StrToLong, StrToFloat and Psz2Float.
//
// Invariants:
//  1. The readers never raise and never read past the text's length (a STRING's length word,
//     a PSZ's zero byte, or the field width, whichever comes first).
//  2. Digits accumulate on the x87 unit in extended precision: the integer part digit by
//     digit, each run of fraction digits as one integer divided once by an exact power of
//     ten, so that the double result is within one unit in the last place of the correctly
//     rounded value.
#include "text/numtext.h"

#include "arith/arith.h"
#include "core/settings.h"
#include "base/values.h"
#include "memory/dynmem.h"

#include <zuleno/numtext.h>

#include <cstring>

namespace zu::text {

namespace {

// 10^0 .. 10^27 are exact in the 64-bit significand of the extended format.
long double pow10_exact(int k) {
  long double p = 1.0L;
  for (int i = 0; i < k; ++i) p *= 10.0L;
  return p;
}

struct fraction_run {
  uint64_t digits = 0;
  int count = 0;   // digits kept in `digits` (at most 19)
  long double close() {
    const long double v = count ? static_cast<long double>(digits) / pow10_exact(count) : 0.0L;
    digits = 0;
    count = 0;
    return v;
  }
};

constexpr uint64_t kStarMarker = 0x7FEE42D100000000ull;

double marker_value() {
  double d;
  memcpy(&d, &kStarMarker, sizeof d);
  return d;
}

// The value of a numeric field image, or the star marker; decimals read into *decimals.
double read_number(const char *s, uint32_t n, uint16_t *decimals) {
  enum { before, integer, fraction, after } state = before;
  bool neg = false, invalid = false;
  uint32_t stars = 0;
  long double whole = 0.0L, frac_sum = 0.0L;
  fraction_run run;
  uint32_t decs = 0;
  for (uint32_t i = 0; i < n && !invalid; ++i) {
    const char c = s[i];
    if (c == '*') {
      ++stars;
      continue;
    }
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
      case before:
        if (c == ' ' || c == '+') break;
        if (c == '-') neg = true;
        else if (digit) { whole = c - '0'; state = integer; }
        else if (c == '.') state = fraction;
        else invalid = true;
        break;
      case integer:
      case fraction:
        if (c == ' ') {
          state = after;
        } else if (c == '.') {
          frac_sum += run.close();  // a second point starts the scale at 0.1 again
          state = fraction;
        } else if (!digit) {
          invalid = true;
        } else if (state == integer) {
          whole = whole * 10.0L + (c - '0');
        } else {
          ++decs;
          if (run.count < 19) {
            run.digits = run.digits * 10 + static_cast<uint64_t>(c - '0');
            ++run.count;
          }
        }
        break;
      case after:
        if (c != ' ') invalid = true;
        break;
    }
  }
  *decimals = static_cast<uint16_t>(decs > 0xFFFF ? 0xFFFF : decs);
  if (stars && stars == n) return marker_value();
  if (stars || invalid) return 0.0;
  const double v = static_cast<double>(whole + (frac_sum + run.close()));
  return neg && v != 0.0 ? -v : v;
}

}  // namespace

double read_float(const char *text, uint32_t n, uint16_t *decimals) {
  return read_number(text, n, decimals);
}

namespace {

uint32_t float_of_text(const char *text, uint32_t n) {
  uint16_t decimals = 0;
  const double v = read_number(text, n, &decimals);
  return zu::gc::alloc_float(v, decimals, static_cast<uint16_t>(n > 0xFFFF ? 0 : n));
}

// Val over a copy of the text; sep is the character read as the decimal point.
ZU_RESULT val_text(uint32_t str, char sep) {
  const uint32_t len = zu::values::string_length(str);
  if (!str || len == 0 || len >= 100) return ZuResult(0, ZU_T_LONGINT);
  char buf[104];
  memcpy(buf, reinterpret_cast<const char *>(str), len);
  uint32_t n = len;
  bool had_sep = false;
  for (uint32_t i = 0; i < n; ++i)
    if (buf[i] == sep) {
      buf[i] = '.';
      had_sep = true;
    }
  // Long texts read as floating literals, so that they need not fit a LONG.
  if (n > 9 && !had_sep) buf[n++] = '.';
  for (uint32_t i = 0; i < n; ++i)
    if (buf[i] == '\r') {
      n = i;
      break;
    }
  uint32_t p = 0;
  while (p < n && (buf[p] == ' ' || buf[p] == '\t')) ++p;
  bool neg = false;
  if (p < n && (buf[p] == '-' || buf[p] == '+')) neg = buf[p++] == '-';
  const uint32_t start = p;
  while (p < n && buf[p] >= '0' && buf[p] <= '9') ++p;
  const uint32_t int_digits = p - start;
  bool floating = false;
  if (p < n && buf[p] == '.') {
    const bool digit_after = p + 1 < n && buf[p + 1] >= '0' && buf[p + 1] <= '9';
    if (digit_after || int_digits > 0) {
      floating = true;
      ++p;
      while (p < n && buf[p] >= '0' && buf[p] <= '9') ++p;
    }
  }
  if (int_digits == 0 && !floating) return ZuResult(0, ZU_T_LONGINT);
  if (!floating) {
    uint64_t v = 0;
    for (uint32_t i = start; i < p && v <= 0xFFFFFFFFull; ++i) v = v * 10 + (buf[i] - '0');
    if (v <= 0x7FFFFFFFull) {
      const int32_t r = static_cast<int32_t>(v);
      return ZuResult(static_cast<uint32_t>(neg ? -r : r), ZU_T_LONGINT);
    }
  }
  uint16_t decimals = 0;
  double v = read_number(buf + start, p - start, &decimals);
  if (neg) v = -v;
  return ZuResult(zu::gc::alloc_float(v, decimals, 0), ZU_T_FLOAT);
}

}  // namespace
}  // namespace zu::text

using namespace zu::text;

ZU_API ZU_RESULT ZU_STDCALL Val(uint32_t str) {
  return val_text(str, zu::settings::numeric().decimal_sep);
}
ZU_API ZU_RESULT ZU_STDCALL _Val(uint32_t str) { return val_text(str, '.'); }

ZU_API uint32_t ZU_STDCALL StrToFloat(uint32_t str) {
  // The text is copied first: the allocation of the result may move the string.
  char buf[zu::text::kMaxField + 1];
  uint32_t n = zu::values::string_length(str);
  if (n > sizeof buf) {
    uint16_t decimals = 0;
    const double v = read_float(reinterpret_cast<const char *>(str), n, &decimals);
    return zu::gc::alloc_float(v, decimals, 0);
  }
  if (n) memcpy(buf, reinterpret_cast<const char *>(str), n);
  return float_of_text(buf, n);
}

ZU_API int32_t ZU_STDCALL StrToLong(uint32_t str, uint32_t base) {
  const char *s = reinterpret_cast<const char *>(str);
  const uint32_t n = zu::values::string_length(str);
  enum { before, number, after } state = before;
  bool neg = false;
  uint32_t v = 0;  // wraps modulo 2^32 like the 32-bit arithmetic it models
  for (uint32_t i = 0; i < n; ++i) {
    const char c = s[i];
    const bool digit = c >= '0' && c <= '9';
    if (state == before) {
      if (c == ' ' || c == '+') continue;
      if (c == '-') { neg = true; continue; }
      if (!digit) return 0;
      v = static_cast<uint32_t>(c - '0');
      state = number;
    } else if (state == number) {
      if (c == ' ') state = after;
      else if (digit) v = v * base + static_cast<uint32_t>(c - '0');
      else return 0;
    } else if (c != ' ') {
      return 0;
    }
  }
  return static_cast<int32_t>(neg ? 0u - v : v);
}

ZU_API uint32_t ZU_STDCALL Psz2Float(const char *psz, int32_t width, int32_t decimals) {
  int32_t w = width < 0 ? 0 : (width > 29 ? 29 : width);
  char field[30];
  memset(field, ' ', sizeof field);
  int32_t o = w;  // the next character goes at o - 1
  const auto put = [&](char c) {
    if (o > 0) field[--o] = c;
  };
  // Beyond 64 decimals the assumed zeros fill the whole field before any character of the
  // text is reached, so larger counts give the same field (and cannot overflow e below).
  if (decimals > 64) decimals = 64;
  if (psz) {
    const int32_t n = static_cast<int32_t>(strnlen(psz, static_cast<size_t>(w)));
    if (decimals <= 0) {
      int32_t r = n;
      while (r > 1 && psz[r - 1] == ' ') --r;
      for (int32_t i = r - 1; i >= 0; --i) put(psz[i]);
    } else if (n > 0) {
      int32_t r = n;
      while (r > 0 && psz[r - 1] == ' ') --r;
      int32_t q = r;
      for (int32_t i = r - 1; i >= 0; --i)
        if (psz[i] == '.') {
          q = i;
          break;
        }
      const int32_t e = q + decimals;
      for (int32_t i = e; i >= n; --i) put(i == q ? '.' : '0');
      bool treat = q != 0;
      for (int32_t i = (e < n - 1 ? e : n - 1); i >= 0 && o > 0; --i) {
        char c = psz[i];
        if (treat) {
          if (c == ' ') c = i == q ? '.' : '0';
          else if (c == '+' || c == '-') treat = false;
        }
        put(c);
      }
    }
  }
  return float_of_text(field, static_cast<uint32_t>(w));
}
