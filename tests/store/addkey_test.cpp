// Key insertion: entry order, page splits and new roots, duplicates, clipping, and a
// randomised run of tens of thousands of entries checked by the test's own file reader.
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"
#include "tests/support/index_reader.h"

namespace {

// Checks AddKey and CompareEntry by filling index files, closing them and reading the pages back
// through the separate IndexFileReader. The small tests pin down page contents, page numbers and
// refusals entry by entry, while the randomised run compares two indexes with a std::set that
// predicts whether each entry is accepted. Add reports acceptance through the global StoreOK, so
// that flag has to be looked at before the next store call. The key length and duplicate setting
// handed to the reader must be those given to MakeIndex.
class AddKeyTest : public StoreTest {
 protected:
  IndexFileHandle ix{};

  bool Add(const std::string& key, int32_t record) {
    Text<20> k = MakeText<20>(TextArg(key.data(), key.size()));
    AddKey(ix, record, k);
    return StoreOK;
  }

  // The index is closed first because the reader works on the file, not on the pages in memory. k
  // is the key length the index was made with; a different one would make the reader misplace the
  // items.
  std::vector<IndexEntry> CloseAndRead(uint8_t k, bool allowDuplicates) {
    CloseIndex(ix);
    IndexFileReader reader(Path("INDEX.WD2"), k);
    return reader.Entries(allowDuplicates);
  }
};

// Zero padding makes text order agree with number order: 2 and 10 become 002 and 010, whereas
// unpadded "10" would sort before "2". The buffer has room for 15 characters.
std::string Num(int n, int width = 3) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, n);
  return buf;
}

// Records count only when the keys are equal and dup is true. SMITH/3 against SMITH/7 therefore
// gives -1 with duplicates and 0 without, and that 0 is what makes a unique index refuse the
// second entry.
TEST(EntryOrder, CompareEntry) {
  struct Row {
    std::string a, b;
    int32_t ra, rb;
    bool dup;
    int expected;
  };
  const Row rows[] = {
      {"ABC", "ABD", 1, 1, false, -1},
      {"ABD", "ABC", 1, 1, false, 1},
      {"AB", "ABC", 9, 1, true, -1},  // a prefix sorts first, records do not matter
      {"ABC", "AB", 1, 9, true, 1},
      {"", "A", 5, 1, false, -1},  // the empty key sorts before every other key
      {"", "", 5, 1, false, 0},
      {"", "", 5, 1, true, 1},
      {"Z", "a", 1, 1, false, -1},    // no case folding
      {"\x80", "z", 1, 1, false, 1},  // 128 and up after all ASCII
      {"\xff", "\x80", 1, 1, false, 1},
      {"SMITH", "SMITH", 3, 7, true, -1},
      {"SMITH", "SMITH", 7, 3, true, 1},
      {"SMITH", "SMITH", 7, 7, true, 0},
      {"SMITH", "SMITH", 3, 7, false, 0},
      {"X", "X", -5, 3, true, -1},  // records compare as signed values
      {"X", "X", 3, -5, true, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(CompareEntry(TextArg(r.a.data(), r.a.size()), TextArg(r.b.data(), r.b.size()), r.ra,
                           r.rb, r.dup),
              r.expected)
        << r.a << " " << r.ra << " / " << r.b << " " << r.rb << " dup " << r.dup;
  }
}

// A page holds 48 entries, so K049 forces the split: K001 to K024 stay in page 1, K025 rises into
// the new root, and K026 to K049 go to page 2. The page count of 4 includes the header in page 0.
// A lead of 0 marks a leaf, while the root reaches page 1 through lead and page 2 through its only
// entry.
TEST_F(AddKeyTest, FortyNinthEntrySplitsTheRoot) {
  MakeIndex(ix, "INDEX.WD2", 5, 0);
  for (int i = 1; i <= 48; ++i) ASSERT_TRUE(Add("K" + Num(i), i));
  EXPECT_EQ(ix.RootPage, 1);
  ASSERT_TRUE(Add("K" + Num(49), 49));
  EXPECT_EQ(ix.RootPage, 3);
  CloseIndex(ix);

  IndexFileReader r(Path("INDEX.WD2"), 5);
  ASSERT_EQ(r.PageCount(), 4u);
  EXPECT_EQ(r.Root(), 3);
  FilePage one = r.Page(1), two = r.Page(2), three = r.Page(3);
  EXPECT_EQ(one.count, 24);
  EXPECT_EQ(two.count, 24);
  EXPECT_EQ(three.count, 1);
  EXPECT_EQ(one.lead, 0);
  EXPECT_EQ(two.lead, 0);
  EXPECT_EQ(three.lead, 1);
  EXPECT_EQ(three.subPages[0], 2);
  EXPECT_EQ(three.entries[0], (IndexEntry{"K025", 25}));
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(one.entries[i], (IndexEntry{"K" + Num(i + 1), i + 1}));
    EXPECT_EQ(two.entries[i], (IndexEntry{"K" + Num(i + 26), i + 26}));
  }
}

