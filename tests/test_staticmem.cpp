// Guarded static memory through its exported entry points: block layout, damage detection,
// foreign and freed pointers, groups and their accounting, resizing, the reference count,
// and the size inquiries on arrays, objects and raw addresses.
#include <zuleno/staticmem.h>
#include <zuleno/usual.h>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const ZU_MEMHDR *header(const void *p) {
  return reinterpret_cast<const ZU_MEMHDR *>(static_cast<const char *>(p) - 12);
}

bool all_zero(const void *p, size_t n) {
  const unsigned char *b = static_cast<const unsigned char *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// The text MemWalk shows for a damaged block at data address p.
std::string walk_text(const char *what, const void *p) {
  char buf[80];
  snprintf(buf, sizeof buf, "%s: %08lX", what, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

size_t count_of(const std::string &text, const std::string &word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// MemWalk with standard error captured.
ZU_LOGIC walk(std::string *out) {
  testing::internal::CaptureStderr();
  ZU_LOGIC ok = MemWalk();
  *out = testing::internal::GetCapturedStderr();
  return ok;
}

class StaticMem : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(MemInit(), 0); }
  void TearDown() override { MemExit(); }
};

}  // namespace

TEST_F(StaticMem, BlockLayout) {
  EXPECT_EQ(MemAlloc(0), nullptr);
  EXPECT_EQ(MemAlloc(0xFFFFFFEFu), nullptr);
  EXPECT_EQ(MemAlloc(0xFFFFFFFFu), nullptr);

  unsigned char *p = static_cast<unsigned char *>(MemAlloc(1));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(memcmp(p + 1, "ZIRT", 4), 0);
  EXPECT_EQ(memcmp(header(p)->magic, "QOVE", 4), 0);
  EXPECT_EQ(header(p)->group, 0u);
  EXPECT_EQ(header(p)->size, 1u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u) << "data of a block is 8-aligned";
  EXPECT_EQ(MemLen(p), 1u);
  EXPECT_EQ(MemTotal(), 1u);

  // The standard-call forms are the same functions.
  unsigned char *q = static_cast<unsigned char *>(MemAllocBlk(300));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(all_zero(q, 300));
  EXPECT_EQ(MemTotal(), 301u);
  q = static_cast<unsigned char *>(MemReallocBlk(q, 10));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(MemLen(q), 10u);
  EXPECT_EQ(MemFreeBlk(q), 0);
  EXPECT_EQ(MemFree(p), 0);
  EXPECT_EQ(MemTotal(), 0u);
}

TEST_F(StaticMem, CheckPtrComparesSize) {
  void *p = MemAlloc(8);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(MemCheckPtr(p, 0));
  EXPECT_TRUE(MemCheckPtr(p, 8));
  EXPECT_FALSE(MemCheckPtr(p, 9));
}

// Damage to each guard is caught by every check, and MemWalk names it.
TEST_F(StaticMem, DamageIsCaught) {
  struct Case {
    const char *name;
    int offset;  // from the data address; 8 is the first trailer byte
    const char *text;
  } cases[] = {
      {"one byte past the end", 8, "Block end corrupt"},
      {"last trailer byte", 11, "Block end corrupt"},
      {"header magic", -12, "Block header corrupt"},
      {"group word", -8, "Block header corrupt"},
      {"size word", -4, "Block header corrupt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    char *p = static_cast<char *>(MemAlloc(8));
    ASSERT_NE(p, nullptr);
    std::string out;
    ASSERT_TRUE(walk(&out));
    EXPECT_EQ(out, "");
    const uint32_t before = MemTotal();

    const char saved = p[c.offset];
    p[c.offset] ^= 0x5A;
    EXPECT_FALSE(MemCheckPtr(p, 1));
    EXPECT_EQ(MemLen(p), 0u);
    EXPECT_EQ(MemRealloc(p, 16), nullptr);
    EXPECT_EQ(MemFree(p), -1);
    EXPECT_EQ(MemTotal(), before) << "a refused free changes no total";
    EXPECT_FALSE(walk(&out));
    EXPECT_NE(out.find(walk_text(c.text, p)), std::string::npos) << out;

    p[c.offset] = saved;  // repaired, the block is whole again
    EXPECT_EQ(MemLen(p), 8u);
    EXPECT_EQ(MemFree(p), 0);
  }
}

// The walk stops at the first damaged block: one message, even with damage in two groups.
TEST_F(StaticMem, WalkReportsFirstDamageOnly) {
  uint32_t g = MemGrpOpen();
  ASSERT_NE(g, 0u);
  char *a = static_cast<char *>(MemAlloc(4));
  char *b = static_cast<char *>(MemAlloc(4));
  char *c = static_cast<char *>(MemGrpAlloc(g, 4));
  ASSERT_TRUE(a && b && c);
  a[4] = b[4] = c[4] = 0;
  std::string out;
  EXPECT_FALSE(walk(&out));
  EXPECT_EQ(count_of(out, "MemWalk"), 1u) << out;
  EXPECT_EQ(count_of(out, "Block end corrupt: "), 1u) << out;
  EXPECT_EQ(out.find(walk_text("Block end corrupt", c)), std::string::npos) << out;
}

// A block whose header page has been made read-only fails with reason 1.
TEST_F(StaticMem, WalkReportsNoWriteAccess) {
  uint32_t g = MemGrpOpen();
  ASSERT_NE(g, 0u);
  // Large enough that the allocator maps it on its own pages.
  char *p = static_cast<char *>(MemGrpAlloc(g, 1 << 20));
  ASSERT_NE(p, nullptr);
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  void *first = reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(p) - 12) & ~(page - 1));
  std::string out;
  testing::internal::CaptureStderr();
  ASSERT_EQ(mprotect(first, page, PROT_READ), 0);
  const ZU_LOGIC ok = MemWalk();
  const ZU_LOGIC check = MemCheckPtr(p, 1);
  mprotect(first, page, PROT_READ | PROT_WRITE);
  out = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_FALSE(check);
  EXPECT_NE(out.find(walk_text("No write access", p)), std::string::npos) << out;
  EXPECT_TRUE(MemCheckPtr(p, 1));
}

