// The test build of the converter started as a script starts it and held at a precise point
// (a fault with `hold`, and WDCONV_ON_HOLD waiting on a pipe) while the test does something
// else, then let go on to its end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/no_terminal.h"

namespace e2e {

// Descriptor numbers the held program gets its two pipe ends on.
constexpr int HeldWriteFd = 10;
constexpr int HeldReadFd = 11;

// A converter of the test build started without a terminal (as RunWithoutTerminal starts
// one), stopped at its hold until Release.
struct HeldRun {
  pid_t pid = -1;
  int held = -1;     // reads the byte the program writes at its hold
  int release = -1;  // the byte written here lets it go on
  std::string outPath, errPath;

  // `env`: NAME=value entries added for the program (its WDCONV_FAULTS with a `hold` among
  // them).
  bool Start(const std::vector<std::string>& args, const std::string& cwd,
             const std::vector<std::string>& env) {
    int toTest[2], toProgram[2];
    if (pipe(toTest) != 0 || pipe(toProgram) != 0) return false;
    char outName[] = "/tmp/wdheld_out_XXXXXX";
    char errName[] = "/tmp/wdheld_err_XXXXXX";
    int outFd = mkstemp(outName), errFd = mkstemp(errName);
    outPath = outName;
    errPath = errName;
    pid = fork();
    if (pid == 0) {
      setsid();
      int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      dup2(toTest[1], HeldWriteFd);
      dup2(toProgram[0], HeldReadFd);
      if (chdir(cwd.c_str()) != 0) _exit(120);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::string how = "wait:" + std::to_string(HeldWriteFd) + ":" + std::to_string(HeldReadFd);
      setenv("WDCONV_ON_HOLD", how.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(Faulty.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(Faulty.c_str(), argv.data());
      _exit(121);
    }
    close(outFd);
    close(errFd);
    close(toTest[1]);
    close(toProgram[0]);
    held = toTest[0];
    release = toProgram[1];
    return pid > 0;
  }

  // Whether the program reached its hold within the time.
  bool WaitForHold(int timeoutMs = 30000) {
    pollfd p{held, POLLIN, 0};
    char b;
    return poll(&p, 1, timeoutMs) == 1 && read(held, &b, 1) == 1;
  }

  Ran Release() {
    char b = 'g';
    if (write(release, &b, 1) != 1) {}
    Ran r;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid)
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid = -1;
    r.out = FileText(outPath);
    r.err = FileText(errPath);
    return r;
  }

  ~HeldRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (held >= 0) close(held);
    if (release >= 0) close(release);
    if (!outPath.empty()) unlink(outPath.c_str());
    if (!errPath.empty()) unlink(errPath.c_str());
  }
};

}  // namespace e2e
