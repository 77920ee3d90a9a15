// dbf_format.h: the table file format of the xBase family, without the runtime.
//
// This part of the ZULEDBF driver knows the bytes of a table file and of its memo files and
// nothing else: it checks a header against the size of its file, describes the fields,
// reads and writes field values in a record buffer, and reads and writes memo blocks through
// a small I/O interface. It allocates no dynamic values, so the fuzz driver of the tests can
// run it on any bytes without starting the runtime.
//
// Versions read: 0x03 dBase III, 0x83 dBase III with a .DBT memo, 0x8B dBase IV with a .DBT
// memo (block headers), 0xF5 FoxPro with an .FPT memo, 0x30/0x31/0x32 Visual FoxPro (its
// I, Y, B, T fields, the _NullFlags field and an .FPT memo). Created: 0x03, and 0x83 when a
// memo field is defined.
//
// Invariants of a parsed header (checked by parse_header, asserted by check()):
//  1. 32 < header_len <= file size, and the field descriptors end inside the header;
//  2. every field has a length from 1 to 255 and lies inside the record: offset >= 1 and
//     offset + length <= record_len (byte 0 is the deletion flag);
//  3. records * record_len + header_len <= file size (a count larger than the file holds is
//     cut to the records that are there);
//  4. a memo kind is set exactly when a memo field exists or the version asks for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zudbf {

enum class memo_kind : uint8_t { none, dbt3, dbt4, fpt };

struct field_desc {
  char name[11];        // zero-terminated, upper case as stored
  char type;            // upper-case type letter
  uint32_t offset;      // from the start of the record (the deletion flag is byte 0)
  uint32_t length;
  uint32_t decimals;
  uint8_t flags;        // Visual FoxPro field flags (0x02 nullable, 0x04 binary)
  int null_bit;         // bit in _NullFlags, -1 when the field is not nullable
};

struct header {
  uint8_t version = 0x03;
  uint8_t year = 0, month = 1, day = 1;  // last update, year from 1900
  uint32_t records = 0;
  uint32_t header_len = 0;
  uint32_t record_len = 1;
  uint8_t table_flags = 0;  // byte 28 (Visual FoxPro: 0x02 memo)
  uint8_t codepage = 0;     // byte 29, the language driver id
  memo_kind memo = memo_kind::none;
  bool visual = false;      // Visual FoxPro layout (backlink, _NullFlags, binary fields)
  int nullflags = -1;       // index of the _NullFlags field in `fields`, -1 when none
  std::vector<field_desc> fields;  // every field, _NullFlags included
  bool check(uint64_t file_size) const;
};

enum class parse_error {
  none,
  truncated,        // fewer bytes than the header claims
  version,          // a version byte this driver does not read
  header_length,    // header length outside the file or too small for one field
  record_length,    // record length 0, or fields that do not fit it
  field_length,     // a field of length 0 (or a binary field of the wrong length)
  field_type,       // a type letter this driver does not know
  no_fields
};
const char *describe(parse_error e);

// Bytes 8-9 of the first 32: the header length the file claims.
uint32_t claimed_header_length(const uint8_t *first32);
// Parses a whole header (`size` bytes from offset 0; size >= 32) of a file of `file_size`
// bytes.
parse_error parse_header(const uint8_t *data, size_t size, uint64_t file_size, header &out);

// The header bytes of a new table: 32 bytes, a descriptor per field, the terminator (and
// the 263-byte backlink of Visual FoxPro).
std::vector<uint8_t> build_header(const header &h);
// Lays out fields given by name, type, length and decimals: offsets, record length,
// header length, version (0x83 when a memo field exists). False on a bad definition, with
// the reason in `why`.
bool layout_fields(header &h, const char **why);
// The 32-byte leading block with the current record count and date.
void encode_prefix(const header &h, uint8_t out[32]);

// --- field values in a record buffer -------------------------------------------------------
// Numbers: the text form right-justified in the field; blank or unreadable text reads 0.
double read_number(const uint8_t *p, uint32_t len);
// False when the value does not fit the field's width (the field is then unchanged).
bool write_number(uint8_t *p, uint32_t len, uint32_t decimals, double v);
// Dates: "YYYYMMDD"; false for blanks or a text that is not a date.
bool read_date(const uint8_t *p, uint32_t *y, uint32_t *m, uint32_t *d);
void write_date(uint8_t *p, uint32_t y, uint32_t m, uint32_t d);  // y == 0: blank
// Logicals: T, t, Y, y are true; everything else false. `known` is false for a blank or "?".
bool read_logical(uint8_t c, bool *known);
// Memo block numbers: ASCII digits (10-byte fields) or a 4-byte little-endian word.
uint32_t read_memo_block(const uint8_t *p, uint32_t len);
void write_memo_block(uint8_t *p, uint32_t len, uint32_t block);
bool is_null(const header &h, const uint8_t *record, const field_desc &f);
void set_null(const header &h, uint8_t *record, const field_desc &f, bool null);
// Blank record: deletion flag clear, every field blank (binary fields zero).
void blank_record(const header &h, uint8_t *record);

// Julian day numbers for the datetime fields.
uint32_t julian_of(uint32_t y, uint32_t m, uint32_t d);
void civil_of(uint32_t jd, uint32_t *y, uint32_t *m, uint32_t *d);

// --- memo files ----------------------------------------------------------------------------
// What a memo reader needs from a file.
struct memo_io {
  virtual ~memo_io() = default;
  virtual uint64_t size() = 0;
  virtual bool read(uint64_t offset, void *buf, uint32_t n) = 0;   // exactly n bytes
  virtual bool write(uint64_t offset, const void *buf, uint32_t n) = 0;
};

struct memo_file {
  memo_kind kind = memo_kind::none;
  uint32_t block_size = 512;
  // Reads the memo file's header; false when it is not a memo file of that kind.
  bool open(memo_io &io, memo_kind k);
  // A new memo file's header bytes (one header block for .DBT; 512 bytes for .FPT).
  static std::vector<uint8_t> new_file(memo_kind k, uint32_t block_size);
  // Reads the memo at `block`. False for a block past the file or a length that runs past
  // it (what the file holds is not read beyond its end).
  bool read(memo_io &io, uint32_t block, std::string &out);
  // Writes `text` as a memo and answers its block: in place when the old memo at
  // `old_block` has room, else at the end of the file. 0 for an empty text.
  bool write(memo_io &io, uint32_t old_block, const std::string &text, uint32_t *block);

 private:
  uint32_t blocks_of(memo_io &io, uint32_t block);
  bool next_free(memo_io &io, uint32_t *next);
  bool set_next_free(memo_io &io, uint32_t next);
};

}  // namespace zudbf
