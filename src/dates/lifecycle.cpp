// Start-up and shut-down of the dates subsystem (see core/subsystems.h): every date and
// time setting takes its default, so that an RTInit after RTExit starts afresh, and the
// date built-ins go into the p-code machine's table.
#include "core/subsystems.h"
#include "dates/dates.h"

namespace zu::dates {
void startup() {
  reset_settings();
  reset_time_settings();
  pcode_startup();
}
void shutdown() {
  reset_settings();
  reset_time_settings();
}
}  // namespace zu::dates
