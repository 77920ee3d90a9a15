// Values between USUAL and VARIANT, automation strings, the text conversions through the
// conversion buffer and the register loaders.
#include "helpers/objects_fixture.h"
#include "helpers/ole_classes.h"

#include <zuleno/ole.h>
#include <zuleno/callconv.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// The value word of a USUAL goes in as eax and its type word as edx; target is the by-reference
// USUAL that the stored value goes through.
uint64_t zutest_store(void (*entry)(void), uint32_t eax, uint32_t edx, USUAL *target,
                      uint32_t kept[4]);
// Calls fn with n arguments, a and then b. The loader test reads ECX from out[0], EDX from out[1],
// and from out[2] a stack balance that is 0 when the callee removed its own arguments.
void zt_call_loader(const void *fn, uint32_t n, uint32_t a, uint32_t b, uint32_t out[3]);
}

namespace {

using zutest::Long;
using zutest::Nil;

// The length comes from SysStringLen and not from a terminator, so a zero inside the text is kept.
// A null BSTR gives an empty string.
std::u16string wide(BSTR b) {
  return b ? std::u16string(reinterpret_cast<const char16_t *>(b), SysStringLen(b)) : u"";
}
// Gives "" for a value that is no STRING as well as for a null one, so a test that expects "" must
// check the type separately.
std::string text_of(USUAL u) {
  return u.type == ZU_T_STRING && u.value
             ? std::string(reinterpret_cast<const char *>(u.value), SLen(u.value))
             : std::string();
}
// The value word of a FLOAT is the address of its 8-byte double. Nothing checks the type here, so
// callers must know that u is a FLOAT.
double float_of(USUAL u) {
  double d = 0;
  std::memcpy(&d, reinterpret_cast<const void *>(u.value), 8);
  return d;
}
// Filling with 0xAB before setting the tag makes untouched bytes recognisable: a value nobody
// wrote reads 0xABABABAB, and a conversion that reads too many bytes picks up the fill.
VARIANT variant(uint16_t vt) {
  VARIANT v;
  std::memset(&v, 0xAB, sizeof v);
  v.vt = vt;
  return v;
}

class Ole : public zutest::Objects {
 protected:
  void SetUp() override {
    zutest::Objects::SetUp();
    // A failure here is fatal to the set-up, so the test body does not run without the OLE
    // classes.
    ASSERT_EQ(0, zt_ole_declare_classes());
    unsetenv("ZU_ANSI_CODEPAGE");
  }
  void TearDown() override {
    // Tests set the code page in the process environment. Clearing it here also covers a test that
    // a failed ASSERT ended halfway, since TearDown still runs.
    unsetenv("ZU_ANSI_CODEPAGE");
    zutest::Objects::TearDown();
  }
};

TEST_F(Ole, VariantLayoutIsTheAutomationOne) {
  VARIANT v;
  EXPECT_EQ(16u, sizeof v);
  // The two-byte tag and three reserved words fill the first 8 bytes, which leaves the value at
  // offset 8.
  EXPECT_EQ(8u, reinterpret_cast<uintptr_t>(&v.lVal) - reinterpret_cast<uintptr_t>(&v));
  BSTR b = SysAllocString(reinterpret_cast<const OLECHAR *>(u"abc"));
  ASSERT_NE(nullptr, b);
  // Three characters of two bytes make 6. The count sits in the four bytes just below the address
  // a BSTR holds, hence index -1.
  EXPECT_EQ(6u, reinterpret_cast<const uint32_t *>(b)[-1]) << "byte length before the characters";
  EXPECT_EQ(0, b[3]) << "a zero character follows them";
  EXPECT_EQ(3u, SysStringLen(b));
  EXPECT_EQ(6u, SysStringByteLen(b));
  SysFreeString(b);
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
}

TEST_F(Ole, Usual2VariantByType) {
  held[0] = Long(0);
  ItemPutND(&held[0], 2.5);
  const uint32_t date_value = 2451545;
  struct Case {
    const char *what;
    USUAL u;
    uint16_t vt;       // expected tag, 0xABAB for "left as it was"
    int32_t lval;      // VT_I4 / VT_BOOL value
  } cases[] = {
      {"LONGINT", Long(-7), ZU_VT_I4, -7},
      {"LOGIC TRUE", USUAL{1, ZU_T_LOGIC}, ZU_VT_BOOL, -1},
      {"LOGIC FALSE", USUAL{0, ZU_T_LOGIC}, ZU_VT_BOOL, 0},
      {"DATE", USUAL{date_value, ZU_T_DATE}, 0xABAB, 0},
      {"NIL", Nil(), 0xABAB, 0},
      {"PTR", USUAL{0x1234, ZU_T_PTR}, 0xABAB, 0},
  };
  // The answer is 1 even for DATE, NIL and PTR, which get no VARIANT form. A caller can tell only
  // by the tag, which stays as it was.
  for (const Case &c : cases) {
    VARIANT v = variant(0xABAB);
    EXPECT_EQ(1, Usual2Variant(&c.u, &v)) << c.what;
    EXPECT_EQ(c.vt, v.vt) << c.what;
    if (c.vt == ZU_VT_I4) {
      EXPECT_EQ(c.lval, v.lVal) << c.what;
    } else if (c.vt == ZU_VT_BOOL) {
      // TRUE is 1 as a LOGIC but -1, all 16 bits set, as a VARIANT_BOOL.
      EXPECT_EQ(c.lval, v.boolVal) << c.what;
    } else {
      EXPECT_EQ(0xABABABABu, v.words[0]) << c.what << ": value untouched";
    }
  }
  VARIANT v = variant(0);
  ASSERT_EQ(1, Usual2Variant(&held[0], &v));
  EXPECT_EQ(ZU_VT_R8, v.vt);
  EXPECT_EQ(2.5, v.dblVal);

  held[1] = ZuUsualOf(ItemArrayNew(2));
  v = variant(ZU_VT_I2);
  EXPECT_EQ(1, Usual2Variant(&held[1], &v));
  EXPECT_EQ(ZU_VT_I2, v.vt) << "an ARRAY leaves the VARIANT as it was";

  const USUAL sym{SysAddAtom("HELLO"), ZU_T_SYMBOL};
  ASSERT_EQ(1, Usual2Variant(&sym, &v));
  EXPECT_EQ(ZU_VT_BSTR, v.vt);
  EXPECT_EQ(u"HELLO", wide(v.bstrVal)) << "a SYMBOL gives its name";
  // The conversion allocated a BSTR for the name. VariantClear frees it and resets the tag, so v
  // can be used again.
  VariantClear(&v);
  EXPECT_EQ(ZU_VT_EMPTY, v.vt);

  EXPECT_EQ(0, Usual2Variant(nullptr, &v));
  EXPECT_EQ(0, Usual2Variant(&sym, nullptr));
}

TEST_F(Ole, Variant2UsualByTag) {
  // A VARIANT carries no number of decimals, so the FLOATs made from R4 and R8 take this setting;
  // the loop looks for 3 in their headers.
  SetDecimal(1, Long(3));
  struct Case {
    const char *what;
    VARIANT v;
    uint32_t type;
    int32_t value;  // LONGINT and LOGIC
    double number;  // FLOAT
    int32_t result;
  };
  std::vector<Case> cases;
  // The setter writes just the member that belongs to the tag, and the rest keeps the 0xAB fill.
  // With iVal = -2, a conversion that read 32 bits would see 0xABABFFFE instead of -2.
  auto add = [&](const char *what, uint16_t vt, auto setter, uint32_t type, int32_t value,
                 double number, int32_t result = 1) {
    VARIANT v = variant(vt);
    setter(v);
    cases.push_back(Case{what, v, type, value, number, result});
  };
  add("I2 -2", ZU_VT_I2, [](VARIANT &v) { v.iVal = -2; }, ZU_T_LONGINT, -2, 0);
  add("UI1 200", ZU_VT_UI1, [](VARIANT &v) { v.bVal = 200; }, ZU_T_LONGINT, 200, 0);
  add("I4", ZU_VT_I4, [](VARIANT &v) { v.lVal = -100000; }, ZU_T_LONGINT, -100000, 0);
  add("BOOL -1", ZU_VT_BOOL, [](VARIANT &v) { v.boolVal = -1; }, ZU_T_LOGIC, 1, 0);
  // Any nonzero boolVal must come out as the LOGIC word 1, so 1 and -1 give the same result.
  add("BOOL 1", ZU_VT_BOOL, [](VARIANT &v) { v.boolVal = 1; }, ZU_T_LOGIC, 1, 0);
  add("BOOL 0", ZU_VT_BOOL, [](VARIANT &v) { v.boolVal = 0; }, ZU_T_LOGIC, 0, 0);
  add("R4", ZU_VT_R4, [](VARIANT &v) { v.fltVal = 1.5f; }, ZU_T_FLOAT, 0, 1.5);
  add("R8", ZU_VT_R8, [](VARIANT &v) { v.dblVal = -2.25; }, ZU_T_FLOAT, 0, -2.25);
  add("UNKNOWN", ZU_VT_UNKNOWN, [](VARIANT &v) { v.punkVal = reinterpret_cast<void *>(0x5000); },
      ZU_T_PTR, 0x5000, 0);
  // A null dispatch pointer becomes the null OBJECT, with no Oleobject created around it.
  add("DISPATCH null", ZU_VT_DISPATCH, [](VARIANT &v) { v.pdispVal = nullptr; }, ZU_T_OBJECT, 0, 0);
  add("EMPTY", ZU_VT_EMPTY, [](VARIANT &) {}, ZU_T_NIL, 0, 0, 0);
  // A tag without a conversion answers 0 and still overwrites the target with NIL, as EMPTY does.
  add("VT_DATE 7", 7, [](VARIANT &) {}, ZU_T_NIL, 0, 0, 0);
  for (const Case &c : cases) {
    // Starts from a recognisable LONGINT so that a conversion which leaves its target alone fails
    // the type or value check.
    USUAL u = Long(99);
    EXPECT_EQ(c.result, Variant2Usual(&c.v, &u)) << c.what;
    EXPECT_EQ(c.type, u.type) << c.what;
    if (c.type == ZU_T_FLOAT) {
      EXPECT_EQ(c.number, float_of(u)) << c.what;
      // The header lies in the 8 bytes before the double that the value word points to.
      EXPECT_EQ(3, reinterpret_cast<const ZU_FLOATHDR *>(u.value - 8)->decimals) << c.what;
    } else {
      EXPECT_EQ(static_cast<uint32_t>(c.value), u.value) << c.what;
    }
  }
  USUAL u;
  EXPECT_EQ(0, Variant2Usual(nullptr, &u));
}

TEST_F(Ole, DispatchBecomesANewOleObject) {
  VARIANT v = variant(ZU_VT_DISPATCH);
  // No interface lives at 0x7000, so the test passes only if neither the conversion nor INIT calls
  // through the pointer.
  v.pdispVal = reinterpret_cast<void *>(0x7000);
  ASSERT_EQ(1, Variant2Usual(&v, &held[0]));
  ASSERT_EQ(ZU_T_OBJECT, held[0].type);
  EXPECT_TRUE(IsInstanceOf(held[0].value, zutest::kAtomOleobject));
  const USUAL p = ZuUsualOf(IVarGet(held[0].value, SysAddAtom("DISPATCH")));
  EXPECT_EQ(ZU_T_PTR, p.type);
  EXPECT_EQ(0x7000u, p.value) << "INIT got the dispatch pointer as a PTR";
}

TEST_F(Ole, ByReferenceVariantsReadAndWriteTheVariable) {
  // Each variable sits between guards that a store of the wrong width would change.
  struct Slot {
    uint32_t before;
    // The alignment suits the REAL8 case, and the guard called after begins right behind the
    // eighth byte.
    alignas(8) uint8_t bytes[8];
    uint32_t after;
  };
  // The expected bytes are listed lowest first: 70000 is 0x00011170 and so reads 70 11 01 00. The
  // LONGINT 2 stored through a REAL4 reference has to become 2.0f, 0x40000000.
  struct Case {
    uint16_t vt;
    uint32_t type;
    USUAL store;            // stored through the reference with _PASS
    uint8_t expect[8];      // the variable's bytes afterwards
    uint32_t width;
  } cases[] = {
      {ZU_VT_I2, ZU_T_SHORTINT | ZU_T_REF, Long(-3), {0xFD, 0xFF}, 2},
      {ZU_VT_I4, ZU_T_LONGINT | ZU_T_REF, Long(70000), {0x70, 0x11, 0x01, 0x00}, 4},
      {ZU_VT_UI1, ZU_T_BYTE | ZU_T_REF, Long(0xFE), {0xFE}, 1},
      {ZU_VT_R4, ZU_T_REAL4 | ZU_T_REF, Long(2), {0x00, 0x00, 0x00, 0x40}, 4},
      {ZU_VT_R8, ZU_T_REAL8 | ZU_T_REF, Long(2), {0, 0, 0, 0, 0, 0, 0x00, 0x40}, 8},
      // A VARIANT_BOOL is 16 bits: a SHORTINT reference, so a store never reaches past it.
      {ZU_VT_BOOL, ZU_T_SHORTINT | ZU_T_REF, Long(-1), {0xFF, 0xFF}, 2},
  };
  for (const Case &c : cases) {
    Slot slot;
    std::memset(&slot, 0x5A, sizeof slot);
    VARIANT v = variant(c.vt | ZU_VT_BYREF);
    v.byref = slot.bytes;
    USUAL u;
    ASSERT_EQ(1, Variant2Usual(&v, &u)) << c.vt;
    EXPECT_EQ(c.type, u.type) << c.vt;
    // The USUAL refers to the variable itself, not to a copy, so its value word is the address
    // that byref held.
    EXPECT_EQ(reinterpret_cast<uint32_t>(slot.bytes), u.value) << c.vt;
    uint32_t kept[4];
    // _PASS takes the new value in registers, so the call goes through the helper instead of a
    // plain C++ call.
    zutest_store(_PASS, c.store.value, c.store.type, &u, kept);
    EXPECT_EQ(0, std::memcmp(slot.bytes, c.expect, c.width)) << c.vt;
    for (uint32_t i = c.width; i < 8; ++i) EXPECT_EQ(0x5A, slot.bytes[i]) << c.vt << " byte " << i;
    EXPECT_EQ(0x5A5A5A5Au, slot.before);
    EXPECT_EQ(0x5A5A5A5Au, slot.after);
  }
  // The pointer kinds and any other tag by reference: a reference to a PTR.
  for (uint16_t vt : {uint16_t{ZU_VT_DISPATCH}, uint16_t{ZU_VT_UNKNOWN}, uint16_t{12}}) {
    void *target = nullptr;
    VARIANT v = variant(vt | ZU_VT_BYREF);
    v.byref = &target;
    USUAL u;
    ASSERT_EQ(1, Variant2Usual(&v, &u));
    EXPECT_EQ(ZU_T_PTR | ZU_T_REF, u.type) << vt;
    EXPECT_EQ(reinterpret_cast<uint32_t>(&target), u.value) << vt;
  }
}

TEST_F(Ole, BstrByReferenceGivesACopyOfItsText) {
  BSTR b = SysAllocString(reinterpret_cast<const OLECHAR *>(u"ref text"));
  VARIANT v = variant(ZU_VT_BSTR | ZU_VT_BYREF);
  v.byref = &b;
  // Unlike the other by-reference tags, this one yields a STRING and no reference. The BSTR
  // remains the test's own to free.
  ASSERT_EQ(1, Variant2Usual(&v, &held[0]));
  EXPECT_EQ("ref text", text_of(held[0]));
  SysFreeString(b);
}

// Texts in the ANSI code page and the UTF-16 they stand for, both ways through a BSTR.
TEST_F(Ole, BstrTextsRoundTripInSingleAndDoubleBytePages) {
  struct Case {
    const char *code_page;
    std::string ansi;
    std::u16string utf16;
  } cases[] = {
      {nullptr, "Caf\xE9 d\xE9j\xE0 vu \x80 \xC6\xF8", u"Caf\u00E9 d\u00E9j\u00E0 vu \u20AC \u00C6\u00F8"},
      {"1252", "na\xEFve \xFC", u"na\u00EFve \u00FC"},
      // Shift JIS: two bytes for each kanji and kana, one for ASCII and half-width kana.
      {"932", "\x93\xFA\x96\x7B\x8C\xEA abc \xB1", u"\u65E5\u672C\u8A9E abc \uFF71"},
      {"932", std::string(300, 'x'), std::u16string(300, u'x')},
  };
  // With the variable unset the first case expects the 1252 result, byte 0x80 becoming U+20AC. The
  // case of 300 characters shows that a BSTR is not bound by the 256-character limit of AToU and
  // UToA.
  for (const Case &c : cases) {
    if (c.code_page) setenv("ZU_ANSI_CODEPAGE", c.code_page, 1);
    else unsetenv("ZU_ANSI_CODEPAGE");
    held[0] = Nil();
    ItemPutCL(&held[0], c.ansi.data(), static_cast<uint32_t>(c.ansi.size()));
    VARIANT v = variant(0);
    ASSERT_EQ(1, Usual2Variant(&held[0], &v));
    ASSERT_EQ(ZU_VT_BSTR, v.vt);
    EXPECT_EQ(c.utf16, wide(v.bstrVal)) << c.ansi;
    // In the kanji case 12 bytes become 9 characters, so a BSTR sized from the byte count would be
    // three too long.
    EXPECT_EQ(c.utf16.size(), SysStringLen(v.bstrVal)) << "sized from the conversion";
    held[1] = Nil();
    ASSERT_EQ(1, Variant2Usual(&v, &held[1]));
    EXPECT_EQ(c.ansi, text_of(held[1]));
    VariantClear(&v);
  }
}

TEST_F(Ole, BstrStopsAtItsFirstZeroAndUnmappableCharactersShow) {
  const char16_t text[] = u"ab\0cd";
  // The explicit length of 5 puts the zero inside the BSTR. The conversion still ends there and
  // gives two characters.
  BSTR b = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text), 5);
  VARIANT v = variant(ZU_VT_BSTR);
  v.bstrVal = b;
  ASSERT_EQ(1, Variant2Usual(&v, &held[0]));
  EXPECT_EQ("ab", text_of(held[0]));
  SysFreeString(b);

  b = SysAllocString(reinterpret_cast<const OLECHAR *>(u"x\u65E5y"));  // no CP1252 form
  v.bstrVal = b;
  ASSERT_EQ(1, Variant2Usual(&v, &held[0]));
  EXPECT_EQ("x?y", text_of(held[0]));
  SysFreeString(b);

  v.bstrVal = nullptr;
  ASSERT_EQ(1, Variant2Usual(&v, &held[0]));
  // The type is checked on its own because text_of also gives "" for a NIL.
  EXPECT_EQ(ZU_T_STRING, held[0].type);
  EXPECT_EQ("", text_of(held[0])) << "a null BSTR is the empty text";
}

