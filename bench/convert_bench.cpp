// convert_bench: times the three conversion stages and the converter's check of what they
// wrote (a phase of its own, outside the stages' total) on sample data sets, side by side with a
// sequential copy of the same bytes (the floor) and an SQLite load of the same records with the
// same two keys indexed and an LMDB load of them, and prints time, transfers and system calls per
// record and peak memory; beside them the whole batch process (wdconv --batch, its check of its
// output included) against the sqlite3 shell's load of the same records with the two indexes.
//
// Usage:
//   convert_bench [--sizes 1000,8000,32767] [--reps 5] [--seed 7] [--wdsample PATH]
//                 [--work DIR] [--keep] [--arena KiB] [--block KiB] [--syncs off|on|both]
//   convert_bench --convert DIR [--no-cache]   one conversion of the data set in DIR, nothing
//                                   measured (for instruction counts under callgrind)
//
// Contenders: ours (the program's file layer with its block cache), ours with the cache
// switched off (every record transfer one host call), the floor, SQLite
// (tuned: a cache for the whole database, 64 KiB pages), LMDB (records under their number,
// appended in order; both keys put into sorted-duplicate databases; one transaction);
// each once with syncs off for everyone (the work itself) and once with syncs on for everyone
// (ours as shipped: every written file synced at its close; SQLite with synchronous=FULL; the
// floor syncing its files and folder). Every measured run is a fresh process (this program
// again, with --child), so that its peak memory (VmHWM, and ru_maxrss from wait4) is its own
// and no contender warms the heap or the store for another. The old files sit in the page
// cache for every contender alike (wdsample has just written them). Each figure is the median
// of the repetitions, contenders taken in turn. The outputs of ours with and without the cache
// are compared byte for byte on every run.
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <sys/statfs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/run_globals.h"
#include "driver/stages.h"
#include "platform/batchconsole.h"
#include "platform/files/blockcache.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "bench/op_count.h"
#include "store/formats.h"
#include "store/keys.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;

constexpr int OldRecordBytes = OldRecordSize;
constexpr int KindCount = 10;  // FaultOp values 0 (unused) to FaultSync
const char* const Outputs[] = {"MASTER.WD2", "INDEX1.WD2", "INDEX2.WD2", "SCR.WD2"};
const char* const FloorOutputs[] = {"FLOOR1.OUT", "FLOOR2.OUT", "FLOOR3.OUT", "FLOOR4.OUT"};
const char* const SqliteFile = "BENCH.DB";
const char* const LmdbFile = "BENCH.MDB";
const char* const ShellScript = "LOAD.SQL";  // written ahead for the sqlite3 shell, not timed

// --- One phase's figures -----------------------------------------------------------------------

struct Figures {
  double wallMs = 0;
  double userMs = 0;
  double sysMs = 0;
  double syscr = 0;            // read-family system calls (/proc/self/io)
  double syscw = 0;            // write-family system calls
  double ops[KindCount] = {};  // file-layer operations per kind (from the counting run)
  double peakKiB = 0;          // peak resident KiB (VmHWM) at the end of the phase
  double reservations = 0;     // space reservations of the cache (two host calls each)
};

struct IoCounts {
  uint64_t syscr = 0;
  uint64_t syscw = 0;
};

IoCounts ReadIoCounts() {
  IoCounts c;
  FILE* f = std::fopen("/proc/self/io", "r");
  if (f == nullptr) return c;
  char key[64];
  unsigned long long value;
  while (std::fscanf(f, "%63[^:]: %llu\n", key, &value) == 2) {
    if (std::strcmp(key, "syscr") == 0) c.syscr = value;
    if (std::strcmp(key, "syscw") == 0) c.syscw = value;
  }
  std::fclose(f);
  return c;
}

// The peak resident size of this process image (VmHWM). ru_maxrss would do too, but it also
// counts what the process held before its exec, which is the parent's size at the fork.
double PeakKiB() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  double kib = 0;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %lf", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

double Ms(const timeval& tv) { return tv.tv_sec * 1e3 + tv.tv_usec / 1e3; }

// Whether this child is the counting run of ours: its file-layer operations are counted (which
// sends every record transfer the general way) and its times are not used.
bool gCountingRun = false;

// Brackets one phase of a child run: the clock, CPU times, system calls, file-layer operations
// (in the counting run).
struct PhaseMeter {
  std::chrono::steady_clock::time_point start;
  rusage usage;
  IoCounts io;
  IoCounts ioOverhead;  // what reading /proc/self/io itself adds between two readings

  void Calibrate() {
    IoCounts a = ReadIoCounts();
    IoCounts b = ReadIoCounts();
    ioOverhead.syscr = b.syscr - a.syscr;
    ioOverhead.syscw = b.syscw - a.syscw;
  }
  void Start() {
    CountOperations(gCountingRun);
    io = ReadIoCounts();
    getrusage(RUSAGE_SELF, &usage);
    start = std::chrono::steady_clock::now();
  }
  Figures Stop() {
    auto end = std::chrono::steady_clock::now();
    rusage after;
    getrusage(RUSAGE_SELF, &after);
    IoCounts ioAfter = ReadIoCounts();
    Figures f;
    f.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
    f.userMs = Ms(after.ru_utime) - Ms(usage.ru_utime);
    f.sysMs = Ms(after.ru_stime) - Ms(usage.ru_stime);
    f.syscr = double(ioAfter.syscr - io.syscr - ioOverhead.syscr);
    f.syscw = double(ioAfter.syscw - io.syscw - ioOverhead.syscw);
    for (int k = 1; k < KindCount; ++k) f.ops[k] = OperationsCounted(static_cast<FaultOp>(k));
    f.peakKiB = PeakKiB();
    return f;
  }
};

// A child reports one line per phase: "phase NAME wall user sys syscr syscw ops1..ops9 peak".
void PrintPhase(const char* name, const Figures& f) {
  std::printf("phase %s %.6f %.6f %.6f %.0f %.0f", name, f.wallMs, f.userMs, f.sysMs, f.syscr,
              f.syscw);
  for (int k = 1; k < KindCount; ++k) std::printf(" %.0f", f.ops[k]);
  std::printf(" %.0f\n", f.peakKiB);
}

