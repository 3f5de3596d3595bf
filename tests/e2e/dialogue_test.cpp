// The path dialogue of the real converter in a pseudo-terminal: Esc at every step, the two
// error lines, and the overwrite question answered N, Y and Up.
#include "tests/e2e/checks.h"

namespace e2e {
namespace {

// Brings the dialogue to a chosen step with keys, then checks the screen text, the cursor position
// and the folder listing. The steps run in a fixed order: old path field (row 13), new path field
// (row 17), the pause on row 19, and the overwrite question on row 20 if new files are already
// there. Tests wait for a step's text, or for the screen to settle, before they judge it. Most
// compare the listing from before the start with the one after the end, to show that leaving the
// dialogue changed nothing.
class Dialogue : public ConverterTest {
 protected:
  // Four stand-ins for new files of an earlier conversion.
  void EarlierNewFiles() {
    // The files' presence brings up the overwrite question; the 33 equal bytes are mere filler,
    // which a real conversion has to replace.
    for (const char* f : NewFileNames) WriteBytes(Dir(f), Bytes(33, 0x5A));
  }
  // Enter, Enter and Space: to the file checks with the start folder for both paths.
  static void ToFileChecks(PtySession& s) {
    s.SendKey("Enter");
    s.SendKey("Enter");
    // A failed ASSERT leaves only this helper, not the test that called it; the caller's own wait
    // for its next text then fails too.
    ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
    s.SendKey("Space");
  }
};

struct EscCase {
  const char* name;
  int keysBeforeEsc;  // 0: old field, 1: new field, 2: pause, 3: question
};

class EscAtEachStep : public Dialogue, public ::testing::WithParamInterface<EscCase> {};

TEST_P(EscAtEachStep, EndsWithCodeZeroAndTouchesNothing) {
  Sample("", "--records 30");
  EarlierNewFiles();
  auto before = Listing();
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  // The case's number is how many of these are sent, in order: 2 sends Enter, Enter and stops at
  // the pause. It may not exceed 3, the length of the array.
  const char* keys[] = {"Enter", "Enter", "Space"};
  for (int i = 0; i < GetParam().keysBeforeEsc; i++) s.SendKey(keys[i]);
  // The question comes only after the file checks, so its text is awaited; the earlier steps need
  // no more than a screen that has come to rest.
  if (GetParam().keysBeforeEsc == 3) {
    ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"))
        << s.Screen();
  } else {
    s.Settle();
  }
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Listing(), before) << "nothing created, written or deleted";

  // The dialogue's screen stays; at the pause its line stays too.
  int shift = FinalShift(s, 15, "NEW drive and path, where the new files are to be written:");
  // The final screen may have moved up by some rows; shift is that number, and a row of the
  // dialogue is then found at row - shift. A negative value means that the line looked for was not
  // found.
  ASSERT_GE(shift, 0) << s.Screen();
  bool pauseLine = StartsAt(s.Row(19 - shift), 6, "Insert Original and New disks");
  // Compares two truth values, so it checks both ways: the line must be there after Esc at the
  // pause, and must be gone at the question, although the pause was passed on the way.
  EXPECT_EQ(pauseLine, GetParam().keysBeforeEsc == 2) << s.Screen();
}

INSTANTIATE_TEST_SUITE_P(Steps, EscAtEachStep,
                         ::testing::Values(EscCase{"OldPathField", 0}, EscCase{"NewPathField", 1},
                                           EscCase{"InsertDisksPause", 2},
                                           EscCase{"OverwriteQuestion", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogue, InvalidPathIsCentredOnRow23ThenTheFieldAgain) {
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  TypePath(s, "c:\\my data");
  // Twelve characters from column 34 leave 33 blanks on the left and 35 on the right of the 80
  // columns.
  ASSERT_TRUE(s.WaitForTextAt(34, 23, "INVALID PATH")) << s.Screen();
  EXPECT_TRUE(StartsAt(s.Row(23), 1, std::string(33, ' ')));
  EXPECT_TRUE(StartsAt(s.Row(24), 26, "PRESS SPACE BAR TO CONTINUE")) << s.Row(24);
  s.SendKey("Space");
  // The refused path stays in the field, in capitals, to be corrected rather than typed again.
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "C:\\MY DATA___")) << s.Screen();
  s.Settle();
  EXPECT_EQ(s.Row(23), std::string(80, ' '));
  EXPECT_EQ(s.CursorRow(), 13);
  // The field begins at column 11 and C:\MY DATA has 10 characters, so the cursor stands at 21,
  // just behind them.
  EXPECT_EQ(s.CursorCol(), 21);
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
}

TEST_F(Dialogue, MissingOriginalFilesAreReportedAtColumn28) {
  // One of the two old files is there, so the missing one alone must bring the report.
  WriteBytes(Dir("MASTER.WDX"), Bytes(216 * 2, 0));  // no SCR.WDX
  auto before = Listing();
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ToFileChecks(s);
  ASSERT_TRUE(s.WaitForTextAt(28, 23, "ORIGINAL FILES NOT FOUND")) << s.Screen();
  // The message has 24 characters: 27 blanks before it, 29 after.
  EXPECT_TRUE(StartsAt(s.Row(23), 1, std::string(27, ' ')));
  s.SendKey("Space");
  s.Settle();
  EXPECT_EQ(s.CursorRow(), 13) << "back in the old path field";
  EXPECT_EQ(s.Row(19), std::string(80, ' '));
  EXPECT_EQ(s.Row(23), std::string(80, ' '));
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Listing(), before);
}

