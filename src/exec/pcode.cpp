// The p-code machine: start-up, the string and inline runs, the dispatch loop, and the
// tables through which operators, library functions and the macro compiler do the work
// of some instructions.
//
// Order of a string run (_PIES, MExec, run_string): check the header (magic and this
// process's stamp); find the string's verified copy in the cache, or copy it and verify
// the copy (pcode_cache.cpp, pcode_verify.cpp); take a stack of the verified depth; register the machine frame on the root stack; dispatch
// from the first instruction of the copy; at pcEND give back everything in reverse order.
// An inline run (_PIE) does the same without the copy: its code lies in the program and
// is verified once per address (a small cache).
//
// Invariants (see also pcode.h):
//  1. The dispatch loop runs only verified code, so it makes no bounds checks of its own:
//     every operand, jump target, stack slot and inline datum was checked before the run.
//  2. sp points at the top USUAL of the run's stack (stack base when empty); the machine
//     frame's top word equals sp whenever control leaves the loop (SYNC before every call
//     out), and operands stay on the stack until the call that uses them returns.
//  3. Everything a run takes (nesting depth, copy, stack, root-stack entry) is held by an
//     object whose destructor gives it back, so a BREAK unwinding through the loop leaves
//     nothing behind.
#include "base/frame.h"
#include "exec/pcode.h"
#include "exec/pcode_handlers.h"

#include "arith/arith.h"
#include "base/values.h"
#include "core/threads.h"
#include "errors/errors.h"
#include "errors/interrupt.h"
#include "exec/callconv.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"

#include <zuleno/callconv.h>
#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/math.h>
#include <zuleno/objects.h>
#include <zuleno/operators.h>
#include <zuleno/staticmem.h>
#include <zuleno/strings.h>
#include <zuleno/typedarith.h>

#include <cstring>
#include <new>
#include <random>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

namespace zu::pcode {
namespace {

bool started_flag;
uint32_t the_stamp;
uint32_t nest_depth;
constexpr uint32_t kMaxNesting = 200;

external_fn ext_table[256];
binary_fn bin_table[256];
unary_fn un_table[256];
compile_fn compile_hook;
massign_fn massign_hook;
program_call_fn program_call_hook;

// The machine frame as the collector reads it: a frame descriptor with one area whose
// offset 0 marks a p-code evaluation stack and whose count word is the stack's top; the
// root-stack entry's frame base is the stack's base, so the live USUALs are [top, base).
struct machine_frame {
  uint32_t areas;
  uint32_t marker;
  uint32_t top;
};

// Descriptors must lie below 0xFF000000 (the root walk skips addresses above, where the
// stack of this platform lives), so each run takes one from a pool. Runs nest strictly
// (language code runs on one thread at a time), so the pool is a stack.
constexpr uint32_t kMaxRuns = 2048;
machine_frame frame_pool[kMaxRuns];
uint32_t frames_used;

struct frame_slot {
  machine_frame *mf;
  frame_slot() : mf(frames_used < kMaxRuns ? &frame_pool[frames_used++] : nullptr) {}
  ~frame_slot() {
    if (mf) --frames_used;
  }
  frame_slot(const frame_slot &) = delete;
  frame_slot &operator=(const frame_slot &) = delete;
};

struct root_entry {
  ZU_KIDSTACKENTRY *saved;
  // push_root answers the new top, one above the entry it filled: the top to restore.
  root_entry(uint32_t base, const void *descriptor)
      : saved(zu::gc::push_root(base, descriptor) - 1) {}
  ~root_entry() { zu::gc::set_root_top(saved); }
  root_entry(const root_entry &) = delete;
  root_entry &operator=(const root_entry &) = delete;
};

// Static memory that lives as long as a run, unless a buffer of the run is big enough.
struct scratch {
  void *p = nullptr;
  ~scratch() {
    if (p) MemFree(p);
  }
};

struct nesting_scope {
  nesting_scope() { ++nest_depth; }
  ~nesting_scope() { --nest_depth; }
  nesting_scope(const nesting_scope &) = delete;
  nesting_scope &operator=(const nesting_scope &) = delete;
};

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
inline USUAL rdu(const uint8_t *p) {
  USUAL u;
  std::memcpy(&u, p, 8);
  return u;
}
inline void wru(uint8_t *p, USUAL u) { std::memcpy(p, &u, 8); }

// --- errors ------------------------------------------------------------------------------
ZU_RESULT raise_invalid(const char *description) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_SYNTAX, kSymMacro, "&");
  r.pszDescription = description;
  r.fCanDefault = 1;
  return MyErrorExec();
}

char opcode_text[9];

ZU_RESULT raise_opcode(uint8_t op) {
  static const char hex[] = "0123456789ABCDEF";
  std::memcpy(opcode_text, "        ", 9);
  opcode_text[0] = hex[op >> 4];
  opcode_text[1] = hex[op & 15];
  ErrInfo &r = zu::errors::start_error(ZU_EG_WRONGOPS, kSymMacro, "OpCode");
  r.pszDescription = opcode_text;
  r.fCanDefault = 1;
  return MyErrorExec();
}

ZU_RESULT raise_verdict(const verify_result &v) {
  if (v.v == verdict::bad_opcode) return raise_opcode(v.opcode);
  return raise_invalid(verdict_text(v.v));
}

ZU_RESULT raise_arg(const char *operation) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_DATATYPE, 0, operation);
  r.fCanSubstitute = 1;
  return MyErrorExec();
}

inline ZU_RESULT type_error(uint32_t sym, USUAL v, uint32_t arg, uint32_t required) {
  return MyTypeError(sym, v, arg, required, required, 0, nullptr);
}

inline USUAL as_usual(ZU_RESULT r) { return USUAL{static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32)}; }

// --- typed locals ----------------------------------------------------------------------
// Reads a typed variable of the host frame as a USUAL. May allocate (FLOAT results).
ZU_RESULT read_typed(const uint8_t *at, uint32_t type) {
  uint32_t w;
  std::memcpy(&w, at, 4);
  switch (type) {
    case ZU_T_BYTE: return ZuResult(w & 0xFF, ZU_T_LONGINT);
    case ZU_T_WORD: return ZuResult(w & 0xFFFF, ZU_T_LONGINT);
    case ZU_T_SHORTINT:
      return ZuResult(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))),
                      ZU_T_LONGINT);
    case ZU_T_DWORD:
      return w < 0x80000000u ? ZuResult(w, ZU_T_LONGINT) : ZuResult(zu::arith::dw2t(w), ZU_T_FLOAT);
    case ZU_T_REAL4: {
      float f;
      std::memcpy(&f, at, 4);
      return ZuResult(zu::arith::f2t(f), ZU_T_FLOAT);
    }
    case ZU_T_REAL8: {
      double d;
      std::memcpy(&d, at, 8);
      return ZuResult(zu::arith::d2t(d), ZU_T_FLOAT);
    }
    default:
      if ((type >= 1 && type <= 10) || type == ZU_T_PSZ || type == ZU_T_PTR) return ZuResult(w, type);
      return raise_arg("pcPUSHLOCT");
  }
}

