// The calling support of compiled code: the current-frame cell, by-reference reads and
// stores, values prepared for passing on, typed variable argument lists, the activation
// stack, the evaluation stack cells and the stack entry points that need C++ (the rest are
// assembly in callconv_stubs.S, which calls the zu_exec_* functions below).
//
// Order of use: _PII at start-up creates the activation stack; each compiled function
// that declares itself calls _GAS after its prologue and _PAS before it returns; ProcName
// and its kin read the records in between; _PIX frees the stack at shutdown. Sequences
// cut the stack back with pop_to when they unwind past functions.
//
// Invariants:
//  1. 0 <= act_depth < act_capacity whenever act_records is set: the array always has room
//     for the next push, and a push that fills it grows it at once (capacity + 32).
//  2. Records below act_depth are fully written; a pop never leaves a half record.
//  3. The evaluation stack position lies in [eval_stack, eval_stack + 64].
//  4. A typed store never writes more bytes than its variable's type holds, and a PSZ
//     store never writes past the 512-byte scratch area.
#include "base/frame.h"
#include "exec/callconv.h"

#include "arith/arith.h"

#include "base/values.h"
#include "errors/errors.h"
#include "errors/internal_min.h"
#include "memory/dynmem.h"
#include "platform/exec_services.h"

#include <zuleno/atoms.h>
#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>
#include <zuleno/typedarith.h>

#include <cstdarg>
#include <cstring>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

namespace zu::exec {
namespace {

// --- state -------------------------------------------------------------------------------
constexpr uint32_t kInitialRecords = 32;  // 1,024 bytes: room for 31 before growing
constexpr uint32_t kGrowRecords = 32;
ZU_ACTIVATION *act_records;
uint32_t act_depth;
uint32_t act_capacity;
uint32_t ticks_at_start;

}  // namespace
// Outside the unnamed namespace: eval_push and eval_pop run in line (callconv.h).
ZU_EVALPAIR eval_stack[ZU_EVAL_STACK_PAIRS];
ZU_EVALPAIR *eval_pos = eval_stack;
namespace {

send_hook the_send;
private_hooks the_privates;
array_clone_hook the_clone;

uint32_t private_depth() { return the_privates.depth ? the_privates.depth() : 0; }

// --- values ------------------------------------------------------------------------------
constexpr uint32_t low_type(uint32_t type) { return type & 0xFFu; }

// New FLOATs through the typed conversions (a DWORD with 0 decimals, REAL4 and REAL8 with
// the decimals setting).
USUAL float_of_dword(uint32_t v) { return USUAL{_DW2T(v), ZU_T_FLOAT}; }
USUAL float_of_real4(float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return USUAL{_F2T(bits), ZU_T_FLOAT};
}
USUAL float_of_real8(double d) {
  uint64_t bits;
  memcpy(&bits, &d, 8);
  return USUAL{_D2T(bits), ZU_T_FLOAT};
}

template <typename T>
T read_as(uint32_t address) {
  T v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}
template <typename T>
void write_as(uint32_t address, T v) {
  memcpy(reinterpret_cast<void *>(address), &v, sizeof v);
}

uint32_t slot_size(uint32_t type) { return type == ZU_T_REAL8 || type == ZU_T_USUAL ? 8 : 4; }

const zu::values::static_string empty_string("");

// --- errors ------------------------------------------------------------------------------
// A data-type error that names an operation rather than a function symbol. Returns the
// handler's answer.
ZU_RESULT raise_operation(const char *operation, uint32_t arg_num, USUAL value,
                          uint32_t required) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_DATATYPE, 0, operation);
  r.fCanDefault = 1;
  r.dwArgNum = arg_num;
  r.dwArgType = value.type;
  r.dwTypeRequired = required;
  return MyErrorExec();
}

// The refused typed store.
USUAL refuse_store(USUAL value, uint32_t variable_type) {
  raise_operation("_SSM/_PASS", 0, value, variable_type);
  return USUAL{0, ZU_T_NIL};
}

USUAL convert(USUAL v, uint32_t target) {
  return ZuUsualOf(Any2Usual(v.value, v.type, target));
}

