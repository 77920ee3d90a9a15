// The page cache through its exported entries, as a database driver uses it, on files in a
// fresh temporary directory: hits and misses, short reads, the clock's eviction order with
// second chances, locked pages, hot pages written on eviction, flush and DiskioSLR, the
// first failed write raising after the rest was written, later failures reported without
// raising, handles closed and their numbers given to another file, pages asked for with a
// larger length, the assertions, and a random workload checked against a model of the
// files under a tiny and a full cache.
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/diskio.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zutest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPage = 512;

void put(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string get(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// n pages, page i filled with the letter 'a' + i % 26.
std::string pages(uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) s.append(kPage, static_cast<char>('a' + i % 26));
  return s;
}
std::string bytes_at(const void *p, uint32_t n) {
  return p ? std::string(static_cast<const char *>(p), n) : std::string("<null>");
}

class Diskio : public PcodeRuntime {
 protected:
  // The cache is built at start-up with ZU_DISKIO_PAGES descriptors.
  void start_with(uint32_t descriptors) {
    setenv("ZU_DISKIO_PAGES", std::to_string(descriptors).c_str(), 1);
    PcodeRuntime::SetUp();
  }
  void SetUp() override {
    char tmpl[] = "/tmp/zu-diskio-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    ASSERT_EQ(0, chdir(dir.c_str()));
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    unsetenv("ZU_DISKIO_PAGES");
    if (chdir("/") == 0) fs::remove_all(dir);
  }
  uint32_t open(const std::string &name, uint32_t mode = ZU_FO_READWRITE) {
    const uint32_t h = FOpen2(name.c_str(), mode);
    EXPECT_NE(ZU_FILE_BAD, h) << name;
    return h;
  }
  std::string dir;
};

// --- hits, misses and short reads ----------------------------------------------------------
TEST_F(Diskio, SamePageTwiceIsServedFromTheCache) {
  start_with(512);
  put("t.dat", pages(4));
  const uint32_t h = open("t.dat");
  void *p = PageRead(h, kPage, kPage);
  EXPECT_EQ(1u, GetPageRead());
  EXPECT_EQ(0u, GetPageError());
  EXPECT_EQ(kPage, GetPageGot());
  EXPECT_EQ(std::string(kPage, 'b'), bytes_at(p, kPage));
  // The file changes behind the cache: a second read that went to the file would see it.
  put("t.dat", std::string(4 * kPage, 'z'));
  SetPageError(1);
  EXPECT_EQ(p, PageRead(h, kPage, kPage));
  EXPECT_EQ(0u, GetPageRead());
  EXPECT_EQ(0u, GetPageError());
  EXPECT_EQ(kPage, GetPageGot());
  EXPECT_EQ(std::string(kPage, 'b'), bytes_at(p, kPage));
  FClose(h);
}

TEST_F(Diskio, ShortReadsKeepNoPageExceptThroughTheXEntries) {
  start_with(512);
  put("t.dat", std::string(700, 'q'));
  const uint32_t h = open("t.dat");
  // A page past the end, and one that the end cuts: no page is kept, 0 comes back.
  using entry = void *(ZU_STDCALL *)(uint32_t, int32_t, uint32_t);
  const entry dropping[] = {PageRead, PageUpdate, PageReadlock};
  for (entry e : dropping) {
    for (int32_t offset : {int32_t(kPage), int32_t(4 * kPage)}) {
      SetPageError(0);
      EXPECT_EQ(nullptr, e(h, offset, kPage));
      EXPECT_EQ(1u, GetPageError());
      EXPECT_EQ(offset == int32_t(kPage) ? 700u - kPage : 0u, GetPageGot());
      // Nothing was kept: the X entry reads the file again.
      void *x = XPageRead(h, offset, kPage);
      EXPECT_EQ(1u, GetPageRead());
      ASSERT_NE(nullptr, x);
      PageClear(h);
    }
  }
  // XPageRead keeps what it got, zero beyond, and leaves the error flag alone both ways.
  for (uint32_t flag : {0u, 1u}) {
    SetPageError(flag);
    void *x = XPageRead(h, kPage, kPage);
    EXPECT_EQ(flag, GetPageError());
    EXPECT_EQ(700u - kPage, GetPageGot());
    EXPECT_EQ(std::string(700 - kPage, 'q') + std::string(kPage - (700 - kPage), '\0'),
              bytes_at(x, kPage));
    EXPECT_EQ(x, XPageRead(h, kPage, kPage));
    EXPECT_EQ(0u, GetPageRead());
    EXPECT_EQ(flag, GetPageError());
    PageClear(h);
  }
  FClose(h);
}

// --- the clock ------------------------------------------------------------------------------
TEST_F(Diskio, ClockEvictsInOrderAndGivesSecondChances) {
  start_with(4);
  put("t.dat", pages(8));
  const uint32_t h = open("t.dat");
  struct step {
    char op;  // r PageRead, u PageUpdate (then the page's bytes are changed)
    uint32_t page;
    uint32_t miss;
  };
  // Four pages fill the cache; page 1 is updated (referenced and second chance). Page 4
  // sweeps a full round clearing bits and takes page 0's place; page 5 takes page 2 (page
  // 1 loses its second chance only now); page 6 takes page 3; page 7 finally takes page 1,
  // which is written back. Page 5 is still cached, page 0 is not.
  const step steps[] = {{'r', 0, 1}, {'r', 1, 1}, {'r', 2, 1}, {'r', 3, 1}, {'u', 1, 0},
                        {'r', 4, 1}, {'r', 5, 1}, {'r', 6, 1}, {'r', 7, 1}, {'r', 5, 0},
                        {'r', 0, 1}};
  int n = 0;
  for (const step &s : steps) {
    SCOPED_TRACE(testing::Message() << "step " << n++);
    void *p = s.op == 'r' ? PageRead(h, s.page * kPage, kPage) : PageUpdate(h, s.page * kPage, kPage);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(s.miss, GetPageRead());
    if (s.op == 'u') memset(p, 'U', kPage);
    // The updated page reaches the file only when page 7 evicts it.
    const bool written = n >= 9;
    EXPECT_EQ(written ? std::string(kPage, 'U') : std::string(kPage, 'b'),
              get("t.dat").substr(kPage, kPage));
  }
  FClose(h);
}

TEST_F(Diskio, LockedPagesSurviveSweepsAndAllLockedRaisesNoMemory) {
  start_with(4);
  put("t.dat", pages(16));
  const uint32_t h = open("t.dat");
  void *locked = PageReadlock(h, 0, kPage);
  ASSERT_NE(nullptr, locked);
  for (uint32_t i = 1; i < 16; ++i) ASSERT_NE(nullptr, PageRead(h, i * kPage, kPage));
  EXPECT_EQ(locked, PageRead(h, 0, kPage));
  EXPECT_EQ(0u, GetPageRead());

  // Every descriptor locked: the sweep gives up after three rounds with general code 11.
  for (uint32_t i = 1; i < 4; ++i) ASSERT_NE(nullptr, PageReadlock(h, i * kPage, kPage));
  pc_errors.clear();
  SetPageError(0);
  EXPECT_EQ(nullptr, PageRead(h, 8 * kPage, kPage));
  EXPECT_EQ(1u, GetPageError());
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_MEM), pc_errors[0].dwGenCode);
  // One unlocked page is enough again.
  PageUnlock(h, 2 * kPage);
  EXPECT_EQ(std::string(kPage, 'i'), bytes_at(PageRead(h, 8 * kPage, kPage), kPage));
  EXPECT_EQ(1u, pc_errors.size());
  FClose(h);
}

