// Arrays through the exported operations: page layout at the 39 and 8186 boundaries,
// growth and shrinking, element access and its errors, insertion, deletion, fill and copy
// ranges, clones (also of arrays that contain themselves), the shape texts, protection by
// the caller's frame, creation from dimensions and tables, sends to every element and the
// collection accessors. The array hooks of the message send, _PDPCO and the p-code machine
// are exercised at the end.
#include "helpers/objects_fixture.h"

#include <zuleno/arrays.h>
#include <zuleno/callconv.h>
#include <zuleno/pcode.h>

#include <string>
#include <vector>

using namespace zutest;

namespace {

// Symbol numbers that the tests compare with func_sym of a recorded error. The symbol names the
// operation that found the fault, which need not be the one the test called: AIns at index 0
// reports kArraySwap, and AFill from 0 reports kArrayPut.
constexpr uint32_t kArrayGet = 348, kArrayPut = 347, kArraySwap = 346, kArrayNew = 282,
                   kArrayInit = 306, kAFill = 133, kACopy = 151, kAAdd = 72;

// Views the value word as the array's header. The pointer goes stale as soon as an allocation
// moves the array, so it is used at once and not kept.
const ZU_ARRAY *rec(uint32_t a) { return reinterpret_cast<const ZU_ARRAY *>(a); }

// The pages of an array as (base, end, capacity) triples.
struct page {
  // base and end count elements from 0, so a page holds the 1-based elements base + 1 to end. {39,
  // 40, 39} is a page with element 40 alone and room for 39.
  uint32_t base, end, cap;
  bool operator==(const page &o) const { return base == o.base && end == o.end && cap == o.cap; }
};
// Follows the page descriptors from the one inside the array header to the one marked last, so a
// wrong link or count shows up as a difference in the list.
std::vector<page> pages(uint32_t a) {
  std::vector<page> out;
  const ZU_ARRAYPAGEDESC *d = &rec(a)->first;
  for (;;) {
    // In the last page, link is no address but base plus capacity: base 0, end 3 and link 5 mean
    // three elements in five slots. In the other pages link leads to the next descriptor, and the
    // used size stands for the capacity.
    const uint32_t cap = d->last ? d->link - d->base : d->end - d->base;
    out.push_back(page{d->base, d->end, cap});
    if (d->last) break;
    d = reinterpret_cast<const ZU_ARRAYPAGEDESC *>(d->link);
  }
  return out;
}

USUAL get(uint32_t a, uint32_t i) { return ZuUsualOf(ArrayGet(a, i)); }
// Never inlined: the protection tests need it to be a call with a frame of its own.
__attribute__((noinline)) int32_t long_at(uint32_t a, uint32_t i) {
  const USUAL u = get(a, i);
  // -999 stands for anything but a LONGINT. A refused read answers NIL, so it also comes out as
  // -999.
  return u.type == ZU_T_LONGINT ? static_cast<int32_t>(u.value) : -999;
}
// Turns the elements into plain numbers for comparison with a literal list. NIL becomes 0, so a 0
// in an expected list means an empty element; the tests therefore store no real zeros. Other types
// give -999.
std::vector<int32_t> longs(uint32_t a) {
  std::vector<int32_t> v;
  for (uint32_t i = 1; i <= ALen(a); ++i) {
    const USUAL u = get(a, i);
    v.push_back(u.type == ZU_T_LONGINT ? static_cast<int32_t>(u.value) : u.type == ZU_T_NIL ? 0 : -999);
  }
  return v;
}
// Element i holds the number i, so a shifted, lost or doubled element is visible by its value. The
// result is not rooted: the caller has to store it in a registered slot before the next
// allocation.
uint32_t numbered(uint32_t n) {
  const uint32_t a = ArrayCreate(n);
  for (uint32_t i = 1; i <= n; ++i) ArrayPut(a, i, Long(static_cast<int32_t>(i)));
  return a;
}
std::string text(uint32_t s) { return s ? std::string(reinterpret_cast<const char *>(s), SLen(s)) : ""; }

// Every array a test keeps across an allocation lives in R (a registered area), since any
// allocation may move it; R[i].value is re-read after each call.
class Arrays : public Objects {
 protected:
  static inline USUAL R[8];
  void SetUp() override {
    Objects::SetUp();
    // The slots are static and outlive each test, so they are set to NIL before they are
    // registered. Otherwise the collector would take words left by the previous test for live
    // arrays.
    for (USUAL &u : R) u = Nil();
    RegisterKid(R, 8, 1);
  }
  void TearDown() override {
    // Undoes the registration while the runtime of the base fixture is still up, in the reverse
    // order of SetUp.
    UnRegisterKid(R);
    Objects::TearDown();
  }
  // Roots the array in slot i and hands back the same word. Only the slot follows a move; the
  // returned copy is good until the next allocation, after which at(i) must be used.
  static uint32_t hold(int i, uint32_t a) {
    R[i] = USUAL{a, ZU_T_ARRAY};
    return a;
  }
  static uint32_t at(int i) { return R[i].value; }
};

TEST_F(Arrays, CreationCapacities) {
  // An empty array gets room for 39 elements, and a small one a page of just its size. Beyond 8186
  // each page has room for 8186, even the last: 20000 is 8186 + 8186 + 3628.
  struct row {
    uint32_t n;
    std::vector<page> expect;
  } const rows[] = {
      {0, {{0, 0, 39}}},
      {1, {{0, 1, 1}}},
      {8186, {{0, 8186, 8186}}},
      {8187, {{0, 8186, 8186}, {8186, 8187, 8186}}},
      {20000, {{0, 8186, 8186}, {8186, 16372, 8186}, {16372, 20000, 8186}}},
  };
  for (const row &r : rows) {
    const uint32_t a = ArrayCreate(r.n);
    EXPECT_EQ(r.n, ALen(a));
    EXPECT_EQ(r.expect, pages(a)) << r.n;
    EXPECT_EQ(r.expect.size(), APageCount(a));
    EXPECT_EQ(8u, rec(a)->elemSize);
    EXPECT_EQ(19u, rec(a)->elemType);
    // For the empty array this reads element 1, which is out of range and answers NIL too, so the
    // same check fits every row.
    EXPECT_EQ(ZU_T_NIL, get(a, r.n ? r.n : 1).type);
  }
  EXPECT_EQ(0u, APageCount(0));
}

TEST_F(Arrays, AddFillsFirstPageThenAddsPagesOf39) {
  hold(0, ArrayCreate(0));
  for (int i = 1; i <= 39; ++i) AAdd(at(0), Long(i));
  EXPECT_EQ(1u, APageCount(at(0)));
  // AAdd answers the value it appended, not the array. The 40th element no longer fits the first
  // page and opens the second.
  EXPECT_EQ(Long(40).value, ZuUsualOf(AAdd(at(0), Long(40))).value);
  EXPECT_EQ(2u, APageCount(at(0)));
  EXPECT_EQ((std::vector<page>{{0, 39, 39}, {39, 40, 39}}), pages(at(0)));
  // 80 elements are 39 + 39 + 2, so the third page has just been started.
  for (int i = 41; i <= 80; ++i) AAdd(at(0), Long(i));
  EXPECT_EQ(3u, APageCount(at(0)));
  for (uint32_t i = 1; i <= 80; ++i) EXPECT_EQ(static_cast<int32_t>(i), long_at(at(0), i));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Arrays, SizeGrowsAndShrinks) {
  // Growth adds pages behind the existing one: 5 to 100 needs 95 more, as 39 + 39 + 17, while 5 to
  // 9000 takes pages of 8186, as 8186 + 809. Shrinking keeps the capacity of the page it ends in,
  // so 5 to 3 still has five slots, and drops the pages behind it: 8187 to 8186 leaves one.
  struct row {
    uint32_t from, to;
    std::vector<page> expect;
  } const rows[] = {
      {5, 100, {{0, 5, 5}, {5, 44, 39}, {44, 83, 39}, {83, 100, 39}}},
      {5, 9000, {{0, 5, 5}, {5, 8191, 8186}, {8191, 9000, 8186}}},
      {5, 3, {{0, 3, 5}}},
      {100, 5, {{0, 5, 100}}},
      {8187, 8186, {{0, 8186, 8186}}},
      {8187, 8000, {{0, 8000, 8186}}},
      {0, 39, {{0, 39, 39}}},
      {0, 40, {{0, 39, 39}, {39, 40, 39}}},
  };
  for (const row &r : rows) {
    // ASize answers the array, and only that answer is used afterwards, because growing allocates
    // and may move it.
    const uint32_t a = ASize(numbered(r.from), r.to);
    EXPECT_EQ(r.to, ALen(a));
    EXPECT_EQ(r.expect, pages(a)) << r.from << " -> " << r.to;
    const uint32_t keep = r.from < r.to ? r.from : r.to;
    // The step limits long arrays to about 50 samples: for 9000 it is 181. Short arrays are read
    // element by element.
    for (uint32_t i = 1; i <= r.to; i += 1 + r.to / 50) {
      if (i <= keep) EXPECT_EQ(static_cast<int32_t>(i), long_at(a, i)) << r.from << " -> " << r.to;
      else EXPECT_EQ(ZU_T_NIL, get(a, i).type) << r.from << " -> " << r.to << " at " << i;
    }
  }
  // Elements left behind by a shrink come back as NIL.
  const uint32_t b = ASize(ASize(numbered(5), 3), 10);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0, 0, 0, 0, 0, 0, 0}), longs(b));
  EXPECT_TRUE(errors.empty());
}

