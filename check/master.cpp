// MASTER.WD2: its header, its free chain and every record's status. The file is read a block at
// a time; what the index checks need of each record (its state and its two keys) is kept.
#include <cstdio>
#include <cstring>

#include "check/check_internal.h"

CheckMasterView CheckMaster;
int32_t CheckNewInUse;
int32_t CheckNewFree;

namespace {

constexpr int ChunkRecords = 300;  // 65,400 bytes a read

uint8_t gChunk[ChunkRecords * NewRecordSize];
uint8_t gHeader[NewRecordSize];
int64_t gBytes;  // bytes read

// Kept per record, grown to the largest file met.
void* gStatus;
size_t gStatusCap;
void* gState;
size_t gStateCap;
void* gKey1;
size_t gKey1Cap;
void* gKey2;
size_t gKey2Cap;

int32_t* Status() { return static_cast<int32_t*>(gStatus); }

bool MakeRoom(int32_t records) {
  size_t n = size_t(records);
  return CheckGrow(gStatus, gStatusCap, n * sizeof(int32_t)) && CheckGrow(gState, gStateCap, n) &&
         CheckGrow(gKey1, gKey1Cap, n * sizeof(uint32_t)) &&
         CheckGrow(gKey2, gKey2Cap, n * sizeof(uint32_t));
}

void TakeRecord(int32_t n, const uint8_t* rec) {
  if (n == 0) {
    std::memcpy(gHeader, rec, NewRecordSize);
    return;
  }
  int32_t status = LoadInt32(rec);
  Status()[n] = status;
  if (status != 0) return;
  CheckOldAlongRecord(n, rec);
  CheckKeyHashesOf(rec + NewFirstKeyFieldAt, rec + NewSecondKeyFieldAt, CheckMaster.key1[n],
                   CheckMaster.key2[n]);
}

// Reads the whole file, keeping the header and each record's status and keys; 0 or the code.
uint16_t ReadRecords(TextArg name) {
  CheckReader rd;
  gBytes = 0;
  if (uint16_t code = CheckOpenReader(rd, name)) return code;
  if (rd.size > int64_t(CheckMaxFileBytes)) {
    CheckCloseReader(rd);
    return 0xFFFF;
  }
  int32_t room = int32_t(rd.size / NewRecordSize) + 1;
  uint16_t code = MakeRoom(room) ? DosOK : DosNoMemory;
  int32_t n = 0;
  while (code == 0) {
    int32_t got = CheckReadSome(rd, gChunk, sizeof gChunk, code);
    if (got <= 0) break;
    gBytes += got;
    int32_t whole = int32_t(gBytes / NewRecordSize);
    if (gBytes > int64_t(CheckMaxFileBytes)) code = 0xFFFF;
    if (code == DosOK && whole > room) code = MakeRoom(room = whole) ? DosOK : DosNoMemory;
    if (code != 0) break;
    CheckMaster.state = static_cast<uint8_t*>(gState);
    CheckMaster.key1 = static_cast<uint32_t*>(gKey1);
    CheckMaster.key2 = static_cast<uint32_t*>(gKey2);
    // Every read but the last one brings whole records; the last may end in a part.
    for (int i = 0; i + NewRecordSize <= got; i += NewRecordSize) TakeRecord(n++, gChunk + i);
    if (got % NewRecordSize != 0) break;
  }
  CheckCloseReader(rd);
  return code;
}

// Follows the free chain from the header's FirstFree and marks its records free.
void WalkFreeChain(int32_t firstFree, int32_t freeCount, CheckReport& r) {
  CheckMasterView& m = CheckMaster;
  int32_t length = 0;
  int32_t cur = firstFree;
  char from[64] = "the header's FirstFree";
  bool wellFormed = true;
  while (cur != CheckEndOfChain) {
    if (cur == 0) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s is 0; a link is never 0 (record 0 is the header)", from);
      wellFormed = false;
      break;
    }
    if (cur < 0 || cur >= m.records) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s is %d, outside the file (records 1 to %d)", from, cur, m.records - 1);
      wellFormed = false;
      break;
    }
    if (m.state[cur] == CheckRecFree) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s leads back to record %d: the chain has a cycle", from, cur);
      wellFormed = false;
      break;
    }
    m.state[cur] = CheckRecFree;
    ++length;
    std::snprintf(from, sizeof from, "the link in record %d", cur);
    cur = Status()[cur];
  }
  CheckNewFree = length;
  if (firstFree == CheckEndOfChain && freeCount != 0) {
    CheckFault(r, "header", "header free count wrong",
               "FirstFree is -1 (no free record) but FreeCount is %d", freeCount);
  } else if (wellFormed && length != freeCount) {
    CheckFault(r, "free chain", "free count wrong",
               "holds %d records but the header's FreeCount is %d", length, freeCount);
  }
}

}  // namespace

