// DOS names on host folders: drives, separators, . and .., case-insensitive matching,
// ambiguity, long host names, and the current drive and directory.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files/dosfile_internal.h"
#include "tests/platform/file_fixture.h"

namespace {

// Builds a host tree under C: with names that clash only in case, then leaves C:'s current
// directory at \DATA. The relative rows of the table and the current-directory test start from
// there, so a change to either the tree or that directory shifts their expected paths.
class NameMapping : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    MakeDir("DATA/OLD");
    WriteHost("DATA/OLD/MASTER.WDX", "m");
    WriteHost("DATA/SCR.WDX", "s");
    MakeDir("Mixed");
    WriteHost("Mixed/File.txt", "f");
    MakeDir("amb");
    // Two files that differ only in case need a case-sensitive host file system. Each is found by
    // its exact spelling, while a third spelling such as X.dat fits both and is refused. Dup and
    // DUP do the same for a folder in the middle of a path.
    WriteHost("amb/x.dat", "1");
    WriteHost("amb/X.DAT", "2");
    MakeDir("Dup");
    MakeDir("DUP");
    MakeDir("LongFolderNameOnTheHost");
    WriteHost("LongFolderNameOnTheHost/averyveryverylongfilename.extension", "l");
    MakeDir("floppy/SUB");
    DosMapDrive('A', Host("floppy").c_str());
    // D: is mapped to a folder that is not there, whereas B: is not mapped at all; the table
    // expects 3 for both.
    DosMapDrive('D', Host("not-mounted").c_str());
    DosChangeDir("C:\\DATA");
    ASSERT_EQ(DosIOResult(), 0);
  }
};

// One call of DosResolveName and what it must give. An empty host with code 0 means the test
// folder itself, as for "C:\\".
struct NameCase {
  const char* dosName;
  bool creating;
  uint16_t code;
  const char* host;  // relative to the test folder; "" with a non-zero code
};

// Code 2 concerns the last component, code 3 anything before it or a malformed name. Creating
// forgives only a missing last component: C:\DATA\MISSING.WD2 gives 2 when looked up and 0 with
// the typed name when creating, but C:\NOPE\X.WD2 gives 3 both ways. An ambiguous last component
// stays 2 even when creating, since no single file could be chosen for replacement.
const NameCase NameCases[] = {
    // absolute names, either separator, with and without drive
    {"C:\\DATA\\OLD\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"C:/DATA/OLD/MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"C:\\DATA/OLD\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"\\DATA\\OLD\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"c:\\data\\old\\master.wdx", false, 0, "DATA/OLD/MASTER.WDX"},
    // relative to C:'s current directory C:\DATA
    {"SCR.WDX", false, 0, "DATA/SCR.WDX"},
    {"OLD\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"C:OLD\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"C:", false, 0, "DATA"},
    {"", false, 0, "DATA"},
    // . and .., never above the root
    {".\\OLD\\..\\OLD\\.\\MASTER.WDX", false, 0, "DATA/OLD/MASTER.WDX"},
    {"..\\..\\..\\DATA\\SCR.WDX", false, 0, "DATA/SCR.WDX"},
    {"C:\\..\\..\\DATA\\SCR.WDX", false, 0, "DATA/SCR.WDX"},
    {"C:\\DATA\\..", false, 0, ""},
    {"..", false, 0, ""},
    {"C:\\DATA\\", false, 0, "DATA"},
    {"C:\\", false, 0, ""},
    // case-insensitive matching, exact match first, ambiguity
    {"C:\\MIXED\\FILE.TXT", false, 0, "Mixed/File.txt"},
    {"C:\\mixed\\file.TXT", true, 0, "Mixed/File.txt"},
    {"C:\\AMB\\X.DAT", false, 0, "amb/X.DAT"},
    {"C:\\AMB\\x.dat", false, 0, "amb/x.dat"},
    {"C:\\AMB\\X.dat", false, 2, ""},
    {"C:\\AMB\\X.dat", true, 2, ""},
    {"C:\\dUp\\FILE", false, 3, ""},
    {"C:\\DUP\\FILE", true, 0, "DUP/FILE"},
    // long host names
    {"C:\\LONGFOLDERNAMEONTHEHOST\\AVERYVERYVERYLONGFILENAME.EXTENSION", false, 0,
     "LongFolderNameOnTheHost/averyveryverylongfilename.extension"},
    // missing files and folders
    {"C:\\DATA\\MISSING.WD2", false, 2, ""},
    {"C:\\DATA\\MISSING.WD2", true, 0, "DATA/MISSING.WD2"},
    {"C:\\NOPE\\X.WD2", false, 3, ""},
    {"C:\\NOPE\\X.WD2", true, 3, ""},
    {"C:\\NOPE\\", false, 3, ""},
    {"C:\\DATA\\SCR.WDX\\X", false, 3, ""},
    {"C:\\DATA\\\\SCR.WDX", false, 3, ""},
    {"C:\\DATA\\A:B", true, 3, ""},  // a colon inside a component
    {"A:B:C\\NEW.WD2", true, 3, ""},
    // other drives
    {"A:", false, 0, "floppy"},
    {"A:NEW.WD2", true, 0, "floppy/NEW.WD2"},
    {"A:\\SUB\\NEW.WD2", true, 0, "floppy/SUB/NEW.WD2"},
    {"a:\\sub", false, 0, "floppy/SUB"},
    {"B:\\X.WD2", false, 3, ""},
    {"B:", true, 3, ""},
    {"1:\\X.WD2", false, 3, ""},
    {"D:\\X.WD2", true, 3, ""},  // mapped, folder missing: drive not ready (3 without a hook)
};

