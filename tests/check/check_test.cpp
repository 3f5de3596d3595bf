// The check library on its own, in this process: a small converted set, a table of damages made
// in its bytes, each with the exact fault the library must give first (in a few words and in
// full); a set the host has no memory to check; and a byte changed on the medium behind an ext4
// file system, which only a read beneath the host's page cache can see.
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/check.h"
#include "driver/batch_summary.h"
#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/files/dosfile.h"
#include "tests/support/faults.h"
#include "store/formats.h"
#include "tests/support/stages_fixture.h"

namespace {

namespace fs = std::filesystem;

void Put32(Bytes& b, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + size_t(i)) = uint8_t(uint32_t(v) >> (8 * i));
}

std::string Str(TextArg t) { return std::string(t.ch, t.len); }

// One item of an index page, as store/formats.h lays it out.
struct Item {
  int32_t page;
  int item;   // 1-based
  size_t at;  // byte offset of the item in the file
  int32_t rec;
  std::string key;
};

// The items of the leaf pages (lead page 0) that are not the root, page by page.
std::vector<std::vector<Item>> Leaves(const Bytes& b, int keyLength) {
  size_t pageBytes = PageBytesFor(uint8_t(keyLength));
  int32_t root = Int32At(b, HeaderRootAt);
  std::vector<std::vector<Item>> out;
  for (size_t n = 1; n < b.size() / pageBytes; ++n) {
    size_t at = n * pageBytes;
    if (Int32At(b, at + PageLeadPageAt) != 0 || int32_t(n) == root) continue;
    std::vector<Item> items;
    for (int i = 1; i <= b[at + PageItemCountAt]; ++i) {
      size_t it = at + PageHeadBytes + size_t(i - 1) * size_t(ItemBytesFor(keyLength));
      items.push_back({int32_t(n), i, it, Int32At(b, it + ItemRecordOffset),
                       std::string(reinterpret_cast<const char*>(&b[it + ItemKeyOffset]),
                                   b[it + ItemKeyLenOffset])});
    }
    out.push_back(items);
  }
  return out;
}

// The item that names record `rec`.
Item EntryOf(const Bytes& b, int keyLength, int32_t rec) {
  for (const auto& leaf : Leaves(b, keyLength)) {
    for (const Item& it : leaf) {
      if (it.rec == rec) return it;
    }
  }
  ADD_FAILURE() << "no leaf entry for record " << rec;
  return Item{0, 0, 0, 0, ""};
}

// A record in use of MASTER.WD2 other than the header.
int32_t SomeRecordInUse(const Bytes& master, int32_t from) {
  for (size_t n = size_t(from); n < master.size() / NewRecordSize; ++n) {
    if (Int32At(master, n * NewRecordSize) == 0) return int32_t(n);
  }
  ADD_FAILURE() << "no record in use";
  return 0;
}

CheckContext gCheck;  // large: static storage, as every caller keeps it

class CheckLibrary : public StagesTest {
 public:
  using StagesTest::Old;

  void SetUp() override {
    StagesTest::SetUp();
    std::string out;
    ASSERT_EQ(Shell(WdsampleCommand(oldDir,
                                    "--records 400 --seed 7 --deleted-percent 15 --last-deleted"),
                    &out),
              0)
        << out;
    ASSERT_EQ(ExitCodeOf([] {
                ConvertMasterFile();
                RebuildIndexes();
                ConvertSettings();
              }),
              -1)
        << Row(25);
  }

  Bytes Read(const char* name) { return ReadBytes(New(name)); }
  void Write(const char* name, const Bytes& b) { WriteBytes(New(name), b); }

  // The library's check of NEW (against OLD when `againstOld`): its first fault in a few words,
  // "" when there is none.
  std::string Check(bool againstOld) {
    gCheck.names = CheckNamesOf(NewMasterName, Index1Name, Index2Name, NewScrName, OldMasterName,
                                OldScrName);
    gCheck.fromMedium = false;
    if (againstOld) {
      CheckConvertedSet(gCheck);
    } else {
      CheckNewSet(gCheck);
    }
    Text<CheckBriefMax> brief;
    return CheckFirstFault(gCheck, CheckNewMaster, againstOld ? CheckOldScr : CheckNewScr, brief)
               ? Str(brief)
               : "";
  }
  std::string FirstFault(CheckFileId f) {
    const CheckReport& r = gCheck.reports[f];
    return r.faultsKept > 0 ? Str(r.faults[0]) : "";
  }
};

