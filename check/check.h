// The checks of a file set, read back by name through the host file layer: a converted set
// (MASTER.WD2's header, free chain and record statuses; both indexes' page fill, entry order,
// tree shape and one entry per record in use with the key its fields give; SCR.WD2's record
// count), the same set held against the old files it was made from, and an old set before a
// conversion. Each file's findings go to its report: summary lines, and faults as short texts
// that name the file and the place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"
#include "store/formats.h"

enum CheckFileId : uint8_t {
  CheckNewMaster = 0,
  CheckIndex1,
  CheckIndex2,
  CheckNewScr,
  CheckOldMaster,
  CheckOldScr,
  CheckFileCount,
};

constexpr int CheckSummaryMax = 16;
constexpr int CheckFaultsKept = 100;  // faults kept in full per file; the rest are only counted
constexpr int CheckBriefMax = 65;     // "Check failed: " and this fit in 79 columns

struct CheckReport {
  Text<12> label;     // MASTER.WD2, INDEX1.WD2 ...
  bool readFailed;    // the file could not be read (then nothing of it was checked)
  uint16_t readCode;  // the file layer's result code; 0 with readFailed: too large
  int summaryCount;
  Text255 summary[CheckSummaryMax];
  uint32_t faultCount;
  int faultsKept;
  Text255 faults[CheckFaultsKept];  // "LABEL[ place]: what is wrong"
  Text<CheckBriefMax> firstBrief;   // the first fault in a few words: "LABEL[ place] what"
};

extern CheckReport CheckReports[CheckFileCount];

// The files of one set by their DOS names.
struct CheckNewNames {
  TextArg master, index1, index2, scr;
};

// Clears the four reports of the new set and checks the files. The counts below stay for the
// callers' own lines.
void CheckNewSet(const CheckNewNames& names);
extern int32_t CheckNewInUse;  // records in use in MASTER.WD2 (when it could be read)
extern int32_t CheckNewFree;   // records on its free chain

// CheckNewSet, and the set held against the old files it was made from: every record in use of
// the old master file is, in order, a record in use of MASTER.WD2 with the same data bytes, and
// SCR.WD2 holds SCR.WDX's fields as the conversion maps them. Those faults go to the new files'
// reports; an old file that cannot be read back goes to its own.
void CheckConvertedSet(const CheckNewNames& names, TextArg oldMaster, TextArg oldScr);

// The old set before a conversion: what the conversion will make of it, or why it would stop.
void CheckOldSet(TextArg oldMaster, TextArg oldScr);
struct CheckOldFacts {
  int32_t whole;  // whole records, header included
  int32_t inUse;
  int32_t deleted;
  bool lastDeleted;
};
extern CheckOldFacts CheckOldMasterFacts;

// The total of faults and of files that could not be read over the reports first..last.
uint32_t CheckFaultTotal(CheckFileId first, CheckFileId last);
int CheckUnreadableTotal(CheckFileId first, CheckFileId last);
// The first fault over the reports first..last in that order, an unreadable file counting as a
// fault ("MASTER.WD2 missing"); false when there is none.
bool CheckFirstFault(CheckFileId first, CheckFileId last, Text<CheckBriefMax>& brief);

// --- Pieces the command-line tool shares ------------------------------------------------------

constexpr size_t CheckMaxFileBytes = size_t(1) << 30;  // nothing this system writes comes near

// A whole file in a block of the library's (reused by the next load).
struct CheckBytes {
  uint8_t* data;
  size_t size;
  size_t capacity;
};

// Reads the named file whole: 0, or the file layer's code (0 with `tooLarge` set when it is
// larger than CheckMaxFileBytes). Only regular files are opened, for reading only.
uint16_t CheckLoad(TextArg dosName, CheckBytes& into, bool& tooLarge);

int CheckPageBytes(int keyLength);

// The keys of a record from its two text fields (length byte first), made by the conversion's
// own key builder.
Text<14> CheckKey1Of(const uint8_t* firstField);
Text<14> CheckKey2Of(const uint8_t* firstField, const uint8_t* secondField);
// Bytes outside printable ASCII as \xHH and the backslash doubled, cut to what `out` holds.
void CheckEscape(const uint8_t* p, int n, char* out, size_t cap);

// The text fields of a settings record: offset of the length byte and capacity.
struct CheckScrText {
  int at;
  int capacity;
};
extern const CheckScrText CheckOldScrTexts[11];
extern const CheckScrText CheckNewScrTexts[11];

// Walks an index held in `bytes` from its root in key order, into the report (which the caller
// cleared). The entries stay readable until the next walk; their keys are read from the pages.
struct CheckEntry {
  int32_t rec;
  int32_t page;
  uint8_t item;    // 1 to 48
  uint8_t keyLen;  // cut to the index's key length
};
void CheckWalkIndex(const CheckBytes& bytes, int keyLength, CheckReport& r);
Text<14> CheckEntryKey(const CheckEntry& e);
extern const CheckEntry* CheckWalkEntries;
extern size_t CheckWalkEntryCount;
extern bool CheckWalkComplete;  // every pointer led to a readable page once

void CheckClearReport(CheckReport& r, TextArg label);
