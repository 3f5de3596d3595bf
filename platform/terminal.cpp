// The real terminal back end: the virtual screen drawn through ncursesw in the top-left
// 80 x 25 of the terminal, keys read raw and decoded into PC key bytes, the speaker as the
// terminal bell, and the terminal given back with the final screen left readable.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/dosfile.h"
#include "platform/term_cp437.h"
#include "platform/term_keys.h"
#include "platform/term_render.h"

namespace {

constexpr int kEscWaitMs = 40;  // a lone Esc is the Esc key after this long without more
constexpr size_t kInputCap = 256;
constexpr size_t kKeyCap = 256;

struct TerminalState {
  SCREEN* screen;
  termios savedModes;
  bool colour;       // colour display (mode 3); monochrome (mode 7) otherwise
  bool sixteen;      // bright colours as colours 8-15; bold on 8-colour terminals
  bool hasAltScreen; // the terminal's own screen is hidden while we draw
  short pairs[16][8];
  short nextPair;
  uint8_t shown[kScreenBytes];
  uint8_t shownBorder;
  bool fullRedraw;
  bool tooSmall;
  int wake[2];       // self-pipe: the signal handler wakes the key wait
  uint8_t input[kInputCap];
  size_t inputLen;
  uint8_t keys[kKeyCap];
  size_t keyHead, keyLen;
  char leaveSeq[256];  // what gives the terminal back on the signal path, made up front
  size_t leaveLen;
};

TerminalState tty;
volatile sig_atomic_t resizePending = 0;

// --- Signals --------------------------------------------------------------------------------

void AppendLeave(const char* s) {
  if (!s || s == reinterpret_cast<const char*>(-1)) return;
  size_t n = std::strlen(s);
  if (tty.leaveLen + n >= sizeof tty.leaveSeq) return;
  std::memcpy(tty.leaveSeq + tty.leaveLen, s, n);
  tty.leaveLen += n;
}

void WriteAll(int fd, const char* data, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, data, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    len -= static_cast<size_t>(n);
  }
}

// The final screen as text: below what the terminal showed before the program when the
// alternate screen has just been left, over the drawn screen (from the top left) otherwise.
// Either way the prompt comes below it.
void WriteFinalScreen() {
  if (!tty.hasAltScreen) WriteAll(STDOUT_FILENO, "\x1b[H", 3);
  size_t len = 0;
  const char* text = RenderFinalScreen(ScreenMemory(), tty.colour, tty.sixteen, len);
  WriteAll(STDOUT_FILENO, text, len);
}

void OnResize(int) {
  int saved = errno;
  resizePending = 1;
  char b = 'r';
  if (write(tty.wake[1], &b, 1) < 0) {}
  errno = saved;
}

// From outside: end through the same give-back, with async-signal-safe calls only.
void OnEndSignal(int sig) {
  if (!DosFlushAllForSignal(sig)) return;  // acts again right after the record being moved
  tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
  WriteAll(STDOUT_FILENO, tty.leaveSeq, tty.leaveLen);
  WriteFinalScreen();
  _exit(0);
}

void InstallSignals() {
  struct sigaction sa{};
  sa.sa_handler = OnResize;
  sa.sa_flags = SA_RESTART;  // file operations elsewhere are not to see EINTR for a resize
  sigemptyset(&sa.sa_mask);
  sigaction(SIGWINCH, &sa, nullptr);
  sa.sa_handler = OnEndSignal;
  sa.sa_flags = 0;
  sigaddset(&sa.sa_mask, SIGWINCH);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGQUIT, &sa, nullptr);  // in raw mode only a kill from outside can send it
}

void DefaultSignals() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  signal(SIGWINCH, SIG_DFL);
}

// --- Drawing --------------------------------------------------------------------------------

constexpr short kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

short AnsiColour(int pc) {
  short base = kAnsiOfPc[pc & 7];
  return (tty.sixteen && (pc & 8)) ? static_cast<short>(base + 8) : base;
}

// Colour pairs are made when first needed, so a terminal with few pairs still gets the few
// combinations the program uses.
short PairFor(int fg, int bg) {
  if (!tty.sixteen) fg &= 7;
  short& pair = tty.pairs[fg][bg & 7];
  if (pair == 0 && tty.nextPair < COLOR_PAIRS && tty.nextPair < 32767) {
    init_pair(tty.nextPair, AnsiColour(fg), AnsiColour(bg & 7));
    pair = tty.nextPair++;
  }
  return pair;
}

