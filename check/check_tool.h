// The pieces of the check library that the command-line tool shares for its dumps: whole-file
// reads, the index walk, the keys of a record, the settings record's texts and the escaping of
// odd bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/check.h"

// Reads the named file whole into `into` (grown as needed, reused by the next load): 0, or the
// file layer's code (DosNoMemory when the host has no memory for it; CheckTooLarge with
// `tooLarge` set when it is larger than CheckMaxFileBytes). Only regular files are opened, for
// reading only.
uint16_t CheckLoad(TextArg dosName, CheckBytes& into, bool& tooLarge);

int CheckPageBytes(int keyLength);

// The keys of a record from its two text fields (length byte first), made by the conversion's
// own key builder.
Text<MaxKeyLen> CheckKey1Of(const uint8_t* firstField);
Text<MaxKeyLen> CheckKey2Of(const uint8_t* firstField, const uint8_t* secondField);
// Bytes outside printable ASCII as \xHH and the backslash doubled, cut to what `out` holds
// (always ended by a zero byte when `cap` is not 0).
void CheckEscape(const uint8_t* p, int n, char* out, size_t cap);

// The text fields of a settings record: offset of the length byte and capacity, in order: the
// text of 30, the two small texts, the eight texts of 20.
struct CheckScrText {
  int at;
  int capacity;
};
constexpr int CheckScrTextCount = 3 + ScrTextCount;
extern const CheckScrText CheckOldScrTexts[CheckScrTextCount];
extern const CheckScrText CheckNewScrTexts[CheckScrTextCount];

// Clears a report and names it.
void CheckClearReport(CheckReport& r, TextArg label);

// Walks an index held in `bytes` from its root in key order, faults into `r` (which the caller
// cleared). Leaves c.walkEntries (valid until the next walk with this context; their keys are
// read from `bytes`), c.walkEntryCount and c.walkComplete.
void CheckWalkIndex(CheckContext& c, const CheckBytes& bytes, int keyLength, CheckReport& r);
Text<MaxKeyLen> CheckEntryKey(const CheckContext& c, const CheckEntry& e);
