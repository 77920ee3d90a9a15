// Binary images of numbers in STRINGs, bytes and words, swaps, colours, the character
// tests, the argument helpers behind the register-convention stubs of binconv_stubs.S,
// Crypt, and the p-code instructions BIN2I, BIN2L, BIN2W, I2BIN and L2BIN (installed by
// binconv_startup()).
//
// Invariants:
//  1. The image readers never read past the string: each checks the length first.
//  2. The argument helpers read the USUAL once before anything that can allocate or run
//     the error handler, and write it only at the end (the handler may move dynamic
//     values, never the USUAL the caller pointed at).
//  3. Each helper that makes a FLOAT makes a new one; no two results share a cell.
#include "base/frame.h"
#include "text/binconv.h"

#include "arith/arith.h"
#include "exec/pcode.h"
#include "memory/dynmem.h"
#include "text/strings.h"
#include "symbols/atom_numbers.h"

#include <zuleno/binconv.h>
#include <zuleno/errors.h>
#include <zuleno/numtext.h>

#include <cstring>

namespace zu::text {
namespace {

using namespace zu::atom_numbers;  // kSym<identifier> of the predefined atoms

uint32_t length_of(uint32_t s) { return s ? zu::gc::header(s)->length : 0; }
const uint8_t *bytes_of(uint32_t s) { return reinterpret_cast<const uint8_t *>(s); }

uint32_t image(const void *p, uint32_t n) { return zu::gc::alloc_string_copy(p, n); }

// The FLOAT image: 10 bytes of the extended value, 2 bytes of decimals.
constexpr uint32_t kFloatImage = 12;
static_assert(sizeof(long double) >= 10, "x87 extended precision");

double float_of(uint32_t flt) { return zu::arith::float_value(flt); }

}  // namespace

// --- argument helpers --------------------------------------------------------------------
// The number a USUAL stands for in the LONGINT helpers; *nil for NIL. The type error's
// answer is taken in place of a value of another type (once; an answer still of another
// type gives its value word as it is).
uint32_t helper_long(USUAL v, uint32_t sym, void *frame, bool *nil) {
  *nil = false;
  for (int round = 0;; ++round) {
    switch (v.type) {
      case ZU_T_LONGINT: return v.value;
      case ZU_T_NIL: *nil = true; return 0;
      case ZU_T_FLOAT: return static_cast<uint32_t>(zu::arith::t2l(v.value, frame));
      default: break;
    }
    if (round > 0) return v.value;
    zu::base::set_current_frame(frame);
    v = ZuUsualOf(MyTypeError(sym, v, 0, ZU_T_LONGINT, ZU_T_FLOAT, ZU_TE_DEFAULT, nullptr));
  }
}

namespace {

// The range checks of the WORD and SHORTINT helpers: raise the numeric overflow error with
// the number as text; false when it failed.
bool in_word(uint32_t n, uint32_t sym, void *frame) {
  if ((n >> 16) == 0) return true;
  zu::base::set_current_frame(frame);
  MyNumOverError(sym, _L2CS(static_cast<int32_t>(n)), nullptr);
  return false;
}
bool in_short(uint32_t n, uint32_t sym, void *frame) {
  if ((n >> 16) == 0 || (n >> 16) == 0xFFFF) return true;
  zu::base::set_current_frame(frame);
  MyNumOverError(sym, _L2CS(static_cast<int32_t>(n)), nullptr);
  return false;
}

// EAX and the carry flag, as the stubs hand them back.
uint64_t regs(uint32_t eax, bool carry) { return (uint64_t(carry ? 1 : 0) << 32) | eax; }

// A new FLOAT of a LONGINT (0 decimals, as the LONGINT-to-FLOAT conversion gives).
uint32_t float_of_long(uint32_t n) {
  return zu::gc::alloc_float(static_cast<double>(static_cast<int32_t>(n)), 0, 0);
}

// The FLOAT helpers' value: a FLOAT's value word, a new FLOAT for a LONGINT; *nil for NIL.
uint32_t helper_float(USUAL v, uint32_t sym, void *frame, bool *nil, bool *made) {
  *nil = *made = false;
  for (int round = 0;; ++round) {
    switch (v.type) {
      case ZU_T_FLOAT: return v.value;
      case ZU_T_NIL: *nil = true; return 0;
      case ZU_T_LONGINT: *made = true; return float_of_long(v.value);
      default: break;
    }
    if (round > 0) return v.value;
    zu::base::set_current_frame(frame);
    v = ZuUsualOf(MyTypeError(sym, v, 0, ZU_T_LONGINT, ZU_T_FLOAT, ZU_TE_DEFAULT, nullptr));
  }
}

// A number written over a USUAL: its type word says LONGINT unless it was NIL, so that no
// reference type is left over a number for the collector to follow.
void store_number(USUAL *slot, uint32_t n) {
  slot->value = n;
  if (slot->type != ZU_T_NIL) slot->type = ZU_T_LONGINT;
}

}  // namespace

uint32_t mak_short_value(USUAL *slot, uint32_t dflt, void *frame, bool *carry) {
  bool nil;
  uint32_t n = helper_long(*slot, kSymMakShort, frame, &nil);
  if (nil) n = dflt;
  *carry = nil;
  if (!in_short(n, kSymMakShort, frame)) *carry = true;
  else n &= 0xFFFF;
  store_number(slot, n);
  return n;
}

uint32_t mak_long_value(USUAL *slot, uint32_t dflt, void *frame, bool *carry) {
  bool nil;
  uint32_t n = helper_long(*slot, kSymMakLong, frame, &nil);
  if (nil) n = dflt;
  *carry = nil;
  store_number(slot, n);
  return n;
}

}  // namespace zu::text

