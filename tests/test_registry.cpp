// The registry functions over the settings store, each case with hives of its own in a
// fresh directory: types and absent values, the write rule between the user's and the
// machine's hive, enumeration, deletion, the limits of paths and names, hives edited by
// hand and damaged ones, two processes writing at once, a writer killed in the middle, a
// user who cannot write the machine's hive, and the runtime's own readers.
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/registry.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zutest;
namespace fs = std::filesystem;

namespace {

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void put(const std::string &path, const std::string &text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The elements of a QueryRTRegArray result.
std::vector<std::string> elements(uint32_t array) {
  std::vector<std::string> out;
  if (!array) return out;
  const uint32_t n = ALen(array);
  for (uint32_t i = 1; i <= n; ++i) {
    const USUAL u = ZuUsualOf(ArrayGet(array, i));
    out.push_back(u.type == ZU_T_STRING ? Str(u.value) : "<" + std::to_string(u.type) + ">");
  }
  return out;
}

// A STRING made by the runtime from a text.
uint32_t S(const std::string &text) { return Mem2String(text.data(), uint32_t(text.size())); }

// The user's hive is <dir>/user/zuleno/settings, the machine's <dir>/machine/zuleno/settings:
// pointing XDG_CONFIG_HOME at <dir>/machine reads the machine's hive as if it were the user's.
class Registry : public Runtime {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zu-registry-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    use_user();
    setenv("ZU_MACHINE_CONFIG_DIR", (dir + "/machine/zuleno").c_str(), 1);
    unsetenv("ZU_SETTINGS_PAUSE");
    Runtime::SetUp();
  }
  void TearDown() override {
    Runtime::TearDown();
    fs::remove_all(dir);
  }
  void use_user() { setenv("XDG_CONFIG_HOME", (dir + "/user").c_str(), 1); }
  void use_machine() { setenv("XDG_CONFIG_HOME", (dir + "/machine").c_str(), 1); }
  std::string user_file() const { return dir + "/user/zuleno/settings"; }
  std::string machine_file() const { return dir + "/machine/zuleno/settings"; }
  std::string dir;
};

constexpr const char *kBase = "[Software\\Brenlow\\Zuleno Applications";

TEST_F(Registry, ValuesKeepTheirTypes) {
  EXPECT_EQ(1u, SetRTRegString("App", "Text", S("line one\nquote \" back \\ tab\t\x01 \xC3\xA9")));
  EXPECT_EQ(1u, SetRTRegString("App", "Empty", 0));
  EXPECT_EQ(1u, SetRTRegInt("App", "Count", 0xFFFFFFFEu));
  EXPECT_EQ(1u, SetRTRegString("App", nullptr, S("the default")));

  EXPECT_EQ("line one\nquote \" back \\ tab\t\x01 \xC3\xA9", Str(QueryRTRegString("App", "Text")));
  EXPECT_EQ("line one\nquote \" back \\ tab\t\x01 \xC3\xA9", Str(QueryRTRegString("app", "TEXT")))
      << "names compare without regard to case";
  const uint32_t empty = QueryRTRegString("App", "Empty");
  EXPECT_NE(0u, empty) << "a stored empty text is an empty STRING, not the null string";
  EXPECT_EQ(0u, SLen(empty));
  EXPECT_EQ(0xFFFFFFFEu, QueryRTRegInt("App", "Count"));
  EXPECT_EQ("the default", Str(QueryRTRegString("App", nullptr)));

  // The wrong type reads as absent; absent values, keys and hives give the null string or 0.
  EXPECT_EQ(0u, QueryRTRegInt("App", "Text"));
  EXPECT_EQ(0u, QueryRTRegString("App", "Count"));
  EXPECT_EQ(0u, QueryRTRegString("App", "Missing"));
  EXPECT_EQ(0u, QueryRTRegInt("Other", "Count"));
  EXPECT_EQ(0u, QueryRTRegString(nullptr, "Text")) << "the base key is another key";

  // Rewriting replaces the value, whatever its type was.
  EXPECT_EQ(1u, SetRTRegInt("App", "Text", 7));
  EXPECT_EQ(7u, QueryRTRegInt("App", "Text"));
  EXPECT_EQ(0u, QueryRTRegString("App", "Text"));
}

TEST_F(Registry, WritesMirrorIntoTheMachineHiveOnlyItsFirstValue) {
  EXPECT_EQ(1u, SetRTRegInt("Runtime", "Limit", 1));
  EXPECT_EQ(1u, SetRTRegInt("Runtime", "Limit", 2));
  EXPECT_EQ(1u, SetRTRegString(nullptr, "Where", S("first")));
  EXPECT_EQ(2u, QueryRTRegInt("Runtime", "Limit"));
  use_machine();
  EXPECT_EQ(1u, QueryRTRegInt("Runtime", "Limit")) << "the machine keeps its first value";
  EXPECT_EQ("first", Str(QueryRTRegString(nullptr, "Where")));
  // A value that only the machine holds is not found by the reads.
  EXPECT_EQ(1u, SetRTRegInt(nullptr, "MachineOnly", 5));
  use_user();
  fs::remove(user_file());
  EXPECT_EQ(0u, QueryRTRegInt(nullptr, "MachineOnly"));
  EXPECT_EQ(0u, QueryRTRegArray(nullptr));
}

TEST_F(Registry, AFailedUserWriteFailsAndLeavesTheMachineHiveAlone) {
  put(dir + "/blocker", "a file where the user's configuration directory should be");
  setenv("XDG_CONFIG_HOME", (dir + "/blocker").c_str(), 1);
  EXPECT_EQ(0u, SetRTRegInt(nullptr, "X", 1));
  EXPECT_EQ(0u, SetRTRegString(nullptr, "Y", S("y")));
  EXPECT_FALSE(fs::exists(machine_file()));
}

TEST_F(Registry, ArraysListNameAndValue) {
  EXPECT_EQ(0u, QueryRTRegArray("Nothing")) << "a missing key is the null array";
  SetRTRegInt("List", "Number", 42);
  SetRTRegString("List", "Name", S("Ann"));
  SetRTRegInt("List", "Big", 4000000000u);
  SetRTRegString("List", nullptr, S("d"));
  SetRTRegInt("List", "number", 43);  // the same value as "Number"
  const std::vector<std::string> expect = {"Number=43", "Name=Ann", "Big=4000000000", "=d"};
  EXPECT_EQ(expect, elements(QueryRTRegArray("List")));
  EXPECT_EQ(expect, elements(QueryRTRegArray("LIST")));

  // A key holding one DWORD.
  SetRTRegInt("One", "N", 7);
  EXPECT_EQ(std::vector<std::string>{"N=7"}, elements(QueryRTRegArray("One")));

  // A key with no values of its own (only a key below it) is an empty array.
  SetRTRegInt("Parent\\Child", "N", 1);
  const uint32_t parent = QueryRTRegArray("Parent");
  ASSERT_NE(0u, parent);
  EXPECT_EQ(0u, ALen(parent));

  // Values of other types show their names only.
  put(user_file(), slurp(user_file()) + kBase + "\\Odd]\nRaw = hex(3):01,02\nNone = hex(0):\n");
  EXPECT_EQ((std::vector<std::string>{"Raw=", "None="}), elements(QueryRTRegArray("Odd")));
}

TEST_F(Registry, DeletingAKeyTakesTheKeysBelowIt) {
  SetRTRegInt("Tree", "A", 1);
  SetRTRegInt("Tree\\Branch", "B", 2);
  SetRTRegInt("Treetop", "C", 3);
  EXPECT_EQ(1u, DeleteRTRegKey("tree"));
  EXPECT_EQ(0u, QueryRTRegArray("Tree"));
  EXPECT_EQ(0u, QueryRTRegInt("Tree\\Branch", "B"));
  EXPECT_EQ(3u, QueryRTRegInt("Treetop", "C")) << "a key whose name only begins alike stays";
  EXPECT_EQ(0u, DeleteRTRegKey("Tree")) << "nothing left to delete";
  EXPECT_EQ(0u, DeleteRTRegKey(nullptr)) << "the base key itself is not deleted";
  EXPECT_EQ(0u, DeleteRTRegKey(""));
  // Deleting works on the user's hive: the machine's copy stays.
  use_machine();
  EXPECT_EQ(1u, QueryRTRegInt("Tree", "A"));
}

TEST_F(Registry, LongPathsAndNamesAreRefused) {
  const size_t base = std::strlen("Software\\Brenlow\\Zuleno Applications\\");
  const std::string fits(2047 - base, 'k'), over(2048 - base, 'k');
  EXPECT_EQ(1u, SetRTRegInt(fits.c_str(), "N", 1));
  EXPECT_EQ(1u, QueryRTRegInt(fits.c_str(), "N"));
  EXPECT_EQ(0u, SetRTRegInt(over.c_str(), "N", 1));
  EXPECT_EQ(0u, SetRTRegString(over.c_str(), "N", S("x")));
  EXPECT_EQ(0u, QueryRTRegInt(over.c_str(), "N"));
  EXPECT_EQ(0u, QueryRTRegArray(over.c_str()));
  const std::string huge(100000, 'k');
  EXPECT_EQ(0u, SetRTRegInt(huge.c_str(), "N", 1));

  const std::string name_fits(259, 'n'), name_over(260, 'n');
  EXPECT_EQ(1u, SetRTRegInt("Names", name_fits.c_str(), 1));
  EXPECT_EQ(1u, QueryRTRegInt("Names", name_fits.c_str()));
  EXPECT_EQ(0u, SetRTRegInt("Names", name_over.c_str(), 1));
  EXPECT_EQ(0u, QueryRTRegInt("Names", name_over.c_str()));
  // Subkeys that the file could not hold on one section line are refused as well.
  EXPECT_EQ(0u, SetRTRegInt("two\nlines", "N", 1));
  EXPECT_EQ(0u, SetRTRegInt("trailing ", "N", 1));
  // Values have no length limit of their own.
  const std::string long_value(10000, 'v');
  EXPECT_EQ(1u, SetRTRegString("Names", "Long", S(long_value)));
  EXPECT_EQ(long_value, Str(QueryRTRegString("Names", "Long")));
}

TEST_F(Registry, AHiveEditedByHandReadsBackAndKeepsItsComments) {
  put(user_file(),
      "; written by hand\r\n"
      "\r\n"
      "   [ Software\\Brenlow\\Zuleno Applications\\Runtime ]   \r\n"
      "# a comment\n"
      "\tMaxDynSpace=dword:200000\n"
      "  \"Name = odd\"   =   sz:\"x\\x41\\\"y\"   ; trailing comment\n"
      "Path =expand_sz:\"%HOME%/data\"\n"
      "spaced name = SZ:\"s\"\n"
      "@ = sz:\"dflt\"\n"
      "[software\\brenlow\\zuleno applications\\runtime]\n"
      "Later = dword:0000000a\n");
  EXPECT_EQ(0x200000u, QueryRTRegInt("Runtime", "MaxDynSpace"));
  EXPECT_EQ("xA\"y", Str(QueryRTRegString("Runtime", "Name = odd")));
  EXPECT_EQ("%HOME%/data", Str(QueryRTRegString("Runtime", "Path")));
  EXPECT_EQ("s", Str(QueryRTRegString("Runtime", "spaced name")));
  EXPECT_EQ("dflt", Str(QueryRTRegString("Runtime", nullptr)));
  EXPECT_EQ(10u, QueryRTRegInt("Runtime", "later"));
  EXPECT_EQ(6u, ALen(QueryRTRegArray("Runtime")));

  // A write changes its own line and keeps everything else.
  EXPECT_EQ(1u, SetRTRegInt("Runtime", "MaxDynSpace", 0x400000));
  EXPECT_EQ(1u, SetRTRegString("Runtime", "New", S("n")));
  const std::string after = slurp(user_file());
  for (const char *kept : {"; written by hand", "# a comment", "; trailing comment",
                           "spaced name = SZ:\"s\""})
    EXPECT_NE(std::string::npos, after.find(kept)) << kept;
  EXPECT_NE(std::string::npos, after.find("MaxDynSpace = dword:00400000"));
  EXPECT_EQ(std::string::npos, after.find("200000"));
  EXPECT_EQ(0x400000u, QueryRTRegInt("Runtime", "MaxDynSpace"));
  EXPECT_EQ("n", Str(QueryRTRegString("Runtime", "New")));
  EXPECT_EQ("xA\"y", Str(QueryRTRegString("Runtime", "Name = odd")));
}

TEST_F(Registry, ADamagedHiveIsReportedAndNeverOverwritten) {
  struct {
    const char *what, *text;
  } const cases[] = {
      {"a line that is no value", "[Software\\Brenlow\\Zuleno Applications]\nA = dword:1\njunk\n"},
      {"a value before any key", "A = dword:1\n"},
      {"an unknown type", "[K]\nA = qword:1\n"},
      {"an open quote", "[K]\nA = sz:\"abc\n"},
      {"a bad escape", "[K]\nA = sz:\"a\\qb\"\n"},
      {"nine hex digits", "[K]\nA = dword:123456789\n"},
      {"an unclosed key", "[K\nA = dword:1\n"},
      {"a later format", "; zuleno settings, format 9\n[K]\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    put(user_file(), c.text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0u, SetRTRegInt(nullptr, "A", 2));
    EXPECT_EQ(0u, DeleteRTRegKey("K"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.text, slurp(user_file())) << "the damaged hive is left as it was";
    EXPECT_EQ(0u, QueryRTRegInt(nullptr, "A"));
    EXPECT_EQ(0u, QueryRTRegArray(nullptr));
    // Each damaged file is reported once per process (the first case of each path).
    if (&c == &cases[0]) {
      EXPECT_NE(std::string::npos, err.find(user_file())) << err;
      EXPECT_NE(std::string::npos, err.find("line 3")) << err;
    }
  }
  // Once the person mends it, the hive works again.
  put(user_file(), "[Software\\Brenlow\\Zuleno Applications]\nA = dword:1\n");
  EXPECT_EQ(1u, SetRTRegInt(nullptr, "A", 2));
  EXPECT_EQ(2u, QueryRTRegInt(nullptr, "A"));
}

// Runs fn in a child process (after the runtime started in this one); its exit status.
template <class F>
int in_child(F &&fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(Registry, ValuesWrittenByOneProcessAreReadByAnother) {
  EXPECT_EQ(0, in_child([] { return SetRTRegString("Shared", "From", S("child")) ? 0 : 1; }));
  EXPECT_EQ("child", Str(QueryRTRegString("Shared", "From")));
  SetRTRegInt("Shared", "Back", 9);
  EXPECT_EQ(0, in_child([] { return QueryRTRegInt("Shared", "Back") == 9 ? 0 : 1; }));
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 1000;
  pid_t pids[2];
  for (int p = 0; p < 2; ++p) {
    pids[p] = fork();
    if (pids[p] == 0) {
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (!SetRTRegInt("Race", name.c_str(), uint32_t(i))) ++failed;
      }
      _exit(failed ? 1 : 0);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write reported failure";
  }
  const std::vector<std::string> all = elements(QueryRTRegArray("Race"));
  EXPECT_EQ(size_t(2 * kEach), all.size());
  std::map<std::string, int> seen;
  for (const std::string &e : all) seen[e]++;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < kEach; ++i) {
      const std::string e = "p" + std::to_string(p) + "_" + std::to_string(i) + "=" + std::to_string(i);
      EXPECT_EQ(1, seen[e]) << e;
    }
  // Both hives stayed well formed.
  use_machine();
  EXPECT_EQ(size_t(2 * kEach), elements(QueryRTRegArray("Race")).size());
}

TEST_F(Registry, AWriterKilledInTheMiddleLeavesTheLastCompleteHive) {
  // Every write waits 3 ms between its temporary file and the rename, so that most kills
  // land inside a write.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("ZU_SETTINGS_PAUSE", "3000", 1);
      for (uint32_t i = 0;; ++i) SetRTRegInt("Crash", ("v" + std::to_string(i)).c_str(), i);
    }
    // Once the writer has got going (however loaded the machine is), a while longer.
    for (int wait = 0; wait < 2000 && QueryRTRegArray("Crash") == 0; ++wait) usleep(5000);
    usleep(7000 + 5000 * round);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The hive holds a run v0, v1, ... without gaps, each with its own number.
    const std::vector<std::string> all = elements(QueryRTRegArray("Crash"));
    ASSERT_FALSE(all.empty());
    for (size_t i = 0; i < all.size(); ++i)
      EXPECT_EQ("v" + std::to_string(i) + "=" + std::to_string(i), all[i]);
    DeleteRTRegKey("Crash");
  }
  // The next writer removed what the killed one left behind.
  SetRTRegInt(nullptr, "After", 1);
  for (const auto &e : fs::directory_iterator(dir + "/user/zuleno"))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".tmp.")) << e.path();
}

