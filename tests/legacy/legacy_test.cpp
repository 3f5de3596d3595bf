// Tests of the old-format data file reader: status mapping, open, records, close, abort report.
#include <unistd.h>

#include <cerrno>

#include "legacy/legacy.h"
#include "tests/support/stages_fixture.h"

namespace {

// Runs the old-format reader on small files of 216-byte records and checks three things: the
// status it leaves in LegacyOK and LegacyIOStatus, the bytes on the host after a close, and the
// report on the screen after an abort. Record 0 is the header and is counted, so three data
// records give a count of 4. Most cases write an image to the host, open it by its DOS name, read
// or write records and close it. Where an abort is expected, the call runs inside
// ExitCodeOfEnding, so the test goes on afterwards and can read the screen.
struct MapCase {
  uint16_t result;
  uint16_t status;
};

// Unlisted results must fall to 255, also those next to a listed one, such as 1, 6 and 107. 153 is
// among them: it is the status for result 100, but as a result it is not listed.
TEST(MapDosResultTest, EveryListedResultAndSomeUnlisted) {
  const MapCase cases[] = {
      {0, 0},     {2, 1},     {3, 1},     {12, 1},     {15, 1},       {16, 1},   {17, 1},
      {4, 243},   {5, 241},   {100, 153}, {101, 240},  {102, 4},      {103, 4},  {104, 2},
      {105, 3},   {106, 16},  {1, 255},   {6, 255},    {13, 255},     {18, 255}, {99, 255},
      {107, 255}, {150, 255}, {153, 255}, {1000, 255}, {0xFFFF, 255},
  };
  for (const MapCase& c : cases) {
    EXPECT_EQ(MapDosResult(c.result), c.status) << "result " << c.result;
  }
}

class LegacyTest : public StagesTest {
 protected:
  LegacyDataFile file{};
  std::string path;
  void SetUp() override {
    StagesTest::SetUp();
    path = Old("MASTER.WDX");
  }
  // Opens by the DOS name, while path is the same file on the host. Tests prepare and check the
  // bytes through path.
  void Open() { LegacyOpen(file, OldMasterName, 216); }
};

// The failed reset leaves one pending result. The first call maps it to 1 and clears it, so the
// second finds 0.
TEST_F(LegacyTest, MapIOResultReadsThePendingResultOnce) {
  DosFile f{};
  DosBind(f, "C:\\OLD\\NOSUCH.WDX");
  DosReset(f, 216);
  EXPECT_EQ(MapIOResult(), 1);
  EXPECT_EQ(MapIOResult(), 0);
}

TEST_F(LegacyTest, MissingFileGivesLegacyOKFalseAndNoOutput) {
  // Set to true first, so that the false below can only come from the open.
  LegacyOK = true;
  Open();
  EXPECT_FALSE(LegacyOK);
  EXPECT_EQ(LegacyIOStatus, 1);
  // A missing file is reported through the status alone; an abort would have left its three lines
  // here.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(Row(r), "") << "row " << r;
  TextSet(OldMasterName, "C:\\NOFOLDER\\MASTER.WDX");  // path not found maps to 1 as well
  Open();
  EXPECT_FALSE(LegacyOK);
  EXPECT_EQ(LegacyIOStatus, 1);
}

TEST_F(LegacyTest, OpenReadsHeaderWordsAndCountsWholeRecords) {
  Bytes image = OldMasterImage({0, 1, 0});
  Bytes withTail = image;
  withTail.resize(image.size() + 100, 0xEE);  // a partial trailing record
  WriteBytes(path, withTail);
  Open();
  ASSERT_TRUE(LegacyOK);
  EXPECT_EQ(LegacyIOStatus, 0);
  // 964 bytes are four whole records (864) and 100 bytes over. The header's own fourth word says
  // 77, so the count comes from the file's size.
  EXPECT_EQ(LegacyRecCount(file), 4);
  EXPECT_EQ(file.HeaderWords[0], 216);
  EXPECT_EQ(file.HeaderWords[1], 0);
  EXPECT_EQ(file.HeaderWords[2], 0xFFFF);
  EXPECT_EQ(file.HeaderWords[3], 77);
  uint8_t rec[216];
  LegacyGetRec(file, 2, rec);
  EXPECT_EQ(Bytes(rec, rec + 216), Bytes(image.begin() + 2 * 216, image.begin() + 3 * 216));
  LegacyClose(file);
  Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), withTail.size());
  // The close puts the count, 4, over the 77 in bytes 6-7.
  EXPECT_EQ(UInt16At(after, 6), 4);
  EXPECT_TRUE(
      std::equal(after.begin() + image.size(), after.end(), withTail.begin() + image.size()))
      << "the partial record behind the last whole one must stay untouched";
}

