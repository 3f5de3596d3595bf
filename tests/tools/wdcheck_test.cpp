// Runs the real wdcheck binary on real folders: hand-built data and index files (written byte
// by byte here, so that the checker is tested independently of the store), sets converted by
// the three stages, and copies of both with one fault each; and the check library it is the
// command line of, called in this process where a host fault must be injected.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "check/check.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/memconsole.h"
#include "store/formats.h"
#include "store/keys.h"
#include "store/store.h"
#include "tests/support/test_support.h"

namespace {

// --- Files and the tool ----------------------------------------------------------------------

void Put16(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}

void Put32(Bytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(uint32_t(v) >> (8 * i));
}

void PutText(Bytes& b, size_t at, const std::string& s) {
  b.at(at) = uint8_t(s.size());
  for (size_t i = 0; i < s.size(); ++i) b.at(at + 1 + i) = uint8_t(s[i]);
}

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// All a stream gives until its end.
std::string Slurp(FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Runs build/wdcheck with the arguments (already quoted where needed), behind `wrapper` if
// one is given (for example "timeout 10 ").
ToolRun RunTool(const std::string& args, const std::string& wrapper = "") {
  TempFolder errDir("wdcheck-err");
  std::string errFile = errDir.Below("stderr");
  std::string cmd = wrapper + WD_BUILD_DIR + "/wdcheck " + args + " 2>" + errFile;
  ToolRun r;
  r.status = Shell(cmd, &r.out);
  Bytes e = ReadBytes(errFile);
  r.err.assign(e.begin(), e.end());
  return r;
}

::testing::AssertionResult Has(const std::string& text, const std::string& part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" not found in:\n" << text;
}

int CountLines(const std::string& text, const std::string& prefix) {
  int n = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, prefix.size(), prefix) == 0) ++n;
    at = end + 1;
  }
  return n;
}

// --- Hand-built sets ---------------------------------------------------------------------------

constexpr size_t NewRec = 218;
constexpr size_t OldRec = 216;

// One record of a hand-built master file. A free record is put on the chain.
struct HandRecord {
  bool inUse;
  std::string first;   // first key field
  std::string second;  // second key field
};

// The keys of fields that hold no spaces and no lower case: the first 5 characters, and the
// second field followed by them.
std::string PlainKey1(const HandRecord& r) { return r.first.substr(0, 5); }
std::string PlainKey2(const HandRecord& r) { return r.second + PlainKey1(r); }

// A master file as the store lays it out; free records link to the one freed before them.
Bytes MasterImage(const std::vector<HandRecord>& recs) {
  Bytes b((recs.size() + 1) * NewRec, 0);
  int32_t head = -1, count = 0;
  for (size_t n = 1; n <= recs.size(); ++n) {
    size_t at = n * NewRec;
    PutText(b, at + 4, recs[n - 1].first);
    PutText(b, at + 155, recs[n - 1].second);
    if (!recs[n - 1].inUse) {
      Put32(b, at, head);
      head = int32_t(n);
      ++count;
    }
  }
  Put32(b, 0, head);
  Put32(b, 4, count);
  Put16(b, 12, NewRec);
  return b;
}

Bytes NewScrImage(int32_t count) {
  Bytes b(221, 0);
  PutText(b, 0, "SAMPLE COMPANY");
  b[31] = 3;
  Put32(b, 39, count);
  return b;
}

struct TItem {
  int32_t rec = 0;
  int32_t sub = 0;
  std::string key;
};

struct TPage {
  int32_t lead = 0;
  std::vector<TItem> items;
};

// An index in memory: pages[0] stands for the header record and is unused.
struct TIndex {
  int keyLength = 5;
  int32_t root = 0;
  std::vector<TPage> pages{1};
};

size_t PageBytes(int k) { return 5 + 48 * size_t(k + 9); }

bool EntryLess(const TItem& a, const TItem& b) {
  int c = std::memcmp(a.key.data(), b.key.data(), std::min(a.key.size(), b.key.size()));
  if (c != 0) return c < 0;
  if (a.key.size() != b.key.size()) return a.key.size() < b.key.size();
  return a.rec < b.rec;
}

int32_t AddPage(TIndex& ix, const TPage& p) {
  ix.pages.push_back(p);
  return int32_t(ix.pages.size() - 1);
}

// Puts the sorted items (with kids.size() == items.size() + 1 subtrees above a leaf level, or
// no kids at the leaf level) into pages of 24 to 48 items, bottom up; gives the root.
int32_t BuildLevel(TIndex& ix, const std::vector<TItem>& items, const std::vector<int32_t>& kids) {
  auto kid = [&](size_t i) { return kids.empty() ? 0 : kids[i]; };
  size_t m = items.size();
  size_t pages = m <= 48 ? 1 : (m + 1 + 48) / 49;
  size_t inPages = m - (pages - 1);
  std::vector<TItem> risers;
  std::vector<int32_t> upper;
  size_t pos = 0;
  for (size_t j = 0; j < pages; ++j) {
    size_t count = inPages / pages + (j < inPages % pages ? 1 : 0);
    TPage p;
    p.lead = kid(pos);
    for (size_t i = 0; i < count; ++i) {
      TItem it = items[pos + i];
      it.sub = kid(pos + i + 1);
      p.items.push_back(it);
    }
    pos += count;
    upper.push_back(AddPage(ix, p));
    if (j + 1 < pages) risers.push_back(items[pos++]);
  }
  return pages == 1 ? upper[0] : BuildLevel(ix, risers, upper);
}

TIndex BuildIndex(int k, std::vector<TItem> entries) {
  TIndex ix;
  ix.keyLength = k;
  std::sort(entries.begin(), entries.end(), EntryLess);
  if (!entries.empty()) ix.root = BuildLevel(ix, entries, {});
  return ix;
}

Bytes IndexImage(const TIndex& ix) {
  size_t pb = PageBytes(ix.keyLength);
  Bytes b(ix.pages.size() * pb, 0);
  Put32(b, 0, -1);
  Put32(b, 8, ix.root);
  Put16(b, 12, uint16_t(pb));
  for (size_t n = 1; n < ix.pages.size(); ++n) {
    const TPage& p = ix.pages[n];
    size_t at = n * pb;
    b[at] = uint8_t(p.items.size());
    Put32(b, at + 1, p.lead);
    for (size_t i = 0; i < p.items.size(); ++i) {
      size_t it = at + 5 + i * size_t(ix.keyLength + 9);
      Put32(b, it, p.items[i].rec);
      Put32(b, it + 4, p.items[i].sub);
      PutText(b, it + 8, p.items[i].key);
    }
  }
  return b;
}

TIndex ParseIndex(const Bytes& b, int k) {
  TIndex ix;
  ix.keyLength = k;
  size_t pb = PageBytes(k);
  ix.root = Int32At(b, 8);
  for (size_t n = 1; n < b.size() / pb; ++n) {
    size_t at = n * pb;
    TPage p;
    p.lead = Int32At(b, at + 1);
    for (int i = 0; i < b[at]; ++i) {
      size_t it = at + 5 + size_t(i) * size_t(k + 9);
      TItem item;
      item.rec = Int32At(b, it);
      item.sub = Int32At(b, it + 4);
      item.key.assign(reinterpret_cast<const char*>(&b[it + 9]), b[it + 8]);
      p.items.push_back(item);
    }
    ix.pages.push_back(p);
  }
  return ix;
}

