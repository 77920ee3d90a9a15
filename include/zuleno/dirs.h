/* Directories and the file search of the language: a stepwise search by mask and attribute
   word (FFirst, FNext and the accessors of the current entry), the listings that fill
   arrays (ADir, Directory), a whole file read or written as one string (MemoRead,
   MemoWrit), the current drive and directory, making, changing and removing directories,
   the space of a disk, and the clean-up of file names typed with stray spaces.

   One search is shared by the whole process: FFirst, FFCount, ADir and Directory replace
   it, FNext continues it, and the accessors read its current entry (which an exhausted
   search keeps).

   Masks are native paths whose last component is a pattern of `*` and `?`, matched without
   regard to case; a backslash separates like "/", a drive prefix ("C:") names no drive here
   and is dropped, and a directory of the mask that does not exist as written is looked up
   without regard to case. A pattern ending in ".*" also matches names without a dot (so
   "*.*" matches every name); one ending in "." matches only names without a dot.

   Attribute words (ZU_FATTR_* of files.h): a directory is 16, a regular file 32 (never
   128), other kinds of entries 4; 1 is added when the owner may not write, 2 for names
   starting with "." (but "." and ".." are plain directories). The volume-label entry of a
   search that found nothing under an attribute word holding 8 names the file system that
   holds the mask's directory (the root file system for a mask that starts with a drive):
   its mount point's last name (the mount source's for the root mount), with the mount's
   type as the short name.

   There are no drive letters: CurDrive is the empty text, CurDir the current directory
   without its leading "/", WorkDir the application's directory ending in "/". */
#ifndef ZULENO_DIRS_H
#define ZULENO_DIRS_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- the search ----------------------------------------------------------------------- */
/* TRUE when an entry was accepted (or, with 8 in attributes and no match, the volume-label
   entry was made). A failing start leaves its error number in uiTError_RT. */
ZU_API ZU_LOGIC ZU_STDCALL FFirst(const char *mask, uint32_t attributes);
ZU_API ZU_LOGIC ZU_STDCALL FNext(void);
/* The number of accepted entries; the search is then restarted on the first of them. */
ZU_API uint32_t ZU_STDCALL FFCount(const char *mask, uint32_t attributes);

/* The current entry. FName: its name in upper case (STRING); FSize: the low 32 bits of its
   size; FDate: the local date of its last write (DATE); FTime: the local time of its last
   write (STRING "hh:mm:ss", even seconds). */
ZU_API uint32_t ZU_STDCALL FName(void);
ZU_API uint32_t ZU_STDCALL FSize(void);
ZU_API uint32_t ZU_STDCALL FAttrib(void);
ZU_API uint32_t ZU_STDCALL FDate(void);
ZU_API uint32_t ZU_STDCALL FTime(void);

/* --- listings ------------------------------------------------------------------------- */
/* Counted: mask, then up to five arrays receiving names, sizes, dates, times and attribute
   letters. Arrays are filled up to their lengths, never grown; the result is the number of
   matching files whatever the arrays' lengths. */
ZU_API uint32_t ZU_CDECL ADir(uint32_t count, ...);
/* Counted: mask, attributes (number or letters). An ARRAY of rows { name, size, date, time,
   attribute letters }; an array of length 0 when nothing matches. */
ZU_API uint32_t ZU_CDECL Directory(uint32_t count, ...);

/* --- whole files ---------------------------------------------------------------------- */
/* The whole file as a new STRING; the empty string when it cannot be opened (FError says
   why). */
ZU_API uint32_t ZU_STDCALL MemoRead(const char *name);
/* Creates (or truncates) the file and writes the text; TRUE when every byte was written.
   A null text leaves an empty file. */
ZU_API ZU_LOGIC ZU_STDCALL MemoWrit(const char *name, uint32_t text);

/* --- current drive and directory ------------------------------------------------------ */
ZU_API uint32_t ZU_STDCALL CurDrive(void);
ZU_API uint32_t ZU_STDCALL DiskName(void);
ZU_API uint32_t ZU_STDCALL CurDir(void);
ZU_API uint32_t ZU_STDCALL WorkDir(void);

/* 0 on success, else the file error number of the failure; a null name raises the pointer
   error, leaves 258 in uiTError_RT and gives 4294967295. */
ZU_API uint32_t ZU_STDCALL DirChange(const char *dir);
ZU_API uint32_t ZU_STDCALL DirMake(const char *dir);
ZU_API uint32_t ZU_STDCALL DirRemove(const char *dir);

/* --- disks ---------------------------------------------------------------------------- */
/* Counted: [drive]. The size (DiskSpace) or the bytes still free to the user (DiskFree) as
   a FLOAT of the true byte count, or NIL when the disk cannot be measured. No drive (NIL,
   the null string) measures the file system of the current directory; a drive letter, or
   a drive number, the root file system. */
ZU_API ZU_RESULT ZU_CDECL DiskSpace(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL DiskFree(uint32_t count, ...);

/* --- names ---------------------------------------------------------------------------- */
/* Removes the spaces at the start of every path component and before every separator,
   and those before the extension's "." (or, without an extension, at the end). The same
   text is returned, shortened in place (AdjustFName sets the STRING's length word); a
   STRING that cannot be written (a constant in read-only memory) is cleaned in a new copy. */
ZU_API uint32_t ZU_STDCALL AdjustFName(uint32_t name);
ZU_API char *ZU_STDCALL AdjustFNamePSZ(char *name);

ZU_END_DECLS

#endif
