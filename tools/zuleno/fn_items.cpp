// fn_items.cpp: loading native extensions into the host.
//
// LoadLib(name) and the --load option load a library of the language (a native extension
// such as examples/extension's ZUEXT.DLL) through the runtime's module loader: a bare name
// is looked for beside the runtime first, a name with a "/" is taken as a path. The library
// registers its function table when it is loaded, so its functions can be called from the
// lines compiled after that; the line that loads it cannot call them yet, because a line
// binds its calls when it is compiled. A library stays loaded until the host ends.
#include "host.h"

namespace zuhost {

bool load_library(const char *name) { return name && *name && _ZULoadLibrary(name) != nullptr; }

}  // namespace zuhost

namespace {

using namespace zuhost;

// LoadLib(name): .T. when the library was loaded (or was loaded already), .F. when it cannot
// be; a name that is not a STRING raises the type error.
ZU_RESULT load_lib(string_arg s) {
  // The name as a C string of its own: it must not move while the library starts, and a
  // zero byte inside it must not shorten it unseen.
  const std::string name(s.chars(), SLen(s));
  if (name.find('\0') != std::string::npos) return logic_result(0);
  return logic_result(load_library(name.c_str()));
}

const function kItems[] = {
    def<"LOADLIB", load_lib>("LoadLib(cName)", "Loads a native extension for the lines after this one; whether it worked"),
};

}  // namespace

ZU_HOST_FUNCTIONS(kItems);
