// Data files: fixed-length records behind a header record 0, with a last-in first-out chain
// of deleted records.
#include <cstring>

#include "store/store.h"
#include "store/store_internal.h"

namespace {

void CheckRecordLength(uint16_t recLen) {
  if (recLen > MaxDataRecSize) {
    StoreError = StoreRecordTooLong;
  } else if (recLen < MinDataRecSize) {
    StoreError = StoreRecordTooShort;
  }
}

void CopyHeaderImageTo(const DataFileHandle& f, uint8_t* rec) {
  StoreInt32(rec + HeaderFirstFreeAt, f.FirstFree);
  StoreInt32(rec + HeaderFreeCountAt, f.FreeCount);
  StoreInt32(rec + HeaderRootAt, f.HeaderRoot);
  StoreUInt16(rec + HeaderRecSizeAt, f.RecSize);
}

void CopyHeaderImageFrom(DataFileHandle& f, const uint8_t* rec) {
  f.FirstFree = LoadInt32(rec + HeaderFirstFreeAt);
  f.FreeCount = LoadInt32(rec + HeaderFreeCountAt);
  f.HeaderRoot = LoadInt32(rec + HeaderRootAt);
  f.RecSize = LoadUInt16(rec + HeaderRecSizeAt);
}

// Clears the handle and binds its file to the name, cut to FileNameMax characters.
void PrepareHandle(DataFileHandle& f, TextArg name) {
  Text<FileNameMax> fileName = MakeText<FileNameMax>(name);  // the name may live in f itself
  f = DataFileHandle{};
  f.Name = fileName;
  DosBind(f.File, f.Name);
}

// The file layer refuses a record length of 0; such a length is refused by the store's own
// check (StoreRecordTooShort) right after the file is created or opened, so any length serves
// until then.
uint16_t HostRecordLength(uint16_t recLen) { return recLen == 0 ? 1 : recLen; }

}  // namespace

// A failure of the file layer's write-back of records held earlier is reported against the
// record where it stopped, in the file it belongs to, as close to the failing write as a
// cache can bring it.
void CheckStoreError(DataFileHandle& f, int32_t n) {
  if (StoreError == DosOK) return;
  Text<DosNameMax> heldName;
  int32_t heldRecord = 0;
  if (DosTakeWriteBackFailure(heldName, heldRecord))
    StoreFatal(TextArg(heldName.ch, heldName.len < FileNameMax ? heldName.len : FileNameMax),
               heldRecord);
  StoreFatal(f.Name, n);
}

void InitFileHeader(DataFileHandle& f, uint16_t recLen) {
  std::memset(WorkRec, 0, WorkRecBytes);
  f.FirstFree = NoFreeRecord;
  f.RecSize = recLen;
  CopyHeaderImageTo(f, WorkRec);
  PutRec(f, 0, WorkRec);
  CheckStoreError(f, 0);
  f.RecCount = 1;
  StoreOK = true;
}

void ReadFileHeader(DataFileHandle& f) {
  GetRec(f, 0, WorkRec);
  CopyHeaderImageFrom(f, WorkRec);
  f.RecCount = DosFileSize(f.File);
  // A failed size query would leave a record count that the store then writes by; the run
  // ends instead.
  StoreError = static_cast<int16_t>(DosIOResult());
  CheckStoreError(f, 0);
}

void WriteFileHeader(DataFileHandle& f) {
  std::memset(WorkRec, 0, WorkRecBytes);
  CopyHeaderImageTo(f, WorkRec);
  PutRec(f, 0, WorkRec);
}

void AllocRec(DataFileHandle& f, int32_t& n) {
  if (f.FirstFree == NoFreeRecord) {
    n = f.RecCount;
    ++f.RecCount;  // the record comes into being when it is written
    return;
  }
  n = f.FirstFree;
  GetRec(f, n, WorkRec);
  f.FirstFree = LoadInt32(WorkRec + FreeLinkAt);
  --f.FreeCount;
}

