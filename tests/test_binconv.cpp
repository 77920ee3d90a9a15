// The binary conversions: images of every value type and their readers (too-short strings
// included), FLOAT images bit for bit in 80-bit extended precision with their decimals,
// bytes, words, swaps and colours, the character tests, ToWord, the register-convention
// argument helpers called from an assembly caller (their results, the carry flag, the
// registers they keep, their errors), Crypt, and the BIN2I, BIN2L, BIN2W, I2BIN and L2BIN
// instructions through the macro compiler.
#include "helpers/macro_fixture.h"
#include "helpers/runtime.h"

#include <zuleno/binconv.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace zutest;

// Compares conversion results with literal bytes and numbers, largely through tables of cases
// walked by a loop. The register-convention helpers cannot be called as plain functions, so they
// go through zt_call_helper, which stores EAX in eax_out and returns flags: bit 0 for carry, bit 1
// when another register changed. Reported errors gather in mc_errors and mc_answer holds the
// handler's reply; a test must clear the list or count on from what it already holds. Arguments
// whose address matters live in test memory, while FLOATs made by the runtime have to be
// registered to survive later calls.
extern "C" uint32_t zt_call_helper(void (*helper)(void), USUAL *u, uint32_t ecx,
                                   uint32_t *eax_out);

namespace {

// Takes ints so that values such as 0xFE need no cast at each use, and appends one by one so that
// zero bytes stay in the string instead of ending it.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

// The type is checked before the value is used as an address, so a result of the wrong type fails
// the comparison instead of reading through a number.
std::string text_of(USUAL u) { return u.type == ZU_T_STRING ? Str(u.value) : "<not a string>"; }

// A FLOAT block in test memory: never moved, never collected.
struct TestFloat {
  // The header must stay directly in front of value: a FLOAT is addressed by its number, and its
  // header is looked up 8 bytes below that address.
  ZU_FLOATHDR hdr;
  double value;
  TestFloat(double v, uint16_t decimals) : hdr{decimals, 0, 0x80 | ZU_K_FLOAT, 0, 0}, value(v) {}
  // The USUAL points into this object, so the TestFloat has to outlive it. A temporary is enough
  // only within a single full expression, as in the ToWord test.
  USUAL usual() const { return USUAL{reinterpret_cast<uint32_t>(&value), ZU_T_FLOAT}; }
};

class Binconv : public MacroRuntime {
 protected:
  // A FLOAT of the runtime with the decimals.
  static uint32_t F(double v, uint16_t decimals) { return MyDalFloatVal(v, decimals); }
  // Comparing bit patterns tells -0.0 from 0.0 and shows a difference in the last bit, which == on
  // doubles or a tolerance would hide. The memcpy avoids an aliasing violation.
  static uint64_t bits(double d) {
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
  }
  // Reads through a raw address, so it holds only while the FLOAT is still there; after a call
  // that may collect, pass the value of a registered USUAL.
  static double value_at(uint32_t flt) {
    double d;
    std::memcpy(&d, reinterpret_cast<const void *>(flt), 8);
    return d;
  }
};

TEST_F(Binconv, ImagesOfNumbersAndLogic) {
  // Images are little-endian two's complement: -2 is 0xFFFFFFFE, so its low byte FE comes first.
  EXPECT_EQ(bytes({0xFE, 0xFF, 0xFF, 0xFF}), Str(L2Bin(-2)));
  EXPECT_EQ(bytes({0x78, 0x56, 0x34, 0x12}), Str(L2Bin(0x12345678)));
  EXPECT_EQ(bytes({0xFE, 0xFF}), Str(I2Bin(-2)));
  EXPECT_EQ(bytes({0x34, 0x12}), Str(I2Bin(0x1234)));
  // 1.5 is 0x3FF8000000000000 as a double, which puts F8 3F at the end of the image.
  EXPECT_EQ(bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), Str(Real82Bin(1.5)));

