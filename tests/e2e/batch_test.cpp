// The batch run of the real converter, started as a script starts it (no terminal, standard
// input from /dev/null): a whole conversion byte for byte as the dialogue makes it, and a table
// of the ways a batch run can end, each with its exit status, its exact output on both streams
// and what it left of the files.
#include <fstream>

#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

const std::string ConvertedReport =
    "Converting data file OLD\\MASTER.WDX to NEW\\MASTER.WD2 ...\n"
    "Building indexes ...   Converting SCR ...   Done!\n"
    "Get rid of WALD.COM, WALD.000 and WALD.001.\n"
    "Use WALD.EXE, the version 2.20 program, instead.\n";
const std::string StageOne = "Converting data file OLD\\MASTER.WDX to NEW\\MASTER.WD2 ...\n";
const std::string EscAnswer =
    "wdconv: answered with Esc, as a batch run answers every such box; the program ends";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

using BatchRun = ConverterTest;

TEST_F(BatchRun, ConvertsByteForByteAsTheDialogueDoes) {
  Sample("dialogue/old", "--records 400 --seed 9 --deleted-percent 12");
  fs::create_directories(Dir("dialogue/new"));
  fs::create_directories(Dir("batch/new"));
  fs::copy(Dir("dialogue/old"), Dir("batch/old"));
  OldSet old = ReadOldSet(Dir("batch/old"));

  PtySession s;
  ASSERT_TRUE(StartIn(s, "dialogue"));
  TypePath(s, "old");
  TypePath(s, "new");
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  ASSERT_EQ(s.ExitStatus(), 0);

  Ran r = RunWithoutTerminal(Converter, {"--batch", "old", "new"}, Dir("batch"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, ConvertedReport);
  EXPECT_EQ(r.err, "");

  ExpectConverted(Dir("batch/old"), Dir("batch/new"), old);
  for (const char* name : NewFileNames) {
    EXPECT_EQ(ReadBytes(Dir("batch/new/") + name), ReadBytes(Dir("dialogue/new/") + name)) << name;
  }
  EXPECT_EQ(ReadBytes(Dir("batch/old/MASTER.WDX")), ReadBytes(Dir("dialogue/old/MASTER.WDX")));
  EXPECT_FALSE(fs::exists(Dir("batch/DBSTORE.ERR")));
}

// What a case leaves of the files in the start folder.
enum Leaves {
  Untouched,          // every file unchanged by the run, nothing added
  Converted,          // the four new files made from OLD\, which is touched only in its count
  StoppedInStageOne,  // the old files as they were, no index files
  StoppedInStageTwo,  // MASTER.WDX has its count, SCR.WDX is as it was, no whole SCR.WD2
};

struct BatchCase {
  const char* name;
  std::vector<std::string> args;  // behind --batch
  int status;
  std::string out;
  std::vector<std::string> errLines;
  Leaves leaves;
  std::string faults = "";  // WDCONV_FAULTS for the test build of the converter
  std::vector<std::string> env = {};
  bool newFilesThere = false;  // all four new files exist before the run
  bool storeReport = false;    // DBSTORE.ERR is written in the start folder
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchEnds : public ConverterTest, public ::testing::WithParamInterface<BatchCase> {};

TEST_P(BatchEnds, WithItsStatusItsLinesAndItsFiles) {
  const BatchCase& c = GetParam();
  OldSet old = Sample("old", "--records 60 --seed 5 --deleted-percent 20");
  fs::create_directories(Dir("new"));
  fs::create_directories(Dir("empty"));
  fs::create_directories(Dir("half"));
  fs::copy_file(Dir("old/MASTER.WDX"), Dir("half/MASTER.WDX"));
  if (c.newFilesThere) {
    for (const char* name : NewFileNames) std::ofstream(Dir("new/") + name) << "earlier " << name;
  }
  std::vector<std::string> before = Listing();

  std::vector<std::string> args{"--batch"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::vector<std::string> env = c.env;
  if (!c.faults.empty()) env.push_back("WDCONV_FAULTS=" + c.faults);
  Ran r = RunWithoutTerminal(c.faults.empty() ? Converter : Faulty, args, Dir(), env);

  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, Lines(c.errLines));
  switch (c.leaves) {
    case Untouched: EXPECT_EQ(Listing(), before); break;
    case Converted: ExpectConverted(Dir("old"), Dir("new"), old); break;
    case StoppedInStageOne:
      EXPECT_EQ(ReadBytes(Dir("old/MASTER.WDX")), old.master);
      EXPECT_EQ(ReadBytes(Dir("old/SCR.WDX")), old.scr);
      EXPECT_FALSE(fs::exists(Dir("new/INDEX1.WD2")));
      break;
    case StoppedInStageTwo:
      ExpectOldMasterTouchedOnlyInItsCount(Dir("old"), old);
      EXPECT_EQ(ReadBytes(Dir("old/SCR.WDX")), old.scr);
      EXPECT_NE(fs::exists(Dir("new/SCR.WD2")) ? fs::file_size(Dir("new/SCR.WD2")) : 0u,
                static_cast<uintmax_t>(NewScrBytes));
      break;
  }
  EXPECT_EQ(fs::exists(Dir("DBSTORE.ERR")), c.storeReport);
}

const std::string NotFound = "ORIGINAL FILES NOT FOUND";

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchEnds,
    ::testing::Values(
        BatchCase{"Converts", {"old", "new"}, 0, ConvertedReport, {}, Converted},
        BatchCase{"TypedInAnyCaseAndWithSlashes",
                  {"OLD", "./New"},
                  0,
                  "Converting data file OLD\\MASTER.WDX to ./NEW\\MASTER.WD2 ...\n"
                  "Building indexes ...   Converting SCR ...   Done!\n"
                  "Get rid of WALD.COM, WALD.000 and WALD.001.\n"
                  "Use WALD.EXE, the version 2.20 program, instead.\n",
                  {},
                  Converted},
        BatchCase{"FoldersEndingInASlash",
                  {"old/", "./new/"},
                  0,
                  "Converting data file OLD\\MASTER.WDX to ./NEW\\MASTER.WD2 ...\n"
                  "Building indexes ...   Converting SCR ...   Done!\n"
                  "Get rid of WALD.COM, WALD.000 and WALD.001.\n"
                  "Use WALD.EXE, the version 2.20 program, instead.\n",
                  {},
                  Converted},
        BatchCase{"OldFilesMissing",
                  {"empty", "new"},
                  2,
                  "",
                  {"wdconv: original path 'empty' (EMPTY\\): " + NotFound},
                  Untouched},
        BatchCase{"OnlyTheSettingsFileMissing",
                  {"half", "new"},
                  2,
                  "",
                  {"wdconv: original path 'half' (HALF\\): " + NotFound},
                  Untouched},
        BatchCase{"InvalidOldPath",
                  {"old*", "new"},
                  2,
                  "",
                  {"wdconv: original path 'old*': INVALID PATH"},
                  Untouched},
        BatchCase{"InvalidNewPath",
                  {"old", "a b"},
                  2,
                  "",
                  {"wdconv: new path 'a b': INVALID PATH"},
                  Untouched},
        BatchCase{"PathLongerThanTheField",
                  {std::string(54, 'a') + "\\", "new"},
                  2,
                  "",
                  {"wdconv: original path '" + std::string(54, 'a') + "\\': INVALID PATH"},
                  Untouched},
        BatchCase{"ControlCharacterInAPath",
                  {"old", "new\x1b"},
                  2,
                  "",
                  {"wdconv: new path 'new\x1b': INVALID PATH"},
                  Untouched},
        BatchCase{"NewFilesExist",
                  {"old", "new"},
                  3,
                  "",
                  {"wdconv: new path 'new' (NEW\\): New files already exist. Nothing was changed "
                   "(--overwrite replaces them)."},
                  Untouched,
                  "",
                  {},
                  true},
        BatchCase{"NewFilesExistAndOverwrite",
                  {"old", "new", "--overwrite"},
                  0,
                  ConvertedReport,
                  {},
                  Converted,
                  "",
                  {},
                  true},
        BatchCase{"OverwriteGivenFirst",
                  {"--overwrite", "old", "new"},
                  0,
                  ConvertedReport,
                  {},
                  Converted,
                  "",
                  {},
                  true},
        BatchCase{"DiskFullForAnIndex",
                  {"old", "new"},
                  1,
                  StageOne,
                  {"Record Store Error", "101: Disk write error",
                   "See DBSTORE.ERR for more information", EscAnswer},
                  StoppedInStageTwo,
                  "write:INDEX1.WD2:1:errno=ENOSPC",
                  {},
                  false,
                  true},
        BatchCase{"OldMasterCutShort",
                  {"old", "new"},
                  1,
                  StageOne,
                  {"DATA-file I/O error 153", "File OLD\\MASTER.WDX Record 2", "Program aborted"},
                  StoppedInStageOne,
                  "read:MASTER.WDX:3:short=10"},
        BatchCase{"DiskFullForTheSettings",
                  {"old", "new"},
                  1,
                  StageOne + "Building indexes ...   Converting SCR ...\n",
                  {"Could not write NEW\\SCR.WD2"},
                  StoppedInStageTwo,
                  "write:SCR.WD2:1:errno=ENOSPC"},
        BatchCase{"UnmappedDriveForTheOldFiles",
                  {"q:", "new"},
                  2,
                  "",
                  {"wdconv: original path 'q:' (Q:): " + NotFound},
                  Untouched},
        BatchCase{"UnmappedDriveForTheNewFiles",
                  {"old", "q:\\"},
                  1,
                  "",
                  {"Could not create Q:\\MASTER.WD2"},
                  Untouched},
        BatchCase{
            "DriveOfAMissingFolder",
            {"b:", "new"},
            1,
            "",
            {"Critical Error", "There is a disk error on drive B.     Code: 2",
             "No disk is in the drive, or the door is open.", "Please correct the problem, then",
             "press Enter to try again", "or Esc   to exit the program.", EscAnswer},
            Untouched,
            "",
            {"WDCONV_DRIVE_B=gone"}}),
    [](const ::testing::TestParamInfo<BatchCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
