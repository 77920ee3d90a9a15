// host.h: what the files of the zuleno host share.
//
// The host offers macros the library functions by name. Each file of functions lists its
// entries in a table and registers it with ZU_HOST_FUNCTIONS; main.cpp gathers every
// registered table into the module function table it hands to RTInit, so that the macro
// compiler binds calls to them. Names are upper case and must be unique over all tables
// (main.cpp refuses to start on a duplicate).
//
// The macro compiler calls functions with the counted convention. Each function is declared
// once, by its entry's signature (def, below): that makes the counted wrapper, checks the
// argument types the library's standard-call functions take on trust, and gives the table
// row. The argument checks raise the same type error as the p-code machine's built-ins
// (zuleno/argcheck.h), without the substitute.
#pragma once

#include <zuleno/argcheck.h>
#include <zuleno/callconv.h>
#include <zuleno/zuleno.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
  const char *fn = nullptr;  // the function's name, for its errors
  USUAL a[kRootedArgs]{};
  rooted_args() { RegisterKid(a, kRootedArgs, 1); }
  ~rooted_args() { UnRegisterKid(a); }
  rooted_args(const rooted_args &) = delete;
  rooted_args &operator=(const rooted_args &) = delete;
  USUAL operator[](uint32_t i) const { return i < n ? a[i] : USUAL{0, ZU_T_NIL}; }
  bool given(uint32_t i) const { return i < n && a[i].type != ZU_T_NIL; }
};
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

// --- one declaration per function --------------------------------------------------------
// A function is declared once, as the row of its file's table:
//
//   def<"LEFT", [](string_arg s, count n) { return str_result(Left(s, n)); }>(
//       "Left(cText, nCount)", "The first nCount characters"),
//
// def makes the counted wrapper that the macro compiler calls, from the entry's C++
// signature: each parameter's type is the kind of argument it takes (the kinds are below),
// taken in order from the call's arguments; the first that does not fit raises its type
// error naming the function, without a substitute, and the function answers NIL without the
// entry being called. An entry that wants the whole call takes `const call &` (the first
// kCallArgs arguments) or `rooted_args &` (the same, registered with the collector). A third
// template argument is the name errors give, for a second name of a function that keeps
// the errors of the first (Int, RTrim).
//
// Counted library functions that take their arguments as they come need no wrapper: their
// rows are plain {name, function, synopsis, about}.

// A function name as a template argument.
template <size_t N>
struct fn_name {
  char s[N];
  constexpr fn_name(const char (&text)[N]) {
    for (size_t i = 0; i < N; ++i) s[i] = text[i];
  }
};

inline ZU_RESULT nil() { return ZuResult(0, ZU_T_NIL); }
inline ZU_RESULT str_result(uint32_t s) { return ZuResult(s, ZU_T_STRING); }
inline ZU_RESULT long_result(uint32_t v) { return ZuResult(v, ZU_T_LONGINT); }
inline ZU_RESULT logic_result(uint32_t v) { return ZuResult(v ? 1 : 0, ZU_T_LOGIC); }
inline ZU_RESULT date_result(uint32_t d) { return ZuResult(d, ZU_T_DATE); }
inline ZU_RESULT array_result(uint32_t a) { return ZuResult(a, ZU_T_ARRAY); }
inline ZU_RESULT float_result(uint32_t f) { return ZuResult(f, ZU_T_FLOAT); }

// Raises the type error of argument i (from 0), of value u, of the function named fn,
// wanting the type; false. The one raise of every host function's argument check.
inline bool type_error(USUAL u, uint32_t i, uint32_t type, const char *fn) {
  return ZuWantType(&u, type, i + 1, false, [fn] { return SysAddAtom(fn); });
}

// The arguments of one call as its wrapper read them.
constexpr uint32_t kCallArgs = 16;
struct call {
  const char *fn;     // the name its errors give
  uint32_t n;         // the number of arguments given
  uint32_t read;      // how many of them are in a
  const USUAL *a;
  USUAL operator[](uint32_t i) const { return i < read ? a[i] : USUAL{0, ZU_T_NIL}; }
  // Raises the type error of argument i (from 0) wanting the type; false.
  bool type_error(uint32_t i, uint32_t type) const { return zuhost::type_error((*this)[i], i, type, fn); }
  // Whether argument i has the type, raising the type error when it has not.
  bool want(uint32_t i, uint32_t type) const {
    return (*this)[i].type == type || type_error(i, type);
  }
};

