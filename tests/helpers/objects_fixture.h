// The fixture of the object-model tests: a started runtime with an atom table, an error
// block that records every error and answers a chosen value, and the test classes:
//
//   A   variables V1..V4 (USUAL, visibility 1..4), W (WORD), DW (DWORD), R8 (REAL8),
//       S (STRING), PA (an A), PZ (PSZ); methods INIT(2), HELLO, SUM(3), PROT (level 1),
//       PRIV (level 2), WHO, SELFSEND, COLLECT; ACCESS/ASSIGN X (level 0), ACCESS PX
//       (level 1), ACCESS HX (level 2); initialiser zt_initialiser_a.
//   B   inherits A; own BV; redefines WHO (calls A's through SendClass); initialiser
//       zt_initialiser_b.
//   C   no superclass; NOMETHOD, NOIVARGET, NOIVARPUT; ACCESS ARGS with two parameters.
#pragma once

#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/objects_methods.h"
#include "helpers/runtime.h"

#include <gtest/gtest.h>
#include <zuleno/zuleno.h>
#include <zuleno/atoms.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>

#include <string>
#include <vector>

namespace zutest {

inline USUAL error_answer{0, ZU_T_NIL};

inline ZU_RESULT answering_block(uint32_t, const USUAL *) {
  return ZuResult(error_answer.value, error_answer.type);
}

inline struct {
  uint32_t syms[1];
  uint32_t pairs[2];
} function_table = {{zutest::kAtomDefErrorGen}, {0, 1}};

inline USUAL Sym(uint32_t s) { return USUAL{s, ZU_T_SYMBOL}; }
inline USUAL Obj(uint32_t o) { return USUAL{o, ZU_T_OBJECT}; }
inline uint32_t atom(const char *name) { return SysAddAtom(name); }
inline std::string name_of(uint32_t sym) {
  const char *s = SysGetAtomName(sym);
  return s ? s : "";
}

// Elements of an ARRAY result as symbols' names.
inline std::vector<std::string> symbol_names(USUAL arr) {
  std::vector<std::string> out;
  if (arr.type != ZU_T_ARRAY || !arr.value) return out;
  const uint32_t *w = reinterpret_cast<const uint32_t *>(arr.value);
  const USUAL *elems = reinterpret_cast<const USUAL *>(w + 9);
  for (uint32_t i = 0; i < w[0]; ++i) out.push_back(elems[i].type == ZU_T_SYMBOL ? name_of(elems[i].value) : "?");
  return out;
}

class Objects : public ::testing::Test {
 protected:
  uint32_t A = 0, B = 0, C = 0;
  uint32_t sV1, sV2, sV3, sV4, sW, sDW, sR8, sS, sPA, sPZ, sBV, sX, sPX, sHX, sARGS;
  uint32_t sHello, sSum, sProt, sPriv, sWho, sSelfSend, sCollect;

  // Values a test keeps across later allocations, in an area registered for the life of the
  // runtime. Any allocation may move them: read them back from here after every call that
  // may allocate, never from a copy in a local.
  static constexpr uint32_t kHeld = 4;
  USUAL held[kHeld] = {};

