// The batch run: plays the operator for the path dialogue (the two paths typed, Space, and Y
// only when overwriting was asked for), answers a failure's box with Esc, and reports in lines
// of its own: the stages and the summary on standard output, every refusal and failure on
// standard error with the host path of the file concerned and the cause.
//
// Host folders reach the dialogue as two drives: the old folder is opened once (the kernel
// resolving . and .. and following links, as cp does) and mapped to O:, the new one to N:, each
// through its descriptor; the fields then hold "O:\" and "N:\". With --dos-paths the two
// arguments are typed into the fields as they are.
#include "driver/batch.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>


#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/editors.h"
#include "console/keys.h"
#include "console/prompts.h"
#include "driver/batch_summary.h"
#include "driver/dialogue.h"
#include "platform/batchconsole.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/files/dosfile.h"
#include "store/formats.h"
#include "store/store.h"

namespace {

constexpr char OldDrive = 'O';
constexpr char NewDrive = 'N';
constexpr const char* OldDriveRoot = "O:\\";
constexpr const char* NewDriveRoot = "N:\\";

// A path field: the keys given so far (its characters, then Enter).
struct FieldTyping {
  const char* path;
  int given;
};

// A host folder given on the command line: as the user wrote it, without closing slashes (so
// every line shows it), and opened.
struct HostFolder {
  const char* shown;
  int fd;
};

// One line of a failure report as the screen showed it.
constexpr int FailureLinesKept = 32;
struct FailureLine {
  int row;
  char text[ScreenCols + 1];
};

struct BatchRun {
  FieldTyping oldField;
  FieldTyping newField;
  BatchOptions options;
  HostFolder oldFolder;
  HostFolder newFolder;
  bool spaceGiven;
  bool answerGiven;
  bool escGiven;
  bool conversionBegun;  // stage 1 has begun: a failure now is one after something was touched
  bool failureReported;
  bool writeFailed;  // a line could not be written to standard output or standard error
  int failureCount;
  FailureLine failure[FailureLinesKept];
};

BatchRun run;

// Host paths of any length the host allows, for the lines.
char hostScratch[4][HostPathMax];

// --- Causes ----------------------------------------------------------------------------------

const char* HostCause(int err) {
  switch (err) {
    case ENOENT: return "no such file or folder";
    case ENOTDIR: return "a part of the path is not a folder";
    case EACCES: return "permission denied";
    case EPERM: return "operation not permitted (an immutable or append-only file)";
    case EROFS: return "read-only file system";
    case EWOULDBLOCK: return "locked by another program";
    case EISDIR: return "it is a folder";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large (a file-size limit)";
    case EMFILE:
    case ENFILE: return "too many open files";
    case EIO: return "input/output error";
    case ENAMETOOLONG: return "name too long for the host";
    case ELOOP: return "too many levels of symbolic links";
    case ENOMEDIUM: return "no medium";
    case EPIPE: return "the reader has gone (a broken pipe)";
    default: return std::strerror(err);
  }
}

// --- Writing the lines ---------------------------------------------------------------------

// A failed write is noticed (the exit status becomes 1) and told on standard error if that
// still takes it.
void Emit(std::FILE* to, const char* line) {
  if (to == stdout && run.options.quiet) return;
  std::fputs(line, to);
  std::fputc('\n', to);
  if (std::fflush(to) == 0 && !std::ferror(to)) return;
  int err = errno;
  std::clearerr(to);
  if (!run.writeFailed && to == stdout) {
    std::fprintf(stderr, "wdconv: write error on standard output: %s\n", HostCause(err));
    std::fflush(stderr);
  }
  run.writeFailed = true;
}

// A control character in a folder or file name (a newline, a tab) would break the line in two
// or hide what follows: each line shows them as '?', as the interactive summary does.
void ShowControlsAsMarks(char* line) {
  for (char* c = line; *c != '\0'; ++c) {
    unsigned char u = static_cast<unsigned char>(*c);
    if (u < 32 || u == 127) *c = '?';
  }
}

__attribute__((format(printf, 2, 3))) void Out(std::FILE* to, const char* format, ...) {
  static char line[4 * HostPathMax + 512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  ShowControlsAsMarks(line);
  Emit(to, line);
}

// A folder as a word the shell takes whole: bare when it holds only characters the shell leaves
// alone, else in single quotes (a quote inside written as '\''), so that a hint such as
// "wdcheck --old FOLDER" can be pasted as it stands.
const char* ShellWord(const char* s) {
  static char word[4 * HostPathMax + 3];
  bool plain = s[0] != '\0';
  for (const char* c = s; *c != '\0' && plain; ++c) {
    plain = std::isalnum(static_cast<unsigned char>(*c)) || std::strchr("/._-+,:@%", *c);
  }
  if (plain) return s;
  size_t n = 0;
  word[n++] = '\'';
  for (const char* c = s; *c != '\0' && n + 5 < sizeof word; ++c) {
    if (*c == '\'') {
      std::memcpy(word + n, "'\\''", 4);
      n += 4;
    } else {
      word[n++] = *c;
    }
  }
  word[n++] = '\'';
  word[n] = '\0';
  return word;
}

// What stands under a host path when it is not a regular file; nullptr when it is one (or
// cannot be looked at).
const char* KindOf(const char* hostPath) {
  struct stat st;
  if (hostPath[0] == '\0' || lstat(hostPath, &st) != 0) return nullptr;
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
  if (S_ISSOCK(st.st_mode)) return "it is a socket";
  return nullptr;
}

// The cause of a failure from the host's errno, else from the file layer's code.
const char* CauseOf(uint16_t code, int hostErr, const char* hostPath) {
  if (hostErr == EACCES || hostErr == EISDIR || (hostErr == 0 && code == DosAccessDenied)) {
    if (const char* kind = KindOf(hostPath)) return kind;
  }
  if (hostErr != 0) return HostCause(hostErr);
  switch (code) {
    case DosFileNotFound: return "no such file";
    case DosPathNotFound: return "no such folder";
    case DosAccessDenied: return "access denied";
    case DosTooManyFiles: return "too many open files";
    case DosShortRead: return "the file is shorter than its records";
    case DosShortWrite: return "the disk is full";
    default: return "the file layer failed";
  }
}

// --- DOS names to host paths -------------------------------------------------------------------

// The host path of a DOS name of the run, in one of the scratch buffers: the file as it stands,
// else as it would be created, else the DOS name itself.
const char* HostName(TextArg dosName, int slot) {
  char* out = hostScratch[slot];
  if (DosResolveName(dosName, false, out, HostPathMax) == DosOK) return out;
  if (DosResolveName(dosName, true, out, HostPathMax) == DosOK) return out;
  std::snprintf(out, HostPathMax, "%.*s", dosName.len, dosName.ch);
  return out;
}

bool HostMode() { return !run.options.dosPaths; }

// The old or new folder as the lines name it.
const char* FolderShown(bool old, int slot) {
  if (HostMode()) return old ? run.oldFolder.shown : run.newFolder.shown;
  return HostName(old ? TextArg(OldPath) : TextArg(NewPath), slot);
}

// --- Refusals before anything is touched -----------------------------------------------------

[[noreturn]] void Refuse(int status) {
  run.failureReported = true;
  ProgramExit(status);
}

// A drive letter and a colon at the start: a DOS path, which only --dos-paths takes.
bool LooksLikeDosPath(const char* arg) {
  char c = static_cast<char>(arg[0] | 0x20);
  return c >= 'a' && c <= 'z' && arg[1] == ':';
}

HostFolder OpenHostFolder(const char* arg, const char* role) {
  const char* shown = arg[0] == '\0' ? "." : arg;
  if (LooksLikeDosPath(arg)) {
    Out(stderr,
        "wdconv: %s folder '%s' looks like a DOS path; give the folder as the host names it "
        "(./%s for a folder of that name), or --dos-paths to take both paths as typed into "
        "the program's fields",
        role, arg, arg);
    Refuse(BatchRefused);
  }
  int fd = open(shown, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    const char* cause = err == ENOENT    ? "no such folder"
                        : err == ENOTDIR ? "not a folder"
                                         : HostCause(err);
    Out(stderr, "wdconv: %s folder %s: %s; nothing was changed", role, shown, cause);
    Refuse(BatchRefused);
  }
  // Shown without closing slashes, as the host paths of its files are made.
  static char kept[2][HostPathMax];
  static int used = 0;
  char* copy = kept[used++ % 2];
  std::snprintf(copy, HostPathMax, "%s", shown);
  for (size_t n = std::strlen(copy); n > 1 && copy[n - 1] == '/'; --n) copy[n - 1] = '\0';
  return HostFolder{copy, fd};
}

// Two entries of the folder that match the name only ignoring case, neither written as the
// program writes it: which one the program would take is not for it to guess.
void RefuseCaseTwins(const HostFolder& folder, const char* const* names, int count) {
  int fd = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the dialogue's own checks will say why
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return;
  }
  for (int i = 0; i < count; ++i) {
    char first[256] = "";
    char second[256] = "";
    bool exact = false;
    int matches = 0;
    rewinddir(dir);
    while (dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, names[i]) == 0) exact = true;
      if (!SameIgnoringCase(e->d_name, std::strlen(e->d_name), names[i], std::strlen(names[i])))
        continue;
      if (++matches == 1) {
        std::snprintf(first, sizeof first, "%s", e->d_name);
      } else if (matches == 2) {
        std::snprintf(second, sizeof second, "%s", e->d_name);
      }
    }
    if (matches > 1 && !exact) {
      bool inOrder = std::strcmp(first, second) < 0;
      Out(stderr,
          "wdconv: %s: %s and %s differ only in case and neither is written %s; rename or "
          "remove one of them; nothing was changed",
          folder.shown, inOrder ? first : second, inOrder ? second : first, names[i]);
      closedir(dir);
      Refuse(BatchRefused);
    }
  }
  closedir(dir);
}

