/* The low-level file interface of the language: opening and creating files by name with
   access and sharing modes, the search along the default directory and the search paths,
   reading and writing bytes, text and lines, positioning, byte-range locks, erasing,
   renaming and copying, the attribute letters, path splitting and environment variables.

   Handles are the system's file descriptors as 32-bit words; ZU_FILE_BAD (all bits set)
   means failure. In USUAL arguments and results a handle travels as a PTR. Every operation
   leaves its outcome in the file error number uiTError_RT (FError): 0 after success, the
   runtime's code of the system error otherwise (2 missing file, 3 missing path, 4 too many
   open files, 5 access denied, 6 bad handle, 32 sharing violation, 33 lock conflict, 80 file
   exists, ...), 257 when a read gave no bytes and 258 when an operation could not be
   attempted (missing or wrong argument, a name too long to search).

   Names are native paths: a backslash is a separator like "/"; a drive prefix (a letter and
   a colon) names no drive on this system and is dropped; a name is absolute when it starts
   with "/". When a name does not exist as written, each component that is missing is
   looked up without regard to case in its directory. Directory settings are stored in the
   native form, "/" separators and a trailing "/", entries of a path separated by ";".

   Names given as `const char *` are zero-terminated texts; a STRING value word may be
   passed as is (its characters are followed by a zero byte); null means no name. Functions
   that give a STRING return its value word. */
#ifndef ZULENO_FILES_H
#define ZULENO_FILES_H

#include <zuleno/errors.h>
#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#define ZU_FILE_BAD 0xFFFFFFFFu

/* Mode word of FOpen, FOpen2, FxOpen and Openerr. */
enum {
  ZU_FO_READ = 0x00,
  ZU_FO_WRITE = 0x01,
  ZU_FO_READWRITE = 0x02,
  ZU_FO_EXCLUSIVE = 0x10,
  ZU_FO_DENYWRITE = 0x20,
  ZU_FO_DENYREAD = 0x30,
  ZU_FO_SHARED = 0x40,
  ZU_FO_CREATE = 0x1000
};

/* Open parameters of FxCreate: access rights, sharing, disposition. */
#define ZU_FA_READ 0x80000000u
#define ZU_FA_WRITE 0x40000000u
enum { ZU_FS_READ = 1, ZU_FS_WRITE = 2 };
enum {
  ZU_FD_CREATE_NEW = 1,
  ZU_FD_CREATE_ALWAYS = 2,
  ZU_FD_OPEN_EXISTING = 3,
  ZU_FD_OPEN_ALWAYS = 4,
  ZU_FD_TRUNCATE_EXISTING = 5
};

/* Attribute bits, in the order of their letters R H S D A C V. */
enum {
  ZU_FATTR_READONLY = 1,
  ZU_FATTR_HIDDEN = 2,
  ZU_FATTR_SYSTEM = 4,
  ZU_FATTR_VOLUME = 8,
  ZU_FATTR_DIRECTORY = 16,
  ZU_FATTR_ARCHIVE = 32,
  ZU_FATTR_NORMAL = 128,
  ZU_FATTR_COMPRESSED = 2048
};

/* The runtime's own file error numbers. */
enum { ZU_FERR_EOF = 257, ZU_FERR_NOTRIED = 258 };

/* Each part that SplitPath stores holds at most this many characters and a zero byte. */
#define ZU_SPLIT_PART 255u

