// The block cache's routines for the file layer (platform/files/dosfile.cpp), which alone moves
// records through it, and its entries as the cache's own tests observe them: for platform/ and
// its tests only. What the cache is and what may be set from outside is in
// platform/files/blockcache.h.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/files/blockcache.h"

// Returned by CacheRead/CacheWrite when the cache does not serve this transfer: the file layer
// carries it out with direct host calls (after CacheSettle).
constexpr int CacheGoDirect = -1;

// Takes a descriptor opened for reading and writing into the cache. Returns its entry number
// (1 ...), or 0 when the file is to stay direct (cache switched off, table full, no size).
uint8_t CacheAttach(int fd);
// Forgets the entry and its blocks (dirty ones unwritten: flush first).
void CacheDetach(uint8_t entry);
// True while the entry's transfers go through the cache (not yet sent straight to the host).
bool CacheServes(uint8_t entry);

// Moves `want` bytes at byte `at`; `moved` receives what was moved (less at the end of the
// file). 0, a host errno, or CacheGoDirect.
int CacheRead(uint8_t entry, char* buf, size_t want, off_t at, size_t& moved);
int CacheWrite(uint8_t entry, const char* buf, size_t want, off_t at, size_t& moved);
// The common transfer, for the file layer's record transfer without bookkeeping: `want` bytes
// at byte `at` that lie within one block the entry holds now (and, for a write, within the
// space reserved ahead). True when moved, with the use order touched as CacheRead/CacheWrite
// touch it; false when nothing was done (CacheRead/CacheWrite then serve the transfer). A write
// that would change no byte of a clean block leaves the block clean and sets `same`.
bool CacheQuickRead(uint8_t entry, char* buf, size_t want, off_t at);
bool CacheQuickWrite(uint8_t entry, const char* buf, size_t want, off_t at, bool& same);
// CacheQuickWrite with the bytes put in place by the caller: the `want` bytes at `at` in the held
// block, to be filled at once; the cache stays busy (a signal waits) until CacheQuickWriteDone.
// nullptr, and nothing done, when CacheQuickWrite would not serve.
uint8_t* CacheQuickWriteBegin(uint8_t entry, size_t want, off_t at);
void CacheQuickWriteDone();
// CacheQuickRead with the bytes taken from the held block by the caller: the `want` bytes at
// `at`, all of them the file's (none past the block's fill), to be copied at once; the cache
// stays busy until CacheQuickReadDone. nullptr, and nothing done, otherwise.
const uint8_t* CacheQuickReadBegin(uint8_t entry, size_t want, off_t at);
void CacheQuickReadDone();
// Write-backs start the device on what they wrote (sync_file_range): set while closes sync.
void CacheStartWritesAfterWriteBack(bool on);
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

// The last write-back that failed since this was last asked (or CacheGoDirect's settle, a
// flush, an eviction for another file's transfer): the entry whose piece it was and the byte at
// which the host stopped taking it. False when none failed. Asking forgets it.
bool CacheTakeWriteBackFailure(uint8_t& entry, off_t& at);

// The cache's busy state, entered and left from outside, for the test program: an ending
// signal that arrives in between is kept and raised again when it is left, as one that
// arrives while a block is being changed.
void CacheBusyBegin();
void CacheBusyEnd();

// Blocks of the arena held by the entry, and how many of them are dirty.
int BlockCacheHeld(uint8_t entry, int* dirty);
