// The on-disk layouts of every file the system reads or writes, and the keys the indexes hold.
// All numbers are little-endian; a "text" is a length byte followed by its capacity in
// character positions (the positions behind the length hold whatever was there before).
//
// DATA FILE of the store (MASTER.WD2, and every index file, which is a data file of pages).
// Records of RecSize bytes; record n starts at byte n * RecSize. Record 0 is the header:
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0     4  FirstFree   the most recently deleted record, -1 when none
//          4     4  FreeCount   records on the chain of deleted records
//          8     4  HeaderRoot  an index file's root page (0: empty); 0 in a data file
//         12     2  RecSize     the record length the file was made with
//         14   ...  zero up to RecSize
//
// A deleted record holds the next deleted record's number (or -1) in bytes 0-3; the rest of
// it is never read. Records in use: the caller's bytes.
//
// INDEX PAGE, in file form: one record of an index file of key length K (0-14), of
// PageBytesFor(K) = 5 + 48 * (K + 9) bytes (677 for K = 5, 1109 for K = 14):
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0     1  ItemCount   items in use, 1-48 (at least 24 on every page but the root)
//          1     4  LeadPage    the page of entries that sort before item 1; 0 on a leaf
//          5   ...  48 items of K + 9 bytes each, item i (1-48) at 5 + (i - 1) * (K + 9)
//
//   an item:
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0     4  DataRecord  the data record the key belongs to
//          4     4  SubPage     the page of entries between this item and the next; 0 on a
//                               leaf
//          8     1  KeyLen      0-K
//          9     K  Key         the key's characters, the rest of the K positions unused
//
// INDEX PAGE, in memory form (the page stack): the file form of K = 14 whatever the index's
// key length, so that every page has one shape in memory: items of 23 bytes, 1109 bytes.
// PackPage and UnpackPage move the items between the two forms.
//
// OLD MASTER RECORD (MASTER.WDX, read through the legacy reader), 216 bytes:
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0     2  Status      0 in use; any other value: deleted
//          2   214  the record's data, carried over unchanged; of it the keys read two
//                   texts: the first key field at 2 and the second at 153
//
//   Record 0, the old header: four 16-bit words, of which the reader writes the fourth, the
//   record count, back at its close; then the rest of the record as the old program left it.
//   (tools/wdsample.cpp tells how it fills the data bytes of its sample records.)
//
// NEW MASTER RECORD (MASTER.WD2, a store data file), 218 bytes:
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0     4  Status      0 in use; a deleted record holds its free-chain link here
//          4   214  the old record's bytes 2-215 unchanged: first key field at 4, second
//                   key field at 155
//
// OLD SCR RECORD (SCR.WDX, one record), 215 bytes:
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0    31  text of 30
//         31     6  not interpreted, not carried over
//         37     5  text of 4           (the first small text)
//         42     5  text of 4           (the second small text)
//         47   168  eight texts of 20, text i (0-7) at 47 + 21 * i
//
// NEW SCR RECORD (SCR.WD2, one record), 221 bytes:
//
//     offset  size  field
//     ------  ----  ------------------------------------------------------------------
//          0    31  text of 30          old offset 0
//         31     1  3
//         32     7  zero
//         39     4  the count of records in use of MASTER.WD2
//         43     5  text of 4           old offset 37
//         48     5  text of 4           old offset 42
//         53   168  eight texts of 20, text i (0-7) at 53 + 21 * i, from old 47 + 21 * i
//
// A text is carried over by its length: the length byte, cut to the capacity, and that many
// characters; the positions behind it stay zero.
//
// THE KEYS. INDEX1 (key length 5): the first 30 characters of the first key field, spaces
// left out, the first 5 of what remains, a-z upper-cased. INDEX2 (key length 14): the first 9
// characters of the second key field, spaces left out, as they are, then INDEX1's key. Both
// indexes allow duplicates: equal keys are ordered by record number.
#pragma once

