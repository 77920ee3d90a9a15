// Instance variables by name: IVarGet/IVarPut, the Self and Super forms and the Collection
// forms. A name is served by its ACCESS or ASSIGN method when the caller may reach it, by
// the stored variable when its visibility code allows, and otherwise by the class's
// NOIVARGET or NOIVARPUT method; failing those, by error 16 (19 for a read of a null
// object).
//
// Reach: from outside (IVarGet, IVarPut, Collection forms) a stored variable needs a
// visibility code of at least 3 and a method level 0; the Self forms reach everything; the
// Super forms reach every variable and every method whose level is not 2, looking the
// name up in the named class.
//
// Invariants:
//  1. A stored variable is read and written with its declared type; the USUAL variables
//     and the managed typed ones (FLOAT, ARRAY, OBJECT, STRING, class-typed) are the slots
//     the collector updates.
//  2. A write converts the value before it stores it, with the object and the value held in
//     rooted slots: a conversion that allocates may move both, and the instance address is
//     read back from its slot after it.
#include "base/frame.h"
#include "objects/objects.h"

#include "arith/arith.h"
#include "memory/dynmem.h"
#include "platform/platform.h"

#include <zuleno/convert.h>
#include <zuleno/errors.h>

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zu::objects {
namespace {

const char kNullObjectText[] = "{(0x0000)0x00000000} CLASS ";

inline ClassDesc *desc_of(uint32_t obj) { return reinterpret_cast<ClassDesc **>(obj)[1]; }

bool method_reachable(uint32_t level, ivar_mode mode) {
  switch (mode) {
    case ivar_mode::outside: return level == 0;
    case ivar_mode::super: return level != 2;
    default: return true;
  }
}

uint32_t required_level(ivar_mode mode) { return mode == ivar_mode::outside ? 3 : 0; }

uint32_t get_symbol(ivar_mode mode) {
  return mode == ivar_mode::outside ? kSymIVarGet
         : mode == ivar_mode::self  ? kSymIVarGetSelf
                                    : kSymIVarGetSuper;
}
uint32_t put_symbol(ivar_mode mode) {
  return mode == ivar_mode::outside ? kSymIVarPut
         : mode == ivar_mode::self  ? kSymIVarPutSelf
                                    : kSymIVarPutSuper;
}

const ClassDesc *search_class(uint32_t obj, ivar_mode mode, uint32_t class_sym) {
  if (mode != ivar_mode::super) return desc_of(obj);
  return class_sym ? find_class(class_sym) : nullptr;
}

// The NOIVARGET/NOIVARPUT fall-back: the symbol (and the value) first, then the further
// arguments of a Collection form.
ZU_RESULT fall_back(const MethodEntry *m, uint32_t obj, uint32_t sym, const USUAL *value,
                    const USUAL *extra, uint32_t n_extra) {
  std::vector<USUAL> args;
  args.reserve(2 + n_extra);
  args.push_back(USUAL{sym, ZU_T_SYMBOL});
  if (value) args.push_back(*value);
  for (uint32_t i = 0; i < n_extra; ++i) args.push_back(extra[i]);
  last.entry = m;
  return call_method(m->entry, m->nParams, obj, args.data(), static_cast<uint32_t>(args.size()));
}

ZU_RESULT read_stored(uint32_t obj, const IVarEntry *e) {
  const uint8_t *at = reinterpret_cast<const uint8_t *>(obj) + e->offset;
  uint32_t w;
  memcpy(&w, at, 4);
  switch (e->type) {
    case ZU_T_USUAL: {
      USUAL u;
      memcpy(&u, at, 8);
      return ZuResult(u.value, u.type);
    }
    case ZU_T_BYTE: return ZuResult(w & 0xFFu, ZU_T_LONGINT);
    case ZU_T_WORD: return ZuResult(w & 0xFFFFu, ZU_T_LONGINT);
    case ZU_T_SHORTINT:
      return ZuResult(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))), ZU_T_LONGINT);
    case ZU_T_DWORD:
      if (w <= 0x7FFFFFFFu) return ZuResult(w, ZU_T_LONGINT);
      return ZuResult(zu::arith::dw2t(w), ZU_T_FLOAT);
    case ZU_T_REAL4: {
      float f;
      memcpy(&f, at, 4);
      return ZuResult(zu::arith::f2t(f), ZU_T_FLOAT);
    }
    case ZU_T_REAL8: {
      uint64_t bits;
      memcpy(&bits, at, 8);
      return ZuResult(zu::arith::d2t_bits(bits), ZU_T_FLOAT);
    }
    case ZU_T_PSZ: {
      const char *p = reinterpret_cast<const char *>(w);
      return ZuResult(p ? zu::gc::alloc_string_copy(p, static_cast<uint32_t>(strlen(p))) : 0, ZU_T_STRING);
    }
    default:
      if (e->type < ZU_T_USUAL) return ZuResult(w, e->type);
      if (find_class(e->type)) return ZuResult(w, ZU_T_OBJECT);
      zu::platform::message_box("Debug Message", "Unknown type in IVarGet!", 0);
      return ZuResult(0, ZU_T_NIL);
  }
}

