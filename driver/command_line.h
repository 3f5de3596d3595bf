// The converter's command line: interactive use, --help, --version and the batch run.
#pragma once

// The exit statuses the command line gives of its own; --help and --version give ExitNormally.
enum CommandLineStatus : int {
  ExitNoTerminal = 1,  // the dialogue cannot start: no terminal
  ExitUsageError = 2,  // arguments the program does not take
};

// Decides from the arguments what to do and does it; returns only with an exit status (the
// runs themselves end through ProgramExit).
int ConverterMain(int argc, char** argv);
