// Substrings, trimming, building and padding: SubStr and its typed forms, Left, Right, the
// trims, Replicate, SClone, Stuff, the Pad family and the CharEven / CharOdd / CharMix
// interleavings.
//
// Invariants (besides those of strings.h):
//  1. A function that gives back its argument returns the very value word it was given;
//     one that copies always makes a new block, even when the copy equals the argument.
//  2. Allocation may move every dynamic value: a string needed after an allocation lives in
//     a root_guard slot and its address is read from there afterwards (or it is copied by
//     alloc_string_copy, which copes with a moving source).
//  3. Counted entries store their caller's frame first and give their own frame to the
//     raisers; their USUAL arguments are copied into rooted locals before anything that can
//     raise or allocate.
#include "base/frame.h"
#include "text/strings.h"

#include "arith/arith.h"
#include "base/values.h"
#include "memory/dynmem.h"
#include "core/settings.h"
#include "text/numtext.h"

#include <zuleno/errors.h>
#include <zuleno/numtext.h>

#include <cstring>

namespace zu::text {

using zu::values::string_length;

namespace {

inline const char *chars(uint32_t s) { return reinterpret_cast<const char *>(s); }
inline char *wchars(uint32_t s) { return reinterpret_cast<char *>(s); }

// A new string of n bytes copied from str + off (str may move during the allocation).
uint32_t copy_part(uint32_t str, uint32_t off, uint32_t n) {
  if (n == 0) return zu::gc::alloc_string(0);
  if (n == 1) return one_char(static_cast<uint8_t>(chars(str)[off]));
  return zu::gc::alloc_string_copy(chars(str) + off, n);
}

// Fills n bytes at dst with the pattern of plen bytes at its start already written: the
// written part doubles until the whole is filled (word-sized moves for any pattern).
void fill_by_doubling(char *dst, uint32_t plen, uint32_t total) {
  uint32_t done = plen;
  while (done < total) {
    const uint32_t step = done < total - done ? done : total - done;
    std::memcpy(dst + done, dst, step);
    done += step;
  }
}

// The text of a value that is not a STRING, for the Pad family: NTrim's text of a LONGINT,
// FLOAT or DATE (settings and date format included); any other type is the type error of
// NTRIM, raised here with the Pad entry's frame, and gives no text. NTrim records its own
// caller as the current frame; the Pad entry's record is put back after it.
uint32_t value_text(USUAL v, void *frame) {
  switch (v.type) {
    case ZU_T_LONGINT:
    case ZU_T_FLOAT:
    case ZU_T_DATE: {
      void *const current = zu::base::current_frame();
      const uint32_t text = NTrim(v);
      zu::base::set_current_frame(current);
      return text;
    }
    default:
      MyTypeError(kSymNTrim, v, 1, ZU_T_FLOAT, ZU_T_STRING, ZU_TE_DEFAULT, frame);
      return 0;
  }
}

enum class pad_side { right, left, centre };

ZU_RESULT pad(const USUAL *in, uint32_t n, pad_side side, void *frame) {
  USUAL a[3] = {in[0], in[1], in[2]};
  zu::gc::root_guard keep(a, 3);
  char fill = ' ';
  if (n == 3 && a[2].type == ZU_T_STRING && a[2].value) fill = chars(a[2].value)[0];
  int32_t want = 0;
  if (n >= 2 && a[1].type != ZU_T_NIL) want = zu::arith::p2l(a[1], frame);
  if (want < 0) want = 0;
  const bool number = a[0].type == ZU_T_FLOAT;
  if (a[0].type != ZU_T_STRING) {
    a[0].value = value_text(a[0], frame);
    a[0].type = ZU_T_STRING;
  }
  const uint32_t len = static_cast<uint32_t>(want);
  // A number's scientific text wider than the result is written again in that width rather
  // than cut: without its whole exponent it would read as another number.
  char sci[kMaxField + 1];
  uint32_t sci_len = 0;
  if (number && string_length(a[0].value) > len && len <= static_cast<uint32_t>(kMaxField))
    sci_len = fit_science(chars(a[0].value), string_length(a[0].value), want,
                          zu::settings::numeric().decimal_sep, sci, sizeof sci);
  // The length comes from the program: a request that cannot be met is its memory error,
  // after which the result is the null string.
  const zu::gc::request_scope named(side == pad_side::left    ? kSymPadL
                                    : side == pad_side::right ? kSymPadR
                                                              : kSymPadC,
                                    side == pad_side::left    ? "PADL"
                                    : side == pad_side::right ? "PADR"
                                                              : "PADC");
  const uint32_t r = zu::gc::try_alloc_string(len);
  if (!r) return ZuResult(0, ZU_T_STRING);
  const uint32_t s = a[0].value;  // read back after the allocation
  const uint32_t tl = string_length(s);
  char *out = wchars(r);
  if (tl < len) {
    const uint32_t gap = len - tl;
    const uint32_t before = side == pad_side::left     ? gap
                            : side == pad_side::centre ? gap / 2
                                                       : 0;
    std::memset(out, fill, before);
    if (tl) std::memcpy(out + before, chars(s), tl);
    std::memset(out + before + tl, fill, gap - before);
  } else if (sci_len == len && len) {
    std::memcpy(out, sci, len);
  } else if (len) {
    const uint32_t from = side == pad_side::centre ? (tl - len) / 2 : 0;
    std::memcpy(out, chars(s) + from, len);
  }
  return ZuResult(r, ZU_T_STRING);
}

}  // namespace

uint32_t one_char(uint8_t c) {
  const uint32_t r = zu::gc::alloc_string(1);
  wchars(r)[0] = static_cast<char>(c);
  return r;
}

uint32_t copy_string(uint32_t str) {
  if (!str) return 0;
  return zu::gc::alloc_string_copy(chars(str), string_length(str));
}

// Steps common to every SubStr form, with start already made 1-based (0 counts as 1) and
// count taken as unsigned: a start beyond the length is the empty string; a count beyond
// the rest (all bits set, negative counts) is the rest.
uint32_t substr_core(uint32_t str, uint32_t start, uint32_t count) {
  if (!str) return 0;
  const uint32_t len = string_length(str);
  if (start == 0) start = 1;
  if (start > len) return 0;
  const uint32_t rest = len - start + 1;
  if (count > rest) count = rest;
  return copy_part(str, start - 1, count);
}

ZU_RESULT substr_usual(const USUAL *args, uint32_t n, void *frame) {
  USUAL a[3] = {n > 0 ? args[0] : USUAL{0, ZU_T_NIL}, n > 1 ? args[1] : USUAL{0, ZU_T_NIL},
                n > 2 ? args[2] : USUAL{0, ZU_T_NIL}};
  zu::gc::root_guard keep(a, 3);
  if (a[0].type != ZU_T_STRING) {
    MyTypeError(kSymSubstr, a[0], 1, ZU_T_STRING, ZU_T_STRING, ZU_TE_DEFAULT, frame);
    return ZuResult(0, ZU_T_STRING);
  }
  int32_t start = 1;
  if (a[1].type != ZU_T_NIL) start = zu::arith::p2l(a[1], frame);
  uint32_t count = UINT32_MAX;
  if (a[2].type != ZU_T_NIL) count = static_cast<uint32_t>(zu::arith::p2l(a[2], frame));
  const uint32_t len = string_length(a[0].value);
  // A negative start counts from the end; one below -length-1 wraps to a huge start.
  uint32_t s = static_cast<uint32_t>(start);
  if (start < 0) s = static_cast<uint32_t>(start) + len + 1;
  return ZuResult(substr_core(a[0].value, s, count), ZU_T_STRING);
}

uint32_t left_core(uint32_t str, uint32_t n) {
  if (!str) return 0;
  const uint32_t len = string_length(str);
  if (n > len) return str;
  if (n == 0) return 0;
  return copy_part(str, 0, n);
}

uint32_t right_core(uint32_t str, uint32_t n) {
  if (!str) return 0;
  const uint32_t len = string_length(str);
  if (n > len) return str;
  if (n == 0) return 0;
  return copy_part(str, len - n, n);
}

uint32_t trim_core(uint32_t str, bool leading, bool trailing) {
  if (!str) return 0;
  const uint32_t len = string_length(str);
  const char *p = chars(str);
  uint32_t b = 0, e = len;
  if (trailing)
    while (e > 0 && p[e - 1] == ' ') --e;
  if (leading)
    while (b < e && p[b] == ' ') ++b;
  if (b == 0 && e == len) return str;
  if (b == e) return 0;
  return copy_part(str, b, e - b);
}

constexpr uint32_t kShortPattern = 32, kShortResult = 64;

uint32_t replicate_core(uint32_t str, uint32_t n, void *frame) {
  if (!str) return 0;
  if (n == 1) return str;
  const int64_t product =
      static_cast<int64_t>(string_length(str)) * static_cast<int64_t>(static_cast<int32_t>(n));
  if (product < 0 || product > ZU_STRING_MAX) {
    MyStrOverError(kSymReplicate, frame);
    return 0;
  }
  const uint32_t total = static_cast<uint32_t>(product);
  const uint32_t plen = string_length(str);
  if (total && plen <= kShortPattern) {
    // A short pattern is taken out before the allocation, so nothing needs a root, and
    // a short result is filled byte by byte.
    char pattern[kShortPattern];
    std::memcpy(pattern, chars(str), plen);
    const uint32_t r = zu::gc::alloc_string(total);
    char *out = wchars(r);
    if (total <= kShortResult) {
      for (uint32_t i = 0, k = 0; i < total; ++i) {
        out[i] = pattern[k];
        if (++k == plen) k = 0;
      }
    } else {
      std::memcpy(out, pattern, plen);
      fill_by_doubling(out, plen, total);
    }
    return r;
  }
  uint32_t keep_str = str;
  zu::gc::root_guard keep(&keep_str);
  const uint32_t r = zu::gc::alloc_string(total);
  if (total) {
    std::memcpy(wchars(r), chars(keep_str), plen);
    fill_by_doubling(wchars(r), plen, total);
  }
  return r;
}

uint32_t stuff_core(uint32_t str, uint32_t start, uint32_t del, uint32_t insert) {
  const uint32_t L = string_length(str), I = string_length(insert);
  uint32_t p = start == 0 ? 0 : start - 1;
  if (p > L) p = L;
  const uint32_t tail = del < L - p ? L - p - del : 0;
  const uint64_t total = uint64_t(p) + tail + I;
  if (total == 0) return 0;
  uint32_t keep_words[2] = {str, insert};
  zu::gc::root_guard keep(keep_words, 2);
  const uint32_t r = zu::gc::alloc_string(static_cast<uint32_t>(total));
  char *out = wchars(r);
  const char *s = chars(keep_words[0]);
  if (p) std::memcpy(out, s, p);
  if (I) std::memcpy(out + p, chars(keep_words[1]), I);
  if (tail) std::memcpy(out + p + I, s + L - tail, tail);
  return r;
}

}  // namespace zu::text