// A temporary folder, removed afterwards.
class WdcheckTest : public ::testing::Test {
 public:
  TempFolder tmp_{"wdcheck-test"};
  std::string dir = tmp_.Path();

  std::string At(const std::string& name) const { return dir + "/" + name; }

  // Writes a consistent converted set for the records.
  void WriteSet(const std::vector<HandRecord>& recs) {
    std::vector<TItem> e1, e2;
    int32_t inUse = 0;
    for (size_t n = 1; n <= recs.size(); ++n) {
      if (!recs[n - 1].inUse) continue;
      ++inUse;
      e1.push_back(TItem{int32_t(n), 0, PlainKey1(recs[n - 1])});
      e2.push_back(TItem{int32_t(n), 0, PlainKey2(recs[n - 1])});
    }
    WriteBytes(At("MASTER.WD2"), MasterImage(recs));
    WriteBytes(At("INDEX1.WD2"), IndexImage(BuildIndex(5, e1)));
    WriteBytes(At("INDEX2.WD2"), IndexImage(BuildIndex(14, e2)));
    WriteBytes(At("SCR.WD2"), NewScrImage(inUse));
  }

  ToolRun Check() { return RunTool(dir); }
};

// Seeded records: 5-letter first fields from a small alphabet (so keys repeat), ZIP-like
// second fields, and every `freeEvery`-th record free (0: none).
std::vector<HandRecord> SeededRecords(int n, int freeEvery, uint32_t seed = 7) {
  std::vector<HandRecord> recs;
  uint32_t x = seed;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 16) & 0x7FFF; };
  for (int i = 1; i <= n; ++i) {
    HandRecord r;
    r.inUse = freeEvery == 0 || i % freeEvery != 0;
    for (int c = 0; c < 5; ++c) r.first += char('A' + next() % 6);
    r.second = std::to_string(10000 + next() % 90000);
    recs.push_back(r);
  }
  return recs;
}

// --- Valid hand-built sets -----------------------------------------------------------------

struct ValidCase {
  int records;
  int freeEvery;
  const char* master;  // the summary line of MASTER.WD2
  const char* index1;  // the start of INDEX1.WD2's summary line
};

TEST_F(WdcheckTest, PassesOnWellFormedHandBuiltSets) {
  const ValidCase cases[] = {
      {0, 0, "MASTER.WD2: 0 records in use, 0 free (1 records with the header)",
       "INDEX1.WD2: 0 entries, 0 pages, height 0"},
      {1, 0, "MASTER.WD2: 1 records in use, 0 free", "INDEX1.WD2: 1 entries, 1 pages, height 1"},
      {48, 0, "MASTER.WD2: 48 records in use, 0 free",
       "INDEX1.WD2: 48 entries, 1 pages, height 1, fill 100%"},
      {49, 0, "MASTER.WD2: 49 records in use, 0 free", "INDEX1.WD2: 49 entries, 3 pages, height 2"},
      {60, 6, "MASTER.WD2: 50 records in use, 10 free",
       "INDEX1.WD2: 50 entries, 3 pages, height 2"},
      {2600, 13, "MASTER.WD2: 2400 records in use, 200 free",
       "INDEX1.WD2: 2400 entries, 50 pages, height 2, fill 100%"},
      {3000, 0, "MASTER.WD2: 3000 records in use, 0 free",
       "INDEX1.WD2: 3000 entries, 65 pages, height 3"},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.records);
    WriteSet(SeededRecords(c.records, c.freeEvery));
    ToolRun r = Check();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, c.master));
    EXPECT_TRUE(Has(r.out, c.index1));
    EXPECT_TRUE(Has(r.out, "wdcheck: all checks passed"));
    EXPECT_EQ(CountLines(r.out, "fault: "), 0);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(WdcheckTest, DefaultFolderIsTheCurrentOne) {
  WriteSet(SeededRecords(10, 3));
  ToolRun r = RunTool("");  // the test's current folder holds no set
  EXPECT_EQ(r.status, 2);
  std::string cmd = "cd " + dir + " && " + WD_BUILD_DIR + "/wdcheck";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out = Slurp(p);
  int st = pclose(p);
  EXPECT_EQ(WEXITSTATUS(st), 0) << out;
  EXPECT_TRUE(Has(out, "MASTER.WD2: 7 records in use, 3 free"));
}

TEST_F(WdcheckTest, FindsFilesWhoseNamesDifferInCase) {
  WriteSet(SeededRecords(5, 0));
  std::filesystem::rename(At("INDEX2.WD2"), At("index2.wd2"));
  ToolRun r = Check();
  EXPECT_EQ(r.status, 0) << r.out;
}

// --- Faults in hand-built sets ---------------------------------------------------------------

struct FaultCase {
  const char* name;
  std::function<void(WdcheckTest&, const std::vector<HandRecord>&)> corrupt;
  std::vector<const char*> expected;  // parts of fault lines
};

void EditIndex(WdcheckTest& t, const char* file, int k, const std::function<void(TIndex&)>& f) {
  TIndex ix = ParseIndex(ReadBytes(t.dir + "/" + file), k);
  f(ix);
  WriteBytes(t.dir + "/" + file, IndexImage(ix));
}

void EditBytes(WdcheckTest& t, const char* file, const std::function<void(Bytes&)>& f) {
  Bytes b = ReadBytes(t.dir + "/" + file);
  f(b);
  WriteBytes(t.dir + "/" + file, b);
}

