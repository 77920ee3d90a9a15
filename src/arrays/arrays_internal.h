// Helpers shared by the files of the arrays subsystem (arrays.cpp, entries.cpp) and not
// meant for other subsystems: the checked operations with an explicit caller position and
// raiser frame, and the walks behind the exported entries.
#pragma once

#include "arrays/arrays.h"

#include <cstdint>

namespace zu::arrays {

USUAL append_at(uint32_t arr, USUAL value, uint32_t pos, void *frame);
uint32_t resize_at(uint32_t arr, uint32_t n, uint32_t pos, void *frame);
uint32_t page_count(uint32_t arr);
// Copies min(bytes / 8, length) elements into buffer; returns the count.
uint32_t store_to(uint32_t arr, USUAL *buffer, uint32_t bytes);
uint32_t dimensions(uint32_t arr);
// Writes the dimension text ("[3][2]") into out, never more than size bytes with the zero
// byte; returns its length.
uint32_t dimension_text(uint32_t arr, char *out, uint32_t size);
// ArrayProtect (on) and ArrayDeProtect (off) from pos; false when refused.
bool protect(uint32_t arr, uint32_t pos, bool on);

}  // namespace zu::arrays

namespace zu::arrays {

// The size-limit error of creation (general code 9) naming sym; the handler's answer is
// used when it is an ARRAY, else the result is the null array.
uint32_t size_limit_error(uint32_t sym, uint32_t limit);
// Drops every page index (at start-up and shutdown, when addresses may be reused).
void forget_page_indexes();
// A record whose single page has exactly n slots, all elements NIL (n <= 8186).
uint32_t new_single_page(uint32_t n);

}  // namespace zu::arrays
