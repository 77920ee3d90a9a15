// Driver chains, run from a directory of their own that holds a copy of the runtime and
// the recording drivers ZULEDBF, _QUILLO, QUILLO, KORVEL and RECINH: the order of the
// RDDINIT calls for the default chain, the QUILLO chain and an explicit list, a driver
// that fills its table through RddInherit, one RDDINIT per area built, and the exit
// entries at ZUDBExit, after which the libraries are unloaded.
#include "helpers/runtime.h"

#include <zuleno/rdd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace zutest {
namespace {

class DbChain : public Runtime {
 protected:
  void SetUp() override {
    unsetenv("RECRDD_ORDER");
    unsetenv("RECRDD_KEEP");
    Runtime::SetUp();
  }
  void TearDown() override {
    Runtime::TearDown();
    unsetenv("RECRDD_ORDER");
    unsetenv("RECRDD_KEEP");
  }
  static std::string order() {
    const char *o = getenv("RECRDD_ORDER");
    return o ? o : "";
  }
  static bool use(const char *file, const uint32_t *list = nullptr) {
    std::string f = file;
    return ZUDBUseArea(1, list, f.data(), nullptr, 0, 0) == 1;
  }
  static bool mapped(const char *library) {
    std::ifstream maps("/proc/self/maps");
    std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return all.find(std::string("/") + library) != std::string::npos;
  }
  static std::string sysname() {
    char b[ZU_RDD_NAME] = {};
    ZU_AREA *a = CurrentArea();
    if (!a || ZU_RDD_SELF(a, SysName)(a, b) != 0) return "";
    return b;
  }
};

TEST_F(DbChain, TheDefaultChainLoadsTheBaseDriverFirst) {
  ASSERT_TRUE(use("ONE"));
  EXPECT_EQ("init:ZULEDBF;init:KORVEL;", order());
  EXPECT_EQ("KORVEL", sysname());  // the later driver overrides
  ASSERT_TRUE(use("TWO"));          // one RDDINIT per area, the libraries loaded once
  EXPECT_EQ("init:ZULEDBF;init:KORVEL;init:ZULEDBF;init:KORVEL;", order());
  EXPECT_EQ(2u, ZUDBRddCount(0));
}

TEST_F(DbChain, TheQuilloChainHasThreeDriversWhateverTheCase) {
  ZUDBRddSetDefault("quillo");
  ASSERT_TRUE(use("ONE"));
  EXPECT_EQ("init:ZULEDBF;init:_QUILLO;init:QUILLO;", order());
  EXPECT_EQ("QUILLO", sysname());
  // _QUILLO has no exit entry of its own and must not take ZULEDBF's.
  setenv("RECRDD_ORDER", "", 1);
  ASSERT_EQ(0, ZUDBExit());
  EXPECT_EQ("exit:QUILLO;exit:ZULEDBF;", order());
  ErrInfo t{};
  ASSERT_EQ(0, ZUDBInit(&t, sizeof t));
}

TEST_F(DbChain, AnExplicitListLoadsInItsOrderAndRddInheritKeepsTheRest) {
  const uint32_t list[3] = {2, SysAddAtom("RECINH"), SysAddAtom("_QUILLO")};
  ASSERT_TRUE(use("ONE", list));
  EXPECT_EQ("init:RECINH;init:_QUILLO;", order());
  setenv("RECRDD_ORDER", "", 1);
  const uint32_t inherit_only[2] = {1, SysAddAtom("RECINH")};
  ASSERT_TRUE(use("TWO", inherit_only));
  EXPECT_EQ("RECINH", sysname());
  // Slots RECINH left to RddInherit are the base functions.
  ZU_AREA *a = CurrentArea();
  EXPECT_EQ(reinterpret_cast<ZU_RDDFUNC>(&dbaSkip), a->ops[ZU_RDDS_Skip]);
  EXPECT_EQ(reinterpret_cast<ZU_RDDFUNC>(&dbaGoTop), a->ops[ZU_RDDS_GoTop]);
  EXPECT_EQ(-1, ZU_RDD_SELF(a, GoTop)(a));
  EXPECT_STREQ("RECINH", _ZUDBErrInfoPtr()->pszSubSystem);
}

TEST_F(DbChain, ExtensionsComeFromTheCurrentAreaOrATemporaryTableOfTheDefaultChain) {
  EXPECT_EQ(".RIX", Str(ZUDBOrdBagExt()));  // no area: a table built and freed again
  EXPECT_EQ("init:ZULEDBF;init:KORVEL;", order());
  EXPECT_EQ(nullptr, CurrentArea());
  const uint32_t list[2] = {1, SysAddAtom("RECINH")};
  EXPECT_EQ("", Str(ZUDBMemoExt(list)));  // RECINH leaves Info to the base layer
  EXPECT_EQ(".RMO", Str(ZUDBMemoExt(nullptr)));
  ASSERT_TRUE(use("ONE", list));
  EXPECT_EQ("", Str(ZUDBOrdBagExt()));  // the current area's driver answers
  EXPECT_EQ(30u, _ZUDBErrInfoPtr()->dwGenCode);
}

TEST_F(DbChain, ExitCallsEachDriverOnceAndUnloadsTheLibraries) {
  ASSERT_TRUE(use("ONE"));
  ASSERT_TRUE(use("TWO"));
  ASSERT_EQ(1, ZUDBCloseArea());
  EXPECT_TRUE(mapped("KORVEL.RDD"));
  EXPECT_TRUE(mapped("ZULEDBF.RDD"));
  setenv("RECRDD_ORDER", "", 1);
  setenv("RECRDD_KEEP", "ZULEDBF", 1);  // ZULEDBF asks to stay loaded
  ASSERT_EQ(0, ZUDBExit());
  // Newest first; each exit entry is the driver's own (never the previous driver's).
  EXPECT_EQ("exit:KORVEL;exit:ZULEDBF;", order());
  EXPECT_FALSE(mapped("KORVEL.RDD"));
  EXPECT_TRUE(mapped("ZULEDBF.RDD"));
  EXPECT_EQ(-1, ZUDBExit());  // not started any more
  ErrInfo t{};
  ASSERT_EQ(0, ZUDBInit(&t, sizeof t));  // RTExit closes the layer once more
}

}  // namespace
}  // namespace zutest
