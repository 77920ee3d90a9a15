// Start-up, shutdown, the exit tables and the settings, through the exported functions.
#include "helpers/runtime.h"

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <vector>

using namespace zutest;

extern "C" void zutest_chkstk(uint32_t size, uint32_t out[2]);

namespace {

int32_t start() {
  return RTInit(nullptr, 0, 0, nullptr, "cmd", 5, nullptr, reinterpret_cast<void *>(0x400000),
                nullptr, 0, 16, 0, 0, 0, 0);
}

using Setter = ZU_RESULT (*)(uint32_t, ...);

struct SettingCase {
  const char *name;
  Setter setter;
  uint32_t *cell;
  uint32_t type;  // LOGIC or LONGINT
  uint32_t initial;
};

const SettingCase setting_cases[] = {
    {"SetExclusive", SetExclusive, &fEXCLUSIVE_RT, ZU_T_LOGIC, 1},
    {"SetDeleted", SetDeleted, &fDELETED_RT, ZU_T_LOGIC, 0},
    {"SetSoftSeek", SetSoftSeek, &fSOFTSEEK_RT, ZU_T_LOGIC, 0},
    {"SetUnique", SetUnique, &fUNIQUE_RT, ZU_T_LOGIC, 0},
    {"SetYield", SetYield, &fYIELD_RT, ZU_T_LOGIC, 0},
    {"SetAnsi", SetAnsi, &fANSI_RT, ZU_T_LOGIC, 1},
    {"SetBeep", SetBeep, &fBEEP_RT, ZU_T_LOGIC, 0},
    {"SetErrorLog", SetErrorLog, &fERRORLOG_RT, ZU_T_LOGIC, 1},
    {"SetAmPm", SetAmPm, &fAMPM_RT, ZU_T_LOGIC, 0},
    {"SetHPLock", SetHPLock, &fHPLOCK_RT, ZU_T_LOGIC, 0},
    {"_SetIntl", _SetIntl, &fIntl_RT, ZU_T_LOGIC, 0},
    {"_SetDict", _SetDict, &fDict_RT, ZU_T_LOGIC, 1},
    {"NetErr", NetErr, &fNeterror_RT, ZU_T_LOGIC, 0},
    {"FError", FError, &uiTError_RT, ZU_T_LONGINT, 0},
    {"DosError", DosError, &uiTxError_RT, ZU_T_LONGINT, 0},
    {"SetMath", SetMath, &uiMathType_RT, ZU_T_LONGINT, 587},
    {"SetCpu", SetCpu, &uiCpuType_RT, ZU_T_LONGINT, 586},
};

}  // namespace

TEST(Startup, DefaultsAfterStart) {
  ASSERT_EQ(0, start());
  for (const SettingCase &c : setting_cases) EXPECT_EQ(c.initial, *c.cell) << c.name;
  EXPECT_EQ(0u, uiTxLocus_RT);
  EXPECT_EQ(0u, uiErrorLevel_RT);
  EXPECT_EQ(0u, uiErrorCount_RT);
  EXPECT_TRUE(fRtInitOK_RT);
  EXPECT_EQ(1u, _GetRTCount());
  EXPECT_EQ(0u, _GetRTNum());
  EXPECT_EQ(reinterpret_cast<void *>(0x400000), _GetInst());
  EXPECT_EQ(5u, _GetCmdShow());
  EXPECT_STREQ("cmd", _GetCmdLine());
  EXPECT_EQ(reinterpret_cast<void *>(&RTExit), lpvExitProc_RT);
  EXPECT_EQ(512u, uiScratchSize_RT);
  ASSERT_NE(nullptr, lpbScratchData_RT);
  // The guard word sits right after the scratch area; the root stack starts after it.
  EXPECT_EQ(ZU_SCRATCH_GUARD, *reinterpret_cast<uint32_t *>(lpbScratchData_RT + 512));
  EXPECT_EQ(static_cast<void *>(lpbScratchData_RT + 516), lpKIDSP_RT);
  EXPECT_EQ(0u, GetDecimals());  // a cell of its own, 0 at start
  RTExit();
  EXPECT_EQ(0u, uiScratchSize_RT);
  EXPECT_EQ(0u, _GetRTCount());
}

