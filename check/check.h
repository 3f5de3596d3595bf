// The checks of a file set, read back by name through the host file layer: a converted set
// (MASTER.WD2's header, free chain and record statuses; both indexes' page fill, entry order,
// tree shape and one entry per record in use with the key its fields give; SCR.WD2's record
// count), the same set held against the old files it was made from, and an old set before a
// conversion. Each file's findings go to its report: summary lines, and faults as short texts
// that name the file and the place.
//
// Everything a check reads, keeps and finds lives in one CheckContext that the caller owns (it
// is large: keep it in static storage, never on the stack) and hands to every call by
// reference. The library itself keeps no state between calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/dosfile.h"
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
constexpr int CheckLabelMax = 12;     // "MASTER.WD2", "INDEX1.WD2" ...

// Why a file could not be read (CheckReport::readFailed): the file layer's code, or one of these.
constexpr uint16_t CheckTooLarge = 0;  // larger than CheckMaxFileBytes
constexpr size_t CheckMaxFileBytes = size_t(1) << 30;  // nothing this system writes comes near

struct CheckReport {
  Text<CheckLabelMax> label;
  bool readFailed;    // the file could not be read (then nothing of it was checked)
  uint16_t readCode;  // the file layer's code (DosNoMemory: no memory to read it), or CheckTooLarge
  int summaryCount;
  Text255 summary[CheckSummaryMax];
  uint32_t faultCount;
  int faultsKept;
  Text255 faults[CheckFaultsKept];  // "LABEL[ place]: what is wrong"
  Text<CheckBriefMax> firstBrief;   // the first fault in a few words: "LABEL[ place] what"
};

// The files of a set by their DOS names; a check reads only the names it needs.
struct CheckNames {
  Text<DosNameMax> newMaster, index1, index2, newScr;
  Text<DosNameMax> oldMaster, oldScr;
};

// The names, from any texts; the old ones may be left empty for CheckNewSet.
CheckNames CheckNamesOf(TextArg newMaster, TextArg index1, TextArg index2, TextArg newScr,
                        TextArg oldMaster = TextArg(""), TextArg oldScr = TextArg(""));

// What a check of an old set found out about MASTER.WDX.
struct CheckOldFacts {
  int32_t whole;  // whole records, header included
  int32_t inUse;
  int32_t deleted;
  bool lastDeleted;
};

// A block of memory the check takes from the host on first use and grows to the largest file
// met; it is kept in the context for the next check.
struct CheckBlock {
  void* data;
  size_t capacity;
};

// A whole file read into memory (CheckLoad).
struct CheckBytes {
  uint8_t* data;
  size_t size;
  size_t capacity;
};

// One entry of an index as the walk met it; its key is read from the page it stands in.
struct CheckEntry {
  int32_t rec;
  int32_t page;
  uint8_t item;    // 1 to 48
  uint8_t keyLen;  // cut to the index's key length
};

// The free/in-use state of each record of MASTER.WD2, which the index checks hold their
// entries against.
enum CheckRecordState : uint8_t { CheckRecHeader, CheckRecInUse, CheckRecFree, CheckRecStray };

// Records read in one go by the record-stream reader: 300 master records are 65,400 bytes,
// as much as one read of the file layer moves.
constexpr int CheckChunkRecords = 300;

// A file opened for reading only, with its size in bytes.
struct CheckReader {
  DosFile file;
  int64_t size;
};

// A file read record by record, a block of records at a time, in one sequential pass.
struct CheckRecordStream {
  CheckReader rd;
  int recLen;
  uint8_t* buf;   // room for CheckChunkRecords records
  int32_t first;  // number of the first record in buf
  int32_t count;  // whole records in buf
  int32_t index;  // number of the record CheckNextRecord gave last
  int64_t bytes;  // bytes read so far, a part record at the end included
  uint16_t code;  // a read error
  bool ended;
};

