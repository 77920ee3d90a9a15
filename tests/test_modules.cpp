// The module registry: lookups by name and address across modules, calling a function
// by name with an array of arguments, loading and freeing a library of the language.
#include "helpers/gc_heap.h"
#include "helpers/start.h"

#include <dlfcn.h>

#include <cstdarg>
#include <string>

using namespace zutest;

namespace {

// app_echo leaves what it was called with in these two globals, and the tests read them once
// _CallSkelFunc has returned. Nothing clears them between calls, so a test that must tell fresh
// values from old ones has to overwrite last_args first.
uint32_t last_count_word;
USUAL last_args[6];

ZU_RESULT ZU_CDECL app_echo(uint32_t count, ...) {
  last_count_word = count;
  // Reading up to the larger of the two counts also captures the padding: with 2 arguments passed
  // and 4 declared, n is 4. The loop's limit of 6 keeps the writes inside last_args.
  uint32_t n = ZU_COUNT_ARGS(count) > ZU_COUNT_PARAMS(count) ? ZU_COUNT_ARGS(count) : ZU_COUNT_PARAMS(count);
  va_list ap;
  va_start(ap, count);
  for (uint32_t i = 0; i < n && i < 6; ++i) last_args[i] = va_arg(ap, USUAL);
  va_end(ap);
  return ZuResult(0x55, ZU_T_LONGINT);
}
ZU_RESULT ZU_CDECL app_other(uint32_t, ...) { return ZuResult(1, ZU_T_LONGINT); }

// The arrays run in parallel: syms[i] names entries[i], which holds an address and a declared
// parameter count. The address 0x1234 under 5003 is no function; it serves only for lookups and
// must not be called.
struct {
  uint32_t syms[3];
  ZU_FUNCENTRY entries[3];
} app_table = {{5001, 5002, 5003},
               {{reinterpret_cast<uint32_t>(&app_other), 0},
                {reinterpret_cast<uint32_t>(&app_echo), 4},
                {0x1234, 2}}};

class Modules : public ::testing::Test {
 protected:
  void SetUp() override {
    // The function count has to match the length of both arrays in app_table.
    ASSERT_EQ(0, zutest::start_runtime({.functions = 3, .table = &app_table}));
  }
  void TearDown() override { RTExit(); }
};

TEST_F(Modules, LookupsInTheApplicationsTable) {
  EXPECT_EQ(3u, FunctionCount());
  EXPECT_EQ(3u, Memory(32));
  EXPECT_EQ(reinterpret_cast<uint32_t>(&app_echo), FunctionSym2Ptr(5002));
  EXPECT_EQ(4u, FParamCount(5002));
  EXPECT_EQ(0u, FunctionSym2Ptr(9999));
  EXPECT_EQ(0u, FParamCount(9999));
  EXPECT_EQ(0u, FunctionSym2Ptr(0));
  EXPECT_EQ(5003u, FunctionPtr2Sym(0x1234));
  EXPECT_EQ(0u, FunctionPtr2Sym(0x4321));
  // One 64-bit answer carries both lookups: the address in the low half, the parameter count in
  // the high half.
  uint64_t gfa = _GFA(5002);
  EXPECT_EQ(reinterpret_cast<uint32_t>(&app_echo), static_cast<uint32_t>(gfa));
  EXPECT_EQ(4u, static_cast<uint32_t>(gfa >> 32));
  EXPECT_EQ(0u, _GFA(9999));
  uint32_t list = FunctionList();
  ASSERT_NE(0u, list);
  EXPECT_EQ(ZU_K_ARRAY, hdr(list)->kind);
  ASSERT_EQ(3u, words(list)[0]);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ZU_T_SYMBOL, elem(list, i)->type);
    EXPECT_EQ(5001 + i, elem(list, i)->value);
  }
  EXPECT_TRUE(_DynCheck());
}

