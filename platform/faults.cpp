// Fault injection for the file layer: a fixed table of faults, matched against every file
// operation by kind, file and occurrence, and the text form that the test build reads.
#include "platform/faults.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dosfile_faults.h"

// Keeps a table of faults and, for an operation's kind and file name, works out which injected
// effects apply. A fault arrives through FaultAdd, or as text that FaultAddFromText cuts into ever
// smaller pieces before handing each result to FaultAdd. FaultCheckTable then counts the
// operation, walks the table in the order of adding and merges the effects of every fault that
// fires. Each fault has its own count of matches, so its result depends on the operations that
// came before; FaultReset clears both the table and the counts. No locking guards this shared
// state.
int gFaultTableSize = 0;
uint32_t gFaultOpsCounted[kFaultOpKinds];

namespace {

constexpr int kMaxFaults = 64;
constexpr int kOpKinds = kFaultOpKinds;

Fault gFaults[kMaxFaults];
int32_t gFaultSeen[kMaxFaults];  // matching operations seen by each fault
// A second name for the same variable, so a change through either is seen by both. Entries of
// gFaults from this index on are leftovers and are not read.
int& gFaultCount = gFaultTableSize;
uint32_t (&gOpsSeen)[kOpKinds] = gFaultOpsCounted;

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(const char* a, size_t alen, const char* b, size_t blen) {
  if (alen != blen) return false;
  for (size_t i = 0; i < alen; i++)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// A fault's file is a base name (compared with the name's last component) or, when it holds a
// separator itself, a whole DOS name. "" and "*" match every file.
bool FileMatches(const Fault& f, TextArg name) {
  size_t flen = strnlen(f.file, sizeof f.file);
  if (flen == 0 || (flen == 1 && f.file[0] == '*')) return true;
  bool whole = false;
  for (size_t i = 0; i < flen; i++) whole = whole || IsSeparator(f.file[i]);
  if (whole) return SameIgnoringCase(f.file, flen, name.ch, name.len);
  // Walks back to just after the last separator: for A:\DATA\X.DAT only X.DAT is compared.
  size_t start = name.len;
  while (start > 0 && !IsSeparator(name.ch[start - 1])) start--;
  return SameIgnoringCase(f.file, flen, name.ch + start, name.len - start);
}

// Each effect is settled separately, so one operation can combine several faults: errno=5 from the
// first and errno=28,short=10 from the second give errno 5 and 10 bytes.
void Merge(FaultHit& hit, const Fault& f) {
  if (hit.hostErrno == 0 && f.hostErrno != 0) hit.hostErrno = f.hostErrno;
  if (hit.shortBytes < 0 && f.shortBytes >= 0) hit.shortBytes = f.shortBytes;
  if (hit.critical < 0 && f.critical >= 0) {
    hit.critical = f.critical;
    // The repeat count comes from the fault that supplied the code; a count below 1 becomes 1.
    hit.criticalTimes = f.criticalTimes > 0 ? f.criticalTimes : 1;
  }
}

// --- text form ---------------------------------------------------------------------------------

struct OpName {
  const char* name;
  FaultOp op;
};
constexpr OpName kOpNames[] = {
    {"any", FaultAnyOp},   {"open", FaultOpen},   {"create", FaultCreate},
    {"seek", FaultSeek},   {"read", FaultRead},   {"write", FaultWrite},
    {"size", FaultSize},   {"close", FaultClose}, {"erase", FaultErase},
    {"sync", FaultSync},
};

struct ErrnoName {
  const char* name;
  int value;
};
constexpr ErrnoName kErrnoNames[] = {
    {"EIO", EIO},           {"ENOSPC", ENOSPC},   {"ENOENT", ENOENT},   {"ENOTDIR", ENOTDIR},
    {"EACCES", EACCES},     {"EPERM", EPERM},     {"EISDIR", EISDIR},   {"EMFILE", EMFILE},
    {"ENFILE", ENFILE},     {"EROFS", EROFS},     {"EINTR", EINTR},     {"EDQUOT", EDQUOT},
    {"EFBIG", EFBIG},       {"ENOMEDIUM", ENOMEDIUM}, {"ENAMETOOLONG", ENAMETOOLONG},
    {"EBADF", EBADF},       {"ENOMEM", ENOMEM},
};

// A view of part of the text being parsed.
struct Piece {
  const char* p;
  size_t n;
};

bool PieceIs(Piece s, const char* word) {
  return SameIgnoringCase(s.p, s.n, word, std::strlen(word));
}

// Splits off the text up to the next `sep` (or the end) and advances past the separator.
Piece Take(Piece& rest, char sep) {
  size_t i = 0;
  while (i < rest.n && rest.p[i] != sep) i++;
  Piece head{rest.p, i};
  // Without a separator the head is the whole text and the rest becomes empty, which ends the
  // callers' loops.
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
  if (s.n == 0 || s.n >= sizeof buf) return false;
  std::memcpy(buf, s.p, s.n);
  buf[s.n] = '\0';
  char* end = nullptr;
  // strtol reports an overflow through errno but never clears it, so an old error would otherwise
  // refuse a good number.
  errno = 0;
  long v = std::strtol(buf, &end, 0);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool ParseOp(Piece s, FaultOp& op) {
  for (const OpName& o : kOpNames)
    if (PieceIs(s, o.name)) return op = o.op, true;
  return false;
}

bool ParseErrno(Piece s, int32_t& out) {
  for (const ErrnoName& e : kErrnoNames)
    if (PieceIs(s, e.name)) return out = e.value, true;
  // Zero is refused because in a Fault it means that no host error is set.
  return ParseNumber(s, out) && out > 0;
}

bool ParseEffect(Piece s, Fault& f) {
  Piece value = s;
  Piece key = Trim(Take(value, '='));
  value = Trim(value);
  if (value.n == 0) return false;
  if (PieceIs(key, "errno")) return ParseErrno(value, f.hostErrno);
  if (PieceIs(key, "short")) return ParseNumber(value, f.shortBytes) && f.shortBytes >= 0;
  if (PieceIs(key, "crit")) return ParseNumber(value, f.critical) && f.critical >= 0 && f.critical <= 255;
  if (PieceIs(key, "times")) return ParseNumber(value, f.criticalTimes) && f.criticalTimes >= 1;
  return false;
}

bool ParseFault(Piece s, Fault& f) {
  f = FaultNone();
  Piece op = Trim(Take(s, ':'));
  Piece file = Trim(Take(s, ':'));
  Piece occ = Trim(Take(s, ':'));
  if (!ParseOp(op, f.op) || file.n >= sizeof f.file) return false;
  // A lone * leaves the name empty, which FileMatches also takes as every file.
  if (!(file.n == 1 && file.p[0] == '*')) {
    std::memcpy(f.file, file.p, file.n);
    f.file[file.n] = '\0';
  }
  if (!ParseNumber(occ, f.occurrence) || f.occurrence < 0) return false;
  bool anyEffect = false;
  // What remains after three colons is the effect list: errno=28,short=10 takes two rounds, both
  // filling the same fault. An empty list fails through anyEffect.
  while (s.n > 0) {
    if (!ParseEffect(Take(s, ','), f)) return false;
    anyEffect = true;
  }
  return anyEffect;
}

}  // namespace

Fault FaultNone() {
  Fault f;
  std::memset(&f, 0, sizeof f);
  f.op = FaultAnyOp;
  f.occurrence = 1;
  f.hostErrno = 0;
  // Zero is a real value for both a byte count and a critical code, so -1 has to mark them as
  // unset.
  f.shortBytes = -1;
  f.critical = -1;
  f.criticalTimes = 1;
  return f;
}

void FaultAdd(const Fault& f) {
  if (gFaultCount >= kMaxFaults) return;  // the table is full: the fault is dropped
  gFaults[gFaultCount] = f;
  gFaults[gFaultCount].file[sizeof f.file - 1] = '\0';
  // Occurrences count from the moment the fault is added, not from earlier operations.
  gFaultSeen[gFaultCount] = 0;
  gFaultCount++;
}

void FaultReset() {
  gFaultCount = 0;
  std::memset(gFaultSeen, 0, sizeof gFaultSeen);
  std::memset(gOpsSeen, 0, sizeof gOpsSeen);
}

uint32_t FaultOpsSeen(FaultOp op) { return op < kOpKinds ? gOpsSeen[op] : 0; }

bool FaultAddFromText(const char* text) {
  if (text == nullptr) return false;
  // Parsed aside first, so that an error in a later item leaves the table as it was.
  Fault parsed[kMaxFaults];
  int n = 0;
  Piece rest{text, std::strlen(text)};
  while (rest.n > 0) {
    Piece item = Trim(Take(rest, ';'));
    if (item.n == 0) continue;
    // The room is checked before parsing, which also keeps n inside the array: with 60 faults
    // held, a fifth new item is refused.
    if (n >= kMaxFaults - gFaultCount || !ParseFault(item, parsed[n])) return false;
    n++;
  }
  for (int i = 0; i < n; i++) FaultAdd(parsed[i]);
  return true;
}

FaultHit FaultCheckTable(FaultOp op, TextArg dosName) {
  FaultHit hit{0, -1, -1, 0};
  if (op != FaultSync) gOpsSeen[FaultAnyOp]++;
  if (op != FaultAnyOp && op < kOpKinds) gOpsSeen[op]++;
  for (int i = 0; i < gFaultCount; i++) {
    const Fault& f = gFaults[i];
    bool kindMatches = f.op == op || (f.op == FaultAnyOp && op != FaultSync);
    if (!kindMatches || !FileMatches(f, dosName)) continue;
    // Counted whether or not the fault fires: with occurrence 2 the first match passes, the second
    // fires and the third passes again.
    gFaultSeen[i]++;
    if (f.occurrence == 0 || gFaultSeen[i] == f.occurrence) Merge(hit, f);
  }
  return hit;
}
