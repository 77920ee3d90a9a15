// Internal errors raised by C++ code of the runtime: the message names the module, then the
// internal-error path (_IError) shows it and ends the process. Nothing on this path
// allocates dynamic memory: the caller may be the collector with a half-copied heap.
#include "errors/internal_min.h"

#include <zuleno/runtime.h>
#include <zuleno/sequence.h>

#include <cstdio>

namespace zu::errors {

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text) {
  static char message[512];
  snprintf(message, sizeof message, "%s%s%s", module ? module : "", module && *module ? ": " : "",
           text ? text : "");
  uiIErrStatOff_RT = reinterpret_cast<uint32_t>(module);
  _IError(code, 0, message);
  __builtin_unreachable();
}

namespace {
bool starting;
}  // namespace

start_up_scope::start_up_scope() { starting = true; }
start_up_scope::~start_up_scope() { starting = false; }
bool in_start_up() { return starting; }

}  // namespace zu::errors
