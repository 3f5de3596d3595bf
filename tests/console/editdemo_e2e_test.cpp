// Editing sessions typed as real key sequences into editdemo in a pseudo-terminal, read back
// from the terminal's screen: the field's text, fill and cursor, the result and the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/pty_harness.h"

namespace {

constexpr int FieldCol = 11;
constexpr int FieldRow = 13;
constexpr int DemoFieldWidth = 53;
constexpr int AnswerCol = 49;
constexpr int AnswerRow = 20;

std::string EditDemoPath() { return std::string(WD_BUILD_DIR) + "/tests/editdemo"; }

std::string Fill(const std::string& text) {
  return text + std::string(DemoFieldWidth - text.size(), '_');
}
std::string Blanked(const std::string& text) {
  return text + std::string(DemoFieldWidth - text.size(), ' ');
}

class EditDemoTest : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& args = {}) {
    ASSERT_TRUE(s.Start(EditDemoPath(), args)) << EditDemoPath();
    ASSERT_TRUE(s.WaitForTextAt(1, 1, "EDITDEMO")) << s.Screen();
  }

  std::string FieldCells() const { return s.Row(FieldRow).substr(FieldCol - 1, DemoFieldWidth); }

  // Waits until the field shows exactly these cells and the cursor stands at column
  // FieldCol + p of the field's row.
  void ExpectField(const std::string& cells, int p) {
    EXPECT_TRUE(s.WaitForTextAt(FieldCol, FieldRow, cells)) << s.Screen();
    WaitForCursor(FieldCol + p, FieldRow);
    EXPECT_EQ(FieldCells(), cells);
    EXPECT_EQ(s.CursorRow(), FieldRow);
    EXPECT_EQ(s.CursorCol(), FieldCol + p);
  }

  // A cursor movement alone changes no cell, so its arrival is waited for on the cursor
  // itself (bounded, for a slow machine).
  void WaitForCursor(int col, int row) {
    for (int i = 0; i < 40; ++i) {
      s.Settle(50, 200);
      if (s.CursorCol() == col && s.CursorRow() == row) return;
    }
  }

  void ExpectFieldResult(const std::string& text, int step) {
    std::string line = "TEXT=[" + text + "]";
    EXPECT_TRUE(s.WaitForTextAt(1, 15, line)) << s.Screen();
    EXPECT_TRUE(s.WaitForTextAt(1, 16, "STEP=" + std::to_string(step) + " ")) << s.Screen();
    EXPECT_EQ(FieldCells(), Blanked(text));
  }

  void ExpectAnswerShown(const std::string& shown) {
    EXPECT_TRUE(s.WaitForTextAt(AnswerCol, AnswerRow, shown)) << s.Screen();
    WaitForCursor(AnswerCol, AnswerRow);
    EXPECT_EQ(s.CursorRow(), AnswerRow);
    EXPECT_EQ(s.CursorCol(), AnswerCol);
  }

  void ExpectEnd(int answer, int step, const std::string& shown) {
    std::string line = "ANSWER=" + std::to_string(answer) + " STEP=" + std::to_string(step);
    EXPECT_TRUE(s.WaitForTextAt(1, 21, line)) << s.Screen();
    EXPECT_TRUE(s.WaitForText("DONE")) << s.Screen();
    EXPECT_TRUE(s.WaitForTextAt(26, 24, "PRESS SPACE BAR TO CONTINUE")) << s.Screen();
    EXPECT_EQ(s.Row(AnswerRow).substr(AnswerCol - 1, 3), shown);
    s.SendKey("Space");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.ExitStatus(), 0);
  }

  PtySession s;
};

TEST_F(EditDemoTest, TypedPathIsShownThenReturnedWithTheFillErased) {
  Start();
  ExpectField(Fill(""), 0);
  s.SendText("c:\\data");
  ExpectField(Fill("c:\\data"), 7);
  s.SendKey("Enter");
  ExpectFieldResult("c:\\data", 2);
  ExpectAnswerShown("___");
  s.SendKey("Y");
  ExpectEnd(1, 5, "YES");
}

