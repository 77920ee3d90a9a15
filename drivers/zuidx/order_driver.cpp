// order_driver.cpp: the order operations of a work area over the index engine (zuidx), built
// twice: KORVEL.RDD (ZU_ORDER_BAGS 0: one order per index file, extension .KIX) and
// QUILLO.RDD (ZU_ORDER_BAGS 1: order bags of several named tags, extension .QIX; the bag of
// the table's own name is opened with the table and holds the orders made without a bag
// name).
//
// The driver follows the table driver in its chain. RDDINIT keeps the entries it finds as
// the "super" table and replaces the order, navigation and change operations; its per-area
// state is one pointer at the area size it is given.
//
// Key upkeep: the first change of a record (PutValue, PutRec, GoHot, Erase, Recall) takes
// the record's keys in every open order as they were; Append marks a new record. go_cold
// writes the record through the table driver and then moves the entries whose key or FOR
// result changed. Every operation that may let the table driver move off the record calls
// go_cold first, because the table driver writes its record itself without asking us.
//
// Shared mode: each index operation runs under the index file's lock (IndexExclLock on a
// byte far past the pages); taking it re-reads the header and drops the cached pages when
// another process committed a change; releasing it writes the pages through and marks the
// file clean. A file whose dirty flag is set when it is opened (or found under the lock) was
// left by a process that died while changing it: it is rebuilt from the table when the
// table is open exclusively and writable, and refused otherwise.
//
// Invariants (checked in debug builds):
//  1. focus is null or one of the orders of the open bags;
//  2. pending implies pending_rec is a record of the table and old holds one slot per order;
//  3. cur_valid implies cur is the entry of the current record in the focus order.
#include "zuidx.h"

#include <zuleno/zuleno.h>
#include <zuleno/rdd.h>
#include <zuleno/dbcmd.h>
#include <zuleno/dbsort.h>
#include <zuleno/diskio.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#define DRV_API extern "C" __attribute__((visibility("default")))

#ifndef ZU_ORDER_BAGS
#define ZU_ORDER_BAGS 0
#endif

