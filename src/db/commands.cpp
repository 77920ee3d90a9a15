// The database commands (ZUDB...): each checks its arguments, builds the request of one
// operation, calls the current area's slot and turns its result into the command's.
//
// Commands post and never raise (ArgError and xNoTableError with the raise flag 0): the
// caller raises what was posted. A command that reports success answers 1 when its slot
// answered 0.
//
// Invariants:
//  1. Every dynamic value a command holds across a call that may allocate or run language
//     code (blocks, keys, the requests' USUALs) is rooted for that call.
//  2. Field positions are checked against the current field count before any operation
//     sees them. GetValue, PutValue and their file forms take the position (from 1), as do
//     the field pairs of a transfer; FieldInfo and BlobInfo take the index (from 0).
//  3. A scope a command sets only for its own walk is replaced by the one saved before it,
//     however the walk ends.
#include "db/db.h"

#include "memory/dynmem.h"

#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dbcmd.h>
#include <zuleno/dynmem.h>
#include <zuleno/files.h>
#include <zuleno/runtime.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zu::db {
namespace {

constexpr USUAL kNil{0, ZU_T_NIL};

// `open[0]` is the current area. When there is none the error is posted here, so a caller that
// gets null has only to return its own failure answer and must not post again.
ZU_AREA *area_or_post() {
  ZU_AREA *a = open[0];
  if (!a) xNoTableError(0);
  return a;
}

// Slots answer 0 for success and commands answer 1, so the sense is turned round here. Any other
// slot code becomes 0, and its value does not reach the caller.
ZU_LOGIC ok(int32_t rc) { return rc == 0 ? 1 : 0; }

// Accepts 1 to uiFieldCount. Position 0 and positions past the count are posted with the position
// as the argument. Callers rely on this before they compute `position - 1`, which would wrap for
// 0, or index the field table with it.
bool position_ok(ZU_AREA *a, uint32_t pos) {
  if (pos >= 1 && pos <= a->uiFieldCount) return true;
  USUAL p{pos, ZU_T_LONGINT};
  ArgError(&p, ZU_DBSUB_FIELD_POS, 0);
  return false;
}

// The value type is the low byte of the type word. The bits above it are masked off, so a flagged
// NIL still counts as NIL.
bool is_nil(const USUAL &u) { return (u.type & 0xFFu) == ZU_T_NIL; }
// A code block whose value is 0 counts as no block, while an object counts whatever its value. The
// scope commands therefore treat a null code block like a condition that was not given.
bool is_block(const USUAL &u) {
  const uint32_t t = u.type & 0xFFu;
  return (t == ZU_T_CODEBLOCK && u.value) || t == ZU_T_OBJECT;
}

uint32_t string_of(const char *s) {
  return s ? Mem2String(s, static_cast<uint32_t>(std::strlen(s))) : Mem2String("", 0);
}

// Runs before an append, so that a network error flag left by an earlier operation is not taken
// for the outcome of this one.
void reset_neterr() {
  USUAL no{0, ZU_T_LOGIC};
  NetErr(1, no);
}

// The scope record of the walking commands, with its three USUALs rooted.
struct scope_request {
  // The guards hold the addresses of USUALs inside `s`. `s` is declared before them so that it
  // exists when they register and outlives them. For the same reason an object of this type must
  // stay where it was built.
  ZU_SCOPEINFO s{};
  gc::root_guard g1, g2, g3;
  scope_request(USUAL for_block, USUAL while_block, int32_t next, USUAL record, ZU_LOGIC rest)
      : g1(&s.forBlock), g2(&s.whileBlock), g3(&s.record) {
    s.forBlock = for_block;
    s.whileBlock = while_block;
    s.next = next;
    s.record = record;
    s.rest = rest;
  }
};

// Turns the NEXT argument into a signed count. A type other than LONGINT or FLOAT, NIL among them,
// gives 0, which ZUDBLocate and ZUDBContinue use for "no NEXT limit".
int32_t next_count(const USUAL &next) {
  switch (next.type & 0xFFu) {
    case ZU_T_LONGINT: return static_cast<int32_t>(next.value);
    case ZU_T_FLOAT: {
      double d;
      // A FLOAT keeps its number outside the USUAL, and `value` is the address of the eight bytes.
      std::memcpy(&d, reinterpret_cast<const void *>(next.value), 8);
      // Converting a double outside the int32 range is undefined in C++, so the limits are applied
      // before the cast. 2.9 gives 2, and 1e10 gives 2147483647.
      return d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    }
    default: return 0;
  }
}

// Sets the given scope for one operation and the area's own scope back afterwards.
struct scope_swap {
  ZU_AREA *a;
  // Once the area has the new scope, this copy may be the last holder of the old blocks. That is
  // why its three USUALs are rooted for the whole life of the swap. It is initialised before the
  // constructor body calls SetScope, so it holds the old scope.
  ZU_SCOPEINFO saved;
  gc::root_guard g1, g2, g3;
  scope_swap(ZU_AREA *area, ZU_SCOPEINFO *s)
      : a(area), saved(area->scope), g1(&saved.forBlock), g2(&saved.whileBlock), g3(&saved.record) {
    call::SetScope(a, s, 0);
  }
  // The destructor body runs before the guards are destroyed, so the saved blocks are still rooted
  // while SetScope takes them back. Being a destructor, it also covers early returns.
  ~scope_swap() { call::SetScope(a, &saved, 0); }
  // A copy would restore the scope a second time, and its guards would point at the USUALs of the
  // other object.
  scope_swap(const scope_swap &) = delete;
  scope_swap &operator=(const scope_swap &) = delete;
};

// Upper-cased symbol of a field name text, cut at its first blank.
uint32_t name_symbol(const char *text, size_t n) {
  // "cust name" gives the symbol CUST. A text that begins with a blank is cut to nothing, which is
  // why ZUDBSort skips leading blanks before it calls this.
  std::string name(text, n);
  size_t b = name.find_first_of(" \t");
  if (b != std::string::npos) name.resize(b);
  return SysAddAtomUpperA(name.c_str());
}

// The index (from 0) of the field named by a symbol, -1 when the area has none.
int32_t field_index(ZU_AREA *a, uint32_t sym) {
  // Symbols are compared as numbers, so the name must already have gone through name_symbol. With
  // equal names the first field wins. The index counts from 0, and users of positions add 1.
  for (uint32_t i = 0; i < a->uiFieldCount; ++i)
    if (a->fields[i].name == sym) return static_cast<int32_t>(i);
  return -1;
}

// Field pairs for a transfer between the current area and dest, by name. `same` answers
// whether both have the same structure (every listed field at the same position with the
// same length, decimals and value type, and no other field).
std::vector<ZU_TRANSPAIR> match_fields(ZU_AREA *src, ZU_AREA *dst, const ZU_NAMELIST *list, bool *same) {
  // A listed name that is null or lacking in either area is skipped, so there may be fewer pairs
  // than names; fill_transfer compares the two counts in strict mode. With fields A, B in the
  // source and B, A in the destination, the list A, B gives the pairs (1,2) and (2,1) and clears
  // `same`, because the positions differ. A null list gives no pairs.
  std::vector<ZU_TRANSPAIR> pairs;
  const uint32_t n = list ? list->count : 0;
  *same = src->uiFieldCount == n && dst->uiFieldCount == n;
  for (uint32_t i = 0; i < n; ++i) {
    const char *name = list->names[i];
    if (!name) {
      *same = false;
      continue;
    }
    const uint32_t sym = name_symbol(name, std::strlen(name));
    const int32_t s = field_index(src, sym), d = field_index(dst, sym);
    if (s < 0 || d < 0) {
      *same = false;
      continue;
    }
    pairs.push_back(ZU_TRANSPAIR{static_cast<uint32_t>(s) + 1, static_cast<uint32_t>(d) + 1});
    const ZU_FIELD &fs = src->fields[s], &fd = dst->fields[d];
    if (s != d || fs.length != fd.length || fs.decimals != fd.decimals || fs.valueType != fd.valueType)
      *same = false;
  }
  return pairs;
}

// Null stands both for a number out of range and for an area that is not open. Number 0 is refused
// because `open[0]` is the current area, not a numbered one.
ZU_AREA *area_number(uint32_t n) { return n >= 1 && n <= kMaxArea ? open[n] : nullptr; }

// Both areas answer Info code 2 (whole records may be copied) with TRUE.
bool whole_records(ZU_AREA *src, ZU_AREA *dst) {
  // Both answers start as NIL, so a slot that reports success without setting a value counts as a
  // refusal. The destination is not asked when the source's call fails.
  USUAL a{0, ZU_T_NIL}, b{0, ZU_T_NIL};
  return call::Info(src, ZU_DBI_CANPUTREC, &a) == 0 && call::Info(dst, ZU_DBI_CANPUTREC, &b) == 0 &&
         (a.type & 0xFFu) == ZU_T_LOGIC && a.value && (b.type & 0xFFu) == ZU_T_LOGIC && b.value;
}

// Fills everything in `t` except the scope, which is left to the caller. `t.pairs` points into the
// caller's vector, so `pairs` must outlive the slot call and must not grow after this returns.
// False means that an error has already been posted.
bool fill_transfer(ZU_TRANSINFO &t, ZU_AREA *src, uint32_t dest, const ZU_NAMELIST *fields,
                   std::vector<ZU_TRANSPAIR> &pairs, bool strict) {
  ZU_AREA *dst = area_number(dest);
  if (!dst) {
    USUAL d{dest, ZU_T_LONGINT};
    ArgError(&d, ZU_DBSUB_AREA_UNUSED, 0);
    return false;
  }
  bool same = false;
  pairs = match_fields(src, dst, fields, &same);
  // Strict mode demands a list whose names are all found in both areas. Of three names, one
  // missing in the destination leaves two pairs, and 2 != 3 refuses the command. Without strict
  // mode the two pairs would be transferred.
  if (strict && (!fields || pairs.size() != fields->count)) {
    ErrInfo e = record("DBCMD", ZU_EG_ARG, ZU_DBSUB_STRUCTURE_DIFFERS, 2);
    e.fCanDefault = 1;
    post(e);
    return false;
  }
  t.source = src;
  t.dest = dst;
  t.count = static_cast<uint32_t>(pairs.size());
  t.pairs = pairs.data();
  // The areas are asked only when the structures match, since copying a whole record bypasses the
  // pairs and would put fields in the wrong place otherwise.
  if (same && whole_records(src, dst)) t.flags |= ZU_TRANS_WHOLE;
  return true;
}

// A bag name trimmed of blanks at both ends.
std::string trimmed(const char *s) {
  if (!s) return std::string();
  std::string t(s);
  // Only the blank character is trimmed, and blanks inside stay: "  my bag " gives "my bag". A
  // text of blanks alone gives the empty string, the same answer as a null pointer.
  size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}
// Symbol 0 stands for "no bag named", so an empty name is not entered in the atom table.
uint32_t bag_symbol(const std::string &bag) { return bag.empty() ? 0 : SysAddAtomUpperA(bag.c_str()); }

// Posts the error a failed trial evaluation left in its record.
int32_t checked(USUAL block, uint32_t area) {
  // A NIL block is an absent condition and passes without being evaluated. On failure the record
  // filled by CheckBlock is posted, with severity 2 put in only where CheckBlock left it at 0. The
  // caller must then stop before its slot sees the block.
  if (is_nil(block)) return 0;
  ErrInfo e{};
  if (CheckBlock(block, area, &e) == 0) return 0;
  e.dwSeverity = e.dwSeverity ? e.dwSeverity : 2;
  post(e);
  return -1;
}

}  // namespace
}  // namespace zu::db

