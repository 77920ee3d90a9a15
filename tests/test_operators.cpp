// The operators on USUAL values: every cell of every operator matrix against a row of
// expectations (result type, error, message to the left OBJECT), then the values of the
// cells that compute, the error records with their substitutes, the string routines, the
// by-reference twins and the float delta.
#include "helpers/arith_fixture.h"
#include "helpers/objects_fixture.h"

#include <zuleno/callconv.h>
#include <zuleno/math.h>
#include <zuleno/operators.h>
#include <zuleno/runtime.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using zutest::Long;
using zutest::Logic;
using zutest::Nil;
using zutest::TestString;
using zutest::control_word;
using zutest::fdec;
using zutest::fdig;
using zutest::fval;
using zutest::SeenError;

// --- an object whose class answers every operator's message ------------------------------
struct sent {
  // The template argument of the method that ran, so it shows which selector the operator really
  // sent.
  uint32_t selector;
  uint32_t self;
  std::vector<USUAL> args;
};
// Filled by op_method in the order of the calls. SetUp and reset empty it, so a test sees the
// messages of its own operation.
std::vector<sent> sends;

// One instance per selector records its call. The stack is realigned on entry because a caller may
// guarantee only 4-byte alignment, while the compiled body may count on more.
template <uint32_t Sel>
__attribute__((force_align_arg_pointer)) ZU_RESULT ZU_CDECL op_method(uint32_t count,
                                                                      uint32_t self, ...) {
  va_list ap;
  va_start(ap, self);
  sent s{Sel, self, {}};
  // count packs two numbers, the arguments passed and the parameters declared. The larger one says
  // how many USUALs are read from the stack.
  const uint32_t passed = ZU_COUNT_ARGS(count), declared = ZU_COUNT_PARAMS(count);
  for (uint32_t i = 0; i < (passed > declared ? passed : declared); ++i)
    s.args.push_back(va_arg(ap, USUAL));
  va_end(ap);
  sends.push_back(s);
  // 777 is a value that no expectation contains, so an operator that passed the method's answer on
  // would fail the checks.
  return ZuResult(777, ZU_T_LONGINT);  // an operator never passes this on
}

// The type codes of the sample values, in the order of the expectation rows and columns.
enum : uint32_t { kN, kL, kD, kF, kX, kA, kO, kS, kG, kC, kY, kP, kTypes };
// Must stay in the order of the enum, like vals and the letters of the expectation rows: one index
// selects from all of them.
constexpr uint32_t kCodes[kTypes] = {ZU_T_NIL,    ZU_T_LONGINT, ZU_T_DATE,  ZU_T_FLOAT,
                                     ZU_T_FIXED,  ZU_T_ARRAY,   ZU_T_OBJECT, ZU_T_STRING,
                                     ZU_T_LOGIC,  ZU_T_CODEBLOCK, ZU_T_SYMBOL, ZU_T_PTR};

// Lives outside the fixture, so the address that vals[kS] takes from it stays valid from test to
// test.
const TestString abc("abc");
// A code block's word points just past its 16-bit parameter count (read by its text form).
alignas(4) const uint8_t code_bytes[8] = {0, 0, 1, 0, 0xC3, 0, 0, 0};

// Sets up one operand per type and a class A that answers the operators' selectors through
// op_method. The matrix tests then index vals by row and column and read the outcome from sends
// and zutest::errors.
class Operators : public zutest::Objects {
 protected:
  // One sample value of each type, registered so that the collector keeps them current:
  // NIL, 5, the day 2451545, 2.5 (1 decimal), FIXED 9, the null ARRAY, an instance of A,
  // "abc", TRUE, a code block word, the symbol ADD, a PTR.
  USUAL vals[kTypes];

  void SetUp() override {
    zutest::Objects::SetUp();
    sends.clear();
    // The selector is given twice, as the name the method is registered under and as the template
    // argument it records; the two must agree. The last argument is the parameter count, 1 except
    // for selector 48, the negation, which takes no operand besides the object.
    method(A, 35, 0, 0, op_method<35>, 1);
    method(A, 36, 0, 0, op_method<36>, 1);
    method(A, 37, 0, 0, op_method<37>, 1);
    method(A, 38, 0, 0, op_method<38>, 1);
    method(A, 39, 0, 0, op_method<39>, 1);
    method(A, 40, 0, 0, op_method<40>, 1);
    method(A, 41, 0, 0, op_method<41>, 1);
    method(A, 42, 0, 0, op_method<42>, 1);
    method(A, 43, 0, 0, op_method<43>, 1);
    method(A, 44, 0, 0, op_method<44>, 1);
    method(A, 45, 0, 0, op_method<45>, 1);
    method(A, 46, 0, 0, op_method<46>, 1);
    method(A, 47, 0, 0, op_method<47>, 1);
    method(A, 48, 0, 0, op_method<48>, 0);
    method(A, 114, 0, 0, op_method<114>, 1);
    // The slots must hold valid USUALs before the array is registered, because a collection may
    // read them from then on.
    for (USUAL &v : vals) v = Nil();
    // Registered before the slots are filled: creating the object for kO allocates and may move
    // the FLOAT already stored in kF, and only a registered slot is updated.
    RegisterKid(vals, kTypes, 1);
    vals[kL] = Long(5);
    vals[kD] = USUAL{2451545, ZU_T_DATE};
    vals[kF] = USUAL{MyDalFloatVal(2.5, 1), ZU_T_FLOAT};
    vals[kX] = USUAL{9, ZU_T_FIXED};
    // The array is null on purpose. That is why ARRAY = ARRAY is TRUE in the matrices, and why NIL
    // <> ARRAY is FALSE there although NIL = ARRAY is FALSE too.
    vals[kA] = USUAL{0, ZU_T_ARRAY};
    vals[kO] = USUAL{create(A), ZU_T_OBJECT};
    vals[kS] = abc.usual();
    vals[kG] = Logic(true);
    // The word is the address of byte 4, so the 16-bit parameter count just before it, in bytes 2
    // and 3, reads 1. The error path needs it when it turns the operand into text.
    vals[kC] = USUAL{reinterpret_cast<uint32_t>(&code_bytes[4]), ZU_T_CODEBLOCK};
    vals[kY] = USUAL{35, ZU_T_SYMBOL};
    vals[kP] = USUAL{0x5678, ZU_T_PTR};
    // Drops the calls logged while the object was created, so that a test starts with an empty
    // log.
    zutest::calls.clear();
  }
  void TearDown() override {
    // vals is a member of the fixture and goes away with it, so its registration has to end first,
    // while the base fixture is still up.
    UnRegisterKid(vals);
    zutest::Objects::TearDown();
  }

  // Called before each cell or case, so a check for exactly one error or message speaks of that
  // operation alone. The answer prepared in zutest::error_answer is left as it is.
  void reset() {
    zutest::errors.clear();
    sends.clear();
  }
};

