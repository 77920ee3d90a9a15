// Start-up and shut-down of the nation subsystem (see core/subsystems.h).
#include "core/subsystems.h"

namespace zu::nation {
bool startup() { return true; }
void shutdown() {}
}  // namespace zu::nation
