// What the store's own files share and its tests look at: the work record, the names of the
// operations in progress, the routines behind the operations, the page stack and key
// comparison. Nothing outside store/ and its tests includes this.
#pragma once

#include <cstdint>

#include "store/formats.h"
#include "store/store.h"

// --- Memory --------------------------------------------------------------------------------

constexpr int PageStackSlots = 16;
// The sizes the store counts in its memory check are those of its compact layout, whatever
// the compiler makes of the structs: a page slot is the page image, a 4-byte reference to its
// owner, the 32-bit page number and the one-byte dirty flag; the use order is one 16-bit slot
// number per slot.
constexpr int SlotOwnerRefBytes = 4;
constexpr int PageSlotBytes =
    MemPageBytes + SlotOwnerRefBytes + int(sizeof(int32_t)) + int(sizeof(uint8_t));
constexpr int PageUseOrderBytes = PageStackSlots * int(sizeof(uint16_t));
// The work record carries headers and free-chain links of every file; it is as large as a page
// slot, which bounds the record length of any store file.
constexpr int WorkRecBytes = PageSlotBytes;
// The page slots, the use order and the work record.
constexpr uint32_t StoreMemoryNeeded =
    uint32_t(PageStackSlots * PageSlotBytes + PageUseOrderBytes + WorkRecBytes);
static_assert(PageSlotBytes == 1118 && WorkRecBytes == 1118);
static_assert(StoreMemoryNeeded == 19038);

extern uint8_t* WorkRec;  // WorkRecBytes, taken at start-up

// --- Operation names, for the fatal report ---------------------------------------------------

// Which store operations are running. Changed only by EnterOp/LeaveOp. The names are references
// to the operations' own fixed texts (at most their first 40 characters); only the fatal report
// copies them.
constexpr int OpNameMax = 40;
extern uint8_t OpDepth;
extern TextArg OuterOpName;  // the operation called from outside the store (depth 1)
extern TextArg InnerOpName;  // the innermost operation; empty at depth 0

// Names of the operations in progress, outermost first, so that LeaveOp can give back the
// name of the operation that becomes innermost again. Store operations nest at most 3 deep.
constexpr int OpNameStackSize = 16;
extern TextArg OpNameStack[OpNameStackSize];

// Inline: every record transfer of the store passes through them.
inline void EnterOp(TextArg name) {
  if (OpDepth == 255) return;  // cannot happen in the store; keeps the count from wrapping
  ++OpDepth;
  if (name.len > OpNameMax) name.len = OpNameMax;
  if (OpDepth <= OpNameStackSize) OpNameStack[OpDepth - 1] = name;
  if (OpDepth == 1) OuterOpName = name;
  InnerOpName = name;
}

inline void LeaveOp() {
  if (OpDepth == 0) return;  // an unmatched LeaveOp must not wrap the count
  --OpDepth;
  if (OpDepth == 0) {
    InnerOpName = TextArg("", 0);
  } else if (OpDepth <= OpNameStackSize) {
    InnerOpName = OpNameStack[OpDepth - 1];
  }
}

// --- The fatal report ----------------------------------------------------------------------

// Reports StoreError with the file and record and ends the run.
[[noreturn]] void StoreFatal(TextArg fileName, int32_t recordNumber);
// Writes DBSTORE.ERR; false when it cannot be created.
bool WriteErrorFile(TextArg fileName, int32_t recordNumber, TextArg errorText);

// --- Routines shared by data and index files ---------------------------------------------------

void InitFileHeader(DataFileHandle& f, uint16_t recLen);
void ReadFileHeader(DataFileHandle& f);
void WriteFileHeader(DataFileHandle& f);
void AllocRec(DataFileHandle& f, int32_t& n);
// The fatal report for file f and record n when StoreError is set.
void CheckStoreError(DataFileHandle& f, int32_t n);

// --- Page stack ----------------------------------------------------------------------------

// Pages in memory form (store/formats.h). The image stays valid until the next fetch or
// allocation; a changed page must be marked dirty before then.
uint8_t* FetchPage(IndexFileHandle& h, int32_t page);
uint8_t* AllocatePage(IndexFileHandle& h, int32_t& page);
void MarkDirty(const uint8_t* image);

// Item i (1-48) of a page in memory form.
inline uint8_t* MemItem(uint8_t* image, int i) {
  return image + PageHeadBytes + (i - 1) * MemItemBytes;
}
inline const uint8_t* MemItem(const uint8_t* image, int i) {
  return image + PageHeadBytes + (i - 1) * MemItemBytes;
}

struct PageSlot {
  uint8_t Image[MemPageBytes];  // one page in memory form
  IndexFileHandle* Owner;       // nullptr: the slot is free
  int32_t PageNumber;
  bool Dirty;
};

extern PageSlot PageStack[PageStackSlots];  // slot s (1-16) is PageStack[s - 1]

// The use order of the slots: every slot number once; touching a slot makes it the most
// recently used. At start-up 1 is the least recently used, 16 the most.
void ResetPageUseOrder();
void TouchSlot(uint16_t slot);
// The slot numbers in use order, least recently used first.
void PageUseOrderNow(uint16_t (&order)[PageStackSlots]);
// Empties the map from pages to the slots holding them (every slot free).
void ResetPageMap();
void PackPage(uint8_t* image, uint8_t keyLength);
void UnpackPage(uint8_t* image, uint8_t keyLength);
// The file form of a page (key length 0-14) at `from` made into `image` as a read of it into
// `image` followed by UnpackPage leaves it, byte for byte: what `image` held before stays only
// where those leave it.
void UnpackPageFrom(uint8_t* image, const uint8_t* from, uint8_t keyLength);
void ReleaseIndexPages(IndexFileHandle& h);

// --- Key insertion -------------------------------------------------------------------------

void ClipKey(uint8_t& keyLen, uint8_t length);
// +1 when the new entry sorts after the item, -1 before, 0 equal.
int CompareEntry(TextArg newKey, TextArg itemKey, int32_t newRecord, int32_t itemRecord,
                 bool allowDuplicates);
