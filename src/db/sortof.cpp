// The external merge sort of the database drivers (see include/zuleno/dbsort.h for the
// order of calls and the errors).
//
// A run is one buffer of at most 63 KB (more only when a single record needs it). SortSort
// orders a run through an index of 32-bit entries by an iterative quicksort whose ranges
// wait on the explicit stack of the control record's 128-byte work area, then moves the
// records once along the cycles of the index. Runs stay in memory until free memory reads
// below the threshold (8 units of 2 KB per run entry); from then on each sorted run goes to
// the temporary file and its buffer is freed. SortComplete fits the number of runs merged
// at once (the fan-in) to a quarter of the free memory, merges the first fan-in - 2 runs
// into a new run at the end of the file while there are more runs than that, and finally
// merges all of them through a binary heap into the output function.
//
// Invariants (check() asserts them in debug builds):
//  1. runsUsed <= runCapacity, and done <= recCount.
//  2. A run in memory holds at most perBuffer records in its buffer; a run on the file
//     starts at fileKB and its held records end at or before tempEndKB.
//  3. ZU_SORT_HAS_FILE is set exactly while tempHandle is an open file.
//  4. After ZU_SORT_FAILED is set, no record is delivered and no run is written.
//  5. live_kb() is the sum of bufferKB over the buffers of every open sort.
//
// Index marks: an entry's bit 31 marks it placed while the records are moved. Every run a
// buffer can hold (64 512 one-byte records at most) stays far below that bit.
#include "db/sortof.h"

#include "errors/errors.h"
#include "platform/db_files.h"
#include "platform/file_services.h"

#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/files.h>
#include <zuleno/nation.h>
#include <zuleno/runtime.h>
#include <zuleno/staticmem.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat = zu::platform;

namespace zu::sortof {
namespace {

constexpr uint32_t kMaxBufferKB = 63;
constexpr uint32_t kMaxMergeKB = 60;
constexpr uint32_t kMinFanIn = 4;
constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
constexpr uint32_t kPlaced = 0x80000000u;
constexpr uint32_t kStackRanges = 128 / 8;

uint32_t live;

inline uint32_t kb_for(uint64_t bytes) { return static_cast<uint32_t>((bytes + 1023) / 1024); }

// A block of static memory for the length of one call (the output function may leave by
// BREAK while a merge runs).
template <class T>
struct scratch {
  T *p;
  explicit scratch(uint32_t n) : p(static_cast<T *>(MemAlloc(n * sizeof(T)))) {}
  ~scratch() {
    if (p) MemFree(p);
  }
  scratch(const scratch &) = delete;
  scratch &operator=(const scratch &) = delete;
};

void *alloc_kb(uint32_t kb) {
  void *p = MemAlloc(kb * 1024);
  if (p) live += kb;
  return p;
}
void free_kb(void *p, uint32_t kb) {
  if (!p) return;
  MemFree(p);
  live -= kb;
}

// Free memory in KB: the system's reading, or the test reading.
uint32_t free_memory_kb() {
  if (std::string text; zu::platform::env_get("ZU_SORT_FREE_KB", &text)) {
    const char *s = text.c_str();
    char *end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 10);
    if (end && !*end && v > 0) return v > live ? static_cast<uint32_t>(v - live) : 0;
  }
  return Memory(37) / 1024;
}

// Posts and raises a failure of the sort; the sort is failed from now on.
int32_t raise_error(ZU_SORTCTL *s, uint32_t gen, uint32_t sub, uint32_t os_code) {
  s->tempFlag |= ZU_SORT_FAILED;
  ErrInfo r = zu::errors::record("SORTOF", gen, sub, 2);
  r.dwOsCode = os_code;
  r.dwTries = 1;
  if (s->tempName[0]) r.pszFileName = s->tempName;
  zu::errors::post_and_raise(r);
  return -1;
}
int32_t no_memory(ZU_SORTCTL *s) { return raise_error(s, ZU_EG_MEM, ZU_DBSUB_NOMEM, GetDosError()); }

// KB of a full run buffer for budget m and record size n.
uint32_t full_buffer_kb(uint32_t m, uint32_t n) {
  const uint32_t b = std::min(std::max(m - m / (n / 4 + 1), 4u), kMaxBufferKB);
  return std::max(b, kb_for(n));
}

// --- the run table ---------------------------------------------------------------------
inline bool split_table(uint32_t capacity) {
  return uint64_t(capacity) * sizeof(ZU_SORTRUN) > ZU_SORT_BLOCK_BYTES;
}
inline uint32_t block_count(uint32_t capacity) {
  return (capacity + ZU_SORT_RUNS_PER_BLOCK - 1) / ZU_SORT_RUNS_PER_BLOCK;
}

bool alloc_runs(ZU_SORTCTL *s, uint32_t capacity) {
  s->runCapacity = capacity;
  if (!split_table(capacity)) {
    s->runs = MemAlloc(capacity * sizeof(ZU_SORTRUN));
    return s->runs != nullptr;
  }
  const uint32_t blocks = block_count(capacity);
  ZU_SORTRUN **index = static_cast<ZU_SORTRUN **>(MemAlloc(blocks * sizeof(ZU_SORTRUN *)));
  s->runs = index;
  if (!index) return false;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t entries = std::min<uint32_t>(ZU_SORT_RUNS_PER_BLOCK,
                                                capacity - b * ZU_SORT_RUNS_PER_BLOCK);
    index[b] = static_cast<ZU_SORTRUN *>(MemAlloc(entries * sizeof(ZU_SORTRUN)));
    if (!index[b]) return false;
  }
  return true;
}

