// The compound-file reader and writer from inside: trees written and read back, the
// search trees of the directory, damaged files refused with their reasons, and a bounded
// fuzz of the reader (ZU_OLE_FUZZ_ROUNDS sets its rounds; 4000 by default).
#include "ole/compound.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using zu::ole::node;

// Little-endian read with no bounds check: at + 3 must lie inside the vector. The top byte is
// widened to uint32_t first, because a byte of 0x80 or more shifted by 24 would not fit a signed
// int.
uint32_t rd32(const std::vector<uint8_t> &b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
// Stores the low byte first, the mirror of rd32: 8192 (0x2000) becomes 00 20 00 00.
void wr32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The seed fixes the bytes, so a failing comparison can be repeated, and different seeds let
// streams that were mixed up show as different data.
std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 g(seed);
  for (auto &x : v) x = static_cast<uint8_t>(g());
  return v;
}

std::shared_ptr<node> stream(const std::u16string &name, std::vector<uint8_t> data) {
  auto n = std::make_shared<node>();
  n->name = name;
  n->type = ZU_STGTY_STREAM;
  n->data = std::move(data);
  return n;
}
// Leaves the type at the node's default, unlike stream(). The root is made here too, with an empty
// name.
std::shared_ptr<node> storage(const std::u16string &name) {
  auto n = std::make_shared<node>();
  n->name = name;
  return n;
}

// A tree with mini and regular streams, an empty one and a sub-storage with a class.
std::shared_ptr<node> sample() {
  auto root = storage(u"");
  // The damage cases below rely on these names and sizes: 100 bytes take two mini sectors of 64
  // bytes, and the 9000 of "big" take 18 sectors of 512.
  root->kids.push_back(stream(u"small", pattern(100, 1)));
  root->kids.push_back(stream(u"big", pattern(9000, 2)));
  root->kids.push_back(stream(u"empty", {}));
  auto sub = storage(u"Sub");
  sub->clsid = GUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  sub->state = 7;
  sub->kids.push_back(stream(u"inner", pattern(70, 3)));
  root->kids.push_back(sub);
  return root;
}

// Same names, kinds, classes, state bits and bytes, children in any order.
bool same_tree(const node &a, const node &b) {
  // The names of the two top nodes are not compared, only those of their descendants.
  if (a.type != b.type || a.state != b.state || std::memcmp(&a.clsid, &b.clsid, 16) != 0 ||
      a.data != b.data || a.kids.size() != b.kids.size())
    return false;
  // With equal child counts and names that are unique within a storage, finding each child of a in
  // b is enough; no second pass from b to a is needed. The exact name is compared again so that
  // the result does not depend on how find_child matches.
  for (const auto &k : a.kids) {
    auto m = zu::ole::find_child(b, k->name);
    if (!m || m->name != k->name || !same_tree(*k, *m)) return false;
  }
  return true;
}

// header tells a refusal because of the file header from one because of damage further in; the
// damage cases check it as well as the text in why.
struct read_result {
  bool ok;
  std::string why;
  bool header;
  std::shared_ptr<node> tree;
};
read_result read(const std::vector<uint8_t> &b) {
  read_result r{};
  r.ok = zu::ole::read_compound(b.data(), b.size(), &r.tree, &r.why, &r.header);
  return r;
}

// Where things lie in a file of the writer (version 3, 512-byte sectors).
struct layout {
  // A reference, not a copy: the vector must outlive the layout, and edits made through wr32 are
  // seen by later calls.
  const std::vector<uint8_t> &b;
  // Sector 0 follows the 512-byte header, so sector 2 starts at byte 1536.
  size_t sector(uint32_t s) const { return 512 + size_t{s} * 512; }
  // Header offset 76 starts the list of allocation-table sectors, each holding 128 slots. Sector
  // 130 is in the second one (header offset 80), 8 bytes in. Table sectors listed outside the
  // header are not followed, so this serves small files only.
  size_t fat_slot(uint32_t s) const { return sector(rd32(b, 76 + 4 * (s / 128))) + 4 * (s % 128); }
  uint32_t next(uint32_t s) const { return rd32(b, fat_slot(s)); }
  // The byte offset of directory entry id.
  size_t entry(uint32_t id) const {
    // Offset 48 holds the first directory sector, and four 128-byte entries fit in each. Entry 5
    // is one step along the chain and 128 bytes in.
    uint32_t s = rd32(b, 48);
    for (uint32_t i = 0; i < id / 4; ++i) s = next(s);
    return sector(s) + 128 * (id % 4);
  }
  uint32_t find(const std::u16string &name) const {
    // The loop has no end of its own: the name must exist, and the file must still be undamaged
    // where the directory chain is walked.
    for (uint32_t id = 0;; ++id) {
      const size_t e = entry(id);
      std::u16string n;
      for (size_t i = 0; i < 31 && b[e + 2 * i]; ++i) n.push_back(b[e + 2 * i] | (b[e + 2 * i + 1] << 8));
      if (n == name) return id;
    }
  }
};

