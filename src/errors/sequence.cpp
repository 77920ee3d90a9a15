// BEGIN SEQUENCE and BREAK: the label stack, LabelJump, SetJmp/LongJmp, the internal-error
// path, the exit functions and the error level.
//
// How a BREAK travels: the one raise point (unwind_to) starts a forced unwind with the
// runtime's BREAK exception. The unwinder walks the frames from the BREAK towards the
// function that entered the sequence and runs the cleanups of each (destructors of the
// runtime, the drivers and native code: locks, files, buffers, root guards). The stop
// function halts at the first frame whose canonical frame address lies above the label's
// stack pointer, that is at the function that entered the sequence; then the state the
// label recorded is restored and execution resumes at the recover address with the BREAK
// value in EAX:EDX. No catch(...) may stand in the way: runtime code holds resources in
// RAII guards only.
//
// Invariants:
//  - 0 <= depth <= capacity <= 1820; labels[0 .. depth-1] are the active sequences.
//  - A BREAK never restores state before the frames in between have run their cleanups
//    (their root guards put back older root tops; the label's position is applied last).
#include "core/startup.h"
#include "core/subsystems.h"

#include <zuleno/window.h>
#include "errors/errors.h"
#include "errors/sequence.h"
#include "memory/dynmem.h"
#include "platform/platform.h"
#include "symbols/atom_numbers.h"

#include <zuleno/dynmem.h>
#include <zuleno/nation.h>
#include <zuleno/runtime.h>
#include <zuleno/sequence.h>
#include <zuleno/staticmem.h>

#include <unwind.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" const char *ZU_STDCALL SysGetAtomName(uint32_t atom);

extern "C" [[noreturn]] void zu_resume(uint32_t esp, uint32_t ebp, uint32_t eip, uint32_t eax,
                                       uint32_t edx, const uint32_t *callee_saved);