void free_runs(ZU_SORTCTL *s) {
  if (!s->runs) return;
  for (uint32_t i = 0; i < s->runsUsed; ++i) {
    ZU_SORTRUN *r = ZuSortRun(s, i);
    free_kb(r->buffer, r->bufferKB);
    r->buffer = nullptr;
  }
  if (split_table(s->runCapacity)) {
    ZU_SORTRUN **index = static_cast<ZU_SORTRUN **>(s->runs);
    for (uint32_t b = 0; b < block_count(s->runCapacity); ++b)
      if (index[b]) MemFree(index[b]);
  }
  MemFree(s->runs);
  s->runs = nullptr;
  s->runsUsed = 0;
}

inline ZU_SORTRUN *run_at(ZU_SORTCTL *s, uint32_t i) { return ZuSortRun(s, i); }

// --- the in-memory sort ----------------------------------------------------------------
struct run_view {
  const uint8_t *base;
  uint32_t size;
  const uint8_t *at(uint32_t i) const { return base + size_t(i) * size; }
  bool less(uint32_t a, uint32_t b) const { return _SOrder(at(a), at(b)) != 0; }
};

void insertion(uint32_t *ix, int32_t lo, int32_t hi, const run_view &v) {
  for (int32_t i = lo + 1; i <= hi; ++i) {
    const uint32_t x = ix[i];
    int32_t j = i - 1;
    while (j >= lo && v.less(x, ix[j])) {
      ix[j + 1] = ix[j];
      --j;
    }
    ix[j + 1] = x;
  }
}

// Sorts ix[0 .. n-1] by the records they name. The smaller part of every partition is
// sorted first and the larger waits on the stack, so at most log2(n) ranges wait: 16 slots
// serve any n below 65536, and a range that finds the stack full is finished by insertion.
void sort_index(uint32_t *ix, uint32_t n, const run_view &v, uint32_t *stack) {
  uint32_t depth = 0;
  int32_t lo = 0, hi = static_cast<int32_t>(n) - 1;
  for (;;) {
    while (hi > lo) {
      bool ordered = true;
      for (int32_t i = lo; i < hi; ++i)
        if (v.less(ix[i + 1], ix[i])) {
          ordered = false;
          break;
        }
      if (ordered) break;
      if (hi - lo + 1 < 7) {
        insertion(ix, lo, hi, v);
        break;
      }
      const int32_t mid = lo + (hi - lo) / 2;
      if (v.less(ix[mid], ix[lo])) std::swap(ix[mid], ix[lo]);
      if (v.less(ix[hi], ix[mid])) {
        std::swap(ix[hi], ix[mid]);
        if (v.less(ix[mid], ix[lo])) std::swap(ix[mid], ix[lo]);
      }
      const uint8_t *pivot = v.at(ix[mid]);
      int32_t i = lo - 1, j = hi + 1;
      for (;;) {
        do ++i;
        while (_SOrder(v.at(ix[i]), pivot));
        do --j;
        while (_SOrder(pivot, v.at(ix[j])));
        if (i >= j) break;
        std::swap(ix[i], ix[j]);
      }
      // [lo, j] and [j + 1, hi], both shorter than the range.
      int32_t small_lo = lo, small_hi = j, big_lo = j + 1, big_hi = hi;
      if (j - lo > hi - j - 1) {
        small_lo = j + 1;
        small_hi = hi;
        big_lo = lo;
        big_hi = j;
      }
      if (depth == kStackRanges) {
        insertion(ix, big_lo, big_hi, v);
      } else {
        stack[2 * depth] = static_cast<uint32_t>(big_lo);
        stack[2 * depth + 1] = static_cast<uint32_t>(big_hi);
        ++depth;
      }
      lo = small_lo;
      hi = small_hi;
    }
    if (depth == 0) return;
    --depth;
    lo = static_cast<int32_t>(stack[2 * depth]);
    hi = static_cast<int32_t>(stack[2 * depth + 1]);
  }
}

