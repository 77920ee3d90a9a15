// The item interface: every getter over every type of value (with the forgiving zeros), the
// setters, array items, protection across collections, clones, evaluation records with 0 to
// 9 parameters and an error inside the block, and the argument routines.
#include "helpers/gc_heap.h"
#include "helpers/macro_fixture.h"

#include <zuleno/callconv.h>
#include <zuleno/items.h>
#include <zuleno/sequence.h>

// Feeds hand-built USUAL values to the C-level item functions and checks the words they return,
// the blocks they leave on the heap, and the registration and memory totals. Blocks live in
// registered static slots, so a collection can move them and update the slot; expectations read
// the slot again instead of keeping an address. Runtime errors are gathered in mc_errors, which
// tests inspect and then clear. Evaluation records go through EvalNew, EvalPutParam per parameter,
// EvalLaunch and EvalRelease, and one test launches inside zutest_sequence to see the record
// released by a BREAK.
extern "C" uint32_t zutest_sequence(void (*fn)(void *), void *ctx, USUAL *out);

using namespace zutest;
using zutest::hdr;

namespace {

// A case whose value is dynamic names its rooted slot in kept[].
constexpr uint32_t kSlot = 0xFF;
// Carries an index, not an address: K(2) is {2, 0xFF}, which the getter loop turns into &kept[2].
// A block address copied into the case table would go stale once a collection moved the block,
// because the table is not registered.
inline USUAL K(uint32_t slot) { return USUAL{slot, kSlot}; }

class Items : public MacroRuntime {
 protected:
  // Static storage gives the registered slots a fixed address; it also means their contents last
  // from one test to the next.
  static inline USUAL kept[8];
  void SetUp() override {
    MacroRuntime::SetUp();
    // Cleared before registration, so the collector never follows a block address left behind by
    // an earlier test.
    memset(kept, 0, sizeof kept);
    RegisterKid(kept, 8, 1);
  }
  // Takes the length from MemLen less the terminator instead of searching for a zero, so embedded
  // zeros survive: a 5-character "ab\0cd" occupies 6 bytes and comes back with all 5. The C copy
  // is freed here; the caller owns only the std::string.
  static std::string copy_c(const USUAL &u) {
    char *c = ItemGetC(&u);
    EXPECT_NE(nullptr, c);
    std::string s(c, MemLen(c) - 1);
    EXPECT_EQ(0, c[MemLen(c) - 1]) << "zero-terminated";
    EXPECT_TRUE(ItemFreeC(c));
    return s;
  }
};

// An error block that leaves the failing call through BREAK, as a program's does.
ZU_RESULT breaking_block(uint32_t, const USUAL *) {
  // Uses the newest recorded error's dwGenCode as the BREAK value, so a test can match what its
  // sequence caught against mc_errors. It must run only after an error is recorded, since back()
  // needs a non-empty vector.
  return LabelJump(USUAL{static_cast<uint32_t>(mc_errors.back().dwGenCode), ZU_T_LONGINT});
}

// Each row pairs one value with the result expected from each getter. A getter asked for a foreign
// type must give a neutral answer: 0, eight spaces for a date, or empty text.
TEST_F(Items, EveryGetterOverEveryTypeOfValue) {
  static zutest::test_class cls(2);
  static const char psz[] = "psz";
  // The explicit length of 5 matters: built from the bare literal, the std::string would end at
  // the embedded zero and hold only "ab".
  static TestString embedded(std::string("ab\0cd", 5));
  const uint32_t day = ConDate(2024, 2, 29);
  // Each block goes into its registered slot at once, because any of the allocations that follow
  // may collect.
  kept[0] = USUAL{MyDalFloatVal(2.75, 2), ZU_T_FLOAT};
  kept[1] = USUAL{MyDalFloatVal(-2.75, 2), ZU_T_FLOAT};
  kept[2] = USUAL{MyDalFloatVal(1e12, 0), ZU_T_FLOAT};
  kept[3] = USUAL{zutest::new_array(3, 3), ZU_T_ARRAY};
  kept[4] = USUAL{zutest::new_object(cls), ZU_T_OBJECT};
  struct kase {
    const char *name;
    USUAL u;
    ZU_LOGIC l;
    // Fractions are cut toward zero, so -2.75 gives -2, and a FLOAT too large for the type
    // saturates: 1e12 gives INT32_MAX.
    int32_t nl;
    double nd;
    uint32_t dl;
    const char *ds;
    // The unit depends on the type: 4 for a LONGINT, 8 for a FLOAT, characters for a STRING,
    // elements for an ARRAY, and 0 for NIL, SYMBOL and CODEBLOCK.
    uint32_t size;
    // Differs from the next field only for the STRING with a zero byte: ItemGetC keeps all five
    // characters, while ItemCopyC stops at the zero and yields "ab".
    std::string c;      // ItemGetC
    std::string copy;   // ItemCopyC into 16 bytes
    // Right-aligned to the width, as in "    7.00". A number that does not fit becomes stars
    // around the point, so 1e12 gives "*****.**".
    std::string ns;     // ItemGetNS(width 8, decimals 2)
  } cases[] = {
      {"NIL", Nil(), 0, 0, 0.0, 0, "        ", 0, "", "", ""},
      {"LONGINT", Long(7), 0, 7, 7.0, 0, "        ", 4, "", "", "    7.00"},
      {"negative LONGINT", Long(-3), 0, -3, -3.0, 0, "        ", 4, "", "", "   -3.00"},
      {"FLOAT", K(0), 0, 2, 2.75, 0, "        ", 8, "", "", "    2.75"},
      {"negative FLOAT", K(1), 0, -2, -2.75, 0, "        ", 8, "", "", "   -2.75"},
      {"FLOAT beyond LONGINT", K(2), 0, INT32_MAX, 1e12, 0, "        ", 8, "", "", "*****.**"},
      {"DATE", U(day, ZU_T_DATE), 0, 0, 0.0, day, "20240229", 4, "", "", ""},
      {"empty DATE", U(0, ZU_T_DATE), 0, 0, 0.0, 0, "        ", 4, "", "", ""},
      {"LOGIC", Logic(true), 1, 0, 0.0, 0, "        ", 4, "", "", ""},
      {"STRING with a zero byte", embedded.usual(), 0, 0, 0.0, 0, "        ", 5,
       std::string("ab\0cd", 5), "ab", ""},
      {"null STRING", U(0, ZU_T_STRING), 0, 0, 0.0, 0, "        ", 0, "", "", ""},
      {"PSZ", U(reinterpret_cast<uint32_t>(psz), ZU_T_PSZ), 0, 0, 0.0, 0, "        ", 3, "psz",
       "psz", ""},
      {"null PSZ", U(0, ZU_T_PSZ), 0, 0, 0.0, 0, "        ", 0, "", "", ""},
      {"ARRAY", K(3), 0, 0, 0.0, 0, "        ", 3, "", "", ""},
      {"OBJECT", K(4), 0, 0, 0.0, 0, "        ", 24, "", "", ""},
      {"PTR", U(0x1234, ZU_T_PTR), 0, 0, 0.0, 0, "        ", 4, "", "", ""},
      {"SYMBOL", U(86, ZU_T_SYMBOL), 0, 0, 0.0, 0, "        ", 0, "", "", ""},
      {"CODEBLOCK", block_value(zutest_block1), 0, 0, 0.0, 0, "        ", 0, "", "", ""},
  };
  for (kase &c : cases) {
    SCOPED_TRACE(c.name);
    // A dynamic value is read from its rooted slot each time: the getters that allocate may
    // move it.
    USUAL *item = c.u.type == kSlot ? &kept[c.u.value] : &c.u;
    // A reference rather than a copy, so the ItemReturn check further down compares against the
    // slot's current address even if a getter has moved the block.
    const USUAL &u = *item;
    EXPECT_EQ(c.l, ItemGetL(item));
    EXPECT_EQ(c.nl, ItemGetNL(item));
    EXPECT_EQ(c.nd, ZuReal8(ItemGetND(item)));
    EXPECT_EQ(c.dl, ItemGetDL(item));
    // Nine bytes hold the eight date characters and the terminator; the x filling exposes any
    // position ItemGetDS leaves unwritten.
    char ds[9] = "xxxxxxxx";
    EXPECT_EQ(ds, ItemGetDS(item, ds));
    EXPECT_STREQ(c.ds, ds);
    EXPECT_EQ(c.size, ItemSize(item));
    EXPECT_EQ(c.c, copy_c(u));
    char buf[16];
    // The filler lets the check on buf[n] show that ItemCopyC adds no terminator. The longest
    // expected copy is 3 characters, so buf[n] stays inside the 16 bytes.
    memset(buf, '#', sizeof buf);
    uint32_t n = ItemCopyC(item, buf, sizeof buf);
    EXPECT_EQ(c.copy, std::string(buf, n));
    EXPECT_EQ('#', buf[n]) << "no zero byte written";
    USUAL ns{ItemGetNS(item, 8, 2), ZU_T_STRING};
    ASSERT_NE(0u, ns.value) << "always a STRING, empty for other types";
    EXPECT_EQ(c.ns, Str(ns.value));
    EXPECT_EQ(ZuResult(u.value, u.type), ItemReturn(item));
    EXPECT_EQ(ZuResult(0, ZU_T_NIL), ItemArrayGet(item, 1)) << "no ARRAY";
  }
  // Type words are not all passed through: 40 is reported as 99, while an OBJECT keeps its own
  // type.
  const USUAL odd_type{0, 40};
  EXPECT_EQ(99u, ItemType(&odd_type));
  EXPECT_EQ(ZU_T_OBJECT, ItemType(&kept[4]));
}

TEST_F(Items, CopiesAreBoundedAndFreedOnce) {
  static TestString shorter("abc");
  // Stopping at the zero byte would copy three characters, so a result of 2 can only come from the
  // header's length.
  hdr(shorter.value())->length = 2;  // two characters, then 'c' before the zero byte
  char buf[8] = {};
  const USUAL short_item = shorter.usual();
  EXPECT_EQ(2u, ItemCopyC(&short_item, buf, sizeof buf)) << "never past the length";
  kept[0] = USUAL{S("hello"), ZU_T_STRING};
  // The size is a hard limit with no room kept for a terminator: "hello" into 3 bytes gives "hel",
  // which is why the string is built with an explicit length.
  EXPECT_EQ(3u, ItemCopyC(&kept[0], buf, 3));
  EXPECT_EQ("hel", std::string(buf, 3));
  EXPECT_EQ(0u, ItemCopyC(&kept[0], buf, 0)) << "a size of 0 copies nothing";
  EXPECT_EQ(0u, ItemCopyC(&kept[0], nullptr, 4));
  char *c = ItemGetC(&kept[0]);
  EXPECT_TRUE(ItemFreeC(c));
  // ItemFreeC has to recognise a live copy: an already freed one, a buffer it did not hand out and
  // null are all answered with false.
  EXPECT_FALSE(ItemFreeC(c)) << "a second free fails";
  static char not_a_copy[8];
  EXPECT_FALSE(ItemFreeC(not_a_copy));
  EXPECT_FALSE(ItemFreeC(nullptr));
  // A null item still yields a real block holding just the terminator, so the caller must free it
  // like any other copy.
  char *empty = ItemGetC(nullptr);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0, empty[0]);
  EXPECT_EQ(1u, MemLen(empty));
  ItemFreeC(empty);
}

