// The fatal report: every failure row of the store, checked on DBSTORE.ERR and on the box,
// plus the error texts, the operation names and the start-up memory check.
#include <cerrno>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

// What one failure must leave in the report.
struct Expected {
  // Checked twice: against StoreError after the run, and as the number in the report and on the
  // box.
  int code;
  std::string text;  // without the ": "; empty for a code without text
  std::string file;  // empty: no File/Record lines
  // Printed whenever there is a file name, even when it is 0, as it is for failures in the header
  // or in making, opening or closing a file.
  int32_t record;
  std::string inner;
  std::string outer;  // the "As a result from a call to " line; empty: no such line
};

// The handles a case works on; they stay in one place for the page stack.
struct Handles {
  // A row uses one of the two, but the test hands both to Abandon, so both start out
  // value-initialized.
  DataFileHandle f{};
  IndexFileHandle ix{};
};

// The steps are plain function pointers, so the lambdas in the table cannot capture. Whatever
// passes from prepare to fail goes through Handles, the files on disk or the store's global state.
struct FatalCase {
  const char* name;
  void (*prepare)(StoreTest&, Handles&);  // runs normally
  void (*fail)(Handles&);                 // must end the run through the report
  Expected expected;
};

std::vector<uint8_t> Rec(size_t n) { return std::vector<uint8_t>(n, 0); }

// A new file already counts its header as record 0, so 29 additions bring the count to 30 and the
// valid numbers are 0 to 29.
void MakeThirtyRecords(StoreTest&, Handles& h) {
  MakeFile(h.f, "MASTER.WD2", 218);
  std::vector<uint8_t> r = Rec(218);
  for (int i = 1; i < 30; ++i) {
    int32_t n = 0;
    AddRec(h.f, n, r.data());
  }
  // A failed ASSERT leaves just this helper; the test body looks at HasFatalFailure afterwards to
  // stop the row.
  ASSERT_EQ(FileRecCount(h.f), 30);
}

// The test calls prepare without a null check, so rows that need no setup still name a function.
void Nothing(StoreTest&, Handles&) {}

// Closed again so that the failing step can open the same file through the same handle with
// another length.
void MakeDataFile218(StoreTest&, Handles& h) {
  MakeFile(h.f, "A.DAT", 218);
  CloseFile(h.f);
}

// 14 is the shortest length accepted, as 13 is refused. With its header alone the file is 14 bytes
// long, too short for one 218-byte record.
void MakeDataFile14(StoreTest&, Handles& h) {
  MakeFile(h.f, "SHORT.DAT", 14);
  CloseFile(h.f);
}

// The file holds its header alone, so the first AddRec of a row gets record number 1.
void OpenDataFile(StoreTest&, Handles& h) {
  MakeFile(h.f, "A.DAT", 20);
  ASSERT_TRUE(StoreOK);
}

// All 100 entries share one key, which the duplicates flag of 1 permits. A page holds at most 48
// items, so they spread over several pages, which stay dirty in the page stack until something
// pushes them out or closes the index.
void FilledIndex(StoreTest&, Handles& h) {
  MakeIndex(h.ix, "INDEX1.WD2", 5, 1);
  for (int32_t r = 1; r <= 100; ++r) {
    Text<5> key = MakeText<5>("KEY");
    AddKey(h.ix, r, key);
  }
}

// Without entries there is no page to write, so the first write at close is the header, record 0.
void EmptyIndex(StoreTest&, Handles& h) { MakeIndex(h.ix, "INDEX2.WD2", 14, 1); }