using namespace zu::db;
namespace gc = zu::gc;

// --- flags and position ----------------------------------------------------------------------
#define ZU_FLAG_COMMAND(name, op, no_area)          \
  ZU_API ZU_LOGIC ZU_STDCALL name(void) {           \
    ZU_AREA *a = area_or_post();                     \
    if (!a) return no_area;                          \
    ZU_LOGIC f = 0;                                  \
    if (call::op(a, &f) != 0) return no_area;        \
    return f ? 1 : 0;                                \
  }
// The last argument is the answer both for no open area and for a slot that fails. Bof and Eof
// answer 1 then, so that a loop running until either is true ends; Found and Deleted answer 0.
ZU_FLAG_COMMAND(ZUDBBof, Bof, 1)
ZU_FLAG_COMMAND(ZUDBEof, Eof, 1)
ZU_FLAG_COMMAND(ZUDBFound, Found, 0)
ZU_FLAG_COMMAND(ZUDBDeleted, Deleted, 0)
#undef ZU_FLAG_COMMAND

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetFound(ZU_LOGIC flag) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // The flag is set in the area itself, without a slot call. The command's answer of 1 means that
  // it was set, not that its value is TRUE.
  a->fFound = flag ? 1 : 0;
  return 1;
}

// Reads `open[0]` directly, so having no open area is not an error here: the answer is record 0
// and nothing is posted. A failing slot gives 0 too, since `n` may have been changed before the
// failure.
ZU_API ZU_RESULT ZU_STDCALL ZUDBRecno(void) {
  ZU_AREA *a = open[0];
  uint32_t n = 0;
  if (a && call::RecNo(a, &n) != 0) n = 0;
  return ZuResult(n, ZU_T_LONGINT);
}

