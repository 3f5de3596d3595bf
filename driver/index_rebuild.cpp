// Stage 2: INDEX1.WD2 and INDEX2.WD2 built from scratch out of the records in use of MASTER.WD2.
#include <cstdint>

#include "console/helpers.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "store/store.h"

namespace {

constexpr int FirstKeyFieldAt = 4;
constexpr int FirstKeyFieldUsed = 30;
constexpr int SecondKeyFieldAt = 155;
constexpr int SecondKeyFieldUsed = 9;
constexpr uint8_t Key1Length = 5;
constexpr uint8_t Key2Length = 14;

// These live for the whole run: page-stack slots refer to the index handles until CloseIndex,
// and AddKey takes the record number by reference.
DataFileHandle MasterFile;
IndexFileHandle Index1;
IndexFileHandle Index2;
uint8_t RecordBuffer[NewRecordSize];
int32_t CurrentRecord;
Text<5> Key1;
Text<14> Key2;

// A text field of the record: its length byte, cut to the characters the key uses.
TextArg RecordField(int at, int used) {
  uint8_t len = RecordBuffer[at];
  if (len > used) len = static_cast<uint8_t>(used);
  return TextArg(reinterpret_cast<const char*>(RecordBuffer + at + 1), len);
}

bool RecordInUse() {
  return RecordBuffer[0] == 0 && RecordBuffer[1] == 0 && RecordBuffer[2] == 0 &&
         RecordBuffer[3] == 0;
}

void AddRecordKeys() {
  TextArg first = RecordField(FirstKeyFieldAt, FirstKeyFieldUsed);
  TextArg second = RecordField(SecondKeyFieldAt, SecondKeyFieldUsed);
  Key1 = BuildKey1(first);
  Key2 = BuildKey2(first, second);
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

// Appends the characters of `field` that are not spaces, upper-cased when `upper`, while the
// key has room.
template <int N>
void AppendWithoutSpaces(Text<N>& key, TextArg field, bool upper) {
  for (int i = 0; i < field.len && key.len < N; ++i) {
    char c = field.ch[i];
    if (c == ' ') continue;
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    key.ch[key.len++] = c;
  }
}

// The field is cut to 30 characters before its spaces go, so nothing beyond that reaches the key.
Text<5> BuildKey1(TextArg firstField) {
  Text<5> key;
  key.len = 0;
  AppendWithoutSpaces(key, TextArg(firstField.ch, firstField.len < 30 ? firstField.len : 30), true);
  return key;
}

// The second field cut to 9 characters without its spaces, then the first key, within 14.
Text<14> BuildKey2(TextArg firstField, TextArg secondField) {
  Text<14> key;
  key.len = 0;
  TextArg cut(secondField.ch, secondField.len < 9 ? secondField.len : 9);
  AppendWithoutSpaces(key, cut, false);
  Text<5> first = BuildKey1(firstField);
  for (int i = 0; i < first.len && key.len < 14; ++i) key.ch[key.len++] = first.ch[i];
  return key;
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
  CloseFile(MasterFile);
  if (!StoreOK) FatalLineFor("Cannot close ", NewMasterName);
  CloseIndex(Index1);
  if (!StoreOK) FatalLineFor("Cannot close ", Index1Name);
  CloseIndex(Index2);
  if (!StoreOK) FatalLineFor("Cannot close ", Index2Name);
}
