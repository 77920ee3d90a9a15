// zuledbf.cpp: ZULEDBF.RDD, the table driver that every driver chain starts with.
//
// Written against the public driver interface (zuleno/rdd.h) and the runtime's exported file,
// page-cache, date, atom and memory functions, as any outside driver would be. The bytes of
// the file format live in dbf_format.cpp; this file maps them onto the operations of a work
// area.
//
// Each area carries one word after the base record: the address of its table state (a C++
// object made by New and deleted by Release). ZULEDBF is always first in a chain, so that
// word is at offset 968.
//
// The order of calls for one area: RDDINIT, New, [CreateFields, Create →] Open, the
// navigation and field operations, Close, Release.
//
// Records are pages of the shared page cache (one page per record, keyed by the record's
// offset); the header's first 32 bytes and the end-of-file byte are written directly. In
// shared mode every lock drops the table's cached pages and re-reads the record count, and
// every change is written through before its lock is released, so a process sees what
// another committed under its locks.
//
// Relations: every move of an area (Goto, and so GoTop, GoBottom and every skip) positions
// its children, and a new relation positions its child at once; without an order a child
// stands on the record number the relation gives. A table's text in the other code page
// and memo fields both make whole-record copies unavailable (Info code 2): such records are
// copied field by field. A dBase III memo runs to its first 0x1A byte, so a text holding
// one is refused there.
//
// Invariants (asserted by check() in debug builds):
//  1. recno is from 1 to records + 1; recno == records + 1 exactly at the phantom record,
//     which holds a blank buffer and sets fEof;
//  2. hot implies the buffer belongs to recno and the table is writable;
//  3. appended implies hot and recno == records (the new record is counted but not yet in
//     the file);
//  4. every record number in `locks` is from 1 to records, and file_locked excludes locks.
#include "dbf_format.h"

#include <zuleno/zuleno.h>
#include <zuleno/rdd.h>
#include <zuleno/diskio.h>
#include <zuleno/dbcmd.h>
#include <zuleno/dbsort.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#define DRV_API extern "C" __attribute__((visibility("default")))

