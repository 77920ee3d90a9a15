// Loading a driver library and keeping the system error of a failure (the dynamic loader
// reports the reason as text; errno holds the number of the failed open, ENOENT when the
// loader did not set it).
#include "platform/driver_libraries.h"
#include "platform/modules.h"

#include <cerrno>

namespace zu::platform {

void *driver_library_load(const char *file, uint32_t *os_error) {
  errno = 0;
  void *h = library_load(file);
  if (!h && os_error) *os_error = static_cast<uint32_t>(errno ? errno : ENOENT);
  return h;
}

}  // namespace zu::platform
