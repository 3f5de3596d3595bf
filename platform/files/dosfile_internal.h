// The file layer's services that only its tests use: for platform/ and its tests only (the
// program itself never changes drive or directory). The file layer's interface is
// platform/files/dosfile.h.
#pragma once

#include "platform/files/dosfile.h"

// DosSetDrive makes a mapped drive current (15 for a drive with no mapping); DosChangeDir sets
// the current directory of the name's drive (3 when the folder is not there). Both leave a
// result code.
void DosSetDrive(char letter);
void DosChangeDir(TextArg name);
// Folder syncs carried out since the program started (at closes and by DosSyncHeldFolders).
uint32_t DosFolderSyncsDone();
