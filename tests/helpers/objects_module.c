/* A library of the language for the class-removal tests: its start function declares a
   class LIBOBJ (as a subclass of the class it is given) from the library's own code, so
   that the class belongs to this module, with an AXIT method that reports to the test.
   Built as its own shared object (libzuobjmod.so), not into the test helpers. */
#include <zuleno/atoms.h>
#include <zuleno/objects.h>

#include <stddef.h>

static void (*report_axit)(uint32_t self);

/* Entered over the sender's frame: the stack is realigned (see zuleno/objects.h). */
__attribute__((force_align_arg_pointer)) static ZU_RESULT ZU_CDECL lib_axit(uint32_t count,
                                                                             uint32_t self, ...) {
  (void)count;
  if (report_axit) report_axit(self);
  return 0;
}

ZU_API int32_t zuobjmod_start(uint32_t super_sym, void (*on_axit)(uint32_t self)) {
  report_axit = on_axit;
  uint32_t cls = SysAddAtom("LIBOBJ");
  if (DeclareClass(cls, super_sym, 16, 0, NULL, 0, 0) != 0) return -1;
  return DeclareMethod(cls, 118 /* AXIT */, ZU_METHOD_KIND(ZU_MK_METHOD, 0), (void *)lib_axit, 0);
}
