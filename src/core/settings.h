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


}  // namespace zu::settings
