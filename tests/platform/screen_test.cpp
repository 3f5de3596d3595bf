// The virtual screen: window, cursor, colours, control characters, wrapping and scrolling.
#include <cstring>
#include <string>

#include "tests/platform/exit_catcher.h"
#include "platform/console_backend.h"

namespace {

// A row of nothing but blanks comes back as an empty string: `find_last_not_of` then gives `npos`,
// and adding 1 wraps to 0, so the whole string is erased.
std::string Trimmed(int row) {
  std::string s = MemConsoleRow(row);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

using ScreenTest = MemConsoleTest;

TEST_F(ScreenTest, StartsBlankInLightGreyWithWholeScreenWindow) {
  // Text, attribute and border are all changed first, so the checks below can pass only if the
  // second start resets them.
  ConWrite("dirty");
  ConSetTextAttr(0x1E);
  ConSetBorder(Blue);
  MemConsoleStart(true);
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int col = 1; col <= ScreenCols; ++col) {
      ASSERT_EQ(MemConsoleChar(col, row), ' ');
      ASSERT_EQ(MemConsoleAttr(col, row), 0x07);
    }
  }
  EXPECT_EQ(ConTextAttr(), 0x07);
  EXPECT_EQ(ConBorder(), Black);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
  // Positions outside the window are ignored, so reaching 80,25 proves that the window spans the
  // whole screen.
  ConGotoXY(80, 25);
  EXPECT_EQ(ConWhereX(), 80);
  EXPECT_EQ(ConWhereY(), 25);
}

TEST_F(ScreenTest, MemoryLayoutIsCharacterThenAttributeRowByRow) {
  ConSetTextAttr(0x1F);
  ConGotoXY(3, 2);
  ConWriteChar('A');
  const uint8_t* mem = ScreenMemory();
  // Positions count from 1 and each cell takes two bytes: column 3 of row 2 is cell 82, so the
  // character is at byte 164 and its attribute at 165.
  int offset = ((2 - 1) * 80 + (3 - 1)) * 2;
  EXPECT_EQ(mem[offset], 'A');
  EXPECT_EQ(mem[offset + 1], 0x1F);
  // A change made straight in the memory is what the screen shows.
  ScreenMemory()[0] = 0xC9;
  ScreenMemory()[1] = 0x4E;
  EXPECT_EQ(MemConsoleChar(1, 1), 0xC9);
  EXPECT_EQ(MemConsoleAttr(1, 1), 0x4E);
}

TEST_F(ScreenTest, ColoursKeepTheOtherHalfOfTheAttribute) {
  ConSetTextAttr(0x07);
  // The background sits in the high half: Blue (1) turns 0x07 into 0x17, and Yellow (14) then
  // replaces only the low half, giving 0x1E.
  ConTextBackground(Blue);
  EXPECT_EQ(ConTextAttr(), 0x17);
  ConTextColor(Yellow);
  EXPECT_EQ(ConTextAttr(), 0x1E);
  ConTextColor(0x8F);  // bit 7 stays clear
  EXPECT_EQ(ConTextAttr(), 0x1F);
  // 0x0C is cut to its low three bits, 4, which replaces the 1 in 0x1F and leaves the foreground F
  // alone.
  ConTextBackground(0x0C);  // only 0-7
  EXPECT_EQ(ConTextAttr(), 0x4F);
  ConWrite("x");
  EXPECT_EQ(MemConsoleAttr(1, 1), 0x4F);
}

TEST_F(ScreenTest, WindowPositionsAreRelativeAndOutsideIsIgnored) {
  // This window is 50 columns by 7 rows. Its position 3,2 is screen column 16 + 3 - 1 = 18 and row
  // 8 + 2 - 1 = 9.
  ConWindow(16, 8, 65, 14);
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
  ConGotoXY(3, 2);
  ConWriteChar('Q');
  EXPECT_EQ(MemConsoleChar(18, 9), 'Q');
  EXPECT_EQ(ConWhereX(), 4);
  struct {
    int x, y;
  } outside[] = {{0, 1}, {1, 0}, {51, 1}, {1, 8}, {-3, 2}, {50, 8}};
  // A position outside is not clamped to the nearest edge: the cursor stays at 4,2, where writing
  // Q left it.
  for (auto p : outside) {
    ConGotoXY(p.x, p.y);
    EXPECT_EQ(ConWhereX(), 4) << p.x << "," << p.y;
    EXPECT_EQ(ConWhereY(), 2) << p.x << "," << p.y;
  }
  ConGotoXY(50, 7);
  EXPECT_EQ(ConWhereX(), 50);
  EXPECT_EQ(ConWhereY(), 7);
}

