// Fault injection for the file layer: a fixed table of faults, matched against every file
// operation by kind, file and occurrence, put in as the file layer's hook.
#include "tests/support/faults.h"

#include <cstring>

#include "platform/text.h"

namespace {

constexpr int MaxFaults = 64;
constexpr int OpKinds = FaultOpKinds;

Fault gFaults[MaxFaults];
FaultHoldHook gHoldHook = nullptr;
int32_t gFaultSeen[MaxFaults];  // matching operations seen by each fault
int gFaultCount = 0;
uint32_t gOpsSeen[OpKinds];  // operations seen, per kind

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// A fault's file is a base name (compared with the name's last component) or, when it holds a
// separator itself, a whole DOS name. "" and "*" match every file.
bool FileMatches(const Fault& f, TextArg name) {
  size_t flen = strnlen(f.file, sizeof f.file);
  if (flen == 0 || (flen == 1 && f.file[0] == '*')) return true;
  bool whole = false;
  for (size_t i = 0; i < flen; i++) whole = whole || IsSeparator(f.file[i]);
  if (whole) return SameIgnoringCase(f.file, flen, name.ch, name.len);
  size_t start = name.len;
  while (start > 0 && !IsSeparator(name.ch[start - 1])) start--;
  return SameIgnoringCase(f.file, flen, name.ch + start, name.len - start);
}

void Merge(FaultHit& hit, const Fault& f) {
  if (hit.hostErrno == 0 && f.hostErrno != 0) hit.hostErrno = f.hostErrno;
  if (hit.shortBytes < 0 && f.shortBytes >= 0) hit.shortBytes = f.shortBytes;
  if (hit.critical < 0 && f.critical >= 0) {
    hit.critical = f.critical;
    hit.criticalTimes = f.criticalTimes > 0 ? f.criticalTimes : 1;
  }
}

// The hook: counts the operation and gives back the merged effects of the faults that fire
// for it (the first fault that sets each effect wins).
FaultHit FaultCheckTable(FaultOp op, TextArg dosName) {
  FaultHit hit = NoFaultHit;
  if (CountsAsAnyOp(op)) gOpsSeen[FaultAnyOp]++;
  if (op != FaultAnyOp && op < OpKinds) gOpsSeen[op]++;
  for (int i = 0; i < gFaultCount; i++) {
    const Fault& f = gFaults[i];
    bool kindMatches = f.op == op || (f.op == FaultAnyOp && CountsAsAnyOp(op));
    if (!kindMatches || !FileMatches(f, dosName)) continue;
    gFaultSeen[i]++;
    if (f.occurrence != 0 && gFaultSeen[i] != f.occurrence) continue;
    Merge(hit, f);
    if (f.hold != 0 && gHoldHook != nullptr) gHoldHook();
  }
  return hit;
}

}  // namespace

Fault FaultNone() {
  Fault f;
  std::memset(&f, 0, sizeof f);
  f.op = FaultAnyOp;
  f.occurrence = 1;
  f.hostErrno = 0;
  f.shortBytes = -1;
  f.critical = -1;
  f.criticalTimes = 1;
  f.hold = 0;
  return f;
}

void FaultAdd(const Fault& f) {
  DosSetFaultHook(FaultCheckTable);
  if (gFaultCount >= MaxFaults) return;  // the table is full: the fault is dropped
  gFaults[gFaultCount] = f;
  gFaults[gFaultCount].file[sizeof f.file - 1] = '\0';
  gFaultSeen[gFaultCount] = 0;
  gFaultCount++;
}

void FaultReset() {
  gFaultCount = 0;
  std::memset(gFaultSeen, 0, sizeof gFaultSeen);
  std::memset(gOpsSeen, 0, sizeof gOpsSeen);
  DosSetFaultHook(FaultCheckTable);
}

void FaultTableOut() { DosSetFaultHook(nullptr); }

uint32_t FaultOpsSeen(FaultOp op) { return op < OpKinds ? gOpsSeen[op] : 0; }

void FaultSetHoldHook(FaultHoldHook hook) { gHoldHook = hook; }

int FaultRoomLeft() { return MaxFaults - gFaultCount; }
