// Record files through the file layer: create, open, position, transfer, size, close, erase,
// and the result code that is read once.
#include <cstring>
#include <string>

#include "tests/platform/file_fixture.h"

namespace {

using RecordFiles = FileLayerTest;

// Positions count records of 4 bytes, not bytes. Records 0 and 1 are written, then 4, then 2;
// record 3 is never written and reads back as four zero bytes at offsets 12 to 15.
TEST_F(RecordFiles, WrittenRecordsLandAtTheirPositions) {
  DosFile f{};
  DosBind(f, "C:\\DATA.WD2");
  DosRewrite(f, 4);
  ASSERT_EQ(DosIOResult(), 0);
  uint16_t done = 99;
  DosBlockWrite(f, "AAAABBBB", 2, &done);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(done, 2);
  DosSeek(f, 4);
  DosBlockWrite(f, "EEEE", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  DosSeek(f, 2);
  DosBlockWrite(f, "CCCC", 1, nullptr);
  EXPECT_EQ(DosIOResult(), 0);
  // A write moves the position on by the records written, from 2 to 3, while the size stays 5
  // because record 4 is still the last.
  EXPECT_EQ(f.pos, 3);
  EXPECT_EQ(DosFileSize(f), 5);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
  // The explicit length of 20 is needed, as the literal contains NULs and would otherwise end
  // after CCCC.
  EXPECT_EQ(ReadHost("DATA.WD2"), std::string("AAAABBBBCCCC\0\0\0\0EEEE", 20));
}

TEST_F(RecordFiles, ReadsWholeRecordsAndIgnoresAPartialTrailingOne) {
  WriteHost("OLD.WDX", "0123456789abcdefghijXYZ");  // two records of 10 bytes and 3 bytes more
  DosFile f{};
  DosBind(f, "OLD.WDX");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  // 23 bytes divided by 10 gives 2; the remainder is dropped and is not an error.
  EXPECT_EQ(DosFileSize(f), 2);
  EXPECT_EQ(DosIOResult(), 0);

  char buf[21] = {};
  uint16_t done = 0;
  DosSeek(f, 1);
  DosBlockRead(f, buf, 1, &done);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(std::string(buf, 10), "abcdefghij");
  EXPECT_EQ(f.pos, 2);

  // Record 2 is the partial one: no whole record; with `done` that is not an error of its own.
  DosBlockRead(f, buf, 1, &done);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(f.pos, 2);
  // Without a count to report through, the same short read has to fail, with 100.
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 100);

  // Two records asked from record 1: one whole record arrives.
  DosSeek(f, 1);
  DosBlockRead(f, buf, 2, &done);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(done, 1);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
}

// The file holds records 0 to 2. Seeking to 40 succeeds by itself; the transfer is what fails,
// with 100 for a read and 101 for a write.
TEST_F(RecordFiles, ReadingFarBehindTheEndAndBeforeTheStartFails) {
  WriteHost("F.DAT", std::string(30, 'x'));
  DosFile f{};
  DosBind(f, "F.DAT");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  char buf[10];
  DosSeek(f, 40);
  EXPECT_EQ(DosIOResult(), 0);
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 100);
  DosSeek(f, -1);
  DosBlockRead(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 100);
  DosBlockWrite(f, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 101);
  DosClose(f);
}

TEST_F(RecordFiles, RewriteTruncatesAnExistingFile) {
  WriteHost("NEW.WD2", std::string(500, 'q'));
  DosFile f{};
  DosBind(f, "NEW.WD2");
  DosRewrite(f, 50);
  ASSERT_EQ(DosIOResult(), 0);
  // The old 500 bytes are gone as soon as the file is created anew, not only once it is closed.
  EXPECT_EQ(DosFileSize(f), 0);
  DosClose(f);
  EXPECT_EQ(ReadHost("NEW.WD2"), "");
}

TEST_F(RecordFiles, ResultCodeIsReadOnceAndEachOperationSetsIt) {
  DosFile f{};
  DosBind(f, "MISSING.DAT");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 2);
  EXPECT_EQ(DosIOResult(), 0);
  DosReset(f, 10);  // fails again, then a success replaces the pending code
  WriteHost("MISSING.DAT", "");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
}