// Stores a USUAL into a typed variable of the host frame, converting it when its type
// differs. v lies on the machine's stack, so it stays current across the conversion.
void write_typed(uint8_t *at, uint32_t type, const USUAL *v) {
  if (v->type == type && ((type >= 1 && type <= 10) || type == ZU_T_REAL4 || type == ZU_T_PSZ ||
                          type == ZU_T_PTR)) {
    std::memcpy(at, &v->value, 4);
    return;
  }
  if (type == 0 || type >= ZU_T_USUAL || v->type == type) {
    raise_arg("pcSTORELOCT");
    return;
  }
  const USUAL c = as_usual(zu::arith::pcnv(*v, type, nullptr));
  switch (type) {
    case ZU_T_BYTE: *at = static_cast<uint8_t>(c.value); break;
    case ZU_T_SHORTINT:
    case ZU_T_WORD: {
      const uint16_t h = static_cast<uint16_t>(c.value);
      std::memcpy(at, &h, 2);
      break;
    }
    case ZU_T_REAL4: {
      const float f = c.type == ZU_T_FLOAT ? static_cast<float>(zu::arith::float_value(c.value)) : 0.0f;
      std::memcpy(at, &f, 4);
      break;
    }
    case ZU_T_REAL8: {
      const double d = c.type == ZU_T_FLOAT ? zu::arith::float_value(c.value) : 0.0;
      std::memcpy(at, &d, 8);
      break;
    }
    default: std::memcpy(at, &c.value, 4); break;
  }
}

// A checked index of ARRAYGET/ARRAYPUT: a FLOAT becomes a LONGINT, anything else not a
// LONGINT is a type error whose answer takes its place. False when even that is no index.
bool check_index(USUAL *slot, uint32_t sym) {
  for (int round = 0; round < 2; ++round) {
    if (slot->type == ZU_T_LONGINT) return true;
    if (slot->type == ZU_T_FLOAT) {
      slot->value = static_cast<uint32_t>(zu::arith::t2l(slot->value));
      slot->type = ZU_T_LONGINT;
      return true;
    }
    if (round == 0) *slot = as_usual(type_error(sym, *slot, 2, ZU_T_LONGINT));
  }
  return false;
}
bool check_array(USUAL *slot, uint32_t sym) {
  if (slot->type == ZU_T_ARRAY) return true;
  *slot = as_usual(type_error(sym, *slot, 1, ZU_T_ARRAY));
  return slot->type == ZU_T_ARRAY;
}

