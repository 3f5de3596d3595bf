// Shared pieces of the fuzz targets: a loud failure that libFuzzer records as a crash, on top
// of the helpers the test suites share (the exit hook that unwinds back into the target, the
// program's state reset, files as bytes, the clean-up of a run ended half-way).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/common.h"

// A broken property: say which, then abort so that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "\nFUZZ PROPERTY BROKEN: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond, detail)            \
  do {                                      \
    if (!(cond)) FuzzFail(#cond, (detail)); \
  } while (0)