using binop = ZU_RESULT(ZU_STDCALL *)(USUAL, USUAL);
using unop = ZU_RESULT(ZU_STDCALL *)(USUAL);

// One operator's expectations, a row per left type and a column per right type:
//   L D F S   a result of that type, no error, no message
//   T f       LOGIC TRUE or FALSE, no error, no message
//   E         the operator error (code 30, the operator's symbol); result NIL (FALSE for = ==)
//   M         the operator's message to the left OBJECT with the right operand; same result
//   1 2       an argument error (code 33) for that argument, substitutable; result NIL
//   o         the numeric overflow error (code 4, the operator's symbol); result NIL
struct matrix_case {
  const char *name;
  binop fn;
  // The symbol number plays two parts: it is the symFunc of an error record and the selector of
  // the message to an OBJECT.
  uint32_t sym;
  // Set for = and the two forms of ==, which give FALSE where the other operators give NIL after
  // an error or a message. <> leaves it false, as none of its cells has either outcome.
  bool false_when_none;
  // Each string needs exactly kTypes letters. One that is a letter short hands its terminating
  // zero to the default branch of the switch, which fails the test.
  const char *rows[kTypes];
};

// clang-format off
const matrix_case kMatrices[] = {
    //                    N L D F X A O S G C Y P
    {"+", _PAD, 35, false, {"EEEEEEEEEEEE",   // N
                            "ELDFEE2EEEEE",   // L
                            "EDDDEE2EEEEE",   // D
                            "EFDFEE2EEEEE",   // F
                            "EEEEEEEEEEEE",   // X
                            "EEEEEEEEEEEE",   // A
                            "M111MMM1MMMM",   // O
                            "EEEEEE2SEEEE",   // S
                            "EEEEEEEEEEEE",   // G
                            "EEEEEEEEEEEE",   // C
                            "EEEEEEEEEEEE",   // Y
                            "EEEEEEEEEEEE"}}, // P
    {"-", _PSB, 36, false, {"EEEEEEEEEEEE",
                            "ELoFEEEEEEEE",   // 5 - the day borrows
                            "EDFDEEEEEEEE",
                            "EFoFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEESEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {"*", _PML, 37, false, {"EEEEEEEEEEEE",
                            "ELEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EFEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {"/", _PDV, 38, false, {"EEEEEEEEEEEE",
                            "ELEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EFEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {"%", _PMO, 39, false, {"EEEEEEEEEEEE",
                            "ELEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EFEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {"^", _PPO, 40, false, {"EEEEEEEEEEEE",
                            "EFEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EFEFEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {">", _PGT, 41, false, {"EEEEEEEEEEEE",
                            "EffTEEEEEEEE",
                            "ETfTEEEEEEEE",
                            "EfffEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEfEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {"<", _PLS, 42, false, {"EEEEEEEEEEEE",
                            "EfTfEEEEEEEE",
                            "EfffEEEEEEEE",
                            "ETTfEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "MMMMMMMMMMMM",
                            "EEEEEEEfEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE",
                            "EEEEEEEEEEEE"}},
    {">=", _PGE, 43, false, {"EEEEEEEEEEEE",
                             "ETfTEEEEEEEE",
                             "ETTTEEEEEEEE",
                             "EffTEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "MMMMMMMMMMMM",
                             "EEEEEEETEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE"}},
    {"<=", _PLE, 44, false, {"EEEEEEEEEEEE",
                             "ETTfEEEEEEEE",
                             "EfTfEEEEEEEE",
                             "ETTTEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "MMMMMMMMMMMM",
                             "EEEEEEETEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE",
                             "EEEEEEEEEEEE"}},
    {"=", _PEQ, 45, true, {"Tfffffffffff",
                           "fTffEEEEEfff",
                           "ffTfEEEEEEEE",
                           "fffTEEEEEfff",
                           "fEEETEEEEEEE",
                           "fEEEETEEEEEE",
                           "fMMMMMTMMMMM",
                           "fEEEEEETEEEE",
                           "fEEEEEEETEEE",
                           "ffEfEEEEETff",
                           "ffEfEEEEEfTf",
                           "ffEfEEEEEffT"}},
    {"== (DEQU)", _PDE, 47, true, {"Tfffffffffff",
                                   "fTffEEEEEfff",
                                   "ffTfEEEEEEEE",
                                   "fffTEEEEEfff",
                                   "fEEETEEEEEEE",
                                   "fEEEETEEEEEE",
                                   "fMMMMMTMMMMM",
                                   "fEEEEEETEEEE",
                                   "fEEEEEEETEEE",
                                   "ffEfEEEEETff",
                                   "ffEfEEEEEfTf",
                                   "ffEfEEEEEffT"}},
    {"== (exact)", _PEEQ, 47, true, {"Tfffffffffff",
                                     "fTffffffffff",
                                     "ffTfffffffff",
                                     "fffTffffffff",
                                     "ffffTfffffff",
                                     "fffffTffffff",
                                     "ffffffTfffff",
                                     "fffffffTffff",
                                     "ffffffffTfff",
                                     "fffffffffTff",
                                     "ffffffffffTf",
                                     "fffffffffffT"}},
    {"<>", _PUE, 46, false, {"fTTTTfTTTTTT",
                             "TfTTTTTTTTTT",
                             "TTfTTTTTTTTT",
                             "TTTfTTTTTTTT",
                             "TTTTfTTTTTTT",
                             "fTTTTfTTTTTT",
                             "TTTTTTfTTTTT",
                             "TTTTTTTfTTTT",
                             "TTTTTTTTfTTT",
                             "TTTTTTTTTfTT",
                             "TTTTTTTTTTfT",
                             "TTTTTTTTTTTf"}},
};
// clang-format on

