// The path dialogue on the memory console with real files: its steps, the keys that leave
// them, the file checks and the overwrite question.
#include <string>

#include "console/prompts.h"
#include "criterr/criterr.h"
#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "tests/support/paths_fixture.h"

namespace {

// Drives PathDialogue with scripted keys on a memory console and files in a temporary folder, then
// checks the step it stopped at, the screen rows, the file names it built and the folder's
// listing. A script that runs dry ends the dialogue by an exception, which Run turns into false,
// so a test can inspect the screen at the very point where a key is awaited. Names, step and paths
// are globals, so they are read after the run. Tests that run the dialogue again call
// MemConsoleStart first.
constexpr uint8_t ExtUp = 72;
constexpr uint8_t ExtPgUp = 73;
constexpr uint8_t ExtPgDn = 81;

std::string Str(TextArg t) { return std::string(t.ch, t.len); }

std::string Blank(int n) { return std::string(n, ' '); }

class PathDialogueTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    StartConsoleWithErrorBox();
    // The names are globals that outlive a test; cleared here, a name left by an earlier test
    // cannot satisfy an expectation.
    for (Text<RunNameMax>* n :
         {&OldMasterName, &OldScrName, &NewMasterName, &Index1Name, &Index2Name, &NewScrName}) {
      TextClear(*n);
    }
    // BeepSounded searches the recorded sounds, so the list must start empty for each test.
    MemConsoleClearSounds();
  }

  // Both files are needed to pass the check after the pause; MissingOldFilesGoBackToTheOldField
  // writes just one of them and is refused.
  void OldFiles(const std::string& dir) {
    WriteFile(dir + "/MASTER.WDX", 216 * 3);
    WriteFile(dir + "/SCR.WDX", 215);
  }
  // The overwrite question depends on all four being present; with one removed, the dialogue ends
  // without asking.
  void NewFiles(const std::string& dir) {
    for (const char* f : {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"}) {
      WriteFile(dir + "/" + f, 7);
    }
  }

  // Runs the dialogue to its end; false when it waited for a key the script does not hold.
  bool Run() {
    try {
      PathDialogue();
      return true;
    } catch (const ProgramExited& e) {
      // An exit for another reason also returns false, but fails the test here, so false cannot
      // hide an unexpected end.
      EXPECT_EQ(e.code, KeysRanDry);
      return false;
    }
  }

  // Cuts out columns 11 to 63, the 53 cells of a path field: row 13 holds the old path, row 17 the
  // new one.
  static std::string Field(int row) { return MemConsoleRow(row).substr(10, 53); }
  static std::string From(int col, int row) { return MemConsoleRow(row).substr(col - 1); }
  // The screen holds the text from the column on.
  static bool ShowsAt(int col, int row, const std::string& text) {
    // Compares just as many characters as the text has; whatever follows on the row is not
    // checked.
    return From(col, row).compare(0, text.size(), text) == 0;
  }
  static bool BeepSounded() {
    for (const SoundEvent& e : MemConsoleSounds()) {
      // Kind and pitch must both match, so a bell or another tone does not count as the question's
      // beep.
      if (e.kind == SoundOn && e.value == 220) return true;
    }
    return false;
  }
};

