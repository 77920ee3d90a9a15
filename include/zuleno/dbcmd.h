/* The database commands: the ZUDB functions that compiled code and the class library call
   on the current work area, the request records they build, and the status records they
   fill.

   Every command works on the current area (zuleno/rdd.h), checks its arguments, builds the
   request an operation takes, calls one slot of the area's operation table and turns its
   result into the command's. Commands never raise: they post their errors in the current
   error record (_ZUDBErrInfoPtr) and report failure (0, or the neutral value named below),
   and the caller raises the posted error. Field positions count from 1: GetValue, PutValue,
   GetVarLen and the file forms take positions, FieldInfo and BlobInfo indexes from 0. */
#ifndef ZULENO_DBCMD_H
#define ZULENO_DBCMD_H

#include <zuleno/rdd.h>

ZU_BEGIN_DECLS

/* --- requests --------------------------------------------------------------------------- */
/* The seek request: the key, the soft-seek flag, and the "last" word (driver[0] of the
   area's scope record). */
typedef struct ZU_SEEKINFO {
  USUAL key;          /* 0x00 */
  ZU_LOGIC soft;      /* 0x08 */
  uint32_t last;      /* 0x0C */
} ZU_SEEKINFO;
ZU_STATIC_ASSERT(sizeof(ZU_SEEKINFO) == 16, "seek request");
ZU_STATIC_ASSERT(offsetof(ZU_SEEKINFO, soft) == 0x08, "soft");
ZU_STATIC_ASSERT(offsetof(ZU_SEEKINFO, last) == 0x0C, "last");

/* One sort key: the source field position (from 1) and its flags. */
enum { ZU_SORT_CASELESS = 0x001, ZU_SORT_BINARY = 0x004, ZU_SORT_DESCENDING = 0x100 };
typedef struct ZU_SORTKEY {
  uint32_t field;
  uint32_t flags;
} ZU_SORTKEY;
ZU_STATIC_ASSERT(sizeof(ZU_SORTKEY) == 8, "sort key");

/* The sort request: a transfer request (its scope is the sort's scope) followed by the keys. */
typedef struct ZU_SORTINFO {
  ZU_TRANSINFO trans;        /* 0x00 */
  uint32_t keyCount;         /* 0x4C */
  ZU_SORTKEY *keys;          /* 0x50 */
} ZU_SORTINFO;
ZU_STATIC_ASSERT(sizeof(ZU_SORTINFO) == 84, "sort request");
ZU_STATIC_ASSERT(offsetof(ZU_SORTINFO, keyCount) == 0x4C, "keyCount");
ZU_STATIC_ASSERT(offsetof(ZU_SORTINFO, keys) == 0x50, "keys");

/* A list of field names (texts) of ZUDBTransRec, ZUDBTrans and ZUDBSort, and of sort key
   texts of ZUDBSort: a count followed by that many texts. */
typedef struct ZU_NAMELIST {
  uint32_t count;
  const char *names[1];
} ZU_NAMELIST;

/* The join list of ZUDBJoinAppend: for each entry, the source area, the field position
   there (from 1) and the field position in the destination (from 1). */
typedef struct ZU_JOINITEM {
  uint32_t area;
  uint32_t source;
  uint32_t dest;
} ZU_JOINITEM;
typedef struct ZU_JOINLIST {
  uint32_t count;
  ZU_JOINITEM items[1];
} ZU_JOINLIST;

/* The order-condition record (OrderCondition): the scope of an order's creation and its
   options. */
typedef struct ZU_ORDERCOND {
  USUAL forBlock;            /* 0x00 */
  const char *forText;       /* 0x08 */
  USUAL whileBlock;          /* 0x0C */
  const char *whileText;     /* 0x14 */
  int32_t next;              /* 0x18 */
  USUAL record;              /* 0x1C */
  uint32_t rest;             /* 0x24 */
  uint32_t descending;       /* 0x28 */
  uint32_t additive;         /* 0x2C keep the orders already open */
  uint32_t custom;           /* 0x30 */
  uint32_t all;              /* 0x34 */
} ZU_ORDERCOND;
ZU_STATIC_ASSERT(sizeof(ZU_ORDERCOND) == 56, "order condition");