namespace {

#if ZU_ORDER_BAGS
constexpr const char *kDriver = "QUILLO";
constexpr const char *kExt = ".QIX";
#else
constexpr const char *kDriver = "KORVEL";
constexpr const char *kExt = ".KIX";
#endif
// The index lock: one byte far past any page a 32-bit offset addresses in this format.
constexpr uint32_t kIndexLockBase = 0x7FFFFFF0u;
constexpr uint32_t kIndexLockWaits = 20000;  // 1 ms each
// Order-information code of this driver: the consistency check of the focus order (TRUE,
// or a STRING naming the fault).
constexpr uint32_t kInfoCheck = 900;

ZU_RDDFUNC g_super[ZU_RDD_TABLE_WORDS];
uint32_t g_offset = 0;
#define SUPER(name) ((ZU_RDDOP_##name)g_super[ZU_RDDS_##name])

struct bag;
struct order {
  bag *b = nullptr;
  uint32_t tag = 0;            // index in b->f.tags
  USUAL blocks[2] = {};        // key block, FOR block (registered with the collector)
  std::vector<uint8_t> scope[2];  // top and bottom scope keys
  uint32_t scope_len[2] = {0, 0};
  bool has_scope[2] = {false, false};
  USUAL scope_value[2] = {};   // the values as given (registered)
  order() { RegisterKid(blocks, 2, 1); RegisterKid(scope_value, 2, 1); }
  ~order() { UnRegisterKid(blocks); UnRegisterKid(scope_value); }
  order(const order &) = delete;
  order &operator=(const order &) = delete;
  zuidx::tag_info &info();
};
struct bag {
  std::string path;
  zuidx::index_file f;
  bool locked = false;
  bool production = false;
  std::vector<std::unique_ptr<order>> orders;
};
zuidx::tag_info &order::info() { return b->f.tags[tag]; }

struct old_key {
  bool in = false;     // FOR held
  zuidx::entry e;
};

struct state {
  std::vector<std::unique_ptr<bag>> bags;
  order *focus = nullptr;
  zuidx::entry cur;
  bool cur_valid = false;
  zuidx::cursor at;            // where cur was last seen; checked against cur before use
  bool pending = false, pending_new = false;
  uint32_t pending_rec = 0;
  std::vector<old_key> old;
  ZU_ORDERCOND cond{};
  bool has_cond = false;
  USUAL cond_blocks[2] = {};   // FOR and WHILE of the pending condition
  std::string cond_for;
  bool busy = false;           // table driver repacking: navigation in natural order
  bool shared = false, readonly = false;
  std::string table_base;      // drive, directory and name of the table
  state() { RegisterKid(cond_blocks, 2, 1); }
  ~state() { UnRegisterKid(cond_blocks); }
  std::vector<order *> all() {
    std::vector<order *> v;
    for (auto &b : bags)
      for (auto &o : b->orders) v.push_back(o.get());
    return v;
  }
};

// Navigation in natural order for the length of a scope, whatever way it is left (the
// program's blocks run inside it and may leave by BREAK).
struct natural_order {
  state &s;
  bool was;
  explicit natural_order(state &st) : s(st), was(st.busy) { s.busy = true; }
  ~natural_order() { s.busy = was; }
  natural_order(const natural_order &) = delete;
  natural_order &operator=(const natural_order &) = delete;
};

#ifndef NDEBUG
void check(state &s) {
  std::vector<order *> all = s.all();
  assert(!s.focus || std::find(all.begin(), all.end(), s.focus) != all.end());
  assert(!s.pending || s.pending_new || s.old.size() == all.size());
  assert(!s.cur_valid || (s.focus && s.cur.size() == s.focus->info().entry()));
}
#define CHECK(s) check(s)
#else
#define CHECK(s) ((void)0)
#endif

state *st(ZU_AREA *a) { return *reinterpret_cast<state **>(reinterpret_cast<char *>(a) + g_offset); }
void set_st(ZU_AREA *a, state *s) { *reinterpret_cast<state **>(reinterpret_cast<char *>(a) + g_offset) = s; }

char g_error_file[ZU_RDD_NAME + 16];
std::string g_error_text;

int32_t post(ZU_AREA *a, uint32_t gen, uint32_t sub, const std::string &desc, const std::string &file = {}) {
  ErrInfo *e = _ZUDBErrInfoPtr();
  std::memset(e, 0, sizeof *e);
  e->pszSubSystem = kDriver;
  e->dwGenCode = gen;
  e->dwSubCode = sub;
  e->dwSeverity = 2;
  e->fCanDefault = 1;
  g_error_text = desc;
  e->pszDescription = g_error_text.c_str();
  if (!file.empty()) {
    std::snprintf(g_error_file, sizeof g_error_file, "%s", file.c_str());
    e->pszFileName = g_error_file;
  }
  ZU_RDD_SELF(a, Error)(a, e, 0);
  return -1;
}
int32_t index_error(ZU_AREA *a, bag &b) {
  return post(a, ZU_EG_READ, ZU_DBSUB_INDEX_FILE, "Index file damaged: " + b.f.why, b.path);
}

bool is_block(const USUAL &u) {
  const uint32_t ty = u.type & 0xFFu;
  return (ty == ZU_T_CODEBLOCK && u.value) || ty == ZU_T_OBJECT;
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}
std::string base_name(const std::string &path) {
  std::string n = std::filesystem::path(path).filename().string();
  size_t dot = n.rfind('.');
  return dot == std::string::npos ? n : n.substr(0, dot);
}
std::string with_ext(std::string p) {
  const std::string n = std::filesystem::path(p).filename().string();
  if (n.find('.') == std::string::npos) p += kExt;
  return p;
}
const char *string_of(const USUAL &v, uint32_t *len) {
  const uint32_t ty = v.type & 0x7Fu;
  if (ty == ZU_T_STRING) {
    if (!v.value) { *len = 0; return ""; }
    *len = ZuBlockHeader(v.value)->length;
    return reinterpret_cast<const char *>(static_cast<uintptr_t>(v.value));
  }
  if (ty == ZU_T_PSZ && v.value) {
    const char *s = reinterpret_cast<const char *>(static_cast<uintptr_t>(v.value));
    *len = static_cast<uint32_t>(std::strlen(s));
    return s;
  }
  return nullptr;
}
bool number_of(const USUAL &v, double *out) {
  switch (v.type & 0x7Fu) {
    case ZU_T_LONGINT: *out = static_cast<int32_t>(v.value); return true;
    case ZU_T_FLOAT: std::memcpy(out, reinterpret_cast<const void *>(static_cast<uintptr_t>(v.value)), 8); return true;
    default: return false;
  }
}
uint32_t string_usual(const std::string &s) { return Mem2String(s.data(), static_cast<uint32_t>(s.size())); }

// --- keys --------------------------------------------------------------------------------
// The key bytes of a value for a tag: text padded with blanks (n: the bytes given, for a
// partial seek), numbers as an order-preserving image of the double, dates big-endian,
// logicals one byte. False when the value has the wrong type.
bool encode(const zuidx::tag_info &t, const USUAL &v, uint8_t *out, uint32_t *n) {
  *n = t.keylen;
  switch (t.type) {
    case 'C': {
      uint32_t len;
      const char *s = string_of(v, &len);
      if (!s) return false;
      const uint32_t k = std::min<uint32_t>(len, t.keylen);
      std::memcpy(out, s, k);
      std::memset(out + k, ' ', t.keylen - k);
      *n = k;
      return true;
    }
    case 'N': {
      double d;
      if (!number_of(v, &d)) return false;
      if (d == 0) d = 0;  // -0 sorts with 0
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      bits = (bits >> 63) ? ~bits : bits | (1ull << 63);
      for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
      return true;
    }
    case 'D':
      if ((v.type & 0x7Fu) != ZU_T_DATE) return false;
      zuidx::put_recno(out, v.value);
      return true;
    case 'L':
      if ((v.type & 0x7Fu) != ZU_T_LOGIC) return false;
      out[0] = v.value ? 1 : 0;
      return true;
  }
  return false;
}
// The value of a key's bytes.
USUAL decode(const zuidx::tag_info &t, const uint8_t *k) {
  switch (t.type) {
    case 'C': return USUAL{Mem2String(k, t.keylen), ZU_T_STRING};
    case 'N': {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | k[i];
      bits = (bits >> 63) ? bits & ~(1ull << 63) : ~bits;
      double d;
      std::memcpy(&d, &bits, 8);
      return USUAL{MyDalFloatVal(d, 2), ZU_T_FLOAT};
    }
    case 'D': return USUAL{zuidx::get_recno(k), ZU_T_DATE};
    default: return USUAL{k[0] ? 1u : 0u, ZU_T_LOGIC};
  }
}

// Evaluates a block in the area; the value is in a->result.
bool eval(ZU_AREA *a, USUAL *block) { return ZU_RDD_SELF(a, EvalBlock)(a, block) == 0; }

uint32_t recno_of(ZU_AREA *a) {
  uint32_t n = 0;
  SUPER(RecNo)(a, &n);
  return n;
}
uint32_t count_of(ZU_AREA *a) {
  uint32_t n = 0;
  SUPER(RecCount)(a, &n);
  return n;
}

// The entry of the current record in order o, and whether its FOR holds.
int32_t key_of(ZU_AREA *a, order &o, old_key &out) {
  zuidx::tag_info &t = o.info();
  out.in = true;
  if (is_block(o.blocks[1])) {
    if (!eval(a, &o.blocks[1])) return -1;
    out.in = !((a->result.type & 0xFFu) == ZU_T_LOGIC && a->result.value == 0);
  }
  out.e.assign(t.entry(), 0);
  if (!eval(a, &o.blocks[0])) return -1;
  uint32_t n;
  if (!encode(t, a->result, out.e.data(), &n))
    return post(a, ZU_EG_DATATYPE, ZU_DBSUB_INDEX_KEY, "Key expression gives a value of another type: " + t.expr, o.b->path);
  zuidx::put_recno(out.e.data() + t.keylen, recno_of(a));
  return 0;
}

// --- locks and changes ----------------------------------------------------------------------
// Takes the index lock, waiting for another process that holds it.
bool take_lock(const ZU_LOCKDESC &d) {
  for (uint32_t i = 0; i < kIndexLockWaits; ++i) {
    if (IndexExclLock(&d)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

ZU_LOCKDESC lock_desc(bag &b) {
  ZU_LOCKDESC d{};
  d.handle = b.f.handle;
  d.tries = 1;
  d.base = kIndexLockBase;
  return d;
}

int32_t lock(ZU_AREA *a, state &s, bag &b) {
  if (!s.shared || b.locked) return 0;
  ZU_LOCKDESC d = lock_desc(b);
  if (!take_lock(d)) return post(a, ZU_EG_LOCKFAIL, ZU_DBSUB_INDEX_LOCK, "Cannot lock the index", b.path);
  b.locked = true;
  bool dirty = false;
  if (!zuidx::refresh(b.f, &dirty)) {
    IndexExclUnlock(&d);
    b.locked = false;
    return index_error(a, b);
  }
  if (dirty) {
    IndexExclUnlock(&d);
    b.locked = false;
    return post(a, ZU_EG_READ, ZU_DBSUB_INDEX_DIRTY, "Index left unfinished by a process that stopped; reindex it", b.path);
  }
  return 0;
}
int32_t unlock(ZU_AREA *a, state &s, bag &b) {
  int32_t rc = 0;
  if (!zuidx::end_change(b.f)) rc = index_error(a, b);
  if (s.shared && b.locked) {
    ZU_LOCKDESC d = lock_desc(b);
    IndexExclUnlock(&d);
    b.locked = false;
  }
  return rc;
}
// Holds a bag's lock for a scope (shared mode only); a guard inside another one's scope
// leaves the lock to the outer guard.
struct bag_lock {
  ZU_AREA *a;
  state &s;
  bag *b;
  bool nested;
  int32_t rc;
  bag_lock(ZU_AREA *area, state &st_, bag *bg)
      : a(area), s(st_), b(bg), nested(bg && bg->locked), rc(bg ? lock(area, st_, *bg) : 0) {}
  ~bag_lock() {
    if (b && rc == 0 && s.shared && !nested) unlock(a, s, *b);
  }
};

int32_t change(ZU_AREA *a, bag &b) {
  if (!zuidx::begin_change(b.f)) return index_error(a, b);
  return 0;
}

// Adds an entry to an order; in a UNIQUE order only the lowest record of a key is kept.
int32_t add_entry(ZU_AREA *a, order &o, const zuidx::entry &e) {
  zuidx::tag_info &t = o.info();
  bag &b = *o.b;
  if (t.flags & zuidx::kUnique) {
    zuidx::cursor c;
    if (zuidx::seek_first(b.f, t, e.data(), t.keylen, nullptr, c) == zuidx::rc::error) return index_error(a, b);
    if (c.page) {
      zuidx::entry there;
      if (zuidx::read(b.f, t, c, there) != zuidx::rc::ok) return index_error(a, b);
      if (zuidx::key_cmp(t, there.data(), e.data(), t.keylen) == 0) {
        if (zuidx::get_recno(there.data() + t.keylen) <= zuidx::get_recno(e.data() + t.keylen)) return 0;
        if (zuidx::remove(b.f, t, there.data()) == zuidx::rc::error) return index_error(a, b);
      }
    }
  }
  if (zuidx::insert(b.f, t, e.data()) != zuidx::rc::ok) return index_error(a, b);
  return 0;
}

// In a UNIQUE order, the record that now holds a key whose entry went: the lowest other
// record with that key and FOR, found by reading the table.
int32_t refill_unique(ZU_AREA *a, order &o, const zuidx::entry &gone) {
  zuidx::tag_info &t = o.info();
  const uint32_t here = recno_of(a), n = count_of(a);
  int32_t rc = 0;
  for (uint32_t r = 1; r <= n && rc == 0; ++r) {
    if (r == here) continue;
    if ((rc = SUPER(Goto)(a, r)) != 0) break;
    old_key k;
    if ((rc = key_of(a, o, k)) != 0) break;
    if (k.in && zuidx::key_cmp(t, k.e.data(), gone.data(), t.keylen) == 0) {
      rc = add_entry(a, o, k.e);
      break;
    }
  }
  int32_t rc2 = SUPER(Goto)(a, here);
  return rc ? rc : rc2;
}

int32_t capture(ZU_AREA *a, state &s);

// Writes the record through the table driver and brings the orders up to date.
int32_t go_cold(ZU_AREA *a, state &s) {
  int32_t rc = SUPER(GoCold)(a);
  if (!s.pending) return rc;
  s.pending = false;
  if (rc) return rc;
  std::vector<order *> orders = s.all();
  if (s.old.size() != orders.size()) return 0;  // the order list changed meanwhile
  for (size_t i = 0; i < orders.size(); ++i) {
    order &o = *orders[i];
    old_key now;
    if ((rc = key_of(a, o, now)) != 0) return rc;
    const old_key &was = s.old[i];
    const bool same = !s.pending_new && was.in == now.in && (!now.in || was.e == now.e);
    if (same) continue;
    bag_lock guard(a, s, o.b);
    if (guard.rc) return guard.rc;
    if ((rc = change(a, *o.b)) != 0) return rc;
    zuidx::tag_info &t = o.info();
    if (!s.pending_new && was.in) {
      zuidx::rc r = zuidx::remove(o.b->f, t, was.e.data());
      if (r == zuidx::rc::error) return index_error(a, *o.b);
      if (r == zuidx::rc::ok && (t.flags & zuidx::kUnique) && (rc = refill_unique(a, o, was.e)) != 0) return rc;
    }
    if (now.in && (rc = add_entry(a, o, now.e)) != 0) return rc;
    if (&o == s.focus) {
      s.cur = now.e;
      s.cur_valid = now.in;
    }
  }
  CHECK(s);
  return 0;
}

int32_t capture(ZU_AREA *a, state &s) {
  const uint32_t r = recno_of(a);
  if (s.pending && s.pending_rec == r) return 0;
  if (s.pending)
    if (int32_t rc = go_cold(a, s)) return rc;
  if (r < 1 || r > count_of(a)) return 0;
  std::vector<order *> orders = s.all();
  s.old.assign(orders.size(), old_key{});
  for (size_t i = 0; i < orders.size(); ++i)
    if (int32_t rc = key_of(a, *orders[i], s.old[i])) return rc;
  s.pending = true;
  s.pending_new = false;
  s.pending_rec = r;
  return 0;
}

// --- positioning in the focus order ------------------------------------------------------
// Whether an entry lies inside the focus order's scopes.
bool in_scope(order &o, const uint8_t *e) {
  zuidx::tag_info &t = o.info();
  if (o.has_scope[0] && zuidx::key_cmp(t, e, o.scope[0].data(), o.scope_len[0]) < 0) return false;
  if (o.has_scope[1] && zuidx::key_cmp(t, e, o.scope[1].data(), o.scope_len[1]) > 0) return false;
  return true;
}

// Moves the table to the record of the entry under c, or to the end (eof) when c is at no
// entry or outside the scope.
int32_t go_entry(ZU_AREA *a, state &s, order &o, const zuidx::cursor &c, bool *placed) {
  *placed = false;
  if (c.page) {
    zuidx::entry e;
    if (zuidx::read(o.b->f, o.info(), c, e) != zuidx::rc::ok) return index_error(a, *o.b);
    if (in_scope(o, e.data())) {
      s.cur = e;
      s.cur_valid = true;
      s.at = c;
      *placed = true;
      return SUPER(Goto)(a, zuidx::get_recno(e.data() + o.info().keylen));
    }
  }
  s.cur_valid = false;
  return SUPER(Goto)(a, 0);
}

int32_t top_cursor(ZU_AREA *a, order &o, zuidx::cursor &c) {
  zuidx::rc r = o.has_scope[0] ? zuidx::seek_first(o.b->f, o.info(), o.scope[0].data(), o.scope_len[0], nullptr, c)
                               : zuidx::first(o.b->f, o.info(), c);
  return r == zuidx::rc::error ? index_error(a, *o.b) : 0;
}
int32_t bottom_cursor(ZU_AREA *a, order &o, zuidx::cursor &c) {
  zuidx::rc r = o.has_scope[1] ? zuidx::seek_last(o.b->f, o.info(), o.scope[1].data(), o.scope_len[1], c)
                               : zuidx::last(o.b->f, o.info(), c);
  return r == zuidx::rc::error ? index_error(a, *o.b) : 0;
}

// The cursor of the current record in the focus order: its saved entry, or (after a move by
// record number) the entry its key gives; at or after it when the entry is not there.
int32_t current_cursor(ZU_AREA *a, state &s, order &o, zuidx::cursor &c, bool *exact) {
  if (!s.cur_valid) {
    old_key k;
    if (int32_t rc = key_of(a, o, k)) return rc;
    s.cur = k.e;
  }
  zuidx::tag_info &t = o.info();
  if (s.cur_valid && s.at.page) {
    // The entry is most often still where it was seen: one page read instead of a descent.
    zuidx::entry e;
    zuidx::index_file &f = o.b->f;
    if (s.at.page < f.pages && zuidx::read(f, t, s.at, e) == zuidx::rc::ok && e == s.cur) {
      c = s.at;
      *exact = true;
      return 0;
    }
  }
  if (zuidx::seek_first(o.b->f, t, s.cur.data(), t.keylen, s.cur.data() + t.keylen, c) == zuidx::rc::error)
    return index_error(a, *o.b);
  *exact = false;
  if (c.page) {
    zuidx::entry e;
    if (zuidx::read(o.b->f, t, c, e) != zuidx::rc::ok) return index_error(a, *o.b);
    *exact = e == s.cur;
  }
  return 0;
}

// --- operations ------------------------------------------------------------------------------
#define OP(name) int32_t ZU_STDCALL op_##name

bool ordered(state *s) { return s && s->focus && !s->busy; }

OP(New)(ZU_AREA *a) {
  set_st(a, new state());
  return SUPER(New)(a);
}

void close_bags(state &s, bool keep_production) {
  for (auto it = s.bags.begin(); it != s.bags.end();) {
    bag &b = **it;
    if (keep_production && b.production) {
      ++it;
      continue;
    }
    for (auto &o : b.orders)
      if (o.get() == s.focus) s.focus = nullptr;
    zuidx::end_change(b.f);
    if (b.f.handle) {
      PageFlush(b.f.handle, 0);
      FClose(b.f.handle);
    }
    it = s.bags.erase(it);
  }
  s.cur_valid = false;
  s.pending = false;
}

OP(Release)(ZU_AREA *a) {
  if (state *s = st(a)) {
    close_bags(*s, false);
    delete s;
    set_st(a, nullptr);
  }
  return SUPER(Release)(a);
}

OP(Close)(ZU_AREA *a) {
  state *s = st(a);
  int32_t rc = 0;
  if (s) {
    rc = go_cold(a, *s);
    close_bags(*s, false);
  }
  if (SUPER(Close)(a)) rc = -1;
  return rc;
}

OP(SysName)(ZU_AREA *a, char *buffer) {
  std::strcpy(buffer, kDriver);
  return 0;
}
OP(StructSize)(ZU_AREA *a, uint32_t *size) {
  *size = g_offset + sizeof(state *);
  return 0;
}

OP(GoCold)(ZU_AREA *a) { return go_cold(a, *st(a)); }

#define CAPTURING(name, params, args)                 \
  OP(name) params {                                   \
    if (int32_t rc = capture(a, *st(a))) return rc;   \
    return SUPER(name) args;                          \
  }
CAPTURING(PutValue, (ZU_AREA *a, uint32_t pos, USUAL *v), (a, pos, v))
CAPTURING(PutRec, (ZU_AREA *a, const uint8_t *buf), (a, buf))
CAPTURING(GoHot, (ZU_AREA *a), (a))
CAPTURING(Erase, (ZU_AREA *a), (a))
CAPTURING(Recall, (ZU_AREA *a), (a))

// Operations of the table driver that write or move the record: the orders are brought up
// to date first.
#define COLD_FIRST(name, params, args)                \
  OP(name) params {                                   \
    if (int32_t rc = go_cold(a, *st(a))) return rc;   \
    return SUPER(name) args;                          \
  }
COLD_FIRST(Lock, (ZU_AREA *a, ZU_LOCKINFO *r), (a, r))
COLD_FIRST(Unlock, (ZU_AREA *a, uint32_t r), (a, r))
COLD_FIRST(Sort, (ZU_AREA *a, void *r), (a, r))

// A commit writes the orders' pages through and marks their files clean too.
OP(Flush)(ZU_AREA *a) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  if (!s.readonly)
    for (auto &b : s.bags)
      if (!b->locked && !zuidx::end_change(b->f)) return index_error(a, *b);
  return SUPER(Flush)(a);
}

OP(Append)(ZU_AREA *a, ZU_LOGIC release) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  if (int32_t rc = SUPER(Append)(a, release)) return rc;
  std::vector<order *> orders = s.all();
  s.old.assign(orders.size(), old_key{});
  s.pending = true;
  s.pending_new = true;
  s.pending_rec = recno_of(a);
  s.cur_valid = false;
  return 0;
}

OP(Goto)(ZU_AREA *a, uint32_t n) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  s.cur_valid = false;
  return SUPER(Goto)(a, n);
}
OP(GotoId)(ZU_AREA *a, USUAL *id) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  s.cur_valid = false;
  return SUPER(GotoId)(a, id);
}

