// The page cache of the database drivers: up to 512 pages (byte ranges of files) in static
// memory, found through 256 hash buckets on (handle, offset), replaced by a clock with a
// second chance, hot pages written back when they leave the cache.
//
// Order of calls: DiskioSLR(0) (start(), from the database layer's start-up) builds the
// tables; the page entries then run in any order; DiskioSLR(1) writes back and drops every
// unlocked page; DiskioSLR(2) (stop()) writes back every hot page and frees everything.
// FClose calls forget_handle() before it closes a handle.
//
// Invariants (check() asserts them in debug builds):
//  1. A descriptor is free exactly when its handle is 0; a free descriptor has no buffer,
//     no flags and the link DESC_NIL.
//  2. Every descriptor in use lies on exactly one chain, that of its own bucket, and no two
//     descriptors in use have the same handle and offset.
//  3. A descriptor in use has a buffer of at least max(length, 1) bytes; the bytes beyond
//     what was read or given are zero.
//  4. The clock hand is a descriptor index below the table size.
//  5. A hot page is never dropped: it is written back first, and when that fails its loss
//     is reported (error flag, a posted record naming the file; the first failure of the
//     process raises it) before the hot bit is cleared.
//  6. A locked page is never evicted or dropped, except when its handle is closed or the
//     cache stops.
//  7. A page's bytes never move while the page is cached: an entry that must give a page
//     more room than its buffer has writes it back and takes a new descriptor.
//
// Re-entry: raising an error runs the program's error block, which may use the cache
// again. Every entry therefore restarts its lookup after a raise instead of relying on
// what it found before.
#include "db/diskio.h"

#include "errors/errors.h"
#include "files/files.h"
#include "platform/db_files.h"
#include "platform/file_services.h"

#include <zuleno/diskio.h>
#include <zuleno/errors.h>
#include <zuleno/staticmem.h>

#include <cstdlib>
#include <cstring>

namespace plat = zu::platform;

