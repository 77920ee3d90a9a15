/* The external merge sort of the database drivers: fixed-size records, compared over their
   key fields by the nation library's record order (_SOrderInit, _SOrder), sorted run by run
   in memory, kept in one temporary file when free memory runs short, merged (in several
   passes when there are more runs than fit in memory at once) and delivered in order.

   Order of calls: SortInit, SortSetField for each key, then for every run SortAdvance (the
   current run's buffer is ready: fill it with up to perBuffer records), SortSort (the run
   holds min(perBuffer, records not yet handed over) records), and finally SortComplete
   (every record, in order, to the output function) and SortEnd. SortEnd must be called
   whatever happened before, also after an error.

   Failures are raised at once (PutError, then _eError) and the function returns -1:
   general code 11 (subcode 1033) when memory runs out or the merge cannot keep 4 runs
   open, 20 (1213) when the run table is full, 20 (1214) when the temporary file cannot be
   created, 24 (1214) when a run cannot be written to it, 23 (1212) when one cannot be read
   back. After any failure SortComplete delivers nothing and returns -1.

   The temporary file is named SRTxxxxxx in TMPDIR (else /tmp), mode 0600, and is unlinked
   as soon as it is open: it goes away with its handle, also when the process is killed.
   Its name stays in the control record for error records.

   Test switch: ZU_SORT_FREE_KB=n makes the sort read the free memory as n KB less the KB of
   the run buffers it holds, so that small sorts spill to the file and merge in passes. */
#ifndef ZULENO_DBSORT_H
#define ZULENO_DBSORT_H

#include <stddef.h>
#include <zuleno/base.h>
#include <zuleno/nation.h>

ZU_BEGIN_DECLS

/* One run. Positions in the temporary file are in KB: every run starts on a KB boundary. */
typedef struct ZU_SORTRUN {
  uint32_t perBuffer;  /* records the buffer holds */
  uint32_t held;       /* records of the run */
  void *buffer;        /* the run's records while it is in memory, else its read buffer */
  uint32_t bufferKB;   /* size of the buffer in KB */
  uint32_t fileKB;     /* offset of the run in the temporary file, in KB */
  uint32_t fileLeft;   /* records of the run not yet read back from the file */
  uint32_t next;       /* while merging: the current record in the buffer */
  uint32_t inBuffer;   /* while merging: records in the buffer */
  uint32_t flags;      /* ZU_SORTRUN_ON_FILE */
} ZU_SORTRUN;
enum { ZU_SORTRUN_ON_FILE = 1 };
ZU_STATIC_ASSERT(sizeof(ZU_SORTRUN) == 36, "a run entry is 36 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, perBuffer) == 0, "perBuffer");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, held) == 4, "held");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, buffer) == 8, "buffer");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, bufferKB) == 12, "bufferKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, fileKB) == 16, "fileKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, fileLeft) == 20, "fileLeft");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, next) == 24, "next");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, inBuffer) == 28, "inBuffer");
ZU_STATIC_ASSERT(offsetof(ZU_SORTRUN, flags) == 32, "flags");

/* The run table is one block while it is smaller than 65521 bytes; a larger one is split
   into blocks of ZU_SORT_RUNS_PER_BLOCK entries, and runs then points at the index of the
   blocks' addresses. ZuSortRun finds an entry either way. */
#define ZU_SORT_BLOCK_BYTES 65520u
#define ZU_SORT_RUNS_PER_BLOCK (ZU_SORT_BLOCK_BYTES / sizeof(ZU_SORTRUN))

/* Bits of tempFlag. */
enum { ZU_SORT_HAS_FILE = 1, ZU_SORT_FAILED = 2 };

/* The sort control record, supplied by the caller and cleared by SortInit. */
typedef struct ZU_SORTCTL {
  uint32_t recSize;       /* bytes per record */
  uint32_t recCount;      /* records to sort */
  uint32_t budgetKB;      /* memory budget */
  uint32_t keyCount;
  ZU_SORTFIELD *keys;     /* keyCount entries (SortSetField) */
  uint32_t totalKB;       /* recCount * recSize in KB, rounded up */
  uint32_t done;          /* records handed over and sorted */
  uint32_t allocatedKB;   /* KB given to run buffers */
  void *work;             /* 128 bytes: the explicit stack of the in-memory sort */
  void *record;           /* one record */
  uint32_t tempFlag;      /* ZU_SORT_HAS_FILE, ZU_SORT_FAILED */
  char tempName[260];     /* the temporary file's name */
  uint32_t tempHandle;
  uint32_t tempEndKB;     /* end of the temporary file, in KB */
  void *runs;             /* the run table (see ZuSortRun) */
  uint32_t runCapacity;
  uint32_t runsUsed;
  uint32_t current;       /* the run being filled */
} ZU_SORTCTL;
ZU_STATIC_ASSERT(sizeof(ZU_SORTCTL) == 328, "the sort control record is 328 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, recSize) == 0, "recSize");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, recCount) == 4, "recCount");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, budgetKB) == 8, "budgetKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, keyCount) == 12, "keyCount");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, keys) == 16, "keys");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, totalKB) == 20, "totalKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, done) == 24, "done");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, allocatedKB) == 28, "allocatedKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, work) == 32, "work");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, record) == 36, "record");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, tempFlag) == 40, "tempFlag");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, tempName) == 44, "tempName");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, tempHandle) == 304, "tempHandle");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, tempEndKB) == 308, "tempEndKB");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, runs) == 312, "runs");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, runCapacity) == 316, "runCapacity");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, runsUsed) == 320, "runsUsed");
ZU_STATIC_ASSERT(offsetof(ZU_SORTCTL, current) == 324, "current");

/* Receives the records in order; the record's bytes are valid only during the call. */
typedef void(ZU_STDCALL *ZU_SORTOUTFN)(const void *record, void *arg);

/* Entry i of the run table. */
static inline ZU_SORTRUN *ZuSortRun(const ZU_SORTCTL *s, uint32_t i) {
  if ((size_t)s->runCapacity * sizeof(ZU_SORTRUN) <= ZU_SORT_BLOCK_BYTES)
    return (ZU_SORTRUN *)s->runs + i;
  return ((ZU_SORTRUN **)s->runs)[i / ZU_SORT_RUNS_PER_BLOCK] + i % ZU_SORT_RUNS_PER_BLOCK;
}

ZU_API int32_t ZU_STDCALL SortInit(ZU_SORTCTL *s, uint32_t count, uint32_t size, uint32_t keys,
                                   uint32_t budgetKB);
/* Key index from 0; the three words are a ZU_SORTFIELD (offset, length, flags). */
ZU_API int32_t ZU_STDCALL SortSetField(ZU_SORTCTL *s, uint32_t index, uint32_t offset,
                                       uint32_t length, uint32_t flags);
ZU_API int32_t ZU_STDCALL SortAdvance(ZU_SORTCTL *s);
ZU_API int32_t ZU_STDCALL SortSort(ZU_SORTCTL *s);
ZU_API int32_t ZU_STDCALL SortComplete(ZU_SORTCTL *s, uint32_t budgetKB, ZU_SORTOUTFN out,
                                       void *arg);
ZU_API int32_t ZU_STDCALL SortEnd(ZU_SORTCTL *s);

ZU_END_DECLS

#endif
