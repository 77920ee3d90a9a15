// Old space: copies that keep their address through collections, the dynamic values they
// hold kept alive and current, explicit frees with their refusals, objects that own the
// copies of their instance values, and a copy refused half way.
#include "helpers/gc_heap.h"
#include "helpers/macro_fixture.h"
#include "helpers/objects_fixture.h"

#include <zuleno/oldspace.h>

#include <cstdlib>

using namespace zutest;
using zutest::hdr;
using zutest::words;

namespace {

// Fixture for the old-space tests. A test puts dynamic values into kept, copies them with one of
// the DynToOldSpace entries, forces collections and compares the copy with what it saw before.
// kept is registered with the collector, so a value in it stays alive and its value word follows
// the block; a bare uint32_t in a test does neither and can go stale at the next collection.
// Errors raised by the frees land in mc_errors, which take_errors turns into text.
class OldSpace : public MacroRuntime {
 protected:
  static inline USUAL kept[8];
  void SetUp() override {
    MacroRuntime::SetUp();
    // The array is static, so it still holds the words the previous test left. They are cleared
    // before registration, or the collector would take stale addresses for live values.
    memset(kept, 0, sizeof kept);
    RegisterKid(kept, 8, 1);
  }
  static void collect(int n) {
    for (int i = 0; i < n; ++i) CollectForced();
  }
  // The errors raised since the last call, as "GEN:symbol name".
  static std::vector<std::string> take_errors() {
    std::vector<std::string> out;
    // One string per error, for example 51:OLDSPACEFREESTRING; an error without a function symbol
    // ends in a question mark. Clearing the list afterwards makes the next call report just what
    // was raised in between.
    for (const ErrInfo &e : mc_errors)
      out.push_back(std::to_string(e.dwGenCode) + ":" + (e.symFunc ? SysGetAtomName(e.symFunc) : "?"));
    mc_errors.clear();
    return out;
  }
};

TEST_F(OldSpace, CopiesOfEveryKindKeepTheirAddressAndAreGoneOnceFreed) {
  static zutest::test_class cls(2);
  struct kase {
    const char *name;
    uint32_t type;
    uint8_t kind;
    // A function rather than a finished value: the collections run for one case would move or drop
    // the values of the later cases, which nothing roots yet.
    std::function<uint32_t()> make;  // a new dynamic value
  } cases[] = {
      {"FLOAT", ZU_T_FLOAT, 0x88, [] { return MyDalFloatVal(2.5, 3); }},
      {"STRING", ZU_T_STRING, 0x80, [] { return S(std::string("old and \0steady", 15)); }},
      {"empty STRING", ZU_T_STRING, 0x80, [] { return Buffer(0); }},
      {"ARRAY", ZU_T_ARRAY, 0x84, [] { return zutest::new_array(3, 5); }},
      {"OBJECT", ZU_T_OBJECT, 0x82, [] { return zutest::new_object(cls); }},
  };
  // Taken once for the whole loop. Static memory must be back at this total at the end, so a block
  // leaked by one kind shows up there even if its own checks pass.
  const uint32_t mem_before = MemTotal();
  for (const kase &c : cases) {
    SCOPED_TRACE(c.name);
    kept[0] = USUAL{c.make(), c.type};
    USUAL old = ZuUsualOf(DynToOldSpace(kept[0]));
    ASSERT_NE(0u, old.value);
    EXPECT_EQ(c.type, old.type);
    EXPECT_EQ(c.kind, hdr(old.value)->kind);
    EXPECT_TRUE(IsOldSpace(old));
    EXPECT_FALSE(IsOldSpace(kept[0])) << "the source stays dynamic";
    EXPECT_FALSE(IsDynPtr(reinterpret_cast<void *>(old.value)));
    const uint32_t len = hdr(old.value)->length;
    // Snapshot of the copy to compare after the collections. A FLOAT is read as the 8 bytes of its
    // double, a STRING with its closing byte, so the empty string still compares one byte, and an
    // ARRAY or OBJECT over the length in its header.
    const std::string bytes(reinterpret_cast<const char *>(old.value),
                            c.type == ZU_T_FLOAT ? 8 : c.type == ZU_T_STRING ? len + 1 : len);
    const uint32_t src_before = kept[0].value;
    collect(13);  // odd: a lone block would come back to its address after an even number
    EXPECT_NE(src_before, kept[0].value) << "the dynamic source moved";
    EXPECT_EQ(len, hdr(old.value)->length);
    EXPECT_EQ(bytes, std::string(reinterpret_cast<const char *>(old.value), bytes.size()));
    EXPECT_TRUE(IsOldSpace(old));
    EXPECT_TRUE(_DynCheck());
    OldSpaceFree(old);
    EXPECT_TRUE(take_errors().empty());
    EXPECT_FALSE(IsOldSpace(old)) << "freed";
    // The header lies 8 bytes in front of the payload, so the block itself starts at old.value -
    // 8.
    EXPECT_FALSE(MemCheckPtr(reinterpret_cast<void *>(old.value - 8), 1)) << "gone from static memory";
    EXPECT_TRUE(MemWalk());
  }
  EXPECT_EQ(mem_before, MemTotal());
}

TEST_F(OldSpace, TypedEntriesAndTypesThatHaveNoCopy) {
  kept[0] = USUAL{S("typed"), ZU_T_STRING};
  uint32_t s = DynToOldSpaceString(kept[0].value);
  EXPECT_TRUE(IsOldSpaceString(s));
  EXPECT_FALSE(IsOldSpaceArray(s)) << "the kind must match";
  EXPECT_FALSE(IsOldSpace(USUAL{s, ZU_T_ARRAY}));
  uint32_t f = DynToOldSpaceFloat(MyDalFloatVal(1.25, 2));
  EXPECT_TRUE(IsOldSpaceFloat(f));
  EXPECT_EQ(2u, reinterpret_cast<ZU_FLOATHDR *>(f - 8)->decimals);
  OldSpaceFreeString(s);
  OldSpaceFreeFloat(f);
  EXPECT_TRUE(take_errors().empty());
  // A long integer, NIL, a logic and a symbol have no block to copy. The answer is NIL, unlike the
  // null STRING below, which keeps its type.
  for (USUAL u : {Long(7), Nil(), Logic(true), U(86, ZU_T_SYMBOL)})
    EXPECT_EQ(ZuResult(0, ZU_T_NIL), DynToOldSpace(u)) << u.type;
  EXPECT_EQ(ZuResult(0, ZU_T_STRING), DynToOldSpace(U(0, ZU_T_STRING))) << "null stays null";
  EXPECT_EQ(0u, DynToOldSpaceArray(0));
  // A PTR counts as outside dynamic memory when it is not null and not in the semispace.
  static int here;
  EXPECT_TRUE(IsOldSpace(U(reinterpret_cast<uint32_t>(&here), ZU_T_PTR)));
  EXPECT_FALSE(IsOldSpace(U(S("x"), ZU_T_PTR)));
  EXPECT_FALSE(IsOldSpace(U(0, ZU_T_PTR)));
}

TEST_F(OldSpace, ArrayOfNewStringsSurvivesCollectionsAndFollowsTheirMoves) {
  // The strings are held by the old-space array alone: nothing else roots them.
  constexpr uint32_t n = 6;
  kept[0] = USUAL{zutest::new_array(n, n), ZU_T_ARRAY};
  for (uint32_t i = 0; i < n; ++i) {
    // The string is made before the element address is worked out. Should the allocation collect,
    // the array moves, and an address taken earlier would point to its old place.
    uint32_t s = S("element " + std::to_string(i));
    *zutest::elem(kept[0].value, i) = USUAL{s, ZU_T_STRING};
  }
  uint32_t arr = DynToOldSpaceArray(kept[0].value);
  ASSERT_NE(0u, arr);
  kept[0] = Nil();
  std::vector<uint32_t> first(n);
  // Payload addresses before the first collection. An array copy takes its elements as they are:
  // the strings stay dynamic, and the collector has to rewrite these words inside the old-space
  // block as it moves them.
  for (uint32_t i = 0; i < n; ++i) first[i] = zutest::elem(arr, i)->value;
  for (int round = 0; round < 10; ++round) {
    S(std::string(200, 'g'));  // garbage between the collections
    CollectForced();
  }
  for (uint32_t i = 0; i < n; ++i) {
    USUAL *e = zutest::elem(arr, i);
    EXPECT_EQ(ZU_T_STRING, e->type);
    EXPECT_NE(first[i], e->value) << "moved with the collections";
    EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(e->value)));
    EXPECT_EQ("element " + std::to_string(i), Str(e->value));
  }
  EXPECT_TRUE(_DynCheck());
  OldSpaceFreeArray(arr);
  EXPECT_TRUE(take_errors().empty());
  CollectForced();
  EXPECT_TRUE(_DynCheck()) << "no walk reaches the freed array";
}

