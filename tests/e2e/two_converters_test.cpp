// Two converters and one new folder: the first holds the folder from its file checks to its
// end, so a second one (here with --overwrite, on other old files) stops before it deletes or
// creates anything, and the first ends "Done!" over its own files. The first is held at a
// precise point by the test build's hold (a fault with `hold`, waiting on a pipe): before stage
// 1, between stages, and during the check of what it wrote.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/held_run.h"

namespace e2e {
namespace {

const std::string FolderTaken =
    "wdconv: could not create new/MASTER.WD2: another conversion is writing into that folder; "
    "nothing was changed\n";

// Whether another program could take a writer's lock on the file now (either family).
bool WritableByAnother(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  bool flocked = flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  bool recordLocked = fcntl(fd, F_OFD_SETLK, &l) == 0;
  close(fd);
  return flocked || recordLocked;
}

struct Window {
  const char* name;
  const char* hold;  // the fault that holds the first converter
  bool oldFilesHeld;  // the old files have been found, and are held, by then
};

void PrintTo(const Window& w, std::ostream* os) { *os << w.name; }

class TwoConverters : public ConverterTest, public ::testing::WithParamInterface<Window> {};

TEST_P(TwoConverters, TheSecondStopsBeforeTouchingAnythingAndTheFirstEndsDone) {
  OldSet first = Sample("old", "--records 60 --seed 5 --deleted-percent 20");
  OldSet second = Sample("old2", "--records 30 --seed 9");
  fs::create_directories(Dir("new"));

  HeldRun a;
  ASSERT_TRUE(a.Start({"--batch", "old", "new"}, Dir(), {"WDCONV_FAULTS=" + std::string(GetParam().hold)}));
  ASSERT_TRUE(a.WaitForHold()) << "the first converter never reached its hold";
  std::vector<std::string> before = Listing();
  if (GetParam().oldFilesHeld) {
    EXPECT_FALSE(WritableByAnother(Dir("old/MASTER.WDX"))) << "the old files are held";
    EXPECT_FALSE(WritableByAnother(Dir("old/SCR.WDX"))) << "the old files are held";
  }

  Ran batch = RunWithoutTerminal(Converter, {"--batch", "old2", "new", "--overwrite"}, Dir());
  EXPECT_EQ(batch.status, 2) << batch.err;
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(batch.err, FolderTaken);
  EXPECT_EQ(Listing(), before) << "the second converter touched a file";

  // The dialogue: the same refusal, on row 25.
  PtySession b;
  ASSERT_TRUE(StartIn(b, ""));
  ASSERT_TRUE(ToThePause(b, "old2", "new")) << b.Screen();
  ASSERT_TRUE(RunFromThePause(b)) << b.Screen();
  EXPECT_GT(RowStartingWith(b, "Could not create NEW\\MASTER.WD2"), 0) << b.Screen();
  EXPECT_EQ(Listing(), before) << "the second converter touched a file";

  Ran done = a.Release();
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.out, Report("old", "new", first));
  EXPECT_EQ(done.err, "");
  ExpectConverted(Dir("old"), Dir("new"), first);
  EXPECT_EQ(ReadBytes(Dir("old2/MASTER.WDX")), second.master);
  EXPECT_EQ(ReadBytes(Dir("old2/SCR.WDX")), second.scr);
  EXPECT_TRUE(WritableByAnother(Dir("old/MASTER.WDX"))) << "let go at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, TwoConverters,
    ::testing::Values(
        // The file checks' look for the new files, the first of which is SCR.WD2.
        Window{"DuringTheFileChecks", "open:SCR.WD2:1:hold", false},
        // Stage 1's open of MASTER.WDX (the batch run's look at it before Space opened it
        // first, then the file checks).
        Window{"BeforeStageOne", "open:MASTER.WDX:3:hold", true},
        // Stage 2's open of MASTER.WD2, which stage 1 has closed.
        Window{"BetweenStages", "open:MASTER.WD2:1:hold", true},
        // The check's open of SCR.WD2 (after the file checks' one), every new file closed.
        Window{"DuringTheCheck", "open:SCR.WD2:2:hold", true}),
    [](const ::testing::TestParamInfo<Window>& i) { return std::string(i.param.name); });

// The converter's check reads its files with shared locks: a new file that another program has
// taken a writer's lock on by then is not read as the converter's own, and there is no "Done!".
TEST_F(ConverterTest, TheCheckDoesNotReadAFileAnotherProgramIsWriting) {
  Sample("old", "--records 60 --seed 5 --deleted-percent 20");
  fs::create_directories(Dir("new"));
  HeldRun a;
  // The check's open of MASTER.WD2 (stage 2 opened it first), before it opens the indexes.
  ASSERT_TRUE(a.Start({"--batch", "old", "new"}, Dir(), {"WDCONV_FAULTS=open:MASTER.WD2:2:hold"}));
  ASSERT_TRUE(a.WaitForHold());
  int writer = open(Dir("new/INDEX1.WD2").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0) << "the converter holds no lock on it now";
  Ran r = a.Release();
  close(writer);
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(r.out.find("Done!"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("INDEX1.WD2"), std::string::npos) << r.err;
}

// The dialogue lets go of the folder when it goes back from the file checks: at the overwrite
// question it holds it, after N or Up another converter may write there.
TEST_F(ConverterTest, TheFolderIsLetGoWhenTheDialogueGoesBack) {
  OldSet first = Sample("old", "--records 40 --seed 5");
  OldSet second = Sample("old2", "--records 30 --seed 9");
  fs::create_directories(Dir("new"));
  for (const char* name : NewFileNames) std::ofstream(Dir("new/") + name) << "earlier " << name;

  for (const char* key : {"n", "Up"}) {
    SCOPED_TRACE(std::string("going back with ") + key);
    PtySession a;
    ASSERT_TRUE(StartIn(a, ""));
    ASSERT_TRUE(ToThePause(a, "old", "new")) << a.Screen();
    a.SendKey("Space");
    ASSERT_TRUE(a.WaitForText("Overwrite? (Y/N)")) << a.Screen();
    Ran refused = RunWithoutTerminal(Converter, {"--batch", "old2", "new", "--overwrite"}, Dir());
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.err, FolderTaken);

    if (std::string(key) == "n") {
      a.SendKey("n");
    } else {
      a.SendKey("Up");
    }
    a.Settle();
    ASSERT_EQ(a.CursorRow(), 17) << "back at the new path: " << a.Screen();
    Ran converted =
        RunWithoutTerminal(Converter, {"--batch", "old2", "new", "--overwrite"}, Dir());
    EXPECT_EQ(converted.status, 0) << converted.err;
    ExpectConverted(Dir("old2"), Dir("new"), second);
    EXPECT_EQ(ReadBytes(Dir("old/MASTER.WDX")), first.master) << "the first run changed nothing";

    a.SendKey("Esc");
    ASSERT_TRUE(a.WaitForExit(10000)) << a.Screen();
    EXPECT_EQ(a.ExitStatus(), 0);
  }
}

}  // namespace
}  // namespace e2e