void MakeFile(DataFileHandle& f, TextArg name, uint16_t recLen) {
  StoreError = 0;
  EnterOp("MakeFile");
  PrepareHandle(f, name);
  DosRewrite(f.File, HostRecordLength(recLen));
  StoreOK = DosIOResult() == DosOK;
  if (!StoreOK) {
    LeaveOp();
    return;
  }
  CheckRecordLength(recLen);
  CheckStoreError(f, 0);
  InitFileHeader(f, recLen);
  LeaveOp();
}

void OpenFile(DataFileHandle& f, TextArg name, uint16_t recLen) {
  EnterOp("OpenFile");
  PrepareHandle(f, name);
  DosReset(f.File, HostRecordLength(recLen));
  StoreError = static_cast<int16_t>(DosIOResult());
  StoreOK = StoreError == DosOK;
  if (!StoreOK) {
    LeaveOp();
    return;
  }
  CheckRecordLength(recLen);
  CheckStoreError(f, 0);
  ReadFileHeader(f);
  if (recLen != f.RecSize) {
    StoreError = StoreRecordSizeDiffers;
    CheckStoreError(f, 0);
  }
  LeaveOp();
}

void CloseFile(DataFileHandle& f) {
  EnterOp("CloseFile");
  WriteFileHeader(f);
  DosClose(f.File);
  StoreError = static_cast<int16_t>(DosIOResult());
  CheckStoreError(f, 0);
  LeaveOp();
}

namespace {

// Moves record n between the file and the buffer: GetRec and PutRec, each under its own name
// in the fatal report. The common case (the file held by the block cache, no fault installed)
// is one copy: a read straight out of the block that holds the record, a write in the file
// layer; every other case, and every failure, goes through the positioning and the transfer
// with their result codes.
void TransferRec(DataFileHandle& f, int32_t n, void* record, bool writing, TextArg opName) {
  if (!writing) {
    if (const uint8_t* place = DosQuickReadBegin(f.File, n)) {
      std::memcpy(record, place, f.File.recLen);
      DosQuickReadDone();
      StoreError = DosOK;  // as the general path leaves it
      return;
    }
  }
  if (DosQuickTransfer(f.File, n, record, writing)) {
    StoreError = DosOK;  // as the general path leaves it
    return;
  }
  EnterOp(opName);
  DosSeek(f.File, n);
  StoreError = static_cast<int16_t>(DosIOResult());
  CheckStoreError(f, n);
  uint16_t done = 0;
  if (writing) {
    DosBlockWrite(f.File, record, 1, &done);
  } else {
    DosBlockRead(f.File, record, 1, &done);
  }
  uint16_t result = DosIOResult();
  if (result != DosOK || done < 1) StoreError = writing ? DosShortWrite : DosShortRead;
  CheckStoreError(f, n);
  LeaveOp();
}

}  // namespace

void GetRec(DataFileHandle& f, int32_t n, void* record) {
  TransferRec(f, n, record, false, "GetRec");
}

// The buffer is only read: the cast lets one routine serve both directions.
void PutRec(DataFileHandle& f, int32_t n, const void* record) {
  TransferRec(f, n, const_cast<void*>(record), true, "PutRec");
}

void AddRec(DataFileHandle& f, int32_t& n, const void* record) {
  EnterOp("AddRec");
  AllocRec(f, n);
  PutRec(f, n, record);
  LeaveOp();
}

void DeleteRec(DataFileHandle& f, int32_t n) {
  EnterOp("DeleteRec");
  StoreInt32(WorkRec + FreeLinkAt, f.FirstFree);
  PutRec(f, n, WorkRec);
  f.FirstFree = n;
  ++f.FreeCount;
  LeaveOp();
}

int32_t FileRecCount(const DataFileHandle& f) { return f.RecCount; }

// Counted in 32 bits with wrap-around, so that a damaged header cannot make it undefined.
int32_t UsedRecCount(const DataFileHandle& f) {
  return static_cast<int32_t>(static_cast<uint32_t>(f.RecCount) -
                              static_cast<uint32_t>(f.FreeCount) - 1u);
}
