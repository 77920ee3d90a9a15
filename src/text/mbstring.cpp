// Shift JIS text (code page 932), counted by characters whatever the system's code page:
// substrings, lengths, trims, searches and stuff; half-width and full-width forms,
// katakana and hiragana, kanji numerals; the Japanese era calendar texts.
//
// A byte from 129 to 159 or from 224 to 252 is a lead byte and forms one character with
// the byte after it; a lead byte that is the last byte of a string is a character by
// itself; every other byte is a character. The nation's character stepping is not used.
//
// Order of every function that gives a string: walk the argument by characters to byte
// offsets, build the result's bytes outside dynamic memory, then allocate the result once
// (the argument is not read after that allocation).
//
// Invariants:
//  1. Lengths, counts, positions and arguments are 32-bit: a string of any length works
//     whole (nothing is cut to 16 bits), and offsets are computed in 64 bits where a sum
//     could pass 2^32.
//  2. Every offset handed to a copy is a character boundary no greater than the byte
//     length: no result ever starts or ends inside a double-byte character.
//  3. A null string argument gives the null string; any other string result is a new
//     STRING (the empty ones too).
//  4. The conversion tables are in code-page order: kFull[c - 32] is the full-width form of
//     ASCII c, kKanaFull[b - 161] of half-width katakana b, kKanaLetter[x - 0x8340] the
//     half-width letter of full-width katakana x (0 for 0x837F, which has none).
#include "text/strings.h"

#include "arith/arith.h"
#include "dates/dates.h"
#include "memory/dynmem.h"

#include <zuleno/arrays.h>
#include <zuleno/textview.h>

#include <string>

namespace zu::text {
namespace {

// --- characters --------------------------------------------------------------------------
inline bool lead(uint8_t c) { return (c >= 129 && c <= 159) || (c >= 224 && c <= 252); }

struct sjis {
  const uint8_t *p = nullptr;
  uint32_t len = 0;
  explicit sjis(uint32_t str) {
    if (str) {
      p = reinterpret_cast<const uint8_t *>(str);
      len = zu::gc::header(str)->length;
    }
  }
  // Bytes of the character at byte offset i (< len).
  uint32_t size_at(uint32_t i) const { return lead(p[i]) && i + 1 < len ? 2 : 1; }
  // Byte offset after n characters from the start (at most len).
  uint32_t offset_of(uint64_t n) const {
    uint32_t i = 0;
    while (n && i < len) {
      i += size_at(i);
      --n;
    }
    return i;
  }
  uint32_t chars() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < len; i += size_at(i)) ++n;
    return n;
  }
  // Code of the character at i: lead * 256 + trail, or the byte.
  uint32_t code_at(uint32_t i) const { return size_at(i) == 2 ? p[i] * 256u + p[i + 1] : p[i]; }
};

uint32_t new_string(const void *src, uint32_t n) { return zu::gc::alloc_string_copy(src, n); }
uint32_t new_string(const std::string &s) {
  return zu::gc::alloc_string_copy(s.data(), static_cast<uint32_t>(s.size()));
}

// --- tables ------------------------------------------------------------------------------
constexpr uint16_t kFull[95] = {
    0x8140, 0x8149, 0x8168, 0x8194, 0x8190, 0x8193, 0x8195, 0x8166, 0x8169, 0x816A, 0x8196,
    0x817B, 0x8143, 0x817C, 0x8144, 0x815E, 0x824F, 0x8250, 0x8251, 0x8252, 0x8253, 0x8254,
    0x8255, 0x8256, 0x8257, 0x8258, 0x8146, 0x8147, 0x8183, 0x8181, 0x8184, 0x8148, 0x8197,
    0x8260, 0x8261, 0x8262, 0x8263, 0x8264, 0x8265, 0x8266, 0x8267, 0x8268, 0x8269, 0x826A,
    0x826B, 0x826C, 0x826D, 0x826E, 0x826F, 0x8270, 0x8271, 0x8272, 0x8273, 0x8274, 0x8275,
    0x8276, 0x8277, 0x8278, 0x8279, 0x816D, 0x818F, 0x816E, 0x814F, 0x8151, 0x8165, 0x8281,
    0x8282, 0x8283, 0x8284, 0x8285, 0x8286, 0x8287, 0x8288, 0x8289, 0x828A, 0x828B, 0x828C,
    0x828D, 0x828E, 0x828F, 0x8290, 0x8291, 0x8292, 0x8293, 0x8294, 0x8295, 0x8296, 0x8297,
    0x8298, 0x8299, 0x829A, 0x816F, 0x8162, 0x8170, 0x8150};
