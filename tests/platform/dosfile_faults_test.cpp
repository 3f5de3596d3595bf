// Failure paths of the file layer: host errors mapped by meaning, short transfers, critical
// conditions put to the hook and retried, and the fault injection that drives them.
#include <sys/resource.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files/dosfile_internal.h"
#include "tests/platform/file_fixture.h"

namespace {

// The hooks are plain functions that receive nothing but the condition, so what they record goes
// into globals. Tests read this list to count the questions asked and to check each one in order.
std::vector<CriticalError> gSeen;
// How many questions MountingHook lets pass before it acts. With 0 the folder appears during the
// first question, with 2 during the third.
int gRetriesBeforeFix = 0;
std::string gFolderToMake;

void RecordingHook(const CriticalError& e) { gSeen.push_back(e); }

// Counts through gSeen, so it relies on the list being empty when the test starts. The third
// question is still recorded before the hook removes itself.
void GiveUpAfterThreeHook(const CriticalError& e) {
  gSeen.push_back(e);
  if (gSeen.size() == 3) DosSetCriticalErrorHook(nullptr);
}

// Creates the missing drive folder once it has been asked gRetriesBeforeFix + 1 times.
void MountingHook(const CriticalError& e) {
  // Recorded before the comparison, so the size includes the current question. With
  // gRetriesBeforeFix at 2, sizes 1 and 2 change nothing and size 3 creates the folder.
  gSeen.push_back(e);
  if (static_cast<int>(gSeen.size()) > gRetriesBeforeFix)
    std::filesystem::create_directories(gFolderToMake);
}

// Fixture for the fault tests. The hook globals outlive a single test, so they are cleared before
// each one; otherwise the counts of an earlier test would add to the next.
class Faults : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    gSeen.clear();
    gRetriesBeforeFix = 0;
  }

  // Adds a fault that hits the next matching operation once. An empty file name matches whatever
  // file the operation works on.
  static void AddErrno(FaultOp op, int err, const char* file = "") {
    Fault f = FaultOn(op, file, 1);
    f.hostErrno = err;
    FaultAdd(f);
  }

  // An open record file of 10-byte records holding "0123456789" in record 0.
  void OpenRecordFile(DosFile& f, const char* name = "REC.DAT") {
    // The host file has to exist before DosReset, which opens and does not create. The caller
    // closes the file. A failed ASSERT_EQ here returns from this helper alone, so the calling test
    // still runs on.
    WriteHost(name, "0123456789");
    DosBind(f, name);
    DosReset(f, 10);
    ASSERT_EQ(DosIOResult(), 0);
  }

  // Checks a condition raised for a disk and not for a device: bit 0x80 of info is clear and the
  // device fields are blank. Drives count from 0 for A, so E is 4 and F is 5.
  static void ExpectDiskError(const CriticalError& e, uint8_t drive, uint8_t code) {
    EXPECT_EQ(e.info & 0x80, 0);
    EXPECT_EQ(e.drive, drive);
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.devAttr, 0);
    // The explicit length takes exactly eight characters, so the check does not depend on a
    // terminating zero.
    EXPECT_EQ(std::string(e.devName, 8), "        ");
  }
};

// --- host errors by meaning -------------------------------------------------------------------

struct ErrnoCase {
  FaultOp op;
  int hostErrno;
  // What DosIOResult must return when no hook is installed to be asked first.
  uint16_t code;
};

