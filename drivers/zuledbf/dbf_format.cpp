// dbf_format.cpp: headers, field values and memo blocks of xBase tables (see dbf_format.h).
#include "dbf_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zudbf {

namespace {

// Turns the bytes of xBase tables and memo files into structures and back, with no global state.
// An opener first asks for the claimed header length, reads that many bytes and parses them into a
// header; a creator instead has its field list laid out, which fills the lengths the header
// builder relies on. The value functions then work on one record buffer, at the offsets held in
// the field descriptors. Memo files are handled through a caller's I/O object: the block size must
// be set by opening before reads or writes, and the block number a write returns goes back into
// the record's memo field.
uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t *p) {
  // Each byte is widened before it is shifted: as a plain int, a top byte of 0x80 or more shifted
  // by 24 would run into the sign bit.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint32_t be32(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
void put_le16(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_le32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_be32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

bool visual_version(uint8_t v) { return v == 0x30 || v == 0x31 || v == 0x32; }
bool known_version(uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x83: case 0x8B: case 0xCB: case 0xF5: case 0xFB:
    case 0x30: case 0x31: case 0x32:
      return true;
    default:
      return false;
  }
}

// Binary fields keep their bytes as they are: no blanks, no text form.
bool binary_field(const header &h, const field_desc &f) {
  switch (f.type) {
    case 'I': case 'Y': case 'T': case '0':
      return true;
    case 'B':
      return h.visual;
    case 'M': case 'G': case 'P': case 'W':
      return f.length == 4;
    default:
      return false;
  }
}

bool memo_type(const header &h, char t) {
  return t == 'M' || t == 'G' || t == 'P' || t == 'W' || (t == 'B' && !h.visual);
}

// The table allows 29 days in February, and the leap rule is applied to that one day afterwards:
// 2000-02-29 passes, 1900-02-29 does not.
bool days_valid(uint32_t y, uint32_t m, uint32_t d) {
  static const uint8_t days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  if (m == 2 && d == 29) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return true;
}

// The default covers 0x83 and also a 0x03 table that turns out to have a memo field.
memo_kind memo_of_version(uint8_t v) {
  switch (v) {
    case 0x8B: case 0xCB: return memo_kind::dbt4;
    case 0xF5: case 0xFB: case 0x30: case 0x31: case 0x32: return memo_kind::fpt;
    default: return memo_kind::dbt3;
  }
}

}  // namespace

const char *describe(parse_error e) {
  switch (e) {
    case parse_error::none: return "no error";
    case parse_error::truncated: return "table header is truncated";
    case parse_error::version: return "not a table file of a known version";
    case parse_error::header_length: return "table header length does not fit the file";
    case parse_error::record_length: return "fields do not fit the table's record length";
    case parse_error::field_length: return "table field of an invalid length";
    case parse_error::field_type: return "table field of an unknown type";
    case parse_error::no_fields: return "table without fields";
  }
  return "corrupt table";
}

// Lets the caller size its buffer before the full parse; the value is raw and still has to be
// compared with the file size.
uint32_t claimed_header_length(const uint8_t *first32) { return le16(first32 + 8); }

