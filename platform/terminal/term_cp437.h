// Code page 437 as Unicode, for the terminal back end and its tests.
#pragma once

#include <cstdint>

// The Unicode glyph of a screen byte, the control range included (0 shows as a blank).
char32_t Cp437ToUnicode(uint8_t c);
// The screen byte typed as a Unicode character: printable ASCII and 128-255 only; -1 when the
// code page has no such character.
int UnicodeToCp437(char32_t u);
