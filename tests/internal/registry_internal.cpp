// The index-locking switches that the database layer reads from the settings store at its
// start-up and that IndexHPLock and NewIndexLock read and write: their value names, the
// DWORDs 1 and 0, and "not 0 means on" for values a person wrote.
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <zuleno/registry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace st = zu::platform::settings;

namespace {

class IndexSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zu-switches-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir = tmpl;
    setenv("XDG_CONFIG_HOME", (dir + "/user").c_str(), 1);
    setenv("ZU_MACHINE_CONFIG_DIR", (dir + "/machine").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string dir;
};

TEST_F(IndexSwitches, AreTheDwordValuesOfTheBaseKey) {
  EXPECT_FALSE(st::read_index_switch(st::index_switch::hp_lock)) << "absent is off";
  EXPECT_FALSE(st::read_index_switch(st::index_switch::new_index_lock_offset));

  EXPECT_TRUE(st::write_index_switch(st::index_switch::hp_lock, true));
  EXPECT_EQ(1u, QueryRTRegInt(nullptr, "HPLock"));
  EXPECT_TRUE(st::read_index_switch(st::index_switch::hp_lock));
  EXPECT_FALSE(st::read_index_switch(st::index_switch::new_index_lock_offset));

  EXPECT_TRUE(st::write_index_switch(st::index_switch::new_index_lock_offset, true));
  EXPECT_TRUE(st::write_index_switch(st::index_switch::hp_lock, false));
  EXPECT_EQ(0u, QueryRTRegInt(nullptr, "HPLock"));
  EXPECT_EQ(1u, QueryRTRegInt(nullptr, "NewIndexLockOffset"));
  EXPECT_FALSE(st::read_index_switch(st::index_switch::hp_lock));

  // Any value but 0 is on; a value of another type is off.
  SetRTRegInt(nullptr, "HPLock", 0x100);
  EXPECT_TRUE(st::read_index_switch(st::index_switch::hp_lock));
  SetRTRegString(nullptr, "NewIndexLockOffset", 0);
  EXPECT_FALSE(st::read_index_switch(st::index_switch::new_index_lock_offset));
}

}  // namespace
