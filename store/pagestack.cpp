// The page stack: 16 slots of index pages in memory form, shared by every open index file,
// written back when their slot is taken (least recently used first) or the index is closed.
#include <array>
#include <cstring>
#include <utility>

#include "store/store.h"
#include "store/store_internal.h"

namespace {

PageSlot& Slot(uint16_t s) { return PageStack[s - 1]; }

// Which slot holds which page: chains of slot numbers by a hash of (index, page), so that a
// fetch finds its page without going through all 16 slots. A slot is in the map exactly while
// it holds a page.
constexpr int MapBuckets = 64;
uint8_t MapHead[MapBuckets];          // first slot number of each chain, 0 = none
uint8_t MapNext[PageStackSlots + 1];  // the next slot number in the chain
uint8_t MapBucket[PageStackSlots + 1];  // the chain a mapped slot is in
bool Mapped[PageStackSlots + 1];

int BucketOf(const IndexFileHandle* h, int32_t page) {
  auto p = reinterpret_cast<uintptr_t>(h);
  uint32_t mix = static_cast<uint32_t>(page) * 2654435761u ^ static_cast<uint32_t>(p >> 4);
  return static_cast<int>(mix & (MapBuckets - 1));
}

void Unmap(uint16_t s) {
  if (!Mapped[s]) return;
  uint8_t* link = &MapHead[MapBucket[s]];
  while (*link != 0 && *link != s) link = &MapNext[*link];
  if (*link == s) *link = MapNext[s];
  Mapped[s] = false;
}

void Map(uint16_t s) {
  int b = BucketOf(Slot(s).Owner, Slot(s).PageNumber);
  MapNext[s] = MapHead[b];
  MapHead[b] = static_cast<uint8_t>(s);
  MapBucket[s] = static_cast<uint8_t>(b);
  Mapped[s] = true;
}

uint16_t SlotHolding(const IndexFileHandle& h, int32_t page) {
  for (uint8_t s = MapHead[BucketOf(&h, page)]; s != 0; s = MapNext[s]) {
    if (Slot(s).Owner == &h && Slot(s).PageNumber == page) return s;
  }
  return 0;
}

// The use order: a ring of slot numbers through 0, so that touching a slot and finding the
// least recently used one take no search. UseNewer[0] is the least recently used slot,
// UseOlder[0] the most recently used one.
uint8_t UseNewer[PageStackSlots + 1];
uint8_t UseOlder[PageStackSlots + 1];

uint16_t LeastRecentlyUsedSlot() { return UseNewer[0]; }

// TouchSlot of a slot number (1-16) the page stack itself holds.
inline void MoveToNewest(uint16_t slot) {
  if (UseOlder[0] == slot) return;  // already the most recently used
  UseNewer[UseOlder[slot]] = UseNewer[slot];
  UseOlder[UseNewer[slot]] = UseOlder[slot];
  uint8_t newest = UseOlder[0];
  UseNewer[newest] = static_cast<uint8_t>(slot);
  UseOlder[slot] = newest;
  UseNewer[slot] = 0;
  UseOlder[0] = static_cast<uint8_t>(slot);
}

// Writes a dirty slot's page to its owner's file, in the file form of that index.
void WriteBackSlot(PageSlot& slot) {
  PackPage(slot.Image, slot.Owner->KeyLength);
  PutRec(slot.Owner->Data, slot.PageNumber, slot.Image);
  slot.Dirty = false;
}

void TakeSlot(uint16_t s) {
  PageSlot& slot = Slot(s);
  if (slot.Dirty && slot.Owner != nullptr) WriteBackSlot(slot);
}

void AssignSlot(uint16_t s, IndexFileHandle& h, int32_t page) {
  PageSlot& slot = Slot(s);
  Unmap(s);
  slot.Owner = &h;
  slot.PageNumber = page;
  slot.Dirty = false;
  Map(s);
  MoveToNewest(s);
}

}  // namespace

