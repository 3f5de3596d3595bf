// Test-only fault injection for the host file layer: make a chosen file operation fail with a
// chosen host error, transfer fewer bytes than asked, or raise a critical condition, so that
// every failure path of the system can be driven on real files. Nothing here is active unless a
// test (or the test build of the program, through WDCONV_FAULTS) adds a fault.
#pragma once

#include <cstdint>

enum FaultOp : uint8_t {
  FaultAnyOp = 0,
  FaultOpen,        // DosReset
  FaultCreate,      // DosRewrite, DosTextRewrite
  FaultSeek,        // DosSeek
  FaultRead,        // DosBlockRead
  FaultWrite,       // DosBlockWrite, DosTextWriteLine
  FaultSize,        // DosFileSize
  FaultClose,       // DosClose
  FaultErase,       // DosErase
  FaultSync,        // the sync of a written file at its close; counted on its own kind only
                    // (not in FaultAnyOp) and matched only by faults of this kind
};

struct Fault {
  FaultOp op;            // which kind of operation; FaultAnyOp matches every kind
  char file[80];         // DOS base name to match, case-insensitive ("" = any file)
  int32_t occurrence;    // 1 = the first matching operation, 2 = the second ...; 0 = every one
  int32_t hostErrno;     // fail with this host errno (0 = do not fail this way)
  int32_t shortBytes;    // >= 0: a read or write transfers only this many bytes; -1 = full
  int32_t critical;      // >= 0: raise this critical-error code (0, 2, 10, 11 ...); -1 = none
  int32_t criticalTimes; // how many times in a row the critical condition is raised
};

// A Fault with nothing set: op any, every file, first occurrence, no effect.
Fault FaultNone();
void FaultAdd(const Fault& f);
void FaultReset();  // removes every fault and zeroes the operation counters
// The number of file operations of a kind the layer has carried out since the last reset.
uint32_t FaultOpsSeen(FaultOp op);
// Parses a list like "write:MASTER.WD2:5:errno=28;read:*:1:short=10;create:SCR.WD2:1:crit=0x2"
// and adds each fault. Returns false (adding nothing) when the text does not parse.
//
// Syntax: faults separated by ';' (empty items and blanks around fields are allowed), each
//   OP:FILE:OCCURRENCE:EFFECT[,EFFECT...]
//   OP          any | open | create | seek | read | write | size | close | erase | sync
//   FILE        a DOS base name (or a whole DOS name when it holds \ / or :), case-insensitive;
//               * or nothing = every file
//   OCCURRENCE  1 = the first matching operation, ...; 0 = every matching operation
//   EFFECT      errno=N | errno=NAME (EIO ENOSPC ENOENT ENOTDIR EACCES EPERM EISDIR EMFILE
//               ENFILE EROFS EINTR EDQUOT EFBIG ENOMEDIUM ENAMETOOLONG EBADF ENOMEM)
//               short=N (bytes actually transferred), crit=N (critical code), times=N (how many
//               times crit is raised, default 1). Numbers are decimal, 0x hex or 0 octal.
// At least one effect is required.
//
// How faults act: every operation counts once in FaultOpsSeen (of its kind and of FaultAnyOp; a
// sync only of its own kind, and only "sync" faults meet it), whatever its outcome, retries through
// the critical-error hook not counted. A fault's occurrence counts the operations matching its op
// and file. An injected errno is treated as if the first host call of the operation had failed with
// it (a retry after the hook goes to the host). A short write really writes its first bytes. The
// table holds 64 faults; more are dropped (FaultAddFromText then returns false).
bool FaultAddFromText(const char* text);