TEST(Startup, SettersChangeOnlyWithOneArgumentOfTheirType) {
  ASSERT_EQ(0, start());
  for (const SettingCase &c : setting_cases) {
    SCOPED_TRACE(c.name);
    const bool logic = c.type == ZU_T_LOGIC;
    const uint32_t other = logic ? !c.initial : c.initial + 17;
    const USUAL right = U(other, c.type);
    const USUAL wrong = logic ? Long(1) : Logic(true);
    // No argument, the wrong type, or two arguments: only the current value comes back.
    EXPECT_EQ(ZuResult(c.initial, c.type), c.setter(0));
    EXPECT_EQ(ZuResult(c.initial, c.type), c.setter(1, wrong));
    EXPECT_EQ(ZuResult(c.initial, c.type), c.setter(2, right, right));
    EXPECT_EQ(c.initial, *c.cell);
    // One argument of the right type: the previous value comes back and the cell changes.
    EXPECT_EQ(ZuResult(c.initial, c.type), c.setter(1, right));
    EXPECT_EQ(other, *c.cell);
    EXPECT_EQ(ZuResult(other, c.type), c.setter(1, U(c.initial, c.type)));
    EXPECT_EQ(c.initial, *c.cell);
  }
  RTExit();
}

TEST(Startup, NumericTextSetters) {
  ASSERT_EQ(0, start());
  EXPECT_EQ(ZuResult(2, ZU_T_LONGINT), SetDecimal(1, Long(4)));
  EXPECT_EQ(ZuResult(4, ZU_T_LONGINT), SetDecimal(1, Long(-3)));   // negative: 15
  EXPECT_EQ(ZuResult(15, ZU_T_LONGINT), SetDecimal(1, Long(99)));  // larger: 15
  EXPECT_EQ(ZuResult(15, ZU_T_LONGINT), SetDecimal(1, Logic(true)));
  EXPECT_EQ(ZuResult(10, ZU_T_LONGINT), SetDigit(1, Long(-1)));
  EXPECT_EQ(ZuResult(static_cast<uint32_t>(-1), ZU_T_LONGINT), SetDigit(0));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), SetFixed(1, Logic(true)));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), SetFixed(2, Logic(false), Logic(false)));
  EXPECT_EQ(0u, SetDecimals(7));
  EXPECT_EQ(7u, GetDecimals());
  EXPECT_EQ(ZuResult(15, ZU_T_LONGINT), SetDecimal(0)) << "SetDecimals has a cell of its own";
  RTExit();
}

TEST(Startup, SettingsByNumber) {
  ASSERT_EQ(0, start());
  struct Case {
    uint32_t number;
    USUAL given;
    USUAL before;   // previous value returned in the USUAL
    USUAL after;    // reading once more returns this
  } cases[] = {
      {2, Logic(true), Logic(false), Logic(true)},
      {3, Long(5), Long(2), Long(5)},
      {8, Logic(false), Logic(true), Logic(false)},
      {9, Logic(true), Logic(false), Logic(true)},
      {10, Logic(true), Logic(false), Logic(true)},
      {11, Logic(true), Logic(false), Logic(true)},
      {39, Long(12), Long(10), Long(12)},
      {44, Logic(false), Logic(true), Logic(false)},
      {45, Logic(true), Logic(false), Logic(true)},
      {98, Logic(false), Logic(true), Logic(false)},
      {99, Logic(true), Logic(false), Logic(true)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.number);
    USUAL u = c.given;
    ZuSetting(c.number, &u);
    EXPECT_EQ(c.before.type, u.type);
    EXPECT_EQ(c.before.value, u.value);
    USUAL nil = Nil();
    ZuSetting(c.number, &nil);  // NIL only reads
    EXPECT_EQ(c.after.type, nil.type);
    EXPECT_EQ(c.after.value, nil.value);
  }
  // A value of the wrong type reads without changing.
  USUAL wrong = Long(1);
  ZuSetting(8, &wrong);
  EXPECT_EQ(Logic(false).type, wrong.type);
  EXPECT_EQ(0u, fEXCLUSIVE_RT);

  // 40 leaves the USUAL as given; unassigned numbers and those of subsystems not yet
  // present leave NIL.
  USUAL keep = Long(1234);
  ZuSetting(40, &keep);
  EXPECT_EQ(ZU_T_LONGINT, keep.type);
  EXPECT_EQ(1234u, keep.value);
  for (uint32_t n : {0u, 1u, 12u, 38u, 41u, 43u, 46u, 97u, 100u, 101u, 5000u, 0xFFFFFFFFu}) {
    USUAL u = Long(9);
    ZuSetting(n, &u);
    EXPECT_EQ(ZU_T_NIL, u.type) << n;
  }
  RTExit();
}