// The 49th entry placed after any number r of the 48 items of a full root: the smallest 24
// stay in page 1, the 25th rises into the new root, the largest 24 go to page 2.
class SplitPosition : public AddKeyTest, public ::testing::WithParamInterface<int> {};

// The existing keys are even, so the odd key 2r+1 falls after exactly r of them: r = 0 adds 001, r
// = 24 adds 049 and r = 48 adds 097. The sorted vector then gives the expected pages directly,
// with all[24] as the entry that rises.
TEST_P(SplitPosition, TwentyFourStayOneRisesTwentyFourMove) {
  int r = GetParam();
  MakeIndex(ix, "INDEX.WD2", 14, 1);
  std::vector<IndexEntry> all;
  for (int i = 1; i <= 48; ++i) {  // keys 002, 004, ... 096, added in a scrambled order
    // 29 and 48 have no common factor, so j takes each value from 1 to 48 once. The first is 1 +
    // 29 = 30, which adds key 060 with record 130.
    int j = 1 + (i * 29) % 48;
    ASSERT_TRUE(Add(Num(2 * j), 100 + j));
    all.push_back({Num(2 * j), 100 + j});
  }
  ASSERT_EQ(ix.RootPage, 1);
  // The image is copied because the split changes the page in place. The later comparison relies
  // on slot 0 holding page 1 both before and after the insertion.
  std::vector<uint8_t> pageBefore(PageStack[0].Image, PageStack[0].Image + MemPageBytes);
  ASSERT_TRUE(Add(Num(2 * r + 1), 7));  // r items sort before it
  all.push_back({Num(2 * r + 1), 7});
  std::sort(all.begin(), all.end(), EntryLess{true});
  EXPECT_EQ(ix.RootPage, 3);
  // The comparison starts at byte 1 because byte 0 is the entry count, which drops from 48 to 24.
  // It covers the 4-byte lead and 24 items of 23 bytes, 556 bytes in all.
  if (r == 24) {
    // The carried item rises itself: page 1 keeps its first 24 items byte for byte.
    EXPECT_EQ(std::memcmp(PageStack[0].Image + 1, pageBefore.data() + 1, 4 + 24 * 23), 0);
  }
  CloseIndex(ix);

  IndexFileReader reader(Path("INDEX.WD2"), 14);
  FilePage one = reader.Page(1), two = reader.Page(2), root = reader.Page(3);
  ASSERT_EQ(one.count, 24);
  ASSERT_EQ(two.count, 24);
  ASSERT_EQ(root.count, 1);
  EXPECT_EQ(root.lead, 1);
  EXPECT_EQ(root.subPages[0], 2);
  EXPECT_EQ(root.entries[0], all[24]);
  EXPECT_EQ(one.entries, std::vector<IndexEntry>(all.begin(), all.begin() + 24));
  EXPECT_EQ(two.entries, std::vector<IndexEntry>(all.begin() + 25, all.end()));
  EXPECT_EQ(reader.Entries(true), all);
}

