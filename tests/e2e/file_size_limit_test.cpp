// A file-size limit (RLIMIT_FSIZE, as `ulimit -f` or prlimit set it) met by a batch run: with
// the block cache the run must end exactly as with every record written straight to the host
// (the test build's write-through): the same status and lines, the same report in DBSTORE.ERR
// (the same code, file, record and operation), the same bytes in every file. The limit is set
// on the held converter with prlimit at a chosen point, so that it falls in the file the case
// names: from the file checks on for MASTER.WD2 (the batch run looked at MASTER.WDX once
// before), in the index stage for the indexes, at stage 3 for SCR.WD2.
#include <sys/resource.h>

#include <map>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/held_run.h"

namespace e2e {
namespace {

struct LimitCase {
  const char* name;
  const char* hold;  // where the limit is set
  long limit;        // bytes; below 0: MASTER.WD2's whole size less -limit bytes
  const char* meets;  // the file that meets the limit, as the run names it
  // The limit comes down below what the cache has already reserved for a file: its held
  // records meet it at write-back, which is reported against the record where the host
  // stopped, as write-through reports it; the records accepted after that one are written out
  // at the end, so the files' bytes are not compared.
  bool underReservation = false;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// The lines a run shows on standard error for the store's report in `reportPath` (without the
// time stamp): the file it names, by its host path, and the cause, then the report itself.
std::string ShownReport(const std::string& reportPath) {
  std::string text = FileText(reportPath);
  size_t file = text.find("File: N:\\");
  if (file == std::string::npos) return "";
  std::string name = text.substr(file + 9, text.find('\r', file) - file - 9);
  std::vector<std::string> lines{"wdconv: new/" + name +
                                 ": file too large (a file-size limit) (record store error 101: "
                                 "Disk write error); its report, in new/DBSTORE.ERR:"};
  for (const std::string& l : StoreReportLines(reportPath, "new")) lines.push_back(l);
  return WithoutTimeStamp(Lines(lines));
}

// What a run leaves: its end, its lines (without the time stamp), the report without its time
// stamp and the lines it calls for, every file but the report.
struct Outcome {
  Ran ran;
  std::string report;
  std::string shown;
  std::map<std::string, Bytes> files;
};

// The report names error 101 and the record of its file in which the limit lies: the one the
// host stopped taking.
void ExpectReportAtTheLimit(const std::string& report, long limit) {
  EXPECT_NE(report.find("Error 101: Disk write error"), std::string::npos) << report;
  size_t file = report.find("File: ");
  size_t record = report.find("Record: ");
  ASSERT_NE(file, std::string::npos) << report;
  ASSERT_NE(record, std::string::npos) << report;
  std::string name = report.substr(file + 6, report.find('\r', file) - file - 6);
  long recLen = name.find("INDEX1") != std::string::npos   ? Index1PageBytes
                : name.find("INDEX2") != std::string::npos ? Index2PageBytes
                                                           : NewRecBytes;
  EXPECT_EQ(std::stol(report.substr(record + 8)), limit / recLen) << report;
}

class FileSizeLimit : public ConverterTest, public ::testing::WithParamInterface<LimitCase> {
 protected:
  OldSet old;

  void SetUp() override { old = Sample("sample", "--records 8000 --seed 7"); }

  long MasterSize() const { return (1L + old.inUse + (old.lastDeleted ? 1 : 0)) * NewRecBytes; }

