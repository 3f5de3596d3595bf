// The text field editor: every editing key at the start, middle and end of a text, in an empty
// and a full field, checked on the text, the cursor and the row's cells; then whole sessions.
#include <cstring>

#include "console/editors.h"
#include "console/keys.h"
#include "tests/console/console_fixture.h"

namespace {

// Runs one table of editing keys through the field editor twice: as a single editing step on a row
// of dots, where an untouched cell stays visible, and as a key script fed to EditField itself. The
// remaining tests queue keys in the memory console, call EditField and then check text, cells,
// cursor, sounds and CurrentStep. A script with a leaving key lets EditField return; one without
// has to go through RunUntilKeysRunDry, which catches the exit raised when the keys run out. A row
// of dots must be laid down before the editor runs, since the checks read the row as the editor
// left it.
constexpr uint8_t FieldX = 10;
constexpr uint8_t FieldY = 5;
// The table below is written for five cells: "abcde" is its full field and every cells string has
// five characters, so changing this number means rewriting the table.
constexpr uint8_t FieldSize = 5;

// Takes the length from len and not from a terminator, so characters in ch beyond len do not
// count.
std::string TextOf(const Text<80>& t) { return std::string(t.ch, t.len); }

// The capacity of 80 is far above the field widths used with it, so the width is the limit that
// typing meets.
Text<80> MakeField(const std::string& s) { return MakeText<80>(TextArg(s.data(), s.size())); }

// Row FieldY as it must look: `before` in columns 1 to 9, the field's five cells, `after` behind.
std::string RowWithField(const std::string& field, char outside) {
  // With FieldX 10 this gives 9 columns before, 5 for the field and 66 behind, 80 in all. The sum
  // holds only if `field` is five characters long.
  return std::string(FieldX - 1, outside) + field +
         std::string(80 - (FieldX - 1) - FieldSize, outside);
}

// The field's cells as they look while editing: the text, then the underscore fill.
std::string Shown(const std::string& text) {
  // "abc" gives "abc__". The text must not be longer than FieldSize: the subtraction is unsigned,
  // so six characters would wrap to a huge count and std::string would throw.
  return text + std::string(FieldSize - text.size(), '_');
}

// Moves the console cursor as a side effect, so a cursor check means something only after the
// editor has placed it again.
void FillRow(int row, char c) {
  ConGotoXY(1, row);
  ConWrite(TextArg(std::string(80, c).c_str()));
}

// A start state, one key and the state expected afterwards. Both EditKeyTest tests read the same
// rows, but only the single-step test uses `cells`; the other derives the field's look from
// `after`.
struct EditCase {
  const char* name;
  const char* text;
  // Counts the characters left of the cursor, from 0 to the text's length. A larger value would
  // make the editor test press Right past the end, and those refusals would add tones.
  int p;
  uint8_t key;        // a printable character or a control code
  const char* after;  // the text afterwards
  int pAfter;
  const char* cells;  // the field's cells when every cell was '.' before the key
  // True expects one error tone, false expects silence. Having no effect is not the same as being
  // refused: Home at the start moves nothing and stays silent, while Left there sounds the tone.
  bool refused;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EditCase. Without it a failure would print the struct's raw bytes instead of the case name.
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// '.' marks a cell the key must not rewrite.
const EditCase EditCases[] = {
    // An empty field.
    {"EmptyType", "", 0, 'X', "X", 1, "X....", false},
    {"EmptyHome", "", 0, KeyHome, "", 0, ".....", false},
    {"EmptyEnd", "", 0, KeyEnd, "", 0, ".....", false},
    {"EmptyLeft", "", 0, KeyLeft, "", 0, ".....", true},
    {"EmptyRight", "", 0, KeyRight, "", 0, ".....", true},
    {"EmptyBackspace", "", 0, KeyBackspace, "", 0, ".....", true},
    {"EmptyDel", "", 0, KeyDel, "", 0, ".....", true},
    {"EmptyClear", "", 0, KeyClearField, "", 0, "_____", false},
    // Three characters, cursor at the start.
    {"StartType", "abc", 0, 'X', "Xabc", 1, "Xabc.", false},
    {"StartHome", "abc", 0, KeyHome, "abc", 0, ".....", false},
    {"StartEnd", "abc", 0, KeyEnd, "abc", 3, ".....", false},
    {"StartLeft", "abc", 0, KeyLeft, "abc", 0, ".....", true},
    {"StartRight", "abc", 0, KeyRight, "abc", 1, ".....", false},
    {"StartBackspace", "abc", 0, KeyBackspace, "abc", 0, ".....", true},
    {"StartDel", "abc", 0, KeyDel, "bc", 0, "bc_..", false},
    {"StartClear", "abc", 0, KeyClearField, "", 0, "_____", false},
    // Three characters, cursor after the first.
    {"MiddleType", "abc", 1, 'X', "aXbc", 2, ".Xbc.", false},
    {"MiddleHome", "abc", 1, KeyHome, "abc", 0, ".....", false},
    {"MiddleEnd", "abc", 1, KeyEnd, "abc", 3, ".....", false},
    {"MiddleLeft", "abc", 1, KeyLeft, "abc", 0, ".....", false},
    {"MiddleRight", "abc", 1, KeyRight, "abc", 2, ".....", false},
    {"MiddleBackspace", "abc", 1, KeyBackspace, "bc", 0, "bc_..", false},
    {"MiddleDel", "abc", 1, KeyDel, "ac", 1, ".c_..", false},
    {"MiddleClear", "abc", 1, KeyClearField, "", 0, "_____", false},
    // Three characters, cursor at the end.
    {"EndType", "abc", 3, 'X', "abcX", 4, "...X.", false},
    {"EndHome", "abc", 3, KeyHome, "abc", 0, ".....", false},
    {"EndEnd", "abc", 3, KeyEnd, "abc", 3, ".....", false},
    {"EndLeft", "abc", 3, KeyLeft, "abc", 2, ".....", false},
    {"EndRight", "abc", 3, KeyRight, "abc", 3, ".....", true},
    {"EndBackspace", "abc", 3, KeyBackspace, "ab", 2, ".._..", false},
    {"EndDel", "abc", 3, KeyDel, "abc", 3, ".....", true},
    {"EndClear", "abc", 3, KeyClearField, "", 0, "_____", false},
    // A full field, cursor at the start.
    {"FullStartType", "abcde", 0, 'X', "abcde", 0, ".....", true},
    {"FullStartHome", "abcde", 0, KeyHome, "abcde", 0, ".....", false},
    {"FullStartEnd", "abcde", 0, KeyEnd, "abcde", 5, ".....", false},
    {"FullStartLeft", "abcde", 0, KeyLeft, "abcde", 0, ".....", true},
    {"FullStartRight", "abcde", 0, KeyRight, "abcde", 1, ".....", false},
    {"FullStartBackspace", "abcde", 0, KeyBackspace, "abcde", 0, ".....", true},
    {"FullStartDel", "abcde", 0, KeyDel, "bcde", 0, "bcde_", false},
    {"FullStartClear", "abcde", 0, KeyClearField, "", 0, "_____", false},
    // A full field, cursor after the second character.
    {"FullMiddleType", "abcde", 2, 'X', "abcde", 2, ".....", true},
    {"FullMiddleHome", "abcde", 2, KeyHome, "abcde", 0, ".....", false},
    {"FullMiddleEnd", "abcde", 2, KeyEnd, "abcde", 5, ".....", false},
    {"FullMiddleLeft", "abcde", 2, KeyLeft, "abcde", 1, ".....", false},
    {"FullMiddleRight", "abcde", 2, KeyRight, "abcde", 3, ".....", false},
    {"FullMiddleBackspace", "abcde", 2, KeyBackspace, "acde", 1, ".cde_", false},
    {"FullMiddleDel", "abcde", 2, KeyDel, "abde", 2, "..de_", false},
    {"FullMiddleClear", "abcde", 2, KeyClearField, "", 0, "_____", false},
    // A full field, cursor at the end.
    {"FullEndType", "abcde", 5, 'X', "abcde", 5, ".....", true},
    {"FullEndHome", "abcde", 5, KeyHome, "abcde", 0, ".....", false},
    {"FullEndEnd", "abcde", 5, KeyEnd, "abcde", 5, ".....", false},
    {"FullEndLeft", "abcde", 5, KeyLeft, "abcde", 4, ".....", false},
    {"FullEndRight", "abcde", 5, KeyRight, "abcde", 5, ".....", true},
    {"FullEndBackspace", "abcde", 5, KeyBackspace, "abcd", 4, "...._", false},
    {"FullEndDel", "abcde", 5, KeyDel, "abcde", 5, ".....", true},
    {"FullEndClear", "abcde", 5, KeyClearField, "", 0, "_____", false},
};

// ConsoleTest resets the program state before each case, so a table row does not depend on the
// rows before it.
class EditKeyTest : public ConsoleTest, public ::testing::WithParamInterface<EditCase> {};

// One key through the editing step itself, on a row of '.': only the cells from the change
// onward are rewritten, cursor movements rewrite nothing.
TEST_P(EditKeyTest, RewritesOnlyTheTailFromTheChange) {
  const EditCase& c = GetParam();
  // Must outlive `f`, which points at this object's length and characters; that is why the edits
  // can be read back from `text`.
  Text<80> text = MakeField(c.text);
  FillRow(FieldY, '.');
  // Builds the editing state directly at position p, without EditField's first drawing, so the row
  // still consists of dots when the key arrives.
  FieldEdit f{&text.len, text.ch, FieldSize, FieldSize, FieldX, FieldY, static_cast<uint8_t>(c.p)};
  // 'X' (88) is inserted as text; a code outside 32 to 126 is handled as an editing key.
  if (c.key >= 32 && c.key <= 126)
    InsertChar(f, static_cast<char>(c.key));
  else
    ApplyEditKey(f, c.key);
  EXPECT_EQ(TextOf(text), c.after);
  EXPECT_EQ(f.p, c.pAfter);
  // MiddleDel shows the rule: deleting 'b' from "abc" at position 1 expects ".c_..". The 'a' is
  // left alone, 'c' moves left, one fill cell covers its old place and the last two cells stay
  // dots.
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField(c.cells, '.'));
  EXPECT_EQ(SoundLog(), c.refused ? ErrorTones(1) : "");
}

// The same key typed into a running field editor, after Home and Right to reach the cursor
// position: the field keeps showing the text and its fill, and the editor waits for the next
// key with the screen cursor at x + p.
TEST_P(EditKeyTest, InTheEditorTheFieldShowsTextAndFill) {
  const EditCase& c = GetParam();
  Text<80> text = MakeField(c.text);
  // The editor starts with the cursor behind the text, so Home gives a known position 0 from which
  // p presses of Right lead to the wanted place. Neither is refused, so a tone can come only from
  // the key under test.
  std::string keys(1, static_cast<char>(KeyHome));
  keys += std::string(c.p, static_cast<char>(KeyRight));
  keys += static_cast<char>(c.key);
  MemConsoleKeys(keys);
  RunUntilKeysRunDry([&] { EditField(text, FieldSize, FieldX, FieldY); });
  EXPECT_EQ(TextOf(text), c.after);
  // With a full field and the cursor at its end this is 10 + 5 = 15, one column behind the field's
  // last cell.
  EXPECT_EQ(ConWhereX(), FieldX + c.pAfter);
  EXPECT_EQ(ConWhereY(), FieldY);
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField(Shown(c.after), ' '));
  EXPECT_EQ(SoundLog(), c.refused ? ErrorTones(1) : "");
  EXPECT_EQ(CurrentStep, 1);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, EditKeyTest, ::testing::ValuesIn(EditCases),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                           return std::string(info.param.name);
                         });

