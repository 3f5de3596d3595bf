// The converter's command line in the usual manner: no arguments starts the dialogue on the
// terminal; --help and --version print and end; --batch OLDDIR NEWDIR [options] converts
// without a terminal; anything else is a usage error (one line, then where to get help).
#include "driver/command_line.h"

#include <cstdio>
#include <cstring>

#include "driver/batch.h"
#include "driver/dialogue.h"
#include "platform/console.h"
#include "platform/files/dosfile.h"
#include "wd_version.h"

namespace {

// The version and the source revision come from the build (wd_version.h).
constexpr const char* VersionFormat =
    "wdconv %s (revision %s): data files of versions 2.0, 2.01 and 2.10 to 2.20\n";

constexpr const char* UsageText =
    "Usage: wdconv\n"
    "       wdconv --batch OLDDIR NEWDIR [--overwrite] [--quiet] [--dos-paths]\n"
    "       wdconv --help | --version\n"
    "\n"
    "Converts MASTER.WDX and SCR.WDX (versions 2.0, 2.01, 2.10) into MASTER.WD2,\n"
    "INDEX1.WD2, INDEX2.WD2 and SCR.WD2 (version 2.20). Without arguments it asks\n"
    "for the paths on a terminal of at least 80 x 25; Esc cancels.\n"
    "\n"
    "  --batch OLDDIR NEWDIR  convert from the host folder OLDDIR into NEWDIR\n"
    "                         without a terminal (\"\" is the current folder);\n"
    "                         stages and a summary on standard output, refusals\n"
    "                         and failures on standard error\n"
    "  --overwrite            replace the four new files when all exist already\n"
    "  --quiet                print nothing but failures\n"
    "  --dos-paths            take OLDDIR and NEWDIR as DOS paths, as typed into\n"
    "                         the dialogue's fields\n"
    "  --help, --version      show this help, or the version, and exit\n"
    "\n"
    "The summary: \"wdconv: OLDDIR -> NEWDIR: N records converted, M deleted\n"
    "records left out, checked\": N records in use, as the converter's check of\n"
    "the new files confirmed them; M the old file's records less N. The record\n"
    "store's report, DBSTORE.ERR, goes into NEWDIR and to standard error.\n"
    "\n"
    "DOS paths (the fields, --dos-paths): at most 53 characters, \\ or / between\n"
    "folders; C: is the start folder, Z: the host's root /, any drive X: the\n"
    "folder named by WDCONV_DRIVE_X. The new folder must exist.\n"
    "\n"
    "Exit status: interactive, 0 whenever it ends by itself, 1 when it cannot\n"
    "start on the terminal, 2 for a usage error. With --batch:\n"
    "  0  done: the new files written and checked\n"
    "  1  a failure after the conversion began, or a line that was not written\n"
    "  2  a usage error, or a refusal before anything was touched\n"
    "  3  all four new files exist and --overwrite was not given\n";

int UsageError(const char* format, const char* arg) {
  std::fputs("wdconv: ", stderr);
  std::fprintf(stderr, format, arg);
  std::fputs("\nTry 'wdconv --help' for more information.\n", stderr);
  return ExitUsageError;
}

// The file layer keeps the drives' folder paths; a host that has no memory for them at the start
// ends the program here, before anything is touched, with its own line (the dialogue's status
// for a start that cannot be made, the batch run's for a refusal).
constexpr const char* NoMemoryToStart = "wdconv: not enough memory to start; nothing was changed\n";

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
      std::printf(VersionFormat, ProgramVersion, SourceRevision);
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
    if (!DosFilesInit()) {
      std::fputs(NoMemoryToStart, stderr);
      return ExitNoTerminal;
    }
    if (!ConsoleStartTerminal()) return ExitNoTerminal;
    RunProgram();
  }
  if (cl.operandCount < 2) return UsageError("%s needs OLDDIR and NEWDIR", "--batch");
  if (!DosFilesInit()) {
    std::fputs(NoMemoryToStart, stderr);
    return BatchRefused;
  }
  RunBatch(cl.operands[0], cl.operands[1], cl.options);
}