/* --- opening --------------------------------------------------------------------------- */
/* Counted: name STRING, [mode]. The name is opened as given, without the search. */
ZU_API ZU_RESULT ZU_CDECL FOpen(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FOpen2(const char *name, uint32_t mode);
/* Counted: name STRING, [attributes: number or letters]. Created or truncated, read and
   write, not shared. */
ZU_API ZU_RESULT ZU_CDECL FCreate(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FCreate2(const char *name, uint32_t attributes);
/* Through the search; path: extra search path ("a;b", null for none). */
ZU_API uint32_t ZU_STDCALL FxOpen(const char *name, uint32_t mode, const char *path);
ZU_API uint32_t ZU_STDCALL FxCreate(const char *name, uint32_t access, uint32_t sharing,
                                    uint32_t disposition, uint32_t flags, const char *path);
/* TRUE when the search finds the name (also when it is in use by another opener). */
ZU_API ZU_LOGIC ZU_STDCALL File(const char *name);
/* New STRING: the full name of the file last opened or found. */
ZU_API uint32_t ZU_STDCALL FPathName(void);
ZU_API ZU_LOGIC ZU_STDCALL FClose(uint32_t handle);

/* --- reading --------------------------------------------------------------------------- */
/* str: address of a STRING variable (its value word). */
ZU_API uint32_t ZU_STDCALL FRead(uint32_t handle, uint32_t *str, uint32_t n);
ZU_API uint32_t ZU_STDCALL FRead3(uint32_t handle, void *buf, uint32_t n);
ZU_API uint32_t ZU_STDCALL FRead4(uint32_t handle, void *buf, uint32_t n, ZU_LOGIC ansi);
ZU_API uint32_t ZU_STDCALL FReadStr(uint32_t handle, uint32_t n);
ZU_API uint32_t ZU_STDCALL FReadText(uint32_t handle, uint32_t *str, uint32_t n);
ZU_API uint32_t ZU_STDCALL FReadText3(uint32_t handle, void *buf, uint32_t n);
/* Counted: handle PTR, [maximum length]. */
ZU_API ZU_RESULT ZU_CDECL FGetS(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FGetS2(uint32_t handle, uint32_t max);

/* --- writing (a count of 0 truncates the file at the current position) ----------------- */
/* Counted: handle, STRING, [count]. */
ZU_API ZU_RESULT ZU_CDECL FWrite(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL FWriteText(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FWrite3(uint32_t handle, const void *buf, uint32_t n);
/* Converts buf in place from ANSI to OEM when the ANSI setting is off. */
ZU_API uint32_t ZU_STDCALL FWriteText3(uint32_t handle, void *buf, uint32_t n);
ZU_API uint32_t ZU_STDCALL FWrite4(uint32_t handle, const void *buf, uint32_t n, ZU_LOGIC ansi);
/* Counted: handle, STRING, [count]; the text and CR LF in one write. */
ZU_API ZU_RESULT ZU_CDECL FPutS(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FPutS3(uint32_t handle, const void *buf, uint32_t n);

/* --- positioning, size, locks ---------------------------------------------------------- */
/* Counted: handle, offset, [origin 0 start, 1 current, 2 end]. */
ZU_API ZU_RESULT ZU_CDECL FSeek(uint32_t count, ...);
ZU_API uint32_t ZU_STDCALL FSeek3(uint32_t handle, int32_t offset, uint32_t origin);
ZU_API uint32_t ZU_STDCALL FTell(uint32_t handle);
ZU_API uint32_t ZU_STDCALL FRewind(uint32_t handle);
ZU_API ZU_LOGIC ZU_STDCALL FEof(uint32_t handle);
ZU_API uint32_t ZU_STDCALL FChSize(uint32_t handle, uint32_t size);
ZU_API ZU_LOGIC ZU_STDCALL FFLock(uint32_t handle, uint32_t offset, uint32_t length);
ZU_API ZU_LOGIC ZU_STDCALL FFUnLock(uint32_t handle, uint32_t offset, uint32_t length);
ZU_API ZU_LOGIC ZU_STDCALL FCommit(uint32_t handle);

/* --- names ----------------------------------------------------------------------------- */
ZU_API ZU_LOGIC ZU_STDCALL FErase(const char *name);
ZU_API ZU_LOGIC ZU_STDCALL FRename(const char *oldName, const char *newName);
/* The copy goes to a temporary file beside the target and is renamed over it: a failed
   copy leaves an existing target as it was. */
ZU_API ZU_LOGIC ZU_STDCALL FCopy(const char *source, const char *target);

/* --- attributes and masks -------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL FAttr2String(uint32_t attributes);
ZU_API uint32_t ZU_STDCALL String2FAttr(const char *letters);
/* NIL 0, LONGINT itself, FLOAT its unsigned value, STRING its letters; else type error. */
ZU_API uint32_t ZU_STDCALL GetFAttr(USUAL value);
/* The search mask of a name or directory text, in the shared scratch area. */
ZU_API const char *ZU_STDCALL GetFMask(USUAL value);
/* Any buffer may be null; each receives at most ZU_SPLIT_PART characters and a zero. */
ZU_API void ZU_STDCALL SplitPath(const char *path, char *drive, char *dir, char *name,
                                 char *ext);

/* --- settings of the search ------------------------------------------------------------ */
ZU_API void ZU_STDCALL SetDefault(const char *dir);
ZU_API uint32_t ZU_STDCALL GetDefault(void);
ZU_API void ZU_STDCALL ZUSetPath(const char *path);
ZU_API uint32_t ZU_STDCALL ZUGetPath(void);
ZU_API void ZU_STDCALL SetDefaultDir(const char *dir);
ZU_API uint32_t ZU_STDCALL GetDefaultDir(void);
ZU_API uint32_t ZU_STDCALL DefaultDirInit(void);
ZU_API ZU_LOGIC ZU_STDCALL DiskChange(const char *drive);

/* --- environment ----------------------------------------------------------------------- */
ZU_API uint32_t ZU_STDCALL GetEnv(const char *name);
ZU_API ZU_LOGIC ZU_STDCALL SetEnv(const char *name, const char *value, ZU_LOGIC append);

/* --- for database drivers -------------------------------------------------------------- */
/* Opens name + ext with the mode word, directly when the name is absolute, else through the
   search. *fullName (a STRING variable, null for none) receives the name opened or tried;
   on failure info is filled as an open error (not raised) and the result is -1. */
ZU_API int32_t ZU_STDCALL Openerr(const char *name, const char *ext, uint32_t mode,
                                  ErrInfo *info, uint32_t *fullName);

ZU_END_DECLS

#endif
