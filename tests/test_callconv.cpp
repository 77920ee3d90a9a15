// The calling support as compiled code uses it: counted and method frames built by hand in
// assembly, the activation stack, by-reference reads and stores, values passed on, typed
// variable argument lists and the stack entry points.
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace zutest;

// What the assembly callees record (tests/helpers/callconv_frames.S).
struct Probe {
  // The assembly writes these fields by offset, so order and widths are fixed: two dwords take 8
  // bytes, four USUALs 32, self 4, line1 8, super_symbol 4 and the spare pair 8, which makes 64.
  uint32_t pcount, argcount;
  // The names are slots of the record, not argument numbers in both callees: for zutest_fn5 p3 is
  // argument 3 and p4 the absent fourth, while for zutest_method p3 is argument 2 and p4 the
  // absent third.
  USUAL p4, p1, p3, name;
  uint32_t self;
  USUAL line1;
  uint32_t super_symbol;
  uint32_t spare[2];
};
static_assert(sizeof(Probe) == 64, "matches the assembly");

extern "C" {
extern Probe zutest_probe;
// The names under which the two assembly callees enter the activation stack. A test sets both
// before the call, and the name in the probe is read back from them.
extern uint32_t zutest_fn_sym, zutest_mod_sym;
// Returns value and type packed into 64 bits, the form ZuUsualOf unpacks. The count word carries
// the number passed and the number declared, so fewer arguments than the callee declares can be
// simulated.
uint64_t zutest_call3(void (*fn)(void), uint32_t count, const USUAL three[3]);
uint64_t zutest_call_method(void (*fn)(void), uint32_t count, uint32_t self,
                            const USUAL two[2]);
void zutest_fn5(void);
void zutest_method(void);
// Runs body(ctx) inside one activation with the given function and module symbols, and ends that
// activation when body returns. A body may call it again to nest deeper, as nest_body does.
void zutest_with_activation(uint32_t sym, uint32_t module, void (*body)(void *), void *ctx);
// Fills two groups of six registers: out[0] to out[5] as they stand after _GAS, out[6] to out[11]
// after _PAS.
void zutest_gas_regs(uint32_t out[12]);
// Calls a store stub with the value in EAX and EDX, and writes ECX, EBX, ESI and EDI as the stub
// left them to kept, in that order.
uint64_t zutest_store(void (*entry)(void), uint32_t eax, uint32_t edx, USUAL *target,
                      uint32_t kept[4]);
uint32_t zutest_stack87(uint32_t k);
void zutest_addesp(uint32_t n, uint32_t out[4]);
uint32_t zutest_call_via(const void *fn, int32_t *esp_moved);
uint64_t zutest_exec(uint32_t count, uint32_t first_value, uint32_t first_type,
                     const USUAL *arg);
}

namespace {

// --- the error handler: a generator that keeps the records, a block that answers --------
std::vector<zutest::seen_error> &errors_seen = zutest::errors;
// What the error block returns to the runtime when an error is raised. It is read at the time of
// the error, so a test may set it at any point before the failing call.
USUAL answer = {0, ZU_T_NIL};

ZU_RESULT answering_block(uint32_t, const USUAL *) { return ZuResult(answer.value, answer.type); }

// The one-entry function table given to the runtime at start. The first half of the pair is the
// error generator's address, which SetUp fills in before start_runtime reads the table.
struct {
  uint32_t syms[1];
  uint32_t pairs[2];
} function_table = {{zutest::kAtomDefErrorGen}, {0, 1}};

class CallConv : public ::testing::Test {
 protected:
  // The runtime is started first, then _PII, then the atom table, and TearDown undoes them in the
  // reverse order. The ASSERTs end the setup at the first step that fails.
  void SetUp() override {
    function_table.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.functions = 1, .table = &function_table}));
    ASSERT_EQ(0u, _PII());
    // The application's atom table, for the names of functions and modules.
    AtomInit();
    ASSERT_EQ(0, CreateAtomTable(1 << 20, 1 << 16));
    errors_seen.clear();
    // The answer and the block body are globals that cases change, so each case starts again from
    // a NIL answer and the block that returns normally.
    answer = Nil();
    block1_body = answering_block;
    ErrorBlock(1, block_value(zutest_block1));
  }
  void TearDown() override {
    AtomExit();
    _PIX();
    RTExit();
  }
};

std::string text_of(USUAL u) {
  EXPECT_EQ(ZU_T_STRING, u.type);
  return Str(u.value);
}

double float_value(USUAL u) {
  EXPECT_EQ(ZU_T_FLOAT, u.type);
  return *reinterpret_cast<const double *>(u.value);
}
// The value of a FLOAT points at the number itself; its header lies in the 8 bytes before it,
// hence the step back.
uint16_t float_decimals(USUAL u) {
  return reinterpret_cast<const ZU_FLOATHDR *>(u.value - 8)->decimals;
}

// Builds a by-reference argument: the value is the variable's address and the type is the
// variable's type with the reference flag added. The variable must outlive each use of the result.
USUAL ref(void *variable, uint32_t type) {
  return USUAL{reinterpret_cast<uint32_t>(variable), type | ZU_T_REF};
}

// Looks the symbol up at run time, so the test program has no link-time reference to it, and a
// library without it leads to a skipped case instead of a failed link.
bool converter_linked() { return dlsym(RTLD_DEFAULT, "Any2Usual") != nullptr; }

}  // namespace

// --- frames --------------------------------------------------------------------------------

