// Test helpers for dynamic memory: the register-convention calls, blocks built the way the
// runtime lays them out (objects of test classes, single- and two-page arrays), and a
// fixture that starts the runtime with a module root table and a registered area.
#pragma once

#include <gtest/gtest.h>
#include <zuleno/dynmem.h>
#include <zuleno/zuleno.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include "helpers/start.h"

extern "C" uint32_t zt_call_ecx(void *fn, uint32_t ecx, uint32_t out[4]);
extern "C" uint32_t zt_call_fstp(void *fn, const double *value, uint32_t ecx, uint32_t poison,
                                 uint32_t out[4]);

namespace zutest {

inline ZU_BLOCKHDR *hdr(uint32_t p) { return reinterpret_cast<ZU_BLOCKHDR *>(p - 8); }
inline uint32_t *words(uint32_t p) { return reinterpret_cast<uint32_t *>(p); }

inline uint32_t dal(uint32_t n) {
  uint32_t out[4];
  return zt_call_ecx(reinterpret_cast<void *>(&MyDal), n, out);
}
inline uint32_t dal_ptr(uint32_t n) {
  uint32_t out[4];
  return zt_call_ecx(reinterpret_cast<void *>(&MyDalPtr), n, out);
}
inline uint32_t str(const std::string &s) { return Mem2String(s.data(), s.size()); }
inline std::string text(uint32_t s) {
  return s ? std::string(reinterpret_cast<const char *>(s), hdr(s)->length) : std::string();
}

// A class descriptor as the class system lays it out: only the words the collector and the
// checker read are filled (instance size at +8, module at +36).
struct test_class {
  uint32_t w[19];
  explicit test_class(uint32_t ivars, uint32_t module = 0) : w{} {
    w[2] = 8 + 8 * ivars;
    w[9] = module;
  }
  uint32_t ivars() const { return (w[2] - 8) / 8; }
};

// A new instance: dispatch word 0, descriptor, ivars NIL. Not rooted.
inline uint32_t new_object(const test_class &c) {
  uint32_t o = dal_ptr(c.w[2]);
  hdr(o)->kind = ZU_K_OBJECT;
  words(o)[1] = reinterpret_cast<uint32_t>(&c);
  return o;
}
inline USUAL *ivar(uint32_t obj, uint32_t i) { return reinterpret_cast<USUAL *>(obj + 8 + 8 * i); }

// A new single-page array of length n (capacity cap >= n). Not rooted.
inline uint32_t new_array(uint32_t n, uint32_t cap = 0) {
  if (cap < n) cap = n;
  if (cap == 0) cap = 39;
  uint32_t a = dal_ptr(36 + 8 * cap);
  hdr(a)->kind = ZU_K_ARRAY;
  uint32_t *w = words(a);
  w[0] = n;
  w[1] = 8;
  w[4] = ZU_T_USUAL;
  w[5] = n;
  w[6] = 0;
  w[7] = 1;
  w[8] = cap;
  return a;
}

// A two-page array stored into *slot: first page holds cap1 elements, a page block of
// capacity cap2 the rest (len - cap1 of them). The slot must be a root.
inline void new_paged_array(USUAL *slot, uint32_t cap1, uint32_t cap2, uint32_t len) {
  *slot = USUAL{new_array(cap1, cap1), ZU_T_ARRAY};
  uint32_t page = dal_ptr(16 + 8 * cap2);
  hdr(page)->kind = ZU_K_ARRAYPAGE;
  uint32_t *p = words(page);
  p[0] = len;
  p[1] = cap1;
  p[2] = 1;
  p[3] = cap1 + cap2;
  uint32_t *w = words(slot->value);  // read after the allocation: it may have moved
  w[0] = len;
  w[5] = cap1;
  w[7] = 0;
  w[8] = page;
}

// Element i (zero-based) of an array, through its pages.
inline USUAL *elem(uint32_t arr, uint32_t i) {
  uint32_t *d = words(arr) + 5;
  USUAL *e = reinterpret_cast<USUAL *>(d + 4);
  for (;;) {
    if (i < d[0]) return e + (i - d[1]);
    if (d[2]) return nullptr;
    d = reinterpret_cast<uint32_t *>(d[3]);
    e = reinterpret_cast<USUAL *>(d + 4);
  }
}

// A block in test memory, outside the semispaces, with a header of our choosing.
struct alignas(8) static_block {
  ZU_BLOCKHDR h;
  uint8_t payload[512];
  static_block(uint8_t kind, uint32_t length) : h{length, kind, 0, 0}, payload{} {}
  uint32_t value() const { return reinterpret_cast<uint32_t>(payload); }
};

// Starts the runtime with 8 global USUALs and 4 global pointers in the module root
// table and 16 USUALs in a registered area.
class GcRuntime : public ::testing::Test {
 protected:
  static inline USUAL globals[8];
  static inline uint32_t gptrs[4];
  static inline USUAL area[16];
  static inline struct {
    uint32_t count;
    ZU_ROOTDESC areas[2];
  } roots;
  uint32_t step = 0;  // bytes of one growth step

  void SetUp() override {
    memset(globals, 0, sizeof globals);
    memset(gptrs, 0, sizeof gptrs);
    memset(area, 0, sizeof area);
    roots.count = 2;
    roots.areas[0] = ZU_ROOTDESC{reinterpret_cast<uint32_t>(globals), 8 | ZU_ROOT_USUAL};
    roots.areas[1] = ZU_ROOTDESC{reinterpret_cast<uint32_t>(gptrs), 4};
    ASSERT_EQ(0, zutest::start_runtime({.roots = &roots}));
    RegisterKid(area, 16, 1);
    step = step_bytes();
  }
  void TearDown() override { RTExit(); }

  static uint32_t step_bytes() { return 16 * static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }
  // Bytes left before the active semispace's committed end.
  static uint32_t room() { return DynInfoSize() * step_bytes() - DynInfoUsed(); }
  // True when the suite runs with a collection before every allocation.
  static bool stress() {
    const char *s = getenv("ZU_GC_STRESS");
    return s && *s && strcmp(s, "0") != 0;
  }
};

}  // namespace zutest