// Reads and writes in a scattered order over an array of many pages of mixed sizes, after
// each change that moves or replaces pages: a lookup must never reach a page the array no
// longer has. The model holds 0 for NIL.
TEST_F(Arrays, ScatteredAccessFollowsPagesAsTheyMoveAndChange) {
  std::vector<int32_t> model;
  auto check_all = [&](const char *step) {
    ASSERT_EQ(model.size(), ALen(at(0))) << step;
    const uint32_t n = static_cast<uint32_t>(model.size());
    // A stride prime to n visits every element once, jumping three pages at a time.
    uint32_t k = 0;
    for (uint32_t done = 0; done < n; ++done, k = (k + 24593) % n) {
      const USUAL u = *ArrCacheGet(at(0), k);
      const int32_t got = u.type == ZU_T_LONGINT ? static_cast<int32_t>(u.value) : u.type == ZU_T_NIL ? 0 : -999;
      ASSERT_EQ(model[k], got) << step << " at " << k;
    }
  };
  auto scatter_writes = [&](int32_t offset) {
    const uint32_t n = static_cast<uint32_t>(model.size());
    for (uint32_t done = 0, k = 0; done < n; ++done, k = (k + 17011) % n) {
      model[k] = static_cast<int32_t>(k) + offset;
      *ArrCacheGet(at(0), k) = Long(model[k]);
    }
  };
  // A first page of 5, then pages of 8186: granules smaller than most pages.
  hold(0, ASize(numbered(5), 30000));
  model.assign(30000, 0);
  for (uint32_t i = 0; i < 5; ++i) model[i] = static_cast<int32_t>(i + 1);
  check_all("grown");
  scatter_writes(1);
  check_all("written");
  AAdd(at(0), Long(-1));  // within the last page's capacity
  model.push_back(-1);
  check_all("added in place");
  hold(0, ASize(at(0), 20000));
  model.resize(20000);
  hold(0, ASize(at(0), 40000));  // new pages hold NIL, not what the old ones held
  model.resize(40000, 0);
  check_all("shrunk and grown");
  CollectForced();
  check_all("moved");
  // Two collections may bring the record back to its address while its pages land
  // elsewhere (another live block copied before them).
  hold(1, ArrayCreate(50));
  CollectForced();
  CollectForced();
  check_all("moved twice");
  scatter_writes(100);
  CollectForced();
  check_all("written and moved");
  for (int32_t i = 0; i < 200; ++i) {  // pages of 39 after the large ones
    AAdd(at(0), Long(-2 - i));
    model.push_back(-2 - i);
  }
  check_all("pages of 39 added");
  scatter_writes(7);
  check_all("written again");
  EXPECT_TRUE(errors.empty());
}

