// The external sort through its exported entries, driven as a database driver drives it:
// records of 1, 10 and 300 bytes under one to three keys (text ascending and descending,
// text without case, signed numbers, dates as digits), in memory, spilled after a few runs,
// and spilled at once with several merge passes; each order checked by Python's sorted()
// (tests/scripts/sort_check.py), the largest against LC_ALL=C sort. Also: the nation
// collation deciding text keys, an empty sort, the control record's layout, the errors
// (run table full, too little memory to merge, a file that cannot be made, written or read
// back), and no temporary file left after SortEnd, an error or a killed process.
#include "helpers/pcode_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/dbsort.h>
#include <zuleno/errors.h>
#include <zuleno/nation.h>
#include <zuleno/runtime.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zutest;
namespace fs = std::filesystem;

namespace {

std::string source_dir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/'));
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct key {
  uint32_t offset, length, flags;
  const char *check;  // the kind letters of sort_check.py
};

// What one sort did.
struct outcome {
  std::string out;            // the records delivered, in order
  int32_t complete = 0;       // SortComplete's result
  int first_file_run = -1;    // the run after whose SortSort the temporary file existed
  std::string temp_name;      // the file's name, when there was one
  bool file_visible = false;  // whether that name existed while the sort ran
  uint32_t runs = 0;
  uint32_t file_kb = 0, total_kb = 0;  // the file's end and the data, after SortComplete
};

void ZU_STDCALL collect(const void *rec, void *arg) {
  auto *o = static_cast<std::pair<std::string *, uint32_t> *>(arg);
  o->first->append(static_cast<const char *>(rec), o->second);
}

// Hands the records over run by run, as a driver does, then completes and ends the sort.
outcome run_sort(const std::string &data, uint32_t size, const std::vector<key> &keys,
                 uint32_t budget) {
  outcome o;
  const uint32_t n = static_cast<uint32_t>(data.size() / size);
  ZU_SORTCTL s;
  EXPECT_EQ(0, SortInit(&s, n, size, static_cast<uint32_t>(keys.size()), budget));
  for (uint32_t k = 0; k < keys.size(); ++k)
    EXPECT_EQ(0, SortSetField(&s, k, keys[k].offset, keys[k].length, keys[k].flags));
  uint32_t given = 0;
  while (given < n) {
    if (SortAdvance(&s) != 0) break;
    ZU_SORTRUN *r = ZuSortRun(&s, s.current);
    const uint32_t m = std::min(r->perBuffer, n - given);
    memcpy(r->buffer, data.data() + size_t(given) * size, size_t(m) * size);
    if (SortSort(&s) != 0) break;
    given += m;
    ++o.runs;
    if ((s.tempFlag & ZU_SORT_HAS_FILE) && o.first_file_run < 0) {
      o.first_file_run = static_cast<int>(o.runs - 1);
      o.temp_name = s.tempName;
      o.file_visible = fs::exists(o.temp_name);
    }
  }
  std::pair<std::string *, uint32_t> sink{&o.out, size};
  o.complete = SortComplete(&s, budget, collect, &sink);
  o.file_kb = s.tempEndKB;
  o.total_kb = s.totalKB;
  EXPECT_EQ(0, SortEnd(&s));
  return o;
}

// Records of the given size with random printable bytes (digits for date fields, signed
// numbers little-endian where a key wants them).
std::string make_records(uint32_t n, uint32_t size, const std::vector<key> &keys, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string d(size_t(n) * size, '\0');
  for (uint32_t i = 0; i < n; ++i) {
    char *r = d.data() + size_t(i) * size;
    // Few distinct values, so that equal keys are common.
    for (uint32_t j = 0; j < size; ++j) r[j] = static_cast<char>("aAbBcC09 z"[rng() % 10]);
    for (const key &k : keys) {
      if (k.flags & ZU_SF_SIGNED) {
        const int32_t v = static_cast<int32_t>(rng() % 2001) - 1000 + ((rng() % 8 == 0) ? INT32_MIN / 2 : 0);
        memcpy(r + k.offset, &v, 4);
      } else if (std::string(k.check) == "date") {
        char date[9];
        snprintf(date, sizeof date, "%04u%02u%02u", 1990 + rng() % 40, 1 + rng() % 12, 1 + rng() % 28);
        memcpy(r + k.offset, date, 8);
      }
    }
  }
  return d;
}

std::vector<std::string> sort_files(const std::string &dir) {
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("SRT", 0) == 0) found.push_back(e.path().string());
  return found;
}