namespace {

using zudbf::field_desc;
using zudbf::header;
using zudbf::memo_kind;

constexpr uint32_t kStateOffset = ZU_RDD_AREA_SIZE;
// Byte-range locks: the append lock at the base, record n at base + n, the file lock over
// base .. base + kLockSpan (the append lock too: nobody else appends to a locked file). Far
// past the data of any table a 32-bit offset can address.
constexpr uint32_t kLockBase = 1000000000u;
constexpr uint32_t kLockSpan = 1000000000u;
constexpr uint32_t kFileLockLength = kLockSpan + 1;
constexpr int kAppendLockTries = 2000;  // about 10 s of 5 ms waits

// Error codes of this driver: general codes of the runtime; the descriptions are the
// driver's own, under the table-file subcodes of dbcodes.inc, which the nation library has
// no text for (it would replace them).

struct table {
  uint32_t handle = 0;
  uint32_t memo_handle = 0;
  std::string path;       // the file as opened
  std::string memo_path;
  header h;
  std::vector<uint8_t> rec;      // record_len bytes and a zero byte
  uint32_t recno = 0;
  bool valid = false;
  bool hot = false;
  bool appended = false;
  bool shared = false;
  bool readonly = false;
  bool updated = false;          // written since the last header write
  bool file_locked = false;
  bool append_locked = false;    // the append lock is held (shared mode)
  bool oem = false;              // text is stored in the other code page
  bool syncing = false;          // the children of the area are being positioned
  uint32_t per_page = 1;         // records in one page of the cache
  // Pages this area made hot since its last write-back of the cache (see record_page), and
  // the page of the last record read.
  mutable std::unordered_set<uint32_t> written;
  mutable uint32_t last_page = 0xFFFFFFFFu;
  bool direct_always = false;    // ZU_DBF_DIRECT_READS=1 when the table was opened
  std::vector<uint32_t> locks;
  zudbf::memo_file memo;
  std::vector<uint32_t> map;     // area field index -> h.fields index
};

table *state(ZU_AREA *a) { return *reinterpret_cast<table **>(reinterpret_cast<char *>(a) + kStateOffset); }
void set_state(ZU_AREA *a, table *t) {
  *reinterpret_cast<table **>(reinterpret_cast<char *>(a) + kStateOffset) = t;
}

// The file name in the error record must outlive the area.
char g_error_file[ZU_RDD_NAME + 16];

int32_t post(ZU_AREA *a, uint32_t gen, uint32_t sub, const char *desc, const std::string *file = nullptr,
             uint32_t os = 0) {
  ErrInfo *e = _ZUDBErrInfoPtr();
  std::memset(e, 0, sizeof *e);
  e->pszSubSystem = "ZULEDBF";
  e->dwGenCode = gen;
  e->dwSubCode = sub;
  e->dwOsCode = os;
  e->dwSeverity = 2;
  e->fCanDefault = 1;
  e->pszDescription = desc;
  if (file) {
    std::snprintf(g_error_file, sizeof g_error_file, "%s", file->c_str());
    e->pszFileName = g_error_file;
  }
  ZU_RDD_SELF(a, Error)(a, e, 0);
  return -1;
}

uint32_t file_error() { return static_cast<uint32_t>(FError(0)); }

#ifndef NDEBUG
void check(const table &t) {
  assert(t.recno >= 1 && t.recno <= t.h.records + 1);
  assert(!t.hot || (t.valid && !t.readonly));
  assert(!t.appended || (t.hot && t.recno == t.h.records));
  for (uint32_t r : t.locks) assert(r >= 1 && r <= t.h.records);
  assert(!(t.file_locked && !t.locks.empty()));
}
#define CHECK(t) check(t)
#else
#define CHECK(t) ((void)0)
#endif

// --- direct file I/O (header, end-of-file byte, memo files) ----------------------------------
bool read_at(uint32_t h, uint64_t off, void *buf, uint32_t n) {
  if (off > 0x7FFFFFFFu) return false;
  FSeek3(h, static_cast<int32_t>(off), 0);
  return FRead3(h, buf, n) == n;
}
bool write_at(uint32_t h, uint64_t off, const void *buf, uint32_t n) {
  if (off + n > 0x7FFFFFFFu) return false;
  FSeek3(h, static_cast<int32_t>(off), 0);
  return FWrite3(h, buf, n) == n;
}
uint64_t file_size(uint32_t h) { return FSeek3(h, 0, 2); }

struct memo_handle_io : zudbf::memo_io {
  uint32_t h;
  explicit memo_handle_io(uint32_t handle) : h(handle) {}
  uint64_t size() override { return file_size(h); }
  bool read(uint64_t off, void *buf, uint32_t n) override { return read_at(h, off, buf, n); }
  bool write(uint64_t off, const void *buf, uint32_t n) override { return write_at(h, off, buf, n); }
};

uint32_t record_offset(const table &t, uint32_t n) {
  return t.h.header_len + (n - 1) * t.h.record_len;
}

// Writes the table's hot pages back (keeping them cached when keep is set). Once they are
// written no page of this table differs from the file, so direct reads are sound again.
void flush_pages(const table &t, ZU_LOGIC keep) {
  PageFlush(t.handle, keep);
  if (!GetPageError()) t.written.clear();
}

// Records live in pages of per_page whole records (one in shared mode, where another process
// may change the neighbours of a record between our reads and writes; as many as fit in
// 32 KB otherwise). A page that the file does not yet fill keeps the bytes that are there;
// record_page answers the record's bytes inside it, or null when the file does not hold them
// (write: the bytes of a record being appended, the page's length taken to its end).
constexpr uint32_t kPageBytes = 32768;

uint8_t *record_page(const table &t, uint32_t n, bool write, bool append) {
  const uint32_t k = (n - 1) / t.per_page;
  const uint32_t first = k * t.per_page + 1;
  const int32_t off = static_cast<int32_t>(record_offset(t, first));
  const uint32_t len = t.per_page * t.h.record_len;
  const uint32_t at = (n - first) * t.h.record_len;
  const uint32_t end = at + t.h.record_len;
  uint8_t *p = static_cast<uint8_t *>(write ? XPageUpdate(t.handle, off, len) : XPageRead(t.handle, off, len));
  if (!p) return nullptr;
  if (write) t.written.insert(k);
  if (GetPageGot() < end) {
    if (!append) return nullptr;
    if (!PageAppend(t.handle, off, end)) return nullptr;  // the cached page grows to the record's end
  }
  return p + at;
}

bool is_oem_codepage(uint8_t cp) {
  switch (cp) {
    case 0x01: case 0x02: case 0x26: case 0x37: case 0x64: case 0x65: case 0x66:
    case 0x67: case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C:
      return true;
    default:
      return false;
  }
}

// --- header ----------------------------------------------------------------------------------
// In shared mode the record count is another process's too: it is written only under the
// append or file lock, when this process knows the count the file holds.
bool write_header(ZU_AREA *a, table &t) {
  if (t.shared && !t.append_locked && !t.file_locked) {
    t.updated = false;
    return true;
  }
  uint8_t prefix[32];
  if (t.updated) {
    uint32_t today = Today();
    t.h.year = static_cast<uint8_t>(Year(today) - 1900);
    t.h.month = static_cast<uint8_t>(Month(today));
    t.h.day = static_cast<uint8_t>(Day(today));
  }
  zudbf::encode_prefix(t.h, prefix);
  static const uint8_t eof = 0x1A;
  if (!write_at(t.handle, 0, prefix, 32) ||
      !write_at(t.handle, static_cast<uint64_t>(t.h.header_len) + static_cast<uint64_t>(t.h.records) * t.h.record_len,
                &eof, 1)) {
    post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the table header", &t.path, file_error());
    return false;
  }
  t.updated = false;
  return true;
}

// Reads the record count (and date) the file holds now; another process may have appended.
bool refresh_count(ZU_AREA *a, table &t) {
  uint8_t prefix[32];
  if (!read_at(t.handle, 0, prefix, 32)) return post(a, ZU_EG_READ, ZU_DBSUB_FILE_READ, "Cannot read the table header", &t.path, file_error()), false;
  uint32_t records = prefix[4] | (prefix[5] << 8) | (prefix[6] << 16) | (static_cast<uint32_t>(prefix[7]) << 24);
  uint64_t size = file_size(t.handle);
  uint64_t room = size > t.h.header_len ? (size - t.h.header_len) / t.h.record_len : 0;
  if (records > room) records = static_cast<uint32_t>(room);
  if (t.appended) return true;  // our own new record is counted already
  if (t.recno == t.h.records + 1 && !t.hot) t.recno = records + 1;  // the phantom moves along
  t.h.records = records;
  t.h.year = prefix[1];
  t.h.month = prefix[2];
  t.h.day = prefix[3];
  return true;
}

// --- records ---------------------------------------------------------------------------------
// Whether record n is read straight from the file instead of through its page: in exclusive
// mode, for a table larger than half the cache, when the read does not follow the one before
// (a walk in the order of an index visits the pages at random, and a whole page read for
// each record would copy 32 KB to use one record), and only when this area has not changed
// the page since the cache last wrote it back (so the file holds what the cache holds).
// ZU_DBF_DIRECT_READS=1 takes the direct reads for tables of any size.
bool read_direct(const table &t, uint32_t n) {
  if (t.shared || t.per_page < 2) return false;
  const uint32_t k = (n - 1) / t.per_page;
  const bool follows = k == t.last_page || k == t.last_page + 1;
  t.last_page = k;
  if (follows || t.written.count(k)) return false;
  return t.direct_always || static_cast<uint64_t>(t.h.records) * t.h.record_len > 256ull * kPageBytes;
}

bool load(ZU_AREA *a, table &t) {
  if (t.recno < 1 || t.recno > t.h.records) {
    zudbf::blank_record(t.h, t.rec.data());
    t.valid = true;
    return true;
  }
  bool ok;
  if (read_direct(t, t.recno)) {
    ok = read_at(t.handle, record_offset(t, t.recno), t.rec.data(), t.h.record_len);
  } else {
    const void *p = record_page(t, t.recno, false, false);
    ok = p != nullptr;
    if (ok) std::memcpy(t.rec.data(), p, t.h.record_len);
  }
  if (!ok) {
    zudbf::blank_record(t.h, t.rec.data());
    t.valid = false;
    post(a, ZU_EG_READ, ZU_DBSUB_FILE_READ, "Cannot read the record", &t.path, file_error());
    return false;
  }
  t.valid = true;
  return true;
}

// Writes the current record's buffer to its page (and through to the file in shared mode).
int32_t go_cold(ZU_AREA *a, table &t) {
  if (!t.hot) return 0;
  void *p = record_page(t, t.recno, true, t.appended);
  if (!p) return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the record", &t.path, file_error());
  std::memcpy(p, t.rec.data(), t.h.record_len);
  t.hot = false;
  t.appended = false;
  t.updated = true;
  if (t.shared) {
    flush_pages(t, 1);
    if (GetPageError()) return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the record", &t.path, file_error());
    if (!write_header(a, t)) return -1;
  }
  return 0;
}

void position(ZU_AREA *a, table &t, uint32_t n) {
  if (n >= 1 && n <= t.h.records) {
    t.recno = n;
    a->fBof = a->fEof = 0;
  } else {
    t.recno = t.h.records + 1;
    a->fEof = 1;
    a->fBof = 0;
  }
  t.valid = false;
  load(a, t);
}

bool holds_lock(const table &t) {
  return !t.shared || t.file_locked ||
         std::find(t.locks.begin(), t.locks.end(), t.recno) != t.locks.end();
}

int32_t need_writable(ZU_AREA *a, table &t) {
  if (t.readonly) return post(a, ZU_EG_READONLY, ZU_DBSUB_READ_ONLY, "Table is open read-only", &t.path);
  if (!holds_lock(t) && !t.appended)
    return post(a, ZU_EG_NOTLOCKED, ZU_DBSUB_NOT_LOCKED, "Record is not locked", &t.path);
  return 0;
}

// --- text conversions ------------------------------------------------------------------------
uint32_t text_value(const table &t, const uint8_t *p, uint32_t n) {
  if (!t.oem) return Mem2String(p, n);
  std::string s(reinterpret_cast<const char *>(p), n);
  std::string out(n, 0);
  Oem2AnsiBuff(out.data(), s.data(), n);
  return Mem2String(out.data(), n);
}
void store_text(const table &t, uint8_t *dst, const char *src, uint32_t n) {
  if (t.oem) Ansi2OemBuff(reinterpret_cast<char *>(dst), src, n);
  else std::memcpy(dst, src, n);
}

const char *string_of(const USUAL *v, uint32_t *len) {
  if ((v->type & 0x7F) == ZU_T_STRING) {
    if (!v->value) {  // the null string
      *len = 0;
      return "";
    }
    *len = ZuBlockHeader(v->value)->length;
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(v->value));
  }
  if ((v->type & 0x7F) == ZU_T_PSZ && v->value) {
    const char *s = reinterpret_cast<const char *>(static_cast<uintptr_t>(v->value));
    *len = static_cast<uint32_t>(std::strlen(s));
    return s;
  }
  return nullptr;
}
bool number_of(const USUAL *v, double *out) {
  switch (v->type & 0x7F) {
    case ZU_T_LONGINT: *out = static_cast<int32_t>(v->value); return true;
    case ZU_T_FLOAT: std::memcpy(out, reinterpret_cast<const void *>(static_cast<uintptr_t>(v->value)), 8); return true;
    case ZU_T_BYTE: case ZU_T_WORD: case ZU_T_DWORD: *out = v->value; return true;
    case ZU_T_SHORTINT: *out = static_cast<int16_t>(v->value); return true;
    default: return false;
  }
}

memo_kind memo_kind_for(const header &h) { return h.memo; }
const char *memo_ext(memo_kind k) { return k == memo_kind::fpt ? ".FPT" : ".DBT"; }

bool read_memo(ZU_AREA *a, table &t, uint32_t block, std::string &out) {
  if (!t.memo_handle) return post(a, ZU_EG_READ, ZU_DBSUB_MEMO, "Table has no memo file", &t.path), false;
  memo_handle_io io(t.memo_handle);
  if (!t.memo.read(io, block, out)) {
    out.clear();
    post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, "Memo block past the end of the memo file", &t.memo_path);
    return false;
  }
  return true;
}

