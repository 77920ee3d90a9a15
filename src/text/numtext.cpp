// Numbers as text: the fixed-point formatter under all floating output, its scientific
// rewrite, the trimming formatter of _Str, the integer formatter, the typed converters that
// write into the scratch area, the _Str family, StrZero, NTrim, and the fixed-width
// hexadecimal and decimal writers.
//
// Invariants:
//  1. Every field is built in a local buffer of kMaxField + 1 bytes and copied out with its
//     length bounded by the target's size; requested widths and decimals beyond kMaxField
//     are clamped before any write, so nothing writes past the 512-byte scratch area.
//  2. Digits come from the x87 unit: the integer part is truncated under the truncating
//     control word, each fraction digit but the last is the truncation of the remaining
//     fraction times ten, and the last is its rounding to nearest (ties to even) under the
//     working word. Each truncation switches the control word for its one store and
//     switches it back before the next instruction that C++ code emitted.
//  3. A FLOAT argument's double and decimals are read before anything that can raise or
//     allocate (a handler may run the collector and move the block).
#include "text/numtext.h"

#include "arith/arith.h"
#include "core/settings.h"
#include "core/startup.h"
#include "base/values.h"
#include "memory/dynmem.h"
#include "text/strings.h"
#include "symbols/atom_numbers.h"

#include <zuleno/errors.h>
#include <zuleno/numtext.h>
#include <zuleno/textform.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstring>