TEST_F(Registry, AUserWhoCannotWriteTheMachineHiveStillStoresValues) {
  // The machine's hive holds a value already; its directory is not writable for the user.
  SetRTRegInt(nullptr, "Machine", 1);
  const std::string machine_before = slurp(machine_file());
  fs::remove_all(dir + "/user");
  fs::create_directories(dir + "/user");
  const bool root = geteuid() == 0;
  if (root) {
    chmod(dir.c_str(), 0755);
    chmod((dir + "/user").c_str(), 0777);
  } else {
    chmod((dir + "/machine/zuleno").c_str(), 0555);
  }
  const int status = in_child([root] {
    if (root && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                 setresuid(65534, 65534, 65534) != 0))
      return 2;
    if (!SetRTRegString("Mine", "Name", S("kept"))) return 3;
    if (!SetRTRegInt(nullptr, "Machine", 2)) return 4;
    if (Str(QueryRTRegString("Mine", "Name")) != "kept") return 5;
    if (QueryRTRegInt(nullptr, "Machine") != 2) return 6;
    return 0;
  });
  chmod((dir + "/machine/zuleno").c_str(), 0755);
  if (status == 2) GTEST_SKIP() << "cannot become the user nobody here";
  EXPECT_EQ(0, status) << "the step that failed (see the child above)";
  EXPECT_EQ(machine_before, slurp(machine_file()));
}

TEST_F(Registry, TheCollectorTakesItsSpaceLimitFromTheStore) {
  Runtime::TearDown();
  ASSERT_EQ(1u, SetRTRegInt("Runtime", "MaxDynSpace", 0x800000));
  ASSERT_EQ(0, zutest::start_runtime());
  EXPECT_EQ(0x800000u, DynInfoFree()) << "the reservation of a semispace";
  RTExit();
  // The environment variable overrides the store; a value of 0 means the default.
  setenv("ZU_MAX_DYN_SPACE", "0x1000000", 1);
  ASSERT_EQ(0, zutest::start_runtime());
  EXPECT_EQ(0x1000000u, DynInfoFree());
  RTExit();
  unsetenv("ZU_MAX_DYN_SPACE");
  ASSERT_EQ(1u, SetRTRegInt("Runtime", "MaxDynSpace", 0));
  Runtime::SetUp();
  EXPECT_NE(0x800000u, DynInfoFree()) << "a stored 0 means the default";
  EXPECT_GE(DynInfoFree(), 0x1000000u);
}

}  // namespace
