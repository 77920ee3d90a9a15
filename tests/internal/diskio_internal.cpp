// The page cache counted at the platform layer, from a program linked to a static build of
// the runtime: a page read twice reads the file once, a new page by PageAppend reads
// nothing, and a page read again after its eviction goes back to the file.
#include "platform/db_files.h"
#include "helpers/start.h"

#include <gtest/gtest.h>
#include <zuleno/zuleno.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class DiskioCounted : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZU_DISKIO_PAGES", "2", 1);
    ASSERT_EQ(0, zutest::start_runtime());
    char name[] = "/tmp/zu-diskio-count-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    path = name;
    const std::string bytes(4 * 512, 'p');
    ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
    close(fd);
  }
  void TearDown() override {
    RTExit();
    unlink(path.c_str());
    unsetenv("ZU_DISKIO_PAGES");
  }
  std::string path;
};

TEST_F(DiskioCounted, ReadsOfTheFileAreCounted) {
  const uint32_t h = FOpen2(path.c_str(), ZU_FO_READWRITE);
  ASSERT_NE(ZU_FILE_BAD, h);
  auto reads = [] { return zu::platform::page_read_calls(); };
  uint64_t before = reads();
  ASSERT_NE(nullptr, PageRead(h, 0, 512));
  ASSERT_NE(nullptr, PageRead(h, 0, 512));
  ASSERT_NE(nullptr, PageUpdate(h, 0, 512));
  EXPECT_EQ(before + 1, reads());

  before = reads();
  ASSERT_NE(nullptr, PageAppend(h, 4 * 512, 512));
  EXPECT_EQ(before, reads());

  // Two descriptors: pages 1 and 2 push page 0 out, and it is read again.
  ASSERT_NE(nullptr, PageRead(h, 512, 512));
  ASSERT_NE(nullptr, PageRead(h, 1024, 512));
  before = reads();
  ASSERT_NE(nullptr, PageRead(h, 0, 512));
  EXPECT_EQ(before + 1, reads());
  FClose(h);
}

}  // namespace
