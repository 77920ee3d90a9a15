// Locale collation with strcoll_l on a locale object of en_US.CP1252 (see locale_collate.h).
#include "platform/locale_collate.h"

#include "platform/codepage.h"

#include <locale.h>
#include <string.h>

#include <cstdlib>

namespace zu::platform {
namespace {

// Compares two texts under one shared locale object and reports the order as 1, 2 or 3.
// locale_compare settles lengths and null texts, then makes zero-terminated, optionally
// upper-cased copies for pieces_compare. Without a locale, or when a copy cannot be allocated,
// bytes_compare works on the original texts instead.
struct collate_locale {
  locale_t loc = static_cast<locale_t>(nullptr);
  collate_locale() {
    static const char *const names[] = {"en_US.CP1252", "en_US.cp1252", "en_US.WINDOWS-1252"};
    for (const char *n : names) {
      loc = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, n, static_cast<locale_t>(nullptr));
      if (loc) break;
    }
  }
  ~collate_locale() {
    if (loc) freelocale(loc);
  }
  collate_locale(const collate_locale &) = delete;
  collate_locale &operator=(const collate_locale &) = delete;
};

locale_t the_locale() {
  // Built on the first call and kept; if no name could be opened, the null result is kept too and
  // the names are not tried again.
  static const collate_locale l;
  return l.loc;
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// A zero-terminated working copy of a text: on the stack when it is short.
struct work_copy {
  char small[256];
  char *p = small;
  bool ok = true;
  work_copy(const char *src, uint32_t n, bool upper) {
    // The terminator needs a byte of its own: 255 bytes still fit in small, 256 go to the heap.
    if (n >= sizeof small) {
      p = static_cast<char *>(std::malloc(n + 1));
      if (!p) {
        ok = false;
        return;
      }
    }
    const uint8_t *map = upper ? code_pages().upper : nullptr;
    for (uint32_t i = 0; i < n; ++i)
      p[i] = map ? static_cast<char>(map[static_cast<uint8_t>(src[i])]) : src[i];
    p[n] = 0;
  }
  ~work_copy() {
    if (p != small) std::free(p);
  }
  // A member-wise copy would leave p pointing into the other object's buffer, or free the heap
  // block twice.
  work_copy(const work_copy &) = delete;
  work_copy &operator=(const work_copy &) = delete;
};

int bytes_compare(const char *a, uint32_t la, const char *b, uint32_t lb, bool upper) {
  const uint8_t *map = code_pages().upper;
  const uint32_t n = la < lb ? la : lb;
  for (uint32_t i = 0; i < n; ++i) {
    // Unsigned, so that 0xE9 sorts after 'z' even where char is signed.
    uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
    if (upper) {
      x = map[x];
      y = map[y];
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// strcoll_l over texts that may hold zero bytes: piece by piece.
int pieces_compare(const char *a, uint32_t la, const char *b, uint32_t lb, locale_t loc) {
  uint32_t ia = 0, ib = 0;
  for (;;) {
    const int c = sign(strcoll_l(a + ia, b + ib, loc));
    if (c) return c;
    // Equal pieces: move past them and their zero bytes.
    ia += static_cast<uint32_t>(strlen(a + ia));
    // Each side advances by its own length, since pieces that collate as equal need not be equally
    // long.
    ib += static_cast<uint32_t>(strlen(b + ib));
    const bool more_a = ia < la, more_b = ib < lb;
    // The text that ends first is less. For "a\0" and "a\0b" both go on to index 2, where the
    // empty piece sorts before "b".
    if (!more_a || !more_b) return more_a ? 1 : more_b ? -1 : 0;
    ++ia;
    ++ib;
  }
}

// The bytes of a text as the byte order compares them (upper-cased when case is ignored).
uint32_t bytes_key(const char *a, uint32_t n, bool upper, uint8_t *out, uint32_t cap) {
  if (n <= cap) {
    const uint8_t *map = code_pages().upper;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t c = static_cast<uint8_t>(a[i]);
      out[i] = upper ? map[c] : c;
    }
  }
  return n;
}

}  // namespace

uint32_t default_locale_id() { return 0x0409; }

bool locale_collation_available() { return the_locale() != nullptr; }

int32_t locale_compare(uint32_t, uint32_t flags, const char *a, int32_t la, const char *b,
                       int32_t lb) {
  if (la < 0) la = a ? static_cast<int32_t>(strlen(a)) : 0;
  if (lb < 0) lb = b ? static_cast<int32_t>(strlen(b)) : 0;
  // A null text counts as empty whatever length came with it, so its pointer is never read.
  if (!a) la = 0;
  if (!b) lb = 0;
  const bool nocase = flags & 1;
  const uint32_t na = static_cast<uint32_t>(la), nb = static_cast<uint32_t>(lb);
  int c;
  locale_t loc = the_locale();
  if (!loc) {
    c = bytes_compare(a, na, b, nb, nocase);
  } else {
    work_copy wa(a, na, nocase), wb(b, nb, nocase);
    if (!wa.ok || !wb.ok) c = bytes_compare(a, na, b, nb, nocase);
    else c = pieces_compare(wa.p, na, wb.p, nb, loc);
  }
  return c < 0 ? 1 : c > 0 ? 3 : 2;
}

// The key of each piece between zero bytes, the pieces joined by a zero byte: the transform
// writes no zero byte itself, so the joints order texts as pieces_compare does (equal pieces
// then the text with more pieces after them last).
uint32_t locale_sort_key(uint32_t flags, const char *a, uint32_t n, uint8_t *out, uint32_t cap) {
  const bool nocase = flags & 1;
  locale_t loc = the_locale();
  if (!loc) return bytes_key(a, n, nocase, out, cap);
  work_copy w(a, n, nocase);
  if (!w.ok) return 0xFFFFFFFFu;
  uint32_t len = 0, i = 0;
  for (;;) {
    const uint32_t room = len < cap ? cap - len : 0;
    // Past cap the caller gets only the length, and asks again with room for the key.
    const size_t k = strxfrm_l(room ? reinterpret_cast<char *>(out) + len : nullptr, w.p + i, room, loc);
    len += static_cast<uint32_t>(k);
    i += static_cast<uint32_t>(strlen(w.p + i));
    if (i >= n) return len;
    if (len < cap) out[len] = 0;
    ++len;
    ++i;
  }
}

}  // namespace zu::platform
