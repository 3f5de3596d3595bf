// Key codes through the translation table, and the tones' exact speaker sequences.
#include <map>

#include "console/keys.h"
#include "tests/console/console_fixture.h"

namespace {

// The translation table as the keyboard reference gives it: value after the extended fold to
// control code.
const std::map<int, int> ExpectedTranslation = {
    {188, 25}, {189, 5}, {190, 24}, {191, 19}, {192, 4}, {193, 18}, {194, 3},
    {199, 1},  {200, 5}, {201, 18}, {203, 19}, {205, 4}, {207, 6},  {208, 24},
    {209, 3},  {211, 7}, {10, 24},  {11, 5},   {12, 4},
};

// A code without an entry passes unchanged: 200 becomes 5, but 187 stays 187.
int Expected(int folded) {
  auto it = ExpectedTranslation.find(folded);
  return it == ExpectedTranslation.end() ? folded : it->second;
}

using KeysTest = ConsoleTest;

TEST_F(KeysTest, EveryExtendedCodeIsFoldedThenTranslated) {
  for (int e = 0; e <= 255; ++e) {
    MemConsoleExtKey(static_cast<uint8_t>(e));
    // Extended codes below 128 are moved up by 128 and the rest stay as they are, so 72 and 200
    // both look up 200 and give 5.
    int folded = e < 128 ? e + 128 : e;
    EXPECT_EQ(ReadKeyCode(), Expected(folded)) << "extended code " << e;
    // An extended key is queued as two bytes. If one were left behind, the next round would read
    // it as a key of its own.
    EXPECT_EQ(MemConsoleKeysLeft(), 0u) << "both bytes of extended code " << e << " read";
  }
}

// Typed characters skip the fold but share the table, so typed 200 gives 5 just as extended 72
// does.
TEST_F(KeysTest, EveryTypedCharacterIsTranslatedByTheSameTable) {
  for (int c = 1; c <= 255; ++c) {
    MemConsoleKeys(std::string(1, static_cast<char>(c)));
    EXPECT_EQ(ReadKeyCode(), Expected(c)) << "typed character " << c;
    EXPECT_EQ(MemConsoleKeysLeft(), 0u);
  }
}

// One key press and the code expected for it. The extended flag decides how the byte is queued,
// since the same byte can mean different keys: typed 3 is KeyPgDn, while an extended 3 folds to
// 131.
struct NamedKey {
  const char* name;
  bool extended;
  uint8_t byte;
  uint8_t code;
};

// GoogleTest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const NamedKey& c, std::ostream* os) { *os << c.name; }

class NamedKeysTest : public ConsoleTest, public ::testing::WithParamInterface<NamedKey> {};

TEST_P(NamedKeysTest, GivesItsControlCode) {
  const NamedKey& k = GetParam();
  if (k.extended)
    MemConsoleExtKey(k.byte);
  else
    MemConsoleKeys(std::string(1, static_cast<char>(k.byte)));
  EXPECT_EQ(ReadKeyCode(), k.code) << k.name;
}

// Several keys share one code, for example PgDn, F8 and Ctrl-C, so callers cannot tell them apart
// after translation. The names become part of the test names, so they must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Vocabulary, NamedKeysTest,
    ::testing::Values(
        NamedKey{"Home", true, ExtHome, KeyHome}, NamedKey{"CtrlA", false, 1, KeyHome},
        NamedKey{"PgDn", true, ExtPgDn, KeyPgDn}, NamedKey{"F8", true, ExtF8, KeyPgDn},
        NamedKey{"CtrlC", false, 3, KeyPgDn}, NamedKey{"Right", true, ExtRight, KeyRight},
        NamedKey{"F6", true, ExtF6, KeyRight}, NamedKey{"CtrlD", false, 4, KeyRight},
        NamedKey{"CtrlL", false, 12, KeyRight}, NamedKey{"Up", true, ExtUp, KeyUp},
        NamedKey{"F3", true, ExtF3, KeyUp}, NamedKey{"CtrlE", false, 5, KeyUp},
        NamedKey{"CtrlK", false, 11, KeyUp}, NamedKey{"End", true, ExtEnd, KeyEnd},
        NamedKey{"CtrlF", false, 6, KeyEnd}, NamedKey{"Del", true, ExtDel, KeyDel},
        NamedKey{"CtrlG", false, 7, KeyDel}, NamedKey{"Backspace", false, 8, KeyBackspace},
        NamedKey{"Enter", false, 13, KeyEnter}, NamedKey{"PgUp", true, ExtPgUp, KeyPgUp},
        NamedKey{"F7", true, ExtF7, KeyPgUp}, NamedKey{"CtrlR", false, 18, KeyPgUp},
        NamedKey{"Left", true, ExtLeft, KeyLeft}, NamedKey{"F5", true, ExtF5, KeyLeft},
        NamedKey{"CtrlS", false, 19, KeyLeft}, NamedKey{"Down", true, ExtDown, KeyDown},
        NamedKey{"F4", true, ExtF4, KeyDown}, NamedKey{"CtrlX", false, 24, KeyDown},
        NamedKey{"CtrlJ", false, 10, KeyDown}, NamedKey{"F2", true, ExtF2, KeyClearField},
        NamedKey{"CtrlY", false, 25, KeyClearField}, NamedKey{"Esc", false, 27, KeyEsc},
        NamedKey{"Space", false, 32, KeySpace},
        // Keys outside the table: extended code + 128, or unchanged from 128 on.
        NamedKey{"F1", true, ExtF1, 187}, NamedKey{"F9", true, ExtF9, 195},
        NamedKey{"F10", true, ExtF10, 196}, NamedKey{"Ins", true, ExtIns, 210},
        NamedKey{"AltA", true, ExtAltA, 158}, NamedKey{"AltX", true, ExtAltX, 173},
        NamedKey{"CtrlPgUp", true, ExtCtrlPgUp, 132}, NamedKey{"Typed132", false, 132, 132},
        NamedKey{"Typed200", false, 200, KeyUp}, NamedKey{"Tab", false, 9, 9},
        NamedKey{"CtrlBackspace", false, 127, 127}),
    [](const ::testing::TestParamInfo<NamedKey>& info) { return std::string(info.param.name); });

