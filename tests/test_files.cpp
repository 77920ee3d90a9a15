// The file functions through their exported entries, in a fresh temporary directory that
// each case makes its current directory: open and create modes and their errors, sharing
// between handles of this process, reads at the end, truncating writes, lines, positions,
// sizes, byte-range locks, names found without regard to case, the search order, copies
// that fail halfway, names and renames, attribute letters, masks and path splitting, the
// environment, Openerr, the search settings by number, and sharing and locks against a
// second process that is not the runtime (tests/scripts/files_share.py).
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/registry.h>
#include <zuleno/runtime.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zutest;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBad = ZU_FILE_BAD;

std::deque<TestString> test_strings;
USUAL TS(const std::string &s) {
  test_strings.emplace_back(s);
  return test_strings.back().usual();
}

// A STRING of any length in test memory (TestString holds at most 256 characters).
std::deque<std::vector<uint32_t>> long_strings;
USUAL LongTS(const std::string &text) {
  long_strings.emplace_back((8 + text.size() + 1 + 3) / 4, 0u);
  unsigned char *b = reinterpret_cast<unsigned char *>(long_strings.back().data());
  const ZU_BLOCKHDR h{static_cast<uint32_t>(text.size()), 0x80 | ZU_K_STRING, 0, 0};
  memcpy(b, &h, 8);
  memcpy(b + 8, text.data(), text.size());
  return USUAL{reinterpret_cast<uint32_t>(b + 8), ZU_T_STRING};
}

void put(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string get(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Files : public PcodeRuntime {
 protected:
  void SetUp() override {
    PcodeRuntime::SetUp();
    char tmpl[] = "/tmp/zu-files-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    ASSERT_EQ(0, chdir(dir.c_str()));
    // The default directory is kept in the settings store: a store of this case's own.
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("ZU_MACHINE_CONFIG_DIR", (dir + "/machine").c_str(), 1);
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    test_strings.clear();
    long_strings.clear();
    if (chdir("/") == 0) fs::remove_all(dir);
  }
  std::string dir;
};

uint32_t ferror() { return uiTError_RT; }
uint32_t handle(ZU_RESULT r) {
  const USUAL u = ZuUsualOf(r);
  EXPECT_EQ(uint32_t(ZU_T_PTR), u.type);
  return u.value;
}

// --- opening and creating ------------------------------------------------------------------
TEST_F(Files, OpenAndCreateReportTheirErrors) {
  EXPECT_EQ(kBad, handle(FOpen(1, TS("missing.txt"))));
  EXPECT_EQ(2u, ferror());
  EXPECT_EQ(kBad, FOpen2("nodir/x.txt", 0));
  EXPECT_EQ(3u, ferror());
  fs::create_directory("adir");
  EXPECT_EQ(kBad, FOpen2("adir", 0));
  EXPECT_EQ(5u, ferror());

  // A name that is not a STRING: the type error naming FOPEN, and 258.
  EXPECT_EQ(kBad, handle(FOpen(1, Long(7))));
  EXPECT_EQ(258u, ferror());
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_DATATYPE), pc_errors[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomFOpen, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
  pc_errors.clear();
  EXPECT_EQ(kBad, handle(FCreate(1, Nil())));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomFCreate, pc_errors[0].symFunc);
  pc_errors.clear();
  EXPECT_EQ(kBad, FCreate2(nullptr, 0));
  EXPECT_EQ(1u, pc_errors.size());

  // FCreate truncates; a read-only handle cannot write.
  put("data.txt", "old contents");
  uint32_t h = handle(FCreate(1, TS("data.txt")));
  ASSERT_NE(kBad, h);
  EXPECT_EQ(0u, ferror());
  EXPECT_EQ(0u, fs::file_size("data.txt"));
  EXPECT_EQ(3u, FWrite3(h, "abc", 3));
  EXPECT_TRUE(FClose(h));
  h = FOpen2("data.txt", ZU_FO_READ);
  ASSERT_NE(kBad, h);
  EXPECT_EQ(0u, FWrite3(h, "x", 1));
  EXPECT_EQ(5u, ferror());
  EXPECT_TRUE(FClose(h));
  EXPECT_FALSE(FClose(h));
  EXPECT_EQ(6u, ferror());

  // Mode 0x1000 creates (or truncates) and opens for reading and writing.
  h = FOpen2("fresh.txt", ZU_FO_CREATE);
  ASSERT_NE(kBad, h);
  EXPECT_EQ(2u, FWrite3(h, "hi", 2));
  EXPECT_EQ(0u, FSeek3(h, 0, 0));
  char buf[4] = {};
  EXPECT_EQ(2u, FRead3(h, buf, 4));
  EXPECT_STREQ("hi", buf);
  FClose(h);

  // The read-only attribute gives a file its owner cannot write, through a handle that can.
  h = handle(FCreate(2, TS("ro.txt"), TS("R")));
  ASSERT_NE(kBad, h);
  EXPECT_EQ(1u, FWrite3(h, "x", 1));
  FClose(h);
  EXPECT_EQ(fs::perms::none, fs::status("ro.txt").permissions() & fs::perms::owner_write);
}

TEST_F(Files, SharingModesBetweenHandlesOfOneProcess) {
  put("s.txt", "shared");
  struct share_case {
    uint32_t first, second;
    bool second_opens;
  };
  const share_case cases[] = {
      {0x00, 0x00, true},   // readers let readers in
      {0x00, 0x01, false},  // ... but no writer
      {0x00, 0x02, false},  // a writer without sharing bits denies the reader already there
      {0x02, 0x40, false},  // a writer without sharing bits lets no one in
      {0x12, 0x40, false},  // exclusive
      {0x10, 0x00, false},  // exclusive, also for a reader
      {0x22, 0x40, true},   // deny write: others may read
      {0x22, 0x41, false},
      {0x42, 0x42, true},   // shared both ways
      {0x42, 0x12, false},  // exclusive is refused while another has the file
      {0x31, 0x41, true},   // deny read: others may write
      {0x31, 0x40, false},
      {0x40, 0x22, true},   // a reader that shares both lets a deny-write reader in
      {0x41, 0x22, false},  // ... but not while it writes
  };
  for (const share_case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second);
    const uint32_t a = FOpen2("s.txt", c.first);
    ASSERT_NE(kBad, a);
    const uint32_t b = FOpen2("s.txt", c.second);
    if (c.second_opens) {
      EXPECT_NE(kBad, b);
      EXPECT_EQ(0u, ferror());
      FClose(b);
    } else {
      EXPECT_EQ(kBad, b);
      EXPECT_EQ(32u, ferror());
    }
    // The refused opener left nothing behind, and closing frees the file.
    FClose(a);
    const uint32_t again = FOpen2("s.txt", c.second);
    EXPECT_NE(kBad, again);
    FClose(again);
  }
  // A file in exclusive use still exists for File, but cannot be erased, renamed or
  // replaced by a create.
  const uint32_t x = FOpen2("s.txt", 0x12);
  EXPECT_TRUE(File("s.txt"));
  EXPECT_FALSE(FErase("s.txt"));
  EXPECT_EQ(32u, ferror());
  EXPECT_FALSE(FRename("s.txt", "t.txt"));
  EXPECT_EQ(32u, ferror());
  EXPECT_EQ(kBad, FCreate2("s.txt", 0));
  EXPECT_EQ(32u, ferror());
  EXPECT_EQ("shared", get("s.txt"));
  FClose(x);
}

