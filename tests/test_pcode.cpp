// The p-code machine: hand-assembled programs run as strings (MExec, _PIES), as inline
// code of compiled functions (_PIE) and as bodies of run-time blocks; the verifier's
// refusals of forged and damaged strings; the "OpCode" error of instructions whose work is
// not there; unwinding out of a run; values on the machine's stack across collections.
#include "helpers/pcode_fixture.h"

#include <zuleno/convert.h>
#include <zuleno/staticmem.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

using namespace zutest;

extern "C" {
ZU_RESULT zutest_pie_typed(uint32_t count, USUAL a1);
ZU_RESULT zutest_pie_store(uint32_t count, USUAL a1, USUAL a2);
ZU_RESULT zutest_pies(uint32_t str);
}

namespace {

using Pcode = PcodeRuntime;

double float_of(USUAL u) {
  double d;
  std::memcpy(&d, reinterpret_cast<const void *>(u.value), 8);
  return d;
}

TEST_F(Pcode, StackConstantsAndJumps) {
  struct Case {
    const char *program;
    USUAL expected;
  } cases[] = {
      {"PUSHSHORT -3\nEND", Long(-3)},
      {"PUSHLONG 100000\nPUSHNIL\nPOP\nEND", Long(100000)},
      {"pcPUSHONE\nPUSHZERO\nSWAP\nEND", Long(1)},
      {"PUSHSHORT 5\nDUP\nPOP\nEND", Long(5)},
      // ROT3: the first and third from the top change places.
      {"PUSHSHORT 1\nPUSHSHORT 2\nPUSHSHORT 3\nROT3\nEND", Long(1)},
      {"PUSHSHORT 1\nPUSHSHORT 2\nPUSHSHORT 3\nROT3\nPOP\nEND", Long(2)},
      {"PUSHSHORT 1\nPUSHSHORT 2\nPUSHSHORT 3\nROT3\nPOP\nPOP\nEND", Long(3)},
      {"PUSHDATE 2451545\nEND", U(2451545, ZU_T_DATE)},
      {"PUSHSYM 116\nEND", U(116, ZU_T_SYMBOL)},
      {"PUSHTRUE\nEND", Logic(true)},
      {"PUSHFALSE\nEND", Logic(false)},
      {"PUSHLOGIC 1\nEND", Logic(true)},
      {"PUSHSTRPTR 0\nEND", U(0, ZU_T_STRING)},
      {"PUSHUSUAL 77 1\nEND", Long(77)},
      {"END", Nil()},
      {"NOP\nPUSHSHORT 4\nRETURN", Long(4)},
      // A conditional jump over a true value continues after its operand.
      {"PUSHTRUE\nJUMPFALSESHORT no\nPUSHSHORT 7\nEND\nno: PUSHSHORT 9\nEND", Long(7)},
      {"PUSHFALSE\nJUMPFALSESHORT no\nPUSHSHORT 7\nEND\nno: PUSHSHORT 9\nEND", Long(9)},
      // Paths of different depths may meet at RETURN or END: the top of the stack, or NIL.
      {"PUSHTRUE\nJUMPFALSESHORT r\nPUSHSHORT 7\nr: RETURN", Long(7)},
      {"PUSHFALSE\nJUMPFALSESHORT r\nPUSHSHORT 7\nr: RETURN", Nil()},
      {"PUSHSHORT 1\nPUSHFALSE\nJUMPFALSE e\nPUSHSHORT 2\nPUSHSHORT 3\ne: END", Long(1)},
      // Only the value word counts: a LONGINT 5 is true, a null STRING false.
      {"PUSHSHORT 5\nJUMPTRUE yes\nPUSHSHORT 1\nJUMP out\nyes: PUSHSHORT 2\nout: END", Long(2)},
      {"PUSHSTRPTR 0\nJUMPTRUESHORT yes\nPUSHSHORT 1\nJUMPSHORT out\nyes: PUSHSHORT 2\nout: END",
       Long(1)},
      {"PUSHTRUE\nNOT\nEND", Logic(false)},
      {"PUSHTRUE\nPUSHFALSE\nAND\nEND", Logic(false)},
      {"PUSHTRUE\nPUSHFALSE\nOR\nEND", Logic(true)},
      {"PUSHFALSE\nPUSHFALSE\nOR\nEND", Logic(false)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const USUAL r = run(c.program);
    EXPECT_EQ(c.expected.type, r.type);
    EXPECT_EQ(c.expected.value, r.value);
  }
  EXPECT_TRUE(pc_errors.empty());
}

TEST_F(Pcode, InlineDataAndRealsMakeNewValues) {
  const std::string strcopy = "PUSHSTRCOPY t\nJUMP past\n.string t \"a b,c\"\npast: END";
  USUAL s1 = run(strcopy);
  RegisterKid(&s1, 1, 1);  // kept across the second run's allocation
  const USUAL s2 = run(strcopy);
  EXPECT_EQ("a b,c", text_of(s1));
  EXPECT_EQ("a b,c", text_of(s2));
  EXPECT_NE(s1.value, s2.value) << "each run pushes a fresh copy";
  EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(s1.value)));
  UnRegisterKid(&s1);