  // Each reader takes the first bytes it needs and gives 0 for anything shorter.
  struct {
    // Each row gives one image and what all four readers make of it. For FE FF FF, Bin2I takes two
    // bytes and gives 0xFFFE = 65534, Bin2L lacks a fourth byte and gives 0, and Bin2Logic sees a
    // nonzero first byte. In the nine-byte row the last byte is ignored by every reader.
    std::string image;
    int32_t l;
    uint32_t i;
    uint64_t r8;
    uint32_t logic;
  } const cases[] = {
      {"", 0, 0, 0, 0},
      {bytes({1}), 0, 0, 0, 1},
      {bytes({0}), 0, 0, 0, 0},
      {bytes({0xFE, 0xFF}), 0, 65534, 0, 1},
      {bytes({0xFE, 0xFF, 0xFF}), 0, 65534, 0, 1},
      {bytes({0xFE, 0xFF, 0xFF, 0xFF}), -2, 65534, 0, 1},
      {bytes({0, 0, 0, 0, 0, 0, 0xF8}), 0, 0, 0, 0},
      {bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), 0, 0, bits(1.5), 0},
      {bytes({0x78, 0x56, 0x34, 0x12, 9, 9, 9, 9, 9}), 0x12345678, 0x5678, 0x0909090912345678ull, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.image));
    // An empty image is passed as the value 0, not as an allocated block, so the first row also
    // covers the null string.
    const uint32_t s = c.image.empty() ? 0 : S(c.image);
    EXPECT_EQ(c.l, Bin2L(s));
    EXPECT_EQ(c.i, Bin2I(s));
    EXPECT_EQ(c.r8, Bin2Real8(s));
    EXPECT_EQ(c.logic, Bin2Logic(s));
  }
  EXPECT_EQ(-2, Bin2L(L2Bin(-2)));
  EXPECT_EQ(0xFFFEu, Bin2I(I2Bin(-2))) << "zero-extended";
  EXPECT_EQ(bits(-0.1), Bin2Real8(Real82Bin(-0.1)));
}

TEST_F(Binconv, FloatImagesKeepTheValueBitForBitAndTheDecimals) {
  // 1.0 in extended precision: mantissa with its explicit integer bit, exponent 0x3FFF.
  EXPECT_EQ(bytes({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F, 3, 0}), Str(F2Bin(F(1.0, 3))));
  // Paired by index with decimals. The list holds negative zero, the smallest denormal and the
  // largest finite double, the places where a detour through another format would lose a sign or a
  // bit.
  const double values[] = {0.1, -1e300, 3.0, -0.0, 4.9406564584124654e-324,
                           1.7976931348623157e308, -123456.789, 0.0};
  // 300 does not fit in one byte (0x012C), so it proves that both bytes of the decimals field are
  // stored and read back.
  const uint16_t decimals[] = {2, 0, 15, 1, 9, 0, 3, 300};
  for (size_t i = 0; i < std::size(values); ++i) {
    SCOPED_TRACE(values[i]);
    const std::string img = Str(F2Bin(F(values[i], decimals[i])));
    ASSERT_EQ(12u, img.size());
    // Cleared first because only 10 bytes are copied in; the rest of a long double is padding.
    // Widening a double to 80 bits is exact, so narrowing it again must give the same bits.
    long double x = 0;
    std::memcpy(&x, img.data(), 10);
    EXPECT_EQ(bits(values[i]), bits(static_cast<double>(x)));
    EXPECT_EQ(std::signbit(values[i]), std::signbit(x));
    uint16_t d;
    std::memcpy(&d, img.data() + 10, 2);
    EXPECT_EQ(decimals[i], d);
    const uint32_t back = Bin2F(S(img));
    EXPECT_EQ(bits(values[i]), bits(value_at(back)));
    EXPECT_EQ(decimals[i], reinterpret_cast<const ZU_FLOATHDR *>(back - 8)->decimals);
    // The image carries the value and the decimals but no digits, so the rebuilt FLOAT has 0
    // there.
    EXPECT_EQ(0, reinterpret_cast<const ZU_FLOATHDR *>(back - 8)->digits);
  }
  // An extended value no double holds is rounded to the nearest double.
  const long double third = 1.0L / 3.0L;
  // The two bytes after the 10 copied ones stay zero and serve as the decimals.
  std::string img(12, '\0');
  std::memcpy(img.data(), &third, 10);
  EXPECT_EQ(bits(static_cast<double>(third)), bits(value_at(Bin2F(S(img)))));
  // A null FLOAT is twelve zero bytes; a short image is the null FLOAT constant.
  EXPECT_EQ(std::string(12, '\0'), Str(F2Bin(0)));
  // Eleven bytes are one short of a full image. The addresses are compared, so the result must be
  // the constant itself and not a fresh FLOAT holding 0.
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), Bin2F(S(img.substr(0, 11))));
  EXPECT_EQ(reinterpret_cast<uint32_t>(zuflFloatNull_RT), Bin2F(0));
}

