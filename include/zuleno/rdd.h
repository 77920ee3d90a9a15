/* The database driver interface: the work-area record, the records the operations take,
   the operation table (one entry per slot of rddops.inc), the driver entry point and the
   exported functions of the base work area and of work-area management.

   A driver is a shared library named NAME.RDD that exports RDDINIT (ZU_RDDINIT below). The
   runtime calls it once for every work area it builds with that driver, with a table of
   ZU_RDD_TABLE_WORDS words that already holds the base functions (dbaNAME) or the entries
   of the drivers before it in the chain; the driver replaces the slots it implements and
   may raise the area size to make room for its own fields after the base record. Its
   operations receive the area first; they call the dba functions to inherit, and call the
   area's own slots (ZU_RDD_SELF) where a later driver may have replaced them.

   Every layout here is fixed: drivers compiled on their own read these fields by offset.
   The runtime is 32-bit only; a pointer is one word. */
#ifndef ZULENO_RDD_H
#define ZULENO_RDD_H

#include <zuleno/errors.h>
#include <zuleno/usual.h>

#include <stddef.h>

ZU_BEGIN_DECLS

/* --- sizes and limits ------------------------------------------------------------------- */
enum {
  ZU_RDD_VERSION = 770,         /* the interface version RDDINIT receives */
  ZU_RDD_OPERATIONS = 91,       /* slots of the operation table */
  ZU_RDD_TABLE_WORDS = 92,      /* the table a driver fills: the slots, then the exit entry */
  ZU_RDD_EXIT_WORD = 91,        /* index of the exit entry in that table */
  ZU_RDD_AREA_SIZE = 968,       /* the base area record */
  ZU_RDD_MAX_AREAS = 1024,      /* slots 1 to 1023; 1024 means "no such area" */
  ZU_RDD_TEXT = 256,            /* filter and relation texts, zero byte included */
  ZU_RDD_NAME = 260,            /* SysName buffers and the open request's file name */
  ZU_RDD_EXT = 8                /* the open request's extension, zero byte included */
};

/* --- the scope record (14 words) ----------------------------------------------------------- */
typedef struct ZU_SCOPEINFO {
  USUAL forBlock;          /* 0x00 CODEBLOCK, OBJECT block or NIL */
  const char *forText;     /* 0x08 */
  USUAL whileBlock;        /* 0x0C */
  const char *whileText;   /* 0x14 */
  int32_t next;            /* 0x18 NEXT count, 0 when not given */
  USUAL record;            /* 0x1C RECORD identity, NIL when not given */
  uint32_t rest;           /* 0x24 REST flag */
  uint32_t driver[4];      /* 0x28 not read by the base layer */
} ZU_SCOPEINFO;
ZU_STATIC_ASSERT(sizeof(ZU_SCOPEINFO) == 56, "scope record is 14 words");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, forBlock) == 0x00, "forBlock");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, forText) == 0x08, "forText");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, whileBlock) == 0x0C, "whileBlock");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, whileText) == 0x14, "whileText");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, next) == 0x18, "next");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, record) == 0x1C, "record");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, rest) == 0x24, "rest");
ZU_STATIC_ASSERT(offsetof(ZU_SCOPEINFO, driver) == 0x28, "driver words");

/* --- the field record (32 bytes) -------------------------------------------------------------
   AddField takes one of these as its request: it reads name, type, length, decimals and
   valueType. */