TEST_F(Items, SettersStoreBothWordsAndReturnTheItem) {
  // SET DECIMALS at 3, so that the value taken is seen to come from the setting.
  const ZU_RESULT old_decimals = SetDecimal(1, Long(3));
  const uint32_t decimals = 3;
  // Some rows pin down conversions: PutL stores 1 for 5, PutND stores a zero of either sign as
  // LONGINT 0 instead of a FLOAT, and PutDS turns short or null text into the empty date.
  struct kase {
    const char *name;
    std::function<USUAL *(USUAL *)> put;
    uint32_t type;
    // A std::function rather than a plain function pointer, because the PutND 0.5 check captures
    // decimals.
    std::function<void(const USUAL &)> check;
  } cases[] = {
      {"PutL", [](USUAL *i) { return ItemPutL(i, 5); }, ZU_T_LOGIC,
       [](const USUAL &u) { EXPECT_EQ(1u, u.value); }},
      {"PutNL", [](USUAL *i) { return ItemPutNL(i, -9); }, ZU_T_LONGINT,
       [](const USUAL &u) { EXPECT_EQ(-9, ItemGetNL(&u)); }},
      {"PutND 0.5", [](USUAL *i) { return ItemPutND(i, 0.5); }, ZU_T_FLOAT,
       [&](const USUAL &u) {
         EXPECT_EQ(0.5, ZuReal8(ItemGetND(&u)));
         // The FLOAT's header sits 8 bytes before the double that u.value points to.
         EXPECT_EQ(decimals, reinterpret_cast<ZU_FLOATHDR *>(u.value - 8)->decimals);
       }},
      {"PutND +0.0", [](USUAL *i) { return ItemPutND(i, 0.0); }, ZU_T_LONGINT,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value); }},
      {"PutND -0.0", [](USUAL *i) { return ItemPutND(i, -0.0); }, ZU_T_LONGINT,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value); }},
      {"PutNS", [](USUAL *i) { return ItemPutNS(i, "  12.50", 7, 2); }, ZU_T_FLOAT,
       [](const USUAL &u) { EXPECT_EQ(12.5, ZuReal8(ItemGetND(&u))); }},
      {"PutNS short text", [](USUAL *i) { return ItemPutNS(i, "3", 10, 0); }, ZU_T_FLOAT,
       [](const USUAL &u) { EXPECT_EQ(3.0, ZuReal8(ItemGetND(&u))); }},
      {"PutDL", [](USUAL *i) { return ItemPutDL(i, 2460000); }, ZU_T_DATE,
       [](const USUAL &u) { EXPECT_EQ(2460000u, u.value); }},
      {"PutDS", [](USUAL *i) { return ItemPutDS(i, "20240229"); }, ZU_T_DATE,
       [](const USUAL &u) { EXPECT_EQ(ConDate(2024, 2, 29), u.value); }},
      {"PutDS too short", [](USUAL *i) { return ItemPutDS(i, "2024"); }, ZU_T_DATE,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value); }},
      {"PutDS null", [](USUAL *i) { return ItemPutDS(i, nullptr); }, ZU_T_DATE,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value); }},
      {"PutC", [](USUAL *i) { return ItemPutC(i, "text"); }, ZU_T_STRING,
       [](const USUAL &u) { EXPECT_EQ("text", Str(u.value)); }},
      {"PutC empty", [](USUAL *i) { return ItemPutC(i, ""); }, ZU_T_STRING,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value) << "the null string"; }},
      {"PutC null", [](USUAL *i) { return ItemPutC(i, nullptr); }, ZU_T_STRING,
       [](const USUAL &u) { EXPECT_EQ(0u, u.value); }},
      {"PutCL", [](USUAL *i) { return ItemPutCL(i, "a\0b", 3); }, ZU_T_STRING,
       [](const USUAL &u) { EXPECT_EQ(std::string("a\0b", 3), Str(u.value)); }},
      {"PutCL of 0", [](USUAL *i) { return ItemPutCL(i, "abc", 0); }, ZU_T_STRING,
       [](const USUAL &u) {
         // This is where the two text setters part: ItemPutC with "" stores the null string, while
         // ItemPutCL with length 0 stores an allocated string of length 0.
         ASSERT_NE(0u, u.value) << "an empty STRING, not the null string";
         EXPECT_EQ(0u, SLen(u.value));
       }},
      {"PutCL null", [](USUAL *i) { return ItemPutCL(i, nullptr, 4); }, ZU_T_STRING,
       [](const USUAL &u) { EXPECT_EQ(0u, ItemSize(&u)); }},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Junk in both words makes a setter that writes only the value or only the type fail.
    kept[0] = U(0xDEAD, 0x77);
    EXPECT_EQ(&kept[0], c.put(&kept[0]));
    EXPECT_EQ(c.type, kept[0].type);
    c.check(kept[0]);
  }
  // Reached even when a check fails, because an ASSERT inside a check lambda leaves only that
  // lambda. Without it the setting of 3 would stay in force.
  SetDecimal(1, ZuUsualOf(old_decimals));
}