OP(GoTop)(ZU_AREA *a) {
  state *s = st(a);
  if (!ordered(s)) return SUPER(GoTop)(a);
  if (int32_t rc = go_cold(a, *s)) return rc;
  order &o = *s->focus;
  bag_lock guard(a, *s, o.b);
  if (guard.rc) return guard.rc;
  a->fTop = 1;
  a->fBottom = 0;
  zuidx::cursor c;
  if (int32_t rc = top_cursor(a, o, c)) return rc;
  bool placed;
  if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
  if (!placed) {
    a->fBof = a->fEof = 1;
    return 0;
  }
  return ZU_RDD_SELF(a, SkipFilter)(a, 1);
}

OP(GoBottom)(ZU_AREA *a) {
  state *s = st(a);
  if (!ordered(s)) return SUPER(GoBottom)(a);
  if (int32_t rc = go_cold(a, *s)) return rc;
  order &o = *s->focus;
  bag_lock guard(a, *s, o.b);
  if (guard.rc) return guard.rc;
  a->fTop = 0;
  a->fBottom = 1;
  zuidx::cursor c;
  if (int32_t rc = bottom_cursor(a, o, c)) return rc;
  bool placed;
  if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
  if (!placed) {
    a->fBof = a->fEof = 1;
    return 0;
  }
  return ZU_RDD_SELF(a, SkipFilter)(a, -1);
}

OP(SkipRaw)(ZU_AREA *a, int32_t n) {
  state *s = st(a);
  if (!ordered(s) || n == 0) {
    if (s && (s->pending || n != 0))
      if (int32_t rc = go_cold(a, *s)) return rc;
    return SUPER(SkipRaw)(a, n);
  }
  if (int32_t rc = go_cold(a, *s)) return rc;
  order &o = *s->focus;
  bag_lock guard(a, *s, o.b);
  if (guard.rc) return guard.rc;
  zuidx::cursor c;
  bool placed;
  if (n > 0) {
    if (a->fEof) return 0;
    bool exact;
    if (int32_t rc = current_cursor(a, *s, o, c, &exact)) return rc;
    // When the entry went (another process changed the record) the cursor already stands
    // on the next one.
    int32_t steps = exact ? n : n - 1;
    for (int32_t i = 0; i < steps && c.page; ++i)
      if (zuidx::step(o.b->f, o.info(), c, 1) == zuidx::rc::error) return index_error(a, *o.b);
    if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
    a->fBof = 0;
    return 0;
  }
  bool exact = false;
  if (a->fEof) {
    if (int32_t rc = bottom_cursor(a, o, c)) return rc;
    ++n;
    exact = true;
  } else if (int32_t rc = current_cursor(a, *s, o, c, &exact)) {
    return rc;
  }
  if (!exact && !c.page)
    if (int32_t rc = bottom_cursor(a, o, c)) return rc;
  if (!exact && c.page && zuidx::step(o.b->f, o.info(), c, -1) == zuidx::rc::error) return index_error(a, *o.b);
  if (!exact) ++n;
  for (int32_t i = 0; i > n && c.page; --i)
    if (zuidx::step(o.b->f, o.info(), c, -1) == zuidx::rc::error) return index_error(a, *o.b);
  bool inside = false;
  if (c.page) {
    zuidx::entry e;
    if (zuidx::read(o.b->f, o.info(), c, e) != zuidx::rc::ok) return index_error(a, *o.b);
    inside = in_scope(o, e.data());
  }
  CHECK(*s);
  if (!inside) {  // before the first: the first record stays current, bof
    if (int32_t rc = top_cursor(a, o, c)) return rc;
    if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
    a->fBof = 1;
    if (!placed) a->fEof = 1;
    return 0;
  }
  return go_entry(a, *s, o, c, &placed);
}

OP(Seek)(ZU_AREA *a, void *request) {
  ZU_SEEKINFO *r = static_cast<ZU_SEEKINFO *>(request);
  state *s = st(a);
  if (!s || !s->focus) return post(a, ZU_EG_WRONGOPS, ZU_DBSUB_NO_FOCUS, "No controlling order for a seek");
  if (int32_t rc = go_cold(a, *s)) return rc;
  order &o = *s->focus;
  bag_lock guard(a, *s, o.b);
  if (guard.rc) return guard.rc;
  zuidx::tag_info &t = o.info();
  std::vector<uint8_t> key(t.keylen);
  uint32_t n;
  if (!encode(t, r->key, key.data(), &n))
    return post(a, ZU_EG_DATATYPE, ZU_DBSUB_INDEX_KEY, "Seek value of another type than the key", o.b->path);
  zuidx::cursor c;
  zuidx::rc rr = r->last ? zuidx::seek_last(o.b->f, t, key.data(), n, c)
                         : zuidx::seek_first(o.b->f, t, key.data(), n, nullptr, c);
  if (rr == zuidx::rc::error) return index_error(a, *o.b);
  bool found = false;
  zuidx::entry e;
  if (c.page) {
    if (zuidx::read(o.b->f, t, c, e) != zuidx::rc::ok) return index_error(a, *o.b);
    found = zuidx::key_cmp(t, e.data(), key.data(), n) == 0 && in_scope(o, e.data());
    // Below the top scope: a soft seek lands on the scope's first entry.
    if (!found && !r->last && o.has_scope[0] && zuidx::key_cmp(t, e.data(), o.scope[0].data(), o.scope_len[0]) < 0)
      if (int32_t rc = top_cursor(a, o, c)) return rc;
  }
  a->fTop = a->fBottom = 0;
  bool placed = false;
  if (found || (r->soft && !r->last)) {
    if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
  } else if (r->soft && r->last) {
    // soft seek of the last: the entry after the last one at or below the key
    if (c.page) {
      if (zuidx::step(o.b->f, t, c, 1) == zuidx::rc::error) return index_error(a, *o.b);
    } else if (int32_t rc = top_cursor(a, o, c)) {
      return rc;
    }
    if (int32_t rc = go_entry(a, *s, o, c, &placed)) return rc;
  } else {
    s->cur_valid = false;
    if (int32_t rc = SUPER(Goto)(a, 0)) return rc;
  }
  if (placed) {
    if (int32_t rc = ZU_RDD_SELF(a, SkipFilter)(a, r->last && found ? -1 : 1)) return rc;
    if (found && !a->fEof && s->cur_valid) found = zuidx::key_cmp(t, s->cur.data(), key.data(), n) == 0;
    if (found && a->fEof) found = false;
    if (!found && !r->soft && !a->fEof) {
      s->cur_valid = false;
      SUPER(Goto)(a, 0);
    }
  }
  a->fFound = found ? 1 : 0;
  return 0;
}

