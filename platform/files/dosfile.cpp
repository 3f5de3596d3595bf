// The host file layer: DOS file services (names, record files, text files, result codes,
// critical errors) carried out on the Linux file system with open/pread/pwrite-style calls.
#include "platform/files/dosfile_internal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/files/blockcache_internal.h"
#include "platform/files/dosfile_faults.h"
#include "platform/files/hostpath.h"

namespace {

constexpr int DriveCount = 26;
constexpr int DriveC = 2;
constexpr int CurDirMax = 256;      // a drive's current directory, "DATA\OLD" form
constexpr int MaxComponents = 192;  // components of one logical path
// Outcome::critical when the attempt meets no critical condition.
constexpr int NoCritical = -1;

// A drive's host folder as text of any length: its storage is taken from the host as it grows
// (and kept for the drive's later mappings), never with an allocation that could throw; a host
// that gives no more memory leaves it as it was, and the caller is told.
struct FolderText {
  char* ch;  // NUL-terminated once anything was stored; nullptr before
  size_t len;
  size_t cap;
};

// A drive's host folder is kept as text of any length and reached anew, one component at a
// time, by every operation: a folder mounted or created later is then found.
struct Drive {
  bool mapped;
  FolderText host;      // absolute, no trailing slash except for "/" itself; or, with folderFd,
                        // the folder as the caller names it (for host paths shown, never opened)
  char cur[CurDirMax];  // current directory below the root, components joined by '\'
  bool byFolderFd;      // reached through folderFd, a folder descriptor the caller keeps open
  int folderFd;
};

// The result of one attempt at an operation: the code it gives, and the critical condition to
// put to the hook first (NoCritical for none). `code` is what the operation gives when nobody
// retries.
struct Outcome {
  uint16_t code;  // DosCode
  int critical;   // CriticalCode, or NoCritical
  int drive;
};

// The file layer's whole state: the drive table, the pending result code, the critical-error
// hook, and the sync at close that benchmarks may switch off. Every operation's scratch space
// is its own.
Drive gDrives[DriveCount];
int gCurrentDrive = DriveC;
bool gInitDone = false;
uint16_t gPending = 0;
CriticalErrorHook gHook = nullptr;
bool gSyncOnClose = true;
// What the messages that say why a file failed read: the last failed open or create, and the
// host's errno of the last failed host call (taken per operation, kept after its failure).
DosFailure gLastOpenFailure{};
int gHostErrThisOp = 0;
int gLastHostErr = 0;

// The folders of created record files whose sync waits for DosSyncHeldFolders, each once.
struct HeldFolder {
  HostKeptFd kept;
  int drive;
};
constexpr int MaxHeldFolders = 4;
HeldFolder gHeldFolders[MaxHeldFolders];
int gHeldFolderCount = 0;
bool gHoldingFolders = false;
uint32_t gFolderSyncs = 0;
// The name and record length of each file held in the block cache, by its entry, to report a
// write-back that failed against that file's own record; and the failure of the operation
// being carried out (record -1: none).
struct CachedFile {
  Text<DosNameMax> name;
  uint16_t recLen;
};
CachedFile gCachedFiles[UINT8_MAX + 1];
Text<DosNameMax> gWriteBackName;
int32_t gWriteBackRecord = -1;
bool gReadersLock = false;  // DosResetReadOnly takes shared locks (DosSetReadersLock)
HostKeptFd gFolderLock{-1, 0, 0};  // the folder held by DosLockFolder

// One component of a logical path: a stretch of the DOS name or of a drive's current directory.
struct Component {
  const char* p;
  size_t n;
};

// Where a resolved name lies: a descriptor of the folder that holds it and its entry there
// (empty when the name is that folder itself), with what the entry is when it exists, and the
// logical components the walk took (. and .. applied) for DosChangeDir to keep.
struct Place {
  int dirFd;
  char entry[NAME_MAX + 1];
  struct stat st;  // of the entry (a final link followed unless creating), when it exists
  Component comps[MaxComponents];
  int compCount;
};

// The host path of a name being resolved, for DosResolveName: written into the caller's buffer
// as far as it fits (room kept for the closing NUL), its whole length counted in `len`.
struct HostPathOut {
  char* ch;
  size_t cap;
  size_t len;
  bool root;  // what has been written is the host's root "/" alone
};

void EnsureInit() {
  if (!gInitDone) DosFilesInit();
}

bool IsSep(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'Z'; }

Outcome Ok(int drive) { return Outcome{DosOK, NoCritical, drive}; }
Outcome Fail(uint16_t code, int drive) { return Outcome{code, NoCritical, drive}; }

// The operations that a write-protected medium refuses.
bool WritesTo(FaultOp op) { return op == FaultCreate || op == FaultWrite || op == FaultErase; }

bool IsWriteKind(FaultOp op) {
  return op == FaultCreate || op == FaultWrite || op == FaultClose || op == FaultErase;
}

// What a failing host call gives when it has no more specific meaning.
uint16_t GeneralFailure(FaultOp op) {
  switch (op) {
    case FaultRead:
    case FaultSeek:
    case FaultSize: return DosShortRead;
    case FaultWrite:
    case FaultClose: return DosShortWrite;
    default: return DosAccessDenied;
  }
}

// Host errors by meaning. EIO and a read-only file system are critical conditions.
Outcome MapErrno(FaultOp op, int err, int drive) {
  gHostErrThisOp = err;
  switch (err) {
    case ENOENT: return Fail(DosFileNotFound, drive);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Fail(DosPathNotFound, drive);
    case EACCES:
    case EPERM:
    case EISDIR:
    case EEXIST:
    case EBUSY:
    case ETXTBSY: return Fail(DosAccessDenied, drive);
    case EMFILE:
    case ENFILE: return Fail(DosTooManyFiles, drive);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return Fail(DosShortWrite, drive);
    case EBADF: return Fail(DosBadHandle, drive);
    case ENOMEM: return Fail(DosNoMemory, drive);
    case EROFS:
      return Outcome{DosAccessDenied, WritesTo(op) ? CritWriteProtected : NoCritical, drive};
    case ENOMEDIUM: return Outcome{DosPathNotFound, CritNotReady, drive};
    case EIO:
      return Outcome{GeneralFailure(op), IsWriteKind(op) ? CritWriteFault : CritReadFault, drive};
    default: return Fail(GeneralFailure(op), drive);
  }
}

// What an injected critical condition gives when no hook is installed.
uint16_t CriticalFallback(int critical, FaultOp op) {
  if (critical == CritWriteProtected) return DosAccessDenied;
  if (critical == CritNotReady) return DosPathNotFound;
  return GeneralFailure(op);
}

bool RaiseCritical(int code, int drive) {
  if (gHook == nullptr) return false;
  CriticalError e;
  e.info = 0;
  e.drive = static_cast<uint8_t>(drive);
  e.code = static_cast<uint8_t>(code);
  e.devAttr = 0;
  std::memset(e.devName, ' ', sizeof e.devName);
  gHook(e);
  return true;
}

// Runs an operation's attempts: first the injected critical conditions, then the attempt,
// repeated from the start for as long as it meets a critical condition and the hook returns.
template <class Attempt>
uint16_t RunWithRetry(FaultOp op, FaultHit& hit, int drive, Attempt&& attempt) {
  while (hit.critical >= 0 && hit.criticalTimes > 0) {
    hit.criticalTimes--;
    if (!RaiseCritical(hit.critical, drive)) return CriticalFallback(hit.critical, op);
  }
  for (;;) {
    Outcome o = attempt();
    if (o.critical < 0 || !RaiseCritical(o.critical, o.drive)) return o.code;
  }
}

// An injected host error applies to the first attempt only; an injected EINTR is retried
// silently, as a real one is.
int TakeInjectedErrno(FaultHit& hit) {
  int e = hit.hostErrno;
  hit.hostErrno = 0;
  return e == EINTR ? 0 : e;
}

uint16_t Finish(uint16_t code) {
  gPending = code;
  if (code != DosOK) gLastHostErr = gHostErrThisOp;
  gHostErrThisOp = 0;
  return code;
}

int DriveOfName(TextArg name) {
  if (name.len >= 2 && name.ch[1] == ':' && IsLetter(name.ch[0]))
    return AsciiUpper(name.ch[0]) - 'A';
  return gCurrentDrive;
}

// --- drive table -------------------------------------------------------------------------------

// Room for `need` characters and the closing NUL; false when the host gives no more memory.
bool FolderReserve(FolderText& t, size_t need) {
  if (need < t.cap) return true;
  size_t cap = t.cap < 64 ? 64 : t.cap;
  while (cap <= need) cap *= 2;
  void* grown = std::realloc(t.ch, cap);
  if (grown == nullptr) return false;
  t.ch = static_cast<char*>(grown);
  t.cap = cap;
  return true;
}

bool FolderAppend(FolderText& t, const char* p, size_t n) {
  if (!FolderReserve(t, t.len + n)) return false;
  std::memcpy(t.ch + t.len, p, n);
  t.len += n;
  t.ch[t.len] = '\0';
  return true;
}

void FolderClear(FolderText& t) {
  t.len = 0;
  if (t.ch != nullptr) t.ch[0] = '\0';
}

void FolderDropClosingSlashes(FolderText& t) {
  while (t.len > 1 && t.ch[t.len - 1] == '/') t.ch[--t.len] = '\0';
}

// The working folder appended to `out`, however long its path is: read into a fixed buffer of
// the usual size, and only a longer one into storage grown for it. False when the host cannot
// tell it or gives no memory for it.
bool AppendWorkingFolder(FolderText& out) {
  static char usual[HostPathMax];
  if (getcwd(usual, sizeof usual) != nullptr) return FolderAppend(out, usual, std::strlen(usual));
  if (errno != ERANGE && errno != ENAMETOOLONG) return false;
  size_t start = out.len;
  for (size_t room = 2 * sizeof usual;; room *= 2) {
    if (!FolderReserve(out, start + room)) return false;
    if (getcwd(out.ch + start, room) != nullptr) break;
    if (errno != ERANGE) return false;
  }
  out.len = start + std::strlen(out.ch + start);
  return true;
}

void UnmapDrive(Drive& drv) {
  drv.mapped = false;
  drv.byFolderFd = false;
  drv.folderFd = -1;
  FolderClear(drv.host);
  drv.cur[0] = '\0';
}

// Maps drive d to hostDir (relative to the working folder unless absolute), or unmaps it for
// nullptr or "". A working folder the host cannot tell leaves it unmapped; false only when the
// host gave no memory for its path (it is left unmapped too).
bool SetDriveHost(int d, const char* hostDir) {
  Drive& drv = gDrives[d];
  UnmapDrive(drv);
  if (hostDir == nullptr || hostDir[0] == '\0') return true;
  if (hostDir[0] != '/') {
    if (!AppendWorkingFolder(drv.host)) return errno != ENOMEM;
    if (drv.host.len > 1 && !FolderAppend(drv.host, "/", 1)) return false;
  }
  if (!FolderAppend(drv.host, hostDir, std::strlen(hostDir))) return false;
  FolderDropClosingSlashes(drv.host);
  drv.mapped = true;
  return true;
}

// Drive d mapped to the working folder; false as for SetDriveHost.
bool SetDriveToWorkingFolder(int d) {
  Drive& drv = gDrives[d];
  UnmapDrive(drv);
  if (!AppendWorkingFolder(drv.host)) return errno != ENOMEM;
  FolderDropClosingSlashes(drv.host);
  drv.mapped = true;
  return true;
}

// --- DOS names to host paths ---------------------------------------------------------------------

bool PushComponent(Place& at, const char* p, size_t n) {
  if (at.compCount >= MaxComponents) return false;
  at.comps[at.compCount++] = Component{p, n};
  return true;
}

void PushCurrentDir(Place& at, int d) {
  const char* cur = gDrives[d].cur;
  size_t i = 0;
  while (cur[i] != '\0') {
    size_t j = i;
    while (cur[j] != '\0' && cur[j] != '\\') j++;
    if (j > i) PushComponent(at, cur + i, j - i);
    i = cur[j] == '\\' ? j + 1 : j;
  }
}

// Builds the logical component list of `rest` (the name behind its drive) in at.comps, with .
// and .. applied (never above the root). `targetIsDir` tells whether the name ends in a folder
// (bare drive, trailing separator, . or ..) rather than a file name.
uint16_t BuildComponents(int d, const char* rest, size_t len, bool& targetIsDir, Place& at) {
  at.compCount = 0;
  size_t i = 0;
  if (len > 0 && IsSep(rest[0])) {
    i = 1;
  } else {
    PushCurrentDir(at, d);
  }
  targetIsDir = true;
  for (;;) {
    size_t j = i;
    while (j < len && !IsSep(rest[j])) j++;
    bool last = j >= len;
    size_t n = j - i;
    const char* seg = rest + i;
    if (n == 0) {
      if (!last) return DosPathNotFound;  // two separators in a row
      targetIsDir = true;
    } else if (n == 1 && seg[0] == '.') {
      targetIsDir = true;
    } else if (n == 2 && seg[0] == '.' && seg[1] == '.') {
      if (at.compCount > 0) at.compCount--;
      targetIsDir = true;
    } else {
      // A colon has no place inside a DOS name component; a NUL cannot reach the host.
      if (std::memchr(seg, '\0', n) != nullptr || std::memchr(seg, ':', n) != nullptr) {
        return DosPathNotFound;
      }
      if (!PushComponent(at, seg, n)) return DosPathNotFound;
      targetIsDir = false;
    }
    if (last) return DosOK;
    i = j + 1;
  }
}

enum class MatchKind { Found, None, Ambiguous, Error };

struct Match {
  MatchKind kind;
  int err;
};

void PutHostPath(HostPathOut* host, const char* p, size_t n) {
  size_t room = host->len + 1 < host->cap ? host->cap - 1 - host->len : 0;
  if (room > 0 && n > 0) std::memcpy(host->ch + host->len, p, n < room ? n : room);
  host->len += n;
}

void StartHostPath(HostPathOut* host, const FolderText& driveFolder) {
  if (host == nullptr) return;
  host->len = 0;
  host->root = driveFolder.len == 1 && driveFolder.ch[0] == '/';
  PutHostPath(host, driveFolder.ch, driveFolder.len);
}

void AppendHostName(HostPathOut* host, const char* name) {
  if (host == nullptr) return;
  if (!host->root) PutHostPath(host, "/", 1);
  host->root = false;
  PutHostPath(host, name, std::strlen(name));
}

// Finds `comp` in the folder dirFd: an exact match first, else the one entry that matches
// ignoring case. On Found the entry's host name is in at.entry and what it is in at.st (a
// final link followed when `follow`).
Match FindEntry(int dirFd, Component comp, bool follow, Place& at) {
  if (comp.n > NAME_MAX) return Match{MatchKind::Error, ENAMETOOLONG};
  std::memcpy(at.entry, comp.p, comp.n);
  at.entry[comp.n] = '\0';
  int err = 0;
  if (HostStatEntry(dirFd, at.entry, follow, at.st, err)) return Match{MatchKind::Found, 0};
  if (err != ENOENT) return Match{MatchKind::Error, err};
  char matchName[NAME_MAX + 1];
  int matches = HostCountCaseMatches(dirFd, comp.p, comp.n, matchName, err);
  if (matches < 0) return Match{MatchKind::Error, err};
  if (matches == 0) return Match{MatchKind::None, 0};
  if (matches > 1) return Match{MatchKind::Ambiguous, 0};
  std::memcpy(at.entry, matchName, std::strlen(matchName) + 1);
  if (!HostStatEntry(dirFd, at.entry, follow, at.st, err)) return Match{MatchKind::Error, err};
  return Match{MatchKind::Found, 0};
}

// Opens the drive's folder; a folder that is not there (or is no folder) is a drive that is not
// ready.
Outcome OpenDriveFolder(int d, FaultOp op, int& fd) {
  const Drive& drv = gDrives[d];
  int err = 0;
  if (drv.byFolderFd) {
    fd = HostOpenSubfolder(drv.folderFd, ".", err);
  } else {
    fd = HostOpenFolder(drv.host.ch, drv.host.len, err);
  }
  if (fd >= 0) return Ok(d);
  if (err == EIO || err == EMFILE || err == ENFILE) return MapErrno(op, err, d);
  return Outcome{DosPathNotFound, CritNotReady, d};  // a medium that is not there
}

void ReleasePlace(Place& at) {
  if (at.dirFd >= 0) close(at.dirFd);
  at.dirFd = -1;
}

// Walks the logical components of `rest` (the name behind its drive) from the drive's folder
// in at.dirFd; see Resolve.
Outcome ResolveComponents(int d, const char* rest, size_t len, bool creating, bool wantDir,
                          FaultOp op, Place& at, HostPathOut* host) {
  bool targetIsDir = false;
  if (uint16_t code = BuildComponents(d, rest, len, targetIsDir, at)) return Fail(code, d);
  if (wantDir) targetIsDir = true;
  StartHostPath(host, gDrives[d].host);
  for (int k = 0; k < at.compCount; k++) {
    bool isFile = !targetIsDir && k == at.compCount - 1;
    Match m = FindEntry(at.dirFd, at.comps[k], !(isFile && creating), at);
    int err = m.err;
    if (m.kind == MatchKind::Found && !isFile) {
      if (!S_ISDIR(at.st.st_mode)) return Fail(DosPathNotFound, d);
      int next = HostOpenSubfolder(at.dirFd, at.entry, err);
      if (next >= 0) {
        close(at.dirFd);
        at.dirFd = next;
        AppendHostName(host, at.entry);
        at.entry[0] = '\0';
        continue;
      }
      m.kind = MatchKind::Error;
    }
    if (m.kind == MatchKind::Error) {
      Outcome o = MapErrno(op, err, d);
      if (o.code == DosFileNotFound) o.code = isFile ? DosFileNotFound : DosPathNotFound;
      return o;
    }
    if (!isFile) return Fail(DosPathNotFound, d);
    if (m.kind == MatchKind::Ambiguous) return Fail(DosFileNotFound, d);
    if (m.kind == MatchKind::None) {
      if (!creating) return Fail(DosFileNotFound, d);
      std::memcpy(at.entry, at.comps[k].p, at.comps[k].n);  // the name as typed
      at.entry[at.comps[k].n] = '\0';
    }
    AppendHostName(host, at.entry);
  }
  return Ok(d);
}

// Resolves a DOS name through the folders of its drive, one descriptor at a time, leaving the
// folder that holds the final entry open in at.dirFd (and its host path in `host`, when given).
// `creating`: a missing final file gets the name as typed, and a final link is not followed.
// `wantDir`: every component, the last included, must be a folder. On failure nothing is open.
Outcome Resolve(TextArg name, bool creating, bool wantDir, FaultOp op, Place& at,
                HostPathOut* host = nullptr) {
  EnsureInit();
  at.dirFd = -1;
  at.entry[0] = '\0';
  at.compCount = 0;
  int d = gCurrentDrive;
  size_t start = 0;
  if (name.len >= 2 && name.ch[1] == ':') {
    if (!IsLetter(name.ch[0])) return Fail(DosPathNotFound, d);
    d = AsciiUpper(name.ch[0]) - 'A';
    start = 2;
  }
  if (!gDrives[d].mapped) return Fail(DosPathNotFound, d);
  Outcome o = OpenDriveFolder(d, op, at.dirFd);
  if (o.code != DosOK) return o;
  o = ResolveComponents(d, name.ch + start, name.len - start, creating, wantDir, op, at, host);
  if (o.code != DosOK) ReleasePlace(at);
  return o;
}

// --- descriptors ---------------------------------------------------------------------------------

bool IsRegularFile(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBound(const DosFile& f) {
  return f.mode == DosClosed || f.mode == DosRecords || f.mode == DosTextOut;
}

bool IsOpen(const DosFile& f) { return f.mode == DosRecords || f.mode == DosTextOut; }

// The state check of every operation on an open file: 102 unbound, 103 closed.
uint16_t OpenState(const DosFile& f) {
  if (!IsBound(f)) return DosNotBound;
  if (f.mode == DosClosed) return DosNotOpen;
  return DosOK;
}

// The state check of the record operations: OpenState, then 104/105 for a text file.
uint16_t RecordState(const DosFile& f, bool output) {
  if (uint16_t code = OpenState(f)) return code;
  if (f.mode == DosTextOut) return output ? DosNotForOutput : DosNotForInput;
  return DosOK;
}

// A descriptor opened read-only (the file system is read-only) refuses writes with EBADF; that
// is a write-protected medium.
int WriteErrno(int fd, int err) {
  if (err == EBADF) {
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_ACCMODE) == O_RDONLY) return EROFS;
  }
  return err;
}

