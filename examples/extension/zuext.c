/* ZUEXT: a native extension of the Zuleno runtime, written in C with the item interface and
   the public headers alone.

   Functions it gives the language (counted convention, see <zuleno/callconv.h>):
     EXSPLIT(text, separator)  an ARRAY of the pieces of text between the separators
     EXEVAL(block)             block evaluated with three arguments made here: the LONGINT
                               42, the STRING "from C" and the FLOAT 2.5; its result
     EXKEEP(value)             keeps an old-space copy of value (the one kept before is
                               freed); .T. when a copy was made
     EXKEPT()                  the kept copy (NIL when none)
     EXISOLD()                 whether the kept copy is in old space
     EXFREE()                  frees the kept copy
     EXCOLLECT(n)              runs n collections; the collection count afterwards

   Loaded into a running runtime (zuleno --load FILE, or LoadLib(name) from a program), the
   library registers its function table as a module of its own, as every library of the
   language does, so that the macro compiler finds the names.

   The collector's rule: anything that allocates may move every dynamic value. The arguments
   lie in the caller's frame, where nothing keeps them current; a function that allocates
   and then reads an argument again first copies it into an item that ItemRegister
   protects, and releases it before it returns. Nothing is held registered across
   EvalLaunch: a block may leave by BREAK, and this frame is then unwound without returning
   (the evaluation record itself is released by EvalLaunch then). */
#include <zuleno/zuleno.h>

#include <stdarg.h>
#include <string.h>

/* The first n arguments of a counted call, NIL beyond those passed. */
static void read_args(uint32_t count, va_list ap, USUAL *out, uint32_t n) {
  uint32_t passed = count & 0xFFFF, i;
  for (i = 0; i < n; ++i) {
    if (i < passed) out[i] = va_arg(ap, USUAL);
    else out[i].value = 0, out[i].type = ZU_T_NIL;
  }
}

/* The position of sep (length m) in s[from..n), or n when it is not there. */
static uint32_t find(const char *s, uint32_t n, uint32_t from, const char *sep, uint32_t m) {
  uint32_t i;
  if (m == 0 || m > n) return n;
  for (i = from; i + m <= n; ++i)
    if (memcmp(s + i, sep, m) == 0) return i;
  return n;
}

static ZU_RESULT ZU_CDECL ex_split(uint32_t count, ...) {
  USUAL a[2], result, piece;
  uint32_t n, m, pieces, start, at, k;
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, a, 2);
  va_end(ap);
  EnforceType(&a[0], ZU_T_STRING);
  EnforceType(&a[1], ZU_T_STRING);
  if (a[0].type != ZU_T_STRING || a[1].type != ZU_T_STRING) return ZuResult(0, ZU_T_NIL);
  n = ItemSize(&a[0]);
  m = ItemSize(&a[1]);
  pieces = 1;
  for (at = find((const char *)a[0].value, n, 0, (const char *)a[1].value, m); at < n;
       at = find((const char *)a[0].value, n, at + m, (const char *)a[1].value, m))
    ++pieces;

  ItemRegister(&a[0]);
  ItemRegister(&a[1]);
  result = ZuUsualOf(ItemArrayNew(pieces));
  ItemRegister(&result);
  start = 0;
  for (k = 1; k <= pieces; ++k) {
    /* Read again after every allocation: the registered items follow their moves. */
    const char *s = (const char *)a[0].value, *sep = (const char *)a[1].value;
    at = find(s, n, start, sep, m);
    ItemPutCL(&piece, s + start, at - start);
    ItemArrayPut(&result, k, &piece); /* no allocation in between: piece is still good */
    start = at + m;
  }
  ItemRelease(&result);
  ItemRelease(&a[1]);
  ItemRelease(&a[0]);
  return ItemReturn(&result);
}

