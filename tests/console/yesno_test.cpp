// The yes/no field: its three states, the keys that answer, leave or are refused, and the
// forward keys that an unanswered question refuses.
#include "console/editors.h"
#include "console/keys.h"
#include "tests/console/console_fixture.h"

namespace {

constexpr uint8_t kX = 49;
constexpr uint8_t kY = 20;

std::string FieldCells() { return MemConsoleRow(kY).substr(kX - 1, 3); }

struct Key {
  bool extended;
  uint8_t byte;
};

void Press(const std::vector<Key>& keys) {
  for (const Key& k : keys) {
    if (k.extended) MemConsoleExtKey(k.byte);
    else MemConsoleKeys(std::string(1, static_cast<char>(k.byte)));
  }
}

const Key kY_{false, 'Y'}, kLowerY{false, 'y'}, kN{false, 'N'}, kLowerN{false, 'n'};
const Key kEnter{false, 13}, kDown{true, ExtDown}, kPgDn{true, ExtPgDn}, kUp{true, ExtUp};
const Key kPgUp{true, ExtPgUp}, kEsc{false, 27}, kSpace{false, ' '}, kHome{true, ExtHome};
const Key kDel{true, ExtDel}, kBackspace{false, 8}, kF2{true, ExtF2}, kLetter{false, 'x'};
const Key kTab{false, 9}, kCtrlC{false, 3}, kCtrlX{false, 24}, kF8{true, ExtF8};

struct YesNoCase {
  const char* name;
  uint8_t answer;
  std::vector<Key> keys;
  uint8_t answerAfter;
  int16_t stepAfter;  // from step 4
  const char* shown;
  int refusals;
};

void PrintTo(const YesNoCase& c, std::ostream* os) { *os << c.name; }

class YesNoTest : public ConsoleTest, public ::testing::WithParamInterface<YesNoCase> {};

TEST_P(YesNoTest, LeavesWithTheAnswerAndTheStep) {
  const YesNoCase& c = GetParam();
  CurrentStep = 4;
  uint8_t answer = c.answer;
  Press(c.keys);
  MemConsoleKeys("Y");  // must stay unread
  EditYesNo(answer, kX, kY);
  EXPECT_EQ(answer, c.answerAfter);
  EXPECT_EQ(CurrentStep, c.stepAfter);
  EXPECT_EQ(FieldCells(), c.shown);
  EXPECT_EQ(SoundLog(), ErrorTones(c.refusals));
  EXPECT_EQ(MemConsoleKeysLeft(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    States, YesNoTest,
    ::testing::Values(
        // An unanswered question: a letter answers and moves on at once.
        YesNoCase{"UndecidedY", Undecided, {kY_}, 1, 5, "YES", 0},
        YesNoCase{"UndecidedLowerY", Undecided, {kLowerY}, 1, 5, "YES", 0},
        YesNoCase{"UndecidedN", Undecided, {kN}, 0, 5, "NO ", 0},
        YesNoCase{"UndecidedLowerN", Undecided, {kLowerN}, 0, 5, "NO ", 0},
        // ... backward keys leave it unanswered ...
        YesNoCase{"UndecidedUp", Undecided, {kUp}, Undecided, 3, "___", 0},
        YesNoCase{"UndecidedPgUp", Undecided, {kPgUp}, Undecided, StepBeforeFirst, "___", 0},
        YesNoCase{"UndecidedEsc", Undecided, {kEsc}, Undecided, StepCancel, "___", 0},
        // ... and forward keys are refused until there is an answer.
        YesNoCase{"UndecidedEnterRefused", Undecided, {kEnter, kY_}, 1, 5, "YES", 1},
        YesNoCase{"UndecidedDownRefused", Undecided, {kDown, kN}, 0, 5, "NO ", 1},
        YesNoCase{"UndecidedPgDnRefused", Undecided, {kPgDn, kEsc}, Undecided, StepCancel,
                  "___", 1},
        YesNoCase{"UndecidedF8CtrlCCtrlXRefused", Undecided, {kF8, kCtrlC, kCtrlX, kUp},
                  Undecided, 3, "___", 3},
        // A shown answer: every leaving key goes through the navigation.
        YesNoCase{"YesEnter", 1, {kEnter}, 1, 5, "YES", 0},
        YesNoCase{"YesDown", 1, {kDown}, 1, 5, "YES", 0},
        YesNoCase{"YesPgDn", 1, {kPgDn}, 1, StepBeyondLast, "YES", 0},
        YesNoCase{"YesUp", 1, {kUp}, 1, 3, "YES", 0},
        YesNoCase{"YesN", 1, {kN}, 0, 5, "NO ", 0},
        YesNoCase{"NoY", 0, {kLowerY}, 1, 5, "YES", 0},
        YesNoCase{"NoEnter", 0, {kEnter}, 0, 5, "NO ", 0},
        YesNoCase{"NoEsc", 0, {kEsc}, 0, StepCancel, "NO ", 0},
        YesNoCase{"OtherNonZeroCountsAsYes", 2, {kEnter}, 2, 5, "YES", 0},
        // Editing keys and other characters are refused.
        YesNoCase{"YesRefusesEditingKeys", 1,
                  {kSpace, kHome, kDel, kBackspace, kF2, kLetter, kTab, kN}, 0, 5, "NO ", 7}),
    [](const ::testing::TestParamInfo<YesNoCase>& info) { return std::string(info.param.name); });

using YesNoFieldTest = ConsoleTest;

TEST_F(YesNoFieldTest, UndecidedFieldStaysAfterForwardKeysWithTheCursorOnIt) {
  CurrentStep = 4;
  uint8_t answer;
  SetUndecided(answer);
  Press({kEnter, kDown, kPgDn});
  RunUntilKeysRunDry([&] { EditYesNo(answer, kX, kY); });
  EXPECT_EQ(answer, Undecided);
  EXPECT_EQ(CurrentStep, 4);
  EXPECT_EQ(FieldCells(), "___");
  EXPECT_EQ(ConWhereX(), kX);
  EXPECT_EQ(ConWhereY(), kY);
  EXPECT_EQ(SoundLog(), ErrorTones(3));
}

TEST_F(YesNoFieldTest, ShowYesNoCoversAllThreeColumns) {
  struct {
    uint8_t answer;
    const char* shown;
  } cases[] = {{Undecided, "___"}, {1, "YES"}, {0, "NO "}, {255, "YES"}};
  for (const auto& c : cases) {
    ConGotoXY(kX - 1, kY);
    ConWrite("#####");
    ShowYesNo(c.answer, kX, kY);
    EXPECT_EQ(MemConsoleRow(kY).substr(kX - 2, 5), std::string("#") + c.shown + "#")
        << "answer " << int(c.answer);
    EXPECT_EQ(ConWhereX(), kX + 3);
  }
}

TEST_F(YesNoFieldTest, UndecidedIsTheOnlyUndecidedValue) {
  uint8_t answer = 1;
  SetUndecided(answer);
  EXPECT_EQ(answer, 128);
  EXPECT_FALSE(IsDecided(answer));
  for (int v : {0, 1, 2, 127, 129, 255}) EXPECT_TRUE(IsDecided(static_cast<uint8_t>(v))) << v;
}

}  // namespace