// Moves the records so that position k holds the record ix[k] named, along the cycles of
// the index, through the one-record buffer.
void permute(uint8_t *base, uint32_t size, uint32_t *ix, uint32_t n, uint8_t *one) {
  for (uint32_t k = 0; k < n; ++k) {
    if (ix[k] & kPlaced) continue;
    if (ix[k] == k) {
      ix[k] |= kPlaced;
      continue;
    }
    std::memcpy(one, base + size_t(k) * size, size);
    uint32_t j = k;
    for (;;) {
      const uint32_t from = ix[j];
      ix[j] |= kPlaced;
      if (from == k) {
        std::memcpy(base + size_t(j) * size, one, size);
        break;
      }
      std::memcpy(base + size_t(j) * size, base + size_t(from) * size, size);
      j = from;
    }
  }
}

// --- the temporary file ----------------------------------------------------------------
int32_t ensure_file(ZU_SORTCTL *s) {
  if (s->tempFlag & ZU_SORT_HAS_FILE) return 0;
  uint32_t err;
  const uint32_t h = plat::sort_file_create(s->tempName, sizeof s->tempName, &err);
  if (h == kNoHandle) return raise_error(s, ZU_EG_CREATE, ZU_DBSUB_SORT_TEMPFILE, err);
  s->tempHandle = h;
  s->tempFlag |= ZU_SORT_HAS_FILE;
  return 0;
}

int32_t write_file(ZU_SORTCTL *s, const void *bytes, uint32_t n, uint64_t at) {
  uint32_t err;
  const uint32_t put = plat::page_write_at(s->tempHandle, bytes, n, static_cast<int64_t>(at), &err);
  if (put != n) return raise_error(s, ZU_EG_WRITE, ZU_DBSUB_SORT_TEMPFILE, err ? err : plat::kErrDiskFull);
  return 0;
}

// Writes every run still held in memory to the file and frees its buffer: the way out when
// a new buffer cannot be had although free memory read as plenty (the process's own address
// space may end long before the system's memory). 0 when memory was given back.
int32_t spill_held_runs(ZU_SORTCTL *s) {
  bool held = false;
  for (uint32_t i = 0; i < s->runsUsed; ++i) {
    const ZU_SORTRUN *r = run_at(s, i);
    held = held || (r->buffer && !(r->flags & ZU_SORTRUN_ON_FILE));
  }
  if (!held || ensure_file(s) != 0) return -1;
  for (uint32_t i = 0; i < s->runsUsed; ++i) {
    ZU_SORTRUN *r = run_at(s, i);
    if (!r->buffer || (r->flags & ZU_SORTRUN_ON_FILE)) continue;
    const uint32_t kb = kb_for(uint64_t(r->held) * s->recSize);
    if (kb && write_file(s, r->buffer, kb * 1024, uint64_t(s->tempEndKB) * 1024) != 0) return -1;
    r->fileKB = s->tempEndKB;
    r->fileLeft = r->held;
    r->flags |= ZU_SORTRUN_ON_FILE;
    s->tempEndKB += kb;
    free_kb(r->buffer, r->bufferKB);
    r->buffer = nullptr;
    r->bufferKB = 0;
  }
  return 0;
}

