// The globals of one run; empty names and no records until the dialogue and stage 1 set them.
#include "driver/run_globals.h"

Text<RunNameMax> OldMasterName;
Text<RunNameMax> OldScrName;
Text<RunNameMax> NewMasterName;
Text<RunNameMax> Index1Name;
Text<RunNameMax> Index2Name;
Text<RunNameMax> NewScrName;
int32_t ActiveRecordCount;
int32_t OldRecordCount;
bool NewFolderInUse = false;