TEST_F(PathDialogueTest, IntroductionScreen) {
  // With no keys queued the dialogue stops at its first wait, which leaves the introduction and
  // the empty old field on the screen.
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ShowsAt(20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM")) << MemConsoleRow(1);
  EXPECT_TRUE(ShowsAt(6, 3, "This program converts data files from version 2.0, 2.01 or 2.10 into"))
      << MemConsoleRow(3);
  EXPECT_TRUE(ShowsAt(6, 9, "want the new files written.  Press Esc to cancel."))
      << MemConsoleRow(9);
  EXPECT_TRUE(
      ShowsAt(6, 11, "ORIGINAL drive and path, where the files to be converted are located:"))
      << MemConsoleRow(11);
  EXPECT_TRUE(ShowsAt(6, 15, "NEW drive and path, where the new files are to be written:"))
      << MemConsoleRow(15);
  EXPECT_EQ(Field(13), std::string(53, '_'));
  EXPECT_EQ(MemConsoleRow(17), Blank(80)) << "the new field is not shown before step 2";
  EXPECT_EQ(CurrentStep, 1);
  EXPECT_EQ(ConWhereX(), 11);
  EXPECT_EQ(ConWhereY(), 13);
}

TEST_F(PathDialogueTest, TypedPathsWithoutNewFilesEndAtStepFive) {
  OldFiles("old");
  auto before = Listing();
  // The first two parts fill the fields and end with Enter; the last blank answers the
  // insert-disks pause.
  MemConsoleKeys("t:\\old\rt:/new\r ");
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, 5);
  EXPECT_EQ(Str(OldMasterName), "T:\\OLD\\MASTER.WDX");
  EXPECT_EQ(Str(OldScrName), "T:\\OLD\\SCR.WDX");
  // A typed forward slash is kept, while the separator added before the file name is a backslash.
  EXPECT_EQ(Str(NewMasterName), "T:/NEW\\MASTER.WD2");
  EXPECT_EQ(Str(Index1Name), "T:/NEW\\INDEX1.WD2");
  EXPECT_EQ(Str(Index2Name), "T:/NEW\\INDEX2.WD2");
  EXPECT_EQ(Str(NewScrName), "T:/NEW\\SCR.WD2");
  // Once the field is left, blanks replace the underscores: 7 characters of path and 46 blanks
  // make the 53 cells.
  EXPECT_EQ(Field(13), "T:\\OLD\\" + Blank(46));
  EXPECT_EQ(Field(17), "T:/NEW\\" + Blank(46));
  EXPECT_EQ(MemConsoleRow(19), Blank(80));
  EXPECT_EQ(MemConsoleRow(20), Blank(80));
  EXPECT_FALSE(BeepSounded()) << "no question, no tone";
  EXPECT_EQ(Listing(), before) << "nothing created, written or deleted";
}

TEST_F(PathDialogueTest, EmptyFieldsTakeTheCurrentDirectory) {
  DosMapDrive('C', root_.c_str());
  OldFiles(".");
  MemConsoleKeys("\r\r ");
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, 5);
  EXPECT_EQ(Str(OldMasterName), "C:\\MASTER.WDX");
  EXPECT_EQ(Str(NewScrName), "C:\\SCR.WD2");
  EXPECT_EQ(Field(13), "C:\\" + Blank(50));
}

TEST_F(PathDialogueTest, SameFolderForOldAndNewIsAccepted) {
  OldFiles("data");
  // One path is typed without the closing backslash and one with it; both must end in exactly one.
  // Old and new files can share the folder because their extensions differ.
  MemConsoleKeys("t:\\data\rt:\\data\\\r ");
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, 5);
  EXPECT_EQ(Str(OldMasterName), "T:\\DATA\\MASTER.WDX");
  EXPECT_EQ(Str(NewMasterName), "T:\\DATA\\MASTER.WD2");
}

TEST_F(PathDialogueTest, InvalidPathIsShownThenTheFieldAgainUpperCased) {
  // No key follows the Enter, so this run stops while the message is still shown; the second run
  // adds the blank that dismisses it.
  MemConsoleKeys("c:\\my data\r");
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ShowsAt(34, 23, "INVALID PATH")) << MemConsoleRow(23);
  EXPECT_EQ(MemConsoleRow(23).substr(0, 33), Blank(33));
  EXPECT_TRUE(ShowsAt(26, 24, "PRESS SPACE BAR TO CONTINUE")) << MemConsoleRow(24);

  MemConsoleStart(true);
  MemConsoleKeys("c:\\my data\r ");
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 1);
  // Ten characters of path and 43 underscores: the field is open for editing again and keeps the
  // refused text in upper case.
  EXPECT_EQ(Field(13), "C:\\MY DATA" + std::string(43, '_'));
  EXPECT_EQ(MemConsoleRow(23), Blank(80));
  EXPECT_EQ(MemConsoleRow(24), Blank(80));
  EXPECT_EQ(ConWhereY(), 13);
}

TEST_F(PathDialogueTest, InvalidNewPathComesBackToTheNewField) {
  // The old path passes although no files exist there, because files are looked for only after the
  // pause. The blank at the end dismisses the message about the new path.
  MemConsoleKeys("t:\\old\ra\\b\r ");
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(ConWhereY(), 17);
  EXPECT_EQ(Field(17), "A\\B" + std::string(50, '_'));
}