TEST_F(CallConv, ThreeArgumentsToAFunctionDeclaringFive) {
  zutest_fn_sym = SysAddAtom("CALC5");
  zutest_mod_sym = SysAddAtom("CALCMOD");
  uiLineNum_RT = 77;
  // Three arguments go to a callee that declares five. The probe must therefore show 3 passed and
  // 5 declared, and parameter 4 must read as a complete NIL, with type and value both 0.
  const USUAL args[3] = {Long(10), Long(20), Long(30)};
  const USUAL r = ZuUsualOf(zutest_call3(zutest_fn5, ZU_COUNT_WORD(3, 5), args));

  EXPECT_EQ(3u, zutest_probe.pcount);
  EXPECT_EQ(5u, zutest_probe.argcount);
  EXPECT_EQ(ZU_T_NIL, zutest_probe.p4.type);
  EXPECT_EQ(0u, zutest_probe.p4.value);
  EXPECT_EQ(ZU_T_LONGINT, zutest_probe.p1.type);
  EXPECT_EQ(10u, zutest_probe.p1.value);
  EXPECT_EQ(30u, zutest_probe.p3.value);
  EXPECT_EQ("CALC5", text_of(zutest_probe.name));
  // Level 1 is the line the caller was executing when it called.
  EXPECT_EQ(ZU_T_LONGINT, zutest_probe.line1.type);
  EXPECT_EQ(77u, zutest_probe.line1.value);

  // _PAS kept the result, gave the line back and emptied the stack.
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(42u, r.value);
  EXPECT_EQ(77u, uiLineNum_RT);
  EXPECT_EQ("", text_of(ZuUsualOf(ProcName(0))));
}

TEST_F(CallConv, MethodFrameSeesSelfItsArgumentsAndClassMethodName) {
  zutest_fn_sym = SysAddAtom("POINT:MOVE");
  zutest_mod_sym = SysAddAtom("POINTS");
  // An instance of a class whose superclass has the symbol 500.
  ClassDesc super_desc{}, desc{};
  super_desc.symClass = 500;
  desc.symClass = 501;
  desc.superclass = &super_desc;
  // An object built by hand: two header words, then the body. The first header word is the body's
  // size in bytes, here 2 words or 8, and the second word of the body points to the class
  // descriptor.
  alignas(4) uint32_t instance[2 + 2] = {8, 0x80 | ZU_K_OBJECT, 0,
                                         reinterpret_cast<uint32_t>(&desc)};
  // A reference to an object points past the two header words, at its body.
  const uint32_t self = reinterpret_cast<uint32_t>(&instance[2]);

  const USUAL args[2] = {Long(7), Logic(true)};
  zutest_call_method(zutest_method, ZU_COUNT_WORD(2, 3), self, args);
  EXPECT_EQ(2u, zutest_probe.pcount);
  EXPECT_EQ(3u, zutest_probe.argcount);
  EXPECT_EQ(self, zutest_probe.self);
  EXPECT_EQ(7u, zutest_probe.p1.value);
  EXPECT_EQ(ZU_T_LONGINT, zutest_probe.p1.type);
  EXPECT_EQ(ZU_T_LOGIC, zutest_probe.p3.type);
  EXPECT_EQ(ZU_T_NIL, zutest_probe.p4.type) << "argument 3 was not passed";
  EXPECT_EQ("POINT:MOVE", text_of(zutest_probe.name));
  EXPECT_EQ(500u, zutest_probe.super_symbol);

  // A root class and a null Self both give 0.
  desc.superclass = nullptr;
  zutest_call_method(zutest_method, ZU_COUNT_WORD(2, 3), self, args);
  EXPECT_EQ(0u, zutest_probe.super_symbol);
  // With Self null there is no object to read a class from, so the callee must get 0 without
  // following the pointer.
  zutest_call_method(zutest_method, ZU_COUNT_WORD(2, 3), 0, args);
  EXPECT_EQ(0u, zutest_probe.super_symbol);
}

// --- activation stack ------------------------------------------------------------------------

namespace {
// The state shared by all levels of the recursion. syms is the input, level counts the activations
// entered, and only the innermost level fills the rest.
struct Nest {
  std::vector<uint32_t> syms;
  uint32_t level = 0;
  std::vector<std::string> names, files;
  std::vector<uint32_t> lines, frames;
  // The far fields start with values that the expected answers differ from (1 against 0, "x"
  // against an empty text, false against true), so a query that was never made fails the test.
  uint32_t far_line = 1, far_frame = 1;
  std::string far_name = "x";
  bool far_file_null = false;
};

ZU_RESULT proc_at(ZU_RESULT (*fn)(uint32_t, ...), int32_t n) { return fn(1, Long(n)); }

// Each call is one level: it sets its line, enters the next activation with itself as the body and
// returns. The level for which no symbol is left asks about the whole stack while all activations
// are still open.
void nest_body(void *ctx) {
  Nest &s = *static_cast<Nest *>(ctx);
  // Set before the next activation is entered, because that entry saves the current line for the
  // caller. With 100 levels the outermost sets 1000 and the innermost 1099.
  uiLineNum_RT = 1000 + s.level;  // the line this level is executing
  // The counter moves on before the nested call, so the callee sees its own level. It is not
  // counted down on the way back, since nothing reads it after the innermost level.
  if (++s.level < s.syms.size()) {
    const uint32_t sym = s.syms[s.level];
    // The module symbol is taken to be the number after the function symbol, which holds only
    // because the caller adds the two atoms one right after the other.
    zutest_with_activation(sym, sym + 1, nest_body, ctx);
    return;
  }
  const int32_t depth = static_cast<int32_t>(s.syms.size());
  for (int32_t n = 0; n < depth; ++n) {
    s.names.push_back(Str(ZuUsualOf(proc_at(ProcName, n)).value));
    s.files.push_back(Str(ZuUsualOf(proc_at(ProcFile, n)).value));
    s.lines.push_back(ZuUsualOf(proc_at(ProcLine, n)).value);
    s.frames.push_back(ZuUsualOf(proc_at(_ProcEBP, n)).value);
  }
  s.far_name = Str(ZuUsualOf(proc_at(ProcName, depth)).value);
  // One level further than the other queries: at level depth ProcLine still has an answer, the
  // line that was current when the outermost activation was entered.
  s.far_line = ZuUsualOf(proc_at(ProcLine, depth + 1)).value;
  s.far_frame = ZuUsualOf(proc_at(_ProcEBP, depth)).value;
  const USUAL f = ZuUsualOf(proc_at(ProcFile, depth));
  // Past the last level ProcFile gives a zero value, unlike ProcName with its empty text, so the
  // value is tested and not read as a string.
  s.far_file_null = f.value == 0;
}
}  // namespace

