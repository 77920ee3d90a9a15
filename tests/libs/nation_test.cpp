// Nation libraries for the tests of SetNatDLL, built from this one source in four forms:
//   NATGOOD.DLL   starts: the built-in functions with Upper replaced by one that writes
//                 '#' over the string, and texts of its own (version "Test nation");
//   NATREFUS.DLL  NATINIT writes that Upper into the table it is given, then refuses;
//   NATNOINI.DLL  has no NATINIT;
//   NATNOEXT.DLL  starts like NATGOOD but has no NATEXIT.
// NATEXIT counts its calls in an exported counter, so that a test can see it ran.
#include <zuleno/nation.h>

namespace {

[[maybe_unused]] uint32_t ZU_STDCALL hash_upper(uint32_t s) {
  if (s) {
    char *p = reinterpret_cast<char *>(s);
    for (uint32_t i = 0, n = reinterpret_cast<const uint32_t *>(s)[-2]; i < n; ++i) p[i] = '#';
  }
  return s;
}

constexpr ZU_NATMSG kTexts[] = {{4096, "Month one"}, {4115, "Test nation"}};

}  // namespace

extern "C" ZU_API const ZU_NATMSGTABLE NATMSGTABLE = {2, kTexts};
extern "C" {
ZU_API int32_t nattest_exit_calls = 0;
}

#ifndef NATTEST_NO_INIT
extern "C" ZU_API int32_t ZU_STDCALL NATINIT(void *, ZU_NATIONTABLE *table) {
  NationBuiltinTable(table);
  table->Upper = hash_upper;
#ifdef NATTEST_REFUSE
  return 7;
#else
  return 0;
#endif
}
#endif

#ifndef NATTEST_NO_EXIT
extern "C" ZU_API int32_t ZU_STDCALL NATEXIT(void) {
  ++nattest_exit_calls;
  return 0;
}
#endif