// The code depends on the operation as well as on the errno. EIO, for example, gives 100 on a
// read, 101 on a write or close, and 5 on an open, create or erase.
const ErrnoCase ErrnoCases[] = {
    {FaultOpen, ENOENT, 2},     {FaultOpen, ENOTDIR, 3},   {FaultOpen, ENAMETOOLONG, 3},
    {FaultOpen, EACCES, 5},     {FaultOpen, EPERM, 5},     {FaultOpen, EISDIR, 5},
    {FaultOpen, EMFILE, 4},     {FaultOpen, ENFILE, 4},    {FaultOpen, EIO, 5},
    {FaultCreate, EACCES, 5},   {FaultCreate, EROFS, 5},   {FaultCreate, EMFILE, 4},
    {FaultCreate, ENOSPC, 101}, {FaultCreate, EIO, 5},     {FaultCreate, ENOENT, 2},
    {FaultRead, EIO, 100},      {FaultRead, EINVAL, 100},  {FaultWrite, ENOSPC, 101},
    {FaultWrite, EDQUOT, 101},  {FaultWrite, EFBIG, 101},  {FaultWrite, EIO, 101},
    {FaultWrite, EROFS, 5},     {FaultSize, EIO, 100},     {FaultSeek, EIO, 100},
    {FaultClose, EIO, 101},     {FaultClose, ENOSPC, 101}, {FaultErase, EACCES, 5},
    {FaultErase, EROFS, 5},     {FaultErase, EIO, 5},      {FaultErase, ENOENT, 2},
};

// Runs the operation `op` on a fresh file REC.DAT (open where the operation needs it).
uint16_t RunOp(FaultOp op, const std::string& host) {
  DosFile f{};
  char buf[10] = {};
  {
    // The inner block closes the stream, so the bytes are on disk before the file layer opens the
    // file. Writing it anew each time also restores the file after an erase or a create of the
    // previous run.
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << "0123456789";
  }
  DosBind(f, "REC.DAT");
  // Open, create and erase start from a closed file. The others need an open one, and this
  // preparing open does not use up their fault because its kind is different.
  if (op != FaultOpen && op != FaultCreate && op != FaultErase) {
    DosReset(f, 10);
    // A value that no table row expects, so a failed preparation cannot pass for the result under
    // test.
    if (DosIOResult() != 0) return 9999;
  }
  switch (op) {
    case FaultOpen: DosReset(f, 10); break;
    case FaultCreate: DosRewrite(f, 10); break;
    case FaultSeek: DosSeek(f, 0); break;
    case FaultRead: DosBlockRead(f, buf, 1, nullptr); break;
    case FaultWrite: DosBlockWrite(f, buf, 1, nullptr); break;
    case FaultSize: DosFileSize(f); break;
    case FaultClose: DosClose(f); break;
    case FaultErase: DosErase(f); break;
    default: break;
  }
  // Fetched before the cleanup, whose close would otherwise report into the same result.
  uint16_t code = DosIOResult();
  if (f.mode == DosRecords) DosClose(f);
  // Discards the outcome of the cleanup so that it cannot leak into the next run.
  DosIOResult();
  return code;
}

TEST_F(Faults, HostErrorsMapByMeaning) {
  std::string host = Host("REC.DAT");
  for (const ErrnoCase& c : ErrnoCases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " errno " + std::to_string(c.hostErrno));
    // Drops the faults and counts of the previous row, so one row cannot disturb the next.
    FaultReset();
    AddErrno(c.op, c.hostErrno);
    EXPECT_EQ(RunOp(c.op, host), c.code);
    // The fault fired once; the same operation again succeeds.
    EXPECT_EQ(RunOp(c.op, host), 0);
  }
}

TEST_F(Faults, AFailedOpenLeavesTheFileClosed) {
  WriteHost("REC.DAT", "0123456789");
  AddErrno(FaultOpen, EMFILE);
  DosFile f{};
  DosBind(f, "REC.DAT");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 4);
  EXPECT_EQ(f.mode, DosClosed);
  // The failed open left nothing to close, so the close reports 103, file not open.
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 103);
}

TEST_F(Faults, RunningOutOfDescriptorsGivesTooManyOpenFiles) {
  WriteHost("REC.DAT", "0123456789");
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  // The soft limit lies below the 80 files tried, and descriptors the process already holds count
  // against it too, so an open must fail before the loop ends.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<DosFile> files(80);
  uint16_t last = 0;
  size_t opened = 0;
  // All slots name the same host file, yet each successful open takes a descriptor of its own.
  for (DosFile& f : files) {
    f = DosFile{};
    DosBind(f, "REC.DAT");
    DosReset(f, 10);
    last = DosIOResult();
    if (last != 0) break;
    opened++;
  }
  for (DosFile& f : files)
    if (f.mode == DosRecords) DosClose(f);
  // The limit is restored before the results are checked, so a failed expectation does not leave
  // later tests short of descriptors.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(last, 4);
  EXPECT_LT(opened, files.size());
}

