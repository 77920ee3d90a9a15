// Helpers over USUAL values shared by every subsystem: static STRING constants that carry
// the block header of a collected string (kind 0x80: never moved, never collected), access
// to payload headers, and the published FLOAT constants.
#pragma once

#include <zuleno/usual.h>

#include <cstddef>
#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::values {

// A STRING constant laid out as a block: header, characters, zero byte. Its value word is
// the address of text[]; the length lies at text-8 like that of every other STRING.
template <size_t N>
struct alignas(4) static_string {
  uint32_t length;
  uint8_t kind;
  uint8_t flags;
  uint16_t space;
  char text[N];
  constexpr static_string(const char (&s)[N])
      : length(N - 1), kind(0x80 | ZU_K_STRING), flags(0), space(0), text{} {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(text); }
};

inline ZU_BLOCKHDR *header(uint32_t payload) {
  return reinterpret_cast<ZU_BLOCKHDR *>(payload - 8);
}
inline uint32_t string_length(uint32_t s) { return s ? header(s)->length : 0; }
inline const char *string_text(uint32_t s) {
  return s ? reinterpret_cast<const char *>(s) : "";
}
inline uint32_t array_count(uint32_t a) { return a ? *reinterpret_cast<uint32_t *>(a) : 0; }

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
// True for an OBJECT value whose class is the run-time code block class.
inline bool is_codeblock_object(uint32_t obj) {
  if (!obj) return false;
  const uint32_t *cls = reinterpret_cast<const uint32_t *const *>(obj)[1];
  return cls && cls[1] == kSymCodeblock;
}

// Writes the text form of a value: at most size-1 characters and a zero; returns the
// length written. The formatter needs numbers, dates and objects, which lie above the
// base: the text subsystem registers it with set_text_former at start-up, so that every
// layer can call text_form. Until then a value's text is empty.
uint32_t text_form(USUAL u, char *out, uint32_t size);
using text_former = uint32_t (*)(USUAL u, char *out, uint32_t size);
void set_text_former(text_former fn);

// Sets up the published FLOAT constants and scratch cells (start-up).
void init_float_constants();
// The third, internal scratch FLOAT cell.
double *float_temp3();

}  // namespace zu::values