// --- reading ---------------------------------------------------------------------------------
TEST_F(Files, ReadsStopAtTheEndWith257) {
  put("r.txt", "hello");
  const uint32_t h = FOpen2("r.txt", 0);
  char buf[16] = {};
  EXPECT_EQ(5u, FRead3(h, buf, sizeof buf));
  EXPECT_EQ(0u, ferror());
  EXPECT_EQ(0u, FRead3(h, buf, sizeof buf));
  EXPECT_EQ(257u, ferror());

  FSeek3(h, 1, 0);
  EXPECT_EQ("ell", Str(FReadStr(h, 3)));
  EXPECT_EQ("o", Str(FReadStr(h, 100000)));  // cut to what was there
  EXPECT_EQ(0u, ferror());
  EXPECT_EQ(0u, FReadStr(h, 10));
  EXPECT_EQ(257u, ferror());

  // FRead into a variable: a new string when the variable's is too short, as long as what
  // the file gave (not the count asked for); in place when it is long enough; and the
  // pointer error for a value that is no address.
  FSeek3(h, 0, 0);
  uint32_t var = 0;
  EXPECT_EQ(5u, FRead(h, &var, 8));
  EXPECT_EQ("hello", Str(var));
  const uint32_t same = var;
  FSeek3(h, 1, 0);
  EXPECT_EQ(3u, FRead(h, &var, 3));
  EXPECT_EQ(same, var);
  EXPECT_EQ("elllo", Str(var));
  FSeek3(h, 0, 0);
  uint32_t text = 0;
  EXPECT_EQ(5u, FReadText(h, &text, 8));
  EXPECT_EQ("hello", Str(text));  // cut to the bytes read

  uint32_t bogus = 100;
  EXPECT_EQ(0u, FRead(h, &bogus, 3));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_BADPTR), pc_errors[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomFRead3, pc_errors[0].symFunc);
  pc_errors.clear();
  EXPECT_EQ(0u, FRead3(h, reinterpret_cast<void *>(16), 3));
  EXPECT_EQ(1u, pc_errors.size());
  FClose(h);
}

TEST_F(Files, LinesEndAtCarriageReturnLineFeed) {
  struct line_case {
    const char *what;
    std::string bytes;
    uint32_t max;
    std::vector<std::string> lines;
  };
  const line_case cases[] = {
      {"two lines", "a\r\nb", 0, {"a", "b"}},
      {"last line ends in Ctrl-Z", "one\r\ntwo\x1a", 0, {"one", "two"}},
      {"a lone carriage return is data", "x\ry\r\nz", 0, {"x\ry", "z"}},
      {"a line feed alone is data", "p\nq", 0, {"p\nq"}},
      {"empty lines", "\r\n\r\nz", 0, {"", "", "z"}},
      {"long lines come in pieces of max + 2", "abcdefgh\r\n", 3, {"abcde", "fgh"}},
      {"the pair split by the read still ends the line", "abcd\r\nxy", 3, {"abcd", "xy"}},
      {"a split carriage return without line feed stays", "abcd\rz", 3, {"abcd\r", "z"}},
  };
  for (const line_case &c : cases) {
    SCOPED_TRACE(c.what);
    put("l.txt", c.bytes);
    const uint32_t h = FOpen2("l.txt", 0);
    for (const std::string &want : c.lines) {
      EXPECT_EQ(want, Str(ZuUsualOf(FGetS(2, USUAL{h, ZU_T_PTR}, Long(int32_t(c.max)))).value));
      EXPECT_EQ(0u, ferror());
    }
    EXPECT_EQ(0u, FGetS2(h, c.max));
    EXPECT_EQ(257u, ferror());
    FClose(h);
  }
  EXPECT_TRUE(pc_errors.empty());
  FGetS(1, Long(3));  // the handle must be a PTR
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_T_PTR), pc_errors[0].dwTypeRequired);
}

