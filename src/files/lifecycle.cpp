// Start-up and shut-down of the files subsystem (see core/subsystems.h).
#include "core/subsystems.h"

namespace zu::files {
void startup() {  }
void shutdown() {}
}  // namespace zu::files
