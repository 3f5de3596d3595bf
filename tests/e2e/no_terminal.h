// Runs a built program the way a script does: no controlling terminal, standard input from
// /dev/null, standard output and standard error caught apart.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace e2e {

struct Ran {
  int status = -1;  // exit code; 128 + signal when killed; -1 when it could not run
  std::string out;
  std::string err;
};

inline std::string FileText(const std::string& path) {
  Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// Where the child's standard output goes: a file the test reads, the full device, or a pipe
// whose reader has gone before the child writes anything.
enum class StdoutTo { File, DevFull, ClosedPipe };

// `env` entries (NAME=value) are added to the test's own environment for the child;
// `addressSpaceKiB`, when not 0, limits its address space (RLIMIT_AS, as `ulimit -v` does),
// set in the child before the program is started; `inChild`, when given, runs in the child
// right before the program is started (to close descriptors, set other limits).
inline Ran RunWithoutTerminal(const std::string& program, const std::vector<std::string>& args,
                              const std::string& cwd, const std::vector<std::string>& env = {},
                              StdoutTo stdoutTo = StdoutTo::File, long addressSpaceKiB = 0,
                              const std::function<void()>& inChild = nullptr) {
  char outPath[] = "/tmp/wdnoterm_out_XXXXXX";
  char errPath[] = "/tmp/wdnoterm_err_XXXXXX";
  int outFd = mkstemp(outPath);
  int errFd = mkstemp(errPath);
  Ran r;
  if (outFd < 0 || errFd < 0) return r;
  int pipeFds[2] = {-1, -1};
  int gone[2] = {-1, -1};  // closed by the parent once the reader has gone
  if (stdoutTo == StdoutTo::ClosedPipe && (pipe(pipeFds) != 0 || pipe(gone) != 0)) return r;
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal to fall back on
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    if (stdoutTo == StdoutTo::DevFull) {
      dup2(open("/dev/full", O_WRONLY), 1);
    } else if (stdoutTo == StdoutTo::ClosedPipe) {
      close(pipeFds[0]);
      dup2(pipeFds[1], 1);
      close(gone[1]);
      char c;
      while (read(gone[0], &c, 1) > 0) {}
      close(gone[0]);
    } else {
      dup2(outFd, 1);
    }
    dup2(errFd, 2);
    if (chdir(cwd.c_str()) != 0) _exit(120);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (addressSpaceKiB > 0) {
      struct rlimit lim = {static_cast<rlim_t>(addressSpaceKiB) * 1024,
                           static_cast<rlim_t>(addressSpaceKiB) * 1024};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(122);
    }
    if (inChild) inChild();
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  if (pipeFds[0] >= 0) {
    close(pipeFds[0]);  // the reader goes before the child can write
    close(pipeFds[1]);
    close(gone[0]);
    close(gone[1]);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  close(outFd);
  close(errFd);
  r.out = FileText(outPath);
  r.err = FileText(errPath);
  unlink(outPath);
  unlink(errPath);
  return r;
}

}  // namespace e2e