// --- writing, positions, size ------------------------------------------------------------------
TEST_F(Files, WritesCountsAndTruncation) {
  const uint32_t h = FCreate2("w.txt", 0);
  const USUAL hu{h, ZU_T_PTR};
  EXPECT_EQ(6, int32_t(ZuUsualOf(FWrite(2, hu, TS("abcdef"))).value));
  EXPECT_EQ(2, int32_t(ZuUsualOf(FWrite(3, hu, TS("xyz"), Long(2))).value));
  EXPECT_EQ(3, int32_t(ZuUsualOf(FWrite(3, hu, TS("123"), Long(50))).value));  // cut to the length
  EXPECT_EQ(5, int32_t(ZuUsualOf(FPutS(2, hu, TS("end"))).value));
  EXPECT_EQ("abcdefxy123end\r\n", get("w.txt"));
  EXPECT_EQ(4u, FPutS3(h, "ok", 2));

  // A count of 0 truncates at the current position and answers it.
  FSeek3(h, 4, 0);
  EXPECT_EQ(4, int32_t(ZuUsualOf(FWrite(3, hu, TS("zzz"), Long(0))).value));
  EXPECT_EQ("abcd", get("w.txt"));
  FSeek3(h, 2, 0);
  EXPECT_EQ(2u, FWrite3(h, "", 0));
  EXPECT_EQ("ab", get("w.txt"));

  EXPECT_EQ(0, int32_t(ZuUsualOf(FWrite(2, hu, Long(1))).value));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomFWrite, pc_errors[0].symFunc);
  EXPECT_EQ(2u, pc_errors[0].dwArgNum);
  FClose(h);
}

TEST_F(Files, SeekTellEofAndChangeSize) {
  put("p.txt", "0123456789");
  const uint32_t h = FOpen2("p.txt", 2);
  EXPECT_EQ(4u, FSeek3(h, 4, 0));
  EXPECT_EQ(4u, FTell(h));
  EXPECT_EQ(2u, FSeek3(h, -2, 1));
  EXPECT_EQ(7, int32_t(ZuUsualOf(FSeek(3, USUAL{h, ZU_T_PTR}, Long(-3), Long(2))).value));
  EXPECT_FALSE(FEof(h));
  EXPECT_EQ(7u, FTell(h));  // FEof leaves the position alone
  EXPECT_EQ(10u, FSeek3(h, 0, 2));
  EXPECT_TRUE(FEof(h));
  EXPECT_EQ(10u, FTell(h));
  EXPECT_EQ(kBad, FSeek3(h, -20, 0));
  EXPECT_EQ(87u, ferror());
  EXPECT_EQ(0u, FRewind(h));

  EXPECT_EQ(4u, FChSize(h, 4));
  EXPECT_EQ(4u, FTell(h));
  EXPECT_EQ("0123", get("p.txt"));
  EXPECT_EQ(8u, FChSize(h, 8));
  EXPECT_EQ(std::string("0123\0\0\0\0", 8), get("p.txt"));
  EXPECT_TRUE(FCommit(h));
  FClose(h);
  EXPECT_EQ(kBad, FChSize(h, 1));
  EXPECT_EQ(6u, ferror());
  EXPECT_EQ(6u, FRewind(h));  // the error number instead of a position
}

TEST_F(Files, ByteRangeLocksBetweenHandles) {
  put("k.txt", std::string(100, 'k'));
  // A lock excludes every other handle, whatever access either handle has.
  const uint32_t modes[][2] = {{0x42, 0x42}, {0x40, 0x40}, {0x40, 0x42}, {0x42, 0x40}};
  for (const auto &m : modes) {
    SCOPED_TRACE(testing::Message() << std::hex << m[0] << " and " << m[1]);
    const uint32_t a = FOpen2("k.txt", m[0]);
    const uint32_t b = FOpen2("k.txt", m[1]);
    ASSERT_NE(kBad, a);
    ASSERT_NE(kBad, b);
    EXPECT_TRUE(FFLock(a, 10, 10));
    EXPECT_FALSE(FFLock(b, 15, 10));
    EXPECT_EQ(33u, ferror());
    EXPECT_TRUE(FFLock(b, 20, 5));  // next to it, not overlapping
    EXPECT_FALSE(FFLock(a, 22, 1));
    EXPECT_TRUE(FFUnLock(a, 10, 10));
    EXPECT_TRUE(FFLock(b, 15, 5));
    FClose(b);  // closing gives its locks back
    EXPECT_TRUE(FFLock(a, 0, 100));
    FClose(a);
  }
}

