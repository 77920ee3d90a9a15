// The directory functions through their exported entries, on a small tree each test builds
// in a fresh temporary directory (and makes current): listings under masks and attribute
// words compared with what find(1) lists there, names typed in upper case for files in
// lower case, the restart of FFCount, ADir with short arrays, empty and volume listings
// (a drive naming the root's volume), a huge mask, local stamps of FDate and FTime,
// whole-file reads and writes (OEM text when the ANSI setting is off), directory changes
// with their codes and the pointer error, the disk sizes against statvfs, and the name
// clean-up.
#include "helpers/arith_fixture.h"

#include <zuleno/zuleno.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace zutest;

namespace {

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), f));
  }
  fclose(f);
}

std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// What one shell command prints, line by line.
std::set<std::string> command_lines(const std::string &cmd) {
  std::set<std::string> out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.insert(s);
  }
  pclose(p);
  return out;
}

// The upper-cased names find lists directly in dir under the given tests.
std::set<std::string> find_names(const std::string &dir, const std::string &tests) {
  std::set<std::string> out;
  for (const std::string &s : command_lines("find '" + dir + "' -mindepth 1 -maxdepth 1 " +
                                            tests + " -printf '%f\\n'"))
    out.insert(upper(s));
  return out;
}

// A started runtime whose error block records every error, in a fresh temporary directory
// that is current for the test. kept_[] slots of the fixture root what a test holds.
class Dirs : public ArithErrors {
 protected:
  void SetUp() override {
    ArithErrors::SetUp();
    char tmpl[] = "/tmp/zu_dirs_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    root_ = tmpl;
    ASSERT_EQ(0, chdir(root_.c_str()));
    RegisterKid(held_, kHeld, 1);
  }
  void TearDown() override {
    UnRegisterKid(held_);
    ASSERT_EQ(0, chdir("/"));
    command_lines("chmod -R u+w '" + root_ + "'; rm -rf '" + root_ + "'");
    if (!other_.empty()) rmdir(other_.c_str());
    ArithErrors::TearDown();
  }

  // The fixture tree: plain, read-only, hidden and extension-less files, directories
  // (one hidden), a pipe, and a directory with a file in it.
  void make_tree() {
    write_file("a.txt", "0123456789");
    write_file("b.TXT", "bb");
    write_file("c.txt", "");
    write_file("readme", "r");
    write_file("data.csv", "1,2");
    write_file(".hidden", "h");
    write_file("ro.txt", "read only");
    ASSERT_EQ(0, chmod("ro.txt", 0444));
    ASSERT_EQ(0, mkdir("sub", 0777));
    write_file("sub/inner.txt", "inner");
    ASSERT_EQ(0, mkdir("Sub2.dir", 0777));
    ASSERT_EQ(0, mkdir(".cfg", 0777));
    ASSERT_EQ(0, mkfifo("pipe", 0666));
  }

  // The names of FFirst and every FNext after it.
  static std::set<std::string> search_names(const char *mask, uint32_t attr) {
    std::set<std::string> out;
    for (ZU_LOGIC more = FFirst(mask, attr); more; more = FNext()) out.insert(Str(FName()));
    return out;
  }