namespace {
std::vector<int> exit_order;
template <int N>
void ZU_STDCALL record_exit() {
  exit_order.push_back(N);
}
void ZU_STDCALL registers_late() {
  exit_order.push_back(99);
}
template <int N>
int32_t ZU_STDCALL library_exit() {
  exit_order.push_back(100 + N);
  return N;
}
}  // namespace

TEST(Startup, ExitProceduresRunLastRegisteredFirst) {
  ASSERT_EQ(0, start());
  exit_order.clear();
  EXPECT_TRUE(_RegisterExit(record_exit<1>));
  EXPECT_TRUE(_RegisterExit(record_exit<2>));
  EXPECT_TRUE(_RegisterExit(record_exit<3>));
  EXPECT_TRUE(_RegisterWEP(library_exit<1>, reinterpret_cast<void *>(0x10)));
  EXPECT_TRUE(_RegisterWEP(library_exit<2>, reinterpret_cast<void *>(0x20)));
  // RTExit answers the result of the last library exit procedure it ran.
  EXPECT_EQ(1, RTExit());
  EXPECT_EQ((std::vector<int>{3, 2, 1, 102, 101}), exit_order);
}

TEST(Startup, ExitTablesHoldSixtyFour) {
  ASSERT_EQ(0, start());
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(_RegisterExit(registers_late)) << i;
  EXPECT_FALSE(_RegisterExit(registers_late));
  for (int i = 0; i < 64; ++i)
    ASSERT_TRUE(_RegisterWEP(library_exit<0>, reinterpret_cast<void *>(i + 1))) << i;
  EXPECT_FALSE(_RegisterWEP(library_exit<0>, reinterpret_cast<void *>(1000)));
  exit_order.clear();
  RTExit();
  EXPECT_EQ(128u, exit_order.size());
}

TEST(Startup, LibraryStartRegistersOnly) {
  ASSERT_EQ(0, start());
  ZU_RESULT r = SetDeleted(1, Logic(true));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), r);
  uint8_t *scratch = lpbScratchData_RT;
  EXPECT_EQ(0, RTInit(nullptr, 0, 0, nullptr, "lib", 0, nullptr, nullptr, nullptr, 0, 16, 0, 0, 0,
                      0));
  EXPECT_EQ(2u, _GetRTCount());
  EXPECT_EQ(1u, fDELETED_RT) << "a library's start-up resets no setting";
  EXPECT_EQ(scratch, lpbScratchData_RT);
  EXPECT_EQ(reinterpret_cast<void *>(0x400000), _GetInst());
  RTExit();
  EXPECT_EQ(0u, _GetRTCount());
}

TEST(Startup, RestartAfterExitStartsAfresh) {
  ASSERT_EQ(0, start());
  ASSERT_EQ(0, RTInit(nullptr, 0, 0, nullptr, "lib", 0, nullptr, nullptr, nullptr, 0, 16, 0, 0,
                      0, 0));
  SetDeleted(1, Logic(true));
  _RegisterExit(registers_late);
  RTExit();
  EXPECT_EQ(0u, MemTotal()) << "static memory is down";
  exit_order.clear();
  ASSERT_EQ(0, start());
  EXPECT_EQ(1u, _GetRTCount());
  EXPECT_EQ(0u, fDELETED_RT);
  EXPECT_EQ(512u, uiScratchSize_RT);
  RTExit();
  EXPECT_TRUE(exit_order.empty()) << "the exit table of the first run was not kept";
}

TEST(Startup, VersionAndOperatingSystem) {
  EXPECT_EQ("Zuleno  2.0.0 (Build 770)", Str(Version()));
  std::string os = Str(OS());
  ASSERT_GE(os.size(), 9u);
  EXPECT_EQ("Linux ", os.substr(0, 6));
  // The minor version is padded to two places: "Linux 6. 1" or "Linux 6.12".
  size_t dot = os.find('.');
  ASSERT_NE(std::string::npos, dot);
  EXPECT_EQ(2u, os.size() - dot - 1);
}