TEST_F(Arrays, AccessErrors) {
  hold(0, numbered(3));
  struct row {
    int arr;  // slot of R, or -1 for the null array
    uint32_t index, gen, sym;
  } const rows[] = {{0, 0, ZU_EG_BOUND, kArrayGet}, {0, 4, ZU_EG_BOUND, kArrayGet},
                    {-1, 1, ZU_EG_ARG, kArrayGet}};
  for (const row &r : rows) {
    errors.clear();
    EXPECT_EQ(ZU_T_NIL, get(r.arr < 0 ? 0 : at(r.arr), r.index).type);
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(r.gen, errors[0].dwGenCode);
    EXPECT_EQ(r.sym, errors[0].symFunc);
  }
  errors.clear();
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(ArrayPut(at(0), 9, Long(1))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kArrayPut, errors[0].symFunc);
  EXPECT_EQ(nullptr, ArrayGetPtr(at(0), 4));
  EXPECT_EQ(2, static_cast<int32_t>(ZuUsualOf(ArraySwap(at(0), 2, Long(7))).value));
  EXPECT_EQ(7, long_at(at(0), 2));
  EXPECT_EQ(ArrCacheGet(at(0), 1), ArrayGetPtr(at(0), 2));
  // ATail of an empty array is quiet.
  errors.clear();
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(ATail(ArrayCreate(0))).type);
  EXPECT_EQ(3, static_cast<int32_t>(ZuUsualOf(ATail(at(0))).value));
  EXPECT_TRUE(errors.empty());
  // Appending to the null array.
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(AAdd(0, Long(1))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAAdd, errors[0].symFunc);
}

TEST_F(Arrays, InsertAndDelete) {
  uint32_t a = hold(0, numbered(4));
  AIns(a, 2);
  EXPECT_EQ((std::vector<int32_t>{1, 0, 2, 3}), longs(a));
  ADel(a, 1);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 0}), longs(a));
  AIns(a, 5);  // length + 1: nothing
  ADel(a, 5);
  EXPECT_EQ((std::vector<int32_t>{0, 2, 3, 0}), longs(a));
  EXPECT_TRUE(errors.empty());
  AIns(at(0), 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(ZU_EG_BOUND, errors[0].dwGenCode);
  EXPECT_EQ(kArraySwap, errors[0].symFunc);
  // Across a page boundary.
  a = hold(0, numbered(41));
  AIns(a, 39);
  EXPECT_EQ(ZU_T_NIL, get(a, 39).type);
  EXPECT_EQ(39, long_at(a, 40));
  EXPECT_EQ(40, long_at(a, 41));
  ADel(a, 1);
  EXPECT_EQ(2, long_at(a, 1));
  EXPECT_EQ(ZU_T_NIL, get(a, 41).type);
}