inline void reverse(USUAL *p, uint32_t n) {
  for (uint32_t i = 0, j = n; i + 1 < j; ++i) {
    --j;
    const USUAL t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
}

// Dispatch: ZU_PCODE_SWITCH=1 at build time makes the loop a switch on the opcode; the
// default is the table of label addresses (one indirect jump per instruction, each site
// predicted on its own). Measured on 2 000 000 evaluations of an arithmetic block: 0.48 to
// 0.55 s with the table against 0.54 to 0.56 s with the switch; block calls the same.
#ifndef ZU_PCODE_SWITCH
#define ZU_PCODE_SWITCH 0
#endif

// A string literal is pushed as a fresh copy, since the program may change a string in
// place (SEvalA, a read into a buffer passed by reference) or keep it. The copy is left out
// only when the literal is used up by an instruction that just reads it: a comparison, $,
// At or RAt (the readers), coming next (after the jump over the literal's data and at most
// a SWAP), or after one push of a
// variable or a frame slot, which runs no code that could see the machine's stack. A
// reader that meets a value other than a STRING may raise a type error, whose record keeps
// its operands: it copies a literal that lies in the code (materialize) before it calls.
// The literal's own bytes (in the run's verified code) live as long as the run.
inline bool is_reader(uint8_t op) {
  switch (op) {
    case op_EQ: case op_NE: case op_EEQ: case op_LT: case op_GT: case op_LE: case op_GE:
    case op_INSTR: case op_AT: case op_RAT:
      return true;
    default:
      return false;
  }
}
inline bool reader_follows(const uint8_t *next) {
  return is_reader(next[0]) || (next[0] == op_SWAP && is_reader(next[1]));
}
inline bool read_at_once(const uint8_t *next) {
  // The macro compiler jumps over the literal's inline data first: follow that jump (a
  // verified one, to an instruction of the stream).
  if (next[0] == op_JUMP) next += 3 + rd16(next + 1);
  else if (next[0] == op_JUMPSHORT) next += 2 + next[1];
  if (reader_follows(next)) return true;
  switch (next[0]) {
    case op_PUSHVAR: case op_PUSHMEMVAR: case op_PUSHFRAME: case op_PUSHFRAMEX:
    case op_PUSHLOCALN: case op_PUSHPARAMN: case op_PUSHMPARAMN: case op_PUSHLOCAL1:
    case op_PUSHLOCAL2: case op_PUSHLOCAL3: case op_PUSHPARAM1: case op_PUSHPARAM2:
    case op_PUSHPARAM3: case op_PUSHMPARAM1: case op_PUSHMPARAM2: case op_PUSHMPARAM3:
      return reader_follows(next + 1 + operand_bytes(ops[next[0]].layout));
    default:
      return false;
  }
}

// Before a reader calls out with an operand that is not a STRING: a literal among its two
// operands that still lies in the code [lo, lo + len) becomes a copy in dynamic memory. The
// operands are on the machine's stack, so each stays current across the other's copy.
void materialize(USUAL *operands, uint32_t lo, uint32_t len) {
  if (operands[0].type == ZU_T_STRING && operands[1].type == ZU_T_STRING) return;
  for (int i = 0; i < 2; ++i) {
    USUAL &u = operands[i];
    if (u.type == ZU_T_STRING && u.value - lo < len) {
      const uint8_t *text = reinterpret_cast<const uint8_t *>(u.value);
      u.value = zu::gc::alloc_string_copy(text, rd32(text - 8));
    }
  }
}

// The handlers of PUSHVAR and STOREVAR take their operand and counts as the table gives them.
#define ZU_PCODE_OP(num, name, layout, pops, pushes, cls)                                   \
  static_assert(num != op_PUSHVAR || (layout == kU32 && pops == 0 && pushes == 1), #name); \
  static_assert(num != op_STOREVAR || (layout == kU32 && pops == 1 && pushes == 1), #name);
#include "exec/pcode_ops.inc"
#undef ZU_PCODE_OP

// --- the dispatch loop ---------------------------------------------------------------------
ZU_RESULT interpret(const uint8_t *ip, uint32_t len, uint8_t *host, USUAL *const base,
                    machine_frame &mf) {
  const uint32_t code_lo = reinterpret_cast<uint32_t>(ip);
#if !ZU_PCODE_SWITCH
  static const void *dispatch[256];
  static bool ready;
  if (__builtin_expect(!ready, 0)) {
    for (int i = 0; i < 256; ++i) {
      const op_info &oi = ops[i];
      dispatch[i] = !(oi.cls & kAssigned) ? &&L_bad
                    : (oi.cls & kExt)     ? &&L_ext
                    : (oi.cls & kOper)    ? (oi.pops == 2 ? &&L_binop : &&L_unop)
                                          : &&L_bad;
    }
#define ON(name) dispatch[op_##name] = &&L_##name;
    ZU_PCODE_HANDLERS(ON)
#undef ON
    ready = true;
  }
#endif

  USUAL *sp = base;
  ZU_RESULT r;
  uint8_t op;
  uint8_t *slot_at;  // the frame slot of ADDLOCAL and ADDLOCALK

#if ZU_PCODE_SWITCH
#define NEXT() goto L_dispatch
#else
#define NEXT() goto *dispatch[*ip++]
#endif
#define SYNC() (mf.top = reinterpret_cast<uint32_t>(sp))
#define PUSH(v, t)             \
  do {                         \
    --sp;                      \
    sp->value = (v);           \
    sp->type = (t);            \
  } while (0)
#define PUSHR(res)                                       \
  do {                                                   \
    const ZU_RESULT r_ = (res);                          \
    --sp;                                                \
    sp->value = static_cast<uint32_t>(r_);               \
    sp->type = static_cast<uint32_t>(r_ >> 32);          \
  } while (0)
#define FRAME_PUSH(disp) \
  do {                   \
    --sp;                \
    *sp = rdu(host + (disp)); \
  } while (0)
#define FRAME_STORE(disp)         \
  do {                            \
    wru(host + (disp), *sp);      \
    ++sp;                         \
  } while (0)

  // The interrupt key's safe point: every run starts here, and every backward jump.
  zu::errors::check_interrupt();
#if ZU_PCODE_SWITCH
L_dispatch:
  switch (*ip++) {
#define ON(name) \
  case op_##name: goto L_##name;
    ZU_PCODE_HANDLERS(ON)
#undef ON
    default: {
      const op_info &oi = ops[ip[-1]];
      if (!(oi.cls & kAssigned)) goto L_bad;
      if (oi.cls & kExt) goto L_ext;
      if (oi.cls & kOper) {
        if (oi.pops == 2) goto L_binop;
        goto L_unop;
      }
      goto L_bad;
    }
  }
#endif
  NEXT();

L_NOP:
  NEXT();
L_DUP:
  --sp;
  sp[0] = sp[1];
  NEXT();
L_SWAP: {
  const USUAL t = sp[0];
  sp[0] = sp[1];
  sp[1] = t;
  NEXT();
}
L_POP:
  ++sp;
  NEXT();
L_PUSHSHORT:
  PUSH(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rd16(ip)))), ZU_T_LONGINT);
  ip += 2;
  NEXT();
L_PUSHSTRPTR:
  PUSH(rd32(ip), ZU_T_STRING);
  ip += 4;
  NEXT();
L_PUSHLONG:
  PUSH(rd32(ip), ZU_T_LONGINT);
  ip += 4;
  NEXT();
L_PUSHNIL:
  PUSH(0, ZU_T_NIL);
  NEXT();
L_PUSHDATE:
  PUSH(rd32(ip), ZU_T_DATE);
  ip += 4;
  NEXT();
L_PUSHR8: {
  double d;
  std::memcpy(&d, ip, 8);
  ip += 8;
  SYNC();
  PUSH(zu::arith::d2t(d), ZU_T_FLOAT);
  NEXT();
}
L_PUSHR4: {
  float f;
  std::memcpy(&f, ip, 4);
  ip += 4;
  SYNC();
  PUSH(zu::arith::f2t(f), ZU_T_FLOAT);
  NEXT();
}
L_PUSHUSUAL:
  PUSH(rd32(ip), rd32(ip + 4));
  ip += 8;
  NEXT();
L_PUSHZERO:
  PUSH(0, ZU_T_LONGINT);
  NEXT();
L_PUSHONE:
  PUSH(1, ZU_T_LONGINT);
  NEXT();
L_PUSHTRUE:
  PUSH(1, ZU_T_LOGIC);
  NEXT();
L_PUSHFALSE:
  PUSH(0, ZU_T_LOGIC);
  NEXT();
L_PUSHSYM:
  PUSH(rd32(ip), ZU_T_SYMBOL);
  ip += 4;
  NEXT();
L_PUSHLOGIC:
  PUSH(rd32(ip), ZU_T_LOGIC);
  ip += 4;
  NEXT();
L_PUSHSTRINL:
  PUSH(reinterpret_cast<uint32_t>(ip + 4 + static_cast<int16_t>(rd16(ip))), ZU_T_STRING);
  ip += 4;
  NEXT();
L_PUSHFLOATINL:
  PUSH(reinterpret_cast<uint32_t>(ip + 2 + static_cast<int16_t>(rd16(ip))), ZU_T_FLOAT);
  ip += 2;
  NEXT();
L_PUSHSTRCOPY: {
  const uint8_t *text = ip + 2 + static_cast<int16_t>(rd16(ip));
  ip += 2;
  // Only a literal whose header is aligned as a block's is can stand for a string in place
  // (a program's code need not align its data as the macro compiler does).
  if ((reinterpret_cast<uint32_t>(text) & 3) == 0 && read_at_once(ip)) {
    PUSH(reinterpret_cast<uint32_t>(text), ZU_T_STRING);
    NEXT();
  }
  SYNC();
  PUSH(zu::gc::alloc_string_copy(text, rd32(text - 8)), ZU_T_STRING);
  NEXT();
}
L_PUSHFLOATCOPY: {
  const uint8_t *data = ip + 2 + static_cast<int16_t>(rd16(ip));
  ip += 2;
  uint64_t bits;
  uint16_t dec, dig;
  std::memcpy(&bits, data, 8);
  std::memcpy(&dec, data - 8, 2);
  std::memcpy(&dig, data - 6, 2);
  SYNC();
  PUSH(zu::gc::alloc_float_bits(bits, dec, dig), ZU_T_FLOAT);
  NEXT();
}
L_PUSHFLOATPTR:
  PUSH(rd32(ip), ZU_T_FLOAT);
  ip += 4;
  NEXT();
L_ROT3: {
  const USUAL t = sp[0];
  sp[0] = sp[2];
  sp[2] = t;
  NEXT();
}
L_JUMP:
  ip += 2 + rd16(ip);
  NEXT();
L_JUMPTRUE:
  ip += 2 + ((sp++)->value ? rd16(ip) : 0);
  NEXT();
L_JUMPFALSE:
  ip += 2 + ((sp++)->value ? 0 : rd16(ip));
  NEXT();
L_JUMPSHORT:
  ip += 1 + *ip;
  NEXT();
L_JUMPTRUESHORT:
  ip += 1 + ((sp++)->value ? *ip : 0);
  NEXT();
L_JUMPFALSESHORT:
  ip += 1 + ((sp++)->value ? 0 : *ip);
  NEXT();
// The machine's own instructions (trusted code only).
#include "exec/pcode_own_handlers.inc"
L_RETURN:
L_END:
  return sp < base ? ZuResult(sp->value, sp->type) : ZuResult(0, ZU_T_NIL);

// Host frame.
L_PUSHFRAME:
L_PUSHFRAMEX:
  FRAME_PUSH(static_cast<int32_t>(rd32(ip)));
  ip += 4;
  NEXT();
L_STOREFRAME:
  FRAME_STORE(static_cast<int32_t>(rd32(ip)));
  ip += 4;
  NEXT();
L_STOREFRAMEREF: {
  USUAL *target = reinterpret_cast<USUAL *>(host + static_cast<int32_t>(rd32(ip)));
  ip += 4;
  SYNC();
  zu::exec::store(*sp, target);
  ++sp;
  NEXT();
}
L_PUSHLOCT: {
  const int32_t disp = static_cast<int32_t>(rd32(ip));
  const uint8_t type = ip[4];
  ip += 5;
  SYNC();
  PUSHR(read_typed(host + disp, type));
  NEXT();
}
L_STORELOCT: {
  const int32_t disp = static_cast<int32_t>(rd32(ip));
  const uint8_t type = ip[4];
  ip += 5;
  SYNC();
  write_typed(host + disp, type, sp);
  ++sp;
  NEXT();
}
L_PUSHLOCAL1:
  FRAME_PUSH(-8);
  NEXT();
L_PUSHLOCAL2:
  FRAME_PUSH(-16);
  NEXT();
L_PUSHLOCAL3:
  FRAME_PUSH(-24);
  NEXT();
L_PUSHLOCALN:
  FRAME_PUSH(-8 * (int32_t(*ip) + 1));
  ++ip;
  NEXT();
L_STORELOCAL1:
  FRAME_STORE(-8);
  NEXT();
L_STORELOCAL2:
  FRAME_STORE(-16);
  NEXT();
L_STORELOCAL3:
  FRAME_STORE(-24);
  NEXT();
L_STORELOCALN:
  FRAME_STORE(-8 * (int32_t(*ip) + 1));
  ++ip;
  NEXT();
L_PUSHPARAM1:
  FRAME_PUSH(12);
  NEXT();
L_PUSHPARAM2:
  FRAME_PUSH(20);
  NEXT();
L_PUSHPARAM3:
  FRAME_PUSH(28);
  NEXT();
L_PUSHPARAMN:
  FRAME_PUSH(12 + 8 * int32_t(*ip));
  ++ip;
  NEXT();
L_STOREPARAM1:
  FRAME_STORE(12);
  NEXT();
L_STOREPARAM2:
  FRAME_STORE(20);
  NEXT();
L_STOREPARAM3:
  FRAME_STORE(28);
  NEXT();
L_STOREPARAMN:
  FRAME_STORE(12 + 8 * int32_t(*ip));
  ++ip;
  NEXT();
L_PUSHMPARAM1:
  FRAME_PUSH(20);
  NEXT();
L_PUSHMPARAM2:
  FRAME_PUSH(28);
  NEXT();
L_PUSHMPARAM3:
  FRAME_PUSH(36);
  NEXT();
L_PUSHMPARAMN:
  FRAME_PUSH(20 + 8 * int32_t(*ip));
  ++ip;
  NEXT();
L_STOREMPARAM1:
  FRAME_STORE(20);
  NEXT();
L_STOREMPARAM2:
  FRAME_STORE(28);
  NEXT();
L_STOREMPARAM3:
  FRAME_STORE(36);
  NEXT();
L_STOREMPARAMN:
  FRAME_STORE(20 + 8 * int32_t(*ip));
  ++ip;
  NEXT();
L_PUSHSELF:
  PUSH(rd32(host + 12), ZU_T_OBJECT);
  NEXT();
L_PUSHPCOUNT:
  PUSH(rd32(host + 8) & 0xFFFF, ZU_T_LONGINT);
  NEXT();
L_PUSHABS:
  --sp;
  std::memcpy(sp, reinterpret_cast<const void *>(rd32(ip)), 8);
  ip += 4;
  NEXT();
L_STOREABS:
  std::memcpy(reinterpret_cast<void *>(rd32(ip)), sp, 8);
  ++sp;
  ip += 4;
  NEXT();

// Blocks over a variable or field: no argument reads, one argument assigns.
L_MEMVARBLOCK:
L_FIELDBLOCK:
L_FIELDAREABLOCK: {
  op = ip[-1];
  const uint32_t imm[2] = {rd32(ip), ops[op].layout == kU32U32 ? rd32(ip + 4) : 0u};
  const external_fn fn = ext_table[op];
  if (!fn) goto L_missing;
  uint32_t n = 0;
  if (rd32(host + 8) & 0xFFFF) {
    FRAME_PUSH(16);
    n = 1;
  }
  SYNC();
  return fn(sp, n, imm);
}

// Instructions served by the table of library functions.
L_ext: {
  op = ip[-1];
  const op_info &oi = ops[op];
  uint32_t imm[2] = {0, 0};
  if (oi.layout == kU32) imm[0] = rd32(ip);
  else if (oi.layout == kU32U32) imm[0] = rd32(ip), imm[1] = rd32(ip + 4);
  const uint32_t n = oi.pops == kVar ? (imm[0] & 0xFFFF) : oi.pops;
  const external_fn fn = ext_table[op];
  if (!fn) goto L_missing;
  ip += operand_bytes(oi.layout);
  if (oi.cls & kRev) reverse(sp, n);
  SYNC();
  if (is_reader(op)) materialize(sp, code_lo, len);
  r = fn(sp, n, imm);
  sp += n;
  if (oi.pushes) PUSHR(r);
  NEXT();
}
// The variable instructions, the commonest library ones: L_ext's work with the operand
// layout and counts of the table known here.
L_PUSHVAR: {
  const external_fn fn = ext_table[op_PUSHVAR];
  if (!fn) {
    op = op_PUSHVAR;
    goto L_missing;
  }
  const uint32_t imm[2] = {rd32(ip), 0};
  ip += 4;
  SYNC();
  r = fn(sp, 0, imm);
  PUSHR(r);
  NEXT();
}
L_STOREVAR: {
  const external_fn fn = ext_table[op_STOREVAR];
  if (!fn) {
    op = op_STOREVAR;
    goto L_missing;
  }
  const uint32_t imm[2] = {rd32(ip), 0};
  ip += 4;
  SYNC();
  r = fn(sp, 1, imm);
  ++sp;
  PUSHR(r);
  NEXT();
}
L_LEFTN:
L_RIGHTN: {
  op = ip[-1];
  const uint8_t fn_op = op == op_LEFTN ? op_LEFT : op_RIGHT;
  const external_fn fn = ext_table[fn_op];
  if (!fn) goto L_missing;
  const uint32_t imm[2] = {rd32(ip), 0};
  ip += 4;
  --sp;
  sp[0] = sp[1];
  sp[1] = USUAL{imm[0], ZU_T_LONGINT};
  SYNC();
  r = fn(sp, 2, imm);
  sp += 2;
  PUSHR(r);
  NEXT();
}
L_SUBSTRNN: {
  op = ip[-1];
  const external_fn fn = ext_table[op_SUBSTR];
  if (!fn) goto L_missing;
  const uint32_t imm[2] = {
      static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rd16(ip)))),
      static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(rd16(ip + 2))))};
  ip += 4;
  sp -= 2;
  sp[0] = sp[2];
  sp[1] = USUAL{imm[0], ZU_T_LONGINT};
  sp[2] = USUAL{imm[1], ZU_T_LONGINT};
  SYNC();
  r = fn(sp, 3, imm);
  sp += 3;
  PUSHR(r);
  NEXT();
}