TEST_F(Diskio, OneUnlockedPageAmong512ServesEveryNewRange) {
  start_with(512);
  put("t.dat", pages(600));
  const uint32_t h = open("t.dat");
  std::vector<void *> kept;
  for (uint32_t i = 0; i < 511; ++i) kept.push_back(PageReadlock(h, i * kPage, kPage));
  for (uint32_t i = 511; i < 600; ++i) {
    EXPECT_EQ(std::string(kPage, char('a' + i % 26)), bytes_at(PageRead(h, i * kPage, kPage), kPage));
    EXPECT_EQ(1u, GetPageRead());
  }
  for (uint32_t i = 0; i < 511; i += 50) {
    EXPECT_EQ(kept[i], PageRead(h, i * kPage, kPage));
    EXPECT_EQ(0u, GetPageRead());
  }
  EXPECT_TRUE(pc_errors.empty());
  FClose(h);
}

// --- writing back ---------------------------------------------------------------------------
TEST_F(Diskio, HotPagesAreWrittenByFlushAndDiskioSLR) {
  start_with(512);
  put("t.dat", pages(4));
  const uint32_t h = open("t.dat");
  // PageFlush with the keep flag: written, still cached, no longer hot.
  memset(PageUpdate(h, 0, kPage), '1', kPage);
  EXPECT_EQ(0, PageFlush(h, 1));
  EXPECT_EQ(std::string(kPage, '1'), get("t.dat").substr(0, kPage));
  put("t.dat", std::string(4 * kPage, 'x'));
  PageFlush(h, 1);
  EXPECT_EQ(std::string(4 * kPage, 'x'), get("t.dat"));  // nothing hot was left to write
  PageRead(h, 0, kPage);
  EXPECT_EQ(0u, GetPageRead());
  // Without the keep flag the pages go.
  PageFlush(h, 0);
  EXPECT_EQ(std::string(kPage, 'x'), bytes_at(PageRead(h, 0, kPage), kPage));
  EXPECT_EQ(1u, GetPageRead());

  // PageAppend: a zero-filled hot page, nothing read; DiskioSLR(1) writes and drops it.
  void *a = PageAppend(h, 4 * kPage, kPage);
  EXPECT_EQ(std::string(kPage, '\0'), bytes_at(a, kPage));
  memset(a, '2', kPage);
  memset(PageUpdate(h, kPage, kPage), '3', kPage);
  EXPECT_EQ(0, DiskioSLR(ZU_DISKIO_FLUSH));
  EXPECT_EQ(std::string(kPage, 'x') + std::string(kPage, '3') + std::string(2 * kPage, 'x') +
                std::string(kPage, '2'),
            get("t.dat"));
  PageRead(h, kPage, kPage);
  EXPECT_EQ(1u, GetPageRead());

  // PageClear discards changes.
  memset(PageUpdate(h, 2 * kPage, kPage), '4', kPage);
  PageClear(h);
  PageFlush(h, 0);
  EXPECT_EQ(std::string(kPage, 'x'), get("t.dat").substr(2 * kPage, kPage));

  // Stopping writes the hot pages back before the cache goes.
  memset(PageUpdate(h, 3 * kPage, kPage), '5', kPage);
  EXPECT_EQ(0, DiskioSLR(ZU_DISKIO_STOP));
  EXPECT_EQ(std::string(kPage, '5'), get("t.dat").substr(3 * kPage, kPage));
  EXPECT_EQ(nullptr, PageRead(h, 0, kPage));  // stopped: no pages
  EXPECT_EQ(0, DiskioSLR(ZU_DISKIO_START));
  EXPECT_NE(nullptr, PageRead(h, 0, kPage));
  EXPECT_TRUE(pc_errors.empty());
  FClose(h);
}

