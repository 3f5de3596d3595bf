// The converter's command line in the usual manner: no arguments starts the dialogue on the
// terminal; --help and --version print and end; --batch OLDDIR NEWDIR [options] converts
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
    "       wdconv --batch OLDDIR NEWDIR [--overwrite] [--quiet] [--dos-paths]\n"
    "       wdconv --help | --version\n"
    "\n"
    "Converts the data files MASTER.WDX and SCR.WDX of versions 2.0, 2.01 and\n"
    "2.10 into MASTER.WD2, INDEX1.WD2, INDEX2.WD2 and SCR.WD2 of version 2.20.\n"
    "\n"
    "Without arguments it asks for the paths on a terminal of at least 80 x 25:\n"
    "the drive and path of the original files, then of the new files (an empty\n"
    "field is the current folder); then press Space. Esc cancels.\n"
    "\n"
    "  --batch OLDDIR NEWDIR  convert without a terminal, from the host folder\n"
    "                         OLDDIR into the host folder NEWDIR (absolute or\n"
    "                         relative, \"\" is the current folder); one line\n"
    "                         per stage and a summary on standard output,\n"
    "                         refusals and failures on standard error\n"
    "  --overwrite            with --batch: replace the four new files when\n"
    "                         they all exist already\n"
    "  --quiet                with --batch: print nothing but failures\n"
    "  --dos-paths            with --batch: take OLDDIR and NEWDIR as DOS paths,\n"
    "                         as typed into the two fields (see below)\n"
    "  --help                 show this help and exit\n"
    "  --version              show the version and exit\n"
    "\n"
    "The summary of a batch run, in this fixed form:\n"
    "  wdconv: OLDDIR -> NEWDIR: N records converted, M deleted records left\n"
    "  out, checked\n"
    "N is the count of records in use, as the converter's own check of the new\n"
    "files confirmed it; M the old file's records less those. DBSTORE.ERR, the\n"
    "record store's report, goes into NEWDIR and to standard error.\n"
    "\n"
    "Paths in the fields (and with --dos-paths) are DOS paths of at most 53\n"
    "characters, in any case, with \\ or / between folders. Drives:\n"
    "  C:  the folder wdconv was started in (C:\\ is that folder)\n"
    "  Z:  the host's root /\n"
    "  X:  the folder named by WDCONV_DRIVE_X, for any letter X (it also\n"
    "      overrides C: and Z:)\n"
    "A relative path such as OLD means C:\\OLD\\. The new folder must exist.\n"
    "\n"
    "Exit status of the interactive program: 0 whenever it ends by itself\n"
    "(done, cancelled, or after a failure message); 1 when it cannot start on\n"
    "the terminal; 2 for a usage error.\n"
    "Exit status of --batch:\n"
    "  0  done: the new files are written and checked\n"
    "  1  a failure after the conversion began (the new files are incomplete),\n"
    "     or a line that could not be written to standard output or error\n"
    "  2  a usage error, or a refusal before anything was touched (a missing\n"
    "     or unusable folder or old file, an invalid path)\n"
    "  3  all four new files exist and --overwrite was not given (nothing was\n"
    "     changed)\n";

int UsageError(const char* format, const char* arg) {
  std::fputs("wdconv: ", stderr);
  std::fprintf(stderr, format, arg);
  std::fputs("\nTry 'wdconv --help' for more information.\n", stderr);
  return ExitUsageError;
}

struct CommandLine {
  bool batch = false;
  BatchOptions options = {false, false, false};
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
      cl.options.overwrite = true;
    } else if (!optionsEnd && std::strcmp(arg, "--quiet") == 0) {
      cl.options.quiet = true;
    } else if (!optionsEnd && std::strcmp(arg, "--dos-paths") == 0) {
      cl.options.dosPaths = true;
    } else if (!optionsEnd && arg[0] == '-' && arg[1] != '\0') {
      return UsageError("unrecognized option '%s'", arg);
    } else if (cl.operandCount < 2) {
      cl.operands[cl.operandCount++] = arg;
    } else {
      return UsageError("extra operand '%s'", arg);
    }
  }
  if (!cl.batch) {
    if (cl.options.overwrite) return UsageError("%s goes only with --batch", "--overwrite");
    if (cl.options.quiet) return UsageError("%s goes only with --batch", "--quiet");
    if (cl.options.dosPaths) return UsageError("%s goes only with --batch", "--dos-paths");
    if (cl.operandCount > 0) {
      return UsageError(
          "unexpected operand '%s' (the paths are asked for; --batch takes them "
          "on the command line)",
          cl.operands[0]);
    }
    if (!ConsoleStartTerminal()) return ExitNoTerminal;
    RunProgram();
  }
  if (cl.operandCount < 2) return UsageError("%s needs OLDDIR and NEWDIR", "--batch");
  RunBatch(cl.operands[0], cl.operands[1], cl.options);
}