// Serialises the allocation of memo blocks between processes.
struct memo_lock {
  uint32_t h;
  bool held = false;
  memo_lock(uint32_t handle, bool shared) : h(handle) {
    if (!shared) return;
    for (int i = 0; i < kAppendLockTries && !held; ++i) {
      held = FFLock(h, kLockBase, 1) != 0;
      if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  ~memo_lock() {
    if (held) FFUnLock(h, kLockBase, 1);
  }
};

// --- field values ----------------------------------------------------------------------------
int32_t get_value(ZU_AREA *a, table &t, uint32_t pos, USUAL *v) {
  if (pos < 1 || pos > t.map.size()) return post(a, ZU_EG_ARG, ZU_DBSUB_FIELD_POS, nullptr);
  const uint32_t index = pos - 1;
  if (!t.valid && !load(a, t)) return -1;
  const field_desc &f = t.h.fields[t.map[index]];
  const uint8_t *p = t.rec.data() + f.offset;
  if (zudbf::is_null(t.h, t.rec.data(), f)) {
    *v = USUAL{0, ZU_T_NIL};
    return 0;
  }
  switch (f.type) {
    case 'C':
      *v = USUAL{text_value(t, p, f.length), ZU_T_STRING};
      return 0;
    case 'N': case 'F':
      *v = USUAL{MyDalFloatVal(zudbf::read_number(p, f.length), f.decimals), ZU_T_FLOAT};
      return 0;
    case 'D': {
      uint32_t y, m, d;
      *v = USUAL{zudbf::read_date(p, &y, &m, &d) ? ConDate(y, m, d) : 0u, ZU_T_DATE};
      return 0;
    }
    case 'L': {
      bool known;
      *v = USUAL{zudbf::read_logical(*p, &known) ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    }
    case 'I':
      *v = USUAL{static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24)), ZU_T_LONGINT};
      return 0;
    case 'Y': {
      int64_t c;
      std::memcpy(&c, p, 8);
      *v = USUAL{MyDalFloatVal(static_cast<double>(c) / 10000.0, 4), ZU_T_FLOAT};
      return 0;
    }
    case 'B':
      if (t.h.visual) {
        double d;
        std::memcpy(&d, p, 8);
        *v = USUAL{MyDalFloatVal(d, f.decimals), ZU_T_FLOAT};
        return 0;
      }
      [[fallthrough]];
    case 'M': case 'G': case 'P': case 'W': {
      std::string text;
      uint32_t block = zudbf::read_memo_block(p, f.length);
      if (block && !read_memo(a, t, block, text)) return -1;
      uint32_t n = static_cast<uint32_t>(text.size());
      if (f.type == 'M' && t.oem && n) {
        std::string conv(n, 0);
        Oem2AnsiBuff(conv.data(), text.data(), n);
        text.swap(conv);
      }
      *v = USUAL{Mem2String(text.data(), n), ZU_T_STRING};
      return 0;
    }
    case 'T': {
      uint32_t day = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
      uint32_t ms = p[4] | (p[5] << 8) | (p[6] << 16) | (static_cast<uint32_t>(p[7]) << 24);
      if (day == 0) {
        *v = USUAL{Mem2String("", 0), ZU_T_STRING};
        return 0;
      }
      uint32_t y, m, d;
      zudbf::civil_of(day, &y, &m, &d);
      uint32_t s = (ms + 500) / 1000;
      char buf[32];
      std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02u", y, m, d, s / 3600 % 100, s / 60 % 60, s % 60);
      *v = USUAL{Mem2String(buf, 14), ZU_T_STRING};
      return 0;
    }
    default:
      *v = USUAL{0, ZU_T_NIL};
      return 0;
  }
}

int32_t type_error(ZU_AREA *a, table &t) {
  return post(a, ZU_EG_DATATYPE, ZU_DBSUB_FIELD_TYPE, "Value of the wrong type for the field", &t.path);
}
int32_t width_error(ZU_AREA *a, table &t) {
  return post(a, ZU_EG_TOOLONG, ZU_DBSUB_FIELD_WIDTH, "Value too wide for the field", &t.path);
}

int32_t put_value(ZU_AREA *a, table &t, uint32_t pos, const USUAL *v) {
  if (pos < 1 || pos > t.map.size()) return post(a, ZU_EG_ARG, ZU_DBSUB_FIELD_POS, nullptr);
  const uint32_t index = pos - 1;
  if (t.recno > t.h.records) return 0;  // the phantom record takes no values
  if (int32_t rc = need_writable(a, t)) return rc;
  if (!t.valid && !load(a, t)) return -1;
  const field_desc &f = t.h.fields[t.map[index]];
  uint8_t *p = t.rec.data() + f.offset;
  uint32_t type = v->type & 0x7F;
  if (type == ZU_T_NIL && f.null_bit >= 0) {
    zudbf::set_null(t.h, t.rec.data(), f, true);
    t.hot = true;
    return 0;
  }
  double num;
  uint32_t len;
  const char *s;
  switch (f.type) {
    case 'C':
      if (!(s = string_of(v, &len))) return type_error(a, t);
      std::memset(p, ' ', f.length);
      store_text(t, p, s, std::min(len, f.length));
      break;
    case 'N': case 'F':
      if (!number_of(v, &num)) return type_error(a, t);
      if (!zudbf::write_number(p, f.length, f.decimals, num)) return width_error(a, t);
      break;
    case 'D':
      if (type != ZU_T_DATE) return type_error(a, t);
      if (v->value == 0) zudbf::write_date(p, 0, 0, 0);
      else zudbf::write_date(p, Year(v->value), Month(v->value), Day(v->value));
      break;
    case 'L':
      if (type != ZU_T_LOGIC) return type_error(a, t);
      *p = v->value ? 'T' : 'F';
      break;
    case 'I': {
      if (!number_of(v, &num)) return type_error(a, t);
      if (num < -2147483648.0 || num > 2147483647.0) return width_error(a, t);
      int32_t i = static_cast<int32_t>(num);
      std::memcpy(p, &i, 4);
      break;
    }
    case 'Y': {
      if (!number_of(v, &num)) return type_error(a, t);
      double c = std::round(num * 10000.0);
      if (!(c > -9.2e18 && c < 9.2e18)) return width_error(a, t);
      int64_t i = static_cast<int64_t>(c);
      std::memcpy(p, &i, 8);
      break;
    }
    case 'T': {
      if (!(s = string_of(v, &len))) return type_error(a, t);
      uint32_t day = 0, ms = 0;
      if (len > 0) {
        uint32_t y, m, d;
        if (len < 8 || !zudbf::read_date(reinterpret_cast<const uint8_t *>(s), &y, &m, &d)) return type_error(a, t);
        day = zudbf::julian_of(y, m, d);
        uint32_t hms[3] = {0, 0, 0};
        for (uint32_t i = 0; i < 3 && 8 + 2 * i + 1 < len; ++i) {
          char c1 = s[8 + 2 * i], c2 = s[9 + 2 * i];
          if (c1 < '0' || c1 > '9' || c2 < '0' || c2 > '9') return type_error(a, t);
          hms[i] = (c1 - '0') * 10 + (c2 - '0');
        }
        ms = ((hms[0] * 60 + hms[1]) * 60 + hms[2]) * 1000;
      }
      std::memcpy(p, &day, 4);
      std::memcpy(p + 4, &ms, 4);
      break;
    }
    case 'B':
      if (t.h.visual) {
        if (!number_of(v, &num)) return type_error(a, t);
        std::memcpy(p, &num, 8);
        break;
      }
      [[fallthrough]];
    case 'M': case 'G': case 'P': case 'W': {
      if (type == ZU_T_NIL) {
        s = "";
        len = 0;
      } else if (!(s = string_of(v, &len))) {
        return type_error(a, t);
      }
      if (!t.memo_handle) return post(a, ZU_EG_WRITE, ZU_DBSUB_MEMO, "Table has no memo file", &t.path);
      std::string text(s, len);
      if (f.type == 'M' && t.oem && len) Ansi2OemBuff(text.data(), s, len);
      // A dBase III memo runs to its first end-of-text byte: a text holding one would come
      // back cut short, so it is refused and the field keeps its memo.
      if (t.memo.kind == memo_kind::dbt3 && text.find('\x1A') != std::string::npos)
        return post(a, ZU_EG_DATATYPE, ZU_DBSUB_MEMO, "Memo text holds the byte 0x1A, which this memo file cannot keep",
                    &t.memo_path);
      memo_handle_io io(t.memo_handle);
      memo_lock lock(t.memo_handle, t.shared);
      if (t.shared && !lock.held) return post(a, ZU_EG_NEWLOCKFAIL, ZU_DBSUB_SHARED, "Memo file is locked by another user", &t.memo_path);
      uint32_t block = 0;
      if (!t.memo.write(io, zudbf::read_memo_block(p, f.length), text, &block))
        return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the memo", &t.memo_path, file_error());
      zudbf::write_memo_block(p, f.length, block);
      break;
    }
    default:
      return type_error(a, t);
  }
  zudbf::set_null(t.h, t.rec.data(), f, false);
  t.hot = true;
  return 0;
}

// --- locks -----------------------------------------------------------------------------------
void drop_pages(table &t) { flush_pages(t, 0); }

bool lock_record(ZU_AREA *a, table &t, uint32_t n) {
  if (t.file_locked || std::find(t.locks.begin(), t.locks.end(), n) != t.locks.end()) return true;
  if (!FFLock(t.handle, kLockBase + n, 1)) return false;
  t.locks.push_back(n);
  drop_pages(t);
  t.valid = false;
  return true;
}

int32_t unlock_all(ZU_AREA *a, table &t) {
  int32_t rc = go_cold(a, t);
  if (t.shared) {
    flush_pages(t, 0);
    if (t.updated && !write_header(a, t)) rc = -1;
  }
  for (uint32_t n : t.locks) FFUnLock(t.handle, kLockBase + n, 1);
  t.locks.clear();
  if (t.file_locked) FFUnLock(t.handle, kLockBase, kFileLockLength);
  t.file_locked = false;
  return rc;
}

// --- opening and creating --------------------------------------------------------------------
std::string file_name(const ZU_OPENINFO *r, const char *default_ext) {
  std::string name(r->name, strnlen(r->name, sizeof r->name));
  std::string ext(r->ext, strnlen(r->ext, sizeof r->ext));
  return name + (ext.empty() ? default_ext : ext);
}

std::string memo_name(const std::string &table_path, memo_kind k) {
  std::string base = table_path;
  size_t slash = base.find_last_of('/');
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.resize(dot);
  return base + memo_ext(k);
}

std::string found_path(const std::string &asked) {
  uint32_t s = FPathName();
  if (!s) return asked;
  return std::string(reinterpret_cast<const char *>(static_cast<uintptr_t>(s)), ZuBlockHeader(s)->length);
}

void close_files(table &t) {
  if (t.handle) {
    flush_pages(t, 0);
    FClose(t.handle);
  }
  if (t.memo_handle) FClose(t.memo_handle);
  t.handle = t.memo_handle = 0;
}

uint32_t open_mode(const table &t) {
  return (t.readonly ? ZU_FO_READ : ZU_FO_READWRITE) | (t.shared ? ZU_FO_SHARED : ZU_FO_EXCLUSIVE);
}

int32_t read_structure(ZU_AREA *a, table &t) {
  uint64_t size = file_size(t.handle);
  uint8_t first[32];
  if (size < 32 || !read_at(t.handle, 0, first, 32))
    return post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, zudbf::describe(zudbf::parse_error::truncated), &t.path);
  uint32_t hl = zudbf::claimed_header_length(first);
  if (hl < 33 || hl > size) return post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, zudbf::describe(zudbf::parse_error::header_length), &t.path);
  std::vector<uint8_t> bytes(hl);
  if (!read_at(t.handle, 0, bytes.data(), hl))
    return post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, zudbf::describe(zudbf::parse_error::truncated), &t.path);
  zudbf::parse_error e = zudbf::parse_header(bytes.data(), bytes.size(), size, t.h);
  if (e != zudbf::parse_error::none) return post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, zudbf::describe(e), &t.path);
  return 0;
}