TEST_F(Binconv, BytesWordsSwapsAndColours) {
  struct {
    const char *what;
    // The calls run while the table is built; the loop only compares. SwapLong exchanges the two
    // words and leaves the bytes within them alone. Rgb puts red lowest, 1 + (2 << 8) + (3 << 16)
    // = 0x030201, and PaletteRGB adds 0x02 as the top byte.
    uint32_t got, want;
  } const cases[] = {
      {"LoByte", LoByte(0x12345678), 0x78},      {"HiByte", HiByte(0x12345678), 0x56},
      {"LoWord", LoWord(0x12345678), 0x5678},    {"HiWord", HiWord(0x12345678), 0x1234},
      {"HiWord unsigned", HiWord(0xFFFF0000), 0xFFFF},
      {"SwapByte", SwapByte(0x1F), 0xF1},        {"SwapShort", SwapShort(0x1234), 0x3412},
      {"SwapLong", SwapLong(0x12345678), 0x56781234},
      {"Rgb red", Rgb(255, 0, 0), 255},          {"Rgb", Rgb(1, 2, 3), 0x030201},
      {"PaletteRGB", PaletteRGB(1, 2, 3), 0x02030201},
  };
  for (const auto &c : cases) EXPECT_EQ(c.want, c.got) << c.what;
}

TEST_F(Binconv, CharacterTestsLookAtTheFirstByte) {
  using test = ZU_LOGIC(ZU_STDCALL *)(const char *);
  struct {
    const char *name;
    test fn;
    // The characters in no include the direct neighbours of the accepted ranges, such as / and :
    // around the digits or \x08 and \x0e around the control spaces, so a bound that is off by one
    // fails.
    const char *yes, *no;
  } const cases[] = {
      {"IsDigit", IsDigit, "09", "a/:"},
      {"IsSpace", IsSpace, " \t\n\v\f\r", "a\x08\x0e"},
      {"IsXDigit", IsXDigit, "09afAF", "gG:/@`"},
      {"IsBDigit", IsBDigit, "01", "2a"},
      {"IsAlNum", IsAlNum, "aZ5", " .-"},
  };
  for (const auto &c : cases) {
    for (const char *p = c.yes; *p; ++p) EXPECT_EQ(1u, c.fn(std::string(1, *p).c_str())) << c.name << " " << *p;
    for (const char *p = c.no; *p; ++p) EXPECT_EQ(0u, c.fn(std::string(1, *p).c_str())) << c.name << " " << int(*p);
    EXPECT_EQ(0u, c.fn(nullptr)) << c.name;
    EXPECT_EQ(0u, c.fn("")) << c.name;
    EXPECT_EQ(c.fn(std::string(1, c.yes[0]).c_str()), c.fn((std::string(1, c.yes[0]) + "x").c_str()))
        << c.name << ": only the first byte counts";
  }
}