// --- merging ---------------------------------------------------------------------------
// Where merged records go: the output function, or a new run at the end of the file.
struct sink {
  ZU_SORTOUTFN out = nullptr;
  void *arg = nullptr;
  uint8_t *buf = nullptr;  // the output buffer of an intermediate merge
  uint32_t buf_kb = 0;
  uint32_t per = 0, used = 0;
  uint64_t start = 0, written = 0;  // bytes
  uint32_t records = 0;
};

int32_t flush_sink(ZU_SORTCTL *s, sink &k) {
  if (!k.used) return 0;
  const uint32_t bytes = k.used * s->recSize;
  if (write_file(s, k.buf, bytes, k.start + k.written) != 0) return -1;
  k.written += bytes;
  k.used = 0;
  return 0;
}

int32_t put_record(ZU_SORTCTL *s, sink &k, const uint8_t *rec) {
  if (k.out) {
    k.out(rec, k.arg);
    return 0;
  }
  std::memcpy(k.buf + size_t(k.used) * s->recSize, rec, s->recSize);
  ++k.records;
  if (++k.used == k.per) return flush_sink(s, k);
  return 0;
}

// Reads the next buffer of a run on the file; false after a raised error.
bool refill(ZU_SORTCTL *s, ZU_SORTRUN *r) {
  if (!(r->flags & ZU_SORTRUN_ON_FILE) || r->fileLeft == 0 || r->fileLeft > r->held) {
    Afail("FALSE", "__StreamAdvance()", "SORTOF", 399);
    s->tempFlag |= ZU_SORT_FAILED;
    return false;
  }
  const uint32_t n = std::min(r->fileLeft, r->perBuffer);
  const uint64_t at = uint64_t(r->fileKB) * 1024 + uint64_t(r->held - r->fileLeft) * s->recSize;
  uint32_t err;
  const uint32_t bytes = n * s->recSize;
  const uint32_t got =
      plat::page_read_at(s->tempHandle, r->buffer, bytes, static_cast<int64_t>(at), &err);
  if (got != bytes) {
    raise_error(s, ZU_EG_READ, ZU_DBSUB_SORT_READ, err ? err : uint32_t(ZU_FERR_EOF));
    return false;
  }
  r->fileLeft -= n;
  r->inBuffer = n;
  r->next = 0;
  return true;
}

// Prepares runs [first, first + count) for merging with read buffers of buf_kb KB.
bool open_streams(ZU_SORTCTL *s, uint32_t first, uint32_t count, uint32_t buf_kb) {
  const uint32_t kb = std::max(buf_kb, kb_for(s->recSize));
  for (uint32_t i = first; i < first + count; ++i) {
    ZU_SORTRUN *r = run_at(s, i);
    r->next = 0;
    if (!(r->flags & ZU_SORTRUN_ON_FILE)) {
      r->inBuffer = r->held;
      continue;
    }
    if (!r->buffer) {
      r->buffer = alloc_kb(kb);
      if (!r->buffer) {
        no_memory(s);
        return false;
      }
      r->bufferKB = kb;
      r->perBuffer = kb * 1024 / s->recSize;
    }
    r->inBuffer = 0;
    if (!refill(s, r)) return false;
  }
  return true;
}

// The runs being merged: h[1 .. n] is the heap of stream numbers (1-based, the children of
// entry i at 2i and 2i + 1), cur[k] the current record of stream k, which is run first + k.
struct heap_view {
  uint32_t *h;
  const uint8_t **cur;
  uint32_t n;
  // The stream at i moves down: the right child is chosen only when the left one orders
  // strictly after it; it stops where it orders no later than the chosen child.
  void sift_down(uint32_t i) {
    const uint32_t moved = h[i];
    const uint8_t *m = cur[moved];
    for (;;) {
      uint32_t c = 2 * i;
      if (c > n) break;
      if (c + 1 <= n && _SOrder(cur[h[c + 1]], cur[h[c]])) ++c;
      if (!_SOrder(cur[h[c]], m)) break;
      h[i] = h[c];
      i = c;
    }
    h[i] = moved;
  }
};

