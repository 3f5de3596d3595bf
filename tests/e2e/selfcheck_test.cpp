// The converter's check of its own output through the real binary: a new folder deleted while
// the run waits in the critical-error box, then made again, ends with the check's line and
// without "Done!"; an undisturbed run's screen is as it always was; in the batch run the line
// goes to standard error with exit status 1.
#include <string>
#include <vector>

#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ConverterSelfCheck : public ConverterTest {
 protected:
  // The default run: old files in the start folder, new ones on drive B:.
  void StartTowardsDriveB(PtySession& s, const std::vector<std::string>& env,
                          const std::string& program) {
    ASSERT_TRUE(StartIn(s, "", env, program)) << s.Screen();
    s.SendKey("Enter");
    TypePath(s, "b:\\");
    ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
    s.SendKey("Space");
  }
};

TEST_F(ConverterSelfCheck, AnUndisturbedRunEndsAsItAlwaysDid) {
  Sample("", "--records 900 --seed 4 --deleted-percent 10");
  fs::create_directory(Dir("bdrive"));
  PtySession s;
  StartTowardsDriveB(s, {"WDCONV_DRIVE_B=" + Dir("bdrive")}, Converter);
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  int shift = FinalShift(s, 20, "Building indexes ... ");
  ASSERT_GE(shift, 0) << s.Screen();
  EXPECT_EQ(Trimmed(s.Row(19 - shift)),
            "     Converting data file C:\\MASTER.WDX to B:\\MASTER.WD2 ...");
  EXPECT_EQ(Trimmed(s.Row(20 - shift)), "     Building indexes ...   Converting SCR ...   Done!");
  EXPECT_EQ(Trimmed(s.Row(21 - shift)), "");
  EXPECT_EQ(Trimmed(s.Row(22 - shift)), "     Get rid of WALD.COM, WALD.000 and WALD.001.");
  EXPECT_EQ(Trimmed(s.Row(23 - shift)), "     Use WALD.EXE, the version 2.20 program, instead.");
  // Below the final screen, once the terminal is given back: the counts (the folders' host
  // paths are left out here, as they would make the line wider than 80 columns).
  EXPECT_EQ(Trimmed(s.Row(24 - shift)),
            "wdconv: 800 records converted, 100 deleted records left out, checked");
  EXPECT_EQ(Trimmed(s.Row(25 - shift)), "");
  EXPECT_EQ(s.Bells(), 8) << "the chime: four pairs of tones";
}

// The run waits in the critical-error box while the master file is written and the indexes
// are to be made; the folder goes away with it, Enter meets the missing folder, the folder is
// made again and Enter goes on. The indexes and SCR.WD2 are written, MASTER.WD2 is gone.
TEST_F(ConverterSelfCheck, AFolderDeletedDuringTheRunEndsWithTheChecksLine) {
  Sample("", "--records 900 --seed 4 --deleted-percent 10");
  fs::create_directory(Dir("bdrive"));
  PtySession s;
  StartTowardsDriveB(
      s, {"WDCONV_DRIVE_B=" + Dir("bdrive"), "WDCONV_FAULTS=create:INDEX1.WD2:1:crit=0"}, Faulty);
  ASSERT_TRUE(s.WaitForText("Code: 0", 30000)) << s.Screen();
  ASSERT_TRUE(fs::exists(Dir("bdrive/MASTER.WD2")));
  fs::remove_all(Dir("bdrive"));
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForText("Code: 2", 10000)) << "the folder is missing\n" << s.Screen();
  s.Settle();
  EXPECT_FALSE(s.Exited());
  fs::create_directory(Dir("bdrive"));
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);

  EXPECT_EQ(s.Screen().find("Done!"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Screen().find("WALD.EXE"), std::string::npos) << s.Screen();
  EXPECT_EQ(s.Bells(), 2) << "the tone of each box, and no chime";
  int shift = FinalShift(s, 20, "Building indexes ... ");
  ASSERT_GE(shift, 0) << s.Screen();
  EXPECT_EQ(Trimmed(s.Row(20 - shift)), "     Building indexes ...   Converting SCR ...");
  EXPECT_EQ(Trimmed(s.Row(25 - shift)), "Check failed: MASTER.WD2 missing") << s.Screen();
  EXPECT_FALSE(fs::exists(Dir("bdrive/MASTER.WD2")));
  EXPECT_TRUE(fs::exists(Dir("bdrive/SCR.WD2")));
}

// The host says INDEX1.WD2 is not there when the check reads it back (the fault layer stands in
// for a file removed behind the program's back): the batch run ends with the check's line.
TEST_F(ConverterSelfCheck, InTheBatchRunTheChecksLineGoesToStandardError) {
  OldSet old = Sample("old", "--records 300 --seed 6 --deleted-percent 10");
  fs::create_directories(Dir("new"));
  Ran r = RunWithoutTerminal(Faulty, {"--batch", "old", "new"}, Dir(),
                             {"WDCONV_FAULTS=open:INDEX1.WD2:1:errno=ENOENT"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "wdconv: converting old/MASTER.WDX to new/MASTER.WD2\n"
            "wdconv: building new/INDEX1.WD2 and new/INDEX2.WD2 from new/MASTER.WD2\n"
            "wdconv: converting old/SCR.WDX to new/SCR.WD2\n");
  EXPECT_EQ(r.err,
            "wdconv: check failed: new/INDEX1.WD2 missing (the converter read the new files back "
            "and held them against the old ones)\n");
  ExpectConverted(Dir("old"), Dir("new"), old);  // the files themselves are whole
}

}  // namespace
}  // namespace e2e
