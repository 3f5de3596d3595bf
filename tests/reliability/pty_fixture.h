// Scaffolding of the reliability tests that run the real converter (or its test build with
// faults from WDCONV_FAULTS) in a pseudo-terminal: a temporary folder with an old set, the
// dialogue typed through, and the terminal modes before and after.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/pty_harness.h"
#include "tests/reliability/reliability_fixture.h"

namespace reliab {

const std::string Converter = Build + "/wdconv";
const std::string Faulty = Build + "/tests/wdconv_faulty";
const char* const Title = "WALDMERE MAILING LIST CONVERSION PROGRAM";
const char* const InsertDisks = "Insert Original and New disks";
const char* const NewFileNames[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};

inline void ExpectSameModes(const termios& a, const termios& b, const std::string& context) {
  EXPECT_EQ(a.c_iflag, b.c_iflag) << context;
  EXPECT_EQ(a.c_oflag, b.c_oflag) << context;
  EXPECT_EQ(a.c_lflag, b.c_lflag) << context;
  EXPECT_EQ(a.c_cflag, b.c_cflag) << context;
  for (int i = 0; i < NCCS; ++i) EXPECT_EQ(a.c_cc[i], b.c_cc[i]) << "c_cc[" << i << "] " << context;
}

class ConverterInPty : public ::testing::Test {
 protected:
  TempFolder tmp_{"wdreliab-pty"};
  std::string root = tmp_.Path();

  std::string Dir(const std::string& rel = "") const {
    return rel.empty() ? root : root + "/" + rel;
  }

  FileSet Sample(const std::string& rel, const std::string& options) {
    return MakeSample(Dir(rel), options);
  }

  bool Start(PtySession& s, const std::string& program, const std::vector<std::string>& env = {},
             const std::vector<std::string>& args = {}, const std::string& cwd = "") {
    PtyOptions o;
    o.cwd = cwd.empty() ? root : cwd;
    o.env = env;
    return s.Start(program, args, o) && s.WaitForTextAt(20, 1, Title);
  }

  // Both paths as typed (empty: the current folder), to the insert-disks pause.
  static bool ToThePause(PtySession& s, const std::string& oldPath = "",
                         const std::string& newPath = "") {
    s.SendText(oldPath);
    s.SendKey("Enter");
    s.SendText(newPath);
    s.SendKey("Enter");
    return s.WaitForTextAt(6, 19, InsertDisks);
  }

  FileSet FilesIn(const std::string& rel) const {
    FileSet f;
    for (const auto& e : fs::directory_iterator(Dir(rel))) {
      if (e.is_regular_file()) f[e.path().filename().string()] = ReadBytes(e.path().string());
    }
    return f;
  }

  // The old files of `old` in folder rel: SCR.WDX as it was, MASTER.WDX too except its bytes
  // 6-7 (the record count written back).
  void ExpectOldKept(const std::string& rel, const FileSet& old, const std::string& context) {
    EXPECT_EQ(ReadBytes(Dir(rel) + "/SCR.WDX"), old.at("SCR.WDX")) << context;
    Bytes before = old.at("MASTER.WDX"), now = ReadBytes(Dir(rel) + "/MASTER.WDX");
    ASSERT_EQ(now.size(), before.size()) << context;
    for (size_t i = 0; i < now.size(); ++i) {
      if (i == 6 || i == 7) continue;
      ASSERT_EQ(now[i], before[i]) << "MASTER.WDX byte " << i << " " << context;
    }
    uint16_t w = UInt16At(now, 6);
    EXPECT_TRUE(w == UInt16At(before, 6) || w == before.size() / OldRec) << context;
  }
};

}  // namespace reliab
