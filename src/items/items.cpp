// The item interface for native code: getters and setters of plain values over the
// address of a USUAL, protection of items, and the clones.
//
// Invariants:
//  1. A getter never raises and never reads past its value: a STRING is read within its
//     length word, a PSZ up to its zero byte, a caller's buffer within the size it gives.
//  2. A setter writes both words of the item only after everything it needed was made, so
//     an item is never left half written. When the item lies in dynamic memory (an element
//     of an array), the allocation runs with collections held off (the lock count), so the
//     item's address stays good until the store.
//  3. A clone keeps its source rooted across its allocation and reads it back afterwards.
#include "arrays/arrays.h"
#include "core/settings.h"
#include "dates/dates.h"
#include "memory/dynmem.h"

#include <zuleno/arrays.h>
#include <zuleno/items.h>
#include <zuleno/numtext.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <cmath>
#include <cstring>

namespace zu::items {
namespace {

double float_of(uint32_t flt) {
  if (!flt) return 0.0;
  double d;
  memcpy(&d, reinterpret_cast<const void *>(flt), sizeof d);
  return d;
}

// Holds collections off while it lives when the item lies in dynamic memory.
struct item_allocation {
  bool locked;
  explicit item_allocation(const USUAL *item) : locked(IsDynPtr(item) != 0) {
    if (locked) DynAllocStart();
  }
  ~item_allocation() {
    if (locked) DynAllocEnd();
  }
  item_allocation(const item_allocation &) = delete;
  item_allocation &operator=(const item_allocation &) = delete;
};

inline USUAL *store(USUAL *item, uint32_t value, uint32_t type) {
  if (item) *item = USUAL{value, type};
  return item;
}

bool is_collected(uint32_t type) {
  return type == ZU_T_FLOAT || type == ZU_T_ARRAY || type == ZU_T_OBJECT || type == ZU_T_STRING;
}

// Element index (1-based) of an ARRAY item, or nullptr.
USUAL *element(const USUAL *item, uint32_t index) {
  if (!item || item->type != ZU_T_ARRAY || !item->value || index == 0) return nullptr;
  if (index > reinterpret_cast<const uint32_t *>(item->value)[zu::gc::kArrLength]) return nullptr;
  return zu::gc::array_slot(item->value, index - 1);
}

const char empty_text[1] = {0};

}  // namespace
}  // namespace zu::items

using namespace zu::items;

// --- reading ---------------------------------------------------------------------------------

ZU_API ZU_LOGIC ZU_STDCALL ItemGetL(const USUAL *item) {
  return item && item->type == ZU_T_LOGIC && item->value ? 1 : 0;
}

