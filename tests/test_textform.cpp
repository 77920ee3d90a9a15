// Values as text: the fixed forms of every type, objects with and without ASSTRING (and the
// plain mode that stops the send), unreadable addresses, the bounded copies into the
// scratch area and the output buffer of _QOutPtr.
#include "helpers/errors.h"
#include "helpers/native_blocks.h"
#include "helpers/runtime.h"
#include "helpers/start.h"

#include <zuleno/numtext.h>
#include <zuleno/textform.h>
#include <zuleno/zuleno.h>

#include <sys/mman.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using zutest::Long;
using zutest::Logic;
using zutest::Nil;
using zutest::Str;
using zutest::U;

std::vector<zutest::seen_error> &errors_seen = zutest::errors;
ZU_RESULT nil_block(uint32_t, const USUAL *) { return ZuResult(0, ZU_T_NIL); }

// ASSTRING methods of the test classes. They realign the stack: a send may enter them
// 8 bytes off the alignment a C compiler assumes.
#define METHOD extern "C" __attribute__((force_align_arg_pointer)) ZU_RESULT ZU_CDECL
// "named": a constant text.
METHOD m_named(uint32_t, uint32_t, ...) {
  return ZuResult(Mem2String("named", 5), ZU_T_STRING);
}
// "<" + the object's plain form + ">": formats its own object through _AsString.
METHOD m_wrapped(uint32_t, uint32_t self, ...) {
  std::string t = "<" + Str(_AsString(USUAL{self, ZU_T_OBJECT})) + ">";
  return ZuResult(Mem2String(t.data(), static_cast<uint32_t>(t.size())), ZU_T_STRING);
}
// The LONGINT 42.
METHOD m_number(uint32_t, uint32_t, ...) { return ZuResult(42, ZU_T_LONGINT); }
// The object itself: not a text, so the plain form stands.
METHOD m_self(uint32_t, uint32_t self, ...) { return ZuResult(self, ZU_T_OBJECT); }
// "c" after a collection that moves every value and wipes the space they left.
METHOD m_collects(uint32_t, uint32_t, ...) {
  CollectForced();
  _DynWipe();
  return ZuResult(Mem2String("c", 1), ZU_T_STRING);
}

class TextForm : public ::testing::Test {
 protected:
  struct {
    uint32_t syms[1];
    uint32_t pairs[2];
  } table_ = {{zutest::kAtomDefErrorGen}, {0, 1}};
  // Objects a test keeps across allocations: registered, read back after every call.
  USUAL held_[4] = {};

  void SetUp() override {
    table_.pairs[0] = reinterpret_cast<uint32_t>(&zutest_error_generator);
    ASSERT_EQ(0, zutest::start_runtime({.classes = 8, .functions = 1, .table = &table_}));
    RegisterKid(held_, 4, 1);
    errors_seen.clear();
    zutest::block1_body = nil_block;
    ErrorBlock(1, zutest::block_value(zutest_block1));
  }
  void TearDown() override {
    UnRegisterKid(held_);
    RTExit();
  }

  static std::string as_string(USUAL u) { return Str(AsString(u)); }

  // Declares a class of `size` bytes with an optional ASSTRING method; returns a new
  // instance, kept in held_[slot].
  uint32_t instance(const char *name, uint32_t size, ZU_RESULT(ZU_CDECL *method)(uint32_t, uint32_t, ...),
                    int slot) {
    uint32_t cls = SysAddAtom(name);
    EXPECT_EQ(0, DeclareClass(cls, 0, size, 0, nullptr, 0, 0));
    if (method) {
      EXPECT_EQ(0, DeclareMethod(cls, SysAddAtom("ASSTRING"), ZU_METHOD_KIND(ZU_MK_METHOD, 0),
                                 reinterpret_cast<void *>(method), 0));
    }
    held_[slot] = ZuUsualOf(CCreateInstance(1, USUAL{cls, ZU_T_SYMBOL}));
    EXPECT_EQ(ZU_T_OBJECT, held_[slot].type);
    return held_[slot].value;
  }

  static std::string hex(const char *fmt, uint32_t v) {
    char b[64];
    snprintf(b, sizeof b, fmt, v);
    return b;
  }
};