TEST_F(NameMapping, ResolvesEveryCaseOfTheTable) {
  for (const NameCase& c : NameCases) {
    // All rows run in one test, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string("name \"") + c.dosName + "\" creating " + (c.creating ? "yes" : "no"));
    char host[HostPathMax];
    uint16_t code = DosResolveName(c.dosName, c.creating, host, sizeof host);
    EXPECT_EQ(code, c.code);
    if (c.code == 0) {
      std::string want = c.host[0] ? Host(c.host) : root;
      EXPECT_EQ(std::string(host), want);
    } else {
      // The buffer starts uninitialised, so this also proves that a failing call writes the
      // terminator itself.
      EXPECT_STREQ(host, "");
    }
  }
}

// The length is passed along because a plain C string would end at the NUL. Cut there, the first
// name would be C:\DA, a missing file with code 2, and the second C:\DATA\S, which could be
// created with code 0; code 3 therefore shows that the NUL itself was noticed.
TEST_F(NameMapping, ANulInsideANameIsPathNotFound) {
  char host[HostPathMax];
  EXPECT_EQ(DosResolveName(TextArg("C:\\DA\0TA\\X", 11), false, host, sizeof host), 3);
  EXPECT_EQ(DosResolveName(TextArg("C:\\DATA\\S\0", 10), true, host, sizeof host), 3);
}

TEST_F(NameMapping, DriveZIsTheHostRoot) {
  std::string dos = "Z:" + root + "\\DATA\\OLD\\MASTER.WDX";
  // Upper-casing the whole path forces every component from the host root down to be matched
  // without regard to case. The cast keeps toupper defined for characters that are negative as
  // plain char.
  for (char& c : dos)
    c = c == '/' ? '\\' : static_cast<char>(toupper(static_cast<unsigned char>(c)));
  char host[HostPathMax];
  ASSERT_EQ(DosResolveName(dos.c_str(), false, host, sizeof host), 0) << dos;
  EXPECT_EQ(std::string(host), Host("DATA/OLD/MASTER.WDX"));
  ASSERT_EQ(DosResolveName("Z:\\", false, host, sizeof host), 0);
  EXPECT_STREQ(host, "/");
}

// The host path fits a buffer with room for it and its NUL; one byte less gives 3 and an empty
// text, never a cut path.
TEST_F(NameMapping, AHostPathFitsItsBufferExactlyOrNotAtAll) {
  std::string want = Host("DATA/OLD/MASTER.WDX");
  // Filled with 'x', so that a NUL found afterwards can only come from the call.
  std::vector<char> host(want.size() + 1, 'x');
  ASSERT_EQ(DosResolveName("C:\\DATA\\OLD\\MASTER.WDX", false, host.data(), host.size()), 0);
  EXPECT_EQ(std::string(host.data()), want);
  std::vector<char> tight(want.size(), 'x');  // exactly as long: a write past it is an ASan fault
  EXPECT_EQ(DosResolveName("C:\\DATA\\OLD\\MASTER.WDX", false, tight.data(), tight.size()), 3);
  EXPECT_EQ(tight[0], '\0');
}

// With no match, the new file takes the typed spelling, New.Wd2. With a match, the old spelling
// stays: FILE.TXT writes into File.txt.
TEST_F(NameMapping, ACreatedFileKeepsTheNameAsTypedOrReplacesTheMatch) {
  DosFile f{};
  DosBind(f, "C:\\Mixed\\New.Wd2");
  DosRewrite(f, 4);
  ASSERT_EQ(DosIOResult(), 0);
  DosClose(f);
  EXPECT_TRUE(HostExists("Mixed/New.Wd2"));

  DosBind(f, "C:\\MIXED\\FILE.TXT");
  DosRewrite(f, 4);
  ASSERT_EQ(DosIOResult(), 0);
  DosBlockWrite(f, "abcd", 1, nullptr);
  DosClose(f);
  EXPECT_EQ(ReadHost("Mixed/File.txt"), "abcd");
  // On a case-sensitive host a second file under the typed spelling could stand beside the old
  // one, and the content check alone would not show it.
  EXPECT_FALSE(HostExists("Mixed/FILE.TXT"));
}

TEST_F(NameMapping, OpenAndCreateGiveTheCodesOfMissingFilesAndFolders) {
  DosFile f{};
  DosBind(f, "C:\\DATA\\NOFILE.WDX");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 2);
  DosBind(f, "C:\\NODIR\\FILE.WDX");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 3);
  // The name stays bound after a failed open, so both creating calls run on C:\NODIR\FILE.WDX
  // without binding again.
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 3);
  DosTextRewrite(f);
  EXPECT_EQ(DosIOResult(), 3);
  DosBind(f, "B:\\FILE.WDX");
  DosReset(f, 10);
  EXPECT_EQ(DosIOResult(), 3);
  // Creating a file must not create the folders that lead to it.
  EXPECT_FALSE(HostExists("NODIR"));
}

