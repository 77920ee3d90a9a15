// The default nation library, ZULENATN.DLL: English texts (messages.cpp) over the runtime's
// built-in functions for Windows-1252 and code page 850, which it takes from the runtime.
//
// Its functions collate through the runtime's comparison hooks, so NATSETWINFUNC and
// NATSETSKELFUNC replace those; NATEXIT puts back the hooks that were in force at NATINIT,
// so that a replacement made while this library was in use does not outlive it.
#include <zuleno/nation.h>

namespace {
void *hooks_at_init[2];
bool started;
}  // namespace

extern "C" ZU_API int32_t ZU_STDCALL NATINIT(void *module, ZU_NATIONTABLE *table) {
  if (!table) return 1;
  NationBuiltinTable(table);
  hooks_at_init[0] = NationBuiltinHook(0, nullptr);
  hooks_at_init[1] = NationBuiltinHook(1, nullptr);
  started = true;
  return 0;
}

extern "C" ZU_API int32_t ZU_STDCALL NATEXIT(void) {
  if (started) {
    NationBuiltinHook(0, hooks_at_init[0]);
    NationBuiltinHook(1, hooks_at_init[1]);
    started = false;
  }
  return 0;
}

extern "C" ZU_API void *ZU_STDCALL NATSETWINFUNC(void *fn) { return NationBuiltinHook(0, fn); }
extern "C" ZU_API void *ZU_STDCALL NATSETSKELFUNC(void *fn) { return NationBuiltinHook(1, fn); }
