// Private link between the file layer and its fault injection: every file operation reports
// itself here once and receives the injected effects that apply to it. Only platform/files/dosfile.cpp,
// platform/files/blockcache.cpp (its reservations) and platform/files/faults.cpp include it.
#pragma once

#include <cstdint>

#include "platform/files/faults.h"
#include "platform/text.h"

struct FaultHit {
  int32_t hostErrno;      // 0 = none
  int32_t shortBytes;     // -1 = full transfer
  int32_t critical;       // -1 = none
  int32_t criticalTimes;  // how often the critical condition is raised before going on
};
// What an operation meets when no fault fires for it.
constexpr FaultHit NoFaultHit{0, -1, -1, 0};

constexpr int FaultOpKinds = FaultReserve + 1;

// Whether an operation of the kind counts among every operation (FaultAnyOp) and meets faults
// of any kind: not the sync at a close, nor the cache's reservations.
inline bool CountsAsAnyOp(FaultOp op) { return op != FaultSync && op != FaultReserve; }
extern int gFaultTableSize;                      // faults installed
extern uint32_t gFaultOpsCounted[FaultOpKinds];  // operations seen, per kind

FaultHit FaultCheckTable(FaultOp op, TextArg dosName);

// The one test that tells whether any fault is installed: without one, an operation's only
// dealing with the fault injection is its count.
inline bool FaultsInstalled() { return gFaultTableSize != 0; }

// Counts a positioning and the record transfer that follows it, as FaultCheck counts them when
// no fault is installed: for the file layer's transfer without bookkeeping.
inline void FaultCountSeekAndTransfer(FaultOp transfer) {
  gFaultOpsCounted[FaultAnyOp] += 2;
  gFaultOpsCounted[FaultSeek]++;
  gFaultOpsCounted[transfer]++;
}

// Counts one operation of kind `op` on the file bound to `dosName` and gives back the merged
// effects of the faults that fire for it (the first fault that sets each effect wins). With no
// fault installed it only counts.
inline FaultHit FaultCheck(FaultOp op, TextArg dosName) {
  if (gFaultTableSize == 0) {
    if (CountsAsAnyOp(op)) gFaultOpsCounted[FaultAnyOp]++;
    gFaultOpsCounted[op]++;
    return NoFaultHit;
  }
  return FaultCheckTable(op, dosName);
}

// True when a fault gives the operation any effect.
inline bool FaultActs(const FaultHit& hit) {
  return hit.hostErrno != 0 || hit.shortBytes >= 0 || hit.critical >= 0;
}
