// Step navigation, the two press-space-bar prompts, the error line, the colours and start-up.
#include "console/helpers.h"
#include "console/keys.h"
#include "tests/console/console_fixture.h"

namespace {

const std::string BlankRow(80, ' ');

// Writing 80 characters moves the cursor on to the next row, so this suits rows above 25; on the
// last row the screen would scroll.
void FillRow(int row, char c) {
  ConGotoXY(1, row);
  ConWrite(TextArg(std::string(80, c).c_str()));
}

void PressExtended(uint8_t code) { MemConsoleExtKey(code); }
void PressChar(uint8_t c) { MemConsoleKeys(std::string(1, static_cast<char>(c))); }

// The code is 16 bits wide, as the argument of Navigate, so that values above 255 can be tried
// too.
struct NavigateCase {
  uint16_t code;
  int16_t from;
  int16_t to;
};

void PrintTo(const NavigateCase& c, std::ostream* os) {
  *os << "code " << c.code << " from " << c.from << " to " << c.to;
}

class NavigateTest : public ConsoleTest, public ::testing::WithParamInterface<NavigateCase> {};

TEST_P(NavigateTest, AppliesTheLeavingKeyToTheStep) {
  // CurrentStep is a global that Navigate changes in place, so each case sets it first.
  CurrentStep = GetParam().from;
  Navigate(GetParam().code);
  EXPECT_EQ(CurrentStep, GetParam().to);
}

// Enter and Down add one and Up takes one away, with no limit at either end: 1 goes to 0 and 0 to
// -1. PgDn, PgUp and Esc set a fixed value whatever the step was. The last two cases, such as 256
// + 13 = 269, fail if the code is cut to a byte before the comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, NavigateTest,
    ::testing::Values(
        NavigateCase{KeyEnter, 1, 2}, NavigateCase{KeyEnter, -3, -2}, NavigateCase{KeyDown, 4, 5},
        NavigateCase{KeyDown, 998, 999}, NavigateCase{KeyUp, 2, 1}, NavigateCase{KeyUp, 1, 0},
        NavigateCase{KeyUp, 0, -1}, NavigateCase{KeyPgDn, 1, StepBeyondLast},
        NavigateCase{KeyPgDn, -999, StepBeyondLast}, NavigateCase{KeyPgUp, 4, StepBeforeFirst},
        NavigateCase{KeyPgUp, 999, StepBeforeFirst}, NavigateCase{KeyEsc, 3, StepCancel},
        NavigateCase{KeyEsc, -999, StepCancel},
        // Codes that are not leaving keys change nothing.
        NavigateCase{0, 3, 3}, NavigateCase{KeyHome, 3, 3}, NavigateCase{KeyRight, 3, 3},
        NavigateCase{KeyDel, 3, 3}, NavigateCase{KeyBackspace, 3, 3}, NavigateCase{KeyLeft, 3, 3},
        NavigateCase{KeyClearField, 3, 3}, NavigateCase{KeySpace, 3, 3}, NavigateCase{255, 3, 3},
        // A 16-bit code whose low byte is a leaving key is still no leaving key.
        NavigateCase{256 + KeyEnter, 3, 3}, NavigateCase{256 + KeyEsc, 3, 3}));

// --- The prompts -------------------------------------------------------------------------------

const char BackPrompt[] = "PRESS SPACE BAR TO CONTINUE OR UP-ARROW TO GO BACK";
const char PlainPrompt[] = "PRESS SPACE BAR TO CONTINUE";

// Builds a full 80-column row with the text at a one-based column. The plain prompt has 27
// characters, so column 26 gives 25 blanks, the text and 28 blanks. Text and column must fit in 80
// together, because the unsigned count of trailing blanks would otherwise wrap to a huge number.
std::string PromptRow(const std::string& text, int column) {
  return std::string(column - 1, ' ') + text + std::string(80 - (column - 1) - text.size(), ' ');
}

struct PromptKey {
  const char* name;
  bool extended;
  uint8_t byte;
  // Zero doubles as the refusal mark, so a key that is accepted must not have zero as its expected
  // step.
  int16_t stepAfter;  // from step 3; 0 = refused
};

