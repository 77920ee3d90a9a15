// Writes a 100 MB file with FWrite3 in 64 KB blocks and reads it back with FRead3 in 64 KB
// blocks, then lets dd (bs=64K) write and read the same file, in one run; prints MB/s of
// both and the ratios. The file lives in a temporary directory that is removed at the end.
// The runtime's side checks its byte counts and dd's side its exit status, so a failed
// transfer is not timed as a fast one. Neither side flushes to the disk: both measure the
// path through the system's file cache, the reads with the file already cached.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t kBlock = 64 * 1024;
constexpr uint32_t kBlocks = 1600;  // 1600 x 64 KB = 100 MB
constexpr double kMB = double(kBlock) * kBlocks / (1024.0 * 1024.0);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// Runs dd with the arguments; the seconds it took, or -1 when it failed.
double run_dd(const std::vector<std::string> &args) {
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>("dd"));
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(const_cast<char *>("status=none"));
  argv.push_back(nullptr);
  const auto t = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t);
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  char tmpl[] = "/tmp/zu-bench-files-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  const std::string dir = tmpl;
  const std::string path = dir + "/bench.dat";
  std::vector<char> block(kBlock);
  for (uint32_t i = 0; i < kBlock; ++i) block[i] = static_cast<char>('a' + i % 26);
  int rc = 0;

  auto t = std::chrono::steady_clock::now();
  uint32_t h = FCreate2(path.c_str(), 0);
  uint64_t written = 0;
  if (h != ZU_FILE_BAD) {
    for (uint32_t i = 0; i < kBlocks; ++i) written += FWrite3(h, block.data(), kBlock);
    FClose(h);
  }
  const double zu_write = seconds_since(t);

  t = std::chrono::steady_clock::now();
  h = FOpen2(path.c_str(), 0);
  uint64_t read = 0;
  if (h != ZU_FILE_BAD) {
    for (;;) {
      const uint32_t got = FRead3(h, block.data(), kBlock);
      if (got == 0) break;
      read += got;
    }
    FClose(h);
  }
  const double zu_read = seconds_since(t);
  const uint64_t want = uint64_t(kBlock) * kBlocks;
  if (written != want || read != want) {
    std::printf("the runtime wrote %llu and read %llu bytes of %llu; no figures\n",
                (unsigned long long)written, (unsigned long long)read, (unsigned long long)want);
    rc = 1;
  } else {
    const double dd_write = run_dd({"if=/dev/zero", "of=" + path, "bs=64K", "count=1600"});
    const double dd_read = run_dd({"if=" + path, "of=/dev/null", "bs=64K"});
    std::printf("FWrite3 100 MB in 64 KB blocks: %.1f MB/s (%.3f s)\n", kMB / zu_write, zu_write);
    std::printf("FRead3  100 MB in 64 KB blocks: %.1f MB/s (%.3f s)\n", kMB / zu_read, zu_read);
    if (dd_write < 0 || dd_read < 0) {
      std::printf("dd: not available or failed; no comparison\n");
    } else {
      std::printf("dd bs=64K write: %.1f MB/s (%.3f s), read: %.1f MB/s (%.3f s)\n",
                  kMB / dd_write, dd_write, kMB / dd_read, dd_read);
      std::printf("ratio of throughput zuleno/dd: write %.2f, read %.2f\n", dd_write / zu_write,
                  dd_read / zu_read);
    }
  }
  std::remove(path.c_str());
  rmdir(dir.c_str());
  RTExit();
  return rc;
}
