// Small helpers that several test suites share: a program-exit hook that unwinds into the
// test. Header only: this folder holds no test suite.
#pragma once

#include <gtest/gtest.h>

// --- The end of the program ----------------------------------------------------------------

// Thrown by the exit hook, so that a test sees the program end and goes on.
struct ProgramExited {
  int code;
};

// The hook to install with SetProgramExitHook.
inline void ThrowProgramExited(int code) { throw ProgramExited{code}; }

// Runs f; gives the exit code it ended the program with, -1 when it returned.
template <typename F>
int ExitCodeOf(F&& f) {
  try {
    f();
  } catch (const ProgramExited& e) {
    return e.code;
  }
  return -1;
}

// The same for a call that must end the program: returning is a test failure (and gives -1).
template <typename F>
int ExitCodeOfEnding(F&& f) {
  try {
    f();
  } catch (const ProgramExited& e) {
    return e.code;
  }
  ADD_FAILURE() << "the program was expected to end, but it went on";
  return -1;
}
