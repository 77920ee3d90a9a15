// db_bench.h: what the table and order benchmarks share: a timer, a STRING block in the
// benchmark's own memory, and the start-up (the runtime, a temporary directory to work in,
// and a new table named BENCH opened in area 1 through a driver chain).
#pragma once

#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

namespace bench_db {

inline double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A STRING block in our memory: header, characters, zero byte.
struct text {
  alignas(4) unsigned char bytes[8 + 64];
  explicit text(const char *s) { set(s); }
  void set(const char *s) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(s));
    ZU_BLOCKHDR h{n, 0x80 | ZU_K_STRING, 0, 0};
    std::memcpy(bytes, &h, 8);
    std::memcpy(bytes + 8, s, n + 1);
  }
  USUAL usual() const { return USUAL{reinterpret_cast<uint32_t>(bytes + 8), ZU_T_STRING}; }
};

// Starts the runtime, moves into a new directory made from tmpl (a mkdtemp pattern, which
// receives the name) and creates and opens the table BENCH with the structure array that
// the macro text structure gives, through the drivers named in chain. False (with a line on
// stderr) when any step fails.
inline bool start(char *tmpl, const char *structure, std::initializer_list<const char *> chain) {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return false;
  }
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
    std::fprintf(stderr, "no temporary directory\n");
    return false;
  }
  text def(structure);
  static USUAL array = ZuUsualOf(MExec(MCompile(def.usual().value)));
  RegisterKid(&array, 1, 1);
  uint32_t drivers[8] = {0};
  for (const char *name : chain) drivers[++drivers[0]] = SysAddAtom(name);
  char file[] = "bench";
  char file2[] = "bench";
  if (!ZUDBCreate(file, array.value, drivers, 1, nullptr, nullptr, 0, 0) ||
      !ZUDBUseArea(1, drivers, file2, nullptr, 0, 0)) {
    std::fprintf(stderr, "cannot make the table\n");
    return false;
  }
  return true;
}

}  // namespace bench_db
