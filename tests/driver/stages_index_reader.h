// A reader of index files written by the store, independent of its insertion code: it walks
// the pages from the root in key order and checks the tree's shape on the way, and a reference
// of the two keys, written from their definition.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "tests/driver/stages_fixture.h"

struct IndexEntry {
  std::string key;
  int32_t record;
  bool operator==(const IndexEntry& o) const { return key == o.key && record == o.record; }
};

// Entry order: keys as unsigned bytes, the shorter prefix first; equal keys by record number.
inline bool EntryBefore(const IndexEntry& a, const IndexEntry& b) {
  const std::basic_string<unsigned char> ka(a.key.begin(), a.key.end());
  const std::basic_string<unsigned char> kb(b.key.begin(), b.key.end());
  return std::tie(ka, a.record) < std::tie(kb, b.record);
}

inline std::ostream& operator<<(std::ostream& os, const IndexEntry& e) {
  return os << "(" << e.key << ", " << e.record << ")";
}

struct IndexContents {
  int keyLength = 0;
  size_t pageBytes = 0;
  size_t pages = 0;  // records behind the header
  int32_t root = 0;
  std::vector<IndexEntry> entries;  // in the order the tree holds them
};

class IndexReader {
 public:
  IndexReader(const Bytes& file, int keyLength) : file_(file), k_(keyLength) {}

  // Reads the whole index; records gtest failures for anything malformed.
  IndexContents Read() {
    IndexContents c;
    c.keyLength = k_;
    c.pageBytes = static_cast<size_t>(5 + 48 * (k_ + 9));
    if (file_.size() < c.pageBytes || file_.size() % c.pageBytes != 0) {
      ADD_FAILURE() << "index file of " << file_.size() << " bytes, pages of " << c.pageBytes;
      return c;
    }
    pageBytes_ = c.pageBytes;
    c.pages = file_.size() / c.pageBytes - 1;
    EXPECT_EQ(Int32At(file_, 0), -1);
    EXPECT_EQ(Int32At(file_, 4), 0);
    EXPECT_EQ(UInt16At(file_, 12), c.pageBytes);
    c.root = Int32At(file_, 8);
    seen_.assign(c.pages + 1, false);
    if (c.root != 0) Walk(c.root, true, 0, c.entries);
    for (size_t p = 1; p <= c.pages; ++p) EXPECT_TRUE(seen_[p]) << "page " << p << " unreachable";
    return c;
  }

 private:
  const Bytes& file_;
  int k_;
  size_t pageBytes_ = 0;
  std::vector<bool> seen_;
  int leafDepth_ = -1;

  void Walk(int32_t page, bool isRoot, int depth, std::vector<IndexEntry>& out) {
    if (page <= 0 || static_cast<size_t>(page) >= seen_.size() || seen_[static_cast<size_t>(page)]) {
      ADD_FAILURE() << "bad or repeated page number " << page;
      return;
    }
    seen_[static_cast<size_t>(page)] = true;
    size_t at = static_cast<size_t>(page) * pageBytes_;
    int count = file_[at];
    EXPECT_GE(count, isRoot ? 1 : 24) << "page " << page;
    EXPECT_LE(count, 48) << "page " << page;
    int32_t lead = Int32At(file_, at + 1);
    bool leaf = lead == 0;
    if (leaf) {
      if (leafDepth_ < 0) leafDepth_ = depth;
      EXPECT_EQ(depth, leafDepth_) << "leaves at different depths";
    } else {
      Walk(lead, false, depth + 1, out);
    }
    for (int i = 0; i < count; ++i) {
      size_t item = at + 5 + static_cast<size_t>(i) * static_cast<size_t>(k_ + 9);
      int32_t sub = Int32At(file_, item + 4);
      int len = file_[item + 8];
      EXPECT_LE(len, k_);
      std::string key(reinterpret_cast<const char*>(&file_[item + 9]), static_cast<size_t>(std::min(len, k_)));
      out.push_back({key, Int32At(file_, item)});
      if (leaf) {
        EXPECT_EQ(sub, 0) << "a leaf has no subtrees";
      } else {
        Walk(sub, false, depth + 1, out);
      }
    }
  }
};

// The keys, from their definition: cut, drop spaces, cut again; upper case for the name part.
inline std::string ReferenceKey1(const std::string& field) {
  std::string s;
  for (char c : field.substr(0, 30)) {
    if (c != ' ') s += c;
  }
  s = s.substr(0, 5);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

inline std::string ReferenceKey2(const std::string& first, const std::string& second) {
  std::string s;
  for (char c : second.substr(0, 9)) {
    if (c != ' ') s += c;
  }
  return s + ReferenceKey1(first);
}

// A text field of a record: the length byte (cut to `used`) and that many characters.
inline std::string FieldAt(const uint8_t* rec, size_t at, size_t used) {
  size_t len = std::min<size_t>(rec[at], used);
  return std::string(reinterpret_cast<const char*>(rec + at + 1), len);
}
