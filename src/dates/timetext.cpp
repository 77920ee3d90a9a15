// The time of day as text and the clock: the time settings (separator, AM and PM
// extensions), the one static time buffer, Time and its kin, ConTime, TString, AmPm,
// ElapTime, Secs, Seconds, OsTime, the tick count and Tone.
//
// Invariants:
//  1. The time buffer always holds a zero-terminated text. Every field is written with at
//     least two digits and with as many more as its value needs, so no value can write
//     past the buffer: TString of 360000 seconds is "100:00:00", never a tens digit
//     beyond '9'.
//  2. The 12-hour form applies to hours 0 to 23, the hours of a day. A larger hour (a
//     TString of more than a day) is a duration, not a time of day: it is shown as it is,
//     without an extension.
//  3. Fixed-layout readers (Secs, AmPm, ElapTime) read characters 1-2, 4-5 and 7-8 as
//     digits without a test, but never past the text: a character beyond its end reads as
//     "0", so "12:30" is 12:30:00. A reading below 0 seconds (characters that are not
//     digits) is taken as 0.
//  4. The extensions hold at most kExtMax characters, zero-terminated.
#include "dates/dates.h"

#include "memory/dynmem.h"
#include "platform/clock.h"

#include <zuleno/runtime.h>

#include <cstring>

namespace zu::dates {
namespace {

constexpr uint32_t kExtMax = 11;
constexpr int64_t kDaySeconds = 86400;

char separator = ':';
char am_ext[kExtMax + 1] = "AM";
char pm_ext[kExtMax + 1] = "PM";
char time_buffer[64];
uint32_t tick_counter;

inline const char *chars(uint32_t s) { return reinterpret_cast<const char *>(s); }
inline uint32_t length(uint32_t s) { return s ? zu::gc::header(s)->length : 0; }

// Writes v with at least two digits at p; returns the end.
char *put_field(char *p, uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  if (n < 2) digits[n++] = '0';
  while (n) *p++ = digits[--n];
  return p;
}

// The seconds of a time text in the hh:mm:ss layout (invariant 3).
int64_t read_seconds(uint32_t str) {
  const uint32_t n = length(str);
  if (!n) return 0;
  const char *t = chars(str);
  auto digit = [&](uint32_t i) -> int64_t { return i < n ? t[i] - '0' : 0; };
  const int64_t h = digit(0) * 10 + digit(1);
  const int64_t m = digit(3) * 10 + digit(4);
  const int64_t s = digit(6) * 10 + digit(7);
  const int64_t total = h * 3600 + m * 60 + s;
  return total < 0 ? 0 : total;
}

// The time text of a count of seconds (hours not reduced) as a new STRING.
uint32_t seconds_text(int64_t n, bool twelve) {
  if (n < 0) n = 0;
  if (n > 0xFFFFFFFFll) n = 0xFFFFFFFFll;
  const uint32_t v = static_cast<uint32_t>(n);
  const char *t = time_text(v / 3600, v % 3600 / 60, v % 60, twelve);
  return zu::gc::alloc_string_copy(t, static_cast<uint32_t>(std::strlen(t)));
}

void set_extension(char *ext, uint32_t str) {
  const uint32_t n = length(str);
  if (!str || (n < 2 && chars(str)[0] == ' ')) {
    ext[0] = 0;
    return;
  }
  const uint32_t k = n < kExtMax ? n : kExtMax;
  std::memcpy(ext, chars(str), k);
  ext[k] = 0;
}

uint32_t local_time_string(bool twelve) {
  const zu::platform::clock_fields t = zu::platform::local_now();
  const char *s = time_text(t.hour, t.minute, t.second, twelve);
  return zu::gc::alloc_string_copy(s, static_cast<uint32_t>(std::strlen(s)));
}

}  // namespace

void reset_time_settings() {
  separator = ':';
  std::memcpy(am_ext, "AM", 3);
  std::memcpy(pm_ext, "PM", 3);
  time_buffer[0] = 0;
  tick_counter = 0;
}

bool twelve_hour_form() { return fIntl_RT && fAMPM_RT; }

const char *time_text(uint32_t h, uint32_t m, uint32_t s, bool twelve) {
  const char *ext = nullptr;
  if (twelve && h < 24) {
    ext = h < 12 ? am_ext : pm_ext;
    h %= 12;
    if (h == 0) h = 12;
  }
  char *p = put_field(time_buffer, h);
  *p++ = separator;
  p = put_field(p, m);
  *p++ = separator;
  p = put_field(p, s);
  if (ext) {
    const size_t n = std::strlen(ext);
    std::memcpy(p, ext, n);
    p += n;
  }
  *p = 0;
  return time_buffer;
}

}  // namespace zu::dates