TEST_F(TextForm, FixedFormsOfEveryType) {
  SetDigit(1, Long(10));
  SetDecimal(1, Long(2));
  static const char text[] = "zero-terminated";
  int32_t referenced = -17;
  const struct {
    USUAL value;
    std::string expected;
  } cases[] = {
      {Nil(), "NIL"},
      {Logic(true), ".T."},
      {Logic(false), ".F."},
      {U(SysAddAtom("ABC"), ZU_T_SYMBOL), "ABC"},
      {Long(-42), "       -42"},
      {U(0, ZU_T_ARRAY), "{[0000000000]0x00000000}"},
      {U(0, ZU_T_OBJECT), "{(0x0000)0x00000000} CLASS "},
      {U(0, ZU_T_CODEBLOCK), "{|000|0x00000000}"},
      {U(0xDEADBEEF, ZU_T_PTR), "0xDEADBEEF"},
      {U(reinterpret_cast<uint32_t>(text), ZU_T_PSZ), "zero-terminated"},
      {U(0xFFFF8000u, ZU_T_SHORTINT), "    -32768"},
      {U(0x1FF, ZU_T_BYTE), "       255.00"},
      {U(0x12345, ZU_T_WORD), "      9029.00"},
      {U(7, ZU_T_DWORD), "         7"},
      {U(0x80000000u, ZU_T_DWORD), "2147483648"},
      {U(reinterpret_cast<uint32_t>(&referenced), ZU_T_LONGINT | ZU_T_REF), "       -17"},
      {U(0, 25), "*** err type: 0x00000019 *** "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.value.type));
    EXPECT_EQ(c.expected, as_string(c.value));
    EXPECT_EQ(c.expected, std::string(AsPsz(c.value)));
    // The result buffer of __ConvertResult holds the same text (all of these fit in it).
    __ConvertResult(c.value);
    EXPECT_EQ(c.expected, std::string(__achResultBuffer));
  }
}

TEST_F(TextForm, StringsAreReturnedThemselves) {
  held_[0] = U(Mem2String("abc", 3), ZU_T_STRING);
  EXPECT_EQ(held_[0].value, AsString(held_[0]));
  EXPECT_EQ(reinterpret_cast<const char *>(held_[0].value), AsPsz(held_[0]));
  // A null STRING or PSZ: an empty text in the scratch area.
  for (uint32_t type : {ZU_T_STRING, ZU_T_PSZ}) {
    const char *p = AsPsz(U(0, type));
    EXPECT_EQ(reinterpret_cast<const char *>(lpbScratchData_RT), p);
    EXPECT_STREQ("", p);
  }
}

TEST_F(TextForm, ArraysAndBlocksShowIdentity) {
  held_[0] = U(ArrayCreate(3), ZU_T_ARRAY);
  // The text shows the address the value had when it was made; making the new STRING may
  // move the array afterwards.
  uint32_t before = held_[0].value;
  EXPECT_EQ(hex("{[0000000003]0x%08X}", before), as_string(held_[0]));
  // zutest_block2 declares two parameters in the word before its entry.
  USUAL block = zutest::block_value(zutest_block2);
  EXPECT_EQ(hex("{|002|0x%08X}", block.value), as_string(block));
}

TEST_F(TextForm, FloatsUseTheirOwnDecimals) {
  // No width of its own: the digits setting plus the decimals and their separator.
  SetDigit(1, Long(10));
  held_[0] = U(MyDalFloatVal(3.25, 2), ZU_T_FLOAT);
  EXPECT_EQ("         3.25", as_string(held_[0]));
  held_[0] = U(MyDalFloatVal(-0.5, 1), ZU_T_FLOAT);
  EXPECT_EQ("        -0.5", as_string(held_[0]));
}

TEST_F(TextForm, LongIntegerTextInTheScratchArea) {
  SetDigit(1, Long(10));
  const char *p = AsPsz(Long(1234));
  EXPECT_EQ(reinterpret_cast<const char *>(lpbScratchData_RT), p);
  EXPECT_STREQ("      1234", p);
}

