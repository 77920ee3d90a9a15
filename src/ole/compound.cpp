// Reading and writing compound files (see compound.h for the format and the invariants).
#include "ole/compound.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>

namespace zu::ole {
namespace {

// Turns the bytes of a compound file into a tree of nodes, and such a tree back into bytes.
// Reading checks the header, then loads the allocation table, the directory and the mini stream
// with its table, in that order, because each is found through the ones before it; only then does
// it walk the directory entries. Writing flattens the tree into directory entries, lays out the
// contents as sector chains, and builds the allocation table last, since that table must also
// cover its own sectors. Name comparison serves both directions: it finds duplicates when reading
// and orders siblings when writing.
constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Caps the sector count when reading, so that no regular sector number can equal one of the marks
// from kDifSect up.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
// Same value as kFreeSect, but used for the links between directory entries, not for sectors.
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
// A stream of 4095 bytes goes to the mini stream, one of 4096 to regular sectors. Reader and
// writer must split at the same size.
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMiniSize = 64;
constexpr uint32_t kEntrySize = 128;
// Table sector numbers held in the header itself: 76 + 109 * 4 = 512, so they run exactly to its
// end.
constexpr uint32_t kHeaderDifat = 109;

// The rd and wr helpers work byte by byte, low byte first, so they need no alignment and do not
// depend on the host's byte order.
uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t *p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint64_t rd64(const uint8_t *p) { return uint64_t{rd32(p)} | (uint64_t{rd32(p + 4)} << 32); }
void wr16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void wr32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wr64(uint8_t *p, uint64_t v) {
  wr32(p, static_cast<uint32_t>(v));
  wr32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Folds ASCII and Latin-1 letters only. 0xF7 is the division sign, not a letter, and 0xFF stays as
// it is because its capital lies outside Latin-1.
char16_t upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  return c;
}

// The format must use %llu for its values; b is ignored when the format names only one. Longer
// texts are cut to the buffer.
std::string fmt(const char *f, unsigned long long a, unsigned long long b = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

void get_guid(const uint8_t *p, GUID *g) {
  g->Data1 = rd32(p);
  g->Data2 = rd16(p + 4);
  g->Data3 = rd16(p + 6);
  std::memcpy(g->Data4, p + 8, 8);
}
void put_guid(uint8_t *p, const GUID &g) {
  wr32(p, g.Data1);
  wr16(p + 4, g.Data2);
  wr16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}

// --- reader ----------------------------------------------------------------------------

struct reader {
  // Borrowed from the caller of read_compound; the reader never frees it.
  const uint8_t *bytes = nullptr;
  size_t size = 0;
  // Base-2 logarithm of the sector size ss: 9 for 512 bytes, 12 for 4096.
  uint32_t shift = 9;
  uint32_t ss = 512;
  // Sectors after the header, counting a partial last one.
  uint32_t nsect = 0;
  // fat[s] is the sector that follows s in its chain, or a mark; minifat does the same for mini
  // sectors.
  std::vector<uint32_t> fat;
  std::vector<uint32_t> minifat;
  std::vector<uint8_t> ministream;
  std::vector<uint32_t> mark;  // chain walks: mark[s] == epoch when s is on the current chain
  // Raised before each walk, which makes all older marks stale without clearing the vector. Fresh
  // marks are 0 and so never match.
  uint32_t epoch = 0;
  // Sectors and mini sectors already read as part of some chain: no sector belongs to two,
  // so that what the reader allocates stays within the file's size.
  std::vector<bool> claimed, claimed_mini;
  std::string why;

  // Copies sector s (zero-padded when the file ends inside it).
  void sector(uint32_t s, uint8_t *out) const {
    // The header takes up one whole sector, so sector 0 starts at ss: byte 512 or byte 4096.
    const uint64_t off = (uint64_t{s} + 1) << shift;
    std::memset(out, 0, ss);
    // The test comes first because size - off would wrap for a sector beyond the end.
    if (off < size) std::memcpy(out, bytes + off, std::min<uint64_t>(ss, size - off));
  }

  // The sectors of the chain from start through table t (fat or minifat) over `limit`
  // sectors. false with why on a loop or a sector past the end.
  bool chain(uint32_t start, const std::vector<uint32_t> &t, uint32_t limit, const char *what,
             std::vector<uint32_t> *out, std::vector<bool> *claim = nullptr) {
    out->clear();
    if (mark.size() < limit) mark.resize(limit, 0);
    ++epoch;
    for (uint32_t s = start; s != kEndOfChain;) {
      // The first test bounds the index into mark, the second the read of t. Marks such as
      // kFreeSect are also caught here, being larger than any limit.
      if (s >= limit || s >= t.size()) {
        why = std::string(what) + fmt(" chain: sector %llu lies past the end of the file", s);
        return false;
      }
      if (mark[s] == epoch) {
        why = std::string(what) + fmt(" chain loops at sector %llu", s);
        return false;
      }
      mark[s] = epoch;
      // Without a claim vector the walk only measures the chain and leaves its sectors free to be
      // claimed by a later walk.
      if (claim) {
        if (claim->size() < limit) claim->resize(limit, false);
        // A loop within this chain has already been caught by mark, so a hit here means an earlier
        // chain took the sector.
        if ((*claim)[s]) {
          why = std::string(what) + fmt(" chain: sector %llu belongs to another chain too", s);
          return false;
        }
        (*claim)[s] = true;
      }
      out->push_back(s);
      s = t[s];
    }
    return true;
  }

  // Reads len bytes through the allocation table and claims the whole chain, including sectors
  // beyond len. A chain longer than needed is accepted, a shorter one refused before out is sized.
  bool read_chain_bytes(uint32_t start, uint64_t len, const char *what, std::vector<uint8_t> *out) {
    std::vector<uint32_t> c;
    if (!chain(start, fat, nsect, what, &c, &claimed)) return false;
    if (uint64_t{c.size()} * ss < len) {
      why = std::string(what) + fmt(": size %llu exceeds its chain of %llu sectors", len, c.size());
      return false;
    }
    out->resize(static_cast<size_t>(len));
    std::vector<uint8_t> buf(ss);
    for (size_t i = 0; i < c.size() && uint64_t{i} * ss < len; ++i) {
      sector(c[i], buf.data());
      // The last sector may be used in part: for 5000 bytes in 512-byte sectors, i = 9 takes 5000
      // - 4608 = 392 bytes.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(ss, len - uint64_t{i} * ss));
      std::memcpy(out->data() + i * ss, buf.data(), take);
    }
    return true;
  }

  // The mini-stream counterpart of read_chain_bytes. It needs ministream and minifat loaded first.
  // The chain is walked even for length 0, so the start must then be the end mark or a valid
  // chain.
  bool read_mini(uint32_t start, uint64_t len, std::vector<uint8_t> *out) {
    // Rounded down, so an incomplete last mini sector cannot be addressed and each 64-byte copy
    // stays inside ministream.
    const uint32_t nmini = static_cast<uint32_t>(ministream.size() / kMiniSize);
    std::vector<uint32_t> c;
    if (!chain(start, minifat, nmini, "mini stream", &c, &claimed_mini)) return false;
    if (uint64_t{c.size()} * kMiniSize < len) {
      why = fmt("mini stream: size %llu exceeds its chain of %llu mini sectors", len, c.size());
      return false;
    }
    out->resize(static_cast<size_t>(len));
    // No bound on i is needed: the check above proved that c covers len.
    for (size_t i = 0; uint64_t{i} * kMiniSize < len; ++i) {
      const size_t take = static_cast<size_t>(std::min<uint64_t>(kMiniSize, len - uint64_t{i} * kMiniSize));
      std::memcpy(out->data() + i * kMiniSize, ministream.data() + size_t{c[i]} * kMiniSize, take);
    }
    return true;
  }
};

// --- writer ----------------------------------------------------------------------------

struct flat_entry {
  // Borrowed from the tree being written, which must stay unchanged until the entries are written
  // out.
  const node *n;
  // 5 marks the root entry; the other two are the storage and stream types of the nodes.
  uint8_t type;  // 1, 2 or 5
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  // 1 is black, 0 is red.
  uint8_t colour = 1;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Builds a balanced search tree over ids[lo, hi) (sorted), colouring the nodes of the
// deepest level red when that level is not full: every path then passes the same number
// of black nodes and no red node has a red child.
uint32_t build_tree(std::vector<flat_entry> &e, const std::vector<uint32_t> &ids, size_t lo,
                    size_t hi, uint32_t depth, uint32_t red_depth) {
  if (lo >= hi) return kNoStream;
  // Takes the upper middle: four ids split into two on the left, the root, and one on the right,
  // so the depths of the subtrees stay balanced.
  const size_t mid = lo + (hi - lo) / 2;
  const uint32_t id = ids[mid];
  e[id].left = build_tree(e, ids, lo, mid, depth + 1, red_depth);
  e[id].right = build_tree(e, ids, mid + 1, hi, depth + 1, red_depth);
  e[id].colour = depth == red_depth ? 0 : 1;
  return id;
}

// Appends the children of st to e as one block and hangs them as a tree under entry self. Entries
// are addressed by index because push_back may move the vector.
void flatten(const node &st, uint32_t self, std::vector<flat_entry> &e) {
  std::vector<const node *> kids;
  for (const auto &k : st.kids) kids.push_back(k.get());
  // The search tree is built by position, so the ids must follow the order of compare_names.
  std::sort(kids.begin(), kids.end(),
            [](const node *a, const node *b) { return compare_names(a->name, b->name) < 0; });
  std::vector<uint32_t> ids;
  for (const node *k : kids) {
    // The index that the push_back below will give this entry.
    ids.push_back(static_cast<uint32_t>(e.size()));
    flat_entry f;
    f.n = k;
    f.type = k->type;
    e.push_back(f);
  }
  // Five children give depth 2, since levels 0 to 1 hold only 3 and levels 0 to 2 hold 7; the
  // nodes at depth 2 become red. Three children fill their levels, so no node is red.
  uint32_t depth = 0;
  while ((size_t{2} << depth) - 1 < ids.size()) ++depth;  // depth of the deepest level
  const bool full = ids.size() == (size_t{2} << depth) - 1;
  e[self].child = build_tree(e, ids, 0, ids.size(), 0, full ? 0xFFFFFFFFu : depth);
  // Descends only after this level's links are set. The argument refers to the node and not to its
  // entry, so it stays valid while e grows.
  for (uint32_t id : ids)
    if (e[id].type == ZU_STGTY_STORAGE) flatten(*e[id].n, id, e);
}

}  // namespace

// Copies the whole subtree recursively; the result shares no node with the source.
std::shared_ptr<node> deep_copy(const node &n) {
  auto c = std::make_shared<node>();
  c->name = n.name;
  c->type = n.type;
  c->clsid = n.clsid;
  c->state = n.state;
  c->ctime = n.ctime;
  c->mtime = n.mtime;
  c->data = n.data;
  c->kids.reserve(n.kids.size());
  for (const auto &k : n.kids) c->kids.push_back(deep_copy(*k));
  return c;
}

// Length decides before letters, so "b" sorts before "aa". Names that differ only in the case of
// the letters upper folds are equal.
int compare_names(const std::u16string &a, const std::u16string &b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    const char16_t x = upper(a[i]), y = upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Returns the tree's own node, not a copy, so changes made through it show in the tree.
std::shared_ptr<node> find_child(const node &n, const std::u16string &name) {
  for (const auto &k : n.kids)
    if (compare_names(k->name, name) == 0) return k;
  return nullptr;
}

bool valid_name(const std::u16string &name) {
  if (name.empty() || name.size() > kMaxNameChars) return false;
  // Other control characters are allowed; well-known stream names such as the summary
  // information's begin with one.
  for (char16_t c : name)
    if (c == 0 || c == u'/' || c == u'\\' || c == u':' || c == u'!') return false;
  return true;
}

// Builds the tree in *root, which is set only on success; a failure leaves its reason in *why.
// *header_fault stays true when the header itself was refused and is false once the header has
// passed, whatever happens later.
bool read_compound(const uint8_t *bytes, size_t n, std::shared_ptr<node> *root, std::string *why,
                   bool *header_fault) {
  *header_fault = true;
  // The length test also covers the fixed header reads below, the last of which ends at byte 512.
  if (n < 512 || std::memcmp(bytes, kSignature, 8) != 0) {
    *why = "not a compound file (no signature)";
    return false;
  }
  reader r;
  r.bytes = bytes;
  r.size = n;
  const uint16_t major = rd16(bytes + 26);
  const uint16_t shift = rd16(bytes + 30);
  // 0xFFFE is the byte order mark. Version 3 goes only with 512-byte sectors, version 4 only with
  // 4096.
  if (rd16(bytes + 28) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12))) {
    *why = fmt("unsupported version %llu or sector shift %llu", major, shift);
    return false;
  }
  // 6 is the base-2 logarithm of kMiniSize, which the code below takes as fixed.
  if (rd16(bytes + 32) != 6 || rd32(bytes + 56) != kMiniCutoff) {
    *why = "unsupported mini sector size or cutoff";
    return false;
  }
  r.shift = shift;
  r.ss = 1u << shift;
  if (n < r.ss) {
    *why = "file shorter than its header sector";
    return false;
  }
  *header_fault = false;
  // Rounds up: 1025 bytes with 512-byte sectors leave 513 after the header, which count as 2
  // sectors.
  const uint64_t sectors = (uint64_t{n} - r.ss + r.ss - 1) / r.ss;
  r.nsect = static_cast<uint32_t>(std::min<uint64_t>(sectors, kMaxRegSect));
  const uint32_t per = r.ss / 4;

  // The allocation table's sectors: header entries, then the DIFAT chain.
  const uint32_t nfat = rd32(bytes + 44);
  // Also bounds the memory reserved for the table by roughly the size of the file.
  if (nfat > r.nsect) {
    *why = fmt("%llu allocation table sectors in a file of %llu sectors", nfat, r.nsect);
    return false;
  }
  std::vector<uint32_t> fat_sectors;
  for (uint32_t i = 0; i < kHeaderDifat && fat_sectors.size() < nfat; ++i)
    fat_sectors.push_back(rd32(bytes + 76 + 4 * i));
  {
    std::vector<uint8_t> buf(r.ss);
    std::vector<bool> seen(r.nsect, false);
    uint32_t d = rd32(bytes + 68);
    // Runs only while table sectors are still missing, so a file with up to 109 of them never
    // looks at its DIFAT start.
    while (fat_sectors.size() < nfat) {
      // An end mark lands here too, when the chain stops before nfat sectors were listed.
      if (d >= r.nsect) {
        *why = fmt("DIFAT chain: sector %llu lies past the end of the file", d);
        return false;
      }
      if (seen[d]) {
        *why = fmt("DIFAT chain loops at sector %llu", d);
        return false;
      }
      seen[d] = true;
      r.sector(d, buf.data());
      // The last entry of a DIFAT sector is the link to the next, so a 512-byte sector lists 127
      // table sectors.
      for (uint32_t i = 0; i + 1 < per && fat_sectors.size() < nfat; ++i)
        fat_sectors.push_back(rd32(buf.data() + 4 * i));
      d = rd32(buf.data() + 4 * (per - 1));
    }
  }
  r.fat.reserve(size_t{nfat} * per);
  {
    std::vector<uint8_t> buf(r.ss);
    for (uint32_t s : fat_sectors) {
      if (s >= r.nsect) {
        *why = fmt("allocation table sector %llu lies past the end of the file", s);
        return false;
      }
      r.sector(s, buf.data());
      for (uint32_t i = 0; i < per; ++i) r.fat.push_back(rd32(buf.data() + 4 * i));
    }
  }

  // Directory.
  std::vector<uint8_t> dir;
  {
    std::vector<uint32_t> c;
    // Walks the chain without claiming it, just to learn its length, as the header field for that
    // is not used. Claiming here would make the second walk below fail on its own sectors.
    if (!r.chain(rd32(bytes + 48), r.fat, r.nsect, "directory", &c)) {
      *why = r.why;
      return false;
    }
    if (!r.read_chain_bytes(rd32(bytes + 48), uint64_t{c.size()} * r.ss, "directory", &dir)) {
      *why = r.why;
      return false;
    }
  }
  const uint32_t nentries = static_cast<uint32_t>(dir.size() / kEntrySize);
  // Byte 66 of an entry is its type; entry 0 must be the root.
  if (nentries == 0 || dir[66] != 5) {
    *why = "directory has no root entry";
    return false;
  }
  auto entry = [&](uint32_t i) { return dir.data() + size_t{i} * kEntrySize; };
  // In version 3 only the low 32 bits of the size count, and the high half is ignored.
  auto size_of = [&](const uint8_t *e) {
    const uint64_t s = rd64(e + 120);
    return major == 3 ? (s & 0xFFFFFFFFu) : s;
  };

  // Mini stream and its table.
  {
    const uint8_t *re = entry(0);
    const uint64_t msize = size_of(re);
    if (msize > n) {
      *why = fmt("mini stream size %llu exceeds the file's %llu bytes", msize, n);
      return false;
    }
    // The root entry's start and size describe the container of all mini sectors, not data of the
    // root itself.
    if (msize && !r.read_chain_bytes(rd32(re + 116), msize, "mini stream container", &r.ministream)) {
      *why = r.why;
      return false;
    }
    const uint32_t first_mini = rd32(bytes + 60);
    // If either field says there is no table, minifat stays empty and any mini stream with a chain
    // is refused in chain.
    if (first_mini != kEndOfChain && rd32(bytes + 64) != 0) {
      std::vector<uint32_t> c;
      if (!r.chain(first_mini, r.fat, r.nsect, "mini allocation table", &c)) {
        *why = r.why;
        return false;
      }
      std::vector<uint8_t> mf;
      if (!r.read_chain_bytes(first_mini, uint64_t{c.size()} * r.ss, "mini allocation table", &mf)) {
        *why = r.why;
        return false;
      }
      r.minifat.resize(mf.size() / 4);
      for (size_t i = 0; i < r.minifat.size(); ++i) r.minifat[i] = rd32(mf.data() + 4 * i);
    }
  }

  // Fills a node from its directory entry. The caller must set out->type first, because it decides
  // whether contents are read.
  auto fill = [&](uint32_t id, node *out) -> bool {
    const uint8_t *e = entry(id);
    const uint16_t nl = rd16(e + 64);
    // The length is in bytes and includes the terminator: 64 bytes are 31 characters and a zero.
    if (nl > 64 || (nl & 1)) {
      *why = fmt("entry %llu has a name length of %llu bytes", id, nl);
      return false;
    }
    out->name.clear();
    // Written as i + 1 so that a length of 0 gives an empty name instead of wrapping.
    for (uint32_t i = 0; i + 1 < nl / 2u; ++i) {
      const char16_t c = rd16(e + 2 * i);
      if (!c) break;
      out->name.push_back(c);
    }
    get_guid(e + 80, &out->clsid);
    out->state = rd32(e + 96);
    out->ctime = rd64(e + 100);
    out->mtime = rd64(e + 108);
    if (out->type == ZU_STGTY_STREAM) {
      const uint64_t len = size_of(e);
      if (len > n) {
        *why = fmt("entry %llu: stream size %llu exceeds the file", id, len);
        return false;
      }
      const bool ok = len < kMiniCutoff ? r.read_mini(rd32(e + 116), len, &out->data)
                                        : r.read_chain_bytes(rd32(e + 116), len, "stream", &out->data);
      if (!ok) {
        *why = fmt("entry %llu: ", id) + r.why;
        return false;
      }
    }
    return true;
  };

  auto top = std::make_shared<node>();
  top->type = ZU_STGTY_STORAGE;
  if (!fill(0, top.get())) return false;
  // Shared by all storages, so an entry can have just one place in the whole tree and the walk
  // must end.
  std::vector<bool> visited(nentries, false);
  visited[0] = true;
  // Work: storages whose children are still to be read, with their depth.
  struct work {
    uint32_t id;
    node *n;
    uint32_t depth;
  };
  // The raw node pointers stay valid because top, directly or through kids, owns every node queued
  // here.
  std::vector<work> todo{{0, top.get(), 0}};
  while (!todo.empty()) {
    const work w = todo.back();
    todo.pop_back();
    // Siblings form a tree of their own; an explicit stack keeps a long, unbalanced one from using
    // up the call stack.
    std::vector<uint32_t> stack;
    const uint32_t first = rd32(entry(w.id) + 76);
    if (first != kNoStream) stack.push_back(first);
    while (!stack.empty()) {
      const uint32_t id = stack.back();
      stack.pop_back();
      if (id >= nentries) {
        *why = fmt("directory entry %llu lies past the directory's %llu entries", id, nentries);
        return false;
      }
      if (visited[id]) {
        *why = fmt("directory tree has a cycle at entry %llu", id);
        return false;
      }
      visited[id] = true;
      const uint8_t *e = entry(id);
      const uint8_t type = e[66];
      if (type != ZU_STGTY_STORAGE && type != ZU_STGTY_STREAM) {
        *why = fmt("entry %llu of type %llu lies in the directory tree", id, type);
        return false;
      }
      auto k = std::make_shared<node>();
      k->type = type;
      if (!fill(id, k.get())) return false;
      // Compares without regard to case, so "Data" and "DATA" in one storage are refused.
      if (find_child(*w.n, k->name)) {
        *why = fmt("entry %llu repeats a name in its storage", id);
        return false;
      }
      w.n->kids.push_back(k);
      if (type == ZU_STGTY_STORAGE) {
        // The root has depth 0. The limit also bounds recursion over the finished tree, as in
        // deep_copy and flatten.
        if (w.depth + 1 > kMaxDepth) {
          *why = fmt("storages nested deeper than %llu", kMaxDepth);
          return false;
        }
        todo.push_back({id, k.get(), w.depth + 1});
      }
      // The right link is pushed last and so read first. The children therefore end up in no
      // sorted order, and flatten sorts them again.
      const uint32_t left = rd32(e + 68), right = rd32(e + 72);
      if (left != kNoStream) stack.push_back(left);
      if (right != kNoStream) stack.push_back(right);
    }
  }
  *root = top;
  return true;
}

// Writes version 3 with 512-byte sectors, whatever version the tree was read from.
std::vector<uint8_t> write_compound(const node &root) {
  check(root);
  std::vector<flat_entry> e;
  flat_entry re;
  re.n = &root;
  re.type = 5;
  e.push_back(re);
  flatten(root, 0, e);

  // Sector and mini-sector layout.
  std::vector<uint8_t> body;  // regular sectors from sector 0, in order
  std::vector<uint32_t> fat;
  // Stores the bytes in consecutive new sectors and returns the first. It relies on body holding
  // exactly fat.size() sectors: 513 bytes add two table entries and 1024 bytes of body. Empty
  // input takes no sector.
  auto add_chain = [&](const uint8_t *p, size_t len) -> uint32_t {
    if (len == 0) return kEndOfChain;
    const uint32_t first = static_cast<uint32_t>(fat.size());
    const size_t nsec = (len + 511) / 512;
    for (size_t i = 0; i < nsec; ++i)
      fat.push_back(i + 1 < nsec ? static_cast<uint32_t>(first + i + 1) : kEndOfChain);
    body.insert(body.end(), p, p + len);
    body.resize(fat.size() * 512, 0);
    return first;
  };
  std::vector<uint8_t> mini;
  std::vector<uint32_t> minifat;
  for (flat_entry &f : e) {
    if (f.type != ZU_STGTY_STREAM) continue;
    const auto &d = f.n->data;
    f.size = d.size();
    if (d.empty()) continue;
    if (d.size() >= kMiniCutoff) {
      f.start = add_chain(d.data(), d.size());
    } else {
      // A mini sector number. 100 bytes take two mini sectors and are padded with 28 zero bytes.
      f.start = static_cast<uint32_t>(minifat.size());
      const size_t nm = (d.size() + kMiniSize - 1) / kMiniSize;
      for (size_t i = 0; i < nm; ++i)
        minifat.push_back(i + 1 < nm ? static_cast<uint32_t>(f.start + i + 1) : kEndOfChain);
      mini.insert(mini.end(), d.begin(), d.end());
      mini.resize(minifat.size() * kMiniSize, 0);
    }
  }
  // Must follow the loop, when every small stream is in the container.
  e[0].start = add_chain(mini.data(), mini.size());
  e[0].size = mini.size();

  // Whole sectors of four entries: five entries give eight slots, and the spare ones keep type 0
  // with no links.
  std::vector<uint8_t> dir(((e.size() + 3) / 4) * 4 * kEntrySize, 0);
  for (size_t i = 0; i < dir.size() / kEntrySize; ++i) {
    uint8_t *p = dir.data() + i * kEntrySize;
    wr32(p + 68, kNoStream);
    wr32(p + 72, kNoStream);
    wr32(p + 76, kNoStream);
    if (i >= e.size()) continue;
    const flat_entry &f = e[i];
    const std::u16string name = i == 0 ? std::u16string(u"Root Entry") : f.n->name;
    // The name must not exceed 31 characters, or it would run into the length field at byte 64.
    // The zero fill supplies the terminator.
    for (size_t c = 0; c < name.size(); ++c) wr16(p + 2 * c, name[c]);
    wr16(p + 64, static_cast<uint16_t>((name.size() + 1) * 2));
    p[66] = f.type;
    p[67] = f.colour;
    wr32(p + 68, f.left);
    wr32(p + 72, f.right);
    wr32(p + 76, f.child);
    put_guid(p + 80, f.n->clsid);
    wr32(p + 96, f.n->state);
    // Times are kept for storages and the root only; those of a stream are written as 0.
    wr64(p + 100, f.type == ZU_STGTY_STREAM ? 0 : f.n->ctime);
    wr64(p + 108, f.type == ZU_STGTY_STREAM ? 0 : f.n->mtime);
    // The root has type 5 and so keeps its start, that of the mini stream container.
    wr32(p + 116, f.type == ZU_STGTY_STORAGE ? 0 : f.start);
    wr64(p + 120, f.size);
  }
  // Comes after all streams and the container, whose start sectors are stored in these entries.
  const uint32_t dir_start = add_chain(dir.data(), dir.size());
  std::vector<uint8_t> mf(minifat.size() * 4);
  for (size_t i = 0; i < minifat.size(); ++i) wr32(mf.data() + 4 * i, minifat[i]);
  const uint32_t minifat_start = add_chain(mf.data(), mf.size());
  const uint32_t minifat_sectors = static_cast<uint32_t>((mf.size() + 511) / 512);

  // Allocation table and DIFAT sectors: enough table sectors for every sector, themselves
  // included.
  const uint32_t used = static_cast<uint32_t>(fat.size());
  uint32_t nfat = 1, ndifat = 0;
  // Each added table sector needs an entry itself, so the count is found by trial. 127 used
  // sectors fit one table sector (127 + 1 = 128); 128 need two. The 110th table sector brings in
  // the first DIFAT sector.
  for (;;) {
    ndifat = nfat > kHeaderDifat ? (nfat - kHeaderDifat + 126) / 127 : 0;
    if (uint64_t{used} + nfat + ndifat <= uint64_t{nfat} * 128) break;
    ++nfat;
  }
  const uint32_t fat_first = used;
  const uint32_t difat_first = used + nfat;
  for (uint32_t i = 0; i < nfat; ++i) fat.push_back(kFatSect);
  for (uint32_t i = 0; i < ndifat; ++i) fat.push_back(kDifSect);
  // The loop above guarantees that this only grows the table, marking the rest of its last sector
  // free.
  fat.resize(size_t{nfat} * 128, kFreeSect);
  // The sectors go into body in the order of the marks just added: table first, then DIFAT.
  for (uint32_t i = 0; i < nfat; ++i) {
    uint8_t sec[512];
    for (uint32_t j = 0; j < 128; ++j) wr32(sec + 4 * j, fat[size_t{i} * 128 + j]);
    body.insert(body.end(), sec, sec + 512);
  }
  for (uint32_t d = 0; d < ndifat; ++d) {
    uint8_t sec[512];
    for (uint32_t j = 0; j < 127; ++j) {
      // The header lists the first 109, so DIFAT sector 0 starts at table sector 109 and sector 1
      // at 236.
      const uint32_t k = kHeaderDifat + d * 127 + j;
      wr32(sec + 4 * j, k < nfat ? fat_first + k : kFreeSect);
    }
    wr32(sec + 508, d + 1 < ndifat ? difat_first + d + 1 : kEndOfChain);
    body.insert(body.end(), sec, sec + 512);
  }

  std::vector<uint8_t> out(512, 0);
  uint8_t *h = out.data();
  std::memcpy(h, kSignature, 8);
  wr16(h + 24, 0x3E);
  // This and the next three fields must hold values that read_compound accepts.
  wr16(h + 26, 3);
  wr16(h + 28, 0xFFFE);
  wr16(h + 30, 9);
  wr16(h + 32, 6);
  wr32(h + 44, nfat);
  wr32(h + 48, dir_start);
  wr32(h + 56, kMiniCutoff);
  // Without mini sectors the start is the end mark and the count 0, which the reader takes as no
  // table.
  wr32(h + 60, minifat_sectors ? minifat_start : kEndOfChain);
  wr32(h + 64, minifat_sectors);
  wr32(h + 68, ndifat ? difat_first : kEndOfChain);
  wr32(h + 72, ndifat);
  for (uint32_t i = 0; i < kHeaderDifat; ++i) wr32(h + 76 + 4 * i, i < nfat ? fat_first + i : kFreeSect);
  out.resize(512 + body.size());
  std::memcpy(out.data() + 512, body.data(), body.size());
  return out;
}

// Asserts the rules of the tree in debug builds; with NDEBUG the body is empty and the parameter
// unused.
void check([[maybe_unused]] const node &root) {
#ifndef NDEBUG
  assert(root.type == ZU_STGTY_STORAGE);
  struct item {
    const node *n;
    uint32_t depth;
  };
  std::vector<item> todo{{&root, 0}};
  while (!todo.empty()) {
    const item it = todo.back();
    todo.pop_back();
    assert(it.depth <= kMaxDepth);
    if (it.n->type == ZU_STGTY_STREAM) {
      assert(it.n->kids.empty());
      continue;
    }
    assert(it.n->data.empty());
    for (size_t i = 0; i < it.n->kids.size(); ++i) {
      const node &k = *it.n->kids[i];
      assert(k.name.size() <= kMaxNameChars);
      // Compares each pair of siblings once, so the cost grows with the square of their number.
      for (size_t j = 0; j < i; ++j) assert(compare_names(it.n->kids[j]->name, k.name) != 0);
      todo.push_back({&k, it.depth + 1});
    }
  }
#endif
}

}  // namespace zu::ole