TEST(CompoundFile, TreesRoundTripThroughTheWriter) {
  std::vector<std::shared_ptr<node>> trees{sample(), storage(u"")};
  // A storage of many elements with names of every length, nested storages.
  auto wide = storage(u"");
  // The letter added after the run keeps names of equal length apart. At i = 30 the run already
  // has 31 letters, so the added one is cut off again; a name that is already taken is skipped.
  for (int i = 0; i < 150; ++i) {
    std::u16string name(static_cast<size_t>(1 + i % 31), static_cast<char16_t>(u'a' + i % 26));
    name += static_cast<char16_t>(u'A' + i / 26);
    if (name.size() > 31) name.resize(31);
    if (zu::ole::find_child(*wide, name)) continue;
    // Sizes run from 0 to 5513 bytes and pass the mini-stream cutoff of 4096 at i = 111 (4107
    // bytes), so both kinds of storage are used.
    wide->kids.push_back(stream(name, pattern(static_cast<size_t>(i * 37), i)));
  }
  // chain shares the node of wide, so the twenty nested storages hang below the same tree that is
  // pushed afterwards.
  auto chain = wide;
  for (int d = 0; d < 20; ++d) {
    auto s = storage(u"level" + std::u16string(1, static_cast<char16_t>(u'a' + d)));
    chain->kids.push_back(s);
    chain = s;
  }
  chain->kids.push_back(stream(u"\u00E9t\u00E9 \u65E5", pattern(5, 9)));
  trees.push_back(wide);
  // More than 109 allocation-table sectors: the table continues in DIFAT sectors.
  auto huge = storage(u"");
  // 8 MiB are 16384 sectors, whose slots fill 128 allocation-table sectors, more than the 109 that
  // the header can list.
  huge->kids.push_back(stream(u"huge", pattern(8u << 20, 5)));
  trees.push_back(huge);
  for (const auto &t : trees) {
    const std::vector<uint8_t> bytes = zu::ole::write_compound(*t);
    const read_result r = read(bytes);
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_TRUE(same_tree(*t, *r.tree));
    EXPECT_EQ(bytes, zu::ole::write_compound(*r.tree)) << "the writer is deterministic";
  }
  EXPECT_GT(rd32(zu::ole::write_compound(*huge), 72), 0u) << "DIFAT sectors were written";
}

// Every storage's children form a search tree in the directory's order, coloured so that
// no red entry has a red child and every path has as many black entries.
TEST(CompoundFile, DirectoryTreesAreOrderedRedBlackTrees) {
  // 1, 3 and 7 give completely filled trees; 4 and 8 are one entry more and start a new level.
  for (size_t n : {1u, 2u, 3u, 4u, 7u, 8u, 30u, 100u}) {
    auto root = storage(u"");
    for (size_t i = 0; i < n; ++i) {
      // Count of x, digit and letter together are unique for each i: 57 gives "exx1b". The lengths
      // vary from 3 to 7, so the order is tested across lengths too.
      std::u16string name = u"e" + std::u16string(i % 5, u'x');
      name += static_cast<char16_t>(u'0' + i / 5 % 10);
      name += static_cast<char16_t>(u'a' + i / 50);
      root->kids.push_back(stream(name, {}));
    }
    const std::vector<uint8_t> b = zu::ole::write_compound(*root);
    layout l{b};
    std::vector<std::u16string> order;
    // Walks in order and returns the black height, counting an absent child as 1. Names are
    // collected between the two subtrees, so order ends up in the sequence the tree claims.
    std::function<int(uint32_t, bool)> walk = [&](uint32_t id, bool parent_red) -> int {
      if (id == 0xFFFFFFFFu) return 1;
      const size_t e = l.entry(id);
      // The colour byte at offset 67 is 0 for red and 1 for black; the left sibling is at 68 and
      // the right one at 72.
      const bool red = b[e + 67] == 0;
      EXPECT_FALSE(red && parent_red) << "red child of a red entry";
      const int left = walk(rd32(b, e + 68), red);
      std::u16string name;
      for (size_t i = 0; b[e + 2 * i]; ++i) name.push_back(b[e + 2 * i]);
      order.push_back(name);
      const int right = walk(rd32(b, e + 72), red);
      EXPECT_EQ(left, right) << "black height";
      // Returning the left height is enough, since the right one has just been compared with it.
      return left + (red ? 0 : 1);
    };
    walk(rd32(b, l.entry(0) + 76), false);
    // A subtree that was lost or hung in twice would change the count even if the order still
    // looked right.
    ASSERT_EQ(n, order.size());
    for (size_t i = 1; i < order.size(); ++i)
      EXPECT_LT(zu::ole::compare_names(order[i - 1], order[i]), 0) << n;
  }
}

