// Searching and replacing: the At family, Occurs, the $ operator, the memo-line searches,
// StrTran, MemoTran, HardCR, wildcard matching (_Like), SoundEx and Proper.
//
// Invariants (besides those of strings.h):
//  1. A needle is matched up to its first zero byte; a match starts inside the searched
//     range and is compared with the haystack's bytes after it, so the terminating zero
//     ends any match at the haystack's end. An empty needle is never found.
//  2. StrTran counts the occurrences first and allocates its result once, of the exact
//     length those occurrences give; the copy loop then finds the same occurrences in the
//     same order, so it fills the block exactly.
#include "text/strings.h"

#include "arith/arith.h"
#include "base/values.h"
#include "exec/callconv.h"
#include "memory/dynmem.h"

#include <zuleno/errors.h>

#include <cstring>

namespace zu::text {

using zu::values::string_length;

namespace {
inline const char *chars(uint32_t s) { return s ? reinterpret_cast<const char *>(s) : ""; }
inline char *wchars(uint32_t s) { return reinterpret_cast<char *>(s); }

// True when the needle's nlen bytes (none of them zero) start at hay + i. The comparison
// may read past the range up to the haystack's terminating zero, never beyond it: a
// needle byte is never zero, so the zero stops the match.
inline bool match_at(const char *needle, uint32_t nlen, const char *at) {
  for (uint32_t k = 0; k < nlen; ++k)
    if (at[k] != needle[k]) return false;
  return true;
}
}  // namespace

uint32_t needle_length(const char *needle, uint32_t length) {
  return needle ? static_cast<uint32_t>(strnlen(needle, length)) : 0;
}

int64_t find_first(const char *needle, uint32_t nlen, const char *hay, uint32_t hay_len,
                   uint32_t from) {
  if (nlen == 0) return -1;
  const char first = needle[0];
  for (uint32_t i = from; i < hay_len; ++i) {
    const void *p = std::memchr(hay + i, first, hay_len - i);
    if (!p) return -1;
    i = static_cast<uint32_t>(static_cast<const char *>(p) - hay);
    if (match_at(needle, nlen, hay + i)) return i;
  }
  return -1;
}

int64_t find_last(const char *needle, uint32_t nlen, const char *hay, uint32_t hay_len,
                  uint32_t from) {
  if (nlen == 0) return -1;
  for (uint32_t i = hay_len; i > from;) {
    --i;
    if (hay[i] == needle[0] && match_at(needle, nlen, hay + i)) return i;
  }
  return -1;
}

namespace {

// 1-based position of the first match from offset on, 0 when none (strings as value words).
uint32_t at_from(uint32_t needle, uint32_t hay, uint32_t offset) {
  if (!needle || !hay) return 0;
  const uint32_t nlen = needle_length(chars(needle), string_length(needle));
  const uint32_t hlen = string_length(hay);
  if (offset >= hlen) return 0;
  const int64_t i = find_first(chars(needle), nlen, chars(hay), hlen, offset);
  return i < 0 ? 0 : static_cast<uint32_t>(i) + 1;
}

// RAt searches the haystack up to its first zero byte.
uint32_t rat_from(uint32_t needle, uint32_t hay, uint32_t offset) {
  if (!needle || !hay) return 0;
  const uint32_t nlen = needle_length(chars(needle), string_length(needle));
  const uint32_t len = string_length(hay);
  if (offset >= len) return 0;
  const uint32_t hlen = needle_length(chars(hay), len);
  const int64_t i = find_last(chars(needle), nlen, chars(hay), hlen, offset);
  return i < 0 ? 0 : static_cast<uint32_t>(i) + 1;
}

// AtC: as At on lower-case copies of both; the case mapping never makes a zero byte, so
// comparing the mapped bytes in place finds the same positions without the copies.
uint32_t atc(uint32_t needle, uint32_t hay) {
  if (!needle || !hay) return 0;
  const char *n = chars(needle);
  const char *h = chars(hay);
  const uint32_t nlen = needle_length(n, string_length(needle));
  const uint32_t hlen = string_length(hay);
  if (nlen == 0) return 0;
  for (uint32_t i = 0; i < hlen; ++i) {
    uint32_t k = 0;
    while (k < nlen && char_lower(static_cast<uint8_t>(h[i + k])) ==
                           char_lower(static_cast<uint8_t>(n[k])))
      ++k;
    if (k == nlen) return i + 1;
  }
  return 0;
}

uint32_t occurs_from(uint32_t needle, uint32_t hay, uint32_t start) {
  if (!needle || !hay) return 0;
  const uint32_t nlen = needle_length(chars(needle), string_length(needle));
  const uint32_t hlen = string_length(hay);
  uint32_t from = start == 0 ? 0 : start - 1;
  uint32_t n = 0;
  while (from < hlen) {
    const int64_t i = find_first(chars(needle), nlen, chars(hay), hlen, from);
    if (i < 0) break;
    ++n;
    from = static_cast<uint32_t>(i) + nlen;
  }
  return n;
}

// The memo line (width 79, tab size 4, wrap on) that holds 1-based position p.
uint32_t line_of(uint32_t hay, uint32_t p) {
  if (p == 0) return 0;
  const char *text = chars(hay);
  const uint32_t len = string_length(hay);
  uint32_t end = 0, line = 1;
  while (end < len) {
    const uint32_t n = line_length(text + end, len - end, 79, 4, true);
    if (n == 0) break;
    end += n;
    if (end >= p) return line;
    ++line;
  }
  return 1;
}

ZU_RESULT instr(USUAL a, USUAL b, void *frame) {
  if (a.type != ZU_T_STRING) {
    MyTypeError(kSymInstr, a, 1, ZU_T_STRING, ZU_T_LOGIC, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_LOGIC);
  }
  if (b.type != ZU_T_STRING) {
    MyTypeError(kSymInstr, b, 2, ZU_T_STRING, ZU_T_LOGIC, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_LOGIC);
  }
  return ZuResult(at_from(a.value, b.value, 0) != 0, ZU_T_LOGIC);
}

// --- StrTran ------------------------------------------------------------------------------
constexpr uint32_t kStrTranCount = 65528;

ZU_RESULT strtran(const USUAL *in, uint32_t n, void *frame) {
  USUAL a[5] = {in[0], in[1], in[2], in[3], in[4]};
  zu::gc::root_guard keep(a, 5);
  if (a[0].type != ZU_T_STRING) {
    MyTypeError(kSymStrTran, a[0], 1, ZU_T_STRING, ZU_T_STRING, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_STRING);
  }
  if (!a[0].value) return ZuResult(0, ZU_T_STRING);
  if (a[1].type != ZU_T_STRING) {
    MyTypeError(kSymStrTran, a[1], 2, ZU_T_STRING, ZU_T_STRING, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_STRING);
  }
  // The string itself, read from its rooted slot when it is returned.
  auto unchanged = [&a] { return ZuResult(a[0].value, ZU_T_STRING); };
  if (!a[1].value) return unchanged();
  if (a[2].type != ZU_T_STRING && a[2].type != ZU_T_NIL) {
    MyTypeError(kSymStrTran, a[2], 3, ZU_T_STRING, ZU_T_STRING, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_STRING);
  }
  uint32_t start = 1, count = kStrTranCount;
  if (n >= 4 && a[3].type != ZU_T_NIL) start = static_cast<uint32_t>(zu::arith::p2l(a[3], frame));
  if (n >= 5 && a[4].type != ZU_T_NIL) count = static_cast<uint32_t>(zu::arith::p2l(a[4], frame));
  // The first occurrence is the first to replace when start is 0 too; otherwise the
  // occurrences skipped (start - 1) would wrap and the result length would not match.
  if (start == 0) start = 1;

  // The conversions above may have run the error handler: read everything again.
  const uint32_t len = string_length(a[0].value);
  const uint32_t slen = needle_length(chars(a[1].value), string_length(a[1].value));
  const uint32_t rlen = a[2].type == ZU_T_STRING ? string_length(a[2].value) : 0;
  if (len < string_length(a[1].value)) return unchanged();
  const uint32_t found = occurs_from(a[1].value, a[0].value, 0);
  if (count > found) count = found;
  if (found < start) return unchanged();
  const uint32_t k = found - start + 1 < count ? found - start + 1 : count;
  const int64_t total = int64_t(len) + int64_t(k) * (int64_t(rlen) - int64_t(slen));
  if (total > 0x7FFFFFF0) {
    MyStrOverError(kSymStrTran, frame);
    return ZuResult(0, ZU_T_STRING);
  }
  const uint32_t r = zu::gc::alloc_string(static_cast<uint32_t>(total));
  // Read back after the allocation.
  const char *s = chars(a[0].value);
  const char *search = chars(a[1].value);
  const char *rep = a[2].type == ZU_T_STRING ? chars(a[2].value) : "";
  char *out = wchars(r);
  uint32_t from = 0, w = 0, seen = 0, done = 0;
  while (done < k) {
    const int64_t i = find_first(search, slen, s, len, from);
    if (i < 0) break;
    ++seen;
    const uint32_t at = static_cast<uint32_t>(i);
    if (seen < start) {
      std::memcpy(out + w, s + from, at + slen - from);
      w += at + slen - from;
    } else {
      std::memcpy(out + w, s + from, at - from);
      w += at - from;
      std::memcpy(out + w, rep, rlen);
      w += rlen;
      ++done;
    }
    from = at + slen;
  }
  std::memcpy(out + w, s + from, len - from);
  return ZuResult(r, ZU_T_STRING);
}

ZU_RESULT memotran(const USUAL *in, uint32_t n) {
  USUAL a[2] = {in[0], in[1]};
  if (a[0].type != ZU_T_STRING || !a[0].value) return ZuResult(0, ZU_T_STRING);
  // The first byte of a non-null second STRING (its terminating zero when it is empty).
  char hard = ';';
  if (n >= 2 && a[1].type == ZU_T_STRING && a[1].value) hard = chars(a[1].value)[0];
  const uint32_t r = copy_string(a[0].value);
  char *p = wchars(r);
  const uint32_t len = string_length(r);
  for (uint32_t i = 0; i + 1 < len; ++i) {
    if (p[i + 1] != '\n') continue;
    if (p[i] == '\r') {
      p[i] = hard;
      p[i + 1] = ' ';
      ++i;
    } else if (static_cast<uint8_t>(p[i]) == 141) {
      p[i] = ' ';
      p[i + 1] = ' ';
      ++i;
    }
  }
  return ZuResult(r, ZU_T_STRING);
}

// --- SoundEx ------------------------------------------------------------------------------
// Digit of each letter A-Z; 0 for the letters without one.
constexpr char kSoundexDigit[27] = "01230120022455012623010202";

}  // namespace

uint32_t soundex_core(uint32_t str) {
  char code[4] = {'0', '0', '0', '0'};
  const char *s = chars(str);
  const uint32_t len = string_length(str);
  uint32_t w = 0;
  char prev = 0;
  for (uint32_t i = 0; i < len && w < 4; ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 'A' || c > 'Z') continue;
    const char d = kSoundexDigit[c - 'A'];
    if (w == 0) code[w++] = c;
    else if (d != '0' && d != prev) code[w++] = d;
    prev = d;
  }
  return zu::gc::alloc_string_copy(code, 4);
}

}  // namespace zu::text