TEST_F(Files, RangeLocksOfOneHandleNeitherStackNorSplit) {
  put("r.txt", std::string(100, 'r'));
  const uint32_t h = FOpen2("r.txt", 0x42);
  ASSERT_NE(kBad, h);
  EXPECT_TRUE(FFLock(h, 10, 10));
  EXPECT_FALSE(FFLock(h, 15, 10));  // overlaps what this handle holds
  EXPECT_EQ(33u, ferror());
  EXPECT_FALSE(FFLock(h, 10, 10));  // the same range twice
  EXPECT_EQ(33u, ferror());
  struct {
    uint32_t offset, length;
  } const not_held[] = {{10, 5}, {12, 8}, {10, 11}, {40, 10}};
  for (const auto &r : not_held) {
    EXPECT_FALSE(FFUnLock(h, r.offset, r.length)) << r.offset << "+" << r.length;
    EXPECT_EQ(158u, ferror());
  }
  EXPECT_TRUE(FFUnLock(h, 10, 10));  // the whole range is still held, and goes at once
  EXPECT_EQ(0u, ferror());
  EXPECT_FALSE(FFUnLock(h, 10, 10));
  EXPECT_TRUE(FFLock(h, 15, 10));
  FClose(h);
  // A new handle (perhaps the same descriptor number) starts with no ranges.
  const uint32_t again = FOpen2("r.txt", 0x42);
  ASSERT_NE(kBad, again);
  EXPECT_FALSE(FFUnLock(again, 15, 10));
  EXPECT_TRUE(FFLock(again, 15, 10));
  FClose(again);
}

// --- names and the search ------------------------------------------------------------------------
TEST_F(Files, NamesAreFoundWithoutRegardToCase) {
  fs::create_directories("sub/Deep");
  put("sub/Deep/Data.Txt", "found");
  uint32_t h = FOpen2("SUB\\DEEP\\DATA.TXT", 0);
  ASSERT_NE(kBad, h);
  EXPECT_EQ(dir + "/sub/Deep/Data.Txt", Str(FPathName()));
  FClose(h);
  // An absolute name with a drive prefix and backslashes.
  std::string dos = "C:" + dir + "/SUB/deep/data.txt";
  for (char &c : dos)
    if (c == '/') c = '\\';
  h = FOpen2(dos.c_str(), 0);
  ASSERT_NE(kBad, h);
  FClose(h);
  EXPECT_TRUE(File("sub/deep/DATA.TXT"));
  EXPECT_FALSE(File("sub/deep/other.txt"));

  // A new file goes into the directory found, under the name as given.
  h = FCreate2("SUB/DEEP/NEW.TXT", 0);
  ASSERT_NE(kBad, h);
  FClose(h);
  EXPECT_TRUE(fs::exists("sub/Deep/NEW.TXT"));

  // Renames: a case change of the same file works; onto another existing file it does not.
  EXPECT_TRUE(FRename("SUB/DEEP/new.txt", "sub/deep/New.txt"));
  EXPECT_TRUE(fs::exists("sub/Deep/New.txt"));
  EXPECT_FALSE(FRename("sub/deep/new.txt", "SUB/DEEP/DATA.TXT"));
  EXPECT_EQ(80u, ferror());
  EXPECT_TRUE(FErase("SUB/DEEP/DATA.TXT"));
  EXPECT_FALSE(fs::exists("sub/Deep/Data.Txt"));
  EXPECT_FALSE(FErase("SUB/DEEP/DATA.TXT"));
  EXPECT_EQ(2u, ferror());
  EXPECT_FALSE(FRename(nullptr, "x"));
  EXPECT_EQ(258u, ferror());
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_FALSE(FErase(nullptr));
  EXPECT_EQ(258u, ferror());
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomFErase, pc_errors[0].symFunc);
}