TEST_F(Arrays, FillRanges) {
  struct row {
    std::vector<USUAL> extra;  // start, count
    std::vector<int32_t> expect;
    uint32_t errors;
  } const rows[] = {
      {{}, {9, 9, 9, 9, 9}, 0},
      {{Long(2)}, {1, 9, 9, 9, 9}, 0},
      {{Long(2), Long(2)}, {1, 9, 9, 4, 5}, 0},
      {{Long(1), Long(0)}, {9, 2, 3, 4, 5}, 0},
      {{Long(2), Long(0)}, {1, 2, 3, 4, 5}, 0},
      {{Long(5), Long(-2)}, {1, 2, 3, 4, 5}, 0},
      {{Long(3), Long(-2)}, {1, 2, 3, 4, 5}, 0},
      {{Long(1), Long(-2)}, {9, 2, 3, 4, 5}, 0},
      {{Long(-1)}, {1, 2, 3, 4, 9}, 0},
      {{Long(3), Long(100)}, {1, 2, 9, 9, 9}, 0},
      {{Long(0), Long(1)}, {1, 2, 3, 4, 5}, 1},
      {{Nil(), Long(2)}, {9, 9, 3, 4, 5}, 0},
  };
  for (const row &r : rows) {
    errors.clear();
    const uint32_t a = hold(0, numbered(5));
    const USUAL arr{a, ZU_T_ARRAY};
    USUAL res;
    if (r.extra.empty()) res = ZuUsualOf(AFill(2, arr, Long(9)));
    else if (r.extra.size() == 1) res = ZuUsualOf(AFill(3, arr, Long(9), r.extra[0]));
    else res = ZuUsualOf(AFill(4, arr, Long(9), r.extra[0], r.extra[1]));
    EXPECT_EQ(at(0), res.value);
    EXPECT_EQ(r.expect, longs(at(0)));
    EXPECT_EQ(r.errors, errors.size());
    if (r.errors) {
      EXPECT_EQ(kArrayPut, errors[0].symFunc);
    }
  }
  errors.clear();
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(AFill(2, Long(1), Long(9))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAFill, errors[0].symFunc);
  EXPECT_EQ(1u, errors[0].dwArgNum);
}

TEST_F(Arrays, CopyRanges) {
  struct row {
    std::vector<USUAL> extra;  // start, count, target start
    std::vector<int32_t> expect;
  } const rows[] = {
      {{}, {1, 2, 3}},
      {{Long(5), Long(0)}, {5, 4, 0}},
      {{Long(-1)}, {5, 0, 0}},
      {{Long(2), Long(2)}, {2, 3, 0}},
      {{Long(1), Long(5), Long(2)}, {0, 1, 2}},
      {{Long(1), Long(5), Long(0)}, {1, 2, 3}},
      {{Long(4), Long(-9)}, {4, 3, 2}},
      {{Long(2), Long(1), Long(99)}, {0, 0, 2}},
  };
  for (const row &r : rows) {
    hold(0, numbered(5));
    hold(1, ArrayCreate(3));
    const USUAL s = R[0], d = R[1];
    USUAL res;
    switch (r.extra.size()) {
      case 0: res = ZuUsualOf(ACopy(2, s, d)); break;
      case 1: res = ZuUsualOf(ACopy(3, s, d, r.extra[0])); break;
      case 2: res = ZuUsualOf(ACopy(4, s, d, r.extra[0], r.extra[1])); break;
      default: res = ZuUsualOf(ACopy(5, s, d, r.extra[0], r.extra[1], r.extra[2])); break;
    }
    EXPECT_EQ(at(1), res.value);
    EXPECT_EQ(r.expect, longs(at(1))) << r.extra.size();
  }
  EXPECT_TRUE(errors.empty());
  hold(0, numbered(1));
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(ACopy(2, R[0], Long(3))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kACopy, errors[0].symFunc);
  EXPECT_EQ(2u, errors[0].dwArgNum);
}

