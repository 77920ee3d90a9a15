// ZU_FAIL_ALLOC: every allocation that start-up and a few representative operations make is
// made to fail in turn, and each failure must be a clean one: RTInit returns -1 having
// undone what it started (a later start works), an operation answers with its documented
// failure or the memory error (code 11), and the runtime keeps working afterwards. Leaks
// of a failed path show up in the sanitizer pass, which checks the process at its end.
#include <gtest/gtest.h>
#include <zuleno/zuleno.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "helpers/errors.h"
#include "helpers/runtime.h"
#include "memory/failalloc.h"
#include "helpers/start.h"

using namespace zutest;
namespace failalloc = zu::mem::failalloc;

namespace {

constexpr uint32_t kMemoryError = 11;
constexpr uint32_t kLoopLimit = 20000;  // far beyond what any of the loops needs

// The error generator (DEFERRORGEN) of the operations' runs: it notes the general code and
// leaves the failed operation through LongJmp when a run has set a point to return to.
uint32_t last_gen_code;
ZU_JMPBUF *back_to;

extern "C" ZU_RESULT ZU_CDECL fail_error_generator(uint32_t count, USUAL info) {
  if (ZU_COUNT_PASSED(count) >= 1 && info.type == ZU_T_PTR &&
      info.value == reinterpret_cast<uint32_t>(_ZUDBErrInfoPtr())) {
    last_gen_code = reinterpret_cast<ErrInfo *>(info.value)->dwGenCode;
    if (back_to) LongJmp(back_to, 1);
  }
  return ZuResult(0, ZU_T_NIL);
}

struct FunctionTable {
  uint32_t syms[1];
  uint32_t pairs[2];
};
FunctionTable functions = {{zutest::kAtomDefErrorGen}, {0, 1}};

int32_t start() {
  functions.pairs[0] = reinterpret_cast<uint32_t>(&fail_error_generator);
  return zutest::start_runtime({.functions = 1, .table = &functions});
}

struct env_guard {
  ~env_guard() { unsetenv("ZU_FAIL_ALLOC"); failalloc::disarm(); }
};

TEST(FailAlloc, EveryFailedStartUpIsUndoneAndAFreshStartWorks) {
  env_guard guard;
  uint32_t refused = 0;
  uint32_t n = 1;
  for (; n < kLoopLimit; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    setenv("ZU_FAIL_ALLOC", std::to_string(n).c_str(), 1);
    const int32_t r = start();
    const bool hit = failalloc::hit();
    if (r == 0) {
      // A failure the start-up could do without: the runtime must work all the same.
      failalloc::disarm();
      EXPECT_EQ("ok", Str(Mem2String("ok", 2)));
      RTExit();
      if (!hit) break;  // start-up makes fewer than n allocations: every one was tried
      continue;
    }
    ASSERT_TRUE(hit) << "RTInit failed without the injected failure";
    EXPECT_EQ(-1, r);
    EXPECT_EQ(0u, fRtInitOK_RT);
    ++refused;
    unsetenv("ZU_FAIL_ALLOC");
    ASSERT_EQ(0, start()) << "a failed start-up left the runtime half up";
    EXPECT_EQ("ok", Str(Mem2String("ok", 2)));
    RTExit();
  }
  ASSERT_LT(n, kLoopLimit);
  EXPECT_GT(refused, 0u) << "no allocation of the start-up was ever refused";
}

// One operation run with the n-th allocation from its start failing. It answers whether
// the failure was handed out; check() judges a run that was not left through the memory
// error.
enum class outcome { completed, memory_error };

struct Operation {
  const char *name;
  // Runs the operation; true when its answer is right, false when it reports its failure
  // in its documented way.
  std::function<bool()> run;
  bool may_report_failure;  // whether a false answer is documented for this operation
};

outcome run_once(const Operation &op, bool *answer) {
  static ZU_JMPBUF buf;
  static volatile int rounds;
  rounds = 0;
  last_gen_code = 0;
  const int32_t r = SetJmp(&buf);
  rounds = rounds + 1;
  if (rounds == 1 && r == 0) {
    back_to = &buf;
    *answer = op.run();
    back_to = nullptr;
    return outcome::completed;
  }
  back_to = nullptr;
  return outcome::memory_error;
}

TEST(FailAlloc, OperationsFailCleanlyAtEveryAllocation) {
  env_guard guard;
  ASSERT_EQ(0, start());
  static const TestString hello("hello world"), sum("1 + 2"), xy("xy");
  const Operation ops[] = {
      {"static block grown",
       [] {
         char *p = static_cast<char *>(MemAlloc(16));
         if (!p) return false;
         std::memcpy(p, "abc", 4);
         char *q = static_cast<char *>(MemRealloc(p, 70000));
         const bool kept = q ? std::strcmp(q, "abc") == 0 : std::strcmp(p, "abc") == 0;
         MemFree(q ? q : p);
         return q != nullptr && kept;
       },
       true},
      {"string copied", [] { return Str(Mem2String("hello", 5)) == "hello"; }, false},
      {"array of three",
       [] {
         const USUAL v[3] = {Long(1), Long(2), Long(3)};
         return ZuUsualOf(ATail(ArrayInit(3, v))).value == 3;
       },
       false},
      {"macro compiled and typed", [] { return Str(Type(sum.value())) == "N"; }, false},
      {"padding (answers after the error)",
       [] {
         return Str(ZuUsualOf(PadL(3, hello.usual(), Long(15), xy.usual())).value) ==
                "xxxxhello world";
       },
       false},
  };
  for (const Operation &op : ops) {
    SCOPED_TRACE(op.name);
    uint32_t failed = 0, n = 1;
    for (; n < kLoopLimit; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      failalloc::fail_after(n);
      bool answer = false;
      const outcome o = run_once(op, &answer);
      const bool hit = failalloc::hit();
      failalloc::disarm();
      if (!hit) {
        ASSERT_EQ(outcome::completed, o);
        EXPECT_TRUE(answer) << "the operation goes wrong without any failure";
        break;
      }
      ++failed;
      if (o == outcome::memory_error) {
        EXPECT_EQ(kMemoryError, last_gen_code);
      } else if (!answer) {
        EXPECT_TRUE(op.may_report_failure || last_gen_code == kMemoryError)
            << "a wrong answer without the memory error";
      }
      // The runtime goes on: the same operation without a failure gives the right answer.
      bool again = false;
      ASSERT_EQ(outcome::completed, run_once(op, &again));
      EXPECT_TRUE(again);
    }
    ASSERT_LT(n, kLoopLimit);
    EXPECT_GT(failed, 0u) << "the operation never allocated";
  }
  RTExit();
}

}  // namespace
