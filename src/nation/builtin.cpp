// The built-in nation functions: case mapping and character classes of Windows-1252,
// single-byte character stepping, the ANSI/OEM conversions, Descend, the sort-order table
// and the comparison hooks (the collation itself is in collate.cpp).
#include "nation/nation.h"

#include "arith/arith.h"
#include "base/values.h"
#include "memory/dynmem.h"
#include "platform/codepage.h"
#include "platform/locale_collate.h"

#include <zuleno/runtime.h>

#include <algorithm>
#include <cstring>

namespace zu::nation {
namespace {

using zu::platform::code_pages;
using zu::values::string_length;

inline const uint8_t *bytes(uint32_t s) { return reinterpret_cast<const uint8_t *>(s); }
inline uint8_t first_byte(uint32_t text) { return text ? bytes(text)[0] : 0; }
// Just the first byte is looked at, and one matching bit is enough: b_is_alnum passes two bits and
// accepts either class. A null text has no class.
inline bool has_class(uint32_t text, uint8_t bits) {
  return text && (code_pages().classes[first_byte(text)] & bits);
}

// Works in place, so map needs an entry for each of the 256 byte values.
void map_bytes(uint8_t *p, uint32_t n, const uint8_t *map) {
  for (uint32_t i = 0; i < n; ++i) p[i] = map[p[i]];
}

// A new STRING holding the source's bytes through map; the source may move while the
// copy is allocated (alloc_string_copy reads it afterwards).
uint32_t mapped_copy(uint32_t s, const uint8_t *map) {
  if (!s) return 0;
  const uint32_t r = zu::gc::alloc_string_copy(reinterpret_cast<const void *>(s), string_length(s));
  // The length is read from the copy, not from s: the allocation may have moved the source and
  // left s stale. A failed allocation falls through and returns 0.
  if (r) map_bytes(reinterpret_cast<uint8_t *>(r), string_length(r), map);
  return r;
}

// Descend of a STRING without the dictionary setting: byte c becomes 255 - c.
struct byte_mirror {
  uint8_t map[256];
  constexpr byte_mirror() : map{} {
    for (int c = 0; c < 256; ++c) map[c] = static_cast<uint8_t>(255 - c);
  }
};
// 'A' (65) becomes 190, and 190 becomes 65 again, so a second Descend restores the bytes.
constexpr byte_mirror kByteMirror{};

// Turns a value into one that sorts the opposite way, so an ascending order over the results is a
// descending order over the originals. Types without a case of their own come back unchanged.
ZU_RESULT ZU_STDCALL b_descend(USUAL v) {
  switch (v.type) {
    case ZU_T_LONGINT: return ZuResult(0u - v.value, ZU_T_LONGINT);  // wraps for the minimum
    // The later date gives the smaller difference, which reverses the order.
    case ZU_T_DATE: return ZuResult(6364425u - v.value, ZU_T_DATE);
    case ZU_T_LOGIC: return ZuResult(v.value ? 0u : 1u, ZU_T_LOGIC);
    case ZU_T_FLOAT: {
      if (!v.value) return ZuResult(v.value, v.type);
      // The float's header lies 8 bytes ahead of the address the value holds.
      const ZU_FLOATHDR *h = reinterpret_cast<const ZU_FLOATHDR *>(v.value - 8);
      // The header fields and the number are copied out before alloc_float runs, because an
      // allocation may move blocks and leave h pointing at the old place.
      const uint16_t decimals = h->decimals, digits = h->digits;
      const double d = zu::arith::float_value(v.value);
      return ZuResult(zu::gc::alloc_float(-d, decimals, digits), ZU_T_FLOAT);
    }
    case ZU_T_STRING: {
      // The mirror has to match the comparison in force: locale ranks with the dictionary setting,
      // plain byte values without it.
      const uint8_t *map = fDict_RT ? sort_order_table().mirror : kByteMirror.map;
      return ZuResult(mapped_copy(v.value, map), ZU_T_STRING);
    }
    default: return ZuResult(v.value, v.type);
  }
}

char *ZU_STDCALL b_upper_psz(char *psz) {
  if (psz) map_bytes(reinterpret_cast<uint8_t *>(psz), static_cast<uint32_t>(strlen(psz)),
                     code_pages().upper);
  return psz;
}
ZU_LOGIC ZU_STDCALL b_is_upper(uint32_t t) { return has_class(t, zu::platform::kCharUpper); }
ZU_LOGIC ZU_STDCALL b_is_lower(uint32_t t) { return has_class(t, zu::platform::kCharLower); }
ZU_LOGIC ZU_STDCALL b_is_alpha(uint32_t t) { return has_class(t, zu::platform::kCharAlpha); }
ZU_LOGIC ZU_STDCALL b_is_alnum(uint32_t t) {
  return has_class(t, zu::platform::kCharAlpha | zu::platform::kCharDigit);
}
// Changes the caller's STRING itself and returns the same reference, unlike b_ansi2oem, which
// leaves its source alone and returns a copy.
uint32_t ZU_STDCALL b_upper(uint32_t s) {
  if (s) map_bytes(reinterpret_cast<uint8_t *>(s), string_length(s), code_pages().upper);
  return s;
}
uint32_t ZU_STDCALL b_lower(uint32_t s) {
  if (s) map_bytes(reinterpret_cast<uint8_t *>(s), string_length(s), code_pages().lower);
  return s;
}
uint32_t ZU_STDCALL b_upcase(uint32_t c) {
  // Values above 255 would index past the 256-entry table, so they are returned as they came.
  if (c > 255) return c;
  if (fDict_RT) return code_pages().upper[c];
  // Without the dictionary setting just the ASCII letters change: 97 becomes 65, while 228 stays
  // 228.
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}
uint32_t ZU_STDCALL b_lowcase(uint32_t c) {
  if (c > 255) return c;
  if (fDict_RT) return code_pages().lower[c];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// Positions beyond the text read 0 and store nothing: the text's length bounds them.
uint32_t ZU_STDCALL b_nget(uint32_t s, uint32_t i) {
  // Positions count from 0: a text of 3 bytes answers for 0 to 2, and position 3 reads 0.
  return s && i < string_length(s) ? bytes(s)[i] : 0;
}
uint32_t ZU_STDCALL b_nput(uint32_t s, uint32_t i, uint32_t c) {
  // The low byte of c is what gets stored, so 0x141 writes 0x41.
  if (s && i < string_length(s)) reinterpret_cast<uint8_t *>(s)[i] = static_cast<uint8_t>(c);
  return s;
}
// Stays at 0 instead of wrapping round to 0xFFFFFFFF.
uint32_t ZU_STDCALL b_nprev(uint32_t i) { return i ? i - 1 : 0; }
uint32_t ZU_STDCALL b_nnext(uint32_t s, uint32_t i) {
  const uint32_t n = string_length(s);
  // The length itself is the end position. With n = 3, position 2 gives 3, 3 stays 3, and 7 is
  // pulled back to 3.
  return i < n ? i + 1 : n;
}

uint32_t ZU_STDCALL b_ansi2oem(uint32_t s) { return mapped_copy(s, code_pages().ansi_to_oem); }
uint32_t ZU_STDCALL b_oem2ansi(uint32_t s) { return mapped_copy(s, code_pages().oem_to_ansi); }
// Converts exactly n bytes and adds no terminating zero. Target and source may be the same buffer,
// since each byte is read before its own position is written. The cast to uint8_t keeps bytes
// above 127 from becoming negative indexes where char is signed.
char *convert_buffer(char *target, const char *source, uint32_t n, const uint8_t *map) {
  if (!target || !source) return target;
  for (uint32_t i = 0; i < n; ++i)
    target[i] = static_cast<char>(map[static_cast<uint8_t>(source[i])]);
  return target;
}
char *ZU_STDCALL b_ansi2oem_buff(char *t, const char *s, uint32_t n) {
  return convert_buffer(t, s, n, code_pages().ansi_to_oem);
}
char *ZU_STDCALL b_oem2ansi_buff(char *t, const char *s, uint32_t n) {
  return convert_buffer(t, s, n, code_pages().oem_to_ansi);
}

// Every character of the single-byte page is one byte: the next one is one byte on, except
// at the terminating zero; the previous one is one byte back, but never before the start.
char *ZU_STDCALL b_dbcs_next(const char *p) {
  if (!p) return nullptr;
  return const_cast<char *>(*p ? p + 1 : p);
}
char *ZU_STDCALL b_dbcs_prev(const char *start, const char *p) {
  if (!p) return nullptr;
  return const_cast<char *>(p > start ? p - 1 : start);
}

// Neither hook is ever null: the setters ignore a null function, so the collation can call them
// unchecked.
ZU_LOCALECOMPFN the_locale_hook = system_compare;
ZU_BYTECOMPFN the_byte_hook = byte_compare;

sort_order build_sort_order() {
  sort_order o{};
  // Byte 0 is left out of the sort and pinned to rank 0 below, which leaves 255 bytes to order.
  uint8_t order[255];
  for (int c = 1; c < 256; ++c) order[c - 1] = static_cast<uint8_t>(c);
  const uint32_t locale = zu::platform::default_locale_id();
  // Bytes the locale calls equal keep their numeric order, so each byte still gets a rank of its
  // own. This asks the system directly, so an installed locale hook has no influence on the ranks.
  std::stable_sort(order, order + 255, [locale](uint8_t x, uint8_t y) {
    const char a = static_cast<char>(x), b = static_cast<char>(y);
    return zu::platform::locale_compare(locale, 0, &a, 1, &b, 1) == ZU_CMP_LESS;
  });
  o.byte_at[0] = 0;
  for (int r = 1; r < 256; ++r) o.byte_at[r] = order[r - 1];
  for (int r = 0; r < 256; ++r) o.rank_of[o.byte_at[r]] = static_cast<uint8_t>(r);
  // Rank r is swapped with rank 255 - r: the byte of rank 1 becomes the byte of rank 254. As the
  // ranks are a permutation, mirroring twice gives the byte back.
  for (int c = 0; c < 256; ++c) o.mirror[c] = o.byte_at[255 - o.rank_of[c]];
  return o;
}

}  // namespace

constexpr ZU_NATIONTABLE builtin_functions() {
  // Each slot by its name: a function given to the wrong slot shows, and a slot out of the
  // header's order does not compile.
  return ZU_NATIONTABLE{.Descend = b_descend,
                        .CompString = b_compstring,
                        .Tcmp = b_tcmp,
                        .SOrder = b_sorder,
                        .SOrderInit = b_sorder_init,
                        .UpperPsz = b_upper_psz,
                        .IsUpper = b_is_upper,
                        .IsLower = b_is_lower,
                        .IsAlpha = b_is_alpha,
                        .Upper = b_upper,
                        .Lower = b_lower,
                        .UpCase = b_upcase,
                        .LowCase = b_lowcase,
                        .NGet = b_nget,
                        .NPut = b_nput,
                        .NPrevI = b_nprev,
                        .NNextI = b_nnext,
                        .Ansi2Oem = b_ansi2oem,
                        .Ansi2OemBuff = b_ansi2oem_buff,
                        .Oem2Ansi = b_oem2ansi,
                        .Oem2AnsiBuff = b_oem2ansi_buff,
                        .IsAlphaNum = b_is_alnum,
                        .DbcsNext = b_dbcs_next,
                        .DbcsPrev = b_dbcs_prev};
}

// The live table: the exports and the one-byte helpers call through it, so replacing a slot
// redirects them all.
ZU_NATIONTABLE table = builtin_functions();

// Fills t with the built-in functions, whatever the live table holds at that moment.
void builtin_table(ZU_NATIONTABLE *t) { *t = builtin_functions(); }

const sort_order &sort_order_table() {
  // Built on the first call and kept, so a later change of the default locale does not alter the
  // ranks.
  static const sort_order o = build_sort_order();
  return o;
}

// Restores both the slots and the hooks, then builds the sort-order table now so that the first
// Descend does not have to.
void install_builtin() {
  builtin_table(&table);
  reset_hooks();
  (void)sort_order_table();
}

// sort_key compares the hook with this function's address to learn whether the system's own order
// is in force.
int32_t ZU_STDCALL system_compare(uint32_t locale, uint32_t flags, const char *a, int32_t la,
                                  const char *b, int32_t lb) {
  return zu::platform::locale_compare(locale, flags, a, la, b, lb);
}

int32_t ZU_STDCALL byte_compare(const char *a, uint32_t la, const char *b, uint32_t lb) {
  const uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; ++i) {
    // Compared unsigned, so 0xE4 sorts after 'z' even where char is signed.
    const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part, a longer a still counts as equal: "AB" against "A" gives 0, but "A"
  // against "AB" gives -1.
  return la >= lb ? 0 : -1;
}

ZU_LOCALECOMPFN locale_hook() { return the_locale_hook; }
ZU_BYTECOMPFN byte_hook() { return the_byte_hook; }
// Returns the hook that was in place. A null fn changes nothing, which makes it a way to read the
// current hook.
void *set_locale_hook(void *fn) {
  void *old = reinterpret_cast<void *>(the_locale_hook);
  if (fn) the_locale_hook = reinterpret_cast<ZU_LOCALECOMPFN>(fn);
  return old;
}
void *set_byte_hook(void *fn) {
  void *old = reinterpret_cast<void *>(the_byte_hook);
  if (fn) the_byte_hook = reinterpret_cast<ZU_BYTECOMPFN>(fn);
  return old;
}
void reset_hooks() {
  the_locale_hook = system_compare;
  the_byte_hook = byte_compare;
}

}  // namespace zu::nation

using namespace zu::nation;

ZU_API void ZU_STDCALL NationBuiltinTable(ZU_NATIONTABLE *t) {
  if (t) builtin_table(t);
}

// Hook 0 is the locale comparison and 1 the byte comparison; another number changes nothing and
// returns null.
ZU_API void *ZU_STDCALL NationBuiltinHook(uint32_t which, void *fn) {
  if (which == 0) return set_locale_hook(fn);
  if (which == 1) return set_byte_hook(fn);
  return nullptr;
}
