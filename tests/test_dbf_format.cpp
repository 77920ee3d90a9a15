// The table file format without the runtime: headers checked against their file, field
// values in record buffers, memo blocks of the three memo kinds, and a bounded fuzz of the
// header and memo readers (run under the sanitizers too, where a read outside the bytes
// given is reported).
#include "dbf_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zudbf;

// The value-initialised struct leaves the offset at 0; layout_fields assigns the real one later,
// so a field built here is not yet usable for reading a record.
field_desc fd(const char *name, char type, uint32_t len, uint32_t dec = 0) {
  field_desc f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  f.type = type;
  f.length = len;
  f.decimals = dec;
  return f;
}

// A small valid table: header and two records.
std::vector<uint8_t> sample_table(bool memo = false) {
  header h;
  h.fields = {fd("NAME", 'C', 10), fd("AMOUNT", 'N', 8, 2), fd("BORN", 'D', 8), fd("OK", 'L', 1)};
  if (memo) h.fields.push_back(fd("NOTES", 'M', 10));
  const char *why = nullptr;
  // EXPECT is used because the fatal ASSERT macros need a function returning void, and this one
  // returns the table.
  EXPECT_TRUE(layout_fields(h, &why)) << why;
  h.records = 2;
  std::vector<uint8_t> b = build_header(h);
  for (int r = 0; r < 2; ++r) {
    std::vector<uint8_t> rec(h.record_len);
    blank_record(h, rec.data());
    // Byte 0 of a record is its flag byte, so the first field starts at byte 1. Both names are
    // padded to the full ten bytes of NAME.
    std::memcpy(rec.data() + 1, r ? "Bob       " : "Alice     ", 10);
    b.insert(b.end(), rec.begin(), rec.end());
  }
  // The end-of-file byte follows the last record and belongs to no record.
  b.push_back(0x1A);
  return b;
}

TEST(DbfFormat, LayoutAndParseAgree) {
  std::vector<uint8_t> b = sample_table(true);
  header h;
  ASSERT_EQ(parse_error::none, parse_header(b.data(), b.size(), b.size(), h));
  EXPECT_EQ(0x83, h.version);
  EXPECT_EQ(memo_kind::dbt3, h.memo);
  ASSERT_EQ(5u, h.fields.size());
  EXPECT_STREQ("AMOUNT", h.fields[1].name);
  // NAME takes bytes 1 to 10, so AMOUNT starts at 11.
  EXPECT_EQ(11u, h.fields[1].offset);
  EXPECT_EQ(2u, h.fields[1].decimals);
  // The leading 1 is the flag byte; the sum is 38.
  EXPECT_EQ(1u + 10 + 8 + 8 + 1 + 10, h.record_len);
  EXPECT_EQ(2u, h.records);
  EXPECT_TRUE(h.check(b.size()));
}

