// Start-up and shut-down of nation support, and the services other subsystems ask of it
// (see core/subsystems.h).
#include "core/subsystems.h"

namespace zu::nation {
bool startup() { return true; }
void shutdown() {}
const char *message_text(uint32_t) { return ""; }
void oem_to_ansi(char *, uint32_t) {}
void ansi_to_oem(char *, uint32_t) {}
}  // namespace zu::nation
