// Internal interface of the memo line functions: the characters of a memo and the one
// line breaker, which the string searches by line (ATLine, RATLine, ATCLine) share.
//
// Invariants:
//  1. fetch never reads at or beyond length: a lead byte that is the last byte of the text,
//     or a carriage return or soft return without its line feed, is one character.
//  2. A character is never split between two lines: the breaker steps back whole
//     characters, and a line is never empty while text remains (a character wider than the
//     line is a line of its own), so every caller that loops over lines ends.
#pragma once

#include <cstdint>

namespace zu::text {

// Codes of the two-byte line ends as fetch answers them.
constexpr uint32_t kHardReturn = 0x0D0A, kSoftReturn = 0x8D0A;

struct memo_char {
  uint32_t code;  // 0 at the end of the text
  uint32_t size;  // 0 at the end, else 1 or 2
};
// The character at offset of text (length bytes).
memo_char fetch(const char *text, uint32_t length, uint32_t offset);

// Bytes of the next line of text (length bytes left), its line end or breaking blank
// included; 0 only when the text is used up. tab is taken as at least 1 and at most the
// width.
uint32_t memo_line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                          bool wrap);

}  // namespace zu::text
