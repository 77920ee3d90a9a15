// The walks over arrays through their exported entries: the ranges and directions of the
// evaluations, the linear scans by = and ==, the halving scans with the first of a run of
// matches, and the sort: its results, its sequence of block calls, blocks that sort other
// arrays, answer inconsistently, collect, or resize the array while it is being sorted, and
// the errors of every entry.
#include "helpers/objects_fixture.h"

#include <zuleno/arrays.h>
#include <zuleno/callconv.h>
#include <zuleno/operators.h>
#include <zuleno/typedarith.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace zutest;

namespace {

constexpr uint32_t kAScan = 130, kAScanBin = 131, kASort = 132, kAEval = 175;

USUAL Arr(uint32_t a) { return USUAL{a, ZU_T_ARRAY}; }
USUAL Logic(bool b) { return USUAL{b ? 1u : 0u, ZU_T_LOGIC}; }

double float_of(uint32_t p) {
  double d;
  memcpy(&d, reinterpret_cast<const void *>(p), sizeof d);
  return d;
}

// A short text of a value: "N:3", "F:1.5", "C:abc", "U", "L:T", "D:7", "A", "B", "O".
std::string show(USUAL u) {
  char b[64];
  switch (u.type) {
    case ZU_T_NIL: return "U";
    case ZU_T_LONGINT: return "N:" + std::to_string(static_cast<int32_t>(u.value));
    case ZU_T_FLOAT: snprintf(b, sizeof b, "F:%g", float_of(u.value)); return b;
    case ZU_T_STRING: return "C:" + std::string(reinterpret_cast<const char *>(u.value), SLen(u.value));
    case ZU_T_LOGIC: return u.value ? "L:T" : "L:F";
    case ZU_T_DATE: return "D:" + std::to_string(u.value);
    case ZU_T_ARRAY: return "A";
    case ZU_T_OBJECT: return "O";
    case ZU_T_CODEBLOCK: return "B";
    default: return "?" + std::to_string(u.type);
  }
}

// The one test block (two parameters): it runs whatever body the test installs.
std::function<ZU_RESULT(uint32_t, const USUAL *)> body;
ZU_RESULT run_body(uint32_t count, const USUAL *args) { return body(count, args); }
USUAL block(std::function<ZU_RESULT(uint32_t, const USUAL *)> f) {
  body = std::move(f);
  zutest::block2_body = run_body;
  return zutest::block_value(zutest_block2);
}
ZU_RESULT logic_result(bool b) { return ZuResult(b ? 1u : 0u, ZU_T_LOGIC); }
int32_t long_of(USUAL u) { return static_cast<int32_t>(u.value); }

// Values of a test array, described without dynamic memory; strings and floats are made
// one at a time and stored before the next allocation.
struct item {
  char kind;  // N long, F float, C string, U nil, D date, L logic
  double num = 0;
  std::string text;
};
item N(int32_t v) { return item{'N', static_cast<double>(v), {}}; }
item F(double v) { return item{'F', v, {}}; }
item Txt(std::string s) { return item{'C', 0, std::move(s)}; }
item D(uint32_t v) { return item{'D', static_cast<double>(v), {}}; }
const item U{'U', 0, {}};

class Walks : public Objects {
 protected:
  // Arrays and values the tests keep across allocations (registered for the whole test).
  static inline USUAL R[8];
  void SetUp() override {
    Objects::SetUp();
    for (USUAL &u : R) u = Nil();
    RegisterKid(R, 8, 1);
    _SetDict(1, Logic(false));  // byte order for the strings
    body = nullptr;
  }
  void TearDown() override {
    UnRegisterKid(R);
    Objects::TearDown();
  }
  static uint32_t at(int i) { return R[i].value; }