TEST_F(CallConv, ActivationLevelsAndGrowthPastTheFirstArray) {
  // 100 nested activations: the first array holds 31 before it grows.
  Nest s;
  // Function and module names are added in pairs, F000 M000 F001 M001 and so on. Both names of a
  // pair must be new to the table for the module to get the following number.
  for (int i = 0; i < 100; ++i) {
    char name[16];
    snprintf(name, sizeof name, "F%03d", i);
    s.syms.push_back(SysAddAtom(name));
    snprintf(name, sizeof name, "M%03d", i);
    SysAddAtom(name);  // the module atom is the next number
  }
  // The line outside all activations. Each exit gives the previous line back, so 5 must be current
  // again at the end.
  uiLineNum_RT = 5;
  zutest_with_activation(s.syms[0], s.syms[0] + 1, nest_body, &s);

  ASSERT_EQ(100u, s.names.size());
  // Level n names function 99 - n, since levels are counted from the innermost outwards: level 0
  // is F099 and level 99 is F000.
  EXPECT_EQ("F099", s.names[0]);
  EXPECT_EQ("F098", s.names[1]);
  EXPECT_EQ("F000", s.names[99]);
  EXPECT_EQ("M099", s.files[0]);
  EXPECT_EQ("M000", s.files[99]);
  EXPECT_EQ(1099u, s.lines[0]) << "level 0 is the current line";
  EXPECT_EQ(1098u, s.lines[1]) << "level 1: the line its caller was executing";
  EXPECT_EQ(1000u, s.lines[99]);
  EXPECT_EQ("", s.far_name);
  EXPECT_EQ(5u, ZuUsualOf(proc_at(ProcLine, 0)).value) << "restored by the last _PAS";
  EXPECT_EQ(0u, s.far_line);
  EXPECT_EQ(0u, s.far_frame);
  EXPECT_TRUE(s.far_file_null);
  // Each level's frame lies above the one it called.
  for (int i = 1; i < 100; ++i) EXPECT_GT(s.frames[i], s.frames[i - 1]) << i;
  EXPECT_EQ("", Str(ZuUsualOf(ProcName(0)).value));
  // Level 99 was valid inside the nest. Now it must be empty again, even though the enlarged array
  // once held an entry that deep.
  EXPECT_EQ("", Str(ZuUsualOf(ProcName(1, Long(99))).value));
}

TEST_F(CallConv, GasAndPasPreserveRegisters) {
  uint32_t out[12];
  zutest_gas_regs(out);
  // Registers 0 and 3 hold other values after _PAS than after _GAS, for example 0x1234 and then
  // 0xAAAA0001, while the other four keep one pattern throughout. A stub that swaps or spoils a
  // register therefore shows up by its index.
  const uint32_t after_gas[6] = {0x1234, 0x11111111, 0x22222222, 0x5678, 0x33333333, 0x44444444};
  const uint32_t after_pas[6] = {0xAAAA0001, 0x11111111, 0x22222222, 0xBBBB0002, 0x33333333,
                                 0x44444444};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(after_gas[i], out[i]) << "after _GAS, register " << i;
    EXPECT_EQ(after_pas[i], out[6 + i]) << "after _PAS, register " << i;
  }
}

// --- by-reference reads ----------------------------------------------------------------------

TEST_F(CallConv, DereferenceByVariableType) {
  // The unsigned values have their top bit set, so a wrong sign extension is visible: 200 would
  // come back as -56 and 65535 as -1.
  uint8_t byte_var = 200;
  uint16_t word_var = 65535;
  // Too large for a LONGINT, so reading it must give a FLOAT with no decimals.
  uint32_t dword_var = 3000000000u;
  float real4_var = 1.5f;
  double real8_var = 2.25;
  int32_t long_var = -7;
  USUAL usual_var = Long(99);
  // The two bytes after a SHORTINT are not part of it.
  struct {
    // Read as four bytes, this pair would give 0xABCDFFFE; read as a SHORTINT and sign-extended it
    // gives 0xFFFFFFFE, which is -2.
    int16_t v;
    uint16_t next;
  } short_var = {-2, 0xABCD};

  // A setting other than 0 tells the two kinds of FLOAT apart: a DWORD result keeps 0 decimals,
  // REAL4 and REAL8 results take 3.
  SetDecimal(1, Long(3));
  // Rows whose result is held in the value itself. BYTE, WORD and LONGINT variables come back as
  // LONGINT and SHORTINT stays SHORTINT; a plain value passes through. FLOAT results are pointers
  // and are checked after the loop.
  struct Case {
    USUAL in;
    uint32_t type;
    uint32_t value;
  } ints[] = {
      {ref(&byte_var, ZU_T_BYTE), ZU_T_LONGINT, 200},
      {ref(&word_var, ZU_T_WORD), ZU_T_LONGINT, 65535},
      {ref(&long_var, ZU_T_LONGINT), ZU_T_LONGINT, static_cast<uint32_t>(-7)},
      {ref(&usual_var, ZU_T_USUAL), ZU_T_LONGINT, 99},
      {ref(&short_var, ZU_T_SHORTINT), ZU_T_SHORTINT, static_cast<uint32_t>(-2)},
      {Long(5), ZU_T_LONGINT, 5},
  };
  for (const Case &c : ints) {
    SCOPED_TRACE(c.in.type);
    const USUAL r = ZuUsualOf(_NCARG(c.in.value, c.in.type));
    EXPECT_EQ(c.type, r.type);
    EXPECT_EQ(c.value, r.value);
  }
  const USUAL d = ZuUsualOf(_NCARG(ref(&dword_var, ZU_T_DWORD).value, ZU_T_DWORD | ZU_T_REF));
  EXPECT_EQ(3000000000.0, float_value(d));
  EXPECT_EQ(0, float_decimals(d));
  // The type is given as a number here: 0x8F is REAL4 with the reference flag 0x80, and 0x90 below
  // is REAL8 with it.
  const USUAL f4 = ZuUsualOf(_NCArg_Deref(reinterpret_cast<uint32_t>(&real4_var), 0x8F));
  EXPECT_EQ(1.5, float_value(f4));
  EXPECT_EQ(3, float_decimals(f4)) << "REAL4 and REAL8 take the decimals setting";
  const USUAL f8 = ZuUsualOf(_NCARG(reinterpret_cast<uint32_t>(&real8_var), 0x90));
  EXPECT_EQ(2.25, float_value(f8));
  EXPECT_EQ(3, float_decimals(f8));
}

