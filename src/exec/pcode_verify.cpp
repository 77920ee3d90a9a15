// The p-code verifier and the registry of trusted p-code.
//
// The verifier walks an instruction stream once, in address order. Jumps go forward (the
// backward jumps, LOOPBACK and FORINC, exist only in trusted code and must land on an
// instruction start already walked, at the depth recorded there), so every path into an
// instruction is known by the time the walk reaches it: the depth
// of each recorded jump target is kept in a side array, the fall-through depth in a
// variable, and the two must agree, except where the paths meet at a RETURN or END: that
// instruction answers the top of whatever stack it finds (NIL for an empty one), and the
// stack was sized for the deepest path already. Bytes that no path reaches (inline string and float
// data that the code jumps over) are skipped without being decoded. A stream is accepted
// only if every reachable instruction is assigned, lies wholly inside the stream, keeps
// the depth between 0 and kMaxDepth, and the last reachable one does not fall through the
// end (invariant 1 of pcode.h).
//
// Trust (invariant 2) is decided by content: the macro compiler and the runtime's own
// builders register each p-code string they make as a keyed 64-bit hash of its bytes,
// with a key drawn at random when the process starts. A string from anywhere else (a memo
// field, a file, the program's own text) is trusted only if its bytes are exactly those of
// a string this process made. The hash is computed only when a stream needs trust.
#include "exec/pcode.h"

#include "symbols/atoms.h"

#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/staticmem.h>

#include <cstring>