using namespace zu::text;
using zu::values::string_length;

// --- substrings ---------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL SubStr(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  USUAL a[3];
  va_list ap;
  va_start(ap, count);
  const uint32_t n = read_args(count, ap, a, 3);
  va_end(ap);
  return substr_usual(a, n < 3 ? n : 3, own);
}

ZU_API uint32_t ZU_STDCALL SubStr2(uint32_t str, uint32_t start) {
  return substr_core(str, start, UINT32_MAX);
}

ZU_API uint32_t ZU_STDCALL SubStr3(uint32_t str, uint32_t start, uint32_t count) {
  return substr_core(str, start, count);
}

ZU_API uint32_t ZU_STDCALL Left(uint32_t str, uint32_t n) { return left_core(str, n); }
ZU_API uint32_t ZU_STDCALL Right(uint32_t str, uint32_t n) { return right_core(str, n); }

// --- trimming -----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL Trim(uint32_t str) { return trim_core(str, false, true); }
ZU_API uint32_t ZU_STDCALL LTrim(uint32_t str) { return trim_core(str, true, false); }
ZU_API uint32_t ZU_STDCALL AllTrim(uint32_t str) { return trim_core(str, true, true); }

ZU_API char *ZU_STDCALL PszTrim(char *psz) {
  if (!psz) return psz;
  size_t b = 0;
  while (psz[b] == ' ') ++b;
  if (b) std::memmove(psz, psz + b, strlen(psz + b) + 1);
  return psz;
}

