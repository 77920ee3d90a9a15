// Internal interface of the directory functions: the reset of the process-wide search at
// start-up, and the pieces the listings, the disk and directory functions share. Names are
// turned into native paths and looked up by the rules of files.h (native_name,
// resolve_case).
#pragma once

#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::files {

// Closes a search left open and brings the search state back to that of a fresh process:
// no search open (handle and filter all bits set), current entry all zero. Called at every
// first RTInit.
void directory_startup();

// Whether name matches the search pattern (`*`, `?`, without regard to case; a pattern
// ending in ".*" also matches the names without a dot, one ending in "." only those).
bool pattern_matches(const char *pattern, const char *name);

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::files
