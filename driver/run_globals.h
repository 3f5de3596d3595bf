// The globals of one run: the six file names the path dialogue builds and the count of records
// in use that the master file conversion leaves for the settings conversion, and the count of
// old records it read.
#pragma once

#include <cstdint>

#include "platform/text.h"

constexpr int RunNameMax = 65;

extern Text<RunNameMax> OldMasterName;
extern Text<RunNameMax> OldScrName;
extern Text<RunNameMax> NewMasterName;
extern Text<RunNameMax> Index1Name;
extern Text<RunNameMax> Index2Name;
extern Text<RunNameMax> NewScrName;
extern int32_t ActiveRecordCount;
// The records of MASTER.WDX behind its header, as stage 1 read them.
extern int32_t OldRecordCount;
// Set when the file checks found another conversion writing into the new folder (the run then
// ends at "Could not create ..." for the new master file, before anything is touched).
extern bool NewFolderInUse;