// --- making, opening and rebuilding orders --------------------------------------------------
// Compiles a text into a block of the area; the block is stored in *out.
int32_t compile(ZU_AREA *a, const std::string &text, USUAL *out) {
  if (ZU_RDD_SELF(a, Compile)(a, text.c_str()) < 0) return -1;
  *out = a->compiled;
  return 0;
}

// The records of a creation scope in the order the area visits them; all records when the
// scope is empty.
int32_t scope_records(ZU_AREA *a, const ZU_ORDERCOND *c, USUAL *while_block, std::vector<uint32_t> &out) {
  const uint32_t n = count_of(a);
  bool scoped = c && ((c->record.type & 0xFFu) != ZU_T_NIL || c->next != 0 || is_block(*while_block) || c->rest);
  if (!scoped) {
    out.reserve(n);
    for (uint32_t r = 1; r <= n; ++r) out.push_back(r);
    return 0;
  }
  int64_t limit = -1;
  if ((c->record.type & 0xFFu) != ZU_T_NIL) {
    double d = 0;
    number_of(c->record, &d);
    if (int32_t rc = ZU_RDD_SELF(a, Goto)(a, d >= 1 && d <= 4294967295.0 ? static_cast<uint32_t>(d) : 0)) return rc;
    limit = 1;
  } else if (c->next != 0) {
    limit = c->next < 1 ? 0 : c->next;
  }
  while (!a->fEof && limit != 0) {
    if (is_block(*while_block)) {
      if (!eval(a, while_block)) return -1;
      if ((a->result.type & 0xFFu) == ZU_T_LOGIC && a->result.value == 0) break;
    }
    out.push_back(recno_of(a));
    if (limit > 0) --limit;
    if (int32_t rc = ZU_RDD_SELF(a, Skip)(a, 1)) return rc;
  }
  return 0;
}

struct sort_guard {
  ZU_SORTCTL *ctl;
  ~sort_guard() { SortEnd(ctl); }
};
// The collation's sort key of a text key of keylen bytes in k (grown as needed), its length
// in *n. False when the collation in force has none.
bool sort_key_of(const uint8_t *text, uint32_t keylen, std::vector<uint8_t> &k, uint32_t *n) {
  if (k.size() < 8 * keylen + 16) k.resize(8 * keylen + 16);
  const char *p = reinterpret_cast<const char *>(text);
  *n = NationSortKey(p, keylen, k.data(), static_cast<uint32_t>(k.size()));
  if (*n == 0xFFFFFFFFu) return false;
  if (*n > k.size()) {
    k.resize(*n);
    *n = NationSortKey(p, keylen, k.data(), *n);
  }
  return *n <= k.size();
}

// Text keys sort by the collation's sort keys in two steps. The external sort orders records
// (head, record number, entry index) by the head: the sort key up to its first byte 0x01
// (where the collation's first level ends), padded with zero bytes. Records of one head come
// out together; deliver gathers them and orders a group of more than one by the whole sort
// keys, made again for its members. Ordering by heads first never contradicts the whole
// keys: where two heads first differ the keys differ alike, and where one head ends (a 0x01
// or the end of its key, or padding) the other goes on with a byte above 0x01 (a sort key
// has no zero byte).
struct emit_ctx {
  const std::function<bool(const uint8_t *)> *emit = nullptr;
  bool ok = true;
  // Set for text keys sorted by heads (otherwise a sorted record is the entry).
  const std::vector<uint8_t> *all = nullptr;
  uint32_t head = 0, es = 0, keylen = 0;
  bool descending = false;
  std::vector<uint8_t> group_head;
  struct member {
    uint32_t index, recno;
    std::vector<uint8_t> key;
  };
  std::vector<member> group;

  const uint8_t *entry_at(uint32_t i) const { return all->data() + static_cast<size_t>(i) * es; }
  void flush_group() {
    if (group.size() > 1) {
      for (member &m : group) {
        uint32_t n;
        if (!sort_key_of(entry_at(m.index), keylen, m.key, &n)) {
          ok = false;
          return;
        }
        m.key.resize(n);
      }
      std::sort(group.begin(), group.end(), [this](const member &x, const member &y) {
        if (x.key != y.key) return (x.key < y.key) != descending;
        return x.recno < y.recno;
      });
    }
    for (const member &m : group)
      if (ok) ok = (*emit)(entry_at(m.index));
    group.clear();
  }
};
void ZU_STDCALL deliver(const void *rec, void *arg) {
  emit_ctx &c = *static_cast<emit_ctx *>(arg);
  if (!c.ok) return;
  const uint8_t *r = static_cast<const uint8_t *>(rec);
  if (!c.all) {
    c.ok = (*c.emit)(r);
    return;
  }
  if (!c.group.empty() && std::memcmp(c.group_head.data(), r, c.head) != 0) c.flush_group();
  if (c.group.empty()) c.group_head.assign(r, r + c.head);
  uint32_t index;
  std::memcpy(&index, r + c.head + 4, 4);
  c.group.push_back({index, zuidx::get_recno(r + c.head), {}});
}
constexpr uint32_t kSortBudgetKB = 64 * 1024;

// The head of the sort key of len bytes of text (see emit_ctx) at *h, *hn bytes long, within
// k. False when the collation in force has no sort keys.
bool head_of(const uint8_t *text, uint32_t len, std::vector<uint8_t> &k, const uint8_t **h, uint32_t *hn) {
  uint32_t n;
  if (!sort_key_of(text, len, k, &n)) return false;
  const uint8_t *end = static_cast<const uint8_t *>(std::memchr(k.data(), 1, n));
  *h = k.data();
  *hn = end ? static_cast<uint32_t>(end - k.data()) : n;
  return true;
}

// The heads of single bytes, for texts whose head is the heads of their bytes one after
// another (the first level of the system's collation weighs each byte on its own, an
// ignored byte giving nothing). A byte is usable only when every pair of usable bytes,
// either way round, has the heads of its two bytes as its head: a contraction, a byte
// weighed by its neighbour or a level read backwards shows there and leaves the bytes out.
// Only the bytes the keys hold are tried, and never the zero byte (it separates pieces).
// Making a head from the bytes costs a table look-up per byte instead of a transform.
struct byte_heads {
  bool usable[256] = {};
  uint32_t at[256] = {}, len[256] = {};
  std::vector<uint8_t> bytes;
  uint32_t widest = 0;  // the longest head of one byte

  // False when the collation in force has no sort keys.
  bool make(const std::vector<uint8_t> &all, uint32_t es, uint32_t keylen) {
    bool present[256] = {};
    for (size_t e = 0; e < all.size(); e += es)
      for (uint32_t j = 0; j < keylen; ++j) present[all[e + j]] = true;
    std::vector<uint8_t> k;
    const uint8_t *h;
    uint32_t hn;
    for (uint32_t c = 1; c < 256; ++c) {
      if (!present[c]) continue;
      const uint8_t one = static_cast<uint8_t>(c);
      if (!head_of(&one, 1, k, &h, &hn)) return false;
      at[c] = static_cast<uint32_t>(bytes.size());
      len[c] = hn;
      bytes.insert(bytes.end(), h, h + hn);
      usable[c] = true;
    }
    for (uint32_t c = 1; c < 256; ++c)
      for (uint32_t d = 1; d < 256 && usable[c]; ++d) {
        if (!usable[d]) continue;
        const uint8_t two[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
        if (!head_of(two, 2, k, &h, &hn)) return false;
        if (hn != len[c] + len[d] || std::memcmp(h, bytes.data() + at[c], len[c]) != 0 ||
            std::memcmp(h + len[c], bytes.data() + at[d], len[d]) != 0)
          usable[c] = usable[d] = false;
      }
    for (uint32_t c = 1; c < 256; ++c)
      if (usable[c]) widest = std::max(widest, len[c]);
    return true;
  }
  // The head of keylen bytes of text into out (room for keylen * widest bytes), its length;
  // false when a byte is not usable.
  bool head(const uint8_t *text, uint32_t keylen, uint8_t *out, uint32_t *n) const {
    uint8_t *to = out;
    for (uint32_t j = 0; j < keylen; ++j) {
      const uint8_t c = text[j];
      if (!usable[c]) return false;
      std::memcpy(to, bytes.data() + at[c], len[c]);
      to += len[c];
    }
    *n = static_cast<uint32_t>(to - out);
    return true;
  }
};

// How often a head made from the bytes is compared with the collation's own (every one in
// debug builds, where a difference is a fault; else one in kHeadSample, and a difference
// makes every head again from the collation's keys).
#ifdef NDEBUG
constexpr uint32_t kHeadSample = 64;
#else
constexpr uint32_t kHeadSample = 1;
#endif

// The heads of the sort keys of the text keys of entries (count entries of es bytes, the key
// first): head i in heads from at[i] to at[i + 1]; *widest the longest (at least 1). False
// when the collation in force has no sort keys; the entries are then sorted by the collation
// itself. by_bytes: heads of keys whose bytes allow it are made from byte_heads.
enum class heads_made { ok, no_keys, differ };
heads_made make_heads(const std::vector<uint8_t> &all, uint32_t es, uint32_t keylen, bool by_bytes,
                      std::vector<uint8_t> &heads, std::vector<uint32_t> &at, uint32_t *widest) {
  const uint32_t count = static_cast<uint32_t>(all.size() / es);
  at.assign(count + 1, 0);
  heads.clear();
  *widest = 1;  // a field of no bytes is no field: one zero byte for all
  byte_heads bh;
  if (by_bytes && !bh.make(all, es, keylen)) return heads_made::no_keys;
  std::vector<uint8_t> made(static_cast<size_t>(keylen) * bh.widest + 1);
  std::vector<uint8_t> k;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t *text = all.data() + static_cast<size_t>(i) * es;
    const uint8_t *h;
    uint32_t n;
    if (by_bytes && bh.head(text, keylen, made.data(), &n)) {
      h = made.data();
      if (i % kHeadSample == 0) {
        const uint8_t *real;
        uint32_t rn;
        if (!head_of(text, keylen, k, &real, &rn)) return heads_made::no_keys;
        const bool same = rn == n && std::memcmp(real, h, n) == 0;
        assert(same);
        if (!same) return heads_made::differ;
      }
    } else if (!head_of(text, keylen, k, &h, &n)) {
      return heads_made::no_keys;
    }
    if (i == 0) heads.reserve(static_cast<size_t>(count) * (n + 4));
    heads.insert(heads.end(), h, h + n);
    at[i + 1] = static_cast<uint32_t>(heads.size());
    *widest = std::max(*widest, n);
  }
  return heads_made::ok;
}
bool sort_heads(const std::vector<uint8_t> &all, uint32_t es, uint32_t keylen, std::vector<uint8_t> &heads,
                std::vector<uint32_t> &at, uint32_t *widest) {
  heads_made r = make_heads(all, es, keylen, true, heads, at, widest);
  if (r == heads_made::differ) r = make_heads(all, es, keylen, false, heads, at, widest);
  return r == heads_made::ok;
}

