// Internal interface of old space for the collector's root walk and its shutdown: the
// old-space arrays and objects alive now, the final release, and the debug check.
#pragma once

#include <zuleno/usual.h>

#include <cstdint>

namespace zu::oldspace {

// Calls fn once for every live old-space ARRAY and OBJECT, with a USUAL that holds it
// (type ARRAY or OBJECT). Runs without allocating, so the collector may call it with the
// other threads stopped.
void for_each_container(void (*fn)(USUAL *value, void *ctx), void *ctx);

// Whether payload is a live old-space value of the given block kind (0x80 STRING,
// 0x82 OBJECT, 0x84 ARRAY, 0x88 FLOAT, 0x8A array page).
bool is_live(uint32_t payload, uint8_t kind);

// Number of live old-space blocks, pages included.
uint32_t block_count();

// Frees every old-space block and forgets them; the final stop of dynamic memory calls it.
void reset();

// Asserts the invariants of the file header; true when they hold.
bool check();

}  // namespace zu::oldspace
