// The record store as its callers see it. A data file is a file of equal-length records whose
// record 0 the store keeps for itself; records given back are reused, last given back first.
// An index file is a B-tree of (key, record number) entries kept in pages, which pass through
// a small cache shared by every open index and reach the file when their slot is needed again
// or the index is closed. The layouts are in store/formats.h.
//
// How a failure shows: an operation either sets StoreOK (false for the one failure a caller is
// expected to handle, said below), or meets a failure it cannot recover from and ends the run
// with the fatal report: a tone, the report file DBSTORE.ERR, a framed message naming the code
// (StoreError), the file and the record, a wait for a key, exit code 0. Operations not said to
// set StoreOK leave it as it was.
#pragma once

#include <cstdint>

#include "platform/files/dosfile.h"
#include "platform/text.h"
#include "store/formats.h"

// --- Limits --------------------------------------------------------------------------------

constexpr uint16_t MaxDataRecSize = NewRecordSize;  // the largest record the store is asked for
constexpr uint16_t MinDataRecSize = HeaderBytes;    // record 0 must hold the header
constexpr int FileNameMax = 66;

// --- Codes ---------------------------------------------------------------------------------

// StoreError: 0, a result code of the file layer (DosCode), or one of the store's own.
enum StoreCode : int16_t {
  StoreRecordTooLong = 1000,      // a record length above MaxDataRecSize
  StoreRecordTooShort = 1001,     // a record length below MinDataRecSize
  StoreKeyTooLong = 1002,         // a key length above MaxKeyLen
  StoreRecordSizeDiffers = 1003,  // a data file opened with another record length than its own
  StorePageSizeDiffers = 1004,    // an index opened with another key or page size than its own
  StoreNoMemory = 1005,           // not enough memory for the page stack at start-up
};

// --- Handles -------------------------------------------------------------------------------

// One open store file. FirstFree, FreeCount, HeaderRoot and RecSize are the header image:
// bytes 0-13 of record 0.
struct DataFileHandle {
  DosFile File;
  Text<FileNameMax> Name;  // the name it was created or opened under; for the fatal report
  int32_t FirstFree;
  int32_t FreeCount;
  int32_t HeaderRoot;
  uint16_t RecSize;
  int32_t RecCount;
};

// One open index file. It must stay in one place from MakeIndex to CloseIndex: page-stack
// slots refer to it.
struct IndexFileHandle {
  DataFileHandle Data;
  bool AllowDuplicates;
  uint8_t KeyLength;
  int32_t RootPage;
};

// --- Store-wide state ------------------------------------------------------------------------

extern bool StoreOK;
extern int16_t StoreError;  // the code the fatal report shows

constexpr const char* ErrorFileName = "DBSTORE.ERR";
// The folder DBSTORE.ERR is written in, as a DOS path to which the name is appended (ending in
// a backslash, or a bare drive); empty, as at start, for the current folder. A run without the
// terminal points it at the new files' folder, so that sets converted side by side keep their
// own reports. StoreInit leaves it alone.
extern Text<66> ErrorFileFolder;

// --- Start-up and error texts -------------------------------------------------------------

// Clears the store's state (StoreOK true) and takes its memory. Fatal (StoreNoMemory) when the
// memory is not there. Needs nothing; comes before any other operation.
void StoreInit();
// The words for a store code or a file-layer code; empty for any other.
Text<80> StoreErrorText(int16_t code);
// The words for a file-layer code; empty for any other.
Text<80> IOErrorText(int16_t code);

// --- Data files ------------------------------------------------------------------------------

// Creates (or empties) the named file with an empty header. StoreOK false when the file cannot
// be created (StoreError stays 0); fatal for a record length outside MinDataRecSize to
// MaxDataRecSize or a failed write of the header.
void MakeFile(DataFileHandle& f, TextArg name, uint16_t recLen);
// Opens the named file and reads its header. StoreOK false (and StoreError the file layer's
// code) when it cannot be opened; fatal for a bad record length, a header that cannot be read,
// or a file made with another record length (StoreRecordSizeDiffers).
void OpenFile(DataFileHandle& f, TextArg name, uint16_t recLen);
// Writes the header back and closes the file. Needs an open file; fatal on a failure.
void CloseFile(DataFileHandle& f);
// Writes the record into a given-back record, or after the last one; n is its number. Needs
// an open file and a record of its length; fatal on a failure.
void AddRec(DataFileHandle& f, int32_t& n, const void* record);
// Gives record n back: it is overwritten, its first four bytes the free-chain link. Fatal on
// a failure.
void DeleteRec(DataFileHandle& f, int32_t n);
// Reads record n (0 is the header) into the record. Fatal when it cannot be read whole.
void GetRec(DataFileHandle& f, int32_t n, void* record);
// Writes the record as record n. Fatal when it cannot be written whole.
void PutRec(DataFileHandle& f, int32_t n, const void* record);
// Records in the file, the header included.
int32_t FileRecCount(const DataFileHandle& f);
// Records in use: those neither the header nor given back.
int32_t UsedRecCount(const DataFileHandle& f);

// --- Index files -----------------------------------------------------------------------------

// Creates (or empties) an index of the key length, 0 to MaxKeyLen; allowDuplicates non-zero:
// equal keys are kept, ordered by record number. StoreOK true; fatal when the file cannot be
// created or the key length is too long (StoreKeyTooLong).
void MakeIndex(IndexFileHandle& h, TextArg name, uint8_t keyLength, uint8_t allowDuplicates);
// Writes the index's pages and its root back and closes it. Fatal on a failure.
void CloseIndex(IndexFileHandle& h);

// Adds (key, record) to the index; the key is cut in place to the index's key length. StoreOK
// false when an equal entry was already there (nothing changed), else true; fatal when a page
// cannot be read or written.
void AddKeyRaw(IndexFileHandle& h, int32_t& dataRecord, uint8_t& keyLen, const char* keyChars);
template <int N>
inline void AddKey(IndexFileHandle& h, int32_t& dataRecord, Text<N>& key) {
  AddKeyRaw(h, dataRecord, key.len, key.ch);
}