// The number a converted value holds, for the REAL4 and REAL8 stores.
bool number_of(USUAL c, double *out) {
  switch (low_type(c.type)) {
    case ZU_T_FLOAT: *out = c.value ? read_as<double>(c.value) : 0.0; return true;
    case ZU_T_LONGINT: *out = static_cast<int32_t>(c.value); return true;
    case ZU_T_REAL4: {
      float f;
      memcpy(&f, &c.value, 4);
      *out = static_cast<double>(f);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// --- hooks ---------------------------------------------------------------------------------
send_hook set_send_hook(send_hook fn) {
  send_hook old = the_send;
  the_send = fn;
  return old;
}
private_hooks set_private_hooks(private_hooks hooks) {
  private_hooks old = the_privates;
  the_privates = hooks;
  return old;
}
array_clone_hook set_array_clone_hook(array_clone_hook fn) {
  array_clone_hook old = the_clone;
  the_clone = fn;
  return old;
}
send_hook current_send_hook() { return the_send; }

// --- by-reference reads ----------------------------------------------------------------------
USUAL deref(USUAL ref) {
  const uint32_t t = low_type(ref.type) & ~static_cast<uint32_t>(ZU_T_REF);
  const uint32_t p = ref.value;
  if (!p) return USUAL{0, ZU_T_NIL};
  switch (t) {
    case ZU_T_BYTE: return USUAL{read_as<uint8_t>(p), ZU_T_LONGINT};
    case ZU_T_WORD: return USUAL{read_as<uint16_t>(p), ZU_T_LONGINT};
    case ZU_T_DWORD: return float_of_dword(read_as<uint32_t>(p));
    case ZU_T_REAL4: return float_of_real4(read_as<float>(p));
    case ZU_T_REAL8: return float_of_real8(read_as<double>(p));
    case ZU_T_USUAL: return read_as<USUAL>(p);
    // A SHORTINT variable is 16 bits wide: the two bytes above it are not its own.
    case ZU_T_SHORTINT:
      return USUAL{static_cast<uint32_t>(static_cast<int32_t>(read_as<int16_t>(p))),
                   ZU_T_SHORTINT};
    default: return USUAL{read_as<uint32_t>(p), t};
  }
}

// --- stores through a reference ----------------------------------------------------------
USUAL store(USUAL value, USUAL *target) {
  const uint32_t tt = low_type(target->type);
  if (!(tt & ZU_T_REF)) {
    *target = value;
    return value;
  }
  if (tt == (ZU_T_USUAL | ZU_T_REF)) {
    write_as<USUAL>(target->value, value);
    return value;
  }
  const uint32_t T = tt & ~static_cast<uint32_t>(ZU_T_REF);
  if (T == ZU_T_NIL || T > ZU_T_PTR) return refuse_store(value, T);

  uint32_t stored;
  if (low_type(value.type) == T && value.type == T) {
    if ((T >= ZU_T_BYTE && T <= ZU_T_DWORD) || T == ZU_T_REAL8) return refuse_store(value, T);
    stored = value.value;
    write_as<uint32_t>(target->value, stored);
  } else {
    const USUAL c = convert(value, T);
    // The conversion reported its own failure; nothing is stored.
    if (low_type(c.type) == ZU_T_NIL) return USUAL{0, ZU_T_NIL};
    const uint32_t var = target->value;  // read again: the conversion may have run code
    switch (T) {
      case ZU_T_BYTE:
        stored = c.value & 0xFFu;
        write_as<uint8_t>(var, static_cast<uint8_t>(stored));
        break;
      case ZU_T_SHORTINT:
        stored = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(c.value)));
        write_as<uint16_t>(var, static_cast<uint16_t>(c.value));
        break;
      case ZU_T_WORD:
        stored = c.value & 0xFFFFu;
        write_as<uint16_t>(var, static_cast<uint16_t>(stored));
        break;
      case ZU_T_REAL4: {
        double d;
        if (!number_of(c, &d)) return USUAL{0, ZU_T_NIL};
        const float f = static_cast<float>(d);
        write_as<float>(var, f);
        memcpy(&stored, &f, 4);
        break;
      }
      case ZU_T_REAL8: {
        double d;
        if (!number_of(c, &d)) return USUAL{0, ZU_T_NIL};
        write_as<double>(var, d);
        USUAL raw;
        memcpy(&raw, &d, 8);
        return raw;  // the eight stored bytes
      }
      case ZU_T_PSZ: {
        uint8_t *scratch = lpbScratchData_RT;
        if (!scratch) return USUAL{0, ZU_T_NIL};
        const uint32_t room = sizeof(ZU_SCRATCHBLOCK::scratch);
        const char *src = c.value ? reinterpret_cast<const char *>(c.value) : "";
        const size_t n = strnlen(src, room - 1);  // a longer text is cut
        memmove(scratch, src, n);
        scratch[n] = 0;
        stored = reinterpret_cast<uint32_t>(scratch);
        write_as<uint32_t>(var, stored);
        break;
      }
      default:
        stored = c.value;
        write_as<uint32_t>(var, stored);
        break;
    }
  }
  return USUAL{stored, stored ? T : static_cast<uint32_t>(ZU_T_NIL)};
}

// --- activation stack ------------------------------------------------------------------------
uint32_t depth() { return act_depth; }
ZU_ACTIVATION *records() { return act_records; }
ZU_ACTIVATION *record_at(uint32_t n) {
  return n < act_depth ? &act_records[act_depth - 1 - n] : nullptr;
}
uint32_t start_ticks() { return ticks_at_start; }

namespace {

bool grow_activations(uint32_t capacity) {
  void *p = act_records ? MemRealloc(act_records, capacity * sizeof(ZU_ACTIVATION))
                        : MemAlloc(capacity * sizeof(ZU_ACTIVATION));
  if (!p) return false;
  act_records = static_cast<ZU_ACTIVATION *>(p);
  act_capacity = capacity;
  return true;
}

void pop_one() {
  const ZU_ACTIVATION r = act_records[--act_depth];
  uiLineNum_RT = r.dwCallerLine;
  if (the_privates.release_to) the_privates.release_to(r.dwPrivDepth);
}

}  // namespace

void pop_to(uint32_t d) {
  while (act_depth > d) pop_one();
}

// --- evaluation stack ------------------------------------------------------------------------
ZU_EVALPAIR *eval_base() { return eval_stack; }
ZU_EVALPAIR *eval_position() { return eval_pos; }

void eval_reset(ZU_EVALPAIR *position) { eval_pos = position; }

void ticks_at_start_set(uint32_t t) { ticks_at_start = t; }

// The activation stack at start-up: kept when it is there already.
bool activations_create() {
  if (act_records) return true;
  act_depth = 0;
  return grow_activations(kInitialRecords);
}

void activations_free() {
  if (act_records) MemFree(act_records);
  act_records = nullptr;
  act_depth = act_capacity = 0;
  eval_pos = eval_stack;
}

// --- entry points called from the assembly stubs ------------------------------------------
// The kinds of the store front ends, in the order of the stubs in callconv_stubs.S.
enum store_kind : uint32_t {
  kPASS, kSAP, kSBP, kSCP, kSDAP, kSDWP, kSFP, kSIP, kSLOP, kSLP, kSOP, kSPOP, kSPP, kSR8P,
  kSSP, kSSYP, kSTP, kSWP
};

// The value a front end stores, built from its registers.
USUAL front_end_value(uint32_t eax, uint32_t edx, uint32_t kind) {
  switch (kind) {
    case kPASS: return USUAL{eax, edx};
    case kSAP: return USUAL{eax, ZU_T_ARRAY};
    case kSBP: return USUAL{eax & 0xFFu, ZU_T_LONGINT};
    case kSCP: return USUAL{eax, ZU_T_CODEBLOCK};
    case kSDAP: return USUAL{eax, ZU_T_DATE};
    case kSDWP: return eax < 0x80000000u ? USUAL{eax, ZU_T_LONGINT} : float_of_dword(eax);
    case kSFP: {
      float f;
      memcpy(&f, &eax, 4);
      return float_of_real4(f);
    }
    case kSIP:
      return USUAL{static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(eax))),
                   ZU_T_LONGINT};
    case kSLOP: return USUAL{eax, ZU_T_LOGIC};
    case kSLP: return USUAL{eax, ZU_T_LONGINT};
    case kSOP: return USUAL{eax, ZU_T_OBJECT};
    case kSPOP: return USUAL{eax, ZU_T_PTR};
    case kSPP:
      return USUAL{eax ? Psz2String(reinterpret_cast<const char *>(eax)) : 0, ZU_T_STRING};
    case kSR8P: {
      const uint64_t bits = (static_cast<uint64_t>(edx) << 32) | eax;
      double d;
      memcpy(&d, &bits, 8);
      return float_of_real8(d);
    }
    case kSSP: return USUAL{eax, ZU_T_STRING};
    case kSSYP: return USUAL{eax, ZU_T_SYMBOL};
    case kSTP: return USUAL{eax, ZU_T_FLOAT};
    case kSWP: return USUAL{eax & 0xFFFFu, ZU_T_LONGINT};
    default: return USUAL{0, ZU_T_NIL};
  }
}

