// The runtime's start-up state (core/runstate.cpp): read by every layer, set by RTInit
// and RTExit.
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

// --- for RTInit and RTExit -------------------------------------------------------------
// The four control words of the numeric unit take their values.
void set_control_words();
void set_scratch(ZU_SCRATCHBLOCK *block);
// Empties both exit tables (first start-up).
void clear_exit_tables();
// The exit procedures, last registered first; each sees only those registered before it.
void run_exit_procedures();
// The library exit procedures, last registered first, skipping emptied entries; each
// one's result goes to *result.
void run_library_exits(int32_t *result);
}  // namespace zu::startup