// Fills `out` step by step, so after an error it holds whatever was read up to that point and must
// not be used as a table.
parse_error parse_header(const uint8_t *data, size_t size, uint64_t file_size, header &out) {
  out = header{};
  if (size < 32) return parse_error::truncated;
  out.version = data[0];
  if (!known_version(out.version)) return parse_error::version;
  out.visual = visual_version(out.version);
  out.year = data[1];
  out.month = data[2];
  out.day = data[3];
  out.records = le32(data + 4);
  out.header_len = le16(data + 8);
  out.record_len = le16(data + 10);
  out.table_flags = data[28];
  out.codepage = data[29];
  // 33 is the 32-byte prefix plus the terminator byte. The bound by file size also keeps the
  // subtraction that computes `room` below from wrapping.
  if (out.header_len < 33 || out.header_len > file_size) return parse_error::header_length;
  if (size < out.header_len) return parse_error::truncated;
  // One byte is the deletion flag, so a record with any field needs at least two; this also rules
  // out a division by zero below.
  if (out.record_len < 2) return parse_error::record_length;

  uint32_t next_offset = 1;
  int nullable = 0;
  bool memo = false;
  // The length test comes first, so the terminator is only looked for inside the header. With one
  // field and a header of 65 bytes, position 32 is read, and position 64 ends the loop because 96
  // exceeds 65.
  for (uint32_t pos = 32; pos + 32 <= out.header_len && data[pos] != 0x0D; pos += 32) {
    const uint8_t *d = data + pos;
    field_desc f{};
    std::memcpy(f.name, d, 10);
    f.name[10] = 0;
    f.type = static_cast<char>(d[11] >= 'a' && d[11] <= 'z' ? d[11] - 32 : d[11]);
    f.length = d[16];
    f.decimals = d[17];
    f.flags = out.visual ? d[18] : 0;
    f.null_bit = -1;
    if (f.length == 0) return parse_error::field_length;
    switch (f.type) {
      case 'C': case 'N': case 'F': case 'D': case 'L': case 'M':
        break;
      case 'B': case 'G': case 'P': case 'W': case 'I': case 'Y': case 'T': case '0':
        break;
      default:
        return parse_error::field_type;
    }
    // Other types have no decimals, so whatever their descriptor holds in that byte is dropped.
    if (f.type != 'N' && f.type != 'F' && f.type != 'Y' && f.type != 'B') f.decimals = 0;
    if (f.type == 'D' && f.length != 8) return parse_error::field_length;
    if ((f.type == 'I' && f.length != 4) || (f.type == 'Y' && f.length != 8) ||
        (f.type == 'T' && f.length != 8) || (f.type == 'B' && out.visual && f.length != 8))
      return parse_error::field_length;
    if (memo_type(out, f.type) && f.length != 4 && f.length != 10) return parse_error::field_length;
    if (out.visual) {
      // Visual tables store the offset themselves; a stored zero falls back to the end of the
      // previous field, as in the older layout.
      f.offset = le32(d + 12);
      if (f.offset == 0) f.offset = next_offset;
    } else {
      f.offset = next_offset;
    }
    if (f.offset < 1 || f.offset + f.length > out.record_len) return parse_error::record_length;
    next_offset = f.offset + f.length;
    // Null bits are handed out in field order to nullable fields only, and the '0' field takes
    // none. If the first and third fields are nullable, they get bits 0 and 1.
    if (f.type == '0') out.nullflags = static_cast<int>(out.fields.size());
    else if (f.flags & 0x02) f.null_bit = nullable++;
    if (memo_type(out, f.type)) memo = true;
    out.fields.push_back(f);
  }
  if (out.fields.empty()) return parse_error::no_fields;
  // The flags field needs one bit per nullable field: one byte serves 8 of them, a ninth needs a
  // second byte. is_null and set_null index by the bit without checking again.
  if (out.nullflags >= 0 && static_cast<uint32_t>(nullable) > out.fields[out.nullflags].length * 8)
    return parse_error::field_length;
  // Without a flags field there is nowhere to keep null bits, so every field becomes non-nullable.
  if (out.nullflags < 0)
    for (auto &f : out.fields) f.null_bit = -1;
  if (memo || out.version == 0x83 || out.version == 0x8B || out.version == 0xCB ||
      out.version == 0xF5 || out.version == 0xFB || (out.visual && (out.table_flags & 0x02)))
    out.memo = memo_of_version(out.version);
  // Only whole records count: a 100-byte file with a 65-byte header and 10-byte records has room
  // for 3, whatever the header claims.
  uint64_t room = (file_size - out.header_len) / out.record_len;
  if (out.records > room) out.records = static_cast<uint32_t>(room);
  return parse_error::none;
}

bool header::check(uint64_t file_size) const {
  if (header_len <= 32 || header_len > file_size) return false;
  for (const auto &f : fields)
    if (f.length < 1 || f.length > 255 || f.offset < 1 || f.offset + f.length > record_len)
      return false;
  // The product is taken in 64 bits, as a large count times the record length would wrap in 32 and
  // pass the test.
  return static_cast<uint64_t>(records) * record_len + header_len <= file_size;
}

