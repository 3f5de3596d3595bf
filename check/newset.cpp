// A converted set as a whole: the four files checked in turn, SCR.WD2's own checks among them.
#include "check/check_internal.h"

namespace {}  // namespace

CheckBytes CheckScrBytes;
Text<DosNameMax> CheckNewMasterName;

void CheckScrFile(TextArg name, CheckReport& r) {
  bool tooLarge = false;
  if (uint16_t code = CheckLoad(name, CheckScrBytes, tooLarge)) {
    CheckReadFailure(r, code);
    return;
  }
  if (tooLarge) {
    CheckReadFailure(r, 0);
    return;
  }
  size_t size = CheckScrBytes.size;
  if (size != size_t(NewSettingsSize)) {
    CheckFault(r, "", "wrong size", "%zu bytes; the settings file holds one record of %d bytes",
               size, NewSettingsSize);
  }
  if (size < size_t(NewScrCountAt + 4)) return;
  const uint8_t* s = CheckScrBytes.data;
  int32_t count = LoadInt32(s + NewScrCountAt);
  CheckNote(r, "record count %d", count);
  if (CheckMaster.usable && count != CheckNewInUse) {
    CheckFault(r, "offset 39", CheckSay("record count %d, not %d", count, CheckNewInUse),
               "record count is %d but MASTER.WD2 has %d records in use", count, CheckNewInUse);
  } else if (count < 0) {
    CheckFault(r, "offset 39", "record count below 0", "record count is %d, less than 0", count);
  }
  if (s[NewScrMarkAt] != NewScrMark) {
    CheckFault(r, "offset 31", "offset 31 wrong", "byte is %u; the conversion writes %u",
               s[NewScrMarkAt], NewScrMark);
  }
  if (!CheckAllZero(s + 32, 7)) {
    CheckFault(r, "offsets 32 to 38", "offsets 32 to 38 not clear", "are not all zero");
  }
  for (const CheckScrText& t : CheckNewScrTexts) {
    if (size_t(t.at) < size && s[t.at] > t.capacity) {
      CheckFault(r, CheckSay("offset %d", t.at), CheckSayAgain("offset %d text too long", t.at),
                 "text length %u is more than its capacity %d", s[t.at], t.capacity);
    }
  }
}

void CheckNewSet(const CheckNewNames& names) {
  CheckClearReport(CheckReports[CheckNewMaster], "MASTER.WD2");
  CheckClearReport(CheckReports[CheckIndex1], "INDEX1.WD2");
  CheckClearReport(CheckReports[CheckIndex2], "INDEX2.WD2");
  CheckClearReport(CheckReports[CheckNewScr], "SCR.WD2");
  TextSet(CheckNewMasterName, names.master);
  CheckMasterFile(names.master, CheckReports[CheckNewMaster]);
  CheckIndexFile(names.index1, Key1Length, CheckReports[CheckIndex1]);
  CheckIndexFile(names.index2, Key2Length, CheckReports[CheckIndex2]);
  CheckScrFile(names.scr, CheckReports[CheckNewScr]);
}