namespace zu::diskio {
namespace {

constexpr uint32_t kMaxDescriptors = 512;
constexpr uint32_t kBuckets = 256;
constexpr uint32_t DESC_NIL = 0xFFFFFFFFu;

enum : uint32_t { kReferenced = 0x0001, kSecondChance = 0x0002, kHot = 0x4000, kLocked = 0x8000 };

// One page; the layout of the descriptor table in static memory.
struct descriptor {
  int32_t offset;
  uint32_t handle;  // 0: free
  uint8_t *buffer;
  uint32_t flags;
  uint32_t length;  // page length; after a short read, the bytes read
  uint32_t link;    // next descriptor of the same bucket
};
static_assert(sizeof(descriptor) == 24, "a page descriptor is 24 bytes");

descriptor *table;
uint32_t *buckets;
uint32_t table_size;
uint32_t hand;
bool started;
// The write-failure mode: set by the first failed write back, cleared when the cache stops.
bool failing_writes;

// Status words of the last call.
uint32_t miss_flag, error_flag, bytes_got;

// The assertions of the cache, with the texts and source lines they report.
enum class assertion { handle_zero, drop_hot, drop_locked, unlink_empty, unlink_hot,
                       write_no_desc, unlock_no_desc, unlock_not_locked };
struct assertion_text {
  const char *expr;
  const char *situation;
  uint32_t line;
};
constexpr assertion_text kAssertions[] = {
    {"hf != 0", "", 761},
    {"!ISHOT(uiDesc)", "", 668},
    {"!ISLOCKED(uiDesc)", "", 669},
    {"uiLink != DESC_NIL", "", 680},
    {"!ISHOT(uiDesc)", "", 681},
    {"uiDesc != DESC_NIL", "page write/no desc", 295},
    {"uiDesc != DESC_NIL", "", 527},
    {"ISLOCKED(uiDesc)", "", 528},
};

void fail(assertion a) {
  const assertion_text &t = kAssertions[static_cast<int>(a)];
  Afail(t.expr, t.situation, "DISKIO", t.line);
}

inline uint32_t bucket_of(uint32_t h, int32_t o) {
  return (static_cast<uint32_t>(o >> 8) + h) & (kBuckets - 1);
}

inline uint32_t capacity_of(const descriptor &d) {
  return reinterpret_cast<const ZU_MEMHDR *>(d.buffer)[-1].size;
}

uint32_t lookup(uint32_t h, int32_t o) {
  for (uint32_t i = buckets[bucket_of(h, o)]; i != DESC_NIL; i = table[i].link)
    if (table[i].handle == h && table[i].offset == o) return i;
  return DESC_NIL;
}

void unlink_desc(uint32_t i) {
  descriptor &d = table[i];
  uint32_t *at = &buckets[bucket_of(d.handle, d.offset)];
  if (*at == DESC_NIL) {
    fail(assertion::unlink_empty);
    return;
  }
  while (*at != DESC_NIL && *at != i) at = &table[*at].link;
  if (*at == i) *at = d.link;
  d.link = DESC_NIL;
}

// Frees the descriptor; its buffer is freed too unless keep_buffer is set (the caller then
// owns it). Hot and locked pages are refused: the caller must write back or unlock first.
uint8_t *drop(uint32_t i, bool keep_buffer = false) {
  descriptor &d = table[i];
  if (d.flags & kHot) {
    fail(assertion::drop_hot);
    return nullptr;
  }
  if (d.flags & kLocked) {
    fail(assertion::drop_locked);
    return nullptr;
  }
  unlink_desc(i);
  uint8_t *buf = d.buffer;
  d.handle = 0;
  d.offset = 0;
  d.flags = 0;
  d.length = 0;
  d.buffer = nullptr;
  if (buf && !keep_buffer) {
    MemFree(buf);
    buf = nullptr;
  }
  return buf;
}

// The error record of a lost write; the file is named by the path open on the handle.
void post_write_error(uint32_t h, uint32_t os_code) {
  char name[4096];
  plat::handle_path(h, name, sizeof name);
  ErrInfo r = zu::errors::record("__WriteDesc()", ZU_EG_WRITE, ZU_DBSUB_WRITE_LOST, 3);
  r.pszFuncName = "Disk write error occurred";
  r.pszFileName = name;
  r.dwOsCode = os_code;
  r.dwTries = 1;
  zu::errors::post(r);
}

void write_back_all(bool drop_unlocked, bool may_raise);

// Writes a hot page back. A page that cannot be written is lost with a report: in the
// write-failure mode (or when raising is not allowed) the record is posted; the first
// failure of all enters that mode, writes back and drops the rest of the cache, then posts
// and raises. Answers true when the page was written (or was not hot), false when lost;
// *raised tells the caller that the error block ran.
bool write_back(uint32_t i, bool may_raise, bool *raised = nullptr) {
  descriptor &d = table[i];
  if (!(d.flags & kHot)) return true;
  uint32_t err;
  const uint32_t put = plat::page_write_at(d.handle, d.buffer, d.length, d.offset, &err);
  zu::files::set_error(err);
  if (put == d.length) {
    d.flags &= ~kHot;
    return true;
  }
  if (!err) err = plat::kErrDiskFull;
  const uint32_t h = d.handle;
  d.flags &= ~kHot;
  error_flag = 1;
  if (failing_writes || !may_raise) {
    post_write_error(h, err);
    return false;
  }
  failing_writes = true;
  write_back_all(true, false);
  post_write_error(h, err);
  error_flag = 1;
  if (raised) *raised = true;
  _eError();
  error_flag = 1;
  return false;
}

void write_back_all(bool drop_unlocked, bool may_raise) {
  for (uint32_t i = 0; i < table_size; ++i) {
    if (!table[i].handle) continue;
    write_back(i, may_raise);
    if (drop_unlocked && table[i].handle && !(table[i].flags & kLocked)) drop(i);
  }
}

// Posts and raises the out-of-memory error: no descriptor or no buffer could be had.
void raise_no_memory(uint32_t h) {
  char name[4096];
  plat::handle_path(h, name, sizeof name);
  ErrInfo r = zu::errors::record("DISKIO", ZU_EG_MEM, ZU_DBSUB_NOMEM, 3);
  r.dwTries = 1;
  r.pszFileName = name;
  PutError(&r);
  error_flag = 1;
  _eError();
  error_flag = 1;
}

// What take() found.
enum class taken { ok, none, again };

// Takes a descriptor for (h, o, n) by the clock: the hand moves on and examines each
// descriptor; one without referenced and second-chance bits is taken unless locked, the
// others lose their second chance, then their referenced bit. Three full rounds visit every
// descriptor three times, enough to take any unlocked one; when they find none, every page
// is locked and the out-of-memory error is raised. The chosen page is written back when
// hot; after an error block ran the caller must look again (again).
taken take(uint32_t h, int32_t o, uint32_t n, bool zero, uint32_t *out) {
  if (h == 0) {
    fail(assertion::handle_zero);
    return taken::none;
  }
  uint32_t chosen = DESC_NIL;
  for (uint32_t step = 0; step < 3 * table_size; ++step) {
    hand = hand + 1 < table_size ? hand + 1 : 0;
    descriptor &d = table[hand];
    if (!(d.flags & (kReferenced | kSecondChance))) {
      if (d.flags & kLocked) continue;
      chosen = hand;
      break;
    }
    if (d.flags & kSecondChance) d.flags &= ~kSecondChance;
    else d.flags &= ~kReferenced;
  }
  if (chosen == DESC_NIL) {
    raise_no_memory(h);
    return taken::none;
  }
  descriptor &d = table[chosen];
  uint8_t *reuse = nullptr;
  if (d.handle) {
    bool raised = false;
    write_back(chosen, true, &raised);
    if (raised) return taken::again;
    // A buffer of the same size serves the new page as it is (it is cleared below).
    const bool same = d.buffer && capacity_of(d) == (n ? n : 1);
    reuse = drop(chosen, same);
  }
  const uint32_t size = n ? n : 1;
  uint8_t *buf = reuse;
  if (buf) {
    // A read fills the buffer and clears what it did not get; a new page is cleared here.
    if (zero) std::memset(buf, 0, size);
  } else {
    buf = static_cast<uint8_t *>(MemAlloc(size));
    if (!buf) {
      raise_no_memory(h);
      return taken::none;
    }
  }
  d.handle = h;
  d.offset = o;
  d.length = n;
  d.flags = 0;
  d.buffer = buf;
  const uint32_t b = bucket_of(h, o);
  d.link = buckets[b];
  buckets[b] = chosen;
  miss_flag = 1;
  *out = chosen;
  return taken::ok;
}

enum class kind { read, xread, update, xupdate, readlock, append };

inline bool keeps_short(kind k) {
  return k == kind::xread || k == kind::xupdate || k == kind::append;
}

inline void debug_check() {
#ifndef NDEBUG
  check();
#endif
}

void *page_entry(uint32_t h, int32_t o, uint32_t n, kind k) {
  miss_flag = 0;
  if (!started) {
    error_flag = 1;
    return nullptr;
  }
  for (;;) {
    uint32_t i = lookup(h, o);
    if (i != DESC_NIL && capacity_of(table[i]) < n) {
      // The page is asked for with more bytes than its buffer holds: it goes (written back)
      // and is read again at the new length, so that no caller writes past a buffer.
      if (table[i].flags & kLocked) {
        error_flag = 1;
        return nullptr;
      }
      bool raised = false;
      write_back(i, true, &raised);
      if (raised) continue;
      drop(i);
      i = DESC_NIL;
    }
    if (i != DESC_NIL) {
      descriptor &d = table[i];
      if (k == kind::read || k == kind::readlock) error_flag = 0;
      bytes_got = d.length;
      switch (k) {
        case kind::read:
        case kind::xread: d.flags |= kReferenced; break;
        case kind::update:
        case kind::xupdate: d.flags |= kReferenced | kSecondChance | kHot; break;
        case kind::append:
          if (d.length < n) d.length = n;
          bytes_got = d.length;
          d.flags |= kReferenced | kSecondChance | kHot;
          break;
        case kind::readlock: d.flags |= kReferenced | kSecondChance | kLocked; break;
      }
      debug_check();
      return d.buffer;
    }
    switch (take(h, o, n, k == kind::append, &i)) {
      case taken::again: continue;
      case taken::none: debug_check(); return nullptr;
      case taken::ok: break;
    }
    descriptor &d = table[i];
    if (k == kind::append) {
      bytes_got = n;
      d.flags = kReferenced | kSecondChance | kHot;
      debug_check();
      return d.buffer;
    }
    uint32_t err;
    const uint32_t got = plat::page_read_at(h, d.buffer, n, o, &err);
    zu::files::set_error(err ? err : got == 0 ? uint32_t(ZU_FERR_EOF) : 0);
    bytes_got = got;
    d.length = got;
    if (got < n) std::memset(d.buffer + got, 0, n - got);
    if (got < n && !keeps_short(k)) {
      drop(i);
      error_flag = 1;
      debug_check();
      return nullptr;
    }
    if (!keeps_short(k)) error_flag = 0;
    switch (k) {
      case kind::read:
      case kind::xread: d.flags = kReferenced; break;
      case kind::update:
      case kind::xupdate: d.flags = kReferenced | kSecondChance | kHot; break;
      case kind::readlock: d.flags = kReferenced | kSecondChance | kLocked; break;
      case kind::append: break;
    }
    debug_check();
    return d.buffer;
  }
}

uint32_t configured_size() {
  std::string text;
  if (!zu::platform::env_get("ZU_DISKIO_PAGES", &text) || text.empty()) return kMaxDescriptors;
  const char *s = text.c_str();
  char *end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  if (!end || *end || v == 0 || v > kMaxDescriptors) return kMaxDescriptors;
  return static_cast<uint32_t>(v);
}

void free_tables() {
  if (table)
    for (uint32_t i = 0; i < table_size; ++i)
      if (table[i].buffer) MemFree(table[i].buffer);
  if (table) MemFree(table);
  if (buckets) MemFree(buckets);
  table = nullptr;
  buckets = nullptr;
  table_size = 0;
  hand = 0;
  started = false;
}

}  // namespace

void start() {
  if (started) return;
  const uint32_t n = configured_size();
  table = static_cast<descriptor *>(MemAlloc(n * sizeof(descriptor)));
  buckets = static_cast<uint32_t *>(MemAlloc(kBuckets * sizeof(uint32_t)));
  if (!table || !buckets) {
    free_tables();
    return;
  }
  table_size = n;
  for (uint32_t i = 0; i < n; ++i) table[i].link = DESC_NIL;
  for (uint32_t b = 0; b < kBuckets; ++b) buckets[b] = DESC_NIL;
  hand = 0;
  started = true;
  zu::files::set_close_hook(&forget_handle);
  debug_check();
}

void stop() {
  if (!started) return;
  zu::files::set_close_hook(nullptr);
  for (uint32_t i = 0; i < table_size; ++i)
    if (table[i].handle) write_back(i, false);
  free_tables();
  failing_writes = false;
}

void forget_handle(uint32_t handle) {
  if (!started || handle == 0) return;
  for (uint32_t i = 0; i < table_size; ++i) {
    if (table[i].handle != handle) continue;
    write_back(i, true);
    // The error block may have run and used the cache: the descriptor is looked at again.
    if (table[i].handle != handle) continue;
    table[i].flags &= ~(kLocked | kHot);
    drop(i);
  }
  debug_check();
}

void check() {
  if (!started) return;
  auto fail_check = [](const char *what) {
    Afail(what, "page cache check", "DISKIO", 0);
  };
  if (hand >= table_size) fail_check("clock hand in the table");
  uint32_t on_chains = 0;
  for (uint32_t b = 0; b < kBuckets; ++b) {
    uint32_t walked = 0;
    for (uint32_t i = buckets[b]; i != DESC_NIL; i = table[i].link) {
      if (i >= table_size || ++walked > table_size) {
        fail_check("chain within the table");
        return;
      }
      const descriptor &d = table[i];
      if (!d.handle) fail_check("only pages in use on a chain");
      if (bucket_of(d.handle, d.offset) != b) fail_check("page on its own bucket");
      for (uint32_t j = d.link; j != DESC_NIL && j < table_size; j = table[j].link)
        if (table[j].handle == d.handle && table[j].offset == d.offset)
          fail_check("one page per handle and offset");
      ++on_chains;
    }
  }
  uint32_t in_use = 0;
  for (uint32_t i = 0; i < table_size; ++i) {
    const descriptor &d = table[i];
    if (d.handle) {
      ++in_use;
      if (!d.buffer || capacity_of(d) < (d.length ? d.length : 1)) fail_check("page buffer");
    } else if (d.buffer || d.flags || d.link != DESC_NIL) {
      fail_check("free descriptor is empty");
    }
  }
  if (in_use != on_chains) fail_check("every page on a chain");
}

}  // namespace zu::diskio

