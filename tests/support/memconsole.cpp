// The memory console back end for tests: scripted keys, recorded tones, a settable clock and
// free memory, and the virtual screen read back cell by cell.
#include "tests/support/memconsole.h"

#include <cstdio>
#include <deque>

#include "platform/console.h"
#include "platform/console_backend.h"

namespace {

// Stands in for the real console in tests by keeping scripted input and recorded output in one
// shared record. The installed table hands the program functions that pop keys from the front of a
// queue, append tones and waits to a log, and answer clock and memory queries from stored values.
// Screen text takes no part in this record: it is read back from ScreenMemory(). MemConsoleStart
// has to come first in a test, because it empties the queue and the log and installs the table.
struct MemConsoleState {
  std::deque<uint8_t> keys;
  std::vector<SoundEvent> sounds;
  ClockReading clock;
  ClockReading nextClock;  // what the clock shows from its second reading on
  bool clockTicks;
  uint32_t freeMemory;
  bool colour;
};

MemConsoleState mem;

constexpr uint32_t DefaultFreeMemory = 512u * 1024u;

uint8_t MemReadKeyByte() {
  if (mem.keys.empty()) {
    std::fprintf(stderr,
                 "memory console: the key script ran dry (the program waited for a key "
                 "the test did not give)\n");
    // Control must not come back from here, as front() and pop_front() below need a non-empty
    // queue; a test's exit hook gets out by throwing.
    ProgramExit(KeysRanDry);
  }
  uint8_t key = mem.keys.front();
  mem.keys.pop_front();
  return key;
}

void MemSound(uint16_t hz) { mem.sounds.push_back({SoundOn, hz}); }
void MemNoSound() { mem.sounds.push_back({SoundOff, 0}); }
void MemDelay(uint16_t ms) { mem.sounds.push_back({SoundWait, ms}); }
void MemBell() { mem.sounds.push_back({SoundBell, 0}); }
void MemClock(ClockReading& r) {
  // The copy comes before the switch: with 23:59:59 set and 0:00:00 to follow, the first reading
  // gives 23:59:59 and later ones 0:00:00.
  r = mem.clock;
  if (mem.clockTicks) mem.clock = mem.nextClock;
}
uint32_t MemFreeMemory() { return mem.freeMemory; }
void MemShutdown() {}
int MemVideoMode() { return mem.colour ? VideoColourText : VideoMonoText; }

// Nothing to present: tests read the screen memory itself.
const ConsoleBackend MemBackend = {
    nullptr, MemReadKeyByte, MemSound,      MemNoSound,  MemDelay,
    MemBell, MemClock,       MemFreeMemory, MemShutdown, MemVideoMode,
};

bool OnScreen(int col, int row) {
  return col >= 1 && col <= ScreenCols && row >= 1 && row <= ScreenRows;
}

const uint8_t* Cell(int col, int row) {
  // A cell is two bytes, character then attribute. With 80 columns, column 3 of row 2 lies at (80
  // + 2) * 2 = 164. The position is not checked here, so callers do that first.
  return ScreenMemory() + ((row - 1) * ScreenCols + (col - 1)) * 2;
}

}  // namespace

void MemConsoleStart(bool colour) {
  ScreenReset();
  mem.keys.clear();
  mem.sounds.clear();
  mem.clock = ClockReading{0, 0, 0, 1990, 1, 1};
  mem.clockTicks = false;
  mem.freeMemory = DefaultFreeMemory;
  mem.colour = colour;
  ConsoleInstallBackend(&MemBackend);
}

void MemConsoleKeys(const std::string& bytes) {
  for (char c : bytes) mem.keys.push_back(static_cast<uint8_t>(c));
}

void MemConsoleExtKey(uint8_t extendedCode) {
  mem.keys.push_back(0);
  mem.keys.push_back(extendedCode);
}

size_t MemConsoleKeysLeft() { return mem.keys.size(); }

const std::vector<SoundEvent>& MemConsoleSounds() { return mem.sounds; }
void MemConsoleClearSounds() { mem.sounds.clear(); }

std::string MemConsoleRow(int row) {
  std::string text;
  if (row < 1 || row > ScreenRows) return text;
  for (int col = 1; col <= ScreenCols; ++col) text.push_back(static_cast<char>(*Cell(col, row)));
  return text;
}

uint8_t MemConsoleChar(int col, int row) { return OnScreen(col, row) ? Cell(col, row)[0] : 0; }
uint8_t MemConsoleAttr(int col, int row) { return OnScreen(col, row) ? Cell(col, row)[1] : 0; }

void MemConsoleSetClock(uint8_t hour, uint8_t minute, uint8_t second, uint16_t year, uint8_t month,
                        uint8_t day) {
  mem.clock = ClockReading{hour, minute, second, year, month, day};
  // Drops a change still pending from MemConsoleClockMovesTo, so a test that wants both calls this
  // one first.
  mem.clockTicks = false;
}

void MemConsoleClockMovesTo(uint8_t hour, uint8_t minute, uint8_t second, uint16_t year,
                            uint8_t month, uint8_t day) {
  mem.nextClock = ClockReading{hour, minute, second, year, month, day};
  mem.clockTicks = true;
}

void MemConsoleSetFreeMemory(uint32_t bytes) { mem.freeMemory = bytes; }