// The hand-built set of 200 records (every 10th free, 180 in use) has INDEX1 pages 1-4 as
// leaves of 44 or 45 items under root page 5.
TEST_F(WdcheckTest, FindsEachFaultInHandCorruptedCopies) {
  const FaultCase cases[] = {
      {"two keys swapped",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5,
                   [](TIndex& ix) { std::swap(ix.pages[2].items[3], ix.pages[2].items[4]); });
       },
       {"INDEX1.WD2 page 2 item 5: entry", "sorts before the entry before it in key order",
        "at page 2 item 4"}},
      {"an item dropped",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX2.WD2", 14,
                   [](TIndex& ix) { ix.pages[1].items.erase(ix.pages[1].items.begin() + 7); });
       },
       {"fault: INDEX2.WD2: record", "has no entry"}},
      {"a page unreachable",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) { ix.pages.push_back(ix.pages[3]); });
       },
       {"fault: INDEX1.WD2 page 6: is not reachable from the root"}},
      {"a subtree cut off",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) {
           TPage& root = ix.pages[size_t(ix.root)];
           root.items.pop_back();
         });
       },
       {"fault: INDEX1.WD2 page 4: is not reachable from the root", "has no entry"}},
      {"a page reached twice",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) {
           TPage& root = ix.pages[size_t(ix.root)];
           root.items[0].sub = root.lead;
         });
       },
       {"INDEX1.WD2 page 5 item 1: points to page 1, which is reached twice",
        "INDEX1.WD2 page 2: is not reachable from the root"}},
      {"a pointer outside the file",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5,
                   [](TIndex& ix) { ix.pages[size_t(ix.root)].items[1].sub = 99; });
       },
       {"INDEX1.WD2 page 5 item 2: points to page 99, outside the file (pages 1 to 5)"}},
      {"too few items in a page",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) { ix.pages[2].items.resize(20); });
       },
       {"INDEX1.WD2 page 2: holds 20 items; every page but the root holds 24 to 48",
        "has no entry"}},
      {"an item count beyond the page",
       [](WdcheckTest& t, auto&) { EditBytes(t, "INDEX1.WD2", [](Bytes& b) { b[3 * 677] = 60; }); },
       {"INDEX1.WD2 page 3: holds 60 items; a page has room for 48"}},
      {"leaves at different depths",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) {
           // Page 1 becomes an inner page above a copy of itself: its leaves sit one deeper.
           TPage copy = ix.pages[1];
           TPage& p = ix.pages[1];
           TItem last = p.items.back();
           p.items.assign(1, last);
           copy.items.pop_back();
           ix.pages.push_back(copy);
           p.lead = int32_t(ix.pages.size() - 1);
           TPage empty;
           ix.pages.push_back(empty);
           p.items[0].sub = int32_t(ix.pages.size() - 1);
         });
       },
       {"is a leaf at depth 2, but leaf page", "holds 0 items", "holds 1 items"}},
      {"a key that does not match its record",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX2.WD2", 14, [](TIndex& ix) { ix.pages[3].items[0].key[0] = '0'; });
       },
       {"INDEX2.WD2 page 3 item 1: entry (key \"0", "'s fields give the key \""}},
      {"an entry for a free record",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) { ix.pages[1].items[0].rec = 10; });
       },
       {"names record 10, which is not in use in MASTER.WD2"}},
      {"a leaf item with a sub-page",
       [](WdcheckTest& t, auto&) {
         EditIndex(t, "INDEX1.WD2", 5, [](TIndex& ix) { ix.pages[4].items[2].sub = 3; });
       },
       {"INDEX1.WD2 page 4 item 3: has sub-page 3 but the page is a leaf"}},
      {"a truncated index",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "INDEX1.WD2", [](Bytes& b) { b.erase(b.end() - 700, b.end()); });
       },
       {"INDEX1.WD2: 654 bytes behind the last whole record of 677 bytes",
        "points to page 5, outside the file"}},
      {"a free chain with a cycle",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "MASTER.WD2", [](Bytes& b) { Put32(b, 10 * NewRec, 190); });
       },
       {"MASTER.WD2 free chain: the link in record 10 leads back to record 190: the chain has "
        "a cycle"}},
      {"a free chain with a link 0",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "MASTER.WD2", [](Bytes& b) { Put32(b, 150 * NewRec, 0); });
       },
       {"the link in record 150 is 0", "neither in use (0) nor on the free chain"}},
      {"a free chain leaving the file",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "MASTER.WD2", [](Bytes& b) { Put32(b, 0, 201); });
       },
       {"the header's FirstFree is 201, outside the file (records 1 to 200)"}},
      {"a free count that disagrees with the chain",
       [](WdcheckTest& t, auto&) { EditBytes(t, "MASTER.WD2", [](Bytes& b) { Put32(b, 4, 21); }); },
       {"MASTER.WD2 free chain: holds 20 records but the header's FreeCount is 21"}},
      {"a wrong record size in a header",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "INDEX2.WD2", [](Bytes& b) { Put16(b, 12, 677); });
       },
       {"INDEX2.WD2 header: record size is 677, not 1109"}},
      {"a wrong count in SCR.WD2",
       [](WdcheckTest& t, auto&) { EditBytes(t, "SCR.WD2", [](Bytes& b) { Put32(b, 39, 181); }); },
       {"SCR.WD2 offset 39: record count is 181 but MASTER.WD2 has 180 records in use"}},
      {"a settings file of the wrong size",
       [](WdcheckTest& t, auto&) { EditBytes(t, "SCR.WD2", [](Bytes& b) { b.resize(215); }); },
       {"SCR.WD2: 215 bytes; the settings file holds one record of 221 bytes"}},
      {"a partial record behind MASTER.WD2",
       [](WdcheckTest& t, auto&) {
         EditBytes(t, "MASTER.WD2", [](Bytes& b) { b.resize(b.size() + 5); });
       },
       {"MASTER.WD2: 5 bytes behind the last whole record of 218 bytes"}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HandRecord> recs = SeededRecords(200, 10);
    WriteSet(recs);
    ASSERT_EQ(Check().status, 0);
    c.corrupt(*this, recs);
    ToolRun r = Check();
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* part : c.expected) EXPECT_TRUE(Has(r.out, part));
    EXPECT_GE(CountLines(r.out, "fault: "), 1);
    EXPECT_TRUE(Has(r.out, "faults found"));
  }
}

TEST_F(WdcheckTest, AnEmptyIndexIsValidOnlyWithoutRecordsInUse) {
  std::vector<HandRecord> allFree = {{false, "AAAAA", "1"}, {false, "BBBBB", "2"}};
  WriteSet(allFree);
  ToolRun r = Check();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "MASTER.WD2: 0 records in use, 2 free"));

  std::vector<HandRecord> oneInUse = {{true, "SMITH", "123"}};
  WriteSet(oneInUse);
  WriteBytes(At("INDEX1.WD2"), IndexImage(TIndex{}));
  r = Check();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "fault: INDEX1.WD2: record 1 of MASTER.WD2 (key \"SMITH\") has no entry"));
}

// The keys come from the record's fields by the conversion's rules; an index that holds keys
// built any other way is reported.
TEST_F(WdcheckTest, RebuildsKeysFromTheFields) {
  struct KeyCase {
    std::string first, second, key1, key2;
  };
  const KeyCase cases[] = {
      {"van der Berg", "", "VANDE", "VANDE"},
      {"J O N E S W", "", "JONES", "JONES"},
      {"Smith", "1 23", "SMITH", "123SMITH"},
      {"", "1 2 3 4 5", "", "12345"},
      {"Brown", "k1a 0b1", "BROWN", "k1a0b1BROWN"},
      // Only the first 30 characters count: the letters after 29 spaces give one character.
      {std::string(29, ' ') + "xyz", "", "X", "X"},
      // Only the first 9 characters of the second field count.
      {"Lee", "123456789012", "LEE", "123456789LEE"},
      {"\xE9tienne", "", "\xE9TIEN", "\xE9TIEN"},
  };
  std::vector<HandRecord> recs;
  std::vector<TItem> e1, e2;
  for (const KeyCase& c : cases) {
    recs.push_back({true, c.first, c.second});
    e1.push_back(TItem{int32_t(recs.size()), 0, c.key1});
    e2.push_back(TItem{int32_t(recs.size()), 0, c.key2});
  }
  WriteBytes(At("MASTER.WD2"), MasterImage(recs));
  WriteBytes(At("INDEX1.WD2"), IndexImage(BuildIndex(5, e1)));
  WriteBytes(At("INDEX2.WD2"), IndexImage(BuildIndex(14, e2)));
  WriteBytes(At("SCR.WD2"), NewScrImage(int32_t(recs.size())));
  ToolRun r = Check();
  EXPECT_EQ(r.status, 0) << r.out;

  // The spaces cut after taking 5 characters, not before: a wrong key.
  e1[0].key = "VAN D";
  WriteBytes(At("INDEX1.WD2"), IndexImage(BuildIndex(5, e1)));
  r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out,
                  "entry (key \"VAN D\", record 1): record 1's fields give the key "
                  "\"VANDE\""));
  EXPECT_EQ(CountLines(r.out, "fault: "), 1) << r.out;
}

