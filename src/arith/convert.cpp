// Conversions between USUAL values and typed values: the _P2* family that compiled code calls
// when it assigns a USUAL to a typed variable, the generic converter _PCNV / Any2Usual (also
// the converter the error handler uses for substitutes), and the _P2Ref* checks of
// by-reference arguments.
//
// Order of a conversion: dereference a by-reference source; accept it when its type is one
// of the conversion's sources (converting through the typed families, which may raise their
// own overflow errors); otherwise raise the type error of the conversion's symbol and take
// the handler's answer through the same acceptance, quietly (arith.h, invariant 5), with the
// conversion's null value when it still does not fit.
#include "arith/arith.h"

#include "base/values.h"
#include "errors/errors.h"
#include "memory/dynmem.h"

#include <zuleno/convert.h>

#include <cstdio>

namespace zu::arith {
namespace {

// Depth of substitute conversions in progress (the error handler's converter).
int substitute_depth;

struct depth_guard {
  depth_guard() { ++substitute_depth; }
  ~depth_guard() { --substitute_depth; }
};

// The type error of a conversion: argument 0, option bits 0 (substitution allowed).
USUAL type_error(uint32_t sym, USUAL v, uint32_t required, uint32_t subst, void *frame) {
  if (quiet()) return USUAL{0, ZU_T_NIL};
  return ZuUsualOf(MyTypeError(sym, v, 0, required, subst, 0, frame));
}

void overflow_error(uint32_t sym, const char *text, void *frame) {
  if (!quiet()) MyNumOverError(sym, text, frame);
}

// The text of a 32-bit number for an overflow record.
const char *signed_text(int32_t v, char *buf, size_t n) {
  snprintf(buf, n, "%d", v);
  return buf;
}
const char *unsigned_text(uint32_t v, char *buf, size_t n) {
  snprintf(buf, n, "%u", v);
  return buf;
}

// --- acceptance of the source types --------------------------------------------------------
// Each returns false when the type is not a source of the conversion.
bool accept_l(USUAL v, int32_t *out, void *frame) {
  switch (v.type) {
    case ZU_T_LONGINT:
    case ZU_T_SHORTINT:
    case ZU_T_LOGIC: *out = static_cast<int32_t>(v.value); return true;
    case ZU_T_FLOAT: *out = t2l(v.value, frame); return true;
    case ZU_T_DWORD:
      if (v.value < 0x80000000u) {
        *out = static_cast<int32_t>(v.value);
      } else {
        char text[16];
        overflow_error(kSymConvLong, signed_text(static_cast<int32_t>(v.value), text, sizeof text),
                       frame);
        *out = -1;
      }
      return true;
    default: return false;
  }
}

bool accept_dw(USUAL v, uint32_t *out, void *frame) {
  switch (v.type) {
    case ZU_T_LONGINT:
    case ZU_T_SHORTINT:
    case ZU_T_WORD:
    case ZU_T_DWORD: *out = v.value; return true;
    case ZU_T_FLOAT: *out = t2dw(v.value, frame); return true;
    default: return false;
  }
}

bool accept_t(USUAL v, uint32_t *out) {
  switch (v.type) {
    case ZU_T_FLOAT: *out = v.value; return true;
    case ZU_T_LONGINT: *out = l2t(static_cast<int32_t>(v.value)); return true;
    default: return false;
  }
}

bool accept_d(USUAL v, double *out) {
  switch (v.type) {
    case ZU_T_FLOAT: *out = t2d(v.value); return true;
    case ZU_T_LONGINT: *out = static_cast<int32_t>(v.value); return true;
    default: return false;
  }
}

bool accept_f(USUAL v, float *out, void *frame) {
  switch (v.type) {
    case ZU_T_FLOAT: *out = t2f(v.value, frame); return true;
    case ZU_T_LONGINT: *out = static_cast<float>(static_cast<int32_t>(v.value)); return true;
    case ZU_T_REAL4: *out = f_of(v.value); return true;
    default: return false;
  }
}

// The accepted source types of the conversions that keep the value word.
enum plain : uint32_t { kArray, kCode, kObject, kDate, kLogic, kString, kPsz, kPtr, kSymbol };

struct plain_conversion {
  uint32_t sym, required, subst;
};
const plain_conversion plain_table[] = {
    {kSymConvArray, ZU_T_ARRAY, ZU_T_ARRAY},
    {kSymConvCodeblock, ZU_T_CODEBLOCK, ZU_T_CODEBLOCK},
    {kSymConvObject, ZU_T_OBJECT, ZU_T_OBJECT},
    {kSymConvDate, ZU_T_DATE, ZU_T_DATE},
    {kSymConvLogic, ZU_T_LOGIC, ZU_T_LOGIC},
    {kSymConvString, ZU_T_STRING, ZU_T_STRING},
    {kSymConvPsz, ZU_T_PSZ, 0},
    {kSymConvPtr, ZU_T_PTR, ZU_T_PTR},
    {kSymConvSymbol, ZU_T_SYMBOL, ZU_T_SYMBOL},
};

bool accept_plain(plain which, USUAL v, uint32_t *out) {
  uint32_t t = v.type;
  bool ok = false;
  switch (which) {
    case kArray: ok = t == ZU_T_ARRAY || t == ZU_T_NIL; break;
    case kObject: ok = t == ZU_T_OBJECT || t == ZU_T_NIL; break;
    case kCode: ok = t == ZU_T_CODEBLOCK; break;
    case kDate: ok = t == ZU_T_DATE; break;
    case kLogic: ok = t == ZU_T_LOGIC || t == ZU_T_LONGINT; break;
    case kString:
      if (t == ZU_T_PSZ) {
        const char *p = reinterpret_cast<const char *>(v.value);
        *out = p ? zu::gc::alloc_string_copy(p, static_cast<uint32_t>(strlen(p))) : 0;
        return true;
      }
      ok = t == ZU_T_STRING;
      break;
    case kPsz: ok = t == ZU_T_PSZ || t == ZU_T_STRING; break;
    case kPtr: ok = t == ZU_T_PTR || t == ZU_T_PSZ; break;
    case kSymbol: ok = t == ZU_T_SYMBOL; break;
  }
  if (ok) *out = t == ZU_T_NIL ? 0 : v.value;
  return ok;
}

uint32_t convert_plain(plain which, USUAL v, void *frame) {
  v = deref(v);
  uint32_t out = 0;
  if (accept_plain(which, v, &out)) return out;
  const plain_conversion &c = plain_table[which];
  USUAL a = type_error(c.sym, v, c.required, c.subst, frame);
  quiet_scope q;
  return accept_plain(which, a, &out) ? out : 0;
}

// The LONGINT conversion with the source's signedness kept for the range texts.
int32_t convert_l(USUAL v, void *frame) {
  v = deref(v);
  int32_t out;
  if (accept_l(v, &out, frame)) return out;
  USUAL a = type_error(kSymConvLong, v, ZU_T_LONGINT, ZU_T_FLOAT, frame);
  quiet_scope q;
  return accept_l(a, &out, nullptr) ? out : 0;
}

uint32_t convert_dw(USUAL v, bool *is_signed, void *frame) {
  v = deref(v);
  uint32_t out;
  *is_signed = v.type == ZU_T_LONGINT || v.type == ZU_T_SHORTINT;
  if (accept_dw(v, &out, frame)) return out;
  USUAL a = type_error(kSymConvDword, v, ZU_T_DWORD, ZU_T_FLOAT, frame);
  quiet_scope q;
  *is_signed = a.type == ZU_T_LONGINT || a.type == ZU_T_SHORTINT;
  return accept_dw(a, &out, nullptr) ? out : 0;
}

// Reads the value of a referenced integer variable of type t (its own width).
uint32_t referenced_integer(uint32_t addr, uint32_t t) {
  switch (t) {
    case ZU_T_BYTE: return *reinterpret_cast<const uint8_t *>(addr);
    case ZU_T_SHORTINT:
      return static_cast<uint32_t>(static_cast<int32_t>(*reinterpret_cast<const int16_t *>(addr)));
    case ZU_T_WORD: return *reinterpret_cast<const uint16_t *>(addr);
    default: return *reinterpret_cast<const uint32_t *>(addr);
  }
}

// The text of a referenced integer: unsigned at its own width when its sign bit is set.
const char *referenced_text(uint32_t value, uint32_t t, char *buf, size_t n) {
  if (t == ZU_T_SHORTINT) return unsigned_text(value & 0xFFFF, buf, n);
  if (t == ZU_T_LONGINT && static_cast<int32_t>(value) >= 0)
    return signed_text(static_cast<int32_t>(value), buf, n);
  return unsigned_text(value, buf, n);
}

struct ref_member {
  uint32_t wanted, sym, required;
};
const ref_member ref_table[] = {
    {ZU_T_ARRAY, kSymRefArray, ZU_T_ARRAY},       {ZU_T_CODEBLOCK, kSymRefCodeblock, ZU_T_CODEBLOCK},
    {ZU_T_REAL8, kSymRefReal8, ZU_T_REAL8},       {ZU_T_DATE, kSymRefDate, ZU_T_DATE},
    {ZU_T_REAL4, kSymRefReal4, ZU_T_REAL4},       {ZU_T_LONGINT, kSymRefLong, ZU_T_LONGINT},
    {ZU_T_LOGIC, kSymRefLogic, ZU_T_LOGIC},       {ZU_T_OBJECT, kSymRefObject, ZU_T_OBJECT},
    {ZU_T_PTR, kSymRefPtr, ZU_T_PTR},             {ZU_T_STRING, kSymRefString, ZU_T_STRING},
    {ZU_T_SYMBOL, kSymRefSymbol, ZU_T_SYMBOL},    {ZU_T_FLOAT, kSymRefFloat, ZU_T_FLOAT},
    {ZU_T_PSZ, kSymRefPsz, ZU_T_PSZ},             {ZU_T_BYTE, kSymRefByte, ZU_T_BYTE},
    {ZU_T_SHORTINT, kSymRefShort, ZU_T_LONGINT},  {ZU_T_WORD, kSymRefWord, ZU_T_WORD},
    {ZU_T_DWORD, kSymRefDword, ZU_T_LONGINT},
};

const ref_member *ref_member_of(uint32_t wanted) {
  for (const ref_member &m : ref_table)
    if (m.wanted == wanted) return &m;
  return nullptr;
}

// The integer members' view of a reference to another integer kind: 1 passes, 0 overflows,
// -1 not an integer kind this member takes (a type error).
int integer_ref_check(uint32_t wanted, uint32_t t, uint32_t value) {
  switch (wanted) {
    case ZU_T_BYTE:
      if (t == ZU_T_SHORTINT || t == ZU_T_WORD) return (value & 0xFFFF) <= 255 ? 1 : 0;
      if (t == ZU_T_LONGINT || t == ZU_T_DWORD) return 0;
      return -1;
    case ZU_T_SHORTINT: {
      int32_t s = static_cast<int32_t>(value);
      if (t == ZU_T_LONGINT) return s >= -32768 && s <= 32767 ? 1 : 0;
      if (t == ZU_T_WORD || t == ZU_T_DWORD) return 0;
      return -1;
    }
    case ZU_T_WORD:
      if (t == ZU_T_WORD || t == ZU_T_DWORD) return value <= 65535 ? 1 : 0;
      if (t == ZU_T_LONGINT || t == ZU_T_SHORTINT) return 0;
      return -1;
    case ZU_T_DWORD:
      if (t == ZU_T_LONGINT) return 0;
      return -1;
    default: return -1;
  }
}

}  // namespace

// --- dereference -----------------------------------------------------------------------------
USUAL deref(USUAL v) {
  if (!(v.type & ZU_T_REF)) return v;
  uint32_t t = v.type & 0x7F;
  uint32_t a = v.value;
  if (!a) return USUAL{0, ZU_T_NIL};
  switch (t) {
    case ZU_T_BYTE: return USUAL{*reinterpret_cast<const uint8_t *>(a), ZU_T_LONGINT};
    case ZU_T_WORD: return USUAL{*reinterpret_cast<const uint16_t *>(a), ZU_T_LONGINT};
    case ZU_T_SHORTINT: return USUAL{referenced_integer(a, t), ZU_T_SHORTINT};
    case ZU_T_DWORD: return USUAL{dw2t(*reinterpret_cast<const uint32_t *>(a)), ZU_T_FLOAT};
    case ZU_T_REAL4: return USUAL{f2t(*reinterpret_cast<const float *>(a)), ZU_T_FLOAT};
    case ZU_T_REAL8: {
      uint64_t bits;
      memcpy(&bits, reinterpret_cast<const void *>(a), 8);
      return USUAL{d2t_bits(bits), ZU_T_FLOAT};
    }
    case ZU_T_USUAL: return *reinterpret_cast<const USUAL *>(a);
    default: return USUAL{*reinterpret_cast<const uint32_t *>(a), t};
  }
}

// --- the conversions -------------------------------------------------------------------------
uint32_t p2array(USUAL v, void *frame) { return convert_plain(kArray, v, frame); }
uint32_t p2code(USUAL v, void *frame) { return convert_plain(kCode, v, frame); }
uint32_t p2object(USUAL v, void *frame) { return convert_plain(kObject, v, frame); }
uint32_t p2date(USUAL v, void *frame) { return convert_plain(kDate, v, frame); }
uint32_t p2logic(USUAL v, void *frame) { return convert_plain(kLogic, v, frame); }
uint32_t p2string(USUAL v, void *frame) { return convert_plain(kString, v, frame); }
uint32_t p2psz(USUAL v, void *frame) { return convert_plain(kPsz, v, frame); }
uint32_t p2ptr(USUAL v, void *frame) { return convert_plain(kPtr, v, frame); }
uint32_t p2symbol(USUAL v, void *frame) { return convert_plain(kSymbol, v, frame); }

int32_t p2l(USUAL v, void *frame) { return convert_l(v, frame); }

uint32_t p2dw(USUAL v, void *frame) {
  bool s;
  return convert_dw(v, &s, frame);
}

uint32_t p2t(USUAL v, void *frame) {
  v = deref(v);
  uint32_t out;
  if (accept_t(v, &out)) return out;
  USUAL a = type_error(kSymConvFloat, v, ZU_T_FLOAT, ZU_T_LONGINT, frame);
  quiet_scope q;
  if (accept_t(a, &out)) return out;
  // A FLOAT result is never a null payload: the shared 0.0 constant stands in.
  return zuflFloatNull_RT ? reinterpret_cast<uint32_t>(zuflFloatNull_RT) : l2t(0);
}

double p2d(USUAL v, void *frame) {
  v = deref(v);
  double out;
  if (accept_d(v, &out)) return out;
  USUAL a = type_error(kSymConvReal8, v, ZU_T_FLOAT, ZU_T_REAL8, frame);
  quiet_scope q;
  return accept_d(a, &out) ? out : 0.0;
}

float p2f(USUAL v, void *frame) {
  v = deref(v);
  float out;
  if (accept_f(v, &out, frame)) return out;
  USUAL a = type_error(kSymConvReal4, v, ZU_T_FLOAT, ZU_T_REAL4, frame);
  quiet_scope q;
  return accept_f(a, &out, nullptr) ? out : 0.0f;
}

int32_t p2i(USUAL v, void *frame) {
  int32_t n = convert_l(v, frame);
  if (n >= -32768 && n <= 32767) return n;
  char text[16];
  overflow_error(kSymConvShort, signed_text(n, text, sizeof text), frame);
  return 32767;
}

uint32_t p2w(USUAL v, void *frame) {
  bool is_signed;
  uint32_t n = convert_dw(v, &is_signed, frame);
  if (n <= 0xFFFF) return n;
  char text[16];
  overflow_error(kSymConvWord,
                 is_signed ? signed_text(static_cast<int32_t>(n), text, sizeof text)
                           : unsigned_text(n, text, sizeof text),
                 frame);
  return 0xFFFF;
}

uint32_t p2b(USUAL v, void *frame) {
  int32_t n = convert_l(v, frame);
  if (n >= 0 && n <= 255) return static_cast<uint32_t>(n);
  char text[16];
  overflow_error(kSymConvByte, signed_text(n, text, sizeof text), frame);
  return 0xFF;
}

ZU_RESULT pcnv(USUAL v, uint32_t target, void *frame) {
  if (v.type == target) return ZuResult(v.value, v.type);
  switch (target) {
    case ZU_T_LONGINT: return ZuResult(static_cast<uint32_t>(p2l(v, frame)), ZU_T_LONGINT);
    case ZU_T_FLOAT:
    case ZU_T_REAL4:
    case ZU_T_REAL8: return ZuResult(p2t(v, frame), ZU_T_FLOAT);
    case ZU_T_LOGIC: return ZuResult(p2logic(v, frame), ZU_T_LOGIC);
    case ZU_T_BYTE: return ZuResult(p2b(v, frame), ZU_T_LONGINT);
    case ZU_T_SHORTINT: return ZuResult(static_cast<uint32_t>(p2i(v, frame)), ZU_T_LONGINT);
    case ZU_T_WORD: return ZuResult(p2w(v, frame), ZU_T_LONGINT);
    case ZU_T_DWORD: return ZuResult(p2dw(v, frame), ZU_T_DWORD);
    case ZU_T_PSZ: return ZuResult(p2psz(v, frame), ZU_T_PSZ);
    case ZU_T_ARRAY:
    case ZU_T_OBJECT:
    case ZU_T_STRING:
      if (v.value == 0) return ZuResult(0, target);
      break;
    default: break;
  }
  if (!quiet())
    MyTypeError(kSymConvTyped, v, 0, target, 0, ZU_TE_DEFAULT, frame);
  return ZuResult(0, ZU_T_NIL);
}

ZU_RESULT substitute_converter(USUAL v, uint32_t target) {
  // Below the first level a failing conversion of a substitute no longer raises.
  if (substitute_depth > 0) {
    quiet_scope q;
    return pcnv(v, target, nullptr);
  }
  depth_guard g;
  return pcnv(v, target, nullptr);
}

bool ref_check(uint32_t wanted, uint32_t addr, uint32_t type, void *frame) {
  const ref_member *m = ref_member_of(wanted);
  if (!m) return true;
  if (type == (wanted | ZU_T_REF)) return true;
  if (wanted == ZU_T_PSZ && type == (ZU_T_STRING | ZU_T_REF)) return true;
  if (type == (ZU_T_USUAL | ZU_T_REF) && addr) {
    uint32_t held = reinterpret_cast<const USUAL *>(addr)->type;
    if (held == wanted || (wanted == ZU_T_PSZ && held == ZU_T_STRING)) return true;
  }
  if ((type & ZU_T_REF) && addr && type != (ZU_T_USUAL | ZU_T_REF)) {
    uint32_t t = type & 0x7F;
    int verdict = integer_ref_check(wanted, t, 0);
    if (verdict >= 0) {
      uint32_t value = referenced_integer(addr, t);
      if (integer_ref_check(wanted, t, value) == 1) return true;
      char text[16];
      overflow_error(m->sym, referenced_text(value, t, text, sizeof text), frame);
      return false;
    }
  }
  type_error(m->sym, USUAL{addr, type}, m->required, ZU_T_PTR, frame);
  return false;
}

namespace {
// The error handler brings substitutes to their type through this layer from the start.
[[maybe_unused]] const bool converter_installed = (zu::errors::set_converter(substitute_converter), true);
}  // namespace

}  // namespace zu::arith