void MapHostFolders(const char* oldArg, const char* newArg) {
  run.oldFolder = OpenHostFolder(oldArg, "original");
  run.newFolder = OpenHostFolder(newArg, "new");
  const char* const oldNames[] = {"MASTER.WDX", "SCR.WDX"};
  const char* const newNames[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};
  RefuseCaseTwins(run.oldFolder, oldNames, 2);
  RefuseCaseTwins(run.newFolder, newNames, 4);
  if (!DosMapDriveToFolder(OldDrive, run.oldFolder.fd, run.oldFolder.shown) ||
      !DosMapDriveToFolder(NewDrive, run.newFolder.fd, run.newFolder.shown)) {
    Out(stderr, "wdconv: not enough memory to start; nothing was changed");
    Refuse(BatchRefused);
  }
}

// --- The dialogue, answered -------------------------------------------------------------------

[[noreturn]] void NoAnswer() {
  Out(stderr, "wdconv: the program waited for a key that a batch run has no answer for (step %d)",
      CurrentStep);
  Refuse(run.conversionBegun ? BatchFailed : BatchRefused);
}

// Why the field or the path rules refuse a typed path, in words.
void InvalidPathCause(const char* path, char* out, size_t cap) {
  size_t len = std::strlen(path);
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c < 32 || c == 127) {
      std::snprintf(out, cap,
                    "it holds the control character 0x%02X, which the field does not "
                    "take",
                    c);
      return;
    }
  }
  if (len > static_cast<size_t>(PathMax)) {
    std::snprintf(out, cap, "%zu characters, more than the field's %d", len, PathMax);
    return;
  }
  for (size_t i = 0; i < len; ++i) {
    if (IsPathChar(AsciiUpper(path[i]))) continue;
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == ' ') {
      std::snprintf(out, cap, "it holds a space, which a path may not hold");
    } else if (c > 127) {
      std::snprintf(out, cap, "it holds the byte 0x%02X, which a path may not hold", c);
    } else {
      std::snprintf(out, cap, "it holds '%c', which a path may not hold", c);
    }
    return;
  }
  if (std::strstr(path, "\\\\") != nullptr) {
    std::snprintf(out, cap, "two backslashes in a row");
  } else if (std::strstr(path, "::") != nullptr) {
    std::snprintf(out, cap, "two colons in a row");
  } else if (len == static_cast<size_t>(PathMax)) {
    std::snprintf(out, cap, "%d characters and no room for the closing backslash", PathMax);
  } else {
    std::snprintf(out, cap, "a colon or backslash where a path may not have one");
  }
}