TEST_F(WdcheckTest, MissingOrUnreadableFilesGiveStatusTwo) {
  WriteSet(SeededRecords(20, 0));
  std::filesystem::remove(At("INDEX2.WD2"));
  ToolRun r = Check();
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "cannot read: INDEX2.WD2"));
  // The other files are still checked.
  EXPECT_TRUE(Has(r.out, "INDEX1.WD2: 20 entries"));

  std::filesystem::create_directory(At("INDEX2.WD2"));
  r = Check();
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "cannot read: INDEX2.WD2"));

  r = RunTool(dir + "/no-such-folder");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(CountLines(r.out, "cannot read: "), 4);
}

TEST_F(WdcheckTest, ShowsAtMostAHundredFaultsPerFile) {
  WriteSet(SeededRecords(300, 0));
  WriteBytes(At("INDEX1.WD2"), IndexImage(TIndex{}));
  ToolRun r = Check();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(CountLines(r.out, "fault: INDEX1.WD2: record"), 100);
  EXPECT_TRUE(Has(r.out, "fault: INDEX1.WD2: 200 more faults not shown"));
  EXPECT_TRUE(Has(r.out, "wdcheck: 300 faults found"));
}

// Whether the changes from `was` to `now` in one file of a sound set must be found, judged from
// where each changed byte falls in the file's layout (store/formats.h) and from the keys the
// conversion's key builder gives, never from the checker: a byte that the layout gives a meaning
// the checker can test must be found; a byte that carries none (a free record's data, an item
// position after the page's count, key bytes after a key's length, a text behind its length),
// or data that no key reads and no old file can be held against, must pass.
bool MasterChangeMustBeFound(const Bytes& was, const Bytes& now, size_t at) {
  if (at < NewRecordSize) return true;  // the header record
  size_t rec = at / NewRecordSize * NewRecordSize;
  if (at - rec < size_t(NewStatusBytes)) return true;  // the status, or a free record's link
  if (Int32At(was, rec) != 0) return false;             // a free record's data means nothing
  const uint8_t* a = &was[rec];
  const uint8_t* b = &now[rec];
  auto keys = [](const uint8_t* r) {
    Text<Key1Length> k1 = BuildKey1(KeyField(r + NewFirstKeyFieldAt, FirstKeyFieldUsed));
    Text<Key2Length> k2 = BuildKey2From(KeyField(r + NewSecondKeyFieldAt, SecondKeyFieldUsed), k1);
    return std::string(k1.ch, k1.len) + "|" + std::string(k2.ch, k2.len);
  };
  return keys(a) != keys(b);  // without the old files only the keys can tell
}

bool IndexChangeMustBeFound(const Bytes& was, size_t at, int keyLength) {
  size_t pageBytes = PageBytesFor(uint8_t(keyLength));
  if (at < pageBytes) return true;  // the header record
  size_t page = at / pageBytes * pageBytes;
  size_t off = at - page;
  if (off < size_t(PageHeadBytes)) return true;  // the item count and the lead page
  size_t item = (off - PageHeadBytes) / size_t(ItemBytesFor(keyLength));  // 0-based
  size_t inItem = (off - PageHeadBytes) % size_t(ItemBytesFor(keyLength));
  if (item >= was[page + PageItemCountAt]) return false;  // an item position not in use
  if (inItem < size_t(ItemKeyOffset)) return true;        // record, sub-page, key length
  size_t itemAt = page + PageHeadBytes + item * size_t(ItemBytesFor(keyLength));
  return inItem - ItemKeyOffset < was[itemAt + ItemKeyLenOffset];  // a key's own characters
}

bool ScrChangeMustBeFound(const Bytes& now, size_t at) {
  if (at >= size_t(NewScrMarkAt) && at < size_t(NewScrCountAt + 4)) return true;
  const struct {
    int at, capacity;
  } lengths[] = {{ScrFirstTextAt, ScrFirstTextCapacity},
                 {NewScrSmallText1At, ScrSmallTextCapacity},
                 {NewScrSmallText2At, ScrSmallTextCapacity}};
  for (const auto& t : lengths) {
    if (at == size_t(t.at)) return now[at] > t.capacity;
  }
  for (int i = 0; i < ScrTextCount; ++i) {
    if (at == size_t(NewScrTextsAt + ScrTextStride * i)) return now[at] > ScrTextCapacity;
  }
  return false;  // a text's characters: the settings are not held against SCR.WDX here
}

bool ChangeMustBeFound(const std::string& file, const Bytes& was, const Bytes& now) {
  for (size_t at = 0; at < was.size(); ++at) {
    if (was[at] == now[at]) continue;
    bool must = file == "MASTER.WD2"   ? MasterChangeMustBeFound(was, now, at)
                : file == "INDEX1.WD2" ? IndexChangeMustBeFound(was, at, Key1Length)
                : file == "INDEX2.WD2" ? IndexChangeMustBeFound(was, at, Key2Length)
                                       : ScrChangeMustBeFound(now, at);
    if (must) return true;
  }
  return false;
}

// Whatever bytes the files hold, the tool ends with a verdict and never crashes. Random damage
// of three kinds: a cut file and a changed byte of a header record (or of the settings file's
// marker, reserved bytes and record count) are faults the checker must find (1); for bytes
// changed anywhere, where they fell decides whether they must be found (1) or must pass (0).
TEST_F(WdcheckTest, SurvivesRandomDamage) {
  std::vector<HandRecord> recs = SeededRecords(150, 9);
  uint32_t x = 12345;
  auto next = [&] { return x = x * 1103515245u + 12345u, (x >> 8) & 0xFFFFFF; };
  struct Damaged {
    const char* file;
    size_t headerBytes;  // the header record; for SCR.WD2 the judged bytes from 31 on
  };
  const Damaged files[] = {{"MASTER.WD2", NewRec},
                           {"INDEX1.WD2", PageBytes(5)},
                           {"INDEX2.WD2", PageBytes(14)},
                           {"SCR.WD2", 12}};
  int foundRounds = 0, passRounds = 0;  // of the rounds with bytes changed anywhere
  for (int round = 0; round < 120; ++round) {
    WriteSet(recs);
    const Damaged& d = files[round % 4];
    Bytes b = ReadBytes(At(d.file));
    bool mustBeFound = true;
    const char* kind = "cut";
    if (round % 5 == 4) {
      b.erase(b.begin() + std::ptrdiff_t(next() % b.size()), b.end());
    } else if (round % 5 == 3) {
      kind = "header byte";
      size_t at = (d.headerBytes == 12 ? 31 : 0) + next() % d.headerBytes;
      b[at] = uint8_t(b[at] ^ (1 + next() % 255));
    } else {
      kind = "bytes anywhere";
      Bytes was = b;
      for (int i = 0; i < 1 + round % 3; ++i) b[next() % b.size()] = uint8_t(next());
      mustBeFound = ChangeMustBeFound(d.file, was, b);
      (mustBeFound ? foundRounds : passRounds)++;
    }
    WriteBytes(At(d.file), b);
    ToolRun r = RunTool(dir);
    SCOPED_TRACE(std::string(d.file) + " round " + std::to_string(round) + ", " + kind);
    EXPECT_EQ(r.status, mustBeFound ? 1 : 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    // A dump may also refuse a file too short to tell its kind (2, with a message).
    r = RunTool("--dump " + At(d.file));
    EXPECT_TRUE(r.status == 0 || r.status == 1 || (r.status == 2 && Has(r.err, "wdcheck: ")))
        << r.status << "\n"
        << r.err;
    EXPECT_FALSE(Has(r.err, "Sanitizer"));
    EXPECT_FALSE(Has(r.err, "runtime error"));
  }
  // The rounds met both kinds of place, or the classification was never put to the test.
  EXPECT_GT(foundRounds, 0);
  EXPECT_GT(passRounds, 0);
}

// --- Command line ----------------------------------------------------------------------------

TEST(WdcheckCommandLine, HelpAndUsageErrors) {
  ToolRun r = RunTool("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "usage: wdcheck [DIR]"));
  EXPECT_TRUE(Has(r.out, "--old"));
  EXPECT_TRUE(Has(r.out, "--dump FILE"));
  EXPECT_EQ(r.err, "");

  const char* wrong[] = {"--bogus", "a b", "--old a b", "--dump", "--dump a b", "--help x"};
  for (const char* args : wrong) {
    SCOPED_TRACE(args);
    r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "usage: wdcheck"));
  }
}

