// A few cases of the fault sweep through the real program: the test build of the converter,
// with its faults from WDCONV_FAULTS, in a pseudo-terminal. Each ends as the in-process sweep
// says, with exit code 0; after retries the files and the final screen equal those of an
// undisturbed run of the real converter on the same set.
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/pty_fixture.h"

namespace reliab {
namespace {

class FaultyProgram : public ConverterInPty {
 protected:
  void SetUp() override {
    ConverterInPty::SetUp();
    old = Sample("clean", Set);
    Sample("faulty", Set);
  }

  // The real converter on the clean copy: Enter, Enter, Space, to the end.
  void RunClean() {
    PtySession s;
    ASSERT_TRUE(Start(s, Converter, {}, {}, Dir("clean")));
    ASSERT_TRUE(ToThePause(s));
    s.SendKey("Space");
    ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
    ASSERT_EQ(s.ExitStatus(), 0);
    cleanScreen = s.Screen();
  }

  // The test build on the faulty copy, to the point where the conversion starts.
  bool StartFaulty(PtySession& s, const std::string& faults) {
    if (!Start(s, Faulty, {"WDCONV_FAULTS=" + faults}, {}, Dir("faulty"))) return false;
    if (!ToThePause(s)) return false;
    s.SendKey("Space");
    return true;
  }

  static constexpr const char* Set = "--records 90 --seed 21 --deleted-percent 25";
  FileSet old;
  std::string cleanScreen;
};

TEST_F(FaultyProgram, CriticalConditionRetriedTwiceGivesTheUndisturbedResult) {
  RunClean();
  PtySession s;
  ASSERT_TRUE(StartFaulty(s, "write:MASTER.WD2:7:crit=0,times=2"));
  for (int box = 1; box <= 2; ++box) {
    ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error", 20000)) << "box " << box << s.Screen();
    s.Settle();
    EXPECT_NE(s.Row(10).find("The disk is write protected."), std::string::npos) << s.Screen();
    s.SendKey("Enter");
    if (box == 1) s.Settle();
  }
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_TRUE(FilesIn("faulty") == FilesIn("clean")) << "all six files, byte for byte";
  EXPECT_EQ(s.Screen(), cleanScreen);
}

TEST_F(FaultyProgram, EscInTheBoxOfStage3EndsWithTheOldFilesKept) {
  PtySession s;
  ASSERT_TRUE(StartFaulty(s, "create:SCR.WD2:1:crit=2"));
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error", 20000)) << s.Screen();
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_NE(s.Screen().find("No disk is in the drive, or the door is open."), std::string::npos);
  ExpectOldKept("faulty", old, "Esc in stage 3");
  EXPECT_FALSE(fs::exists(Dir("faulty/SCR.WD2")));
  EXPECT_TRUE(fs::exists(Dir("faulty/INDEX2.WD2"))) << "what was written before stays";
}

// Failures that end the run with a report: the text that must be on the final screen.
struct ReportCase {
  const char* name;
  const char* faults;
  std::vector<std::string> texts;
  bool storeBox;  // waits for a key
};
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

class FaultyProgramReport : public FaultyProgram,
                            public ::testing::WithParamInterface<ReportCase> {};

TEST_P(FaultyProgramReport, EndsWithItsReportAndExitCodeZero) {
  const ReportCase& c = GetParam();
  PtySession s;
  ASSERT_TRUE(StartFaulty(s, c.faults));
  if (c.storeBox) {
    ASSERT_TRUE(s.WaitForText("See DBSTORE.ERR for more information", 20000)) << s.Screen();
    s.SendKey("x");
  }
  ASSERT_TRUE(s.WaitForExit(20000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  for (const std::string& t : c.texts)
    EXPECT_NE(s.Screen().find(t), std::string::npos) << t << "\n" << s.Screen();
  EXPECT_EQ(fs::exists(Dir("faulty/DBSTORE.ERR")), c.storeBox);
  ExpectOldKept("faulty", old, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultyProgramReport,
    ::testing::Values(
        ReportCase{"OldMasterReadError",
                   "read:MASTER.WDX:5:errno=EBADF",
                   {"DATA-file I/O error 255", "File C:\\MASTER.WDX Record 4", "Program aborted"},
                   false},
        ReportCase{"OldMasterShortRead",
                   "read:MASTER.WDX:40:short=100",
                   {"DATA-file I/O error 153", "File C:\\MASTER.WDX Record 39", "Program aborted"},
                   false},
        ReportCase{"NewMasterShortRead",
                   "read:MASTER.WD2:1:short=10",
                   {" Record Store Error ", "100: Disk read error"},
                   true},
        ReportCase{"SecondIndexFullDisk",
                   "write:INDEX2.WD2:2:errno=ENOSPC",
                   {" Record Store Error ", "101: Disk write error"},
                   true},
        ReportCase{"NewSettingsCloseFails",
                   "close:SCR.WD2:1:errno=ENOSPC",
                   {"Could not close C:\\SCR.WD2"},
                   false},
        // The dialogue opens SCR.WDX first, to see that it is there; the second open is stage 3.
        ReportCase{"OldSettingsGoneBeforeStage3",
                   "open:SCR.WDX:2:errno=ENOENT",
                   {"Could not open SCR.WDX"},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliab
