// EncodeBase64 of a 100 MB file of random bytes against coreutils' base64 -w 72 of the same
// file, in one run; prints MB/s of both and the ratio. Both write their output to a file in
// the same temporary directory, which is removed at the end; both outputs are compared
// (base64's LF line ends taken as CR LF), so a wrong encoding is not timed as a fast one.
// Then the byte-at-a-time loop of one FRead3 and one FWrite3 call per byte, the transfer the
// encoder's blocks replace, runs on the first 1 MB, for the difference the blocks make.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

constexpr uint32_t kBytes = 100u * 1024 * 1024;
constexpr uint32_t kSmall = 1u * 1024 * 1024;
constexpr double kMB = kBytes / (1024.0 * 1024.0);

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// base64 -w 72 IN > OUT; the seconds it took, or -1 when it failed.
double run_base64(const std::string &in, const std::string &out) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char *argv[] = {const_cast<char *>("base64"), const_cast<char *>("-w"),
                  const_cast<char *>("72"), const_cast<char *>(in.c_str()), nullptr};
  const auto t = std::chrono::steady_clock::now();
  pid_t pid;
  const int r = posix_spawnp(&pid, "base64", &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t);
}

std::string slurp(const std::string &path) {
  std::string s;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The encoding of the Base64 groups one byte at a time through the file functions.
uint32_t encode_bytewise(uint32_t in, uint32_t out) {
  static const char abc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  uint8_t g[3];
  uint32_t n = 0, col = 0, total = 0;
  auto emit = [&](char c) { total += FWrite3(out, &c, 1); };
  auto group = [&](uint32_t k) {
    const uint32_t v = (g[0] << 16) | ((k > 1 ? g[1] : 0) << 8) | (k > 2 ? g[2] : 0);
    emit(abc[v >> 18]);
    emit(abc[(v >> 12) & 63]);
    emit(k > 1 ? abc[(v >> 6) & 63] : '=');
    emit(k > 2 ? abc[v & 63] : '=');
    if ((col += 4) == 72) {
      emit('\r');
      emit('\n');
      col = 0;
    }
  };
  uint8_t b;
  while (FRead3(in, &b, 1) == 1) {
    g[n++] = b;
    if (n == 3) {
      group(3);
      n = 0;
    }
  }
  if (n) group(n);
  if (col) {
    emit('\r');
    emit('\n');
  }
  return total;
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  char tmpl[] = "/tmp/zu-bench-encoders-XXXXXX";
  if (!mkdtemp(tmpl)) {
    std::fprintf(stderr, "no temporary directory\n");
    return 1;
  }
  const std::string dir = tmpl, in = dir + "/in", out = dir + "/out", peer = dir + "/peer",
                    small = dir + "/small";
  {
    std::mt19937 rng(100);
    std::vector<uint32_t> block(1 << 16);
    FILE *f = std::fopen(in.c_str(), "wb");
    for (uint32_t done = 0; f && done < kBytes; done += block.size() * 4) {
      for (uint32_t &w : block) w = rng();
      std::fwrite(block.data(), 4, block.size(), f);
    }
    if (f) std::fclose(f);
    f = std::fopen(small.c_str(), "wb");
    const std::string head = slurp(in).substr(0, kSmall);
    if (f) {
      std::fwrite(head.data(), 1, head.size(), f);
      std::fclose(f);
    }
  }
  int rc = 0;
  // Both read the input once first, so that both find it in the file cache.
  run_base64(in, peer);
  uint32_t hi = FOpen2(in.c_str(), 0), ho = FCreate2(out.c_str(), 0);
  auto t = std::chrono::steady_clock::now();
  const uint32_t written = EncodeBase64(hi, ho);
  const double zu = seconds_since(t);
  FClose(hi);
  FClose(ho);
  const double theirs = run_base64(in, peer);

  std::string expect;
  {
    const std::string lf = slurp(peer);
    expect.reserve(lf.size() + lf.size() / 72 + 2);
    for (char c : lf) {
      if (c == '\n') expect += '\r';
      expect += c;
    }
  }
  const std::string got = slurp(out);
  if (theirs < 0) {
    std::printf("base64 of coreutils: not available or failed; no comparison\n");
    rc = 1;
  } else if (got != expect || written != got.size()) {
    std::printf("EncodeBase64 differs from base64 -w 72 (or its count is wrong); no figures\n");
    rc = 1;
  } else {
    std::printf("EncodeBase64 100 MB: %.1f MB/s (%.3f s)\n", kMB / zu, zu);
    std::printf("base64 -w 72 100 MB: %.1f MB/s (%.3f s)\n", kMB / theirs, theirs);
    std::printf("ratio of throughput zuleno/base64: %.2f\n", theirs / zu);
  }

  hi = FOpen2(small.c_str(), 0);
  ho = FCreate2(out.c_str(), 0);
  t = std::chrono::steady_clock::now();
  const uint32_t bytewise = encode_bytewise(hi, ho);
  const double bw = seconds_since(t);
  FClose(hi);
  FClose(ho);
  hi = FOpen2(small.c_str(), 0);
  ho = FCreate2(out.c_str(), 0);
  t = std::chrono::steady_clock::now();
  const uint32_t blocks = EncodeBase64(hi, ho);
  const double bl = seconds_since(t);
  FClose(hi);
  FClose(ho);
  if (bytewise != blocks) {
    std::printf("the byte-at-a-time loop wrote %u bytes, EncodeBase64 %u; no figures\n", bytewise,
                blocks);
    rc = 1;
  } else {
    std::printf("1 MB one byte per call: %.1f MB/s (%.3f s); in blocks: %.1f MB/s (%.3f s); ratio %.1f\n",
                1 / bw, bw, 1 / bl, bl, bw / bl);
  }
  for (const std::string &p : {in, out, peer, small}) std::remove(p.c_str());
  rmdir(dir.c_str());
  RTExit();
  return rc;
}