bool big_sizes_allowed() {
#ifdef ZU_SANITIZE
  return false;
#else
  const char *stress = getenv("ZU_GC_STRESS");
  return !(stress && *stress && strcmp(stress, "0") != 0);
#endif
}

class Sort : public PcodeRuntime {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zu-sort-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    setenv("TMPDIR", dir.c_str(), 1);
    unsetenv("ZU_SORT_FREE_KB");
    PcodeRuntime::SetUp();
    _SetDict(1, USUAL{0, ZU_T_LOGIC});  // text keys in byte order unless a case asks
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    EXPECT_TRUE(sort_files(dir).empty()) << "a sort file was left behind";
    unsetenv("ZU_SORT_FREE_KB");
    unsetenv("TMPDIR");
    fs::remove_all(dir);
  }
  // Runs sort_check.py on the input and the output.
  void check_order(const std::string &in, const outcome &o, uint32_t size,
                   const std::vector<key> &keys) {
    write_file(dir + "/in.dat", in);
    write_file(dir + "/out.dat", o.out);
    std::string cmd = "python3 " + source_dir() + "/scripts/sort_check.py " + dir + "/in.dat " +
                      dir + "/out.dat " + std::to_string(size);
    for (const key &k : keys) {
      const std::string kind = std::string(k.check) == "date" ? "b" : k.check;
      cmd += " " + std::to_string(k.offset) + ":" + std::to_string(k.length) + ":" + kind;
    }
    cmd += " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(nullptr, p);
    char line[512];
    std::string said;
    while (fgets(line, sizeof line, p)) said += line;
    EXPECT_EQ(0, pclose(p)) << said;
    fs::remove(dir + "/in.dat");
    fs::remove(dir + "/out.dat");
  }
  std::string dir;
};

// --- order ---------------------------------------------------------------------------------
struct order_case {
  const char *name;
  uint32_t size;
  std::vector<key> keys;
  uint32_t budget;
  std::vector<uint32_t> counts;
};

const order_case kOrderCases[] = {
    {"1-byte records", 1, {{0, 1, ZU_SF_BYTES, "b"}}, 64, {0, 1, 7, 5000, 70000}},
    {"10-byte, text and a descending number", 10,
     {{0, 5, 0, "b"}, {6, 4, ZU_SF_SIGNED | ZU_SF_DESCEND, "sd"}}, 16, {1, 2, 1000, 20000}},
    {"10-byte, descending text", 10, {{1, 8, ZU_SF_DESCEND, "bd"}}, 16, {20000}},
    {"300-byte, three keys", 300,
     {{10, 20, ZU_SF_NOCASE | ZU_SF_DESCEND, "cd"}, {40, 8, ZU_SF_BYTES, "date"},
      {100, 4, ZU_SF_SIGNED, "s"}},
     64, {3, 2000, 6000}},
};

// How free memory reads: as the system has it, low enough to spill after a few runs
// (checked per case below), or so low that every run spills and the merge takes passes.
struct memory_case {
  const char *name;
  const char *free_kb;
};
const memory_case kMemoryCases[] = {{"in memory", nullptr}, {"spilled, passes", "100"}};

