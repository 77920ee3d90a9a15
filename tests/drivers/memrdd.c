/* MEMRDD.RDD: an in-memory table driver for the tests of the database layer, written in
   plain C against the public driver header, as an outside driver writer would.

   Tables live in this library's memory, by name (the open request's name without its
   directory), from their creation to the driver's exit. Two fixture tables exist from the
   first RDDINIT on:
     CUST    NAME C(10), CITY C(10), AGE N(3), BORN D, VIP L   records Ann, Bob, Cy
     ORDERS  CUSTNO N(3), ITEM C(10)                         records (2,"pen"), (1,"ink"),
                                                                     (3,"cap")
   Fields are of types C, N, D and L. The area record grows by one word: the record number.

   The environment variable MEMRDD_FAIL makes chosen operations fail with a posted error:
   "open", "close", "init" (RDDINIT refuses), "record=N" (GetValue and Goto of record N). */
#include <zuleno/dynmem.h>
#include <zuleno/rdd.h>

#include <stdlib.h>
#include <string.h>

/* Serves work areas from tables kept in one linked list of heap blocks. RDDINIT fills that list
   with the fixtures and writes the driver's functions into the slot table. Create or Open then
   ties an area to a table, navigation sets the area's record number and its fEof and fBof flags,
   and GetValue and PutValue reach the record through that number. Operations call one another
   through SELF, so the area's own slot table decides which function runs. Areas open on the same
   table share its records, while each has its own position. */
typedef struct mem_table {
  char name[ZU_RDD_NAME];
  uint32_t nfields;
  ZU_FIELD fields[16];
  uint32_t count, capacity;
  struct mem_record *records;
  struct mem_table *next;
} mem_table;

/* Only the member for the field's type is used. An all-zero value is the blank of every type,
   which add_record and mem_getvalue rely on. */
typedef struct mem_value {
  char text[64]; /* C */
  double number; /* N */
  uint32_t date; /* D */
  uint32_t logic; /* L */
} mem_value;

/* The deleted word is only a mark: an erased record keeps its number and its values and is still
   counted. */
typedef struct mem_record {
  uint32_t deleted;
  mem_value values[16];
} mem_record;

/* The area: the base record, then the driver's own words. */
typedef struct mem_area {
  /* Must stay the first member, because M() casts the ZU_AREA pointer straight to mem_area. */
  ZU_AREA base;
  /* Counts from 1; count + 1 is the position past the last record, where fEof is set. */
  uint32_t recno;
  /* Borrowed from the list in tables, which owns it; closing an area does not free it. */
  mem_table *table;
} mem_area;

static mem_table *tables;

/* A substring test, so one value such as "open,close" turns on both failures. The variable is read
   at each call, so a test can change it while tables are open. */
static int fails(const char *what) {
  const char *f = getenv("MEMRDD_FAIL");
  return f && strstr(f, what) != NULL;
}
/* "record=2" gives 2; 0 stands for no failing record, as record numbers start at 1. */
static uint32_t failing_record(void) {
  const char *f = getenv("MEMRDD_FAIL");
  const char *r = f ? strstr(f, "record=") : NULL;
  return r ? (uint32_t)atoi(r + 7) : 0;
}

/* Returns -1 in every case, so that callers can post and fail in one return statement. */
static int32_t post(uint32_t gen, uint32_t sub, const char *what) {
  ErrInfo e;
  memset(&e, 0, sizeof e);
  e.pszSubSystem = "MEMRDD";
  e.dwGenCode = gen;
  e.dwSubCode = sub;
  e.dwSeverity = 2;
  e.pszArg = what;
  PutError(&e);
  return -1;
}

static mem_table *find_table(const char *name) {
  mem_table *t;
  for (t = tables; t; t = t->next)
    if (strcmp(t->name, name) == 0) return t;
  return NULL;
}

