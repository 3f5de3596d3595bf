// The yes/no field: its three states, the keys that answer, leave or are refused, and the
// forward keys that an unanswered question refuses.
#include "console/editors.h"
#include "console/keys.h"
#include "tests/console/console_fixture.h"

namespace {

// Screen positions count from 1, so the field's three cells, columns 49 to 51, begin at index 48
// of the row string.
constexpr uint8_t FieldX = 49;
constexpr uint8_t FieldY = 20;

std::string FieldCells() { return MemConsoleRow(FieldY).substr(FieldX - 1, 3); }

struct Key {
  bool extended;
  uint8_t byte;
};

// Queues the whole sequence before the field is opened; the field then takes the keys in this
// order.
void Press(const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (k.extended)
      MemConsoleExtKey(k.byte);
    else
      MemConsoleKeys(std::string(1, static_cast<char>(k.byte)));
  }
}

const Key UpperY{false, 'Y'}, LowerY{false, 'y'}, UpperN{false, 'N'}, LowerN{false, 'n'};
const Key EnterKey{false, 13}, DownKey{true, ExtDown}, PgDnKey{true, ExtPgDn}, UpKey{true, ExtUp};
const Key PgUpKey{true, ExtPgUp}, Esc{false, 27}, Space{false, ' '}, HomeKey{true, ExtHome};
const Key DelKey{true, ExtDel}, BackspaceKey{false, 8}, F2{true, ExtF2}, Letter{false, 'x'};
// F8 and Ctrl-C both translate to KeyPgDn, and Ctrl-X to KeyDown, so they test that the field goes
// by the translated code and not by the key pressed.
const Key Tab{false, 9}, CtrlC{false, 3}, CtrlX{false, 24}, F8{true, ExtF8};

struct YesNoCase {
  const char* name;
  // Undecided, 0 for no, or another value for yes.
  uint8_t answer;
  std::vector<Key> keys;
  uint8_t answerAfter;
  int16_t stepAfter;  // from step 4
  // All three cells of the field, so "NO " carries a trailing blank.
  const char* shown;
  // The number of error tones expected, one for each refused key.
  int refusals;
};

void PrintTo(const YesNoCase& c, std::ostream* os) { *os << c.name; }

class YesNoTest : public ConsoleTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoTest, LeavesWithTheAnswerAndTheStep) {
  const YesNoCase& c = GetParam();
  CurrentStep = 4;
  uint8_t answer = c.answer;
  Press(c.keys);
  // One key more than the field needs. If the field went on reading after the key that should
  // leave it, this Y would be used up and the count of one key left would fail.
  MemConsoleKeys("Y");  // must stay unread
  EditYesNo(answer, FieldX, FieldY);
  EXPECT_EQ(answer, c.answerAfter);
  EXPECT_EQ(CurrentStep, c.stepAfter);
  EXPECT_EQ(FieldCells(), c.shown);
  EXPECT_EQ(SoundLog(), ErrorTones(c.refusals));
  EXPECT_EQ(MemConsoleKeysLeft(), 1u);
}