static ZU_RESULT ZU_CDECL ex_eval(uint32_t count, ...) {
  USUAL block, arg;
  ZU_EVALINFO rec;
  ZU_RESULT r;
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, &block, 1);
  va_end(ap);
  /* The record protects the block from here on; each parameter is copied into it at once,
     so the short-lived item needs no protection of its own. */
  if (!EvalNew(&rec, &block)) return ZuResult(0, ZU_T_NIL);
  EvalPutParam(&rec, ItemPutNL(&arg, 42));
  EvalPutParam(&rec, ItemPutC(&arg, "from C"));
  EvalPutParam(&rec, ItemPutND(&arg, 2.5));
  r = EvalLaunch(&rec);
  /* The result is not rooted, but EvalRelease allocates nothing. */
  EvalRelease(&rec);
  return r;
}

/* The kept old-space copy: static data, so no registration is needed. */
static USUAL kept;

static ZU_RESULT ZU_CDECL ex_keep(uint32_t count, ...) {
  USUAL v;
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, &v, 1);
  va_end(ap);
  if (kept.value) OldSpaceFree(kept);
  kept = ZuUsualOf(DynToOldSpace(v));
  return ZuResult(kept.value ? 1 : 0, ZU_T_LOGIC);
}

static ZU_RESULT ZU_CDECL ex_kept(uint32_t count, ...) {
  (void)count;
  return kept.value ? ItemReturn(&kept) : ZuResult(0, ZU_T_NIL);
}

static ZU_RESULT ZU_CDECL ex_isold(uint32_t count, ...) {
  (void)count;
  return ZuResult(IsOldSpace(kept), ZU_T_LOGIC);
}

static ZU_RESULT ZU_CDECL ex_free(uint32_t count, ...) {
  (void)count;
  if (kept.value) OldSpaceFree(kept);
  kept.value = 0;
  kept.type = ZU_T_NIL;
  return ZuResult(0, ZU_T_NIL);
}

static ZU_RESULT ZU_CDECL ex_collect(uint32_t count, ...) {
  USUAL n;
  int32_t i, times;
  va_list ap;
  va_start(ap, count);
  read_args(count, ap, &n, 1);
  va_end(ap);
  times = ItemGetNL(&n);
  for (i = 0; i < times; ++i) CollectForced();
  return ZuResult(CollectCount(), ZU_T_LONGINT);
}

/* --- registration ------------------------------------------------------------------------- */

#define EX_FUNCTIONS 7
static const struct {
  const char *name;
  ZU_RESULT(ZU_CDECL *fn)(uint32_t, ...);
} functions[EX_FUNCTIONS] = {
    {"EXSPLIT", ex_split}, {"EXEVAL", ex_eval},   {"EXKEEP", ex_keep},       {"EXKEPT", ex_kept},
    {"EXISOLD", ex_isold}, {"EXFREE", ex_free},   {"EXCOLLECT", ex_collect},
};

/* A module's function table: the atoms of the names, then (address, declared count). The
   runtime keeps its address while the module is registered. */
static struct {
  uint32_t syms[EX_FUNCTIONS];
  ZU_FUNCENTRY entries[EX_FUNCTIONS];
} table;

extern void *__dso_handle;

__attribute__((constructor)) static void zuext_start(void) {
  int i;
  for (i = 0; i < EX_FUNCTIONS; ++i) {
    table.syms[i] = SysAddAtom(functions[i].name);
    table.entries[i].address = (uint32_t)functions[i].fn;
    table.entries[i].params = 0;
  }
  RTInit(NULL, 0, EX_FUNCTIONS, &table, "", 1, NULL, &__dso_handle, NULL, 0, 16, 0, 0, 0, 0);
}

__attribute__((destructor)) static void zuext_stop(void) {
  /* The kept copy goes with the library; at the end of the process the runtime may be down
     already, and then there is nothing left to free. */
  if (kept.value && IsOldSpace(kept)) OldSpaceFree(kept);
  kept.value = 0;
}
