// Small screen and text helpers that the console, the driver and the error reports share.
#pragma once

#include <cstdint>

#include "platform/text.h"

// Writes at most 80 characters of the text at column x, row y of the window, in the current
// colours. A position off the window is not taken: the text goes where the cursor already is.
void WriteAt(TextArg text, int x, int y);
// Blanks row y of the window from column x to its right edge (the background colour shows) and
// leaves the cursor at x, y.
void ClearLineFrom(int x, int y);
// The driver's last word on a failure: the message (up to 255 characters) alone on row 25 of
// the whole screen in light grey on black, then the end of the program (exit code 0).
[[noreturn]] void FatalLine(TextArg message);
// FatalLine with a fixed text followed by a file name ("Could not open " + name).
[[noreturn]] void FatalLineFor(TextArg text, TextArg fileName);
// A text of n times c: empty for n of 0 or less, at most 255 long.
Text255 RepeatChar(char c, int n);
// The text with only the ASCII letters a-z in upper case; bytes 128-255 are left alone. Inline:
// every index key of the conversion passes through it.
inline Text255 UpperCase(TextArg text) {
  Text255 t;
  t.len = text.len;
  for (int i = 0; i < text.len; ++i) {
    char c = text.ch[i];
    t.ch[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return t;
}
