// Data files: layout on disk, record numbers and the free chain, counts, opening and closing.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

// Checks the data file layer by comparing the handle's counters and the raw bytes on disk after
// creating, adding, deleting, reopening and closing. Record 0 is the header: first free record at
// byte 0, free count at 4, an index root at 8 and the record length at 12, each lowest byte first.
// Deleted records form a chain through their first four bytes, and AddRec takes from that chain
// before it lengthens the file. The header on disk lags behind the handle until CloseFile, so
// tests read the file either after closing or through WrittenBytes.
std::vector<uint8_t> Record(uint16_t len, uint8_t fill) { return std::vector<uint8_t>(len, fill); }

class DataFileTest : public StoreTest {
 protected:
  DataFileHandle f{};

  // The buffer takes its length from the open handle, so f must have been made or opened first. n
  // starts at -99 so that an AddRec that sets nothing cannot pass for a real record number.
  int32_t Add(uint8_t fill) {
    std::vector<uint8_t> rec = Record(f.RecSize, fill);
    std::memset(rec.data(), 0, 4);  // a record in use holds 0 in its first four bytes
    int32_t n = -99;
    AddRec(f, n, rec.data());
    return n;
  }
};

// FileRecCount includes the header and UsedRecCount does not, hence 1 and 0 for a new file. The
// first free record is -1, stored as four FF bytes, and 218 is 0xDA in byte 12.
TEST_F(DataFileTest, NewFileIsOneHeaderRecord) {
  MakeFile(f, "MASTER.WD2", 218);
  EXPECT_TRUE(StoreOK);
  EXPECT_EQ(StoreError, 0);
  EXPECT_EQ(FileRecCount(f), 1);
  EXPECT_EQ(UsedRecCount(f), 0);
  CloseFile(f);

  std::vector<uint8_t> expected(218, 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = 0xDA;
  EXPECT_EQ(ReadBytes(Path("MASTER.WD2")), expected);
  EXPECT_EQ(OpDepth, 0);
  EXPECT_EQ(InnerOpName.len, 0);
}

// The bytes are read while the file is still open, so this covers the write made by MakeFile and
// not the one made by CloseFile. A length of 14 leaves just the header fields, with no padding.
TEST_F(DataFileTest, HeaderIsOnDiskRightAfterMakeFile) {
  MakeFile(f, "A.DAT", 14);
  std::vector<uint8_t> bytes = WrittenBytes("A.DAT");
  ASSERT_EQ(bytes.size(), 14u);
  EXPECT_EQ(Int32At(bytes, 0), -1);
  EXPECT_EQ(Int32At(bytes, 4), 0);
  EXPECT_EQ(Int32At(bytes, 8), 0);
  EXPECT_EQ(UInt16At(bytes, 12), 14);
  CloseFile(f);
}

TEST_F(DataFileTest, MakeFileReplacesAnExistingFile) {
  WriteBytes(Path("A.DAT"), std::vector<uint8_t>(5000, 0x55));
  MakeFile(f, "A.DAT", 20);
  CloseFile(f);
  EXPECT_EQ(ReadBytes(Path("A.DAT")).size(), 20u);
}

TEST_F(DataFileTest, RecordsAreNumberedFromOneAndWrittenWhole) {
  MakeFile(f, "A.DAT", 20);
  EXPECT_EQ(Add(0x11), 1);
  EXPECT_EQ(Add(0x22), 2);
  EXPECT_EQ(FileRecCount(f), 3);
  EXPECT_EQ(UsedRecCount(f), 2);

  std::vector<uint8_t> back(20, 0);
  GetRec(f, 2, back.data());
  EXPECT_EQ(back[4], 0x22);
  EXPECT_EQ(back[19], 0x22);

  std::vector<uint8_t> changed = Record(20, 0x33);
  PutRec(f, 1, changed.data());
  EXPECT_EQ(FileRecCount(f), 3);  // PutRec does not count records
  CloseFile(f);

  // Record n starts at n * 20, so record 1 fills bytes 20 to 39. Byte 44 is the first fill byte of
  // record 2, after its four zero bytes, and shows that PutRec left the neighbour alone.
  std::vector<uint8_t> bytes = ReadBytes(Path("A.DAT"));
  ASSERT_EQ(bytes.size(), 60u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 40), changed);
  EXPECT_EQ(bytes[44], 0x22);
}

