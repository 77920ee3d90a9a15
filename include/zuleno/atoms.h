/* The atom table: every name the running system deals with is interned once and handled
   as a 32-bit atom number (the SYMBOL value).

   Numbers: 0 is the null symbol; 1 to 32 are never given out and name the empty string;
   33 to 443 are the predefined atoms, created in a fixed order when a table is built;
   new atoms follow from 444 in order of creation. The empty name is never an atom.

   The table is one region of reserved address space, committed from its start as it
   fills. Everything below the used size is the table, and the internal links are offsets
   from the region base, so the region image is also the atom-table file format:
     - ZU_ATOMTABLE at offset 0 (172 bytes): sizes, counters, the side-table addresses and
       the 31 bucket heads (addresses of the first bucket block, 0 for an empty bucket);
     - bucket blocks (ZU_ATOMBLOCK, 520 bytes) and names, allocated upward from offset 172.
       A block's link word is the offset of the next block of its bucket; the last block
       of a chain holds the negated base address, so base + link is 0 there.
       Names are zero-terminated and 4-byte aligned, compared byte for byte.
   A name of length n hashes to h1 (bucket h1 % 31) and h2 (slot h2 % 43); it lives in
   that slot of one block of that bucket's chain. The side tables (atom number to name
   address, atom number to property list) and the property nodes are in static memory and
   are not part of the file.

   The table is process-wide and unlocked: adds come from one thread at a time. */
#ifndef ZULENO_ATOMS_H
#define ZULENO_ATOMS_H

#include <zuleno/usual.h>
#include <stddef.h>

ZU_BEGIN_DECLS

#define ZU_ATOM_MAGIC "ATOM"
#define ZU_ATOM_BUCKETS 31
#define ZU_ATOM_SLOTS 43
#define ZU_ATOM_FIRST_PREDEFINED 33
#define ZU_ATOM_LAST_PREDEFINED 443
#define ZU_ATOM_FIRST_NEW 444
#define ZU_ATOM_CAPACITY_STEP 256 /* side-table entries added at a time */

