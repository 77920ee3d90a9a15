// Loading, replacing and unloading the nation library; its numbered texts; start-up and
// shut-down of nation support and the services of core/subsystems.h.
//
// Start-up and NationInit load the library by its name through the loader's search (the
// runtime's own directory first), or the very file SetNatDLL found for that name.
//
// Order of a switch (SetNatDLL): find the file (beside the runtime first, then by the file
// search) and keep the path found; stop the library in use (NATEXIT, unload, built-in
// table back); load exactly that path and let NATINIT fill a scratch table, which becomes
// the live table only on success; on failure unload it again and start the default library
// (or keep the built-in table). Errors about missing entry points are raised only once the
// state is consistent again, because the error handler may leave through BREAK.
//
// Invariants (besides those of nation.h):
//  - lib_handle is not null exactly while a library's functions may be in the live table.
//  - lib_name names the library in use, or the one start-up will look for.
#include "nation/nation.h"

#include "core/subsystems.h"
#include "base/values.h"
#include "errors/errors.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "platform/locale_collate.h"
#include "platform/modules.h"
#include "platform/platform.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>


namespace zu::nation {
namespace {

constexpr char kDefaultName[] = "ZULENATN.DLL";
constexpr size_t kNameSize = 261;
constexpr size_t kPathSize = 4096;

char lib_name[kNameSize] = "ZULENATN.DLL";
// The file SetNatDLL found for lib_name; empty: the name is loaded through the loader's
// own search (beside the runtime, then the system's library path), never from the
// current directory.
char lib_path[kPathSize];
void *lib_handle;
const ZU_NATMSGTABLE *lib_messages;
bool messages_sorted;
uint32_t init_param;
char message_buffer[256];
// Counts the changes of the library in use, so that texts kept by other subsystems can
// tell that they are stale.
uint32_t generation;
path_lookup_fn path_lookup;

enum class start_result { started, not_loaded, no_init, refused };

void set_name(const char *name, const char *path) {
  snprintf(lib_name, sizeof lib_name, "%s", name);
  snprintf(lib_path, sizeof lib_path, "%s", path);
}

bool readable_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

// The path of the library file named name, written to path: beside the runtime for a name
// without a directory, then by the file search. The path always has a directory, so the
// loader opens exactly that file and does not search again.
bool find_library(const char *name, char *path) {
  if (!name || !*name) return false;
  char native[kPathSize];
  if (strlen(name) >= sizeof native) return false;
  size_t n = 0;
  for (; name[n]; ++n) native[n] = name[n] == '\\' ? '/' : name[n];
  native[n] = 0;
  if (!strchr(native, '/')) {
    // As everywhere in the file layer, a name that is not there as written matches a file
    // of the runtime's directory regardless of case.
    const std::string written = std::string(zu::platform::runtime_directory()) + native;
    const std::string beside = path_lookup ? path_lookup(written) : written;
    const int w = snprintf(path, kPathSize, "%s", beside.c_str());
    if (w > 0 && static_cast<size_t>(w) < kPathSize && readable_file(path)) return true;
  }
  // Otherwise the file search finds it, and the path it found is the one loaded.
  char found[kPathSize];
  if (!File(name)) return false;
  const uint32_t s = FPathName();
  const uint32_t len = zu::values::string_length(s);
  if (!len || len >= sizeof found) return false;
  memcpy(found, reinterpret_cast<const void *>(s), len);
  found[len] = 0;
  const int w = snprintf(path, kPathSize, "%s%s", strchr(found, '/') ? "" : "./", found);
  return w > 0 && static_cast<size_t>(w) < kPathSize;
}

bool check_sorted(const ZU_NATMSGTABLE *t) {
  for (uint32_t i = 1; i < t->count; ++i)
    if (t->messages[i - 1].number >= t->messages[i].number) return false;
  return true;
}

const char *find_text(uint32_t n) {
  if (!lib_handle || !lib_messages || !lib_messages->messages) return nullptr;
  const ZU_NATMSG *m = lib_messages->messages;
  if (!messages_sorted) {
    for (uint32_t i = 0; i < lib_messages->count; ++i)
      if (m[i].number == n) return m[i].text;
    return nullptr;
  }
  uint32_t lo = 0, hi = lib_messages->count;
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (m[mid].number < n) lo = mid + 1;
    else hi = mid;
  }
  return lo < lib_messages->count && m[lo].number == n ? m[lo].text : nullptr;
}

// Unloads a library handle when the scope ends, unless it was kept.
struct handle_guard {
  void *h;
  ~handle_guard() {
    if (h) zu::platform::library_free(h);
  }
};

// Loads the library (a path, or a name for the loader's search) and starts it; on success
// it is the library in use. answer, when given, receives what NATINIT answered.
start_result load_and_start(const char *path, int32_t *answer = nullptr) {
  dwLocaleID_RT = zu::platform::default_locale_id();
  dwCmpFlags_RT = 0;
  handle_guard g{zu::platform::library_load(path)};
  if (!g.h) return start_result::not_loaded;
  auto init = reinterpret_cast<ZU_NATINITFN>(zu::platform::library_symbol(g.h, "NATINIT"));
  if (!init) return start_result::no_init;
  // Slots the library leaves empty keep the built-in functions.
  ZU_NATIONTABLE scratch;
  builtin_table(&scratch);
  ZU_NATIONTABLE builtins = scratch;
  // A library that refuses may have replaced the comparison hooks on its way: they would
  // point into it once it is unloaded, so the hooks in force before NATINIT come back.
  void *const locale_before = set_locale_hook(nullptr), *const byte_before = set_byte_hook(nullptr);
  const int32_t r = init(g.h, &scratch);
  if (answer) *answer = r;
  if (r != 0) {
    if (auto exit_fn =
            reinterpret_cast<ZU_NATEXITFN>(zu::platform::library_symbol(g.h, "NATEXIT")))
      exit_fn();
    set_locale_hook(locale_before);
    set_byte_hook(byte_before);
    return start_result::refused;
  }
  void **slots = reinterpret_cast<void **>(&scratch);
  void *const *defaults = reinterpret_cast<void *const *>(&builtins);
  for (size_t i = 0; i < sizeof scratch / sizeof(void *); ++i)
    if (!slots[i]) slots[i] = defaults[i];
  table = scratch;
  lib_handle = g.h;
  g.h = nullptr;
  lib_messages = static_cast<const ZU_NATMSGTABLE *>(
      zu::platform::library_symbol(lib_handle, "NATMSGTABLE"));
  messages_sorted = lib_messages && check_sorted(lib_messages);
  ++generation;
  return start_result::started;
}

// Stops the library in use. Without NATEXIT it stays in use (answer -1) unless force is
// set, when it is unloaded all the same.
int32_t stop_library(bool force) {
  if (!lib_handle) return 0;
  auto exit_fn =
      reinterpret_cast<ZU_NATEXITFN>(zu::platform::library_symbol(lib_handle, "NATEXIT"));
  if (!exit_fn && !force) return -1;
  if (exit_fn) exit_fn();
  install_builtin();
  lib_messages = nullptr;
  messages_sorted = false;
  ++generation;
  void *h = lib_handle;
  lib_handle = nullptr;
  zu::platform::library_free(h);
  return exit_fn ? 0 : -1;
}

// Raises the error of a nation library without an entry point: general code gen, the
// function's predefined symbol.
void raise_missing_entry(uint32_t gen, const char *function) {
  zu::errors::start_error(gen, SysAddAtomUpperA(function), nullptr);
  MyErrorExec();
}

// NationInit with the kept parameter: the library of the current name, else the built-in
// table. raise: report a library without NATINIT through the error handler.
int32_t init_current(bool raise) {
  stop_library(true);
  install_builtin();
  dwLocaleID_RT = zu::platform::default_locale_id();
  dwCmpFlags_RT = 0;
  int32_t answer = 1;
  switch (load_and_start(*lib_path ? lib_path : lib_name, &answer)) {
    case start_result::started:
    case start_result::not_loaded: return 0;
    case start_result::no_init:
      if (raise) raise_missing_entry(ZU_EG_OPEN, "NationInit");
      return -1;
    case start_result::refused: return answer;  // NATINIT's own nonzero answer
  }
  return 1;
}

ZU_RESULT ext_descend(USUAL *args, uint32_t n, const uint32_t *) {
  if (n < 1) return ZuResult(0, ZU_T_NIL);
  USUAL v = args[0];
  if (v.type & ZU_T_REF) v = *reinterpret_cast<const USUAL *>(v.value);
  return table.Descend(v);
}

// A new STRING of the text (the null string for an empty one).
uint32_t new_string(const char *text) {
  return zu::gc::alloc_string_copy(text, static_cast<uint32_t>(strlen(text)));
}

// A new STRING of the library's text n. It goes through a buffer of its own, so that the
// shared message buffer (which an error record may point at) keeps its text.
uint32_t new_text_string(uint32_t n, const char *fallback) {
  char own[256];
  const char *t = find_text(n);
  snprintf(own, sizeof own, "%s", t && *t ? t : fallback);
  return new_string(own);
}

void *hook_argument(uint32_t count, va_list ap) {
  if (ZU_COUNT_ARGS(count) != 1) return nullptr;
  const USUAL a = va_arg(ap, USUAL);
  return a.type == ZU_T_PTR ? reinterpret_cast<void *>(a.value) : nullptr;
}

ZU_RESULT set_hook(const char *entry, void *fn, void *(*builtin_setter)(void *)) {
  if (!lib_handle) return ZuResult(reinterpret_cast<uint32_t>(builtin_setter(fn)), ZU_T_PTR);
  auto set = reinterpret_cast<ZU_NATSETFUNCFN>(zu::platform::library_symbol(lib_handle, entry));
  return ZuResult(set ? reinterpret_cast<uint32_t>(set(fn)) : 0u, ZU_T_PTR);
}

}  // namespace