// --- stores through references ---------------------------------------------------------------

namespace {
// Every store in these cases that goes through here also checks that the stub left ECX, EBX, ESI
// and EDI as they were, with the target's address in EDI. Compiled code may keep live values there
// across a store.
USUAL call_store(void (*entry)(void), uint32_t eax, uint32_t edx, USUAL *target) {
  uint32_t kept[4];
  const USUAL r = ZuUsualOf(zutest_store(entry, eax, edx, target, kept));
  EXPECT_EQ(0x22222222u, kept[0]) << "ECX";
  EXPECT_EQ(0x11111111u, kept[1]) << "EBX";
  EXPECT_EQ(0x33333333u, kept[2]) << "ESI";
  EXPECT_EQ(reinterpret_cast<uint32_t>(target), kept[3]) << "EDI";
  return r;
}
}  // namespace

TEST_F(CallConv, PassOverwritesAPlainTargetOrTheReferencedUsual) {
  USUAL plain = Long(5);
  const TestString s("abc");
  USUAL r = call_store(_PASS, s.value(), ZU_T_STRING, &plain);
  EXPECT_EQ(ZU_T_STRING, plain.type);
  EXPECT_EQ(s.value(), plain.value);
  EXPECT_EQ(s.value(), r.value);

  // Here the target holds a reference, so the store must go one step further and change variable,
  // leaving by_ref pointing where it did.
  USUAL variable = Long(1);
  USUAL by_ref = ref(&variable, ZU_T_USUAL);
  call_store(_PASS, 1, ZU_T_LOGIC, &by_ref);
  EXPECT_EQ(ZU_T_LOGIC, variable.type);
  EXPECT_EQ(1u, variable.value);
  EXPECT_EQ(ZU_T_USUAL | ZU_T_REF, by_ref.type) << "the reference itself stays";
}

TEST_F(CallConv, TypedFrontEndsConvertTheirRegister) {
  SetDecimal(1, Long(2));
  // The registers hold more than the type where it matters, to show that only its own width
  // counts: 0x1C8 as a BYTE is 0xC8 or 200, 0x1FFFF as a WORD is 65535, and 0xFFFF as a SHORTINT
  // is -1.
  struct Case {
    void (*entry)(void);
    uint32_t eax, edx;
    uint32_t type;
    uint32_t value;  // for non-FLOAT results
    // A negative number marks a FLOAT that is passed in as a pointer, where only the pointer is
    // compared.
    double number;   // for FLOAT results
  } cases[] = {
      {_SBP, 0x1C8, 0, ZU_T_LONGINT, 200, 0},
      {_SIP, 0xFFFF, 0, ZU_T_LONGINT, static_cast<uint32_t>(-1), 0},
      {_SWP, 0x1FFFF, 0, ZU_T_LONGINT, 65535, 0},
      {_SDWP, 0x7FFFFFFF, 0, ZU_T_LONGINT, 0x7FFFFFFF, 0},
      {_SDWP, 0x80000000u, 0, ZU_T_FLOAT, 0, 2147483648.0},
      {_SLP, static_cast<uint32_t>(-3), 0, ZU_T_LONGINT, static_cast<uint32_t>(-3), 0},
      {_SLOP, 1, 0, ZU_T_LOGIC, 1, 0},
      {_SDAP, 2451545, 0, ZU_T_DATE, 2451545, 0},
      {_SSYP, 86, 0, ZU_T_SYMBOL, 86, 0},
      {_SPOP, 0x1000, 0, ZU_T_PTR, 0x1000, 0},
      {_SAP, 0x2000, 0, ZU_T_ARRAY, 0x2000, 0},
      {_SOP, 0x3000, 0, ZU_T_OBJECT, 0x3000, 0},
      {_SCP, 0x4000, 0, ZU_T_CODEBLOCK, 0x4000, 0},
      {_SSP, 0x5000, 0, ZU_T_STRING, 0x5000, 0},
      {_STP, 0x6000, 0, ZU_T_FLOAT, 0x6000, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.eax);
    USUAL target = Nil();
    const USUAL r = call_store(c.entry, c.eax, c.edx, &target);
    EXPECT_EQ(c.type, target.type);
    // The _STP row passes 0x6000, which is no real FLOAT. Following it would crash, so its -1
    // sends it to the plain comparison below.
    if (c.type == ZU_T_FLOAT && c.number >= 0) {
      EXPECT_EQ(c.number, float_value(target));
      EXPECT_EQ(0, float_decimals(target)) << "a DWORD is a whole number";
    } else {
      EXPECT_EQ(c.value, target.value);
    }
    // A store returns the USUAL it has just stored, because an assignment can itself be used as a
    // value.
    EXPECT_EQ(target.value, r.value);
    EXPECT_EQ(target.type, r.type);
  }

  USUAL target = Nil();
  float f = 0.75f;
  uint32_t bits;
  // _SFP expects the four bytes of the REAL4 in EAX, not the number converted to an integer.
  memcpy(&bits, &f, 4);
  call_store(_SFP, bits, 0, &target);
  EXPECT_EQ(0.75, float_value(target));
  EXPECT_EQ(2, float_decimals(target)) << "REAL4 takes the decimals setting";
  double d = -12.5;
  uint64_t dbits;
  memcpy(&dbits, &d, 8);
  // A REAL8 arrives in two halves, the low dword in EAX and the high one in EDX.
  call_store(_SR8P, static_cast<uint32_t>(dbits), static_cast<uint32_t>(dbits >> 32), &target);
  EXPECT_EQ(-12.5, float_value(target));
  call_store(_SPP, reinterpret_cast<uint32_t>("psz text"), 0, &target);
  EXPECT_EQ("psz text", text_of(target));
  EXPECT_TRUE(IsDynPtr(reinterpret_cast<void *>(target.value))) << "a new dynamic STRING";
}

