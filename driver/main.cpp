// The converter's entry: the real terminal, then the run. Command-line arguments are ignored.
#include "driver/dialogue.h"
#include "platform/console.h"

int main() {
  if (!ConsoleStartTerminal()) return 1;
  RunProgram();
}