// The 1-based position of the field a key expression names when it is nothing but a field
// name (a name resolves to the area's field before any variable), else 0: such keys are read
// with GetValue instead of running the key block for every record.
uint32_t plain_field(ZU_AREA *a, const std::string &expr) {
  size_t b = expr.find_first_not_of(' '), e = expr.find_last_not_of(' ');
  if (b == std::string::npos) return 0;
  const std::string name = upper(expr.substr(b, e - b + 1));
  if (!(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_')) return 0;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return 0;
  const uint32_t atom = SysFindAtom(name.c_str());
  if (!atom) return 0;
  for (uint32_t i = 0; i < a->uiFieldCount; ++i)
    if (a->fields[i].name == atom) return i + 1;
  return 0;
}

// The entries of an order over the given records, sorted through the external sort, handed
// to emit in order. key/for blocks are those of the order; a key block the program gave
// (given_key) always runs, since it need not be what its text says. Text keys sort by their
// sort keys (byte order, so no collation call per comparison) when the collation gives them.
int32_t sorted_entries(ZU_AREA *a, const zuidx::tag_info &t, USUAL *blocks, bool given_key,
                       const std::vector<uint32_t> &recs, const std::function<bool(const uint8_t *)> &emit) {
  const uint32_t es = t.entry();
  ZU_SORTCTL ctl;
  // Count first the records that pass FOR: the sort is told its record count.
  std::vector<uint8_t> all;
  all.reserve(static_cast<size_t>(recs.size()) * es);
  std::vector<uint8_t> e(es);
  const uint32_t field = given_key ? 0 : plain_field(a, t.expr);
  for (uint32_t r : recs) {
    if (int32_t rc = SUPER(Goto)(a, r)) return rc;
    if (is_block(blocks[1])) {
      if (!eval(a, &blocks[1])) return -1;
      if ((a->result.type & 0xFFu) == ZU_T_LOGIC && a->result.value == 0) continue;
    }
    // The value is encoded at once: nothing allocates while it is held unrooted.
    USUAL value{};
    if (field) {
      if (ZU_RDD_SELF(a, GetValue)(a, field, &value)) return -1;
    } else {
      if (!eval(a, &blocks[0])) return -1;
      value = a->result;
    }
    uint32_t n;
    if (!encode(t, value, e.data(), &n))
      return post(a, ZU_EG_DATATYPE, ZU_DBSUB_INDEX_KEY, "Key expression gives a value of another type: " + t.expr);
    zuidx::put_recno(e.data() + t.keylen, r);
    all.insert(all.end(), e.begin(), e.end());
  }
  const uint32_t count = static_cast<uint32_t>(all.size() / es);
  std::vector<uint8_t> heads;
  std::vector<uint32_t> at;
  uint32_t head = 1;
  const bool keyed = t.type == 'C' && sort_heads(all, es, t.keylen, heads, at, &head);
  // The bytes every head begins with (codes and padded numbers share many) decide nothing:
  // the sorted records leave them out, so they are shorter and compare sooner.
  uint32_t common = 0;
  if (keyed && count) {
    common = at[1];
    for (uint32_t i = 1; i < count && common; ++i) {
      const uint32_t n = std::min(common, at[i + 1] - at[i]);
      const uint8_t *x = heads.data(), *y = heads.data() + at[i];
      uint32_t j = 0;
      while (j < n && x[j] == y[j]) ++j;
      common = j;
    }
    head = std::max(head - common, 1u);
  }
  // A sorted record: the entry, or (head, record number, entry index).
  const uint32_t size = keyed ? head + 8 : es;
  uint32_t kflags = t.type == 'C' && !keyed ? 0 : ZU_SF_BYTES;
  if (t.flags & zuidx::kDescending) kflags |= ZU_SF_DESCEND;
  const uint32_t klen = keyed ? head : t.keylen;
  // Ascending byte keys and the record number after them compare as one field.
  const bool one = kflags == ZU_SF_BYTES;
  if (SortInit(&ctl, count, size, one ? 1 : 2, kSortBudgetKB)) return -1;
  sort_guard guard{&ctl};
  if (one ? SortSetField(&ctl, 0, 0, klen + 4, kflags) != 0
          : SortSetField(&ctl, 0, 0, klen, kflags) || SortSetField(&ctl, 1, klen, 4, ZU_SF_BYTES))
    return -1;
  uint32_t done = 0;
  while (done < count) {
    if (SortAdvance(&ctl)) return -1;
    ZU_SORTRUN *run = ZuSortRun(&ctl, ctl.current);
    const uint32_t k = std::min(run->perBuffer, count - done);
    uint8_t *to = static_cast<uint8_t *>(run->buffer);
    if (!keyed) {
      std::memcpy(to, all.data() + static_cast<size_t>(done) * es, static_cast<size_t>(k) * es);
    } else {
      for (uint32_t i = done; i < done + k; ++i, to += size) {
        const uint32_t h = at[i + 1] - at[i] - common;
        std::memcpy(to, heads.data() + at[i] + common, h);
        std::memset(to + h, 0, head - h);
        std::memcpy(to + head, all.data() + static_cast<size_t>(i) * es + t.keylen, 4);
        std::memcpy(to + head + 4, &i, 4);
      }
    }
    if (SortSort(&ctl)) return -1;
    done += k;
  }
  std::vector<uint8_t>().swap(heads);
  std::vector<uint32_t>().swap(at);
  emit_ctx c;
  c.emit = &emit;
  if (keyed) {
    c.all = &all;
    c.head = head;
    c.es = es;
    c.keylen = t.keylen;
    c.descending = (t.flags & zuidx::kDescending) != 0;
  }
  if (count && SortComplete(&ctl, kSortBudgetKB, deliver, &c)) return -1;
  if (keyed && c.ok && !c.group.empty()) c.flush_group();
  return c.ok ? 0 : -1;
}

// A tag to build: its description, its blocks and its records.
struct build_item {
  zuidx::tag_info info;
  USUAL blocks[2];
  std::vector<uint32_t> recs;
  bool given_key = false;  // the key block came from the program, not from the key's text
};

// Writes a bag file anew from the table (a temporary file renamed over the old one).
int32_t write_bag(ZU_AREA *a, const std::string &path, std::vector<build_item> &items) {
  std::vector<USUAL> roots;
  for (auto &it : items) roots.insert(roots.end(), {it.blocks[0], it.blocks[1]});
  RegisterKid(roots.data(), static_cast<uint32_t>(roots.size()), 1);
  struct unreg {
    USUAL *p;
    ~unreg() { UnRegisterKid(p); }
  } u{roots.data()};
  std::vector<zuidx::tag_source> src;
  int32_t failed = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    build_item *it = &items[i];
    USUAL *blocks = &roots[i * 2];
    zuidx::tag_source s;
    s.info = it->info;
    s.entries = [a, it, blocks, &failed](const std::function<bool(const uint8_t *)> &emit) {
      if (sorted_entries(a, it->info, blocks, it->given_key, it->recs, emit)) {
        failed = -1;
        return false;
      }
      return true;
    };
    src.push_back(std::move(s));
  }
  const std::string tmp = path + ".zu~";
  std::string why;
  if (!zuidx::write_file(tmp, src, &why)) {
    if (failed) return -1;
    return post(a, ZU_EG_CREATE, ZU_DBSUB_INDEX_FILE, why, tmp);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    FErase(tmp.c_str());
    return post(a, ZU_EG_WRITE, ZU_DBSUB_INDEX_FILE, "Cannot replace the index file", path);
  }
  return 0;
}

uint32_t open_mode(const state &s) {
  return (s.readonly ? ZU_FO_READ : ZU_FO_READWRITE) | (s.shared ? ZU_FO_SHARED : ZU_FO_EXCLUSIVE);
}

int32_t rebuild_bag(ZU_AREA *a, state &s, bag &b);

// Opens a bag file and its orders; a dirty file is rebuilt or refused.
int32_t open_bag(ZU_AREA *a, state &s, const std::string &path, bool production, bag **out) {
  for (auto &b : s.bags)
    if (b->path == path) {
      *out = b.get();
      return 0;
    }
  auto b = std::make_unique<bag>();
  b->path = path;
  b->production = production;
  uint32_t h = FxOpen(path.c_str(), open_mode(s), nullptr);
  if (h == ZU_FILE_BAD || h == 0) return post(a, ZU_EG_OPEN, ZU_DBSUB_INDEX_FILE, "Cannot open the index file", path);
  // The name as found (the search matches names without regard to case): a rebuild must
  // replace that file.
  if (const uint32_t found = FPathName()) {
    uint32_t len;
    if (const char *p = string_of(USUAL{found, ZU_T_STRING}, &len); p && len) {
      // For a path given whole, the whole path as found (its directories too may differ in
      // case from the name the program gave, which is upper-cased); else the found name in
      // the directory asked, in the form the other bag paths have.
      const std::filesystem::path f(std::string(p, len));
      b->path = f.is_absolute() && std::filesystem::path(path).is_absolute()
                    ? f.string()
                    : (std::filesystem::path(path).parent_path() / f.filename()).string();
    }
  }
  for (auto &other : s.bags)
    if (other->path == b->path) {
      FClose(h);
      *out = other.get();
      return 0;
    }
  bool dirty = false;
  b->f.handle = h;
  if (s.shared) {
    ZU_LOCKDESC d = lock_desc(*b);
    if (!take_lock(d)) {
      FClose(h);
      return post(a, ZU_EG_LOCKFAIL, ZU_DBSUB_INDEX_LOCK, "Cannot lock the index", path);
    }
    b->locked = true;
  }
  bool ok = zuidx::open_file(b->f, h, path, &dirty);
  if (b->locked) {
    ZU_LOCKDESC d = lock_desc(*b);
    IndexExclUnlock(&d);
    b->locked = false;
  }
  if (!ok) {
    std::string why = b->f.why;
    PageClear(h);
    FClose(h);
    return post(a, ZU_EG_OPEN, ZU_DBSUB_INDEX_FILE, "Index file damaged: " + why, path);
  }
  for (uint32_t i = 0; i < b->f.tags.size(); ++i) {
    auto o = std::make_unique<order>();
    o->b = b.get();
    o->tag = i;
    b->orders.push_back(std::move(o));
  }
  bag *raw = b.get();
  s.bags.push_back(std::move(b));
  for (auto &o : raw->orders) {
    zuidx::tag_info &t = o->info();
    if (compile(a, t.expr, &o->blocks[0]) ||
        (!t.cond.empty() && compile(a, t.cond, &o->blocks[1]))) {
      close_bags(s, false);  // keeps nothing half-open
      return -1;
    }
  }
  if (dirty) {
    if (s.shared || s.readonly) {
      s.bags.pop_back();
      PageClear(h);
      FClose(h);
      return post(a, ZU_EG_OPEN, ZU_DBSUB_INDEX_DIRTY, "Index left unfinished by a process that stopped; open the table exclusively to rebuild it", path);
    }
    if (int32_t rc = rebuild_bag(a, s, *raw)) {
      s.bags.pop_back();
      return rc;
    }
  }
  *out = raw;
  return 0;
}

// Rebuilds every tag of a bag from the table and reopens it.
int32_t rebuild_bag(ZU_AREA *a, state &s, bag &b) {
  if (s.readonly) return post(a, ZU_EG_READONLY, ZU_DBSUB_INDEX_FILE, "Table is open read-only", b.path);
  std::vector<build_item> items(b.orders.size());
  const uint32_t n = count_of(a);
  for (size_t i = 0; i < b.orders.size(); ++i) {
    items[i].info = b.orders[i]->info();
    items[i].blocks[0] = b.orders[i]->blocks[0];
    items[i].blocks[1] = b.orders[i]->blocks[1];
    for (uint32_t r = 1; r <= n; ++r) items[i].recs.push_back(r);
  }
  // The old file is closed before it is replaced.
  PageClear(b.f.handle);
  FClose(b.f.handle);
  b.f.handle = 0;
  // Writing runs the program's key blocks, which an error block may leave by BREAK; the
  // bag's old file, which was not replaced then, is opened again (the bag is closed when it
  // cannot be), as after a writing that failed.
  struct reopen_after_break {
    state &s;
    bag &b;
    bool armed = true;
    ~reopen_after_break() {
      if (!armed) return;
      const uint32_t h = FxOpen(b.path.c_str(), open_mode(s), nullptr);
      bool dirty;
      if (h != ZU_FILE_BAD && h != 0 && zuidx::open_file(b.f, h, b.path, &dirty)) {
        s.cur_valid = false;
        return;
      }
      if (h != ZU_FILE_BAD && h != 0) FClose(h);
      b.f.handle = 0;
      for (auto &o : b.orders)
        if (o.get() == s.focus) s.focus = nullptr;
      s.cur_valid = false;
      for (auto it = s.bags.begin(); it != s.bags.end(); ++it)
        if (it->get() == &b) {
          s.bags.erase(it);
          break;
        }
    }
  } unwind{s, b};
  int32_t rc = write_bag(a, b.path, items);
  unwind.armed = false;
  uint32_t h = FxOpen(b.path.c_str(), open_mode(s), nullptr);
  if (h == ZU_FILE_BAD || h == 0) return rc ? rc : post(a, ZU_EG_OPEN, ZU_DBSUB_INDEX_FILE, "Cannot reopen the index file", b.path);
  bool dirty;
  std::vector<zuidx::tag_info> keep = b.f.tags;
  if (!zuidx::open_file(b.f, h, b.path, &dirty)) return index_error(a, b);
  s.cur_valid = false;
  return rc;
}

OP(OrderCondition)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  const ZU_ORDERCOND *c = reinterpret_cast<const ZU_ORDERCOND *>(word);
  if (!c) {
    s.has_cond = false;
    s.cond_blocks[0] = s.cond_blocks[1] = USUAL{0, ZU_T_NIL};
    return 0;
  }
  s.cond = *c;
  s.cond_blocks[0] = c->forBlock;
  s.cond_blocks[1] = c->whileBlock;
  s.cond_for = c->forText ? c->forText : "";
  s.has_cond = true;
  return 0;
}

