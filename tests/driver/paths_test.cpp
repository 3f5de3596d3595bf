// Path validation by its rules, and the file checks on real files of a temporary folder.
#include <cerrno>
#include <cstring>
#include <string>

#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "tests/support/paths_fixture.h"

namespace {

// Feeds typed paths to the validation and names of real files to the file checks, then compares
// the verdicts, the rewritten text and the folder's contents. ValidatePathFrom takes the current
// directory as an argument, so the table can use several drives, while ValidatePath gets it from
// the file layer. The file checks see a temporary folder as drive T:, and those that cover a whole
// set read their names from globals, which must be filled before the call.
Text<PathMax> PathOf(const std::string& s) {
  return MakeText<PathMax>(TextArg(s.data(), s.size()));
}

std::string Str(TextArg t) { return std::string(t.ch, t.len); }

struct PathCase {
  const char* typed;
  const char* currentDir;
  bool accepted;
  const char* result;  // the caller's variable afterwards, accepted or not
};

const PathCase PathCases[] = {
    {"", "C:\\DATA", true, "C:\\DATA\\"},
    {"", "C:\\", true, "C:\\"},
    {"", "D:\\DATA\\OLD", true, "D:\\DATA\\OLD\\"},
    {"a", "C:\\DATA", true, "A:"},
    {"\\", "C:\\DATA", true, "C:\\"},
    {"\\", "D:\\X", true, "D:\\"},
    {"c:", "C:\\DATA", true, "C:"},
    {"c:\\data", "C:\\DATA", true, "C:\\DATA\\"},
    {"c:\\data\\", "C:\\DATA", true, "C:\\DATA\\"},
    {"old", "C:\\DATA", true, "OLD\\"},
    {"\\old", "C:\\DATA", true, "\\OLD\\"},
    {"1:", "C:\\DATA", true, "1:\\"},
    {"a:b:c", "C:\\DATA", true, "A:B:C\\"},
    {"z:/tmp/x", "C:\\", true, "Z:/TMP/X\\"},
    {"z:/tmp/x/", "C:\\", true, "Z:/TMP/X\\"},
    {"old/", "C:\\DATA", true, "OLD\\"},
    {"c:/", "C:\\DATA", true, "C:\\"},
    {"c:\\/", "C:\\DATA", true, "C:\\/\\"},
    {"r/", "C:\\DATA", true, "R/\\"},
    {"c:\\my data", "C:\\DATA", false, "C:\\MY DATA"},
    {"c:\\data*", "C:\\DATA", false, "C:\\DATA*"},
    {"c:\\\\data", "C:\\DATA", false, "C:\\\\DATA"},
    {"a::b", "C:\\DATA", false, "A::B"},
    {"a\\b", "C:\\DATA", false, "A\\B"},
    {":a", "C:\\DATA", false, ":A"},
    {"abc:\\", "C:\\DATA", false, "ABC:\\"},
    {"\\:", "C:\\DATA", false, "\\:"},
    {"?", "C:\\DATA", false, "?"},
    {"5", "C:\\DATA", true, "5\\"},
    {"_", "C:\\DATA", true, "_\\"},
};

class ValidatePathCases : public ::testing::TestWithParam<PathCase> {};

TEST_P(ValidatePathCases, DecidesAndNormalisesInPlace) {
  const PathCase& c = GetParam();
  Text<PathMax> path = PathOf(c.typed);
  EXPECT_EQ(ValidatePathFrom(path, c.currentDir), c.accepted) << "typed '" << c.typed << "'";
  EXPECT_EQ(Str(path), c.result) << "typed '" << c.typed << "'";
}

INSTANTIATE_TEST_SUITE_P(EveryRule, ValidatePathCases, ::testing::ValuesIn(PathCases));

TEST(ValidatePathLength, FiftyThreeCharactersNeedTheirOwnBackslash) {
  std::string body52 = "C:\\" + std::string(49, 'D');  // 52 characters
  ASSERT_EQ(body52.size(), 52u);

  // 53 characters fill the field, but the last is already the backslash, so nothing has to be
  // added.
  Text<PathMax> endsInBackslash = PathOf(body52 + "\\");
  EXPECT_TRUE(ValidatePathFrom(endsInBackslash, "C:\\"));
  EXPECT_EQ(Str(endsInBackslash), body52 + "\\");

  // Also 53, but ending in a letter: the backslash would be character 54, so the path is refused
  // and its text stays whole.
  Text<PathMax> full = PathOf(body52 + "E");
  EXPECT_FALSE(ValidatePathFrom(full, "C:\\"));
  EXPECT_EQ(Str(full), body52 + "E");

  // 52 characters leave one place, which the added backslash takes.
  Text<PathMax> room = PathOf(body52);
  EXPECT_TRUE(ValidatePathFrom(room, "C:\\"));
  EXPECT_EQ(Str(room), body52 + "\\");
}

TEST(ValidatePathLength, ALongCurrentDirectoryIsCutToTheFieldWidth) {
  std::string dir = "C:\\" + std::string(50, 'L');  // 53 characters, no room for a backslash
  Text<PathMax> path = PathOf("");
  // A typed path of 53 characters ending in a letter is refused, but the same length as the
  // default for an empty entry is accepted, without the closing backslash.
  EXPECT_TRUE(ValidatePathFrom(path, TextArg(dir.data(), dir.size())));
  EXPECT_EQ(Str(path), dir);
}

// Each byte after "C:\": accepted exactly when it is one of the path characters (lower-case
// letters count, as they are upper-cased first), except a second backslash.
TEST(ValidatePathCharacters, EveryByteAfterADriveAndRoot) {
  // Space and backslash are not in the set. Slash, colon and dot are, so even C:\: is accepted.
  const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'()-./:@^_{}";
  for (int c = 1; c <= 255; c++) {
    std::string typed = std::string("C:\\") + static_cast<char>(c);
    Text<PathMax> path = PathOf(typed);
    bool expected = allowed.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(ValidatePathFrom(path, "C:\\"), expected) << "character " << c;
    char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    // Index 3 is the character right behind the root. It is compared for refused bytes too,
    // because upper-casing happens whatever the verdict: 97 becomes 65, while 233 stays 233.
    EXPECT_EQ(path.ch[3], upper) << "character " << c;
  }
}

TEST(ValidatePathCharacters, HighCharactersAreRefusedAndKeptAsTheyAre) {
  Text<PathMax> path = PathOf("c:\\d\xE9j\xE0");
  EXPECT_FALSE(ValidatePathFrom(path, "C:\\"));
  EXPECT_EQ(Str(path), "C:\\D\xE9J\xE0");
}

using ValidatePathOnTheFileLayer = TempFolderTest;

// The file layer's current directory is the root of C: (no way to change it exists), so the
// defaults come out as C:\ here.
TEST_F(ValidatePathOnTheFileLayer, DefaultsComeFromTheCurrentDirectory) {
  Text255 dir;
  DosCurrentDir(dir);
  // The expected defaults below hold for this directory alone, so the test stops if it is another.
  ASSERT_EQ(Str(dir), "C:\\");

  Text<PathMax> empty = PathOf("");
  EXPECT_TRUE(ValidatePath(empty));
  EXPECT_EQ(Str(empty), "C:\\");

  Text<PathMax> root = PathOf("\\");
  EXPECT_TRUE(ValidatePath(root));
  EXPECT_EQ(Str(root), "C:\\");

  Text<PathMax> data = PathOf("c:\\data");
  EXPECT_TRUE(ValidatePath(data));
  EXPECT_EQ(Str(data), "C:\\DATA\\");

  Text<PathMax> refused = PathOf("c:\\my data");
  EXPECT_FALSE(ValidatePath(refused));
  EXPECT_EQ(Str(refused), "C:\\MY DATA");
}

using FileChecks = TempFolderTest;

TEST_F(FileChecks, FileExistsOnlyForAFileThatOpensForReadingAndWriting) {
  WriteFile("MASTER.WDX", 10);
  WriteFile("RO.WDX", 10);
  FailOpensOf("RO.WDX", EACCES);  // as a read-only file: the open for writing is refused
  int before = OpenDescriptors();

  EXPECT_TRUE(FileExists("T:\\MASTER.WDX"));
  EXPECT_TRUE(FileExists("t:\\master.wdx"));
  EXPECT_FALSE(FileExists("T:\\MISSING.WDX"));
  EXPECT_FALSE(FileExists("T:\\NODIR\\MASTER.WDX"));
  EXPECT_FALSE(FileExists("T:\\RO.WDX"));
  EXPECT_FALSE(FileExists(""));

  EXPECT_EQ(OpenDescriptors(), before) << "a check left a file open";
  EXPECT_EQ(DosIOResult(), 0) << "a check left a result behind";
  // The check opens the file for writing too; the size shows that it neither emptied nor extended
  // it.
  EXPECT_EQ(fs::file_size(Host("MASTER.WDX")), 10u);
}

TEST_F(FileChecks, AllNewFilesExistNeedsEveryOneOfTheFour) {
  const char* files[] = {"SCR.WD2", "MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2"};
  // AllNewFilesExist takes no arguments and reads these four globals, so they are set before the
  // first call.
  NewScrName = MakeText<RunNameMax>("T:\\SCR.WD2");
  NewMasterName = MakeText<RunNameMax>("T:\\MASTER.WD2");
  Index1Name = MakeText<RunNameMax>("T:\\INDEX1.WD2");
  Index2Name = MakeText<RunNameMax>("T:\\INDEX2.WD2");

  EXPECT_FALSE(AllNewFilesExist()) << "none present";
  for (const char* f : files) WriteFile(f, 1);
  EXPECT_TRUE(AllNewFilesExist());
  for (const char* missing : files) {
    fs::remove(Host(missing));
    EXPECT_FALSE(AllNewFilesExist()) << missing << " missing";
    WriteFile(missing, 1);
  }
  // A file that is present but cannot be opened counts as missing.
  FailOpensOf("INDEX2.WD2", EACCES);
  EXPECT_FALSE(AllNewFilesExist()) << "INDEX2.WD2 not openable";
}

TEST_F(FileChecks, DeleteIfExistsRemovesOnlyAnOpenableFile) {
  WriteFile("SUB/MASTER.WD2", 5);
  WriteFile("RO.WD2", 5);
  WriteFile("KEEP.WD2", 5);
  FailOpensOf("RO.WD2", EACCES);
  int before = OpenDescriptors();

  DeleteIfExists("T:\\SUB\\MASTER.WD2");
  EXPECT_FALSE(HostExists("SUB/MASTER.WD2"));
  EXPECT_TRUE(HostExists("SUB"));

  // The file is there but its open is refused, so it is treated as missing and kept.
  DeleteIfExists("T:\\RO.WD2");
  EXPECT_TRUE(HostExists("RO.WD2"));

  // KEEP.WD2 exists in the folder itself, so a lost NODIR component would show as its deletion.
  auto listing = Listing();
  DeleteIfExists("T:\\MISSING.WD2");
  DeleteIfExists("T:\\NODIR\\KEEP.WD2");
  EXPECT_EQ(Listing(), listing);

  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(DosIOResult(), 0);
}

// Names on T: with the old set in OLD and the new one in NEW; each case plants one link and
// names the new file it makes shared (nullptr: none).
TEST_F(FileChecks, SharedNewFileFindsANewNameThatLeadsToAnOldOrAnEarlierNewFile) {
  struct Case {
    const char* why;
    const char* at;      // where the link goes, below the folder
    const char* target;  // what it leads to
    bool hard;
    const Text<RunNameMax>* shared;
  } cases[] = {
      {"nothing planted", nullptr, nullptr, false, nullptr},
      {"new master hard-linked to the old one", "NEW/MASTER.WD2", "OLD/MASTER.WDX", true,
       &NewMasterName},
      {"second index a symlink to the old settings", "NEW/INDEX2.WD2", "OLD/SCR.WDX", false,
       &Index2Name},
      {"old master a symlink to the new settings", "OLD/MASTER.WDX", "NEW/SCR.WD2", false,
       &NewScrName},
      {"second index a hard link to the first", "NEW/INDEX2.WD2", "NEW/INDEX1.WD2", true,
       &Index2Name},
      {"settings a symlink to the new master", "NEW/SCR.WD2", "NEW/MASTER.WD2", false, &NewScrName},
      {"new master a symlink to a file elsewhere", "NEW/MASTER.WD2", "ELSEWHERE", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this a link from the last case would stay, and writing to its name would reach the
    // target instead.
    fs::remove_all(Host("OLD"));
    fs::remove_all(Host("NEW"));
    // INDEX2.WD2 is not made here. It exists just in the cases that plant it, so SharedNewFile
    // must also cope with a new file that is missing.
    for (const char* f : {"OLD/MASTER.WDX", "OLD/SCR.WDX", "NEW/INDEX1.WD2", "NEW/SCR.WD2",
                          "NEW/MASTER.WD2", "ELSEWHERE"})
      WriteFile(f, 10);
    if (c.at != nullptr) {
      fs::remove(Host(c.at));
      if (c.hard)
        fs::create_hard_link(Host(c.target), Host(c.at));
      else
        fs::create_symlink(Host(c.target), Host(c.at));
    }
    OldMasterName = MakeText<RunNameMax>("T:\\OLD\\MASTER.WDX");
    OldScrName = MakeText<RunNameMax>("T:\\OLD\\SCR.WDX");
    NewMasterName = MakeText<RunNameMax>("T:\\NEW\\MASTER.WD2");
    Index1Name = MakeText<RunNameMax>("T:\\NEW\\INDEX1.WD2");
    Index2Name = MakeText<RunNameMax>("T:\\NEW\\INDEX2.WD2");
    NewScrName = MakeText<RunNameMax>("T:\\NEW\\SCR.WD2");
    // Compares addresses, so the result must be the global itself and not an equal text. When the
    // settings lead to the new master, the settings are named; a link to a file outside the set
    // counts as unshared and gives null.
    EXPECT_EQ(SharedNewFile(), c.shared);
    EXPECT_EQ(DosIOResult(), 0);
  }
}

}  // namespace
