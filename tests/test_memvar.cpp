// PRIVATE and PUBLIC variables: scoping across routines (activations entered with _GAS
// and left with _PAS), the declaration entries of compiled code (register conventions),
// PARAMETERS, release and _MClear, enumeration, references, the variable blocks, the
// limits, and values kept across collections.
#include "helpers/macro_fixture.h"

#include <zuleno/runtime.h>

#include <cstring>

using namespace zutest;

namespace {

using Memvar = MacroRuntime;

uint32_t sym(const char *name) { return SysAddAtom(name); }

// The register-convention declarations, called through pointers as compiled code does.
// The stubs clobber EAX, ECX and EDX: every one of them is an output here, so the compiler
// keeps nothing in them across the call.
void cpr(uint32_t s) {
  uint32_t a = s;
  void (*fn)(void) = &_CPR;
  __asm__ volatile("call *%1" : "+a"(a), "+c"(fn) : : "edx", "memory", "cc");
}
void cpri(uint32_t s, USUAL v) {
  uint32_t a = v.value, d = v.type;
  void (*fn)(void) = &_CPRI;
  __asm__ volatile("push %%ebx\n\tmovl %3, %%ebx\n\tcall *%2\n\tpop %%ebx"
                   : "+a"(a), "+d"(d), "+c"(fn) : "S"(s) : "memory", "cc");
}
void cpu(uint32_t s) {
  uint32_t a = s;
  void (*fn)(void) = &_CPU;
  __asm__ volatile("call *%1" : "+a"(a), "+c"(fn) : : "edx", "memory", "cc");
}
void cpui(uint32_t s, USUAL v) {
  uint32_t a = v.value, d = v.type;
  void (*fn)(void) = &_CPUI;
  __asm__ volatile("push %%ebx\n\tmovl %3, %%ebx\n\tcall *%2\n\tpop %%ebx"
                   : "+a"(a), "+d"(d), "+c"(fn) : "S"(s) : "memory", "cc");
}
void cpra(uint32_t s, uint32_t n) {
  uint32_t a = s, d = n;
  void (*fn)(void) = &_CPRA;
  __asm__ volatile("call *%2" : "+a"(a), "+d"(d), "+c"(fn) : : "memory", "cc");
}
// _CPAN: n, then n symbols on the stack; the caller removes them.
void cpan2(uint32_t a, uint32_t b) {
  void (*fn)(void) = &_CPAN;
  __asm__ volatile("pushl %2\n\tpushl %1\n\tpushl $2\n\tcall *%0\n\taddl $12, %%esp"
                   : "+c"(fn) : "r"(a), "r"(b) : "eax", "edx", "memory", "cc");
}
void cpa(uint32_t s) {
  void (*fn)(void) = &_CPA;
  __asm__ volatile("push %%ebx\n\tmovl %1, %%ebx\n\tcall *%0\n\tpop %%ebx"
                   : "+c"(fn) : "S"(s) : "eax", "edx", "memory", "cc");
}

USUAL get(const char *name) { return ZuUsualOf(GSG9(sym(name))); }

// A routine of the language: an activation around body(), which runs with the routine's
// own count word and arguments (counted convention).
using body_fn = void (*)(void);
inline body_fn routine_body;
inline uint32_t routine_sym;
// Never inlined: its frame must be a real counted-convention frame (count word at +8).
extern "C" __attribute__((noinline)) ZU_RESULT ZU_CDECL routine(uint32_t count, ...) {
  MC_GAS(routine_sym);
  routine_body();
  MC_PAS();
  return ZuResult(count, ZU_T_LONGINT);
}
void call_routine(const char *name, body_fn body, uint32_t nargs = 0, USUAL a1 = Nil()) {
  const uint32_t saved_sym = routine_sym;
  const body_fn saved_body = routine_body;
  routine_sym = sym(name);
  routine_body = body;
  if (nargs == 0) routine(0x0000);  // no declared parameters, none passed
  else routine(nargs, a1);
  routine_sym = saved_sym;
  routine_body = saved_body;
}

TEST_F(Memvar, PrivatesLiveUntilTheirRoutineReturns) {
  static const uint32_t x = sym("PX");
  call_routine("OUTER", [] {
    cpri(x, Long(1));
    EXPECT_EQ(1u, get("PX").value);
    call_routine("INNER", [] {
      EXPECT_EQ(1u, get("PX").value) << "the caller's private is visible";
      cpri(x, Long(2));
      EXPECT_EQ(2u, get("PX").value) << "the new private hides it";
      cpri(x, Long(3));
      EXPECT_EQ(2u, get("PX").value) << "declared twice in one routine: the first stays";
      EXPECT_EQ(1, PrivateCount(0));
      EXPECT_EQ(1, PrivateCount(1, Long(1)));
      EXPECT_EQ(-1, PrivateCount(1, Long(5)));
    });
    EXPECT_EQ(1u, get("PX").value) << "the caller's value is back";
    // An undeclared name assigned by a macro is a private of this routine.
    eval("PY := 'here'");
    EXPECT_EQ("C:here", show(get("PY")));
    call_routine("INNER2", [] { eval("PZ := 9"); });
    EXPECT_EQ("U", show(get("PZ"))) << "made by the inner routine, gone with it";
  });
  EXPECT_EQ("U", show(get("PX")));
  EXPECT_EQ("U", show(get("PY")));
  mc_errors.clear();
  eval("PX");
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
}

TEST_F(Memvar, PublicsAndTheirDeclarations) {
  const uint32_t p = sym("PUB1"), q = sym("PUB2");
  cpu(p);
  EXPECT_EQ("L:F", show(get("PUB1"))) << "a new PUBLIC is FALSE";
  cpui(q, Long(4));
  EXPECT_EQ("N:4", show(get("PUB2")));
  eval("PUB1 := 'set'");
  EXPECT_EQ("C:set", show(get("PUB1")));
  static uint32_t r;
  r = sym("PUB3");
  call_routine("R", [] {
    cpri(r, Long(1));
    cpu(r);  // a private exists: nothing happens
    EXPECT_EQ(1u, get("PUB3").value);
  });
  EXPECT_EQ("U", show(get("PUB3"))) << "no public was made";
  call_routine("R2", [] { eval("PUB1 := 'routine'"); });
  EXPECT_EQ("C:routine", show(get("PUB1"))) << "a routine's assignment writes the public";
  EXPECT_EQ(p, _PublicFirst());
  EXPECT_EQ(q, _PublicNext());
  EXPECT_EQ(0u, _PublicNext());
  ASSERT_NE(nullptr, _PublicPtr(2));
  EXPECT_EQ(q, _PublicPtr(2)->symbol);
  EXPECT_EQ(nullptr, _PublicPtr(3));
}

TEST_F(Memvar, AccessByNameAndBySymbol) {
  MemVarPut(S("mvA"), Long(3));
  EXPECT_EQ("N:3", show(ZuUsualOf(MemVarGet(S("MVA")))));
  VarPut(S("mvB"), Long(4));
  EXPECT_EQ("N:4", show(ZuUsualOf(VarGet(S("mvb")))));
  EXPECT_EQ("N:4", show(ZuUsualOf(_GSM(sym("MVB")))));
  EXPECT_EQ("N:5", show(ZuUsualOf(_SSMM(sym("MVB"), Long(5)))));
  EXPECT_EQ("N:5", show(ZuUsualOf(_GSMM(sym("MVB")))));
  EXPECT_TRUE(mc_errors.empty());
  // No database: a field read or write is the no-variable error.
  _GSMF(sym("MVB"));
  _SSMF(sym("MVB"), Long(1));
  ASSERT_EQ(2u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
  EXPECT_EQ(27u, mc_errors[1].dwGenCode);
  EXPECT_EQ("U", show(ZuUsualOf(GSG9(sym("NEVERMADE"))))) << "GSG9 raises nothing";
  EXPECT_EQ(2u, mc_errors.size());
}

TEST_F(Memvar, ReferencesWriteThrough) {
  eval("RA := 1");
  const USUAL ref = ZuUsualOf(_PGenSymRef(sym("RA")));
  ASSERT_EQ(0x93u, ref.type);
  EXPECT_EQ(_PrivatePtr(1)->value.value, reinterpret_cast<USUAL *>(ref.value)->value);
  // A private holding the reference: assignments go through it.
  MemVarPut(S("RB"), ref);
  eval("RB := 42");
  EXPECT_EQ("N:42", show(get("RA")));
  EXPECT_EQ("N:42", show(get("RB"))) << "reading follows the reference";
  EXPECT_EQ(ref.value, ZuUsualOf(_PGenSymRef(sym("RB"))).value) << "a reference passes unchanged";
  // In a macro: @name.
  const USUAL r2 = eval("@RA");
  EXPECT_EQ(ref.value, r2.value);
  EXPECT_EQ(0x93u, r2.type);
}

TEST_F(Memvar, ParametersTakeArgumentsThenTheCommandLine) {
  static uint32_t a, b;
  a = sym("PA");
  b = sym("PB");
  call_routine("CALLED", [] {
    cpan2(a, b);
    EXPECT_EQ("C:arg", show(get("PA")));
    EXPECT_EQ("U", show(get("PB"))) << "a second name without an argument is NIL";
  }, 1, USUAL{S("arg"), ZU_T_STRING});
  // The entry routine called with no argument: the words of the command line after the
  // program name ("prog one two").
  call_routine("START", [] {
    cpan2(a, b);
    EXPECT_EQ("C:one", show(get("PA")));
    EXPECT_EQ("C:two", show(get("PB")));
  });
  call_routine("START", [] {
    cpa(a);
    EXPECT_EQ("C:one two", show(get("PA"))) << "_CPA takes the rest of the line";
  });
  call_routine("OTHER", [] {
    cpan2(a, b);
    EXPECT_EQ("U", show(get("PA")));
  });
}

TEST_F(Memvar, ReleaseClearAndEnumeration) {
  static uint32_t x, y, z;
  x = sym("EX");
  y = sym("EY");
  z = sym("EZ");
  call_routine("ENUM", [] {
    cpri(x, Long(1));
    cpri(y, Long(2));
    EXPECT_EQ(x, PrivateFirst(0));
    EXPECT_EQ(y, _PrivateNext());
    EXPECT_EQ(0u, _PrivateNext());
    call_routine("ENUM2", [] {
      cpr(z);
      EXPECT_EQ(z, PrivateFirst(0));
      EXPECT_EQ(x, PrivateFirst(1, Long(1))) << "the privates of the caller and after";
      EXPECT_EQ(1u, _MaxAS()) << "two activations";
    });
    _MxRelease(2, USUAL{x, ZU_T_SYMBOL}, USUAL{y, ZU_T_SYMBOL});
    EXPECT_EQ("U", show(get("EX")));
    EXPECT_EQ(2, PrivateCount(0)) << "released variables stay declared";
    cpri(x, Long(5));
    EXPECT_EQ("U", show(get("EX"))) << "still the routine's own: the declaration keeps it";
    // A non-SYMBOL stops the release at that argument with a type error.
    eval("EY := 7");
    mc_errors.clear();
    _MxRelease(2, Long(1), USUAL{y, ZU_T_SYMBOL});
    ASSERT_EQ(1u, mc_errors.size());
    EXPECT_EQ(33u, mc_errors[0].dwGenCode);
    EXPECT_EQ(1u, mc_errors[0].dwArgNum);
    EXPECT_EQ(zutest::kAtomMxRelease, mc_errors[0].symFunc);
    EXPECT_EQ("N:7", show(get("EY")));
  });
}

TEST_F(Memvar, ReturningAfterMClearBringsNothingBack) {
  static uint32_t x, y;
  x = sym("CX");
  y = sym("CY");
  cpu(sym("CPUB"));
  call_routine("A", [] {
    cpri(x, Long(1));
    call_routine("B", [] {
      cpri(y, Long(2));
      EXPECT_EQ(0u, _MClear());
      EXPECT_EQ("U", show(get("CX")));
      EXPECT_EQ("U", show(get("CY")));
      EXPECT_EQ("U", show(get("CPUB")));
      EXPECT_EQ(nullptr, _PrivatePtr(1));
    });
    // B's return must not revive A's or B's entries.
    EXPECT_EQ("U", show(get("CX")));
    EXPECT_EQ("U", show(get("CY")));
    EXPECT_EQ(nullptr, _PrivatePtr(1));
    cpri(x, Long(3));  // a new private after the clear works
    EXPECT_EQ("N:3", show(get("CX")));
  });
  EXPECT_EQ("U", show(get("CX")));
  EXPECT_EQ(0u, _PublicFirst());
}

TEST_F(Memvar, VariableBlocks) {
  USUAL b = ZuUsualOf(MemVarBlock(S("vbx")));
  ASSERT_EQ(ZU_T_OBJECT, b.type);
  EXPECT_TRUE(IsCodeBlock(b));
  RegisterKid(&b, 1, 1);
  EXPECT_EQ("N:5", show(ZuUsualOf(CEval(2, b, Long(5)))));
  EXPECT_EQ("N:5", show(get("VBX")));
  EXPECT_EQ("N:5", show(ZuUsualOf(CEval(1, b))));
  USUAL bs = ZuUsualOf(MemVarBlockSym(sym("VBX")));
  EXPECT_EQ("N:5", show(ZuUsualOf(CEval(1, bs))));
  EXPECT_EQ(0u, MemVarBlock(0) >> 32 == ZU_T_NIL ? 0u : 1u) << "a null name gives NIL";
  // The body is the 13-byte string of the header and pcMEMVARBLOCK with the symbol.
  const USUAL body = reinterpret_cast<const USUAL *>(b.value + 8)[0];
  ASSERT_EQ(ZU_T_STRING, body.type);
  EXPECT_EQ(13u, SLen(body.value));
  EXPECT_EQ(149, reinterpret_cast<const uint8_t *>(body.value)[8]);
  // A field block without a database raises the no-variable error when it reads.
  const USUAL fb = ZuUsualOf(FieldBlock(S("fld")));
  mc_errors.clear();
  CEval(1, fb);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(14u, mc_errors[0].dwGenCode);
  UnRegisterKid(&b);
}

TEST_F(Memvar, ValuesSurviveCollectionsAndArraysAreCreated) {
  call_routine("KEEP", [] {
    eval("KS := 'a' + 'b'");
    cpra(sym("KARR"), 3);
    cpu(sym("KPUB"));
    eval("KPUB := 'c' + 'd'");
    CollectForced();
    CollectForced();
    EXPECT_EQ("C:ab", show(get("KS")));
    EXPECT_EQ("A:3", show(get("KARR")));
    EXPECT_EQ("C:cd", show(get("KPUB")));
    EXPECT_EQ("N:3", show(eval("Len(KARR) + Len(KS) - 2")));
  });
}

TEST_F(Memvar, TheLimitOfPrivates) {
  call_routine("MANY", [] {
    char name[16];
    for (int i = 0; i < 1023; ++i) {
      snprintf(name, sizeof name, "LIM%d", i);
      cpri(sym(name), Long(i));
    }
    EXPECT_TRUE(mc_errors.empty());
    EXPECT_EQ(1023, PrivateCount(0));
    cpri(sym("ONEMORE"), Long(1));
    ASSERT_EQ(1u, mc_errors.size());
    EXPECT_EQ(31u, mc_errors[0].dwGenCode);
    EXPECT_STREQ("PRIVAT", mc_errors[0].pszDescription);
    EXPECT_EQ("U", show(get("ONEMORE"))) << "the variable is not created";
    EXPECT_EQ("N:1022", show(get("LIM1022")));
  });
  EXPECT_EQ(nullptr, _PrivatePtr(1));
}

}  // namespace
