// The sort and the scans on random arrays (fixed seeds) checked by an independent oracle:
// the arrays and the runtime's answers are written to a file, and
// tests/scripts/asort_check.py compares them with Python's sorted() and bisect. Numbers are
// LONGINTs and FLOATs mixed (with equal values of both kinds), dates are day numbers,
// strings hold bytes above 127 and upper and lower case, with the dictionary setting off so
// that they compare by byte value. Every string ends with the byte 1, which no other
// position holds: no string then begins another, so the collation (under which a string
// equals every string it begins with) is a total order that Python's can check; the scans
// also search for unterminated beginnings of elements, which = finds and == does not.
#include "helpers/objects_fixture.h"

#include <zuleno/arrays.h>
#include <zuleno/operators.h>
#include <zuleno/typedarith.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace zutest;

namespace {

USUAL Arr(uint32_t a) { return USUAL{a, ZU_T_ARRAY}; }

// The value the scan-by-block of the halving search looks for; rooted while it is used.
USUAL sought[1];
ZU_RESULT toward_sought(uint32_t, const USUAL *a) {
  return ZuResult(static_cast<uint32_t>(CompPoly(sought[0], a[0])), ZU_T_LONGINT);
}
ZU_RESULT less_than(uint32_t, const USUAL *a) { return _PLS(a[0], a[1]); }
ZU_RESULT greater_than(uint32_t, const USUAL *a) { return _PGT(a[0], a[1]); }

std::string script_path() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind('/')) + "/scripts/asort_check.py";
}

class RandomWalks : public Objects {
 protected:
  static inline USUAL R[6];
  FILE *out = nullptr;
  std::string path;
  std::mt19937 rng{20240611};
  uint32_t cases = 0;

  void SetUp() override {
    Objects::SetUp();
    for (USUAL &u : R) u = Nil();
    RegisterKid(R, 6, 1);
    sought[0] = Nil();
    RegisterKid(sought, 1, 1);
    _SetDict(1, USUAL{0, ZU_T_LOGIC});
    char name[] = "/tmp/asort_random_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path = name;
    out = fdopen(fd, "w");
    ASSERT_NE(nullptr, out);
  }
  void TearDown() override {
    if (out) fclose(out);
    unlink(path.c_str());
    UnRegisterKid(sought);
    UnRegisterKid(R);
    Objects::TearDown();
  }

  void write_value(USUAL u) {
    switch (u.type) {
      case ZU_T_LONGINT: fprintf(out, " i:%d", static_cast<int32_t>(u.value)); break;
      case ZU_T_FLOAT: {
        double d;
        memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
        fprintf(out, " f:%.17g", d);
        break;
      }
      case ZU_T_DATE: fprintf(out, " d:%u", u.value); break;
      case ZU_T_STRING: {
        fputs(" s:", out);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(u.value);
        for (uint32_t k = 0; k < SLen(u.value); ++k) fprintf(out, "%02x", p[k]);
        fputs(u.value && SLen(u.value) ? "" : "-", out);
        break;
      }
      default: fprintf(out, " ?:%u", u.type); break;
    }
  }
  void write_array(const char *tag, uint32_t a) {
    fputs(tag, out);
    for (uint32_t i = 1; i <= ALen(a); ++i) write_value(ZuUsualOf(ArrayGet(a, i)));
    fputc('\n', out);
  }

  // A random value of a kind: n numbers, d dates, s strings (terminated).
  USUAL random_value(char kind) {
    switch (kind) {
      case 'n': {
        const int32_t k = static_cast<int32_t>(rng() % 201) - 100;
        if (rng() % 2) return Long(k);
        return USUAL{MyDalFloatVal(k / 4.0, 2), ZU_T_FLOAT};
      }
      case 'd': return USUAL{2450000u + static_cast<uint32_t>(rng() % 400), ZU_T_DATE};
      default: {
        static const unsigned char alphabet[] = {'a', 'b', 'c', 'a', 'b', 'c', 'Z', 'A',
                                                 0xE9, 0xFF, 0x80, 0x02, '~', ' '};
        std::string t;
        const uint32_t len = rng() % 6;
        for (uint32_t k = 0; k < len; ++k) t += static_cast<char>(alphabet[rng() % sizeof alphabet]);
        t += '\x01';
        return USUAL{Mem2String(t.data(), static_cast<uint32_t>(t.size())), ZU_T_STRING};
      }
    }
  }

