// charset.cpp: text between the terminal's character set and the runtime's code page.
//
// The runtime works in Windows-1252; people's terminals, files and pipes mostly in UTF-8.
// At start the host takes the character set of the locale (LC_CTYPE from the environment,
// nl_langinfo(CODESET)) and converts every line it reads into the code page and every
// text it writes back, with iconv. No conversion is made when --raw asks for bytes as they
// are, when the locale names no character set of its own (the C locale's ASCII: bytes then
// pass as they always did), or when the character set is the code page itself.
//
// Invariants:
//  1. Conversion never drops a character: one that has no counterpart is written as "?"
//     (and counted on input, so that the host can warn).
//  2. Both directions are total: any byte string converts, in any state of the converter
//     (each call starts from the initial state).
#include "host.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>

namespace zuhost {

namespace {
constexpr const char kCodePage[] = "WINDOWS-1252";
iconv_t inward = reinterpret_cast<iconv_t>(-1);   // terminal -> code page
iconv_t outward = reinterpret_cast<iconv_t>(-1);  // code page -> terminal
bool utf8_outside;
std::string outside_name = "bytes";

bool same_set(std::string a, std::string b) {
  auto norm = [](std::string s) {
    std::string o;
    for (char c : s)
      if (c != '-' && c != '_') o += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return o;
  };
  a = norm(a);
  b = norm(b);
  return a == b || (a == "CP1252" && b == "WINDOWS1252") || (b == "CP1252" && a == "WINDOWS1252");
}

// The bytes an undecodable character takes: for UTF-8 the length its lead byte announces
// (at least one, never past the end), otherwise one.
size_t bad_length(const char *p, size_t left) {
  if (!utf8_outside) return 1;
  const unsigned char c = static_cast<unsigned char>(*p);
  size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  if (n > left) n = left;
  // Only continuation bytes belong to the character.
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
  return n;
}

std::string convert(iconv_t cd, const std::string &in, size_t *lost) {
  if (lost) *lost = 0;
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  out.reserve(in.size() + 8);
  char *src = const_cast<char *>(in.data());
  size_t left = in.size();
  char buf[512];
  while (left > 0) {
    char *dst = buf;
    size_t room = sizeof buf;
    const size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf, static_cast<size_t>(dst - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (no counterpart or a malformed sequence) or EINVAL (cut short at the end).
    const size_t skip = bad_length(src, left);
    src += skip;
    left -= skip;
    out += '?';
    if (lost) ++*lost;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush whatever the converter holds back (stateful sets).
  char *dst = buf;
  size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf, static_cast<size_t>(dst - buf));
  return out;
}
}  // namespace

void init_charset(bool raw) {
  // Only the character classes follow the environment: numbers keep their one form.
  setlocale(LC_CTYPE, "");
  if (raw) return;
  const char *set = nl_langinfo(CODESET);
  if (!set || !*set || same_set(set, "ANSI_X3.4-1968") || same_set(set, "ASCII") ||
      same_set(set, kCodePage))
    return;
  inward = iconv_open(kCodePage, set);
  outward = iconv_open(set, kCodePage);
  if (inward == reinterpret_cast<iconv_t>(-1) || outward == reinterpret_cast<iconv_t>(-1)) {
    if (inward != reinterpret_cast<iconv_t>(-1)) iconv_close(inward);
    if (outward != reinterpret_cast<iconv_t>(-1)) iconv_close(outward);
    inward = outward = reinterpret_cast<iconv_t>(-1);
    return;
  }
  utf8_outside = same_set(set, "UTF-8");
  outside_name = set;
}

bool charset_converts() { return inward != reinterpret_cast<iconv_t>(-1); }

std::string to_runtime(const std::string &text, size_t *lost) { return convert(inward, text, lost); }

std::string from_runtime(const std::string &text) { return convert(outward, text, nullptr); }

std::string outside_charset() { return outside_name; }

}  // namespace zuhost
