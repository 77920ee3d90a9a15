// The program runtime: entry stubs of program functions, the call of a program function
// (its frame of USUAL slots, its activation record, the depth limit), the helpers that
// compiled code calls for sequences, dynamic variables and BREAK, loading of a program,
// and the exported entry points that the host uses.
//
// A call of a program function: compiled code of the program calls it with CALLPROG,
// whose work (program_call) reads the arguments from the machine's stack; any other caller
// (a native counted call, a macro, a block) reaches the function's stub, which puts the
// stub's index in EAX and jumps to zu_lang_enter; that makes an ordinary frame and calls
// zu_lang_call with the index and the address of the count word. Both end in
// call_function, which builds the frame (invariant 2 of lang.h) right above the machine's stack
// in one area, copies the passed arguments into the parameter slots (NIL for the ones not
// passed), enters an activation (so ProcName and PRIVATE lifetimes work as for compiled
// code) and runs the function's unit with the frame as host frame; the run's root entry
// covers the machine's stack and the slots.
//
// Sequences run their bodies as units of their own in the same frame: the sequence helper
// runs the body unit inside a recovery label and, after a BREAK, the recover unit. Loops
// stay inside their unit (a backward jump of trusted code).
#include "base/frame.h"
#include "lang/lang.h"

#include "errors/errors.h"
#include "errors/internal_min.h"
#include "errors/sequence.h"
#include "exec/callconv.h"
#include "exec/memvar.h"
#include "exec/pcode.h"
#include "memory/modules.h"
#include "memory/dynmem.h"
#include "platform/file_services.h"

#include <zuleno/arrays.h>
#include <zuleno/atoms.h>
#include <zuleno/runtime.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/lang.h>
#include <zuleno/sequence.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

ZU_HIDDEN_C void zu_exec_push_activation(uint32_t sym, uint32_t module, uint32_t count,
                                         void *frame);
ZU_HIDDEN_C void zu_exec_pop_activation();

// The stubs: kStubs entries of 16 bytes from zu_lang_stubs.
__asm__(R"(
        .text
        .p2align 4
        .globl  zu_lang_stubs
        .hidden zu_lang_stubs
zu_lang_stubs:
        .set    zu_lang_i, 0
        .rept   4096
        .p2align 4
        movl    $zu_lang_i, %eax
        jmp     zu_lang_enter
        .set    zu_lang_i, zu_lang_i + 1
        .endr

        .p2align 4
        .globl  zu_lang_enter
        .hidden zu_lang_enter
        .type   zu_lang_enter, @function
zu_lang_enter:
        .cfi_startproc
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        movl    %esp, %ebp
        .cfi_def_cfa_register %ebp
        andl    $-16, %esp
        subl    $8, %esp
        leal    8(%ebp), %ecx
        pushl   %ecx
        pushl   %eax
        call    zu_lang_call
        movl    %ebp, %esp
        popl    %ebp
        .cfi_restore %ebp
        .cfi_def_cfa %esp, 4
        ret
        .cfi_endproc
        .size   zu_lang_enter, .-zu_lang_enter
)");
extern "C" char zu_lang_stubs[];


namespace zu::lang {

namespace {

struct stub_owner {
  program *p;
  uint32_t fn;
};
stub_owner owners[kStubs];
uint32_t stubs_used;

// The running program functions, innermost last.
struct running {
  program *p;
  uint32_t fn;
  uint8_t *host;
};
constexpr uint32_t kMaxRunning = kMaxCallDepth + 8;
running stack[kMaxRunning];
uint32_t running_depth;

struct running_scope {
  explicit running_scope(const running &r) { stack[running_depth++] = r; }
  ~running_scope() { --running_depth; }
  running_scope(const running_scope &) = delete;
  running_scope &operator=(const running_scope &) = delete;
};

struct activation_scope {
  activation_scope(uint32_t sym, uint32_t module, uint32_t count, void *frame)
      : depth(zu::exec::depth()) {
    zu_exec_push_activation(sym, module, count, frame);
  }
  ~activation_scope() {
    // A BREAK may have popped it already through the label's restore.
    if (zu::exec::depth() > depth) zu::exec::pop_to(depth);
  }
  uint32_t depth;
  activation_scope(const activation_scope &) = delete;
  activation_scope &operator=(const activation_scope &) = delete;
};

struct root_scope {
  explicit root_scope(USUAL *slots, const frame_desc *d) : saved(zu::gc::root_top()) {
    zu::gc::push_root(reinterpret_cast<uint32_t>(slots) - 4, d);
  }
  ~root_scope() { zu::gc::set_root_top(saved); }
  ZU_KIDSTACKENTRY *saved;
  root_scope(const root_scope &) = delete;
  root_scope &operator=(const root_scope &) = delete;
};

ZU_RESULT run_unit(const program &p, uint32_t u, uint8_t *host) {
  const unit &x = p.units[u];
  return zu::pcode::run_checked(x.code.data(), static_cast<uint32_t>(x.code.size()), host, x.depth);
}

// The depth error: raised once the depth limit is reached, in the caller's place.
ZU_RESULT too_deep(const function &f) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT, f.sym, nullptr);
  r.pszFuncName = f.name.c_str();
  r.pszDescription = "Calls nested too deeply (recursion without end?)";
  return MyErrorExec();
}

