// The base work area: the dba operations that every driver inherits. They own what does
// not depend on a file format (field lists, filters, scopes, relations, locate, evaluation
// over a scope, record transfer, the skip-with-filter logic, error reporting); every
// operation that needs the file itself posts the unsupported-operation error.
//
// The base layer calls an area's operations only through the area's own slots (call::),
// so that a driver's replacement of, say, SkipRaw serves the base Skip.
//
// Invariants:
//  1. Texts copied into the area (filter text, relation texts) keep at most 255 bytes and
//     a zero byte, whatever the length or termination of their source.
//  2. A value the base layer stores in an area or relation record stays in a slot that is
//     registered with the collector (db.h, invariant 2); values read from caller requests
//     are registered for the length of the walk that evaluates them.
//  3. A block evaluated "in the area" runs with that area selected, and the previous
//     selection is back however the evaluation ends (a BREAK included).
#include "db/db.h"

#include "errors/errors.h"
#include "errors/sequence.h"
#include "exec/macro.h"
#include "memory/dynmem.h"

#include <zuleno/arrays.h>
#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/dynmem.h>
#include <zuleno/numtext.h>
#include <zuleno/pcode.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>
#include <zuleno/convert.h>

#include <cstring>
#include <string>

namespace zu::db {

// Each inclusion of the operation list expands its rows with whatever ZU_RDD_OP means at that
// point. Here a row becomes the address of its dba function, cast to the common pointer type, so
// the table takes its order from the list and an operation added there needs a dba function of the
// same name.
#define ZU_RDD_OP(slot, name, params, args) reinterpret_cast<ZU_RDDFUNC>(&dba##name),
// The null written after the rows fills the exit entry, for which the list has no row.
const ZU_RDDFUNC base_table[ZU_RDD_TABLE_WORDS] = {
#include <zuleno/rddops.inc>
    nullptr};
#undef ZU_RDD_OP

// The same rows turned into strings: op_names[k] names the operation whose function stands in
// base_table[k].
#define ZU_RDD_OP(slot, name, params, args) #name,
const char *const op_names[ZU_RDD_OPERATIONS] = {
#include <zuleno/rddops.inc>
};
#undef ZU_RDD_OP

// The slot numbers run 0 to 90 without a gap, in the order of the table.
#define ZU_RDD_OP(slot, name, params, args) +((slot) == __COUNTER__ - kCounterBase ? 0 : 1)
// __COUNTER__ grows by one at each use, so the base is one more than the value read here. If this
// line reads 7, the base is 8, the first row below reads 8 and compares its slot with 0, the
// second with 1, and so on.
constexpr int kCounterBase = __COUNTER__ + 1;
// Each row adds 0 when its slot number equals its position and 1 otherwise. A gap, a duplicate or
// a swapped pair of rows makes the sum non-zero and stops the build, before a call could go
// through the wrong slot.
static_assert(0
#include <zuleno/rddops.inc>
                  == 0,
              "operation slots run from 0 without a gap");
#undef ZU_RDD_OP

namespace {

// Tells what can be evaluated as a block. Just the low byte of the type word counts. A code block
// must also have a non-zero value, while an object is accepted by its type alone.
bool is_block(const USUAL &u) {
  const uint32_t t = u.type & 0xFFu;
  return (t == ZU_T_CODEBLOCK && u.value) || t == ZU_T_OBJECT;
}
bool is_nil(const USUAL &u) { return (u.type & 0xFFu) == ZU_T_NIL; }

// Copies at most 255 bytes of a text that need not be terminated within its bound.
void copy_text(char *dst, const char *src, size_t bound) {
  // strnlen stops at the bound, so an unterminated source is not read past it. A source of 300
  // bytes with a bound of 256 gives n = 256, which is cut to 255 to leave room for the zero byte.
  // A null source gives an empty text.
  size_t n = src ? strnlen(src, bound) : 0;
  if (n > ZU_RDD_TEXT - 1) n = ZU_RDD_TEXT - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Keeps a USUAL outside dynamic memory registered with the collector while it exists.
struct kid_guard {
  // The slot itself is registered, not a copy of its value, so a value the collector moves is
  // updated where the walk reads it. Copying is forbidden because a second destructor would
  // unregister the same slot again.
  void *slot;
  explicit kid_guard(USUAL *u) : slot(u) { RegisterKid(slot, 1, 1); }
  ~kid_guard() { UnRegisterKid(slot); }
  kid_guard(const kid_guard &) = delete;
  kid_guard &operator=(const kid_guard &) = delete;
};

// Selects an area for the length of a scope and the previous one afterwards.
struct select_scope {
  // Filled in by the ZUDBSelect call of the constructor and handed back by the destructor. Nested
  // scopes therefore unwind in reverse order, each restoring the selection it found.
  uint32_t previous = 0;
  explicit select_scope(uint32_t area) { ZUDBSelect(area, &previous); }
  ~select_scope() {
    uint32_t ignored;
    ZUDBSelect(previous, &ignored);
  }
  select_scope(const select_scope &) = delete;
  select_scope &operator=(const select_scope &) = delete;
};

// Evaluates a block with no arguments; the result as a USUAL.
USUAL eval(const USUAL &block) { return ZuUsualOf(CEval(1, block)); }
// A condition holds unless its block gives FALSE; no block always holds.
bool holds(const USUAL &block) {
  // NIL and anything else that is no block count as "no condition", so callers can pass an unset
  // FOR, WHILE or filter without testing it first.
  if (!is_block(block)) return true;
  const USUAL r = eval(block);
  // The test is for a logical FALSE and nothing else: a block that gives NIL or the number 0 still
  // lets the record through.
  return !((r.type & 0xFFu) == ZU_T_LOGIC && r.value == 0);
}

// Reports a value of the wrong type, naming the type that was needed, and passes on what post
// answers so that callers can return it directly.
int32_t type_error(ZU_AREA *a, uint32_t required) {
  ErrInfo e = record(driver_name(a), ZU_EG_DATATYPE, ZU_DBSUB_WRONG_TYPE, 2);
  e.dwTypeRequired = required;
  return post(e);
}

// The result fields after an evaluation in the area.
void store_result(ZU_AREA *a, USUAL v) {
  // The value goes into the area's registered slot first, because _Str below creates a string and
  // may set off a collection. The steps after this read a->result and not v.
  a->result = v;
  const uint32_t t = v.type & 0xFFu;
  a->resultType = t;
  a->resultLength = 0;
  a->resultDecimals = 0;
  switch (t) {
    case ZU_T_LONGINT:
    case ZU_T_FLOAT: {
      // Length and decimals of a number come from its text form, leading blanks included. For "
      // 12.50" the length is 10 and the dot stands at index 7, so the decimals are 10 - 7 - 1 = 2.
      // Without a dot they are 0.
      const uint32_t s = ZuUsualOf(_Str(1, a->result)).value;
      const uint32_t n = s ? SLen(s) : 0;
      a->resultLength = n;
      const char *p = s ? reinterpret_cast<const char *>(s) : "";
      const char *dot = static_cast<const char *>(std::memchr(p, '.', n));
      a->resultDecimals = dot ? static_cast<uint32_t>(p + n - dot - 1) : 0;
      break;
    }
    case ZU_T_DATE: a->resultLength = 8; break;
    case ZU_T_LOGIC: a->resultLength = 1; break;
    case ZU_T_STRING: a->resultLength = a->result.value ? SLen(a->result.value) : 0; break;
    default: break;
  }
}

// Re-registers the field symbols of an area after its alias or access names changed.
void refresh_field_symbols(ZU_AREA *a) {
  // The list exists once dbaOpen has built it. Before that, a new alias or access name is simply
  // kept in the area and picked up when the list is made.
  if (!a->fieldSyms) return;
  // The old names lose their positions before the list changes under them.
  if (open[0] == a) _UnRegisterFields();
  a->fieldSyms->alias = a->alias;
  // Both bounds are needed: the list was sized by the field count at open time, and the field
  // array may have been replaced since then.
  for (uint32_t i = 0; i < a->fieldSyms->count && i < a->uiFieldCount; ++i)
    a->fieldSyms->symbols[i] = a->fields[i].accessName;
  // The alias table changes only if the area really occupies the slot it names. An area that is
  // not yet installed may carry a number whose slot is empty or belongs to another area.
  if (a->uiArea && a->uiArea < kNoArea && open[a->uiArea] == a) aliases[a->uiArea] = a->alias;
  // For the current area, slot 0 must follow the numbered slot, and the renamed symbols need their
  // field positions back after the unregistration above.
  if (open[0] == a) {
    aliases[0] = a->alias;
    register_current();
  }
}

// Gives the upper-case symbol of a text, or 0 for a null text or any other type. The info
// operations use the 0 to tell a plain inquiry from a request to set a name.
uint32_t symbol_of_text(const USUAL &v) {
  const uint32_t t = v.type & 0xFFu;
  if (t == ZU_T_STRING) return v.value ? SysAddAtomUpperBuff(reinterpret_cast<const char *>(v.value), SLen(v.value)) : 0;
  if (t == ZU_T_PSZ) return v.value ? SysAddAtomUpperA(reinterpret_cast<const char *>(v.value)) : 0;
  return 0;
}

// A null pointer becomes an empty string, so a symbol without a name still yields a value of
// string type.
USUAL string_of(const char *p) { return USUAL{Psz2String(p ? p : ""), ZU_T_STRING}; }
USUAL string_of_symbol(uint32_t sym) { return string_of(sym ? SysGetAtomName(sym) : ""); }

// The scope walk of DbEval and Trans: action(a) on each qualifying record.
template <class Action>
int32_t scope_walk(ZU_AREA *a, ZU_SCOPEINFO &s, Action action) {
  // The start is chosen in this order: a single record, then a count from the current record, then
  // WHILE or REST from the current record, and otherwise the top. A negative count does nothing
  // and leaves the position alone.
  int32_t rc = 0;
  bool bounded = false;
  int32_t limit = 0;
  if (!is_nil(s.record)) {
    rc = call::Goto(a, s.record.value);
    bounded = true;
    limit = 1;
  } else if (s.next != 0) {
    bounded = true;
    limit = s.next;
    if (limit < 1) return 0;
  } else if (!is_block(s.whileBlock) && !s.rest) {
    rc = call::GoTop(a);
  }
  if (rc) return rc;
  // The limit counts records looked at, not records that qualify. With next = 3 from record 10 and
  // nothing hidden, the walk asks about 10, 11 and 12 and ends standing on 13, because it skips
  // after the last record too.
  while (!a->fEof && (!bounded || limit > 0)) {
    if (is_block(s.whileBlock) && !holds(s.whileBlock)) break;
    const bool qualifies = holds(s.forBlock);
    if (qualifies) {
      // An error from the action ends the walk before the skip, so the area is left where the
      // action left it.
      rc = action();
      if (rc) return rc;
    }
    if (bounded) --limit;
    rc = call::Skip(a, 1);
    if (rc) return rc;
  }
  return rc;
}

}  // namespace

// --- errors ------------------------------------------------------------------------------

const char *driver_name(ZU_AREA *a) {
  // One buffer serves all calls, so a returned name holds until the next call. A caller that needs
  // it longer has to copy it.
  static char name[ZU_RDD_NAME];
  std::memset(name, 0, sizeof name);
  // The base SysName has no name to give and fails without posting, so a driver that
  // leaves SysName alone is named "???DRIVER" instead of sending this round again.
  if (!a || call::SysName(a, name) != 0 || !name[0]) std::strcpy(name, "???DRIVER");
  name[sizeof name - 1] = 0;
  return name;
}

uint32_t sym_of(const char *name) { return SysAddAtom(name); }

namespace {
// Common answer of the operations without base behaviour: it clears the earlier error state, posts
// a record that names the driver, and allows the default response. The return value is that of
// post.
int32_t unsupported(ZU_AREA *a) {
  MyErrorClear();
  ErrInfo e = record(driver_name(a), ZU_EG_WRONGOPS, ZU_DBSUB_UNSUPPORTED, 2);
  e.fCanDefault = 1;
  return post(e);
}
void set_nil(USUAL *v) {
  if (v) *v = USUAL{0, ZU_T_NIL};
}
}  // namespace

// Must be matched by unroot_area before the record's memory is freed, or the collector would go on
// visiting slots that no longer exist.
void root_area(ZU_AREA *a) {
  RegisterKid(&a->result, 2, 1);  // result and compiled block lie side by side
  RegisterKid(&a->scope.forBlock, 1, 1);
  RegisterKid(&a->scope.whileBlock, 1, 1);
  RegisterKid(&a->scope.record, 1, 1);
  RegisterKid(&a->filterBlock, 1, 1);
}
// Undoes root_area in reverse order. The call for result also ends the registration of the
// compiled block, since the two were registered as one pair.
void unroot_area(ZU_AREA *a) {
  UnRegisterKid(&a->filterBlock);
  UnRegisterKid(&a->scope.record);
  UnRegisterKid(&a->scope.whileBlock);
  UnRegisterKid(&a->scope.forBlock);
  UnRegisterKid(&a->result);
}

}  // namespace zu::db

using namespace zu::db;

// --- unsupported operations: the table's rows without a base behaviour ------------------
#define ZU_UNSUPPORTED(name, params)                     \
  ZU_API int32_t ZU_STDCALL dba##name params { return unsupported(area); }
// Each row defines a complete exported function that posts the unsupported-operation error. The
// first parameter has to be called area because the macro body uses that name; the others stay
// unnamed as they are not read.
ZU_UNSUPPORTED(GoBottom, (ZU_AREA *area))
ZU_UNSUPPORTED(Goto, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(GotoId, (ZU_AREA *area, USUAL *))
ZU_UNSUPPORTED(GoTop, (ZU_AREA *area))
ZU_UNSUPPORTED(Seek, (ZU_AREA *area, void *))
ZU_UNSUPPORTED(SkipRaw, (ZU_AREA *area, int32_t))
ZU_UNSUPPORTED(Append, (ZU_AREA *area, ZU_LOGIC))
ZU_UNSUPPORTED(Erase, (ZU_AREA *area))
ZU_UNSUPPORTED(Deleted, (ZU_AREA *area, ZU_LOGIC *))
ZU_UNSUPPORTED(FieldDisplay, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(Flush, (ZU_AREA *area))
ZU_UNSUPPORTED(GetRec, (ZU_AREA *area, uint8_t **))
ZU_UNSUPPORTED(GetValue, (ZU_AREA *area, uint32_t, USUAL *))
ZU_UNSUPPORTED(GetVarLen, (ZU_AREA *area, uint32_t, uint32_t *))
ZU_UNSUPPORTED(GoCold, (ZU_AREA *area))
ZU_UNSUPPORTED(GoHot, (ZU_AREA *area))
ZU_UNSUPPORTED(PutRec, (ZU_AREA *area, const uint8_t *))
ZU_UNSUPPORTED(PutValue, (ZU_AREA *area, uint32_t, USUAL *))
ZU_UNSUPPORTED(Recall, (ZU_AREA *area))
ZU_UNSUPPORTED(RecCount, (ZU_AREA *area, uint32_t *))
ZU_UNSUPPORTED(RecNo, (ZU_AREA *area, uint32_t *))
ZU_UNSUPPORTED(Pack, (ZU_AREA *area))
ZU_UNSUPPORTED(PackRec, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(Sort, (ZU_AREA *area, void *))
ZU_UNSUPPORTED(Zap, (ZU_AREA *area))
ZU_UNSUPPORTED(ChildSync, (ZU_AREA *area, ZU_RELINFO *))
ZU_UNSUPPORTED(ForceRel, (ZU_AREA *area))
ZU_UNSUPPORTED(OrderListAdd, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(OrderListDelete, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(OrderListFocus, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(OrderListRebuild, (ZU_AREA *area))
ZU_UNSUPPORTED(OrderCondition, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(OrderCreate, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(OrderDestroy, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(CountScope, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(ScopeInfo, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(AppendLock, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(HeaderLock, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(Lock, (ZU_AREA *area, ZU_LOCKINFO *))
ZU_UNSUPPORTED(Unlock, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(BlobInfo, (ZU_AREA *area, uint32_t, uint32_t, uint32_t))
ZU_UNSUPPORTED(CloseMemFile, (ZU_AREA *area))
ZU_UNSUPPORTED(CreateMemFile, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(GetValueFile, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(OpenMemFile, (ZU_AREA *area, uint32_t))
ZU_UNSUPPORTED(PutValueFile, (ZU_AREA *area, uint32_t, uint32_t))
ZU_UNSUPPORTED(ReadDBHeader, (ZU_AREA *area))
ZU_UNSUPPORTED(WriteDBHeader, (ZU_AREA *area))
ZU_UNSUPPORTED(WhoCares, (ZU_AREA *area, uint32_t, uint32_t))
#undef ZU_UNSUPPORTED

ZU_API int32_t ZU_STDCALL dbaOrderInfo(ZU_AREA *area, uint32_t, ZU_ORDERINFO *request) {
  // The result is set to NIL before the error is posted, so a caller that reads it after the
  // failure does not find its own input there. A null request is accepted.
  if (request) set_nil(&request->result);
  return unsupported(area);
}

// The base layer has no driver name of its own: it fails without posting anything.
ZU_API int32_t ZU_STDCALL dbaSysName(ZU_AREA *, char *) { return -1; }

// --- flags and simple inquiries --------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaBof(ZU_AREA *area, ZU_LOGIC *flag) {
  *flag = area->fBof;
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaEof(ZU_AREA *area, ZU_LOGIC *flag) {
  *flag = area->fEof;
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaFound(ZU_AREA *area, ZU_LOGIC *flag) {
  *flag = area->fFound;
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaFieldCount(ZU_AREA *area, uint32_t *count) {
  *count = area->uiFieldCount;
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaFieldName(ZU_AREA *area, uint32_t position, char *buffer) {
  // Positions count from 1 here, unlike the index of dbaFieldInfo, which counts from 0. A position
  // out of range leaves the buffer untouched and still answers 0. The buffer must have room for
  // the whole name, as no length is passed.
  if (position >= 1 && position <= area->uiFieldCount && buffer) {
    const char *n = SysGetAtomName(area->fields[position - 1].name);
    std::strcpy(buffer, n ? n : "");
  }
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaAlias(ZU_AREA *area, uint32_t *symbol) {
  *symbol = area->alias;
  // An area without an alias answers -1 and posts nothing; the symbol is then 0.
  return area->alias ? 0 : -1;
}
ZU_API int32_t ZU_STDCALL dbaNew(ZU_AREA *) { return 0; }
ZU_API int32_t ZU_STDCALL dbaStructSize(ZU_AREA *, uint32_t *size) {
  *size = kBaseAreaSize;
  return 0;
}
// Hands out a pointer into the area record, not a copy. The text changes with the next SetFilter
// or ClearFilter and ends with the record.
ZU_API int32_t ZU_STDCALL dbaFilterText(ZU_AREA *area, const char **text) {
  *text = area->filterText;
  return 0;
}

// --- navigation with filters and scopes -------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaSkip(ZU_AREA *area, int32_t n) {
  // A skip of 0 asks the driver to reposition on the same record, without applying the filter. At
  // the end of file there is no record to refresh, so nothing is called.
  if (n == 0) return area->fEof ? 0 : call::SkipRaw(area, 0);
  // SkipFilter reads these flags to tell a walk that began at an end of the file from an ordinary
  // skip, so they must be cleared before the first step.
  area->fTop = area->fBottom = 0;
  const int32_t d = n > 0 ? 1 : -1;
  int32_t rc;
  // Moves one visible record at a time, so that hidden records do not use up the count. From
  // record 1 with record 3 hidden, a skip of 3 stands on 2, then 4, then 5.
  do {
    rc = call::SkipRaw(area, d);
    if (rc == 0) rc = call::SkipFilter(area, d);
    // Brings the count towards 0 from either side: -2 becomes -1, then 0.
    n -= d;
  } while (!area->fBof && !area->fEof && n != 0 && rc == 0);
  // After a backward skip Eof is cleared, unless Bof is set too: then GoTop found no record
  // to stand on (an empty table, or every record hidden) and the area stays at the end.
  if (d < 0) {
    if (!area->fBof) area->fEof = 0;
  } else {
    area->fBof = 0;
  }
  return rc;
}

ZU_API int32_t ZU_STDCALL dbaSkipFilter(ZU_AREA *area, int32_t d) {
  // Copied before the walk, because the calls below run the driver's code, which may change the
  // flags while the cases at the end still need their first values.
  const bool top = area->fTop != 0, bottom = area->fBottom != 0;
  int32_t rc = 0;
  while (!area->fBof && !area->fEof) {
    bool hidden = false;
    if (is_block(area->filterBlock)) hidden = !holds(area->filterBlock);
    // The driver is asked for the deletion mark only if the filter has not already hidden the
    // record and the deleted setting is on. That matters for a driver that keeps the base Deleted,
    // which posts an error.
    if (!hidden && fDELETED_RT) {
      ZU_LOGIC deleted = 0;
      rc = call::Deleted(area, &deleted);
      if (rc) break;
      hidden = deleted != 0;
    }
    if (!hidden) break;
    rc = call::SkipRaw(area, d);
    if (rc) break;
  }
  if (rc) return rc;
  // Coming from the top and reaching the end means that no record is visible. With both flags set
  // the area looks like an empty table.
  if (top && area->fEof) {
    area->fBof = 1;
  } else if (!bottom && area->fBof && d < 0) {
    // The top record stays current; Eof stays as GoTop left it (set when there is none).
    rc = call::GoTop(area);
    // Set after GoTop, which may have cleared it: the caller must still learn that it tried to
    // move before the first visible record.
    area->fBof = 1;
  } else if (bottom && area->fBof) {
    // GoBottom found no visible record: the area ends at the end of file, as GoTop does,
    // not on the hidden first record.
    rc = call::Goto(area, 0);
    area->fBof = 1;
    area->fEof = 1;
  }
  return rc;
}

ZU_API int32_t ZU_STDCALL dbaSkipScope(ZU_AREA *area, uint32_t, int32_t n) {
  ZU_SCOPEINFO &s = area->scope;
  // Found is the last FOR result of this walk: false when it reaches no record that FOR is
  // asked about (the end of file, or a WHILE that fails at once).
  area->fFound = 0;
  if (!is_nil(s.record)) {
    // The driver receives a copy, so whatever it does with its argument leaves the scope as it was
    // set.
    USUAL id = s.record;
    int32_t rc = call::GotoId(area, &id);
    if (rc) return rc;
    if (!area->fEof) area->fFound = holds(s.whileBlock) && holds(s.forBlock);
    return 0;
  }
  int32_t rc = 0;
  // A count takes precedence over REST. Both start with the record after the current one, so
  // repeating the call continues the search instead of finding the same record again.
  if (s.next > 0 || s.rest) {
    const bool bounded = s.next > 0;
    // Here i counts the records visited and n the matches still wanted. With next = 5, n = 2 and
    // matches on the first and third record reached, the loop ends after three skips, standing on
    // the third.
    for (int32_t i = 0; (!bounded || i < s.next) && !area->fEof && n > 0; ++i) {
      rc = call::Skip(area, 1);
      if (rc || area->fEof) break;
      if (!holds(s.whileBlock)) {
        // The record that failed WHILE lies outside the scope, so the area steps back to the one
        // before it.
        rc = call::Skip(area, -1);
        break;
      }
      const bool f = holds(s.forBlock);
      area->fFound = f;
      if (f) --n;
    }
    return rc;
  }
  // With neither a count nor REST the search starts again from the top, so n selects the n-th
  // match of the table and not the n-th after the current record.
  rc = call::GoTop(area);
  while (rc == 0 && !area->fEof && n > 0) {
    const bool f = holds(s.forBlock);
    area->fFound = f;
    if (f) --n;
    // Skips only while matches are still wanted; otherwise the area would leave the record it has
    // just found.
    if (n > 0) rc = call::Skip(area, 1);
  }
  return rc;
}

// --- filters and scopes -----------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaClearFilter(ZU_AREA *area) {
  if (!is_nil(area->filterBlock)) {
    area->filterBlock = USUAL{0, ZU_T_NIL};
    area->fFilter = 0;
  }
  area->filterText[0] = 0;
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaSetFilter(ZU_AREA *area, ZU_FILTERINFO *request) {
  // The old filter goes first, and through the slot, so that a driver's own ClearFilter takes
  // part. A NIL block therefore just removes the filter, and after a block of the wrong type the
  // area has no filter left.
  if (area->fFilter) call::ClearFilter(area);
  const USUAL b = request->block;
  if (is_nil(b)) return 0;
  if (!is_block(b)) {
    MyErrorClear();
    return type_error(area, ZU_T_CODEBLOCK);
  }
  area->filterBlock = b;
  area->fFilter = 1;
  copy_text(area->filterText, request->text, ZU_RDD_TEXT);
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaClearScope(ZU_AREA *area, uint32_t) {
  // The scope is overwritten in place, here and in dbaSetScope, so the addresses registered by
  // root_area stay valid.
  std::memset(&area->scope, 0, sizeof area->scope);
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaSetScope(ZU_AREA *area, ZU_SCOPEINFO *scope, uint32_t word) {
  call::ClearScope(area, word);
  area->scope = *scope;
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaSetLocate(ZU_AREA *area, uint32_t value, uint32_t type) {
  const USUAL b{value, type};
  // Anything that is not a block is ignored without an error, and the FOR block set earlier stays
  // in force.
  if (is_block(b)) area->scope.forBlock = b;
  return 0;
}

// --- evaluation -------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaEvalBlock(ZU_AREA *area, USUAL *block) {
  // Works on a registered local copy, because the evaluation can set off a collection that moves
  // the block.
  USUAL b = *block;
  if (!is_block(b)) return type_error(area, ZU_T_CODEBLOCK);
  zu::gc::root_guard keep(&b);
  USUAL v{0, ZU_T_NIL};
  {
    // The inner braces end the selection before store_result runs, so the result fields are filled
    // with the caller's area selected again.
    select_scope in(area->uiArea);
    v = eval(b);
  }
  store_result(area, v);
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaDbEval(ZU_AREA *area, ZU_DBEVALINFO *request) {
  kid_guard b(&request->block), f(&request->scope.forBlock), w(&request->scope.whileBlock);
  return scope_walk(area, request->scope, [&] {
    // Without a block the walk still runs through the scope: FOR and WHILE are evaluated and the
    // position moves, but nothing is done on the records.
    if (!is_block(request->block)) return 0;
    USUAL blk = request->block;
    return call::EvalBlock(area, &blk);
  });
}

ZU_API int32_t ZU_STDCALL dbaTransRec(ZU_AREA *area, ZU_TRANSINFO *t) {
  (void)area;
  ZU_AREA *src = t->source, *dst = t->dest;
  // The append comes first because the writes below go to the current record of the destination,
  // which has to be the new one.
  int32_t rc = call::Append(dst, 1);
  if (rc) return rc;
  if (t->flags & ZU_TRANS_WHOLE) {
    // The whole record is passed on as the source driver's buffer, with no conversion field by
    // field. Otherwise the fields travel one at a time through the list of source and destination
    // pairs.
    uint8_t *buffer = nullptr;
    rc = call::GetRec(src, &buffer);
    if (rc == 0) rc = call::PutRec(dst, buffer);
  } else {
    USUAL v{0, ZU_T_NIL};
    zu::gc::root_guard keep(&v);
    for (uint32_t i = 0; i < t->count && rc == 0; ++i) {
      // Reset for each field, so that a driver's GetValue never receives the value of the previous
      // field as its input.
      v = USUAL{0, ZU_T_NIL};
      rc = call::GetValue(src, t->pairs[i].source, &v);
      if (rc == 0) rc = call::PutValue(dst, t->pairs[i].dest, &v);
    }
  }
  if (rc) return rc;
  ZU_LOGIC deleted = 0;
  // The deletion mark is carried over separately: a deleted source record is erased in the
  // destination after its values are in place.
  rc = call::Deleted(src, &deleted);
  if (rc == 0 && deleted) rc = call::Erase(dst);
  return rc;
}

ZU_API int32_t ZU_STDCALL dbaTrans(ZU_AREA *area, ZU_TRANSINFO *t) {
  // ForceRel is asked only when the area has relations. The base version posts an error, which
  // would otherwise stop a transfer that involves no relation at all.
  if (area->relations) {
    const int32_t rc = call::ForceRel(area);
    if (rc) return rc;
  }
  kid_guard f(&t->scope.forBlock), w(&t->scope.whileBlock);
  return scope_walk(area, t->scope, [&] { return call::TransRec(area, t); });
}

// --- compiling and checking expressions --------------------------------------------------------
namespace {
// Input and output of a trial run, passed through the untyped context pointer. CheckCode supplies
// p-code and sets make; CheckBlock supplies a finished block and leaves the p-code at 0.
struct check_run {
  uint32_t pcode;
  uint32_t area;
  USUAL block;
  bool make;  // run the p-code first to make the block
};
void run_check(void *ctx) {
  check_run *c = static_cast<check_run *>(ctx);
  // The block is stored before it is evaluated, so CheckCode can hand it out even when the trial
  // evaluation fails.
  if (c->make) c->block = ZuUsualOf(MExec(c->pcode));
  select_scope in(c->area);
  eval(c->block);
}
// Installs _TypeErrorGen as the error function while it exists and puts the previous one back at
// the end, so errors outside the trial reach their usual handler.
struct generator_scope {
  USUAL previous;
  generator_scope() {
    previous = ZuUsualOf(ErrorFunc(1, USUAL{reinterpret_cast<uint32_t>(&_TypeErrorGen), ZU_T_PTR}));
  }
  ~generator_scope() { ErrorFunc(1, USUAL{previous.value, ZU_T_PTR}); }
  generator_scope(const generator_scope &) = delete;
  generator_scope &operator=(const generator_scope &) = delete;
};
// Runs the check inside a sequence with the trial generator; the generic code of the
// error that ended it, or 0.
uint32_t trial(check_run &c) {
  // Both the block and the p-code are registered, as running and evaluating them can allocate and
  // so move either one.
  zu::gc::root_guard keep(&c.block);
  zu::gc::root_guard keep_code(&c.pcode);
  USUAL broke{0, ZU_T_NIL};
  bool raised;
  {
    generator_scope handler;
    zu::errors::current().dwSubCode = 0;
    raised = zu::seq::run_in_sequence(run_check, &c, &broke);
  }
  if (!raised) return 0;
  // A break that carries 0 is reported as an internal error, because 0 would tell the caller that
  // the check succeeded.
  return broke.value ? broke.value : static_cast<uint32_t>(ZU_EG_INTERNAL);
}
}  // namespace

// Runs p-code to obtain its block and evaluates that block once in the given area. The block is
// handed back on success and on failure. A failure is not posted: its codes are left in the
// current error record for the caller, as dbaCompile does when it adds the text and calls Error.
ZU_API int32_t ZU_STDCALL CheckCode(uint32_t pcode, uint32_t area, USUAL *block) {
  check_run c{pcode, area, USUAL{0, ZU_T_NIL}, true};
  const uint32_t code = trial(c);
  if (block) *block = c.block;
  if (!code) return 0;
  ErrInfo &r = zu::errors::current();
  r.dwGenCode = code;
  r.dwSubCode = ZU_DBSUB_CHECK_CODE;
  r.dwSeverity = 2;
  r.fCanDefault = 0;
  r.fCanRetry = 0;
  return -1;
}

ZU_API int32_t ZU_STDCALL CheckBlock(USUAL block, uint32_t area, ErrInfo *error) {
  // A value that is no block passes the check, so an optional condition can be handed in unset.
  if (!is_block(block)) return 0;
  check_run c{0, area, block, false};
  const uint32_t code = trial(c);
  if (!code) return 0;
  if (error) {
    error->dwGenCode = code;
    error->dwSubCode = ZU_DBSUB_CHECK_BLOCK;
    error->dwSeverity = 2;
  }
  return -1;
}

ZU_API int32_t ZU_STDCALL dbaCompile(ZU_AREA *area, const char *text) {
  ErrInfo e = record(nullptr, 0, 0, 2);
  e.symFunc = sym_of("DBACOMPILE");
  if (!text) {
    e.dwGenCode = ZU_EG_WRONGOPS;
    e.dwSubCode = ZU_DBSUB_COMPILE_NOTEXT;
    return call::Error(area, &e, 0);
  }
  // Looking at 257 bytes is enough to decide: a text of 256 characters gives n = 256 and is
  // accepted, a longer one gives 257 and is refused. No more than 257 bytes of an unterminated
  // text are read.
  const size_t n = strnlen(text, 257);
  if (n >= 257) {
    e.dwGenCode = ZU_EG_TOOLONG;
    e.dwSubCode = ZU_DBSUB_COMPILE_TOOLONG;
    return call::Error(area, &e, 0);
  }
  // The text may lie in dynamic memory, which the compilations below may move.
  const std::string source(text, n);
  text = source.c_str();
  // The text must be exactly one expression on its own before it becomes a block body:
  // a text holding "}" would otherwise close the block early and run what follows it.
  if (!zu::macro::compile(text, static_cast<uint32_t>(n), zu::macro::mode::plain).code) {
    e.dwGenCode = ZU_EG_DATATYPE;
    e.pszDescription = "Syntax error: the text is not one expression";
    e.pszArg = text;
    return call::Error(area, &e, 0);
  }
  // For the text RECNO() the body becomes {||RECNO()}, a block without parameters that returns the
  // value of the expression.
  const std::string body = "{||" + std::string(text, n) + "}";
  uint32_t pcode =
      zu::macro::compile(body.data(), static_cast<uint32_t>(body.size()), zu::macro::mode::plain).code;
  if (!pcode) {
    e.dwGenCode = ZU_EG_DATATYPE;
    e.pszDescription = "Syntax error: the text is not one expression";
    e.pszArg = text;
    return call::Error(area, &e, 0);
  }
  zu::gc::root_guard keep(&pcode);
  USUAL block{0, ZU_T_NIL};
  zu::gc::root_guard keep_block(&block);
  const int32_t rc = CheckCode(pcode, area->uiArea, &block);
  // Stored before the result is looked at, so after a failed check the area holds whatever block
  // the trial produced and no longer the one from an earlier compilation.
  area->compiled = block;
  if (rc) {
    ErrInfo r = zu::errors::current();
    r.pszArg = text;
    return call::Error(area, &r, 0);
  }
  // Both 0 and 1 mean success: 0 when the compiled value is an object, 1 for any other type.
  // Failures return the answer of the area's Error operation, which is -1 in the base layer.
  return (area->compiled.type & 0xFFu) == ZU_T_OBJECT ? 0 : 1;
}

ZU_API int32_t ZU_STDCALL dbaError(ZU_AREA *area, ErrInfo *error, uint32_t) {
  // The missing driver name is filled into a copy, so the caller's record stays unchanged. The
  // answer is -1 in each case, which lets callers return it as their own failure code.
  ErrInfo r = *error;
  if (!r.pszSubSystem || !r.pszSubSystem[0]) r.pszSubSystem = driver_name(area);
  PutError(&r);
  return -1;
}

// --- fields --------------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaSetFieldExtent(ZU_AREA *area, uint32_t count) {
  // The old list is dropped and both counts are set to 0 before the new one is allocated, so a
  // failed allocation leaves an area with no fields and not one with a stale count. A count of 0
  // just empties the list.
  if (area->fields) MemFree(area->fields);
  area->fields = nullptr;
  area->uiFieldExtent = 0;
  area->uiFieldCount = 0;
  if (count) {
    area->fields = static_cast<ZU_FIELD *>(MemCAlloc(count, sizeof(ZU_FIELD)));
    if (!area->fields) {
      ErrInfo e = record(nullptr, ZU_EG_MEM, 0, 2);
      return post(e);
    }
  }
  area->uiFieldExtent = count;
  area->reserved2 = 4;
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaAddField(ZU_AREA *area, ZU_FIELD *field) {
  // SetFieldExtent must have reserved the room beforehand. After an extent of 3, a fourth field is
  // refused with -1 and the list stays as it was.
  if (area->uiFieldCount >= area->uiFieldExtent) {
    Afail("lpa->uiFieldCount < lpa->uiFieldExtent", "Attempting to have the right FCOUNT",
          "DBAREA", 337);
    return -1;
  }
  for (uint32_t i = 0; i < area->uiFieldCount; ++i) {
    // Names are compared as symbols, by number and not by text.
    if (area->fields[i].name == field->name) {
      ErrInfo e = record(nullptr, ZU_EG_ARG, ZU_DBSUB_FIELD_EXISTS, 2);
      e.fCanDefault = 1;
      e.pszArg = SysGetAtomName(field->name);
      return call::Error(area, &e, 0);
    }
  }
  ZU_FIELD &f = area->fields[area->uiFieldCount];
  std::memset(&f, 0, sizeof f);
  f.name = field->name;
  f.type = field->type;
  f.length = field->length;
  f.decimals = field->decimals;
  f.valueType = field->valueType;
  f.area = area->uiArea;
  // The access name starts out equal to the field name; code 5 of dbaFieldInfo can change it
  // later. The count is raised last, so a refused field is never counted.
  f.accessName = field->name;
  ++area->uiFieldCount;
  return 0;
}

namespace {
uint32_t value_type_of(uint8_t letter) {
  // Clearing bit 0x20 folds ASCII lower case into upper case: 'c' is 0x63 and becomes 0x43, 'C'.
  // An unknown letter gives 0.
  switch (letter & ~0x20) {
    case 'C': case 'T': return ZU_T_STRING;
    case 'N': case 'F': case 'B': case 'Y': return ZU_T_FLOAT;
    case 'I': return ZU_T_LONGINT;
    case 'D': return ZU_T_DATE;
    case 'L': return ZU_T_LOGIC;
    case 'O': return ZU_T_OBJECT;
    case 'M': return ZU_T_MEMO;
    default: return 0;
  }
}
bool is_number(const USUAL &u) {
  const uint32_t t = u.type & 0xFFu;
  return t == ZU_T_LONGINT || t == ZU_T_FLOAT;
}
}  // namespace

ZU_API int32_t ZU_STDCALL dbaCreateFields(ZU_AREA *area, uint32_t structure) {
  // A driver's AddField may allocate: the array is read back from a rooted slot.
  zu::gc::root_guard keep(&structure);
  // A null structure counts as an empty one: the field list is emptied and the operation succeeds.
  const uint32_t count = structure ? ALen(structure) : 0;
  int32_t rc = call::SetFieldExtent(area, count);
  if (rc) return rc;
  for (uint32_t i = 1; i <= count; ++i) {
    const USUAL e = ZuUsualOf(ArrayGet(structure, i));
    // Each entry must be an array of at least four elements: name, type, length and decimals. A
    // bad entry ends the operation, and the fields added before it stay in the area.
    if ((e.type & 0xFFu) != ZU_T_ARRAY || !e.value || ALen(e.value) < 4) {
      ErrInfo r = record(driver_name(area), ZU_EG_DATATYPE, ZU_DBSUB_WRONG_TYPE, 2);
      r.dwTypeRequired = ZU_T_ARRAY;
      return post(r);
    }
    const USUAL name = ZuUsualOf(ArrayGet(e.value, 1));
    const USUAL type = ZuUsualOf(ArrayGet(e.value, 2));
    const USUAL len = ZuUsualOf(ArrayGet(e.value, 3));
    const USUAL dec = ZuUsualOf(ArrayGet(e.value, 4));
    ZU_FIELD f{};
    if ((name.type & 0xFFu) == ZU_T_SYMBOL) {
      f.name = name.value;
    } else if ((name.type & 0xFFu) == ZU_T_STRING && name.value) {
      const char *p = reinterpret_cast<const char *>(name.value);
      // The name ends at its first blank, so "CITY   " with SLen 7 gives k = 4 and the symbol
      // CITY.
      uint32_t n = SLen(name.value), k = 0;
      while (k < n && p[k] != ' ') ++k;
      f.name = SysAddAtomUpperBuff(p, k);
    }
    // Just the first character of the type text is used: "Character" and "c" both give 'C'.
    if ((type.type & 0xFFu) == ZU_T_STRING && type.value && SLen(type.value))
      f.type = static_cast<uint8_t>(std::toupper(*reinterpret_cast<const unsigned char *>(type.value)));
    // A length or decimals value that is not a number is taken as 0, with no error.
    f.length = is_number(len) ? static_cast<uint32_t>(_P2L(len.value, len.type)) : 0;
    f.decimals = is_number(dec) ? static_cast<uint32_t>(_P2L(dec.value, dec.type)) : 0;
    f.valueType = value_type_of(f.type);
    if (!f.name) {
      ErrInfo r = record(driver_name(area), ZU_EG_DATATYPE, ZU_DBSUB_WRONG_TYPE, 2);
      r.dwTypeRequired = ZU_T_STRING;
      return post(r);
    }
    rc = call::AddField(area, &f);
    if (rc) return rc;
  }
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaFieldInfo(ZU_AREA *area, uint32_t index, uint32_t code, USUAL *v) {
  // The index counts from 0, so with 3 fields the valid values are 0 to 2.
  if (index >= area->uiFieldCount) {
    set_nil(v);
    return unsupported(area);
  }
  ZU_FIELD &f = area->fields[index];
  switch (code) {
    case 1: *v = string_of_symbol(f.name); return 0;
    case 2: {
      const char t[2] = {static_cast<char>(f.type), 0};
      *v = string_of(t);
      return 0;
    }
    case 3: *v = USUAL{f.length, ZU_T_LONGINT}; return 0;
    case 4: *v = USUAL{f.decimals, ZU_T_LONGINT}; return 0;
    case 5: {
      // The value is input and output at once: a text sets a new access name, anything else just
      // asks. The answer is the name in force afterwards.
      if (const uint32_t s = symbol_of_text(*v)) {
        f.accessName = s;
        refresh_field_symbols(area);
      }
      *v = string_of_symbol(f.accessName);
      return 0;
    }
    // Points into the area's own field array, so it is valid until SetFieldExtent or Release frees
    // that array.
    case 998: *v = USUAL{reinterpret_cast<uint32_t>(&f), ZU_T_PTR}; return 0;
    case 999: *v = USUAL{5, ZU_T_LONGINT}; return 0;
    default: set_nil(v); return unsupported(area);
  }
}

// Codes 1, 2 and 5 answer FALSE whatever the record, and code 4 succeeds without touching the
// value.
ZU_API int32_t ZU_STDCALL dbaRecInfo(ZU_AREA *area, USUAL *, uint32_t code, USUAL *v) {
  switch (code) {
    case 1: case 2: case 5: *v = USUAL{0, ZU_T_LOGIC}; return 0;
    case 4: return 0;
    default: set_nil(v); return unsupported(area);
  }
}

ZU_API int32_t ZU_STDCALL dbaInfo(ZU_AREA *area, uint32_t code, USUAL *v) {
  switch (code) {
    case 2: *v = USUAL{0, ZU_T_LOGIC}; return 0;
    case 8: return 0;
    case 22: {
      uint32_t n = 0;
      for (ZU_RELINFO *r = area->relations; r; r = r->next) ++n;
      *v = USUAL{n, ZU_T_LONGINT};
      return 0;
    }
    case 25: *v = USUAL{1, ZU_T_LOGIC}; return 0;
    case 26: *v = USUAL{area->fBof ? 1u : 0u, ZU_T_LOGIC}; return 0;
    case 27: *v = USUAL{area->fEof ? 1u : 0u, ZU_T_LOGIC}; return 0;
    case 28: *v = string_of(area->filterText); return 0;
    case 29: {
      // Unlike the name settings, this answers with the flag as it was before the call. A logical
      // value sets the new flag; any other type leaves it alone.
      const ZU_LOGIC before = area->fFound;
      if ((v->type & 0xFFu) == ZU_T_LOGIC) area->fFound = v->value != 0;
      *v = USUAL{before ? 1u : 0u, ZU_T_LOGIC};
      return 0;
    }
    case 30: *v = USUAL{area->uiFieldCount, ZU_T_LONGINT}; return 0;
    case 31: *v = USUAL{0, ZU_T_LONGINT}; return 0;
    case 33: {
      // A new alias also has to reach the alias table and the registered field symbols, which
      // refresh_field_symbols takes care of. The answer is the alias now in force.
      if (const uint32_t s = symbol_of_text(*v)) {
        area->alias = s;
        refresh_field_symbols(area);
      }
      *v = string_of_symbol(area->alias);
      return 0;
    }
    case 34:
      // A block replaces the FOR condition of the scope, and the answer is the condition in force
      // afterwards. Any other value is a plain inquiry.
      if (is_block(*v)) area->scope.forBlock = *v;
      *v = area->scope.forBlock;
      return 0;
    case 101: *v = USUAL{449, ZU_T_LONGINT}; return 0;
    case 103: *v = USUAL{reinterpret_cast<uint32_t>(area->drivers), ZU_T_PTR}; return 0;
    default: return unsupported(area);
  }
}

// --- life of an area ------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaOpen(ZU_AREA *area, ZU_OPENINFO *request) {
  // The area is installed below in the slot of current, or in slot 1 when current is 0. The
  // request has to name that same slot, or the number kept in the area would not match its place
  // in the table.
  area->uiArea = request->area;
  // A driver has to fill in the field list before it calls the base Open, since the symbol list
  // below is built from it.
  if (area->uiFieldCount == 0) {
    ErrInfo e = record(driver_name(area), ZU_EG_OPEN, ZU_DBSUB_NO_FIELDS, 2);
    e.symFunc = sym_of("DBAOPEN");
    return post(e);
  }
  if (area->fieldSyms) MemFree(area->fieldSyms);
  // Three words for alias, area and count, then one symbol for each field, at 4 bytes a word. Five
  // fields take 8 words, 32 bytes.
  area->fieldSyms = static_cast<ZU_FIELDSYMS *>(MemCAlloc(3 + area->uiFieldCount, 4));
  if (!area->fieldSyms) {
    ErrInfo e = record(nullptr, ZU_EG_MEM, 0, 2);
    return post(e);
  }
  area->fieldSyms->alias = area->alias;
  area->fieldSyms->area = area->uiArea;
  area->fieldSyms->count = area->uiFieldCount;
  for (uint32_t i = 0; i < area->uiFieldCount; ++i) {
    area->fieldSyms->symbols[i] = area->fields[i].accessName;
    area->fields[i].area = area->uiArea;
  }
  const uint32_t n = current ? current : 1;
  open[n] = area;
  aliases[n] = area->alias;
  current = n;
  // Slot 0 must be set before register_current, which works on the current area.
  open[0] = area;
  aliases[0] = area->alias;
  register_current();
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaCreate(ZU_AREA *area, ZU_OPENINFO *request) {
  // Calls the base Open directly and not through the slot, so a driver's own Open does not run as
  // part of the base Create.
  return dbaOpen(area, request);
}

namespace {
void free_relation(ZU_RELINFO *r) {
  // The block's slot is unregistered before the memory goes, or the collector would visit a freed
  // record.
  UnRegisterKid(&r->block);
  MemFree(r);
}
}  // namespace

ZU_API int32_t ZU_STDCALL dbaClose(ZU_AREA *area) {
  call::ClearFilter(area);
  call::ClearRel(area);
  call::ClearScope(area, 0);
  // Relations of other areas that lead here are removed as well, because their child pointers
  // would outlive this area. The area keeps a count of its parents but no list of them, so the
  // whole table is searched.
  if (area->childCount) {
    for (uint32_t n = 1; n <= kMaxArea; ++n) {
      ZU_AREA *p = open[n];
      if (!p) continue;
      // Walks by the address of the link, so the first relation needs no special case. After a
      // removal the link already holds the next record and must not advance, or that record would
      // be passed over.
      for (ZU_RELINFO **link = &p->relations; *link;) {
        ZU_RELINFO *r = *link;
        if (r->child == area) {
          *link = r->next;
          free_relation(r);
        } else {
          link = &r->next;
        }
      }
    }
    area->childCount = 0;
  }
  area->alias = 0;
  if (open[0] == area) _UnRegisterFields();
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaRelease(ZU_AREA *area) {
  if (area->fields) MemFree(area->fields);
  area->fields = nullptr;
  area->uiFieldExtent = area->uiFieldCount = 0;
  // Comes before the symbol list is freed, since the registered list is that of the current area.
  if (open[0] == area) _UnRegisterFields();
  if (area->fieldSyms) MemFree(area->fieldSyms);
  area->fieldSyms = nullptr;
  const uint32_t n = area->uiArea;
  if (n && n < kNoArea && open[n]) {
    // A slot held by another area is left alone and the operation fails; an empty slot is
    // accepted. The area record itself is not freed here.
    if (open[n] != area) {
      Afail("alpaOpen[lpa->uiArea] == lpa", "Attempting to have the right Workarea pointer",
            "DBAREA", 601);
      return -1;
    }
    open[n] = nullptr;
    aliases[n] = 0;
  }
  if (open[0] == area) {
    open[0] = nullptr;
    aliases[0] = 0;
  }
  return 0;
}

// --- relations --------------------------------------------------------------------------------------
ZU_API int32_t ZU_STDCALL dbaChildEnd(ZU_AREA *area, ZU_RELINFO *) {
  // Stops at 0, so an extra call cannot wrap the count round to a huge number of parents.
  if (area->childCount) --area->childCount;
  return 0;
}
ZU_API int32_t ZU_STDCALL dbaChildStart(ZU_AREA *area, ZU_RELINFO *) {
  ++area->childCount;
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaSyncChildren(ZU_AREA *area) {
  for (ZU_RELINFO *r = area->relations; r; r = r->next) {
    // The first child that fails ends the loop, and the children after it are not synchronised.
    const int32_t rc = call::ChildSync(r->child, r);
    if (rc) return rc;
  }
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaClearRel(ZU_AREA *area) {
  ZU_RELINFO *r = area->relations;
  // The list is detached before the children are told, so code run by ChildEnd sees a parent
  // without relations. The next pointer is read before its record is freed.
  area->relations = nullptr;
  while (r) {
    ZU_RELINFO *next = r->next;
    if (r->child) call::ChildEnd(r->child, r);
    free_relation(r);
    r = next;
  }
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaSetRel(ZU_AREA *area, ZU_RELINFO *request) {
  // The checks come before the allocation, so a refused request leaves the relation list
  // unchanged.
  if (request->parent != area) {
    Afail("lpdbrInfo->lpaParent == lpa", "Attempting to the right workarea pointer", "DBAREA",
          2027);
    return -1;
  }
  if (!is_block(request->block)) {
    MyErrorClear();
    return type_error(area, ZU_T_CODEBLOCK);
  }
  if (!request->child) {
    ErrInfo e = record(driver_name(area), ZU_EG_ARG, 0, 2);
    return post(e);
  }
  ZU_RELINFO *r = static_cast<ZU_RELINFO *>(MemCAlloc(1, sizeof(ZU_RELINFO)));
  if (!r) {
    ErrInfo e = record(nullptr, ZU_EG_MEM, 0, 2);
    return post(e);
  }
  // The area keeps a record of its own and the request stays with the caller. The block's slot is
  // registered at once, because ChildStart below may run driver code that allocates.
  r->parent = area;
  r->child = request->child;
  r->block = request->block;
  RegisterKid(&r->block, 1, 1);
  copy_text(r->text, request->text, sizeof request->text);
  // New relations go to the end of the list, so the numbers used by dbaRelArea and dbaRelText
  // follow the order in which the relations were set.
  ZU_RELINFO **link = &area->relations;
  while (*link) link = &(*link)->next;
  *link = r;
  return call::ChildStart(r->child, r);
}

// The value lands in the result fields of the area asked (the child, as its ChildSync
// asks for the key to position on).
ZU_API int32_t ZU_STDCALL dbaRelEval(ZU_AREA *area, ZU_RELINFO *relation) {
  ZU_AREA *parent = relation->parent;
  USUAL b = relation->block;
  if (!is_block(b)) return -1;
  zu::gc::root_guard keep(&b);
  USUAL v{0, ZU_T_NIL};
  {
    // The expression refers to fields of the parent, so the parent is selected while it runs, even
    // though the result is stored in the area asked.
    select_scope in(parent->uiArea);
    v = eval(b);
  }
  store_result(area, v);
  // A NIL result is no usable key and answers -1, though the result fields have been updated by
  // then.
  return is_nil(v) ? -1 : 0;
}

ZU_API int32_t ZU_STDCALL dbaRelArea(ZU_AREA *area, uint32_t number, uint32_t *areaNumber) {
  ZU_RELINFO *r = area->relations;
  // Relations are numbered from 1, and 0 also gives the first. Past the end of the list the output
  // is left untouched while the answer is still 0, so a caller should set it beforehand.
  for (uint32_t k = 1; r && k < number; ++k) r = r->next;
  if (r) *areaNumber = r->child->uiArea;
  return 0;
}

ZU_API int32_t ZU_STDCALL dbaRelText(ZU_AREA *area, uint32_t number, const char **text) {
  ZU_RELINFO *r = area->relations;
  for (uint32_t k = 1; r && k < number; ++k) r = r->next;
  // Points into the relation record and is valid until that relation is freed.
  if (r) *text = r->text;
  return 0;
}

ZU_API int32_t ZU_STDCALL RddInherit(ZU_RDDFUNC *dest, const ZU_RDDFUNC *base,
                                     const ZU_RDDFUNC *own, uint32_t count) {
  // A driver leaves null the operations it does not replace. With own = {null, f} and base = {a,
  // b} the result is {a, f}.
  for (uint32_t i = 0; i < count; ++i) dest[i] = own[i] ? own[i] : base[i];
  return 0;
}
