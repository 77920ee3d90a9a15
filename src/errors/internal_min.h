// The internal-error exit of the runtime's C++ code: the message names the module, then
// the internal-error path (_IError) shows it and ends the process with error level 3.
#pragma once

#include <cstdint>

namespace zu::errors {

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text);

}  // namespace zu::errors