// The top running function, checked to own unit u.
const running *owner_of(uint32_t u) {
  if (!running_depth) return nullptr;
  const running &r = stack[running_depth - 1];
  if (u >= r.p->units.size() || r.p->units[u].fn != r.fn) return nullptr;
  return &r;
}

ZU_RESULT bad_helper(const char *what) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_ARG, 0, nullptr);
  r.pszDescription = what;
  return MyErrorExec();
}

uint32_t arg_long(va_list &ap) {
  const USUAL u = va_arg(ap, USUAL);
  return u.type == ZU_T_LONGINT ? u.value : 0xFFFFFFFFu;
}

// Set by the language's BREAK just before it jumps: a program's sequence recovers only
// from those. A BREAK of anything else (the host's report of an unhandled error leaving
// for its own label) passes on through the program's sequences.
bool program_break;

struct seq_call {
  const program *p;
  uint32_t unit;
  uint8_t *host;
  uint32_t outcome;
};
void run_seq_body(void *c) {
  seq_call *s = static_cast<seq_call *>(c);
  s->outcome = ZuUsualOf(run_unit(*s->p, s->unit, s->host)).value;
}

// (SEQ) body, recover, slot: the body inside a recovery label; after a BREAK its value goes
// to frame slot `slot` (0: none) and the recover unit (0xFFFF: none) runs.
extern "C" ZU_RESULT ZU_CDECL helper_seq(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  uint32_t body = 0xFFFFFFFFu, recover = 0xFFFFFFFFu, slot = 0;
  if (ZU_COUNT_PASSED(count) >= 3) {
    body = arg_long(ap);
    recover = arg_long(ap);
    slot = arg_long(ap);
  }
  va_end(ap);
  const running *r = owner_of(body);
  const function *f = r ? &r->p->fns[r->fn] : nullptr;
  if (!r || (recover != 0xFFFF && !owner_of(recover)) || slot > f->slots)
    return bad_helper("Sequence outside its function");
  seq_call c{r->p, body, r->host, kNormal};
  USUAL value{0, ZU_T_NIL};
  program_break = false;
  if (!zu::seq::zu_seq_call(run_seq_body, &c, &value)) return ZuResult(c.outcome, ZU_T_LONGINT);
  if (!program_break) return LabelJump(value);
  program_break = false;
  if (slot) *reinterpret_cast<USUAL *>(r->host - 8 * slot) = value;
  if (recover == 0xFFFF) return ZuResult(kNormal, ZU_T_LONGINT);
  return run_unit(*r->p, recover, r->host);
}

// (PRIVATE) / (PUBLIC) value, symbol.
extern "C" ZU_RESULT ZU_CDECL helper_private(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const USUAL v = va_arg(ap, USUAL);
  const USUAL s = va_arg(ap, USUAL);
  va_end(ap);
  if (ZU_COUNT_PASSED(count) == 2 && s.type == ZU_T_SYMBOL) zu::memvar::create_private(s.value, v);
  return ZuResult(0, ZU_T_NIL);
}
extern "C" ZU_RESULT ZU_CDECL helper_public(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const USUAL v = va_arg(ap, USUAL);
  const USUAL s = va_arg(ap, USUAL);
  va_end(ap);
  if (ZU_COUNT_PASSED(count) == 2 && s.type == ZU_T_SYMBOL) {
    // A PUBLIC that exists keeps its value.
    const uint32_t w = zu::memvar::binding(s.value);
    if (!ZU_BIND_PUBLIC(w)) zu::memvar::create_public(s.value, v);
  }
  return ZuResult(0, ZU_T_NIL);
}

