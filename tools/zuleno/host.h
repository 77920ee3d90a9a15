// host.h: what the files of the zuleno host share.
//
// The host offers macros the library functions by name. Each file of functions lists its
// entries in a table and registers it with ZU_HOST_FUNCTIONS; main.cpp gathers every
// registered table into the module function table it hands to RTInit, so that the macro
// compiler binds calls to them. Names are upper case and must be unique over all tables
// (main.cpp refuses to start on a duplicate).
//
// The macro compiler calls functions with the counted convention. Library functions that
// are standard calls are reached through small counted wrappers, which also check the
// argument types the standard-call functions take on trust; the helpers and wrapper
// patterns for that are below.
#pragma once

#include <zuleno/callconv.h>
#include <zuleno/zuleno.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

namespace zuhost {

// One function that macros may call by name. synopsis and about are what HELP, Tab
// completion and docs/functions.md show: the call as people write it, with the name in its
// usual spelling ("SubStr(cText, nStart, [nCount])"), and one line on what it answers. A
// table that leaves them out still registers: HELP then shows the name alone (see
// display_name).
struct function {
  const char *name;
  ZU_RESULT(ZU_CDECL *fn)(uint32_t, ...);
  const char *synopsis = nullptr;
  const char *about = nullptr;
};

// Registers a table of functions; a static object of this type in each file does it before
// main() runs.
struct registrar {
  registrar(const function *items, size_t count);
};

// Every registered function, in registration order.
const std::vector<function> &all_functions();
// The function registered under the name (any case), or null.
const function *find_function(const std::string &name);
// The name as people write it: the synopsis's spelling when the synopsis starts with the
// name, else the name with only its first letter in upper case.
std::string display_name(const function &f);
// The synopsis, or "Name(...)" for a function registered without one.
std::string synopsis_of(const function &f);

#define ZU_HOST_FUNCTIONS(table) \
  static const ::zuhost::registrar table##_registrar(table, sizeof table / sizeof table[0])

// --- arguments kept as roots, and the errors of the database commands --------------------
// Up to kRootedArgs arguments of a counted call, copied into an array registered with the
// collector for the length of the call: the table and order functions allocate (names,
// arrays, other tables, requests) before they use the blocks they were given. Missing
// arguments read as NIL.
constexpr uint32_t kRootedArgs = 12;
struct rooted_args {
  uint32_t n = 0;
  USUAL a[kRootedArgs]{};
  rooted_args() { RegisterKid(a, kRootedArgs, 1); }
  ~rooted_args() { UnRegisterKid(a); }
  rooted_args(const rooted_args &) = delete;
  rooted_args &operator=(const rooted_args &) = delete;
  USUAL operator[](uint32_t i) const { return i < n ? a[i] : USUAL{0, ZU_T_NIL}; }
  bool given(uint32_t i) const { return i < n && a[i].type != ZU_T_NIL; }
};
#define ROOTED_ARGS(args)                                               \
  ::zuhost::rooted_args args;                                           \
  {                                                                     \
    args.n = ZU_COUNT_ARGS(count);                                            \
    va_list ap;                                                         \
    va_start(ap, count);                                                \
    for (uint32_t i = 0; i < args.n; ++i) {                             \
      USUAL u = va_arg(ap, USUAL);                                      \
      if (i < ::zuhost::kRootedArgs) args.a[i] = u;                     \
    }                                                                   \
    va_end(ap);                                                         \
    if (args.n > ::zuhost::kRootedArgs) args.n = ::zuhost::kRootedArgs; \
  }

// Raises the error a database command posted, if it posted one, naming fn; the handler's
// answer is ignored (the function answers its failure value).
inline void raise_posted_error(const char *fn) {
  ErrInfo *e = _ZUDBErrInfoPtr();
  if (!e->dwGenCode) return;
  if (!e->symFunc) e->symFunc = SysAddAtom(fn);
  _eError();
}
// The LOGIC answer of a command, raising what it posted when it failed.
inline ZU_RESULT command_logic(ZU_LOGIC r, const char *fn) {
  if (!r) raise_posted_error(fn);
  return ZuResult(r ? 1 : 0, ZU_T_LOGIC);
}

// --- counted wrappers of standard-call library functions --------------------------------
// The first four arguments of a counted call.
struct args {
  uint32_t n;
  USUAL a[4];
};

#define ZU_ARGS(name)                                            \
  args A{};                                                      \
  {                                                              \
    A.n = ZU_COUNT_ARGS(count);                                        \
    va_list ap;                                                  \
    va_start(ap, count);                                         \
    for (uint32_t i = 0; i < A.n && i < 4; ++i) A.a[i] = va_arg(ap, USUAL); \
    va_end(ap);                                                  \
  }                                                              \
  const char *fn_name = name;

inline ZU_RESULT nil() { return ZuResult(0, ZU_T_NIL); }
inline USUAL arg(const args &A, uint32_t i) { return i < A.n && i < 4 ? A.a[i] : USUAL{0, ZU_T_NIL}; }

// The argument's value when it has the type; else the type error (no substitute) and false.
inline bool need(const args &A, uint32_t i, uint32_t type, const char *fn, uint32_t *out) {
  USUAL u = arg(A, i);
  if (u.type == type) {
    *out = u.value;
    return true;
  }
  MyTypeError(SysAddAtom(fn), u, i + 1, type, 0, ZU_TE_NOSUBST, nullptr);
  return false;
}

// A whole number given as LONGINT or FLOAT (truncated).
inline bool need_number(const args &A, uint32_t i, const char *fn, int32_t *out) {
  USUAL u = arg(A, i);
  if (u.type == ZU_T_LONGINT) {
    *out = static_cast<int32_t>(u.value);
    return true;
  }
  if (u.type == ZU_T_FLOAT && u.value) {
    double d;
    memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
    *out = static_cast<int32_t>(d);
    return true;
  }
  MyTypeError(SysAddAtom(fn), u, i + 1, ZU_T_LONGINT, 0, ZU_TE_NOSUBST, nullptr);
  return false;
}

inline ZU_RESULT str_result(uint32_t s) { return ZuResult(s, ZU_T_STRING); }
inline ZU_RESULT long_result(uint32_t v) { return ZuResult(v, ZU_T_LONGINT); }
inline ZU_RESULT logic_result(uint32_t v) { return ZuResult(v ? 1 : 0, ZU_T_LOGIC); }

// A file or directory name: a STRING, or NIL for a null name (the library functions answer
// a missing name themselves); any other type raises the type error and gives false.
inline bool need_name(const args &A, uint32_t i, const char *fn, const char **out) {
  const USUAL u = arg(A, i);
  if (u.type == ZU_T_NIL) {
    *out = nullptr;
    return true;
  }
  uint32_t s;
  if (!need(A, i, ZU_T_STRING, fn, &s)) return false;
  *out = reinterpret_cast<const char *>(s);
  return true;
}


// --- patterns of wrappers ----------------------------------------------------------------

#define USUAL_FN(wrapper, name, call) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    (void)fn_name;                                             \
    USUAL u = arg(A, 0);                                       \
    return call;                                               \
  }

