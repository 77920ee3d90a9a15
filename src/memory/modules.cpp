// The module registry and the lookups of functions by name and address; loading and
// freeing libraries of the language; calling a function by name with an array of
// arguments.
//
// A module's function table is n atom numbers followed at once by n (address, declared
// parameter count) pairs. Lookups search the modules in registration order, so a
// function of the application is found before one of the same name in a library.
//
// Invariants:
//  - Entry 0 is the application and is never removed; entries keep registration order.
//  - The registry changes only inside the critical section.
#include "memory/modules.h"

#include "core/startup.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"
#include "platform/modules.h"
#include "platform/platform.h"

#include <zuleno/callconv.h>
#include <zuleno/staticmem.h>

#include <memory>

namespace zu::modules {
namespace {

constexpr uint32_t kGrow = 10, kMax = 100;

struct module_entry {
  void *handle;
  uintptr_t base;
  const uint32_t *functions;
  uint32_t count;
  const ZU_ROOTTABLE *roots;
};

module_entry *entries;
uint32_t used, capacity;
void *remembered;
module_removed_hook removed_hook;
void *being_freed;

// Libraries loaded through _ZULoadLibrary: their handles can be asked for their base.
constexpr int kLoaded = 64;
void *loaded[kLoaded];

bool is_loaded_handle(void *h) {
  for (void *p : loaded)
    if (p && p == h) return true;
  return false;
}

uintptr_t base_of(void *handle) {
  if (!handle) return 0;
  if (is_loaded_handle(handle)) return zu::platform::module_base_of_handle(handle);
  return zu::platform::module_base_of_address(handle);
}

inline const ZU_FUNCENTRY *pairs(const module_entry &m) {
  return reinterpret_cast<const ZU_FUNCENTRY *>(m.functions + m.count);
}

// The first function of that name: its module entry and index, or false.
bool find(uint32_t sym, bool skip_zero_count, const module_entry **m, uint32_t *idx) {
  if (!sym) return false;
  for (uint32_t k = 0; k < used; ++k) {
    const module_entry &e = entries[k];
    if (!e.functions) continue;
    for (uint32_t i = 0; i < e.count; ++i) {
      if (e.functions[i] != sym) continue;
      if (skip_zero_count && pairs(e)[i].params == 0) break;
      *m = &e;
      *idx = i;
      return true;
    }
  }
  return false;
}

int find_module(void *handle) {
  uintptr_t base = base_of(handle);
  for (uint32_t k = 1; k < used; ++k)
    if (entries[k].handle == handle || (base && entries[k].base == base)) return static_cast<int>(k);
  return -1;
}

}  // namespace

bool register_module(const ZU_ROOTTABLE *roots, const uint32_t *functions, uint32_t count,
                     void *handle, bool raise_errors) {
  zu::gc::cs_guard cs;
  if (used >= kMax) {
    if (!raise_errors) return false;
    zu::gc::error_report r{31, zu::gc::kSymInit, "INIT", "Limit exceeded", nullptr, 0, true, kMax};
    zu::gc::raise(r);
    return false;
  }
  if (used == capacity) {
    void *p = entries ? MemRealloc(entries, (capacity + kGrow) * sizeof(module_entry))
                      : MemAlloc(kGrow * sizeof(module_entry));
    if (!p) {
      if (!raise_errors) return false;
      zu::gc::error_report r{31, zu::gc::kSymInit, "INIT", "Limit exceeded", nullptr, 0, true, used};
      zu::gc::raise(r);
      return false;
    }
    entries = static_cast<module_entry *>(p);
    capacity += kGrow;
  }
  entries[used++] = module_entry{handle, base_of(handle), functions, functions ? count : 0, roots};
  return true;
}

uint32_t count() { return used; }
const ZU_ROOTTABLE *root_table(uint32_t i) { return i < used ? entries[i].roots : nullptr; }

void reset() {
  if (entries) MemFree(entries);
  entries = nullptr;
  used = capacity = 0;
}

void *current_library() { return remembered; }
void *library_being_freed() { return being_freed; }

// Removes a module (never the application) and runs the axits of its classes' objects.
void remove_module(void *handle) {
  uint32_t base = 0;
  {
    zu::gc::cs_guard cs;
    int k = find_module(handle);
    base = static_cast<uint32_t>(k > 0 ? entries[k].base : base_of(handle));
    void *own = k > 0 ? entries[k].handle : handle;
    if (k > 0) {
      for (uint32_t i = static_cast<uint32_t>(k) + 1; i < used; ++i) entries[i - 1] = entries[i];
      entries[--used] = module_entry{};
    }
    handle = own;
  }
  zu::roots::run_module_axits(base, reinterpret_cast<uint32_t>(handle));
  if (removed_hook) removed_hook(base, reinterpret_cast<uint32_t>(handle));
}

module_removed_hook set_module_removed_hook(module_removed_hook fn) {
  module_removed_hook old = removed_hook;
  removed_hook = fn;
  return old;
}

}  // namespace zu::modules