/* Capacity goes 8, 16, 32 and so on. The realloc may move the whole array, so a record pointer
   does not outlive the next add_record on the same table. If it fails, the old records and the
   count are unchanged. */
static mem_record *add_record(mem_table *t) {
  if (t->count == t->capacity) {
    uint32_t cap = t->capacity ? 2 * t->capacity : 8;
    mem_record *r = (mem_record *)realloc(t->records, cap * sizeof *r);
    if (!r) return NULL;
    t->records = r;
    t->capacity = cap;
  }
  /* Needed because realloc does not clear new memory, and because mem_create resets the count but
     leaves old values in the array. */
  memset(&t->records[t->count], 0, sizeof t->records[0]);
  return &t->records[t->count++];
}

static mem_table *new_table(const char *name) {
  mem_table *t = (mem_table *)calloc(1, sizeof *t);
  if (!t) return NULL;
  /* calloc has zeroed the last byte, so a name that is cut here still ends properly. */
  strncpy(t->name, name, sizeof t->name - 1);
  t->next = tables;
  tables = t;
  return t;
}

/* Does not check the room left: callers keep to the 16 entries of the fields array. */
static void def_field(mem_table *t, const char *name, char type, uint32_t len, uint32_t dec) {
  ZU_FIELD *f = &t->fields[t->nfields++];
  memset(f, 0, sizeof *f);
  f->name = SysAddAtom(name);
  f->type = (uint8_t)type;
  f->length = len;
  f->decimals = dec;
  f->valueType = type == 'C' ? ZU_T_STRING : type == 'N' ? ZU_T_FLOAT : type == 'D' ? ZU_T_DATE : ZU_T_LOGIC;
}

static void seed(void) {
  static const struct { const char *name, *city; int age; uint32_t born; int vip; } cust[] = {
      {"Ann", "Oslo", 31, 2451545, 1}, {"Bob", "Rome", 45, 2440588, 0}, {"Cy", "Oslo", 27, 2459000, 1}};
  static const struct { int custno; const char *item; } orders[] = {{2, "pen"}, {1, "ink"}, {3, "cap"}};
  mem_table *t;
  unsigned i;
  /* RDDINIT runs again for later areas. Without this test each run would put fresh copies at the
     head of the list, hiding the tables that areas already use and the changes made to them. */
  if (find_table("CUST")) return;
  t = new_table("CUST");
  if (!t) return;
  def_field(t, "NAME", 'C', 10, 0);
  def_field(t, "CITY", 'C', 10, 0);
  def_field(t, "AGE", 'N', 3, 0);
  def_field(t, "BORN", 'D', 8, 0);
  def_field(t, "VIP", 'L', 1, 0);
  for (i = 0; i < 3; ++i) {
    mem_record *r = add_record(t);
    if (!r) return;
    strcpy(r->values[0].text, cust[i].name);
    strcpy(r->values[1].text, cust[i].city);
    r->values[2].number = cust[i].age;
    r->values[3].date = cust[i].born;
    r->values[4].logic = (uint32_t)cust[i].vip;
  }
  t = new_table("ORDERS");
  if (!t) return;
  def_field(t, "CUSTNO", 'N', 3, 0);
  def_field(t, "ITEM", 'C', 10, 0);
  for (i = 0; i < 3; ++i) {
    mem_record *r = add_record(t);
    if (!r) return;
    r->values[0].number = orders[i].custno;
    strcpy(r->values[1].text, orders[i].item);
  }
}

/* Takes the later of the two kinds of separator, so "a\b/CUST" gives "CUST". The result points
   into the request's name, and an extension stays part of it. */
static const char *base_name(const ZU_OPENINFO *req) {
  const char *p = strrchr(req->name, '/');
  const char *q = strrchr(req->name, '\\');
  if (q && (!p || q > p)) p = q;
  return p ? p + 1 : req->name;
}

#define M(a) ((mem_area *)(a))
#define SELF(a, op) ZU_RDD_SELF((ZU_AREA *)(a), op)