// --- The old set -----------------------------------------------------------------------------

Bytes OldMasterImage(const std::vector<uint16_t>& statuses, size_t trailing = 0) {
  Bytes b((statuses.size() + 1) * OldRec + trailing, 0);
  Put16(b, 0, 216);
  Put16(b, 6, 77);
  for (size_t n = 1; n <= statuses.size(); ++n) {
    Put16(b, n * OldRec, statuses[n - 1]);
    PutText(b, n * OldRec + 2, "Name " + std::to_string(n));
    PutText(b, n * OldRec + 153, std::to_string(10000 + n));
  }
  return b;
}

Bytes OldScrImage(size_t size = 215) {
  Bytes b(size, 0);
  PutText(b, 0, "SAMPLE COMPANY");
  for (int i = 31; i < 37; ++i) b[size_t(i)] = uint8_t(i);
  PutText(b, 37, "LPT1");
  b[42] = 9;  // longer than its capacity of 4
  for (int i = 0; i < 8; ++i) PutText(b, size_t(47 + 21 * i), "Caption " + std::to_string(i));
  return b;
}

struct OldCase {
  const char* name;
  Bytes master;
  Bytes scr;
  int status;
  std::vector<const char*> expected;
};

TEST_F(WdcheckTest, OldSetTellsWhatTheConversionWillDo) {
  std::vector<uint16_t> many(32767, 0);
  std::vector<uint16_t> tooMany(32768, 0);
  const OldCase cases[] = {
      {"in use and deleted, partial tail",
       OldMasterImage({0, 1, 0, 0xFFFF, 0, 5, 5}, 100),
       OldScrImage(),
       0,
       {"MASTER.WDX: 8 whole records: the header and 7 data records, 3 in use and 4 deleted",
        "MASTER.WDX: 100 bytes behind the last whole record, which the conversion ignores",
        "MASTER.WDX: header words 216 0 0 77",
        "the conversion rewrites header word 4 (now 77) with the record count 8",
        "SCR.WDX: 215 bytes, one record",
        "SCR.WDX: offset 42: text length 9 is more than its capacity 4",
        "MASTER.WD2 with 3 records in use and 1 free, INDEX1.WD2 and INDEX2.WD2 with 3 entries "
        "each, and SCR.WD2 with the record count 3",
        "wdcheck: the old set can be converted"}},
      {"header only",
       OldMasterImage({}),
       OldScrImage(300),
       0,
       {"MASTER.WDX: 1 whole records: the header and 0 data records, 0 in use and 0 deleted",
        "SCR.WDX: 300 bytes; the conversion reads only the first 215",
        "MASTER.WD2 with 0 records in use and 0 free"}},
      {"the most records the old format addresses",
       OldMasterImage(many),
       OldScrImage(),
       0,
       {"32768 whole records", "32767 in use", "wdcheck: the old set can be converted"}},
      {"one record too many",
       OldMasterImage(tooMany),
       OldScrImage(),
       1,
       {"fault: MASTER.WDX: 32769 whole records; the old format addresses at most 32768",
        "the conversion refuses the file", "wdcheck: the conversion would fail (1 faults)"}},
      {"a short settings file",
       OldMasterImage({0}),
       OldScrImage(214),
       1,
       {"fault: SCR.WDX: 214 bytes, shorter than its one record of 215 bytes; the conversion "
        "would stop with \"Could not read SCR.WDX\""}},
      {"a master file shorter than its header",
       Bytes(100, 0),
       OldScrImage(),
       1,
       {"fault: MASTER.WDX: 100 bytes, shorter than its header record of 216 bytes"}},
      {"an empty master file",
       Bytes(),
       OldScrImage(),
       1,
       {"fault: MASTER.WDX: 0 bytes, shorter than its header record"}},
  };
  for (const OldCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(At("MASTER.WDX"), c.master);
    WriteBytes(At("SCR.WDX"), c.scr);
    ToolRun r = RunTool("--old " + dir);
    EXPECT_EQ(r.status, c.status) << r.out;
    for (const char* part : c.expected) EXPECT_TRUE(Has(r.out, part));
  }
}

TEST_F(WdcheckTest, OldSetWithMissingFilesGivesStatusTwo) {
  WriteBytes(At("MASTER.WDX"), OldMasterImage({0, 0}));
  ToolRun r = RunTool("--old " + dir);
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "cannot read: SCR.WDX"));
  EXPECT_TRUE(Has(r.out, "MASTER.WDX: 3 whole records"));
}

// The conversion opens both old files for reading and writing before it starts; a file the
// user may only read is one it does not find, and --old says what the dialogue will say.
TEST_F(WdcheckTest, OldFilesThatCannotBeOpenedForWritingAreNotFound) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to the user nobody";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  struct passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "there is no user nobody";
  WriteBytes(At("MASTER.WDX"), OldMasterImage({0, 0, 1}));
  WriteBytes(At("SCR.WDX"), OldScrImage());
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // nobody may look in and read, never write
  std::string as = "/usr/bin/setpriv --reuid=" + std::to_string(nobody->pw_uid) +
                   " --regid=" + std::to_string(nobody->pw_gid) + " --clear-groups ";
  std::string out;
  int status = Shell(as + WD_BUILD_DIR + "/wdcheck --old " + dir, &out);
  EXPECT_EQ(status, 1) << out;
  for (const char* file : {"MASTER.WDX", "SCR.WDX"}) {
    EXPECT_TRUE(Has(out, std::string("fault: ") + file + ": cannot be opened for writing"));
  }
  EXPECT_EQ(CountLines(out, "fault: "), 2) << out;
  EXPECT_TRUE(Has(out, "would stop with \"ORIGINAL FILES NOT FOUND\""));
  EXPECT_TRUE(Has(out, "MASTER.WDX: 4 whole records"));
  // Root may write them: the same set can be converted.
  EXPECT_EQ(RunTool("--old " + dir).status, 0);
}