#include <cstdint>

#include "platform/text.h"

// --- Data file header (record 0) -------------------------------------------------------------

constexpr int HeaderFirstFreeAt = 0;
constexpr int HeaderFreeCountAt = 4;
constexpr int HeaderRootAt = 8;
constexpr int HeaderRecSizeAt = 12;
constexpr int HeaderBytes = 14;
constexpr int32_t NoFreeRecord = -1;  // FirstFree, and the link of the last deleted record
constexpr int FreeLinkAt = 0;         // where a deleted record keeps the next one's number

// --- Index pages -------------------------------------------------------------------------------

constexpr uint8_t MaxKeyLen = 14;
constexpr int PageItems = 48;
constexpr int HalfPage = 24;
constexpr int PageItemCountAt = 0;
constexpr int PageLeadPageAt = 1;
constexpr int PageHeadBytes = 5;
constexpr int ItemRecordOffset = 0;
constexpr int ItemSubPageOffset = 4;
constexpr int ItemKeyLenOffset = 8;
constexpr int ItemKeyOffset = 9;
constexpr int ItemBytesFor(int keyLength) { return keyLength + ItemKeyOffset; }
constexpr uint16_t PageBytesFor(uint8_t keyLength) {
  return static_cast<uint16_t>(ItemBytesFor(keyLength) * PageItems + PageHeadBytes);
}
constexpr int MemItemBytes = ItemBytesFor(MaxKeyLen);                   // 23
constexpr int MemPageBytes = PageHeadBytes + PageItems * MemItemBytes;  // 1109

// --- Master records ----------------------------------------------------------------------------

constexpr uint16_t OldRecordSize = 216;
constexpr uint16_t NewRecordSize = 218;
constexpr int OldStatusBytes = 2;
constexpr int NewStatusBytes = 4;
constexpr int OldFirstKeyFieldAt = 2;
constexpr int OldSecondKeyFieldAt = 153;
constexpr int NewFirstKeyFieldAt = OldFirstKeyFieldAt + NewStatusBytes - OldStatusBytes;    // 4
constexpr int NewSecondKeyFieldAt = OldSecondKeyFieldAt + NewStatusBytes - OldStatusBytes;  // 155
constexpr int OldHeaderWords = 4;

// --- Settings records --------------------------------------------------------------------------

constexpr uint16_t OldSettingsSize = 215;
constexpr uint16_t NewSettingsSize = 221;
constexpr int ScrFirstTextAt = 0;
constexpr int ScrFirstTextCapacity = 30;
constexpr int OldScrSmallText1At = 37;
constexpr int OldScrSmallText2At = 42;
constexpr int NewScrSmallText1At = 43;
constexpr int NewScrSmallText2At = 48;
constexpr int ScrSmallTextCapacity = 4;
constexpr int OldScrTextsAt = 47;  // the eight texts of 20
constexpr int NewScrTextsAt = 53;
constexpr int ScrTextCount = 8;
constexpr int ScrTextCapacity = 20;
constexpr int ScrTextStride = ScrTextCapacity + 1;
constexpr int NewScrMarkAt = 31;  // the byte the conversion sets to NewScrMark
constexpr uint8_t NewScrMark = 3;
constexpr int NewScrZeroAt = 32;
constexpr int NewScrZeroBytes = 7;
constexpr int NewScrCountAt = 39;

// --- Keys --------------------------------------------------------------------------------------

constexpr uint8_t Key1Length = 5;
constexpr uint8_t Key2Length = 14;
constexpr int FirstKeyFieldUsed = 30;  // characters of the first key field the keys look at
constexpr int SecondKeyFieldUsed = 9;  // of the second

// --- Little-endian fields, as every file holds its numbers -------------------------------------

inline int32_t LoadInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 |
                              static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreInt32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

inline uint16_t LoadUInt16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline void StoreUInt16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The key builders and KeyField: store/keys.h.
