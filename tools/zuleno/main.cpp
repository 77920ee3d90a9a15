// zuleno: the command-line host of the runtime.
//
//   zuleno             on a terminal, an interactive session (session.cpp); without one, the
//                      lines of standard input run as a script
//   zuleno FILE        runs the lines of FILE ("-": standard input)
//   zuleno -e TEXT     runs TEXT as one line; a bare expression also prints its value
//   zuleno --help | --version
//
// A line is an expression of the macro language, compiled with MCompile and run with
// MExec; "? a, b" prints the text forms of the values separated by one space and a new
// line, "?? a, b" the same without the new line. Blank lines and lines starting with "//"
// or "*" are skipped.
//
// The host starts the runtime as an application does: first with its error generator
// (DEFERRORGEN), then a second module whose function table names the library functions
// that macros may call. The macro compiler calls functions with the counted convention,
// so functions the library exports as standard calls are reached through the counted
// wrappers of the fn_*.cpp files.
//
// Errors: the generator copies what the error record says, with the texts of nation
// support, and answers an instance of the host's class ERROR filled from that copy
// (error_class.cpp), whose fields a program's own error block reads (e:genCode,
// e:description, ...). The host's error block writes the report to standard error and
// leaves the line through BREAK to the recovery label pushed around every line
// (session.cpp). A session then reads the next line; a script stops and the process ends
// with exit status 1. An error outside any line (no label to go back to) ends the process
// with status 1 at once.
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

