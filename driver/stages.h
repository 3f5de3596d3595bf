// The three conversion stages, the check of what they wrote, and the key builders of the index
// rebuild.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Record lengths of the old and the new master file: stage 1 writes the new records and
// stage 2 reads them back.
constexpr uint16_t OldRecordSize = 216;
constexpr uint16_t NewRecordSize = 218;

void ConvertMasterFile();
void RebuildIndexes();
void ConvertSettings();
// After the three stages: the new files read back and checked; a fault ends the run on row 25
// ("Check failed: INDEX1.WD2 missing").
void CheckConversion();

Text<5> BuildKey1(TextArg firstField);
Text<14> BuildKey2(TextArg firstField, TextArg secondField);
Text<80> StripChar(TextArg text, char c);