TEST_F(Binconv, ToWord) {
  // mc_errors is not cleared within this test, so the expected sizes 1, 2, 2, 3 are running
  // totals.
  EXPECT_EQ(65535u, ToWord(Long(65535)));
  EXPECT_EQ(0u, ToWord(Long(0)));
  EXPECT_TRUE(mc_errors.empty());
  EXPECT_EQ(65536u, ToWord(Long(65536))) << "the number comes back unchanged";
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(zutest::kAtomToWord, mc_errors[0].symFunc);
  EXPECT_EQ(uint32_t(-1), ToWord(Long(-1)));
  EXPECT_EQ(2u, mc_errors.size());
  // 3.6 becomes 4 here, whereas the register helpers in the next test truncate: -3.7 gives -3.
  EXPECT_EQ(4u, ToWord(TestFloat(3.6, 1).usual())) << "FLOATs are rounded";
  EXPECT_EQ(2u, mc_errors.size());
  // A STRING is not parsed as a number, even when it holds a digit; it raises a type error.
  EXPECT_EQ(0xFFFFFFFFu, ToWord(U(S("7"), ZU_T_STRING)));
  ASSERT_EQ(3u, mc_errors.size());
  EXPECT_EQ(zutest::kAtomToWord, mc_errors[2].symFunc);
  EXPECT_EQ(1u, mc_errors[2].dwArgNum);
  EXPECT_EQ(uint32_t(ZU_T_LONGINT), mc_errors[2].dwTypeRequired);
  EXPECT_EQ(uint32_t(ZU_T_WORD), mc_errors[2].dwSubstType);
}