// The values lie close together around the middle because the outcome changes there: at r = 23 the
// new entry stays in page 1, at 24 it rises itself, and at 25 it becomes the first entry of page
// 2. 0 and 48 are the two ends of the page.
INSTANTIATE_TEST_SUITE_P(EveryCase, SplitPosition,
                         ::testing::Values(0, 1, 10, 22, 23, 24, 25, 26, 30, 46, 47, 48));

TEST_F(AddKeyTest, SplitOfAnInnerPageAndAThirdLevel) {
  // Ascending entries: every page but the last one of each level keeps exactly 24 items.
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  const int n = 30000;
  // All keys are equal, so the record number alone decides the order and each new entry goes to
  // the far right. A left-hand page therefore gets nothing more after its split.
  for (int i = 1; i <= n; ++i) ASSERT_TRUE(Add("A", i));
  CloseIndex(ix);
  IndexFileReader reader(Path("INDEX.WD2"), 5);
  std::vector<IndexEntry> entries = reader.Entries(true);
  ASSERT_EQ(entries.size(), size_t(n));
  for (int i = 0; i < n; ++i) ASSERT_EQ(entries[i].record, i + 1);
  std::vector<std::vector<int>> levels = reader.CountsByLevel();
  // Even completely full, two levels hold only 48 + 49 * 48 = 2400 entries.
  ASSERT_GE(levels.size(), 3u) << "30000 entries need three levels";
  for (size_t l = 1; l < levels.size(); ++l) {
    const std::vector<int>& counts = levels[l];
    // The last page of a level is left out because it is still filling and may hold more than 24.
    // Writing p + 1 < size also keeps the unsigned arithmetic from wrapping on an empty level.
    for (size_t p = 0; p + 1 < counts.size(); ++p) {
      EXPECT_EQ(counts[p], 24) << "level " << l << " page " << p;
    }
  }
}

TEST_F(AddKeyTest, PageNumbersFollowTheOrderOfAllocation) {
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  int rootChanges = 0;
  for (int i = 1; i <= 30000; ++i) {
    int32_t oldRoot = ix.RootPage;
    int32_t pagesBefore = FileRecCount(ix.Data);
    Add("KEY", i);
    if (ix.RootPage == oldRoot) continue;
    ++rootChanges;
    // The new root is allocated last, after the right-hand pages of the split levels.
    EXPECT_EQ(ix.RootPage, FileRecCount(ix.Data) - 1);
    // A new root means that every level below it has split. The first entry allocates one page,
    // the 49th a right-hand leaf and a root, and the third level a leaf, an inner page and a root.
    EXPECT_EQ(FileRecCount(ix.Data) - pagesBefore, rootChanges == 1 ? 1 : rootChanges);
    const uint8_t* root = FetchPage(ix, ix.RootPage);
    EXPECT_EQ(root[0], 1);
    // The lead is assembled from bytes 1 to 4, lowest byte first. It must be the old root, which
    // keeps its page number and becomes the leftmost child.
    int32_t lead = int32_t(root[1] | root[2] << 8 | root[3] << 16 | root[4] << 24);
    EXPECT_EQ(lead, oldRoot);
    int32_t sub = 0;
    std::memcpy(&sub, MemItem(root, 1) + ItemSubPageOffset, 4);
    EXPECT_EQ(sub, ix.RootPage - 1) << "the root's right-hand page was allocated just before";
  }
  // After the 49th entry a leaf splits every 25 entries, so the root receives its own 49th item at
  // entry 49 + 48 * 25 = 1249. A fourth level would come only at 1249 + 48 * 625 = 31249, so
  // raising the loop above that changes this count.
  EXPECT_EQ(rootChanges, 3);  // the first entry, the 49th, and a third level near 1200
  CloseIndex(ix);
}