// A file another program holds locked is in use: the conversion does not find it, --old says
// so; a converted set that another program holds locked is still read and checked.
TEST_F(WdcheckTest, FilesLockedByAnotherProgram) {
  WriteSet(SeededRecords(30, 0));
  WriteBytes(At("MASTER.WDX"), OldMasterImage({0, 0}));
  WriteBytes(At("SCR.WDX"), OldScrImage());
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    int a = open(At("MASTER.WDX").c_str(), O_RDONLY);
    int b = open(At("MASTER.WD2").c_str(), O_RDONLY);
    bool locked = a >= 0 && b >= 0 && flock(a, LOCK_EX) == 0 && flock(b, LOCK_EX) == 0;
    if (write(ready[1], locked ? "1" : "0", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_GT(child, 0);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, '1') << "the child holds both locks";
  ToolRun old = RunTool("--old " + dir);
  ToolRun set = RunTool(dir);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(old.status, 1) << old.out;
  EXPECT_TRUE(Has(old.out,
                  "fault: MASTER.WDX: cannot be opened for writing (DOS error 5: locked by "
                  "another program)"));
  EXPECT_EQ(CountLines(old.out, "fault: "), 1) << old.out;
  EXPECT_EQ(set.status, 0) << set.out;
  EXPECT_EQ(RunTool("--old " + dir).status, 0) << "the lock gone, the set can be converted";
}

// Only regular files are opened, and never in a way that waits: a FIFO under a file's name
// is refused at once with a line that says what it is.
TEST_F(WdcheckTest, AFifoIsRefusedAtOnce) {
  struct FifoCase {
    const char* name;  // the FIFO
    std::string args;
    const char* line;  // on stdout, or on stderr for a dump
  };
  WriteSet(SeededRecords(30, 0));
  WriteBytes(At("MASTER.WDX"), OldMasterImage({0}));
  WriteBytes(At("SCR.WDX"), OldScrImage());
  const FifoCase cases[] = {
      {"MASTER.WD2", dir, "cannot read: MASTER.WD2 ("},
      {"INDEX2.WD2", dir, "cannot read: INDEX2.WD2 ("},
      {"MASTER.WDX", "--old " + dir, "cannot read: MASTER.WDX ("},
      {"SCR.WD2", "--dump " + dir + "/SCR.WD2", "wdcheck: cannot read "},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(At(c.name));
    ASSERT_EQ(mkfifo(At(c.name).c_str(), 0600), 0);
    auto start = std::chrono::steady_clock::now();
    // The time-out only keeps a hanging tool from hanging the test.
    ToolRun r = RunTool(c.args, "timeout 10 ");
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double seconds = took.count();
    EXPECT_LT(seconds, 1.0);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(Has(r.out + r.err, c.line));
    EXPECT_TRUE(Has(r.out + r.err,
                    "not a regular file (a FIFO, device or socket); wdcheck reads "
                    "only regular files"));
    std::filesystem::remove(At(c.name));
    WriteSet(SeededRecords(30, 0));
  }
  // A device under the name: a read of /dev/zero would never end.
  std::filesystem::remove(At("INDEX1.WD2"));
  std::filesystem::create_symlink("/dev/zero", At("INDEX1.WD2"));
  ToolRun r = RunTool(dir, "timeout 10 ");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "cannot read: INDEX1.WD2 (" + dir + "/INDEX1.WD2): not a regular file"));
}

// The library itself, in this process: a host that refuses the open for writing (the fault
// layer standing in for it) makes the old file one the conversion does not find.
TEST_F(WdcheckTest, TheOldSetCheckProbesAsTheDialogueDoes) {
  WriteBytes(At("MASTER.WDX"), OldMasterImage({0, 0}));
  WriteBytes(At("SCR.WDX"), OldScrImage());
  CurrentFolder cwd;
  cwd.Enter(dir);
  FaultReset();
  AddFault(FaultOpen, "MASTER.WDX", 2, EACCES);  // the first open reads, the second probes
  static CheckContext c;  // large: never on the stack
  c.names = CheckNamesOf("", "", "", "", "C:\\MASTER.WDX", "C:\\SCR.WDX");
  CheckOldSet(c);
  FaultReset();
  cwd.Leave();
  const CheckReport& m = c.reports[CheckOldMaster];
  ASSERT_EQ(m.faultCount, 1u);
  EXPECT_TRUE(Has(std::string(m.faults[0].ch, m.faults[0].len),
                  "MASTER.WDX: cannot be opened for writing (DOS error 5: permission denied); the "
                  "conversion opens it for reading and writing and would stop with \"ORIGINAL "
                  "FILES NOT FOUND\""));
  EXPECT_EQ(std::string(m.firstBrief.ch, m.firstBrief.len),
            "MASTER.WDX cannot be opened for writing");
  EXPECT_EQ(c.reports[CheckOldScr].faultCount, 0u);
  EXPECT_EQ(c.oldFacts.inUse, 2);
}

// --- Dumps -----------------------------------------------------------------------------------

std::vector<std::string> DataLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    std::string line = out.substr(at, end - at);
    if (!line.empty() && line[0] != '#') lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

TEST_F(WdcheckTest, DumpsDataFilesRecordByRecord) {
  std::vector<HandRecord> recs = {
      {true, "van der Berg", "1 23"}, {false, "GONE", "9"}, {true, "Tab\there", "\\"}};
  WriteBytes(At("MASTER.WD2"), MasterImage(recs));
  ToolRun r = RunTool("--dump " + At("MASTER.WD2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "# " + At("MASTER.WD2") + "\tdata file\trecord length 218"));
  std::vector<std::string> lines = DataLines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0], "1\tin-use\tvan der Berg\t1 23\tVANDE\t123VANDE");
  EXPECT_EQ(lines[1], "2\tfree\t\t\t\t");
  EXPECT_EQ(lines[2], "3\tin-use\tTab\\x09here\t\\\\\tTAB\\x09H\t\\\\TAB\\x09H");

  WriteBytes(At("MASTER.WDX"), OldMasterImage({0, 3}));
  r = RunTool("--dump " + At("MASTER.WDX"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "old data file"));
  EXPECT_TRUE(Has(r.out, "# header words\t216\t0\t0\t77"));
  lines = DataLines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0], "1\tin-use\tName 1\t10001\tNAME1\t10001NAME1");
  EXPECT_EQ(lines[1], "2\tdeleted\tName 2\t10002\tNAME2\t10002NAME2");
}

TEST_F(WdcheckTest, DumpsIndexEntriesInKeyOrder) {
  std::vector<HandRecord> recs = SeededRecords(120, 0);
  WriteSet(recs);
  ToolRun r = RunTool("--dump " + At("INDEX1.WD2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out,
                  "\tindex\tkey length 5\tpage bytes 677\tpages 4\troot page 4\t"
                  "entries 120"));
  std::vector<std::string> lines = DataLines(r.out);
  ASSERT_EQ(lines.size(), 120u);
  std::vector<TItem> want;
  for (size_t n = 1; n <= recs.size(); ++n) want.push_back({int32_t(n), 0, PlainKey1(recs[n - 1])});
  std::sort(want.begin(), want.end(), EntryLess);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(lines[i], want[i].key + "\t" + std::to_string(want[i].rec));
  }

  r = RunTool("--dump " + At("INDEX2.WD2"));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Has(r.out, "key length 14\tpage bytes 1109"));

  // A damaged tree is dumped as far as it can be walked.
  EditIndex(*this, "INDEX1.WD2", 5, [](TIndex& ix) { ix.pages[size_t(ix.root)].lead = 40; });
  r = RunTool("--dump " + At("INDEX1.WD2"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Has(r.out, "# the tree is damaged"));
}