TEST_F(Binconv, ArgumentHelpersThroughAnAssemblyCaller) {
  constexpr uint32_t kNoSym = 0;
  // Kept in test memory because the table stores its address both as input and as the expected
  // value afterwards.
  const TestString x("x");
  const uint32_t str = x.value();
  const TestFloat f_neg(-3.7, 1), f_pos(2.9, 1);
  struct {
    const char *what;
    void (*helper)(void);
    USUAL in;
    // The default that the _MAK_ rows fall back on: with NIL and 77 here, EAX and the USUAL's
    // value become 77 and carry is set, while the type stays NIL.
    uint32_t ecx;
    uint32_t eax;
    // Set for a NIL, a defaulted type error or a number out of range; clear when EAX holds a
    // properly converted argument.
    bool carry;
    uint32_t error_sym;  // the one error expected, or kNoSym
    // The _GET_ rows expect the USUAL as it went in; the _MAK_ rows expect the result written
    // back. So -2 stays -2 after _GET_SHORT but becomes 0xFFFE after _MAK_SHORT.
    uint32_t value_after, type_after;  // the USUAL after the call
  } const cases[] = {
      {"GET_LONG long", _GET_LONG, Long(-5), 0, uint32_t(-5), false, kNoSym, uint32_t(-5), ZU_T_LONGINT},
      {"GET_LONG nil", _GET_LONG, Nil(), 0, 0, true, kNoSym, 0, ZU_T_NIL},
      {"GET_LONG float", _GET_LONG, f_neg.usual(), 0, uint32_t(-3), false, kNoSym, 0, ZU_T_FLOAT},
      // A defaulted type error is NIL's case.
      {"GET_LONG string", _GET_LONG, U(str, ZU_T_STRING), 0, 0, true, 155, str, ZU_T_STRING},
      {"GET_WORD top", _GET_WORD, Long(65535), 0, 65535, false, kNoSym, 65535, ZU_T_LONGINT},
      {"GET_WORD over", _GET_WORD, Long(65536), 0, 65536, true, 243, 65536, ZU_T_LONGINT},
      {"GET_WORD negative", _GET_WORD, Long(-1), 0, uint32_t(-1), true, 243, uint32_t(-1), ZU_T_LONGINT},
      {"GET_WORD nil", _GET_WORD, Nil(), 0, 0, true, kNoSym, 0, ZU_T_NIL},
      {"GET_SHORT negative", _GET_SHORT, Long(-2), 0, uint32_t(-2), false, kNoSym, uint32_t(-2), ZU_T_LONGINT},
      {"GET_SHORT 65535", _GET_SHORT, Long(65535), 0, 65535, false, kNoSym, 65535, ZU_T_LONGINT},
      {"GET_SHORT over", _GET_SHORT, Long(0x18000), 0, 0x18000, true, 245, 0x18000, ZU_T_LONGINT},
      {"GET_SHORT under", _GET_SHORT, Long(-70000), 0, uint32_t(-70000), true, 245, uint32_t(-70000), ZU_T_LONGINT},
      {"MAK_LONG long", _MAK_LONG, Long(12), 77, 12, false, kNoSym, 12, ZU_T_LONGINT},
      {"MAK_LONG nil", _MAK_LONG, Nil(), 77, 77, true, kNoSym, 77, ZU_T_NIL},
      {"MAK_LONG float", _MAK_LONG, f_pos.usual(), 0, 2, false, kNoSym, 2, ZU_T_LONGINT},
      {"MAK_LONG string", _MAK_LONG, U(str, ZU_T_STRING), 66, 66, true, 154, 66, ZU_T_LONGINT},
      {"MAK_WORD over", _MAK_WORD, Long(70000), 0, 70000, true, 242, 70000, ZU_T_LONGINT},
      {"MAK_WORD nil", _MAK_WORD, Nil(), 5, 5, true, kNoSym, 5, ZU_T_NIL},
      {"MAK_SHORT negative", _MAK_SHORT, Long(-2), 0, 0xFFFE, false, kNoSym, 0xFFFE, ZU_T_LONGINT},
      {"MAK_SHORT positive", _MAK_SHORT, Long(0x7FFF), 0, 0x7FFF, false, kNoSym, 0x7FFF, ZU_T_LONGINT},
      {"MAK_SHORT over", _MAK_SHORT, Long(0x10000), 0, 0x10000, true, 244, 0x10000, ZU_T_LONGINT},
      {"MAK_FLOAT nil", _MAK_FLOAT, Nil(), 0, reinterpret_cast<uint32_t>(zuflFloatNull_RT), true,
       kNoSym, reinterpret_cast<uint32_t>(zuflFloatNull_RT), ZU_T_NIL},
      {"GET_FLOAT nil", _GET_FLOAT, Nil(), 0, 0, true, kNoSym, 0, ZU_T_NIL},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mc_errors.clear();
    // No row expects 9, so a helper that took the handler's answer instead of its default would
    // show up.
    mc_answer = Long(9);
    // The helper gets a copy, since the _MAK_ helpers write to their argument and the table is
    // const.
    USUAL u = c.in;
    uint32_t eax = 0xDEADBEEF;
    const uint32_t flags = zt_call_helper(c.helper, &u, c.ecx, &eax);
    EXPECT_EQ(0u, flags & 2) << "a register besides EAX changed";
    EXPECT_EQ(c.carry, (flags & 1) != 0) << "carry flag";
    EXPECT_EQ(c.eax, eax);
    if (c.error_sym == kNoSym) {
      EXPECT_TRUE(mc_errors.empty());
    } else {
      ASSERT_EQ(1u, mc_errors.size());
      EXPECT_EQ(c.error_sym, mc_errors[0].symFunc);
    }
    // A FLOAT that stays a FLOAT holds the address of its block, for which the row only has a 0,
    // so the comparison is skipped. After _MAK_LONG the type is LONGINT and the value 2 is
    // checked.
    if (c.in.type != ZU_T_FLOAT || c.type_after != ZU_T_FLOAT) {
      EXPECT_EQ(c.value_after, u.value);
    }
    EXPECT_EQ(c.type_after, u.type);
  }
  // The type error of a helper: argument 0, LONGINT required, default allowed.
  mc_errors.clear();
  USUAL u = U(str, ZU_T_STRING);
  uint32_t eax;
  zt_call_helper(_GET_FLOAT, &u, 0, &eax);
  ASSERT_EQ(1u, mc_errors.size());
  EXPECT_EQ(zutest::kAtomGetFloat, mc_errors[0].symFunc);
  EXPECT_EQ(0u, mc_errors[0].dwArgNum);
  EXPECT_EQ(uint32_t(ZU_T_LONGINT), mc_errors[0].dwTypeRequired);
  EXPECT_EQ(1u, mc_errors[0].fCanDefault);
}

// What a BREAK does to the frames between the error block and its sequence.
struct Leave {};

TEST_F(Binconv, AnExceptionFromTheHandlerUnwindsThroughTheHelpers) {
  // The exception starts inside the error handler and has to cross the helper and the assembly
  // caller, so both need unwind information; without it the program would terminate instead of
  // reaching EXPECT_THROW.
  block1_body = [](uint32_t, const USUAL *) -> ZU_RESULT { throw Leave{}; };
  const TestString x("x");
  USUAL u = x.usual();
  uint32_t eax;
  EXPECT_THROW(zt_call_helper(_MAK_WORD, &u, 0, &eax), Leave);
  // Holds only if the helper writes to its argument after the handler has returned, not before.
  EXPECT_EQ(x.value(), u.value) << "the USUAL is untouched when the helper is left";
  EXPECT_EQ(uint32_t(ZU_T_STRING), u.type);
}

