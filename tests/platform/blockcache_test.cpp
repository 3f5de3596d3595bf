// The block cache beneath the record files, seen through the file layer: what is read, where
// blocks meet, what eviction writes, files larger than the arena or sharing it, the logical
// size, the reservation a close gives back, the switch to direct writes near a full disk, and
// the sync of a written file at its close.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/blockcache_internal.h"
#include "platform/files/dosfile_internal.h"
#include "platform/end_signals.h"
#include "tests/platform/file_fixture.h"

namespace {

// The bytes of record n of a test file: distinct for every record and position.
std::string Record(int n, int len) {
  std::string r(static_cast<size_t>(len), '\0');
  for (int i = 0; i < len; ++i) {
    r[static_cast<size_t>(i)] = static_cast<char>('A' + (n * 7 + i) % 53);
  }
  return r;
}

// A record file opened through the file layer, with a model of what its host file must hold.
struct TestFile {
  DosFile f{};
  int recLen = 0;
  std::string model;

  void Create(const char* name, int len) {
    recLen = len;
    DosBind(f, name);
    DosRewrite(f, static_cast<uint16_t>(len));
    ASSERT_EQ(DosIOResult(), 0);
  }
  void Put(int n) {
    std::string r = Record(n, recLen);
    DosSeek(f, n);
    uint16_t done = 0;
    DosBlockWrite(f, r.data(), 1, &done);
    ASSERT_EQ(DosIOResult(), 0);
    ASSERT_EQ(done, 1);
    size_t at = static_cast<size_t>(n) * recLen;
    if (model.size() < at + recLen) model.resize(at + recLen, '\0');
    model.replace(at, recLen, r);
  }
  // Record n as the file layer gives it back, "" when no whole record is there.
  std::string Get(int n) {
    std::string r(static_cast<size_t>(recLen), '?');
    DosSeek(f, n);
    uint16_t done = 0;
    DosBlockRead(f, r.data(), 1, &done);
    EXPECT_EQ(DosIOResult(), 0);
    return done == 1 ? r : "";
  }
  std::string Expected(int n) const {
    return model.substr(static_cast<size_t>(n) * recLen, recLen);
  }
  void Close() {
    DosClose(f);
    EXPECT_EQ(DosIOResult(), 0);
  }
};

// The test folder on the host, as the cases see it.
struct HostFolder {
  std::string root;
  std::string Host(const std::string& rel) const { return root + "/" + rel; }
  std::string ReadHost(const std::string& rel) const {
    std::ifstream in(Host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteHost(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(Host(rel), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
};

struct CacheCase {
  const char* name;
  size_t arenaKiB;  // 0: the program's own arena
  size_t blockKiB;
  std::function<void(const HostFolder&)> body;
};

off_t HostSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

off_t HostAllocated(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<off_t>(st.st_blocks) * 512 : -1;
}

using CacheFiles = FileLayerTest;

const CacheCase CaseTable[] = {
    {"ReadOfABlockNeverWritten", 0, 0,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 100);
       a.Put(2000);  // a block far from the start; the blocks before it were never written
       EXPECT_EQ(a.Get(10), std::string(100, '\0'));
       EXPECT_EQ(a.Get(2000), a.Expected(2000));
       EXPECT_EQ(a.Get(2001), "") << "past the logical end no whole record";
       a.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
     }},
    {"WriteAcrossABlockBoundary", 64, 4,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 100);
       for (int n = 0; n <= 80; ++n) a.Put(n);  // record 40 holds bytes 4000-4099: two blocks
       EXPECT_EQ(a.Get(40), a.Expected(40));
       EXPECT_EQ(a.Get(81), "");
       a.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
     }},
    {"EvictionOfADirtyBlock", 16, 4,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 1000);
       BlockCacheResetStats();
       for (int n = 0; n < 20; ++n) a.Put(n);  // 20,000 bytes through an arena of 16 KiB
       BlockCacheStats s = BlockCacheGetStats();
       EXPECT_GT(s.evictions, 0u);
       EXPECT_GT(s.writeBacks, 0u);
       // The first block was evicted dirty: its records are on the host while the file is open.
       EXPECT_EQ(t.ReadHost("A.DAT").substr(0, 4000), a.model.substr(0, 4000));
       for (int n = 0; n < 20; ++n) EXPECT_EQ(a.Get(n), a.Expected(n)) << "record " << n;
       a.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
     }},
    {"FileLargerThanTheArena", 16, 4,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 500);
       for (int n = 0; n < 200; ++n) a.Put(n);  // 100,000 bytes
       for (int n = 199; n >= 0; --n) ASSERT_EQ(a.Get(n), a.Expected(n)) << "record " << n;
       for (int n = 3; n < 200; n += 37) a.Put(n);  // rewritten after they were evicted
       for (int n = 0; n < 200; n += 7) ASSERT_EQ(a.Get(n), a.Expected(n)) << "record " << n;
       EXPECT_EQ(DosFileSize(a.f), 200);
       a.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
     }},
    {"TwoFilesShareTheArena", 16, 4,
     [](const HostFolder& t) {
       TestFile a, b;
       a.Create("C:\\A.DAT", 300);
       b.Create("C:\\B.DAT", 700);
       for (int n = 0; n < 100; ++n) {
         a.Put(n);
         if (n % 2 == 0) b.Put(n / 2);
       }
       int dirtyA = 0, dirtyB = 0;
       int heldA = BlockCacheHeld(a.f.cacheEntry, &dirtyA);
       int heldB = BlockCacheHeld(b.f.cacheEntry, &dirtyB);
       EXPECT_GT(heldA, 0);
       EXPECT_GT(heldB, 0);
       EXPECT_LE(heldA + heldB, 4) << "both live in the same four blocks";
       for (int n = 99; n >= 0; --n) {
         ASSERT_EQ(a.Get(n), a.Expected(n)) << "A record " << n;
         if (n % 2 == 0) {
           ASSERT_EQ(b.Get(n / 2), b.Expected(n / 2)) << "B record " << n / 2;
         }
       }
       a.Close();
       b.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
       EXPECT_EQ(t.ReadHost("B.DAT"), b.model);
     }},
    {"LogicalSizeAfterWritesPastTheEnd", 0, 0,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 10);
       a.Put(5);
       EXPECT_EQ(DosFileSize(a.f), 6) << "the size counts what is held, not what the host has";
       EXPECT_EQ(HostSize(t.Host("A.DAT")), 0) << "the record is held, not yet written";
       a.Put(2);
       EXPECT_EQ(DosFileSize(a.f), 6);
       a.Put(8);
       EXPECT_EQ(DosFileSize(a.f), 9);
       a.Close();
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
       EXPECT_EQ(a.model.size(), 90u);
     }},
    {"CloseGivesBackTheReservation", 0, 0,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 100);
       for (int n = 0; n < 3; ++n) a.Put(n);
       DosFlushAll();
       EXPECT_EQ(HostSize(t.Host("A.DAT")), 300);
       a.Put(3);  // reserves again: the flush gave the reservation back
       EXPECT_GE(HostAllocated(t.Host("A.DAT")), 64 * 1024) << "space reserved ahead of the writes";
       a.Close();
       EXPECT_EQ(HostSize(t.Host("A.DAT")), 400);
       EXPECT_LT(HostAllocated(t.Host("A.DAT")), 64 * 1024)
           << "the close gave the reservation back";
       EXPECT_EQ(t.ReadHost("A.DAT"), a.model);
     }},
    {"ReopenSeesWhatTheCloseWrote", 0, 0,
     [](const HostFolder& t) {
       TestFile a;
       a.Create("C:\\A.DAT", 50);
       for (int n = 0; n < 10; ++n) a.Put(n);
       a.Close();
       t.WriteHost("A.DAT", std::string(500, 'z'));  // changed behind the closed file
       DosReset(a.f, 50);
       ASSERT_EQ(DosIOResult(), 0);
       EXPECT_EQ(a.Get(3), std::string(50, 'z')) << "no block of the closed file is kept";
       a.Close();
     }},
};

