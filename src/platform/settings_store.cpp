// The settings store (settings_store.h): the hive files, their parser and writer, the lock
// and the replace-by-rename of every change.
//
// A hive is held in memory as its lines, each kept with its own text, so that a change
// rewrites only the line it concerns and a person's comments, blank lines and spacing
// survive every write. A change runs in this order: take the hive's lock, remove the
// temporary files that a crashed writer left, read and parse the hive, edit the lines,
// write them to a new temporary file, flush it, rename it over the hive, flush the
// directory, drop the lock.
//
// Invariants of a parsed hive (checked by check() in debug builds):
//  1. Every value line comes after a section line; its section is the nearest one above.
//  2. A section's key path is not empty and has no surrounding blanks.
//  3. Serialising the lines gives back the file they were parsed from, apart from the line
//     ends ("\r\n" becomes "\n") and a missing final line end.
#include "platform/settings_store.h"

#include "platform/platform.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace zu::platform::settings {

uint32_t value::dword() const {
  uint32_t v = 0;
  if (data.size() == 4) std::memcpy(&v, data.data(), 4);
  return v;
}

namespace {

constexpr const char *kHiveName = "settings";
constexpr const char *kLockName = "settings.lock";
constexpr const char *kTempPrefix = "settings.tmp.";
constexpr unsigned kFormat = 1;
constexpr const char *kFormatLine = "; zuleno settings, format 1";

// --- text helpers ---------------------------------------------------------------------
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Key paths and value names compare without regard to ASCII case, as registry names do.
bool same_name(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// True when key is path itself or one of the keys below it.
bool within(const std::string &key, const std::string &path) {
  if (key.size() < path.size()) return false;
  if (!same_name(key.substr(0, path.size()), path)) return false;
  return key.size() == path.size() || key[path.size()] == '\\';
}

std::string_view trim_view(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && is_blank(s[b])) ++b;
  while (e > b && is_blank(s[e - 1])) --e;
  return s.substr(b, e - b);
}
std::string trim(std::string_view s) { return std::string(trim_view(s)); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

void append_quoted(std::string *out, const std::string &s) {
  static const char hex[] = "0123456789ABCDEF";
  *out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '\\': *out += "\\\\"; break;
      case '"': *out += "\\\""; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          *out += "\\x";
          *out += hex[c >> 4];
          *out += hex[c & 15];
        } else {
          *out += static_cast<char>(c);
        }
    }
  }
  *out += '"';
}