// Operators. The left operand is on top. The LONGINT cells that cannot overflow are
// answered here, as the operator itself would answer them; everything else goes to it.
#define ZU_LONG_ARITH(name, checked)                                                       \
  L_##name:                                                                                 \
  if (sp[0].type == ZU_T_LONGINT && sp[1].type == ZU_T_LONGINT && bin_table[op_##name]) {  \
    int32_t s;                                                                              \
    if (!checked(int32_t(sp[0].value), int32_t(sp[1].value), &s)) {                         \
      ++sp;                                                                                 \
      sp->value = static_cast<uint32_t>(s);                                                 \
      NEXT();                                                                               \
    }                                                                                       \
  }                                                                                         \
  goto L_binop;
  ZU_LONG_ARITH(ADD, __builtin_add_overflow)
  ZU_LONG_ARITH(SUB, __builtin_sub_overflow)
  ZU_LONG_ARITH(MUL, __builtin_mul_overflow)
#undef ZU_LONG_ARITH
L_MOD:
  if (sp[0].type == ZU_T_LONGINT && sp[1].type == ZU_T_LONGINT && sp[1].value != 0 &&
      bin_table[op_MOD]) {
    const int32_t rem = zu::arith::long_remainder(int32_t(sp[0].value), int32_t(sp[1].value));
    ++sp;
    sp->value = static_cast<uint32_t>(rem);
    NEXT();
  }
  goto L_binop;
#define ZU_COMPARE(name, expr)                                                              \
  L_##name:                                                                                 \
  if (sp[0].type == ZU_T_LONGINT && sp[1].type == ZU_T_LONGINT && bin_table[op_##name]) { \
    const int32_t a = int32_t(sp[0].value), b = int32_t(sp[1].value);                       \
    ++sp;                                                                                   \
    sp->value = (expr) ? 1u : 0u;                                                           \
    sp->type = ZU_T_LOGIC;                                                                  \
    NEXT();                                                                                 \
  }                                                                                         \
  goto L_binop;
  ZU_COMPARE(GT, a > b)
  ZU_COMPARE(LT, a < b)
  ZU_COMPARE(GE, a >= b)
  ZU_COMPARE(LE, a <= b)
  ZU_COMPARE(EQ, a == b)
  ZU_COMPARE(EEQ, a == b)
  ZU_COMPARE(NE, a != b)
#undef ZU_COMPARE
L_binop: {
  op = ip[-1];
  const binary_fn fn = bin_table[op];
  if (!fn) goto L_missing;
  SYNC();
  if (is_reader(op)) materialize(sp, code_lo, len);
  r = fn(sp[0], sp[1]);
  sp += 2;
  PUSHR(r);
  NEXT();
}
L_INC:
  if (sp->type == ZU_T_LONGINT && sp->value != 0x7FFFFFFFu && un_table[op_INC]) {
    ++sp->value;
    NEXT();
  }
  goto L_unop;
L_DEC:
  if (sp->type == ZU_T_LONGINT && sp->value != 0x80000000u && un_table[op_DEC]) {
    --sp->value;
    NEXT();
  }
  goto L_unop;
L_unop: {
  op = ip[-1];
  const unary_fn fn = un_table[op];
  if (!fn) goto L_missing;
  SYNC();
  r = fn(sp[0]);
  sp[0] = as_usual(r);
  NEXT();
}
L_NOT:
  if (sp->type == ZU_T_LOGIC) {
    sp->value = !sp->value;
    NEXT();
  }
  SYNC();
  sp[0] = as_usual(type_error(kSymNot, sp[0], 1, ZU_T_LOGIC));
  NEXT();
L_AND:
L_OR: {
  op = ip[-1];
  if (sp[0].type == ZU_T_LOGIC && sp[1].type == ZU_T_LOGIC) {
    const bool a = sp[0].value, b = sp[1].value;
    ++sp;
    sp->value = op == op_AND ? (a && b) : (a || b);
    NEXT();
  }
  const uint32_t arg = sp[0].type != ZU_T_LOGIC ? 1 : 2;
  SYNC();
  r = type_error(op == op_AND ? kSymAnd : kSymOr, sp[arg - 1], arg, ZU_T_LOGIC);
  ++sp;
  sp[0] = as_usual(r);
  NEXT();
}

// Arrays: the machine checks the operands, the table does the work.
L_ARRAYGET:
L_ARRAYPUT: {
  op = ip[-1];
  const uint32_t n = op == op_ARRAYGET ? 2 : 3;
  const uint32_t sym = op == op_ARRAYGET ? kSymArrayGet : kSymArrayPut;
  const external_fn fn = ext_table[op];
  if (!fn) goto L_missing;
  SYNC();
  if (!check_index(&sp[0], sym)) {
    r = ZuResult(sp[0].value, sp[0].type);
  } else if (!check_array(&sp[1], sym)) {
    r = ZuResult(sp[1].value, sp[1].type);
  } else {
    const USUAL t = sp[0];  // (array, index[, value]) in that order for the table
    sp[0] = sp[1];
    sp[1] = t;
    r = fn(sp, n, nullptr);
  }
  sp += n;
  PUSHR(r);
  NEXT();
}

// Objects and calls. The arguments go to the callee straight from the stack (the
// trampoline copies them); they are removed only after it returns.
L_IVARGET:
L_IVARPUT: {
  op = ip[-1];
  const bool get = op == op_IVARGET;
  const uint32_t sym = get ? kSymIVarGet : kSymIVarPut;
  SYNC();
  if (sp[0].type != ZU_T_OBJECT) r = type_error(sym, sp[0], 1, ZU_T_OBJECT);
  else if (sp[1].type != ZU_T_SYMBOL) r = type_error(sym, sp[1], 2, ZU_T_SYMBOL);
  else r = get ? IVarGet(sp[0].value, sp[1].value) : IVarPut(sp[0].value, sp[1].value, sp[2]);
  sp += get ? 2 : 3;
  PUSHR(r);
  NEXT();
}
L_NEWOBJECT:
L_SEND:
L_EVAL: {
  op = ip[-1];
  const uint32_t cw = rd32(ip);
  ip += 4;
  const uint32_t n = op == op_NEWOBJECT ? ZU_COUNT_PASSED(cw) : ZU_COUNT_ARGS(cw);
  const void *fn = op == op_NEWOBJECT ? reinterpret_cast<const void *>(&CreateInstance)
                   : op == op_SEND    ? reinterpret_cast<const void *>(&Send)
                                      : reinterpret_cast<const void *>(&Eval);
  SYNC();
  // A send of EVAL to a plain run-time block is what EVAL of it does: run without the send.
  if (op == op_SEND && n >= 2 && sp[1].type == ZU_T_SYMBOL && sp[1].value == kSymEval &&
      plain_runtime_block(sp[0])) {
    sp[1] = sp[0];
    r = eval_values(cw - 1, sp + 1, n - 1);
  } else {
    r = op == op_EVAL ? eval_values(cw, sp, n) : zu_exec_call_counted(fn, cw, sp, n);
  }
  sp += n;
  PUSHR(r);
  NEXT();
}
L_CALLREV:
  reverse(sp, rd32(ip) & 0xFFFF);
  goto L_CALL;
L_CALL: {
  const uint32_t cw = rd32(ip);
  const void *fn = reinterpret_cast<const void *>(rd32(ip + 4));
  ip += 8;
  SYNC();
  r = zu_exec_call_counted(fn, cw, sp, ZU_COUNT_ARGS(cw));
  sp += ZU_COUNT_PARAMS(cw);
  PUSHR(r);
  NEXT();
}
L_MACRO: {
  SYNC();
  if (sp[0].type != ZU_T_STRING) {
    sp[0] = as_usual(type_error(kSymMacro, sp[0], 1, ZU_T_STRING));
    NEXT();
  }
  const uint32_t code = compile_hook ? compile_hook(sp[0].value) : 0;
  sp[0] = as_usual(run_string(code, host, frame_window{}));
  NEXT();
}
L_MASSIGN: {
  SYNC();
  if (sp[0].type != ZU_T_STRING) r = type_error(kSymMAssign, sp[0], 1, ZU_T_STRING);
  else r = massign_hook ? massign_hook(sp[0].value, sp[1]) : ZuResult(0, ZU_T_NIL);
  sp += 2;
  PUSHR(r);
  NEXT();
}

// An instruction whose work is not there yet: the "OpCode" error, then the run ends.
L_missing:
  SYNC();
  raise_opcode(op);
  return sp < base ? ZuResult(sp->value, sp->type) : ZuResult(0, ZU_T_NIL);
L_bad:
  // Never reached by verified code; kept so that every table slot is a label.
  SYNC();
  raise_opcode(ip[-1]);
  return ZuResult(0, ZU_T_NIL);

#undef NEXT
#undef SYNC
#undef PUSH
#undef PUSHR
#undef FRAME_PUSH
#undef FRAME_STORE
}

// Runs verified code with a stack of the verified depth (and room for the two values
// that LEFTN, RIGHTN, SUBSTRNN and the variable blocks push for their call).
__attribute__((always_inline)) inline ZU_RESULT run_verified(const uint8_t *code, uint32_t len, uint8_t *host, uint32_t depth) {
  constexpr uint32_t kLocalSlots = 32;
  USUAL local[kLocalSlots];
  scratch heap;
  const uint32_t cap = depth + 2;
  USUAL *stack = local;
  if (cap > kLocalSlots) {
    heap.p = MemAlloc(cap * sizeof(USUAL));
    if (!heap.p) return raise_invalid("P-code stack: memory low");
    stack = static_cast<USUAL *>(heap.p);
  }
  USUAL *const base = stack + cap;
  frame_slot slot;
  if (!slot.mf) return raise_invalid("P-code nested too deeply");
  *slot.mf = machine_frame{1, 0, reinterpret_cast<uint32_t>(base)};
  root_entry entry(reinterpret_cast<uint32_t>(base), slot.mf);
  return interpret(code, len, host, base, *slot.mf);
}

// Inline p-code lies in the program and never changes: its verification is remembered by
// address.
struct inline_entry {
  const uint8_t *code;
  uint32_t len;
  uint32_t depth;
};
inline_entry inline_cache[64];

bool always_trusted(const void *) { return true; }

// Array instructions until the arrays subsystem replaces them: one-page arrays through
// the collector's own array blocks.
ZU_RESULT array_create(USUAL *args, uint32_t, const uint32_t *) {
  const uint32_t n = args[0].value;
  if (n > zu::gc::kMaxPage) {
    ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT_ARRAY, 0, "ARRAYCREATE");
    r.fCanDefault = 1;
    return MyErrorExec();
  }
  return ZuResult(zu::gc::alloc_array(n), ZU_T_ARRAY);
}
ZU_RESULT array_build(USUAL *args, uint32_t n, const uint32_t *) {
  if (n > zu::gc::kMaxPage) return array_create(args, 1, nullptr);
  const uint32_t arr = zu::gc::alloc_array(n);
  for (uint32_t i = 0; i < n; ++i) *zu::gc::array_slot(arr, i) = args[i];
  return ZuResult(arr, ZU_T_ARRAY);
}
USUAL *array_element(USUAL *args, uint32_t sym) {
  const uint32_t arr = args[0].value;
  const int32_t i = static_cast<int32_t>(args[1].value);
  const uint32_t len = arr ? reinterpret_cast<const uint32_t *>(arr)[zu::gc::kArrLength] : 0;
  if (!arr) {
    MyNullArrayError(sym, 1, 0, nullptr);
    return nullptr;
  }
  if (i < 1 || static_cast<uint32_t>(i) > len) {
    MyBoundError(sym, &args[0], static_cast<uint32_t>(i), nullptr);
    return nullptr;
  }
  return zu::gc::array_slot(args[0].value, static_cast<uint32_t>(i) - 1);
}
ZU_RESULT array_get(USUAL *args, uint32_t, const uint32_t *) {
  const USUAL *e = array_element(args, kSymArrayGet);
  return e ? ZuResult(e->value, e->type) : ZuResult(0, ZU_T_NIL);
}
ZU_RESULT array_put(USUAL *args, uint32_t, const uint32_t *) {
  USUAL *e = array_element(args, kSymArrayPut);
  if (!e) return ZuResult(0, ZU_T_NIL);
  *e = args[2];
  return ZuResult(args[2].value, args[2].type);
}

