// Tests of stage 2: INDEX1.WD2 and INDEX2.WD2 rebuilt from MASTER.WD2, and its failures.
#include <cerrno>
#include <cstdio>

#include "driver/stages.h"
#include "tests/driver/reference_keys.h"
#include "tests/support/stages_fixture.h"
#include "tests/support/index_reader.h"

namespace {

// Runs RebuildIndexes on hand-made MASTER.WD2 images and compares the entries read back from both
// index files with expected keys and record numbers. Building the image without the store keeps a
// store fault from cancelling itself out between writing and reading. The failure tests queue a
// fault on one file operation, expect the run to end, and check the report as well as what each
// file holds at that moment.
struct MasterRec {
  int32_t status;  // 0 in use; a free record holds its chain link
  std::string first;
  std::string second;
  int firstLengthByte = -1;  // to put a length byte beyond the characters used
};

// MASTER.WD2 written byte by byte in the store's layout, without the store.
Bytes NewMasterImage(const std::vector<MasterRec>& recs) {
  // Record 0 is the header, so the image has one record more than the list, and list entry r - 1
  // lies at r * NewRec.
  Bytes b((recs.size() + 1) * NewRec, 0);
  int32_t firstFree = -1, freeCount = 0;
  for (size_t r = 1; r <= recs.size(); ++r) {
    size_t at = r * NewRec;
    uint32_t s = static_cast<uint32_t>(recs[r - 1].status);
    // Lowest byte first; going through uint32_t makes a status of -1 come out as four FF bytes.
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(s >> (8 * i));
    // Letters instead of zeros fill the record before the texts go in, so a read beyond a text's
    // length would put stray letters into a key. The texts must be placed after this loop.
    for (size_t i = 4; i < NewRec; ++i) b[at + i] = static_cast<uint8_t>('a' + i % 26);
    PutText(b, at + 4, recs[r - 1].first, recs[r - 1].firstLengthByte);
    PutText(b, at + 155, recs[r - 1].second);
    if (recs[r - 1].status != 0) {
      // The last free record in the list becomes the head. With record 2 alone free, the header
      // gets head 2 and count 1.
      firstFree = static_cast<int32_t>(r);
      ++freeCount;
    }
  }
  for (int i = 0; i < 4; ++i) {
    b[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(firstFree) >> (8 * i));
    b[4 + static_cast<size_t>(i)] =
        static_cast<uint8_t>(static_cast<uint32_t>(freeCount) >> (8 * i));
  }
  PutWord(b, 12, 218);
  return b;
}

class IndexRebuildTest : public StagesTest {
 protected:
  // The 5 and the 14 match the longest keys: five name characters, and nine ZIP characters
  // followed by those five.
  IndexContents Index1() { return ReadIndex(New("INDEX1.WD2"), 5); }
  IndexContents Index2() { return ReadIndex(New("INDEX2.WD2"), 14); }
};

TEST_F(IndexRebuildTest, HeaderOnlyMasterGivesTwoEmptyIndexes) {
  WriteBytes(New("MASTER.WD2"), NewMasterImage({}));
  RebuildIndexes();
  // The size of an index without entries; the failure tests use the same two sizes to recognise an
  // index that was created but not yet filled.
  EXPECT_EQ(ReadBytes(New("INDEX1.WD2")).size(), 677u);
  EXPECT_EQ(ReadBytes(New("INDEX2.WD2")).size(), 1109u);
  IndexContents i1 = Index1(), i2 = Index2();
  EXPECT_EQ(i1.root, 0);
  EXPECT_EQ(i2.root, 0);
  EXPECT_TRUE(i1.entries.empty());
  EXPECT_TRUE(i2.entries.empty());
}

TEST_F(IndexRebuildTest, KeysOfRecordsInUseWithTheirNumbers) {
  // The position in this list, counted from 1, is the record number expected in the indexes; the
  // skipped free record still uses up number 2.
  std::vector<MasterRec> recs = {
      {0, "van der Berg", "1 23"},
      {-1, "Deleted", "99999"},  // a free record: skipped
      {0, "Smith", "1 23"},
      {0, "smith", "1 23"},  // same keys as record 3: both go in, in record order
      {0, "", "k1a 0b1"},    // empty name; lower case stays in the ZIP part
      {0, std::string(29, ' ') + "ABCDEFGHIJ", "1 2 3 4 5", 40},  // 30 used, then stripped
      {0, "J O N E S W", "021341234"},
  };
  WriteBytes(New("MASTER.WD2"), NewMasterImage(recs));
  Bytes masterBefore = ReadBytes(New("MASTER.WD2"));
  RebuildIndexes();
  std::vector<IndexEntry> want1 = {{"", 5},      {"A", 6},     {"JONES", 7},
                                   {"SMITH", 3}, {"SMITH", 4}, {"VANDE", 1}};
  // Keys sort by character code: 12345A comes before 123SMITH because 4 is below S, and the
  // lower-case k comes last.
  std::vector<IndexEntry> want2 = {{"021341234JONES", 7}, {"12345A", 6},   {"123SMITH", 3},
                                   {"123SMITH", 4},       {"123VANDE", 1}, {"k1a0b1", 5}};
  EXPECT_EQ(Index1().entries, want1);
  EXPECT_EQ(Index2().entries, want2);
  EXPECT_EQ(ReadBytes(New("MASTER.WD2")), masterBefore) << "MASTER.WD2 is only read";
}

TEST_F(IndexRebuildTest, ManyRecordsSplitPagesAndReadBackInOrder) {
  std::vector<MasterRec> recs;
  const char* names[] = {"Baker", "adams", "van Dyke", "Ng", "O'Brien", "Zed", "M\x81ller"};
  for (int i = 0; i < 1500; ++i) {
    // Records 6, 17, 28 and so on are free, so free records are spread over the whole file and
    // must leave gaps in the numbers.
    int32_t status = (i % 11 == 5) ? -1 : 0;
    // The multiplier scatters the ZIP codes between 10000 and 99999, so keys for the second index
    // do not arrive in sorted order.
    std::string zip = std::to_string(10000 + (i * 7919) % 90000);
    // Few names for 1500 records give long runs of equal keys in the first index, where the record
    // number has to settle the order.
    recs.push_back({status, names[i % 7] + std::string(i % 3 == 0 ? "" : " x"), zip});
  }
  WriteBytes(New("MASTER.WD2"), NewMasterImage(recs));
  RebuildIndexes();
  std::vector<IndexEntry> want1, want2;
  for (size_t r = 1; r <= recs.size(); ++r) {
    if (recs[r - 1].status != 0) continue;
    want1.push_back({ReferenceKey1(recs[r - 1].first), static_cast<int32_t>(r)});
    want2.push_back(
        {ReferenceKey2(recs[r - 1].first, recs[r - 1].second), static_cast<int32_t>(r)});
  }
  std::sort(want1.begin(), want1.end(), EntryBefore);
  std::sort(want2.begin(), want2.end(), EntryBefore);
  IndexContents i1 = Index1(), i2 = Index2();
  // Without this check the test could pass on a single page and prove nothing about splitting.
  EXPECT_GT(i1.pages, 1u) << "enough entries to split the root";
  EXPECT_EQ(i1.entries, want1);
  EXPECT_EQ(i2.entries, want2);
}

TEST_F(IndexRebuildTest, ProgressTextOnRow20LeavesTheCursorBehindIt) {
  WriteBytes(New("MASTER.WD2"), NewMasterImage({{0, "Lee", "12345"}}));
  RebuildIndexes();
  EXPECT_EQ(Row(20), "     Building indexes ...");
  // The text ends in column 25, so column 26 stays blank before the cursor.
  EXPECT_EQ(ConWhereX(), 27);
  EXPECT_EQ(ConWhereY(), 20);
}

TEST_F(IndexRebuildTest, MissingMasterEndsWithCannotOpen) {
  EXPECT_EQ(ExitCodeOfEnding([] { RebuildIndexes(); }), 0);
  EXPECT_EQ(Row(25), "Cannot open C:\\NEW\\MASTER.WD2");
  // The master is opened before an index is created, so a missing master leaves no empty index
  // behind.
  EXPECT_FALSE(Exists(New("INDEX1.WD2")));
}

// The store's report of a failure, on the screen and in DBSTORE.ERR: the error with its text,
// the file and record, and the store operation that failed.
void ExpectStoreReport(const std::string& root, const std::string& error, const std::string& file,
                       int record, const std::string& operation) {
  EXPECT_NE(MemConsoleRow(18).find(" Record Store Error "), std::string::npos) << MemScreenText();
  // Padding and then cutting to 69 compares the full width of the line, so leftovers behind the
  // text would fail. "100: Disk read error" with its two leading blanks takes 22 cells, followed
  // by 47 blanks.
  EXPECT_EQ(MemConsoleRow(20).substr(5, 69), ("  " + error + std::string(69, ' ')).substr(0, 69))
      << MemScreenText();
  EXPECT_EQ(MemConsoleRow(22).substr(20, 36), "See DBSTORE.ERR for more information");
  Bytes b = ReadBytes(root + "/DBSTORE.ERR");
  std::vector<std::string> lines = CrLfLines(std::string(b.begin(), b.end()), "<no CR LF>");
  // Must be an ASSERT, because the lines below index up to 7; it leaves this helper but not the
  // calling test.
  ASSERT_EQ(lines.size(), 8u) << std::string(b.begin(), b.end());
  // Only the start is compared, since the time that follows changes with each run.
  EXPECT_EQ(lines[0].rfind("Record Store Fatal Error generated at  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "Error " + error);
  EXPECT_EQ(lines[4], "File: " + file);
  EXPECT_EQ(lines[5], "Record: " + std::to_string(record));
  // The spelling has to match the report's own text letter for letter.
  EXPECT_EQ(lines[7], "Error occured in procedure/function " + operation);
}

TEST_F(IndexRebuildTest, IndexThatCannotBeCreatedEndsWithTheStoreReport) {
  WriteBytes(New("MASTER.WD2"), NewMasterImage({{0, "Lee", "12345"}}));
  // Fails the first create of INDEX2.WD2; the store reports EACCES as error 5.
  AddFault(FaultCreate, "INDEX2.WD2", 1, EACCES);
  KeyForStoreReport();
  EXPECT_EQ(ExitCodeOfEnding([] { RebuildIndexes(); }), 0);
  ExpectStoreReport(root, "5: File access denied", "C:\\NEW\\INDEX2.WD2", 0, "MakeIndex");
  // Still the size of an empty index: both files are created before entries go in.
  EXPECT_EQ(ReadBytes(New("INDEX1.WD2")).size(), 677u) << "INDEX1 was made before";
  EXPECT_FALSE(Exists(New("INDEX2.WD2")));
}

TEST_F(IndexRebuildTest, CloseFailureOfAnIndexEndsWithTheStoreReport) {
  WriteBytes(New("MASTER.WD2"), NewMasterImage({{0, "Lee", "12345"}}));
  // A full disk met while closing is reported like a failed write, as error 101.
  AddFault(FaultClose, "INDEX1.WD2", 1, ENOSPC);
  KeyForStoreReport();
  EXPECT_EQ(ExitCodeOfEnding([] { RebuildIndexes(); }), 0);
  ExpectStoreReport(root, "101: Disk write error", "C:\\NEW\\INDEX1.WD2", 0, "CloseFile");
  EXPECT_EQ(Row(25), "") << "no Cannot close line: the store ended the run itself";
  EXPECT_EQ(Int32At(ReadBytes(New("INDEX1.WD2")), 8), 1) << "pages and root were written first";
  // The size of an empty index, so the entry for Lee had not reached this file when the run ended.
  EXPECT_EQ(ReadBytes(New("INDEX2.WD2")).size(), 1109u) << "INDEX2 was never closed";
}

TEST_F(IndexRebuildTest, ShortMasterRecordEndsWithTheStoreReport) {
  Bytes image = NewMasterImage({{0, "Lee", "12345"}, {0, "Ng", "54321"}});
  WriteBytes(New("MASTER.WD2"), image);
  Fault f = FaultOn(FaultRead, "MASTER.WD2", 3);  // header, record 1, then record 2
  // The third read delivers 100 bytes, less than a record; the store must report record 2 instead
  // of building keys from a partial one.
  f.shortBytes = 100;
  FaultAdd(f);
  KeyForStoreReport();
  EXPECT_EQ(ExitCodeOfEnding([] { RebuildIndexes(); }), 0);
  ExpectStoreReport(root, "100: Disk read error", "C:\\NEW\\MASTER.WD2", 2, "GetRec");
  EXPECT_EQ(ReadBytes(New("MASTER.WD2")), image);
}

}  // namespace
