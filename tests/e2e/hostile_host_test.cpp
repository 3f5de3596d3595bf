// Whole runs of the real converter on a host that works against it: links planted under the
// names it writes, old files locked by another program, a second converter writing into the
// same folder, and folders whose host path is longer than PATH_MAX.
#include <sys/stat.h>

#include "tests/e2e/checks.h"
#include "tests/support/hostile_host.h"

namespace e2e {
namespace {

enum class Link { Hard, Symbolic };

const char* LinkName(Link l) { return l == Link::Hard ? "HardLink" : "Symlink"; }

void Plant(Link l, const std::string& target, const std::string& at) {
  if (l == Link::Hard)
    fs::create_hard_link(target, at);
  else
    fs::create_symlink(target, at);
}

// The entry is a regular file of its own: no link, no second name.
void ExpectFileOfItsOwn(const std::string& path) {
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
  EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
  EXPECT_EQ(st.st_nlink, 1u) << path;
}

const Bytes Outside = {'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'};

class HostileRun : public ConverterTest {
 protected:
  // The old set in old/, an empty new/, and a file outside both.
  OldSet Prepare() {
    OldSet old = Sample("old", "--records 60 --seed 5 --deleted-percent 10");
    fs::create_directory(Dir("new"));
    WriteBytes(Dir("outside.txt"), Outside);
    return old;
  }

  // Old path OLD, new path NEW, the disks are in: the conversion starts.
  void RunOldToNew(PtySession& s, const std::vector<std::string>& env = {},
                   const std::string& program = Converter) {
    ASSERT_TRUE(StartIn(s, "", env, program));
    ASSERT_TRUE(ToThePause(s, "old", "new")) << s.Screen();
    s.SendKey("Space");
  }

  void ExpectOldSetUntouched(const OldSet& old) {
    EXPECT_EQ(ReadBytes(Dir("old/MASTER.WDX")), old.master) << "MASTER.WDX byte for byte";
    EXPECT_EQ(ReadBytes(Dir("old/SCR.WDX")), old.scr) << "SCR.WDX byte for byte";
  }
};

// --- A link planted under one of the four new names ------------------------------------------

struct NewNameCase {
  int file;  // index into NewFileNames
  Link link;
  bool toOldFile;  // else to the file outside
};

class LinkUnderANewName : public HostileRun, public ::testing::WithParamInterface<NewNameCase> {};

// A link to an old file is refused as that file's create error before anything is written; a
// link to any other file is replaced by the new file, and the file it led to stays as it was.
// Only this one new name exists, so the run asks nothing before it starts.
TEST_P(LinkUnderANewName, NeverWritesThroughIt) {
  const NewNameCase c = GetParam();
  const std::string name = NewFileNames[c.file];
  OldSet old = Prepare();
  std::string target = Dir(name == "SCR.WD2" ? "old/SCR.WDX" : "old/MASTER.WDX");
  if (!c.toOldFile) target = Dir("outside.txt");
  Plant(c.link, target, Dir("new/" + name));

  PtySession s;
  RunOldToNew(s);
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(ReadBytes(Dir("outside.txt")), Outside) << "the outside file byte for byte";

  if (c.toOldFile) {
    bool index = name.rfind("INDEX", 0) == 0;
    std::string message = (index ? "Cannot open NEW\\" : "Could not create NEW\\") + name;
    EXPECT_GT(RowStartingWith(s, message), 0) << s.Screen();
    EXPECT_EQ(s.Screen().find("Converting data file"), std::string::npos) << "nothing written";
    ExpectOldSetUntouched(old);
    for (const char* other : NewFileNames) {
      if (other == name) continue;
      EXPECT_FALSE(fs::exists(Dir(std::string("new/") + other))) << other;
    }
  } else {
    ExpectClosingScreen(s, "Converting data file OLD\\MASTER.WDX to NEW\\MASTER.WD2 ... ");
    ExpectConverted(Dir("old"), Dir("new"), old);
    ExpectFileOfItsOwn(Dir("new/" + name));
  }
}

std::vector<NewNameCase> AllNewNameCases() {
  std::vector<NewNameCase> out;
  for (int f = 0; f < 4; f++)
    for (Link l : {Link::Hard, Link::Symbolic})
      for (bool toOld : {true, false}) out.push_back({f, l, toOld});
  return out;
}

std::string NewNameCaseName(const ::testing::TestParamInfo<NewNameCase>& info) {
  std::string file = NewFileNames[info.param.file];
  file = file.substr(0, file.find('.'));
  return file + "_" + LinkName(info.param.link) +
         (info.param.toOldFile ? "_ToOldFile" : "_ToOutsideFile");
}

INSTANTIATE_TEST_SUITE_P(Table, LinkUnderANewName, ::testing::ValuesIn(AllNewNameCases()),
                         NewNameCaseName);

// --- A link planted under DBSTORE.ERR ----------------------------------------------------------

struct ReportCase {
  Link link;
  bool toOldFile;
};

class LinkUnderTheReportFile : public HostileRun,
                               public ::testing::WithParamInterface<ReportCase> {};

// A full disk at the first write of MASTER.WD2 makes the store write its report into the start
// folder, where a link waits under the report's name.
TEST_P(LinkUnderTheReportFile, IsReplacedByTheReport) {
  const ReportCase c = GetParam();
  OldSet old = Prepare();
  Plant(c.link, c.toOldFile ? Dir("old/MASTER.WDX") : Dir("outside.txt"), Dir("DBSTORE.ERR"));

  PtySession s;
  RunOldToNew(s, {"WDCONV_FAULTS=write:MASTER.WD2:1:errno=28"}, Faulty);
  ASSERT_TRUE(s.WaitForText("See DBSTORE.ERR for more information", 30000)) << s.Screen();
  s.SendKey("x");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);

