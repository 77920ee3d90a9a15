// The table of predefined atoms at compile time, so that a subsystem can check the symbol
// numbers it names against the names they stand for:
//   static_assert(zu::atoms::predefined_is(132, "ASORT"));
// The table is symbols/predefined_atoms.inc, the one source of the predefined atoms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::atoms {

struct predefined_atom {
  uint32_t number;
  const char *name;
};

inline constexpr predefined_atom kPredefinedAtoms[] = {
#define ZU_ATOM(n, id, s) {n, s},
#include "symbols/predefined_atoms.inc"
#undef ZU_ATOM
};

// Whether the predefined atom numbered `number` is `name`.
constexpr bool predefined_is(uint32_t number, const char *name) {
  for (const predefined_atom &a : kPredefinedAtoms) {
    if (a.number != number) continue;
    size_t i = 0;
    for (; a.name[i] && name[i]; ++i)
      if (a.name[i] != name[i]) return false;
    return a.name[i] == name[i];
  }
  return false;
}

}  // namespace zu::atoms
