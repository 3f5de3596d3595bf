// Shared fixture of the end-to-end tests: a temporary folder with an old data set written by
// wdsample, the real converter started there in a pseudo-terminal, and readers of the files
// and of the final screen.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/pty_harness.h"
#include "tests/support/test_support.h"

namespace e2e {

namespace fs = std::filesystem;

constexpr int OldRecBytes = 216;
constexpr int NewRecBytes = 218;
constexpr int NewScrBytes = 221;
constexpr int Index1PageBytes = 677;
constexpr int Index2PageBytes = 1109;

const std::string Build = WD_BUILD_DIR;
const std::string Converter = Build + "/wdconv";
const std::string Faulty = Build + "/tests/wdconv_faulty";

const char* const NewFileNames[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};

// What an old data set holds, read from its own bytes.
struct OldSet {
  Bytes master;
  Bytes scr;
  int records = 0;  // behind the header
  int inUse = 0;
  bool lastDeleted = false;
};

inline OldSet ReadOldSet(const std::string& dir) {
  OldSet s;
  s.master = ReadBytes(dir + "/MASTER.WDX");
  s.scr = ReadBytes(dir + "/SCR.WDX");
  s.records = static_cast<int>(s.master.size() / OldRecBytes) - 1;
  for (int r = 1; r <= s.records; r++) {
    bool used = UInt16At(s.master, static_cast<size_t>(r) * OldRecBytes) == 0;
    s.inUse += used;
    if (r == s.records) s.lastDeleted = !used;
  }
  return s;
}

class ConverterTest : public ::testing::Test {
 protected:
  std::string Dir(const std::string& rel = "") const {
    return rel.empty() ? root_ : root_ + "/" + rel;
  }

  // Writes an old data set with wdsample into the folder (created if needed).
  OldSet Sample(const std::string& rel, const std::string& options) {
    fs::create_directories(Dir(rel));
    std::string out;
    int rc = Shell(WdsampleCommand(Dir(rel), options), &out);
    EXPECT_EQ(rc, 0) << out;
    return ReadOldSet(Dir(rel));
  }

  // Every entry below the root with its size and contents' hash, to tell that nothing changed.
  std::vector<std::string> Listing() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      std::string line = e.path().string();
      if (e.is_regular_file()) {
        Bytes b = ReadBytes(e.path().string());
        line += ":" + std::to_string(b.size()) + ":" +
                std::to_string(std::hash<std::string>()(std::string(b.begin(), b.end())));
      }
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  bool StartIn(PtySession& s, const std::string& rel, const std::vector<std::string>& env = {},
               const std::string& program = Converter) {
    PtyOptions o;
    o.cwd = Dir(rel);
    o.env = env;
    if (!s.Start(program, {}, o)) return false;
    return s.WaitForTextAt(20, 1, "WALDMERE MAILING LIST CONVERSION PROGRAM");
  }

  // Types a path into the field that waits and leaves it with Enter.
  static void TypePath(PtySession& s, const std::string& path) {
    s.SendText(path);
    s.SendKey("Enter");
  }

  // Both paths typed (empty: the current folder, Enter alone), up to the insert-disks pause.
  static bool ToThePause(PtySession& s, const std::string& oldPath = "",
                         const std::string& newPath = "") {
    TypePath(s, oldPath);
    TypePath(s, newPath);
    return s.WaitForTextAt(6, 19, "Insert Original and New disks");
  }

  // Space at the pause, then the run to its end; whether it ended with exit code 0.
  static bool RunFromThePause(PtySession& s) {
    s.SendKey("Space");
    return s.WaitForExit(30000) && s.ExitStatus() == 0;
  }

  TempFolder tmp_{"wde2e"};
  std::string root_ = tmp_.Path();
};

inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The characters of `count` cells from column col of a terminal row, as UTF-8.
inline std::string CellsAt(const PtySession& s, int col, int row, int count) {
  std::string out;
  for (int c = col; c < col + count; c++) AppendUtf8(out, s.At(c, row).ch);
  return out;
}

// After the program has ended, its final screen stands in the terminal's own screen, where its
// rows may have moved up. Finds the terminal row that shows program row `anchorRow` by its text
// and returns the shift (0 when the rows did not move, -1 when the text is not there).
inline int FinalShift(const PtySession& s, int anchorRow, const std::string& anchorText) {
  for (int shift = 0; shift < anchorRow; shift++) {
    if (s.Row(anchorRow - shift).find(anchorText) != std::string::npos) return shift;
  }
  return -1;
}

// The first terminal row that begins with the text, 0 when there is none.
inline int RowStartingWith(const PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; row++) {
    if (s.Row(row).compare(0, text.size(), text) == 0) return row;
  }
  return 0;
}

inline bool StartsAt(const std::string& row, int col, const std::string& text) {
  return row.size() >= static_cast<size_t>(col - 1) && row.compare(col - 1, text.size(), text) == 0;
}

}  // namespace e2e
