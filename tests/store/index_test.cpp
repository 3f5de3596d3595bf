// Index files and the page stack: file layout, page forms, least-recently-used replacement,
// write-back, and two open indexes sharing the 16 slots.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"
#include "tests/support/index_reader.h"

namespace {

class IndexTest : public StoreTest {
 protected:
  static void AddEntry(IndexFileHandle& ix, const std::string& key, int32_t record) {
    Text<14> k = MakeText<14>(key.c_str());
    AddKey(ix, record, k);
  }

  static int SlotsOf(const IndexFileHandle& ix) {
    int n = 0;
    for (const PageSlot& s : PageStack) n += s.Owner == &ix;
    return n;
  }

  static int DirtySlotsOf(const IndexFileHandle& ix) {
    int n = 0;
    for (const PageSlot& s : PageStack) n += s.Owner == &ix && s.Dirty;
    return n;
  }
};

class EmptyIndexLayout : public IndexTest, public ::testing::WithParamInterface<int> {};

TEST_P(EmptyIndexLayout, ClosedRightAfterMakeIndex) {
  uint8_t k = static_cast<uint8_t>(GetParam());
  IndexFileHandle ix{};
  ix.RootPage = 99;
  MakeIndex(ix, "INDEX.WD2", k, 1);
  EXPECT_TRUE(StoreOK);
  EXPECT_EQ(ix.RootPage, 0);
  EXPECT_EQ(ix.KeyLength, k);
  EXPECT_EQ(ix.Data.RecSize, PageBytesFor(k));
  EXPECT_EQ(FileRecCount(ix.Data), 1);
  CloseIndex(ix);
  EXPECT_EQ(OpDepth, 0);

  std::vector<uint8_t> expected(PageBytesFor(k), 0);
  expected[0] = expected[1] = expected[2] = expected[3] = 0xFF;
  expected[12] = static_cast<uint8_t>(PageBytesFor(k) & 0xFF);
  expected[13] = static_cast<uint8_t>(PageBytesFor(k) >> 8);
  EXPECT_EQ(ReadBytes(Path("INDEX.WD2")), expected);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, EmptyIndexLayout, ::testing::Range(0, 15));

TEST_F(IndexTest, PageSizesOfTheKeyLengths) {
  EXPECT_EQ(PageBytesFor(5), 677);
  EXPECT_EQ(PageBytesFor(14), 1109);
  EXPECT_EQ(PageBytesFor(0), 437);
  EXPECT_EQ(MemPageBytes, 1109);
}

TEST_F(IndexTest, DuplicatesFlagIsAnyNonZeroValue) {
  IndexFileHandle a{}, b{};
  MakeIndex(a, "A.WD2", 5, 7);
  MakeIndex(b, "B.WD2", 5, 0);
  EXPECT_TRUE(a.AllowDuplicates);
  EXPECT_FALSE(b.AllowDuplicates);
  CloseIndex(a);
  CloseIndex(b);
}

TEST_F(IndexTest, MakeIndexReplacesAnExistingFile) {
  WriteBytes(Path("INDEX.WD2"), std::vector<uint8_t>(10000, 7));
  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  CloseIndex(ix);
  EXPECT_EQ(ReadBytes(Path("INDEX.WD2")).size(), 677u);
}

TEST_F(IndexTest, FirstEntryMakesPageOneTheRoot) {
  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX1.WD2", 5, 1);
  AddEntry(ix, "ABC", 42);
  EXPECT_TRUE(StoreOK);
  EXPECT_EQ(ix.RootPage, 1);
  EXPECT_EQ(WrittenBytes("INDEX1.WD2").size(), 677u) << "pages reach the disk at close";
  CloseIndex(ix);

  std::vector<uint8_t> b = ReadBytes(Path("INDEX1.WD2"));
  ASSERT_EQ(b.size(), 2u * 677);
  EXPECT_EQ(Int32At(b, 8), 1);  // the root in the header
  const size_t p = 677;
  EXPECT_EQ(b[p + 0], 1);            // ItemCount
  EXPECT_EQ(Int32At(b, p + 1), 0);   // LeadPage
  EXPECT_EQ(Int32At(b, p + 5), 42);  // DataRecord
  EXPECT_EQ(Int32At(b, p + 9), 0);   // SubPage
  EXPECT_EQ(b[p + 13], 3);           // key length
  EXPECT_EQ(std::string(b.begin() + p + 14, b.begin() + p + 17), "ABC");
  EXPECT_EQ(b[p + 19], 0);  // item 2 begins 14 bytes after item 1 (fresh slot)
}

TEST_F(IndexTest, TouchSlotMovesTheSlotToTheEnd) {
  TouchSlot(5);
  TouchSlot(1);
  TouchSlot(16);
  uint16_t now[PageStackSlots];
  PageUseOrderNow(now);
  std::vector<uint16_t> order(now, now + PageStackSlots);
  EXPECT_EQ(order, (std::vector<uint16_t>{2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 5, 1, 16}));
}

// Fills the meaningful bytes of a memory page at random, keys of up to k characters.
void RandomPage(uint8_t* image, uint8_t k, std::mt19937& rng) {
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < MemPageBytes; ++i) image[i] = static_cast<uint8_t>(byte(rng));
  image[0] = static_cast<uint8_t>(1 + rng() % 48);
  for (int i = 1; i <= PageItems; ++i) MemItem(image, i)[ItemKeyLenOffset] = rng() % (k + 1);
}

