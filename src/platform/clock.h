// The clock and calendar services of the dates subsystem: the local and UTC time of day
// broken into fields, the milliseconds since boot, sleeping, and the day and month names of
// a locale. Kept apart from platform.h so that only the dates subsystem depends on it.
//
// Invariants:
//  - No function here raises a runtime error or allocates dynamic memory.
//  - Name texts are written in the runtime's ANSI code page (CP1252), zero-terminated and
//    bounded by the buffer size; a name that cannot be had leaves the buffer empty.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zu::platform {

// A moment broken into calendar fields: month 1..12, day 1..31, weekday 0 (Sunday)..6.
struct clock_fields {
  uint32_t year, month, day, weekday, hour, minute, second, millisecond;
};
// The current local time (the process's time zone) and the current UTC time.
clock_fields local_now();
clock_fields utc_now();

// Milliseconds of a clock that started at boot and never steps back (64 bits: it does not
// wrap in any uptime).
uint64_t uptime_ms();

// Sleeps for the milliseconds given (retried after signals until the time is over).
void sleep_ms(uint64_t ms);

// The long name of day 1 (Sunday) .. 7 (Saturday) or of month 1..12 in the locale that a
// locale number names (the numbers of the runtime's locale setting: 0x0409 United States
// English, 0x0407 German, ...; 0 and the user/system default numbers mean the process's
// environment). False, with out empty, when the locale is unknown, not installed, or has
// no such name.
bool locale_day_name(uint32_t locale_id, uint32_t day, char *out, size_t size);
bool locale_month_name(uint32_t locale_id, uint32_t month, char *out, size_t size);

}  // namespace zu::platform
