// Database drivers and work-area management: loading driver libraries by name and
// chaining them into an area's operation table, building, opening, creating and closing
// work areas, the two settings tables, and start-up and shutdown of the database layer.
//
// Order of calls: ZUDBInit; for every area build_area (each driver of the chain loaded,
// its RDDINIT run on the table being built), then New and Open or Create; Close, Release
// and free_area when it ends; ZUDBExit closes what is left and releases the drivers (each
// exit entry called once, the libraries freed).
//
// Invariants:
//  1. A driver record's use count is the number of live area records (and temporary
//     tables) built with it; free_area and a failed build give their counts back.
//  2. A driver name holds only letters, digits, "_" and at most one "." (before its
//     extension): nothing in it can name a directory, so no program picks a library by
//     path through a driver name.
//  3. Word 91 (the exit entry) of the table is 0 whenever a driver's RDDINIT is called, so
//     a driver never inherits the exit entry of the driver before it.
//  4. An area that failed to open or to be created is freed with its driver-list copy and
//     leaves its slot empty.
#include "db/db.h"

#include <zuleno/diskio.h>
#include "core/subsystems.h"

#include "errors/errors.h"
#include "memory/dynmem.h"
#include "platform/driver_libraries.h"
#include "platform/modules.h"
#include "platform/platform.h"
#include "platform/settings_store.h"

#include <zuleno/atoms.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cassert>
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