using EditFieldTest = ConsoleTest;

// No keys are queued, so the run stops at the first wait and the row shows just the initial
// drawing.
TEST_F(EditFieldTest, EmptyTextShowsTheFillWithTheCursorOnItsFirstCell) {
  Text<80> text = MakeField("");
  RunUntilKeysRunDry([&] { EditField(text, FieldSize, FieldX, FieldY); });
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("_____", ' '));
  EXPECT_EQ(ConWhereX(), FieldX);
  EXPECT_EQ(ConWhereY(), FieldY);
}

TEST_F(EditFieldTest, CursorStartsBehindTheText) {
  Text<80> text = MakeField("abc");
  RunUntilKeysRunDry([&] { EditField(text, FieldSize, FieldX, FieldY); });
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("abc__", ' '));
  EXPECT_EQ(ConWhereX(), FieldX + 3);
}

TEST_F(EditFieldTest, EnterOnAnEmptyFieldLeavesBlanks) {
  Text<80> text = MakeField("");
  // On dots, a cell blanked by the editor differs from one it did not touch; on an empty row both
  // would be spaces.
  FillRow(FieldY, '.');
  MemConsoleKeys("\r");
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "");
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("     ", '.'));
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(SoundLog(), "");
}

TEST_F(EditFieldTest, LeavingErasesTheFillAndTouchesNothingElse) {
  Text<80> text = MakeField("abc");
  FillRow(FieldY, '.');
  // Backspace first turns the third cell into fill, so leaving has three cells to blank instead of
  // two.
  MemConsoleKeys(std::string("\x08", 1) + "\r");
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "ab");
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("ab   ", '.'));
}