TEST_F(CallConv, TypedStoresWithoutConversion) {
  int32_t long_var = 0;
  USUAL t = ref(&long_var, ZU_T_LONGINT);
  USUAL r = call_store(_SLP, 1234, 0, &t);
  EXPECT_EQ(1234, long_var);
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  r = call_store(_SLP, 0, 0, &t);
  EXPECT_EQ(0, long_var);
  EXPECT_EQ(ZU_T_NIL, r.type) << "a stored zero gives the NIL type";

  // A REAL4 variable takes a REAL4 value as its four bytes.
  struct {
    // The field behind the variable is a sentinel: a store wider than the four bytes of a REAL4
    // would change it.
    float v;
    uint32_t next;
  } real4_var = {0, 0xDEADBEEF};
  float f = 3.5f;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  t = ref(&real4_var, ZU_T_REAL4);
  call_store(_PASS, bits, ZU_T_REAL4, &t);
  EXPECT_EQ(3.5f, real4_var.v);
  EXPECT_EQ(0xDEADBEEFu, real4_var.next);

  const char *psz = "given";
  const char *psz_var = nullptr;
  t = ref(&psz_var, ZU_T_PSZ);
  call_store(_PASS, reinterpret_cast<uint32_t>(psz), ZU_T_PSZ, &t);
  EXPECT_EQ(psz, psz_var) << "a PSZ into a PSZ variable is the pointer itself";
  EXPECT_TRUE(errors_seen.empty());
}

TEST_F(CallConv, RefusedTypedStoresRaiseAndLeaveTheVariable) {
  // Two words, so that the widest store tried here, the eight bytes of a REAL8, would be seen in
  // full if it took place.
  uint32_t var[2] = {0x11111111, 0x22222222};
  // The first two rows are refused for the variable's type. The other three are refused for the
  // value's type, although it equals the variable's: _PASS takes REAL4 into REAL4 and PSZ into PSZ
  // directly, but not these.
  struct Case {
    uint32_t target_type;
    USUAL value;
  } cases[] = {
      {0x80, Long(1)},                     // a variable of type NIL
      {0x94, Long(1)},                     // above PTR
      {ZU_T_BYTE | ZU_T_REF, U(5, ZU_T_BYTE)},
      {ZU_T_DWORD | ZU_T_REF, U(5, ZU_T_DWORD)},
      {ZU_T_REAL8 | ZU_T_REF, U(5, ZU_T_REAL8)},
  };
  // Deliberately not NIL: the handler's value must be neither returned nor stored by a refused
  // store, which gives NIL.
  answer = Long(9);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target_type);
    errors_seen.clear();
    USUAL t{reinterpret_cast<uint32_t>(var), c.target_type};
    const USUAL r = call_store(_PASS, c.value.value, c.value.type, &t);
    EXPECT_EQ(ZU_T_NIL, r.type);
    EXPECT_EQ(0x11111111u, var[0]);
    EXPECT_EQ(0x22222222u, var[1]);
    ASSERT_EQ(1u, errors_seen.size());
    EXPECT_EQ(33u, errors_seen[0].dwGenCode);
    EXPECT_STREQ("_SSM/_PASS", errors_seen[0].pszOperation);
    EXPECT_TRUE(errors_seen[0].fCanDefault);
  }
}

TEST_F(CallConv, ConvertedTypedStoresKeepTheVariableWidth) {
  if (!converter_linked()) GTEST_SKIP() << "the generic converter is not in the library yet";
  struct {
    // The three bytes after the variable must survive, which rules out a store of a whole dword.
    uint8_t v;
    uint8_t next[3];
  } byte_var = {0, {0xA1, 0xA2, 0xA3}};
  USUAL t = ref(&byte_var, ZU_T_BYTE);
  USUAL r = call_store(_SLP, 200, 0, &t);
  EXPECT_EQ(200, byte_var.v);
  EXPECT_EQ(0xA1, byte_var.next[0]);
  EXPECT_EQ(200u, r.value);

  struct {
    uint16_t v;
    uint16_t next;
  } word_var = {0, 0xBEEF};
  t = ref(&word_var, ZU_T_WORD);
  call_store(_SLP, 65535, 0, &t);
  EXPECT_EQ(65535, word_var.v);
  EXPECT_EQ(0xBEEF, word_var.next);

  // A FLOAT into REAL4 and REAL8 variables: the number, in the variable's width.
  const uint32_t flt = MyDalFloatVal(2.5, 1);
  struct {
    float v;
    uint32_t next;
  } real4_var = {0, 0xCAFEF00D};
  t = ref(&real4_var, ZU_T_REAL4);
  call_store(_STP, flt, 0, &t);
  EXPECT_EQ(2.5f, real4_var.v);
  EXPECT_EQ(0xCAFEF00Du, real4_var.next);
  struct {
    double v;
    uint32_t next;
  } __attribute__((packed)) real8_var = {0, 0xCAFEF00D};
  t = ref(&real8_var, ZU_T_REAL8);
  // The LONGINT -4 is converted to a REAL8 before it is stored, so all eight bytes of the variable
  // are written and the sentinel behind them is not.
  r = call_store(_SLP, static_cast<uint32_t>(-4), 0, &t);
  EXPECT_EQ(-4.0, real8_var.v);
  EXPECT_EQ(0xCAFEF00Du, real8_var.next);
  // After a REAL8 store the result is no USUAL: its two dwords together are the double, and r.type
  // holds the upper half of the number. Hence the copy of all 8 bytes.
  double raw;
  memcpy(&raw, &r, 8);
  EXPECT_EQ(-4.0, raw) << "a REAL8 store returns the eight stored bytes";

  // A STRING into a PSZ variable: a zero-terminated copy in the scratch area.
  const char *psz_var = nullptr;
  const TestString abc("abc");
  t = ref(&psz_var, ZU_T_PSZ);
  call_store(_SSP, abc.value(), 0, &t);
  // The variable points into the shared scratch area, so the text lasts only until the area is
  // used again. The long store below replaces "abc" at the same address.
  EXPECT_EQ(reinterpret_cast<const char *>(lpbScratchData_RT), psz_var);
  EXPECT_STREQ("abc", psz_var);

  // A text longer than the scratch area is cut, and nothing past it is written.
  const uint32_t long_text = Space(600);
  // Read before the long store and compared after it. 600 characters are cut to 511, which with
  // the closing zero fill 512 bytes.
  const uint32_t guard = reinterpret_cast<ZU_SCRATCHBLOCK *>(lpbScratchData_RT)->guard;
  call_store(_SSP, long_text, 0, &t);
  EXPECT_EQ(511u, strlen(psz_var));
  EXPECT_EQ(guard, reinterpret_cast<ZU_SCRATCHBLOCK *>(lpbScratchData_RT)->guard);
}