namespace zu::text {

namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
constexpr uint32_t kScratchSize = 512;

char fallback_scratch[kScratchSize];  // used only before start-up has made the scratch block

char *scratch() {
  ZU_SCRATCHBLOCK *s = zu::startup::scratch();
  return s ? reinterpret_cast<char *>(s->scratch) : fallback_scratch;
}

inline int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Truncation of a value in [0, 10) under the truncating word; the working word is back
// before the asm statement ends.
inline int32_t chop_digit(long double x, const uint16_t *cw) {
  int32_t r;
  __asm__("fldcw %2\n\tfistpl %0\n\tfldcw %3" : "=m"(r) : "t"(x), "m"(cw[0]), "m"(cw[1]) : "st");
  return r;
}
// Rounding to nearest, ties to even, under the working word.
inline int32_t nearest_int(long double x) {
  int32_t r;
  __asm__("fistpl %0" : "=m"(r) : "t"(x) : "st");
  return r;
}

uint32_t overflow_field(char *f, int32_t w, int32_t d, char sep) {
  memset(f, '*', static_cast<size_t>(w));
  if (d > 0 && d + 1 < w) f[w - d - 1] = sep;
  f[w] = 0;
  return static_cast<uint32_t>(w);
}

// The fixed field: w characters at f (room for w + 1), no scientific rewrite.
uint32_t fixed_field(double value, int32_t w, int32_t d, int32_t m, char sep, char *f) {
  w = clamp(w, 0, kMaxField);
  d = clamp(d, 0, w);
  memset(f, ' ', static_cast<size_t>(w));
  f[w] = 0;
  const bool neg = value < 0;  // -0.0 is not negative
  const double a = neg ? -value : value;
  if (!(a <= DBL_MAX)) return overflow_field(f, w, d, sep);  // infinities and NaN
  const int32_t sp = d > 0 ? w - d - 1 : w;  // separator position, or the field end
  if (sp < 0) return overflow_field(f, w, d, sep);
  if (d > 0) {
    f[sp] = sep;
    memset(f + sp + 1, '0', static_cast<size_t>(d));
  }
  int32_t p = sp;  // the next integer digit goes at p - 1
  long double frac;
  if (a < 9223372036854775808.0) {
    const int64_t whole = zu::arith::truncate_i64(a);
    frac = static_cast<long double>(a) - static_cast<long double>(whole);
    if (whole == 0) {
      if (p > 0) f[--p] = '0';
    } else if (whole < 0x100000000ll) {
      uint32_t i = static_cast<uint32_t>(whole);
      while (i != 0) {
        if (p == 0) return overflow_field(f, w, d, sep);
        f[--p] = static_cast<char>('0' + i % 10);
        i /= 10;
      }
    } else {
      uint64_t i = static_cast<uint64_t>(whole);
      while (i != 0) {
        if (p == 0) return overflow_field(f, w, d, sep);
        f[--p] = static_cast<char>('0' + i % 10);
        i /= 10;
      }
    }
  } else {
    // Beyond 2^63 there is no fraction; the digits come from exact remainders of an
    // extended-precision quotient, so only the first 19 or so are the value's own.
    frac = 0;
    long double i = a;
    while (i >= 1) {
      if (p == 0) return overflow_field(f, w, d, sep);
      const long double r = fmodl(i, 10.0L);
      f[--p] = static_cast<char>('0' + static_cast<int>(r));
      i = truncl((i - r) / 10.0L);
    }
  }
  if (neg) {
    if (p == 0) return overflow_field(f, w, d, sep);
    f[--p] = '-';
  }
  int32_t n = d < 15 ? d : 15;
  if (m < n) n = m;
  if (n > 0) {
    const uint16_t cw[2] = {zu::arith::truncating_cw(), zu::arith::working_cw()};
    int32_t q = sp + 1;
    for (int32_t k = 1; k < n; ++k) {
      frac *= 10;
      const int32_t digit = chop_digit(frac, cw);
      frac -= digit;
      f[q++] = static_cast<char>('0' + digit);
    }
    frac *= 10;
    const int32_t last = nearest_int(frac);
    if (last < 10) {
      f[q] = static_cast<char>('0' + last);
    } else {
      f[q] = '0';
      for (int32_t c = q - 1;; --c) {
        if (c < 0) return overflow_field(f, w, d, sep);
        if (c == sp) continue;
        const char ch = f[c];
        if (ch == '9') {
          f[c] = '0';
        } else if (ch >= '0' && ch <= '8') {
          ++f[c];
          break;
        } else if (ch == ' ') {
          f[c] = '1';
          break;
        } else {  // the minus sign moves one place left
          if (c == 0) return overflow_field(f, w, d, sep);
          f[c - 1] = '-';
          f[c] = '1';
          break;
        }
      }
    }
  }
  return static_cast<uint32_t>(w);
}

// Scientific form of the fixed field fx (w characters, d decimals) into out (room for
// w + 1). Returns false when the fixed text stays the result.
bool science_rewrite(const char *fx, int32_t w, int32_t d, char sep, char *out) {
  int32_t i = 0;
  bool neg = false;
  while (i < w && (fx[i] == ' ' || fx[i] == '-')) neg |= fx[i++] == '-';
  if (i == w || fx[i] == '*') return false;
  const int32_t sp = d > 0 ? w - d - 1 : w;
  char mant[kMaxField + 8];
  int32_t ml = 0;
  if (neg) mant[ml++] = '-';
  const int32_t lead = ml;  // index of the mantissa's leading digit
  char esign;
  int32_t expo;
  const bool at_least_one = sp - i > 1 || (sp - i == 1 && fx[i] != '0');
  if (at_least_one) {
    mant[ml++] = fx[i];
    mant[ml++] = sep;
    for (int32_t k = i + 1; k < sp; ++k) mant[ml++] = fx[k];
    for (int32_t k = sp + 1; k < w; ++k) mant[ml++] = fx[k];
    esign = '+';
    expo = sp - i - 1;
  } else {
    int32_t j = sp + 1;
    while (j < w && fx[j] == '0') ++j;
    if (j >= w) return false;
    mant[ml++] = fx[j];
    mant[ml++] = sep;
    for (int32_t k = j + 1; k < w; ++k) mant[ml++] = fx[k];
    esign = '-';
    expo = 1 + (j - sp - 1);
  }
  if (ml + 4 <= w) {
    memcpy(out, mant, static_cast<size_t>(ml));
    out[ml] = 'E';
    out[ml + 1] = esign;
    const int32_t room = w - ml - 2;
    int32_t e = expo;
    for (int32_t k = w - 1; k >= ml + 2; --k) {
      out[k] = static_cast<char>('0' + e % 10);
      e /= 10;
    }
    if (e != 0) memset(out + ml + 2, '*', static_cast<size_t>(room));
    out[w] = 0;
    return true;
  }
  const int32_t keep = w - 4;
  if (keep < lead + 1) return false;
  memcpy(out, mant, static_cast<size_t>(keep));
  int32_t drop = keep;
  if (drop < ml && mant[drop] == sep && drop == lead + 1) ++drop;
  if (drop < ml && mant[drop] > '4' && mant[drop] <= '9') {
    int32_t c = keep - 1;
    for (; c >= lead; --c) {
      if (c == lead + 1) continue;  // the separator
      if (out[c] == '9') {
        out[c] = '0';
      } else {
        ++out[c];
        break;
      }
    }
    if (c < lead) {  // the carry passed the leading digit: 9.99 becomes 1.00, one decade up
      out[lead] = '1';
      expo += esign == '+' ? 1 : -1;
    }
  }
  out[keep] = 'E';
  out[keep + 1] = esign;
  if (expo > 99) {
    out[keep + 2] = out[keep + 3] = '*';
  } else {
    out[keep + 2] = static_cast<char>('0' + expo / 10);
    out[keep + 3] = static_cast<char>('0' + expo % 10);
  }
  out[w] = 0;
  return true;
}

uint32_t copy_out(const char *text, uint32_t len, char *out, uint32_t size) {
  if (size == 0) return 0;
  if (len > size - 1) len = size - 1;
  memmove(out, text, len);
  out[len] = 0;
  return len;
}

const zu::settings::numeric_text &cfg() { return zu::settings::numeric(); }

int32_t digits_width() {
  const int32_t digits = cfg().digits;
  return digits < 0 ? 30 : digits;
}

}  // namespace