TEST_F(StaticMem, DoubleFreeIsRefused) {
  void *p = MemAlloc(24);
  void *g_block = nullptr;
  uint32_t g = MemGrpOpen();
  ASSERT_NE(g, 0u);
  g_block = MemGrpAlloc(g, 24);
  ASSERT_TRUE(p && g_block);
  EXPECT_EQ(MemFree(p), 0);
  EXPECT_EQ(MemFree(g_block), 0);
  EXPECT_EQ(MemTotal(), 0u);
  EXPECT_EQ(MemFree(p), -1);
  EXPECT_EQ(MemFree(g_block), -1);
  EXPECT_EQ(MemLen(p), 0u);
  EXPECT_EQ(MemRealloc(p, 48), nullptr);
  EXPECT_EQ(MemTotal(), 0u);
  std::string out;
  EXPECT_TRUE(walk(&out));
}

// Pointers that were never blocks: refused without a fault, and without reading them as
// headers (a forged header inside a larger allocation is not a block either).
TEST_F(StaticMem, ForeignPointersAreRefused) {
  EXPECT_EQ(MemFree(nullptr), 0);

  char stack_buf[64] = {0};
  char *heap_buf = static_cast<char *>(malloc(64));
  ASSERT_NE(heap_buf, nullptr);
  memcpy(heap_buf + 4, "QOVE", 4);
  const uint32_t forged[2] = {0, 8};
  memcpy(heap_buf + 8, forged, sizeof forged);
  memcpy(heap_buf + 16 + 8, "ZIRT", 4);
  const long page = sysconf(_SC_PAGESIZE);
  char *gone = static_cast<char *>(mmap(nullptr, page, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(gone, MAP_FAILED);
  ASSERT_EQ(munmap(gone, page), 0);

  struct Case {
    const char *name;
    void *p;
  } cases[] = {
      {"stack buffer", stack_buf + 16},
      {"forged block inside malloc", heap_buf + 16},
      {"unmapped page", gone + 16},
      {"address 4", reinterpret_cast<void *>(4)},
      {"top of the address space", reinterpret_cast<void *>(0xFFFFFFF8u)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MemFree(c.p), -1);
    EXPECT_EQ(MemLen(c.p), 0u);
    EXPECT_FALSE(MemCheckPtr(c.p, 0));
    EXPECT_EQ(MemRealloc(c.p, 8), nullptr);
  }
  free(heap_buf);
}

TEST_F(StaticMem, GroupsAndTotals) {
  EXPECT_EQ(MemGrpClose(0), -1);
  EXPECT_EQ(MemGrpClose(5), -1) << "never opened";
  EXPECT_EQ(MemGrpClose(ZU_MEM_GROUPS), -1);
  EXPECT_EQ(MemGrpAlloc(ZU_MEM_GROUPS + 72, 8), nullptr);

  void *base = MemAlloc(10);
  ASSERT_NE(base, nullptr);
  uint32_t g = MemGrpOpen();
  ASSERT_GE(g, 1u);
  ASSERT_LT(g, uint32_t{ZU_MEM_GROUPS});
  void *a = MemGrpAlloc(g, 100);
  void *b = MemGrpCAlloc(g, 5, 4);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(header(a)->group, g);
  EXPECT_EQ(header(b)->group, g);
  EXPECT_EQ(MemLen(b), 20u);
  // A group allocation leaves MemAlloc in group 0.
  void *c = MemAlloc(7);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(header(c)->group, 0u);
  // A resize in the group is accounted to it: closing the group subtracts the new size.
  a = MemRealloc(a, 300);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(header(a)->group, g);
  EXPECT_EQ(MemTotal(), 10u + 300 + 20 + 7);

  EXPECT_EQ(MemGrpClose(g), 0);
  EXPECT_EQ(MemTotal(), 17u);
  EXPECT_EQ(MemGrpClose(g), -1);
  EXPECT_EQ(MemGrpAlloc(g, 8), nullptr);
  EXPECT_EQ(MemGrpCompact(g), -1);
  // The group's blocks are gone; asking about them is safe.
  EXPECT_EQ(MemLen(a), 0u);
  EXPECT_EQ(MemFree(b), -1);
  EXPECT_EQ(MemLen(base), 10u);

  EXPECT_EQ(MemGrpCompact(0), 0);
  EXPECT_EQ(MemCompact(), 0);
  std::string out;
  EXPECT_TRUE(walk(&out));
}

TEST_F(StaticMem, GroupTableFillsAt127) {
  std::vector<uint32_t> opened;
  for (int i = 0; i < ZU_MEM_GROUPS - 1; ++i) {
    uint32_t g = MemGrpOpen();
    ASSERT_NE(g, 0u) << "open number " << i + 1;
    opened.push_back(g);
  }
  EXPECT_EQ(MemGrpOpen(), 0u);
  // Each of 1 to 127 exactly once.
  std::vector<bool> seen(ZU_MEM_GROUPS, false);
  for (uint32_t g : opened) {
    ASSERT_TRUE(g >= 1 && g < ZU_MEM_GROUPS && !seen[g]) << g;
    seen[g] = true;
  }
  // A closed slot is handed out again.
  EXPECT_EQ(MemGrpClose(opened[40]), 0);
  EXPECT_EQ(MemGrpOpen(), opened[40]);
  EXPECT_EQ(MemGrpOpen(), 0u);
}

TEST_F(StaticMem, ReallocGrowKeepsAndZeroes) {
  unsigned char *p = static_cast<unsigned char *>(MemAlloc(8));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(i + 1);
  // Large enough that the block moves.
  p = static_cast<unsigned char *>(MemRealloc(p, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], i + 1);
  EXPECT_TRUE(all_zero(p + 8, 4096 - 8)) << "new bytes, the old trailer's among them, are zero";
  EXPECT_EQ(memcmp(p + 4096, "ZIRT", 4), 0);
  EXPECT_EQ(MemLen(p), 4096u);
  EXPECT_EQ(MemTotal(), 4096u);

  // In place or not, a small growth clears the old trailer too.
  unsigned char *q = static_cast<unsigned char *>(MemAlloc(16));
  ASSERT_NE(q, nullptr);
  memset(q, 0xEE, 16);
  q = static_cast<unsigned char *>(MemRealloc(q, 20));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(all_zero(q + 16, 4));
  EXPECT_EQ(q[15], 0xEE);
}

TEST_F(StaticMem, ReallocShrinkAndRefusals) {
  unsigned char *p = static_cast<unsigned char *>(MemAlloc(64));
  ASSERT_NE(p, nullptr);
  memset(p, 0x33, 64);
  p = static_cast<unsigned char *>(MemRealloc(p, 5));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemLen(p), 5u);
  EXPECT_TRUE(MemCheckPtr(p, 5));
  EXPECT_EQ(memcmp(p + 5, "ZIRT", 4), 0);
  EXPECT_EQ(p[4], 0x33);
  EXPECT_EQ(MemTotal(), 5u);
  std::string out;
  EXPECT_TRUE(walk(&out)) << out;

  // Refused sizes leave the block as it was.
  EXPECT_EQ(MemRealloc(p, 0), nullptr);
  EXPECT_EQ(MemRealloc(p, 0xFFFFFFEFu), nullptr);
  EXPECT_EQ(MemLen(p), 5u);
  EXPECT_EQ(MemTotal(), 5u);
  EXPECT_EQ(MemRealloc(nullptr, 8), nullptr);
  EXPECT_EQ(MemFree(p), 0);
}

TEST_F(StaticMem, CAllocSizes) {
  uint32_t g = MemGrpOpen();
  ASSERT_NE(g, 0u);
  struct Case {
    uint32_t count, size;
    uint32_t expect;  // 0: refused
  } cases[] = {
      {3, 5, 15},
      {7, 1, 7},
      {1, 9, 9},
      {0, 5, 0},
      {5, 0, 0},
      {0x10000u, 0x10000u, 0},   // 2^32: wraps to 0 in 32 bits
      {0x80000001u, 2, 0},       // wraps to 2
      {0x55555556u, 3, 0},       // wraps to 2
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
    for (int grouped = 0; grouped < 2; ++grouped) {
      void *p = grouped ? MemGrpCAlloc(g, c.count, c.size) : MemCAlloc(c.count, c.size);
      if (c.expect == 0) {
        EXPECT_EQ(p, nullptr);
        continue;
      }
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(MemLen(p), c.expect);
      EXPECT_EQ(header(p)->group, grouped ? g : 0u);
      EXPECT_TRUE(all_zero(p, c.expect));
      EXPECT_EQ(MemFree(p), 0);
    }
  }
  EXPECT_EQ(MemTotal(), 0u);
}

// Group allocations from several threads at once each land in their own group.
TEST_F(StaticMem, ConcurrentGroupAllocations) {
  constexpr int threads = 4, rounds = 2000;
  uint32_t groups[threads];
  for (uint32_t &g : groups) {
    g = MemGrpOpen();
    ASSERT_NE(g, 0u);
  }
  std::vector<int> misplaced(threads + 1, 0);
  std::vector<std::thread> pool;
  for (int t = 0; t <= threads; ++t) {
    pool.emplace_back([&, t] {
      const uint32_t g = t < threads ? groups[t] : 0;
      for (int i = 0; i < rounds; ++i) {
        void *p = t < threads ? MemGrpAlloc(g, 16 + i % 32) : MemAlloc(16 + i % 32);
        if (!p || header(p)->group != g || MemFree(p) != 0) ++misplaced[t];
      }
    });
  }
  for (auto &th : pool) th.join();
  for (int t = 0; t <= threads; ++t) EXPECT_EQ(misplaced[t], 0) << "thread " << t;
  EXPECT_EQ(MemTotal(), 0u);
}

TEST(StaticMemInit, NestedInitAndExit) {
  ASSERT_EQ(MemInit(), 0);
  void *p = MemAlloc(12);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemInit(), 0);
  EXPECT_EQ(MemLen(p), 12u) << "a second MemInit changes nothing";
  EXPECT_EQ(MemTotal(), 12u);
  EXPECT_EQ(MemExit(), 0);
  EXPECT_EQ(MemLen(p), 12u) << "the matching MemExit leaves the heaps";
  EXPECT_EQ(MemExit(), 0);
  // Torn down: the block is gone, and asking about it is safe.
  EXPECT_EQ(MemLen(p), 0u);
  EXPECT_EQ(MemFree(p), -1);
  EXPECT_EQ(MemTotal(), 0u);
  EXPECT_EQ(MemExit(), 0) << "an unmatched MemExit is harmless";

  ASSERT_EQ(MemInit(), 0);
  EXPECT_EQ(MemTotal(), 0u);
  EXPECT_EQ(MemGrpOpen(), 1u) << "a fresh group table";
  EXPECT_EQ(MemExit(), 0);
}

