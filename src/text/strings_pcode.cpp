// The string built-ins of the p-code machine (and so of the macro language, whose compiler
// emits them): TRIM, LTRIM, ALLTRIM, UPPER, LOWER, SPACE, REPLICATE, AT, RAT, SUBSTR (and
// SUBSTRNN), LEFT and RIGHT (and LEFTN, RIGHTN), STUFF, SOUNDEX, HARDCR and the character
// class tests. strings_startup() puts them into the machine's table of library functions.
//
// Invariants:
//  1. The arguments lie on the machine's rooted stack, first argument first; after anything
//     that can allocate or run the error handler they are read again from there.
//  2. A wrong argument type raises the type error naming the built-in, with substitution
//     allowed; the handler's value replaces the argument. When that value is still of the
//     wrong type, the instruction pushes it and the function is not called.
//  3. The built-ins never change their argument strings: UPPER, LOWER and HARDCR work on
//     a copy.
#include "text/strings.h"

#include "arith/arith.h"
#include "base/values.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>

#include <cstdio>

namespace zu::text {
namespace {

using zu::pcode::external_fn;
using zu::values::string_length;

inline USUAL as_usual(ZU_RESULT r) { return ZuUsualOf(r); }
inline ZU_RESULT str_result(uint32_t s) { return ZuResult(s, ZU_T_STRING); }

// A number as a 16-bit word: NIL is 0, a FLOAT is truncated, any other type is the type
// error of _GET_WORD (default allowed) and a value above 65535 the numeric overflow error,
// after which the word is 0. The one place for this conversion until the argument helpers
// of the binary conversions exist.
uint32_t get_word(USUAL v) {
  for (int round = 0; round < 2; ++round) {
    int32_t n;
    if (v.type == ZU_T_LONGINT) n = static_cast<int32_t>(v.value);
    else if (v.type == ZU_T_NIL) return 0;
    else if (v.type == ZU_T_FLOAT) n = zu::arith::t2l(v.value);
    else if (round == 0) {
      v = as_usual(MyTypeError(kSymGetWord, v, 0, ZU_T_LONGINT, ZU_T_FLOAT, ZU_TE_DEFAULT, nullptr));
      continue;
    } else {
      return 0;
    }
    if (static_cast<uint32_t>(n) >> 16) {
      char text[16];
      snprintf(text, sizeof text, "%d", n);
      MyNumOverError(kSymGetWord, text, nullptr);
      return 0;
    }
    return static_cast<uint32_t>(n);
  }
  return 0;
}

#define ZU_WANT_STRING(i, sym)                                                 \
  do {                                                                         \
    ZU_RESULT pushed_;                                                         \
    if (!zu::pcode::want_arg(a, i, ZU_T_STRING, sym, &pushed_)) return pushed_; \
  } while (0)

ZU_RESULT bi_trim(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymTrim);
  return str_result(trim_core(a[0].value, false, true));
}
ZU_RESULT bi_ltrim(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymLTrim);
  return str_result(trim_core(a[0].value, true, false));
}
ZU_RESULT bi_alltrim(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymAllTrim);
  return str_result(trim_core(a[0].value, true, true));
}

// A copy of the string with every byte mapped.
uint32_t mapped_copy(uint32_t s, uint8_t (*map)(uint8_t)) {
  const uint32_t r = copy_string(s);
  uint8_t *p = reinterpret_cast<uint8_t *>(r);
  for (uint32_t i = 0, n = string_length(r); i < n; ++i) p[i] = map(p[i]);
  return r;
}
// UPPER and LOWER map a copy with one call of the nation's buffer mapping.
ZU_RESULT bi_upper(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymUpper);
  return str_result(string_upper(copy_string(a[0].value)));
}
ZU_RESULT bi_lower(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymLower);
  return str_result(string_lower(copy_string(a[0].value)));
}
uint8_t soft_to_hard(uint8_t c) { return c == 141 ? 13 : c; }
ZU_RESULT bi_hardcr(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymHardCR);
  return str_result(mapped_copy(a[0].value, soft_to_hard));
}

ZU_RESULT bi_space(USUAL *a, uint32_t, const uint32_t *) {
  return str_result(Space(get_word(a[0])));
}