constexpr uint16_t kKanaFull[63] = {
    0x8142, 0x8175, 0x8176, 0x8141, 0x8145, 0x8392, 0x8340, 0x8342, 0x8344, 0x8346, 0x8348,
    0x8383, 0x8385, 0x8387, 0x8362, 0x815B, 0x8341, 0x8343, 0x8345, 0x8347, 0x8349, 0x834A,
    0x834C, 0x834E, 0x8350, 0x8352, 0x8354, 0x8356, 0x8358, 0x835A, 0x835C, 0x835E, 0x8360,
    0x8363, 0x8365, 0x8367, 0x8369, 0x836A, 0x836B, 0x836C, 0x836D, 0x836E, 0x8371, 0x8374,
    0x8377, 0x837A, 0x837D, 0x837E, 0x8380, 0x8381, 0x8382, 0x8384, 0x8386, 0x8388, 0x8389,
    0x838A, 0x838B, 0x838C, 0x838D, 0x838F, 0x8393, 0x814A, 0x814B};
constexpr uint8_t kKanaLetter[0x8397 - 0x8340] = {
    167, 177, 168, 178, 169, 179, 170, 180, 171, 181, 182, 182, 183, 183, 184, 184, 185, 185,
    186, 186, 187, 187, 188, 188, 189, 189, 190, 190, 191, 191, 192, 192, 193, 193, 175, 194,
    194, 195, 195, 196, 196, 197, 198, 199, 200, 201, 202, 202, 202, 203, 203, 203, 204, 204,
    204, 205, 205, 205, 206, 206, 206, 207, 208, 0,   209, 210, 211, 172, 212, 173, 213, 174,
    214, 215, 216, 217, 218, 219, 220, 220, 178, 180, 166, 221, 179, 182, 185};
constexpr struct {
  uint16_t code;
  uint8_t half;
} kPunct[8] = {{0x8142, 161}, {0x8175, 162}, {0x8176, 163}, {0x8141, 164},
               {0x8145, 165}, {0x815B, 176}, {0x814A, 222}, {0x814B, 223}};
constexpr uint16_t kKanjiDigit[10] = {0x815A, 0x88EA, 0x93F1, 0x8E4F, 0x8E6C,
                                      0x8CDC, 0x985A, 0x8EB5, 0x94AA, 0x8BE3};
constexpr uint16_t kKataFirst = 0x8340, kKataLast = 0x8396, kKataGap = 0x837F, kVu = 0x8394;
constexpr uint16_t kHiraFirst = 0x829F, kHiraLast = 0x82F1;
constexpr uint8_t kVoiced = 222, kSemiVoiced = 223;

void put_code(std::string &out, uint32_t code) {
  out.push_back(static_cast<char>(code >> 8));
  out.push_back(static_cast<char>(code & 0xFF));
}

bool is_kana_half(uint8_t b) { return b >= 161 && b <= 223; }

// The full-width form of the half-width katakana at s[i] (with a voicing mark after it
// folded in, the mark's byte counted in *used).
uint32_t kana_to_full(const sjis &s, uint32_t i, bool vu_rule, uint32_t *used) {
  const uint8_t b = s.p[i];
  uint32_t code = kKanaFull[b - 161];
  *used = 1;
  const uint8_t next = i + 1 < s.len ? s.p[i + 1] : 0;
  if (next == kVoiced && ((b >= 182 && b <= 196) || (vu_rule && b == 179))) {
    code = b == 179 ? kVu : code + 1;
    *used = 2;
  } else if ((next == kVoiced || next == kSemiVoiced) && b >= 202 && b <= 206) {
    code += next == kVoiced ? 1 : 2;
    *used = 2;
  }
  return code;
}

uint8_t kana_letter(uint32_t x) { return kKanaLetter[x - kKataFirst]; }

// --- searches ----------------------------------------------------------------------------
bool bytes_at(const sjis &h, uint32_t at, const sjis &n) {
  return memcmp(h.p + at, n.p, n.len) == 0;
}

