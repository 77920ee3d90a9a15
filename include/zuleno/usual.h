/* The dynamically typed value of the language and the header of every block that holds one.

   A USUAL is two 32-bit words, the value word first (lower address), the type word after it.
   A function that returns a USUAL returns it as one 64-bit integer: the value word in the low
   half (EAX), the type word in the high half (EDX). Only the low byte of the type word holds
   the type; bit 0x80 marks a reference (the value word is then the address of a USUAL).

   FLOAT, STRING, ARRAY and OBJECT values point at a payload in a block; the 8-byte block
   header lies immediately before the payload. Every STRING, constant or collected, has its
   length at payload-8 and a zero byte after its last character. */
#ifndef ZULENO_USUAL_H
#define ZULENO_USUAL_H

#include <zuleno/base.h>
#include <stddef.h>

ZU_BEGIN_DECLS

typedef struct USUAL {
  uint32_t value;
  uint32_t type;
} USUAL;
ZU_STATIC_ASSERT(sizeof(USUAL) == 8, "USUAL is 8 bytes");
ZU_STATIC_ASSERT(offsetof(USUAL, value) == 0, "value word first");
ZU_STATIC_ASSERT(offsetof(USUAL, type) == 4, "type word second");

/* A USUAL as a function result: value in the low half, type in the high half. */
typedef uint64_t ZU_RESULT;

enum {
  ZU_T_NIL = 0,
  ZU_T_LONGINT = 1,
  ZU_T_DATE = 2,
  ZU_T_FLOAT = 3,
  ZU_T_FIXED = 4,
  ZU_T_ARRAY = 5,
  ZU_T_OBJECT = 6,
  ZU_T_STRING = 7,
  ZU_T_LOGIC = 8,
  ZU_T_CODEBLOCK = 9,
  ZU_T_SYMBOL = 10,
  ZU_T_BYTE = 11,
  ZU_T_SHORTINT = 12,
  ZU_T_WORD = 13,
  ZU_T_DWORD = 14,
  ZU_T_REAL4 = 15,
  ZU_T_REAL8 = 16,
  ZU_T_PSZ = 17,
  ZU_T_PTR = 18,
  ZU_T_USUAL = 19,
  ZU_T_UNKNOWN = 20,
  ZU_T_AT = 21,
  ZU_T_CLASSOBJECT = 22,
  ZU_T_REF = 0x80 /* flag: the value word is the address of the referenced USUAL */
};

/* Kinds of blocks in the low 7 bits of the kind byte. */
enum {
  ZU_K_STRING = 0,
  ZU_K_OBJECT = 2,
  ZU_K_ARRAY = 4,
  ZU_K_FLOAT = 8,
  ZU_K_ARRAYPAGE = 10,
  ZU_K_FIXED = 0x80 /* flag: not in the collected space, never moved */
};

/* Flags byte of the block header. */
enum {
  ZU_BF_AXIT_REGISTERED = 0x80,
  ZU_BF_AXIT_DONE = 0x04,
  ZU_BF_OLD_MARK = 0x02
};

/* Space stamp of a block that the collector has moved; its payload's first word then holds
   the new payload address. */
#define ZU_SPACE_FORWARDED 0xFFFDu

typedef struct ZU_BLOCKHDR {
  uint32_t length; /* STRING: characters; ARRAY/OBJECT: payload bytes; FLOAT: see below */
  uint8_t kind;
  uint8_t flags;
  uint16_t space;
} ZU_BLOCKHDR;
ZU_STATIC_ASSERT(sizeof(ZU_BLOCKHDR) == 8, "block header is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_BLOCKHDR, length) == 0, "length at payload-8");
ZU_STATIC_ASSERT(offsetof(ZU_BLOCKHDR, kind) == 4, "kind at payload-4");
ZU_STATIC_ASSERT(offsetof(ZU_BLOCKHDR, flags) == 5, "flags at payload-3");
ZU_STATIC_ASSERT(offsetof(ZU_BLOCKHDR, space) == 6, "space stamp at payload-2");

/* A FLOAT block's header keeps the display decimals at payload-8 and the display width at
   payload-6 in place of the length word. A width of 0 means none is set. */
typedef struct ZU_FLOATHDR {
  uint16_t decimals;
  uint16_t digits;
  uint8_t kind;
  uint8_t flags;
  uint16_t space;
} ZU_FLOATHDR;
ZU_STATIC_ASSERT(sizeof(ZU_FLOATHDR) == 8, "float header is 8 bytes");
ZU_STATIC_ASSERT(offsetof(ZU_FLOATHDR, decimals) == 0, "decimals at payload-8");
ZU_STATIC_ASSERT(offsetof(ZU_FLOATHDR, digits) == 2, "digits at payload-6");

/* A FLOAT block as it stands in static data: header then the double. */
typedef struct ZU_FLOATBLOCK {
  ZU_FLOATHDR hdr;
  double value;
} __attribute__((packed, aligned(4))) ZU_FLOATBLOCK;
ZU_STATIC_ASSERT(sizeof(ZU_FLOATBLOCK) == 16, "float block is 16 bytes");

static inline const ZU_BLOCKHDR *ZuBlockHeader(uint32_t payload) {
  return (const ZU_BLOCKHDR *)(uintptr_t)(payload - 8);
}
static inline ZU_RESULT ZuResult(uint32_t value, uint32_t type) {
  return ((uint64_t)type << 32) | value;
}
static inline USUAL ZuUsualOf(ZU_RESULT r) {
  USUAL u;
  u.value = (uint32_t)r;
  u.type = (uint32_t)(r >> 32);
  return u;
}

/* Published FLOAT constants: payload addresses of static FLOAT blocks set up by RTInit. */
ZU_API extern double *zuflFloatNull_RT;
ZU_API extern double *zuflFloatOne_RT;
ZU_API extern double *zuflFloatMax_RT;
ZU_API extern double *zuflFloatTemp1_RT;
ZU_API extern double *zuflFloatTemp2_RT;

/* Value inquiries. */
ZU_API ZU_LOGIC ZU_STDCALL IsNil(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsLong(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsDate(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsFloat(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsArray(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsObject(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsString(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsLogic(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsSymbol(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsPtr(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsNumeric(USUAL u);
ZU_API ZU_LOGIC ZU_STDCALL IsCodeBlock(USUAL u);
ZU_API uint32_t ZU_STDCALL UsualType(USUAL u);
ZU_API uint32_t ZU_STDCALL ItemType(const USUAL *pu);
ZU_API uint32_t ZU_STDCALL TypeString(uint32_t type);
ZU_API uint32_t ZU_STDCALL ValType(USUAL u);
ZU_API uint32_t ZU_STDCALL Len(USUAL u);
ZU_API uint32_t ZU_STDCALL SLen(uint32_t str);
ZU_API uint32_t ZU_STDCALL ALen(uint32_t arr);
ZU_API uint32_t ZU_STDCALL PszLen(const char *psz);
ZU_API ZU_LOGIC ZU_STDCALL Empty(USUAL u);
ZU_API ZU_RESULT ZU_STDCALL EmptyUsual(uint32_t type);

ZU_END_DECLS

#endif
