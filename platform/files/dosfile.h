// The host file layer: the system's only way to files. It offers the DOS file services the
// program was written for (bind a name, open or create a file of fixed-length records,
// position, transfer whole records, size, close, delete, CR LF text files, the current drive
// and directory) on a Linux file system, with DOS names mapped onto host folders:
//
//   - drive C: is the folder the program was started in; Z: is the host's root /;
//     WDCONV_DRIVE_A ... WDCONV_DRIVE_Z map (or override) a drive to a host folder;
//   - \ and / separate components; . and .. work as in DOS and never climb above a drive's root;
//   - components match case-insensitively (an exact match first, else the single entry that
//     matches ignoring case; several such entries count as not found).
//
// Every operation leaves a result code that DosIOResult() reads once and clears:
//   0 success; DOS codes 1-17 (2 file not found, 3 path not found, 4 too many open files,
//   5 access denied, 15 invalid drive ...); file-layer codes 100 short read, 101 short write or
//   full disk, 102 file not bound, 103 file not open, 104 not open for input, 105 not open for
//   output, 106 invalid numeric format.
// Critical conditions (a drive whose folder is missing, a read-only file system, EIO) go to the
// critical-error hook first; the operation is repeated for as long as the hook returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

// The result codes DosIOResult gives: DOS's own (below 100) and the file layer's (100 on).
enum DosCode : uint16_t {
  DosOK = 0,
  DosFileNotFound = 2,
  DosPathNotFound = 3,
  DosTooManyFiles = 4,
  DosAccessDenied = 5,
  DosBadHandle = 6,
  DosNoMemory = 8,
  DosBadAccess = 12,  // a record length of 0
  DosBadDrive = 15,
  DosRemovingCurrentDir = 16,  // the current directory cannot be removed
  DosNotSameDrive = 17,
  DosShortRead = 100,   // fewer bytes than asked, or a read failure
  DosShortWrite = 101,  // fewer bytes than asked (the disk is full), or a write failure
  DosNotBound = 102,
  DosNotOpen = 103,
  DosNotForInput = 104,
  DosNotForOutput = 105,
  DosBadNumber = 106,
};

// The codes a critical error carries (CriticalError::code), as DOS gave them to its handler.
enum CriticalCode : uint8_t {
  CritWriteProtected = 0,
  CritUnknownUnit = 1,
  CritNotReady = 2,  // no disk, the door open, or (here) a drive whose folder is missing
  CritUnknownCommand = 3,
  CritCrcError = 4,
  CritBadRequestLength = 5,
  CritSeekError = 6,
  CritUnknownMedia = 7,
  CritSectorNotFound = 8,
  CritOutOfPaper = 9,
  CritWriteFault = 10,
  CritReadFault = 11,
  CritGeneralFailure = 12,
};

constexpr int DosNameMax = 79;     // longest DOS name a file can be bound to
constexpr int HostPathMax = 4096;  // the host's own path limit: the usual host path buffer

enum DosFileMode : uint8_t {
  DosUnbound = 0,  // never bound
  DosClosed = 1,   // bound to a name, not open
  DosRecords = 2,  // open as a file of fixed-length records
  DosTextOut = 3,  // open as a text file for writing
};

struct DosFile {
  uint8_t mode;           // DosFileMode
  int fd;                 // host descriptor while open
  uint16_t recLen;        // record length in bytes
  int32_t pos;            // current record
  Text<DosNameMax> name;  // the DOS name as bound
  uint8_t cacheEntry;     // 0: transfers go straight to the host; else its block-cache entry
  bool written;           // written since it was opened: its close syncs it
  int folderFd;           // while `created`: the folder it was created in, synced at its close
  bool created;           // created by this open, its folder not yet synced
};

