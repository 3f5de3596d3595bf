// The fault sweep: a full conversion of a small set in which, in turn, every single file
// operation of the run fails, one kind of failure at a time: a host error, a short transfer,
// a critical condition answered with Enter (retry) and one answered with Esc. Each time the
// run must end as the stage that met the failure promises, with exit code 0, never harm the
// old files, and, after a retry, leave exactly the files and screen of an undisturbed run.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/reliability_fixture.h"

namespace reliab {
namespace {

const char* const Files[] = {"MASTER.WDX", "SCR.WDX",    "MASTER.WD2",
                             "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};
const FaultOp Kinds[] = {FaultOpen,  FaultCreate, FaultSeek,  FaultRead,
                         FaultWrite, FaultSize,   FaultClose, FaultErase};

const char* KindName(FaultOp k) {
  switch (k) {
    case FaultOpen: return "open";
    case FaultCreate: return "create";
    case FaultSeek: return "seek";
    case FaultRead: return "read";
    case FaultWrite: return "write";
    case FaultSize: return "size";
    case FaultClose: return "close";
    case FaultErase: return "erase";
    default: return "any";
  }
}

// One file operation of the run: the j-th operation of its kind on its file.
struct Op {
  FaultOp kind;
  std::string file;
  int j;
  std::string Name() const {
    return std::string(KindName(kind)) + " #" + std::to_string(j) + " of " + file;
  }
};

// How the run must end.
enum class End { Complete, Line, Abort, StoreBox, CriticalEsc };
struct Expect {
  End end = End::Complete;
  std::string text;  // the row-25 line; the store report's file name
  int code = 0;      // the abort report's status; the store's error code
  int record = 0;    // the abort report's record
};

std::string OldName(const std::string& f) { return "C:\\OLD\\" + f; }
std::string NewName(const std::string& f) { return "C:\\NEW\\" + f; }

// The legacy reader's status for a file-layer result (the codes the sweep causes).
int LegacyStatus(int code) {
  switch (code) {
    case 2: return 1;
    case 5: return 241;
    case 100: return 153;
    case 101: return 240;
    default: return 255;
  }
}

// What ends a run whose operation `op` failed with file-layer result `code`. `wholeOld` is the
// number of whole records of MASTER.WDX, header included.
Expect ExpectFor(const Op& op, int code, int wholeOld) {
  Expect e;
  const std::string& f = op.file;
  if (f == "MASTER.WDX") {
    int status = LegacyStatus(code);
    if (op.kind == FaultOpen && status == 1) return {End::Line, "Could not open " + OldName(f)};
    e.end = End::Abort;
    e.code = status;
    // Records 0 to wholeOld - 1 are read in turn, then record 0 is written back.
    if (op.kind == FaultSeek || op.kind == FaultRead) e.record = op.j <= wholeOld ? op.j - 1 : 0;
    return e;
  }
  if (f == "SCR.WDX") {
    const char* what = op.kind == FaultOpen ? "open " : op.kind == FaultRead ? "read " : "close ";
    return {End::Line, std::string("Could not ") + what + "SCR.WDX"};
  }
  if (f == "SCR.WD2") {
    const char* what = op.kind == FaultCreate  ? "create "
                       : op.kind == FaultWrite ? "write "
                                               : "close ";
    return {End::Line, std::string("Could not ") + what + NewName(f)};
  }
  // The store's files.
  if (f == "MASTER.WD2" && op.kind == FaultCreate)
    return {End::Line, "Could not create " + NewName(f)};
  if (f == "MASTER.WD2" && op.kind == FaultOpen) return {End::Line, "Cannot open " + NewName(f)};
  e.end = End::StoreBox;
  e.text = NewName(f);
  e.code = op.kind == FaultRead ? 100 : op.kind == FaultWrite ? 101 : code;
  return e;
}

// The host error that fits an operation, and the file-layer result it gives.
struct HostError {
  const char* name;
  int code;
};
std::vector<HostError> HostErrorsFor(FaultOp kind) {
  switch (kind) {
    case FaultOpen: return {{"ENOENT", 2}, {"EACCES", 5}};
    case FaultCreate: return {{"EACCES", 5}, {"ENOSPC", 101}};
    // EINVAL, by number (the fault text has no name for it): a host error without a more
    // specific meaning, which the file layer gives as 100 for a positioning.
    case FaultSeek: return {{"22", 100}};
    case FaultRead: return {{"EBADF", 6}};
    case FaultWrite: return {{"ENOSPC", 101}};
    case FaultSize: return {{"EBADF", 6}};
    case FaultClose: return {{"ENOSPC", 101}};
    default: return {{"EACCES", 5}};
  }
}

std::string StoreErrorLine(int code) {
  std::string t(TextView(StoreErrorText(static_cast<int16_t>(code))));
  return std::to_string(code) + (t.empty() ? "" : ": " + t);
}

std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return out;
}

int CountCriticalHook = 0;
void CountingHook(const CriticalError&) { ++CountCriticalHook; }

class FaultSweep : public StagesRun {
 protected:
  void SetUp() override {
    StagesRun::SetUp();
    // 60 records, some deleted in runs, the last one deleted: splits in both indexes, a free
    // record at the end of MASTER.WD2, reuse of freed records.
    UseSample("--records 60 --seed 11 --deleted-percent 20 --last-deleted");
    wholeOld = static_cast<int>(old.at("MASTER.WDX").size() / OldRec);
    Fresh("");
    clean = Run();
    ASSERT_FALSE(clean.ended) << clean.Screen();
    cleanNew = NewFiles();
    cleanOldMaster = ReadBytes(root + "/OLD/MASTER.WDX");
    totalOps = 0;
  }