using namespace zu::modules;

ZU_API void *ZU_STDCALL _ZULoadLibrary(const char *name) {
  void *h = zu::platform::library_load(name);
  if (!h) return nullptr;
  for (void *&p : loaded) {
    if (!p || p == h) {
      p = h;
      break;
    }
  }
  remembered = h;
  return h;
}

ZU_API ZU_LOGIC ZU_STDCALL _ZUFreeLibrary(void *module) {
  if (!module) return 0;
  using can_unload_fn = ZU_LOGIC(ZU_STDCALL *)(void);
  auto can = reinterpret_cast<can_unload_fn>(zu::platform::library_symbol(module, "_ZUCanUnload"));
  if (can && can() == 0) return 0;
  // The library exit procedure may be registered under the handle the module started with.
  void *own = module;
  {
    int k = find_module(module);
    if (k > 0) own = entries[k].handle;
  }
  int32_t ignored;
  if (!zu::startup::run_library_exit(module, &ignored) && own != module)
    zu::startup::run_library_exit(own, &ignored);
  CollectForced();
  remove_module(module);
  being_freed = module;
  bool ok = zu::platform::library_free(module);
  being_freed = nullptr;
  for (void *&p : loaded)
    if (p == module) p = nullptr;
  if (remembered == module) remembered = nullptr;
  return ok ? 1 : 0;
}

ZU_API void ZU_STDCALL FreeGuruTab(void *module) { remove_module(module); }
ZU_API void ZU_STDCALL __FreeGuruTab(void *module) { remove_module(module); }

ZU_API uint32_t ZU_STDCALL FunctionCount(void) { return used ? entries[0].count : 0; }

ZU_API uint32_t ZU_STDCALL FunctionList(void) {
  uint32_t n = FunctionCount();
  uint32_t arr = zu::gc::alloc_array(n);
  // The application's table does not move; the new array is not used before it is filled.
  for (uint32_t i = 0; i < n; ++i) *zu::gc::array_slot(arr, i) = USUAL{entries[0].functions[i], ZU_T_SYMBOL};
  return arr;
}

ZU_API uint32_t ZU_STDCALL FunctionSym2Ptr(uint32_t sym) {
  const module_entry *m;
  uint32_t i;
  return find(sym, false, &m, &i) ? pairs(*m)[i].address : 0;
}

ZU_API uint32_t ZU_STDCALL FParamCount(uint32_t sym) {
  const module_entry *m;
  uint32_t i;
  return find(sym, false, &m, &i) ? pairs(*m)[i].params : 0;
}

ZU_API uint32_t ZU_STDCALL GetGuruArgCount(uint32_t sym) {
  const module_entry *m;
  uint32_t i;
  return find(sym, true, &m, &i) ? pairs(*m)[i].params : 0;
}

ZU_API uint32_t ZU_STDCALL FunctionPtr2Sym(uint32_t address) {
  if (!address) return 0;
  for (uint32_t k = 0; k < used; ++k) {
    const module_entry &e = entries[k];
    for (uint32_t i = 0; i < e.count; ++i)
      if (pairs(e)[i].address == address) return e.functions[i];
  }
  return 0;
}

ZU_API uint64_t ZU_REGPARM(1) _GFA(uint32_t sym) {
  const module_entry *m;
  uint32_t i;
  if (!find(sym, false, &m, &i)) return 0;
  return (static_cast<uint64_t>(pairs(*m)[i].params) << 32) | pairs(*m)[i].address;
}

ZU_API ZU_RESULT ZU_STDCALL _CallSkelFunc(uint32_t sym, uint32_t array) {
  const module_entry *m;
  uint32_t i;
  if (!find(sym, false, &m, &i)) return ZuResult(0, ZU_T_NIL);
  uint32_t fn = pairs(*m)[i].address, declared = pairs(*m)[i].params;
  uint32_t len = array ? *reinterpret_cast<uint32_t *>(array) : 0;
  uint32_t n = len > declared ? len : declared;
  // The arguments are copied out before the call; nothing allocates in between.
  USUAL small[16];
  std::unique_ptr<USUAL[]> big;
  USUAL *args = small;
  if (n > 16) {
    big.reset(new USUAL[n]);
    args = big.get();
  }
  for (uint32_t k = 0; k < n; ++k) {
    USUAL *e = k < len ? zu::gc::array_slot(array, k) : nullptr;
    args[k] = e ? *e : USUAL{0, ZU_T_NIL};
  }
  uint32_t count_word = ZU_COUNT_WORD(len, declared);
  return zu_exec_call_counted(reinterpret_cast<const void *>(fn), count_word, args, n);
}
