// The fault sweep over the whole program run in-process, the path dialogue's own file checks
// included: the old set and an earlier set of new files in drive C:, the operator typing
// Enter, Enter, Space and Y (overwrite). A critical condition at any operation, answered with
// Enter, leaves the undisturbed result; answered with Esc it ends the run with the old files
// kept. A host error in one of the dialogue's checks either counts as a missing file (old
// files: "ORIGINAL FILES NOT FOUND") or changes nothing of the result (the new files are
// replaced by the stages anyway).
#include <cstdio>
#include <string>
#include <vector>

#include "console/prompts.h"
#include "driver/dialogue.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliab {
namespace {

const char* const AnswerKeys = "\r\r y";  // old path, new path, insert disks, overwrite: yes
const char* const NewNames[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};
const char* const DialogueFiles[] = {"MASTER.WDX", "SCR.WDX",    "MASTER.WD2",
                                     "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};
const FaultOp DialogueKinds[] = {FaultOpen, FaultClose, FaultErase};

std::vector<size_t> KeysLeftAtHook;
void RecordKeysLeft(const CriticalError&) { KeysLeftAtHook.push_back(MemConsoleKeysLeft()); }

struct ProgramResult {
  int exitCode = -1;
  std::vector<std::string> screen;
  size_t keysLeft = 0;
  std::string Screen() const {
    std::string s;
    for (const std::string& r : screen) s += r + "\n";
    return s;
  }
};

class ProgramSweep : public StagesRun {
 protected:
  void SetUp() override {
    StagesRun::SetUp();
    UseSample("--records 45 --seed 17 --deleted-percent 30");
    Fresh(AnswerKeys);
    clean = RunWhole();
    ASSERT_EQ(clean.exitCode, 0);
    ASSERT_NE(clean.Screen().find("  Done!"), std::string::npos) << clean.Screen();
    cleanFiles = RootFiles();
    totalOps = FaultOpsSeen(FaultAnyOp);
  }

  // The set in C: again: the old files as first written, the earlier new files, no report.
  void Fresh(const std::string& keys) {
    for (const auto& e : fs::directory_iterator(root)) {
      if (e.is_regular_file()) fs::remove(e.path());
    }
    for (const auto& [name, bytes] : old) WriteBytes(root + "/" + name, bytes);
    for (const char* f : NewNames) WriteBytes(root + "/" + f, Bytes(300, 'x'));
    ResetProgramState();
    MemConsoleKeys(keys);
  }

  // The program from its start-up to its end.
  ProgramResult RunWhole() {
    ProgramResult r;
    try {
      RunProgram();
    } catch (const ProgramExited& e) {
      r.exitCode = e.code;
    }
    for (int row = 1; row <= 25; ++row) r.screen.push_back(MemConsoleRow(row));
    r.keysLeft = MemConsoleKeysLeft();
    DosSetCriticalErrorHook(nullptr);
    return r;
  }

  FileSet RootFiles() const {
    FileSet s;
    for (const auto& e : fs::directory_iterator(root)) {
      if (e.is_regular_file()) s[e.path().filename().string()] = ReadBytes(e.path().string());
    }
    return s;
  }

  // The old files kept: SCR.WDX exactly, MASTER.WDX except its bytes 6-7.
  void ExpectOldKeptInRoot(const std::string& context) {
    EXPECT_EQ(ReadBytes(root + "/SCR.WDX"), old.at("SCR.WDX")) << context;
    Bytes before = old.at("MASTER.WDX"), now = ReadBytes(root + "/MASTER.WDX");
    ASSERT_EQ(now.size(), before.size()) << context;
    for (size_t i = 0; i < now.size(); ++i) {
      if (i == 6 || i == 7) continue;
      ASSERT_EQ(now[i], before[i]) << "MASTER.WDX byte " << i << ", " << context;
    }
  }

  // How many keys of the script are left when each operation that matches the fault runs.
  // A critical condition raised on every matching operation, answered by a recording hook
  // that retries; the hook is installed after the program's own start-up installed its own.
  std::vector<size_t> KeysLeftAtEach(FaultOp op, const char* file, bool dialogueOnly) {
    Fresh(AnswerKeys);
    Fault f = FaultOn(op, file, 0);
    f.critical = 2;
    FaultAdd(f);
    KeysLeftAtHook.clear();
    DosFilesInit();
    StoreInit();
    ConsoleInit();
    DosSetCriticalErrorHook(RecordKeysLeft);
    ConSetTextAttr(7);
    try {
      PathDialogue();
      if (!dialogueOnly) {
        ConvertMasterFile();
        RebuildIndexes();
        ConvertSettings();
        CheckConversion();
      }
    } catch (const ProgramExited& e) {
      ADD_FAILURE() << "the run ended with " << e.code;
    }
    DosSetCriticalErrorHook(nullptr);
    return KeysLeftAtHook;
  }

  // The key script with the answers to a box put where the k-th operation reads it.
  static std::string KeysWith(size_t keysLeftAtOp, const std::string& answers) {
    std::string keys = AnswerKeys;
    return keys.substr(0, keys.size() - keysLeftAtOp) + answers +
           keys.substr(keys.size() - keysLeftAtOp);
  }

  ProgramResult clean;
  FileSet cleanFiles;
  uint32_t totalOps = 0;
};

TEST_F(ProgramSweep, CriticalConditionRetriedAtEachOperationGivesTheUndisturbedResult) {
  std::vector<size_t> left = KeysLeftAtEach(FaultAnyOp, "", false);
  ASSERT_EQ(left.size(), totalOps) << "one record per operation of the run";
  for (uint32_t k = 1; k <= totalOps; ++k) {
    Fresh(KeysWith(left[k - 1], "\r"));
    Fault f = FaultNone();
    f.occurrence = static_cast<int32_t>(k);
    f.critical = 2;
    FaultAdd(f);
    ProgramResult r = RunWhole();
    std::string context =
        "critical condition at operation " + std::to_string(k) + " of " + std::to_string(totalOps);
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.Screen();
    EXPECT_EQ(r.keysLeft, 0u) << context;
    EXPECT_EQ(r.screen, clean.screen) << context << "\n" << r.Screen();
    EXPECT_TRUE(RootFiles() == cleanFiles) << context;
    if (HasFailure()) return;
  }
  std::printf("[ sweep    ] %u operations of the whole program, each retried\n", totalOps);
}

TEST_F(ProgramSweep, EscInTheBoxAtEachOperationKeepsTheOldFiles) {
  std::vector<size_t> left = KeysLeftAtEach(FaultAnyOp, "", false);
  ASSERT_EQ(left.size(), totalOps);
  for (uint32_t k = 1; k <= totalOps; ++k) {
    Fresh(KeysWith(left[k - 1], "\x1b"));
    Fault f = FaultNone();
    f.occurrence = static_cast<int32_t>(k);
    f.critical = 2;
    FaultAdd(f);
    ProgramResult r = RunWhole();
    std::string context = "Esc at the critical condition of operation " + std::to_string(k);
    EXPECT_EQ(r.exitCode, 0) << context;
    EXPECT_EQ(r.screen.at(7).substr(33, 14), "Critical Error") << context << "\n" << r.Screen();
    EXPECT_EQ(ConWhereY(), 24) << context;
    EXPECT_FALSE(fs::exists(root + "/DBSTORE.ERR")) << context;
    ExpectOldKeptInRoot(context);
    if (HasFailure()) return;
  }
}

// The dialogue's own operations (the checks that the files are there, the deletion of the
// earlier new files), each failing with a host error.
TEST_F(ProgramSweep, HostErrorInEachFileCheckOfTheDialogue) {
  int cases = 0;
  for (FaultOp kind : DialogueKinds) {
    for (const char* file : DialogueFiles) {
      std::vector<size_t> left = KeysLeftAtEach(kind, file, true);
      for (size_t j = 1; j <= left.size(); ++j) {
        bool oldFileCheck = kind == FaultOpen &&
                            (std::string(file) == "MASTER.WDX" || std::string(file) == "SCR.WDX");
        // A failed check of an old file shows the error line and waits for the operator: the
        // keys typed so far, and then none (the memory console ends the run when they run dry).
        std::string typed(AnswerKeys);
        Fresh(oldFileCheck ? typed.substr(0, typed.size() - left[j - 1]) : typed);
        AddFault(kind, file, static_cast<int32_t>(j), kind == FaultOpen ? ENOENT : EACCES);
        ProgramResult r = RunWhole();
        std::string context = std::string(file) + " operation " + std::to_string(kind) + " #" +
                              std::to_string(j) + " failing in the dialogue";
        EXPECT_EQ(r.exitCode, oldFileCheck ? KeysRanDry : 0) << context << "\n" << r.Screen();
        if (oldFileCheck) {
          EXPECT_EQ(r.screen.at(22).substr(27, 24), "ORIGINAL FILES NOT FOUND") << context;
          EXPECT_EQ(RootFiles().at("MASTER.WDX"), old.at("MASTER.WDX")) << context;
          for (const char* n : NewNames)
            EXPECT_EQ(RootFiles().at(n), Bytes(300, 'x')) << n << context;
        } else {
          EXPECT_TRUE(RootFiles() == cleanFiles) << context << "\n" << r.Screen();
          EXPECT_NE(r.Screen().find("  Done!"), std::string::npos) << context;
        }
        ExpectOldKeptInRoot(context);
        ++cases;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(cases, 12);
  std::printf("[ sweep    ] %d host errors in the dialogue's file checks\n", cases);
}

}  // namespace
}  // namespace reliab