TEST(DbfFormat, BadHeadersAreRefusedOrCut) {
  struct edit {
    const char *what;
    void (*apply)(std::vector<uint8_t> &);
    parse_error expect;
  };
  // The edits poke fixed positions: header length in bytes 8 and 9, record length in 10 and 11,
  // low byte first, then 32-byte field descriptors from byte 32, with the type at +11 and the
  // length at +16. 0xFF, 0x7F thus claims a header of 32767 bytes, and 32 + 64 + 16 is the length
  // of the third field, BORN.
  const edit cases[] = {
      {"unknown version", [](std::vector<uint8_t> &b) { b[0] = 0x07; }, parse_error::version},
      {"header longer than the file", [](std::vector<uint8_t> &b) { b[8] = 0xFF; b[9] = 0x7F; }, parse_error::header_length},
      {"header shorter than one field", [](std::vector<uint8_t> &b) { b[8] = 32; b[9] = 0; }, parse_error::header_length},
      {"field of length 0", [](std::vector<uint8_t> &b) { b[32 + 16] = 0; }, parse_error::field_length},
      {"field past the record", [](std::vector<uint8_t> &b) { b[32 + 16] = 250; }, parse_error::record_length},
      {"record length 0", [](std::vector<uint8_t> &b) { b[10] = 0; b[11] = 0; }, parse_error::record_length},
      {"unknown field type", [](std::vector<uint8_t> &b) { b[32 + 11] = 'Z'; }, parse_error::field_type},
      {"date of length 3", [](std::vector<uint8_t> &b) { b[32 + 64 + 16] = 3; }, parse_error::field_length},
      {"no fields", [](std::vector<uint8_t> &b) { b[32] = 0x0D; }, parse_error::no_fields},
  };
  for (const edit &c : cases) {
    // Each case starts from a fresh table, so one edit can't hide behind an earlier one.
    std::vector<uint8_t> b = sample_table();
    c.apply(b);
    header h;
    EXPECT_EQ(c.expect, parse_header(b.data(), b.size(), b.size(), h)) << c.what;
  }
  // A header cut short of its claimed length.
  std::vector<uint8_t> b = sample_table();
  header h;
  // The second argument is the number of bytes in hand and the third the size of the whole file.
  // Only 40 bytes are given here, while the header claims more and the file really has them.
  EXPECT_EQ(parse_error::truncated, parse_header(b.data(), 40, b.size(), h));
  // A record count larger than the file holds is cut to the records that are there.
  b[4] = 0xFF;
  // Bytes 4 and 5 are the low half of the record count, which now claims 65535 records; parsing
  // still succeeds.
  b[5] = 0xFF;
  ASSERT_EQ(parse_error::none, parse_header(b.data(), b.size(), b.size(), h));
  EXPECT_EQ(2u, h.records);
  EXPECT_TRUE(h.check(b.size()));
}

TEST(DbfFormat, FieldDefinitionsAreChecked) {
  struct def {
    field_desc f;
    bool ok;
  };
  // The pairs sit on the limits: 255 characters pass and 256 don't, and a numeric field of 4 with
  // 3 decimals fails where 5 with 2 passes. A lower-case type letter is accepted.
  const def cases[] = {
      {fd("A", 'C', 0), false},     {fd("A", 'C', 255), true},   {fd("A", 'C', 256), false},
      {fd("A", 'N', 4, 3), false},  {fd("A", 'N', 5, 2), true},  {fd("A", 'N', 21), false},
      {fd("A", 'X', 5), false},     {fd("", 'C', 5), false},     {fd("A", 'm', 1), true},
  };
  for (const def &c : cases) {
    header h;
    h.fields = {c.f};
    const char *why = nullptr;
    EXPECT_EQ(c.ok, layout_fields(h, &why)) << c.f.name << " " << c.f.type << c.f.length;
    if (!c.ok) {
      // The pointer starts as null, so this proves that a refusal also sets its reason.
      EXPECT_NE(nullptr, why);
    }
  }
}

TEST(DbfFormat, NumbersInFields) {
  struct num {
    uint32_t len, dec;
    double v;
    const char *text;  // nullptr: does not fit
  };
  // 2.675 is stored as a double slightly below that value, yet 2.68 is expected, so plain binary
  // rounding would fail here. -0.001 must lose its sign when it rounds to zero. The sign takes a
  // place: -9999 fills five characters and -10000 needs six.
  const num cases[] = {
      {8, 2, 12.345, "   12.35"}, {8, 2, -12.345, "  -12.35"}, {8, 2, 2.675, "    2.68"},
      {5, 0, 99999, "99999"},      {5, 0, 100000, nullptr},     {5, 0, -9999, "-9999"},
      {5, 0, -10000, nullptr},     {6, 2, -0.001, "  0.00"},    {10, 4, 1.5, "    1.5000"},
      {3, 0, 0.4, "  0"},
  };
  for (const num &c : cases) {
    uint8_t buf[32];
    // The filler shows whether a refused write touched the buffer.
    std::memset(buf, '#', sizeof buf);
    bool ok = write_number(buf, c.len, c.dec, c.v);
    EXPECT_EQ(c.text != nullptr, ok) << c.v;
    if (c.text) {
      EXPECT_EQ(std::string(c.text), std::string(reinterpret_cast<char *>(buf), c.len)) << c.v;
      EXPECT_NEAR(std::stod(c.text), read_number(buf, c.len), 1e-9);
    } else {
      EXPECT_EQ('#', buf[0]) << "an overflowing value leaves the field as it was";
    }
  }
  const char *unreadable[] = {"     ", "*****", "12a34", " 1 2 "};
  // Blanks, stars and a stray letter read as 0, but spaces between digits are skipped, so " 1 2 "
  // gives 12.
  const double expect[] = {0, 0, 0, 12};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(expect[i], read_number(reinterpret_cast<const uint8_t *>(unreadable[i]), 5)) << unreadable[i];
}