const FatalCase Cases[] = {
    {"MakeFileTooLong",
     Nothing,
     [](Handles& h) { MakeFile(h.f, "MASTER.WD2", 300); },
     {1000, "Record size is greater than MaxDataRecSize", "MASTER.WD2", 0, "MakeFile", ""}},
    {"MakeFile219",
     Nothing,
     [](Handles& h) { MakeFile(h.f, "A.DAT", 219); },
     {1000, "Record size is greater than MaxDataRecSize", "A.DAT", 0, "MakeFile", ""}},
    {"MakeFile13",
     Nothing,
     [](Handles& h) { MakeFile(h.f, "A.DAT", 13); },
     {1001, "Record size is too small", "A.DAT", 0, "MakeFile", ""}},
    {"MakeFile0",
     Nothing,
     [](Handles& h) { MakeFile(h.f, "A.DAT", 0); },
     {1001, "Record size is too small", "A.DAT", 0, "MakeFile", ""}},
    {"OpenFile219",
     MakeDataFile218,
     [](Handles& h) { OpenFile(h.f, "A.DAT", 219); },
     {1000, "Record size is greater than MaxDataRecSize", "A.DAT", 0, "OpenFile", ""}},
    {"OpenFile13",
     MakeDataFile218,
     [](Handles& h) { OpenFile(h.f, "A.DAT", 13); },
     {1001, "Record size is too small", "A.DAT", 0, "OpenFile", ""}},
    {"OpenFileOtherLength",
     MakeDataFile218,
     [](Handles& h) { OpenFile(h.f, "A.DAT", 100); },
     {1003, "Data File created with different record size", "A.DAT", 0, "OpenFile", ""}},
    {"OpenFileShorterThanOneRecord",
     MakeDataFile14,
     [](Handles& h) { OpenFile(h.f, "SHORT.DAT", 218); },
     {100, "Disk read error", "SHORT.DAT", 0, "GetRec", ""}},
    {"GetRecBeyondTheEnd",
     MakeThirtyRecords,
     [](Handles& h) {
       std::vector<uint8_t> r = Rec(218);
       // Record 40 lies past the end of a file whose last record is 29, and the report must show
       // the number asked for.
       GetRec(h.f, 40, r.data());
     },
     {100, "Disk read error", "MASTER.WD2", 40, "GetRec", ""}},
    {"GetRecOfRecCount",
     MakeThirtyRecords,
     [](Handles& h) {
       std::vector<uint8_t> r = Rec(218);
       // The boundary case: numbering starts at 0, so the number equal to the count is the first
       // one that does not exist.
       GetRec(h.f, 30, r.data());
     },
     {100, "Disk read error", "MASTER.WD2", 30, "GetRec", ""}},
    {"ReadFails",
     MakeThirtyRecords,
     [](Handles& h) {
       // The code depends on the operation as well as on errno: EBADF on a read is reported as
       // 100, but on a seek or a close as 6.
       AddFault(FaultRead, "MASTER.WD2", 1, EBADF);
       std::vector<uint8_t> r = Rec(218);
       GetRec(h.f, 7, r.data());
     },
     {100, "Disk read error", "MASTER.WD2", 7, "GetRec", ""}},
    {"ReadIsShort",
     MakeThirtyRecords,
     [](Handles& h) {
       // No errno here, just 217 of the 218 bytes delivered. A short read must end the run with
       // the same code as a failed one.
       AddFault(FaultRead, "MASTER.WD2", 1, 0, 217);
       std::vector<uint8_t> r = Rec(218);
       GetRec(h.f, 7, r.data());
     },
     {100, "Disk read error", "MASTER.WD2", 7, "GetRec", ""}},
    {"SeekFails",
     MakeThirtyRecords,
     [](Handles& h) {
       AddFault(FaultSeek, "MASTER.WD2", 1, EBADF);
       std::vector<uint8_t> r = Rec(218);
       GetRec(h.f, 3, r.data());
     },
     {6, "Invalid file handle", "MASTER.WD2", 3, "GetRec", ""}},
    {"PutRecWriteIsShort",
     MakeThirtyRecords,
     [](Handles& h) {
       // The write counterpart: 100 of 218 bytes go out without an errno, and that still counts as
       // error 101.
       AddFault(FaultWrite, "MASTER.WD2", 1, 0, 100);
       std::vector<uint8_t> r = Rec(218);
       PutRec(h.f, 12, r.data());
     },
     {101, "Disk write error", "MASTER.WD2", 12, "PutRec", ""}},
    {"PutRecInsideAddRecFails",
     OpenDataFile,
     [](Handles& h) {
       // The report names PutRec, where the write happens, and has no line for the AddRec around
       // it.
       AddFault(FaultWrite, "A.DAT", 1, ENOSPC);
       std::vector<uint8_t> r = Rec(20);
       int32_t n = 0;
       AddRec(h.f, n, r.data());
     },
     {101, "Disk write error", "A.DAT", 1, "PutRec", ""}},
    {"FreeChainReadInsideAddRecFails",
     OpenDataFile,
     [](Handles& h) {
       std::vector<uint8_t> r = Rec(20);
       int32_t n = 0;
       AddRec(h.f, n, r.data());
       AddRec(h.f, n, r.data());
       DeleteRec(h.f, 1);
       // Set after the deletion so that it hits the last AddRec. That call reuses deleted record 1
       // and must first read it to follow the free chain, hence a read error in an operation that
       // adds.
       AddFault(FaultRead, "A.DAT", 1, EBADF);
       AddRec(h.f, n, r.data());
     },
     {100, "Disk read error", "A.DAT", 1, "GetRec", ""}},
    {"DeleteRecWriteFails",
     OpenDataFile,
     [](Handles& h) {
       std::vector<uint8_t> r = Rec(20);
       int32_t n = 0;
       AddRec(h.f, n, r.data());
       // Deleting rewrites the record itself, so the failure is reported for record 1 and not for
       // the header.
       AddFault(FaultWrite, "A.DAT", 1, ENOSPC);
       DeleteRec(h.f, 1);
     },
     {101, "Disk write error", "A.DAT", 1, "PutRec", ""}},
    {"CloseFileHeaderWriteFails",
     OpenDataFile,
     [](Handles& h) {
       // Closing writes the header back through PutRec, which is why the report shows record 0.
       AddFault(FaultWrite, "A.DAT", 1, ENOSPC);
       CloseFile(h.f);
     },
     {101, "Disk write error", "A.DAT", 0, "PutRec", ""}},
    {"CloseFileCloseFails",
     OpenDataFile,
     [](Handles& h) {
       AddFault(FaultClose, "A.DAT", 1, EBADF);
       CloseFile(h.f);
     },
     {6, "Invalid file handle", "A.DAT", 0, "CloseFile", ""}},
    {"MakeIndexKeyTooLong",
     Nothing,
     [](Handles& h) { MakeIndex(h.ix, "INDEX9.WD2", 15, 1); },
     {1002, "Key length is greater than MaxKeyLen", "INDEX9.WD2", 0, "MakeIndex", ""}},
    {"MakeIndexCannotCreate",
     Nothing,
     [](Handles& h) {
       AddFault(FaultCreate, "INDEX1.WD2", 1, EACCES);
       MakeIndex(h.ix, "INDEX1.WD2", 5, 1);
     },
     {5, "File access denied", "INDEX1.WD2", 0, "MakeIndex", ""}},
    {"MakeIndexHeaderWriteFails",
     Nothing,
     [](Handles& h) {
       // MakeIndex writes the header at once, so a full disk shows up here and not first at close.
       AddFault(FaultWrite, "INDEX1.WD2", 1, ENOSPC);
       MakeIndex(h.ix, "INDEX1.WD2", 5, 1);
     },
     {101, "Disk write error", "INDEX1.WD2", 0, "PutRec", ""}},
    {"CloseIndexHeaderWriteFails",
     EmptyIndex,
     [](Handles& h) {
       // The one row of the table that expects the "As a result from a call to " line: PutRec
       // fails while CloseIndex is the outer operation.
       AddFault(FaultWrite, "INDEX2.WD2", 1, ENOSPC);
       CloseIndex(h.ix);
     },
     {101, "Disk write error", "INDEX2.WD2", 0, "PutRec", "CloseIndex"}},
    {"CloseIndexPageWriteFails",
     FilledIndex,
     [](Handles& h) {
       // Dirty pages are written before the header, so the first write to fail is page 1 and not
       // record 0.
       AddFault(FaultWrite, "INDEX1.WD2", 1, ENOSPC);
       CloseIndex(h.ix);
     },
     {101, "Disk write error", "INDEX1.WD2", 1, "PutRec", ""}},
    {"CloseIndexCloseFails",
     EmptyIndex,
     [](Handles& h) {
       AddFault(FaultClose, "INDEX2.WD2", 1, EBADF);
       CloseIndex(h.ix);
     },
     {6, "Invalid file handle", "INDEX2.WD2", 0, "CloseFile", ""}},
    {"AddKeyPageReadFails",
     FilledIndex,
     [](Handles& h) {
       // Push the index's pages out of the stack with another index, then add again.
       static IndexFileHandle other;
       // The slots of the page stack point to the handle that owns them, so this handle has to
       // outlive the lambda, which the fatal report leaves early.
       MakeIndex(other, "OTHER.WD2", 14, 1);
       // At 48 items a page at most, 2000 entries need at least 42 pages. That is far more than
       // the 16 slots, so every page of the first index is pushed out.
       for (int32_t r = 1; r <= 2000; ++r) {
         Text<14> key = MakeText<14>("OTHER");
         AddKey(other, r, key);
       }
       // Set after the push-out, so it meets the first page that AddKey has to read back, page 3.
       AddFault(FaultRead, "INDEX1.WD2", 1, EBADF);
       int32_t r = 101;
       Text<5> key = MakeText<5>("KEY");
       AddKey(h.ix, r, key);
     },
     {100, "Disk read error", "INDEX1.WD2", 3, "GetRec", ""}},
};

