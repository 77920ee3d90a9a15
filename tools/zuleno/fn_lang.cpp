// fn_lang.cpp: programs in the host. A file whose statements are more than expressions
// (functions, declarations, blocks, database commands) is compiled by the runtime's
// program compiler as one program and its main procedure run inside a recovery label; a
// session line that is a statement goes the same way. The output functions that "?" and
// "??" compile to are here: QOUT writes its values separated by one space and ends the
// line, QQOUT the same without ending it (as the host's "?" lines always did).
#include "host.h"

#include <zuleno/callconv.h>
#include <zuleno/lang.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>

namespace zuhost {

namespace {

void print_args(uint32_t count, va_list ap) {
  const uint32_t n = ZU_COUNT_PASSED(count);
  for (uint32_t i = 0; i < n; ++i) {
    const USUAL u = va_arg(ap, USUAL);
    if (i) print_char(' ');
    print_usual(u);
  }
}

extern "C" ZU_RESULT ZU_CDECL host_qout(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  print_args(count, ap);
  va_end(ap);
  print_char('\n');
  return nil();
}

extern "C" ZU_RESULT ZU_CDECL host_qqout(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  print_args(count, ap);
  va_end(ap);
  return nil();
}

// (LISTRECORD) off, values...: one line of LIST and DISPLAY for the current record: its
// number unless off, then the values, or every field when no value is given.
extern "C" ZU_RESULT ZU_CDECL host_listrecord(uint32_t count, ...) {
  const uint32_t n = ZU_COUNT_PASSED(count);
  va_list ap;
  va_start(ap, count);
  const USUAL off = n ? va_arg(ap, USUAL) : USUAL{0, ZU_T_NIL};
  bool first = true;
  if (!(off.type == ZU_T_LOGIC && off.value)) {
    print_usual(ZuUsualOf(ZUDBRecno()));
    first = false;
  }
  if (n > 1) {
    for (uint32_t i = 1; i < n; ++i) {
      const USUAL u = va_arg(ap, USUAL);
      if (!first) print_char(' ');
      print_usual(u);
      first = false;
    }
  } else {
    const uint32_t fields = FCount();
    for (uint32_t i = 1; i <= fields; ++i) {
      USUAL v{0, ZU_T_NIL};
      RegisterKid(&v, 1, 1);
      const bool ok = ZUDBFieldGet(i, &v) != 0;
      if (!first) print_char(' ');
      if (ok) print_usual(v);
      UnRegisterKid(&v);
      first = false;
    }
  }
  va_end(ap);
  print_char('\n');
  return nil();
}

// (DISPLAYSTRUCTURE): the fields of the current table, one per line.
extern "C" ZU_RESULT ZU_CDECL host_displaystructure(uint32_t, ...) {
  const uint32_t fields = FCount();
  char line[128];
  auto out = [](const char *p) {
    while (*p) print_char(*p++);
  };
  out("Field  Name        Type  Width  Dec\n");
  for (uint32_t i = 1; i <= fields; ++i) {
    USUAL info[4] = {};
    RegisterKid(info, 4, 1);
    for (uint32_t code = 1; code <= 4; ++code) ZUDBFieldInfo(code, i, &info[code - 1]);
    const std::string name = info[0].type == ZU_T_STRING && info[0].value
                                 ? std::string(reinterpret_cast<const char *>(info[0].value), SLen(info[0].value))
                                 : std::string();
    const std::string type = info[1].type == ZU_T_STRING && info[1].value
                                 ? std::string(reinterpret_cast<const char *>(info[1].value), SLen(info[1].value))
                                 : std::string("?");
    UnRegisterKid(info);
    snprintf(line, sizeof line, "%5u  %-10.10s  %-4.4s  %5u  %3u\n", i, name.c_str(), type.c_str(),
             info[2].type == ZU_T_LONGINT ? info[2].value : 0u, info[3].type == ZU_T_LONGINT ? info[3].value : 0u);
    out(line);
  }
  out("Records: ");
  char n[32];
  snprintf(n, sizeof n, "%u\n", ZUDBLastRec());
  out(n);
  return nil();
}

const function kLang[] = {
    {"QOUT", host_qout, "QOut([xValue...])", "Writes the values on a new line, as ? does"},
    {"QQOUT", host_qqout, "QQOut([xValue...])", "Writes the values where the output stands, as ?? does"},
    // Names a program cannot write: the compiler calls them for LIST, DISPLAY. (Array()
    // is the host's, fn_host.cpp.)
    {"(LISTRECORD)", host_listrecord, "LIST and DISPLAY", "Writes one record (the compiler's, for LIST)"},
    {"(DISPLAYSTRUCTURE)", host_displaystructure, "DISPLAY STRUCTURE",
     "Writes the structure of the current table (the compiler's)"},
};

// The words that start a statement rather than an expression.
const std::set<std::string> kStatementWords = {
    "FUNCTION", "PROCEDURE", "LOCAL",  "STATIC",   "PRIVATE", "PUBLIC",  "PARAMETERS",
    "MEMVAR",   "FIELD",     "IF",     "DO",       "WHILE",   "FOR",     "BEGIN",
    "RETURN",   "BREAK",     "QUIT",   "USE",      "SELECT",  "SKIP",    "GO",
    "GOTO",     "APPEND",    "REPLACE", "DELETE",  "RECALL",  "PACK",    "ZAP",
    "LOCATE",   "CONTINUE",  "SEEK",   "SET",      "INDEX",   "REINDEX", "LIST",
    "DISPLAY",  "COUNT",     "SUM",    "AVERAGE",  "COPY",    "SORT",    "CLOSE",
    "EXIT",     "LOOP"};

struct program_call {
  int32_t id;
};
void run_program_call(void *p) { ZuLangRun(static_cast<program_call *>(p)->id); }

// Tables open with the table driver alone while the default driver's library is not
// installed beside the host.
void choose_default_driver() {
  static bool done = false;
  if (done) return;
  done = true;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  exe[n] = 0;
  std::string dir(exe);
  dir.erase(dir.find_last_of('/') + 1);
  const uint32_t current = ZUDBRddSetDefault(nullptr);
  const std::string name = current ? std::string(reinterpret_cast<const char *>(current), SLen(current)) : "";
  if (access((dir + name + ".RDD").c_str(), F_OK) != 0) ZUDBRddSetDefault("ZULEDBF");
}

bool compile_and_run(const std::string &text, const char *name) {
  choose_default_driver();
  const int32_t id = ZuLangCompile(text.data(), static_cast<uint32_t>(text.size()), name);
  if (!id) {
    finish_output_line();
    fprintf(stderr, "%s\n", ZuLangMessage());
    fflush(stderr);
    return false;
  }
  program_call c{id};
  return run_guarded_call(run_program_call, &c);
}

}  // namespace

ZU_HOST_FUNCTIONS(kLang);

bool is_statement(const std::string &line) {
  size_t i = line.find_first_not_of(" \t\r");
  if (i == std::string::npos) return false;
  if (line.compare(i, 2, "#!") == 0) return true;
  size_t j = i;
  while (j < line.size() && (isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_')) ++j;
  std::string word = line.substr(i, j - i);
  for (char &c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  if (!kStatementWords.count(word)) return false;
  // "do := 1", "select(1)", "if(a, b, c)" are expressions.
  size_t k = line.find_first_not_of(" \t", j);
  if (k == std::string::npos) return word != "IF" && word != "WHILE" && word != "DO";
  const char c = line[k];
  const char d = k + 1 < line.size() ? line[k + 1] : 0;
  if (c == ':' || c == '[' || (c == '-' && d == '>')) return false;
  if (c == '=' && d != '=') return false;
  if (c == '(' && word != "IF" && word != "WHILE" && word != "USE" && word != "SKIP" &&
      word != "GO" && word != "SEEK" && word != "RETURN")
    return false;
  if (c == '(' && word == "IF") {
    // IF(c, a, b) written as an expression: a comma at the top level of the parentheses.
    int depth = 0;
    for (size_t p = k; p < line.size(); ++p) {
      if (line[p] == '(') ++depth;
      else if (line[p] == ')' && --depth == 0) return line.find_first_not_of(" \t\r", p + 1) != std::string::npos;
      else if (line[p] == ',' && depth == 1) return false;
    }
  }
  return true;
}

bool run_if_program(const std::string &text, const char *name, int *status) {
  bool program = false;
  size_t b = 0;
  while (b <= text.size() && !program) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    program = is_statement(text.substr(b, e - b));
    b = e + 1;
  }
  if (!program) return false;
  set_source(name, 0);
  *status = compile_and_run(text, name) ? 0 : 1;
  return true;
}

bool run_statements(const std::string &text, const char *name) { return compile_and_run(text, name); }

}  // namespace zuhost