ZU_API uint32_t ZU_STDCALL ZUDBLastRec(void) {
  ZU_AREA *a = open[0];
  uint32_t n = 0;
  if (a && call::RecCount(a, &n) != 0) n = 0;
  return n;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoTop(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::GoTop(a)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoBottom(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::GoBottom(a)) : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoto(USUAL id) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  if (is_nil(id)) {
    ArgError(&id, ZU_DBSUB_GOTO_NOID, 0);
    return 0;
  }
  gc::root_guard keep(&id);
  return ok(call::GotoId(a, &id));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSkip(int32_t count) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Skip(a, count)) : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSkipScope(int32_t count, ZU_SCOPEINFO *scope) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // Without a FOR or WHILE block there is nothing to test per record, so a simple skip is enough,
  // and the scope's next, record and rest are not looked at.
  if (!scope || (!is_block(scope->forBlock) && !is_block(scope->whileBlock))) {
    // The two driver words choose between the slots. A null scope, or words such as {0, 1}, take
    // Skip; {1, 1} and a zeroed {0, 0} take SkipRaw.
    const bool plain = !scope || (scope->driver[0] != 1 && scope->driver[1] != 0);
    return ok(plain ? call::Skip(a, count) : call::SkipRaw(a, count));
  }
  // The swap lives until the function returns, so the result of SkipScope is computed before the
  // area's own scope comes back.
  scope_swap swap(a, scope);
  return ok(call::SkipScope(a, 0, count));
}

