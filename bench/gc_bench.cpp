// Dynamic memory against its peers, measured in the same run, best of several rounds.
//
// 1. Small strings: _DAL of lengths 1 to 64 (a fixed random sequence; the blocks are
//    dropped at once, so collections of an empty heap happen as the space fills) beside
//    malloc(n + 1) + memset of the same lengths, freed in batches of 1024 so that the
//    peer's memory stays bounded as ours does.
// 2. Collection: CollectForced with L MB of live strings (about 100 bytes each, held in a
//    registered area) and, separately, of arrays of 8 strings, in ns per live MB, beside
//    memcpy of the same number of bytes.
#include <zuleno/dynmem.h>
#include <zuleno/staticmem.h>
#include <zuleno/zuleno.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

template <class F>
double best_ns(int rounds, F &&f) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  return best;
}

volatile uint32_t sink;

void small_strings() {
  const int n = 2000000;
  std::mt19937 rng(7);
  std::vector<uint32_t> sizes(n);
  for (auto &s : sizes) s = 1 + rng() % 64;
  double ours = best_ns(7, [&] {
    uint32_t x = 0;
    for (int i = 0; i < n; ++i) x ^= _DAL(sizes[i]);
    sink = x;
  });
  std::vector<void *> batch(1024);
  double peer = best_ns(7, [&] {
    uintptr_t x = 0;
    for (int i = 0; i < n; i += 1024) {
      int m = std::min(1024, n - i);
      for (int k = 0; k < m; ++k) {
        void *p = malloc(sizes[i + k] + 1);
        memset(p, 0, sizes[i + k] + 1);
        batch[k] = p;
        x ^= reinterpret_cast<uintptr_t>(p);
      }
      for (int k = 0; k < m; ++k) free(batch[k]);
    }
    sink = static_cast<uint32_t>(x);
  });
  printf("small-string allocation (1-64 chars): %.1f ns/alloc   malloc+memset+free: %.1f ns/alloc"
         "   ratio %.2f (peer/ours: %.2fx faster)\n",
         ours / n, peer / n, ours / peer, peer / ours);
}

void collection(uint32_t mb, bool arrays) {
  // Live data: strings of 100 characters, directly in a registered area or 8 to an array.
  const uint32_t per_string = 112, per_array = 108;
  uint32_t strings = mb * 1048576u / (arrays ? (8 * per_string + per_array) / 8 : per_string);
  uint32_t slots = arrays ? strings / 8 : strings;
  auto *area = static_cast<USUAL *>(MemAlloc(slots * sizeof(USUAL)));
  RegisterKid(area, slots, 1);
  char text[101];
  memset(text, 'q', 100);
  DynSize((mb * 1048576u * 2) / (16 * 4096) + 4);
  if (!arrays) {
    for (uint32_t i = 0; i < slots; ++i) area[i] = USUAL{Mem2String(text, 100), ZU_T_STRING};
  } else {
    // Single-page arrays of 8 elements, made from a block of the right size (a string of 99
    // characters takes 108 bytes: an array payload of 100 and its header).
    for (uint32_t i = 0; i < slots; ++i) {
      uint32_t blk = Buffer(99);
      auto *h = reinterpret_cast<ZU_BLOCKHDR *>(blk - 8);
      h->length = 36 + 64;
      h->kind = ZU_K_ARRAY;
      memset(reinterpret_cast<void *>(blk), 0, 36 + 64);
      uint32_t *w = reinterpret_cast<uint32_t *>(blk);
      w[0] = 8; w[1] = 8; w[4] = ZU_T_USUAL; w[5] = 8; w[7] = 1; w[8] = 8;
      area[i] = USUAL{blk, ZU_T_ARRAY};
      for (int k = 0; k < 8; ++k) {
        uint32_t str = Mem2String(text, 100);  // may move the array: re-read it below
        reinterpret_cast<USUAL *>(area[i].value + 36)[k] = USUAL{str, ZU_T_STRING};
      }
    }
  }
  CollectForced();
  uint32_t live = DynInfoUsed();
  double ours = best_ns(9, [] { CollectForced(); });
  std::vector<char> src(live), dst(live);
  memset(src.data(), 1, live);
  double peer = best_ns(9, [&] {
    memcpy(dst.data(), src.data(), live);
    sink = static_cast<uint8_t>(dst[live / 2]);
  });
  double live_mb = live / 1048576.0;
  printf("collection, %.1f MB live %s: %.0f us/MB   memcpy: %.0f us/MB   ratio %.2f\n", live_mb,
         arrays ? "(arrays of 8 strings)" : "(strings)  ", ours / live_mb / 1000, peer / live_mb / 1000,
         ours / peer);
  UnRegisterKid(area);
  MemFree(area);
  CollectForced();
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0) {
    printf("runtime did not start\n");
    return 1;
  }
  small_strings();
  collection(1, false);
  collection(4, false);
  collection(4, true);
  RTExit();
  return 0;
}
