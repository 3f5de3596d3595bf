// The final screen as plain terminal text (glyphs and ANSI colour codes), written after the
// terminal is given back so that the last screen stays readable above the shell prompt.
// Internal to the terminal back end: platform/ and its tests include it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/terminal/term_glyphs.h"

// The ANSI colour number (0-7) of each of the PC's eight base colours (blue is 1 on the PC, 4
// in ANSI): for the drawing's colour pairs and the final screen alike.
constexpr short AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Renders the 4000 screen bytes into a static buffer, each row cleared to its end and ended by
// CR LF, and returns it (length in `len`). Blank rows at the bottom are left out, so that the
// prompt follows the last row that shows something. Uses no allocation and no library state,
// so the signal path may call it. `colour`: colour codes (bright as 90-97 when `sixteen`, else
// bold); otherwise bold and reverse only. Each screen byte is written as `glyphs` gives it.
const char* RenderFinalScreen(const uint8_t* cells, bool colour, bool sixteen,
                              const GlyphTable& glyphs, size_t& len);
