// The terminal back end end to end: termdemo in a real pseudo-terminal, read back through the
// harness's terminal emulator.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/terminal/term_cp437.h"
#include "tests/harness/pty_harness.h"
#include "tests/support/test_support.h"

namespace {

std::string Program(const std::string& name) {
  const char* env = std::getenv("WD_BUILD_DIR");
  std::string dir = env && *env ? env : WD_BUILD_DIR;
  for (const std::string& candidate : {dir + "/tests/" + name, dir + "/" + name}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return dir + "/tests/" + name;
}

std::string Utf8(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (u >> 6)));
    s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xE0 | (u >> 12)));
    s.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return s;
}

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

PtyOptions Sized(int cols, int rows, const std::string& term = "xterm-256color") {
  PtyOptions o;
  o.cols = cols;
  o.rows = rows;
  o.term = term;
  return o;
}

void ExpectSameModes(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
  EXPECT_EQ(a.c_cc[VINTR], b.c_cc[VINTR]);
}

TEST(TerminalScreen, TextsBoxCharactersAndControlGlyphsAsDrawn) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}));
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
  EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal");
  EXPECT_EQ(Trim(s.Row(2)), "╔══╗ ║ ╚═╝ ░▒▓█ üß");
  std::string glyphs;
  for (int c = 0; c < 32; ++c) glyphs += Utf8(Cp437ToUnicode(static_cast<uint8_t>(c)));
  EXPECT_EQ(Trim(s.Row(3)), Trim(glyphs));
  EXPECT_EQ(s.At(2, 3).ch, 0x263Au);   // 1
  EXPECT_EQ(s.At(8, 3).ch, 0x2022u);   // 7: a glyph, not the bell
  EXPECT_EQ(s.At(11, 3).ch, 0x25D9u);  // 10: a glyph, not a line feed
  EXPECT_EQ(Trim(s.Row(6)), "MODE 3");
  EXPECT_EQ(s.Row(24).substr(79), "#");
  EXPECT_EQ(s.Row(25).substr(79), "$") << "the bottom-right cell is drawn too";
  EXPECT_EQ(s.CursorCol(), 12);
  EXPECT_EQ(s.CursorRow(), 7);
}

TEST(TerminalScreen, SixteenColoursAsTerminalColours) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  for (int fg = 0; fg < 16; ++fg) {
    PtyCell c = s.At(fg + 1, 4);
    EXPECT_EQ(c.ch, static_cast<uint32_t>('A' + fg));
    EXPECT_EQ(c.fg, fg) << "foreground " << fg;
    EXPECT_EQ(c.bg, 0) << "foreground " << fg;
    EXPECT_FALSE(c.bold) << "a 16-colour terminal shows bright as a colour";
  }
  for (int bg = 0; bg < 8; ++bg) {
    PtyCell c = s.At(bg + 1, 5);
    EXPECT_EQ(c.fg, 15) << "background " << bg;
    EXPECT_EQ(c.bg, bg) << "background " << bg;
  }
  EXPECT_EQ(s.At(1, 1).fg, 7);
  EXPECT_EQ(s.At(1, 1).bg, 0);
}

TEST(TerminalScreen, BoldForBrightOnAnEightColourTerminal) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(80, 25, "xterm")));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  for (int fg = 0; fg < 16; ++fg) {
    PtyCell c = s.At(fg + 1, 4);
    EXPECT_EQ(c.fg, fg & 7) << "foreground " << fg;
    EXPECT_EQ(c.bold, fg >= 8) << "foreground " << fg;
  }
  EXPECT_EQ(s.At(3, 5).bg, 2);
}

TEST(TerminalScreen, TerminalWithoutColoursIsTheMonochromeDisplay) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(80, 25, "vt100")));
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
  EXPECT_EQ(Trim(s.Row(6)), "MODE 7");
  EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal");
  EXPECT_TRUE(s.At(16, 4).bold);    // white
  EXPECT_FALSE(s.At(8, 4).bold);    // light grey
  EXPECT_TRUE(s.At(2, 5).reverse);  // a background: inverse
  EXPECT_FALSE(s.At(1, 5).reverse);
}

