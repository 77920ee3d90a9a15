// A libFuzzer-style driver of the macro compiler: random texts (built from fragments of
// the language, random bytes and mutations of valid texts) go to MCompile, and what
// compiles is run. Nothing may crash, hang or leak (the sanitizer build checks the last),
// and every compiled string must pass the machine's verifier (a refusal would show as the
// invalid p-code error, generic code 7, which the driver counts as a failure). The run is
// bounded by count and by time.
#include "helpers/macro_fixture.h"

#include <chrono>
#include <cstdint>
#include <string>

using namespace zutest;

namespace {

using MacroFuzz = MacroRuntime;

// One input: the driver's single entry, as a fuzzing engine would call it.
void fuzz_one(const uint8_t *data, size_t size, uint32_t *compiled, uint32_t *invalid) {
  const uint32_t text = Mem2String(data, static_cast<uint32_t>(size));
  const uint32_t code = MCompile(text);
  if (!code) return;
  ++*compiled;
  const size_t before = mc_errors.size();
  MExec(code);
  for (size_t i = before; i < mc_errors.size(); ++i)
    if (mc_errors[i].dwGenCode == 7 && mc_errors[i].pszOperation &&
        std::string(mc_errors[i].pszOperation) == "&" && mc_errors[i].pszDescription &&
        std::string(mc_errors[i].pszDescription).rfind("Invalid p-code:", 0) == 0)
    {
      if (++*invalid <= 5) ADD_FAILURE() << "refused: " << std::string(reinterpret_cast<const char *>(data), size) << " : " << mc_errors[i].pszDescription;
    }
  if (mc_errors.size() > 1000) mc_errors.clear();
}

struct rng {
  uint64_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s);
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

const char *const kFragments[] = {
    "1", "2.5", "0", "-", "+", "*", "/", "%", "^", "**", "(", ")", "[", "]", "{", "}", "{|x|",
    "{|a,b|", "|", ",", ":", ":=", "+=", "-=", "==", "=", "<", ">", "<=", ">=", "<>", "#", "!",
    "$", ".T.", ".F.", ".AND.", ".OR.", ".NOT.", "NIL", "IIF(", "IF(", "x", "y", "a", "b",
    "fz1", "fz2", "'s'", "\"t\"", "[u]", "''", "&", "&fz1", "@fz1", "M->", "FIELD->", "->",
    "Len(", "Empty(", "ValType(", "Abs(", "Max(", "Round(", "TWICE(", "DIFF(", "NARGS(",
    "SKEL(", "Eval(", "Type(", "COLLECTNOW()", ":Eval(", "2000.01.01", "99.2.30", " ", ";",
    "//", "/*", "&&", "..", "=>", "++", "--", "SELF", "_TRUE", "arr", "[1]", "1,2", "nofn(",
    "INROUTINE('fz1 := 1')", "'&fz1'", "fz1 := '1+'", "fz2 := {1,2}", "fz2[1]", "\x01", "\xff",
};

std::string random_text(rng &r) {
  std::string t;
  const uint32_t pieces = 1 + r.below(14);
  for (uint32_t i = 0; i < pieces; ++i) {
    switch (r.below(10)) {
      case 0:  // random bytes
        for (uint32_t k = r.below(4); k-- > 0;) t += static_cast<char>(r.next());
        break;
      default: t += kFragments[r.below(sizeof kFragments / sizeof kFragments[0])]; break;
    }
  }
  return t;
}

std::string mutate(rng &r, std::string t) {
  if (t.empty()) return t;
  const uint32_t at = r.below(static_cast<uint32_t>(t.size()));
  switch (r.below(3)) {
    case 0: t.erase(at, 1); break;
    case 1: t[at] = static_cast<char>(r.next()); break;
    default: t.insert(at, 1, "()[]{},:|'\"+-"[r.below(13)]); break;
  }
  return t;
}

TEST_F(MacroFuzz, RandomTextsNeverCrashAndCompiledCodeVerifies) {
  const char *valid[] = {"1+2*3", "Eval({|a, b| a * b}, 6, 7)", "IIF(.T., 'a', 'b')",
                         "{1, {2, 3}}[2, 1]", "(fz1 := 5, fz1 += 2)", "TWICE(DIFF(9, 2))",
                         "{|x| x:Eval(1)}", "M->fz1 := Len('abc')", "&('1' + '2')"};
  rng r{0x9E3779B97F4A7C15ull};
  uint32_t compiled = 0, invalid = 0, runs = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (runs < 200000 && std::chrono::steady_clock::now() < deadline) {
    std::string t = r.below(4) == 0 ? mutate(r, valid[r.below(9)]) : random_text(r);
    if (r.below(8) == 0) t = mutate(r, t);
    fuzz_one(reinterpret_cast<const uint8_t *>(t.data()), t.size(), &compiled, &invalid);
    ++runs;
  }
  // Long and deeply nested texts: the compiler stays bounded and refuses what overflows.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "TWICE(";
  deep += "1";
  for (int i = 0; i < 200; ++i) deep += ")";
  fuzz_one(reinterpret_cast<const uint8_t *>(deep.data()), deep.size(), &compiled, &invalid);
  std::string parens(5000, '(');
  fuzz_one(reinterpret_cast<const uint8_t *>(parens.data()), parens.size(), &compiled, &invalid);

  EXPECT_GT(runs, 1000u);
  EXPECT_GT(compiled, runs / 50) << "the generator reaches compiled code";
  EXPECT_EQ(0u, invalid) << "every compiled string verifies";
  // The runtime is still sound afterwards.
  EXPECT_EQ("N:7", show(eval("1+2*3")));
  EXPECT_TRUE(_DynCheck());
}

}  // namespace