  const USUAL f = run("PUSHFLOATCOPY f\nJUMP past\n.float f 1.5 2 7\npast: END");
  ASSERT_EQ(ZU_T_FLOAT, f.type);
  EXPECT_EQ(1.5, float_of(f));
  EXPECT_EQ(2u, reinterpret_cast<const ZU_FLOATHDR *>(f.value - 8)->decimals);
  EXPECT_EQ(7u, reinterpret_cast<const ZU_FLOATHDR *>(f.value - 8)->digits);

  const USUAL r8 = run("PUSHR8 2.25\nEND"), r4 = run("PUSHR4 0.5\nEND");
  ASSERT_EQ(ZU_T_FLOAT, r8.type);
  ASSERT_EQ(ZU_T_FLOAT, r4.type);
  EXPECT_EQ(2.25, float_of(r8));
  EXPECT_EQ(0.5, float_of(r4));
}

TEST_F(Pcode, TypeErrorsAreAnsweredByTheHandler) {
  struct Case {
    const char *program;
    uint32_t sym, arg, required;
    USUAL answer;
  } cases[] = {
      {"PUSHONE\nNOT\nEND", 114, 1, ZU_T_LOGIC, Logic(true)},
      {"PUSHTRUE\nPUSHONE\nAND\nEND", 188, 1, ZU_T_LOGIC, Logic(false)},  // the LONGINT is on top
      {"PUSHTRUE\nPUSHONE\nOR\nEND", 189, 1, ZU_T_LOGIC, Logic(true)},
      {"PUSHONE\nPUSHTRUE\nAND\nEND", 188, 2, ZU_T_LOGIC, Logic(false)},
      {"PUSHNIL\nPUSHSYM 116\nPUSHONE\nIVARGET\nEND", 204, 1, ZU_T_OBJECT, U(0, ZU_T_OBJECT)},
      {"PUSHSHORT 9\nMACRO\nEND", 203, 1, ZU_T_STRING, U(0, ZU_T_STRING)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    pc_errors.clear();
    pc_answer = c.answer;
    const USUAL r = run(c.program);
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(33u, pc_errors[0].dwGenCode);
    EXPECT_EQ(c.sym, pc_errors[0].symFunc);
    EXPECT_EQ(c.arg, pc_errors[0].dwArgNum);
    EXPECT_EQ(c.required, pc_errors[0].dwTypeRequired);
    EXPECT_TRUE(same(c.answer, r)) << "the handler's value takes the operands' place";
  }
  // ARRAYGET on something that is no array: the type error names ARRAYGET, argument 1.
  pc_errors.clear();
  run("PUSHONE\nPUSHONE\nARRAYGET\nEND");
  ASSERT_FALSE(pc_errors.empty());
  EXPECT_EQ(zutest::kAtomArrayGet, pc_errors[0].symFunc);
  EXPECT_EQ(1u, pc_errors[0].dwArgNum);
  EXPECT_EQ(ZU_T_ARRAY, pc_errors[0].dwTypeRequired);
}

TEST_F(Pcode, ArrayInstructionsTakeTheHandlersArrayInPlaceOfANonArray) {
  struct Case {
    const char *program;  // the non-array is 5
    uint32_t sym;
    USUAL want;
    uint32_t length_after;
    USUAL first_after;
  } const cases[] = {
      {"PUSHSHORT 5\nPUSHSHORT 9\nAADD\nEND", 72, Long(9), 2, Long(42)},
      {"PUSHSHORT 5\nPUSHSHORT 1\nARRAYGET\nEND", 348, Long(42), 1, Long(42)},
      {"PUSHSHORT 7\nPUSHSHORT 5\nPUSHSHORT 1\nARRAYPUT\nEND", 347, Long(7), 1, Long(7)},
  };
  RegisterKid(&pc_answer, 1, 1);  // the answer is moved by the collections of the runs
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    pc_answer = run("PUSHSHORT 42\nARRAYBUILD 1\nEND");
    ASSERT_EQ(ZU_T_ARRAY, pc_answer.type);
    pc_errors.clear();
    const USUAL r = run(c.program);
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(33u, pc_errors[0].dwGenCode);
    EXPECT_EQ(c.sym, pc_errors[0].symFunc);
    EXPECT_EQ(1u, pc_errors[0].dwArgNum);
    EXPECT_EQ(1u, pc_errors[0].fCanSubstitute);
    EXPECT_TRUE(same(c.want, r));
    EXPECT_EQ(c.length_after, ALen(pc_answer.value));
    EXPECT_TRUE(same(c.first_after, element(pc_answer, 1)));
  }
  // NIL answers nothing: the instruction's value is NIL, after the one error.
  pc_answer = Nil();
  pc_errors.clear();
  EXPECT_TRUE(same(Nil(), run("PUSHSHORT 5\nPUSHSHORT 9\nAADD\nEND")));
  EXPECT_EQ(1u, pc_errors.size());
  UnRegisterKid(&pc_answer);
}

