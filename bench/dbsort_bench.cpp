// Sorts 10 000 000 records of 16 bytes (15 letters and a line feed) on their first 10 bytes
// with the external sort, reading them from a file and writing the result to a file, and
// lets GNU sort (LC_ALL=C, --parallel=1, -S the same memory) sort the same file, in one run.
// Two memory settings: the system's free memory (the sort keeps every run in memory, about
// 160 MB; GNU sort gets -S 160M) and 64 MB (the sort reads its free memory as 64 MB through
// ZU_SORT_FREE_KB and spills; GNU sort gets -S 64M). The key columns of both outputs are
// compared, so a wrong sort is not timed as a fast one. Prints seconds and the ratio
// zuleno/GNU.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t kRecords = 10000000;
constexpr uint32_t kSize = 16;
constexpr uint32_t kKey = 10;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct writer {
  uint32_t h;
  std::vector<char> buf;
  size_t used = 0;
  uint64_t written = 0;
  void flush() {
    if (used) written += FWrite3(h, buf.data(), static_cast<uint32_t>(used));
    used = 0;
  }
};

void ZU_STDCALL put(const void *rec, void *arg) {
  writer *w = static_cast<writer *>(arg);
  if (w->used + kSize > w->buf.size()) w->flush();
  std::memcpy(w->buf.data() + w->used, rec, kSize);
  w->used += kSize;
}

// Sorts in into out; seconds, or -1 when something failed.
double zuleno_sort(const std::string &in, const std::string &out) {
  const auto t = std::chrono::steady_clock::now();
  const uint32_t hin = FOpen2(in.c_str(), ZU_FO_READ);
  const uint32_t hout = FCreate2(out.c_str(), 0);
  if (hin == ZU_FILE_BAD || hout == ZU_FILE_BAD) return -1;
  ZU_SORTCTL s;
  bool ok = SortInit(&s, kRecords, kSize, 1, 1024) == 0 &&
            SortSetField(&s, 0, 0, kKey, ZU_SF_BYTES) == 0;
  for (uint32_t given = 0; ok && given < kRecords;) {
    ok = SortAdvance(&s) == 0;
    if (!ok) break;
    ZU_SORTRUN *r = ZuSortRun(&s, s.current);
    const uint32_t m = std::min(r->perBuffer, kRecords - given);
    ok = FRead3(hin, r->buffer, m * kSize) == m * kSize && SortSort(&s) == 0;
    given += m;
  }
  writer w{hout, std::vector<char>(1 << 20)};
  ok = ok && SortComplete(&s, 64 * 1024, put, &w) == 0;
  w.flush();
  SortEnd(&s);
  FClose(hin);
  FClose(hout);
  if (!ok || w.written != uint64_t(kRecords) * kSize) return -1;
  return seconds_since(t);
}

// GNU sort of in into out; seconds, or -1.
double gnu_sort(const std::string &in, const std::string &out, const std::string &dir,
                const char *memory) {
  std::vector<std::string> args = {"sort", "-S", memory, "--parallel=1", "-T", dir, "-o", out, in};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = {"LC_ALL=C"};
  for (char **e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0) env.push_back(*e);
  std::vector<char *> envp;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const auto t = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "sort", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t);
}

// True when both files hold the same keys in the same order.
bool same_keys(const std::string &a, const std::string &b) {
  FILE *fa = std::fopen(a.c_str(), "rb"), *fb = std::fopen(b.c_str(), "rb");
  bool same = fa && fb;
  char ra[kSize], rb[kSize];
  uint32_t n = 0;
  while (same) {
    const size_t x = std::fread(ra, 1, kSize, fa), y = std::fread(rb, 1, kSize, fb);
    if (x != y) same = false;
    else if (x == 0) break;
    else if (x != kSize || std::memcmp(ra, rb, kKey) != 0) same = false;
    else ++n;
  }
  if (fa) std::fclose(fa);
  if (fb) std::fclose(fb);
  return same && n == kRecords;
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  char tmpl[] = "/tmp/zu-bench-sort-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  const std::string dir = tmpl, in = dir + "/in.txt", ours = dir + "/zu.txt",
                    theirs = dir + "/gnu.txt";
  setenv("TMPDIR", dir.c_str(), 1);
  {
    FILE *f = std::fopen(in.c_str(), "wb");
    if (!f) return 1;
    std::mt19937 rng(2027);
    char rec[kSize];
    rec[kSize - 1] = '\n';
    for (uint32_t i = 0; i < kRecords; ++i) {
      for (uint32_t j = 0; j < kSize - 1; ++j) rec[j] = static_cast<char>('a' + rng() % 26);
      std::fwrite(rec, 1, kSize, f);
    }
    std::fclose(f);
  }
  struct setting {
    const char *name;
    const char *free_kb;  // ZU_SORT_FREE_KB, or none
    const char *gnu_memory;
  };
  const setting settings[] = {{"in memory", nullptr, "160M"}, {"64 MB", "65536", "64M"}};
  int rc = 0;
  for (const setting &st : settings) {
    if (st.free_kb) setenv("ZU_SORT_FREE_KB", st.free_kb, 1);
    else unsetenv("ZU_SORT_FREE_KB");
    const double zu = zuleno_sort(in, ours);
    const double gnu = gnu_sort(in, theirs, dir, st.gnu_memory);
    if (zu < 0 || gnu < 0 || !same_keys(ours, theirs)) {
      std::printf("%s: a sort failed or the orders differ (zuleno %.2f s, GNU sort %.2f s); "
                  "no figures\n",
                  st.name, zu, gnu);
      rc = 1;
    } else {
      std::printf("%s: 10 000 000 records of 16 bytes, 10-byte key: zuleno %.2f s, "
                  "GNU sort -S %s --parallel=1 %.2f s; ratio zuleno/GNU %.2f\n",
                  st.name, zu, st.gnu_memory, gnu, zu / gnu);
    }
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    std::fflush(stdout);
  }
  std::remove(in.c_str());
  rmdir(dir.c_str());
  RTExit();
  return rc;
}
