// WriteAt, ClearLineFrom, FatalLine, RepeatChar and UpperCase.
#include <string>

#include "console/helpers.h"
#include "tests/platform/exit_catcher.h"

namespace {

using HelpersTest = MemConsoleTest;

// The length comes from the value itself, so no terminating zero is needed.
std::string Str(TextArg t) { return std::string(t.ch, t.len); }

// Window coordinates count from the window's own corner: column 19 of a window starting at screen
// column 16 is 16 + 19 - 1 = 34, which is index 33 in the row string. The cursor ends at 19 + 5 =
// 24, still relative to the window.
TEST_F(HelpersTest, WriteAtPlacesTheTextInTheWindowInTheCurrentColours) {
  ConWindow(16, 8, 65, 14);
  ConTextColor(White);
  WriteAt("Title", 19, 1);
  EXPECT_EQ(MemConsoleRow(8).substr(33, 5), "Title");
  EXPECT_EQ(MemConsoleAttr(34, 8), 0x0F);
  EXPECT_EQ(ConWhereX(), 24);
  EXPECT_EQ(ConWhereY(), 1);
}

// The window is 30 columns wide (11 to 40), so column 31 lies outside, as does 0. The cursor then
// stays at (3, 2), screen column 13 of row 6, and the second text follows the first at index 16.
TEST_F(HelpersTest, WriteAtOutsideTheWindowWritesFromTheCursor) {
  ConWindow(11, 5, 40, 10);
  ConGotoXY(3, 2);
  WriteAt("here", 31, 1);
  EXPECT_EQ(MemConsoleRow(6).substr(12, 4), "here");
  WriteAt("too", 0, 0);
  EXPECT_EQ(MemConsoleRow(6).substr(16, 3), "too");
}

TEST_F(HelpersTest, WriteAtWritesOnlyTheFirst80Characters) {
  std::string text = std::string(80, 'a') + "bcdef";
  // Parks the cursor away from the expected end, so that (1, 2) can only come from the 80
  // characters wrapping at the row's end.
  ConGotoXY(1, 3);
  WriteAt(TextArg(text.data(), text.size()), 1, 1);
  EXPECT_EQ(MemConsoleRow(1), std::string(80, 'a'));
  EXPECT_EQ(MemConsoleRow(2), std::string(80, ' '));
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 2);
}

TEST_F(HelpersTest, ClearLineFromClearsInTheBackgroundAndKeepsTheCursor) {
  WriteAt(std::string(80, 'x').c_str(), 1, 4);
  ConTextBackground(Blue);
  ClearLineFrom(41, 4);
  EXPECT_EQ(MemConsoleRow(4), std::string(40, 'x') + std::string(40, ' '));
  EXPECT_EQ(MemConsoleAttr(41, 4), 0x17);
  EXPECT_EQ(MemConsoleAttr(40, 4), 0x07);
  EXPECT_EQ(ConWhereX(), 41);
  EXPECT_EQ(ConWhereY(), 4);
}

TEST_F(HelpersTest, FatalLineWritesRow25InLightGreyAndEndsWithZero) {
  WriteAt(std::string(79, '#').c_str(), 1, 25);  // 80 would scroll the screen
  // Neither this window nor the colours set next may limit FatalLine: it has to replace all 80
  // cells of screen row 25, and row 24 stays blank because nothing scrolled.
  ConWindow(16, 8, 65, 14);
  ConSetTextAttr(0x1E);
  int code = ExitCodeOf([] { FatalLine("Could not open C:\\NEW\\MASTER.WD2"); });
  EXPECT_EQ(code, 0);
  std::string expected = "Could not open C:\\NEW\\MASTER.WD2";
  EXPECT_EQ(MemConsoleRow(25), expected + std::string(80 - expected.size(), ' '));
  for (int col = 1; col <= 80; ++col) ASSERT_EQ(MemConsoleAttr(col, 25), 0x07) << col;
  EXPECT_EQ(MemConsoleRow(24), std::string(80, ' '));
}

TEST(HelpersDeathTest, FatalLineExitsWithZeroWithoutHook) {
  // EXPECT_EXIT runs the block in a child process, so ending the program and removing the hook
  // there leave the other tests untouched.
  EXPECT_EXIT(
      {
        MemConsoleStart(true);
        SetProgramExitHook(nullptr);
        FatalLine("Cannot close X");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RepeatCharTest, Counts) {
  struct {
    int n;
    size_t len;
  } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {16, 16}, {255, 255}, {300, 255}};
  for (auto c : cases) {
    Text255 t = RepeatChar('\xCD', c.n);
    EXPECT_EQ(t.len, c.len) << c.n;
    EXPECT_EQ(Str(t), std::string(c.len, '\xCD')) << c.n;
  }
}

TEST(UpperCaseTest, OnlyAsciiLettersChange) {
  EXPECT_EQ(Str(UpperCase("c:\\data\\master.wdx")), "C:\\DATA\\MASTER.WDX");
  // The characters @ [ ` { sit directly beside the two letter ranges in ASCII, so a range check
  // that is off by one shows up here.
  EXPECT_EQ(Str(UpperCase("az AZ @[`{ 09")), "AZ AZ @[`{ 09");
  std::string high = "\x81\x82\xE1\xFF\x80";
  EXPECT_EQ(Str(UpperCase(TextArg(high.data(), high.size()))), high);
  EXPECT_EQ(UpperCase("").len, 0);
  std::string longText(255, 'q');
  Text255 up = UpperCase(TextArg(longText.data(), longText.size()));
  EXPECT_EQ(Str(up), std::string(255, 'Q'));
}

}  // namespace