ZU_HIDDEN_C uint64_t zu_exec_store(uint32_t eax, uint32_t edx, uint32_t kind, USUAL *target,
                                   void *caller_frame) {
  zu::base::set_current_frame(caller_frame);
  const USUAL r = store(front_end_value(eax, edx, kind), target);
  return ZuResult(r.value, r.type);
}

// _GAS: the function's frame becomes the current frame and is recorded with it.
ZU_HIDDEN_C void zu_exec_push_activation(uint32_t sym, uint32_t module, uint32_t count,
                                         void *frame) {
  zu::base::set_current_frame(frame);
  if (act_depth + 1 >= act_capacity &&
      !grow_activations(act_capacity ? act_capacity + kGrowRecords : kInitialRecords))
    zu::errors::internal_error(ZU_EG_LIMIT, "CALLCONV", "PROCNAME activation");
  ZU_ACTIVATION &r = act_records[act_depth];
  r.symFunc = sym;
  r.symModule = module;
  r.dwCount = count;
  r.dwPrivDepth = private_depth();
  r.dwCallerLine = uiLineNum_RT;
  r.dwFrame = reinterpret_cast<uint32_t>(frame);
  r.dwReserved[0] = r.dwReserved[1] = 0;
  ++act_depth;
  // Invariant 1: the next push must find room.
  if (act_depth + 1 >= act_capacity && !grow_activations(act_capacity + kGrowRecords))
    zu::errors::internal_error(ZU_EG_LIMIT, "CALLCONV", "PROCNAME activation");
  uiLineNum_RT = 0;
}

