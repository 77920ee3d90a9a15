// PRIVATE and PUBLIC variables: the two tables, the binding words, every declaration and
// access entry point, release at routine exit, _MClear, enumeration, references, and the
// blocks over a variable or field; and the variable instructions of the p-code machine.
//
// Order of use: startup() (first use, or start-up) allocates both tables at full size,
// registers them with the collector, hands the PRIVATE depth and release to _GAS/_PAS and
// serves the machine's variable instructions; declarations bind symbols; _PAS releases the
// PRIVATEs of the returning routine top down; shutdown() frees the tables.
//
// Invariants (see also memvar.h):
//  1. depth <= kMaxPrivates and pub_count <= kMaxPublics; entries at and above them are
//     all zero (NIL, no symbol).
//  2. A private index p in a binding word satisfies p <= depth, a public index u satisfies
//     u <= pub_count; _MClear clears bits 0-20 of every bound symbol before it empties the
//     tables, so no binding survives its entry.
//  3. release_to only lowers the depth: a routine that returns after _MClear (its recorded
//     depth above the current one) releases nothing and brings no entry back.
//  4. Nothing here allocates dynamic memory on the release path (_PAS keeps the returning
//     function's result in registers the collector does not see).
#include "base/frame.h"
#include "exec/memvar.h"

#include "arith/arith.h"

#include "errors/errors.h"
#include "errors/internal_min.h"
#include "exec/callconv.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "platform/platform.h"
#include "symbols/atoms.h"
#include "symbols/atom_numbers.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/objects.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cstring>

#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))

namespace zu::memvar {
namespace {

bool started;
entry *privs;  // kMaxPrivates entries; index i (from 1) at privs[i - 1]
entry *pubs;   // kMaxPublics entries
uint32_t depth;
uint32_t pub_count;
uint32_t priv_cursor, pub_cursor;  // enumeration
field_hooks fields;

constexpr uint32_t kPrivMask = 0x3FFu, kPubMask = 0x7FFu << 10, kMemMask = 0x1FFFFFu;
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

inline USUAL nil() { return USUAL{0, ZU_T_NIL}; }
inline ZU_RESULT res(USUAL u) { return ZuResult(u.value, u.type); }

void set_binding(uint32_t sym, uint32_t w) {
  if (SetAtomProperty(sym, kBindingKey, w) != 0)
    zu::errors::internal_error(121, "MEMVAR", "binding");
}

void dynvars(zu::gc::usual_table *publics, zu::gc::usual_table *privates) {
  publics->base = reinterpret_cast<uint8_t *>(pubs);
  publics->count = pub_count;
  privates->base = reinterpret_cast<uint8_t *>(privs);
  privates->count = depth;
}

uint32_t current_depth() { return depth; }

void release(uint32_t d) {
  while (depth > d) {
    entry &e = privs[--depth];
    const uint32_t w = binding(e.symbol);
    // The node of the property exists (the private set it), so this never allocates.
    if (e.symbol) set_binding(e.symbol, (w & ~kPrivMask) | e.previous);
    e = entry{};
  }
}

// The limit error of the two tables: generic code 31, the table's name as description.
void limit_error(const char *what, uint32_t limit) {
  ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT, kSymMemvar, nullptr);
  r.pszDescription = what;
  r.dwMaxSize = limit;
  r.fCanDefault = 1;
  MyErrorExec();
}

// The PRIVATE depth at the entry of the running routine (0 outside every routine).
uint32_t routine_depth() {
  const ZU_ACTIVATION *a = zu::exec::record_at(0);
  return a ? a->dwPrivDepth : 0;
}

}  // namespace

uint32_t binding(uint32_t sym) { return sym ? zu::atoms::property(sym, kBindingKey) : 0; }