/* The order-creation request (OrderCreate). */
typedef struct ZU_ORDERCREATE {
  const char *bag;           /* 0x00 trimmed bag name (drive, directory, name, extension) */
  USUAL order;               /* 0x04 the order's name (STRING) or NIL */
  const char *keyText;       /* 0x0C */
  USUAL keyBlock;            /* 0x10 */
  ZU_LOGIC unique;           /* 0x18 */
  ZU_ORDERCOND *condition;   /* 0x1C the condition given to OrderCondition, or null */
} ZU_ORDERCREATE;
ZU_STATIC_ASSERT(sizeof(ZU_ORDERCREATE) == 32, "order creation request");

/* Codes of OrderInfo (ZU_ORDERINFO's result). */
enum {
  ZU_DBOI_CONDITION = 1, ZU_DBOI_EXPRESSION = 2, ZU_DBOI_POSITION = 3, ZU_DBOI_RECNO = 4,
  ZU_DBOI_NAME = 5, ZU_DBOI_NUMBER = 6, ZU_DBOI_BAGNAME = 7, ZU_DBOI_BAGEXT = 8,
  ZU_DBOI_ORDERCOUNT = 9, ZU_DBOI_FILEHANDLE = 10, ZU_DBOI_ISCOND = 11, ZU_DBOI_ISDESC = 12,
  ZU_DBOI_UNIQUE = 13, ZU_DBOI_FULLPATH = 20, ZU_DBOI_KEYTYPE = 24, ZU_DBOI_KEYSIZE = 25,
  ZU_DBOI_KEYCOUNT = 26, ZU_DBOI_SETCODEBLOCK = 27, ZU_DBOI_KEYDEC = 28,
  ZU_DBOI_KEYVAL = 38, ZU_DBOI_SCOPETOP = 39, ZU_DBOI_SCOPEBOTTOM = 40,
  ZU_DBOI_SCOPETOPCLEAR = 41, ZU_DBOI_SCOPEBOTTOMCLEAR = 42
};

/* Codes of Info that the commands and the table functions use. */
enum {
  ZU_DBI_ISDBF = 1, ZU_DBI_CANPUTREC = 2, ZU_DBI_GETHEADERSIZE = 3, ZU_DBI_LASTUPDATE = 4,
  ZU_DBI_GETDELIMITER = 5, ZU_DBI_SETDELIMITER = 6, ZU_DBI_GETRECSIZE = 7,
  ZU_DBI_TABLEEXT = 9, ZU_DBI_FULLPATH = 10, ZU_DBI_ISFLOCK = 20, ZU_DBI_CHILDCOUNT = 22,
  ZU_DBI_FILEHANDLE = 23, ZU_DBI_BOF = 26, ZU_DBI_EOF = 27, ZU_DBI_DBFILTER = 28,
  ZU_DBI_FOUND = 29, ZU_DBI_FCOUNT = 30, ZU_DBI_LOCKCOUNT = 31, ZU_DBI_VALIDBUFFER = 32,
  ZU_DBI_ALIAS = 33, ZU_DBI_GETSCOPE = 34, ZU_DBI_LOCKOFFSET = 35, ZU_DBI_SHARED = 36,
  ZU_DBI_MEMOEXT = 37, ZU_DBI_MEMOHANDLE = 38, ZU_DBI_MEMOBLOCKSIZE = 39
};

/* Codes of RecInfo. */
enum { ZU_DBRI_DELETED = 1, ZU_DBRI_LOCKED = 2, ZU_DBRI_RECSIZE = 3, ZU_DBRI_RECNO = 4,
       ZU_DBRI_UPDATED = 5, ZU_DBRI_REFRESH = 6 };

/* --- status records ---------------------------------------------------------------------- */
typedef struct ZU_DBSTATUS {
  uint32_t area;             /* 0x00 */
  uint32_t alias;            /* 0x04 alias symbol */
  char driver[32];           /* 0x08 SysName */
  uint32_t recno;            /* 0x28 */
  uint32_t lastrec;          /* 0x2C */
  ZU_LOGIC bof;              /* 0x30 */
  ZU_LOGIC eof;              /* 0x34 */
  ZU_LOGIC found;            /* 0x38 */
  ZU_LOGIC deleted;          /* 0x3C */
  uint32_t fieldCount;       /* 0x40 */
  ZU_LOGIC shared;           /* 0x44 */
  uint32_t order;            /* 0x48 the controlling order's number, 0 for none */
  const char *filter;        /* 0x4C the filter text (in the area record) */
} ZU_DBSTATUS;
ZU_STATIC_ASSERT(sizeof(ZU_DBSTATUS) == 80, "status record");

