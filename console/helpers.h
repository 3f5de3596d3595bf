// The shared screen and text helpers every subsystem uses.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Moves the cursor to column x, row y of the current window and writes the text's first 80
// characters there in the current colours. A position outside the window leaves the cursor
// where it was, and the text is written from there.
void WriteAt(TextArg text, int x, int y);
// Moves the cursor to column x, row y and clears from there to the window's right edge in the
// current background colour; the cursor stays at x, y.
void ClearLineFrom(int x, int y);
// The whole screen as window, light grey on black, the message (at most 255 characters) at
// column 1 of row 25, the rest of the row cleared, and the end of the program with exit code 0.
[[noreturn]] void FatalLine(TextArg message);
// FatalLine with a fixed text followed by a file name ("Could not open " + name).
[[noreturn]] void FatalLineFor(TextArg text, TextArg fileName);
// n copies of c; n of 0 or less gives the empty text; at most 255.
Text255 RepeatChar(char c, int n);
// A copy with a-z turned into A-Z; every other character, 128-255 included, unchanged.
Text255 UpperCase(TextArg text);
