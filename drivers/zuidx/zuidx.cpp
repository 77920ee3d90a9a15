// zuidx.cpp: the B+tree index engine over the runtime's page cache (see zuidx.h for the
// order of calls and the invariants of a tag).
//
// Every node page is taken with PageReadlock and released by a page guard, so that it stays
// at its address while the engine works on it; a changed page is marked hot with PageWrite.
// New pages are made with PageAppend at the end of the file. Every page read is checked
// before use (kind, count, page numbers in range, owning tag), so a damaged file is refused
// with a reason instead of being followed.
#include "zuidx.h"

#include <zuleno/diskio.h>
#include <zuleno/files.h>
#include <zuleno/nation.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

namespace zuidx {
namespace {

// These four bytes open page 0 of the file, and kTagMagic opens each tag's header page. They are
// compared as raw bytes with no terminating zero, so they must not be handled as C strings.
constexpr char kMagic[4] = {'Z', 'U', 'I', 'X'};
constexpr char kTagMagic[4] = {'Z', 'U', 'T', 'G'};
// Descent limit shared by to_leaf and the checker. With only two children per branch, 40 levels
// would already need 2^40 leaves, more than a 32-bit page number can name, so a deeper walk must
// be going in a circle.
constexpr uint32_t kMaxDepth = 40;
// Stored in the first byte of a node page. Zero is neither kind, so load refuses a page that is
// still all zeros.
enum : uint8_t { kLeaf = 1, kBranch = 2 };

// Page numbers and counts are stored low byte first whatever the machine. Record numbers inside
// entries use the opposite order, see put_recno.
uint32_t rd32(const uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void wr32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
void wr16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Goes through the file handle and not the page cache. A short read counts as failure, so callers
// never work on a partly filled buffer.
bool read_at(uint32_t h, uint32_t off, void *buf, uint32_t n) {
  FSeek3(h, static_cast<int32_t>(off), 0);
  return FRead3(h, buf, n) == n;
}
bool write_at(uint32_t h, uint32_t off, const void *buf, uint32_t n) {
  FSeek3(h, static_cast<int32_t>(off), 0);
  return FWrite3(h, buf, n) == n;
}

// Entries a node page of the tag holds.
uint32_t leaf_cap(const tag_info &t) {
  // The result also serves as the limit load checks a page's count against. A page written under a
  // larger fanout_limit is therefore refused under a smaller one.
  uint32_t c = (kPage - kNodeHeader) / t.entry();
  return std::min(c, fanout_limit());
}
uint32_t branch_cap(const tag_info &t) {
  // A branch entry is a whole leaf entry, the highest allowed below that child, followed by the
  // 4-byte page number of the child.
  uint32_t c = (kPage - kNodeHeader) / (t.entry() + 4);
  return std::min(c, fanout_limit());
}

// A node page locked in the cache for the guard's lifetime.
struct page {
  index_file &f;
  // Has a meaning only while p is set, because release computes the offset to unlock from it. It
  // must not change while a page is held.
  uint32_t no = 0;
  uint8_t *p = nullptr;
  page(index_file &file) : f(file) {}
  page(const page &) = delete;
  page &operator=(const page &) = delete;
  ~page() { release(); }
  // May be called repeatedly: clearing p makes a second call, or the destructor after it, do
  // nothing. After it, pointers into the page must no longer be used.
  void release() {
    if (p) PageUnlock(f.handle, static_cast<int32_t>(no * kPage));
    p = nullptr;
  }
  // Node layout: kind at byte 0, count at 2, left neighbour at 4, right neighbour at 8, the tag's
  // header page at 12, entries from kNodeHeader on. A neighbour of 0 means none, since page 0 is
  // the file header.
  uint8_t kind() const { return p[0]; }
  uint32_t count() const { return rd16(p + 2); }
  void set_count(uint32_t n) { wr16(p + 2, static_cast<uint16_t>(n)); }
  uint32_t prev() const { return rd32(p + 4); }
  uint32_t next() const { return rd32(p + 8); }
  void set_prev(uint32_t v) { wr32(p + 4, v); }
  void set_next(uint32_t v) { wr32(p + 8, v); }
  uint32_t owner() const { return rd32(p + 12); }
  // Must be called while the page is held and after any change to it. Setting f.changed is what
  // makes end_change advance the counter by which other users of the file notice the change.
  void dirty() {
    PageWrite(f.handle, static_cast<int32_t>(no * kPage));
    f.changed = true;
  }
};

bool fail(index_file &f, const std::string &why) {
  f.why = why;
  return false;
}

// Takes node page n of tag t, checked.
bool load(page &pg, tag_info &t, uint32_t n) {
  // Drops the page held before, so one guard can walk a chain with a single page locked at a time.
  // Pointers taken from the previous page are dead after this call, and on failure pg may still
  // hold the refused page until it is released.
  index_file &f = pg.f;
  pg.release();
  if (n == 0 || n >= f.pages) return fail(f, "index page pointer " + std::to_string(n) + " out of range");
  pg.p = static_cast<uint8_t *>(PageReadlock(f.handle, static_cast<int32_t>(n * kPage), kPage));
  if (!pg.p) return fail(f, "index file truncated at page " + std::to_string(n));
  pg.no = n;
  const uint8_t k = pg.kind();
  // An unknown kind gets the branch limit here, which does no harm because the next test refuses
  // it before the limit is used.
  const uint32_t cap = k == kLeaf ? leaf_cap(t) : branch_cap(t);
  if ((k != kLeaf && k != kBranch) || pg.owner() != t.header_page)
    return fail(f, "index page " + std::to_string(n) + " is not a node of tag " + t.name);
  // An empty leaf is legal, since remove leaves such pages in place. An empty branch is not:
  // to_leaf callers compute count() - 1 and would wrap around to a huge index.
  if (pg.count() > cap || (k == kBranch && pg.count() == 0))
    return fail(f, "index page " + std::to_string(n) + " holds a key count past the page");
  if (pg.prev() >= f.pages || pg.next() >= f.pages)
    return fail(f, "index page " + std::to_string(n) + " links out of range");
  return true;
}

// A new node page at the end of the file, locked.
bool make(page &pg, tag_info &t, uint8_t kind) {
  index_file &f = pg.f;
  pg.release();
  const uint32_t n = f.pages;
  // File offsets are passed as signed 32-bit numbers, so the page's offset must stay below 2^31.
  if (n >= 0x7FFFFFFFu / kPage) return fail(f, "index file full");
  if (!PageAppend(f.handle, static_cast<int32_t>(n * kPage), kPage)) return fail(f, "cannot extend the index file");
  pg.p = static_cast<uint8_t *>(PageReadlock(f.handle, static_cast<int32_t>(n * kPage), kPage));
  if (!pg.p) return fail(f, "cannot extend the index file");
  // The page count in memory grows only once the page is appended and locked. It has to grow
  // before the page is linked anywhere, because load refuses numbers at or past f.pages.
  f.pages = n + 1;
  pg.no = n;
  // Zeroing gives the page a count of 0 and no neighbours. The caller fills in entries and links;
  // the owner written below lets load accept the page for this tag.
  std::memset(pg.p, 0, kPage);
  pg.p[0] = kind;
  wr32(pg.p + 12, t.header_page);
  pg.dirty();
  return true;
}

uint8_t *leaf_at(const tag_info &t, page &pg, uint32_t i) { return pg.p + kNodeHeader + i * t.entry(); }
uint8_t *branch_at(const tag_info &t, page &pg, uint32_t i) { return pg.p + kNodeHeader + i * (t.entry() + 4); }
uint32_t child_of(const tag_info &t, page &pg, uint32_t i) { return rd32(branch_at(t, pg, i) + t.entry()); }

// Compare of an entry with a search target: a whole entry, or a key prefix of n bytes.
struct target {
  const tag_info &t;
  const uint8_t *key;
  // May be shorter than the key for a prefix search. With recno set it has to be the full key
  // length, since record numbers are in order only among entries whose whole keys are equal.
  uint32_t n;              // key bytes compared
  const uint8_t *recno;    // null: key prefix only
  int cmp(const uint8_t *e) const {
    int c = key_cmp(t, e, key, n);
    if (c || !recno) return c;
    // Record numbers break ties in ascending order even in a descending tag, because key_cmp
    // reverses only the key part.
    return std::memcmp(e + t.keylen, recno, 4);
  }
};

// Index of the first separator/entry >= target (past false) or > target (past true); count
// when none.
uint32_t bound(const tag_info &t, page &pg, const target &x, bool past) {
  // Binary search over [lo, hi). With keys 10, 20, 20, 30 and a prefix target of 20, lower answers
  // 1 and upper answers 3; a target of 40 gives 4, the count, so the result must be tested before
  // it is used as an index.
  uint32_t lo = 0, hi = pg.count();
  const bool leaf = pg.kind() == kLeaf;
  const int below = past ? 1 : 0;  // x.cmp(e) < below: e still before the bound
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    const uint8_t *e = leaf ? leaf_at(t, pg, mid) : branch_at(t, pg, mid);
    if (x.cmp(e) < below) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
uint32_t lower(const tag_info &t, page &pg, const target &x) { return bound(t, pg, x, false); }
uint32_t upper(const tag_info &t, page &pg, const target &x) { return bound(t, pg, x, true); }

// Moves c onto an entry, skipping empty leaves in direction dir.
rc settle(index_file &f, tag_info &t, cursor &c, int dir) {
  page pg(f);
  uint32_t guard = 0;
  // A cursor with page 0 stands on no entry, so running off the end of the chain is reported as
  // rc::ok with c.page 0 and not as an error. Callers have to test c.page.
  while (c.page) {
    if (!load(pg, t, c.page)) return rc::error;
    if (c.index < pg.count()) return rc::ok;
    // A chain cannot have more leaves than the file has pages, so a longer walk means the links
    // form a circle. The comma expression stores the reason and then answers rc::error.
    if (++guard > f.pages) return fail(f, "loop in the leaf chain of tag " + t.name), rc::error;
    if (dir > 0) {
      c.page = pg.next();
      c.index = 0;
    } else {
      c.page = pg.prev();
      if (c.page) {
        if (!load(pg, t, c.page)) return rc::error;
        if (pg.count() == 0) {
          c.index = 0;
          // an empty leaf: keep walking back
          c.page = pg.prev();
          while (c.page) {
            if (++guard > f.pages) return fail(f, "loop in the leaf chain of tag " + t.name), rc::error;
            if (!load(pg, t, c.page)) return rc::error;
            if (pg.count()) break;
            c.page = pg.prev();
          }
          if (!c.page) return rc::ok;
        }
        c.index = pg.count() - 1;
        return rc::ok;
      }
    }
  }
  return rc::ok;
}

// Walks from the root to a leaf, taking at each branch the child whose index pick(pg)
// answers; pg holds the leaf at the end. A walk deeper than any file holds is a loop.
template <class Pick>
rc to_leaf(page &pg, tag_info &t, Pick pick) {
  index_file &f = pg.f;
  uint32_t n = t.root;
  for (uint32_t depth = 0;; ++depth) {
    if (depth > kMaxDepth) return fail(f, "loop in the page chain of tag " + t.name), rc::error;
    if (!load(pg, t, n)) return rc::error;
    if (pg.kind() == kLeaf) return rc::ok;
    n = child_of(t, pg, pick(pg));
  }
}

// The child where x belongs: the first separator >= x, else the last child.
auto toward(const tag_info &t, const target &x) {
  // Separators are inclusive upper bounds: with separators 20 and 40, a target of 20 goes to child
  // 0 and 30 to child 1. A target of 50 is past both and goes to child 1, where lower then answers
  // the leaf's count. The lambda holds references, so t and x must outlive it.
  return [&t, &x](page &pg) { return std::min(lower(t, pg, x), pg.count() - 1); };
}

// Descends to the leaf where x belongs.
rc descend(index_file &f, tag_info &t, const target &x, uint32_t *leaf) {
  // The guard lets go of the leaf on return, so only the number is handed out and the caller loads
  // the page again.
  page pg(f);
  if (to_leaf(pg, t, toward(t, x)) != rc::ok) return rc::error;
  *leaf = pg.no;
  return rc::ok;
}

}  // namespace

// The environment is read once per process, at the first call. Values below 3 or unreadable ones
// leave the 0xFFFF default, the largest count the 16-bit field of a node can hold; a small value
// forces deep trees with few keys.
uint32_t fanout_limit() {
  static const uint32_t limit = [] {
    const char *s = std::getenv("ZU_IDX_FANOUT");
    long v = s ? std::strtol(s, nullptr, 10) : 0;
    return v >= 3 ? static_cast<uint32_t>(v) : 0xFFFFu;
  }();
  return limit;
}

void put_recno(uint8_t *p, uint32_t r) {
  // High byte first, so that memcmp orders record numbers by value: 255 is 00 00 00 FF and sorts
  // before 256, which is 00 00 01 00. With the low byte first the two would be swapped.
  p[0] = static_cast<uint8_t>(r >> 24);
  p[1] = static_cast<uint8_t>(r >> 16);
  p[2] = static_cast<uint8_t>(r >> 8);
  p[3] = static_cast<uint8_t>(r);
}
uint32_t get_recno(const uint8_t *p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

int key_cmp(const tag_info &t, const uint8_t *a, const uint8_t *b, uint32_t n) {
  int c;
  // Only character keys go through the runtime's text compare. The other types are compared as
  // plain bytes, so their keys must arrive already encoded in a form whose byte order is their
  // value order.
  if (t.type == 'C') c = _Tcmp(reinterpret_cast<const char *>(a), reinterpret_cast<const char *>(b), n);
  else c = std::memcmp(a, b, n);
  // Reduced to -1, 0 or 1 so that the sign can be turned round for descending tags whatever size
  // of result the compare gives. bound also relies on the sign alone.
  c = c < 0 ? -1 : c > 0 ? 1 : 0;
  return (t.flags & kDescending) ? -c : c;
}
int entry_cmp(const tag_info &t, const uint8_t *a, const uint8_t *b) {
  int c = key_cmp(t, a, b, t.keylen);
  // Since the record number takes part, two entries are equal only for the same key and the same
  // record. This is the order of the whole tree.
  return c ? c : std::memcmp(a + t.keylen, b + t.keylen, 4);
}

// --- files ------------------------------------------------------------------------------
namespace {
void encode_tag(const tag_info &t, uint8_t *p) {
  // p must have room for a full page. Clearing it first also ends the three texts with a zero, as
  // each copy stops one byte short of its field.
  std::memset(p, 0, kPage);
  std::memcpy(p, kTagMagic, 4);
  wr32(p + 4, t.root);
  wr32(p + 8, t.keys);
  wr16(p + 12, t.keylen);
  p[14] = t.type;
  p[15] = t.flags;
  std::memcpy(p + 16, t.name.data(), std::min<size_t>(t.name.size(), 15));
  std::memcpy(p + 32, t.expr.data(), std::min<size_t>(t.expr.size(), kTextSize - 1));
  std::memcpy(p + 32 + kTextSize, t.cond.data(), std::min<size_t>(t.cond.size(), kTextSize - 1));
}
bool decode_tag(index_file &f, tag_info &t, const uint8_t *p) {
  // t.header_page must be set before the call, as it is not stored in the page itself and the
  // messages use it.
  if (std::memcmp(p, kTagMagic, 4) != 0) return fail(f, "tag header page " + std::to_string(t.header_page) + " damaged");
  t.root = rd32(p + 4);
  t.keys = rd32(p + 8);
  t.keylen = rd16(p + 12);
  t.type = p[14];
  t.flags = p[15];
  // Stops at the field's limit even if no zero is found, so a damaged text cannot run into the
  // next field.
  auto text = [](const uint8_t *s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return std::string(reinterpret_cast<const char *>(s), n);
  };
  t.name = text(p + 16, 15);
  t.expr = text(p + 32, kTextSize - 1);
  t.cond = text(p + 32 + kTextSize, kTextSize - 1);
  // The entry size and both page capacities are derived from the key length, so it has to be
  // within range before any node of the tag is loaded.
  if (t.keylen == 0 || t.keylen > kMaxKey) return fail(f, "tag " + t.name + " has a key length past the page");
  if (t.type != 'C' && t.type != 'N' && t.type != 'D' && t.type != 'L') return fail(f, "tag " + t.name + " has an unknown key type");
  if (t.root == 0 || t.root >= f.pages) return fail(f, "tag " + t.name + " root page out of range");
  return true;
}

void encode_header(const index_file &f, bool dirty, uint8_t *p) {
  // p needs 64 bytes plus 20 for each possible tag: 15 bytes of name, a zero, and the tag's header
  // page number. f.tags must not hold more than kMaxTags.
  std::memset(p, 0, 64 + kMaxTags * 20);
  std::memcpy(p, kMagic, 4);
  wr16(p + 4, kVersion);
  wr16(p + 6, kPage);
  wr32(p + 8, dirty ? 1 : 0);
  wr32(p + 12, f.pages);
  wr32(p + 16, 0);  // free list: none in this version
  wr32(p + 20, static_cast<uint32_t>(f.tags.size()));
  wr32(p + 24, f.counter);
  for (size_t i = 0; i < f.tags.size(); ++i) {
    uint8_t *d = p + 64 + i * 20;
    std::memcpy(d, f.tags[i].name.data(), std::min<size_t>(f.tags[i].name.size(), 15));
    wr32(d + 16, f.tags[i].header_page);
  }
}

bool read_header(index_file &f, bool *dirty, bool tags_too) {
  uint8_t h[64 + kMaxTags * 20];
  // Seeking to the end yields the file's size, against which the stored page count is checked
  // below.
  const uint32_t size = FSeek3(f.handle, 0, 2);
  if (!read_at(f.handle, 0, h, sizeof h)) return fail(f, "index file truncated (no header)");
  if (std::memcmp(h, kMagic, 4) != 0) return fail(f, "not an index file");
  if (rd16(h + 4) != kVersion) return fail(f, "index file version " + std::to_string(rd16(h + 4)) + " not supported");
  if (rd16(h + 6) != kPage) return fail(f, "index file page size not supported");
  *dirty = rd32(h + 8) != 0;
  const uint32_t pages = rd32(h + 12);
  const uint32_t count = rd32(h + 20);
  // Multiplied in 64 bits, since a damaged page count could wrap in 32 bits and pass as a small
  // size. A file longer than the count says is accepted.
  if (pages < 2 || static_cast<uint64_t>(pages) * kPage > size) return fail(f, "index file truncated");
  if (rd32(h + 16) != 0) return fail(f, "index file free list out of range");
  if (count == 0 || count > kMaxTags) return fail(f, "index file tag count out of range");
  const uint32_t counter = rd32(h + 24);
  // The cheap path of refresh: with counter and page count as remembered, the tags in memory are
  // still current and no tag page is read.
  if (!tags_too && counter == f.counter && pages == f.pages) return true;
  f.pages = pages;
  f.counter = counter;
  // Replaces every tag_info, so references and pointers to the file's tags taken earlier are
  // invalid from here on, and unsaved tag changes are dropped.
  f.tags.assign(count, tag_info{});
  uint8_t tp[kPage];
  for (uint32_t i = 0; i < count; ++i) {
    tag_info &t = f.tags[i];
    t.header_page = rd32(h + 64 + i * 20 + 16);
    if (t.header_page == 0 || t.header_page >= pages) return fail(f, "tag header page out of range");
    if (!read_at(f.handle, t.header_page * kPage, tp, kPage)) return fail(f, "index file truncated");
    if (!decode_tag(f, t, tp)) return false;
  }
  return true;
}

bool write_header(index_file &f, bool dirty) {
  uint8_t h[64 + kMaxTags * 20];
  encode_header(f, dirty, h);
  if (!write_at(f.handle, 0, h, sizeof h)) return fail(f, "cannot write the index header");
  // Set only after the write succeeded, so a failed begin_change is tried again at the next call.
  f.dirty_on_disk = dirty;
  return true;
}
}  // namespace

bool open_file(index_file &f, uint32_t handle, const std::string &path, bool *dirty) {
  f.handle = handle;
  f.path = path;
  f.pages = 0;
  f.counter = 0;
  f.changed = false;
  f.dirty_on_disk = false;
  // The dirty mark is only reported through the pointer, not refused: the caller decides what to
  // do with an index whose last change was not completed.
  return read_header(f, dirty, true);
}

bool refresh(index_file &f, bool *dirty) {
  // The old values are kept because read_header overwrites both when they differ, and the
  // comparison below would otherwise find nothing.
  const uint32_t pages = f.pages, counter = f.counter;
  if (!read_header(f, dirty, false)) return false;
  if (pages != f.pages || counter != f.counter) {
    // Cached pages belong to the state before the other change and must go before any node is
    // loaded again. Cursors and leaf numbers kept from before may no longer fit the tree.
    PageClear(f.handle);
    return read_header(f, dirty, true);
  }
  return true;
}

bool begin_change(index_file &f) {
  // The mark reaches the file once for a run of changes; later calls cost nothing until end_change
  // clears it. It has to be written before the first page changes, so that an interrupted change
  // can be recognised.
  if (f.dirty_on_disk) return true;
  return write_header(f, true);
}

bool end_change(index_file &f) {
  if (!f.changed && !f.dirty_on_disk) return true;
  for (tag_info &t : f.tags) {
    // Root page and key count live in the tag's header page, so whoever alters them must set
    // t.changed or the file keeps the old values.
    if (!t.changed) continue;
    void *p = PageUpdate(f.handle, static_cast<int32_t>(t.header_page * kPage), kPage);
    if (!p) return fail(f, "cannot write a tag header");
    encode_tag(t, static_cast<uint8_t *>(p));
    t.changed = false;
  }
  // Order matters: tag headers, then the flush of all pages, and only then the header with the
  // mark cleared. A failure on the way returns early and leaves the file marked as being changed.
  PageFlush(f.handle, 1);
  if (GetPageError()) return fail(f, "cannot write the index pages");
  // Stepped only for real changes, so that a begin_change with nothing after it does not make
  // other users drop their caches. refresh tests for a difference and not for a larger value, so
  // wrapping round is harmless.
  if (f.changed) ++f.counter;
  f.changed = false;
  return write_header(f, false);
}

// --- building ---------------------------------------------------------------------------
namespace {
// Writes pages of a new file, gathering runs of consecutive pages into one write.
struct writer {
  uint32_t h;
  uint32_t next_page = 1;
  // Once a write has failed this stays false and flush writes nothing more, so callers may ignore
  // single results and test it at the end.
  bool ok = true;
  uint32_t run_start = 0;
  std::vector<uint8_t> run;
  static constexpr size_t kRunBytes = 64 * kPage;
  bool put(uint32_t no, const uint8_t *p) {
    // A page that does not follow the gathered run forces it out first. With pages 2, 3 and 4
    // gathered, page 5 joins the run, while page 1 writes 2 to 4 and starts a new run.
    if (!run.empty() && no != run_start + run.size() / kPage) flush();
    if (run.empty()) run_start = no;
    run.insert(run.end(), p, p + kPage);
    if (run.size() >= kRunBytes) flush();
    return ok;
  }
  bool flush() {
    if (ok && !run.empty()) ok = write_at(h, run_start * kPage, run.data(), static_cast<uint32_t>(run.size()));
    run.clear();
    return ok;
  }
};

// Builds one tag's tree: leaves left to right, then each branch level over the one below.
bool build_tag(writer &w, tag_source &src, std::string *why) {
  tag_info &t = src.info;
  // The header page is numbered first but written last, because the root is known only when the
  // top level is done. Every node carries this number as its owner, so it must be fixed before the
  // first leaf.
  t.header_page = w.next_page++;
  t.keys = 0;
  const uint32_t lcap = leaf_cap(t), bcap = branch_cap(t), es = t.entry();
  std::vector<uint8_t> leaf(kPage, 0);
  std::vector<std::pair<entry, uint32_t>> level;  // (last entry, page) of the level below
  uint32_t leaf_no = 0, prev_no = 0, count = 0;
  entry last_key;
  auto start_leaf = [&] {
    std::fill(leaf.begin(), leaf.end(), 0);
    leaf[0] = kLeaf;
    wr32(leaf.data() + 4, prev_no);
    wr32(leaf.data() + 12, t.header_page);
    leaf_no = w.next_page++;
    count = 0;
  };
  // Records the leaf's last entry and page number as material for the branch level above. An empty
  // leaf gets a zero entry, which occurs only for a tag without keys, where the leaf itself
  // becomes the root and no branch is built.
  auto close_leaf = [&](uint32_t next) {
    wr16(leaf.data() + 2, static_cast<uint16_t>(count));
    wr32(leaf.data() + 8, next);
    if (count) level.emplace_back(entry(leaf.data() + kNodeHeader + (count - 1) * es, leaf.data() + kNodeHeader + count * es), leaf_no);
    else level.emplace_back(entry(es, 0), leaf_no);
    w.put(leaf_no, leaf.data());
    prev_no = leaf_no;
  };
  start_leaf();
  bool have_last = false;
  bool src_ok = src.entries([&](const uint8_t *e) {
    // Keeps the first of several equal keys and skips the rest. Only the previous key is compared,
    // so the source has to deliver entries in the tag's order; out of order entries would also
    // break the tree.
    if ((t.flags & kUnique) && have_last && key_cmp(t, last_key.data(), e, t.keylen) == 0) return w.ok;
    if (count == lcap) {
      // The right neighbour's number is needed before that leaf exists. start_leaf takes exactly
      // this number next, so no other page may be numbered between the two calls.
      uint32_t next = w.next_page;
      close_leaf(next);
      start_leaf();
    }
    std::memcpy(leaf.data() + kNodeHeader + count * es, e, es);
    ++count;
    ++t.keys;
    last_key.assign(e, e + es);
    have_last = true;
    return w.ok;
  });
  close_leaf(0);
  if (!src_ok) {
    if (why && why->empty()) *why = "the keys could not be read";
    return false;
  }
  // Branch levels.
  while (level.size() > 1) {
    std::vector<std::pair<entry, uint32_t>> up;
    std::vector<uint8_t> br(kPage, 0);
    for (size_t i = 0; i < level.size();) {
      std::fill(br.begin(), br.end(), 0);
      br[0] = kBranch;
      wr32(br.data() + 12, t.header_page);
      // With room for 3 children and 4 pages below, n would be 3 and leave 1 over. The next test
      // lowers it to 2, giving two branches of 2.
      size_t n = std::min<size_t>(bcap, level.size() - i);
      // avoid a last branch of one child when it can share with its neighbour
      if (level.size() - i - n == 1 && n > 2) --n;
      const uint32_t no = w.next_page++;
      for (size_t k = 0; k < n; ++k) {
        uint8_t *d = br.data() + kNodeHeader + k * (es + 4);
        std::memcpy(d, level[i + k].first.data(), es);
        wr32(d + es, level[i + k].second);
      }
      wr16(br.data() + 2, static_cast<uint16_t>(n));
      w.put(no, br.data());
      // A branch is represented above by its last separator, which is the highest entry anywhere
      // below it.
      up.emplace_back(level[i + n - 1].first, no);
      i += n;
    }
    level.swap(up);
  }
  t.root = level[0].second;
  std::vector<uint8_t> hp(kPage);
  encode_tag(t, hp.data());
  w.put(t.header_page, hp.data());
  if (!w.ok && why) *why = "cannot write the index file";
  return w.ok;
}
}  // namespace

bool write_file(const std::string &path, std::vector<tag_source> &tags, std::string *why) {
  uint32_t h = FCreate2(path.c_str(), 0);
  if (h == ZU_FILE_BAD || h == 0) {
    if (why) *why = "cannot create the index file " + path;
    return false;
  }
  // The file is closed, and erased unless it was finished, however the writing ends:
  // building a tag runs the program's key blocks, which an error block may leave by BREAK.
  struct new_file {
    uint32_t h;
    const std::string &path;
    bool finished = false;
    ~new_file() {
      FClose(h);
      if (!finished) FErase(path.c_str());
    }
  } file{h, path};
  writer w{h};
  bool ok = true;
  // After the first failure the other tags are not built, so the reason given by the failing one
  // stays in why.
  for (tag_source &s : tags) ok = ok && build_tag(w, s, why);
  if (ok && !w.flush()) {
    ok = false;
    if (why) *why = "cannot write the index file " + path;
  }
  if (ok) {
    index_file f;
    f.handle = h;
    // Every page number handed out by the writer is below next_page, counting page 0, so it is the
    // file's page count. The header goes out last, after the pages it refers to have been written.
    f.pages = w.next_page;
    for (tag_source &s : tags) f.tags.push_back(s.info);
    uint8_t hdr[kPage] = {0};
    encode_header(f, false, hdr);
    ok = write_at(h, 0, hdr, kPage) && FCommit(h);
    if (!ok && why) *why = "cannot write the index file " + path;
  }
  // Set only after the header is written and committed. On any earlier exit, including an
  // exception, the destructor closes the file and then erases it.
  file.finished = ok;
  return ok;
}

// --- the tree ---------------------------------------------------------------------------
rc seek_first(index_file &f, tag_info &t, const uint8_t *key, uint32_t n, const uint8_t *recno, cursor &c) {
  // With a record number this looks for one exact entry, without it for the first entry with the
  // prefix. The cursor lands on the first entry not below the target, which need not match, so the
  // caller has to compare.
  target x{t, key, n, recno};
  uint32_t leaf;
  if (descend(f, t, x, &leaf) != rc::ok) return rc::error;
  page pg(f);
  if (!load(pg, t, leaf)) return rc::error;
  c.page = leaf;
  c.index = lower(t, pg, x);
  pg.release();
  // The index may equal the leaf's count, because a separator can stay higher than any entry left
  // after removals. settle then goes on to the next leaf that has entries.
  return settle(f, t, c, 1);
}

rc seek_last(index_file &f, tag_info &t, const uint8_t *key, uint32_t n, cursor &c) {
  // The first entry whose prefix is > key, then one back.
  target x{t, key, n, nullptr};
  page pg(f);
  // Takes the first child whose separator is above the prefix; everything in the children before
  // it is at or below the prefix.
  if (to_leaf(pg, t, [&](page &b) { return std::min(upper(t, b, x), b.count() - 1); }) != rc::ok) return rc::error;
  c.page = pg.no;
  c.index = upper(t, pg, x);
  pg.release();
  if (settle(f, t, c, 1) != rc::ok) return rc::error;
  // No entry lies above the prefix, so the tag's last entry is the answer. Otherwise the step back
  // may leave c.page 0 when all entries are above it, or stop on a lower key that does not match.
  if (!c.page) return last(f, t, c);
  return step(f, t, c, -1);
}

rc first(index_file &f, tag_info &t, cursor &c) {
  page pg(f);
  if (to_leaf(pg, t, [](page &) { return 0u; }) != rc::ok) return rc::error;
  c.page = pg.no;
  c.index = 0;
  pg.release();
  // Needed because the leftmost leaf may have been emptied by remove; the cursor then moves on to
  // the first leaf with entries, or to page 0 in an empty tag.
  return settle(f, t, c, 1);
}

rc last(index_file &f, tag_info &t, cursor &c) {
  page pg(f);
  if (to_leaf(pg, t, [](page &b) { return b.count() - 1; }) != rc::ok) return rc::error;
  const uint32_t no = pg.no;
  c.page = no;
  if (pg.count()) {
    c.index = pg.count() - 1;
    return rc::ok;
  }
  c.index = 0;
  pg.release();
  // an empty last leaf: walk back
  page q(f);
  uint32_t guard = 0;
  uint32_t p = no;
  while (p) {
    if (++guard > f.pages) return fail(f, "loop in the leaf chain of tag " + t.name), rc::error;
    if (!load(q, t, p)) return rc::error;
    if (q.count()) {
      c.page = p;
      c.index = q.count() - 1;
      return rc::ok;
    }
    p = q.prev();
  }
  // Every leaf is empty: the tag has no entries.
  c.page = 0;
  return rc::ok;
}

rc step(index_file &f, tag_info &t, cursor &c, int dir) {
  // A cursor that has run off either end stays there; stepping back does not return to the last
  // entry. Use first or last to start again.
  if (!c.page) return rc::ok;
  if (dir > 0) {
    ++c.index;
    return settle(f, t, c, 1);
  }
  if (c.index > 0) {
    --c.index;
    return rc::ok;
  }
  page pg(f);
  if (!load(pg, t, c.page)) return rc::error;
  c.page = pg.prev();
  c.index = 0;
  pg.release();
  if (!c.page) return rc::ok;
  page q(f);
  uint32_t guard = 0;
  while (c.page) {
    if (++guard > f.pages) return fail(f, "loop in the leaf chain of tag " + t.name), rc::error;
    if (!load(q, t, c.page)) return rc::error;
    if (q.count()) {
      c.index = q.count() - 1;
      return rc::ok;
    }
    c.page = q.prev();
  }
  return rc::ok;
}

rc read(index_file &f, tag_info &t, const cursor &c, entry &out) {
  page pg(f);
  if (!load(pg, t, c.page)) return rc::error;
  // Catches a cursor kept while its leaf shrank through remove or split. A cursor on no entry is
  // refused by load already, since page 0 is out of range.
  if (c.index >= pg.count()) return fail(f, "cursor past its leaf"), rc::error;
  const uint8_t *e = leaf_at(t, pg, c.index);
  out.assign(e, e + t.entry());
  return rc::ok;
}

rc position(index_file &f, tag_info &t, const cursor &c, uint32_t *pos) {
  page pg(f);
  // Counted from 1 by adding up all leaves to the left, so the cost grows with the distance from
  // the start. At index 2 in the third leaf, with 5 and 4 entries before it, the answer is 3 + 4 +
  // 5 = 12.
  uint32_t n = c.index + 1, p = c.page, guard = 0;
  if (!load(pg, t, p)) return rc::error;
  p = pg.prev();
  while (p) {
    if (++guard > f.pages) return fail(f, "loop in the leaf chain of tag " + t.name), rc::error;
    if (!load(pg, t, p)) return rc::error;
    n += pg.count();
    p = pg.prev();
  }
  *pos = n;
  return rc::ok;
}

namespace {
// Splits the full page pg at its middle into pg and a new right page; answers the new page
// number and copies the last entry of the left half into sep. Leaves are relinked.
bool split(index_file &f, tag_info &t, page &pg, uint32_t *right_no, entry &sep) {
  page r(f);
  const bool leaf = pg.kind() == kLeaf;
  if (!make(r, t, pg.kind())) return false;
  const uint32_t es = leaf ? t.entry() : t.entry() + 4;
  // A page of 7 entries keeps 3 and gives 4 to the right. With a capacity of at least 2 neither
  // half is empty, which the copy of the last left entry below relies on.
  const uint32_t n = pg.count(), keep = n / 2;
  std::memcpy(r.p + kNodeHeader, pg.p + kNodeHeader + keep * es, (n - keep) * es);
  r.set_count(n - keep);
  pg.set_count(keep);
  const uint8_t *l = pg.p + kNodeHeader + (keep - 1) * es;
  sep.assign(l, l + t.entry());
  if (leaf) {
    // Leaves form a chain in both directions, so up to three pages change: this one, the new one
    // and the old right neighbour. Branches have no links and skip this.
    const uint32_t old_next = pg.next();
    r.set_prev(pg.no);
    r.set_next(old_next);
    pg.set_next(r.no);
    if (old_next) {
      page nx(f);
      if (!load(nx, t, old_next)) return false;
      nx.set_prev(r.no);
      nx.dirty();
    }
  }
  r.dirty();
  pg.dirty();
  *right_no = r.no;
  return true;
}

// Inserts (sep, child) before index i of a branch that has room.
void branch_insert(const tag_info &t, page &pg, uint32_t i, const uint8_t *sep, uint32_t child) {
  // The caller must have checked that count is below branch_cap, as the move would otherwise run
  // over the page's end. An i equal to count appends.
  const uint32_t es = t.entry() + 4;
  uint8_t *at = pg.p + kNodeHeader + i * es;
  std::memmove(at + es, at, (pg.count() - i) * es);
  std::memcpy(at, sep, t.entry());
  wr32(at + t.entry(), child);
  pg.set_count(pg.count() + 1);
  pg.dirty();
}
}  // namespace

rc insert(index_file &f, tag_info &t, const uint8_t *e) {
  // The target is the whole entry, so the same key with another record number is a separate entry.
  // kUnique is not looked at here; a caller that wants unique keys has to search first.
  target x{t, e, t.keylen, e + t.keylen};
  struct step_ {
    uint32_t page, index;
  };
  std::vector<step_> path;
  {
    page pg(f);
    rc r = to_leaf(pg, t, [&](page &b) {
      uint32_t i = lower(t, b, x);
      if (i == b.count()) {  // past every separator: the last one grows
        i = b.count() - 1;
        // Raises the upper bound on the way down, at each level where it is too low. With
        // separators 20 and 40, inserting 50 turns the last one into 50; otherwise the new entry
        // would lie above its separator, which check_tag reports.
        std::memcpy(branch_at(t, b, i), e, t.entry());
        b.dirty();
      }
      // Remembers the branch and the child index taken, since pages have no link to their parent
      // and a split must be carried back up this path.
      path.push_back({b.no, i});
      return i;
    });
    if (r != rc::ok) return rc::error;
    path.push_back({pg.no, 0});
  }
  page leaf(f);
  if (!load(leaf, t, path.back().page)) return rc::error;
  uint32_t i = lower(t, leaf, x);
  if (i < leaf.count() && entry_cmp(t, leaf_at(t, leaf, i), e) == 0) return rc::ok;  // there already
  // Example with room for 4: inserting 25 into 10, 20, 30, 40 splits into 10, 20 and 30, 40 with
  // sep 20. As 25 is above 20 it goes to the right half, giving 25, 30, 40.
  if (leaf.count() == leaf_cap(t)) {
    uint32_t right;
    entry sep;
    if (!split(f, t, leaf, &right, sep)) return rc::error;
    // Insert into the half it belongs to, at the place found again in that half: in a page
    // whose keys are out of order (a damaged file) the place found before may lie past the
    // half's end.
    if (entry_cmp(t, e, sep.data()) > 0 && !load(leaf, t, right)) return rc::error;
    i = lower(t, leaf, x);
    const uint32_t es = t.entry();
    uint8_t *at = leaf_at(t, leaf, i);
    std::memmove(at + es, at, (leaf.count() - i) * es);
    std::memcpy(at, e, es);
    leaf.set_count(leaf.count() + 1);
    leaf.dirty();
    leaf.release();
    // Carry (sep, left) upward; the parent entry that pointed at the left page now points at
    // the right one.
    uint32_t left = path.back().page;
    path.pop_back();
    entry up = sep;
    uint32_t new_child = right;
    for (;;) {
      // The root itself was split. Its page keeps its number as the left child, and the tree grows
      // by one level at the top, which keeps all leaves at the same depth.
      if (path.empty()) {  // a new root over left and new_child
        page root(f), rp(f);
        if (!make(root, t, kBranch)) return rc::error;
        if (!load(rp, t, new_child)) return rc::error;
        const uint32_t es2 = rp.kind() == kLeaf ? t.entry() : t.entry() + 4;
        // The right child's separator is its own last entry. It is copied out because the page is
        // released before the new root is filled.
        entry hi(rp.p + kNodeHeader + (rp.count() - 1) * es2, rp.p + kNodeHeader + (rp.count() - 1) * es2 + t.entry());
        rp.release();
        root.set_count(0);
        branch_insert(t, root, 0, up.data(), left);
        branch_insert(t, root, 1, hi.data(), new_child);
        t.root = root.no;
        t.changed = true;
        break;
      }
      step_ s = path.back();
      path.pop_back();
      page pb(f);
      if (!load(pb, t, s.page)) return rc::error;
      // The entry keeps its key, which is still the upper bound of the right half. In the example
      // above, (40, left) becomes (40, right) and (20, left) goes in before it. This is done
      // before a split of the branch, so the copied half already carries the new number.
      wr32(branch_at(t, pb, s.index) + t.entry(), new_child);
      pb.dirty();
      if (pb.count() < branch_cap(t)) {
        branch_insert(t, pb, s.index, up.data(), left);
        break;
      }
      uint32_t r2;
      entry sep2;
      if (!split(f, t, pb, &r2, sep2)) return rc::error;
      uint32_t keep = pb.count();
      // The index counts from the start of the unsplit branch. With 4 entries and keep 2, index 1
      // stays in the left half, while index 3 becomes index 1 of the right half.
      if (s.index < keep) {
        branch_insert(t, pb, s.index, up.data(), left);
        // the left half's upper bound may have changed: it is its last separator
        const uint8_t *l = branch_at(t, pb, pb.count() - 1);
        sep2.assign(l, l + t.entry());
      } else {
        page rb(f);
        if (!load(rb, t, r2)) return rc::error;
        branch_insert(t, rb, s.index - keep, up.data(), left);
      }
      left = s.page;
      new_child = r2;
      up = sep2;
    }
  } else {
    const uint32_t es = t.entry();
    uint8_t *at = leaf_at(t, leaf, i);
    std::memmove(at + es, at, (leaf.count() - i) * es);
    std::memcpy(at, e, es);
    leaf.set_count(leaf.count() + 1);
    leaf.dirty();
  }
  // Reached only when an entry was really added; the early return for an existing entry leaves the
  // count alone.
  ++t.keys;
  t.changed = true;
  f.changed = true;
  return rc::ok;
}

// Entries leave only the leaf. Pages are neither merged nor unlinked, even when empty, and
// separators keep their old values, which are still valid upper bounds. This is why every walk
// along the leaves has to skip empty ones.
rc remove(index_file &f, tag_info &t, const uint8_t *e) {
  target x{t, e, t.keylen, e + t.keylen};
  uint32_t leaf_no;
  if (descend(f, t, x, &leaf_no) != rc::ok) return rc::error;
  page pg(f);
  if (!load(pg, t, leaf_no)) return rc::error;
  const uint32_t i = lower(t, pg, x);
  // The key and the record number must both match; the same key under another record answers
  // rc::missing and changes nothing.
  if (i >= pg.count() || entry_cmp(t, leaf_at(t, pg, i), e) != 0) return rc::missing;
  const uint32_t es = t.entry();
  uint8_t *at = leaf_at(t, pg, i);
  std::memmove(at, at + es, (pg.count() - i - 1) * es);
  pg.set_count(pg.count() - 1);
  pg.dirty();
  if (t.keys) --t.keys;
  t.changed = true;
  f.changed = true;
  return rc::ok;
}

// --- the consistency check ----------------------------------------------------------------
namespace {
struct checker {
  index_file &f;
  tag_info &t;
  std::string *why;
  std::vector<uint32_t> *recnos;
  // Pages already visited. A page reached by two paths is an error even without a circle, as each
  // node has exactly one parent.
  std::set<uint32_t> seen;
  std::vector<uint32_t> leaves;
  int leaf_depth = -1;
  uint32_t entries = 0;
  bool bad(const std::string &s) {
    if (why) *why = s;
    return false;
  }
  // lo/hi: exclusive lower and inclusive upper bounds (null: none).
  bool walk(uint32_t no, int depth, const uint8_t *lo, const uint8_t *hi) {
    if (depth > static_cast<int>(kMaxDepth)) return bad("tree deeper than any file holds");
    if (!seen.insert(no).second) return bad("page " + std::to_string(no) + " reached twice (a loop)");
    page pg(f);
    if (!load(pg, t, no)) return bad(f.why);
    const bool leaf = pg.kind() == kLeaf;
    const uint32_t es = leaf ? t.entry() : t.entry() + 4;
    // Works on a copy so that no page stays locked during the recursion. lo and hi point into the
    // copies of the calling levels, which live until their children have been walked.
    std::vector<uint8_t> copy(pg.p, pg.p + kPage);
    pg.release();
    const uint32_t n = rd16(copy.data() + 2);
    const uint8_t *prev = lo;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t *e = copy.data() + kNodeHeader + i * es;
      // Equality is refused too: entries include the record number, so no entry may occur twice.
      // The first entry is compared with lo, the separator of the child to the left.
      if (prev && entry_cmp(t, prev, e) >= 0) return bad("keys out of order in page " + std::to_string(no));
      if (hi && entry_cmp(t, e, hi) > 0) return bad("key above its separator in page " + std::to_string(no));
      prev = e;
    }
    if (leaf) {
      if (leaf_depth < 0) leaf_depth = depth;
      else if (leaf_depth != depth) return bad("leaves at different depths");
      leaves.push_back(no);
      entries += n;
      if (recnos)
        for (uint32_t i = 0; i < n; ++i) recnos->push_back(get_recno(copy.data() + kNodeHeader + i * es + t.keylen));
      return true;
    }
    const uint8_t *low = lo;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t *e = copy.data() + kNodeHeader + i * es;
      // With separators 20 and 40 the first child may hold entries from lo up to and including 20,
      // the second those above 20 up to and including 40.
      if (!walk(rd32(e + t.entry()), depth + 1, low, e)) return false;
      low = e;
    }
    return true;
  }
};
}  // namespace

bool check_tag(index_file &f, tag_info &t, std::string *why, std::vector<uint32_t> *recnos) {
  checker c{f, t, why, recnos, {}, {}, -1, 0};
  if (!c.walk(t.root, 0, nullptr, nullptr)) return false;
  // walk collected the leaves from left to right by way of the branches, so the chain must name
  // the same pages in the same order, with 0 at both ends.
  for (size_t i = 0; i < c.leaves.size(); ++i) {
    page pg(f);
    if (!load(pg, t, c.leaves[i])) return c.bad(f.why);
    const uint32_t want_prev = i ? c.leaves[i - 1] : 0, want_next = i + 1 < c.leaves.size() ? c.leaves[i + 1] : 0;
    if (pg.prev() != want_prev || pg.next() != want_next) return c.bad("leaf chain broken at page " + std::to_string(c.leaves[i]));
  }
  // Compares the stored key count with the entries counted in the leaves. recnos has been filled
  // by then and may hold record numbers even when the check fails, so the caller should use it
  // only after true.
  if (c.entries != t.keys) return c.bad("key count " + std::to_string(t.keys) + " but " + std::to_string(c.entries) + " keys in the tree");
  return true;
}

}  // namespace zuidx