  // Directory's rows (held in held_[0] while they are read).
  struct row {
    std::string name;
    uint32_t size;
    uint32_t date;
    std::string time, attrs;
  };
  std::vector<row> directory_rows(USUAL mask, USUAL attr, bool with_attr = true) {
    held_[0] = USUAL{with_attr ? Directory(2, mask, attr) : Directory(1, mask), ZU_T_ARRAY};
    std::vector<row> rows;
    EXPECT_NE(0u, held_[0].value) << "Directory gave the null array";
    if (!held_[0].value) return rows;
    for (uint32_t i = 1; i <= ALen(held_[0].value); ++i) {
      const USUAL r = ZuUsualOf(ArrayGet(held_[0].value, i));
      EXPECT_EQ(ZU_T_ARRAY, r.type);
      EXPECT_EQ(5u, ALen(r.value));
      const USUAL f[5] = {ZuUsualOf(ArrayGet(r.value, 1)), ZuUsualOf(ArrayGet(r.value, 2)),
                          ZuUsualOf(ArrayGet(r.value, 3)), ZuUsualOf(ArrayGet(r.value, 4)),
                          ZuUsualOf(ArrayGet(r.value, 5))};
      EXPECT_EQ(ZU_T_STRING, f[0].type);
      EXPECT_EQ(ZU_T_LONGINT, f[1].type);
      EXPECT_EQ(ZU_T_DATE, f[2].type);
      EXPECT_EQ(ZU_T_STRING, f[3].type);
      EXPECT_EQ(ZU_T_STRING, f[4].type);
      rows.push_back(row{Str(f[0].value), f[1].value, f[2].value, Str(f[3].value),
                         Str(f[4].value)});
    }
    return rows;
  }
  static std::set<std::string> names_of(const std::vector<row> &rows) {
    std::set<std::string> out;
    for (const row &r : rows) out.insert(r.name);
    return out;
  }

  static constexpr uint32_t kHeld = 8;
  USUAL held_[kHeld] = {};
  std::string root_;
  std::string other_;  // a second empty directory some tests use, removed at the end
};

// --- listings agree with find ----------------------------------------------------------------
struct listing_case {
  const char *mask;
  uint32_t attr;
  const char *letters;   // the same request as attribute letters for Directory, or null
  const char *find_dir;  // relative to the fixture root
  const char *find_tests;
  bool dots;             // "." and ".." are listed too
};

const listing_case kListings[] = {
    {"*.*", 0, nullptr, ".", "-type f ! -name '.*'", false},
    {"*.*", 16, "D", ".", "\\( -type f -o -type d \\) ! -name '.*'", true},
    {"*.*", 2, "H", ".", "-type f", false},
    {"*.*", 4, "S", ".", "! -type d ! -name '.*'", false},
    {"*.*", 18, "HD", ".", "\\( -type f -o -type d \\)", true},
    {"*.*", 1, "R", ".", "-type f ! -name '.*'", false},
    {"*.TXT", 0, nullptr, ".", "-type f ! -name '.*' -iname '*.txt'", false},
    {"?.txt", 0, nullptr, ".", "-type f -iname '?.txt'", false},
    {"*", 16, nullptr, ".", "\\( -type f -o -type d \\) ! -name '.*'", true},
    {"*.", 16, nullptr, ".", "\\( -type f -o -type d \\) ! -name '*.*'", false},
    {"README.*", 0, nullptr, ".", "-type f -iname 'readme'", false},
    {"SUB\\*.*", 0, nullptr, "sub", "-type f", false},
    {"c:s*", 16, nullptr, ".", "\\( -type f -o -type d \\) -iname 's*'", false},
};

TEST_F(Dirs, ListingsAgreeWithFind) {
  make_tree();
  for (const listing_case &c : kListings) {
    SCOPED_TRACE(std::string(c.mask) + " attr " + std::to_string(c.attr));
    std::set<std::string> expect = find_names(c.find_dir, c.find_tests);
    if (c.dots) expect.insert({".", ".."});
    ASSERT_FALSE(expect.empty());
    EXPECT_EQ(expect, search_names(c.mask, c.attr));
    EXPECT_EQ(expect.size(), FFCount(c.mask, c.attr));
    TestString mask(c.mask);
    EXPECT_EQ(expect, names_of(directory_rows(mask.usual(), Long(static_cast<int32_t>(c.attr)))));
    if (c.letters) {
      TestString letters(c.letters);
      EXPECT_EQ(expect, names_of(directory_rows(mask.usual(), letters.usual())));
    }
  }
  // An absolute mask typed in upper case with a drive and backslashes.
  std::string mask = "C:" + upper(root_) + "\\SUB\\*.*";
  for (char &ch : mask)
    if (ch == '/') ch = '\\';
  EXPECT_EQ(find_names("sub", "-type f"), search_names(mask.c_str(), 0)) << mask;
  EXPECT_TRUE(seen().empty());
}

