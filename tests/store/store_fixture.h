// Shared fixture of the store tests: a fresh temporary current directory (drive C:), the
// memory console, a throwing program-exit hook, a started store and no faults.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/memconsole.h"
#include "store/store.h"
#include "store/store_internal.h"
#include "tests/support/test_support.h"

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.Path();
    cwd_.Enter(dir_);
    ResetProgramState();
  }

  void TearDown() override {
    ClearProgramHooks();
    cwd_.Leave();
  }

  // After a fatal report: the store and the console start again, as at program start.
  void Restart() {
    FaultReset();
    MemConsoleStart();
    StoreInit();
  }

  std::filesystem::path Path(const std::string& name) const { return dir_ / name; }
  // A file the store still holds open, as the file layer has it: what the layer holds back is
  // written out first, so the host file shows every record the store has written so far.
  std::vector<uint8_t> WrittenBytes(const std::string& name) const {
    DosFlushAll();
    return ReadBytes(Path(name));
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Path(name)); }

  // The lines of DBSTORE.ERR, split at CR LF; a missing file gives no lines.
  std::vector<std::string> ReportLines() const {
    std::vector<uint8_t> bytes = ReadBytes(Path("DBSTORE.ERR"));
    return CrLfLines(std::string(bytes.begin(), bytes.end()), "<no CR LF>");
  }

  // Runs a store call that must end the run through the fatal report, with a key waiting.
  void ExpectFatal(const std::function<void()>& body) {
    MemConsoleKeys(" ");
    EXPECT_EQ(ExitCodeOf(body), 0) << "the store's fatal report did not end the run";
    EXPECT_EQ(MemConsoleKeysLeft(), 0u) << "the report did not wait for the key";
  }

  // Closes a handle's host file left open by a fatal report, so no descriptor lingers.
  static void Abandon(DataFileHandle& f) {
    if (f.File.mode == DosRecords) {
      DosClose(f.File);
      DosIOResult();
    }
  }

  TempFolder tmp_{"storetest"};
  std::filesystem::path dir_;
  CurrentFolder cwd_;
};

// Page-stack invariants: the use order is a permutation of 1-16, no page is held twice, a
// free slot is never dirty.
inline void ExpectPageStackSound() {
  std::vector<bool> seen(PageStackSlots + 1, false);
  uint16_t order[PageStackSlots];
  PageUseOrderNow(order);
  for (uint16_t s : order) {
    ASSERT_GE(s, 1);
    ASSERT_LE(s, PageStackSlots);
    EXPECT_FALSE(seen[s]) << "slot " << s << " twice in the use order";
    seen[s] = true;
  }
  for (int a = 0; a < PageStackSlots; ++a) {
    if (PageStack[a].Owner == nullptr) {
      EXPECT_FALSE(PageStack[a].Dirty) << "free slot " << a + 1 << " is dirty";
      continue;
    }
    for (int b = a + 1; b < PageStackSlots; ++b) {
      EXPECT_FALSE(PageStack[b].Owner == PageStack[a].Owner &&
                   PageStack[b].PageNumber == PageStack[a].PageNumber)
          << "page " << PageStack[a].PageNumber << " in slots " << a + 1 << " and " << b + 1;
    }
  }
}