// Reads a quoted text at s[*i] (the opening quote); false on a bad escape or no closing
// quote. *i ends past the closing quote.
bool parse_quoted(const std::string &s, size_t *i, std::string *out) {
  size_t p = *i + 1;
  out->clear();
  while (p < s.size()) {
    const char c = s[p];
    if (c == '"') {
      *i = p + 1;
      return true;
    }
    if (c != '\\') {
      out->push_back(c);
      ++p;
      continue;
    }
    if (p + 1 >= s.size()) return false;
    const char e = s[p + 1];
    p += 2;
    switch (e) {
      case '\\': out->push_back('\\'); break;
      case '"': out->push_back('"'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case '0': out->push_back('\0'); break;
      case 'x': {
        if (p + 2 > s.size()) return false;
        const int h = hex_digit(s[p]), l = hex_digit(s[p + 1]);
        if (h < 0 || l < 0) return false;
        out->push_back(static_cast<char>(h * 16 + l));
        p += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// Names written without quotes: letters, digits and a few marks; anything else is quoted.
bool bare_name(const std::string &n) {
  if (n.empty() || n == "@") return false;
  for (unsigned char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
          c == '_' || c == '.' || c == '-' || c == '$'))
      return false;
  return true;
}

std::string format_value(const value &v) {
  std::string out;
  if (v.is_default) out = "@";
  else if (bare_name(v.name)) out = v.name;
  else append_quoted(&out, v.name);
  out += " = ";
  char buf[16];
  switch (v.type) {
    case kTypeString: out += "sz:"; append_quoted(&out, v.data); break;
    case kTypeExpandString: out += "expand_sz:"; append_quoted(&out, v.data); break;
    case kTypeDword:
      if (v.data.size() == 4) {
        snprintf(buf, sizeof buf, "dword:%08X", static_cast<unsigned>(v.dword()));
        out += buf;
        break;
      }
      [[fallthrough]];
    default:
      snprintf(buf, sizeof buf, "hex(%X):", static_cast<unsigned>(v.type));
      out += buf;
      for (size_t i = 0; i < v.data.size(); ++i) {
        snprintf(buf, sizeof buf, i ? ",%02X" : "%02X", static_cast<unsigned char>(v.data[i]));
        out += buf;
      }
  }
  return out;
}

// --- the parsed hive ------------------------------------------------------------------
enum class kind { other, section, entry };
struct line {
  std::string text;
  kind k = kind::other;
  std::string key;  // section lines: the key path
  value v;          // entries
};
struct document {
  std::vector<line> lines;
};

// The rest of a value line after its data: blanks, then nothing or a comment.
bool rest_is_empty(const std::string &s, size_t i) {
  while (i < s.size() && is_blank(s[i])) ++i;
  return i == s.size() || s[i] == ';' || s[i] == '#';
}

bool parse_data(const std::string &s, size_t i, value *v) {
  auto starts = [&](const char *p) {
    const size_t n = std::strlen(p);
    if (s.size() - i < n) return false;
    for (size_t k = 0; k < n; ++k)
      if (lower(s[i + k]) != p[k]) return false;
    i += n;
    return true;
  };
  const bool plain = starts("sz:");
  if (plain || starts("expand_sz:")) {
    v->type = plain ? kTypeString : kTypeExpandString;
    if (i >= s.size() || s[i] != '"') return false;
    if (!parse_quoted(s, &i, &v->data)) return false;
    return rest_is_empty(s, i);
  }
  if (starts("dword:")) {
    uint32_t n = 0;
    size_t digits = 0;
    for (; i < s.size() && hex_digit(s[i]) >= 0; ++i, ++digits) n = n * 16 + hex_digit(s[i]);
    if (digits == 0 || digits > 8) return false;
    v->type = kTypeDword;
    v->data.assign(reinterpret_cast<const char *>(&n), 4);
    return rest_is_empty(s, i);
  }
  if (starts("hex(")) {
    uint32_t t = 0;
    size_t digits = 0;
    for (; i < s.size() && hex_digit(s[i]) >= 0; ++i, ++digits) t = t * 16 + hex_digit(s[i]);
    if (digits == 0 || digits > 8 || s.compare(i, 2, "):") != 0) return false;
    i += 2;
    v->type = t;
    v->data.clear();
    while (i < s.size() && !rest_is_empty(s, i)) {
      while (i < s.size() && is_blank(s[i])) ++i;
      if (i + 2 > s.size()) return false;
      const int h = hex_digit(s[i]), l = hex_digit(s[i + 1]);
      if (h < 0 || l < 0) return false;
      v->data.push_back(static_cast<char>(h * 16 + l));
      i += 2;
      while (i < s.size() && is_blank(s[i])) ++i;
      if (i < s.size() && s[i] == ',') ++i;
    }
    return true;
  }
  return false;
}

// Parses one line that is neither blank, a comment nor a section.
bool parse_entry(const std::string &s, value *v) {
  size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  v->is_default = false;
  if (s[i] == '"') {
    if (!parse_quoted(s, &i, &v->name)) return false;
  } else if (s[i] == '@' && (i + 1 == s.size() || is_blank(s[i + 1]) || s[i + 1] == '=')) {
    v->is_default = true;
    v->name.clear();
    ++i;
  } else {
    const size_t eq = s.find('=', i);
    if (eq == std::string::npos) return false;
    v->name = trim(std::string_view(s).substr(i, eq - i));
    if (v->name.empty() || v->name.find('"') != std::string::npos) return false;
    i = eq;
  }
  while (i < s.size() && is_blank(s[i])) ++i;
  if (i >= s.size() || s[i] != '=') return false;
  ++i;
  while (i < s.size() && is_blank(s[i])) ++i;
  return parse_data(s, i, v);
}

std::string serialise(const document &d);

#ifndef NDEBUG
// The text as the lines keep it: LF line ends, a final one included.
std::string normal_form(const std::string &text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out += l;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// The round trip of invariant 3 is checked on hives of up to kCheckLines lines, so that the
// debug build's cost of a write stays proportional to the hive.
constexpr size_t kCheckLines = 256;
void check(const document &d, const std::string *source = nullptr) {
  if (source && d.lines.size() <= kCheckLines) assert(serialise(d) == normal_form(*source));
  bool in_section = false;
  for (const line &l : d.lines) {
    if (l.k == kind::section) {
      assert(!l.key.empty() && l.key == trim(l.key));
      in_section = true;
    }
    if (l.k == kind::entry) assert(in_section);
  }
}
#else
void check(const document &, const std::string * = nullptr) {}
#endif

// Parses a hive; false with the (1-based) number of the first line it cannot read.
bool parse(const std::string &text, document *d, size_t *bad_line) {
  d->lines.clear();
  d->lines.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 2);
  bool have_section = false;
  size_t start = 0, number = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    line l;
    l.text = text.substr(start, end - start);
    if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
    start = end + 1;
    ++number;
    const std::string_view t = trim_view(l.text);
    if (t.empty()) {
    } else if (t[0] == ';' || t[0] == '#') {
      unsigned format = 0;
      if (t.size() < 64 && std::sscanf(std::string(t).c_str(), "; zuleno settings, format %u", &format) == 1 &&
          format > kFormat) {
        *bad_line = number;
        return false;
      }
    } else if (t[0] == '[') {
      if (t.back() != ']') {
        *bad_line = number;
        return false;
      }
      l.k = kind::section;
      l.key = trim(t.substr(1, t.size() - 2));
      if (l.key.empty()) {
        *bad_line = number;
        return false;
      }
      have_section = true;
    } else {
      if (!have_section || !parse_entry(l.text, &l.v)) {
        *bad_line = number;
        return false;
      }
      l.k = kind::entry;
    }
    d->lines.push_back(std::move(l));
  }
  check(*d, &text);
  return true;
}

std::string serialise(const document &d) {
  std::string out;
  size_t n = 0;
  for (const line &l : d.lines) n += l.text.size() + 1;
  out.reserve(n);
  for (const line &l : d.lines) {
    out += l.text;
    out += '\n';
  }
  return out;
}

// Index of the value line that answers for (key, name): the last one in the file.
long find_entry(const document &d, const std::string &key, const value &v) {
  long found = -1;
  bool in_key = false;
  for (size_t i = 0; i < d.lines.size(); ++i) {
    const line &l = d.lines[i];
    if (l.k == kind::section) in_key = same_name(l.key, key);
    if (l.k != kind::entry || !in_key) continue;
    if (v.is_default ? l.v.is_default : (!l.v.is_default && same_name(l.v.name, v.name)))
      found = static_cast<long>(i);
  }
  return found;
}

bool key_exists(const document &d, const std::string &key) {
  for (const line &l : d.lines)
    if (l.k == kind::section && within(l.key, key)) return true;
  return false;
}

void set_entry(document *d, const std::string &key, const value &v) {
  line nl;
  nl.k = kind::entry;
  nl.v = v;
  nl.text = format_value(v);
  const long at = find_entry(*d, key, v);
  if (at >= 0) {
    // The value keeps the spelling of its name.
    nl.v.name = d->lines[at].v.name;
    nl.text = format_value(nl.v);
    d->lines[at] = std::move(nl);
    return;
  }
  // After the last section or value line of the last block of that key.
  long insert = -1;
  bool in_block = false;
  for (size_t i = 0; i < d->lines.size(); ++i) {
    const line &l = d->lines[i];
    if (l.k == kind::section) in_block = same_name(l.key, key);
    if (in_block && l.k != kind::other) insert = static_cast<long>(i) + 1;
  }
  if (insert >= 0) {
    d->lines.insert(d->lines.begin() + insert, std::move(nl));
    return;
  }
  if (d->lines.empty()) {
    line head;
    head.text = kFormatLine;
    d->lines.push_back(head);
  }
  if (!trim(d->lines.back().text).empty()) d->lines.push_back(line{});
  line sec;
  sec.k = kind::section;
  sec.key = key;
  sec.text = "[" + key + "]";
  d->lines.push_back(std::move(sec));
  d->lines.push_back(std::move(nl));
  check(*d);
}

// Removes every block of the key and of the keys below it; false when there was none.
bool remove_key(document *d, const std::string &key) {
  std::vector<line> kept;
  bool removing = false, removed = false;
  for (line &l : d->lines) {
    if (l.k == kind::section) removing = within(l.key, key);
    if (removing) removed = true;
    else kept.push_back(std::move(l));
  }
  d->lines = std::move(kept);
  check(*d);
  return removed;
}

// --- hive files -----------------------------------------------------------------------
std::string absolute_env(const char *name) {
  const char *v = getenv(name);
  return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string hive_dir(hive h) {
  if (h == hive::machine) {
    const char *v = getenv("ZU_MACHINE_CONFIG_DIR");
    return v && *v ? std::string(v) : std::string("/etc/zuleno");
  }
  std::string base = absolute_env("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = absolute_env("HOME");
    if (home.empty()) {
      struct passwd pw, *found = nullptr;
      char buf[4096];
      if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir &&
          found->pw_dir[0] == '/')
        home = found->pw_dir;
    }
    if (home.empty()) return std::string();
    base = home + "/.config";
  }
  return base + "/zuleno";
}

std::string path_in(const std::string &dir, const char *name) { return dir + "/" + name; }

// Reads a whole file; 1 read, 0 absent, -1 failed.
int read_file(const std::string &path, std::string *out) {
  out->clear();
  int fd;
  do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
  char buf[16384];
  int result = 1;
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = -1;
    if (got <= 0) break;
    out->append(buf, static_cast<size_t>(got));
  }
  ::close(fd);
  return result;
}

void report_damage(const std::string &path, size_t number) {
  static std::set<std::string> reported;
  if (!reported.insert(path).second) return;
  char text[64];
  snprintf(text, sizeof text, " is damaged at line %u; it is left unchanged\n",
           static_cast<unsigned>(number));
  write_stderr("zuleno: the settings file ");
  write_stderr(path.c_str());
  write_stderr(text);
}

enum class loaded { ok, absent, damaged, failed };

loaded load(const std::string &path, document *d) {
  std::string text;
  const int r = read_file(path, &text);
  d->lines.clear();
  if (r < 0) return loaded::failed;
  if (r == 0) return loaded::absent;
  size_t bad = 0;
  if (!parse(text, d, &bad)) {
    report_damage(path, bad);
    return loaded::damaged;
  }
  return loaded::ok;
}

bool make_dirs(const std::string &dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !make_dirs(dir.substr(0, slash), mode))
    return false;
  return ::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST;
}

// The exclusive lock of a hive; closing the descriptor drops it.
struct hive_lock {
  int fd = -1;
  hive_lock() = default;
  hive_lock(const hive_lock &) = delete;
  hive_lock &operator=(const hive_lock &) = delete;
  ~hive_lock() {
    if (fd >= 0) ::close(fd);
  }
};

// "Opens the key for writing": the hive's directory exists or can be made, can be written,
// and its lock is ours.
bool lock_hive(hive h, const std::string &dir, hive_lock *lk) {
  if (dir.empty()) return false;
  const mode_t dir_mode = h == hive::user ? 0700 : 0755;
  if (!make_dirs(dir, dir_mode)) return false;
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return false;
  do lk->fd = ::open(path_in(dir, kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  while (lk->fd < 0 && errno == EINTR);
  if (lk->fd < 0) return false;
  int r;
  do r = ::flock(lk->fd, LOCK_EX);
  while (r != 0 && errno == EINTR);
  if (r != 0) return false;
  // Temporary files of writers that died before their rename: only the lock's holder
  // writes them, and the lock is ours.
  if (DIR *dp = ::opendir(dir.c_str())) {
    const size_t n = std::strlen(kTempPrefix);
    while (const dirent *e = ::readdir(dp))
      if (std::strncmp(e->d_name, kTempPrefix, n) == 0)
        ::unlinkat(dirfd(dp), e->d_name, 0);
    ::closedir(dp);
  }
  return true;
}

void test_pause() {
  const char *v = getenv("ZU_SETTINGS_PAUSE");
  if (!v || !*v) return;
  const long us = std::strtol(v, nullptr, 10);
  if (us <= 0) return;
  struct timespec ts {static_cast<time_t>(us / 1000000), (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

bool write_all(int fd, const std::string &s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

// Replaces the hive by the document (rule 2); the caller holds the lock.
bool replace_hive(const std::string &dir, const document &d) {
  const std::string target = path_in(dir, kHiveName);
  // Only the hive's owner reads it: the runtime reads the machine hive only to write it, and
  // values an application stores are nobody else's business.
  mode_t mode = 0600;
  struct stat st;
  if (::stat(target.c_str(), &st) == 0) mode = st.st_mode & 0777;
  std::string tmp = path_in(dir, kTempPrefix) + "XXXXXX";
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write_all(fd, serialise(d)) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  if (::close(fd) != 0 && errno != EINTR) ok = false;
  if (ok) test_pause();
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

enum class outcome { ok, unavailable, failed };
// What an edit of a hive decided.
enum class edit { keep, refuse, write };

// One change of a hive (rule 2). fn edits the document and says whether to write it.
template <class F>
outcome change(hive h, F &&fn) {
  const std::string dir = hive_dir(h);
  hive_lock lk;
  if (!lock_hive(h, dir, &lk)) return outcome::unavailable;
  document d;
  const loaded l = load(path_in(dir, kHiveName), &d);
  if (l == loaded::damaged || l == loaded::failed) return outcome::failed;
  switch (fn(d)) {
    case edit::keep: return outcome::ok;
    case edit::refuse: return outcome::failed;
    case edit::write: break;
  }
  return replace_hive(dir, d) ? outcome::ok : outcome::failed;
}

bool name_fits(const char *name) { return !name || std::strlen(name) < kNameMax; }

bool make_value(const char *name, uint32_t type, const void *data, size_t n, value *v) {
  if (!name_fits(name)) return false;
  v->is_default = name == nullptr;
  v->name = name ? name : "";
  v->type = type;
  v->data.assign(static_cast<const char *>(data), n);
  return true;
}

bool load_user(document *d) {
  const std::string dir = hive_dir(hive::user);
  if (dir.empty()) return false;
  return load(path_in(dir, kHiveName), d) == loaded::ok;
}

const char *switch_name(index_switch which) {
  return which == index_switch::hp_lock ? "HPLock" : "NewIndexLockOffset";
}

}  // namespace

bool compose_path(const char *subkey, std::string *path) {
  *path = kBaseKey;
  if (subkey && *subkey) {
    const size_t n = std::strlen(subkey);
    if (path->size() + 1 + n + 1 > kPathMax) return false;
    *path += '\\';
    *path += subkey;
  }
  for (unsigned char c : *path)
    if (c < 0x20 || c == 0x7F) return false;
  return *path == trim(*path);
}

bool write(const char *subkey, const char *name, uint32_t type, const void *data, size_t n) {
  std::string key;
  value v;
  if (!compose_path(subkey, &key) || !make_value(name, type, data, n, &v)) return false;
  const outcome user = change(hive::user, [&](document &d) {
    set_entry(&d, key, v);
    return edit::write;
  });
  if (user != outcome::ok) return false;
  const outcome machine = change(hive::machine, [&](document &d) {
    if (find_entry(d, key, v) >= 0) return edit::keep;
    set_entry(&d, key, v);
    return edit::write;
  });
  return machine != outcome::failed;
}

bool read(const char *subkey, const char *name, value *out) {
  std::string key;
  if (!compose_path(subkey, &key) || !name_fits(name)) return false;
  document d;
  if (!load_user(&d)) return false;
  value probe;
  probe.is_default = name == nullptr;
  probe.name = name ? name : "";
  const long at = find_entry(d, key, probe);
  if (at < 0) return false;
  *out = d.lines[at].v;
  return true;
}

bool read_key(const char *subkey, std::vector<value> *out) {
  out->clear();
  std::string key;
  if (!compose_path(subkey, &key)) return false;
  document d;
  if (!load_user(&d) || !key_exists(d, key)) return false;
  bool in_key = false;
  for (const line &l : d.lines) {
    if (l.k == kind::section) in_key = same_name(l.key, key);
    if (l.k != kind::entry || !in_key) continue;
    bool replaced = false;
    for (value &seen : *out)
      if (seen.is_default == l.v.is_default && same_name(seen.name, l.v.name)) {
        seen = l.v;
        replaced = true;
      }
    if (!replaced) out->push_back(l.v);
  }
  return true;
}

bool delete_key(const char *subkey) {
  std::string key;
  if (!subkey || !*subkey || !compose_path(subkey, &key)) return false;
  auto fn = [&](document &d) { return remove_key(&d, key) ? edit::write : edit::refuse; };
  const outcome user = change(hive::user, fn);
  if (user != outcome::unavailable) return user == outcome::ok;
  return change(hive::machine, fn) == outcome::ok;
}

uint32_t max_dyn_space(uint32_t fallback) {
  value v;
  const uint32_t n = read("Runtime", "MaxDynSpace", &v) && v.type == kTypeDword ? v.dword() : 0;
  return n ? n : fallback;
}

bool read_index_switch(index_switch which) {
  value v;
  return read(nullptr, switch_name(which), &v) && v.type == kTypeDword && v.dword() != 0;
}

bool write_index_switch(index_switch which, bool on) {
  const uint32_t n = on ? 1 : 0;
  return write(nullptr, switch_name(which), kTypeDword, &n, 4);
}

std::string hive_file(hive h) {
  const std::string dir = hive_dir(h);
  return dir.empty() ? dir : path_in(dir, kHiveName);
}

}  // namespace zu::platform::settings