// Changes `h` in place while it checks, so after a false return the fields may be partly laid out.
// Types are folded to upper case, and D, L and M get their fixed lengths whatever the caller asked
// for.
bool layout_fields(header &h, const char **why) {
  uint32_t offset = 1;
  bool memo = false;
  for (auto &f : h.fields) {
    if (f.type >= 'a' && f.type <= 'z') f.type = static_cast<char>(f.type - 32);
    switch (f.type) {
      case 'C':
        if (f.length < 1 || f.length > 255) return *why = "character fields hold 1 to 255 bytes", false;
        f.decimals = 0;
        break;
      case 'N': case 'F':
        if (f.length < 1 || f.length > 20) return *why = "numeric fields hold 1 to 20 digits", false;
        // Decimals need room for the point and one digit before it: length 5 with 3 decimals fits
        // (9.999), length 4 with 3 does not.
        if (f.decimals > 15 || (f.decimals > 0 && f.decimals + 2 > f.length))
          return *why = "numeric field decimals do not fit its length", false;
        break;
      case 'D': f.length = 8; f.decimals = 0; break;
      case 'L': f.length = 1; f.decimals = 0; break;
      case 'M': f.length = 10; f.decimals = 0; memo = true; break;
      default:
        return *why = "field type must be C, N, F, D, L or M", false;
    }
    if (!f.name[0]) return *why = "field without a name", false;
    f.offset = offset;
    f.flags = 0;
    f.null_bit = -1;
    offset += f.length;
    // The header stores the record length in 16 bits. The running offset starts at 1 for the
    // deletion flag, so it is already the full length.
    if (offset > 65535) return *why = "record longer than 65535 bytes", false;
  }
  if (h.fields.empty()) return *why = "table without fields", false;
  // At this limit the header takes 32 + 32 * 1023 + 1 = 32769 bytes, which its 16-bit length word
  // can hold.
  if (h.fields.size() > 1023) return *why = "more than 1023 fields", false;
  // Names are kept to 10 characters: two that agree there would make a table that cannot
  // be opened again.
  for (size_t i = 1; i < h.fields.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (strncmp(h.fields[i].name, h.fields[j].name, 10) == 0)
        return *why = "two fields of the same name (names keep 10 characters)", false;
  // A C field of 10 and an N field of 5 get offsets 1 and 11 and give a record of 16 bytes.
  h.record_len = offset;
  h.version = memo ? 0x83 : 0x03;
  h.visual = false;
  h.nullflags = -1;
  h.memo = memo ? memo_kind::dbt3 : memo_kind::none;
  h.header_len = 32 + 32 * static_cast<uint32_t>(h.fields.size()) + 1;
  h.records = 0;
  return true;
}

// Bytes not set here are written as zero. The header and record lengths are cut to 16 bits, so
// they must be in range already.
void encode_prefix(const header &h, uint8_t out[32]) {
  std::memset(out, 0, 32);
  out[0] = h.version;
  out[1] = h.year;
  out[2] = h.month;
  out[3] = h.day;
  put_le32(out + 4, h.records);
  put_le16(out + 8, h.header_len);
  put_le16(out + 10, h.record_len);
  out[28] = h.table_flags;
  out[29] = h.codepage;
}

// `header_len` must cover the prefix, all descriptors and the terminator, as layout_fields
// computes it; nothing here checks that the writes stay inside the buffer. The zero fill pads
// short names and whatever follows the terminator.
std::vector<uint8_t> build_header(const header &h) {
  std::vector<uint8_t> b(h.header_len, 0);
  encode_prefix(h, b.data());
  size_t pos = 32;
  for (const auto &f : h.fields) {
    uint8_t *d = b.data() + pos;
    std::memcpy(d, f.name, strnlen(f.name, 10));
    d[11] = static_cast<uint8_t>(f.type);
    if (h.visual) put_le32(d + 12, f.offset);
    d[16] = static_cast<uint8_t>(f.length);
    d[17] = static_cast<uint8_t>(f.decimals);
    if (h.visual) d[18] = f.flags;
    pos += 32;
  }
  b[pos] = 0x0D;
  return b;
}

double read_number(const uint8_t *p, uint32_t len) {
  char buf[64];
  uint32_t n = 0;
  for (uint32_t i = 0; i < len && n < sizeof buf - 1; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == ' ' || c == 0) continue;
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E')
      buf[n++] = c;
    else if (c == ',')
      buf[n++] = '.';
    else
      return 0.0;  // asterisks of an overflowed field, or other damage
  }
  buf[n] = 0;
  if (n == 0) return 0.0;
  char *end = nullptr;
  double v = std::strtod(buf, &end);
  // The whole collected text must be a number: "1-2" passes the character filter, but strtod stops
  // after the 1, so it reads as 0.
  if (end != buf + n || !std::isfinite(v)) return 0.0;
  return v;
}

