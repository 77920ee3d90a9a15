// Programs of the language against the same programs in Lua 5.4: each pair is written to a
// scratch directory and run by zuleno and by lua5.4 as whole processes, in turn, kRounds
// times; the best wall time of each and their ratio are printed (ratio above 1: zuleno is
// faster), so that a moment of load on a shared machine weighs on neither side. Each
// program prints one check value; a pair whose values differ is reported as a failure.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <sys/wait.h>

namespace {

constexpr int kRounds = 3;

struct row {
  const char *name;
  const char *zuleno;
  const char *lua;
};

const row kRows[] = {
    {"fib(30) recursive",
     "? Fib(30)\n"
     "FUNCTION Fib(n)\n  IF n < 2\n    RETURN n\n  ENDIF\nRETURN Fib(n - 1) + Fib(n - 2)\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "print(fib(30))\n"},
    {"10 000 000 additions in a loop",
     "LOCAL i, s := 0\nFOR i := 1 TO 10000000\n  s += 1\nNEXT\n? s\n",
     "local s = 0\nfor i = 1, 10000000 do s = s + 1 end\nprint(s)\n"},
    {"1 000 000-element array built and summed",
     "LOCAL a := {}, i, s := 0\nFOR i := 1 TO 1000000\n  AAdd(a, i % 1000)\nNEXT\n"
     "FOR i := 1 TO Len(a)\n  s += a[i]\nNEXT\n? s\n",
     "local a, s = {}, 0\nfor i = 1, 1000000 do a[#a + 1] = i % 1000 end\n"
     "for i = 1, #a do s = s + a[i] end\nprint(s)\n"},
    {"100 000 pieces concatenated",
     "LOCAL s := \"\", i\nFOR i := 1 TO 100000\n  s += \"ab\"\nNEXT\n? Len(s)\n",
     "local s = \"\"\nfor i = 1, 100000 do s = s .. \"ab\" end\nprint(#s)\n"},
    {"1 000 000 numbers sorted with a comparison block",
     "LOCAL a := Array(1000000), i, x := 1\nFOR i := 1 TO 1000000\n"
     "  x := (x * 1103 + 12345) % 65536\n  a[i] := x\nNEXT\n"
     "ASort(a, , , {|p, q| p < q})\n? a[1] + a[1000000]\n",
     "local a, x = {}, 1\nfor i = 1, 1000000 do x = (x * 1103 + 12345) % 65536 a[i] = x end\n"
     "table.sort(a, function(p, q) return p < q end)\nprint(a[1] + a[1000000])\n"},
    {"10 000 000 method calls on an object",
     "LOCAL b := {|v| v}, i, s := 0\nFOR i := 1 TO 10000000\n  s := b:Eval(i)\nNEXT\n? s\n",
     "local o = {} function o:eval(v) return v end\nlocal s = 0\n"
     "for i = 1, 10000000 do s = o:eval(i) end\nprint(s)\n"},
};

// Runs a command with its standard output read back; the wall time in seconds.
double run(const std::string &cmd, std::string *out) {
  const auto t0 = std::chrono::steady_clock::now();
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  out->clear();
  while (fgets(buf, sizeof buf, p)) *out += buf;
  const int status = pclose(p);
  const auto t1 = std::chrono::steady_clock::now();
  if (status != 0) return -1;
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string trimmed(const std::string &s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

}  // namespace

int main() {
  char dir_template[] = "/tmp/zuleno-bench-lang-XXXXXX";
  const char *dir = mkdtemp(dir_template);
  if (!dir) return 1;
  const bool have_lua = system("command -v lua5.4 >/dev/null 2>&1") == 0;
  printf("%-48s %10s %10s %8s\n", "program", "zuleno s", "lua5.4 s", "ratio");
  int failures = 0;
  for (const row &r : kRows) {
    const std::string zf = std::string(dir) + "/p.zu", lf = std::string(dir) + "/p.lua";
    std::ofstream(zf) << "LOCAL ignored\n" << r.zuleno;
    std::ofstream(lf) << r.lua;
    std::string zout, lout;
    double tz = -1, tl = -1;
    for (int round = 0; round < kRounds; ++round) {
      const double z = run(std::string(ZULENO_PATH) + " " + zf, &zout);
      if (z < 0) {
        tz = -1;
        break;
      }
      if (tz < 0 || z < tz) tz = z;
      const double l = have_lua ? run("lua5.4 " + lf, &lout) : -1;
      if (l >= 0 && (tl < 0 || l < tl)) tl = l;
    }
    if (tz < 0) {
      printf("%-48s failed to run\n", r.name);
      ++failures;
      continue;
    }
    if (tl < 0) {
      printf("%-48s %10.3f %10s %8s\n", r.name, tz, "-", "-");
      continue;
    }
    const bool same = trimmed(zout) == trimmed(lout);
    printf("%-48s %10.3f %10.3f %8.2f%s\n", r.name, tz, tl, tl / tz,
           same ? "" : "  (results differ)");
    if (!same) {
      printf("   zuleno: %s   lua5.4: %s\n", trimmed(zout).c_str(), trimmed(lout).c_str());
      ++failures;
    }
  }
  unlink((std::string(dir) + "/p.zu").c_str());
  unlink((std::string(dir) + "/p.lua").c_str());
  rmdir(dir);
  return failures ? 1 : 0;
}