// Binding never touches the disk; it only remembers the name (its first 79 characters).
void DosBind(DosFile& f, TextArg name);
// Opens an existing file for reading and writing (the name's file must exist).
void DosReset(DosFile& f, uint16_t recLen);
// Opens an existing file for reading only, for those that only ever read it (checks, tools). It
// takes no lock, unless DosSetReadersLock(true) was called: then it takes shared locks, which
// a file another program is writing (holds locked) refuses with 5, and this program's own
// locks never refuse.
void DosResetReadOnly(DosFile& f, uint16_t recLen);
void DosSetReadersLock(bool on);
// Creates the file anew (empty) and opens it for reading and writing. Whatever stands under
// the name is replaced, never written through: a symbolic link or a hard link planted there
// is removed first; a folder or any other entry that is not a regular file gives 5.
void DosRewrite(DosFile& f, uint16_t recLen);
// Positions at record n (byte n * recLen). Only remembers the position: the transfer that
// follows moves the records (through the block cache, or with one pread/pwrite).
void DosSeek(DosFile& f, int32_t n);
// Transfers `count` whole records at the current position and advances it by the records
// transferred. *done receives the whole records actually transferred; a short transfer with
// `done` given is not an error of its own (the caller decides), without `done` it gives 100/101.
void DosBlockRead(DosFile& f, void* buf, uint16_t count, uint16_t* done);
void DosBlockWrite(DosFile& f, const void* buf, uint16_t count, uint16_t* done);
// DosSeek(f, n) and then one record's DosBlockRead/DosBlockWrite with `done`, in their common
// case only: a record file held by the block cache, no fault installed, the record within a
// block the cache holds now. Then it leaves the position and the result code (0) as those two
// calls do and returns true (no fault hook sees it: with a hook set it always declines); otherwise it does nothing at all
// and returns false, and the caller makes the two calls. A write of the very bytes a clean held
// block has (a header written back as it was read) changes nothing and does not make the file
// one that its close must sync.
bool DosQuickTransfer(DosFile& f, int32_t n, void* buf, bool writing);
// The same write with the record's bytes made in place: the record's place in the held block,
// which the caller fills at once and then calls DosQuickWriteDone (until then an ending signal
// waits). nullptr, and nothing done, where DosQuickTransfer would not serve.
uint8_t* DosQuickWriteBegin(DosFile& f, int32_t n);
void DosQuickWriteDone();
// The same read with the record's bytes taken in place: the record's place in the held block,
// which the caller copies at once and then calls DosQuickReadDone (until then an ending signal
// waits). nullptr, and nothing done, where DosQuickTransfer would not serve or the record's end
// lies beyond what the block holds (the general read gives zeros there).
const uint8_t* DosQuickReadBegin(DosFile& f, int32_t n);
void DosQuickReadDone();
// The file's size in whole records (a partial trailing record is not counted).
int32_t DosFileSize(DosFile& f);
// Writes what the file layer holds of the file (see DosFlushAll), gives back the space reserved
// beyond its size, syncs it to the medium when it was written and, after the first close of a
// file created in this run, its folder too; then closes it. A failure of any of these is the
// close's error: 101 for a full disk, the "write fault" critical condition for EIO.
void DosClose(DosFile& f);
// The folder sync of new record files, once for a run that creates several: while held, the
// close of a record file created by its open keeps its folder (once, however many of its files
// close) instead of syncing it there. DosSyncHeldFolders syncs every kept folder and stops
// holding; its result code is that of a close's sync (0, 101 for a full disk, the write-fault
// condition for EIO). Holding anew first lets go of what a run that stopped half-way kept.
void DosHoldFolderSyncs();
void DosSyncHeldFolders();

// Holds the bound (closed) file open for reading only, with shared locks, so that no other
// program that honours locks writes it while this one relies on it; the program's own opens of
// it are not refused. Not an operation of its own: no fault, no critical condition, the pending
// code left alone; false (nothing held) when the file cannot be opened or another program holds
// it locked. DosLetGo closes a held file; its end does too.
bool DosHold(DosFile& f);
void DosLetGo(DosFile& f);

