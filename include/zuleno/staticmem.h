/* Guarded static memory: blocks that never move and are freed explicitly, drawn from one
   private heap per group (128 groups; group 0 always exists while static memory is up).
   The entry points are cdecl; MemAllocBlk, MemReallocBlk and MemFreeBlk are the
   standard-call forms.

   Block layout, offsets from the pointer handed out:
     -12  "QOVE"   header magic
      -8  group    group number
      -4  n        size requested
       0  n bytes  the caller's data, zero-filled
       n  "ZIRT"   trailer magic */
#ifndef ZULENO_STATICMEM_H
#define ZULENO_STATICMEM_H

#include <zuleno/base.h>

ZU_BEGIN_DECLS

typedef struct ZU_MEMHDR {
  char magic[4];
  uint32_t group;
  uint32_t size;
} ZU_MEMHDR;
ZU_STATIC_ASSERT(sizeof(ZU_MEMHDR) == 12, "static block header is 12 bytes");

#define ZU_MEM_GROUPS 128
#define ZU_MEM_HEADER_MAGIC "QOVE"
#define ZU_MEM_TRAILER_MAGIC "ZIRT"

ZU_API int32_t ZU_CDECL MemInit(void);
ZU_API int32_t ZU_CDECL MemExit(void);
ZU_API void *ZU_CDECL MemAlloc(uint32_t size);
ZU_API void *ZU_CDECL MemCAlloc(uint32_t count, uint32_t size);
ZU_API void *ZU_CDECL MemRealloc(void *p, uint32_t size);
ZU_API int32_t ZU_CDECL MemFree(void *p);
ZU_API uint32_t ZU_CDECL MemGrpOpen(void);
ZU_API int32_t ZU_CDECL MemGrpClose(uint32_t group);
ZU_API void *ZU_CDECL MemGrpAlloc(uint32_t group, uint32_t size);
ZU_API void *ZU_CDECL MemGrpCAlloc(uint32_t group, uint32_t count, uint32_t size);
ZU_API int32_t ZU_CDECL MemGrpCompact(uint32_t group);
ZU_API int32_t ZU_CDECL MemCompact(void);
ZU_API ZU_LOGIC ZU_CDECL MemWalk(void);
ZU_API uint32_t ZU_CDECL MemTotal(void);
ZU_API ZU_LOGIC ZU_CDECL MemCheckPtr(void *p, uint32_t size);
ZU_API uint32_t ZU_CDECL MemLen(void *p);
ZU_API void *ZU_STDCALL MemAllocBlk(uint32_t size);
ZU_API void *ZU_STDCALL MemReallocBlk(void *p, uint32_t size);
ZU_API int32_t ZU_STDCALL MemFreeBlk(void *p);
ZU_API uint32_t ZU_CDECL AMemSize(uint32_t arr);
ZU_API uint32_t ZU_CDECL OMemSize(uint32_t obj);
ZU_API uint32_t ZU_CDECL PtrLen(const void *p);
ZU_API uint32_t ZU_CDECL PtrLenWrite(const void *p);

ZU_END_DECLS

#endif