TEST_F(Dirs, EntryFieldsAndAttributeLetters) {
  make_tree();
  struct expect_entry {
    const char *mask;
    uint32_t attr_word;
    uint32_t size;
    const char *letters;
  };
  const expect_entry table[] = {
      {"A.TXT", 32, 10, "A"},
      {"ro.TXT", 33, 9, "RA"},
      {"Sub", 16, 0, "D"},
      {".HIDDEN", 34, 1, "HA"},
      {".cfg", 18, 0, "HD"},
      {"pipe", 4, 0, "S"},
  };
  for (const expect_entry &e : table) {
    SCOPED_TRACE(e.mask);
    ASSERT_TRUE(FFirst(e.mask, 2 | 4 | 16));
    EXPECT_EQ(upper(e.mask), Str(FName()));
    EXPECT_EQ(e.attr_word, FAttrib());
    EXPECT_EQ(e.size, FSize());
    EXPECT_FALSE(FNext());
    EXPECT_EQ(upper(e.mask), Str(FName())) << "an exhausted search keeps its last entry";
    TestString mask(e.mask);
    const std::vector<row> rows = directory_rows(mask.usual(), Long(2 | 4 | 16));
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(e.letters, rows[0].attrs);
    EXPECT_EQ(e.size, rows[0].size);
  }
}

TEST_F(Dirs, FailingStartsLeaveTheirErrorNumber) {
  make_tree();
  uiTError_RT = 0;
  EXPECT_FALSE(FFirst("nothing*.zz", 0));
  EXPECT_EQ(2u, uiTError_RT);
  EXPECT_FALSE(FNext());
  uiTError_RT = 0;
  EXPECT_FALSE(FFirst("missing\\*.*", 16));
  EXPECT_EQ(3u, uiTError_RT);
  uiTError_RT = 0;
  EXPECT_EQ(0u, FFCount("a.txt\\*.*", 0));  // a file where a directory should be
  EXPECT_EQ(3u, uiTError_RT);
}

TEST_F(Dirs, FFCountLeavesTheFirstEntryCurrent) {
  make_tree();
  ASSERT_TRUE(FFirst("*.txt", 0));
  const std::string first = Str(FName());
  std::string last = first;
  while (FNext()) last = Str(FName());
  ASSERT_NE(first, last);  // the fixture has several .txt files
  EXPECT_EQ(4u, FFCount("*.txt", 0));  // a, b, c, ro
  EXPECT_EQ(first, Str(FName()));
  // The search is open again after the count: FNext goes on from the first entry.
  ASSERT_TRUE(FNext());
  EXPECT_NE(first, Str(FName()));
}