typedef struct ZU_FIELD {
  uint32_t name;           /* 0x00 name symbol */
  uint8_t type;            /* 0x04 type letter */
  uint8_t pad[3];
  uint32_t length;         /* 0x08 */
  uint32_t decimals;       /* 0x0C */
  uint32_t valueType;      /* 0x10 value type code (ZU_T_..., 33 for memo) */
  uint32_t area;           /* 0x14 area number */
  uint32_t accessName;     /* 0x18 the name field access registers */
  uint32_t driver;         /* 0x1C not read by the base layer */
} ZU_FIELD;
ZU_STATIC_ASSERT(sizeof(ZU_FIELD) == 32, "field record is 32 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, name) == 0x00, "name");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, type) == 0x04, "type");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, length) == 0x08, "length");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, decimals) == 0x0C, "decimals");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, valueType) == 0x10, "valueType");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, area) == 0x14, "area");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, accessName) == 0x18, "accessName");
ZU_STATIC_ASSERT(offsetof(ZU_FIELD, driver) == 0x1C, "driver word");

/* The value type of memo fields. */
enum { ZU_T_MEMO = 33 };

/* --- the field-symbol list ----------------------------------------------------------------- */
typedef struct ZU_FIELDSYMS {
  uint32_t alias;          /* alias symbol */
  uint32_t area;           /* area number */
  uint32_t count;          /* number of fields */
  uint32_t symbols[1];     /* count symbols, one per field in field order */
} ZU_FIELDSYMS;
ZU_STATIC_ASSERT(offsetof(ZU_FIELDSYMS, symbols) == 12, "symbols follow three words");

/* --- the open request (284 bytes) ------------------------------------------------------------ */
typedef struct ZU_OPENINFO {
  uint32_t area;                 /* 0x000 */
  char name[ZU_RDD_NAME];        /* 0x004 drive, directory and name, without extension */
  char ext[ZU_RDD_EXT];          /* 0x108 extension with its dot, or empty */
  uint32_t alias;                /* 0x110 alias symbol */
  ZU_LOGIC shared;               /* 0x114 */
  ZU_LOGIC readOnly;             /* 0x118 */
} ZU_OPENINFO;
ZU_STATIC_ASSERT(sizeof(ZU_OPENINFO) == 284, "open request is 284 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, area) == 0x000, "area");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, name) == 0x004, "name");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, ext) == 0x108, "ext");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, alias) == 0x110, "alias");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, shared) == 0x114, "shared");
ZU_STATIC_ASSERT(offsetof(ZU_OPENINFO, readOnly) == 0x118, "readOnly");

struct ZU_AREA;

/* --- the relation record (276 bytes) --------------------------------------------------------
   SetRel takes a request of the same layout up to the child area. */
typedef struct ZU_RELINFO {
  USUAL block;                   /* 0x000 relation block */
  char text[ZU_RDD_TEXT];        /* 0x008 relation text */
  struct ZU_AREA *parent;        /* 0x108 */
  struct ZU_AREA *child;         /* 0x10C */
  struct ZU_RELINFO *next;       /* 0x110 next relation of the same parent */
} ZU_RELINFO;
ZU_STATIC_ASSERT(sizeof(ZU_RELINFO) == 276, "relation record is 276 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_RELINFO, block) == 0x000, "block");
ZU_STATIC_ASSERT(offsetof(ZU_RELINFO, text) == 0x008, "text");
ZU_STATIC_ASSERT(offsetof(ZU_RELINFO, parent) == 0x108, "parent");
ZU_STATIC_ASSERT(offsetof(ZU_RELINFO, child) == 0x10C, "child");
ZU_STATIC_ASSERT(offsetof(ZU_RELINFO, next) == 0x110, "next");

/* --- the evaluation and transfer requests ---------------------------------------------------- */
typedef struct ZU_DBEVALINFO {
  USUAL block;                   /* 0x00 the block run on each record */
  ZU_SCOPEINFO scope;            /* 0x08 */
} ZU_DBEVALINFO;
ZU_STATIC_ASSERT(sizeof(ZU_DBEVALINFO) == 64, "evaluation request");
ZU_STATIC_ASSERT(offsetof(ZU_DBEVALINFO, scope) == 0x08, "scope");

typedef struct ZU_TRANSPAIR {
  uint32_t source;               /* field position in the source area, from 1 */
  uint32_t dest;                 /* field position in the destination area, from 1 */
} ZU_TRANSPAIR;
ZU_STATIC_ASSERT(sizeof(ZU_TRANSPAIR) == 8, "field pair");

/* Flag bits of a transfer request. */
enum { ZU_TRANS_WHOLE = 0x02 }; /* bit 1: copy whole records (GetRec / PutRec) */

typedef struct ZU_TRANSINFO {
  struct ZU_AREA *source;        /* 0x00 */
  struct ZU_AREA *dest;          /* 0x04 */
  ZU_SCOPEINFO scope;            /* 0x08 */
  uint8_t flags;                 /* 0x40 */
  uint8_t pad[3];
  uint32_t count;                /* 0x44 number of field pairs */
  ZU_TRANSPAIR *pairs;           /* 0x48 */
} ZU_TRANSINFO;
ZU_STATIC_ASSERT(sizeof(ZU_TRANSINFO) == 76, "transfer request");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, source) == 0x00, "source");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, dest) == 0x04, "dest");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, scope) == 0x08, "scope");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, flags) == 0x40, "flags");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, count) == 0x44, "count");
ZU_STATIC_ASSERT(offsetof(ZU_TRANSINFO, pairs) == 0x48, "pairs");