namespace zu::seq {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
constexpr int kQuitCode = 5333;

ZU_LABEL *labels;
uint32_t depth;
uint32_t capacity;
uint32_t int_error_flag;

// The calling support's stacks (see set_stack_ops); before they are handed over, as they
// read before their start.
uint32_t no_depth() { return 0; }
ZU_ACTIVATION *no_record(uint32_t) { return nullptr; }
void no_pop(uint32_t) {}
ZU_EVALPAIR *no_position() { return nullptr; }
void no_reset(ZU_EVALPAIR *) {}
stack_ops stacks{no_depth, no_record, no_pop, no_position, no_reset};

// What the stop function restores and where it resumes.
struct pending_break {
  uint32_t target_stack;
  uint32_t frame;
  uint32_t resume;
  USUAL value;
  bool full;          // a label (everything restored) or a jump buffer (less)
  ZU_LABEL saved;     // the state to restore
};
pending_break pending;
_Unwind_Exception break_exception;

void sequence_error(uint32_t sym, const char *func, bool can_default, bool can_subst) {
  MyErrorClear();
  ErrInfo &r = zu::errors::current();
  r.dwGenCode = ZU_EG_SEQUENCE;
  r.dwMaxSize = ZU_LABEL_CAPACITY;
  r.symFunc = sym;
  r.pszFuncName = func;
  r.fCanDefault = can_default;
  r.fCanSubstitute = can_subst;
  MyErrorExec();
}

// Restores the recorded state and jumps: the last step of every BREAK. callee_saved holds
// EBX, ESI and EDI as the target function had them at its call (from the unwinder), so it
// resumes with its own registers, the PIC register among them.
[[noreturn]] void finish(const uint32_t *callee_saved) {
  const ZU_LABEL &s = pending.saved;
  if (zu::gc::started()) zu::gc::set_root_top(reinterpret_cast<ZU_KIDSTACKENTRY *>(s.rootPos));
  uiStackTop_RT = s.stackTop;
  if (pending.full) {
    if (stacks.depth() > s.actDepth) {
      if (zu::gc::started()) _SetRegisterKids(s.kids);
      stacks.pop_to(s.actDepth);
    }
    if (zu::gc::started())
      while (_DynLocks() > s.locks) DynUnLock();
    // A label recorded before the stacks were handed over has no position to go back to.
    if (s.evalPos) stacks.eval_reset(reinterpret_cast<ZU_EVALPAIR *>(s.evalPos));
  } else {
    stacks.pop_to(s.actDepth);
  }
  zu::errors::current().dwGenCode = 0;
  uiTries_RT = 0;
  _ResetErrorExecInfo();
  MathInit();
  zu_resume(pending.target_stack, pending.frame, pending.resume, pending.value.value,
            pending.value.type, callee_saved);
}

_Unwind_Reason_Code stop_at_target(int, _Unwind_Action actions, _Unwind_Exception_Class,
                                   _Unwind_Exception *, _Unwind_Context *ctx, void *) {
  if (!(actions & _UA_END_OF_STACK)) {
    uintptr_t cfa = _Unwind_GetCFA(ctx);
    if (cfa <= pending.target_stack) return _URC_NO_REASON;  // a frame in between: clean it
    // DWARF register numbers of EBX, ESI, EDI on this target.
    static uint32_t regs[3];
    regs[0] = static_cast<uint32_t>(_Unwind_GetGR(ctx, 3));
    regs[1] = static_cast<uint32_t>(_Unwind_GetGR(ctx, 6));
    regs[2] = static_cast<uint32_t>(_Unwind_GetGR(ctx, 7));
    finish(regs);
  }
  finish(nullptr);
}

// The one raise point of BREAK.
[[noreturn]] void unwind_to(const pending_break &p) {
  pending = p;
  memset(&break_exception, 0, sizeof break_exception);
  memcpy(&break_exception.exception_class, "ZULEBRK\0", 8);
  _Unwind_ForcedUnwind(&break_exception, stop_at_target, nullptr);
  // A frame without unwind information stopped the walk: resume without the cleanups
  // rather than lose the sequence.
  finish(nullptr);
}

uint32_t root_position() {
  return zu::gc::started() ? reinterpret_cast<uint32_t>(zu::gc::root_top()) : 0;
}

// The text of the running procedure for internal-error messages.
void append_procedure(char *buf, size_t size) {
  ZU_ACTIVATION *a = stacks.record_at(0);
  if (!a) return;
  const char *name = SysGetAtomName(a->symFunc);
  if (!name || !*name) return;
  size_t used = strlen(buf);
  snprintf(buf + used, size - used, "%s(), Line %5u\r\n", name, uiLineNum_RT);
}

}  // namespace

void label_push_at(uint32_t recover, uint32_t frame, uint32_t stack) {
  ++depth;
  if (depth > capacity) {
    ZU_LABEL *grown = nullptr;
    if (capacity < ZU_LABEL_CAPACITY) {
      uint32_t cap = capacity + 10;
      grown = static_cast<ZU_LABEL *>(labels ? MemRealloc(labels, cap * sizeof(ZU_LABEL))
                                             : MemAlloc(cap * sizeof(ZU_LABEL)));
      if (grown) {
        labels = grown;
        capacity = cap;
      }
    }
    if (!grown) {
      // The sequence is not entered: the depth goes back before the handler runs, so no
      // entry past the end of the array is ever counted.
      --depth;
      sequence_error(kSymLabelPush, "BEGIN SEQUENCE", false, false);
      return;
    }
  }
  ZU_LABEL &e = labels[depth - 1];
  e.recover = recover;
  e.frame = frame;
  e.stack = stack;
  e.rootPos = root_position();
  e.actDepth = stacks.depth();
  e.stackTop = uiStackTop_RT;
  e.locks = zu::gc::started() ? _DynLocks() : 0;
  e.kids = zu::gc::started() ? _GetRegisterKids() : 0;
  e.evalPos = reinterpret_cast<uint32_t>(stacks.eval_position());
}

void label_pop() {
  if (depth == 0) {
    sequence_error(kSymLabelPop, "END SEQUENCE", true, false);
    return;
  }
  --depth;
}

