// The raisers of runtime errors: each clears the current error record, fills the fields of
// its kind of error and hands the record to ErrorExec; the database helpers post records
// (PutError) and raise them on request; Afail reports assertion failures.
//
// Invariants:
//  - A raiser leaves the calling thread's root stack exactly as it found it.
//  - Every text a raiser produces lives in the scratch area, the operator text area or a
//    constant, each written with a bound: nothing is copied past the end of its buffer.
//  - The runtime argument list holds at most 64 values; an argument number above 64 is
//    recorded as it is but only the first 64 entries are built.
#include "base/values.h"
#include "core/subsystems.h"
#include "errors/errors.h"
#include "memory/dynmem.h"
#include "platform/platform.h"

#include <zuleno/dynmem.h>
#include <zuleno/runtime.h>

#include <cstdio>
#include <cstring>

extern "C" const char *ZU_STDCALL SysGetAtomName(uint32_t atom);

namespace zu::errors {
namespace {

constexpr uint32_t kFrameFlag = 0x80000000u;
constexpr uint32_t kArgListSize = 64;

// The runtime argument list: two 16-bit counts, then the values.
struct arg_list {
  uint16_t count1;
  uint16_t count2;
  USUAL values[kArgListSize];
};
arg_list runtime_args;

// The operator text area of the operator raisers.
char operator_text[32];
// Fallback for texts when the runtime's scratch area does not exist.
char fallback_scratch[512];

// The descriptor that marks a root-stack entry as the failing caller's argument frame: a
// block of local USUALs whose counts lie at frame + 8 (the count word).
const uint32_t frame_marker[1] = {0x80000000u};

char *scratch() {
  return lpbScratchData_RT ? reinterpret_cast<char *>(lpbScratchData_RT) : fallback_scratch;
}
uint32_t scratch_size() { return lpbScratchData_RT ? uiScratchSize_RT : sizeof fallback_scratch; }

// The text form of a value in the scratch area.
const char *value_text(USUAL v) {
  if (v.type & ZU_T_REF) {
    // A reference shows the value it refers to when that is a USUAL.
    if ((v.type & 0x7F) == ZU_T_USUAL && v.value &&
        zu::platform::readable(reinterpret_cast<const void *>(v.value), sizeof(USUAL)))
      v = *reinterpret_cast<const USUAL *>(v.value);
  }
  zu::values::text_form(v, scratch(), scratch_size());
  return scratch();
}

const char *scratch_text(const char *text) {
  snprintf(scratch(), scratch_size(), "%s", text ? text : "");
  return scratch();
}

// The operand of the direct near call (0xE8) that ends at the frame's return address, or
// 0 when that instruction is not such a call; both reads are probed first.
uint32_t call_operand(const uint32_t *frame) {
  uint32_t operand = 0;
  if (zu::platform::readable(frame + 1, 4)) {
    const uint8_t *ret = reinterpret_cast<const uint8_t *>(frame[1]);
    if (zu::platform::readable(ret - 5, 5) && ret[-5] == 0xE8) memcpy(&operand, ret - 4, 4);
  }
  return operand;
}

// One raise: the steps every raiser shares around its own fields.
class raise_scope {
 public:
  raise_scope(uint32_t sym, void *frame) : saved_top_(started() ? zu::gc::root_top() : nullptr) {
    ErrInfo &r = current();
    memset(&r, 0, sizeof r);
    r.pszSubSystem = "BASE";
    if (frame) {
      const uint32_t *f = static_cast<const uint32_t *>(frame);
      if (sym & kFrameFlag) {
        sym &= ~kFrameFlag;
        if (started()) {
          zu::gc::push_root(reinterpret_cast<uint32_t>(frame), frame_marker);
          pushed_marker_ = true;
        }
        r.pArgs = const_cast<uint32_t *>(f + 2);
      }
      r.dwCallOperand = call_operand(f);
    }
    r.symFunc = sym & ~kFrameFlag;
  }

