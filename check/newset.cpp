// A converted set as a whole: the four files checked in turn, SCR.WD2's own checks among them.
#include "check/check_internal.h"

// Checks SCR.WD2 field by field and drives the check of the whole converted set. The four reports
// are cleared first, then MASTER.WD2 is read, because both indexes and the settings record are
// compared with what that pass leaves in the context. A wrong file size is a fault but does not
// stop the checks of the fields that are present.
void CheckScrFile(CheckContext& c) {
  CheckReport& r = c.reports[CheckNewScr];
  CheckBytes& b = c.work.newScrBytes;
  if (!CheckLoadFor(c, c.names.newScr, b, r, c.fromMedium)) return;
  size_t size = b.size;
  if (size != size_t(NewSettingsSize)) {
    CheckFault(r, "", "wrong size", "%zu bytes; the settings file holds one record of %d bytes",
               size, NewSettingsSize);
  }
  if (size < size_t(NewScrCountAt + 4)) return;
  const uint8_t* s = b.data;
  int32_t count = LoadInt32(s + NewScrCountAt);
  CheckNote(r, "record count %d", count);
  // Without a usable MASTER.WD2 there is no count to compare with, and only the sign can be
  // judged.
  if (c.work.masterUsable && count != c.newInUse) {
    CheckFault(r, "offset 39", CheckSay("record count %d, not %d", count, c.newInUse).s,
               "record count is %d but MASTER.WD2 has %d records in use", count, c.newInUse);
  } else if (count < 0) {
    CheckFault(r, "offset 39", "record count below 0", "record count is %d, less than 0", count);
  }
  if (s[NewScrMarkAt] != NewScrMark) {
    CheckFault(r, "offset 31", "offset 31 wrong", "byte is %u; the conversion writes %u",
               s[NewScrMarkAt], NewScrMark);
  }
  if (!CheckAllZero(s + NewScrZeroAt, NewScrZeroBytes)) {
    CheckFault(r, "offsets 32 to 38", "offsets 32 to 38 not clear", "are not all zero");
  }
  for (const CheckScrText& t : CheckNewScrTexts) {
    // A file cut short can still reach this loop, so each length byte is tested against the size
    // before it is read.
    if (size_t(t.at) < size && s[t.at] > t.capacity) {
      CheckFault(r, CheckSay("offset %d", t.at).s, CheckSay("offset %d text too long", t.at).s,
                 "text length %u is more than its capacity %d", s[t.at], t.capacity);
    }
  }
}

// All six parameters have the same type, so a swapped pair would compile; keep callers in this
// order.
CheckNames CheckNamesOf(TextArg newMaster, TextArg index1, TextArg index2, TextArg newScr,
                        TextArg oldMaster, TextArg oldScr) {
  CheckNames n;
  TextSet(n.newMaster, newMaster);
  TextSet(n.index1, index1);
  TextSet(n.index2, index2);
  TextSet(n.newScr, newScr);
  TextSet(n.oldMaster, oldMaster);
  TextSet(n.oldScr, oldScr);
  return n;
}

void CheckNewSet(CheckContext& c) {
  CheckClearReport(c.reports[CheckNewMaster], "MASTER.WD2");
  CheckClearReport(c.reports[CheckIndex1], "INDEX1.WD2");
  CheckClearReport(c.reports[CheckIndex2], "INDEX2.WD2");
  CheckClearReport(c.reports[CheckNewScr], "SCR.WD2");
  c.hostCopyOnly = false;
  // Must run first: it sets masterUsable, the record states, the key hashes and newInUse.
  CheckMasterFile(c);
  CheckIndexFile(c, c.names.index1, Key1Length, c.reports[CheckIndex1]);
  CheckIndexFile(c, c.names.index2, Key2Length, c.reports[CheckIndex2]);
  CheckScrFile(c);
}