  static USUAL value_of(const item &it) {
    switch (it.kind) {
      case 'N': return Long(static_cast<int32_t>(it.num));
      case 'F': return USUAL{MyDalFloatVal(it.num, 2), ZU_T_FLOAT};
      case 'C': return USUAL{Mem2String(it.text.data(), static_cast<uint32_t>(it.text.size())), ZU_T_STRING};
      case 'D': return USUAL{static_cast<uint32_t>(it.num), ZU_T_DATE};
      case 'L': return Logic(it.num != 0);
      default: return Nil();
    }
  }
  // A new array of the items in R[slot].
  static uint32_t make(int slot, const std::vector<item> &items) {
    R[slot] = Arr(ArrayCreate(static_cast<uint32_t>(items.size())));
    for (size_t k = 0; k < items.size(); ++k) {
      const USUAL v = value_of(items[k]);
      ArrayPut(at(slot), static_cast<uint32_t>(k + 1), v);
    }
    return at(slot);
  }
  static uint32_t longs(int slot, const std::vector<int32_t> &v) {
    std::vector<item> items;
    for (int32_t x : v) items.push_back(N(x));
    return make(slot, items);
  }
  static std::vector<std::string> shown(uint32_t a) {
    std::vector<std::string> out;
    for (uint32_t i = 1; i <= ALen(a); ++i) out.push_back(show(ZuUsualOf(ArrayGet(a, i))));
    return out;
  }
  static std::vector<int32_t> values(uint32_t a) {
    std::vector<int32_t> out;
    for (uint32_t i = 1; i <= ALen(a); ++i) out.push_back(long_of(ZuUsualOf(ArrayGet(a, i))));
    return out;
  }
  static USUAL opt(int32_t v) { return v == kNone ? Nil() : Long(v); }
  static constexpr int32_t kNone = INT32_MIN;  // an argument left out (passed as NIL)
};

// Walks made by a function that a protector of the array calls: each is refused once.
__attribute__((noinline)) void nested_walks(uint32_t a, USUAL b) {
  ASort(1, Arr(a));
  AScanBin(Arr(a), Long(1));
  AScan(2, Arr(a), Long(1));
  AEval(2, Arr(a), b);
}
// *a is a rooted slot: the error handler may move the array.
__attribute__((noinline)) void protector(const uint32_t *a, USUAL b) {
  ArrayProtect(*a);
  nested_walks(*a, b);
  ASort(1, Arr(*a));  // the protector itself may sort it
  ArrayDeProtect(*a);
}

// --- evaluation ----------------------------------------------------------------------------
TEST_F(Walks, EvaluationVisitsTheRangeInItsDirection) {
  struct row {
    int32_t start, count;
    std::vector<uint32_t> visits;
  } const rows[] = {
      {kNone, kNone, {1, 2, 3, 4, 5, 6}},
      {5, -2, {5, 4, 3, 2}},
      {5, 1, {5}},
      {2, 3, {2, 3, 4}},
      {3, 0, {3, 2}},
      {1, 0, {1}},
      {4, 99, {4, 5, 6}},
      {9, -1, {6, 5, 4}},   // start limited to the length
      {2, -10, {2, 1}},     // the end never goes below 1
  };
  for (const row &r : rows) {
    longs(0, {10, 20, 30, 40, 50, 60});
    std::vector<uint32_t> seen, indices;
    const USUAL b = block([&](uint32_t count, const USUAL *a) {
      EXPECT_EQ(ZU_COUNT_ARGS(count), 1u);
      seen.push_back(a[0].value / 10);
      return ZuResult(0, ZU_T_NIL);
    });
    const USUAL res = ZuUsualOf(AEval(4, R[0], b, opt(r.start), opt(r.count)));
    EXPECT_EQ(R[0].value, res.value);
    EXPECT_EQ(r.visits, seen) << r.start << "," << r.count;

    const USUAL old = block([&](uint32_t count, const USUAL *a) {
      EXPECT_EQ(ZU_COUNT_ARGS(count), 2u);
      EXPECT_EQ(ZU_T_LONGINT, a[1].type);
      EXPECT_EQ(a[0].value, a[1].value * 10);  // the element and its own index
      indices.push_back(a[1].value);
      return ZuResult(0, ZU_T_NIL);
    });
    AEvalOld(4, R[0], old, opt(r.start), opt(r.count));
    EXPECT_EQ(r.visits, indices) << r.start << "," << r.count;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, EvalAStoresEachResultAndSeesEarlierChanges) {
  longs(0, {1, 2, 3, 4, 5});
  // Doubles the element and, at element 2, changes element 4 before it is visited.
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    if (a[0].value == 2) ArrayPut(at(0), 4, Long(100));
    return ZuResult(a[0].value * 2, ZU_T_LONGINT);
  });
  AEvalA(4, R[0], b, Long(2), Long(3));
  EXPECT_EQ((std::vector<int32_t>{1, 4, 6, 200, 5}), values(at(0)));
  // The results are values of their own: a new string per element survives collections.
  const USUAL s = block([&](uint32_t, const USUAL *a) {
    CollectForced();
    const std::string t(static_cast<size_t>(a[0].value) % 7, 'x');
    return ZuResult(Mem2String(t.data(), static_cast<uint32_t>(t.size())), ZU_T_STRING);
  });
  AEvalA(2, R[0], s);
  CollectForced();
  EXPECT_EQ((std::vector<std::string>{"C:x", "C:xxxx", "C:xxxxxx", "C:xxxx", "C:xxxxx"}), shown(at(0)));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, EvaluationStopsWhereABlockShortenedTheArray) {
  longs(0, {1, 2, 3, 4, 5, 6});
  std::vector<int32_t> seen;
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    seen.push_back(long_of(a[0]));
    if (a[0].value == 2) ASize(at(0), 3);
    return ZuResult(0, ZU_T_NIL);
  });
  AEval(2, R[0], b);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), seen);
  // Backwards: the positions above the new end are passed over, the rest visited.
  longs(0, {1, 2, 3, 4, 5, 6});
  seen.clear();
  const USUAL c = block([&](uint32_t, const USUAL *a) {
    seen.push_back(long_of(a[0]));
    if (a[0].value == 6) ASize(at(0), 2);
    return ZuResult(0, ZU_T_NIL);
  });
  AEval(4, R[0], c, Long(6), Long(-5));
  EXPECT_EQ((std::vector<int32_t>{6, 2, 1}), seen);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, EvaluationErrors) {
  int calls = 0;
  const USUAL b = block([&](uint32_t, const USUAL *) {
    ++calls;
    return ZuResult(0, ZU_T_NIL);
  });
  // Not an array: the argument comes back.
  USUAL r = ZuUsualOf(AEval(2, Long(7), b));
  EXPECT_EQ("N:7", show(r));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAEval, errors[0].symFunc);
  EXPECT_EQ(1u, errors[0].dwArgNum);
  // Not a block: the array comes back, nothing is evaluated.
  longs(0, {1, 2});
  r = ZuUsualOf(AEvalA(2, R[0], Long(1)));
  EXPECT_EQ(R[0].value, r.value);
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(kAEval, errors[1].symFunc);
  EXPECT_EQ(2u, errors[1].dwArgNum);
  // The null array and an empty one come back at once.
  EXPECT_EQ(0u, ZuUsualOf(AEvalOld(2, Arr(0), b)).value);
  R[1] = Arr(ArrayCreate(0));
  EXPECT_EQ(R[1].value, ZuUsualOf(AEval(2, R[1], b)).value);
  // A start of 0 names element 0: its bound error, then the walk goes on.
  AEval(3, R[0], b, Long(0));
  EXPECT_EQ(2, calls);
  ASSERT_EQ(3u, errors.size());
  EXPECT_EQ(kAEval, errors[2].symFunc);
  EXPECT_EQ(uint32_t{ZU_EG_BOUND}, errors[2].dwGenCode);
}