  // Retry counter and final touches, then ErrorExec.
  ZU_RESULT exec() {
    ErrInfo &r = current();
    if (r.fCanRetry) ++uiTries_RT;
    else uiTries_RT = 0;
    r.dwTries = uiTries_RT;
    r.symExtra = 0;
    if (!r.pszSubSystem || !*r.pszSubSystem) r.pszSubSystem = "BASE";
    return ErrorExec(&r);
  }

  ~raise_scope() {
    if (!started()) return;
    if (pushed_marker_) {
      ZU_KIDSTACKENTRY *top = zu::gc::root_top();
      if (top && top[-1].descriptor == reinterpret_cast<uint32_t>(frame_marker))
        zu::gc::set_root_top(top - 1);
    }
    zu::gc::set_root_top(saved_top_);
  }

 private:
  static bool started() { return zu::gc::started(); }
  ZU_KIDSTACKENTRY *saved_top_;
  bool pushed_marker_ = false;
};

// Keeps the runtime argument list's values alive while the handler runs: one root-stack
// entry whose descriptor covers all 64 slots (4 bytes above the entry's base).
const uint32_t args_descriptor[3] = {1, 4, kArgListSize | ZU_ROOT_USUAL};
struct args_root {
  ZU_KIDSTACKENTRY *saved = nullptr;
  args_root() {
    if (!zu::gc::started()) return;
    saved = zu::gc::root_top();
    zu::gc::push_root(reinterpret_cast<uint32_t>(runtime_args.values) - 4, args_descriptor);
  }
  ~args_root() {
    if (saved) zu::gc::set_root_top(saved);
  }
};

// Fills the runtime argument list with n entries, the last one the given value.
void build_args(uint32_t n, const USUAL *values, uint32_t nvalues) {
  uint32_t built = n < kArgListSize ? n : kArgListSize;
  runtime_args.count1 = runtime_args.count2 = static_cast<uint16_t>(built);
  for (uint32_t i = 0; i < kArgListSize; ++i) runtime_args.values[i] = USUAL{0, ZU_T_NIL};
  for (uint32_t i = 0; i < nvalues && i < built; ++i)
    runtime_args.values[built - nvalues + i] = values[i];
  current().pArgs = &runtime_args;
}

const char *symbol_name(uint32_t sym) {
  const char *name = sym ? SysGetAtomName(sym) : nullptr;
  return name ? name : "";
}

// The answer code of the database helpers.
int32_t answer_code(ZU_RESULT res, const ErrInfo &r) {
  USUAL a = ZuUsualOf(res);
  if (a.type != ZU_T_LOGIC) return -1;
  if (!a.value && r.fCanDefault) return 0;
  if (a.value && r.fCanRetry) return 1;
  return -1;
}

int32_t raise_posted() {
  ErrInfo &r = current();
  r.dwSeverity = 3;
  ZU_RESULT res = ErrorExec(&r);
  return answer_code(res, r);
}

void processor_error(uint32_t gen, uint32_t sym) {
  raise_scope s(0, nullptr);
  ErrInfo &r = current();
  r.pszSubSystem = "ZU-CODE";
  r.dwSeverity = 2;
  r.dwGenCode = gen;
  r.fCanDefault = 1;
  r.symFunc = sym;
  s.exec();
}

// A variable that cannot be read or assigned (gen, the operation "GET" or "PUT"): the
// handler may retry or give a default.
void no_variable_error(uint32_t sym, uint32_t var_sym, void *frame, uint32_t gen,
                       const char *operation) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = gen;
  r.fCanDefault = 1;
  r.fCanRetry = 1;
  r.pszOperation = operation;
  r.pszArg = scratch_text(symbol_name(var_sym));
  s.exec();
}

}  // namespace
}  // namespace zu::errors

using namespace zu::errors;

