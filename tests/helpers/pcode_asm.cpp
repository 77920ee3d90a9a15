// The test assembler of p-code (see pcode_asm.h). Two passes: the first places every
// label, the second writes the bytes; the opcode numbers and operand layouts come from the
// machine's own instruction table, so the assembler cannot drift from the machine.
#include "helpers/pcode_asm.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zutest {
namespace {

// Operand layouts, in the order and with the names of the machine's table.
enum layout : uint8_t {
  // The instruction table names these enumerators directly, so their spelling must match it. The
  // switch in line() decides how many bytes each layout emits.
  kNone, kU8, kI16, kJ8, kJ16, kU32, kU32U32, kDisp, kDispType, kR8, kR4, kInl2, kInl4,
  kI16I16
};
enum : uint8_t { kVar = 0xFF };
enum : uint16_t {
  kPlain = 0, kFrame = 1, kRaw = 2, kCall = 4, kJump = 8, kEnd = 16, kOper = 32, kExt = 64,
  kRev = 128, kSym = 256, kInline = 512
};

struct entry {
  const char *name;
  int op;
  uint8_t layout;
};
// Each table row shrinks to its stringised name, number and layout. Lookups compare upper-cased
// text with that name, so a row is found only if its name is in upper case.
const entry table[] = {
#define ZU_PCODE_OP(num, name, lay, pops, pushes, cls) {#name, num, lay},
#include "../../src/exec/pcode_ops.inc"
#undef ZU_PCODE_OP
};

std::string upper(std::string s) {
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Labels survive from the first pass to the second while out is rebuilt. This works only if a line
// emits the same number of bytes in both passes, so no size may depend on a label's distance.
struct assembler {
  const PcodeNames &names;
  std::map<std::string, uint32_t> labels;
  std::vector<uint8_t> out;
  bool final_pass = false;
  int line_no = 0;

  [[noreturn]] void fail(const std::string &why) {
    throw std::runtime_error("p-code line " + std::to_string(line_no) + ": " + why);
  }
  void put(uint64_t v, int bytes) {
    // Low byte first, keeping only the given number of bytes: 0x1234 in two bytes is 34 12, and -2
    // is FE FF.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  int64_t number(const std::string &t) {
    if (t.empty()) fail("missing operand");
    // An operand such as =name is looked up in the caller's map; anything else is a number.
    if (t[0] == '=') {
      auto it = names.find(t.substr(1));
      if (it == names.end()) fail("unknown name " + t);
      return it->second;
    }
    size_t used = 0;
    int64_t v = 0;
    try {
      // Base 0 accepts 0x10 as 16 and 010 as 8. The check on used below rejects trailing text such
      // as 12abc.
      v = std::stoll(t, &used, 0);
    } catch (...) {
      fail("bad number " + t);
    }
    if (used != t.size()) fail("bad number " + t);
    return v;
  }
  // Distance from `from` to a label; 0 in the first pass.
  int64_t distance(const std::string &label, size_t from) {
    // A forward label is not placed yet in the first pass, so an unknown one is reported only in
    // the second.
    if (!final_pass) return 0;
    auto it = labels.find(label);
    if (it == labels.end()) fail("unknown label " + label);
    return int64_t(it->second) - int64_t(from);
  }
  void align4() {
    while (out.size() % 4) out.push_back(0);
  }

  void line(const std::string &raw) {
    // The comment is cut before quotes are looked for, so a quoted string cannot contain a
    // semicolon.
    std::string text = raw.substr(0, raw.find(';'));
    // A quoted string keeps its blanks and commas.
    std::string quoted;
    bool has_quote = false;
    if (auto q = text.find('"'); q != std::string::npos) {
      auto e = text.rfind('"');
      if (e == q) fail("unterminated string");
      quoted = text.substr(q + 1, e - q - 1);
      has_quote = true;
      // The text is replaced by an empty pair of quotes, which keeps one token in its place so
      // that later operands keep their positions.
      text = text.substr(0, q) + " \"\" " + text.substr(e + 1);
    }
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    std::vector<std::string> tok;
    for (std::string t; in >> t;) tok.push_back(t);
    size_t i = 0;
    // Several labels may precede an instruction and share its offset; a line holding only labels
    // emits nothing.
    while (i < tok.size() && tok[i].back() == ':') {
      labels[tok[i].substr(0, tok[i].size() - 1)] = static_cast<uint32_t>(out.size());
      ++i;
    }
    if (i == tok.size()) return;
    const std::string word = upper(tok[i]);
    auto arg = [&](size_t k) -> const std::string & {
      if (i + k >= tok.size()) fail("missing operand for " + word);
      return tok[i + k];
    };
    if (word == ".BYTE") {
      for (size_t k = i + 1; k < tok.size(); ++k) put(static_cast<uint64_t>(number(tok[k])), 1);
      return;
    }
    if (word == ".LONG") {
      for (size_t k = i + 1; k < tok.size(); ++k) put(static_cast<uint64_t>(number(tok[k])), 4);
      return;
    }
    if (word == ".STRING") {
      if (!has_quote) fail(".string needs a quoted text");
      // The label named as operand marks the first character, after padding and an eight-byte
      // header. From offset 5, "abc" pads to 8, puts the length 3 and 0x80 in 8..15, sets the
      // label to 16 and ends with a zero byte that the length leaves out.
      align4();
      put(quoted.size(), 4);
      put(0x80, 4);
      labels[arg(1)] = static_cast<uint32_t>(out.size());
      out.insert(out.end(), quoted.begin(), quoted.end());
      out.push_back(0);
      return;
    }
    if (word == ".FLOAT") {
      // Operands are label, value and two 16-bit numbers. The fields before the value total eight
      // bytes, and the label marks the double itself.
      align4();
      const double d = std::stod(arg(2));
      put(static_cast<uint64_t>(number(arg(3))), 2);
      put(static_cast<uint64_t>(number(arg(4))), 2);
      put(0x88, 1);
      put(0, 1);
      put(0, 2);
      labels[arg(1)] = static_cast<uint32_t>(out.size());
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      put(bits, 8);
      return;
    }
    const int op = pcode_opcode(word);
    if (op < 0) fail("unknown mnemonic " + word);
    const entry *e = nullptr;
    // The opcode came from this same table, so e is set when the loop ends.
    for (const entry &x : table)
      if (x.op == op) e = &x;
    out.push_back(static_cast<uint8_t>(op));
    switch (e->layout) {
      case kNone: break;
      case kU8: put(static_cast<uint64_t>(number(arg(1))), 1); break;
      case kI16: put(static_cast<uint64_t>(number(arg(1))), 2); break;
      case kU32:
      case kDisp: put(static_cast<uint64_t>(number(arg(1))), 4); break;
      case kU32U32:
        put(static_cast<uint64_t>(number(arg(1))), 4);
        put(static_cast<uint64_t>(number(arg(2))), 4);
        break;
      case kDispType:
        put(static_cast<uint64_t>(number(arg(1))), 4);
        put(static_cast<uint64_t>(number(arg(2))), 1);
        break;
      case kI16I16:
        put(static_cast<uint64_t>(number(arg(1))), 2);
        put(static_cast<uint64_t>(number(arg(2))), 2);
        break;
      case kR8: {
        const double d = std::stod(arg(1));
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        put(bits, 8);
        break;
      }
      case kR4: {
        const float f = std::stof(arg(1));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put(bits, 4);
        break;
      }
      case kJ8:
      case kJ16: {
        const int bytes = e->layout == kJ8 ? 1 : 2;
        // Measured from the byte after the operand: with the opcode at 10 and a one-byte operand
        // at 11, a label at 20 gives 20 - 12 = 8.
        const int64_t d = distance(arg(1), out.size() + bytes);
        // Jumps are unsigned and go forward only, up to 255 or 65535 bytes.
        if (final_pass && (d < 0 || d >= (int64_t(1) << (8 * bytes)))) fail("jump out of reach");
        put(static_cast<uint64_t>(d), bytes);
        break;
      }
      case kInl2:
      case kInl4: {
        const int bytes = e->layout == kInl2 ? 2 : 4;
        // Signed, so data may lie before the instruction. The four-byte form counts from after its
        // two filler bytes: opcode at 10, label at 7 gives 7 - 15 = -8, written F8 FF 00 00.
        const int64_t d = distance(arg(1), out.size() + bytes);
        if (final_pass && (d < -32768 || d > 32767)) fail("inline data out of reach");
        put(static_cast<uint64_t>(d), 2);
        if (bytes == 4) put(0, 2);
        break;
      }
    }
  }

  void run(const std::string &text) {
    std::istringstream in(text);
    line_no = 0;
    out.clear();
    for (std::string l; std::getline(in, l);) {
      ++line_no;
      line(l);
    }
  }
};

}  // namespace

int pcode_opcode(const std::string &mnemonic) {
  std::string m = upper(mnemonic);
  // The PC prefix is optional. If the rest matches nothing, the full word is still tried below, so
  // a name that itself begins with PC can be found.
  if (m.rfind("PC", 0) == 0) {
    for (const entry &e : table)
      if (m.substr(2) == e.name) return e.op;
  }
  for (const entry &e : table)
    if (m == e.name) return e.op;
  return -1;
}

std::vector<uint8_t> pcode_assemble(const std::string &text, const PcodeNames &names) {
  assembler a{names, {}, {}, false, 0};
  // The first run only collects labels; its bytes are dropped when the second run clears out.
  a.run(text);
  a.final_pass = true;
  a.run(text);
  return a.out;
}

PcodeString::PcodeString(uint32_t stamp, const std::vector<uint8_t> &code, uint32_t magic) {
  const uint32_t n = 8 + static_cast<uint32_t>(code.size());
  // Two header words, then n bytes and a terminating zero rounded up to whole words: five code
  // bytes give n = 13 and 2 + 4 = 6 words.
  words.assign(2 + (n + 1 + 3) / 4, 0);
  const ZU_BLOCKHDR h{n, 0x80 | ZU_K_STRING, 0, 0};
  std::memcpy(words.data(), &h, 8);
  uint8_t *p = bytes();
  // The magic and the stamp take the first eight bytes, which n includes; the code follows them.
  std::memcpy(p, &magic, 4);
  std::memcpy(p + 4, &stamp, 4);
  if (!code.empty()) std::memcpy(p + 8, code.data(), code.size());
}

uint32_t PcodeString::size() const { return reinterpret_cast<const uint32_t *>(words.data())[0]; }

}  // namespace zutest
