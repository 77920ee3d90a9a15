// Services of other subsystems that the string library calls: the memo line breaker
// (owned by the memo-line functions). The case mapping and character classes of one byte
// are nation support's (nation/chars.cpp).
#include "text/strings.h"

#include "text/memoline.h"

namespace zu::text {

// The memo line breaker of the memo-line functions, with their characters (two-byte line
// ends, double-byte characters kept whole).
uint32_t line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                     bool wrap) {
  return memo_line_length(text, length, width, tab, wrap);
}

}  // namespace zu::text
