// Dynamic memory: allocation entry points, collection through every kind of root, the
// size functions, locks, weak areas, old-space blocks and the mended faults (FIXED values,
// deep chains, size overflow, ReDal).
#include "helpers/gc_heap.h"

#include <vector>

using namespace zutest;

namespace {

// Drives the garbage collector through its runtime entry points and checks block headers, payloads
// and counters directly. A typical test stores fresh blocks in root slots (area, globals, gptrs,
// or areas and frames it registers itself), forces a collection, then reads the slots again,
// because a survivor gets a new address and the slot is what the collector updates. Any allocation
// may collect, so a raw address kept in a local goes stale at the next one, and slot addresses are
// taken after allocating. Fatal paths run under EXPECT_EXIT in a child process, which must end
// with code 3 and the expected message.
class Gc : public GcRuntime {};

TEST_F(Gc, StringEntryPointsBuildCountedZeroTerminatedBlocks) {
  struct {
    const char *name;
    uint32_t (*make)(uint32_t n);
    char fill;
  } cases[] = {
      {"MyDal", [](uint32_t n) { return dal(n); }, 0},
      {"_DAL", [](uint32_t n) { return _DAL(n); }, 0},
      {"Buffer", [](uint32_t n) { return Buffer(n); }, 0},
      {"Space", [](uint32_t n) { return Space(n); }, ' '},
  };
  for (auto &c : cases) {
    // The small sizes lie on both sides of the 4-byte alignment, 0 must still give a real block,
    // and 70000 needs more than one 64 KB step.
    for (uint32_t n : {0u, 1u, 3u, 4u, 100u, 70000u}) {
      uint32_t s = c.make(n);
      ASSERT_NE(0u, s) << c.name;
      EXPECT_EQ(n, hdr(s)->length) << c.name;
      EXPECT_EQ(ZU_K_STRING, hdr(s)->kind) << c.name;
      EXPECT_EQ(0u, s % 4) << c.name;
      EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(s))) << c.name;
      const char *p = reinterpret_cast<const char *>(s);
      bool all = true;
      for (uint32_t i = 0; i < n; ++i) all = all && p[i] == c.fill;
      EXPECT_TRUE(all) << c.name << " " << n;
      // The terminator lies just past the counted length, so a block for n characters needs at
      // least n + 1 payload bytes.
      EXPECT_EQ(0, p[n]) << c.name;
    }
  }
}

TEST_F(Gc, RegisterEntryPointsKeepTheCallersRegisters) {
  uint32_t out[4];
  // The size goes in through the register call and must come back unchanged in out[0]; the other
  // two outputs must still hold fixed patterns, so an entry point that clobbers a register shows
  // up here.
  uint32_t s = zt_call_ecx(reinterpret_cast<void *>(&MyDal), 5, out);
  EXPECT_EQ(5u, hdr(s)->length);
  EXPECT_EQ(5u, out[0]);
  EXPECT_EQ(0x5A5A1234u, out[1]);
  EXPECT_EQ(0x77777777u, out[2]);
  uint32_t b = zt_call_ecx(reinterpret_cast<void *>(&MyDalPtr), 24, out);
  EXPECT_EQ(24u, hdr(b)->length);
  EXPECT_EQ(24u, out[0]);
  EXPECT_EQ(0x5A5A1234u, out[1]);
  EXPECT_EQ(0x77777777u, out[2]);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(0, reinterpret_cast<uint8_t *>(b)[i]);
}

TEST_F(Gc, CopiesOfBytesAndZeroTerminatedStrings) {
  // Zero bytes give the null string 0 and no block, unlike Psz2String("") below, which builds a
  // real block of length 0.
  EXPECT_EQ(0u, Mem2String("abc", 0));
  // The explicit length decides, not the first zero: four bytes of "ab\0cd" are a, b, the zero and
  // c.
  EXPECT_EQ(std::string("ab\0c", 4), text(MyMem2String("ab\0cd", 4)));
  EXPECT_EQ("hello", text(Psz2String("hello")));
  EXPECT_EQ("hello", text(MyPsz2String("hello")));
  EXPECT_EQ(0u, Psz2String(nullptr));
  uint32_t e = Psz2String("");
  EXPECT_NE(0u, e);
  EXPECT_EQ(0u, hdr(e)->length);
  USUAL u = ZuUsualOf(Psz2Usual("x"));
  EXPECT_EQ(ZU_T_PSZ, u.type);
  EXPECT_STREQ("x", reinterpret_cast<const char *>(u.value));
  EXPECT_STREQ("", String2Psz(0));
  EXPECT_STREQ("", _S2P(0));
  uint32_t s = str("text");
  // The same address comes back without a copy, so the pointer is good only while the block stays
  // where it is; _SDP is the call that duplicates.
  EXPECT_EQ(reinterpret_cast<const char *>(s), String2Psz(s));
  uint32_t copy = _SDP(s);
  EXPECT_NE(s, copy);
  EXPECT_EQ("text", text(copy));
  EXPECT_EQ(0u, _SDP(0));
  char *a = StringAlloc(str("ab\0cd"));
  EXPECT_STREQ("ab", a);
  EXPECT_EQ(0, MemFree(a));
  // A null string still yields an allocated empty one, so the caller can release the result with
  // MemFree in either case.
  char *b = StringAlloc(0);
  ASSERT_NE(nullptr, b);
  EXPECT_STREQ("", b);
  MemFree(b);
  char *c = PszAlloc(nullptr);
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ("", c);
  MemFree(c);
}