#define USUAL2_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    (void)fn_name;                                             \
    return fn(arg(A, 0), arg(A, 1));                           \
  }

#define STR_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();   \
    return str_result(fn(s));                                  \
  }

#define STR_N_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    int32_t n;                                                 \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &n)) return nil(); \
    return str_result(fn(s, n < 0 ? 0 : static_cast<uint32_t>(n)));                          \
  }

#define STR2_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a, b;                                             \
    if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) \
      return nil();                                            \
    return long_result(fn(a, b));                              \
  }

#define STR2_LOGIC_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a, b;                                             \
    if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) \
      return nil();                                            \
    return ZuResult(fn(a, b) ? 1 : 0, ZU_T_LOGIC);             \
  }

#define STR2_N_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a, b;                                             \
    int32_t n;                                                 \
    if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b) || \
        !need_number(A, 2, fn_name, &n))                       \
      return nil();                                            \
    return long_result(fn(a, b, n < 0 ? 0 : static_cast<uint32_t>(n)));                 \
  }

#define ARRAY_N_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a;                                                \
    int32_t n;                                                 \
    if (!need(A, 0, ZU_T_ARRAY, fn_name, &a) || !need_number(A, 1, fn_name, &n)) return nil(); \
    return ZuResult(fn(a, n < 0 ? 0 : static_cast<uint32_t>(n)), ZU_T_ARRAY);                 \
  }

}  // namespace zuhost

