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

// --- counted wrappers of standard-call library functions --------------------------------

struct args {
  uint32_t n;
  USUAL a[4];
};

#define ZU_ARGS(name)                                            \
  args A{};                                                      \
  {                                                              \
    A.n = count & 0xFFFF;                                        \
    va_list ap;                                                  \
    va_start(ap, count);                                         \
    for (uint32_t i = 0; i < A.n && i < 4; ++i) A.a[i] = va_arg(ap, USUAL); \
    va_end(ap);                                                  \
  }                                                              \
  const char *fn_name = name;

ZU_RESULT nil() { return ZuResult(0, ZU_T_NIL); }
USUAL arg(const args &A, uint32_t i) { return i < A.n && i < 4 ? A.a[i] : USUAL{0, ZU_T_NIL}; }

// The argument's value when it has the type; else the type error (no substitute) and false.
bool need(const args &A, uint32_t i, uint32_t type, const char *fn, uint32_t *out) {
  USUAL u = arg(A, i);
  if (u.type == type) {
    *out = u.value;
    return true;
  }
  MyTypeError(SysAddAtom(fn), u, i + 1, type, 0, ZU_TE_NOSUBST, nullptr);
  return false;
}

// A whole number given as LONGINT or FLOAT (truncated).
bool need_number(const args &A, uint32_t i, const char *fn, int32_t *out) {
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

ZU_RESULT str_result(uint32_t s) { return ZuResult(s, ZU_T_STRING); }
ZU_RESULT long_result(uint32_t v) { return ZuResult(v, ZU_T_LONGINT); }

// Functions of one USUAL.
#define USUAL_FN(wrapper, name, call) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    (void)fn_name;                                             \
    USUAL u = arg(A, 0);                                       \
    return call;                                               \
  }
USUAL_FN(h_len, "LEN", long_result(Len(u)))
USUAL_FN(h_empty, "EMPTY", ZuResult(Empty(u) ? 1 : 0, ZU_T_LOGIC))
USUAL_FN(h_valtype, "VALTYPE", str_result(ValType(u)))
USUAL_FN(h_abs, "ABS", Abs(u))
USUAL_FN(h_sqrt, "SQRT", ZuResult(SQRT(u), ZU_T_FLOAT))
USUAL_FN(h_exp, "EXP", ZuResult(EXP(u), ZU_T_FLOAT))
USUAL_FN(h_log, "LOG", ZuResult(LOG(u), ZU_T_FLOAT))
USUAL_FN(h_floor, "FLOOR", Floor(u))
USUAL_FN(h_ceil, "CEIL", Ceil(u))
USUAL_FN(h_integer, "INTEGER", Integer(u))
USUAL_FN(h_asstring, "ASSTRING", str_result(AsString(u)))

// Functions of two USUALs.
#define USUAL2_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    (void)fn_name;                                             \
    return fn(arg(A, 0), arg(A, 1));                           \
  }
USUAL2_FN(h_max, "MAX", Max)
USUAL2_FN(h_min, "MIN", Min)

extern "C" ZU_RESULT ZU_CDECL h_round(uint32_t count, ...) {
  ZU_ARGS("ROUND");
  int32_t places = 0;
  if (A.n >= 2 && !need_number(A, 1, fn_name, &places)) return nil();
  return Round(arg(A, 0), places);
}

// Functions of one STRING.
#define STR_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();   \
    return str_result(fn(s));                                  \
  }

// Number texts and characters.
USUAL_FN(h_ntrim, "NTRIM", str_result(NTrim(u)))
extern "C" ZU_RESULT ZU_CDECL h_val(uint32_t count, ...) {
  ZU_ARGS("VAL");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return Val(s);
}
extern "C" ZU_RESULT ZU_CDECL h_asc(uint32_t count, ...) {
  ZU_ARGS("ASC");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return long_result(Asc(s));
}
extern "C" ZU_RESULT ZU_CDECL h_chr(uint32_t count, ...) {
  ZU_ARGS("CHR");
  int32_t code = 0;
  if (!need_number(A, 0, fn_name, &code)) return nil();
  return str_result(Chr(static_cast<uint32_t>(code)));
}
STR_FN(h_trim, "TRIM", Trim)
STR_FN(h_ltrim, "LTRIM", LTrim)
STR_FN(h_alltrim, "ALLTRIM", AllTrim)
STR_FN(h_proper, "PROPER", Proper)

uint32_t upper_copy(uint32_t s) {
  uint32_t c = SClone(s);
  if (c) MemUpper(reinterpret_cast<void *>(c), SLen(c));
  return c;
}
// The library has no lower-casing entry yet: ASCII only, until nation support offers one.
uint32_t lower_copy(uint32_t s) {
  uint32_t c = SClone(s);
  char *p = reinterpret_cast<char *>(c);
  for (uint32_t i = 0, n = SLen(c); i < n; ++i)
    p[i] = static_cast<char>(tolower(static_cast<unsigned char>(p[i])));
  return c;
}
STR_FN(h_upper, "UPPER", upper_copy)
STR_FN(h_lower, "LOWER", lower_copy)