TEST_F(LegacyTest, HeaderOnlyFileCountsOneRecord) {
  WriteBytes(path, OldMasterImage({}));
  Open();
  ASSERT_TRUE(LegacyOK);
  EXPECT_EQ(LegacyRecCount(file), 1);
  LegacyClose(file);
  EXPECT_EQ(UInt16At(ReadBytes(path), 6), 1);
}

TEST_F(LegacyTest, CloseChangesOnlyTheFourthHeaderWord) {
  Bytes before = OldMasterImage({0, 5, 0, 0}, 9);
  WriteBytes(path, before);
  Open();
  ASSERT_TRUE(LegacyOK);
  uint8_t rec[216];
  for (int16_t r = 1; r < 5; ++r) LegacyGetRec(file, r, rec);
  LegacyClose(file);
  Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    // Bytes 6 and 7 are the fourth 16-bit word, the only place where the close may differ.
    if (i == 6 || i == 7) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i;
  }
  EXPECT_EQ(UInt16At(after, 6), 5);
  // A second open and close finds word 4 right already and rewrites the same bytes.
  Open();
  LegacyClose(file);
  EXPECT_EQ(ReadBytes(path), after);
}

TEST_F(LegacyTest, PutRecWritesOneWholeRecord) {
  WriteBytes(path, OldMasterImage({0, 0}));
  Open();
  uint8_t rec[216];
  // The bytes run from 0 to 215, all different, so a shifted or shortened write would show.
  for (int i = 0; i < 216; ++i) rec[i] = static_cast<uint8_t>(i);
  LegacyPutRec(file, 2, rec);
  LegacyClose(file);
  Bytes after = ReadBytes(path);
  ASSERT_EQ(after.size(), 3 * 216u);
  EXPECT_EQ(Bytes(after.begin() + 432, after.end()), Bytes(rec, rec + 216));
}

TEST_F(LegacyTest, NameIsCutTo64Characters) {
  // C:\ + 50 characters + \MASTER.WDX is exactly 64 characters; junk follows in the name.
  std::string folder(50, 'D');
  std::filesystem::create_directory(root + "/" + folder);
  WriteBytes(root + "/" + folder + "/MASTER.WDX", OldMasterImage({0}));
  std::string name = "C:\\" + folder + "\\MASTER.WDX";
  ASSERT_EQ(name.size(), 64u);
  std::string longName = name + "JUNK.X";
  // The uncut name leads to no file, so the successful open already shows that the cut came before
  // the lookup.
  LegacyOpen(file, TextArg(longName.c_str()), 216);
  ASSERT_TRUE(LegacyOK);
  EXPECT_EQ(TextView(file.File.name), name);
  LegacyClose(file);
}

// The abort report is written at the cursor: a line break, then three lines.
void ExpectAbortReport(int firstRow, int status, const std::string& name, int record) {
  EXPECT_EQ(Row(firstRow), "DATA-file I/O error " + std::to_string(status));
  EXPECT_EQ(Row(firstRow + 1), "File " + name + " Record " + std::to_string(record));
  EXPECT_EQ(Row(firstRow + 2), "Program aborted");
  // Each of the three lines ends with a break: a report from row 6 fills rows 6-8 and leaves the
  // cursor at the start of row 9.
  EXPECT_EQ(ConWhereX(), 1);
  EXPECT_EQ(ConWhereY(), firstRow + 3);
}

TEST_F(LegacyTest, ShortReadOfRecord7GivesTheAbortReport) {
  std::filesystem::create_directory(root + "/DATA");
  Bytes image = OldMasterImage({0, 0, 0, 0, 0, 0});
  // The header and six records fill 1512 bytes, which is where record 7 starts; only 100 of its
  // 216 bytes exist. The open still succeeds, and the error comes with the read.
  image.resize(image.size() + 100);  // record 7 only partly there
  WriteBytes(root + "/DATA/MASTER.WDX", image);
  LegacyOpen(file, "C:\\DATA\\MASTER.WDX", 216);
  ASSERT_TRUE(LegacyOK);
  ConGotoXY(10, 5);
  ConWrite("before");
  uint8_t rec[216];
  // The abort ends the program with exit code 0, so only the screen tells it from a normal end.
  EXPECT_EQ(ExitCodeOfEnding([&] { LegacyGetRec(file, 7, rec); }), 0);
  EXPECT_EQ(Row(5), "         before");
  ExpectAbortReport(6, 153, "C:\\DATA\\MASTER.WDX", 7);
  // The abort left the file open. Taking the result afterwards keeps a pending error from reaching
  // later calls.
  DosClose(file.File);
  DosIOResult();
}