TEST_F(Gc, FloatsKeepValueDecimalsAndWidth) {
  struct {
    double value;
    // Decimals sit in the low word and the width in the high word: 2 | (10 << 16) must store 2 and
    // 10. A width of 30 is kept, while 31 is stored as 0.
    uint32_t ecx;
    uint16_t decimals, digits;
  } cases[] = {{1.5, 2 | (10u << 16), 2, 10}, {-3.25, 0, 0, 0}, {7.0, 1 | (31u << 16), 1, 0},
               {2.0, 3 | (30u << 16), 3, 30}};
  for (auto &c : cases) {
    uint32_t out[4];
    uint32_t f = zt_call_fstp(reinterpret_cast<void *>(&MyDalFloatFSTP), &c.value, c.ecx, 0, out);
    EXPECT_EQ(0u, out[0]) << "carry";
    EXPECT_EQ(0u, out[2]) << "value popped";
    EXPECT_EQ(0x5A5A1234u, out[3]);
    // The float header occupies the 8 bytes before the value, so it is reached by stepping back
    // from the returned address.
    auto *h = reinterpret_cast<ZU_FLOATHDR *>(f - 8);
    EXPECT_EQ(ZU_K_FLOAT, h->kind);
    EXPECT_EQ(c.decimals, h->decimals);
    EXPECT_EQ(c.digits, h->digits);
    EXPECT_EQ(c.value, *reinterpret_cast<double *>(f));
  }
  double v = 4.0;
  uint32_t out[4];
  zt_call_fstp(reinterpret_cast<void *>(&MyDalFloatFSTP), &v, 2, 1, out);
  EXPECT_EQ(1u, out[0]) << "carry set after a zero divide";
  // Bit 0x04 is the x87 zero-divide flag. On this path the value is not popped, and the caller
  // tells the outcome from the carry.
  EXPECT_NE(0u, out[1] & 0x04) << "status word in ECX";
  EXPECT_EQ(1u, out[2]) << "value left on the stack";

  uint32_t f = MyDalFloatVal(2.5, 3);
  EXPECT_EQ(2.5, *reinterpret_cast<double *>(f));
  EXPECT_EQ(3, reinterpret_cast<ZU_FLOATHDR *>(f - 8)->decimals);
  uint32_t z = MyDalFloat();
  EXPECT_EQ(0.0, *reinterpret_cast<double *>(z));
  // A width is set by hand to show that the duplicate keeps the value and the decimals but resets
  // the width to 0.
  reinterpret_cast<ZU_FLOATHDR *>(f - 8)->digits = 12;
  uint32_t d = _FDP(f);
  EXPECT_EQ(2.5, *reinterpret_cast<double *>(d));
  EXPECT_EQ(3, reinterpret_cast<ZU_FLOATHDR *>(d - 8)->decimals);
  EXPECT_EQ(0, reinterpret_cast<ZU_FLOATHDR *>(d - 8)->digits);
}

TEST_F(Gc, CollectionMovesReachableBlocksAndLeavesGarbageUntouched) {
  area[0] = USUAL{str("kept string"), ZU_T_STRING};
  area[1] = USUAL{MyDalFloatVal(6.5, 2), ZU_T_FLOAT};
  globals[0] = USUAL{str("global"), ZU_T_STRING};
  gptrs[0] = str("by pointer");
  // The address goes into no root, so the collection must neither copy this block nor write to it.
  uint32_t garbage = str("garbage");
  uint32_t before = area[0].value, count = CollectCount();
  CollectForced();
  EXPECT_EQ(count + 1, CollectCount());
  EXPECT_NE(before, area[0].value);
  EXPECT_EQ("kept string", text(area[0].value));
  // The old copy can still be read after the collection. Its header is marked as forwarded and its
  // first payload word holds the new address, which is how later references to the same block find
  // the one copy.
  EXPECT_EQ(ZU_SPACE_FORWARDED, hdr(before)->space);
  EXPECT_EQ(area[0].value, words(before)[0]) << "forwarding address";
  EXPECT_NE(ZU_SPACE_FORWARDED, hdr(garbage)->space);
  EXPECT_EQ("garbage", text(garbage));
  EXPECT_EQ(6.5, *reinterpret_cast<double *>(area[1].value));
  EXPECT_EQ(2, reinterpret_cast<ZU_FLOATHDR *>(area[1].value - 8)->decimals);
  EXPECT_EQ("global", text(globals[0].value));
  EXPECT_EQ("by pointer", text(gptrs[0]));
  EXPECT_EQ(hdr(area[0].value)->space, hdr(gptrs[0])->space) << "both in the new space";
  EXPECT_TRUE(_DynCheck());
}

