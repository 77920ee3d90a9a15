// Whole-buffer reads and writes on an open file handle (a descriptor), at its current
// position. A minimal service for the subsystems that save and load images through a
// handle the caller opened (the atom table); the file layer builds its own functions
// with error numbers beside these.
#pragma once

#include <cstdint>

namespace zu::platform {

// Reads up to n bytes, as many read calls as it takes; returns the bytes read, which is
// less than n only at the end of the file or on an error.
uint32_t handle_read_full(uint32_t handle, void *buf, uint32_t n);
// Writes all n bytes; false when the system refuses or stops before the end.
bool handle_write_full(uint32_t handle, const void *buf, uint32_t n);

}  // namespace zu::platform
