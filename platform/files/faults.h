// The file layer's one hook for fault injection. The program leaves it null; the tests and the
// test build of the program (tests/support/faults.h) set it to a faulting layer that makes a
// chosen file operation fail with a chosen host error, transfer fewer bytes than asked, or raise
// a critical condition, so that every failure path can be driven on real files.
#pragma once

#include <cstdint>

#include "platform/text.h"

enum FaultOp : uint8_t {
  FaultAnyOp = 0,
  FaultOpen,     // DosReset
  FaultCreate,   // DosRewrite, DosTextRewrite
  FaultSeek,     // DosSeek
  FaultRead,     // DosBlockRead
  FaultWrite,    // DosBlockWrite, DosTextWriteLine
  FaultSize,     // DosFileSize
  FaultClose,    // DosClose
  FaultErase,    // DosErase
  FaultSync,     // the sync of a written file at its close: not one of every operation
                 // (FaultAnyOp) and met only by faults of this kind
  FaultReserve,  // the block cache's reservation of host space ahead of held writes: as
                 // FaultSync; its file is unnamed ("")
};

constexpr int FaultOpKinds = FaultReserve + 1;

// Whether an operation of the kind is one of every operation (FaultAnyOp): not the sync at a
// close, nor the cache's reservations.
inline bool CountsAsAnyOp(FaultOp op) { return op != FaultSync && op != FaultReserve; }

// The effects the hook gives an operation.
struct FaultHit {
  int32_t hostErrno;      // 0 = none
  int32_t shortBytes;     // -1 = full transfer
  int32_t critical;       // -1 = none; else the CriticalCode to raise (platform/files/dosfile.h)
  int32_t criticalTimes;  // how often the critical condition is raised before going on
};
// What an operation meets when no fault fires for it.
constexpr FaultHit NoFaultHit{0, -1, -1, 0};

// Called once for each file operation, with its kind and the DOS name of its file, before the
// operation is carried out; it returns the effects to give it.
using FaultHook = FaultHit (*)(FaultOp op, TextArg dosName);

// Sets the hook (nullptr: none, as the program runs). While a hook is set, the record
// transfer's fast path (DosQuickTransfer, DosQuickWriteBegin) stands aside, so that every
// record transfer reaches the hook as a positioning and a transfer.
void DosSetFaultHook(FaultHook hook);
