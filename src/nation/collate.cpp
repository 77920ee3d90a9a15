// The built-in collation: CompString and _Tcmp through the comparison hooks, and the record
// order of the external sort (_SOrderInit keeps the fields, _SOrder compares two records).
//
// _SOrder is the "less than" of a sort and must be a strict weak order: a record never
// sorts before itself, so equal records and an empty field list answer FALSE. Signed
// fields are compared, never subtracted: the difference of two 32-bit numbers overflows.
#include "nation/nation.h"

#include "base/values.h"
#include "platform/locale_collate.h"

#include <zuleno/runtime.h>

#include <cstring>
#include <new>

namespace zu::nation {
namespace {

using zu::values::string_length;

// The sort fields of the current _SOrderInit: a few inline, more on the heap.
constexpr uint32_t kInlineFields = 16;
ZU_SORTFIELD inline_fields[kInlineFields];
ZU_SORTFIELD *fields = inline_fields;
uint32_t field_count;

// Both texts over their lengths, the shorter length deciding (see CompString).
int32_t compare_texts(const char *a, uint32_t la, const char *b, uint32_t lb, uint32_t flags) {
  if (!fDict_RT) return byte_hook()(a, la, b, lb);
  const uint32_t m = la < lb ? la : lb;
  switch (locale_hook()(dwLocaleID_RT, flags, a, static_cast<int32_t>(m), b,
                        static_cast<int32_t>(m))) {
    case ZU_CMP_LESS: return -1;
    case ZU_CMP_GREATER: return 1;
    case ZU_CMP_EQUAL: return la >= lb ? 0 : -1;
    default:
      // The hook could not compare: byte order keeps the answer a total order.
      return byte_compare(a, la, b, lb);
  }
}

int32_t compare_nocase(const uint8_t *a, const uint8_t *b, uint32_t n) {
  if (fDict_RT) {
    const int32_t r = locale_hook()(dwLocaleID_RT, ZU_CMP_IGNORECASE, reinterpret_cast<const char *>(a),
                                    static_cast<int32_t>(n), reinterpret_cast<const char *>(b),
                                    static_cast<int32_t>(n));
    if (r == ZU_CMP_LESS) return -1;
    if (r == ZU_CMP_GREATER) return 1;
    if (r == ZU_CMP_EQUAL) return 0;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace

int32_t ZU_STDCALL b_compstring(uint32_t a, uint32_t b) {
  if (!b) return 0;
  const uint32_t lb = string_length(b);
  if (!a) return lb ? -1 : 0;
  return compare_texts(reinterpret_cast<const char *>(a), string_length(a),
                       reinterpret_cast<const char *>(b), lb, dwCmpFlags_RT);
}

int32_t ZU_STDCALL b_tcmp(const char *a, const char *b, uint32_t n) {
  return compare_texts(a, n, b, n, dwCmpFlags_RT);
}

// The key mirrors compare_texts for two texts of one length: the locale hook's order (the
// system's, bit 0 of the flags ignoring case) with the dictionary setting, byte order
// without it.
uint32_t sort_key(const char *a, uint32_t n, uint8_t *out, uint32_t cap) {
  if (table.Tcmp != b_tcmp) return 0xFFFFFFFFu;
  if (!fDict_RT) {
    if (byte_hook() != byte_compare) return 0xFFFFFFFFu;
    if (n <= cap) memcpy(out, a, n);
    return n;
  }
  if (locale_hook() != system_compare) return 0xFFFFFFFFu;
  return zu::platform::locale_sort_key(dwCmpFlags_RT, a, n, out, cap);
}

void ZU_STDCALL b_sorder_init(const ZU_SORTFIELD *given, uint32_t count) {
  release_sort_fields();
  if (!given || !count) return;
  if (count > kInlineFields) {
    ZU_SORTFIELD *p = new (std::nothrow) ZU_SORTFIELD[count];
    if (!p) return;  // no memory: no fields, every record equal
    fields = p;
  }
  memcpy(fields, given, count * sizeof(ZU_SORTFIELD));
  field_count = count;
}

void release_sort_fields() {
  if (fields != inline_fields) delete[] fields;
  fields = inline_fields;
  field_count = 0;
}

ZU_LOGIC ZU_STDCALL b_sorder(const void *ra, const void *rb) {
  const uint8_t *a = static_cast<const uint8_t *>(ra), *b = static_cast<const uint8_t *>(rb);
  for (uint32_t i = 0; i < field_count; ++i) {
    const ZU_SORTFIELD &f = fields[i];
    const uint8_t *pa = a + f.offset, *pb = b + f.offset;
    int32_t d;
    const uint32_t kind = f.flags & 0xFF;
    if (kind & ZU_SF_SIGNED) {
      int32_t x, y;
      memcpy(&x, pa, 4);
      memcpy(&y, pb, 4);
      d = x < y ? -1 : x > y ? 1 : 0;
    } else if (kind & ZU_SF_BYTES) {
      const int c = memcmp(pa, pb, f.length);
      d = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else if (kind & ZU_SF_NOCASE) {
      d = compare_nocase(pa, pb, f.length);
    } else {
      d = table.Tcmp(reinterpret_cast<const char *>(pa), reinterpret_cast<const char *>(pb),
                     f.length);
    }
    if (d) return (f.flags & ZU_SF_DESCEND) ? d > 0 : d < 0;
  }
  return 0;
}

}  // namespace zu::nation