TEST_F(LegacyTest, EmptyFileAbortsWith153AtRecord0) {
  WriteBytes(path, {});
  // The open itself reads the header, record 0. With no bytes there it meets result 100, which
  // maps to 153.
  EXPECT_EQ(ExitCodeOfEnding([&] { Open(); }), 0);
  ExpectAbortReport(2, 153, "C:\\OLD\\MASTER.WDX", 0);
  EXPECT_EQ(ReadBytes(path).size(), 0u);
  DosClose(file.File);
  DosIOResult();
}

TEST_F(LegacyTest, RefusedOpenOtherThanNotFoundAborts) {
  WriteBytes(path, OldMasterImage({0}));
  Fault f = FaultNone();
  f.op = FaultOpen;
  std::snprintf(f.file, sizeof f.file, "MASTER.WDX");
  f.hostErrno = EACCES;
  FaultAdd(f);
  // Only a file or path not found comes back as a status; a refused open ends the program from
  // inside LegacyOpen.
  EXPECT_EQ(ExitCodeOfEnding([&] { Open(); }), 0);
  ExpectAbortReport(2, 241, "C:\\OLD\\MASTER.WDX", 0);
}

TEST_F(LegacyTest, FullDiskAtCloseAbortsWith240) {
  Bytes before = OldMasterImage({0, 0});
  WriteBytes(path, before);
  Open();
  ASSERT_TRUE(LegacyOK);
  Fault f = FaultNone();
  f.op = FaultWrite;
  std::snprintf(f.file, sizeof f.file, "MASTER.WDX");
  // The host takes no byte of the write, so the header on the disk must stay as it was.
  f.shortBytes = 0;
  FaultAdd(f);
  EXPECT_EQ(ExitCodeOfEnding([&] { LegacyClose(file); }), 0);
  ExpectAbortReport(2, 240, "C:\\OLD\\MASTER.WDX", 0);
  EXPECT_EQ(ReadBytes(path), before);
  DosClose(file.File);
  DosIOResult();
}

// Record numbers are signed 16-bit: a file of more than 32768 whole records cannot be read
// whole, and its count would wrap. Such a file is refused at open and left as it was.
class LegacyLimitTest : public LegacyTest {
 protected:
  // A sparse file of `records` whole records with a real header; the data reads as zeros.
  void MakeFileOf(long records) {
    WriteBytes(path, OldMasterImage({}));
    // Extends the header-only file to its full length without writing the data, so even the
    // largest case needs little disk space.
    ASSERT_EQ(truncate(path.c_str(), records * 216), 0);
  }
};

TEST_F(LegacyLimitTest, FileAtTheLimitIsAccepted) {
  MakeFileOf(32768);
  Open();
  ASSERT_TRUE(LegacyOK);
  // Records 0 to 32767 make 32768, and 32767 is the highest number a signed 16-bit value holds.
  EXPECT_EQ(LegacyRecCount(file), 32768);
  uint8_t rec[216];
  LegacyGetRec(file, 32767, rec);
  LegacyClose(file);
  // The count fills the word as 0x8000, which would be negative if read as signed.
  EXPECT_EQ(UInt16At(ReadBytes(path), 6), 0x8000);
}

TEST_F(LegacyLimitTest, LongerFilesAreRefusedUntouched) {
  // 32769 is the first length over the limit; 65537 would wrap to 1 in 16 bits and look like a
  // header-only file.
  for (long records : {32769L, 40000L, 65537L}) {
    SCOPED_TRACE(records);
    MakeFileOf(records);
    Bytes before = ReadBytes(path);
    // Each round needs an empty screen, so that the report starts at row 2 again, and zeroed
    // counts for the checks of reads and writes.
    MemConsoleStart();
    FaultReset();
    EXPECT_EQ(ExitCodeOfEnding([&] { Open(); }), 0);
    ExpectAbortReport(2, 255, "C:\\OLD\\MASTER.WDX", 0);
    EXPECT_EQ(FaultOpsSeen(FaultRead), 0u) << "nothing may be read from a refused file";
    EXPECT_EQ(FaultOpsSeen(FaultWrite), 0u);
    EXPECT_EQ(ReadBytes(path), before);
  }
}

}  // namespace