// One folder at a time is held locked for writing into (an exclusive flock, taken without
// waiting, on a descriptor of the folder), until DosUnlockFolder or the program's end: a second
// program that asks for the same folder gets FolderInUse. A folder that cannot be reached, or
// a file system that cannot lock a folder, gives FolderNotLocked, which is no refusal. Locking
// a folder lets go of the one held before. Not an operation of its own, as DosHold.
enum DosFolderLock : uint8_t { FolderLocked, FolderInUse, FolderNotLocked };
DosFolderLock DosLockFolder(TextArg dosFolder);
void DosUnlockFolder();

// Deletes the bound file, which must not be open. A link under the name is removed, never the
// file it leads to.
void DosErase(DosFile& f);

// Text files: created anew as DosRewrite creates, and written a line at a time, each line ended
// by CR LF.
void DosTextRewrite(DosFile& f);
void DosTextWriteLine(DosFile& f, TextArg line);

// Record files open for reading and writing pass through a block cache: their writes are held
// and written out later. DosFlushAll writes out every open file's held records (the files stay
// open); every end of the program calls it first, as DOS closed a program's files at its end.
void DosFlushAll();
// The same from a signal handler: pwritev for the held blocks, fstat and ftruncate for the
// reservations, nothing else (platform/files/blockcache.cpp says why pwritev is safe there). When
// the signal arrives while the cache is changing a block, it returns false at once and the signal
// is raised again as soon as the cache is left: the handler then returns, and ends the program
// on its second call.
bool DosFlushAllForSignal(int sig);
// For a run without the terminal's signal handling: every ending signal (platform/end_signals.h)
// that keeps its default action first writes out every open file's held records, then takes
// that default action, so the process still ends by the signal; SIGXFSZ is ignored.
void DosWriteOutBeforeDefaultEndSignals();

// After a record transfer or a close that failed: when the failure was the block cache's
// write-back of records held earlier (perhaps of another file: the write-back made room for
// this transfer), the file they belong to and the record at which the host stopped taking them.
// False when the failure was the operation's own. Asking forgets it.
bool DosTakeWriteBackFailure(Text<DosNameMax>& name, int32_t& record);

// The result of the last operation, read once: reading it clears it to 0.
uint16_t DosIOResult();

// The current drive letter ('C' at start) and its current directory in DOS form, "C:\" for the
// root, "C:\DATA\OLD" otherwise (no trailing backslash).
char DosCurrentDrive();
void DosCurrentDir(Text<255>& out);

// Drive table. DosFilesInit() (re)reads the environment: C: = the host's current working
// directory, Z: = /, then WDCONV_DRIVE_<letter> for every letter. Called once at start-up; the
// first file operation calls it if nobody did. DosMapDrive sets one drive (nullptr unmaps it).
// The drives' folder paths are stored without an allocation that could throw: DosFilesInit
// gives false when the host had no memory for one of them (that drive is left unmapped), for
// the caller to report; a working folder the host cannot tell only leaves C: unmapped.
bool DosFilesInit();
void DosMapDrive(char letter, const char* hostDir);
// Maps a drive to the folder open at dirFd (a descriptor the caller keeps open for the run, such
// as an O_PATH one): every operation reaches the folder through it, so its path is never
// looked up again and may be of any length. `shownAs` is the folder as the caller names it,
// the start of the host paths DosResolveName gives. DosFilesInit keeps such a mapping. False
// when the host had no memory for `shownAs` (the drive is left unmapped).
bool DosMapDriveToFolder(char letter, int dirFd, const char* shownAs);

// Resolves a DOS name to a host path as an open (creating = false) or a create (creating =
// true) would. Returns 0 and fills `host`, or the DOS error code the operation would give.
// Critical conditions are not raised here; for tools that name the host file, and for tests.
// The file layer itself never hands a whole host path to the host, so a name whose host path
// does not fit in hostCap (HostPathMax, the host's own limit, for most callers) still opens;
// here it gives 3.
uint16_t DosResolveName(TextArg dosName, bool creating, char* host, size_t hostCap);