// Built-in functions whose library functions are part of the runtime already.
ZU_RESULT bi_abs(USUAL *a, uint32_t, const uint32_t *) { return Abs(a[0]); }
ZU_RESULT bi_int(USUAL *a, uint32_t, const uint32_t *) { return Integer(a[0]); }
ZU_RESULT bi_min(USUAL *a, uint32_t, const uint32_t *) { return Min(a[0], a[1]); }
ZU_RESULT bi_max(USUAL *a, uint32_t, const uint32_t *) { return Max(a[0], a[1]); }
ZU_RESULT bi_round(USUAL *a, uint32_t, const uint32_t *) {
  const int32_t places = static_cast<int16_t>(_P2W(a[1].value, a[1].type));
  return Round(a[0], places);
}
ZU_RESULT bi_log(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(LOG(a[0]), ZU_T_FLOAT); }
ZU_RESULT bi_exp(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(EXP(a[0]), ZU_T_FLOAT); }
ZU_RESULT bi_sqrt(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(SQRT(a[0]), ZU_T_FLOAT); }
ZU_RESULT bi_len(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(Len(a[0]), ZU_T_LONGINT); }
ZU_RESULT bi_empty(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(Empty(a[0]), ZU_T_LOGIC); }
ZU_RESULT bi_valtype(USUAL *a, uint32_t, const uint32_t *) { return ZuResult(ValType(a[0]), ZU_T_STRING); }

}  // namespace