TEST_F(Walks, NestedActivationsOfAProtectorCannotWalkTheArray) {
  longs(0, {3, 1, 2});
  int calls = 0;
  const USUAL b = block([&](uint32_t, const USUAL *) {
    ++calls;
    return ZuResult(0, ZU_T_NIL);
  });
  protector(&R[0].value, b);
  ASSERT_EQ(4u, errors.size());
  const uint32_t syms[] = {kASort, kAScanBin, kAScan, kAEval};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(uint32_t{ZU_EG_READONLY}, errors[k].dwGenCode) << k;
    EXPECT_EQ(syms[k], errors[k].symFunc) << k;
  }
  EXPECT_EQ(0, calls);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), values(at(0)));
}

// --- linear scan ---------------------------------------------------------------------------
TEST_F(Walks, ScanFindsTheFirstMatchInTheRange) {
  struct row {
    int32_t value, start, count;
    int32_t expect;
  } const rows[] = {
      {2, kNone, kNone, 2}, {2, 3, kNone, 4}, {2, 5, kNone, 0}, {2, -1, kNone, 0},
      {2, 4, 1, 4},         {2, 3, 1, 0},     {2, 2, 0, 0},     {3, 3, 0, 0},
      {2, 1, 1, 0},         {1, 1, 1, 1},     {9, kNone, kNone, 0},
  };
  longs(0, {1, 2, 3, 2});
  for (const row &r : rows) {
    for (auto fn : {&AScan, &AScanExact}) {
      const USUAL res = ZuUsualOf(fn(4, R[0], Long(r.value), opt(r.start), opt(r.count)));
      EXPECT_EQ(ZU_T_LONGINT, res.type);
      EXPECT_EQ(r.expect, long_of(res)) << r.value << " from " << r.start << " count " << r.count;
    }
  }
  // A FLOAT equals the LONGINT of its value.
  make(1, {Txt("x"), F(2.0), N(2)});
  EXPECT_EQ(2, long_of(ZuUsualOf(AScan(2, R[1], Long(2)))));
  // "x" = 2 has no comparison: the operator's error, and the scan goes on.
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(45u /* EQU */, errors[0].symFunc);
  // == has none either, but raises nothing.
  EXPECT_EQ(2, long_of(ZuUsualOf(AScanExact(2, R[1], Long(2)))));
  EXPECT_EQ(1u, errors.size());
}

