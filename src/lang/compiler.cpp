// The program compiler: program text to code units of p-code (lang.h).
//
// Order of work: the text is cut into statements (one per line; a ';' at the end of a
// line continues it, a ';' elsewhere separates two statements; comments are '*' at the
// start of a line, '&&' and '//' to the end of the line and '/* */' anywhere), each a list
// of tokens that keep their line and column. A first walk finds the FUNCTION and
// PROCEDURE names, gives each its entry stub and registers the program's function table,
// so that every call between the program's functions binds at compile time to the stub's
// address. Then each statement is compiled, in one pass without a syntax tree, into the
// unit it belongs to.
//
// Units (invariant 3 of lang.h): a loop stays in the unit around it (its turn is the
// machine's backward jump, which only trusted code may hold); EXIT and LOOP are jumps to
// the loop's exit and step. The body and the recover part of a sequence are units that
// the sequence helper runs inside its recovery label: there EXIT and LOOP of a loop
// around the sequence end the unit with their outcome (kExit, kLoop) and RETURN leaves its
// value in the return slot and ends the unit with kReturn, which every unit around it
// passes on until the function's own unit returns the slot's value.
//
// Invariants of the emitted code:
//  1. Between statements the machine stack is empty; a statement leaves nothing.
//  2. Every jump to a unit's end carries exactly one value; every jump to a loop's exit
//     or step carries none.
//  3. Binary operators get the left operand on top (SWAP before the operator, except MUL).
//  4. Code for an expression is position independent (jumps and inline data are relative),
//     so code compiled into a side buffer may be moved as a whole.
#include "symbols/atom_numbers.h"
#include "lang/lang.h"

#include "exec/pcode.h"
#include "memory/modules.h"

#include <zuleno/atoms.h>
#include <zuleno/dynmem.h>
#include <zuleno/usual.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace zu::lang {

