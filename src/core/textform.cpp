// The text form of a value for messages and error records. Types whose formatters belong
// to later subsystems (FLOAT, DATE, OBJECT and the typed numbers) give an empty text until
// those formatters exist.
#include "core/settings.h"
#include "core/values.h"

#include <cstdio>
#include <cstring>

extern "C" const char *ZU_STDCALL SysGetAtomName(uint32_t atom);

namespace zu::values {

uint32_t text_form(USUAL u, char *out, uint32_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  int n = 0;
  switch (u.type) {
    case ZU_T_NIL: n = snprintf(out, size, "NIL"); break;
    case ZU_T_LONGINT:
      return zu::settings::format_long(static_cast<int32_t>(u.value), out, size);
    case ZU_T_LOGIC: n = snprintf(out, size, "%s", u.value ? ".T." : ".F."); break;
    case ZU_T_STRING: {
      uint32_t len = string_length(u.value);
      if (len > size - 1) len = size - 1;
      if (len) memcpy(out, reinterpret_cast<const char *>(u.value), len);
      out[len] = 0;
      return len;
    }
    case ZU_T_PSZ: {
      const char *s = u.value ? reinterpret_cast<const char *>(u.value) : "";
      n = snprintf(out, size, "%s", s);
      break;
    }
    case ZU_T_SYMBOL: {
      const char *name = SysGetAtomName(u.value);
      n = snprintf(out, size, "%s", name ? name : "");
      break;
    }
    case ZU_T_ARRAY: n = snprintf(out, size, "{[%010u]0x%08X}", array_count(u.value), u.value); break;
    case ZU_T_CODEBLOCK: {
      unsigned params = u.value ? reinterpret_cast<const uint8_t *>(u.value)[-2] : 0;
      n = snprintf(out, size, "{|%03u|0x%08X}", params, u.value);
      break;
    }
    case ZU_T_PTR: n = snprintf(out, size, "0x%08X", u.value); break;
    default:
      if (u.type > ZU_T_PTR && !(u.type & ZU_T_REF))
        n = snprintf(out, size, "*** err type: 0x%08X *** ", u.type);
      break;
  }
  if (n < 0) n = 0;
  if (static_cast<uint32_t>(n) >= size) n = static_cast<int>(size - 1);
  return static_cast<uint32_t>(n);
}

}  // namespace zu::values
