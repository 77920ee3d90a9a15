// zuidx.h: the B+tree index engine shared by the order drivers (KORVEL.RDD, QUILLO.RDD).
//
// An index file holds one or more tags (named orders); each tag is a B+tree of entries
// (key bytes, record number) over 1024-byte pages read and written through the runtime's
// page cache, every page locked in the cache while it is in use. The bytes are described in
// docs/formats.md ("Index files").
//
// Order of calls: open_file (or write_file to make a new one from sorted entries, then
// open_file), then find / step / insert / remove under begin_change ... end_change for the
// changes, flush, close_file.
//
// Invariants of a tag (check_tag asserts every one of them over the whole tree):
//  1. entries of a leaf are in strictly increasing entry order (key, then record number);
//  2. a branch entry is an upper bound of its child's subtree: every entry of child i lies
//     in (sep[i-1], sep[i]]; the separators of a branch strictly increase;
//  3. every leaf lies at the same depth; the leaves are chained left to right by their
//     next and prev words in entry order;
//  4. the tag's key count equals the number of leaf entries; every page number is below
//     the file's page count and every page belongs to one tag only.
// Pages are never merged when entries go: a leaf may be empty. A reindex compacts the tree.
#ifndef ZUIDX_H
#define ZUIDX_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zuidx {

constexpr uint32_t kPage = 1024;
constexpr uint32_t kMaxKey = 240;
constexpr uint32_t kMaxTags = 16;
constexpr uint32_t kVersion = 1;
constexpr uint32_t kNodeHeader = 16;
constexpr uint32_t kTextSize = 256;

enum tag_flags : uint8_t { kDescending = 1, kUnique = 2, kHasFor = 4 };

struct tag_info {
  uint32_t header_page = 0;
  uint32_t root = 0;
  uint32_t keys = 0;
  uint16_t keylen = 0;
  uint8_t type = 'C';    // C, N, D or L
  uint8_t flags = 0;
  std::string name;      // upper case, at most 15 characters
  std::string expr;      // key expression text
  std::string cond;      // FOR text, empty when none
  bool changed = false;  // header page out of date
  uint32_t entry() const { return keylen + 4u; }
};

struct index_file {
  uint32_t handle = 0;
  std::string path;
  uint32_t pages = 0;
  uint32_t counter = 0;     // changes committed by any process
  bool dirty_on_disk = false;
  bool changed = false;     // pages written since the last flush
  std::vector<tag_info> tags;
  std::string why;          // the text of the last failure
};

// One entry: keylen key bytes, then the record number big-endian (so that byte order is
// number order).
using entry = std::vector<uint8_t>;

void put_recno(uint8_t *p, uint32_t r);
uint32_t get_recno(const uint8_t *p);

// Order of two keys of a tag over n bytes (n <= keylen): <0, 0, >0, descending included.
int key_cmp(const tag_info &t, const uint8_t *a, const uint8_t *b, uint32_t n);
// Order of two whole entries: key, then record number ascending.
int entry_cmp(const tag_info &t, const uint8_t *a, const uint8_t *b);

// --- files ------------------------------------------------------------------------------
// Reads the header and the tag headers. False (with why) when the file is not an index of
// this version, is truncated, or holds a tag header out of range. dirty tells the caller
// whether the file was left in the middle of a change.
bool open_file(index_file &f, uint32_t handle, const std::string &path, bool *dirty);
// Re-reads the header from the file; when another process committed changes, drops the
// cached pages and re-reads the tags.
bool refresh(index_file &f, bool *dirty);
// Marks the file dirty on disk before its first change.
bool begin_change(index_file &f);
// Writes the changed tag headers and pages back and marks the file clean (counter + 1).
bool end_change(index_file &f);

// A tag to write into a new file: its description and its entries in entry order.
struct tag_source {
  tag_info info;
  // Calls emit for each entry in order; answers false when the source failed.
  std::function<bool(const std::function<bool(const uint8_t *)> &emit)> entries;
};
// Writes a complete new file (normally a temporary name, renamed by the caller). UNIQUE tags
// keep the first entry of each key.
bool write_file(const std::string &path, std::vector<tag_source> &tags, std::string *why);

// --- the tree ---------------------------------------------------------------------------
// A position: a leaf page and an index in it; page 0 is "no position".
struct cursor {
  uint32_t page = 0;
  uint32_t index = 0;
};
enum class rc { ok, missing, error };

// First entry >= e (whole entries), or, with n < keylen, the first entry whose key prefix of
// n bytes is >= key. Leaves an end cursor (page 0) when none.
rc seek_first(index_file &f, tag_info &t, const uint8_t *key, uint32_t n, const uint8_t *recno,
              cursor &c);
// Last entry whose key prefix of n bytes is <= key; page 0 when none.
rc seek_last(index_file &f, tag_info &t, const uint8_t *key, uint32_t n, cursor &c);
rc first(index_file &f, tag_info &t, cursor &c);
rc last(index_file &f, tag_info &t, cursor &c);
// Moves one entry on (dir 1) or back (-1); page 0 when it leaves the tag.
rc step(index_file &f, tag_info &t, cursor &c, int dir);
// Copies the entry under the cursor.
rc read(index_file &f, tag_info &t, const cursor &c, entry &out);
// 1-based position of an entry in the tag (counts the leaves before it).
rc position(index_file &f, tag_info &t, const cursor &c, uint32_t *pos);

rc insert(index_file &f, tag_info &t, const uint8_t *e);
// missing when the entry is not there.
rc remove(index_file &f, tag_info &t, const uint8_t *e);

// Walks every page of the tag; false with the fault in why. recnos receives the record
// numbers in order when given.
bool check_tag(index_file &f, tag_info &t, std::string *why, std::vector<uint32_t> *recnos);

// Test switch: the leaf and branch capacity in entries when ZU_IDX_FANOUT is set (at least
// 3), so that small tables grow deep trees.
uint32_t fanout_limit();

}  // namespace zuidx

#endif
