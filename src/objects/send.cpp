// Message send: the body of Send, _SendSelf and SendClass (their entries are assembly,
// objects_stubs.S), the C forms CSend and CSendClass, the sends the runtime makes itself,
// method calls with a built frame, the last-lookup variables and the object model's errors.
//
// A send either finds the method and lets its entry jump to it over the sender's own
// frame (count word and Self written in place of the receiver and selector words), or
// does the whole call here and hands back the result: a method that declares more
// parameters than were passed gets a new frame with NIL in the missing places; NOMETHOD
// stands in for an unknown selector; values that are not objects go to the system object.
//
// Invariants:
//  1. The lookup is one modulo of the selector and one walk of one chain of the receiver's
//     class's method table; nothing allocates between finding a method and entering it.
//  2. Arguments handed to a method are copied from the sender's frame immediately before
//     the call, with no allocation in between, so no copy can go stale.
//  3. A count word that does not cover the receiver and the selector (and the class for
//     SendClass) is refused with an argument error; it is never turned into a huge count.
#include "base/frame.h"
#include "objects/objects.h"

#include "errors/errors.h"
#include "exec/callconv.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"

#include <zuleno/errors.h>

#include <cstdio>
#include <cstring>
#include <vector>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

namespace zu::objects {
namespace {

asend_hook the_asend;
// Texts of descriptions built here (the wrong-class error).
char description[256];

// Which levels a kind of send reaches.
enum send_kind : uint32_t { kSend = 0, kSendSelf = 1, kSendClass = 2 };

inline bool reachable(uint32_t level, uint32_t kind) {
  switch (kind) {
    case kSend: return level == 0;
    case kSendSelf: return level <= 2;
    default: return level != 2;
  }
}

// A list of USUALs that lives on the stack when it is small.
struct usual_list {
  USUAL small[16];
  std::vector<USUAL> large;
  USUAL *p;
  explicit usual_list(uint32_t n) : p(small) {
    if (n > 16) {
      large.resize(n);
      p = large.data();
    }
  }
};

}  // namespace

const char *symbol_text(uint32_t sym) {
  const char *s = sym ? SysGetAtomName(sym) : nullptr;
  return s ? s : "";
}

asend_hook set_asend_hook(asend_hook fn) {
  asend_hook old = the_asend;
  the_asend = fn;
  return old;
}
asend_hook current_asend_hook() { return the_asend; }

ZU_RESULT raise(uint32_t gen_code, uint32_t func_sym, const char *operation,
                const char *description_text) {
  ErrInfo &r = zu::errors::start_error(gen_code, func_sym, operation);
  r.pszDescription = description_text;
  r.fCanSubstitute = 1;
  return MyErrorExec();
}

ZU_RESULT raise_wrong_class(uint32_t required_sym, uint32_t obj) {
  const ClassDesc *c = obj ? reinterpret_cast<ClassDesc **>(obj)[1] : nullptr;
  snprintf(description, sizeof description, "%s <-> %s", symbol_text(required_sym),
           c ? symbol_text(c->symClass) : "");
  return raise(kErrWrongClass, kSymCheckInstanceOf, "CHECKINSTANCEOF", description);
}

ZU_RESULT raise_short_count(uint32_t func_sym, const char *operation, uint32_t needed) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_ARG, func_sym, operation);
  r.pszDescription = "Too few arguments";
  r.dwArgNum = needed;
  r.fCanDefault = 1;
  return MyErrorExec();
}

ZU_RESULT call_method(const void *entry, uint32_t declared, uint32_t self, const USUAL *args,
                      uint32_t passed) {
  const uint32_t total = declared > passed ? declared : passed;
  // Self (one dword), the arguments, one filler dword: whole USUALs for the trampoline.
  uint32_t small[2 + 2 * 16];
  std::vector<uint32_t> large;
  uint32_t *words = small;
  if (total > 16) {
    large.resize(2 + 2 * total);
    words = large.data();
  }
  words[0] = self;
  USUAL *slots = reinterpret_cast<USUAL *>(words + 1);
  for (uint32_t i = 0; i < total; ++i) slots[i] = i < passed ? args[i] : USUAL{0, ZU_T_NIL};
  words[1 + 2 * total] = 0;
  const uint32_t count_word = ZU_COUNT_WORD(passed, declared);
  return zu_exec_call_counted(entry, count_word, reinterpret_cast<const USUAL *>(words), total + 1);
}

ZU_RESULT send(USUAL receiver, uint32_t selector, const USUAL *args, uint32_t n) {
  usual_list list(n + 2);
  list.p[0] = receiver;
  list.p[1] = USUAL{selector, ZU_T_SYMBOL};
  for (uint32_t i = 0; i < n; ++i) list.p[2 + i] = args[i];
  return zu_exec_call_counted(reinterpret_cast<const void *>(&Send), n + 2, list.p, n + 2);
}

}  // namespace zu::objects

using namespace zu::objects;

