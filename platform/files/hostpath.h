// Host folders and files reached through directory descriptors, one name at a time: no host
// path is ever handed to the kernel whole, so no folder is out of reach for its length. Also
// the two things the file layer asks of a single entry in such a folder: create it anew without
// following whatever stands under its name, and lock an open file against other programs.
//
// On failure every function gives -1 (or false) with the host error in `err`; errno is not part
// of the interface. Descriptors are opened close-on-exec. Internal to the file layer: only
// platform/files/dosfile.cpp and its tests use it.
#pragma once

#include <sys/stat.h>

#include <cstddef>

// Opens the folder at the absolute host path `path` (no length limit) one component at a time
// and returns a descriptor for it (O_PATH: usable only as a starting point for *at calls).
int HostOpenFolder(const char* path, size_t len, int& err);
// Opens the folder `name` inside dirFd, following a symbolic link as a path would.
int HostOpenSubfolder(int dirFd, const char* name, int& err);

// Looks for the entries of folder dirFd whose names equal `name` (n bytes) ignoring ASCII case.
// Returns how many there are (-1 on a host error); the first one found is copied to `match`
// (capacity NAME_MAX + 1).
int HostCountCaseMatches(int dirFd, const char* name, size_t n, char* match, int& err);

// fstatat of an entry; `follow` follows a final symbolic link.
bool HostStatEntry(int dirFd, const char* name, bool follow, struct stat& st, int& err);

// Opens the existing entry `name` of dirFd with `flags` (O_RDWR or O_RDONLY) for the record
// operations: never blocking on a FIFO, never becoming the controlling terminal.
int HostOpenEntry(int dirFd, const char* name, int flags, int& err);

// Creates `name` in dirFd anew with `flags` (O_RDWR or O_WRONLY) and holds it locked. Whatever
// stands under the name is never written through: a symbolic link is removed, a regular file
// (perhaps one of several hard links) is removed once it has been opened for writing and found
// not in use by another program; a folder gives EISDIR, any other kind of entry EACCES, a file
// in use EWOULDBLOCK, each leaving the entry as it was.
int HostCreateAnew(int dirFd, const char* name, int flags, int& err);

// A descriptor kept with the identity of the file it was opened on, so that it is trusted (or
// closed) only while it still stands for that file: whoever closed the number meanwhile (a test
// that closes what a run left open) may have let it go to another file.
struct HostKeptFd {
  int fd;     // -1: none
  dev_t dev;
  ino_t ino;
};
// Keeps fd with the identity of its file; false (k untouched) when the host cannot say what it is.
bool HostKeep(int fd, HostKeptFd& k);
bool HostStillOn(const HostKeptFd& k);
// Closes a kept descriptor while it still stands for its file, and forgets it either way.
void HostCloseKept(HostKeptFd& k);

// Takes the advisory locks that mark the open file as in use by this program. False with
// EWOULDBLOCK when another program holds a lock on it; a file system that keeps no locks does
// not count as a refusal. `shared`: the locks of a reader (a descriptor open for reading only),
// which other readers' locks do not refuse and a writer's do.
bool HostLockFile(int fd, int& err, bool shared = false);
// A descriptor given to HostLockFile is about to be closed: it no longer counts as this
// program's lock (its number may come back for another file, or for the same file unlocked).
// HostCloseLocked forgets it and closes it.
void HostForgetLock(int fd);
void HostCloseLocked(int fd);
