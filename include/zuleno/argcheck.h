/* The type check of one argument of a function of the language, with the type error it
   raises: the one form that the p-code machine's built-ins and the counted functions of a
   host (the zuleno host's, a native extension's) share.

   A built-in allows a substitute: the error handler's answer replaces the argument, and the
   check passes when that answer has the type. A host function that takes its arguments on
   trust allows none: the check fails and the function answers its failure value.

   The function's atom is asked for only when the check fails, since making an atom may
   allocate. C++ only (a template taking the atom's maker). */
#ifndef ZULENO_ARGCHECK_H
#define ZULENO_ARGCHECK_H
#include <zuleno/errors.h>
#include <zuleno/usual.h>

#ifdef __cplusplus
/* Whether *slot holds the type (a substitute may have replaced it). sym() answers the
   function's atom; argNum counts from 1. */
template <class Sym>
inline bool ZuWantType(USUAL *slot, uint32_t type, uint32_t argNum, bool substitute, Sym sym) {
  if (slot->type == type) return true;
  const ZU_RESULT answer = MyTypeError(sym(), *slot, argNum, type, substitute ? type : 0,
                                       substitute ? 0 : ZU_TE_NOSUBST, 0);
  if (!substitute) return false;
  *slot = ZuUsualOf(answer);
  return slot->type == type;
}
/* The same for a function whose atom is known. */
inline bool ZuWantType(USUAL *slot, uint32_t type, uint32_t argNum, bool substitute,
                       uint32_t sym) {
  return ZuWantType(slot, type, argNum, substitute, [sym] { return sym; });
}
#endif

#endif