uint32_t at3(uint32_t needle, uint32_t hay, uint32_t skip) {
  const sjis n(needle), h(hay);
  if (!n.len || !h.len || n.len > h.len) return 0;
  uint32_t i = h.offset_of(skip);
  uint32_t position = 1 + (skip < h.chars() ? skip : h.chars());
  for (; h.len - i >= n.len; i += h.size_at(i), ++position)
    if (bytes_at(h, i, n)) return position;
  return 0;
}

uint32_t fold(uint32_t code) { return code >= 'a' && code <= 'z' ? code - 32 : code; }

uint32_t atc(uint32_t needle, uint32_t hay) {
  const sjis n(needle), h(hay);
  if (!n.len || !h.len || n.len > h.len) return 0;
  uint32_t position = 1;
  for (uint32_t i = 0; h.len - i >= n.len; i += h.size_at(i), ++position) {
    uint32_t a = i, b = 0;
    while (b < n.len && a < h.len) {
      const uint32_t sa = h.size_at(a), sb = n.size_at(b);
      if (sa != sb || fold(h.code_at(a)) != fold(n.code_at(b))) break;
      a += sa;
      b += sb;
    }
    if (b == n.len) return position;
  }
  return 0;
}

uint32_t rat3(uint32_t needle, uint32_t hay, uint64_t limit) {
  const sjis n(needle), h(hay);
  if (!needle || !hay || !n.len) return 0;
  const uint32_t prefix = h.offset_of(limit);
  if (prefix < n.len) return 0;
  uint32_t found = 0, position = 1;
  for (uint32_t i = 0; prefix - i >= n.len; i += h.size_at(i), ++position)
    if (bytes_at(h, i, n)) found = position;
  return found;
}

// --- era texts -----------------------------------------------------------------------------
struct era {
  uint32_t year, month, day;  // first day
  uint16_t name[2];
};
// The eras in order; the first year of each is year 1 of its era.
constexpr era kEras[] = {{1868, 1, 1, {0x96BE, 0x8EA1}},
                         {1912, 7, 30, {0x91E5, 0x90B3}},
                         {1926, 12, 25, {0x8FBA, 0x9861}},
                         {1989, 1, 8, {0x95BD, 0x90AC}},
                         {2019, 5, 1, {0x97DF, 0x9861}}};
constexpr uint16_t kYearMark = 0x944E, kMonthMark = 0x8C8E;
constexpr uint16_t kWeekday[7] = {0x93FA, 0x8C8E, 0x89CE, 0x9085, 0x96D8, 0x8BE0, 0x9379};
constexpr uint16_t kYoubi[2] = {0x976A, 0x93FA};  // the two characters after each weekday

// The era text of era e and its year y (1-based).
uint32_t era_text(const era &e, uint32_t y) {
  std::string out;
  put_code(out, e.name[0]);
  put_code(out, e.name[1]);
  out += std::to_string(y % 10000);
  put_code(out, kYearMark);
  return new_string(out);
}

}  // namespace
}  // namespace zu::text

using namespace zu::text;

// --- counting ------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL MBSLen(uint32_t str) { return sjis(str).chars(); }

ZU_API uint32_t ZU_STDCALL MBPszLen(const char *psz) {
  if (!psz) return 0;
  uint32_t n = 0;
  for (const uint8_t *p = reinterpret_cast<const uint8_t *>(psz); *p; ++n)
    p += lead(*p) && p[1] ? 2 : 1;
  return n;
}

ZU_API uint32_t ZU_STDCALL MBLen(uint32_t value, uint32_t type) {
  switch (type & 0xFF) {
    case ZU_T_ARRAY: return ALen(value);
    case ZU_T_STRING: return MBSLen(value);
    case ZU_T_PSZ: return MBPszLen(reinterpret_cast<const char *>(value));
    default: return Len(USUAL{value, type});
  }
}

ZU_API ZU_LOGIC ZU_STDCALL IsKanji(const char *psz) {
  return psz && lead(static_cast<uint8_t>(*psz)) ? 1 : 0;
}

