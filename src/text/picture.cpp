// Pictures: XTransform renders a number, date, string or logical value through a picture,
// the "@" function letters followed by a template.
//
// Order of a call: read the function letters into the flags; choose the template (the date
// template replaces it for dates and for "D", and for "E" on anything but a number); make
// the text of the value (numbers in a fixed 68-byte area, in the width the template asks
// for); merge text and template into the work buffer; run the finishing steps of the
// flags (parentheses, CR/DB, blank when zero, left-justify, day-first dates); cut to the
// scroll width; copy into the result.
//
// Invariants:
//  1. Nothing is written at or beyond the work buffer's capacity c: the merge, the rest of
//     the template and the suffixes all check k < c; a suffix or parenthesis that does not
//     fit is left out and the output stays cut at the capacity. The result holds only the
//     k characters written (no zero bytes of the buffer behind them).
//  2. Nothing allocates before the result: the date text is written into the call's own
//     area and the nation texts into the process-wide cells, so the picture's and the
//     value's characters stay where they are until the copy.
//  3. The nation characters are fetched again after every change of nation library (the
//     library's generation), never read past the end of their text; a missing or empty
//     text gives the default character.
//  4. In the number kind every template character yields exactly one output character,
//     so the output position k and the template position j - 1 name the same column (the
//     comma rules look at the template character of an earlier column by that position).
//
// Test switch: ZU_PICTURE_CAPACITY=n (read once) makes the work buffer n bytes (at least 1),
// so that tests reach the cuts at the capacity with short pictures.
#include "text/strings.h"

#include "arith/arith.h"
#include "core/settings.h"
#include "dates/dates.h"
#include "memory/dynmem.h"
#include "nation/nation.h"
#include "platform/file_services.h"
#include "text/numtext.h"

