// Static memory as the runtime's own subsystems use it, beside the exported Mem* entry
// points of <zuleno/staticmem.h>.
//
// alloc_in_group and calloc_in_group allocate in a named group without touching the
// process-wide current group, so they are safe while other threads allocate static memory.
#pragma once

#include <cstdint>

namespace zu::mem {

// Reasons a pointer fails the block check.
enum : int {
  block_ok = 0,
  block_no_write_access = 1,  // the 13 bytes from the header magic on are not writable
  block_header_corrupt = 2,   // not a live block, or its header magic/group/size is damaged
  block_end_corrupt = 3,      // the trailer after the data is damaged
};

// n zeroed bytes in the group's heap, or nullptr (not initialised, no such group, n of 0,
// or n of 0xFFFFFFEF and above).
void *alloc_in_group(uint32_t group, uint32_t n);
// count * size zeroed bytes in the group's heap; nullptr also when the product overflows.
void *calloc_in_group(uint32_t group, uint32_t count, uint32_t size);
// The block check: block_ok or one of the reasons above. Never faults, whatever p is.
int check_block(const void *p);

}  // namespace zu::mem