static int32_t sync(ZU_AREA *a) {
  return a->relations ? SELF(a, SyncChildren)(a) : 0;
}

/* --- navigation ----------------------------------------------------------------------- */
static int32_t ZU_STDCALL mem_goto(ZU_AREA *a, uint32_t n) {
  mem_area *m = M(a);
  /* The test of n keeps Goto(0) from matching the 0 that means no failing record. A refused move
     leaves the position as it was. */
  if (n && n == failing_record()) return post(ZU_EG_READ, 1010, "record");
  if (n >= 1 && n <= m->table->count) {
    m->recno = n;
    a->fEof = a->fBof = 0;
  } else {
    /* With three records, Goto(0) and Goto(9) both end at record 4 with fEof set and fBof clear.
       Only an empty table sets both flags. */
    m->recno = m->table->count + 1;
    a->fEof = 1;
    a->fBof = m->table->count == 0;
  }
  return sync(a);
}
static int32_t ZU_STDCALL mem_gotoid(ZU_AREA *a, USUAL *id) {
  /* An id of another type becomes 0, which sends the area to end of file. */
  return SELF(a, Goto)(a, (id->type & 0xFF) == ZU_T_LONGINT ? id->value : 0);
}
static int32_t ZU_STDCALL mem_gotop(ZU_AREA *a) {
  mem_area *m = M(a);
  int32_t rc;
  m->recno = 1;
  a->fBof = a->fEof = m->table->count == 0;
  if (a->fEof) m->recno = 1;
  a->fTop = 1;
  /* fTop is set for this call alone and is cleared before rc is examined, so a failing filter
     cannot leave it on. */
  rc = SELF(a, SkipFilter)(a, 1);
  a->fTop = 0;
  return rc ? rc : sync(a);
}
static int32_t ZU_STDCALL mem_gobottom(ZU_AREA *a) {
  mem_area *m = M(a);
  int32_t rc;
  /* In an empty table 1 is also count + 1, the end-of-file position. */
  m->recno = m->table->count ? m->table->count : 1;
  a->fBof = a->fEof = m->table->count == 0;
  a->fBottom = 1;
  rc = SELF(a, SkipFilter)(a, -1);
  a->fBottom = 0;
  return rc ? rc : sync(a);
}
static int32_t ZU_STDCALL mem_skipraw(ZU_AREA *a, int32_t n) {
  mem_area *m = M(a);
  /* Signed, so that a move to before the first record shows up as a target below 1. */
  int32_t target = (int32_t)m->recno + n;
  if (n == 0) return 0;
  if (n > 0) {
    a->fBof = 0;
    /* With three records, skipping 5 from record 2 stops at 4 with fEof set. */
    if (target > (int32_t)m->table->count) {
      m->recno = m->table->count + 1;
      a->fEof = 1;
    } else {
      m->recno = (uint32_t)target;
    }
  } else {
    a->fEof = 0;
    /* Skipping -5 from record 2 stops at record 1 with fBof set, while -1 from end of file (4)
       lands on record 3 with fEof cleared. */
    if (target < 1) {
      m->recno = 1;
      a->fBof = 1;
      if (m->table->count == 0) a->fEof = 1;
    } else {
      m->recno = (uint32_t)target;
    }
  }
  return 0;
}
static int32_t ZU_STDCALL mem_skip(ZU_AREA *a, int32_t n) {
  /* mem_skipraw does not touch the relations, so the children are moved here, once, after the
     whole skip has succeeded. */
  int32_t rc = dbaSkip(a, n);
  return rc ? rc : sync(a);
}