// --- runs --------------------------------------------------------------------------------
ZU_RESULT run_inline(const uint8_t *code, uint32_t len, uint8_t *host) {
  if (!started_flag) startup();
  inline_entry &e = inline_cache[(reinterpret_cast<uint32_t>(code) >> 2) & 63];
  if (e.code != code || e.len != len) {
    const verify_result v = verify(code, len, frame_window{}, false, always_trusted, nullptr);
    if (v.v != verdict::ok) return raise_verdict(v);
    e = inline_entry{code, len, v.depth};
  }
  return run_verified(code, len, host, e.depth);
}

ZU_RESULT run_string(uint32_t str, uint8_t *host, const frame_window &window) {
  if (!started_flag) startup();
  const uint8_t *s = reinterpret_cast<const uint8_t *>(str);
  const uint32_t len = str ? SLen(str) : 0;
  if (len < kHeader || rd32(s) != kMagic || rd32(s + 4) != the_stamp)
    return raise_invalid("Invalid p-code");
  if (nest_depth >= kMaxNesting) return raise_invalid("P-code nested too deeply");

  const code_ref code(s, len, window);
  if (code.memory_low) return raise_invalid("P-code copy: memory low");
  if (!code.code) return raise_verdict(code.result);
  nesting_scope nest;
  return run_verified(code.code, len - kHeader, host, code.depth);
}

