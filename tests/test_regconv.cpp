// The table of register-convention entries names real entry points: each row is declared by
// the public headers (or this file would not compile) and exported under its own name, and
// no entry is listed twice.
#include <gtest/gtest.h>
#include <zuleno/atoms.h>
#include <zuleno/binconv.h>
#include <zuleno/callconv.h>
#include <zuleno/convert.h>
#include <zuleno/dynmem.h>
#include <zuleno/errors.h>
#include <zuleno/memvar.h>
#include <zuleno/runtime.h>
#include <zuleno/sequence.h>
#include <zuleno/typedarith.h>

#include <dlfcn.h>

#include <set>
#include <string>

namespace {

struct entry {
  const char *name;
  const void *address;
};

const entry entries[] = {
#define ZU_REGCONV(name, header, in, out) {#name, reinterpret_cast<const void *>(&name)},
#include <zuleno/regconv.inc>
#undef ZU_REGCONV
};

TEST(RegisterConventions, EveryEntryIsExportedOnceUnderItsName) {
  std::set<std::string> names;
  for (const entry &e : entries) {
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " listed twice";
    EXPECT_EQ(e.address, dlsym(RTLD_DEFAULT, e.name)) << e.name;
  }
}

}  // namespace
