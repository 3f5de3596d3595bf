// Key insertion into a B-tree index of order 24: binary search on every page from the root
// down, insertion into a leaf, splits of full pages and a new root when the root splits.
#include <cstring>

#include "store/store.h"
#include "store/store_internal.h"

namespace {

struct Item {
  int32_t DataRecord;
  int32_t SubPage;
  uint8_t KeyLen;
  char Key[MaxKeyLen];
};

// A key of at most 14 bytes as two big-endian words, zero past its length: comparing the
// words orders keys as comparing their common bytes does, the shorter first when those agree
// and the longer one's rest is zero bytes, which the lengths then decide.
struct KeyWords {
  uint64_t high;
  uint64_t low;
};

// The mask keeping the first n (0-8) bytes of a big-endian word.
constexpr uint64_t FirstBytesMask(int n) {
  if (n >= 8) return ~uint64_t{0};
  if (n <= 0) return 0;
  return ~(~uint64_t{0} >> (8 * n));
}

// Per value of a key length byte the masks of the key's high and low word, a length above 14
// taken as 14 (as the comparison takes it), so that a comparison takes no branch on the length.
struct KeyMasks {
  uint64_t high[256];
  uint64_t low[256];
};

constexpr KeyMasks MakeKeyMasks() {
  KeyMasks m{};
  for (int len = 0; len < 256; ++len) {
    int used = len < MaxKeyLen ? len : MaxKeyLen;
    m.high[len] = FirstBytesMask(used);
    m.low[len] = FirstBytesMask(used - 8);
  }
  return m;
}

constexpr KeyMasks Masks = MakeKeyMasks();

// `key` points at 14 readable bytes (an item's key slot); only the first `len` count.
inline uint64_t HighWordOf(const uint8_t* key, uint8_t len) {
  uint64_t h;
  std::memcpy(&h, key, 8);
  return __builtin_bswap64(h) & Masks.high[len];
}

// The low word is read as bytes 6-13 and shifted, so nothing past the 14 bytes is touched.
inline uint64_t LowWordOf(const uint8_t* key, uint8_t len) {
  uint64_t l;
  std::memcpy(&l, key + MaxKeyLen - 8, 8);
  return (__builtin_bswap64(l) << 16) & Masks.low[len];
}

inline KeyWords WordsOf(const uint8_t* key, uint8_t len) {
  return KeyWords{HighWordOf(key, len), LowWordOf(key, len)};
}

// State of one AddKey call, passed down every level of its descent.
struct Insertion {
  IndexFileHandle* Index;
  int32_t DataRecord;
  TextArg Key = TextArg("", 0);
  KeyWords Words;  // the key, for the comparisons of the descent
  uint8_t Padded[MaxKeyLen];  // the key's characters, zeros after them
  Item CarriedItem;
  bool Carrying;
};

// CompareEntry for the new entry and an item of a page in memory form, the keys compared as
// words; the high word mostly decides, and the rest is looked at only when it does not.
inline int CompareWithItem(const Insertion& adding, const uint8_t* item) {
  uint8_t len = item[ItemKeyLenOffset];
  uint64_t high = HighWordOf(item + ItemKeyOffset, len);
  if (adding.Words.high != high) return adding.Words.high < high ? -1 : 1;
  uint64_t low = LowWordOf(item + ItemKeyOffset, len);
  if (adding.Words.low != low) return adding.Words.low < low ? -1 : 1;
  if (len > MaxKeyLen) len = MaxKeyLen;
  if (adding.Key.len != len) return adding.Key.len < len ? -1 : 1;
  int32_t itemRecord = LoadInt32(item + ItemRecordOffset);
  if (!adding.Index->AllowDuplicates || adding.DataRecord == itemRecord) return 0;
  return adding.DataRecord < itemRecord ? -1 : 1;
}

uint8_t ItemCount(const uint8_t* page) { return page[PageItemCountAt]; }
void SetItemCount(uint8_t* page, int count) { page[PageItemCountAt] = static_cast<uint8_t>(count); }
int32_t LeadPage(const uint8_t* page) { return LoadInt32(page + PageLeadPageAt); }
void SetLeadPage(uint8_t* page, int32_t n) { StoreInt32(page + PageLeadPageAt, n); }

TextArg ItemKey(const uint8_t* item) {
  uint8_t len = item[ItemKeyLenOffset];
  if (len > MaxKeyLen) len = MaxKeyLen;
  return TextArg(reinterpret_cast<const char*>(item + ItemKeyOffset), len);
}

Item ReadItem(const uint8_t* item) {
  Item it{};
  it.DataRecord = LoadInt32(item + ItemRecordOffset);
  it.SubPage = LoadInt32(item + ItemSubPageOffset);
  TextArg key = ItemKey(item);
  it.KeyLen = key.len;
  std::memcpy(it.Key, key.ch, key.len);
  return it;
}

void WriteItem(uint8_t* item, const Item& it) {
  StoreInt32(item + ItemRecordOffset, it.DataRecord);
  StoreInt32(item + ItemSubPageOffset, it.SubPage);
  item[ItemKeyLenOffset] = it.KeyLen;
  std::memcpy(item + ItemKeyOffset, it.Key, MaxKeyLen);
}

// Moves `count` items starting at item `from` so that they start at item `to`.
void MoveItems(uint8_t* dest, int to, const uint8_t* src, int from, int count) {
  if (count <= 0) return;
  std::memmove(MemItem(dest, to), MemItem(src, from), static_cast<size_t>(count) * MemItemBytes);
}

Item NewEntry(const Insertion& adding) {
  Item it{};
  it.DataRecord = adding.DataRecord;
  it.SubPage = 0;
  it.KeyLen = adding.Key.len;
  std::memcpy(it.Key, adding.Padded, MaxKeyLen);
  return it;
}

// Splits the full page P around position r: 24 items stay, the 25th of the 49 rises as the
// new carried item, 24 go to a new right-hand page Q.
void SplitPage(Insertion& adding, uint8_t* p, int r) {
  int32_t q = 0;
  uint8_t* qImage = AllocatePage(*adding.Index, q);
  Item rising;
  if (r < HalfPage) {
    rising = ReadItem(MemItem(p, HalfPage));
    MoveItems(p, r + 2, p, r + 1, HalfPage - 1 - r);
    WriteItem(MemItem(p, r + 1), adding.CarriedItem);
    MoveItems(qImage, 1, p, HalfPage + 1, HalfPage);
  } else if (r == HalfPage) {
    rising = adding.CarriedItem;
    MoveItems(qImage, 1, p, HalfPage + 1, HalfPage);
  } else {
    rising = ReadItem(MemItem(p, HalfPage + 1));
    MoveItems(qImage, 1, p, HalfPage + 2, r - HalfPage - 1);
    WriteItem(MemItem(qImage, r - HalfPage), adding.CarriedItem);
    MoveItems(qImage, r - HalfPage + 1, p, r + 1, PageItems - r);
  }
  SetItemCount(p, HalfPage);
  SetItemCount(qImage, HalfPage);
  SetLeadPage(qImage, rising.SubPage);
  rising.SubPage = q;
  adding.CarriedItem = rising;
  MarkDirty(qImage);
}

// The carried item goes after item r of page n.
void PlaceItem(Insertion& adding, int32_t n, int r) {
  uint8_t* p = FetchPage(*adding.Index, n);  // deeper levels may have pushed it out
  int count = ItemCount(p);
  if (count < PageItems) {
    SetItemCount(p, count + 1);
    MoveItems(p, r + 2, p, r + 1, count - r);
    WriteItem(MemItem(p, r + 1), adding.CarriedItem);
    adding.Carrying = false;
  } else {
    SplitPage(adding, p, r);
  }
  MarkDirty(p);
}

// Below a leaf (or in an empty index): the new entry is the item to place one level up.
void StartCarrying(Insertion& adding) {
  adding.Carrying = true;
  adding.CarriedItem = NewEntry(adding);
}

void DescendAndInsert(Insertion& adding, int32_t n) {
  if (n == 0) {
    StartCarrying(adding);
    return;
  }
  const uint8_t* page = FetchPage(*adding.Index, n);
  int low = 1;
  int high = ItemCount(page);
  int32_t below = LeadPage(page);
  while (low <= high) {
    int middle = (low + high) / 2;
    int c = CompareWithItem(adding, MemItem(page, middle));
    if (c == 0) {  // an equal entry is already in the index: the search would end here
      StoreOK = false;
      adding.Carrying = false;
      return;
    }
    if (c < 0) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  int r = high;
  if (r > 0) below = LoadInt32(MemItem(page, r) + ItemSubPageOffset);
  if (below == 0) {
    StartCarrying(adding);  // as the descent into page 0 would, without the call
  } else {
    DescendAndInsert(adding, below);
  }
  if (adding.Carrying) PlaceItem(adding, n, r);
}

void MakeNewRoot(Insertion& adding) {
  int32_t oldRoot = adding.Index->RootPage;
  uint8_t* root = AllocatePage(*adding.Index, adding.Index->RootPage);
  SetItemCount(root, 1);
  SetLeadPage(root, oldRoot);
  WriteItem(MemItem(root, 1), adding.CarriedItem);
  MarkDirty(root);
}

}  // namespace

void ClipKey(uint8_t& keyLen, uint8_t length) {
  if (keyLen > length) keyLen = length;
}

int CompareEntry(TextArg newKey, TextArg itemKey, int32_t newRecord, int32_t itemRecord,
                 bool allowDuplicates) {
  size_t common = newKey.len < itemKey.len ? newKey.len : itemKey.len;
  int c = common == 0 ? 0 : std::memcmp(newKey.ch, itemKey.ch, common);  // unsigned bytes
  if (c != 0) return c < 0 ? -1 : 1;
  if (newKey.len != itemKey.len) return newKey.len < itemKey.len ? -1 : 1;
  if (!allowDuplicates || newRecord == itemRecord) return 0;
  return newRecord < itemRecord ? -1 : 1;
}

void AddKeyRaw(IndexFileHandle& h, int32_t& dataRecord, uint8_t& keyLen, const char* keyChars) {
  EnterOp("AddKey");
  ClipKey(keyLen, h.KeyLength);
  if (keyLen > MaxKeyLen) keyLen = MaxKeyLen;  // only a damaged handle has a longer KeyLength
  StoreOK = true;
  Insertion adding;
  adding.Index = &h;
  adding.DataRecord = dataRecord;
  adding.Key = TextArg(keyChars, keyLen);
  std::memset(adding.Padded, 0, MaxKeyLen);
  std::memcpy(adding.Padded, keyChars, keyLen);
  adding.Words = WordsOf(adding.Padded, keyLen);
  adding.Carrying = false;
  DescendAndInsert(adding, h.RootPage);
  if (adding.Carrying) MakeNewRoot(adding);
  LeaveOp();
}