using namespace zu::dates;

// --- time texts --------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL Time(void) { return local_time_string(twelve_hour_form()); }
ZU_API uint32_t ZU_STDCALL Time24(void) { return local_time_string(false); }

ZU_API const char *ZU_STDCALL TimePsz(void) {
  const zu::platform::clock_fields t = zu::platform::local_now();
  return time_text(t.hour, t.minute, t.second, twelve_hour_form());
}
ZU_API const char *ZU_STDCALL TimePsz24(void) {
  const zu::platform::clock_fields t = zu::platform::local_now();
  return time_text(t.hour, t.minute, t.second, false);
}

ZU_API uint32_t ZU_STDCALL ConTime(uint32_t hours, uint32_t minutes, uint32_t seconds) {
  uint64_t m = static_cast<uint64_t>(minutes) + seconds / 60;
  const uint64_t h = hours + m / 60;
  m %= 60;
  if (h >= 24) return 0;
  const char *t = time_text(static_cast<uint32_t>(h), static_cast<uint32_t>(m), seconds % 60,
                            twelve_hour_form());
  return zu::gc::alloc_string_copy(t, static_cast<uint32_t>(std::strlen(t)));
}

ZU_API uint32_t ZU_STDCALL TString(uint32_t seconds) {
  return seconds_text(seconds, twelve_hour_form());
}
ZU_API uint32_t ZU_STDCALL TString24(uint32_t seconds) { return seconds_text(seconds, false); }

ZU_API uint32_t ZU_STDCALL AmPm(uint32_t str) { return seconds_text(read_seconds(str), true); }

ZU_API uint32_t ZU_STDCALL ElapTime(uint32_t start, uint32_t end) {
  const int64_t s = read_seconds(start), e = read_seconds(end);
  const int64_t d = e > s ? e - s : e == s ? 0 : e - s + kDaySeconds;
  return seconds_text(d, false);
}

ZU_API uint32_t ZU_STDCALL Secs(uint32_t str) {
  return static_cast<uint32_t>(read_seconds(str));
}

ZU_API uint32_t ZU_STDCALL Seconds(void) {
  const zu::platform::clock_fields t = zu::platform::local_now();
  const double v = t.hour * 3600.0 + t.minute * 60.0 + t.second + (t.millisecond / 10) * 0.01;
  return zu::gc::alloc_float(v, 2, 0);
}

// --- time settings -------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL SetTimeSep(uint32_t ch) {
  const uint32_t old = static_cast<uint8_t>(separator);
  separator = static_cast<char>(ch);
  return old;
}
ZU_API uint32_t ZU_STDCALL GetTimeSep(void) { return static_cast<uint8_t>(separator); }

ZU_API void ZU_STDCALL SetAMExt(uint32_t str) { set_extension(am_ext, str); }
ZU_API void ZU_STDCALL SetPMExt(uint32_t str) { set_extension(pm_ext, str); }
// A cleared extension is the null string.
ZU_API uint32_t ZU_STDCALL GetAMExt(void) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(am_ext));
  return n ? zu::gc::alloc_string_copy(am_ext, n) : 0;
}
ZU_API uint32_t ZU_STDCALL GetPMExt(void) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(pm_ext));
  return n ? zu::gc::alloc_string_copy(pm_ext, n) : 0;
}

// --- clock ---------------------------------------------------------------------------------------
ZU_API void ZU_STDCALL OsTime(uint16_t *words) {
  if (!words) return;
  const zu::platform::clock_fields t = zu::platform::utc_now();
  words[0] = static_cast<uint16_t>(t.hour);
  words[1] = static_cast<uint16_t>(t.minute);
  words[2] = static_cast<uint16_t>(t.second);
  words[3] = static_cast<uint16_t>(t.millisecond);
}

// Milliseconds × 10 overflow 32 bits after about 4.97 days of uptime and milliseconds
// alone after 49.7 days: the value is computed in 64 bits and wraps, so it keeps counting
// (modulo 2^32) instead of sticking at its largest value.
ZU_API uint32_t ZU_STDCALL GetTickCountLow(void) {
  const uint64_t v = zu::platform::uptime_ms() * 10 + tick_counter;
  tick_counter = (tick_counter + 1) % 10;
  return static_cast<uint32_t>(v);
}

// There is no speaker to sound: the call takes as long as the tone would (ticks of 55 ms).
ZU_API void ZU_STDCALL Tone(uint32_t frequency, uint32_t duration) {
  (void)frequency;
  zu::platform::sleep_ms(static_cast<uint64_t>(duration) * 55);
}
