// Loading and freeing shared objects, and finding symbols and module bases in them.
// Library names are looked up in the runtime's own directory first, then as given.
#pragma once

#include <cstdint>

namespace zu::platform {

// The loader's handle, or nullptr.
void *library_load(const char *name);
// True when the loader released the handle.
bool library_free(void *handle);
// Address of an exported symbol of a loaded library, or nullptr.
void *library_symbol(void *handle, const char *name);
// Load address of the module that contains addr, or 0 when addr lies in none.
uintptr_t module_base_of_address(const void *addr);
// Load address of a module given by its loader handle (as returned by library_load).
uintptr_t module_base_of_handle(void *handle);

}  // namespace zu::platform