TEST_F(Operators, EveryCellOfEveryBinaryMatrix) {
  // Walks 14 matrices of 12 by 12 cells, 2016 operations. Only the kind of outcome is judged here,
  // apart from the LOGIC results; computed values are checked in the OperatorValues tests.
  for (const matrix_case &m : kMatrices) {
    for (uint32_t i = 0; i < kTypes; ++i) {
      for (uint32_t j = 0; j < kTypes; ++j) {
        // The row is the left operand and the column the right one. For "-" with i = kL and j = kD
        // this picks the third letter of "ELoFEEEEEEEE", the overflow of 5 - 2451545; with the
        // indexes swapped it is the second letter of "EDFDEEEEEEEE", a DATE.
        const char want = m.rows[i][j];
        SCOPED_TRACE(std::string(m.name) + " row " + std::to_string(kCodes[i]) + " column " +
                     std::to_string(kCodes[j]) + " expects " + want);
        reset();
        // Taken before the call so that the check of the message has the operand as it was passed.
        const USUAL right = vals[j];
        const USUAL r = ZuUsualOf(m.fn(vals[i], vals[j]));
        // What remains when an operation has no result of its own and the error handler offers no
        // substitute.
        const USUAL none = m.false_when_none ? Logic(false) : Nil();
        switch (want) {
          case 'L': case 'D': case 'F': case 'S': {
            const uint32_t t = want == 'L' ? ZU_T_LONGINT : want == 'D' ? ZU_T_DATE
                             : want == 'F' ? ZU_T_FLOAT : ZU_T_STRING;
            EXPECT_EQ(t, r.type);
            EXPECT_TRUE(zutest::errors.empty());
            EXPECT_TRUE(sends.empty());
            break;
          }
          case 'T': case 'f':
            EXPECT_EQ(ZU_T_LOGIC, r.type);
            // FALSE is a real answer here, not the fallback. In the "=" row of OBJECT the same
            // object gives TRUE and NIL gives FALSE without a message, while the other types are
            // left to the object's own method.
            EXPECT_EQ(want == 'T' ? 1u : 0u, r.value);
            EXPECT_TRUE(zutest::errors.empty());
            EXPECT_TRUE(sends.empty());
            break;
          case 'E':
            ASSERT_EQ(1u, zutest::errors.size());
            EXPECT_EQ(uint32_t{ZU_EG_WRONGOPS}, zutest::errors[0].dwGenCode);
            EXPECT_EQ(m.sym, zutest::errors[0].symFunc);
            // The operator error names the second operand as the offending one, even where the
            // left type is what the operator cannot take, as in NIL + 5.
            EXPECT_EQ(2u, zutest::errors[0].dwArgNum);
            EXPECT_TRUE(zutest::errors[0].fCanSubstitute);
            EXPECT_EQ(none.type, r.type);
            EXPECT_EQ(none.value, r.value);
            EXPECT_TRUE(sends.empty());
            break;
          case 'M':
            ASSERT_EQ(1u, sends.size());
            EXPECT_EQ(m.sym, sends[0].selector);
            // Has to be fatal, because the next line indexes the first argument.
            ASSERT_GE(sends[0].args.size(), 1u);
            EXPECT_EQ(right.type, sends[0].args[0].type);
            EXPECT_TRUE(zutest::errors.empty());
            EXPECT_EQ(none.type, r.type);  // the method's own answer is not passed on
            EXPECT_EQ(none.value, r.value);
            break;
          case '1': case '2':
            ASSERT_EQ(1u, zutest::errors.size());
            // Reported under a different code from the operator error: the type of one operand is
            // accepted and the other is the argument to replace. In the matrices only "+" has such
            // cells, for an OBJECT with a number, a DATE or a STRING.
            EXPECT_EQ(uint32_t{ZU_EG_DATATYPE}, zutest::errors[0].dwGenCode);
            EXPECT_EQ(m.sym, zutest::errors[0].symFunc);
            // The letter itself carries the argument number: '2' - '0' is 2.
            EXPECT_EQ(uint32_t(want - '0'), zutest::errors[0].dwArgNum);
            EXPECT_TRUE(zutest::errors[0].fCanSubstitute);
            EXPECT_EQ(uint32_t{ZU_T_NIL}, r.type);
            EXPECT_TRUE(sends.empty());
            break;
          case 'o':
            ASSERT_EQ(1u, zutest::errors.size());
            EXPECT_EQ(uint32_t{ZU_EG_NUMOVERFLOW}, zutest::errors[0].dwGenCode);
            EXPECT_EQ(m.sym, zutest::errors[0].symFunc);
            EXPECT_TRUE(zutest::errors[0].fCanSubstitute);
            EXPECT_EQ(uint32_t{ZU_T_NIL}, r.type);
            break;
          // Catches a letter the legend does not know, which would otherwise let a cell pass
          // unchecked.
          default: FAIL() << "bad expectation letter";
        }
      }
    }
  }
}

// Unary operators, a letter per operand type:
//   p  a result of the operand's type (FLOAT for FLOAT), no error
//   E  the operator error with one operand (code 30); the operand comes back unchanged
//   M  the operator's message to the OBJECT; the object itself comes back
struct unary_case {
  const char *name;
  unop fn;
  // INC and DEC send the selectors of + and -, 35 and 36, so a class that overloads those also
  // answers ++ and --.
  uint32_t sym;
  uint32_t args;  // arguments of the message
  const char *row;
};
// FIXED is refused by the four operators. DATE can be stepped but not negated, and NOT takes
// LONGINT and LOGIC alone among the plain types.
const unary_case kUnaries[] = {
    //                                N L D F X A O S G C Y P
    {"INC", _PINC, 35, 1, "EpppEEMEEEEE"},
    {"DEC", _PDEC, 36, 1, "EpppEEMEEEEE"},
    {"NEG", _PNEG, 48, 0, "EpEpEEMEEEEE"},
    {"NOT", _PNOT, 114, 1, "EpEEEEMEpEEE"},
};

TEST_F(Operators, EveryTypeOfEveryUnaryOperator) {
  for (const unary_case &u : kUnaries) {
    for (uint32_t i = 0; i < kTypes; ++i) {
      const char want = u.row[i];
      SCOPED_TRACE(std::string(u.name) + " of type " + std::to_string(kCodes[i]) + " expects " + want);
      reset();
      const USUAL r = ZuUsualOf(u.fn(vals[i]));
      switch (want) {
        case 'p':
          // Holds because the samples stay in range; a LONGINT at its limit would become a FLOAT,
          // which UnaryValues checks.
          EXPECT_EQ(vals[i].type, r.type);
          EXPECT_TRUE(zutest::errors.empty());
          break;
        case 'E':
          ASSERT_EQ(1u, zutest::errors.size());
          EXPECT_EQ(uint32_t{ZU_EG_WRONGOPS}, zutest::errors[0].dwGenCode);
          EXPECT_EQ(u.sym, zutest::errors[0].symFunc);
          // Differs from the binary operators, which give NIL or FALSE here: after the error the
          // unary ones hand the operand back.
          EXPECT_EQ(vals[i].type, r.type);
          EXPECT_EQ(vals[i].value, r.value);
          break;
        case 'M':
          ASSERT_EQ(1u, sends.size());
          EXPECT_EQ(u.sym, sends[0].selector);
          EXPECT_EQ(vals[i].value, sends[0].self);
          if (u.args) {
            // For ++ and -- on an object the message carries a LONGINT 1 as right operand, as if
            // obj + 1 or obj - 1 had been written. NOT passes the same 1.
            ASSERT_EQ(1u, sends[0].args.size());
            EXPECT_EQ(ZU_T_LONGINT, sends[0].args[0].type);
            EXPECT_EQ(1u, sends[0].args[0].value);
          } else {
            EXPECT_TRUE(sends[0].args.empty());
          }
          EXPECT_EQ(ZU_T_OBJECT, r.type);
          // The object comes back and not the 777 of op_method, so in the expression ++ leaves the
          // same object.
          EXPECT_EQ(vals[i].value, r.value);
          EXPECT_TRUE(zutest::errors.empty());
          break;
        default: FAIL() << "bad expectation letter";
      }
    }
  }
}

