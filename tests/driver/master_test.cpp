// Tests of stage 1: MASTER.WDX to MASTER.WD2, record by record, and its failures.
#include <cerrno>
#include <cstdio>

#include "driver/stages.h"
#include "legacy/legacy.h"
#include "tests/support/stages_fixture.h"

namespace {

// Converts small hand-made MASTER.WDX images and compares the new file, the console rows and the
// old file with what is expected. WriteOld plants an image and returns its bytes,
// ConvertMasterFile finds both files through name globals, and OldData and NewData cut the same
// 214 data bytes out of both formats. The failure tests plant a bad file or a fault first, because
// the stage then ends the program inside the call, and look at rows and files afterwards.
class MasterTest : public StagesTest {
 protected:
  Bytes WriteOld(const std::vector<uint16_t>& statuses, uint32_t seed = 3) {
    Bytes b = OldMasterImage(statuses, seed);
    WriteBytes(Old("MASTER.WDX"), b);
    return b;
  }
  Bytes NewFile() { return ReadBytes(New("MASTER.WD2")); }
};

// The data bytes 2-215 of old record `r`, as they must appear at bytes 4-217 of a new one.
Bytes OldData(const Bytes& old, size_t r) {
  // Record 0 is the header, so data records count from 1. The 2-byte status word in front is left
  // out: record 1 gives bytes 218 to 431 of the old file.
  return Bytes(old.begin() + static_cast<long>(r * OldRec + 2),
               old.begin() + static_cast<long>((r + 1) * OldRec));
}
Bytes NewData(const Bytes& neu, size_t r) {
  return Bytes(neu.begin() + static_cast<long>(r * NewRec + 4),
               neu.begin() + static_cast<long>((r + 1) * NewRec));
}

struct StatusCase {
  const char* why;
  // Status words of old records 1, 2, ...: 0 means in use, and the non-zero values used here count
  // as deleted.
  std::vector<uint16_t> statuses;
  std::vector<size_t> oldOfNew;  // for new records 1, 2, ... in use: the old record number
  size_t newRecords;             // header included
  int32_t firstFree;
  // Header bytes 4-7 of the new file; 1 in the cases where the last old record is deleted, else 0.
  int32_t freeCount;
};

TEST_F(MasterTest, StatusWordsDecideWhatArrivesAndWhere) {
  // A deleted record keeps its new number open until the next record in use takes it. For 0 1 0,
  // old record 1 becomes new 1, old 2 holds number 2, and old 3 takes that number over: three
  // records with the header. For 0 0 5 nothing follows, so number 3 stays in the file as the free
  // record and there are four.
  const StatusCase cases[] = {
      {"header only", {}, {}, 1, -1, 0},
      {"0 1 0: the deleted number is taken over", {0, 1, 0}, {1, 3}, 3, -1, 0},
      {"0 0 5: the last one deleted stays free", {0, 0, 5}, {1, 2}, 4, 3, 1},
      {"3 3 3: one free record", {3, 3, 3}, {}, 2, 1, 1},
      {"-1 counts as deleted", {0xFFFF, 0, 0xFFFF, 0xFFFF, 0}, {2, 5}, 3, -1, 0},
      {"a run of deleted records shares one number",
       {0, 2, 9, 0x8000, 0, 1, 0},
       {1, 5, 7},
       4,
       -1,
       0},
      {"all in use", {0, 0, 0, 0}, {1, 2, 3, 4}, 5, -1, 0},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.why);
    StoreInit();
    Bytes old = WriteOld(c.statuses);
    ConvertMasterFile();
    Bytes neu = NewFile();
    ASSERT_EQ(neu.size(), c.newRecords * NewRec);
    EXPECT_EQ(Int32At(neu, 0), c.firstFree);
    EXPECT_EQ(Int32At(neu, 4), c.freeCount);
    EXPECT_EQ(Int32At(neu, 8), 0);
    EXPECT_EQ(UInt16At(neu, 12), 218);
    EXPECT_EQ(ActiveRecordCount, static_cast<int32_t>(c.oldOfNew.size()));
    for (size_t n = 1; n <= c.oldOfNew.size(); ++n) {
      // A record in use starts with 0; a free one has its chain link there, -1 at the end.
      EXPECT_EQ(Int32At(neu, n * NewRec), 0) << "new record " << n;
      EXPECT_EQ(NewData(neu, n), OldData(old, c.oldOfNew[n - 1])) << "new record " << n;
    }
    if (c.freeCount == 1) {
      EXPECT_EQ(Int32At(neu, static_cast<size_t>(c.firstFree) * NewRec), -1)
          << "the only free record ends the chain";
    }
  }
}