using namespace zu::diskio;

ZU_API int32_t ZU_STDCALL DiskioSLR(uint32_t mode) {
  switch (mode) {
    case ZU_DISKIO_START: start(); break;
    case ZU_DISKIO_FLUSH:
      if (started) write_back_all(true, true);
      debug_check();
      break;
    case ZU_DISKIO_STOP: stop(); break;
    default: break;
  }
  return 0;
}

// The page entries: handle, offset and length, the kind of access they ask for.
#define ZU_PAGE_ENTRY(name, how)                                  \
  ZU_API void *ZU_STDCALL name(uint32_t h, int32_t o, uint32_t n) { \
    return page_entry(h, o, n, kind::how);                          \
  }
ZU_PAGE_ENTRY(PageRead, read)
ZU_PAGE_ENTRY(XPageRead, xread)
ZU_PAGE_ENTRY(PageUpdate, update)
ZU_PAGE_ENTRY(XPageUpdate, xupdate)
ZU_PAGE_ENTRY(PageAppend, append)
ZU_PAGE_ENTRY(PageReadlock, readlock)
#undef ZU_PAGE_ENTRY

ZU_API int32_t ZU_STDCALL PageWrite(uint32_t h, int32_t o) {
  const uint32_t i = started ? lookup(h, o) : DESC_NIL;
  if (i == DESC_NIL) {
    fail(assertion::write_no_desc);
    return 0;
  }
  table[i].flags |= kReferenced | kSecondChance | kHot;
  return 0;
}

