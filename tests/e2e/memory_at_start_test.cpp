// The converter on a host with too little memory from its very start: its address space limited
// (RLIMIT_AS, set in the child before the program is started, as `ulimit -v` does) at a table of
// sizes from the least at which the program starts at all (the loader and the libraries take
// that much before the program's first line) upwards. At each one a batch run ends by an exit
// of its own, never by a signal or "terminate called": 0 with its summary, or 1 or 2 with its
// own lines on standard error ("not enough memory to start", the store's report, a check that
// could not read a file), and a start without memory touches nothing. The store's report, when
// there is one, is in the new folder.
#include <string>
#include <vector>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"


namespace e2e {
namespace {

#ifndef WD_UNDER_ASAN
// The program started at all under the limit: its --version line came.
bool Starts(long kib) {
  Ran r = RunWithoutTerminal(Converter, {"--version"}, "/", {}, StdoutTo::File, kib);
  return r.status == 0 && r.out.rfind("wdconv ", 0) == 0;
}

// The least limit, to 4 KiB, at which the program starts; 0 when it does not start even at the
// upper end.
long LeastStartingLimit() {
  long low = 1024, high = 256 * 1024;
  if (!Starts(high)) return 0;
  while (high - low > 4) {
    long mid = (low + high) / 2;
    (Starts(mid) ? high : low) = mid;
  }
  return high;
}

// Every line on standard error is one of the run's own: its "wdconv: " lines and the store's
// report indented below one of them.
bool OnlyOwnLines(const std::string& err) {
  if (err.empty()) return false;
  size_t start = 0;
  for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = err.substr(start, end - start);
    if (line.rfind("wdconv: ", 0) != 0 && line.rfind("    ", 0) != 0) return false;
  }
  return start == err.size() && err.rfind("wdconv: ", 0) == 0;
}
#endif

using MemoryAtStart = ConverterTest;

TEST_F(MemoryAtStart, EveryLimitEndsWithTheProgramsOwnExitAndLines) {
#ifdef WD_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#else
  OldSet old = Sample("old", "--records 500 --seed 4");
  long least = LeastStartingLimit();
  ASSERT_GT(least, 0) << "the program does not start even with 256 MiB";

  std::vector<long> limits;
  for (long extra = 0; extra <= 320; extra += 4) limits.push_back(least + extra);
  for (long extra : {512L, 1024L, 2048L, 4096L, 8192L, 16384L}) limits.push_back(least + extra);

  int started = 0, noMemoryAtStart = 0, converted = 0;
  for (long kib : limits) {
    SCOPED_TRACE("address space " + std::to_string(kib) + " KiB (the least that starts: " +
                 std::to_string(least) + ")");
    if (!Starts(kib)) continue;  // the loader's own margins around the least limit
    ++started;
    fs::remove_all(Dir("new"));
    fs::remove(Dir("DBSTORE.ERR"));  // each limit's run answers for itself
    fs::create_directories(Dir("new"));
    std::vector<std::string> before = Listing();
    Ran r = RunWithoutTerminal(Converter, {"--batch", "old", "new"}, Dir(), {}, StdoutTo::File,
                               kib);
    ASSERT_GE(r.status, 0) << "the run could not be started";
    EXPECT_FALSE(fs::exists(Dir("DBSTORE.ERR"))) << "the store's report went to the start folder";
    EXPECT_LT(r.status, 128) << "ended by a signal: " << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    if (r.status == 0) {
      EXPECT_EQ(r.err, "");
      std::string whole = Report("old", "new", old);
      // "checked", or "checked against the host's copy" where the pages could not be dropped.
      EXPECT_EQ(r.out.rfind(whole.substr(0, whole.size() - 1), 0), 0u) << r.out;
      ExpectConverted(Dir("old"), Dir("new"), old);
      ++converted;
      continue;
    }
    EXPECT_TRUE(r.status == 1 || r.status == 2) << r.status << ": " << r.err;
    EXPECT_TRUE(OnlyOwnLines(r.err)) << r.err;
    if (r.err == "wdconv: not enough memory to start; nothing was changed\n") {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Listing(), before) << "a start without memory touched a file";
      ++noMemoryAtStart;
    }
    // The next run begins with the old files as they were.
    fs::remove_all(Dir("old"));
    Sample("old", "--records 500 --seed 4");
  }
  EXPECT_GT(started, 0) << "no limit of the table let the program start";
  EXPECT_GT(noMemoryAtStart, 0) << "no limit fell in the file layer's start";
  EXPECT_GT(converted, 0) << "no limit let the run through";
#endif
}

}  // namespace
}  // namespace e2e
