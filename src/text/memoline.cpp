// Memo lines: the characters of a memo text, the line breaker, and the functions that
// count lines, extract a line padded to its width, and convert between byte offsets and
// line and column.
//
// A memo is read character by character: CR LF is a hard line end and 141 LF a soft one
// (inserted by word wrapping), each two bytes; a lead byte of the nation's character
// stepping (other than 26) forms one character with the byte after it; every other byte
// is a character. The line parameters are the width (1 to 254 columns; MLcToPos asks 5 to
// 254), the tab size (at least 1, at most the width) and word wrap.
//
// Order of the functions built on the breaker: the first n - 1 lines are skipped with it
// (their total length is the offset of line n), then line n is taken once more and either
// copied into a 256-byte work line (MemoLine, MLine) or walked to a column (MPosToLc,
// MLcToPos).
//
// Invariants: those of memoline.h, and
//  1. The work line is 256 bytes and the width at most 254: a character is copied into it
//     only when it ends at or before the width, so nothing is written past the width and a
//     double-byte character is never cut in two by the padding.
//  2. The text's characters are read only before the result is allocated (the one
//     allocation of each function is its last step).
//  3. Columns are those MemoLine shows: a soft return that wrapping flows over takes no
//     column in MPosToLc and is passed over by MLcToPos, so that MLcToPos(MPosToLc(o)) - 1
//     comes back to o's line and column for every character offset o of the text.
#include "text/memoline.h"

#include "memory/dynmem.h"
#include "nation/nation.h"
#include "text/strings.h"

#include <zuleno/arrays.h>
#include <zuleno/textview.h>

#include <cassert>
#include <cstring>