// A damage made in the set, and the fault it must give: the file, the brief and the full text.
struct Damage {
  std::string brief;
  CheckFileId file;
  std::string fault;
  bool againstOld = true;
};

TEST_F(CheckLibrary, AnUndisturbedSetPassesBothChecks) {
  EXPECT_EQ(Check(false), "");
  EXPECT_EQ(Check(true), "");
  EXPECT_EQ(gCheck.newInUse, Int32At(Read("SCR.WD2"), NewScrCountAt));
  EXPECT_EQ(gCheck.newFree, 1);
  EXPECT_FALSE(gCheck.hostCopyOnly);
}

TEST_F(CheckLibrary, EachDamageGivesItsFault) {
  using T = CheckLibrary;
  const std::vector<std::pair<const char*, std::function<Damage(T&)>>> cases = {
      {"the header's record size",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         b[HeaderRecSizeAt] = 0x10;
         t.Write("MASTER.WD2", b);
         return Damage{"MASTER.WD2 header record size wrong", CheckNewMaster,
                       "MASTER.WD2 header: record size is 16, not 218"};
       }},
      {"a free chain that leaves the file",
       [](T& t) {
         Bytes b = t.Read("MASTER.WD2");
         int32_t head = Int32At(b, HeaderFirstFreeAt);
         int32_t records = int32_t(b.size() / NewRecordSize);
         Put32(b, size_t(head) * NewRecordSize + FreeLinkAt, records + 5);
         t.Write("MASTER.WD2", b);
         return Damage{"MASTER.WD2 free chain broken", CheckNewMaster,
                       "MASTER.WD2 free chain: the link in record " + std::to_string(head) +
                           " is " + std::to_string(records + 5) +
                           ", outside the file (records 1 to " + std::to_string(records - 1) +
                           ")"};
       }},
      {"a page under-filled",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         Item first = Leaves(b, Key1Length).at(0).at(0);
         size_t at = size_t(first.page) * PageBytesFor(Key1Length);
         b[at + PageItemCountAt] = HalfPage - 1;
         t.Write("INDEX1.WD2", b);
         std::string page = std::to_string(first.page);
         return Damage{"INDEX1.WD2 page " + page + " under-filled", CheckIndex1,
                       "INDEX1.WD2 page " + page +
                           ": holds 23 items; every page but the root holds 24 to 48"};
       }},
      {"two entries out of order",
       [](T& t) {
         Bytes b = t.Read("INDEX2.WD2");
         for (const auto& leaf : Leaves(b, Key2Length)) {
           for (size_t i = 0; i + 1 < leaf.size(); ++i) {
             if (leaf[i].key == leaf[i + 1].key) continue;
             size_t n = size_t(ItemBytesFor(Key2Length));
             Bytes a(b.begin() + long(leaf[i].at), b.begin() + long(leaf[i].at + n));
             std::copy(b.begin() + long(leaf[i + 1].at), b.begin() + long(leaf[i + 1].at + n),
                       b.begin() + long(leaf[i].at));
             std::copy(a.begin(), a.end(), b.begin() + long(leaf[i + 1].at));
             t.Write("INDEX2.WD2", b);
             std::string page = std::to_string(leaf[i].page);
             return Damage{"INDEX2.WD2 page " + page + " out of order", CheckIndex2,
                           "INDEX2.WD2 page " + page + " item " + std::to_string(i + 2) +
                               ": entry (key \"" + leaf[i].key + "\", record " +
                               std::to_string(leaf[i].rec) +
                               ") sorts before the entry before it in key order, (key \"" +
                               leaf[i + 1].key + "\", record " + std::to_string(leaf[i + 1].rec) +
                               ") at page " + page + " item " + std::to_string(i + 1)};
           }
         }
         ADD_FAILURE() << "no two different keys side by side";
         return Damage{};
       }},
      {"an entry missing",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         for (const auto& leaf : Leaves(b, Key1Length)) {
           if (leaf.size() <= size_t(HalfPage)) continue;
           const Item& last = leaf.back();
           b[size_t(last.page) * PageBytesFor(Key1Length) + PageItemCountAt]--;
           t.Write("INDEX1.WD2", b);
           std::string rec = std::to_string(last.rec);
           return Damage{"INDEX1.WD2 record " + rec + " has no entry", CheckIndex1,
                         "INDEX1.WD2: record " + rec + " of MASTER.WD2 (key \"" + last.key +
                             "\") has no entry"};
         }
         ADD_FAILURE() << "no leaf with more than 24 items";
         return Damage{};
       }},
      {"an entry given twice",
       [](T& t) {
         Bytes b = t.Read("INDEX1.WD2");
         for (const auto& leaf : Leaves(b, Key1Length)) {
           for (size_t i = 0; i + 1 < leaf.size(); ++i) {
             // The second keeps its own key, unlike both its neighbours' in the same leaf (the
             // last item's next entry stands in the page above): the order holds, and the
             // record is named twice.
             if (leaf[i].key == leaf[i + 1].key) continue;
             if (i + 2 >= leaf.size() || leaf[i + 1].key == leaf[i + 2].key) continue;
             Put32(b, leaf[i + 1].at + ItemRecordOffset, leaf[i].rec);
             t.Write("INDEX1.WD2", b);
             std::string page = std::to_string(leaf[i].page);
             std::string rec = std::to_string(leaf[i].rec);
             return Damage{"INDEX1.WD2 page " + page + " second entry for record " + rec,
                           CheckIndex1,
                           "INDEX1.WD2 page " + page + " item " + std::to_string(i + 2) +
                               ": entry (key \"" + leaf[i + 1].key + "\", record " + rec +
                               ") is a second entry for record " + rec};
           }
         }
         ADD_FAILURE() << "no two different keys side by side";
         return Damage{};
       }},
      {"a key that does not match its record",
       [](T& t) {
         // The record's first field changed, its entry kept: MASTER.WD2 is sound in itself,
         // INDEX1.WD2's entry no longer the key of its record.
         Bytes m = t.Read("MASTER.WD2");
         int32_t rec = SomeRecordInUse(m, 1);
         size_t field = size_t(rec) * NewRecordSize + NewFirstKeyFieldAt;
         m[field] = 5;
         std::memcpy(&m[field + 1], "ZZZZZ", 5);
         t.Write("MASTER.WD2", m);
         Item e = EntryOf(t.Read("INDEX1.WD2"), Key1Length, rec);
         std::string page = std::to_string(e.page);
         std::string r = std::to_string(rec);
         return Damage{"INDEX1.WD2 page " + page + " wrong key for record " + r, CheckIndex1,
                       "INDEX1.WD2 page " + page + " item " + std::to_string(e.item) +
                           ": entry (key \"" + e.key + "\", record " + r + "): record " + r +
                           "'s fields give the key \"ZZZZZ\"",
                       false};
       }},
      {"SCR.WD2's record count",
       [](T& t) {
         Bytes s = t.Read("SCR.WD2");
         int32_t count = Int32At(s, NewScrCountAt);
         Put32(s, NewScrCountAt, count + 1);
         t.Write("SCR.WD2", s);
         std::string was = std::to_string(count), now = std::to_string(count + 1);
         return Damage{"SCR.WD2 record count " + now + ", not " + was, CheckNewScr,
                       "SCR.WD2 offset 39: record count is " + now + " but MASTER.WD2 has " + was +
                           " records in use"};
       }},
      {"MASTER.WD2's data against MASTER.WDX",
       [](T& t) {
         // A data byte no key reads: only the old file can tell.
         Bytes m = t.Read("MASTER.WD2");
         int32_t rec = SomeRecordInUse(m, 10);
         size_t at = size_t(rec) * NewRecordSize + 200;
         m[at] = uint8_t(m[at] ^ 0x40);
         t.Write("MASTER.WD2", m);
         EXPECT_EQ(t.Check(false), "") << "consistent in itself";
         std::string r = std::to_string(rec);
         // Records in use keep their order: the old record is the rec-th in use of MASTER.WDX.
         Bytes old = ReadBytes(t.Old("MASTER.WDX"));
         int32_t seen = 0, oldRec = 0;
         for (size_t n = 1; n < old.size() / OldRecordSize && oldRec == 0; ++n) {
           if (old[n * OldRecordSize] == 0 && old[n * OldRecordSize + 1] == 0 && ++seen == rec) {
             oldRec = int32_t(n);
           }
         }
         return Damage{"MASTER.WD2 record " + r + " differs from MASTER.WDX", CheckNewMaster,
                       "MASTER.WD2 record " + r +
                           ": data bytes differ from those of MASTER.WDX record " +
                           std::to_string(oldRec) + " (first at byte 200)"};
       }},
  };
  const Bytes pristine[] = {Read("MASTER.WD2"), Read("INDEX1.WD2"), Read("INDEX2.WD2"),
                            Read("SCR.WD2")};
  for (const auto& [what, damage] : cases) {
    SCOPED_TRACE(what);
    Write("MASTER.WD2", pristine[0]);
    Write("INDEX1.WD2", pristine[1]);
    Write("INDEX2.WD2", pristine[2]);
    Write("SCR.WD2", pristine[3]);
    Damage d = damage(*this);
    EXPECT_EQ(Check(d.againstOld), d.brief);
    EXPECT_EQ(FirstFault(d.file), d.fault);
  }
}

