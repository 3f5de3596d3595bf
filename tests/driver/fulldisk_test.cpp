// A conversion onto a small real disk that fills up: with the block cache the run ends with the
// same report, screen and file bytes as with every record written straight to the host.
// Mounting the small tmpfs needs root (CI runs as root); elsewhere the tests are skipped.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "driver/stages.h"
#include "platform/files/blockcache.h"
#include "tests/support/stages_fixture.h"

namespace {

struct DiskCase {
  const char* name;
  const char* size;   // of the tmpfs holding the new files
  const char* where;  // the start of the report's file line: the file that met the full disk
};

// 8,000 records make a MASTER.WD2 of 1.59 MB and indexes of 0.43 MB: 1 MiB fills in the master
// stage, 1,800 KiB in the index stage.
const DiskCase DiskCases[] = {
    {"FullInTheMasterStage", "size=1m", "File: C:\\NEW\\MASTER.WD2"},
    {"FullInTheIndexStage", "size=1800k", "File: C:\\NEW\\INDEX"},
};

class FullDisk : public StagesTest, public ::testing::WithParamInterface<DiskCase> {
 protected:
  bool mounted = false;

  void SetUp() override {
    StagesTest::SetUp();
    if (getuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
    if (!Mount()) GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
  }
  void TearDown() override {
    BlockCacheSetEnabled(true);
    Unmount();
    StagesTest::TearDown();
  }
  bool Mount() {
    mounted = mount("tmpfs", newDir.c_str(), "tmpfs", 0, GetParam().size) == 0;
    return mounted;
  }
  void Unmount() {
    if (mounted) umount2(newDir.c_str(), MNT_DETACH);
    mounted = false;
  }

  // A fresh disk for each run: a run that ends in its fatal report leaves its files open, and
  // their space would stay taken.
  StagesOutcome Run(bool cache) {
    std::error_code ec;
    Unmount();
    EXPECT_TRUE(Mount()) << std::strerror(errno);
    std::filesystem::remove(root + "/DBSTORE.ERR", ec);
    std::filesystem::copy_file(root + "/MASTER.ORIG", Old("MASTER.WDX"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    BlockCacheSetEnabled(cache);
    FaultReset();
    MemConsoleStart();
    StoreInit();
    KeyForStoreReport();
    return Recorded(ExitCodeOf([] {
      ConvertMasterFile();
      RebuildIndexes();
      ConvertSettings();
    }));
  }
};

TEST_P(FullDisk, EndsAsWithoutTheCache) {
  std::string cmd = WdsampleCommand(oldDir, "--records 8000 --seed 7") + " >/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::filesystem::copy_file(Old("MASTER.WDX"), root + "/MASTER.ORIG");

  StagesOutcome cached = Run(true);
  StagesOutcome direct = Run(false);

  ASSERT_FALSE(direct.report.empty()) << "the disk did not fill:\n" << direct.screen;
  bool sawCode = false, sawFile = false;
  for (const std::string& line : direct.report) {
    sawCode = sawCode || line.rfind("Error 101", 0) == 0;
    sawFile = sawFile || line.rfind(GetParam().where, 0) == 0;
  }
  EXPECT_TRUE(sawCode) << "a full disk is error 101";
  EXPECT_TRUE(sawFile) << "the disk must fill while writing " << GetParam().where;

  EXPECT_EQ(cached.exitCode, direct.exitCode);
  EXPECT_EQ(cached.screen, direct.screen);
  EXPECT_EQ(cached.report, direct.report);
  ASSERT_EQ(cached.files.size(), direct.files.size());
  for (const auto& [name, bytes] : direct.files) {
    ASSERT_EQ(cached.files.count(name), 1u) << name;
    EXPECT_TRUE(cached.files[name] == bytes)
        << name << " differs: " << cached.files[name].size() << " bytes with the cache, "
        << bytes.size() << " without";
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDisk, ::testing::ValuesIn(DiskCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
