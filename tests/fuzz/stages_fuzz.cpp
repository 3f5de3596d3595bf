// Fuzz target: the three conversion stages on arbitrary MASTER.WDX and SCR.WDX bytes, in a fresh
// folder each time. Every input must end as the stages promise: a complete run whose new files
// pass the set checks, or the one report or message that fits what was wrong with the old
// files, with exit code 0. The old files never change except MASTER.WDX bytes 6-7.
//
// A complete run includes the converter's own check of its output, which must pass; the
// check library's faults are printed when it does not.
//
// Input layout: byte 0 flags (bit 0: no MASTER.WDX, bit 1: no SCR.WDX), bytes 1-2 the length
// of the MASTER.WDX part (little-endian, cut to what is there), then MASTER.WDX, then SCR.WDX.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "check/check.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/memconsole.h"
#include "store/store.h"
#include "tests/fuzz/fuzz_common.h"

namespace stagesfuzz {

namespace fs = std::filesystem;
constexpr size_t OldRec = 216;
constexpr size_t NewRec = 218;
constexpr size_t OldScrSize = 215;
constexpr size_t NewScrSize = 221;

TempFolder* BaseDir = nullptr;  // made at start, removed at exit
std::string StartDir;           // the target's own working folder, where libFuzzer keeps its files
unsigned long RunNumber = 0;

bool Row25Is(const std::string& text) {
  std::string row = MemConsoleRow(25);
  return row.compare(0, text.size(), text) == 0 &&
         row.find_first_not_of(' ', text.size()) == std::string::npos;
}

// How far the run got: 0 not ended (complete), else the stage (1-3) in which it ended, 4 when
// the check of the output ended it.
struct Outcome {
  int endedInStage = 0;
  int exitCode = 0;
};

Outcome RunStages() {
  Outcome o;
  int stage = 1;
  try {
    ConvertMasterFile();
    stage = 2;
    RebuildIndexes();
    stage = 3;
    ConvertSettings();
    stage = 4;
    CheckConversion();
  } catch (const ProgramExited& e) {
    o.endedInStage = stage;
    o.exitCode = e.code;
  }
  return o;
}

void StartRun(const std::string& dir) {
  fs::create_directories(dir + "/OLD");
  fs::create_directories(dir + "/NEW");
  if (chdir(dir.c_str()) != 0) FuzzFail("chdir", dir);
  ResetProgramState();
  MemConsoleKeys("   ");  // the store's box waits for a key
  SetOldAndNewNamesOnDriveC();
  ActiveRecordCount = -12345;  // the stage must set it
}

void EndRun(const std::string& dir) {
  CloseDescriptorsBelow(dir);
  if (chdir(StartDir.c_str()) != 0) FuzzFail("chdir back", StartDir);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

struct OldMasterFacts {
  size_t whole = 0;  // whole records, header included
  int32_t inUse = 0;
  bool lastDeleted = false;
};

OldMasterFacts FactsOf(const Bytes& m) {
  OldMasterFacts f;
  f.whole = m.size() / OldRec;
  for (size_t r = 1; r < f.whole; ++r) {
    bool used = m[r * OldRec] == 0 && m[r * OldRec + 1] == 0;
    f.inUse += used;
    f.lastDeleted = !used;
  }
  return f;
}

// The fuzzer's own check context (large: static storage).
CheckContext gCheck;

void PrintReports() {
  for (const CheckReport& r : gCheck.reports) {
    std::string label(r.label.ch, r.label.len);
    if (r.readFailed) std::fprintf(stderr, "%s unreadable (%u)\n", label.c_str(), r.readCode);
    for (int i = 0; i < r.faultsKept; ++i) {
      std::fprintf(stderr, "fault: %.*s\n", r.faults[i].len, r.faults[i].ch);
    }
  }
}

// The set checks of a complete run, called here once more (the run's own check has passed
// when the run completed): no fault, and the counts the old set gives.
void ExpectChecksPass(const OldMasterFacts& f) {
  gCheck.names = CheckNamesOf(NewMasterName, Index1Name, Index2Name, NewScrName, OldMasterName,
                              OldScrName);
  CheckConvertedSet(gCheck);
  if (CheckFaultTotal(gCheck, CheckNewMaster, CheckOldScr) != 0 ||
      CheckUnreadableTotal(gCheck, CheckNewMaster, CheckOldScr) != 0) {
    PrintReports();
    FuzzFail("the set checks find faults in a complete run");
  }
  FUZZ_CHECK(gCheck.newInUse == f.inUse, "records in use by the check");
  FUZZ_CHECK(gCheck.newFree == (f.lastDeleted ? 1 : 0), "free records by the check");
}

void CheckOldFiles(const std::string& dir, bool hasMaster, const Bytes& master, bool hasScr,
                   const Bytes& scr, bool masterClosed) {
  if (hasScr) FUZZ_CHECK(ReadBytes(dir + "/OLD/SCR.WDX") == scr, "SCR.WDX changed");
  if (!hasMaster) {
    FUZZ_CHECK(!fs::exists(dir + "/OLD/MASTER.WDX"), "MASTER.WDX appeared");
    return;
  }
  Bytes now = ReadBytes(dir + "/OLD/MASTER.WDX");
  FUZZ_CHECK(now.size() == master.size(), "MASTER.WDX size changed");
  for (size_t i = 0; i < now.size(); ++i) {
    if (i == 6 || i == 7) continue;
    FUZZ_CHECK(now[i] == master[i], "MASTER.WDX byte " + std::to_string(i) + " changed");
  }
  if (now.size() >= 8) {
    uint16_t word4 = static_cast<uint16_t>(now[6] | now[7] << 8);
    uint16_t expect = masterClosed ? static_cast<uint16_t>(master.size() / OldRec)
                                   : static_cast<uint16_t>(master[6] | master[7] << 8);
    FUZZ_CHECK(word4 == expect, "MASTER.WDX header word 4 is " + std::to_string(word4));
  }
}

void CheckNewMaster(const std::string& dir, const Bytes& master, const OldMasterFacts& f) {
  Bytes m = ReadBytes(dir + "/NEW/MASTER.WD2");
  size_t records = 1 + static_cast<size_t>(f.inUse) + (f.lastDeleted ? 1 : 0);
  FUZZ_CHECK(m.size() == records * NewRec, "MASTER.WD2 size " + std::to_string(m.size()));
  size_t n = 1;
  for (size_t r = 1; r < f.whole; ++r) {
    const uint8_t* old = &master[r * OldRec];
    if (old[0] != 0 || old[1] != 0) continue;
    const uint8_t* rec = &m[n * NewRec];
    FUZZ_CHECK(rec[0] == 0 && rec[1] == 0 && rec[2] == 0 && rec[3] == 0, "status of a record");
    FUZZ_CHECK(std::memcmp(rec + 4, old + 2, OldRec - 2) == 0,
               "data of old record " + std::to_string(r));
    ++n;
  }
}

int Initialize() {
  BaseDir = new TempFolder("wdfuzz-stages");
  StartDir = fs::current_path().string();
  std::atexit([] { delete BaseDir; });
  return 0;
}

int TestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  uint8_t flags = data[0];
  size_t masterLen = static_cast<size_t>(data[1] | data[2] << 8);
  const uint8_t* rest = data + 3;
  size_t restLen = size - 3;
  if (masterLen > restLen) masterLen = restLen;
  bool hasMaster = (flags & 1) == 0;
  bool hasScr = (flags & 2) == 0;
  Bytes master(rest, rest + masterLen);
  Bytes scr(rest + masterLen, rest + restLen);

  std::string dir = BaseDir->Path() + "/run" + std::to_string(++RunNumber);
  StartRun(dir);
  if (hasMaster) WriteBytes(dir + "/OLD/MASTER.WDX", master);
  if (hasScr) WriteBytes(dir + "/OLD/SCR.WDX", scr);

  Outcome o = RunStages();
  std::string screen = MemScreenText();
  FUZZ_CHECK(o.exitCode == 0, "exit code " + std::to_string(o.exitCode) + "\n" + screen);
  OldMasterFacts facts = FactsOf(master);

  if (!hasMaster) {
    FUZZ_CHECK(o.endedInStage == 1 && Row25Is("Could not open C:\\OLD\\MASTER.WDX"), screen);
    FUZZ_CHECK(!fs::exists(dir + "/NEW/MASTER.WD2"), "MASTER.WD2 made without an old file");
  } else if (master.size() < OldRec) {
    // The header record cannot be read: the legacy reader's abort report.
    FUZZ_CHECK(o.endedInStage == 1 && MemScreenHolds("DATA-file I/O error 153") &&
                   MemScreenHolds("File C:\\OLD\\MASTER.WDX Record 0") &&
                   MemScreenHolds("Program aborted"),
               screen);
  } else {
    FUZZ_CHECK(o.endedInStage == 0 || o.endedInStage == 3,
               "stage 1 or 2 or the check failed\n" + screen);
    CheckNewMaster(dir, master, facts);
    FUZZ_CHECK(ActiveRecordCount == facts.inUse, "ActiveRecordCount");
    if (!hasScr) {
      FUZZ_CHECK(o.endedInStage == 3 && Row25Is("Could not open SCR.WDX"), screen);
    } else if (scr.size() < OldScrSize) {
      FUZZ_CHECK(o.endedInStage == 3 && Row25Is("Could not read SCR.WDX"), screen);
    } else {
      FUZZ_CHECK(o.endedInStage == 0, "the run did not complete\n" + screen);
      Bytes s = ReadBytes(dir + "/NEW/SCR.WD2");
      FUZZ_CHECK(s.size() == NewScrSize, "SCR.WD2 size");
      int32_t count = static_cast<int32_t>(s[39] | s[40] << 8 | s[41] << 16 |
                                           static_cast<uint32_t>(s[42]) << 24);
      FUZZ_CHECK(count == facts.inUse, "SCR.WD2 record count");
      ExpectChecksPass(facts);
    }
  }
  bool masterClosed = hasMaster && master.size() >= OldRec;
  CheckOldFiles(dir, hasMaster, master, hasScr, scr, masterClosed);
  FUZZ_CHECK(!fs::exists(dir + "/DBSTORE.ERR"), "a store failure on sound files\n" + screen);
  EndRun(dir);
  return 0;
}

}  // namespace stagesfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) { return stagesfuzz::Initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return stagesfuzz::TestOneInput(data, size);
}