TEST_F(Arrays, ShapeTexts) {
  const uint32_t m = ZuUsualOf(ArrayNew(2, Long(3), Long(2))).value;
  EXPECT_EQ(2u, ADim(m));
  EXPECT_EQ("[3][2]", text(ADimPic(m)));
  EXPECT_EQ("[0]", text(ADimPic(ArrayCreate(0))));
  EXPECT_EQ("[]", text(ADimPic(0)));
  EXPECT_EQ(1u, ADim(0));
  // A null array inside another still counts as a level and is shown as empty brackets.
  const uint32_t holder = ArrayCreate(2);
  ArrayPut(holder, 1, USUAL{0, ZU_T_ARRAY});
  EXPECT_EQ(2u, ADim(holder));
  EXPECT_EQ("[2][]", text(ADimPic(holder)));

  // Arrays that contain themselves: each array of the chain counts once.
  const uint32_t self = ArrayCreate(1);
  ArrayPut(self, 1, USUAL{self, ZU_T_ARRAY});
  EXPECT_EQ(1u, ADim(self));
  EXPECT_EQ("[1]", text(ADimPic(self)));
  hold(0, ArrayCreate(2));
  // y comes first in this declaration on purpose: its creation may move the array in slot 0, and x
  // is read from the slot afterwards.
  const uint32_t y = ArrayCreate(3), x = at(0);
  ArrayPut(x, 1, USUAL{y, ZU_T_ARRAY});
  ArrayPut(y, 1, USUAL{x, ZU_T_ARRAY});
  EXPECT_EQ(2u, ADim(x));
  EXPECT_EQ("[2][3]", text(ADimPic(x)));

  // A chain deeper than the scratch area holds: the text stops at a whole level.
  uint32_t top = ArrayCreate(1);
  USUAL keep[1] = {{top, ZU_T_ARRAY}};
  RegisterKid(keep, 1, 1);
  for (int i = 0; i < 400; ++i) {
    const uint32_t outer = ArrayCreate(1);
    // keep[0] is read after outer was created, so it holds the inner array's present address.
    // outer itself needs no root, as nothing is allocated before it goes into the slot.
    ArrayPut(outer, 1, keep[0]);
    keep[0].value = outer;
  }
  // 400 wrappers and the innermost array. In full the text would take 401 * 3 = 1203 characters;
  // the checks below want fewer than 512, ending in a complete "[1]".
  EXPECT_EQ(401u, ADim(keep[0].value));
  const std::string t = text(ADimPic(keep[0].value));
  EXPECT_LT(t.size(), 512u);
  EXPECT_EQ("[1][1]", t.substr(0, 6));
  EXPECT_EQ("[1]", t.substr(t.size() - 3));
  UnRegisterKid(keep);
}

TEST_F(Arrays, ClonesDeepAndShallow) {
  USUAL keep[3] = {{ZuUsualOf(ArrayNew(2, Long(2), Long(2))).value, ZU_T_ARRAY}, {}, {}};
  RegisterKid(keep, 3, 1);
  keep[1] = USUAL{Mem2String("abc", 3), ZU_T_STRING};
  // Element 2 now holds a string and element 1 still a nested array, so one clone shows how each
  // kind is treated.
  ArrayPut(keep[0].value, 2, keep[1]);
  keep[2] = USUAL{AClone(keep[0].value), ZU_T_ARRAY};
  ASSERT_NE(keep[0].value, keep[2].value);
  EXPECT_NE(get(keep[0].value, 1).value, get(keep[2].value, 1).value);  // nested array cloned
  EXPECT_EQ(get(keep[0].value, 2).value, get(keep[2].value, 2).value);  // the string is shared
  EXPECT_EQ(2u, ALen(get(keep[2].value, 1).value));
  const uint32_t sh = ACloneShallow(keep[0].value);
  EXPECT_EQ(get(keep[0].value, 1).value, get(sh, 1).value);  // shallow: sub-array shared
  EXPECT_EQ(0u, AClone(0));
  EXPECT_EQ(0u, ACloneShallow(0));

  // Several pages are copied and linked in order.
  hold(0, numbered(8190));
  const uint32_t bc = AClone(at(0));
  EXPECT_EQ(pages(at(0)), pages(bc));
  EXPECT_EQ(8190, long_at(bc, 8190));
  ArrayPut(bc, 8190, Long(1));
  EXPECT_EQ(8190, long_at(at(0), 8190));
  UnRegisterKid(keep);
}

TEST_F(Arrays, CloneOfArraysThatContainThemselves) {
  USUAL keep[2] = {{ArrayCreate(2), ZU_T_ARRAY}, {ArrayCreate(1), ZU_T_ARRAY}};
  RegisterKid(keep, 2, 1);
  const uint32_t a = keep[0].value, b = keep[1].value;
  ArrayPut(a, 1, USUAL{a, ZU_T_ARRAY});
  ArrayPut(a, 2, USUAL{b, ZU_T_ARRAY});
  ArrayPut(b, 1, USUAL{a, ZU_T_ARRAY});
  const uint32_t c = AClone(a);
  // The comparison uses the slot and not a, since the clone's allocations may have moved the
  // original.
  ASSERT_NE(keep[0].value, c);
  // References inside the original must lead to the matching copies: the clone contains itself,
  // and the copy of b points back to the clone. A link to an original here would mean the two
  // graphs are still joined.
  EXPECT_EQ(c, get(c, 1).value);
  const uint32_t cb = get(c, 2).value;
  EXPECT_NE(keep[1].value, cb);
  EXPECT_EQ(c, get(cb, 1).value);

  // A chain far deeper than a recursive clone could go on the machine stack.
  // Built without collections in between, so that it stays quick under the stress mode.
  DynAllocStart();
  keep[1].value = ArrayCreate(0);
  for (int i = 0; i < 100000; ++i) {
    const uint32_t outer = ArrayCreate(1);
    ArrayPut(outer, 1, keep[1]);
    keep[1].value = outer;
  }
  DynAllocEnd();
  const uint32_t deep = AClone(keep[1].value);
  // 100000 wrappers and the empty array at the bottom, which counts as a level as well.
  EXPECT_EQ(100001u, ADim(deep));
  EXPECT_NE(get(deep, 1).value, get(keep[1].value, 1).value);
  UnRegisterKid(keep);
}

