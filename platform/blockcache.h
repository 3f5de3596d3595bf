// The block cache beneath the record files: one fixed arena of equal blocks, shared by every
// file open for reading and writing, least recently used first (clean blocks before dirty
// ones), written back behind the writes. As DOS machines ran a disk cache beneath their
// programs, nothing above the file layer sees it: record transfers, sizes and closes behave as
// with direct host calls, only with far fewer of them.
//
// Only the file layer calls the Cache* routines. The last group is for tests and benchmarks.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Returned by CacheRead/CacheWrite when the cache does not serve this transfer: the file layer
// carries it out with direct host calls (after CacheSettle).
constexpr int kCacheGoDirect = -1;

// Takes a descriptor opened for reading and writing into the cache. Returns its entry number
// (1 ...), or 0 when the file is to stay direct (cache switched off, table full, no size).
uint8_t CacheAttach(int fd);
// Forgets the entry and its blocks (dirty ones unwritten: flush first).
void CacheDetach(uint8_t entry);
// True while the entry's transfers go through the cache (not yet sent straight to the host).
bool CacheServes(uint8_t entry);

// Moves `want` bytes at byte `at`; `moved` receives what was moved (less at the end of the
// file). 0, a host errno, or kCacheGoDirect.
int CacheRead(uint8_t entry, char* buf, size_t want, off_t at, size_t& moved);
int CacheWrite(uint8_t entry, const char* buf, size_t want, off_t at, size_t& moved);
// Writes the entry's dirty blocks and drops all its blocks, so that direct host calls see and
// make the file's true contents. 0 or a host errno.
int CacheSettle(uint8_t entry);
// A direct write reached byte `end`: the logical size follows.
void CacheNoteDirectWrite(uint8_t entry, off_t end);
// The file's logical size in bytes (what has been written, held or not).
off_t CacheLogicalSize(uint8_t entry);
// Writes the entry's dirty blocks and gives back its reservation beyond the logical size; the
// blocks stay held, clean. 0 or a host errno.
int CacheFlush(uint8_t entry);
// CacheFlush for every entry; the first error, if any.
int CacheFlushAll();

// Called by the program, not the file layer, once it has closed every file and before it
// reads them back: gives the memory of the arena's blocks back to the host, since none holds
// anything then. The arena stays where it is; a block used again later starts as zeros, which
// is how a block that was never used starts. True when released, false (nothing done) while a
// file is attached.
bool BlockCacheReleaseIdle();

// --- tests and benchmarks --------------------------------------------------------------------

// Files opened from now on use the cache (on: the default) or go straight to the host.
void BlockCacheSetEnabled(bool on);
bool BlockCacheEnabled();
// The arena's size and its block size (powers of two, at most 4 MiB and 1 MiB). Only while no
// file is attached; false otherwise or for sizes out of range.
bool BlockCacheConfigure(size_t arenaBytes, size_t blockBytes);

// Closes sync written files and created files' folders (on: the default, as the program runs).
void DosSetSyncOnClose(bool on);

// What the cache has done since the last reset, to observe it from tests.
struct BlockCacheStats {
  uint32_t loads;        // blocks read from the host
  uint32_t writeBacks;   // dirty pieces written to the host
  uint32_t evictions;    // blocks taken from one place for another
  uint32_t reservations; // space reserved ahead of writes
  uint32_t wentDirect;   // files switched to direct writes near a full disk
};
BlockCacheStats BlockCacheGetStats();
void BlockCacheResetStats();
// Blocks of the arena held by the entry, and how many of them are dirty.
int BlockCacheHeld(uint8_t entry, int* dirty);
