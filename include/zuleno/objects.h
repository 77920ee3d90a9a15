/* Classes, method tables, instances, message send and instance variables by name.

   The class table is a hash table of class descriptors keyed by class SYMBOL (symbol
   modulo the bucket count). A class descriptor owns a 127-bucket method table and an
   instance-variable table; both hold the inherited entries as copies made when the class
   was declared, so a lookup never walks the superclass chain.

   An instance is an OBJECT block: word 0 the class's dispatch value, word 1 the class
   descriptor, the instance variables at their offsets after them.

   The method frame. A method is entered with the count word at frame+8 (low 16 bits: the
   arguments passed after Self; high 16 bits: the parameters it declares), Self as one
   dword (the object pointer) at frame+12, and argument n at frame+8+8n. A method written
   in C is an ordinary cdecl function of the shape
       ZU_RESULT ZU_CDECL m(uint32_t count, uint32_t self, USUAL a1, USUAL a2, ...);
   that returns its USUAL in EAX:EDX and leaves its arguments to the caller. A send that
   reuses the sender's frame enters the method with the stack 8 bytes off the 16-byte
   alignment a C compiler assumes at entry: a method written in C realigns
   (force_align_arg_pointer) and reads its arguments as parameters, not through its frame
   pointer.

   Send, _SendSelf, SendClass and CreateInstance are called by compiled code and remove part
   of their own arguments (Send and _SendSelf the count word and the receiver, 12 bytes;
   SendClass also the selector, 20 bytes; CreateInstance the count word, 4 bytes); their
   callers restore the stack pointer from their own frame. C code calls CSend, CSendClass
   and CCreateInstance, which restore their own stack. */
#ifndef ZULENO_OBJECTS_H
#define ZULENO_OBJECTS_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* A method entry; chains are hashed by method symbol modulo 127. */
typedef struct MethodEntry {
  struct MethodEntry *next;
  uint32_t symMethod;
  uint32_t nParams; /* declared parameter count */
  uint32_t level;   /* visibility level: 0 reachable by every send */
  void *entry;      /* entry address of the method */
} MethodEntry;
ZU_STATIC_ASSERT(sizeof(MethodEntry) == 20, "method entry is 20 bytes");
ZU_STATIC_ASSERT(offsetof(MethodEntry, next) == 0, "next");
ZU_STATIC_ASSERT(offsetof(MethodEntry, symMethod) == 4, "symMethod");
ZU_STATIC_ASSERT(offsetof(MethodEntry, nParams) == 8, "nParams");
ZU_STATIC_ASSERT(offsetof(MethodEntry, level) == 12, "level");
ZU_STATIC_ASSERT(offsetof(MethodEntry, entry) == 16, "entry");

/* One name that can be read or written on an instance: a stored variable, or a name served
   by ACCESS/ASSIGN methods only (stored 0). */
typedef struct IVarEntry {
  struct IVarEntry *next;
  uint32_t symIVar;
  uint32_t offset;     /* byte offset of the value inside the instance */
  uint32_t stored;     /* non-zero: the variable has storage in the instance */
  uint32_t type;       /* type code 0-19 (19 USUAL), or the SYMBOL of a class */
  uint32_t visibility; /* 1 to 4; 4 readable and writable from outside the class */
  void *assign;        /* ASSIGN method, or null */
  void *access;        /* ACCESS method, or null */
  uint32_t params;     /* low 16 bits ASSIGN's declared parameters, high 16 ACCESS's */
  uint32_t levels;     /* low 16 bits ASSIGN's visibility level, high 16 ACCESS's */
} IVarEntry;
ZU_STATIC_ASSERT(sizeof(IVarEntry) == 40, "ivar entry is 40 bytes");
ZU_STATIC_ASSERT(offsetof(IVarEntry, next) == 0, "next");
ZU_STATIC_ASSERT(offsetof(IVarEntry, symIVar) == 4, "symIVar");
ZU_STATIC_ASSERT(offsetof(IVarEntry, offset) == 8, "offset");
ZU_STATIC_ASSERT(offsetof(IVarEntry, stored) == 12, "stored");
ZU_STATIC_ASSERT(offsetof(IVarEntry, type) == 16, "type");
ZU_STATIC_ASSERT(offsetof(IVarEntry, visibility) == 20, "visibility");
ZU_STATIC_ASSERT(offsetof(IVarEntry, assign) == 24, "assign");
ZU_STATIC_ASSERT(offsetof(IVarEntry, access) == 28, "access");
ZU_STATIC_ASSERT(offsetof(IVarEntry, params) == 32, "params");
ZU_STATIC_ASSERT(offsetof(IVarEntry, levels) == 36, "levels");

