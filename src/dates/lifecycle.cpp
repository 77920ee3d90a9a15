// Start-up and shut-down of the dates subsystem (see core/subsystems.h).
#include "core/subsystems.h"

namespace zu::dates {
void startup() {  }
void shutdown() {}
}  // namespace zu::dates