  void SetUp() override {
    function_table.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.classes = 8, .functions = 1, .table = &function_table}));
    AtomInit();
    ASSERT_EQ(0, CreateAtomTable(1 << 20, 1 << 16));
    RegisterKid(held, kHeld, 1);
    errors.clear();
    error_answer = Nil();
    calls.clear();
    axits = 0;
    init_answer = Nil();
    collect_in_initialiser = false;
    self_before_collect = self_after_collect = self_at_exit = 0;
    collections_after_collect = collections_at_exit = 0;
    initialiser_order.clear();
    zutest::block1_body = answering_block;
    ErrorBlock(1, zutest::block_value(zutest_block1));
    declare_classes();
  }
  void TearDown() override {
    UnRegisterKid(held);
    AtomExit();
    RTExit();
  }

  void declare_classes() {
    A = atom("A");
    B = atom("B");
    C = atom("C");
    sV1 = atom("V1"), sV2 = atom("V2"), sV3 = atom("V3"), sV4 = atom("V4");
    sW = atom("W"), sDW = atom("DW"), sR8 = atom("R8"), sS = atom("S"), sPA = atom("PA");
    sPZ = atom("PZ"), sBV = atom("BV"), sX = atom("X"), sPX = atom("PX"), sHX = atom("HX");
    sARGS = atom("ARGS");
    sHello = atom("HELLO"), sSum = atom("SUM"), sProt = atom("PROT"), sPriv = atom("PRIV");
    sWho = atom("WHO"), sSelfSend = atom("SELFSEND"), sCollect = atom("COLLECT");
    sym_v1 = sV1, sym_v2 = sV2, sym_v4 = sV4, sym_who = sWho, sym_a = A;

    ASSERT_EQ(0, DeclareClass(A, 0, kSizeA, 0xD0D0, reinterpret_cast<void *>(&zt_initialiser_a),
                              0xA0A0, 10,
                              ZU_IVARDECL{sV1, kOffV1, ZU_T_USUAL, 1, 1},
                              ZU_IVARDECL{sV2, kOffV2, ZU_T_USUAL, 1, 2},
                              ZU_IVARDECL{sV3, kOffV3, ZU_T_USUAL, 1, 3},
                              ZU_IVARDECL{sV4, kOffV4, ZU_T_USUAL, 1, 4},
                              ZU_IVARDECL{sW, kOffW, ZU_T_WORD, 1, 4},
                              ZU_IVARDECL{sDW, kOffDW, ZU_T_DWORD, 1, 4},
                              ZU_IVARDECL{sR8, kOffR8, ZU_T_REAL8, 1, 4},
                              ZU_IVARDECL{sS, kOffS, ZU_T_STRING, 1, 4},
                              ZU_IVARDECL{sPA, kOffPA, A, 1, 4},
                              ZU_IVARDECL{sPZ, kOffPZ, ZU_T_PSZ, 1, 4}));
    method(A, 33 /* INIT */, 0, 0, zt_m_init, 2);
    method(A, sHello, 0, 0, zt_m_hello, 0);
    method(A, sSum, 0, 0, zt_m_sum, 3);
    method(A, sProt, 0, 1, zt_m_prot, 0);
    method(A, sPriv, 0, 2, zt_m_priv, 0);
    method(A, sWho, 0, 0, zt_m_who_a, 0);
    method(A, sSelfSend, 0, 0, zt_m_self_send, 1);
    method(A, sCollect, 0, 0, zt_m_collect, 0);
    method(A, sX, ZU_MK_ACCESS, 0, zt_m_access_x, 0);
    method(A, sX, ZU_MK_ASSIGN, 0, zt_m_assign_x, 1);
    method(A, sPX, ZU_MK_ACCESS, 1, zt_m_access_x, 0);
    method(A, sHX, ZU_MK_ACCESS, 2, zt_m_access_x, 0);

    ASSERT_EQ(0, DeclareClass(B, A, kSizeB, 0, reinterpret_cast<void *>(&zt_initialiser_b), 0, 1,
                              ZU_IVARDECL{sBV, kOffBV, ZU_T_USUAL, 1, 4}));
    method(B, sWho, 0, 0, zt_m_who_b, 0);

    ASSERT_EQ(0, DeclareClass(C, 0, 16, 0, nullptr, 0, 0));
    method(C, 117 /* NOMETHOD */, 0, 0, zt_m_nomethod, 0);
    method(C, zutest::kAtomNoIVarGet, 0, 0, zt_m_noivarget, 1);
    method(C, zutest::kAtomNoIVarPut, 0, 0, zt_m_noivarput, 2);
    method(C, sARGS, ZU_MK_ACCESS, 0, zt_m_access_args, 2);
  }

  static void method(uint32_t cls, uint32_t sym, uint32_t kind, uint32_t level,
                     ZU_RESULT(ZU_CDECL *fn)(uint32_t, uint32_t, ...), uint32_t params) {
    ASSERT_EQ(0, DeclareMethod(cls, sym, ZU_METHOD_KIND(kind, level), reinterpret_cast<void *>(fn),
                               params));
  }

  // A new instance through CCreateInstance with the given INIT arguments.
  uint32_t create(uint32_t cls, std::vector<USUAL> args = {}) {
    USUAL r;
    switch (args.size()) {
      case 0: r = ZuUsualOf(CCreateInstance(1, Sym(cls))); break;
      case 1: r = ZuUsualOf(CCreateInstance(2, Sym(cls), args[0])); break;
      default: r = ZuUsualOf(CCreateInstance(3, Sym(cls), args[0], args[1])); break;
    }
    EXPECT_EQ(ZU_T_OBJECT, r.type);
    return r.value;
  }

  static USUAL usual_at(uint32_t obj, uint32_t off) {
    return *reinterpret_cast<const USUAL *>(obj + off);
  }
};

}  // namespace zutest