TEST_F(Files, TheSearchTriesDefaultPathExtraThenCurrent) {
  const char *dirs[] = {"def", "p1", "p2", "x1", "x2"};
  for (const char *d : dirs) {
    fs::create_directory(d);
    put(std::string(d) + "/f.txt", d);
  }
  put("f.txt", "cwd");
  SetDefault("DEF");
  EXPECT_EQ("DEF/", Str(GetDefault()));
  ZUSetPath("p1,P2");
  EXPECT_EQ("p1;P2", Str(ZUGetPath()));

  const char *order[] = {"def", "p1", "p2", "x1", "x2", "cwd"};
  for (const char *want : order) {
    SCOPED_TRACE(want);
    const uint32_t h = FxOpen("F.TXT", 0, "x1;X2");
    ASSERT_NE(kBad, h);
    EXPECT_EQ(want, Str(FReadStr(h, 10)));
    const std::string found = Str(FPathName());
    FClose(h);
    EXPECT_TRUE(File("F.TXT"));  // the copy in the current directory is there to the end
    fs::remove(found);
  }
  // Nothing left: 2, and the last path is the first candidate.
  EXPECT_EQ(kBad, FxOpen("F.TXT", 0, "x1"));
  EXPECT_EQ(2u, ferror());
  EXPECT_EQ(dir + "/DEF/F.TXT", Str(FPathName()));
  EXPECT_FALSE(File("F.TXT"));
  // An empty name (or a bare drive) names no file, though every candidate directory exists.
  for (const char *none : {"", "C:"}) {
    SCOPED_TRACE(none);
    EXPECT_FALSE(File(none));
    EXPECT_EQ(kBad, FxOpen(none, 0, "x1"));
    EXPECT_EQ(2u, ferror());
  }

  // A candidate in use stops the search with the sharing error.
  put("p2/g.txt", "p2");
  put("g.txt", "cwd");
  const uint32_t held = FOpen2("p2/g.txt", 0x12);
  EXPECT_EQ(kBad, FxOpen("g.txt", 0, nullptr));
  EXPECT_EQ(32u, ferror());
  EXPECT_TRUE(File("g.txt"));
  FClose(held);

  // A name of more than 260 characters is not searched at all.
  const std::string longname(261, 'n');
  EXPECT_EQ(kBad, FxOpen(longname.c_str(), 0, nullptr));
  EXPECT_EQ(258u, ferror());
  EXPECT_EQ(std::string(130, 'n'), Str(FPathName()));

  // Clearing the settings; FxCreate creates through the search, in the default directory.
  SetDefault(nullptr);
  ZUSetPath(nullptr);
  EXPECT_EQ(0u, GetDefault());
  EXPECT_EQ(0u, ZUGetPath());
  SetDefault("def\\");
  const uint32_t c = FxCreate("made.txt", ZU_FA_READ | ZU_FA_WRITE, 0, ZU_FD_CREATE_NEW, 0, nullptr);
  ASSERT_NE(kBad, c);
  FClose(c);
  EXPECT_TRUE(fs::exists("def/made.txt"));
  EXPECT_EQ(kBad, FxCreate("made.txt", ZU_FA_READ, 0, ZU_FD_CREATE_NEW, 0, nullptr));
  EXPECT_EQ(80u, ferror());
}

// A rename moves a file also to another file system (there, by a copy and an erase).
TEST_F(Files, RenameMovesAFileToAnotherFileSystem) {
  struct stat here, shm;
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  char tmpl[] = "/dev/shm/zu-files-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string other = tmpl;
  put("m.txt", "moved");
  EXPECT_TRUE(FRename("M.TXT", (other + "/n.txt").c_str()));
  EXPECT_EQ(0u, ferror());
  EXPECT_FALSE(fs::exists("m.txt"));
  EXPECT_EQ("moved", get(other + "/n.txt"));
  EXPECT_TRUE(FRename((other + "/N.TXT").c_str(), "back.txt"));
  EXPECT_EQ("moved", get("back.txt"));
  EXPECT_FALSE(fs::exists(other + "/n.txt"));
  // A missing source is still a missing file.
  EXPECT_FALSE(FRename("none.txt", (other + "/x.txt").c_str()));
  EXPECT_EQ(2u, ferror());
  fs::remove_all(other);
}

TEST_F(Files, SearchSettingsByNumber) {
  USUAL u = TS("a\\b,c");
  ZuSetting(6, &u);
  EXPECT_EQ(uint32_t(ZU_T_STRING), u.type);
  EXPECT_EQ("", Str(u.value));
  EXPECT_EQ("a/b;c", Str(ZUGetPath()));
  u = Nil();
  ZuSetting(6, &u);  // no STRING: only the current value
  EXPECT_EQ("a/b;c", Str(u.value));
  EXPECT_EQ("a/b;c", Str(ZUGetPath()));

  u = TS("C:\\DATA");
  ZuSetting(7, &u);
  EXPECT_EQ("", Str(u.value));
  u = TS("other/");
  ZuSetting(7, &u);
  EXPECT_EQ("/DATA/", Str(u.value));
  EXPECT_EQ("other/", Str(GetDefault()));
  // The default directory setting is the same directory; a single character names a drive.
  EXPECT_EQ("other/", Str(GetDefaultDir()));
  SetDefaultDir("C");
  EXPECT_EQ(0u, GetDefault());
  SetDefaultDir("x/y");
  EXPECT_EQ("x/y/", Str(GetDefault()));
  // The setting is kept in the store, from which DefaultDirInit takes it back.
  SetDefault("elsewhere");
  EXPECT_EQ(0u, DefaultDirInit());
  EXPECT_EQ("x/y/", Str(GetDefaultDir()));
  // Without a stored value the setting is cleared and an empty value is stored.
  fs::remove_all(dir + "/config");
  EXPECT_EQ(0u, DefaultDirInit());
  EXPECT_EQ(0u, GetDefaultDir());
  const uint32_t stored = QueryRTRegString(nullptr, "DefaultDir");
  EXPECT_NE(0u, stored) << "an empty value is a STRING, not the null string";
  EXPECT_EQ("", Str(stored));
}

// --- copies ----------------------------------------------------------------------------------
bool no_temporary_files(const std::string &d) {
  for (const auto &e : fs::directory_iterator(d))
    if (e.path().filename().string().rfind(".zucopy", 0) == 0) return false;
  return true;
}