[[noreturn]] void RefuseInvalidPath(const char* which, const char* path) {
  char cause[160];
  InvalidPathCause(path, cause, sizeof cause);
  Out(stderr, "wdconv: %s path '%s': INVALID PATH: %s; nothing was changed", which, path, cause);
  Refuse(BatchRefused);
}

// The field takes printable characters up to its width; a path it could not take as a whole
// would be converted as some other path, so it is refused as the dialogue refuses a bad path.
bool FieldTakes(const char* path) {
  size_t len = std::strlen(path);
  if (len > static_cast<size_t>(PathMax)) return false;
  for (size_t i = 0; i < len; ++i) {
    if (!IsPrintable(static_cast<uint8_t>(path[i]))) return false;
  }
  return true;
}

uint8_t TypeInto(FieldTyping& field, const char* which) {
  if (field.given == 0 && !FieldTakes(field.path)) RefuseInvalidPath(which, field.path);
  int len = static_cast<int>(std::strlen(field.path));
  if (field.given > len) NoAnswer();  // the field asked again after its Enter
  int at = field.given++;
  return at < len ? static_cast<uint8_t>(field.path[at]) : KeyEnter;
}

// "ORIGINAL FILES NOT FOUND": the open that failed last was the dialogue's test of the file
// that is missing or cannot be opened for reading and writing.
[[noreturn]] void RefuseOldFiles() {
  const DosFailure& f = DosLastOpenFailure();
  const char* path = HostName(f.name, 0);
  const char* folder = FolderShown(true, 1);
  bool missing = f.hostErr == 0 && (f.code == DosFileNotFound || f.code == DosPathNotFound);
  if (missing) {
    Out(stderr, "wdconv: ORIGINAL FILES NOT FOUND: %s: %s; nothing was changed", path,
        f.code == DosFileNotFound ? "no such file" : "no such folder");
  } else {
    Out(stderr,
        "wdconv: ORIGINAL FILES NOT FOUND: %s cannot be opened for reading and writing: %s "
        "(wdcheck --old %s tells more); nothing was changed",
        path, CauseOf(f.code, f.hostErr, path), ShellWord(folder));
  }
  Refuse(BatchRefused);
}

