// The process-wide file search (FFirst, FNext, FFCount and the accessors of the current
// entry) and the listings built on it (ADir, Directory).
//
// A search runs over one directory: the mask's directory part (drive dropped, backslashes
// as "/", looked up without regard to case where it does not exist as written) is read
// entry by entry, and the entries whose names match the mask's last component are offered
// to the acceptance rule under the search's filter. Attribute words come from the platform
// layer (dir_services.h says how a Linux entry maps to one).
//
// Invariants of the search state:
//  1. reader is null exactly when no search is open; filter is then all bits set.
//  2. A search that runs out of entries is closed at once (1 holds again); the current
//     entry keeps the last entry found.
//  3. current.name and current.short_name are always zero-terminated within their sizes.
//  4. Nothing here keeps a dynamic value across an allocation outside a rooted slot: the
//     listings hold their arrays in root_guard slots and re-read them after every
//     allocation.
#include "files/dirs.h"
#include "files/files.h"

#include "arith/arith.h"
#include "arrays/arrays.h"
#include "memory/dynmem.h"
#include "platform/dir_services.h"
#include "platform/file_services.h"
#include "text/strings.h"

#include <zuleno/dates.h>
#include <zuleno/dirs.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <cstdarg>
#include <cstring>

namespace zu::files {

namespace {

namespace pf = zu::platform;

constexpr uint32_t kAllBits = 0xFFFFFFFFu;
// Filter of ADir: read-only, archive and plain files.
constexpr uint32_t kADirFilter = 161;

struct search_state {
  pf::dir_reader *reader = nullptr;
  uint32_t filter = kAllBits;
  std::string pattern;  // the mask's last component
  pf::dir_entry current{};
};
search_state S;

void close_search() {
  pf::dir_close(S.reader);
  S.reader = nullptr;
  S.filter = kAllBits;
}

uint32_t filter_of(uint32_t r) {
  if (r == 0) return 33;
  if (r == 8) return 8;
  return r | 33;
}

bool accepted(uint32_t a, uint32_t f) {
  if (a == 0 || a == 128) return true;
  if ((a & f) == 0) return false;
  if ((a & 16) && !(f & 16)) return false;
  if ((a & 2) && !(f & 2)) return false;
  if ((a & 4) && !(f & 4)) return false;
  return true;
}

// The next entry of the open search whose name matches the pattern, into the current
// entry; false (search closed) when there is none.
bool next_match() {
  pf::dir_entry e;
  while (S.reader && pf::dir_read(S.reader, &e)) {
    if (pattern_matches(S.pattern.c_str(), e.name)) {
      S.current = e;
      return true;
    }
  }
  close_search();
  return false;
}

// Starts the search for a mask, replacing the search state: 0 with the first matching
// entry current, else the error number (2 when nothing matches, 3 for a missing path,
// 258 for a null mask). The filter is left to the caller.
uint32_t start_search(const char *mask) {
  close_search();
  if (!mask) return ZU_FERR_NOTRIED;
  const std::string native = native_name(mask);
  const size_t slash = native.rfind('/');
  std::string dir = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
  S.pattern = slash == std::string::npos ? native : native.substr(slash + 1);
  if (S.pattern.empty()) return pf::kErrFileNotFound;
  dir = resolve_case(dir);
  const uint32_t err = pf::dir_open(dir.c_str(), &S.reader);
  if (err) return err;
  S.filter = kAllBits;
  if (!next_match()) return pf::kErrFileNotFound;
  return 0;
}

// The first accepted entry from the current one on: the current entry itself when the
// filter accepts it, else the next one that is accepted.
bool find_accepted() {
  while (next_match())
    if (accepted(S.current.attributes, S.filter)) return true;
  return false;
}

// Whether a program's name starts with a drive: a letter and a colon.
bool starts_with_drive(const char *m) {
  return m && ((m[0] >= 'A' && m[0] <= 'Z') || (m[0] >= 'a' && m[0] <= 'z')) && m[1] == ':';
}

// The directory whose volume a mask names. A mask that starts with a drive names the root
// (there is one tree); otherwise it is the mask itself when that is a directory, else the
// directory the mask searches (the current one for a bare pattern).
std::string volume_root(const char *mask) {
  const std::string m = mask ? mask : "";
  if (starts_with_drive(m.c_str())) return "/";
  const std::string native = resolve_case(native_name(m.c_str()));
  bool is_dir = false;
  if (!native.empty() && pf::path_exists(native.c_str(), &is_dir) && is_dir) return native;
  const size_t slash = native.rfind('/');
  if (slash == std::string::npos) return ".";
  return native.substr(0, slash + 1);
}

bool volume_of(const char *mask, std::string *label, std::string *fs) {
  char l[pf::kDirNameMax], f[pf::kDirShortMax];
  if (!pf::volume_info(volume_root(mask).c_str(), l, sizeof l, f, sizeof f)) return false;
  *label = l;
  *fs = f;
  return true;
}

// The volume-label entry of the mask's drive as the current entry; the search stays
// closed, so FNext finds nothing after it.
bool make_volume_entry(const char *mask) {
  std::string label, fs;
  if (!volume_of(mask, &label, &fs)) return false;
  std::memset(&S.current, 0, sizeof S.current);
  std::strncpy(S.current.name, label.c_str(), sizeof S.current.name - 1);
  std::strncpy(S.current.short_name, fs.c_str(), sizeof S.current.short_name - 1);
  return true;
}

bool ffirst(const char *mask, uint32_t r) {
  const uint32_t err = start_search(mask);
  if (err) {
    uiTError_RT = err;
    return (r & 8) && make_volume_entry(mask);
  }
  S.filter = filter_of(r);
  if (accepted(S.current.attributes, S.filter)) return true;
  return find_accepted();
}

bool fnext() {
  if (!S.reader) return false;
  return find_accepted();
}

// --- the current entry's fields --------------------------------------------------------
uint32_t upper_name() {
  const size_t n = strnlen(S.current.name, sizeof S.current.name);
  char up[pf::kDirNameMax];
  for (size_t i = 0; i < n; ++i)
    up[i] = static_cast<char>(zu::text::char_upper(static_cast<uint8_t>(S.current.name[i])));
  return zu::gc::alloc_string_copy(up, static_cast<uint32_t>(n));
}

// The last write as local calendar time at the two-second grain of the file-time format;
// false when the stamp is missing or outside the years 1980 to 2107 that format holds.
// Date and time come from this one conversion, so they never disagree about the day.
bool write_stamp(pf::civil_time *t) {
  if (S.current.write_time == 0) return false;
  if (!pf::local_time(S.current.write_time, t)) return false;
  if (t->year < 1980 || t->year > 2107) return false;
  t->second &= ~1;
  return true;
}

uint32_t entry_date() {
  pf::civil_time t;
  if (!write_stamp(&t)) return 0;
  return ConDate(static_cast<uint32_t>(t.year), static_cast<uint32_t>(t.month),
                 static_cast<uint32_t>(t.day));
}

uint32_t entry_time() {
  pf::civil_time t;
  if (!write_stamp(&t)) t = pf::civil_time{};
  return ConTime(static_cast<uint32_t>(t.hour), static_cast<uint32_t>(t.minute),
                 static_cast<uint32_t>(t.second));
}

// Counts the accepted entries of a search whose start succeeded (first entry current).
uint32_t count_accepted() {
  uint32_t n = accepted(S.current.attributes, S.filter) ? 1 : 0;
  while (find_accepted()) ++n;
  return n;
}

// Reads the counted arguments (up to max, the rest NIL).
uint32_t read_counted(uint32_t count, va_list ap, USUAL *out, uint32_t max) {
  return zu::text::read_args(count, ap, out, max);
}

}  // namespace

// --- shared pieces -------------------------------------------------------------------------

void directory_startup() {
  close_search();
  S.pattern.clear();
  std::memset(&S.current, 0, sizeof S.current);
}

bool pattern_matches(const char *pattern, const char *name) {
  // The endings are taken off in place (a mask may be long: no copies, no recursion); what
  // is left of the pattern ends at pe.
  size_t plen = std::strlen(pattern);
  const bool has_dot = std::strchr(name, '.') != nullptr;
  for (;;) {
    if (plen >= 2 && pattern[plen - 2] == '.' && pattern[plen - 1] == '*' && !has_dot) {
      plen -= 2;
    } else if (plen >= 1 && pattern[plen - 1] == '.' &&
               !(plen >= 2 && pattern[plen - 2] == '.')) {
      if (has_dot) return false;
      plen -= 1;
    } else {
      break;
    }
  }
  // Greedy match with one back-track point: the last star seen.
  const char *p = pattern, *const pe = pattern + plen, *n = name;
  const char *star = nullptr, *resume = nullptr;
  while (*n) {
    if (p < pe && *p == '*') {
      star = p++;
      resume = n;
    } else if (p < pe && (*p == '?' || zu::text::char_upper(static_cast<uint8_t>(*p)) ==
                                           zu::text::char_upper(static_cast<uint8_t>(*n)))) {
      ++p;
      ++n;
    } else if (star) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pe && *p == '*') ++p;
  return p == pe;
}

}  // namespace zu::files