// --- kinds of arguments ------------------------------------------------------------------
// A kind is a parameter type of an entry with `static bool take(const call &, uint32_t i,
// T *out)`; USUAL (anything, NIL when not given) and int32_t (below) are kinds too.

// What a kind holds: the value it hands the entry, which reads it as a T.
template <class T>
struct kind_value {
  T v{};
  operator T() const { return v; }
};

// A value of one type, as its word.
template <uint32_t Type>
struct typed_arg : kind_value<uint32_t> {
  const char *chars() const { return reinterpret_cast<const char *>(v); }
  static bool take(const call &c, uint32_t i, typed_arg *out) {
    if (!c.want(i, Type)) return false;
    out->v = c[i].value;
    return true;
  }
};
using string_arg = typed_arg<ZU_T_STRING>;
using array_arg = typed_arg<ZU_T_ARRAY>;
using date_arg = typed_arg<ZU_T_DATE>;

// The double of a FLOAT; false for any other value.
inline bool float_value(USUAL u, double *out) {
  if (u.type != ZU_T_FLOAT || !u.value) return false;
  memcpy(out, reinterpret_cast<const void *>(u.value), sizeof *out);
  return true;
}

// A whole number given as LONGINT or FLOAT (truncated); the error wants a LONGINT.
inline bool take_number(const call &c, uint32_t i, int32_t *out) {
  const USUAL u = c[i];
  double d;
  if (u.type == ZU_T_LONGINT) {
    *out = static_cast<int32_t>(u.value);
    return true;
  }
  if (float_value(u, &d)) {
    *out = static_cast<int32_t>(d);
    return true;
  }
  return c.type_error(i, ZU_T_LONGINT);
}

// The word of a value of one type as it is, else kind K (another kind of a word).
template <uint32_t Type, class K>
struct word_or : kind_value<uint32_t> {
  static bool take(const call &c, uint32_t i, word_or *out) {
    if (c[i].type == Type) {
      out->v = c[i].value;
      return true;
    }
    K k;
    if (!K::take(c, i, &k)) return false;
    out->v = k;
    return true;
  }
};

// A whole number as an unsigned word; with Clamp, a negative one becomes IfNegative.
template <bool Clamp, uint32_t IfNegative = 0>
struct whole : kind_value<uint32_t> {
  static bool take(const call &c, uint32_t i, whole *out) {
    int32_t n = 0;
    if (!take_number(c, i, &n)) return false;
    out->v = Clamp && n < 0 ? IfNegative : static_cast<uint32_t>(n);
    return true;
  }
};
// The number's 32-bit word as it is.
using word = whole<false>;
// Negative numbers count 0.
using count = whole<true, 0>;
// For a library function that takes an unsigned word and refuses what is out of its range:
// negative numbers become 0xFFFFFFFF, out of every range.
using count_or_max = whole<true, 0xFFFFFFFFu>;

// A STRING's characters, or for NIL (or an argument left out) a null pointer (EmptyForNil
// false) or the empty text.
template <bool EmptyForNil>
struct chars_arg : kind_value<const char *> {
  chars_arg() { v = EmptyForNil ? "" : nullptr; }
  static bool take(const call &c, uint32_t i, chars_arg *out) {
    if (c[i].type == ZU_T_NIL) return true;
    if (!c.want(i, ZU_T_STRING)) return false;
    out->v = reinterpret_cast<const char *>(c[i].value);
    return true;
  }
};
// A file or directory name: NIL is a null name (the library functions answer a missing
// name themselves).
using name_arg = chars_arg<false>;
using text_or_empty = chars_arg<true>;

// A file handle given as PTR or as a whole number.
using handle = word_or<ZU_T_PTR, word>;

// An argument that may be NIL (or left out): K when it is not.
template <class K>
struct maybe {
  bool given = false;
  K v{};
  static bool take(const call &c, uint32_t i, maybe *out);
};

// An argument that may be left out, by the count of arguments: K when the call has it,
// even as NIL.
template <class K>
struct optional {
  bool given = false;
  K v{};
  static bool take(const call &c, uint32_t i, optional *out);
};

// The name of the function being called; takes no argument.
struct self {
  const char *fn = nullptr;
  operator const char *() const { return fn; }
};