// The error line is shown and waits for Space: the batch run ends with what it says and why.
[[noreturn]] void RefuseWithErrorLine(const char* message) {
  if (std::strcmp(message, "ORIGINAL FILES NOT FOUND") == 0) RefuseOldFiles();
  if (CurrentStep == StepOldPath + 1) RefuseInvalidPath("original", run.oldField.path);
  if (CurrentStep == StepNewPath + 1) RefuseInvalidPath("new", run.newField.path);
  Out(stderr, "wdconv: %s", message);
  Refuse(BatchRefused);
}

// Before Space: what the dialogue's checks let pass but the conversion would stop at once. A
// new folder that is not there (only a DOS path can name one; a host folder was opened), and
// an old master file that can only be read (a read-only file system): it gets its record
// count written into its header, so the run would stop after writing MASTER.WD2.
void CheckBeforeTheDisks() {
  TextSet(ErrorFileFolder, NewPath);
  if (!HostMode()) {
    char* out = hostScratch[0];
    if (DosResolveName(NewMasterName, true, out, HostPathMax) == DosPathNotFound) {
      Out(stderr, "wdconv: new path '%s' (%.*s): the new folder is not there; nothing was changed",
          run.newField.path, NewPath.len, NewPath.ch);
      Refuse(BatchRefused);
    }
  }
  DosFile probe{};
  DosBind(probe, OldMasterName);
  DosReset(probe, OldRecordSize);
  if (DosIOResult() != DosOK) return;  // the dialogue's check says why
  bool readOnly = DosOpenedReadOnly(probe);
  DosClose(probe);
  (void)DosIOResult();
  if (!readOnly) return;
  Out(stderr,
      "wdconv: %s cannot be opened for writing: read-only file system (the conversion writes "
      "the record count into its header; wdcheck --old %s tells more); nothing was changed",
      HostName(OldMasterName, 0), ShellWord(FolderShown(true, 1)));
  Refuse(BatchRefused);
}

uint8_t AnswerOverwrite() {
  if (!run.options.overwrite) {
    Out(stderr,
        "wdconv: %s: the four new files exist already; nothing was changed (--overwrite "
        "replaces them)",
        FolderShown(false, 0));
    Refuse(BatchNewFilesExist);
  }
  if (run.answerGiven) NoAnswer();
  run.answerGiven = true;
  return 'Y';
}

// --- Failure reports -------------------------------------------------------------------------

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const FailureLine* FailureLineStarting(const char* prefix) {
  for (int i = 0; i < run.failureCount; ++i) {
    if (StartsWith(run.failure[i].text, prefix)) return &run.failure[i];
  }
  return nullptr;
}

