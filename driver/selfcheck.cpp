// The converter's own check of what it wrote, before it says "  Done!": the four new files read
// back by name once they are closed, checked as wdcheck checks a set, and held against the old
// files. A file that is missing, short or inconsistent, or that does not hold what the old files
// gave, ends the run with one line that names the file and the first fault.
#include "check/check.h"
#include "console/helpers.h"
#include "driver/batch_summary.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/files/blockcache.h"
#include "platform/files/dosfile.h"

// The context of the converter's own check, taken once per run (large: static storage, not
// touched before the check).
static CheckContext gSelfCheck;

void CheckConversion() {
  // Every file is closed: the cache's blocks hold nothing now, and their memory goes back to
  // the host before the check takes its own (the check never reads through the cache).
  BlockCacheReleaseIdle();
  CheckContext& c = gSelfCheck;
  c.names = CheckNamesOf(NewMasterName, Index1Name, Index2Name, NewScrName, OldMasterName,
                         OldScrName);
  // Each new file was synced at its close: read back what the medium holds, not the pages the
  // program wrote (c.hostCopyOnly tells where that could not be confirmed).
  c.fromMedium = true;
  // The files are read with shared locks: one another program is writing is not read as ours.
  DosSetReadersLock(true);
  CheckConvertedSet(c);
  CheckReadFromMedium = !c.hostCopyOnly;
  Text<CheckBriefMax> brief;
  if (!CheckFirstFault(c, CheckNewMaster, CheckOldScr, brief)) return;
  // At most 79 characters: the 80th column of row 25 would scroll the screen up.
  Text<79> line = MakeText<79>("Check failed: ");
  TextAppend(line, brief);
  FatalLine(line);
}
