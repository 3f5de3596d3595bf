// A store failure in a whole run: a full disk while INDEX1.WD2 is written (fault injection in
// the test build of the converter) gives DBSTORE.ERR and the store's box, then exit code 0.
#include "tests/e2e/checks.h"

namespace e2e {
namespace {

using StoreFailure = ConverterTest;

TEST_F(StoreFailure, FullDiskWritingTheFirstIndexGivesTheReportAndTheBox) {
  OldSet old = Sample("", "--records 80 --seed 4");
  PtySession s;
  ASSERT_TRUE(StartIn(s, "", {"WDCONV_FAULTS=write:INDEX1.WD2:1:errno=28"}, Faulty));
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(21, 22, "See DBSTORE.ERR for more information", 30000)) << s.Screen();
  s.Settle();
  EXPECT_EQ(CellsAt(s, 28, 18, 22), "\u2550 Record Store Error \u2550") << s.Row(18);
  EXPECT_EQ(CellsAt(s, 6, 20, 24), "  101: Disk write error ") << s.Row(20);
  EXPECT_EQ(CellsAt(s, 5, 19, 1), "\u2551");
  EXPECT_EQ(CellsAt(s, 5, 18, 1), "\u2554");
  EXPECT_EQ(CellsAt(s, 75, 23, 1), "\u255D");
  EXPECT_FALSE(s.Exited()) << "the box waits for a key";
  s.SendKey("x");
  ASSERT_TRUE(s.WaitForExit(10000));
  EXPECT_EQ(s.ExitStatus(), 0);

  Bytes report = ReadBytes(Dir("DBSTORE.ERR"));
  std::string text(report.begin(), report.end());
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << "CR LF line ends";
  std::vector<std::string> lines = CrLfLines(text);
  ASSERT_GE(lines.size(), 8u) << text;
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[0].rfind("Record Store Fatal Error generated at  ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "Error 101: Disk write error");
  EXPECT_EQ(lines[4], "File: C:\\INDEX1.WD2");
  EXPECT_EQ(lines[5], "Record: 0");
  // The header record is written by PutRec inside MakeIndex: depth 2, so no "As a result" line.
  EXPECT_EQ(lines[7], "Error occured in procedure/function PutRec");
  EXPECT_EQ(lines.size(), 8u) << text;

  // What was written before stays: MASTER.WD2 is complete, INDEX1.WD2 exists, no SCR.WD2.
  ExpectNewMaster(Dir(), old);
  EXPECT_TRUE(fs::exists(Dir("INDEX1.WD2")));
  EXPECT_FALSE(fs::exists(Dir("SCR.WD2")));
}

}  // namespace
}  // namespace e2e