TEST_F(Gc, SharedBlocksStaySharedAndCyclesSurvive) {
  test_class cls(2);
  area[0] = USUAL{new_object(cls), ZU_T_OBJECT};
  // Allocated before the instance variable addresses are computed, because the allocation may move
  // the object in area[0].
  uint32_t s = str("shared");
  *ivar(area[0].value, 0) = USUAL{s, ZU_T_STRING};
  *ivar(area[0].value, 1) = area[0];  // the object refers to itself
  area[1] = USUAL{s, ZU_T_STRING};
  gptrs[1] = s;
  CollectForced();
  uint32_t o = area[0].value;
  // Three slots held the same string. They must agree on one new address; a separate copy for each
  // reference would still have the right text but break identity.
  EXPECT_EQ(area[1].value, ivar(o, 0)->value);
  EXPECT_EQ(area[1].value, gptrs[1]);
  EXPECT_EQ(o, ivar(o, 1)->value);
  EXPECT_EQ("shared", text(area[1].value));
  // Word 1 of an object is its class pointer. The class lies outside dynamic memory, so the
  // address must be copied as it is.
  EXPECT_EQ(reinterpret_cast<uint32_t>(&cls), words(o)[1]);
}

TEST_F(Gc, PagedArraysAreCopiedPageByPage) {
  new_paged_array(&area[0], 2, 3, 5);
  for (uint32_t i = 0; i < 5; ++i) {
    uint32_t s = str("e" + std::to_string(i));  // may move the array: re-read it each time
    *elem(area[0].value, i) = USUAL{s, ZU_T_STRING};
  }
  // Word 8 links to a page, and word 2 caches that same address. After the move the cached address
  // would point into the old space, so the collector has to reset it while it updates the link.
  words(area[0].value)[2] = words(area[0].value)[8];  // a page cursor
  uint32_t page_before = words(area[0].value)[8];
  CollectForced();
  uint32_t a = area[0].value;
  EXPECT_EQ(0u, words(a)[2]) << "page cursor cleared";
  EXPECT_NE(page_before, words(a)[8]) << "page moved, link updated";
  EXPECT_EQ(ZU_K_ARRAYPAGE, hdr(words(a)[8])->kind);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ("e" + std::to_string(i), text(elem(a, i)->value));
  EXPECT_TRUE(_DynCheck());
}

TEST_F(Gc, OldSpaceBlocksNeverMoveButWhatTheyHoldIsUpdated) {
  // An old-space array (kind 0x84) in test memory whose elements are a dynamic string and
  // the array itself; an old-space string constant.
  static_block arr(ZU_K_FIXED | ZU_K_ARRAY, 36 + 16);
  uint32_t *w = reinterpret_cast<uint32_t *>(arr.payload);
  // The array header takes 36 bytes, or nine words, which puts the elements at w + 9. The other 16
  // bytes hold two 8-byte values, and w[0] is the element count.
  w[0] = 2; w[1] = 8; w[4] = ZU_T_USUAL; w[5] = 2; w[7] = 1; w[8] = 2;
  USUAL *e = reinterpret_cast<USUAL *>(w + 9);
  e[0] = USUAL{str("inside old space"), ZU_T_STRING};
  // The self reference would send the scan round in circles if the block were not marked as
  // visited.
  e[1] = USUAL{arr.value(), ZU_T_ARRAY};
  static_block constant(ZU_K_FIXED | ZU_K_STRING, 3);
  memcpy(constant.payload, "abc", 4);
  area[0] = USUAL{arr.value(), ZU_T_ARRAY};
  area[1] = USUAL{constant.value(), ZU_T_STRING};
  // Several rounds are needed because a mark left behind by one collection would do its damage in
  // the next, where the array would be skipped and e[0] would keep a stale address.
  for (int i = 0; i < 5; ++i) {
    uint32_t before = e[0].value;
    CollectForced();
    EXPECT_EQ(arr.value(), area[0].value);
    EXPECT_EQ(constant.value(), area[1].value);
    EXPECT_NE(before, e[0].value);
    EXPECT_EQ("inside old space", text(e[0].value));
    EXPECT_EQ(0, arr.h.flags & ZU_BF_OLD_MARK) << "visited mark cleared after the collection";
  }
  // Left out of one collection, then reached again with a new dynamic element: it is
  // scanned (a mark that merely flips per collection would skip it every other time).
  area[0] = USUAL{0, ZU_T_NIL};
  // The element is cleared while the array is unreachable, since nothing would update it during
  // that collection.
  e[0] = USUAL{0, ZU_T_NIL};
  CollectForced();
  area[0] = USUAL{arr.value(), ZU_T_ARRAY};
  e[0] = USUAL{str("assigned later"), ZU_T_STRING};
  // Two collections in a row cover both states of a mark that alternates.
  for (int i = 0; i < 2; ++i) {
    uint32_t before = e[0].value;
    CollectForced();
    EXPECT_NE(before, e[0].value);
    EXPECT_EQ("assigned later", text(e[0].value));
  }
}