TEST_F(AddKeyTest, DuplicatesAreOrderedByRecord) {
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  EXPECT_TRUE(Add("JONES", 7));
  EXPECT_TRUE(Add("JONES", 3));
  EXPECT_FALSE(Add("JONES", 7)) << "the same key and record again";
  EXPECT_EQ(ix.RootPage, 1);
  std::vector<IndexEntry> e = CloseAndRead(5, true);
  EXPECT_EQ(e, (std::vector<IndexEntry>{{"JONES", 3}, {"JONES", 7}}));
}

// JONESES is cut to five characters before it is compared, so it meets JONES and is refused, while
// JONE is a key of its own. OpDepth must be back at 0 even after refusals.
TEST_F(AddKeyTest, EqualKeyRefusedWithoutDuplicates) {
  MakeIndex(ix, "INDEX.WD2", 5, 0);
  EXPECT_TRUE(Add("JONES", 7));
  EXPECT_FALSE(Add("JONES", 3));
  EXPECT_FALSE(Add("JONESES", 4)) << "equal once cut to the key length";
  EXPECT_TRUE(Add("JONE", 4));
  EXPECT_EQ(OpDepth, 0);
  std::vector<IndexEntry> e = CloseAndRead(5, false);
  EXPECT_EQ(e, (std::vector<IndexEntry>{{"JONE", 4}, {"JONES", 7}}));
}

TEST_F(AddKeyTest, RefusedEntryInAnInnerPage) {
  MakeIndex(ix, "INDEX.WD2", 14, 0);
  for (int i = 1; i <= 49; ++i) Add("K" + Num(i), i);
  ASSERT_EQ(ix.RootPage, 3);
  bool dirty[PageStackSlots];
  // The flags are cleared so that a page touched by the refused Add would show up as dirty.
  // Clearing them also discards the note of earlier changes, so the test looks at memory and the
  // page count, not at the file's entries.
  for (int s = 0; s < PageStackSlots; ++s) dirty[s] = PageStack[s].Dirty = false;
  EXPECT_FALSE(Add("K025", 99)) << "K025 stands in the root";
  for (int s = 0; s < PageStackSlots; ++s) EXPECT_EQ(PageStack[s].Dirty, dirty[s]);
  EXPECT_EQ(FileRecCount(ix.Data), 4);
  CloseIndex(ix);
}

// AddKey shortens the key in the caller's variable but leaves the record alone. A variable whose
// capacity is smaller than the index's key length is accepted too, and its text comes back
// unchanged.
TEST_F(AddKeyTest, LongKeyIsCutInTheCallersVariable) {
  MakeIndex(ix, "INDEX.WD2", 14, 1);
  Text<20> key = MakeText<20>("ABCDEFGHIJKLMNOPQRST");
  int32_t record = 5;
  AddKey(ix, record, key);
  EXPECT_TRUE(StoreOK);
  EXPECT_EQ(TextView(key), "ABCDEFGHIJKLMN");
  EXPECT_EQ(record, 5);
  Text<5> shortKey = MakeText<5>("AB");
  AddKey(ix, record, shortKey);
  EXPECT_EQ(TextView(shortKey), "AB");
  std::vector<IndexEntry> e = CloseAndRead(14, true);
  EXPECT_EQ(e, (std::vector<IndexEntry>{{"AB", 5}, {"ABCDEFGHIJKLMN", 5}}));
}