TEST_F(Ole, ConversionBufferHoldsAtMost256CharactersAndAZero) {
  struct Case {
    const char *code_page;
    std::string ansi;       // AToU input; UToA's expected output
    size_t chars;           // characters kept
    std::u16string utf16;   // UToA input
  };
  const std::string sjis_char = "\x93\xFA";  // one kanji, two bytes
  std::string sjis_long;
  // 300 kanji take 600 bytes. Cut to 256 characters they take 512, plus the zero 513, so the limit
  // counts characters and not bytes.
  for (int i = 0; i < 300; ++i) sjis_long += sjis_char;
  const Case cases[] = {
      {nullptr, "short", 5, u"short"},
      {nullptr, std::string(256, 'a'), 256, std::u16string(256, u'a')},
      {nullptr, std::string(1000, 'b'), 256, std::u16string(1000, u'b')},
      {"932", sjis_long, 256, std::u16string(300, u'\u65E5')},
  };
  for (const Case &c : cases) {
    if (c.code_page) setenv("ZU_ANSI_CODEPAGE", c.code_page, 1);
    else unsetenv("ZU_ANSI_CODEPAGE");
    OLECHAR *w = AToU(c.ansi.c_str());
    // The count ends at 257, one past the limit, so a text cut too late is reported instead of
    // being followed through memory.
    size_t n = 0;
    while (n < 257 && w[n]) ++n;
    EXPECT_EQ(c.chars, n) << c.ansi.size();
    EXPECT_EQ(0, w[n]);

    std::u16string in = c.utf16;
    char *a = UToA(reinterpret_cast<const OLECHAR *>(in.c_str()));
    // Copied at once, before another conversion can reuse the buffer.
    const std::string got(a);
    EXPECT_LE(got.size(), 513u) << "within the 514-byte buffer, zero included";
    const size_t per_char = c.code_page ? 2 : 1;
    EXPECT_EQ(std::min<size_t>(c.chars, 256) * per_char, got.size());
    EXPECT_EQ(c.ansi.substr(0, got.size()), got);
  }
  // A null argument gives an empty text and not a null pointer, so the result can be read without
  // a check.
  EXPECT_EQ(0, AToU(nullptr)[0]);
  EXPECT_EQ(0, UToA(nullptr)[0]);
}

TEST_F(Ole, RegisterLoadersLeaveTheirArguments) {
  uint32_t out[3];
  zt_call_loader(reinterpret_cast<const void *>(&InitThis), 1, 0xCAFE0001, 0, out);
  EXPECT_EQ(0xCAFE0001u, out[0]) << "ECX";
  EXPECT_EQ(0u, out[2]) << "removes its one argument";
  zt_call_loader(reinterpret_cast<const void *>(&InitFast), 2, 0xA1, 0xB2, out);
  EXPECT_EQ(0xA1u, out[0]) << "ECX";
  EXPECT_EQ(0xB2u, out[1]) << "EDX";
  EXPECT_EQ(0u, out[2]) << "removes its two arguments";
}

TEST_F(Ole, TestItemPutAnswersTheFloat3Point3) {
  const USUAL u = ZuUsualOf(testItemPut());
  ASSERT_EQ(ZU_T_FLOAT, u.type);
  // The comparison is exact: the FLOAT must hold the same double as the literal 3.3.
  EXPECT_EQ(3.3, float_of(u));
}

}  // namespace