// --- protection -------------------------------------------------------------------------
struct seen_access {
  uint32_t value_type;
  size_t errors_after;
};
__attribute__((noinline)) seen_access nested_read(uint32_t a) {
  const USUAL u = ZuUsualOf(ArrayGet(a, 1));
  // The read has to come before errors.size(), so that the count includes the error the read may
  // raise.
  return seen_access{u.type, errors.size()};
}
__attribute__((noinline)) uint32_t nested_deprotect(uint32_t a) { return ArrayDeProtect(a); }
__attribute__((noinline)) uint32_t nested_protect(uint32_t a) { return ArrayProtect(a); }

// Collects what protector saw while its frame was active. The test checks the values after the
// return, when the protection can no longer be observed.
struct protector_report {
  uint32_t protected_result, put_type, nested_type, nested_deprotect, nested_protect;
  size_t nested_errors;
  uint32_t clone_frame;
};
// *a is a rooted slot: an error handler may move the array.
__attribute__((noinline)) protector_report protector(const uint32_t *a) {
  protector_report r{};
  // The protection belongs to the function that calls ArrayProtect, so this call and the ArrayPut
  // below must stand directly in this body and not in helpers.
  r.protected_result = ArrayProtect(*a);
  r.put_type = ZuUsualOf(ArrayPut(*a, 1, Long(5))).type;
  // Leaves nested_errors with only what the nested read reports.
  errors.clear();
  r.nested_type = nested_read(*a).value_type;
  r.nested_errors = errors.size();
  r.nested_deprotect = nested_deprotect(*a);
  r.nested_protect = nested_protect(*a);
  r.clone_frame = rec(ACloneShallow(*a))->protectFrame;
  return r;
}
// Adds one more call between the test and the read, so the access comes from a different stack
// depth than it would directly.
__attribute__((noinline)) seen_access other_caller(uint32_t a) { return nested_read(a); }

TEST_F(Arrays, ProtectionByTheCallersFrame) {
  USUAL keep[1] = {{numbered(2), ZU_T_ARRAY}};
  RegisterKid(keep, 1, 1);
  const protector_report r = protector(&keep[0].value);
  EXPECT_EQ(1u, r.protected_result);
  EXPECT_EQ(ZU_T_LONGINT, r.put_type);          // the protector may change it
  EXPECT_EQ(ZU_T_NIL, r.nested_type);           // a nested read is refused
  ASSERT_EQ(1u, r.nested_errors);
  EXPECT_EQ(ZU_EG_READONLY, errors[0].dwGenCode);
  EXPECT_EQ(kArrayGet, errors[0].symFunc);
  EXPECT_EQ(0u, r.nested_deprotect);
  EXPECT_EQ(0u, r.nested_protect);
  EXPECT_EQ(0u, r.clone_frame);                 // a copy is not born protected

  // The protector has returned: its protection has gone with it, for callers from
  // anywhere.
  errors.clear();
  const seen_access later = other_caller(keep[0].value);
  EXPECT_EQ(ZU_T_LONGINT, later.value_type);
  EXPECT_EQ(0u, later.errors_after);
  EXPECT_EQ(5, long_at(keep[0].value, 1));

  // Protected here, released here.
  EXPECT_EQ(1u, ArrayProtect(keep[0].value));
  EXPECT_EQ(5u, ZuUsualOf(ArrayGet(keep[0].value, 1)).value);
  errors.clear();
  EXPECT_EQ(-999, long_at(keep[0].value, 1));  // long_at is a function this one calls
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_READONLY, errors[0].dwGenCode);
  EXPECT_EQ(1u, ArrayDeProtect(keep[0].value));
  EXPECT_EQ(5, long_at(keep[0].value, 1));
  EXPECT_EQ(0u, rec(keep[0].value)->protectFrame);
  EXPECT_EQ(0u, ArrayProtect(0));
  UnRegisterKid(keep);
}