// --- substrings ----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL MBSubstr3(uint32_t str, int32_t start, int32_t count) {
  if (!str) return 0;
  const sjis s(str);
  const uint32_t c = s.chars();
  if (start > 0 && static_cast<uint32_t>(start) > c) return new_string("", 0);
  int64_t offset = start > 0 ? start - 1 : start == 0 ? 0 : int64_t(c) + start;
  if (offset < 0) offset = 0;
  // A negative count is the rest of the string, as with SubStr.
  const uint64_t want = count < 0 ? c : static_cast<uint64_t>(count);
  const uint32_t from = s.offset_of(static_cast<uint64_t>(offset));
  uint32_t to = from;
  for (uint64_t n = 0; n < want && to < s.len; ++n) to += s.size_at(to);
  return new_string(s.p + from, to - from);
}

ZU_API uint32_t ZU_STDCALL MBSubstr2(uint32_t str, int32_t start) {
  if (!str) return 0;
  return MBSubstr3(str, start, -1);
}

ZU_API ZU_RESULT ZU_CDECL MBSUBSTR(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  USUAL a[3];
  va_list ap;
  va_start(ap, count);
  const uint32_t n = read_args(count, ap, a, 3);
  va_end(ap);
  if ((a[0].type & 0xFF) != ZU_T_STRING) return substr_usual(a, n < 3 ? n : 3, own);
  zu::gc::root_guard keep(a, 3);
  if (n == 2 || n == 3) {
    const int32_t start = zu::arith::p2l(a[1], own);
    const int32_t cnt = n == 3 ? zu::arith::p2l(a[2], own) : -1;
    return ZuResult(MBSubstr3(a[0].value, start, cnt), ZU_T_STRING);
  }
  return ZuResult(a[0].value, ZU_T_STRING);
}

ZU_API uint32_t ZU_STDCALL MBLeft(uint32_t str, uint32_t n) {
  if (!str || n == 0) return 0;
  return MBSubstr3(str, 1, n > 0x7FFFFFFFu ? -1 : static_cast<int32_t>(n));
}

ZU_API uint32_t ZU_STDCALL MBRight(uint32_t str, uint32_t n) {
  if (!str || n == 0) return 0;
  const sjis s(str);
  const uint32_t c = s.chars();
  const uint32_t from = s.offset_of(n >= c ? 0 : c - n);
  return new_string(s.p + from, s.len - from);
}

// --- trims ---------------------------------------------------------------------------------
namespace {
// The byte range left when blanks and double-byte blanks are taken from the chosen ends;
// the walk goes by characters, so a trail byte is never taken for a blank.
uint32_t mb_trim(uint32_t str, bool leading, bool trailing) {
  if (!str) return 0;
  const sjis s(str);
  uint32_t i = 0, from = s.len, to = 0;  // [from, to): first and end of the kept characters
  bool any = false;
  while (i < s.len) {
    const uint32_t sz = s.size_at(i);
    const uint32_t code = s.code_at(i);
    const bool blank = code == ' ' || code == 0x8140;
    if (!blank) {
      if (!any) from = i;
      any = true;
      to = i + sz;
    }
    i += sz;
  }
  if (!any) return new_string("", 0);
  if (!leading) from = 0;
  if (!trailing) to = s.len;
  return new_string(s.p + from, to - from);
}
}  // namespace

ZU_API uint32_t ZU_STDCALL MBRTrim(uint32_t str) { return mb_trim(str, false, true); }
ZU_API uint32_t ZU_STDCALL MBTrim(uint32_t str) { return mb_trim(str, false, true); }
ZU_API uint32_t ZU_STDCALL MBLTrim(uint32_t str) { return mb_trim(str, true, false); }
ZU_API uint32_t ZU_STDCALL MBAllTrim(uint32_t str) { return mb_trim(str, true, true); }

// --- searches ------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL MBAT(uint32_t needle, uint32_t hay) { return at3(needle, hay, 0); }
ZU_API uint32_t ZU_STDCALL MBAT2(uint32_t needle, uint32_t hay) { return at3(needle, hay, 0); }
ZU_API uint32_t ZU_STDCALL MBAT3(uint32_t needle, uint32_t hay, uint32_t skip) {
  return at3(needle, hay, skip);
}
ZU_API uint32_t ZU_STDCALL MBATC(uint32_t needle, uint32_t hay) { return atc(needle, hay); }
ZU_API uint32_t ZU_STDCALL MBATC2(uint32_t needle, uint32_t hay) { return atc(needle, hay); }