// A drive of the run as the lines name it: the old or new folder, or the drive itself.
void DriveShown(char letter, char* out, size_t cap) {
  char var[] = "WDCONV_DRIVE_?";
  var[sizeof var - 2] = letter;
  const char* mapped = std::getenv(var);
  if (HostMode() && (letter == OldDrive || letter == NewDrive)) {
    std::snprintf(out, cap, "%s", FolderShown(letter == OldDrive, 2));
  } else if (mapped != nullptr && mapped[0] != '\0') {
    std::snprintf(out, cap, "drive %c (%s=%s)", letter, var, mapped);
  } else {
    std::snprintf(out, cap, "drive %c", letter);
  }
}

void ReportCriticalError() {
  const FailureLine* disk = FailureLineStarting("There is a disk error on drive ");
  if (disk == nullptr) {
    for (int i = 0; i < run.failureCount; ++i) Out(stderr, "wdconv: %s", run.failure[i].text);
    return;
  }
  char letter = disk->text[std::strlen("There is a disk error on drive ")];
  const char* code = std::strstr(disk->text, "Code: ");
  int codeNumber = code != nullptr ? std::atoi(code + 6) : -1;
  const char* cause = disk + 1 < run.failure + run.failureCount ? (disk + 1)->text : "";
  char drive[HostPathMax + 16];
  DriveShown(letter, drive, sizeof drive);
  Out(stderr,
      "wdconv: %s: %s (a critical error, code %d; answered with Esc, as a batch run "
      "answers it)",
      drive, cause, codeNumber);
}

// DBSTORE.ERR as the store wrote it (empty when it cannot be read back).
const char* ReadStoreReport(TextArg reportName) {
  static char text[4096];
  uint16_t got = 0;
  DosFile report{};
  DosBind(report, reportName);
  DosResetReadOnly(report, 1);
  if (DosIOResult() == DosOK) {
    DosBlockRead(report, text, sizeof text - 1, &got);
    (void)DosIOResult();
    DosClose(report);
    (void)DosIOResult();
  }
  text[got] = '\0';
  return text;
}

// The line that heads the store's report: the file it names and the cause. A code below the
// file layer's own (100 on) is that of a file the store could not create or open; any other
// failure is one of a transfer or a close, whose cause is the host's last answer.
void StoreErrorLine(const char* report, const char* codeLine, const char* reportPath) {
  const char* file = std::strstr(report, "\nFile: ");
  char* name = hostScratch[3];
  std::snprintf(name, HostPathMax, "%.*s",
                file != nullptr ? int(std::strcspn(file + 7, "\r\n")) : 0,
                file != nullptr ? file + 7 : "");
  if (name[0] == '\0') {
    Out(stderr, "wdconv: record store error %s; its report, in %s:", codeLine, reportPath);
    return;
  }
  const char* path = HostName(name, 1);
  const DosFailure& open = DosLastOpenFailure();
  const char* cause = nullptr;
  if (StoreError > 0 && StoreError < DosShortRead && TextEquals(open.name, name)) {
    cause = CauseOf(open.code, open.hostErr, path);
  } else if (DosLastHostError() != 0) {
    cause = HostCause(DosLastHostError());
  }
  if (cause != nullptr) {
    Out(stderr, "wdconv: %s: %s (record store error %s); its report, in %s:", path, cause, codeLine,
        reportPath);
  } else {
    Out(stderr, "wdconv: %s: record store error %s; its report, in %s:", path, codeLine,
        reportPath);
  }
}

// The store's box, then its report as DBSTORE.ERR holds it, read back from the new folder, its
// file named by the host path.
void ReportStoreError() {
  const FailureLine* title = FailureLineStarting("Record Store Error");
  const char* codeLine =
      title != nullptr && title + 1 < run.failure + run.failureCount ? (title + 1)->text : "";
  Text<80> reportName = MakeText<80>(ErrorFileFolder);
  TextAppend(reportName, ErrorFileName);
  static char reportPath[HostPathMax];
  std::snprintf(reportPath, sizeof reportPath, "%s", HostName(reportName, 0));
  if (FailureLineStarting("Could not create error file") != nullptr) {
    Out(stderr, "wdconv: record store error %s; could not create its report %s", codeLine,
        reportPath);
    return;
  }
  static char report[4096];
  std::snprintf(report, sizeof report, "%s", ReadStoreReport(reportName));
  StoreErrorLine(report, codeLine, reportPath);
  for (char* line = std::strtok(report, "\r\n"); line != nullptr;
       line = std::strtok(nullptr, "\r\n")) {
    if (StartsWith(line, "File: ")) {
      Out(stderr, "    File: %s", HostName(line + 6, 1));
    } else {
      Out(stderr, "    %s", line);
    }
  }
}