#include <zuleno/staticmem.h>
#include <zuleno/textview.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace zu::text {
namespace {

// --- the nation characters --------------------------------------------------------------
struct picture_chars {
  uint32_t generation = ~0u;
  uint8_t currency = '$', yes = 'Y', no = 'N', truth = 'T';
  char yesno[32] = "Y/N";  // at most 31 characters and a zero
};
picture_chars chars_cell;

uint8_t first_or(uint32_t number, uint8_t fallback) {
  const char *t = zu::nation::library_text(number);
  return t[0] ? static_cast<uint8_t>(t[0]) : fallback;
}

const picture_chars &nation_chars() {
  const uint32_t g = zu::nation::library_generation();
  if (chars_cell.generation == g) return chars_cell;
  picture_chars c;
  c.currency = first_or(ZU_NMSG_PIC_CURRENCY, '$');
  c.yes = first_or(ZU_NMSG_PIC_YES, 'Y');
  c.no = first_or(ZU_NMSG_PIC_NO, 'N');
  c.truth = first_or(ZU_NMSG_PIC_TRUE, 'T');
  const char *t = zu::nation::library_text(ZU_NMSG_PIC_YESNO);
  if (t[0]) {
    // Positions the library's text does not reach keep the default's characters, so a
    // short text ("J") still has a third character to show.
    const size_t n = strnlen(t, sizeof c.yesno - 1);
    memcpy(c.yesno, t, n);
    if (n < 3) memcpy(c.yesno + n, "Y/N" + n, 4 - n);
    else c.yesno[n] = 0;
  }
  c.generation = g;
  chars_cell = c;
  return chars_cell;
}

// --- flags and kinds -----------------------------------------------------------------------
struct flags {
  bool upper = false, paren = false, tight = false, credit = false, debit = false,
       left = false, zero = false, date = false, euro = false, a = false, insert = false,
       k = false, yesno = false;
  uint32_t scroll = 0;
};

enum class kind { number, date, string, logical };

uint8_t up(uint8_t c) { return static_cast<uint8_t>(zu::nation::table.UpCase(c)); }

bool is_template(uint8_t c, kind kd, uint8_t currency) {
  const uint8_t u = up(c);
  switch (kd) {
    case kind::number:
    case kind::date:
      return u == '9' || u == '#' || u == '*' || u == currency;
    case kind::string:
      return u == '9' || u == '#' || u == 'A' || u == 'L' || u == 'N' || u == 'X' ||
             u == 'Y' || u == '!';
    case kind::logical:
      return u == 'L' || u == '#' || u == 'Y';
  }
  return false;
}

// Bytes of the character at p as the nation's character stepping sees it: 2 for a lead
// byte and its trail byte, else 1.
uint32_t char_size(const char *p, const char *end) {
  const char *n = zu::nation::table.DbcsNext(p);
  return n == p + 2 && p + 1 < end ? 2 : 1;
}

uint32_t capacity_override() {
  static const uint32_t v = [] {
    std::string s;
    const long n = zu::platform::env_get("ZU_PICTURE_CAPACITY", &s) ? std::strtol(s.c_str(), nullptr, 10) : 0;
    return n > 0 && n < 65528 ? static_cast<uint32_t>(n) : 0u;
  }();
  return v;
}

// The work buffer: the call's own array for ordinary pictures, static memory beyond.
struct work_buffer {
  char local[512];
  char *p = local;
  explicit work_buffer(uint32_t c) {
    if (c > sizeof local) p = static_cast<char *>(MemAlloc(c));
  }
  ~work_buffer() {
    if (p != local && p) MemFree(p);
  }
  work_buffer(const work_buffer &) = delete;
  work_buffer &operator=(const work_buffer &) = delete;
};

// The fields of the date format in the order they stand, for the day-first form: each
// field's start and width in the format text. False when the format's fields do not lie
// whole and apart inside its text.
struct date_layout {
  uint32_t start[3], width[3];
  char which[3];  // 'D', 'M', 'Y' in order of position
};
bool layout_of(const zu::dates::date_settings &s, date_layout *out) {
  struct f {
    uint32_t start, width;
    char which;
  } fs[3] = {{s.day_pos, 2, 'D'},
             {s.month_pos, 2, 'M'},
             {s.century ? s.year_pos - 2 : s.year_pos, s.century ? 4u : 2u, 'Y'}};
  for (auto &x : fs)
    if (x.start + x.width > s.len) return false;
  // Three fields: a fixed sort by position.
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (fs[j].start < fs[i].start) {
        const f t = fs[i];
        fs[i] = fs[j];
        fs[j] = t;
      }
  if (fs[0].start + fs[0].width > fs[1].start || fs[1].start + fs[1].width > fs[2].start)
    return false;
  for (int i = 0; i < 3; ++i) {
    out->start[i] = fs[i].start;
    out->width[i] = fs[i].width;
    out->which[i] = fs[i].which;
  }
  return true;
}

// The day-first form of o (k characters laid out as the date format): the day, month and
// year fields exchange places so that they stand in that order, the text between and
// around them stays. Under a format that is day-first already nothing changes. An output
// shorter than the format, or a format whose fields cannot be placed, gets the exchange of
// characters 1-2 and 4-5 when the format begins with the month at 0 and the day at 3 (a
// month-first text cut short), and is otherwise left as it is.
void day_first(char *o, uint32_t k) {
  const zu::dates::date_settings &s = zu::dates::settings();
  date_layout l;
  const bool placed = layout_of(s, &l);
  if (placed && k >= s.len) {
    const char order[3] = {'D', 'M', 'Y'};
    char field[3][4];
    uint32_t width[3];
    for (int i = 0; i < 3; ++i) {
      int at = 0;
      while (l.which[at] != order[i]) ++at;
      memcpy(field[i], o + l.start[at], l.width[at]);
      width[i] = l.width[at];
    }
    char copy[zu::dates::kFormatMax];
    memcpy(copy, o, s.len);
    uint32_t w = 0, from = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t gap = l.start[i] - from;  // text before field i
      memcpy(o + w, copy + from, gap);
      w += gap;
      memcpy(o + w, field[i], width[i]);
      w += width[i];
      from = l.start[i] + l.width[i];
    }
    memcpy(o + w, copy + from, s.len - from);
    return;
  }
  if (k >= 5 && s.month_pos == 0 && s.day_pos == 3) {
    char a = o[0], b = o[1];
    o[0] = o[3];
    o[1] = o[4];
    o[3] = a;
    o[4] = b;
  }
}

