// The three conversion stages and the check of what they wrote.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "store/formats.h"  // the record layouts
#include "store/keys.h"     // the key builders

void ConvertMasterFile();
void RebuildIndexes();
void ConvertSettings();
// After the three stages: the new files read back and checked; a fault ends the run on row 25
// ("Check failed: INDEX1.WD2 missing").
void CheckConversion();

Text<80> StripChar(TextArg text, char c);
