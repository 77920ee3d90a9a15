// The value inquiries (IsNil ... EmptyUsual), the type-name and type-letter tables and the
// published FLOAT constants, and the entry to the text form of values.
//
// Every STRING these functions return is a constant of the tables: callers never modify
// it, so one constant serves every call (the "@"-names of references included).
#include "base/values.h"
#include "platform/platform.h"
#include "symbols/atom_numbers.h"

#include <zuleno/errors.h>

#include <cstring>

using zu::values::static_string;

// Values are classified by their type code, and names and letters come from constant tables
// indexed or switched by that code. TypeString works from a bare code, while ValType works from a
// value and follows a reference or PTR one step to describe what it points at. These float
// pointers are null until init_float_constants aims them at static blocks, so it has to run before
// EmptyUsual can hand out a usable FLOAT zero.
ZU_API double *zuflFloatNull_RT = nullptr;
ZU_API double *zuflFloatOne_RT = nullptr;
ZU_API double *zuflFloatMax_RT = nullptr;
ZU_API double *zuflFloatTemp1_RT = nullptr;
ZU_API double *zuflFloatTemp2_RT = nullptr;

namespace zu::values {
namespace {

// Static storage behind the float pointers: the first five blocks are published through the
// exported variables, the sixth is reached through float_temp3.
ZU_FLOATBLOCK float_blocks[6];

constexpr static_string<4> n_nil("NIL");
constexpr static_string<8> n_longint("LONGINT");
constexpr static_string<5> n_date("DATE");
constexpr static_string<8> n_numeric("NUMERIC");
constexpr static_string<6> n_fixed("FIXED");
constexpr static_string<6> n_array("ARRAY");
constexpr static_string<7> n_object("OBJECT");
constexpr static_string<7> n_string("STRING");
constexpr static_string<6> n_logic("LOGIC");
constexpr static_string<10> n_codeblock("CODEBLOCK");
constexpr static_string<7> n_symbol("SYMBOL");
constexpr static_string<5> n_byte("BYTE");
constexpr static_string<9> n_shortint("SHORTINT");
constexpr static_string<5> n_word("WORD");
constexpr static_string<6> n_dword("DWORD");
constexpr static_string<6> n_real4("REAL4");
constexpr static_string<6> n_real8("REAL8");
constexpr static_string<4> n_psz("PSZ");
constexpr static_string<4> n_ptr("PTR");
constexpr static_string<6> n_usual("USUAL");
constexpr static_string<8> n_unknown("UNKNOWN");
constexpr static_string<2> n_at("@");
constexpr static_string<12> n_classobject("CLASSOBJECT");

constexpr static_string<5> r_nil("@NIL");
constexpr static_string<9> r_longint("@LONGINT");
constexpr static_string<6> r_date("@DATE");
constexpr static_string<9> r_numeric("@NUMERIC");
constexpr static_string<7> r_fixed("@FIXED");
constexpr static_string<7> r_array("@ARRAY");
constexpr static_string<8> r_object("@OBJECT");
constexpr static_string<8> r_string("@STRING");
constexpr static_string<7> r_logic("@LOGIC");
constexpr static_string<11> r_codeblock("@CODEBLOCK");
constexpr static_string<8> r_symbol("@SYMBOL");
constexpr static_string<6> r_byte("@BYTE");
constexpr static_string<10> r_shortint("@SHORTINT");
constexpr static_string<6> r_word("@WORD");
constexpr static_string<7> r_dword("@DWORD");
constexpr static_string<7> r_real4("@REAL4");
constexpr static_string<7> r_real8("@REAL8");
constexpr static_string<5> r_psz("@PSZ");
constexpr static_string<5> r_ptr("@PTR");
constexpr static_string<7> r_usual("@USUAL");
constexpr static_string<9> r_unknown("@UNKNOWN");
constexpr static_string<3> r_at("@@");
constexpr static_string<13> r_classobject("@CLASSOBJECT");

// Codes from here up get no plain name or letter. The name tables stop earlier, at 23 entries, so
// codes 23 to 30 pass this limit and come out as UNKNOWN.
constexpr int kNames = 31;
using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

uint32_t type_name(uint32_t code) {
  // The position is the type code, so moving an entry would rename types: code 7 gives STRING. The
  // table of "@" names below must keep the same order.
  static const uint32_t names[23] = {
      n_nil.value(),    n_longint.value(), n_date.value(),     n_numeric.value(),
      n_fixed.value(),  n_array.value(),   n_object.value(),   n_string.value(),
      n_logic.value(),  n_codeblock.value(), n_symbol.value(), n_byte.value(),
      n_shortint.value(), n_word.value(),  n_dword.value(),    n_real4.value(),
      n_real8.value(),  n_psz.value(),     n_ptr.value(),      n_usual.value(),
      n_unknown.value(), n_at.value(),     n_classobject.value()};
  return code < 23 ? names[code] : n_unknown.value();
}

// Takes the code with the reference offset of 128 already subtracted by TypeString.
uint32_t ref_type_name(uint32_t code) {
  static const uint32_t names[23] = {
      r_nil.value(),    r_longint.value(), r_date.value(),     r_numeric.value(),
      r_fixed.value(),  r_array.value(),   r_object.value(),   r_string.value(),
      r_logic.value(),  r_codeblock.value(), r_symbol.value(), r_byte.value(),
      r_shortint.value(), r_word.value(),  r_dword.value(),    r_real4.value(),
      r_real8.value(),  r_psz.value(),     r_ptr.value(),      r_usual.value(),
      r_unknown.value(), r_at.value(),     r_classobject.value()};
  return code < 23 ? names[code] : r_unknown.value();
}

constexpr static_string<2> l_u("U"), l_n("N"), l_d("D"), l_a("A"), l_o("O"), l_c("C"),
    l_l("L"), l_b("B"), l_sym("#"), l_dash("-");
constexpr static_string<3> rl_u("@U"), rl_n("@N"), rl_d("@D"), rl_a("@A"), rl_o("@O"),
    rl_c("@C"), rl_l("@L"), rl_b("@B"), rl_sym("@#"), rl_dash("@-");

// Letter of a type below 31, plain or "@"-prefixed.
uint32_t letter(uint32_t code, bool ref) {
  // The three number types share one letter, and a type without a case gets the dash. An OBJECT is
  // always "O" here, so callers test for a code block object first.
  switch (code) {
    case ZU_T_NIL: return ref ? rl_u.value() : l_u.value();
    case ZU_T_LONGINT:
    case ZU_T_FLOAT:
    case ZU_T_FIXED: return ref ? rl_n.value() : l_n.value();
    case ZU_T_DATE: return ref ? rl_d.value() : l_d.value();
    case ZU_T_ARRAY: return ref ? rl_a.value() : l_a.value();
    case ZU_T_OBJECT: return ref ? rl_o.value() : l_o.value();
    case ZU_T_STRING: return ref ? rl_c.value() : l_c.value();
    case ZU_T_LOGIC: return ref ? rl_l.value() : l_l.value();
    case ZU_T_CODEBLOCK: return ref ? rl_b.value() : l_b.value();
    case ZU_T_SYMBOL: return ref ? rl_sym.value() : l_sym.value();
    default: return ref ? rl_dash.value() : l_dash.value();
  }
}

// The "@" letter of the USUAL at a referenced address, after probing it.
uint32_t referenced_letter(uint32_t addr) {
  // The address comes from a value and may point anywhere, so the whole USUAL is probed before its
  // type or value is read.
  if (!zu::platform::readable(reinterpret_cast<const void *>(addr), sizeof(USUAL)))
    return rl_dash.value();
  const USUAL *ref = reinterpret_cast<const USUAL *>(addr);
  // Stops at one level: when the referenced USUAL holds a reference itself, its type is past the
  // limit and the answer is "@-", without following the chain.
  if (ref->type >= kNames) return rl_dash.value();
  if (ref->type == ZU_T_OBJECT && is_codeblock_object(ref->value)) return rl_b.value();
  return letter(ref->type, true);
}

}  // namespace

// Fills the blocks before publishing their addresses. Calling it again would reset the temporaries
// to 0.0 as well as the constants.
void init_float_constants() {
  const double initial[6] = {0.0, 1.0, 1.7e308, 0.0, 0.0, 0.0};
  for (int i = 0; i < 6; ++i) {
    float_blocks[i].hdr = ZU_FLOATHDR{0, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    float_blocks[i].value = initial[i];
  }
  zuflFloatNull_RT = &float_blocks[0].value;
  zuflFloatOne_RT = &float_blocks[1].value;
  zuflFloatMax_RT = &float_blocks[2].value;
  zuflFloatTemp1_RT = &float_blocks[3].value;
  zuflFloatTemp2_RT = &float_blocks[4].value;
}

double *float_temp3() { return &float_blocks[5].value; }

namespace {
// Null until set_text_former installs a function, which lets this layer offer text_form without
// depending on the code that formats values.
text_former former;
}  // namespace

void set_text_former(text_former fn) { former = fn; }

uint32_t text_form(USUAL u, char *out, uint32_t size) {
  if (former) return former(u, out, size);
  // Without a former the text is empty. The terminator is written only when the buffer has room
  // for it, so size 0 leaves out untouched.
  if (size) out[0] = 0;
  return 0;
}

}  // namespace zu::values

using namespace zu::values;

ZU_API ZU_LOGIC ZU_STDCALL IsNil(USUAL u) {
  if (u.type == ZU_T_NIL) return 1;
  // A null array or object counts as NIL, whereas a null STRING, a zero number or a null PTR does
  // not.
  if (u.type == ZU_T_ARRAY || u.type == ZU_T_OBJECT) return u.value == 0;
  return 0;
}
ZU_API ZU_LOGIC ZU_STDCALL IsLong(USUAL u) { return u.type == ZU_T_LONGINT; }
ZU_API ZU_LOGIC ZU_STDCALL IsDate(USUAL u) { return u.type == ZU_T_DATE; }
ZU_API ZU_LOGIC ZU_STDCALL IsFloat(USUAL u) { return u.type == ZU_T_FLOAT; }
ZU_API ZU_LOGIC ZU_STDCALL IsArray(USUAL u) { return u.type == ZU_T_ARRAY; }
ZU_API ZU_LOGIC ZU_STDCALL IsObject(USUAL u) { return u.type == ZU_T_OBJECT; }
ZU_API ZU_LOGIC ZU_STDCALL IsString(USUAL u) { return u.type == ZU_T_STRING; }
ZU_API ZU_LOGIC ZU_STDCALL IsLogic(USUAL u) { return u.type == ZU_T_LOGIC; }
ZU_API ZU_LOGIC ZU_STDCALL IsSymbol(USUAL u) { return u.type == ZU_T_SYMBOL; }
ZU_API ZU_LOGIC ZU_STDCALL IsPtr(USUAL u) { return u.type == ZU_T_PTR; }
ZU_API ZU_LOGIC ZU_STDCALL IsNumeric(USUAL u) {
  // FIXED and DATE answer false here.
  return u.type == ZU_T_LONGINT || u.type == ZU_T_FLOAT;
}
ZU_API ZU_LOGIC ZU_STDCALL IsCodeBlock(USUAL u) {
  if (u.type == ZU_T_CODEBLOCK) return 1;
  return u.type == ZU_T_OBJECT && is_codeblock_object(u.value);
}
ZU_API uint32_t ZU_STDCALL UsualType(USUAL u) { return u.type; }
// Reads through pu without a null check. Types of 34 and above, references included, are reported
// as 99.
ZU_API uint32_t ZU_STDCALL ItemType(const USUAL *pu) { return pu->type < 34 ? pu->type : 99; }

ZU_API uint32_t ZU_STDCALL TypeString(uint32_t type) {
  // Plain codes are looked up directly and reference codes after subtracting 128, so 5 gives
  // "ARRAY" and 133 gives "@ARRAY". A code beyond either table range still shows by its "@"
  // whether the reference bit was set.
  if (type < static_cast<uint32_t>(kNames)) return type_name(type);
  if (!(type & ZU_T_REF)) return n_unknown.value();
  if (type >= 128 && type < 128 + kNames) return ref_type_name(type - 128);
  return r_unknown.value();
}

ZU_API uint32_t ZU_STDCALL ValType(USUAL u) {
  // A code block held as an object reports "B", in agreement with IsCodeBlock.
  if (u.type == ZU_T_OBJECT) return is_codeblock_object(u.value) ? l_b.value() : l_o.value();
  if (u.type == ZU_T_PTR) {
    // A null PTR gives "@-" while a null reference further down gives "@U". Both are answered
    // before referenced_letter would probe address 0.
    if (u.value == 0) return rl_dash.value();
    return referenced_letter(u.value);
  }
  if (u.type >= static_cast<uint32_t>(kNames)) {
    if (!(u.type & ZU_T_REF)) return l_dash.value();
    if (u.value == 0) return rl_u.value();
    return referenced_letter(u.value);
  }
  return letter(u.type, false);
}

ZU_API uint32_t ZU_STDCALL Len(USUAL u) {
  if (u.type == ZU_T_STRING) return string_length(u.value);
  if (u.type == ZU_T_ARRAY) return array_count(u.value);
  // Any other type is an argument error for LEN (argument 1, STRING or ARRAY expected);
  // whatever the handler answers, the result is 0.
  MyTypeError(kSymLen, u, 1, ZU_T_STRING, 0, ZU_TE_DEFAULT, nullptr);
  return 0;
}

ZU_API uint32_t ZU_STDCALL SLen(uint32_t str) { return string_length(str); }
ZU_API uint32_t ZU_STDCALL ALen(uint32_t arr) { return array_count(arr); }
// The text ends at its first zero byte, unlike a STRING, whose length comes from string_length.
ZU_API uint32_t ZU_STDCALL PszLen(const char *psz) { return psz ? strlen(psz) : 0; }

ZU_API ZU_LOGIC ZU_STDCALL Empty(USUAL u) {
  // Settles zero numbers, false, and null strings, arrays and pointers at once, and guarantees
  // that the FLOAT case below does not dereference null.
  if (u.value == 0) return 1;
  switch (u.type) {
    // Needed for a NIL whose value word is not zero.
    case ZU_T_NIL: return 1;
    case ZU_T_FLOAT: {
      // Only the upper word decides: +0.0 is empty, -0.0 is not.
      const uint32_t *words = reinterpret_cast<const uint32_t *>(u.value);
      // A FLOAT holds an address, so even zero gets past the first test and must be judged by
      // content. For 1.0 the upper word is 0x3FF00000, hence not empty.
      return words[1] == 0;
    }
    case ZU_T_ARRAY: return array_count(u.value) == 0;
    case ZU_T_STRING: {
      const unsigned char *s = reinterpret_cast<const unsigned char *>(u.value);
      uint32_t n = string_length(u.value);
      // Runs over the stored length, so a zero byte inside the string counts as content. A string
      // of length 0 skips the loop and is empty.
      for (uint32_t i = 0; i < n; ++i)
        if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') return 0;
      return 1;
    }
    // What remains has a nonzero value word, which is enough to be non-empty; an object's contents
    // are not examined.
    default: return 0;
  }
}

ZU_API ZU_RESULT ZU_STDCALL EmptyUsual(uint32_t type) {
  switch (type) {
    case ZU_T_LONGINT:
    case ZU_T_BYTE:
    case ZU_T_SHORTINT:
    // The small integer types have no empty value of their own and widen to LONGINT 0.
    case ZU_T_WORD: return ZuResult(0, ZU_T_LONGINT);
    case ZU_T_DATE: return ZuResult(0, ZU_T_DATE);
    case ZU_T_FLOAT:
    case ZU_T_DWORD:
    case ZU_T_REAL4:
    case ZU_T_REAL8:
      // DWORD goes with the floating types. The result carries the address of the shared 0.0
      // block, not a fresh copy, so writing through it would change that constant for everyone.
      return ZuResult(reinterpret_cast<uint32_t>(zuflFloatNull_RT), ZU_T_FLOAT);
    case ZU_T_ARRAY:
    case ZU_T_OBJECT:
    case ZU_T_LOGIC:
    case ZU_T_CODEBLOCK:
    case ZU_T_SYMBOL:
    // These keep the requested type with a zero value word, so Empty answers true for them.
    case ZU_T_PTR: return ZuResult(0, type);
    case ZU_T_STRING:
    case ZU_T_PSZ: return ZuResult(0, ZU_T_STRING);
    // Codes without a case, FIXED and reference codes among them, yield NIL.
    default: return ZuResult(0, ZU_T_NIL);
  }
}
