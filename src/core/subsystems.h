// Start-up and shut-down of the subsystems that RTInit and RTExit bring up after the
// collector: each is called once per first RTInit and once per final RTExit (or by the
// undo of a failed start-up), and must bring its process-wide state back to the state a
// fresh process has, so that a later RTInit starts afresh.
#pragma once

namespace zu::dates {
// The date and time settings take their defaults.
void startup();
void shutdown();
}  // namespace zu::dates

namespace zu::files {
// The search settings, the last path and the search state take their defaults.
void startup();
void shutdown();
}  // namespace zu::files

namespace zu::nation {
// Loads the nation library (or installs the built-in table); false when start-up must fail.
bool startup();
// Unloads it; safe to call when startup() did not run or failed.
void shutdown();
}  // namespace zu::nation
