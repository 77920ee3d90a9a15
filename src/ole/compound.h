// Compound files: a tree of storages and streams kept in memory, read from and written to
// the sector format of structured storage.
//
// The file format (little-endian throughout). A 512-byte header (version 3; version 4
// fills its first 4096-byte sector) names the sector size (1 << shift: 512 or 4096 bytes),
// the sectors of the allocation table (the first 109 in the header, the rest in a chain of
// DIFAT sectors of 127 entries and a next pointer), the first sector of the directory and
// of the mini allocation table. Sector n lies at byte (n + 1) * sector size. The allocation
// table holds, for each sector, the next sector of its chain or a special value (end of
// chain, free, a table sector). The directory is a chain of 128-byte entries: a UTF-16
// name, a type (1 storage, 2 stream, 5 the root), left, right and child entry numbers, a
// class identifier, state bits, two times, the first sector and the size. A storage's
// children form a binary search tree (shorter names first, then by upper-cased
// characters) hanging from its child field. Streams shorter than 4096 bytes live in
// 64-byte mini sectors inside the mini stream, which is the root entry's own data.
//
// Order of calls: read_compound turns file bytes into a tree or refuses them with a reason;
// write_compound turns a tree into file bytes (version 3, 512-byte sectors).
//
// Invariants of a tree (check() asserts them):
//  1. The root is a storage; every storage's children have distinct names without regard
//     to case, each at most 31 characters.
//  2. Streams have no children; storages hold no data.
//  3. No storage lies deeper than kMaxDepth below the root.
// Invariants of the reader: it never reads outside the file's bytes, never follows a
// chain, a DIFAT chain or a directory tree around a loop, lets no sector belong to two
// chains (so that all it allocates for streams stays within the file's size), and refuses
// each of these faults with its reason.
#pragma once

#include <zuleno/ole.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zu::ole {

constexpr uint32_t kMaxDepth = 256;
constexpr size_t kMaxNameChars = 31;

struct node {
  std::u16string name;
  uint8_t type = ZU_STGTY_STORAGE;
  GUID clsid{};
  uint32_t state = 0;
  uint64_t ctime = 0;
  uint64_t mtime = 0;
  std::vector<uint8_t> data;                  // streams
  std::vector<std::shared_ptr<node>> kids;    // storages
};

std::shared_ptr<node> deep_copy(const node &n);
// The child named name (case ignored), or null.
std::shared_ptr<node> find_child(const node &n, const std::u16string &name);
// 0 when equal without regard to case; the order of the directory's search tree.
int compare_names(const std::u16string &a, const std::u16string &b);
// A name an element may carry (length and characters).
bool valid_name(const std::u16string &name);

// false with *why set when the bytes are not a sound compound file; *header_fault tells a
// file that is not a compound file at all from one whose inside is damaged.
bool read_compound(const uint8_t *bytes, size_t n, std::shared_ptr<node> *root, std::string *why,
                   bool *header_fault);
std::vector<uint8_t> write_compound(const node &root);

// Debug builds: asserts the tree invariants above.
void check(const node &root);

}  // namespace zu::ole
