// Stage 3: the one settings record of SCR.WDX becomes SCR.WD2.
#include <cstdint>
#include <cstring>

#include "console/helpers.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "legacy/legacy.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "store/formats.h"

namespace {

DosFile OldScr;
DosFile NewScr;
uint8_t OldSettingsRecord[OldSettingsSize];
uint8_t NewSettingsRecord[NewSettingsSize];

// Every file operation is judged by the mapped status; any error ends the run.
void CheckOld(TextArg what) {
  if (MapIOResult() != LegacyNoError) FatalLineFor(what, "SCR.WDX");
}

void CheckNew(TextArg what) {
  if (MapIOResult() != LegacyNoError) FatalLineFor(what, NewScrName);
}

// Copies a text by its length: the length byte, cut to the capacity, and that many characters.
// The positions behind the length keep the zero bytes the new record was cleared to.
void CopyText(int from, int to, int capacity) {
  uint8_t len = OldSettingsRecord[from];
  if (len > capacity) len = static_cast<uint8_t>(capacity);
  NewSettingsRecord[to] = len;
  std::memcpy(NewSettingsRecord + to + 1, OldSettingsRecord + from + 1, len);
}

void PutCount(int at, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) NewSettingsRecord[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

void BuildNewSettings() {
  std::memset(NewSettingsRecord, 0, sizeof NewSettingsRecord);
  CopyText(ScrFirstTextAt, ScrFirstTextAt, ScrFirstTextCapacity);
  NewSettingsRecord[NewScrMarkAt] = NewScrMark;
  std::memset(NewSettingsRecord + NewScrZeroAt, 0, NewScrZeroBytes);
  PutCount(NewScrCountAt, ActiveRecordCount);
  CopyText(OldScrSmallText1At, NewScrSmallText1At, ScrSmallTextCapacity);
  CopyText(OldScrSmallText2At, NewScrSmallText2At, ScrSmallTextCapacity);
  for (int i = 0; i < ScrTextCount; ++i) {
    CopyText(OldScrTextsAt + ScrTextStride * i, NewScrTextsAt + ScrTextStride * i, ScrTextCapacity);
  }
}

}  // namespace

void ConvertSettings() {
  ConWrite("  Converting SCR ... ");
  DosBind(OldScr, OldScrName);
  DosBind(NewScr, NewScrName);
  DosReset(OldScr, OldSettingsSize);
  CheckOld("Could not open ");
  // No transfer count: a short file is then a read error of the file layer.
  DosBlockRead(OldScr, OldSettingsRecord, 1, nullptr);
  CheckOld("Could not read ");
  DosClose(OldScr);
  CheckOld("Could not close ");
  BuildNewSettings();
  DosRewrite(NewScr, NewSettingsSize);
  CheckNew("Could not create ");
  DosBlockWrite(NewScr, NewSettingsRecord, 1, nullptr);
  CheckNew("Could not write ");
  DosClose(NewScr);
  CheckNew("Could not close ");
  // The new folder, synced once now that its last new file is closed (the stages held its
  // sync back from each file's close): a failure is the last file's.
  DosSyncHeldFolders();
  CheckNew("Could not close ");
}