TEST_F(Diskio, FirstFailedWriteRaisesAfterTheRestIsWrittenLaterOnesArePosted) {
  start_with(512);
  put("ro.dat", pages(2));
  put("rw.dat", pages(2));
  const uint32_t ro = open("ro.dat", ZU_FO_READ);
  const uint32_t rw = open("rw.dat");
  memset(PageUpdate(ro, 0, kPage), 'R', kPage);
  memset(PageUpdate(rw, 0, kPage), 'W', kPage);
  memset(PageUpdate(rw, kPage, kPage), 'V', kPage);
  pc_errors.clear();
  SetPageError(0);
  PageFlush(ro, 1);
  EXPECT_EQ(1u, GetPageError());
  ASSERT_EQ(1u, pc_errors.size());
  const ErrInfo &e = pc_errors[0];
  EXPECT_EQ(uint32_t(ZU_EG_WRITE), e.dwGenCode);
  EXPECT_EQ(1216u, e.dwSubCode);
  EXPECT_EQ(3u, e.dwSeverity);
  EXPECT_EQ(1u, e.dwTries);
  EXPECT_EQ(0u, e.fCanRetry);
  EXPECT_EQ(0u, e.fCanDefault);
  EXPECT_NE(0u, e.dwOsCode);
  EXPECT_STREQ("__WriteDesc()", e.pszSubSystem);
  EXPECT_STREQ("Disk write error occurred", e.pszFuncName);
  ASSERT_NE(nullptr, e.pszFileName);
  EXPECT_EQ(dir + "/ro.dat", std::string(e.pszFileName));
  // The rest of the cache was written back and dropped.
  EXPECT_EQ(std::string(kPage, 'W') + std::string(kPage, 'V'), get("rw.dat"));
  PageRead(rw, 0, kPage);
  EXPECT_EQ(1u, GetPageRead());

  // In the write-failure mode a lost page is still reported: the flag and the record.
  pc_errors.clear();
  MyErrorClear();
  SetPageError(0);
  memset(PageUpdate(ro, kPage, kPage), 'S', kPage);
  PageFlush(ro, 0);
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_EQ(1u, GetPageError());
  const ErrInfo *posted = _ZUDBErrInfoPtr();
  EXPECT_EQ(uint32_t(ZU_EG_WRITE), posted->dwGenCode);
  EXPECT_EQ(1216u, posted->dwSubCode);
  ASSERT_NE(nullptr, posted->pszFileName);
  EXPECT_EQ(dir + "/ro.dat", std::string(posted->pszFileName));
  EXPECT_EQ(pages(2), get("ro.dat"));
  FClose(ro);
  FClose(rw);
}

