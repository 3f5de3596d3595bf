// Access to old-format data files (MASTER.WDX), whose header record keeps 16-bit words, with
// the legacy reader's own status codes and its three-line abort report.
#pragma once

#include <cstdint>

#include "platform/files/dosfile.h"
#include "platform/text.h"

// The reader's own status codes, which MapIOResult gives for the file layer's results and the
// abort report shows.
enum LegacyCode : uint16_t {
  LegacyNoError = 0,
  LegacyNotFound = 1,  // no such file, folder or drive, or a name that cannot be used
  LegacyNotForInput = 2,
  LegacyNotForOutput = 3,
  LegacyNotOpen = 4,  // not bound or not open
  LegacyBadNumber = 16,
  LegacyReadFailed = 153,   // a short read or a read failure
  LegacyWriteFailed = 240,  // a short write (the disk is full) or a write failure
  LegacyAccessDenied = 241,
  LegacyTooManyFiles = 243,
  LegacyOtherError = 255,  // any other result
};

struct LegacyDataFile {
  DosFile File;
  uint16_t HeaderWords[4];
  uint16_t RecordCount;
};

extern uint16_t LegacyIOStatus;
extern bool LegacyOK;

void LegacyOpen(LegacyDataFile& f, TextArg name, uint16_t recLen);
uint16_t LegacyRecCount(const LegacyDataFile& f);
void LegacyGetRec(LegacyDataFile& f, int16_t n, void* buffer);
void LegacyPutRec(LegacyDataFile& f, int16_t n, const void* buffer);
void LegacyClose(LegacyDataFile& f);
uint16_t MapIOResult();
void LegacyIOCheck(LegacyDataFile& f, int16_t n);

// The longest name a legacy file is bound to; a longer one is cut.
constexpr int LegacyNameMax = 64;
// The most whole records (header included) a legacy file may hold: record numbers are signed
// 16-bit, so the header and 32767 data records. A longer file is refused at open with
// LegacyTooLongStatus, before anything is read from it or written.
constexpr int32_t LegacyMaxRecords = 32768;
constexpr uint16_t LegacyTooLongStatus = LegacyOtherError;
// The header buffer's size: room for any record length a caller can give.
constexpr int LegacyHeaderBufferBytes = 65535;
extern uint8_t LegacyHeaderBuffer[LegacyHeaderBufferBytes];

// The status MapIOResult gives for one result code of the file layer.
uint16_t MapDosResult(uint16_t result);