// The body of Send (kind 0), _SendSelf (1) and SendClass (2). frame is the entry's own
// frame: [0] the caller's frame, [1] the return address, [2] the count word, then the
// receiver, the selector, (the class,) and the arguments as USUALs from frame + 3.
// Returns the method's entry to jump to, with the method's count word and Self written
// into the two dwords just below the first argument; or 0 with the result in *out.
ZU_HIDDEN_C const void *ZU_REGPARM(3) zu_objects_send_enter(uint32_t *frame, ZU_RESULT *out,
                                                            uint32_t kind) {
  zu::base::set_current_frame(reinterpret_cast<void *>(frame[0]));
  const uint32_t count = frame[2];
  const uint32_t all = ZU_COUNT_ARGS(count);
  const uint32_t fixed = kind == kSendClass ? 3 : 2;
  const uint32_t func_sym = kind == kSendClass ? kSymSendClass : kSymSend;
  const char *operation = kind == kSendClass ? "SENDCLASS" : "SEND";
  USUAL *a = reinterpret_cast<USUAL *>(frame + 3);
  *out = ZuResult(0, ZU_T_NIL);

  if (all < fixed) {
    raise_short_count(func_sym, operation, fixed);
    return nullptr;
  }
  const USUAL recv = a[0];
  const uint32_t rtype = recv.type & 0xFF;
  if (rtype == ZU_T_ARRAY) {
    if (asend_hook h = current_asend_hook()) {
      *out = h(count, a, all);
      return nullptr;
    }
  }
  if (rtype != ZU_T_OBJECT) {
    const USUAL so = system_object();
    if ((so.type & 0xFF) == ZU_T_OBJECT && so.value) {
      // The system object answers for the value, which becomes the first argument.
      usual_list list(all + 1);
      list.p[0] = so;
      for (uint32_t i = 1; i < fixed; ++i) list.p[i] = a[i];
      list.p[fixed] = recv;
      for (uint32_t i = fixed; i < all; ++i) list.p[i + 1] = a[i];
      const void *entry = kind == kSendClass ? reinterpret_cast<const void *>(&SendClass)
                                             : reinterpret_cast<const void *>(&Send);
      *out = zu_exec_call_counted(entry, all + 1, list.p, all + 1);
      return nullptr;
    }
    MyTypeError(func_sym, recv, 1, ZU_T_OBJECT, 0, 0, frame);
    return nullptr;
  }
  const uint32_t obj = recv.value;
  if (!obj) {
    MyTypeError(func_sym, recv, 1, ZU_T_OBJECT, 0, 0, frame);
    return nullptr;
  }
  if ((a[1].type & 0xFF) != ZU_T_SYMBOL) {
    MyTypeError(func_sym, a[1], 2, ZU_T_SYMBOL, 0, 0, frame);
    return nullptr;
  }
  const uint32_t sel = a[1].value;
  const ClassDesc *own = reinterpret_cast<ClassDesc **>(obj)[1];
  const ClassDesc *search = own;
  if (kind == kSendClass) {
    if ((a[2].type & 0xFF) != ZU_T_SYMBOL) {
      MyTypeError(func_sym, a[2], 3, ZU_T_SYMBOL, 0, 0, frame);
      return nullptr;
    }
    search = find_class(a[2].value);
    if (!search) {
      uint32_t d = ConcatAtom3(own ? own->symClass : 0, kSymColon, a[2].value);
      raise(kErrNoMethod, func_sym, operation, symbol_text(d));
      return nullptr;
    }
  }

  last.symbol = sel;
  const MethodEntry *m = nullptr;
  if (search && search->methodTable) {
    for (m = search->methodTable[sel % ZU_METHOD_BUCKETS]; m; m = m->next)
      if (m->symMethod == sel) break;
    if (m && !reachable(m->level, kind)) m = nullptr;
  }
  if (!m) {
    last.missing = sel;
    m = find_method(search, kSymNoMethod);
    if (!m) {
      uint32_t d = ConcatAtom3(own ? own->symClass : 0, kSymColon, sel);
      if (sel == kSymNoIVarGet) raise(kErrNoIVar, kSymIVarGet, "IVARGET", symbol_text(d));
      else if (sel == kSymNoIVarPut) raise(kErrNoIVar, kSymIVarPut, "IVARPUT", symbol_text(d));
      else raise(kErrNoMethod, func_sym, operation, symbol_text(d));
      *out = ZuResult(0, ZU_T_NIL);
      return nullptr;
    }
  }
  last.entry = m;
  const uint32_t passed = all - fixed;
  if (passed < m->nParams) {
    *out = call_method(m->entry, m->nParams, obj, a + fixed, passed);
    return nullptr;
  }
  frame[1 + 2 * fixed] = (m->nParams << 16) | passed;
  frame[2 + 2 * fixed] = obj;
  return m->entry;
}

ZU_API ZU_RESULT ZU_CDECL CSend(uint32_t count, ...) {
  const USUAL *args = reinterpret_cast<const USUAL *>(
      static_cast<uint8_t *>(__builtin_frame_address(0)) + 12);
  if (ZU_COUNT_ARGS(count) < 2) {
    zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
    raise_short_count(kSymSend, "SEND", 2);
    return ZuResult(0, ZU_T_NIL);
  }
  return zu_exec_call_counted(reinterpret_cast<const void *>(&Send), count, args, ZU_COUNT_ARGS(count));
}

ZU_API ZU_RESULT ZU_CDECL CSendClass(uint32_t count, ...) {
  const USUAL *args = reinterpret_cast<const USUAL *>(
      static_cast<uint8_t *>(__builtin_frame_address(0)) + 12);
  if (ZU_COUNT_ARGS(count) < 3) {
    zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)));
    raise_short_count(kSymSendClass, "SENDCLASS", 3);
    return ZuResult(0, ZU_T_NIL);
  }
  return zu_exec_call_counted(reinterpret_cast<const void *>(&SendClass), count, args,
                              ZU_COUNT_ARGS(count));
}

ZU_API uint32_t ZU_STDCALL __LastMethod(void) { return last.symbol; }
ZU_API uint32_t ZU_STDCALL NoMethod(void) { return last.missing; }
ZU_API void *ZU_STDCALL __LastMethodPtr(void) { return const_cast<void *>(last.entry); }