TEST(TerminalScreen, ScrolledWindowShowsTheLastLinesInItsColours) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  const char* expected[] = {"line3", "line4", "line5", "line6"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s.Row(10 + i).substr(40, 20), std::string(expected[i]) + std::string(15, ' '));
    EXPECT_EQ(s.At(41, 10 + i).fg, 14);
    EXPECT_EQ(s.At(41, 10 + i).bg, 1);
    EXPECT_EQ(s.At(60, 10 + i).bg, 1);
    EXPECT_EQ(s.At(61, 10 + i).bg, 0);
    EXPECT_EQ(s.At(40, 10 + i).bg, 0);
  }
  EXPECT_EQ(s.At(41, 9).bg, 0);
  EXPECT_EQ(s.At(41, 14).bg, 0);
  EXPECT_EQ(s.Screen().find("line2"), std::string::npos);
}

// On a larger terminal the screen stands in the middle (the spare columns and rows split
// evenly, an odd one to the right and below), the border colour all around it.
TEST(TerminalScreen, LargerTerminalShowsTheScreenCentredInTheBorderColour) {
  struct Size {
    int cols, rows, left, top;
  };
  for (Size z : {Size{90, 30, 5, 2}, Size{101, 26, 10, 0}, Size{80, 33, 0, 4}}) {
    PtySession s;
    ASSERT_TRUE(s.Start(Program("termdemo"), {"show", "border"}, Sized(z.cols, z.rows)));
    ASSERT_TRUE(s.WaitForText("Press a key"));
    std::string at = std::to_string(z.cols) + " x " + std::to_string(z.rows);
    EXPECT_EQ(s.Row(z.top + 1).substr(z.left, 15), "Hello, terminal") << at;
    EXPECT_EQ(s.At(z.left + 20, z.top + 1).bg, 0) << at;
    EXPECT_EQ(s.At(z.left + 80, z.top + 25).bg, 0) << at;
    EXPECT_EQ(s.Row(z.top + 25).substr(z.left + 79, 1), "$") << at;
    EXPECT_EQ(s.CursorCol(), z.left + 12) << at;
    EXPECT_EQ(s.CursorRow(), z.top + 7) << at;
    EXPECT_EQ(s.At(z.cols, z.rows).bg, 1) << at;
    EXPECT_EQ(s.At(1, z.rows).bg, 1) << at;
    if (z.left > 0) {
      EXPECT_EQ(s.At(z.left, z.top + 1).bg, 1) << at;
      EXPECT_EQ(s.At(z.left + 81, z.top + 1).bg, 1) << at;
    }
    if (z.top > 0) {
      EXPECT_EQ(s.At(z.left + 1, z.top).bg, 1) << at;
      EXPECT_EQ(s.At(z.left + 1, z.top + 26).bg, 1) << at;
    }
    s.SendKey("Enter");
    ASSERT_TRUE(s.WaitForExit());
  }
}

struct KeyCase {
  const char* key;    // harness key name, or raw bytes when `raw`
  const char* codes;  // what KbdReadChar gives
  bool raw = false;
};

