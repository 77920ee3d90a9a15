// Field access by name: the field positions of the current area kept on the names'
// symbols, the inquiries on the current area, the get and put entries that select another
// area for the length of one access, and the work of the p-code machine's alias and field
// instructions and of the dynamic variables' field hooks.
//
// Invariants:
//  1. At most one field-symbol list is registered: the list of the current area, or none.
//     Bits 21 to 31 of a symbol's binding word (atom property 443) hold its position in
//     that list, 0 for every other symbol; bits 0 to 20 are never changed here.
//  2. A field past position 2047 does not fit the bits and is not reachable by name.
//  3. An access that selects another area gives the previous selection back however it
//     ends (the guards below run during a BREAK too).
#include "base/frame.h"
#include "db/db.h"

#include "exec/callconv.h"
#include "exec/memvar.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "symbols/atoms.h"
#include "symbols/atom_numbers.h"

#include <zuleno/atoms.h>
#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>

#include <cctype>
#include <cstdarg>
#include <cstring>

namespace zu::db {
namespace {

constexpr uint32_t kBindingKey = 443;
constexpr uint32_t kPosShift = 21, kPosMask = 0x7FFu << kPosShift;
constexpr uint32_t kMaxPos = 0x7FF;
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

ZU_FIELDSYMS *registered = nullptr;
bool field_store = false;

bool set_position(uint32_t sym, uint32_t pos) {
  if (!sym) return true;
  uint32_t word = 0;
  GetAtomProperty(sym, kBindingKey, &word);
  const uint32_t next = (word & ~kPosMask) | (pos << kPosShift);
  if (next == word) return true;
  return SetAtomProperty(sym, kBindingKey, next) == 0;
}

void clear_list(ZU_FIELDSYMS *l) {
  if (!l) return;
  for (uint32_t i = 0; i < l->count; ++i) set_position(l->symbols[i], 0);
}

uint32_t position_of(uint32_t sym) {
  if (!registered || !sym) return 0;
  return (zu::atoms::property(sym, kBindingKey) & kPosMask) >> kPosShift;
}

USUAL nil() { return USUAL{0, ZU_T_NIL}; }
ZU_RESULT res(USUAL u) { return ZuResult(u.value, u.type); }

// Reads field pos (from 1) of the current area; a failing driver's error is raised.
USUAL field_get(uint32_t pos) {
  ZU_AREA *a = open[0];
  USUAL v = nil();
  if (!a) {
    xNoTableError(1);
    return nil();
  }
  zu::gc::root_guard keep(&v);
  if (call::GetValue(a, pos, &v) != 0) {
    _eError();
    return nil();
  }
  return v;
}

// Writes field pos of the current area; nothing is written at end of file.
void field_put(uint32_t pos, USUAL value) {
  ZU_AREA *a = open[0];
  if (!a) {
    xNoTableError(1);
    return;
  }
  ZU_LOGIC eof = 0;
  if (call::Eof(a, &eof) != 0) {
    _eError();
    return;
  }
  if (eof) return;
  USUAL v = value;
  zu::gc::root_guard keep(&v);
  if (call::PutValue(a, pos, &v) != 0) _eError();
}

// A temporary selection undone when the scope ends. An alias or number that names no
// area raises the argument error (in _SetTempAlias / _SetTempArea) and gives false: the
// access then reads NIL and writes nothing, rather than reaching a field of the same name
// in whatever area happens to be current.
struct temp_area {
  bool active = false;
  uint32_t previous = 0;
  bool by_alias(uint32_t alias) {
    if (resolve_alias(alias) >= kNoArea) {
      _SetTempAlias(alias);
      return false;
    }
    previous = _SetTempAlias(alias);
    active = true;
    return true;
  }
  bool by_number(uint32_t n) {
    if (n >= kNoArea) {
      _SetTempArea(n);
      return false;
    }
    previous = _SetTempArea(n);
    active = true;
    return true;
  }
  ~temp_area() {
    if (active) _RestTempSelect(previous);
  }
};

USUAL get_in_current(uint32_t field, uint32_t func) {
  const uint32_t pos = position_of(field);
  if (!pos) {
    MyNoVarGetError(func, field, nullptr);
    return nil();
  }
  return field_get(pos);
}
USUAL put_in_current(uint32_t field, USUAL value, uint32_t func) {
  const uint32_t pos = position_of(field);
  if (!pos) {
    MyNoVarPutError(func, field, nullptr);
    return value;
  }
  zu::gc::root_guard keep(&value);
  field_put(pos, value);
  return value;
}

bool is_current_alias(uint32_t alias) { return registered && registered->alias == alias; }
bool is_current_number(uint32_t n) { return registered && registered->area == n; }

USUAL get_alias(uint32_t alias, uint32_t field) {
  if (is_current_alias(alias)) return get_in_current(field, kSymFieldGetAlias);
  temp_area t;
  if (!t.by_alias(alias)) return nil();
  return get_in_current(field, kSymFieldGetAlias);
}
USUAL put_alias(uint32_t alias, uint32_t field, USUAL value) {
  if (is_current_alias(alias)) return put_in_current(field, value, kSymFieldPutAlias);
  zu::gc::root_guard keep(&value);
  temp_area t;
  if (!t.by_alias(alias)) return value;
  return put_in_current(field, value, kSymFieldPutAlias);
}
USUAL get_area(uint32_t n, uint32_t field) {
  if (is_current_number(n)) return get_in_current(field, kSymFieldGetArea);
  temp_area t;
  if (!t.by_number(n)) return nil();
  return get_in_current(field, kSymFieldGetArea);
}
USUAL put_area(uint32_t n, uint32_t field, USUAL value) {
  if (is_current_number(n)) return put_in_current(field, value, kSymFieldPutArea);
  zu::gc::root_guard keep(&value);
  temp_area t;
  if (!t.by_number(n)) return value;
  return put_in_current(field, value, kSymFieldPutArea);
}

uint32_t upper_symbol(const USUAL &v) {
  const uint32_t t = v.type & 0xFFu;
  if (t == ZU_T_SYMBOL) return v.value;
  if (t == ZU_T_STRING && v.value)
    return zu::atoms::add_upper(reinterpret_cast<const char *>(v.value), SLen(v.value));
  if (t == ZU_T_PSZ && v.value) {
    const char *p = reinterpret_cast<const char *>(v.value);
    return zu::atoms::add_upper(p, static_cast<uint32_t>(std::strlen(p)));
  }
  return 0;
}
bool is_number(const USUAL &u) {
  const uint32_t t = u.type & 0xFFu;
  return t == ZU_T_LONGINT || t == ZU_T_FLOAT;
}

// The selector forms of FieldGetSelect and FieldPutSelect.
enum class target { current, memvar, alias, number, bad };
target resolve_selector(const USUAL &s, uint32_t *out) {
  const uint32_t t = s.type & 0xFFu;
  if (t == ZU_T_NIL) return target::current;
  if (is_number(s)) {
    *out = static_cast<uint32_t>(_P2L(s.value, s.type));
    return is_current_number(*out) ? target::current : target::number;
  }
  if (t == ZU_T_STRING || t == ZU_T_SYMBOL) {
    const uint32_t sym = upper_symbol(s);
    if (sym == kSymM) return target::memvar;
    if (sym == kSymField || sym == kSymUField || is_current_alias(sym)) return target::current;
    *out = sym;
    return target::alias;
  }
  return target::bad;
}

USUAL get_select(USUAL selector, uint32_t field) {
  uint32_t x = 0;
  switch (resolve_selector(selector, &x)) {
    case target::current: return get_in_current(field, kSymFieldGetSelect);
    case target::memvar: return zu::memvar::get_memvar(field);
    case target::number: {
      temp_area t;
      if (!t.by_number(x)) return nil();
      return get_in_current(field, kSymFieldGetSelect);
    }
    case target::alias: {
      temp_area t;
      if (!t.by_alias(x)) return nil();
      return get_in_current(field, kSymFieldGetSelect);
    }
    default:
      return ZuUsualOf(MyTypeError(kSymFieldGetSelect, selector, 1, ZU_T_STRING, 0, 0, nullptr));
  }
}
USUAL put_select(USUAL selector, uint32_t field, USUAL value) {
  zu::gc::root_guard keep(&value);
  uint32_t x = 0;
  switch (resolve_selector(selector, &x)) {
    case target::current: return put_in_current(field, value, kSymFieldPutSelect);
    case target::memvar: return zu::memvar::assign_memvar(field, value);
    case target::number: {
      temp_area t;
      if (!t.by_number(x)) return value;
      return put_in_current(field, value, kSymFieldPutSelect);
    }
    case target::alias: {
      temp_area t;
      if (!t.by_alias(x)) return value;
      return put_in_current(field, value, kSymFieldPutSelect);
    }
    default:
      MyTypeError(kSymFieldPutSelect, selector, 1, ZU_T_STRING, 0, 0, nullptr);
      return value;
  }
}

// The area operand of the dynamic-area instructions: a number, or an alias name.
USUAL dyn_get(USUAL area, uint32_t field) {
  const uint32_t t = area.type & 0xFFu;
  if (t == ZU_T_LONGINT) return get_area(area.value, field);
  if (t == ZU_T_STRING) {
    if (!area.value) return get_area(0, field);
    return get_alias(upper_symbol(area), field);
  }
  return ZuUsualOf(MyTypeError(kSymFieldGetArea, area, 1, ZU_T_LONGINT, 0, 0, nullptr));
}
USUAL dyn_put(USUAL area, uint32_t field, USUAL value) {
  const uint32_t t = area.type & 0xFFu;
  if (t == ZU_T_LONGINT) return put_area(area.value, field, value);
  if (t == ZU_T_STRING) {
    if (!area.value) return put_area(0, field, value);
    zu::gc::root_guard keep(&value);
    const uint32_t sym = upper_symbol(area);
    return put_alias(sym, field, value);
  }
  MyTypeError(kSymFieldPutArea, area, 1, ZU_T_LONGINT, 0, 0, nullptr);
  return value;
}

// --- the p-code machine's instructions ------------------------------------------------------
// args[0] is the top of the stack ("a"), args[1] the value below it.
ZU_RESULT ext_pushaliasfield(USUAL *, uint32_t, const uint32_t *imm) { return res(get_alias(imm[1], imm[0])); }
ZU_RESULT ext_storealiasfield(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(put_alias(imm[1], imm[0], a[0]));
}
ZU_RESULT ext_pushareafield(USUAL *, uint32_t, const uint32_t *imm) { return res(get_area(imm[1], imm[0])); }
ZU_RESULT ext_storeareafield(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(put_area(imm[1], imm[0], a[0]));
}
ZU_RESULT ext_pushdynareafield(USUAL *a, uint32_t, const uint32_t *imm) { return res(dyn_get(a[0], imm[0])); }
ZU_RESULT ext_storedynareafield(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(dyn_put(a[1], imm[0], a[0]));
}
ZU_RESULT ext_pushareanamedfield(USUAL *a, uint32_t, const uint32_t *) {
  const uint32_t field = upper_symbol(a[0]);
  return res(get_area(static_cast<uint32_t>(_P2L(a[1].value, a[1].type)), field));
}
ZU_RESULT ext_storeareanamedfield(USUAL *a, uint32_t, const uint32_t *) {
  const uint32_t field = upper_symbol(a[1]);
  return res(put_area(static_cast<uint32_t>(_P2L(a[2].value, a[2].type)), field, a[0]));
}
ZU_RESULT ext_pushnamedfieldarea(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(get_area(imm[0], upper_symbol(a[0])));
}
ZU_RESULT ext_storenamedfieldarea(USUAL *a, uint32_t, const uint32_t *imm) {
  const uint32_t field = upper_symbol(a[1]);
  return res(put_area(imm[0], field, a[0]));
}
ZU_RESULT ext_pushnamedfieldalias(USUAL *a, uint32_t, const uint32_t *imm) {
  return res(get_alias(imm[0], upper_symbol(a[0])));
}
ZU_RESULT ext_storenamedfieldalias(USUAL *a, uint32_t, const uint32_t *imm) {
  const uint32_t field = upper_symbol(a[1]);
  return res(put_alias(imm[0], field, a[0]));
}
ZU_RESULT ext_selectalias(USUAL *, uint32_t, const uint32_t *imm) {
  ZUDBSymSelect(imm[0]);
  return res(nil());
}
ZU_RESULT ext_pusharea(USUAL *, uint32_t, const uint32_t *) {
  return ZuResult(ZUDBGetSelect(), ZU_T_LONGINT);
}
ZU_RESULT ext_restorearea(USUAL *a, uint32_t, const uint32_t *) {
  if (is_number(a[0])) _RestTempSelect(static_cast<uint32_t>(_P2L(a[0].value, a[0].type)));
  return res(nil());
}
ZU_RESULT ext_selectarea(USUAL *, uint32_t, const uint32_t *imm) {
  _RestTempSelect(imm[0]);
  return res(nil());
}
ZU_RESULT ext_fieldareablock(USUAL *a, uint32_t n, const uint32_t *imm) {
  return res(n ? put_area(imm[1], imm[0], a[0]) : get_area(imm[1], imm[0]));
}
ZU_RESULT ext_fieldname(USUAL *a, uint32_t, const uint32_t *) {
  const uint32_t pos = is_number(a[0]) ? static_cast<uint32_t>(_P2L(a[0].value, a[0].type)) & 0xFFFFu : 0;
  return ZuResult(FieldName(pos), ZU_T_STRING);
}
ZU_RESULT ext_fieldpos(USUAL *a, uint32_t, const uint32_t *) {
  if ((a[0].type & 0xFFu) != ZU_T_STRING) return ZuResult(0, ZU_T_LONGINT);
  return ZuResult(FieldPos(a[0].value), ZU_T_LONGINT);
}

// --- the dynamic variables' hooks ---------------------------------------------------------------
bool hook_get(uint32_t sym, USUAL *out) {
  const uint32_t pos = position_of(sym);
  if (!pos) return false;
  *out = field_get(pos);
  return true;
}
bool hook_put(uint32_t sym, USUAL value) {
  const uint32_t pos = position_of(sym);
  if (!pos) return false;
  field_put(pos, value);
  return true;
}
bool hook_store_setting() { return field_store; }

struct saved_external {
  uint8_t op;
  zu::pcode::external_fn fn;
  zu::pcode::external_fn before;
};
saved_external externals[] = {
    {zu::pcode::op_PUSHALIASFIELD, ext_pushaliasfield, nullptr},
    {zu::pcode::op_STOREALIASFIELD, ext_storealiasfield, nullptr},
    {zu::pcode::op_PUSHAREAFIELD, ext_pushareafield, nullptr},
    {zu::pcode::op_STOREAREAFIELD, ext_storeareafield, nullptr},
    {zu::pcode::op_PUSHDYNAREAFIELD, ext_pushdynareafield, nullptr},
    {zu::pcode::op_STOREDYNAREAFIELD, ext_storedynareafield, nullptr},
    {zu::pcode::op_PUSHAREANAMEDFIELD, ext_pushareanamedfield, nullptr},
    {zu::pcode::op_STOREAREANAMEDFIELD, ext_storeareanamedfield, nullptr},
    {zu::pcode::op_PUSHNAMEDFIELDAREA, ext_pushnamedfieldarea, nullptr},
    {zu::pcode::op_STORENAMEDFIELDAREA, ext_storenamedfieldarea, nullptr},
    {zu::pcode::op_PUSHNAMEDFIELDALIAS, ext_pushnamedfieldalias, nullptr},
    {zu::pcode::op_STORENAMEDFIELDALIAS, ext_storenamedfieldalias, nullptr},
    {zu::pcode::op_SELECTALIAS, ext_selectalias, nullptr},
    {zu::pcode::op_PUSHAREA, ext_pusharea, nullptr},
    {zu::pcode::op_RESTOREAREA, ext_restorearea, nullptr},
    {zu::pcode::op_RESTOREAREA2, ext_restorearea, nullptr},
    {zu::pcode::op_SELECTAREA, ext_selectarea, nullptr},
    {zu::pcode::op_FIELDAREABLOCK, ext_fieldareablock, nullptr},
    {zu::pcode::op_FIELDNAME, ext_fieldname, nullptr},
    {zu::pcode::op_FIELDPOS, ext_fieldpos, nullptr},
};
zu::memvar::field_hooks saved_hooks{};

}  // namespace

void register_current() {
  ZU_AREA *a = open[0];
  if (a && a->fieldSyms) _RegisterFields(a->fieldSyms);
  else _UnRegisterFields();
}

void fields_startup() {
  for (saved_external &e : externals) e.before = zu::pcode::set_external(e.op, e.fn);
  saved_hooks = zu::memvar::set_field_hooks({hook_get, hook_put, hook_store_setting});
  field_store = false;
  registered = nullptr;
}

void fields_shutdown() {
  _UnRegisterFields();
  for (saved_external &e : externals) zu::pcode::set_external(e.op, e.before);
  zu::memvar::set_field_hooks(saved_hooks);
  field_store = false;
}

}  // namespace zu::db