ZU_API ZU_RESULT ZU_STDCALL MyTypeError(uint32_t sym, USUAL value, uint32_t argNum,
                                        uint32_t typeRequired, uint32_t substType,
                                        uint32_t options, void *frame) {
  zu::gc::root_guard keep(&value);
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwArgNum = argNum;
  r.dwTypeRequired = typeRequired;
  r.dwGenCode = ZU_EG_DATATYPE;
  if (options & ZU_TE_DEFAULT) {
    r.fCanDefault = 1;
  } else if (!(options & ZU_TE_NOSUBST)) {
    r.fCanSubstitute = 1;
    r.dwSubstType = substType;
  }
  r.dwArgType = value.type;
  r.pszArg = value_text(value);
  build_args(argNum, &value, 1);
  args_root keep_args;
  return s.exec();
}

ZU_API void ZU_STDCALL MyNullArrayError(uint32_t sym, uint32_t argNum, uint32_t substType,
                                        void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_ARG;
  r.fCanSubstitute = 1;
  r.dwArgNum = argNum;
  r.dwSubstType = substType;
  r.pszOperation = "NULL_ARRAY";
  r.pszArg = "NULL_ARRAY";
  s.exec();
}

ZU_API void ZU_STDCALL MyNoVarGetError(uint32_t sym, uint32_t varSym, void *frame) {
  no_variable_error(sym, varSym, frame, ZU_EG_NOVARGET, "GET");
}

ZU_API void ZU_STDCALL MyNoVarPutError(uint32_t sym, uint32_t varSym, void *frame) {
  no_variable_error(sym, varSym, frame, ZU_EG_NOVARPUT, "PUT");
}

ZU_API void ZU_STDCALL MyNoClassError(uint32_t sym, uint32_t classSym, uint32_t substType,
                                      void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_NOVARGET;
  r.fCanSubstitute = 1;
  r.dwSubstType = substType;
  r.pszArg = scratch_text(symbol_name(classSym));
  s.exec();
}

ZU_API void ZU_STDCALL MyBoundError(uint32_t sym, USUAL *array, uint32_t index, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_BOUND;
  r.fCanSubstitute = 1;
  r.dwMaxSize = (array && array->type == ZU_T_ARRAY) ? zu::values::array_count(array->value) : 0;
  snprintf(scratch(), scratch_size(), "%u", index);
  r.pszArg = scratch();
  s.exec();
}

ZU_API void ZU_STDCALL MyStrOverError(uint32_t sym, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_STROVERFLOW;
  r.fCanSubstitute = 1;
  r.dwMaxSize = 65520;
  r.dwSubstType = ZU_T_STRING;
  s.exec();
}

ZU_API void ZU_STDCALL MyNumOverError(uint32_t sym, const char *text, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_NUMOVERFLOW;
  r.fCanDefault = 1;
  r.pszArg = scratch_text(text);
  s.exec();
}

ZU_API void ZU_STDCALL MyNumOverSubstError(uint32_t sym, const char *text, uint32_t substType,
                                           void *frame) {
  MathInit();
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_NUMOVERFLOW;
  r.fCanSubstitute = 1;
  r.dwSubstType = substType;
  r.pszArg = scratch_text(text);
  s.exec();
}

ZU_API void ZU_STDCALL MyZeroDivLongError(uint32_t sym, int32_t dividend, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_ZERODIV;
  r.fCanSubstitute = 1;
  r.dwSubstType = ZU_T_LONGINT;
  snprintf(scratch(), scratch_size(), "%d", dividend);
  r.pszArg = scratch();
  s.exec();
}

ZU_API void ZU_STDCALL MyZeroDivDwordError(uint32_t sym, uint32_t dividend, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_ZERODIV;
  r.fCanSubstitute = 1;
  r.dwSubstType = ZU_T_DWORD;
  snprintf(scratch(), scratch_size(), "%u", dividend);
  r.pszArg = scratch();
  s.exec();
}

ZU_API void ZU_STDCALL MyRoErrorArray(uint32_t sym, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_READONLY;
  r.fCanDefault = 1;
  r.pszFuncName = "ArrayProtect()";
  s.exec();
}