void PrintTo(const PromptKey& c, std::ostream* os) { *os << c.name; }

void Press(const PromptKey& k) {
  if (k.extended)
    PressExtended(k.byte);
  else
    PressChar(k.byte);
}

class BackPromptTest : public ConsoleTest, public ::testing::WithParamInterface<PromptKey> {};

TEST_P(BackPromptTest, AcceptsOnlyItsFourKeys) {
  const PromptKey& k = GetParam();
  CurrentStep = 3;
  // The dots show that the prompt owns the whole row: they must be gone beside the text while it
  // waits, and the row must be blank once it returns.
  FillRow(24, '.');
  Press(k);
  if (k.stepAfter == 0) {
    // A refused key does not end the prompt, so a direct call would go on asking for keys. Running
    // it until the queue is empty lets the test look at the screen as it is during the wait.
    RunUntilKeysRunDry([] { PressSpaceOrBack(); });
    EXPECT_EQ(CurrentStep, 3);
    EXPECT_EQ(SoundLog(), ErrorTones(1));
    EXPECT_EQ(MemConsoleRow(24), PromptRow(BackPrompt, 14));
  } else {
    // An accepted key makes the call return by itself, with no tone.
    PressSpaceOrBack();
    EXPECT_EQ(CurrentStep, k.stepAfter);
    EXPECT_EQ(SoundLog(), "");
    EXPECT_EQ(MemConsoleRow(24), BlankRow);
  }
}

// Keys are judged by their translated code, so Ctrl-E and F3 count as Up and Ctrl-R as PgUp. Of
// the keys that go forward elsewhere, Enter, Down and PgDn are refused; here the space bar alone
// moves on.
INSTANTIATE_TEST_SUITE_P(
    Keys, BackPromptTest,
    ::testing::Values(PromptKey{"Space", false, ' ', 4}, PromptKey{"Up", true, ExtUp, 2},
                      PromptKey{"CtrlE", false, 5, 2}, PromptKey{"F3", true, ExtF3, 2},
                      PromptKey{"PgUp", true, ExtPgUp, StepBeforeFirst},
                      PromptKey{"CtrlR", false, 18, StepBeforeFirst},
                      PromptKey{"Esc", false, 27, StepCancel}, PromptKey{"Enter", false, 13, 0},
                      PromptKey{"Down", true, ExtDown, 0}, PromptKey{"PgDn", true, ExtPgDn, 0},
                      PromptKey{"CtrlC", false, 3, 0}, PromptKey{"Letter", false, 'y', 0},
                      PromptKey{"Home", true, ExtHome, 0}, PromptKey{"F1", true, ExtF1, 0}),
    [](const ::testing::TestParamInfo<PromptKey>& info) { return std::string(info.param.name); });

class PlainPromptTest : public ConsoleTest, public ::testing::WithParamInterface<PromptKey> {};