const KeyCase KeyCases[] = {
    // raw: false unless given
    {"Up", "0,72"},
    {"Down", "0,80"},
    {"Left", "0,75"},
    {"Right", "0,77"},
    {"Home", "0,71"},
    {"End", "0,79"},
    {"PgUp", "0,73"},
    {"PgDn", "0,81"},
    {"Ins", "0,82"},
    {"Del", "0,83"},
    {"F1", "0,59"},
    {"F2", "0,60"},
    {"F3", "0,61"},
    {"F4", "0,62"},
    {"F5", "0,63"},
    {"F6", "0,64"},
    {"F7", "0,65"},
    {"F8", "0,66"},
    {"F9", "0,67"},
    {"F10", "0,68"},
    {"Ctrl-PgUp", "0,132"},
    {"Alt-Q", "0,16"},
    {"Alt-P", "0,25"},
    {"Alt-A", "0,30"},
    {"Alt-L", "0,38"},
    {"Alt-Z", "0,44"},
    {"Alt-M", "0,50"},
    {"Backspace", "8"},
    {"Enter", "13"},
    {"Tab", "9"},
    {"Esc", "27"},
    {"Ctrl-A", "1"},
    {"Ctrl-C", "3"},
    {"Ctrl-H", "8"},
    {"Ctrl-J", "10"},
    {"Ctrl-M", "13"},
    {"Ctrl-S", "19"},
    {"Ctrl-Q", "17"},
    {"Ctrl-Z", "26"},
    {"Space", "32"},
    {"a", "97"},
    {"Z", "90"},
    {"Esc", "27"},
    {"\x1c", "28", true},             // Ctrl-Backslash: no quit signal
    {"\xc3\xa9", "130", true},        // a typed e acute: its code page character
    {"\xe2\x95\x94", "201", true},    // a typed double top-left corner
    {"\x1bOA", "0,72", true},         // cursor keys in application mode
    {"\x1b[1~", "0,71", true},        // Home as some terminals send it
    {"\x1b[[A", "0,59", true},        // F1 of the Linux console
    {"\x1b\x7f", "0,14", true},       // Alt-Backspace: Esc and the key in one read
    {"\x1b\r", "0,28", true},         // Alt-Enter
    {"\x1b.", "0,52", true},          // Alt-.
    {"\x1b\x1b[A", "0,152", true},    // Alt-Up as rxvt sends it
    {"\x1b[1;3A", "0,152", true},     // Alt-Up as xterm sends it
    {"\x1b[12;5~", "0,95", true},     // Ctrl-F2
    {"\x1b[19;2~", "0,91", true},     // Shift-F8
    {"\x1b[24~", "0,134", true},      // F12
    {"\x1b[25~", "0,255", true},      // F13: no key of the PC keyboard
    {"\xe2\x82\xac", "0,255", true},  // the euro sign: not in the code page
};

TEST(TerminalKeys, EveryKeyOfTheTablesDecodesToThePcCodes) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"keys"}));
  ASSERT_TRUE(s.WaitForText("KEYS READY"));
  int n = 0;
  for (const KeyCase& k : KeyCases) {
    if (k.raw)
      s.Send(k.key);
    else
      s.SendKey(k.key);
    std::string want = "KEY " + std::to_string(++n) + " " + k.codes;
    ASSERT_TRUE(s.WaitForTextAt(1, 2, want + " ", 3000))
        << k.key << ": wanted " << want << ", row 2 is " << s.Row(2);
    EXPECT_FALSE(s.Exited()) << k.key;
  }
  s.SendKey("!");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
}

// Alt and Ctrl with keys that have no command of their own are refused with the error tone in
// a field: they neither leave it (Alt-Enter, Alt-Esc) nor edit it (Alt-Backspace, and Ctrl-F2
// where F2 empties the field).
TEST(TerminalKeys, AltAndCtrlKeysInAFieldAreRefusedWithTheTone) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("editdemo"), {"abc"}));
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "abc___")) << s.Screen();
  const char* refused[] = {"\x1b\x7f", "\x1b[12;5~", "\x1b\r",   "\x1b\x1b",
                           "\x1b.",    "\x1b[1;3A",  "\x1b[25~", "\xe2\x82\xac"};
  for (const char* key : refused) {
    int before = s.Bells();
    s.Send(key);
    for (int i = 0; i < 40 && s.Bells() == before; ++i) s.Settle(50, 200);
    EXPECT_EQ(s.Bells(), before + 1) << "one error tone for key " << (key + 1);
    EXPECT_FALSE(s.Exited()) << (key + 1);
  }
  s.Settle(150);
  EXPECT_EQ(s.Row(13).substr(10, 6), "abc___") << "the field is as it was";
  EXPECT_EQ(s.Screen().find("STEP="), std::string::npos) << "the field was not left";
  s.SendKey("d");
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForTextAt(1, 15, "TEXT=[abcd]")) << s.Screen();
  EXPECT_TRUE(s.WaitForTextAt(1, 16, "STEP=2 ")) << s.Screen();
  s.SendKey("Y");
  ASSERT_TRUE(s.WaitForText("DONE")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
}