TEST_F(Sort, RecordsComeOutInKeyOrderInMemoryAndSpilled) {
  for (const order_case &c : kOrderCases) {
    for (const memory_case &m : kMemoryCases) {
      if (m.free_kb) setenv("ZU_SORT_FREE_KB", m.free_kb, 1);
      else unsetenv("ZU_SORT_FREE_KB");
      for (uint32_t n : c.counts) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << m.name << ", " << n << " records");
        const std::string in = make_records(n, c.size, c.keys, n * 7 + c.size);
        const outcome o = run_sort(in, c.size, c.keys, c.budget);
        EXPECT_EQ(0, o.complete);
        EXPECT_TRUE(pc_errors.empty());
        if (!m.free_kb) {
          EXPECT_EQ(-1, o.first_file_run);
        } else if (n == c.counts.back()) {
          // The largest count of each case spills from the first run and merges in passes:
          // the passes write more than the data to the file.
          EXPECT_EQ(0, o.first_file_run);
          EXPECT_GT(o.file_kb, o.total_kb);
        }
        if (o.first_file_run >= 0) {
          EXPECT_EQ(dir + "/SRT", o.temp_name.substr(0, dir.size() + 4));
          EXPECT_FALSE(o.file_visible) << "the sort file is unlinked once open";
        }
        check_order(in, o, c.size, c.keys);
      }
    }
  }
}

TEST_F(Sort, FreeMemoryRunningShortSpillsAfterAFewRuns) {
  // 20000 records of 10 bytes with a 16 KB budget: runs of 11 KB, 21 run entries, so the
  // file is made once free memory reads below 8 * 21 units of 2 KB (336 KB). With 370 KB
  // free less the buffers held, the fourth run is the first one written.
  setenv("ZU_SORT_FREE_KB", "370", 1);
  const std::vector<key> keys{{0, 10, ZU_SF_BYTES, "b"}};
  const std::string in = make_records(20000, 10, keys, 5);
  const outcome o = run_sort(in, 10, keys, 16);
  EXPECT_EQ(0, o.complete);
  EXPECT_EQ(3, o.first_file_run);
  EXPECT_EQ(18u, o.runs);
  check_order(in, o, 10, keys);
}

// A locale comparison that orders letters backwards (z first) and ignores case.
uint32_t backwards_calls;
int32_t ZU_STDCALL backwards(uint32_t, uint32_t, const char *a, int32_t la, const char *b,
                             int32_t lb) {
  ++backwards_calls;
  const int32_t n = std::min(la, lb);
  for (int32_t i = 0; i < n; ++i) {
    const int x = tolower(static_cast<unsigned char>(a[i])), y = tolower(static_cast<unsigned char>(b[i]));
    if (x != y) return x > y ? ZU_CMP_LESS : ZU_CMP_GREATER;
  }
  return la == lb ? ZU_CMP_EQUAL : la < lb ? ZU_CMP_LESS : ZU_CMP_GREATER;
}

TEST_F(Sort, RecordsThatLeaveTheEndOfEveryBufferUnusedStillFitTheRunTable) {
  // 300-byte records fill a 63 KB buffer with 215 records and 12 bytes to spare. Sizing the
  // last runs by the KB left rather than the records left would need more runs than the
  // table has entries (470 of 469 here).
  const std::vector<key> keys{{0, 12, ZU_SF_BYTES, "b"}, {200, 4, ZU_SF_SIGNED, "s"}};
  const std::string in = make_records(100000, 300, keys, 11);
  const outcome o = run_sort(in, 300, keys, 64);
  EXPECT_EQ(0, o.complete);
  EXPECT_TRUE(pc_errors.empty());
  EXPECT_EQ(466u, o.runs);
  check_order(in, o, 300, keys);
}

