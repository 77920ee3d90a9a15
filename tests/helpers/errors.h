// The error generator of the tests (the application's DEFERRORGEN): it keeps a copy of every
// error it is given and answers one static error object, so that a test can raise errors
// and then look at their records.
#pragma once

#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/usual.h>

#include <string>
#include <vector>

namespace zutest {

// An error as the generator saw it: the record, and copies of its texts, which may lie in
// the scratch area that the next error overwrites.
struct seen_error : ErrInfo {
  std::string subsystem, operation, function, arg, description;
};

inline std::vector<seen_error> errors;

// The error object the generator answers: a static instance block without a class.
alignas(4) inline uint32_t generator_object[4] = {8, 0x80 | ZU_K_OBJECT, 0, 0};

inline std::string text_or_empty(const char *p) { return p ? p : ""; }

// The predefined atom under which a module's function table registers the generator.
enum : uint32_t {
#define ZU_ATOM(n, id, s) kAtom##id = n,
#include "../../src/symbols/predefined_atoms.inc"
#undef ZU_ATOM
};

}  // namespace zutest

// Like every function of a module table, the generator may be called by any code (p-code
// too) with any arguments: it records only when it was passed the current error record.
extern "C" inline ZU_RESULT zutest_error_generator(uint32_t count, USUAL info) {
  using namespace zutest;
  if (ZU_COUNT_PASSED(count) >= 1 && info.type == ZU_T_PTR &&
      info.value == reinterpret_cast<uint32_t>(_ZUDBErrInfoPtr())) {
    const ErrInfo &e = *reinterpret_cast<const ErrInfo *>(info.value);
    seen_error s;
    static_cast<ErrInfo &>(s) = e;
    s.subsystem = text_or_empty(e.pszSubSystem);
    s.operation = text_or_empty(e.pszOperation);
    s.function = text_or_empty(e.pszFuncName);
    s.arg = text_or_empty(e.pszArg);
    s.description = text_or_empty(e.pszDescription);
    errors.push_back(s);
  }
  return ZuResult(reinterpret_cast<uint32_t>(&generator_object[2]), ZU_T_OBJECT);
}
