// Internal view of the runtime's start-up state for the other subsystems.
#pragma once

#include <zuleno/runtime.h>

namespace zu::startup {
// 0 working, 1 truncate, 2 round up, 3 round down.
uint16_t control_word(int which);
int32_t current_stack_limit();
bool is_debug_build();
// The application's directory with a trailing '/'.
const char *application_directory();
ZU_SCRATCHBLOCK *scratch();
// Records the application's module file name: debug-build flag and directory.
void note_module_file_name(const char *name);
// Runs and empties the library exit procedure of a module (library freeing).
bool run_library_exit(void *module, int32_t *result);
}  // namespace zu::startup
