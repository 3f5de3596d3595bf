// The benchmarks' count of file-layer operations: a hook of the file layer's own kind
// (platform/files/faults.h) that counts each operation by kind and gives it no effect. It is set
// only for a counting pass of its own: while any hook is set the record transfer's fast path
// stands aside, so the timed passes run with no hook, as the program does, and count nothing.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/files/faults.h"

inline uint32_t gOpsCounted[FaultOpKinds];

inline FaultHit CountOperation(FaultOp op, TextArg) {
  if (CountsAsAnyOp(op)) gOpsCounted[FaultAnyOp]++;
  gOpsCounted[op]++;
  return NoFaultHit;
}

// Zeroes the counts; with `on`, every operation from now on is counted, else none.
inline void CountOperations(bool on) {
  std::memset(gOpsCounted, 0, sizeof gOpsCounted);
  DosSetFaultHook(on ? CountOperation : nullptr);
}

inline uint32_t OperationsCounted(FaultOp op) { return gOpsCounted[op]; }