// The meaningful part of a memory page: count, lead, and every item up to its key's end.
std::vector<uint8_t> Meaning(const uint8_t* image) {
  std::vector<uint8_t> m(image, image + PageHeadBytes);
  for (int i = 1; i <= PageItems; ++i) {
    const uint8_t* item = MemItem(image, i);
    m.insert(m.end(), item, item + ItemKeyOffset + item[ItemKeyLenOffset]);
  }
  return m;
}

class PageForms : public IndexTest, public ::testing::WithParamInterface<int> {};

TEST_P(PageForms, PackAndUnpackInPlace) {
  uint8_t k = static_cast<uint8_t>(GetParam());
  std::mt19937 rng(1000 + k);
  uint8_t image[MemPageBytes];
  RandomPage(image, k, rng);
  std::vector<uint8_t> before(image, image + MemPageBytes);

  PackPage(image, k);
  const int itemBytes = k + 9;
  EXPECT_EQ(image[0], before[0]);
  EXPECT_EQ(std::vector<uint8_t>(image + 1, image + 5),
            std::vector<uint8_t>(&before[1], &before[5]));
  for (int i = 1; i <= PageItems; ++i) {
    const uint8_t* file = image + PageHeadBytes + (i - 1) * itemBytes;
    const uint8_t* mem = before.data() + PageHeadBytes + (i - 1) * MemItemBytes;
    ASSERT_EQ(std::vector<uint8_t>(file, file + itemBytes),
              std::vector<uint8_t>(mem, mem + itemBytes))
        << "item " << i;
  }
  if (k == MaxKeyLen) {
    EXPECT_EQ(std::vector<uint8_t>(image, image + MemPageBytes), before) << "nothing to do";
  }

  UnpackPage(image, k);
  EXPECT_EQ(Meaning(image), Meaning(before.data()));
}

// Unpacking writes exactly the items' bytes: the rest of each 23-byte slot keeps what it held.
// Those bytes are never read as part of a key, but a page later made in the slot (for an
// index of another key length, too) writes them to its file, so they must not change.
TEST_P(PageForms, UnpackWritesOnlyTheItems) {
  uint8_t k = static_cast<uint8_t>(GetParam());
  std::mt19937 rng(3000 + k);
  uint8_t image[MemPageBytes];
  for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
  std::vector<uint8_t> before(image, image + MemPageBytes);
  UnpackPage(image, k);
  const int itemBytes = k + 9;
  for (int i = 1; i <= PageItems; ++i) {
    const uint8_t* mem = MemItem(image, i);
    const uint8_t* file = before.data() + PageHeadBytes + (i - 1) * itemBytes;
    ASSERT_EQ(std::vector<uint8_t>(mem, mem + itemBytes),
              std::vector<uint8_t>(file, file + itemBytes))
        << "item " << i;
    size_t at = static_cast<size_t>(mem - image);
    for (int j = itemBytes; j < MemItemBytes; ++j)
      ASSERT_EQ(image[at + j], before[at + j]) << "item " << i << " byte " << j << " of its slot";
  }
}

// A page made straight from its file form (the read from the file layer's block) leaves every
// byte of the slot as a read of the file form into the slot and an unpack in place do, the
// slot's earlier bytes included: they reach the file of a page later made in the slot. The file
// form lies at the very end of its buffer, so that a read past it is caught (ASan build).
TEST_P(PageForms, UnpackFromTheFileFormAsAReadAndAnUnpackInPlace) {
  uint8_t k = static_cast<uint8_t>(GetParam());
  std::mt19937 rng(4000 + k);
  const size_t fileBytes = PageBytesFor(k);
  for (int round = 0; round < 3; ++round) {
    std::vector<uint8_t> file(fileBytes);
    for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
    uint8_t old[MemPageBytes];
    for (uint8_t& b : old) b = static_cast<uint8_t>(rng());

    uint8_t expected[MemPageBytes];
    std::memcpy(expected, old, MemPageBytes);
    std::memcpy(expected, file.data(), fileBytes);
    UnpackPage(expected, k);

    uint8_t made[MemPageBytes];
    std::memcpy(made, old, MemPageBytes);
    UnpackPageFrom(made, file.data(), k);
    for (int at = 0; at < MemPageBytes; ++at)
      ASSERT_EQ(made[at], expected[at]) << "key length " << int(k) << ", byte " << at;
  }
}