TEST_F(DataFileTest, DeletedRecordIsTakenAgainFirst) {
  MakeFile(f, "A.DAT", 20);
  for (int i = 1; i <= 6; ++i) Add(static_cast<uint8_t>(i));
  int32_t freeBefore = f.FreeCount;
  DeleteRec(f, 5);
  // Seven records less the header and one free record leave five in use. The next Add must return
  // 5 and leave the file at seven records.
  EXPECT_EQ(UsedRecCount(f), 5);
  EXPECT_EQ(Add(0x55), 5);
  EXPECT_EQ(f.FreeCount, freeBefore);
  EXPECT_EQ(FileRecCount(f), 7);
  CloseFile(f);
}

// Deleting 3 and then 7 makes 7 the head, linked to 3, which ends the chain with -1. Adding takes
// 7, then 3, and only with the chain empty does it append record 9.
TEST_F(DataFileTest, FreeChainIsLastInFirstOut) {
  MakeFile(f, "A.DAT", 20);
  for (int i = 1; i <= 8; ++i) Add(static_cast<uint8_t>(i));
  DeleteRec(f, 3);
  DeleteRec(f, 7);
  EXPECT_EQ(f.FirstFree, 7);
  EXPECT_EQ(f.FreeCount, 2);
  EXPECT_EQ(UsedRecCount(f), 6);

  // The links are on disk at once; the header only at CloseFile.
  std::vector<uint8_t> bytes = WrittenBytes("A.DAT");
  EXPECT_EQ(Int32At(bytes, 3 * 20), -1);  // the first deletion links to "no record"
  EXPECT_EQ(Int32At(bytes, 7 * 20), 3);
  EXPECT_EQ(Int32At(bytes, 0), -1);
  EXPECT_EQ(Int32At(bytes, 4), 0);

  EXPECT_EQ(Add(0x70), 7);
  EXPECT_EQ(Add(0x30), 3);
  EXPECT_EQ(f.FirstFree, -1);
  EXPECT_EQ(Add(0x90), 9);
  EXPECT_EQ(UsedRecCount(f), 9);
  CloseFile(f);
}

TEST_F(DataFileTest, CloseWritesTheHeaderOfTheChain) {
  MakeFile(f, "A.DAT", 16);
  for (int i = 1; i <= 4; ++i) Add(static_cast<uint8_t>(i));
  DeleteRec(f, 2);
  DeleteRec(f, 4);
  CloseFile(f);
  std::vector<uint8_t> bytes = ReadBytes(Path("A.DAT"));
  // The header and four records of 16 bytes make 80; deleting does not shorten the file.
  ASSERT_EQ(bytes.size(), 80u);
  EXPECT_EQ(Int32At(bytes, 0), 4);
  EXPECT_EQ(Int32At(bytes, 4), 2);
  EXPECT_EQ(Int32At(bytes, 8), 0);
  EXPECT_EQ(UInt16At(bytes, 12), 16);
  EXPECT_EQ(bytes[14], 0);
  EXPECT_EQ(bytes[15], 0);

  // The chain has to survive reopening: 5 records less the header and 2 free ones leave 2 in use,
  // and the freed numbers 4 and 2 are handed out before the new number 5.
  OpenFile(f, "A.DAT", 16);
  ASSERT_TRUE(StoreOK);
  EXPECT_EQ(FileRecCount(f), 5);
  EXPECT_EQ(UsedRecCount(f), 2);
  EXPECT_EQ(Add(0x44), 4);
  EXPECT_EQ(Add(0x22), 2);
  EXPECT_EQ(Add(0x55), 5);
  CloseFile(f);
}