// --- creation ----------------------------------------------------------------------------
TEST_F(Arrays, CreationFromDimensionsAndTables) {
  const uint32_t m = ZuUsualOf(ArrayNew(3, Long(2), Long(3), Long(4))).value;
  EXPECT_NE(get(m, 1).value, get(m, 2).value);
  EXPECT_EQ("[2][3][4]", text(ADimPic(m)));
  EXPECT_TRUE(errors.empty());
  const USUAL z = ZuUsualOf(ArrayNew(2, Long(0), Long(3)));
  EXPECT_EQ(ZU_T_ARRAY, z.type);
  EXPECT_EQ(0u, ALen(z.value));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_ARG, errors[0].dwGenCode);
  EXPECT_EQ(kArrayNew, errors[0].symFunc);
  EXPECT_EQ(3u, ALen(ZuUsualOf(ArrayNew(1, Long(3))).value));

  // A wrong dimension below the first is one error per call, not one per element.
  struct Wrong {
    int32_t d1, d2, d3;
    uint32_t gen;
  } const wrong[] = {{4, 1000, -1, ZU_EG_LIMIT_ARRAY}, {3, 0, 5, ZU_EG_ARG}};
  for (const Wrong &w : wrong) {
    SCOPED_TRACE(w.gen);
    errors.clear();
    const USUAL a = ZuUsualOf(ArrayNew(3, Long(w.d1), Long(w.d2), Long(w.d3)));
    ASSERT_EQ(ZU_T_ARRAY, a.type);
    EXPECT_EQ(static_cast<uint32_t>(w.d1), ALen(a.value));
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(w.gen, errors[0].dwGenCode);
  }
  // Dimensions each fine whose arrays together can never fit: one size-limit error before
  // anything is built (it used to fail part-way, ending the process).
  errors.clear();
  const USUAL big = ZuUsualOf(ArrayNew(2, Long(20000), Long(20000)));
  EXPECT_EQ(0u, big.value);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_LIMIT_ARRAY, errors[0].dwGenCode);
  EXPECT_EQ(kArrayNew, errors[0].symFunc);
  // The elements are arrays of their own, not one array shared.
  errors.clear();
  const uint32_t c = ZuUsualOf(ArrayNew(3, Long(3), Long(2), Long(2))).value;
  EXPECT_EQ("[3][2][2]", text(ADimPic(c)));
  EXPECT_NE(get(get(c, 2).value, 1).value, get(get(c, 3).value, 1).value);
  EXPECT_TRUE(errors.empty());

  errors.clear();
  const USUAL table[3] = {Long(7), Nil(), Long(9)};
  const uint32_t t = ArrayInit(3, table);
  EXPECT_EQ((std::vector<int32_t>{7, 0, 9}), longs(t));
  EXPECT_EQ((std::vector<page>{{0, 3, 3}}), pages(t));
  EXPECT_EQ(0u, uiKidCount_RT);
  EXPECT_EQ(0u, ArrayInit(8187, nullptr));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_LIMIT_ARRAY, errors[0].dwGenCode);
  EXPECT_EQ(kArrayInit, errors[0].symFunc);

  EXPECT_EQ(0u, ALen(ZuUsualOf(ArrayBuild(0)).value));
  EXPECT_EQ((std::vector<int32_t>{4, 4}), longs(AReplicate(Long(4), 2)));
  // Sizes that dynamic memory could never hold are refused, not attempted.
  errors.clear();
  EXPECT_EQ(0u, ArrayCreate(0x40000000u));
  EXPECT_EQ(0u, ArrayCreate(0xFFFFFFFFu));
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(ZU_EG_LIMIT_ARRAY, errors[0].dwGenCode);
  hold(0, numbered(2));
  EXPECT_EQ(at(0), ASize(at(0), 0x40000000u));
  EXPECT_EQ(2u, ALen(at(0)));
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ(ZU_EG_BOUND, errors[2].dwGenCode);
  errors.clear();
  const USUAL b = ZuUsualOf(ArrayBuild(3, Long(1), Long(2), Long(3)));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), longs(b.value));

  USUAL buf[4] = {};
  EXPECT_EQ(2u, ArrayStore(b.value, buf, 2 * sizeof(USUAL) + 3));
  EXPECT_EQ(2u, buf[1].value);
  EXPECT_EQ(ZU_T_NIL, buf[2].type);
  errors.clear();
  EXPECT_EQ(0u, ArrayStore(b.value, nullptr, 16));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_BADPTR, errors[0].dwGenCode);
}

// --- sends and collections ----------------------------------------------------------------
TEST_F(Arrays, SendToEveryElement) {
  USUAL keep[1] = {{ArrayCreate(0), ZU_T_ARRAY}};
  RegisterKid(keep, 1, 1);
  for (int i = 0; i < 3; ++i) {
    const uint32_t o = create(A);
    AAdd(keep[0].value, Obj(o));
  }
  calls.clear();
  const USUAL r = ZuUsualOf(ASend(4, keep[0], Sym(sSum), Long(1), Long(2)));
  EXPECT_EQ(keep[0].value, r.value);
  ASSERT_EQ(3u, calls.size());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ("SUM", calls[i].name);
    EXPECT_EQ(get(keep[0].value, i + 1).value, calls[i].self);
  }
  // A method that collects: the array and the arguments survive being moved.
  calls.clear();
  ASend(2, keep[0], Sym(sCollect));
  EXPECT_EQ(3u, calls.size());
  errors.clear();
  ASend(2, Long(1), Sym(sSum));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(zutest::kAtomASend, errors[0].symFunc);
  ASendClass(3, keep[0], Sym(sWho), Sym(A));
  EXPECT_EQ(1u, errors.size());
  UnRegisterKid(keep);
}