TEST_F(TextForm, UnreadableAddressesGiveTheErrPtrText) {
  // The first page is never mapped.
  const uint32_t bad = 0x10;
  for (uint32_t type : {ZU_T_PSZ, ZU_T_STRING, ZU_T_ARRAY, ZU_T_OBJECT, ZU_T_CODEBLOCK}) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ("*** err ptr: 0x00000010 *** ", as_string(U(bad, type)));
    EXPECT_STREQ("*** err ptr: 0x00000010 *** ", AsPsz(U(bad, type)));
  }
}

TEST_F(TextForm, UnterminatedPszIsCutToTheScratchArea) {
  // 70 000 readable bytes without a zero: the text stops at the longest PSZ, and the copy
  // into the 512-byte scratch area stops before the guard word.
  std::vector<char> big(70000, 'x');
  const uint32_t *guard = reinterpret_cast<const uint32_t *>(lpbScratchData_RT + 512);
  ASSERT_EQ(ZU_SCRATCH_GUARD, *guard);
  const char *p = AsPsz(U(reinterpret_cast<uint32_t>(big.data()), ZU_T_PSZ));
  EXPECT_EQ(reinterpret_cast<const char *>(lpbScratchData_RT), p);
  EXPECT_EQ(511u, strlen(p));
  EXPECT_EQ(ZU_SCRATCH_GUARD, *guard);
  EXPECT_EQ(65534u, SLen(AsString(U(reinterpret_cast<uint32_t>(big.data()), ZU_T_PSZ))));
}

TEST_F(TextForm, PszEndingAtAnUnreadablePageStopsThere) {
  // "abcdef" in the last bytes of a readable page, no zero, an inaccessible page after it.
  void *map = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, map);
  char *page = static_cast<char *>(map);
  ASSERT_EQ(0, mprotect(page + 4096, 4096, PROT_NONE));
  memcpy(page + 4096 - 6, "abcdef", 6);
  USUAL psz = U(reinterpret_cast<uint32_t>(page + 4096 - 6), ZU_T_PSZ);
  EXPECT_STREQ("abcdef", AsPsz(psz));
  EXPECT_EQ("abcdef", as_string(psz));
  // Fewer than 4 readable bytes: the pointer counts as bad.
  psz.value += 3;
  EXPECT_EQ(hex("*** err ptr: 0x%08X *** ", psz.value), as_string(psz));
  munmap(map, 8192);
}

TEST_F(TextForm, ObjectsAnswerAsStringUnlessPlain) {
  instance("NAMED", 16, m_named, 0);
  instance("WRAPPED", 24, m_wrapped, 1);
  instance("NUMBER", 16, m_number, 2);
  instance("PLAINONE", 20, nullptr, 3);
  EXPECT_EQ("named", as_string(held_[0]));
  EXPECT_STREQ("named", AsPsz(held_[0]));
  // A text shows the address the object had when the text was made (read before each
  // call: making a new STRING may move the object afterwards).
  uint32_t before = held_[0].value;
  EXPECT_EQ(hex("{(0x0010)0x%08X} CLASS NAMED", before), std::string(_AsPsz(held_[0])));
  before = held_[0].value;
  EXPECT_EQ(hex("{(0x0010)0x%08X} CLASS NAMED", before), Str(_AsString(held_[0])));
  // The method formats its own object through _AsString: no recursion.
  before = held_[1].value;
  EXPECT_EQ("<" + hex("{(0x0018)0x%08X} CLASS WRAPPED", before) + ">", as_string(held_[1]));
  SetDigit(1, Long(10));
  EXPECT_EQ("        42", as_string(held_[2]));
  before = held_[3].value;
  EXPECT_EQ(hex("{(0x0014)0x%08X} CLASS PLAINONE", before), as_string(held_[3]));
  // Plain mode ends with the call.
  EXPECT_EQ("named", as_string(held_[0]));
  EXPECT_TRUE(errors_seen.empty());
}

TEST_F(TextForm, AnObjectAnswerGivesThePlainForm) {
  instance("SELFISH", 16, m_self, 0);
  uint32_t before = held_[0].value;
  EXPECT_EQ(hex("{(0x0010)0x%08X} CLASS SELFISH", before), as_string(held_[0]));
}