// The dot in column 15 would turn blank if the erasing ran one cell too far.
TEST_F(EditFieldTest, FullFieldLeavesNoFillToErase) {
  Text<80> text = MakeField("abcde");
  FillRow(FieldY, '.');
  MemConsoleKeys("\r");
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("abcde", '.'));
}

TEST_F(EditFieldTest, FieldIsWrittenInTheCurrentColours) {
  ConTextColor(Yellow);
  ConTextBackground(Blue);
  Text<80> text = MakeField("ab");
  MemConsoleKeys("c\r");
  EditField(text, FieldSize, FieldX, FieldY);
  // 0x1E is blue (1) as background in the high half and yellow (14) as text in the low half. The
  // five cells cover the given text, the typed 'c' and the two blanks left by the erased fill.
  for (int col = FieldX; col < FieldX + FieldSize; ++col) {
    EXPECT_EQ(MemConsoleAttr(col, FieldY), 0x1E) << "column " << col;
  }
  // The neighbours on both sides keep 0x07, light grey on black, which shows that the colours
  // reach no further than the field.
  EXPECT_EQ(MemConsoleAttr(FieldX - 1, FieldY), 0x07);
  EXPECT_EQ(MemConsoleAttr(FieldX + FieldSize, FieldY), 0x07);
}

