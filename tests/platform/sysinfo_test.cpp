// The host clock and the free-memory measure of the terminal back end.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include <gtest/gtest.h>

#include "platform/console_backend.h"

namespace {

TEST(SystemClockTest, ReadsLocalTime) {
  std::time_t before = std::time(nullptr);
  ClockReading r{};
  SystemClock(r);
  std::tm local{};
  localtime_r(&before, &local);
  EXPECT_EQ(r.year, local.tm_year + 1900);
  EXPECT_EQ(r.month, local.tm_mon + 1);
  EXPECT_LE(r.hour, 23);
  EXPECT_LE(r.minute, 59);
  EXPECT_LE(r.second, 59);
  EXPECT_GE(r.day, 1);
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
    const unsigned long long headroom = 4ull << 20;
    rlimit lim{};
    lim.rlim_cur = static_cast<rlim_t>(dataPages) * sysconf(_SC_PAGESIZE) + headroom;
    lim.rlim_max = RLIM_INFINITY;
    if (getrlimit(RLIMIT_DATA, &lim) != 0) _exit(2);
    lim.rlim_cur = static_cast<rlim_t>(dataPages) * sysconf(_SC_PAGESIZE) + headroom;
    if (setrlimit(RLIMIT_DATA, &lim) != 0) _exit(2);
    uint32_t free = SystemFreeMemory();
    _exit(free <= headroom + (1u << 20) ? 0 : 1);  // a little slack for what the check itself takes
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the data limit was not taken into account";
}

}  // namespace