  // Every operation of the run, by kind and file, counted by a critical condition raised on
  // every one of them and answered (by a counting hook) with a retry.
  std::vector<Op> MapOperations() {
    std::vector<Op> ops;
    for (FaultOp kind : Kinds) {
      for (const char* file : Files) {
        Fresh("");
        DosSetCriticalErrorHook(CountingHook);
        Fault f = FaultOn(kind, file, 0);
        f.critical = 2;
        f.criticalTimes = 1;
        FaultAdd(f);
        CountCriticalHook = 0;
        RunResult r = Run();
        EXPECT_FALSE(r.ended) << r.Screen();
        for (int j = 1; j <= CountCriticalHook; ++j) ops.push_back({kind, file, j});
      }
    }
    Fresh("");
    Run();
    totalOps = FaultOpsSeen(FaultAnyOp);
    return ops;
  }

  // The run after a failure: exit code 0, the end the operation's stage promises, the old
  // files kept, and nothing waiting for a key that was not given.
  void ExpectEnd(const RunResult& r, const Expect& e, const std::string& context) {
    ASSERT_TRUE(r.ended) << context << "\n" << r.Screen();
    EXPECT_EQ(r.exitCode, 0) << context;
    bool storeReport = fs::exists(root + "/DBSTORE.ERR");
    switch (e.end) {
      case End::Line:
        EXPECT_EQ(r.Row(25), e.text + std::string(80 - e.text.size(), ' ')) << context;
        EXPECT_FALSE(storeReport) << context;
        break;
      case End::Abort:
        EXPECT_TRUE(r.Holds("DATA-file I/O error " + std::to_string(e.code))) << context << "\n"
                                                                              << r.Screen();
        EXPECT_TRUE(r.Holds("File C:\\OLD\\MASTER.WDX Record " + std::to_string(e.record)))
            << context << "\n"
            << r.Screen();
        EXPECT_TRUE(r.Holds("Program aborted")) << context;
        EXPECT_FALSE(storeReport) << context;
        break;
      case End::StoreBox: {
        EXPECT_EQ(r.Row(18).substr(28, 20), " Record Store Error ") << context;
        EXPECT_EQ(r.Row(20).substr(7, StoreErrorLine(e.code).size()), StoreErrorLine(e.code))
            << context << "\n"
            << r.Screen();
        EXPECT_EQ(r.Row(22).substr(20, 36), "See DBSTORE.ERR for more information") << context;
        std::vector<std::string> lines = CrLfLines(ReadText(root + "/DBSTORE.ERR"));
        ASSERT_GE(lines.size(), 8u) << context;
        EXPECT_EQ(lines[2], "Error " + StoreErrorLine(e.code)) << context;
        EXPECT_EQ(lines[4], "File: " + e.text) << context;
        EXPECT_EQ(r.keysLeft, 0u) << "the box waited for its key, " << context;
        break;
      }
      case End::CriticalEsc:
        EXPECT_EQ(r.Row(8).substr(33, 14), "Critical Error") << context << "\n" << r.Screen();
        EXPECT_EQ(r.Row(9).substr(16, 34), "There is a disk error on drive C. ") << context;
        EXPECT_EQ(r.Row(10).substr(16, e.text.size()), e.text) << context;
        EXPECT_EQ(r.keysLeft, 0u) << context;
        EXPECT_EQ(ConWhereY(), 24) << context;
        EXPECT_EQ(ConWhereX(), 1) << context;
        EXPECT_FALSE(storeReport) << context;
        break;
      case End::Complete: break;
    }
    ExpectOldFilesKept(context);
  }