TEST_F(Dirs, ADirFillsOnlyTheArraysLengthsAndCountsAll) {
  ASSERT_EQ(0, mkdir("five", 0777));
  const std::set<std::string> all = {"F1.TXT", "F2.TXT", "F3.TXT", "F4.TXT", "F5.TXT"};
  for (const std::string &n : all) write_file("five/" + std::string(1, 'f') + n.substr(1, 1) + ".txt", n);
  write_file("five/other.dat", "x");
  held_[1] = USUAL{ArrayCreate(2), ZU_T_ARRAY};
  held_[2] = USUAL{ArrayCreate(7), ZU_T_ARRAY};
  held_[3] = USUAL{ArrayCreate(1), ZU_T_ARRAY};
  held_[4] = USUAL{ArrayCreate(0), ZU_T_ARRAY};
  TestString mask("FIVE\\*.TXT");
  EXPECT_EQ(5u, ADir(6, mask.usual(), held_[1], held_[2], Nil(), held_[3], held_[4]));
  EXPECT_EQ(2u, ALen(held_[1].value));
  EXPECT_EQ(7u, ALen(held_[2].value));
  std::set<std::string> names;
  for (uint32_t i = 1; i <= 2; ++i) {
    const USUAL u = ZuUsualOf(ArrayGet(held_[1].value, i));
    ASSERT_EQ(ZU_T_STRING, u.type);
    names.insert(Str(u.value));
  }
  EXPECT_EQ(2u, names.size());
  for (const std::string &n : names) EXPECT_EQ(1u, all.count(n)) << n;
  for (uint32_t i = 1; i <= 5; ++i) {
    const USUAL u = ZuUsualOf(ArrayGet(held_[2].value, i));
    EXPECT_EQ(ZU_T_LONGINT, u.type);
    EXPECT_EQ(6u, u.value);  // each file holds its own upper-case name
  }
  for (uint32_t i = 6; i <= 7; ++i)
    EXPECT_EQ(ZU_T_NIL, ZuUsualOf(ArrayGet(held_[2].value, i)).type);
  const USUAL t = ZuUsualOf(ArrayGet(held_[3].value, 1));
  ASSERT_EQ(ZU_T_STRING, t.type);
  EXPECT_EQ(8u, SLen(t.value));
  // Only the mask is needed: the count alone.
  EXPECT_EQ(5u, ADir(1, mask.usual()));
  TestString none("five\\*.none");
  uiTError_RT = 0;
  EXPECT_EQ(0u, ADir(2, none.usual(), held_[1]));
  EXPECT_EQ(2u, uiTError_RT);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Dirs, ADirListsReadOnlyButNotDirectoriesOrHidden) {
  make_tree();
  held_[1] = USUAL{ArrayCreate(20), ZU_T_ARRAY};
  held_[2] = USUAL{ArrayCreate(20), ZU_T_ARRAY};
  const uint32_t n = ADir(6, Nil(), held_[1], Nil(), Nil(), Nil(), held_[2]);
  const std::set<std::string> expect = find_names(".", "-type f ! -name '.*'");
  ASSERT_EQ(expect.size(), n);
  std::set<std::string> got;
  for (uint32_t i = 1; i <= n; ++i) {
    const std::string name = Str(ZuUsualOf(ArrayGet(held_[1].value, i)).value);
    got.insert(name);
    EXPECT_EQ(name == "RO.TXT" ? "RA" : "A", Str(ZuUsualOf(ArrayGet(held_[2].value, i)).value))
        << name;
  }
  EXPECT_EQ(expect, got);
}

TEST_F(Dirs, EmptyAndVolumeListings) {
  make_tree();
  TestString none("*.none");
  uiTError_RT = 0;
  held_[1] = USUAL{Directory(1, none.usual()), ZU_T_ARRAY};
  ASSERT_NE(0u, held_[1].value) << "no match gives an empty array, not the null array";
  EXPECT_EQ(0u, ALen(held_[1].value));
  EXPECT_EQ(2u, uiTError_RT);

  // The volume of the file system that holds the fixture, as findmnt(8) names it: the mount
  // point's last name (the source's for the root mount) and the type.
  const std::set<std::string> mnt =
      command_lines("findmnt -n -o TARGET,SOURCE,FSTYPE -T '" + root_ + "'");
  ASSERT_EQ(1u, mnt.size());
  char target[4096], source[4096], type[64];
  ASSERT_EQ(3, sscanf(mnt.begin()->c_str(), "%4095s %4095s %63s", target, source, type));
  std::string label = std::string(target) == "/" ? source : target;
  label = label.substr(label.rfind('/') + 1);

  EXPECT_TRUE(FFirst("nothing*.zz", 8));
  EXPECT_EQ(upper(label), Str(FName()));
  EXPECT_EQ(0u, FAttrib());
  EXPECT_EQ(0u, FSize());
  EXPECT_EQ(0u, FDate());
  EXPECT_FALSE(FNext());
  EXPECT_EQ(1u, FFCount("nothing*.zz", 8));

  TestString here((root_ + "/").c_str());
  TestString v("V");
  const std::vector<row> rows = directory_rows(here.usual(), v.usual());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(label, rows[0].name);  // the label as the system gives it
  EXPECT_EQ(0u, rows[0].size);
  EXPECT_EQ(0u, rows[0].date);
  EXPECT_EQ("00:00:00", rows[0].time);
  EXPECT_EQ("AV", rows[0].attrs);
  // A drive names the root file system; a directory that is not there has no volume.
  TestString drive("C:");
  EXPECT_EQ(1u, directory_rows(drive.usual(), v.usual()).size());
  TestString missing("missing\\");
  EXPECT_EQ(0u, Directory(2, missing.usual(), v.usual()));
}

