// Start-up and shut-down of the subsystems that RTInit and RTExit bring up after the
// collector: each is called once per first RTInit and once per final RTExit (or by the
// undo of a failed start-up), and must bring its process-wide state back to the state a
// fresh process has, so that a later RTInit starts afresh.
#pragma once

#include <cstdint>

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
// The nation library's text number n; the empty text when there is no library or no such
// text. The text stays valid until the next call.
const char *message_text(uint32_t n);
// Converts n bytes in place between the ANSI and the OEM code page.
void oem_to_ansi(char *p, uint32_t n);
void ansi_to_oem(char *p, uint32_t n);
}  // namespace zu::nation

namespace zu::db {
// The database layer (ZUDBInit with the 100-byte error record, the field-access hooks of
// the p-code machine and the dynamic variables); false when start-up must fail.
bool startup();
// Closes every work area and releases the drivers (ZUDBExit); safe without a start-up.
void shutdown();
}  // namespace zu::db
