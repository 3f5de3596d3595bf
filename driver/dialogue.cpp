// The path dialogue: the introduction screen, the two path fields, the insert-disks pause and
// the file checks with the overwrite question, as a machine of four steps in CurrentStep.
#include "console/editors.h"
#include "console/helpers.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"

Text<PathMax> OldPath;
Text<PathMax> NewPath;

namespace {

constexpr uint8_t FieldWidth = PathMax;
constexpr uint8_t FieldColumn = 11;
constexpr uint8_t OldFieldRow = 13;
constexpr uint8_t NewFieldRow = 17;
constexpr int InsertDisksRow = 19;
constexpr int QuestionRow = 20;
constexpr uint8_t AnswerColumn = 49;

struct IntroLine {
  int x, y;
  const char* text;
};

const IntroLine Intro[] = {
    {20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM"},
    {6, 3, "This program converts data files from version 2.0, 2.01 or 2.10 into"},
    {6, 4, "the format required by Waldmere Mailing List version 2.20.  The"},
    {6, 5, "original files are MASTER.WDX, INDEX1.WDX, INDEX2.WDX and SCR.WDX."},
    {6, 6, "The new files will be MASTER.WD2, INDEX1.WD2, INDEX2.WD2 and SCR.WD2."},
    {6, 8, "Enter the drive and path where the original files are and where you"},
    {6, 9, "want the new files written.  Press Esc to cancel."},
    {6, 11, "ORIGINAL drive and path, where the files to be converted are located:"},
    {6, 15, "NEW drive and path, where the new files are to be written:"},
};

void ShowIntroduction() {
  ConClearWindow();
  for (const IntroLine& line : Intro) WriteAt(line.text, line.x, line.y);
}

void BuildName(Text<RunNameMax>& name, const Text<PathMax>& path, const char* file) {
  name = MakeText<RunNameMax>(path);
  TextAppend(name, file);
}

// A path field left forward: Enter and Down give the next step. PgDn (StepBeyondLast) is taken
// as a step forward too, with the same path check: the operator expects PgDn to move on, and the
// dialogue must never end before the file checks of step 4 have run.
bool LeftForward(int16_t nextStep) {
  return CurrentStep == nextStep || CurrentStep == StepBeyondLast;
}

// Edits one path field; a path left forward is validated and, when accepted, shown normalised.
// Returns true when the path was accepted and CurrentStep is the next step.
bool EditPathStep(Text<PathMax>& path, uint8_t row) {
  int16_t thisStep = CurrentStep;
  EditField(path, FieldWidth, FieldColumn, row);
  if (!LeftForward(static_cast<int16_t>(thisStep + 1))) return false;
  if (!ValidatePath(path)) {
    ShowError("INVALID PATH");
    CurrentStep = thisStep;
    return false;
  }
  ClearLineFrom(FieldColumn, row);
  WriteAt(path, FieldColumn, row);
  CurrentStep = static_cast<int16_t>(thisStep + 1);
  return true;
}

void OldPathStep() {
  if (!EditPathStep(OldPath, OldFieldRow)) return;
  BuildName(OldMasterName, OldPath, "MASTER.WDX");
  BuildName(OldScrName, OldPath, "SCR.WDX");
}

void NewPathStep() {
  if (!EditPathStep(NewPath, NewFieldRow)) return;
  BuildName(NewMasterName, NewPath, "MASTER.WD2");
  BuildName(Index1Name, NewPath, "INDEX1.WD2");
  BuildName(Index2Name, NewPath, "INDEX2.WD2");
  BuildName(NewScrName, NewPath, "SCR.WD2");
}

void InsertDisksStep() {
  WriteAt("Insert Original and New disks", 6, InsertDisksRow);
  PressSpaceOrBack();
  if (CurrentStep < StepInsertDisks) ClearLineFrom(6, InsertDisksRow);
}

// A new name that is a link to an old file is not deleted: the run refuses it before anything is
// written, and the old file stays as it was.
void DeleteNewFiles() {
  if (SharedNewFile() != nullptr) return;
  DeleteIfExists(NewMasterName);
  DeleteIfExists(Index1Name);
  DeleteIfExists(Index2Name);
  DeleteIfExists(NewScrName);
}

// All four new files are there: ask before they are overwritten.
void AskOverwrite() {
  Beep();
  WriteAt("New files already exist.  Overwrite? (Y/N) ", 6, QuestionRow);
  uint8_t answer;
  SetUndecided(answer);
  EditYesNo(answer, AnswerColumn, QuestionRow);
  if (CurrentStep == StepCancel) return;
  if (CurrentStep < StepFileChecks || answer == 0) {
    CurrentStep = StepNewPath;
    return;
  }
  DeleteNewFiles();
  CurrentStep = StepDone;
}

// From the file checks on the run has the new folder to itself: another converter that honours
// the folder's lock stops before it deletes or creates anything there, and this one does when
// another holds it. The old files, once found, are held too, against programs that would write
// them, until the program ends. The dialogue lets go of both when it goes back from the checks.
DosFile OldMasterHold{};
DosFile OldScrHold{};

void LockNewFolder() {
  if (DosLockFolder(NewPath) != FolderInUse) return;  // locked, or a folder that cannot be
  NewFolderInUse = true;
  FatalLineFor("Could not create ", NewMasterName);
}

void HoldOldFiles() {
  DosBind(OldMasterHold, OldMasterName);
  DosHold(OldMasterHold);
  DosBind(OldScrHold, OldScrName);
  DosHold(OldScrHold);
}

void LetGoOfTheFiles() {
  DosLetGo(OldMasterHold);
  DosLetGo(OldScrHold);
  DosUnlockFolder();
}

void CheckTheFiles() {
  if (!(FileExists(OldMasterName) && FileExists(OldScrName))) {
    ShowError("ORIGINAL FILES NOT FOUND");
    CurrentStep = StepOldPath;
  } else if (!AllNewFilesExist()) {
    CurrentStep = StepDone;
  } else {
    AskOverwrite();
  }
  ClearLineFrom(6, InsertDisksRow);
  ClearLineFrom(6, QuestionRow);
}

void FileChecksStep() {
  LockNewFolder();
  CheckTheFiles();
  if (CurrentStep == StepDone) {
    HoldOldFiles();
  } else {
    LetGoOfTheFiles();
  }
}

void RunStep() {
  switch (CurrentStep) {
    case StepOldPath: OldPathStep(); break;
    case StepNewPath: NewPathStep(); break;
    case StepInsertDisks: InsertDisksStep(); break;
    case StepFileChecks: FileChecksStep(); break;
    default: CurrentStep = StepOldPath; break;  // no step gives any other value
  }
}

}  // namespace

void PathDialogue() {
  OldMasterHold = DosFile{};  // the dialogue begins holding nothing
  OldScrHold = DosFile{};
  ShowIntroduction();
  CurrentStep = StepOldPath;
  TextClear(OldPath);
  TextClear(NewPath);
  do {
    RunStep();
    if (CurrentStep < StepOldPath) CurrentStep = StepOldPath;
  } while (CurrentStep != StepDone && CurrentStep != StepCancel);
}