// An argument error's substitute of an accepted type takes the operand's place and the
// operation is carried out; any other answer gives NIL.
TEST_F(Operators, ArgumentErrorSubstituteIsUsed) {
  struct {
    // The operands are given as indexes into vals and not as values, so the registered, current
    // ones are read at the time of the call.
    binop fn;
    uint32_t left, right;
    USUAL answer;
    uint32_t want_type;
    int32_t want_long;  // LONGINT or DATE word; -1: not checked
  } const cases[] = {
      {_PAD, kO, kL, Long(3), ZU_T_LONGINT, 8},            // 3 + 5
      {_PAD, kD, kO, Long(1), ZU_T_DATE, 2451546},         // day + 1
      {_PAD, kL, kO, Logic(true), ZU_T_NIL, -1},           // not a number
      {_PAD, kS, kO, abc.usual(), ZU_T_STRING, -1},        // "abc" + "abc"
      {_PAD, kO, kS, Long(1), ZU_T_NIL, -1},               // not a string
  };
  for (const auto &c : cases) {
    reset();
    // reset does not touch this answer, so every case sets its own before the call.
    zutest::error_answer = c.answer;
    const USUAL r = ZuUsualOf(c.fn(vals[c.left], vals[c.right]));
    // One error in the refused cases too: an answer of the wrong type gives NIL and does not raise
    // a second one.
    ASSERT_EQ(1u, zutest::errors.size());
    EXPECT_EQ(uint32_t{ZU_EG_DATATYPE}, zutest::errors[0].dwGenCode);
    EXPECT_EQ(c.want_type, r.type);
    // Tells an operand's substitute from a result's: for OBJECT + 5 the answer 3 must lead to 8. A
    // result of 3 would mean that the answer was taken as the sum.
    if (c.want_long >= 0) {
      EXPECT_EQ(static_cast<uint32_t>(c.want_long), r.value);
    }
    if (c.want_type == ZU_T_STRING) {
      EXPECT_EQ("abcabc", zutest::Str(r.value));
    }
  }
}

TEST_F(Operators, MessageCarriesTheRightOperand) {
  // The same object stands on both sides, so self and the one argument must carry the same word.
  const USUAL r = ZuUsualOf(_PAD(vals[kO], vals[kO]));
  ASSERT_EQ(1u, sends.size());
  EXPECT_EQ(35u, sends[0].selector);
  EXPECT_EQ(vals[kO].value, sends[0].self);
  ASSERT_EQ(1u, sends[0].args.size());
  EXPECT_EQ(vals[kO].value, sends[0].args[0].value);
  EXPECT_EQ(uint32_t{ZU_T_NIL}, r.type);
}

// --- values of the computing cells -------------------------------------------------------
class OperatorValues : public zutest::ArithErrors {};

// One row for ComputingCells. The operands are functions because a FLOAT has to be allocated: they
// run inside the test, when the runtime is up, and not while the static table is built.
struct value_case {
  const char *what;
  binop fn;
  USUAL (*left)();
  USUAL (*right)();
  uint32_t type;
  // A double holds every 32-bit word exactly, so one field serves the four result types.
  double value;        // FLOAT value, or the LONGINT / DATE / LOGIC word
  int decimals;        // FLOAT decimals; -1: SET DECIMALS (set to 3 by the test)
};

// A lambda without captures converts to the function pointer in value_case. An operand with a
// comma inside braces needs a second pair of parentheses, as in V((USUAL{77, ZU_T_CODEBLOCK})),
// because the preprocessor would split it at the comma.
#define V(expr) [] { return USUAL(expr); }
// Allocates a new FLOAT on each call, so an earlier one held in an unregistered variable may be
// moved by it.
USUAL F(double v, uint16_t d) { return USUAL{MyDalFloatVal(v, d), ZU_T_FLOAT}; }
USUAL Day(uint32_t d) { return USUAL{d, ZU_T_DATE}; }

