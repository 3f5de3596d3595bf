// The shared screen and text helpers: positioned writes, clearing a line, the fatal message
// line and repeated characters.
#include "console/helpers.h"

#include "platform/console.h"

namespace {
constexpr int WriteAtMax = 80;
}

void WriteAt(TextArg text, int x, int y) {
  ConGotoXY(x, y);  // ignored outside the window: the text is written from the cursor
  int count = text.len < WriteAtMax ? text.len : WriteAtMax;
  ConWrite(TextArg(text.ch, static_cast<size_t>(count)));
}

void ClearLineFrom(int x, int y) {
  ConGotoXY(x, y);
  ConClearEol();
}

[[noreturn]] void FatalLine(TextArg message) {
  ConsoleFailureFollows();
  ConWindow(1, 1, ScreenCols, ScreenRows);
  ConTextColor(LightGray);
  ConTextBackground(Black);
  ConGotoXY(1, ScreenRows);
  ConWrite(message);
  ConClearEol();
  ProgramExit(ExitNormally);
}

[[noreturn]] void FatalLineFor(TextArg text, TextArg fileName) {
  Text255 message = MakeText<255>(text);
  TextAppend(message, fileName);
  FatalLine(message);
}

Text255 RepeatChar(char c, int n) {
  Text255 t;
  t.len = 0;
  if (n > 255) n = 255;
  for (int i = 0; i < n; ++i) t.ch[t.len++] = c;
  return t;
}
