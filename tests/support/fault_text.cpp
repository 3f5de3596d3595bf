// The parser of the fault lists that tests and the test build of the program give as text.
#include "tests/support/fault_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr int MaxListed = 64;  // as many as the fault table holds

struct OpName {
  const char* name;
  FaultOp op;
};
constexpr OpName OpNames[] = {
    {"any", FaultAnyOp},   {"open", FaultOpen},   {"create", FaultCreate}, {"seek", FaultSeek},
    {"read", FaultRead},   {"write", FaultWrite}, {"size", FaultSize},     {"close", FaultClose},
    {"erase", FaultErase}, {"sync", FaultSync}, {"reserve", FaultReserve},
};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName ErrnoNames[] = {
    {"EIO", EIO},         {"ENOSPC", ENOSPC},       {"ENOENT", ENOENT},
    {"ENOTDIR", ENOTDIR}, {"EACCES", EACCES},       {"EPERM", EPERM},
    {"EISDIR", EISDIR},   {"EMFILE", EMFILE},       {"ENFILE", ENFILE},
    {"EROFS", EROFS},     {"EINTR", EINTR},         {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},     {"ENOMEDIUM", ENOMEDIUM}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EBADF", EBADF},     {"ENOMEM", ENOMEM},
};

// A view of part of the text being parsed.
struct Piece {
  // Points into the caller's text, which must outlive the piece. No NUL ends it, so only n bounds
  // what may be read.
  const char* p;
  size_t n;
};

// The lengths must agree too, so "err" does not pass for "errno".
bool PieceIs(Piece s, const char* word) {
  return SameIgnoringCase(s.p, s.n, word, std::strlen(word));
}

// Splits off the text up to the next `sep` (or the end) and advances past the separator.
Piece Take(Piece& rest, char sep) {
  size_t i = 0;
  while (i < rest.n && rest.p[i] != sep) i++;
  Piece head{rest.p, i};
  // Steps over the separator only if one was found. From "a;b" the head is "a" and rest becomes
  // "b"; from "b" the head is "b" and rest becomes empty, which ends the callers' loops.
  size_t skip = i < rest.n ? i + 1 : i;
  rest.p += skip;
  rest.n -= skip;
  return head;
}

Piece Trim(Piece s) {
  while (s.n > 0 && (s.p[0] == ' ' || s.p[0] == '\t')) s.p++, s.n--;
  while (s.n > 0 && (s.p[s.n - 1] == ' ' || s.p[s.n - 1] == '\t')) s.n--;
  return s;
}

// Decimal, 0x hex or 0 octal, optionally negative; the whole piece must be the number.
bool ParseNumber(Piece s, int32_t& out) {
  char buf[24];
  // Leaves a byte for the NUL that strtol needs, so 23 characters at most.
  if (s.n == 0 || s.n >= sizeof buf) return false;
  std::memcpy(buf, s.p, s.n);
  buf[s.n] = '\0';
  char* end = nullptr;
  // strtol reports overflow through errno but never clears it, so an older error would reject a
  // good number.
  errno = 0;
  long v = std::strtol(buf, &end, 0);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool ParseOp(Piece s, FaultOp& op) {
  for (const OpName& o : OpNames)
    if (PieceIs(s, o.name)) return op = o.op, true;
  return false;
}

bool ParseErrno(Piece s, int32_t& out) {
  for (const ErrnoName& e : ErrnoNames)
    if (PieceIs(s, e.name)) return out = e.value, true;
  // Zero is refused because a hostErrno of 0 means no failure.
  return ParseNumber(s, out) && out > 0;
}

bool ParseEffect(Piece s, Fault& f) {
  Piece value = s;
  // Take moves value past the '=': "errno=28" gives key "errno" and value "28". Without '=' value
  // is left empty, which only "hold" accepts.
  Piece key = Trim(Take(value, '='));
  value = Trim(value);
  if (PieceIs(key, "hold") && value.n == 0) return f.hold = 1, true;
  if (value.n == 0) return false;
  if (PieceIs(key, "errno")) return ParseErrno(value, f.hostErrno);
  // 0 is a valid count, a transfer of nothing; FaultNone's -1 stands for a full one.
  if (PieceIs(key, "short")) return ParseNumber(value, f.shortBytes) && f.shortBytes >= 0;
  if (PieceIs(key, "crit"))
    return ParseNumber(value, f.critical) && f.critical >= 0 && f.critical <= 255;
  if (PieceIs(key, "times")) return ParseNumber(value, f.criticalTimes) && f.criticalTimes >= 1;
  return false;
}

bool ParseFault(Piece s, Fault& f) {
  // Effects the text doesn't name keep their inactive defaults.
  f = FaultNone();
  Piece op = Trim(Take(s, ':'));
  Piece file = Trim(Take(s, ':'));
  // After three takes s holds just the effects, such as "errno=5,short=10".
  Piece occ = Trim(Take(s, ':'));
  if (!ParseOp(op, f.op) || file.n >= sizeof f.file) return false;
  // For "*" the name stays empty, which matches every file just the same.
  if (!(file.n == 1 && file.p[0] == '*')) {
    std::memcpy(f.file, file.p, file.n);
    f.file[file.n] = '\0';
  }
  if (!ParseNumber(occ, f.occurrence) || f.occurrence < 0) return false;
  bool anyEffect = false;
  while (s.n > 0) {
    if (!ParseEffect(Take(s, ','), f)) return false;
    anyEffect = true;
  }
  return anyEffect;
}

}  // namespace

bool FaultAddFromText(const char* text) {
  if (text == nullptr) return false;
  // Faults are collected here first, so that a bad item late in the list leaves the table
  // untouched.
  Fault parsed[MaxListed];
  int n = 0;
  Piece rest{text, std::strlen(text)};
  while (rest.n > 0) {
    Piece item = Trim(Take(rest, ';'));
    if (item.n == 0) continue;
    // Nothing is added during this loop, so the room left stays constant and n counts against it:
    // with 62 faults in the table, the third item fails.
    if (n >= FaultRoomLeft() || n >= MaxListed || !ParseFault(item, parsed[n])) return false;
    n++;
  }
  for (int i = 0; i < n; i++) FaultAdd(parsed[i]);
  return true;
}
