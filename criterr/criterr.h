// The critical-error handler: a framed box that tells the operator what went wrong with a disk
// or device, and waits for Enter (retry, screen restored) or Esc (end of the program).
#pragma once

#include <cstdint>

#include "platform/dosfile.h"

void InstallCriticalErrorHandler();
void CriticalErrorHandler(const CriticalError& e);
void WriteCause(uint8_t code);
void WriteDiskError();
void WriteDeviceError();
