// Shared scaffolding of the reliability tests: a temporary drive C: holding an old set made by
// wdsample (in OLD) and the folder for the new files (NEW), the three stages run in-process on
// the memory console with the critical-error handler installed, and readers of what a run
// left behind: the files, the screen, DBSTORE.ERR.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "criterr/criterr.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/memconsole.h"
#include "store/store.h"
#include "tests/support/test_support.h"

namespace reliab {

namespace fs = std::filesystem;

const std::string Build = WD_BUILD_DIR;
constexpr size_t OldRec = 216;

inline std::string ReadText(const std::string& path) {
  Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// What one in-process run of the three stages came to.
struct RunResult {
  bool ended = false;  // the program ended (through ProgramExit) before the run was complete
  int exitCode = -1;
  int stage = 0;                    // the stage (1-3) that was running when it ended
  std::vector<std::string> screen;  // rows 1-25
  size_t keysLeft = 0;

  std::string Row(int row) const { return screen.at(static_cast<size_t>(row - 1)); }
  bool Holds(const std::string& text) const {
    for (const std::string& r : screen) {
      if (r.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Screen() const {
    std::string s;
    for (const std::string& r : screen) s += r + "\n";
    return s;
  }
};

// The new and old files after a run, by name.
using FileSet = std::map<std::string, Bytes>;

// Writes an old set with wdsample into dir (created) and gives back MASTER.WDX and SCR.WDX.
inline FileSet MakeSample(const std::string& dir, const std::string& options) {
  std::string cmd = WdsampleCommand(dir, options) + " >/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return {{"MASTER.WDX", ReadBytes(dir + "/MASTER.WDX")}, {"SCR.WDX", ReadBytes(dir + "/SCR.WDX")}};
}

class StagesRun : public ::testing::Test {
 protected:
  std::string root;  // drive C:
  FileSet old;       // the old set as first written

  void SetUp() override {
    root = tmp_.Path();
    folder_.Enter(root);
  }

  void TearDown() override {
    ClearProgramHooks();
    folder_.Leave();
  }

  void UseSample(const std::string& options) { old = MakeSample(root + "/SAMPLE", options); }

  // A fresh start: the old set written anew, NEW empty, DBSTORE.ERR gone, every component's
  // state as at program start, the handler installed, the faults of the text added.
  void Fresh(const std::string& keys) {
    fs::remove_all(root + "/OLD");
    fs::remove_all(root + "/NEW");
    fs::remove(root + "/DBSTORE.ERR");
    fs::create_directory(root + "/OLD");
    fs::create_directory(root + "/NEW");
    for (const auto& [name, bytes] : old) WriteBytes(root + "/OLD/" + name, bytes);
    ResetProgramState();
    MemConsoleKeys(keys);
    InstallCriticalErrorHandler();
    SetOldAndNewNamesOnDriveC();
  }

  // Runs the three stages as the program does after the dialogue. Fresh() comes first; faults
  // are added in between.
  RunResult Run() {
    RunResult r;
    int stage = 1;
    try {
      ConvertMasterFile();
      stage = 2;
      RebuildIndexes();
      stage = 3;
      ConvertSettings();
    } catch (const ProgramExited& e) {
      r.ended = true;
      r.exitCode = e.code;
      r.stage = stage;
    }
    for (int row = 1; row <= 25; ++row) r.screen.push_back(MemConsoleRow(row));
    r.keysLeft = MemConsoleKeysLeft();
    CloseLeftOpen();
    return r;
  }

  FileSet NewFiles() const {
    FileSet s;
    for (const auto& e : fs::directory_iterator(root + "/NEW")) {
      s[e.path().filename().string()] = ReadBytes(e.path().string());
    }
    return s;
  }

  // The old files: SCR.WDX exactly as written, MASTER.WDX too except bytes 6-7, which are
  // either as they were or the file's record count (the one write into an old file).
  void ExpectOldFilesKept(const std::string& context) const {
    EXPECT_EQ(ReadBytes(root + "/OLD/SCR.WDX"), old.at("SCR.WDX")) << context;
    Bytes before = old.at("MASTER.WDX");
    Bytes now = ReadBytes(root + "/OLD/MASTER.WDX");
    ASSERT_EQ(now.size(), before.size()) << context;
    for (size_t i = 0; i < now.size(); ++i) {
      if (i == 6 || i == 7) continue;
      ASSERT_EQ(now[i], before[i]) << "MASTER.WDX byte " << i << ", " << context;
    }
    uint16_t word4 = UInt16At(now, 6);
    EXPECT_TRUE(word4 == UInt16At(before, 6) || word4 == before.size() / OldRec)
        << "MASTER.WDX header word 4 is " << word4 << ", " << context;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root + "/OLD")) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names.size(), 2u) << "nothing else appears among the old files, " << context;
  }

 private:
  // An end of the program through the hook leaves the stages' files open; the process goes
  // on, so they are closed here (a real end closes them with the process).
  void CloseLeftOpen() { CloseDescriptorsBelow(root + "/"); }

  TempFolder tmp_{"wdreliab"};
  CurrentFolder folder_;
};

}  // namespace reliab