ZU_RESULT store_typed(uint32_t obj, const IVarEntry *e, USUAL value, ivar_mode mode) {
  // slots[0] the instance, slots[1] the value: both follow a collection the conversion
  // may cause.
  USUAL slots[2] = {USUAL{obj, ZU_T_OBJECT}, value};
  zu::gc::root_guard keep(slots, 2);
  auto at = [&]() { return reinterpret_cast<uint8_t *>(slots[0].value) + e->offset; };
  const uint32_t v = value.value, t = value.type;
  uint32_t w = 0;
  switch (e->type) {
    case ZU_T_USUAL:
      memcpy(at(), &slots[1], 8);
      return ZuResult(slots[1].value, slots[1].type);
    case ZU_T_REAL8: {
      uint64_t bits = _P2D(v, t);
      memcpy(at(), &bits, 8);
      return ZuResult(slots[1].value, slots[1].type);
    }
    case ZU_T_LONGINT: w = static_cast<uint32_t>(_P2L(v, t)); break;
    case ZU_T_DATE: w = _P2Date(v, t); break;
    case ZU_T_FLOAT: w = _P2T(v, t); break;
    case ZU_T_ARRAY: w = _P2Array(v, t); break;
    case ZU_T_OBJECT: w = _P2Object(v, t); break;
    case ZU_T_STRING: w = _P2String(v, t); break;
    case ZU_T_LOGIC: w = _P2Logic(v, t); break;
    case ZU_T_CODEBLOCK: w = _P2Code(v, t); break;
    case ZU_T_SYMBOL: w = _P2Symbol(v, t); break;
    case ZU_T_BYTE: w = _P2B(v, t); break;
    case ZU_T_SHORTINT: w = static_cast<uint32_t>(_P2I(v, t)); break;
    case ZU_T_WORD: w = _P2W(v, t); break;
    case ZU_T_DWORD: w = _P2DW(v, t); break;
    case ZU_T_REAL4: w = _P2F(v, t); break;
    case ZU_T_PSZ: w = _P2Psz(v, t); break;
    case ZU_T_PTR: w = _P2Ptr(v, t); break;
    case ZU_T_NIL:
    case ZU_T_FIXED: w = v; break;
    default: {
      // A variable typed as an object of a class.
      if (!find_class(e->type)) {
        zu::platform::message_box("Debug Message", "Unknown type in IVarPut!", 0);
        return ZuResult(0, ZU_T_NIL);
      }
      const uint32_t vt = t & 0xFF;
      if (vt == ZU_T_OBJECT && v) {
        if (!IsInstanceOf(v, e->type)) {
          raise_wrong_class(e->type, v);
          w = 0;
        } else {
          w = slots[1].value;
        }
      } else if (vt == ZU_T_OBJECT || vt == ZU_T_NIL) {
        w = 0;
      } else {
        MyTypeError(put_symbol(mode), value, 3, ZU_T_OBJECT, 0, 0, nullptr);
        uint32_t current;
        memcpy(&current, at(), 4);
        return ZuResult(current, ZU_T_OBJECT);
      }
      memcpy(at(), &w, 4);
      return ZuResult(w, ZU_T_OBJECT);
    }
  }
  memcpy(at(), &w, 4);
  return ZuResult(w, e->type);
}

}  // namespace