// Differs from the other prompt in refusing the backward keys as well: Up and PgUp leave the step
// at 3 and sound the error tone.
TEST_P(PlainPromptTest, AcceptsOnlySpaceAndEsc) {
  const PromptKey& k = GetParam();
  CurrentStep = 3;
  FillRow(24, '.');
  Press(k);
  if (k.stepAfter == 0) {
    RunUntilKeysRunDry([] { PressSpace(); });
    EXPECT_EQ(CurrentStep, 3);
    EXPECT_EQ(SoundLog(), ErrorTones(1));
    EXPECT_EQ(MemConsoleRow(24), PromptRow(PlainPrompt, 26));
  } else {
    PressSpace();
    EXPECT_EQ(CurrentStep, k.stepAfter);
    EXPECT_EQ(SoundLog(), "");
    EXPECT_EQ(MemConsoleRow(24), BlankRow);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, PlainPromptTest,
    ::testing::Values(PromptKey{"Space", false, ' ', 4}, PromptKey{"Esc", false, 27, StepCancel},
                      PromptKey{"Up", true, ExtUp, 0}, PromptKey{"PgUp", true, ExtPgUp, 0},
                      PromptKey{"Enter", false, 13, 0}, PromptKey{"Down", true, ExtDown, 0},
                      PromptKey{"PgDn", true, ExtPgDn, 0}, PromptKey{"Letter", false, 'n', 0}),
    [](const ::testing::TestParamInfo<PromptKey>& info) { return std::string(info.param.name); });

using PromptTest = ConsoleTest;

// All four keys go to a single call. The three refused ones cost one tone each and leave the step
// alone, then the space moves it from 3 to 4.
TEST_F(PromptTest, RefusedKeysKeepThePromptWaiting) {
  CurrentStep = 3;
  MemConsoleKeys("\r");
  PressExtended(ExtDown);
  PressExtended(ExtPgDn);
  MemConsoleKeys(" ");
  PressSpaceOrBack();
  EXPECT_EQ(CurrentStep, 4);
  EXPECT_EQ(SoundLog(), ErrorTones(3));
}

// --- The error line ------------------------------------------------------------------------

struct ErrorLineCase {
  const char* name;
  std::string message;
  // One-based screen column where the message is expected to start.
  int column;
  // The part of the message that reaches the screen; it differs from the message when that is
  // longer than 80 characters.
  std::string shown;
};

void PrintTo(const ErrorLineCase& c, std::ostream* os) { *os << c.name; }

class ErrorLineTest : public ConsoleTest, public ::testing::WithParamInterface<ErrorLineCase> {};

TEST_P(ErrorLineTest, CentresTheMessageOnRow23WhileWaiting) {
  const ErrorLineCase& c = GetParam();
  FillRow(23, '.');
  // No key is queued, so ShowError is caught while it waits: message on row 23, plain prompt on
  // row 24, and a single bell rather than the error tone.
  RunUntilKeysRunDry([&] { ShowError(TextArg(c.message.data(), c.message.size())); });
  EXPECT_EQ(MemConsoleRow(23), PromptRow(c.shown, c.column));
  EXPECT_EQ(MemConsoleRow(24), PromptRow(PlainPrompt, 26));
  EXPECT_EQ(SoundLog(), "bell");
}

// Repeats A to Z so that a shifted or wrongly cut text is noticed. Cut at 80, the text ends with
// index 79, and 79 % 26 = 1 gives B.
std::string Numbered(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

// The expected columns follow (80 - length) / 2 in whole numbers, but at least 1: 12 characters
// start at 34 and one character at 39. For 79 the division gives 0, so the text starts at 1.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ErrorLineTest,
    ::testing::Values(ErrorLineCase{"Twelve", "INVALID PATH", 34, "INVALID PATH"},
                      ErrorLineCase{"TwentyFour", "ORIGINAL FILES NOT FOUND", 28,
                                    "ORIGINAL FILES NOT FOUND"},
                      ErrorLineCase{"One", "X", 39, "X"},
                      ErrorLineCase{"SeventyEight", Numbered(78), 1, Numbered(78)},
                      ErrorLineCase{"SeventyNine", Numbered(79), 1, Numbered(79)},
                      ErrorLineCase{"Eighty", Numbered(80), 1, Numbered(80)},
                      ErrorLineCase{"EightyOneCut", Numbered(81), 1, Numbered(80)},
                      ErrorLineCase{"LongestCut", Numbered(255), 1, Numbered(80)}),
    [](const ::testing::TestParamInfo<ErrorLineCase>& info) {
      return std::string(info.param.name);
    });

// In the plain prompt a space would move step 2 to 3 and Esc would set StepCancel. After an error
// neither may happen, so both keys must leave the step at 2.
TEST_F(PromptTest, ErrorLineAcknowledgedPutsTheStepBack) {
  for (uint8_t key : {uint8_t{' '}, uint8_t{KeyEsc}}) {
    // Each round expects exactly one bell and one tone, so it needs a fresh console without the
    // sounds of the round before.
    MemConsoleStart(true);
    CurrentStep = 2;
    FillRow(23, '.');
    FillRow(24, '.');
    MemConsoleKeys("\r");  // refused by the prompt
    PressChar(key);
    ShowError("INVALID PATH");
    EXPECT_EQ(CurrentStep, 2) << "key " << int(key);
    EXPECT_EQ(MemConsoleRow(23), BlankRow);
    EXPECT_EQ(MemConsoleRow(24), BlankRow);
    EXPECT_EQ(SoundLog(), "bell " + ErrorTones(1));
    EXPECT_EQ(MemConsoleKeysLeft(), 0u);
  }
}

// --- Colours and start-up --------------------------------------------------------------------

uint8_t AttrOfWrittenText() {
  WriteAt("T", 1, 1);
  return MemConsoleAttr(1, 1);
}

// An attribute byte is background * 16 + foreground, so light grey 7 on blue 1 is 0x17. 0xB800 is
// the segment of colour text memory on a PC.
TEST_F(PromptTest, ConsoleInitOnAColourDisplay) {
  MemConsoleStart(true);
  ConsoleInit();
  EXPECT_EQ(NormalFore, 7);
  EXPECT_EQ(NormalBack, 1);
  EXPECT_EQ(VideoSegment, 0xB800);
  EXPECT_EQ(ConBorder(), 1);
  EXPECT_EQ(AttrOfWrittenText(), 0x17);
}

TEST_F(PromptTest, ConsoleInitOnAMonochromeDisplay) {
  MemConsoleStart(false);
  // Makes sure the console really reports mode 7, the PC's monochrome text mode, because the
  // values below would otherwise prove nothing about that branch.
  ASSERT_EQ(ConVideoMode(), 7);
  ConsoleInit();
  EXPECT_EQ(NormalFore, 7);
  EXPECT_EQ(NormalBack, 0);
  EXPECT_EQ(VideoSegment, 0xB000);
  EXPECT_EQ(ConBorder(), 0);
  EXPECT_EQ(AttrOfWrittenText(), 0x07);
}

// Start-up sets colours for later text but neither clears nor repaints: the old text keeps
// attribute 0x07 instead of turning 0x17.
TEST_F(PromptTest, ConsoleInitLeavesTheScreenAsItWas) {
  WriteAt("KEEP ME", 5, 10);
  ConGotoXY(3, 4);
  ConsoleInit();
  EXPECT_EQ(MemConsoleRow(10).substr(4, 7), "KEEP ME");
  EXPECT_EQ(MemConsoleAttr(5, 10), 0x07);
}

TEST_F(PromptTest, BrightAndNormalTextChangeOnlyTheForeground) {
  ConsoleInit();  // colour: light grey on blue
  BrightText();
  EXPECT_EQ(AttrOfWrittenText(), 0x1F);
  NormalText();
  EXPECT_EQ(AttrOfWrittenText(), 0x17);
  // Red is 4, so bright text on it is 4 * 16 + 15 = 0x4F: BrightText keeps whatever background is
  // set and does not go back to NormalBack.
  ConTextBackground(Red);
  BrightText();
  EXPECT_EQ(AttrOfWrittenText(), 0x4F);
}

// Bright differs from normal by the intensity bit, 8. Light grey 7 becomes 15, but yellow 14
// already has the bit and ends as 6, brown.
TEST_F(PromptTest, BrightTextOfABrightNormalColourIsItsDimTwin) {
  ConsoleInit();
  // NormalFore is a global, so its old value is put back at the end. The checks between are
  // EXPECTs, which carry on after a failure and so still reach that line.
  uint16_t saved = NormalFore;
  NormalFore = Yellow;
  BrightText();
  EXPECT_EQ(AttrOfWrittenText() & 0x0F, Brown);
  NormalText();
  EXPECT_EQ(AttrOfWrittenText() & 0x0F, Yellow);
  NormalFore = saved;
}

TEST_F(PromptTest, SetNormalColoursRestoresTextAndBorder) {
  ConsoleInit();
  ConTextColor(White);
  ConTextBackground(Red);
  ConSetBorder(Green);
  // Text and border both return to the normal colours: 0x17 for text, and the border equal to the
  // normal background, 1.
  SetNormalColours();
  EXPECT_EQ(AttrOfWrittenText(), 0x17);
  EXPECT_EQ(ConBorder(), 1);
}

}  // namespace