// _PAS. The registers it keeps (EAX:EDX) need not hold a USUAL: a typed function returns
// a REAL8 or a bare dword there. So they are never given to the collector as a root, and
// giving PRIVATE bindings back must not allocate.
ZU_HIDDEN_C void zu_exec_pop_activation() {
  if (act_depth) pop_one();
}

// Self's class descriptor sits in the instance's second word.
ZU_HIDDEN_C uint32_t ZU_REGPARM(1) zu_exec_super_symbol(uint32_t self) {
  if (!self) return 0;
  const ClassDesc *cls = reinterpret_cast<const ClassDesc *const *>(self)[1];
  return cls && cls->superclass ? cls->superclass->symClass : 0;
}

// _Exec with something other than a non-null PTR: the type error for its first argument.
ZU_HIDDEN_C uint64_t zu_exec_exec_error(uint32_t *frame) {
  zu::base::set_current_frame(reinterpret_cast<void *>(frame[0]));
  const USUAL bad = (frame[2] & 0xFFFFu) ? reinterpret_cast<const USUAL *>(frame + 3)[0]
                                          : USUAL{0, ZU_T_NIL};
  return MyTypeError(kSymExec, bad, 1, ZU_T_PTR, 0, 0, frame);
}

}  // namespace zu::exec

using namespace zu::exec;

// --- by-reference arguments ------------------------------------------------------------------
ZU_API ZU_RESULT ZU_REGPARM(2) _NCArg_Deref(uint32_t value, uint32_t type) {
  const USUAL r = deref(USUAL{value, type});
  return ZuResult(r.value, r.type);
}
ZU_API ZU_RESULT ZU_REGPARM(2) _NCARG(uint32_t value, uint32_t type) {
  if (!(type & ZU_T_REF)) return ZuResult(value, type);
  return _NCArg_Deref(value, type);
}
ZU_API ZU_RESULT ZU_REGPARM(1) _CGU(uint32_t value) { return ZuResult(value, ZU_T_NIL); }
ZU_API ZU_RESULT ZU_REGPARM(1) _CPUA(uint32_t value) { return ZuResult(value, ZU_T_NIL); }