namespace zu::pcode {

const op_table op_tab = [] {
  op_table t{};
#define ZU_PCODE_OP(num, name, layout, pops, pushes, cls) \
  t.e[num] = op_info{#name, layout, pops, pushes, static_cast<uint16_t>((cls) | kAssigned)};
#include "exec/pcode_ops.inc"
#undef ZU_PCODE_OP
  return t;
}();

namespace {

constexpr uint32_t kMaxDepth = 4096;
constexpr uint16_t kUnknown = 0xFFFF;

inline uint32_t rd32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t rd16(const uint8_t *p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// The displacement a frame instruction touches (a USUAL slot), or a marker for the
// instructions that read the count word or Self.
enum frame_use { use_slot, use_count, use_self };
struct frame_access {
  frame_use use;
  int64_t disp;
};

frame_access frame_access_of(uint8_t op, const uint8_t *operands) {
  switch (op) {
    case op_PUSHFRAME: case op_PUSHFRAMEX: case op_STOREFRAME: case op_STOREFRAMEREF:
    case op_PUSHLOCT: case op_STORELOCT:
      return {use_slot, static_cast<int32_t>(rd32(operands))};
    case op_PUSHLOCAL1: case op_STORELOCAL1: return {use_slot, -8};
    case op_PUSHLOCAL2: case op_STORELOCAL2: return {use_slot, -16};
    case op_PUSHLOCAL3: case op_STORELOCAL3: return {use_slot, -24};
    case op_PUSHLOCALN: case op_STORELOCALN: return {use_slot, -8 * (int64_t(operands[0]) + 1)};
    case op_PUSHPARAM1: case op_STOREPARAM1: return {use_slot, 12};
    case op_PUSHPARAM2: case op_STOREPARAM2: return {use_slot, 20};
    case op_PUSHPARAM3: case op_STOREPARAM3: return {use_slot, 28};
    case op_PUSHPARAMN: case op_STOREPARAMN: return {use_slot, 12 + 8 * int64_t(operands[0])};
    case op_PUSHMPARAM1: case op_STOREMPARAM1: return {use_slot, 20};
    case op_PUSHMPARAM2: case op_STOREMPARAM2: return {use_slot, 28};
    case op_PUSHMPARAM3: case op_STOREMPARAM3: return {use_slot, 36};
    case op_PUSHMPARAMN: case op_STOREMPARAMN: return {use_slot, 20 + 8 * int64_t(operands[0])};
    case op_PUSHSELF: return {use_self, 12};
    default: return {use_count, 8};  // PUSHPCOUNT and the variable blocks
  }
}

bool in_window(const frame_access &a, const frame_window &w) {
  switch (a.use) {
    case use_count: return w.count;
    case use_self: return w.self;
    case use_slot:
      return a.disp >= 16 && (a.disp - 16) % 8 == 0 && a.disp + 8 <= w.args_end;
  }
  return false;
}

// A PUSHUSUAL whose value cannot be taken as an address by anything that receives it.
bool harmless_usual(uint32_t value, uint32_t type, uint32_t max_atom) {
  switch (type) {
    case ZU_T_NIL: case ZU_T_LONGINT: case ZU_T_DATE: case ZU_T_BYTE: case ZU_T_SHORTINT:
    case ZU_T_WORD: case ZU_T_DWORD: case ZU_T_REAL4:
      return true;
    case ZU_T_LOGIC: return value <= 1;
    case ZU_T_SYMBOL: return value <= max_atom;
    case ZU_T_ARRAY: case ZU_T_OBJECT: case ZU_T_STRING: case ZU_T_CODEBLOCK:
      return value == 0;
    default: return false;
  }
}

struct depth_map {
  uint16_t small[1025];
  uint16_t *at;
  explicit depth_map(uint32_t n) : at(small) {
    if (n + 1 > sizeof small / sizeof small[0]) {
      at = static_cast<uint16_t *>(MemAlloc((n + 1) * sizeof(uint16_t)));
    }
    if (at) std::memset(at, 0xFF, (n + 1) * sizeof(uint16_t));
  }
  ~depth_map() {
    if (at && at != small) MemFree(at);
  }
  depth_map(const depth_map &) = delete;
  depth_map &operator=(const depth_map &) = delete;
};

}  // namespace

const char *verdict_text(verdict v) {
  switch (v) {
    case verdict::ok: return "Valid p-code";
    case verdict::bad_opcode: return "Unassigned opcode";
    case verdict::truncated: return "Invalid p-code: operand past the end";
    case verdict::runs_off_end: return "Invalid p-code: runs past the end";
    case verdict::bad_jump: return "Invalid p-code: jump target out of range";
    case verdict::stack_mismatch: return "Invalid p-code: stack depths disagree";
    case verdict::underflow: return "Invalid p-code: stack underflow";
    case verdict::bad_inline: return "Invalid p-code: inline data out of range";
    case verdict::bad_call: return "Invalid p-code: call of an unregistered address";
    case verdict::bad_symbol: return "Invalid p-code: unknown symbol";
    case verdict::raw_refused: return "Invalid p-code: raw address in foreign p-code";
    case verdict::too_deep: return "Invalid p-code: stack too deep";
  }
  return "Invalid p-code";
}

verify_result verify(const uint8_t *code, uint32_t len, const frame_window &window,
                     bool string_run, trust_probe trusted, const void *ctx) {
  verify_result res{verdict::ok, 0, 0, 0};
  auto fail = [&](verdict v, uint32_t at) {
    res.v = v;
    res.offset = at;
    res.opcode = at < len ? code[at] : 0;
    return res;
  };
  if (len == 0) return fail(verdict::runs_off_end, 0);
  depth_map in(len);
  if (!in.at) return fail(verdict::too_deep, 0);

  int trust = -1;
  auto is_trusted_now = [&] {
    if (trust < 0) trust = trusted && trusted(ctx) ? 1 : 0;
    return trust == 1;
  };
  const uint32_t max_atom = zu::atoms::max_atom();

  // An instruction where paths of different depths may meet. A jump to an operand byte
  // that happens to read as one is still refused, when the walk reaches that byte.
  auto ends_run = [&](uint32_t at) { return code[at] == op_RETURN || code[at] == op_END; };

  uint32_t p = 0, depth = 0, max_depth = 0;
  bool live = true;
  while (p < len) {
    if (in.at[p] != kUnknown) {
      if (live && depth != in.at[p] && !ends_run(p)) return fail(verdict::stack_mismatch, p);
      depth = in.at[p];
      live = true;
    }
    if (!live) {
      ++p;
      continue;
    }
    // Every live instruction start keeps its depth: a backward jump must find it.
    in.at[p] = static_cast<uint16_t>(depth);
    const uint8_t op = code[p];
    const op_info &info = ops[op];
    if (!(info.cls & kAssigned)) return fail(verdict::bad_opcode, p);
    if ((info.cls & kOwn) && !is_trusted_now()) return fail(verdict::bad_opcode, p);
    const uint32_t size = 1 + operand_bytes(info.layout);
    if (size > len - p) return fail(verdict::truncated, p);
    for (uint32_t k = p + 1; k < p + size; ++k)
      if (in.at[k] != kUnknown) return fail(verdict::bad_jump, k);
    const uint8_t *opnd = code + p + 1;
    const uint32_t q = p + size;

    // Raw addresses and frame slots.
    if (info.cls & kRaw) {
      bool harmless = false;
      if (op == op_PUSHSTRPTR) harmless = rd32(opnd) == 0;
      else if (op == op_PUSHUSUAL) harmless = harmless_usual(rd32(opnd), rd32(opnd + 4), max_atom);
      if ((info.cls & kInline) && string_run) return fail(verdict::raw_refused, p);
      if (!harmless && !is_trusted_now()) return fail(verdict::raw_refused, p);
    } else if (info.cls & kFrame) {
      if (!in_window(frame_access_of(op, opnd), window) && !is_trusted_now())
        return fail(verdict::raw_refused, p);
    }
    if (op == op_PUSHLOGIC && rd32(opnd) > 1 && !is_trusted_now())
      return fail(verdict::raw_refused, p);

    // Symbols.
    if (info.cls & kSym) {
      const uint32_t s = rd32(opnd);
      if (s == 0 || s > max_atom) return fail(verdict::bad_symbol, p);
      if (op == op_STOREALIASFIELD || op == op_PUSHALIASFIELD) {
        const uint32_t a = rd32(opnd + 4);
        if (a == 0 || a > max_atom) return fail(verdict::bad_symbol, p);
      }
    }
    if (op == op_PUSHSYM && rd32(opnd) > max_atom) return fail(verdict::bad_symbol, p);

    // Inline data.
    if (info.cls & kInline) {
      const int64_t t = int64_t(q) + int16_t(rd16(opnd));
      if (t < 8 || t > int64_t(len)) return fail(verdict::bad_inline, p);
      if (op == op_PUSHSTRCOPY || op == op_PUSHSTRINL) {
        const uint32_t n = rd32(code + t - 8);
        if (n > len - uint32_t(t)) return fail(verdict::bad_inline, p);
      } else if (len - uint32_t(t) < 8) {
        return fail(verdict::bad_inline, p);
      }
    }

    // Calls.
    if ((info.cls & kCall) && !FunctionPtr2Sym(rd32(opnd + 4)) && !is_trusted_now())
      return fail(verdict::bad_call, p);

    // Stack effect.
    uint32_t pops = info.pops;
    if (pops == kVar) {
      const uint32_t cw = rd32(opnd);
      switch (op) {
        case op_NEWOBJECT: pops = ZU_COUNT_PASSED(cw); break;
        case op_CALL: case op_CALLREV: case op_CALLPROG:
          if (ZU_COUNT_ARGS(cw) > depth) return fail(verdict::underflow, p);
          pops = ZU_COUNT_PARAMS(cw);
          break;
        default: pops = ZU_COUNT_ARGS(cw); break;
      }
    }
    if (pops > depth) return fail(verdict::underflow, p);
    depth = depth - pops + info.pushes;
    if (depth > kMaxDepth) return fail(verdict::too_deep, p);
    if (depth > max_depth) max_depth = depth;

    if (info.cls & kJump) {
      const uint32_t off = info.layout == kJ8 ? opnd[0] : rd16(opnd);
      const uint32_t t = q + off;
      if (t >= len) return fail(verdict::bad_jump, p);
      if (in.at[t] == kUnknown) in.at[t] = static_cast<uint16_t>(depth);
      else if (in.at[t] != depth && !ends_run(t)) return fail(verdict::stack_mismatch, p);
      if (op == op_JUMP || op == op_JUMPSHORT) live = false;
    }
    if (info.cls & kBack) {
      // To an instruction start already passed, at the depth it had there; the walk has
      // seen every path into it but this one.
      const uint32_t off = rd16(opnd);
      if (off > q || in.at[q - off] == kUnknown || q - off >= p) return fail(verdict::bad_jump, p);
      if (in.at[q - off] != depth) return fail(verdict::stack_mismatch, p);
      if (op == op_LOOPBACK) live = false;  // FORINC falls through when it does not jump
    }
    if (info.cls & kEnd) live = false;
    p = q;
  }
  if (live) return fail(verdict::runs_off_end, len);
  res.depth = max_depth;
  return res;
}

// --- trusted p-code ------------------------------------------------------------------------
namespace {

uint64_t key0, key1;

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash-2-4 of the bytes under the process key.
uint64_t keyed_hash(const uint8_t *in, uint32_t len) {
  uint64_t v0 = 0x736f6d6570736575ULL ^ key0, v1 = 0x646f72616e646f6dULL ^ key1,
           v2 = 0x6c7967656e657261ULL ^ key0, v3 = 0x7465646279746573ULL ^ key1;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  const uint32_t whole = len & ~7u;
  for (uint32_t i = 0; i < whole; i += 8) {
    uint64_t m;
    std::memcpy(&m, in + i, 8);
    v3 ^= m;
    round(); round();
    v0 ^= m;
  }
  uint64_t b = uint64_t(len) << 56;
  for (uint32_t i = 0; i < (len & 7); ++i) b |= uint64_t(in[whole + i]) << (8 * i);
  v3 ^= b;
  round(); round();
  v0 ^= b;
  v2 ^= 0xff;
  round(); round(); round(); round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Open addressing with a short probe; when a probe run is full the first slot is reused,
// so the table never grows and an old entry may be forgotten (its string is then treated
// as foreign, which refuses it, never the other way round).
constexpr uint32_t kTrustSlots = 1u << 14, kProbe = 16;
uint64_t trust_table[kTrustSlots];

}  // namespace

void set_trust_key(uint64_t k0, uint64_t k1) {
  key0 = k0;
  key1 = k1;
  std::memset(trust_table, 0, sizeof trust_table);
}

void mark_trusted(const uint8_t *bytes, uint32_t len) {
  uint64_t h = keyed_hash(bytes, len) | 1;
  const uint32_t start = static_cast<uint32_t>(h) & (kTrustSlots - 1);
  for (uint32_t i = 0; i < kProbe; ++i) {
    uint64_t &slot = trust_table[(start + i) & (kTrustSlots - 1)];
    if (slot == h) return;
    if (slot == 0) {
      slot = h;
      return;
    }
  }
  trust_table[start] = h;
}

bool is_trusted(const uint8_t *bytes, uint32_t len) {
  uint64_t h = keyed_hash(bytes, len) | 1;
  const uint32_t start = static_cast<uint32_t>(h) & (kTrustSlots - 1);
  for (uint32_t i = 0; i < kProbe; ++i) {
    const uint64_t slot = trust_table[(start + i) & (kTrustSlots - 1)];
    if (slot == h) return true;
    if (slot == 0) return false;
  }
  return false;
}

}  // namespace zu::pcode