TEST_F(OldSpace, PagedArrayCopiesEveryPageAndFreesThemWithIt) {
  const uint32_t mem_before = MemTotal();
  zutest::new_paged_array(&kept[0], 2, 3, 5);
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t s = S("p" + std::to_string(i));
    *zutest::elem(kept[0].value, i) = USUAL{s, ZU_T_STRING};
  }
  uint32_t arr = DynToOldSpaceArray(kept[0].value);
  kept[0] = Nil();
  // Word 8 of the array's payload holds the address of a page. The page must be a copy in static
  // memory too, since one left in the semispace would move while the array stays put.
  uint32_t page = words(arr)[8];
  EXPECT_EQ(0x8Au, hdr(page)->kind);
  EXPECT_FALSE(IsDynPtr(reinterpret_cast<void *>(page)));
  EXPECT_EQ(0u, words(arr)[2]) << "page cursor cleared";
  collect(8);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ("p" + std::to_string(i), Str(zutest::elem(arr, i)->value));
  EXPECT_EQ(page, words(arr)[8]) << "the page copy never moves";
  EXPECT_TRUE(_DynCheck());
  OldSpaceFree(USUAL{arr, ZU_T_ARRAY});
  EXPECT_EQ(mem_before, MemTotal()) << "array block and page block given back";
}

