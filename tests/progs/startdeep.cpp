// Test-only launcher: enters a folder given by a host path of any length one component at a
// time (the host refuses a whole path beyond PATH_MAX), then runs a program there.
//   startdeep FOLDER PROGRAM [ARG...]
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startdeep FOLDER PROGRAM [ARG...]\n");
    return 2;
  }
  std::string path = argv[1];
  if (!path.empty() && path[0] == '/' && chdir("/") != 0) return 126;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string name = path.substr(i, j - i);
    if (!name.empty() && chdir(name.c_str()) != 0) {
      std::perror(name.c_str());
      return 126;
    }
    i = j + 1;
  }
  execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