// LONGINT results that leave 32 bits turn into FLOAT: 46341 * 46341 is 2147488281, just above
// 2147483647. Sums and differences keep the larger number of decimals and products add them, so
// 1.25 * 1.5 has 3. A DATE moves by whole days with the fraction cut off, so day - 2.9 goes back
// two. A remainder takes the sign of the left operand.
const value_case kValues[] = {
    {"2147483647 + 1", _PAD, V(Long(2147483647)), V(Long(1)), ZU_T_FLOAT, 2147483648.0, 0},
    {"-2147483648 + -1", _PAD, V(Long(INT32_MIN)), V(Long(-1)), ZU_T_FLOAT, -2147483649.0, 0},
    {"3 + 4", _PAD, V(Long(3)), V(Long(4)), ZU_T_LONGINT, 7, 0},
    {"5 + 2.25", _PAD, V(Long(5)), V(F(2.25, 2)), ZU_T_FLOAT, 7.25, 2},
    {"2.5 + 5", _PAD, V(F(2.5, 1)), V(Long(5)), ZU_T_FLOAT, 7.5, 1},
    {"1.25 + 1.5", _PAD, V(F(1.25, 2)), V(F(1.5, 1)), ZU_T_FLOAT, 2.75, 2},
    {"day + -1", _PAD, V(Day(2451545)), V(Long(-1)), ZU_T_DATE, 2451544, 0},
    {"3 + day", _PAD, V(Long(3)), V(Day(2451545)), ZU_T_DATE, 2451548, 0},
    {"day + 1.9", _PAD, V(Day(2451545)), V(F(1.9, 1)), ZU_T_DATE, 2451546, 0},
    {"-2147483648 - 1", _PSB, V(Long(INT32_MIN)), V(Long(1)), ZU_T_FLOAT, -2147483649.0, 0},
    {"2147483647 - -1", _PSB, V(Long(INT32_MAX)), V(Long(-1)), ZU_T_FLOAT, 2147483648.0, 0},
    {"day - day", _PSB, V(Day(2451545)), V(Day(2451500)), ZU_T_FLOAT, 45, 0},
    {"earlier day - day", _PSB, V(Day(2451500)), V(Day(2451545)), ZU_T_FLOAT, -45, 0},
    {"day - 2.9", _PSB, V(Day(2451545)), V(F(2.9, 1)), ZU_T_DATE, 2451543, 0},
    {"day - 10", _PSB, V(Day(2451545)), V(Long(10)), ZU_T_DATE, 2451535, 0},
    {"1 - 0.25", _PSB, V(Long(1)), V(F(0.25, 2)), ZU_T_FLOAT, 0.75, 2},
    {"65536 * 65536", _PML, V(Long(65536)), V(Long(65536)), ZU_T_FLOAT, 4294967296.0, 0},
    {"-46341 * 46341", _PML, V(Long(-46341)), V(Long(46341)), ZU_T_FLOAT, -2147488281.0, 0},
    {"-7 * 6", _PML, V(Long(-7)), V(Long(6)), ZU_T_LONGINT, -42, 0},
    {"1.5 * 3", _PML, V(F(1.5, 1)), V(Long(3)), ZU_T_FLOAT, 4.5, 1},
    {"1.25 * 1.5", _PML, V(F(1.25, 2)), V(F(1.5, 1)), ZU_T_FLOAT, 1.875, 3},
    {"7 / 2", _PDV, V(Long(7)), V(Long(2)), ZU_T_FLOAT, 3.5, -1},
    {"6 / 3", _PDV, V(Long(6)), V(Long(3)), ZU_T_LONGINT, 2, 0},
    {"-6 / 3", _PDV, V(Long(-6)), V(Long(3)), ZU_T_LONGINT, -2, 0},
    {"-2147483648 / -1", _PDV, V(Long(INT32_MIN)), V(Long(-1)), ZU_T_FLOAT, 2147483648.0, 0},
    {"3 / 1.5", _PDV, V(Long(3)), V(F(1.5, 1)), ZU_T_FLOAT, 2.0, 1},
    {"7.5 / 2", _PDV, V(F(7.5, 2)), V(Long(2)), ZU_T_FLOAT, 3.75, 2},
    {"-2147483648 % -1", _PMO, V(Long(INT32_MIN)), V(Long(-1)), ZU_T_LONGINT, 0, 0},
    {"-7 % 2", _PMO, V(Long(-7)), V(Long(2)), ZU_T_LONGINT, -1, 0},
    {"7 % -2", _PMO, V(Long(7)), V(Long(-2)), ZU_T_LONGINT, 1, 0},
    {"-7 % 2.0", _PMO, V(Long(-7)), V(F(2.0, 1)), ZU_T_FLOAT, -1.0, -1},
    {"7.5 % 2", _PMO, V(F(7.5, 1)), V(Long(2)), ZU_T_FLOAT, 1.5, -1},
    {"2 ^ 10", _PPO, V(Long(2)), V(Long(10)), ZU_T_FLOAT, 1024.0, -1},
    {"0 ^ -1", _PPO, V(Long(0)), V(Long(-1)), ZU_T_FLOAT, 0.0, -1},
    {"-1 < 1", _PLS, V(Long(-1)), V(Long(1)), ZU_T_LOGIC, 1, 0},
    {"day > 5 (signed)", _PGT, V(Day(2451545)), V(Long(5)), ZU_T_LOGIC, 1, 0},
    {"1 < 1.5", _PLS, V(Long(1)), V(F(1.5, 1)), ZU_T_LOGIC, 1, 0},
    {"1.5 >= 2", _PGE, V(F(1.5, 1)), V(Long(2)), ZU_T_LOGIC, 0, 0},
    {"2 <= 2.0", _PLE, V(Long(2)), V(F(2.0, 1)), ZU_T_LOGIC, 1, 0},
    {"5 = 5.0", _PEQ, V(Long(5)), V(F(5.0, 1)), ZU_T_LOGIC, 1, 0},
    {"day = same word as LONGINT", _PEQ, V(Day(7)), V(Long(7)), ZU_T_LOGIC, 1, 0},
    {"5 <> 5.0", _PUE, V(Long(5)), V(F(5.0, 1)), ZU_T_LOGIC, 0, 0},
    {"block word = same LONGINT", _PEQ, V((USUAL{77, ZU_T_CODEBLOCK})), V(Long(77)), ZU_T_LOGIC, 1, 0},
    {"block word = same FLOAT", _PEQ, V((USUAL{77, ZU_T_CODEBLOCK})), V(F(77.0, 0)), ZU_T_LOGIC, 1, 0},
    {"NIL = null OBJECT", _PEQ, V(Nil()), V((USUAL{0, ZU_T_OBJECT})), ZU_T_LOGIC, 1, 0},
    {"null OBJECT <> NIL", _PUE, V((USUAL{0, ZU_T_OBJECT})), V(Nil()), ZU_T_LOGIC, 0, 0},
    {"null ARRAY = NIL", _PEQ, V((USUAL{0, ZU_T_ARRAY})), V(Nil()), ZU_T_LOGIC, 0, 0},
    {"null ARRAY <> NIL", _PUE, V((USUAL{0, ZU_T_ARRAY})), V(Nil()), ZU_T_LOGIC, 0, 0},
    {"null STRING <> NIL", _PUE, V((USUAL{0, ZU_T_STRING})), V(Nil()), ZU_T_LOGIC, 0, 0},
};

TEST_F(OperatorValues, ComputingCells) {
  // Gives the rows marked -1 a known number of decimals: inexact LONGINT division, FLOAT
  // remainders and powers.
  SetDecimal(1, Long(3));
  for (const value_case &c : kValues) {
    SCOPED_TRACE(c.what);
    seen().clear();
    const USUAL l = c.left();
    // The second slot starts as NIL so that the array is valid while the right operand is being
    // allocated.
    USUAL both[2] = {l, Nil()};
    RegisterKid(both, 2, 1);  // the right operand's allocation may move the left one
    both[1] = c.right();
    const USUAL r = ZuUsualOf(c.fn(both[0], both[1]));
    UnRegisterKid(both);
    // Includes rows that look like errors: 0 ^ -1 quietly gives 0.0, and -2147483648 / -1 becomes
    // a FLOAT although the integer quotient does not fit in 32 bits.
    EXPECT_TRUE(seen().empty());
    ASSERT_EQ(c.type, r.type);
    if (c.type == ZU_T_FLOAT) {
      EXPECT_EQ(c.value, fval(r.value));
      // A row with -1 must show the 3 set above; the other rows name the decimals that follow from
      // their operands.
      EXPECT_EQ(c.decimals < 0 ? 3 : c.decimals, fdec(r.value));
      EXPECT_EQ(0, fdig(r.value));
    } else {
      // Goes through int64_t because converting a negative double straight to an unsigned type is
      // undefined. The value -42 becomes 0xFFFFFFD6, the word a LONGINT of -42 holds.
      EXPECT_EQ(static_cast<uint32_t>(static_cast<int64_t>(c.value)), r.value);
    }
  }
}