// "DATA-file I/O error N", "File NAME Record n", "Program aborted": the old master file could
// not be read (or written) at that record.
void ReportReaderAbort() {
  const FailureLine* status = FailureLineStarting("DATA-file I/O error ");
  const FailureLine* where = FailureLineStarting("File ");
  int code = std::atoi(status->text + std::strlen("DATA-file I/O error "));
  const char* cause = code == 153   ? "a read error (the file is cut short or unreadable)"
                      : code == 240 ? "a write error (the disk is full)"
                      : code == 241 ? "access denied"
                      : code == 243 ? "too many open files"
                                    : "a file error";
  const char* record = where != nullptr ? std::strstr(where->text, " Record ") : nullptr;
  Out(stderr,
      "wdconv: %s record %d: DATA-file I/O error %d, %s; program aborted (wdcheck --old "
      "%s tells more)",
      HostName(OldMasterName, 0), record != nullptr ? std::atoi(record + 8) : 0, code, cause,
      ShellWord(FolderShown(true, 1)));
}

// The row-25 line: a fixed text and a file name ("Could not create N:\MASTER.WD2"), or the
// check's first fault.
struct FatalText {
  const char* screen;
  const char* said;
  bool opening;  // an open or create: its cause is the last failed open's
};
const FatalText FatalTexts[] = {
    {"Could not open ", "could not open", true},    {"Could not create ", "could not create", true},
    {"Cannot open ", "could not create", true},     {"Could not read ", "could not read", false},
    {"Could not write ", "could not write", false}, {"Could not close ", "could not close", false},
    {"Cannot close ", "could not close", false},
};

// The check names a file by its label first ("INDEX1.WD2 missing").
void ReportCheckFault(const char* brief) {
  const TextArg labels[] = {NewMasterName, Index1Name,    Index2Name,
                            NewScrName,    OldMasterName, OldScrName};
  const char* const labelTexts[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2",
                                    "SCR.WD2",    "MASTER.WDX", "SCR.WDX"};
  for (int i = 0; i < 6; ++i) {
    size_t n = std::strlen(labelTexts[i]);
    if (std::strncmp(brief, labelTexts[i], n) == 0 && (brief[n] == ' ' || brief[n] == '\0')) {
      Out(stderr,
          "wdconv: check failed: %s%s (the converter read the new files back and "
          "held them against the old ones)",
          HostName(labels[i], 0), brief + n);
      return;
    }
  }
  Out(stderr, "wdconv: check failed: %s", brief);
}

void ReportFatalLine(const char* line) {
  if (StartsWith(line, "Check failed: ")) return ReportCheckFault(line + 14);
  for (const FatalText& t : FatalTexts) {
    if (!StartsWith(line, t.screen)) continue;
    const char* name = line + std::strlen(t.screen);
    TextArg dosName = std::strcmp(name, "SCR.WDX") == 0 ? TextArg(OldScrName) : TextArg(name);
    const char* path = HostName(dosName, 0);
    const char* cause;
    if (NewFolderInUse) {
      cause = "another conversion is writing into that folder; nothing was changed";
    } else if (!run.conversionBegun && SharedNewFile() != nullptr) {
      cause = "it is the same file as an old file or another new file (a link)";
    } else if (t.opening) {
      const DosFailure& f = DosLastOpenFailure();
      cause = CauseOf(f.code, f.hostErr, path);
    } else {
      cause = CauseOf(std::strcmp(t.said, "could not read") == 0 ? DosShortRead : DosShortWrite,
                      DosLastHostError(), path);
    }
    Out(stderr, "wdconv: %s %s: %s", t.said, path, cause);
    return;
  }
  Out(stderr, "wdconv: %s", line);
}

void ReportFailure() {
  if (run.failureReported) return;
  run.failureReported = true;
  BatchConsoleHandOn();
  if (FailureLineStarting("Critical Error") != nullptr) return ReportCriticalError();
  if (FailureLineStarting("Record Store Error") != nullptr) return ReportStoreError();
  if (FailureLineStarting("DATA-file I/O error ") != nullptr) return ReportReaderAbort();
  for (int i = 0; i < run.failureCount; ++i) {
    if (run.failure[i].row == ScreenRows) return ReportFatalLine(run.failure[i].text);
  }
  for (int i = 0; i < run.failureCount; ++i) Out(stderr, "wdconv: %s", run.failure[i].text);
}