namespace zu::text {

namespace {

bool is_lead(const char *p) {
  const char *n = zu::nation::table.DbcsNext(p);
  return n == p + 2;
}

}  // namespace

memo_char fetch(const char *text, uint32_t length, uint32_t offset) {
  if (offset >= length) return {0, 0};
  const uint8_t c = static_cast<uint8_t>(text[offset]);
  const bool pair = offset + 1 < length;
  if (pair && text[offset + 1] == '\n' && (c == '\r' || c == 141))
    return {c == '\r' ? kHardReturn : kSoftReturn, 2};
  if (pair && c >= 128 && c != 26 && is_lead(text + offset))
    return {c * 256u + static_cast<uint8_t>(text[offset + 1]), 2};
  return {c, 1};
}

namespace {
uint32_t next_line(const char *text, uint32_t length, uint32_t width, uint32_t tab, bool wrap);
}

// Debug builds check the breaker's invariants (memoline.h, 2) on every line.
uint32_t memo_line_length(const char *text, uint32_t length, uint32_t width, uint32_t tab,
                          bool wrap) {
  const uint32_t n = next_line(text, length, width, tab, wrap);
  assert(n <= length && (n > 0 || length == 0));
#ifndef NDEBUG
  uint32_t at = 0;  // the line ends on a character boundary
  while (at < n) at += fetch(text, length, at).size;
  assert(at == n);
#endif
  return n;
}

namespace {
uint32_t next_line(const char *text, uint32_t length, uint32_t width, uint32_t tab, bool wrap) {
  if (tab > width) tab = width;
  if (tab < 1) tab = 1;
  uint32_t offset = 0, column = 0;
  int64_t brk = -1;  // offset of the last blank or tab seen
  for (;;) {
    const memo_char ch = fetch(text, length, offset);
    if (ch.size == 0) return offset;
    if (ch.code == kHardReturn) return offset + 2;
    if (ch.code == kSoftReturn) {
      offset += 2;
      if (!wrap) return offset;
      continue;
    }
    if (ch.code == ' ') {
      brk = offset;
      column += ch.size;
    } else if (ch.code == '\t') {
      brk = offset;
      column = column - column % tab + tab;
    } else {
      column += ch.size;
    }
    offset += ch.size;
    if (column > width) {
      uint32_t end;
      if (wrap && brk > 0) end = static_cast<uint32_t>(brk) + 1;
      else end = offset - ch.size;  // the whole character goes to the next line
      if (end == 0) end = offset;     // wider than the line: a line of its own
      if (fetch(text, length, end).code == kSoftReturn) end += 2;
      return end;
    }
  }
}
}  // namespace

namespace {

// --- arguments -----------------------------------------------------------------------------
constexpr int32_t kWidth = 79, kTab = 4;

bool is_number(USUAL u) {
  const uint32_t t = u.type & 0xFF;
  return t == ZU_T_LONGINT || (t == ZU_T_FLOAT && u.value);
}
// A number argument as a long (a FLOAT truncated), or the default when it is not a number.
int32_t long_arg(USUAL u, int32_t fallback) {
  const uint32_t t = u.type & 0xFF;
  if (t == ZU_T_LONGINT) return static_cast<int32_t>(u.value);
  if (t == ZU_T_FLOAT && u.value) {
    double d;
    memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int32_t>(d);
  }
  return fallback;
}
// Word wrap: on when the argument is absent or NIL, else its value word.
bool wrap_arg(USUAL u) { return (u.type & 0xFF) == ZU_T_NIL || u.value != 0; }

struct memo_text {
  const char *p = nullptr;
  uint32_t len = 0;
  bool ok = false;
};
memo_text text_of(USUAL u) {
  memo_text t;
  if ((u.type & 0xFF) != ZU_T_STRING) return t;
  t.ok = true;
  if (u.value) {
    t.p = reinterpret_cast<const char *>(u.value);
    t.len = zu::gc::header(u.value)->length;
  }
  return t;
}

struct line_params {
  uint32_t width, tab;
  bool wrap;
};
uint32_t clamp_tab(int32_t tab, uint32_t width) {
  if (tab < 1) return 1;
  return static_cast<uint32_t>(tab) > width ? width : static_cast<uint32_t>(tab);
}

// The offset of line n (1-based): the bytes of the n - 1 lines before it, or of the whole
// text when it ends before line n (found is then false).
uint32_t line_offset(const memo_text &t, uint32_t n, const line_params &lp, bool *found) {
  uint32_t off = 0;
  for (uint32_t l = 1; l < n; ++l) {
    const uint32_t k = memo_line_length(t.p + off, t.len - off, lp.width, lp.tab, lp.wrap);
    if (k == 0) {
      *found = false;
      return off;
    }
    off += k;
  }
  *found = off < t.len;
  return off;
}

// Line n padded to the width as a new STRING (the null string when there is no such
// line); *skipped: the offset of the line.
uint32_t extract_line(const memo_text &t, int32_t n, const line_params &lp, uint32_t *skipped) {
  *skipped = 0;
  if (!t.ok || n < 1 || lp.width < 1 || lp.width > 254) return 0;
  bool found;
  const uint32_t off = line_offset(t, static_cast<uint32_t>(n), lp, &found);
  *skipped = off;
  if (!found) return 0;
  const uint32_t k = memo_line_length(t.p + off, t.len - off, lp.width, lp.tab, lp.wrap);
  char work[256];
  memset(work, ' ', sizeof work);
  uint32_t col = 0, p = off;
  const uint32_t end = off + k;
  while (p < end && col < lp.width) {
    const memo_char ch = fetch(t.p, end, p);
    if (ch.size == 0) break;
    if (ch.code == '\t') {
      col = col - col % lp.tab + lp.tab;
      ++p;
    } else if (ch.code == kHardReturn || ch.code == kSoftReturn) {
      p += 2;
    } else {
      if (col + ch.size > lp.width) break;  // kept whole: the padding takes its place
      memcpy(work + col, t.p + p, ch.size);
      col += ch.size;
      p += ch.size;
    }
  }
  return zu::gc::alloc_string_copy(work, lp.width);
}

uint32_t count_lines(const memo_text &t, const line_params &lp) {
  if (!t.ok || lp.width < 1 || lp.width > 254) return 0;
  uint32_t n = 0, off = 0;
  for (;;) {
    const uint32_t k = memo_line_length(t.p + off, t.len - off, lp.width, lp.tab, lp.wrap);
    if (k == 0) return n;
    off += k;
    ++n;
  }
}

uint32_t pos_of_line(const memo_text &t, int32_t n, const line_params &lp) {
  if (!t.ok || n < 1 || lp.width < 1 || lp.width > 254) return 0;
  bool found;
  return line_offset(t, static_cast<uint32_t>(n), lp, &found);
}

// Whether the line of k bytes at start ends with a line end that ends lines (a hard one,
// or a soft one while wrapping is off).
bool closed_by_line_end(const memo_text &t, uint32_t start, uint32_t k, bool wrap) {
  if (k < 2) return false;
  const memo_char last = fetch(t.p, t.len, start + k - 2);
  return last.size == 2 && (last.code == kHardReturn || (last.code == kSoftReturn && !wrap));
}

// {line, column} of the character after offset bytes; {1, 0} for invalid arguments.
void pos_to_lc(const memo_text &t, int32_t width, bool have_offset, int32_t offset, int32_t tab,
               bool wrap, uint32_t *line_out, uint32_t *col_out) {
  *line_out = 1;
  *col_out = 0;
  if (!t.ok || !have_offset || offset < 0 || static_cast<uint32_t>(offset) > t.len ||
      width < 1 || width > 254)
    return;
  const uint32_t w = static_cast<uint32_t>(width), tb = clamp_tab(tab, w);
  const uint32_t target = static_cast<uint32_t>(offset);
  uint32_t line = 1, start = 0;
  while (start < target) {
    const uint32_t k = memo_line_length(t.p + start, t.len - start, w, tb, wrap);
    if (k == 0 || start + k > target) break;
    // The end of the text is the end of its last line, unless a line end closes that
    // line (then it is the start of the empty line after it), so that no offset lies on
    // a line that MLCount does not count.
    if (start + k == t.len && !closed_by_line_end(t, start, k, wrap)) break;
    start += k;
    ++line;
  }
  uint32_t col = 0;
  for (uint32_t p = start; p < target;) {
    const memo_char ch = fetch(t.p, t.len, p);
    if (ch.size == 0) break;
    if (ch.code == '\t') col = col - col % tb + tb;
    else if (ch.code != kSoftReturn) col += ch.size;  // flowed over while wrapping: no column
    p += ch.size;
  }
  *line_out = line;
  *col_out = col;
}

uint32_t lc_to_pos(const memo_text &t, int32_t width, int32_t line, bool have_column,
                   int32_t column, int32_t tab, bool wrap) {
  if (!t.ok || !have_column || line == 0 || width < 5 || width > 254) return 1;
  const uint32_t w = static_cast<uint32_t>(width);
  uint32_t tb = tab < 1 ? 1u : static_cast<uint32_t>(tab);
  if (tb >= w) tb = w - 1;
  uint32_t p = 0;
  for (int32_t l = 1; l < line; ++l) {
    const uint32_t k = memo_line_length(t.p + p, t.len - p, w, tb, wrap);
    if (k == 0) break;
    p += k;
  }
  if (fetch(t.p, t.len, p).code == kSoftReturn) p += 2;
  if (column <= 0) return p + 1;
  const uint32_t target = static_cast<uint32_t>(column);
  uint32_t c = 0;
  while (c < target) {
    const memo_char ch = fetch(t.p, t.len, p);
    if (ch.size == 0 || ch.code == 26 || ch.code == kHardReturn) break;
    if (ch.code == kSoftReturn) {
      // Inside a line only while wrapping, where the line flows on over it.
      if (!wrap) break;
      p += 2;
    } else if (ch.code == '\t') {
      const uint32_t next = c - c % tb + tb;
      if (next > target) break;
      c = next;
      ++p;
    } else {
      c += ch.size;
      p += ch.size;
    }
  }
  return p + 1;
}

line_params params(USUAL width, USUAL tab, USUAL wrap) {
  line_params lp;
  const int32_t w = long_arg(width, kWidth);
  lp.width = w < 0 ? 0u : static_cast<uint32_t>(w);
  lp.tab = clamp_tab(long_arg(tab, kTab), lp.width);
  lp.wrap = wrap_arg(wrap);
  return lp;
}

const line_params kDefault = {kWidth, kTab, true};

}  // namespace

}  // namespace zu::text