TEST_F(OperatorValues, UnaryValues) {
  struct {
    const char *what;
    unop fn;
    // Can be a plain value here, unlike in value_case, since none of these operands is a FLOAT and
    // nothing has to be allocated.
    USUAL operand;
    uint32_t type;
    double value;
  } const cases[] = {
      {"++2147483647", _PINC, Long(INT32_MAX), ZU_T_FLOAT, 2147483648.0},
      {"--(-2147483648)", _PDEC, Long(INT32_MIN), ZU_T_FLOAT, -2147483649.0},
      {"-(-2147483648)", _PNEG, Long(INT32_MIN), ZU_T_FLOAT, 2147483648.0},
      {"-(5)", _PNEG, Long(5), ZU_T_LONGINT, -5},
      {"++day", _PINC, Day(2451545), ZU_T_DATE, 2451546},
      {"--day", _PDEC, Day(2451545), ZU_T_DATE, 2451544},
      {".NOT. 6", _PNOT, Long(6), ZU_T_LONGINT, 7},
      {".NOT. TRUE", _PNOT, Logic(true), ZU_T_LOGIC, 0},
  };
  // On a LONGINT, .NOT. flips the lowest bit alone: 6 becomes 7, where a full complement would
  // give -7. The three cases at the ends of the LONGINT range change type to FLOAT instead of
  // wrapping round.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const USUAL r = ZuUsualOf(c.fn(c.operand));
    ASSERT_EQ(c.type, r.type);
    if (c.type == ZU_T_FLOAT) {
      EXPECT_EQ(c.value, fval(r.value));
      // The FLOATs that replace an overflowing LONGINT stand for whole numbers and so have no
      // decimals.
      EXPECT_EQ(0, fdec(r.value));
    } else {
      EXPECT_EQ(static_cast<uint32_t>(static_cast<int64_t>(c.value)), r.value);
    }
  }
  EXPECT_TRUE(seen().empty());
  // FLOAT increments keep the decimals; negation of a FLOAT keeps them too.
  const USUAL inc = ZuUsualOf(_PINC(UF(3.5, 1)));
  EXPECT_EQ(4.5, fval(inc.value));
  EXPECT_EQ(1, fdec(inc.value));
  // The operand has 2 decimals here, where the increment above had 1, so a fixed number in the
  // result would show in one of the two checks.
  const USUAL neg = ZuUsualOf(_PNEG(UF(3.5, 2)));
  EXPECT_EQ(-3.5, fval(neg.value));
  EXPECT_EQ(2, fdec(neg.value));
  // A day that cannot step raises the operator error and comes back unchanged.
  const USUAL empty_day = ZuUsualOf(_PDEC(Day(0)));
  // Stepping back from day 0 would wrap to 0xFFFFFFFF. The empty date is returned as it came,
  // still a DATE.
  EXPECT_EQ(USUAL(Day(0)).value, empty_day.value);
  EXPECT_EQ(uint32_t{ZU_T_DATE}, empty_day.type);
  EXPECT_EQ(uint32_t{ZU_EG_WRONGOPS}, only_error().info.dwGenCode);
}

// --- error records and substitutes ---------------------------------------------------------
TEST_F(OperatorValues, ZeroDivisorReachesTheBlockAndTheSubstituteIsUsed) {
  // The prepared answer is what the error block returns. It has to be set before the operation,
  // because the error is raised inside the call.
  answer() = Long(42);
  const USUAL r = ZuUsualOf(_PDV(Long(1), Long(0)));
  const SeenError &e = only_error();
  EXPECT_EQ(uint32_t{ZU_EG_ZERODIV}, e.info.dwGenCode);
  EXPECT_EQ("DIV", e.sym);
  EXPECT_EQ(1u, e.info.fCanSubstitute);
  // The record tells the handler which type of answer is wanted, here that of the LONGINT
  // operands.
  EXPECT_EQ(uint32_t{ZU_T_LONGINT}, e.info.dwSubstType);
  // The argument reported is the dividend 1, not the zero.
  EXPECT_EQ("1", e.arg);
  EXPECT_EQ(uint32_t{ZU_T_LONGINT}, r.type);
  // The answer stands for the quotient and not for a new divisor: 1 / 42 could not give 42.
  EXPECT_EQ(42u, r.value);

  seen().clear();
  // With NIL as the answer there is no substitute, and the remainder itself becomes NIL.
  answer() = Nil();
  const USUAL m = ZuUsualOf(_PMO(Long(7), Long(0)));
  EXPECT_EQ(uint32_t{ZU_EG_ZERODIV}, only_error().info.dwGenCode);
  EXPECT_EQ("MOD", only_error().sym);
  EXPECT_EQ(uint32_t{ZU_T_NIL}, m.type);
}

TEST_F(OperatorValues, FloatZeroDivisorIsTheFloatFamilysError) {
  // One FLOAT operand is enough to take the FLOAT path, even if the zero is a LONGINT. The error
  // then carries the name FLOAT:DIV in place of DIV, and the result stays a FLOAT where the
  // LONGINT remainder above gave NIL.
  const USUAL r = ZuUsualOf(_PDV(UF(1.0, 1), Long(0)));
  EXPECT_EQ(uint32_t{ZU_EG_ZERODIV}, only_error().info.dwGenCode);
  EXPECT_EQ("FLOAT:DIV", only_error().sym);
  EXPECT_EQ(uint32_t{ZU_T_FLOAT}, r.type);
  seen().clear();
  // The other mixture, with the FLOAT zero on the right, reaches the same family through the
  // remainder.
  ZuUsualOf(_PMO(Long(3), UF(0.0, 1)));
  EXPECT_EQ(uint32_t{ZU_EG_ZERODIV}, only_error().info.dwGenCode);
  EXPECT_EQ("FLOAT:MOD", only_error().sym);
}

TEST_F(OperatorValues, DateOutOfRangeIsANumericOverflow) {
  // The order of the operands matters. A LONGINT to the left of a DATE is added as an unsigned
  // word, so -1 is 0xFFFFFFFF and the sum carries out of 32 bits, while day + -1 in kValues simply
  // goes back a day. Subtraction takes the right word as unsigned, so day - -1 borrows. 0x7FFFFFFF
  // + 1 fails the other check, as it reaches the sign bit.
  struct {
    binop fn;
    USUAL l, r;
  } const cases[] = {
      {_PAD, Long(-1), Day(2451545)},         // unsigned check
      {_PAD, Day(0x7FFFFFFF), Long(1)},       // signed check
      {_PAD, Day(0x7FFFFFFF), Day(1)},        // signed check
      {_PSB, Day(5), Long(6)},                // borrow
      {_PSB, Day(2451545), Long(-1)},         // unsigned subtraction of 0xFFFFFFFF
  };
  for (const auto &c : cases) {
    seen().clear();
    // Created anew in each turn, just before the call that uses it.
    answer() = UF(1.5, 1);
    const USUAL r = ZuUsualOf(c.fn(c.l, c.r));
    const SeenError &e = only_error();
    EXPECT_EQ(uint32_t{ZU_EG_NUMOVERFLOW}, e.info.dwGenCode);
    EXPECT_EQ(c.fn == _PAD ? "ADD" : "SUB", e.sym);
    EXPECT_EQ(1u, e.info.fCanSubstitute);
    // A FLOAT is asked for although the operands are days and LONGINTs.
    EXPECT_EQ(uint32_t{ZU_T_FLOAT}, e.info.dwSubstType);
    ASSERT_EQ(uint32_t{ZU_T_FLOAT}, r.type);  // the substitute
    EXPECT_EQ(1.5, fval(r.value));
  }
}

