// A bounded fuzz run of the atom-table reader: mutations of a valid table file (cut
// short, bits flipped, words overwritten with random and with telling values, blocks
// copied over each other) are fed to ReadAtomTable. A refused file must leave the table in
// use as it was; an accepted one must be a table whose every atom is found by its name.
// Under the sanitizer build this also catches any read outside the image.
//
// ZU_ATOM_FUZZ_ITERATIONS and ZU_ATOM_FUZZ_SEED change the run's length and seed; by
// default it stops after 4000 files or 3 seconds, whichever comes first.
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace zutest;

namespace {

uint32_t env_or(const char *name, uint32_t fallback) {
  const char *v = getenv(name);
  return v && *v ? static_cast<uint32_t>(strtoul(v, nullptr, 0)) : fallback;
}

// One reusable file for the images.
struct ImageFile {
  FILE *f = tmpfile();
  ~ImageFile() { fclose(f); }
  uint32_t feed(const std::vector<uint8_t> &bytes) {
    const int fd = fileno(f);
    EXPECT_EQ(0, ftruncate(fd, 0));
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(static_cast<ssize_t>(bytes.size()), write(fd, bytes.data(), bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return static_cast<uint32_t>(fd);
  }
  std::vector<uint8_t> take_table() {
    const int fd = fileno(f);
    EXPECT_EQ(0, ftruncate(fd, 0));
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(0, WriteAtomTable(static_cast<uint32_t>(fd)));
    std::vector<uint8_t> out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
    lseek(fd, 0, SEEK_SET);
    EXPECT_EQ(static_cast<ssize_t>(out.size()), read(fd, out.data(), out.size()));
    return out;
  }
};

class Mutator {
 public:
  Mutator(const std::vector<uint8_t> &good, uint32_t seed) : good_(good), rng_(seed) {
    memcpy(&hdr_, good.data(), sizeof hdr_);
  }

  std::vector<uint8_t> next() {
    std::vector<uint8_t> b = good_;
    const uint32_t rounds = 1 + pick(3);
    for (uint32_t r = 0; r < rounds; ++r) {
      switch (pick(7)) {
        case 0: b.resize(pick(static_cast<uint32_t>(b.size()))); break;
        case 1:
          for (uint32_t k = 1 + pick(8); k-- && !b.empty();) b[pick(b.size())] ^= 1u << pick(8);
          break;
        case 2:
          for (uint32_t k = 1 + pick(4); k--;) put(b, word_offset(b), static_cast<uint32_t>(rng_()));
          break;
        case 3:
        case 4:
          for (uint32_t k = 1 + pick(2); k--;) put(b, word_offset(b), telling());
          break;
        case 5: {  // a block-sized window copied elsewhere
          if (b.size() < 2 * 520) break;
          const uint32_t from = pick(b.size() - 520) & ~3u, to = pick(b.size() - 520) & ~3u;
          std::vector<uint8_t> w(b.begin() + from, b.begin() + from + 520);
          std::copy(w.begin(), w.end(), b.begin() + to);
          break;
        }
        case 6:  // the header fields and bucket heads
          put(b, pick(43) * 4, pick(2) ? telling() : static_cast<uint32_t>(rng_()));
          break;
      }
    }
    return b;
  }

 private:
  uint32_t pick(size_t n) { return n ? static_cast<uint32_t>(rng_() % n) : 0; }
  uint32_t word_offset(const std::vector<uint8_t> &b) {
    return b.size() < 4 ? 0 : pick(b.size() / 4) * 4;
  }
  static void put(std::vector<uint8_t> &b, uint32_t at, uint32_t v) {
    if (at + 4 <= b.size()) memcpy(&b[at], &v, 4);
  }
  // Values that mean something in an image: sizes, the base and its negation, offsets
  // in and around the image, atom numbers at the edges.
  uint32_t telling() {
    const uint32_t base = hdr_.base, used = hdr_.usedSize, top = hdr_.maxAtom;
    const uint32_t v[] = {0,          1,           4,        32,        33,
                          443,        444,         top,      top + 1,   top - 1,
                          used,       used - 4,    used + 4, 172,       168,
                          base,       0u - base,   base + 172, base + used, 0xFFFFFFFFu,
                          0x80000000u, pick(used) & ~3u, base + (pick(used) & ~3u),
                          hdr_.capacity, hdr_.reservedSize, 520};
    return v[pick(std::size(v))];
  }

  const std::vector<uint8_t> &good_;
  std::mt19937 rng_;
  ZU_ATOMTABLE hdr_;
};

// Every atom's name leads back to it, and the predefined atoms are in place.
bool table_consistent() {
  const uint32_t top = GetMaxAtom();
  if (top < 443) return false;
  for (uint32_t a = 33; a <= top; ++a) {
    const char *n = SysGetAtomName(a);
    if (!n || SysFindAtom(n) != a) return false;
  }
  return SysFindAtom("_CODEBLOCK") == 116 && SysFindAtom("__SYMOFF") == 443;
}

}  // namespace

TEST(AtomFileFuzz, MutatedFilesAreRefusedOrSound) {
  ASSERT_EQ(0, zutest::start_runtime());
  AtomInit();
  ASSERT_EQ(0, CreateAtomTable(8u << 20, 64u << 10));
  char buf[64];
  for (uint32_t i = 0; i < 700; ++i) {
    snprintf(buf, sizeof buf, i % 5 ? "NAME_%u" : "\xe4%u_LONGER_NAME_%u", i, i * 7);
    ASSERT_NE(0u, SysAddAtom(buf));
  }
  ImageFile file;
  const std::vector<uint8_t> good = file.take_table();
  const uint32_t top = GetMaxAtom();
  const std::string probe = SysGetAtomName(top);

  auto reset = [&] {
    ASSERT_EQ(0, ReadAtomTable(file.feed(good)));
    ASSERT_EQ(0, SetAtomProperty(top, 7, 99));
  };
  reset();

  const uint32_t iterations = env_or("ZU_ATOM_FUZZ_ITERATIONS", 4000);
  const uint32_t seed = env_or("ZU_ATOM_FUZZ_SEED", 20240601);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(getenv("ZU_ATOM_FUZZ_ITERATIONS") ? 86400 : 3);
  Mutator m(good, seed);
  uint32_t refused = 0, accepted = 0, run = 0;
  for (; run < iterations && std::chrono::steady_clock::now() < deadline; ++run) {
    const std::vector<uint8_t> bad = m.next();
    if (ReadAtomTable(file.feed(bad)) != 0) {
      ++refused;
      uint32_t v = 0;
      ASSERT_EQ(top, GetMaxAtom()) << "run " << run;
      ASSERT_EQ(top, SysFindAtom(probe.c_str())) << "run " << run;
      ASSERT_EQ(0, GetAtomProperty(top, 7, &v)) << "run " << run;
      ASSERT_EQ(99u, v);
    } else {
      ++accepted;
      ASSERT_TRUE(table_consistent()) << "run " << run << " accepted a broken table";
      reset();
    }
  }
  printf("atom file fuzz: %u files (seed %u), %u refused, %u accepted\n", run, seed, refused,
         accepted);
  EXPECT_GT(run, 100u);
  EXPECT_GT(refused, run / 2);  // almost every mutation breaks something
  ASSERT_TRUE(table_consistent());
  AtomExit();
  RTExit();
}