/* --- records -------------------------------------------------------------------------- */
static mem_record *current_record(ZU_AREA *a) {
  mem_area *m = M(a);
  /* NULL at end of file: reads then give blanks, and writes, Erase and Recall do nothing yet
     report success. */
  return m->recno >= 1 && m->recno <= m->table->count ? &m->table->records[m->recno - 1] : NULL;
}
static int32_t ZU_STDCALL mem_append(ZU_AREA *a, ZU_LOGIC release) {
  mem_area *m = M(a);
  (void)release;
  if (!add_record(m->table)) return post(ZU_EG_MEM, 0, "append");
  m->recno = m->table->count;
  a->fBof = a->fEof = 0;
  return 0;
}
static int32_t ZU_STDCALL mem_deleted(ZU_AREA *a, ZU_LOGIC *flag) {
  mem_record *r = current_record(a);
  *flag = r ? r->deleted : 0;
  return 0;
}
static int32_t ZU_STDCALL mem_erase(ZU_AREA *a) {
  mem_record *r = current_record(a);
  if (r) r->deleted = 1;
  return 0;
}
static int32_t ZU_STDCALL mem_recall(ZU_AREA *a) {
  mem_record *r = current_record(a);
  if (r) r->deleted = 0;
  return 0;
}
static int32_t ZU_STDCALL mem_reccount(ZU_AREA *a, uint32_t *n) {
  *n = M(a)->table->count;
  return 0;
}
static int32_t ZU_STDCALL mem_recno(ZU_AREA *a, uint32_t *n) {
  *n = M(a)->recno;
  return 0;
}

static int32_t ZU_STDCALL mem_getvalue(ZU_AREA *a, uint32_t pos, USUAL *v) {
  mem_area *m = M(a);
  mem_record *r = current_record(a);
  /* Static storage is zeroed, so a read at end of file gives spaces, 0, an empty date or false. */
  static const mem_value blank;
  const mem_value *x;
  const ZU_FIELD *f;
  if (pos < 1 || pos > a->uiFieldCount) return post(ZU_EG_ARG, 1009, "field");
  if (m->recno == failing_record()) return post(ZU_EG_READ, 1010, "record");
  f = &a->fields[pos - 1];
  x = r ? &r->values[pos - 1] : &blank;
  switch (f->type) {
    case 'C': {
      char buf[64];
      size_t n = strlen(x->text);
      memset(buf, ' ', sizeof buf);
      memcpy(buf, x->text, n);
      v->type = ZU_T_STRING;
      /* "Ann" in a C(10) field comes back as ten characters, seven of them spaces. A field longer
         than the buffer gives 64 characters. */
      v->value = Mem2String(buf, f->length < sizeof buf ? f->length : sizeof buf);
      break;
    }
    case 'N':
      v->value = MyDalFloatVal(x->number, f->decimals);
      v->type = ZU_T_FLOAT;
      break;
    case 'D': v->value = x->date; v->type = ZU_T_DATE; break;
    default: v->value = x->logic; v->type = ZU_T_LOGIC; break;
  }
  return 0;
}

static int32_t ZU_STDCALL mem_putvalue(ZU_AREA *a, uint32_t pos, USUAL *v) {
  mem_record *r = current_record(a);
  const ZU_FIELD *f;
  mem_value *x;
  uint32_t t = v->type & 0xFF;
  if (pos < 1 || pos > a->uiFieldCount) return post(ZU_EG_ARG, 1009, "field");
  /* A write at end of file is dropped without an error, and before the value's type is checked. */
  if (!r) return 0;
  f = &a->fields[pos - 1];
  x = &r->values[pos - 1];
  switch (f->type) {
    case 'C': {
      uint32_t n;
      if (t != ZU_T_STRING) return post(ZU_EG_DATATYPE, 1020, "C");
      n = v->value ? SLen(v->value) : 0;
      /* Text that is too long is cut without an error, first to the field's length, then to the 63
         characters that leave room for the zero. */
      if (n > f->length) n = f->length;
      if (n > sizeof x->text - 1) n = sizeof x->text - 1;
      memcpy(x->text, (const char *)v->value, n);
      /* Trailing spaces are then stripped, so "ink  " is kept as "ink"; mem_getvalue pads it out
         again. */
      x->text[n] = 0;
      while (n && x->text[n - 1] == ' ') x->text[--n] = 0;
      break;
    }
    case 'N':
      /* The cast keeps the sign: a value word of 0xFFFFFFFF is stored as -1. */
      if (t == ZU_T_LONGINT) x->number = (int32_t)v->value;
      else if (t == ZU_T_FLOAT) x->number = *(const double *)v->value;
      else return post(ZU_EG_DATATYPE, 1020, "N");
      break;
    case 'D':
      if (t != ZU_T_DATE) return post(ZU_EG_DATATYPE, 1020, "D");
      x->date = v->value;
      break;
    default:
      if (t != ZU_T_LOGIC) return post(ZU_EG_DATATYPE, 1020, "L");
      x->logic = v->value != 0;
      break;
  }
  return 0;
}

