// The text form of a fault list, for tests and the test build of the program (WDCONV_FAULTS):
// parsed into the file layer's fault table (tests/support/faults.h).
#pragma once

#include "tests/support/faults.h"

// Parses a list like "write:MASTER.WD2:5:errno=28;read:*:1:short=10;create:SCR.WD2:1:crit=0x2"
// and adds each fault. Returns false (adding nothing) when the text does not parse.
//
// Syntax: faults separated by ';' (empty items and blanks around fields are allowed), each
//   OP:FILE:OCCURRENCE:EFFECT[,EFFECT...]
//   OP          any | open | create | seek | read | write | size | close | erase | sync |
//               reserve (the block cache's space reservations; FILE must be *)
//   FILE        a DOS base name (or a whole DOS name when it holds \ / or :), case-insensitive;
//               * or nothing = every file
//   OCCURRENCE  1 = the first matching operation, ...; 0 = every matching operation
//   EFFECT      errno=N | errno=NAME (EIO ENOSPC ENOENT ENOTDIR EACCES EPERM EISDIR EMFILE
//               ENFILE EROFS EINTR EDQUOT EFBIG ENOMEDIUM ENAMETOOLONG EBADF ENOMEM)
//               short=N (bytes actually transferred), crit=N (critical code), times=N (how many
//               times crit is raised, default 1), hold (the hold hook is called, see
//               FaultSetHoldHook; the operation itself goes on unchanged). Numbers are
//               decimal, 0x hex or 0 octal.
// At least one effect is required.
//
// How faults act: every operation counts once in FaultOpsSeen (of its kind and of FaultAnyOp; a
// sync only of its own kind, and only "sync" faults meet it), whatever its outcome, retries through
// the critical-error hook not counted. A fault's occurrence counts the operations matching its op
// and file. An injected errno is treated as if the first host call of the operation had failed with
// it (a retry after the hook goes to the host). A short write really writes its first bytes. The
// table holds 64 faults; more are dropped (FaultAddFromText then returns false).
bool FaultAddFromText(const char* text);
