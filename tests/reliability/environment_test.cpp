// Bad environments get clear words and lose nothing: a terminal too small, no terminal at
// all, a terminal type that is not known, a drive variable that names no folder, and folders
// the operator may not write to (run as an unprivileged user).
#include <fcntl.h>
#include <pwd.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/pty_fixture.h"

namespace reliab {
namespace {

using Environment = ConverterInPty;

// Everything below the folder: names and contents, to tell that nothing changed.
std::map<std::string, Bytes> Tree(const std::string& dir) {
  std::map<std::string, Bytes> t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    t[e.path().string()] = e.is_regular_file() ? ReadBytes(e.path().string()) : Bytes();
  }
  return t;
}

TEST_F(Environment, TooSmallTerminalAsksForTheRoomThenTheRunGoesOn) {
  FileSet old = Sample("", "--records 30 --seed 2");
  PtySession s;
  PtyOptions o;
  o.cwd = root;
  o.cols = 60;
  o.rows = 20;
  ASSERT_TRUE(s.Start(Converter, {}, o));
  ASSERT_TRUE(s.WaitForText("Please make this terminal window")) << s.Screen();
  std::string words;  // the rows of 60 columns, joined again between words
  for (int row = 1; row <= 20; ++row) {
    std::string line = s.Row(row);
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) words += (words.empty() ? "" : " ") + line;
  }
  EXPECT_EQ(words,
            "Please make this terminal window at least 80 columns wide and 25 rows high "
            "(it is 60 x 20 now). The program goes on when the window is large enough; "
            "press Esc to leave it.")
      << s.Screen();
  EXPECT_EQ(s.Screen().find(Title), std::string::npos);
  // The probe: a second resize, still too small, must be answered with the new size, which
  // proves the program is still there and waiting.
  s.Resize(70, 22);
  ASSERT_TRUE(s.WaitForText("(it is 70 x 22 now)")) << s.Screen();
  EXPECT_FALSE(s.Exited()) << "it waits for the room";
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForTextAt(20, 1, Title)) << s.Screen();
  ASSERT_TRUE(ToThePause(s, "", "")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_NE(s.Screen().find("Use WALD.EXE, the version 2.20 program, instead."), std::string::npos)
      << s.Screen();
  ExpectOldKept("", old, "after the resize");
  for (const char* f : NewFileNames) EXPECT_TRUE(fs::exists(Dir(f))) << f;
}

// Standard input and output in each combination that is not a terminal on both.
struct NoTerminal {
  const char* name;
  bool stdinTty;
  bool stdoutTty;
  const char* names;  // what the message says is no terminal
};
void PrintTo(const NoTerminal& c, std::ostream* os) { *os << c.name; }

class WithoutTerminal : public ConverterInPty, public ::testing::WithParamInterface<NoTerminal> {};