namespace zu::db {
namespace {

struct driver_rec {
  driver_rec *next;
  ZU_RDDFUNC table[ZU_RDD_TABLE_WORDS];  // the table as the driver left it
  bool has_table;
  uint32_t uses;
  void *library;
  uint32_t file_sym;   // upper-case file name with extension
  uint32_t name_sym;   // driver name
  uint32_t kinds;      // kind mask (no driver sets one yet: 0 answers every mask)
  ZU_RDDINIT entry;
};

driver_rec *drivers = nullptr;
uint32_t start_count = 0;

// Settings 101 to 199 (index 1 to 99) and 200 to 299; registered with the collector as
// whole tables, so every stored value is a root while it is stored.
USUAL settings_low[100], settings_high[100];
bool settings_rooted = false;

const settings_store *the_store = nullptr;

USUAL string_usual(const char *p) { return USUAL{Psz2String(p ? p : ""), ZU_T_STRING}; }

std::string upper(const char *p, size_t n) {
  std::string s(p, n);
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string text_of(const USUAL &u) {
  if ((u.type & 0xFFu) == ZU_T_STRING && u.value)
    return std::string(reinterpret_cast<const char *>(u.value), SLen(u.value));
  return std::string();
}

int32_t post_load_error(uint32_t gen, uint32_t sub, const char *func, uint32_t os,
                        const char *file) {
  ErrInfo e = record(nullptr, gen, sub, 2);
  e.symFunc = sym_of(func);
  e.dwOsCode = os;
  e.pszFileName = file;
  return post(e);
}

bool valid_driver_name(const std::string &n) {
  if (n.empty()) return false;
  int dots = 0;
  for (char c : n) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') {
      return false;
    }
  }
  return n.front() != '.' && n.back() != '.';
}

// Loads (or finds) one driver and runs its RDDINIT on the table; 0 or -1.
int32_t load_driver(uint32_t name_sym, ZU_RDDFUNC *table, uint32_t *size) {
  const char *raw = SysGetAtomName(name_sym);
  const std::string name = upper(raw ? raw : "", raw ? std::strlen(raw) : 0);
  std::string file = name;
  if (file.find('.') == std::string::npos) file += ".RDD";
  if (!valid_driver_name(name)) {
    return post_load_error(ZU_EG_OPEN, ZU_DBSUB_DRIVER_LOAD, "LOADLIBRARY()", 0, file.c_str());
  }
  const uint32_t file_sym = SysAddAtom(file.c_str());
  driver_rec *rec = drivers;
  while (rec && rec->file_sym != file_sym) rec = rec->next;
  if (!rec) {
    rec = static_cast<driver_rec *>(MemCAlloc(1, sizeof(driver_rec)));
    if (!rec) return post_load_error(ZU_EG_OPEN, ZU_DBSUB_NOMEM, "__LOADDRIVER()", 0, nullptr);
    uint32_t os = 0;
    rec->library = zu::platform::driver_library_load(file.c_str(), &os);
    if (!rec->library) {
      MemFree(rec);
      return post_load_error(ZU_EG_OPEN, ZU_DBSUB_DRIVER_LOAD, "LOADLIBRARY()", os, file.c_str());
    }
    rec->entry = reinterpret_cast<ZU_RDDINIT>(zu::platform::library_symbol(rec->library, "RDDINIT"));
    if (!rec->entry) {
      zu::platform::library_free(rec->library);
      MemFree(rec);
      return post_load_error(ZU_EG_NOFUNC, ZU_DBSUB_DRIVER_NOINIT, "__LOADDRIVER", 0, file.c_str());
    }
    rec->file_sym = file_sym;
    rec->name_sym = SysAddAtom(name.c_str());
    rec->next = drivers;
    drivers = rec;
  }
  ErrInfo &err = zu::errors::current();
  err = record(nullptr, 0, 0, 0);
  table[ZU_RDD_EXIT_WORD] = nullptr;
  if (rec->entry(ZU_RDD_VERSION, table, size, current, &err) != 0) {
    ErrInfo copy = err;
    return post(copy);
  }
  if (!rec->has_table) {
    std::memcpy(rec->table, table, sizeof rec->table);
    rec->has_table = true;
  }
  ++rec->uses;
  return 0;
}

driver_rec *find_by_name(uint32_t name_sym) {
  const char *raw = SysGetAtomName(name_sym);
  std::string file = upper(raw ? raw : "", raw ? std::strlen(raw) : 0);
  if (file.find('.') == std::string::npos) file += ".RDD";
  const uint32_t fs = SysFindAtom(file.c_str());
  for (driver_rec *r = drivers; r; r = r->next)
    if (fs && r->file_sym == fs) return r;
  return nullptr;
}

void give_back_uses(const uint32_t *list, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (driver_rec *r = find_by_name(list[1 + i]))
      if (r->uses) --r->uses;
}

// The chain of a driver name: "QUILLO" is ZULEDBF, _QUILLO, QUILLO; any other name N is
// ZULEDBF, N (ZULEDBF alone for ZULEDBF itself); the empty name is the default driver.
std::string default_name() {
  USUAL *d = setting(ZU_SET_DEFAULT_DRIVER);
  return d ? upper(text_of(*d).c_str(), text_of(*d).size()) : std::string();
}
}  // namespace

// The driver list of a name as count + symbols in a buffer of 4 words.
void chain_of(const std::string &given, uint32_t out[4]) {
  const std::string n = given.empty() ? default_name() : upper(given.c_str(), given.size());
  const uint32_t dbf = SysAddAtom("ZULEDBF");
  if (n == "QUILLO") {
    out[0] = 3;
    out[1] = dbf;
    out[2] = SysAddAtom("_QUILLO");
    out[3] = SysAddAtom("QUILLO");
  } else if (n.empty() || n == "ZULEDBF") {
    out[0] = 1;
    out[1] = dbf;
  } else {
    out[0] = 2;
    out[1] = dbf;
    out[2] = SysAddAtom(n.c_str());
  }
}

