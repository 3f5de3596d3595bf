// The file layer on a host that works against it: whatever stands under a name that is
// created, files locked by another process, folders beyond PATH_MAX, and names that lead to
// one and the same file.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "platform/files/dosfile_internal.h"
#include "tests/platform/file_fixture.h"
#include "tests/support/hostile_host.h"

namespace {

namespace fs = std::filesystem;

using Hostile = FileLayerTest;

// --- Creating over what stands under the name ------------------------------------------------

enum class Planted { SymlinkToFile, HardLinkToFile, DanglingSymlink, SymlinkToFolder };

struct PlantedCase {
  const char* why;
  Planted planted;
  bool text;  // DosTextRewrite, else DosRewrite
};

void CreateAndWrite(DosFile& f, bool text) {
  DosBind(f, "NEW.WD2");
  if (text) {
    DosTextRewrite(f);
    ASSERT_EQ(DosIOResult(), 0);
    DosTextWriteLine(f, "line");
  } else {
    DosRewrite(f, 4);
    ASSERT_EQ(DosIOResult(), 0);
    DosBlockWrite(f, "line", 1, nullptr);
  }
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
}

TEST_F(Hostile, ALinkUnderANewNameIsReplacedNeverFollowed) {
  const PlantedCase cases[] = {
      {"symlink to a file", Planted::SymlinkToFile, false},
      {"symlink to a file, text", Planted::SymlinkToFile, true},
      {"hard link to a file", Planted::HardLinkToFile, false},
      {"hard link to a file, text", Planted::HardLinkToFile, true},
      {"dangling symlink", Planted::DanglingSymlink, false},
      {"symlink to a folder", Planted::SymlinkToFolder, true},
  };
  for (const PlantedCase& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(Host("NEW.WD2"));
    fs::remove_all(Host("target"));
    if (c.planted == Planted::SymlinkToFolder) {
      MakeDir("target");
    } else if (c.planted != Planted::DanglingSymlink) {
      WriteHost("target", "precious");
    }
    if (c.planted == Planted::HardLinkToFile)
      fs::create_hard_link(Host("target"), Host("NEW.WD2"));
    else
      fs::create_symlink(Host("target"), Host("NEW.WD2"));

    DosFile f{};
    CreateAndWrite(f, c.text);

    struct stat st;
    ASSERT_EQ(lstat(Host("NEW.WD2").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(ReadHost("NEW.WD2"), c.text ? "line\r\n" : "line");
    if (c.planted == Planted::SymlinkToFolder) {
      EXPECT_TRUE(fs::is_empty(Host("target")));
    } else if (c.planted != Planted::DanglingSymlink) {
      EXPECT_EQ(ReadHost("target"), "precious");
    } else {
      EXPECT_FALSE(HostExists("target")) << "nothing created where the link pointed";
    }
  }
}

// A folder, a FIFO or a device under the name fails with 5 and stays; a FIFO is not even opened,
// so nothing waits for a writer. The test holds the FIFO open at both ends itself, so that no
// open could wait, and watches it: no open of it may be seen during the calls.
TEST_F(Hostile, ANameThatIsNoRegularFileIsRefusedAndKept) {
  MakeDir("DIR.WD2");
  ASSERT_EQ(mkfifo(Host("FIFO.WD2").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", Host("NULL.WD2"));  // a link to a device is a link: replaced
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, Host("FIFO.WD2").c_str(), IN_OPEN), 0);
  int bothEnds = open(Host("FIFO.WD2").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(bothEnds, 0);
  auto opensSeen = [watch] {
    int opens = 0;
    alignas(inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(watch, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;
           p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        if (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) ++opens;
    }
    return opens;
  };
  EXPECT_EQ(opensSeen(), 1) << "the watch sees the test's own open";
  for (const char* name : {"DIR.WD2", "FIFO.WD2"}) {
    SCOPED_TRACE(name);
    for (bool text : {false, true}) {
      DosFile f{};
      DosBind(f, name);
      if (text)
        DosTextRewrite(f);
      else
        DosRewrite(f, 10);
      EXPECT_EQ(DosIOResult(), 5);
      EXPECT_EQ(f.mode, DosClosed);
      EXPECT_EQ(opensSeen(), 0) << "the FIFO was opened";
    }
  }
  close(bothEnds);
  close(watch);
  EXPECT_TRUE(fs::is_directory(Host("DIR.WD2")));
  EXPECT_TRUE(fs::is_fifo(Host("FIFO.WD2")));
  DosFile f{};
  DosBind(f, "NULL.WD2");
  DosRewrite(f, 10);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(f);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Host("NULL.WD2"))));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// An old file reached through a symbolic link opens through it: only a file being created
// never goes through a link. Erasing the name removes the link alone.
TEST_F(Hostile, AnExistingFileOpensThroughALink) {
  WriteHost("real.wdx", "0123456789");
  fs::create_symlink(Host("real.wdx"), Host("OLD.WDX"));
  DosFile f{};
  DosBind(f, "OLD.WDX");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosFileSize(f), 1);
  DosClose(f);
  EXPECT_EQ(DosIOResult(), 0);
  DosErase(f);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("OLD.WDX")))) << "the link is gone";
  EXPECT_EQ(ReadHost("real.wdx"), "0123456789") << "the file it led to stays";
}

