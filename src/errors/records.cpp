// Error records built by the subsystems that post or raise their own errors (the database
// layer, the files, the page cache, the sort) and the raisers of the other subsystems: one place that knows which fields a fresh
// record sets, so that no caller clears and fills the 100 bytes field by field.
#include "errors/errors.h"

#include <zuleno/errors.h>

namespace zu::errors {

ErrInfo record(const char *subsystem, uint32_t gen, uint32_t sub, uint32_t severity) {
  ErrInfo e{};
  e.pszSubSystem = subsystem;
  e.dwGenCode = gen;
  e.dwSubCode = sub;
  e.dwSeverity = severity;
  return e;
}

int32_t post(const ErrInfo &e) {
  PutError(&e);
  return -1;
}

int32_t post_and_raise(const ErrInfo &e) {
  PutError(&e);
  return _eError();
}

ErrInfo &start_error(uint32_t gen, uint32_t sym, const char *operation) {
  MyErrorClear();
  ErrInfo &e = current();
  e.dwGenCode = gen;
  e.symFunc = sym;
  e.pszOperation = operation;
  return e;
}

}  // namespace zu::errors