bool ParsePhase(const char* line, std::string& name, Figures& f) {
  char buf[64];
  int used = 0;
  if (std::sscanf(line, "phase %63s %lf %lf %lf %lf %lf%n", buf, &f.wallMs, &f.userMs, &f.sysMs,
                  &f.syscr, &f.syscw, &used) != 6)
    return false;
  const char* p = line + used;
  for (int k = 1; k < KindCount; ++k) {
    int n = 0;
    if (std::sscanf(p, " %lf%n", &f.ops[k], &n) != 1) return false;
    p += n;
  }
  if (std::sscanf(p, " %lf", &f.peakKiB) != 1) return false;
  name = buf;
  return true;
}

// --- Our conversion ------------------------------------------------------------------------------

void ExitHook(int code) {
  char row[81];
  BatchConsoleRowText(25, row);
  std::fprintf(stderr, "convert_bench: the conversion ended the program (code %d); row 25: %s\n",
               code, row);
}

// The stages read no key; a box that waits for one is answered Esc.
uint8_t NoKeys() { return 27; }
void NoLines(int, const char*, bool) {}

// Sets up the run as the program does before its stages, on the batch run's console (no
// terminal; what the screen shows is dropped).
void PrepareRun(const char* dir) {
  SetProgramExitHook(ExitHook);
  BatchConsoleStart(NoKeys, NoLines);
  if (chdir(dir) != 0) {
    std::perror(dir);
    std::exit(2);
  }
  DosFilesInit();
  StoreInit();
  TextSet(OldMasterName, "C:\\MASTER.WDX");
  TextSet(OldScrName, "C:\\SCR.WDX");
  TextSet(NewMasterName, "C:\\MASTER.WD2");
  TextSet(Index1Name, "C:\\INDEX1.WD2");
  TextSet(Index2Name, "C:\\INDEX2.WD2");
  TextSet(NewScrName, "C:\\SCR.WD2");
}

// Kept out of line so that callgrind can count exactly this (--toggle-collect).
__attribute__((noinline)) void RunStages() {
  ConvertMasterFile();
  RebuildIndexes();
  ConvertSettings();
}

// The cache and sync settings of one run of ours: "CACHE SYNC ARENA_KIB BLOCK_KIB COUNT".
bool SetUpFileLayer(char** args) {
  gCountingRun = std::atoi(args[4]) != 0;
  BlockCacheSetEnabled(std::atoi(args[0]) != 0);
  DosSetSyncOnClose(std::atoi(args[1]) != 0);
  size_t arena = static_cast<size_t>(std::atol(args[2])) << 10;
  size_t block = static_cast<size_t>(std::atol(args[3])) << 10;
  if (arena == 0 && block == 0) return true;
  return BlockCacheConfigure(arena, block);
}

// The converter's check of what the stages wrote (the files read back and checked), a phase
// of its own outside the conversion's total, so that its cost shows against the conversion.
Figures MeasureCheck(PhaseMeter& m) {
  m.Start();
  CheckConversion();
  return m.Stop();
}

int ChildOurs(const char* dir, char** args) {
  if (!SetUpFileLayer(args)) {
    std::fprintf(stderr, "convert_bench: arena or block size refused\n");
    return 2;
  }
  PrepareRun(dir);
  PhaseMeter m;
  m.Calibrate();
  PhaseMeter total = m;
  total.Start();
  m.Start();
  ConvertMasterFile();
  Figures master = m.Stop();
  m.Start();
  RebuildIndexes();
  Figures indexes = m.Stop();
  m.Start();
  ConvertSettings();
  Figures settings = m.Stop();
  Figures all = total.Stop();
  // Each stage's start zeroed the counts: the total's operations are the sum.
  for (int k = 1; k < KindCount; ++k) all.ops[k] = master.ops[k] + indexes.ops[k] + settings.ops[k];
  Figures check = MeasureCheck(m);
  PrintPhase("master", master);
  PrintPhase("indexes", indexes);
  PrintPhase("settings", settings);
  PrintPhase("total", all);
  PrintPhase("check", check);
  BlockCacheStats cs = BlockCacheGetStats();
  std::printf("cache %u %u %u %u %u\n", cs.loads, cs.writeBacks, cs.evictions, cs.reservations,
              cs.wentDirect);
  std::printf("records %ld\n", static_cast<long>(ActiveRecordCount));
  return 0;
}

int ConvertOnce(const char* dir, bool cache) {
  BlockCacheSetEnabled(cache);
  PrepareRun(dir);
  RunStages();
  std::printf("records in use: %ld\n", static_cast<long>(ActiveRecordCount));
  return 0;
}

// --- The floor: read the old files, write as many bytes as we write, in large blocks ----------

constexpr size_t ReadBlockBytes = 1 << 20;

bool ReadWhole(const char* name, std::vector<uint8_t>* keep, uint8_t* block) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) return false;
  for (;;) {
    ssize_t n = read(fd, block, ReadBlockBytes);
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    if (keep != nullptr) keep->insert(keep->end(), block, block + n);
  }
  return close(fd) == 0;
}

bool gFloorSyncs = false;

bool WriteBlocks(const char* name, long long bytes, const uint8_t* block) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  while (bytes > 0) {
    size_t n = bytes < static_cast<long long>(ReadBlockBytes) ? static_cast<size_t>(bytes)
                                                              : ReadBlockBytes;
    if (write(fd, block, n) != static_cast<ssize_t>(n)) {
      close(fd);
      return false;
    }
    bytes -= static_cast<long long>(n);
  }
  if (gFloorSyncs && fdatasync(fd) != 0) {
    close(fd);
    return false;
  }
  return close(fd) == 0;
}

