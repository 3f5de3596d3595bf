// Test-only build of the converter: the same run, with file-layer faults read from the
// environment variable WDCONV_FAULTS (for example "write:INDEX1.WD2:1:errno=28"), and the same
// command line.
#include <cstdio>
#include <cstdlib>

#include "driver/command_line.h"
#include "platform/stdfds.h"
#include "tests/support/fault_text.h"

int main(int argc, char** argv) {
  if (!OpenClosedStandardDescriptors()) return 1;
  const char* faults = std::getenv("WDCONV_FAULTS");
  if (faults != nullptr && *faults != '\0' && !FaultAddFromText(faults)) {
    std::fprintf(stderr, "wdconv_faulty: WDCONV_FAULTS does not parse: %s\n", faults);
    return 2;
  }
  return ConverterMain(argc, argv);
}
