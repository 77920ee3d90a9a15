// Evaluation of code blocks with parameters supplied by native code (the evaluation record
// of <zuleno/items.h>), and the argument routines Default, EnforceType, EnforceNumeric,
// Between, InList and InListExact.
//
// Order of calls on a record: EvalNew, EvalPutParam*, EvalLaunch*, EvalRelease.
//
// Invariants:
//  1. While a record holds a code block, the record's block slot is a registered area; while
//     a node holds a FLOAT, ARRAY, OBJECT or STRING, the node's value is one. Nothing else of
//     a record is registered, and EvalRelease removes exactly these.
//  2. A node is linked into the record only once it is fully made and registered, so a
//     failure on the way (no static memory, an error from the registration) leaves the
//     record as it was and nothing allocated.
//  3. EvalLaunch copies the parameters out of the nodes immediately before the call, with
//     no allocation in between. When the block leaves by BREAK, the record is released
//     while the stack unwinds through EvalLaunch: no registration is left pointing into a
//     record whose owner is being unwound, and no node is lost.
//  4. The argument routines read a referenced variable as a USUAL only behind a reference
//     to a USUAL (type 0x93); a reference to a typed variable is judged by its type word
//     alone, since its storage is only as wide as that type.
#include "base/frame.h"
#include "exec/callconv.h"
#include "base/trampoline.h"
#include "memory/dynmem.h"
#include "symbols/predefined.h"
#include "symbols/atom_numbers.h"

#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/items.h>
#include <zuleno/macro.h>
#include <zuleno/objects.h>
#include <zuleno/operators.h>
#include <zuleno/pcode.h>
#include <zuleno/staticmem.h>

#include <vector>

namespace zu::items {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
static_assert(zu::atoms::predefined_is(kSymDefault, "DEFAULT"));
static_assert(zu::atoms::predefined_is(kSymEnforceType, "ENFORCETYPE"));
static_assert(zu::atoms::predefined_is(kSymEnforceNumeric, "ENFORCENUMERIC"));

constexpr uint32_t kRefUsual = ZU_T_REF | ZU_T_USUAL;

bool is_collected(uint32_t type) {
  return type == ZU_T_FLOAT || type == ZU_T_ARRAY || type == ZU_T_OBJECT || type == ZU_T_STRING;
}
bool is_block(uint32_t type) { return type == ZU_T_CODEBLOCK || type == ZU_T_OBJECT; }

void empty_record(ZU_EVALINFO *info) {
  info->paramCount = 0;
  info->block = USUAL{0, ZU_T_NIL};
  info->params = nullptr;
}

void release(ZU_EVALINFO *info) {
  if (is_block(info->block.type)) UnRegisterKid(&info->block);
  ZU_EVALNODE *n = info->params;
  while (n) {
    ZU_EVALNODE *next = n->next;
    if (is_collected(n->value.type)) UnRegisterKid(&n->value);
    MemFree(n);
    n = next;
  }
  empty_record(info);
}

// Releases the record when the evaluation leaves by unwinding (invariant 3). A BREAK is a
// forced unwind, not a thrown exception, so "not returned" is the test.
struct release_on_unwind {
  ZU_EVALINFO *info;
  bool returned;
  ~release_on_unwind() {
    if (!returned) release(info);
  }
};

// The node of a parameter until it is linked into its record (invariant 2).
struct node_guard {
  ZU_EVALNODE *node;
  ~node_guard() {
    if (node) MemFree(node);
  }
};

// Keeps the USUALs of a counted call in its own frame rooted, in place, while it runs.
struct counted_args_root {
  struct {
    uint32_t head;
    ZU_ROOTDESC area;
  } desc;
  ZU_KIDSTACKENTRY *saved;
  counted_args_root(void *frame, uint32_t n) : desc{1, {12, n | ZU_ROOT_USUAL}}, saved(zu::gc::root_top()) {
    if (n) zu::gc::push_root(reinterpret_cast<uint32_t>(frame), &desc);
  }
  ~counted_args_root() { zu::gc::set_root_top(saved); }
  counted_args_root(const counted_args_root &) = delete;
  counted_args_root &operator=(const counted_args_root &) = delete;
};

// The empty value a NIL variable receives from EnforceType.
USUAL empty_of(uint32_t type) {
  static const char empty_psz[1] = {0};
  if (type == ZU_T_FLOAT) return USUAL{reinterpret_cast<uint32_t>(zuflFloatNull_RT), ZU_T_FLOAT};
  if (type == ZU_T_PSZ) return USUAL{reinterpret_cast<uint32_t>(empty_psz), ZU_T_PSZ};
  return USUAL{0, type};
}

bool is_numeric_type(uint32_t t) {
  switch (t) {
    case ZU_T_LONGINT: case ZU_T_FLOAT: case ZU_T_BYTE: case ZU_T_SHORTINT: case ZU_T_WORD:
    case ZU_T_DWORD: case ZU_T_REAL4: case ZU_T_REAL8:
      return true;
    default:
      return false;
  }
}

// The variable behind a reference to a USUAL, or nullptr.
USUAL *usual_variable(const USUAL *item) {
  return item->type == kRefUsual && item->value ? reinterpret_cast<USUAL *>(item->value) : nullptr;
}

ZU_RESULT in_list(uint32_t count, void *frame, ZU_RESULT (ZU_STDCALL *equal)(USUAL, USUAL)) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  if (n < 2) return ZuResult(0, ZU_T_LOGIC);
  USUAL *a = reinterpret_cast<USUAL *>(static_cast<uint8_t *>(frame) + 12);
  counted_args_root keep(frame, n);
  for (uint32_t i = 1; i < n; ++i) {
    // Read from the rooted slots at each step: a comparison may collect.
    const USUAL r = ZuUsualOf(equal(a[0], a[i]));
    if (r.type == ZU_T_LOGIC && r.value) return ZuResult(1, ZU_T_LOGIC);
  }
  return ZuResult(0, ZU_T_LOGIC);
}

}  // namespace
}  // namespace zu::items

