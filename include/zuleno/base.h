/* Linkage and calling-convention macros shared by every public header of the runtime.
   The runtime is ILP32 only: a pointer, a word and a value word are all 32 bits. */
#ifndef ZULENO_BASE_H
#define ZULENO_BASE_H

#include <stdint.h>

#ifdef __cplusplus
#define ZU_EXTERN_C extern "C"
#define ZU_BEGIN_DECLS extern "C" {
#define ZU_END_DECLS }
#define ZU_STATIC_ASSERT static_assert
#else
#define ZU_EXTERN_C
#define ZU_BEGIN_DECLS
#define ZU_END_DECLS
#define ZU_STATIC_ASSERT _Static_assert
#endif

/* Exported names are exactly the documented ones: C linkage, default visibility. */
#define ZU_API __attribute__((visibility("default")))
/* Standard call: the callee removes its arguments. ELF adds no decoration to the name. */
#define ZU_STDCALL __attribute__((stdcall))
/* The counted convention is cdecl: a 32-bit count word, then the USUALs by value. */
#define ZU_CDECL __attribute__((cdecl))

ZU_STATIC_ASSERT(sizeof(void *) == 4, "the Zuleno runtime is 32-bit only");

typedef uint32_t ZU_LOGIC; /* 0 FALSE, 1 TRUE */

#endif