TEST_F(Sort, NationCollationDecidesTextKeys) {
  void *old = NationBuiltinHook(0, reinterpret_cast<void *>(&backwards));
  _SetDict(1, USUAL{1, ZU_T_LOGIC});
  for (const char *free_kb : {static_cast<const char *>(nullptr), "100"}) {
    if (free_kb) setenv("ZU_SORT_FREE_KB", free_kb, 1);
    else unsetenv("ZU_SORT_FREE_KB");
    const std::vector<key> keys{{0, 6, 0, "b"}};
    std::mt19937 rng(9);
    std::string in;
    for (int i = 0; i < 3000; ++i)
      for (int j = 0; j < 8; ++j) in += "abcXYZxyz"[rng() % 9];
    backwards_calls = 0;
    const outcome o = run_sort(in, 8, keys, 8);
    EXPECT_EQ(0, o.complete);
    EXPECT_GT(backwards_calls, 3000u);
    std::vector<std::string> want;
    for (size_t i = 0; i < in.size(); i += 8) want.push_back(in.substr(i, 6));
    std::sort(want.begin(), want.end(), [&](const std::string &a, const std::string &b) {
      return backwards(0, 0, a.data(), 6, b.data(), 6) == ZU_CMP_LESS;
    });
    std::vector<std::string> got;
    for (size_t i = 0; i < o.out.size(); i += 8) got.push_back(o.out.substr(i, 6));
    // Equal keys under the collation may differ in case: compare them folded.
    auto fold = [](std::string s) {
      for (char &ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      return s;
    };
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(fold(want[i]), fold(got[i])) << "record " << i;
  }
  NationBuiltinHook(0, old);
}

TEST_F(Sort, LargeSortsMatchCSortInMemoryAndInPasses) {
  if (!big_sizes_allowed()) GTEST_SKIP() << "2 000 000 records only in the plain pass";
  // 2 000 000 lines of 9 letters: the key is the whole line, so C sort's order is the
  // sort's order byte for byte.
  std::mt19937 rng(77);
  const uint32_t n = 2000000;
  std::string in(size_t(n) * 10, '\n');
  for (uint32_t i = 0; i < n; ++i)
    for (int j = 0; j < 9; ++j) in[size_t(i) * 10 + j] = static_cast<char>('a' + rng() % 26);
  write_file(dir + "/in.txt", in);
  ASSERT_EQ(0, system(("LC_ALL=C sort -S 64M --parallel=1 " + dir + "/in.txt -o " + dir +
                       "/want.txt").c_str()));
  const std::string want = read_file(dir + "/want.txt");
  for (const char *free_kb : {static_cast<const char *>(nullptr), "2048"}) {
    SCOPED_TRACE(free_kb ? "spilled" : "in memory");
    if (free_kb) setenv("ZU_SORT_FREE_KB", free_kb, 1);
    else unsetenv("ZU_SORT_FREE_KB");
    const outcome o = run_sort(in, 10, {{0, 9, ZU_SF_BYTES, "b"}}, 64);
    EXPECT_EQ(0, o.complete);
    EXPECT_EQ(free_kb ? 0 : -1, o.first_file_run);
    EXPECT_TRUE(o.out == want) << "the order differs from C sort";
  }
  fs::remove(dir + "/in.txt");
  fs::remove(dir + "/want.txt");
}

// --- the control record and an empty sort ------------------------------------------------------
TEST_F(Sort, AnEmptySortCompletesAndDeliversNothing) {
  ZU_SORTCTL s;
  memset(&s, 0xAB, sizeof s);
  EXPECT_EQ(0, SortInit(&s, 0, 16, 1, 64));
  EXPECT_EQ(0u, s.totalKB);
  EXPECT_EQ(4u, s.runCapacity);
  EXPECT_EQ(0u, s.runsUsed);
  EXPECT_EQ(0u, s.tempFlag);
  EXPECT_EQ(0, s.tempName[0]);
  std::string out;
  std::pair<std::string *, uint32_t> sink{&out, 16};
  EXPECT_EQ(0, SortComplete(&s, 64, collect, &sink));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(0, SortEnd(&s));
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Sort, RunTablesOfManyRunsAreSplitIntoBlocks) {
  // 1 000 000 records of 16 bytes in 4 KB runs: 3910 entries of 36 bytes, three blocks.
  ZU_SORTCTL s;
  ASSERT_EQ(0, SortInit(&s, 1000000, 16, 1, 1));
  EXPECT_EQ(1000000u * 16 / 1024, s.totalKB);
  EXPECT_EQ((1000000u - 1) / 256 + 4, s.runCapacity);
  ZU_SORTRUN **blocks = static_cast<ZU_SORTRUN **>(s.runs);
  EXPECT_EQ(blocks[1] + 5, ZuSortRun(&s, ZU_SORT_RUNS_PER_BLOCK + 5));
  EXPECT_EQ(blocks[2], ZuSortRun(&s, 2 * ZU_SORT_RUNS_PER_BLOCK));
  SortEnd(&s);
}

// --- failures ---------------------------------------------------------------------------------
TEST_F(Sort, AFullRunTableRaisesTheCreateError) {
  ZU_SORTCTL s;
  ASSERT_EQ(0, SortInit(&s, 10, 10, 1, 16));
  ASSERT_EQ(4u, s.runCapacity);
  SortSetField(&s, 0, 0, 10, ZU_SF_BYTES);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(0, SortAdvance(&s));
    ASSERT_EQ(0, SortSort(&s));
  }
  EXPECT_EQ(-1, SortAdvance(&s));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_CREATE), pc_errors[0].dwGenCode);
  EXPECT_EQ(1213u, pc_errors[0].dwSubCode);
  EXPECT_EQ(1u, pc_errors[0].dwTries);
  EXPECT_EQ(0u, pc_errors[0].fCanRetry | pc_errors[0].fCanDefault);
  SortEnd(&s);
}

