// The fixture of the macro compiler and dynamic-variable tests: the runtime started with
// an error generator and block that record every error and answer NIL, a second module
// whose function table holds the functions macros may call by name, and helpers that
// compile and run texts and show values as short texts.
#pragma once

#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/macro.h>
#include <zuleno/memvar.h>
#include <zuleno/objects.h>
#include <zuleno/pcode.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zutest {

inline std::vector<seen_error> &mc_errors = errors;
inline USUAL mc_answer{0, ZU_T_NIL};
inline ZU_RESULT mc_answering_block(uint32_t, const USUAL *) {
  return ZuResult(mc_answer.value, mc_answer.type);
}

inline const USUAL *counted_args(void *frame) {
  return reinterpret_cast<const USUAL *>(static_cast<uint8_t *>(frame) + 12);
}

// TWICE(n): 2 * n.  DIFF(a, b): a - b (shows the order of the arguments).
// NARGS(...): the passed count.  SKEL is found only as _SKELDERSKEL: 100 + n.
// COLLECTNOW(): a full collection, NIL.  INROUTINE(text): runs the macro text as the body
// of a routine of its own (activation and PRIVATE release around it).
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_twice(uint32_t count, ...) {
  const USUAL *a = counted_args(__builtin_frame_address(0));
  return ZuResult(ZU_COUNT_ARGS(count) ? 2 * a[0].value : 0, ZU_T_LONGINT);
}
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_diff(uint32_t count, ...) {
  const USUAL *a = counted_args(__builtin_frame_address(0));
  return ZuResult(ZU_COUNT_ARGS(count) >= 2 ? a[0].value - a[1].value : 0, ZU_T_LONGINT);
}
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_nargs(uint32_t count, ...) {
  return ZuResult(ZU_COUNT_ARGS(count), ZU_T_LONGINT);
}
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_skel(uint32_t count, ...) {
  const USUAL *a = counted_args(__builtin_frame_address(0));
  return ZuResult(100 + (ZU_COUNT_ARGS(count) ? a[0].value : 0), ZU_T_LONGINT);
}
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_collect(uint32_t, ...) {
  CollectForced();
  return ZuResult(0, ZU_T_NIL);
}

inline uint32_t mc_inroutine_sym;
// Enters an activation as compiled code does (_GAS after the prologue, _PAS before the
// return). _GAS and _PAS keep every register; they are called through a pointer.
// Macros, not functions: _GAS records the frame of the function it is called from.
#define MC_GAS(sym)                                                                   \
  do {                                                                                \
    void (*gas_fn_)(void) = &_GAS;                                                    \
    __asm__ volatile("call *%2" : : "a"(sym), "d"(0), "c"(gas_fn_) : "memory", "cc"); \
  } while (0)
#define MC_PAS()                                                                      \
  do {                                                                                \
    void (*pas_fn_)(void) = &_PAS;                                                    \
    __asm__ volatile("call *%0" : : "c"(pas_fn_) : "eax", "edx", "memory", "cc");     \
  } while (0)
extern "C" inline __attribute__((noinline)) ZU_RESULT ZU_CDECL mc_inroutine(uint32_t count, ...) {
  MC_GAS(mc_inroutine_sym);
  const USUAL *a = counted_args(__builtin_frame_address(0));
  ZU_RESULT r = ZuResult(0, ZU_T_NIL);
  if (ZU_COUNT_ARGS(count) && a[0].type == ZU_T_STRING) r = MExec(MCompile(a[0].value));
  MC_PAS();
  return r;
}

struct McTable {
  uint32_t syms[6];
  uint32_t pairs[12];
};

class MacroRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    gen_table_.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &gen_table_, .command_line = "prog one two"}));
    ASSERT_EQ(0u, MCInit());
    // The functions of a second module: their names exist only now that the table does.
    const char *names[6] = {"TWICE", "DIFF", "NARGS", "_SKELDERSKEL", "COLLECTNOW", "INROUTINE"};
    void *fns[6] = {reinterpret_cast<void *>(&mc_twice), reinterpret_cast<void *>(&mc_diff),
                    reinterpret_cast<void *>(&mc_nargs), reinterpret_cast<void *>(&mc_skel),
                    reinterpret_cast<void *>(&mc_collect),
                    reinterpret_cast<void *>(&mc_inroutine)};
    for (int i = 0; i < 6; ++i) {
      fn_table_.syms[i] = SysAddAtom(names[i]);
      fn_table_.pairs[2 * i] = reinterpret_cast<uint32_t>(fns[i]);
      fn_table_.pairs[2 * i + 1] = 0;
    }
    mc_inroutine_sym = fn_table_.syms[5];
    ASSERT_EQ(0, zutest::start_runtime({.functions = 6, .table = &fn_table_, .command_line = "prog one two"}));
    mc_errors.clear();
    mc_answer = Nil();
    block1_body = mc_answering_block;
    ErrorBlock(1, block_value(zutest_block1));
  }
  void TearDown() override { RTExit(); }

  // A new STRING of the text (not rooted: use it before the next allocation).
  static uint32_t S(const std::string &t) { return Mem2String(t.data(), static_cast<uint32_t>(t.size())); }
  static uint32_t compile(const std::string &t) { return MCompile(S(t)); }
  static USUAL eval(const std::string &t) { return ZuUsualOf(MExec(compile(t))); }

  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } gen_table_ = {{zutest::kAtomDefErrorGen}, {0, 1}};
  McTable fn_table_{};
};

// A short text of a value: "N:7", "C:abc", "L:T", "D:2451545", "A:3", "O", "B", "U", "#n".
inline std::string show(USUAL u) {
  char b[64];
  switch (u.type) {
    case ZU_T_NIL: return "U";
    case ZU_T_LONGINT: return "N:" + std::to_string(static_cast<int32_t>(u.value));
    case ZU_T_FLOAT: {
      double d;
      memcpy(&d, reinterpret_cast<const void *>(u.value), 8);
      snprintf(b, sizeof b, "N:%g", d);
      return b;
    }
    case ZU_T_STRING: return "C:" + Str(u.value);
    case ZU_T_LOGIC: return u.value ? "L:T" : "L:F";
    case ZU_T_DATE: return "D:" + std::to_string(u.value);
    case ZU_T_ARRAY: return "A:" + std::to_string(ALen(u.value));
    case ZU_T_OBJECT: return IsCodeBlock(u) ? "B" : "O";
    case ZU_T_SYMBOL: return "#" + std::to_string(u.value);
    default: return "?" + std::to_string(u.type);
  }
}

}  // namespace zutest