void CellLook(uint8_t attr, attr_t& attrs, short& pair) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  if (tty.colour) {
    pair = PairFor(fg, bg);
    if ((fg & 8) && !tty.sixteen) attrs |= A_BOLD;
  } else {
    if (fg & 8) attrs |= A_BOLD;
    if (bg != 0) attrs |= A_REVERSE;
  }
}

void DrawCell(int col, int row, uint8_t ch, uint8_t attr) {
  attr_t attrs;
  short pair;
  CellLook(attr, attrs, pair);
  wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), 0};
  cchar_t cell;
  setcchar(&cell, glyph, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row - 1, col - 1, &cell);
}

// The whole terminal in the border colour, then every cell anew.
void PrepareFullRedraw() {
  cchar_t blank;
  wchar_t space[2] = {L' ', 0};
  short pair = tty.colour ? PairFor(LightGray, ConBorder()) : 0;
  setcchar(&blank, space, A_NORMAL, pair, nullptr);
  wbkgrndset(stdscr, &blank);
  werase(stdscr);
  tty.shownBorder = ConBorder();
}

void DrawScreen() {
  if (tty.fullRedraw || tty.shownBorder != ConBorder()) {
    PrepareFullRedraw();
    tty.fullRedraw = true;
  }
  const uint8_t* cells = ScreenMemory();
  for (int i = 0; i < kScreenCols * kScreenRows; ++i) {
    uint8_t ch = cells[2 * i], attr = cells[2 * i + 1];
    if (!tty.fullRedraw && tty.shown[2 * i] == ch && tty.shown[2 * i + 1] == attr) continue;
    DrawCell(i % kScreenCols + 1, i / kScreenCols + 1, ch, attr);
  }
  std::memcpy(tty.shown, cells, kScreenBytes);
  tty.fullRedraw = false;
  wmove(stdscr, ScreenCursorRow() - 1, ScreenCursorCol() - 1);
}

void DrawTooSmall() {
  cchar_t blank;
  wchar_t space[2] = {L' ', 0};
  setcchar(&blank, space, A_NORMAL, 0, nullptr);
  wbkgrndset(stdscr, &blank);
  wattrset(stdscr, A_NORMAL);
  werase(stdscr);
  mvwprintw(stdscr, 0, 0, "Please make this terminal window at least 80 columns wide and 25 rows "
                          "high (it is %d x %d now).", COLS, LINES);
  tty.fullRedraw = true;
}

void FollowResize() {
  if (!resizePending) return;
  resizePending = 0;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resizeterm(ws.ws_row, ws.ws_col);
  }
  clearok(curscr, TRUE);
  tty.fullRedraw = true;
}

void TermPresent() {
  FollowResize();
  tty.tooSmall = LINES < kScreenRows || COLS < kScreenCols;
  if (tty.tooSmall) DrawTooSmall(); else DrawScreen();
  wrefresh(stdscr);
}

// --- Keys -----------------------------------------------------------------------------------

void PushKey(uint8_t b) {
  if (tty.keyLen < kKeyCap) tty.keys[(tty.keyHead + tty.keyLen++) % kKeyCap] = b;
}

uint8_t PopKey() {
  uint8_t b = tty.keys[tty.keyHead];
  tty.keyHead = (tty.keyHead + 1) % kKeyCap;
  --tty.keyLen;
  return b;
}

// Decodes what has arrived; `more` false decides an incomplete sequence now.
void DecodeInput(bool more) {
  while (tty.inputLen > 0 && tty.keyLen + 2 <= kKeyCap) {
    KeyDecode k = DecodeKeyBytes(tty.input, tty.inputLen, more);
    if (k.consumed == 0) return;
    for (int i = 0; i < k.outLen; ++i) PushKey(k.out[i]);
    std::memmove(tty.input, tty.input + k.consumed, tty.inputLen - k.consumed);
    tty.inputLen -= k.consumed;
  }
}

void DrainWake() {
  char buf[64];
  while (read(tty.wake[0], buf, sizeof buf) > 0) {}
}