class FatalReportTest : public StoreTest, public ::testing::WithParamInterface<FatalCase> {};

// For code 100 on MASTER.WD2, record 7, in GetRec this gives eight lines: heading, blank, "Error
// 100: Disk read error", blank, "File: MASTER.WD2", "Record: 7", blank, and the procedure line.
// The time in the heading is the one the test sets on the console clock.
std::vector<std::string> ExpectedLines(const Expected& e) {
  std::vector<std::string> lines = {
      "Record Store Fatal Error generated at  9:5:7 3/4/1990", "",
      "Error " + std::to_string(e.code) + (e.text.empty() ? "" : ": " + e.text), ""};
  if (!e.file.empty()) {
    lines.push_back("File: " + e.file);
    lines.push_back("Record: " + std::to_string(e.record));
  }
  // Written with or without the file lines, so a report without a file has two blank lines in a
  // row.
  lines.push_back("");
  lines.push_back("Error occured in procedure/function " + e.inner);
  if (!e.outer.empty()) lines.push_back("As a result from a call to " + e.outer);
  return lines;
}

// Columns count from 1 and both ends are included: columns 29 to 48 become substr(28, 20).
std::string Cells(int row, int from, int to) {
  return MemConsoleRow(row).substr(from - 1, to - from + 1);
}

