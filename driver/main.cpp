// The converter's entry: the command line decides between the dialogue, the batch run and help.
#include "driver/command_line.h"

int main(int argc, char** argv) { return ConverterMain(argc, argv); }