/* A property of an atom: the newest key first. */
typedef struct ZU_ATOMPROP {
  struct ZU_ATOMPROP *next;
  uint32_t key;
  uint32_t value;
} ZU_ATOMPROP;
ZU_STATIC_ASSERT(sizeof(ZU_ATOMPROP) == 12, "property node is 12 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMPROP, next) == 0, "next node");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMPROP, key) == 4, "key");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMPROP, value) == 8, "value");

/* The region header, at the region base. */
typedef struct ZU_ATOMTABLE {
  char magic[4];               /*   0 "ATOM" */
  uint32_t usedSize;           /*   4 bytes in use; also the bytes of a file */
  uint32_t committedSize;      /*   8 */
  uint32_t reservedSize;       /*  12 */
  uint32_t commitStep;         /*  16 */
  uint32_t maxAtom;            /*  20 highest atom in use (32 in an empty table) */
  uint32_t dirty;              /*  24 1 after an add, 0 after a write or read */
  uint32_t group;              /*  28 static-memory group of the side tables */
  uint32_t capacity;           /*  32 side-table entries; always above maxAtom */
  const char **nameTable;      /*  36 atom number -> address of its name */
  ZU_ATOMPROP **propTable;     /*  40 atom number -> its property list */
  uint32_t base;               /*  44 region base when built or last read */
  uint32_t buckets[ZU_ATOM_BUCKETS]; /* 48 first block of each bucket, 0 when empty */
} ZU_ATOMTABLE;
ZU_STATIC_ASSERT(sizeof(ZU_ATOMTABLE) == 172, "atom table header is 172 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, magic) == 0, "magic");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, usedSize) == 4, "used size");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, committedSize) == 8, "committed size");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, reservedSize) == 12, "reserved size");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, commitStep) == 16, "commit step");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, maxAtom) == 20, "highest atom");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, dirty) == 24, "dirty flag");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, group) == 28, "side-table group");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, capacity) == 32, "side-table capacity");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, nameTable) == 36, "name table");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, propTable) == 40, "property table");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, base) == 44, "base address");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMTABLE, buckets) == 48, "bucket heads");

/* One slot of a bucket block; a free slot is all zero. */
typedef struct ZU_ATOMSLOT {
  uint32_t atom;       /* 0 for a free slot */
  uint32_t length;     /* name length in bytes, without the zero */
  uint32_t nameOffset; /* from the region base */
} ZU_ATOMSLOT;
ZU_STATIC_ASSERT(sizeof(ZU_ATOMSLOT) == 12, "bucket slot is 12 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMSLOT, atom) == 0, "slot atom");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMSLOT, length) == 4, "slot length");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMSLOT, nameOffset) == 8, "slot name offset");

typedef struct ZU_ATOMBLOCK {
  uint32_t link; /* offset of the next block; the negated base ends the chain */
  ZU_ATOMSLOT slots[ZU_ATOM_SLOTS];
} ZU_ATOMBLOCK;
ZU_STATIC_ASSERT(sizeof(ZU_ATOMBLOCK) == 520, "bucket block is 520 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMBLOCK, link) == 0, "block link");
ZU_STATIC_ASSERT(offsetof(ZU_ATOMBLOCK, slots) == 4, "block slots");

/* Start-up and shutdown. AtomInit counts its calls; the last matching AtomExit releases
   the table. CreateAtomTable replaces the current table only once the new one is
   complete: on failure (-1) the current table stays as it was. */
ZU_API int32_t ZU_STDCALL AtomInit(void);
ZU_API int32_t ZU_STDCALL AtomExit(void);
ZU_API int32_t ZU_STDCALL CreateAtomTable(uint32_t reserveSize, uint32_t commitSize);
ZU_API void ZU_STDCALL KillAtomTable(void);

/* Interning. 0 means no symbol: a null or empty name, no table, or no room. A name given
   with a length ends at its first zero byte, if it has one: names are zero-terminated
   texts wherever they are handed out. */
ZU_API uint32_t ZU_STDCALL SysAddAtom(const char *name);
/* Interns the upper-cased form of the name; the caller's text is not changed. */
ZU_API uint32_t ZU_STDCALL SysAddAtomUpperA(const char *name);
ZU_API uint32_t ZU_STDCALL SysAddAtomUpperBuff(const char *buffer, uint32_t length);
ZU_API uint32_t ZU_STDCALL SysFindAtom(const char *name);

/* Names: "" for 0 to 32, the runtime's constant for the predefined atoms, the table's
   copy above; null above the highest atom or without a table. */
ZU_API const char *ZU_STDCALL SysGetAtomName(uint32_t atom);
/* As SysGetAtomName, and the name's length (bytes before its first zero) in ECX. */
ZU_API const char *ZU_STDCALL SysGetAtomNameLen(uint32_t atom);
ZU_API int32_t ZU_STDCALL SysCompAtom(uint32_t a, uint32_t b);

/* The atom of the names joined in argument order (atoms 0 to 32 count as empty), added
   when new; 0 when an argument is above the highest atom. */
ZU_API uint32_t ZU_STDCALL ConcatAtom(uint32_t a, uint32_t b);
ZU_API uint32_t ZU_STDCALL ConcatAtom3(uint32_t a, uint32_t b, uint32_t c);
ZU_API uint32_t ZU_STDCALL ConcatAtom5(uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                                       uint32_t e);

ZU_API uint32_t ZU_STDCALL GetMaxAtom(void);
ZU_API uint32_t ZU_STDCALL MaxAtom(void);
ZU_API uint32_t ZU_STDCALL AtomTableGetDirty(void);
ZU_API int32_t ZU_STDCALL AtomTableSetDirty(uint32_t flag);

/* Files: the region image at the handle's current position. ReadAtomTable checks the
   whole image before it replaces the current table; a damaged or truncated file gives -1
   and leaves the current table as it was. Properties are not part of the file. */
ZU_API int32_t ZU_STDCALL ReadAtomTable(uint32_t handle);
ZU_API int32_t ZU_STDCALL WriteAtomTable(uint32_t handle);

/* Properties: 32-bit key and value words per atom. */
ZU_API int32_t ZU_STDCALL SetAtomProperty(uint32_t atom, uint32_t key, uint32_t value);
ZU_API int32_t ZU_STDCALL GetAtomProperty(uint32_t atom, uint32_t key, uint32_t *value);
ZU_API int32_t ZU_STDCALL RemoveAtomProperty(uint32_t atom, uint32_t key);

/* Between STRING and SYMBOL values. String2Symbol and AsSymbol fold to upper case into a
   copy; String2Atom takes the text as it is. Symbol2String allocates a new STRING (the
   null string for atoms 0 to 32). AsSymbol raises an argument type error for any value
   that is not a SYMBOL, STRING or PSZ and then yields 0. */
ZU_API uint32_t ZU_STDCALL String2Symbol(uint32_t str);
ZU_API uint32_t ZU_STDCALL String2Atom(uint32_t str);
ZU_API uint32_t ZU_STDCALL Symbol2String(uint32_t sym);
ZU_API uint32_t ZU_STDCALL AsSymbol(USUAL value);

ZU_END_DECLS

#endif
