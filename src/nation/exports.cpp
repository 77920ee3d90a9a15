// The exported functions of the nation table: each calls its slot of the live table with
// its own arguments (UpperA, LowerA, Ansi2OemA and Oem2AnsiA are forms of other slots).
#include "nation/nation.h"

#include "base/values.h"

using zu::nation::table;

// The slot is read at each call, so a replaced function takes effect from the next call on.
ZU_API ZU_RESULT ZU_STDCALL Descend(USUAL value) { return table.Descend(value); }
ZU_API int32_t ZU_STDCALL CompString(uint32_t a, uint32_t b) { return table.CompString(a, b); }
ZU_API int32_t ZU_STDCALL _Tcmp(const char *a, const char *b, uint32_t n) {
  return table.Tcmp(a, b, n);
}
// Has no slot of its own. The answer is 0xFFFFFFFF when the Tcmp slot or the hook in force is not
// the built-in one, as a key could then disagree with the comparison. Without the dictionary
// setting the result is n even when n exceeds cap and nothing was written, so compare it with cap
// before using out.
ZU_API uint32_t ZU_STDCALL NationSortKey(const char *text, uint32_t n, void *out, uint32_t cap) {
  return zu::nation::sort_key(text, n, static_cast<uint8_t *>(out), cap);
}
ZU_API ZU_LOGIC ZU_STDCALL _SOrder(const void *a, const void *b) { return table.SOrder(a, b); }
// Call this before sorting with _SOrder. The built-in version keeps one field list for the whole
// process: each call drops the previous list, and a null list or a count of 0 leaves all records
// equal.
ZU_API void ZU_STDCALL _SOrderInit(const ZU_SORTFIELD *fields, uint32_t count) {
  table.SOrderInit(fields, count);
}
ZU_API char *ZU_STDCALL __UpperPsz(char *psz) { return table.UpperPsz(psz); }
ZU_API ZU_LOGIC ZU_STDCALL IsUpper(uint32_t text) { return table.IsUpper(text); }
ZU_API ZU_LOGIC ZU_STDCALL IsLower(uint32_t text) { return table.IsLower(text); }
ZU_API ZU_LOGIC ZU_STDCALL IsAlpha(uint32_t text) { return table.IsAlpha(text); }
ZU_API ZU_LOGIC ZU_STDCALL IsAlphaNum(uint32_t text) { return table.IsAlphaNum(text); }
ZU_API uint32_t ZU_STDCALL Upper(uint32_t str) { return table.Upper(str); }
// Shares the slot of Upper, so with the built-in table both forms change the STRING in place.
ZU_API uint32_t ZU_STDCALL UpperA(uint32_t str) { return table.Upper(str); }
ZU_API uint32_t ZU_STDCALL Lower(uint32_t str) { return table.Lower(str); }
ZU_API uint32_t ZU_STDCALL LowerA(uint32_t str) { return table.Lower(str); }
ZU_API uint32_t ZU_STDCALL _UpCase(uint32_t c) { return table.UpCase(c); }
ZU_API uint32_t ZU_STDCALL _LowCase(uint32_t c) { return table.LowCase(c); }
ZU_API uint32_t ZU_STDCALL _NGet(uint32_t text, uint32_t pos) { return table.NGet(text, pos); }
ZU_API uint32_t ZU_STDCALL _NPut(uint32_t text, uint32_t pos, uint32_t c) {
  return table.NPut(text, pos, c);
}
ZU_API uint32_t ZU_STDCALL _NPrevI(uint32_t pos) { return table.NPrevI(pos); }
ZU_API uint32_t ZU_STDCALL _NNextI(uint32_t text, uint32_t pos) { return table.NNextI(text, pos); }
namespace {
// A STRING converted in place over its length by a ...Buff conversion of the table.
uint32_t in_place(uint32_t str, char *(ZU_STDCALL *convert)(char *, const char *, uint32_t)) {
  if (str) {
    char *p = reinterpret_cast<char *>(str);
    // Source and target are the same bytes, so a conversion placed in the slot has to cope with
    // full overlap, as the built-in one does. One byte maps to one byte, so the length stays
    // right.
    convert(p, p, zu::values::string_length(str));
  }
  return str;
}
}  // namespace

// The built-in slot returns a new STRING and leaves str as it was; Ansi2OemA overwrites str
// instead.
ZU_API uint32_t ZU_STDCALL Ansi2Oem(uint32_t str) { return table.Ansi2Oem(str); }
// The target needs room for n bytes; the built-in conversion writes no zero byte after them.
ZU_API char *ZU_STDCALL Ansi2OemBuff(char *target, const char *source, uint32_t n) {
  return table.Ansi2OemBuff(target, source, n);
}
ZU_API uint32_t ZU_STDCALL Ansi2OemA(uint32_t str) { return in_place(str, table.Ansi2OemBuff); }
ZU_API uint32_t ZU_STDCALL Oem2Ansi(uint32_t str) { return table.Oem2Ansi(str); }
ZU_API char *ZU_STDCALL Oem2AnsiBuff(char *target, const char *source, uint32_t n) {
  return table.Oem2AnsiBuff(target, source, n);
}
ZU_API uint32_t ZU_STDCALL Oem2AnsiA(uint32_t str) { return in_place(str, table.Oem2AnsiBuff); }
ZU_API char *ZU_STDCALL DbcsNext(const char *p) { return table.DbcsNext(p); }
ZU_API char *ZU_STDCALL DbcsPrev(const char *start, const char *p) {
  return table.DbcsPrev(start, p);
}