using namespace zu::text;

ZU_API uint32_t ZU_STDCALL LineLen(const char *text, uint32_t length, uint32_t width,
                                   uint32_t tab, ZU_LOGIC wrap) {
  if (!text) return 0;
  return memo_line_length(text, length, width, tab, wrap != 0);
}

ZU_API uint32_t ZU_STDCALL FetChar(const char *text, uint32_t length, uint32_t offset,
                                   uint32_t *size) {
  const memo_char ch = text ? fetch(text, length, offset) : memo_char{0, 0};
  if (size) *size = ch.size;
  return ch.code;
}

ZU_API ZU_RESULT ZU_CDECL MLCount(uint32_t count, ...) {
  USUAL a[4];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 4);
  va_end(ap);
  return ZuResult(count_lines(text_of(a[0]), params(a[1], a[2], a[3])), ZU_T_LONGINT);
}

ZU_API ZU_RESULT ZU_CDECL MemoLine(uint32_t count, ...) {
  USUAL a[5];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 5);
  va_end(ap);
  uint32_t skipped;
  return ZuResult(extract_line(text_of(a[0]), long_arg(a[2], 1), params(a[1], a[3], a[4]), &skipped),
                  ZU_T_STRING);
}

ZU_API ZU_RESULT ZU_CDECL MLine(uint32_t count, ...) {
  USUAL a[3];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 3);
  va_end(ap);
  uint32_t skipped;
  // The line's offset goes into the variable the third argument refers to; the variable
  // is read back after the allocation (a by-reference USUAL stays where it is).
  const uint32_t line = extract_line(text_of(a[0]), long_arg(a[1], 1), kDefault, &skipped);
  if (a[2].type & ZU_T_REF && a[2].value)
    *reinterpret_cast<USUAL *>(a[2].value) = USUAL{skipped, ZU_T_LONGINT};
  return ZuResult(line, ZU_T_STRING);
}