// Waits for input or a resize; returns false when the wait timed out.
bool WaitForInput(int timeoutMs, bool readKeys) {
  pollfd fds[2] = {{tty.wake[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  int n = poll(fds, readKeys ? 2 : 1, timeoutMs);
  if (n == 0) return false;
  if (n < 0) return true;  // a signal: look again
  if (fds[0].revents) DrainWake();
  if (readKeys && fds[1].revents) {
    ssize_t got = read(STDIN_FILENO, tty.input + tty.inputLen, kInputCap - tty.inputLen);
    if (got > 0) {
      tty.inputLen += static_cast<size_t>(got);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      ProgramExit(0);  // the terminal has gone: nobody is left to answer
    }
  }
  return true;
}

uint8_t TermReadKeyByte() {
  for (;;) {
    if (tty.keyLen > 0) return PopKey();
    if (resizePending) TermPresent();
    if (tty.tooSmall) {  // keys wait in the terminal until the screen can be seen again
      WaitForInput(-1, false);
      continue;
    }
    DecodeInput(true);
    if (tty.keyLen > 0) continue;
    bool partial = tty.inputLen > 0;
    if (!WaitForInput(partial ? kEscWaitMs : -1, tty.inputLen < kInputCap) && partial) {
      DecodeInput(false);
    }
  }
}

// --- Speaker, time, memory ------------------------------------------------------------------

void TermSound(uint16_t) { beep(); }
void TermNoSound() {}
void TermBell() {
  TermPresent();
  beep();
}

void TermDelay(uint16_t ms) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    if (resizePending) TermPresent();
  }
}

int TermVideoMode() { return tty.colour ? 3 : 7; }

// --- Start and end --------------------------------------------------------------------------

void TermShutdown() {
  endwin();
  tcsetattr(STDIN_FILENO, TCSANOW, &tty.savedModes);
  WriteFinalScreen();
  delscreen(tty.screen);
  tty.screen = nullptr;
  DefaultSignals();
}

const ConsoleBackend kTerminalBackend = {
    TermPresent, TermReadKeyByte, TermSound,     TermNoSound,  TermDelay,
    TermBell,    SystemClock,     SystemFreeMemory, TermShutdown, TermVideoMode,
};

void EnsureUtf8Locale() {
  std::setlocale(LC_CTYPE, "");  // the character type only: numbers and texts stay as they are
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");  // the glyphs need a Unicode terminal in any case
}

// Raw keys: no signals from Ctrl-C, no flow control, CR not turned into LF, eight bits.
void SetRawModes() {
  raw();
  noecho();
  nonl();
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) == 0) {
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | BRKINT);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG | ICANON | ECHO | IEXTEN);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }
  def_prog_mode();
}

void ChooseColours() {
  tty.colour = has_colors();
  tty.sixteen = false;
  if (!tty.colour) return;
  start_color();
  tty.sixteen = COLORS >= 16;
  tty.nextPair = 1;
  std::memset(tty.pairs, 0, sizeof tty.pairs);
}

void PrepareLeave() {
  tty.leaveLen = 0;
  AppendLeave(tigetstr(const_cast<char*>("sgr0")));
  AppendLeave(tigetstr(const_cast<char*>("cnorm")));
  AppendLeave(tigetstr(const_cast<char*>("rmcup")));
  const char* smcup = tigetstr(const_cast<char*>("smcup"));
  tty.hasAltScreen = smcup && smcup != reinterpret_cast<const char*>(-1) && *smcup;
}

}  // namespace

bool ConsoleStartTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "This program must be run in a terminal: its standard input and "
                         "output are not a terminal.\n");
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &tty.savedModes) != 0 || pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::fprintf(stderr, "The terminal could not be set up: %s\n", std::strerror(errno));
    return false;
  }
  EnsureUtf8Locale();
  InstallSignals();  // before ncurses starts, so that it keeps ours
  tty.screen = newterm(nullptr, stdout, stdin);
  if (!tty.screen) {
    DefaultSignals();
    std::fprintf(stderr, "The terminal type \"%s\" is not known here.\n",
                 std::getenv("TERM") ? std::getenv("TERM") : "");
    return false;
  }
  SetRawModes();
  ChooseColours();
  PrepareLeave();
  keypad(stdscr, FALSE);  // our own decoder reads the key sequences
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  curs_set(1);
  tty.inputLen = tty.keyHead = tty.keyLen = 0;
  tty.fullRedraw = true;
  resizePending = 1;  // read the size once at the start
  ConsoleInstallBackend(&kTerminalBackend);
  return true;
}