TEST_F(Faults, AnInjectedInterruptionIsRetriedSilently) {
  DosFile f{};
  OpenRecordFile(f);
  // The fault is spent on the first attempt, so the repeated read gets the whole record and the
  // caller sees no error.
  AddErrno(FaultRead, EINTR);
  char buf[10];
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  DosClose(f);
}

// --- short transfers --------------------------------------------------------------------------

TEST_F(Faults, AShortWriteReallyWritesItsFirstBytes) {
  DosFile f{};
  DosBind(f, "OUT.DAT");
  DosRewrite(f, 10);
  // The lower-case name must still match OUT.DAT, as fault names are compared without regard to
  // case.
  Fault fault = FaultOn(FaultWrite, "out.dat", 1);
  fault.shortBytes = 4;
  FaultAdd(fault);
  DosBlockWrite(f, "ABCDEFGHIJ", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 101);
  // The position counts whole records. Four of ten bytes complete none, so it stays at 0 although
  // those bytes reached the host file.
  EXPECT_EQ(f.pos, 0);
  DosClose(f);
  EXPECT_EQ(ReadHost("OUT.DAT"), "ABCD");
}

TEST_F(Faults, AShortWriteWithACountIsNoErrorOfItsOwn) {
  DosFile f{};
  DosBind(f, "OUT.DAT");
  DosRewrite(f, 10);
  Fault fault = FaultOn(FaultWrite, "", 1);
  fault.shortBytes = 15;
  FaultAdd(fault);
  // Starts at a value the call cannot produce, so a count that was never stored would show.
  uint16_t done = 9;
  DosBlockWrite(f, "ABCDEFGHIJKLMNOPQRST", 2, &done);
  EXPECT_EQ(DosIOResult(), 0);
  // 15 bytes at 10 per record make one whole record. The other five bytes are in the file but
  // count neither here nor in the position.
  EXPECT_EQ(done, 1);
  EXPECT_EQ(f.pos, 1);
  DosClose(f);
  EXPECT_EQ(ReadHost("OUT.DAT"), "ABCDEFGHIJKLMNO");
}

TEST_F(Faults, AShortReadDeliversOnlyItsBytes) {
  DosFile f{};
  OpenRecordFile(f);
  Fault fault = FaultOn(FaultRead, "", 1);
  fault.shortBytes = 3;
  FaultAdd(fault);
  char buf[10];
  // The dots show which bytes the read left alone: after three delivered bytes the other seven
  // must still be dots.
  std::memset(buf, '.', sizeof buf);
  uint16_t done = 9;
  DosBlockRead(f, buf, 1, &done);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(std::string(buf, 10), "012.......");
  // Goes back to record 0 so that the next read covers the full record wherever the short one
  // stopped.
  DosSeek(f, 0);
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  // A fault counts the matching operations from the moment it is added.
  fault.occurrence = 2;
  // The two reads already done do not count for this new fault. The next read is its first and
  // succeeds; the one after it is its second, gets 3 of 10 bytes and, without a count to report
  // them in, fails with 100.
  FaultAdd(fault);
  DosSeek(f, 0);
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosSeek(f, 0);
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 100);
  DosClose(f);
}

TEST_F(Faults, AShortTextLineWritesItsFirstBytes) {
  DosFile t{};
  DosBind(t, "DBSTORE.ERR");
  // The rewrite counts as a create, and each text line as one write, so the second write is the
  // line "second".
  Fault fault = FaultOn(FaultWrite, "DBSTORE.ERR", 2);
  fault.shortBytes = 3;
  FaultAdd(fault);
  DosTextRewrite(t);
  DosTextWriteLine(t, "first");
  EXPECT_EQ(DosIOResult(), 0);
  DosTextWriteLine(t, "second");
  EXPECT_EQ(DosIOResult(), 101);
  DosTextWriteLine(t, "third");
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(t);
  // The cut line lost its line end along with its last letters, so the third line follows directly
  // after "sec".
  EXPECT_EQ(ReadHost("DBSTORE.ERR"), "first\r\nsecthird\r\n");
}