class BlockCache : public FileLayerTest, public ::testing::WithParamInterface<CacheCase> {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    const CacheCase& c = GetParam();
    if (c.arenaKiB != 0) {
      ASSERT_TRUE(BlockCacheConfigure(c.arenaKiB << 10, c.blockKiB << 10));
    }
  }
  void TearDown() override {
    BlockCacheConfigure(size_t{2} << 20, size_t{64} << 10);
    FileLayerTest::TearDown();
  }
};

TEST_P(BlockCache, BehavesAsTheHostFileWould) { GetParam().body(HostFolder{root}); }

INSTANTIATE_TEST_SUITE_P(Cases, BlockCache, ::testing::ValuesIn(CaseTable),
                         [](const auto& info) { return std::string(info.param.name); });

// The arena's size is refused while a file uses it, or when it is no power of two.
TEST_F(CacheFiles, ArenaSizeOnlyWhileNoFileIsHeld) {
  EXPECT_FALSE(BlockCacheConfigure(3 << 20, 64 << 10));
  EXPECT_FALSE(BlockCacheConfigure(64 << 10, 128 << 10));
  TestFile a;
  a.Create("C:\\A.DAT", 10);
  EXPECT_FALSE(BlockCacheConfigure(1 << 20, 64 << 10));
  a.Close();
  EXPECT_TRUE(BlockCacheConfigure(2 << 20, 64 << 10));
}