void ResetPageMap() {
  for (uint8_t& head : MapHead) head = 0;
  for (int s = 0; s <= PageStackSlots; ++s) {
    MapNext[s] = 0;
    MapBucket[s] = 0;
    Mapped[s] = false;
  }
}

void ResetPageUseOrder() {
  for (int s = 0; s <= PageStackSlots; ++s) {
    UseNewer[s] = static_cast<uint8_t>((s + 1) % (PageStackSlots + 1));
    UseOlder[s] = static_cast<uint8_t>((s + PageStackSlots) % (PageStackSlots + 1));
  }
}

void TouchSlot(uint16_t slot) {
  if (slot < 1 || slot > PageStackSlots) return;  // not a slot number
  MoveToNewest(slot);
}

void PageUseOrderNow(uint16_t (&order)[PageStackSlots]) {
  uint8_t s = UseNewer[0];
  for (int i = 0; i < PageStackSlots; ++i, s = UseNewer[s]) order[i] = s;
}

namespace {

// The item moves of one key length. The item size is a constant here, and an item moves as
// two or three 8-byte words that overlap inside it, all loaded before any is stored, so a move
// may overlap its source and is a handful of register loads and stores instead of a library
// call: a page read or written moves 48 items, which is most of the index rebuild's work
// outside the file layer. Exactly the item's bytes are written: the bytes after them in a
// slot, though never read as part of a key, reach the file of a page later made in that slot.
template <int Bytes>
void MoveItem(uint8_t* to, const uint8_t* from) {
  static_assert(Bytes >= 9 && Bytes <= 24, "an item has 9 to 23 bytes");
  uint64_t head, middle, tail;
  std::memcpy(&head, from, 8);
  if constexpr (Bytes > 16) std::memcpy(&middle, from + 8, 8);
  std::memcpy(&tail, from + Bytes - 8, 8);
  std::memcpy(to, &head, 8);
  if constexpr (Bytes > 16) std::memcpy(to + 8, &middle, 8);
  std::memcpy(to + Bytes - 8, &tail, 8);
}

// An item of fewer than 16 bytes moved upward as one 16-byte word: the bytes it writes past
// the item are the start of the next item's place, which that item's move writes over, and
// they lie before the next item's source (16 - Bytes < 23 - Bytes), so a move in place reads
// every source before it is overwritten. Not for the last item, whose place ends the page.
template <int Bytes>
void MoveItemSpillingUp(uint8_t* to, const uint8_t* from) {
  static_assert(Bytes < 16, "the word must hold the item");
  uint8_t word[16];
  std::memcpy(word, from, 16);
  std::memcpy(to, word, 16);
}

// Upward, so that in place (to == from) every destination lies at or before its source; into
// another buffer the items come out the same. The 48 moves are unrolled: with the offsets
// constant each is its loads and stores alone.
template <int K>
void PackItems(uint8_t* to, const uint8_t* from) {
  constexpr int bytes = ItemBytesFor(K);
#pragma GCC unroll 48
  for (int i = 1; i <= PageItems; ++i) {
    uint8_t* place = to + PageHeadBytes + (i - 1) * bytes;
    if constexpr (bytes < 16) {
      if (i < PageItems) {
        MoveItemSpillingUp<bytes>(place, MemItem(from, i));
        continue;
      }
    }
    MoveItem<bytes>(place, MemItem(from, i));
  }
}

// Downward, so every destination lies at or after its source.
template <int K>
void UnpackItems(uint8_t* image) {
  constexpr int bytes = ItemBytesFor(K);
#pragma GCC unroll 48
  for (int i = PageItems; i >= 1; --i) {
    MoveItem<bytes>(MemItem(image, i), image + PageHeadBytes + (i - 1) * bytes);
  }
}

using ItemMoves = void (*)(uint8_t*);
using PackMoves = void (*)(uint8_t*, const uint8_t*);

template <int... K>
constexpr std::array<PackMoves, sizeof...(K)> PackTable(std::integer_sequence<int, K...>) {
  return {PackItems<K>...};
}
template <int... K>
constexpr std::array<ItemMoves, sizeof...(K)> UnpackTable(std::integer_sequence<int, K...>) {
  return {UnpackItems<K>...};
}

// One entry per key length below the memory form's 14, which needs no conversion.
constexpr auto Pack = PackTable(std::make_integer_sequence<int, MaxKeyLen>());
constexpr auto Unpack = UnpackTable(std::make_integer_sequence<int, MaxKeyLen>());

}  // namespace

void PackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength < MaxKeyLen) Pack[keyLength](image, image);
}

void UnpackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength < MaxKeyLen) Unpack[keyLength](image);
}

namespace {

// Reading a page into its slot and unpacking it there leaves in each byte of the slot below the
// file form's length the file's byte at that offset, except in the items' own bytes, which the
// unpack fills from their file places; above that length the items' bytes and, between them,
// what the slot held before. Item I is made straight from the file form at `from` so: its own
// bytes, then the bytes behind it up to the next item (the file's bytes at those offsets, where
// the file form reaches them). A 16-byte word moves where the bytes it writes beyond its part
// are written again right after (by the part behind it, or by the next item), and it reads only
// bytes of the file form.
template <int K, int I>
void UnpackItemFrom(uint8_t* image, const uint8_t* from) {
  constexpr int bytes = ItemBytesFor(K);
  constexpr int fileBytes = PageBytesFor(K);
  constexpr int place = PageHeadBytes + (I - 1) * MemItemBytes;
  constexpr int source = PageHeadBytes + (I - 1) * bytes;
  constexpr int behind = place + bytes;  // the bytes behind the item, up to the next one
  constexpr int next = place + MemItemBytes;
  constexpr int behindEnd = next < fileBytes ? next : fileBytes;
  static_assert(bytes < 16, "the word must hold the item");
  if constexpr (behindEnd == next && source + 16 <= fileBytes) {
    MoveItemSpillingUp<bytes>(image + place, from + source);
  } else {
    MoveItem<bytes>(image + place, from + source);
  }
  if constexpr (I < PageItems && behind + 16 <= fileBytes) {
    uint8_t word[16];
    std::memcpy(word, from + behind, 16);
    std::memcpy(image + behind, word, 16);
  } else if constexpr (behind < fileBytes) {
    std::memcpy(image + behind, from + behind, behindEnd - behind);
  }
}

template <int K, int... I>
void UnpackItemsFrom(uint8_t* image, const uint8_t* from, std::integer_sequence<int, I...>) {
  (UnpackItemFrom<K, I + 1>(image, from), ...);
}

// The slot's bytes after a read of the file form at `from` into it and an unpack in place.
template <int K>
void UnpackPageFromK(uint8_t* image, const uint8_t* from) {
  if constexpr (ItemBytesFor(K) < 16) {
    std::memcpy(image, from, PageHeadBytes);
    UnpackItemsFrom<K>(image, from, std::make_integer_sequence<int, PageItems>());
  } else {
    std::memcpy(image, from, PageBytesFor(K));
    if constexpr (K < MaxKeyLen) UnpackItems<K>(image);
  }
}

using UnpackFromMoves = void (*)(uint8_t*, const uint8_t*);

template <int... K>
constexpr std::array<UnpackFromMoves, sizeof...(K)> UnpackFromTable(
    std::integer_sequence<int, K...>) {
  return {UnpackPageFromK<K>...};
}

// One entry per key length, 0 to 14.
constexpr auto UnpackFrom = UnpackFromTable(std::make_integer_sequence<int, MaxKeyLen + 1>());

}  // namespace

void UnpackPageFrom(uint8_t* image, const uint8_t* from, uint8_t keyLength) {
  if (keyLength <= MaxKeyLen) UnpackFrom[keyLength](image, from);
}