ZU_API void ZU_STDCALL MyPtrError(uint32_t sym, uint32_t ptr, uint32_t argNum, void *frame) {
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_BADPTR;
  r.fCanDefault = 0;
  r.dwArgNum = argNum;
  r.dwArgType = ZU_T_PTR;
  snprintf(scratch(), scratch_size(), "%08X", ptr);
  r.pszArg = scratch();
  s.exec();
}

ZU_API void ZU_STDCALL MyDynPtrErrorExec(const char *text) {
  raise_scope s(0, nullptr);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_BADDYNPTR;
  r.symFunc = kSymCollect;
  r.pszFuncName = scratch_text(text);
  s.exec();
}

ZU_API void ZU_STDCALL MyEulerError1(uint32_t sym, USUAL operand, uint32_t substType,
                                     const char *op, void *frame) {
  zu::gc::root_guard keep(&operand);
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_WRONGOPS;
  snprintf(operator_text, sizeof operator_text, "%s", op ? op : "");
  r.pszOperation = operator_text;
  r.dwArgType = operand.type;
  r.dwSubstType = substType;
  build_args(1, &operand, 1);
  args_root keep_args;
  r.dwArgNum = 1;
  r.pszArg = value_text(operand);
  s.exec();
}

ZU_API void ZU_STDCALL MyEulerError2(uint32_t sym, USUAL left, USUAL right, uint32_t substType,
                                     const char *op, void *frame) {
  USUAL both[2] = {left, right};
  zu::gc::root_guard keep(both, 2);
  raise_scope s(sym, frame);
  ErrInfo &r = current();
  r.dwGenCode = ZU_EG_WRONGOPS;
  r.fCanSubstitute = 1;
  const char *right_text = value_text(both[1]);
  uint32_t type_name = TypeString(both[1].type);
  snprintf(operator_text, sizeof operator_text, "%s, Arg:%s, Type:%s", op ? op : "",
           right_text, zu::values::string_text(type_name));
  r.pszOperation = operator_text;
  r.dwTypeRequired = both[0].type;
  r.dwArgType = both[1].type;
  build_args(2, both, 2);
  args_root keep_args;
  r.dwArgNum = 2;
  r.dwSubstType = substType;
  r.pszArg = right_text;
  s.exec();
}

// The processor-level raisers are reached through stubs that preserve every register.
extern "C" void zu_ref_err(void) { processor_error(ZU_EG_BADREF, 0); }
extern "C" void zu_overflow_err(void) { processor_error(ZU_EG_NUMOVERFLOW, 0); }
extern "C" void zu_divzero_err(void) { processor_error(ZU_EG_ZERODIV, 0); }
extern "C" void zu_overflow_err_conv(void) { processor_error(ZU_EG_NUMOVERFLOW, kSymConv); }
extern "C" void zu_prot_err(void) { processor_error(ZU_EG_PROTECTION, 0); }

ZU_API void ZU_STDCALL MyErrorClear(void) {
  ErrInfo &r = current();
  memset(&r, 0, sizeof r);
  r.pszSubSystem = "BASE";
}

ZU_API ZU_RESULT ZU_STDCALL MyErrorExec(void) {
  ErrInfo &r = current();
  if (r.fCanRetry) ++uiTries_RT;
  else uiTries_RT = 0;
  r.dwTries = uiTries_RT;
  if (!r.pszSubSystem || !*r.pszSubSystem) r.pszSubSystem = "BASE";
  return ErrorExec(&r);
}

ZU_API ZU_RESULT ZU_STDCALL MyArgPszErrorExec(const char *text) {
  current().pszArg = scratch_text(text);
  return MyErrorExec();
}

ZU_API void ZU_STDCALL MyStackError(uint32_t sym, void *frame) {
  // Clears the record and takes the frame's information (argument area, call operand);
  // the caller raises later. Nothing is registered on the root stack here.
  ErrInfo &r = current();
  memset(&r, 0, sizeof r);
  r.pszSubSystem = "BASE";
  if (frame) {
    const uint32_t *f = static_cast<const uint32_t *>(frame);
    if (sym & kFrameFlag) r.pArgs = const_cast<uint32_t *>(f + 2);
    r.dwCallOperand = call_operand(f);
  }
  r.symFunc = sym & ~kFrameFlag;
}

