// The internal-error exit of the runtime's C++ code: the message names the module, then
// the internal-error path (_IError) shows it and ends the process with error level 3.
#pragma once

#include <cstdint>

namespace zu::errors {

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text);

// The first start-up of the runtime runs before the program can handle an error: a runtime
// error raised in it (a table that cannot grow, an allocation refused) leaves the start-up
// with this exception, which RTInit catches to undo what it had started and answer -1.
struct start_up_failed {
  uint32_t gen_code;
};

// Marks the first start-up for as long as it lives.
struct start_up_scope {
  start_up_scope();
  ~start_up_scope();
  start_up_scope(const start_up_scope &) = delete;
  start_up_scope &operator=(const start_up_scope &) = delete;
};
bool in_start_up();

}  // namespace zu::errors