namespace {
constexpr uint32_t kFieldShift = 21;  // bits 21-31: the field layer's number

// The entry a binding word names (the tables are started), or nullptr.
__attribute__((always_inline)) inline entry *entry_of(uint32_t w) {
  const uint32_t p = w & kPrivMask, u = (w & kPubMask) >> 10;
  if (p && p <= depth) return &privs[p - 1];
  if (u && u <= pub_count) return &pubs[u - 1];
  return nullptr;
}
// find() in line: every variable instruction of the machine goes through here.
__attribute__((always_inline)) inline entry *lookup(uint32_t sym) {
  if (!started || !sym) return nullptr;
  return entry_of(zu::atoms::property(sym, kBindingKey));
}
}  // namespace

entry *find(uint32_t sym) { return lookup(sym); }

field_hooks set_field_hooks(field_hooks hooks) {
  const field_hooks old = fields;
  fields = hooks;
  return old;
}

// --- creation ----------------------------------------------------------------------------
// A PRIVATE of the running routine: a new entry, or the one the routine made before (which
// keeps its value). nullptr after an error.
entry *create_private(uint32_t sym, USUAL v) {
  if (!startup()) return nullptr;
  if (!sym) {
    MyNoVarPutError(kSymMemvar, sym, nullptr);
    return nullptr;
  }
  const uint32_t w = binding(sym);
  uint32_t p = w & kPrivMask;
  if (p > depth) p = 0;
  if (p && p > routine_depth()) return &privs[p - 1];
  if (depth >= kMaxPrivates) {
    limit_error("PRIVAT", kMaxPrivates);
    return nullptr;
  }
  entry &e = privs[depth];
  e.value = v;
  e.symbol = sym;
  e.previous = p;
  if (SetAtomProperty(sym, kBindingKey, (w & ~kPrivMask) | (depth + 1)) != 0) {
    e = entry{};
    MyNoVarPutError(kSymMemvar, sym, nullptr);
    return nullptr;
  }
  ++depth;
  return &e;
}

// A PUBLIC: nothing when the name has a private or a public already.
void create_public(uint32_t sym, USUAL v) {
  if (!startup() || !sym) return;
  const uint32_t w = binding(sym);
  if (w & kMemMask) {
    // Stale indices (none are left by _MClear) would count as bound; check them.
    const uint32_t p = w & kPrivMask, u = (w & kPubMask) >> 10;
    if ((p && p <= depth) || (u && u <= pub_count)) return;
  }
  if (pub_count >= kMaxPublics) {
    limit_error("PUBLIC", kMaxPublics);
    return;
  }
  entry &e = pubs[pub_count];
  e.value = v;
  e.symbol = sym;
  e.previous = 0;
  if (SetAtomProperty(sym, kBindingKey, (w & ~kMemMask) | ((pub_count + 1) << 10)) != 0) {
    e = entry{};
    MyNoVarPutError(kSymMemvar, sym, nullptr);
    return;
  }
  ++pub_count;
}

// --- reading and writing -----------------------------------------------------------------
// Stores into a variable: through its reference when it holds one (as _PASS does), else
// over its USUAL. The table never moves, but the store may run language code (a
// conversion error), so the reference is copied first.
__attribute__((noinline)) USUAL store_through(entry *e, USUAL v) {
  USUAL ref = e->value;
  zu::gc::root_guard keep(&v);
  zu::exec::store(v, &ref);
  return v;
}

inline USUAL store_into(entry *e, USUAL v) {
  if (e->value.type & ZU_T_REF) return store_through(e, v);
  e->value = v;
  return v;
}

inline USUAL read_entry(const entry *e) {
  if (e->value.type & ZU_T_REF) return zu::exec::deref(e->value);
  return e->value;
}

USUAL assign_memvar(uint32_t sym, USUAL v) {
  entry *e = lookup(sym);
  if (!e) {
    zu::gc::root_guard keep(&v);
    e = create_private(sym, nil());
    if (!e) return v;
  }
  return store_into(e, v);
}

USUAL get_memvar(uint32_t sym) {
  if (const entry *e = lookup(sym)) return read_entry(e);
  MyNoVarGetError(kSymMemvar, sym, nullptr);
  return nil();
}