uint8_t AnswerFailure() {
  if (run.escGiven) NoAnswer();
  run.escGiven = true;
  ReportFailure();
  return KeyEsc;
}

// Each wait for a key is answered from what the operator would see: a failure's box, the error
// line, or the step the dialogue is at.
uint8_t Answer() {
  if (ConsoleFailureShown()) return AnswerFailure();
  char errorLine[81];
  BatchConsoleRowText(ErrorRow, errorLine);
  if (CurrentStep != StepDone && errorLine[0] != '\0') {
    RefuseWithErrorLine(errorLine + std::strspn(errorLine, " "));
  }
  switch (CurrentStep) {
    case StepOldPath: return TypeInto(run.oldField, "original");
    case StepNewPath: return TypeInto(run.newField, "new");
    case StepInsertDisks:
      if (run.spaceGiven) NoAnswer();
      run.spaceGiven = true;
      CheckBeforeTheDisks();
      return KeySpace;
    case StepFileChecks: return AnswerOverwrite();
    default: NoAnswer();
  }
}

// Only a failure report's lines are kept (the stages come as events); they are reported once
// the report is whole: at its wait for a key or at the end.
void KeepFailureLine(int row, const char* text, bool failure) {
  if (!failure || run.failureCount >= FailureLinesKept) return;
  FailureLine& l = run.failure[run.failureCount++];
  l.row = row;
  std::snprintf(l.text, sizeof l.text, "%s", text);
}

// --- Events and the end ------------------------------------------------------------------------

void OnRunEvent(RunEvent event) {
  switch (event) {
    case RunMasterBegins:
      run.conversionBegun = true;
      Out(stdout, "wdconv: converting %s to %s", HostName(OldMasterName, 0),
          HostName(NewMasterName, 1));
      break;
    case RunIndexesBegin:
      Out(stdout, "wdconv: building %s and %s from %s", HostName(Index1Name, 0),
          HostName(Index2Name, 1), HostName(NewMasterName, 2));
      break;
    case RunSettingsBegin:
      Out(stdout, "wdconv: converting %s to %s", HostName(OldScrName, 0), HostName(NewScrName, 1));
      break;
    case RunDone: {
      Text255 counts = SummaryCounts();
      Out(stdout, "wdconv: %s -> %s: %.*s", FolderShown(true, 0), FolderShown(false, 1), counts.len,
          counts.ch);
      break;
    }
  }
}

// Every end the program decides on gives 0: after a failure report the batch run gives 1 (2
// when the conversion had not begun: nothing was touched); a line that could not be written
// makes it 1 whatever the end.
int BatchStatus(int code) {
  if (code == ExitNormally && ConsoleFailureShown()) {
    ReportFailure();
    code = run.conversionBegun ? BatchFailed : BatchRefused;
  }
  if (std::fflush(stdout) != 0 && !run.writeFailed) {
    std::fprintf(stderr, "wdconv: write error on standard output: %s\n", HostCause(errno));
    run.writeFailed = true;
  }
  if (std::fflush(stderr) != 0) run.writeFailed = true;
  return run.writeFailed ? BatchFailed : code;
}

}  // namespace

[[noreturn]] void RunBatch(const char* oldPath, const char* newPath, const BatchOptions& options) {
  run = BatchRun{};
  run.options = options;
  // A reader of the lines that goes away must not stop the conversion part-way: the failed
  // write is noticed instead. Ignored before the ending signals are set up, which leave it be.
  signal(SIGPIPE, SIG_IGN);
  ConsoleSetExitStatusFilter(BatchStatus);
  if (options.dosPaths) {
    run.oldField = FieldTyping{oldPath, 0};
    run.newField = FieldTyping{newPath, 0};
  } else {
    MapHostFolders(oldPath, newPath);
    run.oldField = FieldTyping{OldDriveRoot, 0};
    run.newField = FieldTyping{NewDriveRoot, 0};
    // The store's report goes into the new folder even when the store stops at its start (too
    // little memory), before the dialogue has the path.
    TextSet(ErrorFileFolder, TextArg(NewDriveRoot));
  }
  BatchConsoleStart(Answer, KeepFailureLine);
  SetRunEventHook(OnRunEvent);
  DosWriteOutBeforeDefaultEndSignals();
  RunProgram();
}