// Builds an area record for a driver list (not entered in any slot); nullptr with the
// error posted.
ZU_AREA *build_area(const uint32_t *list) {
  if (!list) {
    ErrInfo e = record(nullptr, ZU_EG_OPEN, ZU_DBSUB_DRIVER_LOAD, 2);
    post(e);
    return nullptr;
  }
  ZU_RDDFUNC table[ZU_RDD_TABLE_WORDS];
  std::memcpy(table, base_table, sizeof table);
  uint32_t size = kBaseAreaSize;
  const uint32_t n = list[0];
  for (uint32_t i = 0; i < n; ++i) {
    if (load_driver(list[1 + i], table, &size) != 0) {
      give_back_uses(list, i);
      return nullptr;
    }
  }
  if (size < kBaseAreaSize) size = kBaseAreaSize;
  uint32_t *copy = static_cast<uint32_t *>(MemCAlloc(n + 1, 4));
  ZU_AREA *a = copy ? static_cast<ZU_AREA *>(MemCAlloc(1, size)) : nullptr;
  if (!a) {
    if (copy) MemFree(copy);
    give_back_uses(list, n);
    ErrInfo e = record(nullptr, ZU_EG_OPEN, ZU_DBSUB_NOMEM, 2);
    post(e);
    return nullptr;
  }
  std::memcpy(copy, list, (n + 1) * 4);
  std::memcpy(a->ops, table, sizeof a->ops);
  a->uiArea = current;
  a->drivers = copy;
  root_area(a);
  return a;
}

void free_area(ZU_AREA *a) {
  if (!a) return;
  unroot_area(a);
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (open[n] == a) {
      open[n] = nullptr;
      aliases[n] = 0;
    }
  if (open[0] == a) {
    open[0] = nullptr;
    aliases[0] = 0;
    _UnRegisterFields();
  }
  if (a->drivers) {
    give_back_uses(a->drivers, a->drivers[0]);
    MemFree(a->drivers);
  }
  MemFree(a);
}

bool close_current() {
  ZU_AREA *a = open[0];
  if (!a) return true;
  const bool closed = call::Close(a) == 0;
  const bool released = call::Release(a) == 0;
  free_area(a);
  check();
  return closed && released;
}

USUAL *setting(uint32_t code) {
  if (code >= 101 && code <= 199) return &settings_low[code - 100];
  if (code >= 200 && code <= 299) return &settings_high[code - 200];
  return nullptr;
}

namespace {
// The index-locking switches live in the runtime's settings store (the registry values
// "HPLock" and "NewIndexLockOffset").
bool switch_of(const char *name, zu::platform::settings::index_switch *w) {
  using zu::platform::settings::index_switch;
  if (std::strcmp(name, "HPLock") == 0) return *w = index_switch::hp_lock, true;
  if (std::strcmp(name, "NewIndexLockOffset") == 0) return *w = index_switch::new_index_lock_offset, true;
  return false;
}
bool registry_get(const char *name, uint32_t *value) {
  zu::platform::settings::index_switch w;
  if (!switch_of(name, &w)) return false;
  *value = zu::platform::settings::read_index_switch(w) ? 1 : 0;
  return true;
}
bool registry_put(const char *name, uint32_t value) {
  zu::platform::settings::index_switch w;
  return switch_of(name, &w) && zu::platform::settings::write_index_switch(w, value != 0);
}
const settings_store registry_store{registry_get, registry_put};
}  // namespace

void set_settings_store(const settings_store *s) { the_store = s; }
const settings_store *store() { return the_store ? the_store : &registry_store; }

namespace {

bool alias_taken(uint32_t alias) {
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (open[n] && n != current && aliases[n] == alias) return true;
  return false;
}

// Steps shared by ZUDBUseArea and ZUDBCreate up to a built area in the current slot.
struct open_plan {
  ZU_OPENINFO request{};
  uint32_t alias = 0;
};

// Trims the name, upper-cases the caller's text (a copy when it cannot be written) and
// splits it into the request; false with the open error posted when a part is too long.
bool prepare_name(char *file, open_plan &p) {
  const size_t len = std::strlen(file);
  if (zu::platform::writable(file, len + 1)) {
    for (size_t i = 0; i < len; ++i)
      file[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(file[i])));
  }
  std::string f = upper(file, len);
  const size_t b = f.find_first_not_of(" \t");
  if (b == std::string::npos) f.clear();
  else f = f.substr(b, f.find_last_not_of(" \t") - b + 1);
  size_t sep = f.find_last_of("/\\:");
  sep = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = f.find_last_of('.');
  if (dot == std::string::npos || dot < sep) dot = f.size();
  const std::string stem = f.substr(0, dot), ext = f.substr(dot);
  if (stem.size() >= sizeof p.request.name || ext.size() >= sizeof p.request.ext) {
    ErrInfo e = record(nullptr, ZU_EG_OPEN, 0, 2);
    e.pszFileName = file;
    e.pszDescription = "File name too long";
    post(e);
    return false;
  }
  std::memcpy(p.request.name, stem.c_str(), stem.size() + 1);
  std::memcpy(p.request.ext, ext.c_str(), ext.size() + 1);
  p.alias = SysAddAtom(f.substr(sep, dot - sep).c_str());
  return true;
}

