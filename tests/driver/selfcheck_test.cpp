// The converter's check of its own output, in this process: faults made in the files of a
// converted set, each found with its line on row 25, and an undisturbed set that passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/stages.h"
#include "tests/support/stages_fixture.h"

namespace {

namespace fs = std::filesystem;

// Converts a sample set, plants a fault in the result and compares the line that CheckConversion
// leaves on row 25 with the expected one. Convert rebuilds NEW from OLD, a fault function edits
// the files and returns its line, and CheckLine runs the check, in that order. Leaves and Put32
// reach index items and header fields by byte offset, so expected page and record numbers come
// from the files themselves. An undisturbed set must pass and keep its bytes.
constexpr size_t Page1 = 677;
// Both sizes fit the layout that Leaves reads: 5 bytes in front, then 48 items of key length + 9
// bytes. That is 5 + 48 * 14 = 677 for keys of 5 and 5 + 48 * 23 = 1109 for keys of 14.
constexpr size_t Page2 = 1109;

void Put32(Bytes& b, size_t at, int32_t v) {
  // Low byte first; -1 gives four bytes of 0xFF. at() throws if the field would lie outside the
  // file's bytes.
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(uint32_t(v) >> (8 * i));
}

// A leaf item of an index file, read from its bytes.
struct LeafItem {
  size_t page;
  int item;   // 1-based
  // The record number stands here in 4 bytes, the key's length at +8 and the key at +9.
  size_t at;  // byte offset of the item
  std::string key;
};

// The items of every leaf page (lead page 0) that holds at least `minItems` items.
std::vector<std::vector<LeafItem>> Leaves(const Bytes& b, size_t pageBytes, int keyLength,
                                          int minItems) {
  std::vector<std::vector<LeafItem>> out;
  int32_t root = Int32At(b, 8);
  for (size_t n = 1; n < b.size() / pageBytes; ++n) {
    size_t at = n * pageBytes;
    // Inner pages are passed over, and so is a root that is itself a leaf or a page with fewer
    // items than the fault needs.
    if (Int32At(b, at + 1) != 0 || int32_t(n) == root || b[at] < minItems) continue;
    std::vector<LeafItem> items;
    for (int i = 0; i < b[at]; ++i) {
      // With keys of 5 the items lie 14 bytes apart: the second item of page 1 starts at 677 + 5 +
      // 14 = 696.
      size_t it = at + 5 + size_t(i) * size_t(keyLength + 9);
      items.push_back(
          {n, i + 1, it, std::string(reinterpret_cast<const char*>(&b[it + 9]), b[it + 8])});
    }
    out.push_back(items);
  }
  return out;
}

// The helpers are public because the fault functions reach them through a SelfCheck&: C++ does not
// let a derived test class use protected members through a reference to its base.
class SelfCheck : public StagesTest {
 public:
  using StagesTest::New;
  using StagesTest::Old;

  // NEW made afresh by the three stages from the old set in OLD.
  void Convert() {
    std::filesystem::remove_all(newDir);
    std::filesystem::create_directory(newDir);
    ResetProgramState();
    SetOldAndNewNamesOnDriveC();
    ASSERT_EQ(ExitCodeOf([] {
                ConvertMasterFile();
                RebuildIndexes();
                ConvertSettings();
              }),
              -1)
        << "the conversion itself went through: " << Row(25);
  }

  // The converter's check of NEW: row 25 when it ended the program, "" when it returned.
  std::string CheckLine() {
    // Reset again after the conversion, so that the check works from the files and not from what
    // the stages left in memory.
    ResetProgramState();
    SetOldAndNewNamesOnDriveC();
    int code = ExitCodeOf([] { CheckConversion(); });
    // -1 means that the check returned, having found nothing; a failed check ends the program with
    // code 0.
    if (code == -1) return "";
    EXPECT_EQ(code, 0);
    return Row(25);
  }

  Bytes Read(const char* name) { return ReadBytes(New(name)); }
  void Write(const char* name, const Bytes& b) { WriteBytes(New(name), b); }
  int32_t InUse() { return Int32At(Read("SCR.WD2"), 39); }

