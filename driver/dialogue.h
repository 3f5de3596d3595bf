// Path validation, the file checks and the path dialogue; the program run.
#pragma once

#include "platform/text.h"

constexpr int PathMax = 53;

bool ValidatePath(Text<PathMax>& path);
bool FileExists(TextArg name);
bool AllNewFilesExist();
void DeleteIfExists(TextArg name);

extern Text<PathMax> OldPath;
extern Text<PathMax> NewPath;
void PathDialogue();

// The program's main line: start-up, the dialogue, the three stages, the closing lines.
[[noreturn]] void RunProgram();
