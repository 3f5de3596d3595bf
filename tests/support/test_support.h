// Small helpers that several test suites share: a program-exit hook that unwinds into the
// test, faults on a file, whole files as bytes, little-endian readers, CR LF lines, a folder
// made the current directory, the file names of a run, running a command line or a built
// tool, and the modes of a fresh pseudo-terminal. Header only: this folder holds no test suite.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/run_globals.h"
#include "platform/dosfile.h"
#include "platform/faults.h"

using Bytes = std::vector<uint8_t>;

// --- The end of the program ----------------------------------------------------------------

// Thrown by the exit hook, so that a test sees the program end and goes on.
struct ProgramExited {
  int code;
};

// The hook to install with SetProgramExitHook.
inline void ThrowProgramExited(int code) { throw ProgramExited{code}; }

// Runs f; gives the exit code it ended the program with, -1 when it returned (a test failure
// too when `mustEnd`).
template <typename F>
int ExitCodeOf(F&& f, bool mustEnd = false) {
  try {
    f();
  } catch (const ProgramExited& e) {
    return e.code;
  }
  if (mustEnd) ADD_FAILURE() << "the program was expected to end, but it went on";
  return -1;
}

// The same for a call that must end the program.
template <typename F>
int ExitCodeOfEnding(F&& f) {
  return ExitCodeOf(f, true);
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

// --- Folders ---------------------------------------------------------------------------------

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

// --- A run's file names ----------------------------------------------------------------------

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

// --- Programs --------------------------------------------------------------------------------

// Runs a command line through the shell; gives its exit status (-1 when it did not exit) and,
// if asked, its standard output.
inline int Shell(const std::string& command, std::string* output = nullptr) {
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  if (output != nullptr) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The command line that has the built wdsample write an old data set into the folder.
inline std::string WdsampleCommand(const std::string& dir, const std::string& options) {
  return std::string(WD_BUILD_DIR) + "/wdsample " + dir + " " + options;
}

// --- Terminals -------------------------------------------------------------------------------

// The modes a pseudo-terminal has before any program changed them, to compare the modes a
// program left behind against.
inline termios FreshModes() {
  int master = -1, slave = -1;
  termios t{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &t);
    close(master);
    close(slave);
  }
  return t;
}
