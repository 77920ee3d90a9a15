/* Variants, automation strings and structured storage for native code.

   VARIANT. 16 bytes: the 16-bit type tag at 0, three reserved words, the value at 8. The
   by-reference flag 0x4000 makes the value word the address of a variable of the tagged
   type. A VARIANT_BOOL is 16 bits: VARIANT_TRUE is -1, VARIANT_FALSE 0; a reader takes any
   non-zero value as true.

   BSTR. The pointer addresses the UTF-16 characters; the 32-bit byte length (without the
   terminator) lies 4 bytes before them and a zero character follows them. A BSTR is made
   by SysAllocString... and freed with SysFreeString; a null BSTR is the empty text.

   Structured storage (compound files). Storages and streams are objects whose first word
   is the address of their method table, every method standard call with the object as its
   first argument, in the order of the tables below. Storages keep a working copy of what
   they hold: in transacted mode (ZU_STGM_TRANSACTED) the changes reach the parent storage,
   or for a root storage its file, only at Commit, and Revert drops them; without it they
   reach the parent at once (a direct root storage writes its file at Commit and at its
   last Release). A root storage's file is replaced whole at Commit (a temporary file in the
   same directory, renamed over it), so a process that dies before Commit leaves the old
   file as it was. Elements are opened exclusively: opening an element that is already
   open gives ZU_STG_E_ACCESSDENIED. Streams are always direct within their storage. What
   was opened from a storage before that storage (or one above it) was reverted answers
   ZU_STG_E_REVERTED from then on; an object keeps a reference on the storage it was
   opened from, so that storage lives until all of them are released.

   Element names are UTF-16, at most 31 characters, without '/', '\\', ':' or '!', and
   compared without regard to case. Texts handed out in a ZU_STATSTG are allocated with
   CoTaskMemAlloc; the caller frees them with CoTaskMemFree. */
#ifndef ZULENO_OLE_H
#define ZULENO_OLE_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

typedef uint16_t OLECHAR;
typedef OLECHAR *BSTR;
typedef int32_t HRESULT;
typedef int16_t VARIANT_BOOL;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum {
  ZU_VT_EMPTY = 0,
  ZU_VT_I2 = 2,
  ZU_VT_I4 = 3,
  ZU_VT_R4 = 4,
  ZU_VT_R8 = 5,
  ZU_VT_BSTR = 8,
  ZU_VT_DISPATCH = 9,
  ZU_VT_BOOL = 11,
  ZU_VT_UNKNOWN = 13,
  ZU_VT_UI1 = 17,
  ZU_VT_BYREF = 0x4000
};

typedef struct VARIANT {
  uint16_t vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    uint8_t bVal;
    BSTR bstrVal;
    void *pdispVal;
    void *punkVal;
    void *byref;
    uint32_t words[2];
  };
} VARIANT;
ZU_STATIC_ASSERT(sizeof(VARIANT) == 16, "VARIANT is 16 bytes");
ZU_STATIC_ASSERT(offsetof(VARIANT, vt) == 0, "vt");
ZU_STATIC_ASSERT(offsetof(VARIANT, iVal) == 8, "value at 8");
ZU_STATIC_ASSERT(offsetof(VARIANT, dblVal) == 8, "dblVal");
ZU_STATIC_ASSERT(offsetof(VARIANT, byref) == 8, "byref");

/* --- automation strings and the task allocator ------------------------------------------- */
ZU_API BSTR ZU_STDCALL SysAllocString(const OLECHAR *text);
/* n characters from text (zero characters kept); text null gives n uninitialised ones. */
ZU_API BSTR ZU_STDCALL SysAllocStringLen(const OLECHAR *text, uint32_t n);
ZU_API void ZU_STDCALL SysFreeString(BSTR s);
ZU_API uint32_t ZU_STDCALL SysStringLen(BSTR s);
ZU_API uint32_t ZU_STDCALL SysStringByteLen(BSTR s);
ZU_API void ZU_STDCALL VariantInit(VARIANT *v);
/* Frees a BSTR the VARIANT holds by value and leaves it VT_EMPTY; 0. */
ZU_API HRESULT ZU_STDCALL VariantClear(VARIANT *v);
ZU_API void *ZU_STDCALL CoTaskMemAlloc(uint32_t n);
ZU_API void ZU_STDCALL CoTaskMemFree(void *p);