std::string order_name_of(const USUAL &v) {
  uint32_t len;
  const char *p = string_of(v, &len);
  return p ? upper(std::string(p, len)) : std::string();
}

OP(OrderCreate)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  ZU_ORDERCREATE *r = reinterpret_cast<ZU_ORDERCREATE *>(word);
  if (s.readonly) return post(a, ZU_EG_READONLY, ZU_DBSUB_INDEX_FILE, "Table is open read-only");
  if (s.shared) return post(a, ZU_EG_EXCLUSIVE, ZU_DBSUB_INDEX_FILE, "Table must be open exclusively to create an order");
  if (int32_t rc = go_cold(a, s)) return rc;
  const std::string key_text = r->keyText ? r->keyText : "";
  if (key_text.empty()) return post(a, ZU_EG_ARG, ZU_DBSUB_INDEX_KEY, "An order needs a key expression");
  if (key_text.size() >= zuidx::kTextSize) return post(a, ZU_EG_TOOLONG, ZU_DBSUB_INDEX_KEY, "Key expression too long");
  std::string bag_path = r->bag ? r->bag : "";
  std::string tag = order_name_of(r->order);
#if ZU_ORDER_BAGS
  if (bag_path.empty()) bag_path = s.table_base;
#else
  if (bag_path.empty()) bag_path = tag.empty() ? s.table_base : std::string(
      std::filesystem::path(s.table_base).parent_path() / tag);
#endif
  bag_path = with_ext(bag_path);
  {
    // Programs of the language name files in upper case.
    std::filesystem::path p(bag_path);
    bag_path = (p.parent_path() / upper(p.filename().string())).string();
  }
  if (tag.empty()) tag = upper(base_name(bag_path));
  if (tag.size() > 15) tag.resize(15);

  // Blocks: the key as given or compiled from its text; the condition of OrderCondition.
  build_item item;
  USUAL roots[3] = {};
  RegisterKid(roots, 3, 1);
  struct unreg {
    USUAL *p;
    ~unreg() { UnRegisterKid(p); }
  } u{roots};
  if (is_block(r->keyBlock)) roots[0] = r->keyBlock;
  else if (compile(a, key_text, &roots[0])) return -1;
  const ZU_ORDERCOND *c = r->condition ? r->condition : (s.has_cond ? &s.cond : nullptr);
  std::string for_text;
  if (c) {
    for_text = c->forText ? c->forText : "";
    // A kept condition's blocks live in the rooted copies (the record's may have moved).
    const USUAL fb = c == &s.cond ? s.cond_blocks[0] : c->forBlock;
    const USUAL wb = c == &s.cond ? s.cond_blocks[1] : c->whileBlock;
    roots[1] = is_block(fb) ? fb : USUAL{0, ZU_T_NIL};
    roots[2] = is_block(wb) ? wb : USUAL{0, ZU_T_NIL};
    if (!is_block(roots[1]) && !for_text.empty() && compile(a, for_text, &roots[1])) return -1;
  }
  if (for_text.size() >= zuidx::kTextSize) return post(a, ZU_EG_TOOLONG, ZU_DBSUB_INDEX_KEY, "FOR expression too long");
  // The key's type and length from one evaluation on the current record.
  if (!eval(a, &roots[0])) return -1;
  zuidx::tag_info &t = item.info;
  t.name = tag;
  t.expr = key_text;
  t.cond = is_block(roots[1]) ? (for_text.empty() ? std::string(".T.") : for_text) : std::string();
  switch (a->result.type & 0x7Fu) {
    case ZU_T_STRING: case ZU_T_PSZ: {
      uint32_t len = 0;
      string_of(a->result, &len);
      if (len == 0 || len > zuidx::kMaxKey)
        return post(a, ZU_EG_LIMIT, ZU_DBSUB_INDEX_KEY, "Key length must be from 1 to 240: " + key_text);
      t.type = 'C';
      t.keylen = static_cast<uint16_t>(len);
      break;
    }
    case ZU_T_LONGINT: case ZU_T_FLOAT: t.type = 'N'; t.keylen = 8; break;
    case ZU_T_DATE: t.type = 'D'; t.keylen = 4; break;
    case ZU_T_LOGIC: t.type = 'L'; t.keylen = 1; break;
    default: return post(a, ZU_EG_DATATYPE, ZU_DBSUB_INDEX_KEY, "Key expression of a type that cannot be ordered: " + key_text);
  }
  t.flags = (r->unique ? zuidx::kUnique : 0) | (c && c->descending ? zuidx::kDescending : 0) |
            (is_block(roots[1]) ? zuidx::kHasFor : 0);
  item.blocks[0] = item.blocks[1] = USUAL{0, ZU_T_NIL};
  item.given_key = is_block(r->keyBlock);
  int32_t rc;
  {
    const natural_order walk(s);  // the creation scope is walked in natural order
    rc = scope_records(a, c, &roots[2], item.recs);
  }
  if (rc) return rc;
  s.has_cond = false;
  s.cond_blocks[0] = s.cond_blocks[1] = USUAL{0, ZU_T_NIL};

  // The bag: a new file holding the new tag, and in a bag the other tags too.
  std::vector<build_item> items;
  bag *old = nullptr;
  for (auto &b : s.bags)
    if (b->path == bag_path) old = b.get();