ZU_API int32_t ZU_STDCALL PageUnlock(uint32_t h, int32_t o) {
  const uint32_t i = started ? lookup(h, o) : DESC_NIL;
  if (i == DESC_NIL) {
    fail(assertion::unlock_no_desc);
    return 0;
  }
  if (!(table[i].flags & kLocked)) {
    fail(assertion::unlock_not_locked);
    return 0;
  }
  table[i].flags &= ~kLocked;
  return 0;
}

ZU_API int32_t ZU_STDCALL PageFlush(uint32_t h, ZU_LOGIC keep) {
  if (!started) return 0;
  for (uint32_t i = 0; i < table_size; ++i) {
    if (table[i].handle != h) continue;
    write_back(i, true);
    if (!keep && table[i].handle == h && !(table[i].flags & (kLocked | kHot))) drop(i);
  }
  debug_check();
  return 0;
}

ZU_API int32_t ZU_STDCALL PageClear(uint32_t h) {
  if (!started) return 0;
  for (uint32_t i = 0; i < table_size; ++i) {
    if (table[i].handle != h || (table[i].flags & kLocked)) continue;
    table[i].flags &= ~kHot;
    drop(i);
  }
  debug_check();
  return 0;
}

ZU_API uint32_t ZU_STDCALL GetPageGot(void) { return bytes_got; }
ZU_API uint32_t ZU_STDCALL GetPageError(void) { return error_flag; }
ZU_API uint32_t ZU_STDCALL SetPageError(uint32_t value) { return error_flag = value; }
ZU_API uint32_t ZU_STDCALL GetPageRead(void) { return miss_flag; }
ZU_API uint32_t ZU_STDCALL SetPageRead(uint32_t value) { return miss_flag = value; }