using namespace zu::text;

// The hidden halves of the stubs: u is the USUAL's address (EBX), frame the stub's caller's
// frame; the result is EAX in the low word and the carry flag in bit 32.
#define ZU_HIDDEN_C extern "C" __attribute__((visibility("hidden")))
ZU_HIDDEN_C uint64_t zu_bin_get_long(const USUAL *u, void *frame) {
  bool nil;
  const uint32_t n = helper_long(*u, kSymGetLong, frame, &nil);
  return regs(n, nil);
}
ZU_HIDDEN_C uint64_t zu_bin_get_word(const USUAL *u, void *frame) {
  bool nil;
  const uint32_t n = helper_long(*u, kSymGetWord, frame, &nil);
  return regs(n, nil || !in_word(n, kSymGetWord, frame));
}
ZU_HIDDEN_C uint64_t zu_bin_get_short(const USUAL *u, void *frame) {
  bool nil;
  const uint32_t n = helper_long(*u, kSymGetShort, frame, &nil);
  return regs(n, nil || !in_short(n, kSymGetShort, frame));
}
ZU_HIDDEN_C uint64_t zu_bin_get_float(const USUAL *u, void *frame) {
  bool nil, made;
  const uint32_t f = helper_float(*u, kSymGetFloat, frame, &nil, &made);
  return regs(f, nil);
}
ZU_HIDDEN_C uint64_t zu_bin_mak_long(USUAL *u, uint32_t dflt, void *frame) {
  bool carry;
  const uint32_t n = mak_long_value(u, dflt, frame, &carry);
  return regs(n, carry);
}
ZU_HIDDEN_C uint64_t zu_bin_mak_word(USUAL *u, uint32_t dflt, void *frame) {
  bool nil;
  uint32_t n = helper_long(*u, kSymMakWord, frame, &nil);
  if (nil) n = dflt;
  const bool carry = !in_word(n, kSymMakWord, frame) || nil;
  store_number(u, n);
  return regs(n, carry);
}
ZU_HIDDEN_C uint64_t zu_bin_mak_short(USUAL *u, uint32_t dflt, void *frame) {
  bool carry;
  const uint32_t n = mak_short_value(u, dflt, frame, &carry);
  return regs(n, carry);
}
ZU_HIDDEN_C uint64_t zu_bin_mak_float(USUAL *u, void *frame) {
  bool nil, made;
  uint32_t f = helper_float(*u, kSymMakFloat, frame, &nil, &made);
  if (nil) f = reinterpret_cast<uint32_t>(zuflFloatNull_RT);
  u->value = f;
  if (!nil) u->type = ZU_T_FLOAT;
  return regs(f, nil);
}

// --- images ------------------------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL L2Bin(int32_t n) { return image(&n, 4); }
ZU_API uint32_t ZU_STDCALL I2Bin(int16_t n) { return image(&n, 2); }
ZU_API uint32_t ZU_STDCALL Real82Bin(double d) { return image(&d, 8); }

