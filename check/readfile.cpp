// Reading the files of a set as the host holds them: through the file layer, opened for reading
// only (so only regular files, and never a FIFO or device that would block), a block at a time.
#include <cstdlib>

#include "check/check_internal.h"

namespace {

// Read in bytes: a "record" of one byte lets one block read move up to 65535 of them.
constexpr uint16_t ByteRecord = 1;
constexpr uint16_t BlockBytes = 65535;

}  // namespace

uint16_t CheckOpenReader(CheckReader& rd, TextArg dosName) {
  DosBind(rd.file, dosName);
  DosResetReadOnly(rd.file, ByteRecord);
  if (uint16_t code = DosIOResult()) return code;
  rd.size = DosFileSize(rd.file);
  if (uint16_t code = DosIOResult()) {
    CheckCloseReader(rd);
    return code;
  }
  return 0;
}

int32_t CheckReadSome(CheckReader& rd, uint8_t* buf, uint16_t want, uint16_t& code) {
  uint16_t done = 0;
  DosBlockRead(rd.file, buf, want, &done);
  code = DosIOResult();
  return code == 0 ? done : -1;
}

void CheckCloseReader(CheckReader& rd) {
  DosClose(rd.file);
  (void)DosIOResult();  // nothing was written: a failing close loses nothing
}

void CheckReadFailure(CheckReport& r, uint16_t code) {
  r.readFailed = true;
  r.readCode = code;
}

uint16_t CheckLoad(TextArg dosName, CheckBytes& into, bool& tooLarge) {
  tooLarge = false;
  into.size = 0;
  CheckReader rd;
  if (uint16_t code = CheckOpenReader(rd, dosName)) return code;
  uint16_t code = 0;
  size_t expected = size_t(rd.size);
  tooLarge = expected > CheckMaxFileBytes;
  while (!tooLarge) {
    void* block = into.data;
    size_t room = into.size + BlockBytes;
    if (!CheckGrow(block, into.capacity, room > expected ? room : expected)) {
      code = 8;  // DOS: not enough memory
      break;
    }
    into.data = static_cast<uint8_t*>(block);
    int32_t got = CheckReadSome(rd, into.data + into.size, BlockBytes, code);
    if (got <= 0) break;
    into.size += size_t(got);
    tooLarge = into.size > CheckMaxFileBytes;
  }
  CheckCloseReader(rd);
  return tooLarge ? 0 : code;
}