  // A value to search for: an element, an unterminated beginning of one (strings), or a
  // fresh random value.
  USUAL query(char kind, uint32_t input) {
    const uint32_t n = ALen(input);
    const uint32_t pick = rng() % 3;
    if (pick == 0 || n == 0) return random_value(kind);
    const USUAL e = ZuUsualOf(ArrayGet(input, 1 + rng() % n));
    if (pick == 1 || kind != 's') return e;
    const uint32_t len = SLen(e.value);  // the terminator is not part of any beginning
    const uint32_t m = len > 1 ? rng() % len : 0;
    return USUAL{Mem2String(reinterpret_cast<const void *>(e.value), m), ZU_T_STRING};
  }

  void one_case(char kind, uint32_t n) {
    R[0] = Arr(ArrayCreate(n));
    for (uint32_t i = 1; i <= n; ++i) {
      const USUAL v = random_value(kind);
      ArrayPut(R[0].value, i, v);
    }
    fprintf(out, "case %c %u\n", kind, n);
    write_array("in", R[0].value);

    R[1] = Arr(ACloneShallow(R[0].value));
    ASort(1, R[1]);
    write_array("sorted", R[1].value);

    zutest::block2_body = less_than;
    R[2] = Arr(ACloneShallow(R[0].value));
    ASort(4, R[2], Nil(), Nil(), zutest::block_value(zutest_block2));
    write_array("block_sorted", R[2].value);

    zutest::block2_body = greater_than;
    R[2] = Arr(ACloneShallow(R[0].value));
    ASort(4, R[2], Nil(), Nil(), zutest::block_value(zutest_block2));
    write_array("block_descending", R[2].value);

    const uint32_t start = 1 + rng() % n, count = rng() % (n + 2);
    R[2] = Arr(ACloneShallow(R[0].value));
    ASort(3, R[2], Long(static_cast<int32_t>(start)), Long(static_cast<int32_t>(count)));
    fprintf(out, "range %u %u\n", start, count);
    write_array("range_sorted", R[2].value);

    zutest::block1_body = answering_block;  // the error block's
    for (int q = 0; q < 24; ++q) {
      R[3] = query(kind, R[0].value);
      const int32_t eq = static_cast<int32_t>(ZuUsualOf(AScan(2, R[0], R[3])).value);
      const int32_t exact = static_cast<int32_t>(ZuUsualOf(AScanExact(2, R[0], R[3])).value);
      const uint32_t bin = AScanBin(R[1], R[3]);
      const uint32_t bin_exact = AScanBinExact(R[1], R[3]);
      sought[0] = R[3];
      zutest::block2_body = toward_sought;
      const uint32_t bin_block = AScanBin(R[1], zutest::block_value(zutest_block2));
      fputs("query", out);
      write_value(R[3]);
      fprintf(out, " %d %d %u %u %u\n", eq, exact, bin, bin_exact, bin_block);
    }
    ++cases;
  }
};

TEST_F(RandomWalks, SortAndScansAgreeWithPython) {
  const uint32_t sizes[] = {1, 2, 3, 4, 7, 8, 9, 30, 257, 1000, 9000};
  for (char kind : {'n', 's', 'd'})
    for (uint32_t n : sizes) one_case(kind, n);
  fprintf(out, "end %u\n", cases);
  fclose(out);
  out = nullptr;
  EXPECT_TRUE(errors.empty()) << errors.size() << " errors, the first from symbol " << errors[0].symFunc;

  const std::string cmd = "python3 '" + script_path() + "' '" + path + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string report;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) report += buf;
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << report;
  EXPECT_EQ(0, WEXITSTATUS(status)) << report;
  // The oracle read every case: its summary line names them.
  EXPECT_NE(std::string::npos, report.find(" cases: " + std::to_string(cases))) << report;
  printf("%s", report.c_str());
}

}  // namespace
