// The texts of the store's error codes and of failed file operations.
#include "store/store.h"

namespace {

struct CodeText {
  int16_t code;
  const char* text;
};

constexpr CodeText StoreTexts[] = {
    {1000, "Record size is greater than MaxDataRecSize"},
    {1001, "Record size is too small"},
    {1002, "Key length is greater than MaxKeyLen"},
    {1003, "Data File created with different record size"},
    {1004, "Index File created with different key or page size"},
    {1005, "Not enough memory for page stack"},
};

constexpr CodeText IOTexts[] = {
    {1, "Invalid DOS function code"},
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {8, "Not enough memory"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
};

template <size_t N>
const char* FindText(const CodeText (&table)[N], int16_t code) {
  for (const CodeText& entry : table) {
    if (entry.code == code) return entry.text;
  }
  return nullptr;
}

}  // namespace

Text<80> IOErrorText(int16_t code) {
  const char* text = FindText(IOTexts, code);
  return MakeText<80>(text ? text : "");
}

Text<80> StoreErrorText(int16_t code) {
  const char* text = FindText(StoreTexts, code);
  return text ? MakeText<80>(text) : IOErrorText(code);
}
