// The backward jump of trusted code: the verifier takes it only from trusted code, only to
// an instruction start it has walked, and only at the depth recorded there; in any other
// stream the opcode reads as unassigned, as it always did.
#include "exec/pcode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using namespace zu::pcode;

verify_result check(const std::vector<uint8_t> &code, bool trusted) {
  const frame_window none{};
  return verify(code.data(), static_cast<uint32_t>(code.size()), none, false,
                trusted ? [](const void *) { return true; } : [](const void *) { return false; },
                nullptr);
}

// LOOPBACK with the distance from the end of its operand back to the target.
void back(std::vector<uint8_t> *c, uint16_t distance) {
  c->push_back(op_LOOPBACK);
  c->push_back(static_cast<uint8_t>(distance));
  c->push_back(static_cast<uint8_t>(distance >> 8));
}

TEST(PcodeOwn, ABackwardJumpIsCheckedLikeEveryOtherPath) {
  // 0: PUSHTRUE  1: JUMPFALSESHORT +3 (to 6)  3: LOOPBACK to 0  6: END
  const std::vector<uint8_t> loop = {op_PUSHTRUE, op_JUMPFALSESHORT, 3};
  struct Case {
    const char *name;
    std::vector<uint8_t> code;
    bool trusted;
    verdict expected;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> c = loop;
    back(&c, 6);
    c.push_back(op_END);
    cases.push_back({"a loop of trusted code", c, true, verdict::ok});
    cases.push_back({"the same bytes from outside", c, false, verdict::bad_opcode});
  }
  {
    // The target is the operand of JUMPFALSESHORT.
    std::vector<uint8_t> c = loop;
    back(&c, 4);
    c.push_back(op_END);
    cases.push_back({"into an operand", c, true, verdict::bad_jump});
  }
  {
    std::vector<uint8_t> c = loop;
    back(&c, 7);
    c.push_back(op_END);
    cases.push_back({"before the first instruction", c, true, verdict::bad_jump});
  }
  {
    // A loop that leaves one more value on the stack each turn.
    std::vector<uint8_t> c = {op_PUSHNIL, op_PUSHTRUE, op_JUMPFALSESHORT, 3};
    back(&c, 7);
    c.push_back(op_END);
    cases.push_back({"a turn that grows the stack", c, true, verdict::stack_mismatch});
  }
  {
    // Onto itself: the instruction's own start is no earlier instruction.
    std::vector<uint8_t> c = {op_PUSHTRUE, op_JUMPFALSESHORT, 3};
    back(&c, 3);
    c.push_back(op_END);
    cases.push_back({"onto itself", c, true, verdict::bad_jump});
  }
  {
    // Into bytes the code jumps over (never walked as instructions).
    std::vector<uint8_t> c = {op_JUMPSHORT, 1, op_NOP, op_PUSHTRUE, op_JUMPFALSESHORT, 3};
    back(&c, 7);
    c.push_back(op_END);
    cases.push_back({"into skipped bytes", c, true, verdict::bad_jump});
  }
  {
    // FORINC jumps back or falls through: the code after it is live.
    std::vector<uint8_t> c = {op_NOP, op_FORINC, 6, 0, 3, 4};
    cases.push_back({"a step that falls through to END", c, true, verdict::runs_off_end});
    c.push_back(op_END);
    cases.push_back({"a step with its end", c, true, verdict::ok});
    std::vector<uint8_t> d = {op_PUSHNIL, op_FORINC, 6, 0, 3, 4, op_END};
    cases.push_back({"a step back to a shallower start", d, true, verdict::stack_mismatch});
  }
  // Every instruction of the machine's own reads as unassigned from outside.
  for (int o = 0; o < 256; ++o) {
    if (!(ops[o].cls & kOwn)) continue;
    std::vector<uint8_t> c(1 + operand_bytes(ops[o].layout) + 8, 0);
    c[0] = static_cast<uint8_t>(o);
    c.back() = op_END;
    cases.push_back({ops[o].name, c, false, verdict::bad_opcode});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const verify_result r = check(c.code, c.trusted);
    EXPECT_EQ(c.expected, r.v);
    if (c.expected == verdict::bad_opcode) {
      EXPECT_TRUE(ops[r.opcode].cls & kOwn);
    }
  }
}

}  // namespace