// A mask that starts with a drive names the root file system's volume, whichever way it is
// asked for; a mask without one names the volume of the directory it searches. The current
// directory is put on another file system than the root's, so that the two differ.
TEST_F(Dirs, DriveMasksNameTheRootVolume) {
  auto label_of = [](const std::string &path) {
    const std::set<std::string> mnt =
        command_lines("findmnt -n -o TARGET,SOURCE -T '" + path + "'");
    char target[4096] = "", source[4096] = "";
    if (mnt.size() != 1 || sscanf(mnt.begin()->c_str(), "%4095s %4095s", target, source) != 2)
      return std::string();
    std::string label = std::string(target) == "/" ? source : target;
    return label.substr(label.rfind('/') + 1);
  };
  const std::string top = label_of("/");
  ASSERT_FALSE(top.empty());
  char tmpl[] = "/dev/shm/zu_dirs_XXXXXX";
  if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm";
  other_ = tmpl;
  ASSERT_EQ(0, chdir(other_.c_str()));
  const std::string here = label_of(other_);
  if (here.empty() || here == top) GTEST_SKIP() << "/dev/shm is not a file system of its own here";
  struct volume_case {
    const char *mask, *attrs;
    bool root;
  };
  const volume_case table[] = {
      {"C:", "V", true},        {"c:\\", "V", true},     {"C:nothing*", "DV", true},
      {"nothing*", "DV", false}, {"", "V", false},
  };
  for (const volume_case &c : table) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.attrs);
    const std::string expect = c.root ? top : here;
    TestString mask(c.mask), attrs(c.attrs);
    const std::vector<row> rows = directory_rows(mask.usual(), attrs.usual());
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(upper(expect), upper(rows[0].name));
    ASSERT_TRUE(FFirst(*c.mask ? c.mask : "nothing*", 8));
    EXPECT_EQ(upper(expect), Str(FName()));
  }
}

// A huge mask is searched like any other, without running out of stack.
TEST_F(Dirs, HugeMasksAreSearchedSafely) {
  write_file("readme", "r");  // a name without a dot: ".*" may match nothing there
  std::string mask;
  for (int i = 0; i < 400000; ++i) mask += ".*";
  // Every ".*" at the end may match nothing, so the stem alone is matched.
  EXPECT_TRUE(FFirst(("README" + mask).c_str(), 0));
  EXPECT_EQ("README", Str(FName()));
  EXPECT_FALSE(FFirst(("readme.x" + mask).c_str(), 0));
  EXPECT_EQ(1u, FFCount(("*" + mask).c_str(), 0));
}

