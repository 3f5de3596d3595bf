// The final screen as plain terminal text (UTF-8 glyphs and ANSI colour codes), written after
// the terminal is given back so that the last screen stays readable above the shell prompt.
#pragma once

#include <cstddef>
#include <cstdint>

// Renders the 4000 screen bytes into a static buffer, 25 rows each cleared to its end and
// ended by CR LF, and returns it (length in `len`). Uses no allocation and no library state,
// so the signal path may call it. `colour`: colour codes (bright as 90-97 when `sixteen`,
// else bold); otherwise bold and reverse only.
const char* RenderFinalScreen(const uint8_t* cells, bool colour, bool sixteen, size_t& len);