TEST_F(ScreenTest, ImpossibleWindowIsIgnored) {
  ConWindow(10, 5, 20, 6);
  ConGotoXY(2, 2);
  struct {
    int x1, y1, x2, y2;
  } bad[] = {{0, 1, 80, 25}, {1, 0, 80, 25},  {1, 1, 81, 25},
             {1, 1, 80, 26}, {30, 1, 20, 25}, {1, 9, 80, 8}};
  for (auto w : bad) {
    ConWindow(w.x1, w.y1, w.x2, w.y2);
    EXPECT_EQ(ConWhereX(), 2);
    EXPECT_EQ(ConWhereY(), 2);
  }
  // Landing at 11,6 shows that the window starting at 10,5 is still in force, as well as its
  // cursor at 2,2.
  ConWriteChar('z');
  EXPECT_EQ(MemConsoleChar(11, 6), 'z');
}

TEST_F(ScreenTest, ClearWindowFillsOnlyTheWindowInTheCurrentAttribute) {
  ConWrite("keep");
  ConWindow(16, 8, 65, 14);
  ConTextBackground(Blue);
  // The cursor is moved off the corner so that finding it at 1,1 afterwards is the work of the
  // clear.
  ConGotoXY(5, 5);
  ConClearWindow();
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
  EXPECT_EQ(MemConsoleAttr(16, 8), 0x17);
  EXPECT_EQ(MemConsoleAttr(65, 14), 0x17);
  EXPECT_EQ(MemConsoleAttr(15, 8), 0x07);
  EXPECT_EQ(MemConsoleAttr(66, 14), 0x07);
  EXPECT_EQ(MemConsoleAttr(16, 15), 0x07);
  EXPECT_EQ(Trimmed(1), "keep");
}

TEST_F(ScreenTest, ClearEolStopsAtTheWindowEdgeAndKeepsTheCursor) {
  // Eighty characters fill row 1 exactly, so there is text on both sides of the window edge set
  // next, at column 60.
  ConWrite(std::string(80, 'x').c_str());
  ConWindow(1, 1, 60, 25);
  ConGotoXY(10, 1);
  ConTextBackground(Red);
  ConClearEol();
  EXPECT_EQ(ConWhereX(), 10);
  EXPECT_EQ(ConWhereY(), 1);
  EXPECT_EQ(Trimmed(1).substr(0, 9), std::string(9, 'x'));
  EXPECT_EQ(MemConsoleChar(10, 1), ' ');
  EXPECT_EQ(MemConsoleAttr(60, 1), 0x47);
  EXPECT_EQ(MemConsoleChar(61, 1), 'x');
  EXPECT_EQ(MemConsoleAttr(61, 1), 0x07);
}

TEST_F(ScreenTest, ControlCharacters) {
  ConWindow(11, 3, 30, 10);
  ConWrite("abc");
  // Backspace only moves the cursor, erasing nothing itself; the X then overwrites the c in window
  // column 3, which is screen column 13.
  ConWriteChar(8);
  ConWriteChar('X');
  EXPECT_EQ(MemConsoleChar(12, 3), 'b');
  EXPECT_EQ(MemConsoleChar(13, 3), 'X');
  ConWriteChar(13);
  EXPECT_EQ(ConWhereX(), 1);
  ConWriteChar(8);  // not past the left edge
  EXPECT_EQ(ConWhereX(), 1);
  ConGotoXY(5, 1);
  ConWriteChar(10);  // down only, the column stays
  EXPECT_EQ(ConWhereX(), 5);
  EXPECT_EQ(ConWhereY(), 2);
  MemConsoleClearSounds();
  ConWriteChar(7);
  EXPECT_EQ(ConWhereX(), 5);
  // Screen cell 15,4 is the cursor's place, 5,2 in the window: the bell must leave no glyph there.
  EXPECT_EQ(MemConsoleChar(15, 4), ' ');
  ASSERT_EQ(MemConsoleSounds().size(), 1u);
  EXPECT_EQ(MemConsoleSounds()[0].kind, SoundBell);
  ConWriteLn();
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 3);
}

TEST_F(ScreenTest, OtherControlRangeBytesAreCharacters) {
  const uint8_t glyphs[] = {0, 1, 9, 11, 12, 27, 127, 255};
  for (uint8_t g : glyphs) ConWriteChar(g);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(MemConsoleChar(1 + i, 1), glyphs[i]);
  EXPECT_EQ(ConWhereX(), 9);
}

TEST_F(ScreenTest, LastColumnWrapsAtOnce) {
  // The box trick: a window one column wider and one row taller than the box, so that the
  // last corner does not scroll.
  ConWindow(16, 8, 66, 15);
  // Window column 50 is the box's right edge. With 51 columns in the window, the corner character
  // leaves the cursor at 51 instead of wrapping.
  ConGotoXY(50, 1);
  ConWriteChar(187);
  EXPECT_EQ(ConWhereX(), 51);
  ConWriteChar('w');
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 2);
  EXPECT_EQ(MemConsoleChar(66, 8), 'w');
  // This is the window's last cell, screen 66,15. Writing it wraps past the bottom row, so the
  // scroll carries the e up to row 14.
  ConGotoXY(51, 8);
  ConWriteChar('e');
  EXPECT_EQ(MemConsoleChar(66, 15), ' ') << "the bottom row scrolled up at once";
  EXPECT_EQ(MemConsoleChar(66, 14), 'e');
  EXPECT_EQ(MemConsoleChar(66, 7), ' ') << "the row above the window is untouched";
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 8);
}

