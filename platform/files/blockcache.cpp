// The block cache of the file layer: a fixed arena of blocks, a hash of (file, block number),
// one least-recently-used list across the files, write-behind with space reserved ahead, and
// the signal-safe write-out of every held record at the end of the program.
#include "platform/files/blockcache_internal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/files/dosfile.h"
#include "platform/files/dosfile_faults.h"
#include "platform/end_signals.h"

namespace {

constexpr size_t ArenaMax = size_t{4} << 20;
constexpr size_t BlockMin = size_t{4} << 10;
constexpr size_t BlockMax = size_t{1} << 20;
constexpr int MaxBlocks = static_cast<int>(ArenaMax / BlockMin);
constexpr int MaxEntries = 32;
constexpr int HashSize = 2048;   // a power of two, above MaxBlocks
constexpr int NearBlocks = 256;  // the blocks of a file's start are found by number, no hash
constexpr int16_t NoBlock = -1;
constexpr off_t FirstChunk = off_t{64} << 10;
constexpr off_t LastChunk = off_t{1} << 20;
// Space is reserved ahead only while the file system keeps this much free beyond the arena
// and the chunk; nearer to full, writes go straight to the host, which reports a full disk on
// the exact record.
constexpr unsigned long long FreeMargin = 32ull << 20;
constexpr off_t HostBlock = 4096;  // reservations are given back from here up
constexpr off_t OffMax = std::numeric_limits<off_t>::max();

struct Entry {
  bool used;
  bool direct;  // writes go straight to the host from now on
  int fd;
  dev_t dev;  // the host file, to see a second open of it
  ino_t ino;
  off_t logical;             // bytes written, held or not
  off_t host;                // bytes the host file has (never less than its size when attached)
  off_t reserved;            // host space known to be allocated below this byte
  off_t chunk;               // the next reservation's size
  off_t lastLoaded;          // the last block read from the host, to see reading in order
  int16_t hot;               // the block of its last transfer (check that it still holds it)
  int16_t near[NearBlocks];  // the block holding each of the first block numbers, or NoBlock
};

struct Block {
  int16_t entry;  // NoBlock: free
  int16_t hashNext;
  int16_t older, newer;  // the use list
  bool dirty;
  uint32_t dirtyLo, dirtyHi;  // bytes [lo, hi) of the block differ from the host
  uint32_t fill;  // bytes [0, fill) are the file's; the rest reads as zeros (a new block is
                  // not cleared ahead: writes in order never need it)
  off_t number;   // block number within the file
  uint64_t usedAt;  // the stamp of its last quick transfer
  bool noted;       // in gNoted: the use list has not yet taken that transfer
};

alignas(4096) uint8_t gArena[ArenaMax];
size_t gBlockBytes = size_t{64} << 10;
int gBlockShift = 16;
int gBlockCount = 32;  // 2 MiB
bool gEnabled = true;
bool gStartWrites = true;  // sync_file_range after each write-back

Entry gEntries[MaxEntries];
Block gBlocks[MaxBlocks];
int16_t gHash[HashSize];
int16_t gOldest = NoBlock, gNewest = NoBlock;
// A use of a block does not move it in the use list at once: the block is stamped and noted,
// and the list takes the noted blocks, in the order of their stamps, before anything reads it
// or takes a block out of its order (SettleUses: the search for a victim, Forget). A sequence
// of moves to the newest end leaves the moved blocks there in the order of their last moves, so
// the list comes out as if each use had moved its block, for the cost of one move per block
// used instead of one per transfer.
constexpr int MaxNoted = 64;
uint64_t gUseClock = 0;
int16_t gNoted[MaxNoted];
int gNotedCount = 0;
bool gReady = false;
BlockCacheStats gStats;

// Set while the cache's state is being changed; a signal that arrives then is acted on right
// after (see DosFlushAllForSignal).
volatile sig_atomic_t gBusy = 0;
volatile sig_atomic_t gPendingSignal = 0;

void EnterBusy() {
  gBusy = gBusy + 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void LeaveBusy() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gBusy = gBusy - 1;
  if (gBusy == 0 && gPendingSignal != 0) {
    int sig = gPendingSignal;
    gPendingSignal = 0;
    raise(sig);
  }
}

// Marks the cache busy for the lifetime of the object.
struct BusySection {
  BusySection() { EnterBusy(); }
  ~BusySection() { LeaveBusy(); }
};

uint8_t* BlockData(int b) { return gArena + static_cast<size_t>(b) * gBlockBytes; }

int HashOf(int entry, off_t number) {
  uint64_t k = static_cast<uint64_t>(number) * 0x9E3779B97F4A7C15ull +
               static_cast<uint64_t>(entry) * 0x85EBCA6Bull;
  return static_cast<int>((k >> 40) & (HashSize - 1));
}

void Unlink(int b) {
  Block& k = gBlocks[b];
  if (k.older != NoBlock)
    gBlocks[k.older].newer = k.newer;
  else
    gOldest = k.newer;
  if (k.newer != NoBlock)
    gBlocks[k.newer].older = k.older;
  else
    gNewest = k.older;
  k.older = k.newer = NoBlock;
}

void LinkNewest(int b) {
  Block& k = gBlocks[b];
  k.older = gNewest;
  k.newer = NoBlock;
  if (gNewest != NoBlock) {
    gBlocks[gNewest].newer = static_cast<int16_t>(b);
  } else {
    gOldest = static_cast<int16_t>(b);
  }
  gNewest = static_cast<int16_t>(b);
}

void LinkOldest(int b) {
  Block& k = gBlocks[b];
  k.newer = gOldest;
  k.older = NoBlock;
  if (gOldest != NoBlock) {
    gBlocks[gOldest].older = static_cast<int16_t>(b);
  } else {
    gNewest = static_cast<int16_t>(b);
  }
  gOldest = static_cast<int16_t>(b);
}

void MoveToNewest(int b) {
  if (gNewest == b) return;
  Unlink(b);
  LinkNewest(b);
}

// The noted blocks moved to the newest end of the use list, the least recently stamped first.
// Out of line and cold: it runs a few hundred times a run, the uses that note blocks hundreds of thousands.
__attribute__((noinline, cold)) void SettleUses() {
  for (int i = 1; i < gNotedCount; i++) {
    int16_t b = gNoted[i];
    int j = i;
    for (; j > 0 && gBlocks[gNoted[j - 1]].usedAt > gBlocks[b].usedAt; j--) gNoted[j] = gNoted[j - 1];
    gNoted[j] = b;
  }
  for (int i = 0; i < gNotedCount; i++) {
    gBlocks[gNoted[i]].noted = false;
    MoveToNewest(gNoted[i]);
  }
  gNotedCount = 0;
}

inline void SettleUsesIfNoted() {
  if (gNotedCount > 0) SettleUses();
}

// Block b is used now: it becomes the most recently used one.
inline void Touch(int b) {
  Block& k = gBlocks[b];
  k.usedAt = ++gUseClock;
  if (k.noted) return;
  k.noted = true;
  gNoted[gNotedCount++] = static_cast<int16_t>(b);
  if (gNotedCount == MaxNoted) SettleUses();
}

void Setup() {
  for (int h = 0; h < HashSize; h++) gHash[h] = NoBlock;
  gOldest = gNewest = NoBlock;
  gNotedCount = 0;
  for (int b = 0; b < MaxBlocks; b++) {
    gBlocks[b] = Block{NoBlock, NoBlock, NoBlock, NoBlock, false, 0, 0, 0, 0, 0, false};
    if (b < gBlockCount) LinkNewest(b);
  }
  gReady = true;
}

void EnsureReady() {
  if (!gReady) Setup();
}

int Find(int entry, off_t number) {
  if (number < NearBlocks) return gEntries[entry].near[number];
  for (int16_t b = gHash[HashOf(entry, number)]; b != NoBlock; b = gBlocks[b].hashNext)
    if (gBlocks[b].entry == entry && gBlocks[b].number == number) return b;
  return NoBlock;
}

void HashRemove(int b) {
  if (gBlocks[b].number < NearBlocks) {
    gEntries[gBlocks[b].entry].near[gBlocks[b].number] = NoBlock;
    return;
  }
  int16_t* link = &gHash[HashOf(gBlocks[b].entry, gBlocks[b].number)];
  while (*link != NoBlock && *link != b) link = &gBlocks[*link].hashNext;
  if (*link == b) *link = gBlocks[b].hashNext;
  gBlocks[b].hashNext = NoBlock;
}

void HashInsert(int b) {
  if (gBlocks[b].number < NearBlocks) {
    gEntries[gBlocks[b].entry].near[gBlocks[b].number] = static_cast<int16_t>(b);
    return;
  }
  int h = HashOf(gBlocks[b].entry, gBlocks[b].number);
  gBlocks[b].hashNext = gHash[h];
  gHash[h] = static_cast<int16_t>(b);
}

constexpr int RunMax = 64;    // blocks written back in one call
constexpr int ReadAhead = 4;  // blocks read in one call when a file is read in order

// The last write-back that failed: the entry (0: none since it was taken) and the byte at which
// the host stopped taking the piece.
uint8_t gFailedEntry = 0;
off_t gFailedAt = 0;

// Writes the pieces to the host from byte `at` on, as far as it takes them; 0 or its errno, with
// `at` then the byte where the host stopped.
int WritePieces(int fd, iovec* iov, int count, off_t& at) {
  while (count > 0) {
    ssize_t r = pwritev(fd, iov, count, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return ENOSPC;
    at += r;
    while (count > 0 && static_cast<size_t>(r) >= iov->iov_len) {
      r -= static_cast<ssize_t>(iov->iov_len);
      iov++;
      count--;
    }
    if (count > 0) {
      iov->iov_base = static_cast<uint8_t*>(iov->iov_base) + r;
      iov->iov_len -= static_cast<size_t>(r);
    }
  }
  return 0;
}

// Writes a dirty block's changed bytes, never past the logical size, together with the dirty
// blocks of the same file that continue them without a gap: one host call for a run of them.
int WriteBack(int b) {
  Block& k = gBlocks[b];
  if (!k.dirty) return 0;
  int e = k.entry;
  Entry& f = gEntries[e];
  int run[RunMax];
  int n = 0;
  run[n++] = b;
  // Back to the first block of the run, then forward to its last.
  int first = b;
  while (n < RunMax / 2 && gBlocks[first].dirtyLo == 0 && gBlocks[first].number > 0) {
    int prev = Find(e, gBlocks[first].number - 1);
    if (prev == NoBlock || !gBlocks[prev].dirty || gBlocks[prev].dirtyHi != gBlockBytes) break;
    first = prev;
    n++;
  }
  n = 0;
  for (int at = first; at != NoBlock && n < RunMax;) {
    run[n++] = at;
    if (gBlocks[at].dirtyHi != gBlockBytes) break;
    int next = Find(e, gBlocks[at].number + 1);
    if (next == NoBlock || !gBlocks[next].dirty || gBlocks[next].dirtyLo != 0) break;
    at = next;
  }
  iovec iov[RunMax];
  int pieces = 0;
  off_t from = (gBlocks[run[0]].number << gBlockShift) + gBlocks[run[0]].dirtyLo;
  off_t to = from;
  for (int i = 0; i < n; i++) {
    const Block& r = gBlocks[run[i]];
    off_t base = r.number << gBlockShift;
    off_t lo = base + r.dirtyLo;
    off_t hi = base + r.dirtyHi;
    if (hi > f.logical) hi = f.logical;
    if (hi <= lo) continue;
    iov[pieces].iov_base = BlockData(run[i]) + r.dirtyLo;
    iov[pieces].iov_len = static_cast<size_t>(hi - lo);
    pieces++;
    to = hi;
  }
  if (pieces > 0) {
    off_t stopped = from;
    if (int err = WritePieces(f.fd, iov, pieces, stopped)) {
      if (stopped > f.host) f.host = stopped;
      gFailedEntry = static_cast<uint8_t>(e + 1);
      gFailedAt = stopped;
      return err;
    }
    if (to > f.host) f.host = to;
    gStats.writeBacks++;
    // Only starts the device on these bytes, so that the sync at the close waits for less; it
    // guarantees nothing and its failure changes nothing (the sync at the close reports).
    if (gStartWrites && sync_file_range(f.fd, from, to - from, SYNC_FILE_RANGE_WRITE) != 0) {}
  }
  for (int i = 0; i < n; i++) gBlocks[run[i]].dirty = false;
  return 0;
}

void Forget(int b) {
  SettleUsesIfNoted();
  HashRemove(b);
  gBlocks[b].entry = NoBlock;
  gBlocks[b].dirty = false;
  Unlink(b);
  LinkOldest(b);
}

// A block to put a new one in: a free one, else the least recently used clean one among the
// older half of the blocks, else the least recently used one, written back first when dirty
// (none when `cleanOnly`). Clean blocks go before dirty ones; blocks in use now stay.
int Victim(int& err, bool cleanOnly) {
  SettleUsesIfNoted();
  err = 0;
  int window = gBlockCount / 2 > 0 ? gBlockCount / 2 : 1;
  int i = 0;
  for (int16_t b = gOldest; b != NoBlock && i < window; b = gBlocks[b].newer, i++) {
    if (gBlocks[b].entry == NoBlock) return b;
    if (!gBlocks[b].dirty) {
      gStats.evictions++;
      Forget(b);
      return b;
    }
  }
  if (cleanOnly || gOldest == NoBlock) return NoBlock;
  int b = gOldest;
  if ((err = WriteBack(b)) != 0) return NoBlock;
  gStats.evictions++;
  Forget(b);
  return b;
}

void Place(int b, int entry, off_t number) {
  Block& k = gBlocks[b];
  k.entry = static_cast<int16_t>(entry);
  k.number = number;
  k.dirty = false;
  k.fill = static_cast<uint32_t>(gBlockBytes);
  HashInsert(b);
  Touch(b);
}

// Copies n bytes of block b from byte `from` out; past its fill they are zeros.
void CopyOut(char* to, int b, size_t from, size_t n) {
  size_t fill = gBlocks[b].fill;
  size_t have = fill > from ? (fill - from < n ? fill - from : n) : 0;
  std::memcpy(to, BlockData(b) + from, have);
  if (have < n) std::memset(to + have, 0, n - have);
}

// Copies n bytes into block b at byte `at`, clearing what lies between its fill and them.
void CopyIn(int b, size_t at, const char* from, size_t n) {
  Block& k = gBlocks[b];
  if (at > k.fill) std::memset(BlockData(b) + k.fill, 0, at - k.fill);
  std::memcpy(BlockData(b) + at, from, n);
  if (at + n > k.fill) k.fill = static_cast<uint32_t>(at + n);
}

// Reads blocks `number` on into the given arena blocks from the host, zeros past its end. 0 or
// the host's errno.
int Load(int entry, off_t number, const int* blocks, int count) {
  const Entry& e = gEntries[entry];
  off_t base = number << gBlockShift;
  size_t total = gBlockBytes * static_cast<size_t>(count);
  size_t want = total;
  if (base + static_cast<off_t>(want) > e.host) {
    want = e.host > base ? static_cast<size_t>(e.host - base) : 0;
  }
  iovec iov[ReadAhead];
  size_t have = 0;
  while (have < want) {
    int pieces = 0;
    for (int i = static_cast<int>(have / gBlockBytes); i < count; i++) {
      size_t skip = i == static_cast<int>(have / gBlockBytes) ? have % gBlockBytes : 0;
      iov[pieces].iov_base = BlockData(blocks[i]) + skip;
      iov[pieces].iov_len = gBlockBytes - skip;
      pieces++;
    }
    ssize_t r = preadv(e.fd, iov, pieces, base + static_cast<off_t>(have));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    have += static_cast<size_t>(r);
  }
  for (int i = 0; i < count; i++) {
    size_t from = static_cast<size_t>(i) * gBlockBytes;
    if (have >= from + gBlockBytes) continue;
    size_t keep = have > from ? have - from : 0;
    std::memset(BlockData(blocks[i]) + keep, 0, gBlockBytes - keep);
  }
  if (want > 0) gStats.loads++;
  return 0;
}

// Blocks to read ahead of block `number` when the file is being read in order: those that
// follow it, are not held, hold host bytes, and find a clean place.
int ReadAheadPlaces(int entry, off_t number, int* blocks) {
  const Entry& e = gEntries[entry];
  int count = 1;
  // Only in an arena large enough that the newest blocks lie outside the eviction window.
  if (e.lastLoaded != number - 1 || gBlockCount < 4 * ReadAhead) return count;
  while (count < ReadAhead) {
    off_t next = number + count;
    if ((next << gBlockShift) >= e.host || Find(entry, next) != NoBlock) break;
    int err = 0;
    int b = Victim(err, true);
    if (b == NoBlock) break;
    blocks[count++] = b;
    Place(b, entry, next);  // held from now on, so that the next search passes it by
  }
  return count;
}

// The block that holds `number` of the entry, loaded when `load` (else zeroed). NoBlock with
// err set when a victim could not be written back or the load failed.
int Obtain(int entry, off_t number, bool load, int& err) {
  err = 0;
  int b = Find(entry, number);
  if (b != NoBlock) {
    Touch(b);
    return b;
  }
  b = Victim(err, false);
  if (b == NoBlock) return NoBlock;
  if (!load) {
    Place(b, entry, number);
    gBlocks[b].fill = 0;
    return b;
  }
  int blocks[ReadAhead];
  blocks[0] = b;
  Place(b, entry, number);
  int count = ReadAheadPlaces(entry, number, blocks);
  err = Load(entry, number, blocks, count);
  if (err != 0) {
    for (int i = 0; i < count; i++) Forget(blocks[i]);  // the blocks stay free
    return NoBlock;
  }
  gEntries[entry].lastLoaded = number + count - 1;
  Touch(b);
  return b;
}

// Direct read of the range with the held blocks laid over it: the fallback when a block cannot
// be loaded, so that a read error falls on the record as without the cache.
int ReadAround(int entry, char* buf, size_t want, off_t at, size_t& moved) {
  const Entry& e = gEntries[entry];
  moved = 0;
  while (moved < want) {
    ssize_t r = pread(e.fd, buf + moved, want - moved, at + static_cast<off_t>(moved));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;
    moved += static_cast<size_t>(r);
  }
  if (moved < want) std::memset(buf + moved, 0, want - moved);
  moved = want;
  for (off_t n = at >> gBlockShift; n <= (at + static_cast<off_t>(want) - 1) >> gBlockShift; n++) {
    int b = Find(entry, n);
    if (b == NoBlock) continue;
    off_t base = n << gBlockShift;
    off_t from = at > base ? at : base;
    off_t to = at + static_cast<off_t>(want);
    if (to > base + static_cast<off_t>(gBlockBytes)) to = base + static_cast<off_t>(gBlockBytes);
    off_t filled = base + static_cast<off_t>(gBlocks[b].fill);
    if (to > filled) to = filled;  // beyond its fill the host's bytes (none) are right
    if (to > from) {
      std::memcpy(buf + (from - at), BlockData(b) + (from - base), static_cast<size_t>(to - from));
    }
  }
  return 0;
}

int SettleEntry(int entry) {
  int first = 0;
  for (int b = 0; b < gBlockCount; b++) {
    if (gBlocks[b].entry != entry) continue;
    int err = WriteBack(b);
    if (err != 0 && first == 0) first = err;
    if (err == 0) Forget(b);
  }
  return first;
}

// Gives back the reserved space beyond the logical size (rounded up to a host block), keeping
// the file's size.
void GiveBackReservation(Entry& e) {
  off_t keep = (e.logical + HostBlock - 1) / HostBlock * HostBlock;
  if (keep < e.host) keep = e.host;
  if (e.reserved <= keep) return;
  if (fallocate(e.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, keep, e.reserved - keep) == 0)
    e.reserved = keep;
}

bool SpaceIsAmple(int fd, off_t chunk) {
  struct statvfs vfs;
  if (fstatvfs(fd, &vfs) != 0) return false;
  unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return freeBytes > FreeMargin + ArenaMax + static_cast<unsigned long long>(chunk);
}

// The most bytes this process may give a file (RLIMIT_FSIZE), read anew each time, since
// another program may change the limit while this one runs (prlimit).
off_t FileSizeLimit() {
  struct rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return OffMax;
  return lim.rlim_cur > static_cast<rlim_t>(OffMax) ? OffMax : static_cast<off_t>(lim.rlim_cur);
}

bool MeansNoRoom(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG || err == EOPNOTSUPP || err == ENOSYS;
}

// Near a full disk: the other files give back what they hold in reserve, this file's held
// records go to the host, and its writes go there directly from now on.
int GoDirect(int entry) {
  gStats.wentDirect++;
  for (int i = 0; i < MaxEntries; i++)
    if (i != entry && gEntries[i].used && !gEntries[i].direct) GiveBackReservation(gEntries[i]);
  gEntries[entry].direct = true;
  int err = SettleEntry(entry);
  // Its own reserve goes too: from now on the host meets a full disk where it would have
  // without the cache.
  if (err == 0) GiveBackReservation(gEntries[entry]);
  return err;
}

// Makes sure the host has room for the file up to byte `end` before a write is held for it.
// 0 when it has; CacheGoDirect when the file now goes direct; else an errno.
int Reserve(int entry, off_t end) {
  Entry& e = gEntries[entry];
  if (end <= e.reserved) return 0;
  off_t size = e.chunk > end - e.reserved ? e.chunk : end - e.reserved;
  int err = ENOSPC;
  FaultHit hit = FaultCheck(FaultReserve, TextArg("", 0));
  // Held records are written back later, by whatever write needs their block: one that passed
  // a file-size limit would fail there, far from its record. A file whose reservation would
  // pass the limit goes direct, so that the write that crosses it is the record's own.
  if (hit.hostErrno != 0) {
    err = hit.hostErrno;  // injected: the reservation itself failed so
  } else if (size > FileSizeLimit() - e.reserved) {
    err = EFBIG;
  } else if (SpaceIsAmple(e.fd, size)) {
    int r;
    do r = fallocate(e.fd, FALLOC_FL_KEEP_SIZE, e.reserved, size);
    while (r != 0 && errno == EINTR);
    err = r == 0 ? 0 : errno;
  }
  if (err == 0) {
    e.reserved += size;
    if (e.chunk < LastChunk) e.chunk *= 2;
    gStats.reservations++;
    return 0;
  }
  if (!MeansNoRoom(err)) return err;
  int settle = GoDirect(entry);
  return settle != 0 ? settle : CacheGoDirect;
}

// A second handle of this program opens a file the cache holds: the held records go to the
// host, the reservation beyond the records is given back, and both handles go straight to the
// host from then on, so that each sees what the other wrote and no close cuts the file to one
// handle's idea of its size. True when the file was held.
bool LetGoOfSameFile(const struct stat& st) {
  bool held = false;
  for (int i = 0; i < MaxEntries; i++) {
    Entry& e = gEntries[i];
    if (!e.used || e.dev != st.st_dev || e.ino != st.st_ino) continue;
    held = true;
    e.direct = true;
    if (SettleEntry(i) != 0) continue;  // what could not be written stays dirty for its close
    if (e.reserved > e.logical && ftruncate(e.fd, e.logical) != 0) {}
    e.reserved = 0;  // never truncated again: the other handle may lengthen the file
  }
  return held;
}

// Bytes [lo, hi) of the block now differ from the host: the dirty range widens to hold them.
void MarkDirty(Block& k, size_t lo, size_t hi) {
  uint32_t l = static_cast<uint32_t>(lo), h = static_cast<uint32_t>(hi);
  if (!k.dirty) {
    k.dirty = true;
    k.dirtyLo = l;
    k.dirtyHi = h;
    return;
  }
  if (l < k.dirtyLo) k.dirtyLo = l;
  if (h > k.dirtyHi) k.dirtyHi = h;
}

bool Valid(uint8_t entry) { return entry >= 1 && entry <= MaxEntries && gEntries[entry - 1].used; }

int FlushEntry(int entry) {
  int first = 0;
  for (int b = 0; b < gBlockCount; b++) {
    if (gBlocks[b].entry != entry || !gBlocks[b].dirty) continue;
    int err = WriteBack(b);
    if (err != 0 && first == 0) first = err;
  }
  if (first != 0) return first;
  Entry& e = gEntries[entry];
  if (e.reserved > e.logical) {
    if (ftruncate(e.fd, e.logical) != 0) return errno;
    e.reserved = e.logical;
  }
  return 0;
}

// The block of the entry's last transfer when it holds all `want` bytes at `at`, else NoBlock.
inline int HotBlock(int e, size_t want, off_t at) {
  int b = gEntries[e].hot;
  if (b == NoBlock) return NoBlock;
  const Block& k = gBlocks[b];
  if (k.entry != e || k.number != (at >> gBlockShift)) return NoBlock;
  if ((static_cast<size_t>(at) & (gBlockBytes - 1)) + want > gBlockBytes) return NoBlock;
  return b;
}

// The block that holds all `want` bytes at `at` of the entry now, else NoBlock; nothing is
// loaded or taken. A block of the file's start is found by its number at once; further on the
// block of the last transfer is looked at before the hash.
inline int HeldBlock(int e, size_t want, off_t at) {
  size_t blockBytes = gBlockBytes;
  if ((static_cast<size_t>(at) & (blockBytes - 1)) + want > blockBytes) return NoBlock;
  off_t number = at >> gBlockShift;
  if (number < NearBlocks) return gEntries[e].near[number];
  int b = gEntries[e].hot;
  if (b != NoBlock && gBlocks[b].number == number && gBlocks[b].entry == e) return b;
  return Find(e, number);
}

// The entry (0 ...) of a cache entry number whose transfers the cache serves, else -1.
inline int ServedEntry(uint8_t entry) {
  int e = entry - 1;
  if (e < 0 || e >= MaxEntries || !gEntries[e].used || gEntries[e].direct) return -1;
  return e;
}

}  // namespace

bool CacheQuickRead(uint8_t entry, char* buf, size_t want, off_t at) {
  int e = ServedEntry(entry);
  if (e < 0 || at < 0 || at + static_cast<off_t>(want) > gEntries[e].logical) return false;
  EnterBusy();
  int b = HeldBlock(e, want, at);
  if (b != NoBlock) {
    CopyOut(buf, b, static_cast<size_t>(at) & (gBlockBytes - 1), want);
    Touch(b);
    gEntries[e].hot = static_cast<int16_t>(b);
  }
  LeaveBusy();
  return b != NoBlock;
}

bool CacheQuickWrite(uint8_t entry, const char* buf, size_t want, off_t at, bool& same) {
  same = false;
  int e = ServedEntry(entry);
  off_t end = at + static_cast<off_t>(want);
  if (e < 0 || at < 0 || end > gEntries[e].reserved) return false;  // or space to reserve first
  EnterBusy();
  int b = HeldBlock(e, want, at);
  if (b != NoBlock) {
    Block& k = gBlocks[b];
    size_t inBlock = static_cast<size_t>(at) & (gBlockBytes - 1);
    // A clean block holds what the host holds: bytes written there again change nothing (a
    // header written back as it was read), and the file stays as synced as it was.
    same = !k.dirty && end <= gEntries[e].logical && inBlock + want <= k.fill &&
           std::memcmp(BlockData(b) + inBlock, buf, want) == 0;
    if (!same) {
      CopyIn(b, inBlock, buf, want);
      MarkDirty(k, inBlock, inBlock + want);
    }
    if (end > gEntries[e].logical) gEntries[e].logical = end;
    Touch(b);
    gEntries[e].hot = static_cast<int16_t>(b);
  }
  LeaveBusy();
  return b != NoBlock;
}

uint8_t* CacheQuickWriteBegin(uint8_t entry, size_t want, off_t at) {
  int e = ServedEntry(entry);
  off_t end = at + static_cast<off_t>(want);
  if (e < 0 || at < 0 || end > gEntries[e].reserved) return nullptr;
  EnterBusy();
  int b = HeldBlock(e, want, at);
  if (b == NoBlock) {
    LeaveBusy();
    return nullptr;
  }
  Block& k = gBlocks[b];
  size_t inBlock = static_cast<size_t>(at) & (gBlockBytes - 1);
  if (inBlock > k.fill) std::memset(BlockData(b) + k.fill, 0, inBlock - k.fill);
  if (inBlock + want > k.fill) k.fill = static_cast<uint32_t>(inBlock + want);
  MarkDirty(k, inBlock, inBlock + want);
  if (end > gEntries[e].logical) gEntries[e].logical = end;
  Touch(b);
  gEntries[e].hot = static_cast<int16_t>(b);
  return BlockData(b) + inBlock;
}

void CacheQuickWriteDone() { LeaveBusy(); }

const uint8_t* CacheQuickReadBegin(uint8_t entry, size_t want, off_t at) {
  int e = ServedEntry(entry);
  if (e < 0 || at < 0 || at + static_cast<off_t>(want) > gEntries[e].logical) return nullptr;
  EnterBusy();
  int b = HeldBlock(e, want, at);
  size_t inBlock = static_cast<size_t>(at) & (gBlockBytes - 1);
  if (b == NoBlock || inBlock + want > gBlocks[b].fill) {
    LeaveBusy();
    return nullptr;
  }
  Touch(b);
  gEntries[e].hot = static_cast<int16_t>(b);
  return BlockData(b) + inBlock;
}

void CacheQuickReadDone() { LeaveBusy(); }

void CacheStartWritesAfterWriteBack(bool on) { gStartWrites = on; }

uint8_t CacheAttach(int fd) {
  if (!gEnabled) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  BusySection busy;  // the first attach sets the cache up: a signal then waits for it
  EnsureReady();
  if (LetGoOfSameFile(st)) return 0;
  for (int i = 0; i < MaxEntries; i++) {
    if (gEntries[i].used) continue;
    Entry& e = gEntries[i];
    e.used = true;
    e.direct = false;
    e.fd = fd;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.logical = e.host = e.reserved = st.st_size;
    e.chunk = FirstChunk;
    e.lastLoaded = -2;
    e.hot = NoBlock;
    for (int16_t& b : e.near) b = NoBlock;
    return static_cast<uint8_t>(i + 1);
  }
  return 0;
}

void CacheDetach(uint8_t entry) {
  if (!Valid(entry)) return;
  BusySection busy;
  int e = entry - 1;
  for (int b = 0; b < gBlockCount; b++)
    if (gBlocks[b].entry == e) Forget(b);
  gEntries[e].used = false;
}

bool CacheServes(uint8_t entry) { return Valid(entry) && !gEntries[entry - 1].direct; }

int CacheRead(uint8_t entry, char* buf, size_t want, off_t at, size_t& moved) {
  moved = 0;
  if (at < 0 || !CacheServes(entry)) return CacheGoDirect;  // the host refuses at < 0
  BusySection busy;
  int e = entry - 1;
  off_t logical = gEntries[e].logical;
  if (at >= logical) return 0;
  if (static_cast<off_t>(want) > logical - at) want = static_cast<size_t>(logical - at);
  if (int b = HotBlock(e, want, at); b != NoBlock) {
    CopyOut(buf, b, static_cast<size_t>(at) & (gBlockBytes - 1), want);
    Touch(b);
    moved = want;
    return 0;
  }
  while (moved < want) {
    off_t pos = at + static_cast<off_t>(moved);
    off_t number = pos >> gBlockShift;
    size_t inBlock = static_cast<size_t>(pos - (number << gBlockShift));
    size_t n = gBlockBytes - inBlock;
    if (n > want - moved) n = want - moved;
    int err = 0;
    int b = Obtain(e, number, true, err);
    if (b == NoBlock) {
      size_t got = 0;
      int rerr = ReadAround(e, buf + moved, want - moved, pos, got);
      if (rerr != 0) return rerr;
      moved += got;
      return 0;
    }
    CopyOut(buf + moved, b, inBlock, n);
    gEntries[e].hot = static_cast<int16_t>(b);
    moved += n;
  }
  return 0;
}

int CacheWrite(uint8_t entry, const char* buf, size_t want, off_t at, size_t& moved) {
  moved = 0;
  if (at < 0 || !CacheServes(entry)) return CacheGoDirect;  // the host refuses at < 0
  BusySection busy;
  int e = entry - 1;
  off_t end = at + static_cast<off_t>(want);
  if (int r = Reserve(e, end)) return r;
  if (int b = HotBlock(e, want, at); b != NoBlock) {
    size_t inBlock = static_cast<size_t>(at) & (gBlockBytes - 1);
    CopyIn(b, inBlock, buf, want);
    MarkDirty(gBlocks[b], inBlock, inBlock + want);
    if (end > gEntries[e].logical) gEntries[e].logical = end;
    Touch(b);
    moved = want;
    return 0;
  }
  while (moved < want) {
    Entry& f = gEntries[e];
    off_t pos = at + static_cast<off_t>(moved);
    off_t number = pos >> gBlockShift;
    off_t base = number << gBlockShift;
    size_t inBlock = static_cast<size_t>(pos - base);
    size_t n = gBlockBytes - inBlock;
    if (n > want - moved) n = want - moved;
    // The block must be read first unless the write covers all the host has of it.
    off_t blockEnd = base + static_cast<off_t>(gBlockBytes);
    off_t hostEnd = f.host < blockEnd ? f.host : blockEnd;
    bool load = hostEnd > base && !(pos <= base && pos + static_cast<off_t>(n) >= hostEnd);
    int err = 0;
    int b = Obtain(e, number, load, err);
    if (b == NoBlock) {
      // The block cannot be read (or its place cannot be freed): this transfer goes direct.
      int settle = SettleEntry(e);
      moved = 0;
      return settle != 0 ? settle : CacheGoDirect;
    }
    CopyIn(b, inBlock, buf + moved, n);
    f.hot = static_cast<int16_t>(b);
    MarkDirty(gBlocks[b], inBlock, inBlock + n);
    moved += n;
    if (pos + static_cast<off_t>(n) > f.logical) f.logical = pos + static_cast<off_t>(n);
  }
  return 0;
}

int CacheSettle(uint8_t entry) {
  if (!Valid(entry)) return 0;
  BusySection busy;
  return SettleEntry(entry - 1);
}

void CacheNoteDirectWrite(uint8_t entry, off_t end) {
  if (!Valid(entry)) return;
  BusySection busy;
  Entry& e = gEntries[entry - 1];
  if (end > e.logical) e.logical = end;
  if (end > e.host) e.host = end;
  if (end > e.reserved) e.reserved = end;
}

off_t CacheLogicalSize(uint8_t entry) { return Valid(entry) ? gEntries[entry - 1].logical : 0; }

int CacheFlush(uint8_t entry) {
  if (!Valid(entry)) return 0;
  BusySection busy;
  return FlushEntry(entry - 1);
}

bool BlockCacheReleaseIdle() {
  for (const Entry& e : gEntries)
    if (e.used) return false;
  BusySection busy;
  // Detached files left no block behind (CacheDetach forgets them), so every block is free.
  for (int b = 0; b < gBlockCount; b++)
    if (gBlocks[b].entry != NoBlock) return false;
  // The arena is aligned to pages and a whole number of them: the host maps them to zeros.
  return madvise(gArena, sizeof gArena, MADV_DONTNEED) == 0;
}

// Runs in a signal handler, on state that no other code is changing: while the cache is busy
// (a block, an entry or the lists being changed, the set-up included) the signal is only
// remembered, and LeaveBusy raises it again as the cache is left, so that the handler runs anew
// on state that holds together. Otherwise it writes every dirty block with pwritev (through
// WriteBack) and, where a reservation stands beyond a file's records, takes the file's size
// with fstat and cuts the reservation off with ftruncate; nothing else, no allocation, no lock.
// fstat and ftruncate are on POSIX's list of async-signal-safe functions (as fdatasync is);
// pwritev is not on it. On this host it is safe all the same: the C library's pwritev is the
// bare system call (it takes no lock, touches no buffer or other state of the library and
// allocates nothing), so a handler that interrupts any code but the cache's own busy sections,
// which are excluded above, cannot meet it half-done.
bool DosFlushAllForSignal(int sig) {
  if (gBusy != 0) {
    gPendingSignal = sig;
    return false;
  }
  if (!gReady) return true;
  gBusy = 1;  // a second ending signal waits for this one, which ends the program
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (int b = 0; b < gBlockCount; b++) {
    if (gBlocks[b].entry != NoBlock && gBlocks[b].dirty) WriteBack(b);
  }
  // A record written directly may not have reached the logical size yet: the host's own size
  // is kept when larger.
  for (const Entry& e : gEntries) {
    if (!e.used || e.reserved <= e.logical) continue;
    struct stat st;
    if (fstat(e.fd, &st) != 0) continue;
    off_t keep = st.st_size > e.logical ? st.st_size : e.logical;
    if (e.reserved > keep && ftruncate(e.fd, keep) != 0) {}
  }
  return true;
}

// A failure goes unreported: the program is ending, and DOS too closed a program's files at its
// end without a word.
void DosFlushAll() {
  if (!gReady) return;
  BusySection busy;
  for (int i = 0; i < MaxEntries; i++) {
    if (gEntries[i].used) FlushEntry(i);
  }
}

namespace {

void WriteOutThenDefault(int sig) {
  if (!DosFlushAllForSignal(sig)) return;  // acts again right after the record being moved
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void DosWriteOutBeforeDefaultEndSignals() {
  signal(SIGXFSZ, SIG_IGN);  // past a file-size limit a write fails (EFBIG) as on a full disk
  for (int sig : EndSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = WriteOutThenDefault;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int other : EndSignals) sigaddset(&sa.sa_mask, other);  // one write-out, not two
    sigaction(sig, &sa, nullptr);
  }
}

void BlockCacheSetEnabled(bool on) { gEnabled = on; }

bool BlockCacheConfigure(size_t arenaBytes, size_t blockBytes) {
  for (const Entry& e : gEntries)
    if (e.used) return false;
  auto pow2 = [](size_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!pow2(arenaBytes) || !pow2(blockBytes) || blockBytes < BlockMin || blockBytes > BlockMax ||
      arenaBytes > ArenaMax || arenaBytes < blockBytes)
    return false;
  gBlockBytes = blockBytes;
  gBlockShift = 0;
  while ((size_t{1} << gBlockShift) < blockBytes) gBlockShift++;
  BusySection busy;
  gBlockCount = static_cast<int>(arenaBytes / blockBytes);
  Setup();
  return true;
}

bool CacheTakeWriteBackFailure(uint8_t& entry, off_t& at) {
  entry = gFailedEntry;
  at = gFailedAt;
  gFailedEntry = 0;
  return entry != 0;
}

void CacheBusyBegin() { EnterBusy(); }
void CacheBusyEnd() { LeaveBusy(); }

BlockCacheStats BlockCacheGetStats() { return gStats; }
void BlockCacheResetStats() { gStats = BlockCacheStats{}; }

int BlockCacheHeld(uint8_t entry, int* dirty) {
  int held = 0, d = 0;
  if (Valid(entry)) {
    for (int b = 0; b < gBlockCount; b++) {
      if (gBlocks[b].entry != entry - 1) continue;
      held++;
      if (gBlocks[b].dirty) d++;
    }
  }
  if (dirty != nullptr) *dirty = d;
  return held;
}
