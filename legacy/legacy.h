// Access to old-format data files (MASTER.WDX), whose header record keeps 16-bit words, with
// the legacy reader's own status codes and its three-line abort report.
#pragma once

#include <cstdint>

#include "platform/dosfile.h"
#include "platform/text.h"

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