// Whether two DOS names lead to one and the same existing host file (the same file system and
// inode, through a hard link or a symbolic link), so that writing one would change the other.
// False when either is not there. Raises nothing, counts as no operation and leaves the pending
// code alone.
bool DosSameFile(TextArg a, TextArg b);

// Why an operation failed, for messages that say so. The last open or create that failed: its
// result code, the host's errno (0 when it failed without a host call failing: a name that is
// not there, several names that differ only in case), and the name it was bound to. A file
// that another program holds locked gives EWOULDBLOCK.
struct DosFailure {
  uint16_t code;
  int hostErr;
  Text<DosNameMax> name;
};
const DosFailure& DosLastOpenFailure();
// The host's errno behind the last operation of any kind that failed (0 when it failed without
// one, as a short transfer does).
int DosLastHostError();
// Whether the open file could only be opened for reading (its file system is read-only), so
// that its first write will meet the write protection.
bool DosOpenedReadOnly(const DosFile& f);

// What a caller must know:
//   - A DosFile must be zeroed or bound before any other operation; DosBind ignores (and does not
//     close) what the handle held before. DosReset/DosRewrite of an open file close it first.
//   - A record length of 0 is refused with 12. A name with no drive uses the current drive; one
//     without a leading \ (after the optional "X:") is relative to that drive's current folder.
//   - A relative host folder given to DosMapDrive or WDCONV_DRIVE_x is taken relative to the
//     working folder at that moment. DosFilesInit makes C: current and every current directory
//     the root; it keeps the hook and the pending result code.
//   - DosBind, DosCurrentDrive, DosCurrentDir and DosResolveName leave the pending code alone.
//   - An unmapped drive, or a drive letter that is not a letter, gives 3 (path not found). Two
//     separators in a row, or a NUL or a colon inside a component, give 3. Several entries that
//     match a component ignoring case give 2 (file) or 3 (folder), for opening and for creating
//     alike.
//   - Opening a folder or a device gives 5; erasing an open file gives 5.
//   - A file open through a DosFile is locked against other programs (advisory locks of both
//     Linux families); a file another program has locked is in use: opening or creating it
//     gives 5. The program's own second open of a file it has open is not refused.
//   - Host paths of any length work: folders are reached one component at a time.
//   - Record operations on a text file give 104 (105 for a block write); a text line written to
//     a record file gives 105.
//   - On a read-only file system DosReset opens the file for reading only; its first write
//     raises "write protected" (critical code 0; without a hook 5).
//   - Without a hook: a missing drive folder gives 3, a read-only file system 5, EIO 100 on
//     reads, 101 on writes and closes, 5 on opening, creating and erasing. A close always
//     releases the descriptor; a failure to write out or sync is retried as the hook answers,
//     a host failure of close itself gives 101 and is not retried.
//   - Record files opened for reading and writing go through the block cache (blockcache.h);
//     its writes are held and written out at the latest at the close or the program's end.
//     DosFileSize gives the size as written so far. A file opened read-only stays direct.

// --- Critical errors -------------------------------------------------------------------------

// What the file layer hands to the critical-error handler, as DOS did.
struct CriticalError {
  uint8_t info;      // bit 7 clear: an error on a disk drive
  uint8_t drive;     // 0 = A, 1 = B, ...
  uint8_t code;      // a CriticalCode
  uint16_t devAttr;  // device attribute word; bit 15 set for a character device
  char devName[8];   // device name, blank-padded
};

// The hook returns to retry the operation; to give up it ends the program itself.
using CriticalErrorHook = void (*)(const CriticalError&);
void DosSetCriticalErrorHook(CriticalErrorHook hook);