TEST_F(ScreenTest, LineFeedAtBottomScrollsOnlyTheWindow) {
  // Dots pad each "out" label to 16 characters, so each "in" label begins at column 17, the left
  // edge of the window set below.
  for (int row = 1; row <= 25; ++row) {
    std::string n = std::to_string(row);
    ConGotoXY(1, row);
    ConWrite(("out" + n + std::string(16 - 3 - n.size(), '.') + "in" + n).c_str());
  }
  ConWindow(17, 9, 64, 13);
  ConTextBackground(Blue);
  // Window row 5 is screen row 13, the bottom one; "last" covers "in13" there before the line feed
  // scrolls it to row 12.
  ConGotoXY(1, 5);
  ConWrite("last");
  ConWriteLn();
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 5);
  EXPECT_EQ(MemConsoleRow(13).substr(16, 48), std::string(48, ' '));
  EXPECT_EQ(MemConsoleAttr(17, 13), 0x17);
  EXPECT_EQ(MemConsoleRow(12).substr(16, 4), "last");
  EXPECT_EQ(MemConsoleRow(9).substr(16, 4), "in10");  // moved up inside the window
  EXPECT_EQ(MemConsoleRow(11).substr(16, 4), "in12");
  EXPECT_EQ(MemConsoleRow(8).substr(16, 3), "in8");    // above the window: unchanged
  EXPECT_EQ(MemConsoleRow(14).substr(16, 4), "in14");  // below: unchanged
  EXPECT_EQ(MemConsoleRow(9).substr(0, 4), "out9");    // left of it: unchanged
  EXPECT_EQ(MemConsoleRow(13).substr(0, 5), "out13");
}

TEST_F(ScreenTest, WholeScreenScrollsAtTheBottomRightCorner) {
  ConGotoXY(1, 1);
  ConWrite("top");
  ConGotoXY(1, 2);
  ConWrite("second");
  ConGotoXY(80, 25);
  ConWriteChar('!');
  EXPECT_EQ(Trimmed(1), "second");
  EXPECT_EQ(MemConsoleChar(80, 24), '!');
  EXPECT_EQ(Trimmed(25), "");
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 25);
}

TEST_F(ScreenTest, WriteNumberIsDecimal) {
  struct {
    long long n;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {1005, "1005"}, {-42, "-42"}, {4294967295LL, "4294967295"}};
  for (auto c : cases) {
    // A fresh screen for each case puts the number at the start of row 1 with no digits left from
    // the one before.
    MemConsoleStart(true);
    ConWriteNumber(c.n);
    EXPECT_EQ(Trimmed(1), c.text);
  }
}

TEST_F(ScreenTest, VideoModeFollowsTheDisplayKind) {
  EXPECT_EQ(ConVideoMode(), 3);
  MemConsoleStart(false);
  EXPECT_EQ(ConVideoMode(), 7);
  ConSetBorder(Blue);
  EXPECT_EQ(ConBorder(), Blue);
}

TEST_F(ScreenTest, BothTextSegmentsLeadToTheScreenAndNoOtherDoes) {
  EXPECT_EQ(ScreenAtSegment(0xB000), ScreenMemory());
  EXPECT_EQ(ScreenAtSegment(0xB800), ScreenMemory());
  // 0xB7FF and 0xB801 lie right beside a text segment: only the exact values match, not a range
  // around them.
  for (uint16_t other : {0x0000, 0xA000, 0xB100, 0xB7FF, 0xB801, 0xFFFF})
    EXPECT_EQ(ScreenAtSegment(other), nullptr) << std::hex << other;
}

TEST_F(ScreenTest, KeyWithoutAnyBackEndEndsTheProgram) {
  ConsoleInstallBackend(nullptr);
  // With no back end to supply a key, the read ends the program with `KeysRanDry`; `ExitCodeOf`
  // hands that code back so the test can go on.
  EXPECT_EQ(ExitCodeOf([] { KbdReadChar(); }), KeysRanDry);
  // Screen calls still work on the memory screen.
  ConWrite("ok");
  EXPECT_EQ(MemConsoleChar(1, 1), 'o');
  EXPECT_EQ(ConVideoMode(), 3);
  EXPECT_GT(MemAvail(), 0u);
}

TEST(ProgramExitTest, WithoutHookExitsWithTheCode) {
  // The exit is real, so `EXPECT_EXIT` runs the block in a child process and checks its status
  // there.
  EXPECT_EXIT(
      {
        MemConsoleStart(true);
        SetProgramExitHook(nullptr);
        ProgramExit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

TEST(ProgramExitTest, HookThatReturnsStillExits) {
  // The hook does nothing and returns. If `ProgramExit` then returned too, the block would run to
  // its end and the death test would fail.
  EXPECT_EXIT(
      {
        MemConsoleStart(true);
        SetProgramExitHook([](int) {});
        ProgramExit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
