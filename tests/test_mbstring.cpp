// Shift JIS text through the exported functions: counting, substrings, trims, searches
// forward and backward, stuff, a string longer than 65535 bytes, the half-width and
// full-width, kana and kanji numeral conversions (every character they cover checked
// against Python's cp932 codec and unicodedata by tests/scripts/mbstring_check.py), and
// the era calendar texts around the first day of every era.
#include "helpers/runtime.h"

#include <zuleno/textview.h>

#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zutest;

namespace {

// A STRING of any length in test memory (never moved).
struct Text {
  // Holds an 8-byte block header followed by the text, as 32-bit words so that the header is
  // aligned.
  std::vector<uint32_t> words;
  // Two words for the header, then size / 4 + 1 for the text, all zeroed first. The extra word
  // leaves at least one zero byte after the text: 5 bytes take 4 words, which are 8 header bytes,
  // 5 of text and 3 zeros.
  explicit Text(const std::string &s) : words(2 + s.size() / 4 + 1, 0) {
    ZU_BLOCKHDR h{static_cast<uint32_t>(s.size()), 0x80 | ZU_K_STRING, 0, 0};
    memcpy(words.data(), &h, 8);
    memcpy(reinterpret_cast<char *>(words.data()) + 8, s.data(), s.size());
  }
  // The address just past the header, where the text begins. It is valid only while this Text
  // lives; a copy has a buffer and an address of its own.
  uint32_t value() const { return reinterpret_cast<uint32_t>(words.data()) + 8; }
  USUAL usual() const { return USUAL{value(), ZU_T_STRING}; }
};

// Puts the lead byte first: 0x93FA becomes the bytes 93 FA. Meant for two-byte codes, since a code
// below 0x100 would begin with a zero byte.
std::string dbc(uint32_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code)}; }
// Makes Shift JIS bytes readable in failure messages. The loop variable must be unsigned: as a
// signed char, a byte above 0x7F would give a negative index into the digits.
std::string hex(const std::string &s) {
  static const char *d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// Two double-byte characters and a double-byte blank.
const std::string kNi = dbc(0x93FA), kHon = dbc(0x967B), kSp = dbc(0x8140);

class MBStrings : public Runtime {};

TEST_F(MBStrings, Counting) {
  Text t("abc" + kNi + kHon), lone("ab\x93"), empty("");
  // Three single-byte characters and two double-byte ones.
  EXPECT_EQ(5u, MBSLen(t.value()));   // 7 bytes
  EXPECT_EQ(3u, MBSLen(lone.value()));  // a lead byte at the end is one character
  EXPECT_EQ(0u, MBSLen(empty.value()));
  EXPECT_EQ(0u, MBSLen(0));
  EXPECT_EQ(5u, MBPszLen(("abc" + kNi + kHon).c_str()));
  EXPECT_EQ(3u, MBPszLen("ab\x93"));
  EXPECT_EQ(0u, MBPszLen(nullptr));
  EXPECT_EQ(5u, MBLen(t.value(), ZU_T_STRING));
  EXPECT_EQ(0u, MBLen(0, ZU_T_STRING));
  const std::string psz = kNi + "x";
  // The type argument decides how the value is read: here it is the address of zero-terminated
  // text, not of a block with a length in its header.
  EXPECT_EQ(2u, MBLen(reinterpret_cast<uint32_t>(psz.c_str()), ZU_T_PSZ));
  const USUAL items[3] = {Long(1), Long(2), Long(3)};
  // For an array the result is the number of elements.
  EXPECT_EQ(3u, MBLen(ArrayInit(3, items), ZU_T_ARRAY));
  EXPECT_EQ(1, IsKanji(kNi.c_str()));
  EXPECT_EQ(0, IsKanji("a"));
  EXPECT_EQ(0, IsKanji(nullptr));
  // The first byte alone decides: 0xE0 is a lead byte and counts even with no trail byte after it,
  // while 0xA0 lies in the gap between the lead ranges 0x81-0x9F and 0xE0-0xFC.
  EXPECT_EQ(1, IsKanji("\xe0"));
  EXPECT_EQ(0, IsKanji("\xa0"));
}

TEST_F(MBStrings, Substrings) {
  const std::string s = "ab" + kNi + "c" + kHon;  // 5 characters, 7 bytes
  Text t(s);
  // Positions are characters from 1. A negative start counts from the end, so -2 is "c", and -9
  // stops at the first character. Start 0 acts as 1, a count past the end is cut there, and count
  // -1 takes everything from the start position on.
  struct Case {
    int32_t start, count;
    std::string want;
  } const cases[] = {
      {1, 2, "ab"},        {3, 1, kNi},          {2, 3, "b" + kNi + "c"}, {-1, 1, kHon},
      {-2, 2, "c" + kHon}, {0, 3, "ab" + kNi},   {6, 1, ""},              {5, 9, kHon},
      {-9, 2, "ab"},       {1, 0, ""},           {4, -1, "c" + kHon},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, Str(MBSubstr3(t.value(), c.start, c.count))) << c.start << "," << c.count;
  EXPECT_NE(0u, MBSubstr3(t.value(), 6, 1));  // the empty result is a new string
  EXPECT_EQ(0u, MBSubstr3(0, 1, 1));
  EXPECT_EQ(kNi + "c" + kHon, Str(MBSubstr2(t.value(), 3)));
  EXPECT_EQ(kHon, Str(MBSubstr2(t.value(), -1)));
  EXPECT_EQ("ab" + kNi, Str(MBLeft(t.value(), 3)));
  EXPECT_EQ(s, Str(MBLeft(t.value(), 99)));
  // A count of 0 gives null here, not an empty string.
  EXPECT_EQ(0u, MBLeft(t.value(), 0));
  EXPECT_EQ("c" + kHon, Str(MBRight(t.value(), 2)));
  EXPECT_EQ(s, Str(MBRight(t.value(), 99)));
  EXPECT_EQ(0u, MBRight(t.value(), 0));
  EXPECT_EQ(0u, MBRight(0, 2));

  // The counted form.
  EXPECT_EQ(kNi + "c", Str(ZuUsualOf(MBSUBSTR(3, t.usual(), Long(3), Long(2))).value));
  // The first argument is the number of USUALs that follow. Without a count the result runs to the
  // end of the string.
  EXPECT_EQ(kNi + "c" + kHon, Str(ZuUsualOf(MBSUBSTR(2, t.usual(), Long(3))).value));
  // With nothing but the string, the very same address comes back and no copy is made.
  EXPECT_EQ(t.value(), ZuUsualOf(MBSUBSTR(1, t.usual())).value);
  EXPECT_EQ(0u, ZuUsualOf(MBSUBSTR(2, U(0, ZU_T_STRING), Long(1))).value);  // null stays null
}

TEST_F(MBStrings, Trims) {
  // Each input is given with its result after trimming on the right, on the left and on both
  // sides. Single-byte and double-byte blanks may be mixed in one run, and blanks inside the text
  // stay.
  struct Case {
    std::string in, r, l, all;
  } const cases[] = {
      {"  a" + kNi + " " + kSp + " ", "  a" + kNi, "a" + kNi + " " + kSp + " ", "a" + kNi},
      {kSp + kSp, "", "", ""},
      {"", "", "", ""},
      {"abc", "abc", "abc", "abc"},
      // 0x81 0x81 is a character and "@" after it a byte: no double-byte blank there.
      {"\x81\x81@", "\x81\x81@", "\x81\x81@", "\x81\x81@"},
      {" \x81", " \x81", "\x81", "\x81"},  // a lone lead byte at the end is no blank
      {kSp + " x", kSp + " x", "x", "x"},
  };
  for (const Case &c : cases) {
    Text t(c.in);
    EXPECT_EQ(c.r, Str(MBRTrim(t.value()))) << hex(c.in);
    // MBTrim trims the right side only, so it shares the expectation of MBRTrim.
    EXPECT_EQ(c.r, Str(MBTrim(t.value()))) << hex(c.in);
    EXPECT_EQ(c.l, Str(MBLTrim(t.value()))) << hex(c.in);
    EXPECT_EQ(c.all, Str(MBAllTrim(t.value()))) << hex(c.in);
    EXPECT_NE(t.value(), MBAllTrim(t.value())) << "always a new string";
  }
  EXPECT_EQ(0u, MBAllTrim(0));
}

TEST_F(MBStrings, Searches) {
  // 0x8A 0x81 is a character whose trail byte 0x81 begins the needle 0x81 0x40 only
  // across a character boundary.
  const std::string h = "ab" + dbc(0x8A81) + "\x40x" + kNi + "ABC" + kNi + "c";
  // Character positions in the haystack: a 1, b 2, 0x8A81 3, "@" 4, x 5, kNi 6, ABC 7 to 9, kNi
  // 10, c 11. Results count characters, not bytes: the first kNi is at 6, though its lead byte is
  // the seventh byte.
  Text hay(h), needle_cross("\x81\x40"), ni(kNi), abc("abc"), ABC("ABC"), x("x"), empty("");
  EXPECT_EQ(0u, MBAT(needle_cross.value(), hay.value()));
  EXPECT_EQ(6u, MBAT(ni.value(), hay.value()));
  EXPECT_EQ(6u, MBAT2(ni.value(), hay.value()));
  // The third argument is the number of characters to skip before searching. Skipping 6 passes
  // over the first kNi, skipping 5 still finds it, and the result counts from the start of the
  // whole string either way.
  EXPECT_EQ(10u, MBAT3(ni.value(), hay.value(), 6));
  EXPECT_EQ(6u, MBAT3(ni.value(), hay.value(), 5));
  EXPECT_EQ(0u, MBAT3(ni.value(), hay.value(), 99));
  EXPECT_EQ(0u, MBAT(empty.value(), hay.value()));
  EXPECT_EQ(0u, MBAT(ni.value(), 0));
  EXPECT_EQ(0u, MBAT(abc.value(), hay.value()));
  EXPECT_EQ(7u, MBATC(abc.value(), hay.value()));  // ABC found for abc
  EXPECT_EQ(7u, MBATC2(ABC.value(), hay.value()));
  Text ni_low(dbc(0x93FB));
  EXPECT_EQ(0u, MBATC(ni_low.value(), hay.value()));  // double-byte characters exactly
  EXPECT_EQ(10u, MBRAT(ni.value(), hay.value()));
  EXPECT_EQ(10u, MBRAT2(ni.value(), hay.value()));
  // In the backward search the third argument limits the search to that many leading characters: 9
  // leaves out the kNi at 10, 10 includes it, and 5 excludes both.
  EXPECT_EQ(6u, MBRAT3(ni.value(), hay.value(), 9));  // the last one lies beyond 9 characters
  EXPECT_EQ(10u, MBRAT3(ni.value(), hay.value(), 10));
  EXPECT_EQ(0u, MBRAT3(ni.value(), hay.value(), 5));
  EXPECT_EQ(0u, MBRAT(needle_cross.value(), hay.value()));
  EXPECT_EQ(0u, MBRAT(empty.value(), hay.value()));
  EXPECT_EQ(5u, MBRAT(x.value(), hay.value()));

  // Lines count from 1 and the first match decides: "o" occurs in both "one" and "two", and the
  // result is 1.
  Text lines("one\r\ntwo\r\nth" + kNi + "ree"), one("o");
  EXPECT_EQ(3u, MBAtLine(ni.value(), lines.value()));
  EXPECT_EQ(3u, MBAtLine2(ni.value(), lines.value()));
  EXPECT_EQ(1u, MBAtLine(one.value(), lines.value()));
  EXPECT_EQ(0u, MBAtLine(abc.value(), lines.value()));
  // A carriage return as a trail byte is no line end.
  Text trail(dbc(0x810D) + "x");
  EXPECT_EQ(1u, MBAtLine(x.value(), trail.value()));
}

TEST_F(MBStrings, Stuff) {
  const std::string s = "ab" + kNi + "cd";  // 5 characters
  Text t(s), ins("XY"), none("");
  // A start beyond the end appends, and a count beyond the end deletes up to the end. Start 0
  // inserts at the front, but the deleted range begins at position 0, before the first character:
  // with count 2 only "a" goes.
  struct Case {
    uint32_t start, count;
    std::string want;
  } const cases[] = {
      {3, 1, "abXYcd"},       {1, 0, "XYab" + kNi + "cd"}, {6, 0, s + "XY"},
      {9, 3, s + "XY"},       {2, 99, "aXY"},              {0, 2, "XYb" + kNi + "cd"},
      {0, 0, "XY" + s},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.want, Str(MBSTUFF(t.value(), c.start, c.count, ins.value()))) << c.start << "," << c.count;
  // A null insertion behaves like an empty one: characters are deleted and nothing takes their
  // place.
  EXPECT_EQ("abcd", Str(MBSTUFF(t.value(), 3, 1, 0)));
  EXPECT_EQ("abcd", Str(MBSTUFF(t.value(), 3, 1, none.value())));
  EXPECT_EQ(0u, MBSTUFF(0, 1, 1, ins.value()));
}

// A string longer than 65535 bytes works whole: nothing is counted modulo 65536.
TEST_F(MBStrings, LongStringsWorkWhole) {
  // The byte length is 70003, which modulo 65536 would be 4467. The 35003 characters would still
  // fit in 16 bits, so it is the byte length that exposes a cut.
  std::string s;
  for (int i = 0; i < 35000; ++i) s += kNi;  // 70 000 bytes
  s += "end";
  Text t(s), needle("end"), ni(kNi);
  EXPECT_EQ(35003u, MBSLen(t.value()));
  EXPECT_EQ(35003u, MBLen(t.value(), ZU_T_STRING));
  EXPECT_EQ("end", Str(MBRight(t.value(), 3)));
  // Character 35000 is the last kNi, so three characters from there cross into "end".
  EXPECT_EQ(kNi + "en", Str(MBSubstr3(t.value(), 35000, 3)));
  EXPECT_EQ(35001u, MBAT(needle.value(), t.value()));
  EXPECT_EQ(35000u, MBRAT(ni.value(), t.value()));
  // SLen counts bytes. There is nothing to trim or convert in this text, so both results keep the
  // full length.
  EXPECT_EQ(70003u, SLen(MBAllTrim(t.value())));
  EXPECT_EQ(70003u, SLen(ToHira(t.value())));
  EXPECT_EQ("d", Str(MBSubstr2(t.value(), -1)));
}

TEST_F(MBStrings, Conversions) {
  // One row per call, with the function held as a pointer of the exported calling convention.
  // Hiragana to katakana has a gap to step over: 0x82F1 is 0x52 after 0x829F, and 0x8340 + 0x52 is
  // 0x8392, but trail byte 0x7F is not used, which makes it 0x8393.
  struct Case {
    uint32_t(ZU_STDCALL *fn)(uint32_t);
    const char *name;
    std::string in, want;
  } const cases[] = {
      {SBToDB, "SBToDB", "\xb6\xde", dbc(0x834B)},
      {SBToDB, "SBToDB", "A", dbc(0x8260)},
      {SBToDB, "SBToDB", "\\", dbc(0x818F)},
      {SBToDB, "SBToDB", "\xb3\xde", dbc(0x8394)},
      {SBToDB, "SBToDB", "\xca\xdf\xca\xde\xca", dbc(0x8370) + dbc(0x836F) + dbc(0x836E)},
      {SBToDB, "SBToDB", "\xb1\xde", dbc(0x8341) + dbc(0x814A)},  // no voiced a: the mark stays
      {SBToDB, "SBToDB", kNi + "\x01", kNi + "\x01"},
      {DBToSB, "DBToSB", dbc(0x8370), "\xca\xdf"},
      {DBToSB, "DBToSB", dbc(0x8394), "\xb3\xde"},
      {DBToSB, "DBToSB", dbc(0x8260), "A"},
      {DBToSB, "DBToSB", dbc(0x838F), "\xdc"},   // wa is no voiced small wa
      {DBToSB, "DBToSB", dbc(0x838E), "\xdc"},
      {DBToSB, "DBToSB", dbc(0x837F), dbc(0x837F)},
      {DBToSB, "DBToSB", dbc(0x82A0) + kNi + "x", dbc(0x82A0) + kNi + "x"},
      {ToHira, "ToHira", dbc(0x8341), dbc(0x82A0)},
      {ToHira, "ToHira", dbc(0x8394), dbc(0x8394)},
      {ToHira, "ToHira", "\xb6\xde", dbc(0x82AA)},
      {ToHira, "ToHira", "\xb3\xde", dbc(0x82A4) + dbc(0x814A)},
      {ToHira, "ToHira", "abc", "abc"},
      {ToKata, "ToKata", dbc(0x82F1), dbc(0x8393)},
      {ToKata, "ToKata", dbc(0x829F), dbc(0x8340)},
      {ToKata, "ToKata", "\xb3\xde", dbc(0x8394)},
      {ToJNum, "ToJNum", "2024", dbc(0x93F1) + dbc(0x815A) + dbc(0x93F1) + dbc(0x8E6C)},
      {ToJNum, "ToJNum", dbc(0x8250) + "x", dbc(0x88EA) + "x"},
  };
  for (const Case &c : cases) {
    Text t(c.in);
    // Both sides are compared as hex, so a mismatch prints the byte values and not raw Shift JIS.
    EXPECT_EQ(hex(c.want), hex(Str(c.fn(t.value())))) << c.name << "(" << hex(c.in) << ")";
  }
  for (auto fn : {SBToDB, DBToSB, ToHira, ToKata, ToJNum}) EXPECT_EQ(0u, fn(0));
}

// Every character the conversions cover, and every double-byte code, through each
// conversion; Python's cp932 codec and unicodedata judge the results.
TEST_F(MBStrings, ConversionsAgreeWithPythonsCodec) {
  // A name of this process's own: suites of other builds may run at the same time.
  const std::string path = testing::TempDir() + "mbstring_check." + std::to_string(getpid()) + ".txt";
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(nullptr, f);
  // Writes one line per conversion: name, input and output, separated by tabs. Hex keeps control
  // bytes in the data from breaking up the lines.
  auto emit = [&](const char *name, uint32_t(ZU_STDCALL *fn)(uint32_t), const std::string &in) {
    Text t(in);
    fprintf(f, "%s\t%s\t%s\n", name, hex(in).c_str(), hex(Str(fn(t.value()))).c_str());
  };
  std::vector<std::string> singles, pairs, doubles;
  for (int c = 32; c <= 126; ++c) singles.push_back(std::string(1, static_cast<char>(c)));
  // The half-width katakana range 0xA1 to 0xDF. Each one is also paired with the voiced mark 0xDE
  // and the semi-voiced mark 0xDF, including pairs that do not combine into one character.
  for (int c = 161; c <= 223; ++c) {
    singles.push_back(std::string(1, static_cast<char>(c)));
    pairs.push_back({static_cast<char>(c), '\xde'});
    pairs.push_back({static_cast<char>(c), '\xdf'});
  }
  // 60 lead bytes times 188 trail bytes give 11280 codes, whether or not a character is assigned
  // to them.
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (lead > 0x9F && lead < 0xE0) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail)
      if (trail != 0x7F) doubles.push_back(dbc(lead * 256 + trail));
  }
  for (const auto &s : singles) emit("SBTODB", SBToDB, s);
  for (const auto &s : pairs) emit("SBTODB", SBToDB, s);
  for (const auto &s : doubles) {
    emit("DBTOSB", DBToSB, s);
    emit("TOHIRA", ToHira, s);
    emit("TOKATA", ToKata, s);
  }
  for (int c = 161; c <= 223; ++c) {
    const std::string s(1, static_cast<char>(c));
    emit("TOHIRA", ToHira, s);
    emit("TOKATA", ToKata, s);
  }
  for (const auto &s : pairs) {
    emit("TOHIRA", ToHira, s);
    emit("TOKATA", ToKata, s);
  }
  // Digits in both widths, then three inputs that are not digits.
  for (int c = '0'; c <= '9'; ++c) emit("TOJNUM", ToJNum, std::string(1, static_cast<char>(c)));
  for (int c = 0x824F; c <= 0x8258; ++c) emit("TOJNUM", ToJNum, dbc(c));
  for (const char *s : {"a", "\x82\x60", "\x81\x40"}) emit("TOJNUM", ToJNum, s);
  // Closing flushes the buffered lines, so it must come before the script reads the file; a failed
  // write shows up here too.
  ASSERT_EQ(0, fclose(f));

  const std::string cmd = std::string("python3 ") + ZU_SOURCE_DIR +
                          "/tests/scripts/mbstring_check.py " + path + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  // The output has been read to its end by now. pclose waits for the script and returns its exit
  // status.
  const int status = pclose(p);
  // Removed before the checks, so the file goes away whether or not they pass.
  std::remove(path.c_str());
  EXPECT_EQ(0, status) << out;
  // Exit status 0 is not enough: the script must also have printed its verdict.
  EXPECT_NE(std::string::npos, out.find("agree")) << out;
}