// The arena's memory goes back to the host only while no file is attached; files used after
// that read back what they write, through blocks that start again as zeros.
TEST_F(CacheFiles, ArenaMemoryGoesBackOnlyWhileNoFileIsAttached) {
  HostFolder host{root};
  TestFile a;
  a.Create("C:\\A.DAT", 1000);
  for (int n = 0; n < 3000; ++n) a.Put(n);  // more than the arena holds
  EXPECT_FALSE(BlockCacheReleaseIdle()) << "a file is still attached";
  EXPECT_EQ(a.Get(2999), a.Expected(2999));
  a.Close();
  ASSERT_EQ(host.ReadHost("A.DAT"), a.model);
  EXPECT_TRUE(BlockCacheReleaseIdle());
  EXPECT_EQ(host.ReadHost("A.DAT"), a.model) << "releasing writes nothing";
  DosReset(a.f, 1000);
  ASSERT_EQ(DosIOResult(), 0);
  for (int n : {0, 1500, 2999}) EXPECT_EQ(a.Get(n), a.Expected(n)) << "record " << n;
  for (int n = 3000; n < 3100; ++n) a.Put(n);  // past the end, into fresh blocks
  a.Put(7);                                    // inside a block read back after the release
  for (int n : {6, 7, 8, 3050, 3099}) EXPECT_EQ(a.Get(n), a.Expected(n)) << "record " << n;
  a.Close();
  EXPECT_EQ(host.ReadHost("A.DAT"), a.model);
}

// Two handles of this program on one file (the file layer allows it): each sees what the other
// wrote, the sizes agree, and neither close cuts the file to one handle's records, as with
// direct host calls.
TEST_F(CacheFiles, TwoHandlesOnOneFileSeeEachOthersRecords) {
  HostFolder host{root};
  TestFile a;
  a.Create("C:\\A.DAT", 16);
  for (int n = 0; n < 100; ++n) a.Put(n);  // held in the cache
  TestFile b;
  b.recLen = 16;
  b.model = a.model;
  DosBind(b.f, "C:\\A.DAT");
  DosReset(b.f, 16);
  ASSERT_EQ(DosIOResult(), 0);
  EXPECT_EQ(b.Get(50), a.Expected(50)) << "the second handle reads the first one's records";
  EXPECT_EQ(DosFileSize(b.f), 100);
  b.Put(0);
  b.Put(120);
  EXPECT_EQ(a.Get(0), b.Expected(0)) << "the first handle reads the second one's record";
  EXPECT_EQ(DosFileSize(a.f), 121);
  a.Put(5);
  b.model.replace(5 * 16, 16, a.Expected(5));
  b.Close();
  a.Close();
  EXPECT_EQ(host.ReadHost("A.DAT"), b.model);
}

