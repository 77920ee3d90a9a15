// Methods, initialisers and callers for the object-model tests. Methods are C functions
// written to the method frame (count word at frame+8, Self at frame+12, the arguments
// after it); each records how it was entered and answers as described beside it.
#pragma once

#include <zuleno/objects.h>

#include <string>
#include <vector>

extern "C" {
// Calls fn the way compiled code does (count word and n USUALs pushed, cdecl) and stores
// how many bytes of them the callee removed itself.
ZU_RESULT zt_compiled_call(const void *fn, uint32_t count, const USUAL *args, uint32_t n,
                           int32_t *removed);

// Instance initialisers: entered with EBP at a frame whose Self lies at EBP+12.
void zt_initialiser_a(void);
void zt_initialiser_b(void);

// Methods. Unless noted they answer LONGINT values.
ZU_RESULT ZU_CDECL zt_m_hello(uint32_t count, uint32_t self, ...);   // 1
ZU_RESULT ZU_CDECL zt_m_sum(uint32_t count, uint32_t self, ...);     // sum of LONGINT arguments
ZU_RESULT ZU_CDECL zt_m_prot(uint32_t count, uint32_t self, ...);    // 11
ZU_RESULT ZU_CDECL zt_m_priv(uint32_t count, uint32_t self, ...);    // 22
ZU_RESULT ZU_CDECL zt_m_who_a(uint32_t count, uint32_t self, ...);   // 100
// 200 plus what A's WHO answers to SendClass(Self, WHO, A).
ZU_RESULT ZU_CDECL zt_m_who_b(uint32_t count, uint32_t self, ...);
// _SendSelf of the selector given as argument 1 (reaches the levels a method may use).
ZU_RESULT ZU_CDECL zt_m_self_send(uint32_t count, uint32_t self, ...);
// Stores its first two arguments into V1 and V4 (IVarPutSelf); answers zt_init_answer, or
// Self when that is NIL.
ZU_RESULT ZU_CDECL zt_m_init(uint32_t count, uint32_t self, ...);
ZU_RESULT ZU_CDECL zt_m_nomethod(uint32_t count, uint32_t self, ...);  // SYMBOL NoMethod()
ZU_RESULT ZU_CDECL zt_m_axit(uint32_t count, uint32_t self, ...);      // counts zt_axits
// ACCESS X: 55. ASSIGN X: stores its argument into V2 and answers it.
ZU_RESULT ZU_CDECL zt_m_access_x(uint32_t count, uint32_t self, ...);
ZU_RESULT ZU_CDECL zt_m_assign_x(uint32_t count, uint32_t self, ...);
// ACCESS with two declared parameters: answers the number of NIL arguments it was given
// plus 10 times the passed count.
ZU_RESULT ZU_CDECL zt_m_access_args(uint32_t count, uint32_t self, ...);
// NOIVARGET (answers its first argument) and NOIVARPUT (answers its second).
ZU_RESULT ZU_CDECL zt_m_noivarget(uint32_t count, uint32_t self, ...);
ZU_RESULT ZU_CDECL zt_m_noivarput(uint32_t count, uint32_t self, ...);
// Answers LONGINT 1 after a forced collection (a method that allocates).
ZU_RESULT ZU_CDECL zt_m_collect(uint32_t count, uint32_t self, ...);
}

namespace zutest {

// One method entry as the method saw it.
struct call {
  std::string name;
  uint32_t count;
  uint32_t self;
  std::vector<USUAL> args;  // as many as the larger of passed and declared
};
extern std::vector<call> calls;
extern int axits;
extern USUAL init_answer;
extern uint32_t sym_v1, sym_v4, sym_v2, sym_who, sym_a;

// The instance layout of the test classes A and B (B inherits A's variables).
enum : uint32_t {
  kOffV1 = 8,    // USUAL, visibility 1
  kOffV2 = 16,   // USUAL, visibility 2
  kOffV3 = 24,   // USUAL, visibility 3; A's initialiser stores the STRING "init-a" here
  kOffV4 = 32,   // USUAL, visibility 4
  kOffW = 40,    // WORD
  kOffDW = 44,   // DWORD
  kOffR8 = 48,   // REAL8
  kOffS = 56,    // STRING
  kOffPA = 60,   // an object of class A
  kOffPZ = 64,   // PSZ
  kSizeA = 68,
  kOffBV = 68,   // B's own USUAL; B's initialiser stores LONGINT 7 here
  kSizeB = 76
};

// What the initialisers saw: Self before and after the collection A's initialiser forces
// when collect_in_initialiser is set, and as it leaves (after its own allocation); the
// collection count after the forced collection and as it leaves; the order in which they
// ran.
extern bool collect_in_initialiser;
extern std::vector<std::string> initialiser_order;
extern uint32_t self_before_collect, self_after_collect, self_at_exit;
extern uint32_t collections_after_collect, collections_at_exit;

}  // namespace zutest