// --- passing values on -----------------------------------------------------------------------
namespace {
USUAL copy_if_string(USUAL u) {
  if (low_type(u.type) == ZU_T_STRING && u.value) u.value = _SDP(u.value);
  return u;
}
}  // namespace

ZU_API ZU_RESULT ZU_REGPARM(2) _PDP(uint32_t value, uint32_t type) {
  USUAL u{value, type};
  if (low_type(type) & ZU_T_REF) {
    const uint32_t t = low_type(type) & ~static_cast<uint32_t>(ZU_T_REF);
    if (!value) {
      u = USUAL{0, ZU_T_NIL};
    } else {
      switch (t) {
        case ZU_T_USUAL: u = read_as<USUAL>(value); break;
        case ZU_T_BYTE: u = USUAL{read_as<uint8_t>(value), ZU_T_BYTE}; break;
        case ZU_T_WORD: u = USUAL{read_as<uint16_t>(value), ZU_T_WORD}; break;
        case ZU_T_SHORTINT:
          u = USUAL{static_cast<uint32_t>(static_cast<int32_t>(read_as<int16_t>(value))),
                    ZU_T_SHORTINT};
          break;
        case ZU_T_REAL8: u = float_of_real8(read_as<double>(value)); break;
        default: u = USUAL{read_as<uint32_t>(value), t}; break;
      }
    }
  }
  u = copy_if_string(u);
  return ZuResult(u.value, u.type);
}
ZU_API ZU_RESULT ZU_REGPARM(2) _PDPARG(uint32_t value, uint32_t type) { return _PDP(value, type); }

ZU_API ZU_RESULT ZU_REGPARM(2) _PDPCO(uint32_t value, uint32_t type) {
  USUAL u{value, type};
  if (low_type(type) == ZU_T_ARRAY && value && the_clone) u.value = the_clone(value);
  else u = copy_if_string(u);
  return ZuResult(u.value, u.type);
}

// --- typed variable argument lists -----------------------------------------------------------
namespace {

USUAL read_typed(const uint8_t *at, uint32_t type) {
  const uint32_t a = reinterpret_cast<uint32_t>(at);
  switch (type) {
    case ZU_T_REAL4: return float_of_real4(read_as<float>(a));
    case ZU_T_REAL8: return float_of_real8(read_as<double>(a));
    case ZU_T_PSZ: {
      const uint32_t psz = read_as<uint32_t>(a);
      return USUAL{psz ? Psz2String(reinterpret_cast<const char *>(psz)) : 0, ZU_T_STRING};
    }
    case ZU_T_USUAL: return read_as<USUAL>(a);
    default: return USUAL{read_as<uint32_t>(a), type};
  }
}

ZU_RESULT bad_type(const char *operation, uint32_t arg_num, uint32_t type) {
  raise_operation(operation, arg_num, USUAL{type, ZU_T_LONGINT}, ZU_T_LONGINT);
  return ZuResult(0, ZU_T_NIL);
}

}  // namespace

ZU_API ZU_RESULT ZU_STDCALL _GetFirstParam(uint8_t **cursor, void *lastFixed,
                                           uint32_t lastFixedType, uint32_t type) {
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
  uint8_t *at = static_cast<uint8_t *>(lastFixed);
  if (lastFixedType > ZU_T_USUAL) {
    *cursor = at + 8;
    return bad_type("_GetFirstParam", 3, lastFixedType);
  }
  at += slot_size(lastFixedType);
  if (type > ZU_T_USUAL) {
    *cursor = at + 4;
    return bad_type("_GetFirstParam", 3, type);
  }
  *cursor = at + slot_size(type);
  const USUAL r = read_typed(at, type);
  return ZuResult(r.value, r.type);
}

ZU_API ZU_RESULT ZU_STDCALL _GetNextParam(uint8_t **cursor, uint32_t type) {
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
  uint8_t *at = *cursor;
  if (type > ZU_T_USUAL) {
    *cursor = at + 4;
    return bad_type("_GetNextParam", 2, type);
  }
  *cursor = at + slot_size(type);
  const USUAL r = read_typed(at, type);
  return ZuResult(r.value, r.type);
}