// The framed box on rows 18 to 23, the two text lines and the cleared row 24.
void ExpectBox(const std::string& codeLine, const std::string& secondLine, int secondColumn) {
  EXPECT_EQ(MemConsoleChar(5, 18), 201);
  EXPECT_EQ(MemConsoleChar(75, 18), 187);
  EXPECT_EQ(MemConsoleChar(5, 23), 200);
  EXPECT_EQ(MemConsoleChar(75, 23), 188);
  for (int x = 6; x <= 74; ++x) {
    // Columns 29 to 48 of the top edge carry the title, which is compared as a whole further down.
    if (x < 29 || x > 48) {
      EXPECT_EQ(MemConsoleChar(x, 18), 205) << "top edge, column " << x;
    }
    EXPECT_EQ(MemConsoleChar(x, 23), 205) << "bottom edge, column " << x;
  }
  for (int y = 19; y <= 22; ++y) {
    EXPECT_EQ(MemConsoleChar(5, y), 186) << "left edge, row " << y;
    EXPECT_EQ(MemConsoleChar(75, y), 186) << "right edge, row " << y;
  }
  EXPECT_EQ(Cells(18, 29, 48), " Record Store Error ");
  for (int y = 18; y <= 23; ++y) {
    for (int x = 5; x <= 75; ++x) EXPECT_EQ(MemConsoleAttr(x, y), 0x0F) << x << "," << y;
  }
  EXPECT_EQ(Cells(19, 6, 74), std::string(69, ' '));
  EXPECT_EQ(Cells(21, 6, 74), std::string(69, ' '));
  // The inside of the box starts at column 6, so two spaces put the code at column 8. Padding to
  // 69 covers columns 6 to 74 and proves that nothing else is left on the row.
  std::string row20 = std::string(2, ' ') + codeLine;
  row20.resize(69, ' ');
  EXPECT_EQ(Cells(20, 6, 74), row20);
  // Turns a screen column into leading spaces: column 21 gives 15 of them, column 20 gives 14.
  std::string row22 = std::string(secondColumn - 6, ' ') + secondLine;
  row22.resize(69, ' ');
  EXPECT_EQ(Cells(22, 6, 74), row22);
  EXPECT_EQ(MemConsoleRow(24), std::string(80, ' '));
  for (int x = 1; x <= 80; ++x) EXPECT_EQ(MemConsoleAttr(x, 24), 0x07) << "row 24, column " << x;
}

