// Whole runs of the real converter in a pseudo-terminal: the default run, typed relative and
// absolute paths, an old set without records, and the stages' own failure reports.
#include <cctype>

#include "tests/e2e/checks.h"

namespace e2e {
namespace {

using WholeRun = ConverterTest;

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which a plain char above 127 can have.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Both path questions are answered by a bare Enter, so the old and the new set share the start
// folder and differ only in their file names.
TEST_F(WholeRun, EnterEnterSpaceConvertsTheSetInTheStartFolder) {
  OldSet old = Sample("", "--records 700 --seed 7 --deleted-percent 15");
  // A sample with no record in use would let the comparison below pass without testing a
  // conversion.
  ASSERT_GT(old.inUse, 0);
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  s.SendKey("Enter");
  // Positions are column first, then row: the old path shows at column 11 of row 13, the new one
  // on row 17. Waiting for each answer keeps the next key from arriving before its question.
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "C:\\ ")) << s.Screen();
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  EXPECT_TRUE(s.WaitForTextAt(11, 17, "C:\\ "));
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();

  ExpectConverted(Dir(), Dir(), old);
  ExpectClosingScreen(s, "Converting data file C:\\MASTER.WDX to C:\\MASTER.WD2 ... ");
}

TEST_F(WholeRun, LastOldRecordDeletedLeavesOneFreeRecord) {
  OldSet old = Sample("", "--records 120 --seed 3 --last-deleted");
  // Makes sure the sample really ends in a deleted record; otherwise this would be one more
  // ordinary run.
  ASSERT_TRUE(old.lastDeleted);
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectConverted(Dir(), Dir(), old);
}

TEST_F(WholeRun, HeaderOnlyMasterGivesEmptyFilesAndACountOfZero) {
  OldSet old = Sample("", "--records 0");
  ASSERT_EQ(old.records, 0);
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectConverted(Dir(), Dir(), old);
  // Without records each file still holds its first block: one record in the master, one page in
  // each index. The casts match the unsigned type of file_size.
  EXPECT_EQ(fs::file_size(Dir("MASTER.WD2")), static_cast<uintmax_t>(NewRecBytes));
  EXPECT_EQ(fs::file_size(Dir("INDEX1.WD2")), static_cast<uintmax_t>(Index1PageBytes));
  EXPECT_EQ(fs::file_size(Dir("INDEX2.WD2")), static_cast<uintmax_t>(Index2PageBytes));
  ExpectClosingScreen(s, "Converting data file C:\\MASTER.WDX to C:\\MASTER.WD2 ... ");
}

TEST_F(WholeRun, RelativePathsInLowerCase) {
  OldSet old = Sample("old", "--records 150 --seed 11");
  fs::create_directory(Dir("out"));
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  TypePath(s, "old");
  // The path is typed in lower case and shown in upper case with a backslash added, yet the files
  // must land in the lower-case folders on the host.
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "OLD\\ ")) << s.Screen();
  TypePath(s, "out");
  ASSERT_TRUE(s.WaitForTextAt(11, 17, "OUT\\ ")) << s.Screen();
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks"));
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectConverted(Dir("old"), Dir("out"), old);
  ExpectClosingScreen(s, "Converting data file OLD\\MASTER.WDX to OUT\\MASTER.WD2 ... ");
  for (const char* f : NewFileNames)
    EXPECT_FALSE(fs::exists(Dir(f))) << f << " in the start folder";
}

TEST_F(WholeRun, AbsolutePathsThroughDriveZInLowerCase) {
  OldSet old = Sample("data/old", "--records 90 --seed 5");
  fs::create_directories(Dir("data/new"));
  std::string oldTyped = "z:" + Lower(Dir("data/old"));  // z:/tmp/wde2e_.../data/old
  std::string newTyped = "z:" + Lower(Dir("data/new"));
  // The old path keeps its forward slashes and the new one gets backslashes, so one run covers
  // both separators.
  for (char& c : newTyped) c = c == '/' ? '\\' : c;  // z:\tmp\wde2e_...\data\new
  // Checking one path is enough: "data/old" and "data/new" are equally long, and swapping
  // separators keeps the length.
  ASSERT_LE(oldTyped.size(), 52u);
  PtySession s;
  ASSERT_TRUE(StartIn(s, "data"));
  ASSERT_TRUE(ToThePause(s, oldTyped, newTyped)) << s.Screen();
  std::string shownNew = newTyped + "\\";
  for (char& c : shownNew) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(StartsAt(s.Row(17), 11, shownNew)) << s.Row(17);
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectConverted(Dir("data/old"), Dir("data/new"), old);
  ExpectClosingScreen(s, "");
}

// A zero-length MASTER.WDX opens, so the dialogue passes; the reader then cannot read its
// header and ends with its report. Nothing new is created.
TEST_F(WholeRun, EmptyOldMasterEndsWithTheReadersAbortReport) {
  Sample("", "--records 5");
  fs::resize_file(Dir("MASTER.WDX"), 0);
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  // The report follows the dialogue's rows, three lines one under the other.
  int row = RowStartingWith(s, "DATA-file I/O error 153");
  // The report takes three rows, so its first must be at most 23 for the third to fall on row 25.
  ASSERT_GT(row, 0) << s.Screen();
  ASSERT_LT(row, 24) << s.Screen();
  EXPECT_TRUE(StartsAt(s.Row(row + 1), 1, "File C:\\MASTER.WDX Record 0 ")) << s.Screen();
  EXPECT_TRUE(StartsAt(s.Row(row + 2), 1, "Program aborted ")) << s.Screen();
  EXPECT_EQ(fs::file_size(Dir("MASTER.WDX")), 0u);
  for (const char* f : NewFileNames) EXPECT_FALSE(fs::exists(Dir(f))) << f;
}

// An SCR.WDX shorter than its record: stages 1 and 2 are done, stage 3 reports on row 25.
TEST_F(WholeRun, ShortOldSettingsFileCannotBeRead) {
  OldSet old = Sample("", "--records 40");
  fs::resize_file(Dir("SCR.WDX"), 100);
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  // The final screen may have scrolled. With a shift of 1, the text of row 20 is found on row 19
  // and the report of row 25 on row 24.
  int shift = FinalShift(s, 20, "Building indexes ...   Converting SCR ... ");
  ASSERT_GE(shift, 0) << s.Screen();
  EXPECT_TRUE(StartsAt(s.Row(25 - shift), 1, "Could not read SCR.WDX")) << s.Screen();
  EXPECT_EQ(s.Screen().find("Done!"), std::string::npos);
  // Only the master is compared, as the full check of a converted set would also need SCR.WD2.
  ExpectNewMaster(Dir(), old);
  EXPECT_TRUE(fs::exists(Dir("INDEX1.WD2")));
  EXPECT_FALSE(fs::exists(Dir("SCR.WD2")));
}

}  // namespace
}  // namespace e2e
