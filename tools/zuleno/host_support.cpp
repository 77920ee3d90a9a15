// host_support.cpp: the registry of the host's function tables, and the names and
// synopses that HELP, completion and the generated function list show.
//
// Tables register from static constructors of their files, before main() runs; the
// registry is a function-local static so that it exists before the first of them.
#include "host.h"

#include <cctype>

namespace zuhost {

namespace {
std::vector<function> &registry() {
  static std::vector<function> fns;
  return fns;
}

std::string upper(std::string s) {
  for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}
}  // namespace

registrar::registrar(const function *items, size_t count) {
  registry().insert(registry().end(), items, items + count);
}

const std::vector<function> &all_functions() { return registry(); }

const function *find_function(const std::string &name) {
  const std::string want = upper(name);
  for (const function &f : registry())
    if (want == f.name) return &f;
  return nullptr;
}

std::string display_name(const function &f) {
  const std::string name = f.name;
  if (f.synopsis) {
    const std::string lead(f.synopsis, strnlen(f.synopsis, name.size()));
    const char after = f.synopsis[lead.size()];
    if (upper(lead) == name && (after == '(' || after == 0)) return lead;
  }
  std::string shown = name;
  for (size_t i = 1; i < shown.size(); ++i)
    shown[i] = static_cast<char>(tolower(static_cast<unsigned char>(shown[i])));
  return shown;
}

std::string synopsis_of(const function &f) {
  return f.synopsis ? std::string(f.synopsis) : display_name(f) + "(...)";
}

}  // namespace zuhost
