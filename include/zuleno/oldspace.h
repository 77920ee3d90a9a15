/* Old space: copies of FLOAT, STRING, ARRAY and OBJECT values that keep their address until
   the program frees them. A copy has the payload layout and the block header of a dynamic
   value with kind bit 0x80 set (STRING 0x80, OBJECT 0x82, ARRAY 0x84, FLOAT 0x88, array page
   0x8A). The collector never moves or frees a copy; it reaches every live old-space ARRAY
   and OBJECT at each collection, so the dynamic values they hold stay alive and the
   references to them are kept current.

   An ARRAY copy shares its elements with the source (elements that refer to dynamic values
   keep referring to them); an OBJECT copy owns old-space copies of the FLOAT, STRING, ARRAY
   and OBJECT values of its instance variables, and freeing it frees them too.

   The copy functions return null when the value is null or static memory refuses. The free
   functions do nothing for null and raise the pointer error (argument 1) for anything that
   is not a live old-space value of their kind, freeing nothing; a value freed once is no
   longer old space. A reference still held to a freed value dangles. */
#ifndef ZULENO_OLDSPACE_H
#define ZULENO_OLDSPACE_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* (0, NIL) for a type other than FLOAT, ARRAY, OBJECT and STRING. */
ZU_API ZU_RESULT ZU_STDCALL DynToOldSpace(USUAL value);
ZU_API uint32_t ZU_STDCALL DynToOldSpaceFloat(uint32_t flt);
ZU_API uint32_t ZU_STDCALL DynToOldSpaceString(uint32_t str);
ZU_API uint32_t ZU_STDCALL DynToOldSpaceArray(uint32_t arr);
ZU_API uint32_t ZU_STDCALL DynToOldSpaceObject(uint32_t obj);

/* TRUE for a live old-space value of the type; a PTR is TRUE when it is not null and lies
   outside the active semispace. */
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpace(USUAL value);
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceFloat(uint32_t flt);
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceString(uint32_t str);
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceArray(uint32_t arr);
ZU_API ZU_LOGIC ZU_STDCALL IsOldSpaceObject(uint32_t obj);

/* OldSpaceFree takes an old-space value of any kind. */
ZU_API void ZU_STDCALL OldSpaceFree(USUAL value);
ZU_API void ZU_STDCALL OldSpaceFreeFloat(uint32_t flt);
ZU_API void ZU_STDCALL OldSpaceFreeString(uint32_t str);
ZU_API void ZU_STDCALL OldSpaceFreeArray(uint32_t arr);
ZU_API void ZU_STDCALL OldSpaceFreeObject(uint32_t obj);

ZU_END_DECLS

#endif
