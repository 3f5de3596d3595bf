// Index files: creating an empty B-tree index file and closing it with its pages and root.
#include "store/store.h"
#include "store/store_internal.h"

// Creates an empty index as a data file whose records are pages; closing it writes the held pages
// back before the header.
void MakeIndex(IndexFileHandle& h, TextArg name, uint8_t keyLength, uint8_t allowDuplicates) {
  // Copied first, since the name may lie in the handle cleared below.
  Text<FileNameMax> fileName = MakeText<FileNameMax>(name);
  EnterOp("MakeIndex");
  h = IndexFileHandle{};
  uint16_t pageBytes = PageBytesFor(keyLength);
  TextSet(h.Data.Name, fileName);
  DosBind(h.Data.File, h.Data.Name);
  DosRewrite(h.Data.File, pageBytes);
  StoreError = static_cast<int16_t>(DosIOResult());
  if (keyLength > MaxKeyLen) StoreError = StoreKeyTooLong;
  CheckStoreError(h.Data, 0);
  InitFileHeader(h.Data, pageBytes);
  h.AllowDuplicates = allowDuplicates != 0;
  h.KeyLength = keyLength;
  LeaveOp();
}

void CloseIndex(IndexFileHandle& h) {
  EnterOp("CloseIndex");
  ReleaseIndexPages(h);
  // CloseFile writes the header from h.Data, so the root must be there first.
  h.Data.HeaderRoot = h.RootPage;
  CloseFile(h.Data);
  LeaveOp();
}