TEST_F(Modules, CallSkelFuncPassesTheLargerCountAndPadsWithNil) {
  static USUAL root[1];
  // The root is static because it stays registered until RTExit in TearDown, after the test body's
  // locals are gone.
  RegisterKid(root, 1, 1);
  root[0] = USUAL{new_array(2), ZU_T_ARRAY};
  *elem(root[0].value, 0) = USUAL{10, ZU_T_LONGINT};
  // The string is made before elem() takes the slot's address, since an allocation may move the
  // array; going through root[0] afterwards finds its current place.
  uint32_t s = str("two");
  *elem(root[0].value, 1) = USUAL{s, ZU_T_STRING};
  // With this filler, the NILs expected in slots 2 and 3 can only come from the call below.
  memset(last_args, 0xEE, sizeof last_args);
  USUAL r = ZuUsualOf(_CallSkelFunc(5002, root[0].value));
  EXPECT_EQ(0x55u, r.value);
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(2u, ZU_COUNT_ARGS(last_count_word)) << "array length";
  EXPECT_EQ(4u, ZU_COUNT_PARAMS(last_count_word)) << "declared count";
  EXPECT_EQ(10u, last_args[0].value);
  EXPECT_EQ(ZU_T_STRING, last_args[1].type);
  EXPECT_EQ("two", text(last_args[1].value));
  EXPECT_EQ(ZU_T_NIL, last_args[2].type);
  EXPECT_EQ(ZU_T_NIL, last_args[3].type);
  r = ZuUsualOf(_CallSkelFunc(9999, root[0].value));
  EXPECT_EQ(ZU_T_NIL, r.type);
  // A null array counts as no arguments. Slot 0 held 10 from the first call, so NIL there shows
  // that it was padded anew.
  r = ZuUsualOf(_CallSkelFunc(5002, 0));
  EXPECT_EQ(0u, ZU_COUNT_ARGS(last_count_word));
  EXPECT_EQ(ZU_T_NIL, last_args[0].type);
}

TEST_F(Modules, ALibraryIsLoadedSearchedRefusesToGoAndIsFreed) {
  EXPECT_EQ(nullptr, _ZULoadLibrary("NO_SUCH_LIBRARY.DLL"));
  EXPECT_FALSE(_ZUFreeLibrary(nullptr));
  void *lib = _ZULoadLibrary("ZUTESTLB.DLL");  // found beside the runtime
  ASSERT_NE(nullptr, lib) << dlerror();
  EXPECT_EQ(2u, _GetRTCount());
  auto allow = reinterpret_cast<void (*)(ZU_LOGIC)>(dlsym(lib, "zutestlb_allow_unload"));
  auto exits = reinterpret_cast<int (*)()>(dlsym(lib, "zutestlb_exit_calls"));
  ASSERT_NE(nullptr, allow);
  ASSERT_NE(nullptr, exits);
  // The library's function is found by name; a name both define finds the application's.
  uint32_t sum = FunctionSym2Ptr(6001);
  ASSERT_NE(0u, sum);
  EXPECT_EQ(3u, FParamCount(6001));
  EXPECT_EQ(reinterpret_cast<uint32_t>(&app_other), FunctionSym2Ptr(5001));
  EXPECT_EQ(6001u, FunctionPtr2Sym(sum));
  // The application declares 5001 with 0 parameters: GetGuruArgCount goes on to the library.
  EXPECT_EQ(0u, FParamCount(5001));
  EXPECT_EQ(1u, GetGuruArgCount(5001));
  static USUAL root[1];
  RegisterKid(root, 1, 1);
  root[0] = USUAL{new_array(3), ZU_T_ARRAY};
  for (uint32_t i = 0; i < 3; ++i) *elem(root[0].value, i) = USUAL{i + 1, ZU_T_LONGINT};
  EXPECT_EQ(6u, ZuUsualOf(_CallSkelFunc(6001, root[0].value)).value);

  EXPECT_FALSE(_ZUFreeLibrary(lib)) << "_ZUCanUnload answered 0";
  EXPECT_EQ(sum, FunctionSym2Ptr(6001)) << "still registered";
  EXPECT_EQ(0, exits());
  allow(1);
  // Taken after the refused attempt, so the increase belongs to the successful free alone.
  uint32_t n = CollectCount();
  // From here on allow, exits and sum point into an unloaded library and must not be called.
  EXPECT_TRUE(_ZUFreeLibrary(lib));
  EXPECT_GT(CollectCount(), n) << "freeing forces a collection";
  EXPECT_EQ(0u, FunctionSym2Ptr(6001)) << "the module left the registry";
  EXPECT_EQ(0u, GetGuruArgCount(5001));
  Dl_info info;
  ASSERT_NE(0, dladdr(reinterpret_cast<void *>(&RTInit), &info));
  std::string path = info.dli_fname;
  path = path.substr(0, path.rfind('/') + 1) + "ZUTESTLB.DLL";
  // RTLD_NOLOAD gives a handle only for a library that is already loaded, so null proves that no
  // reference remains.
  EXPECT_EQ(nullptr, dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW)) << "released by the loader";
}

TEST_F(Modules, FreeGuruTabNeverRemovesTheApplication) {
  FreeGuruTab(nullptr);
  __FreeGuruTab(reinterpret_cast<void *>(0x1000));
  EXPECT_EQ(3u, FunctionCount());
  EXPECT_NE(0u, FunctionSym2Ptr(5002));
}

}  // namespace