bool library_in_use() { return lib_handle != nullptr; }
uint32_t library_generation() { return generation; }
void set_path_lookup(path_lookup_fn fn) { path_lookup = fn; }

const char *library_text(uint32_t n) {
  const char *t = find_text(n);
  snprintf(message_buffer, sizeof message_buffer, "%s", t ? t : "");
  return message_buffer;
}

const char *library_text_or_notice(uint32_t n) {
  const char *t = find_text(n);
  if (!lib_handle)
    snprintf(message_buffer, sizeof message_buffer, "Message #%u not available (Nation DLL missing)", n);
  else if (!t || !*t)
    snprintf(message_buffer, sizeof message_buffer, "Message #%u not available", n);
  else
    snprintf(message_buffer, sizeof message_buffer, "%s", t);
  return message_buffer;
}

// --- core/subsystems.h ----------------------------------------------------------------------
// A library that cannot start (no NATINIT, or NATINIT refuses) leaves the built-in table in
// force: the runtime starts without it, as it does when the file is missing. No error is
// raised here: the error handler is not ready during start-up.
bool startup() {
  const uint32_t self = static_cast<uint32_t>(
      zu::platform::module_base_of_address(reinterpret_cast<const void *>(&startup)));
  init_param = self;
  init_current(false);
  zu::pcode::set_external(zu::pcode::op_DESCEND, ext_descend);
  return true;
}