TEST(DbfFormat, DatesLogicalsAndMemoBlocks) {
  uint32_t y, m, d;
  EXPECT_TRUE(read_date(reinterpret_cast<const uint8_t *>("20240229"), &y, &m, &d));
  EXPECT_EQ(2024u * 10000 + 229, y * 10000 + m * 100 + d);
  // Blank, 29 February in a common year, month 13, a space inside the digits, and all zeros.
  for (const char *bad : {"        ", "20230229", "20241301", "2024 101", "00000000"})
    EXPECT_FALSE(read_date(reinterpret_cast<const uint8_t *>(bad), &y, &m, &d)) << bad;
  uint8_t buf[10];
  // A zero date is stored as eight blanks, not as zeros.
  write_date(buf, 0, 0, 0);
  EXPECT_EQ("        ", std::string(reinterpret_cast<char *>(buf), 8));
  write_date(buf, 1999, 12, 31);
  EXPECT_EQ("19991231", std::string(reinterpret_cast<char *>(buf), 8));

  struct lg {
    uint8_t c;
    bool value, known;
  };
  for (const lg &c : {lg{'T', true, true}, lg{'y', true, true}, lg{'F', false, true},
                      lg{'n', false, true}, lg{' ', false, false}, lg{'?', false, false}}) {
    // Starting from the opposite of the expected answer makes the test fail if read_logical leaves
    // the flag unset.
    bool known = !c.known;
    EXPECT_EQ(c.value, read_logical(c.c, &known)) << c.c;
    EXPECT_EQ(c.known, known) << c.c;
  }

  write_memo_block(buf, 10, 1234);
  EXPECT_EQ("      1234", std::string(reinterpret_cast<char *>(buf), 10));
  EXPECT_EQ(1234u, read_memo_block(buf, 10));
  write_memo_block(buf, 10, 0);
  EXPECT_EQ(0u, read_memo_block(buf, 10));
  // A field four bytes wide holds the block number in binary; the ten-byte one above holds
  // right-aligned decimal text.
  write_memo_block(buf, 4, 0x01020304);
  EXPECT_EQ(0x01020304u, read_memo_block(buf, 4));
  // Ten nines exceed the largest 32-bit value, 4294967295, so the result is 0, the same as for no
  // memo.
  EXPECT_EQ(0u, read_memo_block(reinterpret_cast<const uint8_t *>("99999999999"), 10));

  EXPECT_EQ(2451545u, julian_of(2000, 1, 1));
  civil_of(2460677, &y, &m, &d);
  EXPECT_EQ(20250101u, y * 10000 + m * 100 + d);
}

// A memo file in memory.
struct mem_io : memo_io {
  std::vector<uint8_t> bytes;
  uint64_t size() override { return bytes.size(); }
  bool read(uint64_t off, void *buf, uint32_t n) override {
    // A read that would pass the end fails whole and copies nothing.
    if (off + n > bytes.size()) return false;
    std::memcpy(buf, bytes.data() + off, n);
    return true;
  }
  bool write(uint64_t off, const void *buf, uint32_t n) override {
    // Writing past the end grows the file, and resize fills any gap with zeros.
    if (off + n > bytes.size()) bytes.resize(off + n);
    std::memcpy(bytes.data() + off, buf, n);
    return true;
  }
};