bool SyncFolder(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

int ChildFloor(const char* dir, bool syncs, char** sizes) {
  if (chdir(dir) != 0) return 2;
  gFloorSyncs = syncs;
  static uint8_t block[ReadBlockBytes];
  std::memset(block, 0x5A, sizeof block);
  PhaseMeter m;
  m.Calibrate();
  m.Start();
  bool ok = ReadWhole("MASTER.WDX", nullptr, block) && ReadWhole("SCR.WDX", nullptr, block);
  for (int i = 0; i < 4 && ok; ++i) ok = WriteBlocks(FloorOutputs[i], std::atoll(sizes[i]), block);
  if (ok && syncs) ok = SyncFolder(".");
  Figures f = m.Stop();
  if (!ok) {
    std::perror("floor");
    return 2;
  }
  PrintPhase("total", f);
  return 0;
}

// --- SQLite: the same records in a table, the same two keys indexed, one transaction ----------

bool Exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s: %s\n", sql, err != nullptr ? err : "?");
    sqlite3_free(err);
    return false;
  }
  return true;
}

// The settings that make it fastest: 64 KiB pages (set before the first table), a page cache
// of 64 MiB that holds the whole database, no rollback journal, one writer, temporary
// b-trees of CREATE INDEX in memory.
const char* const SqliteTuning =
    "PRAGMA page_size=65536; PRAGMA cache_size=-65536; PRAGMA journal_mode=OFF;"
    " PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=MEMORY;";

// A text field of a record: length byte, then the characters; only the first `used` count.
// Loads every record in use of the old master file (in order, numbered 1, 2, ... as ours are)
// with its data bytes and both keys; returns the count, or -1.
long LoadMaster(sqlite3* db, const std::vector<uint8_t>& master) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO master(id, data, key1, key2) VALUES(?, ?, ?, ?)", -1,
                         &insert, nullptr) != SQLITE_OK)
    return -1;
  long count = 0;
  size_t records = master.size() / OldRecordBytes;
  for (size_t r = 1; r < records; ++r) {
    const uint8_t* rec = master.data() + r * OldRecordBytes;
    if (rec[0] != 0 || rec[1] != 0) continue;  // a deleted record
    Text<5> key1 = BuildKey1(KeyField(rec + OldFirstKeyFieldAt, FirstKeyFieldUsed));
    Text<14> key2 = BuildKey2From(KeyField(rec + OldSecondKeyFieldAt, SecondKeyFieldUsed), key1);
    sqlite3_bind_int64(insert, 1, ++count);
    sqlite3_bind_blob(insert, 2, rec + OldStatusBytes, OldRecordBytes - OldStatusBytes,
                      SQLITE_STATIC);
    sqlite3_bind_blob(insert, 3, key1.ch, key1.len, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 4, key2.ch, key2.len, SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) {
      std::fprintf(stderr, "sqlite insert: %s\n", sqlite3_errmsg(db));
      count = -1;
      break;
    }
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  return count;
}

bool LoadSettings(sqlite3* db, const std::vector<uint8_t>& scr, long count) {
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO settings(data, active) VALUES(?, ?)", -1, &insert,
                         nullptr) != SQLITE_OK)
    return false;
  sqlite3_bind_blob(insert, 1, scr.data(), static_cast<int>(scr.size()), SQLITE_STATIC);
  sqlite3_bind_int64(insert, 2, count);
  bool ok = sqlite3_step(insert) == SQLITE_DONE;
  sqlite3_finalize(insert);
  return ok;
}