TEST_F(Dialogue, OverwriteAnsweredNoGoesBackToTheNewPath) {
  Sample("", "--records 30");
  EarlierNewFiles();
  auto before = Listing();
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ToFileChecks(s);
  ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"))
      << s.Screen();
  s.Settle();
  // The question starts at column 6 and takes 43 characters up to the first underscore: 6 + 43 =
  // 49.
  EXPECT_EQ(s.CursorCol(), 49);
  EXPECT_EQ(s.CursorRow(), 20);
  s.SendKey("Enter");  // refused without an answer
  s.SendKey("n");
  s.Settle();
  // Row 17 is the new path field: N leads back there, not to the old path on row 13.
  EXPECT_EQ(s.CursorRow(), 17) << s.Screen();
  EXPECT_EQ(s.Row(19), std::string(80, ' '));
  EXPECT_EQ(s.Row(20), std::string(80, ' '));
  // Checked while the program still runs, so that a deletion on N is told apart from one at the
  // end.
  EXPECT_EQ(Listing(), before) << "N deletes nothing";
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Listing(), before);
}

TEST_F(Dialogue, UpAtTheQuestionGoesToTheNewPathNotThePause) {
  Sample("", "--records 30");
  EarlierNewFiles();
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ToFileChecks(s);
  ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"));
  s.SendKey("Up");
  s.Settle();
  EXPECT_EQ(s.CursorRow(), 17);
  EXPECT_EQ(s.CursorCol(), 14) << "behind C:\\ in the new path field";
  EXPECT_EQ(s.Row(19), std::string(80, ' '));
  EXPECT_EQ(s.Row(24), std::string(80, ' '));
  // Forward again: the checks run anew and ask again.
  s.SendKey("Enter");
  // The pause is shown again on the way forward, so Space has to be sent once more before the
  // question can return.
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks"));
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"));
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
}

TEST_F(Dialogue, OverwriteAnsweredYesReplacesTheFourFiles) {
  OldSet old = Sample("", "--records 200 --seed 2");
  EarlierNewFiles();
  PtySession s;
  ASSERT_TRUE(StartIn(s, ""));
  ToFileChecks(s);
  ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N) ___"));
  s.SendKey("y");
  // No key is needed after Y: the conversion runs and the program ends by itself. The longer wait
  // covers the whole run.
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  // Old and new files share the start folder here, so the overwriting must spare the old set
  // beside the four replaced files.
  ExpectConverted(Dir(), Dir(), old);
  ExpectClosingScreen(s, "Converting data file C:\\MASTER.WDX to C:\\MASTER.WD2 ... ");
}

}  // namespace
}  // namespace e2e