void ExpectTone() {
  const std::vector<SoundEvent>& s = MemConsoleSounds();
  // Guards the indexing below. Later sound events are allowed; just the first three are fixed.
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[0].kind, SoundOn);
  EXPECT_EQ(s[0].value, 220);
  EXPECT_EQ(s[1].kind, SoundWait);
  EXPECT_EQ(s[1].value, 200);
  EXPECT_EQ(s[2].kind, SoundOff);
}

TEST_P(FatalReportTest, ReportFileAndBox) {
  const FatalCase& c = GetParam();
  Handles h;
  c.prepare(*this, h);
  // Without this the failing step would run on a setup that is already broken.
  ASSERT_FALSE(HasFatalFailure());
  // Proves that the setup wrote no report, so the lines read later come from the failing step.
  ASSERT_FALSE(Exists("DBSTORE.ERR"));
  // ExpectTone looks at the events from index 0, so sounds from the setup must be gone.
  MemConsoleClearSounds();
  // One-digit values show that the heading pads nothing with zeros: 9:5:7 3/4/1990, month before
  // day.
  MemConsoleSetClock(9, 5, 7, 1990, 3, 4);
  ExpectFatal([&] { c.fail(h); });
  EXPECT_EQ(StoreError, c.expected.code);
  EXPECT_EQ(ReportLines(), ExpectedLines(c.expected));
  std::string codeLine =
      std::to_string(c.expected.code) + (c.expected.text.empty() ? "" : ": " + c.expected.text);
  ExpectBox(codeLine, "See DBSTORE.ERR for more information", 21);
  ExpectTone();
  Abandon(h.f);
  Abandon(h.ix.Data);
}

INSTANTIATE_TEST_SUITE_P(EveryFailureRow, FatalReportTest, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<FatalCase>& i) {
                           // GoogleTest makes this part of the test's name, so the row names must
                           // be unique and free of spaces and punctuation.
                           return std::string(i.param.name);
                         });

class FatalTest : public StoreTest {};

TEST_F(FatalTest, MakeFileLengthRefusedAfterTruncating) {
  // The 1000 old bytes make the order visible: the file is emptied before the length is refused,
  // so nothing of it survives.
  WriteBytes(Path("A.DAT"), std::vector<uint8_t>(1000, 1));
  DataFileHandle f{};
  ExpectFatal([&] { MakeFile(f, "A.DAT", 219); });
  EXPECT_EQ(ReadBytes(Path("A.DAT")).size(), 0u);
  Abandon(f);
}

TEST_F(FatalTest, MakeIndexKeyTooLongHasCreatedTheFile) {
  IndexFileHandle ix{};
  // 15 is one more than the longest key, 14. The file is created before the length is checked,
  // which leaves it behind with no bytes.
  ExpectFatal([&] { MakeIndex(ix, "INDEX9.WD2", 15, 0); });
  EXPECT_TRUE(Exists("INDEX9.WD2"));
  EXPECT_EQ(ReadBytes(Path("INDEX9.WD2")).size(), 0u);
  Abandon(ix.Data);
}

TEST_F(FatalTest, ErrorFileThatCannotBeCreated) {
  AddFault(FaultCreate, "DBSTORE.ERR", 1, EACCES);
  DataFileHandle h{};
  ExpectFatal([&] { MakeFile(h, "MASTER.WD2", 300); });
  EXPECT_FALSE(Exists("DBSTORE.ERR"));
  // The box keeps the original error, 1000, and does not switch to the failure to create the
  // report; only the second line differs.
  ExpectBox("1000: Record size is greater than MaxDataRecSize",
            "Could not create error file DBSTORE.ERR", 20);
  Abandon(h);
}

TEST_F(FatalTest, ErrorFileWriteFailureIsIgnored) {
  AddFault(FaultWrite, "DBSTORE.ERR", 0, ENOSPC);  // every line fails
  DataFileHandle h{};
  ExpectFatal([&] { MakeFile(h, "MASTER.WD2", 300); });
  EXPECT_TRUE(Exists("DBSTORE.ERR"));
  // The file was created but each write to it failed, so it stays empty while the box still refers
  // to it.
  EXPECT_EQ(ReportLines().size(), 0u);
  ExpectBox("1000: Record size is greater than MaxDataRecSize",
            "See DBSTORE.ERR for more information", 21);
  Abandon(h);
}

