// Requests dynamic memory cannot meet: the memory error reaches the program's handler with
// the requesting function named, the functions that take a size from the program return
// to it afterwards, reads allocate what the file gives rather than the count asked for, and
// the reservation setting is read without wrapping.
#include "helpers/pcode_fixture.h"
#include "helpers/start.h"

#include <zuleno/dirs.h>
#include <zuleno/files.h>
#include <zuleno/strings.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace zutest;

namespace {

using MemoryLimits = PcodeRuntime;

constexpr uint32_t kMemoryError = 11;

TEST_F(MemoryLimits, PadWithASizeNoMemoryHoldsRaisesAndReturns) {
  const TestString ab("ab"), xy("xy");
  struct Case {
    const char *name;
    ZU_RESULT (*fn)(uint32_t, ...);
    int32_t length;
    uint32_t sym;
  } const cases[] = {
      {"PadC beyond any string", PadC, 2147483647, zutest::kAtomPadC},
      {"PadL beyond the reservation", PadL, 1500000000, zutest::kAtomPadL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pc_errors.clear();
    const USUAL r = ZuUsualOf(c.fn(3, ab.usual(), Long(c.length), xy.usual()));
    EXPECT_TRUE(same(U(0, ZU_T_STRING), r)) << "the null string, after the error";
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(kMemoryError, pc_errors[0].dwGenCode);
    EXPECT_EQ(c.sym, pc_errors[0].symFunc);
  }
  // A size that fits still pads.
  EXPECT_EQ("xabxx", Str(ZuUsualOf(PadC(3, ab.usual(), Long(5), xy.usual())).value));
}

// A reservation of 16 MB: the longest possible string, and with it the buffer of an endless
// read, stays small enough for the address space the sanitizer build leaves.
class MemoryLimitsSmallHeap : public PcodeRuntime {
 protected:
  void SetUp() override {
    setenv("ZU_MAX_DYN_SPACE", "0x1000000", 1);
    PcodeRuntime::SetUp();
  }
  void TearDown() override {
    PcodeRuntime::TearDown();
    unsetenv("ZU_MAX_DYN_SPACE");
  }
};

TEST_F(MemoryLimitsSmallHeap, MemoReadOfAnEndlessFileStopsWithTheMemoryError) {
  pc_errors.clear();
  EXPECT_EQ(0u, MemoRead("/dev/zero"));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(kMemoryError, pc_errors[0].dwGenCode);
  EXPECT_EQ(zutest::kAtomMemoRead, pc_errors[0].symFunc);
}

TEST_F(MemoryLimits, MemoReadOfALargeFileReadsItWhole) {
  // Several times the first buffer, so that the buffer grows on the way.
  const std::string path = ::testing::TempDir() + "zu_memo_large.txt";
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += std::to_string(i) + ",";
  std::ofstream(path, std::ios::binary) << text;
  const uint32_t s = MemoRead(path.c_str());
  EXPECT_EQ(text, Str(s));
  EXPECT_TRUE(pc_errors.empty());
  std::remove(path.c_str());
}

TEST_F(MemoryLimits, FReadAllocatesWhatTheFileGives) {
  const std::string path = ::testing::TempDir() + "zu_fread_short.txt";
  std::ofstream(path, std::ios::binary) << "hello world!";
  struct Case {
    const char *start;  // the variable before the read
    uint32_t count, want_length;
  } const cases[] = {
      {"", 100000000, 12},                       // a count far beyond the file
      {"12345678901234567890", 100, 20},         // never shorter than the variable was
      {"1234567890123456789012345", 12, 25},     // long enough: read in place
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.start);
    USUAL var[1] = {U(Mem2String(c.start, static_cast<uint32_t>(strlen(c.start))), ZU_T_STRING)};
    RegisterKid(var, 1, 1);
    const uint32_t h = FOpen2(path.c_str(), 0);
    ASSERT_NE(ZU_FILE_BAD, h);
    EXPECT_EQ(12u, FRead(h, &var[0].value, c.count));
    FClose(h);
    EXPECT_EQ(c.want_length, SLen(var[0].value));
    EXPECT_EQ("hello world!", Str(var[0].value).substr(0, 12));
    UnRegisterKid(var);
  }
  EXPECT_TRUE(pc_errors.empty());
  std::remove(path.c_str());
}

TEST_F(MemoryLimits, AnAllocationThatCannotAnswerEndsTheProcessAfterTheHandler) {
  // Buffer cannot answer without its block: the handler sees the memory error first, and
  // when it returns instead of leaving through BREAK, the process ends.
  block1_body = [](uint32_t, const USUAL *) -> ZU_RESULT {
    fprintf(stderr, "handler saw %u\n", _ZUDBErrInfoPtr()->dwGenCode);
    return ZuResult(0, ZU_T_NIL);
  };
  EXPECT_DEATH(Buffer(0x7FFFFF00u), "handler saw 11(.|\n)*Dynamic Memory Low");
}

TEST(MemoryReservation, TheSettingIsReadIn64BitsAndClamped) {
  // The default reservation, as a start without the setting makes it.
  unsetenv("ZU_MAX_DYN_SPACE");
  ASSERT_EQ(0, zutest::start_runtime());
  const uint32_t kDefault = DynInfoFree();
  RTExit();
  struct Case {
    const char *value;
    uint32_t reserve;
  } const cases[] = {
      {"4294967295", 0x20000000},            // was taken as 0xFFFFFFFF and wrapped
      {"99999999999999999999", 0x20000000},  // beyond 64 bits
      {"0x2000000", 0x2000000},
      {"1", 65536},                          // one growth step at least
      {"lots", kDefault},                    // not a number: the default
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    setenv("ZU_MAX_DYN_SPACE", c.value, 1);
    ASSERT_EQ(0, zutest::start_runtime());
    EXPECT_EQ(c.reserve, DynInfoFree());
    // The heap works at that size.
    EXPECT_EQ(100u, SLen(Buffer(100)));
    RTExit();
  }
  unsetenv("ZU_MAX_DYN_SPACE");
}

}  // namespace
