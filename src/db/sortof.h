// Internal interface of the external sort (see sortof.cpp).
#pragma once

#include <zuleno/dbsort.h>

#include <cstdint>

namespace zu::sortof {

// Asserts the invariants of a control record between calls (debug builds call it after
// every entry).
void check(const ZU_SORTCTL *s);
// KB of run and merge buffers that all sorts of the process hold at the moment.
uint32_t live_kb();

}  // namespace zu::sortof