TEST_F(Pcode, ArraysBuildReadAndWrite) {
  const std::string build = "PUSHSHORT 10\nPUSHSHORT 20\nPUSHSHORT 30\nARRAYBUILD 3\n";
  const USUAL a = run(build + "END");
  ASSERT_EQ(ZU_T_ARRAY, a.type);
  ASSERT_EQ(3u, ALen(a.value));
  EXPECT_TRUE(same(Long(10), element(a, 1))) << "the first element was deepest";
  EXPECT_TRUE(same(Long(30), element(a, 3)));

  EXPECT_TRUE(same(Long(20), run(build + "PUSHSHORT 2\nARRAYGET\nEND")));
  EXPECT_TRUE(same(Long(30), run(build + "PUSHR8 3.0\nARRAYGET\nEND"))) << "a FLOAT index";
  // a: index, b: array, c: value.
  EXPECT_TRUE(same(Long(99), run(build +
                                 "DUP\nPUSHSHORT 99\nSWAP\nPUSHSHORT 2\nARRAYPUT\nPOP\n"
                                 "PUSHSHORT 2\nARRAYGET\nEND")));
  const USUAL created = run("PUSHSHORT 4\nARRAYCREATE\nEND");
  ASSERT_EQ(ZU_T_ARRAY, created.type);
  EXPECT_EQ(4u, ALen(created.value));
  EXPECT_TRUE(pc_errors.empty());

  const USUAL out = run(build + "PUSHSHORT 4\nARRAYGET\nEND");
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(2u, pc_errors[0].dwGenCode) << "bound error";
  EXPECT_EQ(zutest::kAtomArrayGet, pc_errors[0].symFunc);
  EXPECT_EQ(ZU_T_NIL, out.type);
}

