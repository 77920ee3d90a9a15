// Compiles and evaluates 100 000 distinct small expressions (each text is new, so the
// compiler's cache never answers) with MCompile and MExec, then asks lua5.4 to load() and
// call the same 100 000 texts, and prints both times and their ratio. Both sides check the
// sum of the results.
#include <zuleno/dynmem.h>
#include <zuleno/macro.h>
#include <zuleno/pcode.h>
#include <zuleno/runtime.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kTexts = 100000;

// Expression i: i * 3 + (i % 7) - 2.
long long expected_sum() {
  long long s = 0;
  for (long long i = 1; i <= kTexts; ++i) s += i * 3 + (i % 7) - 2;
  return s;
}

double lua_seconds() {
  const char *cmd =
      "lua5.4 -e 'local t = os.clock() local s = 0 "
      "for i = 1, 100000 do local f = load(\"return \" .. i .. \" * 3 + (\" .. i .. \" % 7) - 2\") "
      "s = s + f() end "
      "io.write(string.format(\"%.6f %d\", os.clock() - t, s))' 2>/dev/null";
  FILE *p = popen(cmd, "r");
  if (!p) return -1;
  double secs = -1;
  long long sum = 0;
  if (std::fscanf(p, "%lf %lld", &secs, &sum) != 2) secs = -1;
  pclose(p);
  if (secs >= 0 && sum != expected_sum()) secs = -1;
  return secs;
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  MCInit();
  long long sum = 0;
  char text[64];
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 1; i <= kTexts; ++i) {
    const int n = std::snprintf(text, sizeof text, "%d * 3 + (%d %% 7) - 2", i, i);
    const uint32_t code = MCompile(Mem2String(text, static_cast<uint32_t>(n)));
    const USUAL r = ZuUsualOf(MExec(code));
    if (r.type != ZU_T_LONGINT) {
      std::fprintf(stderr, "text %s gave type %u: are the operators in this build?\n", text, r.type);
      return 1;
    }
    sum += static_cast<int32_t>(r.value);
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (sum != expected_sum()) {
    std::fprintf(stderr, "wrong sum %lld\n", sum);
    return 1;
  }
  const double lua = lua_seconds();
  std::printf("macro: %d distinct expressions compiled and evaluated: %.3f s (%.2f us each)\n",
              kTexts, ours, ours * 1e6 / kTexts);
  if (lua < 0) {
    std::printf("lua5.4 load() and call: not available (install lua5.4 with make bench)\n");
  } else {
    std::printf("lua5.4 load() and call of the same texts: %.3f s (%.2f us each)\n", lua,
                lua * 1e6 / kTexts);
    std::printf("ratio zuleno/lua: %.2f\n", ours / lua);
  }
  RTExit();
  return 0;
}
