// Programs started with some of their standard descriptors closed: no data file may be given one
// of them, so nothing the program shows can land in a file. Each case runs the real converter
// (batch run, and the dialogue with standard error closed) twice on the same old set, once with
// every stream open and once with the chosen ones closed, at several folder depths: the files
// both runs leave must be the same bytes, and the old files as the run may leave them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

// Which of descriptors 0, 1, 2 are closed: bit n for descriptor n.
struct ClosedForm {
  const char* name;
  int mask;
};

const ClosedForm ClosedForms[] = {
    {"In", 1},         {"Out", 2},      {"Err", 4},       {"InOut", 3},
    {"InErr", 5},      {"OutErr", 6},   {"All", 7},
};

// How the run ends: its fault list for the test build (empty: the real converter, a whole run).
struct Ending {
  const char* name;
  const char* faults;
  int status;
  bool oldMasterCounted;  // stage 1's loop finished: MASTER.WDX holds its count
};

const Ending Endings[] = {
    {"Converts", "", 0, true},
    {"CriticalErrorAnsweredEsc", "create:MASTER.WD2:1:crit=2", 1, false},
    {"StoreFailure", "write:INDEX1.WD2:1:errno=ENOSPC", 1, true},
    {"OldFileReaderReport", "read:MASTER.WDX:3:short=10", 1, false},
};

// Folders between the start folder and the old and new folders.
const char* const Depths[] = {"", "a/", "a/b/c/d/"};

// Runs the program as a script would (no terminal, standard input /dev/null), with the chosen
// standard descriptors closed when it starts.
// `fileLimit` > 0 sets the most descriptors it may have open.
Ran RunWithClosed(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, const std::vector<std::string>& env, int closedMask,
                  int fileLimit = 0) {
  return RunWithoutTerminal(program, args, cwd, env, StdoutTo::File, 0, [closedMask, fileLimit] {
    // Nothing but the three may be open when the program starts: the lowest free number then
    // is the first closed standard one.
    for (int fd = 3; fd < 1024; fd++) close(fd);
    for (int fd = 0; fd <= 2; fd++)
      if (closedMask & (1 << fd)) close(fd);
    if (fileLimit > 0) {
      struct rlimit lim = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
      setrlimit(RLIMIT_NOFILE, &lim);
    }
  });
}

// Every regular file below `dir` by its path relative to it, with its bytes; DBSTORE.ERR only by
// its presence (it holds the time).
std::map<std::string, Bytes> FilesBelow(const std::string& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dir).string();
    files[rel] = e.path().filename() == "DBSTORE.ERR" ? Bytes{} : ReadBytes(e.path().string());
  }
  return files;
}

void ExpectOldFilesKept(const std::string& oldDir, const OldSet& old, bool counted) {
  if (counted) {
    ExpectOldMasterTouchedOnlyInItsCount(oldDir, old);
  } else {
    EXPECT_EQ(ReadBytes(oldDir + "/MASTER.WDX"), old.master) << "MASTER.WDX";
  }
  EXPECT_EQ(ReadBytes(oldDir + "/SCR.WDX"), old.scr) << "SCR.WDX";
}

struct ClosedCase {
  ClosedForm form;
  Ending ending;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.form.name << c.ending.name; }

class ClosedStreams : public ConverterTest, public ::testing::WithParamInterface<ClosedCase> {};

