// The standard descriptors of a program that was started with some of them closed. Every
// program's main calls this first, before anything is opened: a closed 0, 1 or 2 would be the
// number the next open receives, and a data file on it would then get whatever the program
// writes to standard output or error.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed (0 for reading, 1 and 2 for
// writing). False when one of them cannot be opened: the program must then end at once with
// status 1, having touched nothing.
bool OpenClosedStandardDescriptors();