  int wholeOld = 0;
  RunResult clean;
  FileSet cleanNew;
  Bytes cleanOldMaster;
  uint32_t totalOps = 0;
};

// The map of operations covers the whole run, and the run touches each file as expected.
TEST_F(FaultSweep, TheMapOfOperationsCoversEveryOperationOfTheRun) {
  std::vector<Op> ops = MapOperations();
  EXPECT_EQ(ops.size(), totalOps) << "operations on files outside the list";
  std::map<std::string, int> perFile;
  for (const Op& op : ops) perFile[op.file]++;
  EXPECT_EQ(perFile.size(), 6u);
  std::printf("[ sweep    ] %u file operations in the run: ", totalOps);
  for (const auto& [file, n] : perFile) std::printf("%s %d  ", file.c_str(), n);
  std::printf("\n");
  // Old records 0 to 61 are read (a position and a transfer each); the header goes back.
  int oldReads = 0;
  for (const Op& op : ops) oldReads += op.file == "MASTER.WDX" && op.kind == FaultRead;
  EXPECT_EQ(oldReads, wholeOld);
  // The set is big enough for page splits: more than a root page in each index.
  EXPECT_GE(cleanNew.at("INDEX1.WD2").size(), 4u * 677) << "header, root and two leaves at least";
  EXPECT_GE(cleanNew.at("INDEX2.WD2").size(), 4u * 1109);
  EXPECT_EQ(cleanNew.at("MASTER.WD2").size() % 218, 0u);
}

TEST_F(FaultSweep, HostErrorAtEachOperation) {
  std::vector<Op> ops = MapOperations();
  ASSERT_EQ(ops.size(), totalOps);
  int cases = 0;
  for (const Op& op : ops) {
    for (const HostError& h : HostErrorsFor(op.kind)) {
      Fresh(" ");  // one key, for the store's box
      std::string faultText = std::string(KindName(op.kind)) + ":" + op.file + ":" +
                              std::to_string(op.j) + ":errno=" + h.name;
      ASSERT_TRUE(FaultAddFromText(faultText.c_str())) << faultText;
      RunResult r = Run();
      Expect e = ExpectFor(op, h.code, wholeOld);
      ExpectEnd(r, e, op.Name() + " failing with " + h.name);
      if (e.end != End::StoreBox) {
        EXPECT_EQ(r.keysLeft, 1u) << "no key is waited for, " << faultText;
      }
      ++cases;
      if (HasFailure()) return;
    }
  }
  std::printf("[ sweep    ] %d host-error cases over %zu operations\n", cases, ops.size());
}

TEST_F(FaultSweep, ShortTransferAtEachReadAndWrite) {
  std::vector<Op> ops = MapOperations();
  int cases = 0;
  for (const Op& op : ops) {
    if (op.kind != FaultRead && op.kind != FaultWrite) continue;
    Fresh(" ");
    std::string faultText =
        std::string(KindName(op.kind)) + ":" + op.file + ":" + std::to_string(op.j) + ":short=10";
    ASSERT_TRUE(FaultAddFromText(faultText.c_str())) << faultText;
    RunResult r = Run();
    ExpectEnd(r, ExpectFor(op, op.kind == FaultRead ? 100 : 101, wholeOld),
              op.Name() + " transferring 10 bytes");
    ++cases;
    if (HasFailure()) return;
  }
  EXPECT_GT(cases, 0);
  std::printf("[ sweep    ] %d short-transfer cases\n", cases);
}

// A critical condition at the k-th operation of the run, raised twice; Enter each time (a key
// that is no answer comes first and is ignored). The run then ends as an undisturbed one: the
// same new files byte for byte, the same old files, the same screen.
TEST_F(FaultSweep, CriticalConditionAnsweredRetryAtEachOperation) {
  Fresh("");
  Run();
  uint32_t n = FaultOpsSeen(FaultAnyOp);
  ASSERT_GT(n, 100u);
  for (uint32_t k = 1; k <= n; ++k) {
    Fresh("x\r\r");
    Fault f = FaultNone();
    f.occurrence = static_cast<int32_t>(k);
    f.critical = 2;
    f.criticalTimes = 2;
    FaultAdd(f);
    RunResult r = Run();
    std::string context = "critical condition at operation " + std::to_string(k);
    ASSERT_FALSE(r.ended) << context << "\n" << r.Screen();
    EXPECT_EQ(r.keysLeft, 0u) << "the box was shown twice, " << context;
    EXPECT_EQ(r.screen, clean.screen) << context << "\n" << r.Screen();
    EXPECT_TRUE(NewFiles() == cleanNew) << context;
    EXPECT_EQ(ReadBytes(root + "/OLD/MASTER.WDX"), cleanOldMaster) << context;
    EXPECT_EQ(ReadBytes(root + "/OLD/SCR.WDX"), old.at("SCR.WDX")) << context;
    EXPECT_FALSE(fs::exists(root + "/DBSTORE.ERR")) << context;
    if (HasFailure()) return;
  }
  std::printf("[ sweep    ] %u retried critical conditions\n", n);
}

// Esc in the box at the k-th operation: the box stays, the cursor goes to row 24, exit code 0,
// the old files are kept; nothing else is written.
TEST_F(FaultSweep, CriticalConditionAnsweredEscAtEachOperation) {
  Fresh("");
  Run();
  uint32_t n = FaultOpsSeen(FaultAnyOp);
  for (uint32_t k = 1; k <= n; ++k) {
    Fresh("\x1b");
    Fault f = FaultNone();
    f.occurrence = static_cast<int32_t>(k);
    f.critical = k % 2 == 0 ? 0 : 2;
    f.criticalTimes = 1;
    FaultAdd(f);
    RunResult r = Run();
    Expect e;
    e.end = End::CriticalEsc;
    e.text = k % 2 == 0 ? "The disk is write protected."
                        : "No disk is in the drive, or the door is open.";
    ExpectEnd(r, e, "Esc at the critical condition of operation " + std::to_string(k));
    if (HasFailure()) return;
  }
  std::printf("[ sweep    ] %u critical conditions answered Esc\n", n);
}

}  // namespace
}  // namespace reliab

