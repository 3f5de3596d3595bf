// Test side: a ProgramExit hook that throws, so an end of the program unwinds into the test.
#pragma once

#include <gtest/gtest.h>

#include "platform/console.h"
#include "tests/support/memconsole.h"
#include "tests/support/test_support.h"

// Every test of the console starts on a fresh memory console with the throwing hook.
class MemConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetProgramState(); }
  void TearDown() override { ClearProgramHooks(); }
};
