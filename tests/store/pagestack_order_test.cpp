// The page stack's choices on a long recorded sequence of fetches, allocations, changes and
// releases over two index files that share the 16 slots: which slot each operation used and the
// whole use order after it must be exactly those in tests/store/data/pagestack_choices.txt,
// which was written by the page stack that kept its use order as an array searched from the
// front. Setting WD_RECORD_PAGESTACK=<file> writes the sequence's choices there instead.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/store/store_fixture.h"

namespace {

// A fixed pseudo-random sequence, the same on every machine.
struct Lcg {
  uint32_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % bound;
  }
};

class PageStackOrder : public StoreTest {
 protected:
  // One line per operation: what it was, the slot it used, the use order after it.
  void Note(char op, int index, int32_t page, const uint8_t* image) {
    std::ostringstream line;
    line << op << ' ' << index << ' ' << page << ' ';
    if (image != nullptr) {
      line << (image - PageStack[0].Image) / static_cast<long>(sizeof(PageSlot)) + 1;
    } else {
      line << '-';
    }
    uint16_t order[PageStackSlots];
    PageUseOrderNow(order);
    line << " :";
    for (uint16_t s : order) line << ' ' << s;
    lines_.push_back(line.str());
  }

  std::vector<std::string> lines_;
};

TEST_F(PageStackOrder, SameSlotsAndUseOrderAsRecorded) {
  IndexFileHandle ix[2]{};
  MakeIndex(ix[0], "ONE.WD2", 5, 1);
  MakeIndex(ix[1], "TWO.WD2", 14, 1);
  std::vector<int32_t> pages[2];
  Lcg rng{2026};
  for (int step = 0; step < 600; ++step) {
    int k = static_cast<int>(rng.Next(2));
    uint32_t what = rng.Next(100);
    if (pages[k].empty() || what < 12) {
      int32_t n = 0;
      uint8_t* image = AllocatePage(ix[k], n);
      image[0] = static_cast<uint8_t>(n);
      MarkDirty(image);  // a page never marked would never reach its file
      pages[k].push_back(n);
      Note('A', k, n, image);
    } else if (what < 97) {
      // Mostly the recent pages, now and then any page of the file.
      size_t count = pages[k].size();
      size_t pick = what < 70 ? count - 1 - rng.Next(count < 6 ? static_cast<uint32_t>(count) : 6)
                              : rng.Next(static_cast<uint32_t>(count));
      uint8_t* image = FetchPage(ix[k], pages[k][pick]);
      if (what % 3 == 0) MarkDirty(image);
      Note('F', k, pages[k][pick], image);
    } else {
      ReleaseIndexPages(ix[k]);
      Note('R', k, 0, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectPageStackSound());
  }
  CloseIndex(ix[0]);
  CloseIndex(ix[1]);
  ASSERT_TRUE(StoreOK);

  std::ostringstream got;
  for (const std::string& l : lines_) got << l << '\n';
  if (const char* record = std::getenv("WD_RECORD_PAGESTACK")) {
    std::ofstream(record) << got.str();
    GTEST_SKIP() << "choices recorded in " << record;
  }
  std::ifstream in(std::string(WD_SOURCE_DIR) + "/tests/store/data/pagestack_choices.txt");
  ASSERT_TRUE(in.good()) << "the recorded choices are missing";
  std::vector<std::string> want;
  for (std::string l; std::getline(in, l);) want.push_back(l);
  ASSERT_EQ(want.size(), lines_.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(lines_[i], want[i]) << "operation " << i + 1;
}

}  // namespace