TEST_F(WdcheckTest, DumpsSettingsRecords) {
  WriteBytes(At("SCR.WDX"), OldScrImage());
  ToolRun r = RunTool("--dump " + At("SCR.WDX"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "old settings record"));
  EXPECT_TRUE(Has(r.out, "\n0\ttext 30\t14\tSAMPLE COMPANY\n"));
  EXPECT_TRUE(Has(r.out, "\n31\tbytes\t6\t1F 20 21 22 23 24\n"));
  EXPECT_TRUE(Has(r.out, "\n37\ttext 4\t4\tLPT1\n"));
  EXPECT_TRUE(Has(r.out, "\n42\ttext 4\t9\t\\x00\\x00\\x00\\x00\n"));
  EXPECT_TRUE(Has(r.out, "\n194\ttext 20\t9\tCaption 7\n"));

  WriteBytes(At("SCR.WD2"), NewScrImage(4242));
  r = RunTool("--dump " + At("SCR.WD2"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "new settings record"));
  EXPECT_TRUE(Has(r.out, "\n31\tbyte\t1\t3\n"));
  EXPECT_TRUE(Has(r.out, "\n39\tcount\t4\t4242\n"));
  EXPECT_TRUE(Has(r.out, "\n200\ttext 20\t0\t\n"));
}

TEST_F(WdcheckTest, DumpRefusesWhatItCannotTell) {
  WriteBytes(At("NOTES.TXT"), Bytes(300, 'x'));
  WriteBytes(At("INDEX1.WDX"), Bytes(600, 0));
  Bytes odd(400, 0);
  Put16(odd, 12, 300);
  WriteBytes(At("ODD.WD2"), odd);
  for (const char* name : {"NOTES.TXT", "INDEX1.WDX", "ODD.WD2", "MISSING.WD2"}) {
    SCOPED_TRACE(name);
    ToolRun r = RunTool("--dump " + At(name));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "wdcheck: "));
  }
}

// --- Converted sets ------------------------------------------------------------------------

// An old set with names that exercise the key rules (spaces, lower case, duplicates, bytes
// from 128 up), and status words as the old program left them.
Bytes OldMasterWithNames(int records, int deletedEvery, bool lastDeleted) {
  static const char* const names[] = {
      "Smith", "van der Berg", "J O N E S W", "de la Cruz", "O'Brien",
      "",      "M\xFCller",    "smith",       "Lee",        "  Adams  "};
  static const char* const zips[] = {"12345", "1 23", "k1a 0b1", "123456789", "", "90210"};
  Bytes b(size_t(records + 1) * OldRec, 0);
  Put16(b, 0, 216);
  for (int n = 1; n <= records; ++n) {
    size_t at = size_t(n) * OldRec;
    bool deleted = (deletedEvery > 0 && n % deletedEvery == 0) || (lastDeleted && n == records);
    Put16(b, at, deleted ? uint16_t(n % 3 == 0 ? 0xFFFF : n) : 0);
    PutText(b, at + 2, names[(n * 7) % 10]);
    PutText(b, at + 153, zips[(n * 5) % 6]);
  }
  return b;
}

class ConvertedSetTest : public WdcheckTest {
 public:
  void SetUp() override {
    WdcheckTest::SetUp();
    std::filesystem::create_directory(At("OLD"));
    std::filesystem::create_directory(At("NEW"));
    newDir = At("NEW");
  }

  std::string newDir;

  // Runs the three stages in this process on OLD, writing NEW.
  void Convert() {
    int code = RunStages();
    if (code != WentThrough) {
      ADD_FAILURE() << "the conversion ended the program (" << code << "): row 25 says "
                    << MemConsoleRow(25);
    }
  }

  // Runs the stages on an old set that must make them end the program; gives the screen.
  std::string ConvertUntilItStops() {
    bool ended = RunStages() != WentThrough;
    EXPECT_TRUE(ended) << "the conversion went through";
    return MemScreenText();
  }

  static constexpr int WentThrough = -1;

  // The three stages in this process, in the test's folder as drive C:; gives the code they
  // ended the program with, WentThrough when they did not.
  int RunStages() {
    CurrentFolder cwd;
    cwd.Enter(dir);
    ResetProgramState();
    SetOldAndNewNamesOnDriveC();
    int code = ExitCodeOf([] {
      ConvertMasterFile();
      RebuildIndexes();
      ConvertSettings();
    });
    ClearProgramHooks();
    cwd.Leave();
    return code;
  }

  void ConvertOld(const Bytes& master) {
    WriteBytes(At("OLD/MASTER.WDX"), master);
    WriteBytes(At("OLD/SCR.WDX"), OldScrImage());
    Convert();
  }

  ToolRun CheckNew() { return RunTool(newDir); }

  void EditNewIndex(const char* file, int k, const std::function<void(TIndex&)>& f) {
    TIndex ix = ParseIndex(ReadBytes(newDir + "/" + file), k);
    f(ix);
    WriteBytes(newDir + "/" + file, IndexImage(ix));
  }
};

struct ConvertCase {
  int records;
  int deletedEvery;
  bool lastDeleted;
  int inUse;
  int freeRecords;
};

TEST_F(ConvertedSetTest, PassesOnTheConvertersOutput) {
  const ConvertCase cases[] = {
      {0, 0, false, 0, 0},      {1, 0, false, 1, 0},  {48, 0, false, 48, 0},
      {49, 0, false, 49, 0},    {50, 0, true, 49, 1}, {3000, 7, false, 2572, 0},
      {3500, 4, true, 2625, 1}, {5, 1, false, 0, 1},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.records);
    ConvertOld(OldMasterWithNames(c.records, c.deletedEvery, c.lastDeleted));
    ToolRun r = CheckNew();
    EXPECT_EQ(r.status, 0) << r.out;
    std::string master = "MASTER.WD2: " + std::to_string(c.inUse) + " records in use, " +
                         std::to_string(c.freeRecords) + " free";
    EXPECT_TRUE(Has(r.out, master));
    EXPECT_TRUE(Has(r.out, "INDEX1.WD2: " + std::to_string(c.inUse) + " entries"));
    EXPECT_TRUE(Has(r.out, "INDEX2.WD2: " + std::to_string(c.inUse) + " entries"));
    EXPECT_TRUE(Has(r.out, "SCR.WD2: record count " + std::to_string(c.inUse)));
    EXPECT_TRUE(Has(r.out, "wdcheck: all checks passed"));
  }
}

// The 49th entry splits the root: pages 1 and 2 are leaves of 24, page 3 the new root.
TEST_F(ConvertedSetTest, FortyNineEntriesGiveThreePages) {
  ConvertOld(OldMasterWithNames(49, 0, false));
  ToolRun r = CheckNew();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "INDEX1.WD2: 49 entries, 3 pages, height 2, fill 34% (key length 5, "
                  "root page 3)"));
}

TEST_F(ConvertedSetTest, OldCheckForetellsTheConversion) {
  std::string sample = std::string(WD_BUILD_DIR) + "/wdsample " + At("OLD") +
                       " --records 2500 --seed 11 --deleted-percent 15 --last-deleted >/dev/null";
  ASSERT_EQ(std::system(sample.c_str()), 0);
  ToolRun before = RunTool("--old " + At("OLD"));
  ASSERT_EQ(before.status, 0) << before.out;
  size_t at = before.out.find("the conversion will write MASTER.WD2 with ");
  ASSERT_NE(at, std::string::npos) << before.out;
  int inUse = 0, freeRecords = 0;
  ASSERT_EQ(std::sscanf(before.out.c_str() + at,
                        "the conversion will write MASTER.WD2 with %d records in use and %d free",
                        &inUse, &freeRecords),
            2);
  EXPECT_EQ(freeRecords, 1);
  Convert();
  ToolRun after = CheckNew();
  EXPECT_EQ(after.status, 0) << after.out;
  EXPECT_TRUE(Has(after.out, "MASTER.WD2: " + std::to_string(inUse) + " records in use, 1 free"));
  EXPECT_TRUE(Has(after.out, "INDEX2.WD2: " + std::to_string(inUse) + " entries"));
  EXPECT_EQ(ActiveRecordCount, inUse);
}

