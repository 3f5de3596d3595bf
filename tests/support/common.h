// Test helpers with no test framework behind them, shared by the test suites and the fuzz
// targets: the program's state reset as at start-up, a temporary folder, files as bytes,
// little-endian readers, CR LF lines, the memory console's screen as text, and clean-up of
// files a run ended half-way left open. Header only.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/run_globals.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "tests/support/fault_text.h"
#include "tests/support/memconsole.h"

// Whether this build runs under the address sanitizer, which reserves far more address space
// than a process needs and runs the program several times slower (GCC says so by a macro,
// clang by a feature test).
#if defined(__SANITIZE_ADDRESS__)
#define WD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WD_UNDER_ASAN 1
#endif
#endif
#ifdef WD_UNDER_ASAN
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#include "store/store.h"

using Bytes = std::vector<uint8_t>;

// --- The end of the program ----------------------------------------------------------------

// Thrown by the exit hook, so that a test sees the program end and goes on.
struct ProgramExited {
  int code;
};

// The hook to install with SetProgramExitHook.
inline void ThrowProgramExited(int code) { throw ProgramExited{code}; }

// --- The program's state -------------------------------------------------------------------

// Every component as at program start: the file layer started afresh in the current folder
// (drive C:), no result code pending, no faults, no critical-error hook, a fresh memory
// console, a started store, and the exit hook that unwinds into the caller.
inline void ResetProgramState(bool colour = true) {
  DosFilesInit();
  DosIOResult();
  FaultReset();
  DosSetCriticalErrorHook(nullptr);
  MemConsoleStart(colour);
  StoreInit();
  SetProgramExitHook(ThrowProgramExited);
}

// After a test: no hooks and no faults left behind for the next one.
inline void ClearProgramHooks() {
  SetProgramExitHook(nullptr);
  DosSetCriticalErrorHook(nullptr);
  FaultReset();
  DosIOResult();
}

// The six file names of a run whose old set is in C:\OLD and whose new set goes to C:\NEW,
// with no records counted yet.
inline void SetOldAndNewNamesOnDriveC() {
  TextSet(OldMasterName, "C:\\OLD\\MASTER.WDX");
  TextSet(OldScrName, "C:\\OLD\\SCR.WDX");
  TextSet(NewMasterName, "C:\\NEW\\MASTER.WD2");
  TextSet(Index1Name, "C:\\NEW\\INDEX1.WD2");
  TextSet(Index2Name, "C:\\NEW\\INDEX2.WD2");
  TextSet(NewScrName, "C:\\NEW\\SCR.WD2");
  ActiveRecordCount = 0;
}

// --- Folders ---------------------------------------------------------------------------------

// A fresh folder under /tmp, made when the object is made and removed with everything in it
// when the object goes. A folder that cannot be made ends the process: nothing could run.
class TempFolder {
 public:
  explicit TempFolder(const char* tag = "wdtest") {
    std::string pattern = std::string("/tmp/") + tag + "-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = buf.data();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }
  // A path below the folder.
  std::string Below(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

// Makes a folder the current directory, with the file layer started afresh there (so drive
// C: is that folder); Leave() goes back to the directory it came from.
class CurrentFolder {
 public:
  void Enter(const std::filesystem::path& dir) {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    DosFilesInit();
  }
  void Leave() const { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

// A run that ended through the exit hook leaves the files it had open open (the handles are
// the program's own). Closes every descriptor that refers to a path below `dir`.
inline void CloseDescriptorsBelow(const std::string& dir) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd == own) continue;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, dir.c_str(), dir.size()) == 0) close(fd);
  }
  closedir(d);
}

// --- Faults ----------------------------------------------------------------------------------

// A fault on the `occurrence`-th operation of a kind on a file (0: every one), with no effect
// set yet: the caller sets the host error or the short transfer.
inline Fault FaultOn(FaultOp op, const char* file, int occurrence = 1) {
  Fault f = FaultNone();
  f.op = op;
  std::snprintf(f.file, sizeof f.file, "%s", file);
  f.occurrence = occurrence;
  return f;
}

// Adds a fault on the `occurrence`-th operation of a kind on a file (0: every one), failing with
// the host error `err` and/or transferring only `shortBytes` bytes.
inline void AddFault(FaultOp op, const char* file, int32_t occurrence, int err,
                     int shortBytes = -1) {
  Fault f = FaultOn(op, file, occurrence);
  f.hostErrno = err;
  f.shortBytes = shortBytes;
  FaultAdd(f);
}

// --- Files as bytes --------------------------------------------------------------------------

// The whole file; a missing file gives no bytes.
inline Bytes ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the file anew with exactly these bytes.
inline void WriteBytes(const std::filesystem::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The little-endian 16-bit word at a byte offset (bounds-checked).
inline uint16_t UInt16At(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// The little-endian signed 32-bit number at a byte offset (bounds-checked).
inline int32_t Int32At(const Bytes& b, size_t at) {
  return static_cast<int32_t>(uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 |
                              uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24);
}

// The lines of a text whose lines end in CR LF. A trailing part without CR LF is a line too,
// with `unterminatedMark` appended so that a test can tell it from a whole line.
inline std::vector<std::string> CrLfLines(const std::string& text,
                                          const std::string& unterminatedMark = "") {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + unterminatedMark);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// --- The memory console's screen -------------------------------------------------------------

// Rows 1-25, one line each.
inline std::string MemScreenText() {
  std::string s;
  for (int row = 1; row <= 25; ++row) s += MemConsoleRow(row) + "\n";
  return s;
}

// Whether any row holds the text.
inline bool MemScreenHolds(const std::string& text) {
  for (int row = 1; row <= 25; ++row) {
    if (MemConsoleRow(row).find(text) != std::string::npos) return true;
  }
  return false;
}