using namespace zu::text;
using zu::values::string_length;

// --- searching ----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL At(uint32_t needle, uint32_t haystack) {
  return at_from(needle, haystack, 0);
}
ZU_API uint32_t ZU_STDCALL AtC(uint32_t needle, uint32_t haystack) { return atc(needle, haystack); }
ZU_API uint32_t ZU_STDCALL At3(uint32_t needle, uint32_t haystack, uint32_t offset) {
  return at_from(needle, haystack, offset);
}
ZU_API uint32_t ZU_STDCALL RAt(uint32_t needle, uint32_t haystack) {
  return rat_from(needle, haystack, 0);
}
ZU_API uint32_t ZU_STDCALL RAt3(uint32_t needle, uint32_t haystack, uint32_t offset) {
  return rat_from(needle, haystack, offset);
}
ZU_API uint32_t ZU_STDCALL __At(const char *needle, const char *haystack) {
  if (!needle || !haystack) return 0;
  const int64_t i = find_first(needle, static_cast<uint32_t>(strlen(needle)), haystack,
                               static_cast<uint32_t>(strlen(haystack)), 0);
  return i < 0 ? 0 : static_cast<uint32_t>(i) + 1;
}
ZU_API uint32_t ZU_STDCALL __Rat(const char *needle, const char *haystack) {
  if (!needle || !haystack) return 0;
  const int64_t i = find_last(needle, static_cast<uint32_t>(strlen(needle)), haystack,
                              static_cast<uint32_t>(strlen(haystack)), 0);
  return i < 0 ? 0 : static_cast<uint32_t>(i) + 1;
}
ZU_API ZU_LOGIC ZU_STDCALL InString(uint32_t needle, uint32_t haystack) {
  return at_from(needle, haystack, 0) != 0;
}
ZU_API ZU_LOGIC ZU_STDCALL _INSTR(uint32_t needle, uint32_t haystack) {
  return at_from(needle, haystack, 0) != 0;
}
ZU_API ZU_RESULT ZU_STDCALL _PINSTR(USUAL needle, USUAL haystack) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  return instr(needle, haystack, own);
}
ZU_API ZU_RESULT ZU_STDCALL _PINSTR_REF(USUAL needle, USUAL haystack) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  return instr(zu::arith::deref(needle), zu::arith::deref(haystack), own);
}
ZU_API uint32_t ZU_STDCALL Occurs(uint32_t needle, uint32_t haystack) {
  return occurs_from(needle, haystack, 0);
}
ZU_API uint32_t ZU_STDCALL Occurs3(uint32_t needle, uint32_t haystack, uint32_t start) {
  return occurs_from(needle, haystack, start);
}
ZU_API uint32_t ZU_STDCALL ATLine(uint32_t needle, uint32_t haystack) {
  return line_of(haystack, at_from(needle, haystack, 0));
}
ZU_API uint32_t ZU_STDCALL RATLine(uint32_t needle, uint32_t haystack) {
  return line_of(haystack, rat_from(needle, haystack, 0));
}
ZU_API uint32_t ZU_STDCALL ATCLine(uint32_t needle, uint32_t haystack) {
  return line_of(haystack, atc(needle, haystack));
}