TEST(StaticMemInit, EverythingFailsBeforeInit) {
  char buf[32] = {0};
  struct Case {
    const char *name;
    std::function<bool()> fails;
  } cases[] = {
      {"MemAlloc", [] { return MemAlloc(8) == nullptr; }},
      {"MemCAlloc", [] { return MemCAlloc(2, 4) == nullptr; }},
      {"MemGrpAlloc", [] { return MemGrpAlloc(0, 8) == nullptr; }},
      {"MemGrpCAlloc", [] { return MemGrpCAlloc(0, 2, 4) == nullptr; }},
      {"MemRealloc", [&] { return MemRealloc(buf + 12, 8) == nullptr; }},
      {"MemFree", [&] { return MemFree(buf + 12) == -1; }},
      {"MemGrpOpen", [] { return MemGrpOpen() == 0; }},
      {"MemGrpClose", [] { return MemGrpClose(1) == -1; }},
      {"MemGrpCompact", [] { return MemGrpCompact(0) == -1; }},
      {"MemCompact", [] { return MemCompact() == -1; }},
      {"MemWalk", [] { return MemWalk() == 0; }},
      {"MemTotal", [] { return MemTotal() == 0; }},
      {"MemCheckPtr", [&] { return MemCheckPtr(buf + 12, 0) == 0; }},
      {"MemLen", [&] { return MemLen(buf + 12) == 0; }},
  };
  for (const Case &c : cases) EXPECT_TRUE(c.fails()) << c.name;
}

