// The program's main line: start-up, the path dialogue, the three conversion stages, the check
// of what they wrote, and the closing lines (and, below the final screen, the summary of the
// counts); every end gives exit code 0.
#include "console/helpers.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "criterr/criterr.h"
#include "driver/batch_summary.h"
#include "driver/dialogue.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "store/store.h"

namespace {

// Light grey on black, for all text of the run; the border keeps the console's colour.
constexpr uint8_t RunAttribute = 7;

void StartUp() {
  ConsoleSetClosingLine("");
  // The command line's start-up read the drives already and reported a lack of memory; this
  // reading anew reuses their storage.
  (void)DosFilesInit();
  StoreInit();
  ConsoleInit();
  InstallCriticalErrorHandler();
  ConSetTextAttr(RunAttribute);
}

[[noreturn]] void Cancel() {
  // Nothing has been created, written or deleted; the dialogue's screen stays.
  ConGotoXY(1, 24);
  ProgramExit(ExitNormally);
}

// A new file that is the same host file as an old one (or as another new one) cannot be created
// without destroying what the run reads: it is refused as that file's create error, before
// anything is written.
void RefuseSharedNewFile() {
  const Text<RunNameMax>* shared = SharedNewFile();
  if (shared == nullptr) return;
  bool index = shared == &Index1Name || shared == &Index2Name;
  FatalLineFor(index ? "Cannot open " : "Could not create ", *shared);
}

void Convert() {
  RefuseSharedNewFile();
  AnnounceRunEvent(RunMasterBegins);
  ConvertMasterFile();
  AnnounceRunEvent(RunIndexesBegin);
  RebuildIndexes();
  AnnounceRunEvent(RunSettingsBegin);
  ConvertSettings();
  CheckConversion();  // every file is closed by now: it reads what the host holds
}

void Finish() {
  // The cursor stands behind the progress texts on row 20.
  ConWrite("  Done!");
  AnnounceRunEvent(RunDone);
  Chime(4);
  WriteAt("Get rid of WALD.COM, WALD.000 and WALD.001.", 6, 22);
  WriteAt("Use WALD.EXE, the version 2.20 program, instead.", 6, 23);
  // The operator's terminal gets the counts below the final screen; a run that reports its
  // events in lines of its own has given them already.
  if (!RunEventsHooked()) ConsoleSetClosingLine(InteractiveSummary());
}

}  // namespace

void RunProgram() {
  StartUp();
  PathDialogue();
  if (CurrentStep == StepCancel) Cancel();
  KbdBoundTypeAhead();  // from the dialogue's last key (Space or the answer) on, it works
  Convert();
  Finish();
  ProgramExit(ExitNormally);
}
