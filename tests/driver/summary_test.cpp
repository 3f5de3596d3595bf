// The summary of a finished run: its fixed form with the counts, the last words the check's
// flag gives, and the interactive program's line of at most 80 columns, with the folders as the
// host names them when they fit and without them when they do not.
#include <gtest/gtest.h>

#include <string>

#include "driver/batch_summary.h"
#include "driver/dialogue.h"
#include "platform/files/dosfile.h"

namespace {

std::string Str(TextArg t) { return std::string(t.ch, t.len); }

class Summary : public ::testing::Test {
 protected:
  void SetUp() override {
    DosFilesInit();
    ActiveRecordCount = 29664;
    OldRecordCount = 32767;
    CheckReadFromMedium = true;
  }
  void TearDown() override {
    CheckReadFromMedium = true;
    DosFilesInit();
  }
  static void Folders(const char* oldPath, const char* newPath) {
    OldPath = MakeText<PathMax>(oldPath);
    NewPath = MakeText<PathMax>(newPath);
  }
};

TEST_F(Summary, CountsInTheirFixedForm) {
  EXPECT_EQ(Str(SummaryCounts()),
            "29664 records converted, 3103 deleted records left out, checked");
  ActiveRecordCount = 0;
  OldRecordCount = 0;
  EXPECT_EQ(Str(SummaryCounts()), "0 records converted, 0 deleted records left out, checked");
}

TEST_F(Summary, TheLastWordsComeFromTheChecksFlag) {
  CheckReadFromMedium = false;
  EXPECT_EQ(Str(SummaryCounts()),
            "29664 records converted, 3103 deleted records left out, checked against the "
            "host's copy");
}

// "wdconv: / -> NEW: " and the 57 characters of these counts: 80 columns with a new folder of
// 8 characters, one more with 9.
TEST_F(Summary, TheInteractiveLineNamesTheFoldersWhenTheyFitIn80Columns) {
  ActiveRecordCount = 55;
  OldRecordCount = 60;
  DosMapDrive('X', "/");
  const std::string counts = "55 records converted, 5 deleted records left out, checked";
  struct Case {
    const char* newFolder;
    std::string line;
  };
  const Case cases[] = {
      {"/tmp", "wdconv: / -> /tmp: " + counts},
      {"/usr/lib", "wdconv: / -> /usr/lib: " + counts},
      {"/proc/sys", "wdconv: " + counts},
  };
  for (const Case& c : cases) {
    DosMapDrive('Y', c.newFolder);
    Folders("X:\\", "Y:\\");
    Text<80> line = InteractiveSummary();
    EXPECT_EQ(Str(line), c.line) << c.newFolder;
    EXPECT_LE(line.len, 80);
  }
}

TEST_F(Summary, TheInteractiveLineLeavesOutFoldersTheHostCannotName) {
  Folders("Q:\\", "Q:\\");  // an unmapped drive
  EXPECT_EQ(Str(InteractiveSummary()),
            "wdconv: 29664 records converted, 3103 deleted records left out, checked");
}

}  // namespace