void shutdown() {
  stop_library(true);
  install_builtin();
  release_sort_fields();
  set_name(kDefaultName, "");
  init_param = 0;
}

const char *message_text(uint32_t n) { return library_text(n); }
void oem_to_ansi(char *p, uint32_t n) { table.Oem2AnsiBuff(p, p, n); }
void ansi_to_oem(char *p, uint32_t n) { table.Ansi2OemBuff(p, p, n); }

}  // namespace zu::nation

using namespace zu::nation;

ZU_API int32_t ZU_STDCALL NationInit(uint32_t param) {
  init_param = param;
  return init_current(true);
}

ZU_API int32_t ZU_STDCALL NationExit(void) {
  if (stop_library(false) != 0) {
    raise_missing_entry(ZU_EG_CLOSE, "NationExit");
    return -1;
  }
  return 0;
}

ZU_API ZU_LOGIC ZU_STDCALL SetNatDLL(const char *given) {
  if (!given || !*given || strlen(given) >= kNameSize) return 0;
  // The name may be a dynamic STRING's characters, and the file search allocates (the
  // found path): work on a copy, since the original may have moved by then.
  char name[kNameSize];
  snprintf(name, sizeof name, "%s", given);
  char path[kPathSize];
  if (!find_library(name, path)) return 0;
  if (stop_library(false) != 0) {
    // The library in use has no NATEXIT: it stays, and so does its name.
    raise_missing_entry(ZU_EG_CLOSE, "NationExit");
    return 0;
  }
  set_name(name, path);
  const start_result r = load_and_start(path);
  if (r == start_result::started) return 1;
  // The new library did not start (the built-in table is in force): the default library
  // takes its place again when it can.
  set_name(kDefaultName, "");
  load_and_start(kDefaultName);
  if (r == start_result::no_init) raise_missing_entry(ZU_EG_OPEN, "NationInit");
  return 0;
}

ZU_API uint32_t ZU_STDCALL GetNatDLL(void) {
  return new_string(lib_name);
}

ZU_API uint32_t ZU_STDCALL NVersion(void) {
  return new_text_string(ZU_NMSG_VERSION, "US ASCII (Internal)");
}

ZU_API uint32_t ZU_STDCALL ErrString(uint32_t gen) {
  const uint32_t n = gen < ZU_NMSG_GENERAL_COUNT ? uint32_t{ZU_NMSG_GENERAL} + gen
                                                 : uint32_t{ZU_NMSG_GENERAL_OTHER};
  return new_text_string(n, "");
}

ZU_API uint32_t ZU_STDCALL DosErrString(uint32_t os) {
  const uint32_t n =
      os < ZU_NMSG_OS_COUNT ? uint32_t{ZU_NMSG_OS} + os : uint32_t{ZU_NMSG_OS_OTHER};
  return new_text_string(n, "");
}

ZU_API const char *ZU_STDCALL _GetStringDXAX(uint32_t number) { return library_text(number); }

ZU_API ZU_RESULT ZU_CDECL SetWinCompFunc(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  void *fn = hook_argument(count, ap);
  va_end(ap);
  return set_hook("NATSETWINFUNC", fn, set_locale_hook);
}

ZU_API ZU_RESULT ZU_CDECL SetSkelCompFunc(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  void *fn = hook_argument(count, ap);
  va_end(ap);
  return set_hook("NATSETSKELFUNC", fn, set_byte_hook);
}
