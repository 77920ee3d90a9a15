// Start-up and shut-down of the files subsystem (see core/subsystems.h): the search
// settings, the last path, the file error numbers and the directory search go back to the state of a fresh
// process. Open handles are the application's and are left alone.
#include "core/subsystems.h"
#include "files/dirs.h"
#include "files/files.h"
#include "nation/nation.h"

namespace zu::files {
void startup() {
  reset_state();
  directory_startup();
  // Kept after shutdown: the lookup needs none of the state reset here.
  zu::nation::set_path_lookup(resolve_case);
}
void shutdown() {
  reset_state();
  directory_startup();  // closes a search left open
}
}  // namespace zu::files