/* --- values and texts -------------------------------------------------------------------- */
/* The ANSI side of these conversions is the code page named by the environment variable
   ZU_ANSI_CODEPAGE (its number, for example 932), Windows-1252 when it is unset or not a
   code page the system's converter knows. */
ZU_API int32_t ZU_STDCALL Usual2Variant(const USUAL *u, VARIANT *v);
ZU_API int32_t ZU_STDCALL Variant2Usual(const VARIANT *v, USUAL *u);
/* Both convert into one process-wide buffer of 257 wide characters (its bytes for UToA):
   the result is valid until the next conversion. A text whose conversion does not fit is
   cut at the last whole character that fits and still ends with a zero; a null text gives
   an empty one. */
ZU_API char *ZU_STDCALL UToA(const OLECHAR *text);
ZU_API OLECHAR *ZU_STDCALL AToU(const char *text);
/* Leave their arguments in ECX (InitThis) and ECX, EDX (InitFast). */
ZU_API void ZU_STDCALL InitThis(uint32_t value);
ZU_API void ZU_STDCALL InitFast(uint32_t first, uint32_t second);
ZU_API ZU_RESULT ZU_STDCALL testItemPut(void);

/* --- structured storage ------------------------------------------------------------------ */
typedef struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
ZU_STATIC_ASSERT(sizeof(GUID) == 16, "GUID is 16 bytes");
ZU_STATIC_ASSERT(offsetof(GUID, Data2) == 4, "Data2");
ZU_STATIC_ASSERT(offsetof(GUID, Data3) == 6, "Data3");
ZU_STATIC_ASSERT(offsetof(GUID, Data4) == 8, "Data4");

typedef struct ZU_FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
} ZU_FILETIME;