ZU_API uint32_t ZU_STDCALL MBAtLine(uint32_t needle, uint32_t hay) {
  const uint32_t position = at3(needle, hay, 0);
  if (!position) return 0;
  const sjis h(hay);
  uint32_t line = 1, i = 0;
  for (uint32_t k = 1; k < position; ++k) {
    if (h.p[i] == '\r' && h.size_at(i) == 1) ++line;
    i += h.size_at(i);
  }
  return line;
}
ZU_API uint32_t ZU_STDCALL MBAtLine2(uint32_t needle, uint32_t hay) { return MBAtLine(needle, hay); }

ZU_API uint32_t ZU_STDCALL MBRAT(uint32_t needle, uint32_t hay) {
  return rat3(needle, hay, UINT64_MAX);
}
ZU_API uint32_t ZU_STDCALL MBRAT2(uint32_t needle, uint32_t hay) {
  return rat3(needle, hay, UINT64_MAX);
}
ZU_API uint32_t ZU_STDCALL MBRAT3(uint32_t needle, uint32_t hay, uint32_t n) {
  return rat3(needle, hay, n);
}

// --- stuff ---------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL MBSTUFF(uint32_t str, uint32_t start, uint32_t count, uint32_t insert) {
  if (!str) return 0;
  const sjis s(str), ins(insert);
  const uint64_t first = start ? uint64_t(start) - 1 : 0;
  const uint64_t last = uint64_t(start) + count;
  const uint32_t p1 = s.offset_of(first);
  const uint32_t p2 = last ? s.offset_of(last - 1) : 0;
  std::string out(reinterpret_cast<const char *>(s.p), p1);
  if (ins.len) out.append(reinterpret_cast<const char *>(ins.p), ins.len);
  if (p2 < s.len) out.append(reinterpret_cast<const char *>(s.p) + p2, s.len - p2);
  return new_string(out);
}

// --- conversions -----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL SBToDB(uint32_t str) {
  if (!str) return 0;
  const sjis s(str);
  std::string out;
  out.reserve(s.len * 2);
  for (uint32_t i = 0; i < s.len;) {
    const uint8_t b = s.p[i];
    if (b >= 32 && b <= 126) {
      put_code(out, kFull[b - 32]);
      ++i;
    } else if (is_kana_half(b)) {
      uint32_t used;
      put_code(out, kana_to_full(s, i, true, &used));
      i += used;
    } else {
      const uint32_t sz = s.size_at(i);
      out.append(reinterpret_cast<const char *>(s.p) + i, sz);
      i += sz;
    }
  }
  return new_string(out);
}

ZU_API uint32_t ZU_STDCALL DBToSB(uint32_t str) {
  if (!str) return 0;
  const sjis s(str);
  std::string out;
  out.reserve(s.len);
  for (uint32_t i = 0; i < s.len;) {
    const uint32_t sz = s.size_at(i);
    if (sz == 1) {
      out.push_back(static_cast<char>(s.p[i++]));
      continue;
    }
    const uint32_t x = s.code_at(i);
    i += 2;
    if (x >= kKataFirst && x <= kKataLast && x != kKataGap) {
      if (x == kVu) {
        out.push_back(static_cast<char>(179));
        out.push_back(static_cast<char>(kVoiced));
        continue;
      }
      // A voiced or semi-voiced letter shares its letter with the one or two before it.
      // Only the letters of a voicing row qualify: the small wa before wa shares its
      // letter without being its unvoiced form.
      const uint8_t l = kana_letter(x);
      out.push_back(static_cast<char>(l));
      const auto same = [&](uint32_t y) {
        return y >= kKataFirst && y != kKataGap && y != 0x838E && kana_letter(y) == l;
      };
      if (x > 0x8341 && same(x - 2) && l >= 202 && l <= 206) out.push_back(static_cast<char>(kSemiVoiced));
      else if (x > 0x8340 && same(x - 1)) out.push_back(static_cast<char>(kVoiced));
      continue;
    }
    bool done = false;
    if (x < kHiraFirst) {  // hiragana and the codes after the katakana stay
      for (uint32_t c = 0; c < 95 && !done; ++c)
        if (kFull[c] == x) {
          out.push_back(static_cast<char>(32 + c));
          done = true;
        }
      for (const auto &p : kPunct)
        if (!done && p.code == x) {
          out.push_back(static_cast<char>(p.half));
          done = true;
        }
    }
    if (!done) put_code(out, x);
  }
  return new_string(out);
}

