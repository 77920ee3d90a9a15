// Internal errors: message through the message box (standard error without a display),
// then the process ends at once. Nothing here allocates dynamic memory: the caller may be
// the collector with a half-copied heap.
#include "errors/internal_min.h"
#include "platform/platform.h"

#include <cstdio>

namespace zu::errors {

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text) {
  static char message[512];
  snprintf(message, sizeof message, "Internal Error %u\r\n%s: %s\r\n", code,
           module ? module : "", text ? text : "");
  zu::platform::message_box("***Internal Error***", message, 0);
  zu::platform::exit_now(3);
}

}  // namespace zu::errors
