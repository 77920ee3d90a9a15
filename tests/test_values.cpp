// The value inquiries, called as compiled code calls them (standard call, USUAL by value).
#include "helpers/runtime.h"

#include <sys/mman.h>

using namespace zutest;

namespace {

// A FLOAT block in test memory with the given double.
struct TestFloat {
  // The header and the double share one block, with the header in front, because code that is
  // handed the address of the double finds the header by stepping back from it.
  ZU_FLOATBLOCK block;
  explicit TestFloat(double v) {
    block.hdr = ZU_FLOATHDR{0, 0, 0x80 | ZU_K_FLOAT, 0, 0};
    block.value = v;
  }
  // The USUAL carries the address of the double, not of the block. It stays valid only while this
  // TestFloat lives, and the cast needs 32-bit pointers.
  USUAL usual() { return USUAL{reinterpret_cast<uint32_t>(&block.value), ZU_T_FLOAT}; }
};

// An array payload with the first words of the documented layout.
struct TestArray {
  // Two words come before the payload, so words[2] is payload offset 0, words[3] offset 4 and
  // words[6] offset 16.
  alignas(4) uint32_t words[2 + 9 + 8];
  explicit TestArray(uint32_t count) {
    memset(words, 0, sizeof words);
    words[0] = 8 * 4;      // header length
    words[1] = 0x80 | ZU_K_ARRAY;
    // Only the count is set and no elements are filled in, so tests may ask for the length but
    // should not expect meaningful contents.
    words[2] = count;      // element count
    words[3] = 8;          // element size
    words[6] = ZU_T_USUAL; // element type
  }
  uint32_t value() { return reinterpret_cast<uint32_t>(&words[2]); }
};

// An object whose class descriptor names the given class symbol in its second word.
struct TestObject {
  uint32_t descriptor[4] = {0, 0, 0, 0};
  // The payload starts at block[2], after two header words, and its second word, block[3], holds
  // the descriptor's address. A copied TestObject would still point at the descriptor of the
  // original, so use each one in place.
  alignas(4) uint32_t block[2 + 2] = {8, 0x80 | ZU_K_OBJECT, 0, 0};
  explicit TestObject(uint32_t class_symbol) {
    descriptor[1] = class_symbol;
    block[3] = reinterpret_cast<uint32_t>(descriptor);
  }
  USUAL usual() { return USUAL{reinterpret_cast<uint32_t>(&block[2]), ZU_T_OBJECT}; }
};

// An address that cannot be read.
uint32_t unreadable_address() {
  // The page is mapped once, on the first call, and then shared. PROT_NONE makes every read from
  // it fault, so a function that follows this address unguarded brings the test down.
  static void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return reinterpret_cast<uint32_t>(page);
}

}  // namespace

TEST(Values, TypePredicates) {
  struct Case {
    uint32_t type;
    uint32_t value;
    bool nil, numeric;
  } cases[] = {
      {ZU_T_NIL, 0, true, false},      {ZU_T_ARRAY, 0, true, false},
      {ZU_T_OBJECT, 0, true, false},   {ZU_T_STRING, 0, false, false},
      {ZU_T_LONGINT, 5, false, true},  {ZU_T_FLOAT, 0, false, true},
      {ZU_T_FIXED, 1, false, false},   {ZU_T_DWORD, 1, false, false},
      {ZU_T_ARRAY, 64, false, false},  {ZU_T_LOGIC, 0, false, false},
  };
  // A null array or object counts as NIL, but a null string does not. The array with value 64
  // shows that the type alone is not enough to decide.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(c.nil, IsNil(U(c.value, c.type)) != 0);
    EXPECT_EQ(c.numeric, IsNumeric(U(c.value, c.type)) != 0);
  }
  ZU_LOGIC (ZU_STDCALL *const exact[])(USUAL) = {IsLong,   IsDate,   IsFloat, IsArray, IsObject,
                                                IsString, IsLogic,  IsSymbol, IsPtr};
  // Paired by index with the function table above: IsLong goes with 1, IsPtr with 18. A new
  // predicate needs an entry in both arrays and a higher loop bound.
  const uint32_t types[] = {1, 2, 3, 5, 6, 7, 8, 10, 18};
  for (int i = 0; i < 9; ++i) {
    for (uint32_t t = 0; t < 24; ++t)
      EXPECT_EQ(t == types[i], exact[i](U(0, t)) != 0) << "predicate " << i << " type " << t;
    // A reference to the type must not pass as the type itself, so each predicate has to compare
    // the whole type word, reference flag included.
    EXPECT_FALSE(exact[i](U(0, types[i] | ZU_T_REF)));
  }
}

