// Renders the final screen as plain terminal text, safe to call from a signal handler.
#include "platform/terminal/term_render.h"

#include "platform/console.h"

namespace {

// Per cell at most a colour change (under 20 bytes) and a glyph; per row a reset, a clear to
// the row's end and CR LF.
char buffer[ScreenCols * ScreenRows * (20 + GlyphTextCap) + ScreenRows * 12];

struct Out {
  size_t len;
  void Put(char c) {
    if (len < sizeof buffer) buffer[len++] = c;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Digit(int d) { Put(static_cast<char>('0' + d)); }
  void Glyph(const GlyphTable& glyphs, uint8_t c) {
    for (int i = 0; i < glyphs.len[c]; ++i) Put(glyphs.text[c][i]);
  }
};

void PutAttribute(Out& out, uint8_t attr, bool colour, bool sixteen) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  out.Put("\x1b[0");
  if (colour) {
    if ((fg & 8) && sixteen) {
      out.Put(";9");
    } else {
      out.Put((fg & 8) ? ";1;3" : ";3");
    }
    out.Digit(AnsiOfPc[fg & 7]);
    out.Put(";4");
    out.Digit(AnsiOfPc[bg]);
  } else {
    if (fg & 8) out.Put(";1");
    if (bg) out.Put(";7");
  }
  out.Put('m');
}

// Blanks at the end of a row on a black background need not be written.
int RowLength(const uint8_t* row) {
  int len = ScreenCols;
  while (len > 0) {
    const uint8_t* cell = row + 2 * (len - 1);
    bool blank = cell[0] == ' ' || cell[0] == 0 || cell[0] == 255;
    if (!blank || (cell[1] & 0x70) != 0) break;
    --len;
  }
  return len;
}

// Rows at the bottom that show nothing are not written.
int RowsShown(const uint8_t* cells) {
  int rows = ScreenRows;
  while (rows > 0 && RowLength(cells + (rows - 1) * ScreenCols * 2) == 0) --rows;
  return rows;
}

}  // namespace

const char* RenderFinalScreen(const uint8_t* cells, bool colour, bool sixteen,
                              const GlyphTable& glyphs, size_t& len) {
  Out out{0};
  int rows = RowsShown(cells);
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = cells + row * ScreenCols * 2;
    int length = RowLength(line);
    int current = -1;
    for (int col = 0; col < length; ++col) {
      uint8_t ch = line[2 * col], attr = line[2 * col + 1];
      if (attr != current) {
        PutAttribute(out, attr, colour, sixteen);
        current = attr;
      }
      out.Glyph(glyphs, ch);
    }
    out.Put("\x1b[0m\x1b[K\r\n");  // the rest of the row blank, whatever was there
  }
  len = out.len;
  return buffer;
}