// Merges runs [first, first + count) into the sink; 0, or -1 after a raised error.
int32_t merge(ZU_SORTCTL *s, uint32_t first, uint32_t count, uint32_t buf_kb, sink &k) {
  if (!open_streams(s, first, count, buf_kb)) return -1;
  scratch<uint32_t> heap(count + 1);
  scratch<const uint8_t *> current(count);
  scratch<ZU_SORTRUN *> streams(count);
  if (!heap.p || !current.p || !streams.p) return no_memory(s);
  uint32_t *h = heap.p;
  const uint8_t **cur = current.p;
  ZU_SORTRUN **runs = streams.p;
  const uint32_t size = s->recSize;
  heap_view v{h, cur, 0};
  for (uint32_t i = 0; i < count; ++i) {
    runs[i] = run_at(s, first + i);
    cur[i] = static_cast<const uint8_t *>(runs[i]->buffer);
    if (runs[i]->inBuffer) h[++v.n] = i;
  }
  for (uint32_t i = v.n / 2; i >= 1; --i) v.sift_down(i);
  int32_t rc = 0;
  while (v.n) {
    const uint32_t top = h[1];
    ZU_SORTRUN *r = runs[top];
    if (put_record(s, k, cur[top]) != 0) {
      rc = -1;
      break;
    }
    if (++r->next < r->inBuffer) {
      cur[top] += size;
    } else if (r->next > r->inBuffer) {
      Afail("FALSE", "__StreamAdvance()", "SORTOF", 399);
      s->tempFlag |= ZU_SORT_FAILED;
      rc = -1;
      break;
    } else if (r->fileLeft) {
      if (!refill(s, r)) {
        rc = -1;
        break;
      }
      cur[top] = static_cast<const uint8_t *>(r->buffer);
    } else {
      h[1] = h[v.n--];
      if (!v.n) break;
    }
    v.sift_down(1);
  }
  return rc;
}

// Replaces runs [first, first + count) by the run merged from them, placed last so that
// the next pass merges other runs first.
void replace_runs(ZU_SORTCTL *s, uint32_t first, uint32_t count, const ZU_SORTRUN &merged) {
  for (uint32_t i = first; i < first + count; ++i) {
    ZU_SORTRUN *r = run_at(s, i);
    free_kb(r->buffer, r->bufferKB);
    r->buffer = nullptr;
  }
  for (uint32_t i = first + count; i < s->runsUsed; ++i) *run_at(s, i - count) = *run_at(s, i);
  s->runsUsed -= count;
  *run_at(s, s->runsUsed++) = merged;
}

// Merges the first count runs into a new run at the end of the temporary file.
int32_t merge_pass(ZU_SORTCTL *s, uint32_t count, uint32_t buf_kb) {
  if (ensure_file(s) != 0) return -1;
  sink k;
  k.buf_kb = std::max(std::min(2 * buf_kb, kMaxBufferKB), kb_for(s->recSize));
  k.buf = static_cast<uint8_t *>(alloc_kb(k.buf_kb));
  if (!k.buf) return no_memory(s);
  k.per = k.buf_kb * 1024 / s->recSize;
  k.start = uint64_t(s->tempEndKB) * 1024;
  int32_t rc = merge(s, 0, count, buf_kb, k);
  if (rc == 0) rc = flush_sink(s, k);
  free_kb(k.buf, k.buf_kb);
  if (rc != 0) return -1;
  ZU_SORTRUN merged{};
  merged.held = k.records;
  merged.fileKB = s->tempEndKB;
  merged.fileLeft = k.records;
  merged.flags = ZU_SORTRUN_ON_FILE;
  s->tempEndKB += kb_for(k.written);
  replace_runs(s, 0, count, merged);
  return 0;
}

inline void debug_check(const ZU_SORTCTL *s) {
#ifndef NDEBUG
  check(s);
#endif
}

}  // namespace

uint32_t live_kb() { return live; }

