// The settings kept by the runtime core: the exported settings variables (see runtime.h)
// and the numeric text settings that number formatting reads.
#pragma once

#include <zuleno/runtime.h>

namespace zu::settings {

// Numeric text settings. decimals 0..15; digits is a field width, -1 meaning "as needed".
struct numeric_text {
  int32_t decimals;
  int32_t digits;
  bool fixed;
  char decimal_sep;
  char thousand_sep;
  bool digit_fixed;  // FLOAT output takes the digits setting instead of the value's width
  bool science;      // fixed-point output is rewritten in scientific form
};
numeric_text &numeric();

// Puts every settings variable back to its start-up default.
void set_defaults();

// Integer text in the digits width: right-aligned in a field of `digits` characters (30 when
// digits is -1, and then trimmed to start at the first digit or sign; widths above 30 are
// taken as 30); a number that does not fit gives a field of '*'. Writes at most size-1
// characters and a zero; returns the length. The digits come from the integer formatter of
// the numbers-to-text layer.
uint32_t format_long(int32_t n, char *out, uint32_t size);

}  // namespace zu::settings
