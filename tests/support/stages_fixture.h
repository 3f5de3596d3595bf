// Shared scaffolding of the stage and old-file reader tests: a temporary drive C: with OLD and
// NEW folders, the memory console, a throwing program-exit hook, and byte-level file helpers.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run_globals.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/memconsole.h"
#include "store/store.h"
#include "tests/support/test_support.h"

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

inline void PutWord(Bytes& b, size_t at, uint16_t w) {
  b.at(at) = static_cast<uint8_t>(w & 0xFF);
  b.at(at + 1) = static_cast<uint8_t>(w >> 8);
}

// Puts a length-prefixed text into a record: length byte, then the characters.
inline void PutText(Bytes& b, size_t at, const std::string& s, int lengthByte = -1) {
  b.at(at) = static_cast<uint8_t>(lengthByte >= 0 ? lengthByte : static_cast<int>(s.size()));
  for (size_t i = 0; i < s.size(); ++i) b.at(at + 1 + i) = static_cast<uint8_t>(s[i]);
}

// The screen row as text, trailing blanks dropped.
inline std::string Row(int row) {
  std::string s = MemConsoleRow(row);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

constexpr size_t OldRec = 216;
constexpr size_t NewRec = 218;

// An old master file: header words 216, 0, 0xFFFF, 77 then a byte pattern; each data record
// the given status word followed by 214 seeded bytes (zero bytes and spaces among them).
inline Bytes OldMasterImage(const std::vector<uint16_t>& statuses, uint32_t seed = 1) {
  Bytes b((statuses.size() + 1) * OldRec);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 8; i < OldRec; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  PutWord(b, 0, 216);
  PutWord(b, 2, 0);
  PutWord(b, 4, 0xFFFF);
  PutWord(b, 6, 77);
  for (size_t r = 1; r <= statuses.size(); ++r) {
    PutWord(b, r * OldRec, statuses[r - 1]);
    for (size_t i = 2; i < OldRec; ++i) {
      x = x * 1103515245u + 12345u;
      uint8_t v = static_cast<uint8_t>(x >> 16);
      b[r * OldRec + i] = (v % 5 == 0) ? 0 : (v % 5 == 1) ? ' ' : v;
    }
  }
  return b;
}

// What a run of the stages leaves: its end, the screen, the store's report without its time
// stamp, every file of the new folder and MASTER.WDX.
struct StagesOutcome {
  int exitCode = -1;
  std::string screen;
  std::vector<std::string> report;
  std::map<std::string, Bytes> files;
  uint32_t wentDirect = 0;  // files the block cache sent straight to the host, where asked
};

class StagesTest : public ::testing::Test {
 protected:
  std::string root;  // the folder that is drive C:
  std::string oldDir, newDir;

  void SetUp() override {
    root = tmp_.Path();
    oldDir = root + "/OLD";
    newDir = root + "/NEW";
    std::filesystem::create_directory(oldDir);
    std::filesystem::create_directory(newDir);
    cwd_.Enter(root);
    ResetProgramState();
    SetOldAndNewNamesOnDriveC();
  }

  void TearDown() override {
    ClearProgramHooks();
    cwd_.Leave();
  }

  std::string Old(const char* name) const { return oldDir + "/" + name; }
  std::string New(const char* name) const { return newDir + "/" + name; }

  // The store's fatal report waits for a key; give it one before a store failure.
  static void KeyForStoreReport() { MemConsoleKeys(" "); }

  // Takes down what a run that ended with `exitCode` left (its files written out already).
  StagesOutcome Recorded(int exitCode) const {
    StagesOutcome o;
    o.exitCode = exitCode;
    for (int row = 1; row <= 25; ++row) o.screen += Row(row) + "\n";
    Bytes report = ReadBytes(root + "/DBSTORE.ERR");
    o.report = CrLfLines(std::string(report.begin(), report.end()), "<no CR LF>");
    if (!o.report.empty()) o.report.erase(o.report.begin());  // the time stamp
    for (const auto& e : std::filesystem::directory_iterator(newDir))
      o.files[e.path().filename().string()] = ReadBytes(e.path());
    o.files["MASTER.WDX"] = ReadBytes(Old("MASTER.WDX"));
    return o;
  }

 private:
  TempFolder tmp_{"wdstages"};
  CurrentFolder cwd_;
};