bool write_number(uint8_t *p, uint32_t len, uint32_t decimals, double v) {
  if (!std::isfinite(v) || len == 0 || len > 32) return false;
  // Round half away from zero at the field's decimals, as the text forms of the language
  // do; the nudge absorbs the binary error of values such as 2.675.
  double scale = std::pow(10.0, static_cast<double>(decimals));
  // With 2 decimals, 1.005 * 100 comes out just under 100.5; the nudge lifts it over, so it rounds
  // to 101 and gives 1.01.
  double r = std::round(v * scale * (1.0 + 4 * 2.220446049250313e-16)) / scale;
  if (r == 0) r = 0;  // no "-0.00"
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(len), static_cast<int>(decimals), r);
  // The width pads short numbers to exactly `len`, so a larger count means the text does not fit.
  // The field is written only after this test, which keeps its old bytes on failure.
  if (n < 0 || static_cast<uint32_t>(n) > len) return false;
  std::memcpy(p, buf, len);
  return true;
}

// A non-digit leaves the outputs untouched, but an impossible date such as "20230229" fills them
// and still returns false, so they count only on true.
bool read_date(const uint8_t *p, uint32_t *y, uint32_t *m, uint32_t *d) {
  uint32_t v[8];
  for (int i = 0; i < 8; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    v[i] = p[i] - '0';
  }
  *y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
  *m = v[4] * 10 + v[5];
  *d = v[6] * 10 + v[7];
  return days_valid(*y, *m, *d);
}