TEST_F(Sort, TooLittleMemoryToMergeFourRunsRaisesOutOfMemory) {
  // 40 KB free: a quarter is 10 KB, less than 4 runs of the 4 KB minimum buffer.
  setenv("ZU_SORT_FREE_KB", "40", 1);
  const std::vector<key> keys{{0, 10, ZU_SF_BYTES, "b"}};
  const outcome o = run_sort(make_records(5000, 10, keys, 1), 10, keys, 16);
  EXPECT_EQ(-1, o.complete);
  EXPECT_TRUE(o.out.empty());
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_MEM), pc_errors[0].dwGenCode);
  EXPECT_EQ(1033u, pc_errors[0].dwSubCode);
  ASSERT_NE(nullptr, pc_errors[0].pszFileName);
  EXPECT_EQ(o.temp_name, std::string(pc_errors[0].pszFileName));
}

TEST_F(Sort, ARunThatCannotBeReadBackRaisesTheReadError) {
  setenv("ZU_SORT_FREE_KB", "100", 1);
  const std::vector<key> keys{{0, 10, ZU_SF_BYTES, "b"}};
  const std::string in = make_records(3000, 10, keys, 2);
  ZU_SORTCTL s;
  ASSERT_EQ(0, SortInit(&s, 3000, 10, 1, 16));
  SortSetField(&s, 0, 0, 10, ZU_SF_BYTES);
  for (uint32_t given = 0; given < 3000;) {
    ASSERT_EQ(0, SortAdvance(&s));
    ZU_SORTRUN *r = ZuSortRun(&s, s.current);
    const uint32_t m = std::min(r->perBuffer, 3000 - given);
    memcpy(r->buffer, in.data() + given * 10, m * 10);
    ASSERT_EQ(0, SortSort(&s));
    given += m;
  }
  ASSERT_TRUE(s.tempFlag & ZU_SORT_HAS_FILE);
  ASSERT_EQ(0, ftruncate(static_cast<int>(s.tempHandle), 1024));
  std::string out;
  std::pair<std::string *, uint32_t> sink{&out, 10};
  EXPECT_EQ(-1, SortComplete(&s, 16, collect, &sink));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(uint32_t(ZU_EG_READ), pc_errors[0].dwGenCode);
  EXPECT_EQ(1212u, pc_errors[0].dwSubCode);
  EXPECT_LT(out.size(), in.size());
  EXPECT_EQ(-1, SortComplete(&s, 16, collect, &sink)) << "a failed sort delivers nothing more";
  SortEnd(&s);
}