// A STRING and a count.
#define STR_N_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    int32_t n;                                                 \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &n)) return nil(); \
    return str_result(fn(s, n < 0 ? 0 : static_cast<uint32_t>(n)));                          \
  }
STR_N_FN(h_left, "LEFT", Left)
STR_N_FN(h_right, "RIGHT", Right)
STR_N_FN(h_replicate, "REPLICATE", Replicate)

// The runtime's version line and the operating system.
extern "C" ZU_RESULT ZU_CDECL h_version(uint32_t, ...) { return str_result(Version()); }
extern "C" ZU_RESULT ZU_CDECL h_os(uint32_t, ...) { return str_result(OS()); }

extern "C" ZU_RESULT ZU_CDECL h_space(uint32_t count, ...) {
  ZU_ARGS("SPACE");
  int32_t n;
  if (!need_number(A, 0, fn_name, &n)) return nil();
  return str_result(Space(n < 0 ? 0 : static_cast<uint32_t>(n)));
}

// Two STRINGs answering a number.
#define STR2_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a, b;                                             \
    if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) \
      return nil();                                            \
    return long_result(fn(a, b));                              \
  }
STR2_FN(h_at, "AT", At)
STR2_FN(h_rat, "RAT", RAt)
STR2_FN(h_occurs, "OCCURS", Occurs)

STR2_FN(h_atc, "ATC", AtC)
STR2_FN(h_atline, "ATLINE", ATLine)
STR2_FN(h_ratline, "RATLINE", RATLine)
STR2_FN(h_atcline, "ATCLINE", ATCLine)
STR_FN(h_charodd, "CHARODD", CharOdd)
STR_FN(h_chareven, "CHAREVEN", CharEven)
STR_FN(h_hardcr, "HARDCR", HardCR)
STR_FN(h_soundex, "SOUNDEX", SoundEx)
STR_FN(h_sclone, "SCLONE", SClone)
STR_N_FN(h_substr2, "SUBSTR2", SubStr2)

// Two STRINGs answering a LOGIC.
#define STR2_LOGIC_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a, b;                                             \
    if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) \
      return nil();                                            \
    return ZuResult(fn(a, b) ? 1 : 0, ZU_T_LOGIC);             \
  }
STR2_LOGIC_FN(h_instring, "INSTRING", InString)
STR2_LOGIC_FN(h_like, "LIKE", _Like)

// Two STRINGs and a position answering a number.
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
STR2_N_FN(h_at3, "AT3", At3)
STR2_N_FN(h_rat3, "RAT3", RAt3)
STR2_N_FN(h_occurs3, "OCCURS3", Occurs3)

extern "C" ZU_RESULT ZU_CDECL h_charmix(uint32_t count, ...) {
  ZU_ARGS("CHARMIX");
  uint32_t a, b;
  if (!need(A, 0, ZU_T_STRING, fn_name, &a) || !need(A, 1, ZU_T_STRING, fn_name, &b)) return nil();
  return str_result(CharMix(a, b));
}

extern "C" ZU_RESULT ZU_CDECL h_substr3(uint32_t count, ...) {
  ZU_ARGS("SUBSTR3");
  uint32_t s;
  int32_t start, n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &n))
    return nil();
  return str_result(SubStr3(s, start < 0 ? 0 : start, n < 0 ? 0 : n));
}

extern "C" ZU_RESULT ZU_CDECL h_stuff(uint32_t count, ...) {
  ZU_ARGS("STUFF");
  uint32_t s, ins;
  int32_t start, del;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &start) ||
      !need_number(A, 2, fn_name, &del) || !need(A, 3, ZU_T_STRING, fn_name, &ins))
    return nil();
  return str_result(Stuff(s, start < 0 ? 0 : start, del < 0 ? 0 : del, ins));
}

// Arrays.
extern "C" ZU_RESULT ZU_CDECL h_alen(uint32_t count, ...) {
  ZU_ARGS("ALEN");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return long_result(ALen(a));
}
extern "C" ZU_RESULT ZU_CDECL h_aadd(uint32_t count, ...) {
  ZU_ARGS("AADD");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return AAdd(a, arg(A, 1));
}
extern "C" ZU_RESULT ZU_CDECL h_aclone(uint32_t count, ...) {
  ZU_ARGS("ACLONE");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return ZuResult(AClone(a), ZU_T_ARRAY);
}
extern "C" ZU_RESULT ZU_CDECL h_atail(uint32_t count, ...) {
  ZU_ARGS("ATAIL");
  uint32_t a;
  if (!need(A, 0, ZU_T_ARRAY, fn_name, &a)) return nil();
  return ATail(a);
}
#define ARRAY_N_FN(wrapper, name, fn) \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t a;                                                \
    int32_t n;                                                 \
    if (!need(A, 0, ZU_T_ARRAY, fn_name, &a) || !need_number(A, 1, fn_name, &n)) return nil(); \
    return ZuResult(fn(a, n < 0 ? 0 : static_cast<uint32_t>(n)), ZU_T_ARRAY);                 \
  }
