// The converter's command line: interactive use, --help, --version and the batch run.
#pragma once

// Decides from the arguments what to do and does it; returns only with an exit status (the
// runs themselves end through ProgramExit).
int ConverterMain(int argc, char** argv);