ZU_API char *ZU_STDCALL PszAllTrim(char *psz) {
  if (!psz) return psz;
  size_t e = strlen(psz);
  while (e > 0 && psz[e - 1] == ' ') --e;
  psz[e] = 0;
  return PszTrim(psz);
}

// --- building -----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL Replicate(uint32_t str, uint32_t n) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  return replicate_core(str, n, own);
}

ZU_API uint32_t ZU_STDCALL SClone(uint32_t str) {
  if (!str) return 0;
  return zu::gc::alloc_string_copy(reinterpret_cast<const char *>(str), string_length(str));
}

ZU_API uint32_t ZU_STDCALL Stuff(uint32_t str, uint32_t start, uint32_t del, uint32_t insert) {
  return stuff_core(str, start, del, insert);
}

#define ZU_PAD_ENTRY(name, side)                                               \
  ZU_API ZU_RESULT ZU_CDECL name(uint32_t count, ...) {                        \
    void *own = zu::arith::enter_frame(__builtin_frame_address(0));            \
    USUAL a[3];                                                                \
    va_list ap;                                                                \
    va_start(ap, count);                                                       \
    const uint32_t n = read_args(count, ap, a, 3);                             \
    va_end(ap);                                                                \
    return pad(a, n, side, own);                                               \
  }
