/* Arrays: the array record in dynamic memory with its paged element storage, and the
   operations that create, read, change, resize, copy, clone and walk arrays.

   An ARRAY value word is the payload address of the record (block kind 4); 0 is the null
   array. The record holds five words, the first page's descriptor and the first page's
   elements. Elements that do not fit there live in further page blocks (kind 10): a page
   descriptor followed by the page's elements.

   Page invariants (kept by every operation, relied on by the collector):
     1. The pages form a chain from the first page; `last` is 1 on the last page only.
     2. Every page but the last is full: end - base equals its capacity; the link of a
        page that is not last is the payload address of the next page.
     3. The last page's link is its capacity end (base + capacity); its end equals the
        record's length.
     4. Element i (1-based) lies in the first page whose end exceeds i - 1, at i - 1 - base.
     5. No page holds more than ZU_ARRAY_MAX_PAGE elements (a page block stays below 64 KiB).
   Slots between a page's end and its capacity end hold nothing the collector follows; they
   are cleared before they become elements again.

   Protection. ArrayProtect records the caller's frame in the record. While that
   activation runs, code nested inside it (at lower stack addresses) gets the read-only
   error for every element access, reads included; the protector itself and its callers do
   not. Protection ends with ArrayDeProtect or when the protecting activation returns.

   Calling conventions: the typed operations are standard call; those declared with
   (uint32_t count, ...) are the counted convention (count word, then USUALs). */
#ifndef ZULENO_ARRAYS_H
#define ZULENO_ARRAYS_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#define ZU_ARRAY_MAX_PAGE 8186u   /* largest capacity of any page */
#define ZU_ARRAY_GROW_PAGE 39u    /* capacity of the small pages that AAdd and ASize add */
#define ZU_ARRAY_MAX_LENGTH 0x7FFFFFFFu

/* A page descriptor. */
typedef struct ZU_ARRAYPAGEDESC {
  uint32_t end;  /* zero-based index one past the page's last element */
  uint32_t base; /* zero-based index of the page's first element */
  uint32_t last; /* 1 on the last page */
  uint32_t link; /* not last: payload address of the next page; last: base + capacity */
} ZU_ARRAYPAGEDESC;
ZU_STATIC_ASSERT(sizeof(ZU_ARRAYPAGEDESC) == 16, "page descriptor is 16 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGEDESC, end) == 0, "end at 0");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGEDESC, base) == 4, "base at 4");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGEDESC, last) == 8, "last at 8");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGEDESC, link) == 12, "link at 12");

/* The array record (payload of a kind-4 block). */
typedef struct ZU_ARRAY {
  uint32_t length;       /* number of elements */
  uint32_t elemSize;     /* always 8 */
  uint32_t pageCursor;   /* page of the last lookup beyond the first page, or 0 */
  uint32_t protectFrame; /* frame of the protecting activation, 0 when unprotected */
  uint32_t elemType;     /* always 19 (USUAL) */
  ZU_ARRAYPAGEDESC first;
  USUAL elems[1];        /* the first page's capacity of elements */
} ZU_ARRAY;
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, length) == 0, "length at 0");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, elemSize) == 4, "element size at 4");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, pageCursor) == 8, "page cursor at 8");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, protectFrame) == 12, "protecting frame at 12");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, elemType) == 16, "element type at 16");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, first) == 20, "first page descriptor at 20");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAY, elems) == 36, "first page elements at 36");
#define ZU_ARRAY_HEADER_BYTES 36u

/* A further page (payload of a kind-10 block). */
typedef struct ZU_ARRAYPAGE {
  ZU_ARRAYPAGEDESC desc;
  USUAL elems[1]; /* the page's capacity of elements */
} ZU_ARRAYPAGE;
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGE, desc) == 0, "descriptor first");
ZU_STATIC_ASSERT(offsetof(ZU_ARRAYPAGE, elems) == 16, "elements at 16");
#define ZU_ARRAYPAGE_HEADER_BYTES 16u