/* --- life of an area ---------------------------------------------------------------------- */
static int32_t ZU_STDCALL mem_create(ZU_AREA *a, ZU_OPENINFO *req) {
  mem_table *t;
  uint32_t i;
  const char *name = base_name(req);
  if (fails("open")) return post(ZU_EG_CREATE, 1004, name);
  /* 16 is the size of both the fields and the values arrays, so a larger count would write past
     them. */
  if (a->uiFieldCount == 0 || a->uiFieldCount > 16) return post(ZU_EG_CREATE, 1004, name);
  t = find_table(name);
  if (!t) t = new_table(name);
  if (!t) return post(ZU_EG_MEM, 0, name);
  /* Creating over an existing name empties that table in place; the record array and its capacity
     are kept for reuse. */
  t->count = 0;
  t->nfields = a->uiFieldCount;
  for (i = 0; i < a->uiFieldCount; ++i) t->fields[i] = a->fields[i];
  /* Must come before GoTop below, which reads the count through this pointer. */
  M(a)->table = t;
  if (dbaCreate(a, req) != 0) return -1;
  return SELF(a, GoTop)(a);
}

static int32_t ZU_STDCALL mem_open(ZU_AREA *a, ZU_OPENINFO *req) {
  const char *name = base_name(req);
  mem_table *t = find_table(name);
  uint32_t i;
  /* An unknown name is an error here; only mem_create makes new tables. */
  if (fails("open") || !t) return post(ZU_EG_OPEN, 1001, name);
  if (SELF(a, SetFieldExtent)(a, t->nfields) != 0) return -1;
  for (i = 0; i < t->nfields; ++i) {
    /* AddField gets a copy, so the table's own definition cannot be changed through the pointer. */
    ZU_FIELD f = t->fields[i];
    if (SELF(a, AddField)(a, &f) != 0) return -1;
  }
  M(a)->table = t;
  if (dbaOpen(a, req) != 0) return -1;
  return SELF(a, GoTop)(a);
}

static int32_t ZU_STDCALL mem_close(ZU_AREA *a) {
  /* The base layer closes the area first, so the failure a test asks for is reported only after
     that work is done. */
  int32_t rc = dbaClose(a);
  if (fails("close")) return post(ZU_EG_CLOSE, 1011, "close");
  return rc;
}

static int32_t ZU_STDCALL mem_sysname(ZU_AREA *a, char *buffer) {
  (void)a;
  strcpy(buffer, "MEMRDD");
  return 0;
}