void write_date(uint8_t *p, uint32_t y, uint32_t m, uint32_t d) {
  if (y == 0 || y > 9999) {
    std::memset(p, ' ', 8);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u%02u%02u", y, m, d);
  std::memcpy(p, buf, 8);
}

bool read_logical(uint8_t c, bool *known) {
  switch (c) {
    case 'T': case 't': case 'Y': case 'y':
      *known = true;
      return true;
    case 'F': case 'f': case 'N': case 'n':
      *known = true;
      return false;
    default:
      *known = false;
      return false;
  }
}

// Zero means no memo, and it is also the answer for stray characters or a number over 32 bits.
// Leading blanks are skipped and the first blank after a digit ends the number, so "   123    "
// gives 123.
uint32_t read_memo_block(const uint8_t *p, uint32_t len) {
  if (len == 4) return le32(p);
  uint64_t v = 0;
  bool digits = false;
  for (uint32_t i = 0; i < len; ++i) {
    if (p[i] >= '0' && p[i] <= '9') {
      v = v * 10 + (p[i] - '0');
      digits = true;
      if (v > 0xFFFFFFFFu) return 0;
    } else if (p[i] == ' ' || p[i] == 0) {
      if (digits) break;
    } else {
      return 0;
    }
  }
  return static_cast<uint32_t>(v);
}

void write_memo_block(uint8_t *p, uint32_t len, uint32_t block) {
  if (len == 4) {
    put_le32(p, block);
    return;
  }
  // No memo is stored as blanks in the text form, which read_memo_block reads back as 0.
  if (block == 0) {
    std::memset(p, ' ', len);
    return;
  }
  char buf[16];
  std::snprintf(buf, sizeof buf, "%*u", static_cast<int>(len), block);
  std::memcpy(p, buf, len);
}

bool is_null(const header &h, const uint8_t *record, const field_desc &f) {
  if (f.null_bit < 0 || h.nullflags < 0) return false;
  const field_desc &nf = h.fields[h.nullflags];
  // Bit 10, for example, is bit 2 of the second byte of the flags field.
  return (record[nf.offset + f.null_bit / 8] >> (f.null_bit % 8)) & 1;
}

void set_null(const header &h, uint8_t *record, const field_desc &f, bool null) {
  if (f.null_bit < 0 || h.nullflags < 0) return;
  const field_desc &nf = h.fields[h.nullflags];
  uint8_t &b = record[nf.offset + f.null_bit / 8];
  uint8_t bit = static_cast<uint8_t>(1u << (f.null_bit % 8));
  b = null ? (b | bit) : (b & ~bit);
}

// The flags field counts as binary, so its bits are zeroed too and a blank record has no null
// fields.
void blank_record(const header &h, uint8_t *record) {
  std::memset(record, ' ', h.record_len);
  for (const auto &f : h.fields)
    if (binary_field(h, f)) std::memset(record + f.offset, 0, f.length);
}

// Counts years from March, so the leap day falls at the end: January and February become months 10
// and 11 of the year before. For 2000-01-01, a = 1, yy = 6799 and mm = 10, which gives 2451545.
uint32_t julian_of(uint32_t y, uint32_t m, uint32_t d) {
  int64_t a = (14 - static_cast<int64_t>(m)) / 12;
  int64_t yy = static_cast<int64_t>(y) + 4800 - a;
  int64_t mm = static_cast<int64_t>(m) + 12 * a - 3;
  return static_cast<uint32_t>(d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045);
}

// Inverse of julian_of: peels off centuries (b), years (dd) and March-based months (mm). Day
// 2451545 gives b = 67, dd = 99 and mm = 10, hence 2000-01-01.
void civil_of(uint32_t jd, uint32_t *y, uint32_t *m, uint32_t *d) {
  int64_t a = static_cast<int64_t>(jd) + 32044;
  int64_t b = (4 * a + 3) / 146097;
  int64_t c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461;
  int64_t e = c - 1461 * dd / 4;
  int64_t mm = (5 * e + 2) / 153;
  *d = static_cast<uint32_t>(e - (153 * mm + 2) / 5 + 1);
  *m = static_cast<uint32_t>(mm + 3 - 12 * (mm / 10));
  *y = static_cast<uint32_t>(100 * b + dd - 4800 + mm / 10);
}

// --- memo files ----------------------------------------------------------------------------

bool memo_file::open(memo_io &io, memo_kind k) {
  kind = k;
  uint8_t h[32];
  if (io.size() < 32 || !io.read(0, h, 32)) return false;
  switch (k) {
    case memo_kind::dbt3:
      block_size = 512;
      return true;
    case memo_kind::dbt4: {
      uint32_t bs = le16(h + 20);
      // A block size below 32 is taken as unset and replaced by 512.
      block_size = bs >= 32 ? bs : 512;
      return true;
    }
    case memo_kind::fpt: {
      uint32_t bs = (static_cast<uint32_t>(h[6]) << 8) | h[7];
      // Every block computation divides or multiplies by this size, so zero cannot be accepted.
      if (bs == 0) return false;
      block_size = bs;
      return true;
    }
    default:
      return false;
  }
}

// `bs` must not be zero, and for a .DBT it is also the size of the returned header, which has to
// hold the bytes set below.
std::vector<uint8_t> memo_file::new_file(memo_kind k, uint32_t bs) {
  std::vector<uint8_t> b(k == memo_kind::fpt ? 512 : bs, 0);
  switch (k) {
    case memo_kind::dbt3:
      put_le32(b.data(), 1);
      b[16] = 0x03;
      break;
    case memo_kind::dbt4:
      put_le32(b.data(), 1);
      put_le16(b.data() + 20, bs);
      break;
    case memo_kind::fpt: {
      // The first free block lies past the 512-byte header, rounded up: block 8 for 64-byte
      // blocks, block 1 for 512-byte ones.
      uint32_t first = (512 + bs - 1) / bs;
      put_be32(b.data(), first);
      b[6] = static_cast<uint8_t>(bs >> 8);
      b[7] = static_cast<uint8_t>(bs);
      break;
    }
    default:
      break;
  }
  return b;
}

bool memo_file::read(memo_io &io, uint32_t block, std::string &out) {
  out.clear();
  // Block 0 holds the file header, so as a memo number it stands for an empty memo and is no
  // error.
  if (block == 0) return true;
  uint64_t size = io.size();
  uint64_t at = static_cast<uint64_t>(block) * block_size;
  if (at >= size) return false;
  uint8_t h[8];
  if (kind == memo_kind::fpt || kind == memo_kind::dbt4) {
    if (at + 8 > size || !io.read(at, h, 8)) return false;
    uint32_t len;
    if (kind == memo_kind::fpt) {
      len = be32(h + 4);
    } else if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
      len = le32(h + 4);
      // In dBase IV the stored length includes the 8-byte block header; a smaller value would wrap
      // in the subtraction.
      if (len < 8) return false;
      len -= 8;
    } else {
      goto terminated;  // a dBase III memo inside a dBase IV file
    }
    // Tested before the resize, so a damaged length cannot ask for up to 4 GB. The subtraction
    // cannot wrap, because at + 8 was found to be within the file.
    if (len > size - at - 8) return false;
    out.resize(len);
    return len == 0 || io.read(at + 8, out.data(), len);
  }
terminated:
  // dBase III: the text runs to the first end-of-file byte (or to the end of the file).
  {
    char chunk[4096];
    while (at < size) {
      uint32_t n = static_cast<uint32_t>(size - at < sizeof chunk ? size - at : sizeof chunk);
      if (!io.read(at, chunk, n)) return false;
      const void *eof = std::memchr(chunk, 0x1A, n);
      if (eof) {
        out.append(chunk, static_cast<const char *>(eof) - chunk);
        return true;
      }
      out.append(chunk, n);
      at += n;
    }
    return true;
  }
}