// The index dump and the master dump agree on every (key, record) pair of a converted set.
TEST_F(ConvertedSetTest, DumpsOfAConvertedSetAgree) {
  ConvertOld(OldMasterWithNames(300, 5, false));
  ToolRun master = RunTool("--dump " + newDir + "/MASTER.WD2");
  ToolRun index = RunTool("--dump " + newDir + "/INDEX2.WD2");
  ASSERT_EQ(master.status, 0);
  ASSERT_EQ(index.status, 0);
  std::vector<std::string> fromMaster;
  for (const std::string& line : DataLines(master.out)) {
    std::vector<std::string> cols;
    size_t at = 0;
    for (;;) {
      size_t tab = line.find('\t', at);
      cols.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    ASSERT_EQ(cols.size(), 6u) << line;
    if (cols[1] == "in-use") fromMaster.push_back(cols[5] + "\t" + cols[0]);
  }
  std::vector<std::string> fromIndex = DataLines(index.out);
  std::sort(fromMaster.begin(), fromMaster.end());
  std::sort(fromIndex.begin(), fromIndex.end());
  EXPECT_EQ(fromMaster.size(), 240u);
  EXPECT_EQ(fromMaster, fromIndex);
}

TEST_F(ConvertedSetTest, NeverWritesWhatItReads) {
  ConvertOld(OldMasterWithNames(400, 6, true));
  std::vector<std::string> files;
  for (const char* f : {"OLD/MASTER.WDX", "OLD/SCR.WDX", "NEW/MASTER.WD2", "NEW/INDEX1.WD2",
                        "NEW/INDEX2.WD2", "NEW/SCR.WD2"}) {
    files.push_back(At(f));
  }
  std::vector<Bytes> before;
  std::vector<struct stat> stats;
  for (const std::string& f : files) {
    before.push_back(ReadBytes(f));
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    stats.push_back(st);
  }
  EXPECT_EQ(RunTool(newDir).status, 0);
  EXPECT_EQ(RunTool("--old " + At("OLD")).status, 0);
  for (const std::string& f : files) EXPECT_NE(RunTool("--dump " + f).status, 2) << f;
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(ReadBytes(files[i]), before[i]);
    struct stat st;
    ASSERT_EQ(stat(files[i].c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, stats[i].st_mtim.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, stats[i].st_mtim.tv_nsec);
  }
}

struct DoomedCase {
  const char* name;
  Bytes master;
  Bytes scr;
  const char* foretold;  // in wdcheck --old's fault line
  const char* shown;     // on the converter's screen when it stops
};

// What wdcheck --old says would stop the conversion does stop it, with the message it quotes.
TEST_F(ConvertedSetTest, OldCheckForetellsWhereTheConversionStops) {
  const DoomedCase cases[] = {
      {"one record too many", OldMasterWithNames(32768, 0, false), OldScrImage(),
       "the conversion refuses the file (\"DATA-file I/O error 255\")", "DATA-file I/O error 255"},
      {"a master file shorter than its header", Bytes(200, 0), OldScrImage(),
       "would stop reading it with \"DATA-file I/O error 153\"", "DATA-file I/O error 153"},
      {"a short settings file", OldMasterWithNames(10, 3, false), OldScrImage(214),
       "would stop with \"Could not read SCR.WDX\"", "Could not read SCR.WDX"},
  };
  for (const DoomedCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(At("OLD/MASTER.WDX"), c.master);
    WriteBytes(At("OLD/SCR.WDX"), c.scr);
    ToolRun r = RunTool("--old " + At("OLD"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Has(r.out, c.foretold));
    std::string screen = ConvertUntilItStops();
    EXPECT_TRUE(Has(screen, c.shown));
  }
}

struct ConvertedFault {
  const char* name;
  std::function<void(ConvertedSetTest&)> corrupt;
  std::vector<const char*> expected;
};

// Faults put into a set the converter wrote: 3000 old records, every 7th deleted, the last one
// deleted (so MASTER.WD2 ends with one free record).
TEST_F(ConvertedSetTest, FindsEachFaultInCorruptedConverterOutput) {
  const ConvertedFault cases[] = {
      {"two keys swapped",
       [](ConvertedSetTest& t) {
         t.EditNewIndex("INDEX1.WD2", 5, [](TIndex& ix) {
           // Swap two entries of the fullest leaf whose keys differ.
           for (TPage& p : ix.pages) {
             if (p.lead != 0 || p.items.size() < 30) continue;
             for (size_t i = 0; i + 1 < p.items.size(); ++i) {
               if (p.items[i].key != p.items[i + 1].key) {
                 std::swap(p.items[i], p.items[i + 1]);
                 return;
               }
             }
           }
         });
       },
       {"sorts before the entry before it in key order"}},
      {"an item dropped",
       [](ConvertedSetTest& t) {
         t.EditNewIndex("INDEX2.WD2", 14, [](TIndex& ix) {
           for (TPage& p : ix.pages) {
             if (p.lead == 0 && p.items.size() > 30) {
               p.items.erase(p.items.begin() + 3);
               return;
             }
           }
         });
       },
       {"fault: INDEX2.WD2: record", "has no entry"}},
      {"a page unreachable",
       [](ConvertedSetTest& t) {
         t.EditNewIndex("INDEX1.WD2", 5, [](TIndex& ix) { ix.pages.push_back(ix.pages[1]); });
       },
       {"is not reachable from the root"}},
      {"a free chain with a cycle",
       [](ConvertedSetTest& t) {
         Bytes b = ReadBytes(t.newDir + "/MASTER.WD2");
         int32_t head = Int32At(b, 0);
         ASSERT_GT(head, 0);
         Put32(b, size_t(head) * NewRec, head);
         WriteBytes(t.newDir + "/MASTER.WD2", b);
       },
       {"leads back to record", "the chain has a cycle"}},
      {"a wrong count in SCR.WD2",
       [](ConvertedSetTest& t) {
         Bytes b = ReadBytes(t.newDir + "/SCR.WD2");
         Put32(b, 39, Int32At(b, 39) + 1);
         WriteBytes(t.newDir + "/SCR.WD2", b);
       },
       {"SCR.WD2 offset 39: record count is 2572 but MASTER.WD2 has 2571 records in use"}},
      {"a truncated index",
       [](ConvertedSetTest& t) {
         Bytes b = ReadBytes(t.newDir + "/INDEX2.WD2");
         b.resize(b.size() - 2000);
         WriteBytes(t.newDir + "/INDEX2.WD2", b);
       },
       {"INDEX2.WD2: 218 bytes behind the last whole record of 1109 bytes", "outside the file"}},
  };
  for (const ConvertedFault& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertOld(OldMasterWithNames(3000, 7, true));
    ASSERT_EQ(CheckNew().status, 0);
    c.corrupt(*this);
    ToolRun r = CheckNew();
    EXPECT_EQ(r.status, 1) << r.out;
    for (const char* part : c.expected) EXPECT_TRUE(Has(r.out, part));
  }
}

}  // namespace