// --- the host's own pieces (main.cpp, session.cpp, line_input.cpp) -----------------------
namespace zuhost {

// Where the line being run comes from, for messages ("NAME:LINE: ", "NAME: " when the line
// is 0, nothing for an empty name).
void set_source(const char *name, unsigned line);
// In a session, a report that cuts an output line short starts on a line of its own.
void set_interactive(bool on);
// Ends the line of standard output when something was written on it, or always.
void finish_output_line(bool always = false);
// Writes a message about the line being run to standard error, after what is pending on
// standard output.
void report(const std::string &what);
// The same about a place in the line: "NAME:LINE:COLUMN: " in a script (column from 1).
void report_at(size_t column, const std::string &what);
// A text of the program's (a line, a value) as a message quotes it: control bytes as \xNN,
// and cut after max bytes with the full length added, so that neither a terminal's state
// nor the size of a message depends on what the program holds.
std::string shown(const std::string &text, size_t max = 150);

// The error objects that error blocks receive (error_class.cpp): instances of the class
// ERROR, one exported variable per field below, plus ARGS (the ARRAY of the failed call's
// arguments, NIL when the record has none).
struct error_fields {
  std::string subsystem, operation, function, description, file;
  uint32_t gen = 0, sub = 0, os = 0, severity = 0, tries = 0;
  bool can_retry = false, can_default = false, can_substitute = false;
};
// Declares the class; once, after the runtime has started. False when it cannot (a class of
// that name exists already, or memory is short).
bool declare_error_class();
// First step of an error object, before anything else of the generator allocates: makes
// the ARRAY of the record's argument list (a count word, the USUALs after it; null for
// none) and holds it rooted for new_error_object.
void hold_error_args(const void *args);
// A new error object filled from the fields and the held arguments; its object pointer, or
// 0 when it cannot be made. It stays rooted until the next error.
uint32_t new_error_object(const error_fields &fields);

// How a line's value is shown when the line is a bare expression.
enum class echo {
  none,        // scripts
  text_form,   // -e: the language's text form, as "?" writes it
  for_people,  // a session: for_people below
};

// Runs one line; a bare expression's value is written as echo asks. False when the line
// does not compile (the message, with the line and a caret under the place, is written).
// Errors go to the error block.
bool run_line(const std::string &line, echo how);

// Whether the line is the QUIT command (any case, blanks around it).
bool is_quit(const std::string &line);

enum class line_outcome {
  done,         // the line ran
  failed,       // it did not compile
  broken,       // an error was reported and the line's work abandoned through BREAK
  interrupted,  // the interrupt key stopped it (reported as "interrupted")
};
// Runs one line inside a recovery label of its own (session.cpp).
line_outcome run_guarded(const std::string &line, echo how);
// Runs fn(ctx) inside a recovery label of its own; true when it returned, false when an
// error ended it through BREAK (session.cpp).
bool run_guarded_call(void (*fn)(void *), void *ctx);

// Programs (fn_lang.cpp): when the text of a script holds statements or functions, compiles
// and runs it as one program, sets *status and answers true; otherwise answers false.
bool run_if_program(const std::string &text, const char *name, int *status);
// Whether a text is a statement for the program compiler rather than an expression line.
bool is_statement(const std::string &line);
// Compiles and runs a text of statements typed in a session; false when it did not compile
// or ended in an error.
bool run_statements(const std::string &text, const char *name);
// Writes a value as "?" does, and one character (main.cpp).
void print_usual(USUAL u);
void print_char(char c);

// The interactive session on a terminal; answers the exit status.
int run_session(bool edit);
// The status the program ends with when nothing failed: the ErrorLevel the program set.
int exit_status();

// What a line typed at a terminal turned out to be.
enum class read_result { line, end, interrupted };

// Lines typed at a terminal: with line editing, Tab completion of function names and a
// history kept in ~/.zuleno_history when the host was built with libedit and edit is set,
// else plain reads of standard input.
class line_reader {
 public:
  explicit line_reader(bool edit);
  ~line_reader();
  read_result read(const char *prompt, std::string *line);
  // Whether this build has line editing at all.
  static bool editing_built();

 private:
  bool edit_;
  std::string history_file_;
};

// --- help (help.cpp) ---------------------------------------------------------------------
// HELP's text: the list of functions for an empty topic, else the one function's entry.
std::string help_text(const std::string &topic);
// The names (as people write them, each followed by "(") of the functions starting with
// the prefix, in any case.
std::vector<std::string> completions(const std::string &prefix);
// docs/functions.md.
std::string functions_markdown();

// --- values for people (show.cpp) --------------------------------------------------------
// Registers the root the shown value waits in; once, after the runtime has started.
void show_startup();
std::string for_people(USUAL v);

// --- character sets (charset.cpp) -----------------------------------------------------------
// Takes the locale's character set; raw keeps bytes as they are.
void init_charset(bool raw);
bool charset_converts();
// Outside text (terminal, files, pipes, arguments) into the runtime's code page; *lost (may
// be null) counts the characters that had no counterpart and became "?".
std::string to_runtime(const std::string &text, size_t *lost);
// A text of the runtime written outside.
std::string from_runtime(const std::string &text);
std::string outside_charset();

// --- the script's arguments (fn_host.cpp) ---------------------------------------------------
void set_script_args(std::vector<std::string> args);

}  // namespace zuhost