// BREAK with a value; returns (NIL) only when the innermost label is stale.
ZU_RESULT label_jump(USUAL v, uint32_t caller_stack) {
  if (depth == 0) {
    fflush(nullptr);
    exit(kQuitCode);
  }
  const ZU_LABEL &e = labels[depth - 1];
  if (e.stack < caller_stack) {
    sequence_error(kSymLabelJump, "BREAK", false, true);
    return ZuResult(0, ZU_T_NIL);
  }
  pending_break p{};
  p.target_stack = e.stack;
  p.frame = e.frame;
  p.resume = e.recover;
  p.value = v;
  p.full = true;
  p.saved = e;
  unwind_to(p);
}

uint32_t label_depth() { return depth; }

void set_stack_ops(const stack_ops &ops) { stacks = ops; }

void reset() {
  if (labels) MemFree(labels);
  labels = nullptr;
  depth = capacity = 0;
  int_error_flag = 0;
}

}  // namespace zu::seq

using namespace zu::seq;

extern "C" void zu_label_push_at(uint32_t recover, uint32_t frame, uint32_t stack) {
  label_push_at(recover, frame, stack);
}
extern "C" void zu_label_pop_internal(void) { label_pop(); }

ZU_API void ZU_STDCALL LabelPush(uint32_t recover) {
  uint32_t *fp = static_cast<uint32_t *>(__builtin_frame_address(0));
  // The caller's stack pointer after this call: above our return address and argument.
  label_push_at(recover, fp[0], reinterpret_cast<uint32_t>(fp) + 12);
}

ZU_API void LabelPop(void) { label_pop(); }

ZU_API ZU_RESULT ZU_STDCALL LabelJump(USUAL value) {
  uint32_t *fp = static_cast<uint32_t *>(__builtin_frame_address(0));
  return label_jump(value, reinterpret_cast<uint32_t>(fp) + 16);
}

ZU_API uint32_t CanBreak(void) { return depth ? 1 : 0; }
ZU_API uint32_t __BreakAddr(void) { return depth ? labels[depth - 1].recover : 0; }
ZU_API void __Break(void) {}

ZU_API int32_t ZU_STDCALL SetJmp(ZU_JMPBUF *buf) {
  uint32_t *fp = static_cast<uint32_t *>(__builtin_frame_address(0));
  buf->resume = fp[1];
  buf->frame = fp[0];
  buf->stack = reinterpret_cast<uint32_t>(fp) + 12;
  buf->rootPos = zu::gc::started() ? reinterpret_cast<uint32_t>(zu::gc::root_top()) : 0;
  buf->actDepth = zu::seq::stacks.depth();
  buf->stackTop = uiStackTop_RT;
  return 0;
}

ZU_API void ZU_STDCALL LongJmp(ZU_JMPBUF *buf, int32_t value) {
  uint32_t *fp = static_cast<uint32_t *>(__builtin_frame_address(0));
  uint32_t caller_stack = reinterpret_cast<uint32_t>(fp) + 16;
  if (buf->stack < caller_stack) {
    MyErrorClear();
    ErrInfo &r = zu::errors::current();
    r.dwGenCode = ZU_EG_SEQUENCE;
    r.dwMaxSize = ZU_LABEL_CAPACITY;
    r.symFunc = kSymLongJmp;
    r.pszFuncName = "BREAK";
    r.fCanSubstitute = 1;
    MyErrorExec();
    return;
  }
  zu::seq::pending_break p{};
  p.target_stack = buf->stack;
  p.frame = buf->frame;
  p.resume = buf->resume;
  p.value = USUAL{static_cast<uint32_t>(value ? value : -1), 0};
  p.full = false;
  p.saved.rootPos = buf->rootPos;
  p.saved.actDepth = buf->actDepth;
  p.saved.stackTop = buf->stackTop;
  zu::seq::unwind_to(p);
}