// --- replacing ----------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL StrTran(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  USUAL a[5];
  va_list ap;
  va_start(ap, count);
  const uint32_t n = read_args(count, ap, a, 5);
  va_end(ap);
  return strtran(a, n, own);
}

ZU_API ZU_RESULT ZU_CDECL MemoTran(uint32_t count, ...) {
  USUAL a[2];
  va_list ap;
  va_start(ap, count);
  const uint32_t n = read_args(count, ap, a, 2);
  va_end(ap);
  return memotran(a, n);
}

ZU_API uint32_t ZU_STDCALL HardCR(uint32_t str) {
  if (!str) return 0;
  char *p = reinterpret_cast<char *>(str);
  const uint32_t len = string_length(str);
  for (uint32_t i = 0; i < len; ++i)
    if (static_cast<uint8_t>(p[i]) == 141) p[i] = '\r';
  return str;
}

// --- matching -----------------------------------------------------------------------------
// One pass without backtracking: a pending star swallows text characters until the next
// pattern character matches.
ZU_API uint32_t ZU_STDCALL _Like(uint32_t pattern, uint32_t text) {
  const uint32_t tlen = string_length(text), plen = string_length(pattern);
  const char *t = reinterpret_cast<const char *>(text);
  const char *p = reinterpret_cast<const char *>(pattern);
  bool star = false;
  uint32_t pi = 0;
  for (uint32_t ti = 0; ti < tlen; ++ti) {
    if (pi >= plen) return 0;
    const char c = p[pi];
    if (c == '*') {
      if (pi == plen - 1) return 1;
      star = true;
      ++pi;
    } else if (c == '?') {
      ++pi;
    } else if (c == t[ti]) {
      ++pi;
      star = false;
    } else if (!star) {
      return 0;
    }
  }
  return 1;
}

ZU_API uint32_t ZU_STDCALL SoundEx(uint32_t str) { return soundex_core(str); }

ZU_API uint32_t ZU_STDCALL Proper(uint32_t str) {
  if (!str) return 0;
  const uint32_t r = copy_string(str);
  char *p = reinterpret_cast<char *>(r);
  const uint32_t len = string_length(r);
  bool after_other = true;
  for (uint32_t i = 0; i < len; ++i) {
    const uint8_t c = char_lower(static_cast<uint8_t>(p[i]));
    const bool alnum = char_is_alnum(c);
    p[i] = static_cast<char>(alnum && after_other ? char_upper(c) : c);
    after_other = !alnum;
  }
  return r;
}
