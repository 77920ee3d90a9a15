// The index engine on its own, over the runtime's page cache: a tree grown and shrunk by
// random inserts and removes against a std::set, and a bounded fuzz of the page reader (a
// sound file with bytes changed at random must be refused or read without harm; when the
// page check accepts it, a walk gives exactly its key count in order).
#include "helpers/runtime.h"

#include "zuidx.h"

#include <zuleno/zuleno.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace zutest;

class Zuidx : public Runtime {
 protected:
  char path[64] = "/tmp/zuidxXXXXXX";
  void SetUp() override {
    Runtime::SetUp();
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  void TearDown() override {
    std::remove(path);
    Runtime::TearDown();
  }

  static zuidx::tag_info numeric_tag(uint8_t flags) {
    zuidx::tag_info t;
    t.name = "T";
    t.expr = "N";
    t.type = 'N';
    t.keylen = 8;
    t.flags = flags;
    return t;
  }
  static zuidx::entry make(uint64_t key, uint32_t rec) {
    zuidx::entry e(12);
    for (int i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(key >> (56 - 8 * i));
    zuidx::put_recno(e.data() + 8, rec);
    return e;
  }
  // Writes a file of one tag holding the entries (given in order).
  void write(const zuidx::tag_info &t, const std::vector<zuidx::entry> &entries) {
    std::vector<zuidx::tag_source> src(1);
    src[0].info = t;
    src[0].entries = [&](const std::function<bool(const uint8_t *)> &emit) {
      for (const auto &e : entries)
        if (!emit(e.data())) return false;
      return true;
    };
    std::string why;
    ASSERT_TRUE(zuidx::write_file(path, src, &why)) << why;
  }
  uint32_t open(zuidx::index_file &f, bool *ok, bool writable = true) {
    const uint32_t h = FxOpen(path, writable ? ZU_FO_READWRITE | ZU_FO_EXCLUSIVE : ZU_FO_READ, nullptr);
    EXPECT_NE(ZU_FILE_BAD, h);
    bool dirty = false;
    *ok = zuidx::open_file(f, h, path, &dirty);
    return h;
  }
  static std::vector<zuidx::entry> walk(zuidx::index_file &f, zuidx::tag_info &t, bool *ok) {
    std::vector<zuidx::entry> out;
    zuidx::cursor c;
    *ok = zuidx::first(f, t, c) == zuidx::rc::ok;
    while (*ok && c.page && out.size() <= t.keys + 1) {
      zuidx::entry e;
      *ok = zuidx::read(f, t, c, e) == zuidx::rc::ok && zuidx::step(f, t, c, 1) == zuidx::rc::ok;
      if (*ok) out.push_back(e);
    }
    return out;
  }
};

TEST_F(Zuidx, RandomInsertsAndRemovesKeepEveryInvariant) {
  for (uint8_t flags : {uint8_t(0), uint8_t(zuidx::kDescending)}) {
    zuidx::tag_info t = numeric_tag(flags);
    std::vector<zuidx::entry> initial;
    for (uint32_t r = 1; r <= 50; ++r) initial.push_back(make(r * 10, r));
    if (flags) std::reverse(initial.begin(), initial.end());
    write(t, initial);
    zuidx::index_file f;
    bool ok;
    const uint32_t h = open(f, &ok);
    ASSERT_TRUE(ok) << f.why;
    zuidx::tag_info &tag = f.tags[0];
    auto less = [&](const zuidx::entry &a, const zuidx::entry &b) { return zuidx::entry_cmp(tag, a.data(), b.data()) < 0; };
    std::set<zuidx::entry, decltype(less)> model(less);
    model.insert(initial.begin(), initial.end());
    std::mt19937 rng(7 + flags);
    ASSERT_TRUE(zuidx::begin_change(f));
    for (int i = 0; i < 6000; ++i) {
      const zuidx::entry e = make(rng() % 500, 1 + rng() % 400);
      if (rng() % 3) {
        ASSERT_EQ(zuidx::rc::ok, zuidx::insert(f, tag, e.data())) << f.why;
        model.insert(e);
      } else {
        const zuidx::rc r = zuidx::remove(f, tag, e.data());
        ASSERT_EQ(model.erase(e) ? zuidx::rc::ok : zuidx::rc::missing, r) << f.why;
      }
      if (i % 1000 == 999) {
        std::string why;
        ASSERT_TRUE(zuidx::check_tag(f, tag, &why, nullptr)) << why;
        bool wok;
        const auto got = walk(f, tag, &wok);
        ASSERT_TRUE(wok) << f.why;
        ASSERT_EQ(std::vector<zuidx::entry>(model.begin(), model.end()), got);
      }
    }
    // Seeks by key prefix: the first entry at or after, the last at or before.
    zuidx::cursor c;
    const zuidx::entry probe = make(250, 0);
    ASSERT_EQ(zuidx::rc::ok, zuidx::seek_first(f, tag, probe.data(), 8, nullptr, c));
    auto it = std::find_if(model.begin(), model.end(), [&](const zuidx::entry &e) { return zuidx::key_cmp(tag, e.data(), probe.data(), 8) >= 0; });
    if (it == model.end()) {
      EXPECT_EQ(0u, c.page);
    } else {
      zuidx::entry got;
      ASSERT_EQ(zuidx::rc::ok, zuidx::read(f, tag, c, got));
      EXPECT_EQ(*it, got);
    }
    ASSERT_TRUE(zuidx::end_change(f)) << f.why;
    FClose(h);
    // Reopened, the file is clean and the same.
    zuidx::index_file g;
    const uint32_t h2 = open(g, &ok);
    ASSERT_TRUE(ok) << g.why;
    EXPECT_EQ(model.size(), g.tags[0].keys);
    std::string why;
    EXPECT_TRUE(zuidx::check_tag(g, g.tags[0], &why, nullptr)) << why;
    FClose(h2);
  }
}

// A file whose keys are out of order (written by a faulty writer, or a collation that changed
// since) takes inserts and removes that split its pages without harm to memory, and the page
// check names the fault.
TEST_F(Zuidx, ChangesToAFileOutOfOrderStayInsideThePages) {
  zuidx::tag_info t = numeric_tag(0);
  std::vector<zuidx::entry> entries;
  std::mt19937 rng(777);
  for (uint32_t r = 1; r <= 2000; ++r) entries.push_back(make(rng() % 5000, r));
  write(t, entries);
  zuidx::index_file f;
  bool ok;
  const uint32_t h = open(f, &ok);
  ASSERT_TRUE(ok) << f.why;
  zuidx::tag_info &tag = f.tags[0];
  ASSERT_TRUE(zuidx::begin_change(f));
  for (uint32_t i = 0; i < 3000; ++i) {
    const zuidx::entry e = make(rng() % 5000, 3000 + i);
    ASSERT_NE(zuidx::rc::error, zuidx::insert(f, tag, e.data())) << f.why;
    if (i % 3 == 0) zuidx::remove(f, tag, entries[rng() % entries.size()].data());
  }
  ASSERT_TRUE(zuidx::end_change(f)) << f.why;
  std::string why;
  EXPECT_FALSE(zuidx::check_tag(f, tag, &why, nullptr));
  EXPECT_FALSE(why.empty());
  PageClear(h);
  FClose(h);
}

TEST_F(Zuidx, DamagedPagesAreRefusedOrReadWithoutHarm) {
  zuidx::tag_info t = numeric_tag(0);
  std::vector<zuidx::entry> entries;
  for (uint32_t r = 1; r <= 3000; ++r) entries.push_back(make(r, r));
  write(t, entries);
  std::ifstream in(path, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), {});
  in.close();
  std::mt19937 rng(12345);
  int refused = 0, sound = 0;
  for (int i = 0; i < 400; ++i) {
    std::string bad = good;
    const int changes = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < changes; ++k) {
      // Mostly the page headers, where the pointers and counts live.
      const size_t page = rng() % (bad.size() / zuidx::kPage);
      const size_t off = rng() % 2 ? rng() % 32 : rng() % zuidx::kPage;
      bad[page * zuidx::kPage + off] = static_cast<char>(rng());
    }
    if (i % 50 == 0) bad.resize(rng() % bad.size());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bad.data(), static_cast<std::streamsize>(bad.size()));
    }
    zuidx::index_file f;
    bool ok;
    const uint32_t h = open(f, &ok, false);
    if (ok) {
      for (zuidx::tag_info &tag : f.tags) {
        std::string why;
        const bool checked = zuidx::check_tag(f, tag, &why, nullptr);
        bool wok;
        const auto got = walk(f, tag, &wok);
        zuidx::cursor c;
        const zuidx::entry probe = make(rng() % 4000, 0);
        zuidx::seek_first(f, tag, probe.data(), 8, nullptr, c);
        zuidx::seek_last(f, tag, probe.data(), 8, c);
        if (checked) {
          ++sound;
          ASSERT_TRUE(wok) << f.why;
          ASSERT_EQ(tag.keys, got.size());
          for (size_t k = 1; k < got.size(); ++k) ASSERT_LT(zuidx::entry_cmp(tag, got[k - 1].data(), got[k].data()), 0);
        } else {
          ++refused;
          EXPECT_FALSE(why.empty());
        }
      }
    } else {
      ++refused;
      EXPECT_FALSE(f.why.empty());
    }
    PageClear(h);
    FClose(h);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