TEST(DbfFormat, MemosOfEveryKindRoundTrip) {
  for (memo_kind k : {memo_kind::dbt3, memo_kind::dbt4, memo_kind::fpt}) {
    mem_io io;
    io.bytes = memo_file::new_file(k, k == memo_kind::fpt ? 64 : 512);
    memo_file m;
    ASSERT_TRUE(m.open(io, k));
    // 1500 bytes span several blocks at either block size, and the line feed must not end the
    // text.
    std::string big(1500, 'x');
    big[700] = '\n';
    uint32_t b1 = 0, b2 = 0, b3 = 0;
    // Block 0 means there is no earlier memo to reuse, so the text gets a new place.
    ASSERT_TRUE(m.write(io, 0, "first memo", &b1));
    ASSERT_TRUE(m.write(io, 0, big, &b2));
    EXPECT_GT(b2, b1);
    std::string out;
    ASSERT_TRUE(m.read(io, b1, out));
    EXPECT_EQ("first memo", out);
    ASSERT_TRUE(m.read(io, b2, out));
    EXPECT_EQ(big, out);
    // A shorter text stays in place; a longer one moves to the end.
    ASSERT_TRUE(m.write(io, b2, "short", &b3));
    EXPECT_EQ(b2, b3);
    ASSERT_TRUE(m.read(io, b3, out));
    EXPECT_EQ("short", out);
    ASSERT_TRUE(m.write(io, b1, big + big, &b3));
    EXPECT_GT(b3, b2);
    ASSERT_TRUE(m.read(io, b3, out));
    EXPECT_EQ(big + big, out);
    EXPECT_TRUE(m.write(io, b1, "", &b3));
    // An empty text needs no block, so the write succeeds and reports 0.
    EXPECT_EQ(0u, b3);
    // Blocks past the file, and lengths that run past it, are refused.
    EXPECT_FALSE(m.read(io, 100000, out));
    // dbt3 is left out because its memos store no length; they end at a marker.
    if (k != memo_kind::dbt3) {
      // The pointer is taken after the last write, since a growing file may move the vector's
      // storage.
      uint8_t *p = io.bytes.data() + static_cast<size_t>(b1) * m.block_size;
      // These are three of the four length bytes. In either byte order the length becomes at least
      // 0x7F7F7F, over eight million, far past the end of this file.
      p[4] = p[5] = p[6] = 0x7F;
      EXPECT_FALSE(m.read(io, b1, out));
    }
  }
}

TEST(DbfFormat, FuzzedHeadersAndMemosStayInBounds) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 rng(20270102);
  const std::vector<uint8_t> base = sample_table(true);
  const int rounds = std::getenv("ZU_GC_STRESS") ? 2000 : 20000;
  for (int i = 0; i < rounds; ++i) {
    std::vector<uint8_t> b = base;
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    // About one round in four also cuts the file, anywhere from 0 bytes to one short of full.
    size_t cut = rng() % 4 == 0 ? rng() % b.size() : b.size();
    // The bytes handed over are exactly the claimed size: a read past them is a fault.
    std::vector<uint8_t> bytes(b.begin(), b.begin() + cut);
    header h;
    if (parse_header(bytes.data(), bytes.size(), cut, h) == parse_error::none) {
      // Every accepted header must pass its own check, since the record buffer and field offsets
      // below rely on it.
      ASSERT_TRUE(h.check(cut)) << "round " << i;
      std::vector<uint8_t> rec(h.record_len);
      blank_record(h, rec.data());
      for (const auto &f : h.fields) {
        // The results are dropped; only the memory these calls touch matters.
        read_number(rec.data() + f.offset, f.length);
        is_null(h, rec.data(), f);
      }
    }
    mem_io io;
    io.bytes = memo_file::new_file(memo_kind::fpt, 64);
    memo_file m;
    uint32_t blk;
    m.open(io, memo_kind::fpt);
    m.write(io, 0, "some memo text", &blk);
    // The damage can land in the file header as well as in the memo block.
    for (int e = 0; e < 4; ++e) io.bytes[rng() % io.bytes.size()] = static_cast<uint8_t>(rng());
    // A second object has to learn the layout from the damaged header instead of keeping what the
    // first one knew.
    memo_file m2;
    std::string out;
    // Half the rounds open the file as the wrong kind, and the block number, 0 to 15, may be the
    // header or lie past the end. Refusal and success are both fine.
    if (m2.open(io, rng() % 2 ? memo_kind::fpt : memo_kind::dbt4)) m2.read(io, rng() % 16, out);
  }
}

}  // namespace
