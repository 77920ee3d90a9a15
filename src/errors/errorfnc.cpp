// The error handler: the current error record, ErrorExec with the generator protocol, the
// error block and its recursion guard, ErrorBuild/ErrorBlock/ErrorFunc/ErrorCount, and the
// message-string table.
//
// Invariants:
//  - The error block USUAL and the generator address are the handler's only state besides
//    the counters; the block is a collector root for as long as it is installed.
//  - running_block holds the block ErrorExec is evaluating (both words 0 when none);
//    nested_frame the stack position of the first ErrorExec entered while that block ran.
//    An error raised deeper than nested_frame while the block runs again ends the program.
//  - The error record never owns dynamic memory: its texts are constants, the scratch area
//    or copies in the message-string table.
#include "core/subsystems.h"
#include "errors/errors.h"
#include "errors/internal_min.h"
#include "memory/dynmem.h"
#include "memory/staticmem.h"

#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/nation.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" ZU_RESULT ZU_CDECL CEval(uint32_t count, ...);

namespace zu::errors {
namespace {

ErrInfo the_record;
USUAL error_block{0, ZU_T_NIL};
bool block_registered;
uint32_t generator;          // address of the generator function, 0 when unset
USUAL running_block{0, 0};
uintptr_t nested_frame;
converter the_converter;

// The message-string table: N entries of 8 bytes, word 0 the address of a static copy.
struct msg_entry {
  char *text;
  uint32_t unused;
};
msg_entry *msg_table;
uint32_t msg_count = 50;

// Function-descriptor lookup: the declared parameter count of the function at an address,
// through the module tables (0 when it is not listed).
uint32_t declared_params(uint32_t address) {
  uint32_t sym = FunctionPtr2Sym(address);
  return sym ? FParamCount(sym) : 0;
}

bool is_block(USUAL u) {
  if (u.type == ZU_T_CODEBLOCK) return u.value != 0;
  if (u.type != ZU_T_OBJECT || u.value == 0) return false;
  const uint32_t *cls = reinterpret_cast<const uint32_t *const *>(u.value)[1];
  return cls && cls[1] == 116;
}

void keep_block_rooted() {
  if (!block_registered && zu::gc::started()) {
    RegisterKid(&error_block, 1, 1);
    // The recursion guard compares the running block with the error block by address, so
    // both move together when a collection runs inside the block.
    RegisterKid(&running_block, 1, 1);
    block_registered = true;
  }
}

// Steps 1 to 3 of ErrorExec: count, find the generator, build the error object.
uint32_t build_object(ErrInfo *info) {
  ++uiErrorCount_RT;
  if (!generator) {
    generator = FunctionSym2Ptr(kSymDefErrorGen);
    if (!generator) {
      // Without a generator the program ends; the error that was being raised is shown
      // with it, so that it is not lost.
      // The error's own texts are copied first: its description may lie in the nation
      // message buffer that the next nation text overwrites.
      static char text[256];
      char error_part[192];
      snprintf(error_part, sizeof error_part, "%s%s%s",
               info->pszFuncName ? info->pszFuncName : "",
               info->pszFuncName && info->pszDescription ? " " : "",
               info->pszDescription ? info->pszDescription : "");
      const char *why = zu::nation::message_text(ZU_NMSG_NO_GENERATOR);
      snprintf(text, sizeof text, "%s; the error was: %s", *why ? why : "no error generator",
               error_part);
      internal_error(ZU_EG_INTERNAL, "ERRORFNC", text);
    }
  }
  using gen_fn = ZU_RESULT(ZU_CDECL *)(uint32_t, USUAL);
  USUAL arg{reinterpret_cast<uint32_t>(info), ZU_T_PTR};
  ZU_RESULT r = reinterpret_cast<gen_fn>(generator)(0x10001, arg);
  return static_cast<uint32_t>(r);
}

// Reads the single argument of a counted call; false unless one was passed.
bool one_arg(uint32_t count, va_list ap, USUAL *out) {
  if (ZU_COUNT_ARGS(count) < 1) return false;
  *out = va_arg(ap, USUAL);
  return true;
}

// Runtime errors found by dynamic memory reach the handler like any other.
void raise_memory_error(const zu::gc::error_report &e) {
  MyErrorClear();
  ErrInfo &r = the_record;
  r.dwGenCode = e.gen_code;
  r.symFunc = e.func_sym;
  r.pszFuncName = e.func_name;
  r.pszDescription = e.description;
  r.pszArg = e.arg;
  r.dwArgNum = e.arg_num;
  MyErrorExec();
}

}  // namespace

ErrInfo &current() { return the_record; }

void reset_handler() {
  // After a shutdown the collector's registrations are gone with it.
  if (block_registered && zu::gc::started()) {
    UnRegisterKid(&error_block);
    UnRegisterKid(&running_block);
  }
  block_registered = false;
  error_block = USUAL{0, ZU_T_NIL};
  generator = 0;
  running_block = USUAL{0, 0};
  nested_frame = 0;
  uiErrorCount_RT = 0;
  uiTries_RT = 0;
  memset(&the_record, 0, sizeof the_record);
  zu::gc::set_error_raiser(raise_memory_error);
}

bool set_counter(USUAL value, uint32_t *cell, uint32_t sym, void *frame) {
  if (value.type != ZU_T_LONGINT && value.type != ZU_T_FLOAT) return false;
  const double v = value.type == ZU_T_LONGINT
                       ? static_cast<double>(static_cast<int32_t>(value.value))
                       : *reinterpret_cast<const double *>(value.value);
  if (v >= 0 && v <= 65535) {
    *cell = static_cast<uint32_t>(v);
  } else {
    char text[32];
    snprintf(text, sizeof text, "%.0f", v);
    MyNumOverError(sym, text, frame);
  }
  return true;
}

converter set_converter(converter fn) {
  converter old = the_converter;
  the_converter = fn;
  return old;
}

ZU_RESULT convert(USUAL value, uint32_t target) {
  if (the_converter) return the_converter(value, target);
  return ZuResult(value.value, value.type);
}

}  // namespace zu::errors