// --- stamps ------------------------------------------------------------------------------------
TEST_F(Dirs, DateAndTimeComeFromTheSameLocalClock) {
  // Ten hours east of UTC: 00:30 local is still the day before in UTC.
  ASSERT_EQ(0, setenv("TZ", "ZUT-10", 1));
  tzset();
  struct tm tm = {};
  tm.tm_year = 2021 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 4;
  tm.tm_hour = 0;
  tm.tm_min = 30;
  tm.tm_sec = 11;
  tm.tm_isdst = 0;
  const time_t t = mktime(&tm);
  write_file("stamp.txt", "s");
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, "stamp.txt", times, 0));
  const uint32_t day = ConDate(2021, 3, 4);
  ASSERT_NE(0u, day);
  ASSERT_TRUE(FFirst("STAMP.TXT", 0));
  EXPECT_EQ(day, FDate());
  EXPECT_EQ("00:30:10", Str(FTime()));  // the file-time format keeps even seconds
  TestString mask("stamp.txt");
  const std::vector<row> rows = directory_rows(mask.usual(), Nil(), false);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(day, rows[0].date);
  EXPECT_EQ("00:30:10", rows[0].time);
  // A stamp before 1980 has no file-time form: the empty date and midnight.
  const struct timespec old[2] = {{86400 * 365, 0}, {86400 * 365, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, "stamp.txt", old, 0));
  ASSERT_TRUE(FFirst("stamp.txt", 0));
  EXPECT_EQ(0u, FDate());
  EXPECT_EQ("00:00:00", Str(FTime()));
}

// --- whole files -------------------------------------------------------------------------------
TEST_F(Dirs, MemoReadReadsWholeFilesAtEverySize) {
  auto pattern = [](size_t n) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  };
  const size_t sizes[] = {0, 1, 65519, 65520, 65521, 2 * 65520, 2 * 65520 + 7};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    const std::string bytes = pattern(n);
    write_file("memo.txt", bytes);
    held_[1] = USUAL{MemoRead("MEMO.TXT"), ZU_T_STRING};
    EXPECT_EQ(bytes, Str(held_[1].value));
  }
  uiTError_RT = 0;
  EXPECT_EQ(0u, SLen(MemoRead("no such file")));
  EXPECT_EQ(2u, uiTError_RT);
  EXPECT_TRUE(seen().empty());
}

TEST_F(Dirs, MemoWritWritesTheTextOrAnEmptyFile) {
  TestString text("line one\r\nline two");
  EXPECT_EQ(1u, MemoWrit("memo.txt", text.value()));
  EXPECT_EQ("line one\r\nline two", read_file("memo.txt"));
  held_[1] = USUAL{MemoRead("memo.txt"), ZU_T_STRING};
  EXPECT_EQ("line one\r\nline two", Str(held_[1].value));
  // A null text truncates to an empty file, with success.
  EXPECT_EQ(1u, MemoWrit("MEMO.TXT", 0));
  EXPECT_EQ("", read_file("memo.txt"));
  EXPECT_EQ(1u, MemoWrit("new.txt", 0));
  EXPECT_EQ("", read_file("new.txt"));
  EXPECT_EQ(0u, MemoWrit(nullptr, text.value()));
  EXPECT_EQ(0u, MemoWrit("missing/dir/x.txt", text.value()));
  // With the ANSI setting off the file holds OEM text: u-umlaut is 0xFC in ANSI, 0x81 in OEM.
  const ZU_LOGIC ansi = fANSI_RT;
  fANSI_RT = 0;
  TestString umlaut("\xFCm");
  EXPECT_EQ(1u, MemoWrit("oem.txt", umlaut.value()));
  EXPECT_EQ("\x81m", read_file("oem.txt"));
  held_[1] = USUAL{MemoRead("oem.txt"), ZU_T_STRING};
  EXPECT_EQ("\xFCm", Str(held_[1].value));
  EXPECT_EQ("\xFCm", Str(umlaut.value())) << "the text written is left as it was";
  fANSI_RT = ansi;
}

