// How each screen byte (code page 437) is shown on this terminal: as its Unicode glyph in a
// UTF-8 locale; in any other locale through the terminal's line-drawing set, the locale's own
// character set or a plain ASCII stand-in, so that no byte reaches the terminal that its
// locale cannot show. Internal to the terminal back end: platform/ and its tests include it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class GlyphKind : uint8_t {
  Wide,         // the Unicode glyph, written in the locale's own character set
  LineDrawing,  // the terminal's alternate (line-drawing) character set, by its VT100 letter
  Ascii,        // a plain ASCII stand-in
};

constexpr size_t GlyphTextCap = 24;  // a glyph as output bytes: smacs, the letter, rmacs

struct GlyphTable {
  GlyphKind kind[256];
  char32_t wide[256];            // Wide: the glyph
  char letter[256];              // LineDrawing: the VT100 letter; Ascii: the stand-in
  char text[256][GlyphTextCap];  // the bytes that show it outside the screen library
  uint8_t len[256];
};

// Fills the table. `utf8`: the locale's character set is UTF-8 (every glyph Wide). Otherwise
// `acsc`, `smacs` and `rmacs` are the terminal's line-drawing capabilities (null when it has
// none), and the locale of LC_CTYPE decides which glyphs its character set holds.
void BuildGlyphTable(GlyphTable& t, bool utf8, const char* acsc, const char* smacs,
                     const char* rmacs);

// The ASCII stand-in of a screen byte (the table used where nothing better is there).
char AsciiStandIn(uint8_t c);