// Out of memory at any of the check's reads is "not checked (no memory)" for that file, never
// "unreadable", and is a fault: the check did not pass.
TEST_F(CheckLibrary, NoMemoryAtAReadIsNotCheckedForThatFile) {
  const struct {
    const char* file;
    FaultOp op;
    const char* brief;
  } cases[] = {
      {"MASTER.WD2", FaultOpen, "MASTER.WD2 not checked (no memory)"},
      {"MASTER.WD2", FaultRead, "MASTER.WD2 not checked (no memory)"},
      {"INDEX1.WD2", FaultRead, "INDEX1.WD2 not checked (no memory)"},
      {"INDEX2.WD2", FaultOpen, "INDEX2.WD2 not checked (no memory)"},
      {"SCR.WD2", FaultRead, "SCR.WD2 not checked (no memory)"},
      {"MASTER.WDX", FaultRead, "MASTER.WDX not checked (no memory)"},
      {"SCR.WDX", FaultOpen, "SCR.WDX not checked (no memory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.op == FaultOpen ? " open" : " read"));
    FaultReset();
    Fault f = FaultNone();
    f.op = c.op;
    std::strcpy(f.file, c.file);
    f.occurrence = 1;
    f.hostErrno = ENOMEM;
    FaultAdd(f);
    EXPECT_EQ(Check(true), c.brief);
    FaultReset();
    EXPECT_GE(CheckUnreadableTotal(gCheck, CheckNewMaster, CheckOldScr) +
                  int(CheckFaultTotal(gCheck, CheckNewMaster, CheckOldScr)),
              1);
  }
}

// --- A byte changed on the medium, behind the file system ------------------------------------

// A loop-mounted ext4 image in a folder of its own, taken down again at the end.
class LoopExt4 {
 public:
  std::string why;  // why it could not be made ("" when it is mounted)
  std::string image, mount;

  explicit LoopExt4(const std::string& dir) {
    image = dir + "/medium.img";
    mount = dir + "/mnt";
    if (geteuid() != 0) {
      why = "not root: cannot mount a loop device";
      return;
    }
    fs::create_directory(mount);
    std::string out;
    if (Shell("truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "'", &out) != 0) {
      why = "mkfs.ext4 failed: " + out;
      return;
    }
    if (Shell("mount -o loop '" + image + "' '" + mount + "'", &out) != 0) {
      why = "no loop device could be mounted: " + out;
      return;
    }
    mounted_ = true;
  }
  ~LoopExt4() {
    if (mounted_) Shell("umount '" + mount + "'");
  }
  bool Mounted() const { return mounted_; }

 private:
  bool mounted_ = false;
};

// The byte offset on the medium of byte `at` of the file (FIEMAP), -1 when it cannot be told.
int64_t PhysicalOffset(const std::string& path, uint64_t at) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  alignas(8) char buf[sizeof(fiemap) + 32 * sizeof(fiemap_extent)] = {};
  auto* fm = reinterpret_cast<fiemap*>(buf);
  fm->fm_start = 0;
  fm->fm_length = ~0ULL;
  fm->fm_flags = FIEMAP_FLAG_SYNC;
  fm->fm_extent_count = 32;
  int64_t found = -1;
  if (ioctl(fd, FS_IOC_FIEMAP, fm) == 0) {
    for (uint32_t i = 0; i < fm->fm_mapped_extents; ++i) {
      const fiemap_extent& e = fm->fm_extents[i];
      if (at >= e.fe_logical && at < e.fe_logical + e.fe_length) {
        found = int64_t(e.fe_physical + (at - e.fe_logical));
      }
    }
  }
  close(fd);
  return found;
}

// Flips one byte of the image at `offset`, writing past the host's cache of the image file.
bool FlipOnMedium(const std::string& image, int64_t offset) {
  constexpr size_t Block = 4096;
  int fd = open(image.c_str(), O_RDWR | O_DIRECT);
  if (fd < 0) return false;
  void* block = nullptr;
  bool ok = posix_memalign(&block, Block, Block) == 0;
  off_t start = off_t(offset) & ~off_t(Block - 1);
  ok = ok && pread(fd, block, Block, start) == ssize_t(Block);
  if (ok) {
    static_cast<uint8_t*>(block)[offset - start] ^= 0x21;
    ok = pwrite(fd, block, Block, start) == ssize_t(Block);
  }
  free(block);
  close(fd);
  return ok;
}

// Whether every page of the file is in the host's page cache.
bool AllPagesCached(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  size_t size = size_t(st.st_size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return false;
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident((size + page - 1) / page);
  bool all = mincore(map, size, resident.data()) == 0;
  for (unsigned char r : resident) all = all && (r & 1) != 0;
  munmap(map, size);
  return all;
}

TEST_F(CheckLibrary, AByteChangedOnTheMediumIsFoundBeneathTheHostsCache) {
  LoopExt4 medium(root);
  if (!medium.Mounted()) GTEST_SKIP() << medium.why;
  // The three stages convert the old set into a folder on the medium, each new file synced at
  // its close; the host's cache still holds every page of MASTER.WD2 as it was written.
  std::string onMedium = medium.mount + "/SET";
  fs::create_directory(onMedium);
  DosMapDrive('M', onMedium.c_str());
  TextSet(NewMasterName, "M:\\MASTER.WD2");
  TextSet(Index1Name, "M:\\INDEX1.WD2");
  TextSet(Index2Name, "M:\\INDEX2.WD2");
  TextSet(NewScrName, "M:\\SCR.WD2");
  ASSERT_EQ(ExitCodeOf([] {
              ConvertMasterFile();
              RebuildIndexes();
              ConvertSettings();
            }),
            -1)
      << Row(25);
  std::string master = onMedium + "/MASTER.WD2";
  Bytes before = ReadBytes(master);
  ASSERT_EQ(before, Read("MASTER.WD2")) << "the same set as on the host's file system";
  ASSERT_TRUE(AllPagesCached(master));

  // One byte of a record in use changed on the medium, behind the file system.
  int32_t rec = SomeRecordInUse(before, 50);
  uint64_t at = uint64_t(rec) * NewRecordSize + 100;
  int64_t physical = PhysicalOffset(master, at);
  ASSERT_GE(physical, 0) << "FIEMAP gives the file's place on the medium";
  ASSERT_TRUE(FlipOnMedium(medium.image, physical));

  gCheck.names = CheckNamesOf(NewMasterName, Index1Name, Index2Name, NewScrName, OldMasterName,
                              OldScrName);
  Text<CheckBriefMax> brief;
  // Through the cache the change is not seen: the host still holds what was written.
  gCheck.fromMedium = false;
  CheckConvertedSet(gCheck);
  EXPECT_FALSE(CheckFirstFault(gCheck, CheckNewMaster, CheckOldScr, brief)) << Str(brief);
  // The converter's own check reads beneath it: the run ends with the file named, no "Done!".
  ASSERT_TRUE(AllPagesCached(master));
  EXPECT_EQ(ExitCodeOf([] { CheckConversion(); }), 0);
  EXPECT_EQ(Row(25), "Check failed: MASTER.WD2 record " + std::to_string(rec) +
                         " differs from MASTER.WDX");
  EXPECT_TRUE(CheckReadFromMedium);
  // So does the library's, and it says that it read the medium.
  gCheck.fromMedium = true;
  CheckConvertedSet(gCheck);
  ASSERT_TRUE(CheckFirstFault(gCheck, CheckNewMaster, CheckOldScr, brief));
  EXPECT_EQ(Str(brief), "MASTER.WD2 record " + std::to_string(rec) + " differs from MASTER.WDX");
  EXPECT_FALSE(gCheck.hostCopyOnly);
}

// On a file system that keeps no pages of its own to drop (tmpfs), the check still runs and
// says that it read the host's copy.
TEST_F(CheckLibrary, WhereTheCacheCannotBeDroppedTheCheckSaysItReadTheHostsCopy) {
  char pattern[] = "/dev/shm/wdcheck-XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no tmpfs at /dev/shm";
  std::string set = pattern;
  struct Removed {
    std::string dir;
    ~Removed() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } removed{set};
  for (const char* f : {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"}) {
    fs::copy_file(New(f), set + "/" + f);
  }
  DosMapDrive('M', set.c_str());
  gCheck.names = CheckNamesOf("M:\\MASTER.WD2", "M:\\INDEX1.WD2", "M:\\INDEX2.WD2",
                              "M:\\SCR.WD2", OldMasterName, OldScrName);
  gCheck.fromMedium = true;
  CheckConvertedSet(gCheck);
  Text<CheckBriefMax> brief;
  EXPECT_FALSE(CheckFirstFault(gCheck, CheckNewMaster, CheckOldScr, brief)) << Str(brief);
  EXPECT_TRUE(gCheck.hostCopyOnly);
  // On ext4 the same files are read from the medium.
  gCheck.names = CheckNamesOf(NewMasterName, Index1Name, Index2Name, NewScrName, OldMasterName,
                              OldScrName);
  CheckConvertedSet(gCheck);
  EXPECT_FALSE(CheckFirstFault(gCheck, CheckNewMaster, CheckOldScr, brief)) << Str(brief);
  EXPECT_FALSE(gCheck.hostCopyOnly);
  // The converter's own check, on the same files, says so too.
  TextSet(NewMasterName, "M:\\MASTER.WD2");
  TextSet(Index1Name, "M:\\INDEX1.WD2");
  TextSet(Index2Name, "M:\\INDEX2.WD2");
  TextSet(NewScrName, "M:\\SCR.WD2");
  EXPECT_EQ(ExitCodeOf([] { CheckConversion(); }), -1) << Row(25);
  EXPECT_FALSE(CheckReadFromMedium);
}

}  // namespace

// --- Too little memory, through the real converter --------------------------------------------


// A limit on the address space (ulimit -v, setrlimit RLIMIT_AS in the child) at a table of sizes
// around what a conversion of 32,767 records needs. Whatever the limit, a run that says "Done!"
// exits 0, a run that does not is no pass (exit 1 in batch; 2 when the start itself had too
// little, before anything was touched), and a check that ran out of memory says "not checked
// (no memory)" for its file, never "unreadable". Some limits must fall in the check and some
// must let the whole run through, or the table misses what it is for.
TEST(CheckUnderMemoryLimits, ACheckWithoutMemoryIsNotAPassAndSaysSo) {
#ifdef WD_UNDER_ASAN
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#else
  TempFolder tmp{"wdcheck-limits"};
  std::string old = tmp.Below("old"), out = tmp.Below("new");
  fs::create_directory(old);
  fs::create_directory(out);
  std::string said;
  ASSERT_EQ(Shell(WdsampleCommand(old, "--records 32767 --seed 3"), &said), 0) << said;
  int notChecked = 0, done = 0;
  for (int kib = 10000; kib <= 16000; kib += 200) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    std::string run = "cd '" + tmp.Path() + "' && ulimit -v " + std::to_string(kib) + " && exec " +
                      std::string(WD_BUILD_DIR) + "/wdconv --batch old new 2>&1";
    int status = Shell(run, &said);
    if (status == 127 || (status == -1 && said.find("converting") == std::string::npos)) {
      continue;  // too little even to start the program: the loader or its start-up gave up
    }
    if (said == "wdconv: not enough memory to start; nothing was changed\n") {
      EXPECT_EQ(status, 2) << "a refusal before anything was touched";
      continue;  // the program's own start-up had too little
    }
    // The summary, which the batch run prints only after "Done!".
    bool saysDone = said.find("wdconv: old -> new: ") != std::string::npos &&
                    said.find(" deleted records left out, checked") != std::string::npos;
    EXPECT_EQ(status, saysDone ? 0 : 1) << said;
    EXPECT_EQ(said.find("unreadable"), std::string::npos) << said;
    if (said.find("wdconv: check failed: ") != std::string::npos) {
      EXPECT_NE(said.find(" not checked (no memory)"), std::string::npos) << said;
      ++notChecked;
    }
    done += saysDone ? 1 : 0;
  }
  EXPECT_GT(notChecked, 0) << "no limit fell in the check";
  EXPECT_GT(done, 0) << "no limit let the run through";
#endif
}