using namespace zu::errors;

ZU_API ZU_RESULT ZU_STDCALL ErrorExec(ErrInfo *info) {
  if (in_start_up()) throw start_up_failed{info->dwGenCode};
  uint32_t obj = build_object(info);
  if (obj == 0) internal_error(53, "ERRORFNC", "ERROREXEC");
  if (error_block.value == 0) internal_error(49, "ERRORFNC", "ERROREXEC");

  // Recursion guard: the first error raised while the block runs enters it once more; an
  // error raised deeper inside that second run ends the program.
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (running_block.value != error_block.value || running_block.type != error_block.type) {
    nested_frame = 0;
    running_block = error_block;
  } else if (nested_frame == 0) {
    nested_frame = here;
  } else if (here < nested_frame) {
    internal_error(49, "ERRORFNC", "Error in Errorhandler");
  }

  // The record is the one process-wide record: an error raised and handled inside the
  // block fills it anew, so the options that decide what the block's answer means are
  // taken before the block runs.
  const uint32_t can_retry = info->fCanRetry, can_default = info->fCanDefault,
                 can_substitute = info->fCanSubstitute, required = info->dwTypeRequired,
                 subst_type = info->dwSubstType;
  USUAL block = error_block;
  USUAL arg{obj, ZU_T_OBJECT};
  USUAL r;
  {
    // The block is no longer running however it is left: by its answer, by BREAK, or by
    // an exception of native code passing through (which no unwind hook resets).
    struct running_scope {
      ~running_scope() { running_block = USUAL{0, 0}; }
    } running;
    r = ZuUsualOf(CEval(0x10002, block, arg));
  }

  if (r.type == ZU_T_NIL) return ZuResult(0, ZU_T_NIL);
  if (can_retry) {
    if (r.type == ZU_T_LOGIC) {
      if (!r.value) uiTries_RT = 0;
    } else {
      r = ZuUsualOf(convert(r, ZU_T_LOGIC));
    }
  }
  if (can_default && !can_retry) r = USUAL{0, ZU_T_NIL};
  if (can_substitute && r.type != required && subst_type != 0) r = ZuUsualOf(convert(r, subst_type));
  return ZuResult(r.value, r.type);
}

ZU_API uint32_t ZU_STDCALL ErrorBuild(ErrInfo *info) { return build_object(info); }

// The current error record, for compiled code and the database drivers.
ZU_API ErrInfo *ZU_STDCALL _ZUDBErrInfoPtr(void) { return &the_record; }

