// The single-byte code pages of the built-in nation functions: the ANSI code page
// Windows-1252 and the OEM code page 850. The tables are built once, on first use, from the
// system's character-set converter through UCS: case mapping and classes of each ANSI byte
// follow its Unicode character, and the conversions map each byte to the byte of the same
// character in the other code page.
//
// Invariants:
//  - A byte whose character has no counterpart (the five bytes Windows-1252 leaves
//    undefined; characters the other page lacks; capitals outside the page, as for the
//    micro sign and sharp s) maps to itself for case and to '?' in a conversion: a case
//    mapping may not invent a letter, and a conversion that kept the byte would silently
//    show another character in the other page, while '?' shows that something was lost.
//  - upper and lower are each other's inverse wherever they change a byte.
//  - Bytes 0-127 are ASCII in both pages and convert to themselves.
//  - When the converter is not available the tables hold the ASCII rules and convert the
//    bytes above 127 to '?'.
#pragma once

#include <cstdint>

namespace zu::platform {

enum : uint8_t { kCharUpper = 1, kCharLower = 2, kCharAlpha = 4, kCharDigit = 8 };

struct code_page_tables {
  uint8_t upper[256];
  uint8_t lower[256];
  uint8_t classes[256];  // kChar* bits; alphanumeric is alpha or digit
  uint8_t ansi_to_oem[256];
  uint8_t oem_to_ansi[256];
  bool from_system;      // false: the ASCII fallback
};

const code_page_tables &code_pages();

}  // namespace zu::platform