ZU_API int32_t ZU_STDCALL ItemGetNL(const USUAL *item) {
  if (!item) return 0;
  if (item->type == ZU_T_LONGINT) return static_cast<int32_t>(item->value);
  if (item->type != ZU_T_FLOAT) return 0;
  const double d = std::trunc(float_of(item->value));
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

ZU_API uint64_t ZU_STDCALL ItemGetND(const USUAL *item) {
  double d = 0.0;
  if (item && item->type == ZU_T_LONGINT) d = static_cast<int32_t>(item->value);
  else if (item && item->type == ZU_T_FLOAT) d = float_of(item->value);
  return ZuReal8Bits(d);
}

ZU_API uint32_t ZU_STDCALL ItemGetDL(const USUAL *item) {
  return item && item->type == ZU_T_DATE ? item->value : 0;
}

ZU_API char *ZU_STDCALL ItemGetDS(const USUAL *item, char *buffer) {
  if (!buffer) return nullptr;
  const uint32_t day = ItemGetDL(item);
  const zu::dates::civil c = zu::dates::civil_of(day);
  if (!day || !c.year) {
    memset(buffer, ' ', 8);
  } else {
    const uint32_t parts[3] = {static_cast<uint32_t>(c.year) % 10000, static_cast<uint32_t>(c.month),
                               static_cast<uint32_t>(c.day)};
    const int widths[3] = {4, 2, 2};
    char *p = buffer;
    for (int k = 0; k < 3; ++k) {
      uint32_t v = parts[k];
      for (int i = widths[k] - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
      p += widths[k];
    }
  }
  buffer[8] = 0;
  return buffer;
}

ZU_API uint32_t ZU_STDCALL ItemGetNS(const USUAL *item, int32_t width, int32_t decimals) {
  const char *text;
  if (item && item->type == ZU_T_LONGINT)
    text = StrLong(static_cast<int32_t>(item->value), width, decimals);
  else if (item && item->type == ZU_T_FLOAT)
    text = StrFloat(item->value ? item->value : reinterpret_cast<uint32_t>(zuflFloatNull_RT), width,
                    decimals);
  else
    text = empty_text;
  // The text lies in the scratch area, not in dynamic memory: nothing of it can move.
  return zu::gc::alloc_string_copy(text, static_cast<uint32_t>(strlen(text)));
}

ZU_API char *ZU_STDCALL ItemGetC(const USUAL *item) {
  const char *src = empty_text;
  uint32_t n = 0;
  if (item && item->value && item->type == ZU_T_STRING) {
    src = reinterpret_cast<const char *>(item->value);
    n = zu::gc::header(item->value)->length;
  } else if (item && item->value && item->type == ZU_T_PSZ) {
    src = reinterpret_cast<const char *>(item->value);
    n = static_cast<uint32_t>(strlen(src));
  }
  if (n >= 0xFFFFFFEFu) return nullptr;
  // Static memory never moves dynamic values, so src stays where it is.
  char *copy = static_cast<char *>(MemAlloc(n + 1));
  if (copy) memcpy(copy, src, n);  // the zero byte comes from the zero-filled block
  return copy;
}

ZU_API ZU_LOGIC ZU_STDCALL ItemFreeC(char *copy) {
  if (!copy) return 0;
  return MemFree(copy) == 0 ? 1 : 0;
}

ZU_API uint32_t ZU_STDCALL ItemCopyC(const USUAL *item, char *buffer, uint32_t size) {
  if (!item || !buffer || !size || !item->value) return 0;
  const char *src = reinterpret_cast<const char *>(item->value);
  uint32_t n;
  if (item->type == ZU_T_STRING) n = static_cast<uint32_t>(strnlen(src, zu::gc::header(item->value)->length));
  else if (item->type == ZU_T_PSZ) n = static_cast<uint32_t>(strnlen(src, size));
  else return 0;
  if (n > size) n = size;
  memcpy(buffer, src, n);
  return n;
}

ZU_API uint32_t ZU_STDCALL ItemSize(const USUAL *item) {
  if (!item) return 0;
  switch (item->type) {
    case ZU_T_DATE: case ZU_T_LOGIC: case ZU_T_LONGINT: case ZU_T_PTR: return 4;
    case ZU_T_FLOAT: return 8;
    case ZU_T_ARRAY:
      return item->value ? reinterpret_cast<const uint32_t *>(item->value)[zu::gc::kArrLength] : 0;
    case ZU_T_OBJECT:
    case ZU_T_STRING: return item->value ? zu::gc::header(item->value)->length : 0;
    case ZU_T_PSZ:
      return item->value ? static_cast<uint32_t>(strlen(reinterpret_cast<const char *>(item->value))) : 0;
    default: return 0;
  }
}

ZU_API ZU_RESULT ZU_STDCALL ItemArrayGet(const USUAL *item, uint32_t index) {
  const USUAL *e = element(item, index);
  return e ? ZuResult(e->value, e->type) : ZuResult(0, ZU_T_NIL);
}

ZU_API ZU_RESULT ZU_STDCALL ItemReturn(const USUAL *item) {
  return item ? ZuResult(item->value, item->type) : ZuResult(0, ZU_T_NIL);
}

// --- writing ---------------------------------------------------------------------------------

ZU_API USUAL *ZU_STDCALL ItemPutL(USUAL *item, ZU_LOGIC value) {
  return store(item, value ? 1 : 0, ZU_T_LOGIC);
}

ZU_API USUAL *ZU_STDCALL ItemPutNL(USUAL *item, int32_t value) {
  return store(item, static_cast<uint32_t>(value), ZU_T_LONGINT);
}

ZU_API USUAL *ZU_STDCALL ItemPutND(USUAL *item, double value) {
  if (!item) return item;
  if (value == 0.0) return store(item, 0, ZU_T_LONGINT);
  item_allocation hold(item);
  // SET DECIMALS (SetDecimal), not the separate cell of GetDecimals.
  const uint32_t f =
      zu::gc::alloc_float(value, static_cast<uint16_t>(zu::settings::numeric().decimals), 0);
  return store(item, f, ZU_T_FLOAT);
}

ZU_API USUAL *ZU_STDCALL ItemPutNS(USUAL *item, const char *text, int32_t width, int32_t decimals) {
  if (!item) return item;
  item_allocation hold(item);
  const uint32_t f = Psz2Float(text, width, decimals);
  return store(item, f, ZU_T_FLOAT);
}

ZU_API USUAL *ZU_STDCALL ItemPutDL(USUAL *item, uint32_t day) { return store(item, day, ZU_T_DATE); }

ZU_API USUAL *ZU_STDCALL ItemPutDS(USUAL *item, const char *digits) {
  uint32_t day = 0;
  if (digits && strnlen(digits, 8) == 8) {
    auto two = [&](int i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
    day = zu::dates::civil_day_number(two(0) * 100 + two(2), two(4), two(6));
  }
  return store(item, day, ZU_T_DATE);
}

ZU_API USUAL *ZU_STDCALL ItemPutC(USUAL *item, const char *text) {
  if (!item) return item;
  const uint32_t n = text ? static_cast<uint32_t>(strlen(text)) : 0;
  item_allocation hold(item);
  return store(item, n ? zu::gc::alloc_string_copy(text, n) : 0, ZU_T_STRING);
}

ZU_API USUAL *ZU_STDCALL ItemPutCL(USUAL *item, const void *bytes, uint32_t n) {
  if (!item) return item;
  item_allocation hold(item);
  // A source inside dynamic memory is copied aside by the allocator when it may move.
  const uint32_t s = bytes && n ? zu::gc::alloc_string_copy(bytes, n) : zu::gc::alloc_string(0);
  return store(item, s, ZU_T_STRING);
}

ZU_API ZU_RESULT ZU_STDCALL ItemArrayNew(uint32_t n) { return ZuResult(ArrayCreate(n), ZU_T_ARRAY); }

ZU_API USUAL *ZU_STDCALL ItemArrayPut(USUAL *item, uint32_t index, const USUAL *value) {
  USUAL *e = element(item, index);
  if (e && value) *e = *value;
  return item;
}

// --- protection ------------------------------------------------------------------------------

ZU_API ZU_LOGIC ZU_STDCALL ItemRegister(USUAL *item) {
  if (!item || !is_collected(item->type)) return 0;
  RegisterKid(item, 1, 1);
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL ItemRelease(USUAL *item) {
  // Whatever the item holds by now: a registration left behind would make the collector
  // read the item's place after it is gone.
  return item && UnRegisterKid(item) ? 1 : 0;
}

// --- clones ----------------------------------------------------------------------------------

ZU_API uint32_t ZU_STDCALL FClone(uint32_t flt) {
  if (!flt) return 0;
  uint64_t bits;
  memcpy(&bits, reinterpret_cast<const void *>(flt), 8);
  const ZU_FLOATHDR *h = reinterpret_cast<const ZU_FLOATHDR *>(flt - 8);
  return zu::gc::alloc_float_bits(bits, h->decimals, h->digits);
}

ZU_API uint32_t ZU_STDCALL OClone(uint32_t obj) {
  if (!obj) return 0;
  uint32_t src = obj;
  zu::gc::root_guard keep(&src);
  const uint32_t len = zu::gc::header(src)->length;
  const uint32_t copy = zu::gc::alloc_block(ZU_K_OBJECT, len);
  memcpy(reinterpret_cast<void *>(copy), reinterpret_cast<const void *>(src), len);
  return copy;
}

ZU_API ZU_RESULT ZU_STDCALL PClone(USUAL value) {
  if (!value.value) return ZuResult(value.value, value.type);
  switch (value.type) {
    case ZU_T_FLOAT: return ZuResult(FClone(value.value), ZU_T_FLOAT);
    case ZU_T_ARRAY: return ZuResult(AClone(value.value), ZU_T_ARRAY);
    case ZU_T_OBJECT: return ZuResult(OClone(value.value), ZU_T_OBJECT);
    case ZU_T_STRING:
      return ZuResult(zu::gc::alloc_string_copy(reinterpret_cast<const void *>(value.value),
                                                zu::gc::header(value.value)->length),
                      ZU_T_STRING);
    default: return ZuResult(value.value, value.type);
  }
}