  ExpectOldSetUntouched(old);
  EXPECT_EQ(ReadBytes(Dir("outside.txt")), Outside) << "the outside file byte for byte";
  ExpectFileOfItsOwn(Dir("DBSTORE.ERR"));
  Bytes report = ReadBytes(Dir("DBSTORE.ERR"));
  std::vector<std::string> lines = CrLfLines(std::string(report.begin(), report.end()));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("Record Store Fatal Error generated at", 0), 0u) << lines[0];
  EXPECT_EQ(lines[2], "Error 101: Disk write error");
}

INSTANTIATE_TEST_SUITE_P(Table, LinkUnderTheReportFile,
                         ::testing::Values(ReportCase{Link::Hard, true},
                                           ReportCase{Link::Hard, false},
                                           ReportCase{Link::Symbolic, true},
                                           ReportCase{Link::Symbolic, false}),
                         [](const ::testing::TestParamInfo<ReportCase>& info) {
                           return std::string(LinkName(info.param.link)) +
                                  (info.param.toOldFile ? "_ToOldFile" : "_ToOutsideFile");
                         });

// --- An old file that is a link to a new name --------------------------------------------------

// The old master lives in the new folder under the new master's name. All four new names exist,
// so the operator is asked and answers yes: deleting the new files would destroy the old data.
// The new name is refused instead, and nothing is deleted.
TEST_F(HostileRun, AnOldFileLinkedToANewNameIsNeitherDeletedNorOverwritten) {
  OldSet old = Prepare();
  fs::rename(Dir("old/MASTER.WDX"), Dir("new/MASTER.WD2"));
  fs::create_symlink(Dir("new/MASTER.WD2"), Dir("old/MASTER.WDX"));
  for (const char* f : {"INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"})
    WriteBytes(Dir(std::string("new/") + f), Outside);

  PtySession s;
  RunOldToNew(s);
  ASSERT_TRUE(s.WaitForTextAt(6, 20, "New files already exist.  Overwrite? (Y/N)")) << s.Screen();
  s.SendKey("Y");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_GT(RowStartingWith(s, "Could not create NEW\\MASTER.WD2"), 0) << s.Screen();
  EXPECT_EQ(ReadBytes(Dir("new/MASTER.WD2")), old.master) << "the old data, byte for byte";
  for (const char* f : {"INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"})
    EXPECT_EQ(ReadBytes(Dir(std::string("new/") + f)), Outside) << f << " was not deleted";
}

// --- Old files locked by another program ------------------------------------------------------

struct LockCase {
  const char* file;
  LockKind kind;
};

class OldFileLocked : public HostileRun, public ::testing::WithParamInterface<LockCase> {};

// A file another program holds locked is in use: it counts as not found. Once the lock is gone
// the same dialogue goes on to convert.
TEST_P(OldFileLocked, CountsAsNotFoundUntilTheLockIsGone) {
  const LockCase c = GetParam();
  OldSet old = Prepare();
  LockHolder holder(Dir(std::string("old/") + c.file), c.kind);
  ASSERT_TRUE(holder.Locked());

  PtySession s;
  RunOldToNew(s);
  ASSERT_TRUE(s.WaitForTextAt(28, 23, "ORIGINAL FILES NOT FOUND")) << s.Screen();
  ExpectOldSetUntouched(old);
  for (const char* f : NewFileNames) EXPECT_FALSE(fs::exists(Dir(std::string("new/") + f))) << f;

  holder.Release();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(11, 13, "OLD\\")) << s.Screen();
  ASSERT_TRUE(ToThePause(s, "", "")) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectConverted(Dir("old"), Dir("new"), old);
}