// A page written back through its slot and fetched again is the same page.
TEST_P(PageForms, WrittenBackAndFetchedAgain) {
  uint8_t k = static_cast<uint8_t>(GetParam());
  std::mt19937 rng(2000 + k);
  IndexFileHandle ix{}, other{};
  MakeIndex(ix, "INDEX.WD2", k, 1);
  MakeIndex(other, "OTHER.WD2", 14, 1);
  int32_t page = 0;
  uint8_t* image = AllocatePage(ix, page);
  EXPECT_EQ(page, 1) << "the first page of a new index is page 1";
  RandomPage(image, k, rng);
  std::vector<uint8_t> meaning = Meaning(image);
  MarkDirty(image);

  for (int i = 0; i < PageStackSlots; ++i) {  // 16 more pages push page 1 out
    int32_t n = 0;
    MarkDirty(AllocatePage(other, n));
  }
  EXPECT_EQ(SlotsOf(ix), 0);
  EXPECT_EQ(WrittenBytes("INDEX.WD2").size(), 2u * PageBytesFor(k));

  const uint8_t* back = FetchPage(ix, 1);
  EXPECT_EQ(Meaning(back), meaning);
  CloseIndex(ix);
  CloseIndex(other);
}

INSTANTIATE_TEST_SUITE_P(KeyLengths, PageForms, ::testing::Range(0, 15));

TEST_F(IndexTest, SeventeenthPageTakesTheLeastRecentlyUsedSlot) {
  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX.WD2", 14, 1);
  uint8_t* images[17];
  for (int p = 1; p <= 16; ++p) {
    int32_t n = 0;
    images[p] = AllocatePage(ix, n);
    ASSERT_EQ(n, p);
    images[p][0] = static_cast<uint8_t>(p);
    MarkDirty(images[p]);
  }
  FetchPage(ix, 1);  // page 1 becomes the most recently used; page 2 is now the oldest

  uint32_t writes = FaultOpsSeen(FaultWrite);
  int32_t n = 0;
  uint8_t* seventeen = AllocatePage(ix, n);
  EXPECT_EQ(n, 17);
  EXPECT_EQ(seventeen, images[2]) << "the slot of page 2 is taken";
  EXPECT_EQ(FaultOpsSeen(FaultWrite), writes + 1) << "dirty page 2 is written back first";
  std::vector<uint8_t> b = WrittenBytes("INDEX.WD2");
  ASSERT_EQ(b.size(), 3u * 1109);
  EXPECT_EQ(b[2 * 1109], 2);
  MarkDirty(seventeen);

  // Page 2 comes back clean (into the slot of page 3, now the oldest) and, once every other
  // page has been used after it, its slot is taken again without a write.
  uint32_t reads = FaultOpsSeen(FaultRead);
  uint8_t* two = FetchPage(ix, 2);
  EXPECT_EQ(two, images[3]);
  EXPECT_EQ(two[0], 2);
  EXPECT_EQ(FaultOpsSeen(FaultRead), reads + 1);
  for (int p : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}) FetchPage(ix, p);
  EXPECT_EQ(FaultOpsSeen(FaultRead), reads + 1) << "pages in the stack are not read";
  writes = FaultOpsSeen(FaultWrite);
  int32_t m = 0;
  uint8_t* eighteen = AllocatePage(ix, m);
  EXPECT_EQ(m, 18);
  EXPECT_EQ(eighteen, two);
  EXPECT_EQ(FaultOpsSeen(FaultWrite), writes) << "a clean page is not written back";
  MarkDirty(eighteen);
  ExpectPageStackSound();
  CloseIndex(ix);
}

TEST_F(IndexTest, FetchOfAPageInTheStackReadsNothing) {
  IndexFileHandle ix{};
  MakeIndex(ix, "INDEX.WD2", 5, 1);
  for (int r = 1; r <= 200; ++r) AddEntry(ix, "K" + std::to_string(r % 37), r);
  EXPECT_EQ(FaultOpsSeen(FaultRead), 0u) << "a small index lives in the stack";
  CloseIndex(ix);
}

