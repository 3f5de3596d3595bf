// An ending signal that arrives while the block cache is changing a block is kept and raised
// again as soon as the cache is left; only then are the held records written out. The test build
// raises the signal inside the cache's busy state at a chosen record transfer (a fault with
// `hold`, WDCONV_ON_HOLD=raise): the handler must return at once (the hook then notes "kept"),
// the signal must come back when the busy state is left (so "lost" is never noted), and the
// files must hold whole records, the very bytes a write-through run (the cache switched off)
// stopped by the same signal at the same transfer leaves.
// Both ending-signal handlers: the batch run's (the process dies by the signal) and the
// terminal's (the terminal is given back and the program ends with exit code 0).
#include <csignal>
#include <map>

#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

struct SignalCase {
  const char* name;
  int sig;
  const char* hold;  // the transfer at which the signal is raised
  const char* file;  // the new file being written then
  int recLen;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase SignalCases[] = {
    {"TermInTheMasterStage", SIGTERM, "write:MASTER.WD2:1500", "MASTER.WD2", NewRecBytes},
    {"HangupInTheMasterStage", SIGHUP, "write:MASTER.WD2:700", "MASTER.WD2", NewRecBytes},
    {"InterruptInTheIndexStage", SIGINT, "write:INDEX2.WD2:40", "INDEX2.WD2", Index2PageBytes},
    {"User1InTheIndexStage", SIGUSR1, "write:INDEX1.WD2:25", "INDEX1.WD2", Index1PageBytes},
};

class DeferredSignal : public ConverterTest, public ::testing::WithParamInterface<SignalCase> {
 protected:
  OldSet old;
  std::map<std::string, Bytes> writeThrough;  // the new files a write-through run leaves

  void SetUp() override {
    old = Sample("sample", "--records 3000 --seed 11 --deleted-percent 15");
    fs::create_directories(Dir("reference/new"));
    fs::copy(Dir("sample"), Dir("reference/old"));
    std::vector<std::string> env = Env(Dir("reference/mark"));
    env.push_back("WDCONV_CACHE=off");
    Ran r = RunWithoutTerminal(Faulty, {"--batch", "old", "new"}, Dir("reference"), env);
    ASSERT_EQ(r.status, 128 + GetParam().sig) << r.err;
    writeThrough = NewFiles(Dir("reference/new"));
  }

  std::vector<std::string> Env(const std::string& mark) const {
    return {"WDCONV_FAULTS=" + std::string(GetParam().hold) + ":hold",
            "WDCONV_ON_HOLD=raise:" + std::to_string(GetParam().sig) + ":" + mark};
  }

  static std::map<std::string, Bytes> NewFiles(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator(dir))
      files[e.path().filename().string()] = ReadBytes(e.path());
    return files;
  }

  void ExpectWholeRecords(const std::string& newDir) {
    const SignalCase& c = GetParam();
    std::map<std::string, Bytes> left = NewFiles(newDir);
    ASSERT_GT(left[c.file].size(), static_cast<size_t>(2 * c.recLen)) << "records were held";
    EXPECT_EQ(left[c.file].size() % c.recLen, 0u) << c.file << " ends in a partial record";
    ASSERT_EQ(left.size(), writeThrough.size());
    for (const auto& [name, bytes] : writeThrough) {
      EXPECT_TRUE(left[name] == bytes) << name << ": " << left[name].size() << " bytes, "
                                       << bytes.size() << " written through";
    }
  }
};

TEST_P(DeferredSignal, BatchRunDiesByTheSignalWithWholeRecords) {
  fs::create_directories(Dir("run/new"));
  fs::copy(Dir("sample"), Dir("run/old"));
  std::string mark = Dir("mark");
  Ran r = RunWithoutTerminal(Faulty, {"--batch", "old", "new"}, Dir("run"), Env(mark));
  EXPECT_EQ(r.status, 128 + GetParam().sig) << r.err;
  EXPECT_EQ(FileText(mark), "kept\n") << "the handler must keep the signal, and it must come "
                                         "back when the cache is left";
  ExpectWholeRecords(Dir("run/new"));
  EXPECT_EQ(ReadBytes(Dir("run/old/SCR.WDX")), old.scr);
}

TEST_P(DeferredSignal, DialogueEndsWithWholeRecords) {
  fs::create_directories(Dir("run/new"));
  fs::copy(Dir("sample"), Dir("run/old"));
  std::string mark = Dir("mark");
  PtySession s;
  ASSERT_TRUE(StartIn(s, "run", Env(mark), Faulty));
  ASSERT_TRUE(ToThePause(s, "old", "new")) << s.Screen();
  s.SendKey("Space");
  ASSERT_TRUE(s.WaitForExit(30000)) << s.Screen();
  EXPECT_EQ(s.ExitStatus(), 0);
  EXPECT_EQ(FileText(mark), "kept\n") << "the handler must keep the signal, and it must come "
                                         "back when the cache is left";
  ExpectWholeRecords(Dir("run/new"));
  EXPECT_EQ(ReadBytes(Dir("run/old/SCR.WDX")), old.scr);
}

INSTANTIATE_TEST_SUITE_P(Signals, DeferredSignal, ::testing::ValuesIn(SignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace e2e