TEST_F(Walks, ScanStringsByEqualityAndExactly) {
  make(0, {Txt("xyz"), Txt("abc"), Txt("ab")});
  R[1] = USUAL{Mem2String("ab", 2), ZU_T_STRING};
  // = compares over the right operand's length: "abc" = "ab".
  EXPECT_EQ(2, long_of(ZuUsualOf(AScan(2, R[0], R[1]))));
  EXPECT_EQ(3, long_of(ZuUsualOf(AScanExact(2, R[0], R[1]))));
  make(0, {Txt("abc")});
  EXPECT_EQ(1, long_of(ZuUsualOf(AScan(2, R[0], R[1]))));
  EXPECT_EQ(0, long_of(ZuUsualOf(AScanExact(2, R[0], R[1]))));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, ScanByBlockAndTheValuesItRefuses) {
  longs(0, {1, 2, 3, 2});
  std::vector<int32_t> seen;
  const USUAL even = block([&](uint32_t, const USUAL *a) {
    seen.push_back(long_of(a[0]));
    return logic_result(a[0].value % 2 == 0);
  });
  EXPECT_EQ(2, long_of(ZuUsualOf(AScan(2, R[0], even))));
  EXPECT_EQ((std::vector<int32_t>{1, 2}), seen);
  EXPECT_EQ(4, long_of(ZuUsualOf(AScan(3, R[0], even, Long(3)))));
  // Any result whose value word is not 0 is a match.
  const USUAL third = block([&](uint32_t, const USUAL *a) { return ZuResult(a[0].value == 3 ? 5 : 0, ZU_T_LONGINT); });
  EXPECT_EQ(3, long_of(ZuUsualOf(AScanExact(2, R[0], third))));
  EXPECT_TRUE(errors.empty());

  // A null OBJECT finds nothing, quietly; NIL is refused and then compared anyway.
  EXPECT_EQ(0, long_of(ZuUsualOf(AScan(2, R[0], USUAL{0, ZU_T_OBJECT}))));
  EXPECT_TRUE(errors.empty());
  make(1, {N(1), U});
  EXPECT_EQ(2, long_of(ZuUsualOf(AScan(2, R[1], Nil()))));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAScan, errors[0].symFunc);
  EXPECT_EQ(2u, errors[0].dwArgNum);
  // Not an array: 0.
  EXPECT_EQ(0, long_of(ZuUsualOf(AScan(2, Long(3), Long(3)))));
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(1u, errors[1].dwArgNum);
  EXPECT_EQ(0, long_of(ZuUsualOf(AScan(2, Arr(0), Long(3)))));
  EXPECT_EQ(2u, errors.size());
}