TEST(TerminalKeys, KeysTypedFastArriveInOrder) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"keys"}));
  ASSERT_TRUE(s.WaitForText("KEYS READY"));
  s.Send("ab\x1b[Ac\x1bOP\x7f");  // one write: a, b, Up, c, F1, Backspace
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 6 8 "));
  s.SendKey("!");
  EXPECT_TRUE(s.WaitForExit());
}

TEST(TerminalSize, TooSmallAsksForALargerWindowAndRecovers) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(60, 20)));
  ASSERT_TRUE(s.WaitForText("at least 80 columns")) << s.Screen();
  EXPECT_EQ(s.Screen().find("Hello"), std::string::npos);
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
  EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal");
  EXPECT_EQ(s.Row(12).substr(40, 5), "line5");
  s.Resize(80, 24);
  ASSERT_TRUE(s.WaitForText("at least 80 columns")) << s.Screen();
  s.SendKey("x");  // typed at the message: forgotten, never replayed
  // The probe: a resize after the key, still too small, is answered with the new size. A key
  // taken now would have ended the program before that answer, or just after it.
  s.Resize(70, 24);
  ASSERT_TRUE(s.WaitForText("(it is 70 x 24 now)")) << s.Screen();
  EXPECT_FALSE(s.WaitForExit(500)) << "the key was taken while the screen could not be seen";
  s.Resize(100, 30);
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
  s.Settle(300);
  EXPECT_EQ(s.Screen().find("Done!"), std::string::npos) << "the key typed at the message";
  s.SendKey("y");
  ASSERT_TRUE(s.WaitForText("  Done!")) << s.Screen();
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
}

// The message is wrapped between words at any width and says how to go on.
TEST(TerminalSize, TheMessageIsWrappedBetweenWords) {
  const std::string message =
      "Please make this terminal window at least 80 columns wide and 25 rows high (it is "
      "COLS x ROWS now). The program goes on when the window is large enough; press Esc to "
      "leave it.";
  for (int cols : {79, 60, 33, 20}) {
    PtySession s;
    ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(cols, 20)));
    ASSERT_TRUE(s.WaitForText("leave it.")) << cols << "\n" << s.Screen();
    std::string want = message;
    want.replace(want.find("COLS"), 4, std::to_string(cols));
    want.replace(want.find("ROWS"), 4, "20");
    std::string joined;
    for (int row = 1; row <= 20; ++row) {
      std::string line = Trim(s.Row(row));
      if (line.empty()) continue;
      EXPECT_NE(line[0], ' ') << cols << " row " << row;
      if (!joined.empty()) joined += ' ';
      joined += line;
    }
    EXPECT_EQ(joined, want) << "every row ends at a word's end, at width " << cols << "\n"
                            << s.Screen();
  }
}

// Esc at the message ends the program at once, with status 0 and the terminal given back.
TEST(TerminalSize, EscAtTheMessageEndsTheProgram) {
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(70, 25)));
  ASSERT_TRUE(s.WaitForText("press Esc")) << s.Screen();
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(2000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(s.Screen().find("Done!"), std::string::npos);
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh);
}

// A shrink while the program works does not stop it; Esc at the message then still ends it.
TEST(TerminalSize, WorkGoesOnWhileTheWindowIsTooSmall) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"progress"}));
  ASSERT_TRUE(s.WaitForText("COUNT ", 1000));
  s.Resize(60, 20);
  ASSERT_TRUE(s.WaitForText("at least 80 columns", 1000)) << s.Screen();
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForText("FINISHED", 5000)) << s.Screen();
  s.Resize(60, 20);
  ASSERT_TRUE(s.WaitForText("at least 80 columns", 1000)) << s.Screen();
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(2000));
  EXPECT_EQ(s.ExitStatus(), 0);
}

TEST(TerminalEnd, FinalScreenStaysReadableAndModesAreRestored) {
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(80, 30)));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  termios during{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &during), 0);
  EXPECT_EQ(during.c_lflag & (ICANON | ISIG | ECHO), 0u) << "raw while running";
  s.SendKey("Enter");
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal");
  EXPECT_EQ(Trim(s.Row(2)), "╔══╗ ║ ╚═╝ ░▒▓█ üß");
  EXPECT_EQ(s.Row(13).substr(40, 5), "line6");
  EXPECT_EQ(s.At(41, 13).bg, 1) << "the colours are kept";
  EXPECT_EQ(s.At(41, 13).fg, 14);
  EXPECT_EQ(Trim(s.Row(20)), "  Done!");
  EXPECT_EQ(Trim(s.Row(25)), "The last message of the run");
  EXPECT_EQ(s.CursorRow(), 26) << "the prompt goes below the final screen";
  EXPECT_EQ(s.CursorCol(), 1);
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh);
}

