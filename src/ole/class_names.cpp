// The table of registered storage class names (see class_names.h).
#include "ole/class_names.h"

#include <cstdio>
#include <cstring>

namespace zu::ole {
namespace {

struct class_name {
  const char *clsid;  // registry form
  const char *name;
};

// Keep in step with the table in docs/formats.md.
constexpr class_name kClassNames[] = {
    {"{0003000C-0000-0000-C000-000000000046}", "Package"},
    {"{00000315-0000-0000-C000-000000000046}", "Picture (Metafile)"},
    {"{00000316-0000-0000-C000-000000000046}", "Picture (Device Independent Bitmap)"},
    {"{00000319-0000-0000-C000-000000000046}", "Picture (Enhanced Metafile)"},
    {"{7A756C65-6E6F-4F4C-8000-000000000001}", "Zuleno Test Document"},
};

}  // namespace

std::string clsid_text(const GUID &g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::string registered_name(const GUID &g) {
  const std::string key = clsid_text(g);
  for (const class_name &c : kClassNames)
    if (key == c.clsid) return c.name;  // both in capitals
  return "";
}

}  // namespace zu::ole