// Builds the area in the current slot: the open area there is closed first; an alias in
// use elsewhere is refused. Returns the new area, entered and current.
ZU_AREA *enter_new_area(const uint32_t *list, uint32_t alias) {
  if (open[current] && !close_current()) return nullptr;
  if (alias_taken(alias)) {
    USUAL v = string_usual(SysGetAtomName(alias));
    ArgError(&v, ZU_DBSUB_ALIAS_INUSE, 0);
    return nullptr;
  }
  uint32_t chain[4];
  if (!list) {
    chain_of(std::string(), chain);
    list = chain;
  }
  ZU_AREA *a = build_area(list);
  if (!a) return nullptr;
  a->alias = alias;
  open[current] = a;
  aliases[current] = alias;
  make_current(current);
  return a;
}

void discard(ZU_AREA *a) {
  call::Release(a);
  free_area(a);
}

}  // namespace

bool startup() {
  ErrInfo templ = record(nullptr, 0, 0, 0);
  fields_startup();
  commands_startup();
  return ZUDBInit(&templ, sizeof templ) == 0;
}

void shutdown() {
  ZUDBExit();
  fields_shutdown();
}

}  // namespace zu::db

using namespace zu::db;

ZU_API int32_t ZU_STDCALL ZUDBInit(ErrInfo *templ, uint32_t size) {
  if (size != sizeof(ErrInfo)) {
    if (templ) {
      std::memset(templ, 0, size < sizeof(ErrInfo) ? size : sizeof(ErrInfo));
      if (size >= offsetof(ErrInfo, dwGenCode) + 4) {
        templ->dwSubCode = ZU_DBSUB_ERRINFO_SIZE;
        templ->dwGenCode = ZU_EG_INTERNAL;
      }
    }
    return -1;
  }
  ++start_count;
  if (templ) zu::errors::current() = *templ;
  reset_tables();
  std::memset(settings_low, 0, sizeof settings_low);
  std::memset(settings_high, 0, sizeof settings_high);
  if (!settings_rooted) {
    RegisterKid(settings_low, 100, 1);
    RegisterKid(settings_high, 100, 1);
    settings_rooted = true;
  }
  *setting(ZU_SET_DEFAULT_DRIVER) = string_usual("KORVEL");
  fNeterror_RT = 0;
  drivers = nullptr;
  uint32_t v = 0;
  const settings_store *s = store();
  *setting(ZU_SET_HPLOCK) = USUAL{(s && s->get && s->get("HPLock", &v) && v) ? 1u : 0u, ZU_T_LOGIC};
  v = 0;
  *setting(ZU_SET_NEWINDEXLOCK) = USUAL{(s && s->get && s->get("NewIndexLockOffset", &v) && v) ? 1u : 0u, ZU_T_LOGIC};
  *setting(ZU_SET_ANSI_CODEPAGE) = USUAL{1252, ZU_T_LONGINT};
  *setting(ZU_SET_OEM_CODEPAGE) = USUAL{850, ZU_T_LONGINT};
  DiskioSLR(ZU_DISKIO_START);
  started = true;
  make_current(1);
  return 0;
}

