// Internal interface of the string library for the other subsystems and for its own
// files: the cores of the functions on value words (the exported entries and the p-code
// built-ins both call them), the byte searches, the case mapping and character classes of
// one byte (nation support's, named here for the string library's own files) and the
// stand-in for the memo line breaker.
//
// Invariants:
//  1. Every core that allocates roots its string arguments for the whole call and reads
//     their addresses back from the rooted slots after each allocation; callers may pass
//     value words they do not root themselves.
//  2. A core never writes outside the block it allocated; lengths are computed in 64 bits
//     where a product or a sum of lengths could wrap.
//  3. An empty result is the null string unless the function gives a new empty string.
//  4. Case and character classes of one byte are decided in one place, nation/chars.cpp,
//     through the live nation table.
#pragma once

#include <zuleno/callconv.h>
#include <zuleno/strings.h>

#include "nation/nation.h"

#include <cstdarg>
#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::text {

// Copies the USUAL arguments of a counted call (at most max; the others read as NIL) and
// returns the number passed.
inline uint32_t read_args(uint32_t count, va_list ap, USUAL *out, uint32_t max) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  for (uint32_t i = 0; i < max; ++i) out[i] = i < n ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  return n;
}

// --- start-up ---------------------------------------------------------------------------
// Fills the p-code machine's entries of the string built-ins (TRIM, SUBSTR, LEFT, ...).
// Idempotent; call once at start-up, after the p-code machine.
void strings_startup();
// Registers the text form of values (textform.cpp) with the base layer, through which
// every layer formats a value. Idempotent; call once at start-up.
void textform_startup();

// --- cores on value words -----------------------------------------------------------------
uint32_t substr_core(uint32_t str, uint32_t start, uint32_t count);  // after start fixing
uint32_t left_core(uint32_t str, uint32_t n);
uint32_t right_core(uint32_t str, uint32_t n);
uint32_t trim_core(uint32_t str, bool leading, bool trailing);
uint32_t replicate_core(uint32_t str, uint32_t n, void *frame);
uint32_t stuff_core(uint32_t str, uint32_t start, uint32_t del, uint32_t insert);
uint32_t soundex_core(uint32_t str);
uint32_t copy_string(uint32_t str);  // new copy; null for null
uint32_t one_char(uint8_t c);        // new one-character string

// The counted SubStr over USUALs (n of them); frame: the failing entry's own frame or null.
ZU_RESULT substr_usual(const USUAL *args, uint32_t n, void *frame);

// --- byte searches ------------------------------------------------------------------------
// The length of a needle as matched: up to its first zero byte.
uint32_t needle_length(const char *needle, uint32_t length);
// 0-based offset of the first match starting in [from, hay_len), or -1. The match is
// compared against the bytes after the range too; the terminating zero stops it.
int64_t find_first(const char *needle, uint32_t nlen, const char *hay, uint32_t hay_len,
                   uint32_t from);
// Last match starting in [from, hay_len), or -1.
int64_t find_last(const char *needle, uint32_t nlen, const char *hay, uint32_t hay_len,
                  uint32_t from);

// --- one byte through the nation table (nation/chars.cpp) -------------------------------
using zu::nation::char_upper;
using zu::nation::char_lower;
using zu::nation::char_is_alpha;
using zu::nation::char_is_digit;
using zu::nation::char_is_alnum;
using zu::nation::char_is_upper;
using zu::nation::char_is_lower;
using zu::nation::string_upper;
using zu::nation::string_lower;

// --- stand-in for the memo line breaker ---------------------------------------------------
// Bytes of the next memo line of text (length bytes left), its line end included; 0 when
// the text is used up.
uint32_t line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                     bool wrap);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::text