namespace {

// The file form of a page in memory form, made in `to` (the slot stays as it is): the same
// bytes as PackPage in place.
void PackPageInto(uint8_t* to, const uint8_t* image, uint8_t keyLength) {
  if (keyLength >= MaxKeyLen) {
    std::memcpy(to, image, PageBytesFor(MaxKeyLen));
    return;
  }
  std::memcpy(to, image, PageHeadBytes);
  Pack[keyLength](to, image);
}

// Takes a slot for a page to be read into it. A dirty page is packed straight into its place in
// the file layer's block where the file layer allows that: the slot then keeps its memory form
// instead of the packed one, but the read that follows overwrites every byte the pack in place
// would have changed (the pack changes at most the first bytes of the smaller form, a read
// fills at least those). Elsewhere (a fault installed, a block not held) as every write-back.
void TakeSlotForRead(uint16_t s) {
  PageSlot& slot = Slot(s);
  if (!slot.Dirty || slot.Owner == nullptr) return;
  uint8_t* place = DosQuickWriteBegin(slot.Owner->Data.File, slot.PageNumber);
  if (place == nullptr) {
    WriteBackSlot(slot);
    return;
  }
  PackPageInto(place, slot.Image, slot.Owner->KeyLength);
  DosQuickWriteDone();
  StoreError = DosOK;  // as PutRec leaves it
  slot.Dirty = false;
}

// The page read and unpacked straight from its place in the file layer's block, where the file
// layer allows that (elsewhere false, and nothing done): the same bytes in the slot as GetRec
// into it and UnpackPage, and StoreError as GetRec leaves it.
bool ReadPageFromBlock(IndexFileHandle& h, int32_t page, uint8_t* image) {
  if (h.KeyLength > MaxKeyLen || h.Data.RecSize != PageBytesFor(h.KeyLength)) return false;
  const uint8_t* from = DosQuickReadBegin(h.Data.File, page);
  if (from == nullptr) return false;
  UnpackFrom[h.KeyLength](image, from);
  DosQuickReadDone();
  StoreError = DosOK;
  return true;
}

// A page not in the stack: read into the least recently used slot, whose page is written back
// first when dirty. Out of line, so that a fetch that finds its page saves no registers for it.
__attribute__((noinline)) uint8_t* ReadPageIntoSlot(IndexFileHandle& h, int32_t page) {
  uint16_t s = LeastRecentlyUsedSlot();
  TakeSlotForRead(s);
  PageSlot& slot = Slot(s);
  Unmap(s);
  slot.Owner = nullptr;  // until the read has succeeded the slot holds no page
  if (!ReadPageFromBlock(h, page, slot.Image)) {
    GetRec(h.Data, page, slot.Image);
    UnpackPage(slot.Image, h.KeyLength);
  }
  AssignSlot(s, h, page);
  return slot.Image;
}

}  // namespace

uint8_t* FetchPage(IndexFileHandle& h, int32_t page) {
  if (uint16_t s = SlotHolding(h, page)) {
    MoveToNewest(s);
    return Slot(s).Image;
  }
  return ReadPageIntoSlot(h, page);
}

uint8_t* AllocatePage(IndexFileHandle& h, int32_t& page) {
  uint16_t s = LeastRecentlyUsedSlot();
  TakeSlot(s);
  AllocRec(h.Data, page);
  AssignSlot(s, h, page);
  return Slot(s).Image;
}

// The slot is found from the image's address: an image is the start of its slot.
void MarkDirty(const uint8_t* image) {
  auto at = reinterpret_cast<uintptr_t>(image);
  auto first = reinterpret_cast<uintptr_t>(PageStack[0].Image);
  if (at < first) return;
  uintptr_t s = (at - first) / sizeof(PageSlot);
  if (s < PageStackSlots && PageStack[s].Image == image) PageStack[s].Dirty = true;
}

void ReleaseIndexPages(IndexFileHandle& h) {
  for (PageSlot& slot : PageStack) {
    if (slot.Owner != &h) continue;
    if (slot.Dirty) WriteBackSlot(slot);
    Unmap(static_cast<uint16_t>(&slot - PageStack + 1));
    slot.Owner = nullptr;
  }
}
