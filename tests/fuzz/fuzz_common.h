// Shared pieces of the fuzz targets: a loud failure that libFuzzer records as a crash, an
// exit hook that unwinds back into the target, and the clean-up of a run ended half-way.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Thrown by the exit hook: every end of the program comes back to the target this way.
struct FuzzProgramEnded {
  int code;
};

inline void FuzzThrowOnExit(int code) { throw FuzzProgramEnded{code}; }

// A broken property: say which, then abort so that libFuzzer keeps the input.
[[noreturn]] inline void FuzzFail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "\nFUZZ PROPERTY BROKEN: %s %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

#define FUZZ_CHECK(cond, detail)                 \
  do {                                           \
    if (!(cond)) FuzzFail(#cond, (detail));      \
  } while (0)

// A run that ended through the exit hook leaves the files it had open open (the handles are
// the stages' own). Closes every descriptor that refers to a path below `dir`.
inline void CloseDescriptorsBelow(const std::string& dir) {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return;
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || fd == own) continue;
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    if (std::strncmp(target, dir.c_str(), dir.size()) == 0) close(fd);
  }
  closedir(d);
}
