// Builds the Windows-1252 and code page 850 tables of codepage.h with iconv and the
// Unicode character data of the C.UTF-8 locale.
#include "platform/codepage.h"
#include "platform/iconv_converter.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cstring>

namespace zu::platform {
namespace {

// Fills one set of tables for case, character class and ANSI/OEM conversion by passing each of the
// 256 byte values through UCS-4. The system's converters and a UTF-8 character locale are tried
// first, and plain ASCII rules take over when one of them cannot be opened. The first call of
// code_pages() does this work and later calls return the same tables. Here kNone marks a failed
// lookup; it lies above the last Unicode character, 0x10FFFF, so it cannot be mistaken for a
// result.
constexpr uint32_t kNone = 0xFFFFFFFFu;

using converter = iconv_converter;

// Owns a locale object handed to the _l functions, so the classification does not depend on the
// process's setlocale state and does not change it.
struct c_utf8_locale {
  locale_t loc;
  c_utf8_locale() : loc(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
  ~c_utf8_locale() {
    if (loc) freelocale(loc);
  }
  c_utf8_locale(const c_utf8_locale &) = delete;
  c_utf8_locale &operator=(const c_utf8_locale &) = delete;
};

// The Unicode character of byte b in the converter's page, or kNone.
uint32_t to_ucs(converter &c, uint8_t b) {
  char in[1] = {static_cast<char>(b)};
  unsigned char out[4];
  char *ip = in, *op = reinterpret_cast<char *>(out);
  size_t il = 1, ol = sizeof out;
  // Resets the descriptor to its initial state, so a failed conversion before this one cannot
  // affect it.
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  // One character must fill all four output bytes; byte 0x80 of CP1252 gives 00 00 20 AC, joined
  // below to 0x20AC.
  if (iconv(c.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 0) return kNone;
  return (uint32_t{out[0]} << 24) | (uint32_t{out[1]} << 16) | (uint32_t{out[2]} << 8) | out[3];
}

// The byte of Unicode character u in the converter's page, or kNone.
uint32_t from_ucs(converter &c, uint32_t u) {
  unsigned char in[4] = {static_cast<unsigned char>(u >> 24), static_cast<unsigned char>(u >> 16),
                         static_cast<unsigned char>(u >> 8), static_cast<unsigned char>(u)};
  char out[4];
  char *ip = reinterpret_cast<char *>(in), *op = out;
  size_t il = sizeof in, ol = sizeof out;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  // Succeeds only if the whole character was consumed and gave exactly one byte.
  if (iconv(c.cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0 ||
      sizeof out - ol != 1)
    return kNone;
  return static_cast<uint8_t>(out[0]);
}

void ascii_rules(code_page_tables &t) {
  for (int c = 0; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    t.upper[c] = t.lower[c] = b;
    t.classes[c] = 0;
    t.ansi_to_oem[c] = t.oem_to_ansi[c] = c < 128 ? b : static_cast<uint8_t>('?');
  }
  // The cases lie 32 apart in ASCII: 'a' is 97 and 'A' is 65.
  for (int c = 'a'; c <= 'z'; ++c) {
    t.upper[c] = static_cast<uint8_t>(c - 32);
    t.lower[c - 32] = static_cast<uint8_t>(c);
    t.classes[c] = kCharLower | kCharAlpha;
    t.classes[c - 32] = kCharUpper | kCharAlpha;
  }
  for (int c = '0'; c <= '9'; ++c) t.classes[c] = kCharDigit;
  t.from_system = false;
}

bool system_rules(code_page_tables &t) {
  converter ansi_in("UCS-4BE", "CP1252"), ansi_out("CP1252", "UCS-4BE");
  converter oem_in("UCS-4BE", "IBM850"), oem_out("IBM850", "UCS-4BE");
  c_utf8_locale ctype;
  // Checked before any table is written; on failure the destructors close whatever did open.
  if (!ansi_in.ok() || !ansi_out.ok() || !oem_in.ok() || !oem_out.ok() || !ctype.loc)
    return false;
  for (int c = 0; c < 256; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    t.upper[c] = t.lower[c] = b;
    t.classes[c] = 0;
    // These defaults stand wherever a lookup below yields kNone.
    t.ansi_to_oem[c] = t.oem_to_ansi[c] = static_cast<uint8_t>('?');

    const uint32_t a = to_ucs(ansi_in, b);
    if (a != kNone) {
      const wint_t w = static_cast<wint_t>(a);
      if (iswupper_l(w, ctype.loc)) t.classes[c] |= kCharUpper;
      if (iswlower_l(w, ctype.loc)) t.classes[c] |= kCharLower;
      if (iswalpha_l(w, ctype.loc)) t.classes[c] |= kCharAlpha;
      if (c >= '0' && c <= '9') t.classes[c] |= kCharDigit;
      // The other case may lie outside the page: 0xB5 has the capital U+039C, so from_ucs returns
      // kNone and the byte keeps itself.
      const uint32_t up = from_ucs(ansi_out, static_cast<uint32_t>(towupper_l(w, ctype.loc)));
      const uint32_t low = from_ucs(ansi_out, static_cast<uint32_t>(towlower_l(w, ctype.loc)));
      if (up != kNone) t.upper[c] = static_cast<uint8_t>(up);
      if (low != kNone) t.lower[c] = static_cast<uint8_t>(low);
      // For example, ANSI 0xE4 is U+00E4, which is 0x84 in page 850.
      const uint32_t o = from_ucs(oem_out, a);
      if (o != kNone) t.ansi_to_oem[c] = static_cast<uint8_t>(o);
    }
    const uint32_t o = to_ucs(oem_in, b);
    if (o != kNone) {
      const uint32_t back = from_ucs(ansi_out, o);
      if (back != kNone) t.oem_to_ansi[c] = static_cast<uint8_t>(back);
    }
  }
  // A case pair only where both directions agree, so that upper and lower stay inverse.
  for (int c = 0; c < 256; ++c) {
    // Needs both tables complete, hence the second pass. For 0xE4, upper gives 0xC4 and
    // lower[0xC4] gives 0xE4 back, so the pair stays.
    if (t.upper[c] != c && t.lower[t.upper[c]] != c) t.upper[c] = static_cast<uint8_t>(c);
    if (t.lower[c] != c && t.upper[t.lower[c]] != c) t.lower[c] = static_cast<uint8_t>(c);
  }
  t.from_system = true;
  return true;
}

struct built_tables {
  code_page_tables t;
  built_tables() : t{} {
    if (!system_rules(t)) ascii_rules(t);
  }
};

}  // namespace

const code_page_tables &code_pages() {
  // A local static is initialised once even when threads race to the first call, and the returned
  // reference stays valid until static destruction at exit.
  static const built_tables tables;
  return tables.t;
}

}  // namespace zu::platform
