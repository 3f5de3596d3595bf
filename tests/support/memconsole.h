// The memory console back end, for tests: the screen read back cell by cell, keys from a
// script, tones recorded instead of played (tests never sleep), clock and free memory set by
// the test. A key script that runs dry ends the program through ProgramExit(KeysRanDry) after
// a clear line on standard error, so a test never hangs waiting for a key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console_backend.h"

// Installs the memory back end and resets the virtual screen (blank, attribute 7, whole-screen
// window, cursor 1,1), the key script, the sound log, the clock and the free memory.
void MemConsoleStart(bool colour = true);

// Appends key bytes to the script, as KbdReadChar will return them (0 then the extended code
// for extended keys).
void MemConsoleKeys(const std::string& bytes);
void MemConsoleExtKey(uint8_t extendedCode);  // appends 0 and the code
size_t MemConsoleKeysLeft();

enum SoundKind : uint8_t { SoundOn, SoundOff, SoundWait, SoundBell };
struct SoundEvent {
  SoundKind kind;
  uint16_t value;  // hz for SoundOn, ms for SoundWait, 0 otherwise
};
const std::vector<SoundEvent>& MemConsoleSounds();
void MemConsoleClearSounds();

std::string MemConsoleRow(int row);        // the 80 characters of a screen row (1-25)
uint8_t MemConsoleChar(int col, int row);  // screen coordinates, 1-based
uint8_t MemConsoleAttr(int col, int row);

void MemConsoleSetClock(uint8_t hour, uint8_t minute, uint8_t second, uint16_t year, uint8_t month,
                        uint8_t day);
// After its next reading the clock shows this instead (a clock that passes midnight between
// two readings shows which was read first).
void MemConsoleClockMovesTo(uint8_t hour, uint8_t minute, uint8_t second, uint16_t year,
                            uint8_t month, uint8_t day);
void MemConsoleSetFreeMemory(uint32_t bytes);