bool get_field(uint32_t sym, USUAL *out) { return fields.get && sym && fields.get(sym, out); }

USUAL get_var(uint32_t sym) {
  USUAL f;
  if (get_field(sym, &f)) return f;
  return get_memvar(sym);
}

USUAL set_var(uint32_t sym, USUAL v) {
  if (fields.store_setting && fields.store_setting() && fields.put && fields.put(sym, v)) return v;
  return assign_memvar(sym, v);
}

USUAL get_field_only(uint32_t sym) {
  USUAL f;
  if (get_field(sym, &f)) return f;
  MyNoVarGetError(kSymMemvar, sym, nullptr);
  return nil();
}

USUAL set_field_only(uint32_t sym, USUAL v) {
  if (fields.put && sym && fields.put(sym, v)) return v;
  MyNoVarPutError(kSymMemvar, sym, nullptr);
  return v;
}

USUAL sym_ref(uint32_t sym) {
  entry *e = find(sym);
  if (!e) {
    MyNoVarGetError(kSymMemvar, sym, nullptr);
    return nil();
  }
  if (e->value.type & ZU_T_REF) return e->value;
  return USUAL{reinterpret_cast<uint32_t>(&e->value), ZU_T_REF | ZU_T_USUAL};
}

uint32_t mclear() {
  for (uint32_t i = 0; i < depth; ++i)
    if (privs[i].symbol) set_binding(privs[i].symbol, binding(privs[i].symbol) & ~kMemMask);
  for (uint32_t i = 0; i < pub_count; ++i)
    if (pubs[i].symbol) set_binding(pubs[i].symbol, binding(pubs[i].symbol) & ~kMemMask);
  if (privs) std::memset(privs, 0, depth * sizeof(entry));
  if (pubs) std::memset(pubs, 0, pub_count * sizeof(entry));
  depth = pub_count = priv_cursor = pub_cursor = 0;
  return 0;
}

// --- PARAMETERS ----------------------------------------------------------------------------
namespace {

bool is_entry_routine(const ZU_ACTIVATION *a, bool method) {
  uint32_t len = 0;
  const char *name = zu::atoms::name(a->symFunc, &len);
  const char *want = method ? "APP:START" : "START";
  return name && len == std::strlen(want) && std::memcmp(name, want, len) == 0;
}

// The words of the command line after the program name.
struct cmd_words {
  const char *p;
  explicit cmd_words(const char *line) : p(line ? line : "") {
    skip_blanks();
    while (*p && *p != ' ' && *p != '\t') ++p;  // the program name
    skip_blanks();
  }
  void skip_blanks() {
    while (*p == ' ' || *p == '\t') ++p;
  }
  // The next word as a new STRING, or NIL when none is left.
  USUAL next() {
    skip_blanks();
    const char *s = p;
    while (*p && *p != ' ' && *p != '\t') ++p;
    if (p == s) return nil();
    return USUAL{zu::gc::alloc_string_copy(s, static_cast<uint32_t>(p - s)), ZU_T_STRING};
  }
  USUAL rest() {
    size_t n = std::strlen(p);
    while (n && (p[n - 1] == ' ' || p[n - 1] == '\t')) --n;
    return n ? USUAL{zu::gc::alloc_string_copy(p, static_cast<uint32_t>(n)), ZU_T_STRING} : nil();
  }
};

__attribute__((no_sanitize_address, noinline)) USUAL read_usual(uint32_t address) {
  const uint32_t *w = reinterpret_cast<const uint32_t *>(address);
  return USUAL{w[0], w[1]};
}

// One PARAMETERS name. words: the command-line reader of a _CPAN declaration, or nullptr
// for _CPA.
void declare_parameter(uint32_t sym, bool method, cmd_words *words, bool whole_line) {
  ZU_ACTIVATION *a = zu::exec::record_at(0);
  USUAL v = nil();
  if (a) {
    const uint32_t index = a->dwCount >> 16, passed = ZU_COUNT_ARGS(a->dwCount);
    if (index < passed) {
      v = read_usual(a->dwFrame + (method ? 16 : 12) + 8 * index);
    } else if (is_entry_routine(a, method)) {
      if (words) v = passed == 0 ? words->next() : nil();
      else if (whole_line && index == passed) v = cmd_words(pszCmdLine_RT).rest();
    }
    a->dwCount += 1u << 16;
  }
  create_private(sym, v);
}

}  // namespace