ZU_API void ZU_STDCALL _IError(uint32_t number, uint32_t mode, const char *text) {
  static char message[1024];
  // The nation text of the general code, read without allocating (the collector may be
  // what failed); without a nation text the number stands alone.
  const uint32_t which =
      number < ZU_NMSG_GENERAL_COUNT ? ZU_NMSG_GENERAL + number : uint32_t(ZU_NMSG_GENERAL_OTHER);
  const char *general = number ? zu::nation::message_text(which) : "";
  if (number == 0) snprintf(message, sizeof message, "Internal Error\r\n");
  else if (general && *general) snprintf(message, sizeof message, "%s\r\n", general);
  else snprintf(message, sizeof message, "Internal Error %u\r\n", number);
  if (text && *text) {
    size_t used = strlen(message);
    snprintf(message + used, sizeof message - used, "%s\r\n", text);
  }
  append_procedure(message, sizeof message);
  uiErrorLevel_RT = 3;
  int_error_flag = 3;
  // The error dialog with one default "Ok" (a prompt on a terminal, standard error else).
  ErrorMessageBox(message, "", 0, ZU_BTN_DEFAULT | ZU_BTN_OK, 0);
  zu::errors::current().symExtra = kSymQuit;
  if (mode == 2) {
    // The dialog has closed: the flag is clear again, the level stays 3.
    int_error_flag = 0;
    return;
  }
  // The fatal exit shows the nation library's closing text when it has one.
  const char *closing = zu::nation::message_text(ZU_NMSG_FATAL_EXIT);
  if (closing && *closing) zu::platform::message_box("", closing, 0);
  fflush(nullptr);
  zu::platform::exit_now(3);
}

extern "C" void zu_ierr(const char *text, uint32_t number, uint32_t mode, const char *source) {
  uint32_t saved = uiIErrStatOff_RT;
  uiIErrStatOff_RT = reinterpret_cast<uint32_t>(source);
  if (number == 0) {
    number = mode & 0xFF;
    mode >>= 8;
  }
  _IError(number, mode, text);
  uiIErrStatOff_RT = saved;
}

ZU_API void ZU_STDCALL SetIntError(uint32_t level) { int_error_flag = level; }
ZU_API uint32_t ZU_STDCALL GetIntError(void) { return int_error_flag ? 1 : 0; }

ZU_API ZU_RESULT ZU_CDECL ErrorLevel(uint32_t count, ...) {
  if (int_error_flag) {
    uiErrorLevel_RT = int_error_flag;
    return ZuResult(int_error_flag, ZU_T_LONGINT);
  }
  uint32_t before = uiErrorLevel_RT;
  if (ZU_COUNT_ARGS(count) >= 1) {
    va_list ap;
    va_start(ap, count);
    USUAL a = va_arg(ap, USUAL);
    va_end(ap);
    zu::errors::set_counter(a, &uiErrorLevel_RT, kSymErrorLevel, __builtin_frame_address(0));
  }
  return ZuResult(before, ZU_T_LONGINT);
}

ZU_API void _Quit(void) {
  // Whatever the program wrote is flushed and its exit procedures run before it ends.
  if (_GetRTCount()) RTExit();
  fflush(nullptr);
  exit(kQuitCode);
}

ZU_API void _DebugExit(void) {
  void *proc = lpvExitProc_RT;
  if (!proc) return;
  __asm__ volatile("call *%1" : : "a"(-533), "r"(proc) : "ecx", "edx", "memory", "cc");
}

ZU_API void ZU_STDCALL _DebugHardExit(void) { zu::platform::exit_now(-1); }

ZU_API ZU_RESULT ZU_CDECL _TypeErrorGen(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  USUAL rec = ZU_COUNT_ARGS(count) >= 1 ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  va_end(ap);
  uint32_t code = 0;
  if (rec.type == ZU_T_PTR && rec.value) code = reinterpret_cast<const ErrInfo *>(rec.value)->dwGenCode;
  uint32_t *fp = static_cast<uint32_t *>(__builtin_frame_address(0));
  return label_jump(USUAL{code, 0}, reinterpret_cast<uint32_t>(fp) + 8);
}