int32_t define_fields(ZU_AREA *a, table &t) {
  t.map.clear();
  for (uint32_t i = 0; i < t.h.fields.size(); ++i)
    if (t.h.fields[i].type != '0') t.map.push_back(i);
  if (int32_t rc = ZU_RDD_SELF(a, SetFieldExtent)(a, static_cast<uint32_t>(t.map.size()))) return rc;
  for (uint32_t i : t.map) {
    const field_desc &f = t.h.fields[i];
    ZU_FIELD r{};
    r.name = SysAddAtomUpperA(f.name);
    r.type = static_cast<uint8_t>(f.type);
    r.length = f.length;
    r.decimals = f.decimals;
    switch (f.type) {
      case 'C': case 'T': r.valueType = ZU_T_STRING; break;
      case 'N': case 'F': case 'Y': r.valueType = ZU_T_FLOAT; break;
      case 'B': r.valueType = t.h.visual ? ZU_T_FLOAT : ZU_T_MEMO; break;
      case 'I': r.valueType = ZU_T_LONGINT; break;
      case 'D': r.valueType = ZU_T_DATE; break;
      case 'L': r.valueType = ZU_T_LOGIC; break;
      case 'M': case 'G': case 'P': case 'W': r.valueType = ZU_T_MEMO; break;
      default: r.valueType = 0; break;
    }
    if (int32_t rc = ZU_RDD_SELF(a, AddField)(a, &r)) return rc;
  }
  return 0;
}

int32_t open_table(ZU_AREA *a, ZU_OPENINFO *r, bool define) {
  table &t = *state(a);
  t.shared = r->shared != 0;
  t.readonly = r->readOnly != 0;
  std::string asked = file_name(r, ".DBF");
  uint32_t h = FxOpen(asked.c_str(), open_mode(t), nullptr);
  if (h == ZU_FILE_BAD || h == 0) {
    uint32_t os = file_error();
    t.path = asked;
    return post(a, ZU_EG_OPEN, ZU_DBSUB_FILE_OPEN, "Cannot open the table", &t.path, os);
  }
  t.handle = h;
  t.path = found_path(asked);
  if (int32_t rc = read_structure(a, t)) {
    close_files(t);
    return rc;
  }
  t.oem = is_oem_codepage(t.h.codepage) ? fANSI_RT != 0 : (t.h.codepage == 0 && !fANSI_RT);
  t.rec.assign(t.h.record_len + 1, 0);
  t.per_page = t.shared ? 1 : std::max<uint32_t>(1, kPageBytes / t.h.record_len);
  const char *direct = std::getenv("ZU_DBF_DIRECT_READS");
  t.direct_always = direct && *direct == '1';
  if (t.h.memo != memo_kind::none) {
    t.memo_path = memo_name(t.path, t.h.memo);
    uint32_t m = FxOpen(t.memo_path.c_str(), open_mode(t), nullptr);
    if (m == ZU_FILE_BAD || m == 0) {
      uint32_t os = file_error();
      close_files(t);
      return post(a, ZU_EG_OPEN, ZU_DBSUB_FILE_OPEN, "Cannot open the memo file", &t.memo_path, os);
    }
    t.memo_handle = m;
    t.memo_path = found_path(t.memo_path);
    memo_handle_io io(m);
    if (!t.memo.open(io, t.h.memo)) {
      close_files(t);
      return post(a, ZU_EG_INTERNAL, ZU_DBSUB_FILE_CORRUPT, "Memo file header is damaged", &t.memo_path);
    }
  }
  if (define) {
    if (int32_t rc = define_fields(a, t)) {
      close_files(t);
      return rc;
    }
  } else {
    t.map.clear();
    for (uint32_t i = 0; i < t.h.fields.size(); ++i)
      if (t.h.fields[i].type != '0') t.map.push_back(i);
  }
  if (int32_t rc = dbaOpen(a, r)) {
    close_files(t);
    return rc;
  }
  t.recno = 1;
  return ZU_RDD_SELF(a, GoTop)(a);
}