uint32_t format_fixed(double value, int32_t width, int32_t decimals, int32_t max_fraction,
                      char sep, bool science, char *out, uint32_t size) {
  char f[kMaxField + 1];
  const int32_t w = clamp(width, 0, kMaxField);
  const int32_t d = clamp(decimals, 0, w);
  uint32_t n = fixed_field(value, w, d, max_fraction, sep, f);
  if (science) {
    char s[kMaxField + 1];
    if (science_rewrite(f, w, d, sep, s)) return copy_out(s, n, out, size);
  }
  return copy_out(f, n, out, size);
}

uint32_t fit_science(const char *text, uint32_t n, int32_t width, char sep, char *out,
                     uint32_t size) {
  const char *e = static_cast<const char *>(memchr(text, 'E', n));
  if (!e || e + 1 >= text + n || (e[1] != '+' && e[1] != '-')) return 0;
  // The mantissa's sign and digits, and the exponent as a signed number.
  bool neg = false;
  char dig[kMaxField + 2];
  int32_t nd = 0;
  for (const char *p = text; p < e; ++p) {
    if (*p == '-') neg = true;
    else if (*p >= '0' && *p <= '9' && nd < kMaxField) dig[nd++] = *p;
    else if (*p != sep && *p != ' ') return 0;
  }
  int64_t expo = 0;
  for (const char *p = e + 2; p < text + n; ++p) {
    if (*p < '0' || *p > '9') return 0;  // an exponent of '*': no number to fit
    if (expo < 100000) expo = expo * 10 + (*p - '0');
  }
  if (nd == 0) return 0;
  if (e[1] == '-') expo = -expo;

  const int32_t w = clamp(width, 0, kMaxField);
  auto digits_of = [](int64_t v) {
    int32_t k = 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++k;
    return k;
  };
  auto mantissa_len = [&](int32_t m) { return (neg ? 1 : 0) + 1 + (m > 1 ? m : 0); };
  int32_t m = nd;
  if (mantissa_len(m) + 2 + std::max<int32_t>(2, digits_of(expo)) > w) {
    // Round to the digits that fit; a carry out of the leading digit is one decade up,
    // which may take an exponent digit more, so the count is taken again after it.
    for (m = nd - 1; m >= 1; --m) {
      char r[kMaxField + 2];
      memcpy(r, dig, static_cast<size_t>(m));
      int64_t x = expo;
      if (dig[m] >= '5') {
        int32_t c = m - 1;
        for (; c >= 0 && r[c] == '9'; --c) r[c] = '0';
        if (c >= 0) ++r[c];
        else r[0] = '1', ++x;  // 9.9 becomes 1.0: the other digits are zeros already
      }
      if (mantissa_len(m) + 2 + std::max<int32_t>(2, digits_of(x)) <= w) {
        memcpy(dig, r, static_cast<size_t>(m));
        expo = x;
        break;
      }
    }
    if (m < 1) {
      char f[kMaxField + 1];
      memset(f, '*', static_cast<size_t>(w));
      return copy_out(f, static_cast<uint32_t>(w), out, size);
    }
  }
  char f[kMaxField + 1];
  int32_t k = 0;
  if (neg) f[k++] = '-';
  f[k++] = dig[0];
  if (m > 1) {
    f[k++] = sep;
    memcpy(f + k, dig + 1, static_cast<size_t>(m - 1));
    k += m - 1;
  }
  f[k++] = 'E';
  f[k++] = expo < 0 ? '-' : '+';
  uint64_t a = static_cast<uint64_t>(expo < 0 ? -expo : expo);
  for (int32_t q = w - 1; q >= k; --q) {  // the exponent fills the rest of the width
    f[q] = static_cast<char>('0' + a % 10);
    a /= 10;
  }
  return copy_out(f, static_cast<uint32_t>(w), out, size);
}