namespace {
// The kana of a text in one script: half-width katakana become full-width (kana_to_full,
// as katakana when katakana is set) and every double-byte character then goes through
// convert, which maps the other script's range and leaves the rest; single bytes stay.
template <typename Convert>
uint32_t kana_text(uint32_t str, bool katakana, Convert convert) {
  if (!str) return 0;
  const sjis s(str);
  std::string out;
  out.reserve(s.len * 2);
  for (uint32_t i = 0; i < s.len;) {
    const uint8_t b = s.p[i];
    if (is_kana_half(b)) {
      uint32_t used;
      put_code(out, convert(kana_to_full(s, i, katakana, &used)));
      i += used;
    } else if (s.size_at(i) == 2) {
      put_code(out, convert(s.code_at(i)));
      i += 2;
    } else {
      out.push_back(static_cast<char>(b));
      ++i;
    }
  }
  return new_string(out);
}
}  // namespace

ZU_API uint32_t ZU_STDCALL ToHira(uint32_t str) {
  return kana_text(str, false, [](uint32_t x) -> uint32_t {
    if (x < kKataFirst || x > 0x8393 || x == kKataGap) return x;
    return x < kKataGap ? x - 161 : x - 162;
  });
}

ZU_API uint32_t ZU_STDCALL ToKata(uint32_t str) {
  return kana_text(str, true, [](uint32_t x) -> uint32_t {
    if (x >= kHiraFirst && x <= kHiraLast) {
      x += 161;
      if (x >= kKataGap) ++x;
    }
    return x;
  });
}

ZU_API uint32_t ZU_STDCALL ToJNum(uint32_t str) {
  if (!str) return 0;
  const sjis s(str);
  std::string out;
  out.reserve(s.len * 2);
  for (uint32_t i = 0; i < s.len;) {
    const uint32_t sz = s.size_at(i);
    const uint32_t x = s.code_at(i);
    if (sz == 1 && x >= '0' && x <= '9') put_code(out, kKanjiDigit[x - '0']);
    else if (sz == 2 && x >= 0x824F && x <= 0x8258) put_code(out, kKanjiDigit[x - 0x824F]);
    else out.append(reinterpret_cast<const char *>(s.p) + i, sz);
    i += sz;
  }
  return new_string(out);
}

// --- era texts -------------------------------------------------------------------------------
// A year before the first era has no era text: the null string.
ZU_API uint32_t ZU_STDCALL JNtoCYear(uint32_t year) {
  for (size_t e = sizeof kEras / sizeof kEras[0]; e-- > 0;)
    if (year >= kEras[e].year) return era_text(kEras[e], year - kEras[e].year + 1);
  return 0;
}

ZU_API uint32_t ZU_STDCALL JNtoCMonth(uint32_t month) {
  if (month < 1 || month > 12) return 0;
  std::string out = std::to_string(month);
  put_code(out, kMonthMark);
  return new_string(out);
}

ZU_API uint32_t ZU_STDCALL JNtoCDoW(uint32_t day) {
  if (day < 1 || day > 7) return 0;
  std::string out;
  put_code(out, kWeekday[day - 1]);
  put_code(out, kYoubi[0]);
  put_code(out, kYoubi[1]);
  return new_string(out);
}

namespace {
constexpr uint32_t kYearZero = 1721060;  // 1 January of the year 0
}

// The era of a date is decided by its day: a year in which an era began belongs to the
// era before until that era's first day.
ZU_API uint32_t ZU_STDCALL JCYear(uint32_t date) {
  if (date < kYearZero) return 0;
  const zu::dates::civil c = zu::dates::civil_of(date);
  for (size_t e = sizeof kEras / sizeof kEras[0]; e-- > 0;) {
    const era &r = kEras[e];
    const bool begun = c.year > r.year ||
                       (c.year == r.year && (c.month > r.month || (c.month == r.month && c.day >= r.day)));
    if (begun) return era_text(r, c.year - r.year + 1);
  }
  return 0;
}

ZU_API uint32_t ZU_STDCALL JCMonth(uint32_t date) {
  if (date < kYearZero) return 0;
  return JNtoCMonth(zu::dates::civil_of(date).month);
}

ZU_API uint32_t ZU_STDCALL JCDoW(uint32_t date) {
  if (date < kYearZero) return 0;
  return JNtoCDoW((date - kYearZero + 6) % 7 + 1);  // day 1721061 is a Sunday
}