// A file that was opened for reading and writing joins the block cache; one opened read-only
// (a read-only file system) stays direct, so its first write meets the write protection. A
// created file keeps its folder (`folderFd`, or -1) open until its first close syncs it.
void JoinCache(DosFile& f, int folderFd) {
  f.written = false;
  f.cacheEntry = 0;
  int fl = fcntl(f.fd, F_GETFL);
  if (f.mode == DosRecords && fl >= 0 && (fl & O_ACCMODE) == O_RDWR) {
    f.cacheEntry = CacheAttach(f.fd);
    gCachedFiles[f.cacheEntry] = CachedFile{f.name, f.recLen};
  }
  f.folderFd = folderFd;
  f.created = folderFd >= 0;
}

// The folder behind a path descriptor, opened so that it can be synced (-1 when it cannot).
int OpenFolderToSync(int dirFd) {
  int fd;
  do fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Leaves the cache: the held records are written out first (as far as the host takes them).
void LeaveCache(DosFile& f) {
  if (f.cacheEntry == 0) return;
  CacheFlush(f.cacheEntry);
  CacheDetach(f.cacheEntry);
  f.cacheEntry = 0;
}

void ForgetFolder(DosFile& f) {
  if (!f.created) return;
  close(f.folderFd);
  f.folderFd = -1;
  f.created = false;
}

// An open file is reopened: it is closed first, its records written out.
void LetGoOfOpenFile(DosFile& f) {
  LeaveCache(f);
  ForgetFolder(f);
  HostCloseLocked(f.fd);
}

// Opens the resolved existing file for the record operations, locked against other programs.
// A read-only file system makes an open for reading and writing fall back to reading only, as
// DOS opened a file on a write-protected disk; the first write then meets the write protection.
// Only a regular file is opened at all. `err` comes in as the injected error (0 for none), which
// stands for the failure of the first open. An open for reading only takes no lock (it changes
// nothing that another program could see), unless readers lock (DosSetReadersLock): then it
// takes shared ones.
int OpenExisting(const Place& at, bool readOnly, int& err) {
  int fd = -1;
  if (err == 0 && (at.entry[0] == '\0' || !S_ISREG(at.st.st_mode))) {
    err = EACCES;
    return -1;
  }
  if (err == 0) fd = HostOpenEntry(at.dirFd, at.entry, readOnly ? O_RDONLY : O_RDWR, err);
  if (fd < 0 && err == EROFS && !readOnly) fd = HostOpenEntry(at.dirFd, at.entry, O_RDONLY, err);
  if (fd < 0) return -1;
  if (!IsRegularFile(fd)) {
    close(fd);
    err = EACCES;
    return -1;
  }
  bool lock = !readOnly || gReadersLock;
  if (lock && !HostLockFile(fd, err, readOnly)) {
    HostCloseLocked(fd);
    return -1;
  }
  return fd;
}

// What a failed open or create gives; a file locked by another program is in use: access
// denied, as for any file that cannot be opened.
Outcome OpenFailure(FaultOp op, int err, int drive) {
  if (err == EWOULDBLOCK) {
    gHostErrThisOp = err;
    return Fail(DosAccessDenied, drive);
  }
  return MapErrno(op, err, drive);
}

// Opens (DosReset) or creates anew (DosRewrite, DosTextRewrite) the bound file.
void OpenBound(DosFile& f, uint16_t recLen, FaultOp op, int accessFlags, DosFileMode mode) {
  FaultHit hit = FaultCheck(op, f.name);
  EnsureInit();
  if (!IsBound(f)) {
    Finish(DosNotBound);
    return;
  }
  if (IsOpen(f)) LetGoOfOpenFile(f);
  f.mode = DosClosed;
  f.fd = -1;
  if (recLen == 0) {
    Finish(DosBadAccess);
    return;
  }
  bool creating = op == FaultCreate;
  int drive = DriveOfName(f.name);
  int fd = -1;
  int folderFd = -1;
  uint16_t code = RunWithRetry(op, hit, drive, [&]() -> Outcome {
    Place at;
    Outcome o = Resolve(f.name, creating, false, op, at);
    if (o.code != DosOK) return o;
    int err = TakeInjectedErrno(hit);
    if (creating) {
      if (err == 0 && at.entry[0] == '\0') err = EISDIR;  // the name is a folder
      if (err == 0) fd = HostCreateAnew(at.dirFd, at.entry, accessFlags, err);
      if (fd >= 0) folderFd = OpenFolderToSync(at.dirFd);
    } else {
      fd = OpenExisting(at, accessFlags == O_RDONLY, err);
    }
    ReleasePlace(at);
    if (fd < 0) return OpenFailure(op, err, drive);
    return Ok(drive);
  });
  if (code == DosOK) {
    f.mode = mode;
    f.fd = fd;
    f.recLen = recLen;
    f.pos = 0;
    JoinCache(f, folderFd);
  } else {
    if (folderFd >= 0) close(folderFd);
    gLastOpenFailure.code = code;
    gLastOpenFailure.hostErr = gHostErrThisOp;
    TextSet(gLastOpenFailure.name, f.name);
  }
  Finish(code);
}

}  // namespace