uint32_t format_float(double value, int32_t width, int32_t decimals, char *out, uint32_t size) {
  return format_fixed(value, width, decimals, decimals, cfg().decimal_sep, cfg().science, out,
                      size);
}

uint32_t format_integer(int32_t n, int32_t digits, char *out, uint32_t size) {
  const bool trim = digits < 0;
  const int32_t w = trim ? 30 : clamp(digits, 0, kMaxField);
  char f[kMaxField + 1];
  memset(f, ' ', static_cast<size_t>(w));
  int32_t p = w;
  const bool neg = n < 0;
  uint32_t mag = neg ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  bool over = false;
  do {
    if (p == 0) {
      over = true;
      break;
    }
    f[--p] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (!over && neg) {
    if (p == 0) over = true;
    else f[--p] = '-';
  }
  if (over) {
    memset(f, '*', static_cast<size_t>(w));
    p = 0;
  }
  const int32_t start = trim && !over ? p : 0;
  return copy_out(f + start, static_cast<uint32_t>(w - start), out, size);
}

namespace {

// The trimming formatter of _Str: w -1 is the automatic width.
uint32_t trimmed(double v, int32_t w, int32_t d, char sep, char *out, uint32_t size) {
  d = clamp(d, 0, 200);
  const bool automatic = w < 0;
  if (automatic) w = 29 - d;
  w = clamp(w, 0, kMaxField - 201);
  const int32_t fw = d ? w + 1 + d : w;
  char f[kMaxField + 1];
  const uint32_t n = format_fixed(v, fw, d, d, sep, cfg().science, f, sizeof f);
  int32_t start = 0;
  if (n > 0 && f[0] == '*') return copy_out(f, static_cast<uint32_t>(w), out, size);
  // A scientific text is never cut (without its exponent it would show another number):
  // it is written again in the requested width, its mantissa rounded to what fits.
  if (cfg().science && memchr(f, 'E', n)) {
    if (automatic) return copy_out(f, n, out, size);
    const uint32_t m = fit_science(f, n, w, sep, out, size);
    if (m) return m;
    return copy_out(f, n, out, size);
  }
  if (automatic) {
    while (start < fw && f[start] == ' ') ++start;
    return copy_out(f + start, static_cast<uint32_t>(fw - start), out, size);
  }
  const int32_t limit = fw - w;
  bool minus = false;
  while (start < limit && (f[start] == ' ' || f[start] == '+' || f[start] == '-'))
    minus |= f[start++] == '-';
  // A dropped sign goes back directly before the first kept character, whatever stopped the
  // dropping; the text is then cut on the right like any other too-wide number.
  if (minus) f[--start] = '-';
  int32_t len = fw - start;
  if (len > w) len = w;
  return copy_out(f + start, static_cast<uint32_t>(len), out, size);
}

uint32_t stars(int32_t w, char *out, uint32_t size) {
  char f[kMaxField + 1];
  w = clamp(w, 0, kMaxField);
  memset(f, '*', static_cast<size_t>(w));
  return copy_out(f, static_cast<uint32_t>(w), out, size);
}

// LONGINT in the three-argument form of _Str and in StrLong.
uint32_t long_with_decimals(int32_t n, int32_t w, int32_t d, char sep, char *out,
                            uint32_t size) {
  if (d == 0) return format_integer(n, w < 0 ? -1 : w, out, size);
  if (w - d - 1 < 1) return stars(w, out, size);
  return format_fixed(n, w, d, 0, sep, cfg().science, out, size);
}

uint32_t t2c_text(uint32_t flt, char *out, uint32_t size) {
  const double v = zu::arith::float_value(flt);
  const int32_t own_w = zu::arith::float_digits(flt);
  const int32_t d = cfg().fixed ? cfg().decimals : zu::arith::float_decimals(flt);
  const int32_t w = (!cfg().digit_fixed && own_w != 0) ? own_w
                                                        : digits_width() + (d ? d + 1 : 0);
  return format_fixed(v, w, d, d, cfg().decimal_sep, cfg().science, out, size);
}

// The width a negative width stands for when decimals are given: the digits setting plus
// the decimals and their separator, or -1 (automatic) when digits is "as needed".
int32_t width_for_decimals(int32_t d) {
  const int32_t digits = cfg().digits;
  if (digits < 0) return -1;
  d = clamp(d, 0, kMaxField);  // wider fields are clamped anyway; this keeps the sum in range
  return clamp(digits, 0, kMaxField) + (d != 0 ? d + 1 : 0);
}

int32_t arg_long(USUAL u, void *frame) {
  if (u.type == ZU_T_NIL) return -1;
  return zu::arith::p2l(u, frame);
}

// The text of _Str (and StrZero) into out; false after a type error.
bool str_text(const USUAL *a, uint32_t n, char sep, void *frame, char *out, uint32_t size,
              uint32_t *len) {
  const USUAL num = a[0];
  if (n == 0 || (num.type != ZU_T_LONGINT && num.type != ZU_T_FLOAT)) {
    MyTypeError(kSymStr, n ? num : USUAL{0, ZU_T_NIL}, 1, ZU_T_FLOAT, ZU_T_STRING,
                ZU_TE_DEFAULT, frame);
    return false;
  }
  const bool is_float = num.type == ZU_T_FLOAT;
  const double v = is_float ? zu::arith::float_value(num.value) : 0.0;
  const int32_t own_d = is_float ? zu::arith::float_decimals(num.value) : 0;
  const int32_t lv = static_cast<int32_t>(num.value);
  if (n == 1) {
    if (!is_float) *len = format_integer(lv, cfg().digits, out, size);
    else *len = t2c_text(num.value, out, size);
    if (is_float && sep != cfg().decimal_sep) {
      // __Str: the setting's separator becomes "."
      for (uint32_t i = 0; i < *len; ++i)
        if (out[i] == cfg().decimal_sep) out[i] = sep;
    }
    return true;
  }
  int32_t w = arg_long(a[1], frame);
  if (w < 0) w = -1;
  if (n == 2) {
    if (!is_float) {
      *len = format_integer(lv, w, out, size);
      return true;
    }
    if (w == 0) w = cfg().digits;
    if (w > 29) w = 30;
    *len = trimmed(v, w, own_d, sep, out, size);
    return true;
  }
  int32_t d = arg_long(a[2], frame);
  if (d < 0) d = cfg().decimals;
  if (w < 0) w = width_for_decimals(d);
  if (!is_float) {
    if (w < 0 && d != 0) {
      // As many characters as needed: the widest field of the digits setting, trimmed.
      char f[kMaxField + 1];
      const int32_t fw = d < kMaxField ? 30 + d + 1 : kMaxField;
      const uint32_t n = long_with_decimals(lv, fw, d, sep, f, sizeof f);
      uint32_t k = 0;
      while (k < n && f[k] == ' ') ++k;
      *len = copy_out(f + k, n - k, out, size);
      return true;
    }
    *len = long_with_decimals(lv, w, d, sep, out, size);
    return true;
  }
  if (w == 0) w = cfg().digits;
  *len = trimmed(v, w, d, sep, out, size);
  return true;
}

ZU_RESULT str_entry(uint32_t count, va_list ap, char sep, bool zero_fill, void *frame) {
  USUAL a[3];
  const uint32_t n = read_args(count, ap, a, 3);
  char text[kMaxField + 1];
  uint32_t len = 0;
  if (!str_text(a, n < 3 ? n : 3, sep, frame, text, sizeof text, &len))
    return ZuResult(0, ZU_T_STRING);
  if (zero_fill) {
    uint32_t k = 0;
    while (k < len && text[k] == ' ') text[k++] = '0';
    if (k > 0 && k < len && text[k] == '-') {
      text[k] = '0';
      text[0] = '-';
    }
  }
  return ZuResult(zu::gc::alloc_string_copy(text, len), ZU_T_STRING);
}

uint32_t new_text(const char *s, uint32_t len) { return zu::gc::alloc_string_copy(s, len); }

const char *typed_real(double v) {
  const int32_t d = cfg().decimals;
  format_fixed(v, digits_width() + d + 1, d, d, cfg().decimal_sep, cfg().science, scratch(),
               kScratchSize);
  return scratch();
}

void write_digits(uint32_t v, uint32_t base, int count, char *out) {
  static const char hex[] = "0123456789ABCDEF";
  for (int i = count - 1; i >= 0; --i) {
    out[i] = hex[v % base];
    v /= base;
  }
}

// The one-character strings of ChrStatic: constant blocks that are never moved.
struct static_char {
  ZU_BLOCKHDR hdr;
  char text[4];
};
static_char static_chars[256];
bool static_chars_ready = false;

}  // namespace
}  // namespace zu::text

