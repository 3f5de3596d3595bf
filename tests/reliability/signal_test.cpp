// The terminal is always given back: SIGTERM, SIGHUP and SIGINT sent from outside at each point
// where the program can be (the dialogue's fields, its pause and question, the critical-error
// box in each stage, the store's box, a stage at work) end it with its terminal in the modes
// it had before the program started, exit code 0, and the old files kept.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/pty_fixture.h"

namespace reliab {
namespace {

enum class Point {
  OldPathField,
  NewPathField,
  InsertDisksPause,
  OverwriteQuestion,
  CriticalBoxStage1,
  CriticalBoxStage2,
  CriticalBoxStage3,
  StoreBox,
  StagesAtWork,
};

struct Case {
  Point point;
  const char* name;
  const char* faults;  // WDCONV_FAULTS for the test build ("" = the real program)
};

const Case CaseTable[] = {
    {Point::OldPathField, "OldPathField", ""},
    {Point::NewPathField, "NewPathField", ""},
    {Point::InsertDisksPause, "InsertDisksPause", ""},
    {Point::OverwriteQuestion, "OverwriteQuestion", ""},
    {Point::CriticalBoxStage1, "CriticalBoxStage1", "write:MASTER.WD2:10:crit=0"},
    {Point::CriticalBoxStage2, "CriticalBoxStage2", "create:INDEX2.WD2:1:crit=2"},
    {Point::CriticalBoxStage3, "CriticalBoxStage3", "create:SCR.WD2:1:crit=2"},
    {Point::StoreBox, "StoreBox", "write:INDEX1.WD2:1:errno=ENOSPC"},
    {Point::StagesAtWork, "StagesAtWork", ""},
};

const int StopSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Names the case in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The points, and how the program is brought to each.
class AtPoints : public ConverterInPty {
 protected:
  // Brings the program to the point; false when it did not get there.
  static bool Reach(PtySession& s, Point p) {
    switch (p) {
      case Point::OldPathField: return true;
      case Point::NewPathField: s.SendKey("Enter"); return s.WaitForTextAt(11, 13, "C:\\ ");
      case Point::InsertDisksPause: return ToThePause(s);
      case Point::OverwriteQuestion:
        if (!ToThePause(s)) return false;
        s.SendKey("Space");
        return s.WaitForText("New files already exist.  Overwrite? (Y/N)");
      case Point::CriticalBoxStage1:
      case Point::CriticalBoxStage2:
      case Point::CriticalBoxStage3:
        if (!ToThePause(s)) return false;
        s.SendKey("Space");
        return s.WaitForTextAt(34, 8, "Critical Error", 20000);
      case Point::StoreBox:
        if (!ToThePause(s)) return false;
        s.SendKey("Space");
        return s.WaitForText("See DBSTORE.ERR for more information", 20000);
      // 32767 records: the signal follows as soon as stage 1's progress text is seen (the
      // screen reaches the terminal in batches, so by then the run is in stage 1 or 2; where
      // it ended is recorded).
      case Point::StagesAtWork:
        if (!ToThePause(s)) return false;
        s.SendKey("Space");
        return s.WaitForText("Converting data file", 20000);
    }
    return false;
  }
};

class SignalEnd : public AtPoints, public ::testing::WithParamInterface<std::tuple<Case, int>> {};

TEST_P(SignalEnd, GivesTheTerminalBackAndKeepsTheOldFiles) {
  const Case& c = std::get<0>(GetParam());
  int sig = std::get<1>(GetParam());
  bool big = c.point == Point::StagesAtWork;
  FileSet old = Sample("", big ? "--records 32767 --seed 3" : "--records 60 --seed 5");
  if (c.point == Point::OverwriteQuestion) {
    for (const char* f : NewFileNames) WriteBytes(Dir(f), Bytes(10, 'x'));
  }
  termios fresh = FreshModes();
  PtySession s;
  std::vector<std::string> env;
  if (*c.faults) env.push_back(std::string("WDCONV_FAULTS=") + c.faults);
  ASSERT_TRUE(Start(s, *c.faults ? Faulty : Converter, env)) << s.Screen();
  ASSERT_TRUE(Reach(s, c.point)) << c.name << "\n" << s.Screen();

  termios during{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "the program runs the terminal raw";
  s.Signal(sig);
  ASSERT_TRUE(s.WaitForExit(20000)) << c.name << "\n" << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh, std::string(c.name) + " signal " + std::to_string(sig));
  ExpectOldKept("", old, c.name);
  if (c.point == Point::OverwriteQuestion) {
    for (const char* f : NewFileNames) EXPECT_EQ(ReadBytes(Dir(f)), Bytes(10, 'x')) << f;
  }
  if (big) {
    std::string screen = s.Screen();
    RecordProperty("ended_in", screen.find("  Done!") != std::string::npos ? "after the run"
                               : screen.find("Converting SCR") != std::string::npos   ? "stage 3"
                               : screen.find("Building indexes") != std::string::npos ? "stage 2"
                                                                                      : "stage 1");
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
  int sig = std::get<1>(info.param);
  const char* s = sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT";
  return std::string(std::get<0>(info.param).name) + "_" + s;
}

INSTANTIATE_TEST_SUITE_P(Points, SignalEnd,
                         ::testing::Combine(::testing::ValuesIn(CaseTable),
                                            ::testing::ValuesIn(StopSignals)),
                         CaseName);

// The terminal goes away (its window closed, the line dropped): the program ends by itself,
// with exit code 0, and the old files are kept. The master side is closed by putting
// /dev/null in its place, so that the harness's own descriptor stays valid.
class TerminalHangup : public AtPoints, public ::testing::WithParamInterface<Case> {};

TEST_P(TerminalHangup, EndsTheProgramAndKeepsTheOldFiles) {
  const Case& c = GetParam();
  FileSet old = Sample("", "--records 60 --seed 5");
  PtySession s;
  std::vector<std::string> env;
  if (*c.faults) env.push_back(std::string("WDCONV_FAULTS=") + c.faults);
  ASSERT_TRUE(Start(s, *c.faults ? Faulty : Converter, env)) << s.Screen();
  ASSERT_TRUE(Reach(s, c.point)) << c.name << "\n" << s.Screen();
  int null = open("/dev/null", O_RDWR);
  ASSERT_GE(null, 0);
  ASSERT_EQ(dup2(null, s.MasterFd()), s.MasterFd());
  close(null);
  ASSERT_TRUE(s.WaitForExit(10000)) << c.name << ": still running without its terminal";
  EXPECT_EQ(s.ExitStatus(), 0);
  ExpectOldKept("", old, c.name);
}

INSTANTIATE_TEST_SUITE_P(Points, TerminalHangup,
                         ::testing::Values(CaseTable[0], CaseTable[2], CaseTable[4], CaseTable[7]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliab

namespace reliab {
namespace {

// SIGQUIT from outside (kill -QUIT; the keyboard cannot send it, the terminal runs without
// signal keys) gives the terminal back like the other end signals.
using QuitSignal = ConverterInPty;

TEST_F(QuitSignal, SigquitGivesTheTerminalBackToo) {
  Sample("", "--records 5");
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(Start(s, Converter));
  s.Signal(SIGQUIT);
  ASSERT_TRUE(s.WaitForExit(10000));
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh, "SIGQUIT");
}

}  // namespace
}  // namespace reliab

namespace reliab {
namespace {

// An ending signal deep in a large conversion, while the new master file's latest records are
// still held by the file layer: the conversion waits in the critical-error box at the 20,000th
// record read of MASTER.WDX. The new master file then holds every record written before the
// signal, whole, exactly as an undisturbed run writes them.
using SignalMidRun = ConverterInPty;

TEST_F(SignalMidRun, LeavesOnlyWholeRecordsOfAnUndisturbedRun) {
  constexpr size_t NewRec = 218;
  Sample("", "--records 32767 --seed 3");
  PtySession ref;
  ASSERT_TRUE(Start(ref, Converter));
  ASSERT_TRUE(ToThePause(ref));
  ref.SendKey("Space");
  ASSERT_TRUE(ref.WaitForText("  Done!", 30000)) << ref.Screen();
  ASSERT_TRUE(ref.WaitForExit(20000));
  Bytes whole = ReadBytes(Dir("MASTER.WD2"));
  ASSERT_GT(whole.size(), 20000 * NewRec);
  for (const char* f : NewFileNames) fs::remove(Dir(f));

  for (int sig : {SIGTERM, SIGHUP}) {
    PtySession s;
    ASSERT_TRUE(Start(s, Faulty, {"WDCONV_FAULTS=read:MASTER.WDX:20000:crit=2"}));
    ASSERT_TRUE(ToThePause(s));
    s.SendKey("Space");
    ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error", 20000)) << s.Screen();
    s.Signal(sig);
    ASSERT_TRUE(s.WaitForExit(20000)) << s.Screen();
    EXPECT_EQ(s.ExitStatus(), 0);

    Bytes part = ReadBytes(Dir("MASTER.WD2"));
    EXPECT_EQ(part.size() % NewRec, 0u) << "only whole records";
    // Every old record before the one held up was read, so nearly 18,000 were written: far more
    // than the file layer holds back at a time.
    EXPECT_GT(part.size(), 15000 * NewRec);
    ASSERT_LE(part.size(), whole.size());
    // Record 0 is the header as it was made (it is rewritten only at the close).
    EXPECT_EQ(Int32At(part, 0), -1);
    EXPECT_EQ(Int32At(part, 4), 0);
    EXPECT_TRUE(std::equal(part.begin() + NewRec, part.end(), whole.begin() + NewRec))
        << "the records written before the signal are those of an undisturbed run";
    for (const char* f : NewFileNames) fs::remove(Dir(f));
  }
}

}  // namespace
}  // namespace reliab