// --- public operations ---------------------------------------------------------------------------

bool DosFilesInit() {
  gInitDone = true;
  bool stored = true;
  if (!gDrives[DriveC].byFolderFd) stored = SetDriveToWorkingFolder(DriveC);
  if (!gDrives['Z' - 'A'].byFolderFd) stored = SetDriveHost('Z' - 'A', "/") && stored;
  for (int d = 0; d < DriveCount; d++) {
    if (gDrives[d].byFolderFd) continue;  // mapped by the caller for the run
    if (d != DriveC && d != 'Z' - 'A') SetDriveHost(d, nullptr);
    char var[] = "WDCONV_DRIVE_?";
    var[sizeof var - 2] = static_cast<char>('A' + d);
    const char* value = std::getenv(var);
    if (value != nullptr && value[0] != '\0') stored = SetDriveHost(d, value) && stored;
  }
  gCurrentDrive = DriveC;
  return stored;
}

void DosMapDrive(char letter, const char* hostDir) {
  EnsureInit();
  if (!IsLetter(letter)) return;
  SetDriveHost(AsciiUpper(letter) - 'A', hostDir);
}

bool DosMapDriveToFolder(char letter, int dirFd, const char* shownAs) {
  EnsureInit();
  if (!IsLetter(letter) || dirFd < 0) return true;
  Drive& drv = gDrives[AsciiUpper(letter) - 'A'];
  SetDriveHost(AsciiUpper(letter) - 'A', nullptr);
  if (!FolderAppend(drv.host, shownAs, std::strlen(shownAs))) return false;
  FolderDropClosingSlashes(drv.host);
  drv.folderFd = dirFd;
  drv.byFolderFd = true;
  drv.mapped = true;
  return true;
}