// (CALLNAME) symbol, arguments...: calls the function of that name, found when it runs.
extern "C" ZU_RESULT ZU_CDECL helper_callname(uint32_t count, ...) {
  const uint32_t n = ZU_COUNT_PASSED(count);
  va_list ap;
  va_start(ap, count);
  USUAL args[17];
  for (uint32_t i = 0; i < n && i < 17; ++i) args[i] = va_arg(ap, USUAL);
  va_end(ap);
  if (n == 0 || args[0].type != ZU_T_SYMBOL) return bad_helper("Call by name without a name");
  const uint32_t sym = args[0].value;
  if (!FunctionSym2Ptr(sym)) {
    ErrInfo &r = zu::errors::start_error(ZU_EG_NOFUNC, sym, nullptr);
    r.pszDescription = "Undefined function";
    return MyErrorExec();
  }
  // The arguments and the array stay rooted while the array is made and filled.
  zu::gc::root_guard g(args, n > 16 ? 16 : n);
  volatile uint32_t arr = ArrayCreate(n - 1);
  zu::gc::root_guard ga(const_cast<uint32_t *>(&arr));
  for (uint32_t i = 1; i < n; ++i) ArrayPut(arr, i, args[i]);
  return _CallSkelFunc(sym, arr);
}

// (BREAK) value / the language's Break(value): leaves through the innermost sequence.
extern "C" ZU_RESULT ZU_CDECL helper_break(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const USUAL v = ZU_COUNT_PASSED(count) ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  va_end(ap);
  if (!CanBreak()) {
    ErrInfo &r = zu::errors::start_error(ZU_EG_SEQUENCE, 0, nullptr);
    r.pszDescription = "BREAK outside any BEGIN SEQUENCE";
    return MyErrorExec();
  }
  program_break = true;
  return LabelJump(v);
}

// (QUIT): ends the program; the runtime's exit procedures run and output is flushed.
extern "C" ZU_RESULT ZU_CDECL helper_quit(uint32_t, ...) {
  const int status = static_cast<int>(uiErrorLevel_RT);
  if (_GetRTCount()) RTExit();
  fflush(nullptr);
  exit(status);
}

using counted = ZU_RESULT(ZU_CDECL *)(uint32_t, ...);
struct helper_entry {
  const char *name;
  counted fn;
};
const helper_entry helpers[h_count] = {
    {"(SEQ)", helper_seq},           {"(PRIVATE)", helper_private},
    {"(PUBLIC)", helper_public},     {"(PARAMETER)", helper_private}, {"(CALLNAME)", helper_callname},
    {"BREAK", helper_break},         {"(QUIT)", helper_quit}};
uint32_t helper_table[h_count * 3];
bool helpers_registered;

}  // namespace

uint32_t helper_address(helper h) { return reinterpret_cast<uint32_t>(helpers[h].fn); }

void register_helpers() {
  // After the runtime was stopped and started again the module registry is new.
  if (helpers_registered && FunctionSym2Ptr(SysAddAtom(helpers[0].name)) == helper_address(h_seq))
    return;
  for (uint32_t i = 0; i < h_count; ++i) {
    helper_table[i] = SysAddAtom(helpers[i].name);
    helper_table[h_count + 2 * i] = reinterpret_cast<uint32_t>(helpers[i].fn);
    helper_table[h_count + 2 * i + 1] = i == h_break ? 1 : 0;
  }
  zu::modules::register_module(nullptr, helper_table, h_count, nullptr);
  helpers_registered = true;
}

uint32_t stub_address(uint32_t index) { return reinterpret_cast<uint32_t>(zu_lang_stubs) + 16 * index; }

bool claim_stub(program *p, uint32_t fn, uint32_t *index) {
  // ZU_LANG_STUBS=n lowers the number of stubs, so that running out of them can be tested.
  uint32_t limit = kStubs;
  if (std::string e; zu::platform::env_get("ZU_LANG_STUBS", &e))
    limit = std::min<uint32_t>(kStubs, strtoul(e.c_str(), nullptr, 10));
  if (stubs_used >= limit) return false;
  (void)p;
  (void)fn;
  owners[stubs_used] = stub_owner{nullptr, 0};
  *index = stubs_used++;
  return true;
}