ZU_API void ZU_STDCALL MyStackErrorFar(void) {}
ZU_API void ZU_STDCALL _StackErr(void) {}

ZU_API int32_t ZU_STDCALL PutError(const ErrInfo *info) {
  ErrInfo copy = *info;
  // The description is the nation message of the subcode (in the nation message buffer);
  // a description of the caller's own stays when the nation library has no text for it.
  if (copy.dwSubCode != 0) {
    const char *text = zu::nation::message_text(copy.dwSubCode);
    if (*text || !copy.pszDescription) copy.pszDescription = text;
  }
  const char **texts[] = {&copy.pszSubSystem, &copy.pszOperation, &copy.pszFuncName,
                          &copy.pszFileName, &copy.pszArg};
  for (const char **t : texts)
    if (*t) *t = MsgGetString(*t);
  current() = copy;
  return -1;
}

ZU_API int32_t ZU_STDCALL ArgError(USUAL *value, uint32_t subCode, uint32_t raise) {
  ErrInfo r{};
  r.pszSubSystem = "DBCMD";
  r.dwGenCode = ZU_EG_ARG;
  r.dwSeverity = 2;
  r.fCanDefault = 1;
  r.dwSubCode = subCode;
  if (value) {
    r.pszArg = value_text(*value);
    r.dwArgType = value->type;
  }
  PutError(&r);
  return raise ? raise_posted() : -1;
}

ZU_API int32_t ZU_STDCALL xNoTableError(uint32_t raise) {
  ErrInfo r{};
  r.pszSubSystem = "DBCMD";
  r.dwGenCode = ZU_EG_NOTABLE;
  r.dwSubCode = ZU_DBSUB_NO_TABLE;
  r.dwSeverity = 2;
  r.fCanDefault = 1;
  PutError(&r);
  return raise ? raise_posted() : -1;
}

ZU_API int32_t ZU_STDCALL _eError(void) { return raise_posted(); }

ZU_API ZU_RESULT ZU_STDCALL Afail(const char *expr, const char *situation, const char *file,
                                  uint32_t line) {
  char text[1024];
  snprintf(text, sizeof text, "%s\r\nSituation: %s\r\nFILE: %s\r\nLINE: %u", expr ? expr : "",
           situation ? situation : "", file ? file : "", line);
  zu::platform::message_box("Assertion failed", text, 0);
  ErrInfo r{};
  r.dwGenCode = ZU_EG_INTERNAL;
  r.dwSeverity = 2;
  r.dwSubCode = ZU_DBSUB_ASSERTION;
  PutError(&r);
  return ErrorExec(&current());
}

ZU_API int32_t ZU_STDCALL ErrMsg(const char *text) {
  char line[1024];
  snprintf(line, sizeof line, "RUNTIME: %s\n", text ? text : "");
  zu::platform::write_stderr(line);
  return 1;
}

ZU_API int32_t ZU_STDCALL ErrMsgN(const char *text, uint32_t value, uint32_t type) {
  char line[1024];
  int n = snprintf(line, sizeof line, "%s", text ? text : "");
  if (n < 0) n = 0;
  size_t used = static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1;
  switch (type) {
    case ZU_T_LONGINT:
      snprintf(line + used, sizeof line - used, "%d", static_cast<int32_t>(value));
      break;
    case ZU_T_STRING:
    case ZU_T_PSZ:
      snprintf(line + used, sizeof line - used, "%s",
               value ? reinterpret_cast<const char *>(value) : "");
      break;
    case ZU_T_SYMBOL: snprintf(line + used, sizeof line - used, "%s", symbol_name(value)); break;
    case ZU_T_PTR: snprintf(line + used, sizeof line - used, "%08X", value); break;
    default: break;
  }
  return ErrMsg(line);
}