using namespace zu::text;

// --- _Str family ----------------------------------------------------------------------------
// Str, the same with "." as the separator whatever the setting, and with leading zeros.
#define ZU_STR_ENTRY(name, separator, zeros)                              \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) {                   \
    void *own = zu::arith::enter_frame(__builtin_frame_address(0));       \
    va_list ap;                                                           \
    va_start(ap, count);                                                  \
    const ZU_RESULT r = str_entry(count, ap, separator, zeros, own);      \
    va_end(ap);                                                           \
    return r;                                                             \
  }
ZU_STR_ENTRY(_Str, cfg().decimal_sep, false)
ZU_STR_ENTRY(__Str, '.', false)
ZU_STR_ENTRY(StrZero, cfg().decimal_sep, true)
#undef ZU_STR_ENTRY

ZU_API uint32_t ZU_STDCALL _Str1(uint32_t flt) {
  char text[kMaxField + 1];
  const uint32_t n = t2c_text(flt, text, sizeof text);
  return new_text(text, n);
}

ZU_API uint32_t ZU_STDCALL _Str2(uint32_t flt, int32_t width) {
  if (width < 0) width = -1;
  if (width == 0) width = cfg().digits;
  if (width > 29) width = 30;
  char text[kMaxField + 1];
  const uint32_t n = trimmed(zu::arith::float_value(flt), width, zu::arith::float_decimals(flt),
                             cfg().decimal_sep, text, sizeof text);
  return new_text(text, n);
}