TEST_F(Pcode, CallsTakeTheirFirstArgumentFromTheTop) {
  const USUAL r = run("PUSHSHORT 3\nPUSHSHORT 2\nPUSHSHORT 1\nCALL 0x30003 =rec\nEND");
  EXPECT_TRUE(same(Long(103), r));
  ASSERT_EQ(1u, pc_calls.size());
  EXPECT_EQ(0x30003u, pc_calls[0].count);
  ASSERT_EQ(3u, pc_calls[0].args.size());
  EXPECT_EQ(1u, pc_calls[0].args[0].value);
  EXPECT_EQ(3u, pc_calls[0].args[2].value);

  // CALLREV: pushed in source order, first argument deepest.
  pc_calls.clear();
  run("PUSHSHORT 1\nPUSHSHORT 2\nPUSHSHORT 3\nCALLREV 0x30003 =rec\nEND");
  ASSERT_EQ(1u, pc_calls.size());
  EXPECT_EQ(1u, pc_calls[0].args[0].value);
  EXPECT_EQ(3u, pc_calls[0].args[2].value);

  // The high half of the count word says how many values the call removes.
  pc_calls.clear();
  EXPECT_TRUE(same(Long(7), run("PUSHSHORT 7\nPUSHSHORT 1\nCALL 0x10001 =rec\nPOP\nEND")));
  EXPECT_TRUE(same(Long(7), run("PUSHSHORT 7\nPUSHSHORT 1\nCALL 0x00001 =rec\nPOP\nPOP\nEND")));
}

TEST_F(Pcode, RegisterEntriesRunStringsAndInlineCode) {
  PcodeString s(stamp, pcode_assemble("PUSHSHORT 12\nEND"));
  EXPECT_TRUE(same(Long(12), ZuUsualOf(zutest_pies(s.value()))));

  // Typed locals of compiled code: SHORTINT -1, DWORD 2^31; a USUAL local; PCount.
  const USUAL a = ZuUsualOf(zutest_pie_typed(ZU_COUNT_WORD(1, 1), Long(7)));
  ASSERT_EQ(ZU_T_ARRAY, a.type);
  ASSERT_EQ(4u, ALen(a.value));
  EXPECT_TRUE(same(Long(-1), element(a, 1)));
  ASSERT_EQ(ZU_T_FLOAT, element(a, 2).type);
  EXPECT_EQ(2147483648.0, float_of(element(a, 2)));
  EXPECT_TRUE(same(Long(7), element(a, 3)));
  EXPECT_TRUE(same(Long(1), element(a, 4)));

  // A FLOAT stored into a LONGINT local is converted as _PCNV converts it; a local of
  // type 20 refuses the store with the pcSTORELOCT error.
  const uint32_t f = MyDalFloatVal(3.75, 2);
  const USUAL stored = ZuUsualOf(zutest_pie_store(ZU_COUNT_WORD(2, 2), U(f, ZU_T_FLOAT), Long(1)));
  EXPECT_TRUE(same(Long(_P2L(f, ZU_T_FLOAT)), stored));
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_STREQ("pcSTORELOCT", pc_errors[0].pszOperation);
  EXPECT_EQ(33u, pc_errors[0].dwGenCode);
}