int ChildSqlite(const char* dir, bool syncs) {
  if (chdir(dir) != 0) return 2;
  static uint8_t block[ReadBlockBytes];
  PhaseMeter m;
  m.Calibrate();
  PhaseMeter total = m;
  total.Start();
  m.Start();
  std::vector<uint8_t> master;
  std::vector<uint8_t> scr;
  sqlite3* db = nullptr;
  bool ok = ReadWhole("MASTER.WDX", &master, block) && ReadWhole("SCR.WDX", &scr, block) &&
            sqlite3_open(SqliteFile, &db) == SQLITE_OK;
  ok = ok && Exec(db, SqliteTuning);
  ok = ok && Exec(db, syncs ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;");
  ok = ok && Exec(db,
                  "BEGIN; CREATE TABLE master(id INTEGER PRIMARY KEY, data BLOB,"
                  " key1 BLOB, key2 BLOB); CREATE TABLE settings(data BLOB, active INTEGER);");
  long count = ok ? LoadMaster(db, master) : -1;
  ok = ok && count >= 0 && LoadSettings(db, scr, count);
  Figures load = m.Stop();
  m.Start();
  ok = ok && Exec(db,
                  "CREATE INDEX index1 ON master(key1); CREATE INDEX index2 ON master(key2);"
                  " COMMIT;");
  if (db != nullptr && sqlite3_close(db) != SQLITE_OK) ok = false;
  Figures index = m.Stop();
  Figures all = total.Stop();
  if (!ok) return 2;
  PrintPhase("load", load);
  PrintPhase("index", index);
  PrintPhase("total", all);
  std::printf("records %ld\n", count);
  return 0;
}

// --- LMDB: records under their number, both keys in sorted-duplicate databases ------------------

bool LmdbOk(int rc, const char* what) {
  if (rc == MDB_SUCCESS) return true;
  std::fprintf(stderr, "lmdb %s: %s\n", what, mdb_strerror(rc));
  return false;
}

// LMDB refuses an empty key; an empty index key (a record with empty key fields) is put as
// one zero byte, which sorts where the empty key would.
MDB_val KeyVal(const char* ch, size_t len) {
  static const char zero = 0;
  return len == 0 ? MDB_val{1, const_cast<char*>(&zero)} : MDB_val{len, const_cast<char*>(ch)};
}

long LmdbLoad(MDB_txn* txn, MDB_dbi master, MDB_dbi index1, MDB_dbi index2,
              const std::vector<uint8_t>& old) {
  long count = 0;
  size_t records = old.size() / OldRecordBytes;
  for (size_t r = 1; r < records; ++r) {
    const uint8_t* rec = old.data() + r * OldRecordBytes;
    if (rec[0] != 0 || rec[1] != 0) continue;  // a deleted record
    Text<5> key1 = BuildKey1(KeyField(rec + OldFirstKeyFieldAt, FirstKeyFieldUsed));
    Text<14> key2 = BuildKey2From(KeyField(rec + OldSecondKeyFieldAt, SecondKeyFieldUsed), key1);
    unsigned int number = static_cast<unsigned int>(++count);
    MDB_val id{sizeof number, &number};
    MDB_val data{OldRecordBytes - OldStatusBytes, const_cast<uint8_t*>(rec + OldStatusBytes)};
    MDB_val k1 = KeyVal(key1.ch, key1.len), k2 = KeyVal(key2.ch, key2.len);
    MDB_val v1 = id, v2 = id;
    if (!LmdbOk(mdb_put(txn, master, &id, &data, MDB_APPEND), "put record") ||
        !LmdbOk(mdb_put(txn, index1, &k1, &v1, 0), "put key1") ||
        !LmdbOk(mdb_put(txn, index2, &k2, &v2, 0), "put key2"))
      return -1;
  }
  return count;
}

int ChildLmdb(const char* dir, bool syncs) {
  if (chdir(dir) != 0) return 2;
  static uint8_t block[ReadBlockBytes];
  PhaseMeter m;
  m.Calibrate();
  m.Start();
  std::vector<uint8_t> old, scr;
  MDB_env* env = nullptr;
  MDB_txn* txn = nullptr;
  MDB_dbi master = 0, index1 = 0, index2 = 0, settings = 0;
  bool ok = ReadWhole("MASTER.WDX", &old, block) && ReadWhole("SCR.WDX", &scr, block);
  ok = ok && LmdbOk(mdb_env_create(&env), "env");
  ok = ok && LmdbOk(mdb_env_set_maxdbs(env, 4), "maxdbs");
  ok = ok && LmdbOk(mdb_env_set_mapsize(env, size_t{64} << 20), "mapsize");  // the whole load
  unsigned flags = MDB_NOSUBDIR | MDB_NOLOCK | (syncs ? 0 : MDB_NOSYNC);
  ok = ok && LmdbOk(mdb_env_open(env, LmdbFile, flags, 0644), "open");
  ok = ok && LmdbOk(mdb_txn_begin(env, nullptr, 0, &txn), "begin");
  ok = ok && LmdbOk(mdb_dbi_open(txn, "master", MDB_CREATE | MDB_INTEGERKEY, &master), "master");
  ok = ok && LmdbOk(mdb_dbi_open(txn, "index1", MDB_CREATE | MDB_DUPSORT, &index1), "index1");
  ok = ok && LmdbOk(mdb_dbi_open(txn, "index2", MDB_CREATE | MDB_DUPSORT, &index2), "index2");
  ok = ok && LmdbOk(mdb_dbi_open(txn, "settings", MDB_CREATE, &settings), "settings");
  long count = ok ? LmdbLoad(txn, master, index1, index2, old) : -1;
  ok = ok && count >= 0;
  if (ok) {
    unsigned int one = 1;
    MDB_val k{sizeof one, &one}, v{scr.size(), scr.data()};
    ok = LmdbOk(mdb_put(txn, settings, &k, &v, 0), "put settings");
  }
  ok = ok && LmdbOk(mdb_txn_commit(txn), "commit");  // syncs on: the commit syncs
  if (env != nullptr) mdb_env_close(env);
  Figures all = m.Stop();
  if (!ok) return 2;
  PrintPhase("total", all);
  std::printf("records %ld\n", count);
  return 0;
}

// --- The sqlite3 shell: a script of the same load, written ahead --------------------------------

void PutHex(FILE* f, const void* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::fputs("X'", f);
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<const uint8_t*>(bytes)[i];
    std::fputc(digits[b >> 4], f);
    std::fputc(digits[b & 15], f);
  }
  std::fputc('\'', f);
}

// The script the shell runs: the tuning, the tables, one INSERT per record in use, the
// settings, both indexes, one transaction.
bool WriteShellScript(const fs::path& dir, bool syncs) {
  std::vector<uint8_t> old, scr;
  static uint8_t block[ReadBlockBytes];
  if (!ReadWhole((dir / "MASTER.WDX").c_str(), &old, block) ||
      !ReadWhole((dir / "SCR.WDX").c_str(), &scr, block))
    return false;
  FILE* f = std::fopen((dir / ShellScript).c_str(), "w");
  if (f == nullptr) return false;
  std::fprintf(f, "%s PRAGMA synchronous=%s;\nBEGIN;\n", SqliteTuning, syncs ? "FULL" : "OFF");
  std::fputs("CREATE TABLE master(id INTEGER PRIMARY KEY, data BLOB, key1 BLOB, key2 BLOB);\n", f);
  std::fputs("CREATE TABLE settings(data BLOB, active INTEGER);\n", f);
  long count = 0;
  for (size_t r = 1; r < old.size() / OldRecordBytes; ++r) {
    const uint8_t* rec = old.data() + r * OldRecordBytes;
    if (rec[0] != 0 || rec[1] != 0) continue;
    Text<5> key1 = BuildKey1(KeyField(rec + OldFirstKeyFieldAt, FirstKeyFieldUsed));
    Text<14> key2 = BuildKey2From(KeyField(rec + OldSecondKeyFieldAt, SecondKeyFieldUsed), key1);
    std::fprintf(f, "INSERT INTO master VALUES(%ld,", ++count);
    PutHex(f, rec + OldStatusBytes, OldRecordBytes - OldStatusBytes);
    std::fputc(',', f);
    PutHex(f, key1.ch, key1.len);
    std::fputc(',', f);
    PutHex(f, key2.ch, key2.len);
    std::fputs(");\n", f);
  }
  std::fputs("INSERT INTO settings VALUES(", f);
  PutHex(f, scr.data(), scr.size());
  std::fprintf(f, ",%ld);\n", count);
  std::fputs("CREATE INDEX index1 ON master(key1);\nCREATE INDEX index2 ON master(key2);\n", f);
  std::fputs("COMMIT;\n", f);
  return std::fclose(f) == 0;
}

// A process that does nothing: the peak memory every child starts from.
int ChildIdle() {
  PhaseMeter m;
  m.Calibrate();
  m.Start();
  PrintPhase("total", m.Stop());
  return 0;
}