// --- passing values on -----------------------------------------------------------------------

TEST_F(CallConv, PassingOnCopiesStringsAndReadsThroughReferences) {
  // Registered, so that the strings are found again after any collection.
  USUAL kept[2] = {{Psz2String("text"), ZU_T_STRING}, Nil()};
  // Registered before the second string is made, because that allocation may collect and would
  // otherwise lose or move the first one unnoticed. The second slot is NIL until then, so the
  // collector finds a valid value in it.
  RegisterKid(kept, 2, 1);
  kept[1] = USUAL{Psz2String("held"), ZU_T_STRING};
  // References to the registered slots, not copies: after a collection they show the strings'
  // current addresses.
  USUAL &text = kept[0], &holder = kept[1];

  USUAL r = ZuUsualOf(_PDP(text.value, ZU_T_STRING));
  EXPECT_NE(text.value, r.value);
  EXPECT_EQ("text", text_of(r));
  // Two steps in one call: the reference is followed to holder, and the string found there is
  // copied, so the result differs from holder's own pointer.
  r = ZuUsualOf(_PDPARG(reinterpret_cast<uint32_t>(&holder), ZU_T_USUAL | ZU_T_REF));
  EXPECT_NE(holder.value, r.value);
  EXPECT_EQ("held", text_of(r));

  // Unlike _NCARG, which widens a BYTE or WORD variable to LONGINT, _PDP keeps the variable's own
  // type.
  uint8_t byte_var = 250;
  uint16_t word_var = 40000;
  int32_t long_var = 12;
  double real8_var = 0.5;
  r = ZuUsualOf(_PDP(reinterpret_cast<uint32_t>(&byte_var), ZU_T_BYTE | ZU_T_REF));
  EXPECT_EQ(ZU_T_BYTE, r.type);
  EXPECT_EQ(250u, r.value);
  r = ZuUsualOf(_PDP(reinterpret_cast<uint32_t>(&word_var), ZU_T_WORD | ZU_T_REF));
  EXPECT_EQ(ZU_T_WORD, r.type);
  EXPECT_EQ(40000u, r.value);
  r = ZuUsualOf(_PDP(reinterpret_cast<uint32_t>(&long_var), ZU_T_LONGINT | ZU_T_REF));
  EXPECT_EQ(ZU_T_LONGINT, r.type);
  EXPECT_EQ(12u, r.value);
  r = ZuUsualOf(_PDP(reinterpret_cast<uint32_t>(&real8_var), ZU_T_REAL8 | ZU_T_REF));
  EXPECT_EQ(0.5, float_value(r));
  EXPECT_EQ(ZuResult(3, ZU_T_LONGINT), _PDP(3, ZU_T_LONGINT));

  // The deep form copies strings but passes references unchanged.
  r = ZuUsualOf(_PDPCO(text.value, ZU_T_STRING));
  EXPECT_NE(text.value, r.value);
  EXPECT_EQ("text", text_of(r));
  const uint32_t by_ref = reinterpret_cast<uint32_t>(&holder);
  EXPECT_EQ(ZuResult(by_ref, ZU_T_USUAL | ZU_T_REF), _PDPCO(by_ref, ZU_T_USUAL | ZU_T_REF));
  // The registered array lives in this stack frame. Left registered, the collector would go on
  // reading and updating that memory after the function returns.
  UnRegisterKid(kept);
}

// --- typed variable argument lists -----------------------------------------------------------