// The batch run: the same status, the same files as with every stream open; what went to a
// stream left open is the same text.
TEST_P(ClosedStreams, BatchRunLeavesTheFilesAsWithEveryStreamOpen) {
  const ClosedCase& c = GetParam();
  OldSet old = Sample("sample", "--records 60 --seed 5 --deleted-percent 20");
  for (const char* depth : Depths) {
    SCOPED_TRACE(std::string("folders below the start: '") + depth + "'");
    std::string tag = std::string(depth).empty() ? "flat" : std::to_string(std::strlen(depth));
    std::vector<std::string> env;
    if (*c.ending.faults != '\0') env.push_back(std::string("WDCONV_FAULTS=") + c.ending.faults);
    const std::string& program = *c.ending.faults != '\0' ? Faulty : Converter;
    std::vector<std::string> args{"--batch", std::string(depth) + "old",
                                  std::string(depth) + "new"};
    Ran runs[2];
    for (int closed = 0; closed < 2; closed++) {
      std::string top = Dir(tag + (closed ? "/closed" : "/open"));
      fs::create_directories(top + "/" + depth + "new");
      fs::copy(Dir("sample"), top + "/" + depth + "old");
      runs[closed] = RunWithClosed(program, args, top, env, closed ? c.form.mask : 0);
      ExpectOldFilesKept(top + "/" + depth + "old", old, c.ending.oldMasterCounted);
    }
    EXPECT_EQ(runs[0].status, c.ending.status) << runs[0].err;
    EXPECT_EQ(runs[1].status, runs[0].status) << runs[1].err;
    if (!(c.form.mask & 2)) {
      EXPECT_EQ(runs[1].out, runs[0].out);
    }
    if (!(c.form.mask & 4)) {
      EXPECT_EQ(WithoutTimeStamp(runs[1].err), WithoutTimeStamp(runs[0].err));
    }
    auto open = FilesBelow(Dir(tag + "/open"));
    auto closed = FilesBelow(Dir(tag + "/closed"));
    EXPECT_EQ(closed.size(), open.size());
    for (const auto& [name, bytes] : open) {
      auto it = closed.find(name);
      ASSERT_NE(it, closed.end()) << name << " is missing after the run with closed streams";
      EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
    if (c.ending.status == 0) {
      ExpectConverted(Dir(tag + "/closed/") + depth + "old", Dir(tag + "/closed/") + depth + "new",
                      old);
    }
  }
}

std::vector<ClosedCase> AllClosedCases() {
  std::vector<ClosedCase> cases;
  for (const ClosedForm& f : ClosedForms)
    for (const Ending& e : Endings) cases.push_back(ClosedCase{f, e});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Forms, ClosedStreams, ::testing::ValuesIn(AllClosedCases()),
                         [](const ::testing::TestParamInfo<ClosedCase>& i) {
                           return std::string(i.param.form.name) + i.param.ending.name;
                         });

// The dialogue on its terminal with standard error closed (without standard input or output
// there is no terminal to run on): a critical error answered Esc and a store failure leave the
// old files as they were, whatever the depth of the folders.
TEST_F(ConverterTest, DialogueWithStandardErrorClosedKeepsTheOldFiles) {
  OldSet old = Sample("sample", "--records 60 --seed 5 --deleted-percent 20");
  const Ending* endings[] = {&Endings[1], &Endings[2]};
  for (const Ending* ending : endings) {
    for (const char* depth : Depths) {
      SCOPED_TRACE(std::string(ending->name) + ", folders '" + depth + "'");
      std::string top = std::string(ending->name) + std::to_string(std::strlen(depth));
      fs::create_directories(Dir(top + "/" + depth + "new"));
      fs::copy(Dir("sample"), Dir(top + "/" + depth + "old"));
      PtySession s;
      PtyOptions o;
      o.cwd = Dir(top);
      o.env = {std::string("WDCONV_FAULTS=") + ending->faults};
      ASSERT_TRUE(s.Start("/bin/sh", {"-c", "exec " + Faulty + " 2>&-"}, o));
      ASSERT_TRUE(s.WaitForTextAt(20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM"))
          << s.Screen();
      ASSERT_TRUE(ToThePause(s, std::string(depth) + "old", std::string(depth) + "new"))
          << s.Screen();
      s.SendKey("Space");
      const char* box = ending == &Endings[1] ? "Critical Error" : "Record Store Error";
      ASSERT_TRUE(s.WaitForText(box, 30000)) << s.Screen();
      s.SendKey("Esc");
      ASSERT_TRUE(s.WaitForExit(10000)) << s.Screen();
      EXPECT_EQ(s.ExitStatus(), 0);
      ExpectOldFilesKept(Dir(top + "/" + depth + "old"), old, ending->oldMasterCounted);
    }
  }
}

// wdsample and wdcheck: a closed stream never lets their report into a file they write or read.
TEST_F(ConverterTest, ToolsWithClosedStreamsWriteAndReadTheirFilesAlone) {
  OldSet old = Sample("sample", "--records 40 --seed 3 --deleted-percent 10");
  Ran converted = RunWithoutTerminal(Converter, {"--batch", "sample", "sample"}, Dir());
  ASSERT_EQ(converted.status, 0) << converted.err;
  auto reference = FilesBelow(Dir("sample"));
  for (const ClosedForm& form : ClosedForms) {
    SCOPED_TRACE(form.name);
    std::string dir = Dir(std::string("tools") + form.name);
    Ran sampled = RunWithClosed(Build + "/wdsample",
                                {dir, "--records", "40", "--seed", "3", "--deleted-percent", "10"},
                                Dir(), {}, form.mask);
    EXPECT_EQ(sampled.status, 0) << sampled.err;
    EXPECT_EQ(ReadBytes(dir + "/MASTER.WDX"), old.master);
    EXPECT_EQ(ReadBytes(dir + "/SCR.WDX"), old.scr);
    fs::remove_all(dir);
    fs::copy(Dir("sample"), dir);
    for (std::vector<std::string> args : {std::vector<std::string>{dir},
                                          std::vector<std::string>{"--old", dir}}) {
      Ran checked = RunWithClosed(Build + "/wdcheck", args, Dir(), {}, form.mask);
      EXPECT_EQ(checked.status, 0) << args[0] << ": " << checked.out << checked.err;
    }
    EXPECT_TRUE(FilesBelow(dir) == reference) << "wdcheck changed a file it read";
  }
}

// The dialogue started with standard input or output closed has no terminal: it says so on
// standard error (when that is open), ends with status 1 and touches nothing.
TEST_F(ConverterTest, DialogueWithoutItsTerminalStreamsTouchesNothing) {
  Sample("", "--records 20 --seed 4");
  std::vector<std::string> before = Listing();
  for (int mask : {1, 2, 3, 5, 6, 7}) {
    SCOPED_TRACE("closed descriptors, mask " + std::to_string(mask));
    Ran r = RunWithClosed(Converter, {}, Dir(), {}, mask);
    EXPECT_EQ(r.status, 1) << r.err;
    if (!(mask & 4)) {
      EXPECT_EQ(r.err.rfind("This program must be run in a terminal", 0), 0u) << r.err;
    }
    EXPECT_EQ(Listing(), before);
  }
}

// A closed standard descriptor that cannot be opened on /dev/null (no descriptor left): the
// program ends with status 1 and touches nothing.
TEST_F(ConverterTest, ClosedStreamThatCannotBeOpenedEndsAtOnceTouchingNothing) {
  Sample("old", "--records 20 --seed 4");
  fs::create_directories(Dir("new"));
  std::vector<std::string> before = Listing();
  for (int fd = 0; fd <= 2; fd++) {
    SCOPED_TRACE("descriptor " + std::to_string(fd) + " closed");
    // Room for the descriptors below the closed one only (the test build sets the limit once
    // it is loaded: the loader needs descriptors of its own, and so does a sanitizer build's
    // leak check at the end).
    Ran r = RunWithClosed(Faulty, {"--batch", "old", "new"}, Dir(),
                          {"WDCONV_NOFILE=" + std::to_string(fd),
                           "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"},
                          1 << fd);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Listing(), before);
  }
}

}  // namespace
}  // namespace e2e