ZU_API ZU_RESULT ZU_CDECL ErrorBlock(uint32_t count, ...) {
  USUAL before = error_block;
  va_list ap;
  va_start(ap, count);
  USUAL a;
  bool given = one_arg(count, ap, &a);
  va_end(ap);
  if (given && a.type != ZU_T_NIL) {
    if (is_block(a)) {
      keep_block_rooted();
      error_block = a;
    } else {
      // The answer of the handler is ignored: the block stays as it was.
      MyTypeError(kSymErrorBlock, a, 1, ZU_T_CODEBLOCK, ZU_T_OBJECT, ZU_TE_DEFAULT,
                  __builtin_frame_address(0));
    }
  }
  return ZuResult(before.value, before.type);
}

ZU_API ZU_RESULT ZU_CDECL ErrorFunc(uint32_t count, ...) {
  uint32_t before = generator;
  va_list ap;
  va_start(ap, count);
  USUAL a;
  bool given = one_arg(count, ap, &a);
  va_end(ap);
  if (given && a.type != ZU_T_NIL) {
    if (a.type != ZU_T_PTR) {
      MyPtrError(kSymErrorFunc | 0x80000000u, a.value, 1, __builtin_frame_address(0));
    } else {
      uint32_t params = declared_params(a.value);
      if (params > 1) internal_error(ZU_EG_INTERNAL, "ERRORFNC", zu::nation::message_text(ZU_NMSG_BAD_GENERATOR));
      generator = a.value;
    }
  }
  return ZuResult(before, ZU_T_PTR);
}

ZU_API ZU_RESULT ZU_CDECL ErrorCount(uint32_t count, ...) {
  uint32_t before = uiErrorCount_RT;
  va_list ap;
  va_start(ap, count);
  USUAL a;
  bool given = one_arg(count, ap, &a);
  va_end(ap);
  if (given && a.type != ZU_T_NIL) {
    if (!set_counter(a, &uiErrorCount_RT, kSymErrorCount, __builtin_frame_address(0)))
      MyTypeError(kSymErrorCount, a, 1, ZU_T_LONGINT, 0, ZU_TE_DEFAULT, __builtin_frame_address(0));
  }
  return ZuResult(before, ZU_T_LONGINT);
}

ZU_API void ZU_STDCALL _ResetErrorExecInfo(void) {
  running_block = USUAL{0, 0};
  nested_frame = 0;
}

ZU_API uint32_t ZU_STDCALL MsgEntryInit(uint32_t count) {
  if (msg_table) return 1;
  if (count) msg_count = count;
  msg_table = static_cast<msg_entry *>(MemCAlloc(msg_count, sizeof(msg_entry)));
  return msg_table ? 1 : 0;
}

ZU_API void ZU_STDCALL MsgEntryExit(void) {
  if (msg_table) {
    for (uint32_t i = 0; i < msg_count; ++i)
      if (msg_table[i].text) MemFree(msg_table[i].text);
    MemFree(msg_table);
  }
  msg_table = nullptr;
  msg_count = 50;
}

ZU_API const char *ZU_STDCALL MsgGetString(const char *text) {
  if (!msg_table) return nullptr;
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  uint32_t slot = msg_count;
  for (uint32_t i = 0; i < msg_count; ++i) {
    if (!msg_table[i].text) {
      slot = i;
      break;
    }
  }
  if (slot == msg_count) {
    // Every entry is taken: recycle the table, but keep the texts the current error
    // record still points at, so that it never refers to freed memory.
    const char *in_use[5] = {the_record.pszSubSystem, the_record.pszOperation,
                             the_record.pszFuncName, the_record.pszFileName,
                             the_record.pszArg};
    const char *desc = the_record.pszDescription;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < msg_count; ++i) {
      char *t = msg_table[i].text;
      bool used = t == desc;
      for (const char *u : in_use) used = used || t == u;
      msg_table[i].text = nullptr;
      if (used) msg_table[kept++].text = t;
      else MemFree(t);
    }
    slot = kept < msg_count ? kept : 0;
    if (kept == msg_count) return nullptr;
  }
  char *copy = static_cast<char *>(MemAlloc(static_cast<uint32_t>(n)));
  if (!copy) return nullptr;
  memcpy(copy, text, n);
  msg_table[slot].text = copy;
  return copy;
}