// --- halving scan --------------------------------------------------------------------------
TEST_F(Walks, ScanBinFindsTheFirstOfARun) {
  struct row {
    std::vector<int32_t> arr;
    int32_t value;
    uint32_t expect;
  } const rows[] = {
      {{1, 3, 3, 3, 5}, 3, 2}, {{1, 3, 3, 3, 5}, 4, 0}, {{1, 3, 3, 3, 5}, 1, 1},
      {{1, 3, 3, 3, 5}, 5, 5}, {{1, 3, 3, 3, 5}, 0, 0}, {{1, 3, 3, 3, 5}, 6, 0},
      {{3, 3, 3, 3, 3, 3, 3}, 3, 1}, {{7}, 7, 1}, {{7}, 8, 0}, {{1, 2}, 2, 2},
      {{1, 2}, 1, 1}, {{1, 2, 2, 2, 2, 2, 2, 2, 2, 9}, 2, 2}, {{1, 1, 1, 1, 1, 1, 1, 1, 2}, 2, 9},
  };
  for (const row &r : rows) {
    longs(0, r.arr);
    EXPECT_EQ(r.expect, AScanBin(R[0], Long(r.value))) << r.value;
    EXPECT_EQ(r.expect, AScanBinExact(R[0], Long(r.value))) << r.value;
  }
  // Numbers of both kinds and dates compare by value.
  make(0, {N(1), F(2.5), N(3), F(3.0), F(4.25)});
  EXPECT_EQ(3u, AScanBin(R[0], USUAL{MyDalFloatVal(3.0, 1), ZU_T_FLOAT}));
  EXPECT_EQ(2u, AScanBin(R[0], USUAL{MyDalFloatVal(2.5, 1), ZU_T_FLOAT}));
  make(0, {D(100), D(200), D(300)});
  EXPECT_EQ(2u, AScanBin(R[0], USUAL{200, ZU_T_DATE}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, ScanBinStringsByCollationAndExactly) {
  make(0, {Txt("ab"), Txt("abc"), Txt("abd"), Txt("b")});
  struct row {
    const char *value;
    uint32_t collated, exact;
  } const rows[] = {
      {"abc", 1, 2},   // "abc" equals "ab" under the collation: the run starts at 1
      {"abcz", 1, 0},  // an element that begins the value matches
      {"abd", 3, 3},
      {"a", 0, 0},     // a value shorter than every element it begins matches none
      {"b", 4, 4},
      {"c", 0, 0},
  };
  for (const row &r : rows) {
    R[1] = USUAL{Mem2String(r.value, static_cast<uint32_t>(strlen(r.value))), ZU_T_STRING};
    EXPECT_EQ(r.collated, AScanBin(R[0], R[1])) << r.value;
    EXPECT_EQ(r.exact, AScanBinExact(R[0], R[1])) << r.value;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, ScanBinByBlock) {
  longs(0, {10, 20, 20, 30, 40, 50, 60, 70});
  int calls = 0;
  const USUAL b = block([&](uint32_t count, const USUAL *a) {
    EXPECT_EQ(1u, ZU_COUNT_ARGS(count));
    ++calls;
    return ZuResult(static_cast<uint32_t>(20 - long_of(a[0])), ZU_T_LONGINT);
  });
  EXPECT_EQ(2u, AScanBin(R[0], b));
  EXPECT_GT(calls, 0);
  // A result that is not a LONGINT is a type error; the previous comparison stands in.
  int answers = 0;
  const USUAL odd = block([&](uint32_t, const USUAL *a) {
    if (answers++ == 1) return ZuResult(1, ZU_T_LOGIC);
    return ZuResult(static_cast<uint32_t>(60 - long_of(a[0])), ZU_T_LONGINT);
  });
  // 60 - 30 > 0 goes up; the LOGIC at 50 repeats "up"; then 60 matches.
  EXPECT_EQ(7u, AScanBin(R[0], odd));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAScanBin, errors[0].symFunc);
}

TEST_F(Walks, ScanBinErrors) {
  AScanBin(Arr(0), Long(1));
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kAScanBin, errors[0].symFunc);
  longs(0, {1, 2, 3});
  const USUAL refused[] = {Logic(true), USUAL{0, ZU_T_OBJECT}, Nil()};
  for (const USUAL &v : refused) EXPECT_EQ(0u, AScanBinExact(R[0], v));
  ASSERT_EQ(4u, errors.size());
  for (size_t k = 1; k < 4; ++k) {
    EXPECT_EQ(kAScanBin, errors[k].symFunc);
    EXPECT_EQ(2u, errors[k].dwArgNum);
  }
  // An empty array is no error.
  R[1] = Arr(ArrayCreate(0));
  EXPECT_EQ(0u, AScanBin(R[1], Long(1)));
  EXPECT_EQ(4u, errors.size());
}

// --- sort ----------------------------------------------------------------------------------
TEST_F(Walks, SortResults) {
  const USUAL asc = block([](uint32_t, const USUAL *a) { return _PLS(a[0], a[1]); });
  struct row {
    std::vector<item> in;
    int32_t start, count;
    bool with_block;
    std::vector<std::string> out;
  } const rows[] = {
      {{N(3), N(1), N(2)}, kNone, kNone, false, {"N:1", "N:2", "N:3"}},
      {{N(3), N(2), N(1)}, 2, kNone, false, {"N:3", "N:1", "N:2"}},
      {{N(5), N(4), N(3), N(2), N(1)}, 2, 3, false, {"N:5", "N:2", "N:3", "N:4", "N:1"}},
      {{N(3), N(2), N(1)}, 4, kNone, false, {"N:3", "N:2", "N:1"}},
      {{N(3), N(2), N(1)}, 3, kNone, false, {"N:3", "N:2", "N:1"}},
      {{N(3), N(2), N(1)}, 0, 0, false, {"N:1", "N:2", "N:3"}},
      {{N(3), N(2), N(1)}, -1, kNone, false, {"N:3", "N:2", "N:1"}},
      {{N(3), N(2), N(1)}, 1, 2, false, {"N:2", "N:3", "N:1"}},
      {{Txt("b"), N(2), U, F(1.5), Txt("a"), D(7)},
       kNone, kNone, false, {"U", "F:1.5", "N:2", "D:7", "C:a", "C:b"}},
      {{Txt("pear"), Txt("apple"), Txt("fig"), Txt("Zed")}, kNone, kNone, true,
       {"C:Zed", "C:apple", "C:fig", "C:pear"}},
      {{N(9), N(8), N(7), N(6), N(5), N(4), N(3), N(2), N(1), N(0)}, kNone, kNone, true,
       {"N:0", "N:1", "N:2", "N:3", "N:4", "N:5", "N:6", "N:7", "N:8", "N:9"}},
  };
  for (const row &r : rows) {
    make(0, r.in);
    const USUAL res = ZuUsualOf(ASort(4, R[0], opt(r.start), opt(r.count), r.with_block ? asc : Nil()));
    EXPECT_EQ(ZU_T_ARRAY, res.type);
    EXPECT_EQ(R[0].value, res.value);
    EXPECT_EQ(r.out, shown(at(0))) << r.start << "," << r.count;
  }
  // A block answering LONGINTs: ordered when the answer is at most 0 (here descending).
  longs(0, {4, 9, 1, 7, 3, 8, 2, 6, 5, 0, 11, 10});
  const USUAL desc = block([](uint32_t, const USUAL *a) {
    return ZuResult(static_cast<uint32_t>(long_of(a[1]) - long_of(a[0])), ZU_T_LONGINT);
  });
  ASort(4, R[0], Nil(), Nil(), desc);
  EXPECT_EQ((std::vector<int32_t>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}), values(at(0)));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, SortWithoutABlockStaysFastOnFewDistinctValues) {
  // A million elements of two values: a partition that steps over elements equal to its
  // pivot takes minutes here, past the test's time-out.
  std::vector<int32_t> in(1000000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<int32_t>((i * 7919) % 2);
  longs(0, in);
  ASort(1, R[0]);
  const std::vector<int32_t> out = values(at(0));
  ASSERT_EQ(in.size(), out.size());
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  EXPECT_EQ(500000, std::count(out.begin(), out.end(), 1));
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, SortErrors) {
  USUAL r = ZuUsualOf(ASort(1, Long(1)));
  EXPECT_EQ(ZU_T_ARRAY, r.type);
  EXPECT_EQ(0u, r.value);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(kASort, errors[0].symFunc);
  EXPECT_EQ(1u, errors[0].dwArgNum);
  longs(0, {2, 1});
  r = ZuUsualOf(ASort(4, R[0], Nil(), Nil(), Long(5)));
  EXPECT_EQ(0u, r.value);
  ASSERT_EQ(2u, errors.size());
  EXPECT_EQ(kASort, errors[1].symFunc);
  EXPECT_EQ(4u, errors[1].dwArgNum);
  EXPECT_EQ((std::vector<int32_t>{2, 1}), values(at(0)));
  r = ZuUsualOf(ASort(1, Arr(0)));
  EXPECT_EQ(0u, r.value);
  EXPECT_EQ(2u, errors.size());
}

TEST_F(Walks, SortedArrayComparesEachNeighbourPairOnce) {
  std::vector<int32_t> v(1000);
  for (int32_t i = 0; i < 1000; ++i) v[i] = 3 * i - 700;
  longs(0, v);
  int calls = 0;
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    ++calls;
    return _PLS(a[0], a[1]);
  });
  ASort(4, R[0], Nil(), Nil(), b);
  EXPECT_EQ(999, calls);
  EXPECT_EQ(v, values(at(0)));
  // Equal elements are ordered without asking the block.
  longs(0, std::vector<int32_t>(1000, 4));
  calls = 0;
  ASort(4, R[0], Nil(), Nil(), b);
  EXPECT_EQ(0, calls);
}

