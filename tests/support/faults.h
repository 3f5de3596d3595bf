// Test-only fault injection for the host file layer: a fixed table of faults that the file
// layer's hook (platform/files/faults.h) meets, making a chosen file operation fail with a
// chosen host error, transfer fewer bytes than asked, or raise a critical condition, so that
// every failure path of the system can be driven on real files; and the count of operations the
// layer carried out. Linked by the tests and by the test build of the program (wdconv_faulty,
// through WDCONV_FAULTS), never by the program. The text form of a fault list is in
// tests/support/fault_text.h.
#pragma once

#include <cstdint>

#include "platform/files/faults.h"

struct Fault {
  FaultOp op;             // which kind of operation; FaultAnyOp matches every kind
  char file[80];          // DOS base name to match, case-insensitive ("" = any file)
  int32_t occurrence;     // 1 = the first matching operation, 2 = the second ...; 0 = every one
  int32_t hostErrno;      // fail with this host errno (0 = do not fail this way)
  int32_t shortBytes;     // >= 0: a read or write transfers only this many bytes; -1 = full
  int32_t critical;       // >= 0: raise this CriticalCode (platform/files/dosfile.h); -1 = none
  int32_t criticalTimes;  // how many times in a row the critical condition is raised
  int32_t hold;           // != 0: the hold hook is called when the fault fires, before the
                          // operation goes on (the test program's pause or signal point)
};

// Called, when set, each time a fault with `hold` fires: the test program waits there for its
// test, or acts at that point, then the operation is carried out as it would have been.
using FaultHoldHook = void (*)();
void FaultSetHoldHook(FaultHoldHook hook);

// A Fault with nothing set: op any, every file, first occurrence, no effect.
Fault FaultNone();
// FaultReset and FaultAdd put the table in as the file layer's hook: from then on every
// operation is counted and meets the table, and the record transfer's fast path stands aside.
void FaultAdd(const Fault& f);
void FaultReset();  // removes every fault and zeroes the operation counters
// Takes the table out again: the file layer runs as in the program (fast path included), and
// nothing is counted until the next FaultReset or FaultAdd.
void FaultTableOut();
// The number of file operations of a kind the layer has carried out since the last reset.
uint32_t FaultOpsSeen(FaultOp op);
// How many more faults the table takes (it holds 64; FaultAdd drops a fault beyond that).
int FaultRoomLeft();