TEST_F(Files, CopyReplacesTheTargetOnlyWhenTheCopyIsComplete) {
  put("src.bin", std::string(300000, 's'));
  put("tgt.bin", "old target");
  EXPECT_TRUE(FCopy("SRC.BIN", "TGT.BIN"));
  EXPECT_EQ(std::string(300000, 's'), get("tgt.bin"));
  EXPECT_TRUE(no_temporary_files(dir));
  EXPECT_TRUE(FCopy("src.bin", "new.bin"));
  EXPECT_EQ(300000u, fs::file_size("new.bin"));

  // A copy that stops halfway (the file size limit is below the source's size) raises the
  // create error and leaves the old target and no temporary file.
  put("tgt.bin", "old target");
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {100000, 100000};
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
  pc_answer = Logic(false);
  EXPECT_FALSE(FCopy("src.bin", "tgt.bin"));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_CREATE), pc_errors[0].dwGenCode);
  EXPECT_EQ(2012u, pc_errors[0].dwSubCode);
  EXPECT_EQ(zutest::kAtomCopyFile, pc_errors[0].symFunc);
  EXPECT_EQ(112u, pc_errors[0].dwOsCode);
  EXPECT_EQ(1u, pc_errors[0].fCanRetry);
  EXPECT_EQ(dir + "/tgt.bin", std::string(pc_errors[0].pszFileName));
  EXPECT_EQ("old target", get("tgt.bin"));
  EXPECT_TRUE(no_temporary_files(dir));
  lim = {RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_FSIZE, &lim);

  // A directory as the source fails while reading: access denied, no error raised.
  pc_errors.clear();
  fs::create_directory("adir");
  EXPECT_FALSE(FCopy("adir", "tgt.bin"));
  EXPECT_EQ(5u, ferror());
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_EQ("old target", get("tgt.bin"));
}

// A source that another opener keeps others from reading is not copied: the create error
// with the sharing code, retryable; readers and writers that let others read do not stop it.
TEST_F(Files, CopyRespectsAnOpenerThatDeniesReading) {
  put("src.txt", "source");
  struct holder_case {
    uint32_t mode;
    bool copies;
  };
  const holder_case cases[] = {{0x00, true}, {0x42, true}, {0x22, true},
                               {0x12, false}, {0x10, false}, {0x31, false}};
  pc_answer = Logic(false);
  for (const holder_case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mode);
    fs::remove("tgt.txt");
    pc_errors.clear();
    const uint32_t h = FOpen2("src.txt", c.mode);
    ASSERT_NE(kBad, h);
    EXPECT_EQ(c.copies, FCopy("src.txt", "tgt.txt") != 0);
    if (c.copies) {
      EXPECT_EQ("source", get("tgt.txt"));
      EXPECT_TRUE(pc_errors.empty());
    } else {
      EXPECT_FALSE(fs::exists("tgt.txt"));
      ASSERT_EQ(1u, pc_errors.size());
      EXPECT_EQ(uint32_t(ZU_EG_CREATE), pc_errors[0].dwGenCode);
      EXPECT_EQ(32u, pc_errors[0].dwOsCode);
      EXPECT_EQ(1u, pc_errors[0].fCanRetry);
    }
    EXPECT_TRUE(no_temporary_files(dir));
    FClose(h);
  }
  // Once the holder is gone the copy goes through.
  EXPECT_TRUE(FCopy("src.txt", "tgt.txt"));
  EXPECT_EQ("source", get("tgt.txt"));
}

// The handler's retry answer makes FCopy look again: the first answer creates the source.
ZU_RESULT create_source_and_retry(uint32_t, const USUAL *) {
  put("late.txt", "late");
  return ZuResult(1, ZU_T_LOGIC);
}

TEST_F(Files, CopyOfAMissingSourceRaisesTheOpenErrorAndRetries) {
  pc_answer = Logic(false);
  EXPECT_FALSE(FCopy("none.txt", "t.txt"));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_OPEN), pc_errors[0].dwGenCode);
  EXPECT_EQ(2u, pc_errors[0].dwOsCode);
  EXPECT_EQ(dir + "/none.txt", std::string(pc_errors[0].pszFileName));
  EXPECT_FALSE(fs::exists("t.txt"));

  pc_errors.clear();
  block1_body = create_source_and_retry;
  EXPECT_TRUE(FCopy("late.txt", "t.txt"));
  EXPECT_EQ(1u, pc_errors.size());
  EXPECT_EQ("late", get("t.txt"));
}

// --- attributes, masks, path parts -----------------------------------------------------------------
TEST_F(Files, AttributeLetters) {
  struct attr_case {
    uint32_t bits;
    const char *letters;
  };
  const attr_case to_letters[] = {{0, ""}, {0x21, "RA"}, {0x83F, "RHSDACV"}, {0x80, ""}, {0x18, "DV"}};
  for (const attr_case &c : to_letters) EXPECT_EQ(c.letters, Str(FAttr2String(c.bits))) << c.bits;
  const attr_case to_bits[] = {{6, "HS"}, {32, "rA"}, {0x83F, "VCADSHR"}, {0, "xyz"}, {0, ""}};
  for (const attr_case &c : to_bits) EXPECT_EQ(c.bits, String2FAttr(c.letters)) << c.letters;

  const double f = 33.7;
  alignas(4) unsigned char fl[16] = {};
  memcpy(fl + 8, &f, 8);
  EXPECT_EQ(0u, GetFAttr(Nil()));
  EXPECT_EQ(5u, GetFAttr(Long(5)));
  EXPECT_EQ(33u, GetFAttr(USUAL{reinterpret_cast<uint32_t>(fl + 8), ZU_T_FLOAT}));
  EXPECT_EQ(33u, GetFAttr(TS("RA")));
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_EQ(0u, GetFAttr(Logic(true)));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(zutest::kAtomGetFAttr, pc_errors[0].symFunc);
}

