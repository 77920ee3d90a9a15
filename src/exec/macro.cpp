// The macro compiler: lexer, precedence-climbing expression compiler and code emitter in
// one pass, the compilation cache, and MCompile, MAssign, _cType, Type, StrEvaluate and
// MCSHORT built on it.
//
// Order of a compilation: copy the text twice (upper-cased for names and keywords, as
// written for string literals); reset the buffer; write the 8-byte header; compile one
// expression; append pcEND; apply the one peephole (a final IIF's jump to the pcEND
// becomes pcEND); build the STRING and register it and every block body inside it as
// p-code of this process. Nothing allocates dynamic memory before the final STRING, so no
// collection can start while the text is compiled.
//
// Invariants:
//  1. pos never exceeds kCodeBuffer; an instruction that does not fit sets the error flag
//     and writes nothing. With emission off nothing is written and pos does not move (a
//     counting walk), but every error is still found.
//  2. The code between a construct's start and pos is position independent: jumps and
//     inline data are addressed relative to the instruction, so a range may be rotated
//     (sends put their receiver last) without patching; the body records move with it.
//  3. An lvalue descriptor is valid only while pos is still at the end of its load: any
//     operator applied after it clears it, so truncating back to its load position never
//     cuts other code.
//  4. A block's parameters are visible only inside that block; a name that is a parameter
//     of an enclosing block fails the compilation rather than reading another frame.
//  5. The compilation is bounded: every walk of a call's arguments with emission on is
//     preceded by exactly one counting walk, and counting walks never walk twice, so the
//     work is at most quadratic in the text's nesting depth.
#include "base/calendar.h"
#include "exec/macro.h"

#include "errors/errors.h"
#include "errors/sequence.h"
#include "exec/callconv.h"
#include "exec/memvar.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "base/values.h"
#include "symbols/atoms.h"
#include "symbols/atom_numbers.h"

