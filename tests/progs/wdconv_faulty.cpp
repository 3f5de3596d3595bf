// Test-only build of the converter: the same run and the same command line, with file-layer
// faults read from the environment variable WDCONV_FAULTS (for example
// "write:INDEX1.WD2:1:errno=28"). A fault with the effect `hold` stops the program at that
// operation, for what WDCONV_ON_HOLD says:
//   wait:W:R     write one byte to descriptor W, then wait for one byte on descriptor R (a test
//                holds the program there, at a precise point, while it does something else);
//   raise:N:FILE raise signal N inside the block cache's busy state, as a signal that arrives
//                while a block is being changed, appending "kept" to FILE when the handler
//                returned (the signal was kept) and "lost" when the busy state was left and the
//                program still runs.
// WDCONV_NOFILE=N limits the open descriptors to N before anything else (RLIMIT_NOFILE).
// WDCONV_CACHE=off switches the block cache off: every record transfer goes straight to the
// host (write-through), the run to compare a cached one with.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/command_line.h"
#include "platform/files/blockcache_internal.h"
#include "tests/support/faults.h"
#include "platform/stdfds.h"
#include "tests/support/fault_text.h"

namespace {

int gHoldWrite = -1, gHoldRead = -1;
int gRaiseSignal = 0;
const char* gMarkFile = nullptr;

void Mark(const char* word) {
  int fd = open(gMarkFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, word, std::strlen(word)) < 0) {}
  close(fd);
}

void OnHold() {
  if (gRaiseSignal != 0) {
    CacheBusyBegin();
    raise(gRaiseSignal);
    Mark("kept\n");
    CacheBusyEnd();
    Mark("lost\n");
    return;
  }
  char b = 'h';
  if (write(gHoldWrite, &b, 1) != 1) return;
  while (read(gHoldRead, &b, 1) < 0) {}
}

bool SetUpHold(const char* how) {
  if (how == nullptr || *how == '\0') return true;
  static char mark[4096];
  if (std::sscanf(how, "wait:%d:%d", &gHoldWrite, &gHoldRead) == 2) {
    FaultSetHoldHook(OnHold);
    return true;
  }
  if (std::sscanf(how, "raise:%d:%4095s", &gRaiseSignal, mark) == 2) {
    gMarkFile = mark;
    FaultSetHoldHook(OnHold);
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* limit = std::getenv("WDCONV_NOFILE")) {
    rlim_t n = std::strtoul(limit, nullptr, 10);
    struct rlimit lim = {n, n};
    setrlimit(RLIMIT_NOFILE, &lim);
  }
  if (!OpenClosedStandardDescriptors()) return 1;
  const char* faults = std::getenv("WDCONV_FAULTS");
  if (faults != nullptr && *faults != '\0' && !FaultAddFromText(faults)) {
    std::fprintf(stderr, "wdconv_faulty: WDCONV_FAULTS does not parse: %s\n", faults);
    return 2;
  }
  if (const char* cache = std::getenv("WDCONV_CACHE"); cache && std::strcmp(cache, "off") == 0)
    BlockCacheSetEnabled(false);
  if (!SetUpHold(std::getenv("WDCONV_ON_HOLD"))) {
    std::fprintf(stderr, "wdconv_faulty: WDCONV_ON_HOLD does not parse\n");
    return 2;
  }
  return ConverterMain(argc, argv);
}
