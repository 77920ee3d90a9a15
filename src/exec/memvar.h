// Internal interface of the dynamic variables (PRIVATE and PUBLIC) for the other
// subsystems: start-up and shutdown of the two tables, the lookups the macro compiler and
// the p-code machine use, and the hooks through which the field layer takes part in name
// resolution.
//
// Invariants (kept by memvar.cpp):
//  1. The binding word of a symbol (atom property 443) holds in bits 0-9 the index (from
//     1) of its innermost PRIVATE, in bits 10-20 the index of its PUBLIC, in bits 21-31
//     the field number the field layer keeps; a symbol without the property reads 0.
//  2. Every private entry below the depth is live and bound: following the chain of
//     `previous` indices from a symbol's binding visits only live entries of that symbol,
//     each older than the one before.
//  3. Both tables are allocated once at their full size and never move, so the address of
//     an entry (a reference made by _PGenSymRef, _PrivatePtr) stays valid while the entry
//     is live. Entries above the count are NIL, so the collector never sees stale values.
#pragma once

#include <zuleno/memvar.h>

#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::memvar {

constexpr uint32_t kBindingKey = 443;
constexpr uint32_t kMaxPrivates = 1023, kMaxPublics = 2047;
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// Creates the tables, registers them with the collector and the PRIVATE release with
// _PAS, and serves the variable instructions of the p-code machine. A second call does
// nothing. shutdown frees everything (after the collector is down or before it starts).
bool startup();
void shutdown();

struct entry {
  USUAL value;
  uint32_t symbol;
  uint32_t previous;  // private: the index bound before; public: unused
};
static_assert(sizeof(entry) == 16, "table entries are 16 bytes");

// The memory variable bound to a symbol (innermost private, else public), or nullptr.
entry *find(uint32_t sym);
// The binding word of a symbol.
uint32_t binding(uint32_t sym);

// Declarations and assignments as the entry points make them (nullptr / nothing after an
// error, which has been raised).
entry *create_private(uint32_t sym, USUAL v);
void create_public(uint32_t sym, USUAL v);
USUAL assign_memvar(uint32_t sym, USUAL v);
USUAL get_memvar(uint32_t sym);
uint32_t mclear();

// Field layer: reading and writing a field of the current work area by name, and the
// field store setting. Until the database layer sets them, no name is a field. A name
// whose binding word has no field number (bits 21-31 zero) is no field: get and put answer
// false for it, and the variable instructions do not ask.
struct field_hooks {
  bool (*get)(uint32_t sym, USUAL *out);  // false: no such field
  bool (*put)(uint32_t sym, USUAL value);
  bool (*store_setting)();
};
field_hooks set_field_hooks(field_hooks hooks);

}  // namespace zu::memvar