// --- start-up ----------------------------------------------------------------------------
namespace {

// The two commonest instructions: get_var and set_var with the lookup in line and one
// read of the binding word. A name without a field number is no field (the hooks answer
// false for it), so the field layer is asked only about names with one.
ZU_RESULT ext_pushvar(USUAL *, uint32_t, const uint32_t *imm) {
  const uint32_t sym = imm[0];
  const uint32_t w = binding(sym);
  USUAL f;
  if ((w >> kFieldShift) && get_field(sym, &f)) return res(f);
  if (started && sym)
    if (const entry *e = entry_of(w)) return res(read_entry(e));
  MyNoVarGetError(kSymMemvar, sym, nullptr);
  return res(nil());
}
ZU_RESULT ext_storevar(USUAL *a, uint32_t, const uint32_t *imm) {
  const uint32_t sym = imm[0];
  const uint32_t w = binding(sym);
  if (started && sym && (!(w >> kFieldShift) || !(fields.store_setting && fields.store_setting())))
    if (entry *e = entry_of(w)) return res(store_into(e, a[0]));
  return res(set_var(sym, a[0]));
}
ZU_RESULT ext_pushmemvar(USUAL *, uint32_t, const uint32_t *imm) { return res(get_memvar(imm[0])); }
ZU_RESULT ext_storememvar(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(assign_memvar(imm[0], a[0]));
}
ZU_RESULT ext_pushfield(USUAL *, uint32_t, const uint32_t *imm) { return res(get_field_only(imm[0])); }
ZU_RESULT ext_storefield(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(set_field_only(imm[0], a[0]));
}
ZU_RESULT ext_pushvarref(USUAL *, uint32_t, const uint32_t *imm) { return res(sym_ref(imm[0])); }
ZU_RESULT ext_memvarblock(USUAL *a, uint32_t n, const uint32_t *imm) {
  return res(n ? assign_memvar(imm[0], a[0]) : get_memvar(imm[0]));
}
ZU_RESULT ext_fieldblock(USUAL *a, uint32_t n, const uint32_t *imm) {
  return res(n ? set_field_only(imm[0], a[0]) : get_field_only(imm[0]));
}

}  // namespace

bool startup() {
  if (started) return true;
  privs = static_cast<entry *>(MemAlloc(kMaxPrivates * sizeof(entry)));
  pubs = static_cast<entry *>(MemAlloc(kMaxPublics * sizeof(entry)));
  if (!privs || !pubs) {
    if (privs) MemFree(privs);
    if (pubs) MemFree(pubs);
    privs = pubs = nullptr;
    return false;
  }
  std::memset(privs, 0, kMaxPrivates * sizeof(entry));
  std::memset(pubs, 0, kMaxPublics * sizeof(entry));
  depth = pub_count = priv_cursor = pub_cursor = 0;
  started = true;
  zu::gc::set_dynvar_source(dynvars);
  zu::exec::set_private_hooks(zu::exec::private_hooks{current_depth, release});
  using namespace zu::pcode;
  set_external(op_PUSHVAR, ext_pushvar);
  set_external(op_STOREVAR, ext_storevar);
  set_external(op_PUSHMEMVAR, ext_pushmemvar);
  set_external(op_STOREMEMVAR, ext_storememvar);
  set_external(op_PUSHFIELD, ext_pushfield);
  set_external(op_STOREFIELD, ext_storefield);
  set_external(op_PUSHVARREF, ext_pushvarref);
  set_external(op_MEMVARBLOCK, ext_memvarblock);
  set_external(op_FIELDBLOCK, ext_fieldblock);
  return true;
}