TEST_F(Walks, SortAsksTheBlockInTheOrderOfItsSteps) {
  using calls = std::vector<std::pair<int32_t, int32_t>>;
  calls seen;
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    seen.emplace_back(long_of(a[0]), long_of(a[1]));
    return _PLS(a[0], a[1]);
  });
  // Four elements: every pair (i, j) with i < j, exchanged at once when out of order.
  longs(0, {4, 3, 2, 1});
  ASort(4, R[0], Nil(), Nil(), b);
  EXPECT_EQ((calls{{4, 3}, {3, 2}, {2, 1}, {4, 3}, {3, 2}, {4, 3}}), seen);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), values(at(0)));
  // Eight: the neighbour check up to the first pair out of order, the partition around the
  // last element (i rising, j falling), then the segment above the pivot (two elements) and
  // the one below it (six, by pairs).
  longs(0, {1, 2, 3, 4, 5, 6, 8, 7});
  seen.clear();
  ASort(4, R[0], Nil(), Nil(), b);
  const calls expect = {
      {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 8}, {8, 7},  // neighbours
      {1, 7}, {2, 7}, {3, 7}, {4, 7}, {5, 7}, {6, 7}, {8, 7},  // i rises
      {7, 8}, {7, 6},                                          // j falls
      {7, 8},                                                  // the two above
      {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 4}, {2, 5}, {2, 6},
      {3, 4}, {3, 5}, {3, 6}, {4, 5}, {4, 6}, {5, 6},          // the six below
  };
  EXPECT_EQ(expect, seen);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}), values(at(0)));
  // Three: (lo, lo+1), (lo+1, hi), (lo, lo+1).
  longs(0, {3, 2, 1});
  seen.clear();
  ASort(4, R[0], Nil(), Nil(), b);
  EXPECT_EQ((calls{{3, 2}, {3, 1}, {2, 1}}), seen);
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), values(at(0)));
}

