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

// Where an instruction address lies: in the code of an object the runtime knows (loaded
// before the fault handler was installed, or through library_load since), in the dynamic
// loader's own code, or in no known code. Safe inside a signal handler.
enum class code_kind { known, loader, unknown };
code_kind code_at(uintptr_t address);
// Takes the table of known code afresh (the fault handler's installation and every load
// and unload through this interface do it).
void refresh_code_ranges();

}  // namespace zu::platform