void shutdown() {
  if (!started) return;
  // Bindings live in the atom table; unbind what is bound while the table is there.
  if (zu::atoms::max_atom()) mclear();
  zu::gc::set_dynvar_source(nullptr);
  zu::exec::set_private_hooks(zu::exec::private_hooks{nullptr, nullptr});
  MemFree(privs);
  MemFree(pubs);
  privs = pubs = nullptr;
  depth = pub_count = 0;
  started = false;
}

}  // namespace zu::memvar

using namespace zu::memvar;

namespace {

void *caller_frame(void *own) { return *static_cast<void **>(own); }

// Argument i (from 0) of a counted-convention frame.
__attribute__((no_sanitize_address, noinline)) USUAL counted_arg(void *frame, uint32_t i) {
  const uint32_t *w = reinterpret_cast<const uint32_t *>(static_cast<uint8_t *>(frame) + 12 + 8 * i);
  return USUAL{w[0], w[1]};
}

// The level argument of PrivateFirst and PrivateCount: 0 when absent or not a number.
int64_t level_of(void *frame, uint32_t count) {
  if (ZU_COUNT_ARGS(count) == 0) return 0;
  const USUAL u = counted_arg(frame, 0);
  if (u.type == ZU_T_LONGINT) return static_cast<int32_t>(u.value);
  if (u.type == ZU_T_FLOAT && u.value) {
    double d;
    std::memcpy(&d, reinterpret_cast<const void *>(u.value), 8);
    return zu::arith::truncate_i64(d);  // beyond 64 bits: the integer indefinite
  }
  return 0;
}

uint32_t sym_of_name(uint32_t name) { return name ? String2Symbol(name) : 0; }

ZU_RESULT make_block(uint8_t op, uint32_t sym, uint32_t area, bool with_area) {
  if (!sym) return ZuResult(0, ZU_T_NIL);
  uint8_t code[9] = {op};
  std::memcpy(code + 1, &sym, 4);
  std::memcpy(code + 5, &area, 4);
  USUAL body{zu::pcode::build_string(code, with_area ? 9 : 5), ZU_T_STRING};
  zu::gc::root_guard keep(&body);
  return CCreateInstance(3, USUAL{116, ZU_T_SYMBOL}, USUAL{1, ZU_T_LONGINT}, body);
}

}  // namespace

// --- the register-convention declarations ---------------------------------------------------
ZU_HIDDEN_C void zu_mv_cpr(uint32_t sym) { create_private(sym, USUAL{0, ZU_T_NIL}); }
ZU_HIDDEN_C void zu_mv_cpri(uint32_t value, uint32_t type, uint32_t sym) {
  create_private(sym, USUAL{value, type});
}
// words: n, then n items of (value, type, symbol).
ZU_HIDDEN_C void zu_mv_cprin(const uint32_t *words) {
  const uint32_t n = words[0];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t *it = words + 1 + 3 * i;
    create_private(it[2], USUAL{it[0], it[1]});
  }
}
ZU_HIDDEN_C void zu_mv_cpra(uint32_t sym, uint32_t size) {
  entry *e = create_private(sym, USUAL{0, ZU_T_NIL});
  if (!e) return;
  if (size > zu::gc::kMaxPage) {
    ErrInfo &r = zu::errors::start_error(ZU_EG_LIMIT_ARRAY, 0, "ARRAYCREATE");
    r.fCanDefault = 1;
    MyErrorExec();
    return;
  }
  const uint32_t arr = zu::gc::alloc_array(size);
  e->value = USUAL{arr, ZU_T_ARRAY};  // the table does not move
}
ZU_HIDDEN_C void zu_mv_cpu(uint32_t sym) { create_public(sym, USUAL{0, ZU_T_LOGIC}); }
ZU_HIDDEN_C void zu_mv_cpui(uint32_t value, uint32_t type, uint32_t sym) {
  // A PUBLIC with a value: declared if new, then assigned like any memory variable.
  create_public(sym, USUAL{0, ZU_T_LOGIC});
  assign_memvar(sym, USUAL{value, type});
}
ZU_HIDDEN_C void zu_mv_cpun(const uint32_t *words) {
  const uint32_t n = words[0];
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t *it = words + 1 + 3 * i;
    create_public(it[2], USUAL{0, ZU_T_LOGIC});
    if (it[1] != ZU_T_NIL) assign_memvar(it[2], USUAL{it[0], it[1]});
  }
}
ZU_HIDDEN_C void zu_mv_cpa(uint32_t sym, uint32_t method) {
  declare_parameter(sym, method != 0, nullptr, true);
}
// words: n, then n symbols.
ZU_HIDDEN_C void zu_mv_cpan(const uint32_t *words, uint32_t method) {
  cmd_words line(pszCmdLine_RT);
  for (uint32_t i = 0; i < words[0]; ++i) declare_parameter(words[1 + i], method != 0, &line, false);
}

