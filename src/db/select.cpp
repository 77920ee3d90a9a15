// The work-area tables and the selection: selecting by number and by alias, the stack of
// temporary selections, and the inquiries on the current area.
//
// Every change of the current area goes through make_current or select_number, which
// keep slot 0 of both tables equal to the current slot and register the field symbols of
// the newly current area (db.h, invariants 1 and 3).
#include "db/db.h"

#include <zuleno/atoms.h>
#include <zuleno/errors.h>

#include <cassert>
#include <cstring>

namespace zu::db {

ZU_AREA *open[kNoArea];
uint32_t aliases[kNoArea];
uint32_t current = 1;
bool started = false;

namespace {
uint16_t temp_stack[kTempDepth];
uint32_t temp_depth = 0;
// Pushes refused because the stack was full; their pops change nothing, so that the
// pushes and pops of the program stay paired.
uint32_t temp_refused = 0;

USUAL long_usual(uint32_t n) { return USUAL{n, ZU_T_LONGINT}; }

// Selects a number that is known to be below kNoArea.
void select_number(uint32_t n) {
  uint32_t previous;
  ZUDBSelect(n, &previous);
}

// Pushes the current number; false (error raised) when the stack is full.
bool push_current() {
  if (temp_depth >= kTempDepth) {
    ++temp_refused;
    ErrInfo e{};
    e.pszSubSystem = "DBCMD";
    e.dwGenCode = ZU_EG_LIMIT;
    e.dwSeverity = 2;
    e.pszDescription = "Too many nested temporary selections";
    PutError(&e);
    _eError();
    return false;
  }
  temp_stack[temp_depth++] = static_cast<uint16_t>(current);
  return true;
}
}  // namespace

void reset_tables() {
  std::memset(open, 0, sizeof open);
  std::memset(aliases, 0, sizeof aliases);
  current = 1;
  temp_depth = 0;
  temp_refused = 0;
}

void make_current(uint32_t n) {
  current = n;
  open[0] = open[n];
  aliases[0] = aliases[n];
  register_current();
  check();
}

uint32_t first_free() {
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (!open[n]) return n;
  return kNoArea;
}

uint32_t resolve_alias(uint32_t sym) {
  if (!sym) return kNoArea;
  for (uint32_t n = 1; n <= kMaxArea; ++n)
    if (open[n] && aliases[n] == sym) return n;
  const char *name = SysGetAtomName(sym);
  if (name && name[0] >= 'A' && name[0] <= 'J' && name[1] == 0)
    return static_cast<uint32_t>(name[0] - 'A' + 1);
  return kNoArea;
}

void check() {
#ifndef NDEBUG
  assert(current < kNoArea);
  assert(open[0] == (current ? open[current] : nullptr));
  assert(aliases[0] == (current ? aliases[current] : 0));
  for (uint32_t n = 1; n <= kMaxArea; ++n) assert(!open[n] || open[n]->uiArea == n);
  assert(temp_depth <= kTempDepth);
#endif
}

}  // namespace zu::db

using namespace zu::db;

ZU_API ZU_LOGIC ZU_STDCALL ZUDBSelect(uint32_t n, uint32_t *previous) {
  uint32_t ignored;
  if (!previous) previous = &ignored;
  *previous = current;
  if (n == current && n != 0) return 1;
  if (n > kMaxArea) n = kNoArea;
  if (n == 0) {
    n = first_free();
    _UnRegisterFields();
  }
  // The range is checked before anything is registered: slot 1024 does not exist.
  if (n >= kNoArea) {
    USUAL v = USUAL{n, ZU_T_LONGINT};
    ArgError(&v, ZU_DBSUB_AREA_UNUSED, 0);
    return 0;
  }
  make_current(n);
  return 1;
}

ZU_API uint32_t ZU_STDCALL ZUDBSetSelect(uint32_t n) {
  uint32_t previous = current;
  ZUDBSelect(n, &previous);
  return previous;
}

ZU_API uint32_t ZU_STDCALL ZUDBGetSelect(void) { return current ? current : 1; }

ZU_API uint32_t ZU_STDCALL ZUDBSymSelect(uint32_t alias) {
  if (!alias) return ZUDBGetSelect();
  const uint32_t n = resolve_alias(alias);
  uint32_t previous;
  ZUDBSelect(n, &previous);
  return n;
}

ZU_API uint32_t ZU_STDCALL _get_area(uint32_t alias) { return resolve_alias(alias); }

ZU_API void ZU_STDCALL _PushTempSelect(uint32_t alias) {
  const uint32_t n = resolve_alias(alias);
  if (n >= kNoArea) {
    USUAL v{alias, ZU_T_SYMBOL};
    ArgError(&v, ZU_DBSUB_ALIAS_NOTFOUND, 1);
    // The handler returned: the selection stays, and the push is still made so that the
    // program's pop finds its entry.
    push_current();
    return;
  }
  if (push_current()) select_number(n);
}

ZU_API void ZU_STDCALL _PushTempArea(uint32_t n) {
  if (!push_current()) return;
  // A number of 1024 or more selects nothing; the entry is pushed all the same, so the
  // matching pop restores what is current now.
  if (n < kNoArea) select_number(n);
}

ZU_API void ZU_STDCALL _PopTempSelect(void) {
  if (temp_refused) {
    --temp_refused;
    return;
  }
  if (!temp_depth) return;
  select_number(temp_stack[--temp_depth]);
}

namespace {
// Selects area n for a temporary select and answers the area current before; an area out
// of range raises the argument error 1019 naming what the program gave.
uint32_t set_temp(uint32_t n, USUAL given) {
  const uint32_t previous = current;
  if (n >= kNoArea) {
    ArgError(&given, ZU_DBSUB_AREA_RANGE, 1);
    return previous;
  }
  select_number(n);
  return previous;
}
}  // namespace

ZU_API uint32_t ZU_STDCALL _SetTempAlias(uint32_t alias) {
  return set_temp(resolve_alias(alias), USUAL{alias, ZU_T_SYMBOL});
}

ZU_API uint32_t ZU_STDCALL _SetTempArea(uint32_t n) { return set_temp(n, long_usual(n)); }

ZU_API uint32_t ZU_STDCALL _RestTempSelect(uint32_t n) {
  const uint32_t previous = current;
  if (n != 0 && n < kNoArea) select_number(n);
  return previous;
}

ZU_API ZU_AREA *ZU_STDCALL CurrentArea(void) { return open[0]; }
ZU_API uint32_t *ZU_STDCALL _ZUDBSymbols(void) { return aliases; }