TEST_F(CallConv, TypedArgumentListIsWalkedBySlotSizes) {
  SetDecimal(1, Long(4));
  // The argument area as a C caller leaves it: a LONGINT fixed argument, then REAL8, PSZ,
  // USUAL, REAL4 and a BYTE in a dword slot.
  alignas(4) uint8_t area[4 + 8 + 4 + 8 + 4 + 4];
  const int32_t fixed = 17;
  const double r8 = 6.25;
  const char *psz = "walked";
  const USUAL u = Logic(true);
  const float r4 = -0.5f;
  const uint32_t b = 0x7F;
  // The offsets follow from the slot sizes: LONGINT at 0, REAL8 at 4, PSZ at 12, USUAL at 16,
  // REAL4 at 24 and BYTE at 28, ending at 32. The copies go through memcpy since the REAL8 is not
  // on an 8-byte boundary.
  memcpy(area, &fixed, 4);
  memcpy(area + 4, &r8, 8);
  memcpy(area + 12, &psz, 4);
  memcpy(area + 16, &u, 8);
  memcpy(area + 24, &r4, 4);
  memcpy(area + 28, &b, 4);

  uint8_t *cursor = nullptr;
  // Starts from the address and type of the last fixed argument: 4 bytes for the LONGINT are
  // skipped, 8 for the REAL8 are read, and the cursor stops at 12. Each later call reads at the
  // cursor and moves it on.
  USUAL r = ZuUsualOf(_GetFirstParam(&cursor, area, ZU_T_LONGINT, ZU_T_REAL8));
  EXPECT_EQ(6.25, float_value(r));
  EXPECT_EQ(4, float_decimals(r));
  EXPECT_EQ(area + 12, cursor);
  r = ZuUsualOf(_GetNextParam(&cursor, ZU_T_PSZ));
  EXPECT_EQ("walked", text_of(r));
  r = ZuUsualOf(_GetNextParam(&cursor, ZU_T_USUAL));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), ZuResult(r.value, r.type));
  r = ZuUsualOf(_GetNextParam(&cursor, ZU_T_REAL4));
  EXPECT_EQ(-0.5, float_value(r));
  r = ZuUsualOf(_GetNextParam(&cursor, ZU_T_BYTE));
  EXPECT_EQ(ZuResult(0x7F, ZU_T_BYTE), ZuResult(r.value, r.type));
  // The BYTE took a full dword slot; a step of one byte would end at 29 and not at 32.
  EXPECT_EQ(area + sizeof area, cursor);
  EXPECT_TRUE(errors_seen.empty());
}

TEST_F(CallConv, TypedArgumentListRefusesUnknownTypes) {
  alignas(4) uint8_t area[32] = {};
  // An unknown type counts as a slot of four bytes, so the cursor still moves: row one gives 4 + 4
  // = 8, row two 8 for the REAL8 + 4 = 12, row three 4.
  struct Case {
    bool first;
    uint32_t last_type, type;
    uint32_t cursor_offset;
    const char *operation;
    uint32_t arg_num;
  } cases[] = {
      {true, 25, ZU_T_LONGINT, 8, "_GetFirstParam", 3},
      {true, ZU_T_REAL8, 20, 12, "_GetFirstParam", 3},
      {false, 0, 21, 4, "_GetNextParam", 2},
  };
  // Must not reach the caller: a refused type gives NIL whatever the handler answers.
  answer = Long(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.operation);
    errors_seen.clear();
    uint8_t *cursor = area;
    const ZU_RESULT r = c.first ? _GetFirstParam(&cursor, area, c.last_type, c.type)
                                : _GetNextParam(&cursor, c.type);
    EXPECT_EQ(ZuResult(0, ZU_T_NIL), r);
    EXPECT_EQ(area + c.cursor_offset, cursor);
    ASSERT_EQ(1u, errors_seen.size());
    EXPECT_EQ(33u, errors_seen[0].dwGenCode);
    EXPECT_STREQ(c.operation, errors_seen[0].pszOperation);
    EXPECT_EQ(c.arg_num, errors_seen[0].dwArgNum);
    EXPECT_TRUE(errors_seen[0].fCanDefault);
  }
}

// --- stack entry points ----------------------------------------------------------------------

namespace {
extern "C" __attribute__((visibility("hidden"))) uint32_t call_target(void) { return 0xF00D; }

USUAL exec_seen_arg;
uint32_t exec_seen_count;
// The target of _Exec. It records what arrives on the stack and returns PCount(), so the test can
// compare the count word it received with the count the runtime reports.
extern "C" __attribute__((visibility("hidden"))) ZU_RESULT exec_target(uint32_t count, USUAL a1) {
  exec_seen_count = count;
  exec_seen_arg = a1;
  return ZuResult(PCount(), ZU_T_LONGINT);
}
}  // namespace

TEST_F(CallConv, CallAddEspAndPushEntries) {
  // Starts at -1, so a stack movement that was never written does not pass for 0.
  int32_t moved = -1;
  EXPECT_EQ(0xF00Du, zutest_call_via(reinterpret_cast<const void *>(&call_target), &moved));
  EXPECT_EQ(0, moved) << "_Call removes the address it was given";
  EXPECT_EQ(0xC0DEu, zutest_call_via(nullptr, &moved)) << "a null address returns at once";
  EXPECT_EQ(0, moved);

  // Only out[2] follows n; the other three must be the same for each amount, with 0 as the case
  // where nothing is removed.
  for (uint32_t n : {0u, 4u, 12u, 64u}) {
    uint32_t out[4];
    zutest_addesp(n, out);
    EXPECT_EQ(0u, out[0]) << n;
    EXPECT_EQ(0x5A5A5A5Au, out[1]);
    EXPECT_EQ(n, out[2]);
    EXPECT_EQ(0x12345678u, out[3]);
  }
  // There is no result to check: the case passes these two if they return with the stack intact.
  _PushUsual();
  _PushDWord();
}

TEST_F(CallConv, ExecJumpsToAPtrOrRaisesTheTypeError) {
  const USUAL arg = Long(55);
  // The call passes two arguments, the pointer and arg. _Exec takes the pointer away, so the
  // target must see a count word of 1 passed and 1 declared, with arg as its first argument.
  const USUAL r = ZuUsualOf(zutest_exec(ZU_COUNT_WORD(2, 2),
                                        reinterpret_cast<uint32_t>(&exec_target), ZU_T_PTR, &arg));
  EXPECT_EQ(ZU_COUNT_WORD(1, 1), exec_seen_count);
  EXPECT_EQ(55u, exec_seen_arg.value);
  EXPECT_EQ(1u, r.value) << "PCount seen by the target";
  EXPECT_TRUE(errors_seen.empty());

  answer = Long(8);
  // Two ways to fail: a value that is no PTR, and a PTR that is null. Unlike the refused stores,
  // this error gives the handler's value back to the caller.
  for (const USUAL bad : {Long(3), U(0, ZU_T_PTR)}) {
    errors_seen.clear();
    const USUAL e = ZuUsualOf(zutest_exec(ZU_COUNT_WORD(2, 2), bad.value, bad.type, &arg));
    EXPECT_EQ(ZuResult(8, ZU_T_LONGINT), ZuResult(e.value, e.type)) << "the handler's value";
    ASSERT_EQ(1u, errors_seen.size());
    EXPECT_EQ(zutest::kAtomExec, errors_seen[0].symFunc);
    EXPECT_EQ(1u, errors_seen[0].dwArgNum);
    EXPECT_EQ(ZU_T_PTR, errors_seen[0].dwTypeRequired);
  }
}