#include <zuleno/atoms.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/pcode.h>
#include <zuleno/runtime.h>
#include <zuleno/sequence.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace zu::macro {
namespace {

using namespace zu::pcode;

// --- settings and process-wide state ------------------------------------------------------
bool initialised;
bool short_circuit = true;
uint32_t skelder_atom;

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms
constexpr uint32_t kParamSlots = 37;
constexpr uint32_t kMaxNesting = 400;  // counts both expression and operand levels

// A string literal holding an ampersand reference ("Hello &name.") is substituted each time
// the code runs, as StrEvaluate substitutes: the compiled code pushes the literal and calls
// this counted function with it. It is not a call of the program's, so it leaves the
// type-test flag alone (Type of such a literal is "C").
ZU_RESULT ZU_CDECL substitute_literal(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const USUAL text = ZU_COUNT_ARGS(count) ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  va_end(ap);
  if (text.type != ZU_T_STRING) return ZuResult(text.value, text.type);
  return ZuResult(StrEvaluate(text.value), ZU_T_STRING);
}

// Whether a literal's text holds a reference that StrEvaluate would replace: an ampersand
// followed by the first character of a name.
bool has_reference(const char *s, uint32_t n) {
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(s[i + 1]);
    if (s[i] == '&' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
      return true;
  }
  return false;
}

// --- tokens -------------------------------------------------------------------------------
enum tok : uint8_t {
  T_END, T_BAD, T_NAME, T_INT, T_FLOAT, T_DATE, T_STRING, T_TRUE, T_FALSE, T_NIL, T_SELF,
  T_SUPER, T_IF, T_AND, T_OR, T_NOT, T_ASSIGN, T_ALIAS, T_EQ, T_EEQ, T_NE, T_LT, T_GT, T_LE,
  T_GE, T_INSTR, T_PLUS, T_MINUS, T_MUL, T_DIV, T_MOD, T_POW, T_PLUSEQ, T_MINUSEQ, T_MULEQ,
  T_DIVEQ, T_MODEQ, T_POWEQ, T_INC, T_DEC, T_LPAREN, T_RPAREN, T_LBRACK, T_RBRACK, T_LBRACE,
  T_RBRACE, T_COMMA, T_BAR, T_COLON, T_AT, T_AMP
};

struct token {
  tok kind = T_END;
  uint32_t start = 0, len = 0;  // the token's bytes (strings: the contents)
  int64_t ival = 0;
  double fval = 0;
  uint16_t decimals = 0;
  uint32_t date = 0;
};

struct lex_state {
  uint32_t p;
  token cur;
  tok prev;
};

inline bool is_name_start(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool is_name_char(uint8_t c) { return is_name_start(c) || (c >= '0' && c <= '9'); }
inline bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The keyword table: six words hashed into eleven buckets.
struct keyword {
  const char *word;
  tok kind;
};
constexpr keyword kKeywords[] = {{"_TRUE", T_TRUE}, {"_FALSE", T_FALSE}, {"SELF", T_SELF},
                                 {"SUPER", T_SUPER}, {"NIL", T_NIL},     {"IF", T_IF}};
constexpr uint32_t kKeyBuckets = 11;
int8_t key_bucket[kKeyBuckets][2];

uint32_t key_hash(const char *s, uint32_t n) {
  uint32_t h = 0;
  for (uint32_t i = 0; i < n; ++i) h = h * 31 + static_cast<uint8_t>(s[i]);
  return h % kKeyBuckets;
}
void init_keywords() {
  for (auto &b : key_bucket) b[0] = b[1] = -1;
  for (int i = 0; i < 6; ++i) {
    const uint32_t h = key_hash(kKeywords[i].word, std::strlen(kKeywords[i].word));
    if (key_bucket[h][0] < 0) key_bucket[h][0] = static_cast<int8_t>(i);
    else key_bucket[h][1] = static_cast<int8_t>(i);
  }
}
tok keyword_of(const char *s, uint32_t n) {
  if (n < 2 || n > 6) return T_NAME;
  for (int8_t k : key_bucket[key_hash(s, n)]) {
    if (k < 0) continue;
    const char *w = kKeywords[k].word;
    if (std::strlen(w) == n && std::memcmp(w, s, n) == 0) return kKeywords[k].kind;
  }
  return T_NAME;
}

// The day number of a date literal, 0 for an impossible one: literals have their own
// range (a year below 100 is in the 1900s, none beyond 2999), then the calendar's rule.
uint32_t day_number(int64_t y, int64_t m, int64_t d) {
  if (y < 100) y += 1900;
  if (y > 2999) return 0;
  return zu::base::civil_day_number(y, m, d);
}

// --- why a compilation failed ---------------------------------------------------------------
// The first failure a compilation finds, kept for MCompileError. Positions are byte offsets
// into the text; a failure of kind none is described by the token found at its position.
enum class failure_kind : uint8_t {
  none, unclosed, no_function, arg_count, outer_param, too_deep, too_long
};
struct failure {
  failure_kind kind;
  uint32_t at;
  uint32_t sym;            // no_function, arg_count, outer_param: the name; unclosed: the bracket
  uint32_t given, wanted;  // arg_count
  tok found;               // the token at the failure
  uint32_t found_len;
};

// --- the compiler ---------------------------------------------------------------------------
enum lv_kind : uint8_t {
  LV_NONE, LV_VAR, LV_MEMVAR, LV_FIELD, LV_ALIASFIELD, LV_AREAFIELD, LV_DYNAREA, LV_PARAM,
  LV_ELEM, LV_IVAR, LV_MACRO
};
struct lval {
  lv_kind kind = LV_NONE;
  uint32_t at = 0;           // position of the final load
  uint32_t sym = 0, sym2 = 0;  // symbol; alias symbol or area
  int32_t disp = 0;
};

struct param_table {
  uint32_t sym[kParamSlots];
  int32_t disp[kParamSlots];
  uint32_t count;
};

struct body_rec {
  uint32_t start, len;
};

struct compiler {
  const char *up;    // upper-cased text
  const char *orig;  // as written
  uint32_t n;
  mode m;

  uint8_t buf[kCodeBuffer];
  uint32_t pos = 0;
  bool err = false;
  bool emit_on = true;
  bool calls = false;

  lex_state ls{};
  std::vector<param_table> blocks;  // enclosing code block literals, innermost last
  std::vector<body_rec> bodies;
  // The last IIF's jump past its third argument, and that jump's target.
  bool jump_valid = false;
  uint32_t jump_at = 0, jump_target = 0;

  // --- lexer ---------------------------------------------------------------------------
  token &cur() { return ls.cur; }
  lex_state save() const { return ls; }
  void restore(const lex_state &s) { ls = s; }

  uint32_t skip_blanks(uint32_t p) const {
    while (p < n && (up[p] == ' ' || up[p] == '\t' || up[p] == '\r' || up[p] == '\n')) ++p;
    return p;
  }
  bool word_at(uint32_t p, const char *w) const {
    const uint32_t k = std::strlen(w);
    return p + k <= n && std::memcmp(up + p, w, k) == 0;
  }

  void next() {
    const tok prev = ls.cur.kind;
    ls.prev = prev;
    token t;
    uint32_t p = skip_blanks(ls.p);
    t.start = p;
    auto done = [&](tok k, uint32_t end) {
      t.kind = k;
      t.len = end - t.start;
      ls.p = end;
      ls.cur = t;
    };
    if (p >= n) return done(T_END, p);
    const uint8_t c = static_cast<uint8_t>(up[p]);
    const uint8_t c1 = p + 1 < n ? static_cast<uint8_t>(up[p + 1]) : 0;

    if (is_name_start(c)) {
      uint32_t q = p;
      while (q < n && is_name_char(static_cast<uint8_t>(up[q]))) ++q;
      const tok k = keyword_of(up + p, q - p);
      t.kind = k;
      t.len = q - p;
      ls.p = q;
      // A macro name may be ended by a period that belongs to it ("&name.").
      if (prev == T_AMP && q < n && up[q] == '.' && !(q + 1 < n && is_name_start(static_cast<uint8_t>(up[q + 1]))))
        ls.p = q + 1;
      ls.cur = t;
      if (k != T_NAME && prev == T_COLON) ls.cur.kind = T_NAME;  // a message may be any word
      return;
    }
    if (is_digit(c) || (c == '.' && is_digit(c1))) return number(t, p);
    if (c == '.') {
      if (word_at(p, ".T.")) return done(T_TRUE, p + 3);
      if (word_at(p, ".F.")) return done(T_FALSE, p + 3);
      if (word_at(p, ".AND.")) return done(T_AND, p + 5);
      if (word_at(p, ".OR.")) return done(T_OR, p + 4);
      if (word_at(p, ".NOT.")) return done(T_NOT, p + 5);
      return done(T_BAD, p + 1);  // ".." and stray periods
    }
    if (c == '"' || c == '\'' ||
        (c == '[' && prev != T_NAME && prev != T_RPAREN && prev != T_RBRACK && prev != T_COLON &&
         prev != T_RBRACE)) {
      const char close = c == '[' ? ']' : static_cast<char>(c);
      uint32_t q = p + 1;
      while (q < n && up[q] != close) ++q;
      if (q >= n) return done(T_BAD, n);
      t.kind = T_STRING;
      t.start = p + 1;
      t.len = q - (p + 1);
      ls.p = q + 1;
      ls.cur = t;
      return;
    }
    // Two-character operators; the comparison pairs may have blanks between.
    auto paired = [&](char second) -> uint32_t {
      uint32_t q = p + 1;
      while (q < n && (up[q] == ' ' || up[q] == '\t')) ++q;
      return q < n && up[q] == second ? q + 1 : 0;
    };
    uint32_t e;
    switch (c) {
      case '<':
        if ((e = paired('='))) return done(T_LE, e);
        if ((e = paired('>'))) return done(T_NE, e);
        return done(T_LT, p + 1);
      case '>':
        if ((e = paired('='))) return done(T_GE, e);
        return done(T_GT, p + 1);
      case '=':
        if (c1 == '>') return done(T_BAD, p + 2);
        if ((e = paired('='))) return done(T_EEQ, e);
        return done(T_EQ, p + 1);
      case '!':
        if ((e = paired('='))) return done(T_NE, e);
        return done(T_NOT, p + 1);
      case '#': return done(T_NE, p + 1);
      case '$': return done(T_INSTR, p + 1);
      case ':': return c1 == '=' ? done(T_ASSIGN, p + 2) : done(T_COLON, p + 1);
      case '+':
        if (c1 == '=') return done(T_PLUSEQ, p + 2);
        if (c1 == '+') return done(T_INC, p + 2);
        return done(T_PLUS, p + 1);
      case '-':
        if (c1 == '>') return done(T_ALIAS, p + 2);
        if (c1 == '=') return done(T_MINUSEQ, p + 2);
        if (c1 == '-') return done(T_DEC, p + 2);
        return done(T_MINUS, p + 1);
      case '*':
        if (c1 == '*') return done(T_POW, p + 2);
        if (c1 == '=') return done(T_MULEQ, p + 2);
        return done(T_MUL, p + 1);
      case '/':
        if (c1 == '/' || c1 == '*') return done(T_BAD, p + 2);  // comments
        if (c1 == '=') return done(T_DIVEQ, p + 2);
        return done(T_DIV, p + 1);
      case '%': return c1 == '=' ? done(T_MODEQ, p + 2) : done(T_MOD, p + 1);
      case '^': return c1 == '=' ? done(T_POWEQ, p + 2) : done(T_POW, p + 1);
      case '&': return c1 == '&' ? done(T_BAD, p + 2) : done(T_AMP, p + 1);
      case '(': return done(T_LPAREN, p + 1);
      case ')': return done(T_RPAREN, p + 1);
      case '[': return done(T_LBRACK, p + 1);
      case ']': return done(T_RBRACK, p + 1);
      case '{': return done(T_LBRACE, p + 1);
      case '}': return done(T_RBRACE, p + 1);
      case ',': return done(T_COMMA, p + 1);
      case '|': return done(T_BAR, p + 1);
      case '@': return done(T_AT, p + 1);
      default: return done(T_BAD, p + 1);  // ';', control bytes, anything else
    }
  }

  void number(token &t, uint32_t p) {
    uint32_t q = p;
    while (q < n && is_digit(static_cast<uint8_t>(up[q]))) ++q;
    const uint32_t int_end = q;
    // year.month.day
    if (int_end > p && q < n && up[q] == '.') {
      uint32_t a = q + 1, b = a;
      while (b < n && b - a < 3 && is_digit(static_cast<uint8_t>(up[b]))) ++b;
      if (b - a >= 1 && b - a <= 2 && b < n && up[b] == '.') {
        uint32_t c = b + 1, d = c;
        while (d < n && d - c < 3 && is_digit(static_cast<uint8_t>(up[d]))) ++d;
        if (d - c >= 1 && d - c <= 2) {
          const int64_t y = int_end - p > 9 ? 99999 : std::strtoll(std::string(up + p, int_end - p).c_str(), nullptr, 10);
          const int64_t mo = std::strtoll(std::string(up + a, b - a).c_str(), nullptr, 10);
          const int64_t dd = std::strtoll(std::string(up + c, d - c).c_str(), nullptr, 10);
          t.kind = T_DATE;
          t.date = day_number(y, mo, dd);
          t.len = d - p;
          ls.p = d;
          ls.cur = t;
          return;
        }
      }
    }
    bool fraction = false;
    if (q < n && up[q] == '.' && q + 1 < n && is_digit(static_cast<uint8_t>(up[q + 1]))) {
      fraction = true;
      ++q;
      while (q < n && is_digit(static_cast<uint8_t>(up[q]))) ++q;
    }
    const std::string text(up + p, q - p);
    t.len = q - p;
    ls.p = q;
    if (fraction) {
      t.kind = T_FLOAT;
      t.fval = std::strtod(text.c_str(), nullptr);
      const size_t dot = text.find('.');
      t.decimals = static_cast<uint16_t>(std::min<size_t>(text.size() - dot - 1, 0xFFFF));
    } else if (text.size() <= 10 && std::strtoll(text.c_str(), nullptr, 10) <= 0x7FFFFFFFll) {
      t.kind = T_INT;
      t.ival = std::strtoll(text.c_str(), nullptr, 10);
    } else {
      t.kind = T_FLOAT;
      t.fval = std::strtod(text.c_str(), nullptr);
      t.decimals = 0;
    }
    ls.cur = t;
  }

  // --- emission --------------------------------------------------------------------------
  // The first failure found is the one reported (MCompileError): later ones follow from it.
  failure why{};
  void fail() { fail_at(failure_kind::none, cur().start); }
  void fail_at(failure_kind k, uint32_t at, uint32_t sym = 0, uint32_t given = 0,
               uint32_t wanted = 0) {
    if (err) return;
    err = true;
    why = failure{k, at, sym, given, wanted, cur().kind, cur().len};
  }
  bool room(uint32_t k) {
    if (pos + k > kCodeBuffer) {
      fail_at(failure_kind::too_long, cur().start);
      return false;
    }
    return true;
  }
  void raw(const void *p, uint32_t k) {
    if (!emit_on || !room(k)) return;
    std::memcpy(buf + pos, p, k);
    pos += k;
  }
  void op(uint8_t o) { raw(&o, 1); }
  void op16(uint8_t o, uint16_t v) {
    uint8_t b[3] = {o};
    std::memcpy(b + 1, &v, 2);
    raw(b, 3);
  }
  void op32(uint8_t o, uint32_t v) {
    uint8_t b[5] = {o};
    std::memcpy(b + 1, &v, 4);
    raw(b, 5);
  }
  void op32x2(uint8_t o, uint32_t v, uint32_t w) {
    uint8_t b[9] = {o};
    std::memcpy(b + 1, &v, 4);
    std::memcpy(b + 5, &w, 4);
    raw(b, 9);
  }
  void u32(uint32_t v) { raw(&v, 4); }
  void align4() {
    while (emit_on && !err && pos % 4) op(0);
  }
  void patch16(uint32_t at, uint32_t v) {
    if (!emit_on || err) return;
    if (v > 0xFFFF) {
      err = true;
      return;
    }
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(buf + at, &h, 2);
  }
  void truncate(uint32_t at) {
    if (emit_on && at <= pos) pos = at;
  }
  // A forward jump whose offset is patched later; returns the operand's position.
  uint32_t jump(uint8_t o) {
    const uint32_t at = pos;
    op16(o, 0);
    return at + 1;
  }
  void land(uint32_t operand) {
    if (emit_on) patch16(operand, pos - (operand + 2));
  }

  // Inline data skipped by a jump: returns the position of the data after its 8-byte
  // block header. push: the instruction that refers to it.
  void inline_string(const char *s, uint32_t k) {
    const uint32_t push_at = pos;
    op16(op_PUSHSTRCOPY, 0);
    const uint32_t j = jump(op_JUMP);
    align4();
    u32(k);
    u32(0x80);
    const uint32_t data = pos;
    raw(s, k);
    op(0);
    land(j);
    if (emit_on) patch16(push_at + 1, data - (push_at + 3));
  }
  void inline_float(double v, uint16_t decimals) {
    const uint32_t push_at = pos;
    op16(op_PUSHFLOATCOPY, 0);
    const uint32_t j = jump(op_JUMP);
    align4();
    const ZU_FLOATHDR h{decimals, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    raw(&h, 8);
    const uint32_t data = pos;
    raw(&v, 8);
    land(j);
    if (emit_on) patch16(push_at + 1, data - (push_at + 3));
  }
  void push_int(int64_t v) {
    if (v >= -32768 && v <= 32767) op16(op_PUSHSHORT, static_cast<uint16_t>(v));
    else op32(op_PUSHLONG, static_cast<uint32_t>(v));
  }

  // Puts the code of [a, b) after the code of [b, pos) (invariant 2).
  void rotate_to_end(uint32_t a, uint32_t b) {
    if (!emit_on || err || a >= b || b > pos) return;
    std::rotate(buf + a, buf + b, buf + pos);
    const uint32_t front = b - a, back = pos - b;
    for (body_rec &r : bodies) {
      if (r.start >= a && r.start < b) r.start += back;
      else if (r.start >= b && r.start < pos) r.start -= front;
    }
    jump_valid = false;
  }

  uint32_t atom_of(const token &t) {
    const uint32_t s = zu::atoms::add(up + t.start, t.len);
    if (!s) fail();
    return s;
  }
  bool expect(tok k) {
    if (cur().kind != k) {
      if (cur().kind == T_END && (k == T_RPAREN || k == T_RBRACE || k == T_RBRACK))
        fail_at(failure_kind::unclosed, n, k == T_RPAREN ? ')' : k == T_RBRACE ? '}' : ']');
      else
        fail();
      return false;
    }
    next();
    return true;
  }

  // --- block parameters ------------------------------------------------------------------
  // The displacement of a parameter of the innermost block; 0 when the name is none. A
  // parameter of an enclosing block fails the compilation (invariant 4).
  int32_t param_disp(uint32_t sym) {
    for (size_t b = blocks.size(); b-- > 0;) {
      const param_table &t = blocks[b];
      uint32_t slot = sym % kParamSlots;
      for (uint32_t i = 0; i < kParamSlots && t.sym[slot]; ++i, slot = (slot + 1) % kParamSlots) {
        if (t.sym[slot] == sym) {
          if (b + 1 != blocks.size()) {
            fail_at(failure_kind::outer_param, name_at, sym);
            return 0;
          }
          return t.disp[slot];
        }
      }
    }
    return 0;
  }
  bool add_param(param_table &t, uint32_t sym) {
    if (t.count >= kParamSlots) return false;  // the table is full: never probe forever
    uint32_t slot = sym % kParamSlots;
    for (uint32_t i = 0; i < kParamSlots; ++i, slot = (slot + 1) % kParamSlots) {
      if (t.sym[slot] == sym) return false;  // the same name twice
      if (!t.sym[slot]) {
        t.sym[slot] = sym;
        t.disp[slot] = static_cast<int32_t>(16 + 8 * t.count);
        ++t.count;
        return true;
      }
    }
    return false;
  }

  // --- expressions -------------------------------------------------------------------------
  // Nesting is bounded so that a text of many parentheses cannot exhaust the stack.
  uint32_t nesting = 0;
  uint32_t name_at = 0;  // where the last name read starts (a call's or a parameter's)
  lval expr() {
    if (++nesting > kMaxNesting) {
      fail_at(failure_kind::too_deep, cur().start);
      --nesting;
      return lval{};
    }
    const lval lv = assignment();
    --nesting;
    return lv;
  }

  static bool is_assign_op(tok k) {
    return k == T_ASSIGN || k == T_PLUSEQ || k == T_MINUSEQ || k == T_MULEQ || k == T_DIVEQ ||
           k == T_MODEQ || k == T_POWEQ;
  }

  lval assignment() {
    lval lv = or_level();
    const tok k = cur().kind;
    if (!is_assign_op(k)) return lv;
    if (lv.kind == LV_NONE) {
      fail();
      return lval{};
    }
    next();
    store(lv, k, [this] { assignment(); });
    return lval{};
  }

  // The operator instructions of a compound assignment (left operand below the right).
  void compound_op(tok k) {
    switch (k) {
      case T_PLUSEQ: op(op_SWAP); op(op_ADD); break;
      case T_MINUSEQ: op(op_SWAP); op(op_SUB); break;
      case T_MULEQ: op(op_MUL); break;
      case T_DIVEQ: op(op_SWAP); op(op_DIV); break;
      case T_MODEQ: op(op_SWAP); op(op_MOD); break;
      case T_POWEQ: op(op_SWAP); op(op_POW); break;
      default: fail();
    }
  }

  // Stores into an lvalue whose load was just compiled; value() compiles the value.
  template <typename F>
  void store(const lval &lv, tok k, F value) {
    const bool plain = k == T_ASSIGN;
    switch (lv.kind) {
      case LV_VAR: case LV_MEMVAR: case LV_FIELD: case LV_ALIASFIELD: case LV_AREAFIELD: {
        if (plain) truncate(lv.at);
        value();
        if (!plain) compound_op(k);
        switch (lv.kind) {
          case LV_VAR: op32(op_STOREVAR, lv.sym); break;
          case LV_MEMVAR: op32(op_STOREMEMVAR, lv.sym); break;
          case LV_FIELD: op32(op_STOREFIELD, lv.sym); break;
          case LV_ALIASFIELD: op32x2(op_STOREALIASFIELD, lv.sym, lv.sym2); break;
          default: op32x2(op_STOREAREAFIELD, lv.sym, lv.sym2); break;
        }
        return;
      }
      case LV_PARAM:
        if (plain) truncate(lv.at);
        value();
        if (!plain) compound_op(k);
        op(op_DUP);
        op32(op_STOREFRAMEREF, static_cast<uint32_t>(lv.disp));
        return;
      case LV_ELEM:
        truncate(lv.at);  // array and index stay
        if (plain) {
          value();
          op(op_ROT3);
          op(op_SWAP);
        } else {
          op(op_DUP); op(op_ROT3); op(op_DUP); op(op_ROT3); op(op_ARRAYGET);
          value();
          compound_op(k);
          op(op_ROT3);
        }
        op(op_ARRAYPUT);
        return;
      case LV_IVAR:
        truncate(lv.at);  // object and symbol stay
        if (plain) {
          value();
          op(op_ROT3);
        } else {
          op(op_DUP); op(op_ROT3); op(op_DUP); op(op_ROT3); op(op_SWAP); op(op_IVARGET);
          value();
          compound_op(k);
          op(op_ROT3);
          op(op_SWAP);
        }
        op(op_IVARPUT);
        return;
      case LV_DYNAREA:
        if (!plain) return fail();
        truncate(lv.at);  // the area stays
        value();
        op32(op_STOREDYNAREAFIELD, lv.sym);
        return;
      case LV_MACRO:
        if (!plain) return fail();
        truncate(lv.at);  // the target text stays
        value();
        op(op_SWAP);
        op(op_MASSIGN);
        op(op_NOP);
        op(op_NOP);
        return;
      default: fail();
    }
  }

  lval or_level() {
    lval lv = and_level();
    while (cur().kind == T_OR) {
      next();
      lv = lval{};
      logical(op_OR, op_JUMPTRUE, [this] { and_level(); });
    }
    return lv;
  }
  lval and_level() {
    lval lv = not_level();
    while (cur().kind == T_AND) {
      next();
      lv = lval{};
      logical(op_AND, op_JUMPFALSE, [this] { not_level(); });
    }
    return lv;
  }
  template <typename F>
  void logical(uint8_t o, uint8_t skip, F right) {
    if (short_circuit) {
      op(op_DUP);
      const uint32_t j = jump(skip);
      right();
      op(o);
      land(j);
      jump_valid = false;
    } else {
      right();
      op(o);
    }
  }
  lval not_level() {
    uint32_t nots = 0;
    while (cur().kind == T_NOT) {
      ++nots;
      next();
    }
    lval lv = relation();
    if (nots & 1) op(op_NOT);
    return nots ? lval{} : lv;
  }
  lval relation() {
    lval lv = additive();
    for (;;) {
      uint8_t o;
      switch (cur().kind) {
        case T_EQ: o = op_EQ; break;
        case T_EEQ: o = op_EEQ; break;
        case T_NE: o = op_NE; break;
        case T_LT: o = op_LT; break;
        case T_GT: o = op_GT; break;
        case T_LE: o = op_LE; break;
        case T_GE: o = op_GE; break;
        case T_INSTR: o = op_INSTR; break;
        default: return lv;
      }
      next();
      additive();
      op(op_SWAP);
      op(o);
      lv = lval{};
    }
  }
  lval additive() {
    lval lv = multiplicative();
    while (cur().kind == T_PLUS || cur().kind == T_MINUS) {
      const uint8_t o = cur().kind == T_PLUS ? op_ADD : op_SUB;
      next();
      multiplicative();
      op(op_SWAP);
      op(o);
      lv = lval{};
    }
    return lv;
  }
  lval multiplicative() {
    lval lv = power();
    while (cur().kind == T_MUL || cur().kind == T_DIV || cur().kind == T_MOD) {
      const tok k = cur().kind;
      next();
      power();
      if (k == T_MUL) {
        op(op_MUL);
      } else {
        op(op_SWAP);
        op(k == T_DIV ? op_DIV : op_MOD);
      }
      lv = lval{};
    }
    return lv;
  }
  lval power() {
    lval lv = unary();
    while (cur().kind == T_POW) {
      next();
      unary();
      op(op_SWAP);
      op(op_POW);
      lv = lval{};
    }
    return lv;
  }
  lval unary() {
    if (++nesting > kMaxNesting) {
      fail_at(failure_kind::too_deep, cur().start);
      --nesting;
      return lval{};
    }
    const lval lv = unary_inner();
    --nesting;
    return lv;
  }
  lval unary_inner() {
    if (cur().kind == T_PLUS || cur().kind == T_MINUS) {
      uint32_t minus = 0;
      while (cur().kind == T_PLUS || cur().kind == T_MINUS) {
        if (cur().kind == T_MINUS) ++minus;
        next();
      }
      if (minus & 1) {
        op16(op_PUSHSHORT, 0);
        postfix();
        op(op_SWAP);
        op(op_SUB);
      } else {
        postfix();
      }
      return lval{};
    }
    if (cur().kind == T_NOT) {
      not_level();
      return lval{};
    }
    return postfix();
  }

  lval postfix() {
    const uint32_t start = pos;
    lval lv = primary();
    for (;;) {
      if (err) return lval{};
      if (cur().kind == T_LBRACK) {
        next();
        for (;;) {
          expr();
          lv = lval{LV_ELEM, pos};
          op(op_ARRAYGET);
          if (cur().kind == T_COMMA) {
            next();
            continue;
          }
          break;
        }
        if (!expect(T_RBRACK)) return lval{};
      } else if (cur().kind == T_COLON) {
        next();
        if (cur().kind != T_NAME) {
          fail();
          return lval{};
        }
        const uint32_t sel = atom_of(cur());
        next();
        if (cur().kind == T_LPAREN) {
          // obj:name(args): the arguments last first, the selector, the receiver on top.
          const uint32_t recv_end = pos;
          next();
          const uint32_t args = call_args(true);
          op32(op_PUSHSYM, sel);
          rotate_to_end(start, recv_end);
          op32(op_SEND, args + 2);
          calls = true;
          lv = lval{};
        } else {
          op32(op_PUSHSYM, sel);
          lv = lval{LV_IVAR, pos};
          op(op_SWAP);
          op(op_IVARGET);
        }
      } else {
        return lv;
      }
    }
  }

  // Compiles an argument list after its '(' up to and including its ')'; returns the
  // count. reverse: the last argument first (the first ends on top). The first walk
  // counts with emission off; with emission on a second walk compiles (invariant 5).
  uint32_t call_args(bool reverse) {
    std::vector<lex_state> starts;
    const bool was_on = emit_on;
    if (reverse && was_on) emit_on = false;
    if (cur().kind != T_RPAREN) {
      for (;;) {
        starts.push_back(save());
        argument();
        if (err) break;
        if (cur().kind == T_COMMA) {
          next();
          continue;
        }
        break;
      }
    }
    if (!expect(T_RPAREN)) {
      emit_on = was_on;
      return 0;
    }
    const lex_state after = save();
    emit_on = was_on;
    if (reverse && was_on) {
      for (size_t i = starts.size(); i-- > 0 && !err;) {
        restore(starts[i]);
        argument();
      }
      restore(after);
    }
    return static_cast<uint32_t>(starts.size());
  }
  void argument() {
    if (cur().kind == T_COMMA || cur().kind == T_RPAREN) {
      op(op_PUSHNIL);
      return;
    }
    expr();
  }

  void iif() {
    // At '(' of IIF(c, a, b).
    if (!expect(T_LPAREN)) return;
    argument();
    if (!expect(T_COMMA)) return;
    const uint32_t to_b = jump(op_JUMPFALSE);
    argument();
    if (!expect(T_COMMA)) return;
    const uint32_t jump_op = pos;
    const uint32_t past = jump(op_JUMP);
    land(to_b);
    argument();
    if (!expect(T_RPAREN)) return;
    land(past);
    if (emit_on) {
      jump_valid = true;
      jump_at = jump_op;
      jump_target = pos;
    }
  }

  void call(uint32_t sym) {
    // At '(' of name(...); the arguments read names of their own.
    const uint32_t name_start = name_at;
    if (sym == kSymIif) return iif();
    next();
    if ((sym >= 53 && sym <= 85) || (sym >= 87 && sym <= 113)) {
      const uint8_t o = static_cast<uint8_t>(sym <= 85 ? sym + 58 : sym + 88);
      calls = true;
      if (o == op_STR || o == op_SUBSTR) {
        const uint32_t k = call_args(true);
        op32(o, k);
        return;
      }
      const uint32_t k = call_args(false);
      if (k != ops[o].pops) return fail_at(failure_kind::arg_count, name_start, sym, k, ops[o].pops);
      op(o);
      return;
    }
    if (sym == kSymEval) {
      const uint32_t k = call_args(true);
      if (k == 0) return fail_at(failure_kind::arg_count, name_start, sym, 0, 1);
      op32(op_EVAL, k);
      return;
    }
    uint64_t fa = _GFA(sym);
    if (!static_cast<uint32_t>(fa) && skelder_atom) {
      const uint32_t alt = ConcatAtom(skelder_atom, sym);
      if (alt) fa = _GFA(alt);
    }
    const uint32_t address = static_cast<uint32_t>(fa);
    if (!address) return fail_at(failure_kind::no_function, name_start, sym);
    calls = true;
    if (!emit_on) {  // a counting walk walks the arguments once (invariant 5)
      call_args(false);
      return;
    }
    const uint32_t declared = static_cast<uint32_t>(fa >> 32);
    // Counting walk first: the padding NILs for declared parameters go deepest.
    const lex_state at = save();
    const bool was_on = emit_on;
    emit_on = false;
    const uint32_t k = call_args(false);
    emit_on = was_on;
    if (err) return;
    restore(at);
    const uint32_t pad = declared > k && declared <= 255 ? declared - k : 0;
    for (uint32_t i = 0; i < pad; ++i) op(op_PUSHNIL);
    call_args(true);
    op32x2(op_CALL, k | ((k + pad) << 16), address);
  }

  void code_block() {
    // At '|' after '{'.
    next();
    param_table t{};
    if (cur().kind != T_BAR) {
      for (;;) {
        if (cur().kind != T_NAME) return fail();
        if (!add_param(t, atom_of(cur()))) return fail();
        next();
        if (cur().kind == T_COMMA) {
          next();
          continue;
        }
        break;
      }
    }
    if (!expect(T_BAR)) return;
    const uint32_t push_at = pos;
    op16(op_PUSHSTRCOPY, 0);
    const uint32_t j = jump(op_JUMP);
    align4();
    const uint32_t len_at = pos;
    u32(0);
    u32(0x80);
    const uint32_t body = pos;
    u32(kMagic);
    u32(stamp());
    blocks.push_back(t);
    if (cur().kind == T_RBRACE) {
      op(op_PUSHNIL);
    } else {
      for (;;) {
        expr();
        if (err) break;
        if (cur().kind == T_COMMA) {
          next();
          op(op_POP);
          continue;
        }
        break;
      }
    }
    blocks.pop_back();
    op(op_END);
    const uint32_t body_len = pos - body;
    op(0);
    if (emit_on && !err) {
      std::memcpy(buf + len_at, &body_len, 4);
      patch16(push_at + 1, body - (push_at + 3));
      bodies.push_back(body_rec{body, body_len});
    }
    land(j);
    jump_valid = false;
    if (!expect(T_RBRACE)) return;
    op32(op_PUSHLONG, t.count);
    op32(op_PUSHSYM, kSymCodeblock);
    op32(op_NEWOBJECT, 3);
  }

  // alias->... with the alias given as a symbol (is_area false) or an area number.
  lval alias_forms(uint32_t alias, bool is_area) {
    next();  // past '->'
    if (cur().kind == T_NAME) {
      const uint32_t field = atom_of(cur());
      next();
      lval lv;
      lv.at = pos;
      lv.sym = field;
      lv.sym2 = alias;
      if (is_area) {
        lv.kind = LV_AREAFIELD;
        op32x2(op_PUSHAREAFIELD, field, alias);
      } else if (alias == kSymM || alias == kSymMemvar || alias == kSymUMemvar) {
        lv.kind = LV_MEMVAR;
        op32(op_PUSHMEMVAR, field);
      } else if (alias == kSymField || alias == kSymUField) {
        lv.kind = LV_FIELD;
        op32(op_PUSHFIELD, field);
      } else {
        lv.kind = LV_ALIASFIELD;
        op32x2(op_PUSHALIASFIELD, field, alias);
      }
      return lv;
    }
    if (cur().kind == T_LPAREN) {
      // alias->(expression): the alias selected around it, the previous area after.
      op(op_PUSHAREA);
      if (is_area) op32(op_SELECTAREA, alias);
      else op32(op_SELECTALIAS, alias);
      paren_list();
      op(op_SWAP);
      op(op_RESTOREAREA);
      return lval{};
    }
    fail();
    return lval{};
  }

  // '(' e1, ..., en ')': each but the last dropped.
  void paren_list() {
    if (!expect(T_LPAREN)) return;
    for (;;) {
      expr();
      if (err) return;
      if (cur().kind == T_COMMA) {
        next();
        op(op_POP);
        continue;
      }
      break;
    }
    expect(T_RPAREN);
  }

  lval primary() {
    if (err) return lval{};
    const token t = cur();
    switch (t.kind) {
      case T_INT: {
        next();
        if (cur().kind == T_ALIAS) return alias_forms(static_cast<uint32_t>(t.ival), true);
        push_int(t.ival);
        return lval{};
      }
      case T_FLOAT:
        next();
        inline_float(t.fval, t.decimals);
        return lval{};
      case T_DATE:
        next();
        op32(op_PUSHDATE, t.date);
        return lval{};
      case T_STRING:
        next();
        if (t.len == 0) {
          op32(op_PUSHSTRPTR, 0);
        } else {
          inline_string(orig + t.start, t.len);
          if (has_reference(orig + t.start, t.len))
            op32x2(op_CALL, 1 | (1u << 16), reinterpret_cast<uint32_t>(&substitute_literal));
        }
        return lval{};
      case T_TRUE: next(); op(op_PUSHTRUE); return lval{};
      case T_FALSE: next(); op(op_PUSHFALSE); return lval{};
      case T_NIL: next(); op(op_PUSHNIL); return lval{};
      case T_IF:
        next();
        if (cur().kind != T_LPAREN) break;
        iif();
        return lval{};
      case T_NAME: {
        const uint32_t sym = atom_of(t);
        name_at = t.start;
        next();
        if (cur().kind == T_LPAREN) {
          call(sym);
          return lval{};
        }
        if (cur().kind == T_ALIAS) return alias_forms(sym, false);
        const int32_t disp = param_disp(sym);
        lval lv;
        lv.at = pos;
        lv.sym = sym;
        if (disp) {
          lv.kind = LV_PARAM;
          lv.disp = disp;
          op32(op_PUSHFRAMEX, static_cast<uint32_t>(disp));
        } else {
          lv.kind = LV_VAR;
          op32(op_PUSHVAR, sym);
        }
        return lv;
      }
      case T_LPAREN: {
        paren_list();
        if (cur().kind == T_ALIAS) {
          next();
          if (cur().kind != T_NAME) break;
          lval lv;
          lv.kind = LV_DYNAREA;
          lv.sym = atom_of(cur());
          next();
          lv.at = pos;
          op32(op_PUSHDYNAREAFIELD, lv.sym);
          return lv;
        }
        return lval{};
      }
      case T_LBRACE: {
        next();
        if (cur().kind == T_BAR) {
          code_block();
          return lval{};
        }
        uint32_t k = 0;
        if (cur().kind != T_RBRACE) {
          for (;;) {
            if (cur().kind == T_COMMA || cur().kind == T_RBRACE) op(op_PUSHNIL);
            else expr();
            ++k;
            if (err) return lval{};
            if (cur().kind == T_COMMA) {
              next();
              continue;
            }
            break;
          }
        }
        if (!expect(T_RBRACE)) return lval{};
        op32(op_ARRAYBUILD, k);
        return lval{};
      }
      case T_AT: {
        next();
        if (cur().kind != T_NAME) break;
        const uint32_t sym = atom_of(cur());
        if (param_disp(sym)) break;  // no references to block parameters
        next();
        op32(op_PUSHVARREF, sym);
        return lval{};
      }
      case T_AMP: {
        next();
        lval lv;
        lv.kind = LV_MACRO;
        if (cur().kind == T_NAME) {
          const uint32_t sym = atom_of(cur());
          next();
          const int32_t disp = param_disp(sym);
          if (disp) op32(op_PUSHFRAMEX, static_cast<uint32_t>(disp));
          else op32(op_PUSHVAR, sym);
        } else if (cur().kind == T_LPAREN) {
          // The macro operator applied to a list is not compiled.
          next();
          expr();
          if (!expect(T_RPAREN)) return lval{};
        } else {
          break;
        }
        lv.at = pos;
        op(op_MACRO);
        return lv;
      }
      default: break;
    }
    fail();
    return lval{};
  }

  // --- the whole text ------------------------------------------------------------------
  bool run() {
    const uint32_t head[2] = {kMagic, stamp()};
    raw(head, 8);
    ls = lex_state{0, token{}, T_END};
    ls.cur.kind = T_END;
    next();
    if (m == mode::assign) {
      const lval lv = or_level();
      if (lv.kind == LV_NONE) fail();
      else if (!err) store(lv, T_ASSIGN, [this] { op32(op_PUSHFRAMEX, 12); });
    } else {
      expr();
    }
    if (cur().kind != T_END) fail();
    const uint32_t end = pos;
    op(op_END);
    if (err) return false;
    if (jump_valid && jump_target == end) {
      buf[jump_at] = op_END;
      buf[jump_at + 1] = buf[jump_at + 2] = op_NOP;
    }
    return true;
  }
};

// --- the cache ------------------------------------------------------------------------------
constexpr uint32_t kCacheText = 4096;
struct cache_entry {
  bool valid;
  mode m;
  bool short_circuit;
  bool calls;
  uint32_t text_len;
  char text[kCacheText];
  uint32_t code_len;
  uint8_t code[kCodeBuffer];
  std::vector<body_rec> bodies;
};
cache_entry *cache;

void forget() {
  if (cache) cache->valid = false;
}

void ZU_STDCALL rlp_notify(void) { forget(); }

// A STRING of the compiled bytes, registered (with every block body in it) as this
// process's p-code.
uint32_t make_string(const uint8_t *code, uint32_t len, const std::vector<body_rec> &bodies) {
  for (const body_rec &b : bodies) mark_trusted(code + b.start, b.len);
  return build_string(code + kHeader, len - kHeader);
}

// The TYPE instruction of the p-code machine.
ZU_RESULT ext_type(USUAL *a, uint32_t, const uint32_t *) {
  if (a[0].type != ZU_T_STRING)
    return MyTypeError(111, a[0], 1, ZU_T_STRING, ZU_T_STRING, 0, nullptr);
  return ZuResult(Type(a[0].value), ZU_T_STRING);
}

bool started_up;

// The reason and 1-based column of the last compilation's failure; empty and 0 after a
// compilation that succeeded.
std::string last_reason;
uint32_t last_column;

std::string name_of(uint32_t sym) {
  const char *p = sym ? zu::atoms::name(sym) : nullptr;
  return p ? p : "?";
}

void describe_failure(const failure &f, const char *text, uint32_t n) {
  last_column = f.at + 1;
  switch (f.kind) {
    case failure_kind::unclosed:
      last_reason = std::string("unbalanced brackets: missing '") + static_cast<char>(f.sym) + "'";
      return;
    case failure_kind::no_function:
      last_reason = "unknown function " + name_of(f.sym);
      return;
    case failure_kind::arg_count:
      last_reason = "wrong number of arguments to " + name_of(f.sym) + ": " +
                    std::to_string(f.given) + " given, " + std::to_string(f.wanted) + " expected";
      return;
    case failure_kind::outer_param:
      last_reason = "the parameter " + name_of(f.sym) + " of an enclosing block cannot be used here";
      return;
    case failure_kind::too_deep:
      last_reason = "the expression is nested too deeply";
      return;
    case failure_kind::too_long:
      last_reason = "the expression is too long";
      return;
    case failure_kind::none:
      break;
  }
  const uint32_t at = f.at < n ? f.at : n;
  const char c = at < n ? text[at] : 0;
  if (f.found == T_END || at >= n) {
    last_reason = "unexpected end of the expression";
  } else if (f.found == T_BAD && (c == '"' || c == '\'' || c == '[')) {
    last_reason = "unterminated string";
  } else if (f.found == T_RPAREN || f.found == T_RBRACK || f.found == T_RBRACE) {
    last_reason = std::string("unbalanced brackets: unexpected '") + c + "'";
  } else {
    uint32_t len = f.found_len ? f.found_len : 1;
    if (len > 20) len = 20;
    if (at + len > n) len = n - at;
    std::string shown;
    for (uint32_t i = 0; i < len; ++i) {
      const uint8_t b = static_cast<uint8_t>(text[at + i]);
      if (b < 0x20 || b == 0x7F) {
        static const char hex[] = "0123456789ABCDEF";
        shown += "\\x";
        shown += hex[b >> 4];
        shown += hex[b & 15];
      } else {
        shown += static_cast<char>(b);
      }
    }
    last_reason = "unexpected '" + shown + "' at column " + std::to_string(at + 1);
  }
}

}  // namespace

// At RTExit: the tables of the dynamic variables live in static memory and their bindings
// in the atom table, both of which go; cached code carries this run's stamp.
void shutdown() {
  forget();
  zu::memvar::shutdown();
  started_up = false;
}

void startup() {
  if (!initialised) {
    init_keywords();
    initialised = true;
  }
  if (!cache) {
    cache = new cache_entry();
    cache->valid = false;
  }
  if (!skelder_atom || !zu::atoms::name(skelder_atom)) skelder_atom = SysAddAtom("_SKELDER");
  // Exactly one registration per collector life (the collector forgets them when it stops).
  RegCollNotifyStart(&rlp_notify, 0);
  RegCollNotifyStart(&rlp_notify, 1);
  zu::pcode::set_macro_compiler(&MCompile, &MAssign);
  zu::pcode::set_external(op_TYPE, ext_type);
  zu::memvar::startup();
  started_up = true;
}

result compile(const char *text, uint32_t n, mode m) {
  if (!initialised || !cache || !started_up) startup();
  if (!text) return result{0, false};
  cache_entry &c = *cache;
  if (c.valid && c.m == m && c.short_circuit == short_circuit && c.text_len == n &&
      std::memcmp(c.text, text, n) == 0) {
    const bool calls = c.calls;
    std::vector<body_rec> bodies = c.bodies;
    // The copy of the cached bytes: building the STRING may start a collection, which
    // clears the cache.
    uint8_t code[kCodeBuffer];
    const uint32_t len = c.code_len;
    std::memcpy(code, c.code, len);
    last_reason.clear();
    last_column = 0;
    return result{make_string(code, len, bodies), calls};
  }

  // Working copies: the text may be a dynamic STRING, and string literals keep their case.
  std::string orig(text, n), up(text, n);
  for (char &ch : up) ch = static_cast<char>(zu::atoms::ansi_upper(static_cast<uint8_t>(ch)));
  compiler *cc = new compiler();
  struct owner {
    compiler *p;
    ~owner() { delete p; }
  } own{cc};
  cc->up = up.data();
  cc->orig = orig.data();
  cc->n = n;
  cc->m = m;
  if (!cc->run()) {
    describe_failure(cc->why, orig.data(), n);
    return result{0, false};
  }
  last_reason.clear();
  last_column = 0;

  // Remember first (building the STRING may clear the cache through a collection, which
  // is harmless: the entry is only a shortcut).
  if (n <= kCacheText) {
    c.valid = true;
    c.m = m;
    c.short_circuit = short_circuit;
    c.calls = cc->calls;
    c.text_len = n;
    std::memcpy(c.text, orig.data(), n);
    c.code_len = cc->pos;
    std::memcpy(c.code, cc->buf, cc->pos);
    c.bodies = cc->bodies;
  } else {
    c.valid = false;
  }
  return result{make_string(cc->buf, cc->pos, cc->bodies), cc->calls};
}

}  // namespace zu::macro

using namespace zu::macro;

namespace {

const zu::values::static_string kUE("UE");
const zu::values::static_string kUI("UI");
const zu::values::static_string kU("U");

inline const char *text_of(uint32_t s) { return reinterpret_cast<const char *>(s); }

result compile_string(uint32_t text, mode m) {
  // No STRING at all fails as an empty text does, and says so in MCompileError.
  if (!text) return compile("", 0, m);
  return compile(text_of(text), SLen(text), m);
}

// The run of a compiled text inside Type's sequence.
struct type_run {
  uint32_t code;
  USUAL value;
};
void run_type(void *ctx) {
  type_run *t = static_cast<type_run *>(ctx);
  uint32_t host[8] = {};
  t->value = ZuUsualOf(zu::pcode::run_string(t->code, reinterpret_cast<uint8_t *>(host),
                                             zu::pcode::frame_window{}));
}

// Puts the previous error generator back however Type is left.
struct generator_scope {
  USUAL previous;
  generator_scope() {
    previous = ZuUsualOf(ErrorFunc(1, USUAL{reinterpret_cast<uint32_t>(&_TypeErrorGen), ZU_T_PTR}));
  }
  ~generator_scope() { ErrorFunc(1, USUAL{previous.value, ZU_T_PTR}); }
  generator_scope(const generator_scope &) = delete;
  generator_scope &operator=(const generator_scope &) = delete;
};

}  // namespace

ZU_API uint32_t ZU_STDCALL MCInit(void) {
  zu::macro::startup();
  return 0;
}

ZU_API uint32_t ZU_STDCALL MCompile(uint32_t text) { return compile_string(text, mode::plain).code; }

ZU_API void ZU_STDCALL RLP(void) { forget(); }

ZU_API const char *ZU_STDCALL MCompileError(uint32_t *column) {
  if (column) *column = last_column;
  return last_reason.c_str();
}

ZU_API ZU_RESULT ZU_STDCALL MAssign(uint32_t text, USUAL value) {
  // The value waits at host frame + 12, where the compiled store reads it; the slot is a
  // root from before the compilation (whose result is a new STRING) until the store ends.
  uint32_t host[8] = {};
  std::memcpy(&host[3], &value, 8);
  zu::gc::root_guard keep(reinterpret_cast<USUAL *>(&host[3]));
  const uint32_t code = compile_string(text, mode::assign).code;
  if (!code) return ZuResult(0, ZU_T_NIL);
  return zu::pcode::run_string(code, reinterpret_cast<uint8_t *>(host), zu::pcode::frame_window{});
}

ZU_API ZU_RESULT ZU_CDECL MCSHORT(uint32_t count, ...) {
  const bool before = short_circuit;
  if ZU_COUNT_ARGS(count) {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(
        static_cast<uint8_t *>(__builtin_frame_address(0)) + 12);
    if (w[1] == ZU_T_LOGIC) short_circuit = w[0] != 0;
  }
  return ZuResult(before ? 1 : 0, ZU_T_LOGIC);
}

ZU_API uint32_t ZU_STDCALL _cType(uint32_t text) {
  const result r = compile_string(text, mode::type_test);
  if (!r.code) return kUE.value();
  if (r.calls) return kUI.value();
  return r.code;
}

ZU_API uint32_t ZU_STDCALL Type(uint32_t text) {
  type_run t{_cType(text), USUAL{0, ZU_T_NIL}};
  if (SLen(t.code) <= 4) return t.code;
  zu::gc::root_guard keep(&t.code);
  USUAL broke{0, ZU_T_NIL};
  bool raised;
  {
    generator_scope handler;
    zu::errors::current().dwGenCode = 0;
    raised = zu::seq::run_in_sequence(run_type, &t, &broke);
  }
  if (raised) return broke.value == ZU_EG_NOVARGET ? kU.value() : kUE.value();
  return ValType(t.value);
}

ZU_API uint32_t ZU_STDCALL StrEvaluate(uint32_t text) {
  const uint32_t n = SLen(text);
  if (!text || n == 0 || (n == 2 && std::memcmp(text_of(text), "&&", 2) == 0)) return text;
  const std::string s(text_of(text), n);
  std::string out;
  for (uint32_t i = 0; i < n;) {
    const uint8_t c1 = i + 1 < n ? static_cast<uint8_t>(s[i + 1]) : 0;
    if (s[i] != '&' || !((c1 >= 'A' && c1 <= 'Z') || (c1 >= 'a' && c1 <= 'z') || c1 == '_')) {
      out += s[i++];
      continue;
    }
    uint32_t j = i + 1;
    while (j < n && (std::isalnum(static_cast<uint8_t>(s[j])) || s[j] == '_')) ++j;
    uint32_t k = j < n && s[j] == '.' ? j + 1 : j;
    const uint32_t sym = zu::atoms::find_upper(s.data() + i + 1, j - i - 1);
    const zu::memvar::entry *e = zu::memvar::find(sym);
    USUAL v = e ? e->value : USUAL{0, ZU_T_NIL};
    if (v.type & ZU_T_REF) v = zu::exec::deref(v);
    if (v.type == ZU_T_STRING) out.append(text_of(v.value), SLen(v.value));
    else out.append(s, i, k - i);
    i = k;
  }
  const size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return zu::gc::alloc_string_copy(out.data(), static_cast<uint32_t>(out.size()));
}
