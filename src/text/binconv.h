// Internal view of the binary conversions: the argument helpers of the LONGINT and
// SHORTINT conversions for other subsystems, and the start-up that puts the BIN2I, BIN2L,
// BIN2W, I2BIN and L2BIN instructions into the p-code machine's table.
#pragma once

#include <zuleno/usual.h>

#include <cstdint>

namespace zu::text {

// The number a USUAL stands for (LONGINT as it is, FLOAT truncated, NIL 0 with *nil set);
// another type raises the type error with sym (default allowed) and the answer is used.
// frame: the caller's frame for the error, or nullptr.
uint32_t helper_long(USUAL v, uint32_t sym, void *frame, bool *nil);
// _MAK_LONG and _MAK_SHORT on a USUAL: rewrites it (see zuleno/binconv.h) and returns the
// value written; *carry as the stubs set the carry flag.
uint32_t mak_long_value(USUAL *slot, uint32_t dflt, void *frame, bool *carry);
uint32_t mak_short_value(USUAL *slot, uint32_t dflt, void *frame, bool *carry);

void binconv_startup();

}  // namespace zu::text
