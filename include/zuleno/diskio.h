/* The page cache of the database drivers: pages are byte ranges of files (handle, offset,
   length), shared by the whole process, found by a hash on handle and offset and replaced
   with a clock (second-chance) policy. Modified ("hot") pages are written back when they are
   evicted, flushed, or the cache is stopped; locked pages are never evicted.

   A page's bytes stay at the address an entry returns until the page is evicted, flushed
   without the keep flag, cleared, dropped by DiskioSLR, or its handle is closed with FClose
   (which writes its hot pages back first). Drivers lock the pages they keep working on
   across further cache calls and unlock them afterwards.

   Status words of the last call: the miss flag (GetPageRead: the call took a new page), the
   error flag (GetPageError: a short read, or a page whose write back failed) and the byte
   count (GetPageGot: bytes read, or the length of the page found). The first failed write
   back raises general code 24 (subcode 1216) after writing back and dropping the rest of
   the cache; later failures post the same record (naming the file) without raising and set
   the error flag. When no page can be taken because every page is locked, general code 11
   is raised and the entry returns 0. */
#ifndef ZULENO_DISKIO_H
#define ZULENO_DISKIO_H

#include <zuleno/base.h>

ZU_BEGIN_DECLS

/* Modes of DiskioSLR. */
enum { ZU_DISKIO_START = 0, ZU_DISKIO_FLUSH = 1, ZU_DISKIO_STOP = 2 };

ZU_API int32_t ZU_STDCALL DiskioSLR(uint32_t mode);
/* The page's bytes; 0 after a short read (the page is not kept) or when none can be taken. */
ZU_API void *ZU_STDCALL PageRead(uint32_t handle, int32_t offset, uint32_t length);
/* As PageRead, but a short read keeps the page (its length is the bytes read, the rest of
   the buffer is zero) and leaves the error flag alone. */
ZU_API void *ZU_STDCALL XPageRead(uint32_t handle, int32_t offset, uint32_t length);
/* As PageRead and XPageRead; the page becomes hot. */
ZU_API void *ZU_STDCALL PageUpdate(uint32_t handle, int32_t offset, uint32_t length);
ZU_API void *ZU_STDCALL XPageUpdate(uint32_t handle, int32_t offset, uint32_t length);
/* A zero-filled new hot page; nothing is read. A page cached there already is returned as
   it is, made hot. */
ZU_API void *ZU_STDCALL PageAppend(uint32_t handle, int32_t offset, uint32_t length);
/* Marks a cached page hot. */
ZU_API int32_t ZU_STDCALL PageWrite(uint32_t handle, int32_t offset);
/* As PageRead; the page is also locked. */
ZU_API void *ZU_STDCALL PageReadlock(uint32_t handle, int32_t offset, uint32_t length);
ZU_API int32_t ZU_STDCALL PageUnlock(uint32_t handle, int32_t offset);
/* Writes back every hot page of the handle; drops its unlocked pages unless keep is set. */
ZU_API int32_t ZU_STDCALL PageFlush(uint32_t handle, ZU_LOGIC keep);
/* Drops every unlocked page of the handle without writing (changes are discarded). */
ZU_API int32_t ZU_STDCALL PageClear(uint32_t handle);
ZU_API uint32_t ZU_STDCALL GetPageGot(void);
ZU_API uint32_t ZU_STDCALL GetPageError(void);
ZU_API uint32_t ZU_STDCALL SetPageError(uint32_t value);
ZU_API uint32_t ZU_STDCALL GetPageRead(void);
ZU_API uint32_t ZU_STDCALL SetPageRead(uint32_t value);

ZU_END_DECLS

#endif
