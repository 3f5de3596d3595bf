// Path validation, the file checks and the path dialogue; the program run.
#pragma once

#include <cstdint>

#include "driver/run_globals.h"
#include "platform/text.h"

constexpr int PathMax = 53;

// The characters a path may hold once it is upper-cased.
bool IsPathChar(char c);
bool ValidatePath(Text<PathMax>& path);
// ValidatePath against a given current directory ("C:\" or "C:\DATA"); ValidatePath passes
// the file layer's.
bool ValidatePathFrom(Text<PathMax>& path, TextArg currentDir);
bool FileExists(TextArg name);
bool AllNewFilesExist();
void DeleteIfExists(TextArg name);
// The first new file name (MASTER.WD2, INDEX1.WD2, INDEX2.WD2, SCR.WD2 in this order) that leads
// to the same host file as an old file or as a new name before it; nullptr when there is none.
const Text<RunNameMax>* SharedNewFile();

// The dialogue's steps in CurrentStep, and its value when the dialogue has ended ready for the
// conversion.
constexpr int16_t StepOldPath = 1;
constexpr int16_t StepNewPath = 2;
constexpr int16_t StepInsertDisks = 3;
constexpr int16_t StepFileChecks = 4;
constexpr int16_t StepDone = 5;

extern Text<PathMax> OldPath;
extern Text<PathMax> NewPath;
void PathDialogue();

// The program's main line: start-up, the dialogue, the three stages, the closing lines.
[[noreturn]] void RunProgram();