ZU_PAD_ENTRY(PadR, pad_side::right)
ZU_PAD_ENTRY(PadL, pad_side::left)
ZU_PAD_ENTRY(PadC, pad_side::centre)
#undef ZU_PAD_ENTRY

namespace {
// Every second character from `first` (0 or 1); copying stops at a zero byte of the source
// and the rest of the result stays zero.
uint32_t every_second(uint32_t str, uint32_t first) {
  const uint32_t len = string_length(str);
  const uint32_t n = first == 0 ? (len + 1) / 2 : len / 2;
  uint32_t keep_str = str;
  zu::gc::root_guard keep(&keep_str);
  const uint32_t r = zu::gc::alloc_string(n);
  const char *s = reinterpret_cast<const char *>(keep_str);
  char *out = reinterpret_cast<char *>(r);
  for (uint32_t i = 0; i < n; ++i) {
    const char c = s[first + 2 * i];
    if (!c) break;
    out[i] = c;
  }
  return r;
}
}  // namespace

ZU_API uint32_t ZU_STDCALL CharOdd(uint32_t str) {
  if (!str) return 0;
  return every_second(str, 0);
}

ZU_API uint32_t ZU_STDCALL CharEven(uint32_t str) {
  if (!str || string_length(str) < 2) return 0;
  return every_second(str, 1);
}

ZU_API uint32_t ZU_STDCALL CharMix(uint32_t a, uint32_t b) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  if (!a || !b) return 0;
  const uint32_t la = string_length(a), lb = string_length(b);
  const uint32_t n = la < lb ? la : lb;
  if (n == 0) return 0;
  if (uint64_t(n) * 2 > ZU_STRING_MAX) {
    MyStrOverError(kSymCharMix, own);
    return 0;
  }
  uint32_t keep_words[2] = {a, b};
  zu::gc::root_guard keep(keep_words, 2);
  const uint32_t r = zu::gc::alloc_string(2 * n);
  const char *pa = reinterpret_cast<const char *>(keep_words[0]);
  const char *pb = reinterpret_cast<const char *>(keep_words[1]);
  char *out = reinterpret_cast<char *>(r);
  for (uint32_t i = 0; i < n; ++i) {
    out[2 * i] = pa[i];
    out[2 * i + 1] = pb[i];
  }
  return r;
}