bool write_new_file(const std::string &path, const std::vector<uint8_t> &bytes, uint32_t *os) {
  uint32_t h = FCreate2(path.c_str(), 0);
  if (h == ZU_FILE_BAD || h == 0) {
    *os = file_error();
    return false;
  }
  bool ok = FWrite3(h, bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
  *os = ok ? 0 : file_error();
  ok = FClose(h) && ok;
  return ok;
}

// A new, empty table of the structure in `h` (fields laid out) under `path`.
bool create_files(ZU_AREA *a, table &t, const std::string &path) {
  std::vector<uint8_t> bytes = zudbf::build_header(t.h);
  bytes.push_back(0x1A);
  uint32_t os = 0;
  if (!write_new_file(path, bytes, &os)) {
    std::string p = path;
    post(a, ZU_EG_CREATE, ZU_DBSUB_FILE_CREATE, "Cannot create the table", &p, os);
    return false;
  }
  if (t.h.memo != memo_kind::none) {
    std::string mp = memo_name(path, t.h.memo);
    if (!write_new_file(mp, zudbf::memo_file::new_file(t.h.memo, 512), &os)) {
      FErase(path.c_str());  // a table without its memo file could not be opened
      post(a, ZU_EG_CREATE, ZU_DBSUB_FILE_CREATE, "Cannot create the memo file", &mp, os);
      return false;
    }
  }
  return true;
}

// Replaces the open table's files by new ones written beside them (the kept records only),
// so that a crash in the middle leaves the old table whole.
int32_t rewrite(ZU_AREA *a, table &t, bool keep_records) {
  if (t.readonly) return post(a, ZU_EG_READONLY, ZU_DBSUB_READ_ONLY, "Table is open read-only", &t.path);
  if (t.shared) return post(a, ZU_EG_EXCLUSIVE, ZU_DBSUB_SHARED, "Table must be open exclusively", &t.path);
  if (int32_t rc = go_cold(a, t)) return rc;
  flush_pages(t, 0);
  std::string tmp = t.path + ".zu~";
  header nh = t.h;
  nh.records = 0;
  {
    uint32_t h = FCreate2(tmp.c_str(), 0);
    if (h == ZU_FILE_BAD || h == 0) return post(a, ZU_EG_CREATE, ZU_DBSUB_FILE_CREATE, "Cannot create the new table", &tmp, file_error());
    std::vector<uint8_t> hdr(t.h.header_len);
    bool ok = read_at(t.handle, 0, hdr.data(), t.h.header_len) && FWrite3(h, hdr.data(), t.h.header_len) == t.h.header_len;
    std::vector<uint8_t> buf;
    if (keep_records) {
      const uint32_t chunk = std::max<uint32_t>(1, (1u << 20) / t.h.record_len);
      std::vector<uint8_t> in(static_cast<size_t>(chunk) * t.h.record_len);
      for (uint32_t n = 1; ok && n <= t.h.records; n += chunk) {
        uint32_t count = std::min(chunk, t.h.records - n + 1);
        uint32_t bytes = count * t.h.record_len;
        ok = read_at(t.handle, record_offset(t, n), in.data(), bytes);
        buf.clear();
        for (uint32_t i = 0; ok && i < count; ++i) {
          const uint8_t *rp = in.data() + static_cast<size_t>(i) * t.h.record_len;
          if (*rp == '*') continue;
          buf.insert(buf.end(), rp, rp + t.h.record_len);
          ++nh.records;
        }
        if (ok && !buf.empty()) ok = FWrite3(h, buf.data(), static_cast<uint32_t>(buf.size())) == buf.size();
      }
    }
    static const uint8_t eof = 0x1A;
    uint8_t prefix[32];
    uint32_t today = Today();
    nh.year = static_cast<uint8_t>(Year(today) - 1900);
    nh.month = static_cast<uint8_t>(Month(today));
    nh.day = static_cast<uint8_t>(Day(today));
    zudbf::encode_prefix(nh, prefix);
    ok = ok && FWrite3(h, &eof, 1) == 1 && write_at(h, 0, prefix, 32) && FCommit(h);
    uint32_t os = ok ? 0 : file_error();
    FClose(h);
    if (!ok) {
      FErase(tmp.c_str());
      return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the new table", &tmp, os);
    }
  }
  std::string memo_tmp;
  if (!keep_records && t.h.memo != memo_kind::none) {
    memo_tmp = t.memo_path + ".zu~";
    uint32_t os = 0;
    if (!write_new_file(memo_tmp, zudbf::memo_file::new_file(t.h.memo, t.memo.block_size), &os)) {
      FErase(tmp.c_str());
      return post(a, ZU_EG_CREATE, ZU_DBSUB_FILE_CREATE, "Cannot create the new memo file", &memo_tmp, os);
    }
  }
  // Swap the files: closed first (the sharing scheme keeps an open file from being
  // replaced), renamed over the old ones, reopened.
  uint32_t mode = open_mode(t);
  close_files(t);
  std::error_code ec;
  std::filesystem::rename(tmp, t.path, ec);
  if (!ec && !memo_tmp.empty()) std::filesystem::rename(memo_tmp, t.memo_path, ec);
  t.handle = FxOpen(t.path.c_str(), mode, nullptr);
  if (t.handle == ZU_FILE_BAD) t.handle = 0;
  if (t.h.memo != memo_kind::none) {
    t.memo_handle = FxOpen(t.memo_path.c_str(), mode, nullptr);
    if (t.memo_handle == ZU_FILE_BAD) t.memo_handle = 0;
  }
  if (ec) return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot replace the table", &t.path, static_cast<uint32_t>(ec.value()));
  if (!t.handle || (t.h.memo != memo_kind::none && !t.memo_handle))
    return post(a, ZU_EG_OPEN, ZU_DBSUB_FILE_OPEN, "Cannot reopen the table", &t.path, file_error());
  t.h.records = nh.records;
  t.h.year = nh.year;
  t.h.month = nh.month;
  t.h.day = nh.day;
  t.recno = 1;
  return ZU_RDD_SELF(a, GoTop)(a);
}

// --- operations ------------------------------------------------------------------------------
#define OP(name) int32_t ZU_STDCALL op_##name

OP(New)(ZU_AREA *a) {
  set_state(a, new table());
  return dbaNew(a);
}

OP(Release)(ZU_AREA *a) {
  if (table *t = state(a)) {
    close_files(*t);
    delete t;
    set_state(a, nullptr);
  }
  return dbaRelease(a);
}

OP(Open)(ZU_AREA *a, ZU_OPENINFO *r) { return open_table(a, r, true); }

OP(Create)(ZU_AREA *a, ZU_OPENINFO *r) {
  table &t = *state(a);
  t.h = header{};
  for (uint32_t i = 0; i < a->uiFieldCount; ++i) {
    const ZU_FIELD &af = a->fields[i];
    field_desc f{};
    const char *name = SysGetAtomName(af.name);
    std::snprintf(f.name, sizeof f.name, "%.10s", name ? name : "");
    for (char *c = f.name; *c; ++c)
      if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 32);
    f.type = static_cast<char>(af.type);
    f.length = af.length;
    f.decimals = af.decimals;
    t.h.fields.push_back(f);
  }
  const char *why = nullptr;
  std::string path = file_name(r, ".DBF");
  if (!zudbf::layout_fields(t.h, &why)) return post(a, ZU_EG_CREATE, ZU_DBSUB_FILE_CREATE, why, &path);
  uint32_t today = Today();
  t.h.year = static_cast<uint8_t>(Year(today) - 1900);
  t.h.month = static_cast<uint8_t>(Month(today));
  t.h.day = static_cast<uint8_t>(Day(today));
  t.h.codepage = fANSI_RT ? 0x03 : 0x02;
  if (!create_files(a, t, path)) return -1;
  // The area's fields are those CreateFields defined; the file now has them too.
  return open_table(a, r, false);
}

OP(Close)(ZU_AREA *a) {
  table *t = state(a);
  int32_t rc = 0;
  if (t && t->handle) {
    if (go_cold(a, *t)) rc = -1;
    if (!t->readonly) {
      flush_pages(*t, 0);
      if (t->updated && !write_header(a, *t)) rc = -1;
    }
    if (t->shared || !t->locks.empty() || t->file_locked) {
      for (uint32_t n : t->locks) FFUnLock(t->handle, kLockBase + n, 1);
      if (t->file_locked) FFUnLock(t->handle, kLockBase, kFileLockLength);
      t->locks.clear();
      t->file_locked = false;
    }
    close_files(*t);
  }
  if (dbaClose(a)) rc = -1;
  return rc;
}

OP(SysName)(ZU_AREA *a, char *buffer) {
  std::strcpy(buffer, "ZULEDBF");
  return 0;
}

OP(StructSize)(ZU_AREA *a, uint32_t *size) {
  *size = kStateOffset + sizeof(table *);
  return 0;
}

// The children of an area follow each of its moves (a filter of the parent may read them).
// Relations may lead back to this area: while its children are being positioned, a move
// they cause here positions no children again.
int32_t sync_children(ZU_AREA *a) {
  table &t = *state(a);
  if (!a->relations || t.syncing) return 0;
  struct guard {
    bool &flag;
    ~guard() { flag = false; }
  } g{t.syncing = true};
  return ZU_RDD_SELF(a, SyncChildren)(a);
}

