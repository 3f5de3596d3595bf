// The virtual 80 x 25 text screen, the text window and cursor, and the console calls that pass
// through to the installed back end (keys, speaker, clock, memory, program end).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/files/dosfile.h"

namespace {

struct ScreenState {
  uint8_t cells[ScreenBytes];
  int winLeft, winTop, winRight, winBottom;  // screen coordinates, inclusive
  int curCol, curRow;                        // screen coordinates
  uint8_t attr;
  uint8_t border;
};

ScreenState screen;
const ConsoleBackend* backend = nullptr;
ProgramExitHook exitHook = nullptr;
ExitStatusFilter statusFilter = nullptr;
bool failureShown = false;

// Zero-initialised globals would show a screen of NULs in attribute 0; start as a blank screen.
struct ScreenStarter {
  ScreenStarter() { ScreenReset(); }
} screenStarter;

uint8_t* CellAt(int col, int row) {
  return &screen.cells[((row - 1) * ScreenCols + (col - 1)) * 2];
}

void BlankCells(int col, int row, int count) {
  uint8_t* cell = CellAt(col, row);
  for (int i = 0; i < count; ++i) {
    cell[2 * i] = ' ';
    cell[2 * i + 1] = screen.attr;
  }
}

int WindowWidth() { return screen.winRight - screen.winLeft + 1; }

void ScrollWindowUp() {
  int width = WindowWidth();
  for (int row = screen.winTop; row < screen.winBottom; ++row) {
    std::memmove(CellAt(screen.winLeft, row), CellAt(screen.winLeft, row + 1), width * 2);
  }
  BlankCells(screen.winLeft, screen.winBottom, width);
}

void LineFeed() {
  if (screen.curRow < screen.winBottom) {
    ++screen.curRow;
  } else {
    ScrollWindowUp();
  }
}

// What the program writes while it works (progress counts) is shown within this long, not
// only at the next wait for a key or pause.
constexpr long long PresentIntervalMs = 50;
long long lastPresentMs = 0;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

void PresentNow() {
  if (!backend || !backend->present) return;
  backend->present();
  lastPresentMs = NowMs();
}

void PresentIfDue() {
  if (backend && backend->present && NowMs() - lastPresentMs >= PresentIntervalMs) PresentNow();
}

}  // namespace

// --- Back-end table and state -------------------------------------------------------------

void ConsoleInstallBackend(const ConsoleBackend* b) { backend = b; }

void ScreenReset() {
  screen.attr = LightGray;
  screen.border = Black;
  screen.winLeft = 1;
  screen.winTop = 1;
  screen.winRight = ScreenCols;
  screen.winBottom = ScreenRows;
  for (int row = 1; row <= ScreenRows; ++row) BlankCells(1, row, ScreenCols);
  screen.curCol = 1;
  screen.curRow = 1;
  failureShown = false;
}

int ScreenCursorCol() { return screen.curCol; }
int ScreenCursorRow() { return screen.curRow; }

// --- Screen -------------------------------------------------------------------------------

uint8_t* ScreenMemory() { return screen.cells; }

uint8_t* ScreenAtSegment(uint16_t segment) {
  bool textScreen = segment == MonoTextSegment || segment == ColourTextSegment;
  return textScreen ? screen.cells : nullptr;
}

void ConWindow(int x1, int y1, int x2, int y2) {
  if (x1 < 1 || y1 < 1 || x2 > ScreenCols || y2 > ScreenRows || x1 > x2 || y1 > y2) return;
  screen.winLeft = x1;
  screen.winTop = y1;
  screen.winRight = x2;
  screen.winBottom = y2;
  screen.curCol = x1;
  screen.curRow = y1;
}

void ConClearWindow() {
  for (int row = screen.winTop; row <= screen.winBottom; ++row) {
    BlankCells(screen.winLeft, row, WindowWidth());
  }
  screen.curCol = screen.winLeft;
  screen.curRow = screen.winTop;
}

void ConClearEol() {
  BlankCells(screen.curCol, screen.curRow, screen.winRight - screen.curCol + 1);
}

void ConGotoXY(int x, int y) {
  if (x < 1 || y < 1 || x > WindowWidth() || y > screen.winBottom - screen.winTop + 1) return;
  screen.curCol = screen.winLeft + x - 1;
  screen.curRow = screen.winTop + y - 1;
}

int ConWhereX() { return screen.curCol - screen.winLeft + 1; }
int ConWhereY() { return screen.curRow - screen.winTop + 1; }

void ConTextColor(uint8_t fg) {
  screen.attr = static_cast<uint8_t>((screen.attr & 0x70) | (fg & 0x0F));
}
void ConTextBackground(uint8_t bg) {
  screen.attr = static_cast<uint8_t>((screen.attr & 0x8F) | ((bg & 0x07) << 4));
}
uint8_t ConTextAttr() { return screen.attr; }
void ConSetTextAttr(uint8_t attr) { screen.attr = attr; }

