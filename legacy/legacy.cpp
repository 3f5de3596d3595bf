// The old-format data file reader: open, read and write records by number, close with the
// header written back; every unexpected file error ends the program with the abort report.
#include "legacy/legacy.h"

#include "platform/console.h"

uint16_t LegacyIOStatus;
bool LegacyOK;
uint8_t LegacyHeaderBuffer[LegacyHeaderBufferBytes];

uint16_t MapDosResult(uint16_t result) {
  switch (result) {
    case DosOK: return LegacyNoError;
    case DosFileNotFound:
    case DosPathNotFound:
    case DosBadAccess:
    case DosBadDrive:
    case DosRemovingCurrentDir:
    case DosNotSameDrive: return LegacyNotFound;
    case DosTooManyFiles: return LegacyTooManyFiles;
    case DosAccessDenied: return LegacyAccessDenied;
    case DosShortRead: return LegacyReadFailed;
    case DosShortWrite: return LegacyWriteFailed;
    case DosNotBound:
    case DosNotOpen: return LegacyNotOpen;
    case DosNotForInput: return LegacyNotForInput;
    case DosNotForOutput: return LegacyNotForOutput;
    case DosBadNumber: return LegacyBadNumber;
    default: return LegacyOtherError;
  }
}

uint16_t MapIOResult() { return MapDosResult(DosIOResult()); }

void LegacyIOCheck(LegacyDataFile& f, int16_t n) {
  if (LegacyIOStatus == LegacyNoError) return;
  ConsoleFailureFollows();
  ConWriteLn();
  ConWrite("DATA-file I/O error ");
  ConWriteNumber(LegacyIOStatus);
  ConWriteLn();
  ConWrite("File ");
  ConWrite(f.File.name);
  ConWrite(" Record ");
  ConWriteNumber(n);
  ConWriteLn();
  ConWrite("Program aborted");
  ConWriteLn();
  ProgramExit(ExitNormally);
}

// Runs after every file access: takes its result once and aborts on a failure.
static void CheckLastAccess(LegacyDataFile& f, int16_t n) {
  LegacyIOStatus = MapIOResult();
  LegacyIOCheck(f, n);
}

// A file with more records than signed 16-bit record numbers can reach would be converted only
// in part (or its count would wrap) while the run reports success, so it is refused at once.
// It is closed first and left exactly as it was.
static void RefuseIfTooLong(LegacyDataFile& f, int32_t wholeRecords) {
  if (wholeRecords <= LegacyMaxRecords) return;
  DosClose(f.File);
  DosIOResult();  // the refusal is what gets reported, not the close
  LegacyIOStatus = LegacyTooLongStatus;
  LegacyIOCheck(f, 0);
}

void LegacyOpen(LegacyDataFile& f, TextArg name, uint16_t recLen) {
  TextArg bound(name.ch, name.len < LegacyNameMax ? name.len : LegacyNameMax);
  DosBind(f.File, bound);
  DosReset(f.File, recLen);
  LegacyIOStatus = MapIOResult();
  if (LegacyIOStatus == LegacyNotFound) {
    LegacyOK = false;
    return;
  }
  LegacyIOCheck(f, 0);
  // The size is taken before the header is read, so that a refused file is never read.
  int32_t wholeRecords = DosFileSize(f.File);
  CheckLastAccess(f, 0);
  RefuseIfTooLong(f, wholeRecords);
  LegacyGetRec(f, 0, LegacyHeaderBuffer);
  for (int i = 0; i < 4; ++i) {
    f.HeaderWords[i] =
        static_cast<uint16_t>(LegacyHeaderBuffer[2 * i] | LegacyHeaderBuffer[2 * i + 1] << 8);
  }
  f.RecordCount = static_cast<uint16_t>(wholeRecords & 0xFFFF);
  LegacyOK = true;
}

uint16_t LegacyRecCount(const LegacyDataFile& f) { return f.RecordCount; }

void LegacyGetRec(LegacyDataFile& f, int16_t n, void* buffer) {
  // The common case, a whole record the file layer's cache holds, is one copy with the same
  // outcome as the positioning and the read.
  if (DosQuickTransfer(f.File, n, buffer, false)) {
    LegacyIOStatus = LegacyNoError;
    return;
  }
  DosSeek(f.File, n);
  CheckLastAccess(f, n);
  // No transfer count is asked for: a short read is then the file layer's DosShortRead, which
  // maps to LegacyReadFailed.
  DosBlockRead(f.File, buffer, 1, nullptr);
  CheckLastAccess(f, n);
}

void LegacyPutRec(LegacyDataFile& f, int16_t n, const void* buffer) {
  DosSeek(f.File, n);
  CheckLastAccess(f, n);
  DosBlockWrite(f.File, buffer, 1, nullptr);
  CheckLastAccess(f, n);
}

void LegacyClose(LegacyDataFile& f) {
  f.HeaderWords[3] = f.RecordCount;
  for (int i = 0; i < 4; ++i) {  // bytes 8 onward stay as read at open
    LegacyHeaderBuffer[2 * i] = static_cast<uint8_t>(f.HeaderWords[i] & 0xFF);
    LegacyHeaderBuffer[2 * i + 1] = static_cast<uint8_t>(f.HeaderWords[i] >> 8);
  }
  LegacyPutRec(f, 0, LegacyHeaderBuffer);
  DosClose(f.File);
  CheckLastAccess(f, 0);
}
