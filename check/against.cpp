// A converted set held against the old files it was made from: a file consistent in itself can
// still be wrong (a byte changed on its way to the medium gives indexes that agree with it).
// MASTER.WDX is read along with MASTER.WD2's own pass, so that MASTER.WD2 is read only once.
#include <cstring>

#include "check/check_internal.h"

namespace {

constexpr int ChunkRecords = 300;
constexpr int DataBytes = OldRecordSize - OldStatusBytes;  // 214

// A file read record by record, a block of records at a time.
struct RecordStream {
  CheckReader rd;
  int recLen;
  uint8_t* buf;
  int32_t first;  // number of the first record in buf
  int32_t count;  // whole records in buf
  int32_t index;  // number of the record NextRecord gave last
  uint16_t code;  // a read error
  bool ended;
};

uint8_t gOldBlock[ChunkRecords * OldRecordSize];
CheckBytes gOldScr;

uint16_t OpenStream(RecordStream& s, TextArg name, int recLen, uint8_t* buf) {
  s.recLen = recLen;
  s.buf = buf;
  s.first = 0;
  s.count = 0;
  s.index = -1;
  s.code = 0;
  s.ended = false;
  return CheckOpenReader(s.rd, name);
}

const uint8_t* NextRecord(RecordStream& s) {
  if (s.ended) return nullptr;
  int32_t n = s.index + 1;
  if (n >= s.first + s.count) {
    int32_t got = CheckReadSome(s.rd, s.buf, uint16_t(ChunkRecords * s.recLen), s.code);
    s.first += s.count;
    s.count = got > 0 ? got / s.recLen : 0;
    // A block but the last brings whole records; a part at the end is no record.
    if (s.count == 0) {
      s.ended = true;
      return nullptr;
    }
  }
  s.index = n;
  return s.buf + size_t(n - s.first) * size_t(s.recLen);
}

int FirstDifference(const uint8_t* a, const uint8_t* b, int n) {
  if (std::memcmp(a, b, size_t(n)) == 0) return -1;
  for (int i = 0; i < n; ++i) {
    if (a[i] != b[i]) return i;
  }
  return -1;
}

// MASTER.WDX read along with MASTER.WD2: the records of each that differ, kept until MASTER.WD2's
// own faults are in its report.
struct Difference {
  int32_t newRec;
  int32_t oldRec;
  int at;
};

RecordStream gOld;
bool gComparing = false;
int32_t gOldInUse = 0;
uint32_t gDifferences = 0;
Difference gKept[CheckFaultsKept];

// The next record in use of MASTER.WDX, nullptr at its end.
const uint8_t* NextOldInUse() {
  while (const uint8_t* o = NextRecord(gOld)) {
    if (LoadUInt16(o) != 0) continue;
    ++gOldInUse;
    return o;
  }
  return nullptr;
}

}  // namespace

bool CheckOldAlongStart(TextArg oldMaster) {
  gComparing = false;
  gOldInUse = 0;
  gDifferences = 0;
  CheckClearReport(CheckReports[CheckOldMaster], "MASTER.WDX");
  if (uint16_t code = OpenStream(gOld, oldMaster, OldRecordSize, gOldBlock)) {
    CheckReadFailure(CheckReports[CheckOldMaster], code);
    return false;
  }
  NextRecord(gOld);  // the header
  gComparing = true;
  return true;
}

void CheckOldAlongRecord(int32_t n, const uint8_t* rec) {
  if (!gComparing) return;
  const uint8_t* o = NextOldInUse();
  if (o == nullptr) return;  // counted at the end
  int at = FirstDifference(o + OldStatusBytes, rec + NewStatusBytes, DataBytes);
  if (at < 0) return;
  if (gDifferences < uint32_t(CheckFaultsKept)) gKept[gDifferences] = {n, gOld.index, at};
  ++gDifferences;
}

void CheckOldAlongEnd(CheckReport& r, bool usable) {
  if (!gComparing) return;
  gComparing = false;
  while (NextOldInUse() != nullptr) {}
  if (gOld.code != 0) CheckReadFailure(CheckReports[CheckOldMaster], gOld.code);
  CheckCloseReader(gOld.rd);
  if (!usable) return;  // MASTER.WD2's own faults tell the story
  for (uint32_t i = 0; i < gDifferences; ++i) {
    if (i >= uint32_t(CheckFaultsKept)) {
      r.faultCount += gDifferences - i;  // counted, not kept
      break;
    }
    const Difference& d = gKept[i];
    CheckFault(r, CheckSay("record %d", d.newRec),
               CheckSayAgain("record %d differs from MASTER.WDX", d.newRec),
               "data bytes differ from those of MASTER.WDX record %d (first at byte %d)", d.oldRec,
               d.at + NewStatusBytes);
  }
  if (gOld.code == 0 && gOldInUse != CheckNewInUse) {
    CheckFault(r, "", CheckSay("%d records in use, MASTER.WDX %d", CheckNewInUse, gOldInUse),
               "holds %d records in use; MASTER.WDX holds %d", CheckNewInUse, gOldInUse);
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
  for (int i = 0; i < 11; ++i) {
    MapText(old + CheckOldScrTexts[i].at, want + CheckNewScrTexts[i].at,
            CheckNewScrTexts[i].capacity);
  }
}

void CompareSettings(TextArg oldName) {
  CheckReport& oldReport = CheckReports[CheckOldScr];
  CheckReport& r = CheckReports[CheckNewScr];
  if (r.readFailed || CheckScrBytes.size != size_t(NewSettingsSize)) return;  // its own fault
  bool tooLarge = false;
  uint16_t code = CheckLoad(oldName, gOldScr, tooLarge);
  if (code != 0 || tooLarge) {
    CheckReadFailure(oldReport, code);
    return;
  }
  if (gOldScr.size < size_t(OldSettingsSize)) {
    CheckFault(oldReport, "", "truncated", "%zu bytes, shorter than its one record of %d bytes",
               gOldScr.size, OldSettingsSize);
    return;
  }
  uint8_t want[NewSettingsSize];
  MapSettings(gOldScr.data, CheckScrBytes.data, want);
  int at = FirstDifference(CheckScrBytes.data, want, NewSettingsSize);
  if (at >= 0) {
    CheckFault(r, CheckSay("offset %d", at), CheckSayAgain("offset %d differs from SCR.WDX", at),
               "byte is %u; SCR.WDX's fields give %u", CheckScrBytes.data[at], want[at]);
  }
}

}  // namespace

void CheckConvertedSet(const CheckNewNames& names, TextArg oldMaster, TextArg oldScr) {
  CheckClearReport(CheckReports[CheckOldScr], "SCR.WDX");
  CheckOldAlongStart(oldMaster);  // MASTER.WD2's pass compares the records as it goes
  CheckNewSet(names);
  CompareSettings(oldScr);
}
