/* The item interface: how native extensions read and build values.

   An item is the address of a USUAL. The getters read a plain value out of an item and
   never raise an error: an item of another type gives that type's zero. The setters store a
   plain value into an item (both words) and return the item's address. All functions are
   standard calls.

   The collector's rule holds for extensions too: anything that allocates (the setters of
   FLOAT and STRING values, ItemGetNS, ItemArrayNew, the clones, EvalNew of a text,
   EvalLaunch) may move every dynamic value. An item that must keep its value across such a
   call is protected with ItemRegister (or lies in an area the collector knows), and a
   value word kept in a C variable is read back from its item afterwards. A setter whose
   item lies inside dynamic memory itself (an element of an array) holds collections off
   while it allocates, so the item's address stays good for that call.

   REAL8 values travel as their 64-bit pattern, as everywhere in the runtime; ZuReal8 and
   ZuReal8Bits convert. */
#ifndef ZULENO_ITEMS_H
#define ZULENO_ITEMS_H

#include <zuleno/usual.h>

#include <string.h>

ZU_BEGIN_DECLS

/* --- reading ------------------------------------------------------------------------- */
/* ItemType is declared in <zuleno/usual.h>: the type word, or 99 when it is 34 or more. */
ZU_API ZU_LOGIC ZU_STDCALL ItemGetL(const USUAL *item);
/* A FLOAT is truncated toward zero; beyond the LONGINT range it gives the nearest end of the
   range, a NaN gives 0. */
ZU_API int32_t ZU_STDCALL ItemGetNL(const USUAL *item);
/* A LONGINT or FLOAT as the pattern of a double; 0.0 for any other type. */
ZU_API uint64_t ZU_STDCALL ItemGetND(const USUAL *item);
ZU_API uint32_t ZU_STDCALL ItemGetDL(const USUAL *item);
/* Writes the DATE as eight digits YYYYMMDD and a zero byte into buffer (9 bytes at least);
   the empty date and every other type give eight blanks. Returns buffer. */
ZU_API char *ZU_STDCALL ItemGetDS(const USUAL *item, char *buffer);
/* A LONGINT or FLOAT as a new STRING of the given width and decimals, formatted as _Str
   does with both; a new empty STRING for any other type. */
ZU_API uint32_t ZU_STDCALL ItemGetNS(const USUAL *item, int32_t width, int32_t decimals);
/* A static-memory copy, zero-terminated: all length + 1 bytes of a STRING (embedded zero
   bytes included), a PSZ up to its zero byte; a 1-byte empty text for a null item, a null
   value and every other type. Null only when static memory refuses. Freed with ItemFreeC. */
ZU_API char *ZU_STDCALL ItemGetC(const USUAL *item);
/* TRUE when the copy was given back; FALSE for null and for an address that is no such
   copy (nothing is freed then). */
ZU_API ZU_LOGIC ZU_STDCALL ItemFreeC(char *copy);
/* Copies the characters of a STRING or PSZ item up to its first zero byte (and never past
   a STRING's length) into buffer, at most size bytes, without a zero byte; returns the
   number copied. Nothing is copied for a size of 0: the bound is always the caller's. */
ZU_API uint32_t ZU_STDCALL ItemCopyC(const USUAL *item, char *buffer, uint32_t size);
/* DATE, LOGIC, LONGINT, PTR: 4; FLOAT: 8; ARRAY: elements; OBJECT: payload bytes; STRING:
   length; PSZ: bytes before the zero; null values and every other type: 0. */
ZU_API uint32_t ZU_STDCALL ItemSize(const USUAL *item);
/* The element at a 1-based index; NIL when the item is no ARRAY or the index is 0 or past
   the end. */
ZU_API ZU_RESULT ZU_STDCALL ItemArrayGet(const USUAL *item, uint32_t index);
ZU_API ZU_RESULT ZU_STDCALL ItemReturn(const USUAL *item);

/* --- writing (each returns item) ----------------------------------------------------- */
ZU_API USUAL *ZU_STDCALL ItemPutL(USUAL *item, ZU_LOGIC value);
ZU_API USUAL *ZU_STDCALL ItemPutNL(USUAL *item, int32_t value);
/* A FLOAT with the SET DECIMALS decimals; +0.0 and -0.0 become the LONGINT 0. */
ZU_API USUAL *ZU_STDCALL ItemPutND(USUAL *item, double value);
/* A FLOAT read from a numeric field image of the given width and decimals (Psz2Float); the
   text is read up to its zero byte or the width, whichever comes first. */
ZU_API USUAL *ZU_STDCALL ItemPutNS(USUAL *item, const char *text, int32_t width, int32_t decimals);
ZU_API USUAL *ZU_STDCALL ItemPutDL(USUAL *item, uint32_t day);
/* A DATE from eight digits YYYYMMDD; a text of fewer than eight characters, or null, gives
   the empty date. */
ZU_API USUAL *ZU_STDCALL ItemPutDS(USUAL *item, const char *digits);
/* A new STRING copy of a zero-terminated text; the null string for an empty or null text. */
ZU_API USUAL *ZU_STDCALL ItemPutC(USUAL *item, const char *text);
/* A new STRING of n bytes from bytes; a new empty STRING for n of 0 or a null address. */
ZU_API USUAL *ZU_STDCALL ItemPutCL(USUAL *item, const void *bytes, uint32_t n);
/* A new one-dimensional ARRAY of n NIL elements. */
ZU_API ZU_RESULT ZU_STDCALL ItemArrayNew(uint32_t n);
/* Stores value at a 1-based index of an ARRAY item; nothing when the item is no ARRAY or
   the index is 0 or past the end. */
