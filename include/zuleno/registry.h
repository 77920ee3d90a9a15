/* Persistent settings of the runtime and of applications: named string and DWORD values
   under the runtime's base key "Software\Brenlow\Zuleno Applications", per user and per
   machine. A subkey argument (null for the base key itself) adds "\" and its name; a null
   value name means the key's default value.

   Reads see the current user's values only. A write stores the value for the user and,
   where the machine's settings can be written and hold no value of that name yet, for the
   machine as well; it fails when the user's value could not be stored. A key path longer
   than 2047 bytes or a value name longer than 259 bytes is refused: the write fails, the
   read finds nothing. No function raises a runtime error. The functions are not meant to
   run on two threads at once. */
#ifndef ZULENO_REGISTRY_H
#define ZULENO_REGISTRY_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* value: a STRING (null: the empty text). */
ZU_API ZU_LOGIC ZU_STDCALL SetRTRegString(const char *subkey, const char *name, uint32_t value);
ZU_API ZU_LOGIC ZU_STDCALL SetRTRegInt(const char *subkey, const char *name, uint32_t value);
/* A new STRING; the null string when the value is absent or not a string. */
ZU_API uint32_t ZU_STDCALL QueryRTRegString(const char *subkey, const char *name);
/* The DWORD; 0 when absent or not a DWORD. */
ZU_API uint32_t ZU_STDCALL QueryRTRegInt(const char *subkey, const char *name);
/* An ARRAY of "name=value" STRINGs, one per value of the key (DWORDs in decimal, values of
   other types as "name="); the null array when the key does not exist. */
ZU_API uint32_t ZU_STDCALL QueryRTRegArray(const char *subkey);
/* Deletes a subkey of the base key with the keys below it; TRUE on success. */
ZU_API ZU_LOGIC ZU_STDCALL DeleteRTRegKey(const char *subkey);

ZU_END_DECLS

#endif