void check(const ZU_SORTCTL *s) {
  auto fail_check = [](const char *what) { Afail(what, "sort check", "SORTOF", 0); };
  if (s->runsUsed > s->runCapacity) fail_check("runsUsed <= runCapacity");
  if (s->done > s->recCount) fail_check("done <= recCount");
  if (((s->tempFlag & ZU_SORT_HAS_FILE) != 0) != (s->tempHandle != kNoHandle))
    fail_check("file flag matches the handle");
  if (!s->runs) return;
  for (uint32_t i = 0; i < s->runsUsed; ++i) {
    const ZU_SORTRUN *r = ZuSortRun(s, i);
    if (r->flags & ZU_SORTRUN_ON_FILE) {
      if (uint64_t(r->fileKB) + kb_for(uint64_t(r->held) * s->recSize) > s->tempEndKB)
        fail_check("run within the file");
    } else if (r->buffer && r->held > r->perBuffer) {
      fail_check("run within its buffer");
    }
  }
}

}  // namespace zu::sortof

using namespace zu::sortof;

ZU_API int32_t ZU_STDCALL SortInit(ZU_SORTCTL *s, uint32_t count, uint32_t size, uint32_t keys,
                                   uint32_t budgetKB) {
  std::memset(s, 0, sizeof *s);
  s->tempHandle = kNoHandle;
  s->recCount = count;
  s->recSize = size;
  s->keyCount = keys;
  s->budgetKB = budgetKB;
  // A record has bytes, and a key table's size must not wrap around.
  if (size == 0 || keys > 0xFFFF) return raise_error(s, ZU_EG_ARG, 0, 0);
  const uint64_t bytes = uint64_t(count) * size;
  s->totalKB =
      count ? static_cast<uint32_t>(std::min<uint64_t>((bytes - 1) / 1024 + 1, 0xFFFFFFFFu)) : 0;
  s->keys = static_cast<ZU_SORTFIELD *>(MemAlloc(sizeof(ZU_SORTFIELD) * (keys ? keys : 1)));
  s->work = MemAlloc(128);
  s->record = MemAlloc(size);
  // An empty sort still gets a table: it takes its runs and completes delivering nothing.
  const uint32_t per = full_buffer_kb(budgetKB, size) * 1024 / size;
  const uint32_t capacity = count ? (count - 1) / per + 4 : 4;
  if (!s->keys || !s->work || !s->record || !alloc_runs(s, capacity)) return no_memory(s);
  debug_check(s);
  return 0;
}

ZU_API int32_t ZU_STDCALL SortSetField(ZU_SORTCTL *s, uint32_t index, uint32_t offset,
                                       uint32_t length, uint32_t flags) {
  // A key must lie within the record: the comparison reads it from both records.
  const uint32_t bytes = (flags & ZU_SF_SIGNED) ? 4 : length;
  if (!s->keys || index >= s->keyCount || offset > s->recSize || bytes > s->recSize - offset)
    return -1;
  s->keys[index] = ZU_SORTFIELD{offset, length, flags};
  return 0;
}

ZU_API int32_t ZU_STDCALL SortAdvance(ZU_SORTCTL *s) {
  if (s->tempFlag & ZU_SORT_FAILED || !s->runs) return -1;
  if (s->runsUsed >= s->runCapacity) return raise_error(s, ZU_EG_CREATE, ZU_DBSUB_SORT_RUNS, GetDosError());
  // The records still to come decide the size, so that the run entries always suffice:
  // whole records fit into a buffer, whatever is left of its last KB.
  const uint64_t remaining = uint64_t(s->recCount - s->done) * s->recSize;
  uint32_t kb = std::min(kb_for(remaining), full_buffer_kb(s->budgetKB, s->recSize));
  kb = std::max({kb, 1u, kb_for(s->recSize)});
  void *buf = alloc_kb(kb);
  if (!buf && !(s->tempFlag & ZU_SORT_FAILED) && spill_held_runs(s) == 0) buf = alloc_kb(kb);
  if (!buf) return s->tempFlag & ZU_SORT_FAILED ? -1 : no_memory(s);
  ZU_SORTRUN *r = run_at(s, s->runsUsed);
  *r = ZU_SORTRUN{};
  r->perBuffer = kb * 1024 / s->recSize;
  r->buffer = buf;
  r->bufferKB = kb;
  s->current = s->runsUsed++;
  s->allocatedKB += kb;
  debug_check(s);
  return 0;
}