ZU_API USUAL *ZU_STDCALL ItemArrayPut(USUAL *item, uint32_t index, const USUAL *value);

/* --- protection ---------------------------------------------------------------------- */
/* Registers the item as a one-slot root area when it holds a FLOAT, ARRAY, OBJECT or
   STRING (TRUE); FALSE otherwise. The item must not lie in dynamic memory. */
ZU_API ZU_LOGIC ZU_STDCALL ItemRegister(USUAL *item);
/* Removes the item's registration, whatever it holds by now; TRUE when one was removed. */
ZU_API ZU_LOGIC ZU_STDCALL ItemRelease(USUAL *item);

/* --- clones -------------------------------------------------------------------------- */
/* A FLOAT into a new FLOAT (decimals and width kept), an ARRAY by AClone, an OBJECT into a
   new instance with the same instance values, a STRING into a new STRING; every other
   value unchanged. */
ZU_API ZU_RESULT ZU_STDCALL PClone(USUAL value);
ZU_API uint32_t ZU_STDCALL OClone(uint32_t obj);
ZU_API uint32_t ZU_STDCALL FClone(uint32_t flt);

/* --- evaluation ---------------------------------------------------------------------- */
/* A parameter node: static memory, the most recently added first. */
typedef struct ZU_EVALNODE {
  struct ZU_EVALNODE *next;
  USUAL value;
} ZU_EVALNODE;
ZU_STATIC_ASSERT(sizeof(ZU_EVALNODE) == 12, "parameter node is 12 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_EVALNODE, next) == 0, "next at 0");
ZU_STATIC_ASSERT(offsetof(ZU_EVALNODE, value) == 4, "value at 4");

/* The evaluation record, owned by the caller (on its stack, in static data or in static
   memory, never in dynamic memory), filled by EvalNew. */
typedef struct ZU_EVALINFO {
  uint32_t paramCount;
  USUAL block;
  ZU_EVALNODE *params;
} ZU_EVALINFO;
ZU_STATIC_ASSERT(sizeof(ZU_EVALINFO) == 16, "evaluation record is 16 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_EVALINFO, paramCount) == 0, "paramCount at 0");
ZU_STATIC_ASSERT(offsetof(ZU_EVALINFO, block) == 4, "block at 4");
ZU_STATIC_ASSERT(offsetof(ZU_EVALINFO, params) == 12, "params at 12");

/* Initialises the record from an item: a code block (CODEBLOCK or OBJECT) is stored and
   protected; a STRING is compiled by the macro compiler and run, and must give a code
   block, otherwise FALSE (also for a text that does not compile); any other value is stored
   as it is. TRUE when the record was initialised. */
ZU_API ZU_LOGIC ZU_STDCALL EvalNew(ZU_EVALINFO *info, const USUAL *item);
/* Appends a copy of the item as the next parameter, protected while it is in the record.
   FALSE when static memory refuses the node or the record holds 65534 parameters. */
ZU_API ZU_LOGIC ZU_STDCALL EvalPutParam(ZU_EVALINFO *info, const USUAL *item);
/* Evaluates the block with the parameters in the order they were added and returns its
   result. When the block leaves through BREAK (an error that the program's error block
   ends by BREAK, for one), the record is released on the way out, so nothing it holds is
   left registered; a later EvalRelease of it does nothing more. */
ZU_API ZU_RESULT ZU_STDCALL EvalLaunch(ZU_EVALINFO *info);
/* Releases the block and every parameter and empties the record; FALSE for null. */
ZU_API ZU_LOGIC ZU_STDCALL EvalRelease(ZU_EVALINFO *info);

/* --- argument routines --------------------------------------------------------------- */
/* item must hold a reference to a USUAL variable (type 0x93): a NIL variable receives
   *dflt, which is returned; otherwise the reference is returned. Anything else raises the
   argument type error of DEFAULT (argument 1, expecting USUAL). */
ZU_API ZU_RESULT ZU_STDCALL Default(USUAL *item, const USUAL *dflt);
/* Passes when the item holds the required type; a reference passes when it refers to that
   type, and a reference to a USUAL variable when the variable holds that type or, holding
   NIL, receives the type's empty value; an OBJECT passes when its class name is the
   required symbol. Anything else raises the argument type error of ENFORCETYPE. */
ZU_API void ZU_STDCALL EnforceType(USUAL *item, uint32_t required);
/* Passes for LONGINT and FLOAT, references to numeric variables of every kind, and a
   reference to a USUAL variable that holds a number (or NIL, which becomes the LONGINT 0).
   Anything else raises the argument type error of ENFORCENUMERIC and sets the item (the
   USUAL variable, for such a reference) to the LONGINT 0. */
ZU_API void ZU_STDCALL EnforceNumeric(USUAL *item);
/* _PGE(value, low), then _PGE(high, value): the first result when it is FALSE, else the
   second. */
ZU_API ZU_RESULT ZU_STDCALL Between(USUAL value, USUAL low, USUAL high);
/* Counted: TRUE when the first argument equals a later one by _PEQ (InListExact: exact
   equality, _PEEQ), tested in order; FALSE with fewer than two arguments. */
ZU_API ZU_RESULT ZU_CDECL InList(uint32_t count, ...);
ZU_API ZU_RESULT ZU_CDECL InListExact(uint32_t count, ...);

/* --- doubles ------------------------------------------------------------------------- */
static inline double ZuReal8(uint64_t bits) {
  double d;
  memcpy(&d, &bits, sizeof d);
  return d;
}
static inline uint64_t ZuReal8Bits(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

ZU_END_DECLS

#endif
