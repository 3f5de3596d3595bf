// The small interface between the shared virtual screen (platform/screen.cpp) and whatever
// presents it: a table of functions that the memory back end or the real terminal installs.
#pragma once

#include <cstdint>

#include "platform/console.h"

// The exit code of a program that waits for a key no back end can give: one read before any back
// end was started, or one past the end of a test's key script.
constexpr int KeysRanDry = 86;

// An entry may be null where the back end has nothing to do for it.
struct ConsoleBackend {
  void (*present)();               // show the 4000 bytes, window border included
  uint8_t (*readKeyByte)();        // waits for the next key byte (0 then the extended code)
  void (*sound)(uint16_t hz);      // speaker on at hz
  void (*noSound)();               // speaker off
  void (*delay)(uint16_t ms);      // timed pause (the screen is presented first)
  void (*bell)();                  // the console bell (character 7 written)
  void (*clock)(ClockReading& r);  // fills every field from the back end's clock
  uint32_t (*freeMemory)();        // bytes the program could still take
  void (*shutdown)();              // gives the terminal back; called once before the exit
  int (*videoMode)();              // a PcVideoMode
  void (*boundTypeAhead)() = nullptr;   // KbdBoundTypeAhead
  void (*refusalFollows)() = nullptr;   // SpkRefusalFollows
};

// Installs a back end (nullptr: none, the state before any start). The table must outlive it.
void ConsoleInstallBackend(const ConsoleBackend* backend);

// True once ConsoleFailureFollows has been called (ScreenReset clears it); it stays true after a
// critical error that was retried, which only the interactive program does.
bool ConsoleFailureShown();

// A run that gives exit statuses of its own (the batch run) installs a function that
// ProgramExit passes its code through first; nullptr: the code as given.
using ExitStatusFilter = int (*)(int code);
void ConsoleSetExitStatusFilter(ExitStatusFilter filter);

// Resets the virtual screen: blank in attribute 7, the whole screen as window, cursor at 1,1,
// current attribute 7, border 0, no failure shown.
void ScreenReset();

// The cursor in screen coordinates (1-based), for back ends that show it.
int ScreenCursorCol();
int ScreenCursorRow();

// The host's local date and time, and what the process can still allocate (term_sysinfo.cpp).
void SystemClock(ClockReading& r);
uint32_t SystemFreeMemory();