TEST_F(Binconv, FloatHelpersGiveEachResultItsOwnFloat) {
  // Results kept across further calls live where the collector sees them.
  USUAL kept[3] = {Nil(), Nil(), Nil()};
  // Makes the three slots known to the collector. They are on this stack frame, so they must be
  // unregistered before the test returns.
  RegisterKid(kept, 3, 1);
  USUAL a = Long(7), b = Long(-8);
  uint32_t fa, fb;
  // Masking with 3 checks two things at once: carry is clear and no register besides EAX changed.
  EXPECT_EQ(0u, zt_call_helper(_GET_FLOAT, &a, 0, &fa) & 3);
  // Stored before the next helper call, which makes another FLOAT. From here on the slot is read,
  // not fa, because the collector knows only the slot.
  kept[0] = U(fa, ZU_T_FLOAT);
  EXPECT_EQ(0u, zt_call_helper(_GET_FLOAT, &b, 0, &fb) & 3);
  kept[1] = U(fb, ZU_T_FLOAT);
  EXPECT_NE(kept[0].value, kept[1].value) << "two results share one cell";
  EXPECT_EQ(7.0, value_at(kept[0].value)) << "the second call changed the first result";
  EXPECT_EQ(-8.0, value_at(kept[1].value));
  EXPECT_EQ(Long(7).value, a.value) << "_GET_FLOAT leaves its USUAL alone";

  // _MAK_FLOAT turns a LONGINT into a FLOAT of its own, typed so that the collector keeps it.
  kept[2] = Long(41);
  uint32_t eax;
  EXPECT_EQ(0u, zt_call_helper(_MAK_FLOAT, &kept[2], 0, &eax) & 3);
  EXPECT_EQ(uint32_t(ZU_T_FLOAT), kept[2].type);
  EXPECT_EQ(eax, kept[2].value);
  CollectForced();
  // Read through the slot rather than through eax, which is a plain copy of the address from
  // before the collection.
  EXPECT_EQ(41.0, value_at(kept[2].value));
  EXPECT_EQ(7.0, value_at(kept[0].value));
  // A FLOAT stays the very FLOAT.
  USUAL f = kept[1];
  EXPECT_EQ(0u, zt_call_helper(_MAK_FLOAT, &f, 0, &eax) & 3);
  EXPECT_EQ(kept[1].value, f.value);
  EXPECT_EQ(0u, zt_call_helper(_GET_FLOAT, &f, 0, &eax) & 3);
  EXPECT_EQ(kept[1].value, eax);
  UnRegisterKid(kept);
}

TEST_F(Binconv, CryptIsItsOwnInverseAndItsStreamDependsOnTheKeyAlone) {
  // Blocks in test memory, so that no allocation moves them between the calls.
  const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
  // text2_block repeats the text because Crypt works in place, and the second key differs from the
  // first in its last letter only.
  TestString text_block(text), key_block("secret"), other_block(std::string(text.size(), 'x')),
      text2_block(text), key2_block("secreu");
  const uint32_t t = text_block.value(), key = key_block.value();
  EXPECT_EQ(t, Crypt(t, key));
  // A copy is needed, since the next Crypt overwrites the block.
  const std::string once = Str(t);
  EXPECT_NE(text, once);
  EXPECT_EQ(text.size(), once.size());
  Crypt(t, key);
  EXPECT_EQ(text, Str(t));

  // Two texts scrambled with one key differ by exactly what they differed by before.
  const std::string other(text.size(), 'x');
  const uint32_t o = other_block.value();
  Crypt(t, key);
  Crypt(o, key);
  const std::string ct = Str(t), co = Str(o);
  // With a stream byte s, (a ^ s) ^ (b ^ s) = a ^ b. A stream that depended on the text would
  // break this equality.
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(text[i] ^ other[i], ct[i] ^ co[i]) << i;
  // Another key gives another stream.
  const uint32_t t2 = text2_block.value();
  Crypt(t2, key2_block.value());
  EXPECT_NE(ct, Str(t2));

  // Fewer than 2 bytes of text or key: nothing changes.
  struct {
    std::string text, key;
  } const unchanged[] = {{text, "k"}, {text, ""}, {"a", "secret"}, {"", "secret"}};
  for (const auto &c : unchanged) {
    TestString tb(c.text), kb(c.key);
    // Empty text and empty keys go in as 0, so these rows also check that Crypt accepts null
    // strings and hands the text back.
    const uint32_t s = c.text.empty() ? 0 : tb.value();
    const uint32_t k = c.key.empty() ? 0 : kb.value();
    EXPECT_EQ(s, Crypt(s, k));
    EXPECT_EQ(c.text, Str(s));
  }
}