// Array and object sizes from hand-built blocks: an 8-byte header before each payload.
TEST(StaticMemSizes, ArrayAndObjectBlocks) {
  EXPECT_EQ(AMemSize(0), 0u);
  EXPECT_EQ(OMemSize(0), 0u);

  alignas(4) uint32_t object[2 + 6] = {24, 0x80 | ZU_K_OBJECT};
  EXPECT_EQ(OMemSize(reinterpret_cast<uint32_t>(&object[2])), 24u);

  // Record: length, element size, page cursor, frame, element type, then the first
  // page's descriptor (end, base, last, link) and its elements.
  constexpr uint32_t first_cap = 4, page_cap = 3;
  constexpr uint32_t record_len = 20 + 16 + first_cap * 8, page_len = 16 + page_cap * 8;
  std::vector<uint32_t> record(2 + record_len / 4, 0), page1(2 + page_len / 4, 0),
      page2(2 + page_len / 4, 0);
  auto payload = [](std::vector<uint32_t> &v) { return reinterpret_cast<uint32_t>(&v[2]); };
  record[0] = record_len;
  record[1] = 0x80 | ZU_K_ARRAY;
  page1[0] = page2[0] = page_len;
  page1[1] = page2[1] = 0x80 | ZU_K_ARRAYPAGE;
  uint32_t *rec = &record[2];
  rec[0] = 3;  // one page only: length 3
  rec[1] = 8;
  rec[4] = ZU_T_USUAL;
  rec[5] = 3, rec[6] = 0, rec[7] = 1, rec[8] = first_cap;
  EXPECT_EQ(AMemSize(payload(record)), record_len);

  // Three pages: 4 + 3 + 2 elements.
  rec[0] = 9;
  rec[5] = 4, rec[7] = 0, rec[8] = payload(page1);
  uint32_t *d1 = &page1[2], *d2 = &page2[2];
  d1[0] = 7, d1[1] = 4, d1[2] = 0, d1[3] = payload(page2);
  d2[0] = 9, d2[1] = 7, d2[2] = 1, d2[3] = 7 + page_cap;
  EXPECT_EQ(AMemSize(payload(record)), record_len + 2 * page_len);
}