TEST_F(NameMapping, CurrentDirectoryIsKeptPerDrive) {
  Text<255> dir;
  DosCurrentDir(dir);
  EXPECT_EQ(TextView(dir), "C:\\DATA");
  // Relative to C:\DATA, and typed in lower case although the directory is then shown as
  // C:\DATA\OLD.
  DosChangeDir("old");
  EXPECT_EQ(DosIOResult(), 0);
  DosCurrentDir(dir);
  EXPECT_EQ(TextView(dir), "C:\\DATA\\OLD");
  DosChangeDir("A:SUB");  // changes A:'s directory, not the current drive
  EXPECT_EQ(DosIOResult(), 0);
  DosCurrentDir(dir);
  EXPECT_EQ(TextView(dir), "C:\\DATA\\OLD");
  char host[HostPathMax];
  // Without a separator after the colon the name starts at A:'s own remembered directory, SUB,
  // even though C: is current.
  ASSERT_EQ(DosResolveName("A:NEW.WD2", true, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), Host("floppy/SUB/NEW.WD2"));

  DosSetDrive('a');
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosCurrentDrive(), 'A');
  DosCurrentDir(dir);
  EXPECT_EQ(TextView(dir), "A:\\SUB");
  // A:\SUB is one level deep, so the second .. has nowhere to go and stops at the root.
  DosChangeDir("..\\..");
  DosCurrentDir(dir);
  EXPECT_EQ(TextView(dir), "A:\\");

  // Selecting an unmapped drive gives 15, not the 3 that resolving a name on it gives, and leaves
  // the current drive as it was.
  DosSetDrive('B');
  EXPECT_EQ(DosIOResult(), 15);
  EXPECT_EQ(DosCurrentDrive(), 'A');
  DosChangeDir("C:\\NOPE");
  EXPECT_EQ(DosIOResult(), 3);
  // The path exists but is a file, which counts as path not found just like a missing folder.
  DosChangeDir("C:\\DATA\\SCR.WDX");
  EXPECT_EQ(DosIOResult(), 3);
}

// Start-up without any mapping by the tests: C: is the working folder, at its root.
TEST(DriveTable, StartUpMapsTheWorkingFolderAndTheEnvironment) {
  TempFolder tmp("wdfile");
  const std::string& dir = tmp.Path();
  std::filesystem::create_directories(dir + "/old");
  std::filesystem::create_directories(dir + "/other");
  { std::ofstream(dir + "/old/MASTER.WDX") << "m"; }
  { std::ofstream(dir + "/other/X") << "x"; }
  // The working folder and the environment belong to the whole process, so both have to be put
  // back for the tests that follow.
  char saved[HostPathMax];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir + "/old").c_str()), 0);
  // The three values differ in form. A trailing slash is not doubled in the result; a relative
  // value is joined to the working folder with its .. left in, giving old/../other/X; an empty
  // value maps nothing, so G: fails just like H:, which is never set.
  setenv("WDCONV_DRIVE_E", (dir + "/other/").c_str(), 1);
  setenv("WDCONV_DRIVE_F", "../other", 1);
  setenv("WDCONV_DRIVE_G", "", 1);
  // Has to come after chdir and setenv, because the drives are set up from what both say at this
  // moment.
  DosFilesInit();

  EXPECT_EQ(DosCurrentDrive(), 'C');
  Text<255> cur;
  DosCurrentDir(cur);
  EXPECT_EQ(TextView(cur), "C:\\");
  char host[HostPathMax];
  EXPECT_EQ(DosResolveName("MASTER.WDX", false, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), dir + "/old/MASTER.WDX");
  EXPECT_EQ(DosResolveName("E:\\X", false, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), dir + "/other/X");
  EXPECT_EQ(DosResolveName("F:X", false, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), dir + "/old/../other/X");
  EXPECT_EQ(DosResolveName("G:\\X", true, host, sizeof host), 3);
  EXPECT_EQ(DosResolveName("H:\\X", true, host, sizeof host), 3);

  // An override of C: wins over the working folder.
  setenv("WDCONV_DRIVE_C", (dir + "/other").c_str(), 1);
  // The changed environment takes effect through a new call. X exists only in the other folder, so
  // finding it proves that C: moved.
  DosFilesInit();
  EXPECT_EQ(DosResolveName("C:X", false, host, sizeof host), 0);
  EXPECT_EQ(std::string(host), dir + "/other/X");

  unsetenv("WDCONV_DRIVE_C");
  unsetenv("WDCONV_DRIVE_E");
  unsetenv("WDCONV_DRIVE_F");
  unsetenv("WDCONV_DRIVE_G");
  ASSERT_EQ(chdir(saved), 0);
  // Runs last, with the variables gone and the old folder restored, so that the drives no longer
  // point into this test's folder.
  DosFilesInit();
}

}  // namespace