using namespace zu::arith;

// The entry's own frame (its return address is the compiled caller's call site), with the
// current-frame cell set to the caller's frame first.
#define ZU_FRAME (zu::arith::enter_frame(__builtin_frame_address(0)))

ZU_API uint32_t ZU_REGPARM(2) _P2Array(uint32_t value, uint32_t type) {
  return p2array(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Code(uint32_t value, uint32_t type) {
  return p2code(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Object(uint32_t value, uint32_t type) {
  return p2object(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Date(uint32_t value, uint32_t type) {
  return p2date(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Logic(uint32_t value, uint32_t type) {
  return p2logic(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2String(uint32_t value, uint32_t type) {
  return p2string(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Psz(uint32_t value, uint32_t type) {
  return p2psz(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Ptr(uint32_t value, uint32_t type) {
  return p2ptr(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2Symbol(uint32_t value, uint32_t type) {
  return p2symbol(USUAL{value, type}, ZU_FRAME);
}
ZU_API int32_t ZU_REGPARM(2) _P2L(uint32_t value, uint32_t type) {
  return p2l(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2DW(uint32_t value, uint32_t type) {
  return p2dw(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2T(uint32_t value, uint32_t type) {
  return p2t(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint64_t ZU_REGPARM(2) _P2D(uint32_t value, uint32_t type) {
  return bits_of(p2d(USUAL{value, type}, ZU_FRAME));
}
ZU_API uint32_t ZU_REGPARM(2) _P2F(uint32_t value, uint32_t type) {
  return bits_of(p2f(USUAL{value, type}, ZU_FRAME));
}
ZU_API int32_t ZU_REGPARM(2) _P2I(uint32_t value, uint32_t type) {
  return p2i(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2W(uint32_t value, uint32_t type) {
  return p2w(USUAL{value, type}, ZU_FRAME);
}
ZU_API uint32_t ZU_REGPARM(2) _P2B(uint32_t value, uint32_t type) {
  return p2b(USUAL{value, type}, ZU_FRAME);
}

ZU_API ZU_RESULT ZU_STDCALL Any2Usual(uint32_t value, uint32_t type, uint32_t target) {
  return pcnv(USUAL{value, type}, target, ZU_FRAME);
}

#define ZU_REF_CHECK(name, wanted)                                          \
  ZU_API uint64_t ZU_REGPARM(2) name(uint32_t addr, uint32_t type) {        \
    ref_check(wanted, addr, type, ZU_FRAME);                                \
    return ZuResult(addr, type);                                            \
  }
ZU_REF_CHECK(_P2RefArray, ZU_T_ARRAY)
ZU_REF_CHECK(_P2RefCode, ZU_T_CODEBLOCK)
ZU_REF_CHECK(_P2RefD, ZU_T_REAL8)
ZU_REF_CHECK(_P2RefDate, ZU_T_DATE)
ZU_REF_CHECK(_P2RefF, ZU_T_REAL4)
ZU_REF_CHECK(_P2RefL, ZU_T_LONGINT)
ZU_REF_CHECK(_P2RefLogic, ZU_T_LOGIC)
ZU_REF_CHECK(_P2RefObject, ZU_T_OBJECT)
ZU_REF_CHECK(_P2RefPtr, ZU_T_PTR)
ZU_REF_CHECK(_P2RefString, ZU_T_STRING)
ZU_REF_CHECK(_P2RefSymbol, ZU_T_SYMBOL)
ZU_REF_CHECK(_P2RefT, ZU_T_FLOAT)
ZU_REF_CHECK(_P2RefPsz, ZU_T_PSZ)
ZU_REF_CHECK(_P2RefB, ZU_T_BYTE)
ZU_REF_CHECK(_P2RefI, ZU_T_SHORTINT)
ZU_REF_CHECK(_P2RefW, ZU_T_WORD)
ZU_REF_CHECK(_P2RefDW, ZU_T_DWORD)

// --- helpers of the assembly stubs (hidden) ---------------------------------------------------
// _PCNV: the stub passes the registers and its own frame (whose return address is the
// caller's call site).
extern "C" uint64_t zu_arith_pcnv(uint32_t value, uint32_t type, uint32_t target,
                                  void *frame) {
  return pcnv(USUAL{value, type}, target, enter_frame(frame));
}

// _P2Buff: the first min(length, size) characters of the value's text, no terminating zero.
extern "C" uint32_t zu_arith_p2buff(uint32_t value, uint32_t type, uint32_t size, char *buf) {
  // A DWORD, REAL4 or REAL8 reference becomes a new FLOAT first; nothing here raises.
  USUAL v = deref(USUAL{value, type});
  if (!buf || size == 0) return 0;
  const char *text;
  uint32_t len;
  char local[512];
  if (v.type == ZU_T_STRING) {
    text = zu::values::string_text(v.value);
    len = zu::values::string_length(v.value);
  } else if (v.type == ZU_T_PSZ) {
    text = v.value ? reinterpret_cast<const char *>(v.value) : "";
    len = static_cast<uint32_t>(strnlen(text, size));
  } else {
    len = zu::values::text_form(v, local, sizeof local);
    text = local;
  }
  if (len > size) len = size;
  memcpy(buf, text, len);
  return len;
}