TEST(StaticMemSizes, PtrLenOfRegions) {
  const uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
  char stack_byte = 0;
  void *heap_block = malloc(32);
  ASSERT_NE(heap_block, nullptr);
  EXPECT_GT(PtrLen(&stack_byte), 0u);
  EXPECT_GT(PtrLenWrite(&stack_byte), 0u);
  EXPECT_GT(PtrLen(heap_block), 0u);
  EXPECT_GT(PtrLenWrite(heap_block), 0u);
  EXPECT_GT(PtrLen(reinterpret_cast<const void *>(&PtrLen)), 0u);
  EXPECT_EQ(PtrLenWrite(reinterpret_cast<const void *>(&PtrLen)), 0u) << "code is read-only";
  free(heap_block);

  // Three pages, the middle one with its own protection, so that it is a region of its own.
  char *base = static_cast<char *>(
      mmap(nullptr, 3 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  char *mid = base + page;
  ASSERT_EQ(mprotect(mid, page, PROT_READ | PROT_WRITE), 0);
  EXPECT_EQ(PtrLen(mid), page);
  EXPECT_EQ(PtrLen(mid + 100), page - 100);
  EXPECT_EQ(PtrLenWrite(mid + 100), page - 100);
  ASSERT_EQ(mprotect(mid, page, PROT_READ), 0);
  EXPECT_EQ(PtrLen(mid + 100), page - 100);
  EXPECT_EQ(PtrLenWrite(mid + 100), 0u);
  ASSERT_EQ(munmap(base, 3 * page), 0);
  EXPECT_EQ(PtrLen(mid + 100), 0u);
  EXPECT_EQ(PtrLenWrite(mid + 100), 0u);
}