// Each stub keeps EBX, ESI, EDI and EBP, realigns the stack for the C++ body and leaves
// the arguments it was given on the stack (the caller removes them).
#define ZU_MV_PROLOGUE                                  \
  "        .cfi_startproc\n"                            \
  "        pushl   %ebp\n"                              \
  "        .cfi_adjust_cfa_offset 4\n"                  \
  "        .cfi_rel_offset %ebp, 0\n"                   \
  "        movl    %esp, %ebp\n"                        \
  "        .cfi_def_cfa_register %ebp\n"                \
  "        andl    $-16, %esp\n"
#define ZU_MV_EPILOGUE                                  \
  "        movl    %ebp, %esp\n"                        \
  "        popl    %ebp\n"                              \
  "        .cfi_restore %ebp\n"                         \
  "        .cfi_def_cfa %esp, 4\n"                      \
  "        ret\n"                                       \
  "        .cfi_endproc\n"
#define ZU_MV_STUB(name, body)                          \
  "        .globl  " #name "\n"                         \
  "        .type   " #name ", @function\n"              \
  #name ":\n" ZU_MV_PROLOGUE body ZU_MV_EPILOGUE        \
  "        .size   " #name ", .-" #name "\n"

__asm__(
    "        .text\n"
    ZU_MV_STUB(_CPR, "        subl $12, %esp\n        pushl %eax\n        call zu_mv_cpr\n")
    ZU_MV_STUB(_CPU, "        subl $12, %esp\n        pushl %eax\n        call zu_mv_cpu\n")
    ZU_MV_STUB(_CPRI, "        subl $4, %esp\n        pushl %ebx\n        pushl %edx\n"
                      "        pushl %eax\n        call zu_mv_cpri\n")
    ZU_MV_STUB(_CPUI, "        subl $4, %esp\n        pushl %ebx\n        pushl %edx\n"
                      "        pushl %eax\n        call zu_mv_cpui\n")
    ZU_MV_STUB(_CPRA, "        subl $8, %esp\n        pushl %edx\n        pushl %eax\n"
                      "        call zu_mv_cpra\n")
    ZU_MV_STUB(_CPRIN, "        subl $12, %esp\n        leal 8(%ebp), %ecx\n        pushl %ecx\n"
                       "        call zu_mv_cprin\n")
    ZU_MV_STUB(_CPUN, "        subl $12, %esp\n        leal 8(%ebp), %ecx\n        pushl %ecx\n"
                      "        call zu_mv_cpun\n")
    ZU_MV_STUB(_CPA, "        subl $8, %esp\n        pushl $0\n        pushl %ebx\n"
                     "        call zu_mv_cpa\n")
    ZU_MV_STUB(_CPAM, "        subl $8, %esp\n        pushl $1\n        pushl %ebx\n"
                      "        call zu_mv_cpa\n")
    ZU_MV_STUB(_CPAN, "        subl $8, %esp\n        pushl $0\n        leal 8(%ebp), %ecx\n"
                      "        pushl %ecx\n        call zu_mv_cpan\n")
    ZU_MV_STUB(_CPAMN, "        subl $8, %esp\n        pushl $1\n        leal 8(%ebp), %ecx\n"
                       "        pushl %ecx\n        call zu_mv_cpan\n")
    // _PGenRef: EDI the address of a USUAL; a reference passes unchanged.
    "        .globl  _PGenRef\n"
    "        .type   _PGenRef, @function\n"
    "_PGenRef:\n"
    "        .cfi_startproc\n"
    "        movl    4(%edi), %edx\n"
    "        testb   $0x80, %dl\n"
    "        jz      1f\n"
    "        movl    (%edi), %eax\n"
    "        ret\n"
    "1:      movl    %edi, %eax\n"
    "        movl    $0x93, %edx\n"
    "        ret\n"
    "        .cfi_endproc\n"
    "        .size   _PGenRef, .-_PGenRef\n");