#if ZU_ORDER_BAGS
  if (!old && std::filesystem::exists(bag_path)) {
    if (int32_t rc2 = open_bag(a, s, bag_path, false, &old)) return rc2;
  }
  if (old) {
    const uint32_t n = count_of(a);
    for (auto &o : old->orders) {
      if (o->info().name == tag) continue;
      build_item it;
      it.info = o->info();
      it.blocks[0] = o->blocks[0];
      it.blocks[1] = o->blocks[1];
      for (uint32_t k = 1; k <= n; ++k) it.recs.push_back(k);
      items.push_back(std::move(it));
    }
    if (items.size() >= zuidx::kMaxTags) return post(a, ZU_EG_LIMIT, ZU_DBSUB_INDEX_FILE, "Too many orders in one bag", bag_path);
  }
#else
  // One order per file: opening a new index closes the others unless the condition keeps them.
  if (!(c && c->additive)) close_bags(s, false);
  old = nullptr;
  for (auto &b : s.bags)
    if (b->path == bag_path) old = b.get();
#endif
  items.push_back(std::move(item));
  // The blocks as they are now: evaluation above may have moved them.
  items.back().blocks[0] = roots[0];
  items.back().blocks[1] = roots[1];
  if (old) {
    for (auto it = s.bags.begin(); it != s.bags.end(); ++it)
      if (it->get() == old) {
        for (auto &o : old->orders)
          if (o.get() == s.focus) s.focus = nullptr;
        PageClear(old->f.handle);
        FClose(old->f.handle);
        old->f.handle = 0;
        s.bags.erase(it);
        break;
      }
  }
  s.pending = false;
  if (int32_t rc2 = write_bag(a, bag_path, items)) return rc2;
  bag *b;
  if (int32_t rc2 = open_bag(a, s, bag_path, ZU_ORDER_BAGS && bag_path == with_ext(s.table_base), &b)) return rc2;
  for (auto &o : b->orders)
    if (o->info().name == tag) s.focus = o.get();
  s.cur_valid = false;
  return ZU_RDD_SELF(a, GoTop)(a);
}

// The order a request names: NIL the focus, a number its position, a text its name.
order *find_order(state &s, const ZU_ORDERINFO *r, bool *given) {
  const USUAL &v = r->order;
  *given = (v.type & 0xFFu) != ZU_T_NIL;
  if (!*given) return s.focus;
  std::vector<order *> all = s.all();
  double d;
  if (number_of(v, &d)) {
    if (d >= 1 && d <= all.size()) return all[static_cast<size_t>(d) - 1];
    return nullptr;
  }
  const std::string name = order_name_of(v);
  for (order *o : all)
    if (o->info().name == name) return o;
  return nullptr;
}

OP(OrderListAdd)(ZU_AREA *a, uint32_t word1, uint32_t word2) {
  state &s = *st(a);
  const ZU_ORDERINFO *r = reinterpret_cast<const ZU_ORDERINFO *>(word1);
  if (int32_t rc = go_cold(a, s)) return rc;
  const char *name = r->bag ? SysGetAtomName(r->bag) : nullptr;
  if (!name || !*name) return post(a, ZU_EG_ARG, ZU_DBSUB_BAG_NAME, "Order bag name missing");
  std::string path = with_ext(name);
  bag *b;
  if (int32_t rc = open_bag(a, s, path, false, &b)) return rc;
  if (!s.focus && !b->orders.empty()) {
    s.focus = b->orders[0].get();
    s.cur_valid = false;
    return ZU_RDD_SELF(a, GoTop)(a);
  }
  return 0;
}

OP(OrderListDelete)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  close_bags(s, ZU_ORDER_BAGS != 0);
  s.focus = nullptr;
  return 0;
}

std::string focus_name(state &s) { return s.focus ? s.focus->info().name : std::string(); }

OP(OrderListFocus)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  ZU_ORDERINFO *r = reinterpret_cast<ZU_ORDERINFO *>(word);
  if (int32_t rc = go_cold(a, s)) return rc;
  const std::string previous = focus_name(s);
  bool given;
  order *o = find_order(s, r, &given);
  if (given) {
    double d;
    if (number_of(r->order, &d) && d == 0) o = nullptr;
    else if (!o && !(order_name_of(r->order).empty())) {
      r->result = USUAL{string_usual(previous), ZU_T_STRING};
      return 0;  // an unknown order leaves the focus as it is
    }
    if (o != s.focus) {
      s.focus = o;
      s.cur_valid = false;
    }
  }
  r->result = USUAL{string_usual(previous), ZU_T_STRING};
  return 0;
}

OP(OrderListRebuild)(ZU_AREA *a) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  if (s.shared) return post(a, ZU_EG_EXCLUSIVE, ZU_DBSUB_INDEX_FILE, "Table must be open exclusively to reindex");
  for (auto &b : s.bags)
    if (int32_t rc = rebuild_bag(a, s, *b)) return rc;
  return ZU_RDD_SELF(a, GoTop)(a);
}

OP(OrderDestroy)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  const ZU_ORDERINFO *r = reinterpret_cast<const ZU_ORDERINFO *>(word);
  if (int32_t rc = go_cold(a, s)) return rc;
  if (s.shared || s.readonly) return post(a, ZU_EG_EXCLUSIVE, ZU_DBSUB_INDEX_FILE, "Table must be open exclusively to destroy an order");
  bool given;
  order *o = find_order(s, r, &given);
  if (!o) return post(a, ZU_EG_ARG, ZU_DBSUB_NO_ORDER, "No such order");
  bag *b = o->b;
  const std::string path = b->path;
  const std::string name = o->info().name;
  std::vector<build_item> items;
  const uint32_t n = count_of(a);
  for (auto &other : b->orders) {
    if (other.get() == o) continue;
    build_item it;
    it.info = other->info();
    it.blocks[0] = other->blocks[0];
    it.blocks[1] = other->blocks[1];
    for (uint32_t k = 1; k <= n; ++k) it.recs.push_back(k);
    items.push_back(std::move(it));
  }
  const bool production = b->production;
  for (auto it = s.bags.begin(); it != s.bags.end(); ++it)
    if (it->get() == b) {
      for (auto &x : b->orders)
        if (x.get() == s.focus) s.focus = nullptr;
      PageClear(b->f.handle);
      FClose(b->f.handle);
      b->f.handle = 0;
      s.bags.erase(it);
      break;
    }
  s.pending = false;
  s.cur_valid = false;
  if (items.empty()) {
    if (!FErase(path.c_str())) return post(a, ZU_EG_WRITE, ZU_DBSUB_INDEX_FILE, "Cannot erase the index file", path);
    return 0;
  }
  if (int32_t rc = write_bag(a, path, items)) return rc;
  bag *nb;
  return open_bag(a, s, path, production, &nb);
}

// Number of entries in scope of order o.
int32_t key_count(ZU_AREA *a, state &s, order &o, uint32_t *count) {
  if (!o.has_scope[0] && !o.has_scope[1]) {
    *count = o.info().keys;
    return 0;
  }
  zuidx::cursor c;
  if (int32_t rc = top_cursor(a, o, c)) return rc;
  uint32_t n = 0;
  while (c.page) {
    zuidx::entry e;
    if (zuidx::read(o.b->f, o.info(), c, e) != zuidx::rc::ok) return index_error(a, *o.b);
    if (!in_scope(o, e.data())) break;
    ++n;
    if (zuidx::step(o.b->f, o.info(), c, 1) == zuidx::rc::error) return index_error(a, *o.b);
  }
  *count = n;
  return 0;
}

int32_t set_scope(ZU_AREA *a, order &o, int which, const USUAL &v) {
  if ((v.type & 0xFFu) == ZU_T_NIL) {
    o.has_scope[which] = false;
    o.scope_value[which] = USUAL{0, ZU_T_NIL};
    return 0;
  }
  zuidx::tag_info &t = o.info();
  std::vector<uint8_t> k(t.keylen);
  uint32_t n;
  if (!encode(t, v, k.data(), &n)) return post(a, ZU_EG_DATATYPE, ZU_DBSUB_INDEX_KEY, "Scope value of another type than the key");
  o.scope[which] = k;
  o.scope_len[which] = n;
  o.has_scope[which] = true;
  o.scope_value[which] = v;
  return 0;
}

