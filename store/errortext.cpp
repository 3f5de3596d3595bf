// The texts of the store's error codes and of failed file operations.
#include "store/store.h"

namespace {

// Turns an error code into its message by a linear search of two constant tables. The store's own
// codes are tried first, then those of file operations and the run-time library. A code in neither
// gives an empty text, and the fatal report then shows the number alone.
struct CodeText {
  int16_t code;
  const char* text;
};

// Messages are returned as Text<80>, so an entry should stay within 80 characters.
constexpr CodeText StoreTexts[] = {
    {StoreRecordTooLong, "Record size is greater than MaxDataRecSize"},
    {StoreRecordTooShort, "Record size is too small"},
    {StoreKeyTooLong, "Key length is greater than MaxKeyLen"},
    {StoreRecordSizeDiffers, "Data File created with different record size"},
    {StorePageSizeDiffers, "Index File created with different key or page size"},
    {StoreNoMemory, "Not enough memory for page stack"},
};

// The codes of the table below that the file layer never gives: the run-time library's, which
// the report's table has always named.
enum RuntimeCode : int16_t {
  RuntimeBadFunction = 1,
  RuntimeDivisionByZero = 200,
  RuntimeRangeCheck = 201,
  RuntimeStackOverflow = 202,
  RuntimeHeapOverflow = 203,
  RuntimeBadPointer = 204,
};

constexpr CodeText IOTexts[] = {
    {RuntimeBadFunction, "Invalid DOS function code"},
    {DosFileNotFound, "File not found"},
    {DosPathNotFound, "Path not found"},
    {DosTooManyFiles, "Too many open files"},
    {DosAccessDenied, "File access denied"},
    {DosBadHandle, "Invalid file handle"},
    {DosNoMemory, "Not enough memory"},
    {DosBadAccess, "Invalid file access code"},
    {DosBadDrive, "Invalid drive number"},
    {DosRemovingCurrentDir, "Cannot remove current directory"},
    {DosNotSameDrive, "Cannot rename across drives"},
    {DosShortRead, "Disk read error"},
    {DosShortWrite, "Disk write error"},
    {DosNotBound, "File not assigned"},
    {DosNotOpen, "File not open"},
    {DosNotForInput, "File not open for input"},
    {DosNotForOutput, "File not open for output"},
    {DosBadNumber, "Invalid numeric format"},
    {RuntimeDivisionByZero, "Division by zero"},
    {RuntimeRangeCheck, "Range check error"},
    {RuntimeStackOverflow, "Stack overflow error"},
    {RuntimeHeapOverflow, "Heap overflow error"},
    {RuntimeBadPointer, "Invalid pointer operation"},
};

// The first match wins, so a second entry with the same code would never be reached. Taking the
// array by reference keeps its length N, which the loop needs.
template <size_t N>
const char* FindText(const CodeText (&table)[N], int16_t code) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

}  // namespace

// Code 1 matches the first entry and gives "Invalid DOS function code"; an unknown code gives an
// empty text, not a null pointer.
Text<80> IOErrorText(int16_t code) {
  const char* text = FindText(IOTexts, code);
  return MakeText<80>(text ? text : "");
}

Text<80> StoreErrorText(int16_t code) {
  const char* text = FindText(StoreTexts, code);
  // The fallback runs only when StoreTexts has no entry, so a store code hides an equal file code.
  return text ? MakeText<80>(text) : IOErrorText(code);
}