TEST_F(Files, MasksAndPathParts) {
  struct mask_case {
    USUAL value;
    const char *mask;
  };
  const mask_case masks[] = {
      {TS("C:\\DATA\\"), "/DATA/*.*"}, {Nil(), "*.*"},          {TS("C:"), "*.*"},
      {TS("data/*.dbf"), "data/*.dbf"}, {LongTS(std::string(261, 'a')), "*.*"},
      {LongTS(std::string(250, 'b') + "/"), nullptr}, {Long(3), "*.*"},
  };
  for (const mask_case &c : masks) {
    if (c.mask)
      EXPECT_STREQ(c.mask, GetFMask(c.value));
    else
      EXPECT_EQ(std::string(250, 'b') + "/*.*", GetFMask(c.value));
  }

  struct split_case {
    const char *path, *drive, *dir, *name, *ext;
  };
  const split_case splits[] = {
      {"C:\\DIR\\SUB\\FILE.EXT", "C:", "/DIR/SUB/", "FILE", ".EXT"},
      {"file", "", "", "file", ""},
      {"/a.b/c", "", "/a.b/", "c", ""},
      {"x.tar.gz", "", "", "x.tar", ".gz"},
      {"d:rel.txt", "d:", "", "rel", ".txt"},
      {"dir/.hidden", "", "dir/", "", ".hidden"},
      {"", "", "", "", ""},
  };
  for (const split_case &c : splits) {
    SCOPED_TRACE(c.path);
    char drive[256], d[256], name[256], ext[256];
    SplitPath(c.path, drive, d, name, ext);
    EXPECT_STREQ(c.drive, drive);
    EXPECT_STREQ(c.dir, d);
    EXPECT_STREQ(c.name, name);
    EXPECT_STREQ(c.ext, ext);
  }
  // Parts are cut to 255 characters; absent buffers are skipped.
  const std::string longname(400, 'n');
  char name[256];
  SplitPath(("dir/" + longname + ".e").c_str(), nullptr, nullptr, name, nullptr);
  EXPECT_EQ(std::string(255, 'n'), name);
}

// --- environment ------------------------------------------------------------------------------
TEST_F(Files, EnvironmentVariables) {
  unsetenv("ZU_FILES_T");
  EXPECT_EQ(0u, GetEnv("ZU_FILES_T"));
  EXPECT_EQ(0u, GetEnv(nullptr));
  struct env_case {
    const char *before;  // null: unset
    const char *value;
    bool append, ok;
    const char *after;   // null: unset
  };
  const env_case cases[] = {
      {nullptr, "A", false, true, "A"},
      {"A", "B", true, true, "A;B"},
      {"A;", "B", true, true, "A;B"},
      {"A", ";B", true, true, "A;B"},
      {"A;", ";B", true, true, "A;B"},
      {nullptr, "B", true, true, "B"},
      {"A", "", true, false, "A"},
      {"A", nullptr, false, true, nullptr},
  };
  for (const env_case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.before ? c.before : "(unset)") << " + "
                                    << (c.value ? c.value : "(null)"));
    if (c.before)
      setenv("ZU_FILES_T", c.before, 1);
    else
      unsetenv("ZU_FILES_T");
    EXPECT_EQ(c.ok, SetEnv("ZU_FILES_T", c.value, c.append) != 0);
    const char *now = getenv("ZU_FILES_T");
    if (c.after) {
      ASSERT_NE(nullptr, now);
      EXPECT_STREQ(c.after, now);
      EXPECT_EQ(c.after, Str(GetEnv("ZU_FILES_T")));
    } else {
      EXPECT_EQ(nullptr, now);
    }
  }
  // An appended value that would reach 4096 characters is refused.
  setenv("ZU_FILES_T", std::string(4000, 'a').c_str(), 1);
  EXPECT_FALSE(SetEnv("ZU_FILES_T", std::string(95, 'b').c_str(), 1));
  EXPECT_EQ(4000u, strlen(getenv("ZU_FILES_T")));
  EXPECT_TRUE(SetEnv("ZU_FILES_T", std::string(94, 'b').c_str(), 1));
}