TEST_F(Walks, BlocksMaySortOtherArraysAndTheSameOneMeanwhile) {
  // Each comparison of the outer sort first sorts a fresh array, with the same block one
  // level deeper; every sort keeps its own range and stack.
  std::mt19937 rng(7);
  std::vector<int32_t> outer(300);
  for (int32_t &x : outer) x = static_cast<int32_t>(rng() % 1000);
  longs(0, outer);
  int depth = 0, inner_sorts = 0;
  bool inner_ok = true;
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    const USUAL left = a[0], right = a[1];  // plain LONGINTs: no allocation can stale them
    if (depth < 2) {
      ++depth;
      std::vector<int32_t> small(12);
      for (int32_t &x : small) x = static_cast<int32_t>(rng() % 50);
      const int slot = depth;  // R[1] for the first level, R[2] for the second
      longs(slot, small);
      ASort(4, R[slot], Long(2), Long(10), zutest::block_value(zutest_block2));
      std::vector<int32_t> got = values(at(slot)), want = small;
      std::sort(want.begin() + 1, want.begin() + 11);
      inner_ok = inner_ok && got == want;
      ++inner_sorts;
      --depth;
    }
    return _PLS(left, right);
  });
  ASort(4, R[0], Nil(), Nil(), b);
  std::sort(outer.begin(), outer.end());
  EXPECT_EQ(outer, values(at(0)));
  EXPECT_GT(inner_sorts, 300);
  EXPECT_TRUE(inner_ok);

  // A block that sorts the very array being sorted leaves it a permutation of what it was.
  std::vector<int32_t> v(200);
  for (int32_t &x : v) x = static_cast<int32_t>(rng() % 1000);
  longs(0, v);
  int calls = 0;
  const USUAL same = block([&](uint32_t, const USUAL *a) {
    const USUAL left = a[0], right = a[1];
    if (calls++ % 50 == 0) ASort(1, R[0]);
    return _PLS(left, right);
  });
  ASort(4, R[0], Nil(), Nil(), same);
  std::vector<int32_t> got = values(at(0));
  std::sort(v.begin(), v.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(v, got);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, InconsistentBlocksStayInsideTheRangeAndEnd) {
  std::mt19937 rng(11);
  uint64_t counter = 0;
  struct policy {
    const char *name;
    std::function<ZU_RESULT(const USUAL *)> answer;
  };
  const std::vector<policy> policies = {
      {"never", [](const USUAL *) { return logic_result(false); }},
      {"always", [](const USUAL *) { return logic_result(true); }},
      {"all bits", [](const USUAL *) { return ZuResult(0xFFFFFFFFu, ZU_T_LOGIC); }},
      {"random", [&](const USUAL *) { return logic_result(rng() & 1); }},
      {"alternating", [&](const USUAL *) { return logic_result(++counter % 2 == 0); }},
      {"reversed then random",
       [&](const USUAL *a) {
         if (++counter % 3) return logic_result(long_of(a[0]) > long_of(a[1]));
         return ZuResult(static_cast<uint32_t>(rng() % 3) - 1, ZU_T_LONGINT);
       }},
      {"nil", [](const USUAL *) { return ZuResult(0, ZU_T_NIL); }},
  };
  const uint32_t sizes[] = {2, 3, 5, 8, 9, 31, 200, 1500};
  for (const policy &p : policies) {
    for (const uint32_t n : sizes) {
      // The range is elements 3 .. n + 2 of n + 4: two guards on either side.
      std::vector<int32_t> v(n + 4);
      for (uint32_t k = 0; k < n + 4; ++k) v[k] = static_cast<int32_t>(k < 2 || k >= n + 2 ? -1 - k : rng() % (n + 1));
      longs(0, v);
      int64_t calls = 0;
      const USUAL b = block([&](uint32_t, const USUAL *a) {
        ++calls;
        EXPECT_GE(long_of(a[0]), 0) << "a guard element was compared";
        EXPECT_GE(long_of(a[1]), 0) << "a guard element was compared";
        return p.answer(a);
      });
      ASort(4, R[0], Long(3), Long(static_cast<int32_t>(n)), b);
      const std::vector<int32_t> got = values(at(0));
      ASSERT_EQ(v.size(), got.size());
      for (uint32_t k : {0u, 1u, n + 2, n + 3}) EXPECT_EQ(v[k], got[k]) << p.name << " " << n;
      std::vector<int32_t> a(v.begin() + 2, v.begin() + 2 + n), g(got.begin() + 2, got.begin() + 2 + n);
      std::sort(a.begin(), a.end());
      std::sort(g.begin(), g.end());
      EXPECT_EQ(a, g) << p.name << " " << n << ": not a permutation";
      EXPECT_LT(calls, int64_t{4} * n * n + 64) << p.name << " " << n;
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Walks, APairNeverOrderedEitherWayDoesNotStallThePartition) {
  // 100 and 200 may stand before each other in neither order, anything may stand before
  // the small numbers, and those are ordered ascending. With 100 first and 200 last, the
  // partition around 200 ends with i at the first position, the exchange brings back the
  // same segment with the two swapped, and so on: only the growing number of waiting
  // segments (an empty one per round) ends this, by the pair-by-pair pass. After kGiveUp
  // calls the block turns consistent, so that a sort going round in circles still ends,
  // and fails.
  constexpr int64_t kGiveUp = 200000;
  int64_t calls = 0;
  const USUAL b = block([&](uint32_t, const USUAL *a) {
    const int32_t x = long_of(a[0]), y = long_of(a[1]);
    if (++calls > kGiveUp) return logic_result(x < y);
    if (x >= 100 && y >= 100) return logic_result(false);
    if (x >= 100 || y >= 100) return logic_result(true);
    return logic_result(x < y);
  });
  longs(0, {100, 8, 7, 6, 5, 4, 3, 2, 1, 200});
  ASort(4, R[0], Nil(), Nil(), b);
  EXPECT_LT(calls, kGiveUp);
  std::vector<int32_t> got = values(at(0));
  std::sort(got.begin(), got.end());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 100, 200}), got);
}

