// The computer's name, the system log and the debug monitor's socket.
//
// The debug monitor listens on a Unix datagram socket "debugmon" in a directory of the
// user's own: $ZU_DEBUGMON_DIR, else $XDG_RUNTIME_DIR/zuleno, else /tmp/zuleno-UID. Lines go
// there only when that directory belongs to the user and no one else may enter it, so that
// debug text never reaches another user's listener. A datagram is the sender's process id
// (32 bits, little-endian) followed by the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zu::platform {

// The host name cut to size - 1 bytes; false (and the empty text) when it cannot be read.
bool host_name(char *buf, size_t size);

// One line at debug priority of the user facility, in the log's own form
// "<15>Mmm dd hh:mm:ss IDENT[PID]: TEXT", to /dev/log or to $ZU_SYSLOG_SOCKET. False when no
// log listens.
bool syslog_debug(const char *ident, const char *text);

std::string debugmon_directory();
// False when no monitor listens (not an error for the caller).
bool debugmon_send(const char *text, size_t length);

// The file-title service: the last component of a path.
const char *file_title(const char *path);

}  // namespace zu::platform