TEST_F(Diskio, ClosedHandlesLeaveNoPagesForTheNextFileWithTheirNumber) {
  start_with(512);
  put("x.dat", pages(2));
  put("y.dat", std::string(2 * kPage, 'Y'));
  const uint32_t x = open("x.dat");
  EXPECT_EQ(std::string(kPage, 'a'), bytes_at(PageRead(x, 0, kPage), kPage));
  memset(PageUpdate(x, kPage, kPage), 'H', kPage);
  PageReadlock(x, 0, kPage);
  EXPECT_TRUE(FClose(x));
  // The hot page was written before the handle closed.
  EXPECT_EQ(std::string(kPage, 'a') + std::string(kPage, 'H'), get("x.dat"));
  const uint32_t y = open("y.dat");
  ASSERT_EQ(x, y) << "the system gave the new file another number";
  EXPECT_EQ(std::string(kPage, 'Y'), bytes_at(PageRead(y, 0, kPage), kPage));
  EXPECT_EQ(1u, GetPageRead());
  EXPECT_EQ(std::string(kPage, 'Y'), bytes_at(PageRead(y, kPage, kPage), kPage));
  EXPECT_EQ(1u, GetPageRead());
  EXPECT_TRUE(pc_errors.empty());
  FClose(y);
}

TEST_F(Diskio, APageAskedForWithMoreBytesGetsABufferThatHoldsThem) {
  start_with(512);
  put("t.dat", pages(4));
  const uint32_t h = open("t.dat");
  memset(PageUpdate(h, 0, 100), 'h', 100);
  char *p = static_cast<char *>(PageRead(h, 0, 3 * kPage));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(1u, GetPageRead());
  EXPECT_EQ(std::string(100, 'h') + std::string(kPage - 100, 'a') + std::string(kPage, 'b') +
                std::string(kPage, 'c'),
            bytes_at(p, 3 * kPage));
  memset(p, 'w', 3 * kPage);  // the whole length is the caller's
  PageWrite(h, 0);
  PageFlush(h, 0);
  EXPECT_EQ(std::string(3 * kPage, 'w') + std::string(kPage, 'd'), get("t.dat"));
  // A smaller length is served by the page as it is.
  EXPECT_NE(nullptr, PageRead(h, 0, 3 * kPage));
  EXPECT_NE(nullptr, PageRead(h, 0, 10));
  EXPECT_EQ(0u, GetPageRead());
  FClose(h);
}