int RunChild(int argc, char** argv) {
  std::string kind = argv[2];
  if (kind == "idle") return ChildIdle();
  if (argc < 4) return 2;
  if (kind == "ours" && argc >= 9) return ChildOurs(argv[3], argv + 4);
  if (kind == "sqlite" && argc >= 5) return ChildSqlite(argv[3], std::atoi(argv[4]) != 0);
  if (kind == "lmdb" && argc >= 5) return ChildLmdb(argv[3], std::atoi(argv[4]) != 0);
  if (kind == "script" && argc >= 5) {
    if (!WriteShellScript(argv[3], std::atoi(argv[4]) != 0)) return 2;
    std::printf("phase total 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n");
    return 0;
  }
  if (kind == "floor" && argc >= 9) return ChildFloor(argv[3], std::atoi(argv[4]) != 0, argv + 5);
  return 2;
}

// --- The parent: data sets, runs in child processes, medians, the report --------------------

using PhaseSamples = std::map<std::string, std::vector<Figures>>;

struct ChildResult {
  bool ok = false;
  std::map<std::string, Figures> phases;
  long records = -1;
  double maxrssKiB = 0;  // the child's whole-process peak, from wait4
  double reservations = 0;
};

std::string gSelf;

ChildResult Spawn(const std::vector<std::string>& args) {
  ChildResult res;
  int pipeFd[2];
  if (pipe(pipeFd) != 0) return res;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFd[1], 1);
    close(pipeFd[0]);
    close(pipeFd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(gSelf.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(gSelf.c_str(), argv.data());
    _exit(127);
  }
  close(pipeFd[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return res;
  res.maxrssKiB = double(ru.ru_maxrss);
  size_t pos = 0;
  while (pos < out.size()) {
    size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    std::string name;
    Figures f;
    if (ParsePhase(line.c_str(), name, f)) res.phases[name] = f;
    if (line.rfind("records ", 0) == 0) res.records = std::atol(line.c_str() + 8);
    unsigned loads, backs, evictions, reservations, direct;
    if (std::sscanf(line.c_str(), "cache %u %u %u %u %u", &loads, &backs, &evictions, &reservations,
                    &direct) == 5)
      res.reservations = reservations;
  }
  if (res.phases.count("total") == 1) res.phases["total"].reservations = res.reservations;
  res.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && res.phases.count("total") == 1;
  return res;
}

// A whole process of another program (the batch run, the sqlite3 shell) in `dir`, with standard
// input from `input` (or /dev/null) and its output dropped: wall time from the fork to its end,
// its CPU times and peak memory from wait4.
ChildResult SpawnProcess(const std::vector<std::string>& args, const fs::path& dir,
                         const char* input) {
  ChildResult res;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int in = open(input != nullptr ? input : "/dev/null", O_RDONLY);
    int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return res;
  Figures f;
  f.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
  f.userMs = Ms(ru.ru_utime);
  f.sysMs = Ms(ru.ru_stime);
  f.peakKiB = double(ru.ru_maxrss);
  res.maxrssKiB = f.peakKiB;
  res.phases["total"] = f;
  res.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return res;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// The median of every figure on its own.
Figures MedianOf(const std::vector<Figures>& runs) {
  auto pick = [&](auto field) {
    std::vector<double> v;
    for (const Figures& f : runs) v.push_back(field(f));
    return Median(v);
  };
  Figures m;
  m.wallMs = pick([](const Figures& f) { return f.wallMs; });
  m.userMs = pick([](const Figures& f) { return f.userMs; });
  m.sysMs = pick([](const Figures& f) { return f.sysMs; });
  m.syscr = pick([](const Figures& f) { return f.syscr; });
  m.syscw = pick([](const Figures& f) { return f.syscw; });
  for (int k = 1; k < KindCount; ++k) m.ops[k] = pick([k](const Figures& f) { return f.ops[k]; });
  m.peakKiB = pick([](const Figures& f) { return f.peakKiB; });
  m.reservations = pick([](const Figures& f) { return f.reservations; });
  return m;
}

// Records in use of an old master file: those whose status word is 0. Read a record at a time
// through stdio, so that the parent stays as small as a child starts: a child's ru_maxrss
// includes the parent's resident size at the fork.
long CountInUse(const fs::path& master) {
  FILE* f = std::fopen(master.c_str(), "rb");
  if (f == nullptr) return -1;
  uint8_t rec[OldRecordBytes];
  long n = 0;
  for (long r = 0; std::fread(rec, 1, sizeof rec, f) == sizeof rec; ++r)
    if (r > 0 && rec[0] == 0 && rec[1] == 0) ++n;
  std::fclose(f);
  return n;
}

// A 64-bit FNV-1a digest of a file, read through stdio in small pieces (the parent stays small).
uint64_t Digest(const fs::path& file) {
  uint64_t h = 1469598103934665603ull;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return 0;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    for (size_t i = 0; i < n; ++i) h = (h ^ buf[i]) * 1099511628211ull;
  std::fclose(f);
  return h;
}

void RemoveOutputs(const fs::path& dir) {
  std::error_code ec;
  for (const char* n : Outputs) fs::remove(dir / n, ec);
  for (const char* n : FloorOutputs) fs::remove(dir / n, ec);
  fs::remove(dir / SqliteFile, ec);
  fs::remove(dir / LmdbFile, ec);
  fs::remove(dir / "DBSTORE.ERR", ec);
}

// The contenders, each measured with syncs off and on, but the two whole processes (the batch
// run always syncs, as shipped): with syncs on only.
const char* const Contenders[] = {"ours", "direct", "floor", "sqlite", "lmdb", "batch", "shell"};
constexpr int ContenderCount = 7;

std::string Key(const char* who, bool syncs) { return std::string(who) + (syncs ? "+sync" : ""); }

struct SizeResult {
  long records = 0;
  long inUse = 0;
  long long outputBytes = 0;
  std::map<std::string, PhaseSamples> samples;  // contender key -> phase -> runs
  std::map<std::string, std::map<std::string, Figures>> counted;  // ours' counting runs
  std::map<std::string, std::vector<double>> maxrss;
  bool ok = true;
};

const char* const OpNames[KindCount] = {"",      "open", "create", "seek",  "read",
                                        "write", "size", "close",  "erase", "sync"};

// File-layer system calls besides the syncs: the read and write families, and the two calls
// (free-space query and allocation) of each space reservation.
double HostCalls(const Figures& f) { return f.syscr + f.syscw + 2 * f.reservations; }

void PrintRow(const std::string& contender, const char* phase, long records, const Figures& f,
              bool fileLayer) {
  double n = double(records);
  std::printf("  %-12s %-9s %9.2f %8.3f %8.2f %8.2f %7.3f %7.3f", contender.c_str(), phase,
              f.wallMs, f.wallMs * 1e3 / n, f.userMs, f.sysMs, f.syscr / n, f.syscw / n);
  if (fileLayer)
    std::printf(" %6.3f %6.3f %6.3f", f.ops[FaultSeek] / n, f.ops[FaultRead] / n,
                f.ops[FaultWrite] / n);
  else
    std::printf(" %6s %6s %6s", "-", "-", "-");
  std::printf(" %9.0f\n", f.peakKiB);
}

void PrintSize(SizeResult& s, const std::vector<bool>& syncModes) {
  std::printf("\n%ld records (%ld in use), %lld output bytes, medians\n", s.records, s.inUse,
              s.outputBytes);
  // rd and wr: read- and write-family system calls; seek, read, write: file-layer operations.
  std::printf("  %-12s %-9s %9s %8s %8s %8s %7s %7s %6s %6s %6s %9s\n", "who", "phase", "ms",
              "us/rec", "user ms", "sys ms", "rd/rec", "wr/rec", "seek/r", "read/r", "writ/r",
              "peak KiB");
  const char* const phases[][5] = {{"master", "indexes", "settings", "total", "check"},
                                   {"master", "indexes", "settings", "total", "check"},
                                   {"total", nullptr, nullptr, nullptr, nullptr},
                                   {"load", "index", "total", nullptr, nullptr},
                                   {"total", nullptr, nullptr, nullptr, nullptr},
                                   {"total", nullptr, nullptr, nullptr, nullptr},
                                   {"total", nullptr, nullptr, nullptr, nullptr}};
  for (bool syncs : syncModes) {
    for (int c = 0; c < ContenderCount; ++c) {
      std::string key = Key(Contenders[c], syncs);
      for (int p = 0; p < 5 && phases[c][p] != nullptr; ++p) {
        PhaseSamples& ps = s.samples[key];
        if (ps.count(phases[c][p]) == 0) continue;
        PrintRow(key, phases[c][p], s.records, MedianOf(ps[phases[c][p]]), c < 2);
      }
    }
  }
  std::printf("  ru_maxrss KiB of the whole child:");
  for (const char* who : Contenders) std::printf(" %s %.0f", who, Median(s.maxrss[who]));
  std::printf("\n");
  Figures ours = MedianOf(s.samples[Key("ours", syncModes.front())]["total"]);
  std::printf("  ours, file-layer operations per record:");
  for (int k = 1; k < KindCount; ++k)
    if (ours.ops[k] > 0) std::printf(" %s %.3f", OpNames[k], ours.ops[k] / double(s.records));
  std::printf("; host calls per record besides syncs %.4f (%.0f space reservations)\n",
              HostCalls(ours) / double(s.records), ours.reservations);
}

double TotalMs(SizeResult& s, const std::string& key) {
  return MedianOf(s.samples[key]["total"]).wallMs;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The converter's check of its output against the conversion it follows, and the peak memory
// of the whole run with it. With syncs on the check reads what the device returns (each file's
// pages dropped from the host's cache after its sync), which may take up to 40 % of the
// conversion; with syncs off it reads the host's copy and has no target of its own.
void PrintCheckCost(SizeResult& s, const std::string& key, bool syncs) {
  Figures check = MedianOf(s.samples[key]["check"]);
  double share = 100 * check.wallMs / TotalMs(s, key);
  if (syncs) {
    std::printf("  check / conversion at %ld: %.1f %% (%.2f ms; target: at most 40 %%) %s; ",
                s.records, share, check.wallMs, Verdict(share <= 40));
  } else {
    std::printf("  check / conversion at %ld: %.1f %% (%.2f ms, from the host's copy); ",
                s.records, share, check.wallMs);
  }
  std::printf("peak memory with the check %.0f KiB\n", check.peakKiB);
}

void PrintTarget(const char* what, long records, double value, double goal) {
  std::printf("  %s at %ld: %.2f (target: at most %.2f) %s\n", what, records, value, goal,
              Verdict(value <= goal));
}

void PrintSummary(std::vector<SizeResult>& sizes, const std::vector<bool>& syncModes) {
  for (bool syncs : syncModes) {
    std::printf("\nSummary, syncs %s for everyone (medians, whole conversion)\n",
                syncs ? "on" : "off");
    std::printf("  %8s %8s %9s %8s %9s %8s %10s %10s %11s %9s %9s %11s %11s\n", "records",
                "ours ms", "direct ms", "floor ms", "sqlite ms", "lmdb ms", "ours/sqlite",
                "ours/lmdb", "ours calls/r", "batch ms", "shell ms", "batch/shell", "ours us/rec");
    for (SizeResult& s : sizes) {
      std::string o = Key("ours", syncs);
      double ours = TotalMs(s, o), direct = TotalMs(s, Key("direct", syncs));
      double floor = TotalMs(s, Key("floor", syncs)), sql = TotalMs(s, Key("sqlite", syncs));
      double lmdb = TotalMs(s, Key("lmdb", syncs));
      double batch = TotalMs(s, Key("batch", syncs)), shell = TotalMs(s, Key("shell", syncs));
      Figures of = MedianOf(s.samples[o]["total"]);
      double n = double(s.records);
      std::printf("  %8ld %8.2f %9.2f %8.2f %9.2f %8.2f %10.2f %10.2f %11.4f %9.2f %9.2f %11.2f %11.3f\n",
                  s.records, ours, direct, floor, sql, lmdb, ours / sql, ours / lmdb,
                  HostCalls(of) / n, batch, shell, shell > 0 ? batch / shell : 0, ours * 1e3 / n);
    }
    SizeResult& last = sizes.back();
    SizeResult& first = sizes.front();
    double ours = TotalMs(last, Key("ours", syncs));
    PrintTarget("ours / sqlite", last.records, ours / TotalMs(last, Key("sqlite", syncs)),
                syncs ? 0.4 : 0.3);
    PrintTarget("ours / lmdb", last.records, ours / TotalMs(last, Key("lmdb", syncs)),
                syncs ? 0.6 : 0.45);
    if (syncs) {
      std::printf(
          "  (the batch process includes its check of what it wrote; the sqlite3 shell has no"
          " counterpart for it)\n");
      PrintTarget("ours / sqlite", first.records,
                  TotalMs(first, Key("ours", true)) / TotalMs(first, Key("sqlite", true)), 0.8);
      PrintTarget("batch process / sqlite3 shell", first.records,
                  TotalMs(first, Key("batch", true)) / TotalMs(first, Key("shell", true)), 0.5);
    }
    Figures of = MedianOf(last.samples[Key("ours", syncs)]["total"]);
    std::printf("  host calls per record besides syncs at %ld: %.4f\n", last.records,
                HostCalls(of) / double(last.records));
    std::printf("  peak memory of ours at %ld: %.0f KiB (target: at most 6144) %s\n", last.records,
                of.peakKiB, Verdict(of.peakKiB <= 6144));
    PrintCheckCost(last, Key("ours", syncs), syncs);
  }
}

std::vector<long> ParseSizes(const char* text) {
  std::vector<long> v;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    long n = std::strtol(p, &end, 10);
    if (end == p || n < 1 || n > 32767) return {};
    v.push_back(n);
    p = *end == ',' ? end + 1 : end;
    if (*end != ',' && *end != '\0') return {};
  }
  return v;
}

// A program of the build next to this one (or one folder up).
std::string FindBuilt(const char* name) {
  fs::path self = fs::path(gSelf).parent_path();
  for (const fs::path& p : {self / name, self.parent_path() / name})
    if (access(p.c_str(), X_OK) == 0) return p.string();
  return "";
}

// The file system of the bench folder (on tmpfs a sync measures nothing) and the load average.
void PrintMachine(const std::string& dir, const char* when) {
  struct statfs fsInfo {};
  const char* type = "unknown";
  if (statfs(dir.c_str(), &fsInfo) == 0) {
    switch (static_cast<unsigned long>(fsInfo.f_type)) {
      case 0xEF53: type = "ext2/3/4"; break;
      case 0x01021994: type = "tmpfs"; break;
      case 0x58465342: type = "xfs"; break;
      case 0x9123683E: type = "btrfs"; break;
      case 0x794C7630: type = "overlayfs"; break;
      default: break;
    }
  }
  double load[3] = {0, 0, 0};
  int got = getloadavg(load, 3);
  std::printf("  %s: file system of %s: %s (0x%lx); load average %.2f %.2f %.2f\n", when,
              dir.c_str(), type, static_cast<unsigned long>(fsInfo.f_type), got > 0 ? load[0] : 0,
              got > 1 ? load[1] : 0, got > 2 ? load[2] : 0);
}

void Usage() {
  std::fprintf(stderr,
               "usage: convert_bench [--sizes 1000,8000,32767] [--reps 5] [--seed 7]"
               " [--wdsample PATH] [--work DIR] [--keep] [--arena KiB] [--block KiB]"
               " [--syncs off|on|both]\n"
               "       convert_bench --convert DIR [--no-cache]\n");
}

struct Settings {
  std::string wdconv;
  long seed = 7;
  int reps = 5;
  std::string arenaKiB = "0", blockKiB = "0";
  std::vector<bool> syncModes = {false, true};
};

// Runs ours (with or without the cache; timed, or as the counting run) and checks that it
// converted every record in use.
bool RunOurs(SizeResult& s, const fs::path& dir, const Settings& set, bool cache, bool syncs,
             ChildResult& out, bool counting = false) {
  RemoveOutputs(dir);
  out = Spawn({"--child", "ours", dir.string(), cache ? "1" : "0", syncs ? "1" : "0", set.arenaKiB,
               set.blockKiB, counting ? "1" : "0"});
  if (!out.ok || out.records != s.inUse) {
    std::fprintf(stderr, "convert_bench: our conversion of %ld records failed (%ld in use)\n",
                 s.records, out.records);
    return false;
  }
  return true;
}

bool MeasureSize(SizeResult& s, const fs::path& dir, const std::string& wdsample,
                 const Settings& set) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  std::string cmd = "'" + wdsample + "' '" + dir.string() + "' --records " +
                    std::to_string(s.records) + " --seed " + std::to_string(set.seed) +
                    " >/dev/null";
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "convert_bench: %s failed\n", cmd.c_str());
    return false;
  }
  s.inUse = CountInUse(dir / "MASTER.WDX");
  for (int rep = 0; rep < set.reps; ++rep) {
    for (bool syncs : set.syncModes) {
      ChildResult ours, direct;
      if (!RunOurs(s, dir, set, true, syncs, ours)) return false;
      long long bytes = 0;
      uint64_t digests[4];
      for (int i = 0; i < 4; ++i) {
        bytes += static_cast<long long>(fs::file_size(dir / Outputs[i]));
        digests[i] = Digest(dir / Outputs[i]);
      }
      s.outputBytes = bytes;
      std::vector<std::string> floorArgs = {"--child", "floor", dir.string(), syncs ? "1" : "0"};
      for (const char* n : Outputs) floorArgs.push_back(std::to_string(fs::file_size(dir / n)));
      if (!RunOurs(s, dir, set, false, syncs, direct)) return false;
      for (int i = 0; i < 4; ++i) {
        if (Digest(dir / Outputs[i]) != digests[i]) {
          std::fprintf(stderr, "convert_bench: %s differs with the cache switched off\n",
                       Outputs[i]);
          return false;
        }
      }
      // The file-layer operations, the same in every repetition, come from one counting run of
      // each (its outputs compared too: the general way writes the same bytes).
      if (rep == 0) {
        for (bool cache : {true, false}) {
          ChildResult counted;
          if (!RunOurs(s, dir, set, cache, syncs, counted, true)) return false;
          for (int i = 0; i < 4; ++i) {
            if (Digest(dir / Outputs[i]) != digests[i]) {
              std::fprintf(stderr, "convert_bench: %s differs in the counting run\n", Outputs[i]);
              return false;
            }
          }
          s.counted[Key(cache ? "ours" : "direct", syncs)] = counted.phases;
        }
      }
      RemoveOutputs(dir);
      ChildResult floor = Spawn(floorArgs);
      RemoveOutputs(dir);
      ChildResult sql = Spawn({"--child", "sqlite", dir.string(), syncs ? "1" : "0"});
      RemoveOutputs(dir);
      ChildResult lmdb = Spawn({"--child", "lmdb", dir.string(), syncs ? "1" : "0"});
      RemoveOutputs(dir);
      if (!floor.ok || !sql.ok || sql.records != s.inUse || !lmdb.ok || lmdb.records != s.inUse) {
        std::fprintf(stderr, "convert_bench: the floor, SQLite or LMDB run failed\n");
        return false;
      }
      // The whole processes, syncs on only: the batch run (its check included) and its outputs
      // compared with ours; the sqlite3 shell on a script written ahead.
      ChildResult batch, shell;
      if (syncs && !set.wdconv.empty()) {
        batch = SpawnProcess({set.wdconv, "--batch", "", ""}, dir, nullptr);
        for (int i = 0; i < 4 && batch.ok; ++i) batch.ok = Digest(dir / Outputs[i]) == digests[i];
        RemoveOutputs(dir);
        // Written by a child, so that the parent stays small: a child's ru_maxrss includes the
        // parent's resident size at the fork.
        if (!Spawn({"--child", "script", dir.string(), "1"}).ok) return false;
        shell = SpawnProcess({"sqlite3", SqliteFile}, dir, (dir / ShellScript).c_str());
        RemoveOutputs(dir);
        if (!batch.ok || !shell.ok) {
          std::fprintf(stderr, "convert_bench: the batch run or the sqlite3 shell failed\n");
          return false;
        }
      }
      ChildResult* runs[] = {&ours, &direct, &floor, &sql, &lmdb, &batch, &shell};
      for (int c = 0; c < ContenderCount; ++c) {
        if (runs[c]->phases.empty()) continue;
        std::string key = Key(Contenders[c], syncs);
        for (auto& [phase, f] : runs[c]->phases) {
          if (c < 2) std::memcpy(f.ops, s.counted[key][phase].ops, sizeof f.ops);
          s.samples[key][phase].push_back(f);
        }
        s.maxrss[Contenders[c]].push_back(runs[c]->maxrssKiB);
      }
    }
  }
  RemoveOutputs(dir);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "--convert") == 0)
    return ConvertOnce(argv[2], !(argc >= 4 && std::strcmp(argv[3], "--no-cache") == 0));

  std::error_code ec;
  gSelf = fs::read_symlink("/proc/self/exe", ec).string();
  std::vector<long> sizes = {1000, 8000, 32767};
  Settings set;
  std::string wdsample = FindBuilt("wdsample");
  set.wdconv = FindBuilt("wdconv");
  std::string work;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    bool more = i + 1 < argc;
    if (a == "--sizes" && more) {
      sizes = ParseSizes(argv[++i]);
    } else if (a == "--reps" && more) {
      set.reps = std::atoi(argv[++i]);
    } else if (a == "--seed" && more) {
      set.seed = std::atol(argv[++i]);
    } else if (a == "--wdsample" && more) {
      wdsample = argv[++i];
    } else if (a == "--work" && more) {
      work = argv[++i];
    } else if (a == "--arena" && more) {
      set.arenaKiB = argv[++i];
    } else if (a == "--block" && more) {
      set.blockKiB = argv[++i];
    } else if (a == "--syncs" && more) {
      std::string m = argv[++i];
      if (m == "off")
        set.syncModes = {false};
      else if (m == "on")
        set.syncModes = {true};
      else if (m == "both")
        set.syncModes = {false, true};
      else
        sizes.clear();
    } else if (a == "--keep") {
      keep = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (sizes.empty() || set.reps < 1 || wdsample.empty()) {
    if (wdsample.empty()) std::fprintf(stderr, "convert_bench: wdsample not found\n");
    Usage();
    return 2;
  }
  if (work.empty()) {
    char tmpl[] = "/tmp/wdbench-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
      std::perror("mkdtemp");
      return 2;
    }
    work = tmpl;
  }

  ChildResult idle = Spawn({"--child", "idle"});
  if (set.wdconv.empty()) std::printf("  wdconv not found: no batch process row\n");
  std::printf(
      "convert_bench: %d repetitions per figure, seed %ld, data in %s, arena %s KiB,"
      " blocks %s KiB (0: the program's own)\n",
      set.reps, set.seed, work.c_str(), set.arenaKiB.c_str(), set.blockKiB.c_str());
  double idlePeak = idle.phases.count("total") == 1 ? idle.phases["total"].peakKiB : 0;
  std::printf("  peak KiB of a child that does nothing: %.0f (VmHWM), %.0f (ru_maxrss)\n", idlePeak,
              idle.maxrssKiB);
  PrintMachine(work, "start");
  std::vector<SizeResult> results;
  int rc = 0;
  for (long n : sizes) {
    SizeResult s;
    s.records = n;
    char folder[32];
    std::snprintf(folder, sizeof folder, "n%ld", n);
    if (!MeasureSize(s, fs::path(work) / folder, wdsample, set)) {
      rc = 1;
      break;
    }
    PrintSize(s, set.syncModes);
    std::fflush(stdout);
    results.push_back(std::move(s));
  }
  PrintMachine(work, "end");
  if (!results.empty()) PrintSummary(results, set.syncModes);
  if (!keep) fs::remove_all(work, ec);
  return rc;
}
