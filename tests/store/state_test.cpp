// The store's success flag and error code across operations, the use order under MarkDirty,
// and the order in which the fatal report reads the clock.
#include "tests/store/store_fixture.h"

namespace {

class StoreStateTest : public StoreTest {};

TEST_F(StoreStateTest, FailedMakeFileLeavesTheErrorCodeAtZero) {
  DataFileHandle missing{};
  OpenFile(missing, "NOFILE.DAT", 218);
  ASSERT_FALSE(StoreOK);
  ASSERT_EQ(StoreError, 2);

  DataFileHandle h{};
  MakeFile(h, "NODIR\\NEW.DAT", 218);  // the folder does not exist: the creation fails
  EXPECT_FALSE(StoreOK);
  EXPECT_EQ(StoreError, 0);
  EXPECT_FALSE(Exists("NEW.DAT"));
}

TEST_F(StoreStateTest, MakeIndexSetsTheSuccessFlag) {
  DataFileHandle missing{};
  OpenFile(missing, "NOFILE.DAT", 218);
  ASSERT_FALSE(StoreOK);

  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  EXPECT_TRUE(StoreOK);
  CloseIndex(ix);
}

TEST_F(StoreStateTest, MarkDirtyLeavesTheUseOrderAlone) {
  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  int32_t first = 0, second = 0;
  uint8_t* a = AllocatePage(ix, first);
  uint8_t* b = AllocatePage(ix, second);
  ASSERT_NE(a, b);
  a[0] = 0;  // an empty page is never written by the system; give both a count
  b[0] = 0;
  uint16_t before[PageStackSlots], after[PageStackSlots];
  PageUseOrderNow(before);
  MarkDirty(a);
  PageUseOrderNow(after);
  EXPECT_TRUE(std::equal(std::begin(after), std::end(after), before));
  MarkDirty(b);
  CloseIndex(ix);
}

TEST_F(StoreStateTest, ReportReadsTheTimeBeforeTheDate) {
  // The clock passes midnight between its two readings: the time of the first reading and the
  // date of the second show that the time was read first.
  MemConsoleSetClock(23, 59, 59, 1999, 12, 31);
  MemConsoleClockMovesTo(0, 0, 0, 2000, 1, 1);
  MemConsoleKeys(" ");
  DataFileHandle h{};
  EXPECT_EQ(ExitCodeOf([&] { MakeFile(h, "MASTER.WD2", 300); }), 0);
  std::vector<std::string> lines = ReportLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "Record Store Fatal Error generated at  23:59:59 1/1/2000");
  if (h.File.mode == DosRecords) DosClose(h.File);
}

}  // namespace