ZU_RESULT ivar_get(uint32_t obj, uint32_t sym, ivar_mode mode, uint32_t class_sym,
                   const USUAL *extra, uint32_t n_extra) {
  last.symbol = sym;
  if (!obj) return raise(kErrNullObject, get_symbol(mode), "IVARGET", kNullObjectText);
  const ClassDesc *cls = search_class(obj, mode, class_sym);
  if (const IVarEntry *e = find_ivar(cls, sym)) {
    last.entry = e;
    const bool access = e->access && method_reachable(e->levels >> 16, mode);
    if (e->visibility >= required_level(mode) || access) {
      if (access) {
        const uint32_t declared = e->params >> 16;
        if (!declared) return call_method(e->access, 0, obj, nullptr, 0);
        return call_method(e->access, declared, obj, extra, n_extra);
      }
      if (e->stored) return read_stored(obj, e);
    }
  }
  last.missing = sym;
  if (const MethodEntry *m = find_method(cls, kSymNoIVarGet))
    return fall_back(m, obj, sym, nullptr, extra, n_extra);
  return raise(kErrNoIVar, get_symbol(mode), "IVARGET", symbol_text(sym));
}

ZU_RESULT ivar_put(uint32_t obj, uint32_t sym, USUAL value, ivar_mode mode, uint32_t class_sym,
                   const USUAL *extra, uint32_t n_extra) {
  last.symbol = sym;
  if (!obj) return raise(kErrNoIVar, put_symbol(mode), "IVARPUT", symbol_text(sym));
  const ClassDesc *cls = search_class(obj, mode, class_sym);
  if (const IVarEntry *e = find_ivar(cls, sym)) {
    last.entry = e;
    const bool assign = e->assign && method_reachable(e->levels & 0xFFFF, mode);
    if (e->visibility >= required_level(mode) || assign) {
      if (assign) {
        const uint32_t declared = e->params & 0xFFFF;
        if (declared <= 1) return call_method(e->assign, declared, obj, &value, 1);
        std::vector<USUAL> args;
        args.push_back(value);
        for (uint32_t i = 0; i < n_extra; ++i) args.push_back(extra[i]);
        return call_method(e->assign, declared, obj, args.data(), static_cast<uint32_t>(args.size()));
      }
      if (e->stored) return store_typed(obj, e, value, mode);
    }
  }
  last.missing = sym;
  if (const MethodEntry *m = find_method(cls, kSymNoIVarPut))
    return fall_back(m, obj, sym, &value, extra, n_extra);
  return raise(kErrNoIVar, put_symbol(mode), "IVARPUT", symbol_text(sym));
}

}  // namespace zu::objects

using namespace zu::objects;

