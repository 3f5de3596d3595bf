// What the parts of the set checks share: notes and faults into a report, short texts made on
// the spot, blocks of memory that grow to the largest file met, and the file reads through the
// file layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "check/check.h"
#include "check/check_tool.h"
#include "platform/files/dosfile.h"

constexpr int32_t CheckEndOfChain = -1;

// A summary line "LABEL: text".
void CheckNote(CheckReport& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A summary line put before the others.
void CheckNoteFirst(CheckReport& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// A fault at `where` ("" or "page 3 item 5", "record 7", "header"), in a few words (`brief`,
// with its own place when it has one) and in full (`fmt`).
void CheckFault(CheckReport& r, const char* where, const char* brief, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// The file could not be checked for want of memory: a fault "not checked (no memory)".
void CheckNoMemory(CheckReport& r);

// A short formatted text made on the spot, a value of its own: it lives until the end of the
// full expression that made it, so several can stand in one call.
struct CheckShort {
  char s[160];
};
CheckShort CheckSay(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A key in quotes with its odd bytes escaped.
CheckShort CheckQuoted(const Text<MaxKeyLen>& k);

// INDEX2's key from the second field and INDEX1's key of the same record.
Text<MaxKeyLen> CheckKey2With(const uint8_t* secondField, const Text<MaxKeyLen>& key1);

// A 32-bit hash of a key's characters: what MASTER.WD2's check keeps of each record's keys, so
// that an index entry is held against its record without keeping the keys themselves. The
// characters are taken as a few words that together hold every one of them (the first and the
// last word overlap in a short key), so that nothing past the n characters is read and a key
// costs a handful of multiplications instead of one per character.
inline uint64_t CheckLoadWord(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

inline uint32_t CheckHashBytes(const uint8_t* p, int n) {
  constexpr uint64_t M1 = 0x9E3779B97F4A7C15ull, M2 = 0xBF58476D1CE4E5B9ull,
                     M3 = 0x94D049BB133111EBull;
  uint64_t first = 0, last = 0;
  if (n >= 8) {
    first = CheckLoadWord(p);
    last = CheckLoadWord(p + n - 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    first = a;
    last = b;
  } else if (n > 0) {
    first = p[0] | uint64_t(p[n / 2]) << 8 | uint64_t(p[n - 1]) << 16;
  }
  uint64_t h = first * M1 + uint64_t(n);
  for (int i = 8; i < n - 8; i += 8) h = (h ^ CheckLoadWord(p + i)) * M2;  // keys over 16
  h = (h ^ (last * M2)) * M3;
  h ^= h >> 31;
  h *= M1;
  return uint32_t(h >> 32);
}
// Both keys' hashes of a record from its two text fields.
void CheckKeyHashesOf(const uint8_t* firstField, const uint8_t* secondField, uint32_t& key1,
                      uint32_t& key2);
// Record n's key of the given length, read back from MASTER.WD2 (for a fault's text only).
Text<MaxKeyLen> CheckMasterKeyOf(const CheckContext& c, int32_t n, int keyLength);

// Grows a block to hold at least `bytes`; false when the host has no memory for it.
bool CheckGrow(CheckBlock& block, size_t bytes);
template <typename T>
T* CheckBlockOf(const CheckBlock& b) {
  return static_cast<T*>(b.data);
}

// 0, or the file layer's code; the file is open only on 0. With `fromMedium` the file's pages
// are dropped from the host's page cache first; `hostCopy` is set when that cannot be confirmed.
uint16_t CheckOpenReader(CheckReader& rd, TextArg dosName);
uint16_t CheckOpenFromMedium(CheckReader& rd, TextArg dosName, bool fromMedium, bool& hostCopy);
// Reads up to `want` bytes (at most 65535) at the current position; the count read, or -1 with
// `code` set on a read error.
int32_t CheckReadSome(CheckReader& rd, uint8_t* buf, uint16_t want, uint16_t& code);
void CheckCloseReader(CheckReader& rd);
// Marks the report unreadable with the code.
void CheckReadFailure(CheckReport& r, uint16_t code);
// Loads a whole file for a report: true when it was read; else the report is marked unreadable.
bool CheckLoadFor(CheckContext& c, TextArg dosName, CheckBytes& into, CheckReport& r,
                  bool fromMedium);

// 0, or the open's code.
uint16_t CheckOpenStream(CheckRecordStream& s, TextArg name, int recLen, uint8_t* buf,
                         bool fromMedium, bool& hostCopy);
// Reads the next block of records into s.buf; false at the end of the file or on a read error
// (then s.code).
bool CheckRefill(CheckRecordStream& s);
// The next whole record, nullptr at the end of the file or on a read error (then s.code). A
// record of the block in hand costs no call.
inline const uint8_t* CheckNextRecord(CheckRecordStream& s) {
  int32_t n = s.index + 1;
  if (n >= s.first + s.count && !CheckRefill(s)) return nullptr;
  s.index = n;
  return s.buf + size_t(n - s.first) * size_t(s.recLen);
}

void CheckMasterFile(CheckContext& c);
void CheckIndexFile(CheckContext& c, TextArg name, int keyLength, CheckReport& r);
void CheckScrFile(CheckContext& c);

// The store header that data and index files share, given the first `recLen` bytes of the file
// (when it has them) and its size: the number of whole records, 0 when not even the header is
// there.
int32_t CheckStoreHeader(const uint8_t* header, int64_t size, int recLen, CheckReport& r);
bool CheckAllZero(const uint8_t* p, size_t n);

// MASTER.WDX read along with MASTER.WD2: started before the pass (false when it cannot be
// read), given each record of MASTER.WD2 whose status is 0, and ended after MASTER.WD2's own
// faults, to which it adds the records that differ (`usable`: MASTER.WD2's picture holds).
bool CheckOldAlongStart(CheckContext& c);
void CheckOldAlongRecord(CheckContext& c, int32_t n, const uint8_t* rec);
void CheckOldAlongEnd(CheckContext& c, CheckReport& r, bool usable);