TEST_F(Items, ArrayItemsAndAStoreIntoAnElementWhileTheArrayWouldMove) {
  kept[0] = ZuUsualOf(ItemArrayNew(3));
  ASSERT_EQ(3u, ItemSize(&kept[0]));
  const USUAL v = Long(5);
  // Item indices count from 1, so for three elements 0 and 4 fall outside. Those stores are
  // dropped without an error and the array item is still returned.
  for (uint32_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(&kept[0], ItemArrayPut(&kept[0], i, &v));
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), ItemArrayGet(&kept[0], 1));
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), ItemArrayGet(&kept[0], 2));
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), ItemArrayGet(&kept[0], 3));
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), ItemArrayGet(&kept[0], 4)) << "one past the end";
  EXPECT_EQ(ZuResult(0, ZU_T_NIL), ItemArrayGet(&kept[0], 0));
  // Putting into something that is not an ARRAY hands the item back unchanged.
  USUAL not_array = Long(1);
  EXPECT_EQ(&not_array, ItemArrayPut(&not_array, 1, &v));
  EXPECT_EQ(Long(1).value, not_array.value);

  // The item is an element inside the array; the semispace is filled so that the string's
  // allocation would collect and move the array away from the item's address.
  const uint32_t room = DynInfoSize() * 16 * static_cast<uint32_t>(sysconf(_SC_PAGESIZE)) - DynInfoUsed();
  // Leaves about 128 bytes, too few for the 200-character string. The guard keeps the unsigned
  // subtraction from wrapping to a huge size when less than 128 bytes remain.
  if (room > 256) Buffer(room - 128);
  // elem counts from 0, so this is the element that ItemArrayGet below reads as number 2.
  USUAL *element = zutest::elem(kept[0].value, 1);
  EXPECT_EQ(element, ItemPutCL(element, std::string(200, 'z').c_str(), 200));
  // Read through the registered array, not through element, so a store that landed in an abandoned
  // copy of the array would be noticed.
  USUAL stored = ZuUsualOf(ItemArrayGet(&kept[0], 2));
  EXPECT_EQ(ZU_T_STRING, stored.type);
  EXPECT_EQ(std::string(200, 'z'), Str(stored.value));
  EXPECT_TRUE(_DynCheck());
}

