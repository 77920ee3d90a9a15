// The fixture of the arithmetic tests: a started runtime with an error generator and an
// error block that records every error it is given and answers with a chosen value, plus the
// assembly callers of tests/helpers/arith_callers.S.
#pragma once

#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>
#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/typedarith.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
uint32_t zutest_flags_regs(void (*fn)(void), uint32_t eax, uint32_t edx, uint32_t out[3]);
uint32_t zutest_flags_stack(void (*fn)(void), const uint32_t *words, uint32_t n,
                            uint32_t *esp_kept);
uint64_t zutest_pcnv(void (*fn)(void), uint32_t value, uint32_t type, uint32_t target,
                     uint32_t *kept);
uint32_t zutest_p2buff(void (*fn)(void), uint32_t value, uint32_t type, uint32_t size,
                       char *buf, uint32_t *kept);
uint64_t zutest_push_pop_real8(void (*push)(void), void (*pop)(void), double d,
                               uint32_t *depth_ok);
uint32_t zutest_x87_around(uint32_t(__attribute__((regparm(1))) * fn)(uint32_t), uint32_t eax,
                           double marker, double *marker_after, uint32_t *depth_ok);
}

namespace zutest {

// Flag bits of EFLAGS.
constexpr uint32_t kCF = 0x001, kZF = 0x040, kSF = 0x080, kOF = 0x800;
// Signed-style order of flags after a comparison: -1, 0 or 1.
inline int signed_order(uint32_t f) {
  if (f & kZF) return 0;
  return ((f & kSF) != 0) != ((f & kOF) != 0) ? -1 : 1;
}
inline int unsigned_order(uint32_t f) {
  if (f & kZF) return 0;
  return (f & kCF) ? -1 : 1;
}

inline uint16_t control_word() {
  uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline double dbl(uint64_t bits) {
  double d;
  memcpy(&d, &bits, 8);
  return d;
}
inline uint64_t bits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
inline float flt(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
inline uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// A FLOAT payload's value and header fields.
inline double fval(uint32_t p) {
  double d;
  memcpy(&d, reinterpret_cast<const void *>(p), 8);
  return d;
}
inline uint16_t fdec(uint32_t p) { return reinterpret_cast<const ZU_FLOATHDR *>(p - 8)->decimals; }
inline uint16_t fdig(uint32_t p) { return reinterpret_cast<const ZU_FLOATHDR *>(p - 8)->digits; }

// One error the block was given: the record's fields, its argument text and the control
// word in force while the block ran.
struct SeenError {
  ErrInfo info;
  std::string arg;
  std::string sym;
  uint16_t cw;
};

class ArithErrors : public ::testing::Test {
 protected:
  static std::vector<SeenError> &seen() {
    static std::vector<SeenError> s;
    return s;
  }
  static USUAL &answer() {
    static USUAL a{0, ZU_T_NIL};
    return a;
  }
  // The answer comes from a function when set (it sees the record), else from answer().
  static USUAL (*&answer_fn())(const ErrInfo &) {
    static USUAL (*fn)(const ErrInfo &) = nullptr;
    return fn;
  }

  void SetUp() override {
    table_.pairs[0] = reinterpret_cast<uint32_t>(&generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &table_}));
    // The error records name atoms made at run time ("FLOAT=>", ...): a table is needed.
    if (GetMaxAtom() == 0) {
      AtomInit();
      own_atoms_ = true;
      ASSERT_EQ(0, CreateAtomTable(1u << 20, 1u << 16));
    }
    seen().clear();
    answer() = Nil();
    answer_fn() = nullptr;
    // The answer may be a FLOAT made long before the error, and the kept slots hold values
    // across the allocations of a test: both are roots for the life of the runtime.
    RegisterKid(&answer(), 1, 1);
    RegisterKid(kept_, kKept, 1);
    block1_body = &block;
    ErrorBlock(1, block_value(zutest_block1));
  }
  void TearDown() override {
    UnRegisterKid(kept_);
    UnRegisterKid(&answer());
    if (own_atoms_) AtomExit();
    RTExit();
  }

  // A FLOAT built in dynamic memory.
  static uint32_t F(double v, uint16_t decimals = 0) { return MyDalFloatVal(v, decimals); }
  static USUAL UF(double v, uint16_t decimals = 0) { return USUAL{F(v, decimals), ZU_T_FLOAT}; }

  // FLOATs a test keeps across later allocations. Any allocation may move them: read them
  // back with kept() after every call that may allocate, never from a copy in a local.
  static constexpr uint32_t kKept = 4;
  void keep(uint32_t slot, double v, uint16_t decimals = 0) { kept_[slot] = UF(v, decimals); }
  uint32_t kept(uint32_t slot) const { return kept_[slot].value; }

  static const SeenError &only_error() {
    static SeenError none{};
    EXPECT_EQ(1u, seen().size());
    return seen().empty() ? none : seen().back();
  }

 private:
  bool own_atoms_ = false;
  USUAL kept_[kKept] = {};
  static ErrInfo *last_info;
  static ZU_RESULT generator(uint32_t count, USUAL info) {
    last_info = reinterpret_cast<ErrInfo *>(info.value);
    return ZuResult(error_object(), ZU_T_OBJECT);
  }
  static ZU_RESULT block(uint32_t, const USUAL *) {
    SeenError e;
    e.info = *last_info;
    e.arg = last_info->pszArg ? last_info->pszArg : "";
    const char *name = last_info->symFunc ? SysGetAtomName(last_info->symFunc) : nullptr;
    e.sym = name ? name : "";
    e.cw = control_word();
    seen().push_back(e);
    USUAL a = answer_fn() ? answer_fn()(*last_info) : answer();
    return ZuResult(a.value, a.type);
  }
  static uint32_t error_object() {
    alignas(4) static uint32_t object[4] = {8, 0x80 | ZU_K_OBJECT, 0, 0};
    return reinterpret_cast<uint32_t>(&object[2]);
  }
  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } table_ = {{zutest::kAtomDefErrorGen}, {0, 1}};
};

inline ErrInfo *ArithErrors::last_info = nullptr;

}  // namespace zutest