ZU_API int32_t ZU_STDCALL ZUDBExit(void) {
  if (!started) return -1;
  ZUDBCloseAll();
  // Invariant 1: with every area closed, no driver is counted as used any more.
  for (driver_rec *r = drivers; r; r = r->next) assert(r->uses == 0);
  for (driver_rec *r = drivers; r;) {
    driver_rec *next = r->next;
    if (r->uses) --r->uses;
    bool free_library = true;
    const auto exit_entry =
        r->has_table ? reinterpret_cast<ZU_RDDEXIT>(r->table[ZU_RDD_EXIT_WORD]) : nullptr;
    if (exit_entry) {
      char name[ZU_RDD_NAME] = {};
      const char *n = SysGetAtomName(r->name_sym);
      std::strncpy(name, n ? n : "", sizeof name - 1);
      const int32_t rc = exit_entry(name, static_cast<uint32_t>(std::strlen(name)));
      // A driver that is not done (or still counted) keeps its code mapped; the record
      // goes with the layer all the same, since nothing can reach it afterwards.
      free_library = rc == 0 && r->uses == 0 && name[0] != 0;
    }
    if (free_library) zu::platform::library_free(r->library);
    MemFree(r);
    r = next;
  }
  drivers = nullptr;
  if (settings_rooted) {
    UnRegisterKid(settings_high);
    UnRegisterKid(settings_low);
    settings_rooted = false;
  }
  std::memset(settings_low, 0, sizeof settings_low);
  std::memset(settings_high, 0, sizeof settings_high);
  _UnRegisterFields();
  reset_tables();
  DiskioSLR(ZU_DISKIO_STOP);
  started = false;
  if (start_count) --start_count;
  return 0;
}

