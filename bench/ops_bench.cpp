// The operators on USUAL values against plain C++ arithmetic (the floor). Each figure is
// the best of several timed rounds, in nanoseconds per operation, with its ratio to the
// floor of the same operation:
//
//   _PAD, _PML, _PLS   called through the exported entry as compiled code calls them, on
//                      two LONGINTs and on two FLOATs (a FLOAT result is a new block in
//                      dynamic memory, so the FLOAT rows include allocation and collection)
//   floor              the same operation on int32_t or double operands read through
//                      volatile variables, so that the compiler can neither fold nor hoist it
#include <zuleno/dynmem.h>
#include <zuleno/operators.h>
#include <zuleno/runtime.h>

#include <chrono>
#include <cstdio>

namespace {

template <class F>
double best_ns_per_op(uint32_t ops, F &&round) {
  double best = 1e30;
  for (int r = 0; r < 7; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    round();
    const auto t1 = std::chrono::steady_clock::now();
    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / ops;
    if (ns < best) best = ns;
  }
  return best;
}

using binop = ZU_RESULT(ZU_STDCALL *)(USUAL, USUAL);

// The entry is read through a volatile pointer, as a call through the import table is.
double time_operator(binop fn, uint32_t n, USUAL *a, USUAL *b, uint32_t *sink) {
  binop volatile entry = fn;
  return best_ns_per_op(n, [&] {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i) s += static_cast<uint32_t>(entry(*a, *b) >> 32);
    *sink += s;
  });
}

}  // namespace

int main() {
  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } no_functions = {{0}, {0, 0}};
  if (RTInit(nullptr, 4, 0, &no_functions, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0)
    return 1;

  constexpr uint32_t kOps = 2000000;
  uint32_t sink = 0;
  // The FLOAT operands live in a registered area: the collections that the FLOAT results
  // cause move them, and the loop reads them back from there.
  USUAL vals[4] = {{1234, ZU_T_LONGINT}, {5678, ZU_T_LONGINT}, {0, ZU_T_NIL}, {0, ZU_T_NIL}};
  RegisterKid(vals, 4, 1);
  vals[2] = USUAL{MyDalFloatVal(1234.5, 1), ZU_T_FLOAT};
  vals[3] = USUAL{MyDalFloatVal(5678.25, 2), ZU_T_FLOAT};

  volatile int32_t ia = 1234, ib = 5678;
  volatile double da = 1234.5, db = 5678.25;
  volatile int32_t isink = 0;
  volatile double dsink = 0;

  struct row {
    const char *name;
    binop fn;
    double ns_long, ns_float, floor_long, floor_float;
  } rows[] = {{"_PAD  a + b", _PAD, 0, 0, 0, 0},
              {"_PML  a * b", _PML, 0, 0, 0, 0},
              {"_PLS  a < b", _PLS, 0, 0, 0, 0}};

  for (row &r : rows) {
    r.ns_long = time_operator(r.fn, kOps, &vals[0], &vals[1], &sink);
    r.ns_float = time_operator(r.fn, kOps, &vals[2], &vals[3], &sink);
  }
  rows[0].floor_long = best_ns_per_op(kOps, [&] {
    int32_t s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += ia + ib;
    isink = s;
  });
  rows[1].floor_long = best_ns_per_op(kOps, [&] {
    int32_t s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += ia * ib;
    isink = s;
  });
  rows[2].floor_long = best_ns_per_op(kOps, [&] {
    int32_t s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += ia < ib;
    isink = s;
  });
  rows[0].floor_float = best_ns_per_op(kOps, [&] {
    double s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += da + db;
    dsink = s;
  });
  rows[1].floor_float = best_ns_per_op(kOps, [&] {
    double s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += da * db;
    dsink = s;
  });
  rows[2].floor_float = best_ns_per_op(kOps, [&] {
    int32_t s = 0;
    for (uint32_t i = 0; i < kOps; ++i) s += da < db;
    isink = s;
  });

  // A check that the operators computed what they should (and were not optimised away).
  const USUAL sum = ZuUsualOf(_PAD(vals[0], vals[1]));
  const USUAL less = ZuUsualOf(_PLS(vals[2], vals[3]));
  if (sum.type != ZU_T_LONGINT || sum.value != 6912 || less.type != ZU_T_LOGIC || less.value != 1)
    std::printf("(check: unexpected operator result)\n");

  std::printf("operators on USUAL values, best of 7 rounds of %u operations (ns per operation)\n",
              kOps);
  std::printf("  %-14s %10s %10s %8s   %10s %10s %8s\n", "", "LONGINT", "int32_t", "ratio",
              "FLOAT", "double", "ratio");
  for (const row &r : rows)
    std::printf("  %-14s %10.2f %10.2f %7.1fx   %10.2f %10.2f %7.1fx\n", r.name, r.ns_long,
                r.floor_long, r.ns_long / r.floor_long, r.ns_float, r.floor_float,
                r.ns_float / r.floor_float);
  std::printf("  (collections during the run: %u)\n", CollectCount());
  UnRegisterKid(vals);
  RTExit();
  return sink == 0xFFFFFFFFu ? 2 : 0;
}