// --- Ending signals in a run without the terminal ----------------------------------------------

class EndingSignal : public FileLayerTest, public ::testing::WithParamInterface<int> {};

// A child holds records in the cache, is sent the signal, and must leave every record on the
// host before it dies of that signal.
TEST_P(EndingSignal, WritesOutHeldRecordsThenTakesItsDefaultAction) {
  const int sig = GetParam();
  HostFolder host{root};
  TestFile a;
  std::string expected;
  for (int n = 0; n < 200; ++n) expected += Record(n, 100);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosWriteOutBeforeDefaultEndSignals();
    a.Create("C:\\A.DAT", 100);
    for (int n = 0; n < 200; ++n) a.Put(n);  // all held: 20,000 bytes in one block
    raise(sig);
    _exit(99);  // not reached while the signal ends the process
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), sig);
  EXPECT_EQ(host.ReadHost("A.DAT"), expected);
}

INSTANTIATE_TEST_SUITE_P(EverySignal, EndingSignal, ::testing::ValuesIn(EndSignals),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(sigabbrev_np(p.param));
                         });

// --- The sync at close ------------------------------------------------------------------------

// A written file is synced at its close, one that was only read is not; the syncs are counted
// on their own, not among all operations, so "any" faults keep their occurrences.
TEST_F(CacheFiles, AWrittenFileIsSyncedAtItsClose) {
  TestFile a;
  a.Create("C:\\A.DAT", 10);
  a.Put(0);
  uint32_t any = FaultOpsSeen(FaultAnyOp);
  a.Close();
  EXPECT_EQ(FaultOpsSeen(FaultSync), 1u);
  EXPECT_EQ(FaultOpsSeen(FaultAnyOp), any + 1) << "the close counts, its sync does not";
  DosReset(a.f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  a.Get(0);
  a.Close();
  EXPECT_EQ(FaultOpsSeen(FaultSync), 1u) << "a file only read is not synced";
}

// A record written back unchanged over what the file holds changes nothing: the close of an open
// that wrote only that syncs nothing; a changed byte makes the close sync again.
TEST_F(CacheFiles, AnUnchangedRecordWrittenBackNeedsNoSync) {
  TestFile a;
  a.Create("C:\\A.DAT", 10);
  for (int n = 0; n < 3; ++n) a.Put(n);
  a.Close();
  // The quick transfer serves only with no fault hook, as in the program; the counting table
  // comes back in (counts zeroed) for the close.
  auto quickWrite = [&a](std::string& r) {
    FaultTableOut();
    bool served = DosQuickTransfer(a.f, 1, r.data(), true);
    FaultReset();
    return served;
  };
  DosReset(a.f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  std::string r = a.Get(1);
  ASSERT_TRUE(quickWrite(r));
  a.Close();
  EXPECT_EQ(FaultOpsSeen(FaultSync), 0u) << "nothing changed, nothing to sync";
  DosReset(a.f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  r = a.Get(1);
  r[3] = static_cast<char>(r[3] + 1);
  ASSERT_TRUE(quickWrite(r));
  a.Close();
  EXPECT_EQ(FaultOpsSeen(FaultSync), 1u);
  a.model.replace(10, 10, r);
  EXPECT_EQ(ReadHost("A.DAT"), a.model);
}

struct SyncCase {
  const char* name;
  const char* fault;
  bool hook;
  uint16_t code;  // the close's result
  int hookCalls;  // critical errors put to the hook
  int syncs;      // syncs seen
};

const SyncCase SyncCases[] = {
    {"FullDisk", "sync:A.DAT:1:errno=ENOSPC", false, 101, 0, 1},
    {"IoErrorWithoutHook", "sync:A.DAT:1:errno=EIO", false, 101, 0, 1},
    {"IoErrorRetried", "sync:A.DAT:1:errno=EIO", true, 0, 1, 1},
    {"AFaultOfAnotherKindDoesNotMeetIt", "write:A.DAT:0:errno=EIO", false, 0, 0, 1},
};

int gHookCalls = 0;
uint8_t gHookCode = 0;
void CountingHook(const CriticalError& e) {
  gHookCalls++;
  gHookCode = e.code;
}

class SyncAtClose : public FileLayerTest, public ::testing::WithParamInterface<SyncCase> {};

// A sync failure is the close's error: 101 for a full disk, the write-fault condition for EIO,
// retried as the handler answers. The records reached the host before the sync either way.
TEST_P(SyncAtClose, AFailureIsTheClosesError) {
  const SyncCase& c = GetParam();
  TestFile a;
  a.Create("C:\\A.DAT", 10);
  for (int n = 0; n < 5; ++n) a.Put(n);
  ASSERT_TRUE(FaultAddFromText(c.fault));
  gHookCalls = 0;
  gHookCode = 0xFF;
  if (c.hook) DosSetCriticalErrorHook(CountingHook);
  uint32_t before = FaultOpsSeen(FaultSync);
  DosClose(a.f);
  EXPECT_EQ(DosIOResult(), c.code);
  EXPECT_EQ(gHookCalls, c.hookCalls);
  if (c.hookCalls > 0) {
    EXPECT_EQ(gHookCode, 10) << "write fault";
  }
  EXPECT_EQ(FaultOpsSeen(FaultSync) - before, static_cast<uint32_t>(c.syncs));
  EXPECT_EQ(a.f.mode, DosClosed) << "the descriptor is released";
  EXPECT_EQ(ReadHost("A.DAT"), a.model);
}

INSTANTIATE_TEST_SUITE_P(Faults, SyncAtClose, ::testing::ValuesIn(SyncCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The folder sync of new files, held for once ------------------------------------------------

// Without holding, each created file's close syncs its folder; while held, the closes sync no
// folder and DosSyncHeldFolders syncs their one folder once; a file only opened syncs none.
TEST_F(CacheFiles, HeldFolderSyncsComeOnceAtTheEnd) {
  uint32_t start = DosFolderSyncsDone();
  TestFile a, b;
  a.Create("C:\\A.DAT", 10);
  a.Put(0);
  a.Close();
  EXPECT_EQ(DosFolderSyncsDone(), start + 1) << "not held: synced at the close";

  DosHoldFolderSyncs();
  a.Create("C:\\A.DAT", 10);
  a.Put(0);
  b.Create("C:\\B.DAT", 10);
  b.Put(1);
  a.Close();
  b.Close();
  DosReset(a.f, 10);
  ASSERT_EQ(DosIOResult(), 0);
  a.Put(2);
  a.Close();
  EXPECT_EQ(DosFolderSyncsDone(), start + 1) << "held: no close synced the folder";
  DosSyncHeldFolders();
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosFolderSyncsDone(), start + 2) << "one folder, synced once";
  DosSyncHeldFolders();
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosFolderSyncsDone(), start + 2) << "nothing is held any more";

  a.Create("C:\\A.DAT", 10);
  a.Close();
  EXPECT_EQ(DosFolderSyncsDone(), start + 3) << "holding ended: synced at the close again";
}

// Holding anew lets go of what an unfinished run kept, without syncing it.
TEST_F(CacheFiles, HoldingAnewForgetsWhatWasKept) {
  DosHoldFolderSyncs();
  TestFile a;
  a.Create("C:\\A.DAT", 10);
  a.Close();
  uint32_t before = DosFolderSyncsDone();
  DosHoldFolderSyncs();
  DosSyncHeldFolders();
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(DosFolderSyncsDone(), before);
}

// --- The transfer without bookkeeping ---------------------------------------------------------

// Where the quick transfer serves, it leaves the bytes, the position and the result code
// exactly as DosSeek and DosBlockRead/DosBlockWrite do; where it does not (a fault hook among
// them), it changes nothing and says so. The write made in place (DosQuickWriteBegin, the caller filling
// the record) likewise.
struct QuickCase {
  const char* name;
  int record;      // record transferred (records 0-9 of 100 bytes were written before)
  bool writing;
  bool inPlace;    // written through DosQuickWriteBegin
  bool fault;      // a fault is installed (on another file)
  bool direct;     // the file stays out of the cache
  bool serves;     // the quick transfer carries it out
};

const QuickCase QuickCases[] = {
    {"ReadHeld", 3, false, false, false, false, true},
    {"WriteHeld", 4, true, false, false, false, true},
    {"ReadPastTheEnd", 10, false, false, false, false, false},
    {"WriteAppendsInsideTheBlock", 10, true, false, false, false, true},
    {"WritePastTheReservation", 5000, true, false, false, false, false},
    {"AnyFaultInstalled", 3, false, false, true, false, false},
    {"FileNotInTheCache", 3, false, false, false, true, false},
    {"InPlaceHeld", 4, true, true, false, false, true},
    {"InPlaceAppendsPastAGap", 12, true, true, false, false, true},
    {"InPlacePastTheReservation", 5000, true, true, false, false, false},
    {"InPlaceWithAFaultInstalled", 4, true, true, true, false, false},
    {"InPlaceNotInTheCache", 4, true, true, false, true, false},
};

bool QuickWrite(const QuickCase& c, DosFile& f, void* buf) {
  if (!c.inPlace) return DosQuickTransfer(f, c.record, buf, c.writing);
  uint8_t* place = DosQuickWriteBegin(f, c.record);
  if (place == nullptr) return false;
  std::memcpy(place, buf, 100);
  DosQuickWriteDone();
  return true;
}

class QuickTransfer : public FileLayerTest, public ::testing::WithParamInterface<QuickCase> {};

TEST_P(QuickTransfer, AsSeekAndTransferOrNothing) {
  const QuickCase& c = GetParam();
  BlockCacheSetEnabled(!c.direct);
  TestFile a;
  a.Create("C:\\A.DAT", 100);
  for (int n = 0; n < 10; ++n) a.Put(n);
  if (c.fault) {
    ASSERT_TRUE(FaultAddFromText("read:OTHER.DAT:1:errno=EIO"));
  }
  std::string put = Record(c.record + 50, 100);
  std::string got(100, '?');
  void* buf = c.writing ? put.data() : got.data();
  a.f.pos = 77;
  // As the program runs: no fault hook, unless the case installs a fault.
  if (!c.fault) FaultTableOut();
  uint32_t any = FaultOpsSeen(FaultAnyOp);
  bool served = QuickWrite(c, a.f, buf);
  uint32_t anyAfter = FaultOpsSeen(FaultAnyOp);
  FaultReset();
  BlockCacheSetEnabled(true);
  EXPECT_EQ(served, c.serves);
  if (!served) {
    EXPECT_EQ(a.f.pos, 77) << "nothing done";
    EXPECT_EQ(anyAfter, any) << "nothing reported to the hook";
    EXPECT_EQ(got, std::string(100, '?'));
    a.Close();
    EXPECT_EQ(ReadHost("A.DAT"), a.model);
    return;
  }
  EXPECT_EQ(DosIOResult(), 0);
  EXPECT_EQ(a.f.pos, c.record + 1);
  if (c.writing) {
    size_t at = static_cast<size_t>(c.record) * 100;
    if (a.model.size() < at + 100) a.model.resize(at + 100, '\0');
    a.model.replace(at, 100, put);
    EXPECT_EQ(a.Get(c.record), put);
  } else {
    EXPECT_EQ(got, a.model.substr(static_cast<size_t>(c.record) * 100, 100));
  }
  a.Close();
  EXPECT_EQ(ReadHost("A.DAT"), a.model) << "the close writes what the quick transfer held";
}

INSTANTIATE_TEST_SUITE_P(Cases, QuickTransfer, ::testing::ValuesIn(QuickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Near a full disk: a small real tmpfs (mounting needs root) -------------------------------

class SmallDisk : public FileLayerTest {
 protected:
  bool mounted = false;
  void SetUp() override {
    FileLayerTest::SetUp();
    MakeDir("SMALL");
    if (getuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
    if (mount("tmpfs", Host("SMALL").c_str(), "tmpfs", 0, "size=40m") != 0)
      GTEST_SKIP() << "tmpfs cannot be mounted here: " << std::strerror(errno);
    mounted = true;
  }
  void TearDown() override {
    if (mounted) umount2(Host("SMALL").c_str(), MNT_DETACH);
    FileLayerTest::TearDown();
  }
  // Fills the small disk with a host file until `leaveKiB` are free.
  void FillUpTo(off_t leaveKiB) {
    struct statvfs vfs;
    ASSERT_EQ(statvfs(Host("SMALL").c_str(), &vfs), 0);
    off_t freeBytes = static_cast<off_t>(vfs.f_bavail) * static_cast<off_t>(vfs.f_frsize);
    std::string filler(static_cast<size_t>(freeBytes - leaveKiB * 1024), 'f');
    WriteHost("SMALL/FILLER", filler);
  }
};

TEST_F(SmallDisk, WritesGoStraightToTheHostNearAFullDisk) {
  TestFile a, b;
  a.Create("C:\\SMALL\\A.DAT", 1000);
  b.Create("C:\\SMALL\\B.DAT", 1000);
  BlockCacheResetStats();
  a.Put(0);  // 40 MiB free: space is reserved ahead, the record is held
  b.Put(0);
  EXPECT_EQ(BlockCacheGetStats().reservations, 2u);
  EXPECT_EQ(HostSize(Host("SMALL/A.DAT")), 0);
  EXPECT_GE(HostAllocated(Host("SMALL/B.DAT")), 64 * 1024);

  FillUpTo(20 * 1024);  // 20 MiB left: below what the cache reserves ahead of
  a.Put(100);           // past A's reservation
  EXPECT_EQ(BlockCacheGetStats().wentDirect, 1u);
  EXPECT_EQ(ReadHost("SMALL/A.DAT"), a.model) << "A's records are on the host at once";
  EXPECT_LT(HostAllocated(Host("SMALL/B.DAT")), 64 * 1024) << "B gave back its unused reservation";
  EXPECT_EQ(HostSize(Host("SMALL/B.DAT")), 0) << "B's record stays held: its space was reserved";
  a.Put(101);
  EXPECT_EQ(HostSize(Host("SMALL/A.DAT")), 102 * 1000);
  a.Close();
  b.Close();
  EXPECT_EQ(ReadHost("SMALL/A.DAT"), a.model);
  EXPECT_EQ(ReadHost("SMALL/B.DAT"), b.model);
}

// A full disk is met by the record write that meets it, with the code of a short write, and the
// file holds what the host took, as without the cache.
TEST_F(SmallDisk, AFullDiskFailsTheRecordThatMeetsIt) {
  std::string withCache, without;
  for (bool cache : {true, false}) {
    BlockCacheSetEnabled(cache);
    std::error_code ec;
    std::filesystem::remove(Host("SMALL/FILLER"), ec);
    std::filesystem::remove(Host("SMALL/A.DAT"), ec);
    FillUpTo(50);
    DosFile f{};
    DosBind(f, "C:\\SMALL\\A.DAT");
    DosRewrite(f, 1109);
    ASSERT_EQ(DosIOResult(), 0);
    int failedAt = -1;
    uint16_t code = 0;
    for (int n = 0; n < 200 && failedAt < 0; ++n) {
      std::string r = Record(n, 1109);
      DosSeek(f, n);
      DosBlockWrite(f, r.data(), 1, nullptr);
      code = DosIOResult();
      if (code != 0) failedAt = n;
    }
    EXPECT_EQ(code, 101);
    DosClose(f);
    DosIOResult();
    std::string bytes = ReadHost("SMALL/A.DAT");
    (cache ? withCache : without) = std::to_string(failedAt) + ":" + bytes;
  }
  BlockCacheSetEnabled(true);
  EXPECT_GT(without.size(), 40u * 1024);
  EXPECT_EQ(withCache, without) << "the same record fails and the same bytes are kept";
}

}  // namespace
