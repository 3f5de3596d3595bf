// The page stack: 16 slots of index pages in memory form, shared by every open index file,
// written back when their slot is taken (least recently used first) or the index is closed.
#include <array>
#include <cstring>
#include <utility>

#include "store/store.h"

namespace {

PageSlot& Slot(uint16_t s) { return PageStack[s - 1]; }

uint16_t LeastRecentlyUsedSlot() { return PageUseOrder[0]; }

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
  slot.Owner = &h;
  slot.PageNumber = page;
  slot.Dirty = false;
  TouchSlot(s);
}

}  // namespace

void TouchSlot(uint16_t slot) {
  if (PageUseOrder[PageStackSlots - 1] == slot) return;  // already the most recently used
  int p = 0;
  while (p < PageStackSlots && PageUseOrder[p] != slot) ++p;
  if (p == PageStackSlots) return;  // not a slot number
  for (; p < PageStackSlots - 1; ++p) PageUseOrder[p] = PageUseOrder[p + 1];
  PageUseOrder[PageStackSlots - 1] = slot;
}

namespace {

// The item moves of one key length. The item size is a constant here, and each item goes
// through a small buffer, so a move may overlap its source and still compiles to a few register
// loads and stores instead of a library call: a page read or written moves 48 items, which is
// most of the index rebuild's work outside the system calls.
template <int Bytes>
void MoveItem(uint8_t* to, const uint8_t* from) {
  uint8_t item[Bytes];
  std::memcpy(item, from, Bytes);
  std::memcpy(to, item, Bytes);
}

// Upward, so every destination lies at or before its source.
template <int K>
void PackItems(uint8_t* image) {
  for (int i = 1; i <= PageItems; ++i) {
    MoveItem<K + 9>(image + PageHeadBytes + (i - 1) * (K + 9), MemItem(image, i));
  }
}

// Downward, so every destination lies at or after its source.
template <int K>
void UnpackItems(uint8_t* image) {
  for (int i = PageItems; i >= 1; --i) {
    MoveItem<K + 9>(MemItem(image, i), image + PageHeadBytes + (i - 1) * (K + 9));
  }
}

using ItemMoves = void (*)(uint8_t*);

template <int... K>
constexpr std::array<ItemMoves, sizeof...(K)> PackTable(std::integer_sequence<int, K...>) {
  return {PackItems<K>...};
}
template <int... K>
constexpr std::array<ItemMoves, sizeof...(K)> UnpackTable(std::integer_sequence<int, K...>) {
  return {UnpackItems<K>...};
}

// One entry per key length below the memory form's 14, which needs no conversion.
constexpr auto kPack = PackTable(std::make_integer_sequence<int, MaxKeyLen>());
constexpr auto kUnpack = UnpackTable(std::make_integer_sequence<int, MaxKeyLen>());

}  // namespace

void PackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength < MaxKeyLen) kPack[keyLength](image);
}

void UnpackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength < MaxKeyLen) kUnpack[keyLength](image);
}

uint8_t* FetchPage(IndexFileHandle& h, int32_t page) {
  for (uint16_t s = 1; s <= PageStackSlots; ++s) {
    PageSlot& slot = Slot(s);
    if (slot.Owner == &h && slot.PageNumber == page) {
      TouchSlot(s);
      return slot.Image;
    }
  }
  uint16_t s = LeastRecentlyUsedSlot();
  TakeSlot(s);
  PageSlot& slot = Slot(s);
  slot.Owner = nullptr;  // until the read has succeeded the slot holds no page
  GetRec(h.Data, page, slot.Image);
  UnpackPage(slot.Image, h.KeyLength);
  AssignSlot(s, h, page);
  return slot.Image;
}

uint8_t* AllocatePage(IndexFileHandle& h, int32_t& page) {
  uint16_t s = LeastRecentlyUsedSlot();
  TakeSlot(s);
  AllocRec(h.Data, page);
  AssignSlot(s, h, page);
  return Slot(s).Image;
}

void MarkDirty(const uint8_t* image) {
  for (PageSlot& slot : PageStack) {
    if (slot.Image == image) {
      slot.Dirty = true;
      return;
    }
  }
}

void ReleaseIndexPages(IndexFileHandle& h) {
  for (PageSlot& slot : PageStack) {
    if (slot.Owner != &h) continue;
    if (slot.Dirty) WriteBackSlot(slot);
    slot.Owner = nullptr;
  }
}