TEST_F(Arrays, CollectionAccess) {
  USUAL keep[1] = {ZuUsualOf(ArrayNew(2, Long(2), Long(3)))};
  RegisterKid(keep, 1, 1);
  EXPECT_EQ(Long(8).value, ZuUsualOf(_ArrayPutCollection(4, keep[0], Long(2), Long(3), Long(8))).value);
  EXPECT_EQ(8, long_at(get(keep[0].value, 2).value, 3));
  EXPECT_EQ(8u, ZuUsualOf(_ArrayGetCollection(3, keep[0], Long(2), Long(3))).value);
  EXPECT_EQ(ZU_T_ARRAY, ZuUsualOf(_ArrayGetCollection(2, keep[0], Long(1))).type);
  // Through an element that is not an array: NIL, nothing stored.
  ArrayPut(keep[0].value, 1, Long(5));
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_ArrayGetCollection(3, keep[0], Long(1), Long(1))).type);
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_ArrayPutCollection(4, keep[0], Long(1), Long(1), Long(9))).type);
  EXPECT_EQ(5, long_at(keep[0].value, 1));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_ArrayGetCollection(3, keep[0], Long(2), Long(4))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ZU_EG_BOUND, errors[0].dwGenCode);
  EXPECT_EQ(kArrayGet, errors[0].symFunc);
  errors.clear();
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(_ArrayGetCollection(2, Long(3), Long(1))).type);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(33u, errors[0].dwGenCode);
  UnRegisterKid(keep);
}

// --- hooks installed at start-up ---------------------------------------------------------
TEST_F(Arrays, SendToAnArrayGoesToEveryElement) {
  USUAL keep[1] = {{ArrayCreate(0), ZU_T_ARRAY}};
  RegisterKid(keep, 1, 1);
  AAdd(keep[0].value, Obj(create(A)));
  AAdd(keep[0].value, Obj(create(A)));
  calls.clear();
  const USUAL r = ZuUsualOf(CSend(2, keep[0], Sym(sHello)));
  EXPECT_EQ(ZU_T_ARRAY, r.type);
  // As with ASend, the send answers the array and not what the methods returned; the two recorded
  // calls show that both elements were reached.
  EXPECT_EQ(keep[0].value, r.value);
  EXPECT_EQ(2u, calls.size());
  UnRegisterKid(keep);
}

TEST_F(Arrays, SendStopsAtAnArrayInItselfAndAtDeepNesting) {
  // keep[0]: an array holding an object and itself; keep[1]: 5000 arrays, one in the other,
  // an object at the bottom.
  USUAL keep[2] = {{0, ZU_T_NIL}, {0, ZU_T_NIL}};
  RegisterKid(keep, 2, 1);
  keep[0] = USUAL{ArrayCreate(0), ZU_T_ARRAY};
  keep[1] = USUAL{ArrayCreate(0), ZU_T_ARRAY};
  // Each object is made before the array is read: making it may move the array.
  USUAL o = Obj(create(A));
  AAdd(keep[0].value, o);
  AAdd(keep[0].value, keep[0]);
  o = Obj(create(A));
  AAdd(keep[1].value, o);
  for (int i = 0; i < 5000; ++i) {
    const uint32_t outer = ArrayCreate(0);
    AAdd(outer, keep[1]);
    keep[1] = USUAL{outer, ZU_T_ARRAY};
  }
  struct Case {
    int which;
    const char *description;
    size_t calls;
  } const cases[] = {{0, "Array contains itself", 1}, {1, "Arrays nested too deeply", 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    calls.clear();
    errors.clear();
    const USUAL r = ZuUsualOf(CSend(2, keep[c.which], Sym(sHello)));
    EXPECT_EQ(keep[c.which].value, r.value);
    ASSERT_EQ(1u, errors.size()) << "one error, raised where the walk stops";
    EXPECT_EQ(ZU_EG_LIMIT, errors[0].dwGenCode);
    EXPECT_EQ(zutest::kAtomASend, errors[0].symFunc);
    EXPECT_EQ(c.description, errors[0].description);
    EXPECT_EQ(c.calls, calls.size());
  }
  // 63 levels below the first still reach the object at the bottom.
  USUAL shallow[1] = {{ArrayCreate(0), ZU_T_ARRAY}};
  RegisterKid(shallow, 1, 1);
  o = Obj(create(A));
  AAdd(shallow[0].value, o);
  for (int i = 0; i < 63; ++i) {
    const uint32_t outer = ArrayCreate(0);
    AAdd(outer, shallow[0]);
    shallow[0] = USUAL{outer, ZU_T_ARRAY};
  }
  calls.clear();
  errors.clear();
  CSend(2, shallow[0], Sym(sHello));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(1u, calls.size());
  UnRegisterKid(shallow);
  UnRegisterKid(keep);
}

TEST_F(Arrays, PassingOnWithCopiesClonesTheArray) {
  hold(0, ZuUsualOf(ArrayNew(2, Long(2), Long(2))).value);
  const USUAL c = ZuUsualOf(_PDPCO(at(0), ZU_T_ARRAY));
  EXPECT_EQ(ZU_T_ARRAY, c.type);
  EXPECT_NE(at(0), c.value);
  // The nested arrays differ too, so the copy is a deep one. at(0) is read again here because
  // cloning may have moved the original.
  EXPECT_NE(get(at(0), 1).value, get(c.value, 1).value);
}

}  // namespace
