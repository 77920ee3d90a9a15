// zuleno: the command-line host of the runtime.
//
//   zuleno                  on a terminal, an interactive session (session.cpp); without
//                           one, the lines of standard input run as a script
//   zuleno FILE [ARGS...]   runs the lines of FILE ("-": standard input); Args() answers
//                           the ARGS
//   zuleno -e TEXT          runs TEXT as one line; a bare expression also prints its value
//   --load FILE             (before any of these, repeatable) loads a native extension first
//   zuleno --help | --version | --functions-md
//
// A line is an expression of the macro language, compiled with MCompile and run with
// MExec; "? a, b" prints the text forms of the values separated by one space, on a line of
// its own, "?? a, b" the same where the output stands. Blank lines and lines starting with
// "//" or "*" are skipped; QUIT ends the program. A script's first line starting with "#!"
// is skipped, so that scripts may run as commands.
//
// A script is read as a sequence of units, one per line today (read_unit); the lines keep
// their numbers for messages, so that a unit of several lines can take their place.
//
// Text crosses between the outside's character set and the runtime's code page in
// charset.cpp: lines and arguments on the way in, values and messages on the way out.
//
// The host starts the runtime as an application does: first with its error generator
// (DEFERRORGEN), then a second module whose function table names the library functions
// that macros may call. The macro compiler calls functions with the counted convention,
// so functions the library exports as standard calls are reached through the counted
// wrappers that the fn_*.cpp files declare (host.h).
//
// Errors: the generator copies what the error record says, with the texts of nation
// support, and answers an instance of the host's class ERROR filled from that copy
// (error_class.cpp), whose fields a program's own error block reads (e:genCode,
// e:description, ...). The host's error block writes the report to standard error and
// leaves the line through BREAK to the recovery label pushed around every line
// (session.cpp). A session then reads the next line; a script stops and the process ends
// with exit status 1. An error outside any line (no label to go back to) ends the process
// with status 1 at once.
#include <zuleno/callconv.h>
#include <zuleno/lang.h>
#include <zuleno/nation.h>
#include <zuleno/textform.h>
#include <zuleno/zuleno.h>

#include "host.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>


// The host's error block. A compiled code block is its entry address, preceded by the
// 16-bit word of its declared parameter count; the entry jumps to a counted-convention C
// function, which sees the count word and the error object where the evaluator put them.
__asm__(R"(
        .text
        .p2align 4
        .word   0x9090
        .word   1
        .globl  zuleno_error_block
        .hidden zuleno_error_block
        .type   zuleno_error_block, @function
zuleno_error_block:
        .cfi_startproc
        jmp     zuleno_error_block_impl
        .cfi_endproc
        .size   zuleno_error_block, .-zuleno_error_block
)");
extern "C" void zuleno_error_block(void);
extern "C" ZU_RESULT zuleno_error_block_impl(uint32_t count, USUAL error);

