// Helpers that several test suites share, on top of the framework-free ones in common.h: the
// exit code a call ended the program with, running a command line or a built tool, and the
// modes of a fresh pseudo-terminal. Header only: this folder holds no test suite.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/common.h"

// Runs f; gives the exit code it ended the program with, -1 when it returned (a test failure
// too when `mustEnd`).
template <typename F>
int ExitCodeOf(F&& f, bool mustEnd = false) {
  try {
    f();
  } catch (const ProgramExited& e) {
    return e.code;
  }
  if (mustEnd) ADD_FAILURE() << "the program was expected to end, but it went on";
  return -1;
}

// The same for a call that must end the program.
template <typename F>
int ExitCodeOfEnding(F&& f) {
  return ExitCodeOf(f, true);
}

// --- Programs --------------------------------------------------------------------------------

// Runs a command line through the shell; gives its exit status (-1 when it did not exit) and,
// if asked, its standard output.
inline int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command line that has the built wdsample write an old data set into the folder.
inline std::string WdsampleCommand(const std::string& dir, const std::string& options) {
  return std::string(WD_BUILD_DIR) + "/wdsample " + dir + " " + options;
}

// --- Terminals -------------------------------------------------------------------------------

// The modes a pseudo-terminal has before any program changed them, to compare the modes a
// program left behind against.
inline termios FreshModes() {
  int master = -1, slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &t);
    close(master);
    close(slave);
  }
  return t;
}