// --- access by symbol and by name ------------------------------------------------------------
#define ZU_MV_ENTER() zu::base::set_current_frame(caller_frame(__builtin_frame_address(0)))

// A reader and a writer by symbol: each records its caller's frame first.
#define ZU_MV_PAIR(get_name, set_name, get, set)                    \
  ZU_API ZU_RESULT ZU_STDCALL get_name(uint32_t sym) {              \
    ZU_MV_ENTER();                                                  \
    return res(get(sym));                                           \
  }                                                                 \
  ZU_API ZU_RESULT ZU_STDCALL set_name(uint32_t sym, USUAL value) { \
    ZU_MV_ENTER();                                                  \
    return res(set(sym, value));                                    \
  }
ZU_MV_PAIR(_GSM, _SSM, get_var, set_var)             // a field or a memory variable
ZU_MV_PAIR(_GSMM, _SSMM, get_memvar, assign_memvar)  // memory variables only
ZU_MV_PAIR(_GSMF, _SSMF, get_field_only, set_field_only)  // fields only
#undef ZU_MV_PAIR

ZU_API ZU_RESULT ZU_STDCALL GSG9(uint32_t sym) {
  const entry *e = find(sym);
  return e ? res(read_entry(e)) : ZuResult(0, ZU_T_NIL);
}
ZU_API ZU_RESULT ZU_STDCALL VarGet(uint32_t name) {
  ZU_MV_ENTER();
  return res(get_var(sym_of_name(name)));
}
ZU_API ZU_RESULT ZU_STDCALL VarPut(uint32_t name, USUAL value) {
  ZU_MV_ENTER();
  zu::gc::root_guard keep(&value);
  return res(set_var(sym_of_name(name), value));
}
ZU_API ZU_RESULT ZU_STDCALL MemVarGet(uint32_t name) {
  ZU_MV_ENTER();
  return res(get_memvar(sym_of_name(name)));
}
ZU_API ZU_RESULT ZU_STDCALL MemVarPut(uint32_t name, USUAL value) {
  ZU_MV_ENTER();
  zu::gc::root_guard keep(&value);
  return res(assign_memvar(sym_of_name(name), value));
}
ZU_API ZU_RESULT ZU_STDCALL _PGenSymRef(uint32_t sym) {
  ZU_MV_ENTER();
  return res(sym_ref(sym));
}

// --- release, enumeration, maintenance -------------------------------------------------------
ZU_API ZU_RESULT ZU_CDECL _MxRelease(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  zu::base::set_current_frame(caller_frame(frame));
  const uint32_t n = ZU_COUNT_ARGS(count);
  for (uint32_t i = 0; i < n; ++i) {
    const USUAL a = counted_arg(frame, i);
    if (a.type != ZU_T_SYMBOL) {
      MyTypeError(kSymMxRelease, a, i + 1, ZU_T_SYMBOL, 0, 0, frame);
      break;
    }
    if (entry *e = find(a.value)) e->value = USUAL{0, ZU_T_NIL};
  }
  return ZuResult(0, ZU_T_NIL);
}

