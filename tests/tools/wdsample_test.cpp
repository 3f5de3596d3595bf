// The built wdsample's bytes pinned: the same arguments give the same files with every compiler
// that builds it (the normal build's g++ and the sanitizer build's clang++ both run this), so
// that a sample, a figure or a demo made with one build is the one made with the other. Each
// case pins both files by their SHA-256 and the first record's texts that take several of the
// generator's values (the date added, the phone, the street), so that a failure shows which.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/common.h"
#include "tests/support/test_support.h"

namespace {

struct PinnedSample {
  const char* name;
  const char* args;
  const char* masterSha256;
  const char* scrSha256;
  // Record 1's texts: "" where the sample has no record 1.
  const char* dateAdded;
  const char* phone;
  const char* street;
};

void PrintTo(const PinnedSample& c, std::ostream* os) { *os << c.name; }

const PinnedSample PinnedSamples[] = {
    {"TwentyRecords", "--records 20 --seed 3",
     "ea4a44fe76d2263fbc53d5b5326c67377723431aee937dddf794213667b5f077",
     "66ebe4c798a3d2f6904ea30820c8d59b3946acb387a9b597a7eb9bf3be1b6dbb", "06/16/94",
     "(447) 296-3034", "3318 Main St"},
    {"SixtyWithTheLastDeleted", "--records 60 --seed 5 --deleted-percent 20 --last-deleted",
     "9af05930efbb16ff6939473399e98bbfb71adba133645d1cab0137a9510ec3d6",
     "f244099bd4b603c1d0f1c34a00eebb7c63424c0d562a869cb43119d7de93d1e6", "07/17/92",
     "(001) 635-7460", "5164 Rue St-Denis"},
    {"HeaderOnly", "--records 0 --seed 9",
     "fa609193155c24b4673657427478ef8cdd2b6f730c3ade2cca9ef1c6940d05b2",
     "e77bce61e11bcef55051ddc1f1f9b708fcaf09c83b59822e64d030ebcd2f5686", "", "", ""},
};

std::string Sha256Of(const std::string& path) {
  std::string out;
  if (Shell("sha256sum '" + path + "'", &out) != 0) return "";
  return out.substr(0, out.find(' '));
}

// A text of the old record layout: its length byte, then its characters.
std::string TextAt(const Bytes& file, size_t at) {
  if (at >= file.size()) return "";
  return std::string(file.begin() + at + 1, file.begin() + at + 1 + file[at]);
}

class WdsampleBytes : public ::testing::TestWithParam<PinnedSample> {};

TEST_P(WdsampleBytes, AreTheSameWithEveryCompiler) {
  const PinnedSample& c = GetParam();
  TempFolder tmp{"wdsample-pin"};
  std::string said;
  ASSERT_EQ(Shell(WdsampleCommand(tmp.Path(), c.args), &said), 0) << said;
  EXPECT_EQ(Sha256Of(tmp.Below("MASTER.WDX")), c.masterSha256);
  EXPECT_EQ(Sha256Of(tmp.Below("SCR.WDX")), c.scrSha256);
  Bytes master = ReadBytes(tmp.Below("MASTER.WDX"));
  constexpr size_t Record1 = 216;
  EXPECT_EQ(TextAt(master, Record1 + 144), c.dateAdded);
  EXPECT_EQ(TextAt(master, Record1 + 129), c.phone);
  EXPECT_EQ(TextAt(master, Record1 + 54), c.street);
}

INSTANTIATE_TEST_SUITE_P(Samples, WdsampleBytes, ::testing::ValuesIn(PinnedSamples),
                         [](const ::testing::TestParamInfo<PinnedSample>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