TEST_F(MBStrings, EraTexts) {
  const std::string meiji = dbc(0x96BE) + dbc(0x8EA1), taisho = dbc(0x91E5) + dbc(0x90B3),
                    showa = dbc(0x8FBA) + dbc(0x9861), heisei = dbc(0x95BD) + dbc(0x90AC),
                    reiwa = dbc(0x97DF) + dbc(0x9861), nen = dbc(0x944E), gatsu = dbc(0x8C8E);
  // Dates on both sides of each change of era. The first calendar year of an era is year 1 however
  // short it is, so 1989-01-07 is 1989 - 1926 + 1 = 64, and the next day starts again at 1.
  struct Case {
    uint32_t y, m, d;
    std::string want;
  } const cases[] = {
      {1868, 1, 1, meiji + "1" + nen},     {1912, 7, 29, meiji + "45" + nen},
      {1912, 7, 30, taisho + "1" + nen},   {1926, 12, 24, taisho + "15" + nen},
      {1926, 12, 25, showa + "1" + nen},   {1989, 1, 7, showa + "64" + nen},
      {1989, 1, 8, heisei + "1" + nen},    {2019, 4, 30, heisei + "31" + nen},
      {2019, 5, 1, reiwa + "1" + nen},     {2024, 3, 15, reiwa + "6" + nen},
      {1867, 12, 31, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(hex(c.want), hex(Str(JCYear(ConDate(c.y, c.m, c.d))))) << c.y << "-" << c.m << "-" << c.d;
  // Today belongs to the era of its year, and the era year counts from that era's start.
  const uint32_t today = Today();
  const std::string t = Str(JCYear(today));
  EXPECT_EQ(reiwa, t.substr(0, 4));
  // The era name takes 4 bytes, and the year follows it. 2019 is year 1, hence the 2018.
  EXPECT_EQ(std::to_string(Year(today) - 2018) + nen, t.substr(4));

  EXPECT_EQ(hex(heisei + "12" + nen), hex(Str(JNtoCYear(2000))));
  // Given only a year, a year with a change of era belongs wholly to the new one: 1989 is year 1
  // here, although JCYear puts its first seven days in year 64 of the era before.
  EXPECT_EQ(hex(heisei + "1" + nen), hex(Str(JNtoCYear(1989))));
  EXPECT_EQ(hex(showa + "1" + nen), hex(Str(JNtoCYear(1926))));
  EXPECT_EQ(hex(reiwa + "1" + nen), hex(Str(JNtoCYear(2019))));
  // 14018 - 2018 is 12000, of which 2000 remains.
  EXPECT_EQ(hex(reiwa + "2000" + nen), hex(Str(JNtoCYear(14018))));  // the last four digits
  EXPECT_EQ(0u, JNtoCYear(1867));
  EXPECT_EQ(hex("12" + gatsu), hex(Str(JNtoCMonth(12))));
  EXPECT_EQ(0u, JNtoCMonth(13));
  EXPECT_EQ(0u, JNtoCMonth(0));
  const std::string youbi = dbc(0x976A) + dbc(0x93FA);
  EXPECT_EQ(hex(dbc(0x9379) + youbi), hex(Str(JCDoW(2451545))));  // 2000-01-01, a Saturday
  // Weekdays run from 1 for Sunday to 7, so 8 gives null.
  EXPECT_EQ(hex(dbc(0x93FA) + youbi), hex(Str(JNtoCDoW(1))));
  EXPECT_EQ(0u, JNtoCDoW(8));
  EXPECT_EQ(hex("3" + gatsu), hex(Str(JCMonth(ConDate(2024, 3, 15)))));
  // This day number is too low for a date and gives null, while 1721061 is accepted.
  EXPECT_EQ(0u, JCYear(1721059));
  EXPECT_EQ(0u, JCDoW(1721059));
  EXPECT_EQ(hex(dbc(0x93FA) + youbi), hex(Str(JCDoW(1721061))));  // day 1721061 is a Sunday
}

}  // namespace