namespace {

// Puts one character or control code at the cursor; showing it is left to the caller.
void PutChar(uint8_t c) {
  switch (c) {
    case 7:
      if (backend && backend->bell) backend->bell();
      return;
    case 8:
      if (screen.curCol > screen.winLeft) --screen.curCol;
      return;
    case 13: screen.curCol = screen.winLeft; return;
    case 10: LineFeed(); return;
    default: break;
  }
  uint8_t* cell = CellAt(screen.curCol, screen.curRow);
  cell[0] = c;
  cell[1] = screen.attr;
  // Past the window's last column the cursor wraps at once, scrolling at the bottom row.
  if (++screen.curCol > screen.winRight) {
    screen.curCol = screen.winLeft;
    LineFeed();
  }
}

}  // namespace

void ConWriteChar(uint8_t c) {
  PutChar(c);
  PresentIfDue();
}

// A whole text is shown at once: a progress text written just before a long quiet stretch of
// file work must not wait for the next key or pause to appear.
void ConWrite(TextArg s) {
  for (int i = 0; i < s.len; ++i) PutChar(static_cast<uint8_t>(s.ch[i]));
  PresentNow();
}

void ConWriteLn() {
  ConWriteChar(13);
  ConWriteChar(10);
}

void ConWriteNumber(long long n) {
  char digits[24];
  int len = std::snprintf(digits, sizeof digits, "%lld", n);
  ConWrite(TextArg(digits, static_cast<size_t>(len)));
}

int ConVideoMode() {
  return backend && backend->videoMode ? backend->videoMode() : VideoColourText;
}
void ConSetBorder(uint8_t colour) { screen.border = colour & 0x0F; }
uint8_t ConBorder() { return screen.border; }

// --- Keyboard -----------------------------------------------------------------------------

uint8_t KbdReadChar() {
  PresentNow();
  if (backend && backend->readKeyByte) return backend->readKeyByte();
  std::fprintf(stderr, "console: a key was read before any console back end was started\n");
  ProgramExit(KeysRanDry);
}

// The terminal back end keeps the keyboard in raw mode for the whole run, so Ctrl-C and
// Ctrl-Break always arrive as the character 3 and never end the program; switching the check
// on therefore changes nothing.
void KbdSetBreakCheck(bool) {}

void KbdBoundTypeAhead() {
  if (backend && backend->boundTypeAhead) backend->boundTypeAhead();
}

// --- Speaker ------------------------------------------------------------------------------

void SpkSound(uint16_t hz) {
  if (backend && backend->sound) backend->sound(hz);
}

void SpkNoSound() {
  if (backend && backend->noSound) backend->noSound();
}

void SpkDelay(uint16_t ms) {
  PresentNow();
  if (backend && backend->delay) backend->delay(ms);
}

void SpkRefusalFollows() {
  if (backend && backend->refusalFollows) backend->refusalFollows();
}

// --- Clock and memory ---------------------------------------------------------------------

namespace {

// The date and time now: from the back end's clock where it has one, else the host's.
ClockReading ClockNow() {
  ClockReading now{};
  if (backend && backend->clock)
    backend->clock(now);
  else
    SystemClock(now);
  return now;
}

}  // namespace

void ClockTime(ClockReading& r) {
  ClockReading now = ClockNow();
  r.hour = now.hour;
  r.minute = now.minute;
  r.second = now.second;
}

void ClockDate(ClockReading& r) {
  ClockReading now = ClockNow();
  r.year = now.year;
  r.month = now.month;
  r.day = now.day;
}

uint32_t MemAvail() {
  return backend && backend->freeMemory ? backend->freeMemory() : SystemFreeMemory();
}

// --- Failure reports ----------------------------------------------------------------------

// The flag is set first, so that a back end sees at this presentation that what the screen shows
// now is the last of the run before the report.
void ConsoleFailureFollows() {
  failureShown = true;
  PresentNow();
}

bool ConsoleFailureShown() { return failureShown; }

// --- Program end --------------------------------------------------------------------------

void SetProgramExitHook(ProgramExitHook hook) { exitHook = hook; }
void ConsoleSetExitStatusFilter(ExitStatusFilter filter) { statusFilter = filter; }

namespace {
Text<ScreenCols> closingLine = {0, {}};
}

void ConsoleSetClosingLine(TextArg line) { TextSet(closingLine, line); }

[[noreturn]] void ProgramExit(int code) {
  DosFlushAll();  // as DOS wrote out a program's open files when it ended
  if (statusFilter) code = statusFilter(code);
  if (exitHook) exitHook(code);
  const ConsoleBackend* ending = backend;
  backend = nullptr;  // a failure while shutting down must not shut down twice
  if (ending && ending->shutdown) ending->shutdown();
  if (closingLine.len > 0) {
    std::fwrite(closingLine.ch, 1, closingLine.len, stdout);
    std::fputc('\n', stdout);
    closingLine.len = 0;
  }
  std::fflush(nullptr);
  std::exit(code);
}