TEST_F(Items, RegisteredItemsSurviveCollectionsUntilReleased) {
  // Static, so the registered address stays valid for the whole time the collector may visit it.
  static USUAL item, plain;
  const uint32_t kids = _GetRegisterKids();
  ItemPutC(&item, "protected");
  EXPECT_TRUE(ItemRegister(&item));
  const uint32_t before = item.value;
  // No single collection is required to move the block. One move in nine is enough to prove that
  // the slot was updated, not just that the text stayed where it was.
  bool moved = false;
  for (int i = 0; i < 9; ++i) {
    CollectForced();
    moved = moved || item.value != before;
  }
  EXPECT_TRUE(moved) << "moved and followed";
  EXPECT_EQ("protected", Str(item.value));
  EXPECT_TRUE(ItemRelease(&item));
  EXPECT_EQ(kids, _GetRegisterKids());
  plain = Long(3);
  // A LONGINT refers to no block, so registration is refused and the count stays as it was.
  EXPECT_FALSE(ItemRegister(&plain));
  EXPECT_EQ(kids, _GetRegisterKids());
  // A registration outlives a change of the item's type: the release still removes it.
  ItemPutC(&item, "again");
  EXPECT_TRUE(ItemRegister(&item));
  ItemPutNL(&item, 1);
  EXPECT_TRUE(ItemRelease(&item));
  EXPECT_EQ(kids, _GetRegisterKids());
  EXPECT_FALSE(ItemRelease(&item)) << "nothing left to remove";
}

