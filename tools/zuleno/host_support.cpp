// host_support.cpp: the registry of the host's function tables.
//
// Tables register from static constructors of their files, before main() runs; the
// registry is a function-local static so that it exists before the first of them.
#include "host.h"

namespace zuhost {

namespace {
std::vector<function> &registry() {
  static std::vector<function> fns;
  return fns;
}
}  // namespace

registrar::registrar(const function *items, size_t count) {
  registry().insert(registry().end(), items, items + count);
}

const std::vector<function> &all_functions() { return registry(); }

}  // namespace zuhost
