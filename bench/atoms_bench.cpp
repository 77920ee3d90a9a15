// Atom lookup of existing names against std::unordered_map<std::string, int> lookup of the
// same names, for tables of several sizes. Both sides look up the same shuffled sequence
// of names; each figure is the best of several timed rounds, in nanoseconds per lookup.
//
// SysFindAtom and SysAddAtom take a zero-terminated name (length and hash in one pass);
// the map takes a prepared std::string (length known, hash over it).
#include <zuleno/atoms.h>
#include <zuleno/runtime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Identifier-like names of 4 to 28 characters, as programs have them.
std::vector<std::string> make_names(uint32_t n, std::mt19937 &rng) {
  static const char *const parts[] = {"CUSTOMER", "ORDER", "GET", "SET", "LINE", "TOTAL",
                                      "ITEM",     "NAME",  "ID",  "DATE", "PRICE", "X"};
  std::vector<std::string> out;
  out.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    std::string s = parts[rng() % 12];
    if (rng() % 2) s += std::string("_") + parts[rng() % 12];
    if (rng() % 3 == 0) s += std::string(":") + parts[rng() % 12];
    s += std::to_string(i);
    out.push_back(s);
  }
  return out;
}

template <class F>
double best_ns_per_op(uint32_t ops, F &&round) {
  double best = 1e30;
  for (int r = 0; r < 7; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    round();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count() / ops);
  }
  return best;
}

volatile uint32_t sink;

void run(uint32_t count, std::mt19937 &rng) {
  if (CreateAtomTable(512u << 20, 1u << 20) != 0) {
    printf("atom table of %u names: could not be created\n", count);
    return;
  }
  const std::vector<std::string> names = make_names(count, rng);
  std::unordered_map<std::string, int> map;
  map.reserve(names.size());
  for (const std::string &s : names) map.emplace(s, static_cast<int>(SysAddAtom(s.c_str())));

  // The same sequence of lookups for both: about 2 million, in random order.
  const uint32_t ops = std::max<uint32_t>(count, 2000000);
  std::vector<uint32_t> order(ops);
  for (uint32_t i = 0; i < ops; ++i) order[i] = i % count;
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<const char *> pszs(count);
  for (uint32_t i = 0; i < count; ++i) pszs[i] = names[i].c_str();

  uint32_t check_atoms = 0, check_map = 0;
  const double find_ns = best_ns_per_op(ops, [&] {
    uint32_t sum = 0;
    for (uint32_t i : order) sum += SysFindAtom(pszs[i]);
    check_atoms = sum;
  });
  const double add_ns = best_ns_per_op(ops, [&] {
    uint32_t sum = 0;
    for (uint32_t i : order) sum += SysAddAtom(pszs[i]);
    sink = sum;
  });
  const double map_ns = best_ns_per_op(ops, [&] {
    uint32_t sum = 0;
    for (uint32_t i : order) sum += static_cast<uint32_t>(map.find(names[i])->second);
    check_map = sum;
  });
  if (check_atoms != check_map || sink != check_atoms) {
    printf("atom table of %u names: results differ from the map's\n", count);
    return;
  }
  printf("%6u names: atom lookup (SysFindAtom): %6.1f ns/op; unordered_map: %6.1f ns/op; "
         "ratio %.2f\n",
         count, find_ns, map_ns, find_ns / map_ns);
  printf("%6u names: atom lookup (SysAddAtom):  %6.1f ns/op; unordered_map: %6.1f ns/op; "
         "ratio %.2f\n",
         count, add_ns, map_ns, add_ns / map_ns);
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0) {
    printf("the runtime did not start\n");
    return 1;
  }
  AtomInit();
  printf("atom table: lookups of existing names; ratio = atom time / unordered_map time\n");
  std::mt19937 rng(12345);
  for (uint32_t count : {1000u, 10000u, 100000u}) run(count, rng);
  AtomExit();
  RTExit();
  return 0;
}
