// MASTER.WD2: its header, its free chain and every record's status. The file is read a block at
// a time; what the index checks need of each record (its state and its two keys) is kept.
#include <cstdio>
#include <cstring>

#include "check/check_internal.h"

namespace {

// Checks MASTER.WD2 in two phases: one pass over the file fills arrays indexed by record number,
// then the header, the free chain and the statuses are judged from memory. The chain walk marks
// the records it reaches as free, and a record it did not reach must have status 0 or it becomes
// stray. States and key hashes stay in the work area for the index checks, which rely on them only
// when masterUsable is true.
int32_t* Status(CheckWork& w) { return CheckBlockOf<int32_t>(w.status); }
uint8_t* State(CheckWork& w) { return CheckBlockOf<uint8_t>(w.state); }

bool MakeRoom(CheckWork& w, int32_t records) {
  size_t n = size_t(records);
  return CheckGrow(w.status, n * sizeof(int32_t)) && CheckGrow(w.state, n) &&
         CheckGrow(w.key1, n * sizeof(uint32_t)) && CheckGrow(w.key2, n * sizeof(uint32_t));
}

// Record 0 goes to masterHeader only, so slot 0 of the status and key arrays is never filled.
void TakeRecord(CheckContext& c, int32_t n, const uint8_t* rec) {
  CheckWork& w = c.work;
  if (n == 0) {
    std::memcpy(w.masterHeader, rec, NewRecordSize);
    return;
  }
  int32_t status = LoadInt32(rec);
  Status(w)[n] = status;
  // A nonzero status is a free link or a stray value, so the key slots stay unset. Readers must
  // test for CheckRecInUse before they use a hash.
  if (status != 0) return;
  CheckOldAlongRecord(c, n, rec);
  CheckKeyHashesOf(rec + NewFirstKeyFieldAt, rec + NewSecondKeyFieldAt,
                   CheckBlockOf<uint32_t>(w.key1)[n], CheckBlockOf<uint32_t>(w.key2)[n]);
}

// Reads the whole file in one pass, keeping the header and each record's status and keys; 0,
// the code, or CheckTooLarge with `tooLarge` set.
uint16_t ReadRecords(CheckContext& c, bool& tooLarge) {
  CheckWork& w = c.work;
  CheckRecordStream s;
  w.masterBytes = 0;
  tooLarge = false;
  if (uint16_t code = CheckOpenStream(s, c.names.newMaster, NewRecordSize, w.newChunk,
                                      c.fromMedium, c.hostCopyOnly)) {
    return code;
  }
  tooLarge = s.rd.size > int64_t(CheckMaxFileBytes);
  // One slot more than the whole records seen at opening, so even an empty file asks for a block
  // that is not of zero size.
  int32_t room = int32_t(s.rd.size / NewRecordSize) + 1;
  uint16_t code = tooLarge || MakeRoom(w, room) ? DosOK : DosNoMemory;
  while (code == DosOK && !tooLarge) {
    const uint8_t* rec = CheckNextRecord(s);
    if (rec == nullptr) break;
    // Tested again for each record because the file may have grown past the limit since it was
    // opened.
    tooLarge = s.bytes > int64_t(CheckMaxFileBytes);
    // The file grew while it was read: room for what it holds now.
    if (s.index >= room && !MakeRoom(w, room = s.first + s.count)) code = DosNoMemory;
    if (code == DosOK && !tooLarge) TakeRecord(c, s.index, rec);
  }
  // A null record means either the end of the file or a read error; only the stream's code tells
  // them apart.
  if (code == DosOK) code = s.code;
  w.masterBytes = s.bytes;
  CheckCloseReader(s.rd);
  return tooLarge ? CheckTooLarge : code;
}

// Follows the free chain from the header's FirstFree and marks its records free.
void WalkFreeChain(CheckContext& c, int32_t firstFree, int32_t freeCount, CheckReport& r) {
  CheckWork& w = c.work;
  uint8_t* state = State(w);
  int32_t length = 0;
  int32_t cur = firstFree;
  // Names the place that holds the current link, so that a fault points at the bad link and not at
  // its target.
  char from[64] = "the header's FirstFree";
  bool wellFormed = true;
  while (cur != CheckEndOfChain) {
    if (cur == 0) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s is 0; a link is never 0 (record 0 is the header)", from);
      wellFormed = false;
      break;
    }
    if (cur < 0 || cur >= w.masterRecords) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s is %d, outside the file (records 1 to %d)", from, cur, w.masterRecords - 1);
      wellFormed = false;
      break;
    }
    if (state[cur] == CheckRecFree) {
      CheckFault(r, "free chain", "free chain broken",
                 "%s leads back to record %d: the chain has a cycle", from, cur);
      wellFormed = false;
      break;
    }
    // Marked before its link is followed, so a record that links to itself is caught on the next
    // turn.
    state[cur] = CheckRecFree;
    ++length;
    std::snprintf(from, sizeof from, "the link in record %d", cur);
    cur = Status(w)[cur];
  }
  c.newFree = length;
  // After a broken chain the length is only partial, so it is not held against FreeCount.
  if (firstFree == CheckEndOfChain && freeCount != 0) {
    CheckFault(r, "header", "header free count wrong",
               "FirstFree is -1 (no free record) but FreeCount is %d", freeCount);
  } else if (wellFormed && length != freeCount) {
    CheckFault(r, "free chain", "free count wrong",
               "holds %d records but the header's FreeCount is %d", length, freeCount);
  }
}

}  // namespace