TEST_P(WithoutTerminal, OneClearLineOnStandardErrorAndStatusOne) {
  Sample("", "--records 5");
  auto before = Tree(root);
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int err[2], out[2];
  ASSERT_EQ(pipe(err), 0);
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(GetParam().stdinTty ? slave : null, 0);
    dup2(GetParam().stdoutTty ? slave : out[1], 1);
    dup2(err[1], 2);
    if (chdir(root.c_str()) != 0) _exit(126);
    execl(Converter.c_str(), Converter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(err[1]);
  close(out[1]);
  close(slave);
  std::string message, output;
  char buf[512];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) > 0) message.append(buf, static_cast<size_t>(n));
  while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(err[0]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(message, std::string("This program must be run in a terminal: its ") +
                         GetParam().names + " a terminal.\n");
  EXPECT_EQ(output, "") << "nothing is written to a standard output that is no terminal";
  EXPECT_EQ(Tree(root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WithoutTerminal,
    ::testing::Values(NoTerminal{"Neither", false, false, "standard input and output are not"},
                      NoTerminal{"OnlyInput", true, false, "standard output is not"},
                      NoTerminal{"OnlyOutput", false, true, "standard input is not"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Environment, UnknownTerminalTypeIsNamedAndTheModesStay) {
  Sample("", "--records 5");
  auto before = Tree(root);
  termios fresh = FreshModes();
  PtySession s;
  PtyOptions o;
  o.cwd = root;
  o.term = "no-such-terminal";
  ASSERT_TRUE(s.Start(Converter, {}, o));
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 1);
  EXPECT_NE(s.Screen().find("The terminal type \"no-such-terminal\" is not known here."),
            std::string::npos)
      << s.Screen();
  termios after{};
  ASSERT_EQ(tcgetattr(s.MasterFd(), &after), 0);
  ExpectSameModes(after, fresh, "unknown terminal type");
  EXPECT_EQ(Tree(root), before);
}

// A drive whose variable names a missing folder, or something that is not a folder, is a drive
// without a disk: the critical box names it; Esc ends the run and nothing was touched.
struct DriveCase {
  const char* name;
  const char* target;  // below the test folder
  bool makeFile;       // the target is a plain file
  const char* oldPath;
  const char* newPath;
};
void PrintTo(const DriveCase& c, std::ostream* os) { *os << c.name; }

class MissingDrive : public ConverterInPty, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(MissingDrive, TheCriticalBoxNamesTheDriveAndEscLosesNothing) {
  const DriveCase& c = GetParam();
  Sample("", "--records 12 --seed 6");
  if (c.makeFile) WriteBytes(Dir(c.target), Bytes(3, 'x'));
  auto before = Tree(root);
  PtySession s;
  ASSERT_TRUE(Start(s, Converter, {std::string("WDCONV_DRIVE_A=") + Dir(c.target)}));
  ASSERT_TRUE(ToThePause(s, c.oldPath, c.newPath)) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(34, 8, "Critical Error")) << s.Screen();
  s.Settle();
  EXPECT_NE(s.Row(9).find("There is a disk error on drive A.     Code: 2"), std::string::npos)
      << s.Screen();
  EXPECT_NE(s.Row(10).find("No disk is in the drive, or the door is open."), std::string::npos);
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Tree(root), before);
}

INSTANTIATE_TEST_SUITE_P(
    Drives, MissingDrive,
    ::testing::Values(DriveCase{"OldFilesOnAMissingFolder", "nothere", false, "a:", ""},
                      DriveCase{"NewFilesOnAMissingFolder", "nothere", false, "", "a:\\new"},
                      DriveCase{"OldFilesOnAPlainFile", "afile", true, "a:", ""},
                      DriveCase{"NewFilesOnAPlainFile", "afile", true, "", "a:"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the converter as the user nobody in the test folder. Skips when that cannot be done.
class AsUnprivilegedUser : public ConverterInPty {
 protected:
  void SetUp() override {
    ConverterInPty::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    if (getpwnam("nobody") == nullptr) GTEST_SKIP() << "there is no user nobody";
    nobody = getpwnam("nobody")->pw_uid;
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(Dir("OLD"));
    fs::create_directory(Dir("NEW"));
  }

  bool StartAsNobody(PtySession& s) {
    PtyOptions o;
    o.cwd = root;
    std::string uid = "--reuid=" + std::to_string(nobody);
    std::string gid = "--regid=" + std::to_string(getpwnam("nobody")->pw_gid);
    return s.Start("/usr/bin/setpriv", {uid, gid, "--clear-groups", Converter}, o) &&
           s.WaitForText(Title);
  }

  void GiveToNobody(const std::string& rel) {
    ASSERT_EQ(chown(Dir(rel).c_str(), nobody, static_cast<gid_t>(-1)), 0) << rel;
  }

  uid_t nobody = 0;
};

TEST_F(AsUnprivilegedUser, NewFolderWithoutWritePermissionGivesCouldNotCreate) {
  FileSet old = Sample("OLD", "--records 25 --seed 8");
  GiveToNobody("OLD");
  GiveToNobody("OLD/MASTER.WDX");
  GiveToNobody("OLD/SCR.WDX");
  ASSERT_EQ(access(Dir("NEW").c_str(), W_OK), 0) << "root may write there; nobody may not";
  auto before = Tree(root);
  PtySession s;
  ASSERT_TRUE(StartAsNobody(s)) << s.Screen();
  ASSERT_TRUE(ToThePause(s, "old", "new")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_NE(s.Screen().find("Could not create NEW\\MASTER.WD2"), std::string::npos) << s.Screen();
  EXPECT_EQ(Tree(root), before) << "the old master file was opened, never written";
}

// The old files must be opened for writing too (their header gets the record count): files
// the user may only read count as missing, and the dialogue says so.
TEST_F(AsUnprivilegedUser, ReadOnlyOldFilesAreReportedAsNotFound) {
  Sample("OLD", "--records 25 --seed 8");
  GiveToNobody("NEW");
  auto before = Tree(root);
  PtySession s;
  ASSERT_TRUE(StartAsNobody(s)) << s.Screen();
  ASSERT_TRUE(ToThePause(s, "old", "new")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForTextAt(28, 23, "ORIGINAL FILES NOT FOUND")) << s.Screen();
  s.SendKey("Space");
  s.SendKey("Esc");
  ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(Tree(root), before);
}

}  // namespace
}  // namespace reliab
