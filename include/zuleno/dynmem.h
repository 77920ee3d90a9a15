/* Dynamic memory: the copying collector's two semispaces, the allocation entry points,
   collection and size control; its roots (module root tables, registered areas, root
   stacks), axits, notifications and diagnostics; the module registry with its function
   lookups and library loading; the thread registry.

   Every dynamic value may move at any allocation: code that keeps a value across an
   allocation declares where it keeps it (a registered area or a root-stack entry) and
   reads it back from there afterwards.

   Register-convention entry points (compiled code calls them from assembly):
     MyDal             ECX = character count          -> EAX = STRING payload
     MyDalPtr          ECX = payload size              -> EAX = zeroed block, kind unset
     MyDalFloatFSTP    ST0 = value, ECX = decimals (low 16) | digits (high 16)
                       -> EAX = FLOAT payload, value popped, CF clear; or, when the status
                          word shows invalid operation, zero divide or overflow
                          (status & 0x0D), CF set, ECX = status word, value left on ST0.
   They preserve every register but EAX (and ECX on the failure path of MyDalFloatFSTP).
   The regparm ones take their arguments in EAX, EDX, ECX in that order. */
#ifndef ZULENO_DYNMEM_H
#define ZULENO_DYNMEM_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

#ifndef ZU_REGPARM
#define ZU_REGPARM(n) __attribute__((regparm(n)))
#endif

