// The clock functions against the system's own clock: Today, Time and its kin, Seconds and
// OsTime agree with localtime/gmtime read around the call; the tick count keeps counting
// past 49.7 days of uptime; Tone takes as long as its tone would.
//
// The uptime is made to order by a clock_gettime of this program, which the runtime's
// calls reach before the C library's: while fake_uptime_ms is set it answers the
// monotonic clock with it, and hands every other call on to the real function.
#include "helpers/runtime.h"

#include <zuleno/dates.h>
#include <zuleno/runtime.h>

#include <dlfcn.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

namespace {
std::atomic<int64_t> fake_uptime_ms{-1};
}

extern "C" int clock_gettime(clockid_t id, struct timespec *ts) {
  using real_fn = int (*)(clockid_t, struct timespec *);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int64_t fake = fake_uptime_ms.load();
  if (id == CLOCK_MONOTONIC && fake >= 0) {
    ts->tv_sec = static_cast<time_t>(fake / 1000);
    ts->tv_nsec = static_cast<long>(fake % 1000 * 1000000);
    return 0;
  }
  return real(id, ts);
}

using namespace zutest;

namespace {

class Clock : public Runtime {
 protected:
  void TearDown() override {
    fake_uptime_ms = -1;
    Runtime::TearDown();
  }
};

int seconds_of_day(const struct tm &t) { return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec; }

// The precise clock, as the runtime reads it: time() reads a coarse clock that can lag a
// few milliseconds behind, so near a second's boundary it could give a "before" or "after"
// second earlier than the runtime's own reading.
time_t precise_now() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec;
}

struct tm local_now() {
  const time_t now = precise_now();
  struct tm t;
  localtime_r(&now, &t);
  return t;
}

// hh:mm:ss in the 24-hour form as seconds; -1 when the text is not of that form.
int parse_time(const std::string &s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return -1;
  for (int i : {0, 1, 3, 4, 6, 7})
    if (s[i] < '0' || s[i] > '9') return -1;
  return ((s[0] - '0') * 10 + s[1] - '0') * 3600 + ((s[3] - '0') * 10 + s[4] - '0') * 60 +
         (s[6] - '0') * 10 + s[7] - '0';
}

// A reading taken between two readings of the system clock lies between them (a midnight
// in between is allowed for).
void expect_between(int before, int got, int after, const char *what) {
  if (after >= before) {
    EXPECT_LE(before, got) << what;
    EXPECT_LE(got, after) << what;
  } else {
    EXPECT_TRUE(got >= before || got <= after) << what;
  }
}

TEST_F(Clock, LocalDateAndTime) {
  const struct tm a = local_now();
  const uint32_t today = Today();
  const std::string time = Str(Time());
  const std::string time24 = Str(Time24());
  const std::string psz = TimePsz24();
  const uint32_t secs = Seconds();
  const struct tm b = local_now();

  EXPECT_TRUE(today == ConDate(a.tm_year + 1900, a.tm_mon + 1, a.tm_mday) ||
              today == ConDate(b.tm_year + 1900, b.tm_mon + 1, b.tm_mday));
  EXPECT_EQ(static_cast<uint32_t>(a.tm_wday + 1), DoW(today)) << "unless midnight passed";
  expect_between(seconds_of_day(a), parse_time(time), seconds_of_day(b), "Time");
  expect_between(seconds_of_day(a), parse_time(time24), seconds_of_day(b), "Time24");
  expect_between(seconds_of_day(a), parse_time(psz), seconds_of_day(b), "TimePsz24");
  double v;
  std::memcpy(&v, reinterpret_cast<const void *>(secs), sizeof v);
  ZU_FLOATHDR fh;
  std::memcpy(&fh, reinterpret_cast<const void *>(secs - 8), sizeof fh);
  EXPECT_EQ(2u, fh.decimals);
  expect_between(seconds_of_day(a), static_cast<int>(v), seconds_of_day(b), "Seconds");
  EXPECT_DOUBLE_EQ(v, static_cast<int64_t>(v * 100 + 0.5) / 100.0) << "two decimals";

  // The 12-hour forms when both settings are on; the 24 forms stay as they are.
  _SetIntl(1, Logic(true));
  SetAmPm(1, Logic(true));
  const std::string twelve = TimePsz();
  const std::string still24 = Str(Time24());
  ASSERT_EQ(10u, twelve.size()) << twelve;
  EXPECT_TRUE(twelve.substr(8) == "AM" || twelve.substr(8) == "PM") << twelve;
  EXPECT_EQ(8u, still24.size()) << still24;
}

TEST_F(Clock, UtcTime) {
  const time_t t0 = precise_now();
  uint16_t w[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  OsTime(w);
  const time_t t1 = precise_now();
  struct tm a, b;
  gmtime_r(&t0, &a);
  gmtime_r(&t1, &b);
  expect_between(seconds_of_day(a), w[0] * 3600 + w[1] * 60 + w[2], seconds_of_day(b), "OsTime");
  EXPECT_LT(w[3], 1000);
  OsTime(nullptr);  // nothing to fill, nothing done
}

TEST_F(Clock, TickCountWrapsInsteadOfSticking) {
  // Consecutive calls differ.
  uint32_t last = GetTickCountLow();
  for (int i = 0; i < 30; ++i) {
    const uint32_t now = GetTickCountLow();
    EXPECT_NE(last, now);
    last = now;
  }
  // Past 49.7 days (2^32 ms) and past 4.97 days (2^32 / 10 ms) the value goes on modulo
  // 2^32: ten calls in one millisecond give ten neighbouring values, and a millisecond
  // later the count is ten further on.
  for (const uint64_t ms : {uint64_t{4302720000}, uint64_t{429496730}, uint64_t{1000000000000}}) {
    fake_uptime_ms = static_cast<int64_t>(ms);
    const uint32_t base = static_cast<uint32_t>(ms * 10);
    uint32_t seen = 0;
    for (int i = 0; i < 10; ++i) {
      const uint32_t v = GetTickCountLow();
      EXPECT_NE(0xFFFFFFFFu, v);
      const uint32_t counter = v - base;
      EXPECT_LT(counter, 10u) << ms;
      seen |= 1u << (counter & 31);
    }
    EXPECT_EQ(0x3FFu, seen) << "every counter value once, ms " << ms;
    fake_uptime_ms = static_cast<int64_t>(ms + 1);
    EXPECT_LT(GetTickCountLow() - (base + 10), 10u);
  }
}

TEST_F(Clock, ToneTakesItsDuration) {
  const auto t0 = std::chrono::steady_clock::now();
  Tone(440, 3);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
  EXPECT_GE(ms, 165);
  EXPECT_LT(ms, 2000);
  const auto t1 = std::chrono::steady_clock::now();
  Tone(440, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(50));
}

}  // namespace