TEST_F(Items, ClonesAreNewBlocksWithTheSameContents) {
  static zutest::test_class cls(2);
  kept[0] = USUAL{MyDalFloatVal(1.5, 3), ZU_T_FLOAT};
  // Set by hand to a recognisable number, so the clone passes only if the header field is copied
  // and not worked out again from the value.
  reinterpret_cast<ZU_FLOATHDR *>(kept[0].value - 8)->digits = 12;
  // f is not a registered slot, so it is used up before the next allocation; the clones that must
  // last go into kept[].
  USUAL f = ZuUsualOf(PClone(kept[0]));
  EXPECT_NE(kept[0].value, f.value);
  EXPECT_EQ(1.5, ZuReal8(ItemGetND(&f)));
  EXPECT_EQ(3, reinterpret_cast<ZU_FLOATHDR *>(f.value - 8)->decimals);
  EXPECT_EQ(12, reinterpret_cast<ZU_FLOATHDR *>(f.value - 8)->digits);
  kept[1] = USUAL{S("clone me"), ZU_T_STRING};
  kept[2] = ZuUsualOf(PClone(kept[1]));
  EXPECT_NE(kept[1].value, kept[2].value);
  EXPECT_EQ("clone me", Str(kept[2].value));
  kept[3] = USUAL{zutest::new_object(cls), ZU_T_OBJECT};
  *zutest::ivar(kept[3].value, 0) = kept[1];
  // Only the original is registered, so the check on the clone shows that this state does not
  // travel with the copied contents.
  RegisterAxit(kept[3].value);
  kept[4] = ZuUsualOf(PClone(kept[3]));
  EXPECT_NE(kept[3].value, kept[4].value);
  // Both objects' first instance variable must name the same string block; cloning an object does
  // not clone what it refers to.
  EXPECT_EQ(kept[1].value, zutest::ivar(kept[4].value, 0)->value) << "a shallow copy";
  EXPECT_FALSE(AxitCalled(kept[4].value)) << "the copy is not registered for an axit";
  kept[5] = USUAL{zutest::new_array(2, 2), ZU_T_ARRAY};
  *zutest::elem(kept[5].value, 0) = Long(8);
  kept[6] = ZuUsualOf(PClone(kept[5]));
  EXPECT_NE(kept[5].value, kept[6].value);
  EXPECT_EQ(ZuResult(8, ZU_T_LONGINT), ItemArrayGet(&kept[6], 1));
  // Values with no block behind them, including a null STRING and a null ARRAY, come back with
  // both words unchanged.
  for (USUAL u : {Long(4), Nil(), U(0, ZU_T_STRING), U(0, ZU_T_ARRAY), Logic(true)})
    EXPECT_EQ(ZuResult(u.value, u.type), PClone(u));
  EXPECT_EQ(0u, OClone(0));
  EXPECT_EQ(0u, FClone(0));
}

// The parameters as the block saw them: "a|b|..." of their text forms.
std::string joined(USUAL arr) {
  std::string out;
  // ItemSize supplies the element count and indices start at 1. An array of 0 and "s1" becomes
  // "N:0|C:s1", and an empty one becomes "".
  for (uint32_t i = 1; i <= ItemSize(&arr); ++i) {
    USUAL e = ZuUsualOf(ItemArrayGet(&arr, i));
    if (i > 1) out += "|";
    out += show(e);
  }
  return out;
}