ZU_API int32_t ZU_STDCALL SortSort(ZU_SORTCTL *s) {
  if (s->tempFlag & ZU_SORT_FAILED || !s->runs || s->current >= s->runsUsed) return -1;
  ZU_SORTRUN *r = run_at(s, s->current);
  if (!r->buffer || (r->flags & ZU_SORTRUN_ON_FILE)) return -1;
  const uint32_t n = std::min(r->perBuffer, s->recCount - s->done);
  r->held = n;
  _SOrderInit(s->keys, s->keyCount);
  if (n > 1) {
    scratch<uint32_t> index(n);
    uint32_t *ix = index.p;
    if (!ix) {
      no_memory(s);
      return -1;
    }
    for (uint32_t i = 0; i < n; ++i) ix[i] = i;
    sort_index(ix, n, run_view{static_cast<const uint8_t *>(r->buffer), s->recSize},
               static_cast<uint32_t *>(s->work));
    permute(static_cast<uint8_t *>(r->buffer), s->recSize, ix, n,
            static_cast<uint8_t *>(s->record));
    MemFree(ix);
  }
  s->done += n;
  if (!(s->tempFlag & ZU_SORT_HAS_FILE) && free_memory_kb() / 2 < 8 * s->runCapacity)
    if (ensure_file(s) != 0) return -1;
  if (s->tempFlag & ZU_SORT_HAS_FILE) {
    const uint32_t kb = kb_for(uint64_t(n) * s->recSize);
    if (kb && write_file(s, r->buffer, kb * 1024, uint64_t(s->tempEndKB) * 1024) != 0) return -1;
    r->fileKB = s->tempEndKB;
    r->fileLeft = n;
    r->flags |= ZU_SORTRUN_ON_FILE;
    s->tempEndKB += kb;
    free_kb(r->buffer, r->bufferKB);
    r->buffer = nullptr;
    r->bufferKB = 0;
  }
  debug_check(s);
  return 0;
}

ZU_API int32_t ZU_STDCALL SortComplete(ZU_SORTCTL *s, uint32_t budgetKB, ZU_SORTOUTFN out,
                                       void *arg) {
  if (s->tempFlag & ZU_SORT_FAILED || !s->runs) return -1;
  // Runs without records take no part.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < s->runsUsed; ++i) {
    ZU_SORTRUN *r = run_at(s, i);
    if (r->held == 0) {
      free_kb(r->buffer, r->bufferKB);
      r->buffer = nullptr;
      continue;
    }
    if (kept != i) *run_at(s, kept) = *r;
    ++kept;
  }
  s->runsUsed = kept;
  _SOrderInit(s->keys, s->keyCount);
  const uint32_t min_kb = std::max(s->recSize / 256, 4u);
  while (s->runsUsed) {
    const uint32_t runs = s->runsUsed;
    const uint64_t usable = free_memory_kb() / 4;
    uint32_t buf = std::min(std::max(budgetKB / runs, min_kb), kMaxMergeKB);
    uint32_t fan = runs;
    while (uint64_t(fan) * buf >= usable) {
      if (buf > min_kb) {
        --buf;
      } else {
        if (fan <= kMinFanIn) return no_memory(s);
        --fan;
      }
    }
    if (fan < runs) {
      if (merge_pass(s, fan - 2, buf) != 0) return -1;
      debug_check(s);
      continue;
    }
    sink k;
    k.out = out;
    k.arg = arg;
    const int32_t rc = merge(s, 0, runs, buf, k);
    debug_check(s);
    return rc;
  }
  return 0;
}

ZU_API int32_t ZU_STDCALL SortEnd(ZU_SORTCTL *s) {
  free_runs(s);
  if (s->keys) MemFree(s->keys);
  if (s->work) MemFree(s->work);
  if (s->record) MemFree(s->record);
  s->keys = nullptr;
  s->work = nullptr;
  s->record = nullptr;
  if (s->tempFlag & ZU_SORT_HAS_FILE) plat::sort_file_close(s->tempHandle);
  s->tempHandle = kNoHandle;
  s->tempFlag &= ~ZU_SORT_HAS_FILE;
  return 0;
}
