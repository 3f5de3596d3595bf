// The host clock and the free-memory measure of the terminal back end.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "platform/console_backend.h"

namespace {

using Reading = std::tuple<int, int, int, int, int, int>;  // year, month, day, h, m, s

Reading Of(const ClockReading& r) { return {r.year, r.month, r.day, r.hour, r.minute, r.second}; }

Reading LocalAt(std::time_t t) {
  std::tm l{};
  localtime_r(&t, &l);
  return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday,
          l.tm_hour,        l.tm_min,     l.tm_sec > 59 ? 59 : l.tm_sec};
}

// Sets the time zone for one test and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

// The reading is the local time of a moment between the two readings of the host clock around
// it. Zones far from UTC and on either side of it tell local time from UTC at every hour.
TEST(SystemClockTest, ReadsLocalTime) {
  for (const char* tz : {"UTC0", "<+13>-13", "<-11>11", "<+0530>-5:30"}) {
    TimeZone zone(tz);
    std::time_t before = std::time(nullptr);
    ClockReading r{};
    SystemClock(r);
    std::time_t after = std::time(nullptr);
    bool matches = false;
    for (std::time_t t = before; t <= after; ++t) matches = matches || Of(r) == LocalAt(t);
    EXPECT_TRUE(matches) << tz << ": read " << int(r.year) << "-" << int(r.month) << "-"
                         << int(r.day) << " " << int(r.hour) << ":" << int(r.minute) << ":"
                         << int(r.second);
  }
}

TEST(SystemFreeMemoryTest, IsSomethingAndNoMoreThanTheDataLimitAllows) {
  EXPECT_GT(SystemFreeMemory(), 19038u);
  // In a child, so that the lowered limit cannot hurt the test program itself.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    long pages = 0, dataPages = 0, dummy = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f || fscanf(f, "%ld %ld %ld %ld %ld %ld", &pages, &dummy, &dummy, &dummy, &dummy,
                     &dataPages) != 6) {
      _exit(2);
    }
    fclose(f);
    // The soft limit a few megabytes above the data in use; the hard limit stays as it is.
    const unsigned long long headroom = 4ull << 20;
    rlimit lim{};
    if (getrlimit(RLIMIT_DATA, &lim) != 0) _exit(2);
    lim.rlim_cur = static_cast<rlim_t>(dataPages) * sysconf(_SC_PAGESIZE) + headroom;
    if (setrlimit(RLIMIT_DATA, &lim) != 0) _exit(2);
    uint32_t free = SystemFreeMemory();
    // A little slack either way for what the check itself takes.
    if (free > headroom + (1u << 20)) _exit(1);
    if (free < headroom - (2u << 20)) _exit(3);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: the data limit was not taken into account; 3: less than the limit leaves";
}

}  // namespace