using namespace zu::db;

#define ZU_FIELD_ENTER() \
  zu::base::set_current_frame(*static_cast<void **>(__builtin_frame_address(0)))

ZU_API void ZU_STDCALL _RegisterFields(ZU_FIELDSYMS *list) {
  clear_list(registered);
  registered = list;
  if (!list) return;
  for (uint32_t i = 0; i < list->count; ++i) {
    const uint32_t pos = i + 1;
    if (pos > kMaxPos) break;
    if (!set_position(list->symbols[i], pos)) MyNoVarGetError(kSymMemvar, list->symbols[i], nullptr);
  }
}

ZU_API void ZU_STDCALL _UnRegisterFields(void) {
  clear_list(registered);
  registered = nullptr;
}

ZU_API uint32_t ZU_STDCALL FCount(void) { return registered ? registered->count : 0; }
ZU_API ZU_LOGIC ZU_STDCALL Used(void) { return registered ? 1 : 0; }
ZU_API uint32_t ZU_STDCALL Alias0Sym(void) { return registered ? registered->alias : 0; }
ZU_API uint32_t ZU_STDCALL Alias0(void) {
  if (!registered) return 0;
  const char *n = registered->alias ? SysGetAtomName(registered->alias) : "";
  return Psz2String(n ? n : "");
}
ZU_API uint32_t ZU_STDCALL FieldSym(uint32_t position) {
  if (!registered || position < 1 || position > registered->count) return 0;
  return registered->symbols[position - 1];
}
ZU_API uint32_t ZU_STDCALL FieldName(uint32_t position) {
  const uint32_t sym = FieldSym(position);
  const char *n = sym ? SysGetAtomName(sym) : "";
  return Psz2String(n ? n : "");
}
ZU_API uint32_t ZU_STDCALL FieldPosSym(uint32_t symbol) { return position_of(symbol); }
ZU_API uint32_t ZU_STDCALL FieldPos(uint32_t name) {
  if (!registered || !name) return 0;
  const char *p = reinterpret_cast<const char *>(name);
  uint32_t n = SLen(name), b = 0;
  while (b < n && p[b] == ' ') ++b;
  while (n > b && p[n - 1] == ' ') --n;
  if (n == b) return 0;
  return position_of(zu::atoms::find_upper(p + b, n - b));
}