TEST_F(EditDemoTest, F2AndCtrlYClearTheField) {
  Start({"abcdef"});
  ExpectField(Fill("abcdef"), 6);
  s.SendKey("F2");
  ExpectField(Fill(""), 0);
  s.SendText("xy");
  ExpectField(Fill("xy"), 2);
  s.SendKey("Ctrl-Y");
  ExpectField(Fill(""), 0);
  s.SendText("new");
  ExpectField(Fill("new"), 3);
  s.SendKey("Down");
  ExpectFieldResult("new", 2);
  ExpectAnswerShown("___");
  s.SendKey("n");
  ExpectEnd(0, 5, "NO ");
}

TEST_F(EditDemoTest, CursorKeysDelAndBackspaceEditInPlace) {
  Start({"hello"});
  ExpectField(Fill("hello"), 5);
  s.SendKey("Home");
  ExpectField(Fill("hello"), 0);
  s.SendKey("Del");
  ExpectField(Fill("ello"), 0);
  s.SendKey("End");
  ExpectField(Fill("ello"), 4);
  s.SendKey("Backspace");
  ExpectField(Fill("ell"), 3);
  s.SendKey("Left");
  s.SendKey("Left");
  ExpectField(Fill("ell"), 1);
  s.SendText("X");
  ExpectField(Fill("eXll"), 2);
  s.SendKey("Right");
  ExpectField(Fill("eXll"), 3);
  s.SendKey("Esc");  // leaves with the edits kept
  ExpectFieldResult("eXll", 32767);
  ExpectAnswerShown("___");
  s.SendKey("Esc");
  ExpectEnd(128, 32767, "___");
}

TEST_F(EditDemoTest, UnansweredQuestionRefusesForwardKeys) {
  Start({"a"});
  s.SendKey("Enter");
  ExpectFieldResult("a", 2);
  ExpectAnswerShown("___");
  // Each refusal sounds the error tone: a tone after each key proves it was read.
  for (const char* key : {"Enter", "Down", "PgDn"}) {
    int bells = s.Bells();
    s.SendKey(key);
    for (int i = 0; i < 60 && s.Bells() == bells; ++i) s.Settle(50, 200);
    EXPECT_EQ(s.Bells(), bells + 1) << "one error tone for " << key;
  }
  // Typed ahead in one burst, the three sound one tone together.
  int bells = s.Bells();
  s.Send("\r\x1b[B\x1b[6~");
  s.Settle(400);
  EXPECT_EQ(s.Bells(), bells + 1) << "one tone for the burst";
  ExpectAnswerShown("___");
  EXPECT_FALSE(s.Exited());
  EXPECT_EQ(s.Row(21).find("ANSWER="), std::string::npos) << s.Screen();
  s.SendKey("Up");
  ExpectEnd(128, 3, "___");
}

// With the break check off, Ctrl-C reaches the editor as PgDn instead of ending the program.
TEST_F(EditDemoTest, CtrlCActsAsPgDn) {
  Start({"path", "Y"});
  s.SendKey("Ctrl-C");
  ExpectFieldResult("path", 999);
  ExpectAnswerShown("YES");
  s.SendKey("N");
  ExpectEnd(0, 5, "NO ");
}

TEST_F(EditDemoTest, UnmappedKeysChangeNothing) {
  Start({"abc"});
  s.SendKey("Left");
  ExpectField(Fill("abc"), 2);
  for (const char* key : {"F1", "F9", "F10", "Ins", "Tab", "Alt-A", "Ctrl-B"}) {
    s.SendKey(key);
  }
  s.SendText("Z");  // the next key still lands at the same place
  ExpectField(Fill("abZc"), 3);
  s.SendKey("PgUp");
  ExpectFieldResult("abZc", -999);
  ExpectAnswerShown("___");
  s.SendKey("Esc");
  ExpectEnd(128, 32767, "___");
}

TEST_F(EditDemoTest, FullFieldTakesNoMoreCharacters) {
  Start();
  std::string typed(DemoFieldWidth + 4, 'w');
  s.SendText(typed);
  ExpectField(std::string(DemoFieldWidth, 'w'), DemoFieldWidth);
  s.SendKey("Backspace");
  ExpectField(Fill(std::string(DemoFieldWidth - 1, 'w')), DemoFieldWidth - 1);
  s.SendKey("Enter");
  ExpectFieldResult(std::string(DemoFieldWidth - 1, 'w'), 2);
  s.SendKey("Up");
  ExpectEnd(128, 3, "___");
}

}  // namespace