TEST_F(IndexTest, TwoIndexesShareTheStack) {
  IndexFileHandle a{}, b{};
  MakeIndex(a, "INDEX1.WD2", 5, 1);
  MakeIndex(b, "INDEX2.WD2", 14, 1);
  std::vector<IndexEntry> expectA, expectB;
  for (int32_t r = 1; r <= 3000; ++r) {
    std::string ka = "K" + std::to_string((r * 7919) % 1000);
    std::string kb = std::to_string(10000 + (r * 104729) % 5000) + "SMITH";
    AddEntry(a, ka, r);
    ASSERT_TRUE(StoreOK);
    AddEntry(b, kb, r);
    ASSERT_TRUE(StoreOK);
    expectA.push_back({ka.substr(0, 5), r});
    expectB.push_back({kb, r});
    if (r % 250 == 0) ExpectPageStackSound();
  }
  EXPECT_GT(SlotsOf(a), 0);
  EXPECT_GT(SlotsOf(b), 0);
  EXPECT_EQ(SlotsOf(a) + SlotsOf(b), PageStackSlots);

  // Closing A writes A's dirty pages and its header, and nothing of B. B stays open, so its
  // file is compared as the file layer has it (what the layer holds back written out first):
  // a page of B handed over during A's close would change it.
  PageSlot before[PageStackSlots];
  std::copy(PageStack, PageStack + PageStackSlots, before);
  uint16_t now[PageStackSlots];
  PageUseOrderNow(now);
  std::vector<uint16_t> orderBefore(now, now + PageStackSlots);
  int dirtyA = DirtySlotsOf(a);
  ASSERT_GT(DirtySlotsOf(b), 0) << "B must hold dirty pages for its file to be at stake";
  std::vector<uint8_t> fileB = WrittenBytes("INDEX2.WD2");
  ASSERT_GT(fileB.size(), size_t(PageBytesFor(14))) << "B's pushed-out pages are in its file";
  uint32_t writes = FaultOpsSeen(FaultWrite);
  CloseIndex(a);
  EXPECT_EQ(FaultOpsSeen(FaultWrite), writes + dirtyA + 1);
  EXPECT_EQ(WrittenBytes("INDEX2.WD2"), fileB);
  EXPECT_EQ(SlotsOf(a), 0);
  for (int s = 0; s < PageStackSlots; ++s) {
    if (before[s].Owner != &b) continue;
    EXPECT_EQ(PageStack[s].Owner, &b);
    EXPECT_EQ(PageStack[s].PageNumber, before[s].PageNumber);
    EXPECT_EQ(PageStack[s].Dirty, before[s].Dirty);
    EXPECT_EQ(std::memcmp(PageStack[s].Image, before[s].Image, MemPageBytes), 0);
  }
  PageUseOrderNow(now);
  EXPECT_EQ(std::vector<uint16_t>(now, now + PageStackSlots), orderBefore);
  ExpectPageStackSound();

  // B goes on using the slots A left.
  for (int32_t r = 3001; r <= 3500; ++r) {
    std::string kb = std::to_string(10000 + (r * 104729) % 5000) + "JONES";
    AddEntry(b, kb, r);
    expectB.push_back({kb, r});
  }
  CloseIndex(b);
  EXPECT_EQ(SlotsOf(b), 0);

  std::sort(expectA.begin(), expectA.end(), EntryLess{true});
  std::sort(expectB.begin(), expectB.end(), EntryLess{true});
  IndexFileReader readA(Path("INDEX1.WD2"), 5);
  EXPECT_EQ(readA.Entries(true), expectA);
  IndexFileReader readB(Path("INDEX2.WD2"), 14);
  EXPECT_EQ(readB.Entries(true), expectB);
}

TEST_F(IndexTest, RefusedEntryLeavesACleanPageClean) {
  IndexFileHandle a{}, other{};
  MakeIndex(a, "INDEX1.WD2", 5, 0);
  for (int r = 1; r <= 100; ++r) AddEntry(a, "K" + std::to_string(1000 + r), r);
  MakeIndex(other, "OTHER.WD2", 14, 1);
  for (int r = 1; r <= 2000; ++r) AddEntry(other, "SAME", r);
  ASSERT_EQ(SlotsOf(a), 0) << "A's pages have been pushed out";
  std::vector<uint8_t> fileA = WrittenBytes("INDEX1.WD2");

  AddEntry(a, "K1050", 555);
  EXPECT_FALSE(StoreOK);
  EXPECT_GT(SlotsOf(a), 0);
  EXPECT_EQ(DirtySlotsOf(a), 0) << "nothing was changed, nothing marked";
  AddEntry(a, "K1001", 556);  // an equal key in the leftmost leaf
  EXPECT_FALSE(StoreOK);
  EXPECT_EQ(DirtySlotsOf(a), 0);
  CloseIndex(a);
  std::vector<uint8_t> after = ReadBytes(Path("INDEX1.WD2"));
  // Only the header changed: the root reached it at close.
  ASSERT_EQ(after.size(), fileA.size());
  EXPECT_TRUE(std::equal(after.begin() + 677, after.end(), fileA.begin() + 677));
  CloseIndex(other);
}

}  // namespace