TEST_F(Items, EvaluationWithZeroToNineParametersInTheOrderAdded) {
  uint32_t kids = 0, mem = 0;
  // The second round is measured: the first leaves the p-code machine's cache of verified
  // block bodies holding the ten texts, which belongs to the machine, not to the records.
  for (int round = 0; round < 2; ++round) {
  // Baselines for the checks after the loops, taken once the first round has filled the cache.
  if (round == 1) kids = _GetRegisterKids(), mem = MemTotal();
  for (uint32_t n = 0; n <= 9; ++n) {
    SCOPED_TRACE(n);
    std::string params, list;
    for (uint32_t i = 0; i < n; ++i) {
      params += (i ? "," : "") + std::string("p") + std::to_string(i);
      list += (i ? "," : "") + std::string("p") + std::to_string(i);
    }
    // The block returns its own parameters as an array, which makes their order visible: n = 2
    // compiles "{|p0,p1| {p0,p1}}".
    kept[0] = USUAL{S("{|" + params + "| {" + list + "}}"), ZU_T_STRING};
    ZU_EVALINFO rec;
    ASSERT_TRUE(EvalNew(&rec, &kept[0]));
    EXPECT_EQ(ZU_T_OBJECT, rec.block.type);
    std::string expected;
    for (uint32_t i = 0; i < n; ++i) {
      // Every other parameter is a new STRING, held only by the record.
      USUAL p;
      if (i % 2) ItemPutC(&p, ("s" + std::to_string(i)).c_str());
      else ItemPutNL(&p, static_cast<int32_t>(10 * i));
      ASSERT_TRUE(EvalPutParam(&rec, &p));
      // Collecting after each addition proves that the record alone keeps its strings alive and
      // follows them when they move; p is an unregistered local.
      CollectForced();
      // Mirrors the format of joined: three parameters give "N:0|C:s1|N:20".
      expected += (i ? "|" : "") + (i % 2 ? "C:s" + std::to_string(i) : "N:" + std::to_string(10 * i));
    }
    EXPECT_EQ(n, rec.paramCount);
    // The result array goes straight into a registered slot, since it is read after the launch has
    // returned.
    kept[1] = ZuUsualOf(EvalLaunch(&rec));
    ASSERT_EQ(ZU_T_ARRAY, kept[1].type);
    EXPECT_EQ(expected, joined(kept[1]));
    EXPECT_TRUE(EvalRelease(&rec));
    EXPECT_EQ(0u, rec.paramCount);
    EXPECT_EQ(nullptr, rec.params);
  }
  }
  EXPECT_TRUE(mc_errors.empty());
  EXPECT_EQ(kids, _GetRegisterKids()) << "every registration removed";
  CollectForced();
  EXPECT_EQ(mem, MemTotal()) << "every node given back";
}

TEST_F(Items, RecordsFromEveryKindOfValue) {
  ZU_EVALINFO rec;
  // A compiled block sees the C-supplied parameter.
  block1_body = [](uint32_t count, const USUAL *a) {
    // Answers NIL unless exactly one argument arrives, so a lost or extra parameter cannot pass
    // for the expected 7 * 3 = 21.
    return ZU_COUNT_ARGS(count) == 1 ? ZuResult(a[0].value * 3, ZU_T_LONGINT) : ZuResult(0, ZU_T_NIL);
  };
  USUAL blk = block_value(zutest_block1), seven = Long(7);
  ASSERT_TRUE(EvalNew(&rec, &blk));
  ASSERT_TRUE(EvalPutParam(&rec, &seven));
  EXPECT_EQ(ZuResult(21, ZU_T_LONGINT), EvalLaunch(&rec));
  // Launching does not use up the parameters; they stay in the record until EvalRelease.
  EXPECT_EQ(ZuResult(21, ZU_T_LONGINT), EvalLaunch(&rec)) << "a record runs again";
  EXPECT_TRUE(EvalRelease(&rec));
  // Text is accepted only when it compiles to a code block: "1 + 2" is a valid expression but no
  // block, and "{|x| x" is never closed.
  struct {
    const char *text;
    bool ok;
  } texts[] = {{"{|x| x}", true}, {"1 + 2", false}, {"{|x| x", false}, {"", false}};
  for (auto &t : texts) {
    kept[0] = USUAL{S(t.text), ZU_T_STRING};
    EXPECT_EQ(t.ok, EvalNew(&rec, &kept[0]) != 0) << t.text;
    // Runs for the rejected texts too, so a record must be releasable after EvalNew has failed.
    EvalRelease(&rec);
  }
  mc_errors.clear();
  USUAL number = Long(3);
  // A value that is neither text nor a block is not rejected here; it is kept with its own type,
  // and this test does not launch it.
  EXPECT_TRUE(EvalNew(&rec, &number)) << "stored as it is";
  EXPECT_EQ(ZU_T_LONGINT, rec.block.type);
  EXPECT_TRUE(EvalRelease(&rec));
  EXPECT_FALSE(EvalRelease(nullptr));
  EXPECT_FALSE(EvalNew(nullptr, &number));
}