// --- directories -------------------------------------------------------------------------------
TEST_F(Dirs, DirectoryChangesReturnTheirCodes) {
  make_tree();
  struct op_case {
    const char *what;
    decltype(&DirMake) fn;
    const char *name;
    uint32_t code;
  };
  const op_case table[] = {
      {"make", DirMake, "made", 0},
      {"make again", DirMake, "MADE", 183},
      {"make under a missing parent", DirMake, "nowhere\\x", 3},
      {"make inside by upper-case parent", DirMake, "SUB\\DEEPER", 0},
      {"change by upper-case name", DirChange, "SUB\\DEEPER", 0},
      {"change back", DirChange, "..\\..", 0},
      {"change to a missing one", DirChange, "missing", 3},
      {"remove a non-empty one", DirRemove, "SUB", 145},
      {"remove by upper-case name", DirRemove, "sub\\deeper", 0},
      {"remove", DirRemove, "Made", 0},
      {"remove a missing one", DirRemove, "made", 2},
  };
  uiTError_RT = 77;
  for (const op_case &c : table) EXPECT_EQ(c.code, c.fn(c.name)) << c.what;
  EXPECT_EQ(77u, uiTError_RT) << "the codes are returned, not stored";
  EXPECT_FALSE(command_lines("ls -d '" + root_ + "/sub'").empty());
  EXPECT_EQ(0u, DirChange("sub"));
  EXPECT_EQ(root_.substr(1) + "/sub", Str(CurDir()));
  EXPECT_TRUE(seen().empty());
}

TEST_F(Dirs, NullDirectoryNamesRaiseThePointerError) {
  struct op_case {
    decltype(&DirMake) fn;
    const char *sym;
  };
  const op_case table[] = {{DirChange, "DIRCHANGE"}, {DirMake, "DIRMAKE"},
                           {DirRemove, "DIRREMOVE"}};
  for (const op_case &c : table) {
    seen().clear();
    uiTError_RT = 0;
    EXPECT_EQ(0xFFFFFFFFu, c.fn(nullptr)) << c.sym;
    EXPECT_EQ(258u, uiTError_RT) << c.sym;
    const SeenError &e = only_error();
    EXPECT_EQ(c.sym, e.sym);
    EXPECT_EQ(1u, e.info.dwArgNum);
    EXPECT_EQ(static_cast<uint32_t>(ZU_EG_BADPTR), e.info.dwGenCode);
  }
}

TEST_F(Dirs, CurrentDriveDirectoryAndWorkDir) {
  EXPECT_EQ(0u, SLen(CurDrive()));
  EXPECT_EQ(0u, SLen(DiskName()));
  EXPECT_EQ(root_.substr(1), Str(CurDir()));
  ASSERT_EQ(0, chdir("/"));
  const uint32_t top = CurDir();
  EXPECT_NE(0u, top);
  EXPECT_EQ("", Str(top));
  const std::string work = Str(WorkDir());
  ASSERT_FALSE(work.empty());
  EXPECT_EQ('/', work.back());
  EXPECT_EQ('/', work.front());
}