void finish_output_line() {
  if (!at_line_start) {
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
  fprintf(stderr, "%s%s\n", where.c_str(), what.c_str());
  fflush(stderr);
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
// for which nation support has no text.
const char *general_text(uint32_t code) {
  switch (code) {
    case ZU_EG_ARG: return "argument error";
    case ZU_EG_BOUND: return "bound error";
    case ZU_EG_STROVERFLOW: return "string overflow";
    case ZU_EG_NUMOVERFLOW: return "numeric overflow";
    case ZU_EG_ZERODIV: return "zero divisor";
    case ZU_EG_LIMIT_ARRAY: return "array limit exceeded";
    case ZU_EG_SEQUENCE: return "sequence error";
    case ZU_EG_MEM: return "out of memory";
    case ZU_EG_NOFUNC: return "undefined function";
    case ZU_EG_NOVARGET: return "variable does not exist";
    case ZU_EG_CREATE: return "create error";
    case ZU_EG_OPEN: return "open error";
    case ZU_EG_CLOSE: return "close error";
    case ZU_EG_READ: return "read error";
    case ZU_EG_WRITE: return "write error";
    case ZU_EG_NOVARPUT: return "variable cannot be assigned";
    case ZU_EG_WRONGOPS: return "wrong operands";
    case ZU_EG_LIMIT: return "limit exceeded";
    case ZU_EG_INTERNAL: return "internal error";
    case ZU_EG_DATATYPE: return "data type error";
    case ZU_EG_TOOLONG: return "value too long";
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
  if ((count & 0xFFFF) == 0 || !info.value) return ZuResult(0, ZU_T_NIL);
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
    const uint32_t n = *static_cast<const uint32_t *>(e.pArgs) & 0xFFFF;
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

// Compiles and runs one expression; false (with the message written) when it does not
// compile.
bool evaluate(const std::string &text, USUAL *out) {
  uint32_t code = MCompile(Mem2String(text.data(), static_cast<uint32_t>(text.size())));
  if (!code) {
    report("does not compile: " + zuhost::shown(text));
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

std::vector<std::string> split_list(const std::string &s) {
  std::vector<std::string> out;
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
      out.push_back(s.substr(start, i - 1 - start));
      start = i;
    }
  }
  out.push_back(s.substr(start));
  return out;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<char> out_buffer(65536);

void write_out(const char *p, size_t n) {
  if (!n) return;
  fwrite(p, 1, n, stdout);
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

bool print_list(const std::string &list, bool newline) {
  std::string body = trim(list);
  std::vector<std::string> items;
  if (!body.empty()) {
    for (const std::string &item : split_list(body)) items.push_back(trim(item));
    // The whole list compiles before any of it runs: a line that does not compile prints
    // nothing.
    for (const std::string &expr : items) {
      if (expr.empty()) {
        report("empty expression in the list: " + zuhost::shown(body));
        return false;
      }
      if (!MCompile(Mem2String(expr.data(), static_cast<uint32_t>(expr.size())))) {
        report("does not compile: " + zuhost::shown(expr));
        return false;
      }
    }
  }
  bool first = true;
  for (const std::string &expr : items) {
    USUAL v;
    if (!evaluate(expr, &v)) return false;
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

bool run_line(const std::string &raw, bool show_value) {
  std::string line = trim(raw);
  if (line.empty() || line.compare(0, 2, "//") == 0 || line[0] == '*') return true;
  if (line.compare(0, 2, "??") == 0) return print_list(line.substr(2), false);
  if (line[0] == '?') return print_list(line.substr(1), true);
  USUAL v;
  if (!evaluate(line, &v)) return false;
  if (show_value) {
    print_value(v);
    write_char('\n');
  }
  return true;
}

}  // namespace zuhost

namespace {

// Runs the lines of a script; the first line that fails (does not compile, or ends in an
// error the error block reported) stops it with status 1. A script that cannot be read (a
// directory, a read error) stops with status 2; the lines before the failure have run.
int run_script(FILE *f, const char *name) {
  std::string line;
  unsigned number = 0;
  int c;
  bool more = true;
  while (more) {
    line.clear();
    while ((c = fgetc(f)) != EOF && c != '\n') line += static_cast<char>(c);
    more = c != EOF;
    if (ferror(f)) {
      const int err = errno;
      fflush(stdout);
      fprintf(stderr, "zuleno: cannot read %s: %s\n", name, strerror(err));
      return 2;
    }
    if (!more && line.empty()) break;
    zuhost::set_source(name, ++number);
    if (zuhost::run_guarded(line, false) != zuhost::line_outcome::done) return 1;
  }
  return 0;
}

const char kUsage[] =
    "usage: zuleno [--plain]       an interactive session on a terminal; otherwise the\n"
    "                              lines of standard input run as a script\n"
    "       zuleno FILE            run the lines of FILE (\"-\": standard input)\n"
    "       zuleno -e TEXT         run TEXT as one line and show its value\n"
    "       zuleno --help          this text\n"
    "       zuleno --version       the runtime's version line\n"
    "A line is an expression of the macro language; \"? a, b\" prints values, \"?? a, b\" the\n"
    "same without a new line. In a session, \"quit\" or end of input (Ctrl-D) ends it;\n"
    "--plain reads the session's lines without line editing and history.\n"
    "Exit status: 0 when every line ran; 1 when a line ends in an error or does not compile\n"
    "(a script stops there), or the output cannot be written; 2 for a wrong command line or\n"
    "a script that cannot be read; 3 when the runtime ends the program after an internal\n"
    "error (such as an error inside the error block's handling of its own error).\n";

int usage(FILE *to, int status) {
  fputs(kUsage, to);
  return status;
}

// What the command line asks for.
struct command {
  enum { session_or_stdin, file, one_line, help, version } kind = session_or_stdin;
  std::string arg;
  bool plain = false;
};

bool parse(int argc, char **argv, command *cmd) {
  int i = 1;
  for (; i < argc; ++i) {
    const char *a = argv[i];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      if (argc != 2) return false;
      cmd->kind = command::help;
      return true;
    }
    if (strcmp(a, "--version") == 0) {
      if (argc != 2) return false;
      cmd->kind = command::version;
      return true;
    }
    if (strcmp(a, "--plain") == 0) {
      cmd->plain = true;
      continue;
    }
    if (strcmp(a, "-e") == 0) {
      if (i + 2 != argc || cmd->plain) return false;
      cmd->kind = command::one_line;
      cmd->arg = argv[i + 1];
      return true;
    }
    if (a[0] == '-' && a[1] != 0) return false;  // an unknown option
    if (i + 1 != argc || cmd->plain) return false;
    cmd->kind = command::file;
    cmd->arg = a;
    return true;
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  command cmd;
  if (!parse(argc, argv, &cmd)) return usage(stderr, 2);
  if (cmd.kind == command::help) {
    usage(stdout, 0);
    if (fflush(stdout) != 0 || ferror(stdout)) {
      fprintf(stderr, "zuleno: cannot write the output: %s\n", strerror(errno));
      return 1;
    }
    return 0;
  }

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

  int rc = 0;
  switch (cmd.kind) {
    case command::version: {
      uint32_t v = Version();
      std::string text = v ? std::string(reinterpret_cast<const char *>(v), SLen(v)) : "";
      printf("%s\n", text.c_str());
      break;
    }
    case command::one_line:
      zuhost::set_source("-e", 0);
      if (zuhost::is_statement(cmd.arg)) {  // statements go to the program compiler
        rc = zuhost::run_statements(cmd.arg, "-e") ? 0 : 1;
        break;
      }
      rc = zuhost::run_guarded(cmd.arg, true) == zuhost::line_outcome::done ? 0 : 1;
      break;
    case command::file:
      // A file of statements and functions runs as one program (fn_lang.cpp).
      if (script != stdin && zuhost::run_if_program(script, cmd.arg.c_str(), &rc)) break;
      rc = run_script(script, cmd.arg == "-" ? "stdin" : cmd.arg.c_str());
      if (script != stdin) fclose(script);
      break;
    case command::session_or_stdin:
      if (isatty(STDIN_FILENO)) rc = zuhost::run_session(!cmd.plain);
      else rc = run_script(stdin, "stdin");
      break;
    case command::help:
      break;
  }
  // Output lost on the way (a full disk, a closed descriptor) fails the run.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    const int err = errno;
    fprintf(stderr, "zuleno: cannot write the output: %s\n", strerror(err));
    if (rc == 0) rc = 1;
  }
  RTExit();
  return rc;
}