// --- one block, many calls ----------------------------------------------------------------
// The EVAL entry of _CODEBLOCK as plain_runtime_block found it (rtblock.cpp).
extern const MethodEntry *block_eval;

// The state of a block_loop once prepared: the block's host frame (count word, Self, the
// argument slots) and the machine's frame and stack, both on the root stack for as long as
// the loop lives, and the pinned verified code of the body.
struct block_loop::state {
  const USUAL *block;
  uint32_t passed;
  void *caller;
  bool ready = false;
  uint32_t declared = 0, slots = 0;
  uint32_t copied = 0;      // the arguments that go into slots: min(passed, slots)
  uint32_t count_word = 0;  // the host frame's count word at the start of each call
  uint32_t *words = nullptr;
  // The body USUAL whose bytes were last compared, and whether the run since then was
  // quiet: it returned without one call out of the machine (see call()).
  USUAL compared{0, ZU_T_NIL};
  bool quiet = false;
  uint32_t small[4 + 2 * 16];
  ZU_KIDSTACKENTRY *saved_top = nullptr;
  code_ref *code = nullptr;
  alignas(code_ref) unsigned char code_space[sizeof(code_ref)];
  USUAL local[32];
  void *heap_stack = nullptr;
  USUAL *base = nullptr;
  machine_frame *mf = nullptr;

  state(const USUAL *b, uint32_t n, void *c) : block(b), passed(n), caller(c) {}
  ~state() {
    if (saved_top) zu::gc::set_root_top(saved_top);
    if (mf) --frames_used;
    if (code) code->~code_ref();
    if (heap_stack) MemFree(heap_stack);
    if (words && words != small) MemFree(words);
  }

  // Makes the frame, the code and the stack for the block now in *block. False (and
  // nothing kept) when it is not a plain run-time block with a body that verifies.
  bool prepare() {
    const USUAL blk = *block;
    if (!plain_runtime_block(blk)) return false;
    const USUAL body = block_body(blk.value);
    if (body.type != ZU_T_STRING || !body.value) return false;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(body.value);
    const uint32_t len = zu::values::string_length(body.value);
    if (len < kHeader || rd32(bytes) != kMagic || rd32(bytes + 4) != the_stamp) return false;
    declared = block_declared(blk.value);
    slots = passed > declared ? (passed > 255 ? 255 : passed) : declared;
    words = small;
    if (slots > 16) {
      words = static_cast<uint32_t *>(MemAlloc((4 + 2 * slots) * 4));
      if (!words) return false;
    }
    const frame_window window{true, true, static_cast<int32_t>(16 + 8 * slots)};
    code = new (code_space) code_ref(bytes, len, window);
    if (!code->code) return false;
    const uint32_t cap = code->depth + 2;
    USUAL *stack = local;
    if (cap > sizeof local / sizeof local[0]) {
      heap_stack = MemAlloc(cap * sizeof(USUAL));
      if (!heap_stack) return false;
      stack = static_cast<USUAL *>(heap_stack);
    }
    base = stack + cap;
    if (frames_used >= kMaxRuns) return false;
    mf = &frame_pool[frames_used++];
    *mf = machine_frame{1, 0, reinterpret_cast<uint32_t>(base)};
    copied = passed < slots ? passed : slots;
    count_word = (declared << 16) | passed;
    words[0] = words[1] = 0;
    words[2] = count_word;
    words[3] = blk.value;
    USUAL *slot = reinterpret_cast<USUAL *>(words + 4);
    for (uint32_t i = 0; i < slots; ++i) slot[i] = USUAL{0, ZU_T_NIL};
    saved_top = zu::gc::push_root(reinterpret_cast<uint32_t>(words), block_frame_descriptor(slots)) - 1;
    zu::gc::push_root(reinterpret_cast<uint32_t>(base), mf);
    return true;
  }

  // Whether the prepared state still fits the block now in *block. The same object has
  // the class it had when prepared (a plain run-time block's), so only its EVAL entry can
  // have changed since. The body's bytes are compared again unless the run since the last
  // compare was quiet and the block still holds the same body USUAL: then nothing but the
  // machine's own instructions ran, and they write only their stack and the host frame.
  __attribute__((always_inline)) bool still_fits(bool after_quiet_run) {
    const USUAL blk = *block;
    if (blk.type != ZU_T_OBJECT || blk.value != words[3]) return false;
    // EVAL is redeclared only by code that calls out of the machine, which a quiet run
    // does not, and the caller runs no language code between two calls.
    if (!after_quiet_run && (!block_eval || block_eval->entry != reinterpret_cast<void *>(&CBRTEval) ||
                             block_eval->level != 0))
      return false;
    if (block_declared(blk.value) != declared) return false;
    const USUAL body = block_body(blk.value);
    if (after_quiet_run && body.value == compared.value && body.type == compared.type) return true;
    if (body.type != ZU_T_STRING || !body.value ||
        !code->holds(reinterpret_cast<const uint8_t *>(body.value), zu::values::string_length(body.value)))
      return false;
    compared = body;
    return true;
  }
};

// The frame and the stack are made here, not at the first call, so that their root-stack
// entries are pushed and dropped in the order of the loop object's own scope.
block_loop::block_loop(const USUAL *block, uint32_t passed, void *caller)
    : s_(new (storage_) state(block, passed, caller)) {
  static_assert(sizeof(state) <= sizeof storage_, "block_loop storage");
  s_->ready = s_->prepare();
}
block_loop::~block_loop() { s_->~state(); }

// A quiet run: the machine frame's top word is set one slot above the stack's base, where
// SYNC never puts it, and is found there still when the run returns only if no SYNC ran,
// that is no call out (the dispatch loop syncs before every one). No collection can see
// that value: one runs only inside a call out, after the SYNC. Another thread could run
// while this one is in the loop, so the mark is used in single-thread mode only.
ZU_RESULT block_loop::call(const USUAL *args) {
  state &st = *s_;
  zu::base::set_current_frame(st.caller);
  const bool quiet = st.quiet && !zu::threads::multi();
  st.quiet = quiet_ = false;  // until this call's run returns quietly
  const bool fits = st.ready && st.still_fits(quiet);
  if (fits && nest_depth < kMaxNesting &&
      zu::exec::eval_push(reinterpret_cast<uint32_t>(__builtin_return_address(0)),
                          reinterpret_cast<uint32_t>(__builtin_frame_address(0)))) {
    struct pair_pop {
      ~pair_pop() { zu::exec::eval_pop(); }
    } pop;
    st.words[2] = st.count_word;
    USUAL *slot = reinterpret_cast<USUAL *>(st.words + 4);
    if (st.slots == 2 && st.copied == 2) {  // the common two-argument block (ASort)
      slot[0] = args[0];
      slot[1] = args[1];
    } else {
      uint32_t i = 0;
      for (; i < st.copied; ++i) slot[i] = args[i];
      for (; i < st.slots; ++i) slot[i] = USUAL{0, ZU_T_NIL};
    }
    nesting_scope nest;
    struct top_reset {
      machine_frame *mf;
      USUAL *base;
      ~top_reset() { mf->top = reinterpret_cast<uint32_t>(base); }
    } reset{st.mf, st.base};
    const uint32_t untouched = reinterpret_cast<uint32_t>(st.base + 1);
    st.mf->top = untouched;
    const ZU_RESULT r = interpret(st.code->code, st.code->len - kHeader,
                                  reinterpret_cast<uint8_t *>(st.words), st.base, *st.mf);
    st.quiet = quiet_ = st.mf->top == untouched;
    return r;
  }
  // Anything else: the block and the arguments as Eval takes them.
  USUAL list[1 + 8];
  const uint32_t n = st.passed < 8 ? st.passed : 8;
  list[0] = *st.block;
  for (uint32_t i = 0; i < n; ++i) list[1 + i] = args[i];
  return eval_values(1 + n, list, 1 + n);
}

