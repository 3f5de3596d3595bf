// The three stages run one after the other on data sets made by wdsample, checked end to end.
#include <cstdlib>
#include <map>
#include <string>

#include "driver/stages.h"
#include "tests/driver/reference_keys.h"
#include "tests/support/stages_fixture.h"
#include "tests/support/index_reader.h"

namespace {

// Builds old data sets with the sample tool, runs the three stages on them in this process and
// compares the new files with expectations worked out from the old bytes. Two tests first make
// sure that the samples are repeatable and hold the awkward records the comparison depends on. The
// main test reads the old master file before the first stage, because that stage writes into it,
// and derives record numbers, keys and counts from this copy alone.
struct SampleCase {
  const char* args;
  bool lastDeleted;
};

class WholeRunTest : public StagesTest, public ::testing::WithParamInterface<SampleCase> {
 protected:
  // A failed ASSERT leaves only this helper; the calling test goes on.
  void MakeSample(const char* args) {
    std::string cmd = WdsampleCommand(oldDir, args) + " >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
};

TEST_F(WholeRunTest, SampleToolIsDeterministic) {
  MakeSample("--records 300 --seed 4");
  Bytes a = ReadBytes(Old("MASTER.WDX")), sa = ReadBytes(Old("SCR.WDX"));
  MakeSample("--records 300 --seed 4");
  EXPECT_EQ(ReadBytes(Old("MASTER.WDX")), a);
  EXPECT_EQ(ReadBytes(Old("SCR.WDX")), sa);
  // Another seed must change the data, or the equality above would prove nothing.
  MakeSample("--records 300 --seed 5");
  EXPECT_NE(ReadBytes(Old("MASTER.WDX")), a);
  // 300 records and the header, which takes the space of one record.
  EXPECT_EQ(a.size(), 301 * OldRec);
  EXPECT_EQ(sa.size(), 215u);
  EXPECT_NE(UInt16At(a, 6), 301)
      << "header word 4 must differ from the count, so the write-back shows";
}

TEST_F(WholeRunTest, SampleHoldsTheCasesThatMatter) {
  MakeSample("--records 2000 --seed 1 --last-deleted");
  Bytes b = ReadBytes(Old("MASTER.WDX"));
  ASSERT_EQ(b.size(), 2001 * OldRec);
  std::map<std::string, int> names;
  bool run = false;
  for (size_t r = 1; r <= 2000; ++r) {
    const uint8_t* rec = &b[r * OldRec];
    ASSERT_LE(rec[2], 30) << "record " << r;
    ASSERT_LE(rec[153], 9) << "record " << r;
    // Looking up a name that never came up gives 0, so the checks below fail instead of throwing.
    ++names[FieldAt(rec, 2, 30)];
    // Two neighbours with a nonzero first word make a run; r > 1 keeps the header from counting as
    // a neighbour.
    run = run || (r > 1 && UInt16At(b, r * OldRec) != 0 && UInt16At(b, (r - 1) * OldRec) != 0);
  }
  EXPECT_GT(names["van der Berg"], 1);
  EXPECT_GT(names["De La Cruz"], 1);
  EXPECT_GT(names["smith"], 0);
  EXPECT_GT(names[""], 0);
  EXPECT_TRUE(run) << "runs of deleted records";
  EXPECT_NE(UInt16At(b, 2000 * OldRec), 0) << "--last-deleted";
}

TEST_P(WholeRunTest, EveryRecordInUseArrivesAndBothIndexesMatch) {
  MakeSample(GetParam().args);
  Bytes oldBefore = ReadBytes(Old("MASTER.WDX"));
  size_t oldRecords = oldBefore.size() / OldRec;
  ASSERT_GT(oldRecords, 1000u);

  // The order matters: the first stage makes the MASTER.WD2 that the indexes are built from and
  // sets the ActiveRecordCount that the settings carry.
  ConvertMasterFile();
  RebuildIndexes();
  ConvertSettings();

  // Records in use, in their old order, numbered 1, 2, 3 ... in MASTER.WD2.
  std::vector<size_t> inUse;
  bool sawFFFF = false, sawOne = false;
  for (size_t r = 1; r < oldRecords; ++r) {
    uint16_t w = UInt16At(oldBefore, r * OldRec);
    sawFFFF = sawFFFF || w == 0xFFFF;
    sawOne = sawOne || w == 1;
    // Only 0 marks a record in use; every other value, 1 and 0xFFFF among them, counts as deleted.
    if (w == 0) inUse.push_back(r);
  }
  ASSERT_TRUE(sawFFFF && sawOne) << "the sample must hold deleted records of both kinds";
  ASSERT_LT(inUse.size(), oldRecords - 1) << "the sample must hold deleted records";
  bool lastDeleted = UInt16At(oldBefore, (oldRecords - 1) * OldRec) != 0;
  EXPECT_EQ(lastDeleted, GetParam().lastDeleted);

  Bytes neu = ReadBytes(New("MASTER.WD2"));
  // With 10 records in use the file holds 11 records, or 12 when the last old record was deleted.
  ASSERT_EQ(neu.size(), (1 + inUse.size() + (lastDeleted ? 1 : 0)) * NewRec);
  EXPECT_EQ(Int32At(neu, 4), lastDeleted ? 1 : 0);
  // The extra record is the one behind those in use, number 11 in that example; without it the
  // header holds -1.
  EXPECT_EQ(Int32At(neu, 0), lastDeleted ? static_cast<int32_t>(inUse.size() + 1) : -1);
  EXPECT_EQ(ActiveRecordCount, static_cast<int32_t>(inUse.size()));
  std::vector<IndexEntry> want1, want2;
  for (size_t n = 1; n <= inUse.size(); ++n) {
    const uint8_t* oldRec = &oldBefore[inUse[n - 1] * OldRec];
    const uint8_t* newRec = &neu[n * NewRec];
    ASSERT_EQ(Int32At(neu, n * NewRec), 0) << "new record " << n;
    // The 2-byte word at the front became 4 bytes, so all fields move up by 2: the one at 2 to 4,
    // the one at 153 to 155.
    ASSERT_TRUE(std::equal(oldRec + 2, oldRec + OldRec, newRec + 4)) << "new record " << n;
    std::string first = FieldAt(newRec, 4, 30), second = FieldAt(newRec, 155, 9);
    want1.push_back({ReferenceKey1(first), static_cast<int32_t>(n)});
    want2.push_back({ReferenceKey2(first, second), static_cast<int32_t>(n)});
  }

  // Each index holds exactly the records in use, with keys rebuilt from them, in entry order.
  std::sort(want1.begin(), want1.end(), EntryBefore);
  std::sort(want2.begin(), want2.end(), EntryBefore);
  IndexContents i1 = ReadIndex(New("INDEX1.WD2"), 5);
  // 14 is the longest second key: up to 9 characters and the 5 of the first key.
  IndexContents i2 = ReadIndex(New("INDEX2.WD2"), 14);
  EXPECT_EQ(i1.entries.size(), inUse.size());
  EXPECT_EQ(i2.entries.size(), inUse.size());
  EXPECT_TRUE(i1.entries == want1) << "INDEX1 differs from the keys of the records in use";
  EXPECT_TRUE(i2.entries == want2) << "INDEX2 differs from the keys of the records in use";

  // SCR.WD2 carries the count of records in use.
  Bytes scr = ReadBytes(New("SCR.WD2"));
  ASSERT_EQ(scr.size(), 221u);
  EXPECT_EQ(Int32At(scr, 39), static_cast<int32_t>(inUse.size()));
  Bytes oldScr = ReadBytes(Old("SCR.WDX"));
  ASSERT_EQ(oldScr.size(), 215u);
  EXPECT_EQ(FieldAt(scr.data(), 0, 30), FieldAt(oldScr.data(), 0, 30));
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(FieldAt(scr.data(), 53 + 21 * i, 20), FieldAt(oldScr.data(), 47 + 21 * i, 20));
  }

