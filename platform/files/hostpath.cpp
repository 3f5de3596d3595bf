// Host folders and files reached through directory descriptors, one name at a time; creating a
// file anew without following a link; the advisory locks that mark a file in use.
#include "platform/files/hostpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr int OpenBase = O_CLOEXEC | O_NOCTTY;

int OpenAt(int dirFd, const char* name, int flags, int& err, mode_t mode = 0) {
  int fd;
  do fd = openat(dirFd, name, flags | OpenBase, mode);
  while (fd < 0 && errno == EINTR);
  err = fd < 0 ? errno : 0;
  return fd;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

// The descriptors this program has locked, with the file each one was opened on. An entry
// whose descriptor has been closed since (or now stands for another file) no longer counts; an
// unused entry names no file (device 0, inode 0).
constexpr int OwnLocks = 64;
HostKeptFd gOwnLocks[OwnLocks];
int gOwnLockNext = 0;

void RememberOwnLock(int fd) {
  HostKeptFd kept;
  if (!HostKeep(fd, kept)) return;
  int slot = -1;
  for (int i = 0; i < OwnLocks && slot < 0; i++)
    if (gOwnLocks[i].fd == fd || !HostStillOn(gOwnLocks[i])) slot = i;
  if (slot < 0) slot = gOwnLockNext++ % OwnLocks;
  gOwnLocks[slot] = kept;
}

// Whether another descriptor of this program, locked before, is open on the same file.
bool LockedByThisProgram(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  for (const HostKeptFd& l : gOwnLocks)
    if (l.fd != fd && l.dev == st.st_dev && l.ino == st.st_ino && HostStillOn(l)) return true;
  return false;
}

}  // namespace

bool HostKeep(int fd, HostKeptFd& k) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return false;
  k = HostKeptFd{fd, st.st_dev, st.st_ino};
  return true;
}

bool HostStillOn(const HostKeptFd& k) {
  struct stat st;
  return k.fd >= 0 && fstat(k.fd, &st) == 0 && st.st_dev == k.dev && st.st_ino == k.ino;
}

void HostCloseKept(HostKeptFd& k) {
  if (HostStillOn(k)) close(k.fd);
  k.fd = -1;
}

int HostOpenFolder(const char* path, size_t len, int& err) {
  if (len == 0 || path[0] != '/') {
    err = ENOENT;
    return -1;
  }
  int fd = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY, err);
  char component[NAME_MAX + 1];
  size_t i = 1;
  while (fd >= 0 && i < len) {
    size_t j = i;
    while (j < len && path[j] != '/') j++;
    size_t n = j - i;
    if (n > NAME_MAX) {
      CloseKeepingErrno(fd);
      err = ENAMETOOLONG;
      return -1;
    }
    if (n > 0 && !(n == 1 && path[i] == '.')) {
      std::memcpy(component, path + i, n);
      component[n] = '\0';
      int next = HostOpenSubfolder(fd, component, err);
      close(fd);
      fd = next;
    }
    i = j + 1;
  }
  return fd;
}

int HostOpenSubfolder(int dirFd, const char* name, int& err) {
  return OpenAt(dirFd, name, O_PATH | O_DIRECTORY, err);
}

int HostCountCaseMatches(int dirFd, const char* name, size_t n, char* match, int& err) {
  int fd = OpenAt(dirFd, ".", O_RDONLY | O_DIRECTORY, err);
  if (fd < 0) return -1;
  int matches = 0;
  err = 0;
  // 16 KiB of the stack: the scan runs beneath a file operation, never in a signal handler.
  alignas(8) char entries[16384];
  for (;;) {
    ssize_t got = getdents64(fd, entries, sizeof entries);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    for (ssize_t off = 0; off < got;) {
      auto* ent = reinterpret_cast<struct dirent64*>(entries + off);
      off += ent->d_reclen;
      size_t len = std::strlen(ent->d_name);
      if (!SameIgnoringCase(ent->d_name, len, name, n)) continue;
      if (++matches == 1) std::memcpy(match, ent->d_name, len + 1);
    }
  }
  close(fd);
  return err != 0 ? -1 : matches;
}