// --- activation stack ------------------------------------------------------------------------
namespace {

// The level argument of ProcName and its kin: 0 when absent or not a number; -1 (beyond
// every depth) for a negative number.
int64_t level_argument(uint32_t count, va_list ap) {
  if (ZU_COUNT_ARGS(count) == 0) return 0;
  const USUAL u = va_arg(ap, USUAL);
  switch (low_type(u.type)) {
    case ZU_T_LONGINT: return static_cast<int32_t>(u.value);
    // Truncated by the arithmetic layer: a FLOAT beyond 64 bits (or NaN) is the integer
    // indefinite, a negative level.
    case ZU_T_FLOAT: return u.value ? zu::arith::truncate_i64(read_as<double>(u.value)) : 0;
    default: return 0;
  }
}

const ZU_ACTIVATION *level_record(int64_t n) {
  return n < 0 || n > 0xFFFFFFFFll ? nullptr : record_at(static_cast<uint32_t>(n));
}

}  // namespace

ZU_API ZU_RESULT ZU_CDECL ProcName(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const ZU_ACTIVATION *r = level_record(level_argument(count, ap));
  va_end(ap);
  if (!r) return ZuResult(empty_string.value(), ZU_T_STRING);
  return ZuResult(Symbol2String(r->symFunc), ZU_T_STRING);
}

ZU_API ZU_RESULT ZU_CDECL ProcLine(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const int64_t n = level_argument(count, ap);
  va_end(ap);
  if (n == 0) return ZuResult(uiLineNum_RT, ZU_T_LONGINT);
  const ZU_ACTIVATION *r = level_record(n < 0 ? n : n - 1);  // negative: no level
  return ZuResult(r ? r->dwCallerLine : 0, ZU_T_LONGINT);
}

ZU_API ZU_RESULT ZU_CDECL ProcFile(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const ZU_ACTIVATION *r = level_record(level_argument(count, ap));
  va_end(ap);
  return ZuResult(r ? Symbol2String(r->symModule) : 0, ZU_T_STRING);
}

ZU_API ZU_RESULT ZU_CDECL _ProcEBP(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const ZU_ACTIVATION *r = level_record(level_argument(count, ap));
  va_end(ap);
  return ZuResult(r ? r->dwFrame : 0, ZU_T_PTR);
}

// --- evaluation stack ------------------------------------------------------------------------
ZU_API ZU_EVALPAIR *ZU_STDCALL _GetEvalStack(void) { return eval_position(); }
ZU_API void ZU_STDCALL _ResetEvalStack(ZU_EVALPAIR *position) {
  // Only a position inside the stack is taken; anything else would break invariant 3.
  if (position >= eval_base() && position <= eval_base() + ZU_EVAL_STACK_PAIRS)
    eval_reset(position);
}

// --- stack entry points ----------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL _Run(const char *cmd) {
  const int32_t pid = zu::platform::start_command(cmd);
  if (pid > 31) return static_cast<uint32_t>(pid);
  if (pid > 0) return 32;
  return pid == -12 /* ENOMEM */ || pid == -11 /* EAGAIN */ ? 0 : 2;
}

ZU_API ZU_RESULT ZU_STDCALL _SendClassParams(uint32_t obj, uint32_t sym, uint32_t args) {
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
  send_hook send = current_send_hook();
  if (!send) return ZuResult(0, ZU_T_NIL);
  const uint32_t n = zu::values::array_count(args);
  USUAL small[16];
  USUAL *list = n <= 16 ? small : static_cast<USUAL *>(MemAlloc(n * sizeof(USUAL)));
  if (!list) return ZuResult(0, ZU_T_NIL);
  // Copied just before the send: nothing allocates between the copy and the call.
  for (uint32_t i = 0; i < n; ++i) {
    const USUAL *e = zu::gc::array_slot(args, i);
    list[i] = e ? *e : USUAL{0, ZU_T_NIL};
  }
  struct release {
    USUAL *p, *small;
    ~release() {
      if (p != small) MemFree(p);
    }
  } guard{list, small};
  return send(USUAL{obj, ZU_T_OBJECT}, sym, list, n);
}

ZU_API uint32_t ZU_STDCALL _PII(void) {
  ticks_at_start_set(zu::platform::tick_count());
  return activations_create() ? 0 : ZU_EG_MEM;
}

ZU_API void ZU_STDCALL _PIX(void) {
  activations_free();
  zu::platform::reap_commands();
}
