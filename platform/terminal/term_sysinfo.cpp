// The host's local date and time and the memory the process can still allocate.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/console_backend.h"

void SystemClock(ClockReading& r) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  r.hour = static_cast<uint8_t>(local.tm_hour);
  r.minute = static_cast<uint8_t>(local.tm_min);
  r.second = static_cast<uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  r.year = static_cast<uint16_t>(local.tm_year + 1900);
  r.month = static_cast<uint8_t>(local.tm_mon + 1);
  r.day = static_cast<uint8_t>(local.tm_mday);
}

namespace {

using Bytes = unsigned long long;
constexpr Bytes UnknownBytes = ~0ull;

// Headroom under a resource limit: the limit less what is in use (0 when over it).
Bytes Headroom(int resource, Bytes inUse) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UnknownBytes;
  Bytes cap = static_cast<Bytes>(limit.rlim_cur);
  return cap > inUse ? cap - inUse : 0;
}

// Address space and data segment in use, from /proc/self/statm (sizes in pages).
bool ProcessSizes(Bytes& addressSpace, Bytes& data) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return false;
  unsigned long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, dataPages = 0;
  int got = std::fscanf(f, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text, &lib,
                        &dataPages);
  std::fclose(f);
  if (got != 6) return false;
  Bytes page = static_cast<Bytes>(sysconf(_SC_PAGESIZE));
  addressSpace = size * page;
  data = dataPages * page;
  return true;
}

Bytes MemAvailableOfSystem() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return UnknownBytes;
  char line[256];
  Bytes result = UnknownBytes;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long kb = 0;
    if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
      result = kb * 1024ull;
      break;
    }
  }
  std::fclose(f);
  return result;
}

Bytes Smaller(Bytes a, Bytes b) { return a < b ? a : b; }

}  // namespace

// Free memory is what the process could still allocate: the smallest of the headroom under its
// address-space limit (RLIMIT_AS less the address space mapped now), the headroom under its
// data limit (RLIMIT_DATA less the data segment now) and the system's MemAvailable. A measure
// that cannot be read does not count; the result is capped at 0xFFFFFFFF.
uint32_t SystemFreeMemory() {
  Bytes addressSpace = 0, data = 0;
  Bytes free = MemAvailableOfSystem();
  if (ProcessSizes(addressSpace, data)) {
    free = Smaller(free, Headroom(RLIMIT_AS, addressSpace));
    free = Smaller(free, Headroom(RLIMIT_DATA, data));
  }
  return free > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(free);
}