const DosFailure& DosLastOpenFailure() { return gLastOpenFailure; }
int DosLastHostError() { return gLastHostErr; }

bool DosOpenedReadOnly(const DosFile& f) {
  if (!IsOpen(f)) return false;
  int fl = fcntl(f.fd, F_GETFL);
  return fl >= 0 && (fl & O_ACCMODE) == O_RDONLY;
}

void DosSetCriticalErrorHook(CriticalErrorHook hook) { gHook = hook; }

uint16_t DosIOResult() {
  uint16_t code = gPending;
  gPending = 0;
  return code;
}

uint16_t DosResolveName(TextArg dosName, bool creating, char* host, size_t hostCap) {
  if (host == nullptr || hostCap == 0) return DosPathNotFound;
  host[0] = '\0';
  HostPathOut path{host, hostCap, 0, false};
  Place at;
  Outcome o = Resolve(dosName, creating, false, creating ? FaultCreate : FaultOpen, at, &path);
  ReleasePlace(at);
  uint16_t code = o.code;
  if (code == DosOK && path.len >= hostCap) code = DosPathNotFound;  // longer than the caller takes
  host[code == DosOK ? path.len : 0] = '\0';
  gHostErrThisOp = 0;  // no operation of the program's
  return code;
}

namespace {

bool StatOfName(TextArg name, struct stat& st) {
  Place at;
  Outcome o = Resolve(name, false, false, FaultOpen, at);
  bool found = o.code == DosOK && at.entry[0] != '\0';
  if (found) st = at.st;
  ReleasePlace(at);
  gHostErrThisOp = 0;
  return found;
}

}  // namespace