TEST_F(Gc, FixedValuesAreNeverFollowed) {
  uint32_t s = str("moves");
  area[0] = USUAL{s, ZU_T_STRING};
  // The same address is stored as a string and as a FIXED value. The string slot gets the new
  // address, and the FIXED slot must keep the old number.
  area[1] = USUAL{s, ZU_T_FIXED};
  // This is a plain number, not a block address, so following it would read unrelated memory.
  area[2] = USUAL{0x1234, ZU_T_FIXED};
  area[3] = USUAL{s, ZU_T_STRING | ZU_T_REF};
  CollectForced();
  EXPECT_NE(s, area[0].value);
  EXPECT_EQ(s, area[1].value);
  EXPECT_EQ(0x1234u, area[2].value);
  EXPECT_EQ(s, area[3].value) << "a reference is not followed";
}

TEST_F(Gc, CollectTwiceRunsOnce) {
  str("something");
  uint32_t n = CollectCount();
  // The second call finds nothing allocated since the first and does not collect. CollectForced
  // below runs even so, which is why the other tests use it.
  Collect();
  Collect();
  EXPECT_EQ(n + 1, CollectCount());
  CollectForced();
  EXPECT_EQ(n + 2, CollectCount());
}

TEST_F(Gc, DynLockGrowsInsteadOfCollecting) {
  uint32_t n = CollectCount(), size = DynInfoSize();
  DynLock();
  EXPECT_EQ(1u, fDynLock_RT);
  EXPECT_EQ(1u, _DynLocks());
  // The blocks together exceed the current size several times over: with size 1 the loop makes 6
  // blocks of nearly a step each. With collections refused, growth is the only way to satisfy
  // them.
  for (uint32_t i = 0; i < 3 * size + 3; ++i) _DAL(step - 100);
  EXPECT_EQ(n, CollectCount());
  EXPECT_GT(DynInfoSize(), size);
  CollectForced();
  EXPECT_EQ(n, CollectCount());
  // The refused request is remembered. Unlocking does not clear it; the next collection that
  // completes does.
  EXPECT_TRUE(CollectAttempt());
  DynUnLock();
  EXPECT_EQ(0u, fDynLock_RT);
  EXPECT_EQ(0u, _DynLocks());
  EXPECT_TRUE(CollectAttempt()) << "until the next completed collection";
  CollectForced();
  EXPECT_FALSE(CollectAttempt());
  EXPECT_EQ(n + 1, CollectCount());
  // DynAllocStart refuses collections too, without the flag.
  DynAllocStart();
  EXPECT_EQ(0u, fDynLock_RT);
  CollectForced();
  EXPECT_EQ(n + 1, CollectCount());
  DynAllocEnd();
}

TEST_F(Gc, AllocationThatDoesNotFitCollectsAndGrowsWhenLittleIsFreed) {
  uint32_t n = CollectCount();
  // Live data that fills most of a step: the collection frees almost nothing.
  area[0] = USUAL{_DAL(room() - 200), ZU_T_STRING};
  uint32_t size = DynInfoSize();
  // At most 200 bytes are left, so this cannot fit without a collection. The large block is still
  // rooted and survives, which leaves growth as the way to make room.
  _DAL(1000);
  EXPECT_GT(CollectCount(), n);
  EXPECT_GT(DynInfoSize(), size);
  // Garbage only: a collection makes room without growing.
  area[0] = USUAL{0, ZU_T_NIL};
  // About 400,000 payload bytes pass through here, far more than the space holds, so it must be
  // reclaimed repeatedly; the bound below allows a slack of two steps.
  for (int i = 0; i < 2000; ++i) _DAL(200);
  EXPECT_LE(DynInfoSize(), size + 2);
}

TEST_F(Gc, DynSizeAndDynShrink) {
  uint32_t c = DynInfoSize();
  // An argument of 0 changes nothing and reports the current size.
  EXPECT_EQ(c, DynSize(0));
  EXPECT_EQ(c + 4, DynSize(c + 4));
  EXPECT_EQ(c + 4, DynInfoSize());
  // Both semispaces grew: live data of nearly the whole size survives a collection.
  area[0] = USUAL{_DAL(room() - 64), ZU_T_STRING};
  // The fill gives the block known contents, so a survivor that was copied only in part fails the
  // comparison.
  memset(reinterpret_cast<void *>(area[0].value), 'q', hdr(area[0].value)->length);
  CollectForced();
  EXPECT_EQ(std::string(hdr(area[0].value)->length, 'q'), text(area[0].value));
  area[0] = USUAL{0, ZU_T_NIL};
  EXPECT_LT(DynShrink(), c + 4);
  EXPECT_GE(DynInfoSize(), 1u);
  EXPECT_EQ(2u, DynSize(2));
  DynAllocStart();
  // While collections are refused, shrinking returns 0, and DynSize reports the current 2 steps
  // instead of applying the 5 requested.
  EXPECT_EQ(0u, DynShrink());
  EXPECT_EQ(2u, DynSize(5)) << "locked: size only reported";
  DynAllocEnd();
}