namespace {
// The first steps of ZUDBUseArea and ZUDBCreate: the error record cleared, a missing file
// name refused (1005), the network error reset, the name prepared and the alias made an
// atom. False when the open or create must end here (the error is posted).
bool begin_open(char *file, const char *alias, open_plan &p) {
  MyErrorClear();
  if (!file) {
    ArgError(nullptr, ZU_DBSUB_ARG_MISSING, 0);
    return false;
  }
  fNeterror_RT = 0;
  if (!prepare_name(file, p)) return false;
  if (alias && *alias) p.alias = SysAddAtomUpperA(alias);
  return true;
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL ZUDBUseArea(ZU_LOGIC newArea, const uint32_t *list, char *file,
                                       const char *alias, ZU_LOGIC shared, ZU_LOGIC readOnly) {
  open_plan p;
  if (!begin_open(file, alias, p)) return 0;
  if (newArea) {
    uint32_t previous;
    if (!ZUDBSelect(0, &previous)) return 0;
  } else if (current == 0) {
    make_current(1);
  }
  p.request.area = current;
  p.request.alias = p.alias;
  p.request.shared = shared ? 1 : 0;
  p.request.readOnly = readOnly ? 1 : 0;
  ZU_AREA *a = enter_new_area(list, p.alias);
  if (!a) return 0;
  if (call::New(a) == 0) {
    if (call::Open(a, &p.request) == 0) return 1;
    call::Close(a);
  }
  discard(a);
  return 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBCreate(char *file, uint32_t structure, const uint32_t *list,
                                      ZU_LOGIC newArea, const char *alias,
                                      const char *delimiter, ZU_LOGIC keepOpen,
                                      ZU_LOGIC openInstead) {
  open_plan p;
  if (!begin_open(file, alias, p)) return 0;
  if (newArea) {
    uint32_t previous;
    if (first_free() >= kNoArea) {
      ErrInfo e = record(nullptr, ZU_EG_CREATE, ZU_DBSUB_NO_FREE_AREA, 2);
      e.symFunc = sym_of("ZUDBCREATE");
      post(e);
      return 0;
    }
    ZUDBSelect(0, &previous);
  } else if (current == 0) {
    make_current(1);
  }
  p.request.area = current;
  p.request.alias = p.alias;
  // Closing the area that was there and the drivers' RDDINIT may allocate.
  zu::gc::root_guard keep(&structure);
  ZU_AREA *a = enter_new_area(list, p.alias);
  if (!a) return 0;
  bool ok = call::New(a) == 0 && call::CreateFields(a, structure) == 0;
  if (ok && delimiter) {
    USUAL d = USUAL{Psz2String(delimiter), ZU_T_STRING};
    zu::gc::root_guard keep(&d);
    ok = call::Info(a, 6, &d) == 0;
  }
  if (ok) ok = (openInstead ? call::Open(a, &p.request) : call::Create(a, &p.request)) == 0;
  if (!ok) {
    call::Close(a);
    discard(a);
    return 0;
  }
  if (!keepOpen) close_current();
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBCloseArea(void) {
  if (!open[0]) {
    xNoTableError(0);
    return 0;
  }
  return close_current() ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBCloseAll(void) {
  bool failed = false;
  for (uint32_t n = 1; n <= kMaxArea; ++n) {
    if (!open[n]) continue;
    make_current(n);
    if (!close_current()) failed = true;
  }
  make_current(1);
  return failed ? 1 : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBRDDInfo(uint32_t code, USUAL *value) {
  USUAL *s = setting(code);
  if (!s) {
    *value = USUAL{0, ZU_T_NIL};
    return 1;
  }
  if ((value->type & 0xFFu) == ZU_T_NIL) {
    *value = *s;
    return 1;
  }
  const USUAL old = *s;
  *s = *value;
  *value = old;
  return 1;
}

ZU_API uint32_t ZU_STDCALL ZUDBRddSetDefault(const char *name) {
  USUAL old = *setting(ZU_SET_DEFAULT_DRIVER);
  zu::gc::root_guard keep(&old);
  if (name) {
    const std::string n = upper(name, std::strlen(name));
    *setting(ZU_SET_DEFAULT_DRIVER) = string_usual(n.c_str());
  }
  if ((old.type & 0xFFu) == ZU_T_STRING) return old.value;
  return Psz2String("");
}

ZU_API uint32_t ZU_STDCALL ZUDBRddName(void) {
  if (!open[0]) return Psz2String(default_name().c_str());
  return Psz2String(driver_name(open[0]));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBRddList(uint32_t *list, uint32_t mask) {
  if (!list || list[0] == 0) return 0;
  uint32_t k = 0;
  for (driver_rec *r = drivers; r; r = r->next) {
    if ((r->kinds & mask) != r->kinds) continue;
    if (k >= list[0]) break;
    list[1 + k++] = r->name_sym;
  }
  return 1;
}

ZU_API uint32_t ZU_STDCALL ZUDBRddCount(uint32_t mask) {
  uint32_t k = 0;
  for (driver_rec *r = drivers; r; r = r->next)
    if ((r->kinds & mask) == r->kinds) ++k;
  return k;
}

namespace {
// Asks an operation of the current area, or of a temporary area built for the chain when
// no area is open; the STRING it gives, or the empty string.
template <class Ask>
uint32_t ask_extension(const uint32_t *list, Ask ask) {
  USUAL v{0, ZU_T_NIL};
  zu::gc::root_guard keep(&v);
  if (open[0] && !list) {
    ask(open[0], &v);
  } else {
    uint32_t chain[4];
    if (!list) {
      chain_of(std::string(), chain);
      list = chain;
    }
    if (ZU_AREA *a = build_area(list)) {
      ask(a, &v);
      free_area(a);
    }
  }
  if ((v.type & 0xFFu) == ZU_T_STRING && v.value) return v.value;
  return Psz2String("");
}
}  // namespace

ZU_API uint32_t ZU_STDCALL ZUDBOrdBagExt(void) {
  return ask_extension(nullptr, [](ZU_AREA *a, USUAL *v) {
    ZU_ORDERINFO r{};
    r.result = USUAL{0, ZU_T_NIL};
    zu::gc::root_guard keep(&r.result);
    call::OrderInfo(a, 8, &r);
    *v = r.result;
  });
}

ZU_API uint32_t ZU_STDCALL ZUDBMemoExt(const uint32_t *list) {
  return ask_extension(list, [](ZU_AREA *a, USUAL *v) { call::Info(a, 37, v); });
}