TEST_F(OldSpace, ArraysThatHoldEachOtherAreTracedOnceEach) {
  // Two old-space arrays, each an element of the other and of itself, and a dynamic string
  // reached only through them: every collection visits each array once and ends.
  kept[0] = USUAL{zutest::new_array(3, 3), ZU_T_ARRAY};
  uint32_t a = DynToOldSpaceArray(kept[0].value);
  uint32_t b = DynToOldSpaceArray(kept[0].value);
  kept[0] = Nil();
  *zutest::elem(a, 0) = USUAL{b, ZU_T_ARRAY};
  *zutest::elem(a, 1) = USUAL{a, ZU_T_ARRAY};
  *zutest::elem(b, 0) = USUAL{a, ZU_T_ARRAY};
  uint32_t s = S("reached through a cycle");
  *zutest::elem(b, 2) = USUAL{s, ZU_T_STRING};
  collect(5);
  EXPECT_EQ("reached through a cycle", Str(zutest::elem(b, 2)->value));
  // A mark left set would make the next collection take the array for one already visited and pass
  // over its elements, so their strings would not be kept or updated.
  EXPECT_EQ(0, hdr(a)->flags & ZU_BF_OLD_MARK) << "marks are cleared after the collection";
  EXPECT_TRUE(_DynCheck());
  // Freeing an array leaves its elements alone: b, an element of a, is still there for its own
  // free.
  OldSpaceFreeArray(a);
  OldSpaceFreeArray(b);
  EXPECT_TRUE(take_errors().empty());
}