ZU_API uint32_t ZU_STDCALL MLine3(uint32_t text, uint32_t line, uint32_t *offset) {
  uint32_t skipped;
  const uint32_t r = extract_line(text_of(USUAL{text, ZU_T_STRING}),
                                  static_cast<int32_t>(line), kDefault, &skipped);
  if (offset) *offset = skipped;
  return r;
}

ZU_API ZU_RESULT ZU_CDECL MLPos(uint32_t count, ...) {
  USUAL a[5];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 5);
  va_end(ap);
  return ZuResult(pos_of_line(text_of(a[0]), long_arg(a[2], 1), params(a[1], a[3], a[4])),
                  ZU_T_LONGINT);
}

ZU_API uint32_t ZU_STDCALL MLPos2(uint32_t text, uint32_t line) {
  return pos_of_line(text_of(USUAL{text, ZU_T_STRING}), static_cast<int32_t>(line), kDefault);
}

ZU_API ZU_RESULT ZU_CDECL MPosToLc(uint32_t count, ...) {
  USUAL a[5];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 5);
  va_end(ap);
  uint32_t line, col;
  pos_to_lc(text_of(a[0]), long_arg(a[1], -1), is_number(a[2]), long_arg(a[2], 0),
            long_arg(a[3], kTab), wrap_arg(a[4]), &line, &col);
  const USUAL items[2] = {{line, ZU_T_LONGINT}, {col, ZU_T_LONGINT}};
  return ZuResult(ArrayInit(2, items), ZU_T_ARRAY);
}

ZU_API ZU_RESULT ZU_CDECL MLcToPos(uint32_t count, ...) {
  USUAL a[6];
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 6);
  va_end(ap);
  return ZuResult(lc_to_pos(text_of(a[0]), long_arg(a[1], kWidth), long_arg(a[2], 1),
                            is_number(a[3]), long_arg(a[3], 0), long_arg(a[4], kTab),
                            wrap_arg(a[5])),
                  ZU_T_LONGINT);
}

ZU_API uint32_t ZU_STDCALL MemLines(uint32_t text) {
  if (!text) return 0;
  const char *p = reinterpret_cast<const char *>(text);
  const uint32_t n = zu::gc::header(text)->length;
  uint32_t lines = 1;
  for (uint32_t i = 0; i < n; ++i) lines += p[i] == '\r';
  return lines;
}

ZU_API uint32_t ZU_STDCALL CharPos(uint32_t text, uint32_t position) {
  if (!text || position == 0 || position > zu::gc::header(text)->length) return 0;
  return one_char(static_cast<uint8_t>(reinterpret_cast<const char *>(text)[position - 1]));
}

ZU_API ZU_LOGIC ZU_STDCALL __IsWhite(uint32_t c) { return c == ' ' ? 1 : 0; }