// --- field values ----------------------------------------------------------------------------
namespace {
int32_t get_field(ZU_AREA *a, uint32_t pos, USUAL *v) {
  *v = kNil;
  const int32_t rc = call::GetValue(a, pos, v);
  // A memo field with no value comes back as NIL and is turned into an empty STRING, so callers
  // see a text for every memo. `pos` must have passed position_ok, as it indexes the field table.
  if (rc == 0 && is_nil(*v) && a->fields[pos - 1].valueType == ZU_T_MEMO)
    *v = USUAL{string_of(""), ZU_T_STRING};
  return rc;
}
// A failing Eof slot counts as "not at the end", so the operation that follows goes ahead and
// reports its own result.
bool at_eof(ZU_AREA *a) {
  ZU_LOGIC eof = 0;
  return call::Eof(a, &eof) == 0 && eof;
}
// A scope condition on the current record: it holds unless its block answers FALSE (no
// block always holds).
int32_t scope_test(ZU_AREA *a, USUAL block, bool *holds) {
  *holds = true;
  if (!is_block(block)) return 0;
  gc::root_guard keep(&block);
  // EvalBlock leaves its value in `a->result`. Only a logic FALSE stops the scope; NIL or a number
  // lets it hold. On an error `holds` is still TRUE, so callers must test the return code first.
  if (int32_t rc = call::EvalBlock(a, &block)) return rc;
  *holds = !((a->result.type & 0xFFu) == ZU_T_LOGIC && a->result.value == 0);
  return 0;
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldGet(uint32_t position, USUAL *value) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  return ok(get_field(a, position, value));
}

// Unlike ZUDBFieldGet this posts nothing when no area is open, and it answers NIL. A position out
// of range is posted and gives NIL as well.
ZU_API ZU_RESULT ZU_STDCALL _FieldGet(uint32_t position) {
  ZU_AREA *a = open[0];
  USUAL v = kNil;
  if (!a || !position_ok(a, position)) return ZuResult(0, ZU_T_NIL);
  gc::root_guard keep(&v);
  if (get_field(a, position, &v) != 0) return ZuResult(0, ZU_T_NIL);
  return ZuResult(v.value, v.type);
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldPut(uint32_t position, USUAL value) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  gc::root_guard keep(&value);
  // At the end of the file there is no record to write to. The value is dropped and the command
  // reports success, whereas ZUDBFilePut answers 0 in the same place.
  if (at_eof(a)) return 1;
  return ok(call::PutValue(a, position, &value));
}

// The answer is the value passed in, as for an assignment expression, whether or not it was
// stored. A failure therefore cannot be seen from the result.
ZU_API ZU_RESULT ZU_STDCALL _FieldPut(uint32_t position, USUAL value) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return ZuResult(value.value, value.type);
  gc::root_guard keep(&value);
  if (!at_eof(a)) call::PutValue(a, position, &value);
  return ZuResult(value.value, value.type);
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBFileGet(uint32_t position, uint32_t target) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  return ok(call::GetValueFile(a, position, target));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBFilePut(uint32_t position, uint32_t source) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  if (at_eof(a)) return 0;
  return ok(call::PutValueFile(a, position, source));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldInfo(uint32_t code, uint32_t position, USUAL *value) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  // The slot counts fields from 0, hence `position - 1`. FieldInfo takes the index before the code
  // and BlobInfo takes the code first; both are plain numbers, so the compiler will not notice a
  // swap.
  return ok(call::FieldInfo(a, position - 1, code, value));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBBlobInfo(uint32_t code, uint32_t position, USUAL *value) {
  ZU_AREA *a = area_or_post();
  if (!a || !position_ok(a, position)) return 0;
  return ok(call::BlobInfo(a, code, position - 1, reinterpret_cast<uint32_t>(value)));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecordInfo(uint32_t code, USUAL id, USUAL *value) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // A NIL id means the current record, whose number is fetched and passed in its place. If that
  // number cannot be had the command fails without calling RecInfo.
  if (is_nil(id)) {
    uint32_t n = 0;
    if (call::RecNo(a, &n) != 0) return 0;
    id = USUAL{n, ZU_T_LONGINT};
  }
  gc::root_guard keep(&id);
  return ok(call::RecInfo(a, &id, code, value));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBBuffRefresh(void) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // Here the NIL id goes to the slot as it is. `v` only receives the slot's answer, which is
  // dropped, but it is rooted in case the slot stores a dynamic value in it.
  USUAL v = kNil, id = kNil;
  gc::root_guard keep(&v);
  return ok(call::RecInfo(a, &id, ZU_DBRI_REFRESH, &v));
}

ZU_API uint32_t ZU_STDCALL ZUDBRecordGet(void) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  uint8_t *buffer = nullptr;
  if (call::GetRec(a, &buffer) != 0 || !buffer) return 0;
  USUAL size = kNil;
  // The size must be a LONGINT of at least 1, because one byte is taken off below: a size of 101
  // gives a string of 100 bytes and a size of 1 an empty one.
  if (call::Info(a, ZU_DBI_GETRECSIZE, &size) != 0 || (size.type & 0xFFu) != ZU_T_LONGINT || size.value < 1)
    return 0;
  // The record buffer without its last byte: one record of the file.
  std::vector<uint8_t> copy(buffer, buffer + size.value - 1);
  return Mem2String(copy.data(), static_cast<uint32_t>(copy.size()));
}

// No length goes along with the buffer, so the caller must supply a whole record. A null buffer
// answers 0 and posts nothing.
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecordPut(const uint8_t *buffer) {
  ZU_AREA *a = area_or_post();
  return a && buffer ? ok(call::PutRec(a, buffer)) : 0;
}

// --- records ---------------------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL ZUDBAppend(ZU_LOGIC releaseLocks) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  reset_neterr();
  return ok(call::Append(a, releaseLocks));
}

