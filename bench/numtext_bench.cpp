// Formatting FLOATs as text against the C library (the floor). Each figure is the best of
// five timed rounds over the same one million random doubles, in nanoseconds per number,
// with its ratio to the floor:
//
//   _Str       the counted entry as compiled code calls it, _Str(f, 10, 2): the field is
//              built in the scratch area and copied into a new STRING in dynamic memory,
//              so the row includes allocation and collection
//   StrFloat   the fixed-point formatter alone into the scratch area, width 10, 2 decimals
//   floor      snprintf(buf, size, "%10.2f", v) into a local buffer
//
// Before timing, every text of both runtime rows is compared with the floor's.
#include <zuleno/numtext.h>
#include <zuleno/runtime.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

template <class F>
double best_ns_per_op(uint32_t ops, F &&round) {
  double best = 1e30;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    round();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / ops;
    if (ns < best) best = ns;
  }
  return best;
}

// A FLOAT block outside dynamic memory whose value is replaced for each number.
struct bench_float {
  alignas(8) unsigned char bytes[16];
  void set(double v) {
    const ZU_FLOATHDR h{2, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &v, 8);
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(bytes + 8); }
};

std::string text_of(ZU_RESULT r) {
  const uint32_t s = static_cast<uint32_t>(r);
  return s ? std::string(reinterpret_cast<const char *>(s), SLen(s)) : std::string();
}

}  // namespace

int main() {
  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } no_functions = {{0}, {0, 0}};
  if (RTInit(nullptr, 4, 0, &no_functions, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0)
    return 1;

  constexpr uint32_t kCount = 1000000;
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> expo(-3, 5);  // every text fits width 10
  std::vector<double> values(kCount);
  for (double &v : values) v = mant(rng) * std::pow(10.0, expo(rng)) * ((rng() & 1) ? -1 : 1);

  bench_float f;
  ZU_RESULT (*volatile str_entry)(uint32_t, ...) = _Str;
  const USUAL w10{10, ZU_T_LONGINT}, d2{2, ZU_T_LONGINT};
  char buf[64];

  uint32_t differ = 0;
  for (uint32_t i = 0; i < kCount; ++i) {
    f.set(values[i]);
    snprintf(buf, sizeof buf, "%10.2f", values[i]);
    if (text_of(str_entry(3, USUAL{f.value(), ZU_T_FLOAT}, w10, d2)) != buf) ++differ;
    if (strcmp(StrFloat(f.value(), 10, 2), buf) != 0) ++differ;
  }

  volatile uint32_t sink = 0;
  const double ns_str = best_ns_per_op(kCount, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      f.set(values[i]);
      s += static_cast<uint32_t>(str_entry(3, USUAL{f.value(), ZU_T_FLOAT}, w10, d2));
    }
    sink = s;
  });
  const double ns_strfloat = best_ns_per_op(kCount, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      f.set(values[i]);
      s += static_cast<uint8_t>(StrFloat(f.value(), 10, 2)[9]);
    }
    sink = s;
  });
  const double ns_floor = best_ns_per_op(kCount, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < kCount; ++i) {
      snprintf(buf, sizeof buf, "%10.2f", values[i]);
      s += static_cast<uint8_t>(buf[9]);
    }
    sink = s;
  });

  std::printf("formatting %u FLOATs in width 10 with 2 decimals, best of 5 rounds (ns per number)\n",
              kCount);
  std::printf("  %-36s %8.1f   ratio %5.2f\n", "_Str(f, 10, 2) -> new STRING", ns_str,
              ns_str / ns_floor);
  std::printf("  %-36s %8.1f   ratio %5.2f\n", "StrFloat(f, 10, 2) -> scratch", ns_strfloat,
              ns_strfloat / ns_floor);
  std::printf("  %-36s %8.1f   (floor)\n", "snprintf(\"%10.2f\")", ns_floor);
  std::printf("texts that differ from snprintf: %u of %u\n", differ, 2 * kCount);
  RTExit();
  return differ ? 2 : 0;
}