/* A root descriptor: one area of slots. */
typedef struct ZU_ROOTDESC {
  uint32_t area;  /* address, or offset from a frame base / instance payload */
  uint32_t count; /* slots in the low 29 bits; ZU_ROOT_USUAL, ZU_ROOT_WEAK */
} ZU_ROOTDESC;
ZU_STATIC_ASSERT(sizeof(ZU_ROOTDESC) == 8, "root descriptor is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_ROOTDESC, area) == 0, "area at 0");
ZU_STATIC_ASSERT(offsetof(ZU_ROOTDESC, count) == 4, "count at 4");

#define ZU_ROOT_USUAL 0x80000000u      /* slots are USUALs (8 bytes), else payload pointers */
#define ZU_ROOT_WEAK 0x20000000u       /* the area keeps nothing alive */
#define ZU_ROOT_COUNT_MASK 0x1FFFFFFFu

/* A module root table: the word n, then n descriptors with absolute addresses. */
typedef struct ZU_ROOTTABLE {
  uint32_t count;
  ZU_ROOTDESC areas[1];
} ZU_ROOTTABLE;
ZU_STATIC_ASSERT(offsetof(ZU_ROOTTABLE, areas) == 4, "areas follow the count");

/* A root-stack entry. */
typedef struct ZU_KIDSTACKENTRY {
  uint32_t frame;      /* frame base address */
  uint32_t descriptor; /* address of a frame descriptor; 0 or >= 0xFF000000: skipped */
} ZU_KIDSTACKENTRY;
ZU_STATIC_ASSERT(sizeof(ZU_KIDSTACKENTRY) == 8, "root-stack entry is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_KIDSTACKENTRY, frame) == 0, "frame at 0");
ZU_STATIC_ASSERT(offsetof(ZU_KIDSTACKENTRY, descriptor) == 4, "descriptor at 4");

/* Frame descriptor: the word below, then n root descriptors whose area is an offset from
   the frame base. An area offset of 0 marks a p-code evaluation stack: its count word is
   the address of the stack's first USUAL, and the USUALs up to the frame base are roots.
   With ZU_FRAME_LOCALS the word at frame+8 holds two 16-bit counts, the larger being the
   number of local USUALs from frame+12 (frame+16 with ZU_FRAME_POINTER too); with
   ZU_FRAME_POINTER one payload pointer sits at frame+8 (frame+12 with ZU_FRAME_LOCALS). */
typedef struct ZU_FRAMEDESC {
  uint32_t flags_count;
  ZU_ROOTDESC areas[1];
} ZU_FRAMEDESC;
ZU_STATIC_ASSERT(offsetof(ZU_FRAMEDESC, areas) == 4, "areas follow the header word");
#define ZU_FRAME_LOCALS 0x80000000u
#define ZU_FRAME_POINTER 0x40000000u
#define ZU_FRAME_COUNT_MASK 0x3FFFFFFFu

#define ZU_ROOTSTACK_BYTES 8192u

/* A record of _CreateGCDump. The buffer starts with one word: capacity on entry, records
   written on return; the records follow it. */
typedef struct ZU_GCDUMPREC {
  uint32_t origin;  /* 1 root walk, 2 registered area */
  uint32_t type;    /* 3 FLOAT, 5 ARRAY, 6 OBJECT, 7 STRING */
  uint32_t payload;
  uint32_t size;    /* 8 for a FLOAT, else the block's length word */
  uint32_t slot;    /* address of the slot that refers to the block */
  char text[48];
} ZU_GCDUMPREC;
ZU_STATIC_ASSERT(sizeof(ZU_GCDUMPREC) == 68, "dump record is 68 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, origin) == 0, "origin at 0");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, type) == 4, "type at 4");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, payload) == 8, "payload at 8");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, size) == 12, "size at 12");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, slot) == 16, "slot at 16");
ZU_STATIC_ASSERT(offsetof(ZU_GCDUMPREC, text) == 20, "text at 20");

typedef void(ZU_STDCALL *ZU_NOTIFYPROC)(void);

/* --- allocation ---------------------------------------------------------------------- */
ZU_API void MyDal(void);          /* register convention, see above */
ZU_API void MyDalPtr(void);       /* register convention */
ZU_API void MyDalFloatFSTP(void); /* register convention */
ZU_API uint32_t ZU_STDCALL _DAL(uint32_t n);
ZU_API uint32_t ZU_STDCALL MyDalFloat(void);
ZU_API uint32_t ZU_STDCALL MyDalFloatVal(double value, uint32_t decimals);
ZU_API uint32_t ZU_REGPARM(2) MyReDal(uint32_t str, uint32_t len);
ZU_API uint32_t ZU_STDCALL ReDal(uint32_t str, uint32_t len);
ZU_API uint32_t ZU_STDCALL Buffer(uint32_t n);
ZU_API uint32_t ZU_STDCALL Space(uint32_t n);
ZU_API uint32_t ZU_STDCALL Mem2String(const void *src, uint32_t n);
ZU_API uint32_t ZU_STDCALL Psz2String(const char *psz);
ZU_API uint32_t ZU_REGPARM(2) MyMem2String(const void *src, uint32_t n);
ZU_API uint32_t ZU_REGPARM(1) MyPsz2String(const char *psz);
ZU_API ZU_RESULT ZU_STDCALL Psz2Usual(const char *psz);
ZU_API const char *ZU_STDCALL String2Psz(uint32_t str);
ZU_API char *ZU_STDCALL StringAlloc(uint32_t str);
ZU_API char *ZU_STDCALL PszAlloc(const char *psz);
ZU_API uint32_t ZU_REGPARM(1) _SDP(uint32_t str);
ZU_API uint32_t ZU_REGPARM(1) _FDP(uint32_t flt);
ZU_API const char *ZU_REGPARM(1) _S2P(uint32_t str);

/* --- collection and sizes ------------------------------------------------------------ */
ZU_API void ZU_STDCALL Collect(void);
ZU_API void ZU_STDCALL CollectForced(void);
ZU_API uint32_t ZU_STDCALL CollectCount(void);
ZU_API ZU_LOGIC ZU_STDCALL CollectAttempt(void);
ZU_API ZU_LOGIC ZU_STDCALL InCollect(void);
ZU_API ZU_LOGIC ZU_STDCALL IsDynPtr(const void *p);
ZU_API uint32_t ZU_STDCALL DynInfoSize(void);
ZU_API uint32_t ZU_STDCALL DynInfoUsed(void);
ZU_API uint32_t ZU_STDCALL DynInfoFree(void);
ZU_API uint32_t ZU_STDCALL DynInfoMax(void);
ZU_API uint32_t ZU_STDCALL DynSize(uint32_t steps);
ZU_API uint32_t ZU_STDCALL DynShrink(void);
ZU_API int32_t ZU_STDCALL _DynWipe(void);
ZU_API ZU_LOGIC ZU_STDCALL DynProtect(ZU_LOGIC flag);
ZU_API int32_t ZU_STDCALL OstlerInit(const ZU_ROOTTABLE *roots, const void *funcTable,
                                     uint32_t funcCount, uint32_t initCount, void *module);
ZU_API int32_t ZU_STDCALL OstlerExit(ZU_LOGIC runAxits);

/* --- roots --------------------------------------------------------------------------- */
ZU_API void ZU_STDCALL RegisterKid(void *area, uint32_t count, ZU_LOGIC usuals);
ZU_API ZU_LOGIC ZU_STDCALL UnRegisterKid(void *area);
ZU_API uint32_t ZU_STDCALL _GetRegisterKids(void);
ZU_API ZU_LOGIC ZU_STDCALL _SetRegisterKids(uint32_t n);
ZU_API ZU_KIDSTACKENTRY *ZU_REGPARM(2) INCKidStackPtr(uint32_t frame, const void *descriptor);
ZU_API void ZU_STDCALL DECKidStackPtr(void);
ZU_API ZU_KIDSTACKENTRY *ZU_STDCALL GetKidStackPtr(void);
ZU_API ZU_KIDSTACKENTRY *ZU_STDCALL GetKidStackStart(void);

/* --- axits and notifications --------------------------------------------------------- */
ZU_API void ZU_STDCALL RegisterAxit(uint32_t obj);
ZU_API ZU_LOGIC ZU_STDCALL UnRegisterAxit(uint32_t obj);
ZU_API ZU_LOGIC ZU_STDCALL AxitCalled(uint32_t obj);
ZU_API ZU_LOGIC ZU_STDCALL RegCollNotifyStart(ZU_NOTIFYPROC proc, ZU_LOGIC add);
ZU_API ZU_LOGIC ZU_STDCALL RegCollNotifyEnd(ZU_NOTIFYPROC proc, ZU_LOGIC add);

/* --- locks --------------------------------------------------------------------------- */
ZU_API void ZU_STDCALL DynLock(void);
ZU_API void ZU_STDCALL DynUnLock(void);
ZU_API uint32_t ZU_STDCALL _DynLocks(void);
ZU_API void ZU_STDCALL DynAllocStart(void);
ZU_API void ZU_STDCALL DynAllocEnd(void);

/* --- diagnostics --------------------------------------------------------------------- */
ZU_API ZU_LOGIC ZU_STDCALL _DynCheck(void);
ZU_API uint32_t ZU_STDCALL DynCheckError(void);
ZU_API uint32_t ZU_STDCALL DynCheckErrorInfo(void);
ZU_API uint32_t ZU_STDCALL DynCheckErrorSym(void);
ZU_API ZU_LOGIC ZU_STDCALL DynCheckErrorBox(void);
ZU_API uint32_t ZU_STDCALL _CreateGCDump(void *buffer, uint32_t type);
ZU_API uint32_t ZU_STDCALL DynStack2Array(void);
ZU_API uint32_t ZU_STDCALL GetThreadCount(void);
ZU_API uint32_t ZU_STDCALL Memory(int32_t selector);

/* --- modules ------------------------------------------------------------------------- */
/* A module's function table: n atom numbers, then n pairs (address, declared count). */
typedef struct ZU_FUNCENTRY {
  uint32_t address;
  uint32_t params;
} ZU_FUNCENTRY;
ZU_STATIC_ASSERT(sizeof(ZU_FUNCENTRY) == 8, "function entry is 8 bytes");

ZU_API void *ZU_STDCALL _ZULoadLibrary(const char *name);
ZU_API ZU_LOGIC ZU_STDCALL _ZUFreeLibrary(void *module);
ZU_API uint32_t ZU_STDCALL FunctionCount(void);
ZU_API uint32_t ZU_STDCALL FunctionList(void);
ZU_API uint32_t ZU_STDCALL FunctionSym2Ptr(uint32_t sym);
ZU_API uint32_t ZU_STDCALL FParamCount(uint32_t sym);
ZU_API uint32_t ZU_STDCALL FunctionPtr2Sym(uint32_t address);
ZU_API uint32_t ZU_STDCALL GetGuruArgCount(uint32_t sym);
ZU_API void ZU_STDCALL FreeGuruTab(void *module);
ZU_API void ZU_STDCALL __FreeGuruTab(void *module);
/* Address in EAX, declared parameter count in EDX. */
ZU_API uint64_t ZU_REGPARM(1) _GFA(uint32_t sym);
ZU_API ZU_RESULT ZU_STDCALL _CallSkelFunc(uint32_t sym, uint32_t array);

/* --- threads ------------------------------------------------------------------------- */
typedef uint32_t(ZU_STDCALL *ZU_THREADPROC)(void *arg);
#define ZU_CREATE_SUSPENDED 4u
ZU_API void *ZU_STDCALL CreateZUThread(void *security, uint32_t stackSize, ZU_THREADPROC start,
                                       void *arg, uint32_t flags, uint32_t *threadId);
ZU_API void ZU_STDCALL ExitZUThread(uint32_t code) __attribute__((noreturn));

ZU_END_DECLS

#endif