TEST_F(OldSpace, ObjectOwnsCopiesOfItsInstanceValuesAndFreesThem) {
  static zutest::test_class cls(4);
  kept[0] = USUAL{zutest::new_object(cls), ZU_T_OBJECT};
  kept[1] = USUAL{zutest::new_object(cls), ZU_T_OBJECT};
  kept[2] = USUAL{S("held twice"), ZU_T_STRING};
  // Nothing roots the float until it is stored in the object, so no allocation may come between
  // this line and the store.
  uint32_t f = MyDalFloatVal(9.75, 2);
  *zutest::ivar(kept[0].value, 0) = USUAL{f, ZU_T_FLOAT};
  *zutest::ivar(kept[0].value, 1) = kept[2];
  *zutest::ivar(kept[0].value, 2) = kept[1];  // a second object
  *zutest::ivar(kept[1].value, 0) = kept[0];  // which refers back: a cycle
  *zutest::ivar(kept[1].value, 1) = kept[2];  // and holds the same string
  *zutest::ivar(kept[1].value, 3) = Long(42);
  RegisterAxit(kept[0].value);  // before the count: the axit table is static memory too
  const uint32_t mem_before = MemTotal();
  // Four blocks come out of this call: two objects, one float and one string. The string is
  // reached from both objects, and the first object again through the second, so the copier has to
  // remember what it has already copied and reuse that address.
  uint32_t o = DynToOldSpaceObject(kept[0].value);
  ASSERT_NE(0u, o);
  EXPECT_EQ(0u, hdr(o)->flags & ZU_BF_AXIT_REGISTERED) << "the copy is not registered";
  USUAL *iv = zutest::ivar(o, 0);
  EXPECT_TRUE(IsOldSpace(iv[0]));
  EXPECT_TRUE(IsOldSpace(iv[1]));
  ASSERT_TRUE(IsOldSpace(iv[2]));
  uint32_t inner = iv[2].value;
  EXPECT_EQ(o, zutest::ivar(inner, 0)->value) << "the cycle leads back to the copy";
  EXPECT_EQ(iv[1].value, zutest::ivar(inner, 1)->value) << "one copy of a value held twice";
  EXPECT_EQ(Long(42).value, zutest::ivar(inner, 3)->value);
  EXPECT_EQ("held twice", Str(iv[1].value));
  kept[0] = kept[1] = kept[2] = Nil();
  collect(6);
  EXPECT_TRUE(_DynCheck());
  // iv points into the object that is about to be freed, so the words needed afterwards, this one
  // and inner, are taken out first.
  USUAL str_copy = iv[1];
  RegisterAxit(o);  // a program may register the copy itself
  const uint32_t axits = Memory(20);
  OldSpaceFreeObject(o);
  EXPECT_TRUE(take_errors().empty());
  EXPECT_EQ(axits - 1, Memory(20)) << "no axit entry left for a freed object";
  EXPECT_FALSE(IsOldSpace(str_copy)) << "the owned string went with the object";
  EXPECT_FALSE(IsOldSpaceObject(inner));
  EXPECT_EQ(mem_before, MemTotal());
}

TEST_F(OldSpace, FreesOfAnythingElseAreRefusedAndFreeNothing) {
  // The constant has the kind byte of a string, as an old-space copy does, so a check of the kind
  // alone would accept it.
  static TestString constant("a constant with kind 0x80");
  kept[0] = USUAL{S("dynamic"), ZU_T_STRING};
  kept[1] = USUAL{DynToOldSpaceString(kept[0].value), ZU_T_STRING};
  const uint32_t live = kept[1].value;
  uint32_t freed = DynToOldSpaceString(kept[0].value);
  OldSpaceFreeString(freed);
  ASSERT_TRUE(take_errors().empty());
  struct {
    const char *what;
    std::function<void()> call;
    const char *sym;
  } cases[] = {
      {"dynamic string", [&] { OldSpaceFreeString(kept[0].value); }, "OLDSPACEFREESTRING"},
      {"dynamic value, any kind", [&] { OldSpaceFree(kept[0]); }, "OLDSPACEFREE"},
      {"string constant", [&] { OldSpaceFreeString(constant.value()); }, "OLDSPACEFREESTRING"},
      {"freed twice", [&] { OldSpaceFreeString(freed); }, "OLDSPACEFREESTRING"},
      {"wrong kind", [&] { OldSpaceFreeArray(live); }, "OLDSPACEFREEARRAY"},
      {"wrong kind for FLOAT", [&] { OldSpaceFreeFloat(live); }, "OLDSPACEFREEFLOAT"},
      {"wrong kind for OBJECT", [&] { OldSpaceFreeObject(live); }, "OLDSPACEFREEOBJECT"},
      {"stack address", [&] { int x; OldSpaceFree(U(reinterpret_cast<uint32_t>(&x), ZU_T_PTR)); }, "OLDSPACEFREE"},
  };
  // Each call has to raise exactly one error, with code 51 and the name of the entry that was
  // called: freeing the live string as an array gives 51:OLDSPACEFREEARRAY.
  for (auto &c : cases) {
    c.call();
    EXPECT_EQ(std::vector<std::string>{"51:" + std::string(c.sym)}, take_errors()) << c.what;
  }
  EXPECT_EQ(live, kept[1].value);
  EXPECT_TRUE(IsOldSpaceString(live)) << "nothing was freed";
  EXPECT_EQ("dynamic", Str(kept[0].value));
  OldSpaceFreeString(0);
  OldSpaceFree(Nil());
  EXPECT_TRUE(take_errors().empty()) << "null does nothing";
  OldSpaceFreeString(live);
}

