// Memo lines through the exported functions: line counts and extracted lines with tabs,
// soft and hard returns, words longer than the line, widths 1 and 254, wrap on and off,
// tab sizes below 1; offsets of lines; conversions between offsets and line and column,
// and that they map back to each other; double-byte characters kept whole under a nation
// library with Shift JIS character stepping; the small functions beside them.
#include "helpers/runtime.h"

#include <zuleno/textview.h>

#include <string>
#include <vector>

using namespace zutest;

namespace {

// A STRING of any length in test memory (never moved).
struct Text {
  std::vector<uint32_t> words;
  explicit Text(const std::string &s) : words(2 + s.size() / 4 + 1, 0) {
    ZU_BLOCKHDR h{static_cast<uint32_t>(s.size()), 0x80 | ZU_K_STRING, 0, 0};
    memcpy(words.data(), &h, 8);
    memcpy(reinterpret_cast<char *>(words.data()) + 8, s.data(), s.size());
  }
  uint32_t value() const { return reinterpret_cast<uint32_t>(words.data()) + 8; }
  USUAL usual() const { return USUAL{value(), ZU_T_STRING}; }
};

// An optional argument: absent (NIL) or a number.
constexpr int32_t kNone = -99999;
USUAL N(int32_t v) { return v == kNone ? Nil() : Long(v); }
// Wrap: -1 absent, 0 off, 1 on.
USUAL W(int w) { return w < 0 ? Nil() : Logic(w != 0); }

uint32_t count(const std::string &s, int32_t width, int32_t tab = kNone, int wrap = -1) {
  Text t(s);
  return static_cast<uint32_t>(MLCount(4, t.usual(), N(width), N(tab), W(wrap)));
}
std::string line(const std::string &s, int32_t width, int32_t n, int32_t tab = kNone,
                 int wrap = -1) {
  Text t(s);
  USUAL r = ZuUsualOf(MemoLine(5, t.usual(), N(width), N(n), N(tab), W(wrap)));
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_STRING), r.type);
  return Str(r.value);
}
std::pair<int32_t, int32_t> lc(const std::string &s, int32_t width, int32_t offset,
                               int32_t tab = kNone, int wrap = -1) {
  Text t(s);
  USUAL r = ZuUsualOf(MPosToLc(5, t.usual(), N(width), N(offset), N(tab), W(wrap)));
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_ARRAY), r.type);
  USUAL l = ZuUsualOf(ArrayGet(r.value, 1)), c = ZuUsualOf(ArrayGet(r.value, 2));
  return {static_cast<int32_t>(l.value), static_cast<int32_t>(c.value)};
}
uint32_t pos(const std::string &s, int32_t width, int32_t ln, int32_t col, int32_t tab = kNone,
             int wrap = -1) {
  Text t(s);
  return static_cast<uint32_t>(MLcToPos(6, t.usual(), N(width), N(ln), N(col), N(tab), W(wrap)));
}

const std::string kCRLF = "\r\n", kSoft = "\x8d\n";

class MemoLines : public Runtime {};