namespace {

using namespace zu::pcode;

// --- tokens -------------------------------------------------------------------------------
enum tkind { T_END, T_NAME, T_INT, T_FLOAT, T_STR, T_OP };

struct token {
  tkind kind = T_END;
  std::string text;  // NAME and OP upper case; STR the characters
  std::string raw;   // the spelling in the source
  int64_t ival = 0;
  double fval = 0;
  uint16_t decimals = 0;
  uint32_t line = 0, col = 0;
};

struct statement {
  std::vector<token> t;  // ends with T_END
  uint32_t line = 0;
};

struct compile_error {
  uint32_t line, col;
  std::string what;
};

[[noreturn]] void fail_at(const token &t, const std::string &what) {
  throw compile_error{t.line, t.col, what};
}

inline bool name_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
inline bool name_char(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Cuts the text into statements of tokens.
std::vector<statement> lex(const std::string &src) {
  std::vector<statement> out;
  statement cur;
  uint32_t line = 1;
  size_t i = 0, line_start = 0;
  const size_t n = src.size();
  bool at_line_start = true;  // nothing but blanks since the line began
  bool continued = false;     // the statement goes on past this line's end
  auto flush = [&] {
    if (!cur.t.empty()) {
      token e;
      e.kind = T_END;
      e.line = cur.t.back().line;
      e.col = cur.t.back().col + static_cast<uint32_t>(cur.t.back().text.size());
      cur.t.push_back(e);
      out.push_back(std::move(cur));
    }
    cur = statement{};
  };
  auto tok_at = [&](size_t p) {
    token t;
    t.line = line;
    t.col = static_cast<uint32_t>(p - line_start + 1);
    if (cur.t.empty()) cur.line = line;
    return t;
  };
  while (i < n) {
    const char c = src[i];
    if (c == '\n') {
      if (!continued) flush();
      continued = false;
      ++line;
      line_start = ++i;
      at_line_start = true;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++i;
      continue;
    }
    if (at_line_start && c == '*' && cur.t.empty()) {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    if (at_line_start && c == '#' && line == 1 && i + 1 < n && src[i + 1] == '!') {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    at_line_start = false;
    if ((c == '/' && i + 1 < n && src[i + 1] == '/') || (c == '&' && i + 1 < n && src[i + 1] == '&')) {
      while (i < n && src[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && src[i + 1] == '*') {
      const token t = tok_at(i);
      i += 2;
      while (i < n && !(src[i] == '*' && i + 1 < n && src[i + 1] == '/')) {
        if (src[i] == '\n') {
          ++line;
          line_start = i + 1;
        }
        ++i;
      }
      if (i >= n) fail_at(t, "comment not closed");
      i += 2;
      continue;
    }
    if (c == ';') {
      // At the end of the line (blanks and comments after it) it continues the statement.
      size_t j = i + 1;
      while (j < n && (src[j] == ' ' || src[j] == '\t' || src[j] == '\r')) ++j;
      const bool eol = j >= n || src[j] == '\n' || (src[j] == '/' && j + 1 < n && src[j + 1] == '/') ||
                       (src[j] == '&' && j + 1 < n && src[j + 1] == '&');
      if (eol) continued = true;
      else flush();
      ++i;
      continue;
    }
    continued = false;
    token t = tok_at(i);
    if (name_start(c)) {
      size_t j = i;
      while (j < n && name_char(src[j])) ++j;
      t.kind = T_NAME;
      t.raw = src.substr(i, j - i);
      t.text = upper(t.raw);
      i = j;
    } else if (isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && isdigit(static_cast<unsigned char>(src[i + 1])))) {
      size_t j = i;
      while (j < n && isdigit(static_cast<unsigned char>(src[j]))) ++j;
      bool frac = false;
      if (j < n && src[j] == '.' && j + 1 < n && isdigit(static_cast<unsigned char>(src[j + 1]))) {
        frac = true;
        ++j;
        while (j < n && isdigit(static_cast<unsigned char>(src[j]))) ++j;
      }
      const std::string text = src.substr(i, j - i);
      t.text = text;
      t.raw = text;
      if (frac) {
        t.kind = T_FLOAT;
        t.fval = strtod(text.c_str(), nullptr);
        t.decimals = static_cast<uint16_t>(text.size() - text.find('.') - 1);
      } else if (text.size() <= 10 && strtoll(text.c_str(), nullptr, 10) <= 0x7FFFFFFFll) {
        t.kind = T_INT;
        t.ival = strtoll(text.c_str(), nullptr, 10);
      } else {
        t.kind = T_FLOAT;
        t.fval = strtod(text.c_str(), nullptr);
      }
      i = j;
    } else if (c == '"' || c == '\'' ||
               (c == '[' && (cur.t.empty() ||
                             !(cur.t.back().kind == T_NAME || cur.t.back().text == ")" ||
                               cur.t.back().text == "]" || cur.t.back().text == "}")))) {
      const char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      while (j < n && src[j] != close && src[j] != '\n') ++j;
      if (j >= n || src[j] != close) fail_at(t, "string not closed");
      t.kind = T_STR;
      t.text = src.substr(i + 1, j - i - 1);
      t.raw = src.substr(i, j - i + 1);
      i = j + 1;
    } else if (c == '.') {
      // .T. .F. .AND. .OR. .NOT.
      size_t j = i + 1;
      while (j < n && isalpha(static_cast<unsigned char>(src[j]))) ++j;
      const std::string w = upper(src.substr(i, j - i + 1));
      if (j < n && src[j] == '.' &&
          (w == ".T." || w == ".F." || w == ".Y." || w == ".N." || w == ".AND." ||
           w == ".OR." || w == ".NOT.")) {
        t.kind = T_OP;
        t.text = w == ".Y." ? ".T." : w == ".N." ? ".F." : w;
        t.raw = t.text;
        i = j + 1;
      } else {
        t.kind = T_OP;
        t.text = t.raw = ".";
        ++i;
      }
    } else {
      static const char *const two[] = {":=", "==", "!=", "<>", "<=", ">=", "->", "+=", "-=",
                                        "*=", "/=", "%=", "^=", "++", "--", "**", "=>"};
      t.kind = T_OP;
      t.text = std::string(1, c);
      t.raw = src.substr(i, 2);
      for (const char *w : two)
        if (i + 1 < n && c == w[0] && src[i + 1] == w[1]) t.text = w;
      i += t.text.size();
      t.raw = src.substr(i - t.text.size(), t.text.size());
      if (t.text == "**") t.text = "^";
    }
    cur.t.push_back(std::move(t));
  }
  flush();
  return out;
}

// --- the compiler ---------------------------------------------------------------------------
// V_SHARED: a local that a code block of its function uses. It lives as a PRIVATE of the
// function under a name no program can write ("(FUNCTION)NAME"), so that blocks evaluated
// while the function runs (by AEval, ASort, DbEval, the function's own Eval) read and
// write it; a block that outlives its function finds it gone.
enum vkind { V_LOCAL, V_STATIC, V_MEMVAR, V_FIELD, V_SHARED };
struct var {
  vkind kind;
  uint32_t slot;  // frame slot, or index of the static
};

enum ukind { U_TOP, U_SEQ };

using code = std::vector<uint8_t>;

struct unit_ctx {
  ukind kind;
  uint32_t index;
  code *out;
  std::vector<uint32_t> to_end;  // operands of forward jumps to the unit's end
};

// A loop open in a unit: its code lies in that unit, from `start` (the condition) to the
// backward jump after the step.
struct loop_ctx {
  const unit_ctx *in;
  uint32_t start;
  uint32_t body;  // the first instruction after the condition
  uint32_t lines_before;  // lines_set when the body began
  std::vector<uint32_t> to_exit, to_next;  // operands of forward jumps
};

enum lkind { L_NONE, L_LOCAL, L_STATIC, L_VAR, L_MEMVAR, L_FIELD, L_ALIASFIELD, L_PARAM, L_ELEM, L_IVAR };
struct lval {
  lkind kind = L_NONE;
  uint32_t a = 0, b = 0;  // slot / symbol / displacement; alias symbol
  uint32_t start = 0;     // where the code of an element's array and index begins
};

// Predefined symbols the compiler names.
using namespace zu::atom_numbers;

struct compiler {
  program *p;
  std::vector<statement> st;
  size_t si = 0;  // statement index
  const std::vector<token> *tk = nullptr;
  size_t ti = 0;  // token index in the statement
  std::map<std::string, uint32_t> fn_index;
  uint32_t cur_fn = 0;
  std::map<std::string, var> names;
  std::map<std::string, var> file_statics;
  std::set<std::string> shared;  // locals of the current function that its blocks use
  bool main_has_code = false;    // a statement other than a declaration before any function

  uint32_t shared_symbol(const std::string &n) const {
    return SysAddAtom(("(" + p->fns[cur_fn].name + ")" + n).c_str());
  }

  // The names written inside the code block literals of the statements [from, to).
  std::set<std::string> block_names(size_t from, size_t to) const {
    std::set<std::string> out;
    // The database commands make blocks of their conditions and values: every name in
    // them counts.
    static const std::set<std::string> kBlockCommands = {
        "REPLACE", "DELETE", "RECALL", "LOCATE", "COUNT", "SUM",  "AVERAGE",
        "LIST",    "DISPLAY", "COPY",  "SORT",   "SET",   "INDEX", "APPEND"};
    for (size_t i = from; i < to && i < st.size(); ++i) {
      const auto &t = st[i].t;
      if (t[0].kind == T_NAME && kBlockCommands.count(t[0].text)) {
        for (const token &x : t)
          if (x.kind == T_NAME) out.insert(x.text);
        continue;
      }
      int depth = 0;  // braces open since the outermost block literal began
      for (size_t k = 0; k < t.size(); ++k) {
        const bool brace = t[k].kind == T_OP && t[k].text == "{";
        if (brace && (depth > 0 || (k + 1 < t.size() && t[k + 1].kind == T_OP && t[k + 1].text == "|"))) {
          ++depth;
          continue;
        }
        if (depth > 0 && t[k].kind == T_OP && t[k].text == "}") {
          --depth;
          continue;
        }
        if (depth > 0 && t[k].kind == T_NAME) out.insert(t[k].text);
      }
    }
    return out;
  }
  std::vector<unit_ctx *> units;  // innermost last
  std::vector<loop_ctx *> loop_stack;  // loops open in the current function, innermost last
  // The innermost open loop when it lies in the current unit (EXIT and LOOP jump to it),
  // else null (they end the unit with their outcome).
  loop_ctx *inner_loop() const {
    return !loop_stack.empty() && loop_stack.back()->in == units.back() ? loop_stack.back() : nullptr;
  }
  std::vector<std::pair<token, std::string>> open;  // blocks open, innermost last
  uint32_t loops = 0;             // loops open in the current function
  std::vector<std::map<std::string, uint32_t>> blocks;  // code block parameters, innermost last
  code static_init;
  code *out = nullptr;

  // --- tokens
  const token &cur() const { return (*tk)[ti]; }
  const token &peek(size_t k = 1) const {
    const size_t j = std::min(ti + k, tk->size() - 1);
    return (*tk)[j];
  }
  bool is(const char *op) const { return cur().kind == T_OP && cur().text == op; }
  bool is_word(const char *w) const { return cur().kind == T_NAME && cur().text == w; }
  bool accept(const char *op) {
    if (!is(op)) return false;
    ++ti;
    return true;
  }
  bool accept_word(const char *w) {
    if (!is_word(w)) return false;
    ++ti;
    return true;
  }
  void expect(const char *op) {
    if (!accept(op)) fail_at(cur(), std::string("'") + op + "' expected");
  }
  std::string name() {
    if (cur().kind != T_NAME) fail_at(cur(), "a name expected");
    return (*tk)[ti++].text;
  }
  void end_of_statement() {
    if (cur().kind != T_END) fail_at(cur(), "unexpected '" + cur().text + "'");
  }

  // --- emission
  uint32_t pos() const { return static_cast<uint32_t>(out->size()); }
  void op(uint8_t o) { out->push_back(o); }
  void raw(const void *v, size_t k) {
    const uint8_t *b = static_cast<const uint8_t *>(v);
    out->insert(out->end(), b, b + k);
  }
  void op8(uint8_t o, uint8_t v) {
    op(o);
    op(v);
  }
  void op16(uint8_t o, uint16_t v) {
    op(o);
    raw(&v, 2);
  }
  void op32(uint8_t o, uint32_t v) {
    op(o);
    raw(&v, 4);
  }
  void op32x2(uint8_t o, uint32_t v, uint32_t w) {
    op(o);
    raw(&v, 4);
    raw(&w, 4);
  }
  uint32_t jump(uint8_t o) {
    op16(o, 0);
    return pos() - 2;
  }
  void land(uint32_t at) { land_in(*out, at, pos()); }
  static void land_in(code &c, uint32_t at, uint32_t target) {
    const uint32_t d = target - (at + 2);
    if (d > 0xFFFF) throw compile_error{0, 0, "a block of code too long for one jump"};
    const uint16_t h = static_cast<uint16_t>(d);
    std::memcpy(c.data() + at, &h, 2);
  }
  void push_int(int64_t v) {
    if (v == 0) op(op_PUSHZERO);
    else if (v == 1) op(op_PUSHONE);
    else if (v >= -32768 && v <= 32767) op16(op_PUSHSHORT, static_cast<uint16_t>(v));
    else op32(op_PUSHLONG, static_cast<uint32_t>(v));
  }
  void align4() {
    while (pos() % 4) op(0);
  }
  // push_op (PUSHSTRCOPY, PUSHFLOATCOPY) of inline data that the code jumps over: `write`
  // emits the data with its header and answers where the payload begins. Offsets are
  // relative, so the code stays position independent (invariant 4).
  template <class F>
  void inline_data(uint8_t push_op, F write) {
    const uint32_t push_at = pos();
    op16(push_op, 0);
    const uint32_t j = jump(op_JUMP);
    const uint32_t data = write();
    land(j);
    const uint16_t off = static_cast<uint16_t>(data - (push_at + 3));
    std::memcpy(out->data() + push_at + 1, &off, 2);
  }
  // A STRING copied from n inline bytes (length, header word, the bytes, a zero); the copy
  // is made by length, so the data need not be aligned.
  void inline_bytes(const void *bytes, uint32_t n) {
    inline_data(op_PUSHSTRCOPY, [&] {
      raw(&n, 4);
      const uint32_t hdr = 0x80;
      raw(&hdr, 4);
      const uint32_t data = pos();
      raw(bytes, n);
      op(0);
      return data;
    });
  }
  void inline_string(const std::string &s) {
    if (s.empty()) {
      op32(op_PUSHSTRPTR, 0);
      return;
    }
    inline_bytes(s.data(), static_cast<uint32_t>(s.size()));
  }
  void inline_float(double v, uint16_t decimals) {
    inline_data(op_PUSHFLOATCOPY, [&] {
      const ZU_FLOATHDR h{decimals, 0, 0x80 | ZU_K_FLOAT, 0, 0};
      raw(&h, 8);
      const uint32_t data = pos();
      raw(&v, 8);
      return data;
    });
  }
  void push_local(uint32_t slot) {
    if (slot == 1) op(op_PUSHLOCAL1);
    else if (slot == 2) op(op_PUSHLOCAL2);
    else if (slot == 3) op(op_PUSHLOCAL3);
    else op8(op_PUSHLOCALN, static_cast<uint8_t>(slot - 1));
  }
  void store_local(uint32_t slot) {
    if (slot == 1) op(op_STORELOCAL1);
    else if (slot == 2) op(op_STORELOCAL2);
    else if (slot == 3) op(op_STORELOCAL3);
    else op8(op_STORELOCALN, static_cast<uint8_t>(slot - 1));
  }
  uint32_t static_addr(uint32_t i) const { return reinterpret_cast<uint32_t>(&p->statics[i]); }
  void call_fn(uint32_t address, uint32_t k) { op32x2(op_CALL, k | (k << 16), address); }
  void call_helper(helper h, uint32_t k) { call_fn(helper_address(h), k); }
  // A function of this program with k arguments pushed in source order: straight to its
  // entry (the stub's number names it, so a later definition of the name takes over).
  void call_program(uint32_t fn, uint32_t k) { op32x2(op_CALLPROG, k | (k << 16), p->fns[fn].stub); }
  // Arguments pushed in source order (so they are evaluated left to right), pad NILs below.
  void call_rev(uint32_t address, uint32_t k, uint32_t pad) {
    op32x2(op_CALLREV, k | ((k + pad) << 16), address);
  }

  uint32_t new_slot(const token &at) {
    function &f = p->fns[cur_fn];
    if (f.slots >= 256) fail_at(at, "too many local variables in " + f.name);
    return ++f.slots;
  }

  // --- expressions ------------------------------------------------------------------------
  void expr() { assignment(); }

  static bool is_assign_op(const token &t) {
    return t.kind == T_OP && (t.text == ":=" || t.text == "+=" || t.text == "-=" || t.text == "*=" ||
                              t.text == "/=" || t.text == "%=" || t.text == "^=");
  }

  void assignment() {
    if (cur().kind != T_NAME) return binary(2);
    const uint32_t start = pos();
    const size_t tstart = ti;
    const size_t bodies = p->bodies.size();
    lval lv = postfix();
    if (lv.kind != L_NONE && (is_assign_op(cur()) || is("++") || is("--"))) {
      assign(lv, false);
      return;
    }
    // Not an assignment: compile again as an operand of the operators.
    out->resize(start);
    p->bodies.resize(bodies);
    ti = tstart;
    binary(2);
  }

  // At an assignment operator after the target lv (whose pending code is on the stack).
  // discard: the statement does not use the value.
  void assign(const lval &lv, bool discard) {
    const token at = cur();
    const std::string o = cur().text;
    ++ti;
    auto value = [&] {
      if (o == "++" || o == "--") {
        load(lv, true);
        op(o == "++" ? op_INC : op_DEC);
        return;
      }
      if (o != ":=" && o != "=") load(lv, true);
      assignment();
      if (o == "+=") { op(op_SWAP); op(op_ADD); }
      else if (o == "-=") { op(op_SWAP); op(op_SUB); }
      else if (o == "*=") op(op_MUL);
      else if (o == "/=") { op(op_SWAP); op(op_DIV); }
      else if (o == "%=") { op(op_SWAP); op(op_MOD); }
      else if (o == "^=") { op(op_SWAP); op(op_POW); }
    };
    (void)at;
    if (o == "+=" && discard && lv.kind == L_LOCAL && lv.a <= 255) {
      // In place: the frame slot gets the sum (the ADD operator's, as in the general form).
      const uint32_t from = pos();
      assignment();
      const uint8_t first = (*out)[from];
      if (constant_push_from(from) && first != op_PUSHLONG && first != op_PUSHNIL &&
          first != op_PUSHTRUE && first != op_PUSHFALSE) {
        const int16_t k = first == op_PUSHZERO ? 0 : first == op_PUSHONE ? 1
                          : static_cast<int16_t>((*out)[from + 1] | ((*out)[from + 2] << 8));
        out->resize(from);
        op16(op_ADDLOCALK, static_cast<uint16_t>(k));
        op(static_cast<uint8_t>(lv.a));
        op(0);
        return;
      }
      op8(op_ADDLOCAL, static_cast<uint8_t>(lv.a));
      return;
    }
    store(lv, value, discard);
  }

  // The value of the target; again: for a compound assignment, the element's array and
  // index are compiled once more (their code is copied) so that they stay for the store.
  void load(const lval &lv, bool again) {
    switch (lv.kind) {
      case L_LOCAL: push_local(lv.a); break;
      case L_STATIC: op32(op_PUSHABS, static_addr(lv.a)); break;
      case L_VAR: op32(op_PUSHVAR, lv.a); break;
      case L_MEMVAR: op32(op_PUSHMEMVAR, lv.a); break;
      case L_FIELD: op32(op_PUSHFIELD, lv.a); break;
      case L_ALIASFIELD: op32x2(op_PUSHALIASFIELD, lv.a, lv.b); break;
      case L_PARAM: op32(op_PUSHFRAMEX, lv.a); break;
      case L_ELEM:
        if (again) {
          const code part(out->begin() + lv.start, out->end());
          raw(part.data(), part.size());
        }
        op(op_ARRAYGET);
        break;
      case L_IVAR:
        if (again) op(op_DUP);
        op32(op_PUSHSYM, lv.a);
        op(op_SWAP);
        op(op_IVARGET);
        break;
      case L_NONE: break;
    }
  }

  template <class F>
  void store(const lval &lv, F value, bool discard) {
    switch (lv.kind) {
      case L_LOCAL:
        value();
        if (!discard) op(op_DUP);
        store_local(lv.a);
        return;
      case L_STATIC:
        value();
        if (!discard) op(op_DUP);
        op32(op_STOREABS, static_addr(lv.a));
        return;
      case L_PARAM:
        value();
        if (!discard) op(op_DUP);
        op32(op_STOREFRAME, lv.a);
        return;
      case L_VAR: value(); op32(op_STOREVAR, lv.a); break;
      case L_MEMVAR: value(); op32(op_STOREMEMVAR, lv.a); break;
      case L_FIELD: value(); op32(op_STOREFIELD, lv.a); break;
      case L_ALIASFIELD: value(); op32x2(op_STOREALIASFIELD, lv.a, lv.b); break;
      case L_ELEM:
        // [array, index] value -> [value, array, index]
        value();
        op(op_ROT3);
        op(op_SWAP);
        op(op_ARRAYPUT);
        break;
      case L_IVAR:
        // [object] value -> [value, symbol, object]
        value();
        op(op_SWAP);
        op32(op_PUSHSYM, lv.a);
        op(op_SWAP);
        op(op_IVARPUT);
        break;
      case L_NONE: break;
    }
    if (discard) op(op_POP);
  }

  static int prec_of(const token &t) {
    if (t.kind != T_OP) return 0;
    const std::string &s = t.text;
    if (s == ".OR.") return 2;
    if (s == ".AND.") return 3;
    if (s == "=" || s == "==" || s == "!=" || s == "<>" || s == "#" || s == "<" || s == ">" ||
        s == "<=" || s == ">=" || s == "$")
      return 5;
    if (s == "+" || s == "-") return 6;
    if (s == "*" || s == "/" || s == "%") return 7;
    if (s == "^") return 8;
    return 0;
  }

  // Whether the code from `from` to the end is one push of a constant.
  bool constant_push_from(uint32_t from) const {
    if (from >= pos()) return false;
    const uint8_t o = (*out)[from];
    switch (o) {
      case op_PUSHZERO: case op_PUSHONE: case op_PUSHNIL: case op_PUSHTRUE: case op_PUSHFALSE:
      case op_PUSHSHORT: case op_PUSHLONG:
        return from + 1 + operand_bytes(ops[o].layout) == pos();
      default:
        return false;
    }
  }

  void binary(int min) {
    const uint32_t left_start = pos();
    if (min <= 4 && (is(".NOT.") || is("!"))) {
      ++ti;
      binary(4);
      op(op_NOT);
    } else if (min <= 4) {
      binary(5);
    } else {
      unary();
    }
    if (min <= 4) min = std::max(min, 2);
    for (;;) {
      const int pr = prec_of(cur());
      if (!pr || pr < min) return;
      const std::string o = cur().text;
      ++ti;
      if (o == ".AND." || o == ".OR.") {
        op(op_DUP);
        const uint32_t j = jump(o == ".AND." ? op_JUMPFALSE : op_JUMPTRUE);
        binary(pr + 1);
        op(o == ".AND." ? op_AND : op_OR);
        land(j);
        continue;
      }
      const uint32_t right_start = pos();
      if (pr == 5) binary(6);
      else binary(pr + 1);
      if (o == "*") {
        op(op_MUL);
        continue;
      }
      // A constant right operand is pushed first instead (nothing can tell the order),
      // leaving the left one on top without the SWAP.
      if (constant_push_from(right_start))
        std::rotate(out->begin() + left_start, out->begin() + right_start, out->end());
      else
        op(op_SWAP);
      if (o == "+") op(op_ADD);
      else if (o == "-") op(op_SUB);
      else if (o == "/") op(op_DIV);
      else if (o == "%") op(op_MOD);
      else if (o == "^") op(op_POW);
      else if (o == "=") op(op_EQ);
      else if (o == "==") op(op_EEQ);
      else if (o == "!=" || o == "<>" || o == "#") op(op_NE);
      else if (o == "<") op(op_LT);
      else if (o == ">") op(op_GT);
      else if (o == "<=") op(op_LE);
      else if (o == ">=") op(op_GE);
      else if (o == "$") op(op_INSTR);
    }
  }

  void unary() {
    if (accept("-")) {
      unary();
      op(op_NEG);
      return;
    }
    if (accept("+")) {
      unary();
      return;
    }
    if (is("++") || is("--")) {
      const bool inc = is("++");
      ++ti;
      const lval lv = postfix();
      if (lv.kind == L_NONE) fail_at(cur(), "a variable expected after ++ or --");
      store(lv, [&] {
        load(lv, true);
        op(inc ? op_INC : op_DEC);
      }, false);
      return;
    }
    const lval lv = postfix();
    load(lv, false);
  }

  // A primary and its suffixes; answers the target it ends with (its code pending), or
  // L_NONE when the value is on the stack already.
  lval postfix() {
    const uint32_t start = pos();
    lval lv = primary();
    for (;;) {
      if (is("[")) {
        load(lv, false);
        const uint32_t elem_start = lv.kind == L_ELEM ? lv.start : start;
        ++ti;
        for (;;) {
          expr();
          if (accept(",")) {
            op(op_ARRAYGET);
            continue;
          }
          break;
        }
        expect("]");
        lv = lval{L_ELEM, 0, 0, elem_start};
        continue;
      }
      if (is(":") && peek().kind == T_NAME) {
        load(lv, false);
        ++ti;
        const uint32_t sel = SysAddAtom(name().c_str());
        if (accept("(")) {
          const uint32_t recv_end = pos();
          const uint32_t k = args_reversed(")");
          op32(op_PUSHSYM, sel);
          std::rotate(out->begin() + start, out->begin() + recv_end, out->end());
          op32(op_SEND, k + 2);
          lv = lval{};
        } else {
          lv = lval{L_IVAR, sel, 0, start};
        }
        continue;
      }
      return lv;
    }
  }

  // Arguments up to the closing token, compiled so that the first ends on top; their
  // count. An empty argument is NIL.
  uint32_t args_reversed(const char *close) {
    std::vector<code> parts;
    code *saved = out;
    if (!is(close)) {
      for (;;) {
        parts.emplace_back();
        out = &parts.back();
        if (is(",") || is(close)) op(op_PUSHNIL);
        else expr();
        out = saved;
        if (accept(",")) continue;
        break;
      }
    }
    out = saved;
    expect(close);
    for (size_t i = parts.size(); i-- > 0;) raw(parts[i].data(), parts[i].size());
    return static_cast<uint32_t>(parts.size());
  }
  // The same with the first argument deepest.
  uint32_t args_in_order(const char *close) {
    uint32_t k = 0;
    if (!is(close)) {
      for (;;) {
        if (is(",") || is(close)) op(op_PUSHNIL);
        else expr();
        ++k;
        if (accept(",")) continue;
        break;
      }
    }
    expect(close);
    return k;
  }

  lval name_ref(const token &t) {
    const std::string &n = t.text;
    for (size_t b = blocks.size(); b-- > 0;) {
      auto it = blocks[b].find(n);
      if (it != blocks[b].end()) {
        if (b + 1 != blocks.size())
          fail_at(t, "a code block cannot use " + n + ", a parameter of the block around it");
        return lval{L_PARAM, it->second};
      }
    }
    auto it = names.find(n);
    if (it != names.end()) {
      switch (it->second.kind) {
        case V_LOCAL:
          if (!blocks.empty())
            fail_at(t, "a code block cannot use the local variable " + n +
                           "; pass it as a parameter of the block, or make it PRIVATE");
          return lval{L_LOCAL, it->second.slot};
        case V_STATIC: return lval{L_STATIC, it->second.slot};
        case V_MEMVAR: return lval{L_MEMVAR, SysAddAtom(n.c_str())};
        case V_FIELD: return lval{L_FIELD, SysAddAtom(n.c_str())};
        case V_SHARED: return lval{L_MEMVAR, it->second.slot};
      }
    }
    return lval{L_VAR, SysAddAtom(n.c_str())};
  }

  lval primary() {
    const token t = cur();
    switch (t.kind) {
      case T_INT: ++ti; push_int(t.ival); return lval{};
      case T_FLOAT: ++ti; inline_float(t.fval, t.decimals); return lval{};
      case T_STR: ++ti; inline_string(t.text); return lval{};
      case T_END: fail_at(t, "an expression expected");
      case T_NAME: break;
      case T_OP:
        if (t.text == ".T.") { ++ti; op(op_PUSHTRUE); return lval{}; }
        if (t.text == ".F.") { ++ti; op(op_PUSHFALSE); return lval{}; }
        if (t.text == "(") {
          ++ti;
          for (;;) {
            expr();
            if (accept(",")) {
              op(op_POP);
              continue;
            }
            break;
          }
          expect(")");
          return lval{};
        }
        if (t.text == "{") {
          ++ti;
          if (is("|")) {
            code_block();
            return lval{};
          }
          const uint32_t k = args_in_order("}");
          op32(op_ARRAYBUILD, k);
          return lval{};
        }
        if (t.text == "&") {
          ++ti;
          if (accept("(")) {
            expr();
            expect(")");
          } else {
            const token nt = cur();
            const lval v = name_ref(nt);
            ++ti;
            accept(".");
            load(v, false);
          }
          op(op_MACRO);
          return lval{};
        }
        if (t.text == "@") fail_at(t, "references (@) are not supported here");
        fail_at(t, "unexpected '" + t.text + "'");
    }
    ++ti;
    const std::string &n = t.text;
    if (n == "NIL") {
      op(op_PUSHNIL);
      return lval{};
    }
    if (n == "_TRUE" || n == "_FALSE") {
      op(n == "_TRUE" ? op_PUSHTRUE : op_PUSHFALSE);
      return lval{};
    }
    if (is("(")) {
      ++ti;
      call(t);
      return lval{};
    }
    if (is("->")) {
      ++ti;
      const uint32_t alias = SysAddAtom(n.c_str());
      if (accept("(")) {
        op(op_PUSHAREA);
        op32(op_SELECTALIAS, alias);
        expr();
        expect(")");
        op(op_SWAP);
        op(op_RESTOREAREA);
        return lval{};
      }
      const uint32_t field = SysAddAtom(name().c_str());
      if (n == "M" || n == "MEMVAR") return lval{L_MEMVAR, field};
      if (n == "FIELD" || n == "_FIELD") return lval{L_FIELD, field};
      return lval{L_ALIASFIELD, field, alias};
    }
    return name_ref(t);
  }

  // At the first token after "name(".
  void call(const token &t) {
    const std::string &n = t.text;
    const uint32_t sym = SysAddAtom(n.c_str());
    if (sym == kSymIif || n == "IF") {
      expr();
      expect(",");
      const uint32_t to_b = jump(op_JUMPFALSE);
      expr();
      expect(",");
      const uint32_t past = jump(op_JUMP);
      land(to_b);
      expr();
      expect(")");
      land(past);
      return;
    }
    auto f = fn_index.find(n);
    if (f != fn_index.end()) {
      const uint32_t k = args_in_order(")");
      call_program(f->second, k);
      return;
    }
    if (sym == kSymEval) {
      const uint32_t k = args_reversed(")");
      if (!k) fail_at(t, "EVAL needs a code block");
      op32(op_EVAL, k);
      return;
    }
    const size_t tstart = ti;
    const uint32_t start = pos();
    if ((sym >= 53 && sym <= 85) || (sym >= 87 && sym <= 113)) {
      const uint8_t o = static_cast<uint8_t>(sym <= 85 ? sym + 58 : sym + 88);
      if (ops[o].name && external(o)) {
        const uint32_t k = args_in_order(")");
        if (o == op_STR || o == op_SUBSTR) {
          // These two take a count word and their arguments first on top.
          out->resize(start);
          ti = tstart;
          const uint32_t k2 = args_reversed(")");
          op32(o, k2);
          return;
        }
        if (k == ops[o].pops) {
          op(o);
          return;
        }
        out->resize(start);
        ti = tstart;
      }
    }
    const uint64_t fa = _GFA(sym);
    const uint32_t address = static_cast<uint32_t>(fa);
    if (address) {
      const uint32_t declared = static_cast<uint32_t>(fa >> 32);
      // Padding NILs for the declared parameters not written go deepest.
      code args;
      code *saved = out;
      out = &args;
      const uint32_t k = args_in_order(")");
      out = saved;
      const uint32_t pad = declared > k && declared <= 255 ? declared - k : 0;
      for (uint32_t i = 0; i < pad; ++i) op(op_PUSHNIL);
      raw(args.data(), args.size());
      call_rev(address, k, pad);
      return;
    }
    // Not known now: found by name when the call runs (a function of a program loaded
    // later, an index function of a driver).
    op32(op_PUSHSYM, sym);
    const uint32_t k = args_in_order(")");
    if (k > 15) fail_at(t, "too many arguments for a call by name");
    call_rev(helper_address(h_callname), k + 1, 0);
  }

  void code_block() {
    // At '|' after '{'.
    expect("|");
    std::map<std::string, uint32_t> params;
    uint32_t k = 0;
    if (!is("|")) {
      for (;;) {
        const std::string pn = name();
        params[pn] = 16 + 8 * k++;
        if (accept(",")) continue;
        break;
      }
    }
    expect("|");
    emit_block(params, k, [&] {
      if (is("}")) {
        op(op_PUSHNIL);
      } else {
        for (;;) {
          expr();
          if (accept(",")) {
            op(op_POP);
            continue;
          }
          break;
        }
      }
    });
    expect("}");
  }

  // A code block of k parameters whose body `fill` compiles.
  template <class F>
  void emit_block(const std::map<std::string, uint32_t> &params, uint32_t k, F fill) {
    code body;
    const uint32_t head[2] = {kMagic, stamp()};
    body.insert(body.end(), reinterpret_cast<const uint8_t *>(head),
                reinterpret_cast<const uint8_t *>(head) + 8);
    code *saved = out;
    out = &body;
    blocks.push_back(params);
    fill();
    blocks.pop_back();
    op(op_END);
    out = saved;
    // The body as an inline STRING, then the block object.
    inline_bytes(body.data(), static_cast<uint32_t>(body.size()));
    p->bodies.push_back(body);
    op32(op_PUSHLONG, k);
    op32(op_PUSHSYM, kSymCodeblock);
    op32(op_NEWOBJECT, 3);
  }

  // --- units ------------------------------------------------------------------------------
  uint32_t new_unit() {
    p->units.emplace_back();
    p->units.back().fn = cur_fn;
    return static_cast<uint32_t>(p->units.size() - 1);
  }
  unit_ctx &U() { return *units.back(); }

  // Ends the unit: its normal end, the exits, END.
  void close_unit(unit_ctx &u) {
    code *saved = out;
    out = u.out;
    if (u.kind == U_TOP) {
      op(op_PUSHNIL);
    } else {
      op(op_PUSHZERO);
    }
    for (uint32_t x : u.to_end) land(x);
    op(op_END);
    out = saved;
  }

  // RETURN's path inside the current unit with the value on the stack.
  void return_path() {
    unit_ctx &u = U();
    if (u.kind == U_TOP) {
      op(op_END);  // what the unit's end would do: answer the value on top
      return;
    }
    store_local(kSlotReturn);
    push_int(kReturn);
    u.to_end.push_back(jump(op_JUMP));
  }

  // After a helper that answers an outcome (on the stack): go on after kNormal; pass EXIT,
  // LOOP and RETURN to the unit's own exits.
  void dispatch_outcome(bool may_exit) {
    unit_ctx &u = U();
    op(op_DUP);
    const uint32_t normal = jump(op_JUMPFALSE);
    // not normal: return?
    op(op_DUP);
    push_int(kReturn);
    op(op_EQ);
    const uint32_t not_return = jump(op_JUMPFALSE);
    op(op_POP);
    if (u.kind == U_TOP) push_local(kSlotReturn);
    else push_int(kReturn);
    u.to_end.push_back(jump(op_JUMP));
    land(not_return);
    loop_ctx *l = may_exit ? inner_loop() : nullptr;
    if (l) {
      op(op_DUP);
      push_int(kExit);
      op(op_EQ);
      const uint32_t not_exit = jump(op_JUMPFALSE);
      op(op_POP);
      l->to_exit.push_back(jump(op_JUMP));
      land(not_exit);
      op(op_POP);
      l->to_next.push_back(jump(op_JUMP));
    } else if (may_exit && u.kind == U_SEQ) {
      u.to_end.push_back(jump(op_JUMP));  // the code goes on to the loop around
    } else {
      op(op_POP);
      const uint32_t j = jump(op_JUMP);
      land(normal);
      op(op_POP);
      land(j);
      return;
    }
    land(normal);
    op(op_POP);
  }

  // --- statements -------------------------------------------------------------------------
  uint32_t lines_set = 0;  // LINE instructions emitted so far, in every unit
  void set_line(uint32_t line) {
    ++lines_set;
    op32(op_LINE, line);
  }

  bool at_end() const { return si >= st.size(); }
  void begin(size_t i) {
    tk = &st[i].t;
    ti = 0;
  }
  // The first word of statement i (upper case), or "" when it starts otherwise.
  std::string word_of(size_t i, size_t k = 0) const {
    if (i >= st.size() || k >= st[i].t.size()) return "";
    const token &t = st[i].t[k];
    return t.kind == T_NAME ? t.text : "";
  }
  // Whether the statement's first word is a keyword (and not the start of an expression
  // such as "next := 1" or "exit()").
  bool keyword_at(size_t i, const char *w) const {
    if (word_of(i) != w) return false;
    const auto &t = st[i].t;
    if (t.size() < 2 || t[1].kind != T_OP) return true;
    const std::string &o = t[1].text;
    if (o == "(") {
      static const std::set<std::string> with_paren = {"IF", "ELSEIF", "WHILE", "CASE", "RETURN",
                                                       "BREAK", "LOCATE", "SEEK", "DO", "USE",
                                                       "SKIP", "GO", "GOTO", "COPY", "SORT"};
      return with_paren.count(w) != 0;
    }
    return !(o == ":=" || o == "[" || o == "=" || o == "->" || o == ":" || is_assign_op(t[1]) ||
             o == "++" || o == "--");
  }
  bool is_end_word(size_t i, std::initializer_list<const char *> ws) const {
    for (const char *w : ws)
      if (keyword_at(i, w)) return true;
    return false;
  }

  // Statements until one that starts with a word of `stop` (left unconsumed).
  void block(std::initializer_list<const char *> stop) {
    while (!at_end()) {
      if (is_end_word(si, stop)) return;
      if (is_end_word(si, {"FUNCTION", "PROCEDURE"}) ||
          (word_of(si) == "STATIC" && (word_of(si, 1) == "FUNCTION" || word_of(si, 1) == "PROCEDURE")))
        return;
      statement_();
    }
  }

  [[noreturn]] void missing(const token &opener, const std::string &what) {
    fail_at(opener, what + " without its end");
  }

  void end_block(const token &opener, std::initializer_list<const char *> ends, const char *what) {
    if (at_end() || !is_end_word(si, ends)) missing(opener, what);
    ++si;
    (void)opener;
  }
  struct open_scope {
    compiler *c;
    open_scope(compiler *c, const token &t, const char *what) : c(c) { c->open.emplace_back(t, what); }
    ~open_scope() { c->open.pop_back(); }
  };

  void statement_() {
    begin(si);
    const token first = cur();
    const uint32_t line = st[si].line;
    ++si;
    set_line(line);
    if (cur_fn == 0 && !(first.kind == T_NAME && (first.text == "STATIC" || first.text == "MEMVAR" ||
                                                  first.text == "FIELD")))
      main_has_code = true;
    if (first.kind == T_OP && (first.text == "?")) {
      ++ti;
      const bool twice = accept("?");
      print(twice);
      return;
    }
    const std::string w = first.kind == T_NAME && keyword_at(si - 1, first.text.c_str()) ? first.text : "";
    if (w == "LOCAL") return locals();
    if (w == "STATIC") return statics();
    if (w == "PRIVATE" || w == "PUBLIC") return memvars(w == "PUBLIC");
    if (w == "PARAMETERS") return parameters();
    if (w == "MEMVAR" || w == "FIELD") return declare(w == "FIELD" ? V_FIELD : V_MEMVAR);
    if (w == "IF") return if_(first);
    if (w == "DO" && peek().kind == T_NAME && peek().text == "CASE") return case_(first);
    if (w == "DO" && peek().kind == T_NAME && peek().text == "WHILE") {
      ++ti;
      return while_(first);
    }
    if (w == "WHILE") return while_(first);
    if (w == "DO") return do_(first);
    if (w == "FOR") return for_(first);
    if (w == "BEGIN") return sequence(first);
    if (w == "EXIT" || w == "LOOP") return exit_loop(first, w == "EXIT");
    if (w == "RETURN") {
      ++ti;
      if (cur().kind == T_END) op(op_PUSHNIL);
      else expr();
      end_of_statement();
      return return_path();
    }
    if (w == "BREAK") {
      ++ti;
      if (cur().kind == T_END) op(op_PUSHNIL);
      else expr();
      end_of_statement();
      call_helper(h_break, 1);
      op(op_POP);
      return;
    }
    if (w == "QUIT") {
      ++ti;
      end_of_statement();
      call_helper(h_quit, 0);
      op(op_POP);
      return;
    }
    if (w == "ELSE" || w == "ELSEIF" || w == "ENDIF" || w == "ENDDO" || w == "NEXT" ||
        w == "ENDCASE" || w == "CASE" || w == "OTHERWISE" || w == "END" || w == "RECOVER" ||
        w == "ENDSEQUENCE" || w == "ENDFOR")
    {
      if (!open.empty())
        fail_at(open.back().first, open.back().second + " without its end (" + w + " at line " +
                                       std::to_string(first.line) + " does not close it)");
      fail_at(first, w + " without the statement that opens its block");
    }
    if (command(w)) return;
    expression_statement();
  }

  void expression_statement() {
    if (cur().kind != T_NAME) {
      expr();
      end_of_statement();
      op(op_POP);
      return;
    }
    const uint32_t start = pos();
    const size_t tstart = ti;
    const size_t bodies = p->bodies.size();
    const lval lv = postfix();
    if (lv.kind != L_NONE && (is_assign_op(cur()) || is("=") || is("++") || is("--"))) {
      assign(lv, true);
      end_of_statement();
      return;
    }
    out->resize(start);
    p->bodies.resize(bodies);
    ti = tstart;
    expr();
    end_of_statement();
    op(op_POP);
  }

  // Calls a function of the host or the runtime by name with arguments already pushed
  // (first on top).
  void call_named_parts(const char *n, const std::vector<code> &parts) {
    const uint32_t k = static_cast<uint32_t>(parts.size());
    const uint32_t sym = SysAddAtom(n);
    const uint32_t address = static_cast<uint32_t>(_GFA(sym));
    if (!address) {
      if (k > 15) throw compile_error{0, 0, "too many arguments for a call by name"};
      op32(op_PUSHSYM, sym);
    }
    for (const code &c : parts) raw(c.data(), c.size());
    if (address) call_rev(address, k, 0);
    else call_rev(helper_address(h_callname), k + 1, 0);
  }

  void print(bool same_line) {
    uint32_t k = 0;
    std::vector<code> parts;
    code *saved = out;
    if (cur().kind != T_END) {
      for (;;) {
        parts.emplace_back();
        out = &parts.back();
        expr();
        out = saved;
        ++k;
        if (accept(",")) continue;
        break;
      }
    }
    end_of_statement();
    if (k > 200) fail_at(cur(), "too many values to print");
    call_named_parts(same_line ? "QQOUT" : "QOUT", parts);
    op(op_POP);
  }

  void check_new(const token &at, const std::string &n) {
    auto it = names.find(n);
    if (it != names.end() && it->second.kind == V_LOCAL)
      fail_at(at, n + " is declared twice");
  }

  void locals() {
    ++ti;
    for (;;) {
      const token at = cur();
      const std::string n = name();
      check_new(at, n);
      if (accept("[")) fail_at(at, "array dimensions in LOCAL: write LOCAL a := Array(n)");
      if (shared.count(n)) {
        const uint32_t sym = shared_symbol(n);
        op32(op_PUSHSYM, sym);
        if (accept(":=") || accept("=")) expr();
        else op(op_PUSHNIL);
        call_helper(h_private, 2);
        op(op_POP);
        names[n] = var{V_SHARED, sym};
        if (accept(",")) continue;
        break;
      }
      const uint32_t slot = new_slot(at);
      if (accept(":=") || accept("=")) {
        expr();
        store_local(slot);
      }
      names[n] = var{V_LOCAL, slot};
      if (accept(",")) continue;
      break;
    }
    end_of_statement();
  }

  void statics() {
    ++ti;
    for (;;) {
      const token at = cur();
      const std::string n = name();
      check_new(at, n);
      if (p->static_count >= program::kMaxStatics) fail_at(at, "too many STATIC variables");
      const uint32_t idx = p->static_count++;
      if (accept(":=") || accept("=")) {
        // Initialisers run once, before the main procedure.
        code *saved = out;
        out = &static_init;
        blocks.emplace_back();  // no locals of any function here
        expr();
        blocks.pop_back();
        op32(op_STOREABS, static_addr(idx));
        out = saved;
      }
      names[n] = var{V_STATIC, idx};
      // Declared in the main procedure: the whole file's.
      if (cur_fn == 0) file_statics[n] = var{V_STATIC, idx};
      if (accept(",")) continue;
      break;
    }
    end_of_statement();
  }

  void memvars(bool pub) {
    ++ti;
    for (;;) {
      const token at = cur();
      const std::string n = name();
      check_new(at, n);
      op32(op_PUSHSYM, SysAddAtom(n.c_str()));
      if (accept(":=") || accept("=")) expr();
      else op(pub ? op_PUSHFALSE : op_PUSHNIL);
      call_helper(pub ? h_public : h_private, 2);
      op(op_POP);
      names[n] = var{V_MEMVAR, 0};
      if (accept(",")) continue;
      break;
    }
    end_of_statement();
  }

  void parameters() {
    const token first = cur();
    ++ti;
    function &f = p->fns[cur_fn];
    if (f.params) fail_at(first, "PARAMETERS in a function that declares its parameters");
    if (f.slots != kFirstFree - 1) fail_at(first, "PARAMETERS must come before the local variables");
    std::vector<std::string> ns;
    for (;;) {
      const token at = cur();
      ns.push_back(name());
      check_new(at, ns.back());
      if (accept(",")) continue;
      break;
    }
    end_of_statement();
    f.params = static_cast<uint32_t>(ns.size());
    for (const std::string &n : ns) {
      const uint32_t slot = new_slot(first);
      op32(op_PUSHSYM, SysAddAtom(n.c_str()));
      push_local(slot);
      call_helper(h_parameter, 2);
      op(op_POP);
      names[n] = var{V_MEMVAR, 0};
    }
  }

  void declare(vkind k) {
    ++ti;
    for (;;) {
      const token at = cur();
      const std::string n = name();
      check_new(at, n);
      names[n] = var{k, 0};
      if (accept(",")) continue;
      break;
    }
    if (k == V_FIELD && accept_word("IN")) name();
    end_of_statement();
  }

  void condition() {
    if (cur().kind == T_END) fail_at(cur(), "a condition expected");
    expr();
    end_of_statement();
  }

  // The arms of an IF or a DO CASE: each arm's condition jumps past it when false, each
  // arm ends with a jump to the end of the whole.
  struct arms {
    std::vector<uint32_t> to_end;
    uint32_t next = UINT32_MAX;  // the false jump of the last condition, not yet landed
  };
  // Ends the arm before (if any): its jump to the end, then its condition's false jump
  // lands here.
  void next_arm(arms *a) {
    if (a->next == UINT32_MAX) return;
    a->to_end.push_back(jump(op_JUMP));
    land(a->next);
    a->next = UINT32_MAX;
  }
  // At the statement ELSEIF cond / CASE cond: a new arm and its condition.
  void arm_condition(arms *a) {
    next_arm(a);
    begin(si);
    set_line(st[si].line);
    ++si;
    ++ti;
    condition();
    a->next = jump(op_JUMPFALSE);
  }
  void close_arms(arms *a) {
    if (a->next != UINT32_MAX) land(a->next);
    for (uint32_t j : a->to_end) land(j);
  }

  void if_(const token &opener) {
    open_scope os(this, opener, "IF");
    ++ti;
    condition();
    arms a;
    a.next = jump(op_JUMPFALSE);
    for (;;) {
      block({"ELSEIF", "ELSE", "ENDIF", "END"});
      if (at_end()) missing(opener, "IF");
      const std::string w = word_of(si);
      if (w == "ELSEIF") {
        arm_condition(&a);
        continue;
      }
      if (w == "ELSE") {
        next_arm(&a);
        ++si;
        block({"ENDIF", "END"});
      }
      end_block(opener, {"ENDIF", "END"}, "IF");
      break;
    }
    close_arms(&a);
  }

  void case_(const token &opener) {
    open_scope os(this, opener, "DO CASE");
    ++ti;
    ++ti;
    end_of_statement();
    arms a;
    block({"CASE", "OTHERWISE", "ENDCASE", "END"});
    for (;;) {
      if (at_end()) missing(opener, "DO CASE");
      const std::string w = word_of(si);
      if (w == "CASE") {
        arm_condition(&a);
        block({"CASE", "OTHERWISE", "ENDCASE", "END"});
        continue;
      }
      if (w == "OTHERWISE") {
        next_arm(&a);
        ++si;
        block({"ENDCASE", "END"});
      }
      end_block(opener, {"ENDCASE", "END"}, "DO CASE");
      break;
    }
    close_arms(&a);
  }

  // Compiles a loop in the current unit: cond, the body until the end words, step, and the
  // backward jump to cond. The machine stack is empty at each of them (invariant 1).
  template <class Cond, class Step>
  void loop_unit(const token &opener, Cond cond, Step step, std::initializer_list<const char *> ends,
                 const char *what) {
    open_scope os(this, opener, what);
    loop_ctx l{units.back(), pos(), 0, 0, {}, {}};
    loop_stack.push_back(&l);
    ++loops;
    cond();
    l.to_exit.push_back(jump(op_JUMPFALSE));
    l.body = pos();
    l.lines_before = lines_set;
    block(ends);
    end_block(opener, ends, what);
    for (uint32_t x : l.to_next) land(x);
    step();
    const uint32_t back = pos() + 3 - l.start;
    if (back > 0xFFFF) throw compile_error{0, 0, "a block of code too long for one jump"};
    op16(op_LOOPBACK, static_cast<uint16_t>(back));
    for (uint32_t x : l.to_exit) land(x);
    --loops;
    loop_stack.pop_back();
  }

  void while_(const token &opener) {
    ++ti;
    // The condition is compiled inside the loop's unit.
    const size_t cond_at = ti;
    const std::vector<token> *cond_tokens = tk;
    loop_unit(opener, [&] {
      tk = cond_tokens;
      ti = cond_at;
      condition();
    }, [] {}, {"ENDDO", "END"}, "DO WHILE");
  }

  void for_(const token &opener) {
    ++ti;
    const token vt = cur();
    if (vt.kind != T_NAME) fail_at(vt, "the name of the loop's variable expected");
    const lval v = name_ref(vt);
    ++ti;
    if (!accept(":=") && !accept("=")) fail_at(cur(), "':=' expected");
    auto store_v = [&] {
      if (v.kind == L_LOCAL) store_local(v.a);
      else store(v, [] {}, true);
    };
    expr();
    store_v();
    if (!accept_word("TO")) fail_at(cur(), "TO expected");
    const uint32_t limit = new_slot(opener);
    expr();
    store_local(limit);
    int step_sign = 1;
    bool step_const = true;
    int64_t step_value = 1;
    uint32_t step_slot = 0;
    if (accept_word("STEP")) {
      if (cur().kind == T_INT && peek().kind == T_END) {
        step_value = cur().ival;
        ++ti;
      } else if (is("-") && peek().kind == T_INT && peek(2).kind == T_END) {
        step_value = -peek().ival;
        ti += 2;
      } else {
        step_const = false;
        step_slot = new_slot(opener);
        expr();
        store_local(step_slot);
      }
      step_sign = step_value < 0 ? -1 : 1;
    }
    end_of_statement();
    loop_unit(opener, [&] {
      if (step_const) {
        load(v, false);
        push_local(limit);
        op(op_SWAP);
        op(step_sign > 0 ? op_LE : op_GE);
      } else {
        // (step >= 0 .AND. v <= limit) .OR. (step < 0 .AND. v >= limit)
        push_local(step_slot); op(op_PUSHZERO); op(op_SWAP); op(op_GE);
        load(v, false); push_local(limit); op(op_SWAP); op(op_LE);
        op(op_AND);
        push_local(step_slot); op(op_PUSHZERO); op(op_SWAP); op(op_LT);
        load(v, false); push_local(limit); op(op_SWAP); op(op_GE);
        op(op_AND);
        op(op_OR);
      }
    }, [&] {
      if (step_const && step_value == 1 && v.kind == L_LOCAL && v.a <= 255 && limit <= 255) {
        // The turn of a LONGINT counter below its limit goes straight back to the body;
        // any other falls to the general step and test.
        // A body of one statement that sets no other line (no block, no sequence) leaves
        // the line slot as its LINE set it: the turn may go back past that LINE.
        const loop_ctx &l = *loop_stack.back();
        const bool one_line = lines_set == l.lines_before + 1 && (*out)[l.body] == op_LINE;
        const uint32_t back = pos() + 5 - (l.body + (one_line ? 5 : 0));
        if (back > 0xFFFF) throw compile_error{0, 0, "a block of code too long for one jump"};
        op16(op_FORINC, static_cast<uint16_t>(back));
        op(static_cast<uint8_t>(v.a));
        op(static_cast<uint8_t>(limit));
      }
      load(v, false);
      if (step_const && step_value == 1) {
        op(op_INC);
      } else {
        if (step_const) push_int(step_value);
        else push_local(step_slot);
        op(op_SWAP);
        op(op_ADD);
      }
      store_v();
    }, {"NEXT", "ENDFOR"}, "FOR");
  }

  void sequence(const token &opener) {
    open_scope os(this, opener, "BEGIN SEQUENCE");
    ++ti;
    if (!accept_word("SEQUENCE")) fail_at(cur(), "SEQUENCE expected");
    end_of_statement();
    const uint32_t body = new_unit();
    uint32_t recover = 0xFFFF, slot = 0;
    {
      unit_ctx u{U_SEQ, body, &p->units[body].code, {}};
      code *saved = out;
      out = u.out;
      units.push_back(&u);
      block({"RECOVER", "END", "ENDSEQUENCE"});
      units.pop_back();
      out = saved;
      close_unit(u);
    }
    if (at_end()) missing(opener, "BEGIN SEQUENCE");
    if (word_of(si) == "RECOVER") {
      begin(si);
      const uint32_t line = st[si].line;
      ++si;
      ++ti;
      lval target;
      bool using_ = false;
      if (accept_word("USING")) {
        const token nt = cur();
        target = name_ref(nt);
        ++ti;
        using_ = true;
      }
      end_of_statement();
      recover = new_unit();
      unit_ctx u{U_SEQ, recover, &p->units[recover].code, {}};
      if (using_) slot = new_slot(opener);
      code *saved = out;
      out = u.out;
      units.push_back(&u);
      set_line(line);
      if (using_) {
        store(target, [&] { push_local(slot); }, true);
      }
      block({"END", "ENDSEQUENCE"});
      units.pop_back();
      out = saved;
      close_unit(u);
    }
    if (at_end() || !is_end_word(si, {"END", "ENDSEQUENCE"})) missing(opener, "BEGIN SEQUENCE");
    ++si;
    push_int(slot);
    push_int(recover);
    push_int(body);
    call_helper(h_seq, 3);
    dispatch_outcome(loops > 0);
  }

  void exit_loop(const token &t, bool exit) {
    ++ti;
    end_of_statement();
    if (!loops) fail_at(t, std::string(exit ? "EXIT" : "LOOP") + " outside a loop");
    unit_ctx &u = U();
    if (loop_ctx *l = inner_loop()) {
      (exit ? l->to_exit : l->to_next).push_back(jump(op_JUMP));
    } else {
      push_int(exit ? kExit : kLoop);
      u.to_end.push_back(jump(op_JUMP));
    }
  }

  void do_(const token &opener) {
    ++ti;
    const token nt = cur();
    const std::string n = name();
    std::vector<code> parts;
    code *saved = out;
    if (accept_word("WITH")) {
      for (;;) {
        parts.emplace_back();
        out = &parts.back();
        expr();
        out = saved;
        if (accept(",")) continue;
        break;
      }
    }
    end_of_statement();
    (void)opener;
    (void)nt;
    // As a call of the procedure with those arguments.
    const uint32_t k = static_cast<uint32_t>(parts.size());
    auto f = fn_index.find(n);
    if (f != fn_index.end()) {
      for (const code &c : parts) raw(c.data(), c.size());
      call_program(f->second, k);
    } else {
      call_named_parts(n.c_str(), parts);
    }
    op(op_POP);
  }

  // The database commands (commands.cpp of this directory); false when the statement is
  // none of them.
  bool command(const std::string &w);

  // --- functions ----------------------------------------------------------------------------
  void function_body(uint32_t fi) {
    cur_fn = fi;
    names = file_statics;
    loops = 0;
    function &f = p->fns[fi];
    f.unit = new_unit();
    f.slots = kFirstFree - 1;
    unit_ctx u{U_TOP, f.unit, &p->units[f.unit].code, {}};
    out = u.out;
    units.push_back(&u);
    {
      size_t end = si + (f.is_main ? 0 : 1);
      while (end < st.size() && !is_function_head(end)) ++end;
      shared = block_names(si, end);
    }
    if (!f.is_main) {
      // The header: FUNCTION name(params)
      begin(si);
      const token head = cur();
      ++si;
      if (accept_word("STATIC")) {}
      ++ti;  // FUNCTION / PROCEDURE
      name();
      if (accept("(")) {
        if (!is(")")) {
          for (;;) {
            const token at = cur();
            const std::string pn = name();
            check_new(at, pn);
            names[pn] = var{V_LOCAL, new_slot(at)};
            ++f.params;
            if (accept(",")) continue;
            break;
          }
        }
        expect(")");
      }
      end_of_statement();
      (void)head;
      // Parameters that blocks use move to their shared variables.
      for (auto &nv : names) {
        if (nv.second.kind != V_LOCAL || !shared.count(nv.first)) continue;
        const uint32_t sym = shared_symbol(nv.first);
        op32(op_PUSHSYM, sym);
        push_local(nv.second.slot);
        call_helper(h_private, 2);
        op(op_POP);
        nv.second = var{V_SHARED, sym};
      }
    }
    block({});
    units.pop_back();
    close_unit(u);
    f.desc = frame_desc{1, 4, f.slots | ZU_ROOT_USUAL};
  }

  bool is_function_head(size_t i) const {
    if (keyword_at(i, "FUNCTION") || keyword_at(i, "PROCEDURE")) return true;
    return word_of(i) == "STATIC" && (word_of(i, 1) == "FUNCTION" || word_of(i, 1) == "PROCEDURE");
  }

  void scan_functions() {
    // The main procedure first: the statements before the first FUNCTION or PROCEDURE.
    p->fns.emplace_back();
    p->fns[0].name = "MAIN";
    p->fns[0].is_main = true;
    p->fns[0].line = 1;
    for (size_t i = 0; i < st.size(); ++i) {
      if (!is_function_head(i)) continue;
      const size_t k = word_of(i) == "STATIC" ? 2 : 1;
      if (k >= st[i].t.size() || st[i].t[k].kind != T_NAME) fail_at(st[i].t[k < st[i].t.size() ? k : 0], "a function name expected");
      const token &nt = st[i].t[k];
      if (fn_index.count(nt.text)) fail_at(nt, "function " + nt.text + " is defined twice");
      function f;
      f.name = nt.text;
      f.line = nt.line;
      fn_index[nt.text] = static_cast<uint32_t>(p->fns.size());
      p->fns.push_back(f);
    }
    for (uint32_t i = 0; i < p->fns.size(); ++i) {
      function &f = p->fns[i];
      f.sym = SysAddAtom(f.name.c_str());
      // A function an earlier program defined (a session typing it again) takes over that
      // program's stub, so that every call bound to it reaches the new definition.
      if (i > 0 && stub_index(FunctionSym2Ptr(f.sym), &f.stub)) continue;
      if (!claim_stub(p, i, &f.stub)) throw compile_error{f.line, 1, "too many functions"};
    }
    // The function table: names, then (address, declared parameters) pairs. The main
    // procedure is not in it.
    const uint32_t n = static_cast<uint32_t>(p->fns.size() - 1);
    p->table.assign(3 * n, 0);
    for (uint32_t i = 0; i < n; ++i) {
      const function &f = p->fns[i + 1];
      p->table[i] = f.sym;
      p->table[n + 2 * i] = stub_address(f.stub);
      p->table[n + 2 * i + 1] = 0;  // filled once the headers are compiled
    }
  }

  void run() {
    register_helpers();
    scan_functions();
    // Declared parameter counts are known from the headers; find them before registering
    // so that macros pad their calls.
    // Main procedure: statements up to the first function head.
    si = 0;
    function_body(0);
    p->starts_at_first_function = !main_has_code && p->fns.size() > 1;
    for (uint32_t i = 1; i < p->fns.size(); ++i) {
      if (at_end() || !is_function_head(si)) {
        begin(si < st.size() ? si : st.size() - 1);
        fail_at(cur(), "unexpected statement");
      }
      function_body(i);
    }
    // The static initialisers run first in the main procedure.
    code &m = p->units[p->fns[0].unit].code;
    m.insert(m.begin(), static_init.begin(), static_init.end());
    const uint32_t n = static_cast<uint32_t>(p->fns.size() - 1);
    for (uint32_t i = 0; i < n; ++i) p->table[n + 2 * i + 1] = p->fns[i + 1].params;
    if (n) zu::modules::register_module(nullptr, p->table.data(), n, nullptr);
    p->main_fn = 0;
    p->has_main = true;
  }
};


// --- database commands --------------------------------------------------------------------
// Each command compiles to calls of the host's table functions by name (bound now when the
// function exists, else found when the command runs), with FOR and WHILE conditions as
// code blocks and the scope clauses as the functions' NEXT, RECORD and REST arguments.

namespace {
const std::set<std::string> kClauseWords = {
    "ALL",    "NEXT",     "RECORD", "REST",  "FOR",       "WHILE",  "TO",      "WITH",
    "ALIAS",  "NEW",      "SHARED", "EXCLUSIVE", "READONLY", "VIA", "INDEX", "ON",
    "FIELDS", "OFF",      "UNIQUE", "DESCENDING", "ADDITIVE"};
}

// The text of tokens [from, to) of the statement as the source wrote them.
std::string compiler_source_text(const std::vector<token> &t, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to && t[i].kind != T_END; ++i) {
    if (!s.empty() && !(t[i].kind == T_OP && (t[i].text == "(" || t[i].text == ")" || t[i].text == "," ||
                                               t[i].text == "->" || t[i].text == "[" || t[i].text == "]")) &&
        !(t[i - 1].kind == T_OP && (t[i - 1].text == "(" || t[i - 1].text == "->" || t[i - 1].text == "[")))
      s += ' ';
    s += t[i].raw.empty() ? t[i].text : t[i].raw;
  }
  return s;
}

struct scope_clauses {
  code for_block, while_block, next, record;
  bool has_for = false, has_while = false, has_next = false, has_record = false, rest = false, all = false;
  bool any() const { return has_for || has_while || has_next || has_record || rest || all; }
};

bool compiler::command(const std::string &w) {
  // A file or alias name: a string, a parenthesised expression, or the words and dots of a
  // bare name as written.
  auto file_name = [&](code *into) {
    code *saved = out;
    out = into;
    if (cur().kind == T_STR) {
      inline_string(cur().text);
      ++ti;
    } else if (is("(")) {
      ++ti;
      expr();
      expect(")");
    } else {
      std::string n;
      while (cur().kind != T_END && !(cur().kind == T_NAME && kClauseWords.count(cur().text) && !n.empty()) &&
             !is(",")) {
        n += cur().raw.empty() ? cur().text : cur().raw;
        ++ti;
      }
      if (n.empty()) fail_at(cur(), "a file name expected");
      inline_string(n);
    }
    out = saved;
  };
  auto cond_block = [&](code *into) {
    code *saved = out;
    out = into;
    emit_block({}, 0, [&] { expr(); });
    out = saved;
  };
  auto value_into = [&](code *into) {
    code *saved = out;
    out = into;
    expr();
    out = saved;
  };
  auto scope = [&](scope_clauses &sc) {
    for (;;) {
      if (accept_word("ALL")) sc.all = true;
      else if (accept_word("REST")) sc.rest = true;
      else if (accept_word("NEXT")) { sc.has_next = true; value_into(&sc.next); }
      else if (accept_word("RECORD")) { sc.has_record = true; value_into(&sc.record); }
      else if (accept_word("FOR")) { sc.has_for = true; cond_block(&sc.for_block); }
      else if (accept_word("WHILE")) { sc.has_while = true; cond_block(&sc.while_block); }
      else return;
    }
  };
  auto nil_part = [] { return code{op_PUSHNIL}; };
  auto logic_part = [](bool v) { return code{v ? op_PUSHTRUE : op_PUSHFALSE}; };
  // for, while, next, record, rest: the tail of DbEval, DbCopy, DbSort, DbAppendFrom.
  auto scope_parts = [&](const scope_clauses &sc, std::vector<code> &parts) {
    parts.push_back(sc.has_for ? sc.for_block : nil_part());
    parts.push_back(sc.has_while ? sc.while_block : nil_part());
    parts.push_back(sc.has_next ? sc.next : nil_part());
    parts.push_back(sc.has_record ? sc.record : nil_part());
    parts.push_back(sc.rest ? logic_part(true) : nil_part());
  };
  auto call0 = [&](const char *fn) {
    call_named_parts(fn, {});
    op(op_POP);
  };
  auto done = [&] {
    end_of_statement();
    return true;
  };
  // A list of names as an ARRAY of their texts (FIELDS a, b / ON a /D, b).
  auto name_list = [&](bool with_order) {
    code c;
    code *saved = out;
    out = &c;
    uint32_t k = 0;
    for (;;) {
      std::string n = name();
      if (is("->")) {
        ++ti;
        n += "->" + name();
      }
      if (with_order && accept("/")) n += "/" + name();
      inline_string(n);
      ++k;
      if (accept(",")) continue;
      break;
    }
    op32(op_ARRAYBUILD, k);
    out = saved;
    return c;
  };
  const token first = cur();
  if (w == "USE") {
    ++ti;
    if (cur().kind == T_END) {
      call0("DBCLOSEAREA");
      return true;
    }
    code file, alias = nil_part(), via = nil_part(), shared = nil_part();
    bool fresh = false, readonly = false;
    std::vector<code> indexes;
    file_name(&file);
    for (;;) {
      if (accept_word("ALIAS")) {
        alias.clear();
        file_name(&alias);
      } else if (accept_word("NEW")) fresh = true;
      else if (accept_word("SHARED")) shared = logic_part(true);
      else if (accept_word("EXCLUSIVE")) shared = logic_part(false);
      else if (accept_word("READONLY")) readonly = true;
      else if (accept_word("VIA")) { via.clear(); file_name(&via); }
      else if (accept_word("INDEX")) {
        for (;;) {
          indexes.emplace_back();
          file_name(&indexes.back());
          if (accept(",")) continue;
          break;
        }
      } else break;
    }
    end_of_statement();
    call_named_parts("DBUSEAREA", {logic_part(fresh), via, file, alias, shared, logic_part(readonly)});
    op(op_POP);
    for (const code &c : indexes) {
      call_named_parts("ORDLISTADD", {c});
      op(op_POP);
    }
    return true;
  }
  if (w == "SELECT") {
    ++ti;
    code area;
    if (cur().kind == T_NAME && peek().kind == T_END) {
      code c;
      code *saved = out;
      out = &c;
      inline_string(cur().text);
      out = saved;
      area = c;
      ++ti;
    } else {
      value_into(&area);
    }
    end_of_statement();
    call_named_parts("DBSELECTAREA", {area});
    op(op_POP);
    return true;
  }
  if (w == "SKIP") {
    ++ti;
    code n = code{op_PUSHONE};
    if (cur().kind != T_END) {
      n.clear();
      value_into(&n);
    }
    done();
    call_named_parts("DBSKIP", {n});
    op(op_POP);
    return true;
  }
  if (w == "GO" || w == "GOTO") {
    ++ti;
    if (accept_word("TOP")) { done(); call0("DBGOTOP"); return true; }
    if (accept_word("BOTTOM")) { done(); call0("DBGOBOTTOM"); return true; }
    code n;
    value_into(&n);
    done();
    call_named_parts("DBGOTO", {n});
    op(op_POP);
    return true;
  }
  if (w == "APPEND") {
    ++ti;
    if (accept_word("BLANK")) { done(); call0("DBAPPEND"); return true; }
    if (!accept_word("FROM")) fail_at(cur(), "BLANK or FROM expected");
    code file, fields = nil_part();
    file_name(&file);
    if (accept_word("FIELDS")) fields = name_list(false);
    scope_clauses sc;
    scope(sc);
    if (accept_word("VIA")) { code via; file_name(&via); }
    done();
    std::vector<code> parts{file, fields};
    scope_parts(sc, parts);
    call_named_parts("DBAPPENDFROM", parts);
    op(op_POP);
    return true;
  }
  if (w == "REPLACE") {
    ++ti;
    // f WITH v, ...: the stores, in a block when a scope or condition is given.
    const size_t list_at = ti;
    // First walk: find the clauses after the list.
    {
      code scratch;
      code *saved = out;
      out = &scratch;
      for (;;) {
        const token nt = cur();
        if (nt.kind != T_NAME) fail_at(nt, "a field name expected");
        ++ti;
        if (accept("->")) name();
        if (!accept_word("WITH")) fail_at(cur(), "WITH expected");
        expr();
        if (accept(",")) continue;
        break;
      }
      out = saved;
    }
    scope_clauses sc;
    scope(sc);
    end_of_statement();
    const size_t end_at = ti;
    auto stores = [&] {
      ti = list_at;
      for (;;) {
        const token nt = cur();
        ++ti;
        lval target{L_FIELD, SysAddAtom(nt.text.c_str())};
        if (accept("->")) {
          const std::string f = name();
          target = nt.text == "M" || nt.text == "MEMVAR" ? lval{L_MEMVAR, SysAddAtom(f.c_str())}
                                                        : lval{L_ALIASFIELD, SysAddAtom(f.c_str()), SysAddAtom(nt.text.c_str())};
        }
        accept_word("WITH");
        store(target, [&] { expr(); }, true);
        if (accept(",")) continue;
        break;
      }
    };
    if (!sc.any()) {
      stores();
    } else {
      code blk;
      code *saved = out;
      out = &blk;
      emit_block({}, 0, [&] {
        stores();
        op(op_PUSHNIL);
      });
      out = saved;
      std::vector<code> parts{blk};
      scope_parts(sc, parts);
      call_named_parts("DBEVAL", parts);
      op(op_POP);
    }
    ti = end_at;
    return true;
  }
  if (w == "DELETE" || w == "RECALL") {
    ++ti;
    scope_clauses sc;
    scope(sc);
    done();
    const char *fn = w == "DELETE" ? "DBDELETE" : "DBRECALL";
    if (!sc.any()) {
      call0(fn);
      return true;
    }
    code blk;
    code *saved = out;
    out = &blk;
    emit_block({}, 0, [&] { call_named_parts(fn, {}); });
    out = saved;
    std::vector<code> parts{blk};
    scope_parts(sc, parts);
    call_named_parts("DBEVAL", parts);
    op(op_POP);
    return true;
  }
  if (w == "PACK" || w == "ZAP" || w == "REINDEX" || w == "CONTINUE") {
    ++ti;
    done();
    call0(w == "PACK" ? "DBPACK" : w == "ZAP" ? "DBZAP" : w == "REINDEX" ? "DBREINDEX" : "DBCONTINUE");
    return true;
  }
  if (w == "LOCATE") {
    ++ti;
    scope_clauses sc;
    scope(sc);
    done();
    if (!sc.has_for) fail_at(first, "LOCATE needs a FOR condition");
    call_named_parts("DBLOCATE", {sc.for_block, sc.has_while ? sc.while_block : nil_part(),
                                  sc.has_next ? sc.next : nil_part(),
                                  sc.has_record ? sc.record : nil_part(),
                                  sc.rest ? logic_part(true) : nil_part()});
    op(op_POP);
    return true;
  }
  if (w == "SEEK") {
    ++ti;
    code key;
    value_into(&key);
    done();
    call_named_parts("DBSEEK", {key});
    op(op_POP);
    return true;
  }
  if (w == "INDEX") {
    ++ti;
    if (!accept_word("ON")) fail_at(cur(), "ON expected");
    const size_t key_at = ti;
    code key_block;
    cond_block(&key_block);
    const std::string key_text = compiler_source_text(*tk, key_at, ti);
    if (!accept_word("TO")) fail_at(cur(), "TO expected");
    code file;
    file_name(&file);
    bool unique = false, descending = false;
    code for_block, for_str;
    bool has_for = false;
    for (;;) {
      if (accept_word("UNIQUE")) unique = true;
      else if (accept_word("DESCENDING")) descending = true;
      else if (accept_word("FOR")) {
        has_for = true;
        const size_t for_at = ti;
        cond_block(&for_block);
        code *saved = out;
        out = &for_str;
        inline_string(compiler_source_text(*tk, for_at, ti));
        out = saved;
      }
      else break;
    }
    done();
    code key_str;
    {
      code *saved = out;
      out = &key_str;
      inline_string(key_text);
      out = saved;
    }
    // The condition and the direction go to the order's creation conditions first.
    if (has_for || descending) {
      // OrdCondSet(cFor, bFor, lAll, bWhile, bEval, nInterval, nStart, nNext, nRecord, lRest,
      // lDescend): the host's order of the creation conditions.
      call_named_parts("ORDCONDSET", {has_for ? for_str : nil_part(), has_for ? for_block : nil_part(),
                                      nil_part(), nil_part(), nil_part(), nil_part(), nil_part(),
                                      nil_part(), nil_part(), nil_part(), logic_part(descending)});
      op(op_POP);
    }
    call_named_parts("ORDCREATE", {file, nil_part(), key_str, key_block, logic_part(unique)});
    op(op_POP);
    return true;
  }
  if (w == "LIST" || w == "DISPLAY") {
    ++ti;
    if (accept_word("STRUCTURE")) {
      done();
      call0("(DISPLAYSTRUCTURE)");
      return true;
    }
    // The values to show: an expression list up to the clauses, or every field.
    bool off = accept_word("OFF");
    std::vector<code> values;
    while (cur().kind != T_END && !(cur().kind == T_NAME && kClauseWords.count(cur().text))) {
      values.emplace_back();
      code *saved = out;
      out = &values.back();
      blocks.emplace_back();
      expr();
      blocks.pop_back();
      out = saved;
      if (!accept(",")) break;
    }
    scope_clauses sc;
    for (;;) {
      scope(sc);
      if (accept_word("OFF")) { off = true; continue; }
      break;
    }
    done();
    // One record's line: the record number (unless OFF), then the values.
    auto line = [&] {
      std::vector<code> parts;
      parts.push_back(logic_part(off));
      for (const code &v : values) parts.push_back(v);
      call_named_parts("(LISTRECORD)", parts);
    };
    if (w == "DISPLAY" && !sc.any()) {
      line();
      op(op_POP);
      return true;
    }
    code blk;
    code *saved = out;
    out = &blk;
    emit_block({}, 0, line);
    out = saved;
    std::vector<code> parts{blk};
    scope_parts(sc, parts);
    call_named_parts("DBEVAL", parts);
    op(op_POP);
    return true;
  }
  if (w == "COUNT" || w == "SUM" || w == "AVERAGE") {
    ++ti;
    // SUM a, b TO x, y: one hidden PRIVATE per value (and the count), a DbEval that adds
    // to them, then the stores into the targets.
    std::vector<code> values;
    if (w != "COUNT") {
      for (;;) {
        values.emplace_back();
        code *saved = out;
        out = &values.back();
        blocks.emplace_back();
        expr();
        blocks.pop_back();
        out = saved;
        if (!accept(",")) break;
      }
    }
    scope_clauses sc;
    scope(sc);
    if (!accept_word("TO")) fail_at(cur(), "TO expected");
    std::vector<lval> targets;
    for (;;) {
      const token nt = cur();
      if (nt.kind != T_NAME) fail_at(nt, "a variable expected");
      targets.push_back(name_ref(nt));
      ++ti;
      if (!accept(",")) break;
    }
    scope(sc);
    done();
    const size_t n = w == "COUNT" ? 1 : values.size();
    if (targets.size() != n) fail_at(first, "as many variables after TO as values expected");
    std::vector<uint32_t> acc;
    for (size_t i = 0; i <= n; ++i) {
      acc.push_back(SysAddAtom(("(ACC" + std::to_string(i) + ")").c_str()));
      op32(op_PUSHSYM, acc.back());
      op(op_PUSHZERO);
      call_helper(h_private, 2);
      op(op_POP);
      // A PRIVATE of this name made by an earlier command of the function stays; reset it.
      op(op_PUSHZERO);
      op32(op_STOREMEMVAR, acc.back());
      op(op_POP);
    }
    code blk;
    code *saved = out;
    out = &blk;
    emit_block({}, 0, [&] {
      // acc[n] counts the records; acc[i] sums value i.
      for (size_t i = 0; i < values.size(); ++i) {
        op32(op_PUSHMEMVAR, acc[i]);
        raw(values[i].data(), values[i].size());
        op(op_SWAP);
        op(op_ADD);
        op32(op_STOREMEMVAR, acc[i]);
        op(op_POP);
      }
      op32(op_PUSHMEMVAR, acc[n]);
      op(op_INC);
      op32(op_STOREMEMVAR, acc[n]);
    });
    out = saved;
    std::vector<code> parts{blk};
    scope_parts(sc, parts);
    call_named_parts("DBEVAL", parts);
    op(op_POP);
    for (size_t i = 0; i < n; ++i) {
      store(targets[i], [&] {
        if (w == "COUNT") {
          op32(op_PUSHMEMVAR, acc[n]);
        } else if (w == "SUM") {
          op32(op_PUSHMEMVAR, acc[i]);
        } else {
          // AVERAGE: the sum over the count, 0 for no records.
          op32(op_PUSHMEMVAR, acc[n]);
          const uint32_t none = jump(op_JUMPFALSE);
          op32(op_PUSHMEMVAR, acc[i]);
          op32(op_PUSHMEMVAR, acc[n]);
          op(op_SWAP);
          op(op_DIV);
          const uint32_t past = jump(op_JUMP);
          land(none);
          op(op_PUSHZERO);
          land(past);
        }
      }, true);
    }
    return true;
  }
  if (w == "COPY") {
    ++ti;
    const bool structure = accept_word("STRUCTURE");
    if (!accept_word("TO")) fail_at(cur(), "TO expected");
    code file, fields = nil_part();
    file_name(&file);
    if (accept_word("FIELDS")) fields = name_list(false);
    scope_clauses sc;
    scope(sc);
    if (accept_word("VIA")) { code via; file_name(&via); }
    done();
    if (structure) {
      call_named_parts("DBCOPYSTRUCT", {file, fields});
    } else {
      std::vector<code> parts{file, fields};
      scope_parts(sc, parts);
      call_named_parts("DBCOPY", parts);
    }
    op(op_POP);
    return true;
  }
  if (w == "SORT") {
    ++ti;
    if (!accept_word("TO")) fail_at(cur(), "TO expected");
    code file;
    file_name(&file);
    if (!accept_word("ON")) fail_at(cur(), "ON expected");
    const code keys = name_list(true);
    scope_clauses sc;
    scope(sc);
    done();
    std::vector<code> parts{file, keys};
    scope_parts(sc, parts);
    call_named_parts("DBSORT", parts);
    op(op_POP);
    return true;
  }
  if (w == "CLOSE") {
    ++ti;
    if (accept_word("ALL") || accept_word("DATABASES")) { done(); call0("DBCLOSEALL"); return true; }
    if (accept_word("INDEXES")) { done(); call0("ORDLISTCLEAR"); return true; }
    done();
    call0("DBCLOSEAREA");
    return true;
  }
  if (w == "SET") {
    ++ti;
    const token what = cur();
    const std::string s = name();
    auto on_off = [&](const char *fn) {
      bool v;
      if (accept_word("ON")) v = true;
      else if (accept_word("OFF")) v = false;
      else if (accept("(")) {
        code c;
        value_into(&c);
        expect(")");
        done();
        call_named_parts(fn, {c});
        op(op_POP);
        return true;
      } else fail_at(cur(), "ON or OFF expected");
      done();
      call_named_parts(fn, {logic_part(v)});
      op(op_POP);
      return true;
    };
    auto to_value = [&](const char *fn, bool as_name) {
      accept_word("TO");
      code c;
      if (cur().kind == T_END) c.push_back(op_PUSHNIL);
      else if (as_name) file_name(&c);
      else value_into(&c);
      done();
      call_named_parts(fn, {c});
      op(op_POP);
      return true;
    };
    if (s == "DELETED") return on_off("SETDELETED");
    if (s == "CENTURY") return on_off("SETCENTURY");
    if (s == "EXCLUSIVE") return on_off("SETEXCLUSIVE");
    if (s == "SOFTSEEK") return on_off("SETSOFTSEEK");
    if (s == "DECIMALS") return to_value("SETDECIMAL", false);
    if (s == "EPOCH") return to_value("SETEPOCH", false);
    if (s == "DEFAULT") return to_value("SETDEFAULT", true);
    if (s == "PATH") return to_value("SETPATH", true);
    if (s == "ORDER") return to_value("ORDSETFOCUS", false);
    if (s == "DATE") {
      static const std::map<std::string, int> countries = {
          {"AMERICAN", 1}, {"ANSI", 2}, {"BRITISH", 3}, {"FRENCH", 4}, {"GERMAN", 5},
          {"ITALIAN", 6},  {"JAPAN", 7}, {"USA", 8}};
      accept_word("FORMAT");
      accept_word("TO");
      if (cur().kind == T_STR) {
        code c;
        file_name(&c);
        done();
        call_named_parts("SETDATEFORMAT", {c});
        op(op_POP);
        return true;
      }
      const token ct = cur();
      auto it = countries.find(name());
      if (it == countries.end()) fail_at(ct, "a date format or country name expected");
      done();
      code c;
      code *saved = out;
      out = &c;
      push_int(it->second);
      out = saved;
      call_named_parts("SETDATECOUNTRY", {c});
      op(op_POP);
      return true;
    }
    if (s == "FILTER") {
      accept_word("TO");
      if (cur().kind == T_END) {
        done();
        call0("DBCLEARFILTER");
        return true;
      }
      const size_t at = ti;
      code blk;
      cond_block(&blk);
      code text;
      {
        code *saved = out;
        out = &text;
        inline_string(compiler_source_text(*tk, at, ti));
        out = saved;
      }
      done();
      call_named_parts("DBSETFILTER", {blk, text});
      op(op_POP);
      return true;
    }
    if (s == "INDEX") {
      accept_word("TO");
      std::vector<code> files;
      while (cur().kind != T_END) {
        files.emplace_back();
        file_name(&files.back());
        if (!accept(",")) break;
      }
      accept_word("ADDITIVE");
      done();
      call0("ORDLISTCLEAR");
      for (const code &c : files) {
        call_named_parts("ORDLISTADD", {c});
        op(op_POP);
      }
      return true;
    }
    fail_at(what, "SET " + s + " is not a setting this language knows");
  }
  return false;
}

}  // namespace

int complete(const std::string &text) {
  std::vector<statement> st;
  try {
    st = lex(text);
  } catch (const compile_error &e) {
    // An open comment may close on a later line; anything else is for the compiler to say.
    return e.what == "comment not closed" ? 0 : 1;
  }
  int depth = 0;
  bool in_function = false;
  for (const statement &s : st) {
    const token &a = s.t[0];
    if (a.kind != T_NAME) continue;
    if (s.t.size() > 1 && s.t[1].kind == T_OP &&
        (s.t[1].text == ":=" || s.t[1].text == "=" || s.t[1].text == "[" || s.t[1].text == ":" ||
         s.t[1].text == "->" || compiler::is_assign_op(s.t[1])))
      continue;
    const std::string &w = a.text;
    const std::string w2 = s.t.size() > 1 && s.t[1].kind == T_NAME ? s.t[1].text : "";
    if (w == "FUNCTION" || w == "PROCEDURE" || (w == "STATIC" && (w2 == "FUNCTION" || w2 == "PROCEDURE"))) {
      if (depth) return -1;
      in_function = true;
    } else if (w == "RETURN" && depth == 0) {
      in_function = false;
    } else if (w == "IF" || w == "WHILE" || w == "FOR" || (w == "DO" && (w2 == "WHILE" || w2 == "CASE")) ||
               (w == "BEGIN" && w2 == "SEQUENCE")) {
      ++depth;
    } else if (w == "ENDIF" || w == "ENDDO" || w == "NEXT" || w == "ENDFOR" || w == "ENDCASE" ||
               w == "END" || w == "ENDSEQUENCE") {
      if (--depth < 0) return -1;
    }
  }
  return depth == 0 && !in_function ? 1 : 0;
}

bool compile(program *p, const std::string &text, std::string *message) {
  std::vector<std::string> lines;
  {
    size_t b = 0;
    for (;;) {
      const size_t e = text.find('\n', b);
      lines.push_back(text.substr(b, e == std::string::npos ? std::string::npos : e - b));
      if (e == std::string::npos) break;
      b = e + 1;
    }
  }
  compiler c;
  c.p = p;
  try {
    c.st = lex(text);
    c.run();
  } catch (const compile_error &e) {
    std::string where = p->file + ":" + std::to_string(e.line) + ":" + std::to_string(e.col) + ": ";
    *message = where + e.what;
    if (e.line >= 1 && e.line <= lines.size()) {
      std::string l = lines[e.line - 1];
      if (!l.empty() && l.back() == '\r') l.pop_back();
      std::string caret;
      for (uint32_t i = 1; i < e.col && i <= l.size(); ++i) caret += l[i - 1] == '\t' ? '\t' : ' ';
      *message += "\n  " + l + "\n  " + caret + "^";
    }
    return false;
  }
  return true;
}

}  // namespace zu::lang
