// Names and the search: the name rules of files.h, the search state (error number, last
// path, default directory, search path), the search itself, the setting functions, the
// attribute letters, masks, path splitting, the environment and DiskChange.
//
// Invariants:
//  1. The default directory is empty or ends with "/"; the search path holds native
//     entries separated by ";", none of them empty.
//  2. The last path never holds more than kLastPathMax characters.
//  3. Nothing here keeps a dynamic value across an allocation: texts a program passes are
//     copied into std::string first, and results are allocated last.
#include <algorithm>
#include <cstring>

#include "arith/arith.h"
#include "core/subsystems.h"
#include "files/files.h"
#include "memory/dynmem.h"
#include "platform/settings_store.h"
#include "text/strings.h"
#include "symbols/atom_numbers.h"

#include <zuleno/runtime.h>

namespace zu::files {
namespace {

std::string g_last_path;
std::string g_default_dir;
std::string g_search_path;

// The longest name the search takes, and how much of a longer one the last path keeps.
constexpr size_t kSearchNameMax = 260;
constexpr size_t kLongNameKept = 130;
// The longest environment value read or built.
constexpr size_t kEnvMax = 4096;

bool same_ci(const char *a, const char *b) {
  for (;; ++a, ++b) {
    const uint8_t x = text::char_upper(static_cast<uint8_t>(*a));
    const uint8_t y = text::char_upper(static_cast<uint8_t>(*b));
    if (x != y) return false;
    if (!x) return true;
  }
}

struct ci_match {
  const char *want;
  std::string found;
  bool any = false;
};

bool collect_match(const char *name, void *ctx) {
  auto *m = static_cast<ci_match *>(ctx);
  if (same_ci(name, m->want) && (!m->any || std::strcmp(name, m->found.c_str()) < 0)) {
    m->found = name;
    m->any = true;
  }
  return true;
}

bool exists(const std::string &path) {
  uint32_t err;
  return platform::path_query(path.c_str(), &err) != platform::path_kind::none;
}

// The stored form of a directory setting: native, ending with "/", or empty.
std::string directory_form(const char *dir) {
  if (!dir) return std::string();
  std::string d = native_name(dir);
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

bool has_drive_prefix(const char *s) {
  const uint8_t c = static_cast<uint8_t>(s[0]);
  return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && s[1] == ':';
}

// The empty text is the null string.
uint32_t new_string(const std::string &s) {
  if (s.empty()) return 0;
  return gc::alloc_string_copy(s.data(), static_cast<uint32_t>(s.size()));
}

}  // namespace

// --- name rules ---------------------------------------------------------------------------
std::string native_name(const char *name) {
  if (!name) return std::string();
  if (has_drive_prefix(name)) name += 2;
  std::string s(name);
  for (char &c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string join(const std::string &dir, const std::string &name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string resolve_case(const std::string &native) {
  if (native.empty() || exists(native)) return native;
  std::string cur = is_absolute(native) ? "/" : "";
  size_t b = 0;
  bool missing = false;
  while (b < native.size()) {
    size_t e = native.find('/', b);
    if (e == std::string::npos) e = native.size();
    if (e > b) {
      const std::string comp = native.substr(b, e - b);
      std::string cand = join(cur, comp);
      if (!missing && comp != "." && comp != ".." && !exists(cand)) {
        ci_match m{comp.c_str(), {}, false};
        platform::dir_list(cur.empty() ? "." : cur.c_str(), collect_match, &m);
        if (m.any)
          cand = join(cur, m.found);
        else
          missing = true;  // the rest stays as written
      }
      cur = cand;
    }
    b = e + 1;
  }
  if (native.back() == '/' && !cur.empty() && cur.back() != '/') cur += '/';
  return cur;
}

std::string full_path(const std::string &native) {
  const std::string abs = is_absolute(native) ? native : join(platform::current_directory(), native);
  std::string out;
  size_t b = 0;
  while (b < abs.size()) {
    size_t e = abs.find('/', b);
    if (e == std::string::npos) e = abs.size();
    if (e > b && !(e - b == 1 && abs[b] == '.')) {
      out += '/';
      out.append(abs, b, e - b);
    }
    b = e + 1;
  }
  if (out.empty()) out = "/";
  return out;
}

// --- state --------------------------------------------------------------------------------
void set_error(uint32_t code) {
  uiTError_RT = code;
  if (code != 0 && code != ZU_FERR_EOF && code != ZU_FERR_NOTRIED) uiTxError_RT = code;
}
uint32_t error() { return uiTError_RT; }

void set_last_path(const std::string &path) {
  g_last_path.assign(path, 0, std::min(path.size(), kLastPathMax));
}
const std::string &last_path() { return g_last_path; }
const std::string &default_directory() { return g_default_dir; }
const std::string &search_path() { return g_search_path; }

void reset_state() {
  g_last_path.clear();
  g_default_dir.clear();
  g_search_path.clear();
  uiTError_RT = 0;
  uiTxError_RT = 0;
}


// --- opening names ------------------------------------------------------------------------
platform::open_params mode_params(uint32_t mode) {
  platform::open_params p;
  const uint32_t access = mode & 3;
  p.read = access != 1;
  p.write = access != 0;
  switch (mode & 0x70) {
    case 0x10: p.share_read = p.share_write = false; break;  // exclusive
    case 0x20: p.share_read = true; p.share_write = false; break;
    case 0x30: p.share_read = false; p.share_write = true; break;
    case 0x40: p.share_read = p.share_write = true; break;
    default:
      // No sharing bit: a reader lets others read, a writer lets others do nothing.
      p.share_read = !p.write;
      p.share_write = false;
      break;
  }
  if (mode & ZU_FO_CREATE) {
    p.read = p.write = true;
    p.disp = platform::disposition::create_always;
  }
  return p;
}

uint32_t open_name(const std::string &native, const platform::open_params &p, bool exists_only,
                   bool *existed) {
  const std::string path = resolve_case(native);
  uint32_t err = 0;
  const bool found = platform::path_query(path.c_str(), &err) != platform::path_kind::none;
  if (existed) *existed = found;
  set_last_path(full_path(path));
  set_error(err);
  if (exists_only) return found ? 1 : ZU_FILE_BAD;
  const uint32_t h = platform::file_open(path.c_str(), p, &err);
  set_error(err);
  return h;
}

uint32_t search_open(const char *name, const platform::open_params &p, const char *extra,
                     bool exists_only) {
  if (!name) {
    set_error(ZU_FERR_NOTRIED);
    return ZU_FILE_BAD;
  }
  const size_t len = std::strlen(name);
  if (len > kSearchNameMax) {
    set_last_path(std::string(name, kLongNameKept));
    set_error(ZU_FERR_NOTRIED);
    return ZU_FILE_BAD;
  }
  const std::string n = native_name(name);
  // An empty name (or a bare drive) would make every candidate its directory.
  if (n.empty() || is_absolute(n)) return open_name(n, p, exists_only);

  std::string first;
  bool have_first = false;
  uint32_t h = ZU_FILE_BAD;
  // The search ends at the first candidate that exists: when it cannot be opened (in use,
  // no access, or a create that must not replace it) its error is the answer, rather than
  // a file of the same name further down the path, or a new one made there.
  auto attempt = [&](const std::string &cand) {
    if (!have_first) {
      first = cand;
      have_first = true;
    }
    bool existed = false;
    h = open_name(cand, p, exists_only, &existed);
    return h == ZU_FILE_BAD && !existed && error() != platform::kErrSharing;
  };
  bool go = true;
  if (!g_default_dir.empty()) go = attempt(join(g_default_dir, n));
  if (go) for_each_entry(g_search_path, [&](const std::string &d) { return go = attempt(join(d, n)); });
  if (go && extra) {
    std::string list = native_name(extra);
    for (char &c : list)
      if (c == ',') c = ';';
    for_each_entry(list, [&](const std::string &d) { return go = attempt(join(native_name(d.c_str()), n)); });
  }
  if (go) go = attempt(join(platform::current_directory(), n));
  if (go) go = attempt(n);
  if (go) set_last_path(full_path(first));
  return h;
}

// --- ZuSetting ------------------------------------------------------------------------------
void setting_path(USUAL *pu) {
  const std::string old = g_search_path;
  if (pu->type == ZU_T_STRING) ZUSetPath(reinterpret_cast<const char *>(pu->value));
  *pu = USUAL{new_string(old), ZU_T_STRING};
}

void setting_default(USUAL *pu) {
  const std::string old = g_default_dir;
  if (pu->type == ZU_T_STRING) SetDefault(reinterpret_cast<const char *>(pu->value));
  *pu = USUAL{new_string(old), ZU_T_STRING};
}

}  // namespace zu::files

using namespace zu::files;

// --- settings of the search -----------------------------------------------------------------
// The default directory of SetDefault and of SetDefaultDir is one setting: the directory
// the search tries first, which the settings store keeps as "DefaultDir".
ZU_API void ZU_STDCALL SetDefault(const char *dir) { g_default_dir = directory_form(dir); }

ZU_API uint32_t ZU_STDCALL GetDefault(void) { return new_string(g_default_dir); }

ZU_API void ZU_STDCALL ZUSetPath(const char *path) {
  g_search_path.clear();
  if (!path) return;
  std::string list(path);
  for (char &c : list)
    if (c == ',') c = ';';
  for_each_entry(list, [](const std::string &e) {
    const std::string d = native_name(e.c_str());
    if (d.empty()) return true;
    if (!g_search_path.empty()) g_search_path += ';';
    g_search_path += d;
    return true;
  });
}

ZU_API uint32_t ZU_STDCALL ZUGetPath(void) { return new_string(g_search_path); }

namespace {
// A text of one character names a drive (the colon left off); drives name nothing here,
// so it clears the setting like an empty text.
std::string default_dir_form(const char *dir) {
  if (dir && dir[0] && !dir[1]) return std::string();
  return directory_form(dir);
}
}  // namespace

namespace {
// The "DefaultDir" value of the base key.
constexpr const char *kDefaultDirValue = "DefaultDir";
void store_default_dir(const std::string &dir) {
  zu::platform::settings::write(nullptr, kDefaultDirValue, zu::platform::settings::kTypeString,
                                dir.data(), dir.size());
}
}  // namespace

ZU_API void ZU_STDCALL SetDefaultDir(const char *dir) {
  g_default_dir = default_dir_form(dir);
  store_default_dir(g_default_dir);
}

ZU_API uint32_t ZU_STDCALL GetDefaultDir(void) { return new_string(g_default_dir); }

ZU_API uint32_t ZU_STDCALL DefaultDirInit(void) {
  namespace st = zu::platform::settings;
  st::value v;
  if (st::read(nullptr, kDefaultDirValue, &v) &&
      (v.type == st::kTypeString || v.type == st::kTypeExpandString)) {
    g_default_dir = default_dir_form(v.data.c_str());
  } else {
    store_default_dir(std::string());
    g_default_dir.clear();
  }
  return 0;
}

// There are no drives: every drive text names the one root, which becomes the current
// directory.
ZU_API ZU_LOGIC ZU_STDCALL DiskChange(const char *drive) {
  if (!drive || std::strlen(drive) >= 260) return 0;
  uint32_t err;
  const bool ok = zu::platform::change_directory("/", &err);
  set_error(err);
  return ok ? 1 : 0;
}

// --- attributes and masks -------------------------------------------------------------------
namespace {
struct attr_letter {
  char letter;
  uint32_t bit;
};
constexpr attr_letter kAttrLetters[] = {{'R', ZU_FATTR_READONLY},  {'H', ZU_FATTR_HIDDEN},
                                        {'S', ZU_FATTR_SYSTEM},    {'D', ZU_FATTR_DIRECTORY},
                                        {'A', ZU_FATTR_ARCHIVE},   {'C', ZU_FATTR_COMPRESSED},
                                        {'V', ZU_FATTR_VOLUME}};
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
}  // namespace

ZU_API uint32_t ZU_STDCALL FAttr2String(uint32_t attributes) {
  char buf[8];
  uint32_t n = 0;
  for (const attr_letter &a : kAttrLetters)
    if (attributes & a.bit) buf[n++] = a.letter;
  return n ? zu::gc::alloc_string_copy(buf, n) : 0;
}

ZU_API uint32_t ZU_STDCALL String2FAttr(const char *letters) {
  uint32_t bits = 0;
  if (!letters) return 0;
  for (const char *p = letters; *p; ++p)
    for (const attr_letter &a : kAttrLetters)
      if (*p == a.letter) bits |= a.bit;
  return bits;
}

ZU_API uint32_t ZU_STDCALL GetFAttr(USUAL value) {
  void *own = zu::arith::enter_frame(__builtin_frame_address(0));
  switch (value.type) {
    case ZU_T_NIL: return 0;
    case ZU_T_LONGINT: return value.value;
    case ZU_T_FLOAT: {
      double d = 0;
      if (value.value) std::memcpy(&d, reinterpret_cast<const void *>(value.value), sizeof d);
      if (!(d > 0)) return 0;
      return d >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
    }
    case ZU_T_STRING: return String2FAttr(reinterpret_cast<const char *>(value.value));
    default:
      MyTypeError(kSymGetFAttr, value, 1, ZU_T_LONGINT, 0, ZU_TE_NOSUBST, own);
      return 0;
  }
}

ZU_API const char *ZU_STDCALL GetFMask(USUAL value) {
  static char fallback[512];
  char *out = lpbScratchData_RT && uiScratchSize_RT >= 512
                  ? reinterpret_cast<char *>(lpbScratchData_RT)
                  : fallback;
  std::string mask;
  if (value.type == ZU_T_STRING && value.value &&
      ZuBlockHeader(value.value)->length < 261) {
    const char *text = reinterpret_cast<const char *>(value.value);
    const size_t n = std::strlen(text);
    mask = native_name(text);
    // A directory text (ending in a separator, or a bare drive) searches everything in it.
    if (mask.empty() || mask.back() == '/' || (n > 0 && text[n - 1] == ':')) mask += "*.*";
  } else {
    mask = "*.*";
  }
  std::memcpy(out, mask.c_str(), mask.size() + 1);
  return out;
}

ZU_API void ZU_STDCALL SplitPath(const char *path, char *drive, char *dir, char *name,
                                 char *ext) {
  auto put = [](char *buf, const char *from, size_t n) {
    if (!buf) return;
    n = std::min<size_t>(n, ZU_SPLIT_PART);
    if (n) std::memcpy(buf, from, n);
    buf[n] = 0;
  };
  if (!path) path = "";
  const size_t len = std::strlen(path);
  // Only a letter and a colon at the start make a drive part.
  const size_t drive_len = has_drive_prefix(path) ? 2 : 0;
  size_t dir_end = drive_len;
  for (size_t i = drive_len; i < len; ++i)
    if (path[i] == '\\' || path[i] == '/') dir_end = i + 1;
  size_t dot = len;
  for (size_t i = len; i > dir_end; --i)
    if (path[i - 1] == '.') {
      dot = i - 1;
      break;
    }
  put(drive, path, drive_len);
  if (dir) {
    put(dir, path + drive_len, dir_end - drive_len);
    for (char *p = dir; *p; ++p)
      if (*p == '\\') *p = '/';
  }
  put(name, path + dir_end, dot - dir_end);
  put(ext, path + dot, len - dot);
}

// --- environment ----------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL GetEnv(const char *name) {
  std::string v;
  if (!name || !zu::platform::env_get(name, &v)) return 0;
  if (v.size() > kEnvMax) v.resize(kEnvMax);
  return new_string(v);
}

ZU_API ZU_LOGIC ZU_STDCALL SetEnv(const char *name, const char *value, ZU_LOGIC append) {
  if (!name || !*name) return 0;
  if (!append) return zu::platform::env_set(name, value) ? 1 : 0;
  if (!value || !*value) return 0;
  std::string cur;
  zu::platform::env_get(name, &cur);
  if (!cur.empty() && cur.back() == ';' && value[0] == ';') ++value;
  if (!cur.empty() && cur.back() != ';' && value[0] != ';') cur += ';';
  cur += value;
  if (cur.size() >= kEnvMax) return 0;
  return zu::platform::env_set(name, cur.c_str()) ? 1 : 0;
}