TEST_F(Items, ErrorInsideTheBlockIsRecoveredAndTheRecordReleased) {
  // Static so that the lambda given to zutest_sequence can reach it without a capture; a capturing
  // lambda would not convert to the plain function pointer.
  static ZU_EVALINFO rec;
  block1_body = breaking_block;
  // The second round counts: the first one leaves the compiled text in the macro cache and
  // the error machinery's own tables made.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Taken before EvalNew in each round, so everything the record registers or allocates must be
    // gone again by the checks below.
    const uint32_t kids = _GetRegisterKids(), mem = MemTotal();
    kept[0] = USUAL{S("{|a, b| a + b}"), ZU_T_STRING};
    ASSERT_TRUE(EvalNew(&rec, &kept[0]));
    USUAL text, one = Long(1);
    ItemPutC(&text, "a string");
    ASSERT_TRUE(EvalPutParam(&rec, &text));
    ASSERT_TRUE(EvalPutParam(&rec, &one));  // a STRING plus a LONGINT: an argument error
    mc_errors.clear();
    USUAL out{0, ZU_T_NIL};
    // Adding 1 to "a string" records an error, breaking_block jumps out with its code, and the
    // sequence returns 1 with that code in out. Control never comes back into the lambda after
    // EvalLaunch.
    const uint32_t broke = zutest_sequence([](void *) { EvalLaunch(&rec); }, nullptr, &out);
    EXPECT_EQ(1u, broke) << "the program's sequence caught the BREAK";
    ASSERT_EQ(1u, mc_errors.size());
    EXPECT_EQ(out.value, mc_errors.back().dwGenCode);
    // The sequence has ended with the jump, so no BREAK target may be left behind.
    EXPECT_FALSE(CanBreak());
    // The test has not called EvalRelease yet, so the cleared record shows that the jump itself
    // ran the cleanup.
    EXPECT_EQ(0u, rec.paramCount) << "released on the way out";
    EXPECT_EQ(nullptr, rec.params);
    EXPECT_EQ(kids, _GetRegisterKids());
    if (round == 1) {
      EXPECT_EQ(mem, MemTotal()) << "no node lost";
    }
    EXPECT_TRUE(EvalRelease(&rec)) << "a later release does nothing more";
    CollectForced();
    EXPECT_TRUE(_DynCheck());
  }
}

