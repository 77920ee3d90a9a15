// Nation libraries for the tests of SetNatDLL, built from this one source in four forms:
//   NATGOOD.DLL   starts: the built-in functions with Upper replaced by one that writes
//                 '#' over the string, and texts of its own (version "Test nation");
//   NATREFUS.DLL  NATINIT writes that Upper into the table it is given and puts a
//                 comparison hook of its own in place, then refuses;
//   NATNOINI.DLL  has no NATINIT;
//   NATNOEXT.DLL  starts like NATGOOD but has no NATEXIT.
// NATEXIT counts its calls in an exported counter, so that a test can see it ran; NATINIT
// answers the exported nattest_init_answer (0: start, 7 in NATREFUS), which a test that
// keeps the library loaded can change before the next NATINIT.
#include <zuleno/nation.h>

namespace {

[[maybe_unused]] uint32_t ZU_STDCALL hash_upper(uint32_t s) {
  if (s) {
    char *p = reinterpret_cast<char *>(s);
    for (uint32_t i = 0, n = reinterpret_cast<const uint32_t *>(s)[-2]; i < n; ++i) p[i] = '#';
  }
  return s;
}

[[maybe_unused]] int32_t ZU_STDCALL always_equal(const char *, uint32_t, const char *, uint32_t) {
  return 0;
}

constexpr ZU_NATMSG kTexts[] = {{4096, "Month one"}, {4115, "Test nation"}};

}  // namespace

extern "C" ZU_API const ZU_NATMSGTABLE NATMSGTABLE = {2, kTexts};
extern "C" {
ZU_API int32_t nattest_exit_calls = 0;
#ifdef NATTEST_REFUSE
ZU_API int32_t nattest_init_answer = 7;
#else
ZU_API int32_t nattest_init_answer = 0;
#endif
}

#ifndef NATTEST_NO_INIT
extern "C" ZU_API int32_t ZU_STDCALL NATINIT(void *, ZU_NATIONTABLE *table) {
  NationBuiltinTable(table);
  table->Upper = hash_upper;
#ifdef NATTEST_REFUSE
  NationBuiltinHook(1, reinterpret_cast<void *>(always_equal));
#endif
  return nattest_init_answer;
}
#endif

#ifndef NATTEST_NO_EXIT
extern "C" ZU_API int32_t ZU_STDCALL NATEXIT(void) {
  ++nattest_exit_calls;
  return 0;
}
#endif