namespace {

inline void note_caller(void *own_frame) {
  zu::base::set_current_frame(*static_cast<void **>(own_frame));
}

// The fixed arguments of a Collection form, read from its own frame; false (after the
// argument error) when the count word does not cover them.
struct collection_args {
  const USUAL *a;
  uint32_t n;
};
bool read_collection(void *own_frame, uint32_t needed, uint32_t func_sym, const char *op,
                     collection_args *out) {
  const uint32_t *f = static_cast<const uint32_t *>(own_frame);
  out->n = f[2] & 0xFFFFu;
  out->a = reinterpret_cast<const USUAL *>(f + 3);
  if (out->n >= needed) return true;
  raise_short_count(func_sym, op, needed);
  return false;
}

inline uint32_t object_of(const USUAL &u) { return (u.type & 0xFF) == ZU_T_OBJECT ? u.value : 0; }
inline uint32_t symbol_of(const USUAL &u) { return (u.type & 0xFF) == ZU_T_SYMBOL ? u.value : 0; }

ZU_RESULT get_collection(void *frame, ivar_mode mode) {
  const uint32_t fixed = mode == ivar_mode::super ? 3 : 2;
  collection_args c;
  if (!read_collection(frame, fixed, mode == ivar_mode::super ? kSymIVarGetSuper : kSymIVarGet,
                       "IVARGET", &c))
    return ZuResult(0, ZU_T_NIL);
  return ivar_get(object_of(c.a[0]), symbol_of(c.a[1]), mode,
                  mode == ivar_mode::super ? symbol_of(c.a[2]) : 0, c.a + fixed, c.n - fixed);
}

ZU_RESULT put_collection(void *frame, ivar_mode mode) {
  const uint32_t fixed = mode == ivar_mode::super ? 4 : 3;
  collection_args c;
  if (!read_collection(frame, fixed, mode == ivar_mode::super ? kSymIVarPutSuper : kSymIVarPut,
                       "IVARPUT", &c))
    return ZuResult(0, ZU_T_NIL);
  return ivar_put(object_of(c.a[0]), symbol_of(c.a[1]), c.a[2], mode,
                  mode == ivar_mode::super ? symbol_of(c.a[3]) : 0, c.a + fixed, c.n - fixed);
}

}  // namespace

ZU_API ZU_RESULT ZU_STDCALL IVarGet(uint32_t obj, uint32_t ivarSym) {
  note_caller(__builtin_frame_address(0));
  return ivar_get(obj, ivarSym, ivar_mode::outside, 0, nullptr, 0);
}

ZU_API ZU_RESULT ZU_STDCALL IVarPut(uint32_t obj, uint32_t ivarSym, USUAL value) {
  note_caller(__builtin_frame_address(0));
  return ivar_put(obj, ivarSym, value, ivar_mode::outside, 0, nullptr, 0);
}

ZU_API ZU_RESULT ZU_STDCALL IVarGetSelf(uint32_t obj, uint32_t ivarSym) {
  note_caller(__builtin_frame_address(0));
  return ivar_get(obj, ivarSym, ivar_mode::self, 0, nullptr, 0);
}

ZU_API ZU_RESULT ZU_STDCALL IVarPutSelf(uint32_t obj, uint32_t ivarSym, USUAL value) {
  note_caller(__builtin_frame_address(0));
  return ivar_put(obj, ivarSym, value, ivar_mode::self, 0, nullptr, 0);
}

ZU_API ZU_RESULT ZU_STDCALL IVarGetSuper(uint32_t obj, uint32_t ivarSym, uint32_t classSym) {
  note_caller(__builtin_frame_address(0));
  return ivar_get(obj, ivarSym, ivar_mode::super, classSym, nullptr, 0);
}

ZU_API ZU_RESULT ZU_STDCALL IVarPutSuper(uint32_t obj, uint32_t ivarSym, USUAL value,
                                         uint32_t classSym) {
  note_caller(__builtin_frame_address(0));
  return ivar_put(obj, ivarSym, value, ivar_mode::super, classSym, nullptr, 0);
}

ZU_API ZU_RESULT ZU_CDECL _IVarGetCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return get_collection(frame, ivar_mode::outside);
}

ZU_API ZU_RESULT ZU_CDECL _IVarPutCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return put_collection(frame, ivar_mode::outside);
}

ZU_API ZU_RESULT ZU_CDECL _IVarGetSelfCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return get_collection(frame, ivar_mode::self);
}

ZU_API ZU_RESULT ZU_CDECL _IVarPutSelfCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return put_collection(frame, ivar_mode::self);
}

ZU_API ZU_RESULT ZU_CDECL _IVarGetSuperCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return get_collection(frame, ivar_mode::super);
}

ZU_API ZU_RESULT ZU_CDECL _IVarPutSuperCollection(uint32_t count, ...) {
  void *frame = __builtin_frame_address(0);
  note_caller(frame);
  return put_collection(frame, ivar_mode::super);
}