TEST_F(MasterTest, OldFileChangesOnlyInHeaderBytes6And7) {
  Bytes before = WriteOld({0, 7, 7, 0, 0, 1});
  ConvertMasterFile();
  Bytes after = ReadBytes(Old("MASTER.WDX"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    if (i == 6 || i == 7) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  // Six old records, deleted ones included, and the header make 7.
  EXPECT_EQ(UInt16At(after, 6), 7);
}

TEST_F(MasterTest, ProgressTextOnRow19) {
  WriteOld({0});
  ConvertMasterFile();
  EXPECT_EQ(Row(19), "     Converting data file C:\\OLD\\MASTER.WDX to C:\\NEW\\MASTER.WD2 ...");
  EXPECT_EQ(Row(20), "");
}

TEST_F(MasterTest, LongProgressTextIsCutTo80AndRunsOnToRow20) {
  WriteOld({0});
  // ".\" components keep the names valid while making them long.
  TextSet(OldMasterName, "C:\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\OLD\\MASTER.WDX");
  TextSet(NewMasterName, "C:\\.\\.\\.\\.\\.\\.\\.\\.\\.\\.\\NEW\\MASTER.WD2");
  ConvertMasterFile();
  std::string text = "Converting data file " + std::string(TextView(OldMasterName)) + " to " +
                     std::string(TextView(NewMasterName)) + " ... ";
  ASSERT_GT(text.size(), 80u);
  // The text starts in column 6, so 75 characters fill row 19 up to column 80 and the last 5 of
  // the 80 go on at the left edge of row 20.
  EXPECT_EQ(MemConsoleRow(19), "     " + text.substr(0, 75));
  EXPECT_EQ(Row(20), text.substr(75, 5));
  EXPECT_EQ(ActiveRecordCount, 1);
}

TEST_F(MasterTest, MissingOldFileEndsWithCouldNotOpen) {
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_EQ(Row(25), "Could not open C:\\OLD\\MASTER.WDX");
  EXPECT_FALSE(Exists(New("MASTER.WD2")));
}

TEST_F(MasterTest, EmptyOldFileEndsWithTheAbortReport) {
  // A file that exists but holds no bytes gets a different ending from a missing one: a report on
  // rows 2-4 naming record 0, not a line on row 25.
  WriteBytes(Old("MASTER.WDX"), {});
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_EQ(Row(2), "DATA-file I/O error 153");
  EXPECT_EQ(Row(3), "File C:\\OLD\\MASTER.WDX Record 0");
  EXPECT_EQ(Row(4), "Program aborted");
  EXPECT_FALSE(Exists(New("MASTER.WD2")));
  EXPECT_EQ(ReadBytes(Old("MASTER.WDX")).size(), 0u);
}

TEST_F(MasterTest, OverLongOldFileIsRefusedBeforeAnythingIsWritten) {
  WriteBytes(Old("MASTER.WDX"), OldMasterImage({}));
  // Here truncate lengthens the file with zero bytes, to 32769 records of 216 bytes or 7,078,104
  // bytes.
  ASSERT_EQ(truncate(Old("MASTER.WDX").c_str(), 32769L * 216), 0);
  Bytes before = ReadBytes(Old("MASTER.WDX"));
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_EQ(Row(2), "DATA-file I/O error 255");
  EXPECT_EQ(Row(3), "File C:\\OLD\\MASTER.WDX Record 0");
  EXPECT_EQ(Row(4), "Program aborted");
  EXPECT_EQ(Row(19), "") << "no progress text: the stage never got going";
  EXPECT_FALSE(Exists(New("MASTER.WD2")));
  EXPECT_EQ(ReadBytes(Old("MASTER.WDX")), before);
}

TEST_F(MasterTest, NewFileThatCannotBeCreatedEndsWithCouldNotCreate) {
  Bytes before = WriteOld({0, 0});
  AddFault(FaultCreate, "MASTER.WD2", 1, EACCES);
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_EQ(Row(25), "Could not create C:\\NEW\\MASTER.WD2");
  EXPECT_FALSE(Exists(New("MASTER.WD2")));
  // Bytes 6 and 7 are compared too: the old header must stay untouched until the new file could be
  // created.
  EXPECT_EQ(ReadBytes(Old("MASTER.WDX")), before);
}

TEST_F(MasterTest, WriteFailureInTheMiddleEndsWithTheStoreReport) {
  Bytes before = WriteOld({0, 0, 0, 0, 0});
  // Write 1 is the header at creation, writes 2 and 3 are records 1 and 2; write 4 fails.
  Fault f = FaultOn(FaultWrite, "MASTER.WD2", 4);
  f.shortBytes = 10;
  FaultAdd(f);
  KeyForStoreReport();
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_NE(MemConsoleRow(18).find("Record Store Error"), std::string::npos);
  EXPECT_NE(MemConsoleRow(20).find("101"), std::string::npos) << MemConsoleRow(20);
  EXPECT_TRUE(Exists(root + "/DBSTORE.ERR"));
  // What was written stays: the header of creation and the records before the failure.
  Bytes neu = NewFile();
  // A minimum, as the failing write may leave some bytes behind record 2.
  ASSERT_GE(neu.size(), 3 * NewRec);
  EXPECT_EQ(Int32At(neu, 0), -1);
  EXPECT_EQ(NewData(neu, 1), OldData(before, 1));
  EXPECT_EQ(NewData(neu, 2), OldData(before, 2));
  EXPECT_EQ(ReadBytes(Old("MASTER.WDX")), before)
      << "the old header is written back only at the end";
}

TEST_F(MasterTest, CloseFailureOfTheNewFileEndsWithTheStoreReport) {
  WriteOld({0, 0});
  AddFault(FaultClose, "MASTER.WD2", 1, EIO);
  KeyForStoreReport();
  EXPECT_EQ(ExitCodeOfEnding([] { ConvertMasterFile(); }), 0);
  EXPECT_NE(MemConsoleRow(18).find("Record Store Error"), std::string::npos);
  // Two records and the header make 3, so the old header had been written back before the new file
  // failed to close.
  EXPECT_EQ(UInt16At(ReadBytes(Old("MASTER.WDX")), 6), 3) << "the old file was closed before";
}

}  // namespace