OP(Goto)(ZU_AREA *a, uint32_t n) {
  table &t = *state(a);
  if (int32_t rc = go_cold(a, t)) return rc;
  if (t.shared && !refresh_count(a, t)) return -1;
  position(a, t, n);
  CHECK(t);
  return sync_children(a);
}

// Without an order, the value of a relation into this table is the child's record number;
// any other value (or none) leaves the child at its end.
OP(ChildSync)(ZU_AREA *a, ZU_RELINFO *rel) {
  double n = 0;
  if (ZU_RDD_SELF(a, RelEval)(a, rel) != 0 || !number_of(&a->result, &n)) n = 0;
  return op_Goto(a, n >= 1 && n <= 4294967295.0 ? static_cast<uint32_t>(n) : 0);
}

OP(ForceRel)(ZU_AREA *a) { return sync_children(a); }

// A new relation positions its child on the parent's record at once.
OP(SetRel)(ZU_AREA *a, ZU_RELINFO *request) {
  if (int32_t rc = dbaSetRel(a, request)) return rc;
  ZU_RELINFO *r = a->relations;
  while (r && r->next) r = r->next;
  return r ? ZU_RDD_SELF(r->child, ChildSync)(r->child, r) : 0;
}

OP(GotoId)(ZU_AREA *a, USUAL *id) {
  double n;
  if (!number_of(id, &n)) return type_error(a, *state(a));
  return op_Goto(a, n >= 1 && n <= 4294967295.0 ? static_cast<uint32_t>(n) : 0);
}

OP(GoTop)(ZU_AREA *a) {
  table &t = *state(a);
  a->fTop = 1;
  a->fBottom = 0;
  if (int32_t rc = op_Goto(a, 1)) return rc;
  if (t.h.records == 0) {
    a->fBof = a->fEof = 1;
    return 0;
  }
  return ZU_RDD_SELF(a, SkipFilter)(a, 1);
}

OP(GoBottom)(ZU_AREA *a) {
  table &t = *state(a);
  if (int32_t rc = go_cold(a, t)) return rc;
  if (t.shared && !refresh_count(a, t)) return -1;
  a->fTop = 0;
  a->fBottom = 1;
  position(a, t, t.h.records);
  if (int32_t rc = sync_children(a)) return rc;
  if (t.h.records == 0) {
    a->fBof = a->fEof = 1;
    return 0;
  }
  return ZU_RDD_SELF(a, SkipFilter)(a, -1);
}

OP(SkipRaw)(ZU_AREA *a, int32_t n) {
  table &t = *state(a);
  if (n == 0) {
    if (int32_t rc = go_cold(a, t)) return rc;
    t.valid = false;
    return load(a, t) ? 0 : -1;
  }
  if (n > 0) {
    if (a->fEof) return 0;
    uint64_t target = static_cast<uint64_t>(t.recno) + static_cast<uint32_t>(n);
    if (int32_t rc = op_Goto(a, target > t.h.records ? 0 : static_cast<uint32_t>(target))) return rc;
    a->fBof = 0;
    return 0;
  }
  int64_t target = static_cast<int64_t>(t.recno) + n;
  if (target < 1) {
    if (int32_t rc = op_Goto(a, 1)) return rc;
    a->fBof = 1;
    if (t.h.records == 0) a->fEof = 1;
    return 0;
  }
  return op_Goto(a, static_cast<uint32_t>(target));
}

OP(RecCount)(ZU_AREA *a, uint32_t *count) {
  table &t = *state(a);
  if (t.shared && !t.file_locked && !refresh_count(a, t)) return -1;
  *count = t.h.records;
  return 0;
}

OP(RecNo)(ZU_AREA *a, uint32_t *n) {
  *n = state(a)->recno;
  return 0;
}

OP(GetValue)(ZU_AREA *a, uint32_t pos, USUAL *v) { return get_value(a, *state(a), pos, v); }
OP(PutValue)(ZU_AREA *a, uint32_t pos, USUAL *v) { return put_value(a, *state(a), pos, v); }

OP(GetVarLen)(ZU_AREA *a, uint32_t pos, uint32_t *len) {
  table &t = *state(a);
  if (pos < 1 || pos > t.map.size()) return post(a, ZU_EG_ARG, ZU_DBSUB_FIELD_POS, nullptr);
  const uint32_t index = pos - 1;
  const field_desc &f = t.h.fields[t.map[index]];
  if (f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W' || (f.type == 'B' && !t.h.visual)) {
    if (!t.valid && !load(a, t)) return -1;
    std::string text;
    uint32_t block = zudbf::read_memo_block(t.rec.data() + f.offset, f.length);
    if (block && !read_memo(a, t, block, text)) return -1;
    *len = static_cast<uint32_t>(text.size());
  } else {
    *len = f.length;
  }
  return 0;
}

OP(GetRec)(ZU_AREA *a, uint8_t **buffer) {
  table &t = *state(a);
  if (!t.valid && !load(a, t)) return -1;
  *buffer = t.rec.data();
  return 0;
}

OP(PutRec)(ZU_AREA *a, const uint8_t *buffer) {
  table &t = *state(a);
  if (t.recno > t.h.records) return 0;
  if (int32_t rc = need_writable(a, t)) return rc;
  std::memcpy(t.rec.data(), buffer, t.h.record_len);
  t.valid = true;
  t.hot = true;
  return 0;
}

OP(Deleted)(ZU_AREA *a, ZU_LOGIC *flag) {
  table &t = *state(a);
  if (!t.valid && !load(a, t)) return -1;
  *flag = t.rec[0] == '*';
  return 0;
}

int32_t mark(ZU_AREA *a, uint8_t c) {
  table &t = *state(a);
  if (t.recno > t.h.records) return 0;
  if (int32_t rc = need_writable(a, t)) return rc;
  if (!t.valid && !load(a, t)) return -1;
  t.rec[0] = c;
  t.hot = true;
  return 0;
}
OP(Erase)(ZU_AREA *a) { return mark(a, '*'); }
OP(Recall)(ZU_AREA *a) { return mark(a, ' '); }

OP(GoCold)(ZU_AREA *a) { return go_cold(a, *state(a)); }
OP(GoHot)(ZU_AREA *a) {
  table &t = *state(a);
  if (t.recno > t.h.records) return 0;
  if (int32_t rc = need_writable(a, t)) return rc;
  if (!t.valid && !load(a, t)) return -1;
  t.hot = true;
  return 0;
}

OP(Flush)(ZU_AREA *a) {
  table &t = *state(a);
  if (t.readonly) return 0;
  if (int32_t rc = go_cold(a, t)) return rc;
  flush_pages(t, 1);
  if (GetPageError()) return post(a, ZU_EG_WRITE, ZU_DBSUB_FILE_WRITE, "Cannot write the table", &t.path, file_error());
  if (t.updated && !write_header(a, t)) return -1;
  FCommit(t.handle);
  if (t.memo_handle) FCommit(t.memo_handle);
  return 0;
}

OP(Append)(ZU_AREA *a, ZU_LOGIC release) {
  table &t = *state(a);
  if (t.readonly) return post(a, ZU_EG_READONLY, ZU_DBSUB_READ_ONLY, "Table is open read-only", &t.path);
  if (int32_t rc = go_cold(a, t)) return rc;
  if (!t.shared) {
    ++t.h.records;
    t.recno = t.h.records;
    zudbf::blank_record(t.h, t.rec.data());
    t.valid = t.hot = t.appended = true;
    a->fBof = a->fEof = 0;
    CHECK(t);
    return 0;
  }
  // The record locks go; a file lock stays (the records it covers stay writable).
  if (release && !t.file_locked) unlock_all(a, t);
  // Under this area's file lock the append lock is held already (and must not be released
  // apart from it).
  const bool own = t.file_locked;
  bool locked = own;
  for (int i = 0; i < kAppendLockTries && !locked; ++i) {
    locked = FFLock(t.handle, kLockBase, 1) != 0;
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!locked) {
    USUAL yes{1, ZU_T_LOGIC};
    NetErr(1, yes);
    return post(a, ZU_EG_LOCKFAIL, ZU_DBSUB_SHARED, "Cannot lock the table for appending", &t.path);
  }
  t.append_locked = true;
  drop_pages(t);
  int32_t rc = refresh_count(a, t) ? 0 : -1;
  if (rc == 0) {
    ++t.h.records;
    t.recno = t.h.records;
    zudbf::blank_record(t.h, t.rec.data());
    t.valid = t.hot = t.appended = true;
    rc = go_cold(a, t);  // written through with the header while the append lock is held
    if (rc == 0 && !lock_record(a, t, t.recno)) rc = post(a, ZU_EG_NEWLOCKFAIL, ZU_DBSUB_SHARED, "Cannot lock the new record", &t.path);
    t.valid = true;
  }
  t.append_locked = false;
  if (!own) FFUnLock(t.handle, kLockBase, 1);
  a->fBof = a->fEof = 0;
  return rc;
}

