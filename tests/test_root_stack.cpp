// The root stack at its end: every entry up to the last one is walked by the collector,
// and one more entry ends the process with the overflow error.
#include "helpers/gc_heap.h"

using namespace zutest;

namespace {

class RootStack : public GcRuntime {
 protected:
  static inline USUAL held[1];
  // Static: the root walk skips descriptors at stack addresses. One USUAL 4 bytes above
  // the frame (an area at offset 0 would mark a p-code machine frame).
  static inline const uint32_t one_usual[3] = {1, 4, 1 | ZU_ROOT_USUAL};
  static inline const uint32_t no_areas[1] = {0};

  // The entries left between the current top and the end of the stack.
  static uint32_t room() {
    const auto *start = reinterpret_cast<const ZU_KIDSTACKENTRY *>(lpbScratchData_RT + 516);
    const auto *top = static_cast<const ZU_KIDSTACKENTRY *>(lpKIDSP_RT);
    return static_cast<uint32_t>(start + ZU_ROOTSTACK_BYTES / sizeof(ZU_KIDSTACKENTRY) - top);
  }
};

TEST_F(RootStack, TheLastEntryIsWalkedAndOneMoreEndsTheProcess) {
  auto *const top0 = static_cast<ZU_KIDSTACKENTRY *>(lpKIDSP_RT);
  const uint32_t n = room();
  ASSERT_GT(n, 2u);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    ZU_KIDSTACKENTRY *const top = INCKidStackPtr(0x1000 + 8 * i, no_areas);
    ASSERT_EQ(top0 + i + 1, top);
    ASSERT_EQ(0x1000 + 8 * i, top0[i].frame);
  }
  held[0] = USUAL{str("kept by the last entry"), ZU_T_STRING};
  const uint32_t before = held[0].value;
  INCKidStackPtr(reinterpret_cast<uint32_t>(held) - 4, one_usual);
  EXPECT_EQ(0u, room());
  CollectForced();
  EXPECT_NE(before, held[0].value) << "the collection moved the string and the entry was updated";
  EXPECT_EQ("kept by the last entry", std::string(reinterpret_cast<const char *>(held[0].value),
                                                   SLen(held[0].value)));
  EXPECT_DEATH(INCKidStackPtr(0x2000, no_areas), "Root stack overflow");
  lpKIDSP_RT = top0;
}

}  // namespace
