// A bounded fuzz of the p-code verifier: valid programs are mutated at random (bytes
// changed, inserted, removed, operand words replaced, the stream cut) and run as strings
// and as block bodies. Whatever the verifier accepts must run without touching memory
// outside the run (the sanitizer build watches), and every run, accepted or refused, must
// give back its root-stack entry, its copy and its evaluation pair. The seed is fixed; the
// loop stops after a time or an iteration budget, whichever comes first.
#include "helpers/pcode_fixture.h"

#include <zuleno/staticmem.h>

#include <chrono>
#include <random>

using namespace zutest;

namespace {

using PcodeFuzz = PcodeRuntime;

TEST_F(PcodeFuzz, MutatedStringsAreRefusedOrRunWithinBounds) {
  const char *seeds[] = {
      "PUSHSHORT 3\nPUSHSHORT 2\nPUSHSHORT 1\nCALL 0x30003 =rec\nEND",
      "PUSHTRUE\nJUMPFALSESHORT no\nPUSHSHORT 7\nEND\nno: PUSHSHORT 9\nEND",
      "PUSHSHORT 5\nJUMPTRUE yes\nPUSHSHORT 1\nJUMP out\nyes: PUSHSHORT 2\nout: END",
      "PUSHSTRCOPY t\nJUMP past\n.string t \"some text\"\npast: LEN\nEND",
      "PUSHFLOATCOPY f\nJUMP past\n.float f 1.5 2 0\npast: PUSHSHORT 1\nROUND\nEND",
      "PUSHSHORT 10\nPUSHSHORT 20\nPUSHSHORT 30\nARRAYBUILD 3\nPUSHSHORT 2\nARRAYGET\nEND",
      "PUSHSHORT 4\nARRAYCREATE\nDUP\nPUSHSHORT 9\nSWAP\nPUSHONE\nARRAYPUT\nPOP\nEND",
      "PUSHFRAMEX 16\nPUSHFRAMEX 24\nARRAYBUILD 2\nPUSHSELF\nPOP\nPUSHPCOUNT\nSTOREFRAME 16\nEND",
      "PUSHTRUE\nPUSHFALSE\nOR\nNOT\nPUSHSYM 116\nPOP\nPUSHR8 2.5\nABS\nVALTYPE\nEND",
      "PUSHNIL\nCALL 0x10001 =collect\nPOP\nPUSHSTRCOPY t\nEMPTY\nEND\n.string t \" \"",
  };
  std::vector<std::vector<uint8_t>> programs;
  for (const char *s : seeds) programs.push_back(pcode_assemble(s, names));

  std::mt19937 rng(20240611);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  ZU_KIDSTACKENTRY *const top = GetKidStackPtr();
  ZU_EVALPAIR *const eval = _GetEvalStack();
  const uint32_t mem = MemTotal();
  constexpr uint32_t kStaticSlack = 256 * 1024;
  uint32_t runs = 0, refused = 0, clean = 0;

  for (uint32_t iter = 0; iter < 200000 && std::chrono::steady_clock::now() < deadline; ++iter) {
    std::vector<uint8_t> code = programs[pick(programs.size())];
    if (iter % 50 == 0) {  // now and then plain noise
      code.resize(1 + pick(40));
      for (uint8_t &b : code) b = static_cast<uint8_t>(rng());
    }
    for (uint32_t m = 1 + pick(3); m-- > 0 && !code.empty();) {
      const uint32_t at = pick(code.size());
      switch (pick(6)) {
        case 0: code[at] = static_cast<uint8_t>(rng()); break;
        case 1: code[at] ^= static_cast<uint8_t>(1u << pick(8)); break;
        case 2: code.insert(code.begin() + at, static_cast<uint8_t>(rng())); break;
        case 3: code.erase(code.begin() + at); break;
        case 4: code.resize(at); break;
        case 5:
          if (at + 4 <= code.size()) {
            const uint32_t w = pick(2) ? rng() : pick(64);
            std::memcpy(&code[at], &w, 4);
          }
          break;
      }
    }
    pc_errors.clear();
    pc_calls.clear();
    PcodeString s(stamp, code);
    if (iter % 3 == 0) {
      const USUAL blk = ZuUsualOf(CCreateInstance(3, U(116, ZU_T_SYMBOL), Long(2), s.usual()));
      CEval(3, blk, Long(1), U(0, ZU_T_STRING));
    } else {
      MExec(s.value());
    }
    ++runs;
    const bool invalid = !pc_errors.empty() && pc_errors[0].dwGenCode == 7 &&
                         pc_errors[0].pszDescription &&
                         std::string(pc_errors[0].pszDescription).rfind("Invalid p-code", 0) == 0;
    if (invalid) {
      ++refused;
      ASSERT_TRUE(pc_calls.empty()) << "a refused string ran (iteration " << iter << ")";
    }
    if (pc_errors.empty()) ++clean;
    ASSERT_EQ(top, GetKidStackPtr()) << "iteration " << iter;
    ASSERT_EQ(eval, _GetEvalStack()) << "iteration " << iter;
    // Mutated p-code may intern names (macro texts) and create or release dynamic
    // variables, so static memory moves by those tables; a copy or frame leaked per run
    // (200 000 runs) would pass the bound at once.
    ASSERT_LE(MemTotal(), mem + kStaticSlack) << "iteration " << iter;
    if (iter % 500 == 0) {
      ASSERT_TRUE(_DynCheck()) << "iteration " << iter;
    }
  }
  EXPECT_GT(runs, 1000u);
  EXPECT_GT(refused, runs / 10) << "mutations are mostly caught";
  EXPECT_GT(clean, 0u) << "some mutations are still valid programs and run";
  RecordProperty("runs", static_cast<int>(runs));
  RecordProperty("refused", static_cast<int>(refused));
  std::printf("fuzz: %u runs, %u refused as invalid, %u ran without any error\n", runs, refused,
              clean);
}

}  // namespace