TEST_F(OldSpace, RefusedCopyGivesBackWhatItHadMade) {
  // Two blocks may be made: the object, then one of its three instance values.
  static zutest::test_class cls(3);
  kept[0] = USUAL{zutest::new_object(cls), ZU_T_OBJECT};
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t s = S("v" + std::to_string(i));
    *zutest::ivar(kept[0].value, i) = USUAL{s, ZU_T_STRING};
  }
  const uint32_t mem_before = MemTotal();
  // The setting allows two blocks and refuses the third, so the object and one string are made and
  // must be given back. The checks up to unsetenv use EXPECT, because an ASSERT that failed would
  // return with the variable still set and spoil later tests.
  setenv("ZU_OLDSPACE_REFUSE", "2", 1);
  EXPECT_EQ(0u, DynToOldSpaceObject(kept[0].value));
  EXPECT_EQ(mem_before, MemTotal()) << "no half copy is left";
  // One string needs a single block, yet it is refused too: the count of two does not start afresh
  // with a new call.
  EXPECT_EQ(ZuResult(0, ZU_T_STRING), DynToOldSpace(U(S("more"), ZU_T_STRING)))
      << "static memory refused: a null of the type";
  unsetenv("ZU_OLDSPACE_REFUSE");
  EXPECT_TRUE(take_errors().empty());
}

// An instance of a class declared through the class system: its instance areas come from
// the class's root descriptor, with USUAL slots and typed pointer slots (STRING, an A).
class OldSpaceClasses : public zutest::Objects {};

TEST_F(OldSpaceClasses, InstanceOfADeclaredClassOwnsCopiesThroughItsLayout) {
  held[0] = zutest::Obj(create(A));
  held[1] = zutest::Obj(create(A));
  uint32_t s = Mem2String("usual slot", 10);
  *reinterpret_cast<USUAL *>(held[0].value + zutest::kOffV2) = USUAL{s, ZU_T_STRING};
  s = Mem2String("typed slot", 10);
  *reinterpret_cast<uint32_t *>(held[0].value + zutest::kOffS) = s;
  *reinterpret_cast<uint32_t *>(held[0].value + zutest::kOffPA) = held[1].value;
  const uint32_t mem_before = MemTotal();
  const uint32_t o = DynToOldSpaceObject(held[0].value);
  ASSERT_NE(0u, o);
  EXPECT_EQ(A, ClassName(o));
  const USUAL v2 = *reinterpret_cast<USUAL *>(o + zutest::kOffV2);
  // A typed slot holds a bare address with no type word beside it, so the copier has to learn from
  // the class layout that it is a reference to copy.
  const uint32_t typed = *reinterpret_cast<uint32_t *>(o + zutest::kOffS);
  const uint32_t inner = *reinterpret_cast<uint32_t *>(o + zutest::kOffPA);
  EXPECT_TRUE(IsOldSpace(v2));
  EXPECT_TRUE(IsOldSpaceString(typed));
  EXPECT_TRUE(IsOldSpaceObject(inner));
  held[0] = held[1] = zutest::Nil();
  for (int i = 0; i < 5; ++i) CollectForced();
  EXPECT_EQ("usual slot", Str(v2.value));
  EXPECT_EQ("typed slot", Str(typed));
  EXPECT_EQ(A, ClassName(inner));
  EXPECT_TRUE(_DynCheck());
  OldSpaceFreeObject(o);
  EXPECT_TRUE(zutest::errors.empty());
  EXPECT_FALSE(IsOldSpaceString(typed));
  EXPECT_FALSE(IsOldSpaceObject(inner));
  EXPECT_EQ(mem_before, MemTotal()) << "the object and every copy it owned given back";
}

}  // namespace