TEST_F(Gc, ReDalShortensAndGivesBackSpareBytesOfTheLastString) {
  area[0] = USUAL{_DAL(50), ZU_T_STRING};
  memset(reinterpret_cast<void *>(area[0].value), 'a', 50);
  area[1] = USUAL{_DAL(100), ZU_T_STRING};
  memset(reinterpret_cast<void *>(area[1].value), 'b', 100);
  // Nothing is allocated until both strings have been shortened, so these raw addresses stay good.
  uint32_t older = area[0].value, last = area[1].value;
  uint32_t used = DynInfoUsed();
  EXPECT_EQ(last, ReDal(last, 10));
  EXPECT_EQ(std::string(10, 'b'), text(last));
  // Header, text and terminator are rounded up to 4 bytes: 8 + 100 + 1 = 109 becomes 112, and 8 +
  // 10 + 1 = 19 becomes 20, so 92 bytes return.
  EXPECT_EQ(used - 92, DynInfoUsed());  // a block of 112 bytes becomes one of 20
  EXPECT_EQ(last, ReDal(last, 20)) << "never lengthened";
  EXPECT_EQ(10u, hdr(last)->length);
  used = DynInfoUsed();
  EXPECT_EQ(older, ReDal(older, 5));
  EXPECT_EQ("aaaaa", text(older));
  EXPECT_EQ(used, DynInfoUsed()) << "not the last block: only shortened";
  // Length 0 gives the whole block back, here the remaining 20 bytes, and returns the null string.
  EXPECT_EQ(0u, ReDal(last, 0));
  EXPECT_EQ(used - 20, DynInfoUsed());
  EXPECT_EQ(0u, ReDal(0, 5));
  static_block constant(ZU_K_FIXED | ZU_K_STRING, 3);
  EXPECT_EQ(constant.value(), ReDal(constant.value(), 1));
  EXPECT_EQ(3u, constant.h.length) << "a constant is never written";
  uint32_t s = _DAL(8);
  EXPECT_EQ(s, MyReDal(s, 3));
  EXPECT_EQ(3u, hdr(s)->length);
  // Shortening must also write a terminator at the new length, or C readers would run on into the
  // old text.
  EXPECT_EQ(0, reinterpret_cast<char *>(s)[3]);
}

TEST_F(Gc, Mem2StringOfADynamicSliceSurvivesTheCollectionItTriggers) {
  area[0] = USUAL{str("0123456789abcdefghij"), ZU_T_STRING};
  _DAL(room() - 9);  // garbage that leaves no room for the copy
  uint32_t n = CollectCount();
  // The source points into the middle of a block that moves while the copy is being allocated. The
  // expected text starts at offset 5 and runs for 10 characters.
  uint32_t copy = Mem2String(reinterpret_cast<const char *>(area[0].value) + 5, 10);
  EXPECT_GT(CollectCount(), n);
  EXPECT_EQ("56789abcde", text(copy));
  // And a copy larger than the small buffer.
  std::string big(3000, 'z');
  // A distinct first character exposes a copy that starts at the wrong offset, which a run of
  // equal letters would hide.
  big[0] = 'A';
  area[1] = USUAL{str(big), ZU_T_STRING};
  _DAL(room() - 9);
  n = CollectCount();
  copy = Mem2String(reinterpret_cast<const char *>(area[1].value), 3000);
  EXPECT_GT(CollectCount(), n);
  EXPECT_EQ(big, text(copy));
}

TEST_F(Gc, WeakAreasAreClearedOnlyWhenNoStrongRootReachesTheBlock) {
  static USUAL weak[4];
  memset(weak, 0, sizeof weak);
  RegisterKid(weak, 4 | ZU_ROOT_WEAK, 1);
  static USUAL later[1];  // a strong area registered after the weak one
  RegisterKid(later, 1, 1);
  static_block constant(ZU_K_FIXED | ZU_K_STRING, 1);
  weak[0] = USUAL{str("dropped"), ZU_T_STRING};
  area[0] = USUAL{str("kept earlier"), ZU_T_STRING};
  later[0] = USUAL{str("kept later"), ZU_T_STRING};
  // The weak slots share addresses with strong ones. Whether a block lives can be known only after
  // the strong areas have been traced, including the one registered later.
  weak[1] = area[0];
  weak[2] = later[0];
  weak[3] = USUAL{constant.value(), ZU_T_STRING};
  CollectForced();
  EXPECT_EQ(0u, weak[0].value);
  EXPECT_EQ(area[0].value, weak[1].value);
  EXPECT_EQ(later[0].value, weak[2].value);
  EXPECT_EQ("kept later", text(weak[2].value));
  EXPECT_EQ(constant.value(), weak[3].value) << "a block outside the semispaces is alive";
  // A weak area keeps nothing alive.
  later[0] = USUAL{0, ZU_T_NIL};
  // With its strong slot cleared, the block behind weak[2] is reachable from a weak slot alone, so
  // that slot must be zeroed.
  CollectForced();
  EXPECT_EQ(0u, weak[2].value);
  EXPECT_TRUE(UnRegisterKid(later));
  EXPECT_TRUE(UnRegisterKid(weak));
}