/* --- the filter, order and lock requests ------------------------------------------------------ */
typedef struct ZU_FILTERINFO {
  USUAL block;                   /* 0x00 CODEBLOCK, OBJECT block or NIL */
  const char *text;              /* 0x08 its text (may be null); at most 255 bytes are kept */
} ZU_FILTERINFO;
ZU_STATIC_ASSERT(sizeof(ZU_FILTERINFO) == 12, "filter request");
ZU_STATIC_ASSERT(offsetof(ZU_FILTERINFO, text) == 0x08, "text");

typedef struct ZU_ORDERINFO {
  uint32_t bag;                  /* 0x00 order-bag name symbol, 0 when not given */
  USUAL order;                   /* 0x04 the order's identity */
  uint32_t driver[2];            /* 0x0C */
  USUAL result;                  /* 0x14 */
  uint32_t extra;                /* 0x1C */
} ZU_ORDERINFO;
ZU_STATIC_ASSERT(sizeof(ZU_ORDERINFO) == 32, "order request is 8 words");
ZU_STATIC_ASSERT(offsetof(ZU_ORDERINFO, order) == 0x04, "order");
ZU_STATIC_ASSERT(offsetof(ZU_ORDERINFO, result) == 0x14, "result");

typedef struct ZU_LOCKINFO {
  uint32_t record;               /* 0x00 record identity */
  uint32_t word;                 /* 0x04 */
  uint32_t method;               /* 0x08 1 this record only, 2 add this record, 3 the file */
  ZU_LOGIC result;               /* 0x0C written by the driver */
} ZU_LOCKINFO;
ZU_STATIC_ASSERT(sizeof(ZU_LOCKINFO) == 16, "lock request is 4 words");

/* --- the operation table ------------------------------------------------------------------ */
typedef struct ZU_AREA ZU_AREA;
/* The type of a table word; each slot holds a function of the type ZU_RDDOP_NAME. */
typedef void (*ZU_RDDFUNC)(void);

/* Slot numbers: ZU_RDDS_Bof ... ZU_RDDS_WhoCares. */
enum {
#define ZU_RDD_OP(slot, name, params, args) ZU_RDDS_##name = slot,
#include <zuleno/rddops.inc>
#undef ZU_RDD_OP
  ZU_RDDS_COUNT_ = ZU_RDD_OPERATIONS
};

/* The function type of each slot: ZU_RDDOP_Bof ... */
#define ZU_RDD_OP(slot, name, params, args) typedef int32_t(ZU_STDCALL *ZU_RDDOP_##name) params;
#include <zuleno/rddops.inc>
#undef ZU_RDD_OP

/* The area's own entry of an operation, for calls that later drivers may have replaced:
   ZU_RDD_SELF(area, SkipRaw)(area, 1). */
#define ZU_RDD_SELF(area, name) ((ZU_RDDOP_##name)((area)->ops[ZU_RDDS_##name]))

