// Internal interface of the numbers-to-text layer for the other subsystems: the fixed-point
// formatter under all floating output, the integer formatter, and the FLOAT reader.
//
// Invariants:
//  1. No formatter writes more than `size` bytes (text and zero) into its target; fields are
//     at most kMaxField characters, so every field fits the 512-byte scratch area.
//  2. The x87 control word is the working word whenever C++ code runs: a truncation loads
//     the truncating word for its one store instruction and reloads the working word.
//  3. The readers never raise: unreadable text reads as 0.
#pragma once

#include <zuleno/usual.h>

#include <cstdint>

namespace zu::text {

// The widest field a formatter builds; wider requests are taken as this width.
constexpr int32_t kMaxField = 500;

// The fixed-point formatter: `value` in a field of `width` characters with `decimals`
// decimals, of which at most min(decimals, 15, max_fraction) come from the value (the
// others are zeros); the last computed one is rounded to nearest, ties to even. A value
// that does not fit gives the overflow field ('*', with the separator in place). With
// `science` the text is rewritten in scientific form. Returns the length written.
uint32_t format_fixed(double value, int32_t width, int32_t decimals, int32_t max_fraction,
                      char sep, bool science, char *out, uint32_t size);

// A scientific text (n characters: mantissa with `sep`, 'E', sign, exponent digits) in
// exactly `width` characters: the exponent whole (two digits at least, more to fill the
// width when the mantissa fits), the mantissa rounded to the digits that fit beside it.
// A width too narrow for one digit and the exponent gives '*' characters. Returns the length
// written, or 0 and nothing written when the text is not scientific.
uint32_t fit_science(const char *text, uint32_t n, int32_t width, char sep, char *out,
                     uint32_t size);

// The text of a FLOAT for the text form of values: format_fixed with the current separator
// and science setting, all decimals computed.
uint32_t format_float(double value, int32_t width, int32_t decimals, char *out, uint32_t size);

// The integer formatter: right-aligned in `digits` characters, or trimmed from a field of
// 30 when digits is -1; '*' characters when it does not fit. Returns the length written.
uint32_t format_integer(int32_t n, int32_t digits, char *out, uint32_t size);

// Reads a number as StrToFloat does (n characters at text); decimals and the width (n)
// are those of the FLOAT it would build.
double read_float(const char *text, uint32_t n, uint16_t *decimals);

// Puts the p-code built-ins VAL, STR, CHR and ASC into the machine's table (start-up).
void numtext_startup();

}  // namespace zu::text
