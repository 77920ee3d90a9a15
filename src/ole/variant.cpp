// Automation strings, the task allocator, the conversions between USUAL and VARIANT, and
// the text conversions through the one conversion buffer.
//
// A BSTR is one heap block: a 32-bit byte length, the UTF-16 characters, a zero character;
// the BSTR points at the characters. The ANSI side of every conversion is the code page
// of zu::platform::ole_ansi_code_page(), and every output is sized from the conversion
// itself, since a character of a double-byte page takes one or two bytes.
//
// Invariants:
//  1. The conversion buffer always ends with a zero word within its 257 wide characters;
//     a result that does not fit is cut at the last whole character that does.
//  2. A VT_BOOL written here is VARIANT_TRUE (-1) or VARIANT_FALSE (0); any non-zero
//     VT_BOOL read is TRUE.
//  3. A target USUAL that lies in dynamic memory does not move between the allocation of
//     its new value and the store (the item interface, or still_target, holds collection).
#include <zuleno/ole.h>
#include <zuleno/atoms.h>
#include <zuleno/items.h>
#include <zuleno/objects.h>
#include <zuleno/typedarith.h>

#include <zuleno/dynmem.h>
#include "symbols/atom_numbers.h"
#include "platform/ole_services.h"
#include "symbols/predefined.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace zu::ole {
namespace {

using namespace zu::atom_numbers;
constexpr uint32_t kSymOleObject = kSymOleobject;
static_assert(zu::atoms::predefined_is(kSymOleObject, "OLEOBJECT"));

constexpr size_t kBufferChars = 257;
// Zero-filled from the start: a result is never read from an unwritten buffer.
OLECHAR conversion_buffer[kBufferChars] = {};

uint32_t *bstr_header(BSTR s) { return reinterpret_cast<uint32_t *>(s) - 1; }

// The text of a BSTR up to its first zero character (and never past its length).
size_t bstr_chars(BSTR s) {
  if (!s) return 0;
  const size_t n = *bstr_header(s) / 2;
  size_t i = 0;
  while (i < n && s[i]) ++i;
  return i;
}

std::string bstr_to_ansi(BSTR s) {
  return zu::platform::utf16_to_ansi(zu::platform::ole_ansi_code_page(),
                                     reinterpret_cast<const char16_t *>(s), bstr_chars(s));
}

BSTR ansi_to_bstr(const char *text, size_t n) {
  const std::u16string w = zu::platform::ansi_to_utf16(zu::platform::ole_ansi_code_page(), text, n);
  return SysAllocStringLen(reinterpret_cast<const OLECHAR *>(w.data()), static_cast<uint32_t>(w.size()));
}

// Keeps a target USUAL that lies in dynamic memory where it is until the value is stored:
// no collection moves anything while it exists.
struct still_target {
  bool locked;
  explicit still_target(const USUAL *u) : locked(IsDynPtr(u) != 0) {
    if (locked) DynAllocStart();
  }
  ~still_target() {
    if (locked) DynAllocEnd();
  }
  still_target(const still_target &) = delete;
  still_target &operator=(const still_target &) = delete;
};

void set_vt(VARIANT *v, uint16_t vt) {
  v->vt = vt;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
  v->words[0] = v->words[1] = 0;
}

}  // namespace
}  // namespace zu::ole

using namespace zu::ole;

ZU_API BSTR ZU_STDCALL SysAllocStringLen(const OLECHAR *text, uint32_t n) {
  if (n > 0x3FFFFFF0u) return nullptr;
  auto *block = static_cast<uint32_t *>(std::malloc(4 + size_t{n} * 2 + 2));
  if (!block) return nullptr;
  block[0] = n * 2;
  BSTR s = reinterpret_cast<BSTR>(block + 1);
  if (text) std::memcpy(s, text, size_t{n} * 2);
  else std::memset(s, 0, size_t{n} * 2);
  s[n] = 0;
  return s;
}