// Tells write how many blocks the old memo occupies, judged by its own length. 0 stands for no
// memo or one that cannot be read, and makes write take new space.
uint32_t memo_file::blocks_of(memo_io &io, uint32_t block) {
  if (block == 0) return 0;
  uint64_t at = static_cast<uint64_t>(block) * block_size;
  uint8_t h[8];
  if (at + 8 > io.size() || !io.read(at, h, 8)) return 0;
  uint64_t bytes;
  if (kind == memo_kind::fpt) {
    bytes = 8ull + be32(h + 4);
  } else if (kind == memo_kind::dbt4 && h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0) {
    bytes = le32(h + 4);
  } else {
    std::string old;
    if (!read(io, block, old)) return 0;
    // The 2 matches the pair of 0x1A bytes that write puts after such a text.
    bytes = old.size() + 2;
  }
  return static_cast<uint32_t>((bytes + block_size - 1) / block_size);
}

bool memo_file::next_free(memo_io &io, uint32_t *next) {
  uint8_t h[4];
  if (!io.read(0, h, 4)) return false;
  *next = kind == memo_kind::fpt ? be32(h) : le32(h);
  // A next-free word behind the end of the file (or before the header's end) is not to be
  // trusted: new memos go to the end of the file instead.
  uint64_t end_block = (io.size() + block_size - 1) / block_size;
  uint32_t header_blocks = kind == memo_kind::fpt ? (512 + block_size - 1) / block_size : 1;
  // A word lower than the end is raised to it, so new blocks never overlap existing data; a higher
  // one is kept.
  if (*next < end_block) *next = static_cast<uint32_t>(end_block);
  if (*next < header_blocks) *next = header_blocks;
  return true;
}

bool memo_file::set_next_free(memo_io &io, uint32_t next) {
  uint8_t h[4];
  if (kind == memo_kind::fpt) put_be32(h, next);
  else put_le32(h, next);
  return io.write(0, h, 4);
}

bool memo_file::write(memo_io &io, uint32_t old_block, const std::string &text, uint32_t *block) {
  // An empty text takes no block, and the blocks of the old memo are left as they are, not given
  // back.
  if (text.empty()) {
    *block = 0;
    return true;
  }
  std::vector<uint8_t> data;
  switch (kind) {
    case memo_kind::fpt:
      data.resize(8);
      put_be32(data.data(), 1);
      put_be32(data.data() + 4, static_cast<uint32_t>(text.size()));
      data.insert(data.end(), text.begin(), text.end());
      break;
    case memo_kind::dbt4:
      data = {0xFF, 0xFF, 0x08, 0x00, 0, 0, 0, 0};
      put_le32(data.data() + 4, static_cast<uint32_t>(text.size() + 8));
      data.insert(data.end(), text.begin(), text.end());
      break;
    default:
      data.assign(text.begin(), text.end());
      data.push_back(0x1A);
      data.push_back(0x1A);
      break;
  }
  // Rounded up to whole blocks: 1000 characters in a dBase III memo make 1002 bytes, so two blocks
  // of 512.
  uint64_t need = (data.size() + block_size - 1) / block_size;
  if (need > 0xFFFFFFFFu) return false;
  uint32_t at;
  // An in-place write does not clear the rest of the old blocks; the new length or end bytes keep
  // readers from reaching the leftovers.
  if (old_block != 0 && blocks_of(io, old_block) >= need) {
    at = old_block;
  } else {
    if (!next_free(io, &at)) return false;
    if (static_cast<uint64_t>(at) + need > 0xFFFFFFFFu / block_size) return false;
    // The space is claimed before the text is written, so a failed write wastes blocks instead of
    // leaving them to be handed out twice. Reading and updating the word is not atomic: in shared
    // mode the caller must hold a lock around the whole write, as put_value does.
    if (!set_next_free(io, static_cast<uint32_t>(at + need))) return false;
    data.resize(need * block_size, 0);  // whole blocks: the file ends on a block boundary
  }
  if (!io.write(static_cast<uint64_t>(at) * block_size, data.data(), static_cast<uint32_t>(data.size())))
    return false;
  *block = at;
  return true;
}

}  // namespace zudbf