TEST(TerminalEnd, OnAnExactlySizedTerminalOnlyTheTopRowScrollsAway) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}));
  ASSERT_TRUE(s.WaitForText("Press a key"));
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit());
  ASSERT_FALSE(s.Scrollback().empty());
  EXPECT_EQ(s.Scrollback().back(), "Hello, terminal");
  EXPECT_EQ(Trim(s.Row(19)), "  Done!");
  EXPECT_EQ(Trim(s.Row(24)), "The last message of the run");
  EXPECT_EQ(s.CursorRow(), 25);
}

TEST(TerminalEnd, WithoutAnAlternateScreenTheDrawnScreenStays) {
  termios fresh = FreshModes();
  for (bool bySignal : {false, true}) {
    PtySession s;
    ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, Sized(80, 30, "vt100")));
    ASSERT_TRUE(s.WaitForText("Press a key"));
    if (bySignal)
      s.Signal(SIGTERM);
    else
      s.SendKey("Enter");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(s.ExitStatus(), 0);
    EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal") << bySignal;
    EXPECT_EQ(Trim(s.Row(20)), bySignal ? "" : "  Done!") << bySignal;
    EXPECT_EQ(s.CursorRow(), 26) << bySignal;
    termios after{};
    ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
    ExpectSameModes(after, fresh);
  }
}

class TerminalSignalEnd : public ::testing::TestWithParam<int> {};

TEST_P(TerminalSignalEnd, EndsThroughTheSameGiveBack) {
  termios fresh = FreshModes();
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"wait"}, Sized(80, 30)));
  ASSERT_TRUE(s.WaitForText("WAITING"));
  s.Signal(GetParam());
  ASSERT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Trim(s.Row(1)), "WAITING");
  EXPECT_EQ(s.CursorRow(), 2) << "the prompt follows the last row that shows something";
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh);
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignalEnd, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

// A sequence longer than the input buffer, with nothing more for a moment, is dropped and the
// keys after it arrive; a string reply of any length is consumed whole.
TEST(TerminalKeys, OverlongSequencesAndRepliesDoNotStopTheKeys) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"keys"}));
  ASSERT_TRUE(s.WaitForText("KEYS READY"));
  s.Send("\x1b[" + std::string(600, '1'));
  s.Settle(200);
  s.SendKey("x");
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 1 120 ", 2000)) << s.Row(2);
  s.Send("\x1b]52;c;" + std::string(5000, 'Q') + "\x07y");
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 2 121 ", 2000)) << s.Row(2);
  s.SendKey("!");
  EXPECT_TRUE(s.WaitForExit());
}

// Keys come in order however many arrive at once, and the back end reads no more of them than
// its buffer of 15 holds: the rest stay in the terminal's input queue. Here the program is held
// up by its own output (the harness reads none for a while) part-way through a paste of 3,000
// keys; then what it has read from the terminal is at most 15 keys beyond those it has shown.
TEST(TerminalKeys, APasteIsReadNoFurtherThanTheBufferHolds) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"keys"}));
  ASSERT_TRUE(s.WaitForText("KEYS READY"));
  constexpr int Pasted = 3000;
  s.Send(std::string(Pasted, 'a'));
  usleep(300 * 1000);  // no output read meanwhile: the program's writes fill the terminal
  s.Signal(SIGSTOP);
  int waiting = s.InputWaiting();
  s.Settle(100);
  std::string row = s.Row(2);
  ASSERT_EQ(row.rfind("KEY ", 0), 0u) << row;
  int shown = std::atoi(row.c_str() + 4);
  EXPECT_GT(waiting, 0) << "the program stopped part-way: not everything was read";
  EXPECT_LE(Pasted - waiting - shown, 15 + 2) << "read " << Pasted - waiting << ", shown " << shown;
  s.Signal(SIGCONT);
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY " + std::to_string(Pasted) + " 97 ", 10000)) << s.Row(2);
  s.SendKey("!");
  EXPECT_TRUE(s.WaitForExit());
}

