// The interrupt key: a pending request stops running code at its safe points with a BREAK
// whose value is ZU_BREAK_INTERRUPT, stays pending through sequences that catch it, does
// nothing where no sequence exists, and is forgotten only when the host takes it.
#include "helpers/macro_fixture.h"

#include <zuleno/files.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace zutest;

extern "C" uint32_t zutest_sequence(void (*fn)(void *), void *ctx, USUAL *out);

namespace {

struct Interrupt : MacroRuntime {
  void SetUp() override {
    MacroRuntime::SetUp();
    ASSERT_EQ(1u, _InterruptHandling(1));
    _InterruptTaken();
  }
  void TearDown() override {
    _InterruptTaken();
    _InterruptHandling(0);
    MacroRuntime::TearDown();
  }
  // The work of ctx (a function) run inside a sequence with a request pending; whether it
  // was stopped by the interrupt's BREAK.
  static bool stopped(void (*work)(void *), void *ctx = nullptr) {
    raise(SIGINT);
    USUAL v{0, ZU_T_NIL};
    const uint32_t broke = zutest_sequence(work, ctx, &v);
    return broke == 1 && v.type == ZU_T_LONGINT && v.value == ZU_BREAK_INTERRUPT;
  }
};

bool reached_end;

// What the fixture's eval does, for the plain functions the sequences run.
USUAL run(const char *text) {
  return ZuUsualOf(MExec(MCompile(Mem2String(text, static_cast<uint32_t>(strlen(text))))));
}

void run_text(void *text) {
  run(static_cast<const char *>(text));
  reached_end = true;
}

TEST_F(Interrupt, SafePointsStopTheirWork) {
  struct Case {
    const char *what;
    void (*work)(void *);
  } cases[] = {
      {"a p-code run", [](void *) { run_text(const_cast<char *>("1 + 1")); }},
      {"a sort without a block",
       [](void *) {
         USUAL a{ArrayCreate(50), ZU_T_ARRAY};
         ASort(1, a);
         reached_end = true;
       }},
      {"a scan for a value",
       [](void *) {
         USUAL a{ArrayCreate(50), ZU_T_ARRAY};
         AScan(2, a, USUAL{1, ZU_T_LONGINT});
         reached_end = true;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    reached_end = false;
    EXPECT_TRUE(stopped(c.work));
    EXPECT_FALSE(reached_end);
    EXPECT_EQ(1u, _InterruptTaken());
    EXPECT_EQ(0u, _InterruptTaken());
  }
}

TEST_F(Interrupt, AFileReadStops) {
  char name[] = "/tmp/zuintXXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  { std::ofstream(name) << "some bytes to read"; }
  static uint32_t handle;
  handle = FOpen2(name, 0);
  ASSERT_NE(0xFFFFFFFFu, handle);
  reached_end = false;
  EXPECT_TRUE(stopped([](void *) {
    FReadStr(handle, 100);
    reached_end = true;
  }));
  EXPECT_FALSE(reached_end);
  FClose(handle);
  std::remove(name);
}

TEST_F(Interrupt, TheRequestOutlivesASequenceThatCatchesIt) {
  // The inner sequence catches the BREAK and goes on; the next safe point stops the outer.
  static int inner_caught;
  inner_caught = 0;
  reached_end = false;
  EXPECT_TRUE(stopped([](void *) {
    USUAL v;
    inner_caught = static_cast<int>(zutest_sequence(
        [](void *) { run("1 + 1"); }, nullptr, &v));
    run("2 + 2");
    reached_end = true;
  }));
  EXPECT_EQ(1, inner_caught);
  EXPECT_FALSE(reached_end);
}

TEST_F(Interrupt, NothingHappensWithoutASequenceOrARequest) {
  // No request: the code runs to its end.
  reached_end = false;
  USUAL v;
  EXPECT_EQ(0u, zutest_sequence(run_text, const_cast<char *>("1 + 1"), &v));
  EXPECT_TRUE(reached_end);
  // A request but no sequence: the code runs, and the request waits for the host.
  raise(SIGINT);
  EXPECT_EQ("N:5", show(eval("2 + 3")));
  EXPECT_EQ(1u, _InterruptTaken());
}

}  // namespace
