/* Text as users see it: values rendered through pictures (TRANSFORM), memo texts shown as
   lines of a given width, and the character-counting functions for Shift JIS text.

   STRING arguments and results travel as value words (the address of the first character,
   0 for the null string). Every function that returns a string builds a new STRING unless
   it says it gives the null string; arguments are never changed. */
#ifndef ZULENO_TEXTVIEW_H
#define ZULENO_TEXTVIEW_H

#include <zuleno/usual.h>

ZU_BEGIN_DECLS

/* --- pictures ------------------------------------------------------------------------ */
/* The value (LONGINT, FLOAT, DATE, STRING or LOGIC) through the picture: an optional
   function part "@" + letters up to a space, then the template. A picture that is not a
   STRING counts as empty; any other type of value gives a new empty string. */
ZU_API uint32_t ZU_STDCALL XTransform(USUAL value, USUAL picture);

ZU_END_DECLS

#endif