// A terminal has no Ctrl-Break key of its own: Ctrl-C is the character 3 it stands for.
TEST(TerminalKeys, CtrlCAndANulByteDoNotEndTheProgram) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"keys"}));
  ASSERT_TRUE(s.WaitForText("KEYS READY"));
  s.SendKey("Ctrl-C");
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 1 3 "));
  s.Send(std::string(1, '\0'));  // Ctrl-@ or Ctrl-Space, or a break on the line: 0, 3
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 2 0,3 "));
  s.SendKey("x");  // the probe: the program still reads keys after both
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "KEY 3 120 ")) << s.Screen();
  EXPECT_FALSE(s.Exited());
  s.SendKey("!");
  EXPECT_TRUE(s.WaitForExit());
  EXPECT_EQ(s.ExitStatus(), 0);
}

TEST(TerminalScreen, WorkInProgressIsShownWithoutWaitingForAKey) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"progress"}));
  ASSERT_TRUE(s.WaitForText("COUNT ", 1000));
  EXPECT_EQ(s.Screen().find("FINISHED"), std::string::npos);
  std::string first = s.Row(1);
  s.Settle(200, 300);
  EXPECT_NE(s.Row(1), first) << "the count moves on while the program works";
  ASSERT_TRUE(s.WaitForText("FINISHED"));
  s.SendKey("Enter");
  EXPECT_TRUE(s.WaitForExit());
}

// A progress text written just before a long stretch without screen output (a stage busy with
// its files) is on the screen during that stretch, not only afterwards.
TEST(TerminalScreen, TextWrittenBeforeQuietWorkIsShownAtOnce) {
  PtySession s;
  ASSERT_TRUE(s.Start(Program("termdemo"), {"quiet"}));
  ASSERT_TRUE(s.WaitForTextAt(1, 2, "STAGE TWO", 1000));
  EXPECT_EQ(s.Screen().find("FINISHED"), std::string::npos) << "shown only after the quiet work";
  ASSERT_TRUE(s.WaitForText("FINISHED", 5000));
  s.SendKey("Enter");
  EXPECT_TRUE(s.WaitForExit());
}

TEST(TerminalSpeaker, TonesAndTheBellRingTheTerminalBellInOrder) {
  PtySession s;
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.Start(Program("termdemo"), {"tones"}));
  ASSERT_TRUE(s.WaitForText("TONES DONE"));
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(s.Bells(), 3);
  EXPECT_GE(elapsed, std::chrono::milliseconds(100)) << "the two 50 ms pauses were kept";
  s.SendKey("q");
  EXPECT_TRUE(s.WaitForExit());
}

