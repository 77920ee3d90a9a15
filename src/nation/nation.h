// Internal interface of nation support: the live 24-slot table, the built-in functions and
// their state (comparison hooks, the sort-order table, the record-order fields), and the
// library's texts.
//
// Invariants:
//  1. The live table is never half filled and never points into an unloaded library: a
//     library's NATINIT fills a scratch table that replaces the live one only when it
//     succeeds, and the built-in functions go back into it before a library is unloaded.
//     The same holds for the comparison hooks: a library that refuses leaves them as they
//     were before its NATINIT.
//  2. Before any start-up and after the last shutdown the live table holds the built-in
//     functions, so the case and class services of the string library always work.
//  3. The sort-order table is a permutation: rank_of[byte_at[r]] == r for every rank r,
//     and byte 0 has rank 0. Descend of a STRING mirrors ranks, so applied twice it gives
//     back the original bytes.
//  4. Installing the built-in table resets both comparison hooks to their defaults.
#pragma once

#include <zuleno/nation.h>

#include <cstdint>
#include <string>

namespace zu::nation {

extern ZU_NATIONTABLE table;

// The built-in functions into t.
void builtin_table(ZU_NATIONTABLE *t);
// Puts the built-in functions into the live table, resets the hooks and builds the
// sort-order table (once per process: it depends only on the system's locale).
void install_builtin();

struct sort_order {
  uint8_t byte_at[256];  // byte of each rank
  uint8_t rank_of[256];  // rank of each byte
  uint8_t mirror[256];   // the byte of the mirrored rank: byte_at[255 - rank_of[c]]
};
const sort_order &sort_order_table();

// The comparison hooks of the built-in functions.
ZU_LOCALECOMPFN locale_hook();
ZU_BYTECOMPFN byte_hook();
void *set_locale_hook(void *fn);  // fn 0: unchanged; answers the previous
void *set_byte_hook(void *fn);
void reset_hooks();

// The default hooks: the system's locale comparison and the built-in byte comparison.
int32_t ZU_STDCALL system_compare(uint32_t locale, uint32_t flags, const char *a, int32_t la,
                                  const char *b, int32_t lb);
int32_t ZU_STDCALL byte_compare(const char *a, uint32_t la, const char *b, uint32_t lb);

// The built-in collation functions (collate.cpp).
int32_t ZU_STDCALL b_compstring(uint32_t a, uint32_t b);
int32_t ZU_STDCALL b_tcmp(const char *a, const char *b, uint32_t n);
ZU_LOGIC ZU_STDCALL b_sorder(const void *a, const void *b);
void ZU_STDCALL b_sorder_init(const ZU_SORTFIELD *fields, uint32_t count);
void release_sort_fields();
// The sort key of a text under the built-in collation in force (see NationSortKey);
// 0xFFFFFFFF when the live table or a hook is not the built-in one.
uint32_t sort_key(const char *a, uint32_t n, uint8_t *out, uint32_t cap);

// The text n of the library in use copied into the 256-byte message buffer; the empty
// text without a library or text. The second form says why a text is missing:
// "Message #n not available (Nation DLL missing)" or "Message #n not available".
const char *library_text(uint32_t n);
const char *library_text_or_notice(uint32_t n);
// One byte through the live table (chars.cpp): case mapping and character classes.
uint8_t char_upper(uint8_t c);
uint8_t char_lower(uint8_t c);
bool char_is_upper(uint8_t c);
bool char_is_lower(uint8_t c);
bool char_is_alpha(uint8_t c);
bool char_is_digit(uint8_t c);
bool char_is_alnum(uint8_t c);
// The table's buffer mapping applied to a whole STRING in place (0 stays 0); the STRING.
uint32_t string_upper(uint32_t s);
uint32_t string_lower(uint32_t s);

// True while a nation library (not the built-in table) is in use.
bool library_in_use();
// Changes whenever another library (or the built-in table) comes into use.
uint32_t library_generation();

// How SetNatDLL finds a library named without a directory beside the runtime: the native
// path as written or, when it is not there, the file layer's case-insensitive match of it.
// The file layer fills it at its start-up; until then the path is taken as written.
using path_lookup_fn = std::string (*)(const std::string &native);
void set_path_lookup(path_lookup_fn fn);

}  // namespace zu::nation
