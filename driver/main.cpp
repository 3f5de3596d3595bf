// The converter's entry: standard descriptors made sure of first, then the command line decides
// between the dialogue, the batch run and help.
#include "driver/command_line.h"
#include "platform/stdfds.h"

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return ExitNoTerminal;
  return ConverterMain(argc, argv);
}
