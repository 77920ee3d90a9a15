// Dates through their exported functions: every day of the years 1 to 7900 converted to its
// calendar date and back, with DToS, DoW and DToC in every country format checked by an
// independent calendar (tests/scripts/dates_check.py on Python's datetime); the date
// settings (format, century, country, epoch) and their limits; CToD's short forms; the
// time texts in both forms with their settings; day and month names; the fixed-layout
// readers on texts that end at an unreadable page; the p-code built-ins, ZuSetting and the
// text form of a DATE; a restart that brings the defaults back.
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/dates.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/textform.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

using namespace zutest;

namespace {

constexpr uint32_t kFirstDay = 1721426;  // 0001-01-01
constexpr uint32_t kLastDay = 4606840;   // 7900-12-31
constexpr uint32_t k2000 = 2451545;      // 2000-01-01, a Saturday

std::deque<TestString> test_strings;
uint32_t T(const std::string &s) {
  test_strings.emplace_back(s);
  return test_strings.back().value();
}

class Dates : public PcodeRuntime {
 protected:
  void TearDown() override {
    PcodeRuntime::TearDown();
    test_strings.clear();
  }
};

std::string date_of(uint32_t n) { return Str(DToS(n)); }
uint32_t set_century(bool on) { return ZuUsualOf(SetCentury(1, Logic(on))).value; }
uint32_t set_country(int k) { return ZuUsualOf(SetDateCountry(1, Long(k))).value; }
uint32_t set_epoch(int y) { return ZuUsualOf(SetEpoch(1, Long(y))).value; }

// --- the whole calendar --------------------------------------------------------------------
// Writes the runtime's view of the days to a file and lets the Python checker compare it
// with datetime. Under the collector's stress mode (a collection before every allocation)
// the sweep takes every 7th day, to stay within the time of a test; otherwise every day.
TEST_F(Dates, EveryDayAgreesWithAnIndependentCalendar) {
  const uint32_t stride = std::getenv("ZU_GC_STRESS") ? 7 : 1;
  const std::string path = ::testing::TempDir() + "zu_dates_" + std::to_string(getpid()) + ".txt";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  set_century(true);
  uint32_t failures = 0;
  auto day = [&](uint32_t n) {
    const uint32_t y = Year(n), m = Month(n), d = Day(n);
    // Back from every form: the calendar date (years from 100 avoid the epoch window),
    // DToS, and DToC with century on. The readers do not allocate, so the new strings
    // need no rooting.
    const uint32_t dtos = DToS(n);
    const std::string s = Str(dtos);
    bool ok = SToD(dtos) == n && CToD(DToC(n)) == n;
    if (y >= 100) ok = ok && ConDate(y, m, d) == n;
    if (!ok && ++failures < 10) ADD_FAILURE() << "day " << n << " " << s << " does not convert back";
    fprintf(f, "D\t%u\t%s\t%u\n", n, s.c_str(), DoW(n));
  };
  uint32_t n = kFirstDay;
  for (; n < kLastDay; n += stride) day(n);
  day(kLastDay);
  // DToC under every country format and both century settings, for every 1009th day and
  // the ends of the range.
  for (int century = 0; century <= 1; ++century) {
    set_century(century == 1);
    for (int k = 1; k <= 8; ++k) {
      set_country(k);
      for (uint32_t d = kFirstDay; d <= kLastDay; d += 1009)
        fprintf(f, "C\t%d\t%d\t%u\t%s\n", k, century, d, Str(DToC(d)).c_str());
      fprintf(f, "C\t%d\t%d\t%u\t%s\n", k, century, kLastDay, Str(DToC(kLastDay)).c_str());
    }
  }
  ASSERT_EQ(0, fclose(f));
  EXPECT_EQ(0u, failures);

  const std::string here = __FILE__;
  const std::string script = here.substr(0, here.rfind('/')) + "/scripts/dates_check.py";
  const std::string cmd = "python3 " + script + " " + path + " " + std::to_string(kFirstDay) +
                          " " + std::to_string(kLastDay) + " " + std::to_string(stride) + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int status = pclose(p);
  std::remove(path.c_str());
  EXPECT_EQ(0, status) << out;
  EXPECT_NE(std::string::npos, out.find("agree")) << out;
}

// Around the ends of the range and the calendar's irregular days.
TEST_F(Dates, CalendarEdges) {
  struct {
    uint32_t y, m, d, expect;
  } const cases[] = {
      {2000, 1, 1, k2000},     {2000, 2, 29, 2451604}, {1900, 2, 29, 0},     {2100, 2, 29, 0},
      {2400, 2, 29, 2597701},  {1999, 13, 1, 0},       {1999, 0, 1, 0},      {1999, 1, 0, 0},
      {1999, 4, 31, 0},        {1999, 12, 31, 2451544}, {7900, 12, 31, kLastDay}, {7901, 1, 1, 0},
      {0xFFFFFFFFu, 1, 1, 0},  {100, 1, 1, 1757585},   {1582, 10, 10, 2299156},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.expect, ConDate(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
  // Numbers without a calendar date have no parts.
  for (uint32_t n : {0u, 1u, kFirstDay - 1, kLastDay + 1, 0xFFFFFFFFu}) {
    EXPECT_EQ(0u, Year(n) + Month(n) + Day(n)) << n;
    EXPECT_EQ("        ", date_of(n)) << n;
  }
  EXPECT_EQ(7u, DoW(k2000));
  EXPECT_EQ(1u, DoW(k2000 + 1));
  EXPECT_EQ(2u, DoW(0));
}

// --- date settings ---------------------------------------------------------------------------
TEST_F(Dates, CountryTable) {
  struct {
    int country;
    const char *plain, *plain_date, *full, *full_date;
  } const cases[] = {
      {1, "MM/DD/YY", "03/04/85", "MM/DD/YYYY", "03/04/1985"},
      {2, "YY.MM.DD", "85.03.04", "YYYY.MM.DD", "1985.03.04"},
      {3, "DD/MM/YY", "04/03/85", "DD/MM/YYYY", "04/03/1985"},
      {4, "DD/MM/YY", "04/03/85", "DD/MM/YYYY", "04/03/1985"},
      {5, "DD.MM.YY", "04.03.85", "DD.MM.YYYY", "04.03.1985"},
      {6, "DD-MM-YY", "04-03-85", "DD-MM-YYYY", "04-03-1985"},
      {7, "YY/MM/DD", "85/03/04", "YYYY/MM/DD", "1985/03/04"},
      {8, "MM-DD-YY", "03-04-85", "MM-DD-YYYY", "03-04-1985"},
  };
  const uint32_t day = ConDate(1985, 3, 4);
  int previous = 0;
  for (const auto &c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(previous), set_country(c.country));
    EXPECT_EQ(c.plain, Str(GetDateFrmt()));
    EXPECT_EQ(c.plain_date, Str(DToC(day)));
    EXPECT_EQ(day, CToD(T(c.plain_date)));
    set_century(true);
    EXPECT_EQ(c.full, Str(GetDateFrmt())) << c.country;
    EXPECT_EQ(c.full_date, Str(DToC(day)));
    EXPECT_EQ(day, CToD(T(c.full_date)));
    EXPECT_EQ(static_cast<uint32_t>(c.country), set_country(c.country)) << "century keeps it";
    set_century(false);
    previous = c.country;
  }
  // 9 and above, and the current number, change nothing; 0 is entry 1 with number 0.
  EXPECT_EQ(8u, set_country(9));
  EXPECT_EQ("MM-DD-YY", Str(GetDateFrmt()));
  EXPECT_EQ(8u, set_country(0));
  EXPECT_EQ("MM/DD/YY", Str(GetDateFrmt()));
  EXPECT_EQ(0u, ZuUsualOf(SetDateCountry(0)).value);
  EXPECT_EQ(ZU_T_LONGINT, ZuUsualOf(SetDateCountry(0)).type);
}

TEST_F(Dates, FormatsAndTheirTemplates) {
  EXPECT_EQ("  /  /  ", Str(DToC(0)));
  EXPECT_EQ(0u, CToD(DToC(0)));
  // Lower case is taken as upper case; a YYYY turns century on and a country format
  // chooses its country.
  EXPECT_EQ(1u, SetDateFrmt(T("dd.mm.yyyy")));
  EXPECT_EQ("DD.MM.YYYY", Str(GetDateFrmt()));
  EXPECT_EQ(1u, ZuUsualOf(SetCentury(0)).value);
  EXPECT_EQ(5u, ZuUsualOf(SetDateCountry(0)).value);
  EXPECT_EQ("  .  .    ", Str(DToC(0)));
  // Other letters are literal; a format that matches no country keeps the number.
  EXPECT_EQ(1u, SetDateFrmt(T("YYYY-MM-DD (x)")));
  EXPECT_EQ("2000-01-01 (X)", Str(DToC(k2000)));
  EXPECT_EQ(5u, ZuUsualOf(SetDateCountry(0)).value);
  // Countries 3 and 4 share a format: the current one is kept.
  set_country(4);
  EXPECT_EQ(1u, SetDateFrmt(T("DD/MM/YY")));
  EXPECT_EQ(4u, ZuUsualOf(SetDateCountry(0)).value);

  // Refused: a missing letter, the null string, more than 40 characters.
  const std::string before = Str(GetDateFrmt());
  for (uint32_t s : {T("MM/YY"), T("DD/YY"), T("MM/DD"), T(""), 0u,
                     T("MM/DD/YY" + std::string(33, '-'))}) {
    EXPECT_EQ(0u, SetDateFrmt(s));
    EXPECT_EQ(before, Str(GetDateFrmt()));
  }
  const std::string forty = "MM/DD/YY" + std::string(32, '-');
  EXPECT_EQ(1u, SetDateFrmt(T(forty)));
  EXPECT_EQ(forty, Str(GetDateFrmt()));
  EXPECT_EQ("01/01/00" + std::string(32, '-'), Str(DToC(k2000)));

  // Digit places that run past the end of the format are left out, never written after it.
  EXPECT_EQ(1u, SetDateFrmt(T("DD/MM/Y")));
  EXPECT_EQ("31/12/9", Str(DToC(ConDate(1999, 12, 31))));
  EXPECT_EQ("  /  / ", Str(DToC(0)));
  EXPECT_EQ(0u, CToD(T("31/12/9")));
}

TEST_F(Dates, CenturyChangesTheFormatWithinItsLimit) {
  EXPECT_EQ(0u, set_century(true));
  EXPECT_EQ("MM/DD/YYYY", Str(GetDateFrmt()));
  EXPECT_EQ("01/01/2000", Str(DToC(k2000)));
  EXPECT_EQ(1u, set_century(false));
  EXPECT_EQ("MM/DD/YY", Str(GetDateFrmt()));
  // The year in front: the two year letters go in before it, and come out again.
  set_country(7);
  set_century(true);
  EXPECT_EQ("YYYY/MM/DD", Str(GetDateFrmt()));
  EXPECT_EQ(7u, ZuUsualOf(SetDateCountry(0)).value);
  set_century(false);
  EXPECT_EQ("YY/MM/DD", Str(GetDateFrmt()));

  // A format of 38 characters grows to 40; one of 39 cannot grow, so century stays off.
  const std::string f38 = "MM/DD/YY" + std::string(30, '.');
  ASSERT_EQ(1u, SetDateFrmt(T(f38)));
  EXPECT_EQ(0u, set_century(true));
  EXPECT_EQ("MM/DD/YYYY" + std::string(30, '.'), Str(GetDateFrmt()));
  set_century(false);
  const std::string f39 = "MM/DD/YY" + std::string(31, '.');
  ASSERT_EQ(1u, SetDateFrmt(T(f39)));
  EXPECT_EQ(0u, set_century(true));
  EXPECT_EQ(0u, set_century(true)) << "still off";
  EXPECT_EQ(f39, Str(GetDateFrmt()));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Dates, CenturyArgumentMustBeLogic) {
  // Not a LOGIC: the type error naming SETCENTURY; the handler's LOGIC is taken.
  pc_answer = Logic(true);
  EXPECT_EQ(0u, ZuUsualOf(SetCentury(1, Long(1))).value);
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(33u, pc_errors[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomSetCentury, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_LOGIC), pc_errors[0].dwTypeRequired);
  EXPECT_EQ("MM/DD/YYYY", Str(GetDateFrmt()));
  // An answer that is not a LOGIC changes nothing.
  pc_answer = Nil();
  EXPECT_EQ(1u, ZuUsualOf(SetCentury(1, USUAL{T("x"), ZU_T_STRING})).value);
  EXPECT_EQ(2u, pc_errors.size());
  EXPECT_EQ("MM/DD/YYYY", Str(GetDateFrmt()));
  // No argument, or two, only answer.
  EXPECT_EQ(1u, ZuUsualOf(SetCentury(0)).value);
  EXPECT_EQ(1u, ZuUsualOf(SetCentury(2, Logic(false), Logic(false))).value);
  EXPECT_EQ(ZU_T_LOGIC, ZuUsualOf(SetCentury(0)).type);
  EXPECT_EQ(2u, pc_errors.size());
}

TEST_F(Dates, EpochWindow) {
  struct {
    int epoch;  // 0: keep the one in force
    const char *text;
    uint32_t y, m, d;
  } const cases[] = {
      {0, "12/31/99", 1999, 12, 31},   {0, "01/01/00", 1900, 1, 1},
      {1950, "01/01/49", 2049, 1, 1},  {0, "01/01/50", 1950, 1, 1},
      {0, "12/31/1949", 1949, 12, 31}, // four digits are taken as they are
      {2000, "01/01/99", 2099, 1, 1},  {0, "01/01/00", 2000, 1, 1},
      {2001, "12/31/00", 2100, 12, 31}, {0, "01/01/01", 2001, 1, 1},
      {1, "01/01/00", 100, 1, 1},      {2001, "01/01/00", 2100, 1, 1},
      // From 7800 up the epoch is stored but the window stays (that of 2001 here).
      {7850, "01/01/00", 2100, 1, 1},
  };
  for (const auto &c : cases) {
    if (c.epoch) set_epoch(c.epoch);
    const uint32_t d = CToD(T(c.text));
    EXPECT_EQ(c.y, Year(d)) << c.text << " epoch " << c.epoch;
    EXPECT_EQ(c.m, Month(d)) << c.text;
    EXPECT_EQ(c.d, Day(d)) << c.text;
  }
  EXPECT_EQ(7850u, set_epoch(1950));
  EXPECT_EQ(ConDate(2049, 1, 1), ConDate(49, 1, 1));
  EXPECT_EQ(ConDate(1950, 1, 1), ConDate(50, 1, 1));
  // A 16-bit number: 67486 is 1950.
  EXPECT_EQ(1950u, set_epoch(67486));
  EXPECT_EQ(1950u, ZuUsualOf(SetEpoch(0)).value);
  EXPECT_EQ(1950u, ZuUsualOf(SetEpoch(1, USUAL{T("1900"), ZU_T_STRING})).value);
  EXPECT_EQ(1950u, ZuUsualOf(SetEpoch(0)).value) << "a STRING is no epoch";
}

// --- text to dates ---------------------------------------------------------------------------
TEST_F(Dates, CToDShortFormsAndRefusals) {
  struct {
    const char *format;  // nullptr: the default MM/DD/YY
    const char *text;
    uint32_t y, m, d;    // 0: the empty date
  } const cases[] = {
      {nullptr, "1/2/99", 1999, 1, 2},      {nullptr, "  12/31/99  ", 1999, 12, 31},
      {nullptr, "12/31/1999", 1999, 12, 31},
      // Only a text shorter than the format gets its zeros: this one is as long.
      {nullptr, "1/2/2003", 0, 0, 0},
      {nullptr, "12/3/99", 1999, 12, 3},    {nullptr, "2/29/00", 0, 0, 0},
      {nullptr, "02/29/1996", 1996, 2, 29}, {nullptr, "13/01/99", 0, 0, 0},
      {nullptr, "12/32/99", 0, 0, 0},       {nullptr, "123/01/99", 0, 0, 0},
      {nullptr, "12/31/999", 0, 0, 0},
      // The year would be read from the day's digits.
      {nullptr, "1/2", 0, 0, 0},            {nullptr, "1/21", 0, 0, 0},
      {nullptr, "12/31/", 0, 0, 0},         {nullptr, "ab/cd/ef", 0, 0, 0},
      {nullptr, "", 0, 0, 0},               {nullptr, "     ", 0, 0, 0},
      {nullptr, "  /  /  ", 0, 0, 0},
      {"DD.MM.YYYY", "1.2.1999", 1999, 2, 1}, {"DD.MM.YYYY", "01.02.1999", 1999, 2, 1},
      {"DD.MM.YYYY", "1.2.99", 1999, 2, 1},   {"DD.MM.YYYY", "01.02.0050", 50, 2, 1},
      {"DD.MM.YYYY", "  .  .    ", 0, 0, 0},
      {"YYYY/MM/DD", "2024/02/29", 2024, 2, 29}, {"YY/MM/DD", "24/02/29", 1924, 2, 29},
  };
  for (const auto &c : cases) {
    if (c.format) ASSERT_EQ(1u, SetDateFrmt(T(c.format)));
    else ASSERT_EQ(1u, SetDateFrmt(T("MM/DD/YY")));
    const uint32_t want = c.m ? (c.y < 100 ? 0 : ConDate(c.y, c.m, c.d)) : 0;
    const uint32_t got = CToD(T(c.text));
    if (c.m && c.y < 100) {  // years below 100 have no ConDate: check the parts
      EXPECT_EQ(c.y, Year(got)) << c.text;
      EXPECT_EQ(c.m, Month(got)) << c.text;
      EXPECT_EQ(c.d, Day(got)) << c.text;
    } else {
      EXPECT_EQ(want, got) << (c.format ? c.format : "MM/DD/YY") << " " << c.text;
    }
  }
  EXPECT_EQ(0u, CToD(0));
}

TEST_F(Dates, FixedLayoutReaders) {
  EXPECT_EQ(k2000, SToD(T("20000101")));
  EXPECT_EQ(ConDate(1999, 12, 31), SToD(T("19991231xyz")));
  EXPECT_EQ(0u, SToD(T("20001301")));
  EXPECT_EQ(0u, SToD(T("        ")));
  EXPECT_EQ(0u, SToD(T("2000010")));
  EXPECT_EQ(0u, SToD(0));
  // Four-digit years are taken as they are: DToS and SToD give back the years below 100.
  const uint32_t y50 = SToD(T("00500301"));
  EXPECT_EQ(50u, Year(y50));
  EXPECT_EQ("00500301", date_of(y50));
  EXPECT_EQ(k2000, CToDAnsi(T("2000.01.01")));
  EXPECT_EQ(ConDate(2024, 2, 29), CToDAnsi(T("2024-02-29")));
  EXPECT_EQ(0u, CToDAnsi(T("2000.01.1")));
  EXPECT_EQ(0u, CToDAnsi(0));
}

// A STRING whose zero byte is the last byte before an unreadable page: a reader that looks
// past the text's end faults. The header stays 4-aligned, so the texts are 3, 7, 11, ...
// characters long.
class PageEnd {
 public:
  PageEnd() {
    map_ = static_cast<uint8_t *>(mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (map_ != MAP_FAILED) mprotect(map_ + page_, page_, PROT_NONE);
  }
  ~PageEnd() {
    if (map_ != MAP_FAILED) munmap(map_, 2 * page_);
  }
  bool ok() const { return map_ != MAP_FAILED; }
  uint32_t make(const std::string &text) {
    EXPECT_EQ(3u, text.size() % 4) << text;
    uint8_t *chars = map_ + page_ - 1 - text.size();
    const ZU_BLOCKHDR h{static_cast<uint32_t>(text.size()), 0x80 | ZU_K_STRING, 0, 0};
    std::memcpy(chars - 8, &h, 8);
    std::memcpy(chars, text.data(), text.size() + 1);
    return reinterpret_cast<uint32_t>(chars);
  }

 private:
  size_t page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  uint8_t *map_ = static_cast<uint8_t *>(MAP_FAILED);
};

TEST_F(Dates, ShortTextsAtAPageEnd) {
  PageEnd p;
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(0u, SToD(p.make("200")));
  EXPECT_EQ(0u, SToD(p.make("2000123")));
  EXPECT_EQ(0u, CToDAnsi(p.make("2000.01")));
  EXPECT_EQ(0u, CToD(p.make("1/2")));
  EXPECT_EQ(ConDate(1909, 12, 31), CToD(p.make("12/31/9")));
  EXPECT_EQ(43200u, Secs(p.make("123")));  // 12, then nothing: 12:00:00
  EXPECT_EQ(45010u, Secs(p.make("12:30:1")));
  EXPECT_EQ("12:00:00PM", Str(AmPm(p.make("123"))));
  PageEnd q;
  ASSERT_TRUE(q.ok());
  EXPECT_EQ("00:30:10", Str(ElapTime(p.make("123"), q.make("12:30:1"))));
  SetDateFrmt(T("DD.MM.YYYY"));
  EXPECT_EQ(ConDate(1999, 12, 1), CToD(p.make("1.12.99")));
}

// --- time texts ------------------------------------------------------------------------------
TEST_F(Dates, TimeTexts) {
  struct {
    bool twelve;
    uint32_t h, m, s;
    const char *expect;  // nullptr: the null string
  } const contime[] = {
      {false, 1, 59, 75, "02:00:15"}, {false, 0, 0, 0, "00:00:00"},
      {false, 23, 59, 59, "23:59:59"}, {false, 24, 0, 0, nullptr},
      {false, 23, 59, 60, nullptr},    {false, 0, 1440, 0, nullptr},
      {false, 0, 0, 86399, "23:59:59"}, {false, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr},
      {true, 0, 30, 0, "12:30:00AM"},  {true, 13, 5, 0, "01:05:00PM"},
      {true, 12, 0, 0, "12:00:00PM"},  {true, 11, 59, 59, "11:59:59AM"},
      {true, 23, 0, 0, "11:00:00PM"},
  };
  for (const auto &c : contime) {
    _SetIntl(1, Logic(c.twelve));
    SetAmPm(1, Logic(c.twelve));
    const uint32_t r = ConTime(c.h, c.m, c.s);
    if (c.expect) EXPECT_EQ(c.expect, Str(r)) << c.h << ":" << c.m << ":" << c.s;
    else EXPECT_EQ(0u, r) << c.h << ":" << c.m << ":" << c.s;
  }
  // The 12-hour form needs both settings.
  _SetIntl(1, Logic(false));
  EXPECT_EQ("13:05:00", Str(ConTime(13, 5, 0)));
  _SetIntl(1, Logic(true));
  SetAmPm(1, Logic(false));
  EXPECT_EQ("13:05:00", Str(ConTime(13, 5, 0)));
  SetAmPm(1, Logic(true));

  struct {
    uint32_t n;
    const char *current, *h24;
  } const tstring[] = {
      {0, "12:00:00AM", "00:00:00"},       {3661, "01:01:01AM", "01:01:01"},
      {46800, "01:00:00PM", "13:00:00"},   {86399, "11:59:59PM", "23:59:59"},
      // Beyond a day: a duration, shown in full without an extension.
      {90000, "25:00:00", "25:00:00"},     {360000, "100:00:00", "100:00:00"},
      {0xFFFFFFFFu, "1193046:28:15", "1193046:28:15"},
  };
  for (const auto &c : tstring) {
    EXPECT_EQ(c.current, Str(TString(c.n))) << c.n;
    EXPECT_EQ(c.h24, Str(TString24(c.n))) << c.n;
  }
  _SetIntl(1, Logic(false));
  EXPECT_EQ("13:00:00", Str(TString(46800)));

  // AmPm is always the 12-hour form; Secs and ElapTime read hh:mm:ss.
  EXPECT_EQ("12:30:00AM", Str(AmPm(T("00:30:00"))));
  EXPECT_EQ("01:05:00PM", Str(AmPm(T("13:05:00"))));
  EXPECT_EQ(45015u, Secs(T("12:30:15")));
  EXPECT_EQ(0u, Secs(0));
  EXPECT_EQ(0u, Secs(T("")));
  EXPECT_EQ(0u, Secs(T("  :  :  "))) << "a reading below zero is 0";
  EXPECT_EQ("02:00:00", Str(ElapTime(T("23:00:00"), T("01:00:00"))));
  EXPECT_EQ("00:00:00", Str(ElapTime(T("10:00:00"), T("10:00:00"))));
  EXPECT_EQ("01:30:05", Str(ElapTime(T("10:00:00"), T("11:30:05"))));
  EXPECT_EQ("11:30:05", Str(ElapTime(0, T("11:30:05"))));
  // A blank start reads as Secs reads it (0), not as a large negative count.
  EXPECT_EQ("01:00:00", Str(ElapTime(T("        "), T("01:00:00"))));
}

TEST_F(Dates, TimeSettings) {
  EXPECT_EQ(static_cast<uint32_t>(':'), SetTimeSep('.'));
  EXPECT_EQ(static_cast<uint32_t>('.'), GetTimeSep());
  EXPECT_EQ("02.00.15", Str(ConTime(1, 59, 75)));
  _SetIntl(1, Logic(true));
  SetAmPm(1, Logic(true));
  EXPECT_EQ("AM", Str(GetAMExt()));
  EXPECT_EQ("PM", Str(GetPMExt()));
  SetAMExt(T(" vorm."));
  SetPMExt(T("abcdefghijklmnop"));  // at most 11 characters are kept
  EXPECT_EQ(" vorm.", Str(GetAMExt()));
  EXPECT_EQ("abcdefghijk", Str(GetPMExt()));
  EXPECT_EQ("09.00.00 vorm.", Str(ConTime(9, 0, 0)));
  EXPECT_EQ("09.00.00abcdefghijk", Str(ConTime(21, 0, 0)));
  // A single blank or the null string clears; "x" is an extension.
  SetAMExt(T(" "));
  SetPMExt(0);
  EXPECT_EQ(0u, GetAMExt());
  EXPECT_EQ("09.00.00", Str(ConTime(9, 0, 0)));
  EXPECT_EQ("09.00.00", Str(ConTime(21, 0, 0)));
  SetAMExt(T("x"));
  EXPECT_EQ("09.00.00x", Str(ConTime(9, 0, 0)));
}

// --- names -------------------------------------------------------------------------------------
TEST_F(Dates, NamesInEnglish) {
  const char *days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                        "Saturday"};
  const char *months[] = {"January", "February", "March",     "April",   "May",      "June",
                          "July",    "August",   "September", "October", "November", "December"};
  for (uint32_t k = 1; k <= 7; ++k) EXPECT_EQ(days[k - 1], Str(NToCDoW(k)));
  for (uint32_t k = 1; k <= 12; ++k) {
    EXPECT_EQ(months[k - 1], Str(NToCMonth(k)));
    EXPECT_EQ(months[k - 1], Str(CMonth(ConDate(2001, k, 28))));
  }
  EXPECT_EQ("Saturday", Str(CDoW(k2000)));
  EXPECT_EQ("Sunday", Str(CDoW(k2000 + 1)));
  for (uint32_t k : {0u, 8u, 0xFFFFFFFFu}) EXPECT_EQ(0u, NToCDoW(k)) << k;
  for (uint32_t k : {0u, 13u}) EXPECT_EQ(0u, NToCMonth(k)) << k;
  EXPECT_EQ(0u, CDoW(0));
  EXPECT_EQ(0u, CMonth(0));
  // With the international setting the system's names: en_US gives the same English
  // names; a locale that is not installed falls back to them.
  _SetIntl(1, Logic(true));
  for (uint32_t id : {0x0409u, 0x0440u /* not in the table */, 0x040Bu /* not installed */}) {
    dwLocaleID_RT = id;
    EXPECT_EQ("Saturday", Str(CDoW(k2000))) << std::hex << id;
    EXPECT_EQ("December", Str(NToCMonth(12))) << std::hex << id;
  }
}

TEST_F(Dates, NamesOfAnInstalledLocale) {
  _SetIntl(1, Logic(true));
  dwLocaleID_RT = 0x0407;
  const std::string saturday = Str(CDoW(k2000));
  if (saturday == "Saturday") GTEST_SKIP() << "the de_DE locale is not installed";
  EXPECT_EQ("Samstag", saturday);
  EXPECT_EQ("Sonntag", Str(NToCDoW(1)));
  EXPECT_EQ("M\xE4rz", Str(NToCMonth(3))) << "converted to the ANSI code page";
  // Off again: the built-in names.
  _SetIntl(1, Logic(false));
  EXPECT_EQ("Saturday", Str(CDoW(k2000)));
}

// --- the rest of the runtime -----------------------------------------------------------------
TEST_F(Dates, PcodeBuiltins) {
  struct {
    const char *program;
    USUAL expect;
  } const cases[] = {
      {"PUSHDATE 2451545\nYEAR\nEND", Long(2000)},
      {"PUSHDATE 2451604\nMONTH\nEND", Long(2)},
      {"PUSHDATE 2451604\nDAY\nEND", Long(29)},
      {"PUSHDATE 2451545\nDOW\nEND", Long(7)},
  };
  for (const auto &c : cases) EXPECT_TRUE(same(c.expect, run(c.program))) << c.program;
  EXPECT_EQ("Saturday", text_of(run("PUSHDATE 2451545\nCDOW\nEND")));
  EXPECT_EQ("January", text_of(run("PUSHDATE 2451545\nCMONTH\nEND")));
  EXPECT_EQ("01/01/00", text_of(run("PUSHDATE 2451545\nDTOC\nEND")));
  EXPECT_EQ("20000101", text_of(run("PUSHDATE 2451545\nDTOS\nEND")));
  EXPECT_TRUE(same(U(ConDate(1999, 1, 2), ZU_T_DATE),
                   run("PUSHSTRCOPY t\nCTOD\nEND\n.string t \"1/2/99\"")));
  const USUAL today = run("TODAY\nEND");
  EXPECT_EQ(ZU_T_DATE, today.type);
  EXPECT_LE(Today() - today.value, 1u);
  EXPECT_TRUE(pc_errors.empty());
  // A wrong type: the error names the built-in; the handler's answer is the result.
  pc_answer = Nil();
  EXPECT_TRUE(same(Nil(), run("PUSHSHORT 5\nYEAR\nEND")));
  EXPECT_TRUE(same(Nil(), run("PUSHDATE 2451545\nCTOD\nEND")));
  ASSERT_EQ(2u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomYear, pc_errors[0].symFunc);
  EXPECT_EQ(zutest::kAtomCToD, pc_errors[1].symFunc);
  // An answer of the right type is used.
  pc_answer = U(k2000, ZU_T_DATE);
  EXPECT_TRUE(same(Long(2000), run("PUSHNIL\nYEAR\nEND")));

  // TONE takes both counts as words: a negative or too large number is the overflow of
  // =>WORD, a value that is no number the type error of =>DWORD (argument number 0).
  struct {
    const char *program;
    uint32_t gen_code, sym;
  } const tone[] = {
      {"PUSHSHORT -1\nPUSHSHORT 0\nTONE\nEND", ZU_EG_NUMOVERFLOW, 191},
      {"PUSHLONG 70000\nPUSHSHORT 0\nTONE\nEND", ZU_EG_NUMOVERFLOW, 191},
      {"PUSHSTRCOPY t\nPUSHSHORT 0\nTONE\nEND\n.string t \"440\"", ZU_EG_DATATYPE, 193},
      {"PUSHSHORT 440\nPUSHTRUE\nTONE\nEND", ZU_EG_DATATYPE, 193},
  };
  pc_answer = Long(0);
  for (const auto &c : tone) {
    pc_errors.clear();
    EXPECT_TRUE(same(Nil(), run(c.program))) << c.program;
    ASSERT_EQ(1u, pc_errors.size()) << c.program;
    EXPECT_EQ(c.gen_code, pc_errors[0].dwGenCode) << c.program;
    EXPECT_EQ(c.sym, pc_errors[0].symFunc) << c.program;
    EXPECT_EQ(0u, pc_errors[0].dwArgNum) << c.program;
  }
  pc_errors.clear();
  EXPECT_TRUE(same(Nil(), run("PUSHSHORT 440\nPUSHSHORT 0\nTONE\nEND")));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Dates, SettingsByNumberAndTextForm) {
  USUAL u = Nil();
  ZuSetting(4, &u);
  EXPECT_EQ(ZU_T_STRING, u.type);
  EXPECT_EQ("MM/DD/YY", Str(u.value));
  u = USUAL{T("yyyy-mm-dd"), ZU_T_STRING};
  ZuSetting(4, &u);
  EXPECT_EQ("MM/DD/YY", Str(u.value));
  EXPECT_EQ("YYYY-MM-DD", Str(GetDateFrmt()));
  EXPECT_EQ("2000-01-01", std::string(AsPsz(U(k2000, ZU_T_DATE))));
  EXPECT_EQ("    -  -  ", std::string(AsPsz(U(0, ZU_T_DATE))));
  u = Long(1950);
  ZuSetting(5, &u);
  EXPECT_TRUE(same(Long(1900), u));
  u = Nil();
  ZuSetting(5, &u);
  EXPECT_TRUE(same(Long(1950), u));
}

TEST_F(Dates, RestartBringsTheDefaultsBack) {
  SetDateFrmt(T("DD.MM.YYYY"));
  set_epoch(1950);
  SetTimeSep('.');
  SetAMExt(T("vm"));
  TearDown();
  SetUp();
  EXPECT_EQ("MM/DD/YY", Str(GetDateFrmt()));
  EXPECT_EQ(0u, ZuUsualOf(SetCentury(0)).value);
  EXPECT_EQ(0u, ZuUsualOf(SetDateCountry(0)).value);
  EXPECT_EQ(1900u, ZuUsualOf(SetEpoch(0)).value);
  EXPECT_EQ(static_cast<uint32_t>(':'), GetTimeSep());
  EXPECT_EQ("AM", Str(GetAMExt()));
  EXPECT_EQ("01/01/00", text_of(run("PUSHDATE 2451545\nDTOC\nEND")));
}

}  // namespace