typedef struct ZU_STATSTG {
  OLECHAR *pwcsName;
  uint32_t type; /* ZU_STGTY_* */
  uint64_t cbSize;
  ZU_FILETIME mtime;
  ZU_FILETIME ctime;
  ZU_FILETIME atime;
  uint32_t grfMode;
  uint32_t grfLocksSupported;
  GUID clsid;
  uint32_t grfStateBits;
  uint32_t reserved;
} ZU_STATSTG;
ZU_STATIC_ASSERT(sizeof(ZU_STATSTG) == 72, "STATSTG is 72 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, type) == 4, "type");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, cbSize) == 8, "cbSize");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, mtime) == 16, "mtime");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, ctime) == 24, "ctime");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, atime) == 32, "atime");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, grfMode) == 40, "grfMode");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, grfLocksSupported) == 44, "grfLocksSupported");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, clsid) == 48, "clsid");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, grfStateBits) == 64, "grfStateBits");
ZU_STATIC_ASSERT(offsetof(ZU_STATSTG, reserved) == 68, "reserved");

enum { ZU_STGTY_STORAGE = 1, ZU_STGTY_STREAM = 2 };
enum { ZU_STATFLAG_DEFAULT = 0, ZU_STATFLAG_NONAME = 1 };
enum { ZU_STGC_DEFAULT = 0, ZU_STGC_OVERWRITE = 1 };
enum { ZU_STREAM_SEEK_SET = 0, ZU_STREAM_SEEK_CUR = 1, ZU_STREAM_SEEK_END = 2 };
#define ZU_STGM_READ 0x0u
#define ZU_STGM_WRITE 0x1u
#define ZU_STGM_READWRITE 0x2u
#define ZU_STGM_SHARE_EXCLUSIVE 0x10u
#define ZU_STGM_CREATE 0x1000u
#define ZU_STGM_TRANSACTED 0x10000u

#define ZU_S_OK ((HRESULT)0)
#define ZU_S_FALSE ((HRESULT)1)
#define ZU_E_NOTIMPL ((HRESULT)0x80004001u)
#define ZU_E_NOINTERFACE ((HRESULT)0x80004002u)
#define ZU_E_POINTER ((HRESULT)0x80004003u)
#define ZU_STG_E_INVALIDFUNCTION ((HRESULT)0x80030001u)
#define ZU_STG_E_FILENOTFOUND ((HRESULT)0x80030002u)
#define ZU_STG_E_ACCESSDENIED ((HRESULT)0x80030005u)
#define ZU_STG_E_INSUFFICIENTMEMORY ((HRESULT)0x80030008u)
#define ZU_STG_E_INVALIDPOINTER ((HRESULT)0x80030009u)
#define ZU_STG_E_WRITEFAULT ((HRESULT)0x8003001Du)
#define ZU_STG_E_READFAULT ((HRESULT)0x8003001Eu)
#define ZU_STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050u)
#define ZU_STG_E_INVALIDPARAMETER ((HRESULT)0x80030057u)
#define ZU_STG_E_INVALIDHEADER ((HRESULT)0x800300FBu)
#define ZU_STG_E_INVALIDNAME ((HRESULT)0x800300FCu)
#define ZU_STG_E_REVERTED ((HRESULT)0x80030102u)
#define ZU_STG_E_DOCFILECORRUPT ((HRESULT)0x80030109u)

typedef struct ZU_IStream ZU_IStream;
typedef struct ZU_IStorage ZU_IStorage;
typedef struct ZU_IEnumSTATSTG ZU_IEnumSTATSTG;

typedef struct ZU_IStreamVtbl {
  HRESULT(ZU_STDCALL *QueryInterface)(ZU_IStream *, const GUID *iid, void **out);
  uint32_t(ZU_STDCALL *AddRef)(ZU_IStream *);
  uint32_t(ZU_STDCALL *Release)(ZU_IStream *);
  HRESULT(ZU_STDCALL *Read)(ZU_IStream *, void *buf, uint32_t n, uint32_t *done);
  HRESULT(ZU_STDCALL *Write)(ZU_IStream *, const void *buf, uint32_t n, uint32_t *done);
  HRESULT(ZU_STDCALL *Seek)(ZU_IStream *, int64_t move, uint32_t origin, uint64_t *pos);
  HRESULT(ZU_STDCALL *SetSize)(ZU_IStream *, uint64_t size);
  HRESULT(ZU_STDCALL *CopyTo)(ZU_IStream *, ZU_IStream *dst, uint64_t n, uint64_t *read,
                              uint64_t *written);
  HRESULT(ZU_STDCALL *Commit)(ZU_IStream *, uint32_t flags);
  HRESULT(ZU_STDCALL *Revert)(ZU_IStream *);
  HRESULT(ZU_STDCALL *LockRegion)(ZU_IStream *, uint64_t offset, uint64_t n, uint32_t type);
  HRESULT(ZU_STDCALL *UnlockRegion)(ZU_IStream *, uint64_t offset, uint64_t n, uint32_t type);
  HRESULT(ZU_STDCALL *Stat)(ZU_IStream *, ZU_STATSTG *out, uint32_t flag);
  HRESULT(ZU_STDCALL *Clone)(ZU_IStream *, ZU_IStream **out);
} ZU_IStreamVtbl;
ZU_STATIC_ASSERT(sizeof(ZU_IStreamVtbl) == 14 * 4, "stream method table");
struct ZU_IStream {
  const ZU_IStreamVtbl *lpVtbl;
};

typedef struct ZU_IEnumSTATSTGVtbl {
  HRESULT(ZU_STDCALL *QueryInterface)(ZU_IEnumSTATSTG *, const GUID *iid, void **out);
  uint32_t(ZU_STDCALL *AddRef)(ZU_IEnumSTATSTG *);
  uint32_t(ZU_STDCALL *Release)(ZU_IEnumSTATSTG *);
  HRESULT(ZU_STDCALL *Next)(ZU_IEnumSTATSTG *, uint32_t n, ZU_STATSTG *out, uint32_t *got);
  HRESULT(ZU_STDCALL *Skip)(ZU_IEnumSTATSTG *, uint32_t n);
  HRESULT(ZU_STDCALL *Reset)(ZU_IEnumSTATSTG *);
  HRESULT(ZU_STDCALL *Clone)(ZU_IEnumSTATSTG *, ZU_IEnumSTATSTG **out);
} ZU_IEnumSTATSTGVtbl;
ZU_STATIC_ASSERT(sizeof(ZU_IEnumSTATSTGVtbl) == 7 * 4, "enumerator method table");
struct ZU_IEnumSTATSTG {
  const ZU_IEnumSTATSTGVtbl *lpVtbl;
};

typedef struct ZU_IStorageVtbl {
  HRESULT(ZU_STDCALL *QueryInterface)(ZU_IStorage *, const GUID *iid, void **out);
  uint32_t(ZU_STDCALL *AddRef)(ZU_IStorage *);
  uint32_t(ZU_STDCALL *Release)(ZU_IStorage *);
  HRESULT(ZU_STDCALL *CreateStream)(ZU_IStorage *, const OLECHAR *name, uint32_t mode,
                                    uint32_t reserved1, uint32_t reserved2, ZU_IStream **out);
  HRESULT(ZU_STDCALL *OpenStream)(ZU_IStorage *, const OLECHAR *name, void *reserved1,
                                  uint32_t mode, uint32_t reserved2, ZU_IStream **out);
  HRESULT(ZU_STDCALL *CreateStorage)(ZU_IStorage *, const OLECHAR *name, uint32_t mode,
                                     uint32_t reserved1, uint32_t reserved2, ZU_IStorage **out);
  HRESULT(ZU_STDCALL *OpenStorage)(ZU_IStorage *, const OLECHAR *name, ZU_IStorage *priority,
                                   uint32_t mode, OLECHAR **exclude, uint32_t reserved,
                                   ZU_IStorage **out);
  HRESULT(ZU_STDCALL *CopyTo)(ZU_IStorage *, uint32_t nIidExclude, const GUID *iidExclude,
                              OLECHAR **exclude, ZU_IStorage *dst);
  HRESULT(ZU_STDCALL *MoveElementTo)(ZU_IStorage *, const OLECHAR *name, ZU_IStorage *dst,
                                     const OLECHAR *newName, uint32_t flags);
  HRESULT(ZU_STDCALL *Commit)(ZU_IStorage *, uint32_t flags);
  HRESULT(ZU_STDCALL *Revert)(ZU_IStorage *);
  HRESULT(ZU_STDCALL *EnumElements)(ZU_IStorage *, uint32_t reserved1, void *reserved2,
                                    uint32_t reserved3, ZU_IEnumSTATSTG **out);
  HRESULT(ZU_STDCALL *DestroyElement)(ZU_IStorage *, const OLECHAR *name);
  HRESULT(ZU_STDCALL *RenameElement)(ZU_IStorage *, const OLECHAR *oldName,
                                     const OLECHAR *newName);
  HRESULT(ZU_STDCALL *SetElementTimes)(ZU_IStorage *, const OLECHAR *name,
                                       const ZU_FILETIME *ctime, const ZU_FILETIME *atime,
                                       const ZU_FILETIME *mtime);
  HRESULT(ZU_STDCALL *SetClass)(ZU_IStorage *, const GUID *clsid);
  HRESULT(ZU_STDCALL *SetStateBits)(ZU_IStorage *, uint32_t bits, uint32_t mask);
  HRESULT(ZU_STDCALL *Stat)(ZU_IStorage *, ZU_STATSTG *out, uint32_t flag);
} ZU_IStorageVtbl;
ZU_STATIC_ASSERT(sizeof(ZU_IStorageVtbl) == 18 * 4, "storage method table");
struct ZU_IStorage {
  const ZU_IStorageVtbl *lpVtbl;
};

/* Root storages on files. name is UTF-16. StgCreateDocfile makes a new, empty file (with
   ZU_STGM_CREATE it replaces one that exists; without it an existing file is refused);
   StgOpenStorage reads one, refusing a file that is not a sound compound file with
   ZU_STG_E_INVALIDHEADER or ZU_STG_E_DOCFILECORRUPT. */
ZU_API HRESULT ZU_STDCALL StgCreateDocfile(const OLECHAR *name, uint32_t mode, uint32_t reserved,
                                           ZU_IStorage **out);
ZU_API HRESULT ZU_STDCALL StgOpenStorage(const OLECHAR *name, ZU_IStorage *priority,
                                         uint32_t mode, OLECHAR **exclude, uint32_t reserved,
                                         ZU_IStorage **out);

/* --- storage helpers of the OLE classes ---------------------------------------------------- */
/* name and second name are STRINGs (value words), second name 0 when absent. The new
   OLEDBSTORAGE object (its value word), 0 when it could not be made. */
ZU_API uint32_t ZU_STDCALL CreateStorageOP(ZU_IStorage *storage, uint32_t name, uint32_t name2);
ZU_API int32_t ZU_STDCALL SaveStorageOP(ZU_IStorage *storage, const char *name, uint32_t obj);
ZU_API uint32_t ZU_STDCALL GetStorageType(ZU_IStorage *storage);
ZU_API uint32_t ZU_STDCALL GetStgServer(ZU_IStorage *storage, const char *name);
ZU_API ZU_IStorage *ZU_STDCALL GetSubStorage(ZU_IStorage *storage, const char *name);

ZU_END_DECLS

#endif