// PgDn in a path field moves on like Enter, with the same path check.
TEST_F(PathDialogueTest, PgDnInAPathFieldIsAStepForwardWithTheCheck) {
  MemConsoleKeys("t:\\old");
  MemConsoleExtKey(ExtPgDn);
  MemConsoleKeys("t:\\new");
  MemConsoleExtKey(ExtPgDn);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 3) << "waiting at the insert-disks pause";
  EXPECT_EQ(Field(13), "T:\\OLD\\" + Blank(46));
  EXPECT_EQ(Field(17), "T:\\NEW\\" + Blank(46));
  EXPECT_TRUE(ShowsAt(6, 19, "Insert Original and New disks")) << MemConsoleRow(19);
  // The file names are already built when the pause is reached, before any check on the files.
  EXPECT_EQ(Str(NewScrName), "T:\\NEW\\SCR.WD2");

  MemConsoleStart(true);
  MemConsoleKeys("a::b");
  MemConsoleExtKey(ExtPgDn);
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ShowsAt(34, 23, "INVALID PATH")) << MemConsoleRow(23);
}

TEST_F(PathDialogueTest, PgDnEverywhereNeverEndsTheDialogueWithoutTheChecks) {
  MemConsoleKeys("t:\\old");
  MemConsoleExtKey(ExtPgDn);
  MemConsoleExtKey(ExtPgDn);
  MemConsoleExtKey(ExtPgDn);  // refused at the pause
  MemConsoleKeys(" ");        // the checks: no old files there
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ShowsAt(28, 23, "ORIGINAL FILES NOT FOUND")) << MemConsoleRow(23);
  EXPECT_TRUE(OldMasterName.len > 0);
}

TEST_F(PathDialogueTest, MissingOldFilesGoBackToTheOldField) {
  WriteFile("old/MASTER.WDX", 216);  // SCR.WDX is missing
  MemConsoleKeys("t:\\old\rt:\\new\r ");
  EXPECT_FALSE(Run());
  EXPECT_TRUE(ShowsAt(28, 23, "ORIGINAL FILES NOT FOUND")) << MemConsoleRow(23);

  MemConsoleStart(true);
  // Two blanks are needed here: the first answers the pause and starts the file check, the second
  // dismisses its message.
  MemConsoleKeys("t:\\old\rt:\\new\r  ");
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 1);
  EXPECT_EQ(ConWhereY(), 13);
  EXPECT_EQ(MemConsoleRow(19), Blank(80)) << "the insert-disks line is cleared";
}

TEST_F(PathDialogueTest, UpAndPgUpGoBack) {
  // Up in the new field: back to the old one; the new path stays as typed.
  MemConsoleKeys("t:\\old\rnew");
  MemConsoleExtKey(ExtUp);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 1);
  // Still in lower case and without a closing backslash: going back skips the check and completion
  // that Enter and PgDn bring.
  EXPECT_EQ(Str(NewPath), "new");

  // Up at the pause: back to the new field, the pause line gone.
  MemConsoleStart(true);
  MemConsoleKeys("t:\\old\rt:\\new\r");
  MemConsoleExtKey(ExtUp);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(MemConsoleRow(19), Blank(80));

  // PgUp at the pause: back to the old field.
  MemConsoleStart(true);
  MemConsoleKeys("t:\\old\rt:\\new\r");
  // Up goes back one step, from the pause to the new field; PgUp goes on to the old field.
  MemConsoleExtKey(ExtPgUp);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 1);
  EXPECT_EQ(ConWhereY(), 13);

  // Up in the old field stays there.
  MemConsoleStart(true);
  MemConsoleExtKey(ExtUp);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 1);
}

