// Reading the files of a set as the host holds them: through the file layer, opened for reading
// only (so only regular files, and never a FIFO or device that would block), a block at a time,
// each file once from its start to its end. A new file can first be dropped from the host's
// page cache, so that what is read is what the medium returns.
#include "check/check_internal.h"
#include "platform/files/hostcache.h"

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

uint16_t CheckOpenFromMedium(CheckReader& rd, TextArg dosName, bool fromMedium, bool& hostCopy) {
  uint16_t code = CheckOpenReader(rd, dosName);
  if (code == 0 && fromMedium && !DosDropHostCopy(rd.file)) hostCopy = true;
  return code;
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

namespace {

uint16_t LoadOpened(CheckReader& rd, CheckBytes& into, bool& tooLarge) {
  uint16_t code = 0;
  size_t expected = size_t(rd.size);
  tooLarge = expected > CheckMaxFileBytes;
  while (!tooLarge) {
    CheckBlock block{into.data, into.capacity};
    size_t room = into.size + BlockBytes;
    if (!CheckGrow(block, room > expected ? room : expected)) {
      code = DosNoMemory;
      break;
    }
    into.data = static_cast<uint8_t*>(block.data);
    into.capacity = block.capacity;
    int32_t got = CheckReadSome(rd, into.data + into.size, BlockBytes, code);
    if (got <= 0) break;
    into.size += size_t(got);
    tooLarge = into.size > CheckMaxFileBytes;
  }
  CheckCloseReader(rd);
  return tooLarge ? CheckTooLarge : code;
}

}  // namespace

uint16_t CheckLoad(TextArg dosName, CheckBytes& into, bool& tooLarge) {
  tooLarge = false;
  into.size = 0;
  CheckReader rd;
  if (uint16_t code = CheckOpenReader(rd, dosName)) return code;
  return LoadOpened(rd, into, tooLarge);
}

bool CheckLoadFor(CheckContext& c, TextArg dosName, CheckBytes& into, CheckReport& r,
                  bool fromMedium) {
  into.size = 0;
  CheckReader rd;
  uint16_t code = CheckOpenFromMedium(rd, dosName, fromMedium, c.hostCopyOnly);
  bool tooLarge = false;
  if (code == 0) code = LoadOpened(rd, into, tooLarge);
  if (code == 0 && !tooLarge) return true;
  CheckReadFailure(r, tooLarge ? CheckTooLarge : code);
  return false;
}

uint16_t CheckOpenStream(CheckRecordStream& s, TextArg name, int recLen, uint8_t* buf,
                         bool fromMedium, bool& hostCopy) {
  s.recLen = recLen;
  s.buf = buf;
  s.first = 0;
  s.count = 0;
  s.index = -1;
  s.bytes = 0;
  s.code = 0;
  s.ended = false;
  return CheckOpenFromMedium(s.rd, name, fromMedium, hostCopy);
}

bool CheckRefill(CheckRecordStream& s) {
  if (s.ended) return false;
  int32_t got = CheckReadSome(s.rd, s.buf, uint16_t(CheckChunkRecords * s.recLen), s.code);
  s.first += s.count;
  s.count = got > 0 ? got / s.recLen : 0;
  if (got > 0) s.bytes += got;
  // A block but the last brings whole records; a part at the end is no record.
  s.ended = s.count == 0;
  return !s.ended;
}