  Outcome Run(const std::string& top, bool cache) {
    const LimitCase& c = GetParam();
    fs::create_directories(Dir(top + "/new"));
    fs::copy(Dir("sample"), Dir(top + "/old"));
    std::vector<std::string> env{"WDCONV_FAULTS=" + std::string(c.hold) + ":hold"};
    if (!cache) env.push_back("WDCONV_CACHE=off");
    Outcome o;
    HeldRun r;
    if (!r.Start({"--batch", "old", "new"}, Dir(top), env) || !r.WaitForHold()) {
      ADD_FAILURE() << "the converter did not reach " << c.hold;
      return o;
    }
    long bytes = c.limit >= 0 ? c.limit : MasterSize() + c.limit;
    struct rlimit lim = {static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    EXPECT_EQ(prlimit(r.pid, RLIMIT_FSIZE, &lim, nullptr), 0);
    o.ran = r.Release();
    o.ran.err = WithoutTimeStamp(o.ran.err);
    std::string report = FileText(Dir(top + "/new/DBSTORE.ERR"));
    o.shown = ShownReport(Dir(top + "/new/DBSTORE.ERR"));
    o.report = report.substr(report.find('\n') + 1);  // without its time stamp
    for (const char* dir : {"old", "new"})
      for (const auto& e : fs::directory_iterator(Dir(top + "/" + dir))) {
        if (e.path().filename() == "DBSTORE.ERR") continue;  // compared as `report`
        o.files[std::string(dir) + "/" + e.path().filename().string()] = ReadBytes(e.path());
      }
    return o;
  }
};

TEST_P(FileSizeLimit, EndsAsWriteThroughDoes) {
  const LimitCase& c = GetParam();
  Outcome direct = Run("direct", false);
  Outcome cached = Run("cached", true);

  EXPECT_EQ(direct.ran.status, 1) << direct.ran.err;
  std::string named = direct.report + direct.ran.err;
  EXPECT_NE(named.find(c.meets), std::string::npos)
      << "the limit must fall in " << c.meets << ":\n"
      << direct.report << direct.ran.err;

  if (!direct.report.empty()) {
    EXPECT_EQ(direct.ran.err, direct.shown) << "the lines show the report as it was written";
  }

  EXPECT_EQ(cached.ran.status, direct.ran.status);
  EXPECT_EQ(cached.ran.out, direct.ran.out);
  ASSERT_EQ(cached.files.size(), direct.files.size());
  if (c.underReservation) {
    // The report, and the lines that show it, name the file and record where the host stopped
    // taking the cache's records, which need not be those write-through stopped at.
    ExpectReportAtTheLimit(cached.report, c.limit);
    EXPECT_EQ(cached.ran.err, cached.shown);
    return;
  }
  EXPECT_EQ(cached.ran.err, direct.ran.err);
  EXPECT_EQ(cached.report, direct.report);
  for (const auto& [name, bytes] : direct.files) {
    EXPECT_TRUE(cached.files[name] == bytes)
        << name << " differs: " << cached.files[name].size() << " bytes with the cache, "
        << bytes.size() << " without";
  }
  if (std::string(c.meets).find("MASTER.WD2") != std::string::npos) {
    EXPECT_EQ(cached.files["old/MASTER.WDX"], old.master)
        << "stage 1's loop did not finish: MASTER.WDX keeps its count";
  }
}

// The limit lowered just before MASTER.WD2 is closed, below the records the cache still holds:
// the close's write-back meets it at once, and the report names the first record of the piece
// the host refused, in CloseFile, never record 0 (write-through had written those records
// already: one of the differences that remain).
TEST_F(ConverterTest, AWriteBackAtACloseIsReportedAtItsRecord) {
  Sample("old", "--records 8000 --seed 7");
  fs::create_directories(Dir("new"));
  HeldRun r;
  ASSERT_TRUE(r.Start({"--batch", "old", "new"}, Dir(), {"WDCONV_FAULTS=close:MASTER.WD2:1:hold"}));
  ASSERT_TRUE(r.WaitForHold());
  const long limit = 100000;
  struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
  ASSERT_EQ(prlimit(r.pid, RLIMIT_FSIZE, &lim, nullptr), 0);
  Ran ran = r.Release();
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.err.rfind("wdconv: new/MASTER.WD2: file too large (a file-size limit) (record "
                          "store error 101: Disk write error); its report, in new/DBSTORE.ERR:\n",
                          0),
            0u)
      << ran.err;
  std::string report = FileText(Dir("new/DBSTORE.ERR"));
  EXPECT_NE(report.find("Error 101: Disk write error"), std::string::npos) << report;
  size_t at = report.find("Record: ");
  ASSERT_NE(at, std::string::npos) << report;
  long record = std::stol(report.substr(at + 8));
  EXPECT_GT(record, limit / NewRecBytes) << "a record the cache held, beyond the limit";
  EXPECT_LT(record, 8000) << report;
  EXPECT_NE(report.find("File: N:\\MASTER.WD2\r\n"), std::string::npos) << report;
  EXPECT_NE(report.find("procedure/function CloseFile"), std::string::npos) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Limits, FileSizeLimit,
    ::testing::Values(
        LimitCase{"MasterAtItsFifthRecord", "open:MASTER.WDX:2", 5 * NewRecBytes + 10,
                  "wdconv: new/MASTER.WD2: "},
        LimitCase{"MasterAtAThousandKiB", "open:MASTER.WDX:2", 1000L * 1024,
                  "wdconv: new/MASTER.WD2: "},
        LimitCase{"MasterJustBelowItsSize", "open:MASTER.WDX:2", -100, "wdconv: new/MASTER.WD2: "},
        LimitCase{"MasterAtItsLastRecord", "open:MASTER.WDX:2", -1, "wdconv: new/MASTER.WD2: "},
        LimitCase{"SecondIndexEarly", "create:INDEX1.WD2:1", 20000, "wdconv: new/INDEX2.WD2: "},
        LimitCase{"SecondIndexLate", "create:INDEX1.WD2:1", 200000, "wdconv: new/INDEX2.WD2: "},
        LimitCase{"FirstIndexUnderItsReservation", "write:INDEX1.WD2:150", 5000,
                  "wdconv: new/INDEX1.WD2: ", true},
        LimitCase{"SecondIndexUnderItsReservation", "write:INDEX1.WD2:50", 30000,
                  "wdconv: new/INDEX2.WD2: ", true},
        LimitCase{"Settings", "create:SCR.WD2:1", 100, "wdconv: could not write new/SCR.WD2: "}),
    [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace e2e
