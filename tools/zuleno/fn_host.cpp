// fn_host.cpp: the host's own functions: the arguments of the script, and ARRAY.
//
// The arguments are kept as converted texts of the runtime's code page; each call of ARGS
// makes a new ARRAY of new STRINGs, so that a program may change what it got.
#include "host.h"

namespace zuhost {

namespace {
std::vector<std::string> script_args;

// The ARRAY being filled: a registered root, since every STRING put into it allocates.
USUAL building[1];
bool building_registered;

ZU_RESULT args_array() {
  if (!building_registered) {
    RegisterKid(building, 1, 1);
    building_registered = true;
  }
  const uint32_t n = static_cast<uint32_t>(script_args.size());
  building[0] = USUAL{ArrayCreate(n), ZU_T_ARRAY};
  if (!building[0].value) return nil();
  for (uint32_t i = 0; i < n; ++i) {
    const std::string &a = script_args[i];
    const uint32_t s = Mem2String(a.data(), static_cast<uint32_t>(a.size()));
    // Read back after the allocation, which may have moved the ARRAY.
    ArrayPut(building[0].value, i + 1, USUAL{s, ZU_T_STRING});
  }
  const USUAL done = building[0];
  building[0] = USUAL{0, ZU_T_NIL};
  return ZuResult(done.value, ZU_T_ARRAY);
}

const function kHost[] = {
    def<"ARGS", args_array>("Args()", "The arguments after the script's name on the command line, as an ARRAY of strings"),
    def<"ARGCOUNT", [] { return long_result(static_cast<uint32_t>(script_args.size())); }>("ArgCount()", "The number of the script's arguments"),
    {"ARRAY", ArrayNew, "Array(nCount, [nCount2...])",
     "A new ARRAY of nCount NILs; more counts make nested arrays"},
};

}  // namespace

ZU_HOST_FUNCTIONS(kHost);

void set_script_args(std::vector<std::string> args) { script_args = std::move(args); }

}  // namespace zuhost
