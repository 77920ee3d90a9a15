// zuleno: the command-line host of the runtime.
//
//   zuleno FILE      runs the lines of FILE
//   zuleno -e TEXT   runs TEXT as one line; a bare expression also prints its value
//
// A line is an expression of the macro language, compiled with MCompile and run with
// MExec; "? a, b" prints the text forms of the values separated by one space and a new
// line, "?? a, b" the same without the new line. Blank lines and lines starting with "//"
// or "*" are skipped.
//
// The host starts the runtime as an application does: first with its error generator
// (DEFERRORGEN), then a second module whose function table names the library functions
// that macros may call. The macro compiler calls functions with the counted convention,
// so functions the library exports as standard calls are reached through the small
// counted wrappers below, which also check the argument types the standard-call
// functions take on trust. An unhandled runtime error ends up in the host's error block:
// the error goes to standard error and the process ends with exit status 1.
#include <zuleno/textform.h>
#include <zuleno/zuleno.h>

#include "host.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The host's error block. A compiled code block is its entry address, preceded by the
// 16-bit word of its declared parameter count; the entry jumps to a counted-convention C
// function, which sees the count word and the error object where the evaluator put them.
// (Written here rather than in a .S file so that the host stays one source.)
__asm__(R"(
        .text
        .p2align 4
        .word   0x9090
        .word   1
        .globl  zuleno_error_block
        .type   zuleno_error_block, @function
zuleno_error_block:
        .cfi_startproc
        jmp     zuleno_error_block_impl
        .cfi_endproc
        .size   zuleno_error_block, .-zuleno_error_block
)");
extern "C" void zuleno_error_block(void);
extern "C" ZU_RESULT zuleno_error_block_impl(uint32_t count, USUAL error);