// The state of the file decides the code: 102 without a name, 103 with a name but not open, 104
// for reading and 105 for writing in the wrong mode. A zeroed DosFile is also closed, yet gives
// 102, so the missing name is reported first.
TEST_F(RecordFiles, OperationsOnUnboundClosedAndTextFilesGiveTheirCodes) {
  DosFile unbound{};
  char buf[8];
  uint16_t done = 7;
  DosReset(unbound, 8);
  EXPECT_EQ(DosIOResult(), 102);
  DosBlockRead(unbound, buf, 1, &done);
  EXPECT_EQ(DosIOResult(), 102);
  // The count is set to 0 on failure too, so a caller never acts on the 7 left from before.
  EXPECT_EQ(done, 0);
  DosClose(unbound);
  EXPECT_EQ(DosIOResult(), 102);
  DosErase(unbound);
  EXPECT_EQ(DosIOResult(), 102);
  DosTextWriteLine(unbound, "x");
  EXPECT_EQ(DosIOResult(), 102);

  DosFile closed{};
  DosBind(closed, "X.DAT");
  DosSeek(closed, 1);
  EXPECT_EQ(DosIOResult(), 103);
  DosBlockWrite(closed, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 103);
  // The 0 returned here looks like an empty file; only the result code tells the two apart.
  EXPECT_EQ(DosFileSize(closed), 0);
  EXPECT_EQ(DosIOResult(), 103);
  DosClose(closed);
  EXPECT_EQ(DosIOResult(), 103);
  DosTextWriteLine(closed, "x");
  EXPECT_EQ(DosIOResult(), 103);

  DosFile text{};
  DosBind(text, "T.TXT");
  DosTextRewrite(text);
  ASSERT_EQ(DosIOResult(), 0);
  // A file opened by DosTextRewrite takes lines only, so block transfers fail in both directions,
  // as a line written to a record file does below.
  DosBlockRead(text, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 104);
  DosBlockWrite(text, buf, 1, nullptr);
  EXPECT_EQ(DosIOResult(), 105);
  DosClose(text);
  EXPECT_EQ(DosIOResult(), 0);

  DosFile records{};
  DosBind(records, "R.DAT");
  DosRewrite(records, 8);
  DosTextWriteLine(records, "x");
  EXPECT_EQ(DosIOResult(), 105);
  DosClose(records);
}

// Erasing an open file gives 5 and leaves it in place. The name stays bound through close and
// erase, so the last call looks for the same file again and gives 2.
TEST_F(RecordFiles, EraseDeletesAClosedFileOnly) {
  WriteHost("GONE.WD2", "abc");
  DosFile f{};
  DosBind(f, "gone.wd2");
  DosReset(f, 1);
  DosErase(f);
  EXPECT_EQ(DosIOResult(), 5);
  EXPECT_TRUE(HostExists("GONE.WD2"));
  DosClose(f);
  DosErase(f);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_FALSE(HostExists("GONE.WD2"));
  DosErase(f);
  EXPECT_EQ(DosIOResult(), 2);
}

// A longer name is cut from 100 characters to 79, and binding leaves the file closed.
TEST_F(RecordFiles, BindKeepsTheFirst79Characters) {
  std::string longName(100, 'N');
  DosFile f{};
  DosBind(f, longName.c_str());
  EXPECT_EQ(f.name.len, 79);
  EXPECT_EQ(f.mode, DosClosed);
}

TEST_F(RecordFiles, OpeningAFolderIsRefused) {
  MakeDir("SUB");
  DosFile f{};
  DosBind(f, "SUB");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 5);
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 5);
  // A refused open leaves the file closed, so there is nothing to close afterwards.
  EXPECT_EQ(f.mode, DosClosed);
}

// Sizes and positions count records, which has no meaning at length 0. The file exists, so 12 can
// only come from the length.
TEST_F(RecordFiles, ZeroRecordLengthIsRefused) {
  WriteHost("Z.DAT", "abc");
  DosFile f{};
  DosBind(f, "Z.DAT");
  DosReset(f, 0);
  EXPECT_EQ(DosIOResult(), 12);
  EXPECT_EQ(f.mode, DosClosed);
}

// The old content is longer than the three new lines, so any of it left behind would show at the
// end. An empty line still writes its CR LF.
TEST_F(RecordFiles, TextFileLinesEndInCrLfAndReplaceAnOldFile) {
  WriteHost("DBSTORE.ERR", std::string(300, '#'));
  DosFile t{};
  DosBind(t, "dbstore.err");
  DosTextRewrite(t);
  ASSERT_EQ(DosIOResult(), 0);
  DosTextWriteLine(t, "Record Store Fatal Error generated at  9:5:7 3/4/1990");
  EXPECT_EQ(DosIOResult(), 0);
  DosTextWriteLine(t, "");
  DosTextWriteLine(t, "Error 2: File not found");
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(t);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(
      ReadHost("DBSTORE.ERR"),
      "Record Store Fatal Error generated at  9:5:7 3/4/1990\r\n\r\nError 2: File not found\r\n");
}

// With its CR LF the line takes 257 bytes, so a buffer of 256 would not hold it whole.
TEST_F(RecordFiles, ATextLineOf255CharactersIsWrittenWhole) {
  std::string line(255, 'L');
  DosFile t{};
  DosBind(t, "LONG.TXT");
  DosTextRewrite(t);
  DosTextWriteLine(t, line.c_str());
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(t);
  EXPECT_EQ(ReadHost("LONG.TXT"), line + "\r\n");
}

}  // namespace
