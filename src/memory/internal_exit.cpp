// The internal-error exit of memory (see internal_exit.h).
#include "memory/internal_exit.h"

#include <cstdio>
#include <cstdlib>

namespace zu::mem {
namespace {
internal_error_fn exit_fn;
}  // namespace

void set_internal_error(internal_error_fn fn) { exit_fn = fn; }

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text) {
  if (exit_fn) exit_fn(code, module, text);
  // Reached only before the first start-up handed the exit over (or should it return):
  // the process cannot go on with the heap in doubt.
  std::fprintf(stderr, "Internal Error %u\n%s: %s\n", code, module ? module : "", text ? text : "");
  std::abort();
}

}  // namespace zu::mem