/* Flags of a class descriptor. */
enum { ZU_CF_HAS_INIT = 1, ZU_CF_REDECLARED = 2 };
#define ZU_METHOD_BUCKETS 127u

/* Kinds of DeclareMethod (low 16 bits of kindAndLevel; the level is the high 16 bits). */
enum { ZU_MK_METHOD = 0, ZU_MK_ACCESS = 1, ZU_MK_ASSIGN = 2 };
#define ZU_METHOD_KIND(kind, level) (((uint32_t)(level) << 16) | ((uint32_t)(kind) & 0xFFFFu))

typedef struct ClassDesc {
  struct ClassDesc *next;       /* next descriptor in the same bucket */
  uint32_t symClass;            /* the class name */
  uint32_t instanceSize;        /* bytes of an instance, the two header words included */
  uint32_t subclassCount;       /* direct subclasses */
  uint32_t methodCount;         /* entries of the method table */
  uint32_t methodBuckets;       /* always 127 */
  uint32_t ivarCount;           /* ivar entries, inherited ones included */
  uint32_t ivarBuckets;         /* 3n-1 (n even) or 3n (n odd), at least 127 */
  uint32_t flags;               /* ZU_CF_HAS_INIT, ZU_CF_REDECLARED */
  uint32_t module;              /* base address of the module that declared the class */
  uint32_t declaredWord;        /* kept, never interpreted */
  void *initialiser;            /* sets this class's own variables' initial values, or null */
  uint32_t dispatch;            /* written into word 0 of every instance */
  uint32_t superDispatch;       /* the superclass's dispatch value */
  IVarEntry **ivarTable;        /* ivarBuckets chain heads */
  MethodEntry **methodTable;    /* 127 chain heads */
  struct ClassDesc *superclass; /* or null */
  struct ClassDesc *firstSubclass;
  struct ClassDesc *nextSibling;
} ClassDesc;
ZU_STATIC_ASSERT(sizeof(ClassDesc) == 76, "class descriptor is 76 bytes");
ZU_STATIC_ASSERT(offsetof(ClassDesc, next) == 0, "next");
ZU_STATIC_ASSERT(offsetof(ClassDesc, symClass) == 4, "symClass");
ZU_STATIC_ASSERT(offsetof(ClassDesc, instanceSize) == 8, "instanceSize");
ZU_STATIC_ASSERT(offsetof(ClassDesc, subclassCount) == 12, "subclassCount");
ZU_STATIC_ASSERT(offsetof(ClassDesc, methodCount) == 16, "methodCount");
ZU_STATIC_ASSERT(offsetof(ClassDesc, methodBuckets) == 20, "methodBuckets");
ZU_STATIC_ASSERT(offsetof(ClassDesc, ivarCount) == 24, "ivarCount");
ZU_STATIC_ASSERT(offsetof(ClassDesc, ivarBuckets) == 28, "ivarBuckets");
ZU_STATIC_ASSERT(offsetof(ClassDesc, flags) == 32, "flags");
ZU_STATIC_ASSERT(offsetof(ClassDesc, module) == 36, "module");
ZU_STATIC_ASSERT(offsetof(ClassDesc, declaredWord) == 40, "declaredWord");
ZU_STATIC_ASSERT(offsetof(ClassDesc, initialiser) == 44, "initialiser");
ZU_STATIC_ASSERT(offsetof(ClassDesc, dispatch) == 48, "dispatch");
ZU_STATIC_ASSERT(offsetof(ClassDesc, superDispatch) == 52, "superDispatch");
ZU_STATIC_ASSERT(offsetof(ClassDesc, ivarTable) == 56, "ivarTable");
ZU_STATIC_ASSERT(offsetof(ClassDesc, methodTable) == 60, "methodTable");
ZU_STATIC_ASSERT(offsetof(ClassDesc, superclass) == 64, "superclass");
ZU_STATIC_ASSERT(offsetof(ClassDesc, firstSubclass) == 68, "firstSubclass");
ZU_STATIC_ASSERT(offsetof(ClassDesc, nextSibling) == 72, "nextSibling");