namespace zuhost {

bool load_library(const char *name);  // fn_items.cpp

// --- where messages come from ---------------------------------------------------------------

namespace {
std::string source_name = "-e";
unsigned source_line = 0;
bool interactive = false;
// Whether the last character written to standard output ended a line; a session starts the
// report of an error that cut a line short on a line of its own.
bool at_line_start = true;
}  // namespace

void set_source(const char *name, unsigned line) {
  source_name = name;
  source_line = line;
}

void set_interactive(bool on) { interactive = on; }
// --dialog: a session also shows its reports in the error dialog (a box under a display,
// the dialog's prompt on the terminal otherwise).
bool error_dialog = false;

void finish_output_line(bool always) {
  if (!at_line_start || always) {
    fputc('\n', stdout);
    at_line_start = true;
  }
  fflush(stdout);
}

void report(const std::string &what) {
  if (interactive) finish_output_line();
  fflush(stdout);
  std::string where;
  // Inside a program: the running function's file, line and name.
  char in_program[512];
  if (ZuLangWhere(in_program, sizeof in_program)) where = std::string(in_program) + ": ";
  else if (source_line) where = source_name + ":" + std::to_string(source_line) + ": ";
  else if (!source_name.empty()) where = source_name + ": ";
  fprintf(stderr, "%s%s\n", where.c_str(), from_runtime(what).c_str());
  fflush(stderr);
  if (interactive && error_dialog)
    ErrorMessageBox((where + what).c_str(), "zuleno", 0, ZU_BTN_DEFAULT | ZU_BTN_OK, 0);
}

void report_at(size_t column, const std::string &what) {
  if (source_line) {
    if (interactive) finish_output_line();
    fflush(stdout);
    fprintf(stderr, "%s:%u:%zu: %s\n", source_name.c_str(), source_line, column,
            from_runtime(what).c_str());
    fflush(stderr);
    return;
  }
  report(what);
}

std::string shown(const std::string &text, size_t max) {
  const size_t n = text.size() > max ? max : text.size();
  std::string out;
  out.reserve(n + 16);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      static const char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  if (n < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace zuhost

namespace {

using zuhost::report;

// --- the error path ------------------------------------------------------------------------

// The error as the generator saw it; its texts may lie in scratch areas that the error
// block's own work would overwrite, so they are copied at once. The fields the error
// object shows come first; the report also uses the arguments' texts and the system text.
struct error_copy : zuhost::error_fields {
  std::string args, os_text;
} last_error;

std::string text_of(USUAL u) {
  // Plain mode: no method of the program runs while an error is reported.
  const char *p = _AsPsz(u);
  return p ? p : "";
}

std::string safe(const char *s) { return s ? s : ""; }

std::string trimmed(const std::string &s) {
  size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Short words for the general codes, for errors whose record carries no description and
// for which nation support has no text: the descriptions of the general code table, none
// for a code without a description of its own.
constexpr bool neutral(const char *text) { return std::string_view(text) == ZU_EG_NO_TEXT; }

const char *general_text(uint32_t code) {
  switch (code) {
#define ZU_GENCODE(number, name, text) \
  case ZU_EG_##name: return neutral(text) ? nullptr : text;
#include <zuleno/gencodes.inc>
#undef ZU_GENCODE
    default: return nullptr;
  }
}

// The text of a STRING answered by nation support ("" for none), without the blanks and
// line ends around it.
std::string string_text(uint32_t s) {
  if (!s) return std::string();
  std::string t(reinterpret_cast<const char *>(s), SLen(s));
  size_t b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  return t.substr(b, t.find_last_not_of(" \t\r\n") - b + 1);
}

// Nation support's description of a general code and text of an operating-system code;
// empty when it has none (no nation library, or no such message).
std::string nation_general_text(uint32_t code) { return string_text(ErrString(code)); }
std::string nation_os_text(uint32_t code) { return string_text(DosErrString(code)); }

// A stand-in error object without fields, for when no instance of ERROR can be made (memory
// short): the host's block still reports from the copy kept above.
alignas(4) uint32_t error_object[4] = {8, 0x80 | ZU_K_OBJECT, 0, 0};

extern "C" ZU_RESULT ZU_CDECL zuleno_error_generator(uint32_t count, USUAL info) {
  last_error = error_copy{};
  if (ZU_COUNT_ARGS(count) == 0 || !info.value) return ZuResult(0, ZU_T_NIL);
  const ErrInfo &e = *reinterpret_cast<const ErrInfo *>(info.value);
  last_error.subsystem = safe(e.pszSubSystem);
  last_error.gen = e.dwGenCode;
  last_error.sub = e.dwSubCode;
  last_error.os = e.dwOsCode;
  last_error.severity = e.dwSeverity;
  last_error.tries = e.dwTries;
  last_error.can_retry = e.fCanRetry != 0;
  last_error.can_default = e.fCanDefault != 0;
  last_error.can_substitute = e.fCanSubstitute != 0;
  last_error.operation = safe(e.pszOperation);
  last_error.function = e.symFunc ? safe(SysGetAtomName(e.symFunc)) : safe(e.pszFuncName);
  last_error.description = safe(e.pszDescription);
  last_error.file = safe(e.pszFileName);
  // The first allocation: the arguments become the object's ARRAY while the record's list
  // still holds them as the raiser left them.
  zuhost::hold_error_args(e.pArgs);
  if (e.pArgs) {
    // A count word (low 16 bits: the number of arguments), the USUALs after it.
    const uint32_t n = ZU_COUNT_ARGS(*static_cast<const uint32_t *>(e.pArgs));
    const USUAL *v = reinterpret_cast<const USUAL *>(static_cast<const uint8_t *>(e.pArgs) + 4);
    for (uint32_t i = 0; i < n && i < 64; ++i) {
      if (i) last_error.args += ", ";
      last_error.args += zuhost::shown(trimmed(text_of(v[i])));
    }
  } else if (e.pszArg) {
    last_error.args = zuhost::shown(trimmed(e.pszArg));
  }
  // Nation texts last: they allocate, and the record's argument texts are copied by now.
  if (last_error.description.empty()) last_error.description = nation_general_text(e.dwGenCode);
  if (last_error.description.empty() && general_text(e.dwGenCode))
    last_error.description = general_text(e.dwGenCode);
  if (e.dwOsCode) last_error.os_text = nation_os_text(e.dwOsCode);
  const uint32_t obj = zuhost::new_error_object(last_error);
  if (obj) return ZuResult(obj, ZU_T_OBJECT);
  return ZuResult(reinterpret_cast<uint32_t>(&error_object[2]), ZU_T_OBJECT);
}

std::string error_report(const error_copy &e) {
  using zuhost::shown;
  std::string msg = "error " + (e.subsystem.empty() ? std::string("BASE") : shown(e.subsystem)) +
                    "/" + std::to_string(e.gen);
  if (e.sub) msg += "/" + std::to_string(e.sub);
  if (!e.description.empty()) msg += ": " + shown(e.description, std::string::npos);
  if (!e.operation.empty()) msg += "; operation " + shown(e.operation);
  if (!e.function.empty() && e.function != e.operation) msg += "; function " + shown(e.function);
  if (!e.args.empty()) msg += "; arguments " + e.args;
  if (!e.file.empty()) msg += "; file " + shown(e.file, std::string::npos);
  if (e.os) {
    msg += "; system code " + std::to_string(e.os);
    if (!e.os_text.empty()) msg += ": " + shown(e.os_text, std::string::npos);
  }
  return msg;
}

}  // namespace

extern "C" ZU_RESULT zuleno_error_block_impl(uint32_t, USUAL) {
  {
    // The report's strings are gone before the BREAK leaves this frame.
    report(error_report(last_error));
  }
  // Back to the recovery label of the line being run. The runtime's BREAK unwinds every
  // frame in between (the evaluator's, the raiser's, ours) and restores the state the
  // label recorded.
  if (CanBreak()) LabelJump(USUAL{last_error.gen, ZU_T_LONGINT});
  // No line to leave (or a label whose function has returned): nothing to go back to.
  fflush(nullptr);
  exit(1);
}

namespace {

// The module function table of the library functions: the atom numbers of all names,
// then (address, declared parameter count) pairs. RTInit keeps its address, so it lives
// until the process ends.
std::vector<uint32_t> function_table;

struct {
  uint32_t syms[1];
  uint32_t pairs[2];
} generator_table = {{378 /* DEFERRORGEN */}, {0, 1}};

bool start_runtime(const char *cmdline) {
  generator_table.pairs[0] = reinterpret_cast<uint32_t>(&zuleno_error_generator);
  if (RTInit(nullptr, 0, 1, &generator_table, cmdline, 1, nullptr, nullptr, nullptr, 0, 16, 0,
             0, 0, 0) != 0)
    return false;
  // The names exist as atoms only once the runtime is up: the library's functions come as a
  // second module.
  const std::vector<zuhost::function> &fns = zuhost::all_functions();
  const uint32_t n = static_cast<uint32_t>(fns.size());
  function_table.assign(3 * n, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t sym = SysAddAtom(fns[i].name);
    for (uint32_t j = 0; j < i; ++j)
      if (function_table[j] == sym) {
        fprintf(stderr, "zuleno: the function %s is registered twice\n", fns[i].name);
        return false;
      }
    function_table[i] = sym;
    function_table[n + 2 * i] = reinterpret_cast<uint32_t>(fns[i].fn);
    function_table[n + 2 * i + 1] = 0;
  }
  // This module also announces the one class the host declares, ERROR of the error objects.
  if (RTInit(nullptr, 1, n, function_table.data(), cmdline, 1, nullptr, nullptr, nullptr, 0, 16,
             0, 0, 0, 0) != 0)
    return false;
  if (!zuhost::declare_error_class()) {
    fprintf(stderr, "zuleno: the class ERROR of the error objects cannot be declared\n");
    return false;
  }
  ErrorBlock(1, USUAL{reinterpret_cast<uint32_t>(&zuleno_error_block), ZU_T_CODEBLOCK});
  return true;
}

// --- running lines ---------------------------------------------------------------------------

// The line being run, as given; compile errors show it with a caret under their place.
std::string current_line;
constexpr size_t kShownLine = 300;

// Reports the failure of the compilation just made, of the expression that starts at byte
// offset in the current line: the reason with the column in the line, then the line and a
// caret under the column.
void report_compile_error(size_t offset) {
  uint32_t column = 0;
  const char *why = MCompileError(&column);
  std::string reason = why && *why ? why : "the expression is not valid";
  size_t at = column ? offset + column - 1 : offset;
  if (at > current_line.size()) at = current_line.size();
  // Columns of the reason's own text follow the line, not the expression inside it.
  const std::string inner = " at column " + std::to_string(column);
  const size_t k = reason.rfind(inner);
  if (column && k != std::string::npos && k + inner.size() == reason.size())
    reason = reason.substr(0, k) + " at column " + std::to_string(at + 1);
  zuhost::report_at(at + 1, "does not compile: " + reason);
  // Tabs become blanks, so that the caret counts columns as the message does.
  std::string plain = current_line;
  for (char &c : plain)
    if (c == '\t') c = ' ';
  const std::string line = zuhost::shown(plain, kShownLine);
  std::string caret = zuhost::shown(plain.substr(0, at), kShownLine);
  const bool cut = caret.size() >= kShownLine;
  for (char &c : caret) c = ' ';
  fflush(stdout);
  fprintf(stderr, "  %s\n", zuhost::from_runtime(line).c_str());
  if (!cut) fprintf(stderr, "  %s^\n", caret.c_str());
  fflush(stderr);
}

// Compiles and runs one expression, which starts at byte offset in the current line; false
// (with the message written) when it does not compile.
bool evaluate(const std::string &text, size_t offset, USUAL *out) {
  uint32_t code = MCompile(Mem2String(text.data(), static_cast<uint32_t>(text.size())));
  if (!code) {
    report_compile_error(offset);
    return false;
  }
  *out = ZuUsualOf(MExec(code));
  return true;
}

// Splits "a, f(b, c), {d, e}" at the commas outside brackets and string literals. Strings
// are found as the macro compiler finds them: between double quotes, single quotes, or
// square brackets where a bracket cannot start an index (an index follows a name, a
// closing parenthesis, bracket or brace, or a colon).
bool is_name_start(char c) { return isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || isdigit(static_cast<unsigned char>(c)); }

// The words of the language that are not names, so that a bracket after them starts a
// string.
bool is_keyword(std::string word) {
  for (char &c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return word == "_TRUE" || word == "_FALSE" || word == "SELF" || word == "SUPER" ||
         word == "NIL" || word == "IF";
}

// The pieces as (start, length) in s.
std::vector<std::pair<size_t, size_t>> split_list(const std::string &s) {
  std::vector<std::pair<size_t, size_t>> out;
  const size_t n = s.size();
  size_t start = 0, i = 0;
  int depth = 0;
  bool index_next = false;  // a '[' here starts an index, not a string
  bool after_colon = false;
  while (i < n) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    const bool colon_before = after_colon;
    after_colon = false;
    if (is_name_start(c)) {
      const size_t b = i;
      while (i < n && is_name_char(s[i])) ++i;
      index_next = colon_before || !is_keyword(s.substr(b, i - b));
      continue;
    }
    if (isdigit(static_cast<unsigned char>(c))) {
      // Numbers and dates: nothing after them indexes.
      while (i < n && (isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      index_next = false;
      continue;
    }
    if (c == '.') {
      // The dotted words (.T., .AND., ...) as one piece; nothing after them indexes.
      size_t e = i + 1;
      while (e < n && isalpha(static_cast<unsigned char>(s[e]))) ++e;
      i = e < n && s[e] == '.' && e > i + 1 ? e + 1 : i + 1;
      index_next = false;
      continue;
    }
    if (c == '"' || c == '\'' || (c == '[' && !index_next)) {
      const char close = c == '[' ? ']' : c;
      const size_t end = s.find(close, i + 1);
      i = end == std::string::npos ? n : end + 1;
      index_next = false;
      continue;
    }
    ++i;
    index_next = false;
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      if (depth > 0) --depth;
      index_next = true;
    } else if (c == ':') {
      if (i < n && s[i] == '=') ++i;
      else after_colon = index_next = true;
    } else if (c == ',' && depth == 0) {
      out.emplace_back(start, i - 1 - start);
      start = i;
    }
  }
  out.emplace_back(start, n - start);
  return out;
}

std::string trim(const std::string &s, size_t *lead = nullptr) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (lead) *lead = b == std::string::npos ? s.size() : b;
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<char> out_buffer(65536);

void write_out(const char *p, size_t n) {
  if (!n) return;
  if (zuhost::charset_converts()) {
    const std::string t = zuhost::from_runtime(std::string(p, n));
    fwrite(t.data(), 1, t.size(), stdout);
  } else {
    fwrite(p, 1, n, stdout);
  }
  zuhost::at_line_start = p[n - 1] == '\n';
}

void write_char(char c) { write_out(&c, 1); }

// Writes the value's text as _QOutPtr writes it.
void print_value(USUAL u) {
  if (u.type == ZU_T_STRING && SLen(u.value) + 1 > out_buffer.size())
    out_buffer.resize(SLen(u.value) + 1);
  _SetQOutPtr(out_buffer.data(), static_cast<uint32_t>(out_buffer.size()));
  int32_t n = static_cast<int32_t>(ZuUsualOf(_QOutPtr(1, u)).value);
  if (n > 0) write_out(out_buffer.data(), static_cast<size_t>(n));
}

// "? list" (newline set) or "?? list"; the list starts at byte offset in the current line.
bool print_list(const std::string &list, size_t offset, bool newline) {
  size_t lead;
  std::string body = trim(list, &lead);
  offset += lead;
  struct item {
    std::string expr;
    size_t at;  // in the current line
  };
  std::vector<item> items;
  if (!body.empty()) {
    for (const auto &piece : split_list(body)) {
      size_t inner;
      std::string expr = trim(body.substr(piece.first, piece.second), &inner);
      items.push_back(item{expr, offset + piece.first + inner});
    }
    // The whole list compiles before any of it runs: a line that does not compile prints
    // nothing.
    for (const item &it : items) {
      if (it.expr.empty()) {
        zuhost::report_at(it.at + 1, "empty expression in the list: " + zuhost::shown(body));
        return false;
      }
      if (!MCompile(Mem2String(it.expr.data(), static_cast<uint32_t>(it.expr.size())))) {
        report_compile_error(it.at);
        return false;
      }
    }
  }
  // "?" writes on a line of its own, after what a "??" left open; with nothing to write it
  // only ends that line.
  if (newline && !zuhost::at_line_start) {
    write_char('\n');
    if (items.empty()) return true;
  }
  bool first = true;
  for (const item &it : items) {
    USUAL v;
    if (!evaluate(it.expr, it.at, &v)) return false;
    if (!first) write_char(' ');
    print_value(v);
    first = false;
  }
  if (newline) write_char('\n');
  return true;
}

}  // namespace

namespace zuhost {

// For the output functions of programs (fn_lang.cpp).
void print_usual(USUAL u) { print_value(u); }
void print_char(char c) { write_char(c); }

bool run_line(const std::string &raw, echo how) {
  current_line = raw;
  size_t lead;
  std::string line = trim(raw, &lead);
  if (line.empty() || line.compare(0, 2, "//") == 0 || line[0] == '*') return true;
  if (line.compare(0, 2, "??") == 0) return print_list(line.substr(2), lead + 2, false);
  if (line[0] == '?') return print_list(line.substr(1), lead + 1, true);
  USUAL v;
  if (!evaluate(line, lead, &v)) return false;
  if (how == echo::text_form) {
    print_value(v);
    write_char('\n');
  } else if (how == echo::for_people) {
    const std::string text = for_people(v);
    write_out(text.data(), text.size());
    write_char('\n');
  }
  return true;
}

}  // namespace zuhost

namespace {

// Reads one unit of the script (a line today) into *unit, its first line's number into
// *first; false at the end. Lines are converted from the outside's character set. A read
// cut short by the interrupt key answers false with *interrupted set; a read error, false
// with *err set.
struct script_reader {
  FILE *f;  // null once a file script has been read whole into text
  const char *name;
  unsigned number = 0;
  bool interrupted = false;
  int err = 0;
  std::string text;
  size_t at = 0;

  bool read_line(std::string *line) {
    line->clear();
    if (!f) {
      if (at >= text.size()) return false;
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      line->assign(text, at, end - at);
      at = end + 1;
      ++number;
      return true;
    }
    int c;
    for (;;) {
      c = fgetc(f);
      if (c == EOF && ferror(f)) {
        if (errno == EINTR) {
          clearerr(f);
          if (_InterruptTaken()) {
            interrupted = true;
            return false;
          }
          continue;
        }
        err = errno;
        return false;
      }
      if (c == EOF || c == '\n') break;
      *line += static_cast<char>(c);
    }
    if (c == EOF && line->empty()) return false;
    ++number;
    return true;
  }

  bool read_unit(std::string *unit, unsigned *first) {
    std::string raw;
    for (;;) {
      if (!read_line(&raw)) return false;
      // A first line "#!..." names the interpreter of a script run as a command.
      if (number == 1 && raw.compare(0, 2, "#!") == 0) continue;
      break;
    }
    *first = number;
    size_t lost = 0;
    *unit = zuhost::to_runtime(raw, &lost);
    if (lost) {
      zuhost::set_source(name, number);
      report("warning: " + std::to_string(lost) + " character" + (lost > 1 ? "s" : "") +
             " without a counterpart in the code page read as \"?\"");
    }
    return true;
  }
};

constexpr int kStatusInterrupted = 130;

// Runs the units of a script. The first that fails (does not compile, or ends in an error
// the error block reported) stops it with status 1; QUIT or the end of the script ends it
// with the status ErrorLevel holds; the interrupt key stops it with 130. A script that
// cannot be read (a directory, a read error) stops with status 2; the lines before the
// failure have run.
//
// A script file is read whole, and closed, before its first line runs: the program's file
// functions take descriptor numbers and must not reach the host's own (FRewind(3) re-reading
// the script forever, FClose(3) stopping it, a later file of the program taking the number
// and being closed by the host). Standard input is read as it comes, so that a pipe can feed
// a running program. The output is flushed after every unit, so that a line that closes
// standard output (FClose(1)) is reported at that line, with what came before it written.
int run_script(FILE *f, const char *name) {
  script_reader in{f, name, 0, false, 0, {}, 0};
  if (f != stdin) {
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) in.text.append(chunk, got);
    const bool failed = ferror(f) != 0;
    const int err = errno;
    fclose(f);
    in.f = nullptr;
    if (failed) {
      fflush(stdout);
      fprintf(stderr, "zuleno: cannot read %s: %s\n", name, strerror(err));
      return 2;
    }
  }
  // A file of statements and functions runs as one program (fn_lang.cpp).
  if (!in.f) {
    int status = 0;
    std::string text = in.text;
    if (text.compare(0, 2, "#!") == 0) text.replace(0, text.find('\n') == std::string::npos ? text.size() : text.find('\n'), "");
    if (zuhost::run_if_program(text, name, &status)) return status == 0 ? zuhost::exit_status() : status;
  }
  std::string unit;
  unsigned first;
  while (in.read_unit(&unit, &first)) {
    zuhost::set_source(name, first);
    if (zuhost::is_quit(unit)) return zuhost::exit_status();
    const zuhost::line_outcome r = zuhost::run_guarded(unit, zuhost::echo::none);
    if (r == zuhost::line_outcome::interrupted) return kStatusInterrupted;
    if (r != zuhost::line_outcome::done) return 1;
    if (fflush(stdout) != 0 || ferror(stdout)) {
      zuhost::report(std::string("cannot write the output: ") + strerror(errno));
      clearerr(stdout);  // reported here, once
      return 1;
    }
    // A request that came after the line's last safe point still stops the script here.
    if (_InterruptTaken()) {
      report("interrupted");
      return kStatusInterrupted;
    }
  }
  // The request may also have come with the end of the input, which the read saw first.
  if (in.interrupted || _InterruptTaken()) {
    zuhost::set_source(name, 0);
    report("interrupted");
    return kStatusInterrupted;
  }
  if (in.err) {
    fflush(stdout);
    fprintf(stderr, "zuleno: cannot read %s: %s\n", name, strerror(in.err));
    return 2;
  }
  return zuhost::exit_status();
}

const char kUsage[] =
    "usage: zuleno [--plain] [--raw]     an interactive session on a terminal; otherwise the\n"
    "                                    lines of standard input run as a script\n"
    "       zuleno [--raw] FILE [ARG...] run the lines of FILE (\"-\": standard input);\n"
    "                                    Args() answers the ARGs, ArgCount() their number\n"
    "       zuleno [--raw] -e TEXT       run TEXT as one line and show its value\n"
    "       zuleno --help                this text\n"
    "       zuleno --version             the runtime's version line\n"
    "       zuleno --functions-md        the list of functions as Markdown (docs/functions.md)\n"
    "       --load FILE                  before the above: load the native extension FILE first\n"
    "                                    (LoadLib(name) loads one from a program)\n"
    "A line is an expression of the macro language; \"? a, b\" prints values on a line of\n"
    "their own, \"?? a, b\" where the output stands; QUIT ends the program. A script's first\n"
    "line starting with \"#!\" is skipped. In a session, HELP lists the functions, HELP NAME\n"
    "describes one, Tab completes a name, Ctrl-C stops the line that runs, \"quit\" or end of\n"
    "input (Ctrl-D) ends it; --plain reads the session's lines without line editing and\n"
    "history (~/.zuleno_history). Text is converted between the locale's character set and\n"
    "the runtime's code page (Windows-1252); --raw passes bytes unchanged. --dialog also\n"
    "shows a session's error reports in the error dialog.\n"
    "Exit status: the ErrorLevel the program set (0 unless it set one) when every line ran;\n"
    "1 when a line ends in an error or does not compile (a script stops there), or the output\n"
    "cannot be written; 2 for a wrong command line or a script that cannot be read; 3 when\n"
    "the runtime ends the program after an internal error (such as an error inside the error\n"
    "block's handling of its own error); 130 when Ctrl-C (SIGINT) stops a script.\n";

// What the command line asks for.
struct command {
  enum { session_or_stdin, file, one_line, help, version, functions_md } kind = session_or_stdin;
  std::string arg;
  std::vector<std::string> script_args;
  bool plain = false;
  bool raw = false;
  std::vector<std::string> loads;  // --load FILE, in order
};

// Parses the command line; false with the complaint in *problem.
bool parse(int argc, char **argv, command *cmd, std::string *problem) {
  auto alone = [&](const char *a, decltype(command::kind) kind) {
    if (argc != 2) {
      *problem = std::string("option ") + a + " takes nothing else";
      return false;
    }
    cmd->kind = kind;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) return alone(a, command::help);
    if (strcmp(a, "--version") == 0) return alone(a, command::version);
    if (strcmp(a, "--functions-md") == 0) return alone(a, command::functions_md);
    if (strcmp(a, "--plain") == 0) {
      cmd->plain = true;
      continue;
    }
    if (strcmp(a, "--raw") == 0) {
      cmd->raw = true;
      continue;
    }
    if (strcmp(a, "--dialog") == 0) {
      zuhost::error_dialog = true;
      continue;
    }
    if (strcmp(a, "--load") == 0) {
      if (i + 1 >= argc) {
        *problem = "option --load needs a FILE to load";
        return false;
      }
      cmd->loads.push_back(argv[++i]);
      continue;
    }
    if (strcmp(a, "-e") == 0) {
      if (i + 1 >= argc) {
        *problem = "option -e needs a TEXT to run";
        return false;
      }
      if (i + 2 != argc) {
        *problem = std::string("unexpected argument after -e TEXT: ") + argv[i + 2];
        return false;
      }
      if (cmd->plain) {
        *problem = "option --plain is for sessions only";
        return false;
      }
      cmd->kind = command::one_line;
      cmd->arg = argv[i + 1];
      return true;
    }
    if (strcmp(a, "--") == 0) {
      if (i + 1 >= argc) {
        *problem = "option -- needs a FILE after it";
        return false;
      }
      a = argv[++i];
    } else if (a[0] == '-' && a[1] != 0) {
      *problem = std::string("unknown option ") + a;
      return false;
    }
    if (cmd->plain) {
      *problem = "option --plain is for sessions only";
      return false;
    }
    // The script, and everything after it is the script's.
    cmd->kind = command::file;
    cmd->arg = a;
    for (int j = i + 1; j < argc; ++j) cmd->script_args.push_back(argv[j]);
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  command cmd;
  std::string problem;
  if (!parse(argc, argv, &cmd, &problem)) {
    fprintf(stderr, "zuleno: %s\nTry 'zuleno --help' for more information.\n", problem.c_str());
    return 2;
  }
  if (cmd.kind == command::help || cmd.kind == command::functions_md) {
    if (cmd.kind == command::help) fputs(kUsage, stdout);
    else fputs(zuhost::functions_markdown().c_str(), stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
      fprintf(stderr, "zuleno: cannot write the output: %s\n", strerror(errno));
      return 1;
    }
    return 0;
  }
  zuhost::init_charset(cmd.raw);

  FILE *script = nullptr;
  if (cmd.kind == command::file) {
    script = cmd.arg == "-" ? stdin : fopen(cmd.arg.c_str(), "rb");
    if (!script) {
      fprintf(stderr, "zuleno: cannot open %s: %s\n", cmd.arg.c_str(), strerror(errno));
      return 2;
    }
  }

  std::string cmdline;
  for (int i = 1; i < argc; ++i) cmdline += (i > 1 ? " " : "") + std::string(argv[i]);
  if (!start_runtime(cmdline.c_str())) {
    fprintf(stderr, "zuleno: the runtime did not start\n");
    return 1;
  }
  zuhost::show_startup();
  for (const std::string &lib : cmd.loads) {
    if (!zuhost::load_library(lib.c_str())) {
      fprintf(stderr, "zuleno: cannot load the extension %s\n", lib.c_str());
      RTExit();
      return 2;
    }
  }
  std::vector<std::string> args;
  for (const std::string &a : cmd.script_args) args.push_back(zuhost::to_runtime(a, nullptr));
  zuhost::set_script_args(std::move(args));
  // Ctrl-C stops the running line at its next safe point instead of the process.
  if (!_InterruptHandling(1)) fprintf(stderr, "zuleno: Ctrl-C cannot be caught; it ends the process\n");

  int rc = 0;
  switch (cmd.kind) {
    case command::version: {
      uint32_t v = Version();
      std::string text = v ? std::string(reinterpret_cast<const char *>(v), SLen(v)) : "";
      printf("%s\n", zuhost::from_runtime(text).c_str());
      break;
    }
    case command::one_line: {
      zuhost::set_source("-e", 0);
      size_t lost = 0;
      const std::string line = zuhost::to_runtime(cmd.arg, &lost);
      if (lost)
        report("warning: " + std::to_string(lost) + " character" + (lost > 1 ? "s" : "") +
               " without a counterpart in the code page read as \"?\"");
      if (zuhost::is_quit(line)) {
        rc = zuhost::exit_status();
        break;
      }
      if (zuhost::is_statement(line)) {  // statements go to the program compiler
        rc = zuhost::run_statements(line, "-e") ? zuhost::exit_status() : 1;
        break;
      }
      const zuhost::line_outcome r = zuhost::run_guarded(line, zuhost::echo::text_form);
      rc = r == zuhost::line_outcome::done          ? zuhost::exit_status()
           : r == zuhost::line_outcome::interrupted ? kStatusInterrupted
                                                    : 1;
      break;
    }
    case command::file:
      rc = run_script(script, cmd.arg == "-" ? "stdin" : cmd.arg.c_str());  // closes it
      break;
    case command::session_or_stdin:
      if (isatty(STDIN_FILENO)) rc = zuhost::run_session(!cmd.plain);
      else rc = run_script(stdin, "stdin");
      break;
    case command::help:
    case command::functions_md:
      break;
  }
  // Output lost on the way (a full disk, a closed descriptor) fails the run.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    const int err = errno;
    fprintf(stderr, "zuleno: cannot write the output: %s\n", strerror(err));
    if (rc == 0) rc = 1;
  }
  _InterruptHandling(0);
  RTExit();
  return rc;
}
