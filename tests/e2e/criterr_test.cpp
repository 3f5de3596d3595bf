// Critical errors for real: drive B: mapped to a folder that does not exist yet is a drive that
// is not ready. The box, Enter after the folder appears, and Esc.
#include "tests/e2e/checks.h"

namespace e2e {
namespace {

const char* const BoxTop =
    "\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550 Critical Error \u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
    "\u2550\u2550\u2550\u2550\u2550\u2550\u2557";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

std::string Inside(const std::string& text) {
  return "\u2551" + text + std::string(48 - text.size(), ' ') + "\u2551";
}

// One row of the terminal, cell by cell: character and colours.
struct RowImage {
  std::vector<PtyCell> cells;
  bool operator==(const RowImage& o) const {
    if (cells.size() != o.cells.size()) return false;
    for (size_t i = 0; i < cells.size(); i++) {
      const PtyCell &a = cells[i], &b = o.cells[i];
      if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg) return false;
    }
    return true;
  }
};

RowImage ImageOf(const PtySession& s, int row) {
  RowImage r;
  for (int col = 1; col <= 80; col++) r.cells.push_back(s.At(col, row));
  return r;
}

class CriticalBox : public ConverterTest {
 protected:
  std::vector<std::string> DriveB() { return {"WDCONV_DRIVE_B=" + Dir("bdrive")}; }

  void ExpectDriveNotReadyBox(const PtySession& s, char drive) {
    EXPECT_EQ(CellsAt(s, 16, 8, 50), BoxTop) << s.Screen();
    std::string first = std::string("There is a disk error on drive ") + drive + ".     Code: 2";
    EXPECT_EQ(CellsAt(s, 16, 9, 50), Inside(first));
    EXPECT_EQ(CellsAt(s, 16, 10, 50), Inside("No disk is in the drive, or the door is open."));
    EXPECT_EQ(CellsAt(s, 16, 11, 50), Inside("       Please correct the problem, then"));
    EXPECT_EQ(CellsAt(s, 16, 12, 50), Inside("       press Enter to try again"));
    EXPECT_EQ(CellsAt(s, 16, 13, 50), Inside("          or Esc   to exit the program.  "));
    EXPECT_EQ(CellsAt(s, 16, 14, 50), "\u255A" + Repeat("\u2550", 48) + "\u255D");
    EXPECT_EQ(s.At(34, 8).fg, 15) << "the title is bright";
    EXPECT_EQ(s.At(16, 8).fg, 7);
    EXPECT_EQ(s.CursorRow(), 13);
    EXPECT_EQ(s.CursorCol(), 58);
  }
};

TEST_F(CriticalBox, NewPathOnAMissingDriveRetriesAfterTheFolderAppears) {
  OldSet old = Sample("", "--records 250 --seed 9");
  PtySession s;
  ASSERT_TRUE(StartIn(s, "", DriveB()));
  s.SendKey("Enter");
  TypePath(s, "b:\\");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.Settle();
  std::vector<RowImage> before;
  for (int row = 1; row <= 18; row++) before.push_back(ImageOf(s, row));

  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  s.Settle();
  ExpectDriveNotReadyBox(s, 'B');
  // Ignored: the box stays. Enter after them is the probe: the run it resumes proves that
  // neither key ended the program (that neither retries is the next test's).
  s.SendKey("Space");
  s.SendKey("Down");
  fs::create_directory(Dir("bdrive"));
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  ExpectConverted(Dir(), Dir("bdrive"), old);
  ExpectClosingScreen(s, "Converting data file C:\\MASTER.WDX to B:\\MASTER.WD2 ... ");

  // Rows 1 to 18 are the dialogue's again, the box's rows included (row 1 may have left the
  // terminal's screen when the final screen was written out).
  int shift = FinalShift(s, 20, "Building indexes ... ");
  ASSERT_GE(shift, 0);
  for (int row = 1 + shift; row <= 18; row++) {
    EXPECT_TRUE(ImageOf(s, row - shift) == before[row - 1])
        << "row " << row << ": " << s.Row(row - shift);
  }
  for (const char* f : NewFileNames) EXPECT_FALSE(fs::exists(Dir(f))) << f;
}

// While the program still waits afterwards, the restored screen can be compared exactly: the
// old path on the missing drive, an empty folder made, Enter, and the old files are not found.
TEST_F(CriticalBox, EnterRestoresTheScreenExactly) {
  PtySession s;
  ASSERT_TRUE(StartIn(s, "", DriveB()));
  TypePath(s, "b:");
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.Settle();
  std::vector<RowImage> before;
  for (int row = 1; row <= 22; row++) before.push_back(ImageOf(s, row));

  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  s.Settle();
  ExpectDriveNotReadyBox(s, 'B');
  fs::create_directory(Dir("bdrive"));
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForTextAt(28, 23, "ORIGINAL FILES NOT FOUND")) << s.Screen();
  s.Settle();
  for (int row = 1; row <= 22; row++) {
    EXPECT_TRUE(ImageOf(s, row) == before[row - 1]) << "row " << row << ": " << s.Row(row);
  }
  s.SendKey("Space");
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);
}

// With the drive ready, any key taken for a retry would let the run go on and write the new
// files. Esc after the ignored keys is the probe: the end it brings proves they were read.
TEST_F(CriticalBox, OtherKeysNeitherRetryNorEnd) {
  Sample("", "--records 20");
  PtySession s;
  ASSERT_TRUE(StartIn(s, "", DriveB()));
  s.SendKey("Enter");
  TypePath(s, "b:\\");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  fs::create_directory(Dir("bdrive"));
  for (const char* key : {"Space", "Down", "F1", "Tab", "Backspace"}) s.SendKey(key);
  s.SendText("yY");
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_TRUE(fs::is_empty(Dir("bdrive"))) << "a key other than Enter retried";
  EXPECT_EQ(s.Screen().find("Done!"), std::string::npos) << s.Screen();
  int shift = FinalShift(s, 15, "NEW drive and path, where the new files are to be written:");
  ASSERT_GE(shift, 0) << s.Screen();
  EXPECT_EQ(CellsAt(s, 16, 8 - shift, 50), BoxTop) << s.Screen();
}

TEST_F(CriticalBox, EscEndsTheProgramWithTheBoxLeftOnTheScreen) {
  Sample("", "--records 20");
  auto before = Listing();
  PtySession s;
  ASSERT_TRUE(StartIn(s, "", DriveB()));
  s.SendKey("Enter");
  TypePath(s, "b:\\new");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Listing(), before);
  EXPECT_FALSE(fs::exists(Dir("bdrive")));

  int shift = FinalShift(s, 15, "NEW drive and path, where the new files are to be written:");
  ASSERT_GE(shift, 0) << s.Screen();
  EXPECT_EQ(CellsAt(s, 16, 8 - shift, 50), BoxTop) << s.Screen();
  EXPECT_EQ(CellsAt(s, 16, 10 - shift, 50),
            Inside("No disk is in the drive, or the door is open."));
}

}  // namespace
}  // namespace e2e