bool stub_index(uint32_t address, uint32_t *index) {
  const uint32_t base = reinterpret_cast<uint32_t>(zu_lang_stubs);
  if (address < base || (address - base) % 16 || (address - base) / 16 >= stubs_used) return false;
  *index = (address - base) / 16;
  return true;
}

void own_stubs(program *p) {
  for (uint32_t i = 0; i < p->fns.size(); ++i) owners[p->fns[i].stub] = stub_owner{p, i};
}

void register_program_call();

// The invariants of lang.h over the loaded programs and the running functions (debug builds
// call it after every load).
void check() {
  for (uint32_t i = 0; i < stubs_used; ++i) {
    const stub_owner &o = owners[i];
    if (!o.p) continue;  // a program that did not load
    if (!o.p->loaded || o.fn >= o.p->fns.size() || o.p->fns[o.fn].stub != i)
      zu::errors::internal_error(ZU_EG_INTERNAL, "LANG", "Stub owner out of place");
  }
  for (uint32_t i = 0; i < running_depth; ++i) {
    const running &r = stack[i];
    const function &f = r.p->fns[r.fn];
    if (f.slots < kFirstFree - 1 || f.desc.count != (f.slots | ZU_ROOT_USUAL))
      zu::errors::internal_error(ZU_EG_INTERNAL, "LANG", "Frame of a running function out of shape");
  }
}

bool where(std::string *fn, std::string *file, uint32_t *line) {
  if (!running_depth) return false;
  const running &r = stack[running_depth - 1];
  *fn = r.p->fns[r.fn].name;
  *file = r.p->file;
  const USUAL l = *reinterpret_cast<const USUAL *>(r.host - 8 * kSlotLine);
  *line = l.type == ZU_T_LONGINT ? l.value : 0;
  return true;
}

bool load(program *p, std::string *message) {
  register_helpers();
  register_program_call();
  for (uint32_t i = 0; i < p->units.size(); ++i) {
    unit &u = p->units[i];
    const zu::pcode::frame_window none{};
    const auto v = zu::pcode::verify(u.code.data(), static_cast<uint32_t>(u.code.size()), none,
                                     false, [](const void *) { return true; }, nullptr);
    if (v.v != zu::pcode::verdict::ok) {
      *message = p->file + ": internal error: code of " + p->fns[u.fn].name +
                 " refused by the verifier (" + zu::pcode::verdict_text(v.v) + " at " +
                 std::to_string(v.offset) + ")";
      return false;
    }
    u.depth = v.depth;
  }
  for (const body_bytes &b : p->bodies)
    zu::pcode::mark_trusted(b.data(), static_cast<uint32_t>(b.size()));
  for (const unit &u : p->units)
    if (u.code.empty() || u.code.back() != zu::pcode::op_END)
      zu::errors::internal_error(ZU_EG_INTERNAL, "LANG", "Code unit without its end");
  if (p->static_count) RegisterKid(p->statics.get(), p->static_count, 1);
  p->loaded = true;
  own_stubs(p);
  return true;
}

}  // namespace zu::lang

using namespace zu::lang;

