// Dropping a file's pages from the host's page cache and confirming that they are gone, so that
// a check reads back what the device returns. posix_fadvise(POSIX_FADV_DONTNEED) is only advice
// (it returns 0 when it dropped nothing), so residency is asked afterwards with mincore on a
// mapping of the file.
#include "platform/files/hostcache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>

namespace {

// Whether any page of the first `size` bytes of the file is in the page cache; true also when
// the host cannot tell. Asked a window of pages at a time, so nothing is allocated.
bool AnyPageResident(int fd, size_t size) {
  if (size == 0) return false;
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return true;
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  constexpr size_t Window = 512;  // pages asked at once
  unsigned char resident[Window];
  bool any = false;
  for (size_t at = 0; !any && at < size; at += Window * page) {
    size_t len = size - at < Window * page ? size - at : Window * page;
    if (mincore(static_cast<char*>(map) + at, len, resident) != 0) {
      any = true;
      break;
    }
    for (size_t i = 0; !any && i < (len + page - 1) / page; ++i) any = (resident[i] & 1) != 0;
  }
  munmap(map, size);
  return any;
}

}  // namespace

bool DosDropHostCopy(DosFile& f) {
  if (f.fd < 0) return false;
  struct stat st;
  if (fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Dirty pages cannot be dropped: a file that was not synced (the benchmark's runs without
  // syncs) keeps them, and the look below finds them resident. The file is not synced here:
  // that is its close's guarantee, and a sync here would hide a file that missed its own.
  if (posix_fadvise(f.fd, 0, 0, POSIX_FADV_DONTNEED) != 0) return false;
  return !AnyPageResident(f.fd, size_t(st.st_size));
}
