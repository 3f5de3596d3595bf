// The page stack: 16 slots of index pages in memory form, shared by every open index file,
// written back when their slot is taken (least recently used first) or the index is closed.
#include <cstring>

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
  int p = 0;
  while (p < PageStackSlots && PageUseOrder[p] != slot) ++p;
  if (p == PageStackSlots) return;  // not a slot number
  for (; p < PageStackSlots - 1; ++p) PageUseOrder[p] = PageUseOrder[p + 1];
  PageUseOrder[PageStackSlots - 1] = slot;
}

// Upward, so every destination lies at or before its source.
void PackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength >= MaxKeyLen) return;
  const int itemBytes = keyLength + 9;
  for (int i = 1; i <= PageItems; ++i) {
    std::memmove(image + PageHeadBytes + (i - 1) * itemBytes, MemItem(image, i), itemBytes);
  }
}

// Downward, so every destination lies at or after its source.
void UnpackPage(uint8_t* image, uint8_t keyLength) {
  if (keyLength >= MaxKeyLen) return;
  const int itemBytes = keyLength + 9;
  for (int i = PageItems; i >= 1; --i) {
    std::memmove(MemItem(image, i), image + PageHeadBytes + (i - 1) * itemBytes, itemBytes);
  }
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