// Some cases chain keys: with F8, Ctrl-C, Ctrl-X and Up, three tones sound before Up takes step 4
// to 3. A stored 2 is shown as YES and is still 2 after Enter, so leaving does not normalise the
// value. In the last case seven keys are refused before N changes the answer to 0 and moves on to
// step 5.
INSTANTIATE_TEST_SUITE_P(
    States, YesNoTest,
    ::testing::Values(
        // An unanswered question: a letter answers and moves on at once.
        YesNoCase{"UndecidedY", Undecided, {UpperY}, 1, 5, "YES", 0},
        YesNoCase{"UndecidedLowerY", Undecided, {LowerY}, 1, 5, "YES", 0},
        YesNoCase{"UndecidedN", Undecided, {UpperN}, 0, 5, "NO ", 0},
        YesNoCase{"UndecidedLowerN", Undecided, {LowerN}, 0, 5, "NO ", 0},
        // ... backward keys leave it unanswered ...
        YesNoCase{"UndecidedUp", Undecided, {UpKey}, Undecided, 3, "___", 0},
        YesNoCase{"UndecidedPgUp", Undecided, {PgUpKey}, Undecided, StepBeforeFirst, "___", 0},
        YesNoCase{"UndecidedEsc", Undecided, {Esc}, Undecided, StepCancel, "___", 0},
        // ... and forward keys are refused until there is an answer.
        YesNoCase{"UndecidedEnterRefused", Undecided, {EnterKey, UpperY}, 1, 5, "YES", 1},
        YesNoCase{"UndecidedDownRefused", Undecided, {DownKey, UpperN}, 0, 5, "NO ", 1},
        YesNoCase{
            "UndecidedPgDnRefused", Undecided, {PgDnKey, Esc}, Undecided, StepCancel, "___", 1},
        YesNoCase{"UndecidedF8CtrlCCtrlXRefused",
                  Undecided,
                  {F8, CtrlC, CtrlX, UpKey},
                  Undecided,
                  3,
                  "___",
                  3},
        // A shown answer: every leaving key goes through the navigation.
        YesNoCase{"YesEnter", 1, {EnterKey}, 1, 5, "YES", 0},
        YesNoCase{"YesDown", 1, {DownKey}, 1, 5, "YES", 0},
        YesNoCase{"YesPgDn", 1, {PgDnKey}, 1, StepBeyondLast, "YES", 0},
        YesNoCase{"YesUp", 1, {UpKey}, 1, 3, "YES", 0},
        YesNoCase{"YesN", 1, {UpperN}, 0, 5, "NO ", 0},
        YesNoCase{"NoY", 0, {LowerY}, 1, 5, "YES", 0},
        YesNoCase{"NoEnter", 0, {EnterKey}, 0, 5, "NO ", 0},
        YesNoCase{"NoEsc", 0, {Esc}, 0, StepCancel, "NO ", 0},
        YesNoCase{"OtherNonZeroCountsAsYes", 2, {EnterKey}, 2, 5, "YES", 0},
        // Editing keys and other characters are refused.
        YesNoCase{"YesRefusesEditingKeys",
                  1,
                  {Space, HomeKey, DelKey, BackspaceKey, F2, Letter, Tab, UpperN},
                  0,
                  5,
                  "NO ",
                  7}),
    [](const ::testing::TestParamInfo<YesNoCase>& info) { return std::string(info.param.name); });

using YesNoFieldTest = ConsoleTest;

TEST_F(YesNoFieldTest, UndecidedFieldStaysAfterForwardKeysWithTheCursorOnIt) {
  CurrentStep = 4;
  uint8_t answer;
  // Gives the variable its first value; EditYesNo reads it, so this has to come before the call.
  SetUndecided(answer);
  Press({EnterKey, DownKey, PgDnKey});
  // All three forward keys are refused, so the field is still waiting when the queue runs out. The
  // cursor must then be back on its first cell, although drawing the field moves it past the end.
  RunUntilKeysRunDry([&] { EditYesNo(answer, FieldX, FieldY); });
  EXPECT_EQ(answer, Undecided);
  EXPECT_EQ(CurrentStep, 4);
  EXPECT_EQ(FieldCells(), "___");
  EXPECT_EQ(ConWhereX(), FieldX);
  EXPECT_EQ(ConWhereY(), FieldY);
  EXPECT_EQ(SoundLog(), ErrorTones(3));
}

TEST_F(YesNoFieldTest, ShowYesNoCoversAllThreeColumns) {
  struct {
    uint8_t answer;
    const char* shown;
  } cases[] = {{Undecided, "___"}, {1, "YES"}, {0, "NO "}, {255, "YES"}};
  for (const auto& c : cases) {
    ConGotoXY(FieldX - 1, FieldY);
    // Five marks cover the field and one cell on each side. The outer two must survive and the
    // inner three must go, which for "NO " also needs the trailing blank to be written. They are
    // redrawn for each answer so that an earlier one cannot hide a gap.
    ConWrite("#####");
    ShowYesNo(c.answer, FieldX, FieldY);
    EXPECT_EQ(MemConsoleRow(FieldY).substr(FieldX - 2, 5), std::string("#") + c.shown + "#")
        << "answer " << int(c.answer);
    // ShowYesNo leaves the cursor just behind the field, at 49 + 3 = 52.
    EXPECT_EQ(ConWhereX(), FieldX + 3);
  }
}

TEST_F(YesNoFieldTest, UndecidedIsTheOnlyUndecidedValue) {
  uint8_t answer = 1;
  SetUndecided(answer);
  EXPECT_EQ(answer, 128);
  EXPECT_FALSE(IsDecided(answer));
  // 129 and 255 also have the top bit set, like 128, yet count as decided. The check therefore has
  // to compare the whole value and not test that bit.
  for (int v : {0, 1, 2, 127, 129, 255}) EXPECT_TRUE(IsDecided(static_cast<uint8_t>(v))) << v;
}

}  // namespace