TEST(CompoundFile, DamagedFilesAreRefusedWithTheirReason) {
  const std::vector<uint8_t> good = zu::ole::write_compound(*sample());
  // The undamaged file must be readable, or the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(read(good).ok);
  struct Case {
    const char *what;
    std::function<void(std::vector<uint8_t> &)> damage;
    const char *reason;
    bool header;
  } cases[] = {
      {"signature", [](auto &b) { b[0] = 0; }, "not a compound file", true},
      {"too short", [](auto &b) { b.resize(300); }, "not a compound file", true},
      {"sector shift", [](auto &b) { b[30] = 10; }, "unsupported version", true},
      {"mini cutoff", [](auto &b) { wr32(b, 56, 8192); }, "cutoff", true},
      {"table sector count", [](auto &b) { wr32(b, 44, 100000); }, "allocation table sectors", false},
      {"table sector past the end", [](auto &b) { wr32(b, 76, 5000); }, "allocation table sector", false},
      {"chain loops",
       [](auto &b) {
         layout l{b};
         const uint32_t big = l.find(u"big");
         const uint32_t first = rd32(b, l.entry(big) + 116);
         // Offset 116 of an entry holds its first sector. The second sector's slot is pointed back
         // at the first, so the chain runs first, second, first.
         wr32(b, l.fat_slot(l.next(first)), first);
       },
       "loops at sector", false},
      {"chain past the end",
       [](auto &b) {
         layout l{b};
         // A plain sector number far beyond the file, below the values reserved as markers.
         wr32(b, l.fat_slot(rd32(b, l.entry(l.find(u"big")) + 116)), 0x00FFFFF0u);
       },
       "past the end of the file", false},
      {"chain ends in a free sector",
       [](auto &b) {
         layout l{b};
         wr32(b, l.fat_slot(rd32(b, l.entry(l.find(u"big")) + 116)), 0xFFFFFFFFu);
       },
       "past the end of the file", false},
      {"directory chain loops",
       [](auto &b) {
         layout l{b};
         const uint32_t d = rd32(b, 48);
         wr32(b, l.fat_slot(d), d);
       },
       "directory chain loops", false},
      {"mini chain loops",
       [](auto &b) {
         layout l{b};
         const uint32_t mf = rd32(b, 60);
         const uint32_t first = rd32(b, l.entry(l.find(u"small")) + 116);
         // Offset 60 gives the first sector of the mini allocation table. "small" has two mini
         // sectors, the second right after the first; its slot is turned back to the first.
         wr32(b, l.sector(mf) + 4 * (first + 1), first);
       },
       "mini stream chain loops", false},
      {"two streams share their sectors",
       [](auto &b) {
         layout l{b};
         // "inner" (70 bytes) also needs two mini sectors, so its length fits the stolen chain and
         // only the sharing is wrong.
         wr32(b, l.entry(l.find(u"inner")) + 116, rd32(b, l.entry(l.find(u"small")) + 116));
       },
       "belongs to another chain", false},
      {"directory cycle",
       [](auto &b) {
         layout l{b};
         const uint32_t child = rd32(b, l.entry(0) + 76);
         // The top child becomes its own left sibling.
         wr32(b, l.entry(child) + 68, child);
       },
       "cycle at entry", false},
      {"sub-storage holds the root's child",
       [](auto &b) {
         layout l{b};
         // The root's whole child tree becomes reachable a second time, from inside "Sub".
         wr32(b, l.entry(l.find(u"Sub")) + 76, rd32(b, l.entry(0) + 76));
       },
       "cycle at entry", false},
      {"entry past the directory",
       [](auto &b) {
         layout l{b};
         wr32(b, l.entry(0) + 76, 4000);
       },
       "past the directory", false},
      {"stream size beyond the file",
       [](auto &b) {
         layout l{b};
         wr32(b, l.entry(l.find(u"big")) + 120, 0xFFFFFFF0u);
       },
       "exceeds the file", false},
      {"stream size beyond its chain",
       [](auto &b) {
         layout l{b};
         wr32(b, l.entry(l.find(u"big")) + 120, 9300);  // 18 sectors hold 9216
       },
       "exceeds its chain", false},
      {"name length", [](auto &b) { b[layout{b}.entry(1) + 64] = 66; }, "name length", false},
      {"unused entry in the tree", [](auto &b) { b[layout{b}.entry(1) + 66] = 0; }, "of type 0", false},
      {"DIFAT chain loops",
       [](auto &b) {
         // 250 table sectors exceed 109 + 127 = 236, so a second DIFAT sector is needed. The first
         // is sector 0, and its last word, at 508, names sector 0 again as the next. The file is
         // enlarged so that it has room for the 250 sectors it claims.
         wr32(b, 44, 250);  // beyond the header's 109 and one DIFAT sector's 127
         wr32(b, 68, 0);
         wr32(b, 72, 1);
         wr32(b, 512 + 508, 0);
         for (int i = 0; i < 127; ++i) wr32(b, 512 + 4 * i, 0);
         b.resize(std::max<size_t>(b.size(), 512 * 300), 0);
       },
       "DIFAT chain loops", false},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> b = good;
    c.damage(b);
    const read_result r = read(b);
    EXPECT_FALSE(r.ok) << c.what;
    // The text is compared too, since a file refused for some other reason would otherwise pass.
    EXPECT_NE(std::string::npos, r.why.find(c.reason)) << c.what << ": " << r.why;
    EXPECT_EQ(c.header, r.header) << c.what;
  }
}

