// Operating-system services that the execution subsystem needs: starting a command line
// without waiting for it, and a millisecond tick count. Kept apart from platform.h so that
// the calling support can be built on its own; both live in zu::platform.
#pragma once

#include <cstdint>

namespace zu::platform {

// Starts `/bin/sh -c cmd` as a new process and does not wait for it. Returns the process
// id (above 0), or the negated errno of the failure. Children started earlier are reaped
// here when they have ended, so finished commands do not stay behind as zombies.
int32_t start_command(const char *cmd);
// Reaps every finished child that start_command started (shutdown).
void reap_commands();

// Milliseconds from an arbitrary fixed point, wrapping at 2^32.
uint32_t tick_count();

}  // namespace zu::platform
