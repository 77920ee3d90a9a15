// Renders one million FLOATs with two decimals through XTransform and the picture
// "@E 999,999.99" (European separators), then asks lua5.4 to render the same numbers with
// string.format("%10.2f") and a routine that puts in the thousands separators and the
// decimal comma, in one run; prints both times and the ratio. Lua writes every 1000th
// result, and each must equal the runtime's own for the same number, so a wrong answer is
// not timed as a fast one.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCount = 1000000;
constexpr int kSampleEvery = 1000;

// The numbers: 0 to 999 999.99 in steps of a cent, scattered.
double number(int i) { return static_cast<double>((static_cast<int64_t>(i) * 7919) % 100000000) / 100.0; }

struct lua_result {
  double seconds = -1;
  std::vector<std::string> samples;
};

lua_result run_lua() {
  const std::string script =
      "local function eu(x) "
      "  local s = string.format('%10.2f', x) "
      "  local int, frac = s:match('^%s*(%d+)%.(%d+)$') "
      "  local out = int:reverse():gsub('(%d%d%d)', '%1.'):reverse() "
      "  if out:sub(1, 1) == '.' then out = out:sub(2) end "
      "  out = out .. ',' .. frac "
      "  return string.rep(' ', 10 - #out) .. out "
      "end "
      "local n = " + std::to_string(kCount) + " local r = {} "
      "local t = os.clock() "
      "for i = 0, n - 1 do r[i] = eu(((i * 7919) % 100000000) / 100.0) end "
      "local el = os.clock() - t "
      "io.write(string.format('%.6f\\n', el)) "
      "for i = 0, n - 1, " + std::to_string(kSampleEvery) + " do io.write(r[i], '\\n') end";
  const std::string cmd = "lua5.4 -e \"" + script + "\" 2>/dev/null";
  lua_result out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char line[256];
  if (fgets(line, sizeof line, p)) out.seconds = std::strtod(line, nullptr);
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    out.samples.push_back(s);
  }
  pclose(p);
  return out;
}

// A FLOAT and a STRING outside dynamic memory (fixed blocks, never moved).
struct fixed_float {
  alignas(8) unsigned char bytes[16];
  void set(double v) {
    ZU_FLOATHDR h{2, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, &v, 8);
  }
  USUAL usual() const { return USUAL{reinterpret_cast<uint32_t>(bytes + 8), ZU_T_FLOAT}; }
};
struct fixed_string {
  alignas(4) unsigned char bytes[64];
  explicit fixed_string(const char *s) {
    const uint32_t n = static_cast<uint32_t>(strlen(s));
    ZU_BLOCKHDR h{n, 0x80 | ZU_K_STRING, 0, 0};
    memcpy(bytes, &h, 8);
    memcpy(bytes + 8, s, n + 1);
  }
  USUAL usual() const { return USUAL{reinterpret_cast<uint32_t>(bytes + 8), ZU_T_STRING}; }
};

std::string text_of(uint32_t s) { return std::string(reinterpret_cast<const char *>(s), SLen(s)); }

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  static const fixed_string picture("@E 999,999.99");
  static fixed_float value;
  uint64_t total = 0;
  const auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kCount; ++i) {
    value.set(number(i));
    total += SLen(XTransform(value.usual(), picture.usual()));
  }
  const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
  if (total != static_cast<uint64_t>(kCount) * 10) {
    std::printf("Transform gave results of the wrong length; no figures\n");
    return 1;
  }
  std::printf("Transform of %d numbers with \"@E 999,999.99\": %.4f s\n", kCount, ours);

  const lua_result lua = run_lua();
  if (lua.seconds < 0 || lua.samples.size() != static_cast<size_t>(kCount / kSampleEvery)) {
    std::printf("lua5.4 did not run (install it with scripts/setup.sh bench); no ratio\n");
    RTExit();
    return 0;
  }
  for (size_t k = 0; k < lua.samples.size(); ++k) {
    value.set(number(static_cast<int>(k) * kSampleEvery));
    const std::string mine = text_of(XTransform(value.usual(), picture.usual()));
    if (mine != lua.samples[k]) {
      std::printf("results differ for %.2f: \"%s\" against Lua's \"%s\"; no ratio\n",
                  number(static_cast<int>(k) * kSampleEvery), mine.c_str(), lua.samples[k].c_str());
      RTExit();
      return 1;
    }
  }
  std::printf("lua5.4 string.format(\"%%10.2f\") and separators: %.4f s\n", lua.seconds);
  std::printf("ratio Lua / Transform: %.2f (above 1: Transform is faster)\n", lua.seconds / ours);
  RTExit();
  return 0;
}