TEST_F(OperatorValues, MixedOverflowIsTheOperatorsNumericOverflow) {
  // 1e308 times 10 is beyond the largest double, about 1.8e308. Unlike the zero divisor, this
  // error carries the operator's own name, MUL, and without an answer the result is NIL.
  const USUAL r = ZuUsualOf(_PML(UF(1e308, 0), Long(10)));
  EXPECT_EQ(uint32_t{ZU_EG_NUMOVERFLOW}, only_error().info.dwGenCode);
  EXPECT_EQ("MUL", only_error().sym);
  EXPECT_EQ(uint32_t{ZU_T_NIL}, r.type);
  // 0x37F is the x87 default: exceptions masked, full precision, rounding to nearest. The operator
  // has to leave the control word like this on the error path too, or later arithmetic would run
  // under other settings.
  EXPECT_EQ(0x37F, control_word());
}

TEST_F(OperatorValues, OperatorErrorRecordAndSubstitute) {
  const TestString x("x");
  // After an operator error the answer becomes the result as it is. The addition is not tried
  // again, so 9 comes back and not 10.
  answer() = Long(9);
  const USUAL r = ZuUsualOf(_PAD(Long(1), x.usual()));
  const SeenError &e = only_error();
  EXPECT_EQ(uint32_t{ZU_EG_WRONGOPS}, e.info.dwGenCode);
  EXPECT_EQ("ADD", e.sym);
  // The text is built from the operator's sign, the text form of the offending operand and the
  // name of its type.
  EXPECT_STREQ("+ , Arg:x, Type:STRING", e.info.pszOperation);
  EXPECT_EQ("x", e.arg);
  EXPECT_EQ(2u, e.info.dwArgNum);
  // The required type is that of the left operand: the right one is blamed for not matching it.
  EXPECT_EQ(uint32_t{ZU_T_LONGINT}, e.info.dwTypeRequired);
  EXPECT_EQ(uint32_t{ZU_T_STRING}, e.info.dwArgType);
  EXPECT_EQ(1u, e.info.fCanSubstitute);
  // The argument list holds both operands.
  const auto *args = static_cast<const uint16_t *>(e.info.pArgs);
  ASSERT_NE(nullptr, args);
  // The list begins with a 16-bit count of its elements.
  EXPECT_EQ(2, args[0]);
  EXPECT_EQ(uint32_t{ZU_T_LONGINT}, r.type);
  EXPECT_EQ(9u, r.value);

  // = against a non-comparable pair: FALSE unless the handler answers.
  seen().clear();
  // Without this the 9 from above would still be the answer and would replace the FALSE that is
  // expected.
  answer() = Nil();
  const USUAL eq = ZuUsualOf(_PEQ(x.usual(), Long(1)));
  EXPECT_EQ("EQU", only_error().sym);
  EXPECT_EQ(uint32_t{ZU_T_LOGIC}, eq.type);
  EXPECT_EQ(0u, eq.value);
  // ...while exact equality and <> answer without an error.
  seen().clear();
  // These two decide by type alone when the types differ, so a STRING against a LONGINT is plainly
  // unequal and no handler runs.
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), _PEEQ(x.usual(), Long(1)));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PUE(x.usual(), Long(1)));
  EXPECT_TRUE(seen().empty());
}

// --- strings -----------------------------------------------------------------------------
TEST_F(OperatorValues, StringConcatenation) {
  const TestString ab2("AB  "), cd("CD"), empty(""), abc("abc");
  // The minus operator moves the trailing blanks of the left string behind the right one. Nothing
  // is dropped: 4 and 2 characters give 6.
  const USUAL sas = ZuUsualOf(_PSB(ab2.usual(), cd.usual()));
  ASSERT_EQ(uint32_t{ZU_T_STRING}, sas.type);
  EXPECT_EQ("ABCD  ", zutest::Str(sas.value));
  const USUAL cat = ZuUsualOf(_PAD(abc.usual(), cd.usual()));
  EXPECT_EQ("abcCD", zutest::Str(cat.value));
  // A null operand gives the other operand itself; two empty strings the left one.
  EXPECT_EQ(abc.value(), _CCS(abc.value(), 0));
  // Compares addresses and not texts, so it also shows that no copy is made when one side is null.
  EXPECT_EQ(abc.value(), _CCS(0, abc.value()));
  // The two empty strings are separate ones, so equal addresses prove that the left one was
  // returned.
  EXPECT_EQ(empty.value(), _CCS(empty.value(), TestString("").value()));
  EXPECT_EQ(abc.value(), _SAS(abc.value(), 0));
  EXPECT_EQ(cd.value(), _SAS(0, cd.value()));
  // A left string of nothing but blanks still keeps its length: 2 and 1 give three blanks.
  EXPECT_EQ("   ", zutest::Str(_SAS(TestString("  ").value(), TestString(" ").value())));
  // Strings in dynamic memory survive the allocation of the result (ZU_GC_STRESS moves them).
  uint32_t parts[2] = {0, 0};
  // The last argument is 0 because parts holds bare string words; the USUAL arrays in these tests
  // are registered with 1.
  RegisterKid(parts, 2, 0);
  parts[0] = Mem2String("left ", 5);
  // This allocation may move the first string. Its new address reaches parts[0] only because the
  // array was registered before.
  parts[1] = Mem2String("right", 5);
  EXPECT_EQ("left right", zutest::Str(_CCS(parts[0], parts[1])));
  // The blank that ended "left " now closes the result, so the length stays 10.
  EXPECT_EQ("leftright ", zutest::Str(_SAS(parts[0], parts[1])));
  UnRegisterKid(parts);
}

