// Registered names of storage classes, by class identifier.
//
// The names come from one table of our own (class_names.cpp, listed in docs/formats.md);
// registered_name is the only way in, so that the table can give way to the settings store
// without a change to its callers.
#pragma once

#include <zuleno/ole.h>

#include <string>

namespace zu::ole {

// The registry form of a class identifier: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, capitals.
std::string clsid_text(const GUID &g);
// The registered name of the class, or "" when none is known.
std::string registered_name(const GUID &g);

}  // namespace zu::ole
