// The real terminal back end (in progress: not yet built).
#include <cstdio>

#include "platform/console.h"

bool ConsoleStartTerminal() {
  std::fprintf(stderr, "The terminal back end is not built yet.\n");
  return false;
}
