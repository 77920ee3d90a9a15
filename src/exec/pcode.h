// Internal interface of the p-code machine for the other subsystems: the p-code string
// format, the instruction table, the verifier, the runs, the registry of trusted p-code,
// and the tables through which later subsystems supply the work of some instructions
// (operators, library functions, the macro compiler).
//
// Invariants:
//  1. No instruction runs before the verifier has accepted the whole instruction stream it
//     belongs to: every opcode assigned, every operand inside the stream, every jump
//     forward to an instruction start inside it, the stack depth the same on every path
//     into an instruction (RETURN and END excepted: they read at most the top of a stack
//     of any depth) and never below zero, every called address a function of the
//     module tables, every symbol operand an existing atom.
//  2. Instructions that read, write or call raw addresses, and host-frame accesses outside
//     the window the run was given, are accepted only in trusted p-code: inline p-code of
//     compiled code (_PIE), or a string whose bytes this process registered as its own
//     (mark_trusted; the macro compiler and the runtime's block builders do it).
//  3. A run's evaluation stack is a USUAL array growing downward from its base; the machine
//     frame is on the root stack as a p-code evaluation stack, and its top word is current
//     before every call out of the machine, so the collector sees (and updates) every live
//     value. Values are re-read from the stack after any call out.
//  4. A BREAK (a C++ exception) leaving a run restores the nesting depth, frees the copy
//     and the stack and unregisters the frame: all of it is held by destructors.
#pragma once

#include <zuleno/argcheck.h>
#include <zuleno/pcode.h>

#include "symbols/atom_numbers.h"

#include <cstdint>