// --- Openerr -----------------------------------------------------------------------------------
TEST_F(Files, OpenerrDescribesFailuresWithoutRaising) {
  ErrInfo e{};
  uint32_t full = 0;
  EXPECT_EQ(-1, Openerr("", ".dbf", 0, &e, &full));
  EXPECT_EQ(uint32_t(ZU_EG_OPEN), e.dwGenCode);
  EXPECT_EQ(2u, e.dwOsCode);
  EXPECT_EQ(0u, e.fCanDefault);
  EXPECT_EQ(0u, e.fCanRetry);
  EXPECT_STREQ(".dbf", e.pszFileName);
  EXPECT_EQ(0u, full);

  e = ErrInfo{};
  EXPECT_EQ(-1, Openerr("TABLE", ".DBF", 0, &e, &full));
  EXPECT_EQ(2u, e.dwOsCode);
  EXPECT_EQ(1u, e.fCanRetry);
  EXPECT_EQ(0u, e.fCanDefault);
  EXPECT_EQ(2u, e.dwSeverity);
  EXPECT_EQ(dir + "/TABLE.DBF", std::string(e.pszFileName));
  EXPECT_EQ(dir + "/TABLE.DBF", Str(full));

  fs::create_directory("data");
  put("data/table.dbf", "t");
  ZUSetPath("DATA");
  e = ErrInfo{};
  const int32_t h = Openerr("TABLE", ".DBF", 0x12, &e, &full);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dir + "/data/table.dbf", Str(full));
  // In use: the sharing error, which may be answered with the default.
  e = ErrInfo{};
  EXPECT_EQ(-1, Openerr((dir + "/data/table").c_str(), ".dbf", 0, &e, &full));
  EXPECT_EQ(32u, e.dwOsCode);
  EXPECT_EQ(1u, e.fCanDefault);
  EXPECT_EQ(dir + "/data/table.dbf", Str(full));
  FClose(uint32_t(h));
  EXPECT_TRUE(pc_errors.empty());

  // A name that does not fit the name buffer is refused, not cut.
  e = ErrInfo{};
  EXPECT_EQ(-1, Openerr(std::string(2000, 'x').c_str(), ".dbf", 0, &e, &full));
  EXPECT_EQ(206u, e.dwOsCode);
  EXPECT_EQ(0u, full);  // the path of the previous call is not left behind
}

// --- a second process ---------------------------------------------------------------------------
// The Python side of the sharing and lock tests, with a pipe to its standard input (closing
// it ends the process) and one from its standard output.
struct python_peer {
  pid_t pid = -1;
  int to = -1;
  FILE *from = nullptr;

  explicit python_peer(const std::vector<std::string> &args) {
    const std::string script = fs::path(__FILE__).parent_path() / "scripts" / "files_share.py";
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<const char *> argv = {"python3", script.c_str()};
      for (const std::string &a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execvp("python3", const_cast<char *const *>(argv.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    from = fdopen(out[0], "r");
  }
  std::string line() {
    char buf[256];
    if (!from || !fgets(buf, sizeof buf, from)) return "<no output>";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  int finish() {
    if (to >= 0) close(to);
    to = -1;
    int status = -1;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    if (from) fclose(from);
    from = nullptr;
    return status;
  }
  ~python_peer() { finish(); }
};

std::string run_peer(const std::vector<std::string> &args) {
  python_peer p(args);
  const std::string s = p.line();
  EXPECT_EQ(0, p.finish());
  return s;
}

TEST_F(Files, SharingAgainstAnotherProcess) {
  put("x.dat", "data");
  const std::string path = dir + "/x.dat";
  {
    // The other process holds the file exclusively: every open here is refused, File
    // still finds it, and it opens again once the holder is gone.
    python_peer holder({"hold", path, "rw", "none"});
    ASSERT_EQ("ready", holder.line());
    EXPECT_EQ(kBad, FOpen2("X.DAT", 0x40));
    EXPECT_EQ(32u, ferror());
    EXPECT_EQ(kBad, FOpen2("x.dat", 0));
    EXPECT_EQ(32u, ferror());
    EXPECT_TRUE(File("x.dat"));
    EXPECT_EQ(0, holder.finish());
  }
  uint32_t h = FOpen2("x.dat", 0x42);
  EXPECT_NE(kBad, h);
  FClose(h);
  {
    // It reads and denies writing: reading here is allowed, writing is not.
    python_peer holder({"hold", path, "r", "read"});
    ASSERT_EQ("ready", holder.line());
    h = FOpen2("x.dat", 0x40);
    EXPECT_NE(kBad, h);
    FClose(h);
    EXPECT_EQ(kBad, FOpen2("x.dat", 0x42));
    EXPECT_EQ(32u, ferror());
  }
  // The runtime's openers as the other process sees them: reader 0, writer 1, deny-read 2,
  // deny-write 3.
  EXPECT_EQ("held", run_peer({"probe", path}));
  h = FOpen2("x.dat", 0x12);
  EXPECT_EQ("held 0 1 2 3", run_peer({"probe", path}));
  FClose(h);
  h = FOpen2("x.dat", 0x20);
  EXPECT_EQ("held 0 3", run_peer({"probe", path}));
  FClose(h);
  EXPECT_EQ("held", run_peer({"probe", path}));
}

TEST_F(Files, ByteRangeLocksAgainstAnotherProcess) {
  put("l.dat", std::string(1000, 'l'));
  const std::string path = dir + "/l.dat";
  const uint32_t h = FOpen2("l.dat", 0x42);
  ASSERT_NE(kBad, h);
  {
    python_peer locker({"lock", path, "100", "50"});
    ASSERT_EQ("ready", locker.line());
    EXPECT_FALSE(FFLock(h, 120, 10));
    EXPECT_EQ(33u, ferror());
    EXPECT_TRUE(FFLock(h, 150, 10));
    EXPECT_EQ(0, locker.finish());
  }
  EXPECT_TRUE(FFLock(h, 120, 10));
  EXPECT_EQ("conflict", run_peer({"trylock", path, "125", "1"}));
  EXPECT_EQ("free", run_peer({"trylock", path, "130", "20"}));
  EXPECT_TRUE(FFUnLock(h, 120, 10));
  EXPECT_EQ("free", run_peer({"trylock", path, "125", "1"}));
  FClose(h);
}

}  // namespace
