// ASort of one million LONGINTs and of 100 000 strings, beside lua5.4's table.sort of the
// same data (read from a file the benchmark writes, timed inside the Lua script with
// os.clock) and std::sort of the same values in C++ vectors (the floor), in one run; prints
// the times and the ratios. Strings compare by byte value on every side (the dictionary
// setting off here, the C locale for Lua). Every side checks that its result is in order,
// and the runtime's result is compared with std::sort's, so a wrong answer is not timed as a
// fast one.
#include <zuleno/zuleno.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kNumbers = 1000000;
constexpr uint32_t kStrings = 100000;

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A small deterministic generator, the same on every run.
struct lcg {
  uint64_t s = 0x2545F4914F6CDD1DULL;
  uint32_t next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(s >> 33);
  }
};

std::string temp_file(const std::string &contents) {
  char name[] = "/tmp/bench_asort_XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return "";
  FILE *f = fdopen(fd, "w");
  fwrite(contents.data(), 1, contents.size(), f);
  fclose(f);
  return name;
}

// lua5.4 reads the data file (one value a line), sorts it with table.sort and reports the
// seconds of the sort alone and whether the result is in order. Negative when lua5.4 is
// missing or its answer is wrong.
double lua_seconds(const std::string &data, bool numbers, uint32_t expect) {
  const std::string script = std::string(
      "local t, n = {}, 0\n"
      "for line in io.lines(arg[1]) do n = n + 1; t[n] = ") + (numbers ? "math.tointeger(line)" : "line") +
      " end\n"
      "local c = os.clock()\n"
      "table.sort(t)\n"
      "local e = os.clock() - c\n"
      "local ok = 1\n"
      "for i = 2, n do if t[i - 1] > t[i] then ok = 0 break end end\n"
      "io.write(string.format('%.6f %d %d', e, n, ok))\n";
  const std::string path = temp_file(script);
  if (path.empty()) return -1;
  const std::string cmd = "LC_ALL=C lua5.4 " + path + " " + data + " 2>/dev/null";
  double secs = -1;
  FILE *p = popen(cmd.c_str(), "r");
  if (p) {
    double e = -1;
    unsigned long n = 0;
    int ok = 0;
    if (std::fscanf(p, "%lf %lu %d", &e, &n, &ok) == 3 && n == expect && ok == 1) secs = e;
    pclose(p);
  }
  unlink(path.c_str());
  return secs;
}

void print_row(const char *what, double zuleno, double floor, double lua) {
  std::printf("%s: ASort %.4f s, std::sort %.4f s", what, zuleno, floor);
  if (lua < 0) {
    std::printf(", lua5.4 not available (make bench installs it)\n");
  } else {
    std::printf(", lua5.4 table.sort %.4f s\n", lua);
  }
  std::printf("  ratio ASort/std::sort %.2f", zuleno / floor);
  if (lua >= 0) std::printf(", ASort/table.sort %.2f", zuleno / lua);
  std::printf("\n");
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  _SetDict(1, USUAL{0, ZU_T_LOGIC});
  // The arrays live in a registered area: the allocations that fill them may move them.
  static USUAL slots[1];
  RegisterKid(slots, 1, 1);
  lcg rng;

  // --- numbers ---------------------------------------------------------------------------
  std::vector<int32_t> nums(kNumbers);
  std::string text;
  for (int32_t &x : nums) {
    x = static_cast<int32_t>(rng.next() % 2000000000u) - 1000000000;
    text += std::to_string(x);
    text += '\n';
  }
  slots[0] = USUAL{ArrayCreate(kNumbers), ZU_T_ARRAY};
  for (uint32_t i = 0; i < kNumbers; ++i)
    ArrayPut(slots[0].value, i + 1, USUAL{static_cast<uint32_t>(nums[i]), ZU_T_LONGINT});
  auto t = std::chrono::steady_clock::now();
  ASort(1, slots[0]);
  const double zu_nums = seconds_since(t);
  std::vector<int32_t> floor_nums = nums;
  t = std::chrono::steady_clock::now();
  std::sort(floor_nums.begin(), floor_nums.end());
  const double std_nums = seconds_since(t);
  for (uint32_t i = 0; i < kNumbers; ++i) {
    const USUAL u = ZuUsualOf(ArrayGet(slots[0].value, i + 1));
    if (u.type != ZU_T_LONGINT || static_cast<int32_t>(u.value) != floor_nums[i]) {
      std::printf("ASort of the numbers gave a wrong result at %u; no figures\n", i + 1);
      return 1;
    }
  }
  std::string data = temp_file(text);
  const double lua_nums = data.empty() ? -1 : lua_seconds(data, true, kNumbers);
  unlink(data.c_str());
  print_row("1 000 000 LONGINTs", zu_nums, std_nums, lua_nums);

  // --- strings ---------------------------------------------------------------------------
  std::vector<std::string> strs(kStrings);
  text.clear();
  for (std::string &s : strs) {
    const uint32_t len = 6 + rng.next() % 11;
    for (uint32_t k = 0; k < len; ++k) s += static_cast<char>('a' + rng.next() % 26);
    text += s;
    text += '\n';
  }
  slots[0] = USUAL{ArrayCreate(kStrings), ZU_T_ARRAY};
  for (uint32_t i = 0; i < kStrings; ++i) {
    const uint32_t s = Mem2String(strs[i].data(), static_cast<uint32_t>(strs[i].size()));
    ArrayPut(slots[0].value, i + 1, USUAL{s, ZU_T_STRING});
  }
  t = std::chrono::steady_clock::now();
  ASort(1, slots[0]);
  const double zu_strs = seconds_since(t);
  std::vector<std::string> floor_strs = strs;
  t = std::chrono::steady_clock::now();
  std::sort(floor_strs.begin(), floor_strs.end());
  const double std_strs = seconds_since(t);
  // Under the collation a string equal to the beginning of another may stand on either
  // side of it, so the check is the order of neighbours and the same multiset of texts.
  std::vector<std::string> got(kStrings);
  for (uint32_t i = 0; i < kStrings; ++i) {
    const USUAL u = ZuUsualOf(ArrayGet(slots[0].value, i + 1));
    if (u.type == ZU_T_STRING) got[i].assign(reinterpret_cast<const char *>(u.value), SLen(u.value));
  }
  bool ordered = true;
  for (uint32_t i = 1; i < kStrings && ordered; ++i)
    ordered = got[i - 1] <= got[i] || got[i - 1].compare(0, got[i].size(), got[i]) == 0;
  std::vector<std::string> check = got;
  std::sort(check.begin(), check.end());
  if (!ordered || check != floor_strs) {
    std::printf("ASort of the strings gave a wrong result; no figures\n");
    return 1;
  }
  data = temp_file(text);
  const double lua_strs = data.empty() ? -1 : lua_seconds(data, false, kStrings);
  unlink(data.c_str());
  print_row("100 000 strings", zu_strs, std_strs, lua_strs);

  UnRegisterKid(slots);
  RTExit();
  return 0;
}