using namespace zu::files;

// --- the search ----------------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL FFirst(const char *mask, uint32_t attributes) {
  return ffirst(mask, attributes) ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL FNext(void) { return fnext() ? 1 : 0; }

ZU_API uint32_t ZU_STDCALL FFCount(const char *mask, uint32_t attributes) {
  uint32_t n = 0;
  if (ffirst(mask, attributes)) {
    n = 1;
    while (fnext()) ++n;
  }
  // Start afresh, so that the current entry is the first accepted one again.
  ffirst(mask, attributes);
  return n;
}

ZU_API uint32_t ZU_STDCALL FName(void) { return upper_name(); }
ZU_API uint32_t ZU_STDCALL FSize(void) { return static_cast<uint32_t>(S.current.size); }
ZU_API uint32_t ZU_STDCALL FAttrib(void) { return S.current.attributes; }
ZU_API uint32_t ZU_STDCALL FDate(void) { return entry_date(); }
ZU_API uint32_t ZU_STDCALL FTime(void) { return entry_time(); }

// --- listings ------------------------------------------------------------------------------
ZU_API uint32_t ZU_CDECL ADir(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  (void)own;
  // The mask and the five arrays, rooted for the whole call.
  USUAL a[6];
  va_list ap;
  va_start(ap, count);
  read_counted(count, ap, a, 6);
  va_end(ap);
  zu::gc::root_guard keep(a, 6);
  uint32_t len[6] = {};
  for (int i = 1; i < 6; ++i)
    len[i] = a[i].type == ZU_T_ARRAY && a[i].value ? zu::arrays::length(a[i].value) : 0;
  const std::string mask = GetFMask(a[0]);
  const uint32_t err = start_search(mask.c_str());
  if (err) {
    uiTError_RT = err;
    return 0;
  }
  S.filter = kADirFilter;
  const uint32_t n = count_accepted();
  // Files removed between the count and the restart leave nothing to fill.
  const bool found = ffirst(mask.c_str(), 128);
  for (uint32_t i = 1; found && i <= n; ++i) {
    if (len[1] > i - 1) {
      const uint32_t s = upper_name();
      zu::arrays::put(a[1].value, i, USUAL{s, ZU_T_STRING}, kSymADir);
    }
    if (len[2] > i - 1)
      zu::arrays::put(a[2].value, i,
                      USUAL{static_cast<uint32_t>(S.current.size), ZU_T_LONGINT}, kSymADir);
    if (len[3] > i - 1) zu::arrays::put(a[3].value, i, USUAL{entry_date(), ZU_T_DATE}, kSymADir);
    if (len[4] > i - 1) {
      const uint32_t s = entry_time();
      zu::arrays::put(a[4].value, i, USUAL{s, ZU_T_STRING}, kSymADir);
    }
    if (len[5] > i - 1) {
      const uint32_t s = FAttr2String(S.current.attributes);
      zu::arrays::put(a[5].value, i, USUAL{s, ZU_T_STRING}, kSymADir);
    }
    // Entries removed since the count leave the rest of the arrays as they were.
    if (i < n && !fnext()) break;
  }
  return n;
}

