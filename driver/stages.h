// The three conversion stages and the key builders of the index rebuild.
#pragma once

#include "platform/text.h"

void ConvertMasterFile();
void RebuildIndexes();
void ConvertSettings();

Text<5> BuildKey1(TextArg firstField);
Text<14> BuildKey2(TextArg firstField, TextArg secondField);
Text<80> StripChar(TextArg text, char c);