Text<14> CheckMasterKeyOf(int32_t n, int keyLength) {
  Text<14> key;
  key.len = 0;
  CheckReader rd;
  if (CheckOpenReader(rd, CheckNewMasterName) != 0) return key;
  uint8_t rec[NewRecordSize];
  DosSeek(rd.file, n * NewRecordSize);
  uint16_t code = 0;
  if (DosIOResult() == 0 && CheckReadSome(rd, rec, NewRecordSize, code) == NewRecordSize) {
    key = keyLength == Key1Length
              ? CheckKey1Of(rec + NewFirstKeyFieldAt)
              : CheckKey2Of(rec + NewFirstKeyFieldAt, rec + NewSecondKeyFieldAt);
  }
  CheckCloseReader(rd);
  return key;
}

bool CheckAllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

int32_t CheckStoreHeader(const uint8_t* h, int64_t size, int recLen, CheckReport& r) {
  if (size < recLen) {
    CheckFault(r, "", "truncated", "%lld bytes, shorter than its header record of %d bytes",
               static_cast<long long>(size), recLen);
    return 0;
  }
  if (size % recLen != 0) {
    CheckFault(r, "", "truncated",
               "%lld bytes behind the last whole record of %d bytes (a truncated file?)",
               static_cast<long long>(size % recLen), recLen);
  }
  if (LoadUInt16(h + HeaderRecSizeAt) != recLen) {
    CheckFault(r, "header", "header record size wrong", "record size is %u, not %d",
               LoadUInt16(h + HeaderRecSizeAt), recLen);
  }
  if (!CheckAllZero(h + HeaderBytes, size_t(recLen - HeaderBytes))) {
    CheckFault(r, "header", "header not clear", "bytes %d to %d are not all zero", HeaderBytes,
               recLen - 1);
  }
  return int32_t(size / recLen);
}

namespace {

void CheckMasterItself(TextArg name, CheckReport& r) {
  CheckMasterView& m = CheckMaster;
  m.usable = false;
  m.records = 0;
  CheckNewInUse = 0;
  CheckNewFree = 0;
  uint16_t code = ReadRecords(name);
  if (code == 0xFFFF) {
    CheckReadFailure(r, 0);
    return;
  }
  if (code != 0) {
    CheckReadFailure(r, code);
    return;
  }
  m.records = CheckStoreHeader(gHeader, gBytes, NewRecordSize, r);
  if (m.records == 0) return;
  int32_t firstFree = LoadInt32(gHeader + HeaderFirstFreeAt);
  int32_t freeCount = LoadInt32(gHeader + HeaderFreeCountAt);
  int32_t root = LoadInt32(gHeader + HeaderRootAt);
  if (root != 0) {
    CheckFault(r, "header", "header root field set", "root field is %d; a data file carries 0",
               root);
  }
  if (freeCount < 0 || freeCount > m.records - 1) {
    CheckFault(r, "header", "header free count wrong",
               "FreeCount is %d; the file has %d records behind its header", freeCount,
               m.records - 1);
  }
  std::memset(m.state, CheckRecInUse, size_t(m.records));
  m.state[0] = CheckRecHeader;
  WalkFreeChain(firstFree, freeCount, r);
  for (int32_t n = 1; n < m.records; ++n) {
    if (m.state[n] == CheckRecFree) continue;
    int32_t status = Status()[n];
    if (status == 0) {
      ++CheckNewInUse;
    } else {
      m.state[n] = CheckRecStray;
      CheckFault(r, CheckSay("record %d", n), CheckSayAgain("record %d status wrong", n),
                 "status is %d: neither in use (0) nor on the free chain", status);
    }
  }
  m.usable = true;
  CheckNoteFirst(r, "%d records in use, %d free (%d records with the header)", CheckNewInUse,
                 CheckNewFree, m.records);
}

}  // namespace

void CheckMasterFile(TextArg name, CheckReport& r) {
  CheckMasterItself(name, r);
  CheckOldAlongEnd(r, CheckMaster.usable);
}