ZU_API uint32_t ZU_CDECL Directory(uint32_t count, ...) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  (void)own;
  // Arguments, then the result array, the row being filled and a value being made.
  USUAL a[5];
  va_list ap;
  va_start(ap, count);
  const uint32_t nargs = read_counted(count, ap, a, 2);
  va_end(ap);
  a[2] = a[3] = a[4] = USUAL{0, ZU_T_NIL};
  zu::gc::root_guard keep(a, 5);
  uint32_t r = nargs > 1 ? GetFAttr(a[1]) : 0;
  if (r == 0) r = 128;
  std::string mask = GetFMask(a[0]);
  // GetFMask drops a drive, but the drive names the volume: keep it in front (the search
  // drops it again).
  const char *given =
      a[0].type == ZU_T_STRING ? reinterpret_cast<const char *>(a[0].value) : nullptr;
  if (starts_with_drive(given)) mask.insert(0, given, 2);

  if (r == 8) {
    std::string label, fs;
    if (!volume_of(mask.c_str(), &label, &fs)) return 0;
    a[2] = USUAL{zu::arrays::new_array(1), ZU_T_ARRAY};
    a[3] = USUAL{zu::arrays::new_array(5), ZU_T_ARRAY};
    *zu::arrays::slot(a[2].value, 0) = a[3];
    const uint32_t name =
        zu::gc::alloc_string_copy(label.data(), static_cast<uint32_t>(label.size()));
    *zu::arrays::slot(a[3].value, 0) = USUAL{name, ZU_T_STRING};
    *zu::arrays::slot(a[3].value, 1) = USUAL{0, ZU_T_LONGINT};
    *zu::arrays::slot(a[3].value, 2) = USUAL{0, ZU_T_DATE};
    const uint32_t t = zu::gc::alloc_string_copy("00:00:00", 8);
    *zu::arrays::slot(a[3].value, 3) = USUAL{t, ZU_T_STRING};
    const uint32_t letters = FAttr2String(40);
    *zu::arrays::slot(a[3].value, 4) = USUAL{letters, ZU_T_STRING};
    return a[2].value;
  }

  uint32_t n = 0;
  const uint32_t err = start_search(mask.c_str());
  if (err) {
    uiTError_RT = err;
    n = (r & 8) && make_volume_entry(mask.c_str()) ? 1 : 0;
  } else {
    S.filter = filter_of(r);
    n = count_accepted();
  }
  const bool have = ffirst(mask.c_str(), r);
  if (!have) n = 0;

  a[2] = USUAL{zu::arrays::new_array(n), ZU_T_ARRAY};
  for (uint32_t i = 0; i < n; ++i) {
    a[3] = USUAL{zu::arrays::new_array(5), ZU_T_ARRAY};
    *zu::arrays::slot(a[2].value, i) = a[3];
    const uint32_t name = upper_name();
    *zu::arrays::slot(a[3].value, 0) = USUAL{name, ZU_T_STRING};
    *zu::arrays::slot(a[3].value, 1) =
        USUAL{static_cast<uint32_t>(S.current.size), ZU_T_LONGINT};
    *zu::arrays::slot(a[3].value, 2) = USUAL{entry_date(), ZU_T_DATE};
    const uint32_t t = entry_time();
    *zu::arrays::slot(a[3].value, 3) = USUAL{t, ZU_T_STRING};
    const uint32_t letters = FAttr2String(S.current.attributes);
    *zu::arrays::slot(a[3].value, 4) = USUAL{letters, ZU_T_STRING};
    if (i + 1 < n && !fnext()) {
      // Entries removed since the count: the result ends with the rows made so far.
      a[2].value = zu::arrays::resize(a[2].value, i + 1);
      break;
    }
  }
  return a[2].value;
}
