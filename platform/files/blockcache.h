// The block cache beneath the record files: one fixed arena of equal blocks, shared by every
// file open for reading and writing, least recently used first (clean blocks before dirty
// ones), written back behind the writes. As DOS machines ran a disk cache beneath their
// programs, nothing above the file layer sees it: record transfers, sizes and closes behave as
// with direct host calls, only with far fewer of them.
//
// This header holds what the program calls once its files are closed, and what tests and
// benchmarks set and observe; the routines through which the file layer uses the cache are in
// platform/files/blockcache_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Called by the program, not the file layer, once it has closed every file and before it
// reads them back: gives the memory of the arena's blocks back to the host, since none holds
// anything then. The arena stays where it is; a block used again later starts as zeros, which
// is how a block that was never used starts. True when released, false (nothing done) while a
// file is attached.
bool BlockCacheReleaseIdle();

// Files opened from now on use the cache (on: the default) or go straight to the host.
void BlockCacheSetEnabled(bool on);
// The arena's size and its block size (powers of two, at most 4 MiB and 1 MiB). Only while no
// file is attached; false otherwise or for sizes out of range.
bool BlockCacheConfigure(size_t arenaBytes, size_t blockBytes);

// Closes sync written files and created files' folders (on: the default, as the program runs).
void DosSetSyncOnClose(bool on);

// What the cache has done since the last reset, to observe it from tests.
struct BlockCacheStats {
  uint32_t loads;         // blocks read from the host
  uint32_t writeBacks;    // dirty pieces written to the host
  uint32_t evictions;     // blocks taken from one place for another
  uint32_t reservations;  // space reserved ahead of writes
  uint32_t wentDirect;    // files switched to direct writes near a full disk
};
BlockCacheStats BlockCacheGetStats();
void BlockCacheResetStats();