INSTANTIATE_TEST_SUITE_P(Table, OldFileLocked,
                         ::testing::Values(LockCase{"MASTER.WDX", LockKind::Flock},
                                           LockCase{"MASTER.WDX", LockKind::Record},
                                           LockCase{"MASTER.WDX", LockKind::OpenFileDescription},
                                           LockCase{"SCR.WDX", LockKind::Flock},
                                           LockCase{"SCR.WDX", LockKind::Record}),
                         [](const ::testing::TestParamInfo<LockCase>& info) {
                           std::string file = info.param.file;
                           return file.substr(0, file.find('.')) + "_" +
                                  LockKindName(info.param.kind);
                         });

// --- Two converters, one new folder -------------------------------------------------------------

// The first converter stops in the middle of MASTER.WD2 at a critical-error box (the drive is
// not ready), holding the file locked. A second one, started on other old files but the same new
// folder, finds the new master in use and says so; the first then finishes undisturbed.
TEST_F(HostileRun, ASecondConverterFindsTheNewFilesInUse) {
  OldSet first = Prepare();
  OldSet second = Sample("old2", "--records 30 --seed 9");

  PtySession a;
  RunOldToNew(a, {"WDCONV_FAULTS=write:MASTER.WD2:5:crit=2"}, Faulty);
  ASSERT_TRUE(a.WaitForText("Critical Error", 30000)) << a.Screen();
  EXPECT_TRUE(LockedByAnother(Dir("new/MASTER.WD2"))) << "locked while it is written";

  PtySession b;
  ASSERT_TRUE(StartIn(b, ""));
  ASSERT_TRUE(ToThePause(b, "old2", "new")) << b.Screen();
  ASSERT_TRUE(RunFromThePause(b)) << b.Screen();
  EXPECT_GT(RowStartingWith(b, "Could not create NEW\\MASTER.WD2"), 0) << b.Screen();
  EXPECT_EQ(ReadBytes(Dir("old2/MASTER.WDX")), second.master);

  a.SendKey("Enter");  // retry: the drive is there
  ASSERT_TRUE(a.WaitForExit(30000)) << a.Screen();
  EXPECT_EQ(a.ExitStatus(), 0);
  ExpectConverted(Dir("old"), Dir("new"), first);
}

// --- Folders beyond PATH_MAX ------------------------------------------------------------------

void MoveSetIn(const DeepFolder& deep, const std::string& from) {
  for (const char* f : {"MASTER.WDX", "SCR.WDX"}) ASSERT_TRUE(deep.MoveIn(from + "/" + f, f)) << f;
}

void MoveAllOut(const DeepFolder& deep, const std::string& to) {
  for (const char* f :
       {"MASTER.WDX", "SCR.WDX", "MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"})
    EXPECT_TRUE(deep.MoveOut(f, to + "/" + f)) << f << " is not in the deep folder";
}

// A drive mapped to a folder whose host path is longer than PATH_MAX holds both sets.
TEST_F(HostileRun, ADriveFolderBeyondPathMax) {
  OldSet old = Sample("old", "--records 40 --seed 2");
  DeepFolder deep(root_);
  ASSERT_GE(deep.Fd(), 0);
  ASSERT_GT(deep.Absolute().size(), static_cast<size_t>(PATH_MAX));
  MoveSetIn(deep, Dir("old"));

  PtySession s;
  ASSERT_TRUE(StartIn(s, "", {"WDCONV_DRIVE_D=" + deep.Absolute()}));
  ASSERT_TRUE(ToThePause(s, "d:", "d:")) << s.Screen();
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectClosingScreen(s, "Converting data file D:MASTER.WDX to D:MASTER.WD2 ... ");
  MoveAllOut(deep, Dir("old"));
  ExpectConverted(Dir("old"), Dir("old"), old);
}

// The program started in a folder whose host path is longer than PATH_MAX: drive C: is that
// folder, and the converted set is written next to the old one.
TEST_F(HostileRun, AStartFolderBeyondPathMax) {
  OldSet old = Sample("old", "--records 40 --seed 3");
  DeepFolder deep(root_);
  ASSERT_GE(deep.Fd(), 0);
  MoveSetIn(deep, Dir("old"));

  PtySession s;
  ASSERT_TRUE(s.Start(Build + "/tests/startdeep", {deep.Absolute(), Converter}));
  ASSERT_TRUE(s.WaitForTextAt(20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM")) << s.Screen();
  ASSERT_TRUE(ToThePause(s)) << s.Screen();
  EXPECT_TRUE(s.WaitForTextAt(11, 13, "C:\\ ")) << "drive C: is the start folder";
  ASSERT_TRUE(RunFromThePause(s)) << s.Screen();
  ExpectClosingScreen(s, "Converting data file C:\\MASTER.WDX to C:\\MASTER.WD2 ... ");
  MoveAllOut(deep, Dir("old"));
  ExpectConverted(Dir("old"), Dir("old"), old);
}

}  // namespace
}  // namespace e2e