namespace {

// Where the line being run came from, for error messages.
std::string source_name = "-e";
unsigned source_line = 0;

// --- the error path ------------------------------------------------------------------------

// The error as the generator saw it; its texts may lie in scratch areas that the error
// block's own work would overwrite, so they are copied at once.
struct error_copy {
  std::string subsystem, operation, function, description, args;
  uint32_t gen = 0, sub = 0, os = 0;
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

// Short words for the general codes, for errors whose record carries no description.
const char *general_text(uint32_t code) {
  switch (code) {
    case ZU_EG_ARG: return "argument error";
    case ZU_EG_BOUND: return "bound error";
    case ZU_EG_STROVERFLOW: return "string overflow";
    case ZU_EG_NUMOVERFLOW: return "numeric overflow";
    case ZU_EG_ZERODIV: return "zero divisor";
    case ZU_EG_LIMIT_ARRAY: return "array limit exceeded";
    case ZU_EG_MEM: return "out of memory";
    case ZU_EG_NOFUNC: return "undefined function";
    case ZU_EG_NOVARGET: return "variable does not exist";
    case ZU_EG_NOVARPUT: return "variable cannot be assigned";
    case ZU_EG_WRONGOPS: return "wrong operands";
    case ZU_EG_LIMIT: return "limit exceeded";
    case ZU_EG_INTERNAL: return "internal error";
    case ZU_EG_DATATYPE: return "data type error";
    case ZU_EG_TOOLONG: return "value too long";
    default: return nullptr;
  }
}

// A stand-in error object: the block needs an OBJECT, the record itself is kept above.
alignas(4) uint32_t error_object[4] = {8, 0x80 | ZU_K_OBJECT, 0, 0};

extern "C" ZU_RESULT ZU_CDECL zuleno_error_generator(uint32_t count, USUAL info) {
  last_error = error_copy{};
  if ((count & 0xFFFF) == 0 || !info.value) return ZuResult(0, ZU_T_NIL);
  const ErrInfo &e = *reinterpret_cast<const ErrInfo *>(info.value);
  last_error.subsystem = safe(e.pszSubSystem);
  last_error.gen = e.dwGenCode;
  last_error.sub = e.dwSubCode;
  last_error.os = e.dwOsCode;
  last_error.operation = safe(e.pszOperation);
  last_error.function = e.symFunc ? safe(SysGetAtomName(e.symFunc)) : safe(e.pszFuncName);
  last_error.description = safe(e.pszDescription);
  if (e.pArgs) {
    // A count word (low 16 bits: the number of arguments), the USUALs after it.
    const uint32_t n = *static_cast<const uint32_t *>(e.pArgs) & 0xFFFF;
    const USUAL *v = reinterpret_cast<const USUAL *>(static_cast<const uint8_t *>(e.pArgs) + 4);
    for (uint32_t i = 0; i < n && i < 64; ++i) {
      if (i) last_error.args += ", ";
      last_error.args += trimmed(text_of(v[i]));
    }
  } else if (e.pszArg) {
    last_error.args = trimmed(e.pszArg);
  }
  return ZuResult(reinterpret_cast<uint32_t>(&error_object[2]), ZU_T_OBJECT);
}

}  // namespace

extern "C" ZU_RESULT zuleno_error_block_impl(uint32_t, USUAL) {
  using namespace std;
  fflush(stdout);
  const error_copy &e = last_error;
  std::string where = source_line ? source_name + ":" + std::to_string(source_line) + ": "
                                  : source_name + ": ";
  std::string msg = where + "error " + (e.subsystem.empty() ? "BASE" : e.subsystem) + "/" +
                    std::to_string(e.gen);
  if (e.sub) msg += "/" + std::to_string(e.sub);
  if (!e.description.empty()) msg += ": " + e.description;
  else if (general_text(e.gen)) msg += std::string(": ") + general_text(e.gen);
  if (!e.operation.empty()) msg += "; operation " + e.operation;
  if (!e.function.empty() && e.function != e.operation) msg += "; function " + e.function;
  if (!e.args.empty()) msg += "; arguments " + e.args;
  if (e.os) msg += "; system code " + std::to_string(e.os);
  fprintf(stderr, "%s\n", msg.c_str());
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
  if (RTInit(nullptr, 0, n, function_table.data(), cmdline, 1, nullptr, nullptr, nullptr, 0, 16,
             0, 0, 0, 0) != 0)
    return false;
  ErrorBlock(1, USUAL{reinterpret_cast<uint32_t>(&zuleno_error_block), ZU_T_CODEBLOCK});
  return true;
}

// --- running lines ---------------------------------------------------------------------------

[[noreturn]] void fail(const std::string &what) {
  fflush(stdout);
  std::string where = source_line ? source_name + ":" + std::to_string(source_line) + ": "
                                  : source_name + ": ";
  fprintf(stderr, "%s%s\n", where.c_str(), what.c_str());
  exit(1);
}

USUAL evaluate(const std::string &text) {
  uint32_t code = MCompile(Mem2String(text.data(), static_cast<uint32_t>(text.size())));
  if (!code) fail("does not compile: " + text);
  return ZuUsualOf(MExec(code));
}

// Splits "a, f(b, c), {d, e}" at the commas outside brackets and quotes.
std::vector<std::string> split_list(const std::string &s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  char quote = 0;
  for (char c : s) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      out.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  out.push_back(cur);
  return out;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::vector<char> out_buffer(65536);

// Writes the value's text as _QOutPtr writes it.
void print_value(USUAL u) {
  if (u.type == ZU_T_STRING && SLen(u.value) + 1 > out_buffer.size())
    out_buffer.resize(SLen(u.value) + 1);
  _SetQOutPtr(out_buffer.data(), static_cast<uint32_t>(out_buffer.size()));
  int32_t n = static_cast<int32_t>(ZuUsualOf(_QOutPtr(1, u)).value);
  if (n > 0) fwrite(out_buffer.data(), 1, static_cast<size_t>(n), stdout);
}

void print_list(const std::string &list, bool newline) {
  std::string body = trim(list);
  if (!body.empty()) {
    bool first = true;
    for (const std::string &item : split_list(body)) {
      std::string expr = trim(item);
      if (expr.empty()) fail("empty expression in the list: " + body);
      USUAL v = evaluate(expr);
      if (!first) fputc(' ', stdout);
      print_value(v);
      first = false;
    }
  }
  if (newline) fputc('\n', stdout);
}

// Runs one line; a bare expression's value is printed when show_value is set.
void run_line(const std::string &raw, bool show_value) {
  std::string line = trim(raw);
  if (line.empty() || line.compare(0, 2, "//") == 0 || line[0] == '*') return;
  if (line.compare(0, 2, "??") == 0) {
    print_list(line.substr(2), false);
  } else if (line[0] == '?') {
    print_list(line.substr(1), true);
  } else {
    USUAL v = evaluate(line);
    if (show_value) {
      print_value(v);
      fputc('\n', stdout);
    }
  }
}

int run_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "zuleno: cannot open %s\n", path);
    return 2;
  }
  source_name = path;
  std::string line;
  int c;
  unsigned number = 0;
  auto flush_line = [&] {
    source_line = ++number;
    run_line(line, false);
    line.clear();
  };
  while ((c = fgetc(f)) != EOF) {
    if (c == '\n') flush_line();
    else line += static_cast<char>(c);
  }
  if (!line.empty()) flush_line();
  fclose(f);
  return 0;
}

int usage() {
  fprintf(stderr, "usage: zuleno FILE | zuleno -e TEXT\n");
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && strcmp(argv[1], "-e") == 0)) return usage();
  if (argc == 2 && argv[1][0] == '-') return usage();
  std::string cmdline;
  for (int i = 1; i < argc; ++i) cmdline += (i > 1 ? " " : "") + std::string(argv[i]);
  if (!start_runtime(cmdline.c_str())) {
    fprintf(stderr, "zuleno: the runtime did not start\n");
    return 1;
  }
  int rc = 0;
  if (argc == 3) {
    run_line(argv[2], true);
  } else {
    rc = run_file(argv[1]);
  }
  fflush(stdout);
  RTExit();
  return rc;
}
