// The list of handlers of the p-code machine's dispatch loop and its compile-time check
// against the opcode table. Included by pcode.cpp only, which makes its dispatch entries
// from the list.
#pragma once

#include <cstdint>

#include "exec/pcode.h"

namespace zu::pcode {

// The opcodes whose instructions have a label of their own in the dispatch loop; every
// other assigned opcode is an operator or a library function and runs through the shared
// handlers. The check below refuses to compile when an opcode of the table that is neither
// is missing here, so a new instruction cannot pass the verifier and then fail at run time.
#define ZU_PCODE_HANDLERS(X) \
  X(NOP) X(DUP) X(SWAP) X(POP) X(PUSHSHORT) X(PUSHSTRPTR) X(PUSHLONG) X(PUSHNIL) \
  X(PUSHDATE) X(PUSHR8) X(PUSHR4) X(PUSHUSUAL) X(PUSHZERO) X(PUSHONE) X(PUSHTRUE) \
  X(PUSHFALSE) X(PUSHSYM) X(PUSHSTRINL) X(PUSHLOGIC) X(PUSHSTRCOPY) X(PUSHFLOATPTR) \
  X(PUSHFLOATINL) X(PUSHFLOATCOPY) X(ROT3) X(JUMP) X(JUMPTRUE) X(JUMPFALSE) X(JUMPSHORT) \
  X(JUMPTRUESHORT) X(JUMPFALSESHORT) X(RETURN) X(END) X(PUSHFRAME) X(PUSHFRAMEX) \
  X(STOREFRAME) X(STOREFRAMEREF) X(PUSHLOCT) X(STORELOCT) X(PUSHLOCAL1) X(PUSHLOCAL2) \
  X(PUSHLOCAL3) X(PUSHLOCALN) X(STORELOCAL1) X(STORELOCAL2) X(STORELOCAL3) X(STORELOCALN) \
  X(PUSHPARAM1) X(PUSHPARAM2) X(PUSHPARAM3) X(PUSHPARAMN) X(STOREPARAM1) X(STOREPARAM2) \
  X(STOREPARAM3) X(STOREPARAMN) X(PUSHMPARAM1) X(PUSHMPARAM2) X(PUSHMPARAM3) X(PUSHMPARAMN) \
  X(STOREMPARAM1) X(STOREMPARAM2) X(STOREMPARAM3) X(STOREMPARAMN) X(PUSHSELF) X(PUSHPCOUNT) \
  X(PUSHABS) X(STOREABS) X(MEMVARBLOCK) X(FIELDBLOCK) X(FIELDAREABLOCK) X(NOT) X(AND) X(OR) \
  X(ADD) X(SUB) X(MUL) X(GT) X(LT) X(EQ) X(GE) X(NE) X(LE) X(EEQ) X(INC) X(DEC) X(ARRAYGET) \
  X(ARRAYPUT) X(NEWOBJECT) X(IVARGET) X(IVARPUT) X(SEND) X(EVAL) X(CALL) X(CALLREV) \
  X(MACRO) X(MASSIGN) X(SUBSTRNN) X(LEFTN) X(RIGHTN) X(LOOPBACK) X(LINE) X(CALLPROG) X(FORINC) X(ADDLOCAL) X(ADDLOCALK) X(MOD) X(PUSHVAR) X(STOREVAR)

namespace handler_check {
constexpr uint16_t unassigned = 0xFFFF;
struct classes {
  uint16_t of[256];
};
constexpr classes table = [] {
  classes t{};
  for (uint16_t &c : t.of) c = unassigned;
#define ZU_PCODE_OP(num, name, layout, pops, pushes, cls) t.of[num] = (cls);
#include "exec/pcode_ops.inc"
#undef ZU_PCODE_OP
  return t;
}();
constexpr uint8_t handled[] = {
#define X(name) op_##name,
    ZU_PCODE_HANDLERS(X)
#undef X
};
constexpr bool every_instruction_has_a_handler() {
  for (int op = 0; op < 256; ++op) {
    const uint16_t c = table.of[op];
    if (c == unassigned || (c & (kExt | kOper))) continue;
    bool found = false;
    for (uint8_t h : handled) found = found || h == op;
    if (!found) return false;
  }
  return true;
}
static_assert(every_instruction_has_a_handler(),
              "an opcode of pcode_ops.inc has no label in the dispatch loop");
}  // namespace handler_check

}  // namespace zu::pcode