TEST_F(MemoLines, LineCounts) {
  struct Case {
    std::string text;
    int32_t width, tab;
    int wrap;
    uint32_t want;
  } const cases[] = {
      {"", 79, kNone, -1, 0},
      {"abc", 79, kNone, -1, 1},
      {std::string(79, 'x'), 79, kNone, -1, 1},
      {std::string(80, 'x'), 79, kNone, -1, 2},   // the first line holds 79 letters
      {std::string(80, 'x'), kNone, kNone, -1, 2},
      {"ab" + kCRLF + "cd", 79, kNone, -1, 2},
      {"ab" + kCRLF, 79, kNone, -1, 1},
      {kCRLF + kCRLF, 79, kNone, -1, 2},
      {"ab" + kSoft + "cd", 79, kNone, 1, 1},     // a soft return is ignored while wrapping
      {"ab" + kSoft + "cd", 79, kNone, 0, 2},
      {"aaa bbb ccc", 5, kNone, -1, 3},
      {"abcdefghij klm", 5, kNone, -1, 3},        // a word longer than the line is cut
      {"abcdefghij klm", 5, kNone, 0, 3},
      {"abc", 1, kNone, -1, 3},
      {std::string(254, 'x'), 254, kNone, -1, 1},
      {std::string(255, 'x'), 254, kNone, -1, 2},
      {"\t\t\t", 8, 4, -1, 1},                     // the last tab breaks the line after itself
      {"\t\tab", 8, 4, -1, 2},
      {"\tx", 5, 0, -1, 1},                        // tab size 0 counts as 1
      {"\tx", 5, -3, -1, 1},
      {"a\tb", 1, 0, -1, 2},
      // Widths outside 1 to 254 count nothing.
      {"abc", 0, kNone, -1, 0},
      {"abc", 255, kNone, -1, 0},
      {"abc", -5, kNone, -1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, count(c.text, c.width, c.tab, c.wrap))
        << "\"" << c.text << "\" width " << c.width << " tab " << c.tab << " wrap " << c.wrap;
  EXPECT_EQ(0u, static_cast<uint32_t>(MLCount(2, Long(5), Long(79))));
  EXPECT_EQ(0u, static_cast<uint32_t>(MLCount(1, Nil())));
}

TEST_F(MemoLines, ExtractedLines) {
  const std::string x300(300, 'x');
  struct Case {
    std::string text;
    int32_t width, n, tab;
    int wrap;
    std::string want;
  } const cases[] = {
      {"ab" + kCRLF + "cd", 5, 2, kNone, -1, "cd   "},
      {"ab" + kCRLF + "cd", 5, 1, kNone, -1, "ab   "},
      {"ab" + kCRLF + "cd", 5, 3, kNone, -1, ""},
      {"ab" + kCRLF + "cd", 5, 0, kNone, -1, ""},
      {"abc", kNone, kNone, kNone, -1, "abc" + std::string(76, ' ')},
      {"\tx", 10, 1, 4, -1, "    x     "},            // a tab at column 0 moves to 4
      {"a\tb", 10, 1, 4, -1, "a   b     "},
      {"a\tb", 10, 1, 3, -1, "a  b      "},
      {"\tab", 5, 1, 0, -1, " ab  "},                   // tab size 0 counts as 1
      {"ab" + kSoft + "cd", 5, 1, kNone, 0, "ab   "},
      {"ab" + kSoft + "cd", 5, 2, kNone, 0, "cd   "},
      {"ab" + kSoft + "cd", 5, 1, kNone, 1, "abcd "},
      {"aaa bbb ccc", 9, 1, kNone, -1, "aaa bbb  "},   // the blank stays on the first line
      {"aaa bbb ccc", 9, 2, kNone, -1, "ccc      "},
      {"abcdefghij klm", 5, 2, kNone, -1, "fghij"},
      {"abcdefghij klm", 5, 3, kNone, -1, "klm  "},
      {"abc", 1, 2, kNone, -1, "b"},
      {"abc", 1, 4, kNone, -1, ""},
      {x300, 254, 1, kNone, -1, std::string(254, 'x')},
      {x300, 254, 2, kNone, -1, std::string(46, 'x') + std::string(208, ' ')},
      {"abc", 255, 1, kNone, -1, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, line(c.text, c.width, c.n, c.tab, c.wrap))
        << "\"" << c.text << "\" width " << c.width << " line " << c.n;
}

TEST_F(MemoLines, OffsetsOfLines) {
  Text t("ab" + kCRLF + "cd");
  EXPECT_EQ(0u, static_cast<uint32_t>(MLPos(3, t.usual(), Long(79), Long(1))));
  EXPECT_EQ(4u, static_cast<uint32_t>(MLPos(3, t.usual(), Long(79), Long(2))));
  EXPECT_EQ(6u, static_cast<uint32_t>(MLPos(3, t.usual(), Long(79), Long(3))));  // all skipped
  EXPECT_EQ(0u, static_cast<uint32_t>(MLPos(3, t.usual(), Long(0), Long(2))));
  EXPECT_EQ(4u, MLPos2(t.value(), 2));
  EXPECT_EQ(0u, MLPos2(t.value(), 0));

  USUAL var = Long(-1);
  USUAL r = ZuUsualOf(MLine(3, t.usual(), Long(2), U(reinterpret_cast<uint32_t>(&var), ZU_T_REF)));
  EXPECT_EQ("cd" + std::string(77, ' '), Str(r.value));
  EXPECT_EQ(static_cast<uint32_t>(ZU_T_LONGINT), var.type);
  EXPECT_EQ(4u, var.value);
  r = ZuUsualOf(MLine(3, t.usual(), Long(9), U(reinterpret_cast<uint32_t>(&var), ZU_T_REF)));
  EXPECT_EQ(0u, r.value);
  EXPECT_EQ(6u, var.value);
  uint32_t off = 99;
  EXPECT_EQ("ab" + std::string(77, ' '), Str(MLine3(t.value(), 1, &off)));
  EXPECT_EQ(0u, off);
  EXPECT_EQ(0u, MLine3(t.value(), 0, &off));
}

TEST_F(MemoLines, OffsetsToLineAndColumn) {
  const std::string t = "ab" + kCRLF + "cd";
  struct Case {
    std::string text;
    int32_t width, offset, tab;
    std::pair<int32_t, int32_t> want;
  } const cases[] = {
      {t, 79, 0, kNone, {1, 0}},   {t, 79, 2, kNone, {1, 2}},    {t, 79, 4, kNone, {2, 0}},
      {t, 79, 5, kNone, {2, 1}},   {t, 79, 6, kNone, {2, 2}},  {t + kCRLF, 79, 8, kNone, {3, 0}},
      {"abcdef", 3, 6, kNone, {2, 3}}, {"ab" + kSoft, 79, 4, kNone, {1, 2}},    {t, 79, 7, kNone, {1, 0}},
      {t, 79, kNone, kNone, {1, 0}}, {t, 0, 5, kNone, {1, 0}},   {t, 255, 5, kNone, {1, 0}},
      {"\tx", 79, 1, kNone, {1, 4}}, {"\tx", 79, 1, 8, {1, 8}},  {"\tx", 5, 1, 9, {2, 0}},
      {"abcdef", 3, 3, kNone, {2, 0}}, {"abcdef", 3, 4, kNone, {2, 1}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, lc(c.text, c.width, c.offset, c.tab))
        << "\"" << c.text << "\" offset " << c.offset;
  EXPECT_EQ(std::make_pair(1, 0), lc(t, 79, -1));
  // A soft return flowed over while wrapping takes no column.
  EXPECT_EQ(std::make_pair(1, 2), lc("ab" + kSoft + "cd", 79, 4));
  EXPECT_EQ(std::make_pair(1, 3), lc("ab" + kSoft + "cd", 79, 5));
  EXPECT_EQ(std::make_pair(2, 1), lc("ab" + kSoft + "cd", 79, 5, kNone, 0));
  EXPECT_EQ(3u, pos("ab" + kSoft + "cd", 79, 1, 3, kNone, 0));  // wrap off: the line ends there

  struct PosCase {
    std::string text;
    int32_t width, ln, col, tab;
    uint32_t want;
  } const pos_cases[] = {
      {t, 79, 2, 1, kNone, 6},      // the position of d
      {t, 79, 1, 0, kNone, 1},      {t, 79, 1, 10, kNone, 3},   // beyond its line: the line end
      {t, 79, 5, 0, kNone, 7},      // beyond the text: after its last byte
      {t, 79, 5, 3, kNone, 7},
      {t, 4, 2, 1, kNone, 1},       {t, 255, 2, 1, kNone, 1},   {t, 79, 0, 1, kNone, 1},
      {t, 79, 2, kNone, kNone, 1},  // no column
      {t, kNone, 2, 1, kNone, 6},   // width 79 by default
      {"\tx", 79, 1, 4, kNone, 2},  {"\tx", 79, 1, 2, kNone, 1},  // a tab past the column stays
      {"\tx", 79, 1, 5, kNone, 3},  {"\tx", 79, 1, 5, 0, 3},      // tab size 0 counts as 1
      {"abcde" + kSoft + "fg", 5, 2, 1, kNone, 9},                 // past the soft return
      {"ab" + kSoft + "cd", 79, 1, 3, kNone, 6},                    // flowed over while wrapping
      {"ab\x1a" "cd", 79, 1, 4, kNone, 3},                         // byte 26 ends the walk
  };
  for (const PosCase &c : pos_cases)
    EXPECT_EQ(c.want, pos(c.text, c.width, c.ln, c.col, c.tab))
        << "\"" << c.text << "\" line " << c.ln << " column " << c.col;
}

// For every character of a text of mixed content, and its end, the line and column of its
// offset lead back to that line and column.
TEST_F(MemoLines, PositionsMapBackToTheirLineAndColumn) {
  const std::string texts[] = {
      "one two\tthree" + kCRLF + "four" + kSoft + "five six seven eight" + kCRLF + kCRLF + "x",
      "a\tb\tc\td\te\tf\tg and some words that wrap over several lines of ten",
  };
  for (const std::string &s : texts) {
    for (int wrap = 0; wrap <= 1; ++wrap) {
      for (uint32_t off = 0; off <= s.size(); ++off) {  // the end of the text too
        const char c = off < s.size() ? s[off] : 0;
        if (c == '\n' || c == '\x8d' || c == '\r') continue;  // inside a line end
        const auto at = lc(s, 10, static_cast<int32_t>(off), 4, wrap);
        const uint32_t p = pos(s, 10, at.first, at.second, 4, wrap);
        EXPECT_EQ(at, lc(s, 10, static_cast<int32_t>(p - 1), 4, wrap))
            << "offset " << off << " wrap " << wrap;
      }
    }
  }
}

TEST_F(MemoLines, DoubleByteCharactersStayWhole) {
  ASSERT_TRUE(SetNatDLL("NATTEXT.DLL"));
  const std::string ka = "\x82\xa9";  // a double-byte character
  struct Case {
    std::string text;
    int32_t width, n;
    int wrap;
    std::string want;
  } const cases[] = {
      {"ab" + ka + "cd", 3, 1, 1, "ab "},   // the character does not fit: to the next line
      {"ab" + ka + "cd", 3, 2, 1, ka + "c"},
      {"ab" + ka + "cd", 3, 3, 1, "d  "},
      {"ab" + ka + "cd", 3, 1, 0, "ab "},   // the same with wrap off
      {"ab" + ka + "cd", 3, 2, 0, ka + "c"},
      {"ab" + ka, 4, 1, 1, "ab" + ka},
      {"ab\x82", 5, 1, 1, "ab\x82  "},      // a lone lead byte at the end is one character
      {ka + "x", 1, 1, 1, " "},             // wider than the line: padding, never half of it
      {ka + "x", 1, 2, 1, "x"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, line(c.text, c.width, c.n, kNone, c.wrap))
        << "width " << c.width << " line " << c.n << " wrap " << c.wrap;
  EXPECT_EQ(3u, count("ab" + ka + "cd", 3));
  EXPECT_EQ(2u, count(ka + "x", 1));
  // A trail byte equal to a line feed or a blank is part of its character.
  const std::string tricky = "\x81\x20\x81\x0a" "ab";
  EXPECT_EQ(1u, count(tricky, 10));
  uint32_t size = 0;
  EXPECT_EQ(0x8120u, FetChar(tricky.c_str(), 6, 0, &size));
  EXPECT_EQ(2u, size);
  EXPECT_EQ(std::make_pair(1, 4), lc("ab" + ka + "c", 79, 4));
  EXPECT_EQ(5u, pos("ab" + ka + "c", 79, 1, 4));
  ASSERT_TRUE(SetNatDLL("ZULENATN.DLL"));
  EXPECT_EQ(0x82u, FetChar(ka.c_str(), 2, 0, &size));  // single bytes again
  EXPECT_EQ(1u, size);
}

TEST_F(MemoLines, CharactersAndSmallFunctions) {
  const std::string s = "a" + kCRLF + "b" + kSoft + "c";
  struct {
    uint32_t offset, code, size;
  } const fetched[] = {{0, 'a', 1}, {1, 3338, 2}, {3, 'b', 1}, {4, 36106, 2}, {6, 'c', 1}, {7, 0, 0}};
  for (const auto &f : fetched) {
    uint32_t size = 99;
    EXPECT_EQ(f.code, FetChar(s.c_str(), static_cast<uint32_t>(s.size()), f.offset, &size)) << f.offset;
    EXPECT_EQ(f.size, size) << f.offset;
  }
  uint32_t size = 0;
  EXPECT_EQ(13u, FetChar("a\r", 2, 1, &size));  // a return without its line feed
  EXPECT_EQ(1u, size);
  EXPECT_EQ(4u, LineLen("ab\r\ncd", 6, 79, 4, 1));
  EXPECT_EQ(0u, LineLen("", 0, 79, 4, 1));
  EXPECT_EQ(6u, LineLen("\t\t\t\t\t\tx", 7, 5, 0, 1));  // tab size 0: each tab one column

  Text three("a\rb\rc"), none(""), text("hello");
  EXPECT_EQ(3u, MemLines(three.value()));
  EXPECT_EQ(1u, MemLines(none.value()));
  EXPECT_EQ(0u, MemLines(0));
  EXPECT_EQ("e", Str(CharPos(text.value(), 2)));
  EXPECT_EQ("o", Str(CharPos(text.value(), 5)));
  EXPECT_EQ(0u, CharPos(text.value(), 6));
  EXPECT_EQ(0u, CharPos(text.value(), 0));
  EXPECT_EQ(0u, CharPos(0, 1));
  EXPECT_EQ(1, __IsWhite(' '));
  EXPECT_EQ(0, __IsWhite('\t'));
  EXPECT_EQ(0, __IsWhite(0));
}

}  // namespace
