// The numbers of the predefined atoms as constants, kSym followed by the identifier column
// of symbols/predefined_atoms.inc, the one table: a subsystem that names a predefined atom
// uses these and never types the number again. They live in a namespace of their own, which
// a subsystem brings into its namespace with `using namespace zu::atom_numbers;`.
#pragma once

#include <cstdint>

namespace zu::atom_numbers {

enum : uint32_t {
#define ZU_ATOM(n, id, s) kSym##id = n,
#include "symbols/predefined_atoms.inc"
#undef ZU_ATOM
};

}  // namespace zu::atom_numbers
