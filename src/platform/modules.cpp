// Shared objects through the dynamic loader. A name without a directory is tried in the
// runtime library's own directory first (libraries of the language are installed beside
// it), then as given, which lets the loader search its usual path.
#include "platform/modules.h"
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

namespace zu::platform {

void *library_load(const char *name) {
  if (!name || !*name) return nullptr;
  if (!strchr(name, '/')) {
    char path[4096];
    int n = snprintf(path, sizeof path, "%s%s", runtime_directory(), name);
    if (n > 0 && static_cast<size_t>(n) < sizeof path) {
      if (void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL)) return h;
    }
  }
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

bool library_free(void *handle) { return handle && dlclose(handle) == 0; }

void *library_symbol(void *handle, const char *name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

uintptr_t module_base_of_address(const void *addr) {
  Dl_info info;
  if (!addr || !dladdr(addr, &info)) return 0;
  return reinterpret_cast<uintptr_t>(info.dli_fbase);
}

uintptr_t module_base_of_handle(void *handle) {
  if (!handle) return 0;
  struct link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return 0;
  // The first loadable segment of the object: its address in the process is the base.
  Dl_info info;
  if (map->l_ld && dladdr(map->l_ld, &info)) return reinterpret_cast<uintptr_t>(info.dli_fbase);
  return map->l_addr;
}

}  // namespace zu::platform
