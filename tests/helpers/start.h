// Starting the runtime in a test as an application starts it: RTInit with no exit
// procedure, no instance handles, the default growth of 16 pages and default stacks; only
// what a test varies is named.
#pragma once

#include <zuleno/runtime.h>

#include <cstdint>

namespace zutest {

struct start_options {
  uint32_t classes = 0;      // classes the application declares
  uint32_t functions = 0;    // entries of its function table
  void *table = nullptr;     // the function table (symbols, then address pairs)
  const char *command_line = "";
  void *roots = nullptr;     // the module's root table
};

// RTInit's answer: 0 when the runtime started.
inline int32_t start_runtime(const start_options &o = {}) {
  return RTInit(nullptr, o.classes, o.functions, o.table, o.command_line, 1, nullptr, nullptr,
                o.roots, 0, 16, 0, 0, 0, 0);
}

}  // namespace zutest
