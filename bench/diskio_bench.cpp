// Random reads of 1 KB pages through the page cache (PageRead) beside pread of the same
// pages in the same order, in one run. The hit path reads 400 pages that stay cached; the
// miss path reads a 64 MB file, 65 536 pages of which the cache keeps 512, so nearly every
// read takes a descriptor and reads the file. Both sides read the file through the system's
// file cache (it is read once before timing). Every read is checked to have given the
// page's bytes, so a failing read is not timed as a fast one. Prints ns per read and the
// ratio cache/pread.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kPage = 1024;
constexpr uint32_t kFilePages = 65536;  // 64 MB
constexpr uint32_t kHotPages = 400;
constexpr uint32_t kReads = 2000000;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The first word of page p is p: a read is checked by it.
struct result {
  double seconds = 0;
  uint64_t bad = 0;
};

result through_cache(uint32_t h, const std::vector<uint32_t> &order) {
  result r;
  const auto t = std::chrono::steady_clock::now();
  for (uint32_t p : order) {
    const void *b = PageRead(h, static_cast<int32_t>(p * kPage), kPage);
    uint32_t w = 0;
    if (b) std::memcpy(&w, b, 4);
    r.bad += !b || w != p;
  }
  r.seconds = seconds_since(t);
  return r;
}

result with_pread(int fd, const std::vector<uint32_t> &order) {
  result r;
  std::vector<char> buf(kPage);
  const auto t = std::chrono::steady_clock::now();
  for (uint32_t p : order) {
    const ssize_t got = pread(fd, buf.data(), kPage, off_t(p) * kPage);
    uint32_t w = 0;
    std::memcpy(&w, buf.data(), 4);
    r.bad += got != ssize_t(kPage) || w != p;
  }
  r.seconds = seconds_since(t);
  return r;
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  char name[] = "/tmp/zu-bench-diskio-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) {
    std::fprintf(stderr, "no temporary file\n");
    return 1;
  }
  std::vector<char> page(kPage, 'x');
  for (uint32_t p = 0; p < kFilePages; ++p) {
    std::memcpy(page.data(), &p, 4);
    if (write(fd, page.data(), kPage) != ssize_t(kPage)) {
      std::fprintf(stderr, "cannot write the file\n");
      return 1;
    }
  }
  const uint32_t h = FOpen2(name, ZU_FO_READ);
  int rc = h == ZU_FILE_BAD;
  std::mt19937 rng(42);
  std::vector<uint32_t> hot(kReads), cold(kReads);
  for (uint32_t &p : hot) p = rng() % kHotPages;
  for (uint32_t &p : cold) p = rng() % kFilePages;
  struct path {
    const char *name;
    const std::vector<uint32_t> &order;
  };
  const path paths[] = {{"hit ", hot}, {"miss", cold}};
  for (const path &p : paths) {
    if (rc) break;
    DiskioSLR(ZU_DISKIO_FLUSH);
    with_pread(fd, p.order);  // warms the system's cache for both sides
    if (p.order.data() == hot.data()) through_cache(h, p.order);
    const result c = through_cache(h, p.order);
    const result r = with_pread(fd, p.order);
    if (c.bad || r.bad) {
      std::printf("%s: %llu bad reads through the cache, %llu by pread; no figures\n", p.name,
                  (unsigned long long)c.bad, (unsigned long long)r.bad);
      rc = 1;
      break;
    }
    const double nc = c.seconds * 1e9 / kReads, np = r.seconds * 1e9 / kReads;
    std::printf("%s path, %u random 1 KB reads: PageRead %.0f ns, pread %.0f ns, "
                "ratio cache/pread %.2f\n",
                p.name, kReads, nc, np, nc / np);
  }
  if (h != ZU_FILE_BAD) FClose(h);
  close(fd);
  unlink(name);
  RTExit();
  return rc;
}
