// The critical-error handler's own state and the routines that write the lines of its box: for
// criterr.cpp and its tests only; the rest of the system uses criterr/criterr.h.
#pragma once

#include <cstdint>

#include "criterr/criterr.h"
#include "platform/console.h"

// The text screen the box is drawn over, taken from VideoSegment.
extern uint8_t* ScreenImage;
// The copy of the screen while the box is shown, reserved once at start-up so that the handler
// never needs memory in the middle of a failed operation.
extern uint8_t SavedScreen[ScreenBytes];
// What the file layer handed over for the error being shown.
extern CriticalError Current;

// The cause's text for a critical code (CriticalCode, or the handler's own 13 for a damaged
// allocation table), "Unknown" for any other, and a line end.
void WriteCause(uint8_t code);
// The lines for an error on a disk drive: the drive, the code and its cause (from Current).
void WriteDiskError();
// The lines for an error elsewhere: a character device (reported as the printer) or the
// allocation table (from Current).
void WriteDeviceError();
