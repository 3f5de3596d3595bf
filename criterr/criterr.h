// The critical-error handler: a framed box that tells the operator what went wrong with a disk
// or device, and waits for Enter (retry, screen restored) or Esc (end of the program).
#pragma once

#include "platform/files/dosfile.h"

// Makes CriticalErrorHandler the file layer's critical-error hook and takes the screen from
// VideoSegment; runs once at start-up, after ConsoleInit.
void InstallCriticalErrorHandler();
// Shows the box for one critical error and returns when the operator presses Enter (the screen
// and cursor as they were); Esc ends the program with exit code 0, the box left on the screen.
void CriticalErrorHandler(const CriticalError& e);