ZU_API ZU_RESULT ZU_CDECL SetFieldStore(uint32_t count, ...) {
  const bool before = field_store;
  if (ZU_COUNT_ARGS(count) == 1) {
    va_list ap;
    va_start(ap, count);
    const USUAL v = va_arg(ap, USUAL);
    va_end(ap);
    if ((v.type & 0xFFu) == ZU_T_LOGIC) field_store = v.value != 0;
  }
  return ZuResult(before ? 1 : 0, ZU_T_LOGIC);
}

// FieldGet and FieldPut by alias, by area number and by selector: each records its caller's
// frame, then reads or writes the field of the area its first argument names.
#define ZU_FIELD_ENTRIES(by, key_type, get, put)                                          \
  ZU_API ZU_RESULT ZU_STDCALL FieldGet##by(key_type key, uint32_t field) {                \
    ZU_FIELD_ENTER();                                                                     \
    return res(get(key, field));                                                          \
  }                                                                                       \
  ZU_API ZU_RESULT ZU_STDCALL FieldPut##by(key_type key, uint32_t field, USUAL value) {   \
    ZU_FIELD_ENTER();                                                                     \
    return res(put(key, field, value));                                                   \
  }
ZU_FIELD_ENTRIES(Alias, uint32_t, get_alias, put_alias)
ZU_FIELD_ENTRIES(Area, uint32_t, get_area, put_area)
ZU_FIELD_ENTRIES(Select, USUAL, get_select, put_select)
#undef ZU_FIELD_ENTRIES

ZU_API void ZU_STDCALL _PushTempUsual(USUAL selector) {
  ZU_FIELD_ENTER();
  const uint32_t t = selector.type & 0xFFu;
  if (is_number(selector)) {
    _PushTempArea(static_cast<uint32_t>(_P2L(selector.value, selector.type)));
  } else if (t == ZU_T_STRING || t == ZU_T_SYMBOL) {
    _PushTempSelect(upper_symbol(selector));
  } else {
    MyTypeError(kSymFieldGetSelect, selector, 1, ZU_T_LONGINT, ZU_T_FLOAT, 0, nullptr);
  }
}