TEST_F(TextForm, QOutPtrWritesWhatFits) {
  const struct {
    uint32_t size;
    int32_t result;
    std::string written;
  } cases[] = {{10, 5, "ab cd"}, {5, 5, "ab cd"}, {4, -1, "ab"}, {3, -1, "ab"}, {1, -1, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    held_[0] = U(Mem2String("ab", 2), ZU_T_STRING);
    held_[1] = U(Mem2String("cd", 2), ZU_T_STRING);
    char buf[16];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(buf + c.size, _SetQOutPtr(buf, c.size));
    USUAL r = ZuUsualOf(_QOutPtr(2, held_[0], held_[1]));
    EXPECT_EQ(ZU_T_LONGINT, r.type);
    EXPECT_EQ(c.result, static_cast<int32_t>(r.value));
    EXPECT_EQ(c.written, std::string(buf, c.written.size()));
    // Nothing after the written text, and never past the buffer.
    for (size_t i = c.written.size(); i < sizeof buf; ++i) ASSERT_EQ('#', buf[i]) << i;
  }
}

TEST_F(TextForm, QOutPtrOfManyValuesSendsAsStringSafely) {
  // More values than one rooted group; every ASSTRING answer is a new string.
  instance("NAMED", 16, m_named, 0);
  std::vector<char> buf(1024, '#');
  _SetQOutPtr(buf.data(), static_cast<uint32_t>(buf.size()));
  USUAL o = held_[0];
  USUAL r = ZuUsualOf(_QOutPtr(18, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, o, Nil()));
  std::string expected;
  for (int i = 0; i < 17; ++i) expected += "named ";
  expected += "NIL";
  EXPECT_EQ(static_cast<int32_t>(expected.size()), static_cast<int32_t>(r.value));
  EXPECT_EQ(expected, std::string(buf.data(), expected.size()));
}

TEST_F(TextForm, QOutPtrKeepsLaterValuesAcrossACollection) {
  // The values after the first sixteen must stay current while the first ones are sent
  // ASSTRING: here the first one moves everything.
  instance("COLLECTS", 16, m_collects, 0);
  held_[1] = U(Mem2String("zz", 2), ZU_T_STRING);
  std::vector<char> buf(256, '#');
  _SetQOutPtr(buf.data(), static_cast<uint32_t>(buf.size()));
  const USUAL o = held_[0], n = Nil(), z = held_[1];
  USUAL r = ZuUsualOf(_QOutPtr(18, o, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, z, o));
  std::string expected = "c";
  for (int i = 0; i < 15; ++i) expected += " NIL";
  expected += " zz c";
  EXPECT_EQ(static_cast<int32_t>(expected.size()), static_cast<int32_t>(r.value));
  EXPECT_EQ(expected, std::string(buf.data(), expected.size()));
}

TEST_F(TextForm, WideDigitsSettingMatchesTheFormatters) {
  // The text form of numbers is the formatters' text, whatever the digits width.
  SetDigit(1, Long(40));
  EXPECT_EQ(std::string(_L2C(5)), as_string(Long(5)));
  EXPECT_EQ(40u, as_string(Long(5)).size());
  SetDigit(1, Long(400));
  held_[0] = U(MyDalFloatVal(3.25, 2), ZU_T_FLOAT);
  const std::string own = _T2C(held_[0].value);
  EXPECT_EQ(403u, own.size());
  EXPECT_EQ(own, as_string(held_[0]));
  EXPECT_EQ(own, std::string(AsPsz(held_[0])));
}

TEST_F(TextForm, UsualValDereferences) {
  USUAL target = Long(9);
  EXPECT_EQ(ZuResult(9, ZU_T_LONGINT),
            UsualVal(U(reinterpret_cast<uint32_t>(&target), ZU_T_USUAL | ZU_T_REF)));
  EXPECT_EQ(ZuResult(5, ZU_T_LOGIC), UsualVal(U(5, ZU_T_LOGIC)));
  EXPECT_EQ(0u, AsPadr(1, 2, 3));
}

}  // namespace
