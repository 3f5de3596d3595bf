// A reservation of host space that the host refuses as a full disk or a quota would (ENOSPC,
// EDQUOT, EFBIG) sends the file straight to the host, as near a full disk: the run goes on
// and writes the same bytes as with the cache, and a quota met later is met by the record write
// itself, reported at that record as without the cache. The refusals come through the file
// layer's fault injection: a quota cannot be set up for root on every host.
#include <map>
#include <string>

#include "driver/stages.h"
#include "platform/files/blockcache.h"
#include "tests/support/stages_fixture.h"

namespace {

class ReservationRefused : public StagesTest {
 protected:
  void TearDown() override {
    BlockCacheSetEnabled(true);
    StagesTest::TearDown();
  }

  StagesOutcome Run(const char* faults, bool cache) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(newDir))
      std::filesystem::remove(e.path(), ec);
    std::filesystem::remove(root + "/DBSTORE.ERR", ec);
    std::filesystem::copy_file(root + "/MASTER.ORIG", Old("MASTER.WDX"),
                               std::filesystem::copy_options::overwrite_existing, ec);
    BlockCacheSetEnabled(cache);
    FaultReset();
    EXPECT_TRUE(FaultAddFromText(faults)) << faults;
    BlockCacheResetStats();
    MemConsoleStart();
    StoreInit();
    KeyForStoreReport();
    int exitCode = ExitCodeOf([] {
      ConvertMasterFile();
      RebuildIndexes();
      ConvertSettings();
    });
    uint32_t wentDirect = BlockCacheGetStats().wentDirect;
    FaultReset();
    DosFlushAll();  // a run ended by its report leaves its files open, as the program's end does
    StagesOutcome o = Recorded(exitCode);
    o.wentDirect = wentDirect;
    return o;
  }

  void SampleSet() {
    std::string cmd = WdsampleCommand(oldDir, "--records 3000 --seed 7") + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::filesystem::copy_file(Old("MASTER.WDX"), root + "/MASTER.ORIG");
  }
};

void ExpectSame(const StagesOutcome& a, const StagesOutcome& b) {
  EXPECT_EQ(a.exitCode, b.exitCode);
  EXPECT_EQ(a.screen, b.screen);
  EXPECT_EQ(a.report, b.report);
  ASSERT_EQ(a.files.size(), b.files.size());
  for (const auto& [name, bytes] : b.files) {
    ASSERT_EQ(a.files.count(name), 1u) << name;
    EXPECT_TRUE(a.files.at(name) == bytes) << name << " differs";
  }
}

TEST_F(ReservationRefused, GoesDirectAndWritesTheSameFiles) {
  SampleSet();
  StagesOutcome plain = Run("", true);
  ASSERT_EQ(plain.exitCode, -1) << plain.screen;  // the stages returned: the whole run
  for (const char* refusal : {"EDQUOT", "ENOSPC", "EFBIG"}) {
    for (int nth : {1, 3}) {
      SCOPED_TRACE(std::string(refusal) + " at reservation " + std::to_string(nth));
      std::string faults = "reserve:*:" + std::to_string(nth) + ":errno=" + refusal;
      StagesOutcome refused = Run(faults.c_str(), true);
      EXPECT_EQ(refused.wentDirect, 1u) << "the refused file goes straight to the host";
      ExpectSame(refused, plain);
    }
  }
}

// The quota is met later by a record write: with the file sent direct by the refused
// reservation, the report names that record, as a write-through run's does.
TEST_F(ReservationRefused, AQuotaMetLaterFallsOnItsRecord) {
  SampleSet();
  const char* faults = "reserve:*:1:errno=EDQUOT;write:MASTER.WD2:700:errno=EDQUOT";
  StagesOutcome direct = Run(faults, false);
  StagesOutcome cached = Run(faults, true);
  ASSERT_FALSE(direct.report.empty()) << direct.screen;
  EXPECT_EQ(cached.wentDirect, 1u);
  ExpectSame(cached, direct);
}

}  // namespace
