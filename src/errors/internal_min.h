// The internal-error exit: the runtime found itself in a state it cannot go on from. It
// shows the message and ends the process with error level 3. The full internal-error path
// (procedure name and line, the dialog, mode 2) builds on this one entry.
#pragma once

#include <cstdint>

namespace zu::errors {

[[noreturn]] void internal_error(uint32_t code, const char *module, const char *text);

}  // namespace zu::errors
