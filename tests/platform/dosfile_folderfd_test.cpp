// Drives mapped to a folder descriptor (as the batch run maps its two host folders): reached
// through the descriptor whatever becomes of the path, kept by DosFilesInit, shown by the name
// the caller gave; and the record of why the last open failed.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "tests/platform/file_fixture.h"

namespace {

class FolderDescriptorDrive : public FileLayerTest {
 protected:
  int OpenFolder(const std::string& rel) {
    int fd = open(Host(rel).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << rel;
    fds_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    DosMapDrive('O', nullptr);
    for (int fd : fds_) close(fd);
    FileLayerTest::TearDown();
  }
  std::vector<int> fds_;
};

std::string Resolved(const char* dosName, bool creating) {
  char host[HostPathMax];
  uint16_t code = DosResolveName(dosName, creating, host, sizeof host);
  return code == DosOK ? std::string(host) : "code " + std::to_string(code);
}

TEST_F(FolderDescriptorDrive, IsReachedThroughItsDescriptorAndShownByTheGivenName) {
  MakeDir("sets/one");
  WriteHost("sets/one/Data.TXT", std::string(20, 'x'));
  DosMapDriveToFolder('O', OpenFolder("sets/one"), "clients/one//");
  EXPECT_EQ(Resolved("O:\\DATA.TXT", false), "clients/one/Data.TXT");
  EXPECT_EQ(Resolved("O:\\NEW.TXT", true), "clients/one/NEW.TXT");
  // The path goes away; the folder it led to is still the drive's.
  std::filesystem::rename(Host("sets"), Host("moved"));
  DosFile f{};
  DosBind(f, "O:\\DATA.TXT");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), DosOK);
  EXPECT_EQ(DosFileSize(f), 2);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), DosOK);
}

TEST_F(FolderDescriptorDrive, IsKeptByDosFilesInitWhateverTheEnvironmentSays) {
  MakeDir("one");
  WriteHost("one/A.TXT", "abc");
  DosMapDriveToFolder('O', OpenFolder("one"), "one");
  setenv("WDCONV_DRIVE_O", "/nonexistent", 1);
  DosFilesInit();
  unsetenv("WDCONV_DRIVE_O");
  EXPECT_EQ(Resolved("O:A.TXT", false), "one/A.TXT");
}

TEST_F(FolderDescriptorDrive, TheLastFailedOpenTellsItsCodeHostErrorAndName) {
  MakeDir("one");
  WriteHost("one/LOCKED.TXT", "abc");
  DosMapDriveToFolder('O', OpenFolder("one"), "one");
  DosFile f{};
  DosBind(f, "O:\\MISSING.TXT");
  DosReset(f, 1);
  EXPECT_EQ(DosIOResult(), DosFileNotFound);
  EXPECT_EQ(DosLastOpenFailure().code, DosFileNotFound);
  EXPECT_EQ(DosLastOpenFailure().hostErr, 0) << "nothing the host refused";
  EXPECT_TRUE(TextEquals(DosLastOpenFailure().name, "O:\\MISSING.TXT"));

  int other = open(Host("one/LOCKED.TXT").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);  // as another program holds it
  pid_t child = fork();
  if (child == 0) {
    pause();
    _exit(0);
  }
  close(other);  // the child's copy of the descriptor keeps the lock
  DosBind(f, "O:\\LOCKED.TXT");
  DosReset(f, 1);
  EXPECT_EQ(DosIOResult(), DosAccessDenied);
  EXPECT_EQ(DosLastOpenFailure().hostErr, EWOULDBLOCK);
  EXPECT_TRUE(TextEquals(DosLastOpenFailure().name, "O:\\LOCKED.TXT"));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  DosBind(f, "O:\\LOCKED.TXT");
  DosReset(f, 1);
  ASSERT_EQ(DosIOResult(), DosOK);
  EXPECT_FALSE(DosOpenedReadOnly(f));
  DosClose(f);
  (void)DosIOResult();
  EXPECT_TRUE(TextEquals(DosLastOpenFailure().name, "O:\\LOCKED.TXT")) << "kept after success";
}

}  // namespace