/* --- the area record (968 bytes for the base layer) ----------------------------------------- */
struct ZU_AREA {
  uint32_t uiArea;               /* 0x000 work-area number, 1 to 1023 */
  uint32_t alias;                /* 0x004 alias symbol, 0 = none */
  uint32_t uiFieldExtent;        /* 0x008 capacity of the field array */
  uint32_t uiFieldCount;         /* 0x00C fields defined */
  ZU_FIELD *fields;              /* 0x010 uiFieldExtent records */
  uint32_t reserved1;            /* 0x014 */
  uint32_t reserved2;            /* 0x018 set to 4 by dbaSetFieldExtent */
  ZU_FIELDSYMS *fieldSyms;       /* 0x01C list registered for field access */
  uint32_t resultType;           /* 0x020 type of the last value of EvalBlock or RelEval */
  uint32_t resultLength;         /* 0x024 its display length */
  uint32_t resultDecimals;       /* 0x028 its decimals */
  USUAL result;                  /* 0x02C the value itself */
  USUAL compiled;                /* 0x034 the block made by dbaCompile */
  ZU_LOGIC fTop;                 /* 0x03C set while positioning at the top */
  ZU_LOGIC fBottom;              /* 0x040 set while positioning at the bottom */
  ZU_LOGIC fBof;                 /* 0x044 */
  ZU_LOGIC fEof;                 /* 0x048 */
  ZU_LOGIC fFound;               /* 0x04C result of the last seek or scoped skip */
  ZU_SCOPEINFO scope;            /* 0x050 */
  USUAL filterBlock;             /* 0x088 */
  char filterText[ZU_RDD_TEXT];  /* 0x090 */
  ZU_LOGIC fFilter;              /* 0x190 filter active */
  uint32_t reserved3;            /* 0x194 */
  ZU_RELINFO *relations;         /* 0x198 first relation with this area as parent */
  uint32_t childCount;           /* 0x19C relations with this area as child */
  ZU_RDDFUNC ops[ZU_RDD_OPERATIONS]; /* 0x1A0 */
  uint32_t reserved4[38];        /* 0x30C */
  uint32_t *drivers;             /* 0x3A4 count, then that many driver name symbols */
  uint32_t reserved5[8];         /* 0x3A8 */
};
ZU_STATIC_ASSERT(sizeof(ZU_AREA) == 968, "area record is 968 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, uiArea) == 0x000, "uiArea");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, alias) == 0x004, "alias");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, uiFieldExtent) == 0x008, "uiFieldExtent");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, uiFieldCount) == 0x00C, "uiFieldCount");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fields) == 0x010, "fields");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, reserved1) == 0x014, "reserved1");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, reserved2) == 0x018, "reserved2");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fieldSyms) == 0x01C, "fieldSyms");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, resultType) == 0x020, "resultType");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, resultLength) == 0x024, "resultLength");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, resultDecimals) == 0x028, "resultDecimals");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, result) == 0x02C, "result");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, compiled) == 0x034, "compiled");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fTop) == 0x03C, "fTop");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fBottom) == 0x040, "fBottom");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fBof) == 0x044, "fBof");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fEof) == 0x048, "fEof");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fFound) == 0x04C, "fFound");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, scope) == 0x050, "scope");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, filterBlock) == 0x088, "filterBlock");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, filterText) == 0x090, "filterText");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, fFilter) == 0x190, "fFilter");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, reserved3) == 0x194, "reserved3");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, relations) == 0x198, "relations");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, childCount) == 0x19C, "childCount");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, ops) == 0x1A0, "ops");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, reserved4) == 0x30C, "reserved4");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, drivers) == 0x3A4, "drivers");
ZU_STATIC_ASSERT(offsetof(ZU_AREA, reserved5) == 0x3A8, "reserved5");

/* --- the driver entry point ------------------------------------------------------------------
   RDDINIT(version, table, area size, area number, error record): 0 for success; any other
   result is a failure, and the runtime posts the error record the driver filled. The table
   has ZU_RDD_TABLE_WORDS words; its last word (ZU_RDD_EXIT_WORD) is the driver's exit
   entry, 0 before every call. */
typedef int32_t(ZU_STDCALL *ZU_RDDINIT)(uint32_t version, ZU_RDDFUNC *table, uint32_t *areaSize,
                                        uint32_t area, ErrInfo *error);
/* The exit entry, called once from ZUDBExit: name holds the driver's name (nameLength
   characters and a zero byte). Result 0 when the driver is done. The runtime frees the
   library unless the driver empties the name (name[0] = 0), which keeps it loaded. */
typedef int32_t(ZU_STDCALL *ZU_RDDEXIT)(char *name, uint32_t nameLength);

/* --- the base work area ----------------------------------------------------------------------- */
#define ZU_RDD_OP(slot, name, params, args) ZU_API int32_t ZU_STDCALL dba##name params;
#include <zuleno/rddops.inc>
#undef ZU_RDD_OP
ZU_API int32_t ZU_STDCALL dbaSetLocate(ZU_AREA *area, uint32_t value, uint32_t type);
/* Trial evaluation of a block in an area (see docs/drivers.md). */
ZU_API int32_t ZU_STDCALL CheckCode(uint32_t pcode, uint32_t area, USUAL *block);
ZU_API int32_t ZU_STDCALL CheckBlock(USUAL block, uint32_t area, ErrInfo *error);
/* Each destination entry becomes own[i] where that is not 0, else base[i]. Result 0. */
ZU_API int32_t ZU_STDCALL RddInherit(ZU_RDDFUNC *dest, const ZU_RDDFUNC *base,
                                     const ZU_RDDFUNC *own, uint32_t count);

/* --- work-area management -------------------------------------------------------------------- */
ZU_API int32_t ZU_STDCALL ZUDBInit(ErrInfo *templ, uint32_t size);
ZU_API int32_t ZU_STDCALL ZUDBExit(void);
/* drivers: 0 for the default chain, else a count word followed by that many name symbols. */
ZU_API ZU_LOGIC ZU_STDCALL ZUDBUseArea(ZU_LOGIC newArea, const uint32_t *drivers, char *file,
                                       const char *alias, ZU_LOGIC shared, ZU_LOGIC readOnly);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCreate(char *file, uint32_t structure, const uint32_t *drivers,
                                      ZU_LOGIC newArea, const char *alias,
                                      const char *delimiter, ZU_LOGIC keepOpen,
                                      ZU_LOGIC openInstead);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCloseArea(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCloseAll(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSelect(uint32_t area, uint32_t *previous);
ZU_API uint32_t ZU_STDCALL ZUDBSetSelect(uint32_t area);
ZU_API uint32_t ZU_STDCALL ZUDBGetSelect(void);
ZU_API uint32_t ZU_STDCALL ZUDBSymSelect(uint32_t alias);
ZU_API uint32_t ZU_STDCALL _get_area(uint32_t alias);
ZU_API void ZU_STDCALL _PushTempSelect(uint32_t alias);
ZU_API void ZU_STDCALL _PushTempArea(uint32_t area);
ZU_API void ZU_STDCALL _PopTempSelect(void);
ZU_API uint32_t ZU_STDCALL _SetTempAlias(uint32_t alias);
ZU_API uint32_t ZU_STDCALL _SetTempArea(uint32_t area);
ZU_API uint32_t ZU_STDCALL _RestTempSelect(uint32_t area);
ZU_API ZU_AREA *ZU_STDCALL CurrentArea(void);
ZU_API uint32_t *ZU_STDCALL _ZUDBSymbols(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRDDInfo(uint32_t code, USUAL *value);
/* The previous default driver name (STRING); a name that is not null becomes the default. */
ZU_API uint32_t ZU_STDCALL ZUDBRddSetDefault(const char *name);
ZU_API uint32_t ZU_STDCALL ZUDBRddName(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRddList(uint32_t *list, uint32_t mask);
ZU_API uint32_t ZU_STDCALL ZUDBRddCount(uint32_t mask);
ZU_API uint32_t ZU_STDCALL ZUDBOrdBagExt(void);
ZU_API uint32_t ZU_STDCALL ZUDBMemoExt(const uint32_t *drivers);
ZU_API ZU_RESULT ZU_CDECL IndexHPLock(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL NewIndexLock(uint32_t count, ...);
ZU_API ZU_LOGIC ZU_STDCALL NewLocks(void);
ZU_API int32_t ZU_STDCALL NetMess(const char *text);

/* --- byte-range locks for drivers ------------------------------------------------------------- */
typedef struct ZU_LOCKDESC {
  uint32_t handle;               /* 0x00 file handle */
  uint32_t word1;                /* 0x04 */
  uint32_t tries;                /* 0x08 retry count of IndexExclLock */
  uint32_t word3;                /* 0x0C */
  uint32_t base;                 /* 0x10 lock base offset */
  uint32_t length;               /* 0x14 lock length of NetFlck / NetFunl */
} ZU_LOCKDESC;
ZU_STATIC_ASSERT(offsetof(ZU_LOCKDESC, tries) == 0x08, "retry count in word 2");
ZU_STATIC_ASSERT(offsetof(ZU_LOCKDESC, base) == 0x10, "base in word 4");
ZU_STATIC_ASSERT(offsetof(ZU_LOCKDESC, length) == 0x14, "length in word 5");
ZU_API ZU_LOGIC ZU_STDCALL NetAlck(const ZU_LOCKDESC *lock);
ZU_API ZU_LOGIC ZU_STDCALL NetAunl(const ZU_LOCKDESC *lock);
ZU_API ZU_LOGIC ZU_STDCALL NetFlck(const ZU_LOCKDESC *lock);
ZU_API ZU_LOGIC ZU_STDCALL NetFunl(const ZU_LOCKDESC *lock);
ZU_API ZU_LOGIC ZU_STDCALL NetRlck(const ZU_LOCKDESC *lock, uint32_t record);
ZU_API ZU_LOGIC ZU_STDCALL NetRunl(const ZU_LOCKDESC *lock, uint32_t record);
ZU_API ZU_LOGIC ZU_STDCALL IndexExclLock(const ZU_LOCKDESC *lock);
ZU_API ZU_LOGIC ZU_STDCALL IndexExclUnlock(const ZU_LOCKDESC *lock);
ZU_API uint32_t ZU_STDCALL GetLockTries(uint32_t kind);

/* --- field access ------------------------------------------------------------------------- */
ZU_API void ZU_STDCALL _RegisterFields(ZU_FIELDSYMS *list);
ZU_API void ZU_STDCALL _UnRegisterFields(void);
ZU_API uint32_t ZU_STDCALL FCount(void);
ZU_API ZU_LOGIC ZU_STDCALL Used(void);
ZU_API uint32_t ZU_STDCALL Alias0Sym(void);
ZU_API uint32_t ZU_STDCALL Alias0(void);
ZU_API uint32_t ZU_STDCALL FieldSym(uint32_t position);
ZU_API uint32_t ZU_STDCALL FieldName(uint32_t position);
ZU_API uint32_t ZU_STDCALL FieldPosSym(uint32_t symbol);
ZU_API uint32_t ZU_STDCALL FieldPos(uint32_t name);
ZU_API ZU_RESULT ZU_CDECL SetFieldStore(uint32_t count, ...);
ZU_API ZU_RESULT ZU_STDCALL FieldGetAlias(uint32_t alias, uint32_t field);
ZU_API ZU_RESULT ZU_STDCALL FieldPutAlias(uint32_t alias, uint32_t field, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL FieldGetArea(uint32_t area, uint32_t field);
ZU_API ZU_RESULT ZU_STDCALL FieldPutArea(uint32_t area, uint32_t field, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL FieldGetSelect(USUAL selector, uint32_t field);
ZU_API ZU_RESULT ZU_STDCALL FieldPutSelect(USUAL selector, uint32_t field, USUAL value);
ZU_API void ZU_STDCALL _PushTempUsual(USUAL selector);

ZU_END_DECLS

#endif