namespace reliab {
namespace {

// The store's report writes DBSTORE.ERR, itself through the file layer: its own failures must
// not keep the report from the screen, nor end the run any other way.
struct ReportFault {
  const char* name;
  const char* faults;  // added to a full disk at the first page write of INDEX1.WD2
  const char* keys;
  bool reportFile;    // DBSTORE.ERR is there afterwards
  const char* row22;  // the box's second line; "" = the run ended in the critical box
  bool complete;      // DBSTORE.ERR holds every line of the report
};

void PrintTo(const ReportFault& c, std::ostream* os) { *os << c.name; }

class StoreReportFaults : public StagesRun, public ::testing::WithParamInterface<ReportFault> {};

TEST_P(StoreReportFaults, TheReportStillReachesTheScreen) {
  const ReportFault& c = GetParam();
  UseSample("--records 30 --seed 3");
  Fresh(c.keys);
  std::string faultText = std::string("write:INDEX1.WD2:1:errno=ENOSPC;") + c.faults;
  ASSERT_TRUE(FaultAddFromText(faultText.c_str())) << faultText;
  RunResult r = Run();
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stage, 2);
  EXPECT_EQ(r.keysLeft, 0u);
  EXPECT_EQ(fs::exists(root + "/DBSTORE.ERR"), c.reportFile);
  if (*c.row22 == '\0') {
    EXPECT_EQ(r.Row(8).substr(33, 14), "Critical Error") << r.Screen();
  } else {
    EXPECT_EQ(r.Row(18).substr(28, 20), " Record Store Error ") << r.Screen();
    EXPECT_EQ(r.Row(20).substr(7, 21), "101: Disk write error") << r.Screen();
    EXPECT_NE(r.Row(22).find(c.row22), std::string::npos) << r.Screen();
  }
  if (c.complete) {
    std::vector<std::string> lines = CrLfLines(ReadText(root + "/DBSTORE.ERR"));
    ASSERT_EQ(lines.size(), 8u) << c.name;
    EXPECT_EQ(lines[0].rfind("Record Store Fatal Error generated at  ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2], "Error 101: Disk write error");
    EXPECT_EQ(lines[4], "File: C:\\NEW\\INDEX1.WD2");
    EXPECT_EQ(lines[7], "Error occured in procedure/function PutRec");
  }
  ExpectOldFilesKept(c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreReportFaults,
    ::testing::Values(ReportFault{"CreateRefused", "create:DBSTORE.ERR:1:errno=EACCES", " ", false,
                                  "Could not create error file DBSTORE.ERR", false},
                      ReportFault{"CreateOnAFullDisk", "create:DBSTORE.ERR:1:errno=ENOSPC", " ",
                                  false, "Could not create error file DBSTORE.ERR", false},
                      ReportFault{"FirstLineNotWritten", "write:DBSTORE.ERR:1:errno=ENOSPC", " ",
                                  true, "See DBSTORE.ERR for more information", false},
                      ReportFault{"LastLineCutShort", "write:DBSTORE.ERR:8:short=3", " ", true,
                                  "See DBSTORE.ERR for more information", false},
                      ReportFault{"EveryLineNotWritten", "write:DBSTORE.ERR:0:errno=ENOSPC", " ",
                                  true, "See DBSTORE.ERR for more information", false},
                      ReportFault{"CloseFails", "close:DBSTORE.ERR:1:errno=ENOSPC", " ", true,
                                  "See DBSTORE.ERR for more information", true},
                      ReportFault{"CriticalAtCreateRetried", "create:DBSTORE.ERR:1:crit=2", "\r ",
                                  true, "See DBSTORE.ERR for more information", true},
                      ReportFault{"CriticalAtAWriteRetried", "write:DBSTORE.ERR:4:crit=0", "\r ",
                                  true, "See DBSTORE.ERR for more information", true},
                      ReportFault{"CriticalAtCreateEsc", "create:DBSTORE.ERR:1:crit=2", "\x1b",
                                  false, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reliab
