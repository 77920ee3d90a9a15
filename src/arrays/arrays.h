// Internal interface of the arrays for the other subsystems: creation, element access with
// the protection and bound checks, the page lookup, clones, and start-up of the hooks
// through which the message send, the calling support and the p-code machine reach them.
//
// Rules for callers:
//  - Anything here that can allocate or raise may move every dynamic value: keep arrays and
//    values in rooted slots across such calls and re-read them afterwards.
//  - `pos` is the caller position that protection is checked against: the frame of the
//    compiled activation that made the call (deeper activations have lower addresses).
//    Functions without a `pos` argument use the current-frame cell.
//  - `frame` is handed to the raisers (the frame of a counted-convention entry), or null.
#pragma once

#include <zuleno/arrays.h>

#include <cstdint>
#include "symbols/atom_numbers.h"

namespace zu::arrays {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

// --- start-up ------------------------------------------------------------------------------
// Installs the array hooks: sends to arrays, the clone of _PDPCO, and the p-code machine's
// array instructions (ARRAYCREATE, ARRAYBUILD, ARRAYGET, ARRAYPUT, AADD). Called by RTInit
// after the p-code machine has started; shutdown() removes the hooks again.
void startup();
void shutdown();

// --- record --------------------------------------------------------------------------------
inline ZU_ARRAY *record(uint32_t arr) { return reinterpret_cast<ZU_ARRAY *>(arr); }
inline uint32_t length(uint32_t arr) { return arr ? record(arr)->length : 0; }

// --- creation ------------------------------------------------------------------------------
// A new array of n NIL elements (pages as ArrayCreate makes them). n above
// ZU_ARRAY_MAX_LENGTH raises the size-limit error and gives the null array.
uint32_t new_array(uint32_t n);
// A new array holding copies of n values; `values` must be rooted by the caller or lie
// outside dynamic memory's reach (it is re-read after the allocation).
uint32_t new_array_of(const USUAL *values, uint32_t n);
uint32_t clone_shallow(uint32_t arr);
// Deep clone: nested arrays at every depth; an array reached again on the path from the
// root is not cloned again but refers to its clone, so cycles are kept as cycles.
uint32_t clone(uint32_t arr);

// --- elements ------------------------------------------------------------------------------
// The page lookup of a zero-based index below the length: the first page and the page
// cursor's page in line, any other page by slot_beyond.
USUAL *slot_beyond(uint32_t arr, uint32_t index0);
inline USUAL *slot(uint32_t arr, uint32_t index0) {
  ZU_ARRAY *r = record(arr);
  if (index0 < r->first.end) return r->elems + index0;
  if (r->pageCursor) {
    ZU_ARRAYPAGE *c = reinterpret_cast<ZU_ARRAYPAGE *>(r->pageCursor);
    const uint32_t i = index0 - c->desc.base;
    if (i < c->desc.end - c->desc.base) return c->elems + i;
  }
  return slot_beyond(arr, index0);
}
// Element access by a 1-based index with every check: null array, protection, bound. On an
// error the raiser has run (its handler may have moved everything) and the result is null.
USUAL *access(uint32_t arr, uint32_t index, uint32_t sym, uint32_t pos, void *frame);
// The reads and writes of ArrayGet and ArrayPut; NIL after an error.
USUAL get(uint32_t arr, uint32_t index, uint32_t sym = kSymArrayGet);
USUAL put(uint32_t arr, uint32_t index, USUAL value, uint32_t sym = kSymArrayPut);
// AAdd; returns the value (re-read after the allocation) or NIL after an error.
USUAL append(uint32_t arr, USUAL value);
// ASize; returns the (possibly moved) array.
uint32_t resize(uint32_t arr, uint32_t n);

// --- protection ----------------------------------------------------------------------------
// True when an access from pos is refused: the array is protected by an activation that is
// still running and pos is nested inside it.
bool refused(uint32_t arr, uint32_t pos);
uint32_t caller_position();

}  // namespace zu::arrays