TEST_F(Gc, RegisteredAreasComeAndGo) {
  static USUAL a[2], b[2];
  uint32_t base = _GetRegisterKids();
  RegisterKid(a, 0, 1);
  EXPECT_EQ(base, _GetRegisterKids()) << "count 0 registers nothing";
  RegisterKid(a, 2, 1);
  RegisterKid(b, 2, 1);
  // Registering the same address again adds a separate entry, so it takes two removals before the
  // area stops being a root.
  RegisterKid(a, 1, 1);
  EXPECT_EQ(base + 3, _GetRegisterKids());
  EXPECT_EQ(base + 3, Memory(19));
  a[0] = USUAL{str("in a"), ZU_T_STRING};
  CollectForced();
  EXPECT_EQ("in a", text(a[0].value));
  EXPECT_TRUE(UnRegisterKid(a));
  EXPECT_EQ(base + 2, _GetRegisterKids()) << "only the first entry goes";
  EXPECT_TRUE(UnRegisterKid(a));
  EXPECT_FALSE(UnRegisterKid(a));
  uint32_t old = a[0].value;
  CollectForced();
  EXPECT_EQ(old, a[0].value) << "no longer a root";
  // The count can be lowered but not raised past the existing entries. Setting it back to base
  // then drops the entry for b that is still registered.
  EXPECT_FALSE(_SetRegisterKids(base + 5));
  EXPECT_TRUE(_SetRegisterKids(base));
  EXPECT_EQ(base, _GetRegisterKids());
}

TEST_F(Gc, RootStackFramesWithLocalsPointersAndEvaluationStacks) {
  // A frame as compiled code lays it out, with a p-code evaluation stack below its base.
  struct {
    USUAL eval[2];
    uint32_t saved_ebp, ret, counts, ptr;
    USUAL locals[3];
    USUAL extra;
  } f{};
  uint32_t base = reinterpret_cast<uint32_t>(&f.saved_ebp);
  // Descriptors are static data, as compiled code has them (the stack lies above
  // 0xFF000000 here, where descriptor addresses mean markers).
  static struct {
    uint32_t head;
    ZU_ROOTDESC areas[2];
  } desc;
  desc.head = ZU_FRAME_LOCALS | ZU_FRAME_POINTER | 2;
  // The offset is taken from the frame base: four words (16 bytes) and three 8-byte locals put
  // extra at 40.
  desc.areas[0] = ZU_ROOTDESC{reinterpret_cast<uint32_t>(&f.extra) - base, 1 | ZU_ROOT_USUAL};
  // Offset 0 marks an evaluation stack, and the second field is its top. The values run from there
  // up to the frame base: 16 bytes, or two values.
  desc.areas[1] = ZU_ROOTDESC{0, reinterpret_cast<uint32_t>(&f.eval[0])};
  // The low half counts raw pointers and the high half counts locals: one pointer, then three
  // values.
  f.counts = 1 | (3u << 16);
  ZU_KIDSTACKENTRY *start = GetKidStackStart();
  EXPECT_EQ(reinterpret_cast<ZU_KIDSTACKENTRY *>(lpbScratchData_RT + 516), start);
  EXPECT_EQ(start, GetKidStackPtr());
  // The frame is registered while its slots are still zero. Each allocation below may collect, and
  // the strings already stored are then found and updated through this entry.
  ZU_KIDSTACKENTRY *top = INCKidStackPtr(base, &desc);
  EXPECT_EQ(start + 1, top);
  INCKidStackPtr(base, nullptr);                                   // skipped
  INCKidStackPtr(base, reinterpret_cast<const void *>(0xFF000010)); // skipped
  // The two skipped entries still occupy places on the root stack, so each needs its own
  // DECKidStackPtr later.
  EXPECT_EQ(3u, Memory(29));
  f.ptr = str("ptr");
  for (int i = 0; i < 3; ++i) f.locals[i] = USUAL{str("local" + std::to_string(i)), ZU_T_STRING};
  f.extra = USUAL{str("extra"), ZU_T_STRING};
  f.eval[0] = USUAL{str("eval0"), ZU_T_STRING};
  f.eval[1] = USUAL{str("eval1"), ZU_T_STRING};
  uint32_t olds[] = {f.ptr, f.locals[2].value, f.extra.value, f.eval[1].value};
  CollectForced();
  EXPECT_EQ("ptr", text(f.ptr));
  for (int i = 0; i < 3; ++i) EXPECT_EQ("local" + std::to_string(i), text(f.locals[i].value));
  EXPECT_EQ("extra", text(f.extra.value));
  EXPECT_EQ("eval0", text(f.eval[0].value));
  EXPECT_EQ("eval1", text(f.eval[1].value));
  uint32_t news[] = {f.ptr, f.locals[2].value, f.extra.value, f.eval[1].value};
  for (int i = 0; i < 4; ++i) EXPECT_NE(olds[i], news[i]) << i;
  uint32_t arr = DynStack2Array();
  ASSERT_NE(0u, arr);
  // One pointer, three locals, one extra value and two evaluation stack values make 7.
  EXPECT_EQ(7u, words(arr)[0]);
  DECKidStackPtr();
  DECKidStackPtr();
  DECKidStackPtr();
  EXPECT_EQ(start, GetKidStackPtr());
  DECKidStackPtr();
  EXPECT_EQ(start, GetKidStackPtr()) << "never below the start";
}

