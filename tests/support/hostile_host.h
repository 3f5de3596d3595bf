// What a hostile host does to the program's files, for the tests that check it is survived: a
// child process that holds a lock on a file until it is told to let go, and chains of folders
// whose host path is longer than the host's PATH_MAX (made, entered, moved into and removed
// through folder descriptors, since no whole path of theirs can be handed to the host).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

// --- Locks held by another process ---------------------------------------------------------

enum class LockKind {
  Flock,                // flock(2), as flock(1) and shell scripts take it
  Record,               // a classic process-owned fcntl record lock, as lockf(3) takes it
  OpenFileDescription,  // an fcntl lock owned by the open file description
};

inline const char* LockKindName(LockKind k) {
  switch (k) {
    case LockKind::Flock: return "Flock";
    case LockKind::Record: return "Record";
    default: return "OpenFileDescription";
  }
}

// A child process that opens the file, takes an exclusive lock of the kind and keeps it until
// Release() (or the destructor) ends the child.
class LockHolder {
 public:
  LockHolder(const std::string& path, LockKind kind) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      int fd = open(path.c_str(), O_RDWR);
      char ok = (fd >= 0 && Lock(fd, kind)) ? 'L' : 'E';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char got = 0;
    locked_ = pid_ > 0 && read(ready[0], &got, 1) == 1 && got == 'L';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool Locked() const { return locked_; }
  void Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    locked_ = false;
  }

 private:
  static bool Lock(int fd, LockKind kind) {
    if (kind == LockKind::Flock) return flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    return fcntl(fd, kind == LockKind::Record ? F_SETLK : F_OFD_SETLK, &l) == 0;
  }

  pid_t pid_ = -1;
  bool locked_ = false;
};

// Whether some process holds a lock on the file that keeps this one from locking it, in either
// of the two lock families.
inline bool LockedByAnother(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  bool flocked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  struct flock l {};
  l.l_type = F_RDLCK;
  l.l_whence = SEEK_SET;
  bool recordLocked = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  close(fd);
  return flocked && recordLocked;
}

// --- Folders beyond PATH_MAX ----------------------------------------------------------------

// A chain of folders of 200-character names below `base`, long enough that `base` + "/" + the
// chain passes PATH_MAX. Rel() is the chain as a relative host path, Fd() a descriptor of its
// deepest folder.
class DeepFolder {
 public:
  explicit DeepFolder(const std::string& base) : base_(base) {
    int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    const std::string name(200, 'd');
    while (fd >= 0 && base.size() + rel_.size() <= PATH_MAX + 200) {
      if (!rel_.empty()) rel_ += '/';
      rel_ += name;
      mkdirat(fd, name.c_str(), 0755);
      int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
    }
    fd_ = fd;
  }
  ~DeepFolder() {
    if (fd_ >= 0) close(fd_);
    int top = open(base_.c_str(), O_RDONLY | O_DIRECTORY);
    if (top >= 0) RemoveTreeAt(top, std::string(200, 'd').c_str());
    if (top >= 0) close(top);
  }
  DeepFolder(const DeepFolder&) = delete;
  DeepFolder& operator=(const DeepFolder&) = delete;

  const std::string& Rel() const { return rel_; }
  std::string Absolute() const { return base_ + "/" + rel_; }
  int Fd() const { return fd_; }

  // Moves an entry between the deepest folder and an ordinary folder.
  bool MoveIn(const std::string& from, const std::string& name) const {
    return renameat(AT_FDCWD, from.c_str(), fd_, name.c_str()) == 0;
  }
  bool MoveOut(const std::string& name, const std::string& to) const {
    return renameat(fd_, name.c_str(), AT_FDCWD, to.c_str()) == 0;
  }

 private:
  static void RemoveTreeAt(int parent, const char* name) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd >= 0) {
      DIR* d = fdopendir(fd);
      std::vector<std::string> names;
      while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          names.push_back(e->d_name);
      }
      for (const std::string& n : names) {
        if (unlinkat(dirfd(d), n.c_str(), 0) != 0) RemoveTreeAt(dirfd(d), n.c_str());
      }
      if (d != nullptr)
        closedir(d);
      else
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
  }

  std::string base_;
  std::string rel_;
  int fd_ = -1;
};