bool DosSameFile(TextArg a, TextArg b) {
  struct stat sa, sb;
  if (!StatOfName(a, sa) || !StatOfName(b, sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void DosBind(DosFile& f, TextArg name) {
  TextSet(f.name, name);
  f.mode = DosClosed;
  f.fd = -1;
  f.recLen = 0;
  f.pos = 0;
  f.cacheEntry = 0;
  f.written = false;
  f.folderFd = -1;
  f.created = false;
}

void DosReset(DosFile& f, uint16_t recLen) { OpenBound(f, recLen, FaultOpen, O_RDWR, DosRecords); }

void DosResetReadOnly(DosFile& f, uint16_t recLen) {
  OpenBound(f, recLen, FaultOpen, O_RDONLY, DosRecords);
}

void DosRewrite(DosFile& f, uint16_t recLen) {
  OpenBound(f, recLen, FaultCreate, O_RDWR, DosRecords);
}

void DosTextRewrite(DosFile& f) { OpenBound(f, 1, FaultCreate, O_WRONLY, DosTextOut); }

namespace {

// DosSeek beyond its common case: a state error, or an injected fault.
__attribute__((noinline)) void SeekWithChecks(DosFile& f, int32_t n, FaultHit& hit) {
  if (uint16_t code = RecordState(f, false)) {
    Finish(code);
    return;
  }
  int drive = DriveOfName(f.name);
  uint16_t code = RunWithRetry(FaultSeek, hit, drive, [&]() -> Outcome {
    int err = TakeInjectedErrno(hit);
    return err != 0 ? MapErrno(FaultSeek, err, drive) : Ok(drive);
  });
  if (code == DosOK) f.pos = n;
  Finish(code);
}

}  // namespace

void DosSeek(DosFile& f, int32_t n) {
  FaultHit hit = FaultCheck(FaultSeek, f.name);
  if (f.mode == DosRecords && !FaultActs(hit)) {
    f.pos = n;
    Finish(DosOK);
    return;
  }
  SeekWithChecks(f, n, hit);
}

namespace {

// A host error from the cache's side of a transfer or close: when a write-back failed, the
// record at which the host stopped taking it, in its own file, becomes the operation's failure
// to report (the file being transferred or closed may be another one).
int NoteWriteBack(int err) {
  uint8_t entry = 0;
  off_t at = 0;
  if (CacheTakeWriteBackFailure(entry, at) && gCachedFiles[entry].recLen != 0) {
    gWriteBackName = gCachedFiles[entry].name;
    off_t record = at / gCachedFiles[entry].recLen;
    gWriteBackRecord = record > INT32_MAX ? INT32_MAX : static_cast<int32_t>(record);
  }
  return err;
}

void ForgetWriteBack() {
  uint8_t entry;
  off_t at;
  CacheTakeWriteBackFailure(entry, at);
  gWriteBackRecord = -1;
}

// One attempt at a transfer: through the cache when the file is held there and no fault acts
// on this transfer, else with direct host calls (the cache's blocks of the file written out and
// dropped first, so that the host holds the file's true contents).
Outcome AttemptTransfer(DosFile& f, char* buf, size_t want, off_t at, bool writing, FaultHit& hit,
                        int drive, size_t& moved) {
  const FaultOp op = writing ? FaultWrite : FaultRead;
  moved = 0;
  bool faulty = FaultActs(hit);
  size_t limit = want;
  if (hit.shortBytes >= 0 && static_cast<size_t>(hit.shortBytes) < want) limit = hit.shortBytes;
  if (int err = TakeInjectedErrno(hit)) return MapErrno(op, err, drive);
  ForgetWriteBack();
  if (!faulty && CacheServes(f.cacheEntry)) {
    int r = writing ? CacheWrite(f.cacheEntry, buf, want, at, moved)
                    : CacheRead(f.cacheEntry, buf, want, at, moved);
    if (r == 0) return Ok(drive);
    if (r != CacheGoDirect)
      return MapErrno(op, NoteWriteBack(writing ? WriteErrno(f.fd, r) : r), drive);
  } else if (f.cacheEntry != 0) {
    if (int err = CacheSettle(f.cacheEntry))
      return MapErrno(op, NoteWriteBack(WriteErrno(f.fd, err)), drive);
  }
  moved = 0;
  while (moved < limit) {
    off_t where = at + static_cast<off_t>(moved);
    ssize_t r = writing ? pwrite(f.fd, buf + moved, limit - moved, where)
                        : pread(f.fd, buf + moved, limit - moved, where);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = writing ? WriteErrno(f.fd, errno) : errno;
      if (writing) CacheNoteDirectWrite(f.cacheEntry, at + static_cast<off_t>(moved));
      return MapErrno(op, err, drive);
    }
    if (r == 0) break;  // end of file, or a disk that takes nothing more
    moved += static_cast<size_t>(r);
  }
  if (writing) CacheNoteDirectWrite(f.cacheEntry, at + static_cast<off_t>(moved));
  return Ok(drive);
}

// Counts the whole records moved and sets the result: a short transfer with no `done` to
// receive the count is error 100 (reading) or 101 (writing).
void CountTransfer(DosFile& f, size_t want, size_t moved, uint16_t* done, bool writing) {
  uint16_t code = DosOK;
  uint16_t records = static_cast<uint16_t>(moved / f.recLen);
  f.pos += records;
  if (done != nullptr)
    *done = records;
  else if (moved < want)
    code = writing ? DosShortWrite : DosShortRead;
  Finish(code);
}

// A transfer beyond its common case: a state error, an injected fault, a file that is not
// (or no longer) held in the cache, or a first attempt that failed.
__attribute__((noinline)) void TransferWithChecks(DosFile& f, char* buf, uint16_t count,
                                                  uint16_t* done, bool writing, FaultHit& hit) {
  const FaultOp op = writing ? FaultWrite : FaultRead;
  if (uint16_t code = RecordState(f, writing)) {
    Finish(code);
    return;
  }
  size_t want = static_cast<size_t>(count) * f.recLen;
  off_t at = static_cast<off_t>(f.pos) * f.recLen;
  if (writing) f.written = true;
  size_t moved = 0;
  int drive = DriveOfName(f.name);
  uint16_t code = RunWithRetry(op, hit, drive, [&]() -> Outcome {
    return AttemptTransfer(f, buf, want, at, writing, hit, drive, moved);
  });
  if (code != DosOK) {
    Finish(code);
    return;
  }
  CountTransfer(f, want, moved, done, writing);
}

// Moves `count` whole records between the buffer and the current position; see CountTransfer.
// The common case, a record file held in the cache and no fault, is one cache transfer; the
// drive lookup and the retry machinery run only when that cannot serve.
inline void TransferRecords(DosFile& f, char* buf, uint16_t count, uint16_t* done, bool writing) {
  FaultHit hit = FaultCheck(writing ? FaultWrite : FaultRead, f.name);
  if (done != nullptr) *done = 0;
  if (f.mode == DosRecords && f.cacheEntry != 0 && !FaultActs(hit)) {
    size_t want = static_cast<size_t>(count) * f.recLen;
    off_t at = static_cast<off_t>(f.pos) * f.recLen;
    size_t moved = 0;
    if (writing) f.written = true;
    int r = writing ? CacheWrite(f.cacheEntry, buf, want, at, moved)
                    : CacheRead(f.cacheEntry, buf, want, at, moved);
    if (r == 0) {
      CountTransfer(f, want, moved, done, writing);
      return;
    }
  }
  TransferWithChecks(f, buf, count, done, writing, hit);
}

}  // namespace

// A read is copied straight out of the held block; a record whose end lies beyond what the block
// holds is read by the cache, which gives zeros there.
bool DosQuickTransfer(DosFile& f, int32_t n, void* buf, bool writing) {
  if (f.mode != DosRecords || f.cacheEntry == 0 || FaultsInstalled() || n < 0) return false;
  off_t at = static_cast<off_t>(n) * f.recLen;
  bool same = false;
  bool moved = false;
  if (writing) {
    moved = CacheQuickWrite(f.cacheEntry, static_cast<const char*>(buf), f.recLen, at, same);
  } else if (const uint8_t* place = CacheQuickReadBegin(f.cacheEntry, f.recLen, at)) {
    std::memcpy(buf, place, f.recLen);
    CacheQuickReadDone();
    moved = true;
  } else {
    moved = CacheQuickRead(f.cacheEntry, static_cast<char*>(buf), f.recLen, at);
  }
  if (!moved) return false;
  if (writing && !same) f.written = true;  // bytes the file held already need no sync
  f.pos = n + 1;
  gPending = DosOK;
  return true;
}

uint8_t* DosQuickWriteBegin(DosFile& f, int32_t n) {
  if (f.mode != DosRecords || f.cacheEntry == 0 || FaultsInstalled() || n < 0) return nullptr;
  off_t at = static_cast<off_t>(n) * f.recLen;
  uint8_t* place = CacheQuickWriteBegin(f.cacheEntry, f.recLen, at);
  if (place == nullptr) return nullptr;
  f.written = true;
  f.pos = n + 1;
  gPending = DosOK;
  return place;
}

void DosQuickWriteDone() { CacheQuickWriteDone(); }

const uint8_t* DosQuickReadBegin(DosFile& f, int32_t n) {
  if (f.mode != DosRecords || f.cacheEntry == 0 || FaultsInstalled() || n < 0) return nullptr;
  off_t at = static_cast<off_t>(n) * f.recLen;
  const uint8_t* place = CacheQuickReadBegin(f.cacheEntry, f.recLen, at);
  if (place == nullptr) return nullptr;
  f.pos = n + 1;
  gPending = DosOK;
  return place;
}

void DosQuickReadDone() { CacheQuickReadDone(); }

void DosBlockRead(DosFile& f, void* buf, uint16_t count, uint16_t* done) {
  TransferRecords(f, static_cast<char*>(buf), count, done, false);
}

// pwrite only reads the buffer; the cast lets one routine serve both directions.
void DosBlockWrite(DosFile& f, const void* buf, uint16_t count, uint16_t* done) {
  TransferRecords(f, const_cast<char*>(static_cast<const char*>(buf)), count, done, true);
}

int32_t DosFileSize(DosFile& f) {
  FaultHit hit = FaultCheck(FaultSize, f.name);
  if (uint16_t code = RecordState(f, false)) {
    Finish(code);
    return 0;
  }
  int drive = DriveOfName(f.name);
  off_t size = 0;
  uint16_t code = RunWithRetry(FaultSize, hit, drive, [&]() -> Outcome {
    if (int err = TakeInjectedErrno(hit)) return MapErrno(FaultSize, err, drive);
    if (CacheServes(f.cacheEntry)) {
      size = CacheLogicalSize(f.cacheEntry);
      return Ok(drive);
    }
    struct stat st;
    if (fstat(f.fd, &st) != 0) return MapErrno(FaultSize, errno, drive);
    size = st.st_size;
    return Ok(drive);
  });
  Finish(code);
  if (code != DosOK) return 0;
  off_t records = size / f.recLen;
  return records > INT32_MAX ? INT32_MAX : static_cast<int32_t>(records);
}

namespace {

void LetGoOfHeldFolders() {
  for (int i = 0; i < gHeldFolderCount; ++i) HostCloseKept(gHeldFolders[i].kept);
  gHeldFolderCount = 0;
}

// Keeps the folder of a created file for DosSyncHeldFolders; false when it is to be synced now.
bool HoldFolder(DosFile& f) {
  if (!gHoldingFolders || f.mode != DosRecords) return false;
  HostKeptFd kept;
  if (!HostKeep(f.folderFd, kept)) return false;
  for (int i = 0; i < gHeldFolderCount; ++i) {
    if (gHeldFolders[i].kept.dev == kept.dev && gHeldFolders[i].kept.ino == kept.ino) {
      ForgetFolder(f);  // held already for an earlier file
      return true;
    }
  }
  if (gHeldFolderCount == MaxHeldFolders) return false;
  gHeldFolders[gHeldFolderCount++] = HeldFolder{kept, DriveOfName(f.name)};
  f.folderFd = -1;
  f.created = false;
  return true;
}

// What a close does before the descriptor goes: the held records written out and the space
// reserved beyond the file's end given back; a written file synced to the medium, and the
// folder of a file created by this open synced once. 0 or the host's errno.
int WriteOutForClose(DosFile& f, FaultHit& syncHit) {
  ForgetWriteBack();
  if (f.cacheEntry != 0) {
    if (int err = CacheFlush(f.cacheEntry)) return NoteWriteBack(err);
  }
  if (!gSyncOnClose) return 0;
  if (f.written) {
    int err = TakeInjectedErrno(syncHit);
    if (err == 0 && fdatasync(f.fd) != 0) err = errno;
    if (err != 0 && err != EINVAL) return err;  // EINVAL: a file that cannot be synced
    f.written = false;
  }
  if (f.created && !HoldFolder(f)) {
    gFolderSyncs++;
    if (fsync(f.folderFd) != 0 && errno != EINVAL) return errno;
    ForgetFolder(f);
  }
  return 0;
}

}  // namespace

void DosHoldFolderSyncs() {
  LetGoOfHeldFolders();
  gHoldingFolders = true;
}

void DosSyncHeldFolders() {
  uint16_t code = DosOK;
  for (int i = 0; i < gHeldFolderCount && code == DosOK; ++i) {
    const HeldFolder& h = gHeldFolders[i];
    if (!HostStillOn(h.kept)) continue;
    FaultHit none = NoFaultHit;
    code = RunWithRetry(FaultClose, none, h.drive, [&]() -> Outcome {
      gFolderSyncs++;
      if (fsync(h.kept.fd) != 0 && errno != EINVAL) return MapErrno(FaultClose, errno, h.drive);
      return Ok(h.drive);
    });
  }
  LetGoOfHeldFolders();
  gHoldingFolders = false;
  Finish(code);
}

void DosSetSyncOnClose(bool on) {
  gSyncOnClose = on;
  CacheStartWritesAfterWriteBack(on);
}

bool DosTakeWriteBackFailure(Text<DosNameMax>& name, int32_t& record) {
  if (gWriteBackRecord < 0) return false;
  name = gWriteBackName;
  record = gWriteBackRecord;
  gWriteBackRecord = -1;
  return true;
}

namespace {

// The cache lets go of the file before its descriptor is closed: a signal's write-out in
// between would otherwise write its blocks to a closed descriptor, or to whatever file the
// number had been given to by then.
void DetachFromCache(DosFile& f) {
  if (f.cacheEntry != 0) CacheDetach(f.cacheEntry);
  f.cacheEntry = 0;
}

}  // namespace

// The descriptor is released even when the close reports an error (as the host does). An
// injected error, or a failure to write out or sync, is retried through the hook; a host
// failure of close itself is not.
void DosClose(DosFile& f) {
  FaultHit hit = FaultCheck(FaultClose, f.name);
  if (uint16_t code = OpenState(f)) {
    Finish(code);
    return;
  }
  FaultHit syncHit = NoFaultHit;
  if (f.written && gSyncOnClose) syncHit = FaultCheck(FaultSync, f.name);
  int drive = DriveOfName(f.name);
  bool closed = false;
  uint16_t code = RunWithRetry(FaultClose, hit, drive, [&]() -> Outcome {
    if (int err = TakeInjectedErrno(hit)) return MapErrno(FaultClose, err, drive);
    if (int err = WriteOutForClose(f, syncHit)) return MapErrno(FaultClose, err, drive);
    closed = true;
    DetachFromCache(f);
    HostForgetLock(f.fd);
    if (close(f.fd) != 0 && errno != EINTR)
      return Fail(MapErrno(FaultClose, errno, drive).code, drive);
    return Ok(drive);
  });
  if (!closed) {
    FaultHit none = NoFaultHit;
    int32_t failedRecord = gWriteBackRecord;  // the close's failure, kept for its report
    Text<DosNameMax> failedName = gWriteBackName;
    WriteOutForClose(f, none);  // as far as it goes: held records reach the host before the close
    gWriteBackRecord = failedRecord;
    gWriteBackName = failedName;
    DetachFromCache(f);
    HostCloseLocked(f.fd);
  }
  ForgetFolder(f);
  f.fd = -1;
  f.mode = DosClosed;
  Finish(code);
}

void DosSetReadersLock(bool on) { gReadersLock = on; }

// Reached as an open would reach it; not an operation of its own (no fault, no critical
// condition, the pending code kept), so that a failure is simply no hold.
bool DosHold(DosFile& f) {
  if (f.mode != DosClosed) return false;
  Place at;
  if (Resolve(f.name, false, false, FaultOpen, at).code != DosOK) return false;
  int err = 0;
  int fd = -1;
  if (at.entry[0] != '\0' && S_ISREG(at.st.st_mode)) {
    fd = HostOpenEntry(at.dirFd, at.entry, O_RDONLY, err);
    if (fd >= 0 && (!IsRegularFile(fd) || !HostLockFile(fd, err, true))) {
      HostCloseLocked(fd);
      fd = -1;
    }
  }
  ReleasePlace(at);
  if (fd < 0) return false;
  f.mode = DosRecords;
  f.fd = fd;
  f.recLen = 1;
  f.pos = 0;
  f.cacheEntry = 0;
  return true;
}

void DosLetGo(DosFile& f) {
  if (f.mode != DosRecords || f.cacheEntry != 0) return;
  HostCloseLocked(f.fd);
  f.fd = -1;
  f.mode = DosClosed;
}

DosFolderLock DosLockFolder(TextArg dosFolder) {
  DosUnlockFolder();
  Place at;
  if (Resolve(dosFolder, false, true, FaultOpen, at).code != DosOK) return FolderNotLocked;
  int fd = OpenFolderToSync(at.dirFd);  // a descriptor that can be locked (O_PATH ones cannot)
  ReleasePlace(at);
  if (fd < 0) return FolderNotLocked;
  int r;
  do r = flock(fd, LOCK_EX | LOCK_NB);
  while (r != 0 && errno == EINTR);
  if (r == 0 && HostKeep(fd, gFolderLock)) return FolderLocked;
  bool inUse = errno == EWOULDBLOCK;
  close(fd);
  return inUse ? FolderInUse : FolderNotLocked;
}

// The descriptor is closed only while it still stands for the locked folder: one closed by
// someone else since (as tests close what a run left open) may carry another file by now.
void DosUnlockFolder() { HostCloseKept(gFolderLock); }

void DosErase(DosFile& f) {
  FaultHit hit = FaultCheck(FaultErase, f.name);
  if (!IsBound(f)) {
    Finish(DosNotBound);
    return;
  }
  if (IsOpen(f)) {
    Finish(DosAccessDenied);  // an open file is not deleted
    return;
  }
  int drive = DriveOfName(f.name);
  uint16_t code = RunWithRetry(FaultErase, hit, drive, [&]() -> Outcome {
    Place at;
    Outcome o = Resolve(f.name, false, false, FaultErase, at);
    if (o.code != DosOK) return o;
    int err = TakeInjectedErrno(hit);
    if (err == 0 && at.entry[0] == '\0') err = EISDIR;  // the name is a folder
    if (err == 0 && unlinkat(at.dirFd, at.entry, 0) != 0) err = errno;
    ReleasePlace(at);
    return err != 0 ? MapErrno(FaultErase, err, drive) : Ok(drive);
  });
  Finish(code);
}

void DosTextWriteLine(DosFile& f, TextArg line) {
  FaultHit hit = FaultCheck(FaultWrite, f.name);
  if (uint16_t code = OpenState(f)) {
    Finish(code);
    return;
  }
  if (f.mode != DosTextOut) {
    Finish(DosNotForOutput);
    return;
  }
  char lineBuf[UINT8_MAX + 2];  // the longest line a TextArg holds, and CR LF
  std::memcpy(lineBuf, line.ch, line.len);
  lineBuf[line.len] = '\r';
  lineBuf[line.len + 1] = '\n';
  size_t total = static_cast<size_t>(line.len) + 2;
  size_t limit =
      (hit.shortBytes >= 0 && static_cast<size_t>(hit.shortBytes) < total) ? hit.shortBytes : total;
  int drive = DriveOfName(f.name);
  size_t put = 0;  // kept across retries: the file position has moved by what was written
  uint16_t code = RunWithRetry(FaultWrite, hit, drive, [&]() -> Outcome {
    if (int err = TakeInjectedErrno(hit)) return MapErrno(FaultWrite, err, drive);
    while (put < limit) {
      ssize_t r = write(f.fd, lineBuf + put, limit - put);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return MapErrno(FaultWrite, errno, drive);
      if (r == 0) break;
      put += static_cast<size_t>(r);
    }
    return Ok(drive);
  });
  if (put > 0) f.written = true;
  if (code == DosOK && put < total) code = DosShortWrite;
  Finish(code);
}

char DosCurrentDrive() {
  EnsureInit();
  return static_cast<char>('A' + gCurrentDrive);
}

void DosCurrentDir(Text<255>& out) {
  EnsureInit();
  char head[3] = {static_cast<char>('A' + gCurrentDrive), ':', '\\'};
  TextSet(out, TextArg(head, 3));
  TextAppend(out, gDrives[gCurrentDrive].cur);
}

uint32_t DosFolderSyncsDone() { return gFolderSyncs; }

void DosSetDrive(char letter) {
  EnsureInit();
  if (!IsLetter(letter) || !gDrives[AsciiUpper(letter) - 'A'].mapped) {
    Finish(DosBadDrive);
    return;
  }
  gCurrentDrive = AsciiUpper(letter) - 'A';
  Finish(DosOK);
}

void DosChangeDir(TextArg name) {
  FaultHit hit = NoFaultHit;
  int drive = DriveOfName(name);
  Place at;
  uint16_t code = RunWithRetry(FaultOpen, hit, drive, [&]() -> Outcome {
    Outcome o = Resolve(name, false, true, FaultOpen, at);
    ReleasePlace(at);
    return o;
  });
  if (code == DosOK) {
    char joined[CurDirMax];
    size_t len = 0;
    for (int k = 0; k < at.compCount; k++) {
      const Component& c = at.comps[k];
      if (len + c.n + 2 > sizeof joined) return (void)Finish(DosPathNotFound);
      if (k > 0) joined[len++] = '\\';
      for (size_t i = 0; i < c.n; i++) joined[len++] = AsciiUpper(c.p[i]);
    }
    joined[len] = '\0';
    std::memcpy(gDrives[drive].cur, joined, len + 1);
  }
  Finish(code);
}

FaultHook gFaultHook = nullptr;

void DosSetFaultHook(FaultHook hook) { gFaultHook = hook; }