 protected:
  void SetUp() override {
    StagesTest::SetUp();
    std::string out;
    // With the last old record deleted, one free record remains at the end of the new file. The
    // cases on the free chain, the free record's entry and the dropped record rely on it.
    ASSERT_EQ(Shell(WdsampleCommand(oldDir,
                                    "--records 3000 --seed 21 --deleted-percent 12 "
                                    "--last-deleted"),
                    &out),
              0)
        << out;
  }
};

TEST_F(SelfCheck, AnUndisturbedConversionPassesAndIsOnlyRead) {
  Convert();
  std::vector<std::string> files = {Old("MASTER.WDX"), Old("SCR.WDX"),    New("MASTER.WD2"),
                                    New("INDEX1.WD2"), New("INDEX2.WD2"), New("SCR.WD2")};
  std::vector<Bytes> before;
  for (const std::string& f : files) before.push_back(ReadBytes(f));
  EXPECT_EQ(CheckLine(), "");
  EXPECT_GT(InUse(), 2000);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadBytes(files[i]), before[i]) << files[i];
  EXPECT_FALSE(fs::exists(root + "/DBSTORE.ERR"));
}

TEST_F(SelfCheck, EachFaultIsFoundWithItsLine) {
  using T = SelfCheck;
  const std::vector<std::pair<const char*, std::function<std::string(T&)>>> cases = {
      {"a missing index",
       [](T& t) {
         fs::remove(t.New("INDEX1.WD2"));
         return "Check failed: INDEX1.WD2 missing";
       }},
      {"every file but SCR.WD2 gone",
       [](T& t) {
         for (const char* f : {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2"}) {
           fs::remove(t.New(f));
         }
         return "Check failed: MASTER.WD2 missing";
       }},
      {"a truncated index",
       [](T& t) {
         Bytes b = t.Read("INDEX2.WD2");
         // 500 bytes are less than a page of 1109, so the file now ends inside a page.
         b.resize(b.size() - 500);
         t.Write("INDEX2.WD2", b);
         return "Check failed: INDEX2.WD2 truncated";
       }},
      {"a truncated master file",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         b.resize(100);
         t.Write("MASTER.WD2", b);
         return "Check failed: MASTER.WD2 truncated";
       }},
      {"the header's free count off by one",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         Put32(b, 4, Int32At(b, 4) + 1);
         t.Write("MASTER.WD2", b);
         return "Check failed: MASTER.WD2 free count wrong";
       }},
      {"a free chain that loops",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         int32_t head = Int32At(b, 0);
         EXPECT_GT(head, 0) << "the last old record was deleted: one free record";
         // A free record starts with its link, -1 at the end of the chain. Linked to itself, the
         // record gives a chain without an end.
         Put32(b, size_t(head) * NewRec, head);
         t.Write("MASTER.WD2", b);
         return "Check failed: MASTER.WD2 free chain broken";
       }},
      {"two keys out of order",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         for (auto& leaf : Leaves(b, Page1, 5, 30)) {
           for (size_t i = 0; i + 1 < leaf.size(); ++i) {
             if (leaf[i].key == leaf[i + 1].key) continue;
             // All 14 bytes of the item move, record number and key together, so the entries still
             // fit their records and just the order is wrong.
             Bytes first(b.begin() + long(leaf[i].at), b.begin() + long(leaf[i].at + 14));
             std::copy(b.begin() + long(leaf[i + 1].at), b.begin() + long(leaf[i + 1].at + 14),
                       b.begin() + long(leaf[i].at));
             std::copy(first.begin(), first.end(), b.begin() + long(leaf[i + 1].at));
             t.Write("INDEX1.WD2", b);
             return "Check failed: INDEX1.WD2 page " + std::to_string(leaf[i].page) +
                    " out of order";
           }
         }
         ADD_FAILURE() << "no leaf with two different keys";
         return std::string();
       }},
      {"an entry missing",
       [](T& t) {
         Bytes b = t.Read("INDEX2.WD2");
         // At least 25 items, so that 24 remain and the page is not reported as under-filled
         // instead.
         auto leaves = Leaves(b, Page2, 14, 25);
         EXPECT_FALSE(leaves.empty());
         const LeafItem& last = leaves.at(0).back();
         int32_t rec = Int32At(b, last.at);
         b[last.page * Page2] = uint8_t(b[last.page * Page2] - 1);  // the last item is gone
         t.Write("INDEX2.WD2", b);
         return "Check failed: INDEX2.WD2 record " + std::to_string(rec) + " has no entry";
       }},
      {"an entry for the deleted record",
       [](T& t) {
         int32_t freeRec = Int32At(t.Read("MASTER.WD2"), 0);
         Bytes b = t.Read("INDEX2.WD2");
         // An item between two keys of its own: its record number does not decide the order.
         for (auto& leaf : Leaves(b, Page2, 14, 24)) {
           for (size_t i = 1; i + 1 < leaf.size(); ++i) {
             if (leaf[i - 1].key == leaf[i].key || leaf[i].key == leaf[i + 1].key) continue;
             // Replaces the record number and leaves the key, so the page stays in order and the
             // entry leads to the free record.
             Put32(b, leaf[i].at, freeRec);
             t.Write("INDEX2.WD2", b);
             return "Check failed: INDEX2.WD2 page " + std::to_string(leaf[i].page) +
                    " entry for a free record";
           }
         }
         ADD_FAILURE() << "no item between two other keys";
         return std::string();
       }},
      {"a page under-filled",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         LeafItem any = Leaves(b, Page1, 5, 24).at(0).at(0);
         // 20 items are less than half of 48. This hides entries too, but the filling is what gets
         // reported.
         b[any.page * Page1] = 20;
         t.Write("INDEX1.WD2", b);
         return "Check failed: INDEX1.WD2 page " + std::to_string(any.page) + " under-filled";
       }},
      {"the root page number changed on its way",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         // A file of 10 pages has numbers 0 to 9 and would get root 13, beyond its end.
         Put32(b, 8, int32_t(b.size() / Page1) + 3);
         t.Write("INDEX1.WD2", b);
         return "Check failed: INDEX1.WD2 header points outside the file";
       }},
      {"a wrong record count in SCR.WD2",
       [](T& t) {
         int32_t n = t.InUse();
         Bytes b = t.Read("SCR.WD2");
         Put32(b, 39, n + 1);
         t.Write("SCR.WD2", b);
         return "Check failed: SCR.WD2 record count " + std::to_string(n + 1) + ", not " +
                std::to_string(n);
       }},
      {"a data byte changed in a record (its keys still agree)",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         // This is byte 7 * 218 + 100 = 1626 of the file. The indexes still match, so it takes the
         // comparison with the old file to find it.
         b[7 * NewRec + 100] ^= 0x20;  // between the two key fields
         t.Write("MASTER.WD2", b);
         return "Check failed: MASTER.WD2 record 7 differs from MASTER.WDX";
       }},
      {"a record in use dropped, the rest consistent",
       [](T& t) {
         // The free record at the end and the record in use before it go; the header says so.
         int32_t n = t.InUse();
         Bytes b = t.Read("MASTER.WD2");
         // With n in use the file holds n + 2 records, counting the header and the free one; 436
         // bytes less leave the header and n - 1.
         b.resize(b.size() - 2 * NewRec);
         Put32(b, 0, -1);
         Put32(b, 4, 0);
         t.Write("MASTER.WD2", b);
         return "Check failed: MASTER.WD2 " + std::to_string(n - 1) +
                " records in use, MASTER.WDX " + std::to_string(n);
       }},
      {"a settings caption changed",
       [](T& t) {
         Bytes b = t.Read("SCR.WD2");
         b[60] ^= 0x01;
         t.Write("SCR.WD2", b);
         return "Check failed: SCR.WD2 offset 60 differs from SCR.WDX";
       }},
      {"the settings marker byte",
       [](T& t) {
         Bytes b = t.Read("SCR.WD2");
         b[31] = 2;
         t.Write("SCR.WD2", b);
         return "Check failed: SCR.WD2 offset 31 wrong";
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    // A new conversion for each case keeps one fault from reaching the next.
    Convert();
    std::string want = make(*this);
    std::string line = CheckLine();
    EXPECT_EQ(line, want);
    EXPECT_LE(line.size(), 79u) << "row 25 keeps it without scrolling";
    EXPECT_FALSE(fs::exists(root + "/DBSTORE.ERR"));
  }
}

}  // namespace