// Builds a frame whose evaluation stack top lies 8 bytes above the frame base. A valid top is at
// or below the base, so the collector must stop with an error instead of computing a negative
// extent. It runs in the child process of the test below.
void collect_with_inverted_eval_stack() {
  struct {
    uint32_t saved_ebp, ret;
  } f{};
  uint32_t base = reinterpret_cast<uint32_t>(&f);
  static ZU_FRAMEDESC desc;
  desc.flags_count = 1;
  desc.areas[0] = ZU_ROOTDESC{0, base + 8};  // the stack starts above the frame: inverted
  INCKidStackPtr(base, &desc);
  CollectForced();
}

TEST_F(Gc, DamagedEvaluationStackEndsTheProcess) {
  EXPECT_EXIT(collect_with_inverted_eval_stack(), ::testing::ExitedWithCode(3), "PCode");
}

TEST_F(Gc, DeepChainsOfArraysDoNotExhaustTheStack) {
  area[0] = USUAL{new_array(1), ZU_T_ARRAY};
  // Keeping the tail in a root makes each append constant time, and the slot follows the tail when
  // a collection moves it.
  area[1] = area[0];  // the tail
  // A collector that recursed once per array would need 200000 nested calls here. The stress mode
  // collects at every allocation, so a chain of that length would cost far too much there.
  const int depth = stress() ? 2000 : 200000;
  for (int i = 0; i < depth; ++i) {
    uint32_t next = new_array(1);
    *elem(area[1].value, 0) = USUAL{next, ZU_T_ARRAY};
    area[1] = USUAL{next, ZU_T_ARRAY};
  }
  uint32_t bottom = str("bottom");  // allocated before the slot address is taken
  *elem(area[1].value, 0) = USUAL{bottom, ZU_T_STRING};
  // With the tail slot cleared, the chain hangs from its head alone and must be traced link by
  // link.
  area[1] = USUAL{0, ZU_T_NIL};
  CollectForced();
  uint32_t a = area[0].value;
  int reached = 0;
  for (; reached < depth && elem(a, 0)->type == ZU_T_ARRAY; ++reached) a = elem(a, 0)->value;
  EXPECT_EQ(depth, reached);
  EXPECT_EQ("bottom", text(elem(a, 0)->value));
}

TEST_F(Gc, OversizedRequestsAreRefusedNotWrapped) {
  EXPECT_EXIT(_DAL(0xFFFFFFFFu), ::testing::ExitedWithCode(3), "Dynamic Memory Low");
  // Adding the 8 header bytes to 0xFFFFFFF8 wraps to 0 in 32 bits, so an unchecked sum would look
  // like a tiny request. The next case does not wrap but is one byte over the reservation.
  EXPECT_EXIT(_DAL(0xFFFFFFF8u), ::testing::ExitedWithCode(3), "Dynamic Memory Low");
  EXPECT_EXIT(_DAL(DynInfoFree() + 1), ::testing::ExitedWithCode(3), "Dynamic Memory Low");
}

void collect_with_page_in_pointer_slot(uint32_t *slot, USUAL *other) {
  *slot = dal_ptr(16);
  // The header is altered after a normal allocation, so the collector meets a kind it must not
  // find in a root slot.
  hdr(*slot)->kind = ZU_K_ARRAYPAGE;  // a page is never a root
  *other = USUAL{str("still fine"), ZU_T_STRING};
  CollectForced();
}

TEST_F(Gc, DamagedBlockFoundByACollectionIsReportedAfterIt) {
  EXPECT_EXIT(collect_with_page_in_pointer_slot(&gptrs[0], &area[0]), ::testing::ExitedWithCode(3),
              "DynType: 0x0A, Ref: [0-9A-F]{8} -> [0-9A-F]{8}, DYNAMIC MEMORY: DYN[ 2]");
}

// Notification procedures take no arguments, so they report through these globals, which the test
// resets before it collects.
std::vector<int> notified;
int end_calls, end_in_collect;
// Each index yields a function with its own address, so the list can tell the procedures apart and
// the recorded order shows who ran when.
template <int I>
void ZU_STDCALL note() {
  notified.push_back(I);
}
void ZU_STDCALL at_end() {
  ++end_calls;
  end_in_collect = InCollect();
}