// Reopens the file because the pass kept only hashes. A failed open, seek or short read gives an
// empty key and no fault of its own.
Text<MaxKeyLen> CheckMasterKeyOf(const CheckContext& c, int32_t n, int keyLength) {
  Text<MaxKeyLen> key;
  key.len = 0;
  CheckReader rd;
  if (CheckOpenReader(rd, c.names.newMaster) != 0) return key;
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

// The count returned includes the header, so the highest record number is one less. With recLen
// 100, a size of 1050 reports 50 bytes left over and still returns 10. The caller's recLen must
// not be below HeaderBytes, or the length of the zero test would wrap.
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

// The results are reset first, so that an early return leaves no counts from a former run and
// masterUsable false.
void CheckMasterItself(CheckContext& c, CheckReport& r) {
  CheckWork& w = c.work;
  w.masterUsable = false;
  w.masterRecords = 0;
  c.newInUse = 0;
  c.newFree = 0;
  bool tooLarge = false;
  if (uint16_t code = ReadRecords(c, tooLarge); code != 0 || tooLarge) {
    CheckReadFailure(r, code);
    return;
  }
  const uint8_t* h = w.masterHeader;
  w.masterRecords = CheckStoreHeader(h, w.masterBytes, NewRecordSize, r);
  if (w.masterRecords == 0) return;
  int32_t firstFree = LoadInt32(h + HeaderFirstFreeAt);
  int32_t freeCount = LoadInt32(h + HeaderFreeCountAt);
  int32_t root = LoadInt32(h + HeaderRootAt);
  if (root != 0) {
    CheckFault(r, "header", "header root field set", "root field is %d; a data file carries 0",
               root);
  }
  if (freeCount < 0 || freeCount > w.masterRecords - 1) {
    CheckFault(r, "header", "header free count wrong",
               "FreeCount is %d; the file has %d records behind its header", freeCount,
               w.masterRecords - 1);
  }
  uint8_t* state = State(w);
  // Must come before the chain walk, which takes CheckRecFree as its visited mark. In use is only
  // an assumption here, settled by the loop below.
  std::memset(state, CheckRecInUse, size_t(w.masterRecords));
  state[0] = CheckRecHeader;
  WalkFreeChain(c, firstFree, freeCount, r);
  for (int32_t n = 1; n < w.masterRecords; ++n) {
    if (state[n] == CheckRecFree) continue;
    int32_t status = Status(w)[n];
    if (status == 0) {
      ++c.newInUse;
    } else {
      // Taken out of the in-use state, so an index entry naming this record is a fault and a
      // missing entry is not.
      state[n] = CheckRecStray;
      CheckFault(r, CheckSay("record %d", n).s, CheckSay("record %d status wrong", n).s,
                 "status is %d: neither in use (0) nor on the free chain", status);
    }
  }
  // Faults in the header or chain do not prevent this: every record has a state by now, which is
  // what the index checks need.
  w.masterUsable = true;
  CheckNoteFirst(r, "%d records in use, %d free (%d records with the header)", c.newInUse,
                 c.newFree, w.masterRecords);
}

}  // namespace

// The old file's comparison is ended even when the check failed, with `usable` false.
void CheckMasterFile(CheckContext& c) {
  CheckReport& r = c.reports[CheckNewMaster];
  CheckMasterItself(c, r);
  CheckOldAlongEnd(c, r, c.work.masterUsable);
}