ZU_RESULT run_checked(const uint8_t *code, uint32_t len, uint8_t *host, uint32_t depth) {
  if (!started_flag) startup();
  return run_verified(code, len, host, depth);
}

ZU_RESULT run_checked_on(const uint8_t *code, uint32_t len, uint8_t *host, USUAL *stack,
                         uint32_t cap) {
  if (!started_flag) startup();
  USUAL *const base = stack + cap;
  frame_slot slot;
  if (!slot.mf) return raise_invalid("P-code nested too deeply");
  *slot.mf = machine_frame{1, 0, reinterpret_cast<uint32_t>(base)};
  root_entry entry(reinterpret_cast<uint32_t>(host), slot.mf);
  return interpret(code, len, host, base, *slot.mf);
}

uint32_t nesting() { return nest_depth; }
uint32_t stamp() { return the_stamp; }

uint32_t build_string(const uint8_t *instructions, uint32_t n) {
  const uint32_t str = zu::gc::alloc_string(kHeader + n);
  uint8_t *p = reinterpret_cast<uint8_t *>(str);
  const uint32_t head[2] = {kMagic, the_stamp};
  std::memcpy(p, head, kHeader);
  std::memcpy(p + kHeader, instructions, n);
  mark_trusted(p, kHeader + n);
  return str;
}

// --- tables ----------------------------------------------------------------------------------
external_fn set_external(uint8_t op, external_fn fn) {
  const external_fn old = ext_table[op];
  ext_table[op] = fn;
  return old;
}
external_fn external(uint8_t op) { return ext_table[op]; }
void set_binary(uint8_t op, binary_fn fn) { bin_table[op] = fn; }
void set_unary(uint8_t op, unary_fn fn) { un_table[op] = fn; }
void set_macro_compiler(compile_fn compile, massign_fn massign) {
  compile_hook = compile;
  massign_hook = massign;
}
compile_fn macro_compiler() { return compile_hook; }
void set_program_call(program_call_fn fn) { program_call_hook = fn; }

// --- start-up ----------------------------------------------------------------------------------
bool startup() {
  if (started_flag) return true;
  std::random_device rd;
  uint32_t s;
  do s = rd();
  while (s == 0);
  the_stamp = s;
  set_trust_key((uint64_t(rd()) << 32) | rd(), (uint64_t(rd()) << 32) | rd());

  struct bin {
    uint8_t op;
    binary_fn fn;
  } const binaries[] = {
      {op_ADD, _PAD_REF}, {op_SUB, _PSB_REF}, {op_MUL, _PML_REF}, {op_DIV, _PDV_REF},
      {op_POW, _PPO_REF}, {op_MOD, _PMO_REF}, {op_GT, _PGT_REF},  {op_LT, _PLS_REF},
      {op_EQ, _PEQ_REF},  {op_GE, _PGE_REF},  {op_NE, _PUE_REF},  {op_LE, _PLE_REF},
      {op_EEQ, _PDE_REF}, {op_INSTR, _PINSTR_REF}};
  for (const bin &b : binaries)
    if (!bin_table[b.op]) bin_table[b.op] = b.fn;
  if (!un_table[op_NEG]) un_table[op_NEG] = _PNEG_REF;
  if (!un_table[op_INC]) un_table[op_INC] = _PINC_REF;
  if (!un_table[op_DEC]) un_table[op_DEC] = _PDEC_REF;

  struct ext {
    uint8_t op;
    external_fn fn;
  } const externals[] = {
      {op_ARRAYCREATE, array_create}, {op_ARRAYBUILD, array_build}, {op_ARRAYGET, array_get},
      {op_ARRAYPUT, array_put},       {op_ABS, bi_abs},             {op_INT, bi_int},
      {op_MIN, bi_min},
      {op_MAX, bi_max},               {op_ROUND, bi_round},         {op_LOG, bi_log},
      {op_EXP, bi_exp},               {op_SQRT, bi_sqrt},           {op_LEN, bi_len},
      {op_EMPTY, bi_empty},           {op_VALTYPE, bi_valtype}};
  for (const ext &e : externals)
    if (!ext_table[e.op]) ext_table[e.op] = e.fn;
  for (inline_entry &e : inline_cache) e = inline_entry{};
  started_flag = true;
  declare_codeblock_class();
  return true;
}

void shutdown() {
  clear_code_cache();
  forget_codeblock_class();
  started_flag = false;
  frames_used = 0;
  nest_depth = 0;
}

}  // namespace zu::pcode

using namespace zu::pcode;

// host: the frame of the code that called _PIES / _PIE (their incoming EBP).
ZU_HIDDEN_C uint64_t zu_pcode_pies(uint32_t str, uint8_t *host) {
  zu::base::set_current_frame(host);
  return run_string(str, host, frame_window{});
}
ZU_HIDDEN_C uint64_t zu_pcode_pie(uint8_t *host, const uint8_t *code, uint32_t len) {
  zu::base::set_current_frame(host);
  return run_inline(code, len, host);
}

// _PIES: EAX the p-code string. _PIE: EAX the length of the p-code after the call; the
// return address is moved past it. Both run with the caller's frame (incoming EBP) as the
// host frame and keep the stack 16-byte aligned at the call.
__asm__(R"(
        .text
        .globl  _PIES
        .type   _PIES, @function
_PIES:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        andl    $-16, %esp
        subl    $8, %esp
        pushl   (%ebp)
        pushl   %eax
        call    zu_pcode_pies
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   _PIES, .-_PIES

        .globl  _PIE
        .type   _PIE, @function
_PIE:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        pushl   %eax
        andl    $-16, %esp
        subl    $4, %esp
        pushl   %eax
        pushl   4(%ebp)
        pushl   (%ebp)
        call    zu_pcode_pie
        movl    -4(%ebp), %ecx
        addl    %ecx, 4(%ebp)
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   _PIE, .-_PIE
)");

ZU_API ZU_RESULT ZU_STDCALL MExec(uint32_t pcode) {
  uint8_t *host = *static_cast<uint8_t **>(__builtin_frame_address(0));
  zu::base::set_current_frame(host);
  return run_string(pcode, host, frame_window{});
}

ZU_API uint32_t ZU_STDCALL _NumPCode(void) { return 0; }
ZU_API uint32_t ZU_STDCALL _NumMacro(void) { return 0; }
ZU_API uint32_t ZU_STDCALL _PCodeTable(void) { return 0; }

// The stamp of this process's p-code strings.
ZU_API uint32_t ZU_STDCALL _GetMRandID(void) {
  zu::pcode::startup();
  return zu::pcode::stamp();
}
