// Internal interface of the atom table for the other subsystems: interning names of a
// known length (no strlen, no zero byte needed), the names of atoms with their lengths,
// and the predefined atoms. Everything here works on the process-wide table and answers
// 0 / nullptr when there is none; nothing here raises a runtime error.
//
// Lookups (find, and add of a name that exists) allocate nothing and write nothing: one
// hash over the name and one walk along one bucket chain, one slot per block.
#pragma once

#include <zuleno/atoms.h>

#include <cstdint>

namespace zu::atoms {

constexpr uint32_t kFirstPredefined = ZU_ATOM_FIRST_PREDEFINED;
constexpr uint32_t kLastPredefined = ZU_ATOM_LAST_PREDEFINED;
constexpr uint32_t kPredefinedCount = kLastPredefined - kFirstPredefined + 1;

// The atom of n bytes at name (fewer when a zero byte comes first), exactly as written;
// add interns it when new.
uint32_t find(const char *name, uint32_t n);
uint32_t add(const char *name, uint32_t n);
// The atom of the upper-cased form of n bytes at name (the bytes are not changed).
uint32_t find_upper(const char *name, uint32_t n);
uint32_t add_upper(const char *name, uint32_t n);

// The name of an atom and its length, as SysGetAtomName gives it; nullptr above the
// highest atom or without a table.
const char *name(uint32_t atom, uint32_t *length = nullptr);

// The name of the predefined atom, from the runtime's own constants (a STRING block:
// its length lies 8 bytes before it); nullptr outside 33 to 443. Needs no table.
const char *predefined_name(uint32_t atom);

// The upper-case form of an 8-bit character (Windows-1252 letters, as the language's
// ANSI upper-casing gives them).
uint8_t ansi_upper(uint8_t c);

namespace detail {
extern ZU_ATOMTABLE *live;  // the current table; written only by atoms.cpp
}

// The value of property key of an atom, 0 when it has none (or there is no table): what
// GetAtomProperty stores, read in line without a call. The variable accesses of every
// running block read their binding word here.
inline uint32_t property(uint32_t atom, uint32_t key) {
  const ZU_ATOMTABLE *t = detail::live;
  if (!t || atom > t->maxAtom) return 0;
  for (const ZU_ATOMPROP *p = t->propTable[atom]; p; p = p->next)
    if (p->key == key) return p->value;
  return 0;
}

// The highest atom in use, 0 without a table.
uint32_t max_atom();

// Checks every invariant of the current table (the checks a file must pass on reading);
// true without a table. Meant for debug builds and tests.
bool check();

}  // namespace zu::atoms
