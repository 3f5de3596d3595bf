// Test-only fault injection for the host file layer: make a chosen file operation fail with a
// chosen host error, transfer fewer bytes than asked, or raise a critical condition, so that
// every failure path of the system can be driven on real files. Nothing here is active unless a
// test (or the test build of the program, through WDCONV_FAULTS) adds a fault; the text form of
// a fault list is the tests' own (tests/support/fault_text.h).
#pragma once

#include <cstdint>

enum FaultOp : uint8_t {
  FaultAnyOp = 0,
  FaultOpen,    // DosReset
  FaultCreate,  // DosRewrite, DosTextRewrite
  FaultSeek,    // DosSeek
  FaultRead,    // DosBlockRead
  FaultWrite,   // DosBlockWrite, DosTextWriteLine
  FaultSize,    // DosFileSize
  FaultClose,   // DosClose
  FaultErase,   // DosErase
  FaultSync,    // the sync of a written file at its close; counted on its own kind only
                // (not in FaultAnyOp) and matched only by faults of this kind
  FaultReserve,  // the block cache's reservation of host space ahead of held writes: as
                 // FaultSync, on its own kind only; its file is unnamed (only "*" matches)
};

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
void FaultAdd(const Fault& f);
void FaultReset();  // removes every fault and zeroes the operation counters
// The number of file operations of a kind the layer has carried out since the last reset.
uint32_t FaultOpsSeen(FaultOp op);
// How many more faults the table takes (it holds 64; FaultAdd drops a fault beyond that).
int FaultRoomLeft();