ZU_RESULT bi_replicate(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymReplicate);
  const uint32_t n = zu::arith::p2w(a[1]);
  return str_result(replicate_core(a[0].value, n, nullptr));
}

ZU_RESULT bi_at(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymAt);
  ZU_WANT_STRING(1, kSymAt);
  return ZuResult(At(a[0].value, a[1].value), ZU_T_LONGINT);
}
ZU_RESULT bi_rat(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymRAt);
  ZU_WANT_STRING(1, kSymRAt);
  return ZuResult(RAt(a[0].value, a[1].value), ZU_T_LONGINT);
}

// SUBSTR runs as a call of SubStr with its n arguments. SUBSTRNN comes here too, with its
// two constants appended as LONGINTs and given again in imm; it is SubStr3 of them (no
// counting from the end). A SUBSTR count word is never negative, so imm[0] negative, equal
// to the appended start, marks SUBSTRNN; for starts from 0 up both forms agree.
ZU_RESULT bi_substr(USUAL *a, uint32_t n, const uint32_t *imm) {
  const bool constants = n == 3 && imm && a[1].type == ZU_T_LONGINT &&
                         a[2].type == ZU_T_LONGINT && a[1].value == imm[0] &&
                         a[2].value == imm[1] && static_cast<int32_t>(imm[0]) < 0;
  if (constants) {
    ZU_WANT_STRING(0, kSymSubstr);
    return str_result(substr_core(a[0].value, a[1].value, a[2].value));
  }
  return substr_usual(a, n, nullptr);
}

ZU_RESULT bi_left(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymLeft);
  const uint32_t n = static_cast<uint32_t>(zu::arith::p2l(a[1]));
  return str_result(left_core(a[0].value, n));
}
ZU_RESULT bi_right(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymRight);
  const uint32_t n = static_cast<uint32_t>(zu::arith::p2l(a[1]));
  return str_result(right_core(a[0].value, n));
}

ZU_RESULT bi_stuff(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymStuff);
  const uint32_t start = zu::arith::p2w(a[1]);
  const uint32_t del = zu::arith::p2w(a[2]);
  ZU_WANT_STRING(3, kSymStuff);
  return str_result(stuff_core(a[0].value, start, del, a[3].value));
}

ZU_RESULT bi_soundex(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, kSymSoundex);
  return str_result(soundex_core(a[0].value));
}

// The class tests look at the first character; an empty string is FALSE.
template <bool (*test)(uint8_t), uint32_t sym>
ZU_RESULT bi_class(USUAL *a, uint32_t, const uint32_t *) {
  ZU_WANT_STRING(0, sym);
  const uint32_t s = a[0].value;
  const bool yes = string_length(s) > 0 && test(*reinterpret_cast<const uint8_t *>(s));
  return ZuResult(yes, ZU_T_LOGIC);
}

#undef ZU_WANT_STRING

}  // namespace

void strings_startup() {
  using namespace zu::pcode;
  struct entry {
    uint8_t op;
    external_fn fn;
  } const entries[] = {
      {op_TRIM, bi_trim},
      {op_LTRIM, bi_ltrim},
      {op_ALLTRIM, bi_alltrim},
      {op_UPPER, bi_upper},
      {op_LOWER, bi_lower},
      {op_HARDCR, bi_hardcr},
      {op_SPACE, bi_space},
      {op_REPLICATE, bi_replicate},
      {op_AT, bi_at},
      {op_RAT, bi_rat},
      {op_SUBSTR, bi_substr},
      {op_LEFT, bi_left},
      {op_RIGHT, bi_right},
      {op_STUFF, bi_stuff},
      {op_SOUNDEX, bi_soundex},
      {op_ISALPHA, bi_class<char_is_alpha, kSymIsAlpha>},
      {op_ISDIGIT, bi_class<char_is_digit, kSymIsDigit>},
      {op_ISLOWER, bi_class<char_is_lower, kSymIsLower>},
      {op_ISUPPER, bi_class<char_is_upper, kSymIsUpper>},
  };
  for (const entry &e : entries) set_external(e.op, e.fn);
}

}  // namespace zu::text