bool HostStatEntry(int dirFd, const char* name, bool follow, struct stat& st, int& err) {
  if (fstatat(dirFd, name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0) {
    err = 0;
    return true;
  }
  err = errno;
  return false;
}

int HostOpenEntry(int dirFd, const char* name, int flags, int& err) {
  return OpenAt(dirFd, name, flags | O_NONBLOCK, err);
}

// Locks of both families are taken because Linux keeps them apart on local file systems: a
// program that holds a flock lock (flock(1), shell scripts, many daemons) does not see a
// record lock, and one that holds a record lock (lockf, fcntl: databases, file servers, DOS
// emulators, NFS clients on other machines) does not see a flock lock. The record lock is the
// open-file-description kind: it belongs to this descriptor, not to the process, so closing
// another descriptor of the same file never drops it. Both are released when the descriptor
// is closed. Neither waits: a file in use is refused at once. A lock that this program holds
// itself through another descriptor does not make the file in use, as DOS let one program open
// the same file more than once.
bool HostLockFile(int fd, int& err, bool shared) {
  int fl = fcntl(fd, F_GETFL);
  struct flock lock {};
  lock.l_type = (shared || (fl >= 0 && (fl & O_ACCMODE) == O_RDONLY)) ? F_RDLCK : F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however long it grows
  int r;
  do r = fcntl(fd, F_OFD_SETLK, &lock);
  while (r != 0 && errno == EINTR);
  bool inUse = r != 0 && (errno == EAGAIN || errno == EACCES);
  bool bothTaken = r == 0;
  if (!inUse) {
    do r = flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (r != 0 && errno == EINTR);
    inUse = r != 0 && errno == EWOULDBLOCK;
    bothTaken = bothTaken && r == 0;
  }
  if (inUse && !LockedByThisProgram(fd)) {
    err = EWOULDBLOCK;
    return false;
  }
  // Only a descriptor that holds both locks vouches for later opens of the same file; one let
  // in because this program holds the file, or on a file system without locks, holds none.
  if (bothTaken) RememberOwnLock(fd);
  err = 0;
  return true;
}

void HostForgetLock(int fd) {
  for (HostKeptFd& l : gOwnLocks)
    if (l.fd == fd) l = HostKeptFd{-1, 0, 0};
}

void HostCloseLocked(int fd) {
  HostForgetLock(fd);
  close(fd);
}

// The entry under the name is examined without following it. A regular file is opened for
// writing first, so that a file the host would not let us write (or that another program has
// locked) fails as an overwrite of it would; it is kept open and locked until the new file
// stands under the name, so that a second converter cannot slip in between.
int HostCreateAnew(int dirFd, const char* name, int flags, int& err) {
  struct stat st;
  int old = -1;
  if (HostStatEntry(dirFd, name, false, st, err)) {
    if (S_ISDIR(st.st_mode)) {
      err = EISDIR;
      return -1;
    }
    if (S_ISREG(st.st_mode)) {
      old = OpenAt(dirFd, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK, err);
      if (old < 0) return -1;
      if (!HostLockFile(old, err)) {
        HostCloseLocked(old);
        return -1;
      }
    } else if (!S_ISLNK(st.st_mode)) {
      err = EACCES;  // a FIFO, socket or device is never replaced
      return -1;
    }
    if (unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
      err = errno;
      if (old >= 0) HostCloseLocked(old);
      return -1;
    }
  } else if (err != ENOENT) {
    return -1;
  }
  int fd = OpenAt(dirFd, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW, err, 0666);
  if (fd >= 0 && !HostLockFile(fd, err)) {
    HostCloseLocked(fd);
    fd = -1;
  }
  if (old >= 0) {
    HostForgetLock(old);
    CloseKeepingErrno(old);
  }
  return fd;
}