// Random damage to sound files: the reader refuses or reads, never faults, and what it
// reads is a sound tree that writes and reads back the same.
TEST(CompoundFile, BoundedFuzzOfTheReader) {
  const char *env = std::getenv("ZU_OLE_FUZZ_ROUNDS");
  const int rounds = env ? std::atoi(env) : 4000;
  const std::vector<std::vector<uint8_t>> seeds = {zu::ole::write_compound(*sample()),
                                                   zu::ole::write_compound(*storage(u""))};
  // The fixed seed makes every run with the same number of rounds repeat the same edits.
  std::mt19937 g(20270102);
  int refused = 0, read_ok = 0;
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> b = seeds[g() % seeds.size()];
    const int edits = 1 + static_cast<int>(g() % 8);
    for (int e = 0; e < edits; ++e) {
      switch (g() % 4) {
        case 0: b[g() % b.size()] = static_cast<uint8_t>(g()); break;
        case 1: {  // a 32-bit word, often a small or special number
          const size_t at = (g() % (b.size() / 4)) * 4;
          // The largest values are the format's markers for end of chain, free sector and table
          // sector; the small numbers are likely to name real sectors or entries.
          const uint32_t specials[] = {0, 1, 2, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFDu, 0x7FFFFFFFu,
                                       static_cast<uint32_t>(g() % 64)};
          wr32(b, at, specials[g() % std::size(specials)]);
          break;
        }
        // At least 8 bytes stay, so the later edits never take a remainder by zero.
        case 2: b.resize(g() % (b.size() + 1)); if (b.size() < 8) b.resize(8); break;
        default: {  // header fields
          const size_t at = 44 + 4 * (g() % 20);
          wr32(b, at, static_cast<uint32_t>(g() % 40));
          break;
        }
      }
    }
    const read_result r = read(b);
    if (!r.ok) {
      ++refused;
      EXPECT_FALSE(r.why.empty());
      continue;
    }
    ++read_ok;
    zu::ole::check(*r.tree);
    // A tree accepted from a damaged file must survive the writer as well, not just the reader.
    const read_result again = read(zu::ole::write_compound(*r.tree));
    ASSERT_TRUE(again.ok) << again.why;
    EXPECT_TRUE(same_tree(*r.tree, *again.tree));
  }
  // Both outcomes have to occur, or one half of the loop was never exercised; zero rounds
  // therefore fail.
  EXPECT_GT(refused, 0);
  EXPECT_GT(read_ok, 0);
}

}  // namespace
