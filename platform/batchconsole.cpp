// The batch back end: keys from the caller's operator function, the screen's changes handed on
// as plain lines, no terminal, no sound, no waiting.
#include "platform/batchconsole.h"

#include "platform/console.h"
#include "platform/console_backend.h"

namespace {

struct BatchState {
  BatchKeySource keys;
  BatchLineSink lines;
  bool failureSeen;                          // a failure report has begun
  uint8_t handedOn[ScreenRows][ScreenCols];  // the characters last handed on, per row
};

BatchState batch;

const uint8_t* ScreenRow(int row) { return ScreenMemory() + (row - 1) * ScreenCols * 2; }

// The code page's line, block and frame glyphs.
bool IsFrameGlyph(uint8_t c) { return c >= 176 && c <= 223; }

// The screen's characters as plain text: frame glyphs and control bytes become blanks, any
// other glyph outside ASCII a question mark.
char PlainChar(uint8_t c) {
  if (c < 32 || IsFrameGlyph(c)) return ' ';
  if (c > 126) return '?';
  return static_cast<char>(c);
}

bool IsTextChar(uint8_t c) { return PlainChar(c) != ' '; }

// Whether the text at `col` goes on at col + step (-1 or +1): the next character is text too, or
// a single blank with text behind it. Two blanks or a frame glyph part one text from another.
bool TextGoesOn(const uint8_t* cells, int col, int step) {
  int next = col + step;
  if (next < 0 || next >= ScreenCols || !IsTextChar(cells[col * 2])) return false;
  if (IsTextChar(cells[next * 2])) return true;
  int after = next + step;
  return cells[next * 2] == ' ' && after >= 0 && after < ScreenCols && IsTextChar(cells[after * 2]);
}

// The first and last changed column of a row (0-based); false when nothing changed. The stretch
// is widened to the whole of the texts it touches, so that a new text that happens to begin or
// end like the one it replaces is still given whole, while a text added behind another after a
// wider gap (as the stages' progress texts are) is given alone.
bool ChangedStretch(const uint8_t* cells, const uint8_t* seen, int& first, int& last) {
  first = -1;
  for (int col = 0; col < ScreenCols; ++col) {
    if (cells[col * 2] == seen[col]) continue;
    if (first < 0) first = col;
    last = col;
  }
  if (first < 0) return false;
  while (TextGoesOn(cells, first, -1)) first -= IsTextChar(cells[(first - 1) * 2]) ? 1 : 2;
  while (TextGoesOn(cells, last, +1)) last += IsTextChar(cells[(last + 1) * 2]) ? 1 : 2;
  return true;
}

void HandOnRow(int row, bool failure) {
  const uint8_t* cells = ScreenRow(row);
  uint8_t* seen = batch.handedOn[row - 1];
  int first = 0;
  int last = 0;
  if (!ChangedStretch(cells, seen, first, last)) return;
  for (int col = 0; col < ScreenCols; ++col) seen[col] = cells[col * 2];
  char text[ScreenCols + 1];
  int len = 0;
  for (int col = first; col <= last; ++col) text[len++] = PlainChar(cells[col * 2]);
  while (len > 0 && text[len - 1] == ' ') --len;
  int start = 0;
  while (start < len && text[start] == ' ') ++start;
  text[len] = '\0';
  if (start < len) batch.lines(row, text + start, failure);
}

void HandOnScreen() {
  for (int row = 1; row <= ScreenRows; ++row) HandOnRow(row, batch.failureSeen);
}

// While the run goes well, a row comes out as soon as the cursor has left it, so the progress
// shows as the stages go; the presentation that marks the beginning of a failure report hands
// on the whole screen, which still shows the run before it. A report itself (boxes that scroll
// as they are written) comes out only when the program waits or ends.
void BatchPresent() {
  if (batch.failureSeen) return;
  if (ConsoleFailureShown()) {
    HandOnScreen();
    batch.failureSeen = true;
    return;
  }
  for (int row = 1; row <= ScreenRows; ++row) {
    if (row != ScreenCursorRow()) HandOnRow(row, false);
  }
}

uint8_t BatchReadKeyByte() {
  HandOnScreen();
  return batch.keys();
}

void BatchShutdown() { HandOnScreen(); }

// The screen is kept exactly as a colour display has it.
int BatchVideoMode() { return VideoColourText; }

const ConsoleBackend BatchBackend = {
    BatchPresent, BatchReadKeyByte, nullptr,          nullptr,       nullptr,
    nullptr,      SystemClock,      SystemFreeMemory, BatchShutdown, BatchVideoMode,
};

}  // namespace

void BatchConsoleStart(BatchKeySource keys, BatchLineSink lines) {
  ScreenReset();
  batch.keys = keys;
  batch.lines = lines;
  batch.failureSeen = false;
  for (int row = 1; row <= ScreenRows; ++row) {
    const uint8_t* cells = ScreenRow(row);
    for (int col = 0; col < ScreenCols; ++col) batch.handedOn[row - 1][col] = cells[col * 2];
  }
  ConsoleInstallBackend(&BatchBackend);
}

void BatchConsoleHandOn() { HandOnScreen(); }

void BatchConsoleRowText(int row, char (&text)[81]) {
  int len = 0;
  if (row >= 1 && row <= ScreenRows) {
    const uint8_t* cells = ScreenRow(row);
    for (int col = 0; col < ScreenCols; ++col) text[len++] = PlainChar(cells[col * 2]);
  }
  while (len > 0 && text[len - 1] == ' ') --len;
  text[len] = '\0';
}