namespace {
uint32_t str3(uint32_t flt, int32_t width, int32_t decimals, char sep) {
  if (decimals < 0) decimals = cfg().decimals;
  if (width < 0) width = width_for_decimals(decimals);
  if (width == 0) width = cfg().digits;
  char text[kMaxField + 1];
  const uint32_t n = trimmed(zu::arith::float_value(flt), width, decimals, sep, text, sizeof text);
  return new_text(text, n);
}
}  // namespace

ZU_API uint32_t ZU_STDCALL _Str3(uint32_t flt, int32_t width, int32_t decimals) {
  return str3(flt, width, decimals, cfg().decimal_sep);
}
ZU_API uint32_t ZU_STDCALL __Str3(uint32_t flt, int32_t width, int32_t decimals) {
  return str3(flt, width, decimals, '.');
}

ZU_API uint32_t ZU_STDCALL NTrimLong(int32_t n) {
  char text[32];
  const uint32_t len = format_integer(n, -1, text, sizeof text);
  return new_text(text, len);
}

ZU_API uint32_t ZU_STDCALL NTrim(USUAL u) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  switch (u.type) {
    case ZU_T_LONGINT: return NTrimLong(static_cast<int32_t>(u.value));
    case ZU_T_FLOAT: {
      char text[kMaxField + 1];
      const uint32_t n = t2c_text(u.value, text, sizeof text);
      uint32_t k = 0;
      while (k < n && text[k] == ' ') ++k;
      return new_text(text + k, n - k);
    }
    case ZU_T_DATE: return AsString(u);
    default:
      MyTypeError(kSymNTrim, u, 1, ZU_T_FLOAT, ZU_T_STRING, ZU_TE_DEFAULT, own);
      return 0;
  }
}

