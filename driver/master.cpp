// Stage 1: MASTER.WDX becomes MASTER.WD2, status words widened, deleted records squeezed out.
#include <cstdint>
#include <cstring>

#include "console/helpers.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "legacy/legacy.h"
#include "platform/files/dosfile.h"
#include "store/formats.h"
#include "store/store.h"

namespace {

// The stage's files and record buffers; fixed storage, needed only while the stage runs.
LegacyDataFile OldMaster;
DataFileHandle NewMaster;
uint8_t OldBuffer[OldRecordSize];
uint8_t NewBuffer[NewRecordSize];

// Where the data bytes of a record lie in the old and the new layout, worked out once.
struct RecordCopy {
  int from;
  int to;
  int count;
};

// Both records open with their status: a 16-bit word in the old, a 32-bit one in the new.
RecordCopy WorkOutCopy() {
  RecordCopy c;
  c.from = OldStatusBytes;
  c.count = OldRecordSize - OldStatusBytes;
  c.to = NewStatusBytes;
  return c;
}

void OpenMasterFiles() {
  LegacyOpen(OldMaster, OldMasterName, OldRecordSize);
  if (!LegacyOK) FatalLineFor("Could not open ", OldMasterName);
  MakeFile(NewMaster, NewMasterName, NewRecordSize);
  if (!StoreOK) FatalLineFor("Could not create ", NewMasterName);
  Text255 progress = MakeText<255>("Converting data file ");
  TextAppend(progress, OldMasterName);
  TextAppend(progress, " to ");
  TextAppend(progress, NewMasterName);
  TextAppend(progress, " ... ");
  WriteAt(progress, 6, 19);
}

int32_t NewStatus() { return LoadInt32(NewBuffer); }

// Status 0 stays 0; any other old status word becomes -1.
void MapMasterRecord(const RecordCopy& copy) {
  bool deleted = OldBuffer[0] != 0 || OldBuffer[1] != 0;
  std::memset(NewBuffer, deleted ? 0xFF : 0, NewStatusBytes);
  std::memcpy(NewBuffer + copy.to, OldBuffer + copy.from, static_cast<size_t>(copy.count));
}

// A deleted record is added and given back at once, so the next record takes its number.
void CopyMasterRecords(const RecordCopy& copy) {
  int32_t count = LegacyRecCount(OldMaster);
  OldRecordCount = count > 0 ? count - 1 : 0;  // the header is no record of the list
  for (int32_t r = 1; r < count; ++r) {
    LegacyGetRec(OldMaster, static_cast<int16_t>(r), OldBuffer);
    MapMasterRecord(copy);
    int32_t n = 0;
    AddRec(NewMaster, n, NewBuffer);
    if (NewStatus() != 0) DeleteRec(NewMaster, n);
  }
}

}  // namespace

void ConvertMasterFile() {
  // The folder of the new files is synced once, after the last of them is closed (at the end
  // of the settings stage), not at each file's close.
  DosHoldFolderSyncs();
  OpenMasterFiles();
  RecordCopy copy = WorkOutCopy();
  CopyMasterRecords(copy);
  LegacyClose(OldMaster);
  ActiveRecordCount = UsedRecCount(NewMaster);
  CloseFile(NewMaster);
}