ZU_API BSTR ZU_STDCALL SysAllocString(const OLECHAR *text) {
  if (!text) return nullptr;
  uint32_t n = 0;
  while (text[n]) ++n;
  return SysAllocStringLen(text, n);
}

ZU_API void ZU_STDCALL SysFreeString(BSTR s) {
  if (s) std::free(bstr_header(s));
}

ZU_API uint32_t ZU_STDCALL SysStringLen(BSTR s) { return s ? *bstr_header(s) / 2 : 0; }
ZU_API uint32_t ZU_STDCALL SysStringByteLen(BSTR s) { return s ? *bstr_header(s) : 0; }

ZU_API void ZU_STDCALL VariantInit(VARIANT *v) {
  if (v) set_vt(v, ZU_VT_EMPTY);
}

ZU_API HRESULT ZU_STDCALL VariantClear(VARIANT *v) {
  if (!v) return ZU_E_POINTER;
  if (v->vt == ZU_VT_BSTR) SysFreeString(v->bstrVal);
  set_vt(v, ZU_VT_EMPTY);
  return ZU_S_OK;
}

ZU_API void *ZU_STDCALL CoTaskMemAlloc(uint32_t n) { return std::malloc(n ? n : 1); }
ZU_API void ZU_STDCALL CoTaskMemFree(void *p) { std::free(p); }

ZU_API int32_t ZU_STDCALL Usual2Variant(const USUAL *u, VARIANT *v) {
  if (!u || !v) return 0;
  const USUAL x = *u;
  switch (x.type) {
    case ZU_T_LONGINT:
      set_vt(v, ZU_VT_I4);
      v->lVal = static_cast<int32_t>(x.value);
      break;
    case ZU_T_FLOAT: {
      double d = 0;
      if (x.value) std::memcpy(&d, reinterpret_cast<const void *>(x.value), sizeof d);
      set_vt(v, ZU_VT_R8);
      v->dblVal = d;
      break;
    }
    case ZU_T_STRING:
    case ZU_T_SYMBOL: {
      // The atom's name needs no allocation in dynamic memory, unlike a STRING of it.
      const char *text = x.type == ZU_T_SYMBOL ? SysGetAtomName(x.value)
                                               : reinterpret_cast<const char *>(x.value);
      const size_t n = !text ? 0 : x.type == ZU_T_SYMBOL ? std::strlen(text) : SLen(x.value);
      BSTR b = ansi_to_bstr(text, n);
      if (!b) return 0;
      set_vt(v, ZU_VT_BSTR);
      v->bstrVal = b;
      break;
    }
    case ZU_T_LOGIC:
      set_vt(v, ZU_VT_BOOL);
      v->boolVal = x.value ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    default:
      break;  // no VARIANT form: left as it was
  }
  return 1;
}

