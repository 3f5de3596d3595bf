// The converter's command line in the usual manner: no arguments starts the dialogue on the
// terminal; --help and --version print and end; --batch OLDPATH NEWPATH [--overwrite] converts
// without a terminal; anything else is a usage error (one line, then where to get help).
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "driver/batch.h"
#include "driver/dialogue.h"
#include "platform/console.h"

namespace {

constexpr const char* VersionLine =
    "wdconv 1.0 (data files of versions 2.0, 2.01 and 2.10 to 2.20)";

constexpr const char* UsageText =
    "Usage: wdconv\n"
    "       wdconv --batch OLDPATH NEWPATH [--overwrite]\n"
    "       wdconv --help | --version\n"
    "\n"
    "Converts the data files MASTER.WDX and SCR.WDX of versions 2.0, 2.01 and\n"
    "2.10 into MASTER.WD2, INDEX1.WD2, INDEX2.WD2 and SCR.WD2 of version 2.20.\n"
    "\n"
    "Without arguments it asks for the paths on a terminal of at least 80 x 25:\n"
    "the drive and path of the original files, then of the new files (an empty\n"
    "field is the current folder); then press Space. Esc cancels.\n"
    "\n"
    "  --batch OLDPATH NEWPATH  convert without a terminal; the paths are taken\n"
    "                           as typed into the two fields, with the same\n"
    "                           checks and messages; progress goes to standard\n"
    "                           output, failures to standard error, and a\n"
    "                           critical error is answered with Esc\n"
    "  --overwrite              with --batch: replace the four new files when\n"
    "                           they all exist already\n"
    "  --help                   show this help and exit\n"
    "  --version                show the version and exit\n"
    "\n"
    "Paths are DOS paths of at most 53 characters, in any case, with \\ or /\n"
    "between folders. Drives:\n"
    "  C:  the folder wdconv was started in (C:\\ is that folder)\n"
    "  Z:  the host's root /\n"
    "  X:  the folder named by WDCONV_DRIVE_X, for any letter X (it also\n"
    "      overrides C: and Z:)\n"
    "A relative path such as OLD means C:\\OLD\\. The new folder must exist.\n"
    "\n"
    "Exit status:\n"
    "  interactive  0 whenever the program ends by itself: done, cancelled, or\n"
    "               after a failure message; 1 when it cannot start on the\n"
    "               terminal\n"
    "  --batch      0 done; 1 stopped on a failure after it began; 2 INVALID\n"
    "               PATH, ORIGINAL FILES NOT FOUND, or another conversion\n"
    "               writing into the new folder (nothing was changed);\n"
    "               3 all four new files exist and --overwrite was not given\n"
    "               (nothing was changed)\n"
    "  2 for a usage error in either mode.\n";

int UsageError(const char* format, const char* arg) {
  std::fputs("wdconv: ", stderr);
  std::fprintf(stderr, format, arg);
  std::fputs("\nTry 'wdconv --help' for more information.\n", stderr);
  return ExitUsageError;
}

struct CommandLine {
  bool batch = false;
  bool overwrite = false;
  const char* operands[2] = {nullptr, nullptr};
  int operandCount = 0;
};

}  // namespace

int ConverterMain(int argc, char** argv) {
  CommandLine cl;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!optionsEnd && std::strcmp(arg, "--") == 0) {
      optionsEnd = true;
    } else if (!optionsEnd && std::strcmp(arg, "--help") == 0) {
      std::fputs(UsageText, stdout);
      return ExitNormally;
    } else if (!optionsEnd && std::strcmp(arg, "--version") == 0) {
      std::printf("%s\n", VersionLine);
      return ExitNormally;
    } else if (!optionsEnd && std::strcmp(arg, "--batch") == 0) {
      cl.batch = true;
    } else if (!optionsEnd && std::strcmp(arg, "--overwrite") == 0) {
      cl.overwrite = true;
    } else if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      return UsageError("unrecognized option '%s'", arg);
    } else if (cl.operandCount < 2) {
      cl.operands[cl.operandCount++] = arg;
    } else {
      return UsageError("extra operand '%s'", arg);
    }
  }
  if (!cl.batch) {
    if (cl.overwrite) return UsageError("%s goes only with --batch", "--overwrite");
    if (cl.operandCount > 0) {
      return UsageError(
          "unexpected operand '%s' (the paths are asked for; --batch takes them "
          "on the command line)",
          cl.operands[0]);
    }
    if (!ConsoleStartTerminal()) return ExitNoTerminal;
    RunProgram();
  }
  if (cl.operandCount < 2) return UsageError("%s needs OLDPATH and NEWPATH", "--batch");
  RunBatch(cl.operands[0], cl.operands[1], cl.overwrite);
}
