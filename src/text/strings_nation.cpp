// Stand-ins for the services of other subsystems that the string library calls: case
// mapping and character classes (nation support owns them; until it exists they follow
// Windows-1252 here, with the atom table's upper-casing as the one case map), and the memo
// line breaker (the memo-line functions own it; this is its single-byte form).
//
// Each service is one function: the subsystem that owns it replaces that body only.
#include "text/strings.h"

#include "symbols/atoms.h"

namespace zu::text {

namespace {
// The lower-case map: the inverse of the atom table's upper-casing.
struct lower_table {
  uint8_t map[256];
  lower_table() : map{} {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(c);
    for (int c = 255; c >= 0; --c) {
      const uint8_t u = zu::atoms::ansi_upper(static_cast<uint8_t>(c));
      if (u != c) map[u] = static_cast<uint8_t>(c);
    }
  }
};
const lower_table &lowers() {
  static const lower_table t;
  return t;
}
}  // namespace

uint8_t char_upper(uint8_t c) { return zu::atoms::ansi_upper(c); }
uint8_t char_lower(uint8_t c) { return lowers().map[c]; }
bool char_is_upper(uint8_t c) { return char_lower(c) != c; }
bool char_is_lower(uint8_t c) { return char_upper(c) != c || c == 0xDF || c == 0xB5; }
// Letters are the characters with a case, and the small letters without a capital
// (sharp s, micro sign) and the ordinal indicators.
bool char_is_alpha(uint8_t c) {
  return char_is_upper(c) || char_is_lower(c) || c == 0x83 || c == 0xAA || c == 0xBA;
}
bool char_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool char_is_alnum(uint8_t c) { return char_is_alpha(c) || char_is_digit(c); }

// Characters as the memo functions read them: CR LF (hard) and 141 LF (soft) line ends of
// two bytes, every other byte one character.
uint32_t line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                     bool wrap) {
  if (tab > width) tab = width;
  if (tab == 0) tab = 1;
  auto soft_at = [&](uint32_t at) {
    return at + 1 < length && static_cast<uint8_t>(text[at]) == 141 && text[at + 1] == '\n';
  };
  uint32_t offset = 0, column = 0;
  int64_t brk = -1;
  while (offset < length) {
    const uint8_t c = static_cast<uint8_t>(text[offset]);
    if (c == '\r' && offset + 1 < length && text[offset + 1] == '\n') return offset + 2;
    if (soft_at(offset)) {
      offset += 2;
      if (!wrap) return offset;
      continue;
    }
    if (c == ' ') {
      brk = offset;
      ++column;
    } else if (c == '\t') {
      brk = offset;
      column = column - column % tab + tab;
    } else {
      ++column;
    }
    ++offset;
    if (column > width) {
      uint32_t end;
      if (!wrap) end = offset - 1;
      else if (brk > 0) end = static_cast<uint32_t>(brk) + 1;
      else end = offset - 1;
      if (soft_at(end)) end += 2;
      return end;
    }
  }
  return offset;
}

}  // namespace zu::text
