// Internal view of the module registry: one entry per module that started the runtime
// (entry 0 the application), each with its handle, load base, function table and root
// table; and the library remembered by _ZULoadLibrary for start-up and shutdown.
#pragma once

#include <zuleno/dynmem.h>

#include <cstdint>

namespace zu::modules {

// Registers a module; raises the limit error (code 31, "INIT", 100) when 100 are in use or
// the table cannot grow, and answers false. The first registration of a start-up, made
// before any error handler exists, passes raise_errors false and only gets the answer.
bool register_module(const ZU_ROOTTABLE *roots, const uint32_t *functions, uint32_t count,
                     void *handle, bool raise_errors = true);
uint32_t count();
const ZU_ROOTTABLE *root_table(uint32_t i);
// Frees the registry (final stop of dynamic memory).
void reset();

// What the class system does when a module is removed: drop the module's classes (base
// and handle of the module). Set when the class system starts, cleared when it stops;
// answers the previous one.
using module_removed_hook = void (*)(uint32_t base, uint32_t handle);
module_removed_hook set_module_removed_hook(module_removed_hook fn);

// The library handle remembered by _ZULoadLibrary until _ZUFreeLibrary forgets it; start-up
// registers a module under it when it is set.
void *current_library();
// The library whose release is under way (shutdown skips the axits then), or nullptr.
void *library_being_freed();

}  // namespace zu::modules