/* The child of a relation goes to the record number the relation block gives. */
static int32_t ZU_STDCALL mem_childsync(ZU_AREA *a, ZU_RELINFO *rel) {
  uint32_t n = 0;
  /* A relation that cannot be evaluated puts the child at end of file, and the result of that Goto
     is what the parent sees. */
  if (dbaRelEval(a, rel) != 0) return SELF(a, Goto)(a, 0);
  if ((a->result.type & 0xFF) == ZU_T_LONGINT) n = a->result.value;
  else if ((a->result.type & 0xFF) == ZU_T_FLOAT) n = (uint32_t)*(const double *)a->result.value;
  /* For a relation from ORDERS to CUST on CUSTNO, the first order gives 2 and so the child goes to
     Bob. A result that is not a number leaves n at 0, which means end of file. */
  return SELF(a, Goto)(a, n);
}
static int32_t ZU_STDCALL mem_forcerel(ZU_AREA *a) { return sync(a); }

static int32_t ZU_STDCALL mem_exit(char *name, uint32_t length) {
  mem_table *t = tables;
  (void)name;
  (void)length;
  while (t) {
    /* Read before the free, since t is gone afterwards. */
    mem_table *next = t->next;
    free(t->records);
    free(t);
    t = next;
  }
  /* If the library is started again while still loaded, seed() finds no CUST and builds fresh
     fixtures. */
  tables = NULL;
  return 0;
}

__attribute__((visibility("default"))) int32_t ZU_STDCALL RDDINIT(uint32_t version,
                                                                   ZU_RDDFUNC *table,
                                                                   uint32_t *size,
                                                                   uint32_t area, ErrInfo *err) {
  (void)area;
  /* Refuses before seeding or writing any slot, and reports through the caller's err record
     instead of PutError. */
  if (version != ZU_RDD_VERSION || fails("init")) {
    err->pszSubSystem = "MEMRDD";
    err->dwGenCode = ZU_EG_OPEN;
    err->dwSubCode = 1099;
    err->dwSeverity = 2;
    return -1;
  }
  seed();
  /* Slots not assigned here keep the functions the table came with. */
  table[ZU_RDDS_Goto] = (ZU_RDDFUNC)mem_goto;
  table[ZU_RDDS_GotoId] = (ZU_RDDFUNC)mem_gotoid;
  table[ZU_RDDS_GoTop] = (ZU_RDDFUNC)mem_gotop;
  table[ZU_RDDS_GoBottom] = (ZU_RDDFUNC)mem_gobottom;
  table[ZU_RDDS_SkipRaw] = (ZU_RDDFUNC)mem_skipraw;
  table[ZU_RDDS_Skip] = (ZU_RDDFUNC)mem_skip;
  table[ZU_RDDS_Append] = (ZU_RDDFUNC)mem_append;
  table[ZU_RDDS_Deleted] = (ZU_RDDFUNC)mem_deleted;
  table[ZU_RDDS_Erase] = (ZU_RDDFUNC)mem_erase;
  table[ZU_RDDS_Recall] = (ZU_RDDFUNC)mem_recall;
  table[ZU_RDDS_RecCount] = (ZU_RDDFUNC)mem_reccount;
  table[ZU_RDDS_RecNo] = (ZU_RDDFUNC)mem_recno;
  table[ZU_RDDS_GetValue] = (ZU_RDDFUNC)mem_getvalue;
  table[ZU_RDDS_PutValue] = (ZU_RDDFUNC)mem_putvalue;
  table[ZU_RDDS_Create] = (ZU_RDDFUNC)mem_create;
  table[ZU_RDDS_Open] = (ZU_RDDFUNC)mem_open;
  table[ZU_RDDS_Close] = (ZU_RDDFUNC)mem_close;
  table[ZU_RDDS_SysName] = (ZU_RDDFUNC)mem_sysname;
  table[ZU_RDDS_ChildSync] = (ZU_RDDFUNC)mem_childsync;
  table[ZU_RDDS_ForceRel] = (ZU_RDDFUNC)mem_forcerel;
  table[ZU_RDD_EXIT_WORD] = (ZU_RDDFUNC)mem_exit;
  /* Only ever raises the size, so a larger area record already asked for is kept. */
  if (*size < sizeof(mem_area)) *size = sizeof(mem_area);
  return 0;
}