/* --- creation ------------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL ArrayCreate(uint32_t n);
ZU_API ZU_RESULT ZU_CDECL ArrayNew(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL ArrayInit(uint32_t n, const USUAL *values);
ZU_API ZU_RESULT ZU_CDECL ArrayBuild(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL AReplicate(USUAL value, uint32_t n);
ZU_API uint32_t ZU_STDCALL ACloneShallow(uint32_t array);
ZU_API uint32_t ZU_STDCALL AClone(uint32_t array);

/* --- elements ------------------------------------------------------------------------- */
ZU_API ZU_RESULT ZU_STDCALL ArrayGet(uint32_t array, uint32_t index);
ZU_API USUAL *ZU_STDCALL ArrayGetPtr(uint32_t array, uint32_t index);
ZU_API ZU_RESULT ZU_STDCALL ArrayPut(uint32_t array, uint32_t index, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL ArraySwap(uint32_t array, uint32_t index, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL ATail(uint32_t array);
/* The page lookup alone: no test of the array, the protection or the index (which must be
   zero-based and below the length). */
ZU_API USUAL *ZU_STDCALL ArrCacheGet(uint32_t array, uint32_t index0);
ZU_API uint32_t ZU_STDCALL ArrayStore(uint32_t array, void *buffer, uint32_t bytes);

/* --- changes -------------------------------------------------------------------------- */
ZU_API ZU_RESULT ZU_STDCALL AAdd(uint32_t array, USUAL value);
ZU_API uint32_t ZU_STDCALL ASize(uint32_t array, uint32_t n);
ZU_API uint32_t ZU_STDCALL AIns(uint32_t array, uint32_t position);
ZU_API uint32_t ZU_STDCALL ADel(uint32_t array, uint32_t position);
/* array, value, [start], [count] */
ZU_API ZU_RESULT ZU_CDECL AFill(uint32_t count, ...);
/* source, target, [start], [count], [target start] */
ZU_API ZU_RESULT ZU_CDECL ACopy(uint32_t count, ...);

/* --- shape ---------------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL ADim(uint32_t array);
ZU_API uint32_t ZU_STDCALL ADimPic(uint32_t array);
ZU_API uint32_t ZU_STDCALL APageCount(uint32_t array);

/* --- protection ----------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL ArrayProtect(uint32_t array);
ZU_API uint32_t ZU_STDCALL ArrayDeProtect(uint32_t array);

/* --- sends and collections ------------------------------------------------------------ */
/* array, method SYMBOL, further arguments */
ZU_API ZU_RESULT ZU_CDECL ASend(uint32_t count, ...);
/* array, method SYMBOL, class SYMBOL, further arguments */
ZU_API ZU_RESULT ZU_CDECL ASendClass(uint32_t count, ...);
/* container, index1, index2, ... */
ZU_API ZU_RESULT ZU_CDECL _ArrayGetCollection(uint32_t count, ...);
/* container, index1, ..., indexk, value */
ZU_API ZU_RESULT ZU_CDECL _ArrayPutCollection(uint32_t count, ...);

ZU_END_DECLS

#endif

/* --- walks: evaluation, search and sort ------------------------------------------------

   Range arguments of the evaluations and the linear scans ([start], [count]) count only
   when they are LONGINTs: start defaults to 1, a count c >= 1 ends the range at
   min(start + c - 1, length), a count c <= 0 at max(start + c - 1, 1), so that a range
   whose end lies below its start is walked downwards.

   A block is a CODEBLOCK or a run-time block object; it is evaluated through CEval and may
   run any language code (allocate, collect, resize the array, sort another array). */
#ifndef ZULENO_ARRAYS_WALK_H
#define ZULENO_ARRAYS_WALK_H

ZU_BEGIN_DECLS

/* array, block, [start], [count]; the result is the array. AEvalOld passes the element and
   its index, AEvalA stores the block's result into the element. */
ZU_API ZU_RESULT ZU_CDECL AEval(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL AEvalOld(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL AEvalA(uint32_t count, ...);
/* array, value or block, [start], [count]; LONGINT index of the first match, 0 for none.
   AScan compares with =, AScanExact with ==; a block matches where its result's value word
   is not 0. */
ZU_API ZU_RESULT ZU_CDECL AScan(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL AScanExact(uint32_t count, ...);
/* Halving search of an array sorted ascending for a value, or by a block answering a
   LONGINT (negative: the sought value lies before the element, 0: a match, positive: after
   it). The result is the index of the first of a run of matches, 0 for none. */
ZU_API uint32_t ZU_STDCALL AScanBin(USUAL array, USUAL value);
ZU_API uint32_t ZU_STDCALL AScanBinExact(USUAL array, USUAL value);
/* array, [start], [count], [block]: sorts elements start .. start + count - 1 in place (not
   stable) by CompPoly, or by a block of two elements answering whether the first may stand
   before the second (a LOGIC, or a LONGINT <= 0). The result is the array. */
ZU_API ZU_RESULT ZU_CDECL ASort(uint32_t count, ...);

ZU_END_DECLS

#endif
