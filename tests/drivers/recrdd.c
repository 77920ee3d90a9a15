/* A recording driver, built once per name (RECRDD_NAME) to stand in for the drivers of a
   chain: each RDDINIT and each exit call appends "init:NAME;" or "exit:NAME;" to the
   environment variable RECRDD_ORDER, so a test sees the order of the calls. Its Open
   defines one numeric field ID and opens through the base layer. Built with
   RECRDD_INHERIT, the driver fills its table through RddInherit from a list of its own
   entries instead of writing the slots one by one; with RECRDD_NO_EXIT it has no exit
   entry. */
#include <zuleno/rdd.h>

#include <stdlib.h>
#include <string.h>

#ifndef RECRDD_NAME
#error "RECRDD_NAME names the driver"
#endif

static void record(const char *what) {
  const char *before = getenv("RECRDD_ORDER");
  size_t n = (before ? strlen(before) : 0) + strlen(what) + strlen(RECRDD_NAME) + 3;
  char *text = (char *)malloc(n);
  if (!text) return;
  strcpy(text, before ? before : "");
  strcat(text, what);
  strcat(text, ":");
  strcat(text, RECRDD_NAME);
  strcat(text, ";");
  setenv("RECRDD_ORDER", text, 1);
  free(text);
}

static int32_t ZU_STDCALL rec_sysname(ZU_AREA *a, char *buffer) {
  (void)a;
  strcpy(buffer, RECRDD_NAME);
  return 0;
}

static int32_t ZU_STDCALL rec_open(ZU_AREA *a, ZU_OPENINFO *req) {
  ZU_FIELD f;
  memset(&f, 0, sizeof f);
  f.name = SysAddAtom("ID");
  f.type = 'N';
  f.length = 5;
  f.valueType = ZU_T_FLOAT;
  if (ZU_RDD_SELF(a, SetFieldExtent)(a, 1) != 0) return -1;
  if (ZU_RDD_SELF(a, AddField)(a, &f) != 0) return -1;
  return dbaOpen(a, req);
}

/* The order-bag and memo extensions: ".RIX" and ".RMO". */
__attribute__((unused)) static int32_t ZU_STDCALL rec_orderinfo(ZU_AREA *a, uint32_t code, ZU_ORDERINFO *r) {
  if (code != 8) return dbaOrderInfo(a, code, r);
  r->result.value = Psz2String(".RIX");
  r->result.type = ZU_T_STRING;
  return 0;
}
__attribute__((unused)) static int32_t ZU_STDCALL rec_info(ZU_AREA *a, uint32_t code, USUAL *v) {
  if (code != 37) return dbaInfo(a, code, v);
  v->value = Psz2String(".RMO");
  v->type = ZU_T_STRING;
  return 0;
}

__attribute__((unused)) static int32_t ZU_STDCALL rec_exit(char *name, uint32_t length) {
  (void)length;
  record("exit");
  /* An empty name keeps the library loaded; RECRDD_KEEP names the drivers that ask so. */
  if (getenv("RECRDD_KEEP") && strstr(getenv("RECRDD_KEEP"), RECRDD_NAME)) name[0] = 0;
  return 0;
}

__attribute__((visibility("default"))) int32_t ZU_STDCALL RDDINIT(uint32_t version,
                                                                   ZU_RDDFUNC *table,
                                                                   uint32_t *size,
                                                                   uint32_t area, ErrInfo *err) {
  (void)size;
  (void)area;
  (void)err;
  if (version != ZU_RDD_VERSION) return -1;
  record("init");
#ifdef RECRDD_INHERIT
  {
    ZU_RDDFUNC own[ZU_RDD_TABLE_WORDS];
    ZU_RDDFUNC base[ZU_RDD_TABLE_WORDS];
    memset(own, 0, sizeof own);
    memcpy(base, table, sizeof base);
    own[ZU_RDDS_SysName] = (ZU_RDDFUNC)rec_sysname;
    own[ZU_RDDS_Open] = (ZU_RDDFUNC)rec_open;
    own[ZU_RDD_EXIT_WORD] = (ZU_RDDFUNC)rec_exit;
    if (RddInherit(table, base, own, ZU_RDD_TABLE_WORDS) != 0) return -1;
  }
#else
  table[ZU_RDDS_SysName] = (ZU_RDDFUNC)rec_sysname;
  table[ZU_RDDS_Open] = (ZU_RDDFUNC)rec_open;
  table[ZU_RDDS_OrderInfo] = (ZU_RDDFUNC)rec_orderinfo;
  table[ZU_RDDS_Info] = (ZU_RDDFUNC)rec_info;
#ifndef RECRDD_NO_EXIT
  table[ZU_RDD_EXIT_WORD] = (ZU_RDDFUNC)rec_exit;
#endif
#endif
  return 0;
}