// Covers both a plain and an extended key: after the two reads row 1 is still blank and the cursor
// has not moved.
TEST_F(KeysTest, ReadingEchoesNothing) {
  MemConsoleKeys("a");
  MemConsoleExtKey(ExtF2);
  ReadKeyCode();
  ReadKeyCode();
  EXPECT_EQ(MemConsoleRow(1), std::string(80, ' '));
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), 1);
}

struct ToneCase {
  const char* name;
  // A plain function without arguments, so tones that take parameters need the small wrappers
  // below.
  void (*sound)();
  const char* log;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

void Chime4() { Chime(4); }
void Chime1() { Chime(1); }
void Tone1234() { Tone(1234, 56); }

class ToneTest : public ConsoleTest, public ::testing::WithParamInterface<ToneCase> {};

// The whole log is compared as one string, so an extra pause, a missing off or a changed order
// fails the case.
TEST_P(ToneTest, SpeakerSequence) {
  GetParam().sound();
  EXPECT_EQ(SoundLog(), GetParam().log);
}

// A chime pair is 800 then 500 at 50 ms each, 100 ms in all. The speaker goes directly from one
// note to the next, so a chime's log has a single off at its end.
INSTANTIATE_TEST_SUITE_P(
    Sounds, ToneTest,
    ::testing::Values(ToneCase{"ErrorTone", ErrorTone, "on50 wait100 off"},
                      ToneCase{"Beep", Beep, "on220 wait200 off"},
                      ToneCase{"Tone", Tone1234, "on1234 wait56 off"},
                      ToneCase{"Bell", Bell, "bell"},
                      // No silence between the notes, only at the end.
                      ToneCase{"ChimeOne", Chime1, "on800 wait50 on500 wait50 off"},
                      ToneCase{"ChimeFour", Chime4,
                               "on800 wait50 on500 wait50 on800 wait50 on500 wait50 "
                               "on800 wait50 on500 wait50 on800 wait50 on500 wait50 off"}),
    [](const ::testing::TestParamInfo<ToneCase>& info) { return std::string(info.param.name); });

// Adds up the waits of the recorded events and skips the other kinds. For four pairs that is 8 *
// 50 = 400.
int TotalWait() {
  int ms = 0;
  for (const SoundEvent& e : MemConsoleSounds()) {
    if (e.kind == SoundWait) ms += e.value;
  }
  return ms;
}

TEST_F(KeysTest, ChimeOfFourLasts400Ms) {
  Chime(4);
  EXPECT_EQ(TotalWait(), 400);
}

TEST_F(KeysTest, ChimeOfZeroOrLessSoundsNothing) {
  // The values are the edge, the first negative count and the smallest int16_t, whose negation
  // does not fit in 16 bits.
  for (int16_t pairs : {int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    // Starts each count with an empty record, so that a failure belongs to the count named in its
    // message.
    MemConsoleClearSounds();
    Chime(pairs);
    // A lone SoundOff is accepted here; what must not appear is a note, a wait or a bell.
    for (const SoundEvent& e : MemConsoleSounds()) {
      EXPECT_NE(e.kind, SoundOn) << "pairs " << pairs;
      EXPECT_NE(e.kind, SoundWait) << "pairs " << pairs;
      EXPECT_NE(e.kind, SoundBell) << "pairs " << pairs;
    }
  }
}

// 32767 is the largest int16_t, so a 16-bit counter that has to pass it before stopping would wrap
// and loop on. The expected total, 3,276,700 ms, is summed from the record and not actually
// compared with a clock.
TEST_F(KeysTest, ChimeOfTheLargestCountEnds) {
  Chime(32767);
  EXPECT_EQ(TotalWait(), 32767 * 100);
  EXPECT_EQ(MemConsoleSounds().back().kind, SoundOff);
}

// Bell must work without writing a character: a glyph at (10, 5) would move the cursor and show up
// in row 5.
TEST_F(KeysTest, BellLeavesTheCursorAndTheScreenAlone) {
  ConGotoXY(10, 5);
  Bell();
  EXPECT_EQ(ConWhereX(), 10);
  EXPECT_EQ(ConWhereY(), 5);
  EXPECT_EQ(MemConsoleRow(5), std::string(80, ' '));
}

}  // namespace