TEST(Startup, ConvertResultTexts) {
  ASSERT_EQ(0, start());
  TestString s("hello");
  TestString long_string(std::string(200, 'x'));
  struct Case {
    USUAL u;
    std::string text;
  } cases[] = {
      {Nil(), "NIL"},
      {Long(42), "        42"},
      {Long(-2147483647 - 1), "**********"},
      {Logic(true), ".T."},
      {Logic(false), ".F."},
      {s.usual(), "hello"},
      {long_string.usual(), std::string(127, 'x')},
      {U(0, ZU_T_ARRAY), "{[0000000000]0x00000000}"},
      {U(0x1234, ZU_T_PTR), "0x00001234"},
      {U(0, ZU_T_CODEBLOCK), "{|000|0x00000000}"},
      {U(0, 19), "*** err type: 0x00000013 *** "},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(0, __ConvertResult(c.u));
    EXPECT_EQ(c.text, std::string(__achResultBuffer)) << "type " << c.u.type;
  }
  SetDigit(1, Long(-1));
  __ConvertResult(Long(-2147483647 - 1));
  EXPECT_STREQ("-2147483648", __achResultBuffer);
  RTExit();
}

TEST(Startup, NumericUnit) {
  ASSERT_EQ(0, start());
  MathInit();
  EXPECT_TRUE(MathCheck());
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  EXPECT_EQ(ZU_CW_WORKING, cw);
  // A division by zero leaves the zero-divide flag until the unit is re-initialised.
  volatile double zero = 0.0;
  volatile double r = 1.0 / zero;
  (void)r;
  EXPECT_FALSE(MathCheck());
  MathInit();
  EXPECT_TRUE(MathCheck());
  RTExit();
}

TEST(Startup, StackProbeLowersAndClearsTheFrame) {
  ASSERT_EQ(0, start());
  for (uint32_t size : {4u, 12u, 64u, 5000u, 20000u}) {
    uint32_t out[2] = {0, 0};
    zutest_chkstk(size, out);
    EXPECT_EQ(size, out[0]);
    EXPECT_EQ(0u, out[1]) << "frame of " << size << " bytes not cleared";
  }
  RTExit();
}

TEST(StartupDeathTest, StackProbeBelowTheLimitEndsTheProcess) {
  EXPECT_EXIT(
      {
        start();
        // A limit just below the current stack pointer: any sizeable frame crosses it.
        uint32_t here = reinterpret_cast<uint32_t>(__builtin_frame_address(0));
        StackInit(0, here - 4096 - 256);
        uint32_t out[2];
        zutest_chkstk(64 * 1024, out);
      },
      ::testing::ExitedWithCode(255), "");
}

namespace {
void divide_by_zero() {
  start();
  // The division is written in assembly so that no sanitizer check stands before it.
  int zero = 0, lo = 10, hi = 0;
  __asm__ volatile("idivl %2" : "+a"(lo), "+d"(hi) : "r"(zero));
}
}  // namespace

TEST(StartupDeathTest, ProcessorFaultWithoutAHandlerEndsTheProgram) {
  // The fault becomes a runtime error; with no error generator registered the program
  // ends through the internal-error path, naming the fault.
  EXPECT_EXIT(
      {
        start();
        volatile uintptr_t address = 16;  // computed: the compiler cannot see it is bad
        *reinterpret_cast<volatile int *>(address) = 1;
      },
      ::testing::ExitedWithCode(3), "access violation");
  EXPECT_EXIT(divide_by_zero(), ::testing::ExitedWithCode(3), "integer divide by zero");
}

TEST(StartupDeathTest, FaultBeforeStartUpEndsWithItsCode) {
  EXPECT_EXIT(
      {
        start();
        RTExit();
        // The filter is gone with the runtime: the fault is not turned into a runtime
        // error (the default action, or a sanitizer's own handler, ends the process).
        volatile uintptr_t address = 16;  // computed: the compiler cannot see it is bad
        *reinterpret_cast<volatile int *>(address) = 1;
      },
      // Not a normal end, and not the ends of the filter (3 after a raised error, 255 for
      // a fault it cannot raise).
      [](int status) {
        if (!WIFEXITED(status)) return true;
        const int code = WEXITSTATUS(status);
        return code != 0 && code != 3 && code != 255;
      },
      "");
}

TEST(Startup, BreakpointContinues) {
  ASSERT_EQ(0, start());
  AltD();  // the filter steps over the breakpoint
  SUCCEED();
  RTExit();
}
