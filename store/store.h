// The record store: fixed-length record files with a header record and a chain of deleted
// records, B-tree index files of order 24 whose pages pass through a write-back page stack,
// and the store's start-up, checks and fatal error report.
#pragma once

#include <cstdint>

#include "platform/dosfile.h"
#include "platform/text.h"

// --- Limits --------------------------------------------------------------------------------

constexpr uint16_t MaxDataRecSize = 218;
constexpr uint16_t MinDataRecSize = 14;
constexpr uint8_t MaxKeyLen = 14;
constexpr int PageItems = 48;
constexpr int HalfPage = 24;
constexpr int PageStackSlots = 16;
constexpr int PageSlotBytes = 1118;
constexpr int WorkRecBytes = 1118;
constexpr uint32_t StoreMemoryNeeded = 19038;  // 16 * 1118 + 32 + 1118
constexpr int FileNameMax = 66;

// --- Handles -------------------------------------------------------------------------------

// One open store file. FirstFree, FreeCount, HeaderRoot and RecSize are the header image:
// bytes 0-13 of record 0.
struct DataFileHandle {
  DosFile File;
  Text<FileNameMax> Name;  // the name it was created or opened under; for the fatal report
  int32_t FirstFree;
  int32_t FreeCount;
  int32_t HeaderRoot;
  uint16_t RecSize;
  int32_t RecCount;
};

// One open index file. It must stay in one place from MakeIndex to CloseIndex: page-stack
// slots refer to it.
struct IndexFileHandle {
  DataFileHandle Data;
  bool AllowDuplicates;
  uint8_t KeyLength;
  int32_t RootPage;
};

// --- Store-wide state ------------------------------------------------------------------------

extern bool StoreOK;
extern int16_t StoreError;
extern uint8_t* WorkRec;  // WorkRecBytes, taken at start-up

// Which store operations are running, for the fatal report. Changed only by EnterOp/LeaveOp.
// The names are references to the operations' own fixed texts (at most their first 40
// characters); only the fatal report copies them.
constexpr int OpNameMax = 40;
extern uint8_t OpDepth;
extern TextArg OuterOpName;  // the operation called from outside the store (depth 1)
extern TextArg InnerOpName;  // the innermost operation; empty at depth 0

constexpr const char* ErrorFileName = "DBSTORE.ERR";

// --- Start-up, operation names, error texts, the fatal report -------------------------------

void StoreInit();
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
Text<80> StoreErrorText(int16_t code);
Text<80> IOErrorText(int16_t code);
[[noreturn]] void StoreFatal(TextArg fileName, int32_t recordNumber);
bool WriteErrorFile(TextArg fileName, int32_t recordNumber, TextArg errorText);

// --- Data files ------------------------------------------------------------------------------

void MakeFile(DataFileHandle& f, TextArg name, uint16_t recLen);
void OpenFile(DataFileHandle& f, TextArg name, uint16_t recLen);
void CloseFile(DataFileHandle& f);
void AddRec(DataFileHandle& f, int32_t& n, const void* record);
void DeleteRec(DataFileHandle& f, int32_t n);
void GetRec(DataFileHandle& f, int32_t n, void* record);
void PutRec(DataFileHandle& f, int32_t n, const void* record);
int32_t FileRecCount(const DataFileHandle& f);
int32_t UsedRecCount(const DataFileHandle& f);

// Internal routines shared by data and index files.
void InitFileHeader(DataFileHandle& f, uint16_t recLen);
void ReadFileHeader(DataFileHandle& f);
void WriteFileHeader(DataFileHandle& f);
void AllocRec(DataFileHandle& f, int32_t& n);
void CheckStoreError(DataFileHandle& f, int32_t n);

// --- Index files -----------------------------------------------------------------------------

void MakeIndex(IndexFileHandle& h, TextArg name, uint8_t keyLength, uint8_t allowDuplicates);
void CloseIndex(IndexFileHandle& h);

// Adds (key, record) to the index. The key is cut in place to the index's key length.
// StoreOK is false afterwards when an equal entry was already there (nothing changed).
void AddKeyRaw(IndexFileHandle& h, int32_t& dataRecord, uint8_t& keyLen, const char* keyChars);
template <int N>
inline void AddKey(IndexFileHandle& h, int32_t& dataRecord, Text<N>& key) {
  AddKeyRaw(h, dataRecord, key.len, key.ch);
}

// Page stack (memory form of every page: the file form of key length 14).
uint8_t* FetchPage(IndexFileHandle& h, int32_t page);
uint8_t* AllocatePage(IndexFileHandle& h, int32_t& page);
void MarkDirty(const uint8_t* image);

// --- Page layout ---------------------------------------------------------------------------
// A page: byte 0 ItemCount, bytes 1-4 LeadPage, then 48 items of (key length + 9) bytes:
// DataRecord (4), SubPage (4), key length (1), key characters.

constexpr int PageHeadBytes = 5;
constexpr int MemItemBytes = MaxKeyLen + 9;                          // 23
constexpr int MemPageBytes = PageHeadBytes + PageItems * MemItemBytes;  // 1109
constexpr uint16_t PageBytesFor(uint8_t keyLength) {
  return static_cast<uint16_t>((keyLength + 9) * PageItems + PageHeadBytes);
}
constexpr int ItemRecordOffset = 0;
constexpr int ItemSubPageOffset = 4;
constexpr int ItemKeyLenOffset = 8;
constexpr int ItemKeyOffset = 9;

// Item i (1-48) of a page in memory form.
inline uint8_t* MemItem(uint8_t* image, int i) {
  return image + PageHeadBytes + (i - 1) * MemItemBytes;
}
inline const uint8_t* MemItem(const uint8_t* image, int i) {
  return image + PageHeadBytes + (i - 1) * MemItemBytes;
}

// --- Page stack internals (exposed for tests) ----------------------------------------------

struct PageSlot {
  uint8_t Image[MemPageBytes];  // one page in memory form
  IndexFileHandle* Owner;       // nullptr: the slot is free
  int32_t PageNumber;
  bool Dirty;
};

extern PageSlot PageStack[PageStackSlots];      // slot s (1-16) is PageStack[s - 1]
extern uint16_t PageUseOrder[PageStackSlots];   // slot numbers, least recently used first

void TouchSlot(uint16_t slot);
// Empties the map from pages to the slots holding them (every slot free).
void ResetPageMap();
void PackPage(uint8_t* image, uint8_t keyLength);
void UnpackPage(uint8_t* image, uint8_t keyLength);
void ReleaseIndexPages(IndexFileHandle& h);

// --- Key insertion internals (exposed for tests) -------------------------------------------

void ClipKey(uint8_t& keyLen, uint8_t length);
// +1 when the new entry sorts after the item, -1 before, 0 equal.
int CompareEntry(TextArg newKey, TextArg itemKey, int32_t newRecord, int32_t itemRecord,
                 bool allowDuplicates);
