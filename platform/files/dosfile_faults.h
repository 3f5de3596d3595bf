// Private link between the file layer and its fault hook (platform/files/faults.h): every file
// operation reports itself here once and receives the effects that apply to it. Only
// platform/files/dosfile.cpp and platform/files/blockcache.cpp (its reservations) include it.
#pragma once

#include "platform/files/faults.h"
#include "platform/text.h"

extern FaultHook gFaultHook;  // null unless a faulting layer is swapped in

// The one test that tells whether a faulting layer is in: without one, an operation has no
// dealing with fault injection at all.
inline bool FaultsInstalled() { return gFaultHook != nullptr; }

// Reports one operation of kind `op` on the file bound to `dosName` to the hook, if one is set,
// and gives back the effects it returns.
inline FaultHit FaultCheck(FaultOp op, TextArg dosName) {
  if (gFaultHook == nullptr) return NoFaultHit;
  return gFaultHook(op, dosName);
}

// True when a fault gives the operation any effect.
inline bool FaultActs(const FaultHit& hit) {
  return hit.hostErrno != 0 || hit.shortBytes >= 0 || hit.critical >= 0;
}
