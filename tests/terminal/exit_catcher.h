// Test side: a ProgramExit hook that throws, so an end of the program unwinds into the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/memconsole.h"

struct ProgramEnded {
  int code;
};

inline void ThrowProgramEnded(int code) { throw ProgramEnded{code}; }

// Every test of the console starts on a fresh memory console with the throwing hook.
class MemConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemConsoleStart(true);
    SetProgramExitHook(ThrowProgramEnded);
  }
  void TearDown() override { SetProgramExitHook(nullptr); }

  // Runs f and returns the exit code it ended the program with (-1: it did not end).
  template <typename F>
  static int ExitCodeOf(F f) {
    try {
      f();
    } catch (const ProgramEnded& e) {
      return e.code;
    }
    return -1;
  }
};
