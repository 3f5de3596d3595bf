// Standard descriptors 0, 1 and 2 made sure of before a program opens anything: what would go
// to a closed stream goes to /dev/null, as the caller chose by closing it.
#include "platform/stdfds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// Opens /dev/null so that it lands on `fd`, the lowest closed descriptor: the lower ones are
// open by now. Any other number it gets means the call misbehaved; it is moved there.
bool OpenNullOn(int fd) {
  int got;
  do got = open("/dev/null", (fd == 0 ? O_RDONLY : O_WRONLY) | O_NOCTTY);
  while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  if (got == fd) return true;
  bool moved = dup2(got, fd) == fd;
  close(got);
  return moved;
}

}  // namespace

bool OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (!IsOpen(fd) && !OpenNullOn(fd)) return false;
  }
  return true;
}