// Failures of the file itself, each in a child process whose limits make it fail. The
// child exits with 0 when everything it checked held, else with the number of the check.
int child_sort(const std::string &dir, uint32_t n, uint32_t expect_gen, uint32_t expect_sub,
               bool fail_in_complete) {
  const std::vector<key> keys{{0, 10, ZU_SF_BYTES, "b"}};
  const outcome o = run_sort(make_records(n, 10, keys, 3), 10, keys, 16);
  if (o.complete != -1) return 1;
  if (!o.out.empty()) return 2;
  if (pc_errors.empty()) return 3;
  const ErrInfo &e = pc_errors[0];
  if (e.dwGenCode != expect_gen || e.dwSubCode != expect_sub) return 4;
  if (!e.pszFileName || std::string(e.pszFileName).rfind(dir + "/SRT", 0) != 0) return 5;
  if (fail_in_complete && o.runs * 1126u < n) return 6;  // every run was handed over
  if (!sort_files(dir).empty()) return 7;
  return 0;
}

int child_without_descriptors(const std::string &dir) {
  struct rlimit r {};
  getrlimit(RLIMIT_NOFILE, &r);
  const rlim_t was = r.rlim_cur;
  const int next = dup(0);
  close(next);
  r.rlim_cur = static_cast<rlim_t>(next);
  setrlimit(RLIMIT_NOFILE, &r);
  pc_errors.clear();
  const std::vector<key> keys{{0, 10, ZU_SF_BYTES, "b"}};
  const outcome o = run_sort(make_records(10000, 10, keys, 3), 10, keys, 16);
  r.rlim_cur = was;
  setrlimit(RLIMIT_NOFILE, &r);
  if (o.complete != -1 || !o.out.empty() || pc_errors.size() != 1) return 1;
  if (pc_errors[0].dwGenCode != ZU_EG_CREATE || pc_errors[0].dwSubCode != 1214) return 2;
  if (!pc_errors[0].pszFileName || std::string(pc_errors[0].pszFileName).rfind(dir + "/SRT", 0) != 0)
    return 3;
  return sort_files(dir).empty() ? 0 : 4;
}

TEST_F(Sort, FileFailuresRaiseNamingTheFileAndDeliverNothing) {
  setenv("ZU_SORT_FREE_KB", "100", 1);
  // No descriptor left for the file.
  EXPECT_EXIT(_exit(child_without_descriptors(dir)), testing::ExitedWithCode(0), "");
  // The disk fills while the runs are written (a 20 KB file limit), or only while a merge
  // pass writes its new run (120 KB: the runs fit, the merged run does not).
  struct limit_case {
    rlim_t bytes;
    uint32_t records;
    bool in_complete;
  };
  for (const limit_case &c : {limit_case{20 * 1024, 10000, false}, limit_case{120 * 1024, 10000, true}}) {
    SCOPED_TRACE(testing::Message() << "file limit " << c.bytes);
    EXPECT_EXIT(
        {
          signal(SIGXFSZ, SIG_IGN);
          struct rlimit r {};
          r.rlim_cur = r.rlim_max = c.bytes;
          setrlimit(RLIMIT_FSIZE, &r);
          pc_errors.clear();
          _exit(child_sort(dir, c.records, ZU_EG_WRITE, 1214, c.in_complete));
        },
        testing::ExitedWithCode(0), "");
  }
}

TEST_F(Sort, AKilledSortLeavesNoFile) {
  setenv("ZU_SORT_FREE_KB", "100", 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ZU_SORTCTL s;
    SortInit(&s, 5000, 10, 1, 16);
    SortSetField(&s, 0, 0, 10, ZU_SF_BYTES);
    for (int i = 0; i < 3; ++i) {
      SortAdvance(&s);
      SortSort(&s);
    }
    if (!(s.tempFlag & ZU_SORT_HAS_FILE)) _exit(3);
    kill(getpid(), SIGKILL);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(SIGKILL, WTERMSIG(status));
  EXPECT_TRUE(sort_files(dir).empty());
}

}  // namespace
