// Growth of dynamic memory with its live data: after a collection that an allocation
// triggered, the free space is at least the live size times the growth percentage, so a
// growing live set costs a logarithmic number of collections, and a live set that leaves
// only a sliver free does not make every allocation collect.
#include "helpers/gc_heap.h"
#include "helpers/start.h"

#include <cstdlib>
#include <string>

using namespace zutest;

namespace {

class GcGrowth : public GcRuntime {
 protected:
  // Fills the elements of a single-page array rooted in area[0] with strings of `len`
  // bytes: about n * len live bytes.
  void fill_live(uint32_t n, uint32_t len) {
    area[0] = USUAL{new_array(n), ZU_T_ARRAY};
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t s = _DAL(len);
      *elem(area[0].value, i) = USUAL{s, ZU_T_STRING};  // re-read: the array may have moved
    }
  }
  // Allocates garbage until the collection count moves; the bytes in use right after that
  // collection (the live data plus the one new block).
  uint32_t until_collection(uint32_t len) {
    const uint32_t n = CollectCount();
    while (CollectCount() == n) _DAL(len);
    return DynInfoUsed();
  }
};

TEST_F(GcGrowth, GrowingLiveDataCostsFewCollections) {
  if (stress()) GTEST_SKIP() << "every allocation collects in the stress mode";
  const uint32_t before = CollectCount();
  fill_live(4000, 1000);  // about 4 MB live, built up from one 64 KB step
  const uint32_t collections = CollectCount() - before;
  // Growing one step per collection took about 60 collections here; doubling takes about
  // log2(4 MB / 64 KB) of them.
  EXPECT_LE(collections, 12u);
  EXPECT_GE(collections, 3u);
  for (uint32_t i = 0; i < 4000; i += 997) EXPECT_EQ(1000u, hdr(elem(area[0].value, i)->value)->length);
  // And no more than the rule asks for: at most live * 2 plus the rounding.
  EXPECT_LE(uint64_t(DynInfoSize()) * step, 2ull * DynInfoUsed() + 4ull * step);
}

TEST_F(GcGrowth, LiveDataThatNearlyFillsTheSpaceGrowsIt) {
  if (stress()) GTEST_SKIP() << "every allocation collects in the stress mode";
  // Live data leaves a few hundred bytes free: before, the step count after the collection
  // differed from the one before and nothing grew, so every few allocations collected.
  DynSize(8);
  area[1] = USUAL{_DAL(room() - 420), ZU_T_STRING};
  const uint32_t before = CollectCount();
  for (int i = 0; i < 200000; ++i) _DAL(8);
  EXPECT_LE(CollectCount() - before, 40u);
  EXPECT_GE(CollectCount() - before, 1u);
}

struct growth_case {
  const char *setting;  // ZU_GC_GROWTH, or nullptr for the default
  uint32_t percent;
};

class GcGrowthSetting : public GcGrowth, public ::testing::WithParamInterface<growth_case> {
 protected:
  void SetUp() override {
    if (GetParam().setting) setenv("ZU_GC_GROWTH", GetParam().setting, 1);
    else unsetenv("ZU_GC_GROWTH");
    GcGrowth::SetUp();
  }
  void TearDown() override {
    GcGrowth::TearDown();
    unsetenv("ZU_GC_GROWTH");
  }
};

TEST_P(GcGrowthSetting, FreeSpaceAfterATriggeredCollectionFollowsThePercentage) {
  if (stress()) GTEST_SKIP() << "the stress mode collects before the space is full";
  const uint32_t pct = GetParam().percent;
  fill_live(1000, 1000);  // about 1 MB live
  const uint32_t live = until_collection(100);
  const uint64_t committed = uint64_t(DynInfoSize()) * step;
  const uint64_t wanted = uint64_t(live) + uint64_t(live) * pct / 100;
  EXPECT_GE(committed + 200, wanted) << "free space at least live * " << pct << "%";
  EXPECT_LT(committed, wanted + 2ull * step) << "and no more than the rule asks for";
}

INSTANTIATE_TEST_SUITE_P(Percentages, GcGrowthSetting,
                         ::testing::Values(growth_case{nullptr, 100}, growth_case{"50", 50},
                                           growth_case{"300", 300},
                                           growth_case{"nonsense", 100}),
                         [](const ::testing::TestParamInfo<growth_case> &info) {
                           const char *s = info.param.setting;
                           if (!s) return std::string("Default");
                           return std::string(s[0] >= '0' && s[0] <= '9' ? "Percent" : "Word") + s;
                         });

TEST_F(GcGrowth, ReservationCanBeLoweredAndIsStillEnforced) {
  RTExit();
  setenv("ZU_MAX_DYN_SPACE", "0x400000", 1);
  ASSERT_EQ(0, zutest::start_runtime({.roots = &roots}));
  RegisterKid(area, 16, 1);
  unsetenv("ZU_MAX_DYN_SPACE");
  EXPECT_EQ(0x400000u, DynInfoFree());
  // The growth rule stops at the reservation: 3 MB live still runs in a 4 MB semispace.
  fill_live(3000, 1000);
  EXPECT_LE(uint64_t(DynInfoSize()) * step, 0x400000u);
  for (int i = 0; i < 2000; ++i) _DAL(500);
  EXPECT_EQ(1000u, hdr(elem(area[0].value, 2999)->value)->length);
  EXPECT_EXIT(fill_live(5000, 1000), ::testing::ExitedWithCode(3), "Dynamic Memory Low");
}

}  // namespace
