// Loading the database drivers' libraries: the lookup of modules.h (the runtime's own
// directory first, then the loader's search) with the system error of a failed load.
#pragma once

#include <cstdint>

namespace zu::platform {

// The loader's handle, or nullptr with *os_error the system error number of the failure.
void *driver_library_load(const char *file, uint32_t *os_error);

}  // namespace zu::platform
