// A small assembler of p-code for the tests: text mnemonics to instruction bytes, so that
// a test states its program readably. One instruction or directive per line; ';' starts a
// comment; mnemonics are those of the machine's instruction table, with or without the
// "pc" prefix, in any case.
//
//   label:                    defines a jump target at the next byte
//   PUSHSHORT -3              numbers: decimal, 0x hex, negative
//   CALL 0x10001, =fn         =name takes a value from the names passed in
//   JUMPFALSE label           jumps: the forward distance to the label
//   PUSHSTRCOPY text          inline data: the distance to the data's label
//   .string text "abc"        inline STRING data (length, header word, characters, zero);
//                             the label names the characters
//   .float f 1.5 2 0          inline FLOAT data (decimals 2, digits 0); the label names the
//                             payload
//   .byte 12 0x34             raw bytes (damaged code, unassigned opcodes)
//   .long 0xFEFFFFFF          a raw 32-bit word
//
// A line that does not assemble throws std::runtime_error naming the line.
#pragma once

#include <zuleno/usual.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zutest {

using PcodeNames = std::map<std::string, uint32_t>;

std::vector<uint8_t> pcode_assemble(const std::string &text, const PcodeNames &names = {});

// The opcode of a mnemonic (without "pc"); -1 when there is none.
int pcode_opcode(const std::string &mnemonic);

// A p-code STRING in test memory (constant kind, never moved): header of magic and stamp,
// then the instructions.
struct PcodeString {
  std::vector<uint32_t> words;  // keeps the bytes 4-aligned
  PcodeString(uint32_t stamp, const std::vector<uint8_t> &code, uint32_t magic = 0xFEFFFFFFu);
  uint32_t value() const { return reinterpret_cast<uint32_t>(words.data()) + 8; }
  USUAL usual() const { return USUAL{value(), ZU_T_STRING}; }
  uint8_t *bytes() { return reinterpret_cast<uint8_t *>(words.data()) + 8; }
  uint32_t size() const;
};

}  // namespace zutest
