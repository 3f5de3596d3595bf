// Shared fixture of the driver's and the critical-error handler's in-process tests: a fresh
// temporary host folder mapped to drive T:, the memory console, and the exit hook that unwinds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "criterr/criterr.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/memconsole.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.Path();
    ResetProgramState();
    DosMapDrive('T', root_.c_str());
  }
  void TearDown() override {
    ClearProgramHooks();
    DosFilesInit();
  }

  // The console as the program sets it up (text attribute 7), with the critical-error box.
  static void StartConsoleWithErrorBox() {
    ConsoleInit();
    ConSetTextAttr(7);
    InstallCriticalErrorHandler();
  }

  std::string Host(const std::string& rel) const { return root_ + "/" + rel; }

  void WriteFile(const std::string& rel, size_t bytes) const {
    fs::create_directories(fs::path(Host(rel)).parent_path());
    std::ofstream out(Host(rel), std::ios::binary);
    out << std::string(bytes, 'x');
  }

  bool HostExists(const std::string& rel) const { return fs::exists(Host(rel)); }

  // Every entry below the folder, with its size, so a test can tell that nothing changed.
  std::vector<std::string> Listing() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      out.push_back(e.path().string() +
                    (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : std::string("/")));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  static int OpenDescriptors() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      (void)e;
      n++;
    }
    return n;
  }

  // Makes every open of the named file fail with the host error, as a read-only file would.
  static void FailOpensOf(const char* base, int hostErrno) {
    Fault f = FaultOn(FaultOpen, base, 0);
    f.hostErrno = hostErrno;
    FaultAdd(f);
  }

  TempFolder tmp_{"wdpaths"};
  std::string root_;
};