// --- matching by kind, file and occurrence ------------------------------------------------------

TEST_F(Faults, FaultsMatchTheirFileAndOccurrence) {
  DosFile a{}, b{};
  OpenRecordFile(a, "A.DAT");
  OpenRecordFile(b, "B.DAT");
  Fault fault = FaultOn(FaultWrite, "b.dat", 2);
  fault.hostErrno = ENOSPC;
  FaultAdd(fault);
  const char* rec = "RRRRRRRRRR";
  // These writes do not match b.dat. If they counted, the fault would be used up here and the
  // second write to B would succeed.
  for (int i = 0; i < 3; i++) {
    DosBlockWrite(a, rec, 1, nullptr);
    EXPECT_EQ(DosIOResult(), 0) << "A write " << i;
  }
  DosBlockWrite(b, rec, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosBlockWrite(b, rec, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 101);
  // A fault with a numbered occurrence fires once, so the third write goes through.
  DosBlockWrite(b, rec, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(a);
  DosClose(b);
}

TEST_F(Faults, OccurrenceZeroFiresEveryTimeAndAWholeNameMatchesOnlyThatName) {
  MakeDir("SUB");
  DosFile f{};
  OpenRecordFile(f, "SUB/X.DAT");
  DosFile g{};
  OpenRecordFile(g, "X.DAT");
  // Occurrence 0 matches each time. The folder is part of the name, so X.DAT in the root must stay
  // unaffected.
  Fault fault = FaultOn(FaultRead, "SUB\\X.DAT", 0);
  fault.hostErrno = EIO;
  FaultAdd(fault);
  char buf[10];
  for (int i = 0; i < 3; i++) {
    // The file holds a single record, so without going back the second read would find nothing.
    DosSeek(g, 0);
    DosBlockRead(g, buf, 1, nullptr);
    EXPECT_EQ(DosIOResult(), 0);
  }
  DosClose(f);
  // Binds the file again under the same backslash spelling that the fault uses.
  DosBind(f, "SUB\\X.DAT");
  DosReset(f, 10);
  for (int i = 0; i < 3; i++) {
    DosSeek(f, 0);
    DosBlockRead(f, buf, 1, nullptr);
    EXPECT_EQ(DosIOResult(), 100);
  }
  DosClose(f);
  DosClose(g);
}

TEST_F(Faults, EveryOperationIsCounted) {
  DosFile f{};
  DosBind(f, "C.DAT");
  DosRewrite(f, 10);
  DosBlockWrite(f, "0123456789", 1, nullptr);
  DosSeek(f, 0);
  char buf[10];
  DosBlockRead(f, buf, 1, nullptr);
  DosFileSize(f);
  DosClose(f);
  DosClose(f);  // fails (not open), still an operation
  DosReset(f, 10);
  DosClose(f);
  DosErase(f);
  DosTextRewrite(f);
  DosTextWriteLine(f, "x");
  DosClose(f);
  EXPECT_EQ(FaultOpsSeen(FaultCreate), 2u);
  EXPECT_EQ(FaultOpsSeen(FaultOpen), 1u);
  EXPECT_EQ(FaultOpsSeen(FaultWrite), 2u);
  EXPECT_EQ(FaultOpsSeen(FaultSeek), 1u);
  EXPECT_EQ(FaultOpsSeen(FaultRead), 1u);
  EXPECT_EQ(FaultOpsSeen(FaultSize), 1u);
  EXPECT_EQ(FaultOpsSeen(FaultClose), 4u);
  EXPECT_EQ(FaultOpsSeen(FaultErase), 1u);
  // Two creates, one open, two writes, one seek, one read, one size query, four closes and one
  // erase. Binding a name is not an operation.
  EXPECT_EQ(FaultOpsSeen(FaultAnyOp), 13u);
  FaultReset();
  EXPECT_EQ(FaultOpsSeen(FaultAnyOp), 0u);
  EXPECT_EQ(FaultOpsSeen(FaultClose), 0u);
}

// A sweep over "the k-th operation" hits each operation of a fixed sequence in turn: the
// operations before it succeed and it fails with the injected error's code.
TEST_F(Faults, ASweepOverTheKthOperationFailsEachInTurn) {
  // Carries on after a failure and stores one code per operation, so codes[k - 1] belongs to the
  // k-th operation.
  auto sequence = [&]() {
    std::vector<uint16_t> codes;
    DosFile f{};
    DosBind(f, "S.DAT");
    DosRewrite(f, 10);
    codes.push_back(DosIOResult());
    DosBlockWrite(f, "0123456789", 1, nullptr);
    codes.push_back(DosIOResult());
    DosFileSize(f);
    codes.push_back(DosIOResult());
    DosClose(f);
    codes.push_back(DosIOResult());
    return codes;
  };
  // A run without faults, made to learn how many operations the sweep has to cover.
  sequence();
  uint32_t total = FaultOpsSeen(FaultAnyOp);
  ASSERT_EQ(total, 4u);
  for (uint32_t k = 1; k <= total; k++) {
    SCOPED_TRACE("k = " + std::to_string(k));
    // Clears the counts as well as the fault of the previous round, so k is counted from the start
    // of the sequence.
    FaultReset();
    Fault fault = FaultOn(FaultAnyOp, "", static_cast<int>(k));
    fault.hostErrno = EACCES;
    FaultAdd(fault);
    std::vector<uint16_t> codes = sequence();
    // For k = 3 this checks codes 0 and 1. Codes after the failing one are left unchecked, because
    // a failed create makes the later steps fail as well.
    for (uint32_t i = 0; i + 1 < k; i++) EXPECT_EQ(codes[i], 0);
    EXPECT_EQ(codes[k - 1], 5);  // refused access, whichever operation it hits
  }
}

// --- the text form ----------------------------------------------------------------------------

TEST_F(Faults, TheTextFormAddsTheFaultsItNames) {
  // Items are separated by semicolons and fields by colons. Spaces around a field and an empty
  // item are accepted, a star matches any file, and an errno may be given by name or by number.
  ASSERT_TRUE(FaultAddFromText(
      " write : OUT.DAT : 2 : errno=ENOSPC ; read:*:1:short=3;;create:x.dat:1:errno=13"));
  DosFile f{};
  DosBind(f, "X.DAT");
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 5);
  DosBind(f, "OUT.DAT");
  // Succeeds because the create fault names x.dat, which the first rewrite has already used up.
  DosRewrite(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  DosBlockWrite(f, "0123456789", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosBlockWrite(f, "0123456789", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 101);
  DosSeek(f, 0);
  char buf[10];
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 100);
  DosClose(f);
}

TEST_F(Faults, TheTextFormReadsCriticalCodesAndTimes) {
  DosSetCriticalErrorHook(RecordingHook);
  // Effects are joined by a comma, and the code may be hexadecimal. The condition is raised three
  // times before the close goes through with result 0.
  ASSERT_TRUE(FaultAddFromText("close:*:1:crit=0x2,times=3"));
  DosFile f{};
  OpenRecordFile(f);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
  ASSERT_EQ(gSeen.size(), 3u);
  ExpectDiskError(gSeen[0], 2, 2);
}

TEST_F(Faults, ATextThatDoesNotParseAddsNothing) {
  const char* bad[] = {
      "write:X:1",                   // no effect
      "wrote:X:1:errno=5",           // unknown kind
      "write:X:one:errno=5",         // occurrence not a number
      "write:X:-1:errno=5",          // negative occurrence
      "write:X:1:errno=EWHAT",       // unknown errno name
      "write:X:1:short=-2",          // negative short
      "write:X:1:crit=",             // empty value
      "write:X:1:colour=5",          // unknown effect
      "write:X:1:crit=2,times=0",    // times below 1
      "read:*:1:short=3;write:X:1",  // second item broken: the first is not added either
      nullptr,
  };
  // The null pointer at the end of the list is a case of its own and not an end mark: the loop
  // passes it on, and it must be refused like the others.
  for (const char* text : bad) {
    SCOPED_TRACE(text ? text : "(null)");
    EXPECT_FALSE(FaultAddFromText(text));
  }
  DosFile f{};
  OpenRecordFile(f);
  char buf[10];
  // Had the good first item of the last broken text been kept, this read would stop after 3 bytes
  // and report 100.
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosBlockWrite(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(f);
  // An empty text names no faults, which is valid and not a parse error.
  EXPECT_TRUE(FaultAddFromText(""));
}

// --- critical conditions -------------------------------------------------------------------------

TEST_F(Faults, AMissingDriveFolderIsAskedForUntilTheHookMountsIt) {
  gFolderToMake = Host("floppy");
  // Two questions go unanswered and the third creates the folder, hence the three entries expected
  // below. The rewrite itself then completes without being called again.
  gRetriesBeforeFix = 2;
  DosMapDrive('A', gFolderToMake.c_str());
  DosSetCriticalErrorHook(MountingHook);
  DosFile f{};
  DosBind(f, "A:\\NEW.WD2");
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 0);
  ASSERT_EQ(gSeen.size(), 3u);
  for (const CriticalError& e : gSeen) ExpectDiskError(e, 0, 2);
  DosBlockWrite(f, "0123456789", 1, nullptr);
  DosClose(f);
  EXPECT_EQ(ReadHost("floppy/NEW.WD2"), "0123456789");
}

TEST_F(Faults, AMissingDriveFolderWithoutAHookIsPathNotFound) {
  DosMapDrive('D', Host("absent").c_str());
  DosFile f{};
  DosBind(f, "D:\\OLD.WDX");
  DosReset(f, 10);
  // The code is 3, path not found, and not 2, because the folder itself is missing. Create and
  // erase must answer alike, and none of them may create the folder.
  EXPECT_EQ(DosIOResult(), 3);
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 3);
  DosErase(f);
  EXPECT_EQ(DosIOResult(), 3);
  EXPECT_FALSE(HostExists("absent"));
}

TEST_F(Faults, AMissingCurrentDriveFolderReportsThatDrive) {
  gFolderToMake = Host("e-drive");
  DosMapDrive('E', gFolderToMake.c_str());
  // The folder exists just long enough for the drive to be selected, then disappears while it is
  // the current one.
  std::filesystem::create_directories(gFolderToMake);
  DosSetDrive('E');
  ASSERT_EQ(DosIOResult(), 0);
  std::filesystem::remove(gFolderToMake);
  DosSetCriticalErrorHook(MountingHook);
  DosFile f{};
  // The name carries no drive letter, so the condition must report the current drive E, number 4.
  DosBind(f, "X.DAT");
  DosTextRewrite(f);
  EXPECT_EQ(DosIOResult(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  ExpectDiskError(gSeen[0], 4, 2);
  DosClose(f);
  EXPECT_TRUE(HostExists("e-drive/X.DAT"));
}

TEST_F(Faults, EioIsAReadOrWriteFaultAndTheRetrySucceeds) {
  DosSetCriticalErrorHook(RecordingHook);
  // A drive letter other than the current one shows that the condition reports the drive of the
  // file.
  DosMapDrive('F', root.c_str());
  WriteHost("REC.DAT", "0123456789");
  DosFile f{};
  DosBind(f, "F:\\REC.DAT");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  // The fault is spent on the first attempt. The hook returns, the operation is retried, and the
  // caller sees success with one question recorded: code 11 for a read, code 10 for a write.
  AddErrno(FaultRead, EIO);
  char buf[10] = {};
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  ASSERT_EQ(gSeen.size(), 1u);
  ExpectDiskError(gSeen[0], 5, 11);

  AddErrno(FaultWrite, EIO);
  DosSeek(f, 1);
  DosBlockWrite(f, "ABCDEFGHIJ", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  ASSERT_EQ(gSeen.size(), 2u);
  ExpectDiskError(gSeen[1], 5, 10);
  DosClose(f);
  EXPECT_EQ(ReadHost("REC.DAT"), "0123456789ABCDEFGHIJ");
}

TEST_F(Faults, AReadOnlyFileSystemIsWriteProtected) {
  DosSetCriticalErrorHook(RecordingHook);
  AddErrno(FaultCreate, EROFS);
  DosFile f{};
  DosBind(f, "NEW.WD2");
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 0);
  ASSERT_EQ(gSeen.size(), 1u);
  // Code 0 stands for write protected and drive 2 is C, the current drive of a name without a
  // letter.
  ExpectDiskError(gSeen[0], 2, 0);
  DosClose(f);
  EXPECT_TRUE(HostExists("NEW.WD2"));
}

// On a read-only file system the file opens for reading; its first write is write protected.
TEST_F(Faults, AFileOnAReadOnlyFileSystemOpensForReadingOnly) {
  WriteHost("OLD.WDX", "0123456789");
  // Refuses the first attempt to open the file. The layer must then fall back to opening it for
  // reading, so the reset still succeeds.
  AddErrno(FaultOpen, EROFS);
  DosFile f{};
  DosBind(f, "OLD.WDX");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  char buf[10];
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosSeek(f, 0);
  DosBlockWrite(f, "ABCDEFGHIJ", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 5);  // no hook yet
  // While the medium stays read-only every retry is asked again; this hook gives up after
  // three questions by removing itself, so the next raise fails the operation.
  DosSetCriticalErrorHook(GiveUpAfterThreeHook);
  DosBlockWrite(f, "ABCDEFGHIJ", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 5);
  // The third question is asked while the hook is still set. The retry after it raises the
  // condition again, finds no hook, and the write ends with 5.
  ASSERT_EQ(gSeen.size(), 3u);
  ExpectDiskError(gSeen[0], 2, 0);
  DosClose(f);
  EXPECT_EQ(ReadHost("OLD.WDX"), "0123456789");
}

TEST_F(Faults, InjectedCriticalConditionsAreRaisedTheirTimesThenTheOperationGoesOn) {
  DosSetCriticalErrorHook(RecordingHook);
  DosFile f{};
  OpenRecordFile(f);
  Fault fault = FaultOn(FaultWrite, "REC.DAT", 1);
  // Zero is a real condition here, write protected, and does not mean that none is set.
  fault.critical = 0;
  fault.criticalTimes = 2;
  FaultAdd(fault);
  DosBlockWrite(f, "ABCDEFGHIJ", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  // Both raises belong to a single write: after the second the write proceeds and stores the full
  // record.
  ASSERT_EQ(gSeen.size(), 2u);
  ExpectDiskError(gSeen[0], 2, 0);
  ExpectDiskError(gSeen[1], 2, 0);
  DosClose(f);
  EXPECT_EQ(ReadHost("REC.DAT"), "ABCDEFGHIJ");
}

struct CriticalCase {
  FaultOp op;
  int critical;
  uint16_t code;  // without a hook
};

// In these rows the code follows the condition and not the operation: 0 gives 5 for both a write
// and an erase, 2 gives 3 for both a create and a seek, and 10 gives 101 for both a write and a
// close.
const CriticalCase CriticalCases[] = {
    {FaultWrite, 0, 5}, {FaultCreate, 2, 3}, {FaultRead, 11, 100}, {FaultWrite, 10, 101},
    {FaultOpen, 12, 5}, {FaultSeek, 2, 3},   {FaultErase, 0, 5},   {FaultClose, 10, 101},
};

TEST_F(Faults, InjectedCriticalConditionsWithoutAHookFailWithTheMatchingCode) {
  std::string host = Host("REC.DAT");
  for (const CriticalCase& c : CriticalCases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " critical " + std::to_string(c.critical));
    FaultReset();
    // RunOp may open the file first, but that open matches none of the kinds that need it, so the
    // fault waits for the operation under test.
    Fault fault = FaultOn(c.op, "", 1);
    fault.critical = c.critical;
    FaultAdd(fault);
    EXPECT_EQ(RunOp(c.op, host), c.code);
  }
}

}  // namespace