namespace zu::pcode {

// --- instruction table ----------------------------------------------------------------
enum operand_layout : uint8_t {
  kNone,      // no operand
  kU8,        // one byte (local or parameter number)
  kI16,       // signed 16-bit constant
  kJ8,        // unsigned 8-bit forward jump
  kJ16,       // unsigned 16-bit forward jump
  kU32,       // one 32-bit word (constant, symbol, area, count word, address)
  kU32U32,    // two 32-bit words
  kDisp,      // signed 32-bit host-frame displacement
  kDispType,  // displacement and one type byte
  kR8,        // 8-byte real
  kR4,        // 4-byte real
  kInl2,      // signed 16-bit offset of inline data
  kInl4,      // the same and two further bytes
  kI16I16,    // two signed 16-bit constants
};

enum op_class : uint16_t {
  kPlain = 0,
  kFrame = 1 << 0,
  kRaw = 1 << 1,
  kCall = 1 << 2,
  kJump = 1 << 3,
  kEnd = 1 << 4,
  kOper = 1 << 5,
  kExt = 1 << 6,
  kRev = 1 << 7,
  kSym = 1 << 8,
  kInline = 1 << 9,
  kOwn = 1 << 10,
  kBack = 1 << 11,
  kAssigned = 1 << 15,
};

constexpr uint8_t kVar = 0xFF;  // pops given by the count-word operand

enum opcode : uint8_t {
#define ZU_PCODE_OP(num, name, layout, pops, pushes, cls) op_##name = num,
#include "exec/pcode_ops.inc"
#undef ZU_PCODE_OP
};

struct op_info {
  const char *name;  // mnemonic without the "pc" prefix; nullptr when unassigned
  uint8_t layout;
  uint8_t pops;
  uint8_t pushes;
  uint16_t cls;
};
struct op_table {
  op_info e[256];
};
extern const op_table op_tab;
inline const op_info *const ops = op_tab.e;
// The bytes of an instruction's operands by its layout (in line: the dispatch loop steps
// over the operands of every library instruction with it).
inline uint32_t operand_bytes(uint8_t layout) {
  switch (layout) {
    case kNone: return 0;
    case kU8: case kJ8: return 1;
    case kI16: case kJ16: case kInl2: return 2;
    case kU32: case kDisp: case kR4: case kInl4: case kI16I16: return 4;
    case kDispType: return 5;
    case kU32U32: case kR8: return 8;
  }
  return 0;
}

// --- the string format ---------------------------------------------------------------
constexpr uint32_t kMagic = 0xFEFFFFFFu;
constexpr uint32_t kHeader = 8;
// The stamp of this process: random, chosen once by startup().
uint32_t stamp();

// --- verification ----------------------------------------------------------------------
// Which host-frame slots a run may touch when its code is not trusted: the count word
// (+8), Self (+12) and the USUAL slots from +16 up to args_end. All false/0: none.
struct frame_window {
  bool count;
  bool self;
  int32_t args_end;
};

enum class verdict : uint8_t {
  ok,
  bad_opcode,     // an unassigned opcode: the "OpCode" error
  truncated,      // an operand runs past the end
  runs_off_end,   // the last reachable instruction falls through the end
  bad_jump,       // a jump out of the stream or into an instruction
  stack_mismatch, // two paths reach an instruction with different depths
  underflow,      // an instruction takes more values than there are
  bad_inline,     // inline data outside the stream
  bad_call,       // a call of an address that is not a registered function
  bad_symbol,     // a symbol operand that is no atom
  raw_refused,    // a raw-address or out-of-window instruction in untrusted p-code
  too_deep,       // the stack would exceed the machine's limit
};

struct verify_result {
  verdict v;
  uint8_t opcode;    // the offending opcode (bad_opcode, raw_refused, ...)
  uint32_t offset;   // where in the stream
  uint32_t depth;    // maximum stack depth (ok)
};

// `trusted` is asked at most once, only when the stream needs trust; `string_run` forbids
// inline pointers into the stream (a string run's copy is freed when it ends).
using trust_probe = bool (*)(const void *ctx);
verify_result verify(const uint8_t *code, uint32_t len, const frame_window &window,
                     bool string_run, trust_probe trusted, const void *ctx);
const char *verdict_text(verdict v);

// --- trusted p-code --------------------------------------------------------------------
// Registers the bytes of a p-code string (header included) as made by this process.
void mark_trusted(const uint8_t *bytes, uint32_t len);
bool is_trusted(const uint8_t *bytes, uint32_t len);
// The key of the hash, drawn by startup(); forgets every registered string.
void set_trust_key(uint64_t k0, uint64_t k1);
// A new p-code STRING of the header and n instruction bytes, registered as trusted.
uint32_t build_string(const uint8_t *instructions, uint32_t n);

// --- verified strings (pcode_cache.cpp) -------------------------------------------------
// The verified instructions of a p-code string (len bytes, header included, header already
// checked) for a run with the given window: from the cache when the same bytes were
// verified before, else copied and verified now. The instructions stay in place for the
// life of the object; `code` is null when the string was refused (`result`) or no memory
// was left for the copy (`memory_low`).
// Whether n bytes (n >= 4) at a and b are equal: two words a step without a branch on
// the bytes, the last word or two overlapping the ones before. This runs before every call
// of a block in a loop, on bodies of a few dozen bytes (shorter than a library call).
inline bool same_code(const uint8_t *a, const uint8_t *b, uint32_t n) {
  auto word = [](const uint8_t *p) {
    uint32_t w;
    __builtin_memcpy(&w, p, 4);
    return w;
  };
  const uint8_t *const end = a + n;
  uint32_t diff = word(end - 4) ^ word(b + n - 4);
  if (n >= 8) diff |= word(end - 8) ^ word(b + n - 8);
  for (; a + 8 <= end; a += 8, b += 8) diff |= (word(a) ^ word(b)) | (word(a + 4) ^ word(b + 4));
  return diff == 0;
}

struct code_ref {
  uint32_t len;
  void *slot;
  uint8_t *owned;
  const uint8_t *code;
  uint32_t depth;
  verify_result result;
  bool memory_low = false;
  code_ref(const uint8_t *str, uint32_t len, const frame_window &window);
  // Whether the string (n bytes, header included) holds exactly the verified bytes.
  bool holds(const uint8_t *str, uint32_t n) const {
    return code && n == len && same_code(code - kHeader, str, n);
  }
  ~code_ref();
  code_ref(const code_ref &) = delete;
  code_ref &operator=(const code_ref &) = delete;
};
// Frees every entry (the machine stops); the number of entries (for tests).
void clear_code_cache();
uint32_t code_cache_entries();

// --- runs ------------------------------------------------------------------------------
// Runs a p-code STRING with `host` as host frame. Invalid strings raise generic code 7
// (operation "&") and give the handler's value.
ZU_RESULT run_string(uint32_t str, uint8_t *host, const frame_window &window);
// Runs inline p-code of compiled code (trusted).
ZU_RESULT run_inline(const uint8_t *code, uint32_t len, uint8_t *host);
// Runs trusted code that verify() accepted with `depth` (programs compiled by the runtime
// verify each of their code units once when they are loaded).
ZU_RESULT run_checked(const uint8_t *code, uint32_t len, uint8_t *host, uint32_t depth);
// The same with the machine stack given by the caller: cap USUALs from `stack` (cap at
// least depth + 2), with the host frame's USUAL slots right above them, up to `host`. One
// root entry covers the stack's live part and those slots for the run.
ZU_RESULT run_checked_on(const uint8_t *code, uint32_t len, uint8_t *host, USUAL *stack,
                         uint32_t cap);
// Nesting depth of string runs.
uint32_t nesting();

// --- tables filled by later subsystems --------------------------------------------------
// The work of a kExt instruction. args: its stack operands, on the machine's rooted stack;
// for kRev instructions (the built-in functions, ARRAYBUILD) in source order, args[0] the
// first argument; for the others as the instruction names them, args[0] the top ("a").
// imm: its immediate operands (symbol, alias, area, constants). Returns the value the
// instruction pushes (ignored when it pushes nothing; for MEMVARBLOCK and its kin, the
// run's result). Until an entry is set the instruction raises the "OpCode" error.
// LEFTN, RIGHTN and SUBSTRNN run the entries of LEFT, RIGHT and SUBSTR with their
// constants appended as LONGINTs.
using external_fn = ZU_RESULT (*)(USUAL *args, uint32_t n, const uint32_t *imm);
external_fn set_external(uint8_t op, external_fn fn);
external_fn external(uint8_t op);

// The check of a built-in's argument args[i] (i from 0) against a type: the type error names
// the built-in and allows a substitute, which replaces the argument on the rooted stack.
// False when the argument still lacks the type; the instruction then pushes it (*pushed)
// and the function is not called.
inline bool want_arg(USUAL *args, uint32_t i, uint32_t type, uint32_t sym, ZU_RESULT *pushed) {
  if (ZuWantType(&args[i], type, i + 1, true, sym)) return true;
  *pushed = ZuResult(args[i].value, args[i].type);
  return false;
}

// Operators: the exported entry points of the operators (the _REF twins), found when the
// machine starts; set_operator replaces one (for tests of the machine and for the
// operators themselves). left is the value on top of the stack.
using binary_fn = ZU_RESULT(ZU_STDCALL *)(USUAL left, USUAL right);
using unary_fn = ZU_RESULT(ZU_STDCALL *)(USUAL value);
void set_binary(uint8_t op, binary_fn fn);
void set_unary(uint8_t op, unary_fn fn);

// The macro compiler: MCompile's shape (a STRING in, a p-code STRING or 0 out), and
// MAssign's (target text, value). Until set, compiling fails (result 0) and MAssign gives
// NIL.
using compile_fn = uint32_t(ZU_STDCALL *)(uint32_t text);
using massign_fn = ZU_RESULT(ZU_STDCALL *)(uint32_t text, USUAL value);
void set_macro_compiler(compile_fn compile, massign_fn massign);
compile_fn macro_compiler();

// Compiled programs: CALLPROG's work. args: its n arguments on the machine's rooted stack,
// args[0] the last, args[n - 1] the first; id: its operand. Until set, CALLPROG raises the
// "OpCode" error.
using program_call_fn = ZU_RESULT (*)(uint32_t id, uint32_t count, const USUAL *args);
void set_program_call(program_call_fn fn);

// --- start-up ----------------------------------------------------------------------------
// Chooses the stamp, fills the tables with what exists, declares the class _CODEBLOCK.
// Called once by start-up (after the class table); a second call does nothing.
bool startup();
void shutdown();

// Evaluation of run-time blocks without the send (rtblock.cpp): true for a _CODEBLOCK
// instance while its class answers EVAL with CBRTEval (a class whose EVAL was redeclared
// gets the send); then eval_runtime_block does what CBRTEval does, with the passed
// arguments read from args. forget_codeblock_class: the class table stops.
bool plain_runtime_block(USUAL v);
ZU_RESULT eval_runtime_block(uint32_t self, const USUAL *args, uint32_t passed);
void forget_codeblock_class();
// Eval of the n values at args (the block first, then its arguments) with count word cw,
// as the counted call of Eval does it, reaching eval_runtime_block directly for a plain
// run-time block (eval.cpp).
ZU_RESULT eval_values(uint32_t cw, const USUAL *args, uint32_t n);

// The parts of a run-time block instance: its body and its declared parameter count (0
// when that field holds no LONGINT up to 255); the root-stack descriptor of a block frame
// of n slots (rtblock.cpp).
// The instance layout: after the two header words, the body USUAL at +8 and the parameter
// count USUAL at +16.
inline USUAL block_body(uint32_t self) { return reinterpret_cast<const USUAL *>(self)[1]; }
inline uint32_t block_declared(uint32_t self) {
  const USUAL params = reinterpret_cast<const USUAL *>(self)[2];
  return params.type == ZU_T_LONGINT && params.value <= 255 ? params.value : 0;
}
const uint32_t *block_frame_descriptor(uint32_t slots);

// One block evaluated many times in a row by library code (AEval, AScan, ASort), each time
// with `passed` arguments. The block is read from its rooted slot at every call. While it
// is a plain run-time block whose body still holds the bytes verified when the loop began,
// the host frame, the verified code, the machine's stack and both root-stack entries made
// when the loop object was made serve every call; anything else is evaluated as CEval
// evaluates it. The object lives in the caller's frame like a root guard: made after the
// guard of the block's slot, it is gone before that guard. Between two calls the caller
// runs no language code and writes no string (the body is compared again only after a
// run that called out of the machine, or when the block's body USUAL changed).
class block_loop {
 public:
  block_loop(const USUAL *block, uint32_t passed, void *caller);
  ~block_loop();
  block_loop(const block_loop &) = delete;
  block_loop &operator=(const block_loop &) = delete;
  ZU_RESULT call(const USUAL *args);
  // Whether the last call ran in the machine without one call out of it: then it neither
  // allocated nor ran other code, so no value moved and nothing but its own stack and host
  // frame was written.
  bool last_quiet() const { return quiet_; }

  struct state;

 private:
  alignas(8) unsigned char storage_[768];
  state *s_;
  bool quiet_ = false;
};

// Declares _CODEBLOCK with CBRTInit as INIT and CBRTEval as EVAL (rtblock.cpp).
bool declare_codeblock_class();

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

}  // namespace zu::pcode
