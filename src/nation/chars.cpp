// One byte through the live nation table: its case mapping and character classes, so that
// they follow the nation library in use (and the built-in Windows-1252 rules without one).
//
// The case mapping of one byte is the table's buffer mapping (Upper, Lower) applied to a
// one-character STRING, so that a byte maps the same whether a caller maps it alone or
// within a string, and the same whatever the dictionary setting (only _UpCase and
// _LowCase follow that). Digits are 0-9: the nation table has no digit class.
#include "nation/nation.h"

namespace zu::nation {

namespace {
// A one-character STRING block on the stack: header, the character, its zero byte.
struct char_block {
  ZU_BLOCKHDR hdr;
  uint8_t text[4];
  explicit char_block(uint8_t c) : hdr{1, 0x80 | ZU_K_STRING, 0, 0}, text{c, 0, 0, 0} {}
  uint32_t value() { return reinterpret_cast<uint32_t>(text); }
};
}  // namespace

uint8_t char_upper(uint8_t c) {
  char_block s(c);
  table.Upper(s.value());
  return s.text[0];
}
uint8_t char_lower(uint8_t c) {
  char_block s(c);
  table.Lower(s.value());
  return s.text[0];
}
uint32_t string_upper(uint32_t s) {
  if (s) table.Upper(s);
  return s;
}
uint32_t string_lower(uint32_t s) {
  if (s) table.Lower(s);
  return s;
}
bool char_is_upper(uint8_t c) { return table.IsUpper(char_block(c).value()); }
bool char_is_lower(uint8_t c) { return table.IsLower(char_block(c).value()); }
bool char_is_alpha(uint8_t c) { return table.IsAlpha(char_block(c).value()); }
bool char_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool char_is_alnum(uint8_t c) { return table.IsAlphaNum(char_block(c).value()); }

}  // namespace zu::nation