namespace detail {
template <class T>
struct kind {
  static constexpr uint32_t args = 1;
  static bool take(const call &c, uint32_t i, T *out) { return T::take(c, i, out); }
};
template <>
struct kind<USUAL> {
  static constexpr uint32_t args = 1;
  static bool take(const call &c, uint32_t i, USUAL *out) {
    *out = c[i];
    return true;
  }
};
template <>
struct kind<int32_t> {
  static constexpr uint32_t args = 1;
  static bool take(const call &c, uint32_t i, int32_t *out) { return take_number(c, i, out); }
};
template <>
struct kind<self> {
  static constexpr uint32_t args = 0;
  static bool take(const call &c, uint32_t, self *out) {
    out->fn = c.fn;
    return true;
  }
};

// The parameter types of an entry: a function pointer or a lambda without captures.
template <class F>
struct params : params<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct params<R (C::*)(A...) const> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
  using result = R;
};
template <class R, class... A>
struct params<R (*)(A...)> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
  using result = R;
};

template <class... K>
constexpr uint32_t args_of(std::tuple<K...> *) {
  return (0u + ... + kind<K>::args);
}

// The argument that parameter k of an entry takes (a self before it takes none).
template <class... K>
constexpr uint32_t position_of(size_t k) {
  constexpr uint32_t takes[] = {kind<K>::args..., 0};
  uint32_t p = 0;
  for (size_t j = 0; j < k; ++j) p += takes[j];
  return p;
}

// Takes the parameters in order, stopping at the first that does not fit, and runs F.
template <auto F, class... K, size_t... I>
ZU_RESULT take_and_run(const call &c, std::tuple<K...> *, std::index_sequence<I...>) {
  std::tuple<K...> v{};
  if (!(kind<K>::take(c, position_of<K...>(I), &std::get<I>(v)) && ...)) return nil();
  return std::apply(F, v);
}

// Reads up to max arguments of a counted call.
inline uint32_t read_args(uint32_t count, va_list ap, USUAL *a, uint32_t max) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  for (uint32_t i = 0; i < n && i < max; ++i) a[i] = va_arg(ap, USUAL);
  return n;
}
}  // namespace detail

template <class K>
bool maybe<K>::take(const call &c, uint32_t i, maybe *out) {
  if (c[i].type == ZU_T_NIL) return true;
  out->given = true;
  return detail::kind<K>::take(c, i, &out->v);
}
template <class K>
bool optional<K>::take(const call &c, uint32_t i, optional *out) {
  if (i >= c.n) return true;
  out->given = true;
  return detail::kind<K>::take(c, i, &out->v);
}

// The counted wrapper of an entry.
template <fn_name Name, auto F>
ZU_RESULT ZU_CDECL counted(uint32_t count, ...) {
  using P = typename detail::params<decltype(F)>::type;
  // An entry answers a whole ZU_RESULT: a bare word would pass as a value of type NIL.
  static_assert(std::is_same_v<typename detail::params<decltype(F)>::result, ZU_RESULT>);
  va_list ap;
  va_start(ap, count);
  if constexpr (std::is_same_v<P, std::tuple<rooted_args>>) {
    rooted_args A;
    A.n = detail::read_args(count, ap, A.a, kRootedArgs);
    va_end(ap);
    if (A.n > kRootedArgs) A.n = kRootedArgs;
    A.fn = Name.s;
    return F(A);
  } else {
    constexpr bool whole_call = std::is_same_v<P, std::tuple<call>>;
    constexpr uint32_t max = whole_call ? kCallArgs : detail::args_of(static_cast<P *>(nullptr));
    USUAL a[max ? max : 1]{};
    const uint32_t n = detail::read_args(count, ap, a, max);
    va_end(ap);
    const call c{Name.s, n, n < max ? n : max, a};
    if constexpr (whole_call)
      return F(c);
    else
      return detail::take_and_run<F>(c, static_cast<P *>(nullptr),
                                     std::make_index_sequence<std::tuple_size_v<P>>());
  }
}

// The table row of a function declared by its entry.
template <fn_name Name, auto F, fn_name Errors = Name>
function def(const char *synopsis, const char *about) {
  return function{Name.s, &counted<Errors, F>, synopsis, about};
}

// A database command of no arguments as a function: the command's posted error is raised
// naming the function.
template <ZU_LOGIC(ZU_STDCALL *cmd)()>
ZU_RESULT command(self fn) {
  MyErrorClear();
  return command_logic(cmd(), fn);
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
