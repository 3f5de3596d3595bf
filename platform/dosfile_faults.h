// Private link between the file layer and its fault injection: every file operation reports
// itself here once and receives the injected effects that apply to it.
#pragma once

#include <cstdint>

#include "platform/faults.h"
#include "platform/text.h"

struct FaultHit {
  int32_t hostErrno;      // 0 = none
  int32_t shortBytes;     // -1 = full transfer
  int32_t critical;       // -1 = none
  int32_t criticalTimes;  // how often the critical condition is raised before going on
};

// Counts one operation of kind `op` on the file bound to `dosName` and gives back the merged
// effects of the faults that fire for it (the first fault that sets each effect wins).
FaultHit FaultCheck(FaultOp op, TextArg dosName);