/* One own instance variable as DeclareClass takes it: five dwords. */
typedef struct ZU_IVARDECL {
  uint32_t symIVar;
  uint32_t offset;
  uint32_t type;
  uint32_t stored;
  uint32_t visibility;
} ZU_IVARDECL;
ZU_STATIC_ASSERT(sizeof(ZU_IVARDECL) == 20, "ivar descriptor is five dwords");

/* The instance initialiser is entered with EBP pointing at a frame whose Self slot
   (EBP+12) holds the instance; it must leave EBP, EBX, ESI and EDI as it found them and
   return with a plain ret. */

/* --- declaration ---------------------------------------------------------------------- */
/* Followed by nIvars ZU_IVARDECLs passed by value (five dwords each). 0, or -1. */
ZU_API int32_t ZU_CDECL DeclareClass(uint32_t classSym, uint32_t superSym, uint32_t instanceSize,
                                     uint32_t declaredWord, void *initialiser,
                                     uint32_t dispatch, uint32_t nIvars, ...);
ZU_API int32_t ZU_STDCALL DeclareMethod(uint32_t classSym, uint32_t methodSym,
                                        uint32_t kindAndLevel, void *entry, uint32_t nParams);

/* --- instances ------------------------------------------------------------------------ */
/* Counted: the class SYMBOL (or a PTR to a class descriptor), then INIT's arguments.
   Removes its count word itself (see above). */