TEST_F(CallConv, Stack87PosCountsRegistersInUse) {
  // From an empty register stack to a full one, as the x87 has eight registers.
  for (uint32_t k : {0u, 1u, 3u, 8u}) EXPECT_EQ(k, zutest_stack87(k)) << k;
}

TEST_F(CallConv, RunStartsACommandWithoutWaiting) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/zurunXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string file = std::string(dir) + "/out";
  const std::string cmd = "echo started > " + file;
  EXPECT_GT(_Run(cmd.c_str()), 31u);
  std::string line;
  // The command runs on its own, so its output is polled for up to 500 times 10 ms, or 5 seconds.
  // A file that does not exist yet, or is still empty, leaves line empty and leads to another try.
  for (int i = 0; i < 500 && line.empty(); ++i) {
    usleep(10000);
    std::ifstream in(file);
    std::getline(in, line);
  }
  EXPECT_EQ("started", line);
  // The file goes first, since rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(dir);
}

// --- errors that leave through the stubs -----------------------------------------------------

namespace {
struct Break {};
// The exception starts in the block and has to pass the runtime and the assembly stubs on its way
// to the test. A stub without unwind information would end the process instead.
ZU_RESULT breaking_block(uint32_t, const USUAL *) { throw Break{}; }
}  // namespace

TEST_F(CallConv, AnErrorBlockThatBreaksUnwindsThroughTheStubs) {
  block1_body = breaking_block;
  int caught = 0;
  uint32_t var = 0x5555;
  USUAL t = ref(&var, ZU_T_BYTE);
  try {
    // A BYTE value into a BYTE variable is refused, which raises the error whose block throws. The
    // temporary array lives until the call is over, and its contents are not needed.
    zutest_store(_PASS, 5, ZU_T_BYTE, &t, std::array<uint32_t, 4>().data());
  } catch (const Break &) {
    ++caught;
  }
  const USUAL arg = Long(1);
  try {
    zutest_exec(ZU_COUNT_WORD(2, 2), 3, ZU_T_LONGINT, &arg);
  } catch (const Break &) {
    ++caught;
  }
  uint8_t *cursor = reinterpret_cast<uint8_t *>(&var);
  try {
    _GetNextParam(&cursor, 40);
  } catch (const Break &) {
    ++caught;
  }
  EXPECT_EQ(3, caught);
  // The generator keeps its record before the block is run, so each of the three errors is seen
  // although none of the calls returned.
  EXPECT_EQ(3u, errors_seen.size());
  EXPECT_EQ(0x5555u, var);
  // The runtime goes on working after the unwinding.
  block1_body = answering_block;
  answer = Long(6);
  EXPECT_EQ(ZuResult(6, ZU_T_LONGINT),
            zutest_exec(ZU_COUNT_WORD(2, 2), 3, ZU_T_LONGINT, &arg));
}

namespace {
uint32_t sum_seen_count;
// Realigns its stack: Send enters methods 4 bytes off the alignment of a C function.
extern "C" __attribute__((visibility("hidden"), force_align_arg_pointer)) ZU_RESULT
sum_method(uint32_t count, uint32_t, USUAL a1, USUAL a2, USUAL a3) {
  // The count word also carries the declared number; only the number passed is kept here.
  sum_seen_count = ZU_COUNT_ARGS(count);
  // Each argument gets its own decimal place, so the order can be read from the result: 1, 2, 3
  // gives 123, and the reverse order would give 321.
  return ZuResult(a1.value * 100 + a2.value * 10 + a3.value, ZU_T_LONGINT);
}

// An ARRAY of LONGINTs in a single page, laid out in test memory.
struct TestArrayOf3 {
  // Two header words, nine words of array and page data, and six for three USUALs of two words
  // each. The first header word is the size after the header, (9 + 6) * 4 = 60 bytes.
  alignas(4) uint32_t words[2 + 9 + 6];
  explicit TestArrayOf3(int32_t a, int32_t b, int32_t c) {
    const uint32_t w[] = {(9 + 6) * 4, 0x80 | ZU_K_ARRAY, 3, 8, 0, 0, ZU_T_USUAL, 3, 0, 1, 3,
                          static_cast<uint32_t>(a), ZU_T_LONGINT, static_cast<uint32_t>(b),
                          ZU_T_LONGINT, static_cast<uint32_t>(c), ZU_T_LONGINT};
    memcpy(words, w, sizeof w);
  }
  // Points past the two header words into this struct, so the struct must outlive each use of the
  // value.
  uint32_t value() const { return reinterpret_cast<uint32_t>(&words[2]); }
};
}  // namespace

TEST_F(CallConv, SendClassParamsPassesTheArrayElementsInOrder) {
  const uint32_t cls = SysAddAtom("ADDER");
  const uint32_t sum = SysAddAtom("SUM");
  // The class is declared before its method and before an instance is made, since both refer to it
  // by its symbol.
  ASSERT_EQ(0, DeclareClass(cls, 0, 8, 0, nullptr, 0, 0));
  ASSERT_EQ(0, DeclareMethod(cls, sum, ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                             reinterpret_cast<void *>(&sum_method), 3));
  USUAL obj = ZuUsualOf(CCreateInstance(1, U(cls, ZU_T_SYMBOL)));
  ASSERT_EQ(ZU_T_OBJECT, obj.type);
  const TestArrayOf3 args(1, 2, 3);
  EXPECT_EQ(ZuResult(123, ZU_T_LONGINT), _SendClassParams(obj.value, sum, args.value()));
  EXPECT_EQ(3u, sum_seen_count);
}
