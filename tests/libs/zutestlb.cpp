// A library of the language for the module tests: it registers its function table with
// the running runtime when it is loaded, a library exit procedure, and _ZUCanUnload.
#include <zuleno/dynmem.h>
#include <zuleno/zuleno.h>

#include <cstdarg>

extern "C" {
extern void *__dso_handle;
}

namespace {

ZU_LOGIC may_unload = 0;
int exit_calls = 0;

// A function of the counted convention: the sum of its LONGINT arguments.
ZU_RESULT ZU_CDECL lib_sum(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  int32_t sum = 0;
  for (uint32_t i = 0; i < ZU_COUNT_ARGS(count); ++i) {
    USUAL u = va_arg(ap, USUAL);
    if (u.type == ZU_T_LONGINT) sum += static_cast<int32_t>(u.value);
  }
  va_end(ap);
  return ZuResult(static_cast<uint32_t>(sum), ZU_T_LONGINT);
}
ZU_RESULT ZU_CDECL lib_shadowed(uint32_t, ...) { return ZuResult(2, ZU_T_LONGINT); }

// Atom numbers of the library's functions; 5001 is also a function of the application.
struct {
  uint32_t syms[2];
  ZU_FUNCENTRY entries[2];
} table = {{6001, 5001},
           {{reinterpret_cast<uint32_t>(&lib_sum), 3}, {reinterpret_cast<uint32_t>(&lib_shadowed), 1}}};

int32_t ZU_STDCALL lib_exit() {
  ++exit_calls;
  return 0;
}

__attribute__((constructor)) void start() {
  RTInit(nullptr, 0, 2, &table, "", 1, nullptr, &__dso_handle, nullptr, 0, 16, 0, 0, 0, 0);
  _RegisterWEP(lib_exit, &__dso_handle);
}

}  // namespace

extern "C" {
ZU_API ZU_LOGIC ZU_STDCALL _ZUCanUnload(void) { return may_unload; }
ZU_API void zutestlb_allow_unload(ZU_LOGIC allow) { may_unload = allow; }
ZU_API int zutestlb_exit_calls(void) { return exit_calls; }
}