TEST_F(DataFileTest, OpenFileMissingIsReportedToTheCaller) {
  // A leftover value is planted so that the check below can tell a cleared handle from one that
  // was never touched.
  f.RecCount = 1234;
  OpenFile(f, "NOSUCH.DAT", 218);
  EXPECT_FALSE(StoreOK);
  EXPECT_EQ(StoreError, 2);
  EXPECT_EQ(f.RecCount, 0);  // the handle was cleared
  EXPECT_EQ(OpDepth, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "nothing may be written";
  EXPECT_EQ(MemConsoleSounds().size(), 0u);
}

TEST_F(DataFileTest, OpenFileMissingPathGivesItsCode) {
  OpenFile(f, "C:\\NODIR\\A.DAT", 218);
  EXPECT_FALSE(StoreOK);
  EXPECT_EQ(StoreError, 3);
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(DataFileTest, MakeFileThatCannotBeCreatedIsReportedToTheCaller) {
  // The fault hits the first creation of A.DAT only, so the second MakeFile goes through. A
  // refused creation shows in StoreOK alone: StoreError stays 0 and no report file is written.
  AddFault(FaultCreate, "A.DAT", 1, EACCES);
  MakeFile(f, "A.DAT", 218);
  EXPECT_FALSE(StoreOK);
  EXPECT_EQ(StoreError, 0);
  EXPECT_EQ(OpDepth, 0);
  EXPECT_FALSE(Exists("DBSTORE.ERR"));
  // A later success sets StoreOK again.
  MakeFile(f, "A.DAT", 218);
  EXPECT_TRUE(StoreOK);
  CloseFile(f);
}

TEST_F(DataFileTest, OnlyReadFileIsClosedWithItsHeaderRewritten) {
  // A header with HeaderRoot 77 and junk behind the 14 header bytes.
  std::vector<uint8_t> bytes(3 * 20, 0xAB);
  std::vector<uint8_t> head = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 77, 0, 0, 0, 20, 0};
  std::copy(head.begin(), head.end(), bytes.begin());
  WriteBytes(Path("A.DAT"), bytes);

  OpenFile(f, "A.DAT", 20);
  ASSERT_TRUE(StoreOK);
  EXPECT_EQ(StoreError, 0);
  EXPECT_EQ(f.HeaderRoot, 77);
  EXPECT_EQ(FileRecCount(f), 3);
  std::vector<uint8_t> rec(20);
  GetRec(f, 2, rec.data());
  EXPECT_EQ(rec[0], 0xAB);
  CloseFile(f);

  // Closing rewrites the whole header record even though nothing was changed: the root value 77 is
  // kept, the six bytes behind the fields become zero, and record 1 from byte 20 on is untouched.
  std::vector<uint8_t> after = ReadBytes(Path("A.DAT"));
  ASSERT_EQ(after.size(), 60u);
  EXPECT_EQ(Int32At(after, 8), 77);
  for (int i = 14; i < 20; ++i) EXPECT_EQ(after[i], 0) << "header byte " << i;
  EXPECT_EQ(after[20], 0xAB);
}

TEST_F(DataFileTest, PartialTrailingRecordIsNotCounted) {
  // 47 bytes divided by 20 gives two whole records, the header and one more; the last 7 bytes are
  // ignored.
  std::vector<uint8_t> bytes(2 * 20 + 7, 0);
  std::vector<uint8_t> head = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 20, 0};
  std::copy(head.begin(), head.end(), bytes.begin());
  WriteBytes(Path("A.DAT"), bytes);
  OpenFile(f, "A.DAT", 20);
  EXPECT_EQ(FileRecCount(f), 2);
  CloseFile(f);
}

TEST_F(DataFileTest, LongNameIsCutTo66Characters) {
  // 62 letters and ".DAT" make exactly 66 characters, so the cut removes the four X and nothing
  // else.
  std::string name = std::string(62, 'N') + ".DAT" + "XXXX";  // 70 characters
  ASSERT_EQ(name.size(), 70u);
  MakeFile(f, name.c_str(), 20);
  ASSERT_TRUE(StoreOK);
  EXPECT_EQ(TextView(f.Name), name.substr(0, 66));
  CloseFile(f);
  EXPECT_TRUE(Exists(name.substr(0, 66)));
  EXPECT_FALSE(Exists(name));
}

TEST_F(DataFileTest, LongNameIsReportedCut) {
  std::string name = std::string(70, 'L');
  MakeFile(f, name.c_str(), 20);
  ASSERT_TRUE(StoreOK);
  std::vector<uint8_t> rec(20);
  // The new file holds only its header, so reading record 1 is fatal. The handle is then given up
  // with Abandon instead of being closed.
  ExpectFatal([&] { GetRec(f, 1, rec.data()); });
  std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], "File: " + name.substr(0, 66));
  Abandon(f);
}

TEST_F(DataFileTest, BoundaryRecordLengthsAreAccepted) {
  // 14 is the smallest length that still holds all the header fields. With no records added, the
  // closed file is exactly one record long.
  for (uint16_t len : {uint16_t(14), uint16_t(218)}) {
    MakeFile(f, "A.DAT", len);
    EXPECT_TRUE(StoreOK) << len;
    CloseFile(f);
    OpenFile(f, "A.DAT", len);
    EXPECT_TRUE(StoreOK) << len;
    EXPECT_EQ(f.RecSize, len);
    CloseFile(f);
    EXPECT_EQ(ReadBytes(Path("A.DAT")).size(), len);
  }
  EXPECT_FALSE(Exists("DBSTORE.ERR"));
}

}  // namespace