// --- disks -------------------------------------------------------------------------------------
TEST_F(Dirs, DiskSpaceIsTheTrueByteCount) {
  struct statvfs here, top;
  ASSERT_EQ(0, statvfs(".", &here));
  ASSERT_EQ(0, statvfs("/", &top));
  const double here_total = static_cast<double>(uint64_t{here.f_frsize} * here.f_blocks);
  const double top_total = static_cast<double>(uint64_t{top.f_frsize} * top.f_blocks);
  auto value = [](ZU_RESULT r) {
    const USUAL u = ZuUsualOf(r);
    EXPECT_EQ(ZU_T_FLOAT, u.type);
    EXPECT_EQ(0u, u.type == ZU_T_FLOAT ? fdec(u.value) : 0u);
    return u.type == ZU_T_FLOAT ? fval(u.value) : -1.0;
  };
  TestString c("C"), d("d:"), empty("");
  EXPECT_EQ(here_total, value(DiskSpace(0)));
  EXPECT_EQ(here_total, value(DiskSpace(1, Nil())));
  EXPECT_EQ(here_total, value(DiskSpace(1, empty.usual())));
  EXPECT_EQ(top_total, value(DiskSpace(1, c.usual())));
  EXPECT_EQ(top_total, value(DiskSpace(1, d.usual())));
  EXPECT_EQ(top_total, value(DiskSpace(1, Long(0))));
  EXPECT_EQ(top_total, value(DiskSpace(1, Long(3))));
  // Free space moves while the test runs: the user's share, within a few megabytes.
  const double here_free = static_cast<double>(uint64_t{here.f_frsize} * here.f_bavail);
  EXPECT_NEAR(here_free, value(DiskFree(0)), 64.0 * 1024 * 1024);
  EXPECT_LE(value(DiskFree(1, c.usual())), top_total);
  // Not a drive letter: nothing to measure.
  TestString digit("1");
  EXPECT_EQ(ZU_T_NIL, ZuUsualOf(DiskSpace(1, digit.usual())).type);
  EXPECT_TRUE(seen().empty());
  // The wrong type: the type error, then drive A (the root file system).
  const double free_top = value(DiskFree(1, Logic(true)));
  EXPECT_GT(free_top, 0.0);
  EXPECT_LE(free_top, top_total);
  const SeenError &e = only_error();
  EXPECT_EQ("DISKFREE", e.sym);
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_STRING), e.info.dwTypeRequired);
  if (here_total <= 4294967296.0) GTEST_SKIP() << "this file system is not above 4 GiB";
  EXPECT_GT(value(DiskSpace(0)), 4294967296.0);
}

// --- names -------------------------------------------------------------------------------------
TEST_F(Dirs, AdjustFNameRemovesStraySpaces) {
  struct name_case {
    const char *in, *out;
  };
  const name_case table[] = {
      {" name.txt", "name.txt"},
      {"C:\\ MY DIR \\ FILE .TXT", "C:\\MY DIR\\FILE.TXT"},
      {"name   ", "name"},
      {"name.txt ", "name.txt "},
      {"a/ b /c  .x", "a/b/c.x"},
      {"my.dir\\file  ", "my.dir\\file"},
      {"  \\  ", "\\"},
      {"", ""},
      {"plain", "plain"},
  };
  for (const name_case &c : table) {
    SCOPED_TRACE(c.in);
    char buf[64];
    strcpy(buf, c.in);
    EXPECT_EQ(buf, AdjustFNamePSZ(buf));
    EXPECT_STREQ(c.out, buf);
    // The STRING form shortens its block in place and keeps the zero byte after it.
    TestString s(c.in);
    held_[1] = USUAL{SClone(s.value()), ZU_T_STRING};
    const uint32_t r = AdjustFName(held_[1].value);
    if (*c.in) {
      EXPECT_EQ(held_[1].value, r);
    }
    EXPECT_EQ(c.out, Str(r));
    if (r) {
      EXPECT_EQ(0, reinterpret_cast<const char *>(r)[SLen(r)]);
    }
  }
  EXPECT_EQ(nullptr, AdjustFNamePSZ(nullptr));
  EXPECT_EQ(0u, AdjustFName(0));
}

// A STRING constant in read-only memory is cleaned in a copy, not written.
alignas(4) const unsigned char kReadOnlyName[] = {7, 0, 0, 0, 0x80, 0, 0, 0,
                                                  ' ', 'a', ' ', '.', 't', 'x', 't', 0};
TEST_F(Dirs, AdjustFNameLeavesReadOnlyConstantsAlone) {
  const uint32_t s = reinterpret_cast<uint32_t>(kReadOnlyName + 8);
  const uint32_t r = AdjustFName(s);
  EXPECT_NE(s, r);
  EXPECT_EQ("a.txt", Str(r));
  EXPECT_EQ(" a .txt", Str(s));
}

}  // namespace
