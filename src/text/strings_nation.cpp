// Services of other subsystems that the string library calls: case mapping and character
// classes, which go through the nation table (so they follow the nation library in use,
// and the built-in Windows-1252 rules without one), and the memo line breaker (owned by
// the memo-line functions).
//
// The case mapping of one byte is the nation's buffer mapping (Upper, Lower) applied to a
// one-character STRING, so that a byte maps the same whether a caller maps it alone or
// within a string, and the same whatever the dictionary setting (only _UpCase and
// _LowCase follow that). Digits are 0-9: the nation table has no digit class.
//
// Each service is one function: the subsystem that owns it replaces that body only.
#include "text/strings.h"

#include "nation/nation.h"
#include "text/memoline.h"

namespace zu::text {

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
  zu::nation::table.Upper(s.value());
  return s.text[0];
}
uint8_t char_lower(uint8_t c) {
  char_block s(c);
  zu::nation::table.Lower(s.value());
  return s.text[0];
}
uint32_t string_upper(uint32_t s) {
  if (s) zu::nation::table.Upper(s);
  return s;
}
uint32_t string_lower(uint32_t s) {
  if (s) zu::nation::table.Lower(s);
  return s;
}
bool char_is_upper(uint8_t c) { return zu::nation::table.IsUpper(char_block(c).value()); }
bool char_is_lower(uint8_t c) { return zu::nation::table.IsLower(char_block(c).value()); }
bool char_is_alpha(uint8_t c) { return zu::nation::table.IsAlpha(char_block(c).value()); }
bool char_is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool char_is_alnum(uint8_t c) { return zu::nation::table.IsAlphaNum(char_block(c).value()); }

// The memo line breaker of the memo-line functions, with their characters (two-byte line
// ends, double-byte characters kept whole).
uint32_t line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                     bool wrap) {
  return memo_line_length(text, length, width, tab, wrap);
}

}  // namespace zu::text
