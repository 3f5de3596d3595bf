// The batch run of the real converter, started as a script starts it (no terminal, standard
// input from /dev/null): a whole conversion byte for byte as the dialogue makes it, and a table
// of the ways a batch run can be started and can end, each with its exit status, its exact
// lines on both streams and what it left of the files (a converted set byte for byte as the
// interactive program makes it from the same old files).
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <functional>
#include <map>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

// Starts the built converter as a child process and judges it from outside, by exit status, both
// output streams and the files it leaves. One test compares a batch run with a session typed into
// a pseudo-terminal; the others are driven by tables whose rows name the arguments, the expected
// lines and the expected state of the files. For each row the old set is made afresh, the row's
// preparation changes it, the converter runs, the results are checked and the clean-up undoes what
// would outlive the test. The interactive program's files serve as the reference for all rows and
// are made once. A shared process id links the preparation and the clean-up of the rows that need
// a file locked.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search goes on behind the inserted text, so a replacement that itself contains the
  // searched text is not replaced again.
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) {
    text.replace(at, what.size(), with);
  }
  return text;
}

using BatchRun = ConverterTest;

TEST_F(BatchRun, ConvertsByteForByteAsTheDialogueDoes) {
  Sample("dialogue/old", "--records 400 --seed 9 --deleted-percent 12");
  fs::create_directories(Dir("dialogue/new"));
  // This also creates the folder "batch", into which the copy below puts its "old".
  fs::create_directories(Dir("batch/new"));
  fs::copy(Dir("dialogue/old"), Dir("batch/old"));
  // The set is read before either run, because a conversion writes the record count into
  // MASTER.WDX.
  OldSet old = ReadOldSet(Dir("batch/old"));

  PtySession s;
  ASSERT_TRUE(StartIn(s, "dialogue"));
  TypePath(s, "old");
  TypePath(s, "new");
  // The key may be sent only once the prompt is on the screen; sent earlier, it could end up in a
  // path field.
  ASSERT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  ASSERT_EQ(s.ExitStatus(), 0);

  // The folders are given relative to the start folder, and the report must name them just as they
  // were given.
  Ran r = RunWithoutTerminal(Converter, {"--batch", "old", "new"}, Dir("batch"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Report("old", "new", old));
  EXPECT_EQ(r.err, "");

  ExpectConverted(Dir("batch/old"), Dir("batch/new"), old);
  for (const char* name : NewFileNames) {
    EXPECT_EQ(ReadBytes(Dir("batch/new/") + name), ReadBytes(Dir("dialogue/new/") + name)) << name;
  }
  // Both runs write into their own copy of the old master file, so even that change has to be the
  // same.
  EXPECT_EQ(ReadBytes(Dir("batch/old/MASTER.WDX")), ReadBytes(Dir("dialogue/old/MASTER.WDX")));
  EXPECT_FALSE(fs::exists(Dir("batch/DBSTORE.ERR")));
}

// The table's old set, and the four files the interactive program makes of it (once per test
// program, in a folder of its own).
constexpr const char* TableSample = "--records 60 --seed 5 --deleted-percent 20";

// Converts the table's sample once through the dialogue and keeps the four files for all later
// calls. The comparison holds because the sample tool gives the same bytes for the same options,
// so each row starts from the same old files. The folder is static too and stays until the test
// program ends.
const std::map<std::string, Bytes>& InteractiveFiles() {
  static std::map<std::string, Bytes> files;
  static TempFolder folder{"wdbatchref"};
  if (!files.empty()) return files;
  EXPECT_EQ(Shell(WdsampleCommand(folder.Path(), TableSample)), 0);
  PtySession s;
  PtyOptions o;
  o.cwd = folder.Path();
  EXPECT_TRUE(s.Start(Converter, {}, o));
  EXPECT_TRUE(s.WaitForTextAt(20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM")) << s.Screen();
  // Enter in both path fields takes the paths as the program offers them; old and new files then
  // share the start folder, which is why the results are read from there.
  s.SendKey("Enter");
  s.SendKey("Enter");
  EXPECT_TRUE(s.WaitForTextAt(6, 19, "Insert Original and New disks")) << s.Screen();
  s.SendKey("Space");
  EXPECT_TRUE(s.WaitForExit(30000)) << s.Screen();
  // Filling the map is what marks the work as done: the test for an empty map above decides
  // whether a call runs the program.
  for (const char* name : NewFileNames) files[name] = ReadBytes(folder.Path() + "/" + name);
  return files;
}

// What a case leaves of the files.
enum Leaves {
  Untouched,          // every file unchanged by the run, nothing added
  Converted,          // the four new files, byte for byte the interactive program's
  StoppedInStageOne,  // the old files as they were, no index files
  StoppedInStageTwo,  // MASTER.WDX has its count, SCR.WDX is as it was, no whole SCR.WD2
};

// How a case's run is made ready and cleaned up after (a mount, a lock, an immutable file):
// `prepare` returns false when the host cannot give what the case needs (the case is skipped).
using Prepare = std::function<bool(const std::string& root)>;
using CleanUp = std::function<void(const std::string& root)>;

// What a case says on standard output: the lines of a whole run (Report), none, or those of
// the stages up to the one it stopped in.
enum Said { All, Nothing, Stage1, Stage2, Stage3 };

// The rows fill this struct by position and stop at the last value they need, the rest taking the
// defaults. A new field therefore belongs at the end, with a default; put in the middle, it would
// shift the values of the longer rows.
struct BatchCase {
  // Also becomes part of the test's name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  std::vector<std::string> args;  // behind --batch; {root} stands for the test's folder
  // In the table 0 stands for a finished run, 1 for an error on standard output or a failure after
  // the conversion began, 2 for a refusal and 3 for new files that exist already.
  int status;
  Said said;
  // The exact lines on standard error, {root} allowed as in args. The store's report is not listed
  // here but added from the file when storeReport is set.
  std::vector<std::string> errLines;
  Leaves leaves;
  // Runs after the old set and the new folder are made. On false it must have undone its own
  // partial work, because the clean-up is then not called.
  Prepare prepare = nullptr;
  CleanUp cleanUp = nullptr;
  std::string cwd = "";        // below the test's folder
  // Given relative to the test's folder, not to cwd: the row that starts in "new" passes "../old"
  // and still leaves this at "old".
  std::string oldDir = "old";  // where the old files are read from, and the new ones go
  std::string newDir = "new";
  // A text here also selects the test build; with an empty one the real converter runs.
  std::string faults = "";  // WDCONV_FAULTS for the test build of the converter
  std::vector<std::string> env = {};
  StdoutTo stdoutTo = StdoutTo::File;
  bool newFilesThere = false;  // all four new files exist before the run
  bool storeReport = false;    // DBSTORE.ERR is written in the new folder, and shown
};

// googletest finds this by its name and prints the row's name in messages; without it a struct
// like this is shown as raw bytes.
void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class BatchEnds : public ConverterTest, public ::testing::WithParamInterface<BatchCase> {};

// A child that holds the old master file locked (flock) until it is killed.
pid_t HoldLocked(const std::string& path) {
  // The pipe tells the parent when the lock is held; without waiting for it the converter could
  // open the file before the child has locked it.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    // The child opens the file itself, so the lock belongs to its own open file and lasts until
    // the child ends.
    int fd = open(path.c_str(), O_RDONLY);
    bool locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
    // The answer is '1' for a lock that is held and '0' for one that was refused; in both cases
    // the child then waits to be killed.
    if (write(ready[1], locked ? "1" : "0", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char c = 0;
  // The test for child > 0 comes first, so that after a failed fork nobody waits for a byte that
  // no one will write.
  bool ok = child > 0 && read(ready[0], &c, 1) == 1 && c == '1';
  close(ready[0]);
  close(ready[1]);
  // A child without the lock is ended and reaped here, since the caller gets only -1 and could not
  // do it.
  if (!ok && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  // The caller owns the returned process: it has to kill it, which releases the lock, and wait for
  // it.
  return ok ? child : -1;
}

// The folders as the lines name them: as given (an empty one as ".", without closing slashes),
// or as the host names them for DOS paths; the master file by its name in the folder.
std::string Shown(std::string arg) {
  // "new//" comes out as "new", while a lone "/" stays, because the loop never takes the last
  // character.
  if (arg.empty()) return ".";
  while (arg.size() > 1 && arg.back() == '/') arg.pop_back();
  return arg;
}

// Builds the full report for the row's folders and cuts it behind the last stage the row says was
// begun. Each row must pass exactly two folders, since the first two arguments without "--" are
// taken as old and new.
std::string ExpectedOut(const BatchCase& c, const OldSet& old, const std::string& root) {
  std::vector<std::string> folders;
  bool dosPaths = false;
  for (const std::string& a : c.args) {
    if (a == "--dos-paths") dosPaths = true;
    if (a.rfind("--", 0) != 0) folders.push_back(Replaced(a, "{root}", root));
  }
  // With DOS paths the run names the host folder that the path leads to, so the typed "c:old" is
  // expected as the test's folder and "/old".
  std::string oldShown = dosPaths ? root + "/" + c.oldDir : Shown(folders[0]);
  std::string newShown = dosPaths ? root + "/" + c.newDir : Shown(folders[1]);
  std::string master = "MASTER.WDX";
  for (const auto& e : fs::directory_iterator(root + "/" + c.oldDir)) {
    std::string name = e.path().filename().string();
    // The report names the file as it is spelled in the folder, so a file renamed to master.wdx
    // has to appear in lower case in the expected lines as well.
    if (strcasecmp(name.c_str(), "MASTER.WDX") == 0) master = name;
  }
  std::string all = Report(oldShown, newShown, old, master);
  size_t end = 0;
  // The 3 stands for Stage3 only; All gets it too but returns before it is used, as it needs the
  // summary line behind the stages.
  int lines = c.said == Nothing ? 0 : c.said == Stage1 ? 1 : c.said == Stage2 ? 2 : 3;
  if (c.said == All) return all;
  // Each turn moves just behind the next line end, so Stage2 keeps two whole lines.
  for (int i = 0; i < lines; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end);
}

// The old files under the names the program writes, however the case renamed them.
void UpperCaseNames(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    for (const char* want : {"MASTER.WDX", "SCR.WDX"}) {
      // The exact name must not exist yet, because a rename would replace it: in the row with both
      // SCR.WDX and a scr.wdx of other content, the real settings would be lost.
      if (strcasecmp(name.c_str(), want) == 0 && !fs::exists(dir + "/" + want)) {
        fs::rename(e.path(), dir + "/" + want);
      }
    }
  }
}

TEST_P(BatchEnds, WithItsStatusItsLinesAndItsFiles) {
  const BatchCase& c = GetParam();
  // Fetched before the row's own set is made; only the first row pays for the interactive run.
  const std::map<std::string, Bytes>& interactive = InteractiveFiles();
  OldSet old = Sample("old", TableSample);
  fs::create_directories(Dir("new"));
  if (c.newFilesThere) {
    // The old content differs from anything the converter writes, so it shows whether a file was
    // replaced or left alone.
    for (const char* name : NewFileNames) std::ofstream(Dir("new/") + name) << "earlier " << name;
  }
  // Skipping returns before the clean-up object exists, so a clean-up never runs for a preparation
  // that failed.
  if (c.prepare && !c.prepare(Dir())) GTEST_SKIP() << "the host cannot give what this case needs";
  // Taken after the preparation, so that its links, renamed files and mounts count as the state
  // the run must not change.
  std::vector<std::string> before = Listing();

  std::vector<std::string> args{"--batch"};
  for (const std::string& a : c.args) args.push_back(Replaced(a, "{root}", Dir()));
  std::vector<std::string> env = c.env;
  if (!c.faults.empty()) env.push_back("WDCONV_FAULTS=" + c.faults);
  Ran r =
      RunWithoutTerminal(c.faults.empty() ? Converter : Faulty, args, Dir(c.cwd), env, c.stdoutTo);
  // The destructor runs the clean-up however the test body is left, and only after all checks. It
  // still comes before the fixture is taken down, so an immutable file or a mount is gone by the
  // time the fixture ends.
  struct AtTheEnd {
    const BatchCase& c;
    std::string root;
    ~AtTheEnd() {
      if (c.cleanUp) c.cleanUp(root);
    }
  } atTheEnd{c, Dir()};

  std::vector<std::string> errLines;
  for (const std::string& l : c.errLines) errLines.push_back(Replaced(l, "{root}", Dir()));
  if (c.storeReport) {
    bool dosPaths = std::find(c.args.begin(), c.args.end(), "--dos-paths") != c.args.end();
    // The report names the new folder as the other lines do: by its host path for DOS paths,
    // otherwise as the row gives it.
    std::string newShown = dosPaths ? Dir(c.newDir) : c.newDir;
    // The expected lines come from the report file itself, because it holds a time stamp that no
    // table could contain. What is tested is that the run shows the file's lines below its own.
    for (const std::string& l : StoreReportLines(Dir(c.newDir + "/DBSTORE.ERR"), newShown)) {
      errLines.push_back(l);
    }
  }
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.out, ExpectedOut(c, old, Dir()));
  EXPECT_EQ(r.err, Lines(errLines));
  std::string oldDir = Dir(c.oldDir);
  std::string newDir = Dir(c.newDir);
  switch (c.leaves) {
    case Untouched: EXPECT_EQ(Listing(), before); break;
    case Converted:
      // A row may have renamed the old files; the checks that follow look for them under their
      // upper-case names.
      UpperCaseNames(oldDir);
      ExpectConverted(oldDir, newDir, old);
      for (const char* name : NewFileNames) {
        EXPECT_EQ(ReadBytes(newDir + "/" + name), interactive.at(name)) << name;
      }
      break;
    case StoppedInStageOne:
      EXPECT_EQ(ReadBytes(oldDir + "/MASTER.WDX"), old.master);
      EXPECT_EQ(ReadBytes(oldDir + "/SCR.WDX"), old.scr);
      // The indexes belong to the second stage, so a run stopped in the first must not have made
      // any; what is left of MASTER.WD2 is not checked.
      EXPECT_FALSE(fs::exists(newDir + "/INDEX1.WD2"));
      break;
    case StoppedInStageTwo:
      ExpectOldMasterTouchedOnlyInItsCount(oldDir, old);
      EXPECT_EQ(ReadBytes(oldDir + "/SCR.WDX"), old.scr);
      // A missing file counts as 0 bytes, and a partly written one passes as well; only a file of
      // the full size is ruled out. This lets the row whose disk fills up while the settings are
      // written share this state with the failures in stage two.
      EXPECT_NE(fs::exists(newDir + "/SCR.WD2") ? fs::file_size(newDir + "/SCR.WD2") : 0u,
                static_cast<uintmax_t>(NewScrBytes));
      break;
  }
  // Compared in both directions: the report must exist where the row expects it and nowhere else.
  EXPECT_EQ(fs::exists(newDir + "/DBSTORE.ERR"), c.storeReport);
  EXPECT_FALSE(fs::exists(Dir("DBSTORE.ERR"))) << "never in the start folder";
}

// --- Preparations --------------------------------------------------------------------------

// The old set moved to another folder below the test's folder.
Prepare OldSetAt(const std::string& rel) {
  // The path is captured by value, because the returned function runs long after this call has
  // ended.
  return [rel](const std::string& root) {
    // For "my lists/old 1" this makes "my lists", since a rename does not create missing folders.
    // For a plain name such as "h" the parent is the test's folder and nothing happens.
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    fs::rename(root + "/old", root + "/" + rel);
    return true;
  };
}

// A folder path of 200 characters below the test's folder, in components of 49.
const std::string LongFolder = std::string(49, 'a') + "/" + std::string(49, 'b') + "/" +
                               std::string(49, 'c') + "/" + std::string(50, 'd');

// Setting the flag needs rights and a file system that supports it. Where chattr fails the result
// is false and the row is skipped. The flag has to be taken off again, because an immutable file
// cannot be deleted with its folder.
bool Immutable(const std::string& path, bool on) {
  std::string command = std::string("chattr ") + (on ? "+i '" : "-i '") + path + "' 2>/dev/null";
  return Shell(command) == 0;
}

// The old folder seen through a read-only bind mount at "ro".
bool MountReadOnly(const std::string& root) {
  fs::create_directories(root + "/ro");
  std::string old = root + "/old", ro = root + "/ro";
  // Linux ignores the read-only flag when a bind mount is first made, so it takes two calls: one
  // to bind the folder and one to remount it read-only.
  if (mount(old.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    // The first mount has succeeded by now and must be undone here, because the clean-up is not
    // called after a false result.
    umount(ro.c_str());
    return false;
  }
  return true;
}

// Preparation and clean-up are separate functions and share the process id through this variable;
// one is enough as the tests run one after the other. A clean-up may use it only after a
// preparation that returned true: kill with -1 would signal every process the user may signal.
pid_t lockHolder = -1;

// The usual end of a refusal; the rows that write their line out in full are refusals worded
// differently.
const std::string NothingChanged = "; nothing was changed";

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchEnds,
    ::testing::Values(
        // --- Host folders, named as a shell names them
        BatchCase{"RelativeFolders", {"old", "new"}, 0, All, {}, Converted},
        BatchCase{"AbsoluteFolders", {"{root}/old", "{root}/new"}, 0, All, {}, Converted},
        BatchCase{"FoldersEndingInASlash", {"old/", "new//"}, 0, All, {}, Converted},
        BatchCase{"DotDotAndDot", {"../old", "."}, 0, All, {}, Converted, nullptr, nullptr, "new"},
        BatchCase{"EmptyIsTheCurrentFolder",
                  {"", "../new"},
                  0,
                  All,
                  {},
                  Converted,
                  nullptr,
                  nullptr,
                  "old"},
        BatchCase{"DotDotBehindALinkAsTheKernelResolvesIt",
                  {"up/../set", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  [](const std::string& root) {
                    // "up" leads to deep/a, so the kernel takes "up/.." as "deep" and finds the
                    // set at deep/set. Shortening the text "up/../set" to "set" would name a
                    // folder that does not exist.
                    fs::create_directories(root + "/deep/a");
                    fs::rename(root + "/old", root + "/deep/set");
                    // A relative target is resolved from the folder that holds the link, so this
                    // points to deep/a below the test's folder.
                    fs::create_directory_symlink("deep/a", root + "/up");
                    return true;
                  },
                  nullptr,
                  "",
                  "deep/set"},
        BatchCase{"ASpaceInTheName",
                  {"my lists/old 1", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  OldSetAt("my lists/old 1"),
                  nullptr,
                  "",
                  "my lists/old 1"},
        BatchCase{"APathOf200Characters",
                  {LongFolder, "new"},
                  0,
                  All,
                  {},
                  Converted,
                  OldSetAt(LongFolder),
                  nullptr,
                  "",
                  LongFolder},
        BatchCase{"AOneLetterFolder",
                  {"h", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  OldSetAt("h"),
                  nullptr,
                  "",
                  "h"},
        BatchCase{"ASymlinkedFolder",
                  {"link", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  [](const std::string& root) {
                    // The run has to name the folder "link", as it was given, and not "old", where
                    // the link leads.
                    fs::create_directory_symlink("old", root + "/link");
                    return true;
                  }},
        BatchCase{"NamesInAnyCase",
                  {"old", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  [](const std::string& root) {
                    // Only the master file is renamed. The expected report picks up the new
                    // spelling, and UpperCaseNames takes it back before the files are compared.
                    fs::rename(root + "/old/MASTER.WDX", root + "/old/master.wdx");
                    return true;
                  },
                  nullptr,
                  "",
                  "old",
                  "new"},
        BatchCase{"Quiet", {"--quiet", "old", "new"}, 0, Nothing, {}, Converted},
        BatchCase{"OneFolderForBoth",
                  {"old", "old"},
                  0,
                  All,
                  {},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "old"},
        BatchCase{"DriveVariablesAreNoConcernOfHostFolders",
                  {"old", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {"WDCONV_DRIVE_O=gone", "WDCONV_DRIVE_N=gone", "WDCONV_DRIVE_C=gone"}},
        // --- Refusals before anything is touched
        BatchCase{"CaseTwins",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: old: Scr.WDX and scr.wdx differ only in case and neither is written "
                   "SCR.WDX; rename or remove one of them" +
                   NothingChanged},
                  Untouched,
                  [](const std::string& root) {
                    fs::copy_file(root + "/old/SCR.WDX", root + "/old/scr.wdx");
                    // Copied first and renamed second, so two spellings remain and neither is the
                    // exact SCR.WDX, which is what makes the choice ambiguous.
                    fs::rename(root + "/old/SCR.WDX", root + "/old/Scr.WDX");
                    return true;
                  }},
        BatchCase{"CaseTwinsInTheNewFolder",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: new: Index2.wd2 and index2.WD2 differ only in case and neither is "
                   "written INDEX2.WD2; rename or remove one of them" +
                   NothingChanged},
                  Untouched,
                  [](const std::string& root) {
                    std::ofstream(root + "/new/index2.WD2") << "one";
                    // Created second but named first in the expected line, so the order in the
                    // message does not follow the order of creation.
                    std::ofstream(root + "/new/Index2.wd2") << "two";
                    return true;
                  }},
        BatchCase{"ACaseTwinWrittenAsTheProgramWritesIt",
                  {"old", "new"},
                  0,
                  All,
                  {},
                  Converted,
                  [](const std::string& root) {
                    // SCR.WDX itself is still there and must win over this twin; were the twin
                    // read, the new settings would differ from the interactive program's.
                    std::ofstream(root + "/old/scr.wdx") << "not the settings";
                    return true;
                  }},
        BatchCase{"TheSettingsFileMissing",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: ORIGINAL FILES NOT FOUND: old/SCR.WDX: no such file" + NothingChanged},
                  Untouched,
                  [](const std::string& root) {
                    // The master file is still in place, so the run has to look for both old files
                    // before it creates anything.
                    fs::remove(root + "/old/SCR.WDX");
                    return true;
                  }},
        BatchCase{
            "QuietStillSaysWhy",
            {"--quiet", "old", "new"},
            2,
            Nothing,
            {"wdconv: ORIGINAL FILES NOT FOUND: old/MASTER.WDX: no such file" + NothingChanged},
            Untouched,
            [](const std::string& root) {
              // --quiet silences standard output only; the reason for a refusal still goes to
              // standard error.
              fs::remove(root + "/old/MASTER.WDX");
              return true;
            }},
        BatchCase{"AnImmutableOldFile",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: ORIGINAL FILES NOT FOUND: old/SCR.WDX cannot be opened for reading "
                   "and writing: operation not permitted (an immutable or append-only file) "
                   "(wdcheck --old old tells more)" +
                   NothingChanged},
                  Untouched,
                  [](const std::string& root) { return Immutable(root + "/old/SCR.WDX", true); },
                  [](const std::string& root) { Immutable(root + "/old/SCR.WDX", false); }},
        BatchCase{"AReadOnlyFileSystem",
                  {"ro", "new"},
                  2,
                  Nothing,
                  {"wdconv: ro/MASTER.WDX cannot be opened for writing: read-only file system "
                   "(the conversion writes the record count into its header; wdcheck --old ro "
                   "tells more)" +
                   NothingChanged},
                  Untouched,
                  MountReadOnly,
                  [](const std::string& root) { umount((root + "/ro").c_str()); }},
        BatchCase{"AnOldFileLockedByAnotherProgram",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: ORIGINAL FILES NOT FOUND: old/MASTER.WDX cannot be opened for reading "
                   "and writing: locked by another program (wdcheck --old old tells more)" +
                   NothingChanged},
                  Untouched,
                  [](const std::string& root) {
                    // The child keeps the lock during the whole run, as another program working on
                    // the file would.
                    lockHolder = HoldLocked(root + "/old/MASTER.WDX");
                    return lockHolder > 0;
                  },
                  [](const std::string&) {
                    // Killing the child closes its file and so releases the lock; waiting for it
                    // leaves no zombie behind.
                    kill(lockHolder, SIGKILL);
                    waitpid(lockHolder, nullptr, 0);
                  }},
        BatchCase{"AHintThatCanBePastedForAFolderWithASpace",
                  {"my old's", "new"},
                  2,
                  Nothing,
                  {"wdconv: ORIGINAL FILES NOT FOUND: my old's/MASTER.WDX cannot be opened for "
                   "reading and writing: locked by another program (wdcheck --old 'my old'\\''s' "
                   "tells more)" +
                   NothingChanged},
                  Untouched,
                  [](const std::string& root) {
                    // The folder is moved first, so that the lock is taken under the path the run
                    // will use. The name holds a space and an apostrophe, and the hint must quote
                    // both for a shell: my old's becomes 'my old'\''s'.
                    if (!OldSetAt("my old's")(root)) return false;
                    lockHolder = HoldLocked(root + "/my old's/MASTER.WDX");
                    return lockHolder > 0;
                  },
                  [](const std::string&) {
                    kill(lockHolder, SIGKILL);
                    waitpid(lockHolder, nullptr, 0);
                  },
                  "",
                  "my old's"},
        BatchCase{"AControlCharacterInANameKeepsTheLineWhole",
                  {"old", "no\nwhere\tat all"},
                  2,
                  Nothing,
                  {"wdconv: new folder no?where?at all: no such folder" + NothingChanged},
                  Untouched},
        BatchCase{"MissingNewFolder",
                  {"old", "nowhere"},
                  2,
                  Nothing,
                  {"wdconv: new folder nowhere: no such folder" + NothingChanged},
                  Untouched},
        BatchCase{"MissingOldFolder",
                  {"{root}/nowhere", "new"},
                  2,
                  Nothing,
                  {"wdconv: original folder {root}/nowhere: no such folder" + NothingChanged},
                  Untouched},
        BatchCase{"NewFolderIsAFile",
                  {"old", "old/SCR.WDX"},
                  2,
                  Nothing,
                  {"wdconv: new folder old/SCR.WDX: not a folder" + NothingChanged},
                  Untouched},
        BatchCase{"ANewNameLinkedToAnOldFile",
                  {"old", "new"},
                  2,
                  Nothing,
                  {"wdconv: could not create new/INDEX1.WD2: it is the same file as an old file "
                   "or another new file (a link)"},
                  Untouched,
                  [](const std::string& root) {
                    // The link leads from the new folder back to the old master file, so creating
                    // the index under this name would overwrite the data still to be converted.
                    // The refusal has to come before any file is created.
                    fs::create_symlink("../old/MASTER.WDX", root + "/new/INDEX1.WD2");
                    return true;
                  }},
        BatchCase{"NewFilesExist",
                  {"old", "new"},
                  3,
                  Nothing,
                  {"wdconv: new: the four new files exist already; nothing was changed "
                   "(--overwrite replaces them)"},
                  Untouched,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::File,
                  true},
        BatchCase{"NewFilesExistAndOverwrite",
                  {"old", "new", "--overwrite"},
                  0,
                  All,
                  {},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::File,
                  true},
        // --- DOS paths
        BatchCase{"ADosPathIsRefused",
                  {"c:old", "new"},
                  2,
                  Nothing,
                  {"wdconv: original folder 'c:old' looks like a DOS path; give the folder as "
                   "the host names it (./c:old for a folder of that name), or --dos-paths to "
                   "take both paths as typed into the program's fields"},
                  Untouched},
        BatchCase{
            "DosPathsAsTypedIntoTheFields", {"--dos-paths", "c:old", "new"}, 0, All, {}, Converted},
        BatchCase{"DosPathsWithAMissingNewFolder",
                  {"--dos-paths", "old", "q:\\"},
                  2,
                  Nothing,
                  {"wdconv: new path 'q:\\' (Q:\\): the new folder is not there" + NothingChanged},
                  Untouched},
        BatchCase{"DosPathsWithASpace",
                  {"--dos-paths", "old", "a b"},
                  2,
                  Nothing,
                  {"wdconv: new path 'a b': INVALID PATH: it holds a space, which a path may not "
                   "hold" +
                   NothingChanged},
                  Untouched},
        BatchCase{"DosPathsLongerThanTheField",
                  {"--dos-paths", std::string(54, 'a') + "\\", "new"},
                  2,
                  Nothing,
                  {"wdconv: original path '" + std::string(54, 'a') +
                   "\\': INVALID PATH: 55 characters, more than the field's 53" + NothingChanged},
                  Untouched},
        BatchCase{"DosPathsWithACharacterNotTaken",
                  {"--dos-paths", "old*", "new"},
                  2,
                  Nothing,
                  {"wdconv: original path 'old*': INVALID PATH: it holds '*', which a path may "
                   "not hold" +
                   NothingChanged},
                  Untouched},
        BatchCase{"DosPathsWithAControlCharacter",
                  {"--dos-paths", "old", "new\x1b"},
                  2,
                  Nothing,
                  {"wdconv: new path 'new?': INVALID PATH: it holds the control character "
                   "0x1B, which the field does not take" +
                   NothingChanged},
                  Untouched},
        BatchCase{"DosPathsOnADriveOfAMissingFolder",
                  {"--dos-paths", "b:", "new"},
                  2,
                  Nothing,
                  {"wdconv: drive B (WDCONV_DRIVE_B=gone): No disk is in the drive, or the door "
                   "is open. (a critical error, code 2; answered with Esc, as a batch run "
                   "answers it)"},
                  Untouched,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {"WDCONV_DRIVE_B=gone"}},
        // --- Standard output that takes nothing
        BatchCase{"StandardOutputOnAFullDevice",
                  {"old", "new"},
                  1,
                  Nothing,
                  {"wdconv: write error on standard output: no space left on the device"},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::DevFull},
        BatchCase{"StandardOutputIntoAPipeClosedEarly",
                  {"old", "new"},
                  1,
                  Nothing,
                  {"wdconv: write error on standard output: the reader has gone (a broken pipe)"},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::ClosedPipe},
        BatchCase{"QuietOnAFullDevice",
                  {"--quiet", "old", "new"},
                  0,
                  Nothing,
                  {},
                  Converted,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::DevFull},
        // --- Failures after the conversion began
        BatchCase{"DiskFullForAnIndex",
                  {"old", "new"},
                  1,
                  Stage2,
                  {"wdconv: new/INDEX1.WD2: no space left on the device (record store error "
                   "101: Disk write error); its report, in new/DBSTORE.ERR:"},
                  StoppedInStageTwo,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "write:INDEX1.WD2:1:errno=ENOSPC",
                  {},
                  StdoutTo::File,
                  false,
                  true},
        BatchCase{"DosPathsWriteTheStoresReportIntoTheNewFolder",
                  {"--dos-paths", "old", "new"},
                  1,
                  Stage2,
                  {"wdconv: {root}/new/INDEX1.WD2: no space left on the device (record store "
                   "error 101: Disk write error); its report, in {root}/new/DBSTORE.ERR:"},
                  StoppedInStageTwo,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "write:INDEX1.WD2:1:errno=ENOSPC",
                  {},
                  StdoutTo::File,
                  false,
                  true},
        BatchCase{"AFifoUnderANewName",
                  {"old", "new"},
                  1,
                  Stage2,
                  {"wdconv: new/INDEX1.WD2: it is a FIFO (record store error 5: File access "
                   "denied); its report, in new/DBSTORE.ERR:"},
                  StoppedInStageTwo,
                  [](const std::string& root) {
                    // The name is first needed in stage two, so the master file is already
                    // converted when the run meets the FIFO.
                    return mkfifo((root + "/new/INDEX1.WD2").c_str(), 0644) == 0;
                  },
                  nullptr,
                  "",
                  "old",
                  "new",
                  "",
                  {},
                  StdoutTo::File,
                  false,
                  true},
        BatchCase{
            "AFolderUnderANewName",
            {"old", "new"},
            1,
            Stage1,
            {"wdconv: could not create new/MASTER.WD2: it is a folder"},
            StoppedInStageOne,
            [](const std::string& root) { return fs::create_directory(root + "/new/MASTER.WD2"); }},
        BatchCase{"ADeviceUnderANewName",
                  {"old", "new"},
                  1,
                  Stage1,
                  {"wdconv: could not create new/MASTER.WD2: it is a device"},
                  StoppedInStageOne,
                  [](const std::string& root) {
                    // On Linux, character device 1, 3 is the null device: it would take every
                    // write and keep nothing. Making a device node needs special rights, and
                    // without them the row is skipped.
                    return mknod((root + "/new/MASTER.WD2").c_str(), S_IFCHR | 0644,
                                 makedev(1, 3)) == 0;
                  }},
        BatchCase{"OldMasterCutShort",
                  {"old", "new"},
                  1,
                  Stage1,
                  {"wdconv: old/MASTER.WDX record 2: DATA-file I/O error 153, a read error (the "
                   "file is cut short or unreadable); program aborted (wdcheck --old old tells "
                   "more)"},
                  StoppedInStageOne,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "read:MASTER.WDX:3:short=10"},
        BatchCase{"DiskFullForTheSettings",
                  {"old", "new"},
                  1,
                  Stage3,
                  {"wdconv: could not write new/SCR.WD2: no space left on the device"},
                  StoppedInStageTwo,
                  nullptr,
                  nullptr,
                  "",
                  "old",
                  "new",
                  "write:SCR.WD2:1:errno=ENOSPC"}),
    [](const ::testing::TestParamInfo<BatchCase>& i) { return std::string(i.param.name); });

// wdcheck --old says why an old file cannot be opened for writing, as the batch run does.
struct OldSetCase {
  // Used as the test's name, under the same rules as in BatchCase.
  const char* name;
  // Called without a test for null, as is cleanUp, so every row here must supply both.
  Prepare prepare;
  CleanUp cleanUp;
  std::string folder;  // below the test's folder
  // The text between "fault: " and the end of the line, compared in full.
  std::string fault;
};

// Gives messages the row's name instead of the struct's bytes.
void PrintTo(const OldSetCase& c, std::ostream* os) { *os << c.name; }

class WdcheckOld : public ConverterTest, public ::testing::WithParamInterface<OldSetCase> {};

// Puts the old set into one of the states in which the batch run refuses it, then expects wdcheck
// to end with status 1 and to report that one fault with its reason.
TEST_P(WdcheckOld, SaysWhyAnOldFileCannotBeOpenedForWriting) {
  const OldSetCase& c = GetParam();
  Sample("old", TableSample);
  // As in the batch table, a preparation that fails skips the row without a clean-up.
  if (!c.prepare(Dir())) GTEST_SKIP() << "the host cannot give what this case needs";
  Ran r = RunWithoutTerminal(Build + "/wdcheck", {"--old", c.folder}, Dir());
  // Undone right after the run, as the checks below need only the captured output.
  c.cleanUp(Dir());
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  // The line end is part of the search, so a fault with further words behind the expected text
  // does not pass.
  EXPECT_NE(r.out.find("fault: " + c.fault + "\n"), std::string::npos) << r.out;
  // The first and the last place found are the same only if the word occurs once, so a second
  // fault fails the test.
  EXPECT_EQ(r.out.find("fault: "), r.out.rfind("fault: ")) << "one fault: " << r.out;
}

// Follows the faults that already stop the conversion when it opens the old files. The read-only
// file system has its own wording, because there wdcheck puts the stop later, after MASTER.WD2 is
// written.
const std::string WouldStop =
    "; the conversion opens it for reading and writing and would stop with \"ORIGINAL FILES NOT "
    "FOUND\"";

// The three states are those of the batch table's rows for an immutable file, a read-only mount
// and a locked file, made by the same helpers. A change to one of these helpers therefore affects
// both suites.
INSTANTIATE_TEST_SUITE_P(
    Cases, WdcheckOld,
    ::testing::Values(
        OldSetCase{
            "AnImmutableFile",
            [](const std::string& root) { return Immutable(root + "/old/SCR.WDX", true); },
            [](const std::string& root) { Immutable(root + "/old/SCR.WDX", false); }, "old",
            "SCR.WDX: cannot be opened for writing (DOS error 5: an immutable file)" + WouldStop},
        OldSetCase{"AReadOnlyFileSystem", MountReadOnly,
                   [](const std::string& root) { umount((root + "/ro").c_str()); }, "ro",
                   "MASTER.WDX: cannot be opened for writing: a read-only file system; the "
                   "conversion writes the record count into its header and would stop after "
                   "writing MASTER.WD2"},
        OldSetCase{"LockedByAnotherProgram",
                   [](const std::string& root) {
                     // Stored in the variable the batch rows use too; each row's clean-up ends its
                     // child before the next row starts.
                     lockHolder = HoldLocked(root + "/old/MASTER.WDX");
                     return lockHolder > 0;
                   },
                   [](const std::string&) {
                     // The id is a real child here, because this runs only after the preparation
                     // has returned true.
                     kill(lockHolder, SIGKILL);
                     waitpid(lockHolder, nullptr, 0);
                   },
                   "old",
                   "MASTER.WDX: cannot be opened for writing (DOS error 5: locked by another "
                   "program)" +
                       WouldStop}),
    [](const ::testing::TestParamInfo<OldSetCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
