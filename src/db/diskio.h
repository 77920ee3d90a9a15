// Internal interface of the page cache: start-up and shutdown for the database layer, the
// close hook's target, and the debug check of its invariants (see diskio.cpp).
#pragma once

#include <cstdint>

namespace zu::diskio {

// Builds the descriptor table and the buckets (DiskioSLR(0)) and hooks FClose. The number
// of descriptors is 512, or the number in ZU_DISKIO_PAGES (1 to 512) for tests that need
// a tiny cache.
void start();
// Writes every hot page back and frees the cache (DiskioSLR(2)); pages that cannot be
// written are reported in the error record, never raised. Safe when start() did not run.
void stop();
// Writes back and drops every page of the handle, locked or not; FClose calls it just
// before the handle is closed, so that a later file given the same number never sees them.
void forget_handle(uint32_t handle);
// Asserts the invariants of the cache (debug builds call it after every entry).
void check();

}  // namespace zu::diskio