ARRAY_N_FN(h_asize, "ASIZE", ASize)
ARRAY_N_FN(h_ains, "AINS", AIns)
ARRAY_N_FN(h_adel, "ADEL", ADel)

// --- the function table ----------------------------------------------------------------------

struct entry {
  const char *name;
  ZU_RESULT(ZU_CDECL *fn)(uint32_t, ...);
};
const entry kFunctions[] = {
    // Counted functions of the library, called as they are.
    {"SUBSTR", SubStr},       {"PADR", PadR},         {"PADL", PadL},
    {"PADC", PadC},           {"STRTRAN", StrTran},   {"ARRAYNEW", ArrayNew},
    {"AFILL", AFill},         {"ACOPY", ACopy},       {"EVAL", Eval},
    {"EVALUATE", Evaluate},   {"RAND", Rand},         {"STR", _Str},
    {"STRZERO", StrZero},     {"MEMOTRAN", MemoTran}, {"SEVAL", SEval},
    {"SEVALA", SEvalA},       {"PROCNAME", ProcName}, {"PROCLINE", ProcLine},
    {"PROCFILE", ProcFile},   {"ERRORCOUNT", ErrorCount}, {"ERRORLEVEL", ErrorLevel},
    {"DOSERROR", DosError},   {"FERROR", FError},     {"NETERR", NetErr},
    {"SETDECIMAL", SetDecimal}, {"SETDIGIT", SetDigit}, {"SETFIXED", SetFixed},
    {"SETDECIMALSEP", SetDecimalSep}, {"SETTHOUSANDSEP", SetThousandSep},
    {"SETDIGITFIXED", SetDigitFixed}, {"SETSCIENCE", SetScience},
    {"SETFLOATDELTA", SetFloatDelta}, {"SETEXCLUSIVE", SetExclusive},
    {"SETDELETED", SetDeleted}, {"SETSOFTSEEK", SetSoftSeek}, {"SETUNIQUE", SetUnique},
    {"SETYIELD", SetYield},   {"SETANSI", SetAnsi},   {"SETBEEP", SetBeep},
    {"SETERRORLOG", SetErrorLog}, {"SETAMPM", SetAmPm}, {"SETHPLOCK", SetHPLock},
    {"SETMATH", SetMath},     {"SETCPU", SetCpu},
    {"NTRIM", h_ntrim},       {"VAL", h_val},         {"ASC", h_asc},
    {"CHR", h_chr},           {"ATC", h_atc},         {"ATLINE", h_atline},
    {"RATLINE", h_ratline},   {"ATCLINE", h_atcline}, {"CHARODD", h_charodd},
    {"CHAREVEN", h_chareven}, {"CHARMIX", h_charmix}, {"HARDCR", h_hardcr},
    {"SOUNDEX", h_soundex},   {"SCLONE", h_sclone},   {"SUBSTR2", h_substr2},
    {"SUBSTR3", h_substr3},   {"INSTRING", h_instring}, {"LIKE", h_like},
    {"AT3", h_at3},           {"RAT3", h_rat3},       {"OCCURS3", h_occurs3},
    {"VERSION", h_version},   {"OS", h_os},
    // Standard-call functions through their counted wrappers.
    {"LEN", h_len},           {"EMPTY", h_empty},     {"VALTYPE", h_valtype},
    {"ABS", h_abs},           {"SQRT", h_sqrt},       {"EXP", h_exp},
    {"LOG", h_log},           {"FLOOR", h_floor},     {"CEIL", h_ceil},
    {"INTEGER", h_integer},   {"INT", h_integer},     {"ASSTRING", h_asstring},
    {"MAX", h_max},           {"MIN", h_min},         {"ROUND", h_round},
    {"TRIM", h_trim},         {"RTRIM", h_trim},      {"LTRIM", h_ltrim},
    {"ALLTRIM", h_alltrim},   {"PROPER", h_proper},   {"UPPER", h_upper},
    {"LOWER", h_lower},       {"LEFT", h_left},       {"RIGHT", h_right},
    {"REPLICATE", h_replicate}, {"SPACE", h_space},   {"AT", h_at},
    {"RAT", h_rat},           {"OCCURS", h_occurs},   {"STUFF", h_stuff},
    {"ALEN", h_alen},         {"AADD", h_aadd},       {"ACLONE", h_aclone},
    {"ATAIL", h_atail},       {"ASIZE", h_asize},     {"AINS", h_ains},
    {"ADEL", h_adel},
};
constexpr uint32_t kCount = sizeof kFunctions / sizeof kFunctions[0];

// Atom numbers, then (address, declared parameter count) pairs.
struct {
  uint32_t syms[kCount];
  uint32_t pairs[2 * kCount];
} function_table;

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
  for (uint32_t i = 0; i < kCount; ++i) {
    function_table.syms[i] = SysAddAtom(kFunctions[i].name);
    function_table.pairs[2 * i] = reinterpret_cast<uint32_t>(kFunctions[i].fn);
    function_table.pairs[2 * i + 1] = 0;
  }
  if (RTInit(nullptr, 0, kCount, &function_table, cmdline, 1, nullptr, nullptr, nullptr, 0, 16,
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
