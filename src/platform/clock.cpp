// Time of day, uptime, sleeping and locale names for the dates subsystem (see clock.h).
//
// Locale numbers are mapped to locale names through a small table (language and country);
// a number that is not in it is matched by its primary language. Names are taken from the
// locale's LC_TIME data and converted from the locale's character set to CP1252, so a
// locale in UTF-8 serves as well as one in CP1252.
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace zu::platform {
namespace {

clock_fields fields_of(const timespec &ts, bool utc) {
  const time_t secs = ts.tv_sec;
  struct tm tm {};
  if (utc) gmtime_r(&secs, &tm);
  else localtime_r(&secs, &tm);
  return clock_fields{static_cast<uint32_t>(tm.tm_year + 1900), static_cast<uint32_t>(tm.tm_mon + 1),
                      static_cast<uint32_t>(tm.tm_mday),        static_cast<uint32_t>(tm.tm_wday),
                      static_cast<uint32_t>(tm.tm_hour),        static_cast<uint32_t>(tm.tm_min),
                      // a leap second reads as the last ordinary one
                      static_cast<uint32_t>(tm.tm_sec > 59 ? 59 : tm.tm_sec),
                      static_cast<uint32_t>(ts.tv_nsec / 1000000)};
}

clock_fields now(bool utc) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return fields_of(ts, utc);
}

// Locale numbers (language in the low 10 bits, sub-language above) and the locale each
// stands for. The first entry of a primary language is its default.
struct locale_entry {
  uint16_t id;
  const char *name;
};
constexpr locale_entry kLocales[] = {
    {0x0409, "en_US"}, {0x0809, "en_GB"}, {0x0C09, "en_AU"}, {0x1009, "en_CA"},
    {0x1409, "en_NZ"}, {0x1809, "en_IE"}, {0x0407, "de_DE"}, {0x0807, "de_CH"},
    {0x0C07, "de_AT"}, {0x040C, "fr_FR"}, {0x080C, "fr_BE"}, {0x0C0C, "fr_CA"},
    {0x100C, "fr_CH"}, {0x0410, "it_IT"}, {0x0810, "it_CH"}, {0x0C0A, "es_ES"},
    {0x040A, "es_ES"}, {0x080A, "es_MX"}, {0x0413, "nl_NL"}, {0x0813, "nl_BE"},
    {0x0416, "pt_BR"}, {0x0816, "pt_PT"}, {0x041D, "sv_SE"}, {0x0406, "da_DK"},
    {0x0414, "nb_NO"}, {0x0814, "nn_NO"}, {0x040B, "fi_FI"}, {0x040F, "is_IS"},
    {0x0415, "pl_PL"}, {0x0405, "cs_CZ"}, {0x040E, "hu_HU"}, {0x0419, "ru_RU"},
    {0x0408, "el_GR"}, {0x041F, "tr_TR"}, {0x0403, "ca_ES"}, {0x042D, "eu_ES"},
};

// The locale name of a number; "" for the environment's; nullptr when unknown.
const char *locale_name(uint32_t id) {
  id &= 0xFFFF;
  if (id == 0 || id == 0x0400 || id == 0x0800) return "";
  for (const locale_entry &e : kLocales)
    if (e.id == id) return e.name;
  for (const locale_entry &e : kLocales)
    if ((e.id & 0x3FF) == (id & 0x3FF)) return e.name;
  return nullptr;
}

// A locale object holding the LC_TIME data of a locale; empty when it cannot be had.
struct time_locale {
  locale_t loc = nullptr;
  explicit time_locale(const char *name) {
    if (!*name) {
      loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "", nullptr);
      return;
    }
    static const char *const kSuffixes[] = {".UTF-8", ".utf8", ".CP1252", ".cp1252", ""};
    for (const char *suffix : kSuffixes) {
      char full[48];
      snprintf(full, sizeof full, "%s%s", name, suffix);
      loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, full, nullptr);
      if (loc) return;
    }
  }
  ~time_locale() {
    if (loc) freelocale(loc);
  }
  time_locale(const time_locale &) = delete;
  time_locale &operator=(const time_locale &) = delete;
};

struct iconv_handle {
  iconv_t cd;
  explicit iconv_handle(const char *from) : cd(iconv_open("CP1252//TRANSLIT", from)) {}
  ~iconv_handle() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
  iconv_handle(const iconv_handle &) = delete;
  iconv_handle &operator=(const iconv_handle &) = delete;
};

// Copies a name of the locale's character set into out as CP1252.
bool put_name(const char *text, const char *codeset, char *out, size_t size) {
  out[0] = 0;
  if (!text || !*text || size < 2) return false;
  const size_t n = strlen(text);
  if (!strcmp(codeset, "CP1252") || !strcmp(codeset, "ANSI_X3.4-1968")) {
    const size_t k = n < size - 1 ? n : size - 1;
    memcpy(out, text, k);
    out[k] = 0;
    return true;
  }
  iconv_handle h(codeset);
  if (!h.ok()) return false;
  char *in = const_cast<char *>(text);
  size_t in_left = n;
  char *o = out;
  size_t o_left = size - 1;
  // A name cut short by the buffer keeps what was converted; any other failure gives none.
  if (iconv(h.cd, &in, &in_left, &o, &o_left) == static_cast<size_t>(-1) && errno != E2BIG) {
    out[0] = 0;
    return false;
  }
  *o = 0;
  return o != out;
}

bool name_of(uint32_t locale_id, nl_item item, char *out, size_t size) {
  if (size) out[0] = 0;
  if (!size) return false;
  const char *name = locale_name(locale_id);
  if (!name) return false;
  time_locale tl(name);
  if (!tl.loc) return false;
  return put_name(nl_langinfo_l(item, tl.loc), nl_langinfo_l(CODESET, tl.loc), out, size);
}

}  // namespace

clock_fields local_now() { return now(false); }
clock_fields utc_now() { return now(true); }

uint64_t uptime_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

void sleep_ms(uint64_t ms) {
  timespec want{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
  timespec rest{};
  while (nanosleep(&want, &rest) != 0 && errno == EINTR) want = rest;
}

bool locale_day_name(uint32_t locale_id, uint32_t day, char *out, size_t size) {
  if (day < 1 || day > 7) {
    if (size) out[0] = 0;
    return false;
  }
  return name_of(locale_id, static_cast<nl_item>(DAY_1 + (day - 1)), out, size);
}

bool locale_month_name(uint32_t locale_id, uint32_t month, char *out, size_t size) {
  if (month < 1 || month > 12) {
    if (size) out[0] = 0;
    return false;
  }
  return name_of(locale_id, static_cast<nl_item>(MON_1 + (month - 1)), out, size);
}

}  // namespace zu::platform