TEST_F(Items, DefaultAndTheTypeChecks) {
  static USUAL var;
  // A reference holds the variable's address in its value word, and its type word combines
  // ZU_T_REF with the type of the variable.
  USUAL ref{reinterpret_cast<uint32_t>(&var), ZU_T_REF | ZU_T_USUAL};
  USUAL dflt = Long(9);
  var = Long(5);
  EXPECT_EQ(ZuResult(ref.value, ref.type), Default(&ref, &dflt)) << "the reference itself";
  EXPECT_EQ(Long(5).value, var.value);
  var = Nil();
  // With NIL behind the reference the default is written into var, and the result is the value 9
  // itself, no longer the reference.
  EXPECT_EQ(ZuResult(9, ZU_T_LONGINT), Default(&ref, &dflt));
  EXPECT_EQ(ZU_T_LONGINT, var.type);
  USUAL not_ref = Long(1);
  // Without a reference there is no variable to fill, so an error is raised that names Default and
  // its first argument.
  Default(&not_ref, &dflt);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(zutest::kAtomDefault, mc_errors[0].symFunc);
  EXPECT_EQ(1u, mc_errors[0].dwArgNum);
  mc_errors.clear();

  // EnforceType: passing cases raise nothing; NIL behind a USUAL reference gets the empty
  // value; a reference to a typed variable is judged by its type word alone (a 4-byte
  // variable is never read as a USUAL).
  static int32_t typed_long = 4;
  USUAL long_ref{reinterpret_cast<uint32_t>(&typed_long), ZU_T_REF | ZU_T_LONGINT};
  struct {
    const char *what;
    USUAL item;
    uint32_t required;
    bool passes;
  } cases[] = {
      {"same type", Long(2), ZU_T_LONGINT, true},
      {"other type", Long(2), ZU_T_STRING, false},
      {"typed reference of the type", long_ref, ZU_T_LONGINT, true},
      {"typed reference of another type", long_ref, ZU_T_STRING, false},
      {"USUAL reference holding the type", ref, ZU_T_LONGINT, true},
      {"USUAL reference holding another", ref, ZU_T_DATE, false},
  };
  var = Long(6);
  for (auto &c : cases) {
    // Works on a copy, because EnforceType receives a pointer through which it could change the
    // item.
    USUAL item = c.item;
    EnforceType(&item, c.required);
    EXPECT_EQ(c.passes, mc_errors.empty()) << c.what;
    if (!c.passes && !mc_errors.empty()) {
      EXPECT_EQ(zutest::kAtomEnforceType, mc_errors[0].symFunc) << c.what;
    }
    mc_errors.clear();
  }
  // The empty value depends on the type: FLOAT gets the address of the shared null float, PSZ a
  // pointer to an empty text, and STRING and DATE a plain 0.
  for (uint32_t type : {ZU_T_FLOAT, ZU_T_PSZ, ZU_T_STRING, ZU_T_DATE}) {
    var = Nil();
    EnforceType(&ref, type);
    EXPECT_TRUE(mc_errors.empty());
    EXPECT_EQ(type, var.type);
    if (type == ZU_T_FLOAT) EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), var.value);
    else if (type == ZU_T_PSZ) EXPECT_STREQ("", reinterpret_cast<const char *>(var.value));
    else EXPECT_EQ(0u, var.value);
  }

  // EnforceNumeric.
  var = Nil();
  EnforceNumeric(&ref);
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ItemReturn(&var)) << "NIL becomes 0";
  static uint8_t typed_byte = 3;
  // A typed reference to a numeric type passes on its type word; this one and the FLOAT after it
  // must raise nothing.
  USUAL byte_ref{reinterpret_cast<uint32_t>(&typed_byte), ZU_T_REF | ZU_T_BYTE};
  EnforceNumeric(&byte_ref);
  kept[0] = USUAL{MyDalFloatVal(1.5, 1), ZU_T_FLOAT};
  EnforceNumeric(&kept[0]);
  EXPECT_TRUE(mc_errors.empty());
  var = USUAL{S("text"), ZU_T_STRING};
  // The failure is recorded and var is also overwritten through the reference, so later code finds
  // a number there.
  EnforceNumeric(&ref);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(zutest::kAtomEnforceNumeric, mc_errors[0].symFunc);
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ItemReturn(&var)) << "the variable is set to 0";
  mc_errors.clear();
  static uint32_t typed_string = 0;
  USUAL str_ref{reinterpret_cast<uint32_t>(&typed_string), ZU_T_REF | ZU_T_STRING};
  // The replacement 0 goes into the item here: writing an eight-byte USUAL through the reference
  // would overrun the four-byte variable.
  EnforceNumeric(&str_ref);
  EXPECT_EQ(1u, mc_errors.size());
  EXPECT_EQ(ZuResult(0, ZU_T_LONGINT), ItemReturn(&str_ref)) << "the item, not the typed variable";
  EXPECT_EQ(0u, typed_string);
}

// Both bounds of Between are inclusive, as 1 between 1 and 1 shows.
TEST_F(Items, BetweenAndInList) {
  struct {
    USUAL v, lo, hi;
    ZU_RESULT r;
  } between[] = {
      {Long(5), Long(1), Long(9), ZuResult(1, ZU_T_LOGIC)},
      {Long(1), Long(1), Long(1), ZuResult(1, ZU_T_LOGIC)},
      {Long(0), Long(1), Long(9), ZuResult(0, ZU_T_LOGIC)},
      {Long(10), Long(1), Long(9), ZuResult(0, ZU_T_LOGIC)},
  };
  for (auto &b : between) EXPECT_EQ(b.r, Between(b.v, b.lo, b.hi)) << b.v.value;
  // The count includes the value looked for: 4 means one value and three candidates, 1 leaves no
  // candidates, and 0 not even a value. The last two are simply false.
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), InList(1, Long(1)));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), InList(0));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), InList(4, Long(3), Long(1), Long(2), Long(3)));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), InList(3, Long(3), Long(1), Long(2)));
  kept[0] = USUAL{S("abc"), ZU_T_STRING};
  kept[1] = USUAL{S("ab"), ZU_T_STRING};
  // "abc" = "ab" holds under the language's prefix rule (exact off); == needs all of it.
  const ZU_RESULT loose = _PEQ(kept[0], kept[1]);
  // Compared with what _PEQ returned instead of a fixed answer, so the check holds whichever way
  // the exact setting stands.
  EXPECT_EQ(loose, InList(2, kept[0], kept[1]));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), InListExact(2, kept[0], kept[1]));
  // Adding the same "abc" as a further candidate shows that the exact search goes on past the
  // failed match with "ab".
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), InListExact(3, kept[0], kept[1], kept[0]));
}

}  // namespace