TEST_F(AddKeyTest, EmptyKeySortsFirst) {
  MakeIndex(ix, "INDEX.WD2", 0, 1);
  // Sixty entries are more than one page holds, so a split with zero-length keys is covered as
  // well. They go in from 60 down to 1 and must come back in ascending record order.
  for (int i = 60; i >= 1; --i) ASSERT_TRUE(Add("ignored", i));  // key length 0 keeps nothing
  std::vector<IndexEntry> e = CloseAndRead(0, true);
  ASSERT_EQ(e.size(), 60u);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(e[i], (IndexEntry{"", i + 1}));

  Restart();
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  Add("B", 1);
  Add("", 2);
  Add("A", 3);
  EXPECT_EQ(CloseAndRead(5, true), (std::vector<IndexEntry>{{"", 2}, {"A", 3}, {"B", 1}}));
}

// --- Randomised runs -----------------------------------------------------------------------

enum class Keys { Random, Ascending, Descending, FewDistinct, HighBytes };

struct Scenario {
  const char* name;
  uint8_t keyLength;
  bool allowDuplicates;
  Keys keys;
  int count;
};

// Builds the key and record of entry i of a scenario.
struct EntrySource {
  Scenario s;
  std::mt19937 rng;

  // Apart from the ascending and descending kinds, each call draws from rng, so an entry depends
  // on all the calls before it. Calls have to be made once per entry and in order for a run to be
  // repeatable.
  std::pair<std::string, int32_t> Next(int i) {
    std::uniform_int_distribution<int> letter('A', 'F');
    switch (s.keys) {
      // Six letters cut to five characters allow only 1 + 6 + 36 + 216 + 1296 + 7776 = 9331
      // different keys. The 20000 entries of RandomUnique5 therefore must meet refusals.
      case Keys::Random: {
        std::string k(rng() % 8, ' ');  // 0-7 characters, longer than 5 ones are cut
        for (char& c : k) c = static_cast<char>(letter(rng));
        return {k, static_cast<int32_t>(1 + rng() % 40000)};
      }
      // Nine digits and five letters fill the 14-character key exactly, so nothing is cut and no
      // two entries are equal.
      case Keys::Ascending: return {Num(i, 9) + "SMITH", i + 1};
      case Keys::Descending: return {Num(1000000 - i, 9) + "JONES", i + 1};
      // JONESY becomes JONES in a five-character index, which leaves at most five acceptable keys
      // without duplicates. With 14 characters and duplicates there are 6 * 3000 = 18000 possible
      // pairs, fewer than the 20000 entries tried.
      case Keys::FewDistinct: {
        static const char* names[] = {"SMITH", "JONES", "BROWN", "", "SMI", "JONESY"};
        return {names[rng() % 6], static_cast<int32_t>(1 + rng() % 3000)};
      }
      // The bytes can include zero, so keys must be passed with their length, never as C strings.
      // Records run from -50 to 49 to cover signed ordering.
      case Keys::HighBytes: {
        std::string k(1 + rng() % 16, ' ');
        for (char& c : k) c = static_cast<char>(rng() % 256);
        return {k, static_cast<int32_t>(rng() % 100) - 50};
      }
    }
    return {"", 0};
  }
};

class RandomisedIndex : public StoreTest,
                        public ::testing::WithParamInterface<std::pair<Scenario, Scenario>> {};