TEST(Values, CodeBlockInquiries) {
  // Only the class symbol in the descriptor differs: 116 makes an object count as a code block,
  // 200 leaves it a plain object.
  TestObject block(116), other(200);
  EXPECT_TRUE(IsCodeBlock(U(0x1000, ZU_T_CODEBLOCK)));
  EXPECT_TRUE(IsCodeBlock(block.usual()));
  EXPECT_FALSE(IsCodeBlock(other.usual()));
  EXPECT_FALSE(IsCodeBlock(U(0, ZU_T_OBJECT)));
  EXPECT_EQ("B", Str(ValType(block.usual())));
  EXPECT_EQ("O", Str(ValType(other.usual())));
  EXPECT_EQ("O", Str(ValType(U(0, ZU_T_OBJECT))));
  // Needs a named variable, because the reference below carries its address.
  USUAL ref_to_block = block.usual();
  EXPECT_EQ("@B", Str(ValType(U(reinterpret_cast<uint32_t>(&ref_to_block), ZU_T_OBJECT | ZU_T_REF))));
}

TEST(Values, ValTypeLetters) {
  TestFloat f(1.5);
  struct Case {
    USUAL u;
    const char *letter;
  } cases[] = {
      {Nil(), "U"},           {Long(7), "N"},          {f.usual(), "N"},
      {U(1, ZU_T_FIXED), "N"}, {U(9, ZU_T_DATE), "D"}, {U(0, ZU_T_ARRAY), "A"},
      {U(0, ZU_T_STRING), "C"}, {Logic(true), "L"},    {U(33, ZU_T_SYMBOL), "#"},
      {U(0, ZU_T_BYTE), "-"},  {U(0, ZU_T_PSZ), "-"},  {U(0, 30), "-"},
      {U(0, 31), "-"},         {U(0, 1024), "-"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.letter, Str(ValType(c.u))) << "type " << c.u.type;
}

TEST(Values, ValTypeOfReferences) {
  TestString s("abc");
  USUAL str = s.usual();
  USUAL longint = Long(3);
  // Readable memory holding a type without a letter, as opposed to the address below, which cannot
  // be read at all. Both must end in "@-".
  USUAL bad_type = U(0, 40);
  uint32_t bad = unreadable_address();
  auto ref = [](USUAL *p, uint32_t type) { return U(reinterpret_cast<uint32_t>(p), type); };
  struct Case {
    USUAL u;
    const char *letter;
  } cases[] = {
      {ref(&str, ZU_T_STRING | ZU_T_REF), "@C"},
      {ref(&longint, ZU_T_USUAL | ZU_T_REF), "@N"},  // the referenced USUAL decides
      {U(0, ZU_T_STRING | ZU_T_REF), "@U"},
      {U(bad, ZU_T_STRING | ZU_T_REF), "@-"},
      {U(bad, 0x95), "@-"},
      {ref(&bad_type, 0x95), "@-"},
      {ref(&str, ZU_T_PTR), "@C"},
      {U(0, ZU_T_PTR), "@-"},
      {U(bad, ZU_T_PTR), "@-"},
      {ref(&bad_type, ZU_T_PTR), "@-"},
  };
  for (const Case &c : cases) EXPECT_EQ(c.letter, Str(ValType(c.u))) << "type " << c.u.type;
}

TEST(Values, TypeStringNames) {
  struct Case {
    uint32_t code;
    const char *name;
  } cases[] = {
      {0, "NIL"},       {1, "LONGINT"},   {3, "NUMERIC"},   {7, "STRING"},  {9, "CODEBLOCK"},
      {19, "USUAL"},    {20, "UNKNOWN"},  {21, "@"},        {22, "CLASSOBJECT"},
      {25, "UNKNOWN"},  {30, "UNKNOWN"},  {31, "UNKNOWN"},  {127, "UNKNOWN"},
      {0x87, "@STRING"}, {0x80, "@NIL"},  {0x96, "@CLASSOBJECT"}, {0x9E, "@UNKNOWN"},
      {200, "@UNKNOWN"}, {0x187, "@UNKNOWN"}, {0x107, "UNKNOWN"},
  };
  // Bit 0x80 adds the "@" and the rest picks the name: 0x87 is 0x80 + 7, hence "@STRING". Higher
  // bits are not dropped, so 0x107 is "UNKNOWN" rather than "STRING", and 0x187 keeps only its
  // "@".
  for (const Case &c : cases) {
    uint32_t s = TypeString(c.code);
    EXPECT_EQ(c.name, Str(s)) << "code " << c.code;
    // Every result is a complete STRING: zero byte after the counted characters.
    EXPECT_EQ(0, reinterpret_cast<const char *>(s)[SLen(s)]);
  }
}

TEST(Values, ItemTypeAndUsualType) {
  USUAL a = U(0, 33), b = U(0, 34), c = U(0, 40), d = U(0, ZU_T_STRING | ZU_T_REF);
  EXPECT_EQ(33u, ItemType(&a));
  EXPECT_EQ(99u, ItemType(&b));
  EXPECT_EQ(99u, ItemType(&c));
  EXPECT_EQ(99u, ItemType(&d));
  // UsualType hands back the full type word, even a value wider than a byte, where ItemType turns
  // codes such as 34 and 40 into 99.
  EXPECT_EQ(0x12345u, UsualType(U(0, 0x12345)));
}

TEST(Values, EmptyByType) {
  TestString blanks(" \t\r\n "), blank_x(" x"), none("");
  // Negative zero compares equal to 0.0 in C++, yet the table expects it to be non-empty, so a
  // plain == 0.0 test inside Empty would fail here.
  TestFloat zero(0.0), negzero(-0.0), one(1.0);
  TestArray empty_array(0), full_array(3);
  TestObject obj(200);
  struct Case {
    USUAL u;
    bool empty;
  } cases[] = {
      {Nil(), true},
      {Long(0), true},
      {Long(-1), false},
      {U(0, ZU_T_DATE), true},
      {U(2451545, ZU_T_DATE), false},
      {Logic(false), true},
      {Logic(true), false},
      {U(0, ZU_T_STRING), true},
      {blanks.usual(), true},
      {blank_x.usual(), false},
      {none.usual(), true},
      {zero.usual(), true},
      {negzero.usual(), false},
      {one.usual(), false},
      {U(0, ZU_T_ARRAY), true},
      {U(empty_array.value(), ZU_T_ARRAY), true},
      {U(full_array.value(), ZU_T_ARRAY), false},
      {U(0, ZU_T_OBJECT), true},
      {obj.usual(), false},
      {U(7, ZU_T_FIXED), false},
      {U(0x1000, ZU_T_CODEBLOCK), false},
      {U(33, ZU_T_SYMBOL), false},
      {U(0x1000, ZU_T_PTR), false},
  };
  int i = 0;
  for (const Case &c : cases) EXPECT_EQ(c.empty, Empty(c.u) != 0) << "case " << i++;
}

TEST(Values, LengthsOfStringsArraysAndPsz) {
  TestString s("hello");
  TestArray a(4);
  EXPECT_EQ(5u, Len(s.usual()));
  EXPECT_EQ(4u, Len(U(a.value(), ZU_T_ARRAY)));
  EXPECT_EQ(0u, Len(U(0, ZU_T_STRING)));
  EXPECT_EQ(0u, Len(U(0, ZU_T_ARRAY)));
  EXPECT_EQ(5u, SLen(s.value()));
  EXPECT_EQ(0u, SLen(0));
  EXPECT_EQ(4u, ALen(a.value()));
  EXPECT_EQ(0u, ALen(0));
  EXPECT_EQ(3u, PszLen("abc"));
  EXPECT_EQ(0u, PszLen(nullptr));
  // The explicit length 3 keeps the zero byte and the "b"; without it std::string would stop after
  // "a". Len must report the stored count, unlike PszLen, which is given only a zero-terminated
  // pointer.
  TestString embedded(std::string("a\0b", 3));
  EXPECT_EQ(3u, Len(embedded.usual()));
}

class ValuesRunning : public Runtime {};

TEST_F(ValuesRunning, EmptyUsualByType) {
  // Compared by address below: EmptyUsual must return this shared constant itself, and another
  // float holding 0.0 would not match.
  const uint32_t null_float = reinterpret_cast<uint32_t>(zuflFloatNull_RT);
  ASSERT_NE(0u, null_float);
  struct Case {
    uint32_t code;
    uint32_t value, type;
  } cases[] = {
      {ZU_T_LONGINT, 0, ZU_T_LONGINT},  {ZU_T_BYTE, 0, ZU_T_LONGINT},
      {ZU_T_SHORTINT, 0, ZU_T_LONGINT}, {ZU_T_WORD, 0, ZU_T_LONGINT},
      {ZU_T_DATE, 0, ZU_T_DATE},        {ZU_T_FLOAT, null_float, ZU_T_FLOAT},
      {ZU_T_DWORD, null_float, ZU_T_FLOAT}, {ZU_T_REAL4, null_float, ZU_T_FLOAT},
      {ZU_T_REAL8, null_float, ZU_T_FLOAT}, {ZU_T_ARRAY, 0, ZU_T_ARRAY},
      {ZU_T_OBJECT, 0, ZU_T_OBJECT},    {ZU_T_LOGIC, 0, ZU_T_LOGIC},
      {ZU_T_CODEBLOCK, 0, ZU_T_CODEBLOCK}, {ZU_T_SYMBOL, 0, ZU_T_SYMBOL},
      {ZU_T_PTR, 0, ZU_T_PTR},          {ZU_T_STRING, 0, ZU_T_STRING},
      {ZU_T_PSZ, 0, ZU_T_STRING},       {ZU_T_NIL, 0, ZU_T_NIL},
      {ZU_T_FIXED, 0, ZU_T_NIL},        {ZU_T_USUAL, 0, ZU_T_NIL},
      {40, 0, ZU_T_NIL},
  };
  // Small integer codes widen to LONGINT, but DWORD yields a float like the REAL types. PSZ
  // becomes a null STRING, and codes without an empty value of their own, such as 40, give NIL.
  for (const Case &c : cases) {
    USUAL u = ZuUsualOf(EmptyUsual(c.code));
    EXPECT_EQ(c.value, u.value) << "code " << c.code;
    EXPECT_EQ(c.type, u.type) << "code " << c.code;
  }
  EXPECT_TRUE(Empty(ZuUsualOf(EmptyUsual(ZU_T_DWORD))));
}

TEST_F(ValuesRunning, PublishedFloatConstants) {
  struct Case {
    double *p;
    double v;
  } cases[] = {{zuflFloatNull_RT, 0.0}, {zuflFloatOne_RT, 1.0}, {zuflFloatMax_RT, 1.7e308},
               {zuflFloatTemp1_RT, 0.0}, {zuflFloatTemp2_RT, 0.0}};
  for (const Case &c : cases) {
    // Fatal on purpose, since the next lines read through the pointer.
    ASSERT_NE(nullptr, c.p);
    EXPECT_EQ(c.v, *c.p);
    // Steps back one whole header from the double, the same layout that TestFloat builds by hand.
    const ZU_FLOATHDR *h = reinterpret_cast<const ZU_FLOATHDR *>(c.p) - 1;
    EXPECT_EQ(0x88, h->kind);
    EXPECT_EQ(0, h->decimals);
    EXPECT_EQ(0, h->digits);
  }
}
