// What a run says about itself besides its screen: the stages as they begin, for a run that
// reports them in lines of its own (the batch run), and the summary of a finished conversion
// that both the batch run and the interactive program give after "Done!".
#pragma once

#include <cstdint>

#include "platform/text.h"

enum RunEvent : uint8_t {
  RunMasterBegins,   // stage 1, MASTER.WDX to MASTER.WD2
  RunIndexesBegin,   // stage 2, INDEX1.WD2 and INDEX2.WD2
  RunSettingsBegin,  // stage 3, SCR.WDX to SCR.WD2
  RunDone,           // "  Done!" is on the screen
};

// nullptr (the interactive program): the events go nowhere.
using RunEventHook = void (*)(RunEvent event);
void SetRunEventHook(RunEventHook hook);
bool RunEventsHooked();
void AnnounceRunEvent(RunEvent event);

// How the converter's check read the new files back: true (at start) when it read what the
// medium holds; the check sets it false when the host could only give its own cached copy.
// The summary's last words come from here and nowhere else.
extern bool CheckReadFromMedium;
const char* CheckedWords();

// The counts of a finished conversion in a fixed form, plain digits, whatever the locale:
// "29664 records converted, 3103 deleted records left out, checked". Converted: the records in
// use that MASTER.WD2 holds, as the check confirmed them; left out: the old file's records
// (its header not counted) less those.
Text255 SummaryCounts();

// The interactive program's summary, printed below its final screen once the terminal is
// given back: "wdconv: OLD -> NEW: " and the counts, the folders as the host names them, in at
// most 80 columns (without the folders when they do not fit); control bytes shown as '?'.
Text<80> InteractiveSummary();
