// An old set before a conversion: MASTER.WDX's records counted and SCR.WDX's size and texts
// looked at, and whether the conversion can open both as it does (for reading and writing).
#include <cerrno>

#include "check/check_internal.h"
#include "legacy/legacy.h"

namespace {

constexpr uint16_t ProbeRecLen = 128;

// A file shorter than the one record it must hold at least, and where the conversion would stop.
void Truncated(CheckReport& r, size_t size, const char* record, int recordBytes,
               const char* stop) {
  CheckFault(r, "", "truncated",
             "%zu bytes, shorter than its %s of %d bytes; the conversion would stop %s", size,
             record, recordBytes, stop);
}

// Why the host refused the open for writing, in words; nullptr when it gave no reason.
const char* WhyNotWritable(int hostErr) {
  switch (hostErr) {
    case EACCES: return "permission denied";
    case EROFS: return "a read-only file system";
    case EPERM: return "an immutable file";
    case EWOULDBLOCK: return "locked by another program";
    default: return nullptr;
  }
}

// The conversion's own test that an old file is there: an open for reading and writing. A file
// that is there but fails it (access denied, in use) is one the conversion does not find. On a
// read-only file system the open succeeds for reading only, as DOS opened a file on a
// write-protected disk; MASTER.WDX then cannot take the record count the conversion writes into
// its header.
void CheckOpensForWriting(TextArg name, CheckReport& r) {
  DosFile f;
  DosBind(f, name);
  DosReset(f, ProbeRecLen);
  uint16_t code = DosIOResult();
  if (code == 0) {
    bool readOnly = DosOpenedReadOnly(f);
    DosClose(f);
    (void)DosIOResult();
    if (readOnly && TextEquals(r.label, "MASTER.WDX")) {
      CheckFault(r, "", "cannot be opened for writing",
                 "cannot be opened for writing: a read-only file system; the conversion writes "
                 "the record count into its header and would stop after writing MASTER.WD2");
    }
    return;
  }
  const char* why = WhyNotWritable(DosLastOpenFailure().hostErr);
  CheckFault(r, "", "cannot be opened for writing",
             "cannot be opened for writing (DOS error %u: %s); the conversion opens it for "
             "reading and writing and would stop with \"ORIGINAL FILES NOT FOUND\"",
             code, why != nullptr ? why : "no write access, or in use by another program");
}

void CheckOldMasterBytes(const CheckBytes& f, CheckReport& r, CheckOldFacts& om) {
  size_t size = f.size;
  if (size < size_t(OldRecordSize)) {
    Truncated(r, size, "header record", OldRecordSize,
              "reading it with \"DATA-file I/O error 153\"");
    return;
  }
  om.whole = int32_t(size / size_t(OldRecordSize));
  for (int32_t n = 1; n < om.whole; ++n) {
    bool used = LoadUInt16(f.data + size_t(n) * OldRecordSize) == 0;
    ++(used ? om.inUse : om.deleted);
    om.lastDeleted = !used;
  }
  CheckNote(r, "%d whole records: the header and %d data records, %d in use and %d deleted",
            om.whole, om.whole - 1, om.inUse, om.deleted);
  if (size % size_t(OldRecordSize) != 0) {
    CheckNote(r, "%zu bytes behind the last whole record, which the conversion ignores",
              size % size_t(OldRecordSize));
  }
  const uint8_t* h = f.data;
  CheckNote(r, "header words %u %u %u %u", LoadUInt16(h), LoadUInt16(h + 2), LoadUInt16(h + 4),
            LoadUInt16(h + 6));
  if (om.whole > LegacyMaxRecords) {
    CheckFault(r, "", "too many records",
               "%d whole records; the old format addresses at most %d (the header and %d data "
               "records), and the conversion refuses the file (\"DATA-file I/O error %u\")",
               om.whole, LegacyMaxRecords, LegacyMaxRecords - 1, LegacyTooLongStatus);
  } else if (LoadUInt16(h + 6) != uint16_t(om.whole)) {
    CheckNote(r, "the conversion rewrites header word 4 (now %u) with the record count %d",
              LoadUInt16(h + 6), om.whole);
  }
}

void CheckOldScrBytes(const CheckBytes& f, CheckReport& r) {
  size_t size = f.size;
  if (size < size_t(OldSettingsSize)) {
    Truncated(r, size, "one record", OldSettingsSize, "with \"Could not read SCR.WDX\"");
    return;
  }
  if (size == size_t(OldSettingsSize)) {
    CheckNote(r, "%zu bytes, one record", size);
  } else {
    CheckNote(r, "%zu bytes; the conversion reads only the first %d", size, OldSettingsSize);
  }
  for (const CheckScrText& t : CheckOldScrTexts) {
    uint8_t len = f.data[t.at];
    if (len > t.capacity) {
      CheckNote(r,
                "offset %d: text length %u is more than its capacity %d; the conversion cuts "
                "it to %d characters",
                t.at, len, t.capacity, t.capacity);
    }
  }
}

}  // namespace

void CheckOldSet(CheckContext& c) {
  CheckReport& master = c.reports[CheckOldMaster];
  CheckReport& scr = c.reports[CheckOldScr];
  CheckClearReport(master, "MASTER.WDX");
  CheckClearReport(scr, "SCR.WDX");
  c.oldFacts = CheckOldFacts{0, 0, 0, false};
  if (CheckLoadFor(c, c.names.oldMaster, c.work.oldMasterBytes, master, false)) {
    CheckOpensForWriting(c.names.oldMaster, master);
    CheckOldMasterBytes(c.work.oldMasterBytes, master, c.oldFacts);
  }
  if (CheckLoadFor(c, c.names.oldScr, c.work.oldScrBytes, scr, false)) {
    CheckOpensForWriting(c.names.oldScr, scr);
    CheckOldScrBytes(c.work.oldScrBytes, scr);
  }
}
