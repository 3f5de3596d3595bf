// Stage 2: INDEX1.WD2 and INDEX2.WD2 built from scratch out of the records in use of MASTER.WD2.
#include <cstdint>

#include "console/helpers.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "store/formats.h"
#include "store/keys.h"
#include "store/store.h"

namespace {

// These live for the whole run: page-stack slots refer to the index handles until CloseIndex,
// and AddKey takes the record number by reference.
DataFileHandle MasterFile;
IndexFileHandle Index1;
IndexFileHandle Index2;
uint8_t RecordBuffer[NewRecordSize];
int32_t CurrentRecord;
Text<5> Key1;
Text<14> Key2;

bool RecordInUse() {
  return RecordBuffer[0] == 0 && RecordBuffer[1] == 0 && RecordBuffer[2] == 0 &&
         RecordBuffer[3] == 0;  // the four bytes of the status
}

void AddRecordKeys() {
  Key1 = BuildKey1(KeyField(RecordBuffer + NewFirstKeyFieldAt, FirstKeyFieldUsed));
  Key2 = BuildKey2From(KeyField(RecordBuffer + NewSecondKeyFieldAt, SecondKeyFieldUsed), Key1);
  // Every record number goes in once per index, so no entry is ever refused.
  AddKey(Index1, CurrentRecord, Key1);
  AddKey(Index2, CurrentRecord, Key2);
}

}  // namespace

Text<80> StripChar(TextArg text, char c) {
  Text<80> out;
  out.len = 0;
  int n = text.len < 80 ? text.len : 80;
  for (int i = 0; i < n; ++i) {
    if (text.ch[i] != c) out.ch[out.len++] = text.ch[i];
  }
  return out;
}

void RebuildIndexes() {
  OpenFile(MasterFile, NewMasterName, NewRecordSize);
  if (!StoreOK) FatalLineFor("Cannot open ", NewMasterName);
  MakeIndex(Index1, Index1Name, Key1Length, 1);
  if (!StoreOK) FatalLineFor("Cannot open ", Index1Name);
  MakeIndex(Index2, Index2Name, Key2Length, 1);
  if (!StoreOK) FatalLineFor("Cannot open ", Index2Name);
  WriteAt("Building indexes ... ", 6, 20);
  int32_t count = FileRecCount(MasterFile);
  for (CurrentRecord = 1; CurrentRecord < count; ++CurrentRecord) {
    GetRec(MasterFile, CurrentRecord, RecordBuffer);
    if (RecordInUse()) AddRecordKeys();
  }
  // Cannot fire (a close ends the run on failure, StoreOK stays true); kept as the stage's guard.
  CloseFile(MasterFile);
  if (!StoreOK) FatalLineFor("Cannot close ", NewMasterName);
  CloseIndex(Index1);
  if (!StoreOK) FatalLineFor("Cannot close ", Index1Name);
  CloseIndex(Index2);
  if (!StoreOK) FatalLineFor("Cannot close ", Index2Name);
}