// --- typed converters into the scratch area ------------------------------------------------
ZU_API const char *ZU_STDCALL _L2C(int32_t n) {
  format_integer(n, cfg().digits, scratch(), kScratchSize);
  return scratch();
}
ZU_API const char *ZU_STDCALL _L2CS(int32_t n) {
  format_integer(n, -1, scratch(), kScratchSize);
  return scratch();
}
ZU_API char *ZU_STDCALL I2LongDec(char *pos) {
  char *const base = scratch();
  char *const end = base + kScratchSize - 1;  // the last byte keeps the terminator
  if (pos < base || pos > end) return pos;
  if (pos < end) *pos++ = cfg().decimal_sep;
  for (int32_t i = 0; i < cfg().decimals && pos < end; ++i) *pos++ = '0';
  *pos = 0;
  return pos;
}
ZU_API const char *ZU_STDCALL _L2CF(int32_t n) {
  const uint32_t len = format_integer(n, cfg().digits, scratch(), kScratchSize);
  if (cfg().decimals > 0) I2LongDec(scratch() + len);
  return scratch();
}
ZU_API const char *ZU_STDCALL _I2C(int16_t n) { return _L2C(n); }
ZU_API const char *ZU_STDCALL _I2CS(int16_t n) { return _L2CS(n); }
ZU_API const char *ZU_STDCALL _I2CF(int16_t n) { return _L2CF(n); }

ZU_API const char *ZU_STDCALL _T2C(uint32_t flt) {
  t2c_text(flt, scratch(), kScratchSize);
  return scratch();
}
ZU_API const char *ZU_STDCALL _T2CS(uint32_t flt) {
  const int32_t d = zu::arith::float_decimals(flt);
  format_fixed(zu::arith::float_value(flt), zu::arith::float_digits(flt), d, d,
               cfg().decimal_sep, cfg().science, scratch(), kScratchSize);
  return scratch();
}
ZU_API const char *ZU_STDCALL _F2C(float v) { return typed_real(v); }
ZU_API const char *ZU_STDCALL _D2C(double v) { return typed_real(v); }

ZU_API const char *ZU_STDCALL StrLong(int32_t n, int32_t width, int32_t decimals) {
  long_with_decimals(n, width, decimals < 0 ? 0 : decimals, '.', scratch(), kScratchSize);
  return scratch();
}
ZU_API const char *ZU_STDCALL StrFloat(uint32_t flt, int32_t width, int32_t decimals) {
  format_fixed(zu::arith::float_value(flt), width, decimals, zu::arith::float_decimals(flt), '.',
               cfg().science, scratch(), kScratchSize);
  return scratch();
}
ZU_API const char *ZU_STDCALL Float2Psz(const USUAL *u, int32_t width, int32_t decimals) {
  if (u && u->type == ZU_T_FLOAT) return StrFloat(u->value, width, decimals);
  scratch()[0] = 0;
  return scratch();
}

// --- fixed-width writers --------------------------------------------------------------------
ZU_API void ZU_STDCALL _HexByte(uint32_t v, char *out) { write_digits(v, 16, 2, out); }
ZU_API void ZU_STDCALL _HexWord(uint32_t v, char *out) { write_digits(v, 16, 4, out); }
ZU_API void ZU_STDCALL _Hex(uint32_t v, char *out) { write_digits(v, 16, 8, out); }
ZU_API void ZU_STDCALL _DecByte(uint32_t v, char *out) { write_digits(v, 10, 3, out); }
ZU_API void ZU_STDCALL _DecWord(uint32_t v, char *out) { write_digits(v, 10, 5, out); }
ZU_API void ZU_STDCALL _Dec(uint32_t v, char *out) { write_digits(v, 10, 10, out); }

// --- characters -----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL Chr(uint32_t code) { return one_char(static_cast<uint8_t>(code)); }

ZU_API uint32_t ZU_STDCALL ChrStatic(uint32_t code) {
  if (!static_chars_ready) {
    for (uint32_t c = 0; c < 256; ++c) {
      static_chars[c].hdr = ZU_BLOCKHDR{1, 0x80 | ZU_K_STRING, 0, 0};
      static_chars[c].text[0] = static_cast<char>(c);
      static_chars[c].text[1] = 0;
    }
    static_chars_ready = true;
  }
  return reinterpret_cast<uint32_t>(static_chars[code & 0xFF].text);
}

ZU_API uint32_t ZU_STDCALL LTOC(ZU_LOGIC l) { return one_char(l == 1 ? 'T' : l == 0 ? 'F' : '?'); }

ZU_API uint32_t ZU_STDCALL Asc(uint32_t str) {
  if (!str || zu::values::string_length(str) == 0) return 0;
  return *reinterpret_cast<const uint8_t *>(str);
}