TEST_F(Gc, NotificationListsHoldEight) {
  ZU_NOTIFYPROC procs[9] = {note<0>, note<1>, note<2>, note<3>, note<4>,
                            note<5>, note<6>, note<7>, note<8>};
  // The runtime's own subsystems (the macro compiler's cache) may hold some of the eight.
  const uint32_t own = Memory(17);
  ASSERT_LE(own, 1u);
  // Fills what is left of the eight places: procs[0] to procs[7] when the runtime holds none, or
  // up to procs[6] when it holds one.
  for (uint32_t i = 0; i < 8 - own; ++i) EXPECT_TRUE(RegCollNotifyStart(procs[i], 1));
  EXPECT_FALSE(RegCollNotifyStart(procs[8], 1));
  EXPECT_FALSE(RegCollNotifyStart(procs[8], 0)) << "unknown";
  EXPECT_TRUE(RegCollNotifyStart(procs[3], 0));
  // Eight entries less the removed procs[3], with the runtime's own entry included if there is
  // one.
  EXPECT_EQ(7u, Memory(17));
  EXPECT_TRUE(RegCollNotifyEnd(at_end, 1));
  EXPECT_EQ(1u, Memory(18));
  notified.clear();
  end_calls = 0;
  CollectForced();
  std::vector<int> expected{7, 6, 5, 4, 2, 1, 0};
  expected.erase(expected.begin(), expected.begin() + own);  // procs[7] not registered then
  EXPECT_EQ(expected, notified) << "last registered first";
  EXPECT_EQ(1, end_calls);
  EXPECT_EQ(1, end_in_collect) << "still inside the collection";
  EXPECT_FALSE(InCollect());
}

TEST_F(Gc, AxitRegistrationFollowsMovesAndDropsUnreachableObjects) {
  test_class cls(1);
  area[0] = USUAL{new_object(cls), ZU_T_OBJECT};
  RegisterAxit(area[0].value);
  RegisterAxit(area[0].value);
  uint32_t dropped = new_object(cls);
  RegisterAxit(dropped);
  RegisterAxit(0);
  // Four calls leave two entries: the repeated object counts once and the null object is ignored.
  EXPECT_EQ(2u, Memory(20));
  EXPECT_TRUE(AxitCalled(area[0].value));
  EXPECT_FALSE(AxitCalled(0));
  CollectForced();
  // The registration list does not keep an object alive; the rooted one stays listed under its new
  // address.
  EXPECT_EQ(1u, Memory(20)) << "the unreachable one ran its axit and left";
  EXPECT_TRUE(AxitCalled(area[0].value));
  EXPECT_TRUE(UnRegisterAxit(area[0].value)) << "the entry followed the move";
  EXPECT_FALSE(AxitCalled(area[0].value));
  EXPECT_FALSE(UnRegisterAxit(area[0].value));
  EXPECT_EQ(0u, Memory(20));
}

TEST_F(Gc, ProtectedInactiveSpaceAndWipe) {
  area[0] = USUAL{str("survivor"), ZU_T_STRING};
  EXPECT_EQ(0, _DynWipe());
  EXPECT_FALSE(DynProtect(0));
  // The inactive space cannot be written while it is protected, so the wipe reports -1 instead of
  // touching it.
  EXPECT_EQ(-1, _DynWipe());
  for (int i = 0; i < 3; ++i) CollectForced();
  EXPECT_EQ("survivor", text(area[0].value));
  for (int i = 0; i < 3000; ++i) _DAL(100);  // growth while protected
  CollectForced();
  EXPECT_EQ("survivor", text(area[0].value));
  EXPECT_TRUE(DynProtect(1));
  // This address falls in the inactive space after the next collection. Protection has to be off
  // by then, because the wiped header is read through it.
  uint32_t stale = area[0].value;
  CollectForced();
  EXPECT_EQ(0, _DynWipe());
  EXPECT_EQ(0xFFFFFFFFu, hdr(stale)->length) << "the old copy is wiped";
  EXPECT_EQ("survivor", text(area[0].value));
}

TEST_F(Gc, SizeInquiries) {
  EXPECT_EQ(0x20000000u, DynInfoFree()) << "the default reservation";
  EXPECT_EQ(DynInfoFree() - DynInfoUsed(), DynInfoMax());
  EXPECT_EQ(DynInfoUsed(), Memory(12));
  EXPECT_EQ(DynInfoFree(), Memory(2));
  EXPECT_EQ(DynInfoMax(), Memory(3));
  EXPECT_EQ(DynInfoSize(), Memory(22));
  EXPECT_EQ(0u, Memory(4));
  EXPECT_EQ(0x110000u, Memory(6));
  EXPECT_GT(Memory(0), 0u);
  EXPECT_GT(Memory(7), 0u);
  EXPECT_LE(Memory(38), 100u);
  uint32_t n = CollectCount();
  // Memory(-1) collects and returns 0; Memory(21) reads the collection count, which must have gone
  // up by one.
  EXPECT_EQ(0u, Memory(-1));
  EXPECT_EQ(n + 1, Memory(21));
  uint32_t s = str("x");
  EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(s)));
  // A stack address lies outside dynamic memory and must be rejected.
  EXPECT_FALSE(IsDynPtr(&n));
  EXPECT_FALSE(InCollect());
}

}  // namespace
