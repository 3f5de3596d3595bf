// Checks of a converted set against the old set it came from, by the files' own bytes, and of
// the final screen of a complete run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/index_reader.h"

namespace e2e {

// MASTER.WD2: the header, then the records in use in their old order with their data carried
// over, and one free record when the last old record was a deleted one.
inline void ExpectNewMaster(const std::string& newDir, const OldSet& old) {
  Bytes m = ReadBytes(newDir + "/MASTER.WD2");
  size_t records = 1 + old.inUse + (old.lastDeleted ? 1 : 0);
  ASSERT_EQ(m.size(), records * NewRecBytes);
  EXPECT_EQ(Int32At(m, 0), old.lastDeleted ? static_cast<int32_t>(records - 1) : -1);
  EXPECT_EQ(Int32At(m, 4), old.lastDeleted ? 1 : 0);
  EXPECT_EQ(Int32At(m, 8), 0);
  EXPECT_EQ(UInt16At(m, 12), NewRecBytes);
  size_t n = 1;
  for (int r = 1; r <= old.records; r++) {
    size_t o = static_cast<size_t>(r) * OldRecBytes;
    if (UInt16At(old.master, o) != 0) continue;
    size_t at = n * NewRecBytes;
    ASSERT_EQ(Int32At(m, at), 0) << "new record " << n;
    ASSERT_TRUE(std::equal(old.master.begin() + o + 2, old.master.begin() + o + OldRecBytes,
                           m.begin() + at + 4))
        << "data of old record " << r << " in new record " << n;
    n++;
  }
  if (old.lastDeleted) {
    EXPECT_EQ(Int32At(m, n * NewRecBytes), -1) << "the free record's link";
  }
}

// MASTER.WDX is changed only in bytes 6-7, its fourth header word: the record count.
inline void ExpectOldMasterTouchedOnlyInItsCount(const std::string& oldDir, const OldSet& old) {
  Bytes now = ReadBytes(oldDir + "/MASTER.WDX");
  ASSERT_EQ(now.size(), old.master.size());
  for (size_t i = 0; i < now.size(); i++) {
    if (i == 6 || i == 7) continue;
    ASSERT_EQ(now[i], old.master[i]) << "MASTER.WDX byte " << i;
  }
  EXPECT_EQ(UInt16At(now, 6), old.records + 1);
}

inline void ExpectConverted(const std::string& oldDir, const std::string& newDir,
                            const OldSet& old) {
  ExpectNewMaster(newDir, old);
  ExpectOldMasterTouchedOnlyInItsCount(oldDir, old);
  EXPECT_EQ(ReadBytes(oldDir + "/SCR.WDX"), old.scr) << "SCR.WDX is only read";

  Bytes scr = ReadBytes(newDir + "/SCR.WD2");
  ASSERT_EQ(scr.size(), static_cast<size_t>(NewScrBytes));
  EXPECT_EQ(Int32At(scr, 39), old.inUse) << "SCR.WD2 holds the count of records in use";

  auto index1 = fs::file_size(newDir + "/INDEX1.WD2");
  auto index2 = fs::file_size(newDir + "/INDEX2.WD2");
  EXPECT_EQ(index1 % Index1PageBytes, 0u);
  EXPECT_EQ(index2 % Index2PageBytes, 0u);
  EXPECT_EQ(ReadIndex(newDir + "/INDEX1.WD2", 5).entries.size(), static_cast<size_t>(old.inUse));
  EXPECT_EQ(ReadIndex(newDir + "/INDEX2.WD2", 14).entries.size(), static_cast<size_t>(old.inUse));

  std::string report;
  EXPECT_EQ(Shell(Build + "/wdcheck " + newDir, &report), 0) << report;
}

// Rows 19, 20, 22 and 23 of the screen a complete run leaves, read back after the end.
inline void ExpectClosingScreen(const PtySession& s, const std::string& stageOneText) {
  int shift = FinalShift(s, 20, "Building indexes ... ");
  ASSERT_GE(shift, 0) << s.Screen();
  if (!stageOneText.empty()) {
    EXPECT_TRUE(StartsAt(s.Row(19 - shift), 6, stageOneText)) << s.Row(19 - shift);
  }
  EXPECT_TRUE(StartsAt(s.Row(20 - shift), 6, "Building indexes ...   Converting SCR ...   Done!"))
      << s.Row(20 - shift);
  EXPECT_TRUE(StartsAt(s.Row(22 - shift), 6, "Get rid of WALD.COM, WALD.000 and WALD.001."))
      << s.Row(22 - shift);
  EXPECT_TRUE(StartsAt(s.Row(23 - shift), 6, "Use WALD.EXE, the version 2.20 program, instead."))
      << s.Row(23 - shift);
}

}  // namespace e2e