OP(OrderInfo)(ZU_AREA *a, uint32_t code, ZU_ORDERINFO *r) {
  if (code == ZU_DBOI_BAGEXT) {
    r->result = USUAL{string_usual(kExt), ZU_T_STRING};
    return 0;
  }
  state *sp = st(a);
  if (!sp) {
    r->result = USUAL{0, ZU_T_NIL};
    return 0;
  }
  state &s = *sp;
  if (int32_t rc = go_cold(a, s)) return rc;
  bool given;
  order *o = find_order(s, r, &given);
  const USUAL in = r->result;
  auto text = [&](const std::string &v) { r->result = USUAL{string_usual(v), ZU_T_STRING}; };
  auto num = [&](uint32_t v) { r->result = USUAL{v, ZU_T_LONGINT}; };
  auto logic = [&](bool v) { r->result = USUAL{v ? 1u : 0u, ZU_T_LOGIC}; };
  if (code == ZU_DBOI_ORDERCOUNT) {
    num(static_cast<uint32_t>(s.all().size()));
    return 0;
  }
  if (!o) {
    switch (code) {
      case ZU_DBOI_NUMBER: num(0); return 0;
      case ZU_DBOI_KEYCOUNT: case ZU_DBOI_POSITION: num(0); return 0;
      case ZU_DBOI_EXPRESSION: case ZU_DBOI_CONDITION: case ZU_DBOI_NAME: case ZU_DBOI_BAGNAME:
      case ZU_DBOI_FULLPATH: text(""); return 0;
      default: r->result = USUAL{0, ZU_T_NIL}; return 0;
    }
  }
  zuidx::tag_info &t = o->info();
  bag_lock guard(a, s, o->b);
  if (guard.rc) return guard.rc;
  switch (code) {
    case ZU_DBOI_CONDITION: text(t.cond); return 0;
    case ZU_DBOI_EXPRESSION: text(t.expr); return 0;
    case ZU_DBOI_NAME: text(t.name); return 0;
    case ZU_DBOI_BAGNAME: text(upper(base_name(o->b->path))); return 0;
    case ZU_DBOI_FULLPATH: text(o->b->path); return 0;
    case ZU_DBOI_NUMBER: {
      std::vector<order *> all = s.all();
      num(static_cast<uint32_t>(std::find(all.begin(), all.end(), o) - all.begin()) + 1);
      return 0;
    }
    case ZU_DBOI_ISCOND: logic(!t.cond.empty()); return 0;
    case ZU_DBOI_ISDESC: logic(t.flags & zuidx::kDescending); return 0;
    case ZU_DBOI_UNIQUE: logic(t.flags & zuidx::kUnique); return 0;
    case ZU_DBOI_KEYTYPE: text(std::string(1, static_cast<char>(t.type))); return 0;
    case ZU_DBOI_KEYSIZE: num(t.keylen); return 0;
    case ZU_DBOI_KEYDEC: num(0); return 0;
    case ZU_DBOI_FILEHANDLE: r->result = USUAL{o->b->f.handle, ZU_T_PTR}; return 0;
    case ZU_DBOI_SETCODEBLOCK: r->result = o->blocks[0]; return 0;
    case ZU_DBOI_KEYCOUNT: {
      uint32_t n;
      if (int32_t rc = key_count(a, s, *o, &n)) return rc;
      num(n);
      return 0;
    }
    case ZU_DBOI_POSITION: case ZU_DBOI_RECNO: {
      if (code == ZU_DBOI_RECNO) {
        num(recno_of(a));
        return 0;
      }
      if (a->fEof) {
        num(0);
        return 0;
      }
      order *keep = s.focus;
      s.focus = o;
      if (o != keep) s.cur_valid = false;
      zuidx::cursor c;
      bool exact;
      int32_t rc = current_cursor(a, s, *o, c, &exact);
      uint32_t pos = 0;
      if (rc == 0 && exact) {
        if (zuidx::position(o->b->f, t, c, &pos) != zuidx::rc::ok) rc = index_error(a, *o->b);
        if (o->has_scope[0]) {  // counted from the scope's first entry
          zuidx::cursor tc;
          uint32_t tp = 0;
          if (rc == 0 && top_cursor(a, *o, tc) == 0 && tc.page && zuidx::position(o->b->f, t, tc, &tp) == zuidx::rc::ok)
            pos = pos >= tp ? pos - tp + 1 : 0;
        }
      }
      if (o != keep) s.cur_valid = false;
      s.focus = keep;
      if (rc) return rc;
      num(pos);
      return 0;
    }
    case ZU_DBOI_KEYVAL: {
      if (a->fEof) {
        r->result = USUAL{0, ZU_T_NIL};
        return 0;
      }
      old_key k;
      if (int32_t rc = key_of(a, *o, k)) return rc;
      r->result = decode(t, k.e.data());
      return 0;
    }
    case ZU_DBOI_SCOPETOP: case ZU_DBOI_SCOPEBOTTOM: {
      const int which = code == ZU_DBOI_SCOPETOP ? 0 : 1;
      const USUAL old = o->scope_value[which];
      if ((in.type & 0xFFu) != ZU_T_NIL)
        if (int32_t rc = set_scope(a, *o, which, in)) return rc;
      r->result = old;
      return 0;
    }
    case ZU_DBOI_SCOPETOPCLEAR: case ZU_DBOI_SCOPEBOTTOMCLEAR: {
      const int which = code == ZU_DBOI_SCOPETOPCLEAR ? 0 : 1;
      r->result = o->scope_value[which];
      set_scope(a, *o, which, USUAL{0, ZU_T_NIL});
      return 0;
    }
    case kInfoCheck: {
      std::string why;
      std::vector<uint32_t> recs;
      if (!zuidx::check_tag(o->b->f, t, &why, &recs)) {
        text(why);
        return 0;
      }
      std::vector<uint32_t> sorted = recs;
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
        text("a record appears twice");
        return 0;
      }
      logic(true);
      return 0;
    }
    default:
      return dbaOrderInfo(a, code, r);
  }
}

// Scope of the focus order: ScopeInfo(which 0 top / 1 bottom, USUAL *value) reads it;
// ClearScope(word) also clears both order scopes; CountScope(USUAL *count, 0) counts the
// keys inside them.
OP(ScopeInfo)(ZU_AREA *a, uint32_t which, uint32_t value) {
  state &s = *st(a);
  USUAL *v = reinterpret_cast<USUAL *>(value);
  if (!v) return 0;
  *v = s.focus && which < 2 ? s.focus->scope_value[which] : USUAL{0, ZU_T_NIL};
  return 0;
}
OP(ClearScope)(ZU_AREA *a, uint32_t word) {
  state &s = *st(a);
  if (s.focus) {
    set_scope(a, *s.focus, 0, USUAL{0, ZU_T_NIL});
    set_scope(a, *s.focus, 1, USUAL{0, ZU_T_NIL});
  }
  return SUPER(ClearScope)(a, word);
}
OP(CountScope)(ZU_AREA *a, uint32_t out, uint32_t) {
  state &s = *st(a);
  uint32_t n = 0;
  if (s.focus) {
    bag_lock guard(a, s, s.focus->b);
    if (guard.rc) return guard.rc;
    if (int32_t rc = key_count(a, s, *s.focus, &n)) return rc;
  } else {
    n = count_of(a);
  }
  if (out) *reinterpret_cast<USUAL *>(out) = USUAL{n, ZU_T_LONGINT};
  return 0;
}

int32_t rebuild_all(ZU_AREA *a, state &s) {
  for (auto &b : s.bags)
    if (int32_t rc = rebuild_bag(a, s, *b)) return rc;
  return 0;
}

OP(Pack)(ZU_AREA *a) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  int32_t rc;
  {
    const natural_order repack(s);
    rc = SUPER(Pack)(a);
  }
  if (rc) return rc;
  if (int32_t r2 = rebuild_all(a, s)) return r2;
  return ZU_RDD_SELF(a, GoTop)(a);
}
OP(Zap)(ZU_AREA *a) {
  state &s = *st(a);
  if (int32_t rc = go_cold(a, s)) return rc;
  int32_t rc;
  {
    const natural_order repack(s);
    rc = SUPER(Zap)(a);
  }
  if (rc) return rc;
  if (int32_t r2 = rebuild_all(a, s)) return r2;
  return ZU_RDD_SELF(a, GoTop)(a);
}

std::string table_base(const ZU_OPENINFO *r) { return std::string(r->name); }

OP(Open)(ZU_AREA *a, ZU_OPENINFO *r) {
  state &s = *st(a);
  s.shared = r->shared != 0;
  s.readonly = r->readOnly != 0;
  s.table_base = table_base(r);
  if (int32_t rc = SUPER(Open)(a, r)) return rc;
#if ZU_ORDER_BAGS
  // The production bag: the bag of the table's own name, opened with it.
  const std::string prod = with_ext(s.table_base);
  if (std::filesystem::exists(prod)) {
    bag *b;
    if (int32_t rc = open_bag(a, s, prod, true, &b)) return rc;
  }
#endif
  return 0;
}
OP(Create)(ZU_AREA *a, ZU_OPENINFO *r) {
  state &s = *st(a);
  s.shared = r->shared != 0;
  s.readonly = r->readOnly != 0;
  s.table_base = table_base(r);
  return SUPER(Create)(a, r);
}

struct slot {
  uint32_t index;
  ZU_RDDFUNC fn;
};
#define SLOT(name) {ZU_RDDS_##name, reinterpret_cast<ZU_RDDFUNC>(&op_##name)}
const slot kSlots[] = {
    SLOT(New),          SLOT(Release),         SLOT(Open),           SLOT(Create),
    SLOT(Close),        SLOT(SysName),         SLOT(StructSize),     SLOT(GoCold),
    SLOT(PutValue),     SLOT(PutRec),          SLOT(GoHot),          SLOT(Erase),
    SLOT(Recall),       SLOT(Flush),           SLOT(Lock),           SLOT(Unlock),
    SLOT(Sort),         SLOT(Append),          SLOT(Goto),           SLOT(GotoId),
    SLOT(GoTop),        SLOT(GoBottom),        SLOT(SkipRaw),        SLOT(Seek),
    SLOT(OrderCondition), SLOT(OrderCreate),   SLOT(OrderListAdd),   SLOT(OrderListDelete),
    SLOT(OrderListFocus), SLOT(OrderListRebuild), SLOT(OrderDestroy), SLOT(OrderInfo),
    SLOT(ScopeInfo),    SLOT(ClearScope),      SLOT(CountScope),     SLOT(Pack),
    SLOT(Zap),
};

}  // namespace

DRV_API int32_t ZU_STDCALL RDDINIT(uint32_t version, ZU_RDDFUNC *table, uint32_t *area_size,
                                   uint32_t area, ErrInfo *error) {
  if (version != ZU_RDD_VERSION || *area_size <= ZU_RDD_AREA_SIZE) {
    // The order driver works over a table driver that comes before it in the chain.
    error->dwGenCode = ZU_EG_WRONGOPS;
    error->dwSubCode = ZU_DBSUB_DRIVER_NOINIT;
    error->dwSeverity = 2;
    error->pszSubSystem = kDriver;
    error->pszDescription = version != ZU_RDD_VERSION ? "Driver interface version not supported"
                                                       : "An order driver follows a table driver in its chain";
    return -1;
  }
  std::memcpy(g_super, table, sizeof g_super);
  g_offset = *area_size;
  for (const slot &s : kSlots) table[s.index] = s.fn;
  *area_size = g_offset + sizeof(void *);
  return 0;
}