// --- Locks ------------------------------------------------------------------------------------

TEST_F(Hostile, AFileLockedByAnotherProcessIsInUse) {
  for (LockKind kind : {LockKind::Flock, LockKind::Record, LockKind::OpenFileDescription}) {
    SCOPED_TRACE(LockKindName(kind));
    WriteHost("LOCKED.WDX", "0123456789");
    struct stat before;
    ASSERT_EQ(stat(Host("LOCKED.WDX").c_str(), &before), 0);
    {
      LockHolder holder(Host("LOCKED.WDX"), kind);
      ASSERT_TRUE(holder.Locked());
      DosFile f{};
      DosBind(f, "LOCKED.WDX");
      DosReset(f, 10);
      EXPECT_EQ(DosIOResult(), 5) << "opening";
      DosRewrite(f, 10);
      EXPECT_EQ(DosIOResult(), 5) << "creating over it";
      DosTextRewrite(f);
      EXPECT_EQ(DosIOResult(), 5) << "creating a text file over it";
      EXPECT_EQ(f.mode, DosClosed);
    }
    struct stat after;
    ASSERT_EQ(stat(Host("LOCKED.WDX").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the same file, not replaced";
    EXPECT_EQ(ReadHost("LOCKED.WDX"), "0123456789");
    DosFile f{};
    DosBind(f, "LOCKED.WDX");
    DosReset(f, 10);
    EXPECT_EQ(DosIOResult(), 0) << "free again once the holder is gone";
    DosClose(f);
  }
}

// While the program has a file open, other programs find it locked in both lock families; the
// program itself may open it a second time, and the locks go with the last close.
TEST_F(Hostile, AnOpenFileIsLockedAgainstOthersOnly) {
  DosFile created{};
  DosBind(created, "NEW.WD2");
  DosRewrite(created, 10);
  ASSERT_EQ(DosIOResult(), 0);
  EXPECT_TRUE(LockedByAnother(Host("NEW.WD2")));
  DosFile again{};
  DosBind(again, "NEW.WD2");
  DosReset(again, 10);
  EXPECT_EQ(DosIOResult(), 0);
  DosClose(created);
  DosClose(again);
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_FALSE(LockedByAnother(Host("NEW.WD2")));

  WriteHost("OLD.WDX", "0123456789");
  DosFile old{};
  DosBind(old, "OLD.WDX");
  DosReset(old, 10);
  ASSERT_EQ(DosIOResult(), 0);
  EXPECT_TRUE(LockedByAnother(Host("OLD.WDX")));
  DosClose(old);
  EXPECT_FALSE(LockedByAnother(Host("OLD.WDX")));
}

// A closed file no longer vouches for the program: a descriptor number used again on the same
// file, by an open that takes no lock, must not let a later open past another program's lock.
TEST_F(Hostile, AClosedFilesLockVouchesForNothing) {
  WriteHost("L.DAT", "0123456789");
  DosFile f{};
  DosBind(f, "L.DAT");
  DosReset(f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  DosClose(f);
  DosFile reader{};
  DosBind(reader, "L.DAT");
  DosResetReadOnly(reader, 10);  // takes no lock; likely the same descriptor number
  ASSERT_EQ(DosIOResult(), 0);
  {
    LockHolder holder(Host("L.DAT"), LockKind::Flock);
    ASSERT_TRUE(holder.Locked());
    DosFile g{};
    DosBind(g, "L.DAT");
    DosReset(g, 10);
    EXPECT_EQ(DosIOResult(), 5) << "another program holds the file";
    if (g.mode == DosRecords) DosClose(g);
  }
  DosClose(reader);
  EXPECT_EQ(DosIOResult(), 0);
}

// --- Folders beyond PATH_MAX ------------------------------------------------------------------

TEST_F(Hostile, ADriveBeyondPathMaxWorksForEveryOperation) {
  DeepFolder deep(root);
  ASSERT_GE(deep.Fd(), 0);
  ASSERT_EQ(mkdirat(deep.Fd(), "Sub", 0755), 0);
  DosMapDrive('D', deep.Absolute().c_str());

  DosFile f{};
  DosBind(f, "D:\\SUB\\REC.DAT");
  DosRewrite(f, 5);
  ASSERT_EQ(DosIOResult(), 0);
  DosBlockWrite(f, "ABCDE", 1, nullptr);
  DosClose(f);
  ASSERT_EQ(DosIOResult(), 0);
  DosReset(f, 5);
  ASSERT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosFileSize(f), 1);
  DosClose(f);

  DosSetDrive('D');
  DosChangeDir("D:\\sub");
  ASSERT_EQ(DosIOResult(), 0);
  DosFile rel{};
  DosBind(rel, "rec.dat");
  DosReset(rel, 5);
  EXPECT_EQ(DosIOResult(), 0) << "relative to the current folder of the drive";
  DosClose(rel);
  DosSetDrive('C');

  char shortBuf[HostPathMax];
  EXPECT_EQ(DosResolveName("D:\\SUB\\REC.DAT", false, shortBuf, sizeof shortBuf), 3)
      << "the host path does not fit the caller's buffer";
  std::vector<char> longBuf(deep.Absolute().size() + 64);
  ASSERT_EQ(DosResolveName("D:\\SUB\\REC.DAT", false, longBuf.data(), longBuf.size()), 0);
  EXPECT_EQ(std::string(longBuf.data()), deep.Absolute() + "/Sub/REC.DAT");

  DosErase(f);
  EXPECT_EQ(DosIOResult(), 0);
  struct stat st;
  EXPECT_NE(fstatat(deep.Fd(), "Sub/REC.DAT", &st, 0), 0);
  DosMapDrive('D', nullptr);
}

// --- One file under two names -------------------------------------------------------------------

TEST_F(Hostile, SameFileTellsLinksFromCopies) {
  WriteHost("MASTER.WDX", "m");
  WriteHost("COPY.WDX", "m");
  fs::create_hard_link(Host("MASTER.WDX"), Host("HARD.WD2"));
  fs::create_symlink(Host("MASTER.WDX"), Host("SOFT.WD2"));
  struct Case {
    const char* other;
    bool same;
  } cases[] = {{"HARD.WD2", true},  {"SOFT.WD2", true},     {"master.wdx", true},
               {"COPY.WDX", false}, {"MISSING.WD2", false}, {"Q:\\MASTER.WDX", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DosSameFile("MASTER.WDX", c.other), c.same) << c.other;
    EXPECT_EQ(DosSameFile(c.other, "MASTER.WDX"), c.same) << c.other;
  }
  DosFile f{};
  DosBind(f, "MISSING.WD2");
  DosReset(f, 1);
  ASSERT_EQ(FaultOpsSeen(FaultOpen), 1u);
  EXPECT_EQ(DosIOResult(), 2);
  DosSameFile("MASTER.WDX", "HARD.WD2");
  EXPECT_EQ(FaultOpsSeen(FaultOpen), 1u) << "no operation of its own";
  EXPECT_EQ(DosIOResult(), 0);
}

}  // namespace