OP(Lock)(ZU_AREA *a, ZU_LOCKINFO *r) {
  table &t = *state(a);
  r->result = 0;
  if (!t.shared) {
    r->result = 1;
    return 0;
  }
  if (r->method == 3) {
    if (t.file_locked) {
      r->result = 1;
      return 0;
    }
    if (int32_t rc = unlock_all(a, t)) return rc;
    if (FFLock(t.handle, kLockBase, kFileLockLength)) {
      t.file_locked = true;
      drop_pages(t);
      t.valid = false;
      refresh_count(a, t);
      r->result = 1;
    }
    return 0;
  }
  uint32_t n = r->record ? r->record : t.recno;
  if (r->method == 1) {
    if (int32_t rc = unlock_all(a, t)) return rc;
  } else if (int32_t rc = go_cold(a, t)) {
    return rc;
  }
  refresh_count(a, t);
  if (n < 1 || n > t.h.records) return 0;
  if (lock_record(a, t, n)) {
    r->result = 1;
    if (n == t.recno) t.valid = false;
  }
  return 0;
}

OP(Unlock)(ZU_AREA *a, uint32_t record) {
  table &t = *state(a);
  if (!t.shared) return go_cold(a, t);
  if (record == 0 || t.file_locked) return unlock_all(a, t);
  auto it = std::find(t.locks.begin(), t.locks.end(), record);
  if (it == t.locks.end()) return 0;
  if (int32_t rc = go_cold(a, t)) return rc;
  flush_pages(t, 0);
  if (t.updated && !write_header(a, t)) return -1;
  FFUnLock(t.handle, kLockBase + record, 1);
  t.locks.erase(it);
  return 0;
}

OP(Pack)(ZU_AREA *a) { return rewrite(a, *state(a), true); }
OP(Zap)(ZU_AREA *a) { return rewrite(a, *state(a), false); }

OP(ReadDBHeader)(ZU_AREA *a) { return refresh_count(a, *state(a)) ? 0 : -1; }
OP(WriteDBHeader)(ZU_AREA *a) {
  table &t = *state(a);
  if (t.readonly) return 0;
  t.updated = true;
  return write_header(a, t) ? 0 : -1;
}

