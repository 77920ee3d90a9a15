// Evaluates the run-time block {|x| x * 2 + 1} one million times through CEval (the entry
// library code uses), then asks lua5.4 to call function(x) return x * 2 + 1 end the same
// number of times, and prints both times and their ratio. The block's body is the p-code
// the macro compiler makes of the expression; its verified copy is remembered at the first
// evaluation and run by the later ones.
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/pcode.h>
#include <zuleno/runtime.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 1000000;

double lua_seconds() {
  const char *cmd =
      "lua5.4 -e 'local f = function(x) return x * 2 + 1 end "
      "local t = os.clock() local s = 0 for i = 1, 1000000 do s = s + f(i) end "
      "io.write(string.format(\"%.6f %d\", os.clock() - t, s))' 2>/dev/null";
  FILE *p = popen(cmd, "r");
  if (!p) return -1;
  double secs = -1;
  long long sum = 0;
  if (std::fscanf(p, "%lf %lld", &secs, &sum) != 2) secs = -1;
  pclose(p);
  if (secs >= 0 && sum != 1000000LL * 1000001LL + 1000000LL) secs = -1;
  return secs;
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  // x * 2 + 1: x, 2, MUL; then 1, SWAP, ADD (the left operand on top).
  const uint8_t code[] = {144, 16, 0, 0, 0,  // PUSHFRAMEX 16 (x)
                          4,   2,  0,        // PUSHSHORT 2
                          22,                // MUL
                          4,   1,  0,        // PUSHSHORT 1
                          2,                 // SWAP
                          20,                // ADD
                          109};              // END
  std::vector<uint32_t> words(2 + (8 + sizeof code + 4) / 4);
  const uint32_t header[2] = {static_cast<uint32_t>(8 + sizeof code), 0x80};
  std::memcpy(words.data(), header, 8);
  uint8_t *s = reinterpret_cast<uint8_t *>(words.data()) + 8;
  const uint32_t head[2] = {ZU_PCODE_MAGIC, _GetMRandID()};
  std::memcpy(s, head, 8);
  std::memcpy(s + 8, code, sizeof code);
  const USUAL body{reinterpret_cast<uint32_t>(s), ZU_T_STRING};

  USUAL block = {0, ZU_T_NIL};
  const USUAL r0 = ZuUsualOf(CCreateInstance(3, USUAL{116, ZU_T_SYMBOL}, USUAL{1, ZU_T_LONGINT}, body));
  block = r0;
  RegisterKid(&block, 1, 1);
  const USUAL check = ZuUsualOf(CEval(2, block, USUAL{20, ZU_T_LONGINT}));
  if (check.type != ZU_T_LONGINT || check.value != 41) {
    std::fprintf(stderr, "the block gave type %u value %u, not 41: are the operators in this build?\n",
                 check.type, check.value);
    return 1;
  }

  long long sum = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 1; i <= kRuns; ++i) {
    const USUAL r = ZuUsualOf(CEval(2, block, USUAL{static_cast<uint32_t>(i), ZU_T_LONGINT}));
    sum += static_cast<int32_t>(r.value);
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (sum != 1000000LL * 1000001LL + 1000000LL) {
    std::fprintf(stderr, "wrong sum %lld\n", sum);
    return 1;
  }
  std::printf("p-code block {|x| x * 2 + 1}, %d evaluations: %.3f s (%.0f ns each)\n", kRuns, ours,
              ours * 1e9 / kRuns);
  const double lua = lua_seconds();
  if (lua < 0) {
    std::printf("lua5.4: not available (install lua5.4 to compare)\n");
  } else {
    std::printf("lua5.4 function(x) return x * 2 + 1 end, %d calls: %.3f s (%.0f ns each)\n", kRuns,
                lua, lua * 1e9 / kRuns);
    std::printf("ratio p-code / lua: %.2f\n", ours / lua);
  }
  UnRegisterKid(&block);
  RTExit();
  return 0;
}