// Debug builds: the invariants of the output before the copy (1 above).
void check(const char *o, uint32_t k, uint32_t len, uint32_t cap) {
  assert(k <= cap && len <= k);
  (void)o;
  (void)k;
  (void)len;
  (void)cap;
}

}  // namespace

uint32_t transform_core(USUAL value, USUAL picture) {
  const uint32_t vt = value.type & 0xFF;
  if (vt != ZU_T_LONGINT && vt != ZU_T_FLOAT && vt != ZU_T_DATE && vt != ZU_T_STRING &&
      vt != ZU_T_LOGIC)
    return zu::gc::alloc_string_copy("", 0);
  uint32_t pic_word = (picture.type & 0xFF) == ZU_T_STRING ? picture.value : 0;
  zu::gc::root_guard keep_picture(&pic_word);
  const char *pic = reinterpret_cast<const char *>(pic_word);
  const uint32_t pic_len = pic ? zu::gc::header(pic_word)->length : 0;
  const picture_chars &nc = nation_chars();
  const auto &num = zu::settings::numeric();

  // 1. Function part.
  flags f;
  const char *tpl = pic;
  uint32_t tpl_len = pic_len;
  if (pic_len && pic[0] == '@') {
    uint32_t i = 1;
    while (i < pic_len && pic[i] != ' ') {
      switch (up(static_cast<uint8_t>(pic[i]))) {
        case '!': f.upper = true; break;
        case '(': f.paren = true; break;
        case ')': f.tight = true; break;
        case 'A': f.a = true; break;
        case 'B': f.left = true; break;
        case 'C': f.credit = true; break;
        case 'D': f.date = true; break;
        case 'E': f.euro = true; break;
        case 'K': f.k = true; break;
        case 'R': f.insert = true; break;
        case 'X': f.debit = true; break;
        case 'Y': f.yesno = true; break;
        case 'Z': f.zero = true; break;
        case 'S':
          f.scroll = 0;
          while (i + 1 < pic_len && pic[i + 1] >= '0' && pic[i + 1] <= '9') {
            if (f.scroll < 100000) f.scroll = f.scroll * 10 + static_cast<uint32_t>(pic[i + 1] - '0');
            ++i;
          }
          break;
        default: break;
      }
      ++i;
    }
    tpl = i < pic_len ? pic + i + 1 : pic + pic_len;
    tpl_len = i < pic_len ? pic_len - i - 1 : 0;
  }

  const bool is_number = vt == ZU_T_LONGINT || vt == ZU_T_FLOAT;
  kind kd = is_number ? kind::number
            : vt == ZU_T_DATE ? kind::date
            : vt == ZU_T_STRING ? kind::string
                                : kind::logical;

  // 2. The date template.
  char date_tpl[zu::dates::kFormatMax + 1];
  if (vt == ZU_T_DATE || f.date || (f.euro && !is_number)) {
    const zu::dates::date_settings &s = zu::dates::settings();
    for (uint32_t i = 0; i < s.len; ++i) date_tpl[i] = s.blank[i] == ' ' ? '9' : s.blank[i];
    tpl = date_tpl;
    tpl_len = s.len;
  }

  // Capacity of the work buffer.
  const uint32_t vlen =
      vt == ZU_T_STRING && value.value ? zu::gc::header(value.value)->length : 0;
  uint32_t cap = (pic_len > vlen ? pic_len : vlen) + 32;
  if (cap < 64) cap = 64;
  if (cap > 65528) cap = 65528;
  if (const uint32_t o = capacity_override()) cap = o;

  // 4. Text of the value.
  char area[68];
  const char *text = area;
  uint32_t tl = 0;
  int sign = 0;
  if (is_number) {
    double v;
    int32_t w, d, own;
    if (vt == ZU_T_LONGINT) {
      const int32_t n = static_cast<int32_t>(value.value);
      v = n;
      own = 0;
      d = num.fixed ? num.decimals : 0;
      w = (n < -999999999 || n > 999999999) ? 20 : 10;
      if (d) w += d + 1;
      d = 0;
    } else {
      v = zu::arith::float_value(value.value);
      own = zu::arith::float_decimals(value.value);
      w = zu::arith::float_digits(value.value);
      d = own;
      if (w == 0 || num.fixed) {
        if (num.fixed) {
          if (w != 0 && d != 0) w -= d + 1;
          d = num.decimals;
        }
        if (w <= 0) w = (v < -999999999.0 || v > 9999999999.0) ? 20 : 10;
        if (d) w += d + 1;
      }
    }
    sign = v > 0 ? 1 : v < 0 ? -1 : 0;
    const double shown = (f.paren || f.tight || (f.debit && v < 0)) && v < 0 ? -v : v;
    if (tpl_len) {
      int32_t before = 0, after = 0;
      bool point = false;
      for (uint32_t j = 0; j < tpl_len;) {
        const uint32_t sz = char_size(tpl + j, tpl + tpl_len);
        const uint8_t c = static_cast<uint8_t>(tpl[j]);
        if (sz == 2) {
        } else if (!point && c == '.') {
          point = true;
        } else if (is_template(c, kind::number, nc.currency)) {
          ++(point ? after : before);
        }
        j += sz;
      }
      d = after;
      w = before + (d > 0 ? d + 1 : 0);
    }
    if (w > 64) w = 64;
    if (d > w) d = w;
    if (w > 0 && d + 1 == w && shown >= 0 && shown < 1) {
      tl = format_fixed(shown, w + 1, d, own, '.', false, area, sizeof area);
      text = area + 1;
      --tl;
    } else if (w > 0) {
      tl = format_fixed(shown, w, d, own, '.', false, area, sizeof area);
    }
  } else if (vt == ZU_T_DATE) {
    tl = zu::dates::date_text(value.value, area, sizeof area);
  } else if (vt == ZU_T_STRING) {
    text = value.value ? reinterpret_cast<const char *>(value.value) : "";
    tl = vlen;
    uint32_t n = tpl_len;
    if (f.insert) {
      n = 0;
      for (uint32_t j = 0; j < tpl_len;) {
        const uint32_t sz = char_size(tpl + j, tpl + tpl_len);
        if (sz == 1 && is_template(static_cast<uint8_t>(tpl[j]), kind::string, nc.currency)) ++n;
        j += sz;
      }
    }
    if (n != 0 && n < tl) tl = n;
  } else {
    area[0] = value.value ? 'T' : 'F';
    tl = 1;
  }

  // 5. Merge.
  work_buffer buf(cap);
  if (!buf.p) return zu::gc::alloc_string_copy("", 0);
  char *o = buf.p;
  const bool num_kind = kd == kind::number;
  const uint8_t dsep = static_cast<uint8_t>(f.euro ? ',' : num.decimal_sep);
  const uint8_t tsep = static_cast<uint8_t>(f.euro ? '.' : num.thousand_sep);
  auto pic_at = [&](uint32_t col) -> uint8_t {
    return col < tpl_len ? static_cast<uint8_t>(tpl[col]) : 0;
  };
  uint32_t i = 0, j = 0, k = 0, dbcs_literal_end = 0;
  bool digit_before = false;  // some earlier output character is a digit or a separator
  while (i < tl && k < cap) {
    uint8_t out;
    const uint8_t pc = j < tpl_len ? static_cast<uint8_t>(tpl[j]) : 0;
    bool literal = false;
    if (j < tpl_len) {
      if (j < dbcs_literal_end) literal = true;
      else if (char_size(tpl + j, tpl + tpl_len) == 2) {
        dbcs_literal_end = j + 2;
        literal = true;
      } else literal = !is_template(pc, kd, nc.currency);
    }
    if (literal) {
      ++j;
      if (num_kind && pc == '.') {
        out = dsep;
        ++i;
      } else if (num_kind && pc == ',' && k > 0) {
        const uint8_t q = static_cast<uint8_t>(o[k - 1]);
        if (q >= '0' && q <= '9') {
          out = tsep;
        } else if (q == '+' || q == '-') {
          out = q;
          o[k - 1] = (k < 2 || pic_at(k - 2) == nc.currency) ? ' ' : o[k - 2];
        } else {
          out = pic_at(k - 1) == nc.currency ? ' ' : q;
        }
      } else {
        out = pc;
        if (!num_kind && !f.insert) ++i;
      }
    } else {
      const uint8_t tc = j < tpl_len ? pc : '#';
      if (j < tpl_len) ++j;
      const uint8_t ti = static_cast<uint8_t>(text[i]);
      if (tc == 'Y' || tc == 'y') {
        const bool truth = kd == kind::logical ? ti == 'T' : (up(ti) == nc.yes || up(ti) == nc.truth);
        out = static_cast<uint8_t>(nc.yesno[truth ? 0 : 2]);
      } else if (ti == ' ' && (tc == '*' || tc == nc.currency)) {
        out = tc;
      } else if (f.euro && num_kind && ti == '.') {
        out = ',';
      } else if (f.upper || tc == '!') {
        out = up(ti);
      } else if (f.zero && num_kind && ti == '0') {
        out = digit_before ? '0' : ' ';
      } else if (f.yesno && kd == kind::logical) {
        out = ti == 'T' ? nc.yes : nc.no;
      } else {
        out = ti;
      }
      ++i;
    }
    o[k++] = static_cast<char>(out);
    if ((out >= '0' && out <= '9') || out == dsep || out == tsep) digit_before = true;
  }
  if (f.insert || num_kind) {
    while (j < tpl_len && k < cap) {
      const uint8_t pc = static_cast<uint8_t>(tpl[j]);
      o[k++] = is_template(pc, kd, nc.currency) ? ' ' : static_cast<char>(pc);
      ++j;
    }
  }

  // 6. Finishing steps.
  bool open_at_zero = false;
  if (sign < 0 && (f.paren || f.tight) && k > 0 && k + 1 <= cap) {
    // "(" takes the first position, or with ")" the last blank before the number. When
    // that position holds a digit or a separator the number does not fit beside its
    // parentheses: the field shows asterisks in the width it would have had, as numbers
    // too wide for their template do.
    uint32_t at = 0;
    if (!f.paren) {
      uint32_t lead = 0;
      while (lead < k && o[lead] == ' ') ++lead;
      at = lead ? lead - 1 : 0;
    }
    const char taken = o[at];
    if ((taken >= '0' && taken <= '9') || taken == static_cast<char>(dsep) ||
        taken == static_cast<char>(tsep)) {
      memset(o, '*', k + 1);
      ++k;
    } else {
      open_at_zero = at == 0;
      o[at] = '(';
      o[k++] = ')';
    }
  }
  if (f.credit && sign > 0) {
    if (k + 3 <= cap) {
      memcpy(o + k, " CR", 3);
      k += 3;
    }
  } else if (f.debit && sign < 0) {
    if (k + 3 <= cap) {
      memcpy(o + k, " DB", 3);
      k += 3;
    }
  }
  if (f.zero && sign == 0 && num_kind) memset(o, ' ', k);
  if (f.left) {
    const uint32_t from = open_at_zero && k && o[0] == '(' ? 1 : 0;
    uint32_t lead = from;
    while (lead < k && o[lead] == ' ') ++lead;
    const uint32_t spaces = lead - from;
    if (spaces && lead < k) {
      memmove(o + from, o + lead, k - lead);
      memset(o + k - spaces, ' ', spaces);
    }
  }
  if (f.euro && !num_kind) day_first(o, k);
  uint32_t len = k;
  if (f.scroll && f.scroll < len) len = f.scroll;
  check(o, k, len, cap);
  return zu::gc::alloc_string_copy(o, len);
}

}  // namespace zu::text

ZU_API uint32_t ZU_STDCALL XTransform(USUAL value, USUAL picture) {
  return zu::text::transform_core(value, picture);
}