bool has_memo_field(const table &t) {
  for (const auto &f : t.h.fields)
    if (f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W' || (f.type == 'B' && !t.h.visual))
      return true;
  return false;
}

uint32_t string_usual(const char *s) { return Mem2String(s, static_cast<uint32_t>(std::strlen(s))); }

OP(Info)(ZU_AREA *a, uint32_t code, USUAL *v) {
  table &t = *state(a);
  switch (code) {
    case 1:  // is a table of this family
      *v = USUAL{1, ZU_T_LOGIC};
      return 0;
    case 2:  // whole records can be copied: only without memo fields, and only when the
             // stored bytes are the text (a table in the other code page holds it converted)
      *v = USUAL{has_memo_field(t) || t.oem ? 0u : 1u, ZU_T_LOGIC};
      return 0;
    case 3:
      *v = USUAL{t.h.header_len, ZU_T_LONGINT};
      return 0;
    case 4: {
      uint32_t y = 1900u + t.h.year;
      if (y < 1950) y += 100;  // two-digit years of tools that store them so
      *v = USUAL{t.h.month >= 1 && t.h.month <= 12 && t.h.day >= 1 && t.h.day <= 31 ? ConDate(y, t.h.month, t.h.day) : 0u, ZU_T_DATE};
      return 0;
    }
    case 5: case 6:
      *v = USUAL{string_usual(""), ZU_T_STRING};
      return 0;
    case 7:  // one record of the file, deletion flag included, as the record commands read it
      *v = USUAL{t.h.record_len + 1, ZU_T_LONGINT};
      return 0;
    case 9:
      *v = USUAL{string_usual(".DBF"), ZU_T_STRING};
      return 0;
    case 10:
      *v = USUAL{string_usual(t.path.c_str()), ZU_T_STRING};
      return 0;
    case 20:
      *v = USUAL{t.file_locked || !t.shared ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    case 23:
      *v = USUAL{t.handle, ZU_T_PTR};
      return 0;
    case 31:
      *v = USUAL{static_cast<uint32_t>(t.locks.size()), ZU_T_LONGINT};
      return 0;
    case 32:
      *v = USUAL{t.valid ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    case 35:
      *v = USUAL{kLockBase, ZU_T_LONGINT};
      return 0;
    case 36:
      *v = USUAL{t.shared ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    case 37:
      *v = USUAL{string_usual(memo_ext(t.h.memo == memo_kind::none ? memo_kind::dbt3 : t.h.memo)), ZU_T_STRING};
      return 0;
    case 38:
      *v = USUAL{t.memo_handle, ZU_T_PTR};
      return 0;
    case 39:
      *v = USUAL{t.h.memo == memo_kind::none ? 0u : t.memo.block_size, ZU_T_LONGINT};
      return 0;
    default:
      return dbaInfo(a, code, v);
  }
}

OP(RecInfo)(ZU_AREA *a, USUAL *id, uint32_t code, USUAL *v) {
  table &t = *state(a);
  double n = t.recno;
  if (id && (id->type & 0x7F) != ZU_T_NIL && !number_of(id, &n)) return type_error(a, t);
  uint32_t rn = n >= 1 && n <= 4294967295.0 ? static_cast<uint32_t>(n) : 0;
  switch (code) {
    case 1: {  // deleted
      if (rn == t.recno) {
        if (!t.valid && !load(a, t)) return -1;
        *v = USUAL{t.rec[0] == '*' ? 1u : 0u, ZU_T_LOGIC};
        return 0;
      }
      if (rn < 1 || rn > t.h.records) {
        *v = USUAL{0, ZU_T_LOGIC};
        return 0;
      }
      const uint8_t *p = record_page(t, rn, false, false);
      if (!p) return post(a, ZU_EG_READ, ZU_DBSUB_FILE_READ, "Cannot read the record", &t.path, file_error());
      *v = USUAL{*p == '*' ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    }
    case 2:
      *v = USUAL{!t.shared || t.file_locked || std::find(t.locks.begin(), t.locks.end(), rn) != t.locks.end() ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    case 3:
      *v = USUAL{t.h.record_len, ZU_T_LONGINT};
      return 0;
    case 5:
      *v = USUAL{t.hot ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    case 6:  // refresh the buffer from the file
      if (int32_t rc = go_cold(a, t)) return rc;
      if (t.shared) drop_pages(t);
      t.valid = false;
      return load(a, t) ? 0 : -1;
    default:
      return dbaRecInfo(a, id, code, v);
  }
}


// --- sorting ---------------------------------------------------------------------------------
bool is_block(const USUAL &u) {
  const uint32_t ty = u.type & 0xFFu;
  return (ty == ZU_T_CODEBLOCK && u.value) || ty == ZU_T_OBJECT;
}
// A condition holds unless its block answers FALSE; no block always holds.
bool holds(const USUAL &block) {
  if (!is_block(block)) return true;
  const USUAL r = ZuUsualOf(CEval(1, block));
  return !((r.type & 0xFFu) == ZU_T_LOGIC && r.value == 0);
}

// The records of a scope, in the order the area's Skip visits them.
int32_t scope_records(ZU_AREA *a, const ZU_SCOPEINFO &s, std::vector<uint32_t> &out) {
  table &t = *state(a);
  int64_t limit = -1;
  if ((s.record.type & 0xFFu) != ZU_T_NIL) {
    double n = 0;
    number_of(&s.record, &n);
    if (int32_t rc = op_Goto(a, n >= 1 && n <= 4294967295.0 ? static_cast<uint32_t>(n) : 0)) return rc;
    limit = 1;
  } else if (s.next != 0) {
    limit = s.next < 1 ? 0 : s.next;
  } else if (!is_block(s.whileBlock) && !s.rest) {
    if (int32_t rc = ZU_RDD_SELF(a, GoTop)(a)) return rc;
  }
  while (!a->fEof && limit != 0) {
    if (is_block(s.whileBlock) && !holds(s.whileBlock)) break;
    if (holds(s.forBlock)) out.push_back(t.recno);
    if (limit > 0) --limit;
    if (int32_t rc = ZU_RDD_SELF(a, Skip)(a, 1)) return rc;
  }
  return 0;
}

// Sort keys are bytes that compare in the order of their values: text as it stands (the
// nation collation compares it), numbers as eight bytes of an order-preserving image of the
// double, dates and logicals as their bytes.
struct sort_key {
  const field_desc *f;
  uint32_t offset;   // in the sort record
  uint32_t length;
  uint32_t flags;
};

void encode_key(const table &t, const uint8_t *rec, const sort_key &k, uint8_t *out) {
  const uint8_t *p = rec + k.f->offset;
  switch (k.f->type) {
    case 'N': case 'F': case 'I': case 'Y': case 'B': {
      double d;
      if (k.f->type == 'I') {
        int32_t i;
        std::memcpy(&i, p, 4);
        d = i;
      } else if (k.f->type == 'Y') {
        int64_t c;
        std::memcpy(&c, p, 8);
        d = static_cast<double>(c);
      } else if (k.f->type == 'B') {
        std::memcpy(&d, p, 8);
      } else {
        d = zudbf::read_number(p, k.f->length);
      }
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      bits = (bits >> 63) ? ~bits : bits | (1ull << 63);
      for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
      return;
    }
    default:
      std::memcpy(out, p, k.length);
      return;
  }
}

struct sort_output {
  ZU_AREA *a;
  ZU_SORTINFO *req;
  uint32_t recno_offset;
  int32_t rc = 0;
};

void ZU_STDCALL deliver(const void *record, void *arg) {
  sort_output &o = *static_cast<sort_output *>(arg);
  if (o.rc) return;
  const uint8_t *p = static_cast<const uint8_t *>(record) + o.recno_offset;
  const uint32_t n = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  o.rc = op_Goto(o.a, n);
  if (o.rc == 0) o.rc = ZU_RDD_SELF(o.a, TransRec)(o.a, &o.req->trans);
}

struct sort_guard {
  ZU_SORTCTL *ctl;
  ~sort_guard() { SortEnd(ctl); }
};

constexpr uint32_t kSortBudgetKB = 64 * 1024;

OP(Sort)(ZU_AREA *a, ZU_SORTINFO *req) {
  table &t = *state(a);
  if (int32_t rc = go_cold(a, t)) return rc;
  std::vector<sort_key> keys;
  uint32_t size = 0;
  for (uint32_t i = 0; i < req->keyCount; ++i) {
    const uint32_t pos = req->keys[i].field;
    if (pos < 1 || pos > t.map.size()) return post(a, ZU_EG_ARG, ZU_DBSUB_FIELD_POS, nullptr);
    const field_desc &f = t.h.fields[t.map[pos - 1]];
    sort_key k{&f, size, f.length, req->keys[i].flags & (ZU_SF_NOCASE | ZU_SF_BYTES | ZU_SF_DESCEND)};
    switch (f.type) {
      case 'N': case 'F': case 'I': case 'Y':
        k.length = 8;
        k.flags = (k.flags & ZU_SF_DESCEND) | ZU_SF_BYTES;
        break;
      case 'B':
        if (!t.h.visual) return post(a, ZU_EG_DATATYPE, ZU_DBSUB_FIELD_TYPE, "Memo fields cannot be sort keys", &t.path);
        k.length = 8;
        k.flags = (k.flags & ZU_SF_DESCEND) | ZU_SF_BYTES;
        break;
      case 'M': case 'G': case 'P': case 'W':
        return post(a, ZU_EG_DATATYPE, ZU_DBSUB_FIELD_TYPE, "Memo fields cannot be sort keys", &t.path);
      case 'C':
        break;
      default:
        k.flags = (k.flags & ZU_SF_DESCEND) | ZU_SF_BYTES;
        break;
    }
    keys.push_back(k);
    size += k.length;
  }
  const uint32_t recno_offset = size;
  size += 4;  // the record number: equal keys keep the table's order

  std::vector<uint32_t> recs;
  if (int32_t rc = scope_records(a, req->trans.scope, recs)) return rc;

  ZU_SORTCTL ctl;
  if (SortInit(&ctl, static_cast<uint32_t>(recs.size()), size, static_cast<uint32_t>(keys.size()) + 1, kSortBudgetKB))
    return -1;
  sort_guard guard{&ctl};
  for (uint32_t i = 0; i < keys.size(); ++i)
    if (SortSetField(&ctl, i, keys[i].offset, keys[i].length, keys[i].flags)) return -1;
  if (SortSetField(&ctl, static_cast<uint32_t>(keys.size()), recno_offset, 4, ZU_SF_BYTES)) return -1;
  size_t done = 0;
  while (done < recs.size()) {
    if (SortAdvance(&ctl)) return -1;
    ZU_SORTRUN *run = ZuSortRun(&ctl, ctl.current);
    const size_t k = std::min<size_t>(run->perBuffer, recs.size() - done);
    uint8_t *out = static_cast<uint8_t *>(run->buffer);
    for (size_t i = 0; i < k; ++i, out += size) {
      const uint32_t n = recs[done + i];
      const uint8_t *rp = record_page(t, n, false, false);
      if (!rp) return post(a, ZU_EG_READ, ZU_DBSUB_FILE_READ, "Cannot read the record", &t.path, file_error());
      for (const sort_key &key : keys) encode_key(t, rp, key, out + key.offset);
      out[recno_offset] = static_cast<uint8_t>(n >> 24);
      out[recno_offset + 1] = static_cast<uint8_t>(n >> 16);
      out[recno_offset + 2] = static_cast<uint8_t>(n >> 8);
      out[recno_offset + 3] = static_cast<uint8_t>(n);
    }
    if (SortSort(&ctl)) return -1;
    done += k;
  }
  sort_output o{a, req, recno_offset};
  if (SortComplete(&ctl, kSortBudgetKB, deliver, &o)) return o.rc ? o.rc : -1;
  return o.rc;
}

// --- the entry points ------------------------------------------------------------------------
struct slot {
  uint32_t index;
  ZU_RDDFUNC fn;
};
#define SLOT(name) {ZU_RDDS_##name, reinterpret_cast<ZU_RDDFUNC>(&op_##name)}
const slot kSlots[] = {
    SLOT(New),       SLOT(Release),   SLOT(Open),     SLOT(Create),   SLOT(Close),
    SLOT(SysName),   SLOT(StructSize), SLOT(Goto),    SLOT(GotoId),   SLOT(GoTop),
    SLOT(GoBottom),  SLOT(SkipRaw),   SLOT(RecCount), SLOT(RecNo),    SLOT(GetValue),
    SLOT(PutValue),  SLOT(GetVarLen), SLOT(GetRec),   SLOT(PutRec),   SLOT(Deleted),
    SLOT(Erase),     SLOT(Recall),    SLOT(GoCold),   SLOT(GoHot),    SLOT(Flush),
    SLOT(Append),    SLOT(Lock),      SLOT(Unlock),   SLOT(Pack),     SLOT(Zap),
    SLOT(ReadDBHeader), SLOT(WriteDBHeader), SLOT(Info), SLOT(RecInfo), SLOT(Sort),
    SLOT(ChildSync), SLOT(ForceRel), SLOT(SetRel),
};

}  // namespace

DRV_API int32_t ZU_STDCALL RDDINIT(uint32_t version, ZU_RDDFUNC *table, uint32_t *area_size,
                                   uint32_t area, ErrInfo *error) {
  if (version != ZU_RDD_VERSION || *area_size != ZU_RDD_AREA_SIZE) {
    // The table driver keeps its state right after the base record: it must come first.
    error->dwGenCode = ZU_EG_WRONGOPS;
    error->dwSubCode = ZU_DBSUB_DRIVER_NOINIT;
    error->dwSeverity = 2;
    error->pszSubSystem = "ZULEDBF";
    error->pszDescription = version != ZU_RDD_VERSION ? "Driver interface version not supported"
                                                       : "ZULEDBF must be the first driver of a chain";
    return -1;
  }
  for (const slot &s : kSlots) table[s.index] = s.fn;
  *area_size = kStateOffset + sizeof(void *);
  return 0;
}
