// The three conversion stages and the key builders of the index rebuild.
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

Text<5> BuildKey1(TextArg firstField);
Text<14> BuildKey2(TextArg firstField, TextArg secondField);
Text<80> StripChar(TextArg text, char c);