TEST_F(FatalTest, ExistingErrorFileIsReplaced) {
  // Longer than any report here, so old bytes left behind would spoil the line count or the last
  // line.
  WriteBytes(Path("DBSTORE.ERR"), std::vector<uint8_t>(3000, 'x'));
  DataFileHandle h{};
  ExpectFatal([&] { MakeFile(h, "MASTER.WD2", 300); });
  std::vector<std::string> lines = ReportLines();
  ASSERT_EQ(lines.size(), 8u);
  // Just the start is compared, because this test sets no clock.
  EXPECT_EQ(lines[0].rfind("Record Store Fatal Error generated at  ", 0), 0u);
  EXPECT_EQ(lines[7], "Error occured in procedure/function MakeFile");
  Abandon(h);
}

TEST_F(FatalTest, MemoryCheckAtStartUp) {
  // One byte below the limit must fail; the second half of the test shows that exactly the limit
  // is enough.
  MemConsoleSetFreeMemory(StoreMemoryNeeded - 1);
  MemConsoleSetClock(23, 59, 0, 2026, 12, 22);
  ExpectFatal([] { StoreInit(); });
  EXPECT_EQ(StoreError, 1005);
  // No file and no operation is involved yet, so the File and Record lines are absent and the last
  // line ends after its trailing space.
  std::vector<std::string> expected = {"Record Store Fatal Error generated at  23:59:0 12/22/2026",
                                       "",
                                       "Error 1005: Not enough memory for page stack",
                                       "",
                                       "",
                                       "Error occured in procedure/function "};
  EXPECT_EQ(ReportLines(), expected);
  ExpectBox("1005: Not enough memory for page stack", "See DBSTORE.ERR for more information", 21);
  ExpectTone();

  Restart();
  MemConsoleSetFreeMemory(StoreMemoryNeeded);
  // Here -1 stands for a run that did not end: StoreInit returned normally.
  EXPECT_EQ(ExitCodeOf([] { StoreInit(); }), -1);
  EXPECT_EQ(StoreError, 0);
}

TEST_F(FatalTest, CodeWithoutText) {
  // StoreFatal takes the code from this global, so a test can pick one directly. 7 has no text, so
  // neither the report nor the box shows a ": " after it.
  StoreError = 7;
  // One key lets the report finish; without it the run would end with KeysRanDry and not 0.
  MemConsoleKeys(" ");
  EXPECT_EQ(ExitCodeOf([] { StoreFatal("", 0); }), 0);
  std::vector<std::string> lines = ReportLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[2], "Error 7");
  ExpectBox("7", "See DBSTORE.ERR for more information", 21);
}

TEST_F(FatalTest, ExtendedKeyIsReadWhole) {
  MemConsoleExtKey(59);  // F1: 0 and its extended code
  MemConsoleKeys("q");
  StoreError = 1004;
  EXPECT_EQ(ExitCodeOf([] { StoreFatal("X.WD2", 0); }), 0);
  // Had the report stopped after the leading 0, the extended code would still be waiting in front
  // of the "q".
  EXPECT_EQ(MemConsoleKeysLeft(), 1u) << "both bytes of the key, and nothing more, are read";
}

TEST_F(FatalTest, WaitsForAKeyBeforeEnding) {
  StoreError = 2;
  // No key scripted: the memory console ends the run when the script runs dry, which
  // shows that the report waits for one.
  EXPECT_EQ(ExitCodeOf([] { StoreFatal("A.DAT", 0); }), KeysRanDry);
}

// --- Texts and operation names ---------------------------------------------------------------