namespace {

// Frames of at most this many USUALs (machine stack and slots, 2304 bytes) live on the C
// stack; a bigger one takes its slots from the heap and the machine's own stack.
constexpr uint32_t kSmallFrame = 288;

// The call of the function behind stub `index` with the count word `count`; argument k
// (from 0) at first[k * step]. The arguments are copied into the frame before anything
// can allocate.
ZU_RESULT call_function(uint32_t index, uint32_t count, const USUAL *first, int step) {
  if (index >= stubs_used || !owners[index].p || !owners[index].p->loaded) return ZuResult(0, ZU_T_NIL);
  program &p = *owners[index].p;
  const function &f = p.fns[owners[index].fn];
  if (running_depth >= kMaxCallDepth) return too_deep(f);
  const uint32_t passed = ZU_COUNT_PASSED(count);
  auto take_arguments = [&](uint8_t *host) {
    for (uint32_t k = 0; k < f.params && k < passed; ++k)
      *reinterpret_cast<USUAL *>(host - 8 * (kFirstFree + k)) = first[static_cast<int>(k) * step];
  };
  const unit &body = p.units[f.unit];
  const uint32_t cap = body.depth + 2;
  if (cap + f.slots > kSmallFrame) {
    // A frame too big for the C stack's share: its own root entry, the machine's own stack.
    std::unique_ptr<USUAL[]> slots(new USUAL[f.slots]());
    uint8_t *host = reinterpret_cast<uint8_t *>(slots.get() + f.slots);
    take_arguments(host);
    root_scope roots(slots.get(), &f.desc);
    activation_scope act(f.sym, p.file_sym, count, host);
    running_scope run(running{&p, owners[index].fn, host});
    return run_unit(p, f.unit, host);
  }
  // The machine's stack and the frame's slots above it, under the one root entry of the run.
  USUAL area[cap + f.slots];
  USUAL *const slots = area + cap;
  for (uint32_t k = 0; k < f.slots; ++k) slots[k] = USUAL{0, ZU_T_NIL};
  uint8_t *host = reinterpret_cast<uint8_t *>(slots + f.slots);
  take_arguments(host);
  // Until the run registers them nothing allocates: the activation's record is static memory.
  activation_scope act(f.sym, p.file_sym, count, host);
  running_scope run(running{&p, owners[index].fn, host});
  return zu::pcode::run_checked_on(body.code.data(), static_cast<uint32_t>(body.code.size()), host,
                                   area, cap);
}

// CALLPROG of compiled code: the arguments on the machine's stack, the first deepest.
ZU_RESULT program_call(uint32_t index, uint32_t count, const USUAL *args) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  return call_function(index, count, n ? args + (n - 1) : args, -1);
}

}  // namespace

void zu::lang::register_program_call() { zu::pcode::set_program_call(program_call); }

ZU_HIDDEN_C uint64_t zu_lang_call(uint32_t index, const uint32_t *args) {
  zu::base::set_current_frame(const_cast<uint32_t *>(args) - 2);
  return call_function(index, args[0], reinterpret_cast<const USUAL *>(args + 1), 1);
}

// --- exported entry points -------------------------------------------------------------

namespace {
std::vector<std::unique_ptr<program>> programs;
std::string last_message;
}  // namespace

ZU_API int32_t ZU_STDCALL ZuLangCompile(const char *text, uint32_t len, const char *file) {
  last_message.clear();
  auto p = std::make_unique<program>();
  p->file = file ? file : "";
  p->file_sym = SysAddAtom(p->file.c_str());
  // Kept even when it fails: its function table may be registered already.
  program *q = p.get();
  programs.push_back(std::move(p));
  if (!compile(q, std::string(text, len), &last_message)) return 0;
  if (!load(q, &last_message)) return 0;
#ifndef NDEBUG
  check();
#endif
  return static_cast<int32_t>(programs.size());
}

ZU_API const char *ZU_STDCALL ZuLangMessage(void) { return last_message.c_str(); }

ZU_API ZU_RESULT ZU_STDCALL ZuLangRun(int32_t id) {
  if (id < 1 || static_cast<size_t>(id) > programs.size()) return ZuResult(0, ZU_T_NIL);
  program &p = *programs[id - 1];
  if (!p.has_main || !p.loaded) return ZuResult(0, ZU_T_NIL);
  using entry = ZU_RESULT(ZU_CDECL *)(uint32_t, ...);
  const entry main_fn = reinterpret_cast<entry>(stub_address(p.fns[p.main_fn].stub));
  const ZU_RESULT r = main_fn(0);
  if (!p.starts_at_first_function) return r;
  const entry first = reinterpret_cast<entry>(stub_address(p.fns[1].stub));
  return first(0);
}

ZU_API uint32_t ZU_STDCALL ZuLangWhere(char *buffer, uint32_t size) {
  std::string fn, file;
  uint32_t line = 0;
  if (!buffer || !size || !where(&fn, &file, &line)) return 0;
  const std::string text = file + ":" + std::to_string(line) + " (" + fn + ")";
  std::snprintf(buffer, size, "%s", text.c_str());
  return 1;
}

ZU_API uint32_t ZU_STDCALL ZuLangGuard(void (*fn)(void *), void *context, USUAL *value) {
  USUAL ignored{0, ZU_T_NIL};
  if (!fn) return 0;
  return zu::seq::zu_seq_call(fn, context, value ? value : &ignored);
}

ZU_API int32_t ZU_STDCALL ZuLangComplete(const char *text, uint32_t length) {
  return text ? complete(std::string(text, length)) : 1;
}