using namespace zu::items;

#define ZU_ITEMS_CALLER() (*static_cast<void **>(__builtin_frame_address(0)))

// --- evaluation ------------------------------------------------------------------------------

ZU_API ZU_LOGIC ZU_STDCALL EvalNew(ZU_EVALINFO *info, const USUAL *item) {
  if (!info) return 0;
  empty_record(info);
  if (!item) return 0;
  USUAL v = *item;
  if (v.type == ZU_T_STRING) {
    zu::gc::root_guard keep(&v);
    const uint32_t code = v.value ? MCompile(v.value) : 0;
    if (!code) return 0;
    const USUAL r = ZuUsualOf(MExec(code));
    if (!is_block(r.type) || !r.value) return 0;
    v = r;
  }
  info->block = v;
  if (is_block(v.type)) RegisterKid(&info->block, 1, 1);
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL EvalPutParam(ZU_EVALINFO *info, const USUAL *item) {
  // The count word of the call carries the arguments in 16 bits, the block among them.
  if (!info || !item || info->paramCount >= 0xFFFEu) return 0;
  node_guard g{static_cast<ZU_EVALNODE *>(MemAlloc(sizeof(ZU_EVALNODE)))};
  if (!g.node) return 0;
  g.node->value = *item;
  if (is_collected(g.node->value.type)) RegisterKid(&g.node->value, 1, 1);
  g.node->next = info->params;
  info->params = g.node;
  ++info->paramCount;
  g.node = nullptr;
  return 1;
}

ZU_API ZU_RESULT ZU_STDCALL EvalLaunch(ZU_EVALINFO *info) {
  if (!info) return ZuResult(0, ZU_T_NIL);
  uint32_t n = 0;
  for (ZU_EVALNODE *p = info->params; p && n < info->paramCount; p = p->next) ++n;
  std::vector<USUAL> args(n + 1);
  release_on_unwind unwind{info, false};
  // No allocation from here to the call (invariant 3).
  args[0] = info->block;
  uint32_t i = n;
  for (ZU_EVALNODE *p = info->params; p && i > 0; p = p->next) args[i--] = p->value;
  const ZU_RESULT r =
      zu_exec_call_counted(reinterpret_cast<const void *>(&Eval), n + 1, args.data(), n + 1);
  unwind.returned = true;
  return r;
}

ZU_API ZU_LOGIC ZU_STDCALL EvalRelease(ZU_EVALINFO *info) {
  if (!info) return 0;
  release(info);
  return 1;
}

// --- argument routines -----------------------------------------------------------------------

ZU_API ZU_RESULT ZU_STDCALL Default(USUAL *item, const USUAL *dflt) {
  void *caller = ZU_ITEMS_CALLER();
  zu::base::set_current_frame(caller);
  USUAL *var = item ? usual_variable(item) : nullptr;
  if (!var) {
    const USUAL bad = item ? *item : USUAL{0, ZU_T_NIL};
    return MyTypeError(kSymDefault, bad, 1, ZU_T_USUAL, 0, 0, caller);
  }
  if (var->type != ZU_T_NIL) return ZuResult(item->value, item->type);
  *var = dflt ? *dflt : USUAL{0, ZU_T_NIL};
  return ZuResult(var->value, var->type);
}

ZU_API void ZU_STDCALL EnforceType(USUAL *item, uint32_t required) {
  void *caller = ZU_ITEMS_CALLER();
  zu::base::set_current_frame(caller);
  if (!item) return;
  const uint32_t t = item->type;
  if (t == required) return;
  if (t & ZU_T_REF) {
    if ((t & 0x7F) == required) return;
    if (USUAL *var = usual_variable(item)) {
      if (var->type == required) return;
      if (var->type == ZU_T_NIL) {
        *var = empty_of(required);
        return;
      }
    }
  }
  if (t == ZU_T_OBJECT && item->value && ClassName(item->value) == required) return;
  MyTypeError(kSymEnforceType, *item, 1, required, 0, 0, caller);
}

ZU_API void ZU_STDCALL EnforceNumeric(USUAL *item) {
  void *caller = ZU_ITEMS_CALLER();
  zu::base::set_current_frame(caller);
  if (!item) return;
  const uint32_t t = item->type;
  if (t == ZU_T_LONGINT || t == ZU_T_FLOAT) return;
  USUAL *var = usual_variable(item);
  if (var) {
    if (var->type == ZU_T_LONGINT || var->type == ZU_T_FLOAT) return;
    if (var->type == ZU_T_NIL) {
      *var = USUAL{0, ZU_T_LONGINT};
      return;
    }
  } else if ((t & ZU_T_REF) && is_numeric_type(t & 0x7F)) {
    return;
  }
  MyTypeError(kSymEnforceNumeric, *item, 1, ZU_T_LONGINT, 0, 0, caller);
  // A typed variable is never written as a USUAL (invariant 4): then the item takes the 0.
  if (var) *var = USUAL{0, ZU_T_LONGINT};
  else *item = USUAL{0, ZU_T_LONGINT};
}

ZU_API ZU_RESULT ZU_STDCALL Between(USUAL value, USUAL low, USUAL high) {
  USUAL v[3] = {value, low, high};
  zu::gc::root_guard keep(v, 3);
  const ZU_RESULT first = _PGE(v[0], v[1]);
  const USUAL r = ZuUsualOf(first);
  if (r.type == ZU_T_LOGIC && !r.value) return first;
  return _PGE(v[2], v[0]);
}

ZU_API ZU_RESULT ZU_CDECL InList(uint32_t count, ...) {
  return in_list(count, __builtin_frame_address(0), &_PEQ);
}

ZU_API ZU_RESULT ZU_CDECL InListExact(uint32_t count, ...) {
  // Exact equality, as AScanExact has it: _PDE shares the matrix of _PEQ and would let
  // "abc" == "ab" pass.
  return in_list(count, __builtin_frame_address(0), &_PEEQ);
}
