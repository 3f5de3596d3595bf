// The program run on the memory console: the cancel, and a complete run with its closing
// screen, chime, cursor and colours. Drive C: is a temporary folder (WDCONV_DRIVE_C).
#include <cstdlib>
#include <string>

#include "driver/dialogue.h"
#include "tests/support/paths_fixture.h"

namespace {

class ProgramRun : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    setenv("WDCONV_DRIVE_C", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("WDCONV_DRIVE_C");
    TempFolderTest::TearDown();
  }

  // Runs the program to its end and gives the exit code.
  static int Run() { return ExitCodeOf(RunProgram); }

  void SampleSet(int records) {
    std::string cmd =
        WdsampleCommand(root_, "--records " + std::to_string(records)) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  static std::string From(int col, int row, size_t n) {
    return MemConsoleRow(row).substr(col - 1, n);
  }
};

TEST_F(ProgramRun, EscCancelsWithTheCursorOnRow24AndNothingTouched) {
  SampleSet(10);
  auto before = Listing();
  MemConsoleKeys("\x1b");
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 24);
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(From(20, 1, 40), "WALDMERE MAILING LIST CONVERSION PROGRAM");
}

TEST_F(ProgramRun, CompleteRunEndsWithDoneTheChimeAndTheAdvice) {
  SampleSet(60);
  MemConsoleKeys("\r\r ");
  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(From(6, 19, 56), "Converting data file C:\\MASTER.WDX to C:\\MASTER.WD2 ... ");
  std::string row20 = "Building indexes ...   Converting SCR ...   Done!";
  EXPECT_EQ(From(6, 20, row20.size() + 1), row20 + " ");
  std::string advice1 = "Get rid of WALD.COM, WALD.000 and WALD.001.";
  std::string advice2 = "Use WALD.EXE, the version 2.20 program, instead.";
  EXPECT_EQ(From(6, 22, advice1.size() + 1), advice1 + " ");
  EXPECT_EQ(From(6, 23, advice2.size() + 1), advice2 + " ");
  EXPECT_EQ(ConWhereX(), static_cast<int>(6 + advice2.size())) << "behind the last text";
  EXPECT_EQ(ConWhereY(), 23);

  // Light grey on black throughout; the border keeps the console's blue.
  EXPECT_EQ(MemConsoleAttr(6, 22), 7);
  EXPECT_EQ(MemConsoleAttr(6, 19), 7);
  EXPECT_EQ(MemConsoleAttr(1, 1), 7);
  EXPECT_EQ(ConBorder(), 1);

  // The chime closes the sounds: four pairs of 800 Hz and 500 Hz, 50 ms each, then silence.
  std::string chime;
  for (int i = 0; i < 4; i++) chime += "on800 wait50 on500 wait50 ";
  chime += "off";
  std::string log;
  for (const SoundEvent& e : MemConsoleSounds()) {
    if (!log.empty()) log += ' ';
    log += e.kind == SoundOn     ? "on" + std::to_string(e.value)
           : e.kind == SoundWait ? "wait" + std::to_string(e.value)
           : e.kind == SoundOff  ? std::string("off")
                                 : std::string("bell");
  }
  ASSERT_GE(log.size(), chime.size());
  EXPECT_EQ(log.substr(log.size() - chime.size()), chime) << log;

  EXPECT_TRUE(HostExists("MASTER.WD2"));
  EXPECT_TRUE(HostExists("INDEX1.WD2"));
  EXPECT_TRUE(HostExists("INDEX2.WD2"));
  EXPECT_TRUE(HostExists("SCR.WD2"));
}

}  // namespace