ZU_API uint32_t ZU_STDCALL F2Bin(uint32_t flt) {
  uint8_t bytes[kFloatImage] = {};
  if (flt) {
    const long double x = float_of(flt);
    std::memcpy(bytes, &x, 10);
    const uint16_t decimals = zu::arith::float_decimals(flt);
    std::memcpy(bytes + 10, &decimals, 2);
  }
  return image(bytes, kFloatImage);
}

ZU_API int32_t ZU_STDCALL Bin2L(uint32_t str) {
  int32_t n = 0;
  if (length_of(str) >= 4) std::memcpy(&n, bytes_of(str), 4);
  return n;
}

ZU_API uint32_t ZU_STDCALL Bin2I(uint32_t str) {
  uint16_t n = 0;
  if (length_of(str) >= 2) std::memcpy(&n, bytes_of(str), 2);
  return n;
}

ZU_API uint64_t ZU_STDCALL Bin2Real8(uint32_t str) {
  uint64_t bits = 0;
  if (length_of(str) >= 8) std::memcpy(&bits, bytes_of(str), 8);
  return bits;
}

ZU_API uint32_t ZU_STDCALL Bin2F(uint32_t str) {
  if (length_of(str) < kFloatImage) return reinterpret_cast<uint32_t>(zuflFloatNull_RT);
  long double x = 0;
  uint16_t decimals;
  std::memcpy(&x, bytes_of(str), 10);
  std::memcpy(&decimals, bytes_of(str) + 10, 2);
  return zu::gc::alloc_float(static_cast<double>(x), decimals, 0);
}

ZU_API ZU_LOGIC ZU_STDCALL Bin2Logic(uint32_t str) {
  return length_of(str) >= 1 && bytes_of(str)[0] != 0 ? 1 : 0;
}

// --- bytes, words, colours ---------------------------------------------------------------
ZU_API uint32_t ZU_STDCALL LoByte(uint32_t n) { return n & 0xFF; }
ZU_API uint32_t ZU_STDCALL HiByte(uint32_t n) { return (n & 0xFF00) >> 8; }
ZU_API uint32_t ZU_STDCALL LoWord(uint32_t n) { return n & 0xFFFF; }
ZU_API uint32_t ZU_STDCALL HiWord(uint32_t n) { return n >> 16; }

ZU_API uint32_t ZU_STDCALL ToWord(USUAL value) {
  void *frame = *static_cast<void **>(__builtin_frame_address(0));
  zu::base::set_current_frame(frame);
  switch (value.type) {
    case ZU_T_LONGINT:
      if ((value.value >> 16) == 0) return value.value;
      MyNumOverError(kSymToWord, _L2CS(static_cast<int32_t>(value.value)), nullptr);
      return value.value;
    case ZU_T_FLOAT: return zu::arith::t2w(value.value, frame);
    default:
      MyTypeError(kSymToWord, value, 1, ZU_T_LONGINT, ZU_T_WORD, 0, nullptr);
      return 0xFFFFFFFFu;
  }
}

ZU_API uint32_t ZU_STDCALL SwapByte(uint8_t b) { return ((b & 0x0F) << 4) | (b >> 4); }
ZU_API uint32_t ZU_STDCALL SwapShort(uint16_t w) { return ((w & 0xFF) << 8) | (w >> 8); }
ZU_API uint32_t ZU_STDCALL SwapLong(uint32_t dw) { return (dw << 16) | (dw >> 16); }
ZU_API uint32_t ZU_STDCALL Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t(blue) * 65536 + uint32_t(green) * 256 + red;
}
ZU_API uint32_t ZU_STDCALL PaletteRGB(uint8_t red, uint8_t green, uint8_t blue) {
  return Rgb(red, green, blue) + 0x02000000u;
}

// --- character tests ---------------------------------------------------------------------
namespace {
uint8_t first(const char *text) { return text ? static_cast<uint8_t>(text[0]) : 0; }
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL IsDigit(const char *text) {
  const uint8_t c = first(text);
  return c >= '0' && c <= '9';
}
ZU_API ZU_LOGIC ZU_STDCALL IsSpace(const char *text) {
  const uint8_t c = first(text);
  return c == ' ' || (c >= 9 && c <= 13);
}
ZU_API ZU_LOGIC ZU_STDCALL IsXDigit(const char *text) {
  const uint8_t c = first(text);
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
ZU_API ZU_LOGIC ZU_STDCALL IsBDigit(const char *text) {
  const uint8_t c = first(text);
  return c == '0' || c == '1';
}
ZU_API ZU_LOGIC ZU_STDCALL IsAlNum(const char *text) {
  const uint8_t c = first(text);
  return c && char_is_alnum(c) ? 1 : 0;
}

// --- Crypt -------------------------------------------------------------------------------
// The key stream: a 16-bit state from the key's first two bytes and its length, mixed for
// each byte with a second register that starts at kCryptSeed and steps as a maximal-length
// Galois shift register (it never reaches 0), 1 to 16 steps a byte as the state says.
namespace {
constexpr uint16_t kCryptSeed = 0xA5C3;
constexpr uint16_t kCryptTaps = 0xB400;

uint16_t rotl16(uint16_t v, unsigned r) { return static_cast<uint16_t>((v << r) | (v >> (16 - r))); }
}  // namespace

ZU_API uint32_t ZU_STDCALL Crypt(uint32_t text, uint32_t key) {
  const uint32_t n = length_of(text), k = length_of(key);
  if (n < 2 || k < 2) return text;
  uint8_t *t = reinterpret_cast<uint8_t *>(text);
  const uint8_t *kb = bytes_of(key);
  uint16_t state = static_cast<uint16_t>((kb[0] | (kb[1] << 8)) ^ k);
  uint16_t reg = kCryptSeed;
  for (uint32_t i = 0; i < n; ++i) {
    state = static_cast<uint16_t>((rotl16(state, 3) ^ reg) + 0x6D2B);
    for (unsigned steps = (state & 15u) + 1; steps > 0; --steps)
      reg = static_cast<uint16_t>((reg >> 1) ^ ((reg & 1) ? kCryptTaps : 0));
    t[i] = static_cast<uint8_t>(t[i] ^ kb[i % k] ^ (reg & 0xFF));
  }
  return text;
}

// --- p-code instructions -----------------------------------------------------------------
namespace zu::text {
namespace {

// The STRING argument of a BIN2 instruction: a wrong type raises the type error (argument
// 1, substitution allowed); an answer that is still no STRING is what the instruction gives.
bool bin_argument(USUAL *a, uint32_t sym, ZU_RESULT *pushed) {
  if (a->type != ZU_T_STRING) {
    *a = ZuUsualOf(MyTypeError(sym, *a, 1, ZU_T_STRING, ZU_T_STRING, 0, nullptr));
    if (a->type != ZU_T_STRING) {
      *pushed = ZuResult(a->value, a->type);
      return false;
    }
  }
  return true;
}

ZU_RESULT bi_bin2i(USUAL *a, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!bin_argument(a, kSymBin2I, &r)) return r;
  const int32_t n = static_cast<int16_t>(Bin2I(a->value));
  return ZuResult(static_cast<uint32_t>(n), ZU_T_LONGINT);
}
ZU_RESULT bi_bin2w(USUAL *a, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!bin_argument(a, kSymBin2I, &r)) return r;
  return ZuResult(Bin2I(a->value), ZU_T_LONGINT);
}
ZU_RESULT bi_bin2l(USUAL *a, uint32_t, const uint32_t *) {
  ZU_RESULT r;
  if (!bin_argument(a, kSymBin2L, &r)) return r;
  return ZuResult(static_cast<uint32_t>(Bin2L(a->value)), ZU_T_LONGINT);
}
ZU_RESULT bi_i2bin(USUAL *a, uint32_t, const uint32_t *) {
  bool carry;
  USUAL v = *a;
  const uint32_t n = mak_short_value(&v, 0, nullptr, &carry);
  return ZuResult(I2Bin(static_cast<int16_t>(n)), ZU_T_STRING);
}
ZU_RESULT bi_l2bin(USUAL *a, uint32_t, const uint32_t *) {
  bool carry;
  USUAL v = *a;
  const uint32_t n = mak_long_value(&v, 0, nullptr, &carry);
  return ZuResult(L2Bin(static_cast<int32_t>(n)), ZU_T_STRING);
}

}  // namespace

void binconv_startup() {
  using namespace zu::pcode;
  set_external(op_BIN2I, bi_bin2i);
  set_external(op_BIN2L, bi_bin2l);
  set_external(op_BIN2W, bi_bin2w);
  set_external(op_I2BIN, bi_i2bin);
  set_external(op_L2BIN, bi_l2bin);
}

}  // namespace zu::text