TEST_F(Walks, BlocksThatCollectAllocateOrResizeTheArray) {
  std::mt19937 rng(5);
  // Words of one length: none begins another, so the order is total.
  std::vector<std::string> words(300);
  std::vector<item> items;
  for (std::string &w : words) {
    for (int k = 0; k < 4; ++k) w += static_cast<char>('a' + rng() % 5);
    items.push_back(Txt(w));
  }
  // Strings move at every collection; the block collects and allocates at every call.
  make(0, items);
  int calls = 0;
  const USUAL collecting = block([&](uint32_t, const USUAL *a) {
    USUAL pair[2] = {a[0], a[1]};
    RegisterKid(pair, 2, 1);
    if (++calls % 3 == 0) CollectForced();
    Mem2String("garbage", 7);
    const ZU_RESULT r = _PLS(pair[0], pair[1]);
    UnRegisterKid(pair);
    return r;
  });
  ASort(4, R[0], Nil(), Nil(), collecting);
  CollectForced();
  std::sort(words.begin(), words.end());
  std::vector<std::string> want;
  for (const std::string &w : words) want.push_back("C:" + w);
  EXPECT_EQ(want, shown(at(0)));
  EXPECT_GT(calls, 300);

  // Shrinking the array in the middle of the sort: what is left stays in bounds.
  std::vector<int32_t> v(2000);
  for (int32_t &x : v) x = static_cast<int32_t>(rng() % 5000);
  longs(0, v);
  calls = 0;
  const USUAL shrinking = block([&](uint32_t, const USUAL *a) {
    const USUAL left = a[0], right = a[1];
    if (++calls == 3000) ASize(at(0), 700);
    return _PLS(left, right);
  });
  ASort(4, R[0], Nil(), Nil(), shrinking);
  EXPECT_EQ(700u, ALen(at(0)));
  // Growing it: new pages of 39 after the range; the range keeps its elements.
  longs(0, v);
  calls = 0;
  const USUAL growing = block([&](uint32_t, const USUAL *a) {
    const USUAL left = a[0], right = a[1];
    if (++calls % 500 == 0) AAdd(at(0), Long(-1));
    return _PLS(left, right);
  });
  ASort(4, R[0], Nil(), Nil(), growing);
  std::vector<int32_t> got2 = values(at(0));
  ASSERT_GT(got2.size(), v.size());
  for (size_t k = v.size(); k < got2.size(); ++k) EXPECT_EQ(-1, got2[k]);
  got2.resize(v.size());
  std::sort(v.begin(), v.end());
  EXPECT_EQ(v, got2);  // sorted: the additions lie outside the range
  EXPECT_TRUE(errors.empty());
}

}  // namespace