struct LeaveCase {
  const char* name;
  bool extended;
  // Its meaning depends on `extended`: 80 is the Down key as an extended code but the letter P as
  // a plain byte.
  uint8_t byte;
  int16_t stepAfter;  // from step 4
};

void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveKeyTest : public ConsoleTest, public ::testing::WithParamInterface<LeaveCase> {};

// Every leaving key ends the field with the edits kept, Esc included.
TEST_P(LeaveKeyTest, EndsTheFieldWithTheEditsKept) {
  const LeaveCase& c = GetParam();
  // Starting at 4 separates the kinds of leaving: Enter gives 5 and Up gives 3, while the paging
  // keys and Esc set a fixed value whatever the step was.
  CurrentStep = 4;
  Text<80> text = MakeField("ab");
  // Typed before the leaving key, so that "abc" afterwards proves the edit was kept and not rolled
  // back to "ab".
  MemConsoleKeys("c");
  if (c.extended)
    MemConsoleExtKey(c.byte);
  else
    MemConsoleKeys(std::string(1, static_cast<char>(c.byte)));
  MemConsoleKeys("z");  // must stay unread
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "abc");
  EXPECT_EQ(CurrentStep, c.stepAfter);
  // The one key left is the 'z': the editor stops reading as soon as the leaving key is handled.
  EXPECT_EQ(MemConsoleKeysLeft(), 1u);
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("abc  ", ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, LeaveKeyTest,
    ::testing::Values(LeaveCase{"Enter", false, 13, 5}, LeaveCase{"Down", true, ExtDown, 5},
                      LeaveCase{"CtrlJ", false, 10, 5}, LeaveCase{"F4", true, ExtF4, 5},
                      LeaveCase{"Up", true, ExtUp, 3}, LeaveCase{"CtrlK", false, 11, 3},
                      LeaveCase{"PgDn", true, ExtPgDn, StepBeyondLast},
                      LeaveCase{"CtrlC", false, 3, StepBeyondLast},
                      LeaveCase{"PgUp", true, ExtPgUp, StepBeforeFirst},
                      LeaveCase{"F7", true, ExtF7, StepBeforeFirst},
                      LeaveCase{"Esc", false, 27, StepCancel}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// Carries no expected values, because every row must end the same way: text, cursor and step
// unchanged and one tone.
struct RefusedCase {
  const char* name;
  bool extended;
  uint8_t byte;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedKeyTest : public ConsoleTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedKeyTest, SoundsTheErrorToneAndChangesNothing) {
  const RefusedCase& c = GetParam();
  Text<80> text = MakeField("abc");
  // Moves the cursor from 3 to 2, inside the text, so a wrongly inserted character or a cursor
  // jumping to either end would show.
  MemConsoleKeys(std::string(1, static_cast<char>(KeyLeft)));
  if (c.extended)
    MemConsoleExtKey(c.byte);
  else
    MemConsoleKeys(std::string(1, static_cast<char>(c.byte)));
  RunUntilKeysRunDry([&] { EditField(text, FieldSize, FieldX, FieldY); });
  EXPECT_EQ(TextOf(text), "abc");
  EXPECT_EQ(ConWhereX(), FieldX + 2);
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("abc__", ' '));
  EXPECT_EQ(SoundLog(), ErrorTones(1));
  EXPECT_EQ(CurrentStep, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RefusedKeyTest,
    ::testing::Values(RefusedCase{"Tab", false, 9}, RefusedCase{"CtrlBackspace", false, 127},
                      RefusedCase{"CtrlB", false, 2}, RefusedCase{"CtrlZ", false, 26},
                      RefusedCase{"F1", true, ExtF1}, RefusedCase{"F9", true, ExtF9},
                      RefusedCase{"F10", true, ExtF10}, RefusedCase{"Ins", true, ExtIns},
                      RefusedCase{"AltA", true, ExtAltA}, RefusedCase{"CtrlPgUp", true, 132},
                      RefusedCase{"Char128", false, 128}, RefusedCase{"Char130", false, 130},
                      RefusedCase{"Char187", false, 187}, RefusedCase{"Char255", false, 255}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(EditFieldTest, SpaceInsertsABlank) {
  Text<80> text = MakeField("ab");
  MemConsoleKeys(std::string(1, static_cast<char>(KeyLeft)) + " \r");
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "a b");
  EXPECT_EQ(SoundLog(), "");
}

// Five of the eight characters fit and the other three sound one tone each. A refusal does not end
// the editing, so Enter still leaves normally.
TEST_F(EditFieldTest, TypingIntoAFullFieldIsRefusedForEveryCharacter) {
  Text<80> text = MakeField("");
  MemConsoleKeys("12345678\r");
  EditField(text, FieldSize, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "12345");
  EXPECT_EQ(SoundLog(), ErrorTones(3));
  EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("12345", ' '));
}

TEST_F(EditFieldTest, ClearFieldKeysEmptyTheField) {
  for (bool useF2 : {true, false}) {
    // SetUp runs once for the whole test and not for each turn of the loop, so the second turn
    // starts the memory console again itself.
    MemConsoleStart(true);
    Text<80> text = MakeField("abc");
    // Clearing is tried from position 2, so the cursor has to travel back to the field's first
    // column.
    MemConsoleKeys(std::string(1, static_cast<char>(KeyLeft)));
    if (useF2)
      MemConsoleExtKey(ExtF2);
    else
      MemConsoleKeys("\x19");  // Ctrl-Y
    RunUntilKeysRunDry([&] { EditField(text, FieldSize, FieldX, FieldY); });
    EXPECT_EQ(TextOf(text), "");
    EXPECT_EQ(ConWhereX(), FieldX);
    EXPECT_EQ(MemConsoleRow(FieldY), RowWithField("_____", ' '));
  }
}

// A path typed and corrected the way an operator does it, through the real keys.
TEST_F(EditFieldTest, EditingSessionWithCursorKeys) {
  Text<80> text = MakeField("");
  MemConsoleKeys("c:dta");
  MemConsoleExtKey(ExtHome);
  MemConsoleExtKey(ExtRight);
  MemConsoleExtKey(ExtRight);
  MemConsoleKeys("\\");
  // Steps over the 'd', from position 3 to 4, so the next 'a' lands between 'd' and 't'.
  MemConsoleExtKey(ExtRight);
  MemConsoleKeys("a");       // c:\da|ta
  MemConsoleExtKey(ExtDel);  // c:\da|a
  MemConsoleExtKey(ExtEnd);
  MemConsoleKeys("\x08");  // c:\da
  MemConsoleKeys("ta");
  MemConsoleExtKey(ExtLeft);
  MemConsoleExtKey(ExtLeft);
  // The literal is split because a hex escape takes every hex digit that follows: "\x08a" would be
  // read as one escape and not as Backspace and 'a'.
  MemConsoleKeys(
      "\x08"
      "a");  // c:\data
  MemConsoleExtKey(ExtDown);
  // The text never exceeds seven characters, so a width of 8 refuses nothing and the sound log
  // stays empty.
  EditField(text, 8, FieldX, FieldY);
  EXPECT_EQ(TextOf(text), "c:\\data");
  EXPECT_EQ(CurrentStep, 2);
  EXPECT_EQ(SoundLog(), "");
  // Nine cells are compared: seven of text, the eighth where the fill was erased, and the ninth
  // just outside the field.
  EXPECT_EQ(MemConsoleRow(FieldY).substr(FieldX - 1, 9), "c:\\data  ");
}

// The text never grows past its own capacity, even in a wider field.
TEST_F(EditFieldTest, TextCapacitySmallerThanTheFieldBoundsTyping) {
  struct {
    Text<3> small;
    char guard[8];  // right behind the text's characters: an overrun lands here
  } held;
  held.small = MakeText<3>("");
  std::memset(held.guard, '#', sizeof held.guard);
  MemConsoleKeys("abcdef\r");
  // The field has five cells but the text holds three characters, so the smaller limit counts:
  // "abc" goes in, and 'd', 'e' and 'f' sound a tone each.
  EditField(held.small, FieldSize, FieldX, FieldY);
  EXPECT_EQ(std::string(held.small.ch, held.small.len), "abc");
  EXPECT_EQ(SoundLog(), ErrorTones(3));
  EXPECT_EQ(std::string(held.guard, sizeof held.guard), std::string(8, '#'));
}

TEST_F(EditFieldTest, FieldOfTheDialogueWidthAcceptsFiftyThreeCharacters) {
  Text<53> path = MakeText<53>("");
  // One character more than fits. Here the capacity and the field width are both 53, so the last
  // 'p' meets both limits at once and sounds the single tone.
  std::string typed(54, 'p');
  MemConsoleKeys(typed + "\r");
  EditField(path, 53, 11, 13);
  EXPECT_EQ(path.len, 53);
  EXPECT_EQ(SoundLog(), ErrorTones(1));
  // The field starts in column 11 and ends in column 63: 10 blanks, 53 characters and 17 blanks
  // make up the 80 columns.
  EXPECT_EQ(MemConsoleRow(13), std::string(10, ' ') + std::string(53, 'p') + std::string(17, ' '));
}

}  // namespace
