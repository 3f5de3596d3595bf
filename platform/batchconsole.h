// The console back end of a batch run: no terminal at all. Keys come from a function that plays
// the operator; what the screen shows is handed on as plain text lines. Tones and pauses do
// nothing, so a batch run never waits.
#pragma once

#include <cstdint>

// Returns the next key byte, as KbdReadChar gives it (0 then the extended code).
using BatchKeySource = uint8_t (*)();
// Receives one changed stretch of a screen row (1-25) as text (frame and other non-text glyphs
// blanked, blanks trimmed at both ends, never empty); `failure` when it was shown after the
// program began a failure report (ConsoleFailureFollows).
using BatchLineSink = void (*)(int row, const char* text, bool failure);

// Installs the batch back end and resets the virtual screen. The screen is handed on to `lines`
// when the program waits for a key, when a failure report begins and at the end, and before a
// failure report also at each presentation, but for the cursor's row: every row that changed
// since it was last handed on gives its changed stretch, widened to whole texts (words parted by
// single blanks). The rows a program writes piece by piece or scrolls in between thus come out
// once, as they stand.
void BatchConsoleStart(BatchKeySource keys, BatchLineSink lines);

// Hands the screen on now, as at a wait for a key: for the end of a run, before the back end's
// own last hand-on.
void BatchConsoleHandOn();

// A screen row (1-25) as plain text, right blanks trimmed: what an operator reads there.
void BatchConsoleRowText(int row, char (&text)[81]);