TEST_F(Pcode, ForgedOrDamagedStringsAreRefusedBeforeAnyInstructionRuns) {
  // Every program starts with a call of the recorder: if any of it ran, the call shows.
  const std::string prologue = "PUSHNIL\nCALL 0x10001 =rec\nPOP\n";
  struct Case {
    const char *name;
    std::string program;
    uint32_t gen;
  } cases[] = {
      {"unassigned opcode", prologue + ".byte 12\nEND", 30},
      {"jump past the end", prologue + ".byte 66 0xFF 0x00\nEND", 7},
      {"jump into an instruction", prologue + "PUSHTRUE\n.byte 70 1\nPUSHLONG 0x6D6D6D6D\nEND", 7},
      {"runs off the end", prologue + "PUSHNIL", 7},
      {"truncated operand", prologue + ".byte 6 1 2", 7},
      {"stack underflow", prologue + "POP\nEND", 7},
      {"depths disagree", prologue + "PUSHTRUE\nJUMPFALSESHORT j\nPUSHNIL\nj: NOP\nEND", 7},
      {"depths disagree at a jump target", prologue +
           "PUSHTRUE\nJUMPFALSESHORT j\nPUSHNIL\nPUSHTRUE\nJUMPFALSESHORT j\nPOP\nj: NOP\nEND", 7},
      {"jump into an operand that reads as END", prologue +
           "PUSHTRUE\nPUSHTRUE\n.byte 71 1\nPUSHSHORT 0x6D33\nEND", 7},
      {"inline data out of range", prologue + ".byte 148 0x00 0x80\nEND", 7},
      {"raw read", prologue + "PUSHABS 0x1000\nEND", 7},
      {"raw write", prologue + "PUSHNIL\nSTOREABS 0x1000\nEND", 7},
      {"raw string pointer", prologue + "PUSHSTRPTR 0x1000\nEND", 7},
      {"raw float pointer", prologue + "PUSHFLOATPTR 0x1000\nEND", 7},
      {"forged pointer value", prologue + "PUSHUSUAL 0x1000 7\nEND", 7},
      {"forged reference", prologue + "PUSHUSUAL 0x1000 0x93\nEND", 7},
      {"inline pointer into the copy", prologue + "PUSHSTRINL t\nEND\n.string t \"x\"", 7},
      {"call of an unregistered address", prologue + "CALL 0x00000 0x1000\nEND", 7},
      {"frame slot outside the window", prologue + "PUSHLOCAL1\nEND", 7},
      {"frame read by displacement", prologue + "PUSHFRAME 16\nEND", 7},
      {"typed local", prologue + "PUSHLOCT -4 1\nEND", 7},
      {"unknown symbol", prologue + "PUSHVAR 0x7FFFFFF0\nEND", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pc_errors.clear();
    pc_calls.clear();
    run(c.program);
    EXPECT_TRUE(pc_calls.empty()) << "nothing ran";
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(c.gen, pc_errors[0].dwGenCode);
    EXPECT_EQ(zutest::kAtomMacro, pc_errors[0].symFunc);
    if (c.gen == 7) {
      EXPECT_STREQ("&", pc_errors[0].pszOperation);
    }
  }
  EXPECT_STREQ("OpCode", [&] {
    pc_errors.clear();
    run(".byte 12\nEND");
    return pc_errors.at(0).pszOperation;
  }());
  EXPECT_STREQ("0C      ", pc_errors.at(0).pszDescription);

  // The header: null, wrong magic, another process's stamp, too short.
  const std::vector<uint8_t> ok = pcode_assemble(prologue + "END", names);
  PcodeString magic(stamp, ok, 0xFEFFFFFE), other(stamp + 1, ok);
  PcodeString good(stamp, ok);
  uint32_t strings[] = {0, magic.value(), other.value()};
  for (uint32_t s : strings) {
    pc_errors.clear();
    MExec(s);
    ASSERT_EQ(1u, pc_errors.size());
    EXPECT_EQ(7u, pc_errors[0].dwGenCode);
  }
  reinterpret_cast<uint32_t *>(good.value())[-2] = 6;  // length word: shorter than a header
  pc_errors.clear();
  MExec(good.value());
  EXPECT_EQ(1u, pc_errors.size());
  EXPECT_TRUE(pc_calls.empty());
}

TEST_F(Pcode, MissingLibraryFunctionsRaiseOpCodeAndEndTheRun) {
  // A built-in instruction whose library function this build does not have raises OpCode,
  // then the run ends with the value on top, so the call after it never happens. The
  // instruction is one of those whose layer may be left out of a build; when every one of
  // them is built there is nothing left to show.
  struct candidate {
    const char *op, *opcode;
  };
  const candidate candidates[] = {{"RECNO", "B1"}, {"BOF", "B3"}, {"BIN2W", "B7"}, {"I2BIN", "BC"}};
  const candidate *missing = nullptr;
  for (const candidate &c : candidates) {
    pc_errors.clear();
    run(std::string("PUSHNIL\n") + c.op + "\nEND");
    for (const ErrInfo &e : pc_errors)
      if (e.dwGenCode == 30 && e.pszDescription && std::strncmp(e.pszDescription, c.opcode, 2) == 0)
        missing = &c;
    if (missing) break;
  }
  pc_errors.clear();
  if (!missing) GTEST_SKIP() << "every built-in instruction's function is built";
  const USUAL r = run(std::string("PUSHSTRPTR 0\n") + missing->op + "\nPUSHNIL\nCALL 0x10001 =rec\nEND");
  ASSERT_EQ(1u, pc_errors.size());
  EXPECT_EQ(30u, pc_errors[0].dwGenCode);
  EXPECT_EQ(std::string(missing->opcode) + "      ", pc_errors[0].pszDescription);
  EXPECT_TRUE(pc_calls.empty());
  EXPECT_TRUE(same(U(0, ZU_T_STRING), r));
}

TEST_F(Pcode, OperatorsGoThroughTheOperatorEntries) {
  const bool have = dlsym(RTLD_DEFAULT, "_PAD_REF") && dlsym(RTLD_DEFAULT, "_PML_REF") &&
                    dlsym(RTLD_DEFAULT, "_PGT_REF");
  const USUAL sum = run("PUSHSHORT 2\nPUSHSHORT 40\nADD\nEND");
  if (!have) {
    ASSERT_EQ(1u, pc_errors.size()) << "no operators in this build: OpCode";
    EXPECT_EQ(30u, pc_errors[0].dwGenCode);
    EXPECT_STREQ("14      ", pc_errors[0].pszDescription);
    return;
  }
  EXPECT_TRUE(same(Long(42), sum));
  struct Case {
    const char *program;
    USUAL expected;
  } cases[] = {
      // Non-commutative operators: the left operand is on top.
      {"PUSHSHORT 3\nPUSHSHORT 10\nSUB\nEND", Long(7)},
      {"PUSHSHORT 6\nPUSHSHORT 7\nMUL\nEND", Long(42)},
      {"PUSHSHORT 3\nPUSHSHORT 10\nGT\nEND", Logic(true)},
      {"PUSHSHORT 3\nPUSHSHORT 10\nLT\nEND", Logic(false)},
      {"PUSHSHORT 3\nPUSHSHORT 3\nEQ\nEND", Logic(true)},
      {"PUSHSHORT 4\nINC\nEND", Long(5)},
      {"PUSHSHORT 4\nDEC\nEND", Long(3)},
      {"PUSHSHORT 1\nPUSHLONG 0x7FFFFFFF\nADD\nPUSHSHORT 0\nPUSHSHORT 0\nADD\nPOP\nEND",
       U(0, ZU_T_FLOAT)},  // overflow: the type only is checked below
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    const USUAL r = run(c.program);
    EXPECT_EQ(c.expected.type, r.type);
    if (c.expected.type != ZU_T_FLOAT) {
      EXPECT_EQ(c.expected.value, r.value);
    }
  }
}

TEST_F(Pcode, BuiltinFunctionsTakeTheirArgumentsInSourceOrder) {
  struct Case {
    const char *program;
    USUAL expected;
  } cases[] = {
      {"PUSHSHORT -5\nABS\nEND", Long(5)},
      {"PUSHSHORT 1\nPUSHSHORT 2\nMAX\nEND", Long(2)},
      {"PUSHSHORT 1\nPUSHSHORT 2\nMIN\nEND", Long(1)},
      {"PUSHSTRCOPY t\nLEN\nEND\n.string t \"abc\"", Long(3)},
      {"PUSHZERO\nEMPTY\nEND", Logic(true)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_TRUE(same(c.expected, run(c.program)));
  }
  EXPECT_EQ("N", text_of(run("PUSHONE\nVALTYPE\nEND")));
  // ROUND(number, decimals): the number was pushed first.
  const USUAL r = run("PUSHFLOATCOPY x\nPUSHSHORT 1\nROUND\nEND\n.float x 2.567 3 0");
  ASSERT_EQ(ZU_T_FLOAT, r.type);
  EXPECT_NEAR(2.6, float_of(r), 1e-9);
  EXPECT_TRUE(pc_errors.empty());
}

// Every built-in function instruction, taken from the machine's own instruction table, with
// the exported function it stands for. An instruction whose function this build has must
// run (type errors of its NIL arguments are fine, an OpCode is not); the ones whose function
// is not built yet raise OpCode, and the test checks that the function is indeed absent, so
// building it without its instruction fails here.
namespace builtin_ops {
enum : uint8_t {
  kNone, kU8, kI16, kJ8, kJ16, kU32, kU32U32, kDisp, kDispType, kR8, kR4, kInl2, kInl4,
  kI16I16
};
enum : uint8_t { kVar = 0xFF };
enum : uint16_t {
  kPlain = 0, kFrame = 1, kRaw = 2, kCall = 4, kJump = 8, kEnd = 16, kOper = 32, kExt = 64,
  kRev = 128, kSym = 256, kInline = 512
};
struct op {
  const char *name;
  int number;
  int pops;
};
// The built-ins are the opcodes of the predefined function symbols: 111 to 143 and 175 to 201.
constexpr bool builtin(int number) {
  return (number >= 111 && number <= 143) || (number >= 175 && number <= 201);
}
const op all[] = {
#define ZU_PCODE_OP(num, name, lay, pops, pushes, cls) {#name, num, pops},
#include "../src/exec/pcode_ops.inc"
#undef ZU_PCODE_OP
};
}  // namespace builtin_ops

TEST_F(Pcode, EveryBuiltinWhoseFunctionIsBuiltRuns) {
  const std::map<std::string, const char *> function = {
      {"ABS", "Abs"}, {"INT", "Integer"}, {"MIN", "Min"}, {"MAX", "Max"}, {"ROUND", "Round"},
      {"LOG", "LOG"}, {"EXP", "EXP"}, {"SQRT", "SQRT"}, {"VAL", "Val"}, {"STR", "_Str"},
      {"TRIM", "Trim"}, {"LTRIM", "LTrim"}, {"UPPER", "Upper"}, {"LOWER", "Lower"},
      {"CHR", "Chr"}, {"SPACE", "Space"}, {"REPLICATE", "Replicate"}, {"ASC", "Asc"},
      {"AT", "At"}, {"AADD", "AAdd"}, {"SUBSTR", "SubStr"}, {"LEN", "Len"}, {"YEAR", "Year"},
      {"MONTH", "Month"}, {"DAY", "Day"}, {"DOW", "DoW"}, {"CMONTH", "CMonth"},
      {"CDOW", "CDoW"}, {"DTOC", "DToC"}, {"CTOD", "CToD"}, {"DTOS", "DToS"},
      {"LEFT", "Left"}, {"RIGHT", "Right"}, {"SOUNDEX", "SoundEx"}, {"TODAY", "Today"},
      {"RECNO", "ZUDBRecno"}, {"DESCEND", "Descend"}, {"BOF", "ZUDBBof"},
      {"ALLTRIM", "AllTrim"}, {"BIN2I", "Bin2I"}, {"BIN2L", "Bin2L"}, {"BIN2W", "Bin2I"},
      {"EMPTY", "Empty"}, {"FIELDNAME", "FieldName"}, {"FIELDPOS", "FieldPos"},
      {"HARDCR", "HardCR"}, {"I2BIN", "I2Bin"}, {"ISALPHA", "IsAlpha"}, {"ISDIGIT", nullptr},
      {"ISLOWER", "IsLower"}, {"ISUPPER", "IsUpper"}, {"L2BIN", "L2Bin"}, {"RAT", "RAt"},
      {"SECONDS", "Seconds"}, {"STUFF", "Stuff"}, {"TIME", "Time"}, {"TONE", "Tone"},
      {"TYPE", "Type"}, {"VALTYPE", "ValType"}, {"EOF", "ZUDBEof"}};
  // Functions of layers still to come (the database layer, the binary images).
  const std::set<std::string> not_built = {};
  int walked = 0;
  for (const builtin_ops::op &o : builtin_ops::all) {
    if (!builtin_ops::builtin(o.number)) continue;
    ++walked;
    SCOPED_TRACE(o.name);
    const auto fn = function.find(o.name);
    ASSERT_NE(function.end(), fn) << "a built-in instruction missing from this test's table";
    const bool absent = not_built.count(o.name) != 0;
    if (absent && fn->second) {
      EXPECT_EQ(nullptr, dlsym(RTLD_DEFAULT, fn->second))
          << fn->second << " is built now: its instruction must run";
    }
    std::string program;
    if (o.pops == builtin_ops::kVar) {
      program = std::string("PUSHNIL\n") + o.name + " 1\nEND";
    } else {
      for (int i = 0; i < o.pops; ++i) program += "PUSHNIL\n";
      program += std::string(o.name) + "\nEND";
    }
    pc_errors.clear();
    run(program);
    char opcode_text[4];
    std::snprintf(opcode_text, sizeof opcode_text, "%02X", o.number);
    bool opcode_error = false;
    for (const ErrInfo &e : pc_errors)
      if (e.dwGenCode == 30 && e.pszDescription &&
          std::strncmp(e.pszDescription, opcode_text, 2) == 0)
        opcode_error = true;
    EXPECT_EQ(absent, opcode_error) << (absent ? "expected OpCode" : "unassigned instruction");
  }
  EXPECT_EQ(60, walked);
}

TEST_F(Pcode, ValuesOnTheMachineStackSurviveCollections) {
  // Strings and a FLOAT are made, then a forced collection runs (called from the p-code),
  // then more values are made: everything on the machine's stack must have followed.
  const USUAL a = run(
      "PUSHSTRCOPY s1\nPUSHR8 1.25\nPUSHNIL\nCALL 0x10001 =collect\nPOP\n"
      "PUSHSTRCOPY s2\nPUSHNIL\nCALL 0x10001 =collect\nPOP\nPUSHSTRCOPY s1\nARRAYBUILD 4\n"
      "PUSHNIL\nCALL 0x10001 =collect\nPOP\nEND\n"
      ".string s1 \"first string\"\n.string s2 \"second\"");
  ASSERT_EQ(ZU_T_ARRAY, a.type);
  ASSERT_EQ(4u, ALen(a.value));
  EXPECT_EQ("first string", text_of(element(a, 1)));
  ASSERT_EQ(ZU_T_FLOAT, element(a, 2).type);
  EXPECT_EQ(1.25, float_of(element(a, 2)));
  EXPECT_EQ("second", text_of(element(a, 3)));
  EXPECT_EQ("first string", text_of(element(a, 4)));
  EXPECT_TRUE(_DynCheck());
}

TEST_F(Pcode, UnwindingOutOfARunGivesEverythingBack) {
  // A long program: its copy lives in static memory, not on the machine's stack.
  std::string program;
  for (int i = 0; i < 300; ++i) program += "PUSHSHORT 1\nPOP\n";
  program += "PUSHSTRCOPY t\nPUSHNIL\nCALL 0x10001 =throw\nEND\n.string t \"kept\"";
  PcodeString s(stamp, pcode_assemble(program, names));
  ASSERT_GT(s.size(), 512u);
  ZU_KIDSTACKENTRY *top = GetKidStackPtr();
  ZU_EVALPAIR *eval = _GetEvalStack();
  // The first run leaves the string's verified copy in the cache; later runs use it and
  // take nothing that they do not give back.
  EXPECT_THROW(MExec(s.value()), std::runtime_error);
  const uint32_t mem = MemTotal();
  for (int round = 0; round < 3; ++round) {
    EXPECT_THROW(MExec(s.value()), std::runtime_error);
    EXPECT_EQ(top, GetKidStackPtr()) << "the machine frame is off the root stack";
    EXPECT_EQ(mem, MemTotal()) << "nothing taken by a run is left behind";
    EXPECT_EQ(eval, _GetEvalStack());
  }
  // Nesting depth restored: a run still works and nests as before.
  EXPECT_TRUE(same(Long(1), run("PUSHONE\nEND")));
}

}  // namespace
