// A converted set held against the old files it was made from: a file consistent in itself can
// still be wrong (a byte changed on its way to the medium gives indexes that agree with it).
// MASTER.WDX is read along with MASTER.WD2's own pass, so that MASTER.WD2 is read only once.
#include <cstring>

#include "check/check_internal.h"

namespace {

constexpr int DataBytes = OldRecordSize - OldStatusBytes;  // 214

int FirstDifference(const uint8_t* a, const uint8_t* b, int n) {
  if (std::memcmp(a, b, size_t(n)) == 0) return -1;
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return -1;
}

// The next record in use of MASTER.WDX, nullptr at its end.
const uint8_t* NextOldInUse(CheckWork& w) {
  while (const uint8_t* o = CheckNextRecord(w.oldAlong)) {
    if (LoadUInt16(o) != 0) continue;
    ++w.oldInUse;
    return o;
  }
  return nullptr;
}

}  // namespace

bool CheckOldAlongStart(CheckContext& c) {
  CheckWork& w = c.work;
  w.comparing = false;
  w.oldInUse = 0;
  w.differences = 0;
  CheckReport& oldReport = c.reports[CheckOldMaster];
  CheckClearReport(oldReport, "MASTER.WDX");
  bool unused = false;  // the old file is read as the host holds it
  if (uint16_t code = CheckOpenStream(w.oldAlong, c.names.oldMaster, OldRecordSize, w.oldChunk,
                                      false, unused)) {
    CheckReadFailure(oldReport, code);
    return false;
  }
  CheckNextRecord(w.oldAlong);  // the header
  w.comparing = true;
  return true;
}

void CheckOldAlongRecord(CheckContext& c, int32_t n, const uint8_t* rec) {
  CheckWork& w = c.work;
  if (!w.comparing) return;
  const uint8_t* o = NextOldInUse(w);
  if (o == nullptr) return;  // counted at the end
  int at = FirstDifference(o + OldStatusBytes, rec + NewStatusBytes, DataBytes);
  if (at < 0) return;
  if (w.differences < uint32_t(CheckFaultsKept)) w.kept[w.differences] = {n, w.oldAlong.index, at};
  ++w.differences;
}

void CheckOldAlongEnd(CheckContext& c, CheckReport& r, bool usable) {
  CheckWork& w = c.work;
  if (!w.comparing) return;
  w.comparing = false;
  while (NextOldInUse(w) != nullptr) {}
  if (w.oldAlong.code != 0) CheckReadFailure(c.reports[CheckOldMaster], w.oldAlong.code);
  CheckCloseReader(w.oldAlong.rd);
  if (!usable) return;  // MASTER.WD2's own faults tell the story
  for (uint32_t i = 0; i < w.differences; ++i) {
    if (i >= uint32_t(CheckFaultsKept)) {
      r.faultCount += w.differences - i;  // counted, not kept
      break;
    }
    const CheckDifference& d = w.kept[i];
    CheckFault(r, CheckSay("record %d", d.newRec).s,
               CheckSay("record %d differs from MASTER.WDX", d.newRec).s,
               "data bytes differ from those of MASTER.WDX record %d (first at byte %d)", d.oldRec,
               d.at + NewStatusBytes);
  }
  if (w.oldAlong.code == 0 && w.oldInUse != c.newInUse) {
    CheckFault(r, "", CheckSay("%d records in use, MASTER.WDX %d", c.newInUse, w.oldInUse).s,
               "holds %d records in use; MASTER.WDX holds %d", c.newInUse, w.oldInUse);
  }
}

namespace {

// A text copied by its length: the length byte cut to the capacity and that many characters;
// the bytes behind stay 0.
void MapText(const uint8_t* from, uint8_t* to, int capacity) {
  uint8_t len = from[0] > capacity ? uint8_t(capacity) : from[0];
  to[0] = len;
  std::memcpy(to + 1, from + 1, len);
}

// SCR.WD2 as the conversion makes it from SCR.WDX; the record count is left as SCR.WD2 has it
// (its own check holds it against MASTER.WD2).
void MapSettings(const uint8_t* old, const uint8_t* now, uint8_t* want) {
  std::memset(want, 0, NewSettingsSize);
  want[NewScrMarkAt] = NewScrMark;
  std::memcpy(want + NewScrCountAt, now + NewScrCountAt, 4);
  for (int i = 0; i < CheckScrTextCount; ++i) {
    MapText(old + CheckOldScrTexts[i].at, want + CheckNewScrTexts[i].at,
            CheckNewScrTexts[i].capacity);
  }
}

void CompareSettings(CheckContext& c) {
  CheckReport& oldReport = c.reports[CheckOldScr];
  const CheckBytes& now = c.work.newScrBytes;
  CheckBytes& old = c.work.oldScrBytes;
  CheckReport& r = c.reports[CheckNewScr];
  if (r.readFailed || now.size != size_t(NewSettingsSize)) return;  // its own fault
  if (!CheckLoadFor(c, c.names.oldScr, old, oldReport, false)) return;
  if (old.size < size_t(OldSettingsSize)) {
    CheckFault(oldReport, "", "truncated", "%zu bytes, shorter than its one record of %d bytes",
               old.size, OldSettingsSize);
    return;
  }
  uint8_t want[NewSettingsSize];
  MapSettings(old.data, now.data, want);
  int at = FirstDifference(now.data, want, NewSettingsSize);
  if (at >= 0) {
    CheckFault(r, CheckSay("offset %d", at).s, CheckSay("offset %d differs from SCR.WDX", at).s,
               "byte is %u; SCR.WDX's fields give %u", now.data[at], want[at]);
  }
}

}  // namespace

void CheckConvertedSet(CheckContext& c) {
  CheckClearReport(c.reports[CheckOldScr], "SCR.WDX");
  CheckOldAlongStart(c);  // MASTER.WD2's pass compares the records as it goes
  CheckNewSet(c);
  CompareSettings(c);
}