TEST(StoreTexts, EveryCodeOfTheTables) {
  struct Row {
    int16_t code;
    const char* text;
  };
  const Row io[] = {
      {1, "Invalid DOS function code"},
      {2, "File not found"},
      {3, "Path not found"},
      {4, "Too many open files"},
      {5, "File access denied"},
      {6, "Invalid file handle"},
      {8, "Not enough memory"},
      {12, "Invalid file access code"},
      {15, "Invalid drive number"},
      {16, "Cannot remove current directory"},
      {17, "Cannot rename across drives"},
      {100, "Disk read error"},
      {101, "Disk write error"},
      {102, "File not assigned"},
      {103, "File not open"},
      {104, "File not open for input"},
      {105, "File not open for output"},
      {106, "Invalid numeric format"},
      {200, "Division by zero"},
      {201, "Range check error"},
      {202, "Stack overflow error"},
      {203, "Heap overflow error"},
      {204, "Invalid pointer operation"},
  };
  const Row own[] = {
      {1000, "Record size is greater than MaxDataRecSize"},
      {1001, "Record size is too small"},
      {1002, "Key length is greater than MaxKeyLen"},
      {1003, "Data File created with different record size"},
      {1004, "Index File created with different key or page size"},
      {1005, "Not enough memory for page stack"},
  };
  // Both functions must know the I/O codes, while the store's own codes from 1000 up are known to
  // StoreErrorText alone.
  for (const Row& r : io) {
    EXPECT_EQ(TextView(IOErrorText(r.code)), r.text) << r.code;
    EXPECT_EQ(TextView(StoreErrorText(r.code)), r.text) << r.code;
  }
  for (const Row& r : own) {
    EXPECT_EQ(TextView(StoreErrorText(r.code)), r.text) << r.code;
    EXPECT_EQ(IOErrorText(r.code).len, 0) << r.code;
  }
  // Gaps inside the ranges, the neighbours on either side of them (99 and 107, 199 and 205, 999
  // and 1006), a negative code and the largest int16_t all give an empty text.
  for (int16_t code : {0, 7, 9, 13, 99, 107, 199, 205, 999, 1006, -1, 32767}) {
    EXPECT_EQ(StoreErrorText(code).len, 0) << code;
    EXPECT_EQ(IOErrorText(code).len, 0) << code;
  }
}

TEST(StoreOps, NamesFollowTheNesting) {
  MemConsoleStart();
  StoreInit();
  EXPECT_EQ(OpDepth, 0);
  EnterOp("CloseIndex");
  EnterOp("CloseFile");
  EnterOp("PutRec");
  EXPECT_EQ(OpDepth, 3);
  // The outer name stays with the first operation entered, while the inner one follows the latest;
  // CloseFile in the middle appears in neither until PutRec is left.
  EXPECT_EQ(TextView(OuterOpName), "CloseIndex");
  EXPECT_EQ(TextView(InnerOpName), "PutRec");
  LeaveOp();
  EXPECT_EQ(TextView(InnerOpName), "CloseFile");
  LeaveOp();
  EXPECT_EQ(TextView(InnerOpName), "CloseIndex");
  LeaveOp();
  EXPECT_EQ(OpDepth, 0);
  EXPECT_EQ(InnerOpName.len, 0);
  const std::string longName(50, 'n');  // the store keeps a reference to the name
  EnterOp(longName.c_str());
  // A 50-character name is cut to 40. At depth 1 the same operation is both innermost and
  // outermost, so both names show it.
  EXPECT_EQ(InnerOpName.len, 40);
  EXPECT_EQ(OuterOpName.len, 40);
  LeaveOp();
  LeaveOp();  // one too many must not wrap the depth
  EXPECT_EQ(OpDepth, 0);
}

TEST(StoreInitState, DefaultsAndPageStack) {
  MemConsoleStart();
  // Everything is put out of its default state first, so the checks below can pass only if
  // StoreInit resets it.
  StoreOK = false;
  StoreError = 55;
  PageStack[3].Dirty = true;
  PageStack[3].Image[100] = 9;
  // Moves slot 1 to the most recently used end, so the order is no longer 1 to 16 when StoreInit
  // runs.
  TouchSlot(1);
  StoreInit();
  uint16_t order[PageStackSlots];
  PageUseOrderNow(order);
  EXPECT_TRUE(StoreOK);
  EXPECT_EQ(StoreError, 0);
  ASSERT_NE(WorkRec, nullptr);
  for (int s = 0; s < PageStackSlots; ++s) {
    // The use order numbers slots from 1, while the PageStack array counts from 0.
    EXPECT_EQ(order[s], s + 1);
    EXPECT_EQ(PageStack[s].Owner, nullptr);
    EXPECT_FALSE(PageStack[s].Dirty);
    for (int b = 0; b < MemPageBytes; ++b) ASSERT_EQ(PageStack[s].Image[b], 0);
  }
}

}  // namespace
