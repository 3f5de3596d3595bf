// The memory back end: key script, recorded tones, settable clock and free memory, reset.
#include "tests/platform/exit_catcher.h"

namespace {

using MemBackendTest = MemConsoleTest;

// The script is a queue of bytes, not keys: "a\r" gives two, the extended key gives 0 and 72, and
// the last call gives 0 and 59, hence six left before the first read.
TEST_F(MemBackendTest, KeysComeInScriptOrderWithExtendedKeysAsTwoReads) {
  MemConsoleKeys("a\r");
  MemConsoleExtKey(72);
  // The length is passed because the string starts with a zero byte and would otherwise end up
  // empty.
  MemConsoleKeys(std::string("\x00\x3b", 2));
  EXPECT_EQ(MemConsoleKeysLeft(), 6u);
  const uint8_t expected[] = {'a', 13, 0, 72, 0, 59};
  for (uint8_t e : expected) EXPECT_EQ(KbdReadChar(), e);
  EXPECT_EQ(MemConsoleKeysLeft(), 0u);
}

TEST_F(MemBackendTest, ScriptRunningDryEndsTheProgramWithAClearMessage) {
  MemConsoleKeys("x");
  EXPECT_EQ(KbdReadChar(), 'x');
  // Capture has to start before the failing read, since the message is written during it.
  testing::internal::CaptureStderr();
  int code = ExitCodeOf([] { KbdReadChar(); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, KeysRanDry);
  EXPECT_NE(err.find("ran dry"), std::string::npos) << err;
}

// EXPECT_EXIT runs the block in a child process, so removing the hook there does not reach other
// tests. Without the fixture, the block starts the console itself.
TEST(MemBackendDeathTest, ScriptRunningDryWithoutHookExits) {
  EXPECT_EXIT(
      {
        MemConsoleStart(true);
        SetProgramExitHook(nullptr);
        KbdReadChar();
      },
      ::testing::ExitedWithCode(KeysRanDry), "ran dry");
}

TEST_F(MemBackendTest, TonesAreRecordedInOrderWithoutSleeping) {
  SpkSound(800);
  SpkDelay(50);
  SpkSound(500);
  SpkDelay(60000);  // a test never waits
  SpkNoSound();
  // Byte 7 written as text lands in the same list as the speaker calls, as a bell with value 0.
  ConWriteChar(7);
  const std::vector<SoundEvent> expected = {{SoundOn, 800},     {SoundWait, 50}, {SoundOn, 500},
                                            {SoundWait, 60000}, {SoundOff, 0},   {SoundBell, 0}};
  const auto& got = MemConsoleSounds();
  // A fatal check, because the loop indexes expected by the size of got.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].kind, expected[i].kind) << i;
    EXPECT_EQ(got[i].value, expected[i].value) << i;
  }
  MemConsoleClearSounds();
  EXPECT_TRUE(MemConsoleSounds().empty());
}

TEST_F(MemBackendTest, ClockAndDateReadWhatTheTestSet) {
  MemConsoleSetClock(9, 5, 7, 1990, 3, 4);
  // Zeroed so that a year still 0 after ClockTime proves the date fields were not written.
  ClockReading r{};
  ClockTime(r);
  EXPECT_EQ(r.hour, 9);
  EXPECT_EQ(r.minute, 5);
  EXPECT_EQ(r.second, 7);
  EXPECT_EQ(r.year, 0) << "the time reading leaves the date alone";
  ClockDate(r);
  EXPECT_EQ(r.year, 1990);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.day, 4);
  // Still the hour from the ClockTime call: the date reading leaves the time alone.
  EXPECT_EQ(r.hour, 9);
}

TEST_F(MemBackendTest, FreeMemoryIsSettable) {
  MemConsoleSetFreeMemory(19037);
  EXPECT_EQ(MemAvail(), 19037u);
  // The largest 32-bit value must come back without being narrowed.
  MemConsoleSetFreeMemory(0xFFFFFFFFu);
  EXPECT_EQ(MemAvail(), 0xFFFFFFFFu);
}

TEST_F(MemBackendTest, StartResetsEverything) {
  MemConsoleKeys("left over");
  SpkSound(100);
  MemConsoleSetFreeMemory(1);
  MemConsoleSetClock(1, 2, 3, 2001, 2, 3);
  // The window begins at row 5, so "junk" lands there and row 5 is the one checked for blanks
  // below.
  ConWindow(5, 5, 10, 10);
  ConSetTextAttr(0x4E);
  ConWrite("junk");
  MemConsoleStart(true);
  EXPECT_EQ(MemConsoleKeysLeft(), 0u);
  EXPECT_TRUE(MemConsoleSounds().empty());
  EXPECT_GT(MemAvail(), 19038u);
  ClockReading r{};
  ClockDate(r);
  EXPECT_EQ(r.year, 1990);
  EXPECT_EQ(MemConsoleRow(5), std::string(80, ' '));
  ConGotoXY(80, 25);  // the window is the whole screen again
  EXPECT_EQ(ConWhereX(), 80);
  EXPECT_EQ(ConTextAttr(), 0x07);
}

// Columns run from 1 to 80 and rows from 1 to 25; 0, 81 and 26 are the nearest values outside.
TEST_F(MemBackendTest, ReadBackOutsideTheScreenGivesZero) {
  EXPECT_EQ(MemConsoleChar(0, 1), 0);
  EXPECT_EQ(MemConsoleChar(81, 1), 0);
  EXPECT_EQ(MemConsoleAttr(1, 26), 0);
  EXPECT_EQ(MemConsoleRow(0), "");
  EXPECT_EQ(MemConsoleRow(26), "");
  EXPECT_EQ(MemConsoleRow(25).size(), 80u);
}

}  // namespace