TEST_F(Binconv, BinaryInstructionsOfTheMacroLanguage) {
  struct {
    const char *text;
    // Type and value are both compared. BIN2I sign-extends FE FF to -2, unlike the function Bin2I,
    // which gives 65534; BIN2W is the instruction that keeps 65534.
    USUAL want;
  } const numbers[] = {
      {"BIN2I(CHR(254)+CHR(255))", Long(-2)},
      {"BIN2W(CHR(254)+CHR(255))", Long(65534)},
      {"BIN2L(CHR(254)+CHR(255)+CHR(255)+CHR(255))", Long(-2)},
      {"BIN2L(L2BIN(-123456))", Long(-123456)},
      {"BIN2I(I2BIN(-2))", Long(-2)},
      {"BIN2W(I2BIN(-2))", Long(65534)},
      {"BIN2L(CHR(1))", Long(0)},
      {"BIN2I(CHR(1))", Long(0)},
  };
  for (const auto &c : numbers) {
    SCOPED_TRACE(c.text);
    const USUAL r = eval(c.text);
    EXPECT_EQ(c.want.type, r.type);
    EXPECT_EQ(c.want.value, r.value);
  }
  EXPECT_TRUE(mc_errors.empty());
  EXPECT_EQ(bytes({0xFE, 0xFF}), text_of(eval("I2BIN(-2)")));
  EXPECT_EQ(bytes({1, 0, 0, 0}), text_of(eval("L2BIN(1.9)"))) << "FLOATs are truncated";
  // NIL counts as 0 and raises no error, as the check on mc_errors below confirms.
  EXPECT_EQ(bytes({0, 0, 0, 0}), text_of(eval("L2BIN(NIL)")));
  EXPECT_TRUE(mc_errors.empty());

  // Errors name the instruction (BIN2W as BIN2I) or the helper the instruction uses.
  struct {
    const char *text;
    // 244 and 154 are the numbers that _MAK_SHORT and _MAK_LONG report in the helper table above,
    // which shows that I2BIN and L2BIN convert their argument through them.
    uint32_t sym;
  } const errors[] = {
      {"BIN2I(5)", 93}, {"BIN2W(5)", 93}, {"BIN2L(5)", 94},
      {"I2BIN(70000)", 244}, {"L2BIN(\"x\")", 154},
  };
  // The handler's answer takes the argument's place (a STRING, as substitution asks).
  const TestString answer(bytes({5, 0}));
  for (const auto &c : errors) {
    SCOPED_TRACE(c.text);
    mc_errors.clear();
    mc_answer = answer.usual();
    const USUAL r = eval(c.text);
    ASSERT_EQ(1u, mc_errors.size());
    EXPECT_EQ(c.sym, mc_errors[0].symFunc);
    // Only the rows with 93 have their result checked: the answer's bytes 05 00 read as a 16-bit
    // number give 5. For BIN2L they would be too short.
    if (c.sym != 93) continue;
    EXPECT_EQ(uint32_t(ZU_T_LONGINT), r.type);
    EXPECT_EQ(5u, r.value);
  }
  // With NIL as the answer the conversion falls back to its default, so the image is four zero
  // bytes.
  mc_answer = Nil();
  const USUAL r = eval("L2BIN(\"x\")");
  EXPECT_EQ(std::string(4, '\0'), text_of(r)) << "a defaulted error gives 0";
}

}  // namespace