// Two indexes filled at once, as the rebuild does, against a model of the entry set.
TEST_P(RandomisedIndex, TreeHoldsExactlyTheAcceptedEntries) {
  const Scenario scenarios[2] = {GetParam().first, GetParam().second};
  IndexFileHandle handles[2] = {};
  // The comparator carries the duplicate setting, so each set has to be given its own. Without
  // duplicates it treats equal keys as the same entry, and the first record stays, as in the
  // index.
  std::set<IndexEntry, EntryLess> models[2] = {
      std::set<IndexEntry, EntryLess>(EntryLess{scenarios[0].allowDuplicates}),
      std::set<IndexEntry, EntryLess>(EntryLess{scenarios[1].allowDuplicates})};
  EntrySource sources[2] = {{scenarios[0], std::mt19937(11)}, {scenarios[1], std::mt19937(22)}};
  const char* names[2] = {"INDEXA.WD2", "INDEXB.WD2"};
  for (int x = 0; x < 2; ++x)
    MakeIndex(handles[x], names[x], scenarios[x].keyLength, scenarios[x].allowDuplicates);

  int refused[2] = {0, 0};
  int most = std::max(scenarios[0].count, scenarios[1].count);
  for (int i = 0; i < most; ++i) {
    for (int x = 0; x < 2; ++x) {
      // The counts may differ. Once the shorter scenario is finished, its index stays open while
      // the other one goes on using the shared page stack.
      if (i >= scenarios[x].count) continue;
      auto [key, record] = sources[x].Next(i);
      Text<20> text = MakeText<20>(TextArg(key.data(), key.size()));
      int32_t r = record;
      AddKey(handles[x], r, text);
      // The model stores the key as cut; with the full key it would accept JONESY beside JONES
      // where a five-character index must refuse it.
      std::string cut = key.substr(0, scenarios[x].keyLength);
      ASSERT_EQ(TextView(text), cut);
      bool fresh = models[x].insert({cut, record}).second;
      ASSERT_EQ(StoreOK, fresh) << scenarios[x].name << " entry " << i << " (" << cut << ", "
                                << record << ")";
      refused[x] += !fresh;
    }
    // The page stack is checked only now and then to keep the run short, and HasFailure stops the
    // run at the first unsound state.
    if (i % 1000 == 0) {
      ExpectPageStackSound();
      ASSERT_FALSE(HasFailure());
    }
  }
  for (int x = 0; x < 2; ++x) {
    CloseIndex(handles[x]);
    IndexFileReader reader(Path(names[x]), scenarios[x].keyLength);
    std::vector<IndexEntry> read = reader.Entries(scenarios[x].allowDuplicates);
    EXPECT_EQ(reader.Root(), handles[x].RootPage);
    std::vector<IndexEntry> expected(models[x].begin(), models[x].end());
    EXPECT_EQ(read.size(), expected.size()) << scenarios[x].name;
    EXPECT_TRUE(read == expected) << scenarios[x].name << ": the entries read back differ";
    // This guards the test itself: without any refusal, the comparison of StoreOK with the model
    // would never have covered the refusing path.
    if (scenarios[x].keys == Keys::FewDistinct || scenarios[x].keys == Keys::Random) {
      EXPECT_GT(refused[x], 0) << scenarios[x].name << " should meet equal entries";
    }
  }
  for (const PageSlot& s : PageStack) EXPECT_EQ(s.Owner, nullptr);
}

const Scenario RandomDup5 = {"RandomDup5", 5, true, Keys::Random, 40000};
const Scenario RandomUnique5 = {"RandomUnique5", 5, false, Keys::Random, 20000};
const Scenario Ascending14 = {"Ascending14", 14, true, Keys::Ascending, 30000};
const Scenario Descending14 = {"Descending14", 14, false, Keys::Descending, 30000};
const Scenario FewDup14 = {"FewDup14", 14, true, Keys::FewDistinct, 20000};
const Scenario FewUnique5 = {"FewUnique5", 5, false, Keys::FewDistinct, 10000};
const Scenario HighDup14 = {"HighDup14", 14, true, Keys::HighBytes, 20000};
const Scenario HighUnique5 = {"HighUnique5", 5, false, Keys::HighBytes, 20000};

// Each pair puts a 5-character index beside a 14-character one, so pages with different item sizes
// compete for the same slots.
INSTANTIATE_TEST_SUITE_P(Pairs, RandomisedIndex,
                         ::testing::Values(std::make_pair(RandomDup5, Ascending14),
                                           std::make_pair(RandomUnique5, Descending14),
                                           std::make_pair(FewUnique5, FewDup14),
                                           std::make_pair(HighUnique5, HighDup14)),
                         [](const ::testing::TestParamInfo<std::pair<Scenario, Scenario>>& i) {
                           return std::string(i.param.first.name) + "_" + i.param.second.name;
                         });

}  // namespace