ZU_API ZU_RESULT ZU_CDECL CreateInstance(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL CCreateInstance(uint32_t count, ...);
/* Counted: [obj]. The current system object (NIL when none); installs obj when given. */
ZU_API ZU_RESULT ZU_CDECL SysObject(uint32_t count, ...);

/* --- queries -------------------------------------------------------------------------- */
ZU_API ZU_LOGIC ZU_STDCALL IsClass(uint32_t classSym);
ZU_API uint32_t ZU_STDCALL ClassName(uint32_t obj);
ZU_API ZU_LOGIC ZU_STDCALL IsInstanceOf(uint32_t obj, uint32_t classSym);
ZU_API ZU_LOGIC ZU_STDCALL IsInstanceOfUsual(USUAL u, uint32_t classSym);
ZU_API ZU_LOGIC ZU_STDCALL CheckInstanceOf(uint32_t obj, uint32_t classSym);
ZU_API ZU_LOGIC ZU_STDCALL IsClassOf(uint32_t classSym, uint32_t ofClassSym);
ZU_API ZU_LOGIC ZU_STDCALL IsMethodOf(uint32_t obj, uint32_t methodSym);
ZU_API ZU_LOGIC ZU_STDCALL IsMethodClass(uint32_t classSym, uint32_t methodSym);
ZU_API ZU_LOGIC ZU_STDCALL IsMethodUsual(USUAL u, uint32_t methodSym);
ZU_API ZU_LOGIC ZU_STDCALL IsAccess(uint32_t obj, uint32_t ivarSym);
ZU_API ZU_LOGIC ZU_STDCALL IsAssign(uint32_t obj, uint32_t ivarSym);
ZU_API uint32_t ZU_STDCALL IVarGetInfo(uint32_t obj, uint32_t ivarSym);
ZU_API uint32_t ZU_STDCALL IVarPutInfo(uint32_t obj, uint32_t ivarSym);
ZU_API uint32_t ZU_STDCALL MParamCount(uint32_t classSym, uint32_t methodSym);
ZU_API ClassDesc *ZU_STDCALL __GetClassPtr(uint32_t classSym);
ZU_API uint32_t *ZU_STDCALL __ObjectCastClassPtr(uint32_t *area, const ClassDesc *cls);
ZU_API void *ZU_STDCALL __MethodPtr(uint32_t obj, uint32_t methodSym);
ZU_API void *ZU_STDCALL __MethodPtrClass(uint32_t classSym, uint32_t methodSym);
ZU_API void *ZU_STDCALL __AccessPtr(uint32_t obj, uint32_t ivarSym);
ZU_API void *ZU_STDCALL __AccessPtrClass(uint32_t classSym, uint32_t ivarSym);
ZU_API void *ZU_STDCALL __AssignPtr(uint32_t obj, uint32_t ivarSym);
ZU_API void *ZU_STDCALL __AssignPtrClass(uint32_t classSym, uint32_t ivarSym);
ZU_API uint32_t ZU_STDCALL ClassCount(void);

/* --- lists (new ARRAYs; names of a table in bucket order, then chain order) ------------ */
ZU_API ZU_RESULT ZU_STDCALL ClassTree(uint32_t obj);
ZU_API ZU_RESULT ZU_STDCALL ClassTreeClass(uint32_t classSym);
ZU_API ZU_RESULT ZU_STDCALL ClassList(void);
ZU_API ZU_RESULT ZU_STDCALL OOPTree(uint32_t obj);
ZU_API ZU_RESULT ZU_STDCALL OOPTreeClass(uint32_t classSym);
ZU_API ZU_RESULT ZU_STDCALL IvarList(uint32_t obj);
ZU_API ZU_RESULT ZU_STDCALL IvarListClass(uint32_t classSym);
ZU_API ZU_RESULT ZU_STDCALL MethodList(uint32_t obj);
ZU_API ZU_RESULT ZU_STDCALL MethodListClass(uint32_t classSym);
ZU_API ZU_RESULT ZU_STDCALL Object2Array(uint32_t obj);

/* --- module unloading ------------------------------------------------------------------ */
/* FreeGuruTab and __FreeGuruTab are declared with the module registry (zuleno/dynmem.h). */

/* --- message send ------------------------------------------------------------------------ */
/* Counted: receiver, selector SYMBOL, arguments. Compiled code only (see above). */
ZU_API ZU_RESULT ZU_CDECL Send(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _SendSelf(uint32_t count, ...);
/* Counted: receiver, selector SYMBOL, class SYMBOL, arguments. Compiled code only. */
ZU_API ZU_RESULT ZU_CDECL SendClass(uint32_t count, ...);
/* The same for C callers: they restore their own stack. */
ZU_API ZU_RESULT ZU_CDECL CSend(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL CSendClass(uint32_t count, ...);

/* The last lookup: its symbol, the selector the last send did not find, the entry found. */
ZU_API uint32_t ZU_STDCALL __LastMethod(void);
ZU_API uint32_t ZU_STDCALL NoMethod(void);
ZU_API void *ZU_STDCALL __LastMethodPtr(void);

/* --- instance variables by name ------------------------------------------------------------ */
ZU_API ZU_RESULT ZU_STDCALL IVarGet(uint32_t obj, uint32_t ivarSym);
ZU_API ZU_RESULT ZU_STDCALL IVarPut(uint32_t obj, uint32_t ivarSym, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL IVarGetSelf(uint32_t obj, uint32_t ivarSym);
ZU_API ZU_RESULT ZU_STDCALL IVarPutSelf(uint32_t obj, uint32_t ivarSym, USUAL value);
ZU_API ZU_RESULT ZU_STDCALL IVarGetSuper(uint32_t obj, uint32_t ivarSym, uint32_t classSym);
ZU_API ZU_RESULT ZU_STDCALL IVarPutSuper(uint32_t obj, uint32_t ivarSym, USUAL value,
                                         uint32_t classSym);
/* Counted: receiver OBJECT, ivar SYMBOL, (for Put the value,) (for Super the class SYMBOL,)
   then further arguments handed to the ACCESS or ASSIGN method. */
ZU_API ZU_RESULT ZU_CDECL _IVarGetCollection(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _IVarPutCollection(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _IVarGetSelfCollection(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _IVarPutSelfCollection(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _IVarGetSuperCollection(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL _IVarPutSuperCollection(uint32_t count, ...);

ZU_END_DECLS

#endif