// --- assertions -----------------------------------------------------------------------------
TEST_F(Diskio, MisuseIsReportedThroughAssertions) {
  start_with(512);
  put("t.dat", pages(2));
  const uint32_t h = open("t.dat");
  struct misuse {
    const char *name;
    void (*call)(uint32_t h);
    const char *text;
  };
  const misuse cases[] = {
      {"handle 0", [](uint32_t) { PageRead(0, 0, kPage); }, "hf != 0\r\nSituation: \r\nFILE: DISKIO\r\nLINE: 761"},
      {"write, no page", [](uint32_t h) { PageWrite(h, 7 * kPage); },
       "uiDesc != DESC_NIL\r\nSituation: page write/no desc\r\nFILE: DISKIO\r\nLINE: 295"},
      {"unlock, no page", [](uint32_t h) { PageUnlock(h, 7 * kPage); },
       "uiDesc != DESC_NIL\r\nSituation: \r\nFILE: DISKIO\r\nLINE: 527"},
      {"unlock, not locked", [](uint32_t h) { PageRead(h, 0, kPage); PageUnlock(h, 0); },
       "ISLOCKED(uiDesc)\r\nSituation: \r\nFILE: DISKIO\r\nLINE: 528"},
  };
  for (const misuse &m : cases) {
    SCOPED_TRACE(m.name);
    pc_errors.clear();
    testing::internal::CaptureStderr();
    m.call(h);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, shown.find(m.text)) << shown;
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(uint32_t(ZU_EG_INTERNAL), pc_errors[0].dwGenCode);
  }
  // The unlock of an unlocked page left it unlocked: a second one reports again.
  pc_errors.clear();
  testing::internal::CaptureStderr();
  PageUnlock(h, 0);
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("ISLOCKED(uiDesc)"));
  EXPECT_EQ(1u, pc_errors.size());
  FClose(h);
}

// --- a random workload against a model of the files ------------------------------------------
TEST_F(Diskio, RandomWorkloadMatchesAModelOfTheFiles) {
  for (uint32_t descriptors : {3u, 512u}) {
    SCOPED_TRACE(testing::Message() << descriptors << " descriptors");
    start_with(descriptors);
    constexpr uint32_t kFiles = 3, kPages = 24, kLen = 64;
    std::vector<std::string> model(kFiles);
    std::vector<uint32_t> handles;
    for (uint32_t f = 0; f < kFiles; ++f) {
      model[f] = std::string(kPages * kLen / 2, char('A' + f));  // half the pages exist
      put("f" + std::to_string(f), model[f]);
      handles.push_back(open("f" + std::to_string(f)));
    }
    std::mt19937 rng(1234 + descriptors);
    for (int step = 0; step < 4000; ++step) {
      const uint32_t f = rng() % kFiles, page = rng() % kPages, h = handles[f];
      const uint32_t at = page * kLen;
      const bool exists = at + kLen <= model[f].size();
      switch (rng() % 6) {
        case 0:
        case 1: {  // read
          void *p = PageRead(h, at, kLen);
          if (exists) EXPECT_EQ(model[f].substr(at, kLen), bytes_at(p, kLen));
          else EXPECT_EQ(nullptr, p);
          break;
        }
        case 2: {  // update a page, or append one at the end, then change some bytes
          const uint32_t where = exists ? at : static_cast<uint32_t>(model[f].size());
          if (where + kLen > kPages * kLen) break;
          char *p = static_cast<char *>(exists ? PageUpdate(h, where, kLen) : PageAppend(h, where, kLen));
          ASSERT_NE(nullptr, p);
          if (!exists) {
            EXPECT_EQ(std::string(kLen, '\0'), bytes_at(p, kLen));
            model[f].append(kLen, '\0');
          }
          const char c = static_cast<char>('a' + rng() % 26);
          const uint32_t from = rng() % kLen;
          memset(p + from, c, kLen - from);
          model[f].replace(where + from, kLen - from, kLen - from, c);
          break;
        }
        case 3: PageFlush(h, rng() % 2); break;
        case 4: {  // read locked, unlocked again a little later
          if (!exists) break;
          void *p = PageReadlock(h, at, kLen);
          EXPECT_EQ(model[f].substr(at, kLen), bytes_at(p, kLen));
          PageRead(handles[(f + 1) % kFiles], (page + 1) % (kPages / 2) * kLen, kLen);
          PageUnlock(h, at);
          break;
        }
        default: DiskioSLR(ZU_DISKIO_FLUSH); break;
      }
    }
    DiskioSLR(ZU_DISKIO_FLUSH);
    for (uint32_t f = 0; f < kFiles; ++f) {
      EXPECT_EQ(model[f], get("f" + std::to_string(f))) << "file " << f;
      FClose(handles[f]);
    }
    EXPECT_TRUE(pc_errors.empty());
    PcodeRuntime::TearDown();
  }
  // The fixture's own TearDown stops the runtime once more; that is harmless.
  start_with(512);
}

}  // namespace