TEST(TerminalStart, NotATerminalGivesOneLineAndStatusOne) {
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(err[1], 2);
    std::string prog = Program("termdemo");
    execl(prog.c_str(), prog.c_str(), "show", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  std::string message;
  char buf[256];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(message.find("terminal"), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
}

// --- The harness itself ----------------------------------------------------------------------

TEST(Harness, WaitsAreBoundedAndTheChildIsKilled) {
  pid_t pid;
  {
    PtySession s;
    ASSERT_TRUE(s.Start("/bin/sleep", {"30"}));
    pid = s.Pid();
    // Both waits give up while the child, which sleeps far longer than they wait, still runs.
    EXPECT_FALSE(s.WaitForText("never shown", 300));
    EXPECT_FALSE(s.WaitForExit(200));
    EXPECT_EQ(kill(pid, 0), 0) << "the waits returned only when the child had gone";
    EXPECT_FALSE(s.Exited());
    EXPECT_EQ(s.ExitStatus(), -1);
  }
  EXPECT_EQ(kill(pid, 0), -1) << "no process left behind";
}

TEST(Harness, ASessionNeverStartedAnswersSafely) {
  PtySession s;
  EXPECT_EQ(s.Row(1), "");
  EXPECT_EQ(s.Screen(), "");
  EXPECT_EQ(s.At(1, 1).ch, static_cast<uint32_t>(' '));
  EXPECT_FALSE(s.WaitForText("x", 50));
  EXPECT_FALSE(s.WaitForExit(50));
  EXPECT_FALSE(s.Exited());
  EXPECT_EQ(s.ExitStatus(), -1);
  s.Resize(100, 30);
  s.Send("ignored");
}

TEST(Harness, ExitStatusOfCodesAndSignals) {
  struct {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}, {"echo hi; exit 86", 86}};
  for (auto c : cases) {
    PtySession s;
    ASSERT_TRUE(s.Start("/bin/sh", {"-c", c.script}));
    ASSERT_TRUE(s.WaitForExit()) << c.script;
    EXPECT_EQ(s.ExitStatus(), c.status) << c.script;
  }
  PtySession missing;
  ASSERT_TRUE(missing.Start("/nonexistent/program"));
  ASSERT_TRUE(missing.WaitForExit());
  EXPECT_EQ(missing.ExitStatus(), 127);
}

TEST(Harness, EnvironmentFolderAndTextAtAPosition) {
  PtySession s;
  PtyOptions o;
  o.cwd = "/tmp";
  o.env = {"WD_HARNESS_PROBE=probe value"};
  ASSERT_TRUE(s.Start(
      "/bin/sh",
      {"-c", "printf '\\033[3;5H%s %s %s' \"$WD_HARNESS_PROBE\" \"$(pwd)\" \"$TERM\"; sleep 5"},
      o));
  ASSERT_TRUE(s.WaitForTextAt(5, 3, "probe value /tmp xterm-256color")) << s.Screen();
  EXPECT_FALSE(s.WaitForTextAt(4, 3, "probe", 100));
  EXPECT_NE(s.RawOutput().find("probe value"), std::string::npos);
}

}  // namespace

namespace {

// Bytes of the output that are not ASCII.
size_t FirstNonAscii(const std::string& raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    if (static_cast<unsigned char>(raw[i]) >= 0x80) return i;
  }
  return std::string::npos;
}

// In a locale whose character set is ASCII the output holds no other byte: frames come from
// the terminal's line-drawing set (single lines for double ones), other glyphs as ASCII
// stand-ins; the final screen the same way.
TEST(TerminalCharacters, AnAsciiLocaleGetsLineDrawingAndStandIns) {
  for (const char* locale : {"LC_ALL=C", "LANG=POSIX"}) {
    PtySession s;
    PtyOptions o = Sized(80, 26);
    o.env = {locale};
    ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, o));
    ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
    EXPECT_EQ(Trim(s.Row(2)), "┌──┐ │ └─┘ ▒▒▒# uB") << locale;
    // The diamond and the bullet from the line-drawing set, the rest as stand-ins.
    EXPECT_EQ(Trim(s.Row(3)), " oo*◆**·ooomfdd*><|!PS_|^v><L-^v") << locale;
    EXPECT_EQ(Trim(s.Row(1)), "Hello, terminal");
    s.SendKey("Enter");
    ASSERT_TRUE(s.WaitForExit());
    EXPECT_EQ(FirstNonAscii(s.RawOutput()), std::string::npos) << locale;
    EXPECT_EQ(Trim(s.Row(2)), "┌──┐ │ └─┘ ▒▒▒# uB") << "the final screen, " << locale;
    EXPECT_EQ(Trim(s.Row(20)), "  Done!");
  }
}

// A terminal without a line-drawing set gets ASCII frames.
TEST(TerminalCharacters, WithoutLineDrawingTheFramesAreAscii) {
  PtySession s;
  PtyOptions o = Sized(80, 26, "sun");  // a terminal type that has no line-drawing set
  o.env = {"LC_ALL=C"};
  ASSERT_TRUE(s.Start(Program("termdemo"), {"show"}, o));
  ASSERT_TRUE(s.WaitForText("Press a key")) << s.Screen();
  EXPECT_EQ(Trim(s.Row(2)), "+==+ | +=+ #### uB");
  EXPECT_EQ(FirstNonAscii(s.RawOutput()), std::string::npos);
}

}  // namespace
