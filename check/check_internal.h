// What the parts of the set checks share: notes and faults into a report, blocks of memory
// that grow to the largest file met and are kept, and the file reads through the file layer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/check.h"
#include "platform/dosfile.h"

constexpr int32_t CheckEndOfChain = -1;

// A summary line "LABEL: text".
void CheckNote(CheckReport& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A summary line put before the others.
void CheckNoteFirst(CheckReport& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A fault at `where` ("" or "page 3 item 5", "record 7", "header"), in a few words (`brief`,
// with its own place when it has one) and in full (`fmt`).
void CheckFault(CheckReport& r, const char* where, const char* brief, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// A short-lived formatted text (the next call overwrites it), for places and briefs.
const char* CheckSay(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
const char* CheckSayAgain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A key in quotes with its odd bytes escaped, in one of two alternating buffers.
const char* CheckQuoted(const Text<14>& k);

// INDEX2's key from the second field and INDEX1's key of the same record.
Text<14> CheckKey2With(const uint8_t* secondField, const Text<14>& key1);

// A 32-bit hash of a key's characters (FNV-1a): what MASTER.WD2's check keeps of each record's
// keys, so that an index entry is held against its record without keeping the keys themselves.
uint32_t CheckHashBytes(const uint8_t* p, int n);
// Both keys' hashes of a record from its two text fields.
void CheckKeyHashesOf(const uint8_t* firstField, const uint8_t* secondField, uint32_t& key1,
                      uint32_t& key2);
// Record n's key of the given length, read back from MASTER.WD2 (for a fault's text only).
Text<14> CheckMasterKeyOf(int32_t n, int keyLength);

// Grows a block to hold at least `bytes`; false when the host has no memory for it.
bool CheckGrow(void*& block, size_t& capacity, size_t bytes);

// A file opened for reading only, with its size in bytes.
struct CheckReader {
  DosFile file;
  int64_t size;
};
// 0, or the file layer's code; the file is open only on 0.
uint16_t CheckOpenReader(CheckReader& rd, TextArg dosName);
// Reads up to `want` bytes (at most 65535) at the current position; the count read, or -1 with
// `code` set on a read error.
int32_t CheckReadSome(CheckReader& rd, uint8_t* buf, uint16_t want, uint16_t& code);
void CheckCloseReader(CheckReader& rd);
// Marks the report unreadable with the code.
void CheckReadFailure(CheckReport& r, uint16_t code);

// The free/in-use picture of MASTER.WD2 that the index checks hold their entries against.
enum CheckRecordState : uint8_t { CheckRecHeader, CheckRecInUse, CheckRecFree, CheckRecStray };
struct CheckMasterView {
  bool usable;      // records can be cross-checked against the indexes
  int32_t records;  // whole records, header included
  uint8_t* state;   // CheckRecordState per record
  uint32_t* key1;   // the hashes of the keys of the records in use (CheckHashBytes)
  uint32_t* key2;
};
extern CheckMasterView CheckMaster;

void CheckMasterFile(TextArg name, CheckReport& r);
void CheckIndexFile(TextArg name, int keyLength, CheckReport& r);
void CheckScrFile(TextArg name, CheckReport& r);

// The store header that data and index files share, given the first `recLen` bytes of the file
// (when it has them) and its size: the number of whole records, 0 when not even the header is
// there.
int32_t CheckStoreHeader(const uint8_t* header, int64_t size, int recLen, CheckReport& r);
bool CheckAllZero(const uint8_t* p, size_t n);

// MASTER.WDX read along with MASTER.WD2: started before the pass (false when it cannot be
// read), given each record of MASTER.WD2 whose status is 0, and ended after MASTER.WD2's own
// faults, to which it adds the records that differ (`usable`: MASTER.WD2's picture holds).
bool CheckOldAlongStart(TextArg oldMaster);
void CheckOldAlongRecord(int32_t n, const uint8_t* rec);
void CheckOldAlongEnd(CheckReport& r, bool usable);

// What CheckNewSet leaves for the comparison with the old files: MASTER.WD2's name and SCR.WD2's
// bytes.
extern Text<DosNameMax> CheckNewMasterName;
extern CheckBytes CheckScrBytes;