ZU_API uint32_t ZU_STDCALL _MClear(void) { return mclear(); }

ZU_API void ZU_STDCALL NClear(void) { zu::platform::message_box("NClear()", "Under Construction", 0); }

ZU_API uint32_t ZU_CDECL PrivateFirst(uint32_t count, ...) {
  const int64_t n = level_of(__builtin_frame_address(0), count);
  if (n < 0) return 0;
  const ZU_ACTIVATION *a = zu::exec::record_at(static_cast<uint32_t>(n));
  if (!a && n > 0) return 0;
  priv_cursor = a ? a->dwPrivDepth : 0;
  return _PrivateNext();
}
ZU_API uint32_t ZU_STDCALL _PrivateNext(void) {
  while (priv_cursor < depth) {
    const uint32_t s = privs[priv_cursor++].symbol;
    if (s) return s;
  }
  return 0;
}
ZU_API uint32_t ZU_STDCALL _PublicFirst(void) {
  pub_cursor = 0;
  return _PublicNext();
}
ZU_API uint32_t ZU_STDCALL _PublicNext(void) {
  while (pub_cursor < pub_count) {
    const uint32_t s = pubs[pub_cursor++].symbol;
    if (s) return s;
  }
  return 0;
}
ZU_API ZU_MEMVAR *ZU_STDCALL _PrivatePtr(uint32_t i) {
  return i >= 1 && i <= depth ? reinterpret_cast<ZU_MEMVAR *>(&privs[i - 1]) : nullptr;
}
ZU_API ZU_MEMVAR *ZU_STDCALL _PublicPtr(uint32_t i) {
  return i >= 1 && i <= pub_count ? reinterpret_cast<ZU_MEMVAR *>(&pubs[i - 1]) : nullptr;
}

ZU_API int32_t ZU_CDECL PrivateCount(uint32_t count, ...) {
  const int64_t n = level_of(__builtin_frame_address(0), count);
  const uint32_t levels = zu::exec::depth();
  if (n < 0 || n >= static_cast<int64_t>(levels)) return -1;
  const ZU_ACTIVATION *own = zu::exec::record_at(static_cast<uint32_t>(n));
  const uint32_t top = n == 0 ? depth : zu::exec::record_at(static_cast<uint32_t>(n - 1))->dwPrivDepth;
  return top > own->dwPrivDepth ? static_cast<int32_t>(top - own->dwPrivDepth) : 0;
}

ZU_API uint32_t ZU_STDCALL _MaxAS(void) {
  const uint32_t d = zu::exec::depth();
  return d ? d - 1 : 0;
}

// --- variable blocks -------------------------------------------------------------------------
ZU_API ZU_RESULT ZU_STDCALL MemVarBlock(uint32_t name) {
  return make_block(zu::pcode::op_MEMVARBLOCK, sym_of_name(name), 0, false);
}
ZU_API ZU_RESULT ZU_STDCALL MemVarBlockSym(uint32_t sym) {
  return make_block(zu::pcode::op_MEMVARBLOCK, sym, 0, false);
}
ZU_API ZU_RESULT ZU_STDCALL FieldBlock(uint32_t name) {
  return make_block(zu::pcode::op_FIELDBLOCK, sym_of_name(name), 0, false);
}
ZU_API ZU_RESULT ZU_STDCALL FieldBlockSym(uint32_t sym) {
  return make_block(zu::pcode::op_FIELDBLOCK, sym, 0, false);
}
ZU_API ZU_RESULT ZU_STDCALL FieldWBlock(uint32_t name, uint32_t area) {
  return make_block(zu::pcode::op_FIELDAREABLOCK, sym_of_name(name), area, true);
}
ZU_API ZU_RESULT ZU_STDCALL FieldWBlockSym(uint32_t sym, uint32_t area) {
  return make_block(zu::pcode::op_FIELDAREABLOCK, sym, area, true);
}