// Works on a numbered area instead of the current one and always passes 1 for the release of
// locks.
ZU_API ZU_LOGIC ZU_STDCALL _xappend(uint32_t area) {
  ZU_AREA *a = area_number(area);
  if (!a) {
    xNoTableError(0);
    return 0;
  }
  reset_neterr();
  return ok(call::Append(a, 1));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBDelete(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Erase(a)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecall(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Recall(a)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCommit(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Flush(a)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCommitAll(void) {
  int32_t rc = 0;
  // Every open area is flushed even after one has failed. Counting starts at 1 because `open[0]`
  // is only the current area.
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (open[n] && call::Flush(open[n]) != 0) rc = -1;  // a later success does not hide it
  return ok(rc);
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBRlock(uint32_t record, uint32_t add) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // The third member is the kind of lock: 2 when `add` is nonzero, 1 when it is not, and 3 in
  // ZUDBFlock. A slot can succeed and still not grant the lock, so its return code and `r.result`
  // are tested separately.
  ZU_LOCKINFO r{record, 0, add ? 2u : 1u, 0};
  if (call::Lock(a, &r) != 0) return 0;
  return r.result ? 1 : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFlock(void) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_LOCKINFO r{0, 0, 3, 0};
  if (call::Lock(a, &r) != 0) return 0;
  return r.result ? 1 : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBUnlock(uint32_t record, uint32_t word) {
  ZU_AREA *a = area_or_post();
  (void)word;
  return a ? ok(call::Unlock(a, record)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBUnlockAll(void) {
  int32_t rc = 0;
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (open[n] && call::Unlock(open[n], 0) != 0) rc = -1;
  return ok(rc);
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBZap(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Zap(a)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBPack(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::Pack(a)) : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBInfo(uint32_t code, USUAL *value) {
  ZU_AREA *a = open[0];
  if (!a) {
    xNoTableError(0);
    // Without an area these codes still give a value of the right type, a zero size or the empty
    // date, so that a caller can use it without a type test. For other codes the caller's USUAL is
    // left as it was.
    if (code == ZU_DBI_GETHEADERSIZE || code == ZU_DBI_GETRECSIZE) *value = USUAL{0, ZU_T_LONGINT};
    else if (code == ZU_DBI_LASTUPDATE) *value = USUAL{0, ZU_T_DATE};
    return 0;
  }
  const int32_t rc = call::Info(a, code, value);
  if (code == ZU_DBI_FILEHANDLE || code == ZU_DBI_MEMOHANDLE) value->type = ZU_T_PTR;
  return rc == 0 ? 1 : (is_nil(*value) ? 0 : 1);
}

// --- walks over a scope ----------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL ZUDBEval(USUAL block, USUAL forBlock, USUAL whileBlock, USUAL next,
                                    USUAL record, ZU_LOGIC rest) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_DBEVALINFO req{};
  // The guards are set while the request is still all zero, and the arguments are stored
  // afterwards. The scope travels in the request, so the area's own scope is not set by this
  // command.
  gc::root_guard k1(&req.block), k2(&req.scope.forBlock), k3(&req.scope.whileBlock), k4(&req.scope.record);
  req.block = block;
  req.scope.forBlock = forBlock;
  req.scope.whileBlock = whileBlock;
  req.scope.next = next_count(next);
  req.scope.record = record;
  req.scope.rest = rest;
  return ok(call::DbEval(a, &req));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBLocate(USUAL forBlock, USUAL whileBlock, int32_t next, USUAL record,
                                      ZU_LOGIC rest) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  scope_request r(forBlock, whileBlock, next, is_nil(record) ? kNil : record, rest);
  // This scope is meant to stay after the command, unlike a scope_swap, because ZUDBContinue takes
  // its FOR block from the area.
  if (call::SetScope(a, &r.s, 0) != 0) return 0;
  // A NEXT or REST scope begins at the current record; the scoped skip (which CONTINUE
  // shares) looks at the records after it, so the current one is tried here first.
  if (is_nil(record) && (next > 0 || rest) && !at_eof(a)) {
    bool holds = false;
    // WHILE is tested before FOR, since a record that fails WHILE ends the search even if it would
    // match. That case returns 1 with the found flag cleared: the answer says the command ran, the
    // flag says whether a record matched.
    if (int32_t rc = scope_test(a, a->scope.whileBlock, &holds)) return ok(rc);
    a->fFound = 0;
    if (!holds) return 1;
    if (int32_t rc = scope_test(a, a->scope.forBlock, &holds)) return ok(rc);
    if (holds) {
      a->fFound = 1;
      return 1;
    }
    // The current record has used up one of the NEXT count. NEXT 1 is finished here; NEXT 5 leaves
    // 4 for the scoped skip.
    if (next == 1) return 1;
    if (next > 1) a->scope.next = next - 1;
  }
  return ok(call::SkipScope(a, 0, 1));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBContinue(void) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // Without a stored FOR block there is nothing to continue, and the answer is 0 with nothing
  // posted.
  if (!is_block(a->scope.forBlock)) return 0;
  // The search goes on to the end of the file, so the limits of the original NEXT or RECORD are
  // lifted. A stored WHILE block is left in place.
  a->scope.next = 0;
  a->scope.rest = 1;
  a->scope.record = kNil;
  return ok(call::SkipScope(a, 0, 1));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetLocate(USUAL block) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  // Only stores the FOR block and does not move the record pointer; a following ZUDBContinue
  // starts the search after the current record.
  scope_request r(block, kNil, 0, kNil, 0);
  return ok(call::SetScope(a, &r.s, 0));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearScope(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::ClearScope(a, 0)) : 0;
}
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetScope(ZU_SCOPEINFO *scope) {
  ZU_AREA *a = area_or_post();
  return a && scope ? ok(call::SetScope(a, scope, 0)) : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetFilter(USUAL block, const char *text) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  gc::root_guard keep(&block);
  // The block is tried in this area before it is installed. If it fails, SetFilter is not called
  // and the filter in force is not replaced.
  if (checked(block, a->uiArea) != 0) return 0;
  ZU_FILTERINFO r{block, text};
  gc::root_guard keep2(&r.block);
  return ok(call::SetFilter(a, &r));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearFilter(void) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_FILTERINFO r{kNil, nullptr};
  return ok(call::SetFilter(a, &r));
}

ZU_API uint32_t ZU_STDCALL ZUDBFilter(void) {
  ZU_AREA *a = area_or_post();
  const char *text = nullptr;
  if (a && call::FilterText(a, &text) != 0) text = nullptr;
  return string_of(text ? text : "");
}

// --- relations -------------------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetRelation(const char *alias, USUAL block, const char *text) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  gc::root_guard keep(&block);
  const uint32_t sym = alias ? SysAddAtomUpperA(alias) : 0;
  const uint32_t n = sym ? resolve_alias(sym) : kNoArea;
  // A null alias, an alias that names no open area and an alias of the current area all end in the
  // same posted error. The child must be open and must differ from the parent.
  if (n >= kNoArea || !open[n] || open[n] == a) {
    USUAL name{string_of(alias ? alias : ""), ZU_T_STRING};
    ArgError(&name, ZU_DBSUB_RELATION_SELF, 0);
    return 0;
  }
  ZU_RELINFO r{};
  gc::root_guard keep2(&r.block);
  r.block = block;
  if (text) {
    // The text is cut to ZU_RDD_TEXT - 1 bytes, and the zeroed request supplies the terminating
    // zero. Only the letters a to z are raised, by plain ASCII arithmetic, so the result does not
    // depend on the locale.
    size_t len = strnlen(text, ZU_RDD_TEXT - 1);
    for (size_t i = 0; i < len; ++i) {
      const char c = text[i];
      r.text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
  }
  r.parent = a;
  r.child = open[n];
  return ok(call::SetRel(a, &r));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearRelation(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::ClearRel(a)) : 0;
}

ZU_API uint32_t ZU_STDCALL ZUDBRelation(uint32_t number) {
  ZU_AREA *a = area_or_post();
  const char *text = nullptr;
  if (a && call::RelText(a, number, &text) != 0) text = nullptr;
  return string_of(text ? text : "");
}

ZU_API uint32_t ZU_STDCALL ZUDBRSelect(uint32_t number) {
  ZU_AREA *a = area_or_post();
  uint32_t n = 0;
  if (a && call::RelArea(a, number, &n) != 0) n = 0;
  return n;
}

// --- transfers and sorting -------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL ZUDBTransRec(uint32_t dest, const ZU_NAMELIST *fields) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_TRANSINFO t{};
  std::vector<ZU_TRANSPAIR> pairs;
  if (!fill_transfer(t, a, dest, fields, pairs, false)) return 0;
  return ok(call::TransRec(a, &t));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBTrans(uint32_t dest, const ZU_NAMELIST *fields, USUAL forBlock,
                                     USUAL whileBlock, USUAL next, USUAL record, ZU_LOGIC rest) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_TRANSINFO t{};
  // Rooting comes before fill_transfer, because that may call the Info slots of both areas before
  // the transfer itself begins.
  gc::root_guard k1(&t.scope.forBlock), k2(&t.scope.whileBlock), k3(&t.scope.record);
  t.scope.forBlock = forBlock;
  t.scope.whileBlock = whileBlock;
  t.scope.next = next_count(next);
  t.scope.record = record;
  t.scope.rest = rest;
  std::vector<ZU_TRANSPAIR> pairs;
  if (!fill_transfer(t, a, dest, fields, pairs, false)) return 0;
  return ok(call::Trans(a, &t));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBJoinAppend(uint32_t dest, const ZU_JOINLIST *list) {
  ZU_AREA *dst = area_number(dest);
  if (!dst) {
    xNoTableError(0);
    return 0;
  }
  reset_neterr();
  // The record is added before the field pairs are looked at. If a later pair is refused, the new
  // record stays, with the fields of the earlier pairs already written.
  if (int32_t rc = call::Append(dst, 1)) return ok(rc);
  USUAL v = kNil;
  gc::root_guard keep(&v);
  for (uint32_t i = 0; list && i < list->count; ++i) {
    const ZU_JOINITEM &it = list->items[i];
    ZU_AREA *src = area_number(it.area);
    if (!src || it.source < 1 || it.source > src->uiFieldCount || it.dest < 1 || it.dest > dst->uiFieldCount) {
      USUAL p{it.source, ZU_T_LONGINT};
      ArgError(&p, ZU_DBSUB_FIELD_POS, 0);
      return 0;
    }
    // Cleared on each round, so that the value of the previous field cannot be stored again if the
    // slot leaves `v` unset.
    v = kNil;
    if (int32_t rc = call::GetValue(src, it.source, &v)) return ok(rc);
    if (int32_t rc = call::PutValue(dst, it.dest, &v)) return ok(rc);
  }
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSort(uint32_t dest, const ZU_NAMELIST *fields, USUAL forBlock,
                                    USUAL whileBlock, USUAL next, USUAL record, ZU_LOGIC rest,
                                    const ZU_NAMELIST *keys) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  ZU_SORTINFO s{};
  gc::root_guard k1(&s.trans.scope.forBlock), k2(&s.trans.scope.whileBlock), k3(&s.trans.scope.record);
  s.trans.scope.forBlock = forBlock;
  s.trans.scope.whileBlock = whileBlock;
  s.trans.scope.next = next_count(next);
  s.trans.scope.record = record;
  s.trans.scope.rest = rest;
  std::vector<ZU_TRANSPAIR> pairs;
  // A sort asks for strict matching, so a missing field list or a name unknown to either area
  // stops it before the keys are read.
  if (!fill_transfer(s.trans, a, dest, fields, pairs, true)) return 0;
  std::vector<ZU_SORTKEY> list;
  for (uint32_t i = 0; keys && i < keys->count; ++i) {
    const char *text = keys->names[i] ? keys->names[i] : "";
    // The field name ends at "/"; the option letters after it count wherever they stand in
    // the text (a name of nine or ten characters keeps its options).
    const char *slash = std::strchr(text, '/');
    // For " name /dc" the slash is at 6, so `n` starts at 6 and drops to 5 at the trailing blank;
    // `lead` becomes 1. The four characters left give the symbol NAME, and the options give
    // descending and caseless.
    size_t n = slash ? static_cast<size_t>(slash - text) : std::strlen(text);
    while (n && text[n - 1] == ' ') --n;
    size_t lead = 0;
    while (lead < n && text[lead] == ' ') ++lead;
    uint32_t flags = 0;
    // The scan begins on the slash itself, which matches no option. Lower case counts as upper
    // case and unknown letters are skipped. Without a slash, `p` is null and the flags stay 0.
    for (const char *p = slash; p && *p; ++p) {
      const char c = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 32) : *p;
      if (c == 'C') flags |= ZU_SORT_CASELESS;
      else if (c == 'B') flags |= ZU_SORT_BINARY;
      else if (c == 'D') flags |= ZU_SORT_DESCENDING;
    }
    const int32_t f = field_index(a, name_symbol(text + lead, n - lead));
    if (f < 0) {
      USUAL t{string_of(text), ZU_T_STRING};
      ArgError(&t, ZU_DBSUB_FIELD_NAME, 0);
      return 0;
    }
    list.push_back(ZU_SORTKEY{static_cast<uint32_t>(f) + 1, flags});
  }
  s.keyCount = static_cast<uint32_t>(list.size());
  // Taken only when the list is complete, since push_back may move the storage. `list` and `pairs`
  // must both live until Sort returns.
  s.keys = list.data();
  return ok(call::Sort(a, &s));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSeek(USUAL key, ZU_LOGIC soft) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  if (is_nil(key)) {
    ArgError(&key, ZU_DBSUB_SEEK_NOKEY, 0);
    return 0;
  }
  // The first driver word of the area's scope goes with the key, so a setting made through the
  // scope also reaches the seek.
  ZU_SEEKINFO r{key, soft, a->scope.driver[0]};
  gc::root_guard keep(&r.key);
  return ok(call::Seek(a, &r));
}

// --- orders ----------------------------------------------------------------------------------
namespace {
struct order_request {
  ZU_ORDERINFO r{};
  std::string bag;
  gc::root_guard g1, g2;
  // The bag is passed on as the symbol of its trimmed name, 0 when none is given. The guards point
  // into `r`, so a request is built in place and handed to the slot by address.
  order_request(const char *bag_name, USUAL order) : g1(&r.order), g2(&r.result) {
    bag = trimmed(bag_name);
    r.bag = bag_symbol(bag);
    r.order = order;
    r.result = kNil;
  }
};

bool check_condition(ZU_AREA *a, ZU_ORDERCOND *c) {
  // WHILE is tried only if FOR passed, so at most one error is posted. No condition at all is
  // acceptable.
  return !c || (checked(c->forBlock, a->uiArea) == 0 && checked(c->whileBlock, a->uiArea) == 0);
}
}  // namespace

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdCreate(const char *bag, USUAL order, const char *keyText,
                                         USUAL keyBlock, ZU_LOGIC unique, ZU_ORDERCOND *condition) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  gc::root_guard k1(&order), k2(&keyBlock);
  if (condition) {
    // The condition is tested and handed to the area first, and only then is the key block tried.
    // OrderCreate receives the same condition pointer again in its request.
    if (!check_condition(a, condition)) return 0;
    if (call::OrderCondition(a, reinterpret_cast<uint32_t>(condition)) != 0) return 0;
  }
  if (checked(keyBlock, a->uiArea) != 0) return 0;
  // The request holds a pointer into this string, so it must outlive the slot call. Here the slot
  // gets the bag name as text, not as the symbol that order_request makes.
  const std::string name = trimmed(bag);
  ZU_ORDERCREATE r{name.c_str(), order, keyText, keyBlock, unique, condition};
  gc::root_guard k3(&r.order), k4(&r.keyBlock);
  return ok(call::OrderCreate(a, reinterpret_cast<uint32_t>(&r)));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdCondSet(ZU_ORDERCOND *condition) {
  ZU_AREA *a = area_or_post();
  if (!a || !check_condition(a, condition)) return 0;
  return ok(call::OrderCondition(a, reinterpret_cast<uint32_t>(condition)));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListAdd(const char *bag, USUAL order) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  if (!bag) {
    USUAL n = kNil;
    ArgError(&n, ZU_DBSUB_BAG_NAME, 0);
    return 0;
  }
  order_request r(bag, order);
  return ok(call::OrderListAdd(a, reinterpret_cast<uint32_t>(&r.r), 0));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListClear(const char *bag, uint32_t word1, uint32_t word2) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  (void)word2;
  // The first word serves as an order number, and 0 becomes NIL, meaning that no order is given.
  order_request r(bag, USUAL{word1, word1 ? ZU_T_LONGINT : ZU_T_NIL});
  return ok(call::OrderListDelete(a, reinterpret_cast<uint32_t>(&r.r)));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListRebuild(void) {
  ZU_AREA *a = area_or_post();
  return a ? ok(call::OrderListRebuild(a)) : 0;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdSetFocus(const char *bag, USUAL order, uint32_t *previous) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  order_request r(bag, order);
  // The result is preset to an empty text, so `previous` receives a usable pointer even when the
  // slot sets nothing. It is copied out on failure too.
  r.r.result = USUAL{reinterpret_cast<uint32_t>(""), ZU_T_PSZ};
  const int32_t rc = call::OrderListFocus(a, reinterpret_cast<uint32_t>(&r.r));
  if (previous) *previous = r.r.result.value;
  return ok(rc);
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdDestroy(const char *bag, USUAL order) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  if (is_nil(order)) {
    ArgError(&order, ZU_DBSUB_NO_ORDER, 0);
    return 0;
  }
  order_request r(bag, order);
  return ok(call::OrderDestroy(a, reinterpret_cast<uint32_t>(&r.r)));
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrderInfo(uint32_t code, const char *bag, USUAL order, USUAL *value) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  order_request r(bag, order);
  // `value` works both ways: its content goes to the slot as the argument and the slot's result is
  // written back, even on failure. With a null pointer the result starts as NIL and is dropped.
  if (value) r.r.result = *value;
  const int32_t rc = call::OrderInfo(a, code, &r.r);
  if (value) *value = r.r.result;
  return ok(rc);
}

ZU_API uint32_t ZU_STDCALL ZUDBSetOrderBlock(USUAL order, const char *bag, uint32_t word1, uint32_t word2) {
  ZU_AREA *a = area_or_post();
  if (!a) return 0;
  (void)word1;
  (void)word2;
  order_request r(bag, order);
  // The slot's return code is not used. Success is judged by the result, and a NIL one is posted
  // as an error.
  call::OrderInfo(a, ZU_DBOI_SETCODEBLOCK, &r.r);
  if (is_nil(r.r.result)) {
    ErrInfo e = record(driver_name(a), ZU_EG_WRONGOPS, ZU_DBSUB_EXPR_NOVALUE, 1);
    post(e);
  }
  return r.r.result.value;
}

// --- status ----------------------------------------------------------------------------------
ZU_API ZU_LOGIC ZU_STDCALL ZUDBStatus(ZU_DBSTATUS *s) {
  ZU_AREA *a = area_or_post();
  if (!a || !s) return 0;
  // Cleared before any slot is called, so members not reached before a failure read as zero.
  std::memset(s, 0, sizeof *s);
  s->area = a->uiArea;
  char name[ZU_RDD_NAME] = {0};
  if (call::Alias(a, &s->alias) != 0) s->alias = 0;
  if (call::SysName(a, name) != 0) return 0;
  std::snprintf(s->driver, sizeof s->driver, "%s", name);
  // Any nonzero code ends the chain at once and fails the command. The alias, the shared flag and
  // the order number are optional instead, and keep 0 when their slot fails.
  if (call::RecNo(a, &s->recno) || call::RecCount(a, &s->lastrec) || call::Bof(a, &s->bof) ||
      call::Eof(a, &s->eof) || call::Found(a, &s->found) || call::Deleted(a, &s->deleted) ||
      call::FieldCount(a, &s->fieldCount))
    return 0;
  USUAL v = kNil;
  gc::root_guard keep(&v);
  if (call::Info(a, ZU_DBI_SHARED, &v) == 0) s->shared = (v.type & 0xFFu) == ZU_T_LOGIC && v.value;
  ZU_ORDERINFO o{};
  gc::root_guard k1(&o.order), k2(&o.result);
  if (call::OrderInfo(a, ZU_DBOI_NUMBER, &o) == 0 && (o.result.type & 0xFFu) == ZU_T_LONGINT)
    s->order = o.result.value;
  s->filter = a->filterText;
  return 1;
}

ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrderStatus(ZU_ORDERSTATUS *s) {
  ZU_AREA *a = area_or_post();
  if (!a || !s) return 0;
  std::memset(s, 0, sizeof *s);
  // One line of the table per query: exactly one of the two pointers is set, and it tells whether
  // the whole USUAL or only its value word is stored.
  struct item {
    uint32_t code;
    USUAL *usual;
    uint32_t *word;
  };
  uint32_t unique = 0, desc = 0;
  const item items[] = {{ZU_DBOI_NAME, &s->name, nullptr},      {ZU_DBOI_EXPRESSION, &s->key, nullptr},
                        {ZU_DBOI_CONDITION, &s->condition, nullptr}, {ZU_DBOI_BAGNAME, &s->bag, nullptr},
                        {ZU_DBOI_NUMBER, nullptr, &s->number},   {ZU_DBOI_KEYCOUNT, nullptr, &s->keyCount},
                        {ZU_DBOI_UNIQUE, nullptr, &unique},      {ZU_DBOI_ISDESC, nullptr, &desc}};
  for (const item &it : items) {
    // A fresh request for each code keeps the result of one query from being the input of the
    // next. Bag and order stay empty.
    ZU_ORDERINFO o{};
    gc::root_guard k1(&o.order), k2(&o.result);
    if (call::OrderInfo(a, it.code, &o) != 0) return 0;
    if (it.usual) *it.usual = o.result;
    else *it.word = o.result.value;
  }
  // The slots' words may be any nonzero value, so they pass through locals and are reduced to 0 or
  // 1.
  s->unique = unique ? 1 : 0;
  s->descending = desc ? 1 : 0;
  return 1;
}