  // MASTER.WDX differs only in bytes 6-7, which now hold its record count.
  Bytes oldAfter = ReadBytes(Old("MASTER.WDX"));
  ASSERT_EQ(oldAfter.size(), oldBefore.size());
  for (size_t i = 0; i < oldBefore.size(); ++i) {
    if (i == 6 || i == 7) continue;
    // ASSERT stops at the first difference instead of reporting thousands of bytes.
    ASSERT_EQ(oldAfter[i], oldBefore[i]) << "byte " << i;
  }
  // The count includes the header, so 3000 sample records give 3001.
  EXPECT_EQ(UInt16At(oldAfter, 6), oldRecords);

  EXPECT_EQ(Row(19), "     Converting data file C:\\OLD\\MASTER.WDX to C:\\NEW\\MASTER.WD2 ...");
  EXPECT_EQ(Row(20), "     Building indexes ...   Converting SCR ...");
}

INSTANTIATE_TEST_SUITE_P(Samples, WholeRunTest,
                         ::testing::Values(SampleCase{"--records 3000 --seed 11", false},
                                           SampleCase{
                                               "--records 2500 --seed 3 --deleted-percent 35 "
                                               "--last-deleted",
                                               true}),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                           // Names must be unique within the suite, so a third sample would need
                           // more than this flag to tell it apart.
                           return info.param.lastDeleted ? "LastDeleted" : "LastInUse";
                         });

}  // namespace