// Brings the dialogue to the overwrite question, with old and new files in place. Keys a test
// queues come after the script of SetUp, so the first of them answers the question.
class OverwriteQuestion : public PathDialogueTest {
 protected:
  void SetUp() override {
    // Has to come first: it prepares the folder and console that the following lines use.
    PathDialogueTest::SetUp();
    OldFiles("old");
    NewFiles("new");
    MemConsoleKeys("t:\\old\rt:\\new\r ");
  }
  bool NewFilesThere() {
    for (const char* f : {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"}) {
      if (!HostExists(std::string("new/") + f)) return false;
    }
    return true;
  }
};

TEST_F(OverwriteQuestion, IsAskedWithABeepAndRefusesEnter) {
  // Neither Enter nor PgDn may count as a yes, since a yes deletes files; the run must still be
  // waiting after both.
  MemConsoleKeys("\r");
  MemConsoleExtKey(ExtPgDn);
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 4);
  EXPECT_TRUE(BeepSounded());
  EXPECT_TRUE(ShowsAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"))
      << MemConsoleRow(20);
  // The prompt starts in column 6 and has 43 characters before its underscores, so the cursor
  // stands on the first of them, 6 + 43 = 49.
  EXPECT_EQ(ConWhereX(), 49);
  EXPECT_EQ(ConWhereY(), 20);
  EXPECT_TRUE(NewFilesThere());
}

TEST_F(OverwriteQuestion, NoGoesBackToTheNewFieldAndKeepsTheFiles) {
  auto before = Listing();
  MemConsoleKeys("n");
  EXPECT_FALSE(Run());
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(ConWhereY(), 17);
  EXPECT_EQ(MemConsoleRow(19), Blank(80));
  EXPECT_EQ(MemConsoleRow(20), Blank(80));
  EXPECT_EQ(Listing(), before);
}

TEST_F(OverwriteQuestion, UpGoesToTheNewFieldNotThePause) {
  MemConsoleExtKey(ExtUp);
  EXPECT_FALSE(Run());
  // Step 2 and not 3: Up passes over the pause.
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(ConWhereY(), 17);
  EXPECT_TRUE(NewFilesThere());
}

TEST_F(OverwriteQuestion, YesDeletesTheFourNewFilesOnly) {
  MemConsoleKeys("Y");
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, 5);
  for (const char* f : {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"}) {
    EXPECT_FALSE(HostExists(std::string("new/") + f)) << f;
  }
  EXPECT_TRUE(HostExists("old/MASTER.WDX"));
  EXPECT_TRUE(HostExists("old/SCR.WDX"));
  EXPECT_EQ(MemConsoleRow(20), Blank(80));
}

TEST_F(OverwriteQuestion, OnlySomeNewFilesMeansNoQuestion) {
  fs::remove(Host("new/INDEX2.WD2"));
  // Taken after the removal, so an equal listing at the end proves that the three remaining files
  // were left alone.
  auto before = Listing();
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, 5);
  EXPECT_FALSE(BeepSounded());
  EXPECT_EQ(Listing(), before);
}

struct EscCase {
  const char* name;
  const char* keysBefore;
  // Whether row 19 still shows the insert-disks line after the cancel.
  bool pauseLineStays;
};

// Each script stops where its step waits for a key. The field cases have no closing Enter, so Esc
// arrives during editing; by the time of the question the pause line is already cleared.
const EscCase EscCases[] = {
    {"old field", "t:\\old", false},
    {"new field", "t:\\old\rt:\\new", false},
    {"pause", "t:\\old\rt:\\new\r", true},
    {"question", "t:\\old\rt:\\new\r ", false},
};

class EscAtEachStep : public PathDialogueTest, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscAtEachStep, CancelsWithNothingTouched) {
  OldFiles("old");
  // The new files are needed to reach the question at all, and they make a wrong deletion show in
  // the listing.
  NewFiles("new");
  auto before = Listing();
  MemConsoleKeys(GetParam().keysBefore);
  MemConsoleKeys("\x1b");
  // Esc makes PathDialogue return normally with StepCancel; it does not end the program, so Run
  // gives true.
  ASSERT_TRUE(Run());
  EXPECT_EQ(CurrentStep, StepCancel);
  EXPECT_EQ(Listing(), before);
  bool pauseShown = ShowsAt(6, 19, "Insert Original and New disks");
  EXPECT_EQ(pauseShown, GetParam().pauseLineStays);
}

INSTANTIATE_TEST_SUITE_P(Steps, EscAtEachStep, ::testing::ValuesIn(EscCases), [](const auto& info) {
  std::string n = info.param.name;
  // Test names may not contain blanks, so "old field" becomes "old_field".
  for (char& c : n) c = c == ' ' ? '_' : c;
  return n;
});

}  // namespace