ZU_API int32_t ZU_STDCALL Variant2Usual(const VARIANT *v, USUAL *u) {
  if (!v || !u) return 0;
  const uint16_t vt = v->vt;
  if (vt & ZU_VT_BYREF) {
    uint32_t type;
    switch (vt & ~ZU_VT_BYREF) {
      case ZU_VT_I2: type = ZU_T_SHORTINT; break;
      case ZU_VT_I4: type = ZU_T_LONGINT; break;
      case ZU_VT_R4: type = ZU_T_REAL4; break;
      case ZU_VT_R8: type = ZU_T_REAL8; break;
      // A VARIANT_BOOL is 16 bits (-1 TRUE, 0 FALSE): a LOGIC reference is read and written
      // 32 bits wide and would reach past it, so the reference is a SHORTINT one.
      case ZU_VT_BOOL: type = ZU_T_SHORTINT; break;
      case ZU_VT_UI1: type = ZU_T_BYTE; break;
      case ZU_VT_BSTR: {
        // A copy of the text the reference holds: a USUAL has no reference to a BSTR.
        BSTR *ref = static_cast<BSTR *>(v->byref);
        const std::string a = ref ? bstr_to_ansi(*ref) : std::string();
        ItemPutCL(u, a.data(), static_cast<uint32_t>(a.size()));
        return 1;
      }
      default: type = ZU_T_PTR; break;
    }
    *u = USUAL{reinterpret_cast<uint32_t>(v->byref), type | ZU_T_REF};
    return 1;
  }
  switch (vt) {
    case ZU_VT_I2: ItemPutNL(u, v->iVal); return 1;
    case ZU_VT_UI1: ItemPutNL(u, v->bVal); return 1;
    case ZU_VT_I4: ItemPutNL(u, v->lVal); return 1;
    case ZU_VT_BOOL: ItemPutL(u, v->boolVal != 0); return 1;
    case ZU_VT_UNKNOWN:
      *u = USUAL{reinterpret_cast<uint32_t>(v->punkVal), ZU_T_PTR};
      return 1;
    case ZU_VT_R4:
    case ZU_VT_R8: {
      const uint32_t bits4 = v->words[0];
      uint64_t bits8;
      std::memcpy(&bits8, &v->dblVal, 8);
      still_target hold(u);
      *u = USUAL{vt == ZU_VT_R4 ? _F2T(bits4) : _D2T(bits8), ZU_T_FLOAT};
      return 1;
    }
    case ZU_VT_BSTR: {
      const std::string a = bstr_to_ansi(v->bstrVal);
      ItemPutCL(u, a.data(), static_cast<uint32_t>(a.size()));
      return 1;
    }
    case ZU_VT_DISPATCH: {
      if (!v->pdispVal) {
        *u = USUAL{0, ZU_T_OBJECT};
        return 1;
      }
      still_target hold(u);
      const ZU_RESULT r = CCreateInstance(2, USUAL{kSymOleObject, ZU_T_SYMBOL},
                                          USUAL{reinterpret_cast<uint32_t>(v->pdispVal), ZU_T_PTR});
      *u = USUAL{static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32)};
      return 1;
    }
    default:
      *u = USUAL{0, ZU_T_NIL};
      return 0;
  }
}

ZU_API char *ZU_STDCALL UToA(const OLECHAR *text) {
  char *out = reinterpret_cast<char *>(conversion_buffer);
  constexpr size_t room = sizeof conversion_buffer - 1;  // bytes before the terminator
  size_t n = 0;
  while (text && n < kBufferChars - 1 && text[n]) ++n;
  // Whole characters only: a surrogate pair stays together.
  if (n == kBufferChars - 1 && n > 0 && text[n] && (text[n - 1] & 0xFC00u) == 0xD800u) --n;
  const uint32_t cp = zu::platform::ole_ansi_code_page();
  std::string a;
  for (;;) {
    a = zu::platform::utf16_to_ansi(cp, reinterpret_cast<const char16_t *>(text), n);
    if (a.size() <= room) break;
    --n;
  }
  std::memcpy(out, a.data(), a.size());
  out[a.size()] = 0;
  return out;
}

ZU_API OLECHAR *ZU_STDCALL AToU(const char *text) {
  // No ANSI character takes more than two bytes: this prefix yields more characters than
  // the buffer holds, and a character it cuts lies beyond them.
  const size_t n = text ? strnlen(text, 4 * kBufferChars) : 0;
  std::u16string w = zu::platform::ansi_to_utf16(zu::platform::ole_ansi_code_page(), text, n);
  size_t keep = std::min(w.size(), kBufferChars - 1);
  if (keep < w.size() && keep > 0 && (w[keep - 1] & 0xFC00u) == 0xD800u) --keep;
  std::memcpy(conversion_buffer, w.data(), keep * 2);
  conversion_buffer[keep] = 0;
  return conversion_buffer;
}

ZU_API ZU_RESULT ZU_STDCALL testItemPut(void) {
  USUAL u{0, ZU_T_NIL};
  ItemPutND(&u, 3.3);
  return ZuResult(u.value, u.type);
}
