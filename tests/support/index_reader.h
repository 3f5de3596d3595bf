// The tests' one reader of closed index files, independent of the store's insertion code: it
// walks the tree from the root in the header, checks the shape of every page and gives the
// entries in the order the tree holds them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

struct IndexEntry {
  std::string key;
  int32_t record;
  bool operator==(const IndexEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const IndexEntry& e) {
  return os << "(" << e.key << ", " << e.record << ")";
}

// The entry order: keys byte by byte as unsigned values, a prefix first; then, with duplicates
// allowed, the record numbers.
inline int CompareEntries(const IndexEntry& a, const IndexEntry& b, bool allowDuplicates) {
  size_t n = std::min(a.key.size(), b.key.size());
  for (size_t i = 0; i < n; ++i) {
    uint8_t x = static_cast<uint8_t>(a.key[i]), y = static_cast<uint8_t>(b.key[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.key.size() != b.key.size()) return a.key.size() < b.key.size() ? -1 : 1;
  if (!allowDuplicates || a.record == b.record) return 0;
  return a.record < b.record ? -1 : 1;
}

// The entry order of an index that allows duplicates, as a sort predicate.
inline bool EntryBefore(const IndexEntry& a, const IndexEntry& b) {
  return CompareEntries(a, b, true) < 0;
}

struct EntryLess {
  bool allowDuplicates;
  bool operator()(const IndexEntry& a, const IndexEntry& b) const {
    return CompareEntries(a, b, allowDuplicates) < 0;
  }
};

// One page of a file as read back.
struct FilePage {
  int count;
  int32_t lead;
  std::vector<IndexEntry> entries;
  std::vector<int32_t> subPages;
};

class IndexFileReader {
 public:
  IndexFileReader(const std::filesystem::path& path, uint8_t keyLength)
      : k_(keyLength), pageBytes_((keyLength + 9) * 48 + 5), bytes_(ReadBytes(path)) {}

  size_t PageCount() const { return bytes_.size() / pageBytes_; }  // header included
  int32_t Root() const { return Int32At(bytes_, 8); }

  void CheckHeader() const {
    ASSERT_GE(bytes_.size(), pageBytes_);
    ASSERT_EQ(bytes_.size() % pageBytes_, 0u) << "not a whole number of pages";
    EXPECT_EQ(Int32At(bytes_, 0), -1);
    EXPECT_EQ(Int32At(bytes_, 4), 0);
    EXPECT_EQ(UInt16At(bytes_, 12), pageBytes_);
    for (size_t i = 14; i < pageBytes_; ++i) ASSERT_EQ(bytes_[i], 0) << "header byte " << i;
  }

  FilePage Page(int32_t n) const {
    FilePage p;
    size_t at = static_cast<size_t>(n) * pageBytes_;
    p.count = bytes_.at(at);
    p.lead = Int32At(bytes_, at + 1);
    for (int i = 0; i < p.count && i < 48; ++i) {
      size_t item = at + 5 + static_cast<size_t>(i) * (k_ + 9);
      int len = bytes_.at(item + 8);
      EXPECT_LE(len, k_) << "page " << n << " item " << i + 1;
      len = std::min(len, int(k_));
      p.entries.push_back({std::string(reinterpret_cast<const char*>(&bytes_.at(item + 9)), len),
                           Int32At(bytes_, item)});
      p.subPages.push_back(Int32At(bytes_, item + 4));
    }
    return p;
  }

  // Walks the whole tree and checks it: root in the header, 24-48 items in every page but
  // the root (1-48), leaves at one depth, every page used exactly once, entries strictly
  // ascending in the entry order. Gives the entries in order.
  std::vector<IndexEntry> Entries(bool allowDuplicates) {
    std::vector<IndexEntry> out;
    CheckHeader();
    if (::testing::Test::HasFatalFailure()) return out;
    visited_.assign(PageCount(), false);
    leafDepth_ = -1;
    if (PageCount() == 1) {
      EXPECT_EQ(Root(), 0) << "an empty index has root 0";
      return out;
    }
    EXPECT_GE(Root(), 1);
    EXPECT_LT(Root(), static_cast<int32_t>(PageCount()));
    Walk(Root(), 0, true, out);
    for (size_t n = 1; n < PageCount(); ++n) EXPECT_TRUE(visited_[n]) << "page " << n << " unused";
    for (size_t i = 1; i < out.size(); ++i) {
      if (CompareEntries(out[i - 1], out[i], allowDuplicates) >= 0) {
        ADD_FAILURE() << "entries out of order at " << i << ": " << out[i - 1] << " " << out[i];
        break;
      }
    }
    return out;
  }

  // Items per page, level by level from the root (for shape checks).
  std::vector<std::vector<int>> CountsByLevel() const {
    std::vector<std::vector<int>> levels;
    std::vector<int32_t> current = {Root()};
    while (!current.empty() && current[0] != 0) {
      std::vector<int> counts;
      std::vector<int32_t> next;
      for (int32_t n : current) {
        FilePage p = Page(n);
        counts.push_back(p.count);
        if (p.lead != 0) {
          next.push_back(p.lead);
          for (int32_t s : p.subPages) next.push_back(s);
        }
      }
      levels.push_back(counts);
      current = next;
    }
    return levels;
  }

 private:
  void Walk(int32_t n, int depth, bool isRoot, std::vector<IndexEntry>& out) {
    if (n < 1 || n >= static_cast<int32_t>(PageCount())) {
      ADD_FAILURE() << "page number " << n << " outside the file";
      return;
    }
    if (visited_[n]) {
      ADD_FAILURE() << "page " << n << " is reached twice";
      return;
    }
    visited_[n] = true;
    FilePage p = Page(n);
    if (isRoot) {
      EXPECT_GE(p.count, 1) << "root page " << n;
    } else {
      EXPECT_GE(p.count, 24) << "page " << n;
    }
    EXPECT_LE(p.count, 48) << "page " << n;
    bool leaf = p.lead == 0;
    if (leaf) {
      if (leafDepth_ < 0) leafDepth_ = depth;
      EXPECT_EQ(depth, leafDepth_) << "leaf " << n << " at another depth";
      for (size_t i = 0; i < p.entries.size(); ++i) {
        EXPECT_EQ(p.subPages[i], 0) << "leaf " << n << " item " << i + 1;
        out.push_back(p.entries[i]);
      }
      return;
    }
    Walk(p.lead, depth + 1, false, out);
    for (size_t i = 0; i < p.entries.size(); ++i) {
      out.push_back(p.entries[i]);
      if (p.subPages[i] == 0) {
        ADD_FAILURE() << "inner page " << n << " item " << i + 1 << " has no sub-page";
        continue;
      }
      Walk(p.subPages[i], depth + 1, false, out);
    }
  }

  uint8_t k_;
  size_t pageBytes_;
  std::vector<uint8_t> bytes_;
  std::vector<bool> visited_;
  int leafDepth_ = -1;
};

// A whole index in brief: its root, its pages behind the header and its entries in order,
// checked on the way (duplicate keys allowed, ordered by record number).
struct IndexContents {
  int32_t root = 0;
  size_t pages = 0;
  std::vector<IndexEntry> entries;
};

inline IndexContents ReadIndex(const std::filesystem::path& path, uint8_t keyLength) {
  IndexFileReader reader(path, keyLength);
  IndexContents c;
  c.entries = reader.Entries(true);
  if (::testing::Test::HasFatalFailure()) return c;
  c.root = reader.Root();
  c.pages = reader.PageCount() == 0 ? 0 : reader.PageCount() - 1;
  return c;
}