typedef struct ZU_ORDERSTATUS {
  USUAL name;                /* 0x00 STRING or NIL */
  USUAL key;                 /* 0x08 key text */
  USUAL condition;           /* 0x10 FOR text */
  USUAL bag;                 /* 0x18 bag name */
  uint32_t number;           /* 0x20 */
  uint32_t keyCount;         /* 0x24 */
  ZU_LOGIC unique;           /* 0x28 */
  ZU_LOGIC descending;       /* 0x2C */
} ZU_ORDERSTATUS;
ZU_STATIC_ASSERT(sizeof(ZU_ORDERSTATUS) == 48, "order status record");

/* --- the commands -------------------------------------------------------------------------- */
ZU_API ZU_LOGIC ZU_STDCALL ZUDBBof(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBEof(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFound(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBDeleted(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetFound(ZU_LOGIC flag);
ZU_API ZU_RESULT ZU_STDCALL ZUDBRecno(void);
ZU_API uint32_t ZU_STDCALL ZUDBLastRec(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoTop(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoBottom(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBGoto(USUAL id);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSkip(int32_t count);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSkipScope(int32_t count, ZU_SCOPEINFO *scope);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldGet(uint32_t position, USUAL *value);
ZU_API ZU_RESULT ZU_STDCALL _FieldGet(uint32_t position);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldPut(uint32_t position, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL _FieldPut(uint32_t position, USUAL value);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFileGet(uint32_t position, uint32_t target);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFilePut(uint32_t position, uint32_t source);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFieldInfo(uint32_t code, uint32_t position, USUAL *value);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBBlobInfo(uint32_t code, uint32_t position, USUAL *value);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecordInfo(uint32_t code, USUAL id, USUAL *value);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBBuffRefresh(void);
ZU_API uint32_t ZU_STDCALL ZUDBRecordGet(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecordPut(const uint8_t *buffer);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBAppend(ZU_LOGIC releaseLocks);
ZU_API ZU_LOGIC ZU_STDCALL _xappend(uint32_t area);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBDelete(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRecall(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCommit(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBCommitAll(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBRlock(uint32_t record, uint32_t add);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBFlock(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBUnlock(uint32_t record, uint32_t word);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBUnlockAll(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBZap(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBPack(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBInfo(uint32_t code, USUAL *value);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBEval(USUAL block, USUAL forBlock, USUAL whileBlock, USUAL next,
                                    USUAL record, ZU_LOGIC rest);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBLocate(USUAL forBlock, USUAL whileBlock, int32_t next,
                                      USUAL record, ZU_LOGIC rest);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBContinue(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetLocate(USUAL block);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearScope(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetScope(ZU_SCOPEINFO *scope);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetFilter(USUAL block, const char *text);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearFilter(void);
ZU_API uint32_t ZU_STDCALL ZUDBFilter(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSetRelation(const char *alias, USUAL block, const char *text);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBClearRelation(void);
ZU_API uint32_t ZU_STDCALL ZUDBRelation(uint32_t number);
ZU_API uint32_t ZU_STDCALL ZUDBRSelect(uint32_t number);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBTransRec(uint32_t dest, const ZU_NAMELIST *fields);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBTrans(uint32_t dest, const ZU_NAMELIST *fields, USUAL forBlock,
                                     USUAL whileBlock, USUAL next, USUAL record, ZU_LOGIC rest);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBJoinAppend(uint32_t dest, const ZU_JOINLIST *list);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSort(uint32_t dest, const ZU_NAMELIST *fields, USUAL forBlock,
                                    USUAL whileBlock, USUAL next, USUAL record, ZU_LOGIC rest,
                                    const ZU_NAMELIST *keys);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBSeek(USUAL key, ZU_LOGIC soft);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdCreate(const char *bag, USUAL order, const char *keyText,
                                         USUAL keyBlock, ZU_LOGIC unique, ZU_ORDERCOND *condition);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdCondSet(ZU_ORDERCOND *condition);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListAdd(const char *bag, USUAL order);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListClear(const char *bag, uint32_t word1, uint32_t word2);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdListRebuild(void);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdSetFocus(const char *bag, USUAL order, uint32_t *previous);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrdDestroy(const char *bag, USUAL order);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrderInfo(uint32_t code, const char *bag, USUAL order, USUAL *value);
ZU_API uint32_t ZU_STDCALL ZUDBSetOrderBlock(USUAL order, const char *bag, uint32_t word1,
                                             uint32_t word2);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBStatus(ZU_DBSTATUS *status);
ZU_API ZU_LOGIC ZU_STDCALL ZUDBOrderStatus(ZU_ORDERSTATUS *status);

ZU_END_DECLS

#endif