TEST_F(OperatorValues, StringComparisonWithAndWithoutExactness) {
  const TestString abc("abc"), ab("ab"), abd("abd"), empty("");
  // Holds pointers to the strings above, which must outlive the table.
  struct {
    binop fn;
    const TestString *l, *r;
    bool want;
  } const cases[] = {
      // The collation takes a string as equal to every string it begins with; == does not.
      {_PEQ, &abc, &ab, true},   {_PEEQ, &abc, &ab, false}, {_PUE, &abc, &ab, false},
      {_PEQ, &ab, &abc, false},  {_PUE, &ab, &abc, true},   {_PDE, &abc, &ab, false},
      {_PDE, &abc, &empty, false}, {_PDE, &empty, &abc, false}, {_PDE, &abc, &abc, true},
      {_PEEQ, &abc, &abc, true}, {_PEQ, &abc, &empty, true}, {_PEEQ, &abc, &empty, false},
      {_PGT, &abd, &abc, true},  {_PLS, &ab, &abc, true},   {_PGE, &abc, &ab, true},
      {_PLE, &abc, &abd, true},  {_PGT, &abc, &ab, false},
  };
  // The result of = depends on the order: "abc" = "ab" is TRUE because the left string begins with
  // the right one, and "ab" = "abc" is FALSE. The same rule makes "abc" = "" TRUE, "abc" >= "ab"
  // TRUE and "abc" > "ab" FALSE. Swapping the operands in a comparison is therefore no neutral
  // change.
  for (const auto &c : cases) {
    EXPECT_EQ(ZuResult(c.want ? 1 : 0, ZU_T_LOGIC), c.fn(c.l->usual(), c.r->usual()))
        << zutest::Str(c.l->value()) << " / " << zutest::Str(c.r->value());
  }
  // == takes the null string and an allocated empty one as the same "".
  const USUAL null_string{0, ZU_T_STRING};
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PDE(null_string, empty.usual()));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), _PDE(null_string, ab.usual()));
  EXPECT_TRUE(seen().empty());
  // _CPSE answers 0 for the same text and 1 for a different one. The second "abc" is a separate
  // string, so it is the characters that are compared.
  EXPECT_EQ(0u, _CPSE(abc.value(), TestString("abc").value()));
  EXPECT_EQ(1u, _CPSE(abc.value(), ab.value()));
  EXPECT_EQ(0u, _CPSE(0, 0));
  // Here the null string and an allocated empty one differ, although == just above takes them as
  // the same.
  EXPECT_EQ(1u, _CPSE(0, empty.value()));
}

// --- the float delta ---------------------------------------------------------------------
TEST_F(OperatorValues, FloatDeltaInComparisons) {
  // The values below lie 0.0005 apart, within the delta of 0.001, so they count as equal: = is
  // TRUE, <> and > are FALSE.
  SetFloatDelta(1, UF(0.001, 3));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PEQ(UF(1.0, 1), UF(1.0005, 4)));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), _PUE(UF(1.0, 1), UF(1.0005, 4)));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), _PGT(UF(1.0, 1), UF(0.9995, 4)));
  // The delta applies with a LONGINT on one side as well. 1 is below 1.0005, yet >= holds because
  // the two count as equal.
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PGE(Long(1), UF(1.0005, 4)));
  // A delta of 0 brings exact comparison back, and the same pairs now give the opposite answers.
  SetFloatDelta(1, Long(0));
  EXPECT_EQ(ZuResult(0, ZU_T_LOGIC), _PEQ(UF(1.0, 1), UF(1.0005, 4)));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PGT(UF(1.0, 1), UF(0.9995, 4)));
}

// --- the _REF twins ----------------------------------------------------------------------
TEST_F(OperatorValues, ReferencesAreDereferencedFirst) {
  USUAL held = Long(2);
  // A reference keeps the address of the variable as its value word and the variable's type,
  // joined with ZU_T_REF, as its type word.
  const USUAL ref_usual{reinterpret_cast<uint32_t>(&held), ZU_T_REF | ZU_T_USUAL};
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), _PAD_REF(ref_usual, Long(3)));
  EXPECT_EQ(ZuResult(1, ZU_T_LOGIC), _PLS_REF(Long(1), ref_usual));
  EXPECT_EQ(ZuResult(3, ZU_T_LONGINT), _PINC_REF(ref_usual));
  // The largest 16-bit value shows that the word is widened to a LONGINT before 1 is added; in 16
  // bits the sum would wrap to 0.
  uint16_t word = 65535;
  EXPECT_EQ(ZuResult(65536, ZU_T_LONGINT),
            _PINC_REF(USUAL{reinterpret_cast<uint32_t>(&word), ZU_T_REF | ZU_T_WORD}));
  // A DWORD variable becomes a new FLOAT; the other operand, a FLOAT in dynamic memory,
  // must survive that allocation.
  uint32_t dword = 4000000000u;
  USUAL keep[1] = {UF(0.5, 1)};
  // keep holds the only handle on the 0.5. Once registered, its slot is read for the call and
  // followed if the FLOAT moves.
  RegisterKid(keep, 1, 1);
  const USUAL sum = ZuUsualOf(
      _PAD_REF(keep[0], USUAL{reinterpret_cast<uint32_t>(&dword), ZU_T_REF | ZU_T_DWORD}));
  UnRegisterKid(keep);
  ASSERT_EQ(uint32_t{ZU_T_FLOAT}, sum.type);
  // 4000000000 is above the LONGINT limit of 2147483647, so read as signed it would give a
  // negative sum. The double holds 4000000000.5 exactly.
  EXPECT_EQ(4000000000.5, fval(sum.value));
  EXPECT_TRUE(seen().empty());
  // Without the twin a reference is a type of its own: the operator error.
  const USUAL plain = ZuUsualOf(_PAD(ref_usual, Long(3)));
  EXPECT_EQ(uint32_t{ZU_EG_WRONGOPS}, only_error().info.dwGenCode);
  EXPECT_EQ(uint32_t{ZU_T_NIL}, plain.type);
}

// Min and Max compare through the >= operator.
TEST_F(OperatorValues, MinAndMaxUseTheOperator) {
  // Trying both functions on one pair shows that the larger argument is found in second place and
  // the smaller in first.
  EXPECT_EQ(ZuResult(7, ZU_T_LONGINT), Max(Long(5), Long(7)));
  EXPECT_EQ(ZuResult(5, ZU_T_LONGINT), Min(Long(5), Long(7)));
  SetFloatDelta(1, UF(0.01, 2));
  // Equal within the delta: Max gives its first argument.
  const USUAL m = ZuUsualOf(Max(UF(1.0, 1), UF(1.005, 3)));
  // 1.0 and 1.005 differ by 0.005, less than the delta of 0.01. So 1.0 >= 1.005 is TRUE and the
  // first argument is returned, although the second is larger.
  EXPECT_EQ(1.0, fval(m.value));
  EXPECT_TRUE(seen().empty());
  // A pair that >= cannot compare raises that operator's error under its own name, GTREQU, and Max
  // gives NIL instead of one of its arguments.
  EXPECT_EQ(uint32_t{ZU_T_NIL}, ZuUsualOf(Max(Long(1), Logic(true))).type);
  EXPECT_EQ("GTREQU", only_error().sym);
}

}  // namespace
