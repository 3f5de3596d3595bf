// The console tests' shared fixture: the memory console, an exit hook that unwinds back into
// the test, and the sound log written out as a short readable text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "console/prompts.h"
#include "platform/console.h"
#include "tests/support/memconsole.h"
#include "tests/support/test_support.h"

// The PC keyboard's extended codes of the keys the tests press.
enum ExtendedCode : uint8_t {
  ExtF1 = 59,
  ExtF2 = 60,
  ExtF3 = 61,
  ExtF4 = 62,
  ExtF5 = 63,
  ExtF6 = 64,
  ExtF7 = 65,
  ExtF8 = 66,
  ExtF9 = 67,
  ExtF10 = 68,
  ExtHome = 71,
  ExtUp = 72,
  ExtPgUp = 73,
  ExtLeft = 75,
  ExtRight = 77,
  ExtEnd = 79,
  ExtDown = 80,
  ExtPgDn = 81,
  ExtIns = 82,
  ExtDel = 83,
  ExtAltA = 30,
  ExtAltX = 45,
  ExtCtrlPgUp = 132,
};

// "on50 wait100 off" for SpkSound(50), SpkDelay(100), SpkNoSound(); "bell" for the bell.
inline std::string SoundLog() {
  std::string out;
  for (const SoundEvent& e : MemConsoleSounds()) {
    if (!out.empty()) out += ' ';
    switch (e.kind) {
      case SoundOn: out += "on" + std::to_string(e.value); break;
      case SoundOff: out += "off"; break;
      case SoundWait: out += "wait" + std::to_string(e.value); break;
      case SoundBell: out += "bell"; break;
    }
  }
  return out;
}

inline std::string ErrorTones(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string("on50 wait100 off");
  return out;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetProgramState();
    CurrentStep = 1;
  }
  void TearDown() override { ClearProgramHooks(); }

  // Runs the call until the key script runs dry; the state then is the one in which the call
  // waited for the next key.
  template <typename F>
  void RunUntilKeysRunDry(F call) {
    try {
      call();
      FAIL() << "returned instead of waiting for another key";
    } catch (const ProgramExited& e) {
      EXPECT_EQ(e.code, KeysRanDry);
    }
  }
};
