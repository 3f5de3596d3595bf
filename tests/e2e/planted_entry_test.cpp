// A FIFO, a device or a folder standing under one of the new names: the run never opens it,
// waits on it or replaces it, and ends with the report the run gives a new file that cannot be
// created there: "could not create ..." with what stands there for MASTER.WD2 and SCR.WD2, the
// store's report (error 5, the index file, MakeIndex) for an index file. The planted entry is
// left as it was, and the old files as far as the run went.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "tests/e2e/batch_lines.h"
#include "tests/e2e/checks.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {
namespace {

enum class Planted { Fifo, Device, Folder };

struct PlantCase {
  const char* name;
  Planted kind;
  const char* file;
};

void PrintTo(const PlantCase& c, std::ostream* os) { *os << c.name; }

const char* const KindNames[] = {"Fifo", "Device", "Folder"};
const char* const PlantedFiles[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};

bool Plant(Planted kind, const std::string& path) {
  switch (kind) {
    case Planted::Fifo: return mkfifo(path.c_str(), 0644) == 0;
    case Planted::Device: return mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    case Planted::Folder: return mkdir(path.c_str(), 0755) == 0;
  }
  return false;
}

mode_t KindOf(Planted kind) {
  switch (kind) {
    case Planted::Fifo: return S_IFIFO;
    case Planted::Device: return S_IFCHR;
    case Planted::Folder: return S_IFDIR;
  }
  return 0;
}

// The cause the run gives for each kind of entry.
const char* const KindCauses[] = {"it is a FIFO", "it is a device", "it is a folder"};

// The stages a run has begun when the file stops it: MASTER.WD2 is stage 1's, the indexes stage
// 2's, SCR.WD2 stage 3's.
int StagesBegun(const std::string& file) {
  return file == "MASTER.WD2" ? 1 : file == "SCR.WD2" ? 3 : 2;
}

class PlantedEntry : public ConverterTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedEntry, KeepsTheReportOfTheDesign) {
  const PlantCase& c = GetParam();
  OldSet old = Sample("old", "--records 50 --seed 3");
  fs::create_directories(Dir("new"));
  std::string planted = Dir("new/") + c.file;
  if (!Plant(c.kind, planted)) GTEST_SKIP() << "cannot make a " << KindNames[int(c.kind)] << " here";

  Ran r = RunWithoutTerminal(Converter, {"--batch", "old", "new"}, Dir());
  std::string file = c.file;
  bool index = file.rfind("INDEX", 0) == 0;
  std::string cause = KindCauses[int(c.kind)];
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, StageLines("old", "new", old, StagesBegun(file)));
  if (index) {
    std::string report = FileText(Dir("new/DBSTORE.ERR"));
    EXPECT_NE(report.find("Error 5: File access denied\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("File: N:\\" + file + "\r\nRecord: 0\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("procedure/function MakeIndex"), std::string::npos) << report;
    std::vector<std::string> said{"wdconv: new/" + file + ": " + cause +
                                  " (record store error 5: File access denied); its report, in "
                                  "new/DBSTORE.ERR:"};
    for (const std::string& l : StoreReportLines(Dir("new/DBSTORE.ERR"), "new")) said.push_back(l);
    EXPECT_EQ(r.err, Lines(said));
  } else {
    EXPECT_EQ(r.err, "wdconv: could not create new/" + file + ": " + cause + "\n");
    EXPECT_FALSE(fs::exists(Dir("new/DBSTORE.ERR")));
  }
  EXPECT_FALSE(fs::exists(Dir("DBSTORE.ERR"))) << "never in the start folder";
  struct stat st;
  ASSERT_EQ(lstat(planted.c_str(), &st), 0) << "the planted entry is gone";
  EXPECT_EQ(st.st_mode & S_IFMT, KindOf(c.kind)) << "the planted entry was replaced";
  if (file == "MASTER.WD2") {
    EXPECT_EQ(ReadBytes(Dir("old/MASTER.WDX")), old.master);
    EXPECT_FALSE(fs::exists(Dir("new/INDEX1.WD2")));
  } else {
    ExpectOldMasterTouchedOnlyInItsCount(Dir("old"), old);
  }
  EXPECT_EQ(ReadBytes(Dir("old/SCR.WDX")), old.scr);
}

std::vector<PlantCase> AllPlantCases() {
  static std::vector<std::string> names;
  std::vector<PlantCase> cases;
  names.reserve(12);
  for (int k = 0; k < 3; k++)
    for (const char* f : PlantedFiles) {
      std::string file = f;
      names.push_back(std::string(KindNames[k]) + "As" + file.substr(0, file.find('.')));
      cases.push_back(PlantCase{names.back().c_str(), static_cast<Planted>(k), f});
    }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Entries, PlantedEntry, ::testing::ValuesIn(AllPlantCases()),
                         [](const ::testing::TestParamInfo<PlantCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace e2e