// The library's working state (the caller does not read it): MASTER.WD2's picture, the index
// walk, MASTER.WDX read along with MASTER.WD2, and the blocks behind them.
struct CheckDifference {
  int32_t newRec;
  int32_t oldRec;
  int at;  // first data byte that differs
};
struct CheckWork {
  // MASTER.WD2 as its pass leaves it.
  bool masterUsable;      // records can be cross-checked against the indexes
  int32_t masterRecords;  // whole records, header included
  int64_t masterBytes;    // bytes read
  uint8_t masterHeader[NewRecordSize];
  CheckBlock status, state, key1, key2;  // per record: status, CheckRecordState, key hashes
  // MASTER.WDX read along with MASTER.WD2's pass.
  bool comparing;
  CheckRecordStream oldAlong;
  int32_t oldInUse;
  uint32_t differences;
  CheckDifference kept[CheckFaultsKept];
  // The index walk.
  CheckBytes indexBytes;
  const uint8_t* walkBytes;
  CheckBlock reached, path, entries, hits;
  int walkKeyLength, walkPageBytes, walkLeafDepth, walkHeight;
  int32_t walkRecords, walkLeafDepthPage, walkPagesReached;
  // Whole small files.
  CheckBytes newScrBytes, oldScrBytes, oldMasterBytes;
  // Read buffers of the record streams.
  uint8_t newChunk[CheckChunkRecords * NewRecordSize];
  uint8_t oldChunk[CheckChunkRecords * OldRecordSize];
};

struct CheckContext {
  // Set by the caller before a check.
  CheckNames names;
  // Read the new files from the medium, not from the host's page cache: each is synced and its
  // cached pages dropped before it is read, and it is confirmed that they are gone.
  bool fromMedium;

  // What the last check found.
  CheckReport reports[CheckFileCount];
  int32_t newInUse;  // records in use in MASTER.WD2 (when it could be read)
  int32_t newFree;   // records on its free chain
  CheckOldFacts oldFacts;
  // With fromMedium: some new file could not be confirmed read from the medium (a file system
  // that keeps no pages to drop, such as tmpfs, or one that holds on to them); the check then
  // ran against the host's copy.
  bool hostCopyOnly;

  // The last index walk (CheckWalkIndex; CheckNewSet walks INDEX2.WD2 last).
  const CheckEntry* walkEntries;
  size_t walkEntryCount;
  bool walkComplete;  // every pointer led to a readable page once

  CheckWork work;
};

// Clears the four new files' reports and checks MASTER.WD2, INDEX1.WD2, INDEX2.WD2 and SCR.WD2
// by names.newMaster ... names.newScr. Leaves newInUse, newFree and (with fromMedium)
// hostCopyOnly. A file that cannot be read is marked readFailed in its report; one the host had
// no memory to check carries readCode DosNoMemory or the fault "not checked (no memory)".
void CheckNewSet(CheckContext& c);

// CheckNewSet, and the set held against the old files it was made from (names.oldMaster and
// names.oldScr): every record in use of the old master file is, in order, a record in use of
// MASTER.WD2 with the same data bytes, and SCR.WD2 holds SCR.WDX's fields as the conversion maps
// them. Those faults go to the new files' reports; an old file that cannot be read back goes to
// its own report.
void CheckConvertedSet(CheckContext& c);

// The old set before a conversion (names.oldMaster, names.oldScr): what the conversion will make
// of it, or why it would stop. Clears and fills the two old reports and oldFacts.
void CheckOldSet(CheckContext& c);

// The total of faults and of files that could not be read over the reports first..last.
uint32_t CheckFaultTotal(const CheckContext& c, CheckFileId first, CheckFileId last);
int CheckUnreadableTotal(const CheckContext& c, CheckFileId first, CheckFileId last);

// The first fault over the reports first..last in that order, a file that could not be read
// counting as one ("MASTER.WD2 missing", "... unreadable", "... too large", "... not checked (no
// memory)"); false when there is none.
bool CheckFirstFault(const CheckContext& c, CheckFileId first, CheckFileId last,
                     Text<CheckBriefMax>& brief);
